// The missing-path repair: regions cut by the arcs are classified and repaired until each is a
// quad with its saddles and corners, or bounded by a single saddle's arcs.

#include "MSC/MSCBuildMSCTopology.h"
#include "MSC/MSCFixMissingPaths.h"
#include "MSC/MSCPersistenceSimplification.h"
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
using regionfix::faceNear;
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

// ---- the repairs of incorrect regions, each on a hand-made region of a 10 x 10 grid (the grid
// helpers named above)
namespace {

constexpr int kMax = MSCNode::eMaximum;
constexpr int kMin = MSCNode::eMinimum;

// Frees what a repair handed back and clears every face's region, as the phase does at its end.
void releaseRegions(MSCImp& c, TopoMesh& mesh, FixRegion::RegionList& N, FixRegion::RegionSet& D) {
    for (FixRegion* r : N) D.insert(r);
    N.clear();
    FreeFixRegions(c, D);
    for (TopoMeshFace f : mesh.faces()) setFaceFixRegion(f, nullptr);
}

// The final ends of the arcs that start at S.
std::multiset<MSCNode*> finalEnds(MSCImp& c, MSCNode* S) {
    std::multiset<MSCNode*> out;
    for (MSCArc* a : S->arcs())
        if (a->node(0) == S) out.insert(c.getVertexNode(a->finalEnd(false)));
    return out;
}

// Runs R's repair, which must succeed, consume R and cut its area into `regions` correct regions
// (handed back in N; D holds the consumed ones).
::testing::AssertionResult repairsInto(FixRegion* R, std::size_t regions, FixRegion::RegionList& N,
                                       FixRegion::RegionSet& D) {
    if (!R->fix(N, D)) return ::testing::AssertionFailure() << "the repair failed\n" << LogCapture::text();
    if (!D.count(R)) return ::testing::AssertionFailure() << "the repaired region was not consumed";
    if (N.size() != regions)
        return ::testing::AssertionFailure() << N.size() << " regions instead of " << regions << "\n" << LogCapture::text();
    for (FixRegion* r : N)
        if (r->m_status != 0) return ::testing::AssertionFailure() << "a new region of status " << r->m_status;
    return ::testing::AssertionSuccess();
}

// A saddle on the first vertex of a and b with the two arcs along them.
MSCNode* saddleWith(MSCImp& c, std::vector<TopoMeshVertex> const& a, bool aUp, int aEnd,
                    std::vector<TopoMeshVertex> const& b, bool bUp, int bEnd) {
    makeArc(c, a, aUp, MSCNode::eSaddle, aEnd);
    makeArc(c, b, bUp, MSCNode::eSaddle, bEnd);
    return c.getVertexNode(a.front());
}

// The square [1,9]^2 bounded by the arcs of four saddles in the middle of its sides, between a
// maximum at (1,1) and (9,9) and a minimum at (9,1) and (1,9): a region of eight corners.
struct Octagon {
    GridComplex g{10, 10, 1.0};
    std::vector<MSCNode*> saddles;
    Octagon() {
        auto& grid = g.shape;
        MSCImp& c = g.c();
        saddles = {saddleWith(c, gridRow(grid, 1, 5, 1), true, kMax, gridRow(grid, 1, 5, 9), false, kMin),
                   saddleWith(c, gridColumn(grid, 9, 5, 1), false, kMin, gridColumn(grid, 9, 5, 9), true, kMax),
                   saddleWith(c, gridRow(grid, 9, 5, 9), true, kMax, gridRow(grid, 9, 5, 1), false, kMin),
                   saddleWith(c, gridColumn(grid, 1, 5, 9), false, kMin, gridColumn(grid, 1, 5, 1), true, kMax)};
    }
};

} // namespace

