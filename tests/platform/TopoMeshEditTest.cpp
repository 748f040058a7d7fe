// Half-edge mesh editing: which records each operation keeps, relinks, creates and removes, the
// own-edge rule afterwards, and refusals that leave the mesh exactly as it was.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "TopoMeshFixtures.h"
#include "lattix/TopoMesh.h"

using namespace topofix;

namespace {

// Copies the half-edge handles in list order. Taken before and after an operation, two such copies
// show which records stayed and where, because a handle still compares equal when its half-edge
// gets another end or face.
std::vector<TopoMeshEdge> edgeList(TopoMesh const& m) {
    std::vector<TopoMeshEdge> out;
    for (TopoMeshEdge h : m.edges()) out.push_back(h);
    return out;
}
// The tests use this to pick out what an operation has just added, as new records go to the end of
// the list. The mesh must hold at least n half-edges, since the start is computed back from end()
// without a check.
std::vector<TopoMeshEdge> lastEdges(TopoMesh const& m, std::size_t n) {
    std::vector<TopoMeshEdge> all = edgeList(m);
    return std::vector<TopoMeshEdge>(all.end() - static_cast<std::ptrdiff_t>(n), all.end());
}
// Walks the whole list and keeps the latest handle, so a mesh without vertices gives a null
// handle. It names the vertex an operation has just appended.
TopoMeshVertex lastVertex(TopoMesh const& m) {
    TopoMeshVertex last;
    for (TopoMeshVertex v : m.vertices()) last = v;
    return last;
}
// Same walk for faces. Right after a face was cut, this is the new face, and a null handle means
// the mesh has no faces.
TopoMeshFace lastFace(TopoMesh const& m) {
    TopoMeshFace last;
    for (TopoMeshFace f : m.faces()) last = f;
    return last;
}
// Works for vertex and half-edge handles alike: dereferencing gives a reference, so the reference
// is stripped before the record type is asked for its slot count. One slot with any bit set is
// enough for false.
template <class H> bool slotsZero(H h) {
    for (int s = 0; s < std::remove_reference_t<decltype(*h)>::numSlots; ++s)
        if (h->data(s).bits() != 0) return false;
    return true;
}
// Corner k lies at k * 60 degrees on the unit circle, so c[1] is at (0.5, 0.866) and the loop runs
// counter-clockwise from c[0]. The vector is emptied first. In an empty mesh the corners become
// the first six vertices of the list, so that corner k is also found by k steps from
// firstVertex().
TopoMeshFace hexagon(TopoMesh& m, std::vector<TopoMeshVertex>& c) {
    c.clear();
    for (int k = 0; k < 6; ++k) c.push_back(m.allocVertex(Point(std::cos(k * M_PI / 3), std::sin(k * M_PI / 3), 0)));
    return m.allocFace(c);
}
// Turns a table of corner numbers into handles, so that expected loops can be written as numbers:
// {0, 2, 3} gives c[0], c[2], c[3]. The order matters, because the result is compared with a loop
// read from its first half-edge.
std::vector<TopoMeshVertex> pick(std::vector<TopoMeshVertex> const& c, std::vector<int> const& idx) {
    std::vector<TopoMeshVertex> out;
    for (int i : idx) out.push_back(c[static_cast<std::size_t>(i)]);
    return out;
}

// A refused operation must leave every link as it was.
struct Refusal {
    // Printed with each failed expectation, as all cases run through the same three checks.
    char const* name;
    // Fills an empty mesh. It hands nothing on to op, which therefore has to find its vertices and
    // half-edges again by walking the lists of the mesh it is given.
    std::function<void(TopoMesh&)> build;
    std::function<bool(TopoMesh&)> op; // true when the operation did something
};
// Each case gets a mesh of its own, so cases cannot influence each other and may stand in any
// order. The text form of the mesh is compared before and after, which also catches an operation
// that returns false after having changed something.
void expectRefusals(std::vector<Refusal> const& cases) {
    for (auto const& tc : cases) {
        TopoMesh m;
        tc.build(m);
        std::string const before = snapshot(m);
        EXPECT_FALSE(tc.op(m)) << tc.name;
        EXPECT_EQ(snapshot(m), before) << tc.name;
        EXPECT_TRUE(meshOk(m)) << tc.name;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// subdivideEdge

TEST(TopoMeshEditTest, SubdivideEdgeKeepsRecordAndOrigin) {
    // In the triangulated unit cell the diagonal (0,0)->(1,1) has a face on both sides, while the
    // bottom side (0,0)->(1,0) has one. The two passes thus cover a split with and without a twin.
    for (bool inner : {true, false}) {
        SCOPED_TRACE(inner ? "inner edge" : "boundary edge");
        TopoMesh m;
        Grid const g = makeGrid(m, 1, 1, true);
        TopoMeshVertex const a = g.at(0, 0), b = inner ? g.at(1, 1) : g.at(1, 0);
        TopoMeshEdge const e = TopoMesh::findEdge(a, b);
        TopoMeshEdge const t = e->twin();
        ASSERT_EQ(bool(t), inner);
        // Face, twin and list are read before the split, so that the checks below compare against
        // the old links.
        TopoMeshFace const fe = e->face();
        std::vector<TopoMeshEdge> const listBefore = edgeList(m);

        TopoMeshVertex const v = m.subdivideEdge(e, Point(0.5, inner ? 0.5 : 0.0, 0));
        ASSERT_TRUE(v);
        EXPECT_EQ(v, lastVertex(m));
        EXPECT_EQ(v->point(), Point(0.5, inner ? 0.5 : 0.0, 0));
        // e keeps its record and its start a and now ends at v. The rest of the way to b is the
        // new half-edge that follows it in the loop.
        EXPECT_EQ(e->origin(), a);
        EXPECT_EQ(e->destination(), v);
        TopoMeshEdge const vb = e->next();
        EXPECT_EQ(vb->destination(), b);
        EXPECT_EQ(vb->face(), fe);
        EXPECT_EQ(v->edge(), vb);
        // The triangle has gained v as a fourth corner; a split adds no face.
        EXPECT_EQ(fe->numVertices(), 4);
        EXPECT_TRUE(slotsZero(v) && slotsZero(vb));
        // The old records keep their list places; the new ones follow: v->b, then v->a.
        std::vector<TopoMeshEdge> listAfter = edgeList(m);
        // The three-iterator form of std::equal reads as many elements from listAfter as
        // listBefore has, so the new list must be at least as long. It is one or two half-edges
        // longer here.
        EXPECT_TRUE(std::equal(listBefore.begin(), listBefore.end(), listAfter.begin()));
        if (inner) {
            // On the other side t is shortened in the same way, from b->a to b->v, and the new va
            // goes on to a. The twins therefore cross over: e, now a->v, pairs with va, and t
            // pairs with vb.
            TopoMeshEdge const va = t->next();
            EXPECT_EQ(t->origin(), b);
            EXPECT_EQ(t->destination(), v);
            EXPECT_EQ(va->destination(), a);
            EXPECT_EQ(e->twin(), va);
            EXPECT_EQ(vb->twin(), t);
            EXPECT_EQ(lastEdges(m, 2), (std::vector<TopoMeshEdge>{vb, va}));
            EXPECT_EQ(t->face()->numVertices(), 4);
            EXPECT_EQ(v->valence(), 2);
            EXPECT_FALSE(v->onBoundary());
        } else {
            EXPECT_FALSE(vb->twin());
            EXPECT_EQ(lastEdges(m, 1), (std::vector<TopoMeshEdge>{vb}));
            // Two edges meet at v, but vb is the only half-edge that leaves it, and the valence is
            // 1. In the inner case vb and va both leave v and give 2.
            EXPECT_EQ(v->valence(), 1);
            EXPECT_TRUE(v->onBoundary());
        }
        EXPECT_TRUE(meshOk(m));
    }
    TopoMesh m;
    // With a null edge no vertex may be left behind, so the vertex count must still be zero
    // afterwards.
    EXPECT_FALSE(m.subdivideEdge(TopoMeshEdge(), Point(0, 0, 0)));
    EXPECT_EQ(m.numVertices(), 0);
}

// ---------------------------------------------------------------------------------------------
// subdivideFace by two corners, splitFace

TEST(TopoMeshEditTest, SubdivideFaceByCornersGivesTheWalkFromAToTheNewFace) {
    // The corners on the walk from a to b along the loop go to the new face, the others stay, and
    // both faces have a and b. For a = 1, b = 4 the walk is c1 c2 c3 c4, which leaves c0 c1 c4 c5
    // in the old face.
    struct Case {
        int a, b;
        std::vector<int> newFace; // corners from its first half-edge
        std::vector<int> oldFace; // corners from its first half-edge
        // True when the walk from a to b contains c0->c1, the old face's first half-edge. The old
        // face then has to start at the new diagonal: for a = 4, b = 1 the walk 4 5 0 1 takes
        // c0->c1 away and the old face reads 4 1 2 3.
        bool firstMoves;
    } const cases[] = {
        {1, 4, {1, 2, 3, 4}, {0, 1, 4, 5}, false},
        {4, 1, {4, 5, 0, 1}, {4, 1, 2, 3}, true},
        {0, 2, {0, 1, 2}, {0, 2, 3, 4, 5}, true},
        {3, 0, {3, 4, 5, 0}, {0, 1, 2, 3}, false},
    };
    for (auto const& tc : cases) {
        SCOPED_TRACE(testing::Message() << "a = c" << tc.a << ", b = c" << tc.b);
        TopoMesh m;
        std::vector<TopoMeshVertex> c;
        TopoMeshFace const f = hexagon(m, c);
        // Must be read before the cut, which may give f another first half-edge.
        TopoMeshEdge const oldFirst = f->edge();
        TopoMeshEdge const r = m.subdivideFace(f, c[static_cast<std::size_t>(tc.a)], c[static_cast<std::size_t>(tc.b)]);
        ASSERT_TRUE(r);
        TopoMeshFace const g = lastFace(m);
        ASSERT_NE(g, f);
        EXPECT_EQ(r->origin(), c[static_cast<std::size_t>(tc.a)]);
        EXPECT_EQ(r->destination(), c[static_cast<std::size_t>(tc.b)]);
        // The returned half-edge a->b belongs to the old face, its twin b->a closes the new one.
        EXPECT_EQ(r->face(), f);
        EXPECT_EQ(r->twin()->face(), g);
        EXPECT_EQ(lastEdges(m, 2), (std::vector<TopoMeshEdge>{r, r->twin()}));
        EXPECT_EQ(corners(g), pick(c, tc.newFace));
        EXPECT_EQ(corners(f), pick(c, tc.oldFace));
        EXPECT_EQ(f->edge(), tc.firstMoves ? r : oldFirst);
        EXPECT_TRUE(meshOk(m));
    }
}

// The cut may run over new vertices in the face instead of being one diagonal. Going from s to t
// the path half-edges belong to the old face, and their twins lead back from t to s in the new
// one.
TEST(TopoMeshEditTest, SubdivideFaceAlongPathThroughNewVertices) {
    struct Case {
        char const* name;
        int s, t;
        int points;
        std::vector<int> newFace; // corners; -1, -2, ... are the new vertices in path order
        // Read from the first half-edge like newFace. For "across" the old face follows the path
        // forward, c1 -1 -2 c4, while the new face comes back over it, c4 -2 -1 c1.
        std::vector<int> oldFace;
    } const cases[] = {
        {"across", 1, 4, 2, {1, 2, 3, 4, -2, -1}, {0, 1, -1, -2, 4, 5}},
        {"along a side", 1, 2, 1, {1, 2, -1}, {0, 1, -1, 2, 3, 4, 5}},
        {"no points", 0, 3, 0, {0, 1, 2, 3}, {0, 3, 4, 5}},
    };
    for (auto const& tc : cases) {
        SCOPED_TRACE(tc.name);
        TopoMesh m;
        std::vector<TopoMeshVertex> c;
        TopoMeshFace const f = hexagon(m, c);
        vx::vector<vxLinear::Point> path;
        // Only links and vertex points are checked, so the path points need not lie on a sensible
        // line between s and t.
        for (int k = 0; k < tc.points; ++k) path.push_back(Point(0.1 * k, 0.2, 0));
        vx::vector<TopoMeshVertex> made;
        // The number of half-edges before the cut is also the place of the first new one in the
        // list: 6 for the hexagon.
        std::size_t const firstSide = static_cast<std::size_t>(m.numEdges());
        TopoMeshEdge const r =
            m.subdivideFace(f, c[static_cast<std::size_t>(tc.s)], c[static_cast<std::size_t>(tc.t)], path, &made);
        ASSERT_TRUE(r);
        ASSERT_EQ(made.size(), path.size());
        for (std::size_t k = 0; k < made.size(); ++k) EXPECT_EQ(made[k]->point(), path[k]);
        // Numbers from 0 up are hexagon corners, negative ones are path vertices: -1 becomes
        // made[0] and -2 becomes made[1].
        auto name = [&](std::vector<int> const& idx) {
            std::vector<TopoMeshVertex> out;
            for (int i : idx)
                out.push_back(i >= 0 ? c[static_cast<std::size_t>(i)] : made[static_cast<std::size_t>(-i - 1)]);
            return out;
        };
        TopoMeshFace const g = lastFace(m);
        EXPECT_EQ(r->face(), f);
        EXPECT_EQ(r->origin(), c[static_cast<std::size_t>(tc.s)]);
        EXPECT_EQ(corners(g), name(tc.newFace));
        EXPECT_EQ(corners(f), name(tc.oldFace));
        // Each path segment is appended before its twin.
        std::vector<TopoMeshEdge> const all = edgeList(m);
        // A path with n inner points has n + 1 segments of two half-edges each. "Across" has two
        // points, which gives 6 + 2 * 3 = 12, with the twins side by side at places 6 and 7, 8 and
        // 9, 10 and 11.
        ASSERT_EQ(all.size(), firstSide + 2 * (path.size() + 1));
        for (std::size_t k = firstSide; k < all.size(); k += 2) EXPECT_EQ(all[k]->twin(), all[k + 1]);
        EXPECT_EQ(all[firstSide], r);
        EXPECT_TRUE(meshOk(m));
    }
    auto build = [](TopoMesh& m) {
        std::vector<TopoMeshVertex> c;
        hexagon(m, c);
    };
    // Returns an operation that finds corners s and t by stepping through the vertex list. The
    // numbers are captured by value, because the operation runs later, in expectRefusals, when the
    // parameters of this lambda are gone.
    auto pathCut = [](int s, int t, int points) {
        return [=](TopoMesh& m) {
            TopoMeshVertex vs = m.firstVertex(), vt = m.firstVertex();
            for (int k = 0; k < s; ++k) vs = vs->nextInList();
            for (int k = 0; k < t; ++k) vt = vt->nextInList();
            vx::vector<vxLinear::Point> path(static_cast<std::size_t>(points), Point(0, 0, 0));
            return bool(m.subdivideFace(m.firstFace(), vs, vt, path));
        };
    };
    // Neighbouring corners are refused only when the path is empty, as the piece cut off would
    // have two corners. The case "along a side" above shows that one point between them is enough.
    // A path back to its own start is refused even with points.
    expectRefusals({
        {"neighbours without points", build, pathCut(1, 2, 0)},
        {"same corner", build, pathCut(3, 3, 2)},
    });
}

TEST(TopoMeshEditTest, SplitFaceCutsOffTheTriangleAtTheFirstCorner) {
    TopoMesh m;
    std::vector<TopoMeshVertex> c;
    TopoMeshFace const f = hexagon(m, c);
    // Cutting off the triangle at the first corner until only triangles are left.
    for (int left = 6; left > 3; --left) {
        TopoMeshEdge const h = f->edge();
        // The diagonal joins the origins of the two half-edges, here the first and third corner.
        // In the first pass r is c0->c2 and the triangle c0 c1 c2 leaves f.
        TopoMeshEdge const r = m.splitFace(h, h->next()->next());
        ASSERT_TRUE(r);
        EXPECT_NE(h->face(), f);
        EXPECT_EQ(h->face()->numVertices(), 3);
        EXPECT_EQ(h->prev(), r->twin()); // the new diagonal
        EXPECT_EQ(r->face(), f);
        // f's first half-edge h went away with the triangle, so r takes its place. The next pass
        // reads f->edge() again and cuts from there.
        EXPECT_EQ(f->edge(), r);
        EXPECT_EQ(f->numVertices(), left - 1);
        EXPECT_TRUE(meshOk(m));
    }
    // The three passes with 6, 5 and 4 corners cut off one triangle each, and f itself is the
    // fourth.
    EXPECT_EQ(m.numFaces(), 4);
}

TEST(TopoMeshEditTest, FaceSplitsRefuseWithoutChange) {
    // The hexagon's corners and a separate triangle's corners, in allocation order.
    auto build = [](TopoMesh& m) {
        std::vector<TopoMeshVertex> c;
        hexagon(m, c);
        // The three vertices are allocated inside one argument list, whose order of evaluation C++
        // leaves open. The cases below need only that places 6, 7 and 8 are corners of this
        // triangle, not which corner is which.
        m.allocTriangle(m.allocVertex(Point(5, 0, 0)), m.allocVertex(Point(6, 0, 0)), m.allocVertex(Point(5, 1, 0)));
    };
    auto corner = [](TopoMesh& m, int k) {
        TopoMeshVertex v = m.firstVertex();
        while (k-- > 0) v = v->nextInList();
        return v;
    };
    // Builds the operation for a cut between two vertices of the list, always in the hexagon,
    // which is the first face. With b = 7 the second vertex belongs to the triangle and not to
    // that face.
    auto cut = [&](int a, int b) {
        return [=](TopoMesh& m) { return bool(m.subdivideFace(m.firstFace(), corner(m, a), corner(m, b))); };
    };
    // Steps i and j half-edges along the loop from the first one. With otherFace the second count
    // starts in the triangle, so that both half-edges are valid but have no face in common.
    auto split = [](int i, int j, bool otherFace) {
        return [=](TopoMesh& m) {
            TopoMeshEdge h1 = m.firstFace()->edge(), h2 = otherFace ? m.firstFace()->nextInList()->edge() : h1;
            for (int k = 0; k < i; ++k) h1 = h1->next();
            for (int k = 0; k < j; ++k) h2 = h2->next();
            return bool(m.splitFace(h1, h2));
        };
    };
    // The rule behind most of these cases is that both parts need at least three corners. It has
    // to hold in either direction and over the end of the loop, as for corners 5 and 0, and it
    // rules out any cut in a triangle.
    expectRefusals({
        {"corner of another face", build, cut(0, 7)},
        {"same corner", build, cut(2, 2)},
        {"neighbouring corners", build, cut(1, 2)},
        {"neighbouring corners backwards", build, cut(2, 1)},
        {"last and first corner", build, cut(5, 0)},
        {"two corners of a triangle", build,
         [&](TopoMesh& m) { return bool(m.subdivideFace(m.firstFace()->nextInList(), corner(m, 6), corner(m, 8))); }},
        {"null face", build,
         [&](TopoMesh& m) { return bool(m.subdivideFace(TopoMeshFace(), corner(m, 0), corner(m, 3))); }},
        {"equal half-edges", build, split(2, 2, false)},
        {"next half-edge", build, split(2, 3, false)},
        {"previous half-edge", build, split(3, 2, false)},
        {"half-edges of two faces", build, split(0, 1, true)},
        {"null half-edge", build, [](TopoMesh& m) { return bool(m.splitFace(m.firstEdge(), TopoMeshEdge())); }},
    });
}

// ---------------------------------------------------------------------------------------------
// subdivideFace with a new vertex

TEST(TopoMeshEditTest, SubdivideFaceAtEdgeCutsOffTriangleOverEdge) {
    // With side 1 the edge e is not the first half-edge of f, with side 0 it is. In the second
    // case e moves to the new triangle and f needs another first half-edge.
    for (int side : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "side " << side);
        TopoMesh m;
        std::vector<TopoMeshVertex> q;
        // The comparisons serve as coordinates 0 and 1: k = 0 to 3 gives (0,0), (1,0), (1,1),
        // (0,1), the unit square counter-clockwise.
        for (int k = 0; k < 4; ++k) q.push_back(m.allocVertex(Point(k == 1 || k == 2, k >= 2, 0)));
        TopoMeshFace const f = m.allocFace(q);
        TopoMeshEdge const oldFirst = f->edge();
        TopoMeshEdge const e = side ? oldFirst->next() : oldFirst;
        TopoMeshVertex const A = e->origin(), B = e->destination();

        TopoMeshVertex const v = m.subdivideFace(f, e, Point(0.5, 0.5, 0));
        ASSERT_TRUE(v);
        TopoMeshFace const g = lastFace(m);
        // The record of e moves into the new triangle and becomes its first half-edge. In f its
        // place is taken by the detour A->v->B.
        EXPECT_EQ(e->face(), g);
        EXPECT_EQ(g->edge(), e);
        EXPECT_EQ(corners(g), (std::vector<TopoMeshVertex>{A, B, v}));
        std::vector<TopoMeshEdge> const added = lastEdges(m, 4); // A->v, v->B, B->v, v->A
        EXPECT_EQ(added[0]->origin(), A);
        EXPECT_EQ(added[0]->destination(), v);
        EXPECT_EQ(added[1]->destination(), B);
        EXPECT_EQ(added[2]->origin(), B);
        EXPECT_EQ(added[3]->destination(), A);
        EXPECT_EQ(added[0]->face(), f);
        EXPECT_EQ(added[1]->face(), f);
        EXPECT_EQ(added[2]->face(), g);
        EXPECT_EQ(added[0]->twin(), added[3]);
        EXPECT_EQ(added[1]->twin(), added[2]);
        // Two half-edges leave v, and the one inside f is its own edge, not v->A in the new
        // triangle.
        EXPECT_EQ(v->edge(), added[1]);
        if (side) {
            EXPECT_EQ(f->edge(), oldFirst);
            // Here e was q1->q2, so v now stands between these two corners, and the loop still
            // starts at q0.
            EXPECT_EQ(corners(f), (std::vector<TopoMeshVertex>{q[0], q[1], v, q[2], q[3]}));
        } else {
            EXPECT_EQ(f->edge(), added[0]);
        }
        EXPECT_EQ(f->numVertices(), 5);
        EXPECT_TRUE(meshOk(m));
    }
    expectRefusals({
        {"edge of another face", [](TopoMesh& m) { makeGrid(m, 2, 1, false); },
         [](TopoMesh& m) {
             // The half-edge is valid but belongs to the second quad, while the first one is to be
             // cut.
             return bool(m.subdivideFace(m.firstFace(), m.firstFace()->nextInList()->edge(), Point(0, 0, 0)));
         }},
        {"null edge", [](TopoMesh& m) { makeGrid(m, 1, 1, false); },
         [](TopoMesh& m) { return bool(m.subdivideFace(m.firstFace(), TopoMeshEdge(), Point(0, 0, 0))); }},
    });
}

// Every side of the face gets a triangle with the new vertex at its tip. The face itself stays on
// as the triangle over its first side, so a square gains three faces.
TEST(TopoMeshEditTest, SubdivideFaceAtPointMakesAFanKeepingTheFirstTriangle) {
    TopoMesh m;
    std::vector<TopoMeshVertex> q;
    for (int k = 0; k < 4; ++k) q.push_back(m.allocVertex(Point(k == 1 || k == 2, k >= 2, 0)));
    TopoMeshFace const f = m.allocFace(q);
    // The mesh holds this one face, so the list is its four sides in loop order and sides[k]
    // starts at q[k].
    std::vector<TopoMeshEdge> const sides = edgeList(m);
    TopoMeshVertex const v = m.subdivideFace(f, Point(0.5, 0.5, 0));
    ASSERT_TRUE(v);
    EXPECT_EQ(corners(f), (std::vector<TopoMeshVertex>{q[0], q[1], v}));
    EXPECT_EQ(f->edge(), sides[0]);
    // The other triangles follow in loop order, each on its original side.
    std::vector<TopoMeshFace> faces;
    for (TopoMeshFace g : m.faces()) faces.push_back(g);
    ASSERT_EQ(faces.size(), 4u);
    for (std::size_t k = 1; k < 4; ++k) {
        // The remainder closes the loop: the last triangle, k = 3, is q3 q0 v.
        EXPECT_EQ(corners(faces[k]), (std::vector<TopoMeshVertex>{q[k], q[(k + 1) % 4], v}));
        EXPECT_EQ(faces[k]->edge(), sides[k]);
    }
    // Spokes corner by corner: ci->v, then v->ci.
    std::vector<TopoMeshEdge> const spokes = lastEdges(m, 8);
    // Each corner adds a pair, so the two half-edges for corner i stand at 2i and 2i + 1 among the
    // last eight.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(spokes[2 * i]->origin(), q[i]);
        EXPECT_EQ(spokes[2 * i]->destination(), v);
        EXPECT_EQ(spokes[2 * i + 1]->destination(), q[i]);
        EXPECT_EQ(spokes[2 * i]->twin(), spokes[2 * i + 1]);
    }
    // spokes[1] is v->q0, the first half-edge that leaves v.
    EXPECT_EQ(v->edge(), spokes[1]);
    EXPECT_EQ(v->valence(), 4);
    EXPECT_FALSE(v->onBoundary());
    EXPECT_TRUE(meshOk(m));
}

// ---------------------------------------------------------------------------------------------
// collapseEdge

namespace {

// The records around e = v->n before a collapse: F = (e, a = n->x, b = x->v), G = (t, c = v->y,
// d = y->n), and the twins of a, b, c, d outside.
struct Around {
    // Must be filled before the collapse, because the constructor follows links that the collapse
    // changes or removes. Afterwards only the records that survive may be followed through these
    // handles.
    TopoMeshVertex v, n, x, y;
    // v is gone after the collapse, so the test looks for its serial number in the mesh instead of
    // following the handle.
    std::uint64_t vSerial = 0;
    TopoMeshEdge e, a, b, t, c, d, ta, tb, tc, td;
    TopoMeshFace outsideA, outsideD;
    explicit Around(TopoMeshEdge edge) : e(edge) {
        v = e->origin();
        vSerial = v.serial();
        n = e->destination();
        a = e->next();
        b = e->prev();
        // That x is the one remaining corner holds only in a triangle, where prev() starts where
        // next() ends.
        x = b->origin();
        ta = a->twin();
        tb = b->twin();
        t = e->twin();
        // On a boundary edge there is no second triangle. The handles c, d, y, tc and td then stay
        // null, and the checks skip that side.
        if (t) {
            c = t->next();
            d = t->prev();
            y = d->origin();
            tc = c->twin();
            td = d->twin();
        }
        // The faces beyond n's two edges are remembered because the surviving half-edges of v move
        // into them.
        if (ta) outsideA = ta->face();
        if (td) outsideD = td->face();
    }
};

// Checks the survivors of a collapse by the rule: the records of v's edges survive, x->v in place
// of x->n and v->y in place of n->y; where n's edge had no outside half-edge, v's inner one goes
// and its outside twin becomes a boundary half-edge.
void expectCollapsed(TopoMesh const& m, Around const& r, int V, int E, int F, vxLinear::Point const& nPoint) {
    EXPECT_EQ(m.numVertices(), V - 1);
    EXPECT_EQ(m.numFaces(), F - (r.t ? 2 : 1));
    // Three half-edges go on each side. With an outside half-edge beyond n->x these are e, a and
    // a's twin, while b lives on; without it they are e, a and b. An inner edge thus costs 6, a
    // boundary edge 3.
    EXPECT_EQ(m.numEdges(), E - (r.t ? 6 : 3));
    EXPECT_FALSE(hasVertexSerial(m, r.vSerial));
    EXPECT_EQ(r.n->point(), nPoint);
    // b was x->v inside the collapsed triangle. It now takes the place of a's twin x->n in the
    // face outside and stays paired with its old twin.
    if (r.ta) {
        EXPECT_EQ(r.b->origin(), r.x);
        EXPECT_EQ(r.b->destination(), r.n);
        EXPECT_EQ(r.b->face(), r.outsideA);
        EXPECT_EQ(r.b->twin(), r.tb);
    } else if (r.tb) {
        EXPECT_FALSE(r.tb->twin());
    }
    // tb keeps its record in either case. It led from v to x and now starts at n, since n has
    // taken v's place.
    if (r.tb) {
        EXPECT_EQ(r.tb->origin(), r.n);
        EXPECT_EQ(r.tb->destination(), r.x);
    }
    // The same rule mirrored for the second triangle: c, formerly v->y, replaces d's twin n->y,
    // and tc now ends at n instead of v.
    if (r.t) {
        if (r.td) {
            EXPECT_EQ(r.c->origin(), r.n);
            EXPECT_EQ(r.c->destination(), r.y);
            EXPECT_EQ(r.c->face(), r.outsideD);
            EXPECT_EQ(r.c->twin(), r.tc);
        } else if (r.tc) {
            EXPECT_FALSE(r.tc->twin());
        }
        if (r.tc) {
            EXPECT_EQ(r.tc->origin(), r.y);
            EXPECT_EQ(r.tc->destination(), r.n);
        }
    }
    EXPECT_TRUE(meshOk(m));
}

} // namespace

// The cases choose v and n so that outside half-edges are present on both sides, on one side or on
// neither. In the corner case, (1,1) into (0,0), both of n's outer sides lie on the grid's
// outline, so the inner half-edges of v have no place to move to.
TEST(TopoMeshEditTest, CollapseEdgeKeepsTheRecordsOfTheRemovedVertexsEdges) {
    struct Case {
        char const* name;
        int vi, vj, ni, nj;
    } const cases[] = {
        {"inner edge", 1, 1, 2, 1},
        {"inner vertex into boundary vertex", 1, 1, 1, 0},
        {"inner vertex into corner (both outer sides open)", 1, 1, 0, 0},
        {"boundary vertex into inner vertex", 1, 0, 1, 1},
        {"boundary edge", 1, 0, 2, 0},
    };
    for (auto const& tc : cases) {
        SCOPED_TRACE(tc.name);
        TopoMesh m;
        Grid const g = makeGrid(m, 3, 3, true);
        TopoMeshEdge const e = TopoMesh::findEdge(g.at(tc.vi, tc.vj), g.at(tc.ni, tc.nj));
        ASSERT_TRUE(e);
        Around const r(e);
        // Each end loses e itself, and the edges to x and to y, which both ends had, become one
        // each. For (1,1) and (2,1) this gives 6 + 6 - 4 = 8.
        int const valenceAfter = r.v->valence() + r.n->valence() - (r.t ? 4 : 2);
        int const V = m.numVertices(), E = m.numEdges(), F = m.numFaces();
        vxLinear::Point const nPoint = r.n->point();
        EXPECT_EQ(m.collapseEdge(e), r.n);
        expectCollapsed(m, r, V, E, F, nPoint);
        // The count holds for a closed ring of faces around n, so it is compared only when n is
        // not on the boundary.
        if (!r.n->onBoundary()) {
            EXPECT_EQ(r.n->valence(), valenceAfter);
        }
    }
}

TEST(TopoMeshEditTest, CollapseEdgeLeavesTipsAsIsolatedVertices) {
    // Two triangles over a diagonal whose far corners are tips: nothing but vertices remains.
    TopoMesh m;
    // The corners (1,0) and (0,1) belong to one triangle each, and the outer sides have no twins.
    // When the two triangles go, no half-edge is left for these corners or for (1,1), so three
    // isolated vertices remain.
    Grid const g = makeGrid(m, 1, 1, true);
    TopoMeshEdge const diag = TopoMesh::findEdge(g.at(0, 0), g.at(1, 1));
    EXPECT_EQ(m.contractEdge(diag), g.at(1, 1));
    EXPECT_EQ(m.numVertices(), 3);
    EXPECT_EQ(m.numEdges() + m.numFaces(), 0);
    // An isolated vertex is recognised by its null own edge, which must be reset when the last
    // half-edge leaving it goes.
    for (TopoMeshVertex v : m.vertices()) EXPECT_FALSE(v->edge());
    EXPECT_TRUE(meshOk(m));

    // A lone triangle collapsed along a side.
    TopoMesh one;
    TopoMeshVertex a = one.allocVertex(Point(0, 0, 0)), b = one.allocVertex(Point(1, 0, 0)),
                   c = one.allocVertex(Point(0, 1, 0));
    one.allocTriangle(a, b, c);
    // a is merged into b, and c loses its only triangle but stays as a vertex, which leaves two.
    EXPECT_EQ(one.collapseEdge(TopoMesh::findEdge(a, b)), b);
    EXPECT_EQ(one.numVertices(), 2);
    EXPECT_EQ(one.numFaces(), 0);
    EXPECT_TRUE(meshOk(one));
}

TEST(TopoMeshEditTest, CollapseEdgeRefusals) {
    // Makes a case from a grid and the grid positions of the edge's two ends. The name is left
    // empty here and has to be set through cases.back() straight after the push.
    auto gridEdge = [](int nx, int ny, bool tri, int i0, int j0, int i1, int j1) {
        return Refusal{"", [=](TopoMesh& m) { makeGrid(m, nx, ny, tri); },
                       [=](TopoMesh& m) {
                           auto at = [&](int i, int j) {
                               TopoMeshVertex v = m.firstVertex();
                               // The vertices stand in the list row by row with nx + 1 in each
                               // row. In a grid two cells wide, (1,1) is at place 1 * 3 + 1 = 4.
                               for (int k = j * (nx + 1) + i; k > 0; --k) v = v->nextInList();
                               return v;
                           };
                           return bool(m.collapseEdge(TopoMesh::findEdge(at(i0, j0), at(i1, j1))));
                       }};
    };
    std::vector<Refusal> cases;
    cases.push_back({"null edge", [](TopoMesh& m) { makeGrid(m, 1, 1, true); },
                     [](TopoMesh& m) { return bool(m.collapseEdge(TopoMeshEdge())); }});
    cases.push_back(gridEdge(2, 2, false, 1, 0, 1, 1));
    cases.back().name = "quad faces";
    // Both ends of this edge lie on the outline though the edge is inner. Joining them would leave
    // the left and right parts connected at a single vertex.
    cases.push_back(gridEdge(2, 1, true, 1, 0, 1, 1));
    cases.back().name = "inner edge between boundary vertices (pinch)";
    cases.push_back({"neighbours sharing a third vertex (link condition)",
                     [](TopoMesh& m) {
                         Grid const g = makeGrid(m, 2, 2, true);
                         // The new vertex lies in the triangle (1,1) (2,1) (2,2) and becomes the
                         // third corner above the edge. Both ends still have (2,2) as a neighbour,
                         // though it is in neither triangle at the edge, and a collapse would
                         // leave two edges to it.
                         m.subdivideFace(TopoMesh::findEdge(g.at(1, 1), g.at(2, 1))->face(), Point(1.6, 1.3, 0));
                     },
                     [](TopoMesh& m) {
                         TopoMeshVertex v11 = m.firstVertex(), v21;
                         // Four steps lead to (1,1) in rows of three vertices, and the next vertex
                         // in the list is (2,1).
                         for (int k = 0; k < 4; ++k) v11 = v11->nextInList();
                         v21 = v11->nextInList();
                         return bool(m.collapseEdge(TopoMesh::findEdge(v11, v21)));
                     }});
    // The collapse takes two of the four triangles, and the other two would then have the same
    // three corners.
    cases.push_back({"two triangles would fold onto each other", [](TopoMesh& m) { makeTetrahedron(m); },
                     [](TopoMesh& m) { return bool(m.collapseEdge(m.firstEdge())); }});
    cases.push_back({"triangle against a quad",
                     [](TopoMesh& m) {
                         Grid const g = makeGrid(m, 2, 1, false);
                         // Cuts the left quad along (0,0)-(1,1). The edge from (1,0) to (1,1) then
                         // has a triangle on its left and the untouched quad on its right, so
                         // checking one side would not be enough.
                         m.subdivideFace(m.firstFace(), g.at(0, 0), g.at(1, 1));
                     },
                     [](TopoMesh& m) {
                         TopoMeshVertex v10 = m.firstVertex()->nextInList();
                         TopoMeshVertex v11 = v10;
                         for (int k = 0; k < 3; ++k) v11 = v11->nextInList();
                         return bool(m.collapseEdge(TopoMesh::findEdge(v10, v11)));
                     }});
    expectRefusals(cases);
}

// ---------------------------------------------------------------------------------------------
// swapEdge

TEST(TopoMeshEditTest, SwapEdgeTurnsTheDiagonalInPlace) {
    TopoMesh m;
    TopoMeshVertex p0 = m.allocVertex(Point(0, 0, 0)), p1 = m.allocVertex(Point(1, 0, 0)),
                   p2 = m.allocVertex(Point(1, 1, 0)), p3 = m.allocVertex(Point(0, 1, 0));
    // The unit square is cut along p0-p2: F lies on the p3 side, G on the p1 side. The swap has to
    // turn this diagonal into p1-p3.
    TopoMeshFace const F = m.allocTriangle(p0, p2, p3);
    TopoMeshFace const G = m.allocTriangle(p2, p0, p1);
    twinAll(m);
    // e = a->b with a = p0, b = p2, c = p3, d = p1.
    TopoMeshEdge const e = TopoMesh::findEdge(p0, p2), t = e->twin();
    // The four outer sides: e1 is p2->p3, e2 is p3->p0, t1 is p0->p1 and t2 is p1->p2. They must
    // be read first, as the swap links them anew.
    TopoMeshEdge const e1 = e->next(), e2 = e->prev(), t1 = t->next(), t2 = t->prev();
    std::vector<TopoMeshEdge> const listBefore = edgeList(m);
    ASSERT_TRUE(m.swapEdge(e));
    EXPECT_EQ(e->origin(), p1);
    EXPECT_EQ(e->destination(), p3);
    EXPECT_EQ(t->origin(), p3);
    EXPECT_EQ(t->destination(), p1);
    EXPECT_EQ(e->twin(), t);
    // F now runs p1 p3 p0 over e, e2, t1, and G runs p3 p1 p2 over t, t2, e1. One side changes
    // over in each direction: t1 comes to F and e1 goes to G, while e2 and t2 stay.
    EXPECT_EQ(e->next(), e2);
    EXPECT_EQ(e2->next(), t1);
    EXPECT_EQ(t1->next(), e);
    EXPECT_EQ(t->next(), t2);
    EXPECT_EQ(t2->next(), e1);
    EXPECT_EQ(e1->next(), t);
    EXPECT_EQ(t1->face(), F);
    EXPECT_EQ(e1->face(), G);
    // Both faces start at the diagonal afterwards, whose half-edge is sure to lie in them,
    // whatever side was first before.
    EXPECT_EQ(F->edge(), e);
    EXPECT_EQ(G->edge(), t);
    // Nothing is created or removed, so the half-edge list is the same, place by place.
    EXPECT_EQ(edgeList(m), listBefore);
    EXPECT_TRUE(meshOk(m));

    // A swap needs a triangle on each side and opposite corners that are not yet joined. In a
    // tetrahedron every two corners share an edge, so the turned diagonal would be a second one.
    expectRefusals({
        {"boundary half-edge", [](TopoMesh& m) { makeGrid(m, 1, 1, true); },
         [](TopoMesh& m) { return m.swapEdge(m.firstEdge()); }},
        {"quad faces", [](TopoMesh& m) { makeGrid(m, 2, 1, false); },
         [](TopoMesh& m) { return m.swapEdge(m.firstFace()->adjacent(m.firstFace()->nextInList())); }},
        {"other diagonal exists", [](TopoMesh& m) { makeTetrahedron(m); },
         [](TopoMesh& m) { return m.swapEdge(m.firstEdge()); }},
        {"null edge", [](TopoMesh& m) { makeGrid(m, 1, 1, true); },
         [](TopoMesh& m) { return m.swapEdge(TopoMeshEdge()); }},
    });
}

// ---------------------------------------------------------------------------------------------
// deleteValenceTwoVertex

TEST(TopoMeshEditTest, DeleteValenceTwoVertexUndoesAnEdgeSplit) {
    // The inner pass splits the edge between the two quads, the other pass the bottom side of the
    // left quad, where v has one face only.
    for (bool inner : {true, false}) {
        SCOPED_TRACE(inner ? "inner vertex" : "boundary vertex");
        TopoMesh m;
        Grid const g = makeGrid(m, 2, 1, false);
        TopoMeshVertex const u = inner ? g.at(1, 0) : g.at(0, 0);
        TopoMeshVertex const w = inner ? g.at(1, 1) : g.at(1, 0);
        TopoMeshEdge const e = TopoMesh::findEdge(u, w);
        std::string const before = snapshot(m);
        TopoMeshVertex const v = m.subdivideEdge(e, Point(inner ? 1.0 : 0.5, inner ? 0.5 : 0.0, 0));
        ASSERT_TRUE(m.deleteValenceTwoVertex(v));
        // The survivors are the original records: the mesh is the one before the split.
        EXPECT_EQ(snapshot(m), before);
        EXPECT_EQ(TopoMesh::findEdge(u, w), e);
        EXPECT_TRUE(meshOk(m));
    }
}

// The half-edges that end at v survive and are stretched to the far end, while those that leave v
// go. This is the reverse of subdivideEdge, which shortens the old half-edges and adds the ones
// leaving the new vertex.
TEST(TopoMeshEditTest, DeleteValenceTwoVertexJoinsTheTwoEdges) {
    TopoMesh m;
    Grid const g = makeGrid(m, 2, 1, false);
    TopoMeshVertex const v = m.subdivideEdge(TopoMesh::findEdge(g.at(1, 0), g.at(1, 1)), Point(1, 0.5, 0));
    // In the face of v's own edge v->w the record u->v survives; on the other side w->v.
    TopoMeshEdge const own = v->edge();
    // Read before the deletion, since own itself leaves v and does not survive. Here uv comes from
    // (1,0), wv from (1,1), and together they become the two halves of one edge.
    TopoMeshEdge const uv = own->prev(), wv = own->twin();
    TopoMeshVertex const u = uv->origin(), w = own->destination();
    ASSERT_TRUE(m.deleteValenceTwoVertex(v));
    EXPECT_EQ(uv->destination(), w);
    EXPECT_EQ(wv->destination(), u);
    EXPECT_EQ(uv->twin(), wv);
    EXPECT_EQ(TopoMesh::findEdge(u, w), uv);
    EXPECT_TRUE(meshOk(m));

    // The deletion needs a vertex with just two edges, in faces that keep three corners without
    // it. The corner of a lone triangle fails the second condition, and the vertex at place 4, the
    // middle of the grid, fails the first.
    expectRefusals({
        {"corner of a lone triangle", [](TopoMesh& m) { makeFan(m, 1, false); },
         [](TopoMesh& m) { return m.deleteValenceTwoVertex(m.firstVertex()); }},
        {"inner vertex of valence 6", [](TopoMesh& m) { makeGrid(m, 2, 2, true); },
         [](TopoMesh& m) {
             return m.deleteValenceTwoVertex(m.firstVertex()->nextInList()->nextInList()->nextInList()->nextInList());
         }},
        {"boundary vertex of two faces", [](TopoMesh& m) { makeGrid(m, 2, 1, false); },
         [](TopoMesh& m) { return m.deleteValenceTwoVertex(m.firstVertex()->nextInList()); }},
        {"isolated vertex", [](TopoMesh& m) { m.allocVertex(Point(0, 0, 0)); },
         [](TopoMesh& m) { return m.deleteValenceTwoVertex(m.firstVertex()); }},
        {"neighbours already joined",
         [](TopoMesh& m) {
             TopoMeshVertex u = m.allocVertex(Point(0, 0, 0)), v = m.allocVertex(Point(1, 0, 0)),
                            w = m.allocVertex(Point(2, 0, 0)), z = m.allocVertex(Point(1, 1, 0));
             m.allocQuad(u, v, w, z);
             // The side w->u of this triangle already joins the two neighbours of v, so taking v
             // out of the quad would give u and w a second edge.
             m.allocTriangle(u, z, w);
             twinAll(m);
         },
         [](TopoMesh& m) { return m.deleteValenceTwoVertex(m.firstVertex()->nextInList()); }},
        {"null vertex", [](TopoMesh& m) { makeGrid(m, 1, 1, false); },
         [](TopoMesh& m) { return m.deleteValenceTwoVertex(TopoMeshVertex()); }},
    });
}

// ---------------------------------------------------------------------------------------------
// Cutting

TEST(TopoMeshEditTest, SplitEdgeBetweenBoundaryVerticesSeparatesThePieces) {
    TopoMesh m;
    Grid const g = makeGrid(m, 2, 1, true);
    TopoMeshEdge const p = TopoMesh::findEdge(g.at(1, 0), g.at(1, 1)), q = p->twin();
    // The half-edges before p and q show that the face loops stay whole: a cut separates twins and
    // gives ends new vertices, but changes no order within a face.
    TopoMeshEdge const r = p->prev(), s = q->prev();
    int const V = m.numVertices();
    ASSERT_TRUE(m.splitEdge(p));
    EXPECT_EQ(r->next(), p);
    EXPECT_EQ(s->next(), q);
    EXPECT_FALSE(p->twin() || q->twin());
    // Both ends lie on the outline, so cutting the edge parts the faces around each of them into
    // two groups. Each group needs a vertex of its own, which makes two new ones at the old
    // points.
    EXPECT_EQ(m.numVertices(), V + 2);
    EXPECT_NE(p->origin(), q->destination());
    EXPECT_NE(p->destination(), q->origin());
    EXPECT_EQ(p->origin()->point(), q->destination()->point());
    EXPECT_EQ(p->destination()->point(), q->origin()->point());
    EXPECT_EQ(countComponents(m), 2);
    EXPECT_TRUE(meshOk(m));
}

// A lies on the outline and B inside. The cut divides the faces around A, so A is doubled, whereas
// those around B still hang together the other way round.
TEST(TopoMeshEditTest, SplitVertexAtBoundaryOpensTheCut) {
    TopoMesh m;
    Grid const g = makeGrid(m, 3, 3, true);
    TopoMeshVertex const A = g.at(1, 0), B = g.at(1, 1);
    TopoMeshEdge const p = TopoMesh::findEdge(A, B), q = p->twin();
    TopoMeshEdge const r = p->prev(), s = q->prev();
    int const V = m.numVertices();
    TopoMeshVertex const w = m.splitVertex(A, p);
    ASSERT_TRUE(w);
    EXPECT_EQ(w, lastVertex(m));
    EXPECT_EQ(w->point(), A->point());
    EXPECT_EQ(m.numVertices(), V + 1); // B only opens
    EXPECT_EQ(r->next(), p);
    EXPECT_EQ(s->next(), q);
    EXPECT_FALSE(p->twin() || q->twin());
    EXPECT_TRUE(w->onBoundary() && A->onBoundary() && B->onBoundary());
    // The mesh stays in one piece, because the cut ends at B.
    EXPECT_EQ(countComponents(m), 1);
    EXPECT_TRUE(meshOk(m));
}

// The path runs over three inner vertices: (1,1), (2,1), (2,2). Only the middle one is doubled, as
// the faces around it are divided by the two cuts, while those around the path's ends remain
// connected.
TEST(TopoMeshEditTest, SplitVertexAlongPathCutsASlit) {
    TopoMesh m;
    Grid const g = makeGrid(m, 3, 3, true);
    TopoMeshEdge const in = TopoMesh::findEdge(g.at(1, 1), g.at(2, 1)),
                       out = TopoMesh::findEdge(g.at(2, 1), g.at(2, 2));
    TopoMeshEdge const inTwin = in->twin(), outTwin = out->twin();
    // In the order in, its twin, out, its twin. The checks below read the entries by these places.
    std::vector<TopoMeshEdge> const r{in->prev(), inTwin->prev(), out->prev(), outTwin->prev()};
    int const V = m.numVertices();
    TopoMeshVertex const w = m.splitVertex(in, out);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->point(), g.at(2, 1)->point());
    EXPECT_EQ(m.numVertices(), V + 1);
    EXPECT_EQ(r[0]->next(), in);
    EXPECT_EQ(r[1]->next(), inTwin);
    EXPECT_EQ(r[2]->next(), out);
    EXPECT_EQ(r[3]->next(), outTwin);
    // The slit is a boundary loop of four half-edges.
    vxGeom::TopoMeshBoundaryIterator it(in);
    int steps = 0;
    for (TopoMeshEdge h = it.nextEdge(); h; h = it.nextEdge()) {
        // The walk starts with in itself, so the first step must not end it. It ends when in comes
        // round again at step 5, and steps - 1 is the length of the loop.
        if (++steps > 1 && h == in) break;
        // Stops a walk that never gets back to in.
        ASSERT_LT(steps, 10);
    }
    EXPECT_EQ(steps - 1, 4);
    EXPECT_TRUE(meshOk(m));
}

