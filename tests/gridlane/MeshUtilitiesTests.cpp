// The free mesh utilities: projection, corner access, shared elements, normals, lengths, addEdge,
// the border walk, the face flood fill, the OBJ dump and the edge-flip test.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ElementAttributeSlots.h"
#include "LogCapture.h"
#include "MeshUtilities.h"
#include "formwork/TopoTestMeshes.h"
#include "lattix/TopoMesh.h"

namespace {

using topotest::addEdgePair;
using topotest::addGrid;
using topotest::snapshot;
using topotest::twinByReference;
using topotest::valid;
using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;

// Bound for scalar results. Points and vectors go through near(), whose default of 1e-9 is wider.
constexpr double kTol = 1e-12;

::testing::AssertionResult near(Vector const& got, Vector const& want, double tol = 1e-9) {
    if (vxLinear::equivalent(got, want, tol)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.x << ", " << got.y << ", " << got.z << "), want ("
                                         << want.x << ", " << want.y << ", " << want.z << ")";
}
::testing::AssertionResult near(Point const& got, Point const& want, double tol = 1e-9) {
    // Reads both points as vectors from the origin, so points and vectors share one comparison and
    // one failure message.
    return near(Vector(got), Vector(want), tol);
}

// One face over new vertices at the given points; the vertices go to corners when given.
TopoMeshFace addPolygon(TopoMesh& m, std::vector<Point> const& points, std::vector<TopoMeshVertex>* corners = nullptr) {
    // The order of the points becomes the order of the loop, and the tests count on the first
    // point being the origin of the face's edge(). The vertices are new on each call, so two
    // polygons built here share no corner even where their points coincide.
    vx::vector<TopoMeshVertex> v;
    for (Point const& p : points) v.push_back(m.allocVertex(p));
    // Replaces whatever the caller's vector held, so corners[k] is corner k of this face.
    if (corners) corners->assign(v.begin(), v.end());
    return m.allocFace(v);
}

// Finds a face by counting through the mesh's face list, so an index is tied to the order in which
// the faces were allocated. Deleting a face may shift the ones behind it, so handles are best
// fetched before a deletion.
TopoMeshFace faceAt(TopoMesh const& m, int index) {
    int i = 0;
    for (TopoMeshFace f : m.faces())
        if (i++ == index) return f;
    // An index past the last face, or a negative one, gives a null handle.
    return {};
}

// A quad grid of nx by ny unit cells, twinned; face j * nx + i is cell (i, j).
topotest::Grid twinnedQuadGrid(TopoMesh& m, int nx, int ny) {
    topotest::Grid g = addGrid(m, nx, ny, false);
    // Pairs the opposite half-edges of neighbouring cells. The tests tell inner sides from
    // boundary sides by whether twin() is set, so this has to follow the creation of the faces.
    twinByReference(m);
    return g;
}

// ---------------------------------------------------------------------------------------------
// Point and line geometry

TEST(MeshUtilitiesGeometry, ProjectPointToLine) {
    // The parameter t runs from 0 at a to 1 at b and is not clamped, and the distance is to the
    // infinite line. In the skew row, b - a = (2, 2, 0) and p - a = (-1, -1, 4), so t = -4 / 8 =
    // -0.5, the foot is (0, 0, 1) and the distance is 4. With a equal to b there is no direction:
    // t is expected to be 1 and the distance that to the point.
    struct Case {
        char const* what;
        Point p, a, b;
        double t, distance;
    };
    Case const cases[] = {
        {"above the middle", {1, 1, 0}, {0, 0, 0}, {2, 0, 0}, 0.5, 1.0},
        {"beyond b", {3, 0, 0}, {0, 0, 0}, {1, 0, 0}, 3.0, 0.0},
        {"before a, off the line", {-1, 2, 0}, {0, 0, 0}, {1, 0, 0}, -1.0, 2.0},
        {"skew in space", {0, 0, 5}, {1, 1, 1}, {3, 3, 1}, -0.5, 4.0},
        {"a equals b", {1, 1, 4}, {1, 1, 1}, {1, 1, 1}, 1.0, 3.0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Values that no row expects, so an output left unwritten fails the comparison.
        double t = -99.0, distance = -99.0;
        projectPointToLine(c.p, c.a, c.b, t, distance);
        EXPECT_NEAR(t, c.t, kTol);
        EXPECT_NEAR(distance, c.distance, kTol);
        Point foot;
        projectPointToLine(c.p, c.a, c.b, foot);
        // The overload that yields the foot must agree with the parameter. Where a equals b the
        // expected foot is a, whatever t is.
        EXPECT_TRUE(near(foot, c.a + c.t * (c.b - c.a)));
    }
}

TEST(MeshUtilitiesGeometry, IntersectParameterAndPosition) {
    // The parameter is measured along a-b, not along c-d. In the quarter row the segment falls
    // from (0, 1) to (4, -3) and meets y = 0 at x = 1, so t = 1 / 4. Segments lying along the line
    // have no single crossing; there the parameters of c and d, 0.25 and 0.75, are averaged to
    // 0.5. An offset of 2e-6 still counts as lying on the line.
    struct Case {
        char const* what;
        Point c, d;
        double t;
    };
    // The segment is 4 long and starts at the origin, so the expected t is the x of the crossing
    // divided by 4.
    Point const a(0, 0, 0), b(4, 0, 0);
    Case const cases[] = {
        {"symmetric crossing", {1, 1, 0}, {3, -1, 0}, 0.5},
        {"crossing at a quarter", {0, 1, 0}, {4, -3, 0}, 0.25},
        {"perpendicular segment", {1, 1, 0}, {1, -3, 0}, 0.25},
        {"crossing in space", {2, 0, 1}, {2, 0, -3}, 0.5},
        {"both on the line: the mean", {1, 0, 0}, {3, 0, 0}, 0.5},
        {"both within the tolerance: the mean", {1, 2e-6, 0}, {3, 2e-6, 0}, 0.5},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_NEAR(intersectParameter(a, b, k.c, k.d), k.t, kTol);
        EXPECT_TRUE(near(intersectPosition(a, b, k.c, k.d), a + k.t * (b - a)));
    }
}

TEST(MeshUtilitiesGeometry, EdgePositions) {
    TopoMesh m;
    TopoMeshFace const f = addPolygon(m, {{1, 2, 3}, {5, 2, 3}, {1, 6, 3}});
    // This half-edge runs from (1, 2, 3) to (5, 2, 3), so position t has x = 1 + 4t: 0.25 gives 2,
    // and 1.5 gives 7, beyond the end, because the parameter is not clamped.
    TopoMeshEdge const e = f->edge();
    EXPECT_TRUE(near(edgePosition(e, 0.0f), Point(1, 2, 3)));
    EXPECT_TRUE(near(edgePosition(e, 0.25f), Point(2, 2, 3)));
    EXPECT_TRUE(near(edgePosition(e, 1.5f), Point(7, 2, 3)));
    EXPECT_TRUE(near(edgeMidPosition(e), Point(3, 2, 3)));
    // The next side runs from (5, 2, 3) to (1, 6, 3), which puts its middle at (3, 4, 3).
    EXPECT_TRUE(near(edgeMidPosition(e->next()), Point(3, 4, 3)));
}

// ---------------------------------------------------------------------------------------------
// Corners and sides of one face

TEST(MeshUtilitiesFace, CornerAndSideAccessByIndex) {
    TopoMesh m;
    std::vector<TopoMeshVertex> tri, quad;
    TopoMeshFace const t = addPolygon(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, &tri);
    TopoMeshFace const q = addPolygon(m, {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}}, &quad);

    enum Access { TriVertex, TriEdge, QuadVertex, QuadEdge };
    struct Case {
        Access access;
        bool onQuad;
        int k;
        int corner; // -1: null
    };
    // Besides the plain indices, the rows fix what happens when an accessor meets a face of the
    // other size. On a quad, index 2 of the triangle accessors gives corner 3, the one before the
    // first, not corner 2. On a triangle, index 3 of the quad accessors gives corner 2, the last
    // one. Indices outside an accessor's own range give null.
    Case const cases[] = {
        {TriVertex, false, 0, 0},  {TriVertex, false, 1, 1},  {TriVertex, false, 2, 2},  {TriVertex, false, 3, -1},
        {TriVertex, false, -1, -1}, {TriVertex, true, 2, 3},  {TriEdge, false, 0, 0},    {TriEdge, false, 2, 2},
        {TriEdge, false, 3, -1},   {TriEdge, true, 2, 3},     {QuadVertex, true, 0, 0},  {QuadVertex, true, 1, 1},
        {QuadVertex, true, 2, 2},  {QuadVertex, true, 3, 3},  {QuadVertex, true, 4, -1}, {QuadVertex, true, -1, -1},
        {QuadVertex, false, 2, 2}, {QuadVertex, false, 3, 2}, {QuadEdge, true, 3, 3},    {QuadEdge, true, 4, -1},
        {QuadEdge, false, 2, 2},   {QuadEdge, false, 3, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::Message() << "access " << c.access << (c.onQuad ? " on the quad" : " on the triangle")
                                          << ", k = " << c.k);
        TopoMeshFace const f = c.onQuad ? q : t;
        std::vector<TopoMeshVertex> const& corners = c.onQuad ? quad : tri;
        TopoMeshVertex const want = c.corner < 0 ? TopoMeshVertex() : corners[std::size_t(c.corner)];
        // Stays null when an edge accessor returns no half-edge, which is what the rows with
        // corner -1 expect.
        TopoMeshVertex got;
        switch (c.access) {
        case TriVertex: got = triFaceVertex(f, c.k); break;
        case QuadVertex: got = quadFaceVertex(f, c.k); break;
        case TriEdge:
        case QuadEdge: {
            // An edge result is reduced to its origin, so one corner column serves vertex and edge
            // accessors alike: side k starts at corner k.
            TopoMeshEdge const e = c.access == TriEdge ? triFaceEdge(f, c.k) : quadFaceEdge(f, c.k);
            if (e) {
                EXPECT_EQ(e->face(), f);
                got = e->origin();
            }
            break;
        }
        }
        EXPECT_EQ(got, want);
    }
}

TEST(MeshUtilitiesFace, CornerAtLocalCoordinates) {
    TopoMesh m;
    std::vector<TopoMeshVertex> tri, quad;
    TopoMeshFace const t = addPolygon(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, &tri);
    TopoMeshFace const q = addPolygon(m, {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}}, &quad);

    struct QuadCase {
        float u, v;
        int corner;
    };
    // The corners go round as (0,0), (1,0), (1,1), (0,1). Both coordinates must be near 0 or 1, so
    // the middle of a side is no corner. The rows pin the tolerance between 1e-7, which is
    // accepted on either side of the exact value, and 2e-6, which is refused.
    QuadCase const quadCases[] = {
        {0, 0, 0},       {1, 0, 1},           {1, 1, 2},       {0, 1, 3},    {0.5f, 0, -1}, {0, 0.5f, -1},
        {1e-7f, 1e-7f, 0}, {1 + 1e-7f, -1e-7f, 1}, {1 - 1e-7f, 1, 2}, {2e-6f, 0, -1}, {-1, 0, -1},
    };
    for (QuadCase const& c : quadCases) {
        SCOPED_TRACE(::testing::Message() << "quad (" << c.u << ", " << c.v << ")");
        EXPECT_EQ(quadCornerVertex(q, c.u, c.v), c.corner < 0 ? TopoMeshVertex() : quad[std::size_t(c.corner)]);
    }

    struct TriCase {
        float a, b, c;
        int corner;
    };
    // One weight must be near 1 and the other two near 0. A single weight of 1 is not enough: (0,
    // 3e-6, 1) is refused for its second weight, (1, 1, 0) for having two ones, and all zeros name
    // no corner.
    TriCase const triCases[] = {
        {1, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 1, 2}, {0.5f, 0.5f, 0, -1}, {1 - 1e-7f, 1e-7f, 0, 0},
        {0, 0, 0, -1}, {1, 1, 0, -1}, {0, 3e-6f, 1, -1},
    };
    for (TriCase const& c : triCases) {
        SCOPED_TRACE(::testing::Message() << "triangle (" << c.a << ", " << c.b << ", " << c.c << ")");
        EXPECT_EQ(triCornerVertex(t, c.a, c.b, c.c), c.corner < 0 ? TopoMeshVertex() : tri[std::size_t(c.corner)]);
    }
}

TEST(MeshUtilitiesFace, LoopListsAndBoundaryElements) {
    TopoMesh m;
    topotest::Grid const g = twinnedQuadGrid(m, 3, 3);

    TopoMeshFace const corner = faceAt(m, 0);
    EXPECT_EQ(faceVertices(corner), (vx::vector<TopoMeshVertex>{g.at(0, 0), g.at(1, 0), g.at(1, 1), g.at(0, 1)}));
    vx::vector<TopoMeshEdge> const edges = faceEdges(corner);
    ASSERT_EQ(edges.size(), 4u);
    // Vertex list and edge list run in step, both starting from the face's edge(): entry k of one
    // is the origin of entry k of the other.
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(edges[k]->origin(), faceVertices(corner)[k]);
    EXPECT_EQ(edges[0], corner->edge());

    // The middle face has no boundary side and no boundary corner.
    TopoMeshFace const middle = faceAt(m, 4);
    EXPECT_FALSE(faceBoundaryEdge(middle));
    EXPECT_FALSE(faceBoundaryVertex(middle));

    // The top middle face: its first two sides are inner, the third (2,3)->(1,3) lies on the
    // boundary, and its first two corners are inner vertices.
    TopoMeshFace const top = faceAt(m, 7);
    EXPECT_EQ(faceBoundaryEdge(top), faceEdges(top)[2]);
    EXPECT_EQ(faceBoundaryVertex(top), g.at(2, 3));

    // The loop of cell (0, 0) starts with the side (0,0)->(1,0), which is already on the boundary,
    // so the search ends at its first step for the side and for the corner.
    EXPECT_EQ(faceBoundaryEdge(corner), corner->edge());
    EXPECT_EQ(faceBoundaryVertex(corner), g.at(0, 0));
}

TEST(MeshUtilitiesFace, OutgoingEdgeInFace) {
    TopoMesh m;
    topotest::Grid const g = twinnedQuadGrid(m, 3, 3);
    // Inner vertex (1, 1): its half-edge in cell (0, 0) runs to (0, 1).
    TopoMeshEdge const e = outgingEdge(g.at(1, 1), faceAt(m, 0));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->origin(), g.at(1, 1));
    EXPECT_EQ(e->destination(), g.at(0, 1));
    // Boundary vertex (1, 0) in cell (1, 0).
    TopoMeshEdge const b = outgingEdge(g.at(1, 0), faceAt(m, 1));
    ASSERT_TRUE(b);
    // Cell (1, 0) has the loop (1,0), (2,0), (2,1), (1,1), so the half-edge leaving (1, 0) inside
    // it is the bottom side. The neighbouring cell (0, 0) also holds this vertex, but its
    // half-edge goes up to (1, 1).
    EXPECT_EQ(b->destination(), g.at(2, 0));
    // A face that does not hold the vertex, and an isolated vertex.
    EXPECT_FALSE(outgingEdge(g.at(1, 1), faceAt(m, 8)));
    // An isolated vertex has no outgoing half-edge to start from, so the result is null rather
    // than a failure.
    EXPECT_FALSE(outgingEdge(m.allocVertex(Point(9, 9, 9)), faceAt(m, 0)));
}

