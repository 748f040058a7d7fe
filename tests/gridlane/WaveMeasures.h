#pragma once
// What a wave scalar field is for, measured on the working mesh after the wave solve: a wave that
// swings between about -1 and +1, whose maxima and minima sit one wave length apart as many times
// as the wave lengths ask for, and whose nodal lines follow the cross field.
//
// An ideal wave cos(u) cos(v), with u and v advancing by pi over one wave length along the two
// cross directions, gives: median |w| 0.36 and 37% of the surface with |w| > 0.5; one maximum or
// minimum per wave length squared of area (and one per wave length along a boundary that the wave
// runs along); each extremum one wave length from its nearest extremum of the other kind, in one
// of the four directions of the cross. A zero field, noise, or a wave that ignores the cross field
// fails these. (The gradient is no measure of the direction: the product of two cosines has it
// within 20 degrees of a cross direction on only 61% of its area, and a sampled gradient is off
// by several degrees more.)

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "MeshWalks.h"
#include "WaveFieldFixtures.h"
#include "lattix/TopoMesh.h"

namespace wavecheck {

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;

struct WaveReport {
    int vertices = 0;
    bool finite = true;
    double medianAbs = 0.0;      // median |w| over the vertices
    double fractionAbove = 0.0;  // share of vertices with |w| > 0.5
    int maxima = 0, minima = 0;  // strict extrema over the one-ring
    double predicted = 0.0;      // extrema the edge wave lengths ask for (their face count)
    // Distance from each extremum to its nearest extremum of the other kind, in local (shorter)
    // wave lengths.
    double spacingQ1 = 0.0, spacingMedian = 0.0, spacingQ3 = 0.0;
    // Extrema at least a wave length from a singular vertex, and those of them whose
    // nearest extremum of the other kind lies within 20 degrees of a direction of their cross.
    int pairs = 0, alignedPairs = 0;

    int extrema() const { return maxima + minima; }
    double alignedShare() const { return pairs > 0 ? double(alignedPairs) / pairs : 0.0; }
    std::string describe() const {
        std::ostringstream s;
        s << vertices << " vertices: median |w| " << medianAbs << ", |w| > 0.5 on " << 100.0 * fractionAbove
          << "%; " << maxima << " maxima + " << minima << " minima = " << extrema() << " for " << predicted
          << " predicted; extremum spacing / wave length: quartiles " << spacingQ1 << ", " << spacingMedian << ", "
          << spacingQ3 << "; nearest opposite extremum along the cross for " << alignedPairs << " of " << pairs
          << " extrema away from singularities (" << 100.0 * alignedShare() << "%)";
        return s.str();
    }
};

// The wave lengths the solve used around a vertex: the means, over its outgoing half-edges, of
// the edge wave lengths along the edge cross's two directions (after the curl-energy stage these
// differ from the vertex wave lengths), the smaller first.
struct LocalWaveLengths {
    double shorter = 0.0, longer = 0.0;
    double mean() const { return 0.5 * (shorter + longer); }
};

inline LocalWaveLengths waveLengthsAt(TopoMeshVertex v) {
    double a = 0.0, b = 0.0;
    int n = 0;
    forEachOutgoing(v, [&](TopoMeshEdge h) {
        double kmax = 0.0, kmin = 0.0;
        getEdgeWaveLengths(h, kmax, kmin);
        a += kmax;
        b += kmin;
        ++n;
    });
    if (n == 0) return {};
    a /= n;
    b /= n;
    return {std::min(a, b), std::max(a, b)};
}

inline double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0.0;
    std::size_t const k = std::min(values.size() - 1, static_cast<std::size_t>(q * double(values.size() - 1) + 0.5));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
    return values[k];
}

// The strict maxima and minima of the wave over each vertex's one-ring (every neighbour, on the
// boundary too: the fan of outgoing half-edges misses the vertex that only an incoming boundary
// half-edge reaches).
inline void waveExtrema(TopoMesh& mesh, std::vector<TopoMeshVertex>& maxima, std::vector<TopoMeshVertex>& minima) {
    vx::vector<TopoMeshVertex> neighbours;
    vx::vector<TopoMeshEdge> ring;
    for (TopoMeshVertex v : mesh.vertices()) {
        neighbours.clear();
        ring.clear();
        oneRing(v, neighbours, ring);
        float const w = getVertexWaveValue(v);
        bool above = !neighbours.empty(), below = !neighbours.empty();
        for (TopoMeshVertex u : neighbours) {
            above = above && w > getVertexWaveValue(u);
            below = below && w < getVertexWaveValue(u);
        }
        if (above) maxima.push_back(v);
        if (below) minima.push_back(v);
    }
}

// The vertex of `others` nearest to v (null when there is none).
inline TopoMeshVertex nearestOf(TopoMeshVertex v, std::vector<TopoMeshVertex> const& others) {
    TopoMeshVertex closest = nullptr;
    double best = 1e300;
    for (TopoMeshVertex o : others) {
        double const d = (o->point() - v->point()).length();
        if (d < best) {
            best = d;
            closest = o;
        }
    }
    return closest;
}

