#include "Tess/OutlineCoarsening.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ElementAttributeSlots.h"
#include "bedrock/Geometry.h"
#include "Log.h"
#include "MeshUtilities.h"
#include "Tess/PlaneGeometry.h"
#include "VertexOrigin.h"

using vxGeom::BlindData;
using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;
using tess::plane::Point2;

namespace {

using KeptSet = std::unordered_set<TopoMeshVertex>;

bool markedByOrigin(TopoMeshVertex v) {
    if (VertexOriginList const* list = getVertexOriginList(v))
        for (VertexOrigin const& o : *list)
            if (o.marked) return true;
    return false;
}

bool plainSide(TopoMeshEdge e) { return !e->twin() && getEdgeCurveType(e) == 0 && !getEdgeOriginMultiEdge(e); }

// The new outline of one face: which corners stay (in loop order, from the loop's start) and
// whether the side that leaves each replaces several old ones.
struct Thinning {
    vx::vector<std::size_t> kept;
    vx::vector<bool> merged;
};

// True when one of the new sides meets another side of the new outline anywhere but at a shared
// end. Sides are hashed into square cells of the given size by points at most one cell apart
// along them, each with its eight neighbours, so two sides that meet share a cell.
bool crossesItself(vx::vector<Point2> const& q, Thinning const& t, double cell) {
    std::size_t const n = t.kept.size();
    auto key = [](std::int64_t i, std::int64_t j) { return (i << 32) ^ (j & 0xffffffff); };
    std::unordered_map<std::int64_t, vx::vector<std::size_t>> cells;
    auto cellOf = [cell](double x) { return std::int64_t(std::floor(x / cell)); };
    for (std::size_t s = 0; s < n; ++s) {
        Point2 const& a = q[t.kept[s]];
        Point2 const& b = q[t.kept[(s + 1) % n]];
        double const len = std::hypot(b.x - a.x, b.y - a.y);
        int const steps = int(std::ceil(len / cell));
        std::int64_t lastI = 0, lastJ = 0;
        for (int k = 0; k <= steps; ++k) {
            double const w = steps > 0 ? double(k) / steps : 0.0;
            std::int64_t const i = cellOf(a.x + w * (b.x - a.x)), j = cellOf(a.y + w * (b.y - a.y));
            if (k > 0 && i == lastI && j == lastJ) continue;
            lastI = i;
            lastJ = j;
            for (std::int64_t di = -1; di <= 1; ++di)
                for (std::int64_t dj = -1; dj <= 1; ++dj) {
                    vx::vector<std::size_t>& in = cells[key(i + di, j + dj)];
                    if (in.empty() || in.back() != s) in.push_back(s);
                }
        }
    }
    for (auto const& [unused, in] : cells) {
        for (std::size_t x : in) {
            if (!t.merged[x]) continue;
            Point2 const& a = q[t.kept[x]];
            Point2 const& b = q[t.kept[(x + 1) % n]];
            for (std::size_t y : in) {
                if (y == x || (y + 1) % n == x || (x + 1) % n == y) continue;
                if (tess::plane::segmentsMeet(a, b, q[t.kept[y]], q[t.kept[(y + 1) % n]])) return true;
            }
        }
    }
    return false;
}

// Thins the outline of f when it is flat, of many corners and dense; returns the vertices removed.
int thinFace(TopoMesh& mesh, TopoMeshFace f, double length, KeptSet const& named) {
    vx::vector<TopoMeshEdge> const half = faceEdges(f);
    std::size_t const m = half.size();
    if (int(m) <= tess::kDenseOutlineCorners) return 0;

    vx::vector<Point> p(m);
    vx::vector<double> side(m); // side k runs from corner k to corner k + 1
    double perimeter = 0.0;
    for (std::size_t k = 0; k < m; ++k) p[k] = half[k]->origin()->point();
    for (std::size_t k = 0; k < m; ++k) {
        side[k] = vxLinear::distance(p[k], p[(k + 1) % m]);
        perimeter += side[k];
    }
    double const dense = tess::kDenseSideFactor * length;

    // A vertex the loop passes twice stays (both times).
    vx::vector<bool> repeated(m, false);
    {
        vx::vector<std::pair<std::uint64_t, std::size_t>> bySerial(m);
        for (std::size_t k = 0; k < m; ++k) bySerial[k] = {half[k]->origin().serial(), k};
        std::sort(bySerial.begin(), bySerial.end());
        for (std::size_t k = 1; k < m; ++k)
            if (bySerial[k].first == bySerial[k - 1].first) repeated[bySerial[k].second] = repeated[bySerial[k - 1].second] = true;
    }

    // Which corners could go at all, before any geometry of the whole face is looked at.
    double const turn = std::cos(tess::kOutlineCornerDegrees * std::numbers::pi / 180.0);
    vx::vector<bool> fixed(m, true);
    std::size_t removable = 0;
    for (std::size_t k = 0; k < m; ++k) {
        std::size_t const before = (k + m - 1) % m;
        TopoMeshVertex const v = half[k]->origin();
        if (repeated[k] || !(side[before] < dense && side[k] < dense)) continue;
        if (!plainSide(half[k]) || !plainSide(half[before])) continue;
        if (v->edge() != half[k] || v->valence() != 1) continue;
        Vector const in = p[k] - p[before], out = p[(k + 1) % m] - p[k];
        double const lengths = in.length() * out.length();
        if (!(lengths > 0.0) || !(vxLinear::dot(in, out) >= turn * lengths)) continue;
        if (markedByOrigin(v) || named.count(v)) continue;
        fixed[k] = false;
        ++removable;
    }
    if (removable == 0) return 0;

    tess::plane::Frame frame;
    if (!tess::plane::frameOf(p, frame)) return 0;
    vx::vector<Point2> q(m);
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    double offPlane = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
        q[k] = frame.project(p[k]);
        lo[0] = std::min(lo[0], q[k].x);
        hi[0] = std::max(hi[0], q[k].x);
        lo[1] = std::min(lo[1], q[k].y);
        hi[1] = std::max(hi[1], q[k].y);
        offPlane = std::max(offPlane, frame.offPlane(p[k]));
    }
    if (offPlane > tess::plane::kFlatFaceDeviation * std::max(hi[0] - lo[0], hi[1] - lo[1])) return 0;

