// Primitives: the documented vertex and corner orders, counts, areas and volumes, closedness and
// outward orientation of the solids, and the refused zero counts.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <utility>

#include "formwork/planar/Primitives.h"

using namespace vxGeom;
using vxLinear::Point;
using vxLinear::Vector;

namespace {

// Position as a vector from the origin, which is what the triple product in signedVolume needs;
// surfaceArea only uses differences, so the choice of origin cancels there.
Vector vertexAt(CompactMesh const& m, int i) { return m.getVertices()[i].asPoint().asVector(); }

// Half the length of each triangle's edge cross product. The length drops the sign, so flipped
// triangles count the same and overlapping ones count twice; orientation has to be checked by the
// helpers below.
double surfaceArea(CompactMesh const& m) {
    double a = 0.0;
    for (int t = 0; t < m.getNumTriangles(); ++t) {
        MeshTriangle const& tri = m.getTriangles()[t];
        a += 0.5 * vxLinear::cross(vertexAt(m, tri[1]) - vertexAt(m, tri[0]), vertexAt(m, tri[2]) - vertexAt(m, tri[0])).length();
    }
    return a;
}

// Signed volume by the divergence theorem (positive for an outward closed surface).
double signedVolume(CompactMesh const& m) {
    double v = 0.0;
    for (int t = 0; t < m.getNumTriangles(); ++t) {
        MeshTriangle const& tri = m.getTriangles()[t];
        // Each term is the signed tetrahedron from the origin to one triangle. For the 1 x 2 x 3
        // box with a corner at the origin, the three faces through the origin give 0 and the other
        // three give 2 each, 6 in all.
        v += vxLinear::dot(vertexAt(m, tri[0]), vxLinear::cross(vertexAt(m, tri[1]), vertexAt(m, tri[2]))) / 6.0;
    }
    return v;
}

// Every directed edge has exactly one opposite (a closed, consistently oriented surface); positions
// decide, so faces with their own vertex copies (the cuboid) count as joined.
bool closedAndOriented(CompactMesh const& m) {
    // Keys are exact float positions, so two copies of a corner only join when their coordinates
    // compare equal; a rounding difference along a seam shows up as an open edge.
    std::map<std::pair<std::array<float, 3>, std::array<float, 3>>, int> edges;
    auto key = [&](int i) {
        MeshVertex const& v = m.getVertices()[i];
        return std::array<float, 3>{v.x, v.y, v.z};
    };
    for (int t = 0; t < m.getNumTriangles(); ++t)
        for (int k = 0; k < 3; ++k) ++edges[{key(m.getTriangles()[t][k]), key(m.getTriangles()[t][(k + 1) % 3])}];
    // A count above 1 means two triangles run along an edge in the same direction; a missing
    // reverse means a hole. A surface turned wholly inside out still passes, which is why the sign
    // of the volume is tested separately. A mesh without triangles passes too, so callers also
    // check the counts.
    for (auto const& [e, count] : edges) {
        auto it = edges.find({e.second, e.first});
        if (count != 1 || it == edges.end() || it->second != 1) return false;
    }
    return true;
}

void expectVertex(CompactMesh const& m, int i, float x, float y, float z) {
    EXPECT_FLOAT_EQ(m.getVertices()[i].x, x) << "vertex " << i;
    EXPECT_FLOAT_EQ(m.getVertices()[i].y, y) << "vertex " << i;
    EXPECT_FLOAT_EQ(m.getVertices()[i].z, z) << "vertex " << i;
}

void expectTriangle(CompactMesh const& m, int t, int a, int b, int c) {
    EXPECT_EQ(m.getTriangles()[t], MeshTriangle(a, b, c)) << "triangle " << t;
}

// Receives change notices through the signals of both mesh kinds. It only counts what is sent
// after connect, so the place of the connect call decides which operations are measured.
struct NoticeCounter {
    int topo = 0;
    int normals = 0;
    void onTopo(TopoMeshModification const&) { ++topo; }
    // Adds 0 or 1: a notice that does not flag the normals leaves the count alone.
    void onMesh(MeshModification const& m) { normals += m.isModified(MeshModification::Normals); }
};

} // namespace

