// Edge subdivision by levels: the single split, the level rules, valence-2 chains and their
// records, the face templates, the rounds and their bounds, and the relax weights.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "ElementAttributeSlots.h"
#include "LogCapture.h"
#include "MeshUtilities.h"
#include "Tess/EdgeSubdivision.h"
#include "VertexOrigin.h"
#include "platform/TopoMeshFixtures.h"

namespace {

using topofix::meshOk;
using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;

// Gives v one origin record on the given input face, at its own position.
void giveOrigin(TopoMeshVertex v, int face) {
    VertexOrigin o;
    o.point.face = face;
    o.point.u = v->point().x;
    o.point.v = v->point().y;
    o.point.x = v->point().x;
    o.point.y = v->point().y;
    o.point.z = v->point().z;
    replaceVertexOriginList(v, new VertexOriginList(1, o));
}

// The mesh owns its vertices' origin lists only through this guard.
struct OwnedMesh {
    TopoMesh mesh;
    ~OwnedMesh() { freeAllVertexOriginLists(mesh); }
};

std::vector<int> cornerCounts(TopoMesh const& m) {
    std::vector<int> counts;
    for (TopoMeshFace f : m.faces()) counts.push_back(f->numVertices());
    std::sort(counts.begin(), counts.end());
    return counts;
}

bool allTriangles(TopoMesh const& m) {
    for (TopoMeshFace f : m.faces())
        if (f->numVertices() != 3) return false;
    return true;
}

double longestEdge(TopoMesh const& m) {
    double longest = 0.0;
    for (TopoMeshEdge e : m.edges()) longest = std::max(longest, e->vector().length());
    return longest;
}

int countRecords(TopoMesh const& m) {
    int n = 0;
    for (TopoMeshEdge e : m.edges()) n += getEdgeOriginMultiEdge(e) ? 1 : 0;
    return n;
}

bool hasVertexAt(TopoMesh const& m, Point const& p) {
    for (TopoMeshVertex v : m.vertices())
        if (vxLinear::distance(v->point(), p) < 1e-12) return true;
    return false;
}

// Two polygons sharing a straight chain of `inner` valence-2 vertices from A = (0,0,0) to
// B = (inner + 1, 0, 0), with one apex above (X) and one below (Y). The chain's edges get curve
// types 1, 2, 3, ... in order from A.
struct Chain {
    TopoMeshVertex A, B, X, Y;
    std::vector<TopoMeshVertex> inner;
};
Chain makeChain(TopoMesh& m, int inner) {
    Chain c;
    double const end = inner + 1;
    c.A = m.allocVertex(Point(0, 0, 0));
    for (int i = 1; i <= inner; ++i) c.inner.push_back(m.allocVertex(Point(i, 0, 0)));
    c.B = m.allocVertex(Point(end, 0, 0));
    c.X = m.allocVertex(Point(0.5 * end, 2, 0));
    c.Y = m.allocVertex(Point(0.5 * end, -2, 0));
    vx::vector<TopoMeshVertex> top{c.A};
    top.insert(top.end(), c.inner.begin(), c.inner.end());
    top.push_back(c.B);
    top.push_back(c.X);
    vx::vector<TopoMeshVertex> bottom{c.B};
    bottom.insert(bottom.end(), c.inner.rbegin(), c.inner.rend());
    bottom.push_back(c.A);
    bottom.push_back(c.Y);
    m.allocFace(top);
    m.allocFace(bottom);
    topofix::twinAll(m);
    for (std::size_t i = 0; i + 1 < top.size() - 1; ++i)
        setEdgeCurveType(TopoMesh::findEdge(top[i], top[i + 1]), int(i) + 1);
    return c;
}

} // namespace

// =============================================================================================
// The single split

TEST(TessSubdivideEdge, BothPiecesKeepTheFlagsAndTheNewVertexGetsOrigins) {
    OwnedMesh owned;
    TopoMesh& m = owned.mesh;
    topofix::Grid const g = topofix::makeGrid(m, 1, 1, true);
    TopoMeshVertex const a = g.at(0, 0), b = g.at(1, 1);
    giveOrigin(a, 4);
    giveOrigin(b, 4);
    TopoMeshEdge const e = TopoMesh::findEdge(a, b);
    ASSERT_TRUE(e && e->twin());
    setEdgeSwappable(e, true);
    setEdgeCurveType(e, 3);
    setEdgeLabel(e, 7);

    enableVertexOriginInfo();
    TopoMeshVertex const v = tess::subdivideEdge(m, e, Point(0.25, 0.25, 0));
    ASSERT_TRUE(v);
    EXPECT_TRUE(meshOk(m));
    EXPECT_EQ(e->origin(), a);
    EXPECT_EQ(e->destination(), v);
    EXPECT_EQ(e->next()->destination(), b);
    for (TopoMeshEdge h : {e, e->twin(), e->next(), e->next()->twin()}) {
        EXPECT_TRUE(isEdgeSwappable(h));
        EXPECT_EQ(getEdgeCurveType(h), 3);
        EXPECT_EQ(getEdgeLabel(h), -1);
    }
    VertexOriginList const* list = getVertexOriginList(v);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].point.face, 4);
    EXPECT_NEAR((*list)[0].point.u, 0.25, 1e-6);

    // With origin recording off the vertex gets no records; a null edge splits nothing.
    disableVertexOriginInfo();
    TopoMeshVertex const w = tess::subdivideEdge(m, e, Point(0.1, 0.1, 0));
    EXPECT_EQ(getVertexOriginList(w), nullptr);
    EXPECT_FALSE(tess::subdivideEdge(m, TopoMeshEdge(), Point()));
    enableVertexOriginInfo();
}

