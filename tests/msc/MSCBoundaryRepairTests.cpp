// The boundary repairs of the simplification: the walks along a boundary loop, the boundary cases
// a saddle's arcs fall into, and a repair run through the pass on a hand-made complex.

#include "MSC/MSCBoundaryRepair.h"
#include "MSCFixtures.h"
#include "RegionFixtures.h"
#include "gridlane/LogCapture.h"

using namespace mscfix;
using regionfix::gridColumn;
using regionfix::gridRow;
using regionfix::makeArc;

namespace {

// Raises the valence of extremum node x by `count` one-edge arcs from new saddles on free
// neighbours of its vertex (interior neighbours first).
void fill(MSCImp& c, MSCNode* x, int count) {
    bool const ascending = x->type() == MSCNode::eMaximum;
    vx::vector<TopoMeshVertex> ring;
    vx::vector<TopoMeshEdge> spokes;
    oneRing(x->vertex(), ring, spokes);
    std::stable_sort(ring.begin(), ring.end(), [](TopoMeshVertex a, TopoMeshVertex b) {
        return !a->onBoundary() && b->onBoundary();
    });
    for (TopoMeshVertex v : ring) {
        if (count == 0) break;
        if (c.getVertexNode(v) || VertexOnArc(c, v)) continue;
        makeArc(c, {v, x->vertex()}, ascending, MSCNode::eSaddle, x->type());
        --count;
    }
    ASSERT_EQ(count, 0) << "not enough free neighbours";
}

// Gives the saddle node a star of one wedge per arc, in fan order, each of its arc's direction with
// the arc's second vertex as its deepest.
void giveStar(MSCNode* saddle) {
    Gridlane::VertexFan const fan(saddle->vertex());
    vx::vector<MSCArc*> arcs(saddle->arcs().begin(), saddle->arcs().end());
    std::sort(arcs.begin(), arcs.end(), [&](MSCArc* a, MSCArc* b) {
        return Gridlane::ringIndex(fan.ring, a->vertices()[1]) < Gridlane::ringIndex(fan.ring, b->vertices()[1]);
    });
    auto* star = new VertexStar(saddle->vertex());
    for (MSCArc* a : arcs) star->wedges().push_back(Wedge::single(a->isAscending(), a->vertices()[1]));
    setVertexStar(saddle->vertex(), star);
}

int caseOf(MSCImp& c, MSCArc* arc) {
    Gridlane::SimplificationCandidate const k = c.classifyBoundaryCandidate(arc);
    return k.arc ? int(k.value + 0.1f) : -1;
}

} // namespace

// The walk along a boundary loop: the loop through a vertex holds the vertices of its own loop only,
// and the saddles between two boundary vertices, taken both ways round, are every saddle of the loop
// once.
TEST(BoundaryWalks, LoopMembershipAndTheSaddlesBetweenTwoVertices) {
    regionfix::ComplexOver<wavefix::Cylinder> g(1.0, 4, 16, 0.5);
    MSCImp& c = g.c();
    auto at = [&](int j, int s) { return g.shape.at(j, s); };
    EXPECT_TRUE(Gridlane::onSameBoundaryLoop(at(0, 0), {at(0, 5), at(0, 9)}));
    EXPECT_FALSE(Gridlane::onSameBoundaryLoop(at(0, 0), {at(0, 5), at(4, 3)}));
    EXPECT_FALSE(Gridlane::onSameBoundaryLoop(at(0, 0), {at(2, 3)}));
    for (int s : {3, 7, 11}) regionfix::makeNode(c, at(0, s), MSCNode::eSaddle);
    regionfix::makeNode(c, at(4, 5), MSCNode::eSaddle); // on the other loop
    vx::vector<MSCNode*> const there = Gridlane::boundarySaddlesBetween(c, at(0, 0), at(0, 9));
    vx::vector<MSCNode*> const back = Gridlane::boundarySaddlesBetween(c, at(0, 9), at(0, 0));
    std::set<MSCNode*> all(there.begin(), there.end());
    all.insert(back.begin(), back.end());
    EXPECT_EQ(there.size() + back.size(), 3u);
    EXPECT_EQ(all.size(), 3u);
    for (MSCNode* n : all) EXPECT_EQ(n->vertex()->point().z, 0.0);
    // The end vertex counts when it is a saddle.
    vx::vector<MSCNode*> const toSaddle = Gridlane::boundarySaddlesBetween(c, at(0, 0), at(0, 7));
    vx::vector<MSCNode*> const toSaddleBack = Gridlane::boundarySaddlesBetween(c, at(0, 7), at(0, 0));
    EXPECT_EQ(toSaddle.size() + toSaddleBack.size(), 3u); // 7 once as an end, 3 and 11 between
}

