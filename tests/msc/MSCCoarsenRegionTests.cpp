// Region coarsening: refined regions come back without their refined vertices, arcs and feature
// edges on merged edges survive, and the candidate rules keep what must stay.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "MSC/MSCCoarsenRegion.h"
#include "msc/RegionFixtures.h"

using namespace regionfix;
using Gridlane::coarsenRegion;

namespace {

struct Region {
    vx::vector<TopoMeshVertex> V;
    vx::vector<TopoMeshFace> F;
    vx::vector<TopoMeshEdge> E;
};

// The region of a seed face before and after refineRegion (with the given cell and exclusion of
// deepests).
struct Refined {
    Region coarse, fine;
    int added = 0; // vertices the refinement made
};

Refined refineFrom(MSCImp& c, TopoMeshFace seed, MSCCell* cell = nullptr, bool excludeDeepest = false) {
    Refined r;
    Gridlane::collectRegion(c, seed, nullptr, r.coarse.V, r.coarse.F, r.coarse.E, false, false, 0);
    int const before = c.mesh()->numVertices();
    Gridlane::refineRegion(c, seed, cell, {}, r.coarse.V, r.coarse.F, r.coarse.E, r.fine.V, r.fine.F, r.fine.E,
                           excludeDeepest, false);
    r.added = c.mesh()->numVertices() - before;
    return r;
}

// Merges the refinement back, the region's first vertices kept; the number of vertices removed.
int coarsenBack(MSCImp& c, Refined& r) {
    int const removed = coarsenRegion(c, r.coarse.V, r.fine.F, r.fine.V, r.fine.E, r.fine.F);
    expectListsLive(*c.mesh(), r.fine.V, r.fine.F, r.fine.E);
    return removed;
}

} // namespace

TEST(VertexIndexHeap, PopsTheNewestVertexFirst) {
    GridComplex g(3, 3);
    Gridlane::VertexIndexHeap heap;
    std::vector<TopoMeshVertex> const order = {g.shape.at(1, 1), g.shape.at(3, 0), g.shape.at(0, 0), g.shape.at(2, 2),
                                               g.shape.at(1, 3), g.shape.at(2, 1)};
    for (TopoMeshVertex v : order) heap.push(v);
    EXPECT_EQ(heap.size(), order.size());
    int previous = 1 << 30;
    while (!heap.empty()) {
        int const index = getVertexTableIndex(heap.pop());
        EXPECT_LT(index, previous);
        previous = index;
    }
    EXPECT_FALSE(heap.pop());
}

TEST(CoarsenRegion, RefinedGridComesBackWithoutTheRefinedVertices) {
    GridComplex g(6, 6);
    TopoMesh& mesh = g.mesh();
    std::set<TopoMeshVertex> const original = vertexSet(mesh);
    int const faces = mesh.numFaces();
    Refined r = refineFrom(g.c(), mesh.firstFace());
    ASSERT_EQ(r.added, int(r.coarse.E.size())); // every inner edge was split

    EXPECT_EQ(coarsenBack(g.c(), r), r.added);

    EXPECT_EQ(vertexSet(mesh), original);
    EXPECT_EQ(mesh.numFaces(), faces);
    EXPECT_EQ(r.fine.F.size(), std::size_t(faces));
    for (TopoMeshVertex v : r.fine.V) EXPECT_TRUE(original.count(v));
    EXPECT_EQ(countFoldedOnPlane(mesh), 0);
    expectValid(mesh);
    expectMarksClear(mesh);
}

TEST(CoarsenRegion, RefinedSphereRegionKeepsItsShape) {
    SphereComplex s(1.0, 2);
    TopoMesh& mesh = s.mesh();
    int const vertices = mesh.numVertices();
    Refined r = refineFrom(s.c(), mesh.firstFace());
    int const refined = r.added;
    ASSERT_GT(refined, 0);

    int const removed = coarsenBack(s.c(), r);

    // The refinement pushed nothing onto the sphere, so flat midpoints collapse back freely.
    EXPECT_GT(removed, refined * 9 / 10);
    EXPECT_EQ(mesh.numVertices(), vertices + refined - removed);
    EXPECT_EQ(countFoldedOnSphere(mesh), 0);
    expectValid(mesh);
    expectMarksClear(mesh);
}

