// Ray queries against brute force over every triangle: the single-ray tracer (first and nearest
// hit), four-ray packets, the frustum ray query, the point-inside test by ray parity, and the
// mesh intersections with planted crossings.

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "bedrock/Progress.h"
#include "formwork/spatial/MeshIntersect.h"
#include "formwork/spatial/MeshPtInside.h"
#include "formwork/spatial/RayTracer.h"
#include "formwork/topology/AdjacencyTables.h"
#include "SpatialFixture.h"

using namespace vxGeom;
using namespace spatialtest;

namespace {

// The direction is not normalised; for a ray aimed at a vertex its length is about the distance to
// that vertex.
struct TestRay {
    vxLinear::PointFlt origin;
    vxLinear::VectorFlt dir;
};

// Rays from points around and inside the box in random directions, and rays aimed at vertices.
std::vector<TestRay> randomRays(CompactMesh const& mesh, int n, unsigned seed) {
    // A fixed seed repeats the same rays on each run, so a failure can be reproduced.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.6f, 1.6f);
    std::uniform_int_distribution<int> vertex(0, mesh.getNumVertices() - 1);
    std::vector<TestRay> rays;
    for (int i = 0; i < n; ++i) {
        vxLinear::PointFlt const o(u(rng), u(rng), u(rng));
        vxLinear::VectorFlt d;
        // Odd rays get a random direction and may miss. Even rays head for a point slightly beside
        // a random vertex, which supplies plenty of hits without running exactly through a corner
        // shared by several triangles.
        if (i % 2) d = vxLinear::VectorFlt(u(rng), u(rng), u(rng));
        else d = mesh.getVertices()[vertex(rng)].asPointFlt() + vxLinear::VectorFlt(0.01f, 0.02f, -0.01f) - o;
        rays.push_back({o, d});
    }
    return rays;
}

vxLinear::Vector widen(vxLinear::VectorFlt const& d) { return vxLinear::Vector(d.x, d.y, d.z); }

} // namespace

// Runs two tracers on the same rays. Both must agree with brute force on whether there is a hit;
// the nearest one must also match the distance, while the other may stop at any hit that is no
// closer than the nearest.
TEST(RayTracer, NearestAndFirstHitsMatchBruteForce) {
    vxOS::DebugCapture quiet(debugChannel());
    for (auto const& [name, mesh] : {std::pair{"torus", makeBumpyTorus(40, 20)}, std::pair{"soup", makeSoup(300, 4)}}) {
        SCOPED_TRACE(name);
        Indexed const ix{CompactMesh(mesh), 8};
        RayTracer nearest(*ix.octree, ix.tris, &ix.mesh);
        nearest.setFindNearestHit(true);
        // Left in its default mode, without setFindNearestHit, so it may report a farther triangle
        // than the other tracer.
        RayTracer first(*ix.octree, ix.tris, &ix.mesh);
        int hits = 0;
        for (TestRay const& r : randomRays(ix.mesh, 300, 17)) {
            double t;
            int const want = bruteNearestHit(ix.mesh, r.origin, widen(r.dir), t);
            ASSERT_EQ(nearest.intersect(r.origin, widen(r.dir)), want >= 0);
            ASSERT_EQ(first.intersect(r.origin, widen(r.dir)), want >= 0);
            if (want < 0) {
                // A miss must reset the distance to FLT_MAX, because the tracer is reused and
                // would otherwise still show the previous ray's hit.
                EXPECT_EQ(nearest.intersectionDist(), double(FLT_MAX));
                continue;
            }
            ++hits;
            EXPECT_NEAR(nearest.intersectionDist(), t, 1e-9);
            // The first hit is a real hit, recorded with its distance.
            EXPECT_GE(first.intersectionDist(), t - 1e-9);
            EXPECT_LT(first.intersectionDist(), double(FLT_MAX));
            EXPECT_GE(first.intersectionTriangle(), 0);
        }
        // Guards against a run in which nearly all rays miss and the distance checks above are
        // hardly exercised.
        EXPECT_GT(hits, 100);
    }
}

