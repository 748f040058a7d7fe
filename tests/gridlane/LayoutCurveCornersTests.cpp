// Flat corners of the patch layout at feature curves: which turns of a patch pair the layout takes
// at a node on a curve whose patch on one side of it is a single one. The hexagon of two patches
// P = (h0, h1, h2, h3) and Q = (h3, h4, h5, h0) lies in the plane of that side; the curve runs
// h1 - h2 - h3 along P's lower sides, the other side of it below. h2 has no patch on this side but
// P, so P's corner there lies between two sides along the curve.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ElementAttributeSlots.h"
#include "FeatureEdges.h"
#include "LayoutBorderCorners.h"
#include "LayoutCurveCorners.h"
#include "PatchLayoutFixtures.h"

namespace {

using Gridlane::HexagonCorner;
using Gridlane::SideTurn;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;

struct CurveTurnCase {
    std::string name;
    std::array<Point, 6> at;
    std::array<int, 6> valence; // patches at the node on both sides of the curve
    int gaining;
    SideTurn expected;
};

// The curve bends into P at h2: (-1, -0.3) -> (0, 0) -> (1, -0.3); Q lies above h3 = (1, -0.3),
// between the shared side and h3's other side off the curve, to h4.
std::array<Point, 6> const kBentIn = {Point(-0.8, 1, 0), Point(-1, -0.3, 0), Point(0, 0, 0),
                                      Point(1, -0.3, 0), Point(1.9, 0.4, 0), Point(1.0, 1.3, 0)};
// A straight curve through h1, h2, h3 and on to h4: h3 has P and Q only on this side, so a turn
// would leave it P's flat corner.
std::array<Point, 6> const kStraightOn = {Point(-0.8, 1, 0), Point(-1, 0, 0), Point(0, 0, 0),
                                          Point(1, 0, 0),    Point(2, 0, 0),  Point(1.6, 1.2, 0)};
// The curve bends away from P at h2: P's corner there is convex.
std::array<Point, 6> const kBentOut = {Point(-0.8, 1, 0), Point(-1, 0.3, 0), Point(0, 0, 0),
                                       Point(1, 0.3, 0),  Point(1.9, 1.0, 0), Point(1.0, 1.6, 0)};

// Nodes h1, h2, h3 (and h4 where it lies on the curve) stay on the curve: their corners decide.
std::array<HexagonCorner, 6> hexagon(CurveTurnCase const& c, bool h4OnCurve) {
    std::array<HexagonCorner, 6> h;
    for (std::size_t i = 0; i < 6; ++i)
        h[i] = {c.at[i], c.valence[i], (i >= 1 && i <= 3) || (h4OnCurve && i == 4)};
    return h;
}

TEST(LayoutCurveCorners, TurnsOnlyWhereTheLonePatchsNeighbourAlongTheCurveHasOneToSpare) {
    CurveTurnCase const cases[] = {
        // h3 has P, Q and a third patch on this side (valence 3 + 2 below the curve): the rows of
        // the two sides end one node apart. P and Q are cut along h2 - h5.
        {"flat corner, neighbour along the curve with a patch to spare", kBentIn, {4, 4, 3, 5, 4, 4}, 2,
         SideTurn::eSecond},
        // The other turn feeds h1, not the lone node.
        {"the turn that feeds the wrong corner", kBentIn, {4, 4, 3, 5, 4, 4}, 1, SideTurn::eKeep},
        // h0 is an interior node of three patches: the turn would leave it two.
        {"interior end of the shared side with three patches", kBentIn, {3, 4, 3, 5, 4, 4}, 2, SideTurn::eKeep},
        // h3 would be left with Q's half alone between two sides along the straight curve: its
        // corner would be just as flat, so the pair stays.
        {"neighbour along a straight curve without a patch to spare", kStraightOn, {4, 4, 3, 4, 4, 4}, 2,
         SideTurn::eKeep},
        // P's corner at h2 is convex: nothing to mend.
        {"curve bent away from the lone patch", kBentOut, {4, 4, 3, 5, 4, 4}, 2, SideTurn::eKeep},
    };
    for (CurveTurnCase const& c : cases) {
        SCOPED_TRACE(c.name);
        Gridlane::SideTurnChoice const choice = Gridlane::chooseSideTurn(hexagon(c, c.at[4].y == 0.0), c.gaining);
        EXPECT_EQ(int(choice.turn), int(c.expected)) << "before " << choice.before << ", after " << choice.after;
        if (c.expected != SideTurn::eKeep) {
            EXPECT_LT(choice.before, Gridlane::kFlatCurveCorner); // the flat corner
            EXPECT_GE(choice.after, Gridlane::kTurnedCornerLeast);
        }
    }
}

// The new patch (h5, h0, h1, h2) starts with its corner at the interior node h0 turned the wrong
// way (about -0.6): beside a curve the cell coordinates are left to place h0 again, at a border the
// pair stays.
TEST(LayoutCurveCorners, AnInteriorCornerTurnedTheWrongWayIsLeftToTheCellCoordinatesBesideACurve) {
    CurveTurnCase c{"", kBentIn, {4, 4, 3, 5, 4, 4}, 2, SideTurn::eSecond};
    c.at[0] = Point(0.9, 1.0, 0);
    std::array<HexagonCorner, 6> const h = hexagon(c, false);
    Gridlane::SideTurnChoice const beside = Gridlane::chooseSideTurn(h, 2, Gridlane::kCurveTurnInteriorLeast);
    EXPECT_EQ(int(beside.turn), int(SideTurn::eSecond)) << "before " << beside.before << ", after " << beside.after;
    EXPECT_EQ(int(Gridlane::chooseSideTurn(h, 2).turn), int(SideTurn::eKeep));
}

// A sheet of w x 8 grid cells in the plane, triangulated along the rising diagonals, with a feature
// curve along row 4 (lifted by `lift(i)` at (i, 4)), and patches made of cells given by their four
// sides (each a polyline of grid points) and the grid points inside them. The grid cells for which
// `hole` holds (given by their lower left point) are left out.
struct CurveSheet : layouttest::DualOnMesh {
    static constexpr int kH = 8;
    int w;
    std::vector<TopoMeshVertex> v;
    CurveSheet(int width, std::function<double(int)> const& lift, std::function<bool(int, int)> const& hole = {}) : w(width) {
        imp->mesh = new vxGeom::TopoMesh;
        for (int j = 0; j <= kH; ++j)
            for (int i = 0; i <= w; ++i) v.push_back(mesh().allocVertex(Point(i, j + (j == 4 ? lift(i) : 0.0), 0.0)));
        for (int j = 0; j < kH; ++j)
            for (int i = 0; i < w; ++i) {
                if (hole && hole(i, j)) continue;
                mesh().allocTriangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
                mesh().allocTriangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
            }
        topotest::twinByReference(mesh());
        for (int i = 0; i < w; ++i) setEdgeCurveType(vxGeom::TopoMesh::findEdge(at(i, 4), at(i + 1, 4)), Gridlane::Interface::ctFeature);
    }
    TopoMeshVertex at(int i, int j) const { return v[std::size_t(j * (w + 1) + i)]; }
    // A chain through the given grid points, each leg straight along a row, a column or a diagonal.
    vx::vector<TopoMeshVertex> chain(std::vector<std::array<int, 2>> const& points) const {
        vx::vector<TopoMeshVertex> c{at(points[0][0], points[0][1])};
        for (std::size_t k = 1; k < points.size(); ++k) {
            int x = points[k - 1][0], y = points[k - 1][1];
            int const dx = (points[k][0] > x) - (points[k][0] < x), dy = (points[k][1] > y) - (points[k][1] < y);
            while (x != points[k][0] || y != points[k][1]) c.push_back(at(x += dx, y += dy));
        }
        return c;
    }
    using Path = std::vector<std::array<int, 2>>;
    void cell(Path const& a, Path const& b, Path const& c, Path const& d, std::function<bool(int, int)> const& inside) {
        std::array<vx::vector<TopoMeshVertex>, 4> const chains = {chain(a), chain(b), chain(c), chain(d)};
        vx::vector<TopoMeshVertex> region;
        for (int j = 1; j < kH; ++j)
            for (int i = 1; i < w; ++i)
                if (j != 4 && inside(i, j) && !onChains(chains, at(i, j))) region.push_back(at(i, j));
        dual.addCell(chains, region);
    }
    // A patch below the curve over [x0, x1] x [0, 4].
    void below(int x0, int x1) {
        cell({{x0, 0}, {x1, 0}}, {{x1, 0}, {x1, 4}}, {{x1, 4}, {x0, 4}}, {{x0, 4}, {x0, 0}},
             [x0, x1](int x, int y) { return x > x0 && x < x1 && y < 4; });
    }
    // Two patches above the curve that share a node x on it: one between the sides up to (x, 8) and
    // diagonally to (x + 4, 8) (with a node at (x + 2, 8) on the top), the other to the right of
    // the diagonal, up to the sheet's right border.
    void spareAbove(int x) {
        cell({{x, 4}, {x + 4, 8}}, {{x + 4, 8}, {x + 2, 8}}, {{x + 2, 8}, {x, 8}}, {{x, 8}, {x, 4}},
             [x](int i, int j) { return i > x && j > 4 && j - 4 > i - x; });
        cell({{x, 4}, {w, 4}}, {{w, 4}, {w, 8}}, {{w, 8}, {x + 4, 8}}, {{x + 4, 8}, {x, 4}},
             [x](int i, int j) { return j > 4 && j - 4 < i - x; });
    }
    static bool onChains(std::array<vx::vector<TopoMeshVertex>, 4> const& chains, TopoMeshVertex x) {
        for (auto const& c : chains)
            if (std::find(c.begin(), c.end(), x) != c.end()) return true;
        return false;
    }
};

// The curve bends up into the patch above it at (3, 4). Below the curve three patches with nodes
// on it at x = 0, 3, 6 and 12; above it the node at x = 3 has no side of its own: the patch Q over
// [0, 6] x [4, 8] takes (0, 4), (3, 4) and (6, 4) as corners, while (6, 4) has two sides up (to
// (6, 8) and diagonally to (10, 8)) and so a patch to spare.
struct BentCurveLayout : CurveSheet {
    explicit BentCurveLayout(std::function<bool(int, int)> const& hole = {})
        : CurveSheet(12, [](int i) { return i > 0 && i < 6 ? 0.4 * (1.0 - std::abs(i - 3) / 3.0) : 0.0; }, hole) {
        below(0, 3);
        below(3, 6);
        below(6, 12);
        // Q (its last side runs along the top and down the left border).
        cell({{0, 4}, {3, 4}}, {{3, 4}, {6, 4}}, {{6, 4}, {6, 8}}, {{6, 8}, {0, 8}, {0, 4}}, [](int x, int y) { return x < 6 && y > 4; });
        spareAbove(6);
    }
};

// A straight curve: Q over [0, 6] x [4, 8] is the lone patch above (3, 4), R over [6, 9] x [4, 8]
// follows, and the node with a patch to spare is (9, 4), two nodes along the curve.
struct StraightCurveLayout : CurveSheet {
    StraightCurveLayout() : CurveSheet(15, [](int) { return 0.0; }) {
        below(0, 3);
        below(3, 6);
        below(6, 9);
        below(9, 15);
        cell({{0, 4}, {3, 4}}, {{3, 4}, {6, 4}}, {{6, 4}, {6, 8}}, {{6, 8}, {0, 8}, {0, 4}}, [](int x, int y) { return x < 6 && y > 4; });
        cell({{6, 4}, {9, 4}}, {{9, 4}, {9, 8}}, {{9, 8}, {6, 8}}, {{6, 8}, {6, 4}}, [](int x, int y) { return x > 6 && x < 9 && y > 4; });
        spareAbove(9);
    }
};

// The sheet's layout has one flat curve corner, and the nodes on the curve at `nodes` have the
// given patch counts. The flat-corner turns (splitting working edges as the engine does) mend it
// with `turns` turns: the layout stays complete with as many patches, each of those nodes ends with
// four patches, no flat curve corner is left, every corner at a curve or border node is at least
// `least`, and nothing more turns.
void expectFlatCornerMended(CurveSheet& g, std::vector<std::pair<std::array<int, 2>, int>> const& nodes, int turns,
                            double least) {
    std::unique_ptr<Gridlane::MSCResult> r = g.layout();
    layouttest::expectComplete(*r);
    std::vector<int> node;
    for (auto const& [at, patches] : nodes) {
        node.push_back(layouttest::nodeAt(*r, g.at(at[0], at[1])));
        ASSERT_GE(node.back(), 0);
        EXPECT_EQ(r->getNodeValence(node.back()), patches) << at[0];
    }
    EXPECT_EQ(Gridlane::countFlatCurveCorners(*r), 1);
    int const patches = r->numPatches();

    EXPECT_EQ(Gridlane::turnSidesAtFlatCurveCorners(*r, g.mesh(), [&g](vxGeom::TopoMeshEdge e) {
                  return Gridlane::splitWorkingEdgeAtMidpoint(g.mesh(), e);
              }),
              turns);
    layouttest::expectComplete(*r);
    EXPECT_EQ(r->numPatches(), patches);
    for (int n : node) EXPECT_EQ(r->getNodeValence(n), 4) << n;
    EXPECT_EQ(Gridlane::countFlatCurveCorners(*r), 0);
    for (int p = 0; p < r->numPatches(); ++p)
        for (int k = 0; k < 4; ++k) {
            vxGeom::TopoMeshVertex const c = r->getPatchCornerVertex(p, k);
            if (c->onBoundary() || isFeatureVertex(c)) {
                EXPECT_GE(Gridlane::patchCornerValue(*r, p, k), least) << p << " " << k;
            }
        }
    EXPECT_EQ(Gridlane::turnSidesAtFlatCurveCorners(*r, g.mesh()), 0);
}

// The lone patch's flat corner at (3, 4) is mended by one turn of Q and R, which gives (3, 4) a
// side into the upper half and takes (6, 4)'s spare patch; the layout stays complete, both nodes on
// the curve end with two patches on each side, and no corner at a curve or border node is left flat.
TEST(LayoutCurveCorners, ALonePatchBesideABentCurveGetsItsNeighboursSparePatch) {
    BentCurveLayout g;
    expectFlatCornerMended(g, {{{3, 4}, 3}, {{6, 4}, 5}}, 1, Gridlane::kTurnedCornerLeast);
}

// Q's flat corner at (3, 4) lies on a straight curve: a single turn would only hand it to (6, 4).
// Two turns hand it on to (9, 4), whose spare patch they take: every node on the curve ends with
// two patches above it, no corner at a curve or border node is left flat, and the layout stays
// complete.
TEST(LayoutCurveCorners, AFlatCornerOnAStraightCurveIsHandedAlongToTheNodeWithAPatchToSpare) {
    StraightCurveLayout g;
    expectFlatCornerMended(g, {{{3, 4}, 3}, {{6, 4}, 4}, {{9, 4}, 5}}, 2, Gridlane::kReflexBorderCorner);
}

// The bent curve's layout with a hole in Q across its middle (grid cells (4, 5) and (4, 6)): its
// rim and the sides fence the lone patch's node (3, 4) off from the far side of the neighbour R, so
// the new side of the turn that would mend the flat corner finds no way through the two patches,
// and refining their inside cannot make one. Each refinement makes about four times as many
// vertices inside: the pair is refined only while it is a few vertices wide, a few times, and
// then the turn is given up; the corner stays as it was and the layout complete.
TEST(LayoutCurveCorners, APairWhoseTurnFindsNoWayIsRefinedOnlyWhileThin) {
    BentCurveLayout g([](int i, int j) { return i == 4 && (j == 5 || j == 6); });
    std::unique_ptr<Gridlane::MSCResult> r = g.layout();
    layouttest::expectComplete(*r);
    ASSERT_EQ(Gridlane::countFlatCurveCorners(*r), 1);
    int const patches = r->numPatches();
    int const vertices = g.mesh().numVertices();

    int splits = 0;
    auto const split = [&](vxGeom::TopoMeshEdge e) {
        ++splits;
        return Gridlane::splitWorkingEdgeAtMidpoint(g.mesh(), e);
    };
    EXPECT_EQ(Gridlane::turnSidesAtFlatCurveCorners(*r, g.mesh(), split), 0);
    EXPECT_GT(splits, 0); // the pair was refined
    layouttest::expectComplete(*r);
    EXPECT_EQ(r->numPatches(), patches);
    EXPECT_EQ(Gridlane::countFlatCurveCorners(*r), 1);

    // Calls again refine it while it is thin, and then not at all: Q and R have 15 vertices inside
    // and 24 side edges, at most 16 x 24 inside before the last refinement, four times as many
    // after it.
    int calls = 0;
    for (int before = -1; before != splits && calls < 4; ++calls) {
        before = splits;
        EXPECT_EQ(Gridlane::turnSidesAtFlatCurveCorners(*r, g.mesh(), split), 0);
    }
    EXPECT_LT(calls, 4);
    EXPECT_LT(g.mesh().numVertices() - vertices, 4 * 16 * 24) << splits << " splits";
    layouttest::expectComplete(*r);
    EXPECT_EQ(Gridlane::countFlatCurveCorners(*r), 1);
}

} // namespace