TEST(Primitives, RectangleOrdersAndTexture) {
    CompactMesh m;
    constructSphere(Point(), 1.0f, 2, m);   // a full mesh first: the rectangle resizes everything
    float const r1[2] = {0, 2}, r2[2] = {0, 1}, us[2] = {0.25f, 0.75f}, vs[2] = {0.0f, 0.5f};
    constructRectangle(r1, r2, 5.0f, 2, m, true, us, vs);
    ASSERT_EQ(m.getNumVertices(), 4);
    ASSERT_EQ(m.getNumTriangles(), 2);
    // Bit 0 of the vertex index picks the end of r1 and bit 1 the end of r2: vertex 3 takes r1[1]
    // = 2 and r2[1] = 1. The texture coordinates follow the same rule, giving (0.75, 0.5) there.
    expectVertex(m, 0, 0, 0, 5);
    expectVertex(m, 1, 2, 0, 5);
    expectVertex(m, 2, 0, 1, 5);
    expectVertex(m, 3, 2, 1, 5);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.getNormals()[i], MeshNormal(0, 0, 1));
    EXPECT_EQ(m.getUVs()[3], MeshUV(0.75f, 0.5f));
    // Both triangles are counter-clockwise seen from +z, to agree with the normals, and run along
    // the shared diagonal 1-2 in opposite directions.
    expectTriangle(m, 0, 0, 1, 2);
    expectTriangle(m, 1, 3, 2, 1);
    EXPECT_DOUBLE_EQ(surfaceArea(m), 2.0);

    // Axis 0: a1 = y, a2 = z.
    constructSquare(r1, -1.0f, 0, m, false);
    expectVertex(m, 1, -1, 2, 0);
    expectVertex(m, 2, -1, 0, 2);
    // The previous rectangle gave this mesh texture coordinates, so the call has to remove them,
    // not just skip writing them.
    EXPECT_FALSE(m.hasUVs());

    // Over a parametric plane.
    vxLinear::ParamPlane plane(Point(1, 1, 1), Vector(2, 0, 0), Vector(0, 0, 3));
    constructRectangle(plane, m);
    // Here the vertices go round the outline instead of row by row: vertex 2 is origin + both
    // vectors, (3, 1, 4), and vertex 3 is origin + the second one. The normal is the direction of
    // (2,0,0) x (0,0,3) = (0,-6,0).
    expectVertex(m, 2, 3, 1, 4);
    expectVertex(m, 3, 1, 1, 4);
    EXPECT_EQ(m.getNormals()[0], MeshNormal(0, -1, 0));
    expectTriangle(m, 1, 2, 3, 0);
    EXPECT_EQ(m.getUVs()[2], MeshUV(1, 1));
}

TEST(Primitives, RectangularCorner) {
    CompactMesh m;
    float const x[2] = {0, 4}, y[2] = {0, 2}, c[2] = {2, 1}, us[2] = {0, 1}, vs[2] = {0, 1};
    constructRectangularCorner(x, y, c, m, true, us, vs);
    ASSERT_EQ(m.getNumVertices(), 6);
    expectVertex(m, 0, 2, 0, 0);
    expectVertex(m, 4, 0, 1, 0);
    expectVertex(m, 5, 2, 1, 0);
    // Triangles 0 and 3 both start at vertex 5, the inner corner, and take neighbouring outline
    // vertices, as in a fan.
    expectTriangle(m, 0, 5, 0, 1);
    expectTriangle(m, 3, 5, 3, 4);
    // Texture coordinates follow position within the full ranges: x = 2 is halfway along [0, 4],
    // and y = 1 is halfway along [0, 2].
    EXPECT_EQ(m.getUVs()[0], MeshUV(0.5f, 0.0f));
    EXPECT_EQ(m.getUVs()[4], MeshUV(0.0f, 0.5f));
    // The L covers the box minus the quarter below-left of the inner corner.
    EXPECT_DOUBLE_EQ(surfaceArea(m), 8.0 - 2.0);
}

