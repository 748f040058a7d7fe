// The remesher's mesh improvement: one pass of edge swaps under the edge swapper's veto rules,
// relaxation sweeps, the exchange of positions with the first origin record around a swap pass,
// and the tangential smoothing target of one vertex.

#include <cmath>

#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "MeshUtilities.h"
#include "PrincipalDirections.h"
#include "Tess/TopoMeshRemesher.h"
#include "VertexOrigin.h"
#include "bedrock/Signals.h"
#include "formwork/topology/MeshEdgeSwapper.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshEdgeVertexIterator;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;

namespace {

// Two triangles whose unit normals are at least this close in dot product (about 40 degrees)
// may have their common edge swapped.
constexpr double kSwapNormalDot = 0.766;

// The one-ring scratch of relaxTarget, one per thread: kept for the whole process and only
// cleared, so a sweep allocates nothing but its target array.
vx::vector<TopoMeshVertex>& ringVertices() {
    thread_local vx::vector<TopoMeshVertex> v;
    return v;
}
vx::vector<TopoMeshEdge>& ringEdges() {
    thread_local vx::vector<TopoMeshEdge> e;
    return e;
}

// True when the face of h is a triangle.
bool isTriangle(TopoMeshEdge h) { return h->next()->next()->next() == h; }

// True when e may be offered to the swapper.
bool isSwapCandidate(TopoMeshEdge e) {
    if (getEdgeCurveType(e) != 0) return false;
    TopoMeshEdge const t = e->twin();
    // The twin has to be tested before the triangle and normal checks, which both go through t; a
    // boundary edge ends here.
    if (!t) return false;
    if (!isEdgeSwappable(e)) return false;
    if (!isTriangle(e) || !isTriangle(t)) return false;
    // The dot product falls as the faces tilt apart: normals 30 degrees apart give 0.866 and pass,
    // 45 degrees apart give 0.707 and are refused.
    if (vxLinear::dot(triFaceNormalNormalized(e->face()), triFaceNormalNormalized(t->face())) < kSwapNormalDot)
        return false;
    return getEdgeOriginMultiEdge(e) == nullptr;
}

// Exchanges every recorded vertex's position with its first origin record's position.
void exchangeWithFirstOrigin(TopoMesh& mesh) {
    int left = mesh.numVertices();
    for (TopoMeshVertex v = mesh.firstVertex(); v && left > 0; v = v->nextInList(), --left) {
        VertexOriginList* list = getVertexOriginList(v);
        // A vertex without a record is left where it is by both calls of a pair.
        if (!list || list->empty()) continue;
        Gridlane::SurfacePoint& r = list->front().point;
        Point const p = v->point();
        mesh.setPoint(v, Point(r.x, r.y, r.z));
        r.x = p.x;
        r.y = p.y;
        r.z = p.z;
    }
}

} // namespace

