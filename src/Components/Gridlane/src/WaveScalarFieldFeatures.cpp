// The wave scalar field with the wave laid along the feature curves first.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <initializer_list>
#include <memory>

#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "FeatureEdges.h"
#include "Solver.h"
#include "SolverNonLinear.h"
#include "WaveEnergyEquations.h"
#include "WaveScalarField.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshVertex;
using vxLinear::Vector;

namespace {

// Lays a cosine wave along feature curves and boundaries, then solves for the vertices off them.
// The first stage gathers half-edges into chains between junctions, or into closed loops, and
// walks each chain with an angle-addition recurrence that stores a value and a signed sine per
// vertex. The second stage renumbers the vertices, holds those on feature edges fixed and turns
// their stored value, sine and feature alignment into constants of a least squares problem with
// four unknowns per free vertex. Both stages use the visited marks and vertex numbers on the mesh
// with different meanings, so the first must finish before the second begins.
constexpr double kPi = std::numbers::pi;

// A run of half-edges laid head to tail, so that the origin of the first and the destination of
// the last are the chain's two ends.
struct FeatureChain {
    float length = 0.0f;
    // How many ends count as crossings. The value that matters later is 1: such a chain has one
    // loose end and may keep its natural wave length.
    int crossEnds = 0;
    vx::vector<TopoMeshEdge> edges;

    // Marks the half-edge visited as it is added, which is what keeps later chain searches from
    // starting on it again.
    void take(TopoMeshEdge e) {
        setEdgeVisited(e, true);
        edges.push_back(e);
        length = static_cast<float>(static_cast<double>(length) + edgeLength(e));
    }
};

bool isCurveEdge(TopoMeshEdge e) { return getEdgeCurveType(e) > 1; }

// The next curve half-edge leaving v after arriving over `from`: the first one v's one-ring lists
// that leaves v, has a twin and is not the way back. Boundary half-edges belong to the boundary
// chains, so a curve type on one of them is not followed here. Null when there is none.
TopoMeshEdge nextCurveEdge(TopoMeshVertex v, TopoMeshEdge from) {
    vx::vector<TopoMeshVertex> neighbours;
    vx::vector<TopoMeshEdge> edges;
    oneRing(v, neighbours, edges);
    for (TopoMeshEdge h : edges)
        if (h->origin() == v && h->twin() && isCurveEdge(h) && h != from->twin()) return h;
    return TopoMeshEdge();
}

} // namespace

// Projects the edge onto both edge directions and takes the phase from the longer projection,
// signed by that direction: a projection of 0.5 at wave length 2 gives pi/4. The wave lengths must
// not be zero. Each call also changes the alignment counters of both ends, so call it once per
// chain edge.
double featureEdgePhase(TopoMeshEdge e) {
    Vector E1, E2;
    getEdgeDirections(e, E1.x, E1.y, E1.z, E2.x, E2.y, E2.z);
    double lambda1 = 0.0, lambda2 = 0.0;
    getEdgeWaveLengths(e, lambda1, lambda2);
    Vector const ev = e->vector();
    auto align = [](TopoMeshVertex v, Vector const& d) {
        Vector a, b;
        getVertexDirectionVectors(v, a, b);
        // Adds 1 when the edge runs closer to the first direction of the vertex, otherwise
        // subtracts 1. The sign of the sum later decides which unknown the vertex's sine stands
        // for.
        setVertexFeatureAlignment(v, getVertexFeatureAlignment(v) +
                                         (std::fabs(dot(a, d)) > std::fabs(dot(b, d)) ? 1 : -1));
    };
    align(e->origin(), ev);
    align(e->destination(), -ev);
    double const d1 = dot(E1, ev);
    double const d2 = dot(E2, ev);
    if (std::fabs(d1) > std::fabs(d2)) return kPi * d1 / lambda1;
    return kPi * d2 / lambda2;
}

