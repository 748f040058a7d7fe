#include "PrincipalDirections.h"
#include "MeshUtilities.h"
#include "MeshWalks.h"

#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <cstddef>
#include <exception>
#include <mutex>
#include <utility>

#include "Cancel.h"
#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "GridlaneError.h"
#include "SolverDense.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Normal;
using vxLinear::Point;
using vxLinear::Vector;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr char const* kEstimateFunction = "VertexCurvatureTensor::estimate";
constexpr char const* kSourceFile = "PrincipalDirections.cpp";

float squaredDistance(Point const& a, Point const& b) { return static_cast<float>((a - b).length2()); }

} // namespace

// ---------------------------------------------------------------------------------------------
// Parallel loops

void runParallelLoop(int count, ParallelSchedule schedule, std::function<void(int)> const& body, int serialBelow) {
    if (count <= 0) return;
    std::mutex guard;
    int firstIndex = INT_MAX;
    GridlaneError* firstError = nullptr;
    std::exception_ptr firstOther;

    // Keeps what iteration i threw when no lower iteration has thrown; drops it otherwise.
    auto keep = [&](int i, GridlaneError* error, std::exception_ptr other) {
        std::lock_guard<std::mutex> lock(guard);
        if (i < firstIndex) {
            delete firstError;
            firstIndex = i;
            firstError = error;
            firstOther = std::move(other);
        } else {
            delete error;
        }
    };
    auto run = [&](int i) {
        try {
            body(i);
        } catch (GridlaneError* error) {
            keep(i, error, nullptr);
        } catch (...) {
            keep(i, nullptr, std::current_exception());
        }
    };

    bool const parallel = count >= serialBelow;
    if (schedule == ParallelSchedule::Static) {
#pragma omp parallel for schedule(static) if (parallel)
        for (int i = 0; i < count; ++i) run(i);
    } else {
#pragma omp parallel for schedule(dynamic, 1) if (parallel)
        for (int i = 0; i < count; ++i) run(i);
    }

    if (firstError) throw firstError;
    if (firstOther) std::rethrow_exception(firstOther);
}

int setParallelThreadCount(int threads) {
    int const before = omp_get_max_threads();
    if (threads > 0) omp_set_num_threads(threads);
    return before;
}

// ---------------------------------------------------------------------------------------------
// The tensor of one vertex

VertexCurvatureTensor::VertexCurvatureTensor(TopoMeshVertex centre, float radius)
    : m_centre(centre), m_r2(radius * radius), m_depth(0) {
    collectNeighbourhood(true);
}

bool VertexCurvatureTensor::reach(int vertexNumber) {
    // Open addressing with linear probing; the table stays at most half full.
    if (2 * (m_reachedCount + 1) > static_cast<int>(m_reached.size())) {
        vx::vector<int> old;
        old.swap(m_reached);
        m_reached.assign(std::max<std::size_t>(64, 2 * old.size()), -1);
        m_reachedCount = 0;
        for (int key : old)
            if (key >= 0) reach(key);
    }
    std::size_t const mask = m_reached.size() - 1;
    std::size_t slot = (static_cast<std::size_t>(static_cast<unsigned>(vertexNumber)) * 2654435761u) & mask;
    for (;;) {
        int& entry = m_reached[slot];
        if (entry == vertexNumber) return false;
        if (entry < 0) {
            entry = vertexNumber;
            ++m_reachedCount;
            return true;
        }
        slot = (slot + 1) & mask;
    }
}

VertexCurvatureTensor::EdgeSampleEntry* VertexCurvatureTensor::findSample(TopoMeshEdge h) {
    auto const it = std::lower_bound(m_samples.begin(), m_samples.end(), h,
                                     [](EdgeSampleEntry const& e, TopoMeshEdge key) { return e.edge < key; });
    return it != m_samples.end() && it->edge == h ? &*it : nullptr;
}