TEST(TopoMeshEditTest, CutsRefuseWithoutChange) {
    auto grid = [](TopoMesh& m) { makeGrid(m, 3, 3, true); };
    auto at = [](TopoMesh& m, int i, int j) {
        TopoMeshVertex v = m.firstVertex();
        // A grid three cells wide has four vertices in each row, so (1,1) is at place 5 and (2,1)
        // at place 6.
        for (int k = j * 4 + i; k > 0; --k) v = v->nextInList();
        return v;
    };
    auto edge = [&](TopoMesh& m, int i0, int j0, int i1, int j1) {
        return TopoMesh::findEdge(at(m, i0, j0), at(m, i1, j1));
    };
    // The cases break one condition each: the edge to cut must be inner, a cut from one vertex
    // must start on the outline with a half-edge leaving that vertex, and a path must go on from
    // where its first half-edge ends without returning along its twin.
    expectRefusals({
        {"splitEdge on a boundary edge", grid, [&](TopoMesh& m) { return m.splitEdge(edge(m, 0, 0, 1, 0)); }},
        {"splitVertex at an inner vertex", grid,
         [&](TopoMesh& m) { return bool(m.splitVertex(at(m, 1, 1), edge(m, 1, 1, 2, 1))); }},
        {"splitVertex along a boundary edge", grid,
         [&](TopoMesh& m) { return bool(m.splitVertex(at(m, 1, 0), edge(m, 1, 0, 2, 0))); }},
        {"splitVertex with a half-edge leaving elsewhere", grid,
         [&](TopoMesh& m) { return bool(m.splitVertex(at(m, 1, 0), edge(m, 1, 1, 2, 1))); }},
        {"path that does not meet", grid,
         [&](TopoMesh& m) { return bool(m.splitVertex(edge(m, 1, 1, 2, 1), edge(m, 1, 2, 2, 2))); }},
        {"path that turns back", grid,
         [&](TopoMesh& m) { return bool(m.splitVertex(edge(m, 1, 1, 2, 1), edge(m, 2, 1, 1, 1))); }},
        {"path over a boundary edge", grid,
         [&](TopoMesh& m) { return bool(m.splitVertex(edge(m, 0, 0, 1, 0), edge(m, 1, 0, 1, 1))); }},
    });
}

