/*
 * Simplifies a mesh in passes, each of which ranks vertices by how flat their surroundings are,
 * picks removable ones of which no two are neighbours, and removes them batch by batch. The base
 * class runs the loop, works on a half-edge copy of the region around each batch and merges it
 * back. Two strategies steer it through hooks: one stops at a vertex count, the other accepts a
 * removal only while removed points stay within a tolerance of the new triangles. Vertex numbers
 * change at each merge, so queued candidates and the points attached to triangles are carried over
 * afterwards.
 */
#include "formwork/editing/MeshReduce.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>

#include "bedrock/Geometry.h"
#include "bedrock/Ordering.h"
#include "bedrock/StopWatch.h"
#include "bedrock/ThreadPool.h"
#include "formwork/analysis/SMPSort.h"
#include "formwork/editing/MeshConvertRep.h"
#include "formwork/planar/PlaneFit.h"
#include "formwork/spatial/MeshCache.h"
#include "formwork/spatial/MeshClosestPoint.h"
#include "formwork/topology/MeshEdgeSwapper.h"
#include "lattix/ArrayOfSets.h"
#include "lattix/DebugChannel.h"
#include "lattix/TopoMeshCoord.h"

namespace vxGeom {

namespace {

using vxLinear::Point;
using Triangle = std::array<Point, 3>;

// A queue of up to 98304 goes in one batch and a longer one gives up 65536 first. With 98305
// queued, 32769 are left for the next batch, so splitting does not produce a tiny remainder by
// itself.
constexpr int largeBatch = 65536;
constexpr int wholeBatchLimit = 98304;

// The driver and the hooks a strategy fills in.
class MeshReduceBase {
  public:
    MeshReduceBase(CompactMesh& mesh) : m_mesh(mesh), m_initial(mesh.getNumVertices()) {
        m_costs.assign(std::size_t(m_initial), 0.0);
    }
    virtual ~MeshReduceBase() = default;

    void run(vxUtil::Progress& progress);
    std::deque<Point> const& removedPositions() const { return m_removed; }
    int passes() const { return m_pass; }

  protected:
    // Returning false ends the current batch early; what it has removed so far is still merged.
    virtual bool onVertexRemoved() { return true; }
    virtual void beginPass(int /*pass*/, int /*candidates*/, vxUtil::Progress* /*progress*/) {}
    virtual void endPass() {}
    virtual void beginBatch(int /*size*/, int /*candidates*/) {}
    virtual void endBatch() {}
    virtual bool keepGoing(int vertices) = 0;
    // Asked after the gap is closed but before the merge, so the vertex number still refers to the
    // compact mesh. Returning false makes removeVertex rebuild the vertex.
    virtual bool acceptRetriangulation(int /*vertex*/, vx::vector<Triangle> const& /*triangles*/) { return true; }
    virtual bool canRemove(int /*vertex*/) { return true; }
    virtual void beforeMerge() {}
    virtual void afterMerge(Array<int> const& /*remap*/) {}

    CompactMesh& m_mesh;
    SimpleMeshCache m_cache;
    int m_initial;
    // Sized once for the initial mesh, which is enough because passes only lower the vertex count.
    // Entries follow the numbering at the start of the pass and go stale at its first merge.
    vx::vector<double> m_costs;
    // Positions in order of removal. Indices into it serve as point numbers in the tolerance
    // strategy, so entries may only be dropped from the end.
    std::deque<Point> m_removed;
    int m_pass = 0;