void VertexCurvatureTensor::collectNeighbourhood(bool checkTopology) {
    m_reached.clear();
    m_reachedCount = 0;
    m_samples.clear();
    m_faceLabels.clear();
    if (!m_centre) return;
    Point const pc = m_centre->point();
    vx::vector<TopoMeshVertex> stack{m_centre};
    reach(getVertexIndex(m_centre));
    int expanded = 1;
    int loops = 1;

    // Every half-edge is met once, from its origin (each vertex is expanded once), so samples are
    // gathered first and ordered afterwards.
    while (!stack.empty()) {
        TopoMeshVertex const k = stack.back();
        stack.pop_back();
        Vector const fromCentre = k->point() - pc;
        Vector const dK = fromCentre.normalized();
        forEachOutgoing(k, [&](TopoMeshEdge h) {
            TopoMeshVertex const l = h->destination();
            Vector const hv = h->vector();
            Vector const t = hv.normalized();
            bool const outward = !(k != m_centre && dot(t, dK) < 0.0);
            float const d2 = squaredDistance(l->point(), pc);
            bool clipped = false;
            if (d2 > m_r2) {
                // The end lies outside: clip at the sphere, where |P(k) + s h - C|^2 = r2.
                double const b = hv.length2();
                double const c = 2.0 * dot(hv, fromCentre);
                double const q = fromCentre.length2() - static_cast<double>(m_r2);
                double const disc = c * c - 4.0 * b * q;
                if (disc > 0.0) {
                    double const s = (std::sqrt(disc) - c) / (2.0 * b);
                    if (s > 0.0 && s < 1.0) {
                        float const inside = static_cast<float>(std::sqrt(b) * s);
                        m_samples.push_back({h, EdgeSample{inside, 0.1f, outward, false}});
                        clipped = true;
                    }
                }
            } else {
                float const weight = d2 < m_r2 / 16.0f  ? 1.0f
                                     : d2 < m_r2 / 4.0f ? 0.7f
                                     : d2 < 0.5625f * m_r2 ? 0.3f
                                                           : 0.1f;
                TopoMeshVertex const third = h->next()->destination();
                if (squaredDistance(third->point(), pc) < m_r2) m_faceLabels.push_back(getFaceLabel(h->face()));
                m_samples.push_back({h, EdgeSample{-1.0f, weight, outward, false}});
            }
            if (reach(getVertexIndex(l)) && !clipped && expanded < kMaxExpandedVertices) {
                stack.push_back(l);
                ++expanded;
            }
        });
    }
    // By half-edge; a half-edge met twice (only around broken fans) keeps its first sample.
    std::stable_sort(m_samples.begin(), m_samples.end(),
                     [](EdgeSampleEntry const& a, EdgeSampleEntry const& b) { return a.edge < b.edge; });
    m_samples.erase(std::unique(m_samples.begin(), m_samples.end(),
                                [](EdgeSampleEntry const& a, EdgeSampleEntry const& b) { return a.edge == b.edge; }),
                    m_samples.end());
    std::sort(m_faceLabels.begin(), m_faceLabels.end());
    m_faceLabels.erase(std::unique(m_faceLabels.begin(), m_faceLabels.end()), m_faceLabels.end());

    if (!checkTopology) return;
    // Euler characteristic of what lies inside: edges (inner half-edges count half, boundary ones
    // whole), vertices expanded, faces inside, and one hole per boundary loop that lies wholly
    // inside (the sphere's own rim is the first loop). A disc gives X = 0.
    int count = 0;
    std::size_t const walkLimit = m_samples.size() + 1;
    for (EdgeSampleEntry& entry : m_samples) {
        if (entry.sample.clippedLength != -1.0f) continue;
        TopoMeshEdge const h = entry.edge;
        if (h->twin()) {
            count += 1;
            continue;
        }
        count += 2;
        if (entry.sample.loopMark) continue;
        entry.sample.loopMark = true;
        vxGeom::TopoMeshBoundaryIterator walk(h, true);
        walk.nextEdge(); // the start itself
        std::size_t steps = 0;
        for (;;) {
            TopoMeshEdge const g = walk.nextEdge();
            if (!g || g == h || ++steps > walkLimit) {
                ++loops;
                break;
            }
            EdgeSampleEntry* const found = findSample(g);
            if (!found) break;
            found->sample.loopMark = true;
        }
    }
    int const x = count / 2 - expanded - numFacesInside() + 2 - loops;
    if (std::trunc(0.5 * x + 0.5) > 0.0) setVertexSizeLimit(m_centre, std::sqrt(m_r2) / 2.0f);
}

