// The cells of the complex: arcs joined through junctions, regions of faces bounded by arcs with
// their corner nodes and sides in boundary order, the links between arcs, cells and nodes, and
// the removal of cells that cannot be made four-sided.

#include "MSC/MSCBuildMSCTopology.h"
#include "MSC/MSCFixNonQuadCell.h"
#include "MSCFixtures.h"
#include "gridlane/LogCapture.h"

using namespace mscfix;

namespace {

bool holds(vx::vector<MSCCell*> const& cells, MSCCell const* c) {
    return std::find(cells.begin(), cells.end(), c) != cells.end();
}
bool listsCell(MSCNode* n, MSCCell const* c) {
    return std::find(n->cells().begin(), n->cells().end(), c) != n->cells().end();
}

// What every complex with cells must satisfy: each face in at most one cell, cells numbered by
// their position with at least four nodes and one side per node, side k joining nodes k - 1 and
// k, the arcs' cells and the cells' arc lists agreeing, every arc in a cell and running from a
// saddle to an extremum, every node with an arc, every corner node listing its cell.
::testing::AssertionResult cellsAreSound(MSCImp& c, TopoMesh& mesh) {
    auto const& cells = c.m_cells;
    std::set<MSCNode*> const nodes(c.nodes().begin(), c.nodes().end());
    std::size_t facesWithCell = 0, facesListed = 0;
    for (TopoMeshFace f : mesh.faces()) {
        MSCCell* const cell = c.getFaceCell(f);
        if (!cell) continue;
        ++facesWithCell;
        if (!holds(cells, cell)) return ::testing::AssertionFailure() << "a face of a cell that is not in the complex";
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        MSCCell* const cell = cells[i];
        if (cell->index() != int(i)) return ::testing::AssertionFailure() << "cell " << i << " has index " << cell->index();
        if (cell->m_invalid) return ::testing::AssertionFailure() << "an invalid cell survived";
        for (TopoMeshFace f : cell->faces()) {
            ++facesListed;
            if (c.getFaceCell(f) != cell) return ::testing::AssertionFailure() << "cell " << i << " lists a face of another cell";
        }
        std::size_t const n = cell->nodes().size();
        if (n < 4) return ::testing::AssertionFailure() << "cell " << i << " has " << n << " nodes";
        if (cell->arcs().size() != n || cell->neighbours().size() != n)
            return ::testing::AssertionFailure() << "cell " << i << ": " << n << " nodes, " << cell->arcs().size()
                                                 << " arcs, " << cell->neighbours().size() << " neighbours";
        for (std::size_t k = 0; k < n; ++k) {
            MSCNode* const a = cell->nodes()[(k + n - 1) % n];
            MSCNode* const b = cell->nodes()[k];
            MSCArc* const arc = cell->arcs()[k];
            if (!nodes.count(a) || !nodes.count(b)) return ::testing::AssertionFailure() << "cell " << i << " lists a freed node";
            bool const joins = (arc->node(0) == a && arc->node(1) == b) || (arc->node(0) == b && arc->node(1) == a);
            if (!joins) return ::testing::AssertionFailure() << "side " << k << " of cell " << i << " does not join its corners";
            if (arc->cell(0) != cell && arc->cell(1) != cell)
                return ::testing::AssertionFailure() << "side " << k << " of cell " << i << " does not know the cell";
            MSCCell* const across = arc->cell(0) == cell ? arc->cell(1) : arc->cell(0);
            if (cell->neighbours()[k] != across) return ::testing::AssertionFailure() << "neighbour " << k << " of cell " << i;
            if (k < 4 && !listsCell(b, cell)) return ::testing::AssertionFailure() << "a corner of cell " << i << " does not list it";
        }
    }
    if (facesListed != facesWithCell) return ::testing::AssertionFailure() << "a face listed by two cells or by none";
    for (MSCArc* a : c.arcs()) {
        if (!a->cell(0) && !a->cell(1)) return ::testing::AssertionFailure() << "an arc without a cell";
        for (int s = 0; s < 2; ++s) {
            MSCCell* const cell = a->cell(s);
            if (!cell) continue;
            if (!holds(cells, cell)) return ::testing::AssertionFailure() << "an arc's cell is not in the complex";
            if (std::find(cell->arcs().begin(), cell->arcs().end(), a) == cell->arcs().end())
                return ::testing::AssertionFailure() << "an arc's cell does not list it";
        }
        if (!a->node(1) || a->node(0)->type() != MSCNode::eSaddle)
            return ::testing::AssertionFailure() << "an arc that does not run from a saddle";
        int const natural = a->isAscending() ? MSCNode::eMaximum : MSCNode::eMinimum;
        if (a->node(1)->type() != natural) return ::testing::AssertionFailure() << "an arc ends at a node of type " << a->node(1)->type();
    }
    for (MSCNode* n : c.nodes()) {
        if (n->arcs().empty()) return ::testing::AssertionFailure() << "a node without arcs";
        if (n->type() == MSCNode::eJunction) return ::testing::AssertionFailure() << "a junction left";
        for (MSCCell* cell : n->cells())
            if (!holds(cells, cell)) return ::testing::AssertionFailure() << "a node lists a freed cell";
    }
    return checkComplex(c, mesh);
}

bool coversMesh(MSCImp& c, TopoMesh& mesh) {
    for (TopoMeshFace f : mesh.faces())
        if (!c.getFaceCell(f)) return false;
    return true;
}

struct Case {
    char const* name;
    std::function<TopoMesh*()> make; // owned by the test
    WaveFunction wave;
};

std::vector<Case> closedCases() {
    return {
        {"IcoSphere", [] { return meshOf<wavefix::IcoSphere>(1.0, 4); }, cosineProduct3(1.1)},
        {"UvSphere", [] { return meshOf<wavefix::UvSphere>(1.0, 30, 48); }, cosineProduct3(0.9)},
        {"Torus", [] { return meshOf<wavefix::Torus>(90, 30); }, torusWave(9, 3)},
        {"TorusFine", [] { return meshOf<wavefix::Torus>(120, 40); }, torusWave(6, 2)},
    };
}

// A fixture's mesh with its wave field and the complex traced over it up to the boundary paths.
struct Traced {
    std::unique_ptr<TopoMesh> mesh;
    std::unique_ptr<Complex> c;
    bool traced;
    explicit Traced(Case const& k) : mesh(k.make()) {
        setWave(*mesh, k.wave);
        c = std::make_unique<Complex>(*mesh);
        traced = c->runTo(34);
    }
};

class CellTopology : public ::testing::TestWithParam<Case> {};

TEST_P(CellTopology, CellsAreQuadsThatTileTheSurface) {
    Case const& k = GetParam();
    Traced t(k);
    ASSERT_TRUE(t.traced);
    Complex& c = *t.c;
    std::unique_ptr<TopoMesh> const& mesh = t.mesh;
    int junctions = 0;
    for (MSCNode* n : c->nodes()) junctions += n->type() == MSCNode::eJunction;
    ASSERT_TRUE(c->calculateTopology());
    EXPECT_TRUE(cellsAreSound(*c, *mesh));
    ASSERT_FALSE(c->m_cells.empty());
    int saddles = 0;
    for (MSCNode* n : c->nodes()) saddles += n->type() == MSCNode::eSaddle;
    std::printf("%s: %d junctions joined; %d nodes, %d arcs, %d cells, %d saddles, covers %d\n", k.name, junctions,
                int(c->nodes().size()), int(c->arcs().size()), int(c->m_cells.size()), saddles,
                int(coversMesh(*c, *mesh)));
    ASSERT_TRUE(coversMesh(*c, *mesh));
    for (MSCCell* cell : c->m_cells) EXPECT_TRUE(isSaddleExtremumQuad(cell));
    // Every arc separates two different cells, each of which is its neighbour across it.
    for (MSCArc* a : c->arcs()) {
        EXPECT_TRUE(a->cell(0) && a->cell(1) && a->cell(0) != a->cell(1));
        EXPECT_FALSE(a->m_oneSided);
    }
    EXPECT_EQ(int(c->nodes().size()) - int(c->arcs().size()) + int(c->m_cells.size()), eulerCharacteristic(*mesh));
    EXPECT_EQ(int(c->m_cells.size()), 2 * saddles);
}

INSTANTIATE_TEST_SUITE_P(Fields, CellTopology, ::testing::ValuesIn(closedCases()),
                         [](::testing::TestParamInfo<Case> const& info) { return std::string(info.param.name); });

std::vector<Case> allCases() {
    std::vector<Case> cases = closedCases();
    cases.push_back({"Disc", [] { return meshOf<wavefix::Grid>(40, 40, 0.05); }, cosineProduct(0.5)});
    cases.push_back({"Cylinder", [] { return meshOf<wavefix::Cylinder>(1.0, 30, 48, 0.1); }, [](Point const& p) {
                         return std::cos(6.0 * std::atan2(p.y, p.x) + 0.4) * std::cos(2.0 * kPi * p.z / 1.2 + 0.3);
                     }});
    return cases;
}

class CellRebuild : public ::testing::TestWithParam<Case> {};

// Open meshes keep only the cells that close; a second build finds the same cells.
TEST_P(CellRebuild, ASecondBuildFindsTheSameCells) {
    Case const& k = GetParam();
    Traced t(k);
    ASSERT_TRUE(t.traced);
    Complex& c = *t.c;
    std::unique_ptr<TopoMesh> const& mesh = t.mesh;
    ASSERT_TRUE(c->calculateTopology());
    EXPECT_TRUE(cellsAreSound(*c, *mesh));
    EXPECT_FALSE(c->m_cells.empty());
    std::size_t const nodes = c->nodes().size(), arcs = c->arcs().size(), cells = c->m_cells.size();
    std::vector<std::size_t> faces;
    for (MSCCell* cell : c->m_cells) faces.push_back(cell->faces().size());
    std::printf("%s: %d nodes, %d arcs, %d cells, covers %d\n", k.name, int(nodes), int(arcs), int(cells),
                int(coversMesh(*c, *mesh)));

    // What the first build set is rebuilt, not kept.
    std::size_t oneSided = 0;
    for (MSCArc* a : c->arcs()) {
        oneSided += a->m_oneSided;
        a->m_oneSided = true;
    }
    ASSERT_TRUE(c->calculateTopology());
    EXPECT_TRUE(cellsAreSound(*c, *mesh));
    std::size_t oneSidedAgain = 0;
    for (MSCArc* a : c->arcs()) {
        oneSidedAgain += a->m_oneSided;
        if (a->m_oneSided) {
            EXPECT_EQ(a->cell(1), nullptr);
            EXPECT_FALSE(a->isBoundaryArc());
        }
    }
    EXPECT_EQ(oneSidedAgain, oneSided);
    EXPECT_EQ(c->nodes().size(), nodes);
    EXPECT_EQ(c->arcs().size(), arcs);
    ASSERT_EQ(c->m_cells.size(), cells);
    for (std::size_t i = 0; i < cells; ++i) EXPECT_EQ(c->m_cells[i]->faces().size(), faces[i]);
}

INSTANTIATE_TEST_SUITE_P(Fields, CellRebuild, ::testing::ValuesIn(allCases()),
                         [](::testing::TestParamInfo<Case> const& info) { return std::string(info.param.name); });

// ---- complexes drawn by hand on a grid

using Path = std::vector<std::pair<int, int>>;

// Two saddles whose arcs merge at a junction before a maximum: each gets one arc of its own to
// the maximum, and the junction with the three old arcs is gone; the same whether the deletion
// is deferred (the whole step) or not (one junction).
TEST(JunctionPaths, TwoIncomingArcsGiveTwoArcsToTheOutgoingArcsEnd) {
    for (bool wholeStep : {false, true}) {
        DrawnComplex d(8);
        MSCNode* const s1 = d.node(1, 1, MSCNode::eSaddle);
        MSCNode* const s2 = d.node(4, 4, MSCNode::eSaddle);
        d.arc({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}, MSCNode::eMaximum);
        d.arc({{4, 4}, {4, 3}, {4, 2}, {4, 1}}, MSCNode::eJunction);
        MSCNode* const junction = d.c->getVertexNode(d.at(4, 1));
        ASSERT_TRUE(junction && junction->type() == MSCNode::eJunction);
        ASSERT_EQ(d.c->arcs().size(), 3u);
        MSCNode* const maximum = d.c->getVertexNode(d.at(6, 1));

        std::vector<MSCArc*> made;
        if (wholeStep) {
            Gridlane::ExtendPaths(*d.c);
            made.assign(d.c->arcs().begin(), d.c->arcs().end());
        } else {
            vx::vector<MSCArc*> out;
            Gridlane::ExtendPathsThroughJunction(*d.c, junction, out, false);
            made.assign(out.begin(), out.end());
        }
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(d.c->arcs().size(), 2u);
        EXPECT_EQ(d.c->nodes().size(), 3u);
        EXPECT_EQ(d.c->getVertexNode(d.at(4, 1)), nullptr);
        EXPECT_TRUE(d.c->isRegular(d.at(4, 1)));
        std::map<MSCNode*, Path> bySaddle;
        for (MSCArc* a : made) {
            EXPECT_EQ(a->node(1), maximum);
            EXPECT_TRUE(a->isAscending());
            bySaddle[a->node(0)] = d.positions(a);
        }
        EXPECT_EQ(bySaddle[s1], (Path{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}));
        EXPECT_EQ(bySaddle[s2], (Path{{4, 4}, {4, 3}, {4, 2}, {4, 1}, {5, 1}, {6, 1}}));
        EXPECT_EQ(maximum->arcs().size(), 2u);
        EXPECT_TRUE(checkComplex(*d.c, d.g.mesh));
    }
}

// A square of four arcs between two saddles, a maximum and a minimum, with an arc from one saddle
// that dangles into the square: the inner cell passes that arc twice (a slit), lies on both of
// its sides and is its own neighbour across it; the outer cell is a plain quad.
TEST(CellCorners, ADanglingArcIsASlitListedTwice) {
    DrawnComplex d(8);
    MSCNode* const s1 = d.node(2, 2, MSCNode::eSaddle);
    MSCNode* const s2 = d.node(6, 6, MSCNode::eSaddle);
    MSCArc* const toMax1 = d.arc({{2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}}, MSCNode::eMaximum);
    MSCArc* const toMin1 = d.arc({{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}}, MSCNode::eMinimum);
    MSCArc* const toMax2 = d.arc({{6, 6}, {5, 6}, {4, 6}, {3, 6}, {2, 6}}, MSCNode::eMaximum);
    MSCArc* const toMin2 = d.arc({{6, 6}, {6, 5}, {6, 4}, {6, 3}, {6, 2}}, MSCNode::eMinimum);
    MSCArc* const slit = d.arc({{2, 2}, {3, 3}, {4, 4}}, MSCNode::eMaximum);
    MSCNode* const maximum = toMax1->node(1);
    MSCNode* const minimum = toMin1->node(1);
    MSCNode* const tip = slit->node(1);

    auto [inner, outer] = d.twoCells({s1, s2});
    ASSERT_TRUE(inner && outer);
    ASSERT_EQ(inner->faces().size(), 32u);

    EXPECT_EQ(inner->nodes(), (vx::vector<MSCNode*>{s1, tip, s1, maximum, s2, minimum}));
    EXPECT_EQ(inner->arcs(), (vx::vector<MSCArc*>{toMin1, slit, slit, toMax1, toMax2, toMin2}));
    EXPECT_EQ(slit->cell(0), inner);
    EXPECT_EQ(slit->cell(1), inner);
    EXPECT_EQ(std::count(inner->neighbours().begin(), inner->neighbours().end(), inner), 2);
    EXPECT_EQ(outer->nodes().size(), 4u);
    EXPECT_EQ(std::count(outer->nodes().begin(), outer->nodes().end(), s1), 1);
    for (MSCArc* a : {toMax1, toMin1, toMax2, toMin2}) {
        EXPECT_TRUE((a->cell(0) == inner && a->cell(1) == outer) || (a->cell(0) == outer && a->cell(1) == inner));
        EXPECT_FALSE(a->m_oneSided);
    }
    EXPECT_TRUE(cellsAreSound(*d.c, d.g.mesh));

    // The step itself drops the inner cell: its saddles' arcs end in two maxima and a minimum.
    LogCapture log;
    Gridlane::BuildMSCTopology(*d.c);
    EXPECT_TRUE(LogCapture::contains("setMaximumMinimum.size() > 2!\n"));
    EXPECT_TRUE(cellsAreSound(*d.c, d.g.mesh));
}

// A saddle with three arcs dangling into one sector: the chain of five end nodes gives every slit
// twice, so the cell has as many sides as corners.
TEST(CellCorners, FiveEndNodesAroundASaddleGiveEverySlit) {
    DrawnComplex d(10);
    MSCNode* const s1 = d.node(3, 3, MSCNode::eSaddle);
    MSCNode* const s2 = d.node(1, 1, MSCNode::eSaddle);
    MSCArc* const toMin1 = d.arc({{3, 3}, {3, 2}, {3, 1}}, MSCNode::eMinimum);
    MSCArc* const toMax1 = d.arc({{3, 3}, {2, 3}, {1, 3}}, MSCNode::eMaximum);
    MSCArc* const toMax2 = d.arc({{1, 1}, {1, 2}, {1, 3}}, MSCNode::eMaximum);
    MSCArc* const toMin2 = d.arc({{1, 1}, {2, 1}, {3, 1}}, MSCNode::eMinimum);
    MSCArc* const slit1 = d.arc({{3, 3}, {4, 3}, {5, 3}}, MSCNode::eMaximum);
    MSCArc* const slit2 = d.arc({{3, 3}, {4, 4}, {5, 5}}, MSCNode::eMaximum);
    MSCArc* const slit3 = d.arc({{3, 3}, {3, 4}, {3, 5}}, MSCNode::eMaximum);
    auto [inner, outer] = d.twoCells({s1, s2});
    ASSERT_TRUE(inner && outer);
    EXPECT_EQ(inner->nodes().size(), 4u);
    MSCNode* const x1 = slit1->node(1);
    MSCNode* const x2 = slit2->node(1);
    MSCNode* const x3 = slit3->node(1);
    EXPECT_EQ(outer->nodes(),
              (vx::vector<MSCNode*>{s1, x1, s1, x2, s1, x3, s1, toMax1->node(1), s2, toMin1->node(1)}));
    EXPECT_EQ(outer->arcs(),
              (vx::vector<MSCArc*>{toMin1, slit1, slit1, slit2, slit2, slit3, slit3, toMax1, toMax2, toMin2}));
    EXPECT_TRUE(cellsAreSound(*d.c, d.g.mesh));
}

// A saddle that bounds its cell with fewer than two end nodes cannot close it: an error that
// shows the saddle.
TEST(CellCorners, ASaddleWithoutArcsIsAnError) {
    DrawnComplex d(6);
    MSCNode* const s = d.node(3, 3, MSCNode::eSaddle);
    Gridlane::FloodFillCells(*d.c);
    ASSERT_EQ(d.c->m_cells.size(), 1u);
    try {
        Gridlane::FindCellNodesAndArcs(*d.c, 0, vx::list<MSCNode*>{s});
        ADD_FAILURE() << "no error";
    } catch (GridlaneError* e) {
        EXPECT_STREQ(e->message, "##nodes[0].size()<2!cellIndex = 0!\n");
        EXPECT_STREQ(e->function, "Gridlane::FindCellNodesAndArcs");
        EXPECT_STREQ(e->file, "src/Components/Gridlane/src/MSC/MSCBuildMSCTopology");
        EXPECT_EQ(e->line, 693);
        delete e;
    }
    EXPECT_EQ(d.c->m_problemPoint.x, d.at(3, 3)->point().x);
    EXPECT_EQ(d.c->m_problemEndPoint.y, d.at(3, 3)->point().y);
}

// Two cells side by side at a boundary saddle of three arcs (and the region around them, which
// reaches three extrema and is dropped): when the left cell's arcs end in two maxima it is bad,
// and it takes the right cell across the boundary saddle's arcs with it.
TEST(CellSaddles, ABadCellTakesTheCellsAcrossABoundarySaddle) {
    for (bool leftIsBad : {false, true}) {
        DrawnComplex d(8);
        d.node(4, 0, MSCNode::eSaddle);
        d.node(1, 3, MSCNode::eSaddle);
        d.node(7, 3, MSCNode::eSaddle);
        int const leftEnd = leftIsBad ? MSCNode::eMaximum : MSCNode::eMinimum;
        d.arc({{4, 0}, {3, 0}, {2, 0}, {1, 0}}, leftEnd);
        d.arc({{4, 0}, {5, 0}, {6, 0}, {7, 0}}, MSCNode::eMinimum);
        d.arc({{4, 0}, {4, 1}, {4, 2}, {4, 3}}, MSCNode::eMaximum);
        d.arc({{1, 3}, {1, 2}, {1, 1}, {1, 0}}, leftEnd);
        d.arc({{1, 3}, {2, 3}, {3, 3}, {4, 3}}, MSCNode::eMaximum);
        d.arc({{7, 3}, {7, 2}, {7, 1}, {7, 0}}, MSCNode::eMinimum);
        d.arc({{7, 3}, {6, 3}, {5, 3}, {4, 3}}, MSCNode::eMaximum);
        Gridlane::FloodFillCells(*d.c);
        ASSERT_EQ(d.c->m_cells.size(), 3u);
        LogCapture log;
        vx::vector<vx::list<MSCNode*>> cellSaddles;
        Gridlane::CollectCellSaddles(*d.c, cellSaddles);
        EXPECT_EQ(LogCapture::count("setMaximumMinimum.size() > 2!\n"), 1);
        EXPECT_EQ(LogCapture::count("numMaximum != 1 || numMinimum != 1!\n"), leftIsBad ? 1 : 0);
        ASSERT_EQ(cellSaddles.size(), d.c->m_cells.size());
        EXPECT_EQ(d.c->m_cells.size(), leftIsBad ? 0u : 2u);
        for (std::size_t i = 0; i < d.c->m_cells.size(); ++i) {
            EXPECT_EQ(d.c->m_cells[i]->index(), int(i));
            EXPECT_EQ(d.c->m_cells[i]->faces().size(), 18u);
            EXPECT_EQ(cellSaddles[i].size(), 2u);
        }
        int withCell = 0;
        for (TopoMeshFace f : d.g.mesh.faces()) withCell += d.c->getFaceCell(f) != nullptr;
        EXPECT_EQ(withCell, leftIsBad ? 0 : 36);
    }
}

// A square whose sides belong to arcs of saddles outside it: no saddle touches its faces. It is
// reported, and its faces end without a cell.
TEST(CellSaddles, ARegionNoSaddleTouchesIsReportedAndDropped) {
    DrawnComplex d(8);
    d.node(1, 1, MSCNode::eSaddle);
    d.node(1, 3, MSCNode::eSaddle);
    d.arc({{1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 3}, {5, 4}, {5, 5}}, MSCNode::eMaximum);
    d.arc({{1, 3}, {2, 3}, {3, 3}, {3, 4}, {3, 5}, {4, 5}, {5, 5}}, MSCNode::eMaximum);
    LogCapture log;
    Gridlane::BuildMSCTopology(*d.c);
    EXPECT_EQ(LogCapture::count("size = 0!Maybe there is some very small part in the gridlane mesh\n"), 1);
    // The region around it has one maximum and no minimum: dropped too.
    EXPECT_EQ(LogCapture::count("numMaximum != 1 || numMinimum != 1!\n"), 1);
    EXPECT_TRUE(d.c->m_cells.empty());
    for (TopoMeshFace f : d.g.mesh.faces()) EXPECT_EQ(d.c->getFaceCell(f), nullptr);
    EXPECT_TRUE(cellsAreSound(*d.c, d.g.mesh));
    EXPECT_TRUE(d.c->arcs().empty());
    EXPECT_TRUE(d.c->nodes().empty());
}

// Two invalid cells that share a saddle: each saddle of theirs goes once, the cells around those
// saddles go with them, and no other cell is touched.
TEST(NonQuadCells, InvalidCellsSharingASaddleRemoveEachSaddleOnce) {
    std::vector<Case> const cases = closedCases();
    Traced t(*std::find_if(cases.begin(), cases.end(), [](Case const& k) { return std::string(k.name) == "Torus"; }));
    ASSERT_TRUE(t.traced);
    Complex& c = *t.c;
    std::unique_ptr<TopoMesh> const& mesh = t.mesh;
    ASSERT_TRUE(c->calculateTopology());
    ASSERT_TRUE(cellsAreSound(*c, *mesh));
    MSCCell* const a = c->m_cells[0];
    MSCCell* const b = a->neighbours()[0];
    ASSERT_TRUE(b && b != a);
    std::set<MSCNode*> saddles;
    for (MSCCell* cell : {a, b})
        for (MSCNode* n : cell->nodes())
            if (n->type() == MSCNode::eSaddle) saddles.insert(n);
    ASSERT_EQ(saddles.size(), 3u);
    std::set<MSCCell*> gone;
    for (MSCNode* s : saddles) gone.insert(s->cells().begin(), s->cells().end());
    std::vector<MSCCell*> kept;
    for (MSCCell* cell : c->m_cells)
        if (!gone.count(cell)) kept.push_back(cell);
    a->m_invalid = true;
    b->m_invalid = true;
    Gridlane::FixNonQuadCells(*c);
    Gridlane::LinkCells(*c);
    Gridlane::CleanUpTopology(*c);
    EXPECT_EQ(std::vector<MSCCell*>(c->m_cells.begin(), c->m_cells.end()), kept);
    for (MSCNode* n : c->nodes()) EXPECT_EQ(saddles.count(n), 0u) << "a saddle of an invalid cell survived";
    EXPECT_TRUE(cellsAreSound(*c, *mesh));
}

// Cells of four or more saddles away from the mesh boundary, on a grid 13 points wide (21 for the
// last):
// - "square": four saddles round the square [2,10]^2, each with one arc to either neighbouring
//   corner; the ring outside the square (four saddles, not a disc) is reported and dropped;
// - "pinched": saddles at the middles of the square's sides with arcs along the sides to a maximum
//   at (6,2) and a minimum at (6,10), and inside it a quad of two more saddles that meets the
//   square's side at that maximum: the region between them is a disc whose border passes the
//   maximum twice, at opposite corners.
// - "sixteen corners": eight saddles round a square (described in its row).
// Each such cell is cut in two through an opposite pair of different extrema of one kind (the
// closer pair in wave value when two pairs qualify), which are merged, and a cut that is no quad
// is cut again; nothing inside the square is left without a cell.
TEST(NonQuadCells, DiscsOfManySaddlesAwayFromTheBoundaryAreCutIntoQuads) {
    using Path = std::vector<std::pair<int, int>>;
    auto line = [](std::vector<std::pair<int, int>> const& corners) {
        Path path{corners.front()};
        for (std::size_t c = 1; c < corners.size(); ++c) {
            auto const [i0, j0] = corners[c - 1];
            auto const [i1, j1] = corners[c];
            int const steps = std::max(std::abs(i1 - i0), std::abs(j1 - j0));
            for (int k = 1; k <= steps; ++k) path.emplace_back(i0 + (i1 - i0) * k / steps, j0 + (j1 - j0) * k / steps);
        }
        return path;
    };
    struct Case {
        char const* name;
        std::vector<std::pair<int, int>> saddles;
        std::vector<std::pair<Path, int>> arcs;
        std::vector<std::pair<std::pair<int, int>, float>> waves;
        std::size_t cellsInside;
        std::map<int, int> merged; // extrema of each kind that went into another one
        int ringsReported;
        int size = 13; // grid points across
        int outside = 2, inside = 10; // the square whose faces must all get cells
    };
    int const kMax = MSCNode::eMaximum, kMin = MSCNode::eMinimum;
    std::vector<Case> const cases = {
        {"square",
         {{6, 2}, {10, 6}, {6, 10}, {2, 6}},
         {{line({{6, 2}, {2, 2}}), kMax},
          {line({{6, 2}, {10, 2}}), kMin},
          {line({{10, 6}, {10, 2}}), kMin},
          {line({{10, 6}, {10, 10}}), kMax},
          {line({{6, 10}, {10, 10}}), kMax},
          {line({{6, 10}, {2, 10}}), kMin},
          {line({{2, 6}, {2, 10}}), kMin},
          {line({{2, 6}, {2, 2}}), kMax}},
         {{{2, 2}, 1.0f}, {{10, 10}, 1.01f}, {{10, 2}, -1.0f}, {{2, 10}, -1.5f}},
         2,
         {{kMax, 1}},
         1},
        {"pinched",
         {{2, 6}, {10, 6}, {4, 5}, {8, 5}},
         {{line({{2, 6}, {2, 2}, {6, 2}}), kMax},
          {line({{2, 6}, {2, 10}, {6, 10}}), kMin},
          {line({{10, 6}, {10, 2}, {6, 2}}), kMax},
          {line({{10, 6}, {10, 10}, {6, 10}}), kMin},
          {line({{4, 5}, {4, 3}, {5, 3}, {6, 3}, {6, 2}}), kMax},
          {line({{4, 5}, {4, 7}, {6, 7}}), kMin},
          {line({{8, 5}, {8, 3}, {7, 3}, {6, 2}}), kMax},
          {line({{8, 5}, {8, 7}, {6, 7}}), kMin}},
         {{{6, 2}, 1.0f}, {{6, 10}, -1.0f}, {{6, 7}, -0.5f}},
         3,
         {{kMin, 1}},
         0},
        // Eight saddles round the square [2,18]^2, every fourth grid point of its border, with the
        // extrema between them: a disc of sixteen corners. The opposite maxima at (2,2) and
        // (18,18) are the closest pair and cut it into two of eight corners; in each of those the
        // two minima are closer than the other pair of maxima: four quads.
        {"sixteen corners",
         {{6, 2}, {14, 2}, {18, 6}, {18, 14}, {14, 18}, {6, 18}, {2, 14}, {2, 6}},
         {{line({{6, 2}, {2, 2}}), kMax},
          {line({{6, 2}, {10, 2}}), kMin},
          {line({{14, 2}, {10, 2}}), kMin},
          {line({{14, 2}, {18, 2}}), kMax},
          {line({{18, 6}, {18, 2}}), kMax},
          {line({{18, 6}, {18, 10}}), kMin},
          {line({{18, 14}, {18, 10}}), kMin},
          {line({{18, 14}, {18, 18}}), kMax},
          {line({{14, 18}, {18, 18}}), kMax},
          {line({{14, 18}, {10, 18}}), kMin},
          {line({{6, 18}, {10, 18}}), kMin},
          {line({{6, 18}, {2, 18}}), kMax},
          {line({{2, 14}, {2, 18}}), kMax},
          {line({{2, 14}, {2, 10}}), kMin},
          {line({{2, 6}, {2, 10}}), kMin},
          {line({{2, 6}, {2, 2}}), kMax}},
         {{{2, 2}, 1.0f}, {{18, 18}, 1.01f}, {{18, 2}, 3.0f}, {{2, 18}, 3.5f},
          {{10, 2}, -1.0f}, {{18, 10}, -1.1f}, {{10, 18}, -2.0f}, {{2, 10}, -2.05f}},
         4,
         {{kMax, 1}, {kMin, 2}},
         1,
         21,
         2,
         18},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        auto inside = [&](TopoMeshFace f) {
            Point const c = TopoMeshFace::centroid(f);
            return c.x > k.outside && c.x < k.inside && c.y > k.outside && c.y < k.inside;
        };
        auto draw = [&](DrawnComplex& d) {
            for (auto const& [i, j] : k.saddles) setVertexWaveValue(d.node(i, j, MSCNode::eSaddle)->vertex(), 0.0f);
            for (auto const& [path, end] : k.arcs) d.arc(path, end);
            for (auto const& [at, w] : k.waves) setVertexWaveValue(d.at(at.first, at.second), w);
        };
        {
            // A build inside the simplification leaves the cell out, as it leaves out the ring.
            DrawnComplex d(k.size);
            draw(d);
            LogCapture log;
            Gridlane::BuildMSCTopology(*d.c);
            EXPECT_EQ(LogCapture::count("nodes.size() > 2!\n"), k.ringsReported + 1);
            std::size_t withoutCell = 0;
            for (TopoMeshFace f : d.g.mesh.faces()) withoutCell += inside(f) && !d.c->getFaceCell(f);
            EXPECT_GT(withoutCell, 0u);
            EXPECT_TRUE(cellsAreSound(*d.c, d.g.mesh));
        }
        DrawnComplex d(k.size);
        draw(d);
        d.c->m_cutCellsOfManySaddles = true;
        std::map<int, int> kindsBefore;
        for (MSCNode* n : d.c->nodes()) ++kindsBefore[n->type()];

        LogCapture log;
        Gridlane::BuildMSCTopology(*d.c);
        EXPECT_EQ(LogCapture::count("nodes.size() > 2!\n"), k.ringsReported);
        std::set<MSCCell*> cellsInside;
        for (TopoMeshFace f : d.g.mesh.faces()) {
            if (!inside(f)) continue;
            MSCCell* const cell = d.c->getFaceCell(f);
            EXPECT_NE(cell, nullptr);
            if (cell) cellsInside.insert(cell);
        }
        EXPECT_EQ(cellsInside.size(), k.cellsInside);
        for (MSCCell* cell : cellsInside) EXPECT_TRUE(isSaddleExtremumQuad(cell));
        std::map<int, int> kindsAfter;
        for (MSCNode* n : d.c->nodes()) ++kindsAfter[n->type()];
        for (int kind : {int(MSCNode::eSaddle), kMax, kMin})
            EXPECT_EQ(kindsAfter[kind], kindsBefore[kind] - (k.merged.count(kind) ? k.merged.at(kind) : 0))
                << "node kind " << kind;
        EXPECT_TRUE(cellsAreSound(*d.c, d.g.mesh));
    }
}

// The square of four saddles above, inside its ring of four more: a build whose cells are only read
// (the quality pass) leaves both out, but no saddle loses a separatrix with them; the final build
// and the builds inside the simplification clear the arcs that bound no kept cell as before.
TEST(CellSaddles, ABuildThatIsOnlyReadKeepsTheArcsOfTheCellsItLeavesOut) {
    int const kMax = MSCNode::eMaximum, kMin = MSCNode::eMinimum;
    auto draw = [&](DrawnComplex& d) {
        for (auto const& [i, j] : std::vector<std::pair<int, int>>{{6, 2}, {10, 6}, {6, 10}, {2, 6}})
            setVertexWaveValue(d.node(i, j, MSCNode::eSaddle)->vertex(), 0.0f);
        d.arc({{6, 2}, {5, 2}, {4, 2}, {3, 2}, {2, 2}}, kMax);
        d.arc({{6, 2}, {7, 2}, {8, 2}, {9, 2}, {10, 2}}, kMin);
        d.arc({{10, 6}, {10, 5}, {10, 4}, {10, 3}, {10, 2}}, kMin);
        d.arc({{10, 6}, {10, 7}, {10, 8}, {10, 9}, {10, 10}}, kMax);
        d.arc({{6, 10}, {7, 10}, {8, 10}, {9, 10}, {10, 10}}, kMax);
        d.arc({{6, 10}, {5, 10}, {4, 10}, {3, 10}, {2, 10}}, kMin);
        d.arc({{2, 6}, {2, 7}, {2, 8}, {2, 9}, {2, 10}}, kMin);
        d.arc({{2, 6}, {2, 5}, {2, 4}, {2, 3}, {2, 2}}, kMax);
        for (auto const& [at, w] : std::vector<std::pair<std::pair<int, int>, float>>{
                 {{2, 2}, 1.0f}, {{10, 10}, 1.01f}, {{10, 2}, -1.0f}, {{2, 10}, -1.5f}})
            setVertexWaveValue(d.at(at.first, at.second), w);
    };
    for (bool onlyRead : {true, false}) {
        SCOPED_TRACE(onlyRead ? "only read" : "kept");
        DrawnComplex d(13);
        draw(d);
        std::size_t const arcs = d.c->arcs().size();
        d.c->m_keepArcsOfLostCells = onlyRead;
        LogCapture log;
        Gridlane::BuildMSCTopology(*d.c);
        d.c->m_keepArcsOfLostCells = false;
        EXPECT_EQ(LogCapture::count("nodes.size() > 2!\n"), 2);
        EXPECT_TRUE(d.c->m_cells.empty());
        if (onlyRead) {
            EXPECT_EQ(d.c->arcs().size(), arcs);
            for (MSCNode* n : d.c->nodes()) {
                if (n->type() != MSCNode::eSaddle) continue;
                EXPECT_EQ(n->arcs().size(), 2u);
            }
        } else {
            EXPECT_TRUE(d.c->arcs().empty());
        }
    }
}

// The classification of cells with more than four nodes; the cells are drawn only as node lists.
TEST(NonQuadCells, CellCasesFollowTheBoundarySaddles) {
    // A strip of grid 12 wide and 2 high: boundary nodes along y = 0, inner ones at y = 1.
    DrawnComplex d(12);
    auto saddle = [&](int i, int j, int valence) {
        MSCNode* const n = d.node(i, j, MSCNode::eSaddle);
        VertexStar* star = new VertexStar(d.at(i, j));
        star->m_wedges.resize(std::size_t(valence));
        setVertexStar(d.at(i, j), star);
        return n;
    };
    auto extremum = [&](int i, int j, bool maximum) {
        return d.node(i, j, maximum ? MSCNode::eMaximum : MSCNode::eMinimum);
    };
    MSCCell cell(0, nullptr);
    auto classify = [&](std::vector<MSCNode*> const& nodes) {
        cell.nodes().assign(nodes.begin(), nodes.end());
        return Gridlane::CellCase(*d.c, &cell).m_type;
    };
    MSCNode* const b2 = saddle(1, 0, 2);   // boundary saddles
    MSCNode* const b2b = saddle(3, 0, 2);
    MSCNode* const b3 = saddle(5, 0, 3);
    MSCNode* const bMax = extremum(7, 0, true);
    MSCNode* const bMin = extremum(9, 0, false);
    MSCNode* const s = saddle(2, 3, 4);    // interior
    MSCNode* const s2 = saddle(4, 3, 4);
    MSCNode* const s3 = saddle(6, 3, 4);
    MSCNode* const iMax = extremum(2, 5, true);
    MSCNode* const iMax2 = extremum(4, 5, true);
    MSCNode* const iMin = extremum(6, 5, false);
    MSCNode* const iMin2 = extremum(8, 5, false);

    EXPECT_EQ(classify({s, iMax, s2, iMin}), 1);                                   // four nodes
    EXPECT_EQ(classify({s, iMax, s2, iMin, s3, iMax2}), 0);                        // no boundary saddle
    EXPECT_EQ(classify({b2, iMax, s2, iMin, s3, iMax2}), 1);                       // six nodes: left alone
    // Eight nodes, none on the boundary, in the final build: with four different saddles one
    // extremum goes into its opposite one (16), unless both opposite pairs are one node each; a
    // saddle that is a corner twice leaves the cell to be removed.
    MSCNode* const s4 = saddle(8, 3, 4);
    EXPECT_EQ(classify({s, iMax, s2, iMin, s3, iMax2, s4, iMin2}), 0); // inside the simplification
    d.c->m_cutCellsOfManySaddles = true;
    EXPECT_EQ(classify({s, iMax, s2, iMin, s3, iMax2, s4, iMin2}), 16);
    EXPECT_EQ(classify({s, iMax, s2, iMin, s3, iMax, s4, iMin}), 0);
    EXPECT_EQ(classify({s, iMax, s2, iMin, s3, iMax2, s, iMin2}), 0);
    // Twelve nodes of six different saddles are cut too (into a quad and a cell of eight); ten
    // nodes cannot alternate maxima and minima round the cell.
    MSCNode* const s5 = saddle(10, 3, 4);
    MSCNode* const s6 = saddle(2, 7, 4);
    MSCNode* const iMax3 = extremum(4, 7, true);
    MSCNode* const iMin3 = extremum(6, 7, false);
    EXPECT_EQ(classify({s, iMax, s2, iMin, s3, iMax2, s4, iMin2, s5, iMax3, s6, iMin3}), 16);
    EXPECT_EQ(classify({s, iMax, s2, iMin, s3, iMax2, s4, iMin2, s, iMax3, s6, iMin3}), 0);
    EXPECT_EQ(classify({s, iMax, s2, iMin, s3, iMax2, s4, iMin2, s5, iMax3}), 0);
    d.c->m_cutCellsOfManySaddles = false;
    // One valence-2 saddle with a boundary maximum and one other boundary node; the extrema four
    // positions apart differ in wave value by more than 0.02: a split (4).
    setVertexWaveValue(d.at(2, 5), 0.9f);
    setVertexWaveValue(d.at(4, 5), 0.1f);
    setVertexWaveValue(d.at(8, 5), -0.9f);
    setVertexWaveValue(d.at(6, 5), -0.1f);
    EXPECT_EQ(classify({b2, bMax, s2, iMax, s3, iMin2, s, bMin}), 4);
    // Opposite extrema N[d+1] and N[d+5] close in wave value, N[d+5] inside: a merge (2).
    setVertexWaveValue(d.at(7, 0), 0.5f);
    setVertexWaveValue(d.at(4, 5), 0.51f);
    EXPECT_EQ(classify({b2, bMax, s2, iMin, s3, iMax2, s, bMin}), 2);
    // N[d-1] and N[d-5] close instead: 3.
    setVertexWaveValue(d.at(4, 5), 0.1f);
    setVertexWaveValue(d.at(9, 0), -0.5f);
    setVertexWaveValue(d.at(8, 5), -0.51f);
    EXPECT_EQ(classify({b2, iMax, s2, iMin2, s3, bMax, s, bMin}), 3);
    // One valence-3 saddle followed by a boundary node: 8; preceded by one: 9.
    EXPECT_EQ(classify({b3, bMax, s2, iMin, s3, iMax, s, iMin2}), 8);
    EXPECT_EQ(classify({b3, iMax, s2, iMin, s3, iMax2, s, bMin}), 9);
    // Two valence-2 saddles around a boundary node, with three boundary extrema in all: 6.
    MSCNode* const bMax2 = extremum(11, 0, true);
    EXPECT_EQ(classify({b2, bMin, b2b, bMax, s, iMin, s2, bMax2}), 6);
    // Twelve nodes with two valence-2 saddles: 14.
    EXPECT_EQ(classify({b2, bMin, b2b, iMax, s, iMin, s2, iMax2, s3, iMin2, s, iMax}), 14);
    // Fewer than four nodes is an error.
    cell.nodes().assign({s, iMax});
    try {
        Gridlane::CellCase const bad(*d.c, &cell);
        ADD_FAILURE() << "no error for a cell of two nodes";
    } catch (GridlaneError* e) {
        EXPECT_STREQ(e->message, "Cell's nodes size less than 4");
        EXPECT_EQ(e->line, 215);
        delete e;
    }
}

} // namespace
