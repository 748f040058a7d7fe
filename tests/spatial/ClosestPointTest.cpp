// Closest-point queries against the brute-force distance over every triangle, the visit stamps,
// and the mesh cache that hands out the structures the queries use.

#include <gtest/gtest.h>

#include <cfloat>
#include <random>

#include "formwork/spatial/MeshCache.h"
#include "formwork/spatial/MeshClosestPoint.h"
#include "formwork/spatial/VisitStamps.h"
#include "formwork/topology/AdjacencyTables.h"
#include "SpatialFixture.h"

using namespace vxGeom;
using namespace spatialtest;

namespace {

// Query points: near the surface (a vertex moved a little) and anywhere in the grown box.
std::vector<vxLinear::Point> queryPoints(CompactMesh const& mesh, int n, unsigned seed) {
    std::mt19937 rng(seed);
    BoundingBox box;
    meshBoundingBox(mesh, box);
    // The margin comes from the x extent alone, so a flat mesh still gets room above and below it
    // and some points fall outside the surface's own box.
    box.grow(0.3f * box.size(0));
    std::uniform_real_distribution<double> unit(0.0, 1.0), jitter(-0.05, 0.05);
    std::uniform_int_distribution<int> vertex(0, mesh.getNumVertices() - 1);
    std::vector<vxLinear::Point> points;
    for (int i = 0; i < n; ++i) {
        // Even indices give points within 0.05 per axis of a vertex, odd ones points spread evenly
        // over the grown box; 200 points are 100 of each.
        if (i % 2 == 0) {
            vxLinear::Point const v = mesh.getVertices()[vertex(rng)].asPoint();
            points.emplace_back(v.x + jitter(rng), v.y + jitter(rng), v.z + jitter(rng));
        } else {
            points.emplace_back(box[0] + unit(rng) * box.size(0), box[1] + unit(rng) * box.size(1),
                                box[2] + unit(rng) * box.size(2));
        }
    }
    return points;
}

} // namespace

// Three meshes with leaf sizes 16, 8 and 4 go through three queries: by triangle lists, by vertex
// adjacency and by nearest vertex. Each answer is held against a plain loop over the same indexed
// mesh.
TEST(ClosestPoint, MatchesBruteForceOnRandomMeshes) {
    vxOS::DebugCapture quiet(debugChannel());
    for (auto const& [name, mesh, leafSize] :
         {std::tuple{"torus", makeBumpyTorus(48, 24), 16}, std::tuple{"soup", makeSoup(400, 3), 8},
          std::tuple{"sphere", makeSphere(24, 12), 4}}) {
        SCOPED_TRACE(name);
        Indexed const ix{CompactMesh(mesh), leafSize};
        MeshAdjTris adj;
        meshAdjTris(ix.mesh, adj);
        MeshClosestPoint query(ix.mesh, *ix.octree, ix.tris);
        for (vxLinear::Point const& p : queryPoints(ix.mesh, 200, 11)) {
            double const want = bruteClosestDistance(ix.mesh, p);
            MeshCoord c;
            double const got = query.compute(p, &c);
            // A fatal check, as is the one for validity: the coordinate is evaluated right after,
            // which makes sense only once a triangle was found.
            ASSERT_NEAR(got, want, 1e-6);
            ASSERT_TRUE(c.valid());
            // The coordinate is judged by the distance of the point it evaluates to, not by its
            // triangle number, since a closest point on a shared edge or vertex belongs equally to
            // several triangles.
            EXPECT_NEAR(vxLinear::distance(c.evaluate(ix.mesh), p), want, 1e-6);

            MeshCoord fan;
            // This form takes the vertex-to-triangle table in place of the octree's triangle
            // lists, and must reach the same distance.
            EXPECT_NEAR(meshClosestPoint(ix.mesh, *ix.octree, adj, p, &fan), want, 1e-6);
            EXPECT_NEAR(vxLinear::distance(fan.evaluate(ix.mesh), p), want, 1e-6);

            double nearestVertex = DBL_MAX;
            for (int v = 0; v < ix.mesh.getNumVertices(); ++v)
                nearestVertex = std::min(nearestVertex, vxLinear::distance2(p, ix.mesh.getVertices()[v].asPoint()));
            // Both sides are squared distances, so no root is taken before comparing.
            EXPECT_NEAR(meshClosestVertex2(ix.mesh, *ix.octree, p), nearestVertex, 1e-9);
        }
    }
}