// ---------------------------------------------------------------------------------------------
// Two faces

TEST(MeshUtilitiesTwoFaces, SharedVertexAndEdgesOnAGrid) {
    TopoMesh m;
    topotest::Grid const g = twinnedQuadGrid(m, 3, 3);
    // With three cells to a row these are the cells (0,0), (1,0), (1,1) and (2,2): a start, its
    // side neighbour, its diagonal neighbour and a cell that touches it nowhere.
    TopoMeshFace const f0 = faceAt(m, 0), f1 = faceAt(m, 1), f4 = faceAt(m, 4), f8 = faceAt(m, 8);

    // Side by side: the first corner of f1, (1, 0), is a corner of f0.
    TopoMeshEdge const sv = sharedVertex(f0, f1);
    ASSERT_TRUE(sv);
    // The shared vertex is reported as a half-edge whose origin it is, and that half-edge belongs
    // to the first face passed.
    EXPECT_EQ(sv->face(), f0);
    EXPECT_EQ(sv->origin(), g.at(1, 0));
    // Diagonal neighbours share (1, 1) only.
    TopoMeshEdge const corner = sharedVertex(f0, f4);
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->face(), f0);
    EXPECT_EQ(corner->origin(), g.at(1, 1));
    EXPECT_FALSE(sharedVertex(f0, f8));

    TopoMeshEdge const se = sharedEdge(f0, f1);
    ASSERT_TRUE(se);
    // The common side joins (1, 0) and (1, 1); in the loop of f0 it runs upwards from (1, 0).
    EXPECT_EQ(topotest::ends(se), topotest::ends(TopoMesh::findEdge(g.at(1, 0), g.at(1, 1))));
    EXPECT_EQ(sharedEdges(f0, f1), vx::vector<TopoMeshEdge>{se});
    // Touching at one corner does not count as sharing a side: the single form gives null, the
    // list form an empty list.
    EXPECT_FALSE(sharedEdge(f0, f4));
    EXPECT_TRUE(sharedEdges(f0, f4).empty());
}

