// The mapping from the final quad mesh back to the input surface: building it from a
// parameterized working mesh, the queries, and the stream it is written to and read from.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <numbers>

#include "MappingFixtures.h"
#include "formwork/TopoTestMeshes.h"

using namespace mapfix;
using Gridlane::Mapping;
using Gridlane::MappingImp;

namespace {

using CellMap = MappingImp::CellMap;
using MapVertex = MappingImp::MapVertex;

// The input face `face` holds (x, y) and its local coordinates (u, v) on the unit triangle give
// that point.
void expectOnInputFace(CellGrid const& grid, SurfacePoint const& p, double x, double y) {
    ASSERT_GE(p.face, 0);
    ASSERT_LT(std::size_t(p.face), grid.inputTriangles.size());
    auto const& t = grid.inputTriangles[std::size_t(p.face)];
    EXPECT_NEAR(p.x, x, 1e-4);
    EXPECT_NEAR(p.y, y, 1e-4);
    EXPECT_NEAR(p.z, 0.0, 1e-12);
    EXPECT_NEAR(t[0].x + p.u * (t[1].x - t[0].x) + p.v * (t[2].x - t[0].x), x, 1e-4);
    EXPECT_NEAR(t[0].y + p.u * (t[1].y - t[0].y) + p.v * (t[2].y - t[0].y), y, 1e-4);
    EXPECT_GE(p.u, -1e-3);
    EXPECT_GE(p.v, -1e-3);
    EXPECT_LE(p.u + p.v, 1.0 + 1e-3);
}

SurfacePoint query(int face, double u, double v) {
    SurfacePoint p;
    p.face = face;
    p.u = u;
    p.v = v;
    return p;
}

// The point (u, v) of the cell's square maps onto the input where the flat grid's cell puts it.
void expectMapsWhereTheGridPutsIt(CellGrid const& grid, MappingImp const& mapping, int cell, double u, double v) {
    SurfacePoint out;
    ASSERT_TRUE(mapping.mapLocation(query(cell, u, v), out)) << cell << " " << u << " " << v;
    double x = 0, y = 0;
    grid.expectedPosition(cell, u, v, x, y);
    expectOnInputFace(grid, out, x, y);
}

SurfacePoint const kUntouched = [] {
    SurfacePoint p;
    p.face = -77;
    p.u = p.v = p.x = p.y = p.z = -77.0;
    return p;
}();

// The same face and the same bits in every coordinate (padding aside).
bool sameBits(SurfacePoint const& a, SurfacePoint const& b) {
    return a.face == b.face && std::memcmp(&a.u, &b.u, 5 * sizeof(double)) == 0;
}

// ---- building

TEST(MappingBuild, EveryCellMapsItsSquareOntoTheInputFacesUnderIt) {
    // Both ways round: the flat mesh's triangles run counter-clockwise in the final quad's (u, v)
    // for mirrored cells and clockwise for the others.
    for (bool const mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "mirrored cells" : "cells");
        CellGrid grid(2, 2, 4, mirrored);
        MappingImp const mapping(grid.source());
        ASSERT_EQ(mapping.numCellMaps(), 4);
        for (int cell = 0; cell < 4; ++cell) {
            CellMap const& map = mapping.cellMap(cell);
            EXPECT_EQ(map.cell, cell);
            // The flood stays inside the cell: its 4 x 4 squares, no more.
            EXPECT_EQ(map.triangles.size(), 32u);
            EXPECT_EQ(map.vertices.size(), 25u);
            for (MapVertex const& v : map.vertices) {
                EXPECT_GE(v.u, 0.0f);
                EXPECT_LE(v.u, 1.0f);
                EXPECT_FALSE(v.origins.empty());
                EXPECT_GE(v.fillOrder, 0);
                EXPECT_LT(v.fillOrder, 32);
            }
            EXPECT_EQ(map.vertices[0].fillOrder, 0); // the seed triangle's corners come first
            for (int i = 0; i <= 10; ++i)
                for (int j = 0; j <= 10; ++j) expectMapsWhereTheGridPutsIt(grid, mapping, cell, i / 10.0, j / 10.0);
        }
        // Every face was labelled with the cell that reached it.
        for (vxGeom::TopoMeshFace f : grid.mesh->faces()) {
            vxLinear::Point const c = vxGeom::TopoMeshFace::centroid(f);
            EXPECT_EQ(getFaceLabel(f), int(c.x / 4) + 2 * int(c.y / 4));
        }
    }
}

TEST(MappingBuild, TheMappingOutlivesTheWorkingMesh) {
    std::unique_ptr<MappingImp> mapping;
    {
        CellGrid grid(2, 1, 3);
        mapping = std::make_unique<MappingImp>(grid.source());
    }
    SurfacePoint out;
    ASSERT_TRUE(mapping->mapLocation(query(1, 0.5, 0.5), out));
    EXPECT_NEAR(out.x, 4.5, 1e-5);
    EXPECT_NEAR(out.y, 1.5, 1e-5);
}

TEST(MappingBuild, CellMapsOnlyForAPlausiblePatchCountAndParameterizedCells) {
    CellGrid grid(2, 2, 2);
    MappingSource source = grid.source();
    struct Case {
        int patchCount;
        bool hasCells;
        int cellMaps;
        bool filled;
    } const cases[] = {
        {0, true, 0, false},       {-3, true, 0, false}, {1000000, true, 0, false},
        {4, false, 4, false},      {4, true, 4, true},
        {3, true, 3, true}, // the fourth cell's vertices are outside the map and seed nothing
    };
    for (Case const& c : cases) {
        source.patchCount = c.patchCount;
        source.hasCells = c.hasCells;
        MappingImp const mapping(source);
        EXPECT_EQ(mapping.numCellMaps(), c.cellMaps) << c.patchCount;
        for (int i = 0; i < mapping.numCellMaps(); ++i) {
            EXPECT_EQ(mapping.cellMap(i).cell, i);
            EXPECT_EQ(mapping.cellMap(i).triangles.empty(), !c.filled) << c.patchCount << " " << i;
        }
        SurfacePoint out = kUntouched;
        EXPECT_EQ(mapping.mapLocation(query(0, 0.5, 0.5), out), c.filled);
        if (!c.filled) {
            EXPECT_TRUE(sameBits(out, kUntouched));
        }
    }
}

TEST(MappingBuild, SeedsNeedAnOutgoingEdgeAndACellInTheMap) {
    CellGrid grid(2, 2, 2);
    // An isolated vertex right at the centre of cell 0, and vertices of cells the map does not
    // have, come first in no seed search.
    TopoMeshVertex const isolated = grid.mesh->allocVertex(vxLinear::Point(1, 1, 5));
    setVertexCell(isolated, 0);
    setVertexCellU(isolated, 0.5f);
    setVertexCellV(isolated, 0.5f);
    TopoMeshVertex const stray = grid.mesh->allocVertex(vxLinear::Point(1, 1, 6));
    setVertexCell(stray, 1000);
    MappingImp const mapping(grid.source());
    for (int cell = 0; cell < 4; ++cell) EXPECT_EQ(mapping.cellMap(cell).triangles.size(), 8u) << cell;
    EXPECT_EQ(getVertexTableIndex(isolated), -1);
}

TEST(MappingBuild, AVertexThatCannotBeLocatedEndsOnlyItsTriangles) {
    CellGrid grid(1, 1, 4);
    // The vertex at (3, 1) cannot be located: the six triangles around it are missing, and so is
    // the corner triangle at (4, 0) whose only neighbour is one of them (the flood spreads only from
    // triangles it added); it reaches the rest of the cell around them.
    MappingSource source = grid.source();
    source.locate = [&grid](int cell, TopoMeshVertex q, double& u, double& v) {
        if (q->point().x == 3.0 && q->point().y == 1.0) return false;
        return grid.locate(cell, q, u, v);
    };
    MappingImp const mapping(source);
    CellMap const& map = mapping.cellMap(0);
    EXPECT_EQ(map.triangles.size(), 32u - 6u - 1u);
    EXPECT_EQ(map.vertices.size(), 25u - 4u); // (3, 1) and the three corners of the cut-off triangle
    SurfacePoint out;
    EXPECT_TRUE(mapping.mapLocation(query(0, 0.9, 0.1), out));
    EXPECT_FALSE(mapping.mapLocation(query(0, 0.75, 0.75), out)); // at (3, 1), under the missing triangles
}

// Where the walk lays a second sheet of the working mesh into a cell's frame (around a node of
// valence other than 4 the frames of its cells do not close up), the triangles between the sheets
// span the square: here the column of cell 1's vertices at x = 5 comes into cell 0's frame three
// squares to the left of its place, so the triangles from x = 4 to x = 5 turn over across the
// whole square and those from x = 5 to x = 6 are drawn out to nine times the median of their size
// on the surface. (The side's vertices at x = 4 sit a hair inside the square, as solved ones do,
// so that the flood goes on across the side.) Neither kind may answer: every point of the square
// short of the column of grid squares at that side maps to its own place.
TEST(MappingBuild, TrianglesBetweenTwoSheetsOfOneFrameAreLeftOut) {
    for (bool const mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "mirrored cells" : "cells");
        CellGrid grid(2, 1, 4, mirrored);
        MappingSource source = grid.source();
        source.locate = [&grid](int cell, TopoMeshVertex q, double& u, double& v) {
            if (!grid.locate(cell, q, u, v)) return false;
            if (cell == 0 && q->point().x == 4.0) u -= 0.0005;
            if (cell == 0 && q->point().x == 5.0) u -= 3.0;
            return true;
        };
        MappingImp const mapping(source);
        CellMap const& map = mapping.cellMap(0);
        bool reachedTheSecondSheet = false;
        for (MapVertex const& v : map.vertices) reachedTheSecondSheet |= v.u < -1.0f;
        ASSERT_TRUE(reachedTheSecondSheet);
        for (int i = 0; i <= 7; ++i) // the column of squares at the side is drawn by the hair
            for (int j = 0; j <= 10; ++j) expectMapsWhereTheGridPutsIt(grid, mapping, 0, i / 10.0, j / 10.0);
    }
}

