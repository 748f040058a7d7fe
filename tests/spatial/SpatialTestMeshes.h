#pragma once
// Meshes generated in code for the spatial query tests and benchmarks: a closed, outward-oriented
// bumpy torus of any size (with area-weighted vertex normals), a closed sphere, a random triangle
// soup, and the brute-force answers the queries are checked against.

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "bedrock/Linear.h"
#include "formwork/spatial/Predicates.h"
#include "formwork/spatial/RayTriangle.h"
#include "lattix/CompactMesh.h"

namespace spatialtest {

using vxGeom::CompactMesh;
using vxGeom::MeshTriangle;
using vxGeom::MeshVertex;
using vxLinear::Point;

// Area-weighted vertex normals of the mesh's triangles, normalised.
inline void computeVertexNormals(CompactMesh& mesh) {
    vxGeom::MeshNormal* normals = mesh.allocNormalArray();
    std::vector<vxLinear::Vector> sum(static_cast<std::size_t>(mesh.getNumVertices()));
    MeshVertex const* v = mesh.getVertices();
    for (int t = 0; t < mesh.getNumTriangles(); ++t) {
        MeshTriangle const& tri = mesh.getTriangles()[t];
        vxLinear::Vector const n =
            vxLinear::cross(v[tri[1]].asPoint() - v[tri[0]].asPoint(), v[tri[2]].asPoint() - v[tri[0]].asPoint());
        for (int k = 0; k < 3; ++k) sum[static_cast<std::size_t>(tri[k])] += n;
    }
    for (int i = 0; i < mesh.getNumVertices(); ++i) {
        vxLinear::Vector n = sum[static_cast<std::size_t>(i)].normalized();
        normals[i] = vxGeom::MeshNormal(float(n.x), float(n.y), float(n.z));
    }
}

// A mesh of the given positions and triangles (three indices each) with area-weighted normals.
inline CompactMesh makeMeshWithNormals(std::vector<MeshVertex> const& positions, std::vector<int> const& tris) {
    CompactMesh mesh;
    mesh.copyVertices(positions.data(), static_cast<int>(positions.size()));
    mesh.copyTriangles(tris.data(), static_cast<int>(tris.size() / 3));
    computeVertexNormals(mesh);
    return mesh;
}

// A flat n x n grid of the unit square in z = 0, normals +z; vertex (i, j) is j (n + 1) + i.
inline CompactMesh makeFlatGrid(int n) {
    std::vector<MeshVertex> p;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) p.emplace_back(float(i) / n, float(j) / n, 0.0f);
    std::vector<int> t;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            int const a = j * (n + 1) + i;
            t.insert(t.end(), {a, a + 1, a + n + 2, a, a + n + 2, a + n + 1});
        }
    return makeMeshWithNormals(p, t);
}

// A torus of major radius R and minor radius r about the z axis, nu by nv quads each split in
// two (2 nu nv triangles), outward oriented, its tube radius modulated by bumps of relative height
// `bump`. Closed and of genus 1.
inline CompactMesh makeBumpyTorus(int nu, int nv, double R = 1.0, double r = 0.35, double bump = 0.15) {
    std::vector<MeshVertex> positions;
    positions.reserve(static_cast<std::size_t>(nu) * nv);
    double const twoPi = 2.0 * M_PI;
    for (int i = 0; i < nu; ++i) {
        double const a = twoPi * i / nu;
        for (int j = 0; j < nv; ++j) {
            double const b = twoPi * j / nv;
            double const rr = r * (1.0 + bump * std::sin(5.0 * a) * std::sin(3.0 * b));
            double const ring = R + rr * std::cos(b);
            positions.emplace_back(float(ring * std::cos(a)), float(ring * std::sin(a)), float(rr * std::sin(b)));
        }
    }
    std::vector<int> tris;
    tris.reserve(static_cast<std::size_t>(6) * nu * nv);
    auto id = [&](int i, int j) { return ((i + nu) % nu) * nv + (j + nv) % nv; };
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            int const a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
            tris.insert(tris.end(), {a, b, c, a, c, d});
        }
    CompactMesh mesh;
    mesh.copyVertices(positions.data(), static_cast<int>(positions.size()));
    mesh.copyTriangles(tris.data(), static_cast<int>(tris.size() / 3));
    computeVertexNormals(mesh);
    return mesh;
}

