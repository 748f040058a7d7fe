// The local transformations of the complex: the quad measure, the flips of the quality step on
// traced fields (better quads about the saddles, a sound complex, nothing but arcs changed) and the
// errors of re-tracing an arc from its saddle.

#include "MSC/MSCBuildMSCTopology.h"
#include "MSC/MSCLocalTransformation.h"
#include "MSCFixtures.h"
#include "RegionFixtures.h"
#include "gridlane/LogCapture.h"

using namespace mscfix;

namespace {

// The quad spread of every interior four-arc saddle's ends, summed.
double saddleQuadSpread(MSCImp& c, int* saddles = nullptr) {
    double sum = 0.0;
    int count = 0;
    for (MSCNode* S : c.nodes()) {
        if (S->type() != MSCNode::eSaddle || S->vertex()->onBoundary() || S->arcs().size() != 4) continue;
        S->sortArcs();
        vx::vector<TopoMeshVertex> ends;
        for (MSCArc* a : S->arcs()) ends.push_back(a->finalEnd(false));
        if (std::find(ends.begin(), ends.end(), TopoMeshVertex()) != ends.end()) continue;
        sum += Gridlane::QuadAngleSpread(ends[1], ends[2], ends[3], ends[0]);
        ++count;
    }
    if (saddles) *saddles = count;
    return sum;
}

} // namespace

// A planar square has no spread; a rhombus of 45 and 135 degrees spreads by 90 degrees whichever
// way it is listed; a dart listed counter-clockwise counts its reflex corner as more than pi.
TEST(QuadAngleSpread, MeasuresTheCornerAnglesSeenFromTheNormals) {
    wavefix::Grid g(6, 6, 1.0);
    auto v = [&](int i, int j) { return g.at(i, j); };
    EXPECT_NEAR(Gridlane::QuadAngleSpread(v(1, 1), v(2, 1), v(2, 2), v(1, 2)), 0.0, 1e-9);
    EXPECT_NEAR(Gridlane::QuadAngleSpread(v(1, 1), v(1, 2), v(2, 2), v(2, 1)), 0.0, 1e-9);
    EXPECT_NEAR(Gridlane::QuadAngleSpread(v(0, 0), v(2, 0), v(3, 1), v(1, 1)), kPi / 2, 1e-9);
    EXPECT_NEAR(Gridlane::QuadAngleSpread(v(1, 1), v(3, 1), v(2, 0), v(0, 0)), kPi / 2, 1e-9);
    // Dart (0,0) (4,0) (2,1) (0,4): the corner at (2,1) is reflex.
    double const dart = Gridlane::QuadAngleSpread(v(0, 0), v(4, 0), v(2, 1), v(0, 4));
    // Its sides there run to (4,0) and (0,4): (2,-1) and (-2,3).
    double const reflex = 2 * kPi - std::acos((2.0 * -2.0 + -1.0 * 3.0) / (std::sqrt(5.0) * std::sqrt(13.0)));
    double const smallest = std::atan2(1.0, 2.0); // the corner at (4,0)
    EXPECT_NEAR(dart, reflex - smallest, 1e-6);
}