// A boundary saddle of three arcs (two along the border to minima, the middle one up to an interior
// maximum) by the valences of its extrema; only its middle arc is a candidate. An interior saddle of
// four arcs whose candidate extremum is interior with valence two is case 1.
TEST(BoundaryCases, TheCaseFollowsTheValencesAroundTheSaddle) {
    struct Row {
        int up, left, right; // extra arcs into the maximum, the left and the right minimum
        int expected;
    };
    Row const rows[] = {
        {0, 0, 0, 9},  // Bq = 1: not four
        {3, 2, 3, 7},  // Bq = 4 with (3, 4)
        {3, 3, 2, 7},  // (4, 3)
        {3, 2, 1, 8},  // (3, 2)
        {3, 1, 2, 8},  // (2, 3)
        {3, 0, 0, 9},  // (1, 1): any other pair
    };
    for (Row const& row : rows) {
        regionfix::GridComplex g(12, 12, 1.0);
        MSCImp& c = g.c();
        MSCArc* left = makeArc(c, gridRow(g.shape, 0, 6, 3), false, MSCNode::eSaddle, MSCNode::eMinimum);
        MSCArc* up = makeArc(c, gridColumn(g.shape, 6, 0, 4), true, MSCNode::eSaddle, MSCNode::eMaximum);
        MSCArc* right = makeArc(c, gridRow(g.shape, 0, 6, 9), false, MSCNode::eSaddle, MSCNode::eMinimum);
        fill(c, up->node(1), row.up);
        fill(c, left->node(1), row.left);
        fill(c, right->node(1), row.right);
        EXPECT_EQ(caseOf(c, up), row.expected) << row.up << " " << row.left << " " << row.right;
        EXPECT_EQ(caseOf(c, left), -1);
        EXPECT_EQ(caseOf(c, right), -1);
    }
    {
        regionfix::GridComplex g(12, 12, 1.0);
        MSCImp& c = g.c();
        MSCArc* a = makeArc(c, gridColumn(g.shape, 6, 6, 8), true, MSCNode::eSaddle, MSCNode::eMaximum);
        MSCArc* b = makeArc(c, gridRow(g.shape, 6, 6, 8), false, MSCNode::eSaddle, MSCNode::eMinimum);
        MSCArc* o = makeArc(c, gridColumn(g.shape, 6, 6, 4), true, MSCNode::eSaddle, MSCNode::eMaximum);
        MSCArc* d = makeArc(c, gridRow(g.shape, 6, 6, 4), false, MSCNode::eSaddle, MSCNode::eMinimum);
        fill(c, a->node(1), 1);
        for (MSCArc* x : {b, o, d}) fill(c, x->node(1), 2);
        EXPECT_EQ(caseOf(c, a), 1);
        fill(c, a->node(1), 1); // Bq = 3 with everything inside: no boundary case
        EXPECT_EQ(caseOf(c, a), -1);
    }
}

