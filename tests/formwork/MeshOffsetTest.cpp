// Offsets of indexed triangle meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>

#include "CompactTestMeshes.h"
#include "formwork/analysis/MeshMeasures.h"
#include "formwork/editing/MeshOffset.h"
#include "formwork/planar/Primitives.h"
#include "formwork/spatial/MeshClosestPoint.h"
#include "formwork/spatial/MeshIntersect.h"
#include "formwork/spatial/OctreeFill.h"
#include "formwork/topology/AdjacencyTables.h"
#include "formwork/topology/MeshBoundary.h"

using namespace vxGeom;
using vxLinear::Point;

namespace {

// The records an offset needs, built for a mesh.
struct Input {
    // The struct keeps its own mesh because the records below describe exactly this one and
    // MeshOffset is given them together.
    CompactMesh mesh;
    MeshAdjTris adjTris;
    MeshAdjVertices adjVertices;
    MeshBoundaries boundaries;
    std::unique_ptr<Octree> octree;
    // The order matters: the vertex adjacency is built from the triangle adjacency, the boundaries
    // from both, and the octree needs the finished bounding box.
    explicit Input(CompactMesh m) : mesh(std::move(m)) {
        meshAdjTris(mesh, adjTris);
        meshAdjVertices(mesh, adjTris, adjVertices);
        meshComputeBoundary(mesh, adjTris, adjVertices, boundaries);
        BoundingBox box;
        meshBoundingBox(mesh, box);
        // The cast reads the vertex array as a flat run of floats, which holds only while
        // MeshVertex is three packed floats.
        octree = std::make_unique<Octree>(mesh.getNumVertices(), reinterpret_cast<float const*>(mesh.getVertices()),
                                          box, true, 8);
    }
};

// Counts the pairs of triangles that selfIntersect reports. The box, octree and triangle table are
// built afresh, since the records in Input belong to the input mesh and not to the offset result.
int selfIntersections(CompactMesh const& m) {
    BoundingBox box;
    meshBoundingBox(m, box);
    Octree octree(m.getNumVertices(), reinterpret_cast<float const*>(m.getVertices()), box, true, 8);
    OctreeTris tris;
    computeOctreeTris(m, octree, tris);
    MeshIntersect intersect(m, octree, tris);
    std::deque<MeshIntersectPair> pairs;
    vxUtil::Progress progress;
    intersect.selfIntersect(progress, pairs);
    return int(pairs.size());
}

} // namespace

TEST(MeshOffset, FlatSquareGivesAShellAndAReversedCopy) {
    Input in(compacttest::makeGrid(1, 1));
    // The square lies at z = 0 and a distance of 1 puts the copy at z = -1, so a positive distance
    // moves against the normals.
    MeshOffset offset(in.mesh, *in.octree, in.boundaries, in.adjTris, 1.0);
    Array<int> remap, offsets;
    std::unique_ptr<CompactMesh> shell(offset.calculate(remap, offsets));
    // The shell holds the 4 input vertices and their 4 copies. Its 12 triangles are 2 for the
    // input, 2 for the copy and 2 along each of the 4 boundary edges.
    EXPECT_EQ(shell->getNumVertices(), 8);
    EXPECT_EQ(shell->getNumTriangles(), 12);
    ASSERT_TRUE(shell->hasNormals());
    for (int i = 0; i < 4; ++i) {
        // For input vertex i, offsets[i] is the number of its copy in the shell, negative if the
        // copy was removed, and remap[i] is the number of the vertex itself.
        ASSERT_GE(offsets[i], 0);
        MeshVertex const p = shell->getVertices()[offsets[i]];
        MeshVertex const q = in.mesh.getVertices()[i];
        EXPECT_FLOAT_EQ(p.x, q.x);
        EXPECT_FLOAT_EQ(p.y, q.y);
        EXPECT_FLOAT_EQ(p.z, -1.0f);
        EXPECT_EQ(shell->getVertices()[remap[i]], q);
    }
    // A second calculation starts afresh and gives the same.
    std::unique_ptr<CompactMesh> alone(offset.calculate(false));
    // Passing false gives the offset surface alone, without the input and the side walls: 2
    // triangles on 4 vertices.
    ASSERT_EQ(alone->getNumTriangles(), 2);
    EXPECT_EQ(alone->getNumVertices(), 4);
    for (int t = 0; t < 2; ++t) {
        MeshTriangle const& tri = alone->getTriangles()[t];
        Point const a = alone->getVertices()[tri[0]].asPoint();
        vxLinear::Vector const n = cross(alone->getVertices()[tri[1]].asPoint() - a, alone->getVertices()[tri[2]].asPoint() - a);
        EXPECT_LT(n.z, 0.0); // wound opposite to the input
        EXPECT_FLOAT_EQ(float(a.z), -1.0f);
    }
}

