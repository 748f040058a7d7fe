#pragma once
// The packed element records of the array meshes. Their layouts are fixed (three floats per
// position or normal, two per texture coordinate, three 32-bit indices per triangle ...) so that
// arrays of them can be read as flat float or int arrays.

#include <cstdint>

#include "bedrock/Linear.h"

namespace vxGeom {

// A vertex position in single precision.
struct MeshVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr MeshVertex() = default;
    constexpr MeshVertex(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    explicit constexpr MeshVertex(vxLinear::PointFlt const& p) : x(p.x), y(p.y), z(p.z) {}
    // Narrows a double-precision point to single precision.
    explicit constexpr MeshVertex(vxLinear::Point const& p) : x(float(p.x)), y(float(p.y)), z(float(p.z)) {}

    constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    // The position widened to double precision.
    constexpr vxLinear::Point asPoint() const { return {double(x), double(y), double(z)}; }
    constexpr vxLinear::PointFlt asPointFlt() const { return {x, y, z}; }
    constexpr bool operator==(MeshVertex const&) const = default;
};

// A per-vertex or per-triangle normal (not necessarily of unit length).
struct MeshNormal {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr MeshNormal() = default;
    constexpr MeshNormal(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr vxLinear::Vector asVector() const { return {double(x), double(y), double(z)}; }
    constexpr bool operator==(MeshNormal const&) const = default;
};

// A per-vertex texture coordinate.
struct MeshUV {
    float u = 0.0f, v = 0.0f;

    constexpr MeshUV() = default;
    constexpr MeshUV(float u_, float v_) : u(u_), v(v_) {}
    constexpr float& operator[](int i) { return i == 0 ? u : v; }
    constexpr float operator[](int i) const { return i == 0 ? u : v; }
    constexpr bool operator==(MeshUV const&) const = default;
};

// A per-vertex colour: red, green, blue and alpha, nominally in 0 .. 1.
struct MeshColor {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;

    constexpr MeshColor() = default;
    constexpr MeshColor(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
    constexpr bool operator==(MeshColor const&) const = default;
};

// A triangle: three vertex indices in corner order.
struct MeshTriangle {
    std::int32_t v[3] = {0, 0, 0};

    constexpr MeshTriangle() = default;
    constexpr MeshTriangle(std::int32_t a, std::int32_t b, std::int32_t c) : v{a, b, c} {}
    constexpr std::int32_t& operator[](int corner) { return v[corner]; }
    constexpr std::int32_t operator[](int corner) const { return v[corner]; }
    constexpr bool operator==(MeshTriangle const&) const = default;
};

// A line segment: two vertex indices.
struct MeshLine {
    std::int32_t v[2] = {0, 0};

    constexpr MeshLine() = default;
    constexpr MeshLine(std::int32_t a, std::int32_t b) : v{a, b} {}
    constexpr std::int32_t& operator[](int end) { return v[end]; }
    constexpr std::int32_t operator[](int end) const { return v[end]; }
    constexpr bool operator==(MeshLine const&) const = default;
};

static_assert(sizeof(MeshVertex) == 3 * sizeof(float));
static_assert(sizeof(MeshNormal) == 3 * sizeof(float));
static_assert(sizeof(MeshUV) == 2 * sizeof(float));
static_assert(sizeof(MeshColor) == 4 * sizeof(float));
static_assert(sizeof(MeshTriangle) == 3 * sizeof(std::int32_t));
static_assert(sizeof(MeshLine) == 2 * sizeof(std::int32_t));

} // namespace vxGeom
