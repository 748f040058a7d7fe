// Box tests and scene bounds, the index iterators, screen picking and the sampling sequences.

#include <gtest/gtest.h>

#include <cfloat>
#include <random>
#include <set>

#include "bedrock/Random.h"
#include "formwork/spatial/BoxTests.h"
#include "formwork/spatial/IndexIterators.h"
#include "formwork/spatial/Sampling.h"
#include "formwork/spatial/ScreenPick.h"
#include "formwork/topology/AdjacencyTables.h"
#include "SpatialFixture.h"

using namespace vxGeom;
using namespace spatialtest;

// ---------------------------------------------------------------------------------------------
TEST(BoxTests, TrianglesSegmentsPlanesAndPoints) {
    // The unit box has exact float bounds, so the touching cases below test the inclusive limits
    // without rounding.
    BoundingBox const box(0, 0, 0, 1, 1, 1);
    struct TriCase {
        char const* name;
        float a[3], b[3], c[3];
        bool meets;
    };
    // Two rows need more than a corner test. The fifth triangle has no corner in the box, yet
    // x/1.6 + y/1.6 + z/3.2 is 0 at the origin and 1.5625 at (1,1,1), so its plane (value 1) cuts
    // the box. The last one overlaps the box on x, y and z and its plane cuts the box too; only
    // the axis x + y separates them, at least 3.1 on the triangle against at most 2 on the box.
    TriCase const tris[] = {
        {"inside", {0.2f, 0.2f, 0.2f}, {0.8f, 0.2f, 0.5f}, {0.5f, 0.8f, 0.5f}, true},
        {"touching at a corner", {1, 1, 1}, {2, 1, 1}, {1, 2, 1}, true},
        {"lying in a face", {0.1f, 0.1f, 1}, {0.9f, 0.1f, 1}, {0.1f, 0.9f, 1}, true},
        {"spanning the box", {-5, -5, 0.5f}, {5, -5, 0.5f}, {0, 5, 0.5f}, true},
        {"plane misses the corner", {1.6f, 0, 0}, {0, 1.6f, 0}, {0, 0, 3.2f}, true},
        {"beyond the corner", {1.2f, 1.2f, 2}, {2.2f, 1.2f, 2}, {1.2f, 2.2f, 2}, false},
        {"box overlap only", {1.1f, -0.5f, 0.5f}, {2.0f, 0.5f, 0.5f}, {1.9f, 2.0f, 0.5f}, false},
        {"cut off by an edge axis", {0.9f, 2.2f, 0.5f}, {2.2f, 0.9f, 0.5f}, {2.2f, 2.2f, 0.6f}, false},
    };
    for (TriCase const& t : tris) EXPECT_EQ(intersects(box, t.a, t.b, t.c), t.meets) << t.name;

    float const p0[] = {-1, 0.5f, 0.5f}, p1[] = {2, 0.5f, 0.5f};
    EXPECT_TRUE(intersects(box, p0, p1));
    float const q0[] = {-1, 2, 0.5f}, q1[] = {2, 2, 0.5f};
    EXPECT_FALSE(intersects(box, q0, q1)); // both above on y
    // On this segment x + y is 2.5 throughout while the box reaches only 2, although the ranges on
    // x, y and z all overlap.
    float const r0[] = {0.5f, 2.0f, 0.5f}, r1[] = {2.0f, 0.5f, 0.5f};
    EXPECT_FALSE(intersects(box, r0, r1)); // near the corner, rejected by a cross axis
    float const s0[] = {1, 1, 1}, s1[] = {3, 3, 3};
    EXPECT_TRUE(intersects(box, s0, s1)); // touching

    // The result is the side of the plane the box lies on: 1 in front along the normal, -1 behind,
    // 0 when they meet. This plane meets the box only at its corner (1,1,1), and touching counts
    // as 0.
    vxLinear::Plane const through(vxLinear::Point(1, 1, 1), vxLinear::Normal(1, 1, 1));
    EXPECT_EQ(intersects(box, through), 0);
    EXPECT_EQ(intersects(box, vxLinear::Plane(vxLinear::Point(0, 0, 2), vxLinear::Normal(0, 0, 1))), -1);
    EXPECT_EQ(intersects(box, vxLinear::Plane(vxLinear::Point(0, 0, -2), vxLinear::Normal(0, 0, 1))), 1);
    EXPECT_EQ(intersects(BoundingBox(0, 0, 0, 0, 0, 0), vxLinear::Plane()), 0);

    // The point lies on the largest x and the smallest z at once, so both ends of the range are
    // inclusive.
    EXPECT_TRUE(contains(box, vxLinear::PointFlt(1, 0.5f, 0)));
    EXPECT_FALSE(contains(box, vxLinear::PointFlt(1.001f, 0.5f, 0)));
    float lo, hi;
    // Each axis adds its smaller product to lo and its larger to hi. The negative y component
    // swaps the ends: lo = 0 - 2 + 0 and hi = 1 + 0 + 0.5.
    project(box, vxLinear::VectorFlt(1, -2, 0.5f), lo, hi);
    EXPECT_FLOAT_EQ(lo, -2.0f);
    EXPECT_FLOAT_EQ(hi, 1.5f);

    // The first sphere just reaches the face x = 1. The second is sqrt(3), about 1.732, from the
    // corner (1,1,1), slightly more than its radius 1.7.
    EXPECT_TRUE(intersects(box, Sphere(vxLinear::Point(2, 0.5, 0.5), 1.0)));
    EXPECT_FALSE(intersects(box, Sphere(vxLinear::Point(2, 2, 2), 1.7)));
}

