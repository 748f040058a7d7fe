// Filling holes of indexed triangle meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "CompactTestMeshes.h"
#include "formwork/analysis/MeshDeleteSelected.h"
#include "formwork/editing/MeshHoleFill.h"
#include "formwork/planar/ConjugateGradient.h"
#include "formwork/planar/Primitives.h"
#include "formwork/topology/AdjacencyTables.h"
#include "formwork/topology/MeshBoundary.h"

using namespace vxGeom;
using vxLinear::Point;
using vxLinear::Vector;

namespace {

struct Records {
    MeshAdjTris adjTris;
    MeshAdjVertices adjVertices;
    MeshBoundaries boundaries;
    explicit Records(CompactMesh const& m) {
        meshAdjTris(m, adjTris);
        meshAdjVertices(m, adjTris, adjVertices);
        meshComputeBoundary(m, adjTris, adjVertices, boundaries);
    }
    // Every loop from `first` on (the outer border of a grid is loop 0: it holds vertex 0).
    vx::list<int> allLoops(int first = 0) const {
        vx::list<int> l;
        for (int i = first; i < boundaries.size(); ++i) l.push_back(i);
        return l;
    }
};

// A unit sphere with the triangles near each given direction removed (holes of angular radius
// `angle`).
CompactMesh sphereWithHoles(int n, std::vector<Vector> const& directions, double angle) {
    CompactMesh m;
    constructSphere(Point(0, 0, 0), 1.0f, n, m);
    BitVector gone(m.getNumTriangles());
    for (int t = 0; t < m.getNumTriangles(); ++t) {
        MeshTriangle const& tri = m.getTriangles()[t];
        Vector c(0, 0, 0);
        for (int k = 0; k < 3; ++k) c = c + (m.getVertices()[tri[k]].asPoint() - Point(0, 0, 0));
        c = c / c.length();
        for (Vector const& d : directions)
            if (dot(c, d / d.length()) > std::cos(angle)) gone.setBit(t);
    }
    meshDeleteTriangles(m, gone);
    return m;
}

// Every directed edge is used once and its reverse once: closed, manifold and consistently wound.
::testing::AssertionResult closedManifold(CompactMesh const& m) {
    std::map<std::pair<int, int>, int> directed;
    for (int t = 0; t < m.getNumTriangles(); ++t)
        for (int k = 0; k < 3; ++k) ++directed[{m.getTriangles()[t][k], m.getTriangles()[t][(k + 1) % 3]}];
    for (auto const& [e, count] : directed) {
        if (count != 1) return ::testing::AssertionFailure() << "edge used " << count << " times";
        if (!directed.count({e.second, e.first})) return ::testing::AssertionFailure() << "open edge " << e.first << "-" << e.second;
    }
    return ::testing::AssertionSuccess();
}

class CancelOnCaption : public vxUtil::Progress {
  public:
    explicit CancelOnCaption(char const* caption) : m_caption(caption) {}
    bool cancelled() override { return caption() == m_caption; }

  private:
    vxString::CString m_caption;
};

} // namespace

TEST(MeshHoleFill, TriangulationOnlyClosesAPlanarHoleWithoutNewVertices) {
    CompactMesh m = compacttest::makeGridWithHole();
    Records r(m);
    ASSERT_EQ(r.boundaries.size(), 2);
    int const verts = m.getNumVertices(), tris = m.getNumTriangles();
    vxUtil::Progress progress;
    EXPECT_EQ(meshHoleFill(m, r.adjTris, r.adjVertices, r.boundaries, {1}, HoleTriangulate, progress), 1);
    EXPECT_EQ(m.getNumVertices(), verts);
    EXPECT_EQ(m.getNumTriangles(), tris + 2);
    Records after(m);
    EXPECT_EQ(after.boundaries.size(), 1);
    for (int t = 0; t < m.getNumTriangles(); ++t) {
        MeshTriangle const& tri = m.getTriangles()[t];
        Vector const n = cross(m.getVertices()[tri[1]].asPoint() - m.getVertices()[tri[0]].asPoint(),
                               m.getVertices()[tri[2]].asPoint() - m.getVertices()[tri[0]].asPoint());
        EXPECT_GT(n.z, 0.0); // wound like the mesh around it
    }
}