  private:
    void computeCosts();
    int runBatch(BitVector const& batch, Array<int>& remap, vxUtil::Progress& progress);
    bool removeVertex(TopoMesh& topo, MeshModifyRep& rep, TopoMeshVertex v, int index);
};

// The cost is the largest distance of the vertex and its neighbours from a plane fitted through
// them, so vertices in flat areas sort first. With two neighbours or fewer the cost is the largest
// double, which puts the vertex last.
void MeshReduceBase::computeCosts() {
    vxOS::StopWatch watch;
    vx::Reference<MeshAdjVertices> adj = m_cache.getAdjVertices(m_mesh);
    MeshVertex const* verts = m_mesh.getVertices();
    vx::vector<Point> points;
    for (int v = 0; v < m_mesh.getNumVertices(); ++v) {
        int const k = adj->numNeighbours(v);
        if (k <= 2) {
            m_costs[std::size_t(v)] = std::numeric_limits<double>::max();
            continue;
        }
        points.clear();
        for (int j = 0; j < k; ++j) points.push_back(verts[adj->neighbours(v)[j]].asPoint());
        points.push_back(verts[v].asPoint());
        vxLinear::Plane plane;
        fit(int(points.size()), points.data(), plane);
        double worst = 0.0;
        for (Point const& p : points) worst = std::max(worst, std::fabs(dot(p - plane.point, plane.normal)));
        m_costs[std::size_t(v)] = worst;
    }
    debugChannel().print("MeshReduce: flatness computed in %f s\n", watch.stop());
}

// Removes an interior vertex by swapping spokes away down to valence 3, deleting it, and then
// improving the triangles that fill the gap. On any refusal the connectivity is put back, so the
// caller can go on with the next vertex in the same half-edge mesh.
bool MeshReduceBase::removeVertex(TopoMesh& topo, MeshModifyRep& rep, TopoMeshVertex v, int index) {
    int n = v->valence();
    if (v->onBoundary() || n < 3) return false;
    // s1 holds the swaps that free the vertex and s2 those that improve the gap. They are undone
    // separately because the vertex has to be put back between the two.
    vx::vector<TopoMeshEdge> s1, s2;
    if (n > 3) {
        vx::vector<TopoMeshEdge> spokes;
        for (TopoMeshEdgeVertexIterator it(v); it.valid(); it.next()) spokes.push_back(it.get());
        for (TopoMeshEdge e : spokes) {
            if (n <= 3) break;
            if (e->origin() != v) continue;
            bool veto = false;
            MeshEdgeSwapper::preventFoldover(e, veto);
            if (veto || !topo.swapEdge(e)) continue;
            s1.push_back(e);
            --n;
        }
    }
    // Runs backwards because each swap was made on the connectivity left by the one before it.
    auto undo = [&](vx::vector<TopoMeshEdge> const& edges) {
        for (auto it = edges.rbegin(); it != edges.rend(); ++it) topo.swapEdge(*it);
    };
    if (n != 3) {
        undo(s1);
        return false;
    }
    Point const kept = v->point();
    // This edge lies opposite the vertex and survives the deletion, so its face afterwards is the
    // single triangle that replaced the last three.
    TopoMeshEdge const outer = v->edge()->next();
    rep.removeVertex(v);
    if (!topo.deleteVertex(v)) {
        rep.setVertexOrigin(v, index);
        undo(s1);
        return false;
    }
    TopoMeshFace const f = outer->face();
    // Two corners of that triangle are noted before the improving swaps, so that it can be found
    // again once those are undone.
    TopoMeshVertex const u0 = f->edge()->origin(), u1 = f->edge()->next()->origin();
    // One swap can make another worthwhile, so the list is gone through repeatedly, with a fixed
    // limit. An edge may enter s2 several times, which the reverse undo handles.
    for (int round = 0; round < 10; ++round)
        for (TopoMeshEdge e : s1) {
            bool veto = false;
            MeshEdgeSwapper::minimizeOppositeAngleSum(e, veto);
            if (!veto && topo.swapEdge(e)) s2.push_back(e);
        }
    // Collects the triangles that now fill the gap, without repeats. Valence 6 takes three swaps
    // and leaves four triangles; valence 3 takes none and leaves just f.
    vx::vector<TopoMeshFace> faces{f};
    for (TopoMeshEdge e : s1)
        for (TopoMeshEdge h : {e, e->twin()})
            if (h && std::find(faces.begin(), faces.end(), h->face()) == faces.end()) faces.push_back(h->face());
    vx::vector<Triangle> tris;
    for (TopoMeshFace g : faces) {
        TopoMeshEdge const h = g->edge();
        tris.push_back({h->origin()->point(), h->next()->origin()->point(), h->prev()->origin()->point()});
    }
    if (acceptRetriangulation(index, tris)) return true;

    // Refused: put a vertex back where v was and restore the connectivity around it.
    undo(s2);
    TopoMeshEdge const e = TopoMesh::findEdge(u0, u1);
    // The subdivision creates a new vertex, so w rather than v must be registered under the old
    // index. Undoing s1 then gives it back its former spokes.
    TopoMeshVertex const w = topo.subdivideFace(e->face(), kept);
    rep.setVertexOrigin(w, index);
    undo(s1);
    return false;
}

// Tries to remove the marked vertices and returns how many went. The compact mesh changes only in
// the merge, so an attempt can be dropped by discarding its half-edge copy. With a result of 0
// nothing is merged and remap is not filled.
int MeshReduceBase::runBatch(BitVector const& batch, Array<int>& remap, vxUtil::Progress& /*progress*/) {
    BitVector bits(batch);
    for (;;) {
        int const c = bits.count();
        if (c == 0) return 0;
        vx::Reference<MeshAdjTris> adj = m_cache.getAdjTris(m_mesh);
        BitVector verts(bits), tris;
        // Grows the region by two rings, so the half-edge copy has surroundings beyond the
        // triangles that change.
        meshGrowRegion(m_mesh, *adj, verts, tris, 2);
        auto rep = std::make_unique<MeshModifyRep>(m_mesh, tris, verts, *adj);
        TopoMesh& topo = rep->extract();
        std::size_t const start = m_removed.size();
        int k = 0;
        bool ended = false;
        for (int i = 0; i < bits.size() && !ended; ++i) {
            if (!bits.testBit(i)) continue;
            TopoMeshVertex const v = rep->getTopoMeshVertex(i);
            // The position is copied first because a successful removal deletes the vertex.
            Point const p = v ? v->point() : Point();
            if (v && removeVertex(topo, *rep, v, i)) {
                m_removed.push_back(p);
                ++k;
                ended = !onVertexRemoved();
            } else {
                // A failed vertex loses its bit, so a repeated attempt covers only those that
                // succeeded.
                bits.clearBit(i);
            }
        }
        // When fewer than about two thirds succeed, the attempt is dropped and repeated with the
        // successful ones alone, on a region grown from fewer vertices. Of 100 candidates, 66
        // removals give 99 and a repeat, while 67 give 100 and a merge. Each repeat has fewer bits
        // set, so the loop ends.
        if (k > 0 && (3 * k) / 2 < c && !ended) {
            // Drops only the points of this attempt. Points already attached to triangles have
            // lower numbers, because attaching happens after a merge.
            m_removed.resize(start);
            continue;
        }
        if (k > 0) {
            beforeMerge();
            rep->merge(remap);
            afterMerge(remap);
        }
        return k;
    }
}

// Repeats passes until the strategy is satisfied, no candidate is left, the user cancels, or a
// pass removes less than one percent of the vertices that remain. A vertex target may therefore
// not be reached.
void MeshReduceBase::run(vxUtil::Progress& progress) {
    vxOS::StopWatch watch;
    while (keepGoing(m_mesh.getNumVertices())) {
        int const n = m_mesh.getNumVertices();
        computeCosts();
        vxUtil::Ordering order(n);
        vxUtil::Ordering::IndexedLessThan<double> const byCost(m_costs.data());
        if (vxUtil::ThreadPool::get().getNumThreads() <= 1)
            order.sort(byCost);
        else
            vxUtil::SMPSort(order.data(), order.data() + n, byCost);

        vx::Reference<MeshAdjVertices> adjV = m_cache.getAdjVertices(m_mesh);
        vx::Reference<MeshAdjTris> adjT = m_cache.getAdjTris(m_mesh);
        BitVector blocked(n);
        std::deque<int> queue;
        int r = n;
        for (int k = 0; k < n; ++k) {
            int const v = order[k];
            int const nb = adjV->numNeighbours(v);
            // Inside a regular surface a vertex has as many neighbours as triangles. On a border
            // it has one more, such as four neighbours for three triangles, and is passed over.
            if (blocked.testBit(v) || nb < 3 || nb != adjT->numTris(v) || !canRemove(v)) continue;
            queue.push_back(v);
            // Blocking the neighbours means no two candidates share a triangle, so one removal
            // leaves the triangles around the others as they were.
            for (int j = 0; j < nb; ++j) blocked.setBit(adjV->neighbours(v)[j]);
            // Counts as if all candidates will be removed: from 1000 vertices with a target of
            // 900, selection stops at 100.
            if (!keepGoing(--r)) break;
        }
        if (queue.empty()) break;
        int const candidates = int(queue.size());
        beginPass(m_pass, candidates, &progress);
        ++m_pass;
        int total = 0;
        bool stop = false;
        while (!queue.empty()) {
            int const size = int(queue.size()) <= wholeBatchLimit ? int(queue.size()) : largeBatch;
            BitVector batch(m_mesh.getNumVertices());
            for (int j = 0; j < size; ++j) {
                batch.setBit(queue.front());
                queue.pop_front();
            }
            beginBatch(size, candidates);
            Array<int> remap;
            int const removed = runBatch(batch, remap, progress);
            endBatch();
            if (progress.cancelled()) {
                stop = true;
                break;
            }
            if (removed > 0) {
                total += removed;
                // The merge has renumbered the vertices, so waiting candidates are translated
                // before the next batch is marked; those mapped to -1 are dropped.
                for (int& q : queue) q = remap[q];
                queue.erase(std::remove(queue.begin(), queue.end(), -1), queue.end());
            }
        }
        endPass();
        // With 5 removals and 1000 vertices left the ratio is 0.005, and the loop stops.
        if (stop || progress.cancelled() || double(total) / m_mesh.getNumVertices() < 0.01) break;
    }
    debugChannel().print("MeshReduce: reduced from %d vertices to %d vertices: %f s\n", m_initial,
                         m_mesh.getNumVertices(), watch.stop());
}

// ---------------------------------------------------------------------------------------------
class MeshReduceFraction : public MeshReduceBase {
  public:
    MeshReduceFraction(CompactMesh& mesh, double fraction) : MeshReduceBase(mesh) {
        double const t = std::floor(double(m_initial) * fraction);
        // Comparing before the conversion keeps a large fraction from overflowing the int. Ten
        // vertices at 0.25 give a target of 2; a fraction of 1 or more gives the initial count, so
        // nothing is removed.
        m_target = t >= double(m_initial) ? m_initial : int(std::max(0.0, t));
    }