// Case 9 through the pass: the saddle and its arcs go, and both minima walk along the border onto
// the saddle's vertex and merge there; the arcs that reached them follow. The border loop has two
// more corners, maxima on its far side reached from inside. Without them the loop has three
// corners, which the repair would bring down to one: the pass then leaves the saddle alone.
TEST(BoundaryRepairs, CaseNineMergesTheBorderMinimaOntoTheSaddle) {
    for (bool farCorners : {true, false}) {
        SCOPED_TRACE(farCorners ? "five corners on the loop" : "three corners on the loop");
        regionfix::GridComplex g(12, 12, 1.0);
        MSCImp& c = g.c();
        TopoMeshVertex const s = g.shape.at(6, 0);
        MSCArc* left = makeArc(c, gridRow(g.shape, 0, 6, 3), false, MSCNode::eSaddle, MSCNode::eMinimum);
        MSCArc* up = makeArc(c, gridColumn(g.shape, 6, 0, 4), true, MSCNode::eSaddle, MSCNode::eMaximum);
        MSCArc* right = makeArc(c, gridRow(g.shape, 0, 6, 9), false, MSCNode::eSaddle, MSCNode::eMinimum);
        // Each minimum is also reached from an interior saddle above it.
        makeArc(c, gridColumn(g.shape, 3, 3, 0), false, MSCNode::eSaddle, MSCNode::eMinimum);
        makeArc(c, gridColumn(g.shape, 9, 3, 0), false, MSCNode::eSaddle, MSCNode::eMinimum);
        if (farCorners) {
            makeArc(c, gridColumn(g.shape, 3, 8, 12), true, MSCNode::eSaddle, MSCNode::eMaximum);
            makeArc(c, gridColumn(g.shape, 9, 8, 12), true, MSCNode::eSaddle, MSCNode::eMaximum);
        }
        fill(c, up->node(1), 1); // an extremum of valence one is never a candidate's
        TopoMeshVertex const keptMaximum = up->lastVertex();
        ASSERT_EQ(caseOf(c, up), 9);
        (void)left;
        (void)right;
        LogCapture log;
        Gridlane::MarkConstrainedVertices(c);
        Gridlane::PersistenceSimplification(c, c.saddles(), Gridlane::eSimplifyBadBoundary);
        MSCNode* const merged = c.getVertexNode(s);
        ASSERT_TRUE(merged) << LogCapture::text();
        for (MSCNode* n : c.nodes()) EXPECT_FALSE(n->arcs().empty());
        regionfix::expectArcsConsistent(c, g.mesh());
        if (!farCorners) {
            EXPECT_EQ(merged->type(), MSCNode::eSaddle);
            EXPECT_EQ(merged->arcs().size(), 3u);
            EXPECT_TRUE(c.getVertexNode(g.shape.at(3, 0)));
            EXPECT_TRUE(c.getVertexNode(g.shape.at(9, 0)));
            continue;
        }
        EXPECT_EQ(merged->type(), MSCNode::eMinimum);
        EXPECT_EQ(merged->arcs().size(), 2u);
        for (MSCArc* a : merged->arcs()) {
            EXPECT_EQ(a->lastVertex(), s);
            EXPECT_EQ(a->node(0)->type(), MSCNode::eSaddle);
        }
        EXPECT_FALSE(c.getVertexNode(g.shape.at(3, 0)));
        EXPECT_FALSE(c.getVertexNode(g.shape.at(9, 0)));
        ASSERT_TRUE(c.getVertexNode(keptMaximum)); // the maximum keeps its other arc
        EXPECT_EQ(c.getVertexNode(keptMaximum)->arcs().size(), 1u);
    }
}