// ---------------------------------------------------------------------------------------------
// deleteVertex, deleteFace

TEST(TopoMeshEditTest, DeleteValenceThreeVertexLeavesOneTriangleOfTheOuterEdges) {
    // Three triangles around a vertex leave a triangular hole when they go, and one new face fills
    // it. Dividing a triangle at a point and deleting that vertex must therefore give back the old
    // sides, with a new face record.
    TopoMesh m;
    Grid const g = makeGrid(m, 3, 3, true);
    TopoMeshFace const f = TopoMesh::findEdge(g.at(1, 1), g.at(2, 1))->face();
    std::vector<TopoMeshEdge> sides, twins;
    TopoMeshEdge h = f->edge();
    // f lies inside the grid, so each of its sides has a twin. Sides and twins are kept in loop
    // order to be compared one by one at the end.
    do {
        sides.push_back(h);
        twins.push_back(h->twin());
        h = h->next();
    } while (h != f->edge());
    std::vector<TopoMeshVertex> const ring = corners(f);
    // Kept as a number, because f no longer exists when it is compared.
    std::uint64_t const oldSerial = f.serial();
    int const V = m.numVertices(), E = m.numEdges(), F = m.numFaces();

    // The point is the centroid of (1,1), (2,1), (2,2): x = 5 / 3 and y = 4 / 3.
    TopoMeshVertex const v = m.subdivideFace(f, Point(5.0 / 3, 4.0 / 3, 0));
    ASSERT_TRUE(m.deleteVertex(v)); // f goes with the other two faces around v
    EXPECT_EQ(m.numVertices(), V);
    EXPECT_EQ(m.numEdges(), E);
    EXPECT_EQ(m.numFaces(), F);
    TopoMeshFace const g2 = lastFace(m);
    // The greater serial number shows that the face is a new record and not f brought back.
    EXPECT_GT(g2.serial(), oldSerial);
    EXPECT_EQ(g2->edge(), sides[0]);
    EXPECT_EQ(corners(g2), ring);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(sides[k]->face(), g2);
        EXPECT_EQ(sides[k]->twin(), twins[k]);
    }
    EXPECT_TRUE(meshOk(m));
}

