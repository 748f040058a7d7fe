/*
 * Cuts a half-edge mesh open along a curve network by turning curve points into vertices and curve
 * segments into edges, then splitting those edges until they lie on the boundary. The order is
 * fixed because each step feeds the next: normals are recorded while the faces are still whole,
 * edge points go in before face points, and cut edges are collected once the points are vertices.
 * The network carries the state between steps, its points being overwritten in place. The faces
 * are then triangulated, and the new boundary is improved by edge swaps and vertex deletions. A
 * place that cannot be cut is remembered and reported at the end, while the rest goes on.
 */
#include "formwork/editing/MeshCut.h"

#include <algorithm>
#include <cmath>

#include "bedrock/Containers.h"
#include "bedrock/StopWatch.h"
#include "formwork/planar/PlanarPolygon.h"
#include "formwork/topology/MeshEdgeSwapper.h"
#include "formwork/topology/TriangulatePolygon.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

using vxLinear::Point;
using vxLinear::Vector;

namespace {

using PointRef = MeshCurveTopology::PointRef;
using Curve = MeshCurveTopology::Curve;
using VertexSet = vx::set<TopoMeshVertex>;
using RemovedSignal = vxRTB::SignalArg<TopoMeshVertex>;

// The half-edge between two vertices, in either direction, or null.
TopoMeshEdge edgeBetween(TopoMeshVertex a, TopoMeshVertex b) {
    // The second lookup matters on the mesh boundary, where an edge has a half-edge in one
    // direction only.
    if (!a || !b || a == b) return {};
    TopoMeshEdge const e = TopoMesh::findEdge(a, b);
    return e ? e : TopoMesh::findEdge(b, a);
}

// Distance from p to the infinite line through a and b (to a when they coincide).
double lineDistance(Point const& p, Point const& a, Point const& b) {
    Vector const d = b - a;
    double const l2 = d.length2();
    // The negated comparison sends a NaN length down this branch along with zero, so neither
    // reaches the division.
    if (!(l2 > 0.0)) return (p - a).length();
    // The cross product's length is the base times the height, so dividing by the base leaves the
    // height. With a = (0,0,0), b = (4,0,0) and p = (1,3,0) it is 12 / 4 = 3.
    return vxLinear::cross(p - a, d).length() / std::sqrt(l2);
}

// Whether p lies inside the polygon of face f, seen along the face's own (Newell) normal.
bool faceHolds(TopoMeshFace f, Point const& p) {
    // Summing over the whole outline gives a usable normal for concave polygons and for collinear
    // corners, where the cross product at a single corner could vanish or point the wrong way.
    Vector n;
    TopoMeshEdge h = f->edge();
    do {
        Point const& a = h->origin()->point();
        Point const& b = h->destination()->point();
        n += Vector((a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y));
        h = h->next();
    } while (h != f->edge());
    if (!(n.length2() > 0.0)) return false;
    n = n.normalized();
    // The helper axis must not be parallel to n: for n = (1,0,0) a cross product with X would be
    // zero, so Y is used once |n.x| reaches 0.9.
    Vector const u =
        (std::fabs(n.x) < 0.9 ? vxLinear::cross(n, Vector(1, 0, 0)) : vxLinear::cross(n, Vector(0, 1, 0))).normalized();
    Vector const v = vxLinear::cross(n, u);
    vx::vector<float> corners;
    do {
        // Corners are taken relative to p, which makes p the 2D origin. Subtracting before
        // narrowing to float keeps precision for a mesh far from the world origin.
        Vector const d = h->origin()->point() - p;
        corners.push_back(float(vxLinear::dot(d, u)));
        corners.push_back(float(vxLinear::dot(d, v)));
        h = h->next();
    } while (h != f->edge());
    int const count = static_cast<int>(corners.size() / 2);
    // The first corner is repeated to close the outline after count is taken: a quad passes count
    // 4 with 10 floats behind it.
    corners.push_back(corners[0]);
    corners.push_back(corners[1]);
    float const origin[2] = {0.0f, 0.0f};
    return pointPolygonIntersect2D(origin, reinterpret_cast<float const(*)[2]>(corners.data()), count);
}

// The face that holds both s and t as corners and, where several do, the point p; the first
// one around s when none holds p.
TopoMeshFace faceBetween(TopoMeshVertex s, TopoMeshVertex t, Point const& p) {
    TopoMeshFace first;
    TopoMeshEdgeVertexIterator it(s);
    it.resetFirstEdge();
    for (; it.valid(); it.next()) {
        TopoMeshFace const f = it.get()->face();
        if (!f->adjacent(t)) continue;
        if (faceHolds(f, p)) return f;
        if (!first) first = f;
    }
    return first;
}

// Swaps edges along the new boundary and deletes the vertices there that only make slivers.
class ConditionMesh {
  public:
    // The callbacks hold this object's address, so it must stay where it was built. The three
    // swappers share the veto method, which keeps swaps near the new boundary, and differ in the
    // rules added to it.
    ConditionMesh(TopoMesh& mesh, VertexSet& conditionSet) : m_mesh(&mesh), m_set(&conditionSet) {
        using Rule = vxRTB::Function2ArgsGlobal<TopoMeshEdge, bool&>;
        using Member = vxRTB::Function2ArgsMember<ConditionMesh, TopoMeshEdge, bool&>;
        m_smoothing.getVetoSignal().addCallback(new Member(this, &ConditionMesh::veto));
        m_smoothing.getVetoSignal().addCallback(new Rule(&MeshEdgeSwapper::preserveFeatures));
        m_smoothing.getVetoSignal().addCallback(new Rule(&MeshEdgeSwapper::minimizeOppositeAngleSum));
        m_removal.getVetoSignal().addCallback(new Member(this, &ConditionMesh::veto));
        m_removal.getVetoSignal().addCallback(new Rule(&MeshEdgeSwapper::preserveFeatures));
        m_removal.getVetoSignal().addCallback(new Rule(&MeshEdgeSwapper::preventFoldover));
        m_lastStep.getVetoSignal().addCallback(new Member(this, &ConditionMesh::veto));
    }

