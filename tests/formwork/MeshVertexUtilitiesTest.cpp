// Per-vertex utilities: barycentric interpolation at the corners and inside, neighbour boxes against
// a brute-force ring, normalisation (zero and long vectors, one and sixteen threads alike) and the
// orthographic projection against hand-computed transforms.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "CompactTestMeshes.h"
#include "RepairTestUtil.h"
#include "bedrock/ThreadPool.h"
#include "formwork/analysis/MeshVertexUtilities.h"
#include "formwork/topology/AdjacencyTables.h"

using namespace vxGeom;
using namespace compacttest;

// The two weights belong to the second and third corner, and the first corner takes the rest, 1 -
// u - v. With (0.25, 0.5) corners 0, 1 and 2 therefore count 0.25, 0.25 and 0.5.
TEST(MeshInterpolate, CornersAndInside) {
    MeshAttributes src("Weight", 3, 4), dst("Weight", 3, 2);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) src.element(i)[k] = 0.1f * float(i) + float(k) + 0.37f;
    ASSERT_TRUE(meshInterpolate(src, 1, 2, 3, 0.0f, 0.0f, dst, 0));
    EXPECT_EQ(std::memcmp(dst.element(0), src.element(1), 3 * sizeof(float)), 0);
    ASSERT_TRUE(meshInterpolate(src, 1, 2, 3, 1.0f, 0.0f, dst, 1));
    EXPECT_EQ(std::memcmp(dst.element(1), src.element(2), 3 * sizeof(float)), 0);
    ASSERT_TRUE(meshInterpolate(src, 0, 1, 2, 0.25f, 0.5f, dst, 1));
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(dst.element(1)[k], 0.25f * src.element(0)[k] + 0.25f * src.element(1)[k] + 0.5f * src.element(2)[k]);
    MeshAttributes const before = dst;
    // The source holds elements 0 to 3 and the destination 0 and 1, so corner 4 and target 2 are
    // each one past the end. Both calls must return false and write nothing.
    EXPECT_FALSE(meshInterpolate(src, 0, 1, 4, 0.2f, 0.2f, dst, 0));
    EXPECT_FALSE(meshInterpolate(src, 0, 1, 2, 0.2f, 0.2f, dst, 2));
    EXPECT_TRUE(dst == before);

    CompactMesh m = makeGrid(1, 1);
    // The 9s make the write visible: without a UV array the result has to be set to zero, not left
    // as it was.
    MeshUV uv(9, 9);
    meshInterpolate(m, 0, 0.5f, 0.25f, uv);
    EXPECT_EQ(uv.u, 0.0f); // no texture coordinates
    EXPECT_EQ(uv.v, 0.0f);
    m.allocUVArray();
    for (int i = 0; i < 4; ++i) m.getUVs()[i] = MeshUV(m.getVertices()[i].x, m.getVertices()[i].y);
    meshInterpolate(m, 0, 0.5f, 0.25f, uv); // (0,0) (1,0) (1,1): weights 0.25, 0.5, 0.25
    EXPECT_FLOAT_EQ(uv.u, 0.75f);
    EXPECT_FLOAT_EQ(uv.v, 0.25f);
    // Triangle 7 is outside this one-cell grid. uv still holds 0.75 from the call above, so the
    // zero must come from this call.
    meshInterpolate(m, 7, 0.5f, 0.25f, uv);
    EXPECT_EQ(uv.u, 0.0f);
}