// A closed UV sphere (outward oriented) of the given radius: 2 slices (stacks - 1) triangles.
inline CompactMesh makeSphere(int slices, int stacks, double radius = 1.0) {
    std::vector<MeshVertex> positions;
    positions.emplace_back(0.0f, 0.0f, float(radius));
    for (int s = 1; s < stacks; ++s) {
        double const theta = M_PI * s / stacks;
        for (int k = 0; k < slices; ++k) {
            double const phi = 2.0 * M_PI * k / slices;
            positions.emplace_back(float(radius * std::sin(theta) * std::cos(phi)),
                                   float(radius * std::sin(theta) * std::sin(phi)), float(radius * std::cos(theta)));
        }
    }
    int const south = static_cast<int>(positions.size());
    positions.emplace_back(0.0f, 0.0f, float(-radius));
    auto ring = [&](int s, int k) { return 1 + (s - 1) * slices + (k % slices); };
    std::vector<int> tris;
    for (int k = 0; k < slices; ++k) tris.insert(tris.end(), {0, ring(1, k), ring(1, k + 1)});
    for (int s = 1; s + 1 < stacks; ++s)
        for (int k = 0; k < slices; ++k) {
            int const a = ring(s, k), b = ring(s + 1, k), c = ring(s + 1, k + 1), d = ring(s, k + 1);
            tris.insert(tris.end(), {a, b, c, a, c, d});
        }
    for (int k = 0; k < slices; ++k) tris.insert(tris.end(), {south, ring(stacks - 1, k + 1), ring(stacks - 1, k)});
    CompactMesh mesh;
    mesh.copyVertices(positions.data(), static_cast<int>(positions.size()));
    mesh.copyTriangles(tris.data(), static_cast<int>(tris.size() / 3));
    computeVertexNormals(mesh);
    return mesh;
}

// n triangles with corners uniform in the unit cube (sizes up to `size`), three own vertices each.
inline CompactMesh makeSoup(int n, unsigned seed, float size = 0.2f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), offset(-size, size);
    std::vector<MeshVertex> positions;
    std::vector<int> tris;
    for (int t = 0; t < n; ++t) {
        MeshVertex const c(unit(rng), unit(rng), unit(rng));
        for (int k = 0; k < 3; ++k) {
            tris.push_back(static_cast<int>(positions.size()));
            positions.emplace_back(c.x + offset(rng), c.y + offset(rng), c.z + offset(rng));
        }
    }
    CompactMesh mesh;
    mesh.copyVertices(positions.data(), static_cast<int>(positions.size()));
    mesh.copyTriangles(tris.data(), n);
    return mesh;
}

inline Point corner(CompactMesh const& mesh, int t, int k) {
    return mesh.getVertices()[mesh.getTriangles()[t][k]].asPoint();
}

// The distance from p to the mesh, over every triangle.
inline double bruteClosestDistance(CompactMesh const& mesh, Point const& p) {
    double best = DBL_MAX;
    for (int t = 0; t < mesh.getNumTriangles(); ++t) {
        Point const q = vxGeom::closestPointOnTriangle(p, corner(mesh, t, 0), corner(mesh, t, 1), corner(mesh, t, 2));
        best = std::min(best, vxLinear::distance2(p, q));
    }
    return std::sqrt(best);
}

// The nearest hit (t > minT) of the ray over every triangle with the double-precision test; -1
// when it hits nothing. t receives the hit's parameter.
inline int bruteNearestHit(CompactMesh const& mesh, vxLinear::PointFlt const& origin, vxLinear::Vector const& dir,
                           double& tBest, double minT = double(vxLinear::epsilonTolFlt)) {
    double const d[3] = {dir.x, dir.y, dir.z};
    float const o[3] = {origin.x, origin.y, origin.z};
    MeshVertex const* v = mesh.getVertices();
    int best = -1;
    tBest = DBL_MAX;
    for (int t = 0; t < mesh.getNumTriangles(); ++t) {
        MeshTriangle const& tri = mesh.getTriangles()[t];
        double rt, u, w;
        if (vxGeom::intersectRayTriangle(d, o, &v[tri[0]].x, &v[tri[1]].x, &v[tri[2]].x, rt, u, w) && rt > minT &&
            rt < tBest) {
            tBest = rt;
            best = t;
        }
    }
    return best;
}

// The number of front- and back-face crossings of the ray (t > 0) over every triangle: odd for a
// point inside a closed mesh.
inline int bruteCrossings(CompactMesh const& mesh, Point const& origin, vxLinear::Vector const& dir) {
    MeshVertex const* v = mesh.getVertices();
    int n = 0;
    for (int t = 0; t < mesh.getNumTriangles(); ++t) {
        MeshTriangle const& tri = mesh.getTriangles()[t];
        Point const a = v[tri[0]].asPoint(), b = v[tri[1]].asPoint(), c = v[tri[2]].asPoint();
        vxLinear::Vector const e1 = b - a, e2 = c - a, p = vxLinear::cross(dir, e2);
        double const det = vxLinear::dot(e1, p);
        if (std::fabs(det) < 1e-15) continue;
        vxLinear::Vector const s = origin - a;
        double const u = vxLinear::dot(s, p) / det;
        vxLinear::Vector const q = vxLinear::cross(s, e1);
        double const w = vxLinear::dot(dir, q) / det;
        double const rt = vxLinear::dot(e2, q) / det;
        if (u >= 0.0 && w >= 0.0 && u + w <= 1.0 && rt > 0.0) ++n;
    }
    return n;
}

} // namespace spatialtest
