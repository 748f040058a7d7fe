#pragma once
// Generated meshes of the benchmarks: a grid of 1,000,000 triangles, in grid order or with its
// vertices renumbered and its triangles reordered at random (every lookup a cache miss).

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "lattix/CompactMesh.h"

namespace benchmeshes {

// A grid of nx x ny cells, two triangles per cell, vertex (i, j) numbered j (nx + 1) + i and
// placed at place(i, j); 1000 x 500 gives 501,501 vertices and 1,000,000 triangles.
template <class Place> vxGeom::CompactMesh makeGrid(int nx, int ny, Place place) {
    vxGeom::CompactMesh m((nx + 1) * (ny + 1), 2 * nx * ny);
    vxGeom::MeshVertex* v = m.getVertices();
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) v[j * (nx + 1) + i] = place(i, j);
    vxGeom::MeshTriangle* t = m.getTriangles();
    int k = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            int const a = j * (nx + 1) + i, b = a + 1, c = b + nx + 1, d = a + nx + 1;
            t[k++] = {a, b, c};
            t[k++] = {a, c, d};
        }
    return m;
}

// The flat grid of unit cells in the plane z = 0.
inline vxGeom::CompactMesh makeGrid(int nx = 1000, int ny = 500) {
    return makeGrid(nx, ny, [](int i, int j) { return vxGeom::MeshVertex(float(i), float(j), 0.0f); });
}

// The same surface with vertices renumbered and triangles reordered at random.
inline vxGeom::CompactMesh shuffled(vxGeom::CompactMesh m, unsigned seed = 12345) {
    std::mt19937 rng(seed);
    std::vector<int> perm(static_cast<std::size_t>(m.getNumVertices()));
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<vxGeom::MeshVertex> positions(m.getVertices(), m.getVertices() + m.getNumVertices());
    for (int v = 0; v < m.getNumVertices(); ++v)
        m.getVertices()[perm[static_cast<std::size_t>(v)]] = positions[static_cast<std::size_t>(v)];
    vxGeom::MeshTriangle* t = m.getTriangles();
    for (int i = 0; i < m.getNumTriangles(); ++i)
        for (int c = 0; c < 3; ++c) t[i][c] = perm[static_cast<std::size_t>(t[i][c])];
    std::shuffle(t, t + m.getNumTriangles(), rng);
    return m;
}

} // namespace benchmeshes
