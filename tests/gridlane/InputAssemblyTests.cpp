// Building the working mesh from the host's input arrays: compaction, twins, origin records and
// their corner layouts, the characteristic size, and refusals of bad input.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "InputAssembly.h"
#include "LogCapture.h"
#include "lattix/BoundingBox.h"

using vxGeom::BoundingBox;
using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;

namespace {

// The host's input arrays, with the bounds grown as the host's position setter grows them.
struct Input {
    vx::vector<Point> vertices;
    vx::vector<bool> marked;
    vx::vector<vx::vector<int>> faces;
    BoundingBox bounds;

    int add(Point const& p, bool isMarked = false) {
        vertices.push_back(p);
        marked.push_back(isMarked);
        bounds.extend(vxLinear::PointFlt(float(p.x), float(p.y), float(p.z)));
        return int(vertices.size()) - 1;
    }
    bool assemble(AssembledInputMesh& out, std::string* error = nullptr) {
        return assembleInputMesh(vertices, marked, faces, bounds, out, error);
    }
};

// A grid of nx by ny unit quads in the plane z = 0; vertex (i, j) is number j * (nx + 1) + i and
// quad (i, j) is face j * nx + i with corners (i, j), (i+1, j), (i+1, j+1), (i, j+1). With
// `triangles` each quad becomes two triangles (lower right, upper left).
Input grid(int nx, int ny, bool triangles = false) {
    Input in;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) in.add(Point(i, j, 0));
    auto id = [nx](int i, int j) { return j * (nx + 1) + i; };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            int const a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
            if (triangles) {
                in.faces.push_back({a, b, c});
                in.faces.push_back({a, c, d});
            } else {
                in.faces.push_back({a, b, c, d});
            }
        }
    return in;
}

// A closed torus of n by m quads.
Input torus(int n, int m) {
    Input in;
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < n; ++i) {
            double const s = 2 * std::numbers::pi * i / n, t = 2 * std::numbers::pi * j / m;
            in.add(Point((3 + std::cos(t)) * std::cos(s), (3 + std::cos(t)) * std::sin(s), std::sin(t)));
        }
    auto id = [n, m](int i, int j) { return (j % m) * n + (i % n); };
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < n; ++i) in.faces.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)});
    return in;
}

std::vector<TopoMeshVertex> vertexList(TopoMesh const& mesh) {
    std::vector<TopoMeshVertex> out;
    for (TopoMeshVertex v : mesh.vertices()) out.push_back(v);
    return out;
}
std::vector<TopoMeshFace> faceList(TopoMesh const& mesh) {
    std::vector<TopoMeshFace> out;
    for (TopoMeshFace f : mesh.faces()) out.push_back(f);
    return out;
}
std::vector<Point> cornerPoints(TopoMeshFace f) {
    std::vector<Point> out;
    TopoMeshEdge h = f->edge();
    do {
        out.push_back(h->origin()->point());
        h = h->next();
    } while (h != f->edge());
    return out;
}

// The single-precision corner of an n-gon on the unit circle.
std::pair<double, double> circleCorner(int k, int n) {
    float const angle = float(k) * float(2.0 * std::numbers::pi / double(n));
    return {double(std::cos(angle)), double(std::sin(angle))};
}

} // namespace

TEST(InputAssembly, UnusedVertexIsDroppedAndLaterOnesMoveDown) {
    Input in;
    in.add(Point(0, 0, 0), false);
    in.add(Point(1, 0, 0), true);
    in.add(Point(10, 10, 10), true); // used by no face
    in.add(Point(1, 1, 0), false);
    in.add(Point(0, 1, 0), true);
    in.faces = {{0, 1, 3}, {0, 3, 4}};
    BoundingBox const bounds = in.bounds;

    AssembledInputMesh out;
    ASSERT_TRUE(in.assemble(out));
    ASSERT_TRUE(out.mesh);
    std::string why;
    EXPECT_TRUE(out.mesh->validate(&why)) << why;

    EXPECT_EQ(out.inputToWorking, (vx::vector<int>{0, 1, -1, 2, 3}));
    EXPECT_EQ(out.numWorkingVertices, 4);
    std::vector<TopoMeshVertex> const v = vertexList(*out.mesh);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0]->point(), Point(0, 0, 0));
    EXPECT_EQ(v[1]->point(), Point(1, 0, 0));
    EXPECT_EQ(v[2]->point(), Point(1, 1, 0));
    EXPECT_EQ(v[3]->point(), Point(0, 1, 0));
    std::vector<TopoMeshFace> const f = faceList(*out.mesh);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(cornerPoints(f[1]), (std::vector<Point>{Point(0, 0, 0), Point(1, 1, 0), Point(0, 1, 0)}));

    // The marked flags follow the compaction; the arrays that carried the input are emptied.
    EXPECT_EQ(in.marked, (vx::vector<bool>{false, true, false, true}));
    EXPECT_TRUE(in.vertices.empty());
    EXPECT_TRUE(in.faces.empty());
    // The dropped vertex has no surface and stays out of the box that sets the scale: the unit
    // square's (2 - 0.8) * 2/3, not the (30 - 8) * 2/3 of the host's bounds.
    EXPECT_EQ(out.bounds, BoundingBox(0, 0, 0, 1, 1, 0));
    EXPECT_NE(out.bounds, bounds);
    EXPECT_EQ(out.characteristicSize, characteristicSizeOf(out.bounds));
    EXPECT_NEAR(out.characteristicSize, 1.2 * 2 / 3, 1e-6);
    // Its records carry the compacted flags.
    ASSERT_EQ(getVertexOriginList(v[3])->size(), 1u);
    EXPECT_TRUE((*getVertexOriginList(v[3]))[0].marked);
    EXPECT_FALSE((*getVertexOriginList(v[2]))[0].marked);
}

