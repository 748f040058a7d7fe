/*
 * Finds the segments in which triangles cross, within one mesh or between two, and records each
 * segment as coordinates on both triangles involved. The triangles of the first mesh are split
 * into chunks for the thread pool; a chunk goes from a triangle to its octree leaves, from these
 * to candidate triangles, and rejects by visit stamp and box before the exact test. Threads write
 * to queues of their own, which are merged after the run. The triangle-to-leaf table must exist
 * before the chunks start.
 */
#include "formwork/spatial/MeshIntersect.h"

#include "bedrock/Containers.h"
#include "bedrock/StopWatch.h"
#include "bedrock/ThreadPool.h"
#include "formwork/editing/TriangleUtilities.h"
#include "formwork/spatial/OctreeIterators.h"
#include "formwork/spatial/Predicates.h"
#include "formwork/spatial/VisitStamps.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

// Data the chunks share without locks; it is not written while they run. triBoxes is taken from
// the vertices once, so moving them later would make the box rejection wrong.
class MeshIntersectImpl : public vx::ImplBase {
  public:
    MeshIntersectImpl(CompactMesh const& m, Octree const& o, OctreeTris const& t) : mesh(m), octree(o), octreeTris(t) {
        triBoxes.resize(mesh.getNumTriangles());
        meshTriBoundingBoxes(mesh.getVertices(), mesh.getTriangles(), mesh.getNumTriangles(), triBoxes.data());
    }
    void buildTriLeaves() {
        // Built on first use and kept. Workers read it, so this has to run before runChunks.
        if (triLeaves.numSets() == 0) triLeaves.assignInverse(mesh.getNumTriangles(), octreeTris.getData());
    }

    CompactMesh const& mesh;
    Octree const& octree;
    OctreeTris const& octreeTris;
    Array<BoundingBox> triBoxes;
    // The inverse of octreeTris: for each triangle, the leaves that list it. If leaves 2 and 5
    // list triangle 7, then members(7) holds 2 and 5.
    ArrayOfSets triLeaves;
};

namespace {

inline vxLinear::Point corner(MeshVertex const* v, MeshTriangle const& t, int k) { return v[t[k]].asPoint(); }

inline MeshIntersectPair recordOn(MeshVertex const* v, MeshTriangle const* tris, int t, vxLinear::Point const& x0,
                                  vxLinear::Point const& x1) {
    // x0 and x1 must be in the same space as v. Start and end keep their order, so two records
    // made from one segment run the same way.
    MeshIntersectPair r;
    r.start.setFromPoint(v, tris, t, x0);
    r.end.setFromPoint(v, tris, t, x1);
    return r;
}

// Compares indices, not positions: two vertices at the same place count as different.
inline bool shareVertex(MeshTriangle const& a, MeshTriangle const& b) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (a[i] == b[j]) return true;
    return false;
}

// Per-thread visit stamps over the candidate triangles (numCandidates of them) and per-thread
// record queues (numQueues per thread); the stamps go when the run ends, the records stay for the
// merge.
class IntersectChunkAlg : public vxUtil::ThreadedChunkAlg {
  public:
    IntersectChunkAlg(int numCandidates, int numQueues) : m_numCandidates(numCandidates), m_out(numQueues) {}

    void initialize(int numThreads) override {
        // The thread count is needed to size both tables, so this must run before the chunks;
        // records of an earlier run are dropped.
        m_stamps.clear();
        for (int t = 0; t < numThreads; ++t) m_stamps.emplace_back(m_numCandidates);
        for (auto& queues : m_out) queues.assign(static_cast<std::size_t>(numThreads), std::deque<MeshIntersectPair>());
    }
    void finalize() override { m_stamps.clear(); }
    vx::vector<std::deque<MeshIntersectPair>>& results(int queue) { return m_out[static_cast<std::size_t>(queue)]; }

  protected:
    VisitStamps& stamps(int thread) { return m_stamps[static_cast<std::size_t>(thread)]; }
    std::deque<MeshIntersectPair>& out(int queue, int thread) {
        return m_out[static_cast<std::size_t>(queue)][static_cast<std::size_t>(thread)];
    }

  private:
    int m_numCandidates;
    vx::vector<VisitStamps> m_stamps;
    vx::vector<vx::vector<std::deque<MeshIntersectPair>>> m_out;
};

// Tests the triangles of one mesh against each other, a chunk being a range of triangles e. The
// later triangle of a pair looks for the earlier one, so no two chunks handle the same pair.
class SelfIntersectAlg : public IntersectChunkAlg {
  public:
    explicit SelfIntersectAlg(MeshIntersectImpl const& impl)
        : IntersectChunkAlg(impl.mesh.getNumTriangles(), 1), m_impl(impl) {}