TEST(TopoMeshEditTest, DeleteVertexOfOneTriangleTakesTheTriangle) {
    TopoMesh m;
    Grid const g = makeGrid(m, 3, 3, true);
    TopoMeshVertex const tip = g.at(3, 0); // only in the triangle (2,0) (3,0) (3,1)
    // This half-edge runs along the diagonal in the neighbouring triangle, so it survives. Its
    // twin goes with the tip's triangle, which makes it a boundary half-edge.
    TopoMeshEdge const across = TopoMesh::findEdge(g.at(2, 0), g.at(3, 1));
    ASSERT_TRUE(across->twin());
    int const V = m.numVertices(), E = m.numEdges(), F = m.numFaces();
    ASSERT_TRUE(m.deleteVertex(tip));
    EXPECT_FALSE(across->twin());
    EXPECT_EQ(m.numVertices(), V - 1);
    EXPECT_EQ(m.numEdges(), E - 3);
    EXPECT_EQ(m.numFaces(), F - 1);
    EXPECT_TRUE(meshOk(m));

    // A vertex without faces can be deleted as well, and the count returns to what it was before
    // it was added.
    TopoMeshVertex const lone = m.allocVertex(Point(9, 9, 9));
    EXPECT_TRUE(m.deleteVertex(lone));
    EXPECT_EQ(m.numVertices(), V - 1);

    expectRefusals({
        {"inner vertex of valence 6", [](TopoMesh& m) { makeGrid(m, 2, 2, true); },
         [](TopoMesh& m) {
             return m.deleteVertex(m.firstVertex()->nextInList()->nextInList()->nextInList()->nextInList());
         }},
        {"boundary vertex of two triangles", [](TopoMesh& m) { makeGrid(m, 1, 1, true); },
         [](TopoMesh& m) { return m.deleteVertex(m.firstVertex()); }},
        {"corner of a quad", [](TopoMesh& m) { makeGrid(m, 1, 1, false); },
         [](TopoMesh& m) { return m.deleteVertex(m.firstVertex()); }},
        {"inner vertex of valence 3 in quads",
         [](TopoMesh& m) {
             std::vector<TopoMeshVertex> c;
             TopoMeshFace const f = hexagon(m, c);
             TopoMeshVertex const v = m.allocVertex(Point(0, 0, 0));
             // The hexagon serves only to supply its corners, which stay as vertices when the face
             // is deleted. The quads take every second corner as a shared one: v c0 c1 c2, then v
             // c2 c3 c4, then v c4 c5 c0, where the remainder by 6 leads back to c0.
             m.deleteFace(f);
             for (int k = 0; k < 3; ++k)
                 m.allocQuad(v, c[static_cast<std::size_t>(2 * k)], c[static_cast<std::size_t>(2 * k + 1)],
                             c[static_cast<std::size_t>((2 * k + 2) % 6)]);
             twinAll(m);
         },
         [](TopoMesh& m) { return m.deleteVertex(lastVertex(m)); }},
        {"null vertex", [](TopoMesh& m) { makeGrid(m, 1, 1, true); },
         [](TopoMesh& m) { return m.deleteVertex(TopoMeshVertex()); }},
    });
}