// The index is built anew for each pool size, and the coordinates are compared with == rather than
// a tolerance, so the choice between equally near triangles must not depend on the thread count
// either.
TEST(ClosestPoint, SameAnswersWithOneFourAndSixteenPoolThreads) {
    vxOS::DebugCapture quiet(debugChannel());
    CompactMesh const mesh = makeBumpyTorus(64, 32);
    auto const points = queryPoints(mesh, 100, 5);
    std::vector<MeshCoord> reference;
    for (int threads : {1, 4, 16}) {
        // Declared before the index, so the pool is in place while the octree and lists are built
        // and outlives them.
        PoolThreads pool(threads);
        Indexed const ix{CompactMesh(mesh), 16};
        MeshClosestPoint query(ix.mesh, *ix.octree, ix.tris);
        std::vector<MeshCoord> coords;
        for (auto const& p : points) {
            coords.emplace_back();
            query.compute(p, &coords.back());
        }
        // Only the first pass, with one thread, finds the reference empty and fills it; the passes
        // with 4 and 16 threads compare against it.
        if (reference.empty()) reference = coords;
        else EXPECT_EQ(coords, reference) << threads;
    }
}

TEST(ClosestPoint, EdgeCases) {
    vxOS::DebugCapture quiet(debugChannel());
    Indexed ix{makeBumpyTorus(24, 12), 8};
    MeshClosestPoint query(ix.mesh, *ix.octree, ix.tris);

    // A point on the surface: distance 0, a triangle that contains it.
    MeshCoord on(5, 0.2, 0.3, 0.5);
    vxLinear::Point const p = on.evaluate(ix.mesh);
    MeshCoord c;
    EXPECT_NEAR(query.compute(p, &c), 0.0, 1e-6);
    EXPECT_NEAR(vxLinear::distance(c.evaluate(ix.mesh), p), 0.0, 1e-6);

    // Empty triangle lists: the largest distance, the coordinate untouched.
    OctreeTris const none;
    MeshClosestPoint empty(ix.mesh, *ix.octree, none);
    MeshCoord untouched(3, 1, 0, 0);
    // With no triangle to lower it, the starting bound on the squared distance, DBL_MAX, comes
    // back as its root.
    EXPECT_EQ(empty.compute(p, &untouched), std::sqrt(DBL_MAX));
    EXPECT_EQ(untouched, MeshCoord(3, 1, 0, 0));

    // A bound below the true distance: its root, the coordinate untouched.
    MeshAdjTris adj;
    meshAdjTris(ix.mesh, adj);
    vxLinear::Point const far(3.0, 0.0, 0.0);
    // The bound is passed squared and the result is a plain distance: 0.25 goes in, 0.5 comes out.
    EXPECT_EQ(meshClosestPoint(ix.mesh, *ix.octree, adj, far, meshLongestEdge(ix.mesh), 0.25, nullptr, &untouched), 0.5);
    EXPECT_EQ(untouched, MeshCoord(3, 1, 0, 0));

    // The squared distance to the nearest vertex: 3 away gives 9.
    float const pts[] = {0, 0, 0, 10, 10, 10};
    CompactMesh two(2, 0);
    // The cast relies on a MeshVertex being exactly three packed floats.
    two.copyVertices(reinterpret_cast<MeshVertex const*>(pts), 2);
    Octree const o(2, pts, BoundingBox(), true, 1);
    // From (0, 3, 0) the origin is at 9 squared, while (10, 10, 10) is at 100 + 49 + 100 = 249.
    EXPECT_DOUBLE_EQ(meshClosestVertex2(two, o, vxLinear::Point(0, 3, 0)), 9.0);

    // The mesh gains triangles (and its octree and lists are rebuilt in place) after the query
    // object was made: the stamps follow, nothing is written past them.
    Indexed grow{makeBumpyTorus(24, 12), 8};
    MeshClosestPoint kept(grow.mesh, *grow.octree, grow.tris);
    // One query at the old size, so that the later ones meet stamps already sized for the smaller
    // mesh.
    kept.compute(vxLinear::Point(0, 0, 0), nullptr);
    CompactMesh const extra = makeSoup(50, 9, 0.5f);
    // The old arrays are copied out first, because the mesh's own storage is about to be replaced
    // by the joined ones.
    std::vector<MeshVertex> verts(grow.mesh.getVertices(), grow.mesh.getVertices() + grow.mesh.getNumVertices());
    auto const* oldCorners = reinterpret_cast<int const*>(grow.mesh.getTriangles());
    std::vector<int> tris(oldCorners, oldCorners + 3 * grow.mesh.getNumTriangles());
    int const base = static_cast<int>(verts.size());
    verts.insert(verts.end(), extra.getVertices(), extra.getVertices() + extra.getNumVertices());
    auto const* extraCorners = reinterpret_cast<int const*>(extra.getTriangles());
    // The added triangles number their corners from 0, so each index is shifted past the old
    // vertices: corner 0 becomes base.
    for (int k = 0; k < 3 * extra.getNumTriangles(); ++k) tris.push_back(base + extraCorners[k]);
    grow.mesh.copyVertices(verts.data(), static_cast<int>(verts.size()));
    grow.mesh.copyTriangles(tris.data(), static_cast<int>(tris.size() / 3));
    Indexed rebuilt{CompactMesh(grow.mesh), 8};
    // The contents are swapped, not the pointer, so the octree and list objects that the query was
    // made with stay at their addresses and now describe the grown mesh.
    grow.octree->swap(*rebuilt.octree);
    grow.tris.swap(rebuilt.tris);
    for (auto const& q : queryPoints(grow.mesh, 50, 2))
        EXPECT_NEAR(kept.compute(q, nullptr), bruteClosestDistance(grow.mesh, q), 1e-6);
}

