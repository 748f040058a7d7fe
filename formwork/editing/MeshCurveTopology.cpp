/*
 * Edits a caller's list of mesh curves in place until curves that meet or cross hold one shared
 * point object, and records those meeting places in a map keyed by object identity. The
 * constructor runs the stages in a fixed order: overlap removal, registration of curve ends,
 * joining of ends, then crossings inside faces, along edges and at vertices. Passages store curve
 * pointers and list iterators, so a passage has to be removed from the map before its node or
 * curve goes. `convert` and `extend` work on a plain curve list before that, and trimming runs on
 * the finished network with a worklist.
 */
#include "formwork/editing/MeshCurveTopology.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bedrock/Geometry.h"
#include "bedrock/LineQueries.h"
#include "bedrock/Tolerance.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

using vxLinear::Point;
using vxLinear::Vector;

namespace {

using PointRef = MeshCurveTopology::PointRef;

PointRef makePoint(TopoMeshCoord const& c, double tolerance) {
    return PointRef(new TopoMeshPoint(c, tolerance));
}

bool samePosition(TopoMeshPoint const& a, TopoMeshPoint const& b, double tolerance) {
    return vxLinear::equivalent(a.position(), b.position(), tolerance);
}

// Whether p repeats q, the previous point of a curve: the same vertex, or on one edge (either
// half-edge) or inside one face at the same position.
bool repeats(TopoMeshPoint const& p, TopoMeshPoint const& q, double tolerance) {
    // Points of different kinds are not repeats even at the same position, so a vertex point
    // followed by an edge point right beside it keeps both.
    if (p.kind() != q.kind()) return false;
    switch (p.kind()) {
    case TopoMeshPoint::AtVertex:
        return p.vertex() == q.vertex();
    case TopoMeshPoint::OnEdge:
        return (p.edge() == q.edge() || p.edge()->twin() == q.edge()) && samePosition(p, q, tolerance);
    case TopoMeshPoint::InFace:
        return p.face() == q.face() && samePosition(p, q, tolerance);
    default:
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// IPoint

bool MeshCurveTopology::IPoint::hasPassage(Curve const* curve, CurveNode node) const {
    // Matches the node as well as the curve, because one curve can pass through a point several
    // times, as a closed curve does with its first and last node.
    for (Passage const& p : m_passages)
        if (p.curve == curve && p.node == node) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Construction and queries

MeshCurveTopology::MeshCurveTopology(TopoMesh& mesh, CurveList& curves, double tolerance)
    : m_mesh(&mesh), m_curves(&curves), m_tolerance(tolerance) {
    // Overlapping curves must go before `createIPoints` stores pointers to the curves. Ends are
    // joined before crossings are sought, because segments that share a point object are then
    // skipped by the crossing test.
    validateCurves();
    createIPoints();
    linkCurves();
    intersect();
}

MeshCurveTopology::IPoint const* MeshCurveTopology::getIPoint(PointRef const& point) const {
    auto const it = m_ipoints.find(point);
    return it == m_ipoints.end() ? nullptr : &it->second;
}

// Agreement in space is not enough: two sheets of the mesh that touch without sharing a face or
// location keep separate points.
bool MeshCurveTopology::equivalent(TopoMeshPoint const& a, TopoMeshPoint const& b, double tolerance) {
    return (a.adjacent(b) || a.equivalent(b)) && samePosition(a, b, tolerance);
}

// Finds or creates the entry for this point object. Two objects at the same position get separate
// entries until `mergeIPoints` makes them one.
MeshCurveTopology::IPoint& MeshCurveTopology::iPointOf(PointRef const& point) {
    return m_ipoints.try_emplace(point, point).first->second;
}

// ---------------------------------------------------------------------------------------------
// Overlapping curves

bool MeshCurveTopology::curvesOverlap(Curve const& a, Curve const& b) const {
    // With fewer than two points there is no end segment to compare, and the second and
    // second-to-last lookups below would leave the list.
    if (a.size() < 2 || b.size() < 2) return false;
    auto same = [this](PointRef const& p, PointRef const& q) { return samePosition(*p, *q, m_tolerance); };
    PointRef const& a0 = a.front();
    PointRef const& a1 = *std::next(a.begin());
    PointRef const& aN = a.back();
    PointRef const& aM = *std::prev(a.end(), 2);
    PointRef const& b0 = b.front();
    PointRef const& b1 = *std::next(b.begin());
    PointRef const& bN = b.back();
    PointRef const& bM = *std::prev(b.end(), 2);
    // Compares the end segments in the four possible pairings, each read from its end inward. With
    // a = P, Q, R and b = S, Q, P, the start of a matches the end of b (P with P, Q with Q), so
    // they overlap although R and S differ. Points between the end segments are not looked at.
    return (same(a0, b0) && same(a1, b1)) || (same(a0, bN) && same(a1, bM)) || (same(aN, b0) && same(aM, b1)) ||
           (same(aN, bN) && same(aM, bM));
}

// Returns the earlier curve of the first overlapping pair, so the later one survives, or null when
// no pair overlaps.
MeshCurveTopology::Curve* MeshCurveTopology::findOverlappingCurve() {
    for (auto a = m_curves->begin(); a != m_curves->end(); ++a) {
        if (a->size() < 2) continue;
        for (auto b = std::next(a); b != m_curves->end(); ++b)
            if (curvesOverlap(*a, *b)) return &*a;
    }
    return nullptr;
}

// The search starts afresh after each removal, since the removed curve's iterators are gone. Every
// round shortens the list by one curve, so the loop ends.
void MeshCurveTopology::validateCurves() {
    while (Curve* c = findOverlappingCurve())
        m_curves->remove_if([c](Curve const& x) { return &x == c; });
}

// ---------------------------------------------------------------------------------------------
// Intersection points of the curve ends

void MeshCurveTopology::createIPoints() {
    // A curve with a single point registers the same node twice here; `deleteICurve` later removes
    // both entries in one call, as it drops every passage that matches.
    for (Curve& c : *m_curves) {
        if (c.empty()) continue;
        iPointOf(c.front()).addCurve(&c, true);
        iPointOf(c.back()).addCurve(&c, false);
    }
}

// Makes every node registered under `merged` hold `kept`, moves the passages over and drops the
// old entry. The references are taken by value because callers pass list elements, and the loop
// overwrites those very elements.
void MeshCurveTopology::mergeIPoints(PointRef kept, PointRef merged) {
    if (kept.get() == merged.get()) return;
    auto const it = m_ipoints.find(merged);
    if (it == m_ipoints.end()) return;
    // May insert a new entry while `it` is still in use, so the map has to keep iterators valid
    // across insertion.
    IPoint& target = iPointOf(kept);
    for (IPoint::Passage const& p : it->second.m_passages) {
        *p.node = kept;
        if (!target.hasPassage(p.curve, p.node)) target.m_passages.push_back(p);
    }
    m_ipoints.erase(it);
}

// Clears both slots after a join so that neither end is used again. If slots 0 and 2 join, the
// later tries (0, 3) and (1, 2) fall through and just (1, 3) can still join.
void MeshCurveTopology::mergeIPoints(PointRef (&points)[4], int i, int j) {
    if (!points[i] || !points[j] || !equivalent(*points[i], *points[j], m_tolerance)) return;
    mergeIPoints(points[i], points[j]);
    points[i] = nullptr;
    points[j] = nullptr;
}

// Finds the entry through the point the node holds now, so it must run before the node is popped
// from its curve. Curves still passing through the point are reported in `touched`, which may
// include `curve` itself when it passes there more than once.
void MeshCurveTopology::deleteICurve(Curve* curve, CurveNode node, vx::vector<Curve*>* touched) {
    auto const it = m_ipoints.find(*node);
    if (it == m_ipoints.end()) return;
    auto& passages = it->second.m_passages;
    passages.remove_if([&](IPoint::Passage const& p) { return p.curve == curve && p.node == node; });
    if (touched)
        for (IPoint::Passage const& p : passages) touched->push_back(p.curve);
    // A crossing that only one curve passes through any more, inside that curve, is no longer an
    // intersection point (it would read as a dangling end).
    if (passages.size() == 1) {
        IPoint::Passage const& last = passages.front();
        // A passage at the first or last node is kept even when it is alone: it is a true curve
        // end, and degree 1 is what marks it as dangling.
        if (last.node != last.curve->begin() && std::next(last.node) != last.curve->end()) passages.clear();
    }
    if (passages.empty()) m_ipoints.erase(it);
}

void MeshCurveTopology::linkCurves() {
    // Curves whose ends meet: closed when long enough, otherwise nothing but a point.
    for (auto c = m_curves->begin(); c != m_curves->end();) {
        if (c->empty() || !equivalent(*c->front(), *c->back(), m_tolerance)) {
            ++c;
            continue;
        }
        // Three points or more can form a loop, so first and last node come to hold one object.
        // With two points or one, both ends are at the same place and the curve has no length, so
        // it is removed after its passages.
        if (c->size() > 2) {
            mergeIPoints(c->front(), c->back());
            ++c;
        } else {
            deleteICurve(&*c, c->begin());
            deleteICurve(&*c, std::prev(c->end()));
            c = m_curves->erase(c);
        }
    }
    // Open curves whose ends meet: each end of the earlier curve joins at most one end of the
    // later one.
    for (auto a = m_curves->begin(); a != m_curves->end(); ++a) {
        for (auto b = std::next(a); b != m_curves->end(); ++b) {
            // A closed curve is recognised by its first and last node holding the same object,
            // which the pass above arranged. It has no free end to join.
            if (a->empty() || b->empty() || a->front() == a->back()) continue;
            if (b->front() == b->back()) continue;
            PointRef ends[4] = {a->front(), a->back(), b->front(), b->back()};
            mergeIPoints(ends, 0, 2);
            mergeIPoints(ends, 0, 3);
            mergeIPoints(ends, 1, 2);
            mergeIPoints(ends, 1, 3);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Crossings

TopoMeshEdge MeshCurveTopology::isBoundarySegment(Segment const& s) {
    TopoMeshPoint const& p = **s.first;
    TopoMeshPoint const& q = **std::next(s.first);
    auto const onEdge = [](TopoMeshEdge e, TopoMeshVertex v) { return e->origin() == v || e->destination() == v; };
    if (p.kind() == TopoMeshPoint::AtVertex && q.kind() == TopoMeshPoint::AtVertex) {
        TopoMeshEdge e = TopoMesh::findEdge(p.vertex(), q.vertex());
        // The half-edge may exist in one direction only, so the reverse is tried as well.
        return e ? e : TopoMesh::findEdge(q.vertex(), p.vertex());
    }
    if (p.kind() == TopoMeshPoint::AtVertex && q.kind() == TopoMeshPoint::OnEdge)
        return onEdge(q.edge(), p.vertex()) ? q.edge() : TopoMeshEdge();
    if (p.kind() == TopoMeshPoint::OnEdge && q.kind() == TopoMeshPoint::AtVertex)
        return onEdge(p.edge(), q.vertex()) ? p.edge() : TopoMeshEdge();
    if (p.kind() == TopoMeshPoint::OnEdge && q.kind() == TopoMeshPoint::OnEdge)
        return (p.edge() == q.edge() || p.edge()->twin() == q.edge()) ? p.edge() : TopoMeshEdge();
    return {};
}

// Finds where segments p1-p2 and p3-p4 cross. For (0,0,0)-(4,0,0) and (2,-1.5,0)-(2,1.5,0) the box
// diagonal is 5, so `half` is 2.5 and the centre is (2,0,0). The segments become
// (-0.8,0,0)-(0.8,0,0) and (0,-0.6,0)-(0,0.6,0), both parameters come out as 0.5, and the origin
// maps back to (2,0,0).
bool MeshCurveTopology::intersect(Point const& p1, Point const& p2, Point const& p3, Point const& p4, Point& crossing) {
    // In the unit box of the four points, so the line tolerances work on numbers of order one.
    Point lo = p1, hi = p1;
    for (Point const* p : {&p2, &p3, &p4}) {
        lo = Point(std::min(lo.x, p->x), std::min(lo.y, p->y), std::min(lo.z, p->z));
        hi = Point(std::max(hi.x, p->x), std::max(hi.y, p->y), std::max(hi.z, p->z));
    }
    Point const c((lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2);
    double const half = (hi - lo).length() / 2;
    // Written as a negated comparison so that NaN coordinates are refused together with four
    // coincident points.
    if (!(half > 0.0)) return false;
    auto const map = [&](Point const& q) { return Point((q - c) / half); };
    auto const line = [&](Point const& a, Point const& b, vxLinear::ParamLine& out) {
        Point const s = map(a), e = map(b);
        Vector const d = e - s;
        double const l = d.length();
        if (!(l > 0.0)) return false;
        Vector const n = d / l;
        double const eps = vxLinear::epsilonTol;
        // Each line is lengthened by eps at both ends, so a crossing exactly at a segment's end
        // has a parameter strictly between 0 and 1 and passes the test below.
        out = vxLinear::ParamLine(s - n * eps, d + n * (2 * eps));
        return true;
    };
    vxLinear::ParamLine a, b;
    if (!line(p1, p2, a) || !line(p3, p4, b)) return false;
    if (!vxLinear::intersect(a, b, vxLinear::perpendicular2Tol)) return false;
    double sa = 0, sb = 0;
    if (!vxLinear::closestPoints(a, b, sa, sb)) return false;
    if (!(sa > 0.0 && sa < 1.0 && sb > 0.0 && sb < 1.0)) return false;
    // The crossing is taken on the first line, then scaled back to the caller's coordinates.
    Point const x = a.eval(sa);
    crossing = c + Vector(x) * half;
    return true;
}

PointRef MeshCurveTopology::intersect(Segment const& a, Segment const& b) const {
    PointRef const& a0 = *a.first;
    PointRef const& a1 = *std::next(a.first);
    PointRef const& b0 = *b.first;
    PointRef const& b1 = *std::next(b.first);
    // Segments that already share a point object do not count as crossing. This also keeps a
    // crossing from being found again: after a split the pieces around it all hold the same new
    // object.
    if (a0 == b0 || a0 == b1 || a1 == b0 || a1 == b1) return {};
    Point x;
    if (!intersect(a0->position(), a1->position(), b0->position(), b1->position(), x)) return {};
    TopoMeshCoord coord;
    if (!coord.setFromPoint(a0->adjacent(*a1), x)) return {};
    return makePoint(coord, m_tolerance);
}

std::pair<MeshCurveTopology::CurveNode, bool> MeshCurveTopology::splitSegment(Segment const& s,
                                                                              PointRef const& x) const {
    // When x lies at neither end it is inserted between them. The given segment, known by its
    // first node, then stands for the first half, and the returned node starts the second half.
    // The flag tells whether a node was inserted.
    CurveNode const next = std::next(s.first);
    if (samePosition(*x, **s.first, m_tolerance)) return {s.first, false};
    if (samePosition(*x, **next, m_tolerance)) return {next, false};
    return {s.curve->insert(next, x), true};
}

std::pair<MeshCurveTopology::CurveNode, bool> MeshCurveTopology::splitSegment(Segment const& s, PointRef const& x,
                                                                              FaceSegments* segments) {
    auto const result = splitSegment(s, x);
    makeIntersectionIPoint(s.curve, result.first, x);
    // Files the second half so that the caller's loop, which reads the size anew each time, tests
    // it too.
    if (result.second && segments) segments->push_back(Segment{s.curve, result.first});
    return result;
}

// Records the curve's passage at the node and makes x the object held there. For a newly inserted
// node the merge does nothing, since the node already holds x. For an existing end, every curve
// that shared the old point is moved to x.
void MeshCurveTopology::makeIntersectionIPoint(Curve* curve, CurveNode node, PointRef const& x) {
    PointRef const held = *node;
    IPoint& ip = iPointOf(held);
    if (!ip.hasPassage(curve, node)) ip.addCurve(curve, node);
    mergeIPoints(x, held);
}

bool MeshCurveTopology::intersect(FaceSegments& segments) {
    bool split = false;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        for (std::size_t j = i + 1; j < segments.size(); ++j) {
            PointRef const x = intersect(segments[i], segments[j]);
            if (!x) continue;
            iPointOf(x);
            // Copies, because splitting appends to `segments` and may move its elements.
            Segment const a = segments[i];
            Segment const b = segments[j];
            // The `|=` form makes both splits run whatever the first returns. A crossing at
            // existing points reports no split, so it does not ask for another sweep.
            split |= splitSegment(a, x, &segments).second;
            split |= splitSegment(b, x, &segments).second;
        }
    }
    return split;
}

void MeshCurveTopology::intersect() {
    m_faceSegments.clear();
    for (Curve& c : *m_curves) {
        for (auto it = c.begin(); it != c.end() && std::next(it) != c.end(); ++it) {
            Segment const s{&c, it};
            // A segment along an edge borders up to two faces, so it is left out here and tested
            // against both in `findEdgeIntersections`.
            if (isBoundarySegment(s)) continue;
            TopoMeshFace const f = (*it)->adjacent(**std::next(it));
            if (f) m_faceSegments[f].push_back(s);
        }
    }
    for (auto& [face, segments] : m_faceSegments) {
        int sweeps = 0;
        // Two crossing segments take two sweeps: the first cuts them into four pieces and returns
        // true, the second finds that all four share the crossing point and returns false.
        while (intersect(segments)) {
            if (++sweeps >= maxFaceSweeps) {
                debugChannel().print("MeshCurveTopology: crossings in one face still split after %d sweeps\n", sweeps);
                break;
            }
        }
    }
    findEdgeIntersections();
    findVertexIntersections();
}

void MeshCurveTopology::findEdgeIsectsOnFace(Segment const& edgeSegment, TopoMeshFace face) {
    auto const found = m_faceSegments.find(face);
    // No segment runs through the inside of this face, so there is nothing to cross.
    if (found == m_faceSegments.end()) return;
    FaceSegments& segments = found->second;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        PointRef const x = intersect(edgeSegment, segments[i]);
        if (!x) continue;
        iPointOf(x);
        Segment const faceSegment = segments[i];
        // The second half of the edge segment is not filed. After a split, `edgeSegment` covers
        // the part up to x for the rest of this loop, and the caller's walk comes to the remainder
        // next.
        splitSegment(edgeSegment, x, nullptr);
        splitSegment(faceSegment, x, &segments);
    }
}

void MeshCurveTopology::findEdgeIntersections() {
    if (m_faceSegments.empty()) return;
    for (Curve& c : *m_curves) {
        // Splitting inserts nodes right after `it`, so the walk visits the new pieces in turn;
        // list iterators stay valid meanwhile.
        for (auto it = c.begin(); it != c.end() && std::next(it) != c.end(); ++it) {
            Segment const s{&c, it};
            TopoMeshEdge const e = isBoundarySegment(s);
            if (!e) continue;
            findEdgeIsectsOnFace(s, e->face());
            if (e->twin()) findEdgeIsectsOnFace(s, e->twin()->face());
        }
    }
}

// The first passage seen at a mesh vertex is remembered, and each later one is merged into its
// point. Three curves through one vertex thus give a single intersection point of degree 3, while
// a vertex passed once gains no entry.
void MeshCurveTopology::findVertexIntersections() {
    vx::map<TopoMeshVertex, IPoint::Passage> first;
    for (MeshCurveTopologyIterator it(*m_curves); it.valid(); it.next()) {
        CurveNode const node = it.getIterator();
        if ((*node)->kind() != TopoMeshPoint::AtVertex) continue;
        auto const [seen, inserted] = first.try_emplace((*node)->vertex(), IPoint::Passage{it.getCurve(), node});
        if (inserted) continue;
        IPoint::Passage const& p = seen->second;
        IPoint& remembered = iPointOf(*p.node);
        // Curve ends are registered already, so the check keeps their passage from being counted
        // twice and raising the degree.
        if (!remembered.hasPassage(p.curve, p.node)) remembered.addCurve(p.curve, p.node);
        IPoint& later = iPointOf(*node);
        if (!later.hasPassage(it.getCurve(), node)) later.addCurve(it.getCurve(), node);
        mergeIPoints(*p.node, *node);
    }
}

// ---------------------------------------------------------------------------------------------
// Trimming dangling pieces

bool MeshCurveTopology::trimCurveForward(Curve* curve, vx::vector<Curve*>& touched) {
    // The passage goes first, while the node still exists; then points are dropped until the front
    // is an intersection point.
    deleteICurve(curve, curve->begin(), &touched);
    curve->pop_front();
    while (!curve->empty() && !getIPoint(curve->front())) curve->pop_front();
    deleteCurveIfDegenerate(curve, touched);
    return true;
}

bool MeshCurveTopology::trimCurveBackward(Curve* curve, vx::vector<Curve*>& touched) {
    deleteICurve(curve, std::prev(curve->end()), &touched);
    curve->pop_back();
    while (!curve->empty() && !getIPoint(curve->back())) curve->pop_back();
    deleteCurveIfDegenerate(curve, touched);
    return true;
}

// A single remaining point is given up together with its passage. Partner curves enter the
// worklist through here: a dangling end has degree 1 and so no partner, but the last point may be
// a crossing shared with others. The pointer must not be dereferenced afterwards, as the curve may
// be gone.
void MeshCurveTopology::deleteCurveIfDegenerate(Curve* curve, vx::vector<Curve*>& touched) {
    if (curve->size() == 1) {
        deleteICurve(curve, curve->begin(), &touched);
        curve->clear();
    }
    if (curve->empty()) m_curves->remove_if([curve](Curve const& c) { return &c == curve; });
}

void MeshCurveTopology::trimInteriorEndPoints() {
    // A worklist of curves whose ends may dangle: every curve at first, then the curves that
    // shared an intersection point with a trimmed end.
    auto const dangling = [this](PointRef const& p) {
        IPoint const* ip = getIPoint(p);
        return ip && ip->getDegree() == 1 && !p->onBoundary();
    };
    vx::vector<Curve*> work;
    vx::hash_set<Curve const*> live;
    for (Curve& c : *m_curves) {
        work.push_back(&c);
        live.insert(&c);
    }
    // Work is taken from the back, so reversing makes the first round follow list order.
    std::reverse(work.begin(), work.end());
    vx::vector<Curve*> touched;
    while (!work.empty()) {
        Curve* c = work.back();
        work.pop_back();
        // The worklist can hold a curve more than once, and one of those entries may outlive it.
        // The membership test must come first, because `c->empty()` reads the curve.
        if (!live.count(c) || c->empty()) continue;
        touched.clear();
        if (dangling(c->front()))
            trimCurveForward(c, touched);
        else if (dangling(c->back()))
            trimCurveBackward(c, touched);
        else
            continue;
        // Compares addresses only, since c may have been destroyed. A surviving curve is queued
        // again because its other end may dangle too. A lone five-point curve inside the mesh
        // loses its front and three inner points, is left with one point, and is removed.
        bool const alive = std::any_of(m_curves->begin(), m_curves->end(), [c](Curve const& x) { return &x == c; });
        if (!alive) live.erase(c);
        else work.push_back(c);
        for (Curve* t : touched)
            if (t != c && live.count(t)) work.push_back(t);
    }
}

// ---------------------------------------------------------------------------------------------
// Preparing curves

void MeshCurveTopology::convert(CurveList& curves, std::deque<TopoMeshCoord> const& coords, double tolerance) {
    // Points A and B sharing a face, then a coordinate without a face, then C give two curves, A-B
    // and C. One-point curves like the second are left in the list.
    curves.emplace_back();
    Curve* current = &curves.back();
    PointRef previous;
    for (TopoMeshCoord const& c : coords) {
        if (!c.face) {
            previous = nullptr;
            continue;
        }
        PointRef const p = makePoint(c, tolerance);
        if (!previous) {
            if (!current->empty()) {
                curves.emplace_back();
                current = &curves.back();
            }
            current->push_back(p);
        } else if (p->adjacent(*previous) || p->equivalent(*previous)) {
            if (!repeats(*p, *previous, tolerance)) current->push_back(p);
        } else {
            curves.emplace_back();
            current = &curves.back();
            current->push_back(p);
        }
        previous = p;
    }
    // The last curve is empty only if no coordinate had a face, so such input leaves the list as
    // it was.
    if (current->empty()) curves.pop_back();
}

bool MeshCurveTopology::hasEquivalentEndPoint(CurveList const& curves, PointRef const& point, double tolerance) {
    for (Curve const& c : curves) {
        if (c.empty()) continue;
        // The point itself is skipped by identity, but the other end of the same curve counts, so
        // a curve about to close is not extended.
        for (PointRef const* end : {&c.front(), &c.back()})
            if (end->get() != point.get() && equivalent(**end, *point, tolerance)) return true;
    }
    return false;
}

// Follows the line from `from` through `end` to the side of the end's face. Parameter 1 is `end`,
// so with `end` at distance 2 and a side at distance 3 the result is at parameter 1.5. Returns
// null when no side lies ahead.
PointRef MeshCurveTopology::extendSegment(TopoMeshPoint const& from, TopoMeshPoint const& end, double tolerance) {
    TopoMeshFace const f = end.face();
    Point corners[3];
    if (!TopoMeshCoord::cornerPoints(f, corners[0], corners[1], corners[2])) return {};
    vxLinear::ParamLine const ray(from.position(), end.position() - from.position());
    double best = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 3; ++k) {
        vxLinear::ParamLine const side(corners[k], corners[(k + 1) % 3] - corners[k]);
        if (!vxLinear::intersect(ray, side, vxLinear::perpendicular2Tol)) continue;
        double s = 0, t = 0;
        // Whether the hit lies within the side need not be checked: from a point inside a
        // triangle, the nearest side line ahead is the one where the ray leaves.
        if (vxLinear::closestPoints(ray, side, s, t) && s > 1.0 && s < best) best = s;
    }
    if (!std::isfinite(best)) return {};
    TopoMeshCoord coord;
    if (!coord.setFromPoint(f, ray.eval(best))) return {};
    return makePoint(coord, tolerance);
}

// Replaces point objects without updating any intersection point, so it belongs before a
// MeshCurveTopology is built on the list. Ends already on an edge or at a vertex stay.
void MeshCurveTopology::extend(CurveList& curves, double tolerance) {
    for (Curve& c : curves) {
        if (c.size() < 2) continue;
        if (c.front()->kind() == TopoMeshPoint::InFace && !hasEquivalentEndPoint(curves, c.front(), tolerance))
            if (PointRef p = extendSegment(**std::next(c.begin()), *c.front(), tolerance)) c.front() = p;
        if (c.back()->kind() == TopoMeshPoint::InFace && !hasEquivalentEndPoint(curves, c.back(), tolerance))
            if (PointRef p = extendSegment(**std::prev(c.end(), 2), *c.back(), tolerance)) c.back() = p;
    }
}

// ---------------------------------------------------------------------------------------------
// MeshCurveTopologyIterator

MeshCurveTopologyIterator::MeshCurveTopologyIterator(MeshCurveTopology::CurveList& curves)
    : m_curves(&curves), m_curve(curves.begin()) {
    skipEmpty();
}

void MeshCurveTopologyIterator::skipEmpty() {
    while (m_curve != m_curves->end() && m_curve->empty()) ++m_curve;
    // At the end of the list `m_point` is left unset, so `getIterator` and `getCurve` may be used
    // only while `valid` holds.
    if (m_curve != m_curves->end()) m_point = m_curve->begin();
}

void MeshCurveTopologyIterator::next() {
    if (!valid()) return;
    if (++m_point == m_curve->end()) {
        ++m_curve;
        skipEmpty();
    }
}

} // namespace vxGeom
