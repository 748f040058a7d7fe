#pragma once
// Meshes and field seeds for the tests of the wave-length stage, the geodesic estimator and the
// edge copies: triangulated grids, spheres and tori with a cross field, curvatures and wave
// lengths written straight into the vertex slots (what the direction stages would leave there),
// and stand-ins for the tessellation's edge split.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "GeodesicEstimation.h"
#include "WaveLengthField.h"
#include "formwork/TopoTestMeshes.h"
#include "lattix/TopoMesh.h"

namespace wavefix {

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Normal;
using vxLinear::Point;
using vxLinear::Vector;

constexpr double kPi = 3.14159265358979323846;

// A twinned grid of nx by ny square cells of side h in the z = 0 plane, each cell split into the
// triangles (i,j) (i+1,j) (i+1,j+1) and (i,j) (i+1,j+1) (i,j+1). Vertex (i, j) sits at (i h, j h).
struct Grid {
    TopoMesh mesh;
    int nx = 0, ny = 0;
    double h = 1.0;
    std::vector<TopoMeshVertex> v;
    Grid(int nx_, int ny_, double h_ = 1.0) : nx(nx_), ny(ny_), h(h_) {
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i) v.push_back(mesh.allocVertex(Point(i * h, j * h, 0.0)));
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                mesh.allocTriangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
                mesh.allocTriangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
            }
        topotest::twinByReference(mesh);
    }
    TopoMeshVertex at(int i, int j) const { return v[static_cast<std::size_t>(j * (nx + 1) + i)]; }
};

// A twinned sphere of radius R made of latitude rings: rings - 1 rings of `segments` vertices
// between the two poles, so that every ring and every meridian is a chain of edges. ring[r][s]
// lies at polar angle r pi / rings (r = 1 ... rings - 1) and longitude 2 pi s / segments.
struct UvSphere {
    TopoMesh mesh;
    double R = 1.0;
    int rings = 0, segments = 0;
    TopoMeshVertex north, south;
    std::vector<std::vector<TopoMeshVertex>> ring;
    UvSphere(double R_, int rings_, int segments_) : R(R_), rings(rings_), segments(segments_) {
        north = mesh.allocVertex(Point(0, 0, R));
        ring.resize(static_cast<std::size_t>(rings));
        for (int r = 1; r < rings; ++r) {
            double const theta = kPi * r / rings;
            for (int s = 0; s < segments; ++s) {
                double const phi = 2.0 * kPi * s / segments;
                ring[static_cast<std::size_t>(r)].push_back(mesh.allocVertex(
                    Point(R * std::sin(theta) * std::cos(phi), R * std::sin(theta) * std::sin(phi), R * std::cos(theta))));
            }
        }
        south = mesh.allocVertex(Point(0, 0, -R));
        for (int s = 0; s < segments; ++s) {
            int const t = (s + 1) % segments;
            mesh.allocTriangle(north, at(1, s), at(1, t));
            for (int r = 1; r + 1 < rings; ++r) {
                mesh.allocTriangle(at(r, s), at(r + 1, s), at(r + 1, t));
                mesh.allocTriangle(at(r, s), at(r + 1, t), at(r, t));
            }
            mesh.allocTriangle(south, at(rings - 1, t), at(rings - 1, s));
        }
        topotest::twinByReference(mesh);
    }
    TopoMeshVertex at(int r, int s) const {
        return ring[static_cast<std::size_t>(r)][static_cast<std::size_t>(((s % segments) + segments) % segments)];
    }
};