TEST(InputAssembly, EdgesAreTwinnedAndEveryVertexHasAList) {
    struct Case {
        char const* name;
        Input input;
        int twinned, boundary;
    };
    Case cases[] = {
        {"quad grid", grid(3, 2), 2 * 7, 10},
        {"triangle grid", grid(3, 2, true), 2 * 13, 10},
        {"torus", torus(6, 4), 2 * 48, 0},
    };
    for (Case& c : cases) {
        int const numVertices = int(c.input.vertices.size());
        int const numFaces = int(c.input.faces.size());
        AssembledInputMesh out;
        ASSERT_TRUE(c.input.assemble(out)) << c.name;
        std::string why;
        EXPECT_TRUE(out.mesh->validate(&why)) << c.name << ": " << why;
        EXPECT_EQ(out.mesh->numVertices(), numVertices) << c.name;
        EXPECT_EQ(out.mesh->numFaces(), numFaces) << c.name;
        int twinned = 0, boundary = 0;
        for (TopoMeshEdge h : out.mesh->edges()) (h->twin() ? twinned : boundary) += 1;
        EXPECT_EQ(twinned, c.twinned) << c.name;
        EXPECT_EQ(boundary, c.boundary) << c.name;
        for (TopoMeshVertex v : out.mesh->vertices()) {
            ASSERT_NE(getVertexOriginList(v), nullptr) << c.name;
            // One record per face at the vertex; the valence counts one outgoing half-edge per face.
            EXPECT_EQ(int(getVertexOriginList(v)->size()), v->valence()) << c.name;
        }
    }
}

// The centre of a 2 x 2 quad grid is in four faces at four different corners.
TEST(InputAssembly, QuadMeshRecordsUseTheUnitSquare) {
    Input in = grid(2, 2);
    in.marked[4] = true;
    AssembledInputMesh out;
    ASSERT_TRUE(in.assemble(out));
    TopoMeshVertex const centre = vertexList(*out.mesh)[4];
    VertexOriginList const& list = *getVertexOriginList(centre);
    ASSERT_EQ(list.size(), 4u);
    struct Expected {
        int face;
        double u, v;
    };
    Expected const expected[] = {{0, 1, 1}, {1, 0, 1}, {2, 1, 0}, {3, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list[i].point.face, expected[i].face);
        EXPECT_EQ(list[i].point.u, expected[i].u) << "face " << expected[i].face;
        EXPECT_EQ(list[i].point.v, expected[i].v) << "face " << expected[i].face;
        EXPECT_EQ(Point(list[i].point.x, list[i].point.y, list[i].point.z), Point(1, 1, 0));
        EXPECT_TRUE(list[i].marked);
    }
}

