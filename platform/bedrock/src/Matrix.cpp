/*
 * Builds, inverts, multiplies and compares affine transforms kept as flat arrays, in double and
 * single precision for 3D and in double for 2D. Points are row vectors: p maps to p L + t, with
 * the rows of L first in the array and t last. A product therefore applies its left factor first.
 * The builders fill in selected elements and rely on a default-constructed matrix being the
 * identity. Both inversions refuse a matrix that is singular relative to its own row lengths and
 * then leave their target unchanged.
 */
#include "bedrock/Matrix.h"

namespace vxLinear {

namespace {

// Relative singularity threshold shared by the affine inversions.
constexpr double kSingularRatio = 1e-12;

// The scale is the product of the row lengths, the largest value |det| can reach, so the test
// doesn't depend on units. Uniform scaling by 1e-6 has det 1e-18 and scale 1e-18, ratio 1, and
// passes. The negated comparison also counts a NaN scale and an all-zero matrix as singular.
bool singular(double det, double scale) { return !std::isfinite(det) || !(std::fabs(det) > kSingularRatio * scale); }

} // namespace

// ---------------------------------------------------------------------------------------------
void AffineMatrix::setIdentity() {
    for (int i = 0; i < 12; ++i) e[i] = 0.0;
    e[0] = e[4] = e[8] = 1.0;
}

AffineMatrix AffineMatrix::translation(Vector const& t) {
    AffineMatrix m;
    m.e[9] = t.x;
    m.e[10] = t.y;
    m.e[11] = t.z;
    return m;
}

AffineMatrix AffineMatrix::scaling(double sx, double sy, double sz) {
    AffineMatrix m;
    m.e[0] = sx;
    m.e[4] = sy;
    m.e[8] = sz;
    return m;
}

AffineMatrix AffineMatrix::rotation(Vector const& axis, double angle) {
    AffineMatrix m;
    Vector k = axis;
    // Written as a negated comparison so that NaN, like zero, yields the unrotated matrix.
    if (!(k.normalize() > 0.0)) return m;
    double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    // Column-vector rotation R = c I + s [k]x + t k k^T; the row-vector matrix is its transpose,
    // so element (i, j) here is R(j, i).
    double R[3][3] = {{c + t * k.x * k.x, t * k.x * k.y - s * k.z, t * k.x * k.z + s * k.y},
                      {t * k.y * k.x + s * k.z, c + t * k.y * k.y, t * k.y * k.z - s * k.x},
                      {t * k.z * k.x - s * k.y, t * k.z * k.y + s * k.x, c + t * k.z * k.z}};
    // Example: a quarter turn about z has R[1][0] = 1, which lands in e[1], so the first row is
    // (0, 1, 0) and x turns into y.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.e[3 * i + j] = R[j][i];
    return m;
}

AffineMatrix AffineMatrix::rotation(Normal const& from, Normal const& to) {
    if (!from.isValid() || !to.isValid()) return AffineMatrix();
    Vector f = from.asVector(), g = to.asVector();
    Vector k = cross(f, g);
    // The sine and cosine share any common length factor, which atan2 cancels. It also stays
    // accurate near 0 and half a turn, where an arc cosine would lose digits.
    double s = k.length(), c = dot(f, g);
    if (s > 1e-12) return rotation(k, std::atan2(s, c));
    // The cross product is too short here to give an axis. Equal directions need no rotation;
    // opposite ones need the half turn below.
    if (c > 0.0) return AffineMatrix();
    // Half a turn about a unit axis a perpendicular to `from`: R = 2 a a^T - I (symmetric).
    Vector a = orthogonalVector(f);
    // The formula holds for a unit axis only. With a = (0, 0, 1) it gives the diagonal -1, -1, 1,
    // which reverses x.
    a.normalize();
    AffineMatrix m;
    double av[3] = {a.x, a.y, a.z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.e[3 * i + j] = 2.0 * av[i] * av[j] - (i == j ? 1.0 : 0.0);
    return m;
}

// The axes become the rows, so (u, v, w) maps to origin + u x + v y + w z. They are stored as
// given, neither normalized nor made orthogonal.
void AffineMatrix::setFrame(Point const& origin, Vector const& x, Vector const& y, Vector const& z) {
    e[0] = x.x; e[1] = x.y; e[2] = x.z;
    e[3] = y.x; e[4] = y.y; e[5] = y.z;
    e[6] = z.x; e[7] = z.y; e[8] = z.z;
    e[9] = origin.x; e[10] = origin.y; e[11] = origin.z;
}

double AffineMatrix::det3x3() const {
    return e[0] * (e[4] * e[8] - e[5] * e[7]) - e[1] * (e[3] * e[8] - e[5] * e[6]) + e[2] * (e[3] * e[7] - e[4] * e[6]);
}

bool AffineMatrix::getInverse(AffineMatrix& out) const {
    double det = det3x3();
    double scale = xAxis().length() * yAxis().length() * zAxis().length();
    if (singular(det, scale)) return false;
    double inv = 1.0 / det;
    AffineMatrix r;
    // Inverse of the linear part by cofactors (row-major 3x3).
    r.e[0] = (e[4] * e[8] - e[5] * e[7]) * inv;
    r.e[1] = (e[2] * e[7] - e[1] * e[8]) * inv;
    r.e[2] = (e[1] * e[5] - e[2] * e[4]) * inv;
    r.e[3] = (e[5] * e[6] - e[3] * e[8]) * inv;
    r.e[4] = (e[0] * e[8] - e[2] * e[6]) * inv;
    r.e[5] = (e[2] * e[3] - e[0] * e[5]) * inv;
    r.e[6] = (e[3] * e[7] - e[4] * e[6]) * inv;
    r.e[7] = (e[1] * e[6] - e[0] * e[7]) * inv;
    r.e[8] = (e[0] * e[4] - e[1] * e[3]) * inv;
    // p = q L + t  =>  q = (p - t) L^-1: translation -t L^-1.
    for (int j = 0; j < 3; ++j) r.e[9 + j] = -(e[9] * r.e[j] + e[10] * r.e[3 + j] + e[11] * r.e[6 + j]);
    // Assigned once every element is computed, because invert passes this same matrix as the
    // output.
    out = r;
    return true;
}

bool AffineMatrix::invert() { return getInverse(*this); }

// Takes the transpose of the inverse linear part, which keeps normals perpendicular to their
// surface under uneven scaling. Lengths are not kept: scaling by (2, 1, 1) gives the diagonal 0.5,
// 1, 1. The translation is not carried over.
bool AffineMatrix::normalMatrix(AffineMatrix& out) const {
    AffineMatrix inv;
    if (!getInverse(inv)) return false;
    AffineMatrix n;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) n.e[3 * i + j] = inv.e[3 * j + i];
    out = n;
    return true;
}

// The translation of a passes through the linear part of b before that of b is added. Moving by 1
// in x and then scaling by 2 gives a translation of 2; the reverse order gives 1.
AffineMatrix AffineMatrix::multiply(AffineMatrix const& a, AffineMatrix const& b) {
    AffineMatrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.e[3 * i + j] = a.e[3 * i] * b.e[j] + a.e[3 * i + 1] * b.e[3 + j] + a.e[3 * i + 2] * b.e[6 + j];
    for (int j = 0; j < 3; ++j) r.e[9 + j] = a.e[9] * b.e[j] + a.e[10] * b.e[3 + j] + a.e[11] * b.e[6 + j] + b.e[9 + j];
    return r;
}

// The tolerance is absolute and the same for linear and translation elements. A NaN on either side
// makes the matrices differ.
bool equivalent(AffineMatrix const& a, AffineMatrix const& b, double tol) {
    for (int i = 0; i < 12; ++i)
        if (!(std::fabs(a.e[i] - b.e[i]) <= tol)) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
void AffineMatrixFlt::transformPoints(float* xyz, int n) const {
    // Here n counts xyz triples, not floats, and the triples are overwritten in place.
    for (int i = 0; i < n; ++i, xyz += 3) {
        PointFlt p = transform(PointFlt(xyz[0], xyz[1], xyz[2]));
        xyz[0] = p.x;
        xyz[1] = p.y;
        xyz[2] = p.z;
    }
}

void AffineMatrixFlt::transformVectors(float* xyz, int n) const {
    for (int i = 0; i < n; ++i, xyz += 3) {
        VectorFlt v = transform(VectorFlt(xyz[0], xyz[1], xyz[2]));
        xyz[0] = v.x;
        xyz[1] = v.y;
        xyz[2] = v.z;
    }
}

AffineMatrixFlt AffineMatrixFlt::operator*(AffineMatrixFlt const& b) const {
    AffineMatrixFlt r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.e[3 * i + j] = e[3 * i] * b.e[j] + e[3 * i + 1] * b.e[3 + j] + e[3 * i + 2] * b.e[6 + j];
    for (int j = 0; j < 3; ++j) r.e[9 + j] = e[9] * b.e[j] + e[10] * b.e[3 + j] + e[11] * b.e[6 + j] + b.e[9 + j];
    return r;
}

bool equivalent(AffineMatrixFlt const& a, AffineMatrixFlt const& b, double tol) {
    for (int i = 0; i < 12; ++i)
        if (!(std::fabs(double(a.e[i]) - double(b.e[i])) <= tol)) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
bool AffineMatrix2::invert() {
    double det = det2x2();
    double scale = std::hypot(e[0], e[1]) * std::hypot(e[2], e[3]);
    if (singular(det, scale)) return false;
    double inv = 1.0 / det;
    // The 2x2 inverse swaps the diagonal, negates the other two elements and divides by det. All
    // six results are computed before any is stored, since e is both input and output.
    double a = e[3] * inv, b = -e[1] * inv, c = -e[2] * inv, d = e[0] * inv;
    double tx = -(e[4] * a + e[5] * c), ty = -(e[4] * b + e[5] * d);
    e[0] = a; e[1] = b; e[2] = c; e[3] = d; e[4] = tx; e[5] = ty;
    return true;
}

AffineMatrix2 AffineMatrix2::operator*(AffineMatrix2 const& b) const {
    AffineMatrix2 r;
    r.e[0] = e[0] * b.e[0] + e[1] * b.e[2];
    r.e[1] = e[0] * b.e[1] + e[1] * b.e[3];
    r.e[2] = e[2] * b.e[0] + e[3] * b.e[2];
    r.e[3] = e[2] * b.e[1] + e[3] * b.e[3];
    r.e[4] = e[4] * b.e[0] + e[5] * b.e[2] + b.e[4];
    r.e[5] = e[4] * b.e[1] + e[5] * b.e[3] + b.e[5];
    return r;
}

} // namespace vxLinear
