// The export for the getters: the working mesh with the attribute views of each phase, arcs and
// diagnostic places of the complex, feature edges, the patch layout and the final quad mesh.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "Diagnostics.h"
#include "ElementAttributeSlots.h"
#include "Export.h"
#include "FrontEndFixtures.h"
#include "LogCapture.h"
#include "VertexOrigin.h"

using Gridlane::Interface;
using frontend_test::FakeComplex;
using frontend_test::FakeLayout;
using frontend_test::imp;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;

namespace {

// A 3 x 3 grid of triangles (16 vertices, 12 of them on the boundary), built and exported at
// phase 0; the tests then set attributes and export again at the phase they look at.
class ExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frontend_test::setGridInput(engine, 3, 3, false);
        ASSERT_TRUE(engine.process(Interface::eNoPhase));
        i = &imp(engine);
        for (TopoMeshVertex v : i->mesh->vertices()) verts.push_back(v);
        ASSERT_EQ(verts.size(), 16u);
    }

    void exportAt(int phase) {
        i->phase = phase;
        i->exportState();
    }

    bool onBoundary(int v) const {
        int const x = v % 4, y = v / 4;
        return x == 0 || x == 3 || y == 0 || y == 3;
    }

    Interface engine;
    InterfaceImp* i = nullptr;
    std::vector<TopoMeshVertex> verts;
};

} // namespace

TEST(ExportCounts, AttributeCountsByPhase) {
    struct Row {
        int phase, vertex, corner, face;
    };
    Row const rows[] = {{1, 0, 0, 0},  {2, 0, 0, 0},  {3, 1, 0, 0},  {4, 0, 0, 0},  {8, 4, 0, 1},  {9, 7, 0, 0},
                        {10, 7, 0, 1}, {11, 1, 0, 1}, {13, 4, 0, 1}, {15, 0, 0, 0}, {16, 1, 0, 0}, {20, 0, 6, 1},
                        {24, 1, 0, 0}, {25, 7, 0, 0}, {26, 1, 0, 1}, {28, 1, 0, 1}, {29, 0, 0, 0}, {30, 3, 0, 0},
                        {32, 3, 0, 0}, {33, 3, 0, 3}, {47, 3, 0, 3}, {48, 3, 0, 1}, {49, 0, 0, 0}, {53, 0, 0, 0},
                        {54, 1, 0, 0}, {55, 0, 0, 0}, {56, 3, 0, 0}, {57, 1, 0, 0}, {59, 3, 0, 0}, {60, 0, 0, 0},
                        {61, 0, 0, 0}};
    for (Row const& r : rows) {
        ExportedAttributeCounts const c = exportedAttributeCounts(r.phase);
        EXPECT_EQ(c.perVertex, r.vertex) << r.phase;
        EXPECT_EQ(c.perCorner, r.corner) << r.phase;
        EXPECT_EQ(c.perFace, r.face) << r.phase;
    }
}

TEST_F(ExportTest, SingleValueViews) {
    struct View {
        int phase;
        void (*set)(TopoMeshVertex, float);
    };
    View const views[] = {
        {3, [](TopoMeshVertex v, float x) { setVertexRelaxWeight(v, x); }},
        {11, [](TopoMeshVertex v, float x) { setVertexSingularityIndex(v, x); }},
        {12, [](TopoMeshVertex v, float x) { setVertexTransitionResidual(v, x); }},
        {26, [](TopoMeshVertex v, float x) { setVertexWaveValue(v, x); }},
        {27, [](TopoMeshVertex v, float x) { setVertexTransitionResidual(v, x); }},
        {28, [](TopoMeshVertex v, float x) { setVertexTrigonometricResidual(v, x); }},
        {54, [](TopoMeshVertex v, float x) { setVertexCell(v, int(x)); }},
        {57, [](TopoMeshVertex v, float x) { setVertexCell(v, int(x)); }},
    };
    for (View const& view : views) {
        for (std::size_t k = 0; k < verts.size(); ++k) view.set(verts[k], float(k) * 3.0f + float(view.phase));
        exportAt(view.phase);
        ASSERT_EQ(engine.getNumVertexAttributes(), 1) << view.phase;
        for (std::size_t k = 0; k < verts.size(); ++k)
            EXPECT_EQ(engine.getVertexAttribute(int(k), 0), float(k) * 3.0f + float(view.phase)) << view.phase;
    }
    // Phases 11, 12, 26 to 28 also give one (zero) value per face.
    exportAt(26);
    ASSERT_EQ(engine.getNumFaceAttributes(), 1);
    EXPECT_EQ(engine.getFaceAttribute(17, 0), 0.0f);
}

