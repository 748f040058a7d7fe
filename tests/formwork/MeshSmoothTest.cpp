// Laplacian and bilateral smoothing of selected vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "CompactTestMeshes.h"
#include "formwork/editing/MeshSmooth.h"
#include "formwork/topology/AdjacencyTables.h"

using namespace vxGeom;

namespace {

// The tables are built once in the constructor and hold connectivity, so tests may move vertices
// afterwards but must not change the triangles without rebuilding them.
struct Noisy {
    CompactMesh mesh;
    MeshAdjTris adjTris;
    MeshAdjVertices adj;
    // A flat 20x20 grid whose inner vertices get height noise of +-0.1, all selected, up normals.
    explicit Noisy(unsigned seed) : mesh(compacttest::makeGrid(20, 20)) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
        for (int i = 0; i < mesh.getNumVertices(); ++i) {
            MeshVertex& v = mesh.getVertices()[i];
            // The strict bounds leave the rim at z = 0: of the 21 x 21 = 441 vertices, the 19 x 19
            // = 361 inner ones get noise.
            if (v.x > 0 && v.y > 0 && v.x < 20 && v.y < 20) v.z = noise(rng);
        }
        MeshNormal* n = mesh.allocNormalArray();
        for (int i = 0; i < mesh.getNumVertices(); ++i) n[i] = MeshNormal(0, 0, 1);
        // Sized first, so that setBits covers every vertex.
        mesh.getSelectedVertices().resize(mesh.getNumVertices());
        mesh.getSelectedVertices().setBits();
        // The vertex adjacency is derived from the triangle adjacency, so this order matters.
        meshAdjTris(mesh, adjTris);
        meshAdjVertices(mesh, adjTris, adj);
    }
    // Root mean square height over all vertices, the zero rim included. As the noise-free grid
    // lies in z = 0, this measures the remaining noise.
    double rms() const {
        double s = 0;
        for (int i = 0; i < mesh.getNumVertices(); ++i) s += double(mesh.getVertices()[i].z) * mesh.getVertices()[i].z;
        return std::sqrt(s / mesh.getNumVertices());
    }
};

} // namespace

TEST(MeshSmooth, BothSmoothingsShrinkNoise) {
    for (int kind = 0; kind < 2; ++kind) {
        Noisy n(kind + 1);
        double const before = n.rms();
        vxUtil::Progress progress;
        bool const ok = kind == 0 ? meshSmoothLaplacian(n.mesh, n.adj, progress)
                                  : meshSmoothBilateral(n.mesh, n.adj, 1.5, progress);
        ASSERT_TRUE(ok);
        EXPECT_LT(n.rms(), 0.7 * before) << kind;
    }
}

TEST(MeshSmooth, FlatGridAndLonelyVerticesStay) {
    CompactMesh m = compacttest::makeGrid(4, 4);
    // The grid has 5 x 5 vertices, 0 to 24, so the new one is 25. No triangle uses it, which
    // leaves it without neighbours to average.
    m.setNumVertices(m.getNumVertices() + 1); // an isolated vertex
    m.getVertices()[25] = MeshVertex(7, 7, 7);
    MeshNormal* nrm = m.allocNormalArray();
    for (int i = 0; i < m.getNumVertices(); ++i) nrm[i] = MeshNormal(0, 0, 1);
    m.getSelectedVertices().resize(m.getNumVertices());
    // Vertex 12 = 5 * 2 + 2 sits at (2, 2); its neighbours surround it symmetrically in the plane,
    // so their mean is the vertex itself.
    m.getSelectedVertices().setBit(12); // the centre of the grid
    m.getSelectedVertices().setBit(25);
    MeshAdjTris at;
    meshAdjTris(m, at);
    MeshAdjVertices adj;
    meshAdjVertices(m, at, adj);
    CompactMesh const before = m;
    vxUtil::Progress progress;
    ASSERT_TRUE(meshSmoothLaplacian(m, adj, progress));
    ASSERT_TRUE(meshSmoothBilateral(m, adj, 2.0, progress));
    // Exact comparison after both calls, covering unselected vertices too.
    for (int i = 0; i < m.getNumVertices(); ++i) EXPECT_EQ(m.getVertices()[i], before.getVertices()[i]) << i;
}

TEST(MeshSmooth, RefusalsCancelAndEmptyMesh) {
    Noisy n(3);
    // Without normals the bilateral smoothing must refuse. The copy is taken afterwards, and the
    // loop below checks both failed calls against it.
    n.mesh.freeNormalArray();
    CompactMesh const before = n.mesh;
    vxUtil::Progress progress;
    EXPECT_FALSE(meshSmoothBilateral(n.mesh, n.adj, 1.0, progress));
    vxUtil::CancelAfterProgress cancel(0);
    EXPECT_FALSE(meshSmoothLaplacian(n.mesh, n.adj, cancel));
    for (int i = 0; i < n.mesh.getNumVertices(); ++i) EXPECT_EQ(n.mesh.getVertices()[i], before.getVertices()[i]);

    CompactMesh empty;
    MeshAdjVertices none;
    // No normals here either, but with no vertices there is nothing to do, and that counts as
    // success.
    EXPECT_TRUE(meshSmoothBilateral(empty, none, 1.0, progress));
    EXPECT_TRUE(meshSmoothLaplacian(empty, none, progress));
}
