// Large flat faces and fans before the length-driven tessellation: the working mesh of a disc given
// as one face of many corners, or as a fan of thin triangles, grows with the disc's area against
// the guideline and with its outline, not with the product of the two; the outline (thinned
// toward the guideline where it is far denser), the area and the turning sense stay; what is not
// flat, not large or carries a feature stays as it is.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ElementAttributeSlots.h"
#include "MeshUtilities.h"
#include "Parameters.h"
#include "Tess/LargeFaceCutting.h"
#include "Tess/OutlineCoarsening.h"
#include "Tesselate.h"
#include "VertexOrigin.h"
#include "platform/TopoMeshFixtures.h"

namespace {

using topofix::meshOk;
using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;

constexpr double kTwoPi = 6.283185307179586;

// The outline corners of a disc of radius 1 in z = 0, counter-clockwise; with a star's depth,
// every other corner lies that much further in (reflex corners).
std::vector<TopoMeshVertex> outline(TopoMesh& m, int n, double starDepth, double z = 0.0) {
    std::vector<TopoMeshVertex> rim;
    for (int k = 0; k < n; ++k) {
        double const r = k % 2 == 1 ? 1.0 - starDepth : 1.0;
        double const a = kTwoPi * k / n;
        rim.push_back(m.allocVertex(Point(r * std::cos(a), r * std::sin(a), z * std::cos(3.0 * a))));
    }
    return rim;
}

void makeDiscFace(TopoMesh& m, int n, double starDepth = 0.0, double z = 0.0) {
    std::vector<TopoMeshVertex> const rim = outline(m, n, starDepth, z);
    m.allocFace(vx::vector<TopoMeshVertex>(rim.begin(), rim.end()));
}

TopoMeshVertex makeDiscFan(TopoMesh& m, int n) {
    std::vector<TopoMeshVertex> const rim = outline(m, n, 0.0);
    TopoMeshVertex const hub = m.allocVertex(Point(0, 0, 0));
    for (int k = 0; k < n; ++k) m.allocTriangle(hub, rim[std::size_t(k)], rim[std::size_t((k + 1) % n)]);
    topofix::twinAll(m);
    return hub;
}

struct Measure {
    double area = 0.0;       // sum of the triangles' areas
    double leastNz = 1.0;    // the smallest z of a unit triangle normal
    int boundarySides = 0;   // half-edges without twin
    double longestSide = 0.0;
    int largestValence = 0;
};

Measure measure(TopoMesh const& m) {
    Measure r;
    for (TopoMeshFace f : m.faces()) {
        TopoMeshEdge const h = f->edge();
        Vector const n = vxLinear::cross(h->next()->origin()->point() - h->origin()->point(),
                                         h->prev()->origin()->point() - h->origin()->point());
        r.area += 0.5 * n.length();
        r.leastNz = std::min(r.leastNz, n.z / n.length());
    }
    for (TopoMeshEdge e : m.edges()) {
        if (!e->twin()) ++r.boundarySides;
        r.longestSide = std::max(r.longestSide, edgeLength(e));
    }
    for (TopoMeshVertex v : m.vertices()) r.largestValence = std::max(r.largestValence, v->valence());
    return r;
}

double polygonArea(int n, double starDepth) {
    // Triangles (centre, k, k+1) of the outline.
    double area = 0.0;
    for (int k = 0; k < n; ++k) {
        double const r0 = k % 2 == 1 ? 1.0 - starDepth : 1.0;
        double const r1 = (k + 1) % 2 == 1 ? 1.0 - starDepth : 1.0;
        area += 0.5 * r0 * r1 * std::sin(kTwoPi / n);
    }
    return area;
}

// Phases 3 and 4 with the guideline g (characteristic size 1, ratio g).
void tessellate(TopoMesh& m, float g) {
    Gridlane::Parameters p;
    p.edgeLengthRatio = g;
    p.faceSize = 0.0f;
    tesselate(&m, 1.0f, &p);
    Triangulate(&m);
}

} // namespace

