// Measures: areas on positions and texture coordinates, under placements and over arrangements;
// boxes of arrangements; longest edges in 3D and 2D; mass properties against closed forms for a
// box and a sphere; results independent of the pool's thread count.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <vector>

#include "CompactTestMeshes.h"
#include "formwork/analysis/MeshMassCalculator.h"
#include "formwork/analysis/MeshMeasures.h"
#include "formwork/planar/Primitives.h"
#include "lattix/DebugChannel.h"
#include "spatial/SpatialFixture.h"

using namespace vxGeom;
using namespace compacttest;
using vxLinear::AffineMatrix;
using vxLinear::AffineMatrixFlt;

namespace {

CompactMesh unitRightTriangle() {
    CompactMesh m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    MeshUV* uv = m.allocUVArray();
    uv[0] = MeshUV(0, 0);
    uv[1] = MeshUV(1, 0);
    uv[2] = MeshUV(0, 1);
    return m;
}

// Areas grow with the square of s: the unit right triangle's 0.5 becomes 2.0 under scaled(2.0f).
AffineMatrixFlt scaled(float s) { return AffineMatrixFlt(AffineMatrix::scaling(s, s, s)); }

// The ranges go in as one row per axis, each row low end first, so the expected values can be
// worked out from the same six numbers.
CompactMesh cuboid(float x0, float x1, float y0, float y1, float z0, float z1) {
    float const r[3][2] = {{x0, x1}, {y0, y1}, {z0, z1}};
    CompactMesh m;
    constructCuboid(r, m);
    return m;
}

// Taking the vector by value lets each mesh be moved into its own reference. The caller's meshes
// are left alone unless they are moved in, as the sphere and the inward cube are below.
vx::list<vx::Reference<CompactMesh>> listOf(std::vector<CompactMesh> meshes) {
    vx::list<vx::Reference<CompactMesh>> out;
    for (CompactMesh& m : meshes) out.push_back(vx::makeReference<CompactMesh>(std::move(m)));
    return out;
}

// Corner 0 stays and corners 1 and 2 change places, which turns the cyclic order around while the
// vertices stay where they are.
void reverseWinding(CompactMesh& m) {
    for (int t = 0; t < m.getNumTriangles(); ++t) std::swap(m.getTriangles()[t][1], m.getTriangles()[t][2]);
}

} // namespace

TEST(MeshArea, ChannelsAndPlacements) {
    CompactMesh tri = unitRightTriangle();
    CompactMesh bare = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    // The channel is held as an int so that the bare number 1 can stand beside the named
    // constants; it is cast only at the call.
    struct Case {
        char const* name;
        MeshPlacement placement;
        int channel;
        float area;
    } const cases[] = {
        {"positions", {AffineMatrixFlt::Identity, &tri}, mcPositions, 0.5f},
        {"positions scaled by 2", {scaled(2.0f), &tri}, mcPositions, 2.0f},
        {"uvs whatever the placement", {scaled(2.0f), &tri}, mcUVs, 0.5f},
        {"channel 1", {AffineMatrixFlt::Identity, &tri}, 1, 0.0f},
        {"second texture set (absent)", {AffineMatrixFlt::Identity, &tri}, mcSTs, 0.0f},
        {"uvs of a mesh without uvs", {AffineMatrixFlt::Identity, &bare}, mcUVs, 0.0f},
        {"no mesh", {AffineMatrixFlt::Identity, nullptr}, mcPositions, 0.0f},
    };
    for (Case const& c : cases)
        EXPECT_FLOAT_EQ(meshArea(c.placement, MeshChannel(c.channel)), c.area) << c.name;
    // The overload that takes a mesh without a placement has to agree with the identity placement
    // of the first case.
    EXPECT_FLOAT_EQ(meshArea(tri, mcPositions), 0.5f);
}