TEST_F(ExportTest, DirectionViews) {
    for (std::size_t k = 0; k < verts.size(); ++k) {
        setVertexDirections(verts[k], 1.0, 2.0, 3.0, 4.0, 5.0, double(k));
        setVertexSizeLimit(verts[k], k % 2 ? 0.5f : -1.0f);
    }
    exportAt(9);
    ASSERT_EQ(engine.getNumVertexAttributes(), 7);
    EXPECT_EQ(engine.getVertexAttribute(3, 0), 1.0f);
    EXPECT_EQ(engine.getVertexAttribute(4, 0), 0.0f);
    EXPECT_EQ(engine.getVertexAttribute(4, 2), 2.0f);
    EXPECT_EQ(engine.getVertexAttribute(4, 6), 4.0f);

    for (std::size_t k = 0; k < verts.size(); ++k) setVertexSmoothWeight(verts[k], 0.25f);
    exportAt(10);
    EXPECT_EQ(engine.getVertexAttribute(7, 0), 0.25f);
    EXPECT_EQ(engine.getVertexAttribute(7, 6), 7.0f);
    EXPECT_EQ(engine.getNumFaceAttributes(), 1);
}

TEST_F(ExportTest, WaveLengthViewsScaleDirectionsOnFeatureVerticesOnly) {
    for (std::size_t k = 0; k < verts.size(); ++k) {
        setVertexDirections(verts[k], 1.0, 0.0, 0.0, 0.0, 1.0, 0.0);
        setVertexKmaxWaveLength(verts[k], 2.0f);
        setVertexKminWaveLength(verts[k], 3.0f);
    }
    // An inner vertex becomes a feature vertex through a curve edge.
    TopoMeshEdge const curve = vxGeom::TopoMesh::findEdge(verts[5], verts[6]);
    ASSERT_TRUE(curve);
    setEdgeCurveType(curve, 2);

    exportAt(13);
    ASSERT_EQ(engine.getNumVertexAttributes(), 4);
    for (int k = 0; k < 16; ++k) {
        bool const feature = onBoundary(k) || k == 5 || k == 6;
        EXPECT_EQ(engine.getVertexAttribute(k, 0), 2.0f) << k;
        EXPECT_EQ(engine.getVertexAttribute(k, 1), feature ? 2.0f : 0.0f) << k;
    }
    exportAt(14);
    EXPECT_EQ(engine.getVertexAttribute(0, 0), 3.0f);
    EXPECT_EQ(engine.getVertexAttribute(0, 2), 3.0f);
    EXPECT_EQ(engine.getVertexAttribute(10, 2), 0.0f);

    exportAt(25);
    ASSERT_EQ(engine.getNumVertexAttributes(), 7);
    EXPECT_EQ(engine.getVertexAttribute(6, 0), 2.0f);
    EXPECT_EQ(engine.getVertexAttribute(6, 1), 2.0f);
    EXPECT_EQ(engine.getVertexAttribute(6, 5), 3.0f);
    EXPECT_EQ(engine.getVertexAttribute(9, 5), 0.0f);
}

TEST_F(ExportTest, EdgeWaveLengthMeansOverTheRing) {
    // Every edge carries the wave lengths (kmax, kmin) = (1, 10), except the boundary edge from
    // vertex 0 to vertex 1 with (4, 40).
    for (TopoMeshEdge e : i->mesh->edges()) setEdgeWaveLengths(e, 1.0, 10.0);
    setEdgeWaveLengths(vxGeom::TopoMesh::findEdge(verts[0], verts[1]), 4.0, 40.0);
    exportAt(22);
    // Vertex 5 (inner, 6 edges): all (1, 10).
    EXPECT_EQ(engine.getVertexAttribute(5, 0), 1.0f);
    // Corner vertex 0: its ring is 0->1, 0->5, then the boundary half-edge 4->0 that runs into it.
    EXPECT_EQ(engine.getVertexAttribute(0, 0), 2.0f);
    exportAt(21);
    EXPECT_EQ(engine.getVertexAttribute(0, 0), 20.0f);
}