  protected:
    bool keepGoing(int vertices) override { return m_target < vertices; }
    void beginPass(int, int, vxUtil::Progress* progress) override { m_progress = progress; }
    void endPass() override { m_progress = nullptr; }
    bool onVertexRemoved() override {
        std::size_t const len = m_removed.size();
        // Progress and cancellation are handled at each hundredth removal only, to keep the cost
        // per vertex low.
        if (len % 100 != 0 || !m_progress) return true;
        if (m_progress->cancelled()) return false;
        double const f = double(len) / double(std::max(1, m_initial - m_target));
        if (f <= 1.0) m_progress->set(f);
        return true;
    }

  private:
    int m_target;
    vxUtil::Progress* m_progress = nullptr;
};

// Whether q lies within tolerance of one of the triangles.
bool near(Point const& q, vx::vector<Triangle> const& tris, double tol2) {
    for (Triangle const& t : tris) {
        MeshCoordBase c;
        if (!c.projectBase(t[0], t[1], t[2], q)) continue;
        if ((c.evaluateBase(t[0], t[1], t[2]) - q).length2() <= tol2) return true;
    }
    return false;
}

// Places removed points on their nearest triangles, one block of points per thread.
class TriangleToVertices : public vxUtil::ThreadedAlg {
  public:
    TriangleToVertices(CompactMesh const& mesh, Octree const& octree, OctreeTris const& tris,
                       std::deque<Point> const& points, vx::vector<int> const& which, vx::vector<int>& pairs)
        : m_mesh(mesh), m_octree(octree), m_tris(tris), m_points(points), m_which(which), m_pairs(pairs) {}