// The boundary operations the repairs are made of: a new interior end beside a boundary vertex;
// the saddle changes refuse a star of the wrong size.
TEST(BoundaryOperations, ANewEndBesideTheBorderAndStarsOfTheWrongSize) {
    regionfix::GridComplex g(12, 12, 1.0);
    MSCImp& c = g.c();
    TopoMeshVertex const t = g.shape.at(6, 0);
    MSCArc* left = makeArc(c, gridRow(g.shape, 0, 6, 3), false, MSCNode::eSaddle, MSCNode::eMinimum);
    makeArc(c, gridRow(g.shape, 0, 6, 9), false, MSCNode::eSaddle, MSCNode::eMinimum);
    MSCNode* const top = regionfix::makeNode(c, g.shape.at(6, 5), MSCNode::eMaximum);

    // Beside (3, 0): an interior neighbour on no arc, never the border ones.
    TopoMeshVertex const fresh = Gridlane::FindNewEnd(c, g.shape.at(3, 0), true);
    EXPECT_FALSE(fresh->onBoundary());
    EXPECT_FALSE(VertexOnArc(c, fresh));
    EXPECT_TRUE(getEdge(fresh, g.shape.at(3, 0)) || getEdge(g.shape.at(3, 0), fresh));

    auto messageOf = [](auto&& call) -> std::string {
        try {
            call();
            return "";
        } catch (GridlaneError* e) {
            std::string const m = e->message;
            delete e;
            return m;
        }
    };
    EXPECT_EQ(messageOf([&] { Gridlane::FindNewEnd(c, TopoMeshVertex(), true); }), "This is not a boundary vertex!\n");
    // No star at all, then a star of three wedges where two are needed, and of two where three are.
    EXPECT_EQ(messageOf([&] { Gridlane::ChangeSaddleFromValence2To3(c, t, top->vertex(), false); }), "Error!\n");
    auto* star = new VertexStar(t);
    star->wedges() = {Wedge::single(false, g.shape.at(5, 0)), Wedge::single(true, g.shape.at(6, 1)),
                      Wedge::single(false, g.shape.at(7, 0))};
    setVertexStar(t, star);
    EXPECT_EQ(messageOf([&] { Gridlane::ChangeSaddleFromValence2To3(c, t, top->vertex(), false); }), "Error!\n");
    star->wedges().pop_back();
    EXPECT_EQ(messageOf([&] {
                  Gridlane::ChangeSaddleFromValence3To4(c, t, top->vertex(), c.getVertexNode(t), false, {left, left, left});
              }),
              "Error!\n");
    EXPECT_LT((c.problemPoint() - t->point()).length(), 1e-12);
}

// A merge walks the node along its boundary loop one vertex per step; a target it cannot reach
// (here off the boundary) ends the walk after one full loop with an error instead of walking on.
TEST(BoundaryOperations, AMergeWalksOneLoopAtMost) {
    regionfix::GridComplex g(6, 6, 1.0);
    MSCImp& c = g.c();
    MSCArc* arc = makeArc(c, gridColumn(g.shape, 3, 1, 0), false, MSCNode::eSaddle, MSCNode::eMinimum);
    MSCNode* const minimum = arc->node(1);
    LogCapture log;
    try {
        Gridlane::MergeNodesOnBoundary(c, minimum, g.shape.at(3, 3), true);
        ADD_FAILURE() << "the walk came back";
    } catch (GridlaneError* e) {
        EXPECT_STREQ(e->message, "Error!\n");
        delete e;
    }
    // Toward a reachable border vertex it stops there.
    regionfix::GridComplex h(6, 6, 1.0);
    MSCArc* other = makeArc(h.c(), gridColumn(h.shape, 3, 1, 0), false, MSCNode::eSaddle, MSCNode::eMinimum);
    TopoMeshVertex const start = other->lastVertex();
    vx::vector<TopoMeshVertex> ring;
    vx::vector<TopoMeshEdge> spokes;
    oneRing(start, ring, spokes);
    TopoMeshVertex const twoAhead = [&] {
        vx::vector<TopoMeshVertex> r2;
        vx::vector<TopoMeshEdge> s2;
        oneRing(ring.back(), r2, s2);
        return r2.back();
    }();
    Gridlane::MergeNodesOnBoundary(h.c(), other->node(1), twoAhead, true);
    EXPECT_EQ(other->lastVertex(), twoAhead);
    EXPECT_EQ(h.c().getVertexNode(twoAhead), other->node(1));
    EXPECT_FALSE(h.c().getVertexNode(start));
}

