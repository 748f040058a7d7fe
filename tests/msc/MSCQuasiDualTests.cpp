// The quasi-dual complex on closed meshes whose cells cover them: four-sided patches with the corner
// cycle maximum, minimum, maximum, minimum around every primal saddle.

#include "MSC/MSCBuildMSCTopology.h"
#include "MSC/MSCQuasiDualMSC.h"
#include "MSCFixtures.h"
#include "gridlane/LogCapture.h"

using namespace mscfix;

namespace {

struct Closed {
    char const* name;
    std::function<TopoMesh*()> make;
    WaveFunction wave;
};

class QuasiDual : public ::testing::TestWithParam<Closed> {};

TEST_P(QuasiDual, EverySaddleGetsAFourSidedPatchBetweenExtrema) {
    Closed const& k = GetParam();
    LogCapture log;
    std::unique_ptr<TopoMesh> mesh(k.make());
    setWave(*mesh, k.wave);
    Complex c(*mesh);
    ASSERT_TRUE(c.runTo(34));
    ASSERT_TRUE(c->calculateTopology());
    int extrema = 0, saddles = 0;
    for (MSCNode* n : c->nodes()) {
        extrema += n->type() == MSCNode::eMaximum || n->type() == MSCNode::eMinimum;
        saddles += n->type() == MSCNode::eSaddle;
    }
    ASSERT_TRUE(c->computeQuasiDual());
    MSCImp* dual = c->dual();
    ASSERT_TRUE(dual);
    EXPECT_EQ(c->quasiDual(), dual);
    for (TopoMeshVertex v : mesh->vertices()) EXPECT_EQ(getVertexStar(v), nullptr);
    // Arcs run from a minimum to a maximum and pass no primal saddle (a diagonal through a saddle
    // leaves the saddle on the border of its own cell).
    for (MSCArc* a : dual->arcs()) {
        ASSERT_TRUE(a->node(0) && a->node(1));
        EXPECT_EQ(a->node(0)->type(), MSCNode::eMinimum);
        EXPECT_EQ(a->node(1)->type(), MSCNode::eMaximum);
        for (TopoMeshVertex v : a->vertices()) EXPECT_FALSE(c->isSaddle(v)) << "a diagonal through a saddle";
    }
    // Cells: four corners alternating maximum and minimum, four sides joining them, faces of their
    // own, at least four free vertices.
    std::set<TopoMeshFace> seen;
    for (std::size_t i = 0; i < dual->cells().size(); ++i) {
        MSCCell* cell = dual->cells()[i];
        EXPECT_EQ(cell->index(), int(i));
        ASSERT_TRUE(isFourSidedPatch(cell)) << "cell " << i;
        EXPECT_FALSE(cell->faces().empty());
        EXPECT_GE(cell->vertices().size(), 4u);
        for (TopoMeshFace f : cell->faces()) EXPECT_TRUE(seen.insert(f).second) << "a face in two cells";
    }
    // The patches cover the closed mesh: V' - E' + F' = chi, V' = primal extrema, F' = saddles.
    EXPECT_EQ(int(seen.size()), mesh->numFaces());
    EXPECT_EQ(int(dual->nodes().size()), extrema);
    EXPECT_EQ(int(dual->cells().size()), saddles);
    EXPECT_EQ(int(dual->nodes().size()) - int(dual->arcs().size()) + int(dual->cells().size()),
              eulerCharacteristic(*mesh));
    // Node valence equals the number of patches around it.
    for (MSCNode* n : dual->nodes()) EXPECT_EQ(n->arcs().size(), n->cells().size());
    EXPECT_TRUE(LogCapture::contains("The result quasi-dual singularity statistics : valence 2 = "));
    // A second call keeps the quasi-dual as it is.
    std::size_t const arcs = dual->arcs().size();
    EXPECT_TRUE(c->computeQuasiDual());
    EXPECT_EQ(c->dual(), dual);
    EXPECT_EQ(dual->arcs().size(), arcs);

    // Deleting a cell unlinks it everywhere and renumbers the cells after it.
    MSCCell* gone = dual->cells().front();
    vx::list<TopoMeshFace> const faces = gone->faces();
    std::size_t const cells = dual->cells().size();
    dual->deleteCell(gone);
    ASSERT_EQ(dual->cells().size(), cells - 1);
    for (std::size_t i = 0; i < dual->cells().size(); ++i) {
        MSCCell* cell = dual->cells()[i];
        EXPECT_EQ(cell->index(), int(i));
        for (MSCCell* nb : cell->neighbours()) EXPECT_NE(nb, gone);
    }
    for (TopoMeshFace f : faces) EXPECT_EQ(dual->getFaceCell(f), nullptr);
    for (MSCNode* n : dual->nodes())
        for (MSCCell* cell : n->cells()) EXPECT_NE(cell, gone);
}

INSTANTIATE_TEST_SUITE_P(
    Closed, QuasiDual,
    ::testing::Values(Closed{"IcoSphere", [] { return meshOf<wavefix::IcoSphere>(1.0, 4); }, cosineProduct3(1.1)},
                      // A thin primal cell whose free vertices come next to the arc from its minimum
                      // only at the saddle: the walk towards the free vertices must stop short of it.
                      Closed{"ThinCell", [] { return meshOf<wavefix::IcoSphere>(1.0, 4); }, cosineProduct3(0.9)},
                      Closed{"Torus", [] { return meshOf<wavefix::Torus>(90, 30); }, torusWave(9, 3)}),
    [](::testing::TestParamInfo<Closed> const& info) { return std::string(info.param.name); });

} // namespace