TEST(MeshUtilitiesTwoFaces, TwoSharedEdgesListedInLoopOrderAndTheLastTaken) {
    // F = (v0, v1, v2, v3) and G = (v2, v1, v0, v4) share the path v0-v1-v2.
    TopoMesh m;
    std::vector<TopoMeshVertex> v;
    TopoMeshFace const f = addPolygon(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, &v);
    // The fifth vertex lies off the plane of F, so the two faces meet along the path without
    // covering each other.
    v.push_back(m.allocVertex(Point(2, -1, 1)));
    // G runs through the path as v2, v1, v0, against the order in F. Each shared side then has two
    // opposite half-edges, which is what lets them be twinned.
    TopoMeshFace const g = m.allocQuad(v[2], v[1], v[0], v[4]);
    twinByReference(m);
    ASSERT_TRUE(valid(m));

    vx::vector<TopoMeshEdge> const shared = sharedEdges(f, g);
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[0]->origin(), v[0]);
    EXPECT_EQ(shared[1]->origin(), v[1]);
    // The list holds v0->v1 and v1->v2, both from F, and the single form gives the second. Code
    // that needs every common side has to use the list.
    EXPECT_EQ(sharedEdge(f, g), shared[1]);
    // Swapping the arguments swaps the side from which the half-edge is taken.
    EXPECT_EQ(sharedEdge(g, f)->face(), g);
}