// Where the working mesh is crowded (small triangles on the surface) and the coordinates spread
// them over a normal part of the square, those triangles are drawn out against their size in space
// as far as the ones that bridge two sheets, but they are the cell's own sheet and alone cover that
// part of the square: they stay. Here the eight triangles round the middle vertex of one cell of
// 8 x 8 grid squares lie twelve times smaller in space than the rest (their coordinates and origin
// records as on the flat grid), and the middle of the square still maps onto the input, where the
// crowded triangles lie (the records follow their vertices there).
TEST(MappingBuild, DrawnOutTrianglesThatAloneCoverAPartOfTheSquareStay) {
    CellGrid grid(1, 1, 8);
    for (TopoMeshVertex v : grid.mesh->vertices()) {
        vxLinear::Point const p = v->point();
        if (std::fabs(p.x - 4.0) <= 1.0 && std::fabs(p.y - 4.0) <= 1.0)
            grid.mesh->setPoint(v, vxLinear::Point(4.0 + (p.x - 4.0) / 12.0, 4.0 + (p.y - 4.0) / 12.0, 0.0));
    }
    MappingImp const mapping(grid.source());
    for (double const u : {0.45, 0.5, 0.55})
        for (double const v : {0.45, 0.5, 0.55}) {
            SurfacePoint out;
            ASSERT_TRUE(mapping.mapLocation(query(0, u, v), out)) << u << " " << v;
            double x = 0, y = 0;
            grid.expectedPosition(0, u, v, x, y);
            expectOnInputFace(grid, out, 4.0 + (x - 4.0) / 12.0, 4.0 + (y - 4.0) / 12.0);
        }
}

// Where the walk lays the middle vertex of such a crowded spot two grid squares off its place,
// its fan folds over its neighbours: the triangles that turn over go, and of those drawn out, the
// ones that stay cover most of the square round the vertex twice over, so that every sample of
// them lies over another one, while a thin part next to the spot is held by one of the others
// alone. That part mapped nowhere. Here (the spot as above, in a cell of 8 x 8 grid squares, the
// vertex laid 0.24 of the cell along one direction and 0.08 along the other) every point of the
// middle of the square maps onto the input, no farther off than the fold reaches.
TEST(MappingBuild, ADrawnOutTriangleThatAloneHoldsAThinPartOfTheSquareStays) {
    for (auto const& [du, dv] : {std::pair{-0.24, 0.08}, std::pair{0.08, -0.24}}) {
        SCOPED_TRACE(testing::Message() << "moved by " << du << " " << dv);
        CellGrid grid(1, 1, 8);
        for (TopoMeshVertex v : grid.mesh->vertices()) {
            vxLinear::Point const p = v->point();
            if (std::fabs(p.x - 4.0) <= 1.0 && std::fabs(p.y - 4.0) <= 1.0)
                grid.mesh->setPoint(v, vxLinear::Point(4.0 + (p.x - 4.0) / 12.0, 4.0 + (p.y - 4.0) / 12.0, 0.0));
        }
        MappingSource source = grid.source();
        source.locate = [&grid, du, dv](int cell, TopoMeshVertex q, double& u, double& v) {
            if (!grid.locate(cell, q, u, v)) return false;
            if (q->point().x == 4.0 && q->point().y == 4.0) {
                u += du;
                v += dv;
            }
            return true;
        };
        MappingImp const mapping(source);
        // No point lands farther off than the fold reaches: the vertex's move and a grid square.
        double const reach = 8.0 * std::hypot(du, dv) + 1.0;
        for (int i = 0; i <= 60; ++i)
            for (int j = 0; j <= 60; ++j) {
                double const u = 0.2 + 0.01 * i, v = 0.2 + 0.01 * j;
                SurfacePoint out;
                ASSERT_TRUE(mapping.mapLocation(query(0, u, v), out)) << u << " " << v;
                expectOnInputFace(grid, out, out.x, out.y);
                double x = 0, y = 0;
                grid.expectedPosition(0, u, v, x, y);
                EXPECT_LE(std::hypot(out.x - x, out.y - y), reach) << u << " " << v;
            }
    }
}

// Where a corner vertex of the cell, taken to the square's corner, lies outside its ring of
// neighbours, its fan does not reach round the corner, and a triangle next to it covers the corner
// instead and answered there with a point a third of a quad off. Here every vertex but the node in
// the middle of 2 x 2 cells comes into cell 3's frame moved by (0.3, 0.28) of a cell, and every
// vertex also has a record on one input face under the whole grid (as on an input of large faces):
// the triangle over the corner is split at the node's vertex, and the corner maps onto it.
TEST(MappingBuild, ATriangleOverAHeldCornerNextToItsVertexIsSplitAtTheVertex) {
    CellGrid grid(2, 2, 4);
    int const wholeFace = int(grid.inputTriangles.size());
    for (TopoMeshVertex v : grid.mesh->vertices()) {
        VertexOrigin o;
        o.point.face = wholeFace;
        o.point.x = v->point().x;
        o.point.y = v->point().y;
        getVertexOriginList(v)->push_back(o);
    }
    MappingSource source = grid.source();
    source.locate = [&grid](int cell, TopoMeshVertex q, double& u, double& v) {
        if (!grid.locate(cell, q, u, v)) return false;
        if (cell == 3 && !(q->point().x == 4.0 && q->point().y == 4.0)) {
            u += 0.3;
            v += 0.28;
        }
        return true;
    };
    MappingImp const mapping(source);
    SurfacePoint out;
    ASSERT_TRUE(mapping.mapLocation(query(3, 0.0, 1.0), out));
    EXPECT_NEAR(out.x, 4.0, 1e-6);
    EXPECT_NEAR(out.y, 4.0, 1e-6);
}

// Where the walk cannot bring the working vertices between a cell's corner node and the rest of
// the cell into the cell's frame (or lays them outside the square, as round a node on the boundary
// whose cells share little of the surface), the flood from the seed never reaches the node's fan,
// and the square's corner mapped nowhere (or from a triangle a quad away). Here cell 3 of 2 x 2
// cells cannot locate the three vertices next to its corner node inside the cell: the corner still
// maps onto the node, through the node's triangles with the other cells' vertices.
TEST(MappingBuild, ACornerVertexTheFloodDoesNotReachStartsItAgain) {
    CellGrid grid(2, 2, 4);
    auto isNode = [](TopoMeshVertex q) { return q->point().x == 4.0 && q->point().y == 4.0; };
    auto insideNextToTheNode = [](TopoMeshVertex q) {
        double const x = q->point().x, y = q->point().y;
        return x >= 4.0 && y >= 4.0 && x <= 5.0 && y <= 5.0 && !(x == 4.0 && y == 4.0);
    };
    MappingSource source = grid.source();
    source.locate = [&](int cell, TopoMeshVertex q, double& u, double& v) {
        if (cell == 3 && insideNextToTheNode(q)) return false;
        return grid.locate(cell, q, u, v);
    };
    TopoMeshVertex node = nullptr;
    for (TopoMeshVertex v : grid.mesh->vertices())
        if (isNode(v)) node = v;
    ASSERT_TRUE(node);
    {
        MappingImp const withoutCorners(source);
        SurfacePoint out;
        EXPECT_FALSE(withoutCorners.mapLocation(query(3, 0.0, 1.0), out));
    }
    source.cornerVertex = [&](int cell, int k) { return cell == 3 && k == 0 ? node : nullptr; };
    MappingImp const mapping(source);
    SurfacePoint out;
    ASSERT_TRUE(mapping.mapLocation(query(3, 0.0, 1.0), out));
    EXPECT_NEAR(out.x, 4.0, 1e-6);
    EXPECT_NEAR(out.y, 4.0, 1e-6);
    // The rest of the cell maps where it lies.
    for (double const u : {0.5, 0.9})
        for (double const v : {0.1, 0.5}) {
            ASSERT_TRUE(mapping.mapLocation(query(3, u, v), out)) << u << " " << v;
            double x = 0, y = 0;
            grid.expectedPosition(3, u, v, x, y);
            expectOnInputFace(grid, out, x, y);
        }
}

// A cell smaller than the working mesh's triangles holds no vertex of its own, only its locked
// corners (here every cell of a grid of one square per cell but those along the far border): it has
// no seed, and its flood starts from its corners' fans.
TEST(MappingBuild, ACellWithNoVertexOfItsOwnMapsFromItsCornersFans) {
    for (bool const mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "mirrored cells" : "cells");
        CellGrid grid(3, 3, 1, mirrored);
        std::map<std::pair<int, int>, TopoMeshVertex> at;
        for (TopoMeshVertex v : grid.mesh->vertices()) at[{int(v->point().x), int(v->point().y)}] = v;
        MappingSource source = grid.source();
        source.cornerVertex = [&](int cell, int k) {
            static constexpr int kStep[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            return at.at({cell % 3 + kStep[k][0], cell / 3 + kStep[k][1]});
        };
        MappingImp const mapping(source);
        for (int cell = 0; cell < grid.numCells(); ++cell)
            for (int i = 0; i <= 10; ++i)
                for (int j = 0; j <= 10; ++j) expectMapsWhereTheGridPutsIt(grid, mapping, cell, i / 10.0, j / 10.0);
    }
}

// Where the coordinates are torn about a corner node (its cells' coordinates slid along a side, as
// in a region of cells that the lock swap leaves without a lock), the walk lays the node's ring of
// neighbours far from the square's corner, where the node itself goes: its fan is drawn out, left
// out of the map, and nothing else covers the corner, which mapped nowhere. Here cell 3 of 2 x 2
// cells lays the node's six neighbours four cells beyond its side v = 0: the corner maps onto the
// node, and the cells round the node all place it there.
TEST(MappingBuild, ACornerWhoseFanIsLaidAwayAnswersWithItsVertex) {
    CellGrid grid(2, 2, 4);
    auto isNode = [](TopoMeshVertex q) { return q->point().x == 4.0 && q->point().y == 4.0; };
    auto nextToTheNode = [&](TopoMeshVertex q) {
        return !isNode(q) && std::fabs(q->point().x - 4.0) <= 1.0 && std::fabs(q->point().y - 4.0) <= 1.0;
    };
    MappingSource source = grid.source();
    source.locate = [&](int cell, TopoMeshVertex q, double& u, double& v) {
        if (!grid.locate(cell, q, u, v)) return false;
        if (cell == 3 && nextToTheNode(q)) v -= 4.0;
        return true;
    };
    TopoMeshVertex node = nullptr;
    for (TopoMeshVertex v : grid.mesh->vertices())
        if (isNode(v)) node = v;
    ASSERT_TRUE(node);
    source.cornerVertex = [&](int cell, int k) -> TopoMeshVertex {
        static constexpr int kCornerAtTheNode[4] = {2, 3, 1, 0};
        return k == kCornerAtTheNode[cell] ? node : nullptr;
    };
    MappingImp const mapping(source);
    // The node's fan is drawn out and left out of cell 3's map.
    CellMap const& map = mapping.cellMap(3);
    bool fanInTheMap = false;
    for (MappingImp::MapTriangle const& t : map.triangles)
        for (int i : t.index) {
            MapVertex const& m = map.vertices[std::size_t(i)];
            fanInTheMap |= m.u == 0.0f && m.v == 1.0f;
        }
    ASSERT_FALSE(fanInTheMap);
    // The node's corner in each cell's map (v stored as 1 - v).
    struct Case {
        int cell;
        double u, v;
    } const corners[] = {{0, 1.0, 0.0}, {1, 0.0, 0.0}, {2, 1.0, 1.0}, {3, 0.0, 1.0}};
    for (Case const& c : corners) {
        SurfacePoint out;
        ASSERT_TRUE(mapping.mapLocation(query(c.cell, c.u, c.v), out)) << "cell " << c.cell;
        expectOnInputFace(grid, out, 4.0, 4.0);
    }
    // Away from the node cell 3 maps where it lies.
    for (double const u : {0.5, 0.9})
        for (double const v : {0.1, 0.5}) {
            SurfacePoint out;
            ASSERT_TRUE(mapping.mapLocation(query(3, u, v), out)) << u << " " << v;
            double x = 0, y = 0;
            grid.expectedPosition(3, u, v, x, y);
            expectOnInputFace(grid, out, x, y);
        }
}

