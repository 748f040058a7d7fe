// The persistence simplification: the candidate records and their order, the shape test of close
// critical points, the checks that end the repeated modes, and the whole run of modes on fields
// with spurious critical points (the extra pairs go, the complex stays sound and its cells quads).

#include "MSC/MSCBuildMSCTopology.h"
#include "MSC/MSCPersistenceSimplification.h"
#include "MSCFixtures.h"
#include "Parameters.h"
#include "RegionFixtures.h"
#include "gridlane/LogCapture.h"

using namespace mscfix;
using Gridlane::CandidateList;
using Gridlane::SimplificationCandidate;

namespace {

Gridlane::Parameters defaults() {
    Gridlane::Parameters p;
    p.FixIllegalParameters();
    return p;
}

// The pipeline's modes of stages 37 to 46, in order.
constexpr int kModes[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10};

struct NodeCounts {
    int extrema = 0, saddles = 0, valenceOne = 0, interiorValenceTwo = 0, irregular = 0;
};
NodeCounts countNodes(MSCImp& c) {
    NodeCounts n;
    for (MSCNode* node : c.nodes()) {
        int const valence = int(node->arcs().size());
        if (node->type() == MSCNode::eSaddle) {
            ++n.saddles;
            continue;
        }
        if (node->type() != MSCNode::eMaximum && node->type() != MSCNode::eMinimum) continue;
        ++n.extrema;
        n.valenceOne += valence == 1;
        n.interiorValenceTwo += valence == 2 && !node->vertex()->onBoundary();
        n.irregular += valence != 4;
    }
    return n;
}

// A bump of height h and radius r (a Gaussian) at p.
WaveFunction withBumps(WaveFunction base, std::vector<Point> centres, double h, double r) {
    return [=](Point const& p) {
        double w = base(p);
        for (Point const& c : centres) w += h * std::exp(-(p - c).length() * (p - c).length() / (r * r));
        return w;
    };
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Candidates

TEST(SimplificationCandidates, ValuesByKindSortStablyAndEraseEveryEntryOfAnArc) {
    regionfix::GridComplex g(8, 8, 1.0);
    MSCImp& c = g.c();
    // A saddle at (4, 4) with arcs to a maximum of valence one and a minimum of valence two.
    MSCArc* up = regionfix::makeArc(c, regionfix::gridRow(g.shape, 4, 4, 7), true, MSCNode::eSaddle, MSCNode::eMaximum);
    MSCArc* down =
        regionfix::makeArc(c, regionfix::gridColumn(g.shape, 4, 4, 1), false, MSCNode::eSaddle, MSCNode::eMinimum);
    regionfix::makeArc(c, regionfix::gridRow(g.shape, 1, 1, 4), true, MSCNode::eSaddle, MSCNode::eMinimum);
    setVertexWaveValue(g.shape.at(7, 4), 0.75f);
    struct Row {
        int kind;
        MSCArc* arc;
        float value;
    };
    for (Row const& row : {Row{0, up, 0.75f}, Row{1, up, 0.0f}, Row{1, down, 1.0f}, Row{2, up, 1.0f}, Row{2, down, 0.0f},
                           Row{3, up, 1.0f}, Row{3, down, 2.0f}, Row{9, down, 2.0f}})
        EXPECT_EQ(Gridlane::makeCandidate(row.arc, row.kind).value, row.value) << row.kind;
    EXPECT_EQ(Gridlane::makeCandidate(nullptr, 3).value, 0.0f);

    // In order of value, equal values in the order they came; erasing an arc drops all its entries,
    // and an arc collected again afterwards is there again.
    CandidateList list;
    for (float v : {2.0f, 1.0f, 2.0f, 1.0f})
        list.push_back(SimplificationCandidate{v == 1.0f ? up : down, v});
    list.push_back(SimplificationCandidate{up, 0.5f});
    auto order = [&] {
        std::vector<std::pair<MSCArc*, float>> got;
        for (SimplificationCandidate const& s : list.entries()) got.emplace_back(s.arc, s.value);
        return got;
    };
    EXPECT_EQ(order(), (std::vector<std::pair<MSCArc*, float>>{{up, 0.5f}, {up, 1.0f}, {up, 1.0f}, {down, 2.0f}, {down, 2.0f}}));
    Gridlane::eraseCandidates(list, up);
    EXPECT_EQ(order(), (std::vector<std::pair<MSCArc*, float>>{{down, 2.0f}, {down, 2.0f}}));
    EXPECT_EQ(list.front().arc, down);
    list.push_back(SimplificationCandidate{up, 2.0f});
    EXPECT_EQ(order(), (std::vector<std::pair<MSCArc*, float>>{{down, 2.0f}, {down, 2.0f}, {up, 2.0f}}));
    Gridlane::eraseCandidates(list, down);
    Gridlane::eraseCandidates(list, up);
    EXPECT_TRUE(list.empty());
}

// A saddle with an arc that ends at the extremum of the other kind (a descending arc at a maximum)
// gives no candidate: cancelling it would reroute the arcs of that maximum onto a minimum.
TEST(SimplificationCandidates, ASaddleWithAnArcAtTheOtherKindOfExtremumHasNone) {
    for (bool const wrong : {false, true}) {
        SCOPED_TRACE(wrong ? "one arc at the other kind" : "every arc at its own kind");
        regionfix::GridComplex g(9, 9, 1.0);
        MSCImp& c = g.c();
        using regionfix::gridColumn;
        using regionfix::gridRow;
        MSCArc* const right = regionfix::makeArc(c, gridRow(g.shape, 4, 4, 7), true, MSCNode::eSaddle, MSCNode::eMaximum);
        regionfix::makeArc(c, gridColumn(g.shape, 4, 4, 7), false, MSCNode::eSaddle, MSCNode::eMinimum);
        regionfix::makeArc(c, gridRow(g.shape, 4, 4, 1), true, MSCNode::eSaddle, MSCNode::eMaximum);
        regionfix::makeArc(c, gridColumn(g.shape, 4, 4, 1), false, MSCNode::eSaddle,
                           wrong ? MSCNode::eMaximum : MSCNode::eMinimum);
        MSCNode* const saddle = right->node(0);
        ASSERT_EQ(saddle->arcs().size(), 4u);
        CandidateList list;
        c.collectSaddleCandidates(saddle, list, 1); // valence one: every arc of an interior saddle
        EXPECT_EQ(list.size(), wrong ? 0u : 4u);
    }
}

// A collection sorts each saddle's fan once and lets the rules read it again as it stands; the
// next collection (or a single saddle's) sorts again. Here every fan is turned the wrong way round
// after a collection (next and previous swapped, which the rules tell apart): the candidates of
// the next collections, of all saddles or one saddle at a time, are those of fans sorted afresh.
TEST(SimplificationCandidates, FansEditedAfterACollectionAreSortedAgainByTheNext) {
    std::unique_ptr<TopoMesh> mesh(meshOf<wavefix::Torus>(120, 40));
    setWave(*mesh, withBumps(torusWave(6, 2), {Point(3.9, 0.3, 0.3), Point(-2.1, 2.3, -0.5), Point(0.4, -3.6, 0.8)},
                             0.8, 0.25));
    Complex c(*mesh);
    LogCapture log;
    ASSERT_TRUE(c.runTo(35)) << LogCapture::text();
    ASSERT_TRUE(c->improveQuality()) << LogCapture::text();
    vx::vector<MSCNode*> saddles;
    for (MSCNode* n : c->nodes())
        if (n->type() == MSCNode::eSaddle) saddles.push_back(n);
    ASSERT_GT(saddles.size(), 10u);
    using Entries = std::vector<std::pair<std::uint64_t, float>>;
    auto entriesOf = [](CandidateList const& list) {
        Entries out;
        for (SimplificationCandidate const& e : list.entries()) out.emplace_back(e.arc->serial(), e.value);
        return out;
    };
    auto turnFans = [&] {
        for (MSCNode* s : saddles) s->arcs().reverse();
    };
    std::size_t found = 0;
    for (int kind : {2, 3, 4, 5, 6, 7, 10}) {
        SCOPED_TRACE(kind);
        CandidateList list;
        c->collectAllCandidates(list, kind);
        Entries const fresh = entriesOf(list);
        found += fresh.size();
        turnFans();
        c->collectAllCandidates(list, kind);
        EXPECT_EQ(entriesOf(list), fresh);
        turnFans();
        CandidateList one;
        for (MSCNode* s : saddles) c->collectSaddleCandidates(s, one, kind);
        EXPECT_EQ(entriesOf(one), fresh);
        EXPECT_EQ(c->m_fanCollection, 0u) << "no collection stays open";
    }
    EXPECT_GT(found, 0u) << "the field must give candidates to compare";
}

// ---------------------------------------------------------------------------------------------
// The shape test of close critical points

namespace {

// A saddle at (5, 5) of a grid with unit edges: the candidate runs up to (5, 5 + a), the opposite
// down to (5, 5 - a), the next right to (5 + b, 5), the previous left to (5 - b, 5). The
// candidate's extremum gets a cross turned by `turn` radians from the grid's axes (kmax near y)
// and the wave length lambda along both directions.
struct ShapeFixture {
    regionfix::GridComplex g{10, 10, 1.0};
    Gridlane::CloseCriticalsShape shape;
    ShapeFixture(int a, int b, double turn, float lambda) {
        MSCImp& c = g.c();
        using regionfix::gridColumn;
        using regionfix::gridRow;
        MSCArc* candidate = regionfix::makeArc(c, gridColumn(g.shape, 5, 5, 5 + a), true, MSCNode::eSaddle, MSCNode::eMaximum);
        MSCArc* opposite = regionfix::makeArc(c, gridColumn(g.shape, 5, 5, 5 - a), true, MSCNode::eSaddle, MSCNode::eMaximum);
        MSCArc* next = regionfix::makeArc(c, gridRow(g.shape, 5, 5, 5 + b), false, MSCNode::eSaddle, MSCNode::eMinimum);
        MSCArc* previous = regionfix::makeArc(c, gridRow(g.shape, 5, 5, 5 - b), false, MSCNode::eSaddle, MSCNode::eMinimum);
        MSCArc* const arcs[4] = {candidate, next, opposite, previous};
        for (int k = 0; k < 4; ++k) {
            shape.arcs[k] = arcs[k];
            shape.ends[k] = arcs[k]->lastVertex();
        }
        TopoMeshVertex const q = shape.ends[0];
        setVertexDirectionVectors(q, Vector(-std::sin(turn), std::cos(turn), 0.0), Vector(std::cos(turn), std::sin(turn), 0.0));
        setVertexKmaxWaveLength(q, lambda);
        setVertexKminWaveLength(q, lambda);
    }
};

} // namespace

// The alignment test reads its constant as the cosine of 15 degrees. Rows 3 and 4 tell the two
// readings apart: with the angle itself (0.2618) as the constant both would pass.
TEST(CloseCriticalsShapeTest, ShortArcsCoincidingOrAlignedExtremaWithinAFifthWaveLength) {
    struct Row {
        char const* what;
        int a, b;
        double turn;
        float lambda;
        bool expected;
    };
    double const deg = kPi / 180.0;
    Row const rows[] = {
        {"short against the others (ratio 0.25)", 1, 4, 0.0, 1.0f, true},
        {"long against the others (ratio 1.5)", 3, 2, 0.0, 100.0f, false},
        {"aligned, a fifth of the wave length longer than the arcs", 2, 2, 0.0, 25.0f, true},
        {"aligned, arcs longer than a fifth of the wave length", 2, 2, 0.0, 10.0f, false},
        {"turned by 30 degrees", 2, 2, 30.0 * deg, 25.0f, false},
        {"turned by 10 degrees", 2, 2, 10.0 * deg, 25.0f, true},
        {"turned by 80 degrees: along kmin", 2, 2, 80.0 * deg, 25.0f, true},
    };
    for (Row const& row : rows) {
        ShapeFixture f(row.a, row.b, row.turn, row.lambda);
        EXPECT_EQ(Gridlane::closeCriticalsShapeTest(f.shape), row.expected) << row.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Arcs removed after a cancellation

// An arc of another saddle that met an open arc on its way ran on along it through a junction.
// Where the open arc finds no end after a cancellation and is removed, the arcs ending at that
// junction lead nowhere, and the quasi-dual later finds no node at their end: they are opened
// again (to be routed or removed like the first) and the junction goes. A junction that still
// leads on is left alone.
TEST(PersistenceRemoval, ArcsThatRanOnAlongARemovedArcAreOpenedAgain) {
    for (bool removeTheContinuation : {true, false}) {
        SCOPED_TRACE(removeTheContinuation);
        mscfix::DrawnComplex d(9);
        MSCImp& c = *d.c;
        d.node(1, 4, MSCNode::eSaddle);
        d.node(4, 8, MSCNode::eSaddle);
        // The open arc: up row 4 from the saddle on (1, 4), no end yet.
        MSCArc* const open = c.createArc(d.at(1, 4), true, true);
        for (int i = 2; i <= 7; ++i) {
            open->addVertex(c, d.at(i, 4));
            c.addVertexArc(d.at(i, 4), open);
        }
        // The other saddle's arc comes down column 4 and meets it at (4, 4).
        MSCArc* const joining = d.arc({{4, 8}, {4, 7}, {4, 6}, {4, 5}, {4, 4}}, MSCNode::eJunction);
        MSCNode* const junction = c.getVertexNode(d.at(4, 4));
        ASSERT_TRUE(junction && junction->type() == MSCNode::eJunction);
        MSCArc* continuation = nullptr;
        for (MSCArc* a : junction->arcs())
            if (a->node(0) == junction) continuation = a;
        ASSERT_TRUE(continuation);
        ASSERT_EQ(open->node(1), junction);
        if (removeTheContinuation) c.deleteArc(continuation, false, true, false);

        vx::vector<MSCArc*> const opened = Gridlane::OpenArcsAtDeadJunctions(c, {junction});
        if (!removeTheContinuation) {
            EXPECT_TRUE(opened.empty());
            EXPECT_EQ(c.getVertexNode(d.at(4, 4)), junction);
            EXPECT_EQ(joining->node(1), junction);
            continue;
        }
        ASSERT_EQ(opened.size(), 2u);
        EXPECT_TRUE(std::find(opened.begin(), opened.end(), open) != opened.end());
        EXPECT_TRUE(std::find(opened.begin(), opened.end(), joining) != opened.end());
        for (MSCArc* a : opened) {
            EXPECT_EQ(a->node(1), nullptr);
            EXPECT_EQ(a->lastVertex(), d.at(4, 4));
        }
        EXPECT_EQ(c.getVertexNode(d.at(4, 4)), nullptr);
        for (MSCNode* n : c.nodes()) EXPECT_NE(n->type(), int(MSCNode::eJunction));
    }
}

// ---------------------------------------------------------------------------------------------
// The checks after the repeated modes

// A boundary maximum of valence one may stay after modes 8 and 9 (only the boundary pass may remove
// it) but not after mode 10; an interior one is an error at once, with its place and its arc in
// the diagnostics. An interior extremum of valence two is logged by modes 9 and 10 only (the run
// goes on: the layout's clean-up merges such nodes), and not when one of its arcs bounds a cell on
// one side only.
TEST(PersistenceChecks, WhatMayStayAfterTheRepeatedModes) {
    // The error thrown, else the log's text.
    auto messageOf = [](MSCImp& c, int mode) -> std::string {
        LogCapture log;
        try {
            Gridlane::CheckRemainingNodes(c, mode);
            return LogCapture::text();
        } catch (GridlaneError* e) {
            std::string const m = e->message;
            delete e;
            return m;
        }
    };
    {
        regionfix::GridComplex g(8, 8, 1.0);
        MSCImp& c = g.c();
        regionfix::makeArc(c, regionfix::gridRow(g.shape, 4, 4, 8), true, MSCNode::eSaddle, MSCNode::eMaximum);
        regionfix::makeArc(c, regionfix::gridRow(g.shape, 4, 4, 0), true, MSCNode::eSaddle, MSCNode::eMaximum);
        EXPECT_EQ(messageOf(c, 8), "");
        EXPECT_EQ(messageOf(c, 9), "");
        EXPECT_EQ(messageOf(c, 10), "Still has valence one node!10\n");
    }
    {
        regionfix::GridComplex g(8, 8, 1.0);
        MSCImp& c = g.c();
        regionfix::makeArc(c, regionfix::gridRow(g.shape, 4, 4, 6), true, MSCNode::eSaddle, MSCNode::eMaximum);
        regionfix::makeArc(c, regionfix::gridRow(g.shape, 4, 4, 2), true, MSCNode::eSaddle, MSCNode::eMaximum);
        EXPECT_EQ(messageOf(c, 8), "Still has valence one node!8\n");
        EXPECT_LT((c.problemPoint() - g.shape.at(6, 4)->point()).length(), 1e-9);
        EXPECT_EQ(c.diagnosticPolyline().size(), 3u);
    }
    {
        // A maximum at (4, 4) reached from saddles on both sides.
        regionfix::GridComplex g(8, 8, 1.0);
        MSCImp& c = g.c();
        regionfix::makeArc(c, regionfix::gridRow(g.shape, 4, 2, 4), true, MSCNode::eSaddle, MSCNode::eMaximum);
        MSCArc* second = regionfix::makeArc(c, regionfix::gridRow(g.shape, 4, 6, 4), true, MSCNode::eSaddle, MSCNode::eMaximum);
        EXPECT_EQ(messageOf(c, 8), "");
        EXPECT_EQ(messageOf(c, 9), "Still has valence 2 node!9\n");
        second->m_oneSided = true;
        EXPECT_EQ(messageOf(c, 10), "");
    }
}

// ---------------------------------------------------------------------------------------------
// The modes on fields with spurious critical points

namespace {

struct Field {
    char const* name;
    std::function<TopoMesh*()> make;
    WaveFunction wave;
    WaveFunction clean; // the field without its spurious bumps
    bool closed = true;
};

class PersistenceModes : public ::testing::TestWithParam<Field> {};

} // namespace

// The bumps add extremum-saddle pairs; the modes take them out again: no extremum of valence one or
// (inside) two is left, the extrema are about as many as the clean field keeps through the same
// modes, fewer of them are irregular, and the complex still gives cells that are saddle/extremum quads covering the surface
// with nodes - arcs + cells = the Euler characteristic.
TEST_P(PersistenceModes, TheSpuriousPairsGoAndTheCellsStayQuads) {
    Field const& k = GetParam();
    Gridlane::Parameters const p = defaults();
    // The clean field through the same modes: what the bumped one should come back to.
    std::unique_ptr<TopoMesh> cleanMesh(k.make());
    setWave(*cleanMesh, k.clean);
    NodeCounts clean, cleanAfter;
    {
        Complex c(*cleanMesh);
        LogCapture log;
        ASSERT_TRUE(c.runTo(35));
        ASSERT_TRUE(c->improveQuality());
        clean = countNodes(*c);
        for (int mode : kModes) ASSERT_TRUE(c->persistenceSimplification(mode, &p)) << mode << LogCapture::text();
        cleanAfter = countNodes(*c);
    }

    std::unique_ptr<TopoMesh> mesh(k.make());
    setWave(*mesh, k.wave);
    Complex c(*mesh);
    LogCapture log;
    ASSERT_TRUE(c.runTo(35)) << LogCapture::text();
    ASSERT_TRUE(c->improveQuality()) << LogCapture::text();
    NodeCounts const before = countNodes(*c);
    std::size_t nodes = c->nodes().size(), arcs = c->arcs().size();
    for (int mode : kModes) {
        ASSERT_TRUE(c->persistenceSimplification(mode, &p)) << "mode " << mode << "\n" << LogCapture::text();
        EXPECT_LE(c->nodes().size(), nodes) << mode;
        EXPECT_LE(c->arcs().size(), arcs) << mode;
        nodes = c->nodes().size();
        arcs = c->arcs().size();
        // Every cancellation takes one saddle and one extremum (on a closed surface; the boundary
        // repairs move boundary criticals, which count by halves).
        NodeCounts const now = countNodes(*c);
        if (k.closed) {
            EXPECT_EQ(now.extrema - now.saddles, before.extrema - before.saddles) << mode;
        }
        if (mode >= 8) {
            for (MSCNode* node : c->nodes()) EXPECT_NE(node->type(), MSCNode::eJunction) << mode;
        }
        ASSERT_TRUE(checkComplex(*c, *mesh)) << mode;
        ASSERT_TRUE(pathsAreSound(*c)) << mode;
    }
    NodeCounts const after = countNodes(*c);
    std::printf("%s: extrema clean %d -> %d, bumped %d -> %d; irregular clean %d -> %d, bumped %d -> %d\n", k.name,
                clean.extrema, cleanAfter.extrema, before.extrema, after.extrema, clean.irregular, cleanAfter.irregular,
                before.irregular, after.irregular);
    EXPECT_EQ(after.valenceOne, 0);
    EXPECT_EQ(after.interiorValenceTwo, 0);
    EXPECT_LE(after.saddles, before.saddles);
    if (!k.closed) {
        // Open fixtures: the boundary pass has run (mode 10); the cells are quads where built.
        ASSERT_TRUE(c->calculateTopology()) << LogCapture::text();
        std::size_t covered = 0;
        for (TopoMeshFace f : mesh->faces()) covered += c->getFaceCell(f) != nullptr;
        for (MSCCell* cell : c->m_cells) EXPECT_TRUE(isSaddleExtremumQuad(cell));
        EXPECT_GT(double(covered), 0.9 * mesh->numFaces());
        ASSERT_TRUE(c->computeQuasiDual()) << LogCapture::text();
        for (MSCCell* cell : c->dual()->cells()) EXPECT_TRUE(isFourSidedPatch(cell));
        return;
    }
    EXPECT_GT(before.extrema, clean.extrema) << "the bumps must add pairs to remove";
    EXPECT_LT(after.saddles, before.saddles);
    EXPECT_LE(std::abs(after.extrema - cleanAfter.extrema), std::max(2, cleanAfter.extrema / 20));
    // Far apart pairs stay: the clean field loses no extremum that was regular to begin with.
    if (clean.irregular == 0) {
        EXPECT_EQ(cleanAfter.extrema, clean.extrema);
    }
    EXPECT_LT(after.irregular, before.irregular);
    EXPECT_LE(after.irregular, cleanAfter.irregular + 2);

    ASSERT_TRUE(c->calculateTopology()) << LogCapture::text();
    std::size_t covered = 0;
    for (TopoMeshFace f : mesh->faces()) covered += c->getFaceCell(f) != nullptr;
    EXPECT_EQ(int(covered), mesh->numFaces());
    for (MSCCell* cell : c->m_cells) EXPECT_TRUE(isSaddleExtremumQuad(cell));
    EXPECT_EQ(int(c->nodes().size()) - int(c->arcs().size()) + int(c->m_cells.size()), eulerCharacteristic(*mesh));
    ASSERT_TRUE(c->computeQuasiDual()) << LogCapture::text();
    for (MSCCell* cell : c->dual()->cells()) EXPECT_TRUE(isFourSidedPatch(cell));
}

INSTANTIATE_TEST_SUITE_P(
    Closed, PersistenceModes,
    ::testing::Values(
        Field{"Torus", [] { return meshOf<wavefix::Torus>(120, 40); },
              withBumps(torusWave(6, 2), {Point(3.9, 0.3, 0.3), Point(-2.1, 2.3, -0.5), Point(0.4, -3.6, 0.8)}, 0.8, 0.25),
              torusWave(6, 2)},
        Field{"IcoSphere", [] { return meshOf<wavefix::IcoSphere>(1.0, 4); },
              withBumps(cosineProduct3(1.1), {Point(0.6, 0.5, 0.62), Point(-0.7, 0.1, -0.7), Point(0.1, -0.95, 0.3), Point(-0.3, 0.6, -0.74)}, 0.6, 0.1),
              cosineProduct3(1.1)}),
    [](::testing::TestParamInfo<Field> const& info) { return std::string(info.param.name); });

// The open fixtures of the complex's tests, without planted pairs: the boundary pass runs on them.
INSTANTIATE_TEST_SUITE_P(
    Open, PersistenceModes,
    ::testing::Values(
        Field{"Disc", [] { return meshOf<wavefix::Grid>(40, 40, 0.05); }, cosineProduct(0.5), cosineProduct(0.5), false},
        Field{"Cylinder", [] { return meshOf<wavefix::Cylinder>(1.0, 30, 48, 0.1); },
              [](Point const& p) { return std::cos(6.0 * std::atan2(p.y, p.x) + 0.4) * std::cos(2.0 * kPi * p.z / 1.2 + 0.3); },
              [](Point const& p) { return std::cos(6.0 * std::atan2(p.y, p.x) + 0.4) * std::cos(2.0 * kPi * p.z / 1.2 + 0.3); },
              false}),
    [](::testing::TestParamInfo<Field> const& info) { return std::string(info.param.name); });