TEST(ClosestPoint, StampsWrapAndClear) {
    VisitStamps s(4);
    s.mark(2);
    EXPECT_TRUE(s.visited(2));
    s.advance();
    EXPECT_FALSE(s.visited(2));
    s.stamp = -2;
    s.mark(1);
    s.stamps[3] = -1; // a stale value from long ago
    // Advancing from -2 does not give -1: the slots are zeroed and counting restarts at 1.
    // Otherwise the stale -1 in slot 3 would read as a visit, and 0 stays free to mean unmarked.
    s.advance();
    EXPECT_EQ(s.stamp, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.stamps[i], 0);
    s.stamp = 0x7fffffff;
    s.advance();
    // Passing the largest int continues at the smallest, so the negative half of the range is used
    // too before the slots are cleared.
    EXPECT_EQ(s.stamp, std::numeric_limits<int>::min());
    s.resize(10);
    EXPECT_EQ(s.size, 10);
    EXPECT_FALSE(s.visited(9));
}

// ---------------------------------------------------------------------------------------------
namespace {

// A cache that keeps nothing: every getter computes afresh.
class ForgetfulCache : public MeshCache {
  protected:
    // An empty reference tells the base class that nothing is stored; with setters that drop what
    // they are given, each request is a miss.
    vx::Reference<MeshAdjTris> getAdjTrisImpl(CompactMesh const&) override { return {}; }
    vx::Reference<MeshAdjVertices> getAdjVerticesImpl(CompactMesh const&) override { return {}; }
    vx::Reference<Octree> getOctreeImpl(CompactMesh const&) override { return {}; }
    vx::Reference<OctreeTris> getOctreeTrisImpl(CompactMesh const&) override { return {}; }
    vx::Reference<OctreeLines> getOctreeLinesImpl(CompactMesh const&) override { return {}; }
    vx::Reference<MeshBoundaries> getBoundariesImpl(CompactMesh const&) override { return {}; }
    void setAdjTrisImpl(CompactMesh const&, vx::Reference<MeshAdjTris>) override {}
    void setAdjVerticesImpl(CompactMesh const&, vx::Reference<MeshAdjVertices>) override {}
    void setOctreeImpl(CompactMesh const&, vx::Reference<Octree>) override {}
    void setOctreeTrisImpl(CompactMesh const&, vx::Reference<OctreeTris>) override {}
    void setOctreeLinesImpl(CompactMesh const&, vx::Reference<OctreeLines>) override {}
    void setBoundariesImpl(CompactMesh const&, vx::Reference<MeshBoundaries>) override {}
};

} // namespace

