// Reduction of a half-edge mesh by quadric edge collapse.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "CompactTestMeshes.h"
#include "ScanSurface.h"
#include "TopoTestMeshes.h"
#include "formwork/editing/MeshConvertRep.h"
#include "formwork/editing/MeshReduceEdgeCollapse.h"
#include "formwork/planar/Primitives.h"
#include "formwork/topology/AdjacencyTables.h"
#include "formwork/topology/MeshTwin.h"

using namespace vxGeom;
using vxLinear::Point;
using vxLinear::Vector;

namespace {

// Cross product of the two sides leaving the origin of the face's first half-edge. It assumes a
// triangle, where next and prev reach the other two corners. The result is not normalised, its
// length being twice the area, so the tests use just its sign.
Vector faceNormal(TopoMeshFace f) {
    TopoMeshEdge const h = f->edge();
    return cross(h->next()->origin()->point() - h->origin()->point(),
                 h->prev()->origin()->point() - h->origin()->point());
}

int boundaryEdges(TopoMesh const& m) {
    int n = 0;
    // A half-edge without a twin lies on the boundary, so a count of zero means the surface is
    // closed.
    for (TopoMeshEdge e : m.edges()) n += e->twin() ? 0 : 1;
    return n;
}

} // namespace

TEST(MeshReduceByEdgeCollapse, SphereReachesTargetClosedWithoutFolds) {
    CompactMesh sphere;
    ASSERT_TRUE(constructSphere(Point(0, 0, 0), 1.0f, 12, sphere));
    MeshAdjTris adj;
    auto rep = scansurface::toTopo(sphere, adj);
    // The mesh is reached by reference through rep, so rep has to stay in scope as long as m is
    // used.
    TopoMesh& m = rep->extract();
    int const before = m.numFaces();
    vxUtil::Progress progress;
    meshReduceByEdgeCollapse(m, 0.1, progress);
    EXPECT_LE(m.numFaces(), before / 10);
    // Collapsing an inner edge of a closed triangle mesh removes two faces at once, so the result
    // may end slightly below the target.
    EXPECT_GE(m.numFaces(), before / 10 - 2);
    std::string why;
    EXPECT_TRUE(m.validate(&why)) << why;
    EXPECT_EQ(boundaryEdges(m), 0);
    // Every face still faces outward and every vertex stays near the sphere.
    for (TopoMeshFace f : m.faces()) {
        Vector const n = faceNormal(f);
        Point const c = f->centroid();
        // The sphere is centred on the origin, so the centroid doubles as the outward direction. A
        // negative product would mean a folded or flipped face.
        EXPECT_GT(dot(n, Vector(c.x, c.y, c.z)), 0.0);
    }
    for (TopoMeshVertex v : m.vertices()) {
        // Vertices without a half-edge belong to no face, so their positions say nothing about the
        // surface.
        if (!v->edge()) continue;
        Point const& p = v->point();
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1.0, 0.08);
    }
    EXPECT_DOUBLE_EQ(progress.fraction(), 1.0);
}

TEST(MeshReduceByEdgeCollapse, ScanKeepsItsBoundaryAndShape) {
    CompactMesh scan = scansurface::make(40);
    MeshAdjTris adj;
    auto rep = scansurface::toTopo(scan, adj);
    TopoMesh& m = rep->extract();
    vxUtil::Progress progress;
    EdgeCollapseOptions options;
    options.keepBoundary = true;
    meshReduceByEdgeCollapse(m, 0.1, progress, options);
    // A 40 x 40 grid has 3200 triangles, and a tenth of that is 320.
    EXPECT_LE(m.numFaces(), 320);
    EXPECT_GE(m.numFaces(), 300);
    for (TopoMeshVertex v : m.vertices()) {
        if (!v->edge()) continue;
        Point const& p = v->point();
        // Within the square, on its border when on the boundary, and near the height field.
        EXPECT_GE(p.x, -1e-6);
        EXPECT_LE(p.x, 1 + 1e-6);
        if (v->onBoundary()) {
            // The smallest of the four distances to the sides of the unit square. It is near zero
            // exactly when a point inside the square lies on its border.
            double const border = std::min({p.x, p.y, 1 - p.x, 1 - p.y});
            EXPECT_LT(std::fabs(border), 1e-6);
        }
        EXPECT_NEAR(p.z, scansurface::height(p.x, p.y), 0.01);
    }
    // The scan is a height field over x and y, so a normal pointing down would reveal a fold.
    for (TopoMeshFace f : m.faces()) EXPECT_GT(faceNormal(f).z, 0.0);
}

