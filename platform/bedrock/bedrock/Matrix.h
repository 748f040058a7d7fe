#pragma once
// Affine and projective matrices.
//
// Every matrix here works on ROW vectors: a point is written on the left, p' = p * M, and a product
// A * B means "A first, then B" (p * (A * B) == (p * A) * B).
//
// AffineMatrix / AffineMatrixFlt: twelve numbers e0 .. e11 in storage order; (x, y, z) maps to
//     (x e0 + y e3 + z e6 + e9,  x e1 + y e4 + z e7 + e10,  x e2 + y e5 + z e8 + e11).
//   Rows 0..2 (e0-e2, e3-e5, e6-e8) are the images of the x, y and z axes, row 3 (e9-e11) the
//   translation. Vectors (directions) ignore the translation.
// AffineMatrix2: six numbers; (x, y) maps to (x e0 + y e2 + e4, x e1 + y e3 + e5).
// ProjMatrix / ProjMatrixFlt: sixteen numbers e0 .. e15, (x, y, z, 1) maps to
//     X = x e0 + y e4 + z e8 + e12,  Y = x e1 + y e5 + z e9 + e13,
//     Z = x e2 + y e6 + z e10 + e14, W = x e3 + y e7 + z e11 + e15.
//   The view volume is -W <= X, Y, Z <= W. Element (row, col) is e[4 row + col].
//
// Sums are evaluated left to right exactly as written above, in the matrix's own precision, so
// float matrices give the same bits as hand-written float code.

#include <cmath>
#include <utility>

#include "bedrock/Geometry.h"
#include "bedrock/Linear.h"

namespace vxLinear {

// ---------------------------------------------------------------------------------------------
class GL_EXPORT AffineMatrix {
  public:
    double e[12];

    // The identity.
    AffineMatrix() { setIdentity(); }
    // Copies twelve numbers in storage order.
    explicit AffineMatrix(double const* v) { for (int i = 0; i < 12; ++i) e[i] = v[i]; }

    static AffineMatrix identity() { return AffineMatrix(); }
    static AffineMatrix translation(Vector const& t);
    static AffineMatrix scaling(double sx, double sy, double sz);
    // Right-handed rotation by angle (radians) about the axis through the origin; the axis need
    // not be unit length. A zero axis gives the identity.
    static AffineMatrix rotation(Vector const& axis, double angle);
    // The smallest rotation that turns direction `from` into direction `to`. Opposite directions
    // turn by half a turn about orthogonalVector(from). Invalid normals give the identity.
    static AffineMatrix rotation(Normal const& from, Normal const& to);

    void setIdentity();
    // The frame with the given origin and axes: local (a, b, c) maps to origin + a x + b y + c z.
    // Its inverse takes world coordinates into the frame (for orthonormal axes: dot products).
    void setFrame(Point const& origin, Vector const& x, Vector const& y, Vector const& z);

    Vector xAxis() const { return {e[0], e[1], e[2]}; }
    Vector yAxis() const { return {e[3], e[4], e[5]}; }
    Vector zAxis() const { return {e[6], e[7], e[8]}; }
    Point origin() const { return {e[9], e[10], e[11]}; }
    double& operator()(int row, int col) { return e[3 * row + col]; }
    double operator()(int row, int col) const { return e[3 * row + col]; }

    // Determinant of the 3x3 linear part.
    double det3x3() const;
    // Replaces the matrix by its inverse. A singular matrix (|det| at most 1e-12 times the product
    // of the three axis lengths, or not finite) is left unchanged and false is returned.
    bool invert();
    bool getInverse(AffineMatrix& out) const;
    // The matrix that carries normals: the transposed inverse of the linear part, no translation.
    // False (out unchanged) when the linear part is singular as for invert.
    bool normalMatrix(AffineMatrix& out) const;

    // Follows this transform with the rotation that turns `from` into `to`.
    void rotate(Normal const& from, Normal const& to) { *this = *this * rotation(from, to); }
    // Follows this transform with a translation.
    void translate(Vector const& t) { e[9] += t.x; e[10] += t.y; e[11] += t.z; }

    Point transform(Point const& p) const {
        return {p.x * e[0] + p.y * e[3] + p.z * e[6] + e[9], p.x * e[1] + p.y * e[4] + p.z * e[7] + e[10],
                p.x * e[2] + p.y * e[5] + p.z * e[8] + e[11]};
    }
    Vector transform(Vector const& v) const {
        return {v.x * e[0] + v.y * e[3] + v.z * e[6], v.x * e[1] + v.y * e[4] + v.z * e[7],
                v.x * e[2] + v.y * e[5] + v.z * e[8]};
    }

    // This first, then b.
    AffineMatrix operator*(AffineMatrix const& b) const { return multiply(*this, b); }
    static AffineMatrix multiply(AffineMatrix const& first, AffineMatrix const& second);