// ---- open meshes, after the missing-path repair
namespace {

struct Open {
    char const* name;
    std::function<TopoMesh*()> make;
    WaveFunction wave;
    double covered; // the share of the mesh's faces the patches cover at least
};

class OpenQuasiDual : public ::testing::TestWithParam<Open> {};

// The cells that close are quads of saddle, extremum, saddle, extremum; the patches are four-sided
// with alternating corners, no face lies in two of them, and they cover the surface but for the
// cells only the non-quad repairs would save: on the disc, the row along the top border, which a
// line of extrema grazes (saddles there whose arcs all end on that line give sides that enclose
// nothing; their cells must go rather than spill into the patches beside them).
TEST_P(OpenQuasiDual, CellsAndPatchesAreQuadsThatCoverMostOfTheSurface) {
    Open const& k = GetParam();
    LogCapture log;
    std::unique_ptr<TopoMesh> mesh(k.make());
    setWave(*mesh, k.wave);
    Complex c(*mesh);
    ASSERT_TRUE(c.runTo(35)) << LogCapture::text();
    ASSERT_TRUE(c->calculateTopology());
    ASSERT_FALSE(c->m_cells.empty());
    std::size_t primalFaces = 0;
    for (MSCCell* cell : c->m_cells) {
        EXPECT_TRUE(isSaddleExtremumQuad(cell));
        primalFaces += cell->faces().size();
    }
    ASSERT_TRUE(c->computeQuasiDual());
    MSCImp* dual = c->dual();
    ASSERT_TRUE(dual);
    ASSERT_FALSE(dual->cells().empty());
    std::set<TopoMeshFace> seen;
    for (MSCCell* cell : dual->cells()) {
        ASSERT_TRUE(isFourSidedPatch(cell));
        for (TopoMeshFace f : cell->faces()) EXPECT_TRUE(seen.insert(f).second) << "a face in two patches";
    }
    double const faces = double(mesh->numFaces());
    EXPECT_GE(double(primalFaces) / faces, k.covered);
    EXPECT_GE(double(seen.size()) / faces, k.covered);
}

INSTANTIATE_TEST_SUITE_P(
    Open, OpenQuasiDual,
    ::testing::Values(Open{"Disc", [] { return meshOf<wavefix::Grid>(40, 40, 0.05); }, cosineProduct(0.5), 0.7},
                      Open{"Cylinder", [] { return meshOf<wavefix::Cylinder>(1.0, 30, 48, 0.1); },
                           [](Point const& p) {
                               return std::cos(6.0 * std::atan2(p.y, p.x) + 0.4) * std::cos(2.0 * kPi * p.z / 1.2 + 0.3);
                           },
                           0.95}),
    [](::testing::TestParamInfo<Open> const& info) { return std::string(info.param.name); });

} // namespace

