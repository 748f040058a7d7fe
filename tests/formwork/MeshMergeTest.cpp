// Merging placed meshes into a destination with welding.
#include <gtest/gtest.h>

#include "CompactTestMeshes.h"
#include "formwork/analysis/MeshMerge.h"

using namespace vxGeom;

// The source is a separate copy because the destination changes during the merge. Welding joins
// vertices but drops no duplicate triangles: a 3 x 2 grid keeps its 12 vertices and goes from 12
// triangles to 24, the added ones following its own and using the same vertex numbers.
TEST(MeshMerge, CopyOfTheDestinationWeldsOntoIt) {
    CompactMesh m = compacttest::makeGrid(3, 2);
    CompactMesh const copy = m;
    vx::list<MeshPlacement> places{{vxLinear::AffineMatrixFlt::identity(), &copy}};
    MeshMerge merge(m, places, 0.001f);
    vxUtil::Progress progress;
    merge.merge(progress);
    EXPECT_EQ(m.getNumVertices(), copy.getNumVertices());
    ASSERT_EQ(m.getNumTriangles(), 2 * copy.getNumTriangles());
    for (int t = 0; t < copy.getNumTriangles(); ++t)
        EXPECT_EQ(m.getTriangles()[t + copy.getNumTriangles()], m.getTriangles()[t]);
    EXPECT_DOUBLE_EQ(progress.fraction(), 1.0);
}

TEST(MeshMerge, ToleranceIsTestedPerAxisAndWeldsTheDestinationToo) {
    struct Case {
        MeshVertex second;
        int expectVertices;
    };
    // In the first case 0.0015 on one axis exceeds the tolerance and all 4 vertices stay. In the
    // second the distance is about 0.00156, also above 0.001, yet each axis differs by only
    // 0.0009, so the vertices weld.
    for (Case c : {Case{{0.0015f, 0, 0}, 4}, Case{{0.0009f, 0.0009f, 0.0009f}, 3}}) {
        // Triangle (0, 1, 2) plus vertex 3 near vertex 0.
        CompactMesh m = compacttest::makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, c.second}, {{0, 1, 2}, {3, 1, 2}});
        // With no placements, any weld can only come from the destination's own vertices.
        vx::list<MeshPlacement> none;
        MeshMerge merge(m, none, 0.001f);
        vxUtil::Progress progress;
        merge.merge(progress);
        EXPECT_EQ(m.getNumVertices(), c.expectVertices);
        // Dropping a vertex renumbers those after it, so every corner must point below the new
        // count.
        for (int t = 0; t < m.getNumTriangles(); ++t)
            for (int k : m.getTriangles()[t].v) EXPECT_LT(k, m.getNumVertices());
    }
}

TEST(MeshMerge, PlacedSourceKeepsAttributesAligned) {
    CompactMesh dest = compacttest::makeGrid(1, 1);
    MeshUV* uv = dest.allocUVArray();
    for (int i = 0; i < 4; ++i) uv[i] = MeshUV(float(i), 0);
    CompactMesh src = compacttest::makeGrid(1, 1);
    MeshUV* suv = src.allocUVArray();
    // Source values start at 10, so each u tells which mesh and which vertex it came from.
    for (int i = 0; i < 4; ++i) suv[i] = MeshUV(float(10 + i), 0);
    // Shift the source by one along x: its vertices 0 and 2 land on the destination's 1 and 3.
    vxLinear::AffineMatrixFlt shift;
    shift.e[9] = 1.0f;
    vx::list<MeshPlacement> places{{shift, &src}};
    MeshMerge merge(dest, places, 0.001f);
    vxUtil::Progress progress;
    merge.merge(progress);
    // Of the 4 + 4 vertices two pairs weld, which leaves 6.
    ASSERT_EQ(dest.getNumVertices(), 6);
    ASSERT_EQ(dest.getNumTriangles(), 4);
    // Every vertex's texture coordinate is the one of the vertex that made it.
    for (int i = 0; i < dest.getNumVertices(); ++i) {
        MeshVertex const p = dest.getVertices()[i];
        float const u = dest.getUVs()[i].u;
        // Vertices at x = 0 or 1 must carry the destination's values, so a welded pair keeps 1 or
        // 3 and not the source's 10 or 12. Those at x = 2 come from source vertices 1 and 3 and
        // carry 11 and 13.
        if (p.x < 1.5f) {
            int const original = (p.x > 0.5f ? 1 : 0) + (p.y > 0.5f ? 2 : 0);
            EXPECT_EQ(u, float(original)) << i;
        } else {
            int const original = 1 + (p.y > 0.5f ? 2 : 0);
            EXPECT_EQ(u, float(10 + original)) << i;
        }
    }
}
