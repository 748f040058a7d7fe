// Region paths: an arc grows from its end to a fixed target through a region, stopping where it
// meets another arc (a junction, or following it with mode 1), refining the region when no path
// fits and merging the refinement back afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "MSC/MSCFixMissingPaths.h"
#include "msc/RegionFixtures.h"

using namespace regionfix;

namespace {

struct Region {
    vx::vector<TopoMeshVertex> V;
    vx::vector<TopoMeshFace> F;
    vx::vector<TopoMeshEdge> E;
    vx::vector<MSCArc*> A;
};

// An ascending arc that starts at a saddle node on (1, 4) of an 8 by 8 grid and has only that
// vertex so far; a maximum node waits on (7, 4).
struct AscendingStart {
    GridComplex g{8, 8};
    MSCArc* arc = nullptr;
    MSCNode* maximum = nullptr;
    AscendingStart() {
        makeNode(c(), at(1, 4), MSCNode::eSaddle);
        arc = c().createArc(at(1, 4), true, true);
        maximum = makeNode(c(), at(7, 4), MSCNode::eMaximum);
    }
    MSCImp& c() { return g.c(); }
    TopoMesh& mesh() { return g.mesh(); }
    TopoMeshVertex at(int i, int j) const { return g.shape.at(i, j); }
    bool connect(Region& r, int mode) {
        return Gridlane::ConnectInRegion(c(), mesh().firstFace(), {}, at(1, 4), at(7, 4), arc, r.V, r.F, r.E, r.A,
                                         mode, nullptr, -1);
    }
};

} // namespace

TEST(RegionPath, StartEqualToEndAttachesTheArcToTheNode) {
    AscendingStart s;
    MSCArc* arc = s.c().createArc(s.at(7, 4), true, true); // a stub that already stands on the end
    Region r;
    EXPECT_TRUE(Gridlane::ConnectAlongRegionPath(s.c(), s.mesh().firstFace(), s.at(7, 4), s.at(7, 4), arc, r.V, {},
                                                 {}, r.A, 0));
    EXPECT_EQ(arc->node(1), s.maximum);
    EXPECT_TRUE(s.maximum->hasArc(arc));

    // Without a node on the end there is nothing to attach to.
    MSCArc* stub = s.c().createArc(s.at(1, 4), true, true);
    stub->addVertex(s.c(), s.at(2, 4));
    s.c().addVertexArc(s.at(2, 4), stub);
    EXPECT_FALSE(Gridlane::ConnectAlongRegionPath(s.c(), s.mesh().firstFace(), s.at(2, 4), s.at(2, 4), stub, r.V, {},
                                                  {}, r.A, 0));
    EXPECT_EQ(stub->node(1), nullptr);
    expectMarksClear(s.mesh());
}

TEST(RegionPath, FreeRegionGivesTheStraightPath) {
    AscendingStart s;
    Region r;
    ASSERT_TRUE(s.connect(r, 0));
    std::vector<TopoMeshVertex> const row = gridRow(s.g.shape, 4, 1, 7);
    EXPECT_EQ(s.arc->vertices(), (vx::vector<TopoMeshVertex>(row.begin(), row.end())));
    EXPECT_EQ(s.arc->node(1), s.maximum);
    expectArcsConsistent(s.c(), s.mesh());
    expectMarksClear(s.mesh());
}

// Another ascending arc comes down column 4 from a saddle on (4, 8) and runs along row 4 to the
// maximum: the new path meets it at (4, 4).
TEST(RegionPath, PathMeetingAnotherArcMakesAJunctionOrFollowsIt) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        AscendingStart s;
        std::vector<TopoMeshVertex> other = gridColumn(s.g.shape, 4, 8, 5);
        for (TopoMeshVertex v : gridRow(s.g.shape, 4, 4, 7)) other.push_back(v);
        MSCArc* crossed = makeArc(s.c(), other, true, MSCNode::eSaddle, MSCNode::eMaximum);
        Region r;
        ASSERT_TRUE(s.connect(r, mode));

        std::vector<TopoMeshVertex> expected = gridRow(s.g.shape, 4, 1, 4);
        if (mode == 0) {
            MSCNode* junction = s.c().getVertexNode(s.at(4, 4));
            ASSERT_NE(junction, nullptr);
            EXPECT_EQ(junction->type(), MSCNode::eJunction);
            EXPECT_EQ(s.arc->node(1), junction);
            EXPECT_EQ(crossed->node(1), junction); // the crossed arc is split there
            EXPECT_EQ(s.maximum->arcs().size(), 1u);
        } else {
            for (TopoMeshVertex v : gridRow(s.g.shape, 4, 5, 7)) expected.push_back(v);
            EXPECT_EQ(s.arc->node(1), s.maximum);
            EXPECT_EQ(s.c().getVertexNode(s.at(4, 4)), nullptr);
            EXPECT_EQ(s.maximum->arcs().size(), 2u);
        }
        EXPECT_EQ(s.arc->vertices(), (vx::vector<TopoMeshVertex>(expected.begin(), expected.end())));
        expectArcsConsistent(s.c(), s.mesh());
        expectMarksClear(s.mesh());
    }
}

