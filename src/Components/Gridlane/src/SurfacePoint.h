#pragma once
// A point on the host's input surface: an input face and a place inside it.

#include <cstddef>
#include <cstdint>

namespace Gridlane {

// 48 bytes, passed by value to the host's surface callback. (u, v) follow the corner layout chosen
// when the input mesh was assembled: the unit square when every input face is a quad, the unit
// triangle when every one is a triangle, otherwise corner k of an n-gon at the angle 2*pi*k/n on
// the unit circle; a point inside a face carries the same blend of its corners' values.
struct SurfacePoint {
    std::int32_t face = 0; // input face index (4 bytes of padding follow)
    double u = 0.0;
    double v = 0.0;
    double x = 0.0; // the position the point stands for
    double y = 0.0;
    double z = 0.0;
};

static_assert(sizeof(SurfacePoint) == 48, "the host relies on this layout");
static_assert(offsetof(SurfacePoint, u) == 8 && offsetof(SurfacePoint, v) == 16 && offsetof(SurfacePoint, x) == 24 &&
                  offsetof(SurfacePoint, y) == 32 && offsetof(SurfacePoint, z) == 40,
              "the host relies on this layout");

} // namespace Gridlane