    RemovedSignal& removedSignal() { return m_removed; }
    void run(double tolerance);

  private:
    // Bounds the rounds of swapping and deleting; a round that deletes nothing ends the run
    // sooner.
    static constexpr int maxPasses = 5;

    void veto(TopoMeshEdge e, bool& vetoed);
    bool inSet(TopoMeshVertex v) const { return m_set->count(v) > 0; }
    bool removalTest(TopoMeshVertex v, double tolerance) const;
    // Swaps v's edges away until deleteVertex takes it, then reports and deletes it (it leaves the
    // condition set first); false, with the swaps undone, when that cannot be reached.
    bool remove(TopoMeshVertex v);

    RemovedSignal m_removed;
    TopoMesh* m_mesh;
    VertexSet* m_set;
    MeshEdgeSwapper m_smoothing;
    MeshEdgeSwapper m_removal;
    MeshEdgeSwapper m_lastStep;
};

// In a triangle the corner facing e is the origin of its previous half-edge, and a swap makes the
// two facing corners the new ends. Requiring an old end and a facing corner in the set means the
// edge touches the set before and after the swap. An edge with both ends in the set but both
// facing corners outside is refused. The flag is only raised, so another rule's veto stands.
void ConditionMesh::veto(TopoMeshEdge e, bool& vetoed) {
    TopoMeshEdge const t = e->twin();
    bool const end = inSet(e->origin()) || inSet(e->destination());
    bool const opposite = inSet(e->prev()->origin()) || (t && inSet(t->prev()->origin()));
    if (!(end && opposite)) vetoed = true;
}

bool ConditionMesh::removalTest(TopoMeshVertex v, double tolerance) const {
    bool poor = false;
    for (TopoMeshEdgeVertexIterator it(v); it.valid() && !poor; it.next()) {
        TopoMeshEdge const e = it.get();
        TopoMeshVertex const w = e->destination();
        if (!v->onBoundary() && !w->onBoundary()) continue;
        if (e->face()->numVertices() != 3) continue;
        Point const pv = v->point(), pw = w->point(), pu = e->prev()->origin()->point();
        double const a = (pw - pv).length(), b = (pu - pw).length(), c = (pv - pu).length();
        // A triangle is poor when a side at v is under 15% of both other sides, or when the
        // longest side starts at v and the corner facing it is nearly on its line. With a = 10 and
        // b = c = 5.1 the height over a is about 1.0, below 1.5, so it is poor.
        poor = (a < 0.15 * b && a < 0.15 * c) || (c < 0.15 * a && c < 0.15 * b) ||
               (a >= b && a >= c && lineDistance(pu, pv, pw) < 0.15 * a) ||
               (c >= a && c >= b && lineDistance(pw, pv, pu) < 0.15 * c);
    }
    if (!poor) return false;
    // An inner vertex does not shape the outline, so one poor triangle is enough to offer it for
    // removal.
    if (!v->onBoundary()) return true;
    TopoMeshEdge prev, next;
    if (!TopoMeshBoundaryIterator::getPrevNextEdges(v, prev, next)) return false;
    // A boundary vertex must also lie almost on the line through its two boundary neighbours, so
    // that dropping it barely changes the outline. With tolerance 0.01 the limit is 0.011.
    return lineDistance(v->point(), prev->origin()->point(), next->destination()->point()) < 1.1 * tolerance;
}

bool ConditionMesh::remove(TopoMeshVertex v) {
    bool const boundary = v->onBoundary();
    int const target = boundary ? 1 : 3;
    vx::vector<TopoMeshEdge> swapped;
    bool progress = true;
    // Each swap takes one triangle away from v. The scan starts afresh after a swap because the
    // edges around v have changed, and a scan without a swap ends the loop.
    while (v->valence() > target && progress) {
        progress = false;
        for (TopoMeshEdgeVertexIterator it(v); it.valid(); it.next()) {
            TopoMeshEdge const e = it.get();
            if (!e->twin()) continue;
            // Only a boundary vertex gets here with two triangles, since an inner one stops at
            // three. That final swap is held to the veto method alone, without the feature and
            // foldover rules.
            MeshEdgeSwapper& swapper = v->valence() == 2 ? m_lastStep : m_removal;
            if (swapper.shouldSwap(e) && m_mesh->swapEdge(e)) {
                swapped.push_back(e);
                progress = true;
                break;
            }
        }
    }
    // deleteVertex takes a one-triangle vertex with its triangle, and an inner vertex of three
    // triangles; anything else keeps the vertex.
    bool deletable = v->valence() == target;
    if (deletable) {
        TopoMeshEdgeVertexIterator it(v);
        for (; it.valid(); it.next()) deletable = deletable && it.get()->face()->numVertices() == 3;
        if (boundary) deletable = deletable && v->onBoundary();
    }
    if (!deletable) {
        // Undone last to first, because each swap was made on the connectivity the earlier ones
        // had left.
        for (auto e = swapped.rbegin(); e != swapped.rend(); ++e) m_mesh->swapEdge(*e);
        return false;
    }
    // Handles order by their record, so v leaves the ordered set while it still exists.
    m_set->erase(v);
    m_removed(v);
    return m_mesh->deleteVertex(v);
}

void ConditionMesh::run(double tolerance) {
    bool deleted = true;
    for (int pass = 0; pass < maxPasses && deleted; ++pass) {
        deleted = false;
        // Only edges with an end in the condition set pass the veto rule, and a swap moves
        // nothing but the swapped edge: offering just those (each inner edge through its first
        // half-edge, as a pass over the whole mesh does) swaps exactly the same edges.
        vx::set<TopoMeshEdge> edges;
        for (TopoMeshVertex v : *m_set)
            for (TopoMeshEdgeVertexIterator it(v); it.valid(); it.next())
                if (TopoMeshEdge const t = it.get()->twin()) edges.insert(std::min(it.get(), t));
        meshSwapEdgesRepeatedly(*m_mesh, edges, m_smoothing);
        if (m_set->empty()) break;
        VertexSet blocked;
        // A copy is walked because remove takes vertices out of the set during the loop.
        vx::vector<TopoMeshVertex> const order(m_set->begin(), m_set->end());
        for (TopoMeshVertex v : order) {
            if (blocked.count(v) || !removalTest(v, tolerance)) continue;
            // v's boundary neighbours, taken before v goes.
            TopoMeshEdge prev, next;
            bool const boundary = TopoMeshBoundaryIterator::getPrevNextEdges(v, prev, next);
            TopoMeshVertex const before = boundary ? prev->origin() : TopoMeshVertex();
            TopoMeshVertex const after = boundary ? next->destination() : TopoMeshVertex();
            if (!remove(v)) continue;
            deleted = true;
            if (boundary) {
                // The outline next to v has just changed, so both neighbours wait for the next
                // pass, after another round of smoothing. Along a boundary a, b, c, d, deleting b
                // holds back a and c but not d.
                blocked.insert(before);
                blocked.insert(after);
            }
        }
    }
}

// The cut itself: one object per call.
class MeshCut {
  public:
    MeshCut(TopoMesh& mesh, MeshCurveTopology& network, RemovedSignal* removed)
        : m_mesh(&mesh), m_network(&network), m_removed(removed) {}

