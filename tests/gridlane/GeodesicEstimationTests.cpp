// The geodesic estimator: straightest walks against exact distances on a plane and a sphere, the
// bounds it leaves between feature curves, the edges it splits, the smoothing stencil, its error
// and the records it owns.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ElementAttributeSlots.h"
#include "FeatureEdges.h"
#include "GeodesicEstimation.h"
#include "GridlaneError.h"
#include "LogCapture.h"
#include "PrincipalDirections.h"
#include "WaveFieldFixtures.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;
using vxLinear::Vector2;
using wavefix::kPi;

namespace {

// The unit 2D direction of a world direction in a record's tangent frame.
Vector2 frameDirection(GeodesicVertexInfo const& info, Vector const& d) {
    Vector2 w(dot(d, info.frameX), dot(d, info.frameY));
    w.normalize();
    return w;
}

GeodesicVertexInfo& record(TopoMeshVertex v) {
    GeodesicVertexInfo* r = getGeodesicVertexInfo(v);
    EXPECT_NE(r, nullptr);
    return *r;
}

// An estimator whose records exist but which has measured nothing yet.
struct Walker {
    GeodesicEstimator estimator;
    explicit Walker(TopoMesh& mesh) : estimator(&mesh) { estimator.buildVertexInfos(); }
    StraightestWalk walk(TopoMeshVertex from, Vector const& direction, double limit) {
        StraightestWalk w;
        GeodesicVertexInfo const& start = record(from);
        estimator.walkStraightest(start, frameDirection(start, direction), limit, w);
        return w;
    }
};

double greatCircle(Point const& a, Point const& b, double R) {
    double c = dot(a.asVector(), b.asVector()) / (R * R);
    c = std::max(-1.0, std::min(1.0, c));
    return R * std::acos(c);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Straightest walks

TEST(StraightestWalk, OnAPlaneTheDistancesAreTheExactDistancesFromTheStart) {
    wavefix::Grid g(24, 24, 0.5);
    wavefix::setCrossEverywhere(g.mesh, Vector(1, 0, 0), Vector(0, 1, 0));
    Walker walker(g.mesh);

    // Along a grid line: every step one cell, up to the first vertex beyond the limit.
    StraightestWalk const along = walker.walk(g.at(4, 6), Vector(1, 0, 0), 3.7);
    ASSERT_EQ(along.vertices.size(), 9u);
    for (std::size_t j = 0; j < along.vertices.size(); ++j) {
        EXPECT_EQ(along.vertices[j], g.at(4 + static_cast<int>(j), 6));
        EXPECT_DOUBLE_EQ(along.distances[j], 0.5 * j);
    }
    EXPECT_EQ(along.edges.size(), 8u);
    EXPECT_EQ(along.edges[0], TopoMesh::findEdge(g.at(4, 6), g.at(5, 6)));

    // Oblique directions: each distance is the straight distance to the vertex reached, and the
    // walk keeps within a cell of the ray.
    for (double degrees : {17.0, 30.0, 63.0, 135.0, 200.0}) {
        double const r = degrees * kPi / 180.0;
        Vector const d(std::cos(r), std::sin(r), 0.0);
        TopoMeshVertex const start = g.at(12, 12);
        StraightestWalk const w = walker.walk(start, d, 4.0);
        ASSERT_GE(w.vertices.size(), 6u) << degrees;
        for (std::size_t j = 0; j < w.vertices.size(); ++j) {
            Vector const offset = w.vertices[j]->point() - start->point();
            EXPECT_NEAR(w.distances[j], offset.length(), 1e-12) << degrees;
            EXPECT_LE(std::fabs(cross(d, offset).z), 0.5 + 1e-9) << degrees;
            if (j > 0) {
                EXPECT_GT(w.distances[j], w.distances[j - 1]) << degrees;
            }
        }
        EXPECT_GT(w.distances.back(), 4.0) << degrees;
        EXPECT_LE(w.distances[w.distances.size() - 2], 4.0) << degrees;
    }
}

TEST(StraightestWalk, OnASphereTheDistancesFollowTheGreatCircleArcs) {
    // Along a meridian of a sphere built from latitude rings the walk steps from ring to ring;
    // the unfolded distance is the sum of the chords, within sin(x)/x of the arc.
    {
        double const R = 2.0;
        wavefix::UvSphere s(R, 36, 72);
        wavefix::seedCross(s.mesh, Vector(0, 0, 1));
        Walker walker(s.mesh);
        StraightestWalk const w = walker.walk(s.at(18, 5), Vector(0, 0, 1), 2.5);
        ASSERT_GE(w.vertices.size(), 8u);
        for (std::size_t j = 0; j < w.vertices.size(); ++j) {
            EXPECT_EQ(w.vertices[j], s.at(18 - static_cast<int>(j), 5));
            double const arc = greatCircle(w.vertices[0]->point(), w.vertices[j]->point(), R);
            EXPECT_NEAR(w.distances[j], arc, 2e-3 * arc + 1e-12) << j;
        }
    }
    // In any direction on a sphere of nearly equal triangles the walk zigzags, but the distance
    // it reports stays within a percent of the great-circle distance (and a tenth of an edge).
    {
        double const R = 1.0;
        wavefix::IcoSphere s(R, 4);
        wavefix::seedCross(s.mesh);
        Walker walker(s.mesh);
        double const edge = 1.0 / 16.0 * 1.05;
        int starts = 0;
        for (TopoMeshVertex start : s.mesh.vertices()) {
            if (++starts > 40) break;
            Vector const n = start->point().asVector();
            for (double degrees : {0.0, 50.0, 120.0, 250.0}) {
                Vector u = cross(n, Vector(0.3, 0.5, 0.8));
                u.normalize();
                Vector const v = cross(n, u);
                double const r = degrees * kPi / 180.0;
                StraightestWalk const w = walker.walk(start, std::cos(r) * u + std::sin(r) * v, 1.2);
                ASSERT_GE(w.vertices.size(), 10u);
                for (std::size_t j = 0; j < w.vertices.size(); ++j) {
                    double const arc = greatCircle(start->point(), w.vertices[j]->point(), R);
                    EXPECT_NEAR(w.distances[j], arc, 0.01 * arc + 0.1 * edge) << j;
                }
                // The walk keeps its heading: the last vertex lies near the great circle through
                // the start in the walk direction.
                Vector const end = w.vertices.back()->point().asVector();
                Vector plane = cross(n, std::cos(r) * u + std::sin(r) * v);
                plane.normalize();
                EXPECT_LT(std::fabs(dot(end, plane)), edge);
            }
        }
    }
}

TEST(StraightestWalk, TransportKeepsStepsInTheStartFrame) {
    // On a plane every frame is the same: a step comes out as its own coordinates.
    wavefix::Grid g(3, 3);
    Walker walker(g.mesh);
    GeodesicVertexInfo const& s = record(g.at(1, 1));
    GeodesicVertexInfo const& u = record(g.at(2, 1));
    Vector2 const step = GeodesicEstimator::transportStep(u, g.at(2, 2), s);
    Vector const world(0, 1, 0);
    EXPECT_NEAR(step.x, dot(world, s.frameX), 1e-15);
    EXPECT_NEAR(step.y, dot(world, s.frameY), 1e-15);

    // On a sphere a step from the far side of a quarter circle is turned into the start's plane
    // with its length kept.
    wavefix::UvSphere sphere(1.0, 24, 48);
    Walker onSphere(sphere.mesh);
    GeodesicVertexInfo const& equator = record(sphere.at(12, 0));
    GeodesicVertexInfo const& side = record(sphere.at(12, 12));
    Vector2 const north = GeodesicEstimator::transportStep(side, sphere.at(11, 12), equator);
    double const chord = (sphere.at(11, 12)->point() - sphere.at(12, 12)->point()).length();
    EXPECT_NEAR(north.length(), chord, 1e-9);
    // Carried along the equator, north stays north.
    Vector2 const northAtStart = frameDirection(equator, Vector(0, 0, 1));
    EXPECT_NEAR(dot(north, northAtStart), chord, 2e-3 * chord);
}

// ---------------------------------------------------------------------------------------------
// Bounds between curves

TEST(GeodesicEstimator, BetweenTwoCurvesABoundBecomesHalfTheirDistanceAlongItsDirection) {
    // A cylinder whose rims are its feature curves, the kmax direction along the axis. Every
    // free vertex sees both rims along kmax: its bound becomes half the height when that is lower,
    // and stays otherwise; the rims take the lowest bound of their free neighbours.
    struct Case {
        int rows;
        float initial;
        float expected;
    };
    for (Case const c : {Case{8, 10.0f, 2.0f}, Case{4, 0.8f, 0.8f}}) {
        wavefix::Cylinder cyl(3.0, c.rows, 40, 0.5);
        wavefix::seedCross(cyl.mesh, Vector(0, 0, 1));
        wavefix::setBoundsEverywhere(cyl.mesh, c.initial, 0.3f);
        GeodesicEstimator estimator(&cyl.mesh);
        ASSERT_TRUE(estimator.estimate());
        EXPECT_EQ(estimator.segments.size(), 2u);
        for (int j = 0; j <= c.rows; ++j)
            for (int s = 0; s < 40; ++s)
                ASSERT_EQ(getVertexKmaxWaveLengthUpperBound(cyl.at(j, s)), c.expected) << j << " " << s;
        // Along the rims nothing is found closer than the initial bound.
        EXPECT_EQ(getVertexKminWaveLengthUpperBound(cyl.at(4, 7)), 0.3f);
        EXPECT_EQ(cyl.mesh.numVertices(), (c.rows + 1) * 40);
    }
}

TEST(GeodesicEstimator, ACurveRunningAlongTheWalkDoesNotBoundIt) {
    // A strip bounded by one closed curve (its boundary). kmax at 30 degrees to the long sides
    // meets them close to parallel: both hits lie on the one curve, which runs within 45 degrees
    // of the walk, so kmax stays undecided and keeps its bound. kmin, at 120 degrees, crosses
    // them steeply and is bounded by half the width measured along it.
    wavefix::Grid g(40, 8);
    double const a = 30.0 * kPi / 180.0;
    wavefix::setCrossEverywhere(g.mesh, Vector(std::cos(a), std::sin(a), 0),
                                Vector(-std::sin(a), std::cos(a), 0));
    wavefix::setBoundsEverywhere(g.mesh, 20.0f, 20.0f);
    GeodesicEstimator estimator(&g.mesh, wavefix::testSplitRules());
    estimator.estimate();

    double const expectedKmin = 4.0 / std::sin(60.0 * kPi / 180.0);
    for (int i = 16; i <= 24; ++i)
        for (int j = 2; j <= 6; ++j) {
            EXPECT_EQ(getVertexKmaxWaveLengthUpperBound(g.at(i, j)), 20.0f) << i << " " << j;
            EXPECT_NEAR(getVertexKminWaveLengthUpperBound(g.at(i, j)), expectedKmin, 0.25) << i << " " << j;
        }
}

TEST(GeodesicEstimator, SplitsEdgesThatShortcutBetweenCurvesAndNoCurveEdge) {
    // On a triangulated strip the diagonals at two corners join two boundary vertices without
    // being boundary edges: each is split at its midpoint with its two triangles.
    wavefix::Grid g(10, 4);
    wavefix::setCrossEverywhere(g.mesh, Vector(1, 0, 0), Vector(0, 1, 0));
    wavefix::setBoundsEverywhere(g.mesh, 3.0f, 3.0f);
    int const vertices = g.mesh.numVertices(), faces = g.mesh.numFaces();
    GeodesicEstimator estimator(&g.mesh, wavefix::testSplitRules());
    estimator.estimate();

    EXPECT_EQ(g.mesh.numVertices(), vertices + 2);
    EXPECT_EQ(g.mesh.numFaces(), faces + 4);
    EXPECT_TRUE(g.mesh.validate());
    std::set<Point, bool (*)(Point const&, Point const&)> added([](Point const& p, Point const& q) {
        return p.x != q.x ? p.x < q.x : p.y < q.y;
    });
    int index = 0;
    for (TopoMeshVertex v : g.mesh.vertices())
        if (index++ >= vertices) {
            added.insert(v->point());
            EXPECT_TRUE(record(v).isFree());
        }
    EXPECT_EQ(added.count(Point(9.5, 0.5, 0)), 1u);
    EXPECT_EQ(added.count(Point(0.5, 3.5, 0)), 1u);
    // The curve is untouched: the boundary edges, and only they, carry its segment number.
    int boundary = 0;
    for (TopoMeshEdge e : g.mesh.edges()) {
        if (!e->twin()) {
            ++boundary;
            EXPECT_EQ(getEdgeIndex(e), 0);
        } else {
            EXPECT_EQ(getEdgeIndex(e), -1);
            EXPECT_EQ(getEdgeCurveType(e), 0);
        }
        EXPECT_TRUE(isEdgeVisited(e));
    }
    EXPECT_EQ(boundary, 28);
}

TEST(GeodesicEstimator, WithoutSplitRulesAShortcutEdgeIsAnError) {
    wavefix::Grid g(4, 2);
    wavefix::setCrossEverywhere(g.mesh, Vector(1, 0, 0), Vector(0, 1, 0));
    wavefix::setBoundsEverywhere(g.mesh, 3.0f, 3.0f);
    GeodesicEstimator estimator(&g.mesh);
    try {
        estimator.estimate();
        ADD_FAILURE() << "no error";
    } catch (GridlaneError* error) {
        EXPECT_STREQ(error->function, "GeodesicEstimator::splitShortcutEdges");
        delete error;
    }
}

TEST(GeodesicEstimator, AFeatureCrossTakesTheMeanOfItsNeighboursAlongTheCurves) {
    // A plus of curves inside a grid: the cross at its centre takes the mean bound of the four
    // curve vertices next to it. The edges beside the cross that join two arms are split, and the
    // new vertex joined to the cross by a diagonal does not count: it lies on no curve edge.
    wavefix::Grid g(12, 12);
    for (int k = 3; k < 9; ++k) {
        wavefix::markCurve(g.at(k, 6), g.at(k + 1, 6));
        wavefix::markCurve(g.at(6, k), g.at(6, k + 1));
    }
    wavefix::setCrossEverywhere(g.mesh, Vector(1, 0, 0), Vector(0, 1, 0));
    wavefix::setBoundsEverywhere(g.mesh, 20.0f, 20.0f);
    int const before = g.mesh.numVertices();
    GeodesicEstimator estimator(&g.mesh, wavefix::testSplitRules());
    estimator.estimate();
    // Two splits beside the cross, two at corners of the boundary.
    EXPECT_EQ(g.mesh.numVertices(), before + 4);

    TopoMeshVertex const centre = g.at(6, 6);
    EXPECT_EQ(record(centre).curveSegments.size(), 4u);
    EXPECT_EQ(record(centre).neighbours.size(), 8u);
    double sumMax = 0.0, sumMin = 0.0;
    for (TopoMeshVertex n : {g.at(5, 6), g.at(7, 6), g.at(6, 5), g.at(6, 7)}) {
        sumMax += getVertexKmaxWaveLengthUpperBound(n);
        sumMin += getVertexKminWaveLengthUpperBound(n);
    }
    EXPECT_EQ(getVertexKmaxWaveLengthUpperBound(centre), std::min(20.0f, static_cast<float>(sumMax / 4.0)));
    EXPECT_EQ(getVertexKminWaveLengthUpperBound(centre), std::min(20.0f, static_cast<float>(sumMin / 4.0)));
    EXPECT_TRUE(record(centre).kmaxFixed && record(centre).kminFixed);
    EXPECT_LT(getVertexKmaxWaveLengthUpperBound(centre), 20.0f);
}

TEST(GeodesicEstimator, ACrossWithOnlyCrossesAlongItsCurvesIsAnError) {
    // Every edge of a tetrahedron a curve: four crosses, each joined by curve edges to crosses.
    TopoMesh mesh;
    std::vector<TopoMeshVertex> const v = topotest::addTetrahedron(mesh);
    topotest::twinByReference(mesh);
    for (TopoMeshEdge e : mesh.edges()) setEdgeCurveType(e, 2);
    wavefix::seedCross(mesh);
    wavefix::setBoundsEverywhere(mesh, 1.0f, 1.0f);
    {
        GeodesicEstimator estimator(&mesh);
        try {
            estimator.estimate();
            ADD_FAILURE() << "no error";
        } catch (GridlaneError* error) {
            EXPECT_STREQ(error->message, "Error!\n");
            EXPECT_STREQ(error->function, "GeodesicEstimator::updateWaveLengthUpperBoundForFeatureCross");
            delete error;
        }
    }
    // The estimator that the error left is gone with its records.
    for (TopoMeshVertex x : v) EXPECT_EQ(getGeodesicVertexInfo(x), nullptr);
}

TEST(GeodesicEstimator, GivesTheSameBoundsOnOneThreadAndOnSixteen) {
    // The free vertices measure in a parallel loop; every result must be the same bit for bit.
    auto run = [](int threads) {
        auto g = std::make_unique<wavefix::Grid>(48, 36);
        for (int k = 8; k < 40; ++k) wavefix::markCurve(g->at(k, 18), g->at(k + 1, 18));
        for (int k = 6; k < 30; ++k) wavefix::markCurve(g->at(24, k), g->at(24, k + 1));
        double const a = 20.0 * kPi / 180.0;
        wavefix::setCrossEverywhere(g->mesh, Vector(std::cos(a), std::sin(a), 0), Vector(-std::sin(a), std::cos(a), 0));
        wavefix::setBoundsEverywhere(g->mesh, 25.0f, 12.0f);
        int const before = setParallelThreadCount(threads);
        {
            GeodesicEstimator estimator(&g->mesh, wavefix::testSplitRules());
            estimator.estimate();
        }
        setParallelThreadCount(before);
        std::vector<float> bounds;
        for (TopoMeshVertex v : g->mesh.vertices()) {
            bounds.push_back(getVertexKmaxWaveLengthUpperBound(v));
            bounds.push_back(getVertexKminWaveLengthUpperBound(v));
        }
        return bounds;
    };
    std::vector<float> const one = run(1);
    std::vector<float> const sixteen = run(16);
    ASSERT_EQ(one.size(), sixteen.size());
    int lowered = 0;
    for (std::size_t i = 0; i < one.size(); ++i) {
        ASSERT_EQ(one[i], sixteen[i]) << i;
        lowered += one[i] < (i % 2 == 0 ? 25.0f : 12.0f);
    }
    EXPECT_GT(lowered, static_cast<int>(one.size()) / 4);
}

// ---------------------------------------------------------------------------------------------
// Smoothing stencil

TEST(GeodesicEstimator, WithoutFeaturesOnlyTheStencilLowersBounds) {
    wavefix::Torus t(24, 12);
    wavefix::seedCross(t.mesh);
    wavefix::setBoundsEverywhere(t.mesh, 1.0f, 1.0f);
    TopoMeshVertex const low = t.mesh.firstVertex()->nextInList()->nextInList();
    setVertexKmaxWaveLengthUpperBound(low, 0.25f);
    setVertexKminWaveLengthUpperBound(low, 0.25f);

    GeodesicEstimator estimator(&t.mesh);
    estimator.estimate();

    // Every vertex in mesh order, each with equal neighbour weights and no own weight.
    ASSERT_EQ(static_cast<int>(estimator.smoothingList.size()), t.mesh.numVertices());
    std::size_t k = 0;
    for (TopoMeshVertex v : t.mesh.vertices()) {
        EXPECT_EQ(estimator.smoothingList[k++], v);
        GeodesicVertexInfo const& r = record(v);
        std::size_t const n = r.neighbours.size();
        ASSERT_EQ(r.kmaxWeights.size(), n + 1);
        for (std::size_t j = 0; j < n; ++j) {
            EXPECT_DOUBLE_EQ(r.kmaxWeights[j], 1.0 / n);
            EXPECT_DOUBLE_EQ(r.kminWeights[j], 1.0 / n);
        }
        EXPECT_EQ(r.kmaxWeights[n], 0.0);
        EXPECT_EQ(r.kminWeights[n], 0.0);
        // Nothing rises.
        EXPECT_LE(getVertexKmaxWaveLengthUpperBound(v), 1.0f);
        EXPECT_LE(getVertexKminWaveLengthUpperBound(v), 1.0f);
    }
    // The low bounds keep their value and spread to the neighbours.
    EXPECT_EQ(getVertexKmaxWaveLengthUpperBound(low), 0.25f);
    EXPECT_EQ(getVertexKminWaveLengthUpperBound(low), 0.25f);
    for (TopoMeshVertex n : record(low).neighbours) {
        EXPECT_LT(getVertexKmaxWaveLengthUpperBound(n), 1.0f);
        EXPECT_LT(getVertexKminWaveLengthUpperBound(n), 1.0f);
    }
    // Bounds are only ever replaced by means of bounds: with kmax bounds of 2 and kmin bounds of 1
    // no kmin bound moves, and kmax bounds move (where a neighbour's kmin matches) within [1, 2].
    wavefix::Torus even(24, 12);
    wavefix::seedCross(even.mesh);
    wavefix::setBoundsEverywhere(even.mesh, 2.0f, 1.0f);
    GeodesicEstimator flat(&even.mesh);
    flat.estimate();
    for (TopoMeshVertex v : even.mesh.vertices()) {
        EXPECT_EQ(getVertexKminWaveLengthUpperBound(v), 1.0f);
        EXPECT_LE(getVertexKmaxWaveLengthUpperBound(v), 2.0f);
        EXPECT_GE(getVertexKmaxWaveLengthUpperBound(v), 1.0f);
    }
}

TEST(GeodesicEstimator, FixedVerticesAnchorTheStencilAndTheListGrowsOutwardFromThem) {
    wavefix::Cylinder cyl(3.0, 8, 40, 0.5);
    wavefix::seedCross(cyl.mesh, Vector(0, 0, 1));
    wavefix::setBoundsEverywhere(cyl.mesh, 10.0f, 0.3f);
    GeodesicEstimator estimator(&cyl.mesh);
    estimator.estimate();

    // The rims are fixed: they open the list, in mesh order, and keep their own values.
    ASSERT_EQ(static_cast<int>(estimator.smoothingList.size()), cyl.mesh.numVertices());
    for (int s = 0; s < 40; ++s) {
        EXPECT_EQ(estimator.smoothingList[static_cast<std::size_t>(s)], cyl.at(0, s));
        EXPECT_EQ(estimator.smoothingList[static_cast<std::size_t>(40 + s)], cyl.at(8, s));
        GeodesicVertexInfo const& rim = record(cyl.at(0, s));
        std::size_t const n = rim.neighbours.size();
        EXPECT_EQ(rim.kmaxWeights[n], 1.0);
        for (std::size_t j = 0; j < n; ++j) EXPECT_EQ(rim.kmaxWeights[j], 0.0);
    }
    // Next come the rings beside the rims; a free vertex weighs a fixed neighbour five times.
    std::set<TopoMeshVertex> secondWave(estimator.smoothingList.begin() + 80, estimator.smoothingList.begin() + 160);
    for (int s = 0; s < 40; ++s) {
        EXPECT_EQ(secondWave.count(cyl.at(1, s)), 1u);
        EXPECT_EQ(secondWave.count(cyl.at(7, s)), 1u);
    }
    GeodesicVertexInfo const& free = record(cyl.at(1, 3));
    double fixedWeight = 0.0, freeWeight = 0.0;
    for (std::size_t j = 0; j < free.neighbours.size(); ++j) {
        if (record(free.neighbours[j]).kmaxFixed)
            fixedWeight = free.kmaxWeights[j];
        else
            freeWeight = free.kmaxWeights[j];
    }
    EXPECT_DOUBLE_EQ(fixedWeight, 5.0 * freeWeight);
    for (TopoMeshVertex v : estimator.smoothingList) EXPECT_TRUE(isVertexVisited(v));
}

// ---------------------------------------------------------------------------------------------
// Records

TEST(GeodesicEstimator, FreesOnlyItsOwnRecordsWhateverTheSlotsHoldAtTheEnd) {
    wavefix::Torus t(16, 8);
    wavefix::seedCross(t.mesh);
    wavefix::setBoundsEverywhere(t.mesh, 1.0f, 1.0f);
    {
        GeodesicEstimator estimator(&t.mesh);
        estimator.estimate();
        // A later stage numbers the vertices while the estimator still exists.
        int index = 0;
        for (TopoMeshVertex v : t.mesh.vertices()) setVertexIndex(v, index++);
    }
    for (TopoMeshVertex v : t.mesh.vertices()) EXPECT_EQ(getGeodesicVertexInfo(v), nullptr);

    // Numbers written before any record exists are no records either.
    {
        GeodesicEstimator estimator(&t.mesh);
        int index = 100;
        for (TopoMeshVertex v : t.mesh.vertices()) setVertexIndex(v, index++);
    }
    for (TopoMeshVertex v : t.mesh.vertices()) EXPECT_EQ(getGeodesicVertexInfo(v), nullptr);

    // A null mesh gives an estimator that does nothing.
    GeodesicEstimator none(nullptr);
    EXPECT_TRUE(none.estimate());
}
