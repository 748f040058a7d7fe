#pragma once
// How the report programs (remesh-quality, mapping-check) write their numbers.

#include <cmath>
#include <cstdio>
#include <string>

namespace reportnumbers {

// `value` with `decimals` decimals (a leading sign with `sign`); "n/a" for NaN.
inline std::string fixed(double value, int decimals, bool sign = false) {
    if (std::isnan(value)) return "n/a";
    char text[64];
    std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, value);
    return text;
}

// A JSON number of six significant digits; null for a value that is not finite.
inline std::string json(double value) {
    if (!std::isfinite(value)) return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

} // namespace reportnumbers
