#pragma once
// Generated meshes of the benchmarks: a grid of 1,000,000 triangles, in grid order or with its
// vertices renumbered and its triangles reordered at random (every lookup a cache miss), and a
// closed torus.

#include <algorithm>
#include <cmath>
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

// A closed torus of nu x nv quads (two triangles each, outward) about the z axis: tube radius r
// about a circle of radius R; nu x nv vertices, vertex (i, j) numbered j nu + i.
inline vxGeom::CompactMesh makeTorus(int nu, int nv, float R = 1.0f, float r = 0.4f) {
    vxGeom::CompactMesh m(nu * nv, 2 * nu * nv);
    vxGeom::MeshVertex* v = m.getVertices();
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            double const a = 6.283185307179586 * i / nu, b = 6.283185307179586 * j / nv;
            double const d = R + r * std::cos(b);
            v[j * nu + i] = vxGeom::MeshVertex(float(d * std::cos(a)), float(d * std::sin(a)), float(r * std::sin(b)));
        }
    vxGeom::MeshTriangle* t = m.getTriangles();
    int k = 0;
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            int const a = j * nu + i, b = j * nu + (i + 1) % nu;
            int const c = ((j + 1) % nv) * nu + (i + 1) % nu, d = ((j + 1) % nv) * nu + i;
            t[k++] = {a, b, c};
            t[k++] = {a, c, d};
        }
    return m;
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