TEST(MeshOffset, SphereOffsetIsASphereOfTheOffsetRadius) {
    CompactMesh sphere;
    ASSERT_TRUE(constructSphere(Point(0, 0, 0), 1.0f, 6, sphere));
    // Each vertex's number is stored as its u so that a copy can be traced to its source. This has
    // to happen before Input takes its copy of the sphere.
    MeshUV* uv = sphere.allocUVArray();
    for (int i = 0; i < sphere.getNumVertices(); ++i) uv[i] = MeshUV(float(i), 0);
    Input in(sphere);
    // A positive distance shrinks the sphere and a negative one grows it: 0.2 gives radius 0.8 and
    // -0.3 gives 1.3. The allowance grows with the distance, to 0.02 and 0.025.
    for (double d : {0.2, -0.3}) {
        MeshOffset offset(in.mesh, *in.octree, in.boundaries, in.adjTris, d);
        Array<int> remap, offsets;
        std::unique_ptr<CompactMesh> shell(offset.calculate(remap, offsets));
        for (int i = 0; i < in.mesh.getNumVertices(); ++i) {
            ASSERT_GE(offsets[i], 0) << i;
            Point const p = shell->getVertices()[offsets[i]].asPoint();
            EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1.0 - d, 0.01 + 0.05 * std::fabs(d));
            EXPECT_EQ(shell->getUVs()[offsets[i]].u, float(i)); // the copy carries its source's data
        }
        std::unique_ptr<CompactMesh> alone(offset.calculate(false));
        // An equal triangle count shows that nothing was cut away, which fits a sphere offset by
        // less than its radius.
        EXPECT_EQ(alone->getNumTriangles(), in.mesh.getNumTriangles());
        EXPECT_EQ(selfIntersections(*alone), 0);
    }
}

// The copies coincide with their sources here, and that must not count as being too close. A
// closed octahedron has no boundary to wall up, so the shell has just 8 + 8 triangles.
TEST(MeshOffset, ZeroDistanceRemovesNothing) {
    Input in(compacttest::makeOctahedron());
    MeshOffset offset(in.mesh, *in.octree, in.boundaries, in.adjTris, 0.0);
    Array<int> remap, offsets;
    std::unique_ptr<CompactMesh> shell(offset.calculate(remap, offsets));
    for (int i = 0; i < in.mesh.getNumVertices(); ++i) EXPECT_GE(offsets[i], 0);
    EXPECT_EQ(shell->getNumTriangles(), 2 * in.mesh.getNumTriangles());
}

TEST(MeshOffset, ThinSlabLosesCopiesThatPassThroughIt) {
    // A 4 x 4 x 0.1 slab of 12 triangles: offsetting by 0.3 pushes copies through the far side,
    // close to that face but far from every vertex.
    CompactMesh slab;
    float const ranges[3][2] = {{0, 4}, {0, 4}, {0, 0.1f}};
    constructCuboid(ranges, slab);
    Input in(slab);
    MeshOffset offset(in.mesh, *in.octree, in.boundaries, in.adjTris, 0.3);
    Array<int> remap, offsets;
    std::unique_ptr<CompactMesh> shell(offset.calculate(remap, offsets));
    int removed = 0;
    // A negative entry marks a copy that was removed.
    for (int i = 0; i < in.mesh.getNumVertices(); ++i) removed += offsets[i] < 0 ? 1 : 0;
    EXPECT_GT(removed, 0);
    // What is left of the offset keeps its distance from the input surface.
    OctreeTris tris;
    // The check measures the distance to the triangles of the input, not just to its vertices,
    // because a copy can be near a large face and far from all corners. The margin of 1e-3 allows
    // for rounding, so 0.299 is the limit.
    computeOctreeTris(in.mesh, *in.octree, tris);
    MeshClosestPoint closest(in.mesh, *in.octree, tris);
    for (int i = 0; i < in.mesh.getNumVertices(); ++i) {
        if (offsets[i] >= 0) {
            EXPECT_GT(closest.compute(shell->getVertices()[offsets[i]].asPoint(), nullptr), 0.3 - 1e-3);
        }
    }
}