// ---------------------------------------------------------------------------------------------
// Normals, angles and lengths

TEST(MeshUtilitiesNormals, TriangleNormalOfPoints) {
    // The normal is the plain cross product, not brought to unit length, so its length is twice
    // the area: legs of 2 and 3 give 6 for an area of 3. Reversing the corner order flips the
    // sign, and points in line give the zero vector.
    struct Case {
        Point p0, p1, p2;
        Vector n;
    };
    Case const cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 6}},
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{1, 1, 1}, {1, 2, 1}, {1, 1, 3}, {2, 0, 0}},
        {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 0}},
    };
    for (Case const& c : cases) EXPECT_TRUE(near(triNormal(c.p0, c.p1, c.p2), c.n));
}

TEST(MeshUtilitiesNormals, FaceNormals) {
    // The three functions differ in length and in what they look at. The first crosses one pair of
    // consecutive sides and keeps the length, the second scales that to 1, and the third takes in
    // the whole loop and has unit length too. The non-planar quad tells them apart: its first two
    // sides give (1,0,0) x (0,1,1) = (0,-1,1), while its diagonals give (1,1,1) x (-1,1,0) =
    // (-1,-1,2), divided by the square root of 6.
    struct Case {
        char const* what;
        std::vector<Point> corners;
        Vector triNormal;   // triFaceNormal
        Vector unitNormal;  // triFaceNormalNormalized
        Vector newell;      // faceNormal
    };
    double const s6 = std::sqrt(6.0);
    // In the row with short sides, the first pair has a cross product of only 1e-6 and is passed
    // over; the second and third sides, (-1e-3, 1e-3, 0) and (-1, -1e-3, 0), give 1e-6 + 1e-3 =
    // 1.001e-3. When no pair gives a direction, as with all corners in line, all three results are
    // zero vectors and not NaN.
    Case const cases[] = {
        {"triangle", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {0, 0, 4}, {0, 0, 1}, {0, 0, 1}},
        {"clockwise triangle", {{0, 0, 0}, {0, 2, 0}, {2, 0, 0}}, {0, 0, -4}, {0, 0, -1}, {0, 0, -1}},
        {"first two sides in line: the next pair decides",
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}},
         {0, 0, 1},
         {0, 0, 1},
         {0, 0, 1}},
        {"sides too short: the next pair decides",
         {{0, 0, 0}, {1e-3, 0, 0}, {0, 1e-3, 0}, {-1, 0, 0}},
         {0, 0, 1.001e-3},
         {0, 0, 1},
         {0, 0, 1}},
        {"non-planar quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 0}}, {0, -1, 1}, {0, -1 / std::sqrt(2.0), 1 / std::sqrt(2.0)},
         {-1 / s6, -1 / s6, 2 / s6}},
        {"all corners in line", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        TopoMesh m;
        TopoMeshFace const f = addPolygon(m, c.corners);
        EXPECT_TRUE(near(triFaceNormal(f), c.triNormal));
        EXPECT_TRUE(near(triFaceNormalNormalized(f), c.unitNormal));
        EXPECT_TRUE(near(faceNormal(f), c.newell));
    }
}

TEST(MeshUtilitiesNormals, DihedralAngle) {
    struct Case {
        char const* what;
        Point b; // third corner of the twin's face; the edge runs (0,0,0)->(1,0,0), the face's third corner is (0,1,0)
        double degrees;
    };
    // The angle is the one between the two face normals, so flat is 0 and folded back is 180. The
    // first face has the normal (0, 0, 1). For the third corner (0, -1, 1) the twin's face gives
    // (-1,0,0) x (0,-1,1) = (0, 1, 1), which is 45 degrees away.
    Case const cases[] = {
        {"coplanar", {0, -1, 0}, 0.0},
        {"right-angled fold", {0, 0, 1}, 90.0},
        {"45 degree fold", {0, -1, 1}, 45.0},
        {"folded flat back", {0, 1, 0}, 180.0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        TopoMesh m;
        TopoMeshEdge const e = addEdgePair(m, Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), c.b);
        EXPECT_NEAR(dihedralAngleInDeg(e), c.degrees, 1e-9);
        // The angle has no sign, so both halves of the edge give the same value.
        EXPECT_NEAR(dihedralAngleInDeg(e->twin()), c.degrees, 1e-9);
        EXPECT_EQ(dihedralAngleInDeg(e->next()), 0.0); // a boundary half-edge
    }
}