inline WaveReport measureWave(TopoMesh& mesh) {
    WaveReport r;
    std::vector<double> magnitudes;
    std::vector<TopoMeshVertex> maxima, minima, singular;
    waveExtrema(mesh, maxima, minima);
    for (TopoMeshVertex v : mesh.vertices()) {
        double const w = getVertexWaveValue(v);
        r.finite = r.finite && std::isfinite(w);
        magnitudes.push_back(std::fabs(w));
        if (!v->onBoundary() && std::fabs(getVertexSingularityIndex(v)) > 0.1f) singular.push_back(v);
    }
    r.vertices = static_cast<int>(magnitudes.size());
    r.medianAbs = quantile(magnitudes, 0.5);
    r.fractionAbove = double(std::count_if(magnitudes.begin(), magnitudes.end(), [](double a) { return a > 0.5; })) /
                      std::max<double>(1.0, double(magnitudes.size()));
    r.maxima = static_cast<int>(maxima.size());
    r.minima = static_cast<int>(minima.size());
    std::map<TopoMeshVertex, LocalWaveLengths> lengths;
    for (TopoMeshVertex v : mesh.vertices()) lengths[v] = waveLengthsAt(v);
    // One extremum per area of a wave length by a wave length.
    for (TopoMeshFace f : mesh.faces()) {
        TopoMeshEdge const h = f->edge();
        Point const p0 = h->origin()->point(), p1 = h->next()->origin()->point(), p2 = h->next()->next()->origin()->point();
        double shorter = 0.0, longer = 0.0;
        int corners = 0;
        forEachFaceEdge(f, [&](TopoMeshEdge e) {
            shorter += lengths[e->origin()].shorter;
            longer += lengths[e->origin()].longer;
            ++corners;
        });
        double const denominator = (shorter / corners) * (longer / corners);
        if (denominator > 0.0) r.predicted += 0.5 * cross(p1 - p0, p2 - p0).length() / denominator;
    }
    // A boundary that runs along the wave carries a row of extrema of its own, one per wave length:
    // an n x n grid of quads has n^2 faces but (n + 1)^2 corners.
    for (TopoMeshEdge e : mesh.edges())
        if (!e->twin()) {
            double const lambda = 0.5 * (lengths[e->origin()].mean() + lengths[e->destination()].mean());
            if (lambda > 0.0) r.predicted += 0.5 * e->vector().length() / lambda;
        }

    // The nearest extremum of the other kind: how far (in local wave lengths) and in which
    // direction, which should be along the extremum's cross unless a singularity is near.
    std::vector<double> spacing;
    auto nearest = [&](TopoMeshVertex v, std::vector<TopoMeshVertex> const& others) {
        TopoMeshVertex const closest = nearestOf(v, others);
        if (!closest) return;
        spacing.push_back((closest->point() - v->point()).length() / lengths[v].shorter);
        double const lambda = lengths[v].longer;
        for (TopoMeshVertex s : singular)
            if ((s->point() - v->point()).length() < lambda) return;
        Vector kmax, kmin;
        getVertexDirectionVectors(v, kmax, kmin);
        Vector const d = closest->point() - v->point();
        double const along = std::fabs(dot(d, kmax)) / std::max(kmax.length(), 1e-300);
        double const across = std::fabs(dot(d, kmin)) / std::max(kmin.length(), 1e-300);
        double const angle = std::atan2(std::min(along, across), std::max(along, across)) * 180.0 / wavefix::kPi;
        ++r.pairs;
        if (angle <= 20.0) ++r.alignedPairs;
    };
    for (TopoMeshVertex v : maxima) nearest(v, minima);
    for (TopoMeshVertex v : minima) nearest(v, maxima);
    r.spacingQ1 = quantile(spacing, 0.25);
    r.spacingMedian = quantile(spacing, 0.5);
    r.spacingQ3 = quantile(spacing, 0.75);

    return r;
}

// The checks every wave must pass; the report is in the failure message.
inline ::testing::AssertionResult isProperWave(WaveReport const& r) {
    std::vector<std::string> problems;
    if (!r.finite) problems.push_back("values that are not finite");
    if (r.medianAbs < 0.3) problems.push_back("median |w| below 0.3");
    if (r.fractionAbove < 0.3) problems.push_back("fewer than 30% of the vertices with |w| > 0.5");
    if (std::fabs(r.extrema() - r.predicted) > 0.35 * r.predicted)
        problems.push_back("extrema not within 35% of the predicted count");
    // Noise extrema sit about an edge apart (a fifth of a wave length on these meshes), a field
    // left on a plateau has none; the plates with holes come out at 0.68 to 0.72 with extra
    // extrema where the field turns round the hole walls (their quads, held small by the walls'
    // curvature there, larger elsewhere to meet the target).
    if (r.spacingMedian < 0.65 || r.spacingMedian > 1.25)
        problems.push_back("extrema not about one wave length apart");
    if (r.pairs < 20) problems.push_back("too few extrema away from singularities to judge the direction");
    if (r.alignedShare() < 0.8) problems.push_back("the wave does not follow the cross field");
    if (problems.empty()) return ::testing::AssertionSuccess() << r.describe();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    for (std::string const& p : problems) failure << p << "; ";
    return failure << r.describe();
}

} // namespace wavecheck