TEST(MeshCache, ComputesOnceAndTheFirstOctreeParameterHolds) {
    vxOS::DebugCapture quiet(debugChannel());
    CompactMesh const mesh = makeBumpyTorus(30, 15);
    SimpleMeshCache cache;
    // Asking for the triangle lists also creates the octree they are built on, with the default
    // leaf size of 16. The later request for 64 therefore gets that stored octree, and the lists
    // and octree agree on their leaves.
    auto const tris = cache.getOctreeTris(mesh);
    EXPECT_EQ(cache.getOctreeTris(mesh), tris);
    auto const octree = cache.getOctree(mesh, 64);
    EXPECT_EQ(octree->getLeafSize(), 16);
    EXPECT_EQ(tris->getNumLeaves(), octree->getNumLeaves());

    SimpleMeshCache fresh;
    EXPECT_EQ(fresh.getOctree(mesh, 0)->getLeafSize(), 16);
    // Without clearing, the stored octree would be returned and the next leaf size ignored. Zero
    // and negative sizes fall back to 16, while 32 is taken as given.
    fresh.clear();
    EXPECT_EQ(fresh.getOctree(mesh, -5)->getLeafSize(), 16);
    fresh.clear();
    EXPECT_EQ(fresh.getOctree(mesh, 32)->getLeafSize(), 32);

    auto const boundaries = fresh.getBoundaries(mesh);
    EXPECT_EQ(boundaries->size(), 0); // a closed torus
    EXPECT_TRUE(fresh.getAdjTris(mesh) && fresh.getAdjVertices(mesh));

    ForgetfulCache forgetful;
    auto const a = forgetful.getAdjTris(mesh);
    auto const b = forgetful.getAdjTris(mesh);
    // The first result is still held while the second is made, so differing pointers prove two
    // separate computations, not a reused address.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->numVertices(), b->numVertices());
    EXPECT_EQ(forgetful.getOctreeTris(mesh)->getNumLeaves(), octree->getNumLeaves());
}

TEST(MeshCache, DropsEntriesOnNoticesAndConnectsOncePerMesh) {
    vxOS::DebugCapture quiet(debugChannel());
    // Held by pointer so that the mesh can be destroyed while the cache is still alive.
    auto mesh = std::make_unique<CompactMesh>(makeBumpyTorus(16, 8));
    SimpleMeshCache cache;
    auto const before = cache.getAdjTris(*mesh);
    EXPECT_EQ(mesh->modifiedSignal().numConnections(), 1);
    for (int k = 0; k < 5; ++k) {
        // The notice alone empties the cache; no vertex is moved, which is why the old table still
        // matches the mesh's vertex count.
        mesh->modified(MeshModification(*mesh, MeshModification::PositionsChanged));
        EXPECT_EQ(cache.numEntries(), 0);
        auto const after = cache.getAdjTris(*mesh);
        EXPECT_NE(after, before); // recomputed; the old one is still valid
        EXPECT_EQ(before->numVertices(), mesh->getNumVertices());
    }
    // Five rounds of dropping and recomputing add no connection: dropping entries keeps the link
    // to the mesh, and refilling does not connect again.
    EXPECT_EQ(mesh->modifiedSignal().numConnections(), 1);
    EXPECT_EQ(mesh->deletedSignal().numConnections(), 1);

    mesh.reset(); // the deleted notice forgets the mesh
    EXPECT_EQ(cache.numEntries(), 0);
    EXPECT_EQ(cache.numConnectedMeshes(), 0);

    // A cache that goes first disconnects from the meshes it listens to.
    CompactMesh const other = makeSphere(8, 6);
    {
        SimpleMeshCache shortLived;
        shortLived.getAdjTris(other);
        EXPECT_EQ(other.deletedSignal().numConnections(), 1);
    }
    // The mesh outlives the cache here, so a connection left behind would call into a destroyed
    // object at the next notice.
    EXPECT_EQ(other.deletedSignal().numConnections(), 0);
    EXPECT_EQ(other.modifiedSignal().numConnections(), 0);
}