// Case 11 through the pass, as a square's border gave it: along the border lie a maximum p, a
// saddle t1, a minimum q, the saddle s, a maximum n, a saddle t2 and a minimum r; s reaches q and n
// along the border and r and p through the inside, and q and n have valence two. The repair removes
// s and t2, which leaves n without arcs on the way from q to r; q then walks over n's vertex onto r
// and merges there (the walk used to meet n as an end of the other kind and fail with "Error!").
TEST(BoundaryRepairs, CaseElevenWalksTheCandidateMinimumOverTheEmptiedMaximum) {
    regionfix::GridComplex g(16, 12, 1.0);
    MSCImp& c = g.c();
    int const sx = 8;
    vx::vector<TopoMeshVertex> ring;
    vx::vector<TopoMeshEdge> spokes;
    oneRing(g.shape.at(sx, 0), ring, spokes);
    int const d = ring.front() == g.shape.at(sx + 1, 0) ? 1 : -1; // the way the border loop runs
    ASSERT_TRUE(d == 1 || ring.front() == g.shape.at(sx - 1, 0));
    auto x = [&](int k) { return sx + 2 * k * d; };
    auto inside = [&](int to) {
        std::vector<TopoMeshVertex> path = gridColumn(g.shape, sx, 0, 4);
        for (TopoMeshVertex v : gridRow(g.shape, 4, sx + (to > sx ? 1 : -1), to)) path.push_back(v);
        for (TopoMeshVertex v : gridColumn(g.shape, to, 3, 0)) path.push_back(v);
        return path;
    };
    MSCArc* const toN = makeArc(c, gridRow(g.shape, 0, sx, x(1)), true, MSCNode::eSaddle, MSCNode::eMaximum);
    MSCArc* const toR = makeArc(c, inside(x(3)), false, MSCNode::eSaddle, MSCNode::eMinimum);
    MSCArc* const toP = makeArc(c, inside(x(-3)), true, MSCNode::eSaddle, MSCNode::eMaximum);
    MSCArc* const toQ = makeArc(c, gridRow(g.shape, 0, sx, x(-1)), false, MSCNode::eSaddle, MSCNode::eMinimum);
    MSCArc* const t1ToP = makeArc(c, gridRow(g.shape, 0, x(-2), x(-3)), true, MSCNode::eSaddle, MSCNode::eMaximum);
    makeArc(c, gridRow(g.shape, 0, x(-2), x(-1)), false, MSCNode::eSaddle, MSCNode::eMinimum);
    makeArc(c, gridRow(g.shape, 0, x(2), x(1)), true, MSCNode::eSaddle, MSCNode::eMaximum);
    makeArc(c, gridRow(g.shape, 0, x(2), x(3)), false, MSCNode::eSaddle, MSCNode::eMinimum);
    fill(c, toR->node(1), 2);
    fill(c, toP->node(1), 2);
    ASSERT_EQ(caseOf(c, toQ), 11);
    TopoMeshVertex const qv = toQ->lastVertex(), nv = toN->lastVertex(), rv = toR->lastVertex();
    TopoMeshVertex const t1 = t1ToP->vertices().front();

    LogCapture log;
    Gridlane::MarkConstrainedVertices(c);
    try {
        Gridlane::PersistenceSimplification(c, c.saddles(), Gridlane::eSimplifyBadBoundary);
    } catch (GridlaneError* e) {
        ADD_FAILURE() << e->message << " in " << e->function;
        delete e;
        return;
    }
    EXPECT_FALSE(c.getVertexNode(g.shape.at(sx, 0)));    // s went
    EXPECT_FALSE(c.getVertexNode(g.shape.at(x(2), 0))); // t2 went
    EXPECT_FALSE(c.getVertexNode(nv));                   // n, left without arcs, went
    EXPECT_FALSE(c.getVertexNode(qv));                   // q walked on ...
    MSCNode* const r = c.getVertexNode(rv);              // ... and merged into r
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type(), MSCNode::eMinimum);
    bool fromT1 = false;
    for (MSCArc* a : r->arcs())
        if (a->vertices().front() == t1) {
            fromT1 = true;
            EXPECT_EQ(a->lastVertex(), rv);
            EXPECT_TRUE(a->isBoundaryArc());
        }
    EXPECT_TRUE(fromT1) << "t1's arc to q runs on to r";
    for (MSCNode* n : c.nodes()) EXPECT_FALSE(n->arcs().empty());
    regionfix::expectArcsConsistent(c, g.mesh());
}

