#pragma once
// Quaternions (w + x i + y j + z k) for rotations.
//
// A rotation by angle theta about the unit axis a is (cos(theta / 2), a sin(theta / 2)); it turns
// a vector v into the vector part of q (0, v) q*, with the Hamilton product below. The products
// are evaluated exactly in that order (two products, no shortcut formula), so results match code
// that writes the rotation out by hand.

#include <cmath>

#include "bedrock/Linear.h"

namespace vxLinear {

struct Quaternion {
    double w = 1.0, x = 0.0, y = 0.0, z = 0.0;

    // The identity rotation (1, 0, 0, 0).
    constexpr Quaternion() = default;
    constexpr Quaternion(double w_, double x_, double y_, double z_) : w(w_), x(x_), y(y_), z(z_) {}
    // Scalar part and vector part.
    constexpr Quaternion(double w_, Vector const& v) : w(w_), x(v.x), y(v.y), z(v.z) {}

    // Rotation by angle (radians, right-handed) about the axis; the axis is normalised first and
    // a zero axis gives the identity.
    static Quaternion fromAxisAngle(Vector const& axis, double angle) {
        Vector a = axis;
        if (!(a.normalize() > 0.0)) return Quaternion();
        double s = std::sin(0.5 * angle);
        return Quaternion(std::cos(0.5 * angle), a * s);
    }

    // Hamilton product a b.
    static constexpr Quaternion multiply(Quaternion const& a, Quaternion const& b) {
        return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
    }
    constexpr Quaternion operator*(Quaternion const& b) const { return multiply(*this, b); }

    constexpr Quaternion conjugate() const { return {w, -x, -y, -z}; }
    constexpr Vector vectorPart() const { return {x, y, z}; }
    double norm() const { return std::sqrt(w * w + x * x + y * y + z * z); }
    // Scales to unit norm; a zero quaternion becomes the identity.
    void normalize() {
        double n = norm();
        if (n > 0.0) { w /= n; x /= n; y /= n; z /= n; }
        else *this = Quaternion();
    }

    // The vector part of q (0, v) q*. For a unit quaternion this is v rotated.
    constexpr Vector rotate(Vector const& v) const {
        return multiply(multiply(*this, Quaternion(0.0, v)), conjugate()).vectorPart();
    }

    constexpr bool operator==(Quaternion const& o) const = default;
};

} // namespace vxLinear