namespace {

// A grid with a vertex w put on the vertical edge (3,2)-(3,3), between rows 2 and 3; w collapses
// back into (3,2) or (3,3), and either way one of the edges (2,2)-(3,2), (3,3)-(4,3) is merged.
struct SplitGrid {
    GridComplex g{6, 6};
    TopoMeshVertex w;
    explicit SplitGrid(double t = 0.5) { w = splitAt(g.c(), at(3, 2), at(3, 3), t); }
    TopoMeshVertex at(int i, int j) const { return g.shape.at(i, j); }
    int coarsen(vx::vector<TopoMeshVertex> kept, vx::vector<TopoMeshVertex> candidates) {
        vx::vector<TopoMeshFace> faces, labelled;
        vx::vector<TopoMeshEdge> edges;
        int const removed = coarsenRegion(g.c(), kept, labelled, candidates, edges, faces);
        for (TopoMeshVertex v : candidates) EXPECT_TRUE(meshHas(g.mesh(), v));
        return removed;
    }
};

} // namespace

TEST(CoarsenRegion, ArcsOnMergedEdgesFollowInTheComplexAndItsQuasiDual) {
    SplitGrid s;
    MSCImp& c = s.g.c();
    c.createDual();
    MSCImp& dual = *c.dual();
    for (TopoMeshVertex v : s.g.mesh().vertices()) dual.setVertexType(v, Gridlane::eRegular);
    // Rows 2 and 3 carry an arc in each complex.
    std::vector<MSCArc*> arcs = {makeArc(c, gridRow(s.g.shape, 2, 0, 6), false, MSCNode::eSaddle, MSCNode::eMinimum),
                                 makeArc(c, gridRow(s.g.shape, 3, 6, 0), true, MSCNode::eSaddle, MSCNode::eMaximum),
                                 makeArc(dual, gridRow(s.g.shape, 2, 6, 0), false, MSCNode::eSaddle,
                                         MSCNode::eMinimum),
                                 makeArc(dual, gridRow(s.g.shape, 3, 0, 6), true, MSCNode::eSaddle,
                                         MSCNode::eMaximum)};
    std::vector<vx::vector<TopoMeshEdge>> edgesBefore;
    std::vector<vx::vector<TopoMeshVertex>> verticesBefore;
    for (MSCArc* a : arcs) {
        edgesBefore.push_back(a->edges());
        verticesBefore.push_back(a->vertices());
    }

    EXPECT_EQ(s.coarsen({}, {s.w}), 1);

    EXPECT_FALSE(meshHas(s.g.mesh(), s.w));
    int movedPrimal = 0, movedDual = 0;
    for (std::size_t k = 0; k < arcs.size(); ++k) {
        EXPECT_EQ(arcs[k]->vertices(), verticesBefore[k]);
        int const changed = int(std::mismatch(arcs[k]->edges().begin(), arcs[k]->edges().end(), edgesBefore[k].begin())
                                    .first != arcs[k]->edges().end());
        (k < 2 ? movedPrimal : movedDual) += changed;
    }
    EXPECT_EQ(movedPrimal, 1) << "one primal arc ran along a merged edge";
    EXPECT_EQ(movedDual, 1) << "one quasi-dual arc ran along a merged edge";
    expectArcsConsistent(c, s.g.mesh());
    expectArcsConsistent(dual, s.g.mesh());
    EXPECT_EQ(countFoldedOnPlane(s.g.mesh()), 0);
    expectMarksClear(s.g.mesh());
}

TEST(CoarsenRegion, FeatureEdgeBesideTheCollapseStaysAFeature) {
    SplitGrid s;
    for (auto [a, b] : {std::pair{s.at(2, 2), s.at(3, 2)}, std::pair{s.at(3, 3), s.at(4, 3)}})
        setEdgeCurveType(getEdge(a, b), 3);

    EXPECT_EQ(s.coarsen({}, {s.w}), 1);

    EXPECT_GT(getEdgeCurveType(getEdge(s.at(2, 2), s.at(3, 2))), 1);
    EXPECT_GT(getEdgeCurveType(getEdge(s.at(3, 3), s.at(4, 3))), 1);
    expectMarksClear(s.g.mesh());
}

