// The vertex octree, the quadtree and their leaf iterators, and the octree filling.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "formwork/spatial/OctreeIterators.h"
#include "SpatialFixture.h"

using namespace vxGeom;
using namespace spatialtest;

namespace {

// Every leaf box of the tree, by leaf number.
std::vector<BoundingBox> leafBoxes(Octree const& o) {
    // The position in the result is the leaf number, so boxes[l] can be compared with the
    // getLeafIndex() value an iterator reports.
    std::vector<BoundingBox> boxes;
    for (int l = 0; l < o.getNumLeaves(); ++l) boxes.push_back(o.getLeafBox(l));
    return boxes;
}

} // namespace

// Combines three checks: the leaf volumes add up to the root volume, every vertex index turns up
// in exactly one leaf, and each vertex lies in the box of the leaf that lists it.
TEST(Octree, LeavesTileTheRootAndHoldEveryVertexOnce) {
    Indexed const ix(makeBumpyTorus(40, 20), 8);
    Octree const& o = *ix.octree;
    // One split of the root gives 8 leaves, so more than 8 means that at least one child was split
    // again.
    ASSERT_GT(o.getNumLeaves(), 8);
    std::vector<int> seen(static_cast<std::size_t>(ix.mesh.getNumVertices()), 0);
    double volume = 0.0;
    for (int l = 0; l < o.getNumLeaves(); ++l) {
        BoundingBox const& b = o.getLeafBox(l);
        // The first factor is widened so that the whole product is computed in double; float
        // products summed over many leaves could drift past the 1e-6 relative tolerance below.
        volume += double(b.size(0)) * b.size(1) * b.size(2);
        EXPECT_LE(o.getLeafNumVertices(l), 8);
        for (int k = 0; k < o.getLeafNumVertices(l); ++k) {
            int const v = o.getLeafVertices(l)[k];
            ++seen[static_cast<std::size_t>(v)];
            EXPECT_TRUE(b.contains(ix.mesh.getVertices()[v].asPointFlt()));
        }
    }
    // A count of 0 would be a lost vertex and a count of 2 one filed in two leaves, which is the
    // risk for a vertex lying on a face between leaves.
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int c) { return c == 1; }));
    BoundingBox const& root = o.getBox();
    EXPECT_NEAR(volume, double(root.size(0)) * root.size(1) * root.size(2), 1e-6 * volume);
    EXPECT_FLOAT_EQ(root.size(0), root.size(2)); // grown to a cube
}

// The capacity is 4, but no split can separate 100 equal points, so the depth limit has to end the
// subdivision. getDepth() then returns maxDepth + 1, and one leaf holds all 100 points in spite of
// the capacity.
TEST(Octree, EqualPointsStopAtTheDepthLimit) {
    std::vector<float> same(3 * 100, 0.5f);
    Octree const o(100, same.data(), BoundingBox(0, 0, 0, 1, 1, 1), true, 4);
    EXPECT_EQ(o.getDepth(), Octree::maxDepth + 1);
    int biggest = 0;
    for (int l = 0; l < o.getNumLeaves(); ++l) biggest = std::max(biggest, o.getLeafNumVertices(l));
    EXPECT_EQ(biggest, 100);
}

TEST(Octree, NodeOrderingRunsFrontToBack) {
    int order[8];
    // The x component outweighs the other two, so the first four entries must be children 1, 3, 5
    // and 7; their order among themselves is left open.
    Octree::getNodeOrdering(vxLinear::Vector(-1.0, 0.1, 0.01), order);
    // Along -x the children with the upper x half (bit 0) come first.
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(order[k] & 1) << k;
    // Along the main diagonal only the ends are fixed: child 0, with all lower halves, is first
    // and child 7, with all upper halves, is last.
    Octree::getNodeOrdering(vxLinear::Vector(1.0, 1.0, 1.0), order);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[7], 7);
}