// One layout for the whole mesh, chosen from the smallest and largest corner count.
TEST(InputAssembly, CornerLayoutTable) {
    struct Case {
        char const* name;
        std::function<Input()> make;
        int face; // the face whose corners are checked
        std::vector<std::pair<double, double>> corners;
    };
    auto mixed = [] {
        Input in = grid(2, 1);
        in.faces[1] = {1, 2, 5};
        in.faces.push_back({1, 5, 4});
        return in;
    };
    Case const cases[] = {
        {"all triangles: unit triangle", [] { return grid(1, 1, true); }, 1, {{0, 0}, {1, 0}, {0, 1}}},
        {"all quads: unit square", [] { return grid(1, 1); }, 0, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"triangle among quads: circle", mixed, 1, {circleCorner(0, 3), circleCorner(1, 3), circleCorner(2, 3)}},
        {"quad among triangles: circle", mixed, 0,
         {circleCorner(0, 4), circleCorner(1, 4), circleCorner(2, 4), circleCorner(3, 4)}},
    };
    for (Case const& c : cases) {
        Input in = c.make();
        std::vector<int> const corners(in.faces[c.face].begin(), in.faces[c.face].end());
        AssembledInputMesh out;
        ASSERT_TRUE(in.assemble(out)) << c.name;
        std::vector<TopoMeshVertex> const v = vertexList(*out.mesh);
        for (std::size_t k = 0; k < corners.size(); ++k) {
            VertexOrigin const* found = nullptr;
            for (VertexOrigin const& r : *getVertexOriginList(v[std::size_t(out.inputToWorking[std::size_t(corners[k])])]))
                if (r.point.face == c.face) found = &r;
            ASSERT_NE(found, nullptr) << c.name << " corner " << k;
            EXPECT_EQ(found->point.u, c.corners[k].first) << c.name << " corner " << k;
            EXPECT_EQ(found->point.v, c.corners[k].second) << c.name << " corner " << k;
        }
    }
    // The circle corners are the single-precision values of the rule, close to the exact ones.
    EXPECT_EQ(circleCorner(0, 3), (std::pair<double, double>{1.0, 0.0}));
    EXPECT_NEAR(circleCorner(1, 3).first, -0.5, 1e-7);
    EXPECT_NEAR(circleCorner(1, 3).second, std::sqrt(3.0) / 2, 1e-7);
    EXPECT_NEAR(circleCorner(2, 3).second, -std::sqrt(3.0) / 2, 1e-7);
}

// A face of many corners is built and gives every corner its record (circle layout).
TEST(InputAssembly, FacesOfManyCornersGiveRecordsToo) {
    for (int n : {16, 17, 1000}) {
        Input in;
        for (int k = 0; k < n; ++k) in.add(Point(std::cos(2 * std::numbers::pi * k / n), std::sin(2 * std::numbers::pi * k / n), 0));
        int const tip = in.add(Point(1, -1, 0));
        vx::vector<int> polygon;
        for (int k = 0; k < n; ++k) polygon.push_back(k);
        in.faces = {polygon, {1, 0, tip}};
        AssembledInputMesh out;
        ASSERT_TRUE(in.assemble(out)) << n;
        ASSERT_EQ(out.mesh->numFaces(), 2) << n;
        EXPECT_EQ(faceList(*out.mesh)[0]->numVertices(), n);
        std::string why;
        EXPECT_TRUE(out.mesh->validate(&why)) << why;
        std::vector<TopoMeshVertex> const v = vertexList(*out.mesh);
        std::size_t const fromPolygon = 1;
        for (int k = 2; k < n; ++k) {
            ASSERT_NE(getVertexOriginList(v[std::size_t(k)]), nullptr);
            ASSERT_EQ(getVertexOriginList(v[std::size_t(k)])->size(), fromPolygon) << n << " corner " << k;
            VertexOrigin const& o = getVertexOriginList(v[std::size_t(k)])->front();
            EXPECT_EQ(o.point.face, 0);
            EXPECT_EQ(o.point.u, circleCorner(k, n).first) << n << " corner " << k;
            EXPECT_EQ(o.point.v, circleCorner(k, n).second) << n << " corner " << k;
        }
        // The two shared corners keep their record of the triangle (circle layout, n = 3).
        VertexOriginList const& shared = *getVertexOriginList(v[1]);
        ASSERT_EQ(shared.size(), fromPolygon + 1);
        EXPECT_EQ(shared.back().point.face, 1);
        EXPECT_EQ(shared.back().point.u, circleCorner(0, 3).first);
        EXPECT_EQ(getVertexOriginList(v[std::size_t(tip)])->size(), 1u);
    }
}

TEST(InputAssembly, CharacteristicSize) {
    struct Case {
        BoundingBox box;
        double expected;
    };
    Case const cases[] = {
        {BoundingBox(0, 0, 0, 1, 2, 3), 2.4},              // (6 - 2.4) * 2/3
        {BoundingBox(-1, -1, -1, 1, 1, 1), (6 - 1.6) * 2 / 3},
        {BoundingBox(0, 0, 0, 4, 4, 0), (8 - 3.2) * 2 / 3}, // flat
        {BoundingBox(5, 5, 5, 5, 5, 5), 0},                 // one point
        {BoundingBox(), 0},                                 // no position at all
    };
    for (Case const& c : cases) EXPECT_NEAR(characteristicSizeOf(c.box), c.expected, 1e-6);
    // The steps in their precisions: -0.8 M rounded to float, the rest in double, stored as float.
    EXPECT_EQ(characteristicSizeOf(BoundingBox(0, 0, 0, 1, 2, 3)), float((6.0 + double(float(-0.8 * 3.0))) * 2.0 / 3.0));
}