TEST(TessSubdivideEdge, SplittingEvenlyReportsEveryPiece) {
    TopoMesh m;
    topofix::Grid const g = topofix::makeGrid(m, 1, 1, false);
    TopoMeshEdge const e = TopoMesh::findEdge(g.at(0, 0), g.at(1, 0)); // a boundary edge
    vx::vector<tess::NewVertex> added;
    tess::splitEdgeEvenly(m, e, 4, added, 2, 4, nullptr);
    ASSERT_EQ(added.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(added[i].vertex->point().x, 0.25 * (i + 1), 1e-12);
        EXPECT_EQ(added[i].end, g.at(1, 0));
        EXPECT_EQ(added[i].start, g.at(0, 0));
        EXPECT_TRUE(added[i].onFeature); // no twin
        EXPECT_TRUE(isVertexNew(added[i].vertex));
    }
    EXPECT_EQ(m.firstFace()->numVertices(), 7);
    EXPECT_TRUE(meshOk(m));
}

// =============================================================================================
// Levels

TEST(TessLevels, LevelsFromLength) {
    struct Case {
        float L;
        int level;
    };
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    Case const cases[] = {
        {1.0f, 1},         // an edge of exactly L is halved once
        {1.0f / 0.99f, 0}, // one of 0.99 L is not
        {0.5f, 2},  {0.3f, 2}, {0.25f, 3},
        {0.0f, 0},  {-1.0f, 0}, {nan, 0}, {inf, 0}, // no usable target: no split
        {1e-30f, tess::kMaxLengthSubdLevel},      // capped
    };
    TopoMesh m;
    topofix::Grid const g = topofix::makeGrid(m, 1, 1, false);
    TopoMeshEdge const e = TopoMesh::findEdge(g.at(0, 0), g.at(1, 0)); // length 1
    for (Case const& c : cases) {
        EXPECT_EQ(tess::edgeSubdLevelByLength(e, c.L), c.level) << "L = " << c.L;
        EXPECT_EQ(getEdgeSubdLevel(e), c.level);
    }
    EXPECT_EQ(tess::edgeSubdLevelByLength(e, 0.25f, 2), 1); // lowered by 2

    // A degenerate edge is never split.
    TopoMeshVertex const p = m.allocVertex(Point(5, 5, 0));
    TopoMeshVertex const q = m.allocVertex(Point(5, 5 + 1e-11, 0));
    TopoMeshVertex const r = m.allocVertex(Point(6, 5, 0));
    TopoMeshFace const f = m.allocTriangle(p, q, r);
    EXPECT_EQ(tess::edgeSubdLevelByLength(f->edge(), 1e-12f), 0);
}

TEST(TessLevels, ARecordAsksForEnoughHalvingsToPutItsVerticesBack) {
    TopoMesh m;
    topofix::Grid const g = topofix::makeGrid(m, 1, 1, false);
    TopoMeshEdge const e = TopoMesh::findEdge(g.at(0, 0), g.at(1, 0));
    OriginMultiEdge record;
    for (auto [points, level] : {std::pair{1, 1}, {2, 1}, {3, 2}, {4, 2}, {7, 3}}) {
        record.points.assign(points, Point());
        setEdgeOriginMultiEdge(e, &record);
        EXPECT_EQ(tess::edgeSubdLevelByLength(e, 100.0f), level) << points << " points";
        EXPECT_EQ(tess::edgeSubdLevelByLength(e, 0.0f), level);
    }
    setEdgeOriginMultiEdge(e, nullptr);
}

namespace {
// Level rule of the tests: the level stored in the edge's label.
void levelFromLabel(TopoMeshEdge e, int) { setEdgeSubdLevel(e, std::max(getEdgeLabel(e), 0)); }
} // namespace