// A twinned sphere of radius R from an icosahedron whose triangles are split `levels` times into
// four, every vertex pushed onto the sphere: nearly equal triangles everywhere.
struct IcoSphere {
    TopoMesh mesh;
    double R = 1.0;
    IcoSphere(double R_, int levels) : R(R_) {
        double const t = (1.0 + std::sqrt(5.0)) / 2.0;
        std::vector<Vector> p{{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                              {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
        std::vector<std::array<int, 3>> f{{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                          {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                          {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                          {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
        for (Vector& x : p) x.normalize();
        for (int level = 0; level < levels; ++level) {
            std::map<std::pair<int, int>, int> middle;
            auto mid = [&](int a, int b) {
                auto key = std::make_pair(std::min(a, b), std::max(a, b));
                auto it = middle.find(key);
                if (it != middle.end()) return it->second;
                Vector m = p[static_cast<std::size_t>(a)] + p[static_cast<std::size_t>(b)];
                m.normalize();
                p.push_back(m);
                int const index = static_cast<int>(p.size()) - 1;
                middle[key] = index;
                return index;
            };
            std::vector<std::array<int, 3>> next;
            for (auto const& tri : f) {
                int const a = mid(tri[0], tri[1]), b = mid(tri[1], tri[2]), c = mid(tri[2], tri[0]);
                next.push_back({tri[0], a, c});
                next.push_back({tri[1], b, a});
                next.push_back({tri[2], c, b});
                next.push_back({a, b, c});
            }
            f.swap(next);
        }
        std::vector<TopoMeshVertex> v;
        for (Vector const& x : p) v.push_back(mesh.allocVertex(Point(x * R)));
        for (auto const& tri : f)
            mesh.allocTriangle(v[static_cast<std::size_t>(tri[0])], v[static_cast<std::size_t>(tri[1])],
                               v[static_cast<std::size_t>(tri[2])]);
        topotest::twinByReference(mesh);
    }
};

// A twinned open cylinder around the z axis: rows + 1 rings of `segments` vertices at heights
// 0, dz, ..., rows dz, radius r, outward oriented; its two rims are the boundary.
struct Cylinder {
    TopoMesh mesh;
    int rows = 0, segments = 0;
    double dz = 1.0;
    std::vector<TopoMeshVertex> v;
    Cylinder(double r, int rows_, int segments_, double dz_) : rows(rows_), segments(segments_), dz(dz_) {
        for (int j = 0; j <= rows; ++j)
            for (int s = 0; s < segments; ++s) {
                double const phi = 2.0 * kPi * s / segments;
                v.push_back(mesh.allocVertex(Point(r * std::cos(phi), r * std::sin(phi), j * dz)));
            }
        for (int j = 0; j < rows; ++j)
            for (int s = 0; s < segments; ++s) {
                mesh.allocTriangle(at(j, s), at(j, s + 1), at(j + 1, s + 1));
                mesh.allocTriangle(at(j, s), at(j + 1, s + 1), at(j + 1, s));
            }
        topotest::twinByReference(mesh);
    }
    TopoMeshVertex at(int j, int s) const {
        return v[static_cast<std::size_t>(j * segments + ((s % segments) + segments) % segments)];
    }
};

// A twinned torus of nu by nv cells (tube radius 1 around a circle of radius 3), with its
// principal curvatures: 1 around the tube and cos(b) / (3 + cos(b)) along it.
struct Torus {
    TopoMesh mesh;
    int nu = 0, nv = 0;
    Torus(int nu_, int nv_) : nu(nu_), nv(nv_) {
        topotest::addTorus(mesh, nu, nv);
        topotest::twinByReference(mesh);
    }
    void setCurvatures() {
        for (TopoMeshVertex v : mesh.vertices()) {
            Point const p = v->point();
            double const b = std::atan2(p.z, std::sqrt(p.x * p.x + p.y * p.y) - 3.0);
            setVertexCurvatures(v, 1.0f, static_cast<float>(std::cos(b) / (3.0 + std::cos(b))));
        }
    }
};

// A tangent cross at every vertex: kmax along the projection of `reference` onto the tangent plane
// of the vertex normal (of `fallback` where the reference is nearly normal), kmin = n x kmax.
inline void seedCross(TopoMesh& mesh, Vector const& reference = Vector(1, 0, 0),
                      Vector const& fallback = Vector(0, 1, 0)) {
    for (TopoMeshVertex v : mesh.vertices()) {
        Vector const n = vertexNormal(v).asVector();
        Vector k = reference - dot(reference, n) * n;
        if (k.length() < 1e-3) k = fallback - dot(fallback, n) * n;
        k.normalize();
        setVertexDirectionVectors(v, k, cross(n, k));
    }
}

// The same cross everywhere (for flat meshes).
inline void setCrossEverywhere(TopoMesh& mesh, Vector const& kmax, Vector const& kmin) {
    for (TopoMeshVertex v : mesh.vertices()) setVertexDirectionVectors(v, kmax, kmin);
}

inline void setCurvaturesEverywhere(TopoMesh& mesh, float kmax, float kmin) {
    for (TopoMeshVertex v : mesh.vertices()) setVertexCurvatures(v, kmax, kmin);
}
inline void setBoundsEverywhere(TopoMesh& mesh, float kmax, float kmin) {
    for (TopoMeshVertex v : mesh.vertices()) {
        setVertexKmaxWaveLengthUpperBound(v, kmax);
        setVertexKminWaveLengthUpperBound(v, kmin);
    }
}
inline void setWaveLengthsEverywhere(TopoMesh& mesh, float kmax, float kmin) {
    for (TopoMeshVertex v : mesh.vertices()) {
        setVertexKmaxWaveLength(v, kmax);
        setVertexKminWaveLength(v, kmin);
    }
}
// Size limits off (the input assembly leaves -1 there).
inline void clearSizeLimits(TopoMesh& mesh) {
    for (TopoMeshVertex v : mesh.vertices()) setVertexSizeLimit(v, -1.0f);
}

// Marks the edge a-b (both halves) as a feature curve of type 2.
inline void markCurve(TopoMeshVertex a, TopoMeshVertex b) {
    TopoMeshEdge e = TopoMesh::findEdge(a, b);
    if (!e) e = TopoMesh::findEdge(b, a);
    ASSERT_TRUE(e);
    setEdgeCurveType(e, 2);
}

// The tessellation's edge split as the estimator needs it, for the tests: the Lattix split with
// the edge's curve type carried to both pieces, the directions of the first end and the mean of
// the two ends' upper bounds.
inline EdgeSplitRules testSplitRules() {
    EdgeSplitRules rules;
    rules.subdivideEdge = [](TopoMesh& mesh, TopoMeshEdge e, Point const& p) {
        int const type = getEdgeCurveType(e);
        TopoMeshVertex const v = mesh.subdivideEdge(e, p);
        setEdgeCurveType(e, type);
        setEdgeCurveType(e->next(), type);
        return v;
    };
    rules.calculateDirVectors = [](TopoMeshVertex v, TopoMeshVertex a, TopoMeshVertex, bool, int) {
        Vector kmax, kmin;
        getVertexDirectionVectors(a, kmax, kmin);
        setVertexDirectionVectors(v, kmax, kmin);
    };
    rules.calculateWaveLengthUpperBounds = [](TopoMeshVertex v, TopoMeshVertex a, TopoMeshVertex b) {
        setVertexKmaxWaveLengthUpperBound(
            v, 0.5f * (getVertexKmaxWaveLengthUpperBound(a) + getVertexKmaxWaveLengthUpperBound(b)));
        setVertexKminWaveLengthUpperBound(
            v, 0.5f * (getVertexKminWaveLengthUpperBound(a) + getVertexKminWaveLengthUpperBound(b)));
    };
    return rules;
}

// The stage's rules with a refinement that finds every edge short enough already.
inline WaveLengthMeshRules testStageRules() {
    WaveLengthMeshRules rules;
    rules.refineByWaveLengthUpperBounds = [](TopoMesh*, float, Gridlane::Parameters const*) {};
    rules.split = testSplitRules();
    return rules;
}

// The face count a wave-length field stands for: over every triangle, its area divided by the
// mean larger and the mean smaller wave length of its corners (in double, independently of the
// stage's own single-precision sum).
inline double estimatedFaceCount(TopoMesh const& mesh) {
    double count = 0.0;
    for (TopoMeshFace f : mesh.faces()) {
        TopoMeshEdge h = f->edge();
        Point const p0 = h->origin()->point(), p1 = h->next()->origin()->point(),
                    p2 = h->next()->next()->origin()->point();
        double const area = 0.5 * cross(p1 - p0, p2 - p0).length();
        double sMax = 0.0, sMin = 0.0;
        for (int k = 0; k < 3; ++k, h = h->next()) {
            double const a = getVertexKmaxWaveLength(h->origin()), b = getVertexKminWaveLength(h->origin());
            sMax += std::max(a, b);
            sMin += std::min(a, b);
        }
        count += area / ((sMax / 3.0) * (sMin / 3.0));
    }
    return count;
}

inline double diagonalOf(TopoMesh const& mesh) {
    Point lo(1e300, 1e300, 1e300), hi(-1e300, -1e300, -1e300);
    for (TopoMeshVertex v : mesh.vertices())
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], v->point()[k]);
            hi[k] = std::max(hi[k], v->point()[k]);
        }
    return (hi - lo).length();
}

} // namespace wavefix
