// Deviation: signed distances of flat grids, unsigned distances without normals, the selection,
// cancellation, and placed bumpy tori against a brute-force search, on 1 and 16 threads.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "CompactTestMeshes.h"
#include "formwork/analysis/MeshDeviation.h"
#include "lattix/MeshCoord.h"
#include "lattix/DebugChannel.h"
#include "spatial/SpatialFixture.h"

using namespace vxGeom;
using vxLinear::AffineMatrix;
using vxLinear::Point;
using vxLinear::Vector;

namespace {

// A 10 x 10 grid of unit cells in z = offset, with normals +z.
CompactMesh grid(float offset) {
    CompactMesh m = compacttest::makeGrid(10, 10);
    for (int i = 0; i < m.getNumVertices(); ++i) m.getVertices()[i].z = offset;
    MeshNormal* n = m.allocNormalArray();
    for (int i = 0; i < m.getNumVertices(); ++i) n[i] = MeshNormal(0, 0, 1);
    return m;
}

std::vector<float> deviation(spatialtest::Indexed const& ref, AffineMatrix const& refPlace, CompactMesh const& measured,
                             AffineMatrix const& place, bool selectedOnly = false, bool negate = false) {
    vxOS::DebugCapture quiet(debugChannel());
    MeshDeviation dev(ref.mesh, refPlace, *ref.octree, ref.tris, nullptr);
    std::vector<float> out(static_cast<std::size_t>(measured.getNumVertices()), -7.0f);
    EXPECT_TRUE(dev.calculate(&measured, place, out.data(), selectedOnly, negate));
    return out;
}

bool allEqual(std::vector<float> const& v, float value, float tol) {
    for (float x : v)
        if (!(std::fabs(x - value) <= tol)) return false;
    return true;
}

} // namespace

TEST(MeshDeviation, FlatGridsSignedByTheNormal) {
    spatialtest::Indexed below(grid(-1.0f));
    CompactMesh const measured = grid(0.0f);
    AffineMatrix const id;
    EXPECT_TRUE(allEqual(deviation(spatialtest::Indexed(grid(0.0f)), id, measured, id), 0.0f, 1e-6f));
    // The reference lies 1 below, against the normal: +1; negated: -1.
    EXPECT_TRUE(allEqual(deviation(below, id, measured, id), 1.0f, 1e-6f));
    EXPECT_TRUE(allEqual(deviation(below, id, measured, id, false, true), -1.0f, 1e-6f));
    // Placing the reference 3 higher puts it 2 above, along the normal: -2.
    EXPECT_TRUE(allEqual(deviation(below, AffineMatrix::translation({0, 0, 3}), measured, id), -2.0f, 1e-6f));
    // Distances are world distances: the measured grid scaled by 4 about the origin is 4 x farther
    // from the reference that it was scaled with.
    AffineMatrix const four = AffineMatrix::scaling(4, 4, 4);
    EXPECT_TRUE(allEqual(deviation(below, four, measured, four), 4.0f, 1e-5f));
}

TEST(MeshDeviation, WithoutNormalsTheDistanceIsUnsigned) {
    spatialtest::Indexed above(grid(2.0f));
    CompactMesh measured = grid(0.0f);
    measured.freeNormalArray();
    AffineMatrix const id;
    EXPECT_TRUE(allEqual(deviation(above, id, measured, id), 2.0f, 1e-6f));
    EXPECT_TRUE(allEqual(deviation(above, id, measured, id, false, true), -2.0f, 1e-6f));
}

TEST(MeshDeviation, SelectedOnly) {
    spatialtest::Indexed ref(grid(-1.0f));
    CompactMesh measured = grid(0.0f);
    AffineMatrix const id;
    measured.getSelectedVertices().resize(measured.getNumVertices());
    EXPECT_TRUE(allEqual(deviation(ref, id, measured, id, true), MeshDeviation::notMeasured, 0.0f));
    EXPECT_EQ(MeshDeviation::notMeasured, 3.4028235e38f);

    // A short selection: bits beyond it count as clear.
    measured.getSelectedVertices().resize(5);
    measured.getSelectedVertices().setBit(3);
    std::vector<float> const out = deviation(ref, id, measured, id, true);
    for (int i = 0; i < measured.getNumVertices(); ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(i)], i == 3 ? 1.0f : MeshDeviation::notMeasured) << i;

    // An empty selection with the flag measures everything.
    measured.getSelectedVertices().resize(0);
    EXPECT_TRUE(allEqual(deviation(ref, id, measured, id, true), 1.0f, 1e-6f));
}

