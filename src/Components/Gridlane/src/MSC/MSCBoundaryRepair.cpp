/*
 * Sorts saddle arcs near the mesh boundary into numbered repair cases, mainly by the valences of
 * the extrema around the saddle, and carries the repairs out on the complex.
 * classifyBoundaryCandidate stores the case number in the candidate's value; CancelBadBoundary
 * decodes it, orders the saddle's ends, has removeBoundarySaddlesBetween clear away neighbouring
 * saddles, and then merges, moves or turns round extrema. Node types, arc directions, vertex types
 * and the wedges in the saddles' stars describe the same layout, so a repair changes them
 * together. Deleting arcs can free extrema, so the order of deletions and lookups matters.
 */
#include "MSC/MSCBoundaryRepair.h"

#include <algorithm>

#include "Log.h"
#include "MSC/MSCLocalTransformation.h"
#include "WaveScalarField.h"

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;

namespace Gridlane {

namespace {

// Passed as the file name with the errors thrown below.
constexpr char const* kFile = mscfile::kPersistence;

// A null node counts as valence 0, so callers can compare the valence of an end that may be
// missing without a check of its own.
int valence(MSCNode const* n) { return n ? int(n->arcs().size()) : 0; }
bool onBoundary(MSCNode const* n) { return n && n->vertex()->onBoundary(); }
bool isCorner(MSCNode const* n) { return n && isVertexCorner(n->vertex()); }
bool isExtremum(MSCNode const* n) { return n && (n->type() == MSCNode::eMaximum || n->type() == MSCNode::eMinimum); }

// Records the place of the trouble on the complex before throwing, because nothing after the throw
// would run. A null vertex skips that step. The message goes through "%s", so a percent sign in it
// is printed as it stands.
[[noreturn]] void fail(MSCImp& complex, TopoMeshVertex at, char const* function, int line, char const* message) {
    if (at) complex.setProblemPoint(at->point());
    throwGridlaneError(function, kFile, line, "%s", message);
}

// The boundary loop through v, in the direction of its boundary half-edges.
vx::vector<TopoMeshVertex> loopOf(TopoMeshVertex v) {
    // A null or interior vertex gives an empty loop. Callers rely on this: their walks then do
    // nothing and their counts stay 0.
    vx::vector<TopoMeshVertex> loop;
    if (v && v->onBoundary()) CollectBoundaryLoopVertices(v, loop, TopoMeshVertex());
    return loop;
}

// The corners the patch layout will have on the boundary loop through v: its extrema and its
// saddles of three or more arcs (a saddle of two arcs makes no corner).
int layoutCornersOnLoop(MSCImp& complex, TopoMeshVertex v) {
    int corners = 0;
    for (TopoMeshVertex w : loopOf(v)) {
        MSCNode const* const node = complex.getVertexNode(w);
        // A vertex without a node is not counted. A loop with three extrema, one saddle of three
        // arcs and two saddles of two arcs has 3 + 1 = 4 corners.
        if (isExtremum(node) || (node && node->type() == MSCNode::eSaddle && valence(node) >= 3)) ++corners;
    }
    return corners;
}

// Releases the saddle's vertex (unless that was done already) and frees the node, which has no
// arcs left.
void freeSaddle(MSCImp& complex, MSCNode* saddle) {
    // In case 9 of CancelBadBoundary an extremum may have been merged onto the saddle's vertex
    // before this call. The vertex then belongs to that other node, and releasing it here would
    // take it away from the extremum.
    if (complex.getVertexNode(saddle->vertex()) == saddle) ReleaseSaddleVertex(complex, saddle->vertex());
    complex.freeNode(saddle);
}

// A node with all its arcs (their candidates erased); extrema left without arcs stay for the
// merges that follow.
void deleteNodeWithArcs(MSCImp& complex, CandidateList& list, MSCNode* node) {
    // Works on a copy, since deleting an arc changes the node's own arc list while the loop runs.
    vx::vector<MSCArc*> const arcs(node->arcs().begin(), node->arcs().end());
    for (MSCArc* a : arcs) {
        // Candidates refer to arcs by pointer, so they have to leave the list before the arc they
        // name is deleted.
        eraseCandidates(list, a);
        complex.deleteArc(a, false, false, false);
    }
    freeSaddle(complex, node);
}

// Turns a maximum into a minimum or the reverse, on the node and on its vertex alike. The arcs
// into x are not touched: callers switch the ones that stay and cut back the others, which are
// later traced to an extremum of the old kind.
void switchExtremum(MSCImp& complex, MSCNode* x) {
    bool const wasMaximum = x->type() == MSCNode::eMaximum;
    x->m_type = wasMaximum ? MSCNode::eMinimum : MSCNode::eMaximum;
    complex.setVertexType(x->vertex(), wasMaximum ? eMinimum : eMaximum);
}

// The arc runs the other way now; its second vertex, a deepest of the old kind, follows.
void switchArc(MSCImp& complex, MSCArc* a) {
    bool const wasAscending = a->isAscending();
    a->m_type = wasAscending ? MSCArc::eDescending : MSCArc::eAscending;
    if (a->vertices().size() > 1) {
        TopoMeshVertex const second = a->vertices()[1];
        int const oldDeepest = wasAscending ? eAscendingSaddleDeepest : eDescendingSaddleDeepest;
        // Only a mark of the arc's old direction is replaced. A second vertex of any other type,
        // for instance the extremum itself on a very short arc, keeps its type.
        if (complex.getVertexType(second) == oldDeepest)
            complex.setVertexType(second, wasAscending ? eDescendingSaddleDeepest : eAscendingSaddleDeepest);
    }
}

// Position of the wedge with this deepest vertex in the star, or -1 if there is no star or no such
// wedge. The position is the number that ConnectFromSaddleToEnd takes to trace an arc.
int wedgeOf(VertexStar const* star, TopoMeshVertex deepest) {
    if (!star) return -1;
    for (std::size_t k = 0; k < star->wedges().size(); ++k)
        if (star->wedges()[k].deepest() == deepest) return int(k);
    return -1;
}

// What is needed to trace an arc again after it was cut back: the arc, the wedge it left its
// saddle through (-1 if not found) and its former second vertex, whose deepest mark may have
// become stale.
struct Remembered {
    MSCArc* arc;
    int wedge;
    TopoMeshVertex second;
};

// x's arcs but the excluded ones: remembered (wedge at their saddle, second vertex) and cut back to
// their saddle.
vx::vector<Remembered> rememberAndCutBack(MSCImp& complex, CandidateList& list, MSCNode* x,
                                          vx::vector<MSCArc*> const& excluded) {
    vx::vector<Remembered> out;
    vx::vector<MSCArc*> const arcs(x->arcs().begin(), x->arcs().end());
    for (MSCArc* a : arcs) {
        // Only arcs that end at x are taken. The excluded ones keep their course, because the
        // caller turns them round or deletes them together with their saddle.
        if (a->node(1) != x || std::find(excluded.begin(), excluded.end(), a) != excluded.end()) continue;
        if (a->vertices().size() < 2 || !a->node(0)) continue;
        TopoMeshVertex const second = a->vertices()[1];
        // The second vertex and its wedge are read before truncateArc, which takes that vertex off
        // the arc.
        out.push_back({a, wedgeOf(getVertexStar(a->node(0)->vertex()), second), second});
        eraseCandidates(list, a);
        complex.truncateArc(a, 1, false);
    }
    return out;
}

// Second vertices left on no arc that are deepests become regular; then every remembered arc is
// traced again from its wedge to v. An arc that cannot be traced is deleted (logged): no open arc
// stays behind.
void reconnect(MSCImp& complex, vx::vector<Remembered> const& remembered, TopoMeshVertex v) {
    // All stale marks are cleared in a pass of their own, before the first trace starts. A second
    // vertex that still lies on some arc keeps its type.
    for (Remembered const& r : remembered)
        if (!VertexOnArc(complex, r.second) && complex.isSaddleDeepest(r.second)) complex.setVertexType(r.second, eRegular);
    for (Remembered const& r : remembered) {
        bool ok = false;
        // A wedge of -1 leaves ok false, so such an arc is deleted just like one whose trace
        // fails.
        if (r.wedge >= 0) ok = ConnectFromSaddleToEnd(complex, r.arc, v, r.wedge, nullptr, 0, false);
        if (!ok) {
            logMessage("## A separatrix could not be traced again after a boundary repair; removed\n");
            complex.deleteArc(r.arc, false, false, false);
        }
    }
}

// The first boundary arc into x from a boundary saddle other than s.
MSCArc* boundaryArcInto(MSCNode* x, MSCNode const* s) {
    // Returns null when there is no such arc. The repairs that need it then stop before they have
    // changed anything. Skipping s matters because s itself may have a boundary arc into x.
    for (MSCArc* a : x->arcs()) {
        MSCNode const* const t = a->node(0);
        if (a->node(1) == x && t && t != s && t->type() == MSCNode::eSaddle && onBoundary(t) && a->isBoundaryArc()) return a;
    }
    return nullptr;
}

// A new extremum node of the given kind at v.
MSCNode* newExtremum(MSCImp& complex, TopoMeshVertex v, bool maximum) {
    // The vertex type and the node type are set together, so that later traces and lookups agree
    // on the kind of the extremum.
    complex.setVertexType(v, maximum ? eMaximum : eMinimum);
    return complex.createNode(v, maximum ? MSCNode::eMaximum : MSCNode::eMinimum, nullptr);
}

// Splits the opposite edge of fan face k of v at its midpoint; the new vertex.
TopoMeshVertex splitFanEdge(MSCImp& complex, VertexFan const& fan, std::size_t k) {
    // The fan describes the mesh as it was before the split, so callers do not use it again after
    // this call. The new vertex is the midpoint of the edge, and the caller gives it its type.
    TopoMeshEdge const e = fan.opposite[k];
    TopoMeshVertex w;
    splitEdge(w, complex, fan.faces[k], e, e->origin()->point() + 0.5 * (e->destination()->point() - e->origin()->point()));
    return w;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Boundary walks

bool onSameBoundaryLoop(TopoMeshVertex v, vx::vector<TopoMeshVertex> const& vertices) {
    // With a null or interior v the loop is empty, and the answer is false unless the list of
    // vertices is empty too.
    vx::vector<TopoMeshVertex> const loop = loopOf(v);
    // Vertex indices serve as membership marks, so any index the loop's vertices held before is
    // lost. A vertex off the loop must not come in with index 1, or it would be taken for a
    // member.
    for (TopoMeshVertex w : loop) setVertexIndex(w, 1);
    bool all = true;
    for (TopoMeshVertex w : vertices)
        if (!w || getVertexIndex(w) != 1) {
            all = false;
            break;
        }
    // The marks are removed on every outcome, which is why the loop above breaks instead of
    // returning.
    for (TopoMeshVertex w : loop) setVertexIndex(w, -1);
    return all;
}

// Saddles met on the way from a to b in loop order, so swapping a and b gives the other side of
// the loop. If b is not on a's loop the walk covers the whole loop; if a is not on the boundary
// the result is empty. Callers compare the count with the one their case expects.
vx::vector<MSCNode*> boundarySaddlesBetween(MSCImp& complex, TopoMeshVertex a, TopoMeshVertex b) {
    vx::vector<MSCNode*> out;
    vx::vector<TopoMeshVertex> const loop = loopOf(a);
    for (std::size_t k = 1; k < loop.size(); ++k) {
        TopoMeshVertex const v = loop[k];
        // A vertex typed as a saddle but without a node is passed over, so the result holds no
        // null pointers.
        if (complex.isSaddle(v))
            if (MSCNode* n = complex.getVertexNode(v)) out.push_back(n);
        // The test comes after the collecting step, so b itself is included if it is a saddle.
        if (v == b) break;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Classification

bool RepairKeepsLayoutCornersOnLoops(MSCImp& complex, MSCNode const* saddle) {
    // A repair merges or moves up to two boundary extrema of a loop: on a loop of four corners or
    // fewer it could leave two, and the layout's patches would then close over the hole the loop
    // bounds.
    constexpr int kFewestCornersToRepair = 5;
    // A missing saddle touches no loop and therefore does not hold a repair back.
    if (!saddle) return true;
    vx::vector<TopoMeshVertex> ends;
    if (onBoundary(saddle)) ends.push_back(saddle->vertex());
    for (MSCArc const* a : saddle->arcs())
        if (onBoundary(a->node(1))) ends.push_back(a->node(1)->vertex());
    // Each boundary end has its own loop counted, since the ends can lie on different loops. With
    // no end on the boundary the list is empty and the answer is true. Five corners pass and four
    // do not.
    return std::all_of(ends.begin(), ends.end(),
                       [&](TopoMeshVertex v) { return layoutCornersOnLoop(complex, v) >= kFewestCornersToRepair; });
}

// Returns a candidate whose value is the number of the repair case, or an empty candidate if no
// case fits. The ends are q (the candidate's), r (the opposite), n (the next) and p (the previous,
// for four arcs); Bq, Br, Bs and Bp are the counts the tests compare, with Bs going with n. Tests
// run from the saddle's arc count to which ends lie on the boundary and then to the counts, so
// their order decides between overlapping cases.
SimplificationCandidate MSCImp::classifyBoundaryCandidate(MSCArc* arc) {
    SimplificationCandidate none;
    SaddleInfo info;
    if (!readSaddleInfo(*this, arc, info, eSimplifyBadBoundary)) return none;
    MSCNode* const s = arc->node(0);
    auto result = [&](int boundaryCase) {
        SimplificationCandidate c;
        // The arc is the candidate chosen by readSaddleInfo, which need not be the arc passed in.
        c.arc = info.candidate;
        c.value = float(boundaryCase);
        return c;
    };
    MSCNode* const q = info.candidate->node(1);
    MSCNode* const r = info.opposite->node(1);
    MSCNode* const n = info.next->node(1);
    MSCNode* const p = info.previous ? info.previous->node(1) : nullptr;
    int const Bq = info.Bq, Br = info.Br, Bs = info.Bs, Bp = info.Bp;
    // The short lists given here leave out the extremum whose loop is walked, since it lies on
    // that loop anyway.
    auto onLoopOf = [](MSCNode* of, std::initializer_list<MSCNode*> nodes) {
        vx::vector<TopoMeshVertex> vs;
        for (MSCNode* x : nodes) vs.push_back(x->vertex());
        return onSameBoundaryLoop(of->vertex(), vs);
    };
    bool const saddleOnBoundary = s->vertex()->onBoundary();
    int const arcCount = valence(s);

    if (arcCount == 4 && p) {
        bool const allFour = onBoundary(q) && onBoundary(r) && onBoundary(n) && onBoundary(p);
        if (saddleOnBoundary) {
            // The count tests come first, so the walk round the loop is made only for saddles that
            // can still qualify. The corner tests keep q and n from being corners; q is the
            // extremum that case 11 later merges onto r.
            if (allFour && Bq == 2 && Bs == 2 && Br >= 4 && Bp >= 4 && !isCorner(q) && !isCorner(n) &&
                onLoopOf(p, {q, r, n}))
                return result(11);
            return none;
        }
        if (allFour) {
            if (Bq == 3 && Br >= 4 && Bs == 3 && Bp >= 4 && !isCorner(q) && !isCorner(n) && onLoopOf(p, {q, r, n}))
                return result(0);
            return none;
        }
        if (onBoundary(q) && onBoundary(n) && onBoundary(p) && !onBoundary(r)) {
            if (Bq == 3) {
                // This test overlaps with case 5 below. With Bq 3, Br 4, Bs 5 and Bp 4 both fit:
                // case 6 is chosen if q, n and p share a loop, and case 5 only if they do not.
                if (Bs > 2 && Bp > 2 && Br > 1) {
                    if (isCorner(q)) return none;
                    if (onLoopOf(p, {q, n})) return result(6);
                }
                // One of n and p must have more than four arcs, because the repair of case 5 looks
                // for exactly such an extremum to turn round.
                if (Br == 4 && ((Bs >= 5 && Bp == 4) || (Bs == 4 && Bp >= 5)) && !isCorner(q)) return result(5);
                return none;
            }
            if (Bq == 4 && Bs == 4 && Bp == 4) {
                if (onLoopOf(p, {q, n})) {
                    vx::vector<MSCNode*> const between = boundarySaddlesBetween(*this, p->vertex(), n->vertex());
                    // The count of four matches the check in removeBoundarySaddlesBetween, which
                    // takes out the middle two. The last saddle must have four arcs because the
                    // repair strips it down to its boundary arcs.
                    if (between.size() == 4 && valence(between[3]) == 4) return result(3);
                }
                return none;
            }
            return none;
        }
        if (!onBoundary(q)) {
            if (onBoundary(r) && onBoundary(n) && onBoundary(p)) {
                if (Bq == 3 && Br == 3 && Bs >= 4 && Bp >= 4 && onLoopOf(n, {r, p})) return result(1);
                return none;
            }
            // Reached when q is interior and at least one other end is interior too. Case 1 makes
            // CancelBadBoundary return before it changes anything.
            if (Bq == 2 && Br > 2 && Bs > 2 && Bp > 2) return result(1);
        }
        return none;
    }

    if (arcCount == 3 && saddleOnBoundary) {
        if (onBoundary(q) && onBoundary(r) && onBoundary(n)) {
            if (Bq == 6) {
                // The two patterns mirror each other: one of r and n has valence four and the
                // other two. Once the saddle's arcs are gone, the one with two has a single arc
                // left, and that is what the repair looks for.
                if ((Br == 4 && Bs == 2 && onLoopOf(q, {r, n})) || (Br == 2 && Bs == 4 && onLoopOf(n, {q, r})))
                    return result(4);
                return none;
            }
            if (Bq == 4) {
                // The end with valence two must be a corner on the same loop for case 10, which
                // turns that end round instead of moving it. Otherwise case 9 removes the saddle.
                if (Br == 4 && Bs == 2) return result(isCorner(n) && onLoopOf(q, {r, n}) ? 10 : 9);
                if (Br == 2 && Bs == 4) return result(isCorner(r) && onLoopOf(n, {q, r}) ? 10 : 9);
                if (Br == 2) return result(9);
                if (Bs == 2) return result(9);
                return none;
            }
            if (Bq == 5) return Br == 2 || Bs == 2 ? result(9) : none;
            return none;
        }
        if (onBoundary(q)) return none;
        if (onBoundary(r) && onBoundary(n)) {
            if (Bq != 4) return result(9);
            // Matches the counts of r and n in either order, so (3, 5) also covers (5, 3).
            auto pair = [&](int a, int b) { return (Br == a && Bs == b) || (Br == b && Bs == a); };
            if (pair(3, 5)) return result(!isCorner(r) && !isCorner(n) ? 2 : 9);
            if (pair(3, 4)) return result(7);
            if (pair(3, 2)) return result(8);
            if (pair(2, 4)) {
                // A corner among the ends settles on case 7 without looking at the neighbouring
                // saddle.
                if (isCorner(r) || isCorner(n)) return result(7);
                // Along the boundary from the extremum of valence four to the first saddle.
                bool const fromNext = Bs == 4;
                TopoMeshVertex v = fromNext ? n->vertex() : r->vertex();
                // One step per loop vertex is enough to go all the way round. A walk that meets no
                // saddle in that many steps ends in the error below.
                std::size_t const limit = loopOf(v).size();
                for (std::size_t step = 0; step < limit; ++step) {
                    vx::vector<TopoMeshVertex> ring;
                    vx::vector<TopoMeshEdge> spokes;
                    oneRing(v, ring, spokes);
                    if (ring.empty()) break;
                    // The first and last entries of the ring are taken as the two boundary
                    // neighbours, and the side depends on which extremum the walk began at.
                    v = fromNext ? ring.back() : ring.front();
                    if (isSaddle(v)) {
                        MSCNode const* const t = getVertexNode(v);
                        // A neighbouring saddle of three arcs gives case 12 and anything else case
                        // 7. CancelBadBoundary expects the same valence of its saddle t: 3 for
                        // case 12 and 2 for case 7.
                        return result(t && valence(t) == 3 ? 12 : 7);
                    }
                }
                fail(*this, fromNext ? n->vertex() : r->vertex(), "Gridlane::MSCImp::classifyBoundaryCandidate",
                     __LINE__, "Error!\n");
            }
            return result(9);
        }
        return none;
    }
    return none;
}

// ---------------------------------------------------------------------------------------------
// Boundary operations

TopoMeshVertex FindNewEnd(MSCImp& complex, TopoMeshVertex v, bool ascending) {
    // Finds the vertex next to v where the extremum of the old kind is set up again after v has
    // changed its kind. An existing free ring vertex is preferred; failing that, an edge opposite
    // v is split and the new midpoint is returned. If neither is possible the function throws, so
    // the result is never null.
    static char const* const kFunction = "Gridlane::FindNewEnd";
    if (!v) throwGridlaneError(kFunction, kFile, __LINE__, "This is not a boundary vertex!\n");
    VertexFan const fan(v);
    // Leaves out the first and the last ring vertex, the boundary neighbours of v, because the new
    // end has to be interior. Writing the test as k + 1 < size also keeps an empty ring from
    // wrapping round.
    for (std::size_t k = 1; k + 1 < fan.ring.size(); ++k) {
        TopoMeshVertex const w = fan.ring[k];
        int const type = complex.getVertexType(w);
        if (type == eSaddle) continue;
        // For a new maximum, minima and deepests of descending arcs are unsuitable; for a new
        // minimum it is the other way round.
        if (ascending ? (type == eMinimum || type == eDescendingSaddleDeepest)
                      : (type == eMaximum || type == eAscendingSaddleDeepest))
            continue;
        // A vertex already used by an arc or a node cannot take a second role.
        if (VertexOnArc(complex, w) || complex.getVertexNode(w)) continue;
        return w;
    }
    for (std::size_t k = 0; k < fan.faces.size(); ++k)
        if (fan.faces[k] && fan.opposite[k] && !EdgeOnArc(complex, fan.opposite[k])) return splitFanEdge(complex, fan, k);
    fail(complex, v, kFunction, __LINE__, "Can't find a interior end!\n");
}

void ChangeSaddleFromValence3To4(MSCImp& complex, TopoMeshVertex s, TopoMeshVertex target, MSCNode* saddle,
                                 bool oppositeMoved, vx::vector<MSCArc*> const& ordered) {
    // Gives a boundary saddle of three wedges a fourth one and traces a new arc through it to
    // target. It is called after an extremum next to the saddle has turned round, which leaves two
    // neighbouring wedges with the same direction. The target must already have its extremum node,
    // and the arcs in ordered must already run their new way.
    static char const* const kFunction = "Gridlane::ChangeSaddleFromValence3To4";
    VertexStar* const star = getVertexStar(s);
    if (!star || star->wedges().size() != 3 || ordered.size() < 3) fail(complex, s, kFunction, __LINE__, "Error!\n");
    // Each wedge takes the direction of the arc that leaves through it. The ordered arcs of a
    // boundary saddle whose candidate is its middle arc lie in wedges 1, 0, 2; other callers (the
    // second saddle of case 12 lists its arc to the moved extremum first, which is a border arc) are
    // matched by the arcs' second vertices.
    bool up[3] = {ordered[1]->isAscending(), ordered[0]->isAscending(), ordered[2]->isAscending()};
    for (MSCArc const* a : {ordered[0], ordered[1], ordered[2]}) {
        if (a->vertices().size() < 2) continue;
        TopoMeshVertex const second = a->vertices()[1];
        for (std::size_t k = 0; k < 3; ++k) {
            Wedge const& w = star->wedges()[k];
            if (w.deepest() == second || std::find(w.vertices().begin(), w.vertices().end(), second) != w.vertices().end())
                up[k] = a->isAscending();
        }
    }
    // The moved extremum turned one arc round: the new wedge goes between the two neighbouring
    // wedges that now run the same way, with the other direction. (Only when the arcs do not tell,
    // the flag decides: set, between wedges 0 and 1.)
    bool const pair01 = up[0] == up[1], pair12 = up[1] == up[2];
    // Example: the wedges ran up, down, up and the arc of wedge 0 was turned, giving down, down,
    // up. Then pair01 is true and pair12 false, and the new wedge goes between 0 and 1 with
    // direction up, so the four run down, up, down, up.
    bool const first = pair01 != pair12 ? pair01 : oppositeMoved;
    VertexFan const fan(s);
    int const d1 = ringIndex(fan.ring, star->wedges()[1].deepest());
    if (d1 < 0) fail(complex, s, kFunction, __LINE__, "Error!\n");
    int chosen = -1;
    if (first) {
        // Searches from the deepest of wedge 1 towards wedge 0, nearest face first. With d1 = 3
        // the faces 2, 1 and 0 are tried. The min is needed because the last ring vertex can have
        // an index equal to the number of faces.
        for (int k = std::min(d1, int(fan.faces.size())) - 1; k >= 0 && chosen < 0; --k)
            if (fan.faces[std::size_t(k)] && !EdgeOnArc(complex, fan.opposite[std::size_t(k)])) chosen = k;
    } else {
        // The other side: with d1 = 3 the faces 3, 4 and so on are tried, towards wedge 2.
        for (int k = d1; k < int(fan.faces.size()) && chosen < 0; ++k)
            if (fan.faces[std::size_t(k)] && !EdgeOnArc(complex, fan.opposite[std::size_t(k)])) chosen = k;
    }
    if (chosen < 0) throwGridlaneError(kFunction, kFile, __LINE__, "No opposite edge can be splitted!\n");
    TopoMeshVertex const w = splitFanEdge(complex, fan, std::size_t(chosen));
    // Copies, because the star's list is replaced below. The directions are written back from up,
    // as the turned arc has left the stored one out of date.
    Wedge w0 = star->wedges()[0], w1 = star->wedges()[1], w2 = star->wedges()[2];
    w0.m_ascending = up[0];
    w1.m_ascending = up[1];
    w2.m_ascending = up[2];
    bool const newUp = !up[1];
    Wedge const fresh = Wedge::single(newUp, w);
    complex.setVertexType(w, newUp ? eAscendingSaddleDeepest : eDescendingSaddleDeepest);
    // Must be the position of the new wedge in the list assembled next, since the arc is traced
    // through the wedge with this number.
    int const through = first ? 1 : 2;
    if (first)
        star->wedges() = {w0, fresh, w1, w2};
    else
        star->wedges() = {w0, w1, fresh, w2};
    MSCArc* const arc = complex.createArc(saddle->vertex(), newUp, true);
    if (!ConnectFromSaddleToEnd(complex, arc, target, through, nullptr, 0, false)) {
        // The untraced arc is deleted before the error is raised, so that no open arc stays on the
        // saddle.
        complex.deleteArc(arc, false, false, false);
        fail(complex, s, kFunction, __LINE__, "Error!\n");
    }
}

void ChangeSaddleFromValence2To3(MSCImp& complex, TopoMeshVertex t, TopoMeshVertex target, bool f) {
    // Counterpart for a saddle of two wedges. Both old wedges get direction f and the new one
    // between them gets the opposite. If f is false, after the saddle's arc to a former maximum
    // was turned, the new arc ascends and target has to be a maximum.
    static char const* const kFunction = "Gridlane::ChangeSaddleFromValence2To3";
    VertexStar* const star = getVertexStar(t);
    if (!star || star->wedges().size() != 2) fail(complex, t, kFunction, __LINE__, "Error!\n");
    VertexFan const fan(t);
    std::size_t k = 0;
    while (k < fan.faces.size() && (!fan.faces[k] || EdgeOnArc(complex, fan.opposite[k]))) ++k;
    if (k == fan.faces.size()) throwGridlaneError(kFunction, kFile, __LINE__, "No opposite edge can be splitted!\n");
    TopoMeshVertex const w = splitFanEdge(complex, fan, k);
    Wedge w0 = star->wedges()[0], w1 = star->wedges()[1];
    w0.m_ascending = f;
    w1.m_ascending = f;
    complex.setVertexType(w, !f ? eAscendingSaddleDeepest : eDescendingSaddleDeepest);
    star->wedges() = {w0, Wedge::single(!f, w), w1};
    MSCArc* const arc = complex.createArc(t, !f, true);
    // The 1 is the place of the new wedge, in the middle of the list of three set above.
    if (!ConnectFromSaddleToEnd(complex, arc, target, 1, nullptr, 0, false)) {
        complex.deleteArc(arc, false, false, false);
        fail(complex, t, kFunction, __LINE__, "Error!\n");
    }
}

// ---------------------------------------------------------------------------------------------
// Saddles between extrema along the boundary

bool MSCImp::removeBoundarySaddlesBetween(MSCNode* saddle, OrderedEnds const& ordered, vx::vector<MSCNode*>& out,
                                          CandidateList& list, int boundaryCase) {
    // Clears the saddles that stand in the way of a repair and checks that the boundary still
    // looks as the case expects. True lets CancelBadBoundary go on; false makes it return false at
    // once, either because the pattern does not fit or because the repair is already complete. In
    // out, the entries of deleted saddles point to freed nodes: after case 3 only out[0] and
    // out[3] may still be used.
    MSCNode* const q = ordered.ends[0];
    MSCNode* const r = ordered.ends[1];
    MSCNode* const n = ordered.ends[2];
    MSCNode* const p = ordered.ends.size() > 3 ? ordered.ends[3] : nullptr;
    out.clear();
    auto between = [&](MSCNode* a, MSCNode* b) { return boundarySaddlesBetween(*this, a->vertex(), b->vertex()); };
    switch (boundaryCase) {
    case 0:
    case 11: {
        if (!p) return false;
        out = between(p, r);
        // The count is checked before anything is deleted, so a pattern that does not fit leaves
        // the complex unchanged.
        if (out.size() != 3) return false;
        deleteNodeWithArcs(*this, list, out[1]);
        deleteNodeWithArcs(*this, list, out[2]);
        if (boundaryCase == 11) {
            MergeNodesOnBoundary(*this, q, r->vertex(), false);
            // Case 11 ends with this merge. The false keeps the caller from running a further step
            // on it.
            return false;
        }
        return true;
    }
    case 3:
        if (!p) return false;
        out = between(p, n);
        if (out.size() != 4) return false;
        deleteNodeWithArcs(*this, list, out[1]);
        deleteNodeWithArcs(*this, list, out[2]);
        return true;
    case 6:
        if (!p) return false;
        out = between(p, n);
        if (out.size() != 2) return false;
        deleteNodeWithArcs(*this, list, out[0]);
        deleteNodeWithArcs(*this, list, out[1]);
        return true;
    case 10: {
        bool const nextTwo = valence(n) == 2;
        // The walk starts or ends at q, so the saddle to remove is the one nearest to q: the first
        // after q in one direction, or the last before q in the other.
        out = nextTwo ? between(q, r) : between(n, q);
        if (out.size() != 2) return false;
        MSCNode* const gone = nextTwo ? out[0] : out[1];
        if (valence(gone) != 2) return false;
        // Takes one arc from the extremum of valence two, so that CancelBadBoundary finds it with
        // a single arc left, the one from the repaired saddle.
        deleteNodeWithArcs(*this, list, gone);
        return true;
    }
    case 4:
        // The saddle's arcs were deleted by the caller beforehand, as freeSaddle requires.
        freeSaddle(*this, saddle);
        return true;
    case 9:
        // Only a check. It needs the saddle's arcs, so for case 9 the caller deletes them after
        // this call.
        return valence(saddle) == 3;
    default:
        return true;
    }
}

// ---------------------------------------------------------------------------------------------
// The cancellation of kind 9

bool CancelBadBoundary(MSCImp& complex, SimplificationCandidate const& candidate, CandidateList& list,
                       vx::vector<MSCArc*>& endArcs, TopoMeshVertex& target) {
    // Runs the repair whose number is in the candidate. It returns true only from case 3, with the
    // shortened candidate arc in endArcs and the vertex it should run to in target. Every other
    // path returns false, whether the repair was done, did not apply or is left to the caller.
    static char const* const kFunction = "Gridlane::PrepareSimplificationOrDeleteSaddleArcs";
    MSCArc* const a = candidate.arc;
    MSCNode* const s = a->node(0);
    TopoMeshVertex const sv = s->vertex();
    // The number is stored as a float; the small addition keeps truncation from landing one too
    // low.
    int const boundaryCase = int(candidate.value + 0.1f);
    // The ordered ends.
    vx::vector<MSCArc*> const fan = [&] {
        s->sortArcs();
        return vx::vector<MSCArc*>(s->arcs().begin(), s->arcs().end());
    }();
    int const count = int(fan.size());
    int const at = int(std::find(fan.begin(), fan.end(), a) - fan.begin());
    // With three arcs the rest of the code takes the candidate to be the middle one, with the arcs
    // to r and n on either side.
    if (count == 3 && at != 1) throwGridlaneError(kFunction, kFile, __LINE__, "indexCurr != 1!\n");
    OrderedEnds ordered;
    for (int k = 0; k < count; ++k) ordered.arcs.push_back(fan[std::size_t((at + k) % count)]);
    // Gives the order candidate, opposite, next, previous. For four arcs with the candidate at 2,
    // the fan order 2, 3, 0, 1 becomes 2, 0, 3, 1. For three arcs with the candidate at 1, the
    // order 1, 2, 0 becomes 1, 0, 2.
    if (count >= 3) std::swap(ordered.arcs[1], ordered.arcs[2]);
    for (MSCArc* b : ordered.arcs) {
        if (!isExtremum(b->node(1))) return false;
        ordered.ends.push_back(b->node(1));
    }
    if (ordered.ends.size() < 3) return false;
    MSCNode* q = ordered.ends[0];
    MSCNode* r = ordered.ends[1];
    MSCNode* n = ordered.ends[2];
    // Vertices are kept besides the nodes because the nodes may be freed by the deletions below,
    // while the vertices remain to look them up by.
    TopoMeshVertex const qv = q->vertex(), rv = r->vertex(), nv = n->vertex();
    TopoMeshVertex const pv = ordered.ends.size() > 3 ? ordered.ends[3]->vertex() : TopoMeshVertex();

    if (boundaryCase == 1) return false; // the caller runs the general cancellation

    // In these cases the saddle's arcs have to outlive removeBoundarySaddlesBetween, which still
    // reads the ends or the saddle's valence. Case 4 reads neither there, so its arcs are deleted
    // first.
    bool const deleteLater = boundaryCase == 0 || boundaryCase == 6 || boundaryCase == 9;
    if (boundaryCase == 4) complex.deleteSaddleArcs(list, s, nullptr, eSimplifyBadBoundary);
    vx::vector<MSCNode*> between;
    if (!complex.removeBoundarySaddlesBetween(s, ordered, between, list, boundaryCase)) return false;
    if (deleteLater) complex.deleteSaddleArcs(list, s, nullptr, eSimplifyBadBoundary);
    endArcs.clear();
    // Deleting arcs frees the extrema they leave without arcs: look the ends up again.
    auto extremumAt = [&](TopoMeshVertex v) {
        MSCNode* const node = complex.getVertexNode(v);
        return isExtremum(node) ? node : nullptr;
    };
    q = extremumAt(qv);
    r = extremumAt(rv);
    n = extremumAt(nv);
    MSCNode* const p = pv ? extremumAt(pv) : nullptr;

    switch (boundaryCase) {
    case 0:
        // If q is gone or has already become the same node as r, there is nothing left to merge.
        if (q && q != r) MergeNodesOnBoundary(complex, q, rv, false);
        freeSaddle(complex, s);
        break;
    case 4: {
        // With Br 4 and Bs 2 the deleted arcs leave r with 3 and n with 1, so n is merged onto r.
        // The mirrored counts merge r onto n.
        if (r && n && valence(r) == 1)
            MergeNodesOnBoundary(complex, r, nv, true);
        else if (r && n && valence(n) == 1)
            MergeNodesOnBoundary(complex, n, rv, false);
        else {
            complex.setProblemPoint(rv->point());
            complex.setProblemEndPoint(nv->point());
            throwGridlaneError("Gridlane::RemoveBadBoundary", kFile, __LINE__, "Error!\n");
        }
        break;
    }
    case 6: {
        // The loop length bounds the walk of n towards p. If either of them is gone there is
        // nothing to walk, and the step counts as done.
        std::size_t const limit = n ? loopOf(n->vertex()).size() : 0;
        bool arrived = !p || !n;
        for (std::size_t step = 0; !arrived && step < limit; ++step) {
            vx::vector<TopoMeshVertex> ring;
            vx::vector<TopoMeshEdge> spokes;
            oneRing(n->vertex(), ring, spokes);
            if (ring.empty()) break;
            TopoMeshVertex const next = ring.back();
            // Read before the move, which may change what is recorded at that vertex. An arc that
            // ends at p shows that n has come to p's own arc.
            MSCArc const* const last = complex.getVertexArc(next);
            bool const reached = last && last->node(1) == p;
            if (complex.moveNode(n, next) || reached) arrived = true;
        }
        if (!arrived) fail(complex, nv, "Gridlane::RemoveBadBoundary", __LINE__, "Error!\n");
        freeSaddle(complex, s);
        break;
    }
    case 9: {
        // An end left without arcs is gone already; the other one still walks onto the saddle.
        bool const rCorner = isVertexCorner(rv), nCorner = isVertexCorner(nv);
        if (!rCorner && !nCorner) {
            if (r) MergeNodesOnBoundary(complex, r, sv, true);
            if (MSCNode* const still = extremumAt(nv)) {
                MSCNode* const there = complex.getVertexNode(sv);
                // After r has been merged onto the saddle's vertex, the node found there can
                // already be the one at n. Merging a node with itself is avoided here.
                if (still != there) MergeNodesOnBoundary(complex, still, sv, false);
            }
        } else if (rCorner) {
            // An extremum at a corner stays where it is, so the other one is brought to it.
            if (n && r) MergeNodesOnBoundary(complex, n, rv, false);
        } else if (r && n) {
            MergeNodesOnBoundary(complex, r, nv, true);
        }
        freeSaddle(complex, s);
        break;
    }
    case 10: {
        VertexStar* const star = getVertexStar(sv);
        if (star && star->wedges().size() >= 3) {
            // The wedge dropped is the middle one, which belongs to the candidate arc deleted
            // next.
            vx::vector<Wedge> kept{star->wedges()[0], star->wedges()[2]};
            star->wedges().swap(kept);
        }
        eraseCandidates(list, a);
        complex.deleteArc(a, false, false, false);
        MSCNode* x = nullptr;
        bool forward = false;
        if (!q || !r || !n) break;
        // The extremum with one arc left hangs only on this saddle, so it can change its kind
        // without affecting other arcs. It takes the kind of q, which is then merged onto it.
        if (valence(n) == 1) {
            x = n;
        } else if (valence(r) == 1) {
            x = r;
            forward = true;
        } else {
            complex.setProblemPoint(r->vertex()->point());
            throwGridlaneError("Gridlane::RemoveBoundary_CaseRemoveBadCorner", kFile, __LINE__, "Error!\n");
        }
        MSCArc* const toX = ordered.arcs[x == n ? 2 : 1];
        switchExtremum(complex, x);
        switchArc(complex, toX);
        if (star && !star->wedges().empty()) star->wedges()[0].m_ascending = !star->wedges()[0].m_ascending;
        MergeNodesOnBoundary(complex, q, x->vertex(), forward);
        break;
    }
    case 2:
    case 7:
    case 12: {
        // x: the opposite or next extremum of the case's valence (the opposite one first).
        int const wanted = boundaryCase == 2 ? 5 : 4;
        if (!r || !n) break;
        MSCNode* x = nullptr;
        int xi = -1;
        if (valence(r) == wanted) {
            x = r;
            xi = 1;
        } else if (valence(n) == wanted) {
            x = n;
            xi = 2;
        }
        if (!x) break;
        MSCArc* const toX = ordered.arcs[std::size_t(xi)];
        MSCArc* const fromT = boundaryArcInto(x, s);
        if (!fromT) break;
        MSCNode* const t = fromT->node(0);
        int const tWanted = boundaryCase == 12 ? 3 : 2;
        if (valence(t) != tWanted) break;
        MSCNode* m = nullptr;
        if (boundaryCase == 2) {
            // t has two arcs here, so the one that is not fromT leads to m.
            for (MSCArc* b : t->arcs())
                if (b != fromT) m = b->node(1);
            if (!m || valence(m) != 3) break;
            deleteNodeWithArcs(complex, list, t);
        }
        bool const wasMaximum = x->type() == MSCNode::eMaximum;
        vx::vector<MSCArc*> excluded{toX};
        // In case 2 fromT was deleted together with t, and the pointer must not be used any more.
        if (boundaryCase != 2) excluded.push_back(fromT);
        // Has to come before x changes its kind: the arcs cut back here keep their direction and
        // are traced to v, not to x.
        vx::vector<Remembered> const remembered = rememberAndCutBack(complex, list, x, excluded);
        switchExtremum(complex, x);
        switchArc(complex, toX);
        if (boundaryCase != 2) switchArc(complex, fromT);
        // Possible only after the switch, when x has become the same kind of extremum as m.
        if (boundaryCase == 2) MergeNodesOnBoundary(complex, m, x->vertex(), xi == 1);
        TopoMeshVertex const v = FindNewEnd(complex, x->vertex(), wasMaximum);
        newExtremum(complex, v, wasMaximum);
        reconnect(complex, remembered, v);
        // The flag says that the turned arc was the one to r, which lies at wedge 0. It decides
        // only if the arc directions do not.
        ChangeSaddleFromValence3To4(complex, sv, v, s, xi == 1, ordered.arcs);
        if (boundaryCase == 7) {
            // fromT already runs the new way, so t's two arcs now agree in direction and the arc
            // added between them runs to v.
            ChangeSaddleFromValence2To3(complex, t->vertex(), v, fromT->isAscending());
            complex.collectSaddleCandidates(t, list, eSimplifyBadBoundary);
        } else if (boundaryCase == 12) {
            // Lists t's arcs with the turned one first, then the interior one, then the other
            // boundary arc. The wedges are matched by second vertex, as this order does not follow
            // the default mapping.
            vx::vector<MSCArc*> tOrdered{fromT};
            for (MSCArc* b : t->arcs())
                if (b != fromT && !b->isBoundaryArc()) tOrdered.push_back(b);
            for (MSCArc* b : t->arcs())
                if (b != fromT && b->isBoundaryArc()) tOrdered.push_back(b);
            if (tOrdered.size() == 3) ChangeSaddleFromValence3To4(complex, t->vertex(), v, t, false, tOrdered);
        }
        break;
    }
    case 3: {
        // The middle two entries were deleted and must not be read; only the first and the last
        // are used.
        if (between.size() != 4) break;
        MSCNode* const fourth = between[3];
        MSCNode* const first = between[0];
        bool const reduceFourth = valence(fourth) == 4;
        MSCNode* const reduced = reduceFourth ? fourth : first;
        MSCNode* const other = reduceFourth ? first : fourth;
        if (valence(reduced) != 4) break;
        // The reduced saddle keeps its boundary arcs only.
        for (MSCArc* b : vx::vector<MSCArc*>(reduced->arcs().begin(), reduced->arcs().end())) {
            // A first edge without a twin lies on the boundary, so arcs that start along the
            // boundary are kept and interior ones go.
            if (b->edges().empty() || !b->edges().front()->twin()) continue;
            eraseCandidates(list, b);
            complex.deleteArc(b, false, false, false);
        }
        // The star must lose the wedges of the deleted arcs too. A wedge stays if its deepest is
        // the second vertex of a remaining arc.
        if (VertexStar* star = getVertexStar(reduced->vertex())) {
            vx::vector<Wedge> kept;
            for (Wedge const& w : star->wedges())
                for (MSCArc* b : reduced->arcs())
                    if (b->vertices().size() > 1 && b->vertices()[1] == w.deepest()) kept.push_back(w);
            star->wedges().swap(kept);
        }
        reduced->sortArcs();
        if (reduced->arcs().empty()) break;
        MSCArc* const firstRemaining = reduced->arcs().front();
        MSCNode* const avoid = reduceFourth ? n : p;
        // Of the arcs that remain, the one not leading to the avoided extremum gives the target: n
        // is avoided if the fourth saddle was reduced, p if it was the first.
        MSCArc* const toTarget = firstRemaining->node(1) == avoid ? reduced->arcs().back() : firstRemaining;
        if (!toTarget->node(1)) break;
        target = toTarget->node(1)->vertex();
        eraseCandidates(list, a);
        // The candidate is cut short and taken off its old end. It is handed back open, and the
        // caller is to lead it to target.
        complex.truncateArc(a, 2, false);
        if (MSCNode* const end = a->node(1)) {
            end->removeArc(a);
            a->setNode(1, nullptr);
        }
        other->sortArcs();
        MSCArc* c = other->arcs().empty() ? nullptr : other->arcs().front();
        MSCNode* const otherAvoid = reduceFourth ? p : n;
        if (c && c->node(1) == otherAvoid) c = other->arcs().back();
        MSCNode* const targetNode = complex.getVertexNode(target);
        if (c && c->node(1) && c->node(1) != targetNode && targetNode) {
            // c runs on along the boundary to the target; its old end goes.
            eraseCandidates(list, c);
            MSCNode* const cEndNode = c->node(1);
            TopoMeshVertex const cEnd = cEndNode->vertex();
            // A copy again, as removeArc changes the list. The extremum can be freed only after
            // its arcs no longer name it as their end.
            for (MSCArc* b : vx::vector<MSCArc*>(cEndNode->arcs().begin(), cEndNode->arcs().end())) {
                if (b->node(1) != cEndNode) continue;
                b->setNode(1, nullptr);
                cEndNode->removeArc(b);
            }
            bool const movable = cEndNode->arcs().empty();
            if (movable) {
                complex.freeNode(cEndNode);
                complex.setVertexType(cEnd, eRegular);
                complex.addVertexArc(cEnd, c);
                // Either way round the loop, whichever meets no other node before the target.
                vx::vector<TopoMeshVertex> const loop = loopOf(cEnd);
                // The same loop backwards from the same start: A, B, C, D becomes A, D, C, B. Both
                // walks can therefore start at index 1.
                vx::vector<TopoMeshVertex> const reversed = [&] {
                    vx::vector<TopoMeshVertex> r{loop.empty() ? cEnd : loop.front()};
                    for (std::size_t k = loop.size(); k-- > 1;) r.push_back(loop[k]);
                    return r;
                }();
                for (vx::vector<TopoMeshVertex> const* walk : {&loop, &reversed}) {
                    std::size_t k = 1;
                    while (k < walk->size() && (*walk)[k] != target && !complex.getVertexNode((*walk)[k])) ++k;
                    if (k >= walk->size() || (*walk)[k] != target) continue;
                    for (std::size_t i = 1; i <= k; ++i) {
                        c->addVertex(complex, (*walk)[i]);
                        // Vertices on the way are recorded as lying on c. The target is left out
                        // here and entered below, once c is known to have reached it.
                        if (i < k) complex.addVertexArc((*walk)[i], c);
                    }
                    break;
                }
            }
            if (c->lastVertex() == target) {
                complex.addVertexArc(target, c);
                c->setNode(1, targetNode);
                targetNode->addArcUnique(c);
            } else {
                // The walk did not come round to the target: c goes rather than stay open.
                complex.deleteArc(c, false, false, false);
            }
        }
        endArcs.push_back(a);
        return true;
    }
    case 5: {
        if (!p || !q || !r || !n || !onBoundary(n) || !onBoundary(p) || onBoundary(r)) break;
        // n is preferred if both have more than four arcs.
        MSCNode* x = valence(n) > 4 ? n : (valence(p) > 4 ? p : nullptr);
        if (!x) break;
        MSCArc* tArc = nullptr;
        MSCArc* uArc = nullptr;
        for (MSCArc* b : x->arcs()) {
            MSCNode* const from = b->node(0);
            if (b->node(1) != x || !from || from == s || !onBoundary(from) || valence(from) != 2 || !b->isBoundaryArc())
                continue;
            bool toCandidate = false;
            for (MSCArc* o : from->arcs())
                if (o != b && o->node(1) == q) toCandidate = true;
            // tArc comes from a two-arc saddle whose other arc leads to q, and that saddle is
            // removed. uArc is another one, whose saddle stays and becomes valence three. A second
            // saddle leading to q can also serve as uArc.
            if (toCandidate && !tArc)
                tArc = b;
            else if (!uArc)
                uArc = b;
        }
        if (!tArc || !uArc) break;
        deleteNodeWithArcs(complex, list, tArc->node(0));
        bool const wasMaximum = x->type() == MSCNode::eMaximum;
        MSCArc* const toX = ordered.arcs[x == n ? 2 : 3];
        vx::vector<Remembered> const remembered = rememberAndCutBack(complex, list, x, {uArc, toX});
        switchExtremum(complex, x);
        switchArc(complex, uArc);
        // Comes after the switch, which has given x the same kind as q.
        MergeNodesOnBoundary(complex, q, x->vertex(), x != n);
        TopoMeshVertex const v = FindNewEnd(complex, x->vertex(), wasMaximum);
        newExtremum(complex, v, wasMaximum);
        reconnect(complex, remembered, v);
        MSCNode* const u = uArc->node(0);
        ChangeSaddleFromValence2To3(complex, u->vertex(), v, uArc->isAscending());
        // u has gained an arc, so its candidates are collected anew.
        complex.collectSaddleCandidates(u, list, eSimplifyBadBoundary);
        break;
    }
    case 8: {
        MSCNode* x = nullptr;
        int xi = -1;
        if (!r || !n) break;
        if (valence(r) == 3 && valence(n) == 2) {
            x = r;
            xi = 1;
        } else if (valence(n) == 3 && valence(r) == 2) {
            x = n;
            xi = 2;
        }
        if (!x) break;
        MSCArc* const fromT = boundaryArcInto(x, s);
        if (!fromT || valence(fromT->node(0)) != 2) break;
        MSCNode* const t = fromT->node(0);
        MSCNode* c = nullptr;
        for (MSCArc* b : t->arcs())
            if (b != fromT) c = b->node(1);
        // The last check before changes begin. From here on t is removed and its vertex d becomes
        // an extremum of the kind x had, instead of a new interior vertex as in case 7.
        if (!c || valence(c) != 4) break;
        bool const wasMaximum = x->type() == MSCNode::eMaximum;
        MSCArc* const toX = ordered.arcs[std::size_t(xi)];
        vx::vector<Remembered> const remembered = rememberAndCutBack(complex, list, x, {toX, fromT});
        // The vertex is saved first, since deleteNodeWithArcs frees t. That also deletes fromT,
        // which was left out of the cut-back for this reason.
        TopoMeshVertex const d = t->vertex();
        deleteNodeWithArcs(complex, list, t);
        switchExtremum(complex, x);
        switchArc(complex, toX);
        MSCNode* const dNode = newExtremum(complex, d, wasMaximum);
        // Two new boundary saddles beside d, on the first and the last edge of its boundary fan.
        VertexFan const dFan(d);
        if (dFan.ring.size() < 2) break;
        // Both neighbours are read before the loop, because splitting the first edge makes the fan
        // out of date.
        TopoMeshVertex const ends[2] = {dFan.ring.front(), dFan.ring.back()};
        for (TopoMeshVertex far : ends) {
            TopoMeshEdge e = getEdge(d, far);
            if (!e) e = getEdge(far, d);
            if (!e || EdgeOnArc(complex, e)) continue;
            // The split needs a half-edge that has a face, so on the boundary the twin is taken if
            // e has none.
            TopoMeshFace const f = e->face() ? e->face() : (e->twin() ? e->twin()->face() : TopoMeshFace());
            if (!f) continue;
            TopoMeshEdge const side = e->face() ? e : e->twin();
            TopoMeshVertex w;
            splitEdge(w, complex, f, side, d->point() + 0.5 * (far->point() - d->point()));
            complex.setVertexType(w, eSaddle);
            complex.createNode(w, MSCNode::eSaddle, nullptr);
            auto* star = new VertexStar(w);
            // With x formerly a maximum, d is a maximum: the new saddle ascends to d and descends
            // towards far, where the walk below ends at an extremum of the other kind.
            star->wedges() = {Wedge::single(wasMaximum, d), Wedge::single(!wasMaximum, far)};
            setVertexStar(w, star);
            MSCArc* const toD = complex.createArc(w, wasMaximum, true);
            toD->addVertex(complex, d);
            complex.createNode(d, dNode->type(), toD);
            // Along the boundary, away from d, to c or to x, whichever the walk meets first.
            MSCArc* const along = complex.createArc(w, !wasMaximum, true);
            // Each step goes to the boundary neighbour that was not visited last, so the walk
            // cannot turn back. The number of mesh vertices bounds it.
            TopoMeshVertex prev = w, cur = far;
            std::size_t const limit = std::size_t(complex.mesh()->numVertices());
            for (std::size_t step = 0; step < limit; ++step) {
                along->addVertex(complex, cur);
                MSCNode* const there = complex.getVertexNode(cur);
                if (there == c || there == x) {
                    // Only c or x ends the walk. Both are of the kind opposite to d by now, which
                    // suits the direction of this arc.
                    along->setNode(1, there);
                    there->addArcUnique(along);
                    break;
                }
                complex.addVertexArc(cur, along);
                vx::vector<TopoMeshVertex> ring;
                vx::vector<TopoMeshEdge> spokes;
                oneRing(cur, ring, spokes);
                TopoMeshVertex const nextV = ring.front() == prev ? ring.back() : ring.front();
                prev = cur;
                cur = nextV;
            }
        }
        // Runs after the new saddles are in place, so the arcs that ended at x are traced to d on
        // the changed mesh. The repaired saddle then gets its fourth arc to d.
        reconnect(complex, remembered, d);
        ChangeSaddleFromValence3To4(complex, sv, d, s, xi == 1, ordered.arcs);
        break;
    }
    default:
        break;
    }
    // Clears up extrema that the deletions have left without arcs. Cases that broke off early come
    // through here as well.
    RemoveIsolatedNodes(complex);
    // With nothing in endArcs and no target, the false tells the caller that no arc is waiting to
    // be led on.
    endArcs.clear();
    target = TopoMeshVertex();
    return false;
}

} // namespace Gridlane