TEST(MeshHoleFill, EveryQualityClosesSphereHolesSmoothly) {
    std::vector<Vector> const dirs{{1, 0, 0.2}, {-0.3, 1, -0.1}, {0, -0.5, -1}};
    for (HoleQuality q : {HoleTriangulate, HoleRefine, HoleFair}) {
        CompactMesh m = sphereWithHoles(16, dirs, 0.45);
        Records r(m);
        ASSERT_EQ(r.boundaries.size(), 3);
        int const before = m.getNumVertices();
        vxUtil::Progress progress;
        EXPECT_EQ(meshHoleFill(m, r.adjTris, r.adjVertices, r.boundaries, r.allLoops(), q, progress), 3);
        EXPECT_TRUE(closedManifold(m)) << "quality " << int(q);
        if (q == HoleTriangulate) {
            EXPECT_EQ(m.getNumVertices(), before);
            continue;
        }
        EXPECT_GT(m.getNumVertices(), before + 30) << "refinement adds vertices";
        // The holes' caps rise 0.1 above their flat triangulations (1 - cos 0.45). Refined
        // vertices stay near that flat patch; faired ones carry the curvature across the rim and
        // follow the sphere within 0.03 (the uniform bi-Laplacian falls a little short of the cap).
        double worst = 0.0;
        for (int i = before; i < m.getNumVertices(); ++i) {
            Point const p = m.getVertices()[i].asPoint();
            worst = std::max(worst, std::fabs(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) - 1.0));
        }
        if (q == HoleFair)
            EXPECT_LT(worst, 0.03);
        else
            EXPECT_GT(worst, 0.07);
        // Every face still points outward.
        for (int t = 0; t < m.getNumTriangles(); ++t) {
            MeshTriangle const& tri = m.getTriangles()[t];
            Point const a = m.getVertices()[tri[0]].asPoint();
            Vector const n = cross(m.getVertices()[tri[1]].asPoint() - a, m.getVertices()[tri[2]].asPoint() - a);
            EXPECT_GT(dot(n, a - Point(0, 0, 0)), 0.0);
        }
    }
}

TEST(MeshHoleFill, FairedVerticesSolveTheBiLaplacianSystem) {
    // Every vertex from `before` on was created by refinement; the others are fixed. The faired
    // positions must be the solution of the uniform bi-Laplacian system of the created vertices,
    // which is solved here afresh, per coordinate, with tight conjugate gradients.
    for (int n : {16, 40}) {
        CompactMesh m = sphereWithHoles(n, {{1, 0, 0.2}, {-0.3, 1, -0.1}}, 0.6);
        Records r(m);
        int const before = m.getNumVertices();
        vxUtil::Progress progress;
        ASSERT_EQ(meshHoleFill(m, r.adjTris, r.adjVertices, r.boundaries, r.allLoops(), HoleFair, progress), 2);
        int const k = m.getNumVertices() - before;
        ASSERT_GT(k, n * 5);
        Records after(m);
        ASSERT_EQ(after.boundaries.size(), 0); // closed: no neighbour is left out
        auto const& adj = after.adjVertices;
        ConjugateGradient cg(k);
        std::vector<NVector> b(3, NVector(k));
        auto term = [&](int j, int u, double coefficient) {
            if (u >= before) {
                cg.A().addToElement(j, u - before, coefficient);
                return;
            }
            Point const p = m.getVertices()[u].asPoint();
            for (int c = 0; c < 3; ++c) b[std::size_t(c)][j] -= coefficient * p[c];
        };
        for (int j = 0; j < k; ++j) {
            int const w = before + j;
            double const dw = adj.numNeighbours(w);
            for (int const* s = adj.neighbours(w); s != adj.neighbours(w) + adj.numNeighbours(w); ++s) {
                for (int const* t = adj.neighbours(*s); t != adj.neighbours(*s) + adj.numNeighbours(*s); ++t)
                    term(j, *t, 1.0);
                term(j, *s, -adj.numNeighbours(*s) - dw);
            }
            term(j, w, dw * dw);
        }
        ASSERT_TRUE(cg.A().isSymmetric());
        ASSERT_TRUE(cg.initDiagonalPreconditioner());
        double worst = 0.0;
        for (int c = 0; c < 3; ++c) {
            cg.initialize(b[std::size_t(c)], NVector(k));
            ConjugateGradient::Status status;
            while (!(status = cg.iterate(1e-13, 1e-30)).isDone()) {}
            ASSERT_EQ(status.code(), ConjugateGradient::Converged);
            for (int j = 0; j < k; ++j)
                worst = std::max(worst, std::fabs(cg.x()[j] - m.getVertices()[before + j].asPoint()[c]));
        }
        // Single-precision storage of a unit sphere: a few units in the eighth digit. (Stepped
        // conjugate gradients stopping on their absolute thresholds were off by up to 3e-5.)
        EXPECT_LT(worst, 1e-6) << n << " created " << k;
    }
}

