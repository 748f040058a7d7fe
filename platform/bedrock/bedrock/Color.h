#pragma once
// An RGBA colour with float channels, nominally in [0, 1].

namespace vxUtil {

struct Color {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;

    // Opaque black.
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}

    constexpr bool operator==(Color const& o) const = default;
};

} // namespace vxUtil
