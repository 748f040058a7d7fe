/*
 * Improves a complex of quads by flips, in which an arc a and the arc o opposite to it in a cell
 * beside it both move to a new end. A pass takes its candidate arcs longest first: evaluate()
 * picks a side from the cells, apply() re-traces both arcs through the mesh, and then either
 * updateCells() rewires the cells or the old paths are laid back. Mode 0 flips for better corner
 * angles, other modes for ends that follow each other on a feature curve. The cells must be built
 * before a pass, and the static curve tables filled for the curve modes.
 */
#include "MSC/MSCLocalTransformation.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "FeatureEdges.h"
#include "Log.h"
#include "MSC/MSCBuildMSCTopology.h"
#include "MSC/MSCCoarsenRegion.h"
#include "MSC/MSCFixMissingPaths.h"

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;

namespace Gridlane {

namespace {

char const* const kFile = mscfile::kLocalTransformation;

// Mode 2 reads the feature curves: the segments, and per vertex number the segments through it.
// Filled and cleared by LocalTransformations.
vx::vector<CurveSegment> s_curveSegments;
// Indexed by the numbers LocalTransformations() gives the vertices; a vertex whose number falls
// outside the table counts as being on no curve.
vx::vector<vx::vector<int>> s_vertexSegments;
MSCImp const* s_typesOf = nullptr; // whose vertex types tell the critical points on the curves

// Callers pass slots such as al - s, which can be -1, and count on getting a slot from 0 to 3.
int mod4(int x) { return wrapIndex(x, 4); }

int positionIn(vx::list<MSCArc*> const& arcs, MSCArc const* a) {
    int k = 0;
    for (MSCArc const* x : arcs) {
        if (x == a) return k;
        ++k;
    }
    return -1;
}

// Searches from the back, so an arc that a degenerate cell lists twice is found at its later slot;
// -1 when absent.
template <class T> int lastPosition(vx::vector<T> const& list, T const& x) {
    for (int k = int(list.size()) - 1; k >= 0; --k)
        if (list[std::size_t(k)] == x) return k;
    return -1;
}

template <class T> int firstPosition(vx::vector<T> const& list, T const& x) {
    auto const it = std::find(list.begin(), list.end(), x);
    return it == list.end() ? -1 : int(it - list.begin());
}

// The flip uses one slot number modulo 4 for nodes, arcs and neighbours alike, so the three lists
// must have four entries. Slot k holds the side between nodes k - 1 and k, and the cell beyond
// that side.
bool isQuad(MSCCell* c) {
    return c && c->nodes().size() == 4 && c->arcs().size() == 4 && c->neighbours().size() == 4;
}

// A side listed twice, as around a node with a single arc, leaves fewer than four distinct arcs.
// The test is meant for cells that already passed isQuad().
bool degenerate(MSCCell* c) {
    std::set<MSCArc*> const distinct(c->arcs().begin(), c->arcs().end());
    return distinct.size() < 4;
}

// A former second vertex of an arc that no arc holds any longer stops being a saddle deepest.
void releaseSecondVertex(MSCImp& complex, TopoMeshVertex v) {
    if (v && !complex.getVertexArc(v) && complex.isSaddleDeepest(v)) complex.setVertexType(v, eRegular);
}

// What an arc was before a flip, to put it back exactly.
struct SavedArc {
    vx::vector<TopoMeshVertex> vertices;
    MSCNode* end = nullptr;
    int secondType = eRegular;
};

// Must run before the arc is cut back, because the cut drops the path and releaseSecondVertex()
// may reset the type of its second vertex.
SavedArc save(MSCImp& complex, MSCArc* a) {
    SavedArc s;
    s.vertices = a->vertices();
    s.end = a->node(1);
    if (s.vertices.size() > 1) s.secondType = complex.getVertexType(s.vertices[1]);
    return s;
}

// Lays the arc back along its saved path; false, with the arc cut back to its saddle, when the
// path is no longer a chain of mesh edges (a search's refinement and merging may have changed the
// mesh along it).
bool restore(MSCImp& complex, MSCArc* a, SavedArc const& s) {
    TopoMeshVertex const second = a->vertices().size() > 1 ? a->vertices()[1] : TopoMeshVertex();
    complex.truncateArc(a, 1, false);
    releaseSecondVertex(complex, second);
    // The whole path is checked before the first vertex is laid, so a broken edge near the end
    // cannot leave the arc half laid.
    for (std::size_t i = 1; i < s.vertices.size(); ++i)
        if (!edgeBetween(s.vertices[i - 1], s.vertices[i])) return false;
    for (std::size_t i = 1; i < s.vertices.size(); ++i) {
        a->addVertex(complex, s.vertices[i]);
        if (i + 1 < s.vertices.size() || !s.end) complex.addVertexArc(s.vertices[i], a);
    }
    if (s.end) {
        complex.addVertexArc(s.vertices.back(), a);
        a->setNode(1, s.end);
        s.end->addArcUnique(a);
    }
    // A second vertex that carries a node, as on an arc of one edge, keeps the type it has.
    if (s.vertices.size() > 1 && !complex.getVertexNode(s.vertices[1])) complex.setVertexType(s.vertices[1], s.secondType);
    return true;
}

// One candidate's flip: its arc a, the two cells beside it, the arcs opposite a in them and the
// cells beyond those, and the side chosen.
class LocalTransformation {
  public:
    LocalTransformation(MSCImp& complex, TransformationCandidate const& c, int mode, VertexNormalCache& normals)
        : m_complex(complex), m_normals(normals), m_mode(mode), m_a(c.arc), m_s(c.saddle),
          m_e{c.end, c.nextEnd, c.oppositeEnd, c.previousEnd} {}

