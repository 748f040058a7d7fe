/*
 * Brings a vertex with more than four wedges down to four, two wedges per round, by handing part
 * of its star to a vertex created beside it. A round picks a spoke between the deepests of wedges
 * 1 and 4, splits it and its neighbours at their midpoints, tries the new vertices in creation
 * order as a four-wedge saddle, and then trims the old star. Neighbouring saddles are redirected
 * because their split edges no longer end at the old vertex. If a step fails, the vertex loses its
 * star and turns regular, while splits already made stay in the mesh.
 */
#include "MSC/MSCSplitMonkeySaddles.h"

#include <algorithm>
#include <cfloat>
#include <map>

#include "Cancel.h"
#include "MSC/MSCClassifyVertices.h"

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;

namespace Gridlane {

namespace {

using SplitMap = std::map<TopoMeshVertex, TopoMeshVertex>; // far vertex -> new vertex, by creation

// The monkey saddle becomes a regular vertex without a star.
void makeRegular(MSCImp& complex, TopoMeshVertex v) {
    // Frees the star, so a pointer the caller still holds to it dangles; the caller has to leave
    // its wedge loop without reading the star again.
    delete getVertexStar(v);
    setVertexStar(v, nullptr);
    complex.setVertexType(v, eRegular);
}

Point midpoint(TopoMeshEdge e) {
    Point const a = e->origin()->point();
    return a + 0.5 * (e->destination()->point() - a);
}

// Splits the spokes of v strictly between s1 and s4 on the side of s, at their midpoints. Each
// pass is bounded by the ring size; false when a pass does not reach its end spoke.
bool splitMonkeySaddleSpokes(MSCImp& complex, TopoMeshVertex v, TopoMeshEdge s1, TopoMeshEdge s4, TopoMeshEdge s,
                             Point const& p, vx::vector<TopoMeshVertex>& created, SplitMap& map) {
    int const bound = v->valence() + 2;
    TopoMeshEdge e = s;
    Point point = p;
    bool reached = false;
    for (int pass = 0; pass < bound; ++pass) {
        // Read before the split, which puts w between v and far.
        TopoMeshVertex const far = e->destination();
        TopoMeshVertex w;
        splitEdge(w, complex, e->face(), e, point);
        created.push_back(w);
        map[far] = w;
        TopoMeshEdge const back = e->twin();
        if (!back) break;
        // Taking the twin and then next turns around v one way; the second loop's prev and then
        // twin turns the other way, so the two passes cover both sides of s. The end test follows
        // the step, which leaves s1 itself unsplit.
        e = back->next();
        if (e == s1) {
            reached = true;
            break;
        }
        point = midpoint(e);
    }
    if (!reached) return false;
    TopoMeshEdge const before = s->prev()->twin();
    if (!before) return false;
    e = before;
    for (int pass = 0; pass < bound; ++pass) {
        // Tested before splitting, so s4 stays whole, and when it lies right beside s this pass
        // splits nothing.
        if (e == s4) return true;
        TopoMeshVertex const far = e->destination();
        TopoMeshVertex w;
        splitEdge(w, complex, e->face(), e, midpoint(e));
        created.push_back(w);
        map[far] = w;
        TopoMeshEdge const next = e->prev()->twin();
        if (!next) return false;
        e = next;
    }
    return false;
}

// v keeps the tail of wedge 4, wedges 5 to m-1, wedge 0 and the head of wedge 1, and is typed a
// saddle (the loop goes on while more than four wedges remain).
void reduceMonkeyStar(MSCImp& complex, TopoMeshVertex v, VertexStar& star, int p4, int p1) {
    // Needs at least five wedges. With m = 6 the result is the tail of 4, then 5, 0 and the head
    // of 1: four wedges. With m = 8 it is the tail of 4, then 5, 6, 7, 0 and the head of 1: six,
    // so another round follows with the wedges renumbered from the old wedge 4.
    vx::vector<Wedge>& w = star.m_wedges;
    int const m = int(w.size());
    vx::vector<Wedge> reduced;
    Wedge tail = w[4];
    // Drops the p4 vertices ahead of the deepest, so the tail starts at it; the head of wedge 1
    // keeps p1 + 1 vertices and so ends at its own deepest.
    tail.m_vertices.erase(tail.m_vertices.begin(), tail.m_vertices.begin() + std::min<int>(p4, int(tail.m_vertices.size())));
    reduced.push_back(std::move(tail));
    for (int j = 5; j < m; ++j) reduced.push_back(w[std::size_t(j)]);
    reduced.push_back(w[0]);
    Wedge head = w[1];
    head.m_vertices.resize(std::min<std::size_t>(std::size_t(p1 + 1), head.m_vertices.size()));
    reduced.push_back(std::move(head));
    w.swap(reduced);
    complex.setVertexType(v, eSaddle);
}

// The saddles whose spokes to v were split now see the new vertex where they saw v.
void redirectNeighbourStars(MSCImp& complex, TopoMeshVertex v, SplitMap const& map) {
    for (auto const& [far, w] : map) {
        int const t = complex.getVertexType(far);
        if (t != eSaddle && t != eMonkeySaddle) continue;
        VertexStar* star = getVertexStar(far);
        if (!star) continue;
        for (Wedge& wedge : star->m_wedges) {
            // The deepest and the vertex list change together, so that the deepest can still be
            // found in its wedge's list.
            if (wedge.m_deepest == v) wedge.m_deepest = w;
            std::replace(wedge.m_vertices.begin(), wedge.m_vertices.end(), v, w);
        }
    }
}

} // namespace

bool chooseMonkeySplitEdge(MSCImp&, TopoMeshVertex v, VertexStar const& star, TopoMeshEdge& s1, TopoMeshEdge& s4,
                           TopoMeshEdge& s, Point& p, int& i1, int& i4) {
    vx::vector<TopoMeshVertex> n;
    vx::vector<TopoMeshEdge> spokes;
    oneRing(v, n, spokes);
    int const N = int(n.size());
    vx::vector<TopoMeshFace> faces;
    vx::vector<TopoMeshEdge> opposite;
    faceFan(v, faces, opposite);
    Vector sum(0, 0, 0);
    for (TopoMeshFace f : faces) {
        TopoMeshEdge const h = f->edge();
        Vector c = vxLinear::cross(h->vector(), h->prev()->origin()->point() - h->origin()->point());
        c.normalize();
        // Each face adds a unit normal, so large faces weigh no more than small ones in the
        // tangent plane's direction.
        sum += c;
    }
    sum.normalize();
    i1 = star.wedges().size() > 1 ? ringIndex(n, star.wedges()[1].deepest()) : -1;
    i4 = star.wedges().size() > 4 ? ringIndex(n, star.wedges()[4].deepest()) : -1;
    s = TopoMeshEdge();
    if (i1 < 0 || i4 < 0 || N == 0) return false;
    s1 = spokes[std::size_t(i1)];
    s4 = spokes[std::size_t(i4)];
    double best = double(FLT_MAX);
    // The scan runs from i1 + 1 up to, but not including, the position before i4, wrapping at N.
    // With N = 8, i1 = 6 and i4 = 2, stop is 1 and spokes 7 and 0 are compared.
    int const stop = wrapIndex(N - 1 + i4, N);
    for (int j = wrapIndex(i1 + 1, N), guard = 0; j != stop && guard < N; j = wrapIndex(j + 1, N), ++guard) {
        Vector d = n[std::size_t(j)]->point() - v->point();
        // Removes the part along the normal, so a steep spoke is ranked by its length in the
        // tangent plane; p is still the midpoint in space.
        d -= sum * vxLinear::dot(d, sum);
        double const length = d.length();
        if (length < best) {
            best = length;
            s = spokes[std::size_t(j)];
            p = v->point() + 0.5 * (n[std::size_t(j)]->point() - v->point());
        }
    }
    return bool(s);
}

bool tryMakeSplitSaddle(MSCImp& complex, TopoMeshVertex v, TopoMeshVertex c, VertexStar const& star, int& p1,
                        int& p4) {
    vx::vector<TopoMeshVertex> m;
    vx::vector<TopoMeshEdge> spokes;
    oneRing(c, m, spokes);
    int const M = int(m.size());
    int const i = ringIndex(m, v);
    if (i < 0 || M < 4 || star.wedges().size() < 5) return false;
    bool const a1 = star.wedges()[1].ascending();
    // Counts ring positions from v: at(0) is v and at(-1) the vertex just before it.
    auto at = [&](int k) { return m[std::size_t(wrapIndex(i + k, M))]; };
    int const t2 = complex.getVertexType(at(2)), t3 = complex.getVertexType(at(3));
    // at(2) is to go into a wedge of the opposite direction to wedge 1 and at(3) into one of the
    // same direction. An extremum contradicting that rules c out; for an ascending wedge 1 that
    // means a maximum at at(2) or a minimum at at(3).
    if ((t2 == eMaximum && a1) || (t2 == eMinimum && !a1)) return false;
    if ((t3 == eMinimum && a1) || (t3 == eMaximum && !a1)) return false;

    VertexStar* four = new VertexStar(c);
    // With four neighbours at(-1) is the same vertex as at(3), so v itself becomes the fourth
    // deepest; otherwise two wedges would share one.
    four->m_wedges = {Wedge::single(a1, at(1)), Wedge::single(!a1, at(2)), Wedge::single(a1, at(3)),
                      Wedge::single(!a1, M == 4 ? m[std::size_t(i)] : at(-1))};

    auto positionIn = [](Wedge const& w) {
        auto it = std::find(w.m_vertices.begin(), w.m_vertices.end(), w.m_deepest);
        return it == w.m_vertices.end() ? 0 : int(it - w.m_vertices.begin());
    };
    p1 = positionIn(star.wedges()[1]);
    p4 = positionIn(star.wedges()[4]);

    complex.resetVertex(c, false);
    VertexStar* own = buildVertexStar(complex, c);
    // The prepared star is installed only if classification left c without one, and the unused
    // result is freed; otherwise c keeps its star and type and the prepared one is freed. Both
    // outcomes count as success.
    if (!getVertexStar(c)) {
        delete own;
        setVertexStar(c, four);
        complex.setVertexType(c, eSaddle);
    } else {
        delete four;
    }
    return true;
}

void SplitMonkeySaddles(MSCImp& complex) {
    for (TopoMeshVertex v = complex.mesh()->firstVertex(); v; v = v->nextInList()) {
        // Checked between vertices only, so a cancel does not leave a star half reduced.
        if (cancelRequested()) return;
        if (complex.getVertexType(v) != eMonkeySaddle) continue;
        VertexStar* star = getVertexStar(v);
        if (!star) continue;
        // Each round removes two wedges, so the round count is bounded by the wedge count.
        int rounds = int(star->wedges().size());
        // Driven by the wedge count and not the type, since the type is already eSaddle after the
        // first reduction. Eight wedges take two rounds, 8 to 6 to 4.
        while (star->wedges().size() > 4) {
            if (--rounds < 0) {
                makeRegular(complex, v);
                break;
            }
            vx::vector<Wedge> const& w = star->wedges();
            if (w[1].deepest()->onBoundary() || w[4].deepest()->onBoundary()) {
                makeRegular(complex, v);
                break;
            }
            TopoMeshEdge s1, s4, s;
            Point p;
            int i1 = -1, i4 = -1;
            if (!chooseMonkeySplitEdge(complex, v, *star, s1, s4, s, p, i1, i4)) {
                makeRegular(complex, v);
                break;
            }
            vx::vector<TopoMeshVertex> created;
            SplitMap map;
            bool const split = splitMonkeySaddleSpokes(complex, v, s1, s4, s, p, created, map);
            int p1 = -1, p4 = -1;
            bool made = false;
            if (split)
                for (TopoMeshVertex c : created)
                    if (tryMakeSplitSaddle(complex, v, c, *star, p1, p4)) {
                        made = true;
                        break;
                    }
            // Trimmed only after a candidate has succeeded, because the candidate test reads
            // wedges 1 and 4 of the untrimmed star and supplies p1 and p4 from it.
            if (made) reduceMonkeyStar(complex, v, *star, p4, p1);
            // The saddles next to v see the new vertices in either case: the spokes are split.
            redirectNeighbourStars(complex, v, map);
            if (!made) {
                // No new vertex can take the saddle's place: the vertex becomes regular, so the
                // loop over it ends.
                makeRegular(complex, v);
                break;
            }
        }
    }
}

} // namespace Gridlane