TEST(TopoMeshEditTest, DeleteFaceOpensTheEdgesAround) {
    TopoMesh m;
    Grid const g = makeGrid(m, 3, 3, true);
    TopoMeshFace const f = TopoMesh::findEdge(g.at(1, 1), g.at(2, 1))->face();
    // Collected before the deletion, since afterwards the half-edges of f can no longer be asked
    // for their twins.
    std::vector<TopoMeshEdge> twins;
    TopoMeshEdge h = f->edge();
    do {
        twins.push_back(h->twin());
        h = h->next();
    } while (h != f->edge());
    std::vector<TopoMeshVertex> const ring = corners(f);
    int const E = m.numEdges(), F = m.numFaces();
    ASSERT_TRUE(m.deleteFace(f));
    EXPECT_EQ(m.numEdges(), E - 3);
    EXPECT_EQ(m.numFaces(), F - 1);
    // The half-edges beyond the hole stay but must forget their twins, which are gone. Otherwise
    // they would point to removed records.
    for (TopoMeshEdge t : twins) EXPECT_FALSE(t->twin());
    for (TopoMeshVertex v : ring) EXPECT_TRUE(v->onBoundary());
    EXPECT_TRUE(meshOk(m));

    // A lone triangle leaves three isolated vertices.
    TopoMesh one;
    Fan const fan = makeFan(one, 1, false);
    ASSERT_TRUE(one.deleteFace(fan.faces[0]));
    EXPECT_EQ(one.numEdges(), 0);
    // With the last face gone, each vertex must also give up its own edge.
    for (TopoMeshVertex v : one.vertices()) EXPECT_FALSE(v->edge());
    EXPECT_TRUE(meshOk(one));

    // The middle of an open fan: the centre keeps a boundary own edge in one of its two fans.
    TopoMesh open;
    Fan const fan3 = makeFan(open, 3, false);
    ASSERT_TRUE(open.deleteFace(fan3.faces[1]));
    // Receives the reason from validate, so that a failure says which rule was broken.
    std::string why;
    EXPECT_TRUE(open.validate(&why)) << why;
    EXPECT_TRUE(fan3.c->onBoundary());
    EXPECT_FALSE(open.deleteFace(TopoMeshFace()));
}

