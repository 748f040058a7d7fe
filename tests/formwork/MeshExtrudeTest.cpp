// Face extrusion: one face (joined or lone), the region walk, and region extrusion with its rims,
// orientation, attribute slots and refusals.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "formwork/editing/MeshExtrude.h"
#include "formwork/topology/MeshTwin.h"
#include "platform/TopoMeshFixtures.h"

namespace {

using vxGeom::ExtrudeTopoFace;
using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::AffineMatrix;
using vxLinear::Point;
using vxLinear::Vector;
using FaceSet = vx::hash_set<TopoMeshFace>;
using topofix::twinless;

// Extrudes parts of small grids, a cube and a single triangle, then checks the result by counts of
// faces, vertices and twinless edges and by the sign of normals and volumes. Cells are picked by
// centroid, which suits unit squares. faceNormal and volume both fan a face from its first corner,
// so the normal is not of unit length and its sign is what counts. extrudeFace results pass
// through meshTwin before the twin checks; ExtrudeTopoFace results are checked as they come.
Vector faceNormal(TopoMeshFace f) {
    auto const c = topofix::corners(f);
    Vector n;
    for (std::size_t i = 1; i + 1 < c.size(); ++i)
        n += vxLinear::cross(c[i]->point() - c[0]->point(), c[i + 1]->point() - c[0]->point());
    return n;
}

// The faces of a grid whose centroids lie in [x0, x1] x [y0, y1].
FaceSet facesIn(TopoMesh const& m, double x0, double x1, double y0, double y1) {
    FaceSet out;
    for (TopoMeshFace f : m.faces()) {
        Point const c = f->centroid();
        // Both ends count: a window of 1.4 to 1.6 picks the cells with centroid 1.5, and 1 to 3
        // picks those at 1.5 and 2.5.
        if (c.x >= x0 && c.x <= x1 && c.y >= y0 && c.y <= y1) out.insert(f);
    }
    return out;
}

// Signed volume of a closed surface: positive when it faces outward.
double volume(TopoMesh const& m) {
    double v = 0.0;
    for (TopoMeshFace f : m.faces()) {
        auto const c = topofix::corners(f);
        // Each fan triangle forms a tetrahedron with the origin. On a closed surface the sum does
        // not depend on where the origin lies; with an open rim it would.
        for (std::size_t i = 1; i + 1 < c.size(); ++i)
            v += vxLinear::dot(c[0]->point().asVector(),
                               vxLinear::cross(c[i]->point().asVector(), c[i + 1]->point().asVector())) /
                 6.0;
    }
    return v;
}

TEST(ExtrudeFace, LoneTriangleBecomesAClosedPrism) {
    TopoMesh m;
    TopoMeshVertex a = m.allocVertex(Point(0, 0, 0)), b = m.allocVertex(Point(1, 0, 0)), c = m.allocVertex(Point(0, 1, 0));
    TopoMeshFace const f = m.allocTriangle(a, b, c);
    int notices = 0;
    struct Count {
        int* n;
        void on(vxGeom::TopoMeshModification const&) { ++*n; }
    } counter{&notices};
    m.modifiedSignal().connect(&counter, &Count::on);
    TopoMeshFace const top = vxGeom::extrudeFace(m, f, AffineMatrix::translation(Vector(0, 0, 2)));
    // Taken off before meshTwin runs, so the count covers the extrusion alone.
    m.modifiedSignal().removeInstance(&counter);
    EXPECT_EQ(notices, 1);
    ASSERT_TRUE(top);
    EXPECT_EQ(m.numFaces(), 5);
    EXPECT_EQ(m.numVertices(), 6);
    EXPECT_TRUE(topofix::corners(f) == (std::vector<TopoMeshVertex>{a, b, c}));
    EXPECT_LT(faceNormal(top).z, 0.0);
    for (TopoMeshVertex v : topofix::corners(top)) EXPECT_EQ(v->point().z, 2.0);
    vxGeom::meshTwin(m);
    EXPECT_TRUE(topofix::meshOk(m));
    // With no open edge the volume is well defined: base area 0.5 times height 2 gives 1, negative
    // because of the winding.
    EXPECT_EQ(twinless(m), 0);
    // The shell is consistently wound: the kept face looks up into it, so it faces inward.
    EXPECT_NEAR(volume(m), -1.0, 1e-12);
}

TEST(ExtrudeFace, JoinedFaceIsReplacedByItsCopyWithSideQuads) {
    TopoMesh m;
    topofix::makeGrid(m, 3, 3, false);
    TopoMeshFace const mid = *facesIn(m, 1.4, 1.6, 1.4, 1.6).begin();
    mid->data(0) = vxGeom::BlindData(7);
    // The identity matrix leaves the copy where the old face was, so the side quads have no area
    // and the checks rest on topology, not shape.
    TopoMeshFace const copy = vxGeom::extrudeFace(m, mid, AffineMatrix());
    ASSERT_TRUE(copy);
    EXPECT_EQ(m.numFaces(), 9 - 1 + 4 + 1);
    EXPECT_EQ(copy->data(0).asInt(), 7);
    EXPECT_GT(faceNormal(copy).z, 0.0);
    for (TopoMeshVertex v : topofix::corners(copy)) {
        Point const p = v->point();
        EXPECT_TRUE((p.x == 1 || p.x == 2) && (p.y == 1 || p.y == 2));
    }
    vxGeom::meshTwin(m);
    EXPECT_TRUE(topofix::meshOk(m));
    // The grid's outer border has 4 * 3 edges; a gap around the extruded cell would raise the
    // number.
    EXPECT_EQ(twinless(m), 12);
}

TEST(ExpandRegion, ConnectedStripGivesOneLoopAppended) {
    TopoMesh m;
    topofix::makeGrid(m, 4, 3, false);
    FaceSet const strip = facesIn(m, 0, 4, 1.4, 1.6);
    ASSERT_EQ(strip.size(), 4u);
    FaceSet region;
    // Seeded with one edge to show that earlier entries survive. The strip's rim, 2 * (4 + 1) = 10
    // edges, follows from index 1.
    std::vector<TopoMeshEdge> edges{m.firstEdge()};
    EXPECT_TRUE(vxGeom::expandRegion(m, strip, region, edges));
    EXPECT_EQ(region, strip);
    ASSERT_EQ(edges.size(), 1u + 10u);
    EXPECT_EQ(edges[0], m.firstEdge());
    for (std::size_t i = 1; i < edges.size(); ++i) {
        EXPECT_TRUE(strip.count(edges[i]->face()));
        // After the last edge, index 10, the comparison goes back to index 1 and not 0, which
        // closes the loop past the seeded edge.
        EXPECT_EQ(edges[i]->destination(), edges[i + 1 < edges.size() ? i + 1 : 1]->origin());
    }
}

TEST(ExpandRegion, VertexOnlyContactAndClosedComponentsAreRefused) {
    TopoMesh m;
    topofix::makeGrid(m, 2, 2, false);
    // The cells at (0.5, 0.5) and (1.5, 1.5) share just the vertex (1, 1), so the walk reaches one
    // of them and not the other.
    FaceSet const diagonal = facesIn(m, 0, 0.6, 0, 0.6);
    FaceSet both = diagonal;
    for (TopoMeshFace f : facesIn(m, 1.4, 1.6, 1.4, 1.6)) both.insert(f);
    FaceSet region;
    std::vector<TopoMeshEdge> edges;
    EXPECT_FALSE(vxGeom::expandRegion(m, both, region, edges));
    EXPECT_EQ(region.size(), 1u);

    TopoMesh cube;
    topofix::makeCube(cube);
    FaceSet all;
    for (TopoMeshFace f : cube.faces()) all.insert(f);
    // Edges are appended, so leftovers of the refused call must go before emptiness means
    // anything. region keeps its old face on purpose: a size of 6, not 7, shows that it is
    // replaced.
    edges.clear();
    EXPECT_FALSE(vxGeom::expandRegion(cube, all, region, edges));
    EXPECT_EQ(region.size(), 6u);
    EXPECT_TRUE(edges.empty());
}

TEST(ExtrudeTopoFace, JoinedRegionMovesOutWithSideQuadsAndSlots) {
    TopoMesh m;
    topofix::makeGrid(m, 4, 4, false);
    FaceSet faces = facesIn(m, 1, 3, 1, 3);
    ASSERT_EQ(faces.size(), 4u);
    // The four cells get 16, 17, 26 and 27; centroid (1.5, 2.5) gives int(17.5) = 17. A move along
    // z keeps x and y, so the value can be worked out again from each moved face to show that it
    // got its own original's slot.
    for (TopoMeshFace f : faces) f->data(3) = vxGeom::BlindData(int(f->centroid().x * 10 + f->centroid().y));
    TopoMeshVertex centre;
    for (TopoMeshVertex v : m.vertices())
        if (v->point() == Point(2, 2, 0)) centre = v;
    centre->data(1) = vxGeom::BlindData(42);
    FaceSet newFaces;
    ExtrudeTopoFace extrude(m);
    ASSERT_TRUE(extrude(faces, newFaces, AffineMatrix::translation(Vector(0, 0, 1))));
    EXPECT_TRUE(faces.empty());
    ASSERT_EQ(newFaces.size(), 4u);
    // The four originals give way to four copies, and the 2 by 2 block's rim adds eight side
    // quads.
    EXPECT_EQ(m.numFaces(), 16 - 4 + 4 + 8);
    // The old centre went; its copy took its slots. No vertex is left without faces.
    EXPECT_EQ(m.numVertices(), 25 - 1 + 9);
    for (TopoMeshVertex v : m.vertices()) {
        EXPECT_TRUE(v->edge());
        if (v->point() == Point(2, 2, 1)) {
            EXPECT_EQ(v->data(1).asInt(), 42);
        }
    }
    for (TopoMeshFace f : newFaces) {
        EXPECT_GT(faceNormal(f).z, 0.0);
        EXPECT_EQ(f->centroid().z, 1.0);
        EXPECT_EQ(f->data(3).asInt(), int(f->centroid().x * 10 + f->centroid().y));
    }
    EXPECT_TRUE(topofix::meshOk(m));
    EXPECT_EQ(twinless(m), 16);
    EXPECT_EQ(topofix::countComponents(m), 1);

    // The same object extrudes again from fresh state: the new top moves on up.
    FaceSet again;
    // The first call's output is the second's input. Its four faces are replaced one for one, so
    // only eight more side quads add up.
    ASSERT_TRUE(extrude(newFaces, again, AffineMatrix::translation(Vector(0, 0, 1))));
    EXPECT_EQ(again.size(), 4u);
    EXPECT_EQ(m.numFaces(), 16 - 4 + 4 + 8 + 8);
    for (TopoMeshFace f : again) EXPECT_EQ(f->centroid().z, 2.0);
    EXPECT_TRUE(topofix::meshOk(m));
    EXPECT_EQ(twinless(m), 16);
}

TEST(ExtrudeTopoFace, RegionWithAHoleGetsSideQuadsOnBothRims) {
    TopoMesh m;
    topofix::makeGrid(m, 5, 5, false);
    FaceSet faces = facesIn(m, 1, 4, 1, 4);
    // Without its middle cell the 3 by 3 block is a ring with an outer rim of 12 edges and an
    // inner rim of 4.
    for (TopoMeshFace f : facesIn(m, 2.4, 2.6, 2.4, 2.6)) faces.erase(f);
    ASSERT_EQ(faces.size(), 8u);
    FaceSet newFaces;
    ExtrudeTopoFace extrude(m);
    ASSERT_TRUE(extrude(faces, newFaces, AffineMatrix::translation(Vector(0, 0, 1))));
    EXPECT_EQ(m.numFaces(), 25 + 12 + 4);
    EXPECT_TRUE(topofix::meshOk(m));
    // The cell in the hole stays at z = 0, joined to the inner side quads, so just the 5 by 5
    // grid's border is open.
    EXPECT_EQ(twinless(m), 20);
}

TEST(ExtrudeTopoFace, IsolatedRegionBecomesAClosedConsistentShell) {
    TopoMesh m;
    topofix::makeGrid(m, 2, 2, false);
    FaceSet faces;
    for (TopoMeshFace f : m.faces()) faces.insert(f);
    FaceSet newFaces;
    ExtrudeTopoFace extrude(m);
    ASSERT_TRUE(extrude(faces, newFaces, AffineMatrix::translation(Vector(0, 0, 1))));
    // With no neighbours the originals stay as the bottom and remain in the set, whereas a joined
    // region's set is emptied.
    EXPECT_EQ(faces.size(), 4u);
    EXPECT_EQ(m.numFaces(), 4 + 4 + 8);
    EXPECT_TRUE(topofix::meshOk(m));
    EXPECT_EQ(twinless(m), 0);
    for (TopoMeshFace f : newFaces) EXPECT_LT(faceNormal(f).z, 0.0);
    // Wound like the lone face of extrudeFace: the kept bottom faces into the shell.
    EXPECT_NEAR(volume(m), -4.0, 1e-12);
}

TEST(ExtrudeTopoFace, RefusesWhatItCannotExtrudeAndChangesNothing) {
    TopoMesh m;
    topofix::makeGrid(m, 3, 3, false);
    FaceSet apart = facesIn(m, 0, 0.6, 0, 0.6);
    for (TopoMeshFace f : facesIn(m, 2.4, 2.6, 2.4, 2.6)) apart.insert(f);
    TopoMesh cube;
    topofix::makeCube(cube);
    FaceSet all;
    for (TopoMeshFace f : cube.faces()) all.insert(f);
    FaceSet empty;

    struct Case {
        char const* name;
        TopoMesh* mesh;
        FaceSet* faces;
    } const cases[] = {{"empty set", &m, &empty}, {"two pieces", &m, &apart}, {"closed cube", &cube, &all}};
    for (Case const& c : cases) {
        std::string const before = topofix::snapshot(*c.mesh);
        std::size_t const count = c.faces->size();
        // Seeded with a face to show that a refusal clears the output set as well.
        FaceSet newFaces{m.firstFace()};
        ExtrudeTopoFace extrude(*c.mesh);
        EXPECT_FALSE(extrude(*c.faces, newFaces, AffineMatrix::translation(Vector(0, 0, 1)))) << c.name;
        EXPECT_TRUE(newFaces.empty()) << c.name;
        EXPECT_EQ(c.faces->size(), count) << c.name;
        EXPECT_EQ(topofix::snapshot(*c.mesh), before) << c.name;
    }
}

} // namespace