// Column 4 is a wall of minima (wrong kind for an ascending path): only the midpoints of the
// refinement let the path through. The refined vertices go again, except where the arc runs.
TEST(RegionPath, WallNeedsARefinementThatIsMergedBackAfterwards) {
    AscendingStart s;
    for (int j = 0; j <= 8; ++j) s.c().setVertexType(s.at(4, j), Gridlane::eMinimum);
    std::set<TopoMeshVertex> const original = vertexSet(s.mesh());
    Region r;
    ASSERT_TRUE(s.connect(r, 0));

    EXPECT_EQ(s.arc->node(1), s.maximum);
    std::size_t onArc = 0;
    for (TopoMeshVertex v : s.arc->vertices()) onArc += !original.count(v);
    EXPECT_GE(onArc, 1u); // the path crossed the wall at a midpoint
    std::size_t added = 0;
    for (TopoMeshVertex v : s.mesh().vertices()) added += !original.count(v);
    EXPECT_EQ(added, onArc) << "refined vertices off the arc were merged back";

    // The region handed back describes the coarsened mesh: live faces, and the free vertices and
    // arc-free edges of those faces.
    expectListsLive(s.mesh(), r.V, r.F, r.E);
    EXPECT_EQ(r.F.size(), std::size_t(s.mesh().numFaces()));
    for (TopoMeshVertex v : r.V) EXPECT_FALSE(Gridlane::VertexOnArc(s.c(), v));
    for (TopoMeshEdge e : r.E) EXPECT_EQ(Gridlane::EdgeOnArc(s.c(), e), nullptr);
    expectArcsConsistent(s.c(), s.mesh());
    EXPECT_EQ(countFoldedOnPlane(s.mesh()), 0);
    expectMarksClear(s.mesh());
}

// The maximum stands in a corner that arcs cut off: no refinement can reach it. The region is
// refined exactly twice (as many new vertices as two refineRegion calls make on a twin fixture),
// then merged back, and the arc is left as it was.
TEST(RegionPath, UnreachableEndIsRefinedTwiceThenGivenUp) {
    auto build = [](AscendingStart& s) {
        // Arcs from a saddle on (6, 8) down to (6, 6) and right to (8, 6) fence in the corner (7, 7).
        std::vector<TopoMeshVertex> fence = gridColumn(s.g.shape, 6, 8, 6);
        for (TopoMeshVertex v : gridRow(s.g.shape, 6, 7, 8)) fence.push_back(v);
        makeArc(s.c(), fence, false, MSCNode::eSaddle, MSCNode::eMinimum);
        s.maximum = makeNode(s.c(), s.at(7, 7), MSCNode::eMaximum);
    };
    AscendingStart twin;
    build(twin);
    unsigned const twinBefore = twin.c().m_vertexIndexCount;
    {
        Region coarse, fine, finer;
        TopoMeshFace const seed = twin.mesh().firstFace();
        Gridlane::collectRegion(twin.c(), seed, nullptr, coarse.V, coarse.F, coarse.E, false, false, 0);
        Gridlane::refineRegion(twin.c(), seed, nullptr, {}, coarse.V, coarse.F, coarse.E, fine.V, fine.F, fine.E,
                               true, false);
        Gridlane::refineRegion(twin.c(), seed, nullptr, {}, fine.V, fine.F, fine.E, finer.V, finer.F, finer.E, true,
                               false);
    }
    unsigned const twoRefinements = twin.c().m_vertexIndexCount - twinBefore;

    AscendingStart s;
    build(s);
    unsigned const before = s.c().m_vertexIndexCount;
    int const vertices = s.mesh().numVertices();
    Region r;
    EXPECT_FALSE(Gridlane::ConnectInRegion(s.c(), s.mesh().firstFace(), {}, s.at(1, 4), s.at(7, 7), s.arc, r.V, r.F,
                                           r.E, r.A, 0, nullptr, -1));
    EXPECT_EQ(s.c().m_vertexIndexCount - before, twoRefinements);
    EXPECT_EQ(s.mesh().numVertices(), vertices) << "the refinement is merged back completely";
    EXPECT_EQ(s.arc->vertices().size(), 1u);
    EXPECT_EQ(s.arc->node(1), nullptr);
    expectArcsConsistent(s.c(), s.mesh());
    expectMarksClear(s.mesh());
}