    // One maximum per thread, so the threads need no lock; largest combines them after the run.
    void initialize(int numThreads) override { m_max.assign(std::size_t(numThreads), 0.0); }
    void run(int thread, int numThreads) override {
        MeshClosestPoint query(m_mesh, m_octree, m_tris);
        int const n = int(m_which.size());
        int const begin = getBeginIndex(thread, numThreads, n), end = getEndIndex(thread, numThreads, n);
        for (int k = begin; k < end; ++k) {
            if ((k - begin) % 1000 == 0) {
                if (cancelled(thread)) return;
                updateProgress(thread, double(k - begin) / std::max(1, end - begin));
            }
            int const p = m_which[std::size_t(k)];
            MeshCoord at;
            double const d = query.compute(m_points[std::size_t(p)], &at);
            // Each point has its own two slots, triangle first and point number second, so threads
            // never write to the same place. The caller must size the array to twice the number of
            // points.
            m_pairs[std::size_t(2 * k)] = at.triangle;
            m_pairs[std::size_t(2 * k + 1)] = p;
            if (at.triangle >= 0) m_max[std::size_t(thread)] = std::max(m_max[std::size_t(thread)], d);
        }
    }
    double largest() const { return m_max.empty() ? 0.0 : *std::max_element(m_max.begin(), m_max.end()); }