// Each case changes the split grid before the coarsening; the vertex w must stay, except in the
// plain case.
TEST(CoarsenRegion, CandidateRules) {
    struct Case {
        char const* name;
        std::function<void(SplitGrid&, vx::vector<TopoMeshVertex>& kept)> prepare;
        bool removed;
    };
    std::vector<Case> const cases = {
        {"plain", [](SplitGrid&, auto&) {}, true},
        {"on an arc",
         [](SplitGrid& s, auto&) { makeArc(s.g.c(), {s.at(3, 2), s.w, s.at(3, 3)}, true, MSCNode::eSaddle); }, false},
        {"on a quasi-dual arc",
         [](SplitGrid& s, auto&) {
             s.g.c().createDual();
             makeArc(*s.g.c().dual(), {s.at(3, 2), s.w, s.at(3, 3)}, true, MSCNode::eSaddle);
         },
         false},
        {"a node", [](SplitGrid& s, auto&) { makeNode(s.g.c(), s.w, MSCNode::eMaximum); }, false},
        {"a star of its own", [](SplitGrid& s, auto&) { setVertexStar(s.w, new VertexStar(s.w)); }, false},
        {"deepest of a neighbouring saddle",
         [](SplitGrid& s, auto&) {
             VertexStar* star = new VertexStar(s.at(3, 2));
             star->m_wedges.resize(4);
             star->m_wedges[1] = Wedge::single(true, s.w);
             setVertexStar(s.at(3, 2), star);
             s.g.c().setVertexType(s.at(3, 2), Gridlane::eSaddle);
             s.g.c().setVertexType(s.w, Gridlane::eAscendingSaddleDeepest);
         },
         false},
        {"kept as well", [](SplitGrid& s, auto& kept) { kept.push_back(s.w); }, false},
        {"no origin record", [](SplitGrid& s, auto&) { freeVertexOriginList(s.w); }, false},
        {"a neighbour without origin record", [](SplitGrid& s, auto&) { freeVertexOriginList(s.at(4, 3)); }, false},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        SplitGrid s;
        vx::vector<TopoMeshVertex> kept;
        test.prepare(s, kept);
        EXPECT_EQ(s.coarsen(kept, {s.w}), test.removed ? 1 : 0);
        EXPECT_EQ(meshHas(s.g.mesh(), s.w), !test.removed);
        expectArcsConsistent(s.g.c(), s.g.mesh());
        expectMarksClear(s.g.mesh());
    }
}

TEST(CoarsenRegion, VertexBetweenTwoInputFacesStays) {
    GridComplex g(6, 6);
    giveOrigin(g.shape.at(3, 3), 1); // (3,2) and (3,3) now share no input face
    TopoMeshVertex const w = splitAt(g.c(), g.shape.at(3, 2), g.shape.at(3, 3), 0.5);
    VertexOriginList const* list = getVertexOriginList(w);
    ASSERT_TRUE(!list || list->empty());
    vx::vector<TopoMeshVertex> candidates = {w};
    vx::vector<TopoMeshFace> faces;
    vx::vector<TopoMeshEdge> edges;
    EXPECT_EQ(coarsenRegion(g.c(), {}, faces, candidates, edges, faces), 0);
    EXPECT_TRUE(meshHas(g.mesh(), w));
}

TEST(CoarsenRegion, BoundaryVertexStays) {
    GridComplex g(4, 4);
    TopoMeshVertex const w = splitAt(g.c(), g.shape.at(1, 0), g.shape.at(2, 0), 0.5);
    vx::vector<TopoMeshVertex> candidates = {w};
    vx::vector<TopoMeshFace> faces;
    vx::vector<TopoMeshEdge> edges;
    EXPECT_EQ(coarsenRegion(g.c(), {}, faces, candidates, edges, faces), 0);
    EXPECT_TRUE(meshHas(g.mesh(), w));
    expectMarksClear(g.mesh());
}