// After a refinement with a star the arc restarts at the deepest of the star's wedge, which the
// refinement moved onto the midpoint of the saddle's spoke.
TEST(RegionPath, RefinementWithAStarRestartsAtTheMovedDeepest) {
    AscendingStart s;
    for (int j = 0; j <= 8; ++j) s.c().setVertexType(s.at(4, j), Gridlane::eMinimum);
    TopoMeshVertex const saddle = s.at(1, 4), deepest = s.at(2, 4);
    VertexStar* star = new VertexStar(saddle);
    star->m_wedges.resize(4);
    star->m_wedges[0] = Wedge::single(true, deepest);
    setVertexStar(saddle, star);
    s.c().setVertexType(deepest, Gridlane::eAscendingSaddleDeepest);
    Region r;
    ASSERT_TRUE(Gridlane::ConnectInRegion(s.c(), s.mesh().firstFace(), {}, saddle, s.at(7, 4), s.arc, r.V, r.F, r.E,
                                          r.A, 0, star, 0));
    TopoMeshVertex const moved = star->wedges()[0].deepest();
    EXPECT_NE(moved, deepest);
    EXPECT_TRUE(getEdge(moved, deepest));
    ASSERT_GE(s.arc->vertices().size(), 2u);
    EXPECT_EQ(s.arc->vertices()[0], saddle);
    EXPECT_EQ(s.arc->vertices()[1], moved);
    EXPECT_EQ(s.arc->node(1), s.maximum);
    expectArcsConsistent(s.c(), s.mesh());
    expectMarksClear(s.mesh());
}

TEST(RegionPath, BoundaryStartTakesTheEndsTypeAndGivesNoPath) {
    AscendingStart s;
    TopoMeshVertex start = s.at(0, 4), end = s.at(7, 4);
    Region r;
    Gridlane::collectRegion(s.c(), s.mesh().firstFace(), nullptr, r.V, r.F, r.E, false, false, 0);
    ASSERT_FALSE(r.V.empty());
    EXPECT_TRUE(Gridlane::FindRegionPath(s.c(), s.mesh().firstFace(), start, end, r.V, {}, r.A, true).empty());
    EXPECT_EQ(s.c().getVertexType(start), Gridlane::eMaximum);
    expectMarksClear(s.mesh());
}

// S and E are joined through A or B at equal length: the vertex that entered the open list last
// (the later neighbour of S in its fan) is settled first and gives the path.
TEST(RegionPath, EqualRoutesPreferTheLaterOpenEntry) {
    struct Rhombus {
        TopoMesh mesh;
        TopoMeshVertex s, a, b, e;
        Rhombus() {
            s = mesh.allocVertex(Point(0, 0, 0));
            a = mesh.allocVertex(Point(1, 1, 0));
            b = mesh.allocVertex(Point(1, -1, 0));
            e = mesh.allocVertex(Point(2, 0, 0));
            mesh.allocTriangle(s, b, a);
            mesh.allocTriangle(a, b, e);
            topotest::twinByReference(mesh);
        }
    };
    ComplexOver<Rhombus> r;
    vx::vector<TopoMeshVertex> ring;
    vx::vector<TopoMeshEdge> spokes;
    oneRing(r.shape.s, ring, spokes);
    TopoMeshVertex const later = std::find(ring.begin(), ring.end(), r.shape.a) > std::find(ring.begin(), ring.end(),
                                                                                          r.shape.b)
                                     ? r.shape.a
                                     : r.shape.b;
    TopoMeshVertex end = r.shape.e;
    vx::vector<TopoMeshVertex> const candidates = {r.shape.a, r.shape.b, r.shape.e, r.shape.s};
    vx::vector<TopoMeshVertex> const path = Gridlane::ShortestRegionPath(r.c(), r.shape.s, end, candidates, {}, false);
    EXPECT_EQ(path, (vx::vector<TopoMeshVertex>{r.shape.e, later, r.shape.s}));
    expectMarksClear(r.mesh());
}

