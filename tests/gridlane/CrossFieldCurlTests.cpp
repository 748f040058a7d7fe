// Matching the edge crosses of a triangle to one of its edges, and the curls of the matched fields.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "CrossFieldCurl.h"
#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "WaveFieldFixtures.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxLinear::Normal;
using vxLinear::Point;
using vxLinear::Vector;

namespace {

// FLT_MAX converts to double without rounding, so the tests for rejected faces can compare curls
// against it with exact equality.
constexpr double kLargestFloat = static_cast<double>(FLT_MAX);

// One triangle in the z = 0 plane with edge labels 10, 20, 30 on half-edges 0, 1, 2.
struct Triangle {
    TopoMesh mesh;
    TopoMeshFace f;
    TopoMeshEdge h[3];
    // With the default corners the sides measure 1, about 1.14 and about 0.95, so half-edge 1,
    // from b to c, is the longest and faceFrame does not line X up with the world x axis. Expected
    // vectors therefore have to go through inFrame before they are compared.
    explicit Triangle(Point a = Point(0, 0, 0), Point b = Point(1, 0, 0), Point c = Point(0.3, 0.9, 0)) {
        f = mesh.allocTriangle(mesh.allocVertex(a), mesh.allocVertex(b), mesh.allocVertex(c));
        h[0] = f->edge();
        h[1] = h[0]->next();
        h[2] = h[1]->next();
        for (int k = 0; k < 3; ++k) setEdgeLabel(h[k], 10 * (k + 1));
    }
    // Passes both directions on as given, without normalizing or checking that they are
    // perpendicular. The bad-face test depends on this to store a kmax of length 2.
    void setCross(int k, Vector const& kmax, Vector const& kmin) {
        setEdgeDirections(h[k], kmax.x, kmax.y, kmax.z, kmin.x, kmin.y, kmin.z);
    }
};

Vector planar(double degrees) {
    double const r = degrees * wavefix::kPi / 180.0;
    return Vector(std::cos(r), std::sin(r), 0.0);
}
// Counterclockwise turn by 90 degrees about +z, so (1, 0) becomes (0, 1). It drops z, so it only
// suits vectors in the plane or in face frame coordinates.
Vector quarterTurn(Vector const& v) { return Vector(-v.y, v.x, 0.0); }

// The indices start at -9, which no match yields, so an output that was never written fails the
// checks. The parity checks catch it too, since -9 % 2 is -1 and not 1.
struct Analysis {
    bool ok = false;
    int columns[6] = {};
    double curl1 = 0, curl2 = 0;
    Normal perp1, perp2;
    int p1x = -9, p1y = -9, p2x = -9, p2y = -9;
    Normal X, Y, N;
};

// The edge at position s is the reference the other two are matched to. The p1 indices belong to
// the next edge, (s + 1) % 3, and the p2 indices to (s + 2) % 3. faceFrame has to run first
// because its axes are inputs to the analysis.
Analysis analyze(TopoMeshFace f, int s = 0) {
    Analysis a;
    Point centroid;
    faceFrame(f, centroid, a.X, a.Y, a.N);
    a.ok = analyzeFaceField(f, a.X, a.Y, a.N, a.columns, a.curl1, a.curl2, a.perp1, a.perp2, s, a.p1x, a.p1y, a.p2x,
                            a.p2y, false);
    return a;
}

// Writes a world vector as its X and Y components in the face frame, the form faceCurl is given in
// these tests. The part along N is dropped, which loses nothing for the planar crosses used here.
Vector inFrame(Vector const& v, Analysis const& a) {
    return Normal(dot(v, a.X.asVector()), dot(v, a.Y.asVector()), 0.0).asVector();
}

} // namespace