// Round a node of valence other than 4 the frames of its cells do not close up: the two cells of a
// side lay a vertex of a third cell out apart, each straight through its own walk. A triangle that
// straddles the side with such a corner is laid out by the one cell as its neighbour lays it (its
// corner brought in through that neighbour), and the straight layout was kept as a spare for the
// part of the square only it covers; but the spare also covers the relaid triangle's part, deeper
// inside where the corner's two places differ, and won the side's points there, apart from the
// neighbour's answer. Here, in 2 x 2 cells of 4 x 4 squares, the triangle (3, 2) (4, 3) (3, 3)
// straddles the side between cells 0 and 1 (its corner (4, 3) a little inside cell 1) and its
// corner (3, 3) is cell 2's, which cell 1 lays out a fifth of a cell off: the side's points that
// the triangle covers map to the same place from both cells.
TEST(MappingBuild, BothCellsOfASideAnswerFromTheTriangleLaidOutAlike) {
    CellGrid grid(2, 2, 4);
    auto vertexAt = [&grid](double x, double y) {
        for (TopoMeshVertex v : grid.mesh->vertices())
            if (v->point().x == x && v->point().y == y) return v;
        return TopoMeshVertex();
    };
    TopoMeshVertex const inside = vertexAt(4.0, 3.0), third = vertexAt(3.0, 3.0);
    ASSERT_TRUE(inside && third);
    setVertexCell(inside, 1);
    setVertexCellU(inside, 0.3f);
    setVertexCellV(inside, 0.8f);
    setVertexCell(third, 3);
    setVertexCellU(third, -0.25f);
    setVertexCellV(third, -0.25f);
    MappingSource source = grid.source();
    source.locate = [&grid, third](int cell, TopoMeshVertex q, double& u, double& v) {
        if (!grid.locate(cell, q, u, v)) return false;
        if (cell == 1 && q == third) {
            u += 0.2;
            v += 0.3;
        }
        return true;
    };
    source.cornerVertex = [&grid, vertexAt](int cell, int k) {
        double const x = (cell % 2 + (k == 1 || k == 2 ? 1 : 0)) * grid.side;
        double const y = (cell / 2 + (k >= 2 ? 1 : 0)) * grid.side;
        return vertexAt(x, y);
    };
    source.neighbour = [](int cell, int side) {
        int const i = cell % 2, j = cell / 2;
        switch (side) {
        case 0: return j > 0 ? cell - 2 : -1;
        case 1: return i < 1 ? cell + 1 : -1;
        case 2: return j < 1 ? cell + 2 : -1;
        default: return i > 0 ? cell - 1 : -1;
        }
    };
    source.acrossSide = [](int, int side, double& u, double& v) {
        if (side == 0) v -= 1.0;
        if (side == 1) u += 1.0;
        if (side == 2) v += 1.0;
        if (side == 3) u -= 1.0;
    };
    MappingImp const mapping(source);
    // The side: cell u = 1 of cell 0, u = 0 of cell 1; the mapping's v runs against the cell's. The
    // triangle covers the side from cell v = 0.64 to 0.77.
    for (int i = 0; i <= 20; ++i) {
        double const cellV = 0.64 + 0.13 * i / 20.0;
        SurfacePoint fromLeft, fromRight;
        ASSERT_TRUE(mapping.mapLocation(query(0, 1.0, 1.0 - cellV), fromLeft)) << cellV;
        ASSERT_TRUE(mapping.mapLocation(query(1, 0.0, 1.0 - cellV), fromRight)) << cellV;
        EXPECT_LT(std::hypot(fromLeft.x - fromRight.x, fromLeft.y - fromRight.y), 1e-3 * grid.side) << cellV;
    }
}

// Two cells side by side whose shared side is a locked chain (a feature curve laid along the side,
// as the parameterization leaves it: the side's vertices at fixed coordinates on the line). Next
// to the side, cell 0's coordinates fold: a vertex of its own one grid step inside lies a little
// beyond the side in its frame (as the coordinate solve leaves a vertex next to a sharp corner of
// the cell), so its triangles on the chain turn over and its other triangles reach over the side.
// Points of the side must map to the same places from both cells, and onto the chain.
TEST(MappingBuild, BothCellsOfALockedSideAnswerFromItsChainWhereOneFoldsOverIt) {
    CellGrid grid(2, 1, 4);
    auto vertexAt = [&grid](double x, double y) {
        for (TopoMeshVertex v : grid.mesh->vertices())
            if (v->point().x == x && v->point().y == y) return v;
        return TopoMeshVertex();
    };
    struct Case {
        char const* what;
        double beyond; // cell 0's u of the folded vertex
    } const cases[] = {
        {"a hair beyond the side", 1.02},
        {"clamped onto the side", 1.0},
        {"not folded", 0.75},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        TopoMeshVertex const folded = vertexAt(3.0, 2.0);
        ASSERT_TRUE(folded);
        MappingSource source = grid.source();
        source.locate = [&grid, folded, c](int cell, TopoMeshVertex q, double& u, double& v) {
            if (!grid.locate(cell, q, u, v)) return false;
            if (cell == 0 && q == folded) u = c.beyond;
            return true;
        };
        source.cornerVertex = [&grid, vertexAt](int cell, int k) {
            return vertexAt((cell + (k == 1 || k == 2 ? 1 : 0)) * grid.side, (k >= 2 ? 1 : 0) * grid.side);
        };
        source.neighbour = [](int cell, int side) {
            if (side == 1 && cell == 0) return 1;
            if (side == 3 && cell == 1) return 0;
            return -1;
        };
        source.acrossSide = [](int, int side, double& u, double&) {
            if (side == 1) u += 1.0;
            if (side == 3) u -= 1.0;
        };
        source.isLocked = [&grid](TopoMeshVertex q) { return q->point().x == grid.side; };
        MappingImp const mapping(source);
        // The side: cell u = 1 of cell 0, u = 0 of cell 1; the mapping's v runs against the cell's.
        double worst = 0.0, offChain = 0.0;
        for (int i = 0; i <= 48; ++i) {
            double const cellV = i / 48.0;
            SurfacePoint fromLeft, fromRight;
            ASSERT_TRUE(mapping.mapLocation(query(0, 1.0, 1.0 - cellV), fromLeft)) << cellV;
            ASSERT_TRUE(mapping.mapLocation(query(1, 0.0, 1.0 - cellV), fromRight)) << cellV;
            worst = std::max(worst, std::hypot(fromLeft.x - fromRight.x, fromLeft.y - fromRight.y));
            offChain = std::max(offChain, std::fabs(fromRight.x - grid.side));
        }
        EXPECT_LT(worst, 1e-3 * grid.side);
        EXPECT_LT(offChain, 1e-6 * grid.side);
    }
}

// A working grid of kN x kN unit squares (2 x 2 cells of 4 x 4 squares) whose vertices the
// smoothing may have moved: each vertex's cell and coordinates are read off its moved position, as
// the cell coordinates are, and the walk takes a vertex into any cell's frame at most a cell and a
// half from the cell's centre.
struct DriftedCells {
    static constexpr int kCells = 2, kSide = 4, kN = kCells * kSide;
    WorkingMeshPtr mesh;

    // The working grid, vertex (i, j) at (i, j, 0), without records.
    static WorkingMeshPtr workingGrid() {
        vx::vector<vxLinear::Point> points;
        vx::vector<bool> marked;
        vx::vector<vx::vector<int>> faces;
        vxGeom::BoundingBox bounds;
        for (int j = 0; j <= kN; ++j)
            for (int i = 0; i <= kN; ++i) {
                points.push_back(vxLinear::Point(i, j, 0.0));
                marked.push_back(false);
                bounds.extend(float(i), float(j), 0.0f);
            }
        auto at = [](int i, int j) { return j * (kN + 1) + i; };
        for (int j = 0; j < kN; ++j)
            for (int i = 0; i < kN; ++i) {
                faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
                faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
            }
        AssembledInputMesh assembled;
        std::string error;
        if (!assembleInputMesh(points, marked, faces, bounds, assembled, &error)) std::abort();
        return std::move(assembled.mesh);
    }

    // q moved to `moved`, its cell and coordinates read off there.
    void moveTo(TopoMeshVertex q, vxLinear::Point const& moved) {
        mesh->setPoint(q, moved);
        double const X = moved.x / kSide, Y = moved.y / kSide;
        int const ci = std::min(int(std::floor(X)), kCells - 1), cj = std::min(int(std::floor(Y)), kCells - 1);
        bool const corner = X == ci && Y == cj;
        setVertexCell(q, corner ? -(ci + kCells * cj + 1) : ci + kCells * cj);
        setVertexCellU(q, float(X - ci));
        setVertexCellV(q, float(Y - cj));
    }

    MappingSource source() const {
        MappingSource s;
        s.mesh = mesh.get();
        s.patchCount = kCells * kCells;
        s.hasCells = true;
        s.locate = [](int cell, TopoMeshVertex q, double& u, double& v) {
            u = q->point().x / kSide - cell % kCells;
            v = q->point().y / kSide - cell / kCells;
            return std::fabs(u - 0.5) <= 1.5 && std::fabs(v - 0.5) <= 1.5;
        };
        return s;
    }
};