TEST(CoarsenRegion, CandidateGivenTwiceIsRemovedOnceAndPruned) {
    SplitGrid s;
    vx::vector<TopoMeshVertex> candidates = {s.w, s.at(1, 1), s.w};
    vx::vector<TopoMeshVertex> const kept = {s.at(1, 1)};
    vx::vector<TopoMeshFace> faces;
    vx::vector<TopoMeshEdge> edges;
    EXPECT_EQ(coarsenRegion(s.g.c(), kept, faces, candidates, edges, faces), 1);
    EXPECT_EQ(candidates, (vx::vector<TopoMeshVertex>{s.at(1, 1)}));
    expectMarksClear(s.g.mesh());
}

TEST(CoarsenRegion, ValenceThreeAmongValenceThreeStays) {
    ComplexOver<Tetrahedron> t;
    vx::vector<TopoMeshVertex> candidates(t.shape.v.begin(), t.shape.v.end());
    vx::vector<TopoMeshFace> faces;
    vx::vector<TopoMeshEdge> edges;
    EXPECT_EQ(coarsenRegion(t.c(), {}, faces, candidates, edges, faces), 0);
    EXPECT_EQ(t.mesh().numVertices(), 4);
    expectMarksClear(t.mesh());
}

// The mesh's collapse refuses an edge of a non-triangle: such a spoke is never chosen, so a vertex
// at a quad either collapses along one of its triangles or stays, with the mesh intact.
TEST(CoarsenRegion, SpokesIntoAQuadAreNotChosen) {
    ComplexOver<QuadCellGrid> q(6, 6, 3, 3);
    TopoMeshVertex const v = q.shape.at(3, 3);
    TopoMeshEdge const e = Gridlane::chooseCollapseEdge(q.c(), v);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->face()->numVertices(), 3);
    EXPECT_EQ(e->twin()->face()->numVertices(), 3);
    vx::vector<TopoMeshVertex> candidates = {v};
    vx::vector<TopoMeshFace> faces;
    vx::vector<TopoMeshEdge> edges;
    EXPECT_EQ(coarsenRegion(q.c(), {}, faces, candidates, edges, faces), 1);
    int quads = 0;
    for (TopoMeshFace f : q.mesh().faces()) quads += f->numVertices() == 4;
    EXPECT_EQ(quads, 1);
    expectValid(q.mesh());
}

// The arc moves of a collapse the mesh would refuse are put back exactly.
TEST(CoarsenRegion, ArcMovesCanBeUndone) {
    SplitGrid s;
    MSCImp& c = s.g.c();
    MSCArc* row2 = makeArc(c, gridRow(s.g.shape, 2, 0, 6), false, MSCNode::eSaddle, MSCNode::eMinimum);
    MSCArc* row3 = makeArc(c, gridRow(s.g.shape, 3, 0, 6), false, MSCNode::eSaddle, MSCNode::eMinimum);
    vx::vector<TopoMeshEdge> const before2 = row2->edges(), before3 = row3->edges();
    for (TopoMeshVertex n : {s.at(3, 2), s.at(3, 3)}) {
        TopoMeshEdge const e = TopoMesh::findEdge(s.w, n);
        vx::vector<Gridlane::EdgeArcMove> moves;
        Gridlane::moveEdgeArcsOnCollapse(c, e, &moves);
        EXPECT_EQ(moves.size(), 1u);
        Gridlane::undoEdgeArcMoves(moves);
        EXPECT_EQ(row2->edges(), before2);
        EXPECT_EQ(row3->edges(), before3);
        for (TopoMeshEdge spoke : {e->prev()->twin(), e->twin()->next()})
            EXPECT_TRUE(c.getEdgeArcs(spoke).empty());
    }
    expectArcsConsistent(c, s.g.mesh());
}

TEST(ShareOriginFace, ComparesEveryRecordPair) {
    GridComplex g(2, 2);
    TopoMeshVertex const a = g.shape.at(0, 0), b = g.shape.at(1, 1), n = g.shape.at(2, 2);
    EXPECT_TRUE(Gridlane::shareOriginFace(a, b));
    giveOrigin(b, 7);
    EXPECT_FALSE(Gridlane::shareOriginFace(a, b));
    getVertexOriginList(a)->push_back(getVertexOriginList(b)->front());
    EXPECT_TRUE(Gridlane::shareOriginFace(a, b));
    freeVertexOriginList(n);
    EXPECT_FALSE(Gridlane::shareOriginFace(a, n));
}