// featureEdgeCounts must follow the order of the mesh's vertex list, because the vertices are
// renumbered in that order before the counts are read.
bool initializeWaveOnFeatures(TopoMesh* mesh, Gridlane::Parameters* parameters,
                              vx::vector<int> const& featureEdgeCounts) {
    for (TopoMeshEdge e : mesh->edges()) {
        setEdgeLabel(e, -1);
        setEdgeVisited(e, false);
    }
    int label = 0;
    for (TopoMeshEdge e : mesh->edges())
        if (getEdgeLabel(e) == -1) setEdgeLabel(e, label++);
    int number = 0;
    for (TopoMeshVertex v : mesh->vertices()) {
        setVertexVisited(v, false);
        setVertexIndex(v, number++);
        setVertexWaveValue(v, 0.0f);
        setVertexFeatureAlignment(v, 0);
        setVertexWaveSine(v, 0.0f);
    }
    // A vertex number beyond the vector reads as -1, the same as a vertex that belongs to no
    // feature.
    auto count = [&featureEdgeCounts](TopoMeshVertex v) {
        std::size_t const i = static_cast<std::size_t>(getVertexIndex(v));
        return i < featureEdgeCounts.size() ? featureEdgeCounts[i] : -1;
    };

    // Junctions are the vertices where chains start and stop: curve ends (count 1) and crossings
    // (count 3 or more). A count of 2 means the feature passes straight through.
    vx::set<TopoMeshVertex> junctions;
    for (TopoMeshVertex v : mesh->vertices())
        if (count(v) > 0 && count(v) != 2) junctions.insert(v);

    vx::vector<FeatureChain> chains;

    // Chains along the boundary, from each boundary junction.
    for (TopoMeshVertex q : junctions) {
        if (!q->onBoundary()) continue;
        FeatureChain chain;
        chain.crossEnds = 2;
        vxGeom::TopoMeshBoundaryIterator it;
        it.reset(q, true);
        TopoMeshEdge const first = it.nextEdge();
        TopoMeshEdge h = first;
        bool dropped = !h;
        TopoMeshVertex w;
        while (h) {
            chain.take(h);
            w = h->destination();
            if (count(w) != 2) break;
            h = it.nextEdge();
            // The boundary ran out or came round to its first half-edge without meeting a stopping
            // vertex, so there is no chain between junctions to keep.
            if (!h || h == first) {
                dropped = true;
                break;
            }
        }
        if (dropped) continue;
        // The walk also stops at a vertex with count 0 or -1. That is no junction, so the run is
        // left out.
        if (w != q && !junctions.count(w)) continue;
        chains.push_back(std::move(chain));
    }

    // Chains along the curves, from each junction.
    for (TopoMeshVertex q : junctions) {
        vx::vector<TopoMeshVertex> neighbours;
        vx::vector<TopoMeshEdge> edges;
        oneRing(q, neighbours, edges);
        for (TopoMeshEdge start : edges) {
            // Half-edges without a twin were handled by the boundary walk. The visited test skips
            // curves already taken from another start.
            if (start->origin() != q || !start->twin() || !isCurveEdge(start) || isEdgeVisited(start)) continue;
            FeatureChain chain;
            chain.crossEnds = count(q) != 1 ? 1 : 0;
            TopoMeshEdge h = start;
            chain.take(h);
            TopoMeshVertex v = h->destination();
            while (count(v) == 2 && v != q) {
                TopoMeshEdge const next = nextCurveEdge(v, h);
                if (!next || isEdgeVisited(next)) break;
                h = next;
                chain.take(h);
                v = h->destination();
            }
            // A curve that returns to its own junction has both ends there. Otherwise a far end
            // with count 1 is loose, and any other stop, including a walk cut short at a count of
            // 2, is treated as a crossing.
            if (v == q)
                chain.crossEnds = 2;
            else if (count(v) != 1)
                chain.crossEnds += 1;
            chains.push_back(std::move(chain));
        }
    }

    // Closed loops without a junction.
    for (TopoMeshEdge e : mesh->edges()) {
        // What is still unvisited here was not reached from a junction: curve half-edges and
        // boundary half-edges are both picked up.
        if (isEdgeVisited(e) || !(isCurveEdge(e) || !e->twin())) continue;
        FeatureChain chain;
        chain.crossEnds = 0;
        if (e->twin()) {
            TopoMeshVertex const s0 = e->origin();
            TopoMeshEdge h = e;
            chain.take(h);
            while (h->destination() != s0) {
                TopoMeshEdge const next = nextCurveEdge(h->destination(), h);
                if (!next || isEdgeVisited(next)) break;
                h = next;
                chain.take(h);
            }
        } else {
            vxGeom::TopoMeshBoundaryIterator it;
            it.reset(e, true);
            TopoMeshEdge const first = it.nextEdge();
            for (TopoMeshEdge h = first; h;) {
                chain.take(h);
                h = it.nextEdge();
                if (h == first) break;
            }
        }
        chains.push_back(std::move(chain));
    }

    // Short chains go first, while more of their ends are still free to choose. Later chains must
    // match ends already fixed, and a long chain absorbs that better: going from 10.4 to 11 half
    // waves scales the phase by 1.06, going from 1.4 to 2 by 1.43.
    std::stable_sort(chains.begin(), chains.end(),
                     [](FeatureChain const& a, FeatureChain const& b) { return a.length < b.length; });

    bool const unrounded = parameters && parameters->unroundedCrossingChains;
    // An unconstrained start takes a crest at an even vertex number and a trough at an odd one.
    auto parityStart = [](TopoMeshVertex v) { return getVertexIndex(v) % 2 == 0 ? 1.0 : -1.0; };
    // The visited mark now means that the vertex holds its final wave, which later chains sharing
    // it must respect.
    auto fix = [](TopoMeshVertex v, double value, double sine) {
        setVertexWaveValue(v, static_cast<float>(value));
        setVertexWaveSine(v, static_cast<float>(sine));
        setVertexVisited(v, true);
    };

    for (FeatureChain& chain : chains) {
        if (chain.edges.empty()) continue;
        // A chain from a curve end towards a crossing is turned round so that it starts at the
        // crossing. A chain with a half-edge without twin cannot be turned and stays as it is.
        if (chain.crossEnds == 1 && unrounded && count(chain.edges.front()->origin()) == 1) {
            bool const twinned = std::all_of(chain.edges.begin(), chain.edges.end(),
                                             [](TopoMeshEdge h) { return bool(h->twin()); });
            if (twinned) {
                vx::vector<TopoMeshEdge> reversed;
                for (auto it = chain.edges.rbegin(); it != chain.edges.rend(); ++it) reversed.push_back((*it)->twin());
                chain.edges.swap(reversed);
            }
        }
        TopoMeshVertex const s = chain.edges.front()->origin();
        TopoMeshVertex const z = chain.edges.back()->destination();
        vx::vector<double> steps;
        double total = 0.0;
        for (TopoMeshEdge h : chain.edges) {
            steps.push_back(featureEdgePhase(h));
            // Magnitudes are summed because the edge directions may flip sign from edge to edge,
            // which would otherwise cancel real phase advance.
            total += std::fabs(steps.back());
        }
        double const P = total / kPi;
        // With less than a quarter of a period and an end that is not a junction or pass-through,
        // the chain is too short to carry a wave. Its curve type is cleared and its vertices are
        // not fixed here.
        if (P < 0.5 && (count(s) < 2 || count(z) < 2)) {
            for (TopoMeshEdge h : chain.edges) setEdgeCurveType(h, 0);
            continue;
        }

        double f = 1.0;
        double g = 0.0;
        // A single crossing needs no rounding: f stays 1, and the wave starts at a crest or trough
        // at the crossing and reaches the loose end at whatever phase results.
        if (chain.crossEnds == 1 && unrounded) {
            if (isVertexVisited(s)) {
                g = getVertexWaveValue(s);
            } else {
                g = parityStart(s);
                fix(s, g, 0.0);
            }
        } else {
            double H;
            // With both ends fixed, the number of half waves must be even for equal signs and odd
            // for opposite ones. For P = 2.3, equal signs give H = 2 and f = 0.87, opposite signs
            // give H = 3 and f = 1.30.
            if (isVertexVisited(s) && isVertexVisited(z)) {
                H = std::floor(P);
                bool const wantEven = getVertexWaveValue(z) * getVertexWaveValue(s) > 0.0f;
                bool const even = std::fmod(H, 2.0) == 0.0;
                if (even != wantEven) H += 1.0;
            } else {
                H = std::floor(P + 0.5);
            }
            // A chain without phase advance keeps its start value everywhere.
            f = P > 0.0 ? H / P : 0.0;
            if (isVertexVisited(s)) {
                g = getVertexWaveValue(s);
            } else {
                // Works back from the fixed far end: an odd number of half waves reverses the
                // sign, so H = 3 and a crest at z give a trough at s.
                if (isVertexVisited(z))
                    g = std::fmod(H, 2.0) != 0.0 ? -getVertexWaveValue(z) : getVertexWaveValue(z);
                else
                    g = parityStart(s);
                fix(s, g, 0.0);
            }
        }

        double const e0 = steps.front();
        // k is the sign of the sine just after the start. Leaving a crest with positive phase or a
        // trough with negative phase makes the sine positive; the other two cases make it
        // negative.
        double k = ((g > 0.0 && e0 < 0.0) || (g < 0.0 && e0 > 0.0)) ? -1.0 : 1.0;
        double c = 0.0;
        double T = 0.0;
        double m = 0.0;
        for (std::size_t i = 0; i < chain.edges.size(); ++i) {
            double const ei = f * steps[i];
            T += std::fabs(ei);
            double const halfWaves = std::floor(T / kPi);
            // The sine changes sign at each multiple of pi. With scaled steps of 0.6 pi, T is 0.6
            // pi and then 1.2 pi, so k flips on the second edge.
            if (halfWaves > m) {
                m = halfWaves;
                k = -k;
            }
            // Gives every step the sign of the first one, so that the phase keeps advancing in one
            // direction even where the edge directions flip.
            double const a = (ei < 0.0) != (e0 < 0.0) ? -ei : ei;
            // This is cos(phase + a) from g = cos(phase) and c = sin(phase). Three steps of pi/3
            // from a crest give 0.5, -0.5 and -1.
            float const D = static_cast<float>(g * std::cos(a) - c * std::sin(a));
            // Rounding may carry |D| a little past 1: the sine is then 0, not a non-number.
            float const sine = std::sqrt(std::max(0.0f, 1.0f - D * D));
            // The square root loses the sign of the sine, so k restores it for the next step and
            // for the stored value.
            c = static_cast<double>(sine) * k;
            g = D;
            TopoMeshVertex const w = chain.edges[i]->destination();
            // An end fixed earlier, by another chain or as this chain's own start, keeps its value
            // so that chains meeting there agree.
            if (i + 1 == chain.edges.size() && isVertexVisited(z)) continue;
            fix(w, D, c);
        }
    }
    return true;
}

