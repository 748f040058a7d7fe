// The missing-path repair: regions cut by the arcs are classified and repaired until each is a
// quad with its saddles and corners, or bounded by a single saddle's arcs.

#include "MSC/MSCBuildMSCTopology.h"
#include "MSC/MSCFixMissingPaths.h"
#include "MSCFixtures.h"
#include "RegionFixtures.h"
#include "gridlane/LogCapture.h"

using namespace mscfix;

namespace {

struct Case {
    char const* name;
    std::function<TopoMesh*()> make;
    WaveFunction wave;
    bool closed;
};

std::vector<Case> cases() {
    return {
        {"IcoSphere", [] { return meshOf<wavefix::IcoSphere>(1.0, 4); }, cosineProduct3(1.1), true},
        {"UvSphere", [] { return meshOf<wavefix::UvSphere>(1.0, 30, 48); }, cosineProduct3(0.9), true},
        {"Torus", [] { return meshOf<wavefix::Torus>(90, 30); }, torusWave(9, 3), true},
        {"Disc", [] { return meshOf<wavefix::Grid>(40, 40, 0.05); }, cosineProduct(0.5), false},
        {"Cylinder", [] { return meshOf<wavefix::Cylinder>(1.0, 30, 48, 0.1); },
         [](Point const& p) { return std::cos(6.0 * std::atan2(p.y, p.x) + 0.4) * std::cos(2.0 * kPi * p.z / 1.2 + 0.3); },
         false},
    };
}

// What the repair promises: no node without arcs, every extremum vertex with a node, no saddle
// of four arcs whose opposite arcs differ in direction.
::testing::AssertionResult repairIsSound(MSCImp& c, TopoMesh& mesh) {
    for (MSCNode* n : c.nodes())
        if (n->arcs().empty()) return ::testing::AssertionFailure() << "a node without arcs";
    for (TopoMeshVertex v : mesh.vertices())
        if ((c.isMaximum(v) || c.isMinimum(v)) && !c.getVertexNode(v))
            return ::testing::AssertionFailure() << "an extremum vertex without node";
    vx::vector<MSCArc*> arcs;
    for (MSCNode* n : c.nodes())
        if (n->type() == MSCNode::eSaddle && IsNonAlternatingSaddle(c, n, arcs))
            return ::testing::AssertionFailure() << "a saddle whose opposite arcs differ in direction";
    return ::testing::AssertionSuccess();
}

class MissingPaths : public ::testing::TestWithParam<Case> {};

TEST_P(MissingPaths, TheRepairLeavesASoundComplexThatTheCellsAccept) {
    Case const& k = GetParam();
    std::unique_ptr<TopoMesh> mesh(k.make());
    setWave(*mesh, k.wave);
    Complex c(*mesh);
    ASSERT_TRUE(c.runTo(34));
    LogCapture log;
    ASSERT_TRUE(c->fixMissingPaths()) << LogCapture::text();
    EXPECT_TRUE(checkComplex(*c, *mesh)); // also: face slot 12 null everywhere
    EXPECT_TRUE(repairIsSound(*c, *mesh));
    ASSERT_TRUE(c->calculateTopology());
    EXPECT_FALSE(c->cells().empty());
}

INSTANTIATE_TEST_SUITE_P(Fields, MissingPaths, ::testing::ValuesIn(cases()),
                         [](::testing::TestParamInfo<Case> const& i) { return std::string(i.param.name); });

} // namespace

// ---- small hand-made complexes on a grid
namespace {

using regionfix::gridColumn;
using regionfix::GridComplex;
using regionfix::gridRow;
using regionfix::makeArc;
using Gridlane::FixRegion;

// True when b is a rotation of a.
bool sameCycle(std::vector<MSCNode*> const& a, std::vector<MSCNode*> const& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t r = 0; r < a.size(); ++r) {
        bool same = true;
        for (std::size_t k = 0; k < a.size() && same; ++k) same = a[(k + r) % a.size()] == b[k];
        if (same) return true;
    }
    return a.empty();
}