TEST(BoxTests, Frustums) {
    // Builds a box-shaped frustum. The corners go round the z0 face first and then round the z1
    // face in the same order, so corner i + 4 lies opposite corner i.
    auto frustum = [](double x0, double x1, double y0, double y1, double z0, double z1) {
        vxLinear::Point c[8] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                                {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
        return Frustum(c);
    };
    BoundingBox const box(0, 0, 0, 1, 1, 1);
    // Neither shape's faces cross the other's here or in the next case, so containment either way
    // must count as an intersection.
    EXPECT_TRUE(intersects(box, frustum(0.2, 0.4, 0.2, 0.4, 0.2, 0.4))); // wholly inside the box
    EXPECT_TRUE(intersects(box, frustum(-5, 5, -5, 5, -5, 5)));          // the box inside it
    EXPECT_FALSE(intersects(box, frustum(2, 3, 0, 1, 0, 1)));            // beyond a face
    EXPECT_FALSE(intersects(box, frustum(-3, -2, -3, -2, -3, -2)));
    Frustum const f = frustum(0, 1, 0, 1, 0, 1);
    EXPECT_TRUE(contains(f, vxLinear::Point(1, 0.5, 0.5)));
    EXPECT_FALSE(contains(f, vxLinear::Point(1.01, 0.5, 0.5)));
}

TEST(BoxTests, SceneBoundingBox) {
    SceneBoundingBox scene;
    BoundingBox const a(0, 0, 0, 1, 1, 1), b(2, 0, 0, 3, 1, 1), inner(0.5f, 0.2f, 0.2f, 0.6f, 0.8f, 0.8f);
    scene.addItemBox(a);
    scene.addItemBox(b);
    scene.addItemBox(inner);
    // The inner box touches none of the scene's limits, so removing it cannot shrink the scene and
    // the box stays known.
    scene.removeItemBox(inner);
    EXPECT_TRUE(scene.known());
    scene.removeItemBox(b); // it defines max x
    EXPECT_FALSE(scene.known());
    // The old box is still returned after the removal, now too large: x ends at 3 although only
    // the box ending at 1 remains. A caller has to check known(), then reset and add the remaining
    // items again.
    EXPECT_EQ(scene.getSceneBox(), BoundingBox(0, 0, 0, 3, 1, 1));
    scene.reset();
    scene.addItemBox(a);
    EXPECT_TRUE(scene.known());
    EXPECT_EQ(scene.getSceneBox(), a);
}

// ---------------------------------------------------------------------------------------------
namespace {

// Collects triangles from the iterator's current position, without rewinding it first, and leaves
// it exhausted. That is why the tests seek before draining the same iterator again.
template <class It> std::vector<std::array<int, 3>> drain(It& it) {
    std::vector<std::array<int, 3>> out;
    for (; it.valid(); it.next()) {
        int a, b, c;
        it.get(a, b, c);
        out.push_back({a, b, c});
    }
    return out;
}

MeshSequenceShort strips(std::vector<std::vector<std::uint16_t>> const& lists) { return MeshSequenceShort(lists); }

} // namespace

TEST(IndexIterators, TriangleStripsKeepTheirWindingAndSeek) {
    MeshSequenceShort const one = strips({{10, 11, 12, 13, 14}});
    ShortTriStripIterator it(one);
    EXPECT_EQ(it.numTri(), 3);
    using T = std::array<int, 3>;
    // Every second triangle swaps its first two indices, so 11, 12, 13 comes out as 12, 11, 13 and
    // all triangles keep one orientation.
    EXPECT_EQ(drain(it), (std::vector<T>{{10, 11, 12}, {12, 11, 13}, {12, 13, 14}}));

    // Two strips of four, and strips too short to hold a triangle in between.
    MeshSequenceShort const two = strips({{0, 1, 2, 3}, {7, 8}, {4, 5, 6, 7}, {}, {9}});
    ShortTriStripIterator s(two);
    // A strip of n indices holds n - 2 triangles and one shorter than three holds none, so the
    // lengths 4, 2, 4, 0, 1 give 2 + 0 + 2 + 0 + 0.
    EXPECT_EQ(s.numTri(), 4);
    EXPECT_EQ(drain(s), (std::vector<T>{{0, 1, 2}, {2, 1, 3}, {4, 5, 6}, {6, 5, 7}}));
    s.seek(2);
    EXPECT_EQ(drain(s), (std::vector<T>{{4, 5, 6}, {6, 5, 7}}));
    // Seek counts triangles across all strips, but the swap depends on the position within the
    // strip: triangle 3 is the second of its strip, so it starts 6, 5.
    s.seek(3);
    EXPECT_EQ(drain(s), (std::vector<T>{{6, 5, 7}}));
    // 4 is one past the last triangle. A position out of range on either side leaves the iterator
    // invalid instead of clamping it.
    for (int bad : {4, 100, -1}) {
        s.seek(bad);
        EXPECT_FALSE(s.valid()) << bad;
    }
    // The clone is taken while the source is invalid after the last bad seek, and a seek to a
    // valid position makes it usable again.
    auto clone = s.clone();
    clone->seek(1);
    EXPECT_EQ(drain(*clone), (std::vector<T>{{2, 1, 3}, {4, 5, 6}, {6, 5, 7}}));

    int const raw[] = {0, 1, 2, 3, 4, 5};
    RawTriIterator r(2, raw);
    r.seek(5);
    EXPECT_FALSE(r.valid());
    // A failed seek is not final here either: the iterator recovers with the next valid position.
    r.seek(1);
    EXPECT_EQ(drain(r), (std::vector<T>{{3, 4, 5}}));
    RawTriIterator empty(0, nullptr);
    EXPECT_FALSE(empty.valid());
    EXPECT_EQ(empty.numTri(), 0);
}

TEST(IndexIterators, LineVerticesReportConnections) {
    CompactMesh mesh(8, 0);
    mesh.setNumLines(3);
    mesh.getLines()[0] = MeshLine(0, 1);
    mesh.getLines()[1] = MeshLine(1, 2);
    mesh.getLines()[2] = MeshLine(5, 6);
    std::vector<std::pair<int, bool>> got;
    for (LineVertexIterator it(mesh); it.valid(); it.next()) got.push_back({it.index(), it.connected()});
    // A vertex is connected if it ends its line or equals the end of the line before: 1 opens the
    // second line and matches the first line's end, while 5 does not match 2. The very first
    // vertex is compared with the last line's end, here 0 against 6.
    EXPECT_EQ(got, (std::vector<std::pair<int, bool>>{{0, false}, {1, true}, {1, true}, {2, true}, {5, false}, {6, true}}));

    mesh.setNumLines(2);
    mesh.getLines()[1] = MeshLine(1, 0);
    LineVertexIterator closed(mesh);
    EXPECT_TRUE(closed.connected()); // the first vertex equals the last line's end

    mesh.getLineStrips() = MeshSequence(std::vector<std::vector<int>>{{3, 4, 5}, {}, {5, 7, 3}});
    got.clear();
    for (LineStripVertexIterator it(mesh); it.valid(); it.next()) got.push_back({it.index(), it.connected()});
    // The opening 3 is connected because the last strip ends in 3. The 5 after the empty strip is
    // not, even though the strip before the empty one ended in 5.
    EXPECT_EQ(got, (std::vector<std::pair<int, bool>>{{3, true}, {4, true}, {5, true}, {5, false}, {7, true}, {3, true}}));
}

// ---------------------------------------------------------------------------------------------
namespace {

// A view along +y: X = x / 2, Y = z / 2, W = 1.
vxLinear::ProjMatrixFlt viewAlongY() {
    // The elements are stored column by column, so e[9] is column 2, row 1 and carries z into Y.
    // The Z row stays zero, so this matrix yields no depth.
    vxLinear::ProjMatrixFlt m;
    for (float& e : m.e) e = 0.0f;
    m.e[0] = 0.5f;
    m.e[9] = 0.5f;
    m.e[15] = 1.0f;
    return m;
}

} // namespace

TEST(ScreenPick, NearestHitMatchesBruteForceWithAnyThreadCount) {
    CompactMesh const mesh = makeBumpyTorus(120, 60); // 14,400 triangles: the threaded path
    vxLinear::ProjMatrixFlt const m = viewAlongY();
    // The generator is seeded once, outside the thread loop, so runs are repeatable but each
    // thread count gets different rays.
    std::mt19937 rng(12);
    std::uniform_real_distribution<double> u(-1.2, 1.2);
    for (int threads : {1, 4, 16}) {
        // The guard restores the previous thread count at the end of each pass, also when an
        // assertion returns early.
        PoolThreads pool(threads);
        for (int i = 0; i < 30; ++i) {
            // z stays within 0.36, close to the tube radius of 0.35 before bumps, so rays can
            // graze the surface or miss it.
            double const x = u(rng), z = 0.3 * u(rng);
            vxLinear::Line const ray(vxLinear::Point(x, -3.0, z), vxLinear::Vector(0, 1, 0));
            // The rectangle about the ray's screen position, in whole projected units.
            MeshCoord const c = meshRayIntersectScreen(mesh, m, 0, 0, 1, ray);
            double t;
            // The reference uses the origin rounded to float and epsilonTol as the smallest
            // accepted parameter, instead of its default float tolerance.
            int const want = bruteNearestHit(mesh, vxLinear::PointFlt(float(x), -3.0f, float(z)), ray.direction, t,
                                             vxLinear::epsilonTol);
            ASSERT_EQ(c.triangle, want) << threads;
            // On a miss t is left at DBL_MAX and there is no triangle to evaluate, so points are
            // compared only for hits.
            if (want >= 0) {
                EXPECT_NEAR(vxLinear::distance(c.evaluate(mesh), ray.eval(t)), 0.0, 1e-5);
            }
        }
    }
}

TEST(ScreenPick, RectangleRejectionAndVerticesBehindTheViewer) {
    // One triangle facing the viewer at y = 0.
    CompactMesh mesh;
    MeshVertex const v[] = {{-1, 0, -1}, {1, 0, -1}, {0, 0, 1}};
    mesh.copyVertices(v, 3);
    int const tri[] = {0, 2, 1};
    mesh.copyTriangles(tri, 1);
    vxLinear::Line const ray(vxLinear::Point(0, -3, 0), vxLinear::Vector(0, 1, 0));
    // With this matrix the vertices project to (-0.5, -0.5), (0.5, -0.5) and (0, 0.5), all with W
    // = 1.
    vxLinear::ProjMatrixFlt const m = viewAlongY();
    EXPECT_EQ(meshRayIntersectScreen(mesh, m, ray).triangle, 0);
    // The rectangle far to the right: every vertex left of it, a miss without a ray test.
    EXPECT_EQ(meshRayIntersectScreen(mesh, m, 10, 0, 1, ray).triangle, -1);

    // A perspective-like W that is negative at every vertex: never rejected on their codes.
    vxLinear::ProjMatrixFlt behind = m;
    behind.e[15] = -1.0f;
    // The rectangle that ruled out the triangle above no longer does, so the ray is tested and
    // hits.
    EXPECT_EQ(meshRayIntersectScreen(mesh, behind, 10, 0, 1, ray).triangle, 0);

    // A ray starting on the surface ignores that hit.
    vxLinear::Line const onSurface(vxLinear::Point(0, 0, 0), vxLinear::Vector(0, 1, 0));
    EXPECT_EQ(meshRayIntersectScreen(mesh, m, onSurface).triangle, -1);

    // Strips, one and many rays; a ray without direction gets a miss.
    MeshSequenceShort const s = strips({{0, 2, 1}});
    double distance = 0.0;
    MeshCoord const c = meshRayIntersectScreen(reinterpret_cast<float const*>(v), 3, 3, s, m, 0, 0, 1, ray, distance);
    EXPECT_EQ(c.triangle, 0);
    EXPECT_DOUBLE_EQ(distance, 3.0);
    // The distance still holds 3 from the call before, so this also checks that a miss overwrites
    // it.
    meshRayIntersectScreen(reinterpret_cast<float const*>(v), 3, 3, s, m, 5, 0, 1, ray, distance);
    EXPECT_EQ(distance, DBL_MAX);
    vx::vector<vxLinear::Line> rays{ray, vxLinear::Line(vxLinear::Point(0, -3, 0), vxLinear::Vector(0, 0, 0)),
                                    vxLinear::Line(vxLinear::Point(0.2, -5, 0), vxLinear::Vector(0, 1, 0))};
    vx::vector<double> distances;
    vx::vector<MeshCoord> coords;
    // This overload takes the rectangle as its limits, minimum and maximum in X and then in Y, one
    // rectangle for all rays. The output vectors go in empty and are sized by the call, with
    // entries in ray order.
    meshRayIntersectScreen(reinterpret_cast<float const*>(v), 3, 3, s, m, -1, 1, -1, 1, rays, distances, coords);
    EXPECT_DOUBLE_EQ(distances[0], 3.0);
    EXPECT_EQ(distances[1], DBL_MAX);
    EXPECT_EQ(coords[1].triangle, -1);
    // At z = 0 the triangle is 0.5 wide on either side of the axis, so the ray at x = 0.2 hits, 5
    // from its origin.
    EXPECT_DOUBLE_EQ(distances[2], 5.0);

    // The ray's closest point on the mesh.
    Indexed const ix{makeBumpyTorus(30, 15), 8};
    MeshAdjTris adj;
    meshAdjTris(ix.mesh, adj);
    vxLinear::Point const p = ix.mesh.getVertices()[7].asPoint();
    // Vertex 7 has a mirror image, vertex 8, lower on the same vertical line, so the ray reaches
    // that one first. The expected answer is still p, the point passed last, and not the first hit
    // along the ray.
    MeshCoord const near = meshRayClosestPt(ix.mesh, meshLongestEdge(ix.mesh), *ix.octree, adj,
                                            vxLinear::Line(p - vxLinear::Vector(0, 0, 5), vxLinear::Vector(0, 0, 1)), p);
    EXPECT_NEAR(vxLinear::distance(near.evaluate(ix.mesh), p), 0.0, 1e-6);
    EXPECT_FALSE(meshRayClosestPt(ix.mesh, 1.0, *ix.octree, adj, vxLinear::Line(p, vxLinear::Vector()), p).valid());
}

// ---------------------------------------------------------------------------------------------
TEST(Sampling, SequencesAndMaps) {
    HammersleyPermutation2 h;
    EXPECT_EQ(h[3], 0); // before calculate
    EXPECT_EQ(h.map2d(1, 2), 0);
    // The argument is a number of bits: 3 gives 8 entries, each index with its bits reversed, so 1
    // (001) becomes 4 (100) and 3 (011) becomes 6 (110).
    ASSERT_TRUE(h.calculate(3));
    std::vector<int> table;
    for (int i = 0; i < 8; ++i) table.push_back(h[i]);
    EXPECT_EQ(table, (std::vector<int>{0, 4, 2, 6, 1, 5, 3, 7}));
    std::set<int> cells;
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b) cells.insert(h.map2d(a, b));
    // 64 distinct values with 63 as the largest mean that, if none is negative, the map fills 0 to
    // 63 without gaps or repeats.
    EXPECT_EQ(cells.size(), 64u);
    EXPECT_EQ(*cells.rbegin(), 63);
    // A refused size leaves the earlier table of 8 in place. 15 bits are accepted, and there index
    // 1 reverses to 2^14 = 16384.
    EXPECT_FALSE(h.calculate(16));
    EXPECT_EQ(h.size(), 8);
    ASSERT_TRUE(h.calculate(15));
    EXPECT_EQ(h[1], 16384);
    ASSERT_TRUE(h.calculate(0));
    EXPECT_EQ(h[5], 0);

    ScrambledHammersleySequence s;
    EXPECT_EQ(s[2], 0.0f);
    EXPECT_FALSE(s.calculate(4, 10));
    ASSERT_TRUE(s.calculate(5, 6));
    // Base 5 with the digits 1 and 3 exchanged, mirrored behind the point: index 1 gives 3/5 =
    // 0.6, and index 5, written 10, gives 0/5 + 3/25 = 0.12.
    float const want[] = {0.0f, 0.6f, 0.4f, 0.2f, 0.8f, 0.12f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(s[i], want[i]);
    // Indices wrap at the count of 6, so 7 reads entry 1.
    EXPECT_FLOAT_EQ(s[7], want[1]);

    float u, v;
    // u is the angle about z as a fraction of a turn, so -y gives 270/360 = 0.75. v rises with z,
    // from 0.5 at the equator to 1 at the pole.
    mapUniformCartesianToSpherical(vxLinear::VectorFlt(0, 0, 1), u, v);
    EXPECT_EQ(u, 0.0f);
    EXPECT_FLOAT_EQ(v, 1.0f);
    mapUniformCartesianToSpherical(vxLinear::VectorFlt(0, -1, 0), u, v);
    EXPECT_FLOAT_EQ(u, 0.75f);
    EXPECT_NEAR(v, 0.5f, 1e-6f);
    vxLinear::VectorFlt d;
    // These values keep clear of the poles, where u is undefined, and of the seam where u jumps
    // from 1 to 0, so the round trip is well conditioned.
    mapSphericalToUniformCartesian(0.3f, 0.7f, d);
    EXPECT_NEAR(d.length(), 1.0f, 1e-6f);
    mapUniformCartesianToSpherical(d, u, v);
    EXPECT_NEAR(u, 0.3f, 1e-5f);
    EXPECT_NEAR(v, 0.7f, 1e-5f);
    mapSphericalCapToUniformCartesian(0.1f, 1.0f, 1.0f, d);
    EXPECT_NEAR(d.z, 0.0f, 1e-6f);
    EXPECT_NEAR(d.length(), 1.0f, 1e-6f);

    vxUtil::srand48(7);
    // The normal is deliberately left unnormalised, with length about 0.964: the dot product is
    // tested only for its sign, while the results must be unit vectors.
    vxLinear::Vector const normal(0.2, -0.5, 0.8);
    // The vector's size on entry sets how many directions are computed.
    vx::vector<vxLinear::Vector> dirs(200);
    computeHemisphereVectors(normal, dirs);
    for (auto const& x : dirs) {
        EXPECT_GE(vxLinear::dot(x, normal), 0.0);
        EXPECT_NEAR(x.length(), 1.0, 1e-12);
    }
}