// Bad input is refused before anything changes, with one log line naming the fault.
TEST(InputAssembly, BadInputIsRefusedAndLeftUntouched) {
    struct Case {
        char const* name;
        std::function<void(Input&)> spoil;
        char const* error;
    };
    Case const cases[] = {
        {"corner beyond the vertices", [](Input& in) { in.faces[1][2] = 9; },
         "Input face 1 corner 2 names vertex 9; the vertices are numbered 0 to 8"},
        {"negative corner", [](Input& in) { in.faces[3][0] = -1; },
         "Input face 3 corner 0 names vertex -1; the vertices are numbered 0 to 8"},
        {"no vertices", [](Input& in) { in.vertices.clear(); in.marked.clear(); },
         "Input face 0 corner 0 names vertex 0; there are no vertices"},
        {"two corners", [](Input& in) { in.faces[2] = {1, 2}; }, "Input face 2 has 2 corners; a face needs at least 3"},
        {"no corners", [](Input& in) { in.faces[0].clear(); }, "Input face 0 has 0 corners; a face needs at least 3"},
        {"repeated neighbours", [](Input& in) { in.faces[1][2] = in.faces[1][1]; },
         "Input face 1 names vertex 2 at neighbouring corners 1 and 2"},
        {"repeated last and first", [](Input& in) { in.faces[0][3] = in.faces[0][0]; },
         "Input face 0 names vertex 0 at neighbouring corners 3 and 0"},
        {"position not finite", [](Input& in) { in.vertices[4].y = std::numeric_limits<double>::quiet_NaN(); },
         "Input vertex 4, used by face 0, has a position that is not finite"},
        {"all on a line", [](Input& in) {
             for (auto& p : in.vertices) p = vxLinear::Point(p.x + p.y, 2.0 * (p.x + p.y), 3.0 * (p.x + p.y));
         },
         "The input has no area: each of its 4 faces has its corners on a line or at one point"},
        {"all at one point", [](Input& in) { for (auto& p : in.vertices) p = vxLinear::Point(1e6, 2e6, 3e6); },
         "The input has no area: each of its 4 faces has its corners on a line or at one point"},
    };
    for (Case const& c : cases) {
        Input in = grid(2, 2);
        c.spoil(in);
        Input const before = in;
        AssembledInputMesh out;
        out.characteristicSize = -7.0f;
        std::string error;
        LogCapture log;
        EXPECT_FALSE(in.assemble(out, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(LogCapture::text(), std::string(c.error) + "\n") << c.name;
        EXPECT_EQ(std::string(failureReason()), c.error) << c.name;
        EXPECT_FALSE(out.mesh) << c.name;
        EXPECT_EQ(out.characteristicSize, -7.0f) << c.name;
        EXPECT_TRUE(out.inputToWorking.empty()) << c.name;
        EXPECT_EQ(in.faces, before.faces) << c.name;
        EXPECT_EQ(in.marked, before.marked) << c.name;
        ASSERT_EQ(in.vertices.size(), before.vertices.size()) << c.name;
    }
}

TEST(InputAssembly, NoFacesGivesAnEmptyMesh) {
    Input in;
    in.add(Point(0, 0, 0), true);
    in.add(Point(1, 0, 0));
    AssembledInputMesh out;
    ASSERT_TRUE(in.assemble(out));
    EXPECT_EQ(out.mesh->numVertices(), 0);
    EXPECT_EQ(out.inputToWorking, (vx::vector<int>{-1, -1}));
    EXPECT_TRUE(in.marked.empty());
    EXPECT_NEAR(out.characteristicSize, (1 - 0.8) * 2 / 3, 1e-7);
}

// Per-input-vertex data goes to the working numbering through the compaction map.
TEST(InputAssembly, RemapToWorkingVertices) {
    vx::vector<int> const map = {0, 1, -1, 2, 3};
    struct Case {
        vx::vector<float> perInput;
        vx::vector<float> expected;
    };
    Case const cases[] = {
        {{10, 11, 12, 13, 14}, {10, 11, 13, 14}},
        {{10, 11, 12}, {10, 11, 0, 0}}, // given for fewer vertices than the input has
        {{}, {0, 0, 0, 0}},
        {{10, 11, 12, 13, 14, 15}, {10, 11, 13, 14}}, // longer than the map: the rest has no vertex
    };
    for (Case const& c : cases) EXPECT_EQ(remapToWorkingVertices(c.perInput, map, 4, 0.0f), c.expected);
    // Vertices created after the build (beyond the map) get the fill.
    EXPECT_EQ(remapToWorkingVertices(vx::vector<int>{5, 6, 7, 8, 9}, map, 6, -1), (vx::vector<int>{5, 6, 8, 9, -1, -1}));
}
