/*
 * Provides the value types the geometry code computes with, as templates over the scalar type, and
 * the free functions that combine them. Binary operators that sum, or that scale points and
 * vectors, take the left operand by value and run the matching compound assignment on it, so the
 * arithmetic is written once in the member. Normals enter by normalising a vector, carry a
 * validity flag and turn back into plain vectors when scaled. Dot and cross products, angles and
 * distances build on these, and the equivalent overloads compare results within a tolerance. No
 * state is shared between objects.
 */
#pragma once
// Small fixed-size vector math: points, vectors and unit normals in two and three dimensions, in
// double precision with float variants. Every value type starts at zero.
//
// Points and vectors are kept apart on purpose: a point minus a point is a vector, a point plus a
// vector is a point. Affine blends of points ((1 - t) * p + t * q) are allowed through the scalar
// product and sum of points, which the geometry code uses for interpolation.

#include <cmath>
#include <cstddef>

#include "bedrock/Tolerance.h"

namespace vxLinear {

// Declared ahead because the constructors of VectorT already name the other two types.
template <class T> struct VectorT;
template <class T> struct PointT;
template <class T> struct NormalT;

// ---------------------------------------------------------------------------------------------
// Three-dimensional vector.
template <class T> struct VectorT {
    T x = 0, y = 0, z = 0;

    constexpr VectorT() = default;
    constexpr VectorT(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}
    // Explicit, so that a change of precision, such as double to float, shows at the call.
    template <class U> explicit constexpr VectorT(VectorT<U> const& o) : x(T(o.x)), y(T(o.y)), z(T(o.z)) {}
    // Explicit, so a point does not silently become a direction. AffineMatrix::transform picks its
    // overload by type and would then drop the translation.
    explicit constexpr VectorT(PointT<T> const& p);
    // Implicit, so a normal can be passed where a vector parameter of known type is expected. The
    // components are copied without checking the normal's validity.
    constexpr VectorT(NormalT<T> const& n);

    // There is no range check: an index other than 0 or 1 selects z.
    constexpr T& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr T operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    constexpr VectorT operator-() const { return {-x, -y, -z}; }
    constexpr VectorT& operator+=(VectorT const& o) { x += o.x; y += o.y; z += o.z; return *this; }
    constexpr VectorT& operator-=(VectorT const& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    constexpr VectorT& operator*=(T s) { x *= s; y *= s; z *= s; return *this; }
    // The divisor is not tested. With floating-point T, dividing by 0 gives infinite or NaN
    // components, so check s first where it can vanish.
    constexpr VectorT& operator/=(T s) { x /= s; y /= s; z /= s; return *this; }

    // Saves the square root when only comparing sizes, but the limit must then be squared too: (3,
    // 4, 0) gives 25 here and 5 from length().
    T length2() const { return x * x + y * y + z * z; }
    T length() const { return std::sqrt(length2()); }
    // Scales to unit length and returns the former length; a zero vector stays as it is.
    T normalize() {
        T l = length();
        // The test avoids dividing by zero and also fails for a NaN length. Components so small
        // that their squares underflow to 0 count as a zero vector, so test the returned length
        // before relying on a unit result. For example, (0, 3, 4) returns 5 and becomes (0, 0.6,
        // 0.8).
        if (l > T(0)) { x /= l; y /= l; z /= l; }
        return l;
    }
    VectorT normalized() const { VectorT v = *this; v.normalize(); return v; }
    // Exact comparison of the components; use equivalent() for values that have been through
    // rounding.
    constexpr bool operator==(VectorT const& o) const = default;
};

template <class T> constexpr VectorT<T> operator+(VectorT<T> a, VectorT<T> const& b) { return a += b; }
template <class T> constexpr VectorT<T> operator-(VectorT<T> a, VectorT<T> const& b) { return a -= b; }
template <class T> constexpr VectorT<T> operator*(VectorT<T> a, T s) { return a *= s; }
template <class T> constexpr VectorT<T> operator*(T s, VectorT<T> a) { return a *= s; }
template <class T> constexpr VectorT<T> operator/(VectorT<T> a, T s) { return a /= s; }
template <class T> constexpr T dot(VectorT<T> const& a, VectorT<T> const& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
template <class T> constexpr VectorT<T> cross(VectorT<T> const& a, VectorT<T> const& b) {
    // Right-handed: (1, 0, 0) x (0, 1, 0) gives (0, 0, 1), and swapping the operands flips the
    // sign. The length is |a| |b| times the sine of the angle between them, so parallel or zero
    // inputs give zero, up to rounding.
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// ---------------------------------------------------------------------------------------------
// Three-dimensional point.
template <class T> struct PointT {
    T x = 0, y = 0, z = 0;

    constexpr PointT() = default;
    constexpr PointT(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}
    template <class U> explicit constexpr PointT(PointT<U> const& o) : x(T(o.x)), y(T(o.y)), z(T(o.z)) {}
    explicit constexpr PointT(VectorT<T> const& v) : x(v.x), y(v.y), z(v.z) {}
    // Reads three consecutive values, so p must point to at least three readable elements.
    explicit constexpr PointT(T const* p) : x(p[0]), y(p[1]), z(p[2]) {}

    constexpr T& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr T operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    constexpr VectorT<T> asVector() const { return {x, y, z}; }
    constexpr PointT& operator+=(VectorT<T> const& v) { x += v.x; y += v.y; z += v.z; return *this; }
    constexpr PointT& operator-=(VectorT<T> const& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    // Affine combinations: p * s and p + q, used for blends whose weights sum to one.
    constexpr PointT& operator+=(PointT const& p) { x += p.x; y += p.y; z += p.z; return *this; }
    // Scales about the origin. The sum of the weights is not checked: 0.25 * p + 0.75 * q lies on
    // the segment from p to q, while p + q alone depends on where the origin is.
    constexpr PointT& operator*=(T s) { x *= s; y *= s; z *= s; return *this; }
    constexpr PointT& operator/=(T s) { x /= s; y /= s; z /= s; return *this; }
    constexpr bool operator==(PointT const& o) const = default;
};

template <class T> constexpr VectorT<T>::VectorT(PointT<T> const& p) : x(p.x), y(p.y), z(p.z) {}

// The displacement that leads from b to a; swapping the operands reverses it.
template <class T> constexpr VectorT<T> operator-(PointT<T> const& a, PointT<T> const& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
template <class T> constexpr PointT<T> operator+(PointT<T> p, VectorT<T> const& v) { return p += v; }
template <class T> constexpr PointT<T> operator-(PointT<T> p, VectorT<T> const& v) { return p -= v; }
template <class T> constexpr PointT<T> operator+(PointT<T> a, PointT<T> const& b) { return a += b; }
template <class T> constexpr PointT<T> operator*(PointT<T> p, T s) { return p *= s; }
template <class T> constexpr PointT<T> operator*(T s, PointT<T> p) { return p *= s; }
template <class T> constexpr PointT<T> operator/(PointT<T> p, T s) { return p /= s; }

template <class T> T distance2(PointT<T> const& a, PointT<T> const& b) { return (a - b).length2(); }
template <class T> T distance(PointT<T> const& a, PointT<T> const& b) { return (a - b).length(); }
// Linear interpolation: a at t = 0, b at t = 1.
template <class T> constexpr PointT<T> lerp(PointT<T> const& a, PointT<T> const& b, T t) {
    // t is not clamped: from 2 to 6, t = 0.25 gives 3 and t = 1.5 gives 8. Because b is reached as
    // a + (b - a), rounding can make t = 1 miss b slightly when the coordinates differ greatly in
    // size.
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// ---------------------------------------------------------------------------------------------
// Unit normal. Building one from a vector (or assigning a vector) normalises it; a vector without
// length gives an invalid normal that keeps the zero components it was given.
template <class T> struct NormalT {
    // Writing these members directly updates neither the unit length nor m_valid; assign a vector
    // instead to have both recomputed.
    T x = 0, y = 0, z = 0;

    constexpr NormalT() = default;
    NormalT(T x_, T y_, T z_) : x(x_), y(y_), z(z_) { normalizeInPlace(); }
    // Implicit, so a vector can be passed where a normal parameter of known type is expected. Each
    // such conversion costs a square root.
    NormalT(VectorT<T> const& v) : x(v.x), y(v.y), z(v.z) { normalizeInPlace(); }
    // Copies the flag and does not normalise again, so a double normal turned into float has unit
    // length only to within float rounding.
    template <class U> explicit NormalT(NormalT<U> const& o) : x(T(o.x)), y(T(o.y)), z(T(o.z)), m_valid(o.isValid()) {}
    // The flag is worked out afresh, so an invalid normal can become valid here and a valid one
    // invalid.
    NormalT& operator=(VectorT<T> const& v) { x = v.x; y = v.y; z = v.z; normalizeInPlace(); return *this; }

    bool isValid() const { return m_valid; }
    constexpr T operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr VectorT<T> asVector() const { return {x, y, z}; }
    // Starts from a copy to keep the validity flag; flipping signs leaves the length as it was, so
    // nothing is normalised again.
    NormalT operator-() const { NormalT n = *this; n.x = -x; n.y = -y; n.z = -z; return n; }
    // The validity flag takes no part in the comparison.
    constexpr bool operator==(NormalT const& o) const { return x == o.x && y == o.y && z == o.z; }

  private:
    void normalizeInPlace() {
        T l = std::sqrt(x * x + y * y + z * z);
        // A NaN length fails the first test and an infinite one the second. Without the second,
        // components whose squares overflow would be divided by infinity and flattened to zero.
        // When either test fails, the components keep the values they were given.
        m_valid = l > T(0) && std::isfinite(l);
        if (m_valid) { x /= l; y /= l; z /= l; }
    }
    bool m_valid = false;
};

template <class T> constexpr VectorT<T>::VectorT(NormalT<T> const& n) : x(n.x), y(n.y), z(n.z) {}
template <class T> constexpr T dot(NormalT<T> const& a, NormalT<T> const& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The mixed overloads are needed because template argument deduction does not apply the implicit
// conversion from normal to vector. With a valid normal the result is the signed length of b along
// a.
template <class T> constexpr T dot(NormalT<T> const& a, VectorT<T> const& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
template <class T> constexpr T dot(VectorT<T> const& a, NormalT<T> const& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Yields a vector because the result is in general no longer of unit length: n * 2.5 is an offset
// of 2.5 along n.
template <class T> constexpr VectorT<T> operator*(NormalT<T> const& n, T s) { return {n.x * s, n.y * s, n.z * s}; }
template <class T> constexpr VectorT<T> operator*(T s, NormalT<T> const& n) { return {n.x * s, n.y * s, n.z * s}; }

// Angle in radians, in [0, pi], between two directions.
template <class T> T angle(NormalT<T> const& a, NormalT<T> const& b) {
    T c = dot(a, b);
    // Rounding can push the dot product of two unit normals just past 1 or -1, where acos would
    // return NaN; the clamp gives 0 or pi instead.
    if (c > T(1)) c = T(1);
    if (c < T(-1)) c = T(-1);
    return std::acos(c);
}
template <class T> T angle(VectorT<T> const& a, VectorT<T> const& b) {
    // Normalising first makes the result independent of the vectors' lengths. A zero vector stays
    // zero, so its dot product with a finite direction is 0 and the angle comes out as pi/2 rather
    // than as an error.
    return angle(NormalT<T>(a), NormalT<T>(b));
}

// ---------------------------------------------------------------------------------------------
// Two-dimensional vector and point.
template <class T> struct Vector2T {
    T x = 0, y = 0;
    constexpr Vector2T() = default;
    constexpr Vector2T(T x_, T y_) : x(x_), y(y_) {}
    template <class U> explicit constexpr Vector2T(Vector2T<U> const& o) : x(T(o.x)), y(T(o.y)) {}
    constexpr T& operator[](int i) { return i == 0 ? x : y; }
    constexpr T operator[](int i) const { return i == 0 ? x : y; }
    constexpr Vector2T operator-() const { return {-x, -y}; }
    constexpr Vector2T& operator+=(Vector2T const& o) { x += o.x; y += o.y; return *this; }
    constexpr Vector2T& operator-=(Vector2T const& o) { x -= o.x; y -= o.y; return *this; }
    constexpr Vector2T& operator*=(T s) { x *= s; y *= s; return *this; }
    constexpr Vector2T& operator/=(T s) { x /= s; y /= s; return *this; }
    T length2() const { return x * x + y * y; }
    T length() const { return std::sqrt(length2()); }
    T normalize() {
        T l = length();
        // As in three dimensions, a zero vector is left alone and 0 is returned, which callers can
        // test.
        if (l > T(0)) { x /= l; y /= l; }
        return l;
    }
    constexpr bool operator==(Vector2T const& o) const = default;
};
template <class T> constexpr Vector2T<T> operator+(Vector2T<T> a, Vector2T<T> const& b) { return a += b; }
template <class T> constexpr Vector2T<T> operator-(Vector2T<T> a, Vector2T<T> const& b) { return a -= b; }
template <class T> constexpr Vector2T<T> operator*(Vector2T<T> a, T s) { return a *= s; }
template <class T> constexpr Vector2T<T> operator*(T s, Vector2T<T> a) { return a *= s; }
template <class T> constexpr Vector2T<T> operator/(Vector2T<T> a, T s) { return a /= s; }
template <class T> constexpr T dot(Vector2T<T> const& a, Vector2T<T> const& b) { return a.x * b.x + a.y * b.y; }
// z component of the 3D cross product of (a, 0) and (b, 0).
template <class T> constexpr T cross(Vector2T<T> const& a, Vector2T<T> const& b) { return a.x * b.y - a.y * b.x; }

// Follows the point and vector rules of PointT, but has no constructor from a vector or an array;
// a vector becomes a point by adding it to one, as in Point2T<T>() + v.
template <class T> struct Point2T {
    T x = 0, y = 0;
    constexpr Point2T() = default;
    constexpr Point2T(T x_, T y_) : x(x_), y(y_) {}
    template <class U> explicit constexpr Point2T(Point2T<U> const& o) : x(T(o.x)), y(T(o.y)) {}
    constexpr T& operator[](int i) { return i == 0 ? x : y; }
    constexpr T operator[](int i) const { return i == 0 ? x : y; }
    constexpr Vector2T<T> asVector() const { return {x, y}; }
    constexpr Point2T& operator+=(Vector2T<T> const& v) { x += v.x; y += v.y; return *this; }
    constexpr Point2T& operator-=(Vector2T<T> const& v) { x -= v.x; y -= v.y; return *this; }
    constexpr Point2T& operator+=(Point2T const& p) { x += p.x; y += p.y; return *this; }
    constexpr Point2T& operator*=(T s) { x *= s; y *= s; return *this; }
    constexpr Point2T& operator/=(T s) { x /= s; y /= s; return *this; }
    constexpr bool operator==(Point2T const& o) const = default;
};
template <class T> constexpr Vector2T<T> operator-(Point2T<T> const& a, Point2T<T> const& b) { return {a.x - b.x, a.y - b.y}; }
template <class T> constexpr Point2T<T> operator+(Point2T<T> p, Vector2T<T> const& v) { return p += v; }
template <class T> constexpr Point2T<T> operator-(Point2T<T> p, Vector2T<T> const& v) { return p -= v; }
template <class T> constexpr Point2T<T> operator+(Point2T<T> a, Point2T<T> const& b) { return a += b; }
template <class T> constexpr Point2T<T> operator*(Point2T<T> p, T s) { return p *= s; }
template <class T> constexpr Point2T<T> operator*(T s, Point2T<T> p) { return p *= s; }
template <class T> constexpr Point2T<T> operator/(Point2T<T> p, T s) { return p /= s; }
template <class T> T distance(Point2T<T> const& a, Point2T<T> const& b) { return (a - b).length(); }

// ---------------------------------------------------------------------------------------------
using Vector = VectorT<double>;
using VectorFlt = VectorT<float>;
using Point = PointT<double>;
using PointFlt = PointT<float>;
using Normal = NormalT<double>;
using NormalFlt = NormalT<float>;
using Vector2 = Vector2T<double>;
using Vector2Flt = Vector2T<float>;
using Point2 = Point2T<double>;
using Point2Flt = Point2T<float>;

// Equal within a tolerance on every coordinate (the largest coordinate difference at most tol).
template <class T> bool equivalent(PointT<T> const& a, PointT<T> const& b, double tol = epsilonTol) {
    // The limit applies to each axis separately, so points differing by tol on all three axes
    // still match although they lie about 1.73 tol apart. The subtraction is done in T before
    // widening, and a NaN coordinate makes the result false.
    return std::fabs(double(a.x - b.x)) <= tol && std::fabs(double(a.y - b.y)) <= tol && std::fabs(double(a.z - b.z)) <= tol;
}
template <class T> bool equivalent(VectorT<T> const& a, VectorT<T> const& b, double tol = epsilonTol) {
    // Goes through points so that the per-axis rule is written only once.
    return equivalent(PointT<T>(a), PointT<T>(b), tol);
}
template <class T> bool equivalent(NormalT<T> const& a, NormalT<T> const& b, double tol = epsilonTol) {
    // Compares components, not the angle between the normals, and ignores validity: two normals
    // built from zero vectors are equivalent.
    return equivalent(a.asVector(), b.asVector(), tol);
}
template <class T> bool equivalent(Point2T<T> const& a, Point2T<T> const& b, double tol = epsilonTol) {
    return std::fabs(double(a.x - b.x)) <= tol && std::fabs(double(a.y - b.y)) <= tol;
}
// The bound is inclusive. Two equal infinities do not match, since their difference is NaN.
inline bool equivalent(double a, double b, double tol = epsilonTol) { return std::fabs(a - b) <= tol; }

} // namespace vxLinear