TEST(MeshUtilitiesLengths, AverageEdgeLength) {
    TopoMesh m;
    topotest::Grid const g = addGrid(m, 1, 1, true);
    twinByReference(m);
    double const r2 = std::sqrt(2.0);
    // The boundary corner (0, 0): the walk from its boundary half-edge meets 00->10 and 00->11,
    // not the incoming boundary edge 01->00.
    EXPECT_NEAR(averageEdgeLength(g.at(0, 0)), (1.0 + r2) / 2.0, kTol);
    // Vertex (1, 0) has one outgoing half-edge, up to (1, 1), of length 1. The side arriving from
    // (0, 0) is not counted, though counting it would not change this mean.
    EXPECT_NEAR(averageEdgeLength(g.at(1, 0)), 1.0, kTol);
    // The mean runs over half-edges, not edges, so the diagonal weighs double: four sides of 1 and
    // two halves of the diagonal make six. Counting each edge once would give (4 + r2) / 5
    // instead.
    EXPECT_NEAR(averageEdgeLength(m), (4.0 + 2.0 * r2) / 6.0, kTol);
    // A vertex without half-edges gives exactly 0 rather than a division by zero.
    EXPECT_EQ(averageEdgeLength(m.allocVertex(Point(5, 5, 5))), 0.0);

    TopoMesh grid;
    topotest::Grid const g2 = twinnedQuadGrid(grid, 2, 2);
    EXPECT_NEAR(averageEdgeLength(g2.at(1, 1)), 1.0, kTol);
    EXPECT_NEAR(averageEdgeLength(grid), 1.0, kTol);

    // No half-edges: 0, not a NaN.
    TopoMesh empty;
    EXPECT_EQ(averageEdgeLength(empty), 0.0);
    empty.allocVertex(Point(1, 2, 3));
    EXPECT_EQ(averageEdgeLength(empty), 0.0);
}

// ---------------------------------------------------------------------------------------------
// Edges

TEST(MeshUtilitiesEdges, InitializeEdgeMetadataWritesBothHalves) {
    TopoMesh m;
    TopoMeshEdge const e = addEdgePair(m, Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point(0, -1, 0));
    // Every slot on both halves first gets a value other than its default, so a slot or a half
    // that the initialisation skips shows up below.
    for (TopoMeshEdge h : {e, e->twin()}) {
        h->data(ElementAttributeSlots::kEdgeSwappable) = vxGeom::BlindData(false);
        h->data(ElementAttributeSlots::kEdgeCurveType) = vxGeom::BlindData(3);
        h->data(ElementAttributeSlots::kEdgeLabel) = vxGeom::BlindData(7);
        h->data(ElementAttributeSlots::kEdgeSubdLevel) = vxGeom::BlindData(2);
    }
    initializeEdgeMetadata(e);
    for (TopoMeshEdge h : {e, e->twin()}) {
        EXPECT_TRUE(isEdgeSwappable(h));
        EXPECT_EQ(getEdgeCurveType(h), 0);
        EXPECT_EQ(getEdgeLabel(h), -1);
        EXPECT_EQ(getEdgeSubdLevel(h), 0);
    }
}

TEST(MeshUtilitiesEdges, AddEdgeReturnsExistingEdgesAndRefusesWithoutAFace) {
    TopoMesh m;
    topotest::Grid const g = addGrid(m, 2, 1, true);
    twinByReference(m);
    std::string const before = snapshot(m);

    // The inner diagonal 00->11, asked for either way round, and a boundary edge asked for against
    // its direction.
    TopoMeshEdge const diagonal = addEdge(m, g.at(0, 0), g.at(1, 1));
    ASSERT_TRUE(diagonal);
    EXPECT_EQ(topotest::ends(diagonal), std::make_pair(g.at(0, 0).serial(), g.at(1, 1).serial()));
    TopoMeshEdge const back = addEdge(m, g.at(1, 1), g.at(0, 0));
    // An existing inner edge comes back as the half running the way it was asked for, so the
    // opposite request gives the twin.
    EXPECT_EQ(back, diagonal->twin());
    TopoMeshEdge const border = addEdge(m, g.at(1, 0), g.at(0, 0));
    ASSERT_TRUE(border);
    // A boundary edge has one half only, so the result may run against the request. Callers that
    // depend on the direction have to check the origin.
    EXPECT_EQ(topotest::ends(border), std::make_pair(g.at(0, 0).serial(), g.at(1, 0).serial()));

    // Vertices of no common face, and a null vertex.
    EXPECT_FALSE(addEdge(m, g.at(0, 0), g.at(2, 0)));
    EXPECT_FALSE(addEdge(m, g.at(0, 1), g.at(2, 0)));
    EXPECT_FALSE(addEdge(m, TopoMeshVertex(), g.at(2, 0)));
    // Neither finding an edge nor refusing one may touch the mesh; one comparison at the end
    // covers all the calls above.
    EXPECT_EQ(snapshot(m), before);
}

TEST(MeshUtilitiesEdges, AddEdgeSplitsTheOnlyCandidateFace) {
    TopoMesh m;
    topotest::Grid const g = twinnedQuadGrid(m, 2, 1);
    // Cell (1, 0) is the one face that holds both (2, 1) and (1, 0), which are opposite corners of
    // it, so no choice between faces arises.
    TopoMeshFace const right = faceAt(m, 1);
    TopoMeshEdge const e = addEdge(m, g.at(2, 1), g.at(1, 0));
    ASSERT_TRUE(e);
    EXPECT_TRUE(valid(m));
    EXPECT_EQ(e->origin(), g.at(2, 1));
    EXPECT_EQ(e->destination(), g.at(1, 0));
    ASSERT_TRUE(e->twin());
    EXPECT_EQ(m.numFaces(), 3);
    // The split face keeps its handle and shrinks to a triangle; the other half becomes a new
    // face, which takes the count from 2 to 3.
    EXPECT_EQ(right->numVertices(), 3);
    EXPECT_EQ(e->face()->numVertices(), 3);
    EXPECT_EQ(e->twin()->face()->numVertices(), 3);
    // The new edge must carry the same defaults that initializeEdgeMetadata writes, on both
    // halves.
    for (TopoMeshEdge h : {e, e->twin()}) {
        EXPECT_TRUE(isEdgeSwappable(h));
        EXPECT_EQ(getEdgeLabel(h), -1);
        EXPECT_EQ(getEdgeCurveType(h), 0);
        EXPECT_EQ(getEdgeSubdLevel(h), 0);
    }
    // Now joined: a second call finds the edge.
    int const halfEdges = m.numEdges();
    // The same half-edge comes back, so repeating the call neither splits again nor adds
    // half-edges.
    EXPECT_EQ(addEdge(m, g.at(2, 1), g.at(1, 0)), e);
    EXPECT_EQ(m.numEdges(), halfEdges);
}