TEST(Primitives, CuboidAndCubeAreClosedOutwardBoxes) {
    CompactMesh m;
    // Three different side lengths, so that a mix-up of axes shows in the per-face check; volume
    // and area alone would not reveal it.
    float const ranges[3][2] = {{0, 1}, {0, 2}, {0, 3}};
    constructCuboid(ranges, m);
    ASSERT_EQ(m.getNumVertices(), 24);
    ASSERT_EQ(m.getNumTriangles(), 12);
    EXPECT_TRUE(closedAndOriented(m));
    EXPECT_NEAR(signedVolume(m), 6.0, 1e-12);
    EXPECT_NEAR(surfaceArea(m), 2 * (2 + 3 + 6), 1e-12);
    // Face f's vertices lie on that face and carry its normal.
    for (int i = 0; i < 24; ++i) {
        // Faces come in the order +x, -x, +y, -y, +z, -z with four vertices each. Vertex 13 is on
        // face 3, so axis 1 with sign -1: its y must be ranges[1][0] = 0 and its normal's y must
        // be -1.
        int const face = i / 4, axis = face / 2;
        float const sign = face % 2 == 0 ? 1.0f : -1.0f;
        EXPECT_EQ(m.getVertices()[i][axis], sign > 0 ? ranges[axis][1] : ranges[axis][0]);
        EXPECT_EQ(m.getNormals()[i][axis], sign);
    }
    float const r[2] = {-1, 1};
    constructCube(r, m);
    EXPECT_NEAR(signedVolume(m), 8.0, 1e-12);
}

TEST(Primitives, HalfEdgeRectangleAndQuadCube) {
    TopoMesh t;
    NoticeCounter notices;
    // Connected before the construction, so the count of 1 below shows that building the whole
    // rectangle sends a single notice, not one per vertex or face.
    t.modifiedSignal().connect(&notices, &NoticeCounter::onTopo);
    float const r1[2] = {0, 2}, r2[2] = {0, 1};
    constructRectangle(r1, r2, 5.0f, 2, t);
    EXPECT_EQ(t.numVertices(), 4);
    EXPECT_EQ(t.numFaces(), 1);
    EXPECT_EQ(notices.topo, 1);
    // Corners 0, 1, 3, 2: counter-clockwise seen from +z.
    TopoMeshEdge e = t.firstFace()->edge();
    EXPECT_EQ(e->origin()->point(), Point(0, 0, 5));
    EXPECT_EQ(e->next()->origin()->point(), Point(2, 0, 5));
    EXPECT_EQ(e->next()->next()->origin()->point(), Point(2, 1, 5));

    TopoMesh cube;
    float const r[2] = {0, 1};
    constructQuadCube(r, cube);
    // Faces share their corners here, so 8 vertices are enough where the cuboid above has 24.
    EXPECT_EQ(cube.numVertices(), 8);
    EXPECT_EQ(cube.numFaces(), 6);
    // Every face's normal points away from the centre.
    for (TopoMeshFace f : cube.faces()) {
        TopoMeshEdge e0 = f->edge();
        // Two successive edges of a flat convex face give its normal by the right-hand rule. On
        // the face x = 1 the normal is (1,0,0) and the offset from the centre has x = 0.5, so an
        // outward face gives 0.5.
        Vector const n = vxLinear::cross(e0->vector(), e0->next()->vector());
        EXPECT_GT(vxLinear::dot(n, e0->origin()->point() - Point(0.5, 0.5, 0.5)), 0.0);
    }
}

TEST(Primitives, BoxEdgesAndSegments) {
    CompactMesh m;
    constructDisk(Point(), 1.0f, 2, 8, m);   // arrays a box outline has no use for
    constructBoxEdgeLineStrips(BoundingBox(0, 0, 0, 1, 2, 3), m);
    ASSERT_EQ(m.getNumVertices(), 8);
    EXPECT_EQ(m.getNumTriangles(), 0);
    EXPECT_FALSE(m.hasNormals());
    EXPECT_FALSE(m.hasUVs());
    // The corner index is a bit pattern: 5 = 101 in binary takes the upper x, the lower y and the
    // upper z.
    expectVertex(m, 5, 1, 0, 3);
    ASSERT_EQ(m.getLineStrips().size(), 4);
    // The strips cover the 12 box edges, each once.
    std::map<std::pair<int, int>, int> edges;
    for (int s = 0; s < 4; ++s) {
        ASSERT_EQ(m.getLineStrips().getLength(s), 4);
        int const* seq = m.getLineStrips().getSequence(s);
        for (int k = 0; k < 3; ++k) {
            int const a = seq[k], b = seq[k + 1];
            // Corners joined by a box edge differ in exactly one index bit. 5 and 1 differ in the
            // z bit alone, whereas 5 and 6 differ in two and would be a face diagonal.
            EXPECT_EQ(__builtin_popcount(unsigned(a ^ b)), 1) << "not a box edge";
            // Sorting the two ends makes the key independent of the direction in which a strip
            // walks the edge.
            ++edges[std::minmax(a, b)];
        }
    }
    // Four strips of three steps make 12 steps, so 12 different keys leave no room for a repeated
    // edge.
    EXPECT_EQ(edges.size(), 12u);

    vxLinear::ParamLine line(Point(1, 2, 3), Vector(1, 0, 0));
    constructLineSegment(line, m, 0.5f, 2.0f);
    EXPECT_EQ(m.getNumVertices(), 2);
    EXPECT_EQ(m.getNumLines(), 1);
    // The two float arguments do not place the ends: vertex 1 is the line's point plus its vector,
    // (2, 2, 3), where parameter 2 would give x = 3. They are stored in the attribute T instead.
    expectVertex(m, 1, 2, 2, 3);
    EXPECT_EQ(m.getAttributes("T")->element(1)[0], 2.0f);
    EXPECT_EQ(m.getLineStrips().size(), 0);
}