TEST(MeshArea, ListGivesTotalAndShares) {
    CompactMesh tri = unitRightTriangle();
    // The null entry in the middle has to be tolerated and to keep its place in the shares. The
    // last placement stretches x by 2 and y by 3, so its area is 0.5 * 6 = 3.
    vx::list<MeshPlacement> list{{scaled(2.0f), &tri}, {AffineMatrixFlt::Identity, nullptr},
                                 {AffineMatrixFlt(AffineMatrix::scaling(2.0, 3.0, 1.0)), &tri}};
    vx::vector<float> shares;
    EXPECT_FLOAT_EQ(meshArea(list, mcPositions, shares), 5.0f); // 2 + 0 + 3
    ASSERT_EQ(shares.size(), 3u);
    // Shares are fractions of the total, in list order: 2 / 5 = 0.4, 0 / 5 = 0 and 3 / 5 = 0.6.
    EXPECT_FLOAT_EQ(shares[0], 0.4f);
    EXPECT_FLOAT_EQ(shares[1], 0.0f);
    EXPECT_FLOAT_EQ(shares[2], 0.6f);

    CompactMesh empty = makeMesh(3, {});
    vx::list<MeshPlacement> none{{AffineMatrixFlt::Identity, &empty}, {AffineMatrixFlt::Identity, &empty}};
    // Two meshes without triangles make the total zero. The shares must then be plain zeros, one
    // per placement, and not the result of 0 / 0.
    EXPECT_EQ(meshArea(none, mcPositions, shares), 0.0f);
    EXPECT_EQ(shares, (vx::vector<float>{0.0f, 0.0f}));
    // The shares still hold two entries from the call before. For channel 1 the list is emptied,
    // unlike the zero-area case above, where it keeps one entry per placement.
    EXPECT_EQ(meshArea(list, MeshChannel(1), shares), 0.0f);
    EXPECT_TRUE(shares.empty());
}

TEST(MeshArea, SameOnAnyNumberOfThreads) {
    CompactMesh sphere;
    ASSERT_TRUE(constructSphere({0.3, -0.2, 0.1}, 1.7f, 40, sphere));
    // On a small mesh one thread might do all of the work in both runs, and equal results would
    // then say nothing about the thread count.
    ASSERT_GT(sphere.getNumTriangles(), 20000);
    float one, sixteen;
    {
        // The braces end this object's life before the one for 16 threads is made, so the two
        // settings do not overlap.
        spatialtest::PoolThreads threads(1);
        one = meshArea(sphere, mcPositions);
    }
    {
        spatialtest::PoolThreads threads(16);
        sixteen = meshArea(sphere, mcPositions);
    }
    // The comparison is exact on purpose. Floating-point sums depend on the order of the
    // additions, so the partial sums must be formed and joined in a way that does not change with
    // the number of threads.
    EXPECT_EQ(one, sixteen);
}

TEST(MeshBoundingBox, DoubleFormArrangementAndEmptyBits) {
    vxOS::DebugCapture log(debugChannel());
    CompactMesh tri = unitRightTriangle();
    double lo[3], hi[3];
    meshBoundingBox(tri, lo, hi);
    EXPECT_EQ(lo[0], 0.0);
    EXPECT_EQ(hi[1], 1.0);

    // Three bits with none set select no vertex, so the result must equal a default box. Its low
    // end is the largest float and its high end the most negative one, so the first point added
    // would replace both.
    BitVector none(3);
    BoundingBox box;
    meshBoundingBox(tri, &none, box);
    EXPECT_EQ(box, BoundingBox());
    EXPECT_EQ(box[0], 3.4028235e38f);
    EXPECT_EQ(box[3], -3.4028235e38f);

    AffineMatrix move = AffineMatrix::translation({10, 0, -1});
    // The second copy spans x from 10 to 11 at z = -1 and the first lies at z = 0, which gives the
    // box (0, 0, -1) to (11, 1, 0). The null entry adds nothing to the box but is counted in the
    // message's 3 meshes.
    vx::list<MeshPlacement> list{{AffineMatrixFlt::Identity, &tri}, {AffineMatrixFlt::Identity, nullptr},
                                 {AffineMatrixFlt(move), &tri}};
    log.clear();
    arrangementBoundingBox(list, box);
    EXPECT_TRUE(equivalent(box, BoundingBox(0, 0, -1, 11, 1, 0), 1e-5));
    EXPECT_NE(log.text().find("arrangementBoundingBox: 3 meshes  "), std::string::npos);
    // The box still holds the previous result, so an empty arrangement has to reset it and not
    // merely add nothing to it.
    arrangementBoundingBox({}, box);
    EXPECT_TRUE(box.isEmpty());
}