TEST(MeshDeviation, CancelledRunMarksWhatIsLeft) {
    spatialtest::Indexed ref(spatialtest::makeBumpyTorus(40, 20));
    CompactMesh measured = spatialtest::makeBumpyTorus(80, 40, 1.0, 0.3); // slices of 800 on 4 threads
    spatialtest::PoolThreads threads(4);
    vxOS::DebugCapture quiet(debugChannel());
    std::vector<float> full(static_cast<std::size_t>(measured.getNumVertices()));
    std::vector<float> part(full.size(), -7.0f);
    {
        MeshDeviation dev(ref.mesh, AffineMatrix(), *ref.octree, ref.tris, nullptr);
        ASSERT_TRUE(dev.calculate(&measured, AffineMatrix(), full.data(), false, false));
    }
    // Cancelled from the fifth look at the progress on: the first four looks, whichever threads
    // made them, let 200 vertices each through.
    vxUtil::CancelAfterProgress cancel(4);
    MeshDeviation dev(ref.mesh, AffineMatrix(), *ref.octree, ref.tris, &cancel);
    EXPECT_FALSE(dev.calculate(&measured, AffineMatrix(), part.data(), false, false));
    int measuredCount = 0;
    for (std::size_t i = 0; i < full.size(); ++i) {
        ASSERT_NE(part[i], -7.0f) << i;
        if (part[i] != MeshDeviation::notMeasured) {
            EXPECT_EQ(part[i], full[i]) << i;
            ++measuredCount;
        }
    }
    EXPECT_EQ(measuredCount, 4 * 200);
    EXPECT_FALSE(dev.calculate(nullptr, AffineMatrix(), part.data(), false, false));
}

TEST(MeshDeviation, PlacedToriAgainstBruteForceOnOneAndSixteenThreads) {
    spatialtest::Indexed ref(spatialtest::makeBumpyTorus(48, 24));
    CompactMesh measured = spatialtest::makeBumpyTorus(30, 14, 1.02, 0.3, 0.1);
    // Rigid motions with uniform scales, so that world distances are distances in the reference's
    // space scaled back.
    AffineMatrix refPlace = AffineMatrix::rotation(Vector(1, 2, 3), 0.7) * AffineMatrix::scaling(2, 2, 2);
    refPlace.translate({1, -2, 0.5});
    AffineMatrix place = AffineMatrix::rotation(Vector(1, 2, 3), 0.7) * AffineMatrix::scaling(2.1, 2.1, 2.1);
    place.translate({1.05, -2, 0.45});

    std::vector<float> one, sixteen;
    {
        spatialtest::PoolThreads threads(1);
        one = deviation(ref, refPlace, measured, place);
    }
    {
        spatialtest::PoolThreads threads(16);
        sixteen = deviation(ref, refPlace, measured, place);
    }
    EXPECT_EQ(one, sixteen);

    // Brute force in world space over every reference triangle.
    std::vector<Point> world(static_cast<std::size_t>(ref.mesh.getNumVertices()));
    for (int i = 0; i < ref.mesh.getNumVertices(); ++i) world[static_cast<std::size_t>(i)] = refPlace.transform(ref.mesh.getVertices()[i].asPoint());
    AffineMatrix normalPlace;
    ASSERT_TRUE(place.normalMatrix(normalPlace));
    int checkedSigns = 0;
    for (int i = 0; i < measured.getNumVertices(); ++i) {
        Point const p = place.transform(measured.getVertices()[i].asPoint());
        double best = DBL_MAX;
        Point nearest;
        for (int t = 0; t < ref.mesh.getNumTriangles(); ++t) {
            MeshTriangle const& tri = ref.mesh.getTriangles()[t];
            Point const& a = world[static_cast<std::size_t>(tri[0])];
            Point const& b = world[static_cast<std::size_t>(tri[1])];
            Point const& c = world[static_cast<std::size_t>(tri[2])];
            double w[3];
            ASSERT_TRUE(MeshCoord::closestWeights(a, b, c, p, w));
            Point const q(w[0] * a.x + w[1] * b.x + w[2] * c.x, w[0] * a.y + w[1] * b.y + w[2] * c.y,
                          w[0] * a.z + w[1] * b.z + w[2] * c.z);
            double const d = vxLinear::distance(p, q);
            if (d < best) {
                best = d;
                nearest = q;
            }
        }
        float const got = one[static_cast<std::size_t>(i)];
        ASSERT_NEAR(std::fabs(got), best, 1e-5 * (1.0 + best)) << i;
        Vector const n = normalPlace.transform(measured.getNormals()[i].asVector()).normalized();
        double const side = vxLinear::dot(n, p - nearest);
        if (std::fabs(side) > 1e-3 * best) {
            EXPECT_EQ(got < 0.0f, side < 0.0) << i;
            ++checkedSigns;
        }
    }
    EXPECT_GT(checkedSigns, measured.getNumVertices() / 2);
}