    // Chooses a side to flip with; false when there is none.
    bool evaluate();
    // Flips, keeps or undoes; true when the flip was kept.
    bool apply();
    MSCArc* partner() const { return m_side >= 0 ? m_o[m_side] : nullptr; }

  private:
    bool usable(int i) const;
    void updateCells();

    MSCImp& m_complex;
    VertexNormalCache& m_normals;
    int m_mode;
    MSCArc* m_a;
    TopoMeshVertex m_s;
    // Ends of the arcs at the saddle: 0 is the end of a, 1 the next, 2 the opposite and 3 the
    // previous one in the saddle's arc order. The angle measure takes them in the order 1, 2, 3,
    // 0.
    TopoMeshVertex m_e[4];
    // In this and the paired fields below, index i stands for the side of a on which cell m_c[i]
    // lies.
    MSCCell* m_c[2] = {nullptr, nullptr};
    int m_posA[2] = {-1, -1};
    // 1 when the cell lists a from its saddle to its end, 2 when it runs the other way. The same
    // number is the step from an arc's slot to the new end in m_p and m_q.
    int m_dir[2] = {0, 0};
    bool m_degC[2] = {false, false};
    MSCArc* m_o[2] = {nullptr, nullptr};
    MSCCell* m_n[2] = {nullptr, nullptr};
    int m_posO[2] = {-1, -1};
    bool m_degN[2] = {false, false};
    // The node where a would end when flipped with side i; m_q[i] is the one where o would end.
    MSCNode* m_p[2] = {nullptr, nullptr};
    MSCNode* m_q[2] = {nullptr, nullptr};
    int m_side = -1;
};

// Refuses a new end that the saddle's opposite arc already has, and an o whose end has two arcs or
// fewer, since losing o would leave that end with at most one.
bool LocalTransformation::usable(int i) const {
    if (!m_n[i] || !m_p[i] || !m_q[i] || m_p[i]->vertex() == m_e[2]) return false;
    MSCNode const* end = m_o[i]->node(1);
    return end && end->arcs().size() > 2;
}

// Finds the opposite arcs and the cells beyond them by slot arithmetic, lets the mode choose a
// side, and checks the arc counts last. That last check can still drop the chosen side, and the
// other side is not tried after it.
bool LocalTransformation::evaluate() {
    m_side = -1;
    MSCNode* const aEnd = m_a->node(1);
    for (int i = 0; i < 2; ++i) m_c[i] = m_a->cell(i);
    // The flip takes a away from its present end, so an end with two arcs would be left with one.
    // The two cells must differ because each is rewritten in its own way.
    if (!m_c[0] || !m_c[1] || m_c[0] == m_c[1] || !aEnd || aEnd->arcs().size() == 2) return false;
    // Flips work on four-sided cells only (boundary cells of six or more nodes exist).
    if (!isQuad(m_c[0]) || !isQuad(m_c[1])) return false;
    for (int i = 0; i < 2; ++i) {
        m_posA[i] = lastPosition(m_c[i]->arcs(), m_a);
        if (m_posA[i] < 0) return false;
        m_dir[i] = m_a->node(0) != m_c[i]->nodes()[std::size_t(m_posA[i])] ? 1 : 2;
        m_degC[i] = degenerate(m_c[i]);
    }
    if (m_degC[0] && m_degC[1]) return false;
    for (int i = 0; i < 2; ++i) {
        // A degenerate cell offers no side to flip with, but it can still be the other cell of a
        // flip on the opposite side.
        if (m_degC[i]) continue;
        MSCArc* const o = m_c[i]->arcs()[std::size_t(mod4(m_posA[i] + 2))];
        m_o[i] = o;
        MSCCell* const n = o->cell(0) != m_c[i] ? o->cell(0) : o->cell(1);
        if (!n) continue;
        // updateCells() exchanges sides among three different cells, so the cell beyond o must not
        // be the other cell beside a.
        if (n == m_c[1 - i]) return false;
        if (!isQuad(n)) continue;
        m_n[i] = n;
        m_posO[i] = lastPosition(n->arcs(), o);
        if (m_posO[i] < 0) {
            m_n[i] = nullptr;
            continue;
        }
        m_degN[i] = degenerate(n);
        // Neighbouring cells run their shared side in opposite directions. When the cell beside a
        // lists a from saddle to end, node posO of the cell beyond is o's saddle and the new end
        // is one step on. When it lists a the other way, node posO is o's end and the new end is
        // two steps on.
        m_p[i] = n->nodes()[std::size_t(mod4(m_posO[i] + m_dir[i]))];
        m_q[i] = m_c[1 - i]->nodes()[std::size_t(mod4(m_posA[1 - i] + m_dir[i]))];
    }
    if (!m_n[0] && !m_n[1]) return false;
    if (m_e[2] == m_e[0]) return false;
    if (m_mode == 0) {
        double const L = QuadAngleSpread(m_e[1], m_e[2], m_e[3], m_e[0], m_normals);
        double best = 0.0;
        for (int i = 0; i < 2; ++i) {
            if (!usable(i)) continue;
            MSCNode* const other = m_o[i]->node(0);
            // With three arcs at the saddle, going three places round would come back to o itself,
            // and previousEnd would be o's own end.
            if (!other || other->type() != MSCNode::eSaddle || other->arcs().size() <= 3) continue;
            TransformationCandidate const o = makeTransformationCandidate(m_complex, m_o[i]);
            if (o.oppositeEnd == m_q[i]->vertex()) continue;
            double const A = QuadAngleSpread(o.nextEnd, o.oppositeEnd, o.previousEnd, o.end, m_normals);
            double const C = QuadAngleSpread(m_e[1], m_e[2], m_e[3], m_p[i]->vertex(), m_normals);
            double const D = QuadAngleSpread(o.nextEnd, o.oppositeEnd, o.previousEnd, m_q[i]->vertex(), m_normals);
            // Both quads must fall below 0.8 of their present spread, so one cannot pay for the
            // other: from L = 2.0 to C = 1.5 passes, but from A = 1.0 to D = 0.9 fails although
            // the sum drops by 0.6. A present spread of 0, as given for a missing corner, can
            // never be beaten.
            if (!(C < 0.8 * L && D < 0.8 * A)) continue;
            double const gain = (L - C) + (A - D);
            if (gain > best) {
                best = gain;
                m_side = i;
            }
        }
    } else {
        for (int i = 0; i < 2 && m_side < 0; ++i)
            if (usable(i) && areConsecutiveOnCurve(m_p[i]->vertex(), m_q[i]->vertex())) m_side = i;
    }
    if (m_side < 0) return false;
    int const j = m_side;
    MSCNode* const oEnd = m_o[j]->node(1);
    bool const fourAndFour = aEnd->arcs().size() == 4 && oEnd->arcs().size() == 4;
    bool const threeAndThree = m_p[j]->arcs().size() == 3 && m_q[j]->arcs().size() == 3;
    // Each old end loses an arc and each new end gains one. Two old ends of four arcs would both
    // fall to three, which is accepted only when both new ends rise from three to four.
    if (oEnd == m_q[j] || aEnd == m_p[j] || (fourAndFour && !threeAndThree)) m_side = -1;
    return m_side >= 0;
}

// The early returns all come before either arc is cut. The cells are rewired only after the flip
// is accepted, so an undo has to deal with arcs, vertex types and wedges but not with cells.
bool LocalTransformation::apply() {
    if (m_side < 0) return false;
    int const j = m_side;
    MSCArc* const a = m_a;
    MSCArc* const o = m_o[j];
    MSCNode* const S = a->node(0);
    MSCNode* const S2 = o->node(0);
    if (!S || !S2 || a->vertices().size() < 2 || o->vertices().size() < 2) return false;
    a->finalEnd(true);
    o->finalEnd(true);
    double const before = a->m_length + o->m_length;
    // A wedge is found through the second vertex of its arc, so both lookups must come before the
    // arcs are cut back.
    int const wa = findWedgeOfDeepest(m_complex, S->vertex(), a->vertices()[1]);
    int const wo = findWedgeOfDeepest(m_complex, S2->vertex(), o->vertices()[1]);
    VertexStar* const starA = getVertexStar(S->vertex());
    VertexStar* const starO = getVertexStar(S2->vertex());
    if (wa < 0 || wo < 0 || !starA || !starO) return false;
    SavedArc const savedA = save(m_complex, a), savedO = save(m_complex, o);
    // A re-trace that succeeds overwrites the deepest vertex of its wedge, even if the flip is
    // refused afterwards, so the undo needs these copies.
    vx::vector<Wedge> const wedgesA = starA->wedges(), wedgesO = starO->wedges();
    // The old paths stay whole through the searches' refinements, so that an undo can lay them again
    // (their edges are looked up afresh before each search: a search before may have changed the
    // mesh around them).
    auto keep = [&]() {
        vx::vector<TopoMeshEdge> edges;
        for (SavedArc const* saved : {&savedA, &savedO})
            for (std::size_t i = 1; i < saved->vertices.size(); ++i)
                if (TopoMeshEdge const e = edgeBetween(saved->vertices[i - 1], saved->vertices[i])) edges.push_back(e);
        return edges;
    };

    auto cutBack = [&](MSCArc* arc) {
        TopoMeshVertex const second = arc->vertices().size() > 1 ? arc->vertices()[1] : TopoMeshVertex();
        m_complex.truncateArc(arc, 1, true);
        releaseSecondVertex(m_complex, second);
    };
    // Both arcs are cut back before the first search. That search is given o's wedge, whose
    // deepest vertex may now be without an arc; the second search is given none, because a is laid
    // by then.
    cutBack(a);
    cutBack(o);
    bool const c = ConnectFromSaddleToEnd(m_complex, a, m_p[j]->vertex(), wa, starO, wo, true, keep());
    bool const d = c && ConnectFromSaddleToEnd(m_complex, o, m_q[j]->vertex(), wo, nullptr, 0, false, keep());
    a->finalEnd(true);
    o->finalEnd(true);
    double const after = a->m_length + o->m_length;
    // A flip stands only when both arcs found their new ends (and, for the quality, not at more
    // than twice the length).
    bool const accept = c && d && (m_mode != 0 || after <= 2.0 * before);
    if (accept) {
        updateCells();
        return true;
    }
    // Undo: the arcs and the stars exactly as they were; where a path cannot be laid again, the
    // arc is re-traced to its former end (keeping its sector), and only if that fails too is the
    // step given up.
    bool const laidA = restore(m_complex, a, savedA);
    bool const laidO = restore(m_complex, o, savedO);
    // The wedges go back before a re-trace, which reads the deepest vertices of the neighbouring
    // wedges and writes that of its own. Put back later, they would wipe out the new one.
    starA->wedges() = wedgesA;
    starO->wedges() = wedgesO;
    auto retrace = [&](MSCArc* arc, SavedArc const& saved, int w, VertexStar* otherStar, int otherWedge) {
        if (!saved.end || ConnectFromSaddleToEnd(m_complex, arc, saved.end->vertex(), w, otherStar, otherWedge, true))
            return;
        m_complex.setProblemPoint(arc->node(0)->vertex()->point());
        m_complex.setProblemEndPoint(saved.end->vertex()->point());
        throwGridlaneError("Gridlane::LocalTransformation::apply", kFile, __LINE__,
                           "A flip could not be undone: saddle %d, former end %d\n",
                           getVertexTableIndex(arc->node(0)->vertex()), getVertexTableIndex(saved.end->vertex()));
    };
    if (!laidA) retrace(a, savedA, wa, starO, wo);
    if (!laidO) retrace(o, savedO, wo, starA, wa);
    return false;
}

// Rewires the three cells to the flipped arcs. C ends up with the sides o, t4, a and t1; Cp gives
// up a and t1 for t3 and o; N gives up o and t4 for t2 and a. Neighbour entries are located
// through the old arc lists, so the arc slots are rewritten last.
void LocalTransformation::updateCells() {
    int const j = m_side;
    MSCCell* const C = m_c[j];
    MSCCell* const Cp = m_c[1 - j];
    MSCCell* const N = m_n[j];
    MSCArc* const a = m_a;
    MSCArc* const o = m_o[j];
    int const al = m_posA[j], alp = m_posA[1 - j], be = m_posO[j];
    // The sign makes the names hold whichever way the cells run: t1 and t2 meet a's saddle, t3
    // joins a's old end to o's saddle, and t4 joins o's saddle to a's new end.
    int const s = m_dir[j] == 1 ? 1 : -1;
    auto arcOf = [](MSCCell* c, int k) { return c->arcs()[std::size_t(mod4(k))]; };
    auto nbOf = [](MSCCell* c, int k) -> MSCCell*& { return c->neighbours()[std::size_t(mod4(k))]; };
    // The sides and the outer cells are read before the first write, because an outer cell can be
    // one of the three cells being changed.
    MSCArc* const t1 = arcOf(Cp, alp + s);
    MSCCell* const T1 = nbOf(Cp, alp + s);
    MSCArc* const t2 = arcOf(C, al - s);
    MSCCell* const T2 = nbOf(C, al - s);
    MSCArc* const t3 = arcOf(C, al + s);
    MSCCell* const T3 = nbOf(C, al + s);
    MSCArc* const t4 = arcOf(N, be + s);
    MSCCell* const T4 = nbOf(N, be + s);

    // Slots al and al + 2 of C need no new neighbour: Cp stays beyond the first and N beyond the
    // second, while a and o change places between them.
    nbOf(C, al - s) = T1;
    nbOf(C, al + s) = T4;
    nbOf(Cp, alp) = T3;
    nbOf(Cp, alp + s) = C;
    // A degenerate Cp is taken to list t1 twice, at alp + s and alp + 2, which makes T1 the cell
    // Cp itself. Both entries are set here, since setEntry() would reach just one of them.
    if (m_degC[1 - j]) nbOf(Cp, alp + 2) = C;
    nbOf(N, be) = T2;
    nbOf(N, be + s) = C;
    auto setEntry = [](MSCCell* T, MSCArc* t, MSCCell* to) {
        if (!T) return;
        int const k = firstPosition(T->arcs(), t);
        if (k >= 0 && std::size_t(k) < T->neighbours().size()) T->neighbours()[std::size_t(k)] = to;
    };
    if (!m_degC[1 - j]) setEntry(T1, t1, C);
    setEntry(T2, t2, N);
    setEntry(T3, t3, Cp);
    if (T4) {
        // A degenerate N is taken to list t4 twice and to be its own neighbour across it, so the
        // entries are matched by cell and not by arc.
        if (m_degN[j]) {
            for (std::size_t k = 0; k < 4 && k < T4->neighbours().size(); ++k)
                if (T4->neighbours()[k] == N) T4->neighbours()[k] = C;
        } else {
            setEntry(T4, t4, C);
        }
    }

    auto sides = [](MSCArc* t, MSCCell* first, MSCCell* second) {
        t->setCell(0, first);
        t->setCell(1, second);
    };
    // evaluate() starts from the cells stored in the arcs, so these must agree with the neighbour
    // lists for later candidates.
    sides(t1, T1, C);
    sides(t2, T2, N);
    sides(t3, T3, Cp);
    sides(t4, T4, C);
    sides(a, N, C);
    sides(o, Cp, C);

    auto setArc = [](MSCCell* c, int k, MSCArc* x) { c->arcs()[std::size_t(mod4(k))] = x; };
    auto setNode = [](MSCCell* c, int k, MSCNode* x) { c->nodes()[std::size_t(mod4(k))] = x; };
    // Node k closes the side in slot k. With d1 the ring of C from slot al is o to its saddle, t4
    // to a's new end, a to its saddle and t1 to o's new end; otherwise the same ring is run
    // backwards.
    bool const d1 = m_dir[j] == 1;
    setArc(Cp, alp, t3);
    setArc(Cp, alp + s, o);
    setNode(Cp, alp, d1 ? t3->node(0) : t3->node(1));
    setNode(Cp, alp + s, d1 ? o->node(1) : o->node(0));
    setArc(C, al, o);
    setArc(C, al + 1, d1 ? t4 : t1);
    setArc(C, al + 2, a);
    setArc(C, al + 3, d1 ? t1 : t4);
    setNode(C, al, d1 ? o->node(0) : o->node(1));
    setNode(C, al + 1, d1 ? t4->node(1) : t1->node(0));
    setNode(C, al + 2, d1 ? a->node(0) : a->node(1));
    setNode(C, al + 3, d1 ? t1->node(1) : t4->node(0));
    setArc(N, be, t2);
    setArc(N, be + s, a);
    setNode(N, be, d1 ? t2->node(0) : t2->node(1));
    setNode(N, be + s, d1 ? a->node(1) : a->node(0));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Candidates

TransformationCandidate makeTransformationCandidate(MSCImp& complex, MSCArc* arc) {
    // The other ends are read by place relative to the arc: with four arcs and the arc in place 3,
    // the next is 0, the opposite 1 and the previous 2. The saddle's list must therefore be sorted
    // beforehand. Without a saddle, or a place in its list, these three ends stay unset.
    TransformationCandidate c;
    c.complex = &complex;
    c.arc = arc;
    MSCNode* const S = arc->node(0);
    c.saddle = S ? S->vertex() : TopoMeshVertex();
    c.end = arc->finalEnd(true);
    c.length = arc->m_length;
    if (!S) return c;
    c.position = positionIn(S->arcs(), arc);
    vx::vector<MSCArc*> const arcs(S->arcs().begin(), S->arcs().end());
    int const m = int(arcs.size());
    if (c.position < 0 || m == 0) return c;
    auto endAt = [&](int k) { return arcs[std::size_t(wrapIndex(c.position + k, m))]->finalEnd(false); };
    c.oppositeEnd = endAt(2);
    c.nextEnd = endAt(1);
    c.previousEnd = endAt(3);
    return c;
}

// The top is the longest arc, and equal lengths come out in the order they were pushed: 5, 8, 8
// gives the first 8, the second 8, then 5. pop() must compare in exactly the same way or the heap
// breaks.
void CandidateHeap::push(TransformationCandidate const& c) {
    m_entries.push_back({c, m_pushed++});
    std::push_heap(m_entries.begin(), m_entries.end(), [](Entry const& x, Entry const& y) {
        return x.candidate.length < y.candidate.length ||
               (x.candidate.length == y.candidate.length && x.order > y.order);
    });
}

// The heap must not be empty. pop_heap moves the top to the back, where it is copied before being
// removed.
TransformationCandidate CandidateHeap::pop() {
    std::pop_heap(m_entries.begin(), m_entries.end(), [](Entry const& x, Entry const& y) {
        return x.candidate.length < y.candidate.length ||
               (x.candidate.length == y.candidate.length && x.order > y.order);
    });
    TransformationCandidate const c = m_entries.back().candidate;
    m_entries.pop_back();
    return c;
}

void CollectTransformationCandidates(MSCImp& complex, bool ascending, CandidateHeap& heap) {
    vx::vector<MSCNode*> const nodes(complex.nodes().begin(), complex.nodes().end());
    for (MSCNode* S : nodes) {
        if (S->type() != MSCNode::eSaddle) continue;
        // Sorted first, because makeTransformationCandidate() takes the next, opposite and
        // previous ends from the places in this list.
        S->sortArcs();
        if (S->vertex()->onBoundary() || S->arcs().size() != 4) continue;
        vx::vector<MSCArc*> const arcs(S->arcs().begin(), S->arcs().end());
        for (MSCArc* a : arcs) {
            if (a->node(0) != S || a->isAscending() != ascending || a->vertices().size() == 2 || a->m_oneSided) continue;
            heap.push(makeTransformationCandidate(complex, a));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The passes

int LocalTransformationPass(MSCImp& complex, bool ascending, int mode) {
    CandidateHeap heap;
    CollectTransformationCandidates(complex, ascending, heap);
    // Holds the pairs flipped so far, smaller pointer first, so that (a, o) and (o, a) are one
    // key. A kept flip queues its arc again only for a new pair; without this, two arcs could flip
    // back and forth without end.
    std::set<std::pair<MSCArc*, MSCArc*>> flipped;
    int accepted = 0;
    // The evaluations read the same corner normals many times over; only a flip changes the mesh.
    VertexNormalCache normals;
    while (!heap.empty()) {
        TransformationCandidate const c = heap.pop();
        LocalTransformation flip(complex, c, mode, normals);
        if (!flip.evaluate()) continue;
        bool const kept = flip.apply();
        // Cleared after an undone flip too, because its searches may have refined and merged the
        // mesh.
        normals.clear();
        if (!kept) continue;
        ++accepted;
        MSCArc* const o = flip.partner();
        std::pair<MSCArc*, MSCArc*> const pair = std::minmax(c.arc, o);
        if (flipped.insert(pair).second) heap.push(makeTransformationCandidate(complex, c.arc));
    }
    return accepted;
}

// A mode of 0 or less runs one ascending and one descending pass on angles. A higher mode chooses
// by the feature curves, and its value is also the number of rounds of both passes.
void LocalTransformations(MSCImp& complex, int mode) {
    if (mode <= 0) {
        LocalTransformationPass(complex, true, 0);
        LocalTransformationPass(complex, false, 0);
        return;
    }
    struct Tables {
        // Runs on a throw as well, so the static tables never outlive the call that filled them.
        ~Tables() {
            s_curveSegments.clear();
            s_vertexSegments.clear();
            s_typesOf = nullptr;
        }
    } tables;
    s_typesOf = &complex;
    vxGeom::TopoMesh& mesh = *complex.mesh();
    int number = 0;
    // The numbers run from 0 without gaps, so they can index s_vertexSegments directly.
    for (TopoMeshVertex v : mesh.vertices()) setVertexNumber(v, number++);
    s_vertexSegments.assign(std::size_t(number), {});
    collectCurveSegments(mesh, s_curveSegments);
    for (std::size_t i = 0; i < s_curveSegments.size(); ++i) {
        for (TopoMeshVertex v : s_curveSegments[i].vertices) {
            int const n = getVertexNumber(v);
            if (n < 0 || n >= number) continue;
            vx::vector<int>& list = s_vertexSegments[std::size_t(n)];
            // Segments are taken in rising order, so a vertex met again within segment i already
            // has i at the back of its list and is not entered twice.
            if (list.empty() || list.back() != int(i)) list.push_back(int(i));
        }
    }
    for (int round = 0; round < mode; ++round) {
        LocalTransformationPass(complex, true, mode);
        LocalTransformationPass(complex, false, mode);
    }
}

void ClearCells(MSCImp& complex) { ReleaseCells(complex); }

// The flips need the cells on both sides of an arc, so the topology is built first and the cells
// are released once the passes are done.
void ImproveQuality(MSCImp& complex, int mode) {
    // The cells are only read here: the build keeps the arcs of the cells it leaves out (reset
    // also when the build throws).
    struct KeepArcs {
        MSCImp& c;
        explicit KeepArcs(MSCImp& complex) : c(complex) { c.m_keepArcsOfLostCells = true; }
        ~KeepArcs() { c.m_keepArcsOfLostCells = false; }
    };
    {
        KeepArcs const keep(complex);
        BuildMSCTopology(complex);
    }
    LocalTransformations(complex, mode);
    ClearCells(complex);
}

// ---------------------------------------------------------------------------------------------
// Re-tracing an arc from its saddle

void GetSeedAndLeftVertices(TopoMeshVertex s, TopoMeshVertex previousDeepest, TopoMeshVertex nextDeepest,
                            bool onBoundary, TopoMeshFace& seed, vx::vector<TopoMeshVertex>& vertices,
                            vx::vector<TopoMeshEdge>& halfEdges) {
    // The seed is the face at the previous deepest vertex's place in the fan. The lists take the
    // ring from the next deepest vertex round to the previous one, both included: in a ring of 6
    // with the previous at 1 and the next at 4 they hold 4, 5, 0, 1 and leave out 2 and 3. Either
    // vertex missing from the ring is an error.
    vertices.clear();
    halfEdges.clear();
    seed = TopoMeshFace();
    VertexFan const fan(s);
    int const d = lastPosition(fan.ring, previousDeepest);
    int const e = lastPosition(fan.ring, nextDeepest);
    if (d < 0 || e < 0)
        throwGridlaneError("Gridlane::GetSeedAndLeftVertices", kFile, 189, "localIndex_prev == -1 || localIndex_next == -1!\n");
    if (std::size_t(d) < fan.faces.size()) seed = fan.faces[std::size_t(d)];
    // The ring of a boundary vertex is open, so it cannot be followed round from the next to the
    // previous; the lists stay empty.
    if (onBoundary) return;
    int const n = int(fan.ring.size());
    for (int k = e;; k = (k + 1) % n) {
        vertices.push_back(fan.ring[std::size_t(k)]);
        halfEdges.push_back(fan.spokes[std::size_t(k)]);
        if (k == d) break;
    }
}

// Takes out of the region the ring vertices from the deepest of wedge w + 1 round to that of wedge
// w - 1, both included. A path through the region then leaves the saddle between its two
// neighbours, which keeps the cyclic order of the four arcs. The rest keeps its order and loses
// repeated vertices. Without exactly four wedges, or with one of the two off the ring, the region
// is left as it is.
void KeepWedgeSector(MSCImp& /*complex*/, vx::vector<TopoMeshVertex>& region, VertexStar const* star, int w) {
    if (!star || star->wedges().size() != 4) return;
    vx::vector<TopoMeshVertex> ring;
    vx::vector<TopoMeshEdge> spokes;
    oneRing(star->vertex(), ring, spokes);
    int const from = ringIndex(ring, star->wedges()[std::size_t(wrapIndex(w + 1, 4))].deepest());
    int const to = ringIndex(ring, star->wedges()[std::size_t(wrapIndex(w - 1, 4))].deepest());
    if (from < 0 || to < 0) return;
    std::set<TopoMeshVertex> removed;
    int const n = int(ring.size());
    for (int k = from;; k = (k + 1) % n) {
        removed.insert(ring[std::size_t(k)]);
        if (k == to) break;
    }
    vx::vector<TopoMeshVertex> kept;
    std::set<TopoMeshVertex> seen;
    for (TopoMeshVertex v : region)
        if (!removed.count(v) && seen.insert(v).second) kept.push_back(v);
    region.swap(kept);
}

// Gives -1 when s has no star or no wedge has v as its deepest vertex. It finds the wedge of an
// arc from the arc's second vertex, a match that ConnectFromSaddleToEnd() renews after each new
// path.
int findWedgeOfDeepest(MSCImp& /*complex*/, TopoMeshVertex s, TopoMeshVertex v) {
    VertexStar const* const star = getVertexStar(s);
    if (!star) return -1;
    for (std::size_t i = 0; i < star->wedges().size(); ++i)
        if (star->wedges()[i].deepest() == v) return int(i);
    return -1;
}

// Traces an arc that was cut back to its saddle to a given end, leaving through wedge w: first on
// the mesh as it is, then on up to two refinements. On success the wedge and the type of the
// second vertex follow the new path. On false the caller has to put the arc back. A star of three
// wedges accepts only the middle one, w = 1.
bool ConnectFromSaddleToEnd(MSCImp& complex, MSCArc* arc, TopoMeshVertex end, int w, VertexStar* otherStar,
                            int otherWedge, bool keepSector, vx::vector<TopoMeshEdge> const& keepEdges) {
    static char const* const kFunction = "Gridlane::ConnectFromSaddleToEnd";
    MSCNode* const S = arc->node(0);
    TopoMeshVertex const s = S->vertex();
    VertexStar* const star = getVertexStar(s);
    int const c = star ? int(star->wedges().size()) : 0;
    // The count is 0 when there is no star, so this also stops that case before the star is used.
    if (c <= 2) throwGridlaneError(kFunction, kFile, 221, "pS->wedges().size() == 3 && indexWedgeDeepest != 1!\n");
    if (c == 3 && w != 1) throwGridlaneError(kFunction, kFile, 219, "pS->wedges().size() == 3 && indexWedgeDeepest != 1!\n");
    if (w < 0 || w >= c) throwGridlaneError(kFunction, kFile, __LINE__, "The wedge is not a wedge of the star\n");

    // Run again after each refinement, because splitting the edges at s gives it new ring vertices
    // and spokes.
    auto seedAndLeft = [&](TopoMeshFace& seed, vx::vector<TopoMeshVertex>& left, vx::vector<TopoMeshEdge>& leftEdges) {
        GetSeedAndLeftVertices(s, star->wedges()[std::size_t(wrapIndex(w - 1, c))].deepest(),
                               star->wedges()[std::size_t(wrapIndex(w + 1, c))].deepest(), s->onBoundary(), seed,
                               left, leftEdges);
    };
    TopoMeshFace seed;
    vx::vector<TopoMeshVertex> left;
    vx::vector<TopoMeshEdge> leftEdges;
    seedAndLeft(seed, left, leftEdges);
    vx::vector<TopoMeshVertex> V;
    vx::vector<TopoMeshFace> F;
    vx::vector<TopoMeshEdge> E;
    vx::vector<MSCArc*> A;
    collectRegion(complex, seed, nullptr, V, F, E, false, false, 0);
    if (keepSector) KeepWedgeSector(complex, V, star, w);
    collectRegionArcs(complex, F, A);

    // Region and arcs are copied for each attempt, so a failed one leaves V and A as they were
    // collected.
    auto attempt = [&](vx::vector<TopoMeshVertex> region) {
        vx::vector<MSCArc*> arcs = A;
        return ConnectAlongRegionPath(complex, seed, s, end, arc, region, left, leftEdges, arcs, 1);
    };
    bool connected = attempt(V);
    // The edges to keep whole are found afresh before each refinement (the merging back of the level
    // before may have replaced them), and their ends are never merged away.
    vx::vector<std::pair<TopoMeshVertex, TopoMeshVertex>> keepPairs;
    for (TopoMeshEdge e : keepEdges)
        if (e) keepPairs.emplace_back(e->origin(), e->destination());
    auto keepNow = [&]() {
        vx::vector<TopoMeshEdge> edges;
        for (auto const& [u, v] : keepPairs)
            if (TopoMeshEdge const e = edgeBetween(u, v)) edges.push_back(e);
        return edges;
    };
    vx::vector<TopoMeshVertex> kept = V;
    for (auto const& [u, v] : keepPairs) {
        kept.push_back(u);
        kept.push_back(v);
    }
    // Refinements: each refines the region of the level before; what succeeds is merged back.
    vx::vector<TopoMeshVertex> levelV = V;
    vx::vector<TopoMeshFace> levelF = F;
    vx::vector<TopoMeshEdge> levelE = E;
    vx::vector<TopoMeshVertex> refinedV;
    vx::vector<TopoMeshFace> refinedF;
    vx::vector<TopoMeshEdge> refinedE;
    // Refining splits every edge of the region, and the complex's element tables never give an
    // index back: on the large flat regions of CAD parts, hundreds of failing re-traces each
    // refining tens of thousands of faces made the tables grow by gigabytes. A region that large is
    // not refined (its re-trace fails, and a flip is undone).
    constexpr std::size_t kMaxRefinedFaces = 5000;
    bool const refinable = F.size() <= kMaxRefinedFaces;
    for (int level = 1; !connected && refinable && level <= 2; ++level) {
        if (level == 2)
            logMessage("##The new region vertices is splitted by a conflicted saddle deepest! Tesselate one more time!\n");
        refinedV.clear();
        refinedF.clear();
        refinedE.clear();
        refineRegion(complex, seed, nullptr, keepNow(), levelV, levelF, levelE, refinedV, refinedF, refinedE, false,
                     false);
        // While one arc of a flip is traced, the other may still be cut back. The deepest vertex
        // of its wedge goes back to regular after each refinement, unless an arc runs through it.
        if (otherStar && otherWedge >= 0 && std::size_t(otherWedge) < otherStar->wedges().size()) {
            TopoMeshVertex const d = otherStar->wedges()[std::size_t(otherWedge)].deepest();
            if (d && complex.isSaddleDeepest(d) && !complex.getVertexArc(d)) complex.setVertexType(d, eRegular);
        }
        if (keepSector) KeepWedgeSector(complex, refinedV, star, w);
        seedAndLeft(seed, left, leftEdges);
        connected = attempt(refinedV);
        if (!connected && level == 2) {
            complex.setProblemPoint(s->point());
            complex.setProblemEndPoint(end->point());
            for (TopoMeshVertex v : levelV) complex.appendProblemPath(v->point());
            logMessage("Can't find a path! start index = %d, end index = %d\n", getVertexTableIndex(s),
                       getVertexTableIndex(end));
        }
        // Runs after a failed attempt as well as a successful one, so the refinement is merged
        // back either way. Both levels pass the original F and kept list, and what stands in the
        // refined lists afterwards is the region that the second level refines.
        coarsenRegion(complex, kept, F, refinedV, refinedE, refinedF);
        levelV = refinedV;
        levelF = refinedF;
        levelE = refinedE;
        if (!connected && level == 2) return false;
    }
    if (!connected) return false;

    TopoMeshVertex const second = arc->vertices().size() > 1 ? arc->vertices()[1] : TopoMeshVertex();
    if (!second) return false;
    // With four wedges, the opposite one belongs to another arc of the saddle. A path that sets
    // off there counts as an error and not as a failed search.
    if (c == 4 && second == star->wedges()[std::size_t(wrapIndex(w + 2, 4))].deepest()) {
        complex.setProblemPoint(s->point());
        complex.setProblemEndPoint(end->point());
        complex.appendProblemPath(second->point());
        throwGridlaneError(kFunction, kFile, 321,
                           "pS->wedges().size() == 4 && arc->vertices()[1] == "
                           "pS->wedges()[(indexWedgeDeepest+2)%%4].deepest()");
    }
    // findWedgeOfDeepest() recognises an arc's wedge by the arc's second vertex. Without this
    // update the next flip of the arc would not find its wedge and would be given up.
    Wedge& wedge = star->wedges()[std::size_t(w)];
    wedge.m_deepest = second;
    if (std::find(wedge.m_vertices.begin(), wedge.m_vertices.end(), second) == wedge.m_vertices.end())
        wedge.m_vertices.push_back(second);
    // Only a regular vertex takes the mark, so an extremum reached in a single edge keeps its
    // type.
    if (complex.isRegular(second))
        complex.setVertexType(second, arc->isAscending() ? eAscendingSaddleDeepest : eDescendingSaddleDeepest);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Measures

vxLinear::Normal VertexNormalCache::normal(TopoMeshVertex v) {
    // A normal is computed once and then reused until the cache is cleared, so whoever changes the
    // mesh must clear it.
    auto const [it, added] = m_normals.try_emplace(v);
    if (added) it->second = vertexNormal(v);
    return it->second;
}

double QuadAngleSpread(TopoMeshVertex w0, TopoMeshVertex w1, TopoMeshVertex w2, TopoMeshVertex w3) {
    VertexNormalCache normals;
    return QuadAngleSpread(w0, w1, w2, w3, normals);
}

double QuadAngleSpread(TopoMeshVertex w0, TopoMeshVertex w1, TopoMeshVertex w2, TopoMeshVertex w3,
                       VertexNormalCache& normals) {
    // The result is the largest corner angle minus the smallest: 0 for a square, about 1.05 for a
    // flat rhombus of 60 and 120 degrees. The corners must run counterclockwise about their
    // normals, or convex corners are read as reflex. A missing corner gives 0, the same as a
    // perfect quad.
    constexpr double kPi = 3.14159265358979323846;
    TopoMeshVertex const w[4] = {w0, w1, w2, w3};
    double largest = -1.0, smallest = 1e300;
    for (int k = 0; k < 4; ++k) {
        if (!w[k] || !w[(k + 3) % 4] || !w[(k + 1) % 4]) return 0.0;
        vxLinear::Normal const n = normals.normal(w[k]);
        vxLinear::Vector u = w[(k + 3) % 4]->point() - w[k]->point();
        vxLinear::Vector t = w[(k + 1) % 4]->point() - w[k]->point();
        double const lu = u.length(), lt = t.length();
        // A corner on top of a neighbour has no angle: the quad is as bad as it gets.
        if (lu == 0.0 || lt == 0.0) return 2.0 * kPi;
        u = u / lu;
        t = t / lt;
        double x = u.x * t.x + u.y * t.y + u.z * t.z;
        // Rounding can push the product of two unit vectors slightly past 1, where acos has no
        // value.
        x = std::clamp(x, -0.99999999, 0.99999999);
        double angle = std::acos(x);
        // Above 175 degrees a corner counts as straight. At 5 degrees or less the reflex test is
        // skipped, since the cross product of nearly parallel vectors has no reliable direction.
        if (angle > 3.0543261909900767) {
            angle = kPi;
        } else if (angle > 0.08726646259971647) {
            vxLinear::Vector const cross(u.y * t.z - u.z * t.y, u.z * t.x - u.x * t.z, u.x * t.y - u.y * t.x);
            // With u towards the previous corner and t towards the next, the cross product points
            // against the normal at a convex corner. A positive product therefore means a reflex
            // corner, and 90 degrees becomes 270.
            if (cross.x * n.x + cross.y * n.y + cross.z * n.z > 0.0) angle = 2.0 * kPi - angle;
        }
        largest = std::max(largest, angle);
        smallest = std::min(smallest, angle);
    }
    // The angles of a flat quad add up to 360 degrees, so four of them below 45 mean a folded one,
    // which would otherwise look regular. With 0.1 at each corner the result is 2 pi - 0.1, about
    // 6.18, instead of 0.
    double const top = largest < kPi / 4.0 ? 2.0 * kPi : largest;
    return top - smallest;
}

bool areConsecutiveOnCurve(TopoMeshVertex x, TopoMeshVertex y) {
    auto segmentsOf = [](TopoMeshVertex v) -> vx::vector<int> const* {
        int const n = v ? getVertexNumber(v) : -1;
        if (n < 0 || std::size_t(n) >= s_vertexSegments.size()) return nullptr;
        return &s_vertexSegments[std::size_t(n)];
    };
    vx::vector<int> const* sx = segmentsOf(x);
    vx::vector<int> const* sy = segmentsOf(y);
    if (!sx || !sy || sx->empty() || sy->empty()) return false;
    // The first segment that both vertices share decides. Along r, x, s, y with x and y extrema,
    // the walk starts at x, passes s if it is no extremum and returns true at y; if s is a maximum
    // or minimum, it returns false there.
    for (int i : *sx) {
        if (std::find(sy->begin(), sy->end(), i) == sy->end()) continue;
        if (i < 0 || std::size_t(i) >= s_curveSegments.size()) return false;
        // After the first of the two along the segment, the first extremum met decides.
        bool started = false;
        for (TopoMeshVertex v : s_curveSegments[std::size_t(i)].vertices) {
            if (!started) {
                started = v == x || v == y;
                continue;
            }
            if (s_typesOf && (s_typesOf->isMaximum(v) || s_typesOf->isMinimum(v))) return v == x || v == y;
        }
        return false;
    }
    return false;
}

} // namespace Gridlane
