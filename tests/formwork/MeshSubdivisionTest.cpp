// Catmull-Clark subdivision: counts and masks on small meshes, convergence of a cube towards its
// known limit surface, boundaries that stay where they were, and vertices without a usable fan.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "formwork/editing/MeshSubdivision.h"
#include "formwork/topology/MeshTwin.h"
#include "platform/TopoMeshFixtures.h"

namespace {

using vxGeom::computeSubdivMesh;
using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;

std::unique_ptr<TopoMesh> subdivide(TopoMesh& m, int steps) {
    std::unique_ptr<TopoMesh> cur(computeSubdivMesh(m));
    for (int k = 1; k < steps; ++k) cur.reset(computeSubdivMesh(*cur));
    return cur;
}

// The new mesh's vertices come as face points, edge points, then vertex points in the source's
// vertex order: the vertex point of the source's i-th vertex.
TopoMeshVertex vertexPointOf(TopoMesh const& out, TopoMesh const& source, int i) {
    int edges = 0;
    for (TopoMeshEdge e : source.edges()) edges += (!e->twin() || e.serial() < e->twin().serial()) ? 1 : 0;
    int at = source.numFaces() + edges + i;
    for (TopoMeshVertex v : out.vertices())
        if (at-- == 0) return v;
    return {};
}

// The origins of the boundary half-edges, one per boundary edge.
std::vector<Point> boundaryOrigins(TopoMesh const& m) {
    std::vector<Point> out;
    for (TopoMeshEdge e : m.edges())
        if (!e->twin()) out.push_back(e->origin()->point());
    return out;
}

bool near(Point const& a, Point const& b, double tol) { return vxLinear::distance(a, b) <= tol; }

vxLinear::Vector faceNormal(TopoMeshFace f) {
    auto const c = topofix::corners(f);
    vxLinear::Vector n;
    for (std::size_t i = 1; i + 1 < c.size(); ++i)
        n += vxLinear::cross(c[i]->point() - c[0]->point(), c[i + 1]->point() - c[0]->point());
    return n;
}

TEST(MeshSubdivision, SingleQuadGivesFourQuadsAroundItsCentre) {
    TopoMesh m;
    auto const g = topofix::makeGrid(m, 1, 1, false);
    std::unique_ptr<TopoMesh> out(computeSubdivMesh(m));
    ASSERT_TRUE(topofix::meshOk(*out));
    EXPECT_EQ(out->numFaces(), 4);
    EXPECT_EQ(out->numVertices(), 9);
    EXPECT_TRUE(near(out->firstVertex()->point(), Point(0.5, 0.5, 0), 1e-12));
    std::vector<Point> pts;
    for (TopoMeshVertex v : out->vertices()) pts.push_back(v->point());
    // Edge points at the midpoints (all edges lie on the boundary), corners (valence 1) kept.
    for (Point const p : {Point(0.5, 0, 0), Point(1, 0.5, 0), Point(0.5, 1, 0), Point(0, 0.5, 0), Point(0, 0, 0),
                          Point(1, 0, 0), Point(1, 1, 0), Point(0, 1, 0)}) {
        bool found = false;
        for (Point const& q : pts) found = found || near(p, q, 1e-12);
        EXPECT_TRUE(found) << p.x << ' ' << p.y;
    }
    for (TopoMeshFace f : out->faces()) {
        EXPECT_EQ(f->numVertices(), 4);
        EXPECT_GT(faceNormal(f).z, 0.0);
    }
}

TEST(MeshSubdivision, TriangleGivesThreeQuadsAroundItsFacePoint) {
    TopoMesh m;
    TopoMeshVertex a = m.allocVertex(Point(0, 0, 0)), b = m.allocVertex(Point(3, 0, 0)), c = m.allocVertex(Point(0, 3, 0));
    m.allocTriangle(a, b, c);
    std::unique_ptr<TopoMesh> out(computeSubdivMesh(m));
    ASSERT_TRUE(topofix::meshOk(*out));
    EXPECT_EQ(out->numFaces(), 3);
    EXPECT_EQ(out->numVertices(), 7);
    TopoMeshVertex const fp = out->firstVertex();
    EXPECT_TRUE(near(fp->point(), Point(1, 1, 0), 1e-12));
    EXPECT_EQ(fp->valence(), 3);
    for (TopoMeshFace f : out->faces()) EXPECT_GT(faceNormal(f).z, 0.0);
}

TEST(MeshSubdivision, CubeStepAndInputUntouched) {
    TopoMesh m;
    topofix::makeCube(m);
    std::string const before = topofix::snapshot(m);
    std::unique_ptr<TopoMesh> out(computeSubdivMesh(m));
    EXPECT_EQ(topofix::snapshot(m), before);
    ASSERT_TRUE(topofix::meshOk(*out));
    EXPECT_EQ(out->numFaces(), 24);
    EXPECT_EQ(out->numVertices(), 26);
    for (TopoMeshEdge e : out->edges()) EXPECT_TRUE(e->twin());
    // Corner (1, 1, 1): F the mean of the three face centres, R of the three edge midpoints.
    Point const F(2.0 / 3, 2.0 / 3, 2.0 / 3), R(5.0 / 6, 5.0 / 6, 5.0 / 6);
    EXPECT_TRUE(near(vertexPointOf(*out, m, 7)->point(), (F + R * 2.0) / 3.0, 1e-12));
    // Every quad faces outward, as the cube's faces do.
    for (TopoMeshFace f : out->faces())
        EXPECT_GT(vxLinear::dot(faceNormal(f), f->centroid() - Point(0.5, 0.5, 0.5)), 0.0);
}

TEST(MeshSubdivision, CubeConvergesToItsLimitSurface) {
    // Limit masks of Catmull-Clark on quads, (n^2 P + 4 sum(edge neighbours) + sum(diagonal
    // neighbours)) / (n (n + 5)): a corner of the unit cube (n = 3) has its limit at
    // (18/24) (1, 1, 1); the centre of the top face, a regular vertex after one step, at height
    // (16 + 4 * 4 * 7/8 + 4 * 7/9) / 36 = 149/162.
    TopoMesh m;
    topofix::makeCube(m);
    Point const cornerLimit(0.75, 0.75, 0.75);
    Point const faceLimit(0.5, 0.5, 149.0 / 162.0);
    std::unique_ptr<TopoMesh> cur(computeSubdivMesh(m));
    TopoMeshVertex corner = vertexPointOf(*cur, m, 7);
    // The top face (z = 1) is the cube's second face: its face point is the second vertex.
    TopoMeshVertex face = *std::next(cur->vertices().begin());
    ASSERT_TRUE(near(face->point(), Point(0.5, 0.5, 1.0), 1e-12));
    double cornerError = vxLinear::distance(corner->point(), cornerLimit);
    double faceError = vxLinear::distance(face->point(), faceLimit);
    for (int step = 2; step <= 7; ++step) {
        // Indices of the tracked vertices in the current mesh, to find their vertex points.
        int ci = 0, fi = 0, i = 0;
        for (TopoMeshVertex v : cur->vertices()) {
            if (v == corner) ci = i;
            if (v == face) fi = i;
            ++i;
        }
        std::unique_ptr<TopoMesh> next(computeSubdivMesh(*cur));
        corner = vertexPointOf(*next, *cur, ci);
        face = vertexPointOf(*next, *cur, fi);
        double const ce = vxLinear::distance(corner->point(), cornerLimit);
        double const fe = vxLinear::distance(face->point(), faceLimit);
        EXPECT_LT(ce, cornerError) << "step " << step;
        EXPECT_LT(fe, faceError) << "step " << step;
        cornerError = ce;
        faceError = fe;
        cur = std::move(next);
    }
    EXPECT_LT(cornerError, 1e-3);
    EXPECT_LT(faceError, 1e-3);
    // The whole surface keeps its symmetry and stays inside the cube, outside the limit corners'
    // inscribed sphere.
    for (TopoMeshVertex v : cur->vertices()) {
        Point const p = v->point();
        for (int k = 0; k < 3; ++k) {
            EXPECT_GT(p[k], 0.0);
            EXPECT_LT(p[k], 1.0);
        }
        EXPECT_GT(vxLinear::distance(p, Point(0.5, 0.5, 0.5)), 149.0 / 162.0 - 0.5 - 1e-9);
    }
    ASSERT_TRUE(topofix::meshOk(*cur));
    EXPECT_EQ(cur->numFaces(), 6 * (1 << (2 * 7)));
}

// A planar grid: every boundary vertex stays on the square's border at every step (3/4, 1/8,
// 1/8 along a straight side), the four corners (valence 1) stay put, the boundary stays one loop
// and every quad keeps facing up.
TEST(MeshSubdivision, BoundaryStaysOnItsSidesAndCornersStay) {
    TopoMesh m;
    topofix::makeGrid(m, 3, 2, false);
    for (TopoMeshVertex v : m.vertices())
        if (v->point().x > 0 && v->point().x < 3 && v->point().y > 0 && v->point().y < 2)
            m.setPoint(v, Point(v->point().x + 0.2, v->point().y - 0.1, 0.3));
    std::unique_ptr<TopoMesh> out = subdivide(m, 3);
    ASSERT_TRUE(topofix::meshOk(*out));
    std::vector<Point> const boundary = boundaryOrigins(*out);
    EXPECT_EQ(boundary.size(), 10u * 8u);
    for (Point const& p : boundary) {
        EXPECT_EQ(p.z, 0.0);
        EXPECT_TRUE(p.x == 0.0 || p.x == 3.0 || p.y == 0.0 || p.y == 2.0) << p.x << ' ' << p.y;
    }
    for (Point const c : {Point(0, 0, 0), Point(3, 0, 0), Point(3, 2, 0), Point(0, 2, 0)}) {
        bool found = false;
        for (TopoMeshVertex v : out->vertices()) found = found || v->point() == c;
        EXPECT_TRUE(found);
    }
    for (TopoMeshFace f : out->faces()) EXPECT_GT(faceNormal(f).z, 0.0);
    EXPECT_EQ(topofix::countComponents(*out), 1);
}

// An open box (the cube without its top): the rim stays in the plane of the opening, one loop of
// twice as many edges per step, and the surface keeps its outward orientation.
TEST(MeshSubdivision, OpenBoxKeepsItsRimInPlane) {
    TopoMesh m;
    topofix::makeCube(m);
    TopoMeshFace top;
    for (TopoMeshFace f : m.faces())
        if (f->centroid().z == 1.0) top = f;
    ASSERT_TRUE(m.deleteFace(top));
    std::unique_ptr<TopoMesh> out = subdivide(m, 2);
    ASSERT_TRUE(topofix::meshOk(*out));
    std::vector<Point> const rim = boundaryOrigins(*out);
    EXPECT_EQ(rim.size(), 4u * 4u);
    for (Point const& p : rim) EXPECT_NEAR(p.z, 1.0, 1e-12);
    for (TopoMeshFace f : out->faces())
        EXPECT_GT(vxLinear::dot(faceNormal(f), f->centroid() - Point(0.5, 0.5, 0.5)), 0.0);
}

// An isolated vertex and a vertex whose twins do not form a fan keep their positions; nothing
// becomes NaN.
TEST(MeshSubdivision, VerticesWithoutUsableFanKeepTheirPositions) {
    TopoMesh m;
    topofix::makeGrid(m, 1, 1, false);
    TopoMeshVertex const lone = m.allocVertex(Point(5, 5, 5));
    (void)lone;
    std::unique_ptr<TopoMesh> out(computeSubdivMesh(m));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->numVertices(), 10);
    TopoMeshVertex const last = vertexPointOf(*out, m, 4);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->point(), Point(5, 5, 5));
    EXPECT_FALSE(last->edge());

    // A bowtie: two triangles sharing only the vertex o, a boundary vertex that touches the
    // boundary twice and has no single pair of boundary neighbours. It stays where it is.
    TopoMesh bowtie;
    TopoMeshVertex const o = bowtie.allocVertex(Point(0, 0, 0));
    bowtie.allocTriangle(o, bowtie.allocVertex(Point(1, -1, 0)), bowtie.allocVertex(Point(1, 1, 0)));
    bowtie.allocTriangle(o, bowtie.allocVertex(Point(-1, 1, 0)), bowtie.allocVertex(Point(-1, -1, 0)));
    vxGeom::meshTwin(bowtie);
    std::unique_ptr<TopoMesh> bowtieOut(computeSubdivMesh(bowtie));
    EXPECT_EQ(vertexPointOf(*bowtieOut, bowtie, 0)->point(), Point(0, 0, 0));
    EXPECT_EQ(bowtieOut->numFaces(), 6);

    // Two triangles on one edge wound the same way: meshTwin pairs their half-edges a->b although
    // they run in the same direction, so the fans at a and b are broken.
    TopoMesh bad;
    TopoMeshVertex a = bad.allocVertex(Point(0, 0, 0)), b = bad.allocVertex(Point(1, 0, 0)),
                   c = bad.allocVertex(Point(0, 1, 0)), d = bad.allocVertex(Point(0, -1, 0));
    bad.allocTriangle(a, b, c);
    bad.allocTriangle(a, b, d);
    topofix::twinAll(bad);
    TopoMeshEdge ab1, ab2;
    for (TopoMeshEdge e : bad.edges())
        if (e->origin() == a && e->destination() == b) (ab1 ? ab2 : ab1) = e;
    bad.setTwins(ab1, ab2);
    std::unique_ptr<TopoMesh> badOut(computeSubdivMesh(bad));
    ASSERT_TRUE(badOut);
    for (TopoMeshVertex v : badOut->vertices()) {
        EXPECT_TRUE(std::isfinite(v->point().x) && std::isfinite(v->point().y) && std::isfinite(v->point().z));
    }
}

} // namespace