// Reads the wave value, sine and feature alignment that initializeWaveOnFeatures left on the
// feature vertices, so that must have run before. parameters must not be null once there is a free
// vertex.
bool solveWaveScalarFieldWithFeatures(TopoMesh* mesh, Gridlane::Parameters* parameters) {
    for (TopoMeshVertex v : mesh->vertices()) setVertexVisited(v, false);
    for (TopoMeshEdge e : mesh->edges()) setEdgeVisited(e, false);
    for (TopoMeshEdge e : mesh->edges()) {
        if (!isFeatureEdge(e)) continue;
        setVertexVisited(e->origin(), true);
        setVertexVisited(e->destination(), true);
        setEdgeVisited(e, true);
    }
    int numFree = 0;
    // Fixed vertices get -1 and free ones consecutive numbers, so the unknowns of free vertex i
    // start at 4 * i.
    for (TopoMeshVertex v : mesh->vertices()) setVertexIndex(v, isVertexVisited(v) ? -1 : numFree++);
    // Nothing to solve: every vertex lies on a feature.
    if (numFree == 0) return true;

    int const numUnknowns = 4 * numFree;
    Gridlane::Solver::declareSolvers();
    Gridlane::NonLinearSolver solver(numUnknowns);
    solver.leastSquare = true;
    solver.iters = parameters->waveSolveIterations;
    vx::vector<double> x(static_cast<std::size_t>(numUnknowns), 0.0);
    // Seeding with the edge count makes repeated runs on the same mesh start from the same values.
    WaveRandom random(static_cast<std::uint32_t>(mesh->numEdges()));

    // The terms in a compact store; kinds by their getType.
    constexpr int kFromFeatures = 3, kToFeatures = 4, kTransition = 5, kTrigonometric = 6, kRelation = 7;
    auto store = std::make_unique<WaveEnergyTermStore>();
    int jacobianCount = 0;
    // Also totals the variables of every term, which the solver later receives as its count of
    // Jacobian non-zeros.
    auto add = [&](int type, std::initializer_list<double> c, std::initializer_list<int> v, double w) {
        jacobianCount += store->getNumVariables(store->add(type, c, v, w));
    };
    // A free vertex is met once for each of its edges. This flag keeps its own two terms from
    // being added, and so weighted, more than once.
    vx::vector<bool> ownTerms(static_cast<std::size_t>(numFree), false);
    auto addOwnTerms = [&](TopoMeshVertex v) {
        int const i = getVertexIndex(v);
        if (i < 0 || ownTerms[static_cast<std::size_t>(i)]) return;
        ownTerms[static_cast<std::size_t>(i)] = true;
        double const w = GetWight17_18(mesh, v);
        add(kTrigonometric, {}, {4 * i, 4 * i + 1, 4 * i + 2, 4 * i + 3}, w);
        add(kRelation, {}, {4 * i, 4 * i + 1, 4 * i + 2, 4 * i + 3}, w);
    };
    // The pull from a fixed end towards the free one and the wave carried back to the fixed end.
    auto addFromFixed = [&](TopoMeshVertex fixed, int freeIndex, double const from[5], double back[5]) {
        double const C = getVertexWaveValue(fixed);
        double const S = getVertexWaveSine(fixed);
        double const first = S * (getVertexFeatureAlignment(fixed) < 0 ? from[1] : from[2]) + C * from[0];
        add(kFromFeatures, {first}, {4 * freeIndex}, 1.0);
        // The fifth coefficient normally multiplies the first unknown of the target vertex. That
        // value is known here, so the constant -C takes its place; the caller's row is
        // overwritten.
        back[4] = -C;
        add(kToFeatures, {back[0], back[1], back[2], back[3], back[4]},
            {4 * freeIndex, 4 * freeIndex + 1, 4 * freeIndex + 2, 4 * freeIndex + 3}, 1.0);
    };

    // May stay empty, because the smooth marks are read just when copying across features, which
    // is switched off below.
    vx::vector<bool> const noSmooth;
    for (TopoMeshEdge e : mesh->edges()) {
        if (isEdgeVisited(e) || isFeatureEdge(e)) continue;
        TopoMeshVertex const o = e->origin();
        TopoMeshVertex const t = e->destination();
        int const oi = getVertexIndex(o);
        int const ti = getVertexIndex(t);
        // An edge joining two fixed vertices without being a feature edge involves no unknown and
        // adds nothing.
        if (oi < 0 && ti < 0) continue;
        double p[5], q[5];
        CalculateWaveTransitionVectorGeneral(e, p, q, noSmooth, false, false);
        if (oi < 0) {
            addFromFixed(o, ti, p, q);
        } else if (ti < 0) {
            // The roles of the rows swap: q leads from the fixed destination to the free origin,
            // and p leads back.
            addFromFixed(t, oi, q, p);
        } else {
            // Each row ties the four unknowns of one end to the first unknown of the other, once
            // in each direction.
            add(kTransition, {p[0], p[1], p[2], p[3], p[4]}, {4 * oi, 4 * oi + 1, 4 * oi + 2, 4 * oi + 3, 4 * ti}, 1.0);
            add(kTransition, {q[0], q[1], q[2], q[3], q[4]}, {4 * ti, 4 * ti + 1, 4 * ti + 2, 4 * ti + 3, 4 * oi}, 1.0);
        }
        // Every free end gets its own terms once.
        addOwnTerms(o);
        addOwnTerms(t);
        setEdgeVisited(e, true);
    }

    for (TopoMeshVertex v : mesh->vertices()) {
        int const i = getVertexIndex(v);
        if (i < 0) continue;
        // Two random phases from 0 up to, but not including, 2 pi. Building all four unknowns from
        // one pair gives a consistent start: their squares sum to 1 and b[0] * b[3] equals b[1] *
        // b[2].
        double const u = random.next() * 2.0 * kPi / 32768.0;
        double const w = random.next() * 2.0 * kPi / 32768.0;
        double* const b = x.data() + 4 * i;
        b[0] = std::cos(u) * std::cos(w);
        b[1] = std::cos(u) * std::sin(w);
        b[2] = std::sin(u) * std::cos(w);
        b[3] = std::sin(u) * std::sin(w);
    }

    store->shrinkToFit();
    // No terms (no edge reaches a free vertex): no store, and the solve below fails.
    solver.setEquationStore(std::move(store));
    char text[32];
    std::snprintf(text, sizeof text, "%d", jacobianCount);
    // Must be set after all terms are added, since the count grows with each of them.
    solver.setCustomerParameter("JacobianNonZero", text);
    std::snprintf(text, sizeof text, "%d", parameters->linearSolverMode);
    solver.setCustomerParameter("LinearSolver", text);
    if (parameters->additionalIterations) solver.setCustomerParameter("AdditionalIters", "True");
    solver.setCustomerParameter("MinRelativeDecrease", kWaveSolveMinRelativeDecrease);
    // The unknowns stand for products of sines and cosines, so their magnitudes cannot exceed 1;
    // the bounds sit just inside that.
    solver.setCustomerParameter("LowBound", "-0.999999");
    solver.setCustomerParameter("UpBound", "0.999999");
    solver.setInitialValues(x.data(), numUnknowns);
    solver.precision = 1e-10;
    solver.setSolverImpl(parameters->nonLinearSolver == 1 ? "SolverDoubleDogLeg" : "SolverLMA");
    // After a failed solve the results mean nothing: the free vertices keep their values.
    if (!runWaveSolve(solver)) return false;

    solver.getResults(x.data());
    // The wave value is the first of the four unknowns, cos u cos v. Feature vertices have number
    // -1 and keep the value laid along their chain.
    for (TopoMeshVertex v : mesh->vertices()) {
        int const i = getVertexIndex(v);
        if (i >= 0) setVertexWaveValue(v, static_cast<float>(x[static_cast<std::size_t>(4 * i)]));
    }
    return true;
}
