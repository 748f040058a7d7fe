/*
 * Assigns triangles or line segments to the octree leaves they meet. partition runs a PartitionAlg
 * over the thread pool: each thread takes a range of items, walks the leaves near each item's box
 * and stores (leaf, item) pairs in its own list. collect then joins the lists and builds the
 * per-leaf sets, which are swapped into the caller's object. TriangleItems and LineItems supply
 * the geometry, so both kinds share the same algorithm.
 */
#include "formwork/spatial/OctreeFill.h"

#include "bedrock/StopWatch.h"
#include "bedrock/ThreadPool.h"
#include "formwork/editing/TriangleUtilities.h"
#include "formwork/spatial/BoxTests.h"
#include "formwork/spatial/OctreeIterators.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

namespace {

// collect passes the pair array on as a flat int array, which works only if IntPair has no
// padding.
static_assert(sizeof(IntPair) == 2 * sizeof(int));

// Each thread writes only to its own entry, so run needs no locking.
struct PartitionThreadData {
    vx::vector<IntPair> pairs;
    int reuseHits = 0;
};

// The slack added to boxes in the exact tests: a millionth of the root box's extent.
float slackOf(Octree const& octree) {
    // The three side lengths are summed: a 10 x 20 x 30 root gives 60 * 1e-6 = 6e-5. The slack
    // therefore scales with the model.
    BoundingBox const& root = octree.getBox();
    return (root.size(0) + root.size(1) + root.size(2)) * 1e-6f;
}

// Items of one kind (triangles or segments) partitioned into the leaves. `Item` supplies the
// item count, the box of item i and the exact test of item i against a box.
template <class Item> class PartitionAlg : public vxUtil::ThreadedAlg {
  public:
    PartitionAlg(Octree const& octree, Item const& item) : m_octree(octree), m_item(item), m_slack(slackOf(octree)) {}

    // Must run before the threads start, since run indexes m_threads by thread number; assign also
    // drops pairs of an earlier run.
    void initialize(int numThreads) override { m_threads.assign(static_cast<std::size_t>(numThreads), PartitionThreadData()); }

    void run(int thread, int numThreads) override {
        int const n = m_item.count();
        PartitionThreadData& data = m_threads[static_cast<std::size_t>(thread)];
        // An initial guess of two pairs per item, not a limit: 1000 items on 4 threads reserve
        // 500. The long long factor keeps 2 * n from overflowing int.
        data.pairs.reserve(static_cast<std::size_t>(2LL * n / numThreads));
        OctreeBBoxIntersectIt it(m_octree);
        BoundingBox remembered; // empty: the shortcut cannot fire before a first leaf
        int rememberedLeaf = -1;
        BoundingBox box, leafBox;
        int const end = getEndIndex(thread, numThreads, n);
        for (int i = getBeginIndex(thread, numThreads, n); i < end; ++i) {
            m_item.box(i, box);
            // An item strictly inside the last visited leaf gets its one pair without a tree walk,
            // which pays off when neighbouring items are close in space. The comparison is strict
            // because an item touching a face may also meet the leaf beyond it.
            if (rememberedLeaf >= 0 && box[0] > remembered[0] && box[1] > remembered[1] && box[2] > remembered[2] &&
                remembered[3] > box[3] && remembered[4] > box[4] && remembered[5] > box[5]) {
                data.pairs.push_back({rememberedLeaf, i});
                ++data.reuseHits;
                continue;
            }
            // Growing comes after the shortcut, which compares unwidened boxes, and before reset,
            // because the iterator keeps a pointer to box and reads it during the whole walk.
            box.grow(m_slack);
            for (it.reset(box); it.valid(); it.next()) {
                OctreeIterator const leaf = it.get();
                remembered = leaf.getBox();
                rememberedLeaf = leaf.getLeafIndex();
                // A copy is widened so that remembered keeps the true leaf box for the shortcut.
                leafBox = remembered;
                leafBox.grow(m_slack);
                // The walk only shows that the boxes meet; a slanted triangle or segment can still
                // miss the leaf, so the exact test decides.
                if (m_item.meets(i, leafBox)) data.pairs.push_back({rememberedLeaf, i});
            }
        }
    }

    // Sets out from every thread's pairs (thread 0 first); returns the pair count and adds up the
    // reuse hits.
    int collect(ArrayOfSets& sets, int& reuseHits) {
        std::size_t total = 0;
        for (auto const& t : m_threads) total += t.pairs.size();
        vx::vector<IntPair> all;
        all.reserve(total);
        reuseHits = 0;
        for (auto& t : m_threads) {
            all.insert(all.end(), t.pairs.begin(), t.pairs.end());
            reuseHits += t.reuseHits;
        }
        // Every leaf gets a set, including those without pairs, because the number of sets comes
        // from the octree and not from the pairs.
        sets.assignFromPairs(m_octree.getNumLeaves(), static_cast<int>(all.size()),
                             reinterpret_cast<int const*>(all.data()));
        return static_cast<int>(all.size());
    }

  private:
    Octree const& m_octree;
    Item const& m_item;
    float m_slack;
    vx::vector<PartitionThreadData> m_threads;
};

struct TriangleItems {
    MeshVertex const* vertices;
    MeshTriangle const* triangles;
    int n;
    int count() const { return n; }
    void box(int i, BoundingBox& b) const { meshTriBoundingBox(vertices, triangles[i], b); }
    bool meets(int i, BoundingBox const& b) const {
        MeshTriangle const& t = triangles[i];
        return intersects(b, &vertices[t[0]].x, &vertices[t[1]].x, &vertices[t[2]].x);
    }
};

struct LineItems {
    MeshVertex const* vertices;
    MeshLine const* lines;
    int n;
    int count() const { return n; }
    void box(int i, BoundingBox& b) const {
        // The box starts out invalid so that the two end points alone define it; a segment
        // parallel to an axis gives a flat box.
        b.setInvalid();
        b.extend(vertices[lines[i][0]].asPointFlt());
        b.extend(vertices[lines[i][1]].asPointFlt());
    }
    bool meets(int i, BoundingBox const& b) const {
        return intersects(b, &vertices[lines[i][0]].x, &vertices[lines[i][1]].x);
    }
};

// Runs the partition, swaps the sets into out and logs; an octree without leaves empties out.
template <class Item, class Out>
void partition(Octree const& octree, Item const& items, Out& out, char const* format) {
    vxOS::StopWatch watch;
    int const leaves = octree.getNumLeaves();
    if (leaves < 1) {
        // Swapping with an empty object drops whatever out held before; nothing is logged in this
        // case.
        Out empty;
        out.swap(empty);
        return;
    }
    PartitionAlg<Item> alg(octree, items);
    vxUtil::ThreadPool::get().run(alg);
    ArrayOfSets sets;
    int reuseHits = 0;
    int const pairs = alg.collect(sets, reuseHits);
    Out filled(sets);
    // out keeps its old contents until the new sets are complete.
    out.swap(filled);
    double const seconds = watch.stop();
    int const n = items.count();
    // For 1000 items with 600 reuse hits and 1400 pairs this logs coherence 0.60 and 1.40 leaves
    // per item. The checks avoid dividing by zero for an empty mesh or a time of 0.
    double const coherence = n > 0 ? double(float(reuseHits) / float(n)) : 0.0;
    double const perItem = n > 0 ? double(float(pairs) / float(n)) : 0.0;
    double const rate = seconds > 0.0 ? n / seconds : 0.0;
    // Both callers' formats must take two ints followed by four doubles in this order.
    debugChannel().print(format, n, leaves, seconds, coherence, perItem, rate);
}

} // namespace

void computeOctreeTris(CompactMesh const& mesh, Octree const& octree, OctreeTris& out) {
    TriangleItems const items{mesh.getVertices(), mesh.getTriangles(), mesh.getNumTriangles()};
    partition(octree, items, out,
              "OctreeTris:  Partitioned %d triangles into %d voxels in %.3f seconds.\n"
              "             (%.2f coherence, %.2f voxels/tri, %.0f tri/sec)\n");
}

void meshOctreeLines(CompactMesh const& mesh, Octree const& octree, OctreeLines& out) {
    LineItems const items{mesh.getVertices(), mesh.getLines(), mesh.getNumLines()};
    partition(octree, items, out,
              "OctreeLines:  Partitioned %d lines into %d voxels in %.3f seconds.\n"
              "             (%.2f coherence, %.2f duplication, %.0f tri/sec)\n");
}

} // namespace vxGeom
