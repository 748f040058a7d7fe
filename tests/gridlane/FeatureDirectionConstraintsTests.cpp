// Feature direction constraints: the cross-frame fit, the chord directions along curves, corners at
// junctions and bends (and their suppression), curve directions, the blending near curves, the
// strip limits, the move of the host's constraints to the working vertices, and the pipeline's
// phases 8 and 9.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Diagnostics.h"
#include "DirectionFieldGeometry.h"
#include "Driver.h"
#include "ElementAttributeSlots.h"
#include "FeatureDirectionConstraints.h"
#include "FrontEndFixtures.h"
#include "InterfaceImp.h"
#include "LogCapture.h"
#include "Parameters.h"
#include "PrincipalDirections.h"
#include "lattix/TopoMesh.h"
#include "platform/TopoMeshFixtures.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshVertex;
using vxLinear::Normal;
using vxLinear::Point;
using vxLinear::Vector;

namespace {

constexpr double kPi = 3.14159265358979323846;

::testing::AssertionResult near(Vector const& a, Vector const& b, double tol = 1e-6) {
    if (vxLinear::equivalent(a, b, tol)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

Vector atAngle(double degrees) {
    double const a = degrees * kPi / 180.0;
    return Vector(std::cos(a), std::sin(a), 0.0);
}

// A twinned triangulated grid of nx by ny unit cells in the z = 0 plane; vertex (i, j) at (i, j, 0)
// is number j (nx + 1) + i. Curves are marked on its edges.
struct Grid {
    TopoMesh mesh;
    topofix::Grid g;
    Grid(int nx, int ny) { g = topofix::makeGrid(mesh, nx, ny, true); }
    TopoMeshVertex at(int i, int j) const { return g.at(i, j); }
    std::size_t number(int i, int j) const { return static_cast<std::size_t>(j * (g.nx + 1) + i); }
    std::size_t size() const { return g.v.size(); }
    // Marks the edges of the polyline through the given grid points with a curve type.
    void curve(std::vector<std::pair<int, int>> const& points, int type = 2) {
        for (std::size_t k = 1; k < points.size(); ++k) {
            TopoMeshEdge e = TopoMesh::findEdge(at(points[k - 1].first, points[k - 1].second),
                                                at(points[k].first, points[k].second));
            ASSERT_TRUE(e);
            setEdgeCurveType(e, type);
        }
    }
    void row(int j, int from, int to) {
        std::vector<std::pair<int, int>> p;
        for (int i = from; i <= to; ++i) p.push_back({i, j});
        curve(p);
    }
    void column(int i, int from, int to) {
        std::vector<std::pair<int, int>> p;
        for (int j = from; j <= to; ++j) p.push_back({i, j});
        curve(p);
    }
};

// The stage's arrays, with host values that show what the stage leaves alone.
struct Constraints {
    vx::vector<Vector> directions;
    vx::vector<float> weights;
    vx::vector<float> limits;
    static constexpr float kHostWeight = 0.25f;
    static constexpr float kDriverLimit = 10.0f; // a tenth of the diagonal 100 passed below
    explicit Constraints(std::size_t n)
        : directions(n, Vector(0.0, 0.0, 1.0)), weights(n, kHostWeight), limits(2 * n, kDriverLimit) {}
};

struct Setup {
    float faceSize = 0.0f;
    float characteristicSize = 10.0f;
    float ratio = 0.0f;
};

void build(TopoMesh& mesh, Constraints& c, Setup const& s) {
    Gridlane::Parameters p;
    p.faceSize = s.faceSize;
    p.featureConstraintRatio = s.ratio;
    DiagnosticRecord::instance()->reset();
    buildFeatureDirectionConstraints(&mesh, s.characteristicSize, 100.0f, &p, c.directions, c.weights, c.limits);
}

std::vector<Point> regionPoints() {
    auto const& r = DiagnosticRecord::instance()->regionPoints;
    return {r.begin(), r.end()};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The cross-frame fit

TEST(CrossFrame, FitsTheDirectionsModuloQuarterTurns) {
    Grid grid(4, 4);
    TopoMeshVertex const v = grid.at(2, 2); // normal +z
    struct Case {
        char const* what;
        std::vector<Vector> directions;
        Vector dir1;
    };
    Case const cases[] = {
        {"one direction: its tangent part", {Vector(1, 1, 0.5)}, Vector(1, 1, 0).normalized()},
        {"the four arms of one cross: the first arm that gets a vote",
         {atAngle(0), atAngle(90), atAngle(180), atAngle(270)},
         atAngle(90)},
        {"spread evenly about the first", {atAngle(0), atAngle(10), atAngle(80)}, atAngle(0)},
        {"the mean of the offsets", {atAngle(20), atAngle(40)}, atAngle(30)},
        {"a mean across the wrap of the quarter turn",
         {atAngle(40), atAngle(50), atAngle(-40)},
         atAngle(40 + 20.0 / 3)},
        {"the later directions vote for the opposite arm",
         {atAngle(5), atAngle(185), atAngle(175)},
         atAngle(185 - 10.0 / 3)},
    };
    for (Case const& c : cases) {
        Vector d1, d2;
        calculateCrossFrameFromDirections(v, c.directions, d1, d2);
        EXPECT_TRUE(near(d1, c.dir1, 1e-5)) << c.what;
        EXPECT_TRUE(near(d2, cross(Vector(0, 0, 1), d1), 1e-12)) << c.what;
    }
}

TEST(CrossFrame, TiltedSurfaceGivesATangentFrame) {
    Grid grid(4, 4);
    for (TopoMeshVertex v : grid.mesh.vertices())
        grid.mesh.setPoint(v, Point(v->point().x, v->point().y, 0.5 * v->point().x));
    TopoMeshVertex const v = grid.at(2, 2);
    Vector const n(vertexNormal(v));
    std::vector<std::vector<Vector>> const lists = {{Vector(1, 0, 0)},
                                                    {Vector(1, 0, 0), Vector(0, 1, 0), Vector(1, 0.1, 0)}};
    for (std::vector<Vector> const& directions : lists) {
        Vector d1, d2;
        calculateCrossFrameFromDirections(v, directions, d1, d2);
        EXPECT_NEAR(d1.length(), 1.0, 1e-12);
        EXPECT_NEAR(dot(d1, n), 0.0, 1e-12);
        EXPECT_TRUE(near(d2, cross(n, d1), 1e-12));
    }
}

TEST(CrossFrame, FallsBackWhenNothingCanBeProjected) {
    Grid grid(2, 2);
    TopoMesh lone;
    TopoMeshVertex const isolated = lone.allocVertex(Point(0, 0, 0));
    struct Case {
        char const* what;
        TopoMeshVertex v;
        std::vector<Vector> directions;
    };
    Case const cases[] = {
        {"first direction along the normal", grid.at(1, 1), {Vector(0, 0, 2), Vector(1, 0, 0)}},
        {"a later direction along the normal", grid.at(1, 1), {Vector(1, 0, 0), Vector(0, 0, -1)}},
        {"a zero direction", grid.at(1, 1), {Vector(1, 0, 0), Vector()}},
        {"no normal", isolated, {Vector(1, 0, 0)}},
        {"no direction", grid.at(1, 1), {}},
    };
    for (Case const& c : cases) {
        Vector d1(5, 5, 5), d2(5, 5, 5);
        calculateCrossFrameFromDirections(c.v, c.directions, d1, d2);
        EXPECT_EQ(d1, Vector(1, 0, 0)) << c.what;
        EXPECT_EQ(d2, Vector(0, 1, 0)) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Chords along a curve

TEST(CurveChords, FollowTheCurveUpToItsReach) {
    Grid grid(10, 6);
    grid.curve({{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {6, 4}, {6, 5}});
    Gridlane::Parameters p;
    struct Case {
        char const* what;
        float faceSize;
        std::pair<int, int> from, towards;
        std::vector<Vector> chords;
    };
    Vector const x(1, 0, 0);
    Case const cases[] = {
        {"no face size: nothing", 0.0f, {2, 3}, {3, 3}, {}},
        {"first edge beyond the reach: nothing", 0.7f, {2, 3}, {3, 3}, {}},
        {"three vertices within 1.414 * 2.5", 2.5f, {2, 3}, {3, 3}, {x, x, x}},
        {"the other way, to the curve's end", 2.5f, {2, 3}, {1, 3}, {-x}},
        {"round the bend", 2.5f, {4, 3}, {5, 3}, {x, x, Vector(2, 1, 0).normalized()}},
    };
    for (Case const& c : cases) {
        p.faceSize = c.faceSize;
        vx::vector<Vector> out;
        collectCurveChordDirections(&grid.mesh, &p, grid.at(c.from.first, c.from.second),
                                    grid.at(c.towards.first, c.towards.second), out);
        ASSERT_EQ(out.size(), c.chords.size()) << c.what;
        for (std::size_t k = 0; k < out.size(); ++k) EXPECT_TRUE(near(out[k], c.chords[k], 1e-12)) << c.what;
    }

    // A corner ends the walk after its own chord.
    setVertexCorner(grid.at(4, 3), true);
    p.faceSize = 2.5f;
    vx::vector<Vector> out;
    collectCurveChordDirections(&grid.mesh, &p, grid.at(2, 3), grid.at(3, 3), out);
    EXPECT_EQ(out.size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Corners and curve directions

// Without a face size, or with one whose reach (1.414 times it) is shorter than every curve edge,
// no chord is measured: curve and boundary vertices get the zero direction with weight 1, bends
// are never corners, junctions are.
TEST(FeatureConstraints, WithoutChordsOnlyJunctionsAreCorners) {
    for (float faceSize : {0.0f, 0.7f}) {
        Grid grid(6, 6);
        grid.row(3, 0, 6);
        Constraints c(grid.size());
        build(grid.mesh, c, {faceSize, 10.0f, 0.0f});
        for (int j = 0; j <= 6; ++j)
            for (int i = 0; i <= 6; ++i) {
                std::size_t const k = grid.number(i, j);
                bool const onCurve = i == 0 || i == 6 || j == 0 || j == 6 || j == 3;
                bool const junction = j == 3 && (i == 0 || i == 6);
                EXPECT_EQ(getVertexIndex(grid.at(i, j)), static_cast<int>(k));
                EXPECT_EQ(isVertexCorner(grid.at(i, j)), junction) << i << ", " << j;
                EXPECT_EQ(c.directions[k], onCurve ? Vector() : Vector(0, 0, 1)) << i << ", " << j;
                EXPECT_EQ(c.weights[k], onCurve ? 1.0f : Constraints::kHostWeight);
            }
        EXPECT_EQ(regionPoints(), (std::vector<Point>{Point(0, 3, 0), Point(6, 3, 0)})) << faceSize;
        // No reach for the blending: the limits keep the driver's values.
        for (float limit : c.limits) EXPECT_EQ(limit, Constraints::kDriverLimit);
    }
}

// Curve vertices follow their curve; the grid's corners are sharp bends and the row's ends are
// junctions: all of them corners, listed in vertex order.
TEST(FeatureConstraints, CurvesGiveDirectionsBendsAndJunctionsGiveCorners) {
    Grid grid(6, 6);
    grid.row(3, 0, 6);
    Constraints c(grid.size());
    build(grid.mesh, c, {1.5f, 10.0f, 0.0f});
    std::vector<Point> const corners = {Point(0, 0, 0), Point(6, 0, 0), Point(0, 3, 0),
                                        Point(6, 3, 0), Point(0, 6, 0), Point(6, 6, 0)};
    EXPECT_EQ(regionPoints(), corners);
    for (int j = 0; j <= 6; ++j)
        for (int i = 0; i <= 6; ++i) {
            TopoMeshVertex const v = grid.at(i, j);
            EXPECT_EQ(isVertexCorner(v), std::count(corners.begin(), corners.end(), v->point()) == 1);
            std::size_t const k = grid.number(i, j);
            bool const alongX = (j == 0 || j == 3 || j == 6) && i > 0 && i < 6;
            bool const alongY = (i == 0 || i == 6) && j > 0 && j < 6 && j != 3;
            if (alongX) {
                EXPECT_NEAR(std::fabs(c.directions[k].x), 1.0, 1e-12) << i << ", " << j;
            }
            if (alongY) {
                EXPECT_NEAR(std::fabs(c.directions[k].y), 1.0, 1e-12) << i << ", " << j;
            }
            if (alongX || alongY) {
                EXPECT_EQ(c.weights[k], 1.0f);
            }
        }
}

// Of two junctions closer than the face size along a curve, the first in vertex order stays
// listed; the other stays a corner but is not listed.
TEST(FeatureConstraints, CloseJunctionsListOnlyTheFirst) {
    Grid grid(6, 6);
    grid.row(3, 0, 6);
    grid.column(2, 0, 6);
    grid.column(3, 0, 6);
    Constraints c(grid.size());
    build(grid.mesh, c, {1.5f, 10.0f, 0.0f});
    EXPECT_EQ(regionPoints(), (std::vector<Point>{Point(0, 0, 0), Point(2, 0, 0), Point(6, 0, 0), Point(0, 3, 0),
                                                  Point(2, 3, 0), Point(6, 3, 0), Point(0, 6, 0), Point(2, 6, 0),
                                                  Point(6, 6, 0)}));
    for (auto const& [i, j] : std::vector<std::pair<int, int>>{{3, 0}, {3, 3}, {3, 6}})
        EXPECT_TRUE(isVertexCorner(grid.at(i, j))) << i << ", " << j;
}

// A bend is a corner only when its two branches leave at an angle: a straight curve has none.
TEST(FeatureConstraints, StraightCurveThroughAVertexMakesNoCorner) {
    Grid grid(8, 8);
    grid.curve({{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}});                 // straight
    grid.curve({{1, 5}, {2, 5}, {3, 5}, {4, 5}, {4, 6}, {4, 7}});                 // a right angle at (4, 5)
    Constraints c(grid.size());
    build(grid.mesh, c, {1.5f, 10.0f, 0.0f});
    for (int i = 2; i <= 5; ++i) EXPECT_FALSE(isVertexCorner(grid.at(i, 2))) << i;
    EXPECT_TRUE(isVertexCorner(grid.at(4, 5)));
    EXPECT_FALSE(isVertexCorner(grid.at(3, 5)));
    std::vector<Point> const r = regionPoints();
    EXPECT_EQ(std::count(r.begin(), r.end(), Point(4, 5, 0)), 1);
}

// ---------------------------------------------------------------------------------------------
// Blending near curves and strip limits

TEST(FeatureConstraints, VerticesNearACurveTakeItsDirectionWithADistanceWeight) {
    Grid grid(12, 12);
    grid.row(6, 0, 12);
    Constraints c(grid.size());
    build(grid.mesh, c, {1.5f, 10.0f, 0.25f}); // reach 2.5
    float const reach = 10.0f * 0.25f;
    for (int j : {5, 4}) {
        std::size_t const k = grid.number(6, j);
        EXPECT_NEAR(std::fabs(c.directions[k].x), 1.0, 1e-12);
        EXPECT_EQ(c.weights[k], std::clamp(1.0f - static_cast<float>(6 - j) * (1.0f / reach), 0.0f, 1.0f));
    }
    // Out of reach of the row and of the boundary: the host's values stay.
    std::size_t const far = grid.number(6, 3);
    EXPECT_EQ(c.directions[far], Vector(0, 0, 1));
    EXPECT_EQ(c.weights[far], Constraints::kHostWeight);
}

// Near two curves a quarter turn apart the blend stays within an eighth of a turn of the best
// source's direction (the nearest curve vertex, the first in vertex order among equals), and the
// weight is the best source's.
TEST(FeatureConstraints, BlendOfQuarterTurnDirectionsStaysNearTheBestSource) {
    Grid grid(10, 10);
    grid.row(5, 0, 10);
    grid.column(5, 0, 10);
    Constraints c(grid.size());
    build(grid.mesh, c, {1.5f, 10.0f, 0.25f}); // reach 2.5
    for (auto const& [i, j] : std::vector<std::pair<int, int>>{{6, 6}, {7, 6}, {4, 7}, {6, 3}, {7, 7}}) {
        std::size_t const k = grid.number(i, j);
        Vector const d = c.directions[k];
        EXPECT_NEAR(d.length(), 1.0, 1e-9);
        EXPECT_NEAR(d.z, 0.0, 1e-12);
        std::size_t best = 0;
        double nearest = 1e9;
        for (int jj = 0; jj <= 10; ++jj)
            for (int ii = 0; ii <= 10; ++ii) {
                if (ii != 5 && jj != 5) continue;
                double const distance = std::hypot(ii - i, jj - j);
                if (distance < nearest || (distance == nearest && grid.number(ii, jj) < best)) {
                    nearest = distance;
                    best = grid.number(ii, jj);
                }
            }
        EXPECT_GE(dot(d, c.directions[best]), std::cos(kPi / 4) - 1e-9) << i << ", " << j;
        float const w = 1.0f - static_cast<float>(nearest) * (1.0f / 2.5f);
        EXPECT_EQ(c.weights[k], w) << i << ", " << j;
    }
}

// Every source of a vertex weighs 0 after rounding (just inside the reach): the blend has no total
// to divide by. The vertex keeps the best source's direction with weight 0, not a NaN.
TEST(FeatureConstraints, SourcesWithoutWeightLeaveTheBestDirection) {
    // A reach and a distance just below it for which 1 - H (1/u) rounds to 0 in single precision.
    float const reach = 1.56208098f;
    float const h = 1.56208086f;
    ASSERT_EQ(std::clamp(1.0f - h * (1.0f / reach), 0.0f, 1.0f), 0.0f);

    TopoMesh mesh;
    TopoMeshVertex const centre = mesh.allocVertex(Point(0, 0, 0));
    Point const rim[4] = {Point(h, 0, 0), Point(0, h, 0), Point(-h, 0, 0), Point(0, -h, 0)};
    TopoMeshVertex r[4];
    for (int k = 0; k < 4; ++k) r[k] = mesh.allocVertex(rim[k]);
    for (int k = 0; k < 4; ++k) mesh.allocTriangle(centre, r[k], r[(k + 1) % 4]);
    topofix::twinAll(mesh);

    Constraints c(5);
    build(mesh, c, {2.0f, reach, 1.0f});
    Vector const d = c.directions[0];
    ASSERT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z));
    EXPECT_NEAR(d.length(), 1.0, 1e-12);
    EXPECT_TRUE(near(d, c.directions[1], 1e-12)); // the first source, the rim vertex on +x
    EXPECT_EQ(c.weights[0], 0.0f);
}

// Two parallel feature curves 2 apart form a strip: a vertex inside it gets its second limit
// lowered by the nearest sources; outside any strip both limits are a tenth of the diagonal.
TEST(FeatureConstraints, NarrowStripsLowerTheWaveLengthLimits) {
    auto strip = [](float faceSize) {
        auto grid = std::make_unique<Grid>(10, 10);
        grid->row(4, 0, 10);
        grid->row(6, 0, 10);
        auto c = std::make_unique<Constraints>(grid->size());
        build(grid->mesh, *c, {faceSize, 10.0f, 0.25f}); // reach 2.5, diagonal 100
        return std::make_pair(std::move(grid), std::move(c));
    };
    float const reach = 2.5f, width = 2.0f, e = 10.0f;
    auto limitAt = [&](float distance) {
        float const w = std::clamp(1.0f - distance * (1.0f / reach), 0.0f, 1.0f);
        return w > 0.5f ? width * (3.0f - 2.0f * w) : (4.0f * width - 2.0f * e) * w + e;
    };
    {
        auto const [grid, c] = strip(2.0f);
        std::size_t const inside = grid->number(5, 5);
        float const expected = std::min({limitAt(1.0f), limitAt(static_cast<float>(std::sqrt(2.0))),
                                         limitAt(static_cast<float>(std::sqrt(5.0)))});
        EXPECT_EQ(c->limits[2 * inside + 1], expected);
        EXPECT_EQ(c->limits[2 * inside], e);
        std::size_t const outside = grid->number(5, 1); // near the boundary only
        EXPECT_EQ(c->limits[2 * outside], e);
        EXPECT_EQ(c->limits[2 * outside + 1], e);
    }
    {
        // With a face size of 30 a width of 2 is below a tenth of it: no strip.
        auto const [grid, c] = strip(30.0f);
        std::size_t const inside = grid->number(5, 5);
        EXPECT_EQ(c->limits[2 * inside], e);
        EXPECT_EQ(c->limits[2 * inside + 1], e);
    }
}

// A closed mesh without curves has nothing to constrain; arrays too short for the mesh are refused
// with a log line and left as they are.
TEST(FeatureConstraints, NothingToDoAndArraysTooShort) {
    LogCapture log;
    TopoMesh cube;
    topofix::makeCube(cube);
    Constraints c(8);
    build(cube, c, {1.0f, 10.0f, 0.25f});
    for (std::size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(c.directions[k], Vector(0, 0, 1));
        EXPECT_EQ(c.weights[k], Constraints::kHostWeight);
    }
    for (float limit : c.limits) EXPECT_EQ(limit, Constraints::kDriverLimit);
    EXPECT_TRUE(regionPoints().empty());
    EXPECT_TRUE(log.text().empty());

    Grid grid(3, 3);
    Constraints shortArrays(grid.size() - 1);
    build(grid.mesh, shortArrays, {1.0f, 10.0f, 0.25f});
    EXPECT_TRUE(LogCapture::contains("Feature direction constraints: the constraint arrays hold 15 directions, 15 "
                                     "weights and 30 limits for 16 vertices; nothing is built\n"));
    for (float w : shortArrays.weights) EXPECT_EQ(w, Constraints::kHostWeight);
}

// ---------------------------------------------------------------------------------------------
// The host's constraints on the working vertices

TEST(ConstraintRemap, MovesInputEntriesToTheWorkingNumbering) {
    Vector const a(1, 0, 0), b(0, 1, 0), c(0, 0, 1), d(1, 1, 0);
    struct Case {
        char const* what;
        vx::vector<int> map;
        int working;
        vx::vector<Vector> directions;
        vx::vector<float> weights;
        vx::vector<Vector> expectedDirections;
        vx::vector<float> expectedWeights;
    };
    Case const cases[] = {
        {"an unused first vertex moves the others down",
         {-1, 0, 1, 2}, 3, {a, b, c, d}, {1, 2, 3, 4}, {b, c, d}, {2, 3, 4}},
        {"vertices added by later phases get none", {0, 1}, 4, {a, b}, {1, 2}, {a, b, {}, {}}, {1, 2, 0, 0}},
        {"the host set fewer entries than vertices", {0, -1, 1, 2}, 3, {a}, {1, 2}, {a, {}, {}}, {1, 0, 0}},
        {"no constraints at all", {0, 1, 2}, 3, {}, {}, {{}, {}, {}}, {0, 0, 0}},
        {"no map: the numbering stays", {}, 2, {a, b, c}, {1}, {a, b}, {1, 0}},
    };
    for (Case const& k : cases) {
        vx::vector<Vector> directions = k.directions;
        vx::vector<float> weights = k.weights;
        remapConstraintsToWorkingVertices(k.map, k.working, directions, weights);
        EXPECT_EQ(directions, k.expectedDirections) << k.what;
        EXPECT_EQ(weights, k.expectedWeights) << k.what;
    }
}

namespace {

// Five input vertices of which the first is used by no face: a square of two triangles over 1..4.
void setSquareWithUnusedVertex(Gridlane::Interface& engine) {
    engine.setNumVertices(5);
    engine.setVertexPosition(0, 9.0f, 9.0f, 9.0f);
    engine.setVertexPosition(1, 0.0f, 0.0f, 0.0f);
    engine.setVertexPosition(2, 1.0f, 0.0f, 0.0f);
    engine.setVertexPosition(3, 1.0f, 1.0f, 0.0f);
    engine.setVertexPosition(4, 0.0f, 1.0f, 0.0f);
    engine.setNumFaces(2);
    engine.setTriangleCorners(0, 1, 2, 3);
    engine.setTriangleCorners(1, 1, 3, 4);
}

} // namespace

// Phase 8 moves the host's constraints to the working numbering and sizes them to the working
// vertices (here one fewer than the input's).
TEST(ConstraintRemap, Phase8KeepsTheWorkingNumbering) {
    Gridlane::Interface engine;
    setSquareWithUnusedVertex(engine);
    engine.setVertexDirectionConstraint(3, 0.0f, 1.0f, 0.0f, 0.75f);
    frontend_test::FakePipeline fake;
    fake.install(engine);
    ASSERT_TRUE(engine.process(static_cast<Gridlane::Interface::Phase>(8)));
    InterfaceImp const& imp = frontend_test::imp(engine);
    ASSERT_EQ(imp.mesh->numVertices(), 4);
    EXPECT_EQ(imp.constraintDirections, (vx::vector<Vector>{{}, {}, Vector(0, 1, 0), {}}));
    EXPECT_EQ(imp.constraintWeights, (vx::vector<float>{0, 0, 0.75f, 0}));
    EXPECT_EQ(imp.waveLengthLimits.size(), 8u);
}

// The engine's own stages 8 and 9 run in the pipeline and log their cost lines.
TEST(ConstraintRemap, BuiltInPhases8And9RunAndLogTheirCost) {
    StageHooks const builtIn = builtInStageHooks();
    ASSERT_TRUE(builtIn.buildFeatureDirectionConstraints);
    ASSERT_TRUE(builtIn.calculatePrincipalDirections);

    LogCapture log;
    Gridlane::Interface engine;
    frontend_test::setGridInput(engine, 4, 4, false);
    frontend_test::FakePipeline fake;
    fake.install(engine);
    InterfaceImp& imp = frontend_test::imp(engine);
    imp.hooks.buildFeatureDirectionConstraints = builtIn.buildFeatureDirectionConstraints;
    imp.hooks.calculatePrincipalDirections = builtIn.calculatePrincipalDirections;
    ASSERT_TRUE(engine.process(static_cast<Gridlane::Interface::Phase>(9)));
    EXPECT_EQ(LogCapture::count("## Feature direction constraint build cost: "), 1);
    EXPECT_EQ(LogCapture::count("## Principal direction cost: "), 1);
    // The grid's boundary vertices are constrained, its corners listed, its vertices estimated.
    EXPECT_EQ(imp.constraintWeights[0], 1.0f);
    for (vxGeom::TopoMeshVertex v : imp.mesh->vertices()) {
        float kmax = 1, kmin = 1;
        getVertexCurvatures(v, kmax, kmin);
        EXPECT_EQ(kmax, 0.0f);
        EXPECT_EQ(kmin, 0.0f);
    }
}
