/*
 * Turns the input into a half-edge mesh, adds a displaced and reversed second surface, prunes it,
 * and merges both into a new compact mesh. calculate sets the order: it fills source, build
 * creates the offset vertices, triangles and rim strips, and removeBad picks offset vertices that
 * removeOffset then takes out. These steps work through topo and modifier, which point at locals
 * of calculate and hold only while it runs. The input vertex number is the common index of source,
 * offset, directions and live, which lets results be reported per input vertex after the merge has
 * renumbered the mesh.
 */
#include "formwork/editing/MeshOffset.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>

#include "bedrock/Tolerance.h"
#include "formwork/analysis/MeshDeleteSelected.h"
#include "formwork/analysis/MeshOrient.h"
#include "formwork/editing/MeshConvertRep.h"
#include "formwork/spatial/MeshClosestPoint.h"
#include "formwork/spatial/OctreeFill.h"
#include "formwork/topology/AdjacencyTables.h"
#include "formwork/topology/MeshEdgeSwapper.h"
#include "formwork/topology/MeshTwin.h"

namespace vxGeom {

namespace {

using vxLinear::Point;
using vxLinear::Vector;

// The unit normal is taken from the face's own first edge, so the half-edges of one face give the
// same result. A triangle without area yields the zero vector, which adds nothing to a sum and
// passes no sign test.
Vector faceNormal(TopoMeshEdge h) {
    TopoMeshEdge const f = h->face()->edge();
    Vector const c = cross(f->next()->origin()->point() - f->origin()->point(),
                           f->prev()->origin()->point() - f->origin()->point());
    double const len = c.length();
    return len > 0.0 ? c / len : Vector(0, 0, 0);
}

} // namespace

class MeshOffsetImpl : public vx::ImplBase {
  public:
    MeshOffsetImpl(CompactMesh const& mesh, Octree const& octree, MeshBoundaries const& boundaries,
                   MeshAdjTris const& adjacency, double distance)
        : mesh(mesh), octree(octree), boundaries(boundaries), adjacency(adjacency), distance(distance) {}

    CompactMesh* calculate(Array<int>* remap, Array<int>* offsetIndices, bool shell);

  private:
    Vector direction(TopoMeshVertex v) const;
    void build();
    bool removeOffset(int i);
    void removeBad();

    CompactMesh const& mesh;
    Octree const& octree;
    MeshBoundaries const& boundaries;
    MeshAdjTris const& adjacency;
    double distance;