  private:
    CompactMesh const& m_mesh;
    Octree const& m_octree;
    OctreeTris const& m_tris;
    std::deque<Point> const& m_points;
    vx::vector<int> const& m_which;
    vx::vector<int>& m_pairs;
    vx::vector<double> m_max;
};

// Keeps a set of removed points for each triangle of the compact mesh. A removal is checked
// against the sets of the triangles it replaces, and after each merge the sets are rebuilt for the
// new triangles.
class MeshReduceTolerance : public MeshReduceBase {
  public:
    MeshReduceTolerance(CompactMesh& mesh, double tolerance) : MeshReduceBase(mesh), m_tolerance(tolerance) {}
    double maxDeviation() const { return m_maxDeviation; }

  protected:
    // There is no target count, so the base loop ends by its other conditions.
    bool keepGoing(int) override { return true; }
    // A cheap first filter on flatness; the distances themselves are checked in
    // acceptRetriangulation. The comparison is strict, so a tolerance of 0 lets nothing through.
    bool canRemove(int v) override { return m_costs[std::size_t(v)] < m_tolerance; }

    // Accepts only if the vertex itself and the points held by its old triangles lie within
    // tolerance of the new triangles. Testing the old points too keeps the error from building up
    // over passes.
    bool acceptRetriangulation(int vertex, vx::vector<Triangle> const& tris) override {
        double const tol2 = m_tolerance * m_tolerance;
        // The compact mesh still holds the vertex being removed at its index.
        if (!near(m_mesh.getVertices()[vertex].asPoint(), tris, tol2)) return false;
        if (m_sets.numSets() == 0) return true;
        vx::Reference<MeshAdjTris> adj = m_cache.getAdjTris(m_mesh);
        if (vertex >= adj->numVertices()) return true;
        for (int k = 0; k < adj->numTris(vertex); ++k) {
            int const t = adj->triIndices(vertex)[k];
            if (t >= m_sets.numSets()) continue;
            for (int j = 0; j < m_sets.setSize(t); ++j)
                if (!near(m_removed[std::size_t(m_sets.members(t)[j])], tris, tol2)) return false;
        }
        return true;
    }
    void beforeMerge() override {
        // The merge renumbers triangles and vertices, so the old corners are saved for matching in
        // afterMerge. Without sets there is nothing to carry over.
        if (m_sets.numSets() > 0) m_snapshot.assign(m_mesh.getTriangles(), m_mesh.getTriangles() + m_mesh.getNumTriangles());
    }
    void afterMerge(Array<int> const& remap) override;

    void beginPass(int pass, int candidates, vxUtil::Progress* progress) override {
        double share;
        if (pass == 0) {
            share = 0.1;
        } else {
            if (pass == 1) {
                // Assumes candidates shrink by a constant factor and estimates the passes until
                // one percent is left. A fall from 1000 to 500 gives 6.64, rounded up to 7.
                double const est = std::ceil(std::log(0.01) / std::log(double(candidates) / double(m_prevCandidates)));
                // Counts that repeat or grow give no estimate: at least one more pass.
                m_estimate = std::isfinite(est) && est >= 1.0 ? int(std::min(est, 1e6)) : 1;
            }
            // With an estimate of 7, passes 1 to 6 take 0.9 / 7 each. Later passes take half of
            // what remains, so the shares never add up to more than 1.
            share = pass < m_estimate ? 0.9 / m_estimate : 0.5 * (1.0 - m_spent);
        }
        if (progress) progress->subPhase(share, m_passProgress);
        m_spent += share;
        m_prevCandidates = std::max(1, candidates);
        m_passCandidates = std::max(1, candidates);
    }
    void beginBatch(int size, int) override { m_passProgress.subPhase(double(size) / m_passCandidates, m_batchProgress); }
    void endBatch() override { m_batchProgress.set(1.0); }
    void endPass() override {
        m_passProgress.set(1.0);
        m_passProgress.setCaption(vxString::CString::format("Reducing (%d verts)", m_mesh.getNumVertices()));
    }