TEST(MeshReduceByEdgeCollapse, FractionOneWritesScratchButCollapsesNothing) {
    TopoMesh m;
    topotest::addTorus(m, 8, 6);
    meshTwin(m);
    std::string const before = topotest::snapshot(m);
    // Slot 1 is filled with 7 first, so the flag value 1 found afterwards must have been written
    // by the call, even though it had nothing to collapse.
    for (TopoMeshEdge e : m.edges()) e->data(1) = BlindData(7);
    vxUtil::Progress progress;
    meshReduceByEdgeCollapse(m, 1.0, progress);
    EXPECT_EQ(topotest::snapshot(m), before);
    // The queued flag of every half-edge was written.
    for (TopoMeshEdge e : m.edges()) EXPECT_EQ(e->data(1).asInt() & 0xff, 1);
}

TEST(MeshReduceByEdgeCollapse, DegenerateFacesGiveNoNaN) {
    // A grid with one cell flattened to zero area (two of its corners on one point).
    CompactMesh g = scansurface::make(10, 3, 0.0);
    // Rows hold 11 vertices, so 12 and 13 are neighbours in the second row. Putting them on one
    // point leaves triangles of zero area, whose normals cannot be normalised.
    g.getVertices()[12] = g.getVertices()[13];
    MeshAdjTris adj;
    auto rep = scansurface::toTopo(g, adj);
    TopoMesh& m = rep->extract();
    vxUtil::Progress progress;
    meshReduceByEdgeCollapse(m, 0.2, progress);
    EXPECT_LE(m.numFaces(), 40);
    for (TopoMeshVertex v : m.vertices()) {
        EXPECT_TRUE(std::isfinite(v->point().x) && std::isfinite(v->point().y) && std::isfinite(v->point().z));
        // The vertex data slots serve as scratch numbers during the reduction, so a bad value
        // there could spread to later collapses even while the positions still look right.
        for (int s = 0; s < 16; ++s) EXPECT_TRUE(std::isfinite(v->data(s).asDouble()));
    }
    // For the half-edge slot the test rules out NaN but accepts infinity. NaN compares false with
    // everything and would break any ordering by this value.
    for (TopoMeshEdge e : m.edges()) EXPECT_FALSE(std::isnan(e->data(0).asDouble()));
}

TEST(MeshReduceByEdgeCollapse, CancelStopsEarlyLeavingASoundMesh) {
    CompactMesh scan = scansurface::make(40);
    MeshAdjTris adj;
    auto rep = scansurface::toTopo(scan, adj);
    TopoMesh& m = rep->extract();
    vxUtil::CancelAfterProgress progress(0);
    meshReduceByEdgeCollapse(m, 0.01, progress);
    // Stopped at the first check, after 1000 collapses of one or two faces each.
    EXPECT_GE(m.numFaces(), 3200 - 2000);
    EXPECT_LE(m.numFaces(), 3200 - 1000);
    std::string why;
    EXPECT_TRUE(m.validate(&why)) << why;
}

TEST(MeshReduceByEdgeCollapse, NonTriangleMeshUnchangedAndStripKeepsInnerEdges) {
    TopoMesh quads;
    topotest::addGrid(quads, 3, 3, false);
    meshTwin(quads);
    std::string const before = topotest::snapshot(quads);
    vxUtil::Progress progress;
    // The faces are quads here, so the reduction must leave the mesh exactly as it was, not partly
    // reduced.
    meshReduceByEdgeCollapse(quads, 0.1, progress);
    EXPECT_EQ(topotest::snapshot(quads), before);

    // A strip one cell wide: every inner edge joins two boundary vertices and stays.
    TopoMesh strip;
    topotest::addGrid(strip, 6, 1, true);
    meshTwin(strip);
    // A fraction of 0 never counts as reached, so it is the rules on permitted collapses that stop
    // the reduction.
    meshReduceByEdgeCollapse(strip, 0.0, progress);
    std::string why;
    EXPECT_TRUE(strip.validate(&why)) << why;
    for (TopoMeshEdge e : strip.edges()) {
        // A half-edge with a twin is an inner edge. Collapsing one that joins two boundary
        // vertices would pinch the strip together at a single point.
        if (e->twin()) {
            EXPECT_TRUE(e->origin()->onBoundary() && e->destination()->onBoundary());
        }
    }
}