    bool operator==(AffineMatrix const& o) const {
        for (int i = 0; i < 12; ++i)
            if (e[i] != o.e[i]) return false;
        return true;
    }
};

inline Point operator*(Point const& p, AffineMatrix const& m) { return m.transform(p); }
inline Vector operator*(Vector const& v, AffineMatrix const& m) { return m.transform(v); }
// Every element within tol.
GL_EXPORT bool equivalent(AffineMatrix const& a, AffineMatrix const& b, double tol = epsilonTol);

// ---------------------------------------------------------------------------------------------
// Single-precision affine matrix, same layout. Inversion and normal matrices go through the
// double form (explicit conversions both ways).
class GL_EXPORT AffineMatrixFlt {
  public:
    float e[12]{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};

    // The identity.
    constexpr AffineMatrixFlt() = default;
    explicit AffineMatrixFlt(float const* v) { for (int i = 0; i < 12; ++i) e[i] = v[i]; }
    explicit AffineMatrixFlt(AffineMatrix const& m) { for (int i = 0; i < 12; ++i) e[i] = float(m.e[i]); }
    explicit operator AffineMatrix() const {
        AffineMatrix m;
        for (int i = 0; i < 12; ++i) m.e[i] = double(e[i]);
        return m;
    }

    static const AffineMatrixFlt Identity;
    static AffineMatrixFlt identity() { return AffineMatrixFlt(); }
    void setIdentity() {
        for (int i = 0; i < 12; ++i) e[i] = 0.0f;
        e[0] = e[4] = e[8] = 1.0f;
    }

    PointFlt transform(PointFlt const& p) const {
        return {p.x * e[0] + p.y * e[3] + p.z * e[6] + e[9], p.x * e[1] + p.y * e[4] + p.z * e[7] + e[10],
                p.x * e[2] + p.y * e[5] + p.z * e[8] + e[11]};
    }
    VectorFlt transform(VectorFlt const& v) const {
        return {v.x * e[0] + v.y * e[3] + v.z * e[6], v.x * e[1] + v.y * e[4] + v.z * e[7],
                v.x * e[2] + v.y * e[5] + v.z * e[8]};
    }
    // Transforms n packed points (x, y, z floats) in place.
    void transformPoints(float* xyz, int n) const;
    // Transforms n packed vectors in place (no translation).
    void transformVectors(float* xyz, int n) const;

    // This first, then b (computed in single precision).
    AffineMatrixFlt operator*(AffineMatrixFlt const& b) const;

    bool operator==(AffineMatrixFlt const& o) const {
        for (int i = 0; i < 12; ++i)
            if (e[i] != o.e[i]) return false;
        return true;
    }
};

inline constexpr AffineMatrixFlt AffineMatrixFlt::Identity{};

inline PointFlt operator*(PointFlt const& p, AffineMatrixFlt const& m) { return m.transform(p); }
inline VectorFlt operator*(VectorFlt const& v, AffineMatrixFlt const& m) { return m.transform(v); }
// Every element within tol.
GL_EXPORT bool equivalent(AffineMatrixFlt const& a, AffineMatrixFlt const& b, double tol = epsilonTolFlt);

// ---------------------------------------------------------------------------------------------
// Two-dimensional affine matrix (double), same row-vector rules.
class GL_EXPORT AffineMatrix2 {
  public:
    double e[6];