void VertexCurvatureTensor::estimate(Normal& kminDirection, Normal& kmaxDirection, double& kminValue,
                                     double& kmaxValue) {
    if (!m_centre) return;
    // 1. The tensor, packed xx, xy, yy, xz, yz, zz.
    double m[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    Vector normalSum;
    int count = 0;
    float weightSum = 0.0f;
    for (EdgeSampleEntry const& entry : m_samples) {
        TopoMeshEdge const h = entry.edge;
        EdgeSample const& sample = entry.sample;
        if (!h->twin() || !sample.outward) continue;
        if (h->origin() == m_centre) normalSum += Vector(getFaceNormal(h->face()));
        double const l = sample.clippedLength > 0.0f ? static_cast<double>(sample.clippedLength) : edgeLength(h);
        double const beta = getEdgeDihedralAngle(h);
        Vector const u = h->vector().normalized();
        double const c = beta * l * static_cast<double>(sample.weight);
        m[0] += c * u.x * u.x;
        m[1] += c * u.x * u.y;
        m[2] += c * u.y * u.y;
        m[3] += c * u.x * u.z;
        m[4] += c * u.y * u.z;
        m[5] += c * u.z * u.z;
        ++count;
        weightSum += sample.weight;
    }
    // 2. Scaled to the mean weight. Without any sample the tensor stays zero (there is nothing to
    //    scale, and 0 / 0 would spread NaN into the curvatures).
    if (weightSum > 0.0f) {
        float const factor = static_cast<float>(count) * (1.0f / weightSum);
        for (double& entry : m) entry *= static_cast<double>(factor);
    }

    // 3. Eigenpairs; a failed solve leaves the outputs as they are.
    double values[3];
    double vectors[9];
    if (!Gridlane::symmetricEigen3(m, values, vectors)) return;

    // 4. By |eigenvalue|: 0 the normal-like axis, 1 the kmax direction, 2 the kmin direction.
    int order[3] = {0, 1, 2};
    auto sortPair = [&](int a, int b) {
        if (std::fabs(values[order[a]]) > std::fabs(values[order[b]])) std::swap(order[a], order[b]);
    };
    sortPair(0, 1);
    sortPair(1, 2);
    sortPair(0, 1);
    auto column = [&](int i) {
        double const* v = vectors + 3 * order[i];
        return Vector(v[0], v[1], v[2]);
    };

    // 5. Values and directions.
    double const scale = (1.0 / kPi) / static_cast<double>(m_r2);
    kminValue = scale * values[order[1]];
    kmaxValue = scale * values[order[2]];
    kmaxDirection = Normal(column(1));
    kminDirection = Normal(column(2));
    Normal const axis(column(0));

    // 6. The surface normal.
    Normal n(normalSum);
    if (!n.isValid()) n = vertexNormal(m_centre);
    if (!n.isValid()) n = axis;

    // 7. A tensor whose normal leans too far from the surface's is estimated again in half the
    //    sphere.
    if (std::fabs(dot(axis, n)) < 0.707 && m_depth < 3) {
        m_r2 *= 0.25f;
        ++m_depth;
        collectNeighbourhood(true);
        estimate(kminDirection, kmaxDirection, kminValue, kmaxValue);
        --m_depth;
    }
    if (m_depth != 0) return;

    // 8. The right-handed orthonormal frame (kmax, kmin, n).
    auto fail = [](char const* message) {
        throwGridlaneError(kEstimateFunction, kSourceFile, __LINE__, "%s", message);
    };
    Normal& kmax = kmaxDirection;
    Normal& kmin = kminDirection;
    auto crossOf = [](Normal const& a, Normal const& b) { return Normal(cross(Vector(a), Vector(b))); };
    if (!n.isValid()) {
        if (!kmax.isValid() || !kmin.isValid()) fail("Zero normal vector!");
        n = crossOf(kmax, kmin);
        if (!n.isValid()) fail("Zero normal vector!");
    }
    if (!kmax.isValid() && !kmin.isValid()) {
        kmin = Normal(perpendicularVector(Vector(n)));
        kmax = crossOf(kmin, n);
    } else if (kmax.isValid() && !kmin.isValid()) {
        kmin = crossOf(n, kmax);
        kmax = crossOf(kmin, n);
    } else if (!kmax.isValid()) {
        kmax = crossOf(kmin, n);
        kmin = crossOf(n, kmax);
    } else if (static_cast<float>(std::fabs(dot(n, kmax))) > static_cast<float>(std::fabs(dot(n, kmin)))) {
        kmax = crossOf(kmin, n);
        kmin = crossOf(n, kmax);
    } else {
        kmin = crossOf(n, kmax);
        kmax = crossOf(kmin, n);
    }
    if (!n.isValid()) fail("Zero normal vector!");
    if (!kmax.isValid()) fail("Zero kmax vector!");
    if (!kmin.isValid()) fail("Zero kmin vector!");
}

// ---------------------------------------------------------------------------------------------
// The stage

float curvatureEstimateRadius(TopoMesh const& mesh, float sphereRadius) {
    double const mean = averageEdgeLength(mesh);
    if (!(mean > 0.0)) return sphereRadius;
    return std::min(sphereRadius, kCurvatureRadiusEdgeLengths * static_cast<float>(mean));
}

void calculatePrincipalDirections(TopoMesh* mesh, float diagonal, Gridlane::Parameters const* parameters,
                                  bool onlyVisitedVertices, bool valuesOnly, bool /*unused*/) {
    if (!mesh || !parameters) return;

    // 1. Numbers, labels and the work lists. Each inner edge is written from one of its
    //    half-edges only (the earlier one), since the edge setter writes both.
    vx::vector<TopoMeshFace> faces;
    faces.reserve(static_cast<std::size_t>(mesh->numFaces()));
    for (TopoMeshFace f : mesh->faces()) {
        setFaceLabel(f, static_cast<int>(faces.size()));
        faces.push_back(f);
    }
    vx::vector<TopoMeshVertex> estimated;
    int index = 0;
    for (TopoMeshVertex v : mesh->vertices()) {
        setVertexIndex(v, index++);
        setVertexSizeLimit(v, -1.0f);
        if (!onlyVisitedVertices || isVertexVisited(v)) estimated.push_back(v);
    }
    vx::vector<TopoMeshEdge> edges;
    edges.reserve(static_cast<std::size_t>(mesh->numEdges() / 2 + 1));
    for (TopoMeshEdge h : mesh->edges())
        if (TopoMeshEdge const t = h->twin(); t && h < t) edges.push_back(h);

    // 2. Face normals.
    runParallelLoop(static_cast<int>(faces.size()), ParallelSchedule::Static, [&](int i) {
        TopoMeshFace const f = faces[static_cast<std::size_t>(i)];
        setFaceNormal(f, robustFaceNormal(f));
    });

    // 3. Dihedral angles: asin(t . (nA x nB)) for the edge direction t and the normals of the
    //    faces on its left (nA) and right (nB); the same value from either half-edge.
    runParallelLoop(static_cast<int>(edges.size()), ParallelSchedule::Static, [&](int i) {
        TopoMeshEdge const h = edges[static_cast<std::size_t>(i)];
        Normal const nA = getFaceNormal(h->face());
        Normal const nB = getFaceNormal(h->twin()->face());
        Vector const t = h->vector().normalized();
        double const s = std::clamp(dot(t, cross(Vector(nA), Vector(nB))), -1.0, 1.0);
        setEdgeDihedralAngle(h, std::asin(static_cast<float>(s)));
    });

    // 4. One tensor per vertex; the cost varies with the neighbourhood, so vertices are handed
    //    out one at a time. The sphere is the diagonal's share, bounded by the mesh's mean edge
    //    length so that its vertex count does not grow with the density.
    float const radius = curvatureEstimateRadius(*mesh, diagonal * parameters->curvatureRadiusRatio);
    runParallelLoop(static_cast<int>(estimated.size()), ParallelSchedule::DynamicOne, [&](int i) {
        if (cancelRequested()) return;
        TopoMeshVertex const v = estimated[static_cast<std::size_t>(i)];
        VertexCurvatureTensor tensor(v, radius);
        Normal kminDirection(0.0, 0.0, 0.0);
        Normal kmaxDirection(0.0, 0.0, 0.0);
        double kminValue = 0.0;
        double kmaxValue = 0.0;
        tensor.estimate(kminDirection, kmaxDirection, kminValue, kmaxValue);
        setVertexCurvatures(v, static_cast<float>(kmaxValue), static_cast<float>(kminValue));
        if (!valuesOnly) setVertexDirectionVectors(v, Vector(kmaxDirection), Vector(kminDirection));
    });
}
