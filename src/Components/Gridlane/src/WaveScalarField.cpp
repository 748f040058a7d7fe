#include "WaveScalarField.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DirectionFieldGeometry.h"
#include "Diagnostics.h"
#include "ElementAttributeSlots.h"
#include "MeshUtilities.h"
#include "FeatureEdges.h"
#include "GridlaneError.h"
#include "Log.h"
#include "PrincipalDirections.h"
#include "Solver.h"
#include "SolverNonLinear.h"
#include "UtilVertexEdgeDataTransfer.h"
#include "WaveEnergyEquations.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshVertex;
using vxLinear::Vector;

namespace {

constexpr double kPi = std::numbers::pi;

struct Cross {
    Vector first;
    Vector second;
};

Cross vertexCross(TopoMeshVertex v) {
    Cross c;
    getVertexDirectionVectors(v, c.first, c.second);
    return c;
}

Cross edgeCross(TopoMeshEdge e) {
    Cross c;
    getEdgeDirections(e, c.first.x, c.first.y, c.first.z, c.second.x, c.second.y, c.second.z);
    return c;
}

int crossMatch(Vector const& d, Cross const& edge) {
    vxLinear::Normal best;
    return findClosestCrossDirection(d, edge.first, edge.second, best);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Boundary loops

namespace Gridlane {

void CollectBoundaryLoopVertices(TopoMeshVertex start, vx::vector<TopoMeshVertex>& out, TopoMeshVertex stop) {
    if (!start) return;
    out.push_back(start);
    if (start == stop) return;
    // A well-formed loop returns to start; a vertex met a second time (a broken loop that circles
    // elsewhere) ends the walk too, so it never runs forever.
    vx::set<TopoMeshVertex> met{start};
    TopoMeshVertex p = start;
    for (;;) {
        vxGeom::TopoMeshEdgeVertexIterator it(p);
        it.resetFirstEdge();
        TopoMeshEdge const h = it.get();
        if (!h) return;
        TopoMeshVertex const next = h->destination();
        if (next == start || !met.insert(next).second) return;
        out.push_back(next);
        if (stop && next == stop) return;
        p = next;
    }
}

} // namespace Gridlane

// ---------------------------------------------------------------------------------------------
// Transition rows

namespace {

// How an end of an edge reads the edge's two phases from its own (u along its kmax, v along its
// kmin), from its cross match and the signs of a to d. The transition rows and the start values
// both read it, so a wave carried by the rows agrees with one carried by phases.
struct EndFrame {
    bool swapped = false; // the end's kmax runs along the edge's second direction
    bool signA = true;    // the phase of the end's kmax keeps its sign
    bool signB = true;    // the phase of the end's kmin keeps its sign
};

EndFrame endFrame(int match, double a, double b, double c, double d) {
    EndFrame f;
    if (match == 1 || match == 3) {
        f.swapped = true;
        f.signA = a * d > 1e-12;
        f.signB = b * c > 1e-12;
    } else {
        f.signA = a * c > 0.0;
        f.signB = b * d > 0.0;
    }
    return f;
}

} // namespace

void arrangeTransitionRow(int match, double a, double b, double c, double d, double p0, double p1, double p2,
                          double p3, double row[5]) {
    if (match < 0 || match > 3) return;
    EndFrame const f = endFrame(match, a, b, c, d);
    bool const A = f.signA, B = f.signB;
    double const q1 = f.swapped ? p2 : p1;
    double const q2 = f.swapped ? p1 : p2;
    row[0] = p0;
    row[1] = B ? -q1 : q1;
    row[2] = A ? -q2 : q2;
    row[3] = (A != B) ? -p3 : p3;
}

void CalculateWaveTransitionVectorGeneral(TopoMeshEdge e, double p[5], double q[5], vx::vector<bool> const& smooth,
                                          bool copyAcrossFeatures, bool normalise) {
    TopoMeshVertex const o = e->origin();
    TopoMeshVertex const t = e->destination();
    Cross const E = edgeCross(e);
    Cross O = vertexCross(o);
    Cross T = vertexCross(t);
    double lambda1 = 0.0, lambda2 = 0.0;
    getEdgeWaveLengths(e, lambda1, lambda2);

    if (copyAcrossFeatures) {
        int const io = getVertexIndex(o);
        int const it = getVertexIndex(t);
        if (io < 0 || it < 0)
            GRIDLANE_THROW("CalculateWaveTransitionVectorGeneral", "The vertex ID is wrong!\n");
        auto isSmooth = [&smooth](int i) { return static_cast<std::size_t>(i) < smooth.size() && smooth[i]; };
        if (isFeatureEdge(e)) {
            if (!isSmooth(io)) O = T;
            if (!isSmooth(it)) T = O;
        }
    }

    int const mo = crossMatch(O.first, E);
    int const mt = crossMatch(T.first, E);

    Vector const ev = e->vector();
    double const theta1 = kPi * dot(E.first, ev) / lambda1;
    double const theta2 = kPi * dot(E.second, ev) / lambda2;
    double P0 = std::cos(theta1) * std::cos(theta2);
    double P1 = std::cos(theta1) * std::sin(theta2);
    double P2 = std::sin(theta1) * std::cos(theta2);
    double P3 = std::sin(theta1) * std::sin(theta2);
    double s = 1.0;
    if (normalise) {
        double m = -1.0;
        for (double v : {P0, P1, P2, P3}) m = std::max(m, std::fabs(v));
        s = 1.0 / m;
        P0 *= s;
        P1 *= s;
        P2 *= s;
        P3 *= s;
    }

    Vector const n = ev.normalized();
    for (int i = 0; i < 5; ++i) p[i] = q[i] = 0.0;
    arrangeTransitionRow(mo, dot(n, O.first), dot(n, O.second), dot(n, E.first), dot(n, E.second), P0, P1, P2, P3,
                         p);
    arrangeTransitionRow(mt, -dot(n, T.first), -dot(n, T.second), -dot(n, E.first), -dot(n, E.second), P0, -P1, -P2,
                         P3, q);
    p[4] = normalise ? -s : -1.0;
    q[4] = p[4];
}

namespace {

// The rows of CalculateWaveTransitionVectorAndIndices for the origin's first unknown o and the
// destination's t.
void waveTransitionRows(TopoMeshEdge e, double p[5], double q[5], int pIdx[5], int qIdx[5], int o, int t,
                        vx::vector<bool> const& smooth) {
    CalculateWaveTransitionVectorGeneral(e, p, q, smooth, true, true);
    for (double const* row : {p, q})
        for (int i = 0; i < 5; ++i)
            if (std::isnan(row[i])) GRIDLANE_THROW("CalculateWaveTransitionVectorAndIndices", "Invalid value!\n");
    for (int i = 0; i < 4; ++i) {
        pIdx[i] = o + i;
        qIdx[i] = t + i;
    }
    pIdx[4] = t;
    qIdx[4] = o;
}

} // namespace

void CalculateWaveTransitionVectorAndIndices(TopoMeshEdge e, double p[5], double q[5], int pIdx[5], int qIdx[5],
                                             WaveOffsetMap const& offsets, vx::vector<bool> const& smooth) {
    auto offsetOf = [&offsets](TopoMeshVertex v) {
        auto it = offsets.find(v);
        return it == offsets.end() ? -1 : it->second;
    };
    waveTransitionRows(e, p, q, pIdx, qIdx, offsetOf(e->origin()), offsetOf(e->destination()), smooth);
}

// ---------------------------------------------------------------------------------------------
// Term weights

double CalculateWaveEdgeRatio(TopoMeshEdge e) {
    double lambda1 = 0.0, lambda2 = 0.0;
    getEdgeWaveLengths(e, lambda1, lambda2);
    double const lo = getEdgeVertexDirectionMatch(e, 1) % 2 == 0 ? lambda1 : lambda2;
    double const lt = getEdgeVertexDirectionMatch(e, 2) % 2 == 0 ? lambda1 : lambda2;
    vx::vector<TopoMeshVertex> neighbours;
    vx::vector<TopoMeshEdge> edges;
    oneRing(e->origin(), neighbours, edges);
    oneRing(e->destination(), neighbours, edges);
    double sum = 0.0;
    for (TopoMeshEdge h : edges) sum += edgeLength(h);
    double const L = sum / static_cast<double>(edges.size());
    double const r = (lo + lt) * 0.5 / L;
    if (std::isnan(r)) GRIDLANE_THROW("CalculateWaveEdgeRatio", "CalculateWaveEdgeRatio's result is invalid value!\n");
    return r;
}

namespace {
double sizeFactor(double b) {
    if (b < 16.0) return 0.71 * std::pow(b, 4.51023 / std::sqrt(b) - 0.174202);
    return 0.468 / std::pow(b - 15.5, 1.026);
}
} // namespace

double GetWight17_18(TopoMesh* mesh, TopoMeshVertex v) {
    vx::vector<TopoMeshVertex> neighbours;
    vx::vector<TopoMeshEdge> edges;
    oneRing(v, neighbours, edges);
    double sum = 0.0;
    for (TopoMeshEdge h : edges) sum += CalculateWaveEdgeRatio(h);
    double const r = sum / static_cast<double>(edges.size());
    double const g = sizeFactor(mesh->numVertices() / 1600.0);
    double const k = r >= 10.0 ? 1.0 : 0.0;
    double const w = 1.73205080757 / std::pow(g * k + r, 1.29);
    if (std::isnan(w)) GRIDLANE_THROW("GetWight17_18", "weight17_18 is invalid for some vertex!\n");
    return w;
}

// A vertex's number: its place in the mesh's vertex list, whose records run in creation order
// (serials ascending), found by its serial.
class VertexNumbers {
  public:
    explicit VertexNumbers(TopoMesh const& mesh) {
        m_serials.reserve(static_cast<std::size_t>(mesh.numVertices()));
        for (TopoMeshVertex v : mesh.vertices()) m_serials.push_back(v.serial());
    }
    std::size_t size() const { return m_serials.size(); }
    std::size_t operator()(TopoMeshVertex v) const {
        return static_cast<std::size_t>(std::lower_bound(m_serials.begin(), m_serials.end(), v.serial()) -
                                        m_serials.begin());
    }

  private:
    std::vector<std::uint64_t> m_serials;
};

// The vertices' weights are independent (each reads its rings only) and are found on the OpenMP
// threads; the mean adds them in list order, as one thread would. Where weights fail, the error
// of the first such vertex in list order goes on.
//
// Every edge ratio sums the lengths of the rings of both its ends, and every ring takes part in
// the ratios of all the edges around it: the ring lengths are found once per vertex first (in
// ring order), and each ratio and weight then adds them in the order and with the operations of
// CalculateWaveEdgeRatio and GetWight17_18, to the same bits.
double meanWeight17_18(TopoMesh* mesh) {
    vx::vector<TopoMeshVertex> const vertices = meshVertexList(*mesh);
    int const count = static_cast<int>(vertices.size());
    VertexNumbers const number(*mesh);
    // The ring lengths of vertex i: lengths[starts[i]] .. lengths[starts[i + 1] - 1].
    std::vector<std::size_t> starts(vertices.size() + 1, 0);
    // body(i, ring) for every vertex i on the threads, ring its one-ring's half-edges.
    auto forEachRing = [&](auto&& body) {
        runParallelLoop(
            count, ParallelSchedule::Static,
            [&](int i) {
                thread_local vx::vector<TopoMeshVertex> neighbours;
                thread_local vx::vector<TopoMeshEdge> edges;
                neighbours.clear();
                edges.clear();
                oneRing(vertices[static_cast<std::size_t>(i)], neighbours, edges);
                body(i, edges);
            },
            kSerialElementLoop);
    };
    forEachRing([&](int i, vx::vector<TopoMeshEdge> const& edges) {
        starts[static_cast<std::size_t>(i) + 1] = edges.size();
    });
    for (std::size_t i = 0; i < vertices.size(); ++i) starts[i + 1] += starts[i];
    std::vector<double> lengths(starts.back(), 0.0);
    forEachRing([&](int i, vx::vector<TopoMeshEdge> const& edges) {
        double* out = lengths.data() + starts[static_cast<std::size_t>(i)];
        for (TopoMeshEdge h : edges) *out++ = edgeLength(h);
    });
    double const g = sizeFactor(mesh->numVertices() / 1600.0);
    auto ratio = [&](TopoMeshEdge e) {
        double lambda1 = 0.0, lambda2 = 0.0;
        getEdgeWaveLengths(e, lambda1, lambda2);
        double const lo = getEdgeVertexDirectionMatch(e, 1) % 2 == 0 ? lambda1 : lambda2;
        double const lt = getEdgeVertexDirectionMatch(e, 2) % 2 == 0 ? lambda1 : lambda2;
        std::size_t const o = number(e->origin());
        std::size_t const d = number(e->destination());
        double sum = 0.0;
        for (std::size_t k = starts[o]; k < starts[o + 1]; ++k) sum += lengths[k];
        for (std::size_t k = starts[d]; k < starts[d + 1]; ++k) sum += lengths[k];
        double const L = sum / static_cast<double>(starts[o + 1] - starts[o] + starts[d + 1] - starts[d]);
        double const r = (lo + lt) * 0.5 / L;
        if (std::isnan(r)) GRIDLANE_THROW("CalculateWaveEdgeRatio", "CalculateWaveEdgeRatio's result is invalid value!\n");
        return r;
    };
    vx::vector<double> weights(vertices.size(), 0.0);
    forEachRing([&](int i, vx::vector<TopoMeshEdge> const& edges) {
        double sum = 0.0;
        for (TopoMeshEdge h : edges) sum += ratio(h);
        double const r = sum / static_cast<double>(edges.size());
        double const k = r >= 10.0 ? 1.0 : 0.0;
        double const w = 1.73205080757 / std::pow(g * k + r, 1.29);
        if (std::isnan(w)) GRIDLANE_THROW("GetWight17_18", "weight17_18 is invalid for some vertex!\n");
        weights[static_cast<std::size_t>(i)] = w;
    });
    double sum = 0.0;
    int counted = 0;
    for (double const w : weights) {
        if (std::isnan(w)) continue;
        sum += w;
        ++counted;
    }
    return sum / counted;
}

double meanHalfValence(TopoMesh* mesh, bool interior) {
    double sum = 0.0;
    int count = 0;
    vx::vector<TopoMeshVertex> neighbours;
    vx::vector<TopoMeshEdge> edges;
    for (TopoMeshVertex v : mesh->vertices()) {
        if (v->onBoundary() == interior) continue;
        neighbours.clear();
        edges.clear();
        oneRing(v, neighbours, edges);
        sum += static_cast<double>(neighbours.size());
        ++count;
    }
    return sum / count * 0.5;
}

// ---------------------------------------------------------------------------------------------
// Unknowns

void markFeatureVertices(TopoMesh* mesh) {
    int index = 0;
    for (TopoMeshVertex v : mesh->vertices()) {
        setVertexVisited(v, false);
        setVertexIndex(v, index++);
    }
    for (TopoMeshEdge e : mesh->edges()) {
        if (!isFeatureEdge(e)) continue;
        setVertexVisited(e->origin(), true);
        setVertexVisited(e->destination(), true);
    }
}

void markSmoothFeatureVertices(TopoMesh* mesh, vx::vector<bool>& smooth) {
    smooth.assign(static_cast<std::size_t>(mesh->numVertices()), false);
    for (TopoMeshVertex v : mesh->vertices()) {
        int const i = getVertexIndex(v);
        if (i >= 0 && static_cast<std::size_t>(i) < smooth.size())
            smooth[static_cast<std::size_t>(i)] = isVertexVisited(v) && !isVertexCorner(v);
    }
}

void alignFeatureCrosses(TopoMesh* mesh, vx::vector<bool> const& smooth) {
    vx::vector<TopoMeshVertex> neighbours;
    vx::vector<TopoMeshEdge> ring;
    for (TopoMeshVertex v : mesh->vertices()) {
        int const i = getVertexIndex(v);
        if (i < 0 || static_cast<std::size_t>(i) >= smooth.size() || !smooth[static_cast<std::size_t>(i)]) continue;
        Vector kmax, kmin;
        getVertexDirectionVectors(v, kmax, kmin);
        double along = 0.0, across = 0.0;
        neighbours.clear();
        ring.clear();
        oneRing(v, neighbours, ring);
        for (TopoMeshEdge h : ring) {
            if (!isFeatureEdge(h)) continue;
            Vector const d = h->vector().normalized();
            along += std::fabs(dot(kmax, d));
            across += std::fabs(dot(kmin, d));
        }
        if (across <= along) continue;
        // The same cross with its two directions named the other way round (kmin = n x kmax
        // still holds); every per-direction value follows its direction.
        setVertexDirectionVectors(v, kmin, -kmax);
        float cMax = 0.0f, cMin = 0.0f;
        getVertexCurvatures(v, cMax, cMin);
        setVertexCurvatures(v, cMin, cMax);
        float const lMax = getVertexKmaxWaveLength(v), lMin = getVertexKminWaveLength(v);
        setVertexKmaxWaveLength(v, lMin);
        setVertexKminWaveLength(v, lMax);
        float const bMax = getVertexKmaxWaveLengthUpperBound(v), bMin = getVertexKminWaveLengthUpperBound(v);
        setVertexKmaxWaveLengthUpperBound(v, bMin);
        setVertexKminWaveLengthUpperBound(v, bMax);
    }
}

int assignUnknownOffsets(TopoMesh* mesh, WaveOffsetMap& offsets, vx::vector<bool> const& smooth) {
    offsets.clear();
    int total = 0;
    for (TopoMeshVertex v : mesh->vertices()) {
        offsets[v] = total;
        if (!isVertexVisited(v))
            total += 4;
        else if (smooth[static_cast<std::size_t>(getVertexIndex(v))])
            total += 2;
        else
            total += 1;
    }
    return total;
}

void seedBoundaryCorners(TopoMesh* mesh, WaveOffsetMap const& offsets, double* x) {
    vx::set<TopoMeshVertex> handled;
    for (TopoMeshVertex v : mesh->vertices()) {
        if (handled.count(v) || !v->onBoundary() || !isVertexVisited(v) || !isVertexCorner(v)) continue;
        vx::vector<TopoMeshVertex> loop;
        Gridlane::CollectBoundaryLoopVertices(v, loop, TopoMeshVertex());
        double value = kFeatureCornerAmplitude;
        for (TopoMeshVertex w : loop) {
            handled.insert(w);
            if (!isVertexVisited(w) || !isVertexCorner(w)) continue;
            auto it = offsets.find(w);
            if (it == offsets.end()) continue;
            x[it->second] = value;
            value = -value;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Start values

namespace {

// The edge's phases (along its first, second direction) of a vertex with phases (u, v).
void toEdgePhases(EndFrame const& f, double u, double v, double& a1, double& a2) {
    if (!f.swapped) {
        a1 = f.signA ? u : -u;
        a2 = f.signB ? v : -v;
    } else {
        a1 = f.signB ? v : -v;
        a2 = f.signA ? u : -u;
    }
}

// The inverse: each sign flip undoes itself, and a swapped frame reads its pair the other way round.
void fromEdgePhases(EndFrame const& f, double a1, double a2, double& u, double& v) {
    if (f.swapped)
        toEdgePhases(f, a2, a1, v, u);
    else
        toEdgePhases(f, a1, a2, u, v);
}

} // namespace

void carryWavePhases(TopoMeshEdge e, double u, double v, double& uOut, double& vOut) {
    TopoMeshVertex const o = e->origin();
    TopoMeshVertex const t = e->destination();
    Cross const E = edgeCross(e);
    Cross const O = vertexCross(o);
    Cross const T = vertexCross(t);
    double lambda1 = 0.0, lambda2 = 0.0;
    getEdgeWaveLengths(e, lambda1, lambda2);
    Vector const ev = e->vector();
    double const theta1 = kPi * dot(E.first, ev) / lambda1;
    double const theta2 = kPi * dot(E.second, ev) / lambda2;
    Vector const n = ev.normalized();
    EndFrame const fo = endFrame(crossMatch(O.first, E), dot(n, O.first), dot(n, O.second), dot(n, E.first),
                                 dot(n, E.second));
    EndFrame const ft = endFrame(crossMatch(T.first, E), dot(n, T.first), dot(n, T.second), dot(n, E.first),
                                 dot(n, E.second));
    double a1 = 0.0, a2 = 0.0;
    toEdgePhases(fo, u, v, a1, a2);
    fromEdgePhases(ft, a1 + theta1, a2 + theta2, uOut, vOut);
    if (!std::isfinite(uOut) || !std::isfinite(vOut)) uOut = vOut = 0.0;
}

void propagateWavePhases(TopoMesh* mesh, WaveOffsetMap const& offsets, double* x) {
    int const n = mesh->numVertices();
    vx::vector<char> reached(static_cast<std::size_t>(n), 0);
    vx::vector<double> phaseU(static_cast<std::size_t>(n), 0.0), phaseV(static_cast<std::size_t>(n), 0.0);
    vx::vector<TopoMeshVertex> queue;
    vx::vector<TopoMeshVertex> neighbours;
    vx::vector<TopoMeshEdge> ring;
    auto slot = [](TopoMeshVertex v) { return static_cast<std::size_t>(getVertexIndex(v)); };
    auto write = [&](TopoMeshVertex v) {
        auto const it = offsets.find(v);
        if (it == offsets.end()) return;
        double const u = phaseU[slot(v)], w = phaseV[slot(v)];
        double* block = x + it->second;
        block[0] = std::cos(u) * std::cos(w);
        block[1] = std::cos(u) * std::sin(w);
        block[2] = std::sin(u) * std::cos(w);
        block[3] = std::sin(u) * std::sin(w);
    };
    // Feature vertices are walls: across a crease the crosses of the two sides need not agree, and
    // phases carried over it make the wave on the far side run askew.
    for (TopoMeshVertex seed : mesh->vertices()) {
        if (isVertexVisited(seed) || reached[slot(seed)]) continue;
        // A new region: it starts at phase (0, 0), a crest.
        reached[slot(seed)] = 1;
        queue.clear();
        queue.push_back(seed);
        for (std::size_t head = 0; head < queue.size(); ++head) {
            TopoMeshVertex const v = queue[head];
            write(v);
            neighbours.clear();
            ring.clear();
            oneRing(v, neighbours, ring);
            for (TopoMeshEdge h : ring) {
                TopoMeshVertex const w = h->destination();
                if (isVertexVisited(w) || reached[slot(w)]) continue;
                reached[slot(w)] = 1;
                carryWavePhases(h, phaseU[slot(v)], phaseV[slot(v)], phaseU[slot(w)], phaseV[slot(w)]);
                queue.push_back(w);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The solve without features held fixed

bool runWaveSolve(Gridlane::NonLinearSolver& solver) {
    if (solver.solve()) return true;
    std::string const why = failureReason();
    setFailureReason("the wave solve %s", why.empty() ? "failed" : why.c_str());
    return false;
}

namespace {

// Collects the terms of one solve in a compact store, counting the Jacobian entries and
// remembering which vertex each transition term starts from.
struct WaveTerms {
    std::unique_ptr<WaveEnergyTermStore> store = std::make_unique<WaveEnergyTermStore>();
    int jacobianCount = 0;
    // Per term index: the number of the vertex a transition term starts from, -1 for other terms.
    vx::vector<int> transitionVertex;

    // A term of kind `type` as WaveEnergyTermStore::add makes it; returns its index.
    int add(int type, double const* c, std::size_t numCoefficients, int const* v, std::size_t numVariables, double w,
            double radius = 0.0) {
        std::size_t const term = store->add(type, c, numCoefficients, v, numVariables, w, radius);
        jacobianCount += store->getNumVariables(term);
        int const index = static_cast<int>(term);
        transitionVertex.resize(term + 1, -1);
        return index;
    }
    int add(int type, std::initializer_list<double> c, std::initializer_list<int> v, double w, double radius = 0.0) {
        return add(type, c.begin(), c.size(), v.begin(), v.size(), w, radius);
    }
    void addTransition(int type, std::initializer_list<double> c, std::initializer_list<int> v, double w,
                       int vertexNumber) {
        transitionVertex[static_cast<std::size_t>(add(type, c, v, w))] = vertexNumber;
    }
    void addTransition(double const c[5], int const v[5], int vertexNumber) {
        transitionVertex[static_cast<std::size_t>(add(kTransition, c, 5, v, 5, 1.0))] = vertexNumber;
    }
    // Room for the terms of a Jacobian pattern (row starts and unknowns, as waveJacobianPattern
    // makes them): each row's length tells the term's kind and so, at most, what it keeps. A
    // transition of five unknowns (weight 1) keeps its five coefficients and, of its unknowns, the
    // first of the four of its vertex and the other end's; a vertex's own four-unknown term its
    // weight and the first unknown; the feature terms of three, two and one unknowns at most four,
    // three and two coefficients with the weight, and their unknowns.
    void reserveFor(std::vector<int> const& rowStarts) {
        std::size_t const rows = rowStarts.empty() ? 0 : rowStarts.size() - 1;
        std::size_t coefficients = 0;
        std::size_t unknowns = 0;
        for (std::size_t r = 0; r < rows; ++r) {
            int const length = rowStarts[r + 1] - rowStarts[r];
            static constexpr std::size_t kKept[6][2] = {{0, 0}, {2, 1}, {3, 2}, {4, 3}, {1, 1}, {5, 2}};
            std::size_t const l = std::size_t(std::clamp(length, 0, 5));
            coefficients += length > 5 ? std::size_t(length) + 1 : kKept[l][0];
            unknowns += length > 5 ? std::size_t(length) : kKept[l][1];
        }
        store->reserve(rows, unknowns, coefficients);
        transitionVertex.reserve(rows);
    }

    // The kinds of term made here (their getType).
    static constexpr int kTransitionOnFeatures = 1;
    static constexpr int kTrigonometricOnFeatures = 2;
    static constexpr int kTransition = 5;
    static constexpr int kTrigonometric = 6;
    static constexpr int kTrigonometricRelation = 7;
    static constexpr int kTrigonometricOnFeatureIntersection = 8;
    static constexpr int kTransitionOnFeaturesFromIntersection = 9;
};

void configureAndSolveSetup(Gridlane::NonLinearSolver& solver, int jacobianCount, Gridlane::Parameters const* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%d", jacobianCount);
    solver.setCustomerParameter("JacobianNonZero", text);
    std::snprintf(text, sizeof text, "%d", p->linearSolverMode);
    solver.setCustomerParameter("LinearSolver", text);
    if (p->additionalIterations) solver.setCustomerParameter("AdditionalIters", "True");
    solver.setCustomerParameter("MinRelativeDecrease", kWaveSolveMinRelativeDecrease);
}

} // namespace

// The same walk and cases as solveWaveScalarField's, without the coefficients, which the pattern
// does not depend on; the marks that the solve sets up first (markFeatureVertices,
// markSmoothFeatureVertices, assignUnknownOffsets) and the edges' visited flags are kept in arrays
// here, found from what they are made of. The vertex numbers are places in the vertex list, and a
// half-edge is visited before its twin when it comes first in the edge list: the lists keep their
// records in creation order, that of the serials. Should the two walks ever part, the solve
// analyses its own pattern and only the head start of the analysis made from this one is lost.
int waveJacobianPattern(TopoMesh const& mesh, std::vector<int>& rowStarts, std::vector<int>& columns) {
    rowStarts.assign(1, 0);
    columns.clear();
    VertexNumbers const number(mesh);
    std::size_t const n = number.size();
    std::vector<char> feature(n, 0);
    for (TopoMeshEdge e : mesh.edges()) {
        if (!isFeatureEdge(e)) continue;
        feature[number(e->origin())] = 1;
        feature[number(e->destination())] = 1;
    }
    std::vector<char> smooth(n, 0);
    std::vector<int> offsetOf(n, 0);
    int total = 0;
    {
        std::size_t i = 0;
        for (TopoMeshVertex v : mesh.vertices()) {
            smooth[i] = feature[i] && !isVertexCorner(v);
            offsetOf[i] = total;
            total += !feature[i] ? 4 : smooth[i] ? 2 : 1;
            ++i;
        }
    }
    // Room for the rows: at most two transitions of five unknowns an edge and two rows of four a
    // vertex.
    std::size_t const edges = static_cast<std::size_t>(mesh.numEdges());
    rowStarts.reserve(edges + 2 * n + 1);
    columns.reserve(5 * edges + 8 * n);
    auto row = [&](std::initializer_list<int> unknowns) {
        columns.insert(columns.end(), unknowns);
        rowStarts.push_back(static_cast<int>(columns.size()));
    };
    // A transition of five unknowns from the ordinary vertex at `from` to the first one of `to`.
    auto transition = [&](int from, int to) { row({from, from + 1, from + 2, from + 3, to}); };
    // addFeaturePair's term from the feature vertex numbered i at `from`.
    auto featurePair = [&](std::size_t i, int from, int to) {
        if (smooth[i])
            row({from, from + 1, to});
        else
            row({from, to});
    };
    std::vector<char> ownTerms(n, 0);
    auto ownRows = [&](std::size_t i) {
        if (ownTerms[i]) return;
        ownTerms[i] = 1;
        int const off = offsetOf[i];
        if (!feature[i]) {
            row({off, off + 1, off + 2, off + 3});
            row({off, off + 1, off + 2, off + 3});
        } else if (smooth[i]) {
            row({off, off + 1});
        } else {
            row({off});
        }
    };
    for (TopoMeshEdge e : mesh.edges()) {
        if (TopoMeshEdge const twin = e->twin(); twin && twin.serial() < e.serial()) continue;
        std::size_t const o = number(e->origin());
        std::size_t const t = number(e->destination());
        int const oOff = offsetOf[o];
        int const tOff = offsetOf[t];
        bool const featureEdge = isFeatureEdge(e);
        if ((featureEdge && (smooth[o] || smooth[t])) || (!featureEdge && feature[o] && feature[t])) {
            featurePair(o, oOff, tOff);
            featurePair(t, tOff, oOff);
        } else if (!featureEdge && feature[o]) {
            transition(tOff, oOff);
            featurePair(o, oOff, tOff);
        } else if (!featureEdge && feature[t]) {
            transition(oOff, tOff);
            featurePair(t, tOff, oOff);
        } else if (!featureEdge) {
            transition(oOff, tOff);
            transition(tOff, oOff);
        }
        ownRows(o);
        ownRows(t);
    }
    return total;
}

namespace {

// FNV-1a over the pattern: tells patterns apart before the exact comparison of the step matrices'
// patterns that the solve makes.
std::uint64_t patternFingerprint(int n, std::vector<int> const& rowStarts, std::vector<int> const& columns) {
    std::uint64_t h = 14695981039346656037ull;
    auto mix = [&h](std::uint64_t word) {
        h ^= word;
        h *= 1099511628211ull;
    };
    mix(static_cast<std::uint64_t>(n));
    mix(rowStarts.size());
    mix(columns.size());
    for (int r : rowStarts) mix(static_cast<std::uint32_t>(r));
    for (int c : columns) mix(static_cast<std::uint32_t>(c));
    return h;
}

char const* nonLinearSolverName(Gridlane::Parameters const* p) {
    return p->nonLinearSolver == 1 ? "SolverDoubleDogLeg" : "SolverLMA";
}

} // namespace

void WaveAnalysisAhead::start(TopoMesh const& mesh) {
    m_analysis.reset();
    std::vector<int> rowStarts, columns;
    m_unknowns = waveJacobianPattern(mesh, rowStarts, columns);
    m_fingerprint = patternFingerprint(m_unknowns, rowStarts, columns);
    m_analysis = std::make_shared<Gridlane::NormalEquationsAnalysis>(m_unknowns, std::move(rowStarts), std::move(columns));
}

std::shared_ptr<Gridlane::NormalEquationsAnalysis> WaveAnalysisAhead::take(int n, std::vector<int> const& rowStarts,
                                                                           std::vector<int> const& columns) {
    std::shared_ptr<Gridlane::NormalEquationsAnalysis> analysis = std::move(m_analysis);
    m_analysis.reset();
    if (analysis && (n != m_unknowns || patternFingerprint(n, rowStarts, columns) != m_fingerprint))
        analysis.reset();
    return analysis;
}

bool solveWaveScalarField(TopoMesh* mesh, Gridlane::Parameters* parameters,
                          SingularityIndexFunction const& singularityIndices, WaveAnalysisAhead* ahead) {
    try {
        markFeatureVertices(mesh);
        vx::vector<bool> smooth;
        markSmoothFeatureVertices(mesh, smooth);
        alignFeatureCrosses(mesh, smooth);
        WaveOffsetMap offsets;
        int const numUnknowns = assignUnknownOffsets(mesh, offsets, smooth);
        // The offsets by vertex number, for the walks below (the map's lookups cost more than the
        // rows they find).
        std::vector<int> offsetOf(static_cast<std::size_t>(mesh->numVertices()), 0);
        for (auto const& [v, off] : offsets) offsetOf[static_cast<std::size_t>(getVertexIndex(v))] = off;
        auto offsetAt = [&offsetOf](TopoMeshVertex v) { return offsetOf[static_cast<std::size_t>(getVertexIndex(v))]; };
        // The ordering of the step matrices costs several of their factorizations: unless it was
        // started earlier for this pattern, it is found on a thread of its own while the weights,
        // the terms and the start values are made here.
        std::shared_ptr<Gridlane::NormalEquationsAnalysis> analysisAhead;
        WaveTerms terms;
        {
            std::vector<int> rowStarts, columns;
            int const patternUnknowns = waveJacobianPattern(*mesh, rowStarts, columns);
            terms.reserveFor(rowStarts);
            if (ahead) analysisAhead = ahead->take(patternUnknowns, rowStarts, columns);
            if (!analysisAhead)
                analysisAhead = std::make_shared<Gridlane::NormalEquationsAnalysis>(
                    numUnknowns, std::move(rowStarts), std::move(columns));
        }

        double const E = meanWeight17_18(mesh);
        logMessage("weight17_18 %lf\n", E);
        double const Y = meanHalfValence(mesh, true);
        double const F = meanHalfValence(mesh, false);

        if (singularityIndices) singularityIndices(mesh, parameters->directionSymmetry);
        // singular picks the boundary weights.
        bool singular = false;
        for (TopoMeshVertex v : mesh->vertices()) {
            float const index = getVertexSingularityIndex(v);
            if (!v->onBoundary() && (index < -0.1f || index > 0.1f)) singular = true;
        }

        Gridlane::Solver::declareSolvers();
        Gridlane::NonLinearSolver solver(numUnknowns);
        solver.leastSquare = true;
        solver.iters = parameters->waveSolveIterations;
        vx::vector<double> x(static_cast<std::size_t>(numUnknowns), 0.0);
        for (TopoMeshEdge e : mesh->edges()) setEdgeVisited(e, false);

        double const boundaryFactor = singular ? 2.0 : 1.0;
        int const n = mesh->numVertices();
        vx::vector<int> trigonometricTerm(static_cast<std::size_t>(n), -1);
        vx::vector<int> relationTerm(static_cast<std::size_t>(n), -1);
        vx::vector<bool> ownTerms(static_cast<std::size_t>(n), false);
        DiagnosticRecord* diagnostics = nullptr;
        vx::vector<std::pair<int, double>> singularStarts; // first unknown, start value

        auto isFeature = [](TopoMeshVertex v) { return isVertexVisited(v); };
        auto isSmooth = [&smooth](TopoMeshVertex v) { return smooth[static_cast<std::size_t>(getVertexIndex(v))]; };
        auto amplitude = [&](TopoMeshVertex v) {
            return isSmooth(v) ? kSmoothFeatureAmplitude : kFeatureCornerAmplitude;
        };

        // The term from a feature end towards the first unknown of the other end: the two-unknown
        // form from a smooth end (its unknowns from, from + 1), the one-unknown form from a corner,
        // the end's coefficients divided by its amplitude and the other end's by toAmplitude (1 for
        // an ordinary vertex).
        auto addFeaturePair = [&](double const h[3], int from, int to, TopoMeshVertex vFrom, double toAmplitude,
                                  double w) {
            if (isSmooth(vFrom)) {
                double const a = kSmoothFeatureAmplitude;
                terms.addTransition(WaveTerms::kTransitionOnFeatures, {h[0] / a, h[1] / a, h[2] / toAmplitude},
                                    {from, from + 1, to}, w, getVertexIndex(vFrom));
            } else {
                terms.addTransition(WaveTerms::kTransitionOnFeaturesFromIntersection,
                                    {h[0] / kFeatureCornerAmplitude, h[2] / toAmplitude}, {from, to}, w,
                                    getVertexIndex(vFrom));
            }
        };

        auto addOwnTerms = [&](TopoMeshVertex v) {
            std::size_t const i = static_cast<std::size_t>(getVertexIndex(v));
            if (ownTerms[i]) return;
            ownTerms[i] = true;
            int const off = offsetAt(v);
            if (isFeature(v)) {
                double const factor = v->onBoundary() ? boundaryFactor : 2.0;
                // A mesh without interior vertices has no interior half valence: no correction.
                double const ratio = std::sqrt(F / Y);
                double const c = v->onBoundary() && std::isfinite(ratio) ? ratio : 1.0;
                double const W = factor * E * c;
                if (isSmooth(v))
                    trigonometricTerm[i] = terms.add(WaveTerms::kTrigonometricOnFeatures, {}, {off, off + 1}, W,
                                                     kSmoothFeatureAmplitude);
                else
                    trigonometricTerm[i] = terms.add(WaveTerms::kTrigonometricOnFeatureIntersection, {}, {off},
                                                     2.0 * W, kFeatureCornerAmplitude);
                return;
            }
            trigonometricTerm[i] = terms.add(WaveTerms::kTrigonometric, {}, {off, off + 1, off + 2, off + 3}, E);
            relationTerm[i] = terms.add(WaveTerms::kTrigonometricRelation, {}, {off, off + 1, off + 2, off + 3}, E);
            // Ordinary vertices start from phases carried along the cross field (below); a
            // singular one off the boundary starts at a crest or a trough by the sign of its
            // index, the extremum it is meant to become.
            float const index = getVertexSingularityIndex(v);
            if (!v->onBoundary() && (index > 0.1f || index < -0.1f)) {
                singularStarts.emplace_back(off, index < -0.1f ? -1.0 : 1.0);
                if (!diagnostics) diagnostics = DiagnosticRecord::instance();
                diagnostics->regionPoints.push_back(v->point());
            }
        };

        for (TopoMeshEdge e : mesh->edges()) {
            if (isEdgeVisited(e)) continue;
            TopoMeshVertex const o = e->origin();
            TopoMeshVertex const t = e->destination();
            double p[5], q[5];
            int pIdx[5], qIdx[5];
            int const oOff = offsetAt(o);
            int const tOff = offsetAt(t);
            waveTransitionRows(e, p, q, pIdx, qIdx, oOff, tOff, smooth);
            double const h[3] = {p[0], p[2], p[4]};
            double const g[3] = {q[0], q[2], q[4]};
            int const oi = getVertexIndex(o);
            int const ti = getVertexIndex(t);

            if (isFeatureEdge(e)) {
                double const w = e->twin() ? 2.0 : boundaryFactor;
                if (isSmooth(o) || isSmooth(t)) {
                    addFeaturePair(h, oOff, tOff, o, amplitude(t), w);
                    addFeaturePair(g, tOff, oOff, t, amplitude(o), w);
                }
                // Two corners: no transition term.
            } else if (isFeature(o) && isFeature(t)) {
                // Ends that are both feature vertices: the same forms as along a feature edge, a
                // corner taking its one-unknown form.
                addFeaturePair(h, oOff, tOff, o, amplitude(t), 1.0);
                addFeaturePair(g, tOff, oOff, t, amplitude(o), 1.0);
            } else if (isFeature(o)) {
                q[4] /= amplitude(o);
                terms.addTransition(q, qIdx, ti);
                addFeaturePair(h, oOff, tOff, o, 1.0, 1.0);
            } else if (isFeature(t)) {
                p[4] /= amplitude(t);
                terms.addTransition(p, pIdx, oi);
                addFeaturePair(g, tOff, oOff, t, 1.0, 1.0);
            } else {
                terms.addTransition(p, pIdx, oi);
                terms.addTransition(q, qIdx, ti);
            }
            addOwnTerms(o);
            addOwnTerms(t);
            setEdgeVisited(e, true);
        }

        // Starting every ordinary vertex at the same value (1, 0, 0, 0) leaves large regions
        // where the cross field hardly turns (the flat sides of a box) stuck near that uniform
        // state: it is nearly stationary for these energies and the wave creeps in from the
        // feature lines only a few rings per iteration. Phases carried along the field are close
        // to the answer wherever the field has no singularity.
        propagateWavePhases(mesh, offsets, x.data());
        for (auto const& [off, value] : singularStarts) {
            x[static_cast<std::size_t>(off)] = value;
            for (int k = 1; k < 4; ++k) x[static_cast<std::size_t>(off + k)] = 0.0;
        }
        seedBoundaryCorners(mesh, offsets, x.data());

        terms.transitionVertex.shrink_to_fit();
        terms.store->shrinkToFit();
        if (!solver.setEquationStore(std::move(terms.store))) {
            setFailureReason("the wave solve has no terms");
            return false;
        }
        configureAndSolveSetup(solver, terms.jacobianCount, parameters);
        solver.setInitialValues(x.data(), numUnknowns);
        solver.precision = 1e-10;
        solver.setSolverImpl(nonLinearSolverName(parameters));
        if (auto* impl = dynamic_cast<Gridlane::NonLinearLeastSquaresImpl*>(solver.getSolverImpl()))
            impl->setStepAnalysis(std::move(analysisAhead));
        if (!runWaveSolve(solver)) return false;

        solver.getResults(x.data());
        unsigned const numTerms = static_cast<unsigned>(solver.getNumEquations());
        vx::vector<double> residuals(numTerms, 0.0);
        solver.getResiduals(residuals.data(), 0u, numTerms, false);
        vx::vector<double> transition(static_cast<std::size_t>(n), 0.0);
        for (std::size_t term = 0; term < terms.transitionVertex.size(); ++term)
            if (int const vertex = terms.transitionVertex[term]; vertex >= 0)
                transition[static_cast<std::size_t>(vertex)] += residuals[term];
        for (TopoMeshVertex v : mesh->vertices()) {
            std::size_t const i = static_cast<std::size_t>(getVertexIndex(v));
            double trig = 0.0;
            if (trigonometricTerm[i] >= 0) trig += residuals[static_cast<std::size_t>(trigonometricTerm[i])];
            if (relationTerm[i] >= 0) trig += residuals[static_cast<std::size_t>(relationTerm[i])];
            setVertexTransitionResidual(v, static_cast<float>(transition[i]));
            setVertexTrigonometricResidual(v, static_cast<float>(trig));
            setVertexWaveValue(v, static_cast<float>(x[static_cast<std::size_t>(offsetAt(v))]));
        }
        return true;
    } catch (GridlaneError* error) {
        error->log();
        delete error;
        return false;
    }
}