    TopoMeshCutResult run();

  private:
    bool findDanglingEnd(TopoMeshCutResult& result) const;
    bool findPieceInFace(TopoMeshCutResult& result) const;
    void recordFaceNormals();
    void splitEdges();
    void insertFacePointsAtIntersections();
    void insertChain(TopoMeshVertex s, TopoMeshVertex t, vx::vector<TopoMeshPoint*> const& middle);
    void insertCurveChains();
    vx::vector<TopoMeshEdge> collectCutEdges();
    void openCut(vx::vector<TopoMeshEdge>& cut);
    void triangulate();
    void condition(VertexSet const& boundaryBefore);
    void problemAt(TopoMeshVertex a, TopoMeshVertex b, Point const& position);
    void forwardRemoved(TopoMeshVertex v);
    TopoMeshCoord problemCoord() const;

    TopoMesh* m_mesh;
    MeshCurveTopology* m_network;
    RemovedSignal* m_removed;
    // Normals of the faces that hold curve points, taken before any insertion, so that insertChain
    // can tell the sides of an edge apart after a face has been subdivided.
    vx::map<TopoMeshFace, vxLinear::Normal> m_normals;
    // The first place the cut could not be completed: one or two vertices (null once removed).
    bool m_incomplete = false;
    TopoMeshVertex m_problem[2];
    Point m_problemPosition;
};

bool MeshCut::findDanglingEnd(TopoMeshCutResult& result) const {
    for (auto const& [point, ip] : m_network->getIPoints()) {
        // Only an end inside a face is refused. A curve may stop on an edge or at a vertex,
        // because there its last chain still has a vertex to end at.
        if (ip.getDegree() < 2 && point->kind() == TopoMeshPoint::InFace) {
            result.setError(TopoMeshCutResult::eDanglingEnd, point->coord());
            return true;
        }
    }
    return false;
}

// A piece runs from one intersection point or curve end to the next. If its points all lie inside
// the face of its first point, it meets no edge or vertex, and the insertion would have no vertex
// to anchor it to. Curves need at least two points here, which meshCut checks beforehand.
bool MeshCut::findPieceInFace(TopoMeshCutResult& result) const {
    for (Curve const& c : m_network->getCurves()) {
        auto start = c.begin();
        bool allInFace = true;
        TopoMeshFace face = (*start)->face();
        auto const inFace = [&face](PointRef const& p) {
            return p->kind() == TopoMeshPoint::InFace && p->face() == face;
        };
        allInFace = inFace(*start);
        for (auto it = std::next(start); it != c.end(); ++it) {
            allInFace = allInFace && inFace(*it);
            // Ordinary points do not end a piece, but the curve's last point does, even without an
            // intersection record.
            if (!m_network->getIPoint(*it) && std::next(it) != c.end()) continue;
            if (allInFace) {
                result.setError(TopoMeshCutResult::eInsideFace, face);
                return true;
            }
            start = it;
            face = (*start)->face();
            allInFace = inFace(*start);
        }
    }
    return false;
}

void MeshCut::recordFaceNormals() {
    for (MeshCurveTopologyIterator it(m_network->getCurves()); it.valid(); it.next()) {
        TopoMeshPoint const& p = **it.getIterator();
        if (p.kind() != TopoMeshPoint::InFace || m_normals.count(p.face())) continue;
        Point c[3];
        TopoMeshCoord::cornerPoints(p.face(), c[0], c[1], c[2]);
        // The normal points towards the side from which the corners run counter-clockwise:
        // (0,0,0), (1,0,0), (0,1,0) give (-1,1,0) x (-1,0,0) = (0,0,1).
        m_normals.emplace(p.face(), vxLinear::Normal(vxLinear::cross(c[2] - c[1], c[0] - c[1])));
    }
}

void MeshCut::splitEdges() {
    // The points on each edge, filed under the half-edge of the pair that comes first.
    struct OnEdge {
        TopoMeshPoint* point;
        Point position;
    };
    vx::map<TopoMeshEdge, vx::vector<OnEdge>> byEdge;
    // The same point object can be met again, on another curve for instance, and must split its
    // edge only once.
    vx::hash_set<TopoMeshPoint const*> seen;
    for (MeshCurveTopologyIterator it(m_network->getCurves()); it.valid(); it.next()) {
        TopoMeshPoint* p = it.getIterator()->get();
        if (p->kind() != TopoMeshPoint::OnEdge || !seen.insert(p).second) continue;
        TopoMeshEdge e = p->edge();
        // Points reached from either side of an edge have to land in one list, or the sort below
        // would not order them together.
        if (e->twin() && e->twin() < e) e = e->twin();
        // The position is computed now, since splitting will change the edge it is measured on.
        byEdge[e].push_back(OnEdge{p, p->position()});
    }
    for (auto& [edge, points] : byEdge) {
        Point const origin = edge->origin()->point();
        // Farthest from the origin comes first, because the same half-edge is split again for each
        // point and must still contain the rest. With points at 2, 5 and 8 on an edge of length
        // 10, splitting at 8 leaves 0 to 8 for 5, then 0 to 5 for 2.
        std::stable_sort(points.begin(), points.end(), [&origin](OnEdge const& a, OnEdge const& b) {
            return (a.position - origin).length2() > (b.position - origin).length2();
        });
        for (OnEdge const& p : points) *p.point = TopoMeshPoint(m_mesh->subdivideEdge(edge, p.position));
    }
}

// Joins s to t inside one face, through the middle points if there are some, and turns those into
// vertex points. On failure it returns quietly and the points stay as they were; collectCutEdges
// then finds the gap and records it.
void MeshCut::insertChain(TopoMeshVertex s, TopoMeshVertex t, vx::vector<TopoMeshPoint*> const& middle) {
    if (!s || !t) return;
    if (middle.empty() && edgeBetween(s, t)) return;
    if (s == t && middle.empty()) return;
    TopoMeshEdge const st = TopoMesh::findEdge(s, t);
    TopoMeshEdge const ts = TopoMesh::findEdge(t, s);
    TopoMeshFace face;
    // With a face on each side of s-t, the path belongs to the side its first point is on. For
    // normal (0,0,1), s = (0,0,0) and t = (2,0,0) the cross product is (0,2,0), so a point at
    // (1,1,0) gives 2 and picks the face of st, while (1,-1,0) gives -2 and picks that of ts.
    if (!middle.empty() && st && ts) {
        auto const n = m_normals.find(middle.front()->face());
        Vector const normal = n != m_normals.end() ? Vector(n->second) : Vector();
        double const side =
            vxLinear::dot(vxLinear::cross(normal, t->point() - s->point()), middle.front()->position() - s->point());
        face = side > 0.0 ? st->face() : ts->face();
    } else if (st) {
        face = st->face();
    } else if (ts) {
        face = ts->face();
    } else {
        // Earlier insertions may have left s and t on several faces: take the one that holds
        // the path's first point (or the middle of s-t).
        Point const inside = middle.empty() ? vxLinear::lerp(s->point(), t->point(), 0.5) : middle.front()->position();
        face = faceBetween(s, t, inside);
    }
    if (!face) return;
    if (middle.empty()) {
        m_mesh->subdivideFace(face, s, t);
        return;
    }
    vx::vector<Point> path;
    for (TopoMeshPoint const* p : middle) path.push_back(p->position());
    vx::vector<TopoMeshVertex> created;
    if (!m_mesh->subdivideFace(face, s, t, path, &created) || created.size() != middle.size()) return;
    for (std::size_t i = 0; i < middle.size(); ++i) *middle[i] = TopoMeshPoint(created[i]);
}

// A curve that begins or ends at an intersection inside a face has no vertex there, and
// insertCurveChains can only start from a vertex. So two branches that leave the intersection and
// reach vertices are joined into one chain through it, which makes the intersection a vertex. The
// other curves meeting there can then be inserted as ordinary chains.
void MeshCut::insertFacePointsAtIntersections() {
    using Passage = MeshCurveTopology::IPoint::Passage;
    // From a passage through x, the points that follow it in one direction while they lie inside
    // faces, with the first one that does not; empty when the curve ends first.
    auto const branch = [](Passage const& p, bool forward, vx::vector<TopoMeshPoint*>& out) {
        out.clear();
        Curve::iterator it = p.node;
        while (true) {
            if (forward) {
                if (++it == p.curve->end()) break;
            } else {
                if (it == p.curve->begin()) break;
                --it;
            }
            out.push_back(it->get());
            if ((*it)->kind() != TopoMeshPoint::InFace) return;
        }
        out.clear();
    };
    for (Curve& c : m_network->getCurves()) {
        for (PointRef const* end : {&c.front(), &c.back()}) {
            PointRef const x = *end;
            // The kind is read afresh for each end, so an intersection that an earlier chain
            // already placed is skipped.
            if (x->kind() != TopoMeshPoint::InFace) continue;
            MeshCurveTopology::IPoint const* ip = m_network->getIPoint(x);
            if (!ip) continue;
            vx::vector<TopoMeshPoint*> branches[2], chain;
            int found = 0;
            for (Passage const& p : ip->getPassages()) {
                for (bool forward : {true, false}) {
                    if (found == 2) break;
                    branch(p, forward, chain);
                    if (!chain.empty()) branches[found++] = chain;
                }
            }
            if (found < 2) continue;
            // splitEdges has already turned edge points into vertices, so the point that stopped a
            // branch has a vertex.
            TopoMeshVertex const s = branches[0].back()->vertex();
            TopoMeshVertex const t = branches[1].back()->vertex();
            // The first branch is reversed so that the path runs from s to t: branches (p1, p2, s)
            // and (q1, t) give p2, p1, x, q1.
            vx::vector<TopoMeshPoint*> middle(branches[0].rbegin() + 1, branches[0].rend());
            middle.push_back(x.get());
            middle.insert(middle.end(), branches[1].begin(), branches[1].end() - 1);
            insertChain(s, t, middle);
        }
    }
}

void MeshCut::insertCurveChains() {
    for (Curve& c : m_network->getCurves()) {
        TopoMeshVertex s;
        vx::vector<TopoMeshPoint*> middle;
        for (PointRef const& p : c) {
            if (p->kind() == TopoMeshPoint::AtVertex) {
                // A curve v0, f1, f2, v1, v2 yields a chain from v0 to v1 through f1 and f2, then
                // one from v1 to v2 without middle points. Face points before the first vertex
                // have no start and are passed over.
                if (s) insertChain(s, p->vertex(), middle);
                s = p->vertex();
                middle.clear();
            } else if (p->kind() == TopoMeshPoint::InFace && s) {
                middle.push_back(p.get());
            }
        }
    }
}

void MeshCut::problemAt(TopoMeshVertex a, TopoMeshVertex b, Point const& position) {
    if (m_incomplete) return;
    m_incomplete = true;
    m_problem[0] = a;
    m_problem[1] = b;
    m_problemPosition = position;
}

vx::vector<TopoMeshEdge> MeshCut::collectCutEdges() {
    vx::vector<TopoMeshEdge> cut;
    vx::hash_set<TopoMeshEdge> seen;
    for (Curve const& c : m_network->getCurves()) {
        for (auto it = c.begin(); it != c.end(); ++it) {
            TopoMeshPoint const& p = **it;
            if (p.kind() != TopoMeshPoint::AtVertex) {
                // A point the insertion could not place.
                problemAt(p.face() ? p.face()->edge()->origin() : TopoMeshVertex(), {}, p.position());
                continue;
            }
            auto const next = std::next(it);
            if (next == c.end() || next->get() == it->get()) continue;
            // A next point that is not at a vertex is recorded on its own turn, so it is not
            // counted as a missing edge here.
            if ((*next)->kind() != TopoMeshPoint::AtVertex || (*next)->vertex() == p.vertex()) continue;
            TopoMeshEdge const e = edgeBetween(p.vertex(), (*next)->vertex());
            if (!e) {
                problemAt(p.vertex(), (*next)->vertex(), vxLinear::lerp(p.position(), (*next)->position(), 0.5));
                continue;
            }
            if (seen.count(e)) continue;
            seen.insert(e);
            // Both directions are marked, so a segment shared by two curves is cut once, whichever
            // way each runs.
            if (e->twin()) seen.insert(e->twin());
            cut.push_back(e);
        }
    }
    return cut;
}

void MeshCut::openCut(vx::vector<TopoMeshEdge>& cut) {
    vx::hash_set<TopoMeshEdge> cutEdges(cut.begin(), cut.end());
    for (TopoMeshEdge e : cut)
        if (e->twin()) cutEdges.insert(e->twin());
    auto const isCut = [&cutEdges](TopoMeshEdge e) { return cutEdges.count(e) > 0; };
    // One more than the size, so the first comparison cannot end the loop; afterwards a round that
    // opened nothing does.
    std::size_t previous = cut.size() + 1;
    while (true) {
        std::erase_if(cut, [](TopoMeshEdge e) { return !e->twin(); });
        if (cut.size() == previous) break;
        previous = cut.size();
        for (TopoMeshEdge e : cut) {
            if (!e->twin()) continue;
            TopoMeshVertex const a = e->origin(), b = e->destination();
            bool const aBoundary = a->onBoundary(), bBoundary = b->onBoundary();
            if (aBoundary && bBoundary) {
                m_mesh->splitEdge(e);
            } else if (aBoundary) {
                // Splitting the boundary end lets the slit advance along e, which puts b on the
                // boundary too. The next cut edge at b then has a boundary end, and so a curve
                // opens step by step from one end.
                m_mesh->splitVertex(a, e);
            } else if (bBoundary) {
                m_mesh->splitVertex(b, e->twin());
            } else {
                // Away from the boundary a single edge is not opened alone. It needs a second cut
                // edge at one of its ends, and the vertex between the two is split: for x-a-b, a
                // is doubled while x and b become the tips of the slit. Partners that reach the
                // boundary are left to the cases above.
                TopoMeshEdge partner;
                for (TopoMeshEdgeVertexIterator it(a); it.valid() && !partner; it.next()) {
                    TopoMeshEdge const g = it.get();
                    if (g != e && g->twin() && isCut(g) && !g->destination()->onBoundary()) partner = g;
                }
                if (partner) {
                    m_mesh->splitVertex(partner->twin(), e);
                    continue;
                }
                for (TopoMeshEdgeVertexIterator it(b); it.valid() && !partner; it.next()) {
                    TopoMeshEdge const g = it.get();
                    if (g != e->twin() && g->twin() && isCut(g) && !g->destination()->onBoundary()) partner = g;
                }
                if (partner) m_mesh->splitVertex(e, partner);
            }
        }
    }
    for (TopoMeshEdge e : cut)
        if (e->twin()) {
            // Edges that still have a twin here, such as a lone inner edge without a partner,
            // could not be opened.
            problemAt(e->origin(), e->destination(),
                      vxLinear::lerp(e->origin()->point(), e->destination()->point(), 0.5));
            break;
        }
}

void MeshCut::triangulate() {
    vx::vector<TopoMeshVertex> corners;
    vx::vector<Point> polygon;
    vx::vector<int> triangles;
    for (TopoMeshFace f : m_mesh->faces()) {
        if (f->numVertices() <= 3) continue;
        corners.clear();
        polygon.clear();
        TopoMeshEdge h = f->edge();
        do {
            // Corners are copied first because the subdivisions below change the face being read.
            corners.push_back(h->origin());
            polygon.push_back(h->origin()->point());
            h = h->next();
        } while (h != f->edge());
        triangulatePolygon(polygon, triangles);
        for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
            for (int k = 0; k < 3; ++k) {
                TopoMeshVertex const a = corners[static_cast<std::size_t>(triangles[i + k])];
                TopoMeshVertex const b = corners[static_cast<std::size_t>(triangles[i + (k + 1) % 3])];
                // Sides of the polygon and diagonals already added are skipped. For a quad split
                // into (0,1,2) and (0,2,3), the pair 2-0 inserts the diagonal and 0-2 then finds
                // it in place.
                if (TopoMesh::findEdge(a, b)) continue;
                if (TopoMeshFace const g = TopoMeshVertex::adjacent(a, b)) m_mesh->subdivideFace(g, a, b);
            }
        }
    }
    for (TopoMeshFace f : m_mesh->faces())
        if (f->numVertices() != 3) {
            problemAt(f->edge()->origin(), {}, f->centroid());
            break;
        }
}

