// Dense outlines of flat faces thinned toward the guideline before the tessellation: the shape
// stays within its bound, no vertex moves, the vertices that mark something stay, ordinary
// outlines are not touched, and data given per input vertex follows its vertex through the
// removals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ElementAttributeSlots.h"
#include "FrontEndFixtures.h"
#include "Interface.h"
#include "InterfaceImp.h"
#include "Tess/OutlineCoarsening.h"
#include "VertexOrigin.h"
#include "platform/TopoMeshFixtures.h"

namespace {

using topofix::meshOk;
using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;

constexpr double kTwoPi = 6.283185307179586;

// The unit square's outline in z = 0 with `perSide` corners along each side, counter-clockwise
// from (0, 0); with a wobble, every other corner lies that far off the plane.
std::vector<Point> squareOutline(int perSide, double wobble = 0.0) {
    std::vector<Point> pts;
    Point const corners[4] = {Point(0, 0, 0), Point(1, 0, 0), Point(1, 1, 0), Point(0, 1, 0)};
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k < perSide; ++k) {
            Point const p = vxLinear::lerp(corners[s], corners[(s + 1) % 4], double(k) / perSide);
            pts.push_back(Point(p.x, p.y, (pts.size() % 2) * wobble));
        }
    return pts;
}

std::vector<Point> discOutline(int n, double starDepth = 0.0) {
    std::vector<Point> pts;
    for (int k = 0; k < n; ++k) {
        double const r = k % 2 == 1 ? 1.0 - starDepth : 1.0;
        pts.push_back(Point(r * std::cos(kTwoPi * k / n), r * std::sin(kTwoPi * k / n), 0.0));
    }
    return pts;
}

// One face over the outline; every corner gets an origin record (marked where asked).
std::vector<TopoMeshVertex> makeFace(TopoMesh& m, std::vector<Point> const& pts, std::vector<std::size_t> const& marked = {}) {
    std::vector<TopoMeshVertex> rim;
    for (std::size_t k = 0; k < pts.size(); ++k) {
        rim.push_back(m.allocVertex(pts[k]));
        auto* list = new VertexOriginList;
        VertexOrigin o;
        o.point.face = 0;
        o.point.x = pts[k].x;
        o.point.y = pts[k].y;
        o.point.z = pts[k].z;
        o.marked = std::find(marked.begin(), marked.end(), k) != marked.end();
        list->push_back(o);
        replaceVertexOriginList(rim.back(), list);
    }
    m.allocFace(vx::vector<TopoMeshVertex>(rim.begin(), rim.end()));
    return rim;
}

double gapToSegment(Point const& p, Point const& a, Point const& b) {
    vxLinear::Vector const ab = b - a;
    double const ll = vxLinear::dot(ab, ab);
    double const t = ll > 0.0 ? std::clamp(vxLinear::dot(p - a, ab) / ll, 0.0, 1.0) : 0.0;
    return vxLinear::distance(p, a + ab * t);
}

// The corners of the mesh's one face, in loop order.
std::vector<Point> faceLoop(TopoMesh const& m) {
    std::vector<Point> loop;
    TopoMeshFace const f = m.firstFace();
    TopoMeshEdge h = f->edge();
    do {
        loop.push_back(h->origin()->point());
        h = h->next();
    } while (h != f->edge());
    return loop;
}

// How far the old corners lie from the new outline, at most.
double farthestFromOutline(std::vector<Point> const& old, std::vector<Point> const& loop) {
    double worst = 0.0;
    for (Point const& p : old) {
        double nearest = HUGE_VAL;
        for (std::size_t s = 0; s < loop.size(); ++s)
            nearest = std::min(nearest, gapToSegment(p, loop[s], loop[(s + 1) % loop.size()]));
        worst = std::max(worst, nearest);
    }
    return worst;
}

void freeLists(TopoMesh& m) { freeAllVertexOriginLists(m); }

} // namespace