// ---- one cell diagonal, on a complex drawn by hand
namespace {

// The faces of the cell reachable from the faces around `from` without crossing an arc of the
// quasi-dual.
std::set<TopoMeshFace> sideOf(MSCImp& primal, MSCCell* cell, TopoMeshVertex from) {
    MSCImp& dual = *primal.dual();
    vx::vector<TopoMeshFace> queue;
    std::set<TopoMeshFace> seen;
    for (TopoMeshFace f : Gridlane::VertexFan(from).faces)
        if (primal.getFaceCell(f) == cell && seen.insert(f).second) queue.push_back(f);
    for (std::size_t k = 0; k < queue.size(); ++k) {
        forEachFaceEdge(queue[k], [&](TopoMeshEdge h) {
            if (!h->twin() || EdgeOnArc(dual, h)) return;
            TopoMeshFace const g = h->twin()->face();
            if (primal.getFaceCell(g) == cell && seen.insert(g).second) queue.push_back(g);
        });
    }
    return seen;
}

// A cell of eight triangles whose only free vertex, (3, 3), is a neighbour of both saddles but of
// no other vertex of the two arcs from the minimum, which are single edges:
//
//   (2,4) x --- o --- o (4,4)
//         |  .  |  .  |
//         o --- f --- s1 (4,3)
//         |  .  |  .  |
//   (2,2) o --- s2 -- m (4,2)
//
// The walk from the minimum along an arc must stop short of the saddle at the arc's end: the
// diagonal then starts at the minimum after a refinement, passes neither saddle, and parts the
// two saddles' halves of the cell.
TEST(CellDiagonal, StopsShortOfTheSaddlesAndPartsTheCell) {
    DrawnComplex d(6);
    MSCNode* const s1 = d.node(4, 3, MSCNode::eSaddle);
    MSCNode* const s2 = d.node(3, 2, MSCNode::eSaddle);
    d.arc({{4, 3}, {4, 2}}, MSCNode::eMinimum);
    d.arc({{4, 3}, {4, 4}, {3, 4}, {2, 4}}, MSCNode::eMaximum);
    d.arc({{3, 2}, {4, 2}}, MSCNode::eMinimum);
    d.arc({{3, 2}, {2, 2}, {2, 3}, {2, 4}}, MSCNode::eMaximum);
    auto const [cell, outside] = d.twoCells({s1, s2});
    ASSERT_TRUE(cell && outside);
    ASSERT_EQ(cell->faces().size(), 8u);
    ASSERT_EQ(cell->vertices().size(), 1u);
    MSCNode* const minimum = d.c->getVertexNode(d.at(4, 2));
    MSCNode* const maximum = d.c->getVertexNode(d.at(2, 4));

    d.c->createDual();
    d.c->seedQuasiDualNodes();
    d.c->traceCellDiagonal(cell, minimum, maximum);

    MSCImp& dual = *d.c->dual();
    ASSERT_EQ(dual.arcs().size(), 1u);
    MSCArc* const diagonal = dual.arcs().front();
    EXPECT_EQ(diagonal->firstVertex(), minimum->vertex());
    EXPECT_EQ(diagonal->lastVertex(), maximum->vertex());
    ASSERT_TRUE(diagonal->node(1));
    EXPECT_EQ(diagonal->node(1)->vertex(), maximum->vertex());
    for (MSCNode* s : {s1, s2})
        EXPECT_EQ(diagonal->indexOf(s->vertex()), -1) << "the diagonal runs through a saddle";
    std::set<TopoMeshFace> const one = sideOf(*d.c, cell, s1->vertex());
    std::set<TopoMeshFace> const other = sideOf(*d.c, cell, s2->vertex());
    EXPECT_FALSE(one.empty());
    EXPECT_FALSE(other.empty());
    std::size_t const shared = std::count_if(one.begin(), one.end(), [&](TopoMeshFace f) { return other.count(f) > 0; });
    EXPECT_EQ(shared, 0u) << "both saddles on one side of the diagonal";
    EXPECT_TRUE(checkComplex(*d.c, d.g.mesh));
}

} // namespace
