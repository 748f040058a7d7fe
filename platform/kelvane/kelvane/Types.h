#pragma once
// Value types of the framework: the single-precision 3-vector, the 4x4 matrix and the result
// codes that every framework call which can fail answers with.
//
// The matrix transforms row vectors: a point p becomes [p, w] * M, so the translation sits in
// row 3 and a product A * B applies A first, then B. Elements are stored row by row.

#include <cmath>

namespace kelvane {

struct GL_EXPORT Vector {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    Vector() = default;
    Vector(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    Vector operator+(Vector const& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector operator-(Vector const& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector operator*(float s) const { return {x * s, y * s, z * s}; }
    Vector operator-() const { return {-x, -y, -z}; }
    Vector& operator+=(Vector const& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector& operator-=(Vector const& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    bool operator==(Vector const& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(Vector const& o) const { return !(*this == o); }

    float Dot(Vector const& o) const { return x * o.x + y * o.y + z * o.z; }
    Vector Cross(Vector const& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    float Length() const { return std::sqrt(Dot(*this)); }
    bool IsZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
    // Unit vector in the same direction; the zero vector stays zero.
    Vector Normalized() const {
        float const l = Length();
        return l > 0.0f ? Vector(x / l, y / l, z / l) : Vector();
    }
};

class GL_EXPORT Matrix {
  public:
    // The identity.
    Matrix();

    float& operator()(int row, int column) { return m_m[row][column]; }
    float operator()(int row, int column) const { return m_m[row][column]; }
    float const* Data() const { return &m_m[0][0]; }
    float* Data() { return &m_m[0][0]; }

    static Matrix Identity() { return Matrix(); }
    static Matrix Translation(Vector const& t);
    static Matrix Scaling(Vector const& s);

    // [p, w] * M, divided by the resulting w when that is neither 0 nor 1.
    Vector Transform(Vector const& p, float w) const;
    // This applied first, then o.
    Matrix operator*(Matrix const& o) const;
    bool operator==(Matrix const& o) const;
    // Inverts in place; a singular matrix is left as it is and the answer is false.
    bool Invert();
    Matrix Inverse() const;

  private:
    float m_m[4][4];
};

// What a framework call reports. Ok is the only success.
enum class Result {
    Ok,
    NotFound,      // no such file, plug-in, class, menu item or node
    LoadFailed,    // the system loader refused the library
    NoPlugin,      // the library registered no plug-in
    NotLoaded,     // unloading a library that was not loaded
    NothingToDo,   // undo or redo with an empty history
    Refused,       // the call is not allowed in the current state
    BadData,       // a stream ended early or held values out of range
};

GL_EXPORT char const* ResultText(Result r);

}  // namespace kelvane