TEST(MatchCrossDirection, BestAndTieAmongTheFourCandidates) {
    Vector const a(1, 0, 0), b(0, 1, 0);
    struct Case {
        Vector d;
        int best, tie;
    };
    // Indices count the candidates in the order a, b, -a, -b, and a tie of -1 means there is a
    // single best one. For (0.2, -1, 0) the dot products are 0.2, -1, -0.2 and 1, so index 3 wins.
    Case const cases[] = {
        {{1, 0, 0}, 0, -1},
        {{0, 1, 0}, 1, -1},
        {{-1, 0.1, 0}, 2, -1},
        {{0.2, -1, 0}, 3, -1},
        {planar(45), 0, 1},  // a and b equally close: the first is best, the other the tie
        {planar(135), 1, 2}, // b and -a
        {planar(-45), 0, 3}, // a and -b
    };
    for (Case const& c : cases) {
        Normal bestDir, tieDir;
        int best = -9, tie = -9;
        matchCrossDirection(c.d, a, b, bestDir, tieDir, best, tie);
        EXPECT_EQ(best, c.best) << c.d.x << ", " << c.d.y;
        EXPECT_EQ(tie, c.tie) << c.d.x << ", " << c.d.y;
        Vector const candidates[4] = {a, b, -a, -b};
        EXPECT_EQ(bestDir.asVector(), candidates[c.best]);
        // Without a tie the index is -1, which would read before the start of candidates, so
        // tieDir is only compared when a tie exists.
        if (c.tie >= 0) {
            EXPECT_EQ(tieDir.asVector(), candidates[c.tie]);
        }
    }
}

TEST(MatchCrossDirection, DirectionAcrossTheCrossGivesTheFirstCandidateTwice) {
    Normal bestDir, tieDir;
    int best = -9, tie = -9;
    // The direction is perpendicular to both axes, so all four dot products are 0 and none stands
    // out. The tie is then index 0 as well, not -1, so best and tie can be equal.
    matchCrossDirection(Vector(0, 0, 1), Vector(1, 0, 0), Vector(0, 1, 0), bestDir, tieDir, best, tie);
    EXPECT_EQ(best, 0);
    EXPECT_EQ(tie, 0);
    EXPECT_EQ(bestDir.asVector(), Vector(1, 0, 0));
    EXPECT_EQ(tieDir.asVector(), Vector(1, 0, 0));
}

TEST(FaceFrame, LongestEdgeNormalAndCentroid) {
    Triangle t(Point(0, 0, 0), Point(1, 0, 0), Point(0, 3, 0)); // half-edge 1 is the longest
    Point centroid;
    Normal X, Y, N;
    faceFrame(t.f, centroid, X, Y, N);
    Vector const e1 = Vector(-1, 3, 0).normalized();
    EXPECT_NEAR(X.x, e1.x, 1e-12);
    EXPECT_NEAR(X.y, e1.y, 1e-12);
    EXPECT_NEAR(N.z, 1.0, 1e-12);
    Vector const y = cross(N.asVector(), X.asVector());
    EXPECT_NEAR(Y.x, y.x, 1e-12);
    EXPECT_NEAR(Y.y, y.y, 1e-12);
    EXPECT_NEAR(centroid.x, 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(centroid.y, 1.0, 1e-12);

    // With all three corners in one place there is no edge direction or normal to derive, so the
    // frame falls back to the world axes. The centroid is still the shared point.
    Triangle point(Point(2, 2, 2), Point(2, 2, 2), Point(2, 2, 2));
    faceFrame(point.f, centroid, X, Y, N);
    EXPECT_EQ(X.asVector(), Vector(1, 0, 0));
    EXPECT_EQ(Y.asVector(), Vector(0, 1, 0));
    EXPECT_EQ(N.asVector(), Vector(0, 0, 1));
    EXPECT_EQ(centroid, Point(2, 2, 2));
}

TEST(AnalyzeFaceField, IdenticalCrossesKeepColumnsAndHaveNoCurl) {
    Triangle t;
    for (int k = 0; k < 3; ++k) t.setCross(k, planar(20), planar(110));
    // All crosses agree, so the result must not depend on which edge is the reference.
    for (int s = 0; s < 3; ++s) {
        Analysis const a = analyze(t.f, s);
        ASSERT_TRUE(a.ok) << s;
        EXPECT_EQ(a.p1x, 0);
        EXPECT_EQ(a.p1y, 0);
        EXPECT_EQ(a.p2x, 0);
        EXPECT_EQ(a.p2y, 0);
        // Each edge owns two columns, twice its label for kmax and one more for kmin: label 10
        // gives 20 and 21.
        int const expected[6] = {20, 21, 40, 41, 60, 61};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(a.columns[i], expected[i]) << s << " " << i;
        Vector const e = inFrame(planar(20), a);
        EXPECT_DOUBLE_EQ(a.curl1, faceCurl(t.f, a.X, a.Y, e, e, e));
        EXPECT_NEAR(a.curl1, 0.0, 1e-9); // a constant field circulates nothing
        EXPECT_NEAR(a.curl2, 0.0, 1e-9);
        // The perpendicular of the mean kmax direction is the in-plane quarter turn of it.
        EXPECT_NEAR(a.perp1.x, -e.y, 1e-12);
        EXPECT_NEAR(a.perp1.y, e.x, 1e-12);
    }
}

TEST(AnalyzeFaceField, QuarterTurnedCrossExchangesThatEdgesColumns) {
    Triangle t;
    Vector const k = planar(10), m = quarterTurn(planar(10));
    // An odd index means kmax and kmin trade roles. Edge 0's kmax at 10 degrees is opposite edge
    // 1's kmin at 190, so edge 1 lists column 41 before 40. Edge 2 is only reversed, index 2, and
    // a reversal does not show in the columns.
    t.setCross(0, k, m);
    t.setCross(1, m, -k); // its kmax runs along edge 0's kmin
    t.setCross(2, -k, -m); // reversed, same axes
    Analysis const a = analyze(t.f, 0);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.p1x % 2, 1);
    EXPECT_EQ(a.p1y % 2, 1);
    EXPECT_EQ(a.p2x, 2);
    EXPECT_EQ(a.p2y, 2);
    int const expected[6] = {20, 21, 41, 40, 60, 61};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(a.columns[i], expected[i]) << i;
    EXPECT_NEAR(a.curl1, 0.0, 1e-9); // matched, the field is constant again
    EXPECT_NEAR(a.curl2, 0.0, 1e-9);

    // Seen from edge 1, edge 0 is the quarter-turned one (its position is i2 = 0).
    Analysis const b = analyze(t.f, 1);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.p2x % 2, 1);
    EXPECT_EQ(b.columns[0], 21);
    EXPECT_EQ(b.columns[1], 20);
    EXPECT_EQ(b.columns[2], 40);
    EXPECT_EQ(b.columns[3], 41);
}