// Two quads around a that both hold b: X = (a, s, b, m) comes first around a, Y = (a, m, b, t)
// second; they share the path a-m-b. The chord a-b runs outside X; t decides whether it runs inside
// Y.
struct TwoCandidates {
    TopoMesh mesh;
    TopoMeshVertex a, b, m;
    TopoMeshFace x, y;
    // Builds the two faces around the given t, which becomes the last corner of Y. The vertex m at
    // (1, 1) lies above the chord and s at (1, 3) higher still, so X is a chevron with the chord
    // beneath it.
    explicit TwoCandidates(Point const& t) {
        a = mesh.allocVertex(Point(0, 0, 0));
        b = mesh.allocVertex(Point(2, 0, 0));
        m = mesh.allocVertex(Point(1, 1, 0));
        TopoMeshVertex const s = mesh.allocVertex(Point(1, 3, 0));
        TopoMeshVertex const tv = mesh.allocVertex(t);
        // X is allocated before Y to give the order around a. The shared path runs b-m-a in X and
        // a-m-b in Y, so its sides have opposite half-edges to twin.
        x = mesh.allocQuad(a, s, b, m);
        y = mesh.allocQuad(a, m, b, tv);
        twinByReference(mesh);
    }
};

TEST(MeshUtilitiesEdges, AddEdgeWithSeveralCandidatesSplitsTheFaceTheChordStaysIn) {
    // Y is the convex quad (a, m, b, (1, -1)), the chord its diagonal.
    TwoCandidates c(Point(1, -1, 0));
    ASSERT_TRUE(valid(c.mesh));
    TopoMeshEdge const e = addEdge(c.mesh, c.a, c.b);
    ASSERT_TRUE(e);
    EXPECT_TRUE(valid(c.mesh));
    // Taking the first face that holds both ends would split X. At x = 1 the chord is at height 0,
    // while X spans the heights 1 to 3 and Y spans -1 to 1.
    EXPECT_EQ(c.x->numVertices(), 4) << "the chord runs outside X";
    EXPECT_EQ(c.y->numVertices(), 3);
    // Either triangle may have kept the handle of Y, so both sides of the new edge are accepted.
    EXPECT_TRUE(e->face() == c.y || e->twin()->face() == c.y);
}

TEST(MeshUtilitiesEdges, AddEdgeWithSeveralCandidatesRefusesWhenTheChordLeavesEach) {
    // Y is the chevron (a, m, b, (1, 0.5)): the chord runs below both faces.
    TwoCandidates c(Point(1, 0.5, 0));
    std::string const before = snapshot(c.mesh);
    // At x = 1, Y now spans the heights 0.5 to 1 and the chord at height 0 misses both faces. A
    // null result is right although both ends share two faces, and no half-finished split may
    // remain.
    EXPECT_FALSE(addEdge(c.mesh, c.a, c.b));
    EXPECT_EQ(snapshot(c.mesh), before);
}

// ---------------------------------------------------------------------------------------------
// Walks

// Each half-edge is a boundary half-edge, once, and each begins where the one before ends.
::testing::AssertionResult isBorderChain(vx::list<TopoMeshEdge> const& list) {
    // Copied to a vector to reach entries by index. Whether the chain closes is not checked here,
    // because a trace cut off at the limit stays open; the callers test that themselves.
    std::vector<TopoMeshEdge> const v(list.begin(), list.end());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i]->twin()) return ::testing::AssertionFailure() << "half-edge " << i << " has a twin";
        if (i > 0 && v[i]->origin() != v[i - 1]->destination())
            return ::testing::AssertionFailure() << "half-edge " << i << " does not follow on";
        for (std::size_t j = 0; j < i; ++j)
            if (v[j] == v[i]) return ::testing::AssertionFailure() << "half-edge " << i << " is listed twice";
    }
    return ::testing::AssertionSuccess();
}

TEST(MeshUtilitiesWalks, TraceBorderOfPolygonsUpToTheLimit) {
    struct Case {
        int corners;
        std::size_t listed;
        bool logged;
    };
    // The list stops at 101 half-edges. A border of 101 just fits and closes without a message;
    // one of 102 is cut one short and logged, and 150 corners give the same 101 entries.
    Case const cases[] = {{3, 3, false}, {4, 4, false}, {10, 10, false}, {101, 101, false}, {102, 101, true}, {150, 101, true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.corners << " corners");
        TopoMesh m;
        std::vector<Point> points;
        for (int k = 0; k < c.corners; ++k) {
            double const angle = 2.0 * M_PI * k / c.corners;
            points.emplace_back(std::cos(angle), std::sin(angle), 0.0);
        }
        TopoMeshFace const f = addPolygon(m, points);
        // Starts two sides past the face's edge(), so a walk that began at the face's own first
        // half-edge would fail the check on the front.
        TopoMeshEdge const start = f->edge()->next()->next();
        LogCapture log;
        // The list starts with an entry in it to show that the trace replaces the contents rather
        // than adding to them; a leftover would make the size one too large.
        vx::list<TopoMeshEdge> out{f->edge()};
        traceBorder(start, out);
        ASSERT_EQ(out.size(), c.listed);
        EXPECT_EQ(out.front(), start);
        EXPECT_TRUE(isBorderChain(out));
        EXPECT_EQ(LogCapture::contains("traceBorder"), c.logged) << LogCapture::text();
        if (!c.logged) {
            // The end of the last half-edge meets the start of the first only when the whole
            // border fitted.
            EXPECT_EQ(out.back()->destination(), start->origin());
        }
    }
}