    // Greedy from a corner that stays (any corner when all could go): each new side reaches as far
    // as it may, at most the guideline (and a share of the perimeter) long, close to every corner
    // it passes, and never past a corner that stays.
    double const longest = std::min(length, perimeter / double(tess::kLeastOutlineCorners));
    std::size_t start = 0;
    while (start < m && !fixed[start]) ++start;
    if (start == m) start = 0;
    Thinning t;
    std::size_t a = start;
    while (a < start + m) {
        std::size_t best = a + 1;
        for (std::size_t j = a + 2; j <= start + m && j - a <= std::size_t(tess::kMostSidesReplaced); ++j) {
            if (fixed[(j - 1) % m]) break;
            Point const& pa = p[a % m];
            Point const& pj = p[j % m];
            double const chord = vxLinear::distance(pa, pj);
            if (!(chord <= longest)) break;
            double const tolerance = tess::kOutlineShapeTolerance * chord;
            bool close = true;
            for (std::size_t i = a + 1; i < j && close; ++i) close = vxLinear::distanceToSegment(p[i % m], pa, pj) <= tolerance;
            if (!close) break;
            best = j;
        }
        if (best > a + 1) {
            TopoMeshVertex const u = half[a % m]->origin(), w = half[best % m]->origin();
            if (TopoMesh::findEdge(u, w) || TopoMesh::findEdge(w, u)) best = a + 1;
        }
        t.kept.push_back(a % m);
        t.merged.push_back(best > a + 1);
        a = best;
    }
    std::size_t const corners = t.kept.size();
    if (corners == m || corners < 3) return 0;
    if (crossesItself(q, t, longest)) return 0;

    // The new face: the face's slots, and per side the slots of the first old side it replaces
    // (with that side's twin when it replaces only that one).
    constexpr int kEdgeSlots = vxGeom::TopoMeshEdgeRecord::numSlots;
    constexpr int kFaceSlots = vxGeom::TopoMeshFaceRecord::numSlots;
    std::array<BlindData, kFaceSlots> faceSlots;
    for (int s = 0; s < kFaceSlots; ++s) faceSlots[std::size_t(s)] = f->data(s);
    vx::vector<std::array<BlindData, kEdgeSlots>> sideSlots(corners);
    vx::vector<TopoMeshEdge> sideTwins(corners);
    vx::vector<TopoMeshVertex> loop(corners);
    for (std::size_t s = 0; s < corners; ++s) {
        TopoMeshEdge const e = half[t.kept[s]];
        for (int k = 0; k < kEdgeSlots; ++k) sideSlots[s][std::size_t(k)] = e->data(k);
        sideTwins[s] = t.merged[s] ? TopoMeshEdge() : e->twin();
        loop[s] = e->origin();
    }
    vx::vector<TopoMeshVertex> gone;
    {
        vx::vector<bool> stays(m, false);
        for (std::size_t k : t.kept) stays[k] = true;
        for (std::size_t k = 0; k < m; ++k)
            if (!stays[k]) gone.push_back(half[k]->origin());
    }

    mesh.deleteFace(f);
    TopoMeshFace const g = mesh.allocFace(loop);
    for (int s = 0; s < kFaceSlots; ++s) g->data(s) = faceSlots[std::size_t(s)];
    TopoMeshEdge e = g->edge();
    for (std::size_t s = 0; s < corners; ++s, e = e->next()) {
        for (int k = 0; k < kEdgeSlots; ++k) e->data(k) = sideSlots[s][std::size_t(k)];
        if (sideTwins[s]) mesh.setTwins(e, sideTwins[s]);
    }
    for (TopoMeshVertex v : gone) {
        freeVertexOriginList(v);
        mesh.deleteVertex(v);
    }
    return int(gone.size());
}

} // namespace

namespace tess {

int coarsenDenseOutlines(TopoMesh& mesh, double length, vx::vector<TopoMeshVertex> const& kept) {
    if (!(length > 0.0) || !std::isfinite(length)) return 0;
    vx::vector<TopoMeshFace> faces;
    for (TopoMeshFace f : mesh.faces())
        if (f->numVertices() > kDenseOutlineCorners) faces.push_back(f);
    if (faces.empty()) return 0;
    KeptSet const named(kept.begin(), kept.end());
    int removed = 0, thinned = 0;
    for (TopoMeshFace f : faces) {
        int const r = thinFace(mesh, f, length, named);
        removed += r;
        if (r > 0) ++thinned;
    }
    if (removed > 0) logMessage("tessellation: %d dense outline corners removed from %d faces\n", removed, thinned);
    return removed;
}

} // namespace tess