// The rectangle [1,7]^2 of an 8 x 8 grid bounded by the arcs of two saddles on opposite corners:
// S1 = (1,1) up to the minimum m2 = (1,7) and right to the maximum m1 = (7,1); S2 = (7,7) down to
// m1 and left to m2.
struct QuadOfTwoSaddles {
    GridComplex g{8, 8, 1.0};
    MSCNode *S1, *S2, *m1, *m2;
    TopoMeshFace inside;
    // With openUp, S1's arc up stops short of m2 without an end node.
    explicit QuadOfTwoSaddles(bool openUp = false) {
        auto& grid = g.shape;
        makeArc(g.c(), gridRow(grid, 1, 1, 7), true, MSCNode::eSaddle, MSCNode::eMaximum);
        makeArc(g.c(), gridColumn(grid, 1, 1, openUp ? 6 : 7), false, MSCNode::eSaddle,
                openUp ? 0 : MSCNode::eMinimum);
        std::vector<TopoMeshVertex> down = gridColumn(grid, 7, 1, 7), left = gridRow(grid, 7, 1, 7);
        std::reverse(down.begin(), down.end());
        std::reverse(left.begin(), left.end());
        makeArc(g.c(), down, true, MSCNode::eSaddle, MSCNode::eMaximum);
        makeArc(g.c(), left, false, MSCNode::eSaddle, MSCNode::eMinimum);
        S1 = g.c().getVertexNode(grid.at(1, 1));
        S2 = g.c().getVertexNode(grid.at(7, 7));
        m1 = g.c().getVertexNode(grid.at(7, 1));
        m2 = g.c().getVertexNode(grid.at(1, 7));
        for (TopoMeshFace f : g.mesh().faces()) {
            Point const p = f->edge()->origin()->point();
            if (p.x > 3.5 && p.x < 4.5 && p.y > 3.5 && p.y < 4.5) inside = f;
        }
    }
};

TEST(MissingPathRegions, AQuadOfTwoTwoArcSaddlesIsCorrectWithItsCornersInOrder) {
    QuadOfTwoSaddles q;
    ASSERT_TRUE(q.inside);
    FixRegion* R = new FixRegion(&q.g.c(), q.inside);
    EXPECT_EQ(R->m_saddleArcs.size(), 2u);
    EXPECT_EQ(R->m_status, 0);
    MSCNode* problem = nullptr;
    ASSERT_EQ(R->collectNodes(problem), 0);
    // Each saddle lists the end of the arc with the region on its right first: going up from S1 the
    // region lies to the right, so the list of S1 is (m2, S1, m1).
    EXPECT_TRUE(sameCycle({q.S1, q.m1, q.S2, q.m2}, R->m_nodes));
    ASSERT_EQ(R->m_nodes.size(), 4u);
    FreeFixRegion(R);
    EXPECT_TRUE(checkComplex(q.g.c(), q.g.mesh()));
}

TEST(MissingPathRegions, TheNodeListsOfTwoSaddlesAroundAQuadCloseOnTheirEnds) {
    QuadOfTwoSaddles q;
    FixRegion* R = new FixRegion(&q.g.c(), q.inside);
    for (TopoMeshFace f : R->m_faces) setFaceLabel(f, 1);
    std::vector<FixRegion::NodeList> lists;
    for (auto& [S, arcs] : R->m_saddleArcs) {
        FixRegion::NodeList list;
        ASSERT_TRUE(R->collectNodeLists_CaseTwo(S, arcs, list));
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[1], S);
        lists.push_back(list);
    }
    for (TopoMeshFace f : R->m_faces) setFaceLabel(f, -1);
    // (m, S1, m') and (m', S2, m): each list starts where the other ends.
    EXPECT_EQ(lists[0].front(), lists[1].back());
    EXPECT_EQ(lists[1].front(), lists[0].back());
    EXPECT_NE(lists[0].front(), lists[0].back());
    FreeFixRegion(R);
}