// A boundary saddle of three arcs whose border arc into a moved extremum was turned round (so it
// and the middle arc run the same way) gains its fourth arc between those two, whatever order the
// caller lists the arcs in: the second saddle of case 12 lists its arc to the moved extremum first,
// a saddle whose candidate is its middle arc lists that one first. Each wedge takes the direction of
// its own arc; the stars then alternate and the new arc reaches the target on its side. (Taking the
// wedges' directions from the list's positions put the new wedge on the far side of the middle arc
// for case 12's order, where the trace found no way and the phase failed with "Error!".)
TEST(BoundaryOperations, AThirdSaddleArcTurnedRoundGetsTheNewArcBesideIt) {
    struct Row {
        bool turnedFirst; // the turned arc is listed first (case 12's second saddle)
    };
    for (Row const row : {Row{true}, Row{false}}) {
        regionfix::GridComplex g(12, 12, 1.0);
        MSCImp& c = g.c();
        int const tx = 6;
        TopoMeshVertex const t = g.shape.at(tx, 0);
        Gridlane::VertexFan const fan(t);
        int const d = fan.ring.front() == g.shape.at(tx + 1, 0) ? 1 : -1;
        // The turned border arc runs to the loop-next side (wedge 0), as in the mesh that showed it.
        MSCArc* const turned = makeArc(c, gridRow(g.shape, 0, tx, tx + 3 * d), true, MSCNode::eSaddle, MSCNode::eMaximum);
        MSCArc* const middle = makeArc(c, gridColumn(g.shape, tx, 0, 4), true, MSCNode::eSaddle, MSCNode::eMaximum);
        MSCArc* const other = makeArc(c, gridRow(g.shape, 0, tx, tx - 3 * d), false, MSCNode::eSaddle, MSCNode::eMinimum);
        ASSERT_EQ(Gridlane::ringIndex(fan.ring, turned->vertices()[1]), 0);
        // The star still has the turned arc's old direction.
        auto* star = new VertexStar(t);
        star->wedges() = {Wedge::single(false, turned->vertices()[1]), Wedge::single(true, middle->vertices()[1]),
                          Wedge::single(false, other->vertices()[1])};
        setVertexStar(t, star);
        TopoMeshVertex const targetVertex = g.shape.at(tx + 2 * d, 2);
        MSCNode* const target = regionfix::makeNode(c, targetVertex, MSCNode::eMinimum);
        vx::vector<MSCArc*> const ordered = row.turnedFirst ? vx::vector<MSCArc*>{turned, middle, other}
                                                            : vx::vector<MSCArc*>{middle, turned, other};
        LogCapture log;
        try {
            Gridlane::ChangeSaddleFromValence3To4(c, t, targetVertex, c.getVertexNode(t), !row.turnedFirst, ordered);
        } catch (GridlaneError* e) {
            ADD_FAILURE() << e->message << " (turned arc listed first: " << row.turnedFirst << ")";
            delete e;
            continue;
        }
        MSCNode* const saddle = c.getVertexNode(t);
        ASSERT_EQ(saddle->arcs().size(), 4u);
        MSCArc* fresh = nullptr;
        for (MSCArc* a : saddle->arcs())
            if (a != turned && a != middle && a != other) fresh = a;
        ASSERT_TRUE(fresh);
        EXPECT_FALSE(fresh->isAscending());
        EXPECT_EQ(fresh->node(1), target);
        ASSERT_EQ(star->wedges().size(), 4u);
        for (std::size_t k = 0; k + 1 < 4; ++k)
            EXPECT_NE(star->wedges()[k].ascending(), star->wedges()[k + 1].ascending()) << "wedge " << k;
        EXPECT_TRUE(star->wedges()[0].ascending()); // the turned arc's wedge follows its arc
        Gridlane::VertexFan const after(t);
        int const at = Gridlane::ringIndex(after.ring, fresh->vertices()[1]);
        EXPECT_GT(at, Gridlane::ringIndex(after.ring, turned->vertices()[1]));
        EXPECT_LT(at, Gridlane::ringIndex(after.ring, middle->vertices()[1]));
        regionfix::expectArcsConsistent(c, g.mesh());
    }
}

