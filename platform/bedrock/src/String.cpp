/*
 * Formats printf-style text into a CString, measuring it first to size the buffer.
 */
#include "bedrock/String.h"

#include <cstdio>
#include <vector>

namespace vxString {

CString CString::format(char const* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    CString s = vformat(fmt, args);
    va_end(args);
    return s;
}

CString CString::vformat(char const* fmt, va_list args) {
    va_list copy;
    // The measuring pass uses up its argument list, so it gets a copy and args stays fresh for the
    // writing pass.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0) return CString();
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, args);
    return CString(std::string(buf.data(), static_cast<std::size_t>(n)));
}

} // namespace vxString