// Four saddles around a region that is not a quad: a new saddle inside, with four arcs to the four
// extrema, cuts it into four quads.
TEST(RegionRepairs, AnOctagonGetsANewSaddleWithArcsToItsFourCorners) {
    Octagon o;
    MSCImp& c = o.g.c();
    TopoMesh& mesh = o.g.mesh();
    LogCapture log;
    FixRegion* R = new FixRegion(&c, faceNear(mesh, 5, 5));
    ASSERT_EQ(R->m_saddleArcs.size(), 4u);
    ASSERT_EQ(R->m_status, 3);
    FixRegion::RegionList N;
    FixRegion::RegionSet D;
    ASSERT_TRUE(repairsInto(R, 4, N, D));
    for (FixRegion* r : N) EXPECT_EQ(r->m_nodes.size(), 4u);
    std::vector<MSCNode*> added;
    for (MSCNode* n : c.nodes())
        if (n->type() == MSCNode::eSaddle && std::find(o.saddles.begin(), o.saddles.end(), n) == o.saddles.end())
            added.push_back(n);
    ASSERT_EQ(added.size(), 1u);
    MSCNode* const S = added.front();
    EXPECT_FALSE(S->vertex()->onBoundary());
    std::multiset<MSCNode*> const corners = {c.getVertexNode(o.g.shape.at(1, 1)), c.getVertexNode(o.g.shape.at(9, 1)),
                                             c.getVertexNode(o.g.shape.at(9, 9)), c.getVertexNode(o.g.shape.at(1, 9))};
    EXPECT_EQ(finalEnds(c, S), corners);
    vx::vector<MSCArc*> arcs;
    EXPECT_FALSE(IsNonAlternatingSaddle(c, S, arcs));
    releaseRegions(c, mesh, N, D);
    EXPECT_TRUE(checkComplex(c, mesh));
    regionfix::expectMarksClear(mesh);
}

// Two saddles whose third arcs run into the region and end at p and q: the region has six corners;
// an arc from p (now a junction) to q cuts it into two quads. The arc is of the kind that ends at q:
// descending to a minimum q, ascending to a maximum q (the separatrix joined through p must end at
// an extremum of its own kind).
TEST(RegionRepairs, AHexagonOfTwoSaddlesIsCutBetweenTheEndsOfTheirInnerArcs) {
    for (bool const qIsMaximum : {false, true}) {
        SCOPED_TRACE(qIsMaximum ? "q a maximum" : "q a minimum");
        GridComplex g(10, 10, 1.0);
        auto& grid = g.shape;
        MSCImp& c = g.c();
        std::vector<TopoMeshVertex> const toP = {grid.at(1, 1), grid.at(2, 2), grid.at(3, 3), grid.at(4, 4)};
        std::vector<TopoMeshVertex> const toQ = {grid.at(9, 9), grid.at(8, 8), grid.at(7, 7), grid.at(6, 6)};
        makeArc(c, gridRow(grid, 1, 1, 9), true, MSCNode::eSaddle, kMax);
        makeArc(c, toP, true, MSCNode::eSaddle, kMax);
        makeArc(c, gridColumn(grid, 1, 1, 9), false, MSCNode::eSaddle, kMin);
        makeArc(c, gridColumn(grid, 9, 9, 1), true, MSCNode::eSaddle, kMax);
        makeArc(c, toQ, qIsMaximum, MSCNode::eSaddle, qIsMaximum ? kMax : kMin);
        makeArc(c, gridRow(grid, 9, 9, 1), false, MSCNode::eSaddle, kMin);
        MSCNode* const p = c.getVertexNode(grid.at(4, 4));
        MSCNode* const q = c.getVertexNode(grid.at(6, 6));
        LogCapture log;
        FixRegion* R = new FixRegion(&c, faceNear(g.mesh(), 5, 3));
        ASSERT_EQ(R->m_saddleArcs.size(), 2u);
        ASSERT_EQ(R->m_status, 2) << LogCapture::text();
        FixRegion::RegionList N;
        FixRegion::RegionSet D;
        ASSERT_TRUE(repairsInto(R, 2, N, D));
        EXPECT_EQ(p->type(), MSCNode::eJunction);
        ASSERT_EQ(p->arcs().size(), 2u);
        auto const from = std::find_if(p->arcs().begin(), p->arcs().end(), [&](MSCArc* a) { return a->node(0) == p; });
        ASSERT_NE(from, p->arcs().end());
        MSCArc* const made = *from;
        EXPECT_EQ(made->isAscending(), qIsMaximum);
        EXPECT_EQ(made->node(1), q);
        releaseRegions(c, g.mesh(), N, D);
        EXPECT_TRUE(checkComplex(c, g.mesh()));
        regionfix::expectMarksClear(g.mesh());
    }
}

