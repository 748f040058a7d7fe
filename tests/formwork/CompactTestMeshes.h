#pragma once
// Indexed triangle meshes built in code for the adjacency, boundary, component and path tests:
// grids (with or without a hole), a closed octahedron, a torus, a Moebius strip, separate pieces,
// and a shuffled copy.

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "lattix/CompactMesh.h"

namespace compacttest {

using vxGeom::CompactMesh;
using vxGeom::MeshTriangle;
using vxGeom::MeshVertex;

using Tri = std::array<int, 3>;

inline CompactMesh makeMesh(std::vector<MeshVertex> const& positions, std::vector<Tri> const& tris) {
    CompactMesh m;
    m.copyVertices(positions.data(), static_cast<int>(positions.size()));
    std::vector<int> flat;
    for (Tri const& t : tris) flat.insert(flat.end(), t.begin(), t.end());
    m.copyTriangles(flat.data(), static_cast<int>(tris.size()));
    return m;
}

// n vertices at (i, 0, 0) and the given triangles (for purely topological cases).
inline CompactMesh makeMesh(int numVertices, std::vector<Tri> const& tris) {
    std::vector<MeshVertex> positions;
    for (int i = 0; i < numVertices; ++i) positions.emplace_back(float(i), 0.0f, 0.0f);
    return makeMesh(positions, tris);
}

inline int gridVertex(int nx, int i, int j) { return j * (nx + 1) + i; }

// nx by ny unit cells in the plane z = 0, vertex (i, j) numbered j (nx + 1) + i; every cell split
// counter-clockwise into (i,j) (i+1,j) (i+1,j+1) and (i,j) (i+1,j+1) (i,j+1), cells row by row.
// Cells for which skip(i, j) is true are left out.
template <class Skip> CompactMesh makeGrid(int nx, int ny, Skip skip) {
    std::vector<MeshVertex> positions;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) positions.emplace_back(float(i), float(j), 0.0f);
    std::vector<Tri> tris;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            if (skip(i, j)) continue;
            int const a = gridVertex(nx, i, j), b = gridVertex(nx, i + 1, j);
            int const c = gridVertex(nx, i + 1, j + 1), d = gridVertex(nx, i, j + 1);
            tris.push_back({a, b, c});
            tris.push_back({a, c, d});
        }
    return makeMesh(positions, tris);
}

inline CompactMesh makeGrid(int nx, int ny) {
    return makeGrid(nx, ny, [](int, int) { return false; });
}

// A 3 by 3 grid without its middle cell: an outer loop of 12 vertices and a hole of 4.
inline CompactMesh makeGridWithHole() {
    return makeGrid(3, 3, [](int i, int j) { return i == 1 && j == 1; });
}

// The closed octahedron, outward oriented: vertices +x, +y, -x, -y, +z, -z.
inline CompactMesh makeOctahedron() {
    std::vector<MeshVertex> positions{{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<Tri> tris;
    for (int k = 0; k < 4; ++k) {
        tris.push_back({4, k, (k + 1) % 4});
        tris.push_back({5, (k + 1) % 4, k});
    }
    return makeMesh(positions, tris);
}

// A closed torus of nu x nv quads (two outward triangles each) about the z axis, tube radius r
// about a circle of radius R; vertex (i, j) is j nu + i, i going round the axis, j round the tube.
inline CompactMesh makeTorus(int nu, int nv, float R = 1.0f, float r = 0.4f) {
    std::vector<MeshVertex> positions;
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            float const a = 6.2831853f * float(i) / float(nu), b = 6.2831853f * float(j) / float(nv);
            float const d = R + r * std::cos(b);
            positions.emplace_back(d * std::cos(a), d * std::sin(a), r * std::sin(b));
        }
    std::vector<Tri> tris;
    auto at = [&](int i, int j) { return (j % nv) * nu + (i % nu); };
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            tris.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            tris.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    return makeMesh(positions, tris);
}

// A closed strip of n quads with a half twist.
inline CompactMesh moebius(int n) {
    std::vector<MeshVertex> positions;
    for (int i = 0; i < n; ++i) {
        float const a = 6.2831853f * float(i) / float(n);
        positions.emplace_back(std::cos(a), std::sin(a), 0.3f);
        positions.emplace_back(std::cos(a), std::sin(a), -0.3f);
    }
    std::vector<Tri> tris;
    for (int i = 0; i < n; ++i) {
        int const t = 2 * i, b = 2 * i + 1;
        int const nt = i + 1 < n ? 2 * (i + 1) : 1; // the twist: top meets bottom
        int const nb = i + 1 < n ? 2 * (i + 1) + 1 : 0;
        tris.push_back({t, b, nb});
        tris.push_back({t, nb, nt});
    }
    return makeMesh(positions, tris);
}

// a followed by b with b's vertex indices shifted past a's.
inline CompactMesh concatenate(CompactMesh const& a, CompactMesh const& b) {
    std::vector<MeshVertex> positions(a.getVertices(), a.getVertices() + a.getNumVertices());
    positions.insert(positions.end(), b.getVertices(), b.getVertices() + b.getNumVertices());
    std::vector<Tri> tris;
    for (int t = 0; t < a.getNumTriangles(); ++t) {
        MeshTriangle const& x = a.getTriangles()[t];
        tris.push_back({x[0], x[1], x[2]});
    }
    int const shift = a.getNumVertices();
    for (int t = 0; t < b.getNumTriangles(); ++t) {
        MeshTriangle const& x = b.getTriangles()[t];
        tris.push_back({x[0] + shift, x[1] + shift, x[2] + shift});
    }
    return makeMesh(positions, tris);
}

// The same surface with its vertices renumbered and its triangles reordered at random (each
// triangle's corners rotated as well, keeping its orientation).
inline CompactMesh shuffled(CompactMesh const& m, unsigned seed) {
    std::mt19937 rng(seed);
    int const n = m.getNumVertices();
    std::vector<int> perm(static_cast<std::size_t>(n));
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<MeshVertex> positions(static_cast<std::size_t>(n));
    for (int v = 0; v < n; ++v)
        positions[static_cast<std::size_t>(perm[static_cast<std::size_t>(v)])] = m.getVertices()[v];
    std::vector<Tri> tris;
    for (int t = 0; t < m.getNumTriangles(); ++t) {
        MeshTriangle const& x = m.getTriangles()[t];
        int const r = static_cast<int>(rng() % 3);
        Tri y;
        for (int k = 0; k < 3; ++k) y[static_cast<std::size_t>(k)] = perm[static_cast<std::size_t>(x[(k + r) % 3])];
        tris.push_back(y);
    }
    std::shuffle(tris.begin(), tris.end(), rng);
    return makeMesh(positions, tris);
}

} // namespace compacttest