TEST(AnalyzeFaceField, AmbiguousMatchTakesTheSmallerCurl) {
    Triangle t;
    t.setCross(0, planar(0), planar(90));
    t.setCross(1, planar(45), planar(135)); // 45 degrees: its kmax and reversed kmin equally close
    t.setCross(2, planar(5), planar(95));
    Analysis const a = analyze(t.f, 0);
    ASSERT_TRUE(a.ok);
    // The face frame is right-handed, so a quarter turn of the 45 degree kmax inside it gives the
    // kmin at 135 degrees, and -q1 is the other candidate, at -45.
    Vector const e0 = inFrame(planar(0), a), e1 = inFrame(planar(45), a), q1 = quarterTurn(e1);
    Vector const e2 = inFrame(planar(5), a);
    double const withKmax = faceCurl(t.f, a.X, a.Y, e0, e1, e2);
    double const withKmin = faceCurl(t.f, a.X, a.Y, e0, -q1, e2);
    // If both magnitudes were equal, the checks below could not tell which candidate should have
    // been picked.
    ASSERT_NE(std::fabs(withKmax), std::fabs(withKmin));
    bool const kminWins = std::fabs(withKmin) < std::fabs(withKmax);
    EXPECT_DOUBLE_EQ(a.curl1, kminWins ? withKmin : withKmax);
    EXPECT_EQ(a.p1x, kminWins ? 3 : 0);
    EXPECT_EQ(a.columns[2], kminWins ? 41 : 40);
}