namespace {

struct Field {
    char const* name;
    std::function<TopoMesh*()> make;
    WaveFunction wave;
};

class QualityStep : public ::testing::TestWithParam<Field> {};

// The flips only move arc ends: nodes and arcs stay as many (once the cell build has joined the arcs
// through their junctions), every accepted flip makes the quads
// about its two saddles better, the complex stays sound and its cells are gone afterwards; the cells
// built from it are quads that tile the closed surface.
TEST_P(QualityStep, FlipsImproveTheSaddleQuadsAndKeepTheComplexSound) {
    Field const& k = GetParam();
    std::unique_ptr<TopoMesh> mesh(k.make());
    setWave(*mesh, k.wave);
    Complex c(*mesh);
    LogCapture log;
    ASSERT_TRUE(c.runTo(35)) << LogCapture::text();
    // The cell build joins arcs through their junctions first.
    Gridlane::BuildMSCTopology(*c);
    std::size_t const nodes = c->nodes().size(), arcs = c->arcs().size();
    double const before = saddleQuadSpread(*c);
    int const flips = Gridlane::LocalTransformationPass(*c, true, 0) + Gridlane::LocalTransformationPass(*c, false, 0);
    Gridlane::ClearCells(*c);
    double const after = saddleQuadSpread(*c);
    std::printf("%s: %d flips, saddle quad spread %.3f -> %.3f\n", k.name, flips, before, after);
    EXPECT_EQ(c->nodes().size(), nodes);
    EXPECT_EQ(c->arcs().size(), arcs);
    if (flips > 0) EXPECT_LT(after, before);
    else EXPECT_EQ(after, before);
    EXPECT_TRUE(c->m_cells.empty());
    for (TopoMeshFace f : mesh->faces()) EXPECT_EQ(c->getFaceCell(f), nullptr);
    for (MSCArc* a : c->arcs()) EXPECT_TRUE(!a->cell(0) && !a->cell(1));
    for (MSCNode* n : c->nodes()) EXPECT_TRUE(n->cells().empty());
    EXPECT_TRUE(checkComplex(*c, *mesh));
    EXPECT_TRUE(pathsAreSound(*c));
    // The step as the pipeline runs it, then the cells.
    EXPECT_TRUE(c->improveQuality()) << LogCapture::text();
    ASSERT_TRUE(c->calculateTopology());
    for (MSCCell* cell : c->m_cells) EXPECT_TRUE(isSaddleExtremumQuad(cell));
    std::size_t covered = 0;
    for (TopoMeshFace f : mesh->faces()) covered += c->getFaceCell(f) != nullptr;
    EXPECT_EQ(int(covered), mesh->numFaces());
}

INSTANTIATE_TEST_SUITE_P(
    Closed, QualityStep,
    ::testing::Values(Field{"IcoSphere", [] { return meshOf<wavefix::IcoSphere>(1.0, 4); }, cosineProduct3(1.1)},
                      Field{"Torus", [] { return meshOf<wavefix::Torus>(90, 30); }, torusWave(9, 3)},
                      Field{"TorusFine", [] { return meshOf<wavefix::Torus>(120, 40); }, torusWave(6, 2)}),
    [](::testing::TestParamInfo<Field> const& info) { return std::string(info.param.name); });

} // namespace

// Re-tracing needs a star of three or four wedges (and wedge 1 of three): the other calls are errors
// of the caller, thrown with their line.
TEST(ConnectFromSaddleToEnd, AStarItCannotLeaveIsAnError) {
    regionfix::GridComplex g(6, 6, 1.0);
    MSCImp& c = g.c();
    MSCArc* arc = regionfix::makeArc(c, regionfix::gridRow(g.shape, 3, 3, 5), true, MSCNode::eSaddle, MSCNode::eMaximum);
    TopoMeshVertex const s = g.shape.at(3, 3);
    struct Row {
        int wedges, w, line;
    };
    for (Row const row : {Row{2, 0, 221}, Row{3, 0, 219}}) {
        VertexStar* star = new VertexStar(s);
        star->m_wedges.resize(std::size_t(row.wedges));
        delete getVertexStar(s);
        setVertexStar(s, star);
        try {
            Gridlane::ConnectFromSaddleToEnd(c, arc, g.shape.at(5, 3), row.w, nullptr, 0, false);
            ADD_FAILURE() << "no error for " << row.wedges << " wedges";
        } catch (GridlaneError* e) {
            EXPECT_EQ(e->line, row.line);
            EXPECT_STREQ(e->message, "pS->wedges().size() == 3 && indexWedgeDeepest != 1!\n");
            delete e;
        }
    }
}

// Without the feature-curve tables (outside mode 2), or for a vertex made after they were filled,
// nothing is consecutive.
TEST(ConnectFromSaddleToEnd, ConsecutiveOnCurveNeedsTheTables) {
    wavefix::Grid g(3, 3, 1.0);
    EXPECT_FALSE(Gridlane::areConsecutiveOnCurve(g.at(0, 0), g.at(1, 0)));
    EXPECT_FALSE(Gridlane::areConsecutiveOnCurve(vxGeom::TopoMeshVertex(), g.at(1, 0)));
}