// Case 7 through the pass: a boundary saddle s reaches an interior maximum (valence four) and two
// border minima, the right one x of valence four also reached along the border by a saddle t of
// valence two. The repair turns x into a maximum, puts a new minimum beside it, and both s and t gain
// an arc to the new minimum: descending, like every arc into a minimum. (t's new arc was made
// ascending, so its star had two ascending wedges side by side and the next repair at t found no
// way for its own new arc: "Error!".)
TEST(BoundaryRepairs, CaseSevenGivesBothSaddlesADescendingArcToTheNewMinimum) {
    regionfix::GridComplex g(16, 12, 1.0);
    MSCImp& c = g.c();
    MSCArc* const left = makeArc(c, gridRow(g.shape, 0, 6, 3), false, MSCNode::eSaddle, MSCNode::eMinimum);
    MSCArc* const up = makeArc(c, gridColumn(g.shape, 6, 0, 4), true, MSCNode::eSaddle, MSCNode::eMaximum);
    MSCArc* const right = makeArc(c, gridRow(g.shape, 0, 6, 9), false, MSCNode::eSaddle, MSCNode::eMinimum);
    MSCArc* const tToX = makeArc(c, gridRow(g.shape, 0, 12, 9), false, MSCNode::eSaddle, MSCNode::eMinimum);
    makeArc(c, gridRow(g.shape, 0, 12, 14), true, MSCNode::eSaddle, MSCNode::eMaximum);
    fill(c, up->node(1), 3);
    fill(c, left->node(1), 2);
    fill(c, right->node(1), 2);
    MSCNode* const s = up->node(0);
    MSCNode* const t = tToX->node(0);
    giveStar(s);
    giveStar(t);
    TopoMeshVertex const sv = s->vertex(), tv = t->vertex();
    ASSERT_EQ(caseOf(c, up), 7);
    TopoMeshVertex const xv = right->lastVertex();

    // The repair alone (the pass would go on with t's new candidates).
    LogCapture log;
    Gridlane::MarkConstrainedVertices(c);
    Gridlane::CandidateList list;
    vx::vector<MSCArc*> endArcs;
    TopoMeshVertex target;
    try {
        EXPECT_FALSE(Gridlane::CancelBadBoundary(c, c.classifyBoundaryCandidate(up), list, endArcs, target));
    } catch (GridlaneError* e) {
        ADD_FAILURE() << e->message << " in " << e->function;
        delete e;
        return;
    }
    ASSERT_TRUE(c.getVertexNode(xv));
    EXPECT_EQ(c.getVertexNode(xv)->type(), MSCNode::eMaximum); // x turned round
    for (TopoMeshVertex const v : {sv, tv}) {
        MSCNode* const saddle = c.getVertexNode(v);
        ASSERT_TRUE(saddle);
        EXPECT_EQ(saddle->arcs().size(), v == sv ? 4u : 3u);
        for (MSCArc* a : saddle->arcs()) {
            ASSERT_TRUE(a->node(1));
            EXPECT_EQ(a->node(1)->type(), a->isAscending() ? MSCNode::eMaximum : MSCNode::eMinimum)
                << "an arc of the saddle at " << a->vertices().front()->point().x;
        }
        VertexStar const* star = getVertexStar(saddle->vertex());
        ASSERT_TRUE(star);
        for (std::size_t k = 0; k + 1 < star->wedges().size(); ++k)
            EXPECT_NE(star->wedges()[k].ascending(), star->wedges()[k + 1].ascending());
    }
    regionfix::expectArcsConsistent(c, g.mesh());
}
