// The final corners taken back onto the input surface: the point the mapping gives for a corner
// vertex (its records followed on their input faces), the nearest input point, and the moves of the
// final vertices onto the input, which fold no quad.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "InputCorners.h"
#include "MappingFixtures.h"
#include "UntangleQuads.h"
#include "VertexOrigin.h"
#include "lattix/TopoMesh.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshVertex;
using mapfix::originRecord;
using vxLinear::Point;

namespace {

// The roof z = 1 - |x| over 0 <= y <= 2, with a sharp ridge along x = 0.
double roof(double x) { return 1.0 - std::fabs(x); }

// An n x n grid of quads with unit edges in z = 0, vertex (i, j) at index j (n + 1) + i.
struct FlatQuads {
    vx::vector<Point> positions;
    vx::vector<vx::vector<int>> faces;
    explicit FlatQuads(int n) {
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) positions.push_back(Point(i, j, 0.0));
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                faces.push_back({j * (n + 1) + i, j * (n + 1) + i + 1, (j + 1) * (n + 1) + i + 1, (j + 1) * (n + 1) + i});
    }
    vx::vector<InputCornerTarget> stay() const {
        vx::vector<InputCornerTarget> targets(positions.size());
        for (std::size_t i = 0; i < positions.size(); ++i) targets[i] = {positions[i], true};
        return targets;
    }
};

} // namespace

// A working vertex made on the ridge (an input edge: records on both faces) and moved by the
// smoothing inside the roof and along the ridge: its input point is the ridge's point nearest to
// it, on the input surface, not where the vertex is.
TEST(InputCorners, PointOfAVertexRoundedOffAnInputRidge) {
    TopoMesh mesh;
    Point const a(-1, 0, 0), b(0, 0, 1), c(0, 2, 1), e(1, 0, 0);
    // Face 0 (b, c, a), face 1 (c, b, e): each input vertex holds its corner records.
    auto input = [&](Point const& p, VertexOriginList records) {
        replaceVertexOriginList(mesh.allocVertex(p), new VertexOriginList(std::move(records)));
    };
    input(b, {originRecord(0, 0, 0, b), originRecord(1, 1, 0, b)});
    input(c, {originRecord(0, 1, 0, c), originRecord(1, 0, 0, c)});
    input(a, {originRecord(0, 0, 1, a)});
    input(e, {originRecord(1, 0, 1, e)});
    Point const made(0, 1, 1);
    TopoMeshVertex const w = mesh.allocVertex(Point(0.02, 1.2, 0.7));
    replaceVertexOriginList(w, new VertexOriginList{originRecord(0, 0.5, 0, made), originRecord(1, 0.5, 0, made)});
    // And one made inside face 1, moved off it along its normal.
    TopoMeshVertex const inside = mesh.allocVertex(Point(0.5, 0.5, 0.5 + 0.3));
    replaceVertexOriginList(inside, new VertexOriginList{originRecord(1, 0.25, 0.25, Point(0.25, 0.75, 0.75))});
    TopoMeshVertex const bare = mesh.allocVertex(Point(0, 0, 0));

    InputTriangles const triangles(mesh);
    Point at;
    ASSERT_TRUE(inputPointOf(w, triangles, at));
    EXPECT_NEAR(at.x, 0.0, 1e-12);
    EXPECT_NEAR(at.y, 1.2, 1e-12);
    EXPECT_NEAR(at.z, 1.0, 1e-12);
    ASSERT_TRUE(inputPointOf(inside, triangles, at));
    EXPECT_NEAR(at.z, roof(at.x), 1e-12);
    EXPECT_NEAR(at.y, 0.5, 1e-12);
    Point untouched(7, 7, 7);
    EXPECT_FALSE(inputPointOf(bare, triangles, untouched));
    EXPECT_EQ(untouched, Point(7, 7, 7));
    freeAllVertexOriginLists(mesh);
}

// The nearest input point to points about the roof's ridge: a point under the ridge (inside the
// roof, where a rounded working surface puts it) is nearest to a face, straight across it, not to
// the ridge; a point above it is nearest to the ridge; nothing lies within a short reach of a point
// far off.
TEST(InputCorners, NearestInputPointAboutARidge) {
    TopoMesh mesh;
    Point const a(-1, 0, 0), b(0, 0, 1), c(0, 2, 1), e(1, 0, 0), d(-1, 2, 0), f(1, 2, 0);
    auto input = [&](Point const& p, VertexOriginList records) {
        replaceVertexOriginList(mesh.allocVertex(p), new VertexOriginList(std::move(records)));
    };
    // Faces 0 (b, c, a) and 2 (a, c, d) on the side x < 0, 1 (c, b, e) and 3 (e, f, c) on x > 0.
    input(b, {originRecord(0, 0, 0, b), originRecord(1, 1, 0, b)});
    input(c, {originRecord(0, 1, 0, c), originRecord(1, 0, 0, c), originRecord(2, 1, 0, c), originRecord(3, 0, 1, c)});
    input(a, {originRecord(0, 0, 1, a), originRecord(2, 0, 0, a)});
    input(e, {originRecord(1, 0, 1, e), originRecord(3, 0, 0, e)});
    input(d, {originRecord(2, 0, 1, d)});
    input(f, {originRecord(3, 1, 0, f)});
    InputTriangles const triangles(mesh);
    InputNearest nearest(triangles);
    Point at;
    // Under the ridge at depth 0.2, a little to the side x > 0: the face there, along its normal.
    Point const under(0.05, 1.0, 0.8);
    ASSERT_TRUE(nearest.nearest(under, 1.0, at));
    EXPECT_NEAR(at.z, roof(at.x), 1e-12);
    EXPECT_GT(at.x, 0.0);
    double const across = std::fabs(under.x + under.z - 1.0) / std::sqrt(2.0);
    EXPECT_NEAR((at - under).length(), across, 1e-12);
    ASSERT_TRUE(nearest.nearest(Point(0.0, 1.5, 1.3), 1.0, at));
    EXPECT_NEAR((at - Point(0.0, 1.5, 1.0)).length(), 0.0, 1e-12);
    Point untouched(7, 7, 7);
    EXPECT_FALSE(nearest.nearest(Point(0.0, 1.0, 3.0), 0.5, untouched));
    EXPECT_EQ(untouched, Point(7, 7, 7));
    freeAllVertexOriginLists(mesh);
}