TEST(MissingPathRegions, TheSameNodeListsInAnyOrderChainToOneCycle) {
    GridComplex g(4, 4, 1.0);
    auto& grid = g.shape;
    std::vector<std::unique_ptr<MSCNode>> owned;
    auto node = [&](int i, int j, int type) {
        owned.emplace_back(new MSCNode(type, grid.at(i, j)));
        return owned.back().get();
    };
    MSCNode *a = node(0, 0, MSCNode::eMaximum), *b = node(1, 0, MSCNode::eMinimum), *c = node(2, 0, MSCNode::eMaximum);
    MSCNode *s1 = node(0, 1, MSCNode::eSaddle), *s2 = node(1, 1, MSCNode::eSaddle), *s3 = node(2, 1, MSCNode::eSaddle);
    std::vector<FixRegion::NodeList> const given = {{a, s1, b}, {b, s2, c, s2, b}, {b, s3, a}};
    // Note: b is reached twice (the five-entry list of a saddle with a dangling arc closes on b).
    std::vector<MSCNode*> expected;
    for (auto const& l : given) expected.insert(expected.end(), l.begin() + 1, l.end());
    std::vector<int> order = {0, 1, 2};
    FixRegion* R = new FixRegion(&g.c(), *g.mesh().faces().begin());
    do {
        std::vector<FixRegion::NodeList> lists;
        for (int k : order) lists.push_back(given[std::size_t(k)]);
        ASSERT_TRUE(sortNodeLists(*R, lists));
        std::vector<MSCNode*> chained;
        for (auto const& l : lists) chained.insert(chained.end(), l.begin() + 1, l.end());
        EXPECT_TRUE(sameCycle(expected, chained));
    } while (std::next_permutation(order.begin(), order.end()));
    std::vector<FixRegion::NodeList> broken = {{a, s1, b}, {c, s2, a}};
    EXPECT_FALSE(sortNodeLists(*R, broken));
    FreeFixRegion(R);
}

TEST(MissingPathRegions, ARegionBoundedByOneArcIsCorrect) {
    GridComplex g(8, 8, 1.0);
    makeArc(g.c(), gridRow(g.shape, 4, 0, 8), true, MSCNode::eSaddle, MSCNode::eMaximum);
    LogCapture log;
    FixRegion* R = new FixRegion(&g.c(), *g.mesh().faces().begin());
    EXPECT_EQ(R->m_status, 0);
    EXPECT_EQ(R->m_arcs.size(), 1u);
    EXPECT_TRUE(LogCapture::contains("searchRegion::region boundary arcs.size <= 1\n"));
    FreeFixRegion(R);
    EXPECT_TRUE(checkComplex(g.c(), g.mesh()));
}

// A saddle at the centre with four arcs to the boundary, of the given directions in ring order
// (right, up, left, down).
struct Cross {
    GridComplex g{8, 8, 1.0};
    MSCNode* S = nullptr;
    explicit Cross(std::array<bool, 4> ascending) {
        auto& grid = g.shape;
        std::vector<TopoMeshVertex> paths[4] = {gridRow(grid, 4, 4, 8), gridColumn(grid, 4, 4, 8),
                                                gridRow(grid, 4, 0, 4), gridColumn(grid, 4, 0, 4)};
        std::reverse(paths[2].begin(), paths[2].end());
        std::reverse(paths[3].begin(), paths[3].end());
        for (int k = 0; k < 4; ++k)
            makeArc(g.c(), paths[k], ascending[std::size_t(k)], MSCNode::eSaddle,
                    ascending[std::size_t(k)] ? MSCNode::eMaximum : MSCNode::eMinimum);
        S = g.c().getVertexNode(grid.at(4, 4));
    }
};

TEST(MissingPathRegions, ASaddleWhoseArcsDoNotAlternateIsRemoved) {
    {
        Cross x({true, false, true, false});
        vx::vector<MSCArc*> arcs;
        EXPECT_FALSE(IsNonAlternatingSaddle(x.g.c(), x.S, arcs));
        EXPECT_EQ(arcs.size(), 4u);
    }
    Cross x({true, true, false, false});
    vx::vector<MSCArc*> arcs;
    EXPECT_TRUE(IsNonAlternatingSaddle(x.g.c(), x.S, arcs));
    FixMissingPaths(x.g.c());
    EXPECT_TRUE(x.g.c().nodes().empty());
    EXPECT_TRUE(x.g.c().arcs().empty());
    EXPECT_TRUE(checkComplex(x.g.c(), x.g.mesh()));
}