// A working mesh finer than its input, which the smoothing has moved in space: a flat square of
// two input triangles, split below (0, 0) - (S, S) and above, under an 8 x 8 grid of working
// squares whose vertices carry records on the input triangles they lie in (two on the diagonal,
// the corners' on both). The positions are then pushed along the diagonal by a bump that is 0 on
// the border, so each vertex stays over its own input triangle while its records stay where it was
// made; the cells (2 x 2 of 4 x 4 working squares) are read off the moved positions, as the cell
// coordinates are. The final mesh is built on the moved positions, so the map must land there too.
// Pushed across, only the vertices on the diagonal move, off it into the lower triangle (as the
// smoothing carries the vertices of a rounded edge off it), and the working triangles above the
// diagonal then reach over both input triangles.
struct DriftedSquare : DriftedCells {
    static constexpr double kS = kN; // the square's side, one unit per working square
    std::array<std::array<vxLinear::Point, 3>, 2> input{};

    enum Push { eAlong, eAcross };

    // fold: the upper triangle bent up about the diagonal, rising by `fold` per unit away from it
    // (z = fold (y - x)).
    explicit DriftedSquare(double push, Push way = eAlong, double fold = 0.0) {
        input[0] = {vxLinear::Point(0, 0, 0), vxLinear::Point(kS, 0, 0), vxLinear::Point(kS, kS, 0)};
        input[1] = {vxLinear::Point(0, 0, 0), vxLinear::Point(kS, kS, 0), vxLinear::Point(0, kS, fold * kS)};
        mesh = workingGrid();
        for (TopoMeshVertex q : mesh->vertices()) {
            double const x = q->point().x, y = q->point().y, z = fold * std::max(y - x, 0.0);
            auto* list = new VertexOriginList;
            auto record = [&](int face, double u, double v) { list->push_back(originRecord(face, u, v, vxLinear::Point(x, y, z))); };
            if (y <= x) record(0, (x - y) / kS, y / kS);
            if (y >= x) record(1, x / kS, (y - x) / kS);
            replaceVertexOriginList(q, list);
            double const bump = push * std::sin(std::numbers::pi * x / kS) * std::sin(std::numbers::pi * y / kS) / std::sqrt(2.0);
            vxLinear::Point const moved = way == eAlong ? vxLinear::Point(x + bump, y + bump, z)
                                                        : vxLinear::Point(x + (x == y ? bump : 0.0), y - (x == y ? bump : 0.0), z);
            moveTo(q, moved);
        }
    }
};

TEST(MappingBuild, TheMapLandsWhereTheSmoothingMovedTheWorkingMesh) {
    // Pushed along the diagonal by up to 1.5 working squares (3/8 of a cell), not at all, and the
    // diagonal's vertices pushed off it by up to half a working square.
    struct Case {
        double push;
        DriftedSquare::Push way;
    };
    for (Case const c : {Case{1.5, DriftedSquare::eAlong}, Case{0.0, DriftedSquare::eAlong}, Case{0.5, DriftedSquare::eAcross}}) {
        SCOPED_TRACE(testing::Message() << c.push << (c.way == DriftedSquare::eAlong ? " along" : " across"));
        DriftedSquare const square(c.push, c.way);
        MappingImp const mapping(square.source());
        for (int cell = 0; cell < 4; ++cell)
            for (int i = 0; i <= 8; ++i)
                for (int j = 0; j <= 8; ++j) {
                    double const u = i / 8.0, v = j / 8.0;
                    SurfacePoint out;
                    ASSERT_TRUE(mapping.mapLocation(query(cell, u, v), out)) << cell << " " << u << " " << v;
                    double const x = (cell % 2 + u) * DriftedSquare::kSide;
                    double const y = (cell / 2 + 1.0 - v) * DriftedSquare::kSide; // v runs against the cell's
                    EXPECT_NEAR(out.x, x, 1e-4) << cell << " " << u << " " << v;
                    EXPECT_NEAR(out.y, y, 1e-4) << cell << " " << u << " " << v;
                    // On its input face, its local coordinates giving that point.
                    ASSERT_TRUE(out.face == 0 || out.face == 1);
                    auto const& t = square.input[std::size_t(out.face)];
                    EXPECT_NEAR(t[0].x + out.u * (t[1].x - t[0].x) + out.v * (t[2].x - t[0].x), out.x, 1e-4);
                    EXPECT_NEAR(t[0].y + out.u * (t[1].y - t[0].y) + out.v * (t[2].y - t[0].y), out.y, 1e-4);
                    EXPECT_GE(out.u, -1e-6);
                    EXPECT_GE(out.v, -1e-6);
                    EXPECT_LE(out.u + out.v, 1.0 + 1e-6);
                }
    }
}

TEST(MappingBuild, VerticesPushedOffAFoldedEdgeTakeTheMapAlongWhole) {
    // The diagonal's vertices pushed off it onto the flat lower triangle while the upper one rises
    // at 45 degrees: the triangles above the diagonal now reach over both input triangles.
    DriftedSquare const square(0.5, DriftedSquare::eAcross, 1.0);
    MappingImp const mapping(square.source());
    // Each diagonal vertex answers where it now lies (on the lower triangle).
    for (int i = 1; i < DriftedSquare::kN; ++i) {
        double const bump = 0.5 * std::pow(std::sin(std::numbers::pi * i / DriftedSquare::kS), 2) / std::sqrt(2.0);
        double const x = i + bump, y = i - bump;
        int const ci = int(std::floor(x / DriftedSquare::kSide)), cj = int(std::floor(y / DriftedSquare::kSide));
        SurfacePoint out;
        ASSERT_TRUE(mapping.mapLocation(query(ci + 2 * cj, x / DriftedSquare::kSide - ci, 1.0 - (y / DriftedSquare::kSide - cj)), out)) << i;
        EXPECT_NEAR(out.x, x, 1e-5) << i;
        EXPECT_NEAR(out.y, y, 1e-5) << i;
        EXPECT_NEAR(out.z, 0.0, 1e-5) << i;
    }
    // Everywhere: on the face it names, and whole, neighbouring queries landing close together (a
    // step of the query grid is 1/32 of a working square; the upper triangle stretches a step by up
    // to sqrt(3)).
    constexpr int kSteps = 128;
    double const step = double(DriftedSquare::kSide) / kSteps;
    for (int cell = 0; cell < 4; ++cell) {
        std::vector<vxLinear::Point> row(kSteps + 1), previous;
        for (int j = 0; j <= kSteps; ++j) {
            for (int i = 0; i <= kSteps; ++i) {
                double const u = double(i) / kSteps, v = double(j) / kSteps;
                SurfacePoint out;
                ASSERT_TRUE(mapping.mapLocation(query(cell, u, v), out)) << cell << " " << u << " " << v;
                ASSERT_TRUE(out.face == 0 || out.face == 1);
                auto const& t = square.input[std::size_t(out.face)];
                vxLinear::Point const onFace = t[0] + (t[1] - t[0]) * out.u + (t[2] - t[0]) * out.v;
                vxLinear::Point const at(out.x, out.y, out.z);
                EXPECT_LT((onFace - at).length(), 1e-6) << cell << " " << u << " " << v;
                EXPECT_GE(out.u, -1e-6);
                EXPECT_GE(out.v, -1e-6);
                EXPECT_LE(out.u + out.v, 1.0 + 1e-6);
                row[std::size_t(i)] = at;
                if (i > 0) {
                    EXPECT_LT((at - row[std::size_t(i - 1)]).length(), 3.0 * step) << cell << " " << u << " " << v;
                }
                if (j > 0) {
                    EXPECT_LT((at - previous[std::size_t(i)]).length(), 3.0 * step) << cell << " " << u << " " << v;
                }
            }
            previous = row;
        }
    }
}

// A coarse input under a finer working mesh: the square [0, 8]^2 as a fan of eight triangles round
// its centre (4, 4), under a working grid of unit squares with the records the engine gives it
// (one per coarse face a vertex lies on, three or more at the fan's corners). The smoothing moved
// the working vertex at `from` alone, by `push`; the cell coordinates (2 x 2 cells of 4 units)
// follow the working positions, so on this flat input the map should answer each query with the
// point its cell coordinates give. With a `rise`, the fan's rim goes up and down by it from one
// rim point to the next (the square's corners up, the middles of its sides down), a saddle whose
// faces' angles at the centre add up to more than a full turn; every working vertex, moved or
// not, then lies on the surface over its (x, y).
struct CoarseFan : DriftedCells {
    std::vector<std::array<vxLinear::Point, 3>> input;

    CoarseFan(vxLinear::Point const& from, double pushX, double pushY, double rise = 0.0) {
        vxLinear::Point const centre(4, 4, 0);
        vxLinear::Point const rim[8] = {{0, 0, rise}, {4, 0, -rise}, {8, 0, rise}, {8, 4, -rise},
                                        {8, 8, rise}, {4, 8, -rise}, {0, 8, rise}, {0, 4, -rise}};
        for (int k = 0; k < 8; ++k) input.push_back({centre, rim[k], rim[(k + 1) % 8]});
        mesh = workingGrid();
        for (TopoMeshVertex q : mesh->vertices()) {
            vxLinear::Point const p = q->point();
            auto* list = new VertexOriginList;
            for (int f = 0; f < 8; ++f) {
                double u, v;
                if (!over(f, p.x, p.y, u, v)) continue;
                list->push_back(originRecord(f, u, v, vxLinear::Point(p.x, p.y, onSurface(f, u, v).z)));
            }
            replaceVertexOriginList(q, list);
            double const x = p == from ? p.x + pushX : p.x, y = p == from ? p.y + pushY : p.y;
            moveTo(q, surfaceAt(x, y));
        }
    }

    // Whether face f lies over (x, y), at local coordinates (u, v).
    bool over(int f, double x, double y, double& u, double& v) const {
        auto const& t = input[std::size_t(f)];
        double const e1x = t[1].x - t[0].x, e1y = t[1].y - t[0].y, e2x = t[2].x - t[0].x, e2y = t[2].y - t[0].y;
        double const dx = x - t[0].x, dy = y - t[0].y, det = e1x * e2y - e1y * e2x;
        u = (dx * e2y - dy * e2x) / det;
        v = (e1x * dy - e1y * dx) / det;
        return u >= 0.0 && v >= 0.0 && u + v <= 1.0;
    }
    vxLinear::Point onSurface(int f, double u, double v) const {
        auto const& t = input[std::size_t(f)];
        return t[0] + (t[1] - t[0]) * u + (t[2] - t[0]) * v;
    }
    vxLinear::Point surfaceAt(double x, double y) const {
        for (int f = 0; f < 8; ++f)
            if (double u, v; over(f, x, y, u, v)) return vxLinear::Point(x, y, onSurface(f, u, v).z);
        return vxLinear::Point(x, y, 0.0);
    }
};