// Quads across the ridge, whose middle column the smoothing left a third of a quad inside the
// roof: those corners move onto the ridge, the rest (on the roof already) stay, and no quad loses
// corner quality beyond the allowed drop.
TEST(InputCorners, CornersInsideARoundedRidgeMoveOntoIt) {
    vx::vector<Point> positions;
    vx::vector<vx::vector<int>> faces;
    vx::vector<InputCornerTarget> targets;
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= 4; ++i) {
            double const x = -1.0 + 0.5 * i, y = 0.5 * j;
            Point const on(x, y, roof(x));
            positions.push_back(i == 2 ? Point(x, y, roof(x) - 0.25) : on);
            targets.push_back({on, true});
        }
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) faces.push_back({j * 5 + i, j * 5 + i + 1, (j + 1) * 5 + i + 1, (j + 1) * 5 + i});
    std::vector<double> before;
    std::vector<Point> const start(positions.begin(), positions.end());
    for (auto const& f : faces) before.push_back(quadSmallestCorner(start, {f.begin(), f.end()}));

    EXPECT_EQ(moveCornersOntoInput(positions, faces, targets), 5);
    for (std::size_t i = 0; i < positions.size(); ++i) EXPECT_EQ(positions[i], targets[i].at) << "vertex " << i;
    std::vector<Point> const end(positions.begin(), positions.end());
    for (std::size_t f = 0; f < faces.size(); ++f) {
        double const after = quadSmallestCorner(end, {faces[f].begin(), faces[f].end()});
        EXPECT_GT(after, 0.0);
        EXPECT_TRUE(after >= before[f] - 0.05 || after >= 0.9) << "quad " << f;
    }
}

// The centre of 2 x 2 flat unit quads and a target for it: what the move does.
TEST(InputCorners, MovesAreTakenOnlyWhereTheyAreSafeAndNeeded) {
    struct Case {
        char const* what;
        Point target;
        bool movable;
        bool moves;
    };
    Case const cases[] = {
        {"a target off the surface moves the vertex there", Point(1, 1, 0.4), true, true},
        {"within a tenth of the quad edges: stays", Point(1.05, 1, 0.0), true, false},
        {"a vertex on a curve stays", Point(1, 1, 0.4), false, false},
        {"more than two quad edges away: stays", Point(1, 1, 2.5), true, false},
        {"beyond a neighbour, where every share folds or spoils a quad: stays", Point(2.2, 2.2, 0.0), true, false},
    };
    for (Case const& c : cases) {
        FlatQuads grid(2);
        vx::vector<InputCornerTarget> targets = grid.stay();
        targets[4] = {c.target, c.movable};
        std::vector<double> before;
        std::vector<Point> const start(grid.positions.begin(), grid.positions.end());
        for (auto const& f : grid.faces) before.push_back(quadSmallestCorner(start, {f.begin(), f.end()}));
        int const moved = moveCornersOntoInput(grid.positions, grid.faces, targets);
        EXPECT_EQ(moved, c.moves ? 1 : 0) << c.what;
        if (c.moves) {
            EXPECT_EQ(grid.positions[4], c.target) << c.what;
        } else {
            EXPECT_EQ(grid.positions[4], Point(1, 1, 0)) << c.what;
        }
        std::vector<Point> const end(grid.positions.begin(), grid.positions.end());
        for (std::size_t f = 0; f < grid.faces.size(); ++f) {
            double const after = quadSmallestCorner(end, {grid.faces[f].begin(), grid.faces[f].end()});
            EXPECT_TRUE(after > 0.0 && (after >= before[f] - 0.05 || after >= 0.9)) << c.what << ", quad " << f;
        }
    }
}

// A half move is taken where the whole one would fold a quad.
TEST(InputCorners, AShareOfTheMoveWhereTheWholeFolds) {
    FlatQuads grid(2);
    vx::vector<InputCornerTarget> targets = grid.stay();
    // The centre moved up by a quad edge and a half: the whole move leaves the quads steep; the
    // mean quad edge at the vertex is 1, so the target is within reach.
    targets[4] = {Point(1, 1, 1.2), true};
    EXPECT_EQ(moveCornersOntoInput(grid.positions, grid.faces, targets), 1);
    EXPECT_GT(grid.positions[4].z, 0.0);
    EXPECT_LT(grid.positions[4].z, 1.2);
}