TEST(MeshLongestEdge, ThreeDAndParameterSpace) {
    // The longest edge is the closing one, from corner 2 back to corner 0: it measures 4, the
    // other two about 2.06. A loop that forgot to wrap round would miss it.
    CompactMesh m = makeMesh({{0, 0, 0}, {0.5f, 0, 2}, {0, 0, 4}}, {{0, 1, 2}});
    EXPECT_DOUBLE_EQ(meshLongestEdge(m), 4.0);
    float const uv[] = {0, 0, 3, 0, 3, 4};
    // The texture points form a 3-4-5 triangle, and again the closing edge is the longest.
    EXPECT_DOUBLE_EQ(meshLongestEdge2D(m, uv), 5.0);
    EXPECT_EQ(meshLongestEdge2D(m, nullptr), 0.0);
    EXPECT_EQ(meshLongestEdge2D(makeMesh(3, {}), uv), 0.0);
}

TEST(MeshMassCalculator, BoxAgainstClosedForms) {
    vxOS::DebugCapture quiet(debugChannel());
    float const x0 = 1, x1 = 3, y0 = -1, y1 = 0.5f, z0 = 2, z1 = 2.75f;
    // The sides are 2, 1.5 and 0.75, so the volume is 2.25 and the area 2 * (3 + 1.125 + 1.5) =
    // 11.25.
    double const a = x1 - x0, b = y1 - y0, c = z1 - z0, volume = a * b * c;
    MeshMassCalculator calc(listOf({cuboid(x0, x1, y0, y1, z0, z1)}));
    EXPECT_NEAR(calc.calculateArea(), 2 * (a * b + b * c + c * a), 1e-5);
    EXPECT_NEAR(calc.calculateVolume(), volume, 1e-9);
    // This is the integral of x squared from lo to hi. Multiplied by the cross-section it gives
    // the second moment, for x 1.125 * 26 / 3 = 9.75.
    auto cube = [](double lo, double hi) { return (hi * hi * hi - lo * lo * lo) / 3.0; };
    double const first[3] = {volume * (x0 + x1) / 2, volume * (y0 + y1) / 2, volume * (z0 + z1) / 2};
    double const second[3] = {b * c * cube(x0, x1), a * c * cube(y0, y1), a * b * cube(z0, z1)};
    // The expected values do not depend on the axis argument: whichever axis is chosen, all three
    // coordinates' moments must come out the same.
    for (int axis = 0; axis < 3; ++axis) {
        double m[3], s[3];
        calc.calculateFirstMom(m[0], m[1], m[2], MeshMassCalculator::Axis(axis));
        calc.calculateSecondMom(s[0], s[1], s[2], MeshMassCalculator::Axis(axis));
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(m[k], first[k], 1e-9) << "axis " << axis << " coordinate " << k;
            EXPECT_NEAR(s[k], second[k], 1e-9) << "axis " << axis << " coordinate " << k;
        }
    }
    // The sevens show that an axis outside 0 to 2 has zeros written to the outputs and does not
    // leave them untouched.
    double m[3] = {7, 7, 7};
    calc.calculateFirstMom(m[0], m[1], m[2], MeshMassCalculator::Axis(3));
    EXPECT_EQ(m[0], 0.0);
    EXPECT_EQ(m[2], 0.0);

    double cx, cy, cz;
    EXPECT_TRUE(calc.calculateCentroid(cx, cy, cz));
    EXPECT_NEAR(cx, 2.0, 1e-12);
    EXPECT_NEAR(cy, -0.25, 1e-12);
    EXPECT_NEAR(cz, 2.375, 1e-12);

    // Reversed winding flips the volume.
    CompactMesh inward = cuboid(0, 1, 0, 1, 0, 1);
    reverseWinding(inward);
    EXPECT_NEAR(MeshMassCalculator(listOf({std::move(inward)})).calculateVolume(), -1.0, 1e-12);
}