// ---------------------------------------------------------------------------------------------
// mergeVertices

TEST(TopoMeshEditTest, MergeVerticesGluesKeepingTheFirstEdgesVertices) {
    // Two separate unit squares side by side with doubled vertices along x = 1. keep runs up the
    // right side of the first, other runs down the left side of the second; two half-edges must
    // run in opposite directions to become twins.
    TopoMesh m;
    std::vector<TopoMeshVertex> a, b;
    for (int k = 0; k < 4; ++k) a.push_back(m.allocVertex(Point(k == 1 || k == 2, k >= 2, 0)));
    for (int k = 0; k < 4; ++k) b.push_back(m.allocVertex(Point(1 + (k == 1 || k == 2), k >= 2, 0)));
    m.allocFace(a);
    m.allocFace(b);
    TopoMeshEdge const keep = TopoMesh::findEdge(a[1], a[2]), other = TopoMesh::findEdge(b[3], b[0]);
    // The ends of other are merged into those of keep, b3 into a2 and b0 into a1. Their serial
    // numbers are read while they still exist.
    std::uint64_t const gone0 = b[0].serial(), gone3 = b[3].serial();
    ASSERT_TRUE(m.mergeVertices(keep, other));
    EXPECT_EQ(keep->twin(), other);
    EXPECT_EQ(other->origin(), a[2]);
    EXPECT_EQ(other->destination(), a[1]);
    EXPECT_EQ(m.numVertices(), 6);
    EXPECT_FALSE(hasVertexSerial(m, gone0) || hasVertexSerial(m, gone3));
    EXPECT_EQ(a[1]->point(), Point(1, 0, 0));
    EXPECT_EQ(countComponents(m), 1);
    EXPECT_TRUE(meshOk(m));
}