TEST_F(ExportTest, CurlViewsNeedTheCurlFunctions) {
    LogCapture log;
    i->hooks.faceFieldCurls = nullptr;
    exportAt(16);
    EXPECT_EQ(engine.getNumVertexAttributes(), 0);
    EXPECT_TRUE(LogCapture::contains("Export at phase 16: the curl values are not available in this build\n"));

    // With them: the mean of the absolute curls of the faces around each vertex.
    i->hooks.faceFieldCurls = [](TopoMeshFace f, double& a, double& b) {
        a = -2.0;
        b = double(getFaceLabel(f));
        return true;
    };
    exportAt(16);
    ASSERT_EQ(engine.getNumVertexAttributes(), 1);
    EXPECT_EQ(engine.getVertexAttribute(5, 0), 2.0f);
    exportAt(17); // face labels are the face numbers 0 .. 17
    EXPECT_EQ(engine.getVertexAttribute(0, 0), 0.5f); // faces 0 and 1 around the corner vertex

    // Phase 18 first takes the edge wave lengths again from the edges' ends.
    i->hooks.faceWaveCurl = [](TopoMeshFace, double& a, double& b) {
        a = 1.0;
        b = -3.0;
        return false; // cannot analyse: counts 0
    };
    i->hooks.edgeVertexDirectionMatch = [](TopoMeshEdge, int) { return 1; };
    for (std::size_t k = 0; k < verts.size(); ++k) {
        setVertexKmaxWaveLength(verts[k], 2.0f);
        setVertexKminWaveLength(verts[k], float(k));
    }
    exportAt(18);
    EXPECT_EQ(engine.getVertexAttribute(3, 0), 0.0f);
    double kmax = 0, kmin = 0;
    getEdgeWaveLengths(vxGeom::TopoMesh::findEdge(verts[0], verts[1]), kmax, kmin);
    EXPECT_EQ(kmax, 0.5); // matched: (mean kmin, mean kmax)
    EXPECT_EQ(kmin, 2.0);
}

TEST_F(ExportTest, CornerViewOfPhase20) {
    for (TopoMeshEdge e : i->mesh->edges()) {
        setEdgeDirections(e, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0);
        setEdgeWaveLengths(e, 2.0, 0.5);
    }
    exportAt(20);
    ASSERT_EQ(engine.getNumEdgeAttributes(), 6);
    ASSERT_EQ(engine.getNumVertexAttributes(), 0);
    // Face 0 = (0, 1, 5): its first half-edge 0->1 lies on the boundary, 1->5 and 5->0 do not.
    EXPECT_EQ(engine.getEdgeAttribute(0, 0, 0), 2.0f);
    EXPECT_EQ(engine.getEdgeAttribute(0, 0, 2), 6.0f);
    EXPECT_EQ(engine.getEdgeAttribute(0, 0, 5), 3.0f);
    EXPECT_EQ(engine.getEdgeAttribute(0, 1, 0), 0.0f);
    EXPECT_EQ(engine.getEdgeAttribute(0, 2, 5), 0.0f);
}

TEST_F(ExportTest, ComplexArcsAndPlacesAtPhases33To47) {
    FakeComplex* complex = new FakeComplex(i->mesh, nullptr);
    i->complex = complex;
    complex->arcs.push_back({true, {verts[0], verts[5], verts[10]}});
    complex->arcs.push_back({false, {verts[3], verts[6]}});
    complex->arcs.push_back({true, {verts[15], verts[14]}});
    complex->polyline = {vxLinear::Point(7, 8, 9)};
    for (TopoMeshFace f : i->mesh->faces()) setFaceGradient(f, vxLinear::Vector(0.5, -1.0, 2.0));

    exportAt(40);
    ASSERT_EQ(engine.getNumArcs(0), 2);
    ASSERT_EQ(engine.getNumArcs(Interface::ctFlow), 1);
    EXPECT_EQ(engine.getNumArcs(Interface::ctFeature), 0);
    ASSERT_EQ(engine.getNumArcVertices(0, 0), 3);
    EXPECT_EQ(engine.getArcVertex(0, 0, 2), 10);
    EXPECT_EQ(engine.getArcVertexCoord(0, 0, 1, 0), 1.0f); // vertex 5 at (1, 1, 0)
    EXPECT_EQ(engine.getArcVertex(Interface::ctFlow, 0, 1), 6);
    EXPECT_EQ(engine.getArcVertex(0, 1, 0), 15);
    EXPECT_EQ(engine.getProblematicVertex(2), 3.0f);
    EXPECT_EQ(engine.getEndVertex(0), 4.0f);
    ASSERT_EQ(engine.getNumRegionVertices(), 1);
    EXPECT_EQ(engine.getRegionVertex(0, 1), 8.0f);
    ASSERT_EQ(engine.getNumFaceAttributes(), 3);
    EXPECT_EQ(engine.getFaceAttribute(4, 2), 2.0f);
    ASSERT_EQ(engine.getNumVertexAttributes(), 3);
    EXPECT_EQ(engine.getVertexAttribute(2, 1), float(complex->getVertexType(verts[2])) * 0.125f);
    EXPECT_EQ(engine.getVertexAttribute(2, 2), 0.0f);

    // Phases 30 to 32 show the types but no arcs.
    exportAt(31);
    EXPECT_EQ(engine.getNumArcs(0), 0);
    EXPECT_EQ(engine.getVertexAttribute(4, 1), float(complex->getVertexType(verts[4])) * 0.125f);
}