TEST(RegionPath, CandidatesLeaveOutSaddlesAndTheOtherDirectionsKind) {
    AscendingStart s;
    MSCImp& c = s.c();
    c.setVertexType(s.at(3, 3), Gridlane::eSaddle);
    c.setVertexType(s.at(3, 4), Gridlane::eMinimum);
    c.setVertexType(s.at(3, 5), Gridlane::eDescendingSaddleDeepest);
    c.setVertexType(s.at(5, 5), Gridlane::eMaximum); // another extremum than the end
    c.setVertexType(s.at(5, 3), Gridlane::eAscendingSaddleDeepest);
    Region r;
    Gridlane::collectRegion(c, s.mesh().firstFace(), nullptr, r.V, r.F, r.E, false, false, 0);
    // Saddles and extrema are not region vertices; given anyway they are still left out.
    for (TopoMeshVertex v : {s.at(3, 3), s.at(3, 4), s.at(5, 5)}) r.V.push_back(v);
    vx::vector<MSCArc*> used;
    vx::vector<TopoMeshVertex> arcVertices;
    Gridlane::CollectPathCandidates(c, s.at(1, 4), s.at(7, 4), r.V, {}, r.A, used, arcVertices, true, false);
    auto has = [&](TopoMeshVertex v) { return std::find(r.V.begin(), r.V.end(), v) != r.V.end(); };
    EXPECT_FALSE(has(s.at(3, 3)));
    EXPECT_FALSE(has(s.at(3, 4)));
    EXPECT_FALSE(has(s.at(3, 5)));
    EXPECT_FALSE(has(s.at(5, 5)));
    EXPECT_TRUE(has(s.at(5, 3)));
    EXPECT_TRUE(has(s.at(1, 4)));
    EXPECT_TRUE(has(s.at(7, 4)));
    EXPECT_TRUE(std::is_sorted(r.V.begin(), r.V.end()));
    expectMarksClear(s.mesh());
}

// Corner to corner of a 2 by 2 grid: the diagonal through the middle, or along the boundary when
// only boundary edges may be used.
TEST(RegionPath, BoundaryOnlySearchKeepsToBoundaryEdges) {
    GridComplex g(2, 2);
    vx::vector<TopoMeshVertex> const all(g.shape.v.begin(), g.shape.v.end());
    for (bool boundaryOnly : {false, true}) {
        SCOPED_TRACE(boundaryOnly);
        TopoMeshVertex end = g.shape.at(2, 2);
        vx::vector<TopoMeshVertex> const path =
            Gridlane::ShortestRegionPath(g.c(), g.shape.at(0, 0), end, all, {}, boundaryOnly);
        ASSERT_EQ(path.size(), boundaryOnly ? 5u : 3u);
        EXPECT_EQ(path.front(), g.shape.at(2, 2));
        EXPECT_EQ(path.back(), g.shape.at(0, 0));
        for (TopoMeshVertex v : path) EXPECT_EQ(v->onBoundary(), boundaryOnly || v != g.shape.at(1, 1));
        expectMarksClear(g.mesh());
    }
}

// A wedge number outside the star is an error of the caller: it is thrown with the problem point
// on the saddle, not read.
TEST(RegionPath, AWedgeOutsideTheStarIsThrown) {
    AscendingStart s;
    for (int j = 0; j <= 8; ++j) s.c().setVertexType(s.at(4, j), Gridlane::eMinimum);
    VertexStar* star = new VertexStar(s.at(1, 4));
    star->m_wedges.resize(4);
    setVertexStar(s.at(1, 4), star);
    Region r;
    try {
        Gridlane::ConnectInRegion(s.c(), s.mesh().firstFace(), {}, s.at(1, 4), s.at(7, 4), s.arc, r.V, r.F, r.E, r.A,
                                  0, star, 4);
        ADD_FAILURE() << "no error";
    } catch (GridlaneError* error) {
        EXPECT_STREQ(error->function, "Gridlane::ConnectInRegion");
        EXPECT_STREQ(error->file, Gridlane::mscfile::kFixMissingPaths);
        delete error;
    }
    EXPECT_EQ(s.c().problemPoint().x, s.at(1, 4)->point().x);
    EXPECT_EQ(s.c().problemPoint().y, s.at(1, 4)->point().y);
    expectMarksClear(s.mesh());
}