TEST(MeshNeighbourBBoxes, AgainstTheRing) {
    CompactMesh m = makeGridWithHole();
    std::vector<MeshVertex> positions(m.getVertices(), m.getVertices() + m.getNumVertices());
    positions.emplace_back(7.0f, 7.0f, 7.0f); // no triangle
    m.copyVertices(positions.data(), static_cast<int>(positions.size()));
    for (int i = 0; i < m.getNumVertices(); ++i) m.getVertices()[i].z = float(i % 5) * 0.5f;
    MeshAdjTris a;
    meshAdjTris(m, a);
    std::vector<BoundingBox> boxes(static_cast<std::size_t>(m.getNumVertices()));
    meshComputeNeighbourBBoxes(m, a, boxes.data());
    for (int i = 0; i < m.getNumVertices(); ++i) {
        // The box takes in all three corners of each triangle touching i, so i itself is included.
        // Slots 0 to 2 hold the minima and 3 to 5 the maxima.
        BoundingBox expected;
        for (int t = 0; t < m.getNumTriangles(); ++t) {
            MeshTriangle const& tr = m.getTriangles()[t];
            if (tr.v[0] != i && tr.v[1] != i && tr.v[2] != i) continue;
            for (int c : tr.v) expected.extend(m.getVertices()[c].x, m.getVertices()[c].y, m.getVertices()[c].z);
        }
        for (int k = 0; k < 6; ++k) EXPECT_EQ(boxes[static_cast<std::size_t>(i)][k], expected[k]);
    }
    BoundingBox const& lone = boxes.back();
    // With no triangle to extend it, the box stays inverted, so that a first point would set both
    // of its bounds.
    EXPECT_EQ(lone[0], FLT_MAX);
    EXPECT_EQ(lone[3], -FLT_MAX);
}

TEST(MeshNormalize, ZeroAndLongVectorsOnOneAndSixteenThreads) {
    std::vector<float> input;
    for (int i = 0; i < 5000; ++i) {
        // Every seventh vector is (0, 0, 1e-9) and has to come out as (0, 0, 1). The others have z
        // = 2, so their length is at least 2 before scaling.
        input.push_back(i % 7 == 0 ? 0.0f : float(i % 13) - 6.0f);
        input.push_back(i % 7 == 0 ? 0.0f : float(i % 5));
        input.push_back(i % 7 == 0 ? 1e-9f : 2.0f);
    }
    vxUtil::ThreadPool& pool = vxUtil::ThreadPool::get();
    // The pool is shared, so its thread count is put back once both runs are done.
    int const saved = pool.getNumThreads();
    std::vector<std::vector<float>> results;
    for (int threads : {1, 16}) {
        pool.setNumThreads(threads);
        std::vector<float> v = input;
        meshNormalize(v.data(), 5000);
        results.push_back(v);
    }
    pool.setNumThreads(saved);
    EXPECT_EQ(results[0], results[1]);
    for (int i = 0; i < 5000; ++i) {
        float const* p = results[0].data() + 3 * i;
        if (i % 7 == 0) {
            EXPECT_EQ(p[0], 0.0f);
            EXPECT_EQ(p[2], 1.0f);
        } else {
            EXPECT_NEAR(std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]), 1.0, 1e-6);
        }
    }
    PointMesh m(2);
    m.allocNormalArray()[1] = MeshNormal(0, 2, 0);
    repairtest::NoticeLog log(m);
    meshNormalize(m);
    EXPECT_EQ(m.getNormals()[0].z, 1.0f);
    EXPECT_EQ(m.getNormals()[1].y, 1.0f);
    EXPECT_EQ(log.type, 2);
    PointMesh bare(2);
    repairtest::NoticeLog none(bare);
    meshNormalize(bare);
    EXPECT_EQ(none.count, 0);
}

TEST(MeshOrthoProj, IdentityAndAGeneralTransform) {
    CompactMesh m = makeOctahedron();
    auto xy = meshOrthoProj(m, vxLinear::AffineMatrixFlt());
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(xy[static_cast<std::size_t>(2 * i)], m.getVertices()[i].x);
        EXPECT_EQ(xy[static_cast<std::size_t>(2 * i + 1)], m.getVertices()[i].y);
    }
    // Each group of three is the image of one axis, x, y, then z, and the last group is the shift.
    // Reading the first entries gives x' = -y + 0.5z + 10, the second ones y' = x + 0.25z + 20;
    // the third entries only affect the depth, which the projection drops.
    float const e[12] = {0, 1, 0, -1, 0, 0, 0.5f, 0.25f, 1, 10, 20, 30};
    auto r = meshOrthoProj(m, vxLinear::AffineMatrixFlt(e));
    for (int i = 0; i < 6; ++i) {
        MeshVertex const& p = m.getVertices()[i];
        EXPECT_EQ(r[static_cast<std::size_t>(2 * i)], -p.y + 0.5f * p.z + 10.0f);
        EXPECT_EQ(r[static_cast<std::size_t>(2 * i + 1)], p.x + 0.25f * p.z + 20.0f);
    }
}