TEST(Primitives, ArcCircleAndDisk) {
    CompactMesh m;
    ASSERT_TRUE(constructArc(Point(1, 1, 1), 2.0f, 0.0f, std::numbers::pi_v<float>, 2, 8, m));
    // An open arc of 8 segments needs 9 vertices, as its two ends are distinct.
    EXPECT_EQ(m.getNumVertices(), 9);
    EXPECT_EQ(m.getNumLines(), 8);
    expectVertex(m, 0, 3, 1, 1);
    EXPECT_NEAR(m.getVertices()[8].x, -1.0, 1e-6);
    EXPECT_FALSE(m.hasNormals());

    ASSERT_TRUE(constructCircle(Point(), 1.0f, 2, 6, m));
    // The circle closes by a ninth-style repeat of position: 6 segments use 7 vertices, the last
    // equal to the first.
    EXPECT_EQ(m.getNumVertices(), 7);
    EXPECT_EQ(m.getVertices()[6], m.getVertices()[0]);
    EXPECT_EQ(m.getLineStrips().getLength(0), 7);
    // Vertex 1 lies at 60 degrees, so u = 0.5 + 0.5 * cos(60) = 0.75.
    EXPECT_NEAR(m.getUVs()[1].u, 0.75, 1e-6);

    ASSERT_TRUE(constructDisk(Point(), 1.0f, 2, 64, m));
    EXPECT_EQ(m.getNumVertices(), 65);
    EXPECT_EQ(m.getNumTriangles(), 64);
    // The last triangle of the fan wraps round from rim vertex 64 to rim vertex 1; vertex 0 is the
    // centre.
    expectTriangle(m, 63, 0, 64, 1);
    EXPECT_NEAR(surfaceArea(m), 0.5 * 64 * std::sin(2 * std::numbers::pi / 64), 1e-5);
    EXPECT_EQ(m.getNormals()[0], MeshNormal(0, 0, 1));
    EXPECT_EQ(m.getUVs()[0], MeshUV(0.5f, 0.5f));
}

TEST(Primitives, AnnularArc) {
    CompactMesh m;
    ASSERT_TRUE(constructAnnularArc(1.0f, 2.0f, std::numbers::pi / 2, 5, m));
    // The count 5 is the number of inner/outer vertex pairs, so there are 4 segments of two
    // triangles each. Even indices are on the inner radius and odd ones on the outer. With a
    // positive angle the winding is clockwise seen from +z, hence the normal along -z.
    EXPECT_EQ(m.getNumVertices(), 10);
    EXPECT_EQ(m.getNumTriangles(), 8);
    expectTriangle(m, 0, 0, 2, 1);
    expectTriangle(m, 1, 1, 2, 3);
    expectVertex(m, 1, 2, 0, 0);
    EXPECT_NEAR(m.getVertices()[9].y, 2.0, 1e-6);   // the last pair at the full angle
    EXPECT_EQ(m.getUVs()[9], MeshUV(1, 1));
    EXPECT_EQ(m.getNormals()[0], MeshNormal(0, 0, -1));
    // A quarter ring of radii 1 and 2, as a polygon of 4 segments.
    EXPECT_NEAR(surfaceArea(m), 0.5 * 4 * std::sin(std::numbers::pi / 8) * (4 - 1), 1e-5);

    NoticeCounter notices;
    m.modifiedSignal().connect(&notices, &NoticeCounter::onMesh);
    // The update takes no count and works on the pairs already in the mesh. Sweeping by a negative
    // angle turns the normals over to +z, so the notice has to flag them.
    updateAnnularArc(1.0f, 3.0f, -std::numbers::pi, m);
    EXPECT_EQ(notices.normals, 1);
    EXPECT_NEAR(m.getVertices()[9].x, -3.0, 1e-6);
    EXPECT_EQ(m.getNormals()[0], MeshNormal(0, 0, 1));
}