TEST(MappingBuild, AVertexMovedOffTheFacesItWasOnTakesTheMapAlong) {
    // The centre pushed into three different faces of its fan: the working triangles round it then
    // reach over faces that meet only at the input vertex, and one of them holds that vertex. And a
    // vertex on the spoke to (8, 4) pushed past the spoke to (8, 0), onto a face its records do not
    // name.
    struct Case {
        double x0, y0, x, y;
    };
    for (Case const c : {Case{4, 4, 0.6, 0.25}, Case{4, 4, -0.3, 0.55}, Case{4, 4, 0.45, -0.5}, Case{5, 4, -0.4, -0.7}}) {
        SCOPED_TRACE(testing::Message() << "vertex " << c.x0 << " " << c.y0 << " push " << c.x << " " << c.y);
        CoarseFan const fan(vxLinear::Point(c.x0, c.y0, 0.0), c.x, c.y);
        MappingImp const mapping(fan.source());
        // Where the vertex now lies, and everywhere on a fine grid of queries: the point the cell
        // coordinates give, on the face it names (so the map is whole across every cut).
        std::vector<std::array<double, 3>> queries;
        double const X = (c.x0 + c.x) / CoarseFan::kSide, Y = (c.y0 + c.y) / CoarseFan::kSide;
        int const ci = int(std::floor(X)), cj = int(std::floor(Y));
        queries.push_back({double(ci + 2 * cj), X - ci, 1.0 - (Y - cj)});
        constexpr int kSteps = 32;
        for (int cell = 0; cell < 4; ++cell)
            for (int i = 0; i <= kSteps; ++i)
                for (int j = 0; j <= kSteps; ++j) queries.push_back({double(cell), double(i) / kSteps, double(j) / kSteps});
        for (auto const& q : queries) {
            int const cell = int(q[0]);
            SurfacePoint out;
            ASSERT_TRUE(mapping.mapLocation(query(cell, q[1], q[2]), out)) << cell << " " << q[1] << " " << q[2];
            double const x = (cell % 2 + q[1]) * CoarseFan::kSide, y = (cell / 2 + 1.0 - q[2]) * CoarseFan::kSide;
            EXPECT_NEAR(out.x, x, 1e-4) << cell << " " << q[1] << " " << q[2];
            EXPECT_NEAR(out.y, y, 1e-4) << cell << " " << q[1] << " " << q[2];
            ASSERT_TRUE(out.face >= 0 && out.face < 8);
            auto const& t = fan.input[std::size_t(out.face)];
            EXPECT_NEAR(t[0].x + out.u * (t[1].x - t[0].x) + out.v * (t[2].x - t[0].x), out.x, 1e-4);
            EXPECT_NEAR(t[0].y + out.u * (t[1].y - t[0].y) + out.v * (t[2].y - t[0].y), out.y, 1e-4);
            EXPECT_GE(out.u, -1e-6);
            EXPECT_GE(out.v, -1e-6);
            EXPECT_LE(out.u + out.v, 1.0 + 1e-6);
        }
    }
}

TEST(MappingBuild, AVertexMovedRoundASaddleTakesTheMapAlongAndTheMapStaysWhole) {
    // The saddle's faces make more than two and a half turns at its centre, and the centre vertex
    // pushed onto the face between the spokes to (8, 0) and (8, 4) lies more than a half turn round
    // the centre from its neighbour on the spoke to (0, 4) either way: the working edge between
    // them has no straight layout round the centre, only the way through it. Pushed the other way,
    // the vertex lies that far from its neighbour on the spoke to (4, 8).
    struct Case {
        double x, y;
    };
    for (Case const c : {Case{0.6, -0.22}, Case{-0.55, 0.2}}) {
        SCOPED_TRACE(testing::Message() << "push " << c.x << " " << c.y);
        CoarseFan const fan(vxLinear::Point(4, 4, 0), c.x, c.y, 2.0);
        MappingImp const mapping(fan.source());
        // Where the vertex now lies: its own point.
        vxLinear::Point const moved = fan.surfaceAt(4 + c.x, 4 + c.y);
        double const X = moved.x / CoarseFan::kSide, Y = moved.y / CoarseFan::kSide;
        int const ci = int(std::floor(X)), cj = int(std::floor(Y));
        SurfacePoint out;
        ASSERT_TRUE(mapping.mapLocation(query(ci + 2 * cj, X - ci, 1.0 - (Y - cj)), out));
        EXPECT_LT((vxLinear::Point(out.x, out.y, out.z) - moved).length(), 1e-4);
        // Everywhere: on the face it names, and whole, neighbouring queries landing close together
        // (a step of the query grid is 1/32 of a working square; the saddle's slopes stretch a step
        // by up to sqrt(2), and the map round the centre by a little more).
        constexpr int kSteps = 128;
        double const step = double(CoarseFan::kSide) / kSteps;
        double worst = 0.0;
        for (int cell = 0; cell < 4; ++cell) {
            std::vector<vxLinear::Point> row(kSteps + 1), previous;
            for (int j = 0; j <= kSteps; ++j) {
                for (int i = 0; i <= kSteps; ++i) {
                    double const u = double(i) / kSteps, v = double(j) / kSteps;
                    ASSERT_TRUE(mapping.mapLocation(query(cell, u, v), out)) << cell << " " << u << " " << v;
                    ASSERT_TRUE(out.face >= 0 && out.face < 8);
                    vxLinear::Point const at(out.x, out.y, out.z);
                    EXPECT_LT((fan.onSurface(out.face, out.u, out.v) - at).length(), 1e-6) << cell << " " << u << " " << v;
                    EXPECT_GE(out.u, -1e-6);
                    EXPECT_GE(out.v, -1e-6);
                    EXPECT_LE(out.u + out.v, 1.0 + 1e-6);
                    row[std::size_t(i)] = at;
                    if (i > 0) worst = std::max(worst, (at - row[std::size_t(i - 1)]).length());
                    if (j > 0) worst = std::max(worst, (at - previous[std::size_t(i)]).length());
                }
                previous = row;
            }
        }
        EXPECT_LT(worst, 3.0 * step) << worst / step;
    }
}

TEST(MappingBuild, FacesThatAreNotTrianglesAddNothing) {
    TopoMesh mesh;
    std::vector<TopoMeshVertex> v;
    for (int j = 0; j <= 1; ++j)
        for (int i = 0; i <= 2; ++i) v.push_back(mesh.allocVertex(vxLinear::Point(i, j, 0)));
    mesh.allocQuad(v[0], v[1], v[4], v[3]);
    mesh.allocTriangle(v[1], v[2], v[5]);
    mesh.allocTriangle(v[1], v[5], v[4]);
    topotest::twinByReference(mesh);
    for (TopoMeshVertex q : mesh.vertices()) {
        setVertexCell(q, 0);
        setVertexCellU(q, float(q->point().x / 2));
        setVertexCellV(q, float(q->point().y));
    }
    setVertexCellU(v[0], 0.5f); // the seed: its outgoing edge lies in the quad
    setVertexCellV(v[0], 0.5f);
    MappingSource source;
    source.mesh = &mesh;
    source.patchCount = 1;
    source.hasCells = true;
    source.locate = [](int, TopoMeshVertex q, double& u, double& w) {
        u = getVertexCellU(q);
        w = getVertexCellV(q);
        return true;
    };
    MappingImp const mapping(source);
    EXPECT_TRUE(mapping.cellMap(0).triangles.empty());
    EXPECT_TRUE(mapping.cellMap(0).vertices.empty());
}

// ---- queries on hand-made cell maps

std::int32_t i32At(std::string const& bytes, std::size_t at) {
    std::int32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

MapVertex mapVertex(float u, float v, std::vector<int> faces) {
    MapVertex m;
    m.u = u;
    m.v = v;
    for (int f : faces) {
        m.origins.push_back(originRecord(f, u + 10 * f, v, vxLinear::Point(u, v, f)));
    }
    return m;
}

MappingImp mappingOf(std::vector<MapVertex> vertices, std::vector<std::array<int, 3>> triangles) {
    auto map = std::make_unique<CellMap>();
    for (auto& v : vertices) map->vertices.push_back(std::move(v));
    for (auto const& t : triangles) {
        MappingImp::MapTriangle m;
        std::copy(t.begin(), t.end(), m.index);
        map->triangles.push_back(m);
    }
    MappingImp::CellMaps maps;
    maps.push_back(std::move(map));
    return MappingImp(std::move(maps));
}

TEST(MappingQuery, EdgeCasesOfTheDistanceAndWeightTests) {
    double const nan = std::numeric_limits<double>::quiet_NaN();
    // The unit triangle (0, 0), (1, 0), (0, 1), and a flat one (0, 2), (1, 2), (0, 2.04) whose
    // weight of its third corner is 25 times its distance to the first edge.
    MappingImp const mapping = mappingOf({mapVertex(0, 0, {3}), mapVertex(1, 0, {3}), mapVertex(0, 1, {3}),
                                          mapVertex(0, 2, {5}), mapVertex(1, 2, {5}), mapVertex(0, 2.04f, {5})},
                                         {{0, 1, 2}, {3, 4, 5}});
    struct Case {
        char const* what;
        SurfacePoint in;
        bool maps;
        int face;
    } const cases[] = {
        {"inside", query(0, 0.25, 0.25), true, 3},
        {"face index = cell-map count", query(1, 0.25, 0.25), false, 0},
        {"negative face index", query(-1, 0.25, 0.25), false, 0},
        {"0.0005 outside", query(0, 0.5, -0.0005), true, 3},
        {"0.002 outside", query(0, 0.5, -0.002), false, 0},
        {"weight -0.005 (0.0002 outside)", query(0, 0.5, 2 - 0.005 * 0.04), true, 5},
        {"weight -0.02 (0.0008 outside)", query(0, 0.5, 2 - 0.02 * 0.04), false, 0},
        {"weights summing to 1.005 (0.0002 outside)", query(0, 0.5025, 2.0201), true, 5},
        {"weights summing to 1.02 (0.0008 outside)", query(0, 0.51, 2.0204), false, 0},
        {"u not a number", query(0, nan, 0.25), false, 0},
        {"v not a number", query(0, 0.25, nan), false, 0},
        {"u beyond float", query(0, 1e300, 0.25), false, 0},
        {"v infinite", query(0, 0.25, -std::numeric_limits<double>::infinity()), false, 0},
    };
    for (Case const& c : cases) {
        SurfacePoint out = kUntouched;
        ASSERT_EQ(mapping.mapLocation(c.in, out), c.maps) << c.what;
        if (!c.maps) {
            EXPECT_TRUE(sameBits(out, kUntouched)) << c.what;
            continue;
        }
        EXPECT_EQ(out.face, c.face) << c.what;
        // The records carry the map vertex's own (u, v) as x, y: the blend gives the query back.
        EXPECT_NEAR(out.x, c.in.u, 1e-6) << c.what;
        EXPECT_NEAR(out.y, c.in.v, 1e-6) << c.what;
        EXPECT_NEAR(out.u, c.in.u + 10 * c.face, 1e-6) << c.what;
        EXPECT_DOUBLE_EQ(out.z, c.face) << c.what;
    }
}

TEST(MappingQuery, DegenerateAndBrokenTrianglesAreSkipped) {
    // Before the good triangle: one with a corner twice (a zero-length edge), one with its corners
    // on a line (zero area), one with an index past the vertices and one with a negative index.
    MappingImp const mapping = mappingOf({mapVertex(0, 0, {1}), mapVertex(1, 0, {1}), mapVertex(0, 1, {1}),
                                          mapVertex(0.5f, 0, {1}), mapVertex(0.25f, 0.25f, {2})},
                                         {{0, 0, 2}, {0, 3, 1}, {0, 1, 9}, {-1, 1, 2}, {0, 1, 2}});
    SurfacePoint out;
    ASSERT_TRUE(mapping.mapLocation(query(0, 0.2, 0.3), out));
    EXPECT_EQ(out.face, 1);
    EXPECT_TRUE(std::isfinite(out.u) && std::isfinite(out.v));
    EXPECT_NEAR(out.x, 0.2, 1e-6);
    EXPECT_NEAR(out.y, 0.3, 1e-6);
}

TEST(MappingQuery, TheFirstTriangleWinsATieAndCornersNeedACommonFace) {
    // Two copies of the unit triangle on different input faces: the first one answers. A third
    // triangle whose corners share no input face, and a fourth with a corner without records.
    MappingImp const mapping = mappingOf(
        {mapVertex(0, 0, {4, 1}), mapVertex(1, 0, {1, 4}), mapVertex(0, 1, {4, 1}), mapVertex(0, 0, {7}),
         mapVertex(1, 0, {4, 1}), mapVertex(0, 1, {1, 4}), mapVertex(5, 5, {1}), mapVertex(6, 5, {2}),
         mapVertex(5, 6, {1}), mapVertex(5, 8, {}), mapVertex(6, 8, {1}), mapVertex(5, 9, {1})},
        {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}});
    SurfacePoint out;
    ASSERT_TRUE(mapping.mapLocation(query(0, 0.3, 0.3), out));
    EXPECT_EQ(out.face, 4); // the first record of the first corner that the others share
    SurfacePoint untouched = kUntouched;
    EXPECT_FALSE(mapping.mapLocation(query(0, 5.2, 5.2), untouched));
    EXPECT_FALSE(mapping.mapLocation(query(0, 5.2, 8.2), untouched));
    EXPECT_TRUE(sameBits(untouched, kUntouched));
}

