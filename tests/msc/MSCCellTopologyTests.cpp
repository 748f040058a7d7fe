// The cells of the complex: arcs joined through junctions, regions of faces bounded by arcs with
// their corner nodes and sides in boundary order, the links between arcs, cells and nodes, and
// the removal of cells that cannot be made four-sided.

#include "MSC/MSCBuildMSCTopology.h"
#include "MSC/MSCFixNonQuadCell.h"
#include "MSCFixtures.h"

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

template <class Fixture, class... Args> TopoMesh* meshOf(Args... args) {
    Fixture f(args...);
    return new TopoMesh(std::move(f.mesh));
}

std::vector<Case> closedCases() {
    return {
        {"IcoSphere", [] { return meshOf<wavefix::IcoSphere>(1.0, 4); }, cosineProduct3(1.1)},
        {"UvSphere", [] { return meshOf<wavefix::UvSphere>(1.0, 30, 48); }, cosineProduct3(0.9)},
        {"Torus", [] { return meshOf<wavefix::Torus>(90, 30); }, torusWave(9, 3)},
        {"TorusFine", [] { return meshOf<wavefix::Torus>(120, 40); }, torusWave(6, 2)},
    };
}

class CellTopology : public ::testing::TestWithParam<Case> {};

TEST_P(CellTopology, CellsAreQuadsThatTileTheSurface) {
    Case const& k = GetParam();
    std::unique_ptr<TopoMesh> mesh(k.make());
    setWave(*mesh, k.wave);
    Complex c(*mesh);
    ASSERT_TRUE(c.runTo(34));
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
    for (MSCCell* cell : c->m_cells) {
        ASSERT_EQ(cell->nodes().size(), 4u);
        int types[4];
        for (int j = 0; j < 4; ++j) types[j] = cell->nodes()[std::size_t(j)]->type();
        // saddle, maximum, saddle, minimum in some rotation and direction
        bool const saddlesOpposite = (types[0] == MSCNode::eSaddle && types[2] == MSCNode::eSaddle) ||
                                     (types[1] == MSCNode::eSaddle && types[3] == MSCNode::eSaddle);
        std::multiset<int> const kinds(types, types + 4);
        EXPECT_TRUE(saddlesOpposite);
        EXPECT_EQ(kinds, (std::multiset<int>{MSCNode::eSaddle, MSCNode::eSaddle, MSCNode::eMaximum, MSCNode::eMinimum}));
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
    std::unique_ptr<TopoMesh> mesh(k.make());
    setWave(*mesh, k.wave);
    Complex c(*mesh);
    ASSERT_TRUE(c.runTo(34));
    ASSERT_TRUE(c->calculateTopology());
    EXPECT_TRUE(cellsAreSound(*c, *mesh));
    EXPECT_FALSE(c->m_cells.empty());
    std::size_t const nodes = c->nodes().size(), arcs = c->arcs().size(), cells = c->m_cells.size();
    std::vector<std::size_t> faces;
    for (MSCCell* cell : c->m_cells) faces.push_back(cell->faces().size());
    std::printf("%s: %d nodes, %d arcs, %d cells, covers %d\n", k.name, int(nodes), int(arcs), int(cells),
                int(coversMesh(*c, *mesh)));

    ASSERT_TRUE(c->calculateTopology());
    EXPECT_TRUE(cellsAreSound(*c, *mesh));
    EXPECT_EQ(c->nodes().size(), nodes);
    EXPECT_EQ(c->arcs().size(), arcs);
    ASSERT_EQ(c->m_cells.size(), cells);
    for (std::size_t i = 0; i < cells; ++i) EXPECT_EQ(c->m_cells[i]->faces().size(), faces[i]);
}

INSTANTIATE_TEST_SUITE_P(Fields, CellRebuild, ::testing::ValuesIn(allCases()),
                         [](::testing::TestParamInfo<Case> const& info) { return std::string(info.param.name); });

} // namespace