TEST(Primitives, SphereCountsClosednessAndArea) {
    CompactMesh m;
    ASSERT_TRUE(constructSphere(Point(), 1.0f, 1, m));
    EXPECT_EQ(m.getNumVertices(), 6);
    EXPECT_EQ(m.getNumTriangles(), 8);
    double previous = 0.0;
    for (int n : {1, 2, 4, 8}) {
        ASSERT_TRUE(constructSphere(Point(1, 2, 3), 2.0f, n, m));
        // s is the number of vertices per ring and R the number of rings between the poles. For n
        // = 2 that is 8 and 3: 26 vertices and 48 triangles, of which 16 touch the poles. For n =
        // 1 it is the octahedron.
        int const s = 4 * n, R = 2 * n - 1;
        EXPECT_EQ(m.getNumVertices(), s * R + 2);
        EXPECT_EQ(m.getNumTriangles(), 2 * s * R);
        EXPECT_TRUE(closedAndOriented(m)) << n;
        double const area = surfaceArea(m);
        EXPECT_GT(area, previous);
        // The vertices lie on the sphere of radius 2, so the flat faces stay below its area of 16
        // pi and approach it as n grows.
        EXPECT_LT(area, 4 * std::numbers::pi * 4);
        previous = area;
        for (int i = 0; i < m.getNumVertices(); ++i)
            EXPECT_NEAR((m.getVertices()[i].asPoint() - Point(1, 2, 3)).length(), 2.0, 1e-6);
    }
    EXPECT_NEAR(previous, 16 * std::numbers::pi, 0.02 * 16 * std::numbers::pi);
    // Outward: translated to the origin the volume is positive.
    constructSphere(Point(), 1.0f, 8, m);
    // The positive sign is what tells outward from inward, which closedAndOriented cannot.
    EXPECT_GT(signedVolume(m), 0.95 * 4.0 / 3.0 * std::numbers::pi);
    expectVertex(m, 0, 0, 0, 1);
    expectVertex(m, 1, 0, 0, -1);
}

TEST(Primitives, ZeroCountsAreRefused) {
    CompactMesh m;
    // The mesh is filled first so that the zero counts below prove that a refused call empties it.
    constructSphere(Point(), 1.0f, 2, m);
    EXPECT_FALSE(constructSphere(Point(), 1.0f, 0, m));
    EXPECT_EQ(m.getNumVertices(), 0);
    EXPECT_EQ(m.getNumTriangles(), 0);
    constructDisk(Point(), 1.0f, 2, 5, m);
    EXPECT_FALSE(constructDisk(Point(), 1.0f, 2, 0, m));
    EXPECT_EQ(m.getNumVertices(), 0);
    EXPECT_FALSE(constructCircle(Point(), 1.0f, 2, -3, m));
    EXPECT_EQ(m.getNumVertices(), 0);
    for (float end : {0.0f, -1.0f, 0.1f})   // no segment: zero, negative or too short a span
        EXPECT_FALSE(constructArc(Point(), 1.0f, 0.0f, end, 2, 8, m)) << end;
    EXPECT_EQ(m.getNumLines(), 0);
    // The annular arc leaves the mesh as it was for n = 0 and n = 1.
    constructDisk(Point(), 1.0f, 2, 5, m);
    // Refusal differs here: the 6 vertices of the disk must survive. One pair is refused as well
    // as none, because a single pair spans no segment and leaves n - 1 = 0 steps to divide the
    // angle by.
    EXPECT_FALSE(constructAnnularArc(1.0f, 2.0f, 1.0, 0, m));
    EXPECT_FALSE(constructAnnularArc(1.0f, 2.0f, 1.0, 1, m));
    EXPECT_EQ(m.getNumVertices(), 6);
    for (int i = 0; i < m.getNumVertices(); ++i) EXPECT_TRUE(std::isfinite(m.getVertices()[i].x));
}