TEST(MeshUtilitiesWalks, TraceBorderAroundAGridAndAHole) {
    TopoMesh m;
    twinnedQuadGrid(m, 3, 3);
    // The outer border: 12 half-edges from the first boundary half-edge of the first face.
    TopoMeshEdge const outer = faceBoundaryEdge(faceAt(m, 0));
    vx::list<TopoMeshEdge> out;
    traceBorder(outer, out);
    EXPECT_EQ(out.size(), 12u);
    EXPECT_EQ(out.front(), outer);
    EXPECT_TRUE(isBorderChain(out));

    // A hole where the middle face was.
    TopoMeshFace const middle = faceAt(m, 4);
    // Taken before the deletion, because the half-edges of the middle face go with it. This one
    // belongs to the neighbour and survives; losing its twin turns it into a boundary half-edge of
    // the hole.
    TopoMeshEdge const across = middle->edge()->twin();
    ASSERT_TRUE(m.deleteFace(middle));
    ASSERT_TRUE(valid(m));
    // The list still holds the 12 half-edges of the outer border, which must give way to the 4 of
    // the hole.
    traceBorder(across, out);
    EXPECT_EQ(out.size(), 4u);
    EXPECT_EQ(out.front(), across);
    EXPECT_TRUE(isBorderChain(out));
    EXPECT_EQ(out.back()->destination(), across->origin());

    // An inner half-edge, and no half-edge at all, leave the list as it was.
    vx::list<TopoMeshEdge> kept{outer};
    // The side (1,0)->(1,1) of cell (0, 0) still has a twin in cell (1, 0). The trace has to
    // refuse it before clearing the list.
    traceBorder(faceAt(m, 0)->edge()->next(), kept);
    traceBorder(TopoMeshEdge(), kept);
    EXPECT_EQ(kept, vx::list<TopoMeshEdge>{outer});
}

TEST(MeshUtilitiesWalks, EnumerateCollectionFacesFloodsOneComponentBreadthFirst) {
    TopoMesh m;
    addGrid(m, 3, 1, false);                                                   // faces 0, 1, 2
    TopoMeshFace const lone = addPolygon(m, {{10, 0, 0}, {11, 0, 0}, {11, 1, 0}}); // face 3
    twinByReference(m);
    // Marks every face as visited beforehand. A flood that trusted old flags would find no
    // neighbour left to enter.
    for (TopoMeshFace f : m.faces()) setFaceVisited(f, true);

    // Unlike traceBorder, the flood appends: the face already in the list stays in front, even
    // though it is not connected to the start.
    vx::list<TopoMeshFace> out{lone};
    enumerateCollectionFaces(m, faceAt(m, 1), out);
    // The middle cell's loop meets the right cell (across (2,0)-(2,1)) before the left one.
    EXPECT_EQ(out, (vx::list<TopoMeshFace>{lone, faceAt(m, 1), faceAt(m, 2), faceAt(m, 0)}));
    EXPECT_TRUE(isFaceVisited(faceAt(m, 0)));
    EXPECT_TRUE(isFaceVisited(faceAt(m, 2)));
    // Being in the list does not set the flag; only faces that the flood reaches carry it
    // afterwards.
    EXPECT_FALSE(isFaceVisited(lone)) << "every flag is cleared first";
}

TEST(MeshUtilitiesWalks, EnumerateCollectionFacesReachesEveryFaceOnce) {
    TopoMesh m;
    topotest::addTorus(m, 6, 5, 7);
    twinByReference(m);
    vx::list<TopoMeshFace> out;
    enumerateCollectionFaces(m, faceAt(m, 17), out);
    // Together with the count of distinct serials below, this shows that no face is missing and
    // none is listed twice; either count alone would let one of the two slip through.
    EXPECT_EQ(int(out.size()), m.numFaces());
    std::set<std::uint64_t> seen;
    for (TopoMeshFace f : out) seen.insert(f.serial());
    EXPECT_EQ(int(seen.size()), m.numFaces());
}

// ---------------------------------------------------------------------------------------------
// The OBJ dump

