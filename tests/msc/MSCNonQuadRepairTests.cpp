// The repairs of cells with eight or twelve corners along the mesh boundary: merging an extremum
// into its opposite one, and giving a two-wedge boundary saddle two more wedges; a repair that
// cannot be done leaves the complex as it was.

#include "MSC/MSCBuildMSCTopology.h"
#include "MSC/MSCFixMissingPaths.h"
#include "MSC/MSCFixNonQuadCell.h"
#include "MSCFixtures.h"
#include "RegionFixtures.h"
#include "gridlane/LogCapture.h"

using namespace mscfix;

namespace {

using Gridlane::CellCase;
using regionfix::gridColumn;
using regionfix::GridComplex;
using regionfix::gridRow;
using regionfix::faceNear;
using regionfix::makeArc;

constexpr int kMax = MSCNode::eMaximum;
constexpr int kMin = MSCNode::eMinimum;

// The rectangle [2,10] x [0,6] of a 12 x 8 grid, whose bottom side is mesh boundary, as one cell of
// eight corners in the order the cell topology gives them (clockwise on the counter-clockwise grid):
// the two-wedge boundary saddle N0 = (6,0) with arcs along the boundary to a minimum N1 = (2,0) and
// a maximum N7 = (10,0); N2 = (2,3) from N1 up to a maximum N3 = (2,6); N4 = (6,6) from N3 right to
// a minimum N5 = (10,6); N6 = (10,3) from N5 down to N7. The saddle's wedges follow its one-ring.
// N3 and N7 differ in wave value by 0.005 unless far is set (then by 0.4).
struct EightCornerCell {
    GridComplex g{12, 8, 1.0};
    MSCCell* cell = nullptr;
    std::vector<MSCNode*> N;
    std::vector<MSCArc*> A;
    explicit EightCornerCell(bool far) {
        auto& grid = g.shape;
        MSCImp& c = g.c();
        MSCArc* toN7 = makeArc(c, gridRow(grid, 0, 6, 2), false, MSCNode::eSaddle, kMin);
        MSCArc* toN1 = makeArc(c, gridRow(grid, 0, 6, 10), true, MSCNode::eSaddle, kMax);
        MSCArc* s1Down = makeArc(c, gridColumn(grid, 10, 3, 0), true, MSCNode::eSaddle, kMax);
        MSCArc* s1Up = makeArc(c, gridColumn(grid, 10, 3, 6), false, MSCNode::eSaddle, kMin);
        MSCArc* s2Right = makeArc(c, gridRow(grid, 6, 6, 10), false, MSCNode::eSaddle, kMin);
        MSCArc* s2Left = makeArc(c, gridRow(grid, 6, 6, 2), true, MSCNode::eSaddle, kMax);
        MSCArc* s3Up = makeArc(c, gridColumn(grid, 2, 3, 6), true, MSCNode::eSaddle, kMax);
        MSCArc* s3Down = makeArc(c, gridColumn(grid, 2, 3, 0), false, MSCNode::eSaddle, kMin);
        auto at = [&](int i, int j) { return c.getVertexNode(grid.at(i, j)); };
        N = {at(6, 0), at(2, 0), at(2, 3), at(2, 6), at(6, 6), at(10, 6), at(10, 3), at(10, 0)};
        A = {toN1, toN7, s3Down, s3Up, s2Left, s2Right, s1Up, s1Down};
        TopoMeshVertex const s = grid.at(6, 0);
        vx::vector<TopoMeshVertex> ring;
        vx::vector<TopoMeshEdge> spokes;
        oneRing(s, ring, spokes);
        auto wedgeTo = [&](TopoMeshVertex d) { return Wedge::single(d == grid.at(7, 0), d); };
        VertexStar* star = new VertexStar(s);
        star->wedges() = {wedgeTo(ring.front()), wedgeTo(ring.back())};
        setVertexStar(s, star);
        setVertexWaveValue(grid.at(10, 0), 0.5f);
        setVertexWaveValue(grid.at(2, 6), far ? 0.9f : 0.505f);
        setVertexWaveValue(grid.at(10, 6), -0.5f);
        setVertexWaveValue(grid.at(2, 0), -0.6f);
        cell = new MSCCell(0, &c);
        cell->m_nodes.assign(N.begin(), N.end());
        cell->m_arcs.assign(A.begin(), A.end());
        vx::vector<TopoMeshVertex> V;
        vx::vector<TopoMeshFace> F;
        vx::vector<TopoMeshEdge> E;
        Gridlane::collectRegion(c, faceNear(g.mesh(), 6, 3), cell, V, F, E, false, false, 0);
    }
    MSCImp& c() { return g.c(); }
    TopoMesh& mesh() { return g.mesh(); }
};

// The cell's faces lie in its region, which only its own sides bound.
::testing::AssertionResult boundedBySides(MSCImp& c, MSCCell* cell) {
    vx::vector<TopoMeshFace> const faces(cell->faces().begin(), cell->faces().end());
    if (faces.empty()) return ::testing::AssertionFailure() << "a cell without faces";
    vx::vector<MSCArc*> bounding;
    Gridlane::collectRegionArcs(c, faces, bounding);
    for (MSCArc* a : cell->arcs())
        if (std::find(bounding.begin(), bounding.end(), a) == bounding.end())
            return ::testing::AssertionFailure() << "a side of the cell does not bound its faces";
    for (TopoMeshFace f : faces)
        if (c.getFaceCell(f) != cell) return ::testing::AssertionFailure() << "a listed face points elsewhere";
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(NonQuadRepair, CloseOppositeExtremaAreMergedIntoTwoQuads) {
    EightCornerCell e(false);
    MSCImp& c = e.c();
    ASSERT_EQ(CellCase(c, e.cell).m_type, 3);
    std::size_t const regionFaces = e.cell->faces().size();
    LogCapture log;
    Gridlane::FixNonQuadCell(c, 0);
    ASSERT_FALSE(e.cell->m_invalid) << LogCapture::text();
    ASSERT_EQ(c.m_cells.size(), 2u);
    MSCNode* const kept = e.N[7];
    EXPECT_EQ(c.getVertexNode(e.g.shape.at(2, 6)), nullptr) << "the merged maximum is gone";
    EXPECT_EQ(kept->arcs().size(), 4u);
    std::size_t faces = 0;
    std::set<TopoMeshFace> seen;
    for (MSCCell* cell : c.m_cells) {
        ASSERT_EQ(cell->nodes().size(), 4u);
        EXPECT_TRUE(boundedBySides(c, cell));
        faces += cell->faces().size();
        for (TopoMeshFace f : cell->faces()) EXPECT_TRUE(seen.insert(f).second) << "a face in two cells";
        std::set<MSCNode*> const corners(cell->nodes().begin(), cell->nodes().end());
        bool const lower = corners == std::set<MSCNode*>{e.N[0], e.N[1], e.N[2], kept};
        bool const upper = corners == std::set<MSCNode*>{kept, e.N[4], e.N[5], e.N[6]};
        EXPECT_TRUE(lower || upper);
        EXPECT_EQ(c.getFaceCell(faceNear(e.mesh(), lower ? 3 : 9, lower ? 1 : 5)), cell);
    }
    EXPECT_GE(faces, regionFaces); // the refinement stays
    for (MSCCell* cell : c.m_cells) cell->m_faces.clear();
    EXPECT_TRUE(checkComplex(c, e.mesh()));
}

// A split whose new arcs find no way to their targets (sent to extrema of the other kind) takes
// back what it made: the saddle keeps its two wedges and the complex its arcs.
TEST(NonQuadRepair, ASplitThatFindsNoPathLeavesTheSaddleAsItWas) {
    EightCornerCell e(true);
    MSCImp& c = e.c();
    TopoMeshVertex const s = e.g.shape.at(6, 0);
    std::size_t const arcs = c.arcs().size();
    MSCArc *a1 = nullptr, *a2 = nullptr;
    vx::vector<TopoMeshVertex> region;
    LogCapture log;
    EXPECT_EQ(Gridlane::SplitBoundarySaddle(c, e.cell, 0, 3, 5, region, a1, a2), -1);
    EXPECT_TRUE(LogCapture::contains("the saddle keeps two wedges")) << LogCapture::text();
    EXPECT_EQ(c.arcs().size(), arcs);
    EXPECT_EQ(e.N[0]->arcs().size(), 2u);
    ASSERT_EQ(getVertexStar(s)->wedges().size(), 2u);
    EXPECT_EQ(a1, nullptr);
    for (MSCCell* cell : c.m_cells) cell->m_faces.clear();
    EXPECT_TRUE(checkComplex(c, e.mesh()));
}

TEST(NonQuadRepair, FarOppositeExtremaGiveTheSaddleFourWedgesAndThreeQuads) {
    EightCornerCell e(true);
    MSCImp& c = e.c();
    ASSERT_EQ(CellCase(c, e.cell).m_type, 4);
    LogCapture log;
    Gridlane::FixNonQuadCell(c, 0);
    ASSERT_FALSE(e.cell->m_invalid) << LogCapture::text();
    ASSERT_EQ(c.m_cells.size(), 3u) << LogCapture::text();
    MSCNode* const S0 = e.N[0];
    EXPECT_EQ(getVertexStar(S0->vertex())->wedges().size(), 4u);
    EXPECT_EQ(S0->arcs().size(), 4u);
    vx::vector<MSCArc*> sorted;
    EXPECT_FALSE(IsNonAlternatingSaddle(c, S0, sorted));
    std::set<TopoMeshFace> seen;
    for (MSCCell* cell : c.m_cells) {
        ASSERT_EQ(cell->nodes().size(), 4u);
        EXPECT_TRUE(boundedBySides(c, cell));
        for (TopoMeshFace f : cell->faces()) EXPECT_TRUE(seen.insert(f).second) << "a face in two cells";
    }
}