TEST(OutlineCoarsening, ADenseOutlineIsThinnedWithinItsBoundAndKeepsWhatMarksSomething) {
    double const g = 0.05;
    struct Case {
        std::string name;
        std::vector<Point> outline;
        int leastRemoved; // at least this many corners go
        int mostLeft;     // at most this many stay
    };
    Case const cases[] = {
        {"a square of 4,000 corners", squareOutline(1000), 3800, 4 * 25},
        {"a disc of 4,000 corners", discOutline(4000), 3800, 200},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TopoMesh m;
        // Two marked corners, one the host's constraints name, one side on a feature curve.
        std::size_t const markedAt = 1234, namedAt = 2345, featureAt = 3456;
        std::vector<TopoMeshVertex> const rim = makeFace(m, c.outline, {markedAt, 17});
        TopoMeshEdge const feature = TopoMesh::findEdge(rim[featureAt], rim[featureAt + 1]);
        setEdgeCurveType(feature, 2);
        setFaceSubdLevel(m.firstFace(), 7); // the face's attributes stay with it
        std::vector<Point> const kept = {c.outline[markedAt], c.outline[17], c.outline[namedAt],
                                         c.outline[featureAt], c.outline[featureAt + 1]};
        int const removed = tess::coarsenDenseOutlines(m, g, vx::vector<TopoMeshVertex>{rim[namedAt]});
        ASSERT_TRUE(meshOk(m));
        ASSERT_EQ(m.numFaces(), 1);
        EXPECT_GE(removed, c.leastRemoved);
        EXPECT_EQ(m.numVertices(), int(c.outline.size()) - removed);
        EXPECT_LE(m.numVertices(), c.mostLeft);
        EXPECT_EQ(getFaceSubdLevel(m.firstFace()), 7);

        std::vector<Point> const loop = faceLoop(m);
        ASSERT_EQ(int(loop.size()), m.numVertices());
        // No vertex moved; every old corner lies close to the new outline; no side is longer than
        // the guideline unless it was so before.
        for (TopoMeshVertex v : m.vertices()) {
            bool const original = std::find(c.outline.begin(), c.outline.end(), v->point()) != c.outline.end();
            EXPECT_TRUE(original);
        }
        EXPECT_LE(farthestFromOutline(c.outline, loop), tess::kOutlineShapeTolerance * g);
        for (std::size_t s = 0; s < loop.size(); ++s) EXPECT_LE(vxLinear::distance(loop[s], loop[(s + 1) % loop.size()]), g);
        // What marks something stays: the square's corners, the marked and named vertices, the
        // feature side (with its curve type).
        for (Point const& p : kept) EXPECT_NE(std::find(loop.begin(), loop.end(), p), loop.end());
        if (c.name == "a square of 4,000 corners") {
            for (Point const& p : {Point(0, 0, 0), Point(1, 0, 0), Point(1, 1, 0), Point(0, 1, 0)})
                EXPECT_NE(std::find(loop.begin(), loop.end(), p), loop.end());
        }
        // The thinning rebuilds the face's half-edges: the feature side is looked up again between
        // its two corners, found by position.
        auto vertexAt = [&m](Point const& p) {
            for (TopoMeshVertex v : m.vertices())
                if (v->point() == p) return v;
            return TopoMeshVertex();
        };
        TopoMeshVertex const from = vertexAt(c.outline[featureAt]), to = vertexAt(c.outline[featureAt + 1]);
        ASSERT_TRUE(from && to);
        TopoMeshEdge const side = TopoMesh::findEdge(from, to);
        ASSERT_TRUE(side);
        EXPECT_EQ(getEdgeCurveType(side), 2);
        // A second pass finds nothing more to do.
        EXPECT_EQ(tess::coarsenDenseOutlines(m, g), 0);
        freeLists(m);
    }
}

