/*
 * Implements a 4x4 float matrix and the texts for result codes. Points are row vectors on the left
 * of the matrix, so translation sits in row 3, and in a product a * b the transform a applies
 * first. The builders start from the identity set by the default constructor and overwrite just
 * three entries.
 */
#include "kelvane/Types.h"

#include <algorithm>
#include <cstring>

namespace kelvane {

Matrix::Matrix() {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m_m[r][c] = r == c ? 1.0f : 0.0f;
}

Matrix Matrix::Translation(Vector const& t) {
    Matrix m;
    for (int k = 0; k < 3; ++k) m.m_m[3][k] = t[k];
    return m;
}

Matrix Matrix::Scaling(Vector const& s) {
    Matrix m;
    for (int k = 0; k < 3; ++k) m.m_m[k][k] = s[k];
    return m;
}

Vector Matrix::Transform(Vector const& p, float w) const {
    float out[4];
    for (int c = 0; c < 4; ++c) out[c] = p.x * m_m[0][c] + p.y * m_m[1][c] + p.z * m_m[2][c] + w * m_m[3][c];
    // With w = 0 an affine matrix gives out[3] = 0, so a direction passes through undivided and
    // ignores row 3; a projective result is divided by out[3].
    if (out[3] != 0.0f && out[3] != 1.0f) return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
    return {out[0], out[1], out[2]};
}

Matrix Matrix::operator*(Matrix const& o) const {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += m_m[i][k] * o.m_m[k][j];
            r.m_m[i][j] = s;
        }
    return r;
}

// Compares bits, so 0.0 and -0.0 count as different.
bool Matrix::operator==(Matrix const& o) const { return std::memcmp(m_m, o.m_m, sizeof(m_m)) == 0; }

// Works on a copy, the matrix beside an identity, so m_m keeps its old values when false is
// returned.
bool Matrix::Invert() {
    // Gauss-Jordan elimination with partial pivoting, in double.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m_m[r][c];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
        // The largest remaining entry is zero, so no row can supply a pivot: the matrix is
        // singular.
        if (a[pivot][col] == 0.0) return false;
        if (pivot != col)
            for (int c = 0; c < 8; ++c) std::swap(a[pivot][c], a[col][c]);
        double const inv = 1.0 / a[col][col];
        for (int c = 0; c < 8; ++c) a[col][c] *= inv;
        for (int r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0.0) continue;
            double const f = a[r][col];
            for (int c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m_m[r][c] = static_cast<float>(a[r][c + 4]);
    return true;
}

// A singular matrix comes back as an unchanged copy, since the result of Invert is dropped.
Matrix Matrix::Inverse() const {
    Matrix m = *this;
    m.Invert();
    return m;
}

char const* ResultText(Result r) {
    switch (r) {
    case Result::Ok: return "ok";
    case Result::NotFound: return "not found";
    case Result::LoadFailed: return "the library could not be loaded";
    case Result::NoPlugin: return "the library registers no plug-in";
    case Result::NotLoaded: return "the library is not loaded";
    case Result::NothingToDo: return "nothing to do";
    case Result::Refused: return "refused in the current state";
    case Result::BadData: return "bad or truncated data";
    }
    return "unknown result";
}

}  // namespace kelvane