// The quasi-dual exists only when phase 48 succeeded; the export must not read one that is not
// there.
TEST_F(ExportTest, Phase48WithAndWithoutTheQuasiDual) {
    FakeComplex* complex = new FakeComplex(i->mesh, nullptr);
    i->complex = complex;
    complex->arcs.push_back({true, {verts[0], verts[1]}});
    for (std::size_t k = 0; k < verts.size(); ++k) setVertexWaveValue(verts[k], 0.5f);

    exportAt(48);
    EXPECT_EQ(engine.getNumArcs(0), 0);
    EXPECT_EQ(engine.getNumArcs(1), 0);
    EXPECT_EQ(engine.getProblematicVertex(0), FLT_MAX);
    ASSERT_EQ(engine.getNumVertexAttributes(), 3);
    EXPECT_EQ(engine.getVertexAttribute(1, 0), 0.5f);
    EXPECT_EQ(engine.getVertexAttribute(1, 1), 0.0f);
    EXPECT_EQ(engine.getNumFaceAttributes(), 1);

    ASSERT_TRUE(complex->computeQuasiDual());
    FakeComplex* dual = complex->dual();
    dual->arcs.push_back({true, {verts[1], verts[2]}});
    dual->arcs.push_back({false, {verts[2], verts[3], verts[7]}});
    dual->problem = vxLinear::Point(-1, -2, -3);
    exportAt(48);
    EXPECT_EQ(engine.getNumArcs(0), 2); // every arc of the quasi-dual goes to index 0
    EXPECT_EQ(engine.getNumArcs(1), 0);
    EXPECT_EQ(engine.getNumArcVertices(0, 1), 3);
    EXPECT_EQ(engine.getProblematicVertex(1), -2.0f);
    EXPECT_EQ(engine.getVertexAttribute(1, 1), float(dual->getVertexType(verts[1])) * 0.125f);
}

TEST_F(ExportTest, DiagnosticRecordAtTheFieldPhases) {
    DiagnosticRecord* record = DiagnosticRecord::instance();
    record->reset();
    record->problemPoint = vxLinear::Point(1, 1, 1);
    record->regionPoints.push_back(vxLinear::Point(2, 3, 4));
    for (int phase : {8, 10, 13, 14, 20, 26}) {
        exportAt(phase);
        EXPECT_EQ(engine.getProblematicVertex(0), 1.0f) << phase;
        EXPECT_EQ(engine.getEndVertex(0), FLT_MAX) << phase;
        ASSERT_EQ(engine.getNumRegionVertices(), 1) << phase;
        EXPECT_EQ(engine.getRegionVertex(0, 2), 4.0f) << phase;
    }
    exportAt(9);
    EXPECT_EQ(engine.getProblematicVertex(0), FLT_MAX);
    EXPECT_EQ(engine.getNumRegionVertices(), 0);
    record->reset();
}

namespace {
void surfaceShift(Gridlane::SurfacePoint p, double& x, double& y, double& z) {
    x = p.x + 100.0;
    y = p.u;
    z = double(p.face);
}
} // namespace

TEST_F(ExportTest, ParameterizationPhasesPlaceVerticesOnTheInputSurface) {
    // Move vertex 5 off its origin, and give vertex 6 no origin at all.
    i->mesh->setPoint(verts[5], vxLinear::Point(1.5, 1.5, 7.0));
    freeVertexOriginList(verts[6]);

    exportAt(55);
    EXPECT_EQ(engine.getVertexPositionZ(5), 7.0f);

    exportAt(56);
    EXPECT_EQ(engine.getVertexPositionZ(5), 0.0f); // the record's own position
    EXPECT_EQ(engine.getVertexPositionX(5), 1.0f);
    EXPECT_EQ(engine.getVertexPositionX(6), 2.0f); // no origin: the mesh position

    engine.setSurfaceCallback(surfaceShift);
    for (int phase : {54, 56, 58, 59}) {
        exportAt(phase);
        VertexOrigin const& first = getVertexOriginList(verts[5])->front();
        EXPECT_EQ(engine.getVertexPositionX(5), float(first.point.x + 100.0)) << phase;
        EXPECT_EQ(engine.getVertexPositionY(5), float(first.point.u)) << phase;
        EXPECT_EQ(engine.getVertexPositionZ(5), float(first.point.face)) << phase;
    }
    setVertexCell(verts[2], -3);
    setVertexCellU(verts[2], 0.25f);
    setVertexCellV(verts[2], 0.75f);
    exportAt(58);
    ASSERT_EQ(engine.getNumVertexAttributes(), 3);
    EXPECT_EQ(engine.getVertexAttribute(2, 0), -3.0f);
    EXPECT_EQ(engine.getVertexAttribute(2, 1), 0.25f);
    EXPECT_EQ(engine.getVertexAttribute(2, 2), 0.75f);
}

