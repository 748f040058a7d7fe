/*
 * Decides which half-edges are features and joins them into curve segments. The vertex queries
 * rest on the one-ring, where an edge counts once, and on a single edge test, so crosses, walks
 * and segments agree on what a feature is. collectCurveSegments clears the edge visited marks,
 * starts a trace at each unmarked feature edge and clears the marks again at the end. The walks of
 * a trace mark the edges they take, which keeps an edge from landing in two segments.
 */
#include "FeatureEdges.h"

#include <algorithm>

#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "Interface.h"
#include "Log.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshVertex;

bool isFeatureEdge(TopoMeshEdge e) { return !e->twin() || getEdgeCurveType(e) > Gridlane::Interface::ctFlow; }

bool hasFeatureEdges(TopoMesh const& mesh) {
    for (TopoMeshEdge e : mesh.edges())
        if (isFeatureEdge(e)) return true;
    return false;
}

namespace {

vx::vector<TopoMeshEdge> ringEdges(TopoMeshVertex v) {
    vx::vector<TopoMeshVertex> neighbours;
    vx::vector<TopoMeshEdge> edges;
    oneRing(v, neighbours, edges);
    return edges;
}

} // namespace

bool isFeatureVertex(TopoMeshVertex v) {
    if (v->onBoundary()) return true;
    vx::vector<TopoMeshEdge> const edges = ringEdges(v);
    return std::any_of(edges.begin(), edges.end(), isFeatureEdge);
}

bool isFeatureCross(TopoMeshVertex v) {
    vx::vector<TopoMeshEdge> const edges = ringEdges(v);
    return std::count_if(edges.begin(), edges.end(), isFeatureEdge) >= 3;
}

bool featureEdgesAround(TopoMeshVertex v, TopoMeshEdge from, vx::vector<TopoMeshEdge>& out) {
    TopoMeshEdge const fromTwin = from ? from->twin() : TopoMeshEdge();
    int count = 0;
    for (TopoMeshEdge h : ringEdges(v)) {
        if (!isFeatureEdge(h)) continue;
        ++count;
        // The ring may hold either half-edge of the edge the walk came by, so both are left out.
        // That edge has been counted by then, so a vertex with three feature edges reports a cross
        // although only two are appended.
        if (from && (h == from || (fromTwin && h == fromTwin))) continue;
        out.push_back(h);
    }
    return count > 2;
}

// =============================================================================================
// Curve segments

int CurveSegment::type() const {
    if (closed) return 0;
    if (startsAtCross && endsAtCross) return 3;
    if (startsAtCross || endsAtCross) return 2;
    return 1;
}

namespace {

struct Walk {
    vx::vector<TopoMeshEdge> edges;
    vx::vector<TopoMeshVertex> vertices;
    bool atCross = false;
    bool closed = false;
};

// Follows the feature edges from start (reached by the start edge) until a cross, a dead end, an
// edge already visited or the start edge again. Every step marks a new edge, so the walk ends
// after at most as many steps as the mesh has edges.
Walk walkFrom(TopoMeshVertex start, TopoMeshEdge startEdge) {
    Walk walk;
    walk.vertices.push_back(start);
    TopoMeshEdge const startTwin = startEdge->twin();
    TopoMeshVertex cur = start;
    TopoMeshEdge from = startEdge;
    vx::vector<TopoMeshEdge> candidates;
    for (;;) {
        candidates.clear();
        // The cross test comes before a candidate is picked, so a chain never runs through a
        // cross. If start itself is one, the walk returns with that single vertex and no edges.
        if (featureEdgesAround(cur, from, candidates)) {
            walk.atCross = true;
            return walk;
        }
        if (candidates.empty()) return walk;
        TopoMeshEdge const e = candidates.front();
        from = e;
        // Back at the start edge: the chain is a loop. Checked before the mark so that a loop
        // closes once even when the start edge was left unmarked.
        if (e == startEdge || (startTwin && e == startTwin)) {
            walk.closed = true;
            return walk;
        }
        if (isEdgeVisited(e)) return walk;
        walk.edges.push_back(e);
        setEdgeVisited(e, true);
        // The half-edge may point towards cur as well as away from it, so the next vertex is
        // whichever end is not cur.
        cur = e->origin() == cur ? e->destination() : e->origin();
        walk.vertices.push_back(cur);
    }
}

} // namespace

bool CurveSegment::trace() {
    startsAtCross = endsAtCross = closed = false;
    edges.clear();
    vertices.clear();
    length = 0.0;
    if (!startEdge) return true;

    Walk const first = walkFrom(startEdge->origin(), startEdge);
    if (first.closed) {
        // A loop without crosses: the walk from the destination would meet nothing new.
        closed = true;
        // In a loop of four edges the walk takes the other three and lists four vertices, so
        // adding the start edge gives four of each.
        edges.push_back(startEdge);
        edges.insert(edges.end(), first.edges.begin(), first.edges.end());
        vertices = first.vertices;
    } else {
        Walk const second = walkFrom(startEdge->destination(), startEdge);
        // The first walk ran away from the start edge, so it is reversed to lead up to it. Walks
        // of 2 and 3 edges give 2 + 1 + 3 = 6 edges and 3 + 4 = 7 vertices.
        edges.assign(first.edges.rbegin(), first.edges.rend());
        edges.push_back(startEdge);
        edges.insert(edges.end(), second.edges.begin(), second.edges.end());
        vertices.assign(first.vertices.rbegin(), first.vertices.rend());
        vertices.insert(vertices.end(), second.vertices.begin(), second.vertices.end());
        startsAtCross = first.atCross;
        endsAtCross = second.atCross;
    }
    for (TopoMeshEdge e : edges) length += e->vector().length();
    return true;
}

bool collectCurveSegments(TopoMesh& mesh, vx::vector<CurveSegment>& out) {
    out.clear();
    for (TopoMeshEdge e : mesh.edges()) setEdgeVisited(e, false);

    int counts[4] = {0, 0, 0, 0};
    for (TopoMeshEdge e : mesh.edges()) {
        if (isEdgeVisited(e)) continue;
        // Marked before the trace, which expects it, and on non-feature edges too. The mark covers
        // both half-edges, so the twin does not start a second segment.
        setEdgeVisited(e, true);
        if (!isFeatureEdge(e)) continue;
        CurveSegment segment(e);
        segment.trace();
        ++counts[segment.type()];
        out.push_back(std::move(segment));
    }

    for (TopoMeshEdge e : mesh.edges()) setEdgeVisited(e, false);

    int const total = counts[0] + counts[1] + counts[2] + counts[3];
    logMessage("mesh has %d curve segment\n     %d closed curve segment\n     %d isolated curve segment\n     %d "
               "curve segment from feature cross to non-feature-cross\n     %d curve segment from feature cross to "
               "feature cross\n",
               total, counts[0], counts[1], counts[2], counts[3]);
    return total > 0;
}