void MeshCut::forwardRemoved(TopoMeshVertex v) {
    // The handle is about to lose its record, so problemCoord must not find it afterwards.
    for (TopoMeshVertex& p : m_problem)
        if (p == v) p = {};
    if (m_removed) (*m_removed)(v);
}

void MeshCut::condition(VertexSet const& boundaryBefore) {
    VertexSet conditionSet;
    for (TopoMeshVertex v : m_mesh->vertices()) {
        // Vertices that were on the boundary before the cut do not seed the set; each new boundary
        // vertex brings in its inner neighbours, whose triangles touch the cut.
        if (!v->onBoundary() || boundaryBefore.count(v)) continue;
        conditionSet.insert(v);
        for (TopoMeshEdgeVertexIterator it(v); it.valid(); it.next())
            if (!it.get()->destination()->onBoundary()) conditionSet.insert(it.get()->destination());
    }
    ConditionMesh conditioner(*m_mesh, conditionSet);
    conditioner.removedSignal().addCallback(
        new vxRTB::FunctionArgMember<MeshCut, TopoMeshVertex>(this, &MeshCut::forwardRemoved));
    conditioner.run(m_network->getTolerance());
}

TopoMeshCoord MeshCut::problemCoord() const {
    // On the face around a surviving problem vertex that holds the problem position, else at
    // that vertex.
    TopoMeshVertex const a = m_problem[0] ? m_problem[0] : m_problem[1];
    if (!a) return {};
    // Rounding can leave a point on a face border with a slightly negative weight: -1e-7 still
    // counts as inside, -1e-3 does not.
    double const slack = 1e-6;
    for (TopoMeshEdgeVertexIterator it(a); it.valid(); it.next()) {
        TopoMeshCoord where;
        if (!where.setFromPoint(it.get()->face(), m_problemPosition)) continue;
        if (std::all_of(std::begin(where.weights), std::end(where.weights), [slack](double w) { return w >= -slack; }))
            return where;
    }
    return TopoMeshPoint(a).coord();
}