TEST(MappingQuery, APointAtAMapVertexAnswersWithThatVertex) {
    // The corner vertex of the square at (1, 1) with its fan on face 1, and before it a triangle of
    // another sheet (face 2) that holds the corner strictly inside.
    MappingImp const mapping = mappingOf({mapVertex(0.8f, 0.8f, {2}), mapVertex(1.4f, 0.9f, {2}), mapVertex(0.9f, 1.4f, {2}),
                                          mapVertex(1, 1, {1}), mapVertex(0.5f, 1, {1}), mapVertex(1, 0.5f, {1})},
                                         {{0, 1, 2}, {4, 3, 5}});
    SurfacePoint out;
    ASSERT_TRUE(mapping.mapLocation(query(0, 1.0, 1.0), out));
    EXPECT_EQ(out.face, 1);
    EXPECT_DOUBLE_EQ(out.x, 1.0);
    EXPECT_DOUBLE_EQ(out.y, 1.0);
    EXPECT_DOUBLE_EQ(out.z, 1.0);
    // Next to the vertex the triangle holding the point deepest still answers.
    ASSERT_TRUE(mapping.mapLocation(query(0, 0.99, 0.99), out));
    EXPECT_EQ(out.face, 2);

    // Without the fan, the vertex at the square's corner still answers there, with its first
    // record; a vertex inside the square that no triangle has answers nothing.
    MappingImp const fanless = mappingOf({mapVertex(0.8f, 0.8f, {2}), mapVertex(1.4f, 0.9f, {2}),
                                          mapVertex(0.9f, 1.4f, {2}), mapVertex(1, 1, {1, 3}), mapVertex(0.3f, 0.3f, {1})},
                                         {{0, 1, 2}});
    ASSERT_TRUE(fanless.mapLocation(query(0, 1.0, 1.0), out));
    EXPECT_EQ(out.face, 1);
    EXPECT_DOUBLE_EQ(out.x, 1.0);
    EXPECT_DOUBLE_EQ(out.y, 1.0);
    ASSERT_TRUE(fanless.mapLocation(query(0, 0.99, 0.99), out));
    EXPECT_EQ(out.face, 2);
    SurfacePoint untouched = kUntouched;
    EXPECT_FALSE(fanless.mapLocation(query(0, 0.3, 0.3), untouched));
    EXPECT_TRUE(sameBits(untouched, kUntouched));
}

TEST(MappingQuery, APointOnASideAnswersFromTheSideEdgeUnderAFold) {
    // The side v = 0 of the square holds a locked chain (0, 0), (0.5, 0), (1, 0) on input face 1.
    // Next to the side the coordinates fold: the chain's triangle (0.5, 0), (1, 0), (0.9, -0.02)
    // turns over, and a triangle of vertices off the chain (face 2), listed first, lies over the
    // side between 0.5 and about 0.9. The neighbour across the side lays the chain alike, so a point
    // of the side must blend the chain's two vertices alone; points off the side keep the deepest.
    MappingImp const mapping = mappingOf({mapVertex(0, 0, {1}), mapVertex(0.5f, 0, {1, 2}), mapVertex(1, 0, {1}),
                                          mapVertex(0.9f, -0.02f, {1, 2}), mapVertex(0.85f, 0.01f, {2}),
                                          mapVertex(0.5f, 0.5f, {1, 2})},
                                         {{1, 3, 4}, {0, 1, 5}, {1, 2, 3}, {1, 4, 5}});
    struct Case {
        double u, v;
        int face;
        double x, y;
    } const cases[] = {
        {0.7, 0.0, 1, 0.7, 0.0},   // on the side under the fold: the chain's edge
        {0.25, 0.0, 1, 0.25, 0.0}, // on the side away from the fold
        {0.7, 0.004, 2, 0.7, 0.004}, // inside, next to the side: the triangle over it
    };
    for (Case const& c : cases) {
        SurfacePoint out;
        ASSERT_TRUE(mapping.mapLocation(query(0, c.u, c.v), out)) << c.u << ", " << c.v;
        EXPECT_EQ(out.face, c.face) << c.u << ", " << c.v;
        EXPECT_NEAR(out.x, c.x, 1e-6) << c.u << ", " << c.v;
        EXPECT_NEAR(out.y, c.y, 1e-6) << c.u << ", " << c.v;
    }
}

// ---- the stream

// A cell map of a square of n x n grid squares (two triangles each) whose map vertex (i, j) sits at
// (i / n, j / n) and at the working position (x0 + i / n, j / n, 0), with one record there on input
// face 0. The vertices on the square's sides but its corners sit a float step outside, as the cell
// maps keep every vertex off the side lines that no locked chain holds there.
std::unique_ptr<CellMap> gridCellMap(int cell, int n, double x0) {
    auto map = std::make_unique<CellMap>();
    map->cell = cell;
    auto off = [n](int i, int other) {
        float const x = float(i) / float(n);
        if (other == 0 || other == n) return x;
        return i == 0 ? std::nextafter(0.0f, -1.0f) : i == n ? std::nextafter(1.0f, 2.0f) : x;
    };
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            MapVertex m = mapVertex(off(i, j), off(j, i), {0});
            m.x = m.origins[0].point.x = x0 + double(i) / n;
            m.y = m.origins[0].point.y = double(j) / n;
            m.z = m.origins[0].point.z = 0.0;
            map->vertices.push_back(std::move(m));
        }
    auto at = [n](int i, int j) { return j * (n + 1) + i; };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            map->triangles.push_back({{at(i, j), at(i + 1, j), at(i + 1, j + 1)}});
            map->triangles.push_back({{at(i, j), at(i + 1, j + 1), at(i, j + 1)}});
        }
    return map;
}

// Cells 0 and 1 of 4 x 4 squares side by side, sharing cell 0's side u = 1.
MappingImp::CellMaps cellsSideBySide() {
    MappingImp::CellMaps maps;
    maps.push_back(gridCellMap(0, 4, 0.0));
    maps.push_back(gridCellMap(1, 4, 1.0));
    return maps;
}

// Lays map vertex `copyOf` of `map` a second time at (u, v) (another place of the same working
// vertex); returns the new vertex's index.
int layAgain(CellMap& map, int copyOf, float u, float v) {
    MapVertex m = map.vertices[std::size_t(copyOf)];
    m.u = u;
    m.v = v;
    map.vertices.push_back(std::move(m));
    return int(map.vertices.size()) - 1;
}

// The answer of `mapping` at (u, v) of cell `cell`, which must map.
vxLinear::Point answerAt(MappingImp const& mapping, int cell, double u, double v) {
    SurfacePoint out;
    EXPECT_TRUE(mapping.mapLocation(query(cell, u, v), out)) << cell << " " << u << " " << v;
    return vxLinear::Point(out.x, out.y, out.z);
}