// A saddle at (4,4) whose ascending wedge's deepest (5,4) lies on an arc: ascending interior,
// descending interior, descending along the boundary.
enum class Through { AscendingInterior, DescendingInterior, DescendingBoundary };

TEST(MissingPathRegions, AWedgeWhoseDeepestIsOnAnArcGetsATwoVertexArc) {
    for (Through kind : {Through::AscendingInterior, Through::DescendingInterior, Through::DescendingBoundary}) {
        GridComplex g(8, 8, 1.0);
        auto& grid = g.shape;
        MSCImp& c = g.c();
        int const col = kind == Through::DescendingBoundary ? 8 : 5;
        bool const ascending = kind == Through::AscendingInterior;
        makeArc(c, gridColumn(grid, col, 0, 8), ascending, MSCNode::eSaddle,
                ascending ? MSCNode::eMaximum : MSCNode::eMinimum);
        TopoMeshVertex const s = grid.at(col - 1, 4), d = grid.at(col, 4);
        regionfix::makeNode(c, s, MSCNode::eSaddle);
        VertexStar* star = new VertexStar(s);
        star->wedges() = {Wedge::single(true, d), Wedge::single(false, grid.at(col - 1, 5)),
                          Wedge::single(true, grid.at(col - 2, 4)), Wedge::single(false, grid.at(col - 1, 3))};
        setVertexStar(s, star);
        std::size_t const arcsBefore = c.arcs().size();
        LogCapture log;
        if (kind == Through::DescendingInterior) {
            try {
                AddArcsOnlyHaveTwoVertices(c);
                ADD_FAILURE() << "an interior arc of the other kind must stop the phase";
            } catch (GridlaneError* e) {
                EXPECT_NE(std::string(e->message).find("Conflicted saddle deepest and arc type!"), std::string::npos);
                delete e;
            }
            EXPECT_EQ(c.arcs().size(), arcsBefore);
            continue;
        }
        AddArcsOnlyHaveTwoVertices(c);
        if (kind == Through::DescendingBoundary) {
            EXPECT_EQ(c.arcs().size(), arcsBefore);
            EXPECT_TRUE(LogCapture::contains("wedge skipped"));
        } else {
            MSCArc* const arc = c.getVertexNode(s)->arcs().front();
            EXPECT_EQ(arc->vertices().size(), 2u);
            EXPECT_TRUE(arc->isAscending());
            ASSERT_TRUE(arc->node(1));
            EXPECT_EQ(arc->node(1)->type(), MSCNode::eJunction);
            EXPECT_EQ(arc->node(1)->vertex(), d);
        }
        EXPECT_TRUE(checkComplex(c, g.mesh()));
    }
}

TEST(MissingPathRegions, AnOpenBorderArcGivesNoCornerList) {
    QuadOfTwoSaddles q(true);
    MSCImp& c = q.g.c();
    ASSERT_TRUE(q.inside);
    LogCapture log;
    FixRegion* R = new FixRegion(&c, q.inside);
    ASSERT_EQ(R->m_saddleArcs.size(), 2u);
    MSCNode* problem = nullptr;
    EXPECT_EQ(R->collectNodes(problem), 4);
    EXPECT_EQ(problem, q.S1);
    EXPECT_TRUE(LogCapture::contains("collectNodes::!collectNodeLists_CaseTwo!\n"));
    FreeFixRegion(R);
    EXPECT_TRUE(checkComplex(c, q.g.mesh()));
}

