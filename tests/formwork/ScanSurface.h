#pragma once
// A generated surface like an unprocessed scan: a height field over the unit square with broad
// hills, a sharp ridge and fine noise, its vertices jittered and its cells split along random
// diagonals. n by n cells give 2 n^2 triangles. Shared by the reduction tests and benchmarks,
// with the conversion of a whole mesh to a half-edge mesh.

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "formwork/editing/MeshConvertRep.h"
#include "formwork/topology/AdjacencyTables.h"
#include "lattix/CompactMesh.h"

namespace scansurface {

inline double height(double x, double y) {
    double const hills = 0.08 * std::sin(5.0 * x) * std::cos(4.0 * y) + 0.05 * std::sin(11.0 * x + 3.0 * y);
    double const ridge = 0.06 * std::max(0.0, 1.0 - 12.0 * std::fabs(x + 0.3 * y - 0.6));
    return hills + ridge;
}

inline vxGeom::CompactMesh make(int n, unsigned seed = 7, double noise = 2e-4) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-0.25, 0.25), bump(-1.0, 1.0);
    std::vector<vxGeom::MeshVertex> v;
    v.reserve(std::size_t(n + 1) * std::size_t(n + 1));
    double const h = 1.0 / n;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            bool const border = i == 0 || j == 0 || i == n || j == n;
            double const x = i * h + (border ? 0.0 : jitter(rng) * h);
            double const y = j * h + (border ? 0.0 : jitter(rng) * h);
            v.emplace_back(float(x), float(y), float(height(x, y) + noise * bump(rng)));
        }
    std::vector<int> t;
    t.reserve(std::size_t(n) * std::size_t(n) * 6);
    std::bernoulli_distribution flip(0.5);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            int const a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
            if (flip(rng))
                t.insert(t.end(), {a, b, c, a, c, d});
            else
                t.insert(t.end(), {a, b, d, b, c, d});
        }
    vxGeom::CompactMesh m;
    m.copyVertices(v.data(), int(v.size()));
    m.copyTriangles(t.data(), int(t.size() / 3));
    return m;
}

// The whole mesh as a half-edge mesh (rep->extract()); `adj` receives the mesh's table and must
// live as long as the conversion.
inline std::unique_ptr<vxGeom::MeshConvertRep> toTopo(vxGeom::CompactMesh const& m, vxGeom::MeshAdjTris& adj) {
    vxGeom::meshAdjTris(m, adj);
    vxGeom::BitVector tris(m.getNumTriangles()), verts(m.getNumVertices());
    tris.setBits();
    verts.setBits();
    auto rep = std::make_unique<vxGeom::MeshConvertRep>(m, tris, verts, adj);
    rep->extract();
    return rep;
}

} // namespace scansurface
