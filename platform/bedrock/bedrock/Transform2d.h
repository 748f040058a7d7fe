#pragma once
// A two-dimensional scale and offset for texture-coordinate pairs.
//
// With order 0 a pair (u, v) becomes (u sx + tx, v sy + ty) (scale, then offset); with any other
// order it becomes ((u + tx) sx, (v + ty) sy) (offset, then scale). Arithmetic is in float.

#include <cstdint>

namespace vxUtil {

struct Transform2d {
    float sx = 1.0f, sy = 1.0f;
    float tx = 0.0f, ty = 0.0f;
    std::uint32_t order = 1;

    // The identity: (1, 1, 0, 0, order 1).
    constexpr Transform2d() = default;
    constexpr Transform2d(float sx_, float sy_, float tx_, float ty_, std::uint32_t order_)
        : sx(sx_), sy(sy_), tx(tx_), ty(ty_), order(order_) {}

    constexpr void apply(float& u, float& v) const {
        if (order == 0) {
            u = u * sx + tx;
            v = v * sy + ty;
        } else {
            u = (u + tx) * sx;
            v = (v + ty) * sy;
        }
    }
    // Transforms n packed (u, v) pairs in place.
    void apply(float* uv, int n) const {
        for (int i = 0; i < n; ++i) apply(uv[2 * i], uv[2 * i + 1]);
    }

    constexpr bool operator==(Transform2d const& o) const = default;
};

} // namespace vxUtil
