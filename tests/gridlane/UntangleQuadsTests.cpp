// Unfolding the final quad mesh: a corner that turns the wrong way moves towards the mean of its
// neighbours, or a short way across the surface, on the working surface; boundary and feature
// vertices stay on their curves, junctions stay.

#include <gtest/gtest.h>

#include <cmath>

#include "ElementAttributeSlots.h"
#include "UntangleQuads.h"
#include "WaveFieldFixtures.h"

namespace {

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;

// A 4 x 4 grid of unit quads over a working grid of 16 x 16 cells of side 0.25 in z = 0: quad
// vertex (i, j) at working vertex (4 i, 4 j).
struct QuadsOverGrid {
    wavefix::Grid working{16, 16, 0.25};
    vx::vector<Point> positions;
    vx::vector<vx::vector<int>> faces;
    vx::vector<TopoMeshVertex> anchors;
    QuadsOverGrid() {
        for (int j = 0; j <= 4; ++j)
            for (int i = 0; i <= 4; ++i) {
                positions.push_back(Point(i, j, 0.0));
                anchors.push_back(working.at(4 * i, 4 * j));
            }
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                faces.push_back({j * 5 + i, j * 5 + i + 1, (j + 1) * 5 + i + 1, (j + 1) * 5 + i});
    }
    int folded() const {
        int n = 0;
        for (auto const& f : faces) {
            Point p[4];
            for (int k = 0; k < 4; ++k) p[k] = positions[std::size_t(f[std::size_t(k)])];
            for (int k = 0; k < 4; ++k)
                if (quadCornerJacobian(p, k) < 0.0) {
                    ++n;
                    break;
                }
        }
        return n;
    }
};

TEST(UntangleQuads, CornerValuesOfSingleQuads) {
    Point const square[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(quadCornerJacobian(square, k), 1.0, 1e-12);
    // An arrow: corner 2 points back inside, a reflex corner.
    Point const arrow[4] = {{0, 0, 0}, {2, 0, 0}, {0.5, 0.5, 0}, {0, 2, 0}};
    EXPECT_LT(quadCornerJacobian(arrow, 2), 0.0);
    EXPECT_GT(quadCornerJacobian(arrow, 0), 0.0);
}

// The vertex of a node moved off its place: its anchor is the working vertex nearest to where it
// is now, as the final mesh's are.
void pull(QuadsOverGrid& g, int vertex, Point const& to) {
    g.positions[std::size_t(vertex)] = to;
    g.anchors[std::size_t(vertex)] = g.working.at(int(std::lround(4 * to.x)), int(std::lround(4 * to.y)));
}

TEST(UntangleQuads, AReflexCornerMovesBackOntoTheSurfaceOrAlongItsCurve) {
    {
        // Vertex (1, 1) pulled past the middle of the quad above and right of it.
        QuadsOverGrid g;
        pull(g, 6, Point(2.3, 2.3, 0.0));
        ASSERT_GT(g.folded(), 0);
        EXPECT_EQ(untangleQuads(g.positions, g.faces, g.anchors), 0);
        EXPECT_EQ(g.folded(), 0);
        EXPECT_NEAR(g.positions[6].z, 0.0, 1e-12); // on the working surface
        EXPECT_LT((g.positions[6] - Point(1, 1, 0)).length(), 0.8);
        // The other vertices did not move.
        EXPECT_EQ(g.positions[7], Point(2, 1, 0));
    }
    {
        // A boundary vertex pulled along the boundary past its neighbour goes back along it.
        QuadsOverGrid g;
        pull(g, 2, Point(3.3, 0.0, 0.0));
        ASSERT_GT(g.folded(), 0);
        EXPECT_EQ(untangleQuads(g.positions, g.faces, g.anchors), 0);
        EXPECT_EQ(g.positions[2].y, 0.0);
        EXPECT_LT(g.positions[2].x, 3.0);
    }
    {
        // A vertex where feature curves meet stays.
        QuadsOverGrid h;
        pull(h, 12, Point(3.3, 3.3, 0.0));
        TopoMeshVertex const v = h.anchors[12];
        for (TopoMeshEdge e : h.working.mesh.edges())
            if (e->origin() == v || e->destination() == v) setEdgeCurveType(e, 1);
        ASSERT_GT(h.folded(), 0);
        untangleQuads(h.positions, h.faces, h.anchors);
        EXPECT_EQ(h.positions[12], Point(3.3, 3.3, 0.0));
    }
    {
        // The cell parameterization placed the vertex five working edges from the node's working
        // vertex, which stays its anchor: the repair searches from the working vertex nearest to
        // where the vertex is, and unfolds it as above.
        QuadsOverGrid g;
        g.positions[6] = Point(2.3, 2.3, 0.0);
        ASSERT_GT(g.folded(), 0);
        EXPECT_EQ(untangleQuads(g.positions, g.faces, g.anchors), 0);
        EXPECT_NEAR(g.positions[6].z, 0.0, 1e-12);
        EXPECT_LT((g.positions[6] - Point(1, 1, 0)).length(), 0.8);
    }
}

// Quads standing far from tangent to the surface (a vertex lifted high above it and kept there as
// a junction of feature curves) are judged as the quality report judges them, by their own
// normals: their other corners move until none folds.
TEST(UntangleQuads, QuadsFarFromTangentAreJudgedByTheirOwnNormal) {
    QuadsOverGrid g;
    g.positions[6] = Point(2.3, 2.3, 3.0);
    TopoMeshVertex const v = g.anchors[6];
    for (TopoMeshEdge e : g.working.mesh.edges())
        if (e->origin() == v || e->destination() == v) setEdgeCurveType(e, 1);
    ASSERT_GT(g.folded(), 0);
    EXPECT_EQ(untangleQuads(g.positions, g.faces, g.anchors), 0);
    EXPECT_EQ(g.folded(), 0);
    EXPECT_EQ(g.positions[6], Point(2.3, 2.3, 3.0));
}

} // namespace