TEST(MeshMassCalculator, TwoBoxesAndNothing) {
    vxOS::DebugCapture quiet(debugChannel());
    // The cubes are equal, so the centroid lies midway between their centres: (0.5 + 100.5) / 2 =
    // 50.5.
    MeshMassCalculator two(listOf({cuboid(0, 1, 0, 1, 0, 1), cuboid(100, 101, 0, 1, 0, 1)}));
    EXPECT_NEAR(two.calculateVolume(), 2.0, 1e-9);
    double x, y, z;
    EXPECT_TRUE(two.calculateCentroid(x, y, z));
    EXPECT_NEAR(x, 50.5, 1e-9);
    EXPECT_NEAR(y, 0.5, 1e-12);

    // No mesh with area: no centroid.
    for (auto const& meshes : {listOf({}), listOf({makeMesh(3, {})})}) {
        // The loop covers an empty list and a list whose only mesh has no triangles; both must
        // fail in the same way.
        MeshMassCalculator nothing(meshes);
        // Starting from 7 proves that the outputs are set to zero even though the call returns
        // false.
        x = y = z = 7;
        EXPECT_FALSE(nothing.calculateCentroid(x, y, z));
        EXPECT_EQ(x, 0.0);
        EXPECT_EQ(y, 0.0);
        EXPECT_EQ(z, 0.0);
        EXPECT_EQ(nothing.calculateVolume(), 0.0);
    }
    // A mesh without area is left out of the mean.
    MeshMassCalculator withEmpty(listOf({cuboid(0, 1, 0, 1, 0, 1), makeMesh(3, {})}));
    EXPECT_TRUE(withEmpty.calculateCentroid(x, y, z));
    EXPECT_NEAR(x, 0.5, 1e-12);
}

TEST(MeshMassCalculator, SphereApproachesClosedForms) {
    vxOS::DebugCapture quiet(debugChannel());
    double const r = 1.5;
    CompactMesh sphere;
    ASSERT_TRUE(constructSphere({2, -1, 0.5}, float(r), 48, sphere));
    MeshMassCalculator calc(listOf({std::move(sphere)}));
    double const pi = std::numbers::pi;
    // Flat facets only approximate the sphere, so area and volume are compared as ratios, to one
    // part in a thousand.
    EXPECT_NEAR(calc.calculateArea() / (4 * pi * r * r), 1.0, 1e-3);
    double const volume = calc.calculateVolume();
    EXPECT_NEAR(volume / (4.0 / 3.0 * pi * r * r * r), 1.0, 1e-3);
    // The first moments of a sphere are its volume times its centre, on every axis.
    for (int axis = 0; axis < 3; ++axis) {
        double m[3];
        calc.calculateFirstMom(m[0], m[1], m[2], MeshMassCalculator::Axis(axis));
        // Dividing by the measured volume, not by the closed form, keeps the volume error of the
        // facets out of the quotient, which is why the tolerance can be so much tighter here.
        EXPECT_NEAR(m[0] / volume, 2.0, 1e-6);
        EXPECT_NEAR(m[1] / volume, -1.0, 1e-6);
        EXPECT_NEAR(m[2] / volume, 0.5, 1e-6);
    }
}