TEST(OctreeIterators, ClosestYieldsEveryLeafOnceInDistanceOrder) {
    Indexed const ix(makeBumpyTorus(30, 16), 8);
    vxLinear::Point const p(0.3, -0.2, 0.1);
    OctreeClosestIt it;
    it.reset(*ix.octree, vxLinear::Point(5, 5, 5)); // a first query, then a fresh one
    std::set<int> leaves;
    // Starts below any squared distance, so a first leaf at distance 0 passes the comparison.
    // Equal distances are accepted too, as neighbouring leaves can tie.
    double last = -1.0;
    for (it.reset(*ix.octree, p); it.valid(); it.next()) {
        EXPECT_GE(it.getDistance2(), last);
        last = it.getDistance2();
        // insert().second is false for a leaf already seen, so a repeat fails here, and the final
        // size check catches a leaf that was left out.
        EXPECT_TRUE(leaves.insert(it.get().getLeafIndex()).second);
        if (it.get().getBox().contains(vxLinear::PointFlt(0.3f, -0.2f, 0.1f))) {
            EXPECT_EQ(it.getDistance2(), 0.0);
        }
    }
    EXPECT_EQ(static_cast<int>(leaves.size()), ix.octree->getNumLeaves());
}

// For each shape the expected set comes from testing all leaf boxes directly, which does not
// depend on how the iterator descends the tree.
TEST(OctreeIterators, ShapeIteratorsYieldExactlyTheLeavesThatPass) {
    Indexed const ix(makeBumpyTorus(30, 16), 6);
    Octree const& o = *ix.octree;
    auto const boxes = leafBoxes(o);

    BoundingBox const query(-0.4f, 0.1f, -0.1f, 0.6f, 0.9f, 0.05f);
    std::set<int> got;
    for (OctreeBBoxIntersectIt it(o, query); it.valid(); it.next()) EXPECT_TRUE(got.insert(it.get().getLeafIndex()).second);
    std::set<int> want;
    for (int l = 0; l < o.getNumLeaves(); ++l)
        if (boxes[static_cast<std::size_t>(l)].intersects(query)) want.insert(l);
    EXPECT_EQ(got, want);

    Sphere const sphere(vxLinear::Point(1.0, 0.0, 0.0), 0.3);
    got.clear();
    want.clear();
    for (OctreeSphereIntersectIt it(o, sphere); it.valid(); it.next()) got.insert(it.get().getLeafIndex());
    for (int l = 0; l < o.getNumLeaves(); ++l)
        if (intersects(boxes[static_cast<std::size_t>(l)], sphere)) want.insert(l);
    EXPECT_EQ(got, want);

    // A ray: leaves in the order the ray crosses them (non-decreasing entry parameter).
    Ray const ray(vxLinear::PointFlt(-2.0f, -0.3f, 0.05f), vxLinear::Vector(1.0, 0.2, 0.01));
    got.clear();
    want.clear();
    float lastEntry = -FLT_MAX;
    for (OctreeRayIntersectIt it(o, ray); it.valid(); it.next()) {
        got.insert(it.get().getLeafIndex());
        // Entry parameter by bisection-free slab: the largest near slab.
        BoundingBox const& b = it.get().getBox();
        // Per axis the ray enters the slab at the smaller of t0 and t1, and it is in the box once
        // it has entered all three, hence the maximum. From (-2, -0.3, 0.05) along (1, 0.2, 0.01),
        // a box from (-1, -0.2, -0.1) to (-0.5, 0.2, 0.1) has near values 1, 0.5 and -15, so the
        // entry is 1.
        float entry = -FLT_MAX;
        for (int a = 0; a < 3; ++a) {
            double const d = ray.direction()[a];
            // A ray parallel to this slab has no entry parameter for it, and the division below
            // would give infinity or NaN.
            if (d == 0.0) continue;
            float const t0 = float((b[a] - ray.origin()[a]) / d), t1 = float((b[a + 3] - ray.origin()[a]) / d);
            entry = std::max(entry, std::min(t0, t1));
        }
        // The slack absorbs float rounding where neighbouring leaves are entered at nearly the
        // same parameter.
        EXPECT_GE(entry, lastEntry - 1e-5f);
        lastEntry = entry;
    }
    // The range starts at 0, so leaves behind the ray's origin are not expected.
    for (int l = 0; l < o.getNumLeaves(); ++l)
        if (ray.intersects(boxes[static_cast<std::size_t>(l)], 0.0f, FLT_MAX)) want.insert(l);
    EXPECT_EQ(got, want);

    // Nothing met: not valid at once.
    BoundingBox const far(10, 10, 10, 11, 11, 11);
    EXPECT_FALSE(OctreeBBoxIntersectIt(o, far).valid());
}