// Rolls a strip up into a cylinder by gluing its left column to its right one, one edge at a time.
// The columns lie three units apart, so the merge goes by the half-edges given and not by equal
// points.
TEST(TopoMeshEditTest, MergeVerticesClosesASeamPairByPair) {
    TopoMesh m;
    Grid const g = makeGrid(m, 3, 2, false);
    for (int j = 0; j < 2; ++j) {
        // The left column's lower end was merged into the right column by the previous pair.
        TopoMeshVertex const lower = j == 0 ? g.at(0, 0) : g.at(3, j);
        TopoMeshEdge const keep = TopoMesh::findEdge(g.at(3, j), g.at(3, j + 1));
        // Runs down the left side, against keep on the right. In the second pass its lower end is
        // (3,1), because (0,1) was merged into that vertex in the first.
        TopoMeshEdge const other = TopoMesh::findEdge(g.at(0, j + 1), lower);
        // The second pair finds its first end merged already.
        ASSERT_TRUE(m.mergeVertices(keep, other)) << "pair " << j;
        EXPECT_TRUE(meshOk(m)) << "pair " << j;
    }
    // The grid has 4 * 3 = 12 vertices, and the three of the left column are merged away.
    EXPECT_EQ(m.numVertices(), 9);
    // A cylinder: the two rims are the only boundary loops, of three edges each.
    for (int j : {0, 2}) {
        vxGeom::TopoMeshBoundaryIterator it(g.at(3, j));
        TopoMeshEdge const first = it.nextEdge();
        // The first half-edge is already counted. The limit of 20 ends the walk if it never comes
        // back to it.
        int n = 1;
        while (it.nextEdge() != first && n < 20) ++n;
        EXPECT_EQ(n, 3);
    }
    EXPECT_FALSE(g.at(3, 1)->onBoundary());
}

