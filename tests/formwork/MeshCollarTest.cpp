// Collar frames: along curves and curve stretches on a flat grid, along boundary stretches (walk,
// resampling, sides at corners and on straight runs, normals), the boundary length, curvature of
// a half-cylinder's cross-section, and inputs that give nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "CompactTestMeshes.h"
#include "formwork/editing/MeshCollar.h"
#include "formwork/topology/AdjacencyTables.h"
#include "formwork/topology/MeshBoundary.h"
#include "lattix/DebugChannel.h"

namespace {

using vxGeom::CompactMesh;
using vxGeom::MeshCollar;
using vxGeom::MeshCoord;
using vxGeom::MeshCurve;
using vxLinear::Point;
using vxLinear::Vector;
using Samples = vx::vector<MeshCollar::Point>;

// A mesh with the tables a collar reads.
struct Collared {
    explicit Collared(CompactMesh m) : mesh(std::move(m)) {
        vxGeom::meshAdjTris(mesh, adjTris);
        vxGeom::meshAdjVertices(mesh, adjTris, adjVertices);
        vxGeom::meshComputeBoundary(mesh, adjTris, adjVertices, loops);
    }
    MeshCollar collar() const { return MeshCollar(mesh, adjTris, loops); }

    // The coordinate of a point on the mesh (the first triangle holding it).
    MeshCoord at(Point const& p) const {
        for (int t = 0; t < mesh.getNumTriangles(); ++t) {
            MeshCoord c;
            if (!c.setFromPoint(mesh.getVertices(), mesh.getTriangles(), t, p)) continue;
            bool inside = true;
            for (double w : c.weights) inside = inside && w >= -1e-9;
            if (inside && vxLinear::distance(c.evaluate(mesh), p) < 1e-6) return c;
        }
        ADD_FAILURE() << "no triangle at " << p.x << ' ' << p.y << ' ' << p.z;
        return {};
    }
    // The loop through the vertex at p.
    int loopOf(Point const& p) const {
        for (int l = 0; l < loops.size(); ++l)
            for (int const* v = loops.getStart(l); v != loops.getEnd(l); ++v)
                if (vxLinear::distance(mesh.getVertices()[*v].asPoint(), p) < 1e-6) return l;
        return -1;
    }