namespace {

// Three saddles around the square [1,9]^2: S1 = (5,1) left to a maximum at (1,1) and right to a
// minimum at (9,1); S2 = (9,5) down to that minimum and up to a maximum at (9,9); S3 = (1,9) right to
// (9,9) and down to (1,1). S1 has a star whose upward wedge (deepest (5,2)) has no arc: the square
// has a missing path, and its corner opposite S1 is the maximum (9,9).
struct MissingPathHexagon {
    GridComplex g{10, 10, 1.0};
    MSCNode *S1, *S2, *S3;
    MissingPathHexagon() {
        auto& grid = g.shape;
        MSCImp& c = g.c();
        S1 = saddleWith(c, gridRow(grid, 1, 5, 1), true, kMax, gridRow(grid, 1, 5, 9), false, kMin);
        S2 = saddleWith(c, gridColumn(grid, 9, 5, 1), false, kMin, gridColumn(grid, 9, 5, 9), true, kMax);
        S3 = saddleWith(c, gridRow(grid, 9, 1, 9), true, kMax, gridColumn(grid, 1, 9, 1), true, kMax);
        VertexStar* star = new VertexStar(grid.at(5, 1));
        star->wedges() = {Wedge::single(false, grid.at(6, 1)), Wedge::single(true, grid.at(5, 2)),
                          Wedge::single(true, grid.at(4, 1)), Wedge::single(false, grid.at(5, 0))};
        setVertexStar(grid.at(5, 1), star);
        c.setVertexType(grid.at(5, 2), Gridlane::eAscendingSaddleDeepest);
    }
    MSCImp& c() { return g.c(); }
    TopoMesh& mesh() { return g.mesh(); }
};

} // namespace

TEST(RegionRepairs, AMissingPathIsConnectedToTheOppositeCorner) {
    MissingPathHexagon h;
    LogCapture log;
    FixRegion* R = new FixRegion(&h.c(), faceNear(h.mesh(), 5, 5));
    ASSERT_EQ(R->m_status, 1) << LogCapture::text();
    ASSERT_EQ(R->m_untouchedWedges[h.S1], vx::list<int>{1});
    FixRegion::RegionList N;
    FixRegion::RegionSet D;
    ASSERT_TRUE(repairsInto(R, 2, N, D));
    ASSERT_EQ(h.S1->arcs().size(), 3u);
    MSCNode* const corner = h.c().getVertexNode(h.g.shape.at(9, 9));
    EXPECT_EQ(finalEnds(h.c(), h.S1).count(corner), 1u);
    releaseRegions(h.c(), h.mesh(), N, D);
    EXPECT_TRUE(checkComplex(h.c(), h.mesh()));
    regionfix::expectMarksClear(h.mesh());
}

// The errors of the connection: a wedge the star does not have, an end of the wrong kind, and an
// end that no path inside the region reaches; each names its function and puts the problem point on
// the saddle.
TEST(RegionRepairs, ConnectionErrorsAreThrownWithTheSaddleAsProblem) {
    enum Fault { kNoSuchWedge, kWrongEnd, kUnreachable };
    struct Row {
        Fault fault;
        char const* function;
    };
    for (Row const row : {Row{kNoSuchWedge, "Gridlane::FixRegion::fixByConnectToEnd"},
                          Row{kWrongEnd, "Gridlane::FixRegion::checkEnd"},
                          Row{kUnreachable, "Gridlane::FixRegion::fixByConnectToEnd"}}) {
        SCOPED_TRACE(row.function);
        MissingPathHexagon h;
        LogCapture log;
        FixRegion R(&h.c(), faceNear(h.mesh(), 5, 5));
        TopoMeshVertex const s = h.S1->vertex();
        try {
            switch (row.fault) {
            case kNoSuchWedge: R.fixByConnectToEnd(s, 7, h.g.shape.at(9, 9), true); break;
            case kWrongEnd: R.checkEnd(h.S1, h.c().getVertexNode(h.g.shape.at(9, 1)), true); break;
            case kUnreachable:
                // (5,0) lies below the square, beyond S1's arcs.
                R.fixByConnectToEnd(s, 1, h.g.shape.at(5, 0), true);
                break;
            }
            ADD_FAILURE() << "no error";
        } catch (GridlaneError* error) {
            EXPECT_STREQ(error->function, row.function);
            delete error;
        }
        EXPECT_EQ(h.c().problemPoint().x, s->point().x);
        EXPECT_EQ(h.c().problemPoint().y, s->point().y);
        for (TopoMeshFace f : h.mesh().faces()) setFaceFixRegion(f, nullptr);
    }
}

