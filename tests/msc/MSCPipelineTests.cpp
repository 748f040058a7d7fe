// The steps of the complex from classification to path tracing on closed and open meshes with
// analytic wave fields: what each step must leave behind.

#include "MSCFixtures.h"

using namespace mscfix;

namespace {

struct Case {
    char const* name;
    std::function<TopoMesh*()> make; // owned by the test
    WaveFunction wave;
    bool closed;
};

TopoMesh* grid(int n, double h) { return meshOf<wavefix::Grid>(n, n, h); }

std::vector<Case> cases() {
    return {
        {"IcoSphere", [] { return meshOf<wavefix::IcoSphere>(1.0, 4); },
         cosineProduct3(1.1), true},
        {"UvSphere", [] { return meshOf<wavefix::UvSphere>(1.0, 30, 48); },
         cosineProduct3(0.9), true},
        {"Torus", [] { return meshOf<wavefix::Torus>(90, 30); },
         torusWave(9, 3), true},
        {"Disc", [] { return grid(40, 0.05); }, cosineProduct(0.5), false},
        {"Cylinder", [] { return meshOf<wavefix::Cylinder>(1.0, 30, 48, 0.1); },
         [](Point const& p) { return std::cos(6.0 * std::atan2(p.y, p.x) + 0.4) * std::cos(2.0 * kPi * p.z / 1.2 + 0.3); },
         false},
    };
}

class ComplexSteps : public ::testing::TestWithParam<Case> {};

TEST_P(ComplexSteps, EachStepLeavesWhatTheNextNeeds) {
    Case const& k = GetParam();
    std::unique_ptr<TopoMesh> mesh(k.make());
    setWave(*mesh, k.wave);
    Complex c(*mesh);
    int const chi = eulerCharacteristic(*mesh);

    ASSERT_TRUE(c->classifyVertices());
    EXPECT_TRUE(starsAreSound(*c, *mesh));
    TypeCounts const t30 = countTypes(*c, *mesh);
    EXPECT_GT(t30.saddles + t30.monkeys, 4) << "the field must have structure to test";
    if (k.closed) {
        EXPECT_EQ(t30.maxima + t30.minima - t30.saddleIndex, chi);
    }
    for (TopoMeshFace f : mesh->faces()) {
        Vector const g = getFaceGradient(f), w = waveGradient(f);
        ASSERT_NEAR((g - w).length(), 0.0, 1e-5 * (1.0 + w.length()));
    }
    EXPECT_TRUE(checkComplex(*c, *mesh));

    ASSERT_TRUE(c->splitMonkeySaddles());
    TypeCounts const t31 = countTypes(*c, *mesh);
    EXPECT_EQ(t31.monkeys, 0);
    if (k.closed) {
        EXPECT_EQ(t31.maxima + t31.minima - t31.saddles, chi);
    }
    for (TopoMeshVertex v : mesh->vertices()) {
        if (c->isSaddle(v)) {
            EXPECT_EQ(getVertexStar(v)->wedges().size(), 4u);
        }
    }

    ASSERT_TRUE(c->removeBadSaddles());
    EXPECT_TRUE(deepestsAreSound(*c, *mesh));
    EXPECT_TRUE(checkComplex(*c, *mesh));

    ASSERT_TRUE(c->traceMSCPaths());
    EXPECT_TRUE(checkComplex(*c, *mesh));
    EXPECT_TRUE(pathsAreSound(*c));
    // Every interior saddle wedge whose deepest is not on the boundary has its arc.
    int interiorWedges = 0, traced = 0;
    for (TopoMeshVertex v : mesh->vertices()) {
        if (!c->isSaddle(v)) continue;
        VertexStar const* star = getVertexStar(v);
        for (int j = 0; j < int(star->wedges().size()); ++j) {
            if (v->onBoundary() && star->wedges()[std::size_t(j)].deepest()->onBoundary()) continue;
            ++interiorWedges;
            if (c->isWedgeTraced(v, star, j)) ++traced;
        }
    }
    EXPECT_GT(traced, interiorWedges * 9 / 10) << traced << " of " << interiorWedges << " wedges traced";
    // Boundary paths cover every boundary stretch; a closed mesh has none to cover.
    int const vertices33 = mesh->numVertices();
    std::size_t const arcs33 = c->arcs().size();
    ASSERT_TRUE(c->traceBoundaryPaths());
    EXPECT_TRUE(checkComplex(*c, *mesh));
    EXPECT_TRUE(pathsAreSound(*c));
    int coveredLoops = 0;
    EXPECT_TRUE(boundaryIsCovered(*c, *mesh, &coveredLoops));
    if (!k.closed) {
        EXPECT_GE(coveredLoops, 1);
    }
    if (k.closed) {
        EXPECT_EQ(mesh->numVertices(), vertices33);
        EXPECT_EQ(c->arcs().size(), arcs33);
    }
    // The saddle list stays in descending wave order.
    float previous = 2.0f;
    for (VertexStar const& s : c->saddles()) {
        EXPECT_LE(getVertexWaveValue(s.vertex()), previous + 1e-6f);
        previous = getVertexWaveValue(s.vertex());
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, ComplexSteps, ::testing::ValuesIn(cases()),
                         [](::testing::TestParamInfo<Case> const& info) { return std::string(info.param.name); });

// On a grid with cos(kx) cos(ky) the complex is a regular lattice: away from the border every
// maximum and minimum sits at a crest of the field and every saddle between two of each.
TEST(ComplexSteps, ACosineProductGivesItsLatticeOfCriticalPoints) {
    double const L = 0.5;
    std::unique_ptr<TopoMesh> mesh(grid(60, 0.025)); // 1.5 by 1.5: three wave lengths
    double const phaseX = 0.3, phaseY = 0.7; // keeps the saddles off the grid's vertices
    setWave(*mesh, cosineProduct(L, phaseX, phaseY), 1e-4);
    double const k = 2.0 * kPi / L;
    Complex c(*mesh);
    ASSERT_TRUE(c.runTo(33));
    int interior = 0;
    for (TopoMeshVertex v : mesh->vertices()) {
        Point const p = v->point();
        if (p.x < 0.2 || p.y < 0.2 || p.x > 1.3 || p.y > 1.3) continue;
        int const t = c->getVertexType(v);
        if (t != Gridlane::eMaximum && t != Gridlane::eMinimum && t != Gridlane::eSaddle) continue;
        ++interior;
        // Extrema where k x + phase is a multiple of pi in both directions, saddles a quarter wave
        // length further.
        double const q = t == Gridlane::eSaddle ? L / 4 : 0.0;
        double const ex = std::remainder(p.x + phaseX / k - q, L / 2), ey = std::remainder(p.y + phaseY / k - q, L / 2);
        EXPECT_LT(std::abs(ex), 0.03) << "type " << t << " at " << p.x << ", " << p.y;
        EXPECT_LT(std::abs(ey), 0.03) << "type " << t << " at " << p.x << ", " << p.y;
        if (t == Gridlane::eMaximum) {
            EXPECT_GT(getVertexWaveValue(v), 0.95f);
        }
        if (t == Gridlane::eMinimum) {
            EXPECT_LT(getVertexWaveValue(v), -0.95f);
        }
    }
    // 1.1 / 0.25 + 1 = 5 rows of extrema and 4 or 5 of saddles each way.
    EXPECT_GE(interior, 25 + 16);
    EXPECT_LE(interior, 25 + 25 + 4);
    // Every arc runs to a neighbouring extremum, about a quarter of the wave length diagonally
    // away: half a wave length at most along the edges of the grid.
    for (MSCArc* a : c->arcs()) {
        if (a->node(0)->type() != MSCNode::eSaddle || a->node(1)->type() == MSCNode::eJunction) continue;
        Point const s = a->vertices().front()->point(), e = a->vertices().back()->point();
        EXPECT_LT((e - s).length(), 0.5 * L) << "an arc of " << a->vertices().size() << " vertices";
    }
}

} // namespace

namespace {

// Modes 1, 3 and 7 run no pass that could change anything (mode 7's kind has no accepted
// candidate); the complex offers every phase of its own.
TEST(ComplexSteps, TheEmptySimplificationModesLeaveTheComplexAsItIs) {
    wavefix::IcoSphere s(1.0, 3);
    setWave(s.mesh, cosineProduct3(1.0));
    Complex c(s.mesh);
    ASSERT_TRUE(c.runTo(34));
    std::size_t const arcs = c->arcs().size(), nodes = c->nodes().size();
    for (int mode : {1, 3, 7}) EXPECT_TRUE(c->persistenceSimplification(mode, nullptr));
    EXPECT_EQ(c->arcs().size(), arcs);
    EXPECT_EQ(c->nodes().size(), nodes);
    for (int phase = 30; phase <= 48; ++phase) EXPECT_TRUE(MSCImp::implementsPhase(phase)) << phase;
    EXPECT_FALSE(MSCImp::implementsPhase(49)); // the patch layout is not the complex's
}

} // namespace