TEST(RayTracer, PacketsMatchSingleRays) {
    vxOS::DebugCapture quiet(debugChannel());
    Indexed const ix{makeBumpyTorus(40, 20), 8};
    QuadRayTracer tracer(*ix.octree, ix.tris, &ix.mesh);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    int hits = 0;
    for (int k = 0; k < 100; ++k) {
        // The four rays share an origin at y = -2.5 and have a y component of 1, so the ray
        // parameter equals the distance travelled in y: a hit at y = 0 has parameter 2.5.
        vxLinear::PointFlt const o(1.5f * u(rng), -2.5f, 0.6f * u(rng));
        vxLinear::VectorFlt d[4];
        for (auto& dk : d) dk = vxLinear::VectorFlt(0.6f * u(rng), 1.0f, 0.3f * u(rng));
        // The last argument selects the nearest hit when true and any hit when false, so both
        // modes run on the same four rays.
        QuadRay nearestPacket(o, d[0], d[1], d[2], d[3], true);
        tracer.intersect(nearestPacket);
        QuadRay firstPacket(o, d[0], d[1], d[2], d[3], false);
        tracer.intersect(firstPacket);
        for (int i = 0; i < 4; ++i) {
            double t;
            int const want = bruteNearestHit(ix.mesh, o, widen(d[i]), t);
            // Single precision: rays that only graze an edge may differ.
            if (want < 0) {
                EXPECT_FALSE(nearestPacket.triHit(i) && nearestPacket.triIntersectionRayParam(i) < 0.999f * float(t));
                // A lane without a hit keeps FLT_MAX, whatever the other three lanes of the packet
                // have found.
                if (!nearestPacket.triHit(i)) {
                    EXPECT_EQ(nearestPacket.triIntersectionRayParam(i), FLT_MAX);
                }
                continue;
            }
            ++hits;
            EXPECT_TRUE(nearestPacket.triHit(i));
            // The tolerance grows with t because float error does: at t = 2.5 it is 0.00025.
            EXPECT_NEAR(nearestPacket.triIntersectionRayParam(i), t, 1e-4 * t);
            EXPECT_TRUE(firstPacket.triHit(i));
            EXPECT_GE(firstPacket.triIntersectionRayParam(i), float(t) * 0.9999f);
        }
        // In nearest mode a hit does not finish a ray, since a closer triangle may still follow,
        // so this stays false even when all four lanes have hit.
        EXPECT_FALSE(nearestPacket.allRaysTerminated());
    }
    EXPECT_GT(hits, 100);

    // Four rays that miss everything.
    QuadRay miss(vxLinear::PointFlt(5, 5, 5), {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, true);
    tracer.intersect(miss);
    EXPECT_EQ(miss.hitMask(), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(miss.triIntersectionRayParam(i), FLT_MAX);
}

TEST(RayTracer, PacketEdgeHitsAndGrazingBoxes) {
    // A ray through a triangle's edge hits, as in the double-precision test.
    MeshVertex const v[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    MeshTriangle const tri(0, 1, 2);
    // The ray meets the plane at (0.5, 0, 0), on the edge from vertex 0 to vertex 1, where one
    // barycentric weight is exactly 0. A strict comparison with 0 would lose the hit, and two
    // triangles sharing an edge would then let rays through between them.
    QuadRay p(vxLinear::PointFlt(0.5f, 0.0f, 1.0f), {0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}, true);
    p.intersect(tri, v);
    EXPECT_EQ(p.hitMask(), 0xf);
    EXPECT_FLOAT_EQ(p.triIntersectionRayParam(0), 1.0f);

    // A ray running just inside a box face at a grazing angle enters the box.
    BoundingBox const box(0, 0, 0, 1, 1, 1);
    // The ray enters the box in x at parameter 1 and leaves through y = 1 at about (1 - 0.9999999)
    // / 1e-7, also near 1. The interval inside is so short that a small rounding error in the slab
    // test could wrongly reject the box.
    vxLinear::VectorFlt const graze(1.0f, 1e-7f, 0.0f);
    QuadRay g(vxLinear::PointFlt(-1.0f, 0.9999999f, 0.5f), graze, graze, graze, graze, true);
    vxUtil::BitField32 lanes;
    g.intersect(box, lanes);
    EXPECT_EQ(lanes.bits(), 0xfu);
}

// Compares the inside test with ray parity, once with the mesh's vertex normals and once without
// them, then checks points on the surface, far away, with reversed normals and with no triangles
// listed.
TEST(MeshPtInside, AgreesWithRayParityOnClosedMeshes) {
    vxOS::DebugCapture quiet(debugChannel());
    for (auto const& [name, mesh] : {std::pair{"torus", makeBumpyTorus(48, 24)}, std::pair{"sphere", makeSphere(32, 16)}}) {
        SCOPED_TRACE(name);
        Indexed const ix{CompactMesh(mesh), 8};
        MeshPtInside inside(ix.mesh, *ix.octree, ix.tris, 1e-4);
        // The copy differs from ix.mesh only in its missing normals. Positions and triangle
        // numbers stay the same, so the octree and triangle lists built for ix.mesh can serve
        // both.
        CompactMesh noNormals = ix.mesh;
        noNormals.freeNormalArray();
        MeshPtInside faceNormals(noNormals, *ix.octree, ix.tris, 1e-4);
        std::mt19937 rng(8);
        std::uniform_real_distribution<double> u(-1.5, 1.5);
        int counted[2] = {0, 0};
        for (int i = 0; i < 400; ++i) {
            vxLinear::Point const p(u(rng), u(rng), 0.4 * u(rng));
            if (MeshClosestPoint(ix.mesh, *ix.octree, ix.tris).compute(p, nullptr) < 0.01) continue; // too close to call
            // A ray leaving a closed surface crosses it an odd number of times from inside and an
            // even number from outside. Within the tube of a torus that can be 1 or 3 crossings,
            // outside it 0, 2 or 4.
            bool const odd = bruteCrossings(ix.mesh, p, vxLinear::Vector(0.31, 0.77, 0.55)) % 2 == 1;
            MeshPtInside::Result const want = odd ? MeshPtInside::Inside : MeshPtInside::Outside;
            EXPECT_EQ(inside.evaluate(p), want);
            EXPECT_EQ(faceNormals.evaluate(p), want);
            ++counted[odd];
        }
        // Index 0 counts the outside points and index 1 the inside ones; both must be well
        // represented or one of the two answers would go untested.
        EXPECT_GT(counted[0], 20);
        EXPECT_GT(counted[1], 20);
        EXPECT_EQ(inside.evaluate(ix.mesh.getVertices()[3].asPoint()), MeshPtInside::OnSurface);
        EXPECT_EQ(inside.evaluate(vxLinear::Point(9, 9, 9)), MeshPtInside::Outside);
    }
    // Flipped normals turn inside into outside.
    Indexed ix{makeSphere(24, 12), 8};
    // The triangles keep their winding and the vertex normals alone are reversed, so the changed
    // answer shows that the stored normals decide the side when they are present.
    for (int i = 0; i < ix.mesh.getNumVertices(); ++i) {
        MeshNormal& n = ix.mesh.getNormals()[i];
        n = MeshNormal(-n.x, -n.y, -n.z);
    }
    MeshPtInside flipped(ix.mesh, *ix.octree, ix.tris, 1e-4);
    EXPECT_EQ(flipped.evaluate(vxLinear::Point(0.1, 0.2, 0.0)), MeshPtInside::Outside);
    // No triangle found: outside.
    OctreeTris const none;
    MeshPtInside empty(ix.mesh, *ix.octree, none, 1e-4);
    EXPECT_EQ(empty.evaluate(vxLinear::Point(0.1, 0.2, 0.0)), MeshPtInside::Outside);
}

// Builds thin box-shaped frusta, takes the line of sight from each and checks the triangle found
// against brute force along that same line.
TEST(MeshRayIntersect, ReturnsTheNearestHitOfTheFrustumRay) {
    vxOS::DebugCapture capture(debugChannel());
    Indexed const ix{makeBumpyTorus(60, 30), 8};
    MeshAdjTris adj;
    meshAdjTris(ix.mesh, adj);
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> u(-1.2, 1.2);
    int hits = 0;
    for (int i = 0; i < 100; ++i) {
        // A thin frustum along +y from y = -3, around a random line of sight.
        double const x = i == 0 ? 3.0 : u(rng), z = 0.3 * u(rng), h = 0.01; // the first one misses
        vxLinear::Point corners[8];
        for (int k = 0; k < 4; ++k) {
            // For k = 0 to 3 the offsets go around the rectangle: (-h,-h), (h,-h), (h,h), (-h,h).
            // Corners k and k + 4 share an offset, so the frustum has parallel sides and its line
            // of sight runs along y.
            double const dx = (k == 1 || k == 2) ? h : -h, dz = (k >= 2) ? h : -h;
            corners[k] = vxLinear::Point(x + dx, -3.0, z + dz);
            corners[k + 4] = vxLinear::Point(x + dx, 3.0, z + dz);
        }
        Frustum const frustum(corners);
        // The values set here and for tri cannot come from a real hit, so finding them unchanged
        // after a miss shows that the outputs were not written.
        vxLinear::PointFlt hit(7, 7, 7);
        int tri = -5;
        double t;
        vxLinear::Line const ray = frustum.getRay();
        vxLinear::PointFlt const o(float(ray.origin.x), float(ray.origin.y), float(ray.origin.z));
        int const want = bruteNearestHit(ix.mesh, o, ray.direction, t, vxLinear::epsilonTol);
        bool const got = meshRayIntersect(ix.mesh, *ix.octree, adj, frustum, hit, &tri);
        ASSERT_EQ(got, want >= 0);
        if (!got) {
            EXPECT_EQ(tri, -5);
            EXPECT_EQ(hit, vxLinear::PointFlt(7, 7, 7));
            continue;
        }
        ++hits;
        EXPECT_EQ(tri, want);
        vxLinear::PointFlt hitAgain;
        ASSERT_TRUE(meshRayTriIntersect(ix.mesh, tri, ray, hitAgain));
        // Exact equality is intended: the reported point must be the very one the single-triangle
        // routine computes for this ray, not merely a close one.
        EXPECT_EQ(hit, hitAgain);
    }
    EXPECT_GT(hits, 30);
    // The ray at x = 3, taken for i = 0, supplies the miss that writes this message.
    EXPECT_NE(capture.text().find("meshRayIntersect:  no intersection"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
namespace {

// Crossing pairs by brute force: every pair of triangles without a shared vertex that
// vxGeom::intersect reports.
std::set<std::pair<int, int>> bruteCrossingPairs(CompactMesh const& mesh) {
    // With b < a each pair is visited once and stored with the larger index first, the same order
    // the self-intersection records use, so the two sets compare directly.
    std::set<std::pair<int, int>> pairs;
    MeshTriangle const* t = mesh.getTriangles();
    for (int a = 0; a < mesh.getNumTriangles(); ++a)
        for (int b = 0; b < a; ++b) {
            // Triangles that share a vertex always touch there, so reporting them would turn
            // ordinary neighbours into crossings.
            bool shared = false;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) shared |= t[a][i] == t[b][j];
            vxLinear::Point x0, x1;
            if (!shared && vxGeom::intersect(corner(mesh, a, 0), corner(mesh, a, 1), corner(mesh, a, 2), corner(mesh, b, 0),
                                             corner(mesh, b, 1), corner(mesh, b, 2), x0, x1))
                pairs.insert({a, b});
        }
    return pairs;
}

// The torus with `n` small triangles planted through its surface.
CompactMesh torusWithStakes(int n) {
    CompactMesh torus = makeBumpyTorus(30, 15);
    std::vector<MeshVertex> v(torus.getVertices(), torus.getVertices() + torus.getNumVertices());
    // Reads the triangle array as plain ints, three per triangle, so that new index triples can
    // simply be appended.
    std::vector<int> tris(reinterpret_cast<int const*>(torus.getTriangles()),
                          reinterpret_cast<int const*>(torus.getTriangles()) + 3 * torus.getNumTriangles());
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> vertex(0, torus.getNumVertices() - 1);
    for (int k = 0; k < n; ++k) {
        MeshVertex const p = torus.getVertices()[vertex(rng)];
        MeshNormal const nn = torus.getNormals()[0];
        (void)nn;
        // Taken before the three corners are added, so the new triangle refers to its own
        // vertices. As it shares none with the torus, the shared-vertex rule does not hide its
        // crossings.
        int const base = static_cast<int>(v.size());
        // A sliver standing across the surface near p: one corner outside, two inside.
        float const s = 1.0f / std::sqrt(p.x * p.x + p.y * p.y);
        // The factor s is one over the distance from the z axis, so scaling by 1 + 0.1 s moves the
        // point outward by 0.1 at any radius. For p = (2, 0), s is 0.5 and x becomes 2 * 1.05 =
        // 2.1. A point on the axis itself would divide by zero.
        v.emplace_back(p.x * (1.0f + 0.1f * s), p.y * (1.0f + 0.1f * s), p.z + 0.05f);
        v.emplace_back(p.x * (1.0f - 0.1f * s) + 0.03f, p.y * (1.0f - 0.1f * s), p.z - 0.04f);
        v.emplace_back(p.x * (1.0f - 0.1f * s) - 0.03f, p.y * (1.0f - 0.1f * s) + 0.02f, p.z + 0.01f);
        tris.insert(tris.end(), {base, base + 1, base + 2});
    }
    CompactMesh mesh;
    mesh.copyVertices(v.data(), static_cast<int>(v.size()));
    mesh.copyTriangles(tris.data(), static_cast<int>(tris.size() / 3));
    return mesh;
}

} // namespace

// Checks a torus without crossings and one with planted triangles against brute force, for several
// pool sizes. Comparing as sets leaves the order of the records free, which may vary with the
// threads.
TEST(MeshIntersect, SelfIntersectionsMatchBruteForceWithAnyThreadCount) {
    vxOS::DebugCapture quiet(debugChannel());
    for (int stakes : {0, 12}) {
        CompactMesh const mesh = stakes ? torusWithStakes(stakes) : makeBumpyTorus(30, 15);
        auto const want = bruteCrossingPairs(mesh);
        EXPECT_EQ(want.empty(), stakes == 0);
        for (int threads : {1, 4, 16}) {
            SCOPED_TRACE(threads);
            PoolThreads pool(threads);
            Indexed const ix{CompactMesh(mesh), 8};
            MeshIntersect mi(ix.mesh, *ix.octree, ix.tris);
            vxUtil::Progress progress;
            std::deque<MeshIntersectPair> out(3); // stale records are replaced
            EXPECT_TRUE(mi.selfIntersect(progress, out));
            // Records come in twos: entry k describes the segment on one triangle and entry k + 1
            // the same segment on the other.
            ASSERT_EQ(out.size() % 2, 0u);
            std::set<std::pair<int, int>> got;
            for (std::size_t k = 0; k < out.size(); k += 2) {
                int const a = out[k].start.triangle, b = out[k + 1].start.triangle;
                EXPECT_GT(a, b); // the larger index first
                EXPECT_EQ(out[k].end.triangle, a);
                // Two crossing triangles may be listed together in several leaves, yet the pair
                // must be reported a single time.
                EXPECT_TRUE(got.insert({a, b}).second);
                // Both records describe the same segment.
                EXPECT_NEAR(vxLinear::distance(out[k].start.evaluate(ix.mesh), out[k + 1].start.evaluate(ix.mesh)), 0.0, 1e-5);
            }
            EXPECT_EQ(got, want);
        }
    }
}

TEST(MeshIntersect, TwoMeshesAndCancel) {
    vxOS::DebugCapture capture(debugChannel());
    Indexed const a{makeSphere(24, 12), 8};
    Indexed const b{makeSphere(20, 10, 0.8), 8};
    MeshIntersect mi(a.mesh, *a.octree, a.tris);
    vxUtil::Progress progress;
    std::deque<MeshIntersectPair> out1, out2;
    // Moves mesh a into the space of mesh b. With radii 1 and 0.8 and centres 0.9 apart the
    // surfaces cut each other, because 0.9 lies between 0.2 and 1.8; the circle is at x = 0.25
    // with radius 0.76.
    vxLinear::AffineMatrix const shift = vxLinear::AffineMatrix::translation(vxLinear::Vector(0.9, 0.0, 0.0));
    EXPECT_TRUE(mi.intersect(b.mesh, *b.octree, b.tris, shift, progress, out1, out2));
    ASSERT_FALSE(out1.empty());
    ASSERT_EQ(out1.size(), out2.size());
    for (std::size_t k = 0; k < out1.size(); ++k) {
        // The same crossing seen on each mesh: mesh 1's point, placed, is mesh 2's point.
        vxLinear::Point const p1 = shift.transform(out1[k].start.evaluate(a.mesh));
        EXPECT_NEAR(vxLinear::distance(p1, out2[k].start.evaluate(b.mesh)), 0.0, 1e-5);
        // The tolerance is wide because flat facets run slightly inside the true sphere.
        EXPECT_NEAR(vxLinear::distance(p1, vxLinear::Point(0, 0, 0)), 0.8, 0.02);   // on sphere b
        EXPECT_NEAR(vxLinear::distance(p1, vxLinear::Point(0.9, 0, 0)), 1.0, 0.02); // on the placed sphere a
    }
    // Apart: both outputs are emptied.
    vxLinear::AffineMatrix const away = vxLinear::AffineMatrix::translation(vxLinear::Vector(10.0, 0.0, 0.0));
    // The outputs still hold the crossings of the previous call, so finding them empty shows that
    // they were cleared. Separate meshes are a normal result, hence true.
    EXPECT_TRUE(mi.intersect(b.mesh, *b.octree, b.tris, away, progress, out1, out2));
    EXPECT_TRUE(out1.empty());
    EXPECT_TRUE(out2.empty());
    EXPECT_NE(capture.text().find("bboxes don't overlap"), std::string::npos);

    // A cancelled run says so.
    Indexed const staked{torusWithStakes(5), 8};
    MeshIntersect ms(staked.mesh, *staked.octree, staked.tris);
    vxUtil::CancelAfterProgress cancel(0);
    std::deque<MeshIntersectPair> out;
    // The return value tells this apart from a mesh without crossings, which also leaves the
    // output empty but returns true.
    EXPECT_FALSE(ms.selfIntersect(cancel, out));
    EXPECT_TRUE(out.empty());
}

TEST(RayTracer, RaysThroughVerticesAndEdgesOfAGridHit) {
    vxOS::DebugCapture quiet(debugChannel());
    // A 10 x 10 grid of unit cells at z = 0, two triangles per cell.
    std::vector<MeshVertex> v;
    for (int j = 0; j <= 10; ++j)
        for (int i = 0; i <= 10; ++i) v.emplace_back(float(i), float(j), 0.0f);
    std::vector<int> tris;
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i) {
            // A row holds 11 vertices, so a + 11 lies directly above a, and a + 12 is the opposite
            // corner of the cell. For i = 2, j = 3, a is 35 and the triangles are 35 36 47 and 35
            // 47 46, sharing the diagonal 35 to 47.
            int const a = j * 11 + i;
            tris.insert(tris.end(), {a, a + 1, a + 12, a, a + 12, a + 11});
        }
    CompactMesh grid;
    grid.copyVertices(v.data(), static_cast<int>(v.size()));
    grid.copyTriangles(tris.data(), static_cast<int>(tris.size() / 3));
    Indexed const ix{std::move(grid), 4};
    RayTracer tracer(*ix.octree, ix.tris, &ix.mesh);
    tracer.setFindNearestHit(true);
    for (int j = 1; j < 10; ++j)
        for (int i = 1; i < 10; ++i)
            for (float dx : {0.0f, 0.5f}) {
                // With dx = 0 the ray goes straight through an inner vertex, with dx = 0.5 through
                // the middle of an edge between two cells. It must not slip through where
                // triangles meet.
                vxLinear::PointFlt const o(float(i) + dx, float(j), 3.0f);
                ASSERT_TRUE(tracer.intersect(o, vxLinear::Vector(0.0, 0.0, -1.0))) << i << " " << j << " " << dx;
                EXPECT_DOUBLE_EQ(tracer.intersectionDist(), 3.0);
            }
    // Packets along the axes and through vertices and edges.
    QuadRayTracer packets(*ix.octree, ix.tris, &ix.mesh);
    // Stops at 8 because the slanted rays land up to one cell further on, which keeps their
    // targets at inner grid vertices or edges.
    for (int j = 1; j < 9; ++j)
        for (int i = 1; i < 9; ++i) {
            // At parameter 1 the last three rays reach z = 0 at (i + 0.5, j), (i, j + 1) and (i +
            // 1, j + 1): an edge midpoint and two vertices. The first has a z component of -1 and
            // needs parameter 3, so the parameter counts in lengths of the given direction.
            QuadRay p(vxLinear::PointFlt(float(i), float(j), 3.0f), {0, 0, -1}, {0.5f, 0, -3}, {0, 1, -3}, {1, 1, -3}, true);
            packets.intersect(p);
            ASSERT_EQ(p.hitMask(), 0xf) << i << " " << j;
            EXPECT_FLOAT_EQ(p.triIntersectionRayParam(0), 3.0f);
            for (int k = 1; k < 4; ++k) EXPECT_FLOAT_EQ(p.triIntersectionRayParam(k), 1.0f);
        }
}
