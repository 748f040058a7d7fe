#pragma once
// An axis-aligned box in single precision: six floats, the minimum corner (x, y, z) then the
// maximum corner, indexable 0 .. 5 in that order. The empty box has its minimum at FLT_MAX and its
// maximum at -FLT_MAX, so extending it by a point makes the box of that point. A box is empty when
// a minimum exceeds its maximum on some axis.

#include <cfloat>
#include <cmath>

#include "bedrock/Linear.h"
#include "bedrock/Matrix.h"

namespace vxGeom {

class BoundingBox {
  public:
    float v[6] = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};

    // The empty box.
    constexpr BoundingBox() = default;
    constexpr BoundingBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ)
        : v{minX, minY, minZ, maxX, maxY, maxZ} {}
    // The box of two corners, in any order.
    BoundingBox(vxLinear::PointFlt const& a, vxLinear::PointFlt const& b) {
        extend(a);
        extend(b);
    }

    constexpr float& operator[](int i) { return v[i]; }
    constexpr float operator[](int i) const { return v[i]; }

    // Makes the box empty.
    constexpr void setInvalid() { *this = BoundingBox(); }
    // Makes the box the single point at the origin.
    constexpr void zero() { *this = BoundingBox(0, 0, 0, 0, 0, 0); }

    constexpr bool isEmpty() const { return v[0] > v[3] || v[1] > v[4] || v[2] > v[5]; }

    constexpr vxLinear::PointFlt minPt() const { return {v[0], v[1], v[2]}; }
    constexpr vxLinear::PointFlt maxPt() const { return {v[3], v[4], v[5]}; }
    constexpr vxLinear::PointFlt center() const {
        return {(v[0] + v[3]) * 0.5f, (v[1] + v[4]) * 0.5f, (v[2] + v[5]) * 0.5f};
    }
    // Extent along axis 0, 1 or 2 (negative for an empty box).
    constexpr float size(int axis) const { return v[axis + 3] - v[axis]; }
    // Half of the extent along each axis.
    constexpr vxLinear::VectorFlt halfDiagonal() const {
        return {(v[3] - v[0]) * 0.5f, (v[4] - v[1]) * 0.5f, (v[5] - v[2]) * 0.5f};
    }
    // Length of the diagonal, recomputed at each call; 0 for an empty box.
    float diagonalLength() const {
        if (isEmpty()) return 0.0f;
        float const dx = v[3] - v[0], dy = v[4] - v[1], dz = v[5] - v[2];
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }

    constexpr void extend(float x, float y, float z) {
        if (x < v[0]) v[0] = x;
        if (y < v[1]) v[1] = y;
        if (z < v[2]) v[2] = z;
        if (x > v[3]) v[3] = x;
        if (y > v[4]) v[4] = y;
        if (z > v[5]) v[5] = z;
    }
    constexpr void extend(vxLinear::PointFlt const& p) { extend(p.x, p.y, p.z); }
    // Grows the box to hold the other one; an empty box adds nothing.
    constexpr void extend(BoundingBox const& b) {
        if (b.isEmpty()) return;
        for (int i = 0; i < 3; ++i) {
            if (b.v[i] < v[i]) v[i] = b.v[i];
            if (b.v[i + 3] > v[i + 3]) v[i + 3] = b.v[i + 3];
        }
    }
    // Grows the box about its centre to a cube whose side is its largest extent.
    constexpr void extendToCube() {
        if (isEmpty()) return;
        float s = size(0) > size(1) ? size(0) : size(1);
        s = (s > size(2) ? s : size(2)) * 0.5f;
        vxLinear::PointFlt const c = center();
        v[0] = c.x - s; v[1] = c.y - s; v[2] = c.z - s;
        v[3] = c.x + s; v[4] = c.y + s; v[5] = c.z + s;
    }

    // Grows the box by distance on every side (shrinks it for a negative distance); an empty box
    // stays empty.
    constexpr void grow(float distance) {
        if (isEmpty()) return;
        for (int i = 0; i < 3; ++i) {
            v[i] -= distance;
            v[i + 3] += distance;
        }
    }
    // Replaces the box by the box of its eight corners carried by the transform (in double
    // precision, rounded outwards to float). An empty box stays empty.
    void transform(vxLinear::AffineMatrix const& m) {
        if (isEmpty()) return;
        BoundingBox out;
        for (int k = 0; k < 8; ++k) {
            vxLinear::Point const c((k & 1) ? v[3] : v[0], (k & 2) ? v[4] : v[1], (k & 4) ? v[5] : v[2]);
            vxLinear::Point const q = m.transform(c);
            for (int a = 0; a < 3; ++a) {
                float const lo = std::nextafter(float(q[a]), -FLT_MAX);
                float const hi = std::nextafter(float(q[a]), FLT_MAX);
                if (lo < out.v[a]) out.v[a] = lo;
                if (hi > out.v[a + 3]) out.v[a + 3] = hi;
            }
        }
        *this = out;
    }

    // Closed-box tests: touching boxes intersect, points on a face are inside. Empty boxes
    // intersect and contain nothing.
    constexpr bool intersects(BoundingBox const& b) const {
        return v[0] <= b.v[3] && b.v[0] <= v[3] && v[1] <= b.v[4] && b.v[1] <= v[4] && v[2] <= b.v[5] &&
               b.v[2] <= v[5];
    }
    // Overlap in x and y only.
    constexpr bool intersects2D(BoundingBox const& b) const {
        return v[0] <= b.v[3] && b.v[0] <= v[3] && v[1] <= b.v[4] && b.v[1] <= v[4];
    }
    constexpr bool contains(vxLinear::PointFlt const& p) const {
        return p.x >= v[0] && p.x <= v[3] && p.y >= v[1] && p.y <= v[4] && p.z >= v[2] && p.z <= v[5];
    }
    // Whether the other (non-empty) box lies inside this one.
    constexpr bool contains(BoundingBox const& b) const {
        return !b.isEmpty() && b.v[0] >= v[0] && b.v[1] >= v[1] && b.v[2] >= v[2] && b.v[3] <= v[3] &&
               b.v[4] <= v[4] && b.v[5] <= v[5];
    }

    // Squared distance from a point to the box (0 inside or on it).
    constexpr float distance2(vxLinear::PointFlt const& p) const {
        float d2 = 0.0f;
        for (int i = 0; i < 3; ++i) {
            float const c = p[i];
            if (c < v[i]) d2 += (v[i] - c) * (v[i] - c);
            else if (c > v[i + 3]) d2 += (c - v[i + 3]) * (c - v[i + 3]);
        }
        return d2;
    }
    float distance(vxLinear::PointFlt const& p) const { return std::sqrt(distance2(p)); }

    constexpr bool operator==(BoundingBox const& o) const {
        for (int i = 0; i < 6; ++i)
            if (v[i] != o.v[i]) return false;
        return true;
    }
};

static_assert(sizeof(BoundingBox) == 6 * sizeof(float));

// Equal within a tolerance on all six values.
inline bool equivalent(BoundingBox const& a, BoundingBox const& b, double tol) {
    for (int i = 0; i < 6; ++i)
        if (std::fabs(double(a[i]) - double(b[i])) > tol) return false;
    return true;
}

} // namespace vxGeom