    AffineMatrix2() { setIdentity(); }
    void setIdentity() { e[0] = 1.0; e[1] = 0.0; e[2] = 0.0; e[3] = 1.0; e[4] = 0.0; e[5] = 0.0; }
    // Local (a, b) maps to origin + a x + b y.
    void setFrame(Point2 const& origin, Vector2 const& x, Vector2 const& y) {
        e[0] = x.x; e[1] = x.y; e[2] = y.x; e[3] = y.y; e[4] = origin.x; e[5] = origin.y;
    }
    double det2x2() const { return e[0] * e[3] - e[1] * e[2]; }
    // False (unchanged) when singular: |det| at most 1e-12 times the product of the axis lengths.
    bool invert();
    Point2 transform(Point2 const& p) const { return {p.x * e[0] + p.y * e[2] + e[4], p.x * e[1] + p.y * e[3] + e[5]}; }
    Vector2 transform(Vector2 const& v) const { return {v.x * e[0] + v.y * e[2], v.x * e[1] + v.y * e[3]}; }
    // This first, then b.
    AffineMatrix2 operator*(AffineMatrix2 const& b) const;
};

inline Point2 operator*(Point2 const& p, AffineMatrix2 const& m) { return m.transform(p); }

// ---------------------------------------------------------------------------------------------
// Homogeneous point (X, Y, Z, W).
template <class T> struct Point4T {
    T x = 0, y = 0, z = 0, w = 0;
    constexpr bool operator==(Point4T const& o) const = default;
};
using Point4 = Point4T<double>;
using Point4Flt = Point4T<float>;

// -W <= X, Y, Z <= W.
template <class T> bool inViewVolume(Point4T<T> const& p) {
    return -p.w <= p.x && p.x <= p.w && -p.w <= p.y && p.y <= p.w && -p.w <= p.z && p.z <= p.w;
}

template <class T> class ProjMatrixT {
  public:
    T e[16];

    ProjMatrixT() { setIdentity(); }
    explicit ProjMatrixT(T const* v) { for (int i = 0; i < 16; ++i) e[i] = v[i]; }
    template <class U> explicit ProjMatrixT(ProjMatrixT<U> const& o) { for (int i = 0; i < 16; ++i) e[i] = T(o.e[i]); }
    // The affine matrix as a projective one (last column 0, 0, 0, 1).
    explicit ProjMatrixT(AffineMatrix const& a) {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 3; ++c) e[4 * r + c] = T(a.e[3 * r + c]);
            e[4 * r + 3] = T(r == 3 ? 1 : 0);
        }
    }

    static ProjMatrixT identity() { return ProjMatrixT(); }
    void setIdentity() {
        for (int i = 0; i < 16; ++i) e[i] = T(0);
        e[0] = e[5] = e[10] = e[15] = T(1);
    }
    T& operator()(int row, int col) { return e[4 * row + col]; }
    T operator()(int row, int col) const { return e[4 * row + col]; }

    Point4T<T> transform(PointT<T> const& p) const {
        return {p.x * e[0] + p.y * e[4] + p.z * e[8] + e[12], p.x * e[1] + p.y * e[5] + p.z * e[9] + e[13],
                p.x * e[2] + p.y * e[6] + p.z * e[10] + e[14], p.x * e[3] + p.y * e[7] + p.z * e[11] + e[15]};
    }
    Point4T<T> transform(Point4T<T> const& p) const {
        return {p.x * e[0] + p.y * e[4] + p.z * e[8] + p.w * e[12], p.x * e[1] + p.y * e[5] + p.z * e[9] + p.w * e[13],
                p.x * e[2] + p.y * e[6] + p.z * e[10] + p.w * e[14], p.x * e[3] + p.y * e[7] + p.z * e[11] + p.w * e[15]};
    }
    // The transformed point divided by W; false (out unchanged) when W is 0.
    bool project(PointT<T> const& p, PointT<T>& out) const {
        Point4T<T> h = transform(p);
        if (h.w == T(0)) return false;
        out = PointT<T>(h.x / h.w, h.y / h.w, h.z / h.w);
        return true;
    }

    // This first, then b.
    ProjMatrixT operator*(ProjMatrixT const& b) const {
        ProjMatrixT r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                T s = T(0);
                for (int k = 0; k < 4; ++k) s += e[4 * i + k] * b.e[4 * k + j];
                r.e[4 * i + j] = s;
            }
        return r;
    }
    ProjMatrixT transposed() const {
        ProjMatrixT r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) r.e[4 * i + j] = e[4 * j + i];
        return r;
    }

    // Gauss-Jordan inversion with partial pivoting, in double precision. A pivot whose magnitude
    // is at most 1e-12 times the largest element counts as singular: the matrix is left unchanged
    // and false is returned.
    bool invert() {
        double a[16], inv[16];
        double scale = 0.0;
        for (int i = 0; i < 16; ++i) {
            a[i] = double(e[i]);
            inv[i] = (i % 5 == 0) ? 1.0 : 0.0;
            scale = std::fmax(scale, std::fabs(a[i]));
        }
        if (!(scale > 0.0) || !std::isfinite(scale)) return false;
        double const tiny = 1e-12 * scale;
        for (int c = 0; c < 4; ++c) {
            int piv = c;
            for (int r = c + 1; r < 4; ++r)
                if (std::fabs(a[4 * r + c]) > std::fabs(a[4 * piv + c])) piv = r;
            if (!(std::fabs(a[4 * piv + c]) > tiny)) return false;
            if (piv != c)
                for (int k = 0; k < 4; ++k) {
                    std::swap(a[4 * c + k], a[4 * piv + k]);
                    std::swap(inv[4 * c + k], inv[4 * piv + k]);
                }
            double p = a[4 * c + c];
            for (int k = 0; k < 4; ++k) {
                a[4 * c + k] /= p;
                inv[4 * c + k] /= p;
            }
            for (int r = 0; r < 4; ++r) {
                if (r == c) continue;
                double f = a[4 * r + c];
                if (f == 0.0) continue;
                for (int k = 0; k < 4; ++k) {
                    a[4 * r + k] -= f * a[4 * c + k];
                    inv[4 * r + k] -= f * inv[4 * c + k];
                }
            }
        }
        for (int i = 0; i < 16; ++i) e[i] = T(inv[i]);
        return true;
    }
    bool invertFast() { return invert(); }

    bool operator==(ProjMatrixT const& o) const {
        for (int i = 0; i < 16; ++i)
            if (e[i] != o.e[i]) return false;
        return true;
    }
};

using ProjMatrix = ProjMatrixT<double>;
using ProjMatrixFlt = ProjMatrixT<float>;

} // namespace vxLinear