    void run(int chunk, int thread) override {
        if (cancelled(thread)) return;
        MeshVertex const* v = m_impl.mesh.getVertices();
        MeshTriangle const* tris = m_impl.mesh.getTriangles();
        BoundingBox const* boxes = m_impl.triBoxes.data();
        VisitStamps& stamps = this->stamps(thread);
        std::deque<MeshIntersectPair>& out = this->out(0, thread);
        int const n = m_impl.mesh.getNumTriangles();
        int const chunks = getNumChunks();
        int const end = getEndIndex(chunk, chunks, n);
        for (int e = getBeginIndex(chunk, chunks, n); e < end; ++e) {
            int const* leaves = m_impl.triLeaves.members(e);
            int const numLeaves = m_impl.triLeaves.setSize(e);
            for (int l = 0; l < numLeaves; ++l) {
                int const* cands = m_impl.octreeTris.firstTri(leaves[l]);
                int const nc = m_impl.octreeTris.numTris(leaves[l]);
                for (int k = 0; k < nc; ++k) {
                    int const h = cands[k];
                    // Pairs are taken with h < e: triangles 3 and 8 are tested when e is 8, and a
                    // triangle never meets itself.
                    if (h >= e || !stamps.testAndMark(h)) continue;
                    // Neighbours touch at their common vertex, which could otherwise count as a
                    // crossing; such pairs are not reported.
                    if (!boxes[e].intersects(boxes[h]) || shareVertex(tris[e], tris[h])) continue;
                    vxLinear::Point x0, x1;
                    if (!vxGeom::intersect(corner(v, tris[e], 0), corner(v, tris[e], 1), corner(v, tris[e], 2),
                                           corner(v, tris[h], 0), corner(v, tris[h], 1), corner(v, tris[h], 2), x0, x1))
                        continue;
                    // The two records of a crossing are pushed together, so after the merge they
                    // stand at positions 2i and 2i + 1.
                    out.push_back(recordOn(v, tris, e, x0, x1));
                    out.push_back(recordOn(v, tris, h, x0, x1));
                }
            }
            // Marks hold for one e; without this step the next triangle would skip candidates it
            // has not been tested against.
            stamps.advance();
        }
        updateProgress(thread, double(chunk) / chunks);
    }

  private:
    MeshIntersectImpl const& m_impl;
};

// Tests a placed first mesh against a second. The exact test runs in the space of mesh 2, the box
// test in that of mesh 1, and records go back to the space of their own mesh, so M must be
// invertible.
class IntersectAlg : public IntersectChunkAlg {
  public:
    IntersectAlg(MeshIntersectImpl const& impl, CompactMesh const& mesh2, Octree const& octree2,
                 OctreeTris const& tris2, vxLinear::AffineMatrix const& M)
        : IntersectChunkAlg(mesh2.getNumTriangles(), 2), m_impl(impl), m_mesh2(mesh2), m_tris2(tris2), m_M(M) {
        m_inverse = M;
        m_inverse.invert();
        // Leaf pairs: the leaves of octree2 that each placed leaf of mesh 1's octree meets.
        vx::vector<int> pairs;
        OctreeBBoxIntersectIt it2(octree2);
        for (OctreeLeafIterator leaves(impl.octree); leaves.valid(); leaves.next()) {
            OctreeIterator const leaf = leaves.get();
            BoundingBox placed = leaf.getBox();
            placed.transform(M);
            for (it2.reset(placed); it2.valid(); it2.next()) {
                pairs.push_back(leaf.getLeafIndex());
                pairs.push_back(it2.get().getLeafIndex());
            }
        }
        // Pairs lie flat as (leaf of octree 1, leaf of octree 2): 0, 4, 0, 7 becomes the set {4,
        // 7} for leaf 0. This is done once, before the chunks, so that they need no octree walk.
        m_leafPairs.assignFromPairs(impl.octree.getNumLeaves(), static_cast<int>(pairs.size() / 2), pairs.data());
        m_boxes2.resize(mesh2.getNumTriangles());
        meshTriBoundingBoxes(mesh2.getVertices(), mesh2.getTriangles(), mesh2.getNumTriangles(), m_boxes2.data());
        // Bringing the boxes of mesh 2 back once lets them be compared with the unplaced triBoxes.
        for (BoundingBox& b : m_boxes2) b.transform(m_inverse);
    }