TEST(Primitives, NewMeshes) {
    auto strip = constructLineStrip(vx::vector<vxLinear::Point2>{{0, 0}, {1, 0}, {1, 1}}, true);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->getNumVertices(), 4);
    int const* seq = strip->getLineStrips().getSequence(0);
    ASSERT_EQ(strip->getLineStrips().getLength(0), 4);
    // The closed strip ends on index 0 again, although the mesh holds four vertices for the three
    // points given.
    EXPECT_EQ(seq[3], 0);
    EXPECT_FALSE(constructLineStrip(vx::vector<vxLinear::Point>{{1, 2, 3}}, false));
    auto open = constructLineStrip(vx::vector<vxLinear::Point>{{1, 2, 3}, {4, 5, 6}}, false);
    EXPECT_EQ(open->getVertices()[1], MeshVertex(4, 5, 6));

    Polyline2d hexagon;
    for (int i = 0; i < 6; ++i) hexagon.appendVertex({std::cos(i * std::numbers::pi / 3), std::sin(i * std::numbers::pi / 3)});
    hexagon.close();
    auto poly = constructPolygonFromConvexBoundary(hexagon);
    ASSERT_TRUE(poly);
    EXPECT_EQ(poly->getNumVertices(), 6);
    // A fan from vertex 0 has two triangles fewer than the boundary has corners, and triangle k is
    // (0, k + 1, k + 2). The fan relies on the boundary being convex.
    EXPECT_EQ(poly->getNumTriangles(), 4);
    expectTriangle(*poly, 3, 0, 4, 5);
    EXPECT_NEAR(surfaceArea(*poly), 1.5 * std::sqrt(3.0), 1e-6);

    auto line = constructInfiniteLine(vxLinear::Line(Point(1, 1, 1), Vector(0, 2, 0)));
    EXPECT_EQ(line->getNumVertices(), 3);
    // Vertex 0 is not a position on the line but its reversed unit direction: (0, 2, 0) becomes
    // (0, -1, 0). The middle vertex is the line's own point, with W = 1.
    expectVertex(*line, 0, 0, -1, 0);
    expectVertex(*line, 1, 1, 1, 1);
    EXPECT_EQ(line->getAttributes("W")->element(1)[0], 1.0f);
    EXPECT_EQ(line->getLines()[1], MeshLine(1, 2));
}

TEST(Primitives, SubdividedOctahedronIsAClosedQuadSphere) {
    vxLinear::ParamPlane plane(Point(1, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0));
    for (int levels : {0, 1, 2, 3}) {
        // The function returns a raw pointer that the caller owns, so it goes straight into a
        // unique_ptr for each level.
        std::unique_ptr<TopoMesh> m(constructSubdividedOctahedron(plane, levels, 2.0));
        ASSERT_TRUE(m);
        // The first level cuts each of the 8 triangles into 3 quads, and each further level cuts
        // every quad into 4: 8, 24, 96, 384.
        int const faces = levels == 0 ? 8 : 24 * (1 << (2 * (levels - 1)));
        EXPECT_EQ(m->numFaces(), faces);
        int const halfEdges = m->numEdges();
        // Euler's formula V - E + F = 2. numEdges counts half-edges, two per edge, hence the
        // division; the octahedron gives 6 - 24 / 2 + 8 = 2.
        EXPECT_EQ(m->numVertices() - halfEdges / 2 + faces, 2);   // a sphere
        for (TopoMeshEdge e : m->edges()) EXPECT_TRUE(e->twin());
        for (TopoMeshFace f : m->faces()) EXPECT_EQ(f->numVertices(), levels == 0 ? 3 : 4);
        for (TopoMeshVertex v : m->vertices()) EXPECT_NEAR((v->point() - Point(1, 0, 0)).length(), 2.0, 1e-12);
        // Outward faces.
        for (TopoMeshFace f : m->faces()) {
            TopoMeshEdge e0 = f->edge();
            // The normal is taken at one corner of the face, from two successive edges, and
            // compared with the direction from the sphere's centre to that corner.
            Vector const n = vxLinear::cross(e0->vector(), e0->next()->vector());
            EXPECT_GT(vxLinear::dot(n, e0->origin()->point() - Point(1, 0, 0)), 0.0);
        }
    }
    EXPECT_EQ(constructSubdividedOctahedron(plane, -1, 1.0), nullptr);
}