  private:
    double m_tolerance;
    double m_maxDeviation = 0.0;
    ArrayOfSets m_sets;
    vx::vector<MeshTriangle> m_snapshot;
    int m_prevCandidates = 1, m_estimate = 1, m_passCandidates = 1;
    double m_spent = 0.0;
    vxUtil::Progress m_passProgress, m_batchProgress;
};

// Attaches the removed points to the triangles of the merged mesh. Points of a triangle that
// survived unchanged move with it; the others, including those just removed, are placed on their
// nearest triangle by a parallel search.
void MeshReduceTolerance::afterMerge(Array<int> const& remap) {
    int const total = int(m_removed.size());
    vx::vector<unsigned char> placed(std::size_t(total), 0);
    vx::vector<int> pairs;
    vx::Reference<MeshAdjTris> adj = m_cache.getAdjTris(m_mesh);
    MeshTriangle const* tris = m_mesh.getTriangles();
    for (int t = 0; t < int(m_snapshot.size()) && t < m_sets.numSets(); ++t) {
        if (m_sets.setSize(t) == 0) continue;
        int c[3];
        bool ok = true;
        for (int k = 0; k < 3; ++k) {
            int const old = m_snapshot[std::size_t(t)][k];
            c[k] = old >= 0 && old < remap.size() ? remap[old] : -1;
            ok = ok && c[k] >= 0;
        }
        // A corner that is gone means the triangle is gone, so its points are left for the search.
        if (!ok) continue;
        int found = -1;
        for (int k = 0; k < adj->numTris(c[0]) && found < 0; ++k) {
            int const u = adj->triIndices(c[0])[k];
            // The corners must match in the same order. If no such triangle is found, the points
            // also go to the search.
            if (tris[u][0] == c[0] && tris[u][1] == c[1] && tris[u][2] == c[2]) found = u;
        }
        if (found < 0) continue;
        for (int j = 0; j < m_sets.setSize(t); ++j) {
            int const p = m_sets.members(t)[j];
            placed[std::size_t(p)] = 1;
            pairs.insert(pairs.end(), {found, p});
        }
    }
    vx::vector<int> rest;
    for (int p = 0; p < total; ++p)
        if (!placed[std::size_t(p)]) rest.push_back(p);
    vx::vector<int> restPairs(2 * rest.size(), -1);
    vx::Reference<Octree> octree = m_cache.getOctree(m_mesh, 64);
    vx::Reference<OctreeTris> octreeTris = m_cache.getOctreeTris(m_mesh);
    TriangleToVertices place(m_mesh, *octree, *octreeTris, m_removed, rest, restPairs);
    place.setProgress(&m_batchProgress);
    vxUtil::ThreadPool::get().run(place);
    // Keeps the largest distance found in any merge so far. Points that moved with their triangle
    // are not measured again.
    m_maxDeviation = std::max(m_maxDeviation, place.largest());
    // After a cancellation the pairs may be incomplete, so the sets are not rebuilt from them.
    if (m_batchProgress.cancelled() || place.wasCancelled()) return;
    pairs.insert(pairs.end(), restPairs.begin(), restPairs.end());
    m_sets.assignFromPairs(m_mesh.getNumTriangles(), int(pairs.size() / 2), pairs.data());
    m_snapshot.clear();
}

} // namespace

// Appends the removed positions to the caller's list without clearing it and returns the vertex
// count reached.
int meshReduceToFraction(CompactMesh& mesh, double fraction, vxUtil::Progress& progress, vx::vector<Point>& removed) {
    MeshReduceFraction reduce(mesh, fraction);
    reduce.run(progress);
    removed.reserve(removed.size() + reduce.removedPositions().size());
    removed.insert(removed.end(), reduce.removedPositions().begin(), reduce.removedPositions().end());
    return mesh.getNumVertices();
}

// Returns the largest distance measured while placing removed points, or 0 if none were placed.
// Removed positions are appended to the list.
double meshReduceWithTolerance(CompactMesh& mesh, double tolerance, vxUtil::Progress& progress,
                               vx::vector<Point>& removed) {
    vxOS::StopWatch watch;
    MeshReduceTolerance reduce(mesh, tolerance);
    reduce.run(progress);
    removed.reserve(removed.size() + reduce.removedPositions().size());
    removed.insert(removed.end(), reduce.removedPositions().begin(), reduce.removedPositions().end());
    debugChannel().print("meshReduce: iterations(%d): %f s\n", reduce.passes(), watch.stop());
    return reduce.maxDeviation();
}

} // namespace vxGeom