TEST(MeshReduceByEdgeCollapse, FeatureCreaseAndCornersStay) {
    // A sheet folded along x = 0.5 (a 53 degree crease), with its four corners.
    int const n = 20;
    CompactMesh sheet = compacttest::makeGrid(n, n);
    for (int i = 0; i < sheet.getNumVertices(); ++i) {
        MeshVertex& v = sheet.getVertices()[i];
        v.x /= n;
        v.y /= n;
        // Both halves slope by 0.5, about 26.6 degrees each, which makes the 53 degree fold,
        // roughly 0.93 radians and well above the feature angle of 0.35. As n is even, a column of
        // vertices lies exactly on x = 0.5.
        v.z = 0.5f * std::fabs(v.x - 0.5f);
    }
    MeshAdjTris adj;
    auto rep = scansurface::toTopo(sheet, adj);
    TopoMesh& m = rep->extract();
    vxUtil::Progress progress;
    EdgeCollapseOptions options;
    options.keepBoundary = true;
    options.featureAngle = 0.35;
    meshReduceByEdgeCollapse(m, 0.05, progress, options);
    // The sheet starts with 800 faces and the target is 40. The bound of 160 is looser because the
    // protected border and crease limit what can be removed.
    EXPECT_LT(m.numFaces(), 2 * n * n / 5);
    int onCrease = 0, corners = 0;
    for (TopoMeshVertex v : m.vertices()) {
        if (!v->edge()) continue;
        Point const& p = v->point();
        EXPECT_NEAR(p.z, 0.5 * std::fabs(p.x - 0.5), 1e-6);
        onCrease += std::fabs(p.x - 0.5) < 1e-6 ? 1 : 0;
        // Both coordinates must be more than 0.49 from the centre, which within the unit square
        // leaves just the corners.
        corners += (std::fabs(p.x - 0.5) > 0.49 && std::fabs(p.y - 0.5) > 0.49) ? 1 : 0;
    }
    EXPECT_GE(onCrease, 2); // the crease's two ends on the border at least
    EXPECT_EQ(corners, 4);
    // No face spans the crease: each lies on one side.
    for (TopoMeshFace f : m.faces()) {
        TopoMeshEdge const h = f->edge();
        // The range starts inverted, so the first corner sets both ends. This works because x
        // stays between 0 and 1.
        double lo = 1, hi = 0;
        for (TopoMeshEdge e : {h, h->next(), h->prev()}) {
            lo = std::min(lo, e->origin()->point().x);
            hi = std::max(hi, e->origin()->point().x);
        }
        EXPECT_TRUE(hi <= 0.5 + 1e-6 || lo >= 0.5 - 1e-6);
    }
}

TEST(MeshReduceByEdgeCollapse, MergedBackSurvivorsKeepTheirAttributes) {
    // Collapse on the half-edge copy of a textured scan with vertices kept in place, merge back:
    // each surviving vertex keeps its own texture coordinate exactly.
    CompactMesh scan = scansurface::make(30);
    MeshUV* uv = scan.allocUVArray();
    // The texture coordinate copies the position, so after the merge a vertex can be checked
    // against itself without knowing its old index.
    for (int i = 0; i < scan.getNumVertices(); ++i) uv[i] = MeshUV(scan.getVertices()[i].x, scan.getVertices()[i].y);
    MeshAdjTris adj;
    meshAdjTris(scan, adj);
    BitVector tris(scan.getNumTriangles()), verts(scan.getNumVertices());
    // Selecting everything puts the whole scan into the half-edge copy, so no untouched part
    // remains to be joined up on merging.
    tris.setBits();
    verts.setBits();
    MeshModifyRep rep(scan, tris, verts, adj);
    TopoMesh& m = rep.extract();
    vxUtil::Progress progress;
    EdgeCollapseOptions options;
    options.keepBoundary = true;
    // Without this a surviving vertex could move to a better position, and the exact comparison
    // with its texture coordinate would fail.
    options.keepPositions = true;
    meshReduceByEdgeCollapse(m, 0.2, progress, options);
    // The collapse works on the copy, so the scan shows the reduction only after this merge. The
    // checks below read the scan.
    rep.merge();
    EXPECT_LE(scan.getNumTriangles(), 2 * 30 * 30 / 5);
    for (int i = 0; i < scan.getNumVertices(); ++i) {
        EXPECT_EQ(scan.getUVs()[i].u, scan.getVertices()[i].x);
        EXPECT_EQ(scan.getUVs()[i].v, scan.getVertices()[i].y);
    }
    for (int t = 0; t < scan.getNumTriangles(); ++t) {
        MeshTriangle const& tri = scan.getTriangles()[t];
        Point const a = scan.getVertices()[tri[0]].asPoint();
        EXPECT_GT(cross(scan.getVertices()[tri[1]].asPoint() - a, scan.getVertices()[tri[2]].asPoint() - a).z, 0.0);
    }
}