TEST(LargeFaceCutting, ADiscGrowsWithItsAreaAndItsOutlineOnly) {
    float const g = 0.05f; // about 1,300 guideline squares in the disc
    struct Case {
        std::string name;
        int corners;
        double starDepth;
        bool fan;
    };
    Case const cases[] = {
        {"a face of 500 corners", 500, 0.0, false},   {"a face of 4000 corners", 4000, 0.0, false},
        {"a star of 4000 corners", 4000, 0.01, false}, {"a fan of 500 triangles", 500, 0.0, true},
        {"a fan of 4000 triangles", 4000, 0.0, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TopoMesh m;
        if (c.fan)
            makeDiscFan(m, c.corners);
        else
            makeDiscFace(m, c.corners, c.starDepth);
        tessellate(m, g);
        ASSERT_TRUE(meshOk(m));
        Measure const r = measure(m);
        double const area = polygonArea(c.corners, c.starDepth);
        // Triangles of about the guideline's size inside, the outline's corners at the rim: the
        // triangulations of the whole face as it stands gave about ten times as many vertices.
        double const squares = area / (double(g) * double(g));
        EXPECT_LE(m.numVertices(), int(4.0 * squares) + 2 * c.corners);
        EXPECT_GE(m.numVertices(), r.boundarySides + (c.fan ? 1 : 0));
        // The same flat region, every triangle turning the same way, the outline unchanged; an
        // outline far denser than the guideline (a smooth one: the star's turns at every corner)
        // is thinned toward the guideline within its shape tolerance.
        double const side = kTwoPi / c.corners;
        bool const thinned = side < tess::kDenseSideFactor * g && c.starDepth == 0.0;
        if (thinned) {
            EXPECT_NEAR(r.area, area, kTwoPi * tess::kOutlineShapeTolerance * g); // the rim times the bound
            EXPECT_LE(r.boundarySides, int(1.2 * kTwoPi / g) + 8);
            EXPECT_GE(r.boundarySides, int(kTwoPi / g));
        } else {
            EXPECT_NEAR(r.area, area, 1e-9 * area);
            EXPECT_EQ(r.boundarySides, c.corners);
        }
        EXPECT_GT(r.leastNz, 0.0);
        EXPECT_LE(r.longestSide, 2.0 * g);
        for (TopoMeshFace f : m.faces()) ASSERT_EQ(f->numVertices(), 3);
        if (c.fan) {
            EXPECT_LE(r.largestValence, 4 * c.corners / 50) << "the hub keeps a few spokes, the rim its fans";
        }
    }
}

TEST(LargeFaceCutting, WhatIsNotFlatNotLargeOrMarkedStaysAsItIs) {
    struct Case {
        std::string name;
        std::function<void(TopoMesh&)> build;
        int opened;
        int chords;
    };
    Case const cases[] = {
        {"a large face that is not flat", [](TopoMesh& m) { makeDiscFace(m, 400, 0.0, 0.3); }, 0, 0},
        {"a face narrower than the pieces", [](TopoMesh& m) { makeDiscFace(m, 400); }, 0, 0},
        {"a flat face of few corners", [](TopoMesh& m) {
             std::vector<TopoMeshVertex> const rim = outline(m, 8, 0.0);
             m.allocFace(vx::vector<TopoMeshVertex>(rim.begin(), rim.end()));
         }, 0, 0},
        {"a fan of few triangles", [](TopoMesh& m) { makeDiscFan(m, tess::kFlatFanEdges); }, 0, 0},
        {"a fan with a feature spoke", [](TopoMesh& m) {
             TopoMeshVertex const hub = makeDiscFan(m, 400);
             setEdgeCurveType(hub->edge(), 2);
         }, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TopoMesh m;
        c.build(m);
        int const vertices = m.numVertices(), faces = m.numFaces();
        // The second case is cut only with a guideline below 1/2.5 of its width.
        double const length = c.name == "a face narrower than the pieces" ? 1.0 : 0.05;
        EXPECT_EQ(tess::openFlatFans(m), c.opened);
        EXPECT_EQ(tess::cutLargeFaces(m, length), c.chords);
        EXPECT_EQ(m.numVertices(), vertices);
        EXPECT_EQ(m.numFaces(), faces);
        EXPECT_TRUE(meshOk(m));
    }
}

TEST(LargeFaceCutting, AFlatFanOpensIntoWedgesThatKeepItsRimAndItsTwins) {
    TopoMesh m;
    TopoMeshVertex const hub = makeDiscFan(m, 600);
    int const vertices = m.numVertices();
    EXPECT_EQ(tess::openFlatFans(m), 1);
    EXPECT_EQ(m.numVertices(), vertices);
    EXPECT_EQ(hub->valence(), m.numFaces());
    EXPECT_GE(m.numFaces(), 6);
    EXPECT_LE(m.numFaces(), 7);
    EXPECT_TRUE(meshOk(m));
    Measure const r = measure(m);
    EXPECT_EQ(r.boundarySides, 600);
    for (TopoMeshEdge e : m.edges()) {
        if (e->origin() == hub || e->destination() == hub) {
            EXPECT_TRUE(e->twin());
        }
    }
}

// With the guideline, a fan opens only where halving its spokes would cost many vertices against
// what the whole mesh's area asks for: the wedges' inner edges cross the input's triangles, where
// the working vertices find no input face under them all. Radius 1, guideline 0.2: the 64 spokes
// of a fan alone would take 256 vertices where its area asks for 157.
TEST(LargeFaceCutting, AFanOpensOnlyWhereItsSpokesWouldCostManyVertices) {
    struct Case {
        std::string name;
        int spokes;
        bool beside; // a flat square of side 10 beside the fan, in the same mesh
        double length;
        int opened;
    };
    Case const cases[] = {
        {"a fan alone", 64, false, 0.2, 1},
        {"a fan beside a large flat face", 64, true, 0.2, 0},
        {"a dense fan beside a large flat face", 600, true, 0.2, 1},
        {"a fan beside a large flat face, without a guideline", 64, true, 0.0, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TopoMesh m;
        makeDiscFan(m, c.spokes);
        if (c.beside)
            m.allocFace({m.allocVertex(Point(5, -5, 0)), m.allocVertex(Point(15, -5, 0)), m.allocVertex(Point(15, 5, 0)),
                         m.allocVertex(Point(5, 5, 0))});
        int const faces = m.numFaces();
        EXPECT_EQ(tess::openFlatFans(m, c.length), c.opened);
        EXPECT_EQ(m.numFaces() < faces, c.opened > 0);
        EXPECT_TRUE(meshOk(m));
    }
}

// The vertices that the tessellation puts inside an opened fan lie between corners of different
// input triangles; each gets the record of the input triangle under it, at its own place.
TEST(LargeFaceCutting, TheVerticesInsideAnOpenedFanKeepTheirPlaceOnTheInput) {
    int const n = 600;
    TopoMesh m;
    makeDiscFan(m, n);
    // Input face i is the triangle (hub, rim i, rim i + 1); records carry their positions.
    auto record = [](int face, Point const& p) {
        VertexOrigin o;
        o.point.face = face;
        o.point.u = p.x;
        o.point.v = p.y;
        o.point.x = p.x;
        o.point.y = p.y;
        o.point.z = p.z;
        return o;
    };
    int face = 0;
    for (TopoMeshFace f : m.faces()) {
        for (TopoMeshVertex v : {f->edge()->origin(), f->edge()->next()->origin(), f->edge()->prev()->origin()}) {
            VertexOriginList* list = getVertexOriginList(v);
            if (!list) {
                list = new VertexOriginList;
                setVertexOriginList(v, list);
            }
            list->push_back(record(face, v->point()));
        }
        ++face;
    }
    enableVertexOriginInfo();
    tessellate(m, 0.05f);
    ASSERT_TRUE(meshOk(m));
    int without = 0;
    double worst = 0.0;
    for (TopoMeshVertex v : m.vertices()) {
        VertexOriginList const* list = getVertexOriginList(v);
        if (!list || list->empty()) {
            ++without;
            continue;
        }
        for (VertexOrigin const& o : *list)
            worst = std::max(worst, vxLinear::distance(Point(o.point.x, o.point.y, o.point.z), v->point()));
    }
    // The splitter's relaxation moves vertices a little after their records are made.
    EXPECT_EQ(without, 0);
    EXPECT_LT(worst, 0.05);
    freeAllVertexOriginLists(m);
}