// Round a node of valence other than 4 the frames of its cells do not close up, and a cell map can
// hold a second layout over a point of a side: the wedge between the two places of a vertex laid
// both straight and as the neighbour across another side lays it, or a triangle of another sheet.
// Deeper over the point than the triangle that both cells of the side lay out alike, it answered
// for the side from the one cell, apart from the other (a tenth to nearly half a quad next to the
// node). Here cells 0 and 1 of 4 x 4 squares share cell 0's side u = 1 (the map vertices at its
// ends are at the same positions as cell 1's at u = 0), and cell 0 also lays the working vertex at
// (0.5, 0.5) at (1.5, 0.875), beyond the side, with the wedge to the vertex at (0.5, 1) over the
// side from v = 0.69 to 0.94, and a triangle of another sheet (the vertices at (0.75, 0.5),
// (1, 0.5) and (1, 0.75) laid at (0.8, 0.4), (1.2, 0.4) and (1.2, 0.8)) over the side from 0.4 to
// 0.6. Every point of the side maps to the same place from both cells, and inside the square next
// to the side the grid's triangles answer, not the wedge.
TEST(MappingQuery, BothCellsOfASideAnswerFromALayoutTheyShare) {
    MappingImp::CellMaps maps = cellsSideBySide();
    CellMap& first = *maps[0];
    auto add = [&first](int copyOf, float u, float v) { return layAgain(first, copyOf, u, v); };
    int const middle = 2 * 5 + 2, top = 4 * 5 + 2; // (0.5, 0.5) and (0.5, 1)
    int const beyond = add(middle, 1.5f, 0.875f);
    first.triangles.push_back({{top, middle, beyond}});
    int const a = add(2 * 5 + 3, 0.8f, 0.4f), b = add(2 * 5 + 4, 1.2f, 0.4f), c = add(3 * 5 + 4, 1.2f, 0.8f);
    first.triangles.push_back({{a, b, c}});
    MappingImp const mapping(std::move(maps));

    auto map = [&mapping](int cell, double u, double v) { return answerAt(mapping, cell, u, v); };
    for (int i = 1; i < 48; ++i) {
        double const s = i / 48.0;
        SCOPED_TRACE(s);
        vxLinear::Point const fromFirst = map(0, 1.0, s), fromSecond = map(1, 0.0, s);
        EXPECT_LT((fromFirst - fromSecond).length(), 1e-6);
        EXPECT_NEAR(fromSecond.x, 1.0, 1e-6);
        EXPECT_NEAR(fromSecond.y, s, 1e-6);
    }
    // Inside the square next to the side the grid's triangle answers too, not the wedge over it,
    // which maps its part onto the edge between its two vertices: only where nothing else holds
    // the point (beyond the side) does the wedge answer.
    vxLinear::Point const inside = map(0, 0.95, 0.85);
    EXPECT_NEAR(inside.x, 0.95, 1e-6);
    EXPECT_NEAR(inside.y, 0.85, 1e-6);
    EXPECT_NEAR(map(0, 1.1, 0.85).x, 0.5, 1e-6);
}

// Just inside a shared side the map runs on from the side. Cells 0 and 1 of 4 x 4 squares share
// cell 0's side u = 1, and cell 0 also holds a triangle of another sheet over the side from
// v = 0.4 to 0.6 (the vertices at (0.75, 0.5), (1, 0.5) and (1, 0.75) laid at (0.8, 0.4),
// (1.2, 0.4) and (1.2, 0.8)), deeper there than the grid's triangles next to the side. Both cells
// agree on the side itself; a point a little inside cell 0 once answered from the other sheet, an
// eighth of a quad away from the same point a little inside cell 1.
TEST(MappingQuery, JustInsideASharedSideBothCellsAnswerFromTheSheetOfTheSide) {
    MappingImp::CellMaps maps = cellsSideBySide();
    CellMap& first = *maps[0];
    auto add = [&first](int copyOf, float u, float v) { return layAgain(first, copyOf, u, v); };
    int const a = add(2 * 5 + 3, 0.8f, 0.4f), b = add(2 * 5 + 4, 1.2f, 0.4f), c = add(3 * 5 + 4, 1.2f, 0.8f);
    first.triangles.push_back({{a, b, c}});
    MappingImp const mapping(std::move(maps));

    auto map = [&mapping](int cell, double u, double v) { return answerAt(mapping, cell, u, v); };
    for (double const inset : {1e-6, 1e-4})
        for (double const s : {0.42, 0.45, 0.5, 0.55, 0.58}) {
            SCOPED_TRACE(testing::Message() << "inset " << inset << " at " << s);
            vxLinear::Point const fromFirst = map(0, 1.0 - inset, s), fromSecond = map(1, inset, s);
            EXPECT_NEAR(fromFirst.x, 1.0 - inset, 1e-6);
            EXPECT_NEAR(fromFirst.y, s, 1e-6);
            EXPECT_LT((fromFirst - fromSecond).length(), 2.0 * inset + 1e-6);
        }
    // Farther inside the other sheet, deeper there, still answers: the fixture holds two sheets.
    vxLinear::Point const deeper = map(0, 0.95, 0.45);
    EXPECT_GT((deeper - vxLinear::Point(0.95, 0.45, 0.0)).length(), 0.05);
}

// Where no pair of the two cells' triangles over a point of their side agrees, both cells answer
// with the lower cell's part of the closest pair. Round a node whose quads meet at sharp corners on
// the surface, one working triangle can cover the corners of both cells of a side, which no one
// layout of it in the two squares can reconcile; the lower cell also held a triangle of another
// sheet, deeper over the side, and each cell answered from its own, a third of a quad apart. Here
// cells 0 and 1 of 4 x 4 squares share cell 0's side u = 1; cell 1 lays its side vertex at v = 0.5
// at v = 0.4 (its layout of the side runs apart from cell 0's by up to a tenth of a quad), and
// cell 0 also holds a triangle of another sheet over the side from v = 0.33 to 0.67 (the vertices
// at (0.5, 0.25), (0.5, 0.75) and (0.75, 0.5) laid at (0.7, 0.2), (0.7, 0.8) and (1.3, 0.5)).
TEST(MappingQuery, BothCellsOfASideAnswerAlikeWhereNoPairOfTheirTrianglesAgrees) {
    MappingImp::CellMaps maps = cellsSideBySide();
    CellMap& first = *maps[0];
    auto add = [&first](int copyOf, float u, float v) { return layAgain(first, copyOf, u, v); };
    int const a = add(1 * 5 + 2, 0.7f, 0.2f), b = add(3 * 5 + 2, 0.7f, 0.8f), c = add(2 * 5 + 3, 1.3f, 0.5f);
    first.triangles.push_back({{a, c, b}});
    maps[1]->vertices[2 * 5 + 0].v = 0.4f;
    MappingImp const mapping(std::move(maps));

    auto map = [&mapping](int cell, double u, double v) { return answerAt(mapping, cell, u, v); };
    for (double const s : {0.1, 0.3, 0.35, 0.4, 0.45, 0.5, 0.6, 0.65, 0.7, 0.9}) {
        SCOPED_TRACE(s);
        vxLinear::Point const fromFirst = map(0, 1.0, s), fromSecond = map(1, 0.0, s);
        EXPECT_LT((fromFirst - fromSecond).length(), 1e-6);
        EXPECT_NEAR(fromFirst.x, 1.0, 1e-6);
        EXPECT_NEAR(fromFirst.y, s, 1e-6);
    }
    // Inside the squares each cell keeps its own answers: cell 0's other sheet, deeper there, and
    // cell 1's layout next to its side.
    EXPECT_GT((map(0, 0.95, 0.5) - vxLinear::Point(0.95, 0.5, 0.0)).length(), 0.05);
    EXPECT_GT(std::fabs(map(1, 0.01, 0.45).y - 0.45), 0.01);
}

// Next to a corner of the square the map runs on from the corner. Round a node of valence other
// than 4 the walk can lay the corner vertex's fan almost wholly outside the square, and a triangle
// of another sheet covers the square next to the corner, deeper there than the fan: here cell 0's
// 4 x 4 grid with the vertices at (0.5, 0.5), (0.75, 0.5) and (0.5, 0.75) laid again at
// (-0.2, -0.2), (0.3, -0.2) and (-0.2, 0.3). The corner answers with its vertex; a point a
// millionth of the square from it once answered from the other sheet, half a quad away.
TEST(MappingQuery, NextToACornerTheMapRunsOnFromTheCorner) {
    MappingImp::CellMaps maps;
    maps.push_back(gridCellMap(0, 4, 0.0));
    CellMap& cell = *maps[0];
    auto add = [&cell](int copyOf, float u, float v) { return layAgain(cell, copyOf, u, v); };
    int const a = add(2 * 5 + 2, -0.2f, -0.2f), b = add(2 * 5 + 3, 0.3f, -0.2f), c = add(3 * 5 + 2, -0.2f, 0.3f);
    cell.triangles.push_back({{a, b, c}});
    MappingImp const mapping(std::move(maps));

    auto map = [&mapping](double u, double v) { return answerAt(mapping, 0, u, v); };
    struct Case {
        double u, v;
    } const cases[] = {{0.0, 0.0}, {1e-6, 0.0}, {0.0, 1e-6}, {1e-6, 1e-6}, {1e-4, 3e-4}};
    for (Case const& k : cases) {
        vxLinear::Point const at = map(k.u, k.v);
        EXPECT_NEAR(at.x, k.u, 1e-6) << k.u << " " << k.v;
        EXPECT_NEAR(at.y, k.v, 1e-6) << k.u << " " << k.v;
    }
    // Farther from the corner the other sheet, deeper there, still answers: the fixture holds two.
    EXPECT_GT((map(0.04, 0.03) - vxLinear::Point(0.04, 0.03, 0.0)).length(), 0.1);
}

// Next to a corner node of valence other than 4 the walk can lay two fans of one cell map apart,
// leaving a gap in the square that only the wedge between a vertex's two places covers, or nothing
// at all. A point of a shared side in such a gap mapped nowhere, or from the wedge, which maps its
// part of the square onto the edge between its two vertices, apart from the neighbour's answer.
// Here cells 0 and 1 of 4 x 4 squares share cell 0's side u = 1, cell 0 lacks the two triangles
// of its square at u 0.75 to 1, v 0.25 to 0.5, and the wedge between the vertex at (0.75, 0.25)
// and its second place at (1.1, 0.25) and the vertex at (0.75, 0.5) covers the gap's side from v
// 0.25 to 0.32: every point of that side maps from both cells, to the neighbour's answer, which the
// neighbour keeps; inside the gap the wedge answers.
TEST(MappingQuery, APointOfASideInAGapTakesTheNeighboursAnswer) {
    MappingImp::CellMaps maps = cellsSideBySide();
    CellMap& first = *maps[0];
    int const lowerLeft = 1 * 5 + 3, upperLeft = 2 * 5 + 3; // (0.75, 0.25) and (0.75, 0.5)
    auto const gap = [&](MappingImp::MapTriangle const& t) {
        return std::count_if(std::begin(t.index), std::end(t.index), [&](int i) {
                   MapVertex const& m = first.vertices[std::size_t(i)];
                   return m.u >= 0.75f && m.v >= 0.25f && m.v <= 0.5f;
               }) == 3;
    };
    std::size_t const before = first.triangles.size();
    first.triangles.erase(std::remove_if(first.triangles.begin(), first.triangles.end(), gap), first.triangles.end());
    ASSERT_EQ(first.triangles.size(), before - 2);
    MapVertex second = first.vertices[std::size_t(lowerLeft)];
    second.u = 1.1f;
    first.vertices.push_back(std::move(second));
    first.triangles.push_back({{lowerLeft, int(first.vertices.size()) - 1, upperLeft}});
    MappingImp const mapping(std::move(maps));

    for (int i = 1; i < 24; ++i) {
        double const s = 0.25 + 0.25 * i / 24.0;
        SCOPED_TRACE(s);
        SurfacePoint fromFirst, fromSecond;
        ASSERT_TRUE(mapping.mapLocation(query(0, 1.0, s), fromFirst));
        ASSERT_TRUE(mapping.mapLocation(query(1, 0.0, s), fromSecond));
        EXPECT_TRUE(sameBits(fromFirst, fromSecond));
        EXPECT_NEAR(fromSecond.x, 1.0, 1e-6);
        EXPECT_NEAR(fromSecond.y, s, 1e-6);
    }
    SurfacePoint inside;
    ASSERT_TRUE(mapping.mapLocation(query(0, 0.95, 0.26), inside));
    EXPECT_NEAR(inside.x, 0.75, 1e-6);
    EXPECT_FALSE(mapping.mapLocation(query(0, 0.95, 0.45), inside));
}

