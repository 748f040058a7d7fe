/*
 * Brings saddle wedges into a state where a wedge's deepest vertex is joined to its saddle, is no
 * saddle itself and carries the type of the wedge's direction. RemoveBadSaddles gathers the
 * saddles, has saddle deepests replaced, settles the types in rounds and then drops four-wedge
 * boundary saddles between two like extrema. A replacement comes from the wedge's own vertices
 * when one fits, otherwise from an edge split, so the mesh can grow meanwhile. The steps share
 * state through vertex types, vertex stars and the vertex index, where 1 marks a saddle as pending
 * and -1 as settled.
 */
#include "MSC/MSCFixBadSaddles.h"

#include <algorithm>

#include "Cancel.h"

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;

namespace Gridlane {

namespace {

// The repairs of one round can undo those of another (two saddles sharing a deepest in opposite
// directions); past this many rounds the step gives up.
constexpr int kMaxFixRounds = 64;

int deepestTypeOf(Wedge const& w) { return w.ascending() ? eAscendingSaddleDeepest : eDescendingSaddleDeepest; }

// In every wedge of s's star: a deepest old becomes w, and the first occurrence of old in the
// wedge's vertices becomes w.
void replaceInStar(TopoMeshVertex s, TopoMeshVertex old, TopoMeshVertex w) {
    VertexStar* star = getVertexStar(s);
    if (!star) return;
    for (Wedge& wedge : star->m_wedges) {
        if (wedge.m_deepest == old) wedge.m_deepest = w;
        auto it = std::find(wedge.m_vertices.begin(), wedge.m_vertices.end(), old);
        if (it != wedge.m_vertices.end()) *it = w;
    }
}

// Rule of the boundary form: the boundary edge from s to its first (or last) ring neighbour is
// split in the middle and the new vertex becomes the wedge's deepest.
void splitBoundaryEdgeForDeepest(MSCImp& complex, TopoMeshVertex s, Wedge& wedge, bool firstWedge) {
    // The fan is taken before the split, and c, edge and face are picked from it, because the
    // split changes what surrounds s.
    VertexFan const fan(s);
    vx::vector<TopoMeshVertex> const& ring = fan.ring;
    vx::vector<TopoMeshEdge> const& spokes = fan.spokes;
    vx::vector<TopoMeshFace> const& faces = fan.faces;
    if (ring.empty() || faces.empty())
        throwAtVertex(complex, s, "Gridlane::FixSaddleDeepests", mscfile::kFixBadSaddles, __LINE__,
                      "A boundary saddle without faces");
    TopoMeshVertex const c = firstWedge ? ring.front() : ring.back();
    TopoMeshEdge const edge = firstWedge ? spokes.front() : spokes.back();
    TopoMeshFace const face = firstWedge ? faces.front() : faces.back();
    Point const p = s->point() + 0.5 * (c->point() - s->point());
    TopoMeshVertex m;
    splitEdge(m, complex, face, edge, p);
    wedge.m_deepest = m;
    // After the split m stands between s and c, so c is no longer the neighbour along this
    // boundary edge and its entry in the wedge has to become m.
    auto it = std::find(wedge.m_vertices.begin(), wedge.m_vertices.end(), c);
    if (it != wedge.m_vertices.end()) *it = m;
    complex.setVertexType(m, deepestTypeOf(wedge));
}

// Another deepest for wedge j: one of the wedge's vertices, or a new vertex by an edge split.
TopoMeshVertex replacementDeepest(MSCImp& complex, VertexStar* star, int j) {
    Wedge& wedge = star->m_wedges[std::size_t(j)];
    // A vertex already in the wedge costs no change to the mesh, so it is tried first. Otherwise
    // the edge across from the saddle, beside the old deepest, is split and its midpoint serves.
    TopoMeshVertex d = FindAlternativeDeepest(complex, star, wedge, j);
    if (d) return d;
    TopoMeshFace face;
    TopoMeshEdge edge;
    FindFaceAndEdgeAtDeepest(complex, star, wedge, face, edge);
    return SplitEdgeForDeepest(complex, star->m_wedges[std::size_t(j)], face, edge);
}

} // namespace

// Works by comparing alone, without the ring's length. From b = 4 up to c = 1 the interval wraps:
// a = 5 and a = 0 are inside and a = 2 is outside. From b = 1 to c = 4 it is the other way round.
// With b equal to c, any other a counts as inside.
bool IsInCyclicInterval(int a, int b, int c) {
    if (a == b || a == c) return false;
    if (a > b && a > c) return b >= c;
    if (b < a && a < c) return true;
    if (c < a && a < b) return false;
    return b >= c; // a below both
}

void ClearVisitedFlags(MSCImp& complex) {
    vxGeom::TopoMesh& mesh = *complex.mesh();
    for (TopoMeshVertex v : mesh.vertices()) setVertexVisited(v, false);
    for (TopoMeshEdge e : mesh.edges()) setEdgeVisited(e, false);
    for (TopoMeshFace f : mesh.faces()) setFaceVisited(f, false);
}

void CollectSaddles(MSCImp& complex, vx::list<TopoMeshVertex>& saddles) {
    saddles.clear();
    for (TopoMeshVertex v : complex.mesh()->vertices())
        if (complex.isSaddle(v)) saddles.push_back(v);
}

TopoMeshVertex FindAlternativeDeepest(MSCImp& complex, VertexStar const* star, Wedge const& wedge, int j) {
    // A wedge with a single vertex has nothing to offer besides its present deepest.
    if (wedge.vertices().size() <= 1) return {};
    TopoMeshVertex const s = star->vertex();
    vx::vector<TopoMeshVertex> ring;
    vx::vector<TopoMeshEdge> spokes;
    oneRing(s, ring, spokes);
    int const n = int(star->wedges().size());
    // The deepests of the wedges before and after bound the search, so the new deepest keeps its
    // place in the ring. With n = 4 and j = 0 the bounds come from wedges 3 and 1.
    int const lo = ringIndex(ring, star->wedges()[std::size_t(wrapIndex(j + n - 1, n))].deepest());
    int const hi = ringIndex(ring, star->wedges()[std::size_t(wrapIndex(j + 1, n))].deepest());
    bool const ascending = wedge.ascending();
    // Starting from the saddle itself means that a candidate has to beat the saddle's wave value
    // first; if none does, best stays s and the result is null.
    TopoMeshVertex best = s;
    for (TopoMeshVertex x : wedge.vertices()) {
        if (x == wedge.deepest() || complex.isSaddle(x)) continue;
        int const t = complex.getVertexType(x);
        // A vertex that is an extremum of the other kind, or a deepest of the other direction, is
        // passed over: retyping it for this wedge would spoil the role it already has.
        if (ascending ? (t == eMinimum || t == eDescendingSaddleDeepest) : (t == eMaximum || t == eAscendingSaddleDeepest))
            continue;
        int const r = ringIndex(ring, x);
        if (r < 0 || !IsInCyclicInterval(r, lo, hi)) continue;
        if (compareWaveValue(best, x) == (ascending ? -1 : 1)) best = x;
    }
    return best == s ? TopoMeshVertex() : best;
}

void FindFaceAndEdgeAtDeepest(MSCImp& complex, VertexStar const* star, Wedge const& wedge, TopoMeshFace& face,
                              TopoMeshEdge& edge) {
    TopoMeshVertex const s = star->vertex();
    VertexFan const fan(s);
    vx::vector<TopoMeshFace> const& faces = fan.faces;
    vx::vector<TopoMeshEdge> const& opposite = fan.opposite;
    // An index below zero means that the deepest is not in the saddle's ring any more, so no face
    // beside it can be named.
    int const i = ringIndex(fan.ring, wedge.deepest());
    if (i < 0 || faces.empty())
        throwAtVertex(complex, s, "Gridlane::FindFaceAndEdgeAtDeepest", mscfile::kFixBadSaddles, __LINE__,
                      "The saddle deepest is splitted");
    // The last neighbour of a boundary saddle has no fan entry of its own: the last face serves.
    std::size_t const k = std::min(std::size_t(i), faces.size() - 1);
    // With five neighbours and four faces, a deepest at index 4 takes face 3, while one at index 2
    // takes face 2.
    face = faces[k];
    edge = opposite[k];
}

TopoMeshVertex SplitEdgeForDeepest(MSCImp& complex, Wedge& wedge, TopoMeshFace face, TopoMeshEdge edge) {
    // Both ends are read before the split, since they are needed afterwards to correct the stars.
    TopoMeshVertex const e1 = edge->origin(), e2 = edge->destination();
    Point const p = e1->point() + 0.5 * (e2->point() - e1->point());
    TopoMeshVertex m;
    splitEdge(m, complex, face, edge, p);
    // The split cuts the direct link between e1 and e2. A saddle at one end that listed the other
    // would hold a vertex it is no longer joined to, so m takes that place.
    if (complex.isSaddle(e1)) replaceInStar(e1, e2, m);
    if (complex.isSaddle(e2)) replaceInStar(e2, e1, m);
    // The wedge's deepest and the type of m are left to the caller; here m just joins the wedge's
    // vertices.
    wedge.m_vertices.push_back(m);
    return m;
}

// The star is deleted here, so callers must drop it and references into its wedges. The vertex is
// copied out first because it is still needed while the star goes.
void MakeSaddleRegular(MSCImp& complex, VertexStar* star) {
    TopoMeshVertex const v = star->vertex();
    complex.setVertexType(v, eRegular);
    if (getVertexStar(v) == star) setVertexStar(v, nullptr);
    setVertexWaveValue(v, meanRingWave(v));
    delete star;
}

// Looks at the first and last wedge, the outer ones of a boundary star. A saddle deepest in an
// inner wedge gives false and is left to the replacement in DisturbSaddleDeepest.
bool RemoveBoundarySaddleWithSaddleDeepest(MSCImp& complex, VertexStar* star) {
    vx::vector<Wedge> const& w = star->wedges();
    if (w.empty()) return false;
    if (!complex.isSaddle(w.front().deepest()) && !complex.isSaddle(w.back().deepest())) return false;
    MakeSaddleRegular(complex, star);
    return true;
}

void DisturbSaddleDeepest(MSCImp& complex, vx::list<TopoMeshVertex>& saddles) {
    // Saddles to drop are remembered and taken off the list after the loop, because removing one
    // inside it would pull the current list element away.
    vx::vector<TopoMeshVertex> removed;
    for (TopoMeshVertex s : saddles) {
        VertexStar* star = getVertexStar(s);
        if (!star) continue;
        if (s->onBoundary() && RemoveBoundarySaddleWithSaddleDeepest(complex, star)) {
            removed.push_back(s);
            continue;
        }
        for (int j = 0; j < int(star->wedges().size()); ++j) {
            if (!complex.isSaddle(star->wedges()[std::size_t(j)].deepest())) continue;
            // The replacement is stored without a type check; FixSaddleDeepests gives it the
            // wedge's type later.
            TopoMeshVertex const d = replacementDeepest(complex, star, j);
            star->m_wedges[std::size_t(j)].m_deepest = d;
        }
    }
    for (TopoMeshVertex r : removed) saddles.remove(r);
    // The check runs over the whole mesh instead of the list, so a saddle whose neighbour was
    // changed by a split is covered as well.
    for (TopoMeshVertex v : complex.mesh()->vertices()) {
        if (!complex.isSaddle(v)) continue;
        VertexStar const* star = getVertexStar(v);
        if (!star) continue;
        for (Wedge const& w : star->wedges()) {
            if (!complex.isSaddle(w.deepest())) continue;
            complex.setProblemPoint(v->point());
            complex.setProblemEndPoint(w.deepest()->point());
            throwGridlaneError("Gridlane::DisturbSaddleDeepest", mscfile::kFixBadSaddles, __LINE__,
                               "The deepest is a saddle");
        }
    }
}

int IsSaddleDeepestsValid(MSCImp& complex, VertexStar const* star, TopoMeshVertex& bad) {
    TopoMeshVertex const s = star->vertex();
    for (Wedge const& w : star->wedges()) {
        TopoMeshVertex const d = w.deepest();
        if (!complex.isSaddleDeepestType(d, w.ascending())) {
            bad = d;
            int const t = complex.getVertexType(d);
            // Zero means valid to the callers, so a bad deepest whose type is 0 is reported as -1.
            return t != 0 ? t : -1;
        }
        if (!getEdge(s, d))
            throwAtVertex(complex, s, "Gridlane::IsSaddleDeepestsValid", mscfile::kFixBadSaddles, __LINE__,
                          "The saddle deepest is splitted");
    }
    return 0;
}

void FixSaddleDeepests(MSCImp& complex, vx::list<TopoMeshVertex>& saddles) {
    if (saddles.empty()) return;
    // Index 1 opens a saddle for repair and -1 closes it; closed saddles are skipped until a later
    // check opens them again.
    for (TopoMeshVertex s : saddles) setVertexIndex(s, 1);
    for (int round = 0;; ++round) {
        if (round == kMaxFixRounds) {
            // The marks go back to -1 before the throw, since the region searches take a vertex
            // with another index as occupied.
            for (TopoMeshVertex s : saddles) setVertexIndex(s, -1);
            TopoMeshVertex const first = saddles.front();
            throwAtVertex(complex, first, "Gridlane::FixSaddleDeepests", mscfile::kFixBadSaddles, __LINE__,
                          "The saddle deepests do not settle");
        }
        // Cancelling leaves deepests unsettled but still passes through the reset of the marks
        // below.
        if (cancelRequested()) break;
        for (TopoMeshVertex s : saddles) {
            if (getVertexIndex(s) == -1) continue;
            VertexStar* star = getVertexStar(s);
            if (!star) continue;
            int const n = int(star->wedges().size());
            for (int j = 0; j < n; ++j) {
                Wedge& wedge = star->m_wedges[std::size_t(j)];
                TopoMeshVertex const d = wedge.deepest();
                if (complex.isSaddleDeepestType(d, wedge.ascending())) continue;
                // A regular vertex has no other role, so it is typed in place. If an ascending and
                // a descending wedge share it, the first one reached gets it and the second finds
                // it taken and looks for a replacement.
                if (complex.isRegular(d)) {
                    complex.setVertexType(d, deepestTypeOf(wedge));
                } else if (!s->onBoundary() || (j != 0 && j != n - 1)) {
                    TopoMeshVertex const r = replacementDeepest(complex, star, j);
                    // The wedge is fetched again, because a split inside replacementDeepest can
                    // rewrite entries of this star.
                    Wedge& again = star->m_wedges[std::size_t(j)];
                    again.m_deepest = r;
                    if (!complex.isSaddleDeepestType(r, again.ascending()))
                        complex.setVertexType(r, deepestTypeOf(again));
                } else {
                    // An outer wedge of a boundary saddle takes its new deepest on the boundary
                    // edge itself, so the wedge keeps reaching the boundary.
                    splitBoundaryEdgeForDeepest(complex, s, wedge, j == 0);
                }
            }
        }
        // The check covers closed saddles too: a repair at one saddle can retype or move a deepest
        // that another relies on, and that one is then opened for the next round.
        int count = 0;
        for (TopoMeshVertex s : saddles) {
            VertexStar const* star = getVertexStar(s);
            TopoMeshVertex bad;
            if (star && IsSaddleDeepestsValid(complex, star, bad) != 0) {
                setVertexIndex(s, 1);
                ++count;
            } else {
                setVertexIndex(s, -1);
            }
        }
        if (count == 0) break;
    }
    for (TopoMeshVertex s : saddles) setVertexIndex(s, -1);
}

// Saddles farther than one edge from v are not looked at, so the caller has to make the call where
// the change happened.
void FixSaddleDeepestsAtVertex(MSCImp& complex, TopoMeshVertex v) {
    vx::list<TopoMeshVertex> saddles;
    if (complex.isSaddle(v)) saddles.push_back(v);
    vx::vector<TopoMeshVertex> ring;
    vx::vector<TopoMeshEdge> spokes;
    oneRing(v, ring, spokes);
    for (TopoMeshVertex n : ring)
        if (complex.isSaddle(n)) saddles.push_back(n);
    FixSaddleDeepests(complex, saddles);
}

void RemoveUnnecessaryBoundarySaddles(MSCImp& complex) {
    for (TopoMeshVertex v : complex.mesh()->vertices()) {
        if (!complex.isSaddle(v) || !v->onBoundary()) continue;
        VertexStar* star = getVertexStar(v);
        if (!star)
            throwAtVertex(complex, v, "Gridlane::RemoveUnnecessaryBoundarySaddles", mscfile::kFixBadSaddles, __LINE__,
                          "Star is wrong!");
        // Boundary saddles with another number of wedges stay; the test below compares opposite
        // wedges, 0 with 2 and 1 with 3.
        if (star->wedges().size() != 4) continue;
        TopoMeshVertex const d[4] = {star->wedges()[0].deepest(), star->wedges()[1].deepest(),
                                     star->wedges()[2].deepest(), star->wedges()[3].deepest()};
        auto sameExtrema = [&](TopoMeshVertex a, TopoMeshVertex b) {
            return (complex.isMaximum(a) && complex.isMaximum(b)) || (complex.isMinimum(a) && complex.isMinimum(b));
        };
        TopoMeshVertex keep, other;
        if (sameExtrema(d[0], d[2])) {
            // Of the two like extrema one survives, by preference the one on the boundary, and the
            // other loses its extremum type below.
            keep = d[0]->onBoundary() ? d[0] : d[2];
            other = keep == d[0] ? d[2] : d[0];
        } else if (sameExtrema(d[1], d[3])) {
            keep = d[1]->onBoundary() ? d[1] : d[3];
            other = keep == d[1] ? d[3] : d[1];
        } else {
            continue;
        }
        complex.setVertexType(v, eRegular);
        setVertexWaveValue(v, meanRingWave(v));
        for (TopoMeshVertex b : d) {
            if (b == keep) continue;
            // The two deepests outside the like pair are retyped only while they carry a deepest
            // type; an extremum among them keeps its type.
            if (b != other && !complex.isSaddleDeepest(b)) continue;
            int type = eRegular;
            vx::vector<TopoMeshVertex> ring;
            vx::vector<TopoMeshEdge> spokes;
            oneRing(b, ring, spokes);
            for (TopoMeshVertex n : ring) {
                if (n == v || !complex.isSaddle(n)) continue;
                VertexStar const* ns = getVertexStar(n);
                if (!ns) continue;
                for (Wedge const& w : ns->wedges())
                    if (w.deepest() == b) {
                        // A neighbouring saddle that still names b as a deepest decides b's type.
                        // The break leaves just the wedge loop, so with several such saddles the
                        // last one in ring order wins.
                        type = deepestTypeOf(w);
                        break;
                    }
            }
            complex.setVertexType(b, type);
        }
        delete star;
        setVertexStar(v, nullptr);
    }
}

int RemoveBadSaddles(MSCImp& complex) {
    ClearVisitedFlags(complex);
    vx::list<TopoMeshVertex> saddles;
    CollectSaddles(complex, saddles);
    // This goes before the type repair because it can take saddles off the list and free their
    // stars; the repair then works on the shortened list.
    DisturbSaddleDeepest(complex, saddles);
    FixSaddleDeepests(complex, saddles);
    RemoveUnnecessaryBoundarySaddles(complex);
    return 0;
}

} // namespace Gridlane
