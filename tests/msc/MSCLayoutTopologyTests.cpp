// The topology of a set of cells taken as a surface: what a clean-up that removes cells compares
// before and after.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "MSC/MSCLayoutTopology.h"

using namespace Gridlane;

namespace {

// Quad cells over numbered corners, each side one arc shared by the cells beside it.
struct CellSurface {
    std::vector<std::unique_ptr<MSCNode>> nodes;
    std::vector<std::unique_ptr<MSCArc>> arcs;
    std::vector<std::unique_ptr<MSCCell>> owned;
    vx::vector<MSCCell*> cells;
    std::map<std::pair<int, int>, MSCArc*> sides;

    CellSurface(int corners, std::vector<std::vector<int>> const& quads) {
        for (int k = 0; k < corners; ++k)
            nodes.push_back(std::make_unique<MSCNode>(k % 2 ? MSCNode::eMaximum : MSCNode::eMinimum, vxGeom::TopoMeshVertex()));
        for (std::vector<int> const& q : quads) {
            owned.push_back(std::make_unique<MSCCell>(int(cells.size()), nullptr));
            MSCCell* const cell = owned.back().get();
            for (std::size_t i = 0; i < q.size(); ++i) {
                int const a = q[i], b = q[(i + 1) % q.size()];
                cell->m_nodes.push_back(nodes[std::size_t(a)].get());
                cell->m_arcs.push_back(side(a, b));
            }
            cells.push_back(cell);
        }
    }
    MSCArc* side(int a, int b) {
        auto const key = std::minmax(a, b);
        MSCArc*& arc = sides[key];
        if (!arc) {
            arcs.push_back(std::make_unique<MSCArc>(MSCArc::eAscending));
            arc = arcs.back().get();
            arc->setNode(0, nodes[std::size_t(key.first)].get());
            arc->setNode(1, nodes[std::size_t(key.second)].get());
        }
        return arc;
    }
};

// The six faces of a cube over corners 0 to 7 (bit k of a corner's number its k-th coordinate).
std::vector<std::vector<int>> const kCube = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};

} // namespace

TEST(LayoutTopology, CountsCornersSidesCellsAndTheLoopsOfOneSidedSides) {
    struct Case {
        char const* name;
        int corners;
        std::vector<std::vector<int>> quads;
        std::vector<int> leftOut;
        std::int64_t euler;
        int loops;
    };
    Case const cases[] = {
        {"closed cube", 8, kCube, {}, 2, 0},
        {"cube less one cell", 8, kCube, {0}, 1, 1},
        {"cube less two adjacent cells", 8, kCube, {0, 2}, 1, 1},
        {"cube less two opposite cells (a tube)", 8, kCube, {0, 1}, 0, 2},
        {"strip of two cells", 6, {{0, 1, 4, 3}, {1, 2, 5, 4}}, {}, 1, 1},
        {"two cells at one corner", 7, {{0, 1, 2, 3}, {0, 4, 5, 6}}, {}, 1, 1},
        {"nothing left", 8, kCube, {0, 1, 2, 3, 4, 5}, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CellSurface s(c.corners, c.quads);
        std::unordered_set<MSCCell const*> leftOut;
        for (int k : c.leftOut) leftOut.insert(s.cells[std::size_t(k)]);
        LayoutTopology const t = MeasureLayoutTopology(s.cells, leftOut);
        EXPECT_EQ(t.euler, c.euler);
        EXPECT_EQ(t.boundaryLoops, c.loops);
    }
}

TEST(LayoutTopology, ASideListedTwiceByOneCellIsInsideIt) {
    // A cell round a slit: corners 0, 1, 2, 1 with the side 1-2 passed out and back.
    CellSurface s(3, {{0, 1, 2, 1}});
    LayoutTopology const t = MeasureLayoutTopology(s.cells);
    // Sides 0-1 (twice, as 0-1 and 1-0) and 1-2 (twice): none bounds one cell only.
    EXPECT_EQ(t.boundaryLoops, 0);
    EXPECT_EQ(t.euler, 3 - 2 + 1);
}