TEST(OctreeIterators, LeafIteratorVisitsEveryLeafAndRestartsOnReset) {
    Indexed const ix(makeBumpyTorus(20, 10), 4);
    OctreeLeafIterator it(*ix.octree);
    it.next();
    it.next();
    it.reset(*ix.octree); // mid-walk: a fresh walk
    std::set<int> leaves;
    int count = 0;
    // Both numbers are needed: the count shows a walk cut short by the two earlier steps, and the
    // set shows a leaf visited twice in place of another.
    for (; it.valid(); it.next(), ++count) leaves.insert(it.get().getLeafIndex());
    EXPECT_EQ(count, ix.octree->getNumLeaves());
    EXPECT_EQ(static_cast<int>(leaves.size()), ix.octree->getNumLeaves());
}

// Two points with a capacity of 16 never split the root, so the root is itself the single leaf. An
// iterator that looked for leaves among children alone would yield nothing here.
TEST(OctreeIterators, RootLeafIsYieldedOnce) {
    float const pts[] = {0, 0, 0, 1, 1, 1};
    Octree const o(2, pts, BoundingBox(0, 0, 0, 1, 1, 1), true, 16);
    ASSERT_EQ(o.getNumLeaves(), 1);
    int n = 0;
    for (OctreeClosestIt it(o, vxLinear::Point(3, 3, 3)); it.valid(); it.next()) ++n;
    EXPECT_EQ(n, 1);
    n = 0;
    for (OctreeLeafIterator it(o); it.valid(); it.next()) ++n;
    EXPECT_EQ(n, 1);
    n = 0;
    for (OctreeBBoxIntersectIt it(o, BoundingBox(0, 0, 0, 1, 1, 1)); it.valid(); it.next()) ++n;
    EXPECT_EQ(n, 1);
}

TEST(OctreeIterators, QuadtreeIgnoresZ) {
    std::vector<float> pts;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j) pts.insert(pts.end(), {i * 0.05f, j * 0.05f, 5.0f});
    Quadtree const q(400, pts.data(), 3, BoundingBox(), 4);
    ASSERT_GT(q.getNumLeaves(), 4);
    // The points all have z = 5, so a test that included z would find nothing; the check that want
    // is not empty keeps the comparison meaningful.
    BoundingBox const query(0.12f, 0.12f, -100.0f, 0.3f, 0.2f, -99.0f); // far below in z
    std::set<int> got;
    for (QuadtreeIntersectIt it(q, query); it.valid(); it.next()) got.insert(it.get().getLeafIndex());
    std::set<int> want;
    for (int l = 0; l < q.getNumLeaves(); ++l)
        if (q.getLeafBox(l).intersects2D(query)) want.insert(l);
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(got, want);
    QuadtreeIntersectIt none(q, BoundingBox(3, 3, 0, 4, 4, 1));
    EXPECT_FALSE(none.valid());
}