TEST(TessLevels, EdgesRiseTowardsMuchFinerNeighbours) {
    TopoMesh m;
    topofix::Grid const g = topofix::makeGrid(m, 1, 1, true);
    TopoMeshEdge const diagonal = TopoMesh::findEdge(g.at(0, 0), g.at(1, 1));
    for (TopoMeshEdge e : m.edges()) setEdgeLabel(e, 0);
    // Pieces of the diagonal 1.414 / 8 = 0.177 long: a side of length 1 is more than three times
    // longer and rises once (its pieces 0.5 are not).
    setEdgeLabel(diagonal, 3);
    tess::assignEdgeSubdLevels(m, 0, 0.0f, levelFromLabel);
    EXPECT_EQ(getEdgeSubdLevel(diagonal), 3);
    for (TopoMeshEdge e : m.edges())
        if (e != diagonal && e != diagonal->twin()) {
            EXPECT_EQ(getEdgeSubdLevel(e), 1);
        }

    // With the diagonal at 2 (pieces 0.354, three times that is above 1) nothing rises.
    setEdgeLabel(diagonal, 2);
    tess::assignEdgeSubdLevels(m, 0, 0.0f, levelFromLabel);
    for (TopoMeshEdge e : m.edges())
        if (e != diagonal && e != diagonal->twin()) {
            EXPECT_EQ(getEdgeSubdLevel(e), 0);
        }
}

TEST(TessLevels, HigherLevelsGoFirst) {
    TopoMesh m;
    topofix::Grid const g = topofix::makeGrid(m, 1, 1, true);
    TopoMeshEdge const diagonal = TopoMesh::findEdge(g.at(0, 0), g.at(1, 1));
    TopoMeshEdge const side = TopoMesh::findEdge(g.at(0, 0), g.at(1, 0)); // in the diagonal's twin's face
    setEdgeSubdLevel(diagonal, 1);
    setEdgeSubdLevel(side, 3);
    EXPECT_FALSE(tess::isEdgeReadyToSplit(diagonal));
    EXPECT_TRUE(tess::isEdgeReadyToSplit(side));
    setEdgeSubdLevel(side, 2);
    EXPECT_TRUE(tess::isEdgeReadyToSplit(diagonal));
    setEdgeSubdLevel(diagonal, 0);
    EXPECT_FALSE(tess::isEdgeReadyToSplit(diagonal));
    OriginMultiEdge record;
    setEdgeOriginMultiEdge(diagonal, &record);
    EXPECT_TRUE(tess::isEdgeReadyToSplit(diagonal)); // a record is always ready
    setEdgeOriginMultiEdge(diagonal, nullptr);
}

TEST(TessLevels, UniformLoweringKeepsTheEstimateWithinTheBudget) {
    TopoMesh m;
    topofix::makeGrid(m, 1, 1, true); // two triangles
    tess::assignEdgeSubdLevels(m, 2, 1e-6f, nullptr);
    // Sides of 20 halvings, the diagonal 21: a mean of 61/3 per triangle, counted as far as the 11
    // rounds go, 2 * 4^11 faces.
    double estimate = 0.0;
    EXPECT_EQ(tess::levelReductionForBudget(m, 11, 1LL << 40, estimate), 0);
    EXPECT_DOUBLE_EQ(estimate, 2.0 * std::ldexp(1.0, 22));
    // 2 * 4^(61/3 - 16) = 813 is the first count within 1000.
    EXPECT_EQ(tess::levelReductionForBudget(m, 11, 1000, estimate), 16);
    EXPECT_NEAR(estimate, 2.0 * std::exp2(2.0 * (61.0 / 3.0 - 16.0)), 1e-9);
    // A face split on one side only is counted as less than a face split all round.
    TopoMesh n;
    topofix::makeGrid(n, 1, 1, true);
    for (TopoMeshEdge e : n.edges()) setEdgeSubdLevel(e, 0);
    setEdgeSubdLevel(TopoMesh::findEdge(n.firstVertex(), n.firstVertex()->nextInList()), 3);
    EXPECT_EQ(tess::levelReductionForBudget(n, 11, 1LL << 40, estimate), 0);
    EXPECT_DOUBLE_EQ(estimate, 1.0 + 4.0);
    EXPECT_GE(tess::faceBudgetOf(m), tess::kTessellationFaceBudget);
}

// =============================================================================================
// Valence-2 chains