TEST(OutlineCoarsening, WhatIsNotDenseFlatOrLargeStaysAsItIs) {
    struct Case {
        std::string name;
        std::vector<Point> outline;
        double length;
    };
    Case const cases[] = {
        {"sides not far shorter than the guideline", squareOutline(100), 0.04},
        {"a face of few corners", squareOutline(2), 100.0},
        {"a face that is not flat", squareOutline(1000, 0.05), 0.05},
        {"an outline that turns at every corner", discOutline(4000, 0.01), 0.05},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TopoMesh m;
        makeFace(m, c.outline);
        EXPECT_EQ(tess::coarsenDenseOutlines(m, c.length), 0);
        EXPECT_EQ(m.numVertices(), int(c.outline.size()));
        EXPECT_TRUE(meshOk(m));
        freeLists(m);
    }
    // A dense outline whose sides are shared with other faces is not a boundary: it stays.
    TopoMesh m;
    std::vector<Point> const pts = squareOutline(1000);
    std::vector<TopoMeshVertex> rim = makeFace(m, pts);
    TopoMeshVertex const apex = m.allocVertex(Point(0.5, -1.0, 0.0));
    for (int k = 0; k < 1000; ++k) m.allocTriangle(apex, rim[std::size_t(k + 1)], rim[std::size_t(k)]);
    topofix::twinAll(m);
    int const vertices = m.numVertices();
    EXPECT_LT(tess::coarsenDenseOutlines(m, 0.05), 3000); // the shared side keeps its corners
    EXPECT_TRUE(meshOk(m));
    for (std::size_t k = 0; k <= 1000; ++k) {
        bool found = false;
        for (TopoMeshVertex v : m.vertices()) found = found || v == rim[k];
        EXPECT_TRUE(found) << k;
    }
    EXPECT_LE(m.numVertices(), vertices);
    freeLists(m);
}

// Direction constraints are given per input vertex; the outline's thinning moves later vertices
// down the vertex list, and each constraint stays with its vertex (by position) and that vertex
// stays.
TEST(OutlineCoarsening, DirectionConstraintsFollowTheirVertices) {
    std::vector<Point> const pts = squareOutline(1000);
    int const n = int(pts.size());
    // Input vertex 0 is used by no face (the compaction moves the others down one place).
    Gridlane::Interface engine;
    engine.setNumVertices(n + 1);
    engine.setVertexPosition(0, 0.5f, 0.5f, 0.0f);
    for (int k = 0; k < n; ++k)
        engine.setVertexPosition(k + 1, float(pts[std::size_t(k)].x), float(pts[std::size_t(k)].y), 0.0f);
    engine.setNumFaces(1);
    engine.setFaceSize(0, n);
    for (int k = 0; k < n; ++k) engine.setFaceCorner(0, k, k + 1);
    int const constrained[] = {2500, 3999}; // outline corners
    for (int c : constrained) engine.setVertexDirectionConstraint(c + 1, 1.0f, 0.0f, 0.0f, 1.0f);
    Gridlane::Parameters p;
    p.edgeLengthRatio = 0.1f; // a guideline far longer than the 1/1000 sides
    engine.setParameters(p);
    ASSERT_TRUE(engine.process(static_cast<Gridlane::Interface::Phase>(3)));
    InterfaceImp& i = frontend_test::imp(engine);
    ASSERT_LT(i.mesh->numVertices(), n / 2) << "the outline was thinned";
    ASSERT_TRUE(engine.process(static_cast<Gridlane::Interface::Phase>(8)));
    int index = 0, found = 0;
    for (TopoMeshVertex v : i.mesh->vertices()) {
        float const w = i.constraintWeights[std::size_t(index)];
        for (int c : constrained)
            if (v->point() == Point(float(pts[std::size_t(c)].x), float(pts[std::size_t(c)].y), 0.0f)) {
                EXPECT_GT(w, 0.0f) << c;
                ++found;
            }
        ++index;
    }
    EXPECT_EQ(found, 2);
}