TEST(TopoMeshEditTest, MergeVerticesClosesTheLastTwoPairsOfASeamJoinedAtBothEnds) {
    // A slit from (1, 1) to (3, 1) inside a grid: its loop runs (1, 1) -> x -> (3, 1) -> y ->
    // (1, 1), x and y the two sides of (2, 1). Gluing (1, 1) -> x with y -> (1, 1) merges y into
    // x, whose half-edges x -> (3, 1) and (3, 1) -> y then close up as well.
    TopoMesh m;
    // The grid has 5 * 3 = 15 vertices. The first cut lies between inner vertices and doubles
    // none; the second meets it at (2,1) and doubles that one, which gives the 16 checked below.
    Grid const g = makeGrid(m, 4, 2, true);
    ASSERT_TRUE(m.splitEdge(TopoMesh::findEdge(g.at(1, 1), g.at(2, 1))));
    ASSERT_TRUE(m.splitEdge(TopoMesh::findEdge(g.at(2, 1), g.at(3, 1))));
    ASSERT_EQ(m.numVertices(), 16);
    vxGeom::TopoMeshBoundaryIterator it(g.at(1, 1));
    // The iterator goes round the slit from (1,1), so the four calls must stay in this order:
    // (1,1) to one side of (2,1), on to (3,1), to the other side, and back.
    TopoMeshEdge const keep = it.nextEdge();
    TopoMeshEdge const toEnd = it.nextEdge();
    TopoMeshEdge const fromEnd = it.nextEdge();
    TopoMeshEdge const other = it.nextEdge();
    ASSERT_EQ(toEnd->destination(), g.at(3, 1));
    ASSERT_EQ(other->destination(), g.at(1, 1));
    ASSERT_TRUE(m.mergeVertices(keep, other));
    EXPECT_EQ(keep->twin(), other);
    // This pair was not passed to mergeVertices. Once the two sides of (2,1) are one vertex, both
    // half-edges join the same two vertices in opposite directions, and leaving them open would
    // give that pair two edges.
    EXPECT_EQ(toEnd->twin(), fromEnd);
    EXPECT_EQ(m.numVertices(), 15);
    EXPECT_TRUE(meshOk(m));
    // The outline of a grid of 4 by 2 cells has 2 * (4 + 2) = 12 sides, each with one half-edge.
    EXPECT_EQ(twinless(m), 12) << "only the outline is left";
}

TEST(TopoMeshEditTest, MergeVerticesRefusals) {
    auto quads = [](TopoMesh& m) { makeGrid(m, 2, 1, false); };
    auto at = [](TopoMesh& m, int k) {
        TopoMeshVertex v = m.firstVertex();
        while (k-- > 0) v = v->nextInList();
        return v;
    };
    // Vertices 0 1 2 along the bottom, 3 4 5 along the top.
    expectRefusals({
        {"inner half-edge", quads,
         [&](TopoMesh& m) {
             // 1->4 lies between the two quads and already has a twin, so it cannot get another.
             return m.mergeVertices(TopoMesh::findEdge(at(m, 1), at(m, 4)), TopoMesh::findEdge(at(m, 3), at(m, 0)));
         }},
        {"the same half-edge", quads,
         [&](TopoMesh& m) {
             return m.mergeVertices(TopoMesh::findEdge(at(m, 0), at(m, 1)), TopoMesh::findEdge(at(m, 0), at(m, 1)));
         }},
        {"merge of neighbours", quads,
         [&](TopoMesh& m) {
             // The ends would be paired as 0 with 3 and 1 with 4. Both pairs are joined by an
             // edge, which would shrink to a single vertex.
             return m.mergeVertices(TopoMesh::findEdge(at(m, 0), at(m, 1)), TopoMesh::findEdge(at(m, 4), at(m, 3)));
         }},
        {"merge giving two edges between one pair of vertices", quads,
         [&](TopoMesh& m) {
             // Vertex 0 is shared, so only 1 and 3 would be merged. Both are neighbours of 4, and
             // the edges 1-4 and 3-4 would then join the same two vertices.
             return m.mergeVertices(TopoMesh::findEdge(at(m, 0), at(m, 1)), TopoMesh::findEdge(at(m, 3), at(m, 0)));
         }},
        {"null half-edge", quads,
         [&](TopoMesh& m) { return m.mergeVertices(TopoMesh::findEdge(at(m, 0), at(m, 1)), TopoMeshEdge()); }},
    });
}

// ---------------------------------------------------------------------------------------------
// Many edits in a row

TEST(TopoMeshEditTest, LongEditSequenceKeepsEveryLinkValid) {
    TopoMesh m;
    makeGrid(m, 6, 6, true);
    // The fixed start value makes each run choose the same edits, so a step number in a failure
    // message can be reproduced.
    std::uint32_t seed = 12345;
    auto rnd = [&](int n) {
        // Unsigned arithmetic wraps modulo 2^32, which this generator relies on. The lowest bits
        // of such a sequence repeat after few steps, so the next line drops eight of them. n must
        // be greater than zero because of the remainder.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    int done = 0, refused = 0;
    // The edit can remove the last half-edge, so the loop asks for the count each time. This also
    // keeps rnd from being called with zero.
    for (int step = 0; step < 400 && m.numEdges() > 0; ++step) {
        TopoMeshEdge e = m.firstEdge();
        for (int k = rnd(m.numEdges()); k > 0; --k) e = e->nextInList();
        // Taken before each edit, as only the result tells whether the mesh has to be unchanged.
        std::string const before = snapshot(m);
        bool ok = false;
        switch (step % 6) {
        case 0:
        case 3:
            ok = bool(m.collapseEdge(e));
            break;
        case 1:
            ok = m.swapEdge(e);
            break;
        case 2: {
            // Split the edge and cut both neighbouring faces from the new vertex.
            TopoMeshEdge const t = e->twin();
            vxLinear::Point const mid = vxLinear::lerp(e->origin()->point(), e->destination()->point(), 0.5);
            TopoMeshVertex const v = m.subdivideEdge(e, mid);
            // After the split, e is a->v, followed by v->b and b->c in what was a triangle a b c.
            // The destination two steps on is therefore c, and the cut v-c turns the quad a v b c
            // into two triangles.
            ok = bool(m.subdivideFace(e->face(), v, e->next()->next()->destination()));
            // t, read before the split, now ends at v, so the same two steps lead to the far
            // corner on its side. A boundary edge has no such side.
            if (t) ok = ok && m.subdivideFace(t->face(), v, t->next()->next()->destination());
            // Splitting an edge and cutting its triangles must work everywhere, so a refusal here
            // ends the test instead of being counted.
            ASSERT_TRUE(ok) << "step " << step;
            break;
        }
        case 4:
            ok = m.deleteVertex(e->origin());
            break;
        case 5: {
            TopoMeshFace const f = e->face();
            // rnd is called only for a triangle, so the sequence of random numbers depends on the
            // faces met. The choice is between adding a vertex and trying to remove one.
            if (f->numVertices() == 3 && rnd(2) == 0) {
                // The point is the middle of the triangle's third side, so one of the three new
                // triangles has no area. That does not matter here, since the checks concern the
                // links.
                ok = bool(
                    m.subdivideFace(f, vxLinear::lerp(e->origin()->point(), e->next()->destination()->point(), 0.5)));
            } else {
                ok = m.deleteValenceTwoVertex(e->origin());
            }
            break;
        }
        }
        if (ok) {
            ++done;
        } else {
            ++refused;
            // A fatal check, because the steps that follow would build on a mesh that had been
            // changed by a refusal.
            ASSERT_EQ(snapshot(m), before) << "refusal changed the mesh at step " << step;
        }
        ASSERT_TRUE(meshOk(m)) << "step " << step;
    }
    // Both bounds guard the test itself: with hardly any successes or hardly any refusals the
    // checks above would show little.
    EXPECT_GT(done, 100);
    EXPECT_GT(refused, 20);
}