TEST(TessChains, CollapseKeepsTheChainAndPutsTheMiddleBackFirst) {
    OwnedMesh owned;
    TopoMesh& m = owned.mesh;
    Chain const c = makeChain(m, 4);
    std::vector<VertexOriginList*> lists;
    for (std::size_t i = 0; i < c.inner.size(); ++i) {
        giveOrigin(c.inner[i], 10 + int(i));
        lists.push_back(getVertexOriginList(c.inner[i]));
    }

    EXPECT_EQ(tess::collapseValenceTwoChains(m), 4);
    EXPECT_TRUE(meshOk(m));
    EXPECT_EQ(m.numVertices(), 4);
    TopoMeshEdge const e = TopoMesh::findEdge(c.A, c.B);
    ASSERT_TRUE(e);
    OriginMultiEdge const* record = getEdgeOriginMultiEdge(e);
    ASSERT_TRUE(record);
    EXPECT_EQ(getEdgeOriginMultiEdge(e->twin()), record);
    EXPECT_EQ(record->start, c.A);
    ASSERT_EQ(record->points.size(), 4u);
    EXPECT_EQ(record->curveTypes, (vx::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(getEdgeCurveType(e), 1);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(record->points[i].x, double(i + 1));
        EXPECT_EQ(record->originLists[i], lists[i]); // the record took the lists over
    }
    // Five original edges: at least two halvings.
    EXPECT_GE(tess::edgeSubdLevelByLength(e, 100.0f), 2);

    // Index 2 comes back first, then 1 and 3, then 0.
    auto splitAll = [&] {
        std::vector<TopoMeshEdge> carrying;
        for (TopoMeshEdge h : m.edges())
            if (getEdgeOriginMultiEdge(h) && getEdgeOriginMultiEdge(h)->start == h->origin()) carrying.push_back(h);
        for (TopoMeshEdge h : carrying) tess::splitOriginMultiEdge(m, h);
    };
    splitAll();
    EXPECT_TRUE(hasVertexAt(m, Point(3, 0, 0)));
    EXPECT_EQ(m.numVertices(), 5);
    splitAll();
    EXPECT_TRUE(hasVertexAt(m, Point(2, 0, 0)));
    EXPECT_TRUE(hasVertexAt(m, Point(4, 0, 0)));
    EXPECT_EQ(m.numVertices(), 7);
    splitAll();
    EXPECT_TRUE(hasVertexAt(m, Point(1, 0, 0)));
    EXPECT_EQ(m.numVertices(), 8);
    EXPECT_EQ(countRecords(m), 0);
    EXPECT_TRUE(meshOk(m));

    // Every original edge has its curve type back and every vertex its own origin list.
    TopoMeshVertex at = c.A;
    for (int k = 1; k <= 5; ++k) {
        TopoMeshEdge h;
        for (TopoMeshEdge cand : m.edges())
            if (cand->origin() == at && std::fabs(cand->vector().y) < 1e-12 && cand->vector().x > 0) h = cand;
        ASSERT_TRUE(h) << k;
        EXPECT_EQ(getEdgeCurveType(h), k);
        if (k < 5) {
            VertexOriginList const* list = getVertexOriginList(h->destination());
            ASSERT_TRUE(list);
            EXPECT_EQ((*list)[0].point.face, 10 + k - 1);
        }
        at = h->destination();
    }
}

TEST(TessChains, ARecordThatNoLongerFitsItsEdgeIsDropped) {
    TopoMesh m;
    topofix::Grid const g = topofix::makeGrid(m, 1, 1, true);
    TopoMeshEdge const e = TopoMesh::findEdge(g.at(0, 0), g.at(1, 1));
    auto* record = new OriginMultiEdge;
    record->points.push_back(Point(0.5, 0.5, 0));
    record->originLists.push_back(nullptr);
    record->curveTypes = {0, 0};
    record->start = g.at(1, 0); // neither end
    setEdgeOriginMultiEdge(e, record);
    tess::splitOriginMultiEdge(m, e);
    EXPECT_EQ(getEdgeOriginMultiEdge(e), nullptr);
    EXPECT_EQ(getEdgeOriginMultiEdge(e->twin()), nullptr);
    EXPECT_EQ(m.numVertices(), 4);
}

TEST(TessChains, TheRoundsPutEveryChainVertexBack) {
    LogCapture log;
    OwnedMesh owned;
    TopoMesh& m = owned.mesh;
    makeChain(m, 6);
    int const vertices = m.numVertices();
    tess::splitLongEdges(m, 1000.0, false, 0.8f, 10.0f);
    EXPECT_EQ(m.numVertices(), vertices);
    for (int i = 1; i <= 7; ++i) EXPECT_TRUE(hasVertexAt(m, Point(i, 0, 0))) << i;
    EXPECT_TRUE(allTriangles(m));
    EXPECT_TRUE(meshOk(m));
    EXPECT_EQ(countRecords(m), 0);
    EXPECT_FALSE(LogCapture::contains("Still has OriginMultiEdge"));
}

// A chain longer than the rounds can take apart (more than 2^11 - 1 vertices): what the last
// round leaves is split back instead of being lost with its records.
TEST(TessChains, ChainsLeftByTheRoundLimitAreSplitBack) {
    LogCapture log;
    TopoMesh m;
    makeChain(m, 3000);
    int const vertices = m.numVertices();
    tess::splitLongEdges(m, 1.0e6, false, 0.8f, 10.0f);
    EXPECT_EQ(LogCapture::count("In tess subdivision level"), tess::kMaxLengthModeRounds);
    EXPECT_TRUE(LogCapture::contains("tess subdivision: the rounds ended with ")) << LogCapture::text();
    EXPECT_FALSE(LogCapture::contains("Still has OriginMultiEdge"));
    EXPECT_EQ(m.numVertices(), vertices);
    EXPECT_EQ(countRecords(m), 0);
    EXPECT_TRUE(allTriangles(m));
    EXPECT_TRUE(meshOk(m));
}

// In a large mesh a few chains are too few for a round to start at all; they come back too.
TEST(TessChains, ChainsTooFewForARoundAreSplitBack) {
    LogCapture log;
    TopoMesh m;
    topofix::Grid const g = topofix::makeGrid(m, 40, 40, false);
    TopoMeshEdge const e = TopoMesh::findEdge(g.at(20, 20), g.at(21, 20));
    for (double x : {20.75, 20.5, 20.25}) m.subdivideEdge(e, Point(x, 20, 0)); // collinear valence-2 vertices
    int const vertices = m.numVertices();
    tess::splitLongEdges(m, 1000.0, false, 0.8f, 40.0f);
    EXPECT_EQ(LogCapture::count("In tess subdivision level"), 0);
    EXPECT_TRUE(LogCapture::contains("collapsed chains left; 3 vertices were put back")) << LogCapture::text();
    EXPECT_EQ(m.numVertices(), vertices);
    EXPECT_TRUE(allTriangles(m));
    EXPECT_TRUE(meshOk(m));
}

// =============================================================================================
// Templates

TEST(TessTemplates, EverySplitShapeIsCutAsPlanned) {
    struct Case {
        char const* name;
        int corners;          // 3 or 4
        std::vector<int> sides; // the sides split at their midpoints
        int pendingSide;      // a side that keeps a level (its quad waits), -1 none
        std::vector<int> faces; // corner counts afterwards
        char const* counter;
        int nonTriangleChange;
    };
    Case const cases[] = {
        {"quad, no split", 4, {}, -1, {3, 3}, "numLevel0Quad = 1,", -1},
        {"quad, one side", 4, {0}, -1, {3, 3, 3}, "num45 = 1,", -1},
        {"quad, adjacent sides", 4, {0, 1}, -1, {3, 3, 3, 3}, "num46 = 1,", -1},
        {"quad, adjacent sides wrapping", 4, {3, 0}, -1, {3, 3, 3, 3}, "num46 = 1,", -1},
        {"quad, opposite sides", 4, {0, 2}, -1, {3, 3, 3, 3}, "num46 = 1,", -1},
        {"quad, opposite sides, one half waits", 4, {0, 2}, 1, {3, 3, 4}, "num46 = 1,", 0},
        {"quad, three sides", 4, {0, 1, 2}, -1, {3, 3, 3, 3, 3}, "num47 = 1,", -1},
        {"quad, three sides from the last", 4, {1, 2, 3}, -1, {3, 3, 3, 3, 3}, "num47 = 1,", -1},
        {"quad, all sides", 4, {0, 1, 2, 3}, -1, {3, 3, 3, 3, 3, 3, 3, 3}, "num48 = 1\n", -1},
        {"triangle, one side", 3, {1}, -1, {3, 3}, "num34 = 1,", 0},
        {"triangle, two sides", 3, {0, 2}, -1, {3, 3, 3}, "num35 = 1,", 0},
        {"triangle, all sides", 3, {0, 1, 2}, -1, {3, 3, 3, 3}, "num36 = 1,", 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        TopoMesh m;
        vx::vector<TopoMeshVertex> v;
        if (c.corners == 4)
            v = {m.allocVertex(Point(0, 0, 0)), m.allocVertex(Point(1, 0, 0)), m.allocVertex(Point(1, 1, 0)),
                 m.allocVertex(Point(0, 1, 0))};
        else
            v = {m.allocVertex(Point(0, 0, 0)), m.allocVertex(Point(1, 0, 0)), m.allocVertex(Point(0.3, 1, 0))};
        TopoMeshFace const f = m.allocFace(v);
        std::vector<TopoMeshEdge> sides;
        for (int k = 0; k < c.corners; ++k) sides.push_back(TopoMesh::findEdge(v[k], v[(k + 1) % c.corners]));
        for (TopoMeshEdge e : m.edges()) initializeEdgeMetadata(e);
        if (c.pendingSide >= 0) setEdgeSubdLevel(sides[c.pendingSide], 1);
        setFaceOriginalSize(f, c.corners);
        vx::vector<tess::NewVertex> added;
        for (int s : c.sides) tess::splitEdgeEvenly(m, sides[s], 2, added, 2, 4, nullptr);

        int nonTriangles = c.corners > 3 ? 1 : 0;
        int const before = nonTriangles;
        vx::vector<TopoMeshFace> faces{f};
        vx::vector<TopoMeshEdge> newEdges;
        tess::retriangulateSplitFaces(m, faces, newEdges, nonTriangles, added, 2, 4, nullptr);
        EXPECT_EQ(cornerCounts(m), c.faces);
        EXPECT_TRUE(LogCapture::contains(c.counter)) << LogCapture::text();
        EXPECT_EQ(nonTriangles - before, c.nonTriangleChange);
        EXPECT_TRUE(meshOk(m));
        for (TopoMeshEdge e : newEdges) {
            EXPECT_TRUE(isEdgeSwappable(e));
            EXPECT_EQ(getEdgeSubdLevel(e), 0);
        }
        // Produced faces carry their corner count as original size.
        for (TopoMeshFace g : m.faces()) EXPECT_EQ(getFaceOriginalSize(g), g->numVertices());
    }
}

TEST(TessTemplates, ConvexFaces) {
    TopoMesh m;
    TopoMeshFace const square = m.allocQuad(m.allocVertex(Point(0, 0, 0)), m.allocVertex(Point(1, 0, 0)),
                                            m.allocVertex(Point(1, 1, 0)), m.allocVertex(Point(0, 1, 0)));
    TopoMeshFace const dart = m.allocQuad(m.allocVertex(Point(0, 0, 1)), m.allocVertex(Point(2, 1, 1)),
                                          m.allocVertex(Point(0.5, 0.5, 1)), m.allocVertex(Point(1, 2, 1)));
    EXPECT_TRUE(tess::isConvexFace(square));
    EXPECT_FALSE(tess::isConvexFace(dart));
}

// =============================================================================================
// Rounds

TEST(TessRounds, AQuadSplitOnAllSidesGrowsACentreVertex) {
    LogCapture log;
    TopoMesh m;
    m.allocQuad(m.allocVertex(Point(0, 0, 0)), m.allocVertex(Point(1, 0, 0)), m.allocVertex(Point(1, 1, 0)),
                m.allocVertex(Point(0, 1, 0)));
    vx::vector<tess::NewVertex> added;
    tess::splitLongEdgesByEdgeSubdLevel(m, 2, 0.75, false, 0.8f, added, 4, nullptr, nullptr, 1.0f);
    ASSERT_EQ(added.size(), 5u);
    TopoMeshVertex const centre = added.back().vertex;
    EXPECT_DOUBLE_EQ(centre->point().x, 0.5);
    EXPECT_DOUBLE_EQ(centre->point().y, 0.5);
    EXPECT_FALSE(isVertexNew(centre));
    EXPECT_TRUE(LogCapture::contains("num48 = 1\n"));
    EXPECT_EQ(LogCapture::count("In tess subdivision level 1, face count 8\n"), 1);
    EXPECT_EQ(m.numVertices(), 9);
    EXPECT_EQ(m.numFaces(), 8);
    EXPECT_TRUE(allTriangles(m));
    EXPECT_TRUE(meshOk(m));
}

TEST(TessRounds, AMeshThatMeetsTheTargetOnlyGetsTriangulated) {
    LogCapture log;
    TopoMesh m;
    topofix::makeGrid(m, 3, 3, false);
    tess::splitLongEdges(m, 2.0, true, 0.8f, 3.0f);
    EXPECT_EQ(LogCapture::count("In tess subdivision level"), 0);
    EXPECT_EQ(m.numVertices(), 16);
    EXPECT_EQ(m.numFaces(), 18);
    EXPECT_TRUE(allTriangles(m));
    EXPECT_TRUE(meshOk(m));
}

TEST(TessRounds, TargetsThatAreNotPositiveLengthsSplitNothing) {
    for (double L : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        LogCapture log;
        TopoMesh m;
        topofix::makeGrid(m, 2, 2, false);
        tess::splitLongEdges(m, L, true, 0.8f, 2.0f);
        EXPECT_EQ(m.numVertices(), 9) << L;
        EXPECT_TRUE(allTriangles(m));
        EXPECT_EQ(LogCapture::count("In tess subdivision level"), 0);
    }
}

TEST(TessRounds, LengthModeCutsEveryEdgeBelowTheTarget) {
    OwnedMesh owned;
    TopoMesh& m = owned.mesh;
    topofix::makeGrid(m, 3, 2, false);
    for (TopoMeshVertex v : m.vertices()) giveOrigin(v, 0);
    enableVertexOriginInfo();
    int const before = m.numVertices();
    tess::splitLongEdges(m, 0.3, false, 0.8f, 3.0f);
    EXPECT_LT(longestEdge(m), 0.3);
    EXPECT_GT(m.numVertices(), 4 * before);
    EXPECT_TRUE(allTriangles(m));
    EXPECT_TRUE(meshOk(m));
    // Every inserted vertex lies in the plane and carries an origin on the input face.
    for (TopoMeshVertex v : m.vertices()) {
        EXPECT_DOUBLE_EQ(v->point().z, 0.0);
        VertexOriginList const* list = getVertexOriginList(v);
        ASSERT_TRUE(list && !list->empty());
        EXPECT_NEAR((*list)[0].point.u, v->point().x, 1e-9);
    }
}

// A closed coin: two rings of 16 vertices (radius 6, 1.5 apart) joined by a band of triangles,
// each face of the coin a fan of long slivers round its centre. Its faces are far longer than the
// target lengths used on it and very uneven, as on a cut-off arm or a flat cap of a scan.
void buildCoin(TopoMesh& m) {
    int const n = 16;
    double const radius = 6.0, height = 1.5;
    std::vector<TopoMeshVertex> low, high;
    for (int i = 0; i < n; ++i) {
        double const a = 2.0 * 3.14159265358979323846 * i / n;
        low.push_back(m.allocVertex(Point(radius * std::cos(a), radius * std::sin(a), 0.0)));
        high.push_back(m.allocVertex(Point(radius * std::cos(a), radius * std::sin(a), height)));
    }
    TopoMeshVertex const bottom = m.allocVertex(Point(0, 0, 0));
    TopoMeshVertex const top = m.allocVertex(Point(0, 0, height));
    auto face = [&](TopoMeshVertex a, TopoMeshVertex b, TopoMeshVertex c) {
        vx::vector<TopoMeshVertex> corners{a, b, c};
        m.allocFace(corners);
    };
    for (int i = 0; i < n; ++i) {
        int const j = (i + 1) % n;
        face(low[i], low[j], high[j]);
        face(low[i], high[j], high[i]);
        face(top, high[i], high[j]);
        face(bottom, low[j], low[i]);
    }
    topofix::twinAll(m);
}

TEST(TessRounds, RelaxedVerticesStayWithinReachOfTheirRecords) {
    // The plain sweeps carry the coin's vertices several target lengths off the points of the
    // input they stand for (the rims round off, the slivers' vertices slide along the faces).
    OwnedMesh owned;
    TopoMesh& m = owned.mesh;
    buildCoin(m);
    ASSERT_TRUE(meshOk(m));
    for (TopoMeshVertex v : m.vertices()) giveOrigin(v, 0);
    enableVertexOriginInfo();
    double const L = 0.25;
    tess::splitLongEdges(m, L, true, 0.8f, 10.0f);
    ASSERT_TRUE(meshOk(m));
    EXPECT_GT(m.numVertices(), 500);

    double const reach = tess::kRelaxReachInLengths * L;
    double farthest = 0.0;
    int moved = 0;
    for (TopoMeshVertex v : m.vertices()) {
        VertexOriginList const* list = getVertexOriginList(v);
        ASSERT_TRUE(list && !list->empty());
        Gridlane::SurfacePoint const& r = list->front().point;
        double const away = (v->point() - Point(r.x, r.y, r.z)).length();
        farthest = std::max(farthest, away);
        if (away > 0.1 * L) ++moved;
    }
    EXPECT_LE(farthest, reach * (1.0 + 1e-9));
    // The relaxation still works: many vertices left their records, some as far as allowed.
    EXPECT_GT(moved, m.numVertices() / 4);
    EXPECT_GT(farthest, 0.9 * reach);
}

namespace {
int g_callbackCalls = 0;
void levelThree(TopoMeshEdge e, int) { setEdgeSubdLevel(e, 3); }
void countCall(tess::NewVertex&, int n) {
    EXPECT_EQ(n, 4);
    ++g_callbackCalls;
}
} // namespace

TEST(TessRounds, WaveModesRunAtMostFourRoundsAndNeverRelax) {
    LogCapture log;
    TopoMesh m;
    topofix::Grid const g = topofix::makeGrid(m, 2, 2, true);
    g_callbackCalls = 0;
    vx::vector<tess::NewVertex> added;
    // A rule that always asks for more: only the round limit ends the splitting.
    tess::splitLongEdgesByEdgeSubdLevel(m, 0, 0.0, true, 1.0f, added, 4, levelThree, countCall, 1.0f);
    EXPECT_EQ(LogCapture::count("In tess subdivision level"), tess::kMaxWaveModeRounds);
    EXPECT_EQ(g_callbackCalls, int(added.size()));
    EXPECT_EQ(m.numVertices(), 9 + int(added.size()));
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 2; ++i) EXPECT_EQ(g.at(i, j)->point(), Point(i, j, 0)); // nothing relaxed
    EXPECT_TRUE(allTriangles(m));
    EXPECT_TRUE(meshOk(m));
}

// =============================================================================================
// Relax weights

TEST(TessRelaxWeights, VerticesNearACurveEndMoveLess) {
    TopoMesh m;
    topofix::Grid const g = topofix::makeGrid(m, 10, 10, true);
    for (int i = 2; i < 5; ++i) setEdgeCurveType(TopoMesh::findEdge(g.at(i, 5), g.at(i + 1, 5)), 2);
    tess::assignRelaxWeights(m, 100.0f); // within 2 of a curve end
    EXPECT_EQ(getVertexRelaxWeight(g.at(2, 5)), 0.0f); // curve ends
    EXPECT_EQ(getVertexRelaxWeight(g.at(5, 5)), 0.0f);
    EXPECT_EQ(getVertexRelaxWeight(g.at(3, 5)), 0.0f); // on the curve
    EXPECT_EQ(getVertexRelaxWeight(g.at(0, 3)), 0.0f); // on the boundary
    EXPECT_FLOAT_EQ(getVertexRelaxWeight(g.at(6, 5)), 0.5f);
    EXPECT_FLOAT_EQ(getVertexRelaxWeight(g.at(6, 6)), float(std::sqrt(2.0) / 2.0));
    EXPECT_EQ(getVertexRelaxWeight(g.at(7, 5)), 1.0f); // at the limit
    EXPECT_EQ(getVertexRelaxWeight(g.at(8, 8)), 1.0f);
}

namespace {
// A level rule of the tests: 0 to 3 by the edge's place in the list.
void levelByPlace(TopoMeshEdge e, int) { setEdgeSubdLevel(e, int(e.serial() % 4)); }
} // namespace

// Uneven mixed meshes with holes, curves and straight valence-2 chains: every mode keeps every
// vertex (inserted ones are all reported), leaves a valid triangle mesh and gives every vertex
// origin records.
TEST(TessRounds, MixedMeshesWithChainsStaySound) {
    for (unsigned seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        LogCapture log;
        OwnedMesh owned;
        TopoMesh& m = owned.mesh;
        unsigned state = seed;
        auto next = [&state] {
            state = state * 1103515245u + 12345u;
            return double((state >> 8) & 0xFFFF) / 65536.0;
        };
        int const nx = 3 + seed % 4, ny = 2 + seed % 5;
        std::vector<TopoMeshVertex> v;
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i)
                v.push_back(m.allocVertex(Point(i + 0.2 * (next() - 0.5), j + 0.2 * (next() - 0.5), 0.3 * next())));
        auto at = [&](int i, int j) { return v[static_cast<std::size_t>(j * (nx + 1) + i)]; };
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                double const r = next();
                if (r < 0.1) continue; // a hole
                if (r < 0.5) {
                    m.allocTriangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
                    m.allocTriangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
                } else {
                    m.allocQuad(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
                }
            }
        topofix::twinAll(m);
        for (TopoMeshVertex x : m.vertices()) giveOrigin(x, 0);
        std::vector<TopoMeshEdge> chains;
        for (TopoMeshEdge e : m.edges())
            if (e->twin() && next() < 0.15) chains.push_back(e);
        for (TopoMeshEdge e : chains) {
            Point const a = e->origin()->point(), b = e->destination()->point();
            int const k = 1 + int(next() * 5);
            for (int q = k; q >= 1; --q) giveOrigin(m.subdivideEdge(e, a + (b - a) * (double(q) / (k + 1))), 1);
        }
        for (TopoMeshEdge e : m.edges())
            if (next() < 0.1) setEdgeCurveType(e, 2);

        // Holes may leave vertices where faces touch at a corner only; such vertices keep their
        // several fans, so the one-fan check applies only to inputs without them.
        bool const oneFanEach = meshOk(m);
        enableVertexOriginInfo();
        int const before = m.numVertices();
        vx::vector<tess::NewVertex> added;
        if (seed % 3 == 0)
            tess::splitLongEdgesByEdgeSubdLevel(m, 0, 0.0, true, 1.0f, added, 4, levelByPlace, nullptr, -1.0f);
        else
            tess::splitLongEdgesByEdgeSubdLevel(m, 2, 0.2 + 0.1 * (seed % 7), seed % 2 == 0, 0.8f, added, 4, nullptr,
                                                nullptr, 5.0f);
        EXPECT_TRUE(m.validate());
        if (oneFanEach) {
            EXPECT_TRUE(meshOk(m));
        }
        EXPECT_TRUE(allTriangles(m));
        EXPECT_EQ(m.numVertices(), before + int(added.size()));
        EXPECT_EQ(countRecords(m), 0);
        for (TopoMeshVertex x : m.vertices()) EXPECT_TRUE(getVertexOriginList(x));
        EXPECT_FALSE(LogCapture::contains("Still has OriginMultiEdge"));
        EXPECT_FALSE(LogCapture::contains("could not be cut as planned"));
    }
}