// A missing path in a region whose corner list does not close (S1's arc up stops short of the
// minimum): the saddle to blame goes with its arcs, and the region merged with its neighbours is cut
// anew.
TEST(RegionRepairs, ARegionWithoutCornerListLosesTheSaddleToBlame) {
    GridComplex g(8, 8, 1.0);
    auto& grid = g.shape;
    MSCImp& c = g.c();
    makeArc(c, gridRow(grid, 1, 1, 7), true, MSCNode::eSaddle, kMax);
    makeArc(c, gridColumn(grid, 1, 1, 6), false, MSCNode::eSaddle, 0);
    makeArc(c, gridColumn(grid, 7, 7, 1), true, MSCNode::eSaddle, kMax);
    makeArc(c, gridRow(grid, 7, 7, 1), false, MSCNode::eSaddle, kMin);
    MSCNode* const S1 = c.getVertexNode(grid.at(1, 1));
    MSCNode* const S2 = c.getVertexNode(grid.at(7, 7));
    VertexStar* star = new VertexStar(grid.at(7, 7));
    star->wedges() = {Wedge::single(true, grid.at(7, 6)), Wedge::single(false, grid.at(6, 7)),
                      Wedge::single(true, grid.at(6, 6)), Wedge::single(false, grid.at(8, 8))};
    setVertexStar(grid.at(7, 7), star);
    LogCapture log;
    FixRegion* R = new FixRegion(&c, faceNear(g.mesh(), 4, 4));
    ASSERT_EQ(R->m_status, 1) << LogCapture::text();
    FixRegion::RegionList N;
    FixRegion::RegionSet D;
    EXPECT_FALSE(R->fix(N, D));
    EXPECT_TRUE(LogCapture::contains("Fix region with bridge"));
    EXPECT_TRUE(D.count(R));
    EXPECT_FALSE(N.empty());
    EXPECT_FALSE(c.getVertexNode(grid.at(1, 1)));
    for (MSCArc* a : c.arcs()) EXPECT_NE(a->node(0), S1);
    EXPECT_EQ(c.getVertexNode(grid.at(7, 7)), S2);
    releaseRegions(c, g.mesh(), N, D);
    EXPECT_TRUE(checkComplex(c, g.mesh()));
    regionfix::expectMarksClear(g.mesh());
}

// The phase first traces an untouched wedge by the wave, on a refined copy of the region that is
// merged back afterwards: with the wave rising upward, S1's wedge climbs to the top arc and ends at
// its maximum through a junction; of the refined vertices only those on the new arc stay.
TEST(RegionRepairs, AnUntouchedWedgeIsTracedByTheWaveOnTheRefinedRegion) {
    MissingPathHexagon h;
    setWave(h.mesh(), [](Point const& p) { return (p.y - 5.0) / 5.0; });
    std::set<TopoMeshVertex> const before = regionfix::vertexSet(h.mesh());
    LogCapture log;
    FixRegion* R = new FixRegion(&h.c(), faceNear(h.mesh(), 5, 5));
    ASSERT_EQ(R->m_status, 1);
    TraceUntouchedWedges(*R);
    for (TopoMeshVertex v : h.mesh().vertices()) {
        if (before.count(v)) continue;
        EXPECT_TRUE(h.c().getVertexArc(v)) << "a refined vertex off the arcs stayed";
    }
    ASSERT_EQ(h.S1->arcs().size(), 3u) << LogCapture::text();
    EXPECT_EQ(finalEnds(h.c(), h.S1).count(h.c().getVertexNode(h.g.shape.at(9, 9))), 1u);
    FreeFixRegion(R);
    for (TopoMeshFace f : h.mesh().faces()) setFaceFixRegion(f, nullptr);
    EXPECT_TRUE(checkComplex(h.c(), h.mesh()));
    regionfix::expectMarksClear(h.mesh());
}