// Arcs that start at junctions or extrema give a region no saddle: it cannot be repaired, so it
// is set aside with a log line and the phase goes on.
TEST(MissingPathRegions, ARegionWithoutSaddleIsSetAsideAndLogged) {
    GridComplex g(8, 8, 1.0);
    auto& grid = g.shape;
    MSCImp& c = g.c();
    makeArc(c, gridRow(grid, 2, 0, 8), true, MSCNode::eMinimum, MSCNode::eMaximum);
    makeArc(c, gridRow(grid, 6, 0, 8), true, MSCNode::eMinimum, MSCNode::eMaximum);
    FixRegion::RegionList list;
    CollectFixRegions(c, list);
    ASSERT_EQ(list.size(), 3u);
    auto const it = std::find_if(list.begin(), list.end(), [](FixRegion* r) { return r->m_arcs.size() == 2; });
    ASSERT_NE(it, list.end());
    EXPECT_EQ((*it)->m_status, 3);
    LogCapture log;
    RemoveOneSaddleIncorrectRegions(c, list);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_TRUE((*it)->m_done);
    EXPECT_TRUE(LogCapture::contains("the region has less than two saddles"));
    RunRegionFixes(c, list); // frees every region
    EXPECT_TRUE(list.empty());
    for (TopoMeshFace f : g.mesh().faces()) setFaceFixRegion(f, nullptr);
    EXPECT_TRUE(checkComplex(c, g.mesh()));
}

// A saddle at (4,4) with arcs right, up and left; its downward wedge has no arc, so the lower half
// has one border saddle and a missing path: the saddle's arcs along that region go and the three
// regions become one, classified anew (the arc up is left inside it as its one arc).
TEST(MissingPathRegions, AOneSaddleRegionWithAMissingPathIsMergedWithItsNeighbours) {
    GridComplex g(8, 8, 1.0);
    auto& grid = g.shape;
    MSCImp& c = g.c();
    std::vector<TopoMeshVertex> left = gridRow(grid, 4, 0, 4);
    std::reverse(left.begin(), left.end());
    makeArc(c, gridRow(grid, 4, 4, 8), true, MSCNode::eSaddle, MSCNode::eMaximum);
    makeArc(c, gridColumn(grid, 4, 4, 8), false, MSCNode::eSaddle, MSCNode::eMinimum);
    makeArc(c, left, true, MSCNode::eSaddle, MSCNode::eMaximum);
    TopoMeshVertex const s = grid.at(4, 4);
    VertexStar* star = new VertexStar(s);
    star->wedges() = {Wedge::single(true, grid.at(5, 4)), Wedge::single(false, grid.at(4, 5)),
                      Wedge::single(true, grid.at(3, 4)), Wedge::single(false, grid.at(4, 3))};
    setVertexStar(s, star);
    c.setVertexType(grid.at(4, 3), Gridlane::eDescendingSaddleDeepest);

    FixRegion::RegionList list;
    CollectFixRegions(c, list);
    ASSERT_EQ(list.size(), 3u);
    auto const lower = std::find_if(list.begin(), list.end(), [](FixRegion* r) { return r->m_status != 0; });
    ASSERT_NE(lower, list.end());
    EXPECT_EQ((*lower)->m_status, 1);
    ASSERT_EQ((*lower)->m_untouchedWedges.size(), 1u);
    EXPECT_EQ((*lower)->m_untouchedWedges.begin()->second, vx::list<int>{3});

    RemoveOneSaddleIncorrectRegions(c, list);
    ASSERT_EQ(list.size(), 1u);
    FixRegion* const merged = list.front();
    EXPECT_EQ(merged->m_faces.size(), std::size_t(std::distance(g.mesh().faces().begin(), g.mesh().faces().end())));
    EXPECT_EQ(merged->m_arcs.size(), 1u);
    EXPECT_EQ(merged->m_status, 0);
    ASSERT_TRUE(c.getVertexNode(s));
    EXPECT_EQ(c.getVertexNode(s)->arcs().size(), 1u);
    EXPECT_EQ(c.arcs().size(), 1u);
    RunRegionFixes(c, list);
    for (TopoMeshFace f : g.mesh().faces()) setFaceFixRegion(f, nullptr);
    EXPECT_TRUE(checkComplex(c, g.mesh()));
}

} // namespace