// Compares all leaf and triangle pairs with the exact box test. A missing triangle is an error,
// while an extra one is tolerated if it meets the box grown by 1e-5.
TEST(OctreeFill, EveryTriangleIsListedInEveryLeafItMeetsAndOnlyThere) {
    Indexed const ix(makeSoup(300, 7, 0.3f), 6);
    Octree const& o = *ix.octree;
    ArrayOfSets const& sets = ix.tris.getData();
    ASSERT_EQ(sets.numSets(), o.getNumLeaves());
    MeshVertex const* v = ix.mesh.getVertices();
    for (int l = 0; l < o.getNumLeaves(); ++l) {
        std::set<int> listed(sets.members(l), sets.members(l) + sets.setSize(l));
        // The set drops duplicates, so equal sizes mean that no triangle is listed twice in this
        // leaf.
        EXPECT_EQ(static_cast<int>(listed.size()), sets.setSize(l));
        EXPECT_TRUE(std::is_sorted(sets.members(l), sets.members(l) + sets.setSize(l)));
        for (int t = 0; t < ix.mesh.getNumTriangles(); ++t) {
            MeshTriangle const& tri = ix.mesh.getTriangles()[t];
            bool const meets = intersects(o.getLeafBox(l), &v[tri[0]].x, &v[tri[1]].x, &v[tri[2]].x);
            if (meets) {
                EXPECT_TRUE(listed.count(t)) << l << " " << t;
            } else if (listed.count(t)) {
                // Listed without meeting the exact box: only within the filling's rounding slack.
                BoundingBox grown = o.getLeafBox(l);
                grown.grow(1e-5f);
                EXPECT_TRUE(intersects(grown, &v[tri[0]].x, &v[tri[1]].x, &v[tri[2]].x)) << l << " " << t;
            }
        }
    }
}

TEST(OctreeFill, SameListsWithOneFourAndSixteenThreadsAndEmptyCases) {
    CompactMesh const mesh = makeBumpyTorus(60, 30);
    std::vector<int> reference;
    for (int threads : {1, 4, 16}) {
        PoolThreads pool(threads);
        Indexed const ix(CompactMesh(mesh), 8);
        ArrayOfSets const& s = ix.tris.getData();
        // Members and offsets are joined so that the split into leaves is compared too. The lists
        // {1,2},{3} and {1},{2,3} share the members 1 2 3 but have offsets 0 2 3 and 0 1 3.
        std::vector<int> flat(s.getMembers(), s.getMembers() + s.numMembers());
        flat.insert(flat.end(), s.getOffsets(), s.getOffsets() + s.numSets() + 1);
        if (reference.empty()) reference = flat;
        else EXPECT_EQ(flat, reference) << threads;
    }

    // No leaves: the output is emptied. No triangles: every leaf empty, the log without NaN.
    Octree const empty;
    // Starts out filled from another mesh, so that the next call has old lists to clear.
    OctreeTris out = Indexed(makeSphere(8, 6)).tris;
    computeOctreeTris(mesh, empty, out);
    EXPECT_EQ(out.getNumLeaves(), 0);
    CompactMesh points = mesh;
    points.setNumTriangles(0);
    Indexed const ix(std::move(points));
    vxOS::DebugCapture capture(debugChannel());
    computeOctreeTris(ix.mesh, *ix.octree, out);
    EXPECT_EQ(out.getNumLeaves(), ix.octree->getNumLeaves());
    EXPECT_EQ(out.getData().numMembers(), 0);
    EXPECT_NE(capture.text().find("Partitioned 0 triangles"), std::string::npos);
    // An average over zero triangles is 0 / 0, which would be printed as nan.
    EXPECT_EQ(capture.text().find("nan"), std::string::npos);
}

TEST(OctreeFill, LinesAreListedInTheLeavesTheyCross) {
    CompactMesh mesh = makeBumpyTorus(20, 10);
    mesh.setNumLines(3);
    mesh.getLines()[0] = MeshLine(0, 100);
    mesh.getLines()[1] = MeshLine(5, 6);
    mesh.getLines()[2] = MeshLine(17, 150);
    Indexed const ix(std::move(mesh), 4);
    OctreeLines lines;
    {
        vxOS::DebugCapture quiet(debugChannel());
        meshOctreeLines(ix.mesh, *ix.octree, lines);
    }
    MeshVertex const* v = ix.mesh.getVertices();
    for (int l = 0; l < ix.octree->getNumLeaves(); ++l) {
        std::set<int> listed(lines.firstLine(l), lines.firstLine(l) + lines.numLines(l));
        for (int s = 0; s < 3; ++s) {
            MeshLine const& seg = ix.mesh.getLines()[s];
            // The check runs one way: a line that crosses the leaf box must be listed, while an
            // extra listing does not fail.
            if (intersects(ix.octree->getLeafBox(l), &v[seg[0]].x, &v[seg[1]].x)) {
                EXPECT_TRUE(listed.count(s)) << l;
            }
        }
    }
}