    // Both pointers are set by calculate before build and reset to null after the merge.
    TopoMesh* topo = nullptr;
    MeshModifyRep* modifier = nullptr;
    // Three floats per input vertex, kept because the fold test needs the directions after the
    // vertices have been placed.
    vx::vector<float> directions;
    // Holds input vertices on boundary loops, not their offset copies; it is how strip triangles
    // are recognised later.
    vx::hash_set<TopoMeshVertex> rim;
    vx::vector<TopoMeshVertex> source, offset;
    // 1 while the offset copy of that input vertex exists, 0 once it has been removed.
    vx::vector<unsigned char> live;
    // Built on first use and kept for later calls, which is possible because the input mesh is
    // only read.
    std::unique_ptr<OctreeTris> octreeTris;
};

// Each interior edge adds both of its face normals times the angle between them, so coplanar
// neighbours weigh nothing and the way a flat area is triangulated does not tilt the result. At a
// cube corner each of the three normals is counted twice with a right angle, giving the diagonal
// direction. On a flat fan the sum is zero and the first face normal is used; a vertex without
// edges gets (0, 0, 1).
Vector MeshOffsetImpl::direction(TopoMeshVertex v) const {
    Vector fallback(0, 0, 1), sum(0, 0, 0);
    bool first = true;
    for (TopoMeshEdgeVertexIterator it(v); it.valid(); it.next()) {
        TopoMeshEdge const h = it.get();
        Vector const f1 = faceNormal(h);
        if (first) fallback = f1;
        first = false;
        if (!h->twin()) continue;
        Vector const f2 = faceNormal(h->twin());
        double const a = vxLinear::angle(f1, f2);
        sum = sum + f1 * a + f2 * a;
    }
    double const len = sum.length();
    return len < vxLinear::epsilonTol ? fallback : sum / len;
}

void MeshOffsetImpl::build() {
    int const n = mesh.getNumVertices();
    directions.assign(std::size_t(3 * n), 0.0f);
    offset.assign(std::size_t(n), TopoMeshVertex());
    live.assign(std::size_t(n), 0);
    rim.clear();
    for (int i = 0; i < n; ++i) {
        Vector const d = direction(source[std::size_t(i)]);
        for (int c = 0; c < 3; ++c) directions[std::size_t(3 * i + c)] = float(d[c]);
        Point const p = mesh.getVertices()[i].asPoint();
        // With p = (0, 0, 1), direction (0, 0, 1) and distance 0.25 the copy lands at (0, 0,
        // 0.75).
        offset[std::size_t(i)] = topo->allocVertex(p - d * distance);
        // Ties the copy to input vertex i, so that the merge can give it that vertex's data.
        modifier->setVertexOrigin(offset[std::size_t(i)], i);
        live[std::size_t(i)] = 1;
    }
    MeshTriangle const* tris = mesh.getTriangles();
    for (int t = 0; t < mesh.getNumTriangles(); ++t)
        topo->allocTriangle(offset[std::size_t(tris[t][2])], offset[std::size_t(tris[t][1])], offset[std::size_t(tris[t][0])]);
    for (int l = 0; l < boundaries.size(); ++l) {
        int const len = boundaries.getLength(l);
        int const* loop = boundaries.getStart(l);
        for (int j = 0; j < len; ++j) {
            int const o = loop[j], w = loop[(j + 1) % len];
            rim.insert(source[std::size_t(o)]);
            // For a loop edge from o to w this triangle holds the half-edge w to o, and the next
            // one holds offset o to offset w. Each runs opposite to the half-edge of the surface
            // it meets, and the two triangles share the diagonal between w and offset o.
            topo->allocTriangle(source[std::size_t(w)], source[std::size_t(o)], offset[std::size_t(o)]);
            topo->allocTriangle(offset[std::size_t(o)], offset[std::size_t(w)], source[std::size_t(w)]);
        }
    }
    // Pairs opposite half-edges once all triangles exist. The removal steps depend on it, since
    // they treat a half-edge without a twin as a border.
    meshTwin(*topo);
}

// Takes offset vertex i out without leaving a hole: spokes are swapped away until three remain,
// then the vertex is deleted and its three triangles become one. Returns false with the
// connectivity restored when valence 3 cannot be reached, the vertex is on a border, or the
// deletion is refused.
bool MeshOffsetImpl::removeOffset(int i) {
    TopoMeshVertex const x = offset[std::size_t(i)];
    // The spokes are collected before any swap, because swapping changes the ring the iterator
    // walks.
    vx::vector<TopoMeshEdge> spokes;
    for (TopoMeshEdgeVertexIterator it(x); it.valid(); it.next()) spokes.push_back(it.get());
    int n = x->valence();
    vx::vector<TopoMeshEdge> swapped;
    for (TopoMeshEdge h : spokes) {
        if (n <= 3) break;
        if (h->origin() != x || !h->twin()) continue;
        if (topo->swapEdge(h)) {
            swapped.push_back(h);
            --n;
        }
    }
    if (n != 3 || x->onBoundary()) {
        // Undo: swapping an edge again turns it back.
        for (auto it = swapped.rbegin(); it != swapped.rend(); ++it) topo->swapEdge(*it);
        return false;
    }
    modifier->removeVertex(x);
    // The modifier forgets x before the deletion, so a refusal has to register its origin again as
    // well as undo the swaps.
    if (!topo->deleteVertex(x)) {
        modifier->setVertexOrigin(x, i);
        for (auto it = swapped.rbegin(); it != swapped.rend(); ++it) topo->swapEdge(*it);
        return false;
    }
    vx::hash_set<TopoMeshEdge> mine(swapped.begin(), swapped.end());
    std::deque<TopoMeshEdge> queue(swapped.begin(), swapped.end());
    // Swapped edges can put each other back in the queue, so the budget guarantees an end; three
    // swapped spokes allow 400 steps.
    long budget = 100L * long(swapped.size()) + 100;
    while (!queue.empty() && budget-- > 0) {
        TopoMeshEdge const e = queue.front();
        queue.pop_front();
        if (!e->twin()) continue;
        bool veto = false;
        MeshEdgeSwapper::minimizeOppositeAngleSum(e, veto);
        if (veto || !topo->swapEdge(e)) continue;
        // A swap alters the surroundings of these four edges, so they are judged again, but only
        // if this removal swapped them. Edges outside the closed gap are therefore left alone.
        for (TopoMeshEdge f : {e->next(), e->prev(), e->twin()->next(), e->twin()->prev()})
            if (mine.count(f)) queue.push_back(f);
    }
    return true;
}

// Works in two stages: first copies too near the input surface, then copies around which the
// offset surface has turned over. The second stage runs only if the first removed something.
void MeshOffsetImpl::removeBad() {
    int const n = mesh.getNumVertices();
    vx::vector<unsigned char> pending(std::size_t(n), 0);
    if (!octreeTris) {
        octreeTris = std::make_unique<OctreeTris>();
        computeOctreeTris(mesh, octree, *octreeTris);
    }
    MeshClosestPoint closest(mesh, octree, *octreeTris);
    double const d2 = distance * distance;
    int removed = 0;
    MeshVertex const* verts = mesh.getVertices();
    MeshTriangle const* tris = mesh.getTriangles();
    for (int i = 0; i < n; ++i) {
        pending[std::size_t(i)] = 1;
        // The copy is too close when some part of the input surface lies nearer to it than the
        // triangles around its own source (the clearance it was placed at: the distance, less
        // what the facets around a curved vertex take). The whole surface counts, not just its
        // nearest vertex: on a coarse mesh a thin part can lie far from every vertex.
        Point const q = offset[std::size_t(i)]->point();
        // For example, with distance 2 and an opposite wall 0.5 away, own2 stays 4 and c * c is
        // 0.25, so the copy is too close and removal is tried.
        double const c = closest.compute(q, nullptr);
        double own2 = d2;
        int const k = i < adjacency.numVertices() ? adjacency.numTris(i) : 0;
        for (int j = 0; j < k; ++j) {
            MeshCoord at;
            if (at.project(verts, tris, adjacency.triIndices(i)[j], q))
                own2 = std::min(own2, (at.evaluate(verts, tris) - q).length2());
        }
        if (own2 - c * c > vxLinear::epsilonTol && removeOffset(i)) {
            pending[std::size_t(i)] = 0;
            live[std::size_t(i)] = 0;
            ++removed;
        }
    }
    if (removed == 0) return;
    for (;;) {
        int pass = 0;
        for (int i = 0; i < n; ++i) {
            if (!pending[std::size_t(i)]) continue;
            Vector const dir(directions[std::size_t(3 * i)], directions[std::size_t(3 * i + 1)], directions[std::size_t(3 * i + 2)]);
            TopoMeshVertex const x = offset[std::size_t(i)];
            bool folded = false;
            for (TopoMeshEdgeVertexIterator it(x); it.valid() && !folded; it.next()) {
                TopoMeshEdge const h = it.get();
                // A triangle with a corner on the input rim belongs to a strip and stands across
                // the surface, so its normal tells nothing about folding.
                if (rim.count(h->origin()) || rim.count(h->destination()) || rim.count(h->prev()->origin())) continue;
                // Offset triangles are wound in reverse, so their normals should point against the
                // vertex direction; a positive dot product means the triangle has flipped.
                folded = dot(faceNormal(h), dir) > 0.0;
            }
            if (!folded) continue;
            // Cleared even if the removal fails, so a folded vertex is tried once. Others stay
            // pending because a removal nearby can fold them, and the passes end when one removes
            // nothing.
            pending[std::size_t(i)] = 0;
            if (removeOffset(i)) {
                live[std::size_t(i)] = 0;
                ++pass;
            }
        }
        if (pass == 0) break;
    }
}

CompactMesh* MeshOffsetImpl::calculate(Array<int>* remap, Array<int>* offsetIndices, bool shell) {
    auto copy = std::make_unique<CompactMesh>(mesh);
    copy->clearSelection();
    BitVector tris(copy->getNumTriangles()), verts(copy->getNumVertices());
    tris.setBits();
    verts.setBits();
    // The whole mesh is marked, so the region extracted is the full surface. The adjacency of the
    // input fits because the copy has the same numbering.
    MeshModifyRep rep(*copy, tris, verts, adjacency);
    TopoMesh& m = rep.extract();
    topo = &m;
    modifier = &rep;
    int const n = mesh.getNumVertices();
    source.assign(std::size_t(n), TopoMeshVertex());
    for (int i = 0; i < n; ++i) source[std::size_t(i)] = rep.getTopoMeshVertex(i);
    build();
    removeBad();

    Array<int> localRemap;
    Array<int>& map = remap ? *remap : localRemap;
    ArrayMap<TopoMeshVertex, int> final(-1);
    rep.merge(map, &final);
    if (offsetIndices) {
        offsetIndices->resize(n);
        // Removed copies are reported from live and never looked up in the merge result.
        for (int i = 0; i < n; ++i)
            (*offsetIndices)[i] = live[std::size_t(i)] ? final.find(offset[std::size_t(i)]) : -1;
    }
    topo = nullptr;
    modifier = nullptr;

    if (!shell) {
        // Keep the offset surface: delete the input vertices with every triangle touching them.
        BitVector inputVerts(copy->getNumVertices());
        for (int i = 0; i < n && i < map.size(); ++i)
            if (map[i] >= 0) inputVerts.setBit(map[i]);
        BitVector gone(copy->getNumTriangles());
        // Both triangles of a strip step have at least one input corner, so this marks the strips
        // as well as the original surface.
        for (int t = 0; t < copy->getNumTriangles(); ++t)
            for (int c : copy->getTriangles()[t].v)
                if (inputVerts.testBit(c)) gone.setBit(t);
        meshDeleteTriangles(*copy, gone);
    }
    meshComputeNormals(*copy);
    return copy.release();
}

MeshOffset::MeshOffset(CompactMesh const& mesh, Octree const& vertexOctree, MeshBoundaries const& boundaries,
                       MeshAdjTris const& adjacency, double distance)
    : m_impl(new MeshOffsetImpl(mesh, vertexOctree, boundaries, adjacency, distance)), m_owns(true) {}

MeshOffset::~MeshOffset() {
    if (m_owns) delete m_impl;
}

CompactMesh* MeshOffset::calculate(bool shell) { return m_impl->calculate(nullptr, nullptr, shell); }

CompactMesh* MeshOffset::calculate(Array<int>& remap, Array<int>& offsetIndices) {
    return m_impl->calculate(&remap, &offsetIndices, true);
}

} // namespace vxGeom