// A saddle that the repairs left short of a separatrix (the bridge repair removed a dangling arc of
// it and nothing traced its wedge again): arcs right and left up to maxima that other saddles also
// reach, a two-vertex arc up to a minimum of valence one, nothing down. The simplification cannot
// cancel that minimum (its saddle has no other minimum to reroute to) and stops the run at its
// valence-one check; the phase's last repair removes the saddle with its arcs instead.
TEST(RegionRepairs, ASaddleShortOfASeparatrixGoesWithItsArcs) {
    struct Short {
        GridComplex g{10, 10, 1.0};
        MSCNode* S = nullptr;
        TopoMeshVertex minimum;
        Short() {
            auto& grid = g.shape;
            MSCImp& c = g.c();
            std::vector<TopoMeshVertex> left = gridRow(grid, 5, 2, 5);
            std::reverse(left.begin(), left.end());
            makeArc(c, gridRow(grid, 5, 5, 8), true, MSCNode::eSaddle, kMax);
            makeArc(c, left, true, MSCNode::eSaddle, kMax);
            makeArc(c, gridColumn(grid, 5, 5, 6), false, MSCNode::eSaddle, kMin);
            makeArc(c, gridColumn(grid, 8, 0, 5), true, MSCNode::eSaddle, kMax);
            makeArc(c, gridColumn(grid, 2, 0, 5), true, MSCNode::eSaddle, kMax);
            TopoMeshVertex const s = grid.at(5, 5);
            S = c.getVertexNode(s);
            minimum = grid.at(5, 6);
            VertexStar* star = new VertexStar(s);
            star->wedges() = {Wedge::single(true, grid.at(6, 5)), Wedge::single(false, minimum),
                              Wedge::single(true, grid.at(4, 5)), Wedge::single(false, grid.at(5, 4))};
            setVertexStar(s, star);
            c.setVertexType(grid.at(5, 4), Gridlane::eDescendingSaddleDeepest);
        }
    };
    {
        // The fault: the valence-one pass keeps the minimum, and the check after it fails.
        Short f;
        MSCImp& c = f.g.c();
        vx::vector<MSCArc*> arcs;
        EXPECT_TRUE(IsIncompleteInteriorSaddle(c, f.S, arcs));
        EXPECT_FALSE(IsNonAlternatingSaddle(c, f.S, arcs));
        LogCapture log;
        Gridlane::MarkConstrainedVertices(c);
        Gridlane::PersistenceSimplification(c, c.saddles(), Gridlane::eSimplifyValenceOne);
        ASSERT_TRUE(c.getVertexNode(f.minimum));
        EXPECT_EQ(c.getVertexNode(f.minimum)->arcs().size(), 1u);
        std::string message;
        try {
            Gridlane::CheckRemainingNodes(c, 8);
        } catch (GridlaneError* e) {
            message = e->message;
            delete e;
        }
        EXPECT_EQ(message, "Still has valence one node!8\n");
        for (TopoMeshVertex v : f.g.mesh().vertices()) setVertexVisited(v, false);
    }
    // The repair: the saddle and the minimum go, the maxima keep the arcs of the border saddles,
    // which (on the border, without a star) stay.
    Short f;
    MSCImp& c = f.g.c();
    RemoveUnrepairedSaddles(c);
    RemoveIsolatedNodes(c);
    EXPECT_FALSE(c.getVertexNode(f.g.shape.at(5, 5)));
    EXPECT_FALSE(getVertexStar(f.g.shape.at(5, 5)));
    EXPECT_FALSE(c.getVertexNode(f.minimum));
    EXPECT_EQ(c.arcs().size(), 2u);
    for (int i : {2, 8}) {
        MSCNode* const maximum = c.getVertexNode(f.g.shape.at(i, 5));
        ASSERT_TRUE(maximum);
        EXPECT_EQ(maximum->arcs().size(), 1u);
        EXPECT_TRUE(c.getVertexNode(f.g.shape.at(i, 0)));
    }
    EXPECT_TRUE(checkComplex(c, f.g.mesh()));
}