std::string readFile(std::filesystem::path const& path) {
    // Opened as binary so that the bytes are compared as written, without line end conversion. A
    // file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives a path in a folder of the tests' own and deletes any file left there by an earlier run, so
// old output cannot pass for new. Removing a file that does not exist is no error.
std::filesystem::path scratchPath(char const* name) {
    std::filesystem::path const dir = std::filesystem::path(::testing::TempDir()) / "mesh_utilities_tests";
    std::filesystem::create_directories(dir);
    std::filesystem::path const path = dir / name;
    std::filesystem::remove(path);
    return path;
}

TEST(MeshUtilitiesObjDump, SingleTriangle) {
    TopoMesh m;
    addPolygon(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    std::filesystem::path const path = scratchPath("triangle.obj");
    writeOutObjFile(m, path.c_str());
    // The whole text is compared, so the format is fixed down to the blank lines and the space
    // after the last index of a face. Vertex numbers start at 1, as OBJ requires.
    EXPECT_EQ(readFile(path), "#Wavefront .OBJ format\n"
                              "# Saved by tess OBJ code.\n"
                              "\n"
                              "g\n"
                              "v 0.000000 0.000000 0.000000\n"
                              "v 1.000000 0.000000 0.000000\n"
                              "v 0.000000 1.000000 0.000000\n"
                              "# 3 vertices.\n"
                              "\n"
                              "f 1 2 3 \n");
}

TEST(MeshUtilitiesObjDump, VerticesInListOrderFacesByLoop) {
    TopoMesh m;
    TopoMeshVertex const a = m.allocVertex(Point(-1.5, 0.25, 2));
    TopoMeshVertex const b = m.allocVertex(Point(3, 0, 0));
    // Six decimals are written, so 1e-7 comes out as 0.000000, and -4e-7 below as -0.000000,
    // because the sign survives the rounding.
    TopoMeshVertex const c = m.allocVertex(Point(3, 1.125, 1e-7));
    TopoMeshVertex const d = m.allocVertex(Point(0, 1, -4e-7));
    m.allocVertex(Point(7, 7, 7)); // isolated, still numbered
    TopoMeshVertex const f = m.allocVertex(Point(4, 0.5, 123456.789));
    m.allocQuad(b, c, d, a);
    // The isolated vertex takes number 5, so f is number 6 and this face reads 2 6 3. Numbering
    // only the vertices in use would shift it.
    m.allocTriangle(b, f, c);
    std::filesystem::path const path = scratchPath("mixed.obj");
    writeOutObjFile(m, path.c_str());
    EXPECT_EQ(readFile(path), "#Wavefront .OBJ format\n"
                              "# Saved by tess OBJ code.\n"
                              "\n"
                              "g\n"
                              "v -1.500000 0.250000 2.000000\n"
                              "v 3.000000 0.000000 0.000000\n"
                              "v 3.000000 1.125000 0.000000\n"
                              "v 0.000000 1.000000 -0.000000\n"
                              "v 7.000000 7.000000 7.000000\n"
                              "v 4.000000 0.500000 123456.789000\n"
                              "# 6 vertices.\n"
                              "\n"
                              "f 2 3 4 1 \n"
                              "f 2 6 3 \n");
}

TEST(MeshUtilitiesObjDump, UnopenablePathWritesNothing) {
    TopoMesh m;
    addPolygon(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // scratchPath creates the folder above "missing" but not "missing" itself, so the file has no
    // folder to be created in.
    std::filesystem::path const path = scratchPath("missing") / "folder" / "mesh.obj";
    writeOutObjFile(m, path.c_str());
    EXPECT_FALSE(std::filesystem::exists(path));
    // A null path has no result to check; the call just has to return.
    writeOutObjFile(m, nullptr);
}

// ---------------------------------------------------------------------------------------------
// The flip test

TEST(MeshUtilitiesFlip, FlipImprovesMinAngle) {
    // e runs o->d; a is the third corner of e's face, b of its twin's face.
    struct Case {
        char const* what;
        Point o, d, a, b;
        bool improves;
    };
    // The smallest angle over both triangles must grow strictly. In the first row it is atan(0.5 /
    // 2), about 14 degrees, and the other diagonal raises it to about 28. Off centre it goes from
    // about 5.7 to 11. The square has 45 degrees either way, and a tie is no gain. In the round
    // pair it would drop from about 53 to 27. In the last row the other diagonal lies at x = 5,
    // beyond d, so the new triangles would overlap.
    Case const cases[] = {
        {"thin pair: the other diagonal is rounder", {0, 0, 0}, {4, 0, 0}, {2, 0.5, 0}, {2, -0.5, 0}, true},
        {"thin pair, off centre", {0, 0, 0}, {4, 0, 0}, {1, 0.3, 0}, {3, -0.3, 0}, true},
        {"thin pair bent out of the plane", {0, 0, 0}, {4, 0, 0}, {2, 0.5, 0.2}, {2, -0.5, 0.2}, true},
        {"square along a diagonal: the same angles", {0, 0, 0}, {4, 4, 0}, {0, 4, 0}, {4, 0, 0}, false},
        {"round pair: the other diagonal is thinner", {0, 0, 0}, {4, 0, 0}, {2, 4, 0}, {2, -4, 0}, false},
        {"both corners beyond the end: the swap would fold", {0, 0, 0}, {4, 0, 0}, {5, 0.5, 0}, {5, -0.5, 0}, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        TopoMesh m;
        TopoMeshEdge const e = addEdgePair(m, c.o, c.d, c.a, c.b);
        EXPECT_EQ(flipImprovesMinAngle(m, e), c.improves);
        // The answer belongs to the edge, so asking from the other half must not change it.
        EXPECT_EQ(flipImprovesMinAngle(m, e->twin()), c.improves);
        // With no twin there is no second triangle and hence no other diagonal.
        EXPECT_FALSE(flipImprovesMinAngle(m, e->next())) << "a boundary half-edge";
    }
}

TEST(MeshUtilitiesFlip, NoFlipOntoAnExistingEdge) {
    // The thin pair closed into a flat tetrahedron: its other diagonal exists already.
    TopoMesh m;
    TopoMeshVertex const o = m.allocVertex(Point(0, 0, 0));
    TopoMeshVertex const d = m.allocVertex(Point(4, 0, 0));
    TopoMeshVertex const a = m.allocVertex(Point(2, 0.5, 0));
    TopoMeshVertex const b = m.allocVertex(Point(2, -0.5, 0));
    TopoMeshFace const f = m.allocTriangle(o, d, a);
    m.allocTriangle(d, o, b);
    m.allocTriangle(a, d, b);
    // This face and the one before it already join a and b. Flipping o-d would create a second
    // edge between the same two vertices, so the test has to refuse although the angles alone
    // favour the flip.
    m.allocTriangle(o, a, b);
    twinByReference(m);
    ASSERT_TRUE(valid(m));
    EXPECT_FALSE(flipImprovesMinAngle(m, f->edge()));

    // Without the closing pair the same edge would flip.
    TopoMesh open;
    // The control: the same four points without the two closing faces, so the refusal above can
    // only come from the existing edge.
    EXPECT_TRUE(flipImprovesMinAngle(open, addEdgePair(open, Point(0, 0, 0), Point(4, 0, 0), Point(2, 0.5, 0),
                                                       Point(2, -0.5, 0))));
}

// The hooks return nothing that is checked here; what counts is that the mesh's snapshot stays
// equal. All three run before the one comparison, so a failure does not tell which of them changed
// the mesh.
TEST(MeshUtilitiesHooks, CheckHooksLeaveTheMeshAlone) {
    TopoMesh m;
    twinnedQuadGrid(m, 2, 2);
    std::string const before = snapshot(m);
    meshCheckHook(m);
    quadSplitCheckHook1(m);
    quadSplitCheckHook2(m);
    EXPECT_EQ(snapshot(m), before);
}

} // namespace
