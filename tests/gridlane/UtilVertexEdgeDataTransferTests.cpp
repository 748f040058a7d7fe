// The cross-direction matches and the copies of the direction field and the wave lengths between
// vertices and edges (phase 15 and its reverse).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Driver.h"
#include "ElementAttributeSlots.h"
#include "GridlaneError.h"
#include "LogCapture.h"
#include "UtilVertexEdgeDataTransfer.h"
#include "WaveFieldFixtures.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshVertex;
using vxLinear::Normal;
using vxLinear::Point;
using vxLinear::Vector;
using wavefix::kPi;

namespace {

// Checks how a cross, the direction pair kmax and kmin, and the wave length along each are passed
// from vertices to edges and back. The populate cases build a small mesh, set vertex values, run
// the functions and read the edge or vertex slots. Order matters: populateWaveLengthsToEdge
// matches vertex directions against the edge cross, so populateDirectionFieldToEdge runs before
// it, and populateWaveLengthsToVertex averages what both have left on the edges. Bad input arrives
// as a GridlaneError thrown by pointer, which caught turns into a value, while LogCapture shows
// what was logged.
Vector edgeKmax(TopoMeshEdge e) {
    Vector kmax, kmin;
    getEdgeDirections(e, kmax.x, kmax.y, kmax.z, kmin.x, kmin.y, kmin.z);
    return kmax;
}
Vector edgeKmin(TopoMeshEdge e) {
    Vector kmax, kmin;
    getEdgeDirections(e, kmax.x, kmax.y, kmax.z, kmin.x, kmin.y, kmin.z);
    return kmin;
}

::testing::AssertionResult near(Vector const& a, Vector const& b, double tol = 1e-9) {
    // A tolerance of 0.0 asks for equal components, used where a cross must be copied and not
    // recomputed.
    if (vxLinear::equivalent(a, b, tol)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

Vector planar(double degrees) {
    double const r = degrees * kPi / 180.0;
    return Vector(std::cos(r), std::sin(r), 0.0);
}

// Runs f, which must throw a GridlaneError; returns its message and function (and deletes it).
template <class F> GridlaneError caught(F&& f) {
    try {
        f();
    } catch (GridlaneError* error) {
        // Copied before the delete because the caller reads the fields after this function has
        // returned.
        GridlaneError copy = *error;
        delete error;
        return copy;
    }
    ADD_FAILURE() << "no GridlaneError was thrown";
    return GridlaneError("", "", "", 0);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// findClosestCrossDirection

TEST(FindClosestCrossDirection, PicksTheClosestOfTheFourWithTheFirstWinningTies) {
    Vector const a(1, 0, 0), b(0, 1, 0);
    // expected numbers the candidates a, b, -a, -b from 0 to 3; best is the direction that goes
    // with it.
    struct Case {
        Vector d;
        int expected;
        Vector best;
    };
    // The largest dot product decides. For (0.2, -0.9, 0.1) the four values are 0.2, -0.9, -0.2
    // and 0.9, so index 3 wins. Floats near 0.3 lie about 3e-8 apart, which is why an excess of
    // 1e-12 still ties and one of 1e-6 does not. The last group brackets the cut-off for a usable
    // match: 1e-7 falls back to index 0, 2e-6 counts.
    Case const cases[] = {
        {{1, 0, 0}, 0, a},
        {{0, 1, 0}, 1, b},
        {{-1, 0, 0}, 2, -a},
        {{0, -1, 0}, 3, -b},
        {{0.2, -0.9, 0.1}, 3, -b},
        // Exact ties: the earlier candidate wins.
        {{1, 1, 0}, 0, a},
        {{-1, 1, 0}, 1, b},
        {{-1, -1, 0}, 2, -a},
        // A difference that single precision does not see is a tie as well.
        {{0.3, 0.3 + 1e-12, 0}, 0, a},
        {{0.3, 0.3 + 1e-6, 0}, 1, b},
        // Nothing clearly above zero: 0 and a, whichever candidate was best.
        {{0, 0, 1}, 0, a},
        {{0, 1e-7, 1}, 0, a},
        {{0, 0, 0}, 0, a},
        {{0, 2e-6, 1}, 1, b},
    };
    for (Case const& c : cases) {
        Normal best;
        EXPECT_EQ(findClosestCrossDirection(c.d, a, b, best), c.expected)
            << "d = (" << c.d.x << ", " << c.d.y << ", " << c.d.z << ")";
        EXPECT_TRUE(near(best.asVector(), c.best)) << "d = (" << c.d.x << ", " << c.d.y << ", " << c.d.z << ")";
    }
}

TEST(FindClosestCrossDirection, ReturnsTheChosenDirectionNormalised) {
    Normal best;
    // The inputs are not unit vectors. The dot products are 0, -15, 0 and 15, so -b wins and comes
    // back as (0, -1, 0), not (0, -5, 0).
    EXPECT_EQ(findClosestCrossDirection(Vector(0, -3, 0), Vector(2, 0, 0), Vector(0, 5, 0), best), 3);
    EXPECT_TRUE(best.isValid());
    EXPECT_TRUE(near(best.asVector(), Vector(0, -1, 0)));
    // Perpendicular to both directions: the fallback a is normalised too, from (2, 0, 0) to (1, 0,
    // 0).
    EXPECT_EQ(findClosestCrossDirection(Vector(0, 0, 7), Vector(2, 0, 0), Vector(0, 5, 0), best), 0);
    EXPECT_TRUE(near(best.asVector(), Vector(1, 0, 0)));
}

// ---------------------------------------------------------------------------------------------
// populateDirectionFieldToEdge

TEST(PopulateDirectionFieldToEdge, AUniformFieldReachesEveryEdgeAndLeavesNumbersAndClearMarks) {
    wavefix::Grid g(4, 3);
    Vector const kmax = planar(30), kmin = planar(120);
    wavefix::setCrossEverywhere(g.mesh, kmax, kmin);
    // Set first, so that finding the marks clear afterwards proves that the call cleared them.
    for (TopoMeshEdge e : g.mesh.edges()) setEdgeVisited(e, true);

    populateDirectionFieldToEdge(&g.mesh, 4);

    int boundary = 0;
    for (TopoMeshEdge e : g.mesh.edges()) {
        EXPECT_TRUE(near(edgeKmax(e), kmax));
        EXPECT_TRUE(near(edgeKmin(e), kmin));
        EXPECT_FALSE(isEdgeVisited(e));
        boundary += !e->twin();
    }
    // An edge without a twin is on the rim, and a 4 by 3 grid has 2 * (4 + 3) = 14 of those, so
    // the loop also covered edges with one triangle.
    EXPECT_EQ(boundary, 14);
    int j = 0;
    for (TopoMeshVertex v : g.mesh.vertices()) EXPECT_EQ(getVertexIndex(v), j++);
}

TEST(PopulateDirectionFieldToEdge, AveragesTheEndsModuloAQuarterTurn) {
    // The edge o->d of two triangles in the z = 0 plane; o's kmax at alpha, d's at alpha + delta.
    struct Case {
        // Angles in degrees; expectedTurn is measured from the origin's kmax at alpha to the
        // edge's kmax.
        double alpha, delta, expectedTurn;
    };
    // A cross looks the same after 90 degrees, so delta is reduced to its nearest equivalent and
    // then halved: 46 becomes -44 and turns the edge by -22, 134 becomes 44 and gives 22, 80
    // becomes -10 and gives -5. The values 44 and 46 sit on both sides of 45, where the sign
    // flips.
    Case const cases[] = {
        {20, 0, 0},      {20, 44, 22},   {20, 46, -22},  {20, 90, 0},   {20, 80, -5},
        {20, -44, -22},  {20, 134, 22},  {20, 180, 0},   {170, 44, 22}, {170, 46, -22},
        {-100, 30, 15},  {-100, -60, 15},
    };
    for (Case const& c : cases) {
        TopoMesh mesh;
        TopoMeshEdge const e =
            topotest::addEdgePair(mesh, Point(0, 0, 0), Point(1, 0, 0), Point(0.5, 1, 0), Point(0.5, -1, 0));
        wavefix::setCrossEverywhere(mesh, planar(0), planar(90));
        setVertexDirectionVectors(e->origin(), planar(c.alpha), planar(c.alpha + 90));
        setVertexDirectionVectors(e->destination(), planar(c.alpha + c.delta), planar(c.alpha + c.delta + 90));

        populateDirectionFieldToEdge(&mesh, 4);

        std::string const what = "alpha " + std::to_string(c.alpha) + ", delta " + std::to_string(c.delta);
        EXPECT_TRUE(near(edgeKmax(e), planar(c.alpha + c.expectedTurn), 1e-12)) << what;
        EXPECT_TRUE(near(edgeKmin(e), planar(c.alpha + c.expectedTurn + 90), 1e-12)) << what;
        // Both halves must hold the identical cross. Worked out from its own origin with delta 46,
        // the twin would get kmax at alpha + 68, a quarter turn from e's alpha - 22.
        EXPECT_TRUE(near(edgeKmax(e->twin()), edgeKmax(e), 0.0)) << what;
    }
}

TEST(PopulateDirectionFieldToEdge, FallsBackToTheVertexCrossesWhereTheSurfaceGivesNoNormal) {
    // A flat (collinear) triangle has no normal anywhere: the vertex entries come from kmax x kmin.
    // a's gives +z, b's -z, c's -z: the edges a->b and c->a find no normal in the sum and keep
    // their origin's cross unchanged; b->c works in the plane of -z.
    TopoMesh mesh;
    TopoMeshVertex const a = mesh.allocVertex(Point(0, 0, 0));
    TopoMeshVertex const b = mesh.allocVertex(Point(1, 0, 0));
    TopoMeshVertex const c = mesh.allocVertex(Point(2, 0, 0));
    mesh.allocTriangle(a, b, c);
    setVertexDirectionVectors(a, Vector(1, 0, 0), Vector(0, 1, 0));
    // kmax x kmin is (0, 0, -2) here. It cancels a's (0, 0, 1) on a->b only if the vertex normals
    // are brought to unit length.
    setVertexDirectionVectors(b, Vector(2, 0, 0), Vector(0, -1, 0));
    setVertexDirectionVectors(c, Vector(0, 1, 0), Vector(1, 0, 0));

    populateDirectionFieldToEdge(&mesh, 4);

    TopoMeshEdge const ab = TopoMesh::findEdge(a, b), bc = TopoMesh::findEdge(b, c), ca = TopoMesh::findEdge(c, a);
    EXPECT_TRUE(near(edgeKmax(ab), Vector(1, 0, 0), 0.0));
    EXPECT_TRUE(near(edgeKmin(ab), Vector(0, 1, 0), 0.0));
    EXPECT_TRUE(near(edgeKmax(ca), Vector(0, 1, 0), 0.0));
    EXPECT_TRUE(near(edgeKmin(ca), Vector(1, 0, 0), 0.0));
    EXPECT_NEAR(edgeKmax(bc).length(), 1.0, 1e-12);
    EXPECT_NEAR(edgeKmax(bc).z, 0.0, 1e-12);
}

TEST(PopulateDirectionFieldToEdge, AVertexWithoutAnyNormalIsAnErrorWithoutALogLine) {
    TopoMesh mesh;
    TopoMeshVertex const v[3] = {mesh.allocVertex(Point(0, 0, 0)), mesh.allocVertex(Point(1, 0, 0)),
                                 mesh.allocVertex(Point(0, 1, 0))};
    mesh.allocTriangle(v[0], v[1], v[2]);
    // In no triangle, so kmax x kmin is the only source for its normal. As the fourth vertex it is
    // number 3 in the message.
    TopoMeshVertex const lonely = mesh.allocVertex(Point(5, 5, 5));
    wavefix::setCrossEverywhere(mesh, Vector(1, 0, 0), Vector(0, 1, 0));
    // Parallel directions have a zero cross product, which takes that last source away.
    setVertexDirectionVectors(lonely, Vector(1, 0, 0), Vector(1, 0, 0));

    LogCapture log;
    GridlaneError const error = caught([&] { populateDirectionFieldToEdge(&mesh, 4); });
    EXPECT_STREQ(error.message, "normals 3 is invalid!1.000000, 0.000000, 0.000000, 1.000000, 0.000000, 0.000000\n");
    EXPECT_STREQ(error.function, "populateDirectionFieldToEdge");
    EXPECT_NE(std::strstr(error.file, "UtilVertexEdgeDataTransfer"), nullptr);
    EXPECT_EQ(LogCapture::calls(), 0);
}

TEST(PopulateDirectionFieldToEdge, ACrossThatCannotBeNormalisedIsLoggedAndThrown) {
    wavefix::Grid g(2, 2);
    wavefix::setCrossEverywhere(g.mesh, Vector(1, 0, 0), Vector(0, 1, 0));
    double const nan = std::numeric_limits<double>::quiet_NaN();
    // The vertex has triangles, so its surface normal is found and the run gets as far as
    // normalising the direction, where NaN is reported with the message for a zero vector.
    setVertexDirectionVectors(g.at(2, 2), Vector(nan, nan, nan), Vector(0, 1, 0));

    LogCapture log;
    GridlaneError const error = caught([&] { populateDirectionFieldToEdge(&g.mesh, 4); });
    EXPECT_STREQ(error.message, "Zero kmax vector!\n");
    EXPECT_STREQ(error.function, "populateDirectionFieldToEdge");
    EXPECT_EQ(LogCapture::text(), "Zero kmax vector!\n");
    // Edges handled before the throw keep their cross.
    EXPECT_TRUE(near(edgeKmax(g.mesh.firstEdge()), Vector(1, 0, 0)));
}

// ---------------------------------------------------------------------------------------------
// populateWaveLengthsToEdge

TEST(PopulateWaveLengthsToEdge, TakesEachEndsWaveLengthAlongTheMatchingDirection) {
    TopoMesh mesh;
    TopoMeshEdge const e =
        topotest::addEdgePair(mesh, Point(0, 0, 0), Point(1, 0, 0), Point(0.5, 1, 0), Point(0.5, -1, 0));
    wavefix::setCrossEverywhere(mesh, Vector(1, 0, 0), Vector(0, 1, 0));
    wavefix::setWaveLengthsEverywhere(mesh, 1.0f, 1.0f);
    TopoMeshVertex const o = e->origin(), t = e->destination();
    setVertexKmaxWaveLength(o, 2.0f);
    setVertexKminWaveLength(o, 3.0f);
    setVertexKmaxWaveLength(t, 4.0f);
    setVertexKminWaveLength(t, 8.0f);
    populateDirectionFieldToEdge(&mesh, 4);

    // Aligned ends: kmax with kmax, kmin with kmin.
    populateWaveLengthsToEdge(&mesh);
    double w1, w2;
    getEdgeWaveLengths(e, w1, w2);
    // Means over the two ends: (2 + 4) / 2 along kmax and (3 + 8) / 2 along kmin.
    EXPECT_DOUBLE_EQ(w1, 3.0);
    EXPECT_DOUBLE_EQ(w2, 5.5);
    double u1, u2;
    getEdgeWaveLengths(e->twin(), u1, u2);
    EXPECT_EQ(u1, w1);
    EXPECT_EQ(u2, w2);

    // The destination's cross turned a quarter (its kmin along the edge's kmax, the edge cross
    // itself unchanged): it lends its kmin wave length to the edge's kmax and vice versa.
    setVertexDirectionVectors(t, Vector(0, 1, 0), Vector(-1, 0, 0));
    populateWaveLengthsToEdge(&mesh);
    getEdgeWaveLengths(e, w1, w2);
    // The edge's kmax (1, 0, 0) is opposite to the destination's kmin (-1, 0, 0). The sign does
    // not matter for a length, so this end gives its 8 to kmax and its 4 to kmin.
    EXPECT_DOUBLE_EQ(w1, 0.5 * (2.0 + 8.0));
    EXPECT_DOUBLE_EQ(w2, 0.5 * (3.0 + 4.0));
    // The second argument names the end, 1 for the origin and 2 for the destination. The answer is
    // 0 for straight and 1 for swapped directions; 0 and 3 name no end and give -1.
    EXPECT_EQ(getEdgeVertexDirectionMatch(e, 2), 1);
    EXPECT_EQ(getEdgeVertexDirectionMatch(e, 1), 0);
    EXPECT_EQ(getEdgeVertexDirectionMatch(e, 0), -1);
    EXPECT_EQ(getEdgeVertexDirectionMatch(e, 3), -1);
}

TEST(PopulateWaveLengthsToEdge, RejectsWaveLengthsBelowTheFloorOrNotNumbers) {
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // The floor is compared in double: the float nearest 1e-6 lies just below it.
    float const justAbove = std::nextafter(1e-6f, 1.0f);
    // atOrigin and kmin select which of the four wave lengths at the ends of a->b gets the value;
    // the others stay 1.
    struct Case {
        float value;
        bool atOrigin;
        bool kmin;
        char const* message; // null: accepted
    };
    // The message names the end, v1 for the origin and v2 for the destination, but not the
    // direction. NaN has its own cases because the comparison value < floor is false for it.
    Case const cases[] = {
        {justAbove, true, false, nullptr},
        {justAbove, false, true, nullptr},
        {1e-6f, true, false, "e.v1()'s wave length invalid!\n"},
        {0.0f, true, true, "e.v1()'s wave length invalid!\n"},
        {-2.0f, false, false, "e.v2()'s wave length invalid!\n"},
        {nan, false, true, "e.v2()'s wave length invalid!\n"},
        {nan, true, false, "e.v1()'s wave length invalid!\n"},
    };
    for (Case const& c : cases) {
        TopoMesh mesh;
        TopoMeshVertex const a = mesh.allocVertex(Point(0, 0, 0));
        TopoMeshVertex const b = mesh.allocVertex(Point(1, 0, 0));
        TopoMeshVertex const d = mesh.allocVertex(Point(0, 1, 0));
        mesh.allocTriangle(a, b, d);
        wavefix::setCrossEverywhere(mesh, Vector(1, 0, 0), Vector(0, 1, 0));
        wavefix::setWaveLengthsEverywhere(mesh, 1.0f, 1.0f);
        populateDirectionFieldToEdge(&mesh, 4);
        // The first half-edge runs a -> b.
        TopoMeshVertex const target = c.atOrigin ? a : b;
        // Each of these vertices starts one half-edge and ends another. A bad b would be v1 on
        // b->d, so the expected v2 depends on a->b being visited first.
        if (c.kmin)
            setVertexKminWaveLength(target, c.value);
        else
            setVertexKmaxWaveLength(target, c.value);

        LogCapture log;
        if (!c.message) {
            EXPECT_NO_THROW(populateWaveLengthsToEdge(&mesh)) << c.value;
            continue;
        }
        GridlaneError const error = caught([&] { populateWaveLengthsToEdge(&mesh); });
        EXPECT_STREQ(error.message, c.message) << c.value;
        EXPECT_STREQ(error.function, "populateWaveLengthsToEdge");
        EXPECT_NE(std::strstr(error.file, "UtilVertexEdgeDataTransfer"), nullptr);
        EXPECT_EQ(LogCapture::text(), c.message);
    }
}

// ---------------------------------------------------------------------------------------------
// populateWaveLengthsToVertex

TEST(PopulateWaveLengthsToVertex, AveragesTheEdgesOfTheOneRingAlongTheVertexDirections) {
    wavefix::Grid g(3, 3);
    wavefix::setCrossEverywhere(g.mesh, Vector(1, 0, 0), Vector(0, 1, 0));
    wavefix::setWaveLengthsEverywhere(g.mesh, 2.0f, 5.0f);
    populateDirectionFieldToEdge(&g.mesh, 4);
    populateWaveLengthsToEdge(&g.mesh);

    // An inner vertex whose cross is turned a quarter reads each edge's kmin as its kmax.
    TopoMeshVertex const turned = g.at(1, 1);
    // Only the vertex is turned; the edges keep their cross. Its kmax (0, 1, 0) matches their kmin
    // and reads 5, its kmin (-1, 0, 0) lies along their kmax and reads 2.
    setVertexDirectionVectors(turned, Vector(0, 1, 0), Vector(-1, 0, 0));
    // One edge of a boundary vertex carries other values: the mean over its three edges moves.
    TopoMeshVertex const corner = g.at(0, 0);
    TopoMeshEdge const spoke = TopoMesh::findEdge(corner, g.at(1, 0));
    // Touches neither (1, 1) nor (3, 2), so the values expected there are unaffected. The corner's
    // means become 9 / 3 = 3 and 18 / 3 = 6.
    setEdgeWaveLengths(spoke, 5.0, 8.0);
    // Added only now, because populateDirectionFieldToEdge throws for a vertex with neither a
    // triangle nor a cross that yields a normal.
    TopoMeshVertex const lonely = g.mesh.allocVertex(Point(9, 9, 0));
    setVertexKmaxWaveLength(lonely, 7.0f);
    setVertexKminWaveLength(lonely, 9.0f);

    populateWaveLengthsToVertex(&g.mesh);

    EXPECT_FLOAT_EQ(getVertexKmaxWaveLength(turned), 5.0f);
    EXPECT_FLOAT_EQ(getVertexKminWaveLength(turned), 2.0f);
    EXPECT_FLOAT_EQ(getVertexKmaxWaveLength(corner), (2.0f + 2.0f + 5.0f) / 3.0f);
    EXPECT_FLOAT_EQ(getVertexKminWaveLength(corner), (5.0f + 5.0f + 8.0f) / 3.0f);
    EXPECT_FLOAT_EQ(getVertexKmaxWaveLength(g.at(3, 2)), 2.0f);
    EXPECT_FLOAT_EQ(getVertexKminWaveLength(g.at(3, 2)), 5.0f);
    // Without edges there is nothing to average: the vertex keeps its values.
    EXPECT_FLOAT_EQ(getVertexKmaxWaveLength(lonely), 7.0f);
    EXPECT_FLOAT_EQ(getVertexKminWaveLength(lonely), 9.0f);
}

TEST(PopulateWaveLengthsToEdge, PhaseFifteenIsInstalledWithTheMatchUsedByTheExport) {
    StageHooks const hooks = builtInStageHooks();
    // Checks only that the hooks are filled, not which functions sit in them.
    EXPECT_TRUE(hooks.populateDirectionFieldToEdge);
    EXPECT_TRUE(hooks.populateWaveLengthsToEdge);
    EXPECT_TRUE(hooks.edgeVertexDirectionMatch);
}