// A neighbouring saddle that lists the collapsed vertex among its wedge vertices gets the
// surviving vertex in its place (or just loses it when it lists that one already).
TEST(CoarsenRegion, NeighbourStarsForgetTheRemovedVertex) {
    SplitGrid s;
    TopoMeshVertex const saddle = s.at(4, 3); // a neighbour of w that stays a neighbour of either survivor
    VertexStar* star = new VertexStar(saddle);
    star->m_wedges.resize(4);
    star->m_wedges[2].m_deepest = s.at(5, 3);
    star->m_wedges[2].m_vertices = {s.at(3, 2), s.w, s.at(3, 3)};
    setVertexStar(saddle, star);
    s.g.c().setVertexType(saddle, Gridlane::eSaddle);

    ASSERT_EQ(s.coarsen({}, {s.w}), 1);

    auto const& listed = star->wedges()[2].vertices();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), s.w), 0);
    EXPECT_EQ(listed, (vx::vector<TopoMeshVertex>{s.at(3, 2), s.at(3, 3)}));
}

// A refinement whose faces belong to a cell: after the coarsening the cell lists only live faces
// and vertices.
TEST(CoarsenRegion, CellListsKeepOnlyLiveRecords) {
    GridComplex g(5, 5);
    TopoMesh& mesh = g.mesh();
    MSCCell* cell = new MSCCell(0, &g.c());
    Refined r = refineFrom(g.c(), mesh.firstFace(), cell);
    ASSERT_EQ(cell->faces().size(), r.fine.F.size());

    ASSERT_GT(coarsenBack(g.c(), r), 0);

    std::set<TopoMeshFace> const faces = faceSet(mesh);
    std::set<TopoMeshVertex> const vertices = vertexSet(mesh);
    EXPECT_EQ(cell->faces().size(), faces.size());
    for (TopoMeshFace f : cell->faces()) EXPECT_TRUE(faces.count(f));
    for (TopoMeshVertex v : cell->vertices()) EXPECT_TRUE(vertices.count(v));
}

// On a complex traced over an analytic wave field, regions between the arcs are refined and merged
// back: the arcs, the nodes and the saddles' deepests come through intact and nothing folds.
TEST(CoarsenRegion, TracedComplexSurvivesRefineAndCoarsen) {
    SphereComplex s(1.0, 3);
    TopoMesh& mesh = s.mesh();
    for (TopoMeshVertex v : mesh.vertices()) {
        Point const p = v->point();
        setVertexWaveValue(v, float(0.9 * std::cos(3.1 * p.x + 0.2) * std::cos(2.7 * p.y + 0.4) *
                                    std::cos(2.3 * p.z + 0.1)));
    }
    MSCImp& c = s.c();
    ASSERT_TRUE(c.classifyVertices());
    ASSERT_TRUE(c.splitMonkeySaddles());
    ASSERT_TRUE(c.removeBadSaddles());
    ASSERT_TRUE(c.traceMSCPaths());
    ASSERT_GT(c.arcs().size(), 4u);
    std::size_t const arcs = c.arcs().size(), nodes = c.nodes().size();

    // Fourteen regions, each seeded at the face that stands at a fixed place of the current face list.
    int added = 0, removed = 0;
    for (int round = 0; round < 14; ++round) {
        TopoMeshFace seed = mesh.firstFace();
        for (int k = 0; k < 97 * round && seed.get(); ++k) seed = seed->nextInList();
        ASSERT_TRUE(seed);
        Refined r = refineFrom(c, seed, nullptr, true);
        added += r.added;
        removed += coarsenBack(c, r);
    }
    ASSERT_GT(added, 0);
    EXPECT_GT(removed, added * 8 / 10);
    EXPECT_EQ(c.arcs().size(), arcs);
    EXPECT_EQ(c.nodes().size(), nodes);
    expectArcsConsistent(c, mesh);
    for (TopoMeshVertex v : mesh.vertices()) {
        VertexStar const* star = getVertexStar(v);
        if (!star) continue;
        for (Wedge const& w : star->wedges()) EXPECT_TRUE(getEdge(v, w.deepest())) << "a deepest is no neighbour";
    }
    EXPECT_EQ(countFoldedOnSphere(mesh), 0);
    expectValid(mesh);
    expectMarksClear(mesh);
}
