// The missing-path repair: regions cut by the arcs are classified and repaired until each is a
// quad with its saddles and corners, or bounded by a single saddle's arcs.

#include "MSC/MSCBuildMSCTopology.h"
#include "MSC/MSCFixMissingPaths.h"
#include "MSCFixtures.h"
#include "gridlane/LogCapture.h"

using namespace mscfix;

namespace {

template <class Fixture, class... Args> TopoMesh* meshOf(Args... args) {
    Fixture f(args...);
    return new TopoMesh(std::move(f.mesh));
}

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