// Where both cells of the side hold only a wedge over a point of it (or one a wedge and the other
// nothing), both place it alike: the lower cell's wedge answers for both, or the one wedge there.
// Here cell 0 is as above, and cell 1 lacks its two triangles at u 0 to 0.25, v 0.25 to 0.5, with
// the wedge between the vertex at (0.25, 0.5), its second place at (-0.2, 0.375) and the vertex at
// (0.25, 0.25) over its side from v 0.32 to 0.43.
TEST(MappingQuery, BothCellsOfASideWithOnlyWedgesOverAPointAnswerAlike) {
    MappingImp::CellMaps maps = cellsSideBySide();
    auto cutAndWedge = [](CellMap& map, float low, float high, int a, int copied, int b, float u, float v) {
        auto const gap = [&](MappingImp::MapTriangle const& t) {
            return std::count_if(std::begin(t.index), std::end(t.index), [&](int i) {
                       MapVertex const& m = map.vertices[std::size_t(i)];
                       return m.u >= low && m.u <= high && m.v >= 0.25f && m.v <= 0.5f;
                   }) == 3;
        };
        map.triangles.erase(std::remove_if(map.triangles.begin(), map.triangles.end(), gap), map.triangles.end());
        MapVertex second = map.vertices[std::size_t(copied)];
        second.u = u;
        second.v = v;
        map.vertices.push_back(std::move(second));
        map.triangles.push_back({{a, int(map.vertices.size()) - 1, b}});
    };
    cutAndWedge(*maps[0], 0.75f, 1.1f, 1 * 5 + 3, 1 * 5 + 3, 2 * 5 + 3, 1.1f, 0.25f);
    cutAndWedge(*maps[1], -0.1f, 0.25f, 1 * 5 + 1, 2 * 5 + 1, 2 * 5 + 1, -0.2f, 0.375f);
    ASSERT_EQ(maps[0]->triangles.size(), 31u);
    ASSERT_EQ(maps[1]->triangles.size(), 31u);
    MappingImp const mapping(std::move(maps));
    int both = 0;
    for (int i = 1; i < 48; ++i) {
        double const s = 0.25 + 0.25 * i / 48.0;
        SCOPED_TRACE(s);
        SurfacePoint fromFirst = kUntouched, fromSecond = kUntouched;
        bool const first = mapping.mapLocation(query(0, 1.0, s), fromFirst);
        bool const second = mapping.mapLocation(query(1, 0.0, s), fromSecond);
        EXPECT_EQ(first, second);
        EXPECT_TRUE(sameBits(fromFirst, fromSecond));
        both += first && second;
        if (s < 0.43) {
            EXPECT_TRUE(first);
        }
    }
    EXPECT_GT(both, 20);
}

TEST(MappingStream, WriteReadWriteIsByteIdenticalAndAnswersIdentically) {
    for (bool const mirrored : {false, true}) {
        CellGrid grid(2, 2, 3, mirrored);
        std::unique_ptr<Mapping> const built(new MappingImp(grid.source()));
        std::string const first = streamOf(*built);
        std::unique_ptr<Mapping> const reread(readMapping(first));
        ASSERT_TRUE(reread);
        EXPECT_EQ(streamOf(*reread), first);
        for (int cell = -1; cell <= 4; ++cell)
            for (int i = -2; i <= 22; ++i)
                for (int j = -2; j <= 22; ++j) {
                    SurfacePoint const in = query(cell, i / 20.0, j / 20.0);
                    SurfacePoint a = kUntouched, b = kUntouched;
                    ASSERT_EQ(built->mapLocation(in, a), reread->mapLocation(in, b));
                    ASSERT_TRUE(sameBits(a, b)) << cell << " " << i << " " << j;
                }
    }
}

TEST(MappingStream, LayoutOfTheItems) {
    MappingImp const empty{MappingImp::CellMaps()};
    EXPECT_EQ(streamOf(empty), std::string(4, '\0'));

    MapVertex vertex = mapVertex(0.25f, 0.75f, {9});
    vertex.origins[0].marked = true;
    vertex.fillOrder = 6;
    vertex.x = 1.5;
    MappingImp const one = mappingOf({vertex}, {{0, 0, 0}});
    MemoryStream out;
    ASSERT_TRUE(one.writeToStream(out));
    // count, cell, T, one triangle, V, u, v, position, fill order, O, one record.
    ASSERT_EQ(out.bytes.size(), 4u + 4 + 4 + 12 + 4 + 4 + 4 + 24 + 4 + 4 + 56);
    EXPECT_EQ(out.writes, 11);
    auto i32 = [&out](std::size_t at) {
        std::int32_t v;
        std::memcpy(&v, out.bytes.data() + at, 4);
        return v;
    };
    EXPECT_EQ(i32(0), 1);
    EXPECT_EQ(i32(8), 1);
    EXPECT_EQ(i32(24), 1);
    float u, v;
    std::memcpy(&u, out.bytes.data() + 28, 4);
    std::memcpy(&v, out.bytes.data() + 32, 4);
    EXPECT_EQ(u, 0.25f);
    EXPECT_EQ(v, 0.75f);
    double x;
    std::memcpy(&x, out.bytes.data() + 36, 8);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(i32(60), 6);
    EXPECT_EQ(i32(64), 1);
    std::string const record = out.bytes.substr(68);
    EXPECT_EQ(i32(68), 9);
    EXPECT_EQ(record.substr(4, 4), std::string(4, '\0')); // padding written as zeros
    EXPECT_EQ(record[48], '\1');
    EXPECT_EQ(record.substr(49), std::string(7, '\0'));

    // Any non-zero marked byte reads as marked; padding is ignored (shown on the first record of a
    // real mapping: the hand-made one above breaks the reader's rules, a triangle on one vertex).
    EXPECT_FALSE(readMapping(out.bytes));
    std::string const sample = sampleStream(2);
    // The first cell map's vertices start after its triangles; walk to one with a record.
    std::size_t first = 12 + 12 * std::size_t(i32At(sample, 8)) + 4;
    for (int v = 0; v < i32At(sample, first - 4) && i32At(sample, first + 36) == 0; ++v) first += 40;
    ASSERT_GT(i32At(sample, first + 36), 0);
    first += 40;
    std::string odd = sample;
    odd[first + 48] = '\x02';
    odd[first + 5] = '\x55';
    odd[first + 52] = '\x55';
    std::unique_ptr<Mapping> const reread(readMapping(odd));
    ASSERT_TRUE(reread);
    std::string marked = sample;
    marked[first + 48] = '\x01';
    EXPECT_EQ(streamOf(*reread), marked);
}

TEST(MappingStream, AShortWriteIsReported) {
    std::string const full = sampleStream();
    CellGrid grid(2, 2, 2);
    MappingImp const mapping(grid.source());
    for (std::size_t limit : {std::size_t(0), std::size_t(3), std::size_t(100), full.size() - 1}) {
        MemoryStream out;
        out.writeLimit = limit;
        EXPECT_FALSE(mapping.writeToStream(out)) << limit;
    }
    MemoryStream exact;
    exact.writeLimit = full.size();
    EXPECT_TRUE(mapping.writeToStream(exact));
    EXPECT_EQ(exact.bytes, full);
}

TEST(MappingStream, ImplausibleCountsAndShortStreamsGiveNull) {
    auto i32 = [](std::int32_t v) { return std::string(reinterpret_cast<char const*>(&v), 4); };
    std::string const zeroVertex = std::string(8, '\0') + std::string(24, '\0') + i32(0);
    struct Case {
        char const* what;
        std::string bytes;
        bool reads;
    } const cases[] = {
        {"nothing", "", false},
        {"half a count", std::string(2, '\0'), false},
        {"no cell maps", i32(0), true},
        {"negative cell-map count", i32(-1), false},
        {"a million cell maps", i32(1000000), false},
        {"cell maps announced, none there", i32(999999), false},
        {"negative triangle count", i32(1) + i32(0) + i32(-4), false},
        {"too many triangles", i32(1) + i32(0) + i32(2147483647), false},
        {"many triangles announced, none there", i32(1) + i32(0) + i32(99999999), false},
        {"negative vertex count", i32(1) + i32(0) + i32(0) + i32(-1), false},
        {"too many vertices", i32(1) + i32(0) + i32(0) + i32(100000000), false},
        {"an empty cell map", i32(1) + i32(0) + i32(0) + i32(0), true},
        {"a cell map that is not its own cell", i32(1) + i32(7) + i32(0) + i32(0), false},
        {"a vertex without origins", i32(1) + i32(0) + i32(0) + i32(1) + zeroVertex + i32(0), true},
        {"negative origin count", i32(1) + i32(0) + i32(0) + i32(1) + zeroVertex + i32(-2), false},
        {"a million origins", i32(1) + i32(0) + i32(0) + i32(1) + zeroVertex + i32(1000000), false},
        {"a record cut short", i32(1) + i32(0) + i32(0) + i32(1) + zeroVertex + i32(1) + std::string(55, '\0'),
         false},
        {"a byte after the mapping", i32(0) + std::string(1, '\0'), false},
        {"a cell-map count that ends the stream early", i32(0) + i32(0) + i32(0) + i32(0), false},
    };
    for (Case const& c : cases) {
        std::unique_ptr<Mapping> const m(readMapping(c.bytes));
        EXPECT_EQ(bool(m), c.reads) << c.what;
        if (m) {
            EXPECT_EQ(streamOf(*m), c.bytes) << c.what;
        }
    }
    // Every proper prefix of a valid stream is refused.
    std::string const full = sampleStream();
    for (std::size_t n = 0; n < full.size(); ++n) {
        std::unique_ptr<Mapping> const m(readMapping(full.substr(0, n)));
        ASSERT_FALSE(m) << "a prefix of " << n << " of " << full.size() << " bytes read";
    }
}

} // namespace