TEST(MeshHoleFill, CreatedVerticesGetInterpolatedTextureCoordinates) {
    CompactMesh m = compacttest::makeGrid(12, 12, [](int i, int j) { return i >= 3 && i < 9 && j >= 3 && j < 9; });
    MeshUV* uv = m.allocUVArray();
    for (int i = 0; i < m.getNumVertices(); ++i) uv[i] = MeshUV(m.getVertices()[i].x / 12, m.getVertices()[i].y / 12);
    Records r(m);
    ASSERT_EQ(r.boundaries.size(), 2);
    int const before = m.getNumVertices();
    vxUtil::Progress progress;
    ASSERT_EQ(meshHoleFill(m, r.adjTris, r.adjVertices, r.boundaries, r.allLoops(1), HoleRefine, progress), 1);
    ASSERT_GT(m.getNumVertices(), before);
    // The old vertices keep their coordinates; new ones lie near the linear mapping.
    for (int i = 0; i < m.getNumVertices(); ++i) {
        MeshVertex const p = m.getVertices()[i];
        double const tol = i < before ? 0.0 : 0.08;
        EXPECT_NEAR(m.getUVs()[i].u, p.x / 12, tol) << i;
        EXPECT_NEAR(m.getUVs()[i].v, p.y / 12, tol) << i;
    }
}

TEST(MeshHoleFill, EmptyListAndCancelLeaveTheMeshAsItWas) {
    CompactMesh m = sphereWithHoles(8, {{1, 0, 0}, {-1, 0, 0}}, 0.5);
    CompactMesh const before = m;
    Records r(m);
    vxUtil::Progress plain;
    EXPECT_EQ(meshHoleFill(m, r.adjTris, r.adjVertices, r.boundaries, {}, HoleFair, plain), 0);
    CancelOnCaption cancel("Filling hole 2 of 2");
    EXPECT_EQ(meshHoleFill(m, r.adjTris, r.adjVertices, r.boundaries, r.allLoops(), HoleFair, cancel), 0);
    EXPECT_EQ(m.getNumVertices(), before.getNumVertices());
    ASSERT_EQ(m.getNumTriangles(), before.getNumTriangles());
    for (int t = 0; t < m.getNumTriangles(); ++t) EXPECT_EQ(m.getTriangles()[t], before.getTriangles()[t]);
}

TEST(MeshHoleFill, LoopThroughOnePointTwiceLosesItsSpikeFirst) {
    // A 2x2 grid whose centre cell... a square ring of 8 cells around a missing middle, with one
    // lone triangle hanging into the hole from a corner of the inner loop (its tip coincides
    // with the opposite inner corner's neighbour point).
    CompactMesh m = compacttest::makeGridWithHole();
    // Inner loop corners: 5 (1,1), 6 (2,1), 10 (2,2), 9 (1,2). Add a vertex at 5's position and a
    // triangle (6, 10, tip) hanging into the hole with its tip on vertex 5's point.
    std::vector<MeshVertex> v(m.getVertices(), m.getVertices() + m.getNumVertices());
    v.push_back(v[5]);
    std::vector<compacttest::Tri> t;
    for (int i = 0; i < m.getNumTriangles(); ++i) t.push_back({m.getTriangles()[i][0], m.getTriangles()[i][1], m.getTriangles()[i][2]});
    t.push_back({6, 10, 16});
    m = compacttest::makeMesh(v, t);
    Records r(m);
    vxUtil::Progress progress;
    int const filled = meshHoleFill(m, r.adjTris, r.adjVertices, r.boundaries, r.allLoops(1), HoleTriangulate, progress);
    EXPECT_EQ(filled, 1);
    Records after(m);
    EXPECT_EQ(after.boundaries.size(), 1); // only the outer border is left
}