namespace tess {

void collectSwapCandidates(TopoMesh& mesh, vx::vector<TopoMeshEdge>& candidates) {
    // Label 1 marks an edge met already, through either half.
    for (TopoMeshEdge e : mesh.edges()) setEdgeLabel(e, -1);
    candidates.assign(static_cast<std::size_t>(mesh.numEdges()), TopoMeshEdge());
    std::size_t count = 0;
    for (TopoMeshEdge e : mesh.edges()) {
        if (getEdgeLabel(e) == 1) continue;
        // Marked before the test, so that an edge refused once is not tested again through its
        // other half.
        setEdgeLabel(e, 1);
        if (isSwapCandidate(e) && count < candidates.size()) candidates[count++] = e;
    }
    candidates.resize(count);
    for (TopoMeshEdge e : mesh.edges()) setEdgeLabel(e, -1);
}

// With origin info on, swaps are judged on the recorded first-origin positions while the relaxed
// ones wait in the records. Both exchanges hang on the same condition, as one without the other
// would leave the two sets of positions changed over.
void swapEdge(TopoMesh& mesh) {
    if (isVertexOriginInfoEnabled()) undoRelax(mesh);

    vx::vector<TopoMeshEdge> candidates;
    collectSwapCandidates(mesh, candidates);

    {
        vxGeom::MeshEdgeSwapper swapper;
        using Rule = vxRTB::Function2ArgsGlobal<TopoMeshEdge, bool&>;
        vxGeom::MeshEdgeSwapper::VetoSignal& veto = swapper.getVetoSignal();
        veto.addCallback(new Rule(&vxGeom::MeshEdgeSwapper::minimizeOppositeAngleSum));
        veto.addCallback(new Rule(&vxGeom::MeshEdgeSwapper::preventFoldover));
        veto.addCallback(new Rule(&vxGeom::MeshEdgeSwapper::preserveBoundary));
        veto.addCallback(new Rule(&vxGeom::MeshEdgeSwapper::preserveFeatures));
        vxGeom::meshSwapEdgesOnce(mesh, candidates, swapper);
    }

    if (isVertexOriginInfoEnabled()) redoRelax(mesh);
}

// Undo and redo are the same exchange, which is its own inverse: a vertex at 5 with a record of 3
// goes to 3 and 5, then back to 5 and 3.
void undoRelax(TopoMesh& mesh) { exchangeWithFirstOrigin(mesh); }
void redoRelax(TopoMesh& mesh) { exchangeWithFirstOrigin(mesh); }

// For k spokes with q quads among them, relaxTarget goes 1 + factor times the way from the vertex
// to the average. With k = 3 and q = 1 that is 1.80597, past the average; with k = 2 and q = 1 it
// is 0.79495, short of it.
double relaxPushFactor(int k, int q) {
    switch (k) {
    case 2:
        return q == 1 ? -0.20505 : 0.0;
    case 3:
        return q == 1 ? 0.80597 : (q == 2 ? 0.61539 : 0.0);
    case 4:
        return q == 1 ? 0.34792 : (q == 2 ? 0.2138 : (q == 3 ? 0.1055 : 0.0));
    default:
        return 0.0;
    }
}

Point relaxTarget(TopoMeshVertex v) {
    vx::vector<TopoMeshVertex>& ring = ringVertices();
    vx::vector<TopoMeshEdge>& spokes = ringEdges();
    ring.clear();
    spokes.clear();
    oneRing(v, ring, spokes);
    int const k = static_cast<int>(spokes.size());

    Point const p = v->point();
    Vector sum = p.asVector();
    // The vertex counts 1, each neighbour 0.5 and each quad's far corner 0.25. Amid four quads
    // that makes 1 + 2 + 1 = 4, so its own position has a quarter of the say.
    double weight = 1.0;
    int quads = 0;
    for (std::size_t i = 0; i < spokes.size(); ++i) {
        sum += 0.5 * ring[i]->point().asVector();
        weight += 0.5;
        TopoMeshEdge const h = spokes[i];
        if (h->face()->numVertices() == 4) {
            sum += 0.25 * h->next()->next()->origin()->point().asVector();
            weight += 0.25;
            ++quads;
        }
    }
    // The weight is never below 1, so a vertex without spokes gets its own position back and the
    // division is defined.
    Point const t(sum / weight);
    return t + relaxPushFactor(k, quads) * (t - p);
}

void relax(TopoMesh& mesh, float step) { relax(mesh, step, 0.0); }

void relax(TopoMesh& mesh, float step, double reach) {
    if (!std::isfinite(step)) return;
    bool const bounded = std::isfinite(reach) && reach > 0.0;
    // Every target from the positions before the sweep: they go on the OpenMP threads, each vertex
    // its own.
    vx::vector<TopoMeshVertex> const vertices = meshVertexList(mesh);
    vx::vector<Point> targets(vertices.size());
    runParallelLoop(static_cast<int>(vertices.size()), ParallelSchedule::Static, [&](int k) {
        TopoMeshVertex const v = vertices[static_cast<std::size_t>(k)];
        targets[static_cast<std::size_t>(k)] = getVertexRelaxWeight(v) > 0.0f ? relaxTarget(v) : v->point();
    }, kSerialElementLoop);
    std::size_t i = 0;
    for (TopoMeshVertex v : mesh.vertices()) {
        if (i >= targets.size()) break;
        // Targets are matched to vertices by their place in the list, so the index has to advance
        // even for a vertex the weight test then skips.
        Point const& target = targets[i++];
        float const w = getVertexRelaxWeight(v);
        // Written as a negation so that a weight that is not a number is skipped too.
        if (!(w > 0.0f)) continue;
        float const s = w * step;
        if (!std::isfinite(s)) continue;
        Point const p = v->point();
        Point moved = p + (target - p) * static_cast<double>(s);
        if (bounded) {
            VertexOriginList const* list = getVertexOriginList(v);
            if (list && !list->empty()) {
                Gridlane::SurfacePoint const& r = list->front().point;
                Point const origin(r.x, r.y, r.z);
                Vector const away = moved - origin;
                double const distance = away.length();
                // Pulls the vertex back towards its origin onto the sphere of radius reach: at
                // distance 4 with a reach of 1 the offset is scaled by 0.25.
                if (distance > reach) moved = origin + away * (reach / distance);
            }
        }
        mesh.setPoint(v, moved);
    }
}

bool hasSharpEdge(TopoMeshVertex v, double degrees) {
    TopoMeshEdge const start = v->edge();
    TopoMeshEdge h = start;
    for (int n = 0; h && n < 21; ++n) {
        if (dihedralAngleInDeg(h) >= degrees) return true;
        TopoMeshEdge const t = h->prev()->twin();
        if (!t || t == start) break;
        h = t;
    }
    return false;
}

bool hasVerySharpEdge(TopoMeshVertex v) {
    TopoMeshEdgeVertexIterator it(v);
    for (TopoMeshEdge h = it.get(); h; h = it.next())
        if (dihedralAngleInDeg(h) > 140.0) return true;
    return false;
}

bool relaxVertex(TopoMeshVertex v, Point& target) {
    if (!v || v->onBoundary()) return false;
    Vector centre;
    Vector normal;
    int k = 0;
    Point const p = v->point();
    TopoMeshEdgeVertexIterator it(v);
    for (TopoMeshEdge h = it.get(); h; h = it.next()) {
        Point const w = h->destination()->point();
        Point const x = h->next()->next()->origin()->point();
        centre += w.asVector();
        // Normalized, so that a large face tilts the mean normal no more than a small one.
        normal += vxLinear::cross(x - w, p - w).normalized();
        ++k;
    }
    if (k == 0) return false;
    Point const c(centre / double(k));
    Vector n = normal / double(k);

    // A crease of 45 to 140 degrees holds the vertex, but an edge beyond 140 frees it again: with
    // its steepest edge at 90 it stays, at 150 it goes on.
    if (hasSharpEdge(v, 45.0) && !hasVerySharpEdge(v)) return false;
    if (!(n.normalize() > 0.0)) return false;
    // Lifts the centre along n to the height of p, so the move is purely tangential: p = (0,0,1),
    // c = (1,0,0) and n = (0,0,1) give (1,0,1).
    target = c + vxLinear::dot(p - c, n) * n;
    return true;
}

} // namespace tess