TEST_F(ExportTest, FeatureEdgesAreBoundaryAndCurveHalfEdges) {
    exportAt(5);
    ASSERT_EQ(engine.getNumFeatureEdges(), 12);
    float e[9];
    engine.getFeatureEdge(0, e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8]);
    // The first boundary half-edge of the mesh's list: 0->1 of face 0.
    EXPECT_EQ(std::vector<float>(e, e + 9), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 0, 0}));

    // A curve of type 2 adds both half-edges of its edge; a flow curve (type 1) adds none.
    setEdgeCurveType(vxGeom::TopoMesh::findEdge(verts[5], verts[6]), 2);
    setEdgeCurveType(vxGeom::TopoMesh::findEdge(verts[9], verts[10]), 1);
    exportAt(30);
    EXPECT_EQ(engine.getNumFeatureEdges(), 14);
}

TEST_F(ExportTest, PatchLayoutView) {
    // Nodes: an inner vertex with valences 5, 4 and 3, then boundary vertices with 3, 2 and 1.
    frontend_test::Journal journal;
    auto* layout = new FakeLayout(&journal, {verts[5], verts[6], verts[9], verts[0], verts[1], verts[2]},
                                  {{0, 1, 2, 3}, {3, 4, 5, 0}});
    layout->valences = {5, 4, 3, 3, 2, 1};
    i->layout = layout;
    for (std::size_t k = 0; k < verts.size(); ++k) {
        setVertexWaveValue(verts[k], float(k));
        setVertexTableIndex(verts[k], int(k) * 2);
    }
    i->phase = 50;
    i->exportPatchLayout();
    ASSERT_EQ(engine.getNumVertices(), 6);
    EXPECT_EQ(engine.getVertexPositionX(1), 2.0f);
    ASSERT_EQ(engine.getNumVertexAttributes(), 3);
    float const shades[] = {0.5f, 0.0f, 0.625f, 0.625f, 0.0f, 0.625f};
    for (int n = 0; n < 6; ++n) EXPECT_EQ(engine.getVertexAttribute(n, 1), shades[n]) << n;
    EXPECT_EQ(engine.getVertexAttribute(2, 0), 9.0f);
    EXPECT_EQ(engine.getVertexAttribute(2, 2), 18.1f);
    ASSERT_EQ(engine.getNumFaces(), 2);
    EXPECT_EQ(engine.getFaceCorner(1, 0), 0);
    EXPECT_EQ(engine.getFaceCorner(1, 1), 5);
    EXPECT_EQ(engine.getFaceCorner(1, 3), 3);
    EXPECT_EQ(engine.getNumFeatureEdges(), 0);
    EXPECT_EQ(engine.getNumArcs(0), 0);

    // The final mesh of the same layout: node positions, marks, reversed quads. The first patch
    // folds (its corners (1, 1), (2, 1), (1, 2), (0, 0) cross over): its corners may move, on the
    // working surface, to unfold it; every other vertex stays at its node.
    i->buildFinalMesh();
    i->phase = 60;
    ASSERT_EQ(engine.getNumVertices(), 6);
    int moved = 0;
    for (int n = 0; n < 6; ++n) {
        vxLinear::Point const node = layout->getNodeVertex(n)->point();
        if (engine.getVertexPositionX(n) == float(node.x) && engine.getVertexPositionY(n) == float(node.y)) continue;
        ++moved;
        EXPECT_LT(n, 4) << "node " << n << " of the unfolded patch only";
        EXPECT_EQ(engine.getVertexPositionZ(n), 0.0f) << n;
    }
    EXPECT_LE(moved, 3);
    EXPECT_TRUE(engine.getVertexMarked(3));
    EXPECT_EQ(engine.getFaceCorner(0, 0), 3);
}

TEST_F(ExportTest, NoLayoutLeavesAnEmptyFinalMesh) {
    i->buildFinalMesh();
    i->phase = 60;
    EXPECT_EQ(engine.getNumVertices(), 0);
    EXPECT_EQ(engine.getNumFaces(), 0);
}