TopoMeshCutResult MeshCut::run() {
    TopoMeshCutResult result;
    if (findDanglingEnd(result) || findPieceInFace(result)) return result;
    // Taken before the first split, since condition recognises the new boundary by comparing with
    // this set.
    VertexSet boundaryBefore;
    for (TopoMeshVertex v : m_mesh->vertices())
        if (v->onBoundary()) boundaryBefore.insert(v);
    recordFaceNormals();
    splitEdges();
    insertFacePointsAtIntersections();
    insertCurveChains();
    vx::vector<TopoMeshEdge> cut = collectCutEdges();
    openCut(cut);
    triangulate();
    condition(boundaryBefore);
    m_mesh->modified(TopoMeshModification{m_mesh, TopoMeshModification::Connectivity});
    // The coordinate is worked out last, so that it refers to a face of the finished mesh.
    if (m_incomplete) result.setError(TopoMeshCutResult::eNotOpened, problemCoord());
    return result;
}

} // namespace

TopoMeshCutResult meshCut(TopoMesh& mesh, MeshCurveTopology& network, vxRTB::SignalArg<TopoMeshVertex>* vertexRemoved) {
    MeshCurveTopology::CurveList const& curves = network.getCurves();
    debugChannel().print("meshCut:  curves(%d) IPoints(%d) faces(%d)\n", static_cast<int>(curves.size()),
                         static_cast<int>(network.getIPoints().size()), mesh.numFaces());
    vxOS::StopWatch watch;
    TopoMeshCutResult result;
    result.setError(TopoMeshCutResult::eNothingToCut);
    if (curves.empty()) return result;
    for (MeshCurveTopology::Curve const& c : curves)
        if (c.size() < 2) return result;
    result = MeshCut(mesh, network, vertexRemoved).run();
    debugChannel().print("  after: faces(%d)  %g s\n", mesh.numFaces(), watch.stop());
    return result;
}

} // namespace vxGeom