    void run(int chunk, int thread) override {
        if (cancelled(thread)) return;
        MeshVertex const* v1 = m_impl.mesh.getVertices();
        MeshTriangle const* t1 = m_impl.mesh.getTriangles();
        MeshVertex const* v2 = m_mesh2.getVertices();
        MeshTriangle const* t2 = m_mesh2.getTriangles();
        VisitStamps& stamps = this->stamps(thread);
        int const m = m_impl.mesh.getNumTriangles();
        int const chunks = getNumChunks();
        int const end = getEndIndex(chunk, chunks, m);
        for (int a = getBeginIndex(chunk, chunks, m); a < end; ++a) {
            vxLinear::Point const pa[3] = {m_M.transform(corner(v1, t1[a], 0)), m_M.transform(corner(v1, t1[a], 1)),
                                           m_M.transform(corner(v1, t1[a], 2))};
            int const* leaves = m_impl.triLeaves.members(a);
            int const numLeaves = m_impl.triLeaves.setSize(a);
            for (int l = 0; l < numLeaves; ++l) {
                int const leaf1 = leaves[l];
                if (leaf1 >= m_leafPairs.numSets()) continue;
                int const* leaves2 = m_leafPairs.members(leaf1);
                int const n2 = m_leafPairs.setSize(leaf1);
                for (int j = 0; j < n2; ++j) {
                    int const leaf2 = leaves2[j];
                    if (leaf2 >= m_tris2.getNumLeaves()) continue;
                    int const* cands = m_tris2.firstTri(leaf2);
                    int const nc = m_tris2.numTris(leaf2);
                    for (int k = 0; k < nc; ++k) {
                        int const b = cands[k];
                        // Triangle b can turn up through several leaves of a, several leaves of
                        // octree 2, or both; the stamp admits it once per a.
                        if (!stamps.testAndMark(b)) continue;
                        if (!m_impl.triBoxes[a].intersects(m_boxes2[b])) continue;
                        vxLinear::Point x0, x1;
                        if (!vxGeom::intersect(pa[0], pa[1], pa[2], corner(v2, t2[b], 0), corner(v2, t2[b], 1),
                                               corner(v2, t2[b], 2), x0, x1))
                            continue;
                        // Both queues grow together, one record each, so entry i of one result
                        // belongs to entry i of the other; pushing to one alone would break that.
                        out(1, thread).push_back(recordOn(v2, t2, b, x0, x1));
                        out(0, thread).push_back(
                            recordOn(v1, t1, a, m_inverse.transform(x0), m_inverse.transform(x1)));
                    }
                }
            }
            stamps.advance();
        }
        updateProgress(thread, double(chunk) / chunks);
    }

  private:
    MeshIntersectImpl const& m_impl;
    CompactMesh const& m_mesh2;
    OctreeTris const& m_tris2;
    vxLinear::AffineMatrix m_M;
    vxLinear::AffineMatrix m_inverse;
    ArrayOfSets m_leafPairs;
    Array<BoundingBox> m_boxes2;
};

// Appends every thread's records to out (thread 0 first), emptying them.
void merge(vx::vector<std::deque<MeshIntersectPair>>& parts, std::deque<MeshIntersectPair>& out) {
    // Earlier contents of out are lost. The order of records follows which thread ran which chunk,
    // so callers should not rely on it.
    out.clear();
    for (auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
        part.clear();
    }
}

} // namespace

MeshIntersect::MeshIntersect(CompactMesh const& mesh, Octree const& octree, OctreeTris const& octreeTris)
    : m_impl(new MeshIntersectImpl(mesh, octree, octreeTris)), m_owns(true) {}

MeshIntersect::MeshIntersect(MeshIntersect const& o) : m_impl(o.m_impl), m_owns(false) {}

MeshIntersect::~MeshIntersect() {
    if (m_owns) delete m_impl;
}

bool MeshIntersect::selfIntersect(vxUtil::Progress& progress, std::deque<MeshIntersectPair>& out) {
    vxOS::StopWatch watch;
    m_impl->buildTriLeaves();
    SelfIntersectAlg alg(*m_impl);
    alg.setProgress(&progress);
    vxUtil::ThreadPool::get().runChunks(alg);
    // Also done after a cancelled run: out then holds what was found so far and the result is
    // false.
    merge(alg.results(0), out);
    debugChannel().print("vxGeom::meshSelfIntersect: %d triangles\n    %d tri/tri intersections\n    %f s\n",
                         m_impl->mesh.getNumTriangles(), static_cast<int>(out.size()), watch.stop());
    return !alg.wasCancelled();
}

bool MeshIntersect::intersect(CompactMesh const& mesh2, Octree const& octree2, OctreeTris const& tris2,
                              vxLinear::AffineMatrix const& M, vxUtil::Progress& progress,
                              std::deque<MeshIntersectPair>& out1, std::deque<MeshIntersectPair>& out2) {
    BoundingBox root1 = m_impl->octree.getBox();
    root1.transform(M);
    // The root boxes alone can settle it. True here means the search was completed, not that
    // something was found.
    if (!root1.intersects(octree2.getBox())) {
        out1.clear();
        out2.clear();
        debugChannel().print("vxGeom::meshIntersect: bboxes don't overlap\n");
        return true;
    }
    vxOS::StopWatch watch;
    m_impl->buildTriLeaves();
    IntersectAlg alg(*m_impl, mesh2, octree2, tris2, M);
    alg.setProgress(&progress);
    vxUtil::ThreadPool::get().runChunks(alg);
    merge(alg.results(0), out1);
    merge(alg.results(1), out2);
    debugChannel().print("meshIntersect: triangles1(%d) triangles2(%d)\n    %d intersections, %f s\n",
                         m_impl->mesh.getNumTriangles(), mesh2.getNumTriangles(), static_cast<int>(out1.size()),
                         watch.stop());
    return !alg.wasCancelled();
}

} // namespace vxGeom
