// The geometry of curve insertion (segment crossing, edge splitting, run exits, corners and
// boundary snapping) and the cutting of single faces along curve pieces.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CurveInsertion.h"
#include "CurvePieceCutting.h"
#include "FeatureCuttingFixtures.h"
#include "LogCapture.h"
#include "formwork/TopoTestMeshes.h"

using namespace cuttest;
using cc::CurvePoints;
using cc::FaceSegment;
using cc::TopoPoint;

namespace {

::testing::AssertionResult near(Point const& a, Point const& b, double tol = 1e-9) {
    if (vxLinear::distance(a, b) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

// A unit square as one quad, with origin records (u, v = x, y) on its corners.
struct UnitQuad {
    OriginMesh m;
    std::vector<TopoMeshVertex> v;
    TopoMeshFace f;
    UnitQuad() {
        v = {m.mesh.allocVertex(Point(0, 0, 0)), m.mesh.allocVertex(Point(1, 0, 0)), m.mesh.allocVertex(Point(1, 1, 0)),
             m.mesh.allocVertex(Point(0, 1, 0))};
        f = m.mesh.allocQuad(v[0], v[1], v[2], v[3]);
        giveOrigins(m.mesh);
    }
};

// A triangulated grid with origin records.
struct TriGrid {
    OriginMesh m;
    topofix::Grid g;
    TriGrid(int nx, int ny) {
        g = topofix::makeGrid(m.mesh, nx, ny, true);
        giveOrigins(m.mesh);
    }
    // The lower triangle (i,j) (i+1,j) (i+1,j+1) and the upper (i,j) (i+1,j+1) (i,j+1) of a cell.
    TopoMeshFace lower(int i, int j) { return faceWith(m.mesh, {g.at(i, j), g.at(i + 1, j), g.at(i + 1, j + 1)}); }
    TopoMeshFace upper(int i, int j) { return faceWith(m.mesh, {g.at(i, j), g.at(i + 1, j + 1), g.at(i, j + 1)}); }
};

bool sameEnds(TopoMeshEdge e, Point const& a, Point const& b, double tol = 1e-9) {
    Point const o = e->origin()->point(), d = e->destination()->point();
    return (vxLinear::distance(o, a) <= tol && vxLinear::distance(d, b) <= tol) ||
           (vxLinear::distance(o, b) <= tol && vxLinear::distance(d, a) <= tol);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Segment crossing

TEST(CurveInsertionGeometry, SegmentsCrossingInSpace) {
    struct Case {
        char const* name;
        Point q1, q2;
        bool crosses;
        bool meets; // the infinite lines meet: s and t are written
    };
    Point const p1(0, 0, 0), p2(2, 0, 0);
    Case const cases[] = {
        {"crossing in both interiors", Point(1, -1, 0), Point(1, 1, 0), true, true},
        {"ending on the other's interior", Point(1, 1, 0), Point(1, 0, 0), true, true},
        {"meeting beyond the first", Point(3, -1, 0), Point(3, 1, 0), false, true},
        {"parallel", Point(0, 1, 0), Point(2, 1, 0), false, false},
        {"skew", Point(1, -1, 1), Point(1, 1, 1), false, false},
    };
    for (Case const& c : cases) {
        Point crossing(9, 9, 9);
        double s = 42.0, t = 42.0;
        EXPECT_EQ(cc::intersectSegments3d(p1, p2, c.q1, c.q2, crossing, s, t), c.crosses) << c.name;
        EXPECT_EQ(s != 42.0, c.meets) << c.name;
        if (c.crosses) {
            EXPECT_TRUE(near(crossing, Point(1, 0, 0), 1e-9)) << c.name;
            EXPECT_GT(t, 0.0);
            EXPECT_LT(t, 1.0);
            EXPECT_NEAR(s, 0.5, 1e-8);
        } else {
            EXPECT_EQ(crossing, Point(9, 9, 9)) << c.name;
        }
    }
    Point crossing;
    EXPECT_TRUE(cc::segmentsCross(Point(0, 0, 1), Point(4, 4, 1), Point(0, 4, 1), Point(4, 0, 1), crossing));
    EXPECT_TRUE(near(crossing, Point(2, 2, 1)));
    // Four equal points have no lines.
    double s = 42.0, t = 42.0;
    EXPECT_FALSE(cc::intersectSegments3d(p1, p1, p1, p1, crossing, s, t));
    EXPECT_EQ(s, 42.0);
}

// ---------------------------------------------------------------------------------------------
// Edge splitting

TEST(CurveInsertionGeometry, SplittingAtAProjection) {
    OriginSwitch on;
    UnitQuad q;
    TopoMeshEdge const bottom = quadFaceEdge(q.f, 0); // (0,0) -> (1,0)
    // Feet on the ends, or beyond them, split nothing.
    for (Point const x : {Point(1, 0.5, 0), Point(0, -1, 0), Point(1.5, 0.2, 0)})
        EXPECT_FALSE(cc::splitEdgeAtProjection(&q.m.mesh, bottom, x));
    EXPECT_EQ(q.m.mesh.numVertices(), 4);

    TopoMeshVertex const v = cc::splitEdgeAtProjection(&q.m.mesh, bottom, Point(0.25, 0.3, 0));
    ASSERT_TRUE(v);
    EXPECT_TRUE(near(v->point(), Point(0.25, 0, 0)));
    EXPECT_EQ(bottom->destination(), v);
    auto const uv = originUV(v);
    EXPECT_NEAR(uv.first, 0.25, 1e-6);
    EXPECT_NEAR(uv.second, 0.0, 1e-6);

    // At the crossing of a segment.
    TopoMeshEdge const right = quadFaceEdge(q.f, 2); // (1,0) -> (1,1)
    ASSERT_TRUE(sameEnds(right, Point(1, 0, 0), Point(1, 1, 0)));
    TopoMeshVertex const w = cc::splitEdgeAtCrossing(&q.m.mesh, right, Point(0.5, 0.25, 0), Point(1.5, 0.75, 0));
    ASSERT_TRUE(w);
    EXPECT_TRUE(near(w->point(), Point(1, 0.5, 0)));
    EXPECT_NEAR(originUV(w).second, 0.5, 1e-6);
    EXPECT_TRUE(validMesh(q.m.mesh));
}

TEST(CurveInsertionGeometry, ChainOfSplitsFromOneEndToTheOther) {
    OriginSwitch on;
    UnitQuad q;
    TopoMeshEdge const bottom = quadFaceEdge(q.f, 0);
    vx::vector<Point> const positions = {Point(9, 9, 9), Point(0.25, 0, 0), Point(0.5, 0, 0), Point(0.75, 0, 0)};
    vx::vector<TopoMeshEdge> chain;
    cc::subdivideEdgeChain(&q.m.mesh, bottom, positions, 1, 4, true, chain);
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(chain.front()->origin(), q.v[0]);
    EXPECT_EQ(chain.back()->destination(), q.v[1]);
    for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
        EXPECT_EQ(chain[k]->destination(), chain[k + 1]->origin());
        TopoMeshVertex const v = chain[k]->destination();
        EXPECT_TRUE(near(v->point(), positions[k + 1]));
        EXPECT_NEAR(originUV(v).first, positions[k + 1].x, 1e-6);
    }
    EXPECT_EQ(q.f->numVertices(), 7);
    EXPECT_TRUE(validMesh(q.m.mesh));
}

// ---------------------------------------------------------------------------------------------
// Walking

TEST(CurveInsertionGeometry, RunExitSplitsTheSharedSideOrTakesANearCorner) {
    OriginSwitch on;
    TriGrid grid(1, 1);
    TopoMeshFace const lower = grid.lower(0, 0);
    TopoMeshFace const upper = grid.upper(0, 0);
    ASSERT_TRUE(lower && upper);

    // Two points in the lower triangle, then one in the upper: the run leaves across the diagonal.
    CurvePoints points = {facePointAt(lower, Point(0.8, 0.2, 0)), facePointAt(lower, Point(0.7, 0.3, 0)),
                          facePointAt(upper, Point(0.3, 0.7, 0))};
    int next = -1;
    TopoMeshVertex const exit = cc::findRunExit(&grid.m.mesh, points, 3, 0, next);
    EXPECT_EQ(next, 2);
    ASSERT_TRUE(exit);
    EXPECT_TRUE(near(exit->point(), Point(0.5, 0.5, 0), 1e-6));
    EXPECT_EQ(grid.m.mesh.numVertices(), 5);
    EXPECT_NEAR(originUV(exit).first, 0.5, 1e-6);

    // A segment that passes within 1e-6 (along the side) of a corner leaves through that corner.
    TriGrid near2(1, 1);
    CurvePoints touching = {facePointAt(near2.lower(0, 0), Point(0.2, 0.1, 0)),
                            facePointAt(near2.upper(0, 0), Point(-0.2, -0.1 + 3e-8, 0))};
    TopoMeshVertex const corner = cc::findRunExit(&near2.m.mesh, touching, 2, 0, next);
    EXPECT_EQ(corner, near2.g.at(0, 0));
    EXPECT_EQ(near2.m.mesh.numVertices(), 4);

    // A run that reaches the end of the curve has no exit; a vertex point next is the exit when it
    // is a corner of the run's face.
    EXPECT_FALSE(cc::findRunExit(&grid.m.mesh, points, 2, 0, next));
    EXPECT_EQ(next, 2);
    CurvePoints toVertex = {facePointAt(lower, Point(0.8, 0.1, 0)), TopoPoint(grid.g.at(1, 0))};
    EXPECT_EQ(cc::findRunExit(&grid.m.mesh, toVertex, 2, 0, next), grid.g.at(1, 0));
    CurvePoints toFarVertex = {facePointAt(lower, Point(0.8, 0.1, 0)), TopoPoint(grid.g.at(0, 1))};
    EXPECT_FALSE(cc::findRunExit(&grid.m.mesh, toFarVertex, 2, 0, next));
    EXPECT_TRUE(validMesh(grid.m.mesh));
}

TEST(CurveInsertionGeometry, SnappingToTheBoundaryAndChoosingCorners) {
    OriginSwitch on;
    TriGrid grid(3, 3);
    // The triangles of the middle cell touch no boundary.
    EXPECT_FALSE(cc::snapToFaceBoundary(&grid.m.mesh, grid.lower(1, 1), Point(1.7, 1.2, 0)));
    int const before = grid.m.mesh.numVertices();
    // A boundary triangle: the foot on its boundary side.
    TopoMeshVertex const foot = cc::snapToFaceBoundary(&grid.m.mesh, grid.lower(1, 0), Point(1.6, 0.3, 0));
    ASSERT_TRUE(foot);
    EXPECT_TRUE(near(foot->point(), Point(1.6, 0, 0)));
    EXPECT_EQ(grid.m.mesh.numVertices(), before + 1);
    // A foot beyond the side's ends gives the nearer end.
    TopoMeshVertex const end = cc::snapToFaceBoundary(&grid.m.mesh, grid.lower(2, 0), Point(3.5, 0.2, 0));
    EXPECT_EQ(end, grid.g.at(3, 0));

    // A curve that begins inside a triangle and leaves it at e starts at the nearer of the two
    // other candidates; in a triangle the second candidate is e itself.
    TopoMeshFace const f = grid.upper(1, 1); // (1,1) (2,2) (1,2)
    CurvePoints inside = {facePointAt(f, Point(1.2, 1.7, 0))};
    TopoMeshVertex const start = cc::startCornerForExit(inside, 0, grid.g.at(2, 2));
    EXPECT_EQ(start, grid.g.at(1, 1));
    CurvePoints nearE = {facePointAt(f, Point(1.8, 1.9, 0))};
    EXPECT_EQ(cc::startCornerForExit(nearE, 0, grid.g.at(2, 2)), grid.g.at(2, 2));
    // A curve that ends inside a triangle after entering at r ends at the corner before r.
    EXPECT_EQ(cc::endCornerForEntry(inside, 0, grid.g.at(2, 2)), grid.g.at(1, 1));
}

// ---------------------------------------------------------------------------------------------
// Resampling

TEST(CurvePieceCutting, ResamplingAlongThePath) {
    OriginMesh m;
    TopoMeshVertex const a = m.mesh.allocVertex(Point(0, 0, 0));
    TopoMeshVertex const b = m.mesh.allocVertex(Point(2.5, 0, 0));
    CurvePoints const none;
    vx::vector<int> const noIndices;
    vx::vector<Point> const noPoints;

    // 2.5 spacings: floor(3.5) = 3 parts; the third position falls on the end and is removed.
    vx::vector<Point> N;
    vx::vector<double> T;
    int first = -7, last = -7;
    cc::resampleFacePath(a, none, noIndices, noPoints, b, 1.0f, false, false, first, last, N, T);
    ASSERT_EQ(N.size(), 2u);
    EXPECT_TRUE(near(N[0], Point(2.5 / 3, 0, 0), 1e-12));
    EXPECT_TRUE(near(N[1], Point(5.0 / 3, 0, 0), 1e-12));
    EXPECT_NEAR(T[0], -1.0 + 1.0 / 3, 1e-12);
    EXPECT_NEAR(T[1], -1.0 + 2.0 / 3, 1e-12);

    // Shorter than the spacing: nothing.
    N.clear();
    T.clear();
    cc::resampleFacePath(a, none, noIndices, noPoints, b, 3.0f, false, false, first, last, N, T);
    EXPECT_TRUE(N.empty());

    // Through two curve points (indices 5 and 6) kept exactly: length 3, spacing 0.7 gives 5 parts
    // of 0.6; the kept points come in where they lie.
    TopoMeshVertex const c = m.mesh.allocVertex(Point(3, 0, 0));
    CurvePoints curve(7);
    curve[5] = TopoPoint(m.mesh.allocVertex(Point(1, 0, 0)));
    curve[6] = TopoPoint(m.mesh.allocVertex(Point(2, 0, 0)));
    vx::vector<int> const indices = {5, 6};
    vx::vector<Point> const X = {Point(1, 0, 0), Point(2, 0, 0)};
    N.clear();
    T.clear();
    cc::resampleFacePath(a, curve, indices, X, c, 0.7f, true, true, first, last, N, T);
    std::vector<double> const xs = {0.6, 1.0, 1.6, 2.0, 2.6};
    std::vector<double> const ts = {4.6, 5.0, 5.6, 6.0, 6.6};
    ASSERT_EQ(N.size(), xs.size());
    for (std::size_t k = 0; k < xs.size(); ++k) {
        EXPECT_NEAR(N[k].x, xs[k], 1e-9) << k;
        EXPECT_NEAR(T[k], ts[k], 1e-9) << k;
    }
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
}

TEST(CurvePieceCutting, ResamplingIsCapped) {
    LogCapture log;
    OriginMesh m;
    TopoMeshVertex const a = m.mesh.allocVertex(Point(0, 0, 0));
    TopoMeshVertex const b = m.mesh.allocVertex(Point(100, 0, 0));
    vx::vector<Point> N;
    vx::vector<double> T;
    int first = -1, last = -1;
    cc::resampleFacePath(a, CurvePoints(), {}, {}, b, 1e-5f, false, false, first, last, N, T);
    EXPECT_LT(N.size(), std::size_t(cc::kMaxResampleParts));
    EXPECT_GT(N.size(), std::size_t(cc::kMaxResampleParts) - 3);
    EXPECT_TRUE(LogCapture::contains("it is cut into 4096.\n")) << LogCapture::text();
    // Not a finite or positive spacing: nothing.
    for (float s : {0.0f, -1.0f, std::nanf("")}) {
        N.clear();
        cc::resampleFacePath(a, CurvePoints(), {}, {}, b, s, false, false, first, last, N, T);
        EXPECT_TRUE(N.empty());
    }
}

// ---------------------------------------------------------------------------------------------
// One piece in a face

TEST(CurvePieceCutting, ShortPieceBecomesOneChord) {
    OriginSwitch on;
    UnitQuad q;
    CurvePoints curve = {facePointAt(q.f, Point(0.5, 0.45, 0))};
    FaceSegment s;
    s.curve = &curve;
    s.start = q.v[0];
    s.end = q.v[2];
    s.pointIndices = {0};
    vx::list<TopoMeshEdge> out;
    cc::CCParameter const resample{1, 10.0, false};
    cc::cutFaceAlongSegment(&q.m.mesh, resample, q.f, {s}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(sameEnds(out.front(), Point(0, 0, 0), Point(1, 1, 0)));
    EXPECT_EQ(q.m.mesh.numVertices(), 4);
    EXPECT_EQ(q.m.mesh.numFaces(), 2);
    EXPECT_TRUE(validMesh(q.m.mesh));
}

TEST(CurvePieceCutting, ResampledChordGetsVerticesWithOrigins) {
    OriginSwitch on;
    UnitQuad q;
    CurvePoints const none;
    FaceSegment s;
    s.curve = &none;
    s.start = q.v[0];
    s.end = q.v[2];
    vx::list<TopoMeshEdge> out;
    cc::CCParameter const resample{1, std::sqrt(2.0) / 2.5, false};
    cc::cutFaceAlongSegment(&q.m.mesh, resample, q.f, {s}, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(q.m.mesh.numVertices(), 6);
    int checked = 0;
    for (TopoMeshVertex v : q.m.mesh.vertices()) {
        if (v == q.v[0] || v == q.v[1] || v == q.v[2] || v == q.v[3]) continue;
        EXPECT_NEAR(v->point().x, v->point().y, 1e-12);
        EXPECT_TRUE(std::fabs(v->point().x - 1.0 / 3) < 1e-9 || std::fabs(v->point().x - 2.0 / 3) < 1e-9);
        EXPECT_NEAR(originUV(v).first, v->point().x, 1e-6);
        EXPECT_NEAR(originUV(v).second, v->point().y, 1e-6);
        ++checked;
    }
    EXPECT_EQ(checked, 2);
    EXPECT_TRUE(validMesh(q.m.mesh));
    EXPECT_TRUE(facesHaveArea(q.m.mesh));
}

TEST(CurvePieceCutting, BothEndsInsideReportOnlyTheStretchBetweenThePoints) {
    OriginSwitch on;
    cc::CCParameter const plain{0, 0.0, false};
    // In a quad whose chosen corners are not joined yet, and in a triangle where they are.
    for (bool triangle : {false, true}) {
        OriginMesh m;
        TopoMeshVertex const a = m.mesh.allocVertex(Point(0, 0, 0));
        TopoMeshVertex const b = m.mesh.allocVertex(Point(2, 0, 0));
        TopoMeshVertex const c = m.mesh.allocVertex(Point(2, 2, 0));
        TopoMeshVertex const d = m.mesh.allocVertex(Point(0, 2, 0));
        TopoMeshFace const f = triangle ? m.mesh.allocTriangle(a, b, c) : m.mesh.allocQuad(a, b, c, d);
        giveOrigins(m.mesh);
        TopoMeshVertex const end = triangle ? b : c;
        Point const p0 = triangle ? Point(0.6, 0.2, 0) : Point(0.5, 0.6, 0);
        Point const p1 = triangle ? Point(1.4, 0.3, 0) : Point(1.5, 1.3, 0);
        CurvePoints curve = {facePointAt(f, p0), facePointAt(f, p1)};
        FaceSegment s;
        s.curve = &curve;
        s.start = a;
        s.end = end;
        s.pointIndices = {0, 1};
        s.startExtended = 1;
        s.endExtended = 1;
        vx::list<TopoMeshEdge> out;
        cc::cutFaceAlongSegment(&m.mesh, plain, f, {s}, out);
        ASSERT_EQ(out.size(), 1u) << (triangle ? "triangle" : "quad");
        EXPECT_TRUE(sameEnds(out.front(), p0, p1, 1e-6));
        EXPECT_EQ(m.mesh.numVertices(), 6); // the triangle leaves d aside
        // The new vertices take their origins from the curve points they stand on.
        EXPECT_NEAR(originUV(out.front()->origin()).first, out.front()->origin()->point().x, 1e-6);
        EXPECT_TRUE(validMesh(m.mesh));
        EXPECT_TRUE(facesHaveArea(m.mesh));
    }
}

TEST(CurvePieceCutting, PieceAlongAnExistingEdgeIsThatEdge) {
    // A piece from one corner to a neighbouring one with no point inside the face is the side the
    // two already share: nothing is added, whatever the resampling distance.
    OriginSwitch on;
    UnitQuad q;
    CurvePoints const none;
    FaceSegment s;
    s.curve = &none;
    s.start = q.v[0];
    s.end = q.v[1];
    vx::list<TopoMeshEdge> out;
    cc::CCParameter const fine{1, 0.01, false};
    cc::cutFaceAlongSegment(&q.m.mesh, fine, q.f, {s}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front(), quadFaceEdge(q.f, 0));
    EXPECT_EQ(q.m.mesh.numVertices(), 4);
    EXPECT_EQ(q.m.mesh.numFaces(), 1);
    EXPECT_TRUE(facesHaveArea(q.m.mesh));

    // The same with a point on that side.
    CurvePoints onSide = {TopoPoint(q.f, 0.5f, 0.0f, TopoPoint::ptFace)};
    s.curve = &onSide;
    s.pointIndices = {0};
    out.clear();
    cc::cutFaceAlongSegment(&q.m.mesh, fine, q.f, {s}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front(), quadFaceEdge(q.f, 0));
    EXPECT_EQ(q.m.mesh.numVertices(), 4);

    // A point off the side: the curve bows into the face on new vertices beside the side.
    CurvePoints offSide = {facePointAt(q.f, Point(0.5, 0.2, 0))};
    s.curve = &offSide;
    out.clear();
    TopoMeshEdge const side = quadFaceEdge(q.f, 0);
    cc::cutFaceAlongSegment(&q.m.mesh, {1, 0.2, false}, q.f, {s}, out);
    EXPECT_GT(out.size(), 2u);
    for (TopoMeshEdge e : out) EXPECT_TRUE(e != side && e != side->twin());
    EXPECT_TRUE(sameEnds(side, Point(0, 0, 0), Point(1, 0, 0)));
    EXPECT_GT(q.m.mesh.numVertices(), 4);
    EXPECT_TRUE(validMesh(q.m.mesh));
    EXPECT_TRUE(facesHaveArea(q.m.mesh));
}

// ---------------------------------------------------------------------------------------------
// Several pieces in a face

TEST(CurvePieceCutting, CrossingChordsMeetInAVertexOfValenceFour) {
    OriginSwitch on;
    UnitQuad q;
    CurvePoints const none;
    FaceSegment s0, s1;
    s0.curve = s1.curve = &none;
    s0.start = q.v[0];
    s0.end = q.v[2];
    s1.start = q.v[1];
    s1.end = q.v[3];
    vx::vector<vx::list<TopoMeshEdge>> out(2);
    cc::cutFaceAlongSegments(&q.m.mesh, {1, 0.1, false}, q.f, {s0, s1}, out);
    ASSERT_EQ(q.m.mesh.numVertices(), 5);
    TopoMeshVertex centre;
    for (TopoMeshVertex v : q.m.mesh.vertices()) centre = v;
    EXPECT_TRUE(near(centre->point(), Point(0.5, 0.5, 0)));
    EXPECT_EQ(centre->valence(), 4);
    EXPECT_NEAR(originUV(centre).first, 0.5, 1e-6);
    ASSERT_EQ(out[0].size(), 2u);
    ASSERT_EQ(out[1].size(), 2u);
    for (TopoMeshEdge e : out[0]) EXPECT_TRUE(sameEnds(e, centre->point(), Point(0, 0, 0)) || sameEnds(e, centre->point(), Point(1, 1, 0)));
    for (TopoMeshEdge e : out[1]) EXPECT_TRUE(sameEnds(e, centre->point(), Point(1, 0, 0)) || sameEnds(e, centre->point(), Point(0, 1, 0)));
    EXPECT_EQ(q.m.mesh.numFaces(), 4);
    EXPECT_TRUE(validMesh(q.m.mesh));
}

TEST(CurvePieceCutting, DanglingPieceJoinsTheChordItCrosses) {
    OriginSwitch on;
    UnitQuad q;
    // A chord from corner 0 to corner 2, and a piece that enters at corner 1 and ends inside.
    CurvePoints curve = {facePointAt(q.f, Point(0.7, 0.35, 0)), facePointAt(q.f, Point(0.3, 0.7, 0))};
    CurvePoints const none;
    FaceSegment c, d;
    c.curve = &none;
    c.start = q.v[0];
    c.end = q.v[2];
    d.curve = &curve;
    d.start = q.v[1];
    d.pointIndices = {0, 1};
    vx::vector<vx::list<TopoMeshEdge>> out(2);
    cc::cutFaceAlongSegments(&q.m.mesh, {0, 0.0, false}, q.f, {c, d}, out);
    EXPECT_EQ(out[0].size(), 2u);
    ASSERT_EQ(out[1].size(), 1u);
    EXPECT_TRUE(sameEnds(out[1].front(), Point(1, 0, 0), Point(0.5, 0.5, 0), 1e-8));
    EXPECT_TRUE(validMesh(q.m.mesh));
}

TEST(CurvePieceCutting, ThreeChordsOfWhichOnePairCrosses) {
    OriginSwitch on;
    OriginMesh m;
    std::vector<TopoMeshVertex> c;
    for (int k = 0; k < 6; ++k)
        c.push_back(m.mesh.allocVertex(Point(std::cos(k * M_PI / 3), std::sin(k * M_PI / 3), 0)));
    TopoMeshFace const f = m.mesh.allocFace(vx::vector<TopoMeshVertex>(c.begin(), c.end()));
    giveOrigins(m.mesh);
    CurvePoints const none;
    auto piece = [&](int a, int b) {
        FaceSegment s;
        s.curve = &none;
        s.start = c[std::size_t(a)];
        s.end = c[std::size_t(b)];
        return s;
    };
    vx::vector<vx::list<TopoMeshEdge>> out(3);
    // 0-3 and 1-5 cross; 3-5 crosses neither.
    cc::cutFaceAlongSegments(&m.mesh, {0, 0.0, false}, f, {piece(0, 3), piece(1, 5), piece(3, 5)}, out);
    EXPECT_EQ(out[0].size(), 2u);
    EXPECT_EQ(out[1].size(), 2u);
    EXPECT_EQ(out[2].size(), 1u);
    EXPECT_EQ(m.mesh.numVertices(), 7);
    EXPECT_TRUE(validMesh(m.mesh));
    EXPECT_TRUE(facesHaveArea(m.mesh));
}

TEST(CurvePieceCutting, ChordsSharingACornerDoNotCross) {
    OriginSwitch on;
    OriginMesh m;
    std::vector<TopoMeshVertex> c;
    for (int k = 0; k < 5; ++k)
        c.push_back(m.mesh.allocVertex(Point(std::cos(k * 0.4 * M_PI), std::sin(k * 0.4 * M_PI), 0)));
    TopoMeshFace const f = m.mesh.allocFace(vx::vector<TopoMeshVertex>(c.begin(), c.end()));
    CurvePoints const none;
    FaceSegment s0, s1;
    s0.curve = s1.curve = &none;
    s0.start = c[0];
    s0.end = c[2];
    s1.start = c[2];
    s1.end = c[4];
    vx::vector<vx::list<TopoMeshEdge>> out(2);
    cc::cutFaceAlongSegments(&m.mesh, {0, 0.0, false}, f, {s0, s1}, out);
    EXPECT_EQ(m.mesh.numVertices(), 5);
    EXPECT_EQ(m.mesh.numFaces(), 3);
    EXPECT_EQ(out[0].size(), 1u);
    EXPECT_EQ(out[1].size(), 1u);
    EXPECT_TRUE(facesHaveArea(m.mesh));
}

TEST(CurvePieceCutting, FourPiecesLeaveTheFaceUncut) {
    OriginSwitch on;
    UnitQuad q;
    CurvePoints const none;
    vx::vector<FaceSegment> pieces(4);
    for (int k = 0; k < 4; ++k) {
        pieces[std::size_t(k)].curve = &none;
        pieces[std::size_t(k)].start = q.v[std::size_t(k)];
        pieces[std::size_t(k)].end = q.v[std::size_t((k + 2) % 4)];
    }
    std::string const before = topotest::snapshot(q.m.mesh);
    vx::vector<vx::list<TopoMeshEdge>> out(4);
    cc::cutFaceAlongSegments(&q.m.mesh, {1, 0.1, false}, q.f, pieces, out);
    EXPECT_EQ(topotest::snapshot(q.m.mesh), before);
    for (auto const& edges : out) EXPECT_TRUE(edges.empty());
}