    CompactMesh mesh;
    vxGeom::MeshAdjTris adjTris;
    vxGeom::MeshAdjVertices adjVertices;
    vxGeom::MeshBoundaries loops;
};

::testing::AssertionResult near(Vector const& a, Vector const& b, double tol = 1e-9) {
    if ((a - b).length() <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}
::testing::AssertionResult near(Point const& a, Point const& b, double tol = 1e-6) {
    return near(a.asVector(), b.asVector(), tol);
}

// The 4 by 3 grid in the plane z = 0; its boundary runs counter-clockwise (along +x at y = 0).
Collared grid() { return Collared(compacttest::makeGrid(4, 3)); }

TEST(MeshCollarCurve, FramesAlongAStraightCurve) {
    Collared const g = grid();
    MeshCurve curve(std::deque<MeshCoord>{g.at(Point(0.5, 1.4, 0)), g.at(Point(1.5, 1.4, 0)),
                                          g.at(Point(2.5, 1.4, 0)), g.at(Point(3.5, 1.4, 0))},
                    false);
    Samples out(1);
    g.collar().getPoints(MeshCollar::Params(), curve, out);
    ASSERT_EQ(out.size(), 5u);
    for (std::size_t i = 1; i < out.size(); ++i) {
        EXPECT_TRUE(near(out[i].position, Point(double(i) - 0.5, 1.4, 0)));
        EXPECT_TRUE(near(out[i].normal, Vector(0, 0, -1)));
        EXPECT_TRUE(near(out[i].side, Vector(0, 1, 0)));
        EXPECT_EQ(out[i].curvature, 0.0);
    }
}

// A single point has no tangent and a location off the mesh cannot be placed: neither gives a
// frame, and the output keeps what it held.
TEST(MeshCollarCurve, CurvesWithoutFramesGiveNothing) {
    Collared const g = grid();
    MeshCoord off = g.at(Point(1.5, 1.5, 0));
    off.triangle = g.mesh.getNumTriangles();
    std::vector<MeshCurve> const curves{
        MeshCurve(std::deque<MeshCoord>{g.at(Point(1.5, 1.5, 0))}, false),
        MeshCurve(std::deque<MeshCoord>{}, false),
        MeshCurve(std::deque<MeshCoord>{g.at(Point(0.5, 1.5, 0)), off}, false),
        MeshCurve(std::deque<MeshCoord>{g.at(Point(0.5, 1.5, 0)), MeshCoord()}, false),
    };
    for (MeshCurve const& c : curves) {
        Samples out(2);
        g.collar().getPoints(MeshCollar::Params(), c, out);
        EXPECT_EQ(out.size(), 2u);
    }
}

TEST(MeshCollarCurve, StretchIsTrimmedToItsEndsInEitherOrder) {
    Collared const g = grid();
    MeshCurve curve(std::deque<MeshCoord>{g.at(Point(0.5, 1.4, 0)), g.at(Point(1.5, 1.4, 0)),
                                          g.at(Point(2.5, 1.4, 0)), g.at(Point(3.5, 1.4, 0))},
                    false);
    MeshCoord const a = g.at(Point(1.0, 1.4, 0)), b = g.at(Point(3.0, 1.4, 0));
    Samples forward, backward;
    MeshCollar const collar = g.collar();
    collar.getPoints(a, b, MeshCollar::Params(), curve, forward);
    collar.getPoints(b, a, MeshCollar::Params(), curve, backward);
    ASSERT_EQ(forward.size(), 4u);
    double const xs[] = {1.0, 1.5, 2.5, 3.0};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(near(forward[i].position, Point(xs[i], 1.4, 0)));
        EXPECT_TRUE(near(forward[i].side, Vector(0, 1, 0)));
        ASSERT_LT(i, backward.size());
        EXPECT_TRUE(near(backward[i].position, forward[i].position));
    }
    // An end on a curve point is not doubled; ends at one place give nothing.
    Samples onPoint;
    collar.getPoints(g.at(Point(1.5, 1.4, 0)), b, MeshCollar::Params(), curve, onPoint);
    EXPECT_EQ(onPoint.size(), 3u);
    Samples none;
    collar.getPoints(a, g.at(Point(1.0, 1.4, 0)), MeshCollar::Params(), curve, none);
    EXPECT_TRUE(none.empty());
}

TEST(MeshCollarBoundary, DistanceBetweenNeighboursBothWays) {
    Collared const g = grid();
    MeshCollar const collar = g.collar();
    MeshCoord const a = g.at(Point(1, 0, 0)), b = g.at(Point(2, 0, 0));
    int const loop = g.loopOf(Point(1, 0, 0));
    ASSERT_GE(loop, 0);
    EXPECT_NEAR(collar.getDistance(a, b, loop, true), 1.0, 1e-9);
    EXPECT_NEAR(collar.getDistance(a, b, loop, false), 13.0, 1e-9);
    EXPECT_NEAR(collar.getDistance(b, a, loop, false), 1.0, 1e-9);
    EXPECT_NEAR(collar.getDistance(g.at(Point(0.5, 0, 0)), g.at(Point(0.75, 0, 0)), loop, true), 0.25, 1e-9);
    EXPECT_NEAR(collar.getDistance(g.at(Point(0.75, 0, 0)), g.at(Point(0.5, 0, 0)), loop, true), 13.75, 1e-9);
    EXPECT_EQ(collar.getDistance(a, a, loop, true), 0.0);
}

TEST(MeshCollarBoundary, DefaultResamplingRunsFromAToBAtEvenSpacing) {
    Collared const g = grid();
    Samples out(3);
    MeshCoord const a = g.at(Point(0.5, 0, 0)), b = g.at(Point(3, 0, 0));
    g.collar().getPoints(a, b, MeshCollar::Params(), g.loopOf(Point(1, 0, 0)), true, out);
    // The path a, (1, 0), (2, 0), b has 4 points: 4 intervals of 2.5 / 4.
    ASSERT_EQ(out.size(), 5u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_TRUE(near(out[i].position, Point(0.5 + 0.625 * double(i), 0, 0)));
        EXPECT_TRUE(near(out[i].side, Vector(0, 1, 0)));
        EXPECT_TRUE(near(out[i].normal, Vector(0, 0, -1)));
    }

    // Without resampling the path's own points come out; with 10 intervals, 11 even samples.
    MeshCollar::Params raw;
    raw.useInputCount = false;
    g.collar().getPoints(a, b, raw, g.loopOf(Point(1, 0, 0)), true, out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_TRUE(near(out[1].position, Point(1, 0, 0)));
    MeshCollar::Params ten = raw;
    ten.numPoints = 10;
    g.collar().getPoints(a, b, ten, g.loopOf(Point(1, 0, 0)), true, out);
    ASSERT_EQ(out.size(), 11u);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_TRUE(near(out[i].position, Point(0.5 + 0.25 * double(i), 0, 0)));
}

// Around the corner (4, 0) walking backward from the right side to the bottom: samples on each
// side take their own edge's side where the boundary turns more than the corner angle, and blend
// the corner's two sides when the angle allows the turn.
TEST(MeshCollarBoundary, SidesFollowTheirEdgeAtCornersAndBlendOtherwise) {
    Collared const g = grid();
    MeshCoord const a = g.at(Point(4, 0.5, 0)), b = g.at(Point(3.5, 0, 0));
    int const loop = g.loopOf(Point(4, 0, 0));
    MeshCollar::Params sharp;
    Samples out;
    g.collar().getPoints(a, b, sharp, loop, false, out);
    // Path a, (4, 0), b: three intervals of 1/3.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_TRUE(near(out[1].position, Point(4, 1.0 / 6.0, 0)));
    EXPECT_TRUE(near(out[2].position, Point(4 - 1.0 / 6.0, 0, 0)));
    EXPECT_TRUE(near(out[0].side, Vector(-1, 0, 0)));
    EXPECT_TRUE(near(out[1].side, Vector(-1, 0, 0)));
    EXPECT_TRUE(near(out[2].side, Vector(0, 1, 0)));
    EXPECT_TRUE(near(out[3].side, Vector(0, 1, 0)));
    for (auto const& s : out) EXPECT_TRUE(near(s.normal, Vector(0, 0, -1)));

    MeshCollar::Params blunt;
    blunt.cornerAngle = M_PI;
    g.collar().getPoints(a, b, blunt, loop, false, out);
    ASSERT_EQ(out.size(), 4u);
    Vector const corner = Vector(-1, 1, 0).normalized();
    // At (4, 1/6): 5/6 of the way to the corner from (4, 1), whose own side is (-1, 0, 0).
    EXPECT_TRUE(near(out[1].side, (Vector(-1, 0, 0) * (1.0 / 6.0) + corner * (5.0 / 6.0)).normalized()));
    EXPECT_GT(out[1].side.y, 0.5);
    EXPECT_GT(out[2].side.x, -0.9);
    EXPECT_LT(out[2].side.x, -0.5);
}

// Ends on different loops used to walk for ever; an end inside the surface or a loop number out
// of range gives nothing too.
TEST(MeshCollarBoundary, StretchesThatDoNotExistGiveNothing) {
    Collared const g(compacttest::makeGridWithHole());
    ASSERT_EQ(g.loops.size(), 2);
    MeshCollar const collar = g.collar();
    int const outer = g.loopOf(Point(0, 0, 0));
    MeshCoord const onOuter = g.at(Point(1, 0, 0)), onHole = g.at(Point(1, 1, 0));
    MeshCoord const inside = g.at(Point(0.5, 0.7, 0));
    struct Case {
        char const* name;
        MeshCoord a, b;
        int loop;
    } const cases[] = {{"ends on two loops", onOuter, onHole, outer},
                       {"ends on two loops, hole's number", onOuter, onHole, 1 - outer},
                       {"an end inside", onOuter, inside, outer},
                       {"an invalid end", onOuter, MeshCoord(), outer},
                       {"no such loop", onOuter, g.at(Point(2, 0, 0)), 7}};
    for (Case const& c : cases) {
        for (bool forward : {true, false}) {
            Samples out(1);
            collar.getPoints(c.a, c.b, MeshCollar::Params(), c.loop, forward, out);
            EXPECT_TRUE(out.empty()) << c.name;
            EXPECT_EQ(collar.getDistance(c.a, c.b, c.loop, forward), 0.0) << c.name;
        }
    }
}

// A half-cylinder of radius 2 about the x axis, open along its two straight sides.
CompactMesh halfCylinder(double radius, int steps) {
    std::vector<vxGeom::MeshVertex> v;
    std::vector<compacttest::Tri> tris;
    for (int j = 0; j <= steps; ++j)
        for (int i = 0; i <= 4; ++i) {
            double const t = M_PI * j / steps;
            v.emplace_back(float(i), float(radius * std::cos(t)), float(radius * std::sin(t)));
        }
    for (int j = 0; j < steps; ++j)
        for (int i = 0; i < 4; ++i) {
            int const a = j * 5 + i, b = a + 1, c = a + 6, d = a + 5;
            tris.push_back({a, b, c});
            tris.push_back({a, c, d});
        }
    return compacttest::makeMesh(v, tris);
}

TEST(MeshCollarBoundary, CurvatureOfTheCrossSection) {
    double const radius = 2.0;
    Collared const c(halfCylinder(radius, 32));
    int const loop = c.loopOf(Point(1, radius, 0));
    MeshCoord const a = c.at(Point(1, radius, 0)), b = c.at(Point(3, radius, 0));
    bool const forward = c.collar().getDistance(a, b, loop, true) < 3.0;
    MeshCollar::Params params;
    params.useInputCount = false;
    params.computeCurvature = true;
    Samples out;
    std::string log;
    {
        vxOS::DebugCapture capture(vxGeom::debugChannel());
        ::testing::internal::CaptureStdout();
        c.collar().getPoints(a, b, params, loop, forward, out);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        log = capture.text();
    }
    ASSERT_EQ(out.size(), 3u);
    for (auto const& s : out) {
        EXPECT_NEAR(s.curvature, 1.0 / radius, 1e-3);
        // Across the straight side into the surface (the faces' chords tilt it a little), and
        // along the radius, orthogonal to the side.
        EXPECT_GT(s.side.z, 0.99);
        EXPECT_GT(std::fabs(s.normal.y), 0.99);
        EXPECT_NEAR(vxLinear::dot(s.normal, s.side), 0.0, 1e-9);
    }
    std::size_t lines = 0;
    for (std::size_t at = log.find("curvature: "); at != std::string::npos; at = log.find("curvature: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u) << log;

    // A flat boundary has no curvature.
    Collared const g = grid();
    g.collar().getPoints(g.at(Point(0.5, 0, 0)), g.at(Point(3, 0, 0)), params, g.loopOf(Point(1, 0, 0)), true, out);
    ASSERT_FALSE(out.empty());
    for (auto const& s : out) EXPECT_EQ(s.curvature, 0.0);
}

} // namespace