TEST(AnalyzeFaceField, BadFacesReportFalseButFillTheColumns) {
    // Crosses that are not unit: largest-float curls, fixed perpendiculars, indices 0.
    {
        Triangle t;
        t.setCross(0, Vector(2, 0, 0), Vector(0, 1, 0));
        // Matching edge 1 to edge 0 swaps its columns to 41 and 40, yet the reported indices are
        // 0. On a false result the columns and indices can therefore disagree.
        t.setCross(1, planar(90), -planar(0)); // would give odd indices
        t.setCross(2, planar(0), planar(90));
        Analysis const a = analyze(t.f, 0);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.curl1, kLargestFloat);
        EXPECT_EQ(a.curl2, kLargestFloat);
        EXPECT_EQ(a.perp1.asVector(), Vector(1, 0, 0));
        EXPECT_EQ(a.perp2.asVector(), Vector(0, 1, 0));
        EXPECT_EQ(a.p1x, 0);
        EXPECT_EQ(a.p1y, 0);
        EXPECT_EQ(a.columns[2], 41); // the columns stay as the matching left them
        EXPECT_EQ(a.columns[0], 20);
    }
    // Degenerate (tiny) and slim triangles with good crosses.
    Point const tiny[3] = {Point(0, 0, 0), Point(1e-4, 0, 0), Point(0, 1e-4, 0)};
    // Height 0.02 over a base of 1 gives base angles of about 2.3 degrees, so this face is
    // rejected for its shape and not for its size.
    Point const slim[3] = {Point(0, 0, 0), Point(1, 0, 0), Point(0.5, 0.02, 0)};
    for (Point const* p : {tiny, slim}) {
        Triangle t(p[0], p[1], p[2]);
        for (int k = 0; k < 3; ++k) t.setCross(k, planar(0), planar(90));
        Analysis const a = analyze(t.f, 0);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.curl1, kLargestFloat);
        EXPECT_EQ(a.curl2, kLargestFloat);
        int const expected[6] = {20, 21, 40, 41, 60, 61};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(a.columns[i], expected[i]);
        // Starting at 7 proves the zeros are written on failure. These two functions report 0 for
        // a rejected face, where analyzeFaceField reports the largest float, so callers need the
        // return value to tell it from a face without curl.
        double c1 = 7, c2 = 7, r1 = 7, r2 = 7;
        EXPECT_FALSE(calculateFaceFieldCurls(t.f, c1, c2));
        EXPECT_EQ(c1, 0.0);
        EXPECT_EQ(c2, 0.0);
        EXPECT_FALSE(calculateFaceWaveCurl(t.f, r1, r2));
        EXPECT_EQ(r1, 0.0);
        EXPECT_EQ(r2, 0.0);
    }
}

TEST(FaceCurls, RotatingFieldHasCurlAndUniformWaveLengthsBalanceAConstantField) {
    // A field that turns across the triangle has curl; the same on every edge has none.
    Triangle t;
    TopoMeshEdge const* h = t.h;
    for (int k = 0; k < 3; ++k) {
        Vector const mid = 0.5 * (Vector(h[k]->origin()->point()) + Vector(h[k]->destination()->point()));
        // The midpoints have x = 0.5, 0.65 and 0.15, giving angles of 20, 26 and 6 degrees. They
        // differ by less than 45 degrees, so every kmax matches another kmax without a tie and the
        // curl comes from the rotation alone.
        Vector const d = planar(40.0 * mid.x); // the angle grows with x
        t.setCross(k, d, quarterTurn(d));
        setEdgeWaveLengths(h[k], 0.5, 0.25);
    }
    double c1 = 0, c2 = 0;
    ASSERT_TRUE(calculateFaceFieldCurls(t.f, c1, c2));
    EXPECT_GT(std::fabs(c1), 1e-3);
    Analysis const a = analyze(t.f, 0);
    // Exact agreement holds with edge 0 as reference, the default position in analyze.
    EXPECT_DOUBLE_EQ(c1, a.curl1);
    EXPECT_DOUBLE_EQ(c2, a.curl2);

    // Only the crosses are replaced; the wave lengths 0.5 and 0.25 come from the first loop. They
    // differ between the two directions but not between edges, so each scaled field stays constant
    // and its curl vanishes.
    for (int k = 0; k < 3; ++k) t.setCross(k, planar(30), planar(120));
    double r1 = 7, r2 = 7;
    ASSERT_TRUE(calculateFaceWaveCurl(t.f, r1, r2));
    EXPECT_NEAR(r1, 0.0, 1e-9);
    EXPECT_NEAR(r2, 0.0, 1e-9);
}
