/*
 * Copies part of an indexed triangle mesh into an editable half-edge mesh and writes the edited
 * result back. convertRegion allocates vertices, then triangles, and records which compact index
 * each came from. The modifying variant also keeps the reverse map and notes which vertices belong
 * to the region alone. Its merge appends new vertex slots and faces, fills in per-vertex data, and
 * then deletes what the region used to occupy. Extraction has to come before edits and merge, and
 * both run once per object. Two free functions grow a region by rings and flatten a whole
 * half-edge mesh.
 */
#include "formwork/editing/MeshConvertRep.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <iterator>
#include <utility>

#include "bedrock/StopWatch.h"
#include "formwork/analysis/MeshDeleteSelected.h"
#include "formwork/analysis/VertexArrays.h"
#include "formwork/topology/MeshTwin.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

// ---------------------------------------------------------------------------------------------
class MeshConvertRep::ConvertImpl {
  public:
    // The values given to the maps are what find yields for a missing key, here a null vertex or
    // face. Both subsets are private copies sized to the mesh, so later selection changes do not
    // affect the region.
    ConvertImpl(CompactMesh const& mesh, BitVector const& triangles, BitVector const& vertices,
                MeshAdjTris const& adjacency)
        : source(&mesh), triangleSubset(triangles), vertexSubset(vertices), adjacency(&adjacency),
          vertexIndexMap(TopoMeshVertex()), triangleIndexMap(TopoMeshFace()) {
        triangleSubset.resize(mesh.getNumTriangles());
        vertexSubset.resize(mesh.getNumVertices());
    }
    virtual ~ConvertImpl() = default;

    virtual void convert() {
        vxOS::StopWatch watch;
        convertRegion();
        debugChannel().print("MeshConvertRep::extract: %f s\n", watch.stop());
    }

    // Vertices come first because each triangle looks up its corners in vertexIndexMap. Entries
    // are appended in bulk and each map is sorted once, before it is searched.
    void convertRegion() {
        int const numVerts = source->getNumVertices();
        MeshVertex const* verts = source->getVertices();
        vertexIndexMap.reserve(vertexSubset.count());
        for (int i = 0; i < numVerts; ++i)
            if (vertexSubset.testBit(i)) vertexIndexMap.append(i, topo.allocVertex(verts[i].asPoint()));
        vertexIndexMap.sort();

        int const numTris = source->getNumTriangles();
        MeshTriangle const* tris = source->getTriangles();
        triangleIndexMap.reserve(triangleSubset.count());
        for (int t = 0; t < numTris; ++t) {
            if (!triangleSubset.testBit(t)) continue;
            TopoMeshVertex const a = vertexIndexMap.find(tris[t][0]);
            TopoMeshVertex const b = vertexIndexMap.find(tris[t][1]);
            TopoMeshVertex const c = vertexIndexMap.find(tris[t][2]);
            // A corner outside the vertex subset breaks the region's invariant; such a triangle
            // (and a degenerate one, which the mesh refuses) is left out of the copy.
            TopoMeshFace const f = (a && b && c) ? topo.allocTriangle(a, b, c) : TopoMeshFace();
            if (f) triangleIndexMap.append(t, f);
        }
        triangleIndexMap.sort();
        // Twins are linked once every triangle exists, since an edge's partner may belong to a
        // triangle added later.
        meshTwin(topo);
    }

    CompactMesh const* source;
    BitVector triangleSubset;
    BitVector vertexSubset;
    // Referenced, not owned; merge still reads it, so it has to outlive the edit.
    MeshAdjTris const* adjacency;
    ArrayMap<int, TopoMeshVertex> vertexIndexMap;
    ArrayMap<int, TopoMeshFace> triangleIndexMap;
    TopoMesh topo;
    bool extracted = false;
};

// Adds the way back to the conversion. vertexEntityMap leads from a record of the copy to its
// compact slot, with -1 for vertices that have none, and interior tells merge which vertices may
// move.
class MeshModifyRep::ModifyImpl : public MeshConvertRep::ConvertImpl {
  public:
    ModifyImpl(CompactMesh& mesh, BitVector const& triangles, BitVector const& vertices, MeshAdjTris const& adj)
        : ConvertImpl(mesh, triangles, vertices, adj), target(&mesh), vertexEntityMap(-1) {}

    void convert() override {
        vxOS::StopWatch watch;
        // Calls convertRegion and not the base convert, so only this class's timing line is
        // printed.
        convertRegion();
        vertexEntityMap.reserve(vertexIndexMap.size());
        for (auto const& e : vertexIndexMap) vertexEntityMap.append(e.second, e.first);
        vertexEntityMap.sort();

        int const numVerts = source->getNumVertices();
        interior.resize(numVerts);
        for (int i = 0; i < numVerts; ++i) {
            if (!vertexSubset.testBit(i)) continue;
            // Interior means that every triangle around the vertex is in the subset. With
            // triangles 4, 5 and 9 around it and only 4 and 5 converted, the vertex is on the
            // border and must keep its slot for triangle 9. A vertex without triangles counts as
            // interior.
            bool inside = true;
            if (i < adjacency->numVertices()) {
                int const n = adjacency->numTris(i);
                int const* ts = adjacency->triIndices(i);
                for (int k = 0; k < n && inside; ++k)
                    inside = ts[k] >= 0 && ts[k] < triangleSubset.size() && triangleSubset.testBit(ts[k]);
            }
            interior.setBit(i, inside);
        }
        debugChannel().print("MeshModifyRep::extract: %f s\n", watch.stop());
    }

    void merge(Array<int>* remap, ArrayMap<TopoMeshVertex, int>* map);

    CompactMesh* target;
    ArrayMap<TopoMeshVertex, int> vertexEntityMap;
    // Created vertex (by record address) -> (its serial, the compact vertex whose data it takes).
    vx::hash_map<void const*, std::pair<std::uint64_t, int>> origins;

    int originOf(TopoMeshVertex v) const {
        // The address alone is not enough, because a freed record's memory may be reused; the
        // serial shows whether this is still the vertex the origin was set for.
        auto const it = origins.find(v.get());
        return it != origins.end() && it->second.first == v.serial() ? it->second.second : -1;
    }
    // Drops a vertex from both maps and from interior; `entry` is its position in vertexEntityMap,
    // so a dead record need not be looked up.
    void forgetVertex(int i, int entry);
    void dropFreedVertices();
    BitVector interior;
    bool merged = false;
};

namespace {

// The vertices joined to v by an edge of the copy.
void neighbours(TopoMeshVertex v, vx::vector<TopoMeshVertex>& out) {
    out.clear();
    for (TopoMeshEdgeVertexIterator it(v); it.valid(); it.next()) {
        TopoMeshEdge const h = it.get();
        out.push_back(h->destination());
        // On an open border the incoming edge has no twin, so no outgoing edge leads to its
        // origin. In a lone triangle a, b, c, vertex a reaches b by its outgoing edge and c only
        // through this line.
        if (!h->prev()->twin()) out.push_back(h->prev()->origin());
    }
}

// Per-vertex data of one created vertex: the mean of its valued neighbours. Returns the largest
// change of a component.
float blendFromNeighbours(CompactMesh& mesh, TopoMeshVertex v, vx::vector<TopoMeshVertex> const& around,
                          ArrayMap<TopoMeshVertex, int> const& slotOf, vx::hash_set<TopoMeshVertex> const& valued) {
    int const j = slotOf.find(v);
    float change = 0.0f;
    vx::vector<double> sum;
    // Starts at 1, which matches interpolateCreated returning early for a mesh with a single
    // attribute. Positions are not blended; merge writes them from the copy.
    for (int a = 1; a < mesh.getNumAttributes(); ++a) {
        MeshAttributes* attr = mesh.getAttributes(a);
        int const nc = attr->getNumComponents();
        sum.assign(std::size_t(nc), 0.0);
        double weight = 0.0;
        for (TopoMeshVertex u : around) {
            if (!valued.count(u)) continue;
            double const w = 1.0;
            float const* src = attr->element(slotOf.find(u));
            for (int c = 0; c < nc; ++c) sum[std::size_t(c)] += w * src[c];
            weight += w;
        }
        // Without a valued neighbour the old value stays, and the division by zero is avoided.
        if (!(weight > 0.0)) continue;
        float* dst = attr->element(j);
        for (int c = 0; c < nc; ++c) {
            float const value = float(sum[std::size_t(c)] / weight);
            // Compared before the overwrite: neighbours 2 and 4 over an old value of 0 give 3 and
            // a change of 3. The caller uses this to decide when to stop.
            change = std::max(change, std::fabs(value - dst[c]));
            dst[c] = value;
        }
    }
    return change;
}

// Gives the created vertices (final slots in `slotOf`) per-vertex data interpolated from the
// valued ones: first ring by ring outward from the valued vertices, then relaxed towards the
// harmonic interpolation (Gauss-Seidel sweeps of the uniform mean) with the valued
// vertices fixed. Normals are normalised at the end.
void interpolateCreated(CompactMesh& mesh, vx::vector<TopoMeshVertex> const& created,
                        ArrayMap<TopoMeshVertex, int> const& slotOf, vx::hash_set<TopoMeshVertex>& valued) {
    if (mesh.getNumAttributes() <= 1 || created.empty()) return;
    vx::hash_set<TopoMeshVertex> pending(created.begin(), created.end());
    vx::vector<TopoMeshVertex> ring, around, reached;
    while (!pending.empty()) {
        // The whole ring is collected and blended before its members join `valued`, so the first
        // fill does not depend on the order of vertices within a ring.
        ring.clear();
        for (TopoMeshVertex v : created) {
            if (!pending.count(v)) continue;
            neighbours(v, around);
            if (std::any_of(around.begin(), around.end(), [&](TopoMeshVertex u) { return valued.count(u) != 0; }))
                ring.push_back(v);
        }
        // What is still pending has no path to a valued vertex. Stopping here prevents an endless
        // loop, and these vertices are left out of `reached`, so the sweeps skip them.
        if (ring.empty()) break;
        for (TopoMeshVertex v : ring) {
            neighbours(v, around);
            blendFromNeighbours(mesh, v, around, slotOf, valued);
        }
        for (TopoMeshVertex v : ring) {
            valued.insert(v);
            pending.erase(v);
            reached.push_back(v);
        }
    }
    constexpr int maxSweeps = 200;
    for (int sweep = 0; sweep < maxSweeps; ++sweep) {
        float change = 0.0f;
        // Sweeps use values already updated in the same pass. On a chain 0, A, B, 3 the ring fill
        // gives A = 0 and B = 3, the first sweep gives 1.5 and 2.25, the second 1.125 and 2.0625,
        // approaching 1 and 2.
        for (TopoMeshVertex v : reached) {
            neighbours(v, around);
            change = std::max(change, blendFromNeighbours(mesh, v, around, slotOf, valued));
        }
        if (change < 1e-6f) break;
    }
    if (MeshNormal* normals = mesh.getNormals())
        for (TopoMeshVertex v : reached) {
            MeshNormal& n = normals[slotOf.find(v)];
            float const len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            // A zero-length normal is left as it is, since there is no direction to scale.
            if (len > 0.0f) n = MeshNormal(n.x / len, n.y / len, n.z / len);
        }
}

} // namespace

void MeshModifyRep::ModifyImpl::forgetVertex(int i, int entry) {
    interior.clearBit(i);
    vertexEntityMap.eraseAt(entry);
    vertexIndexMap.erase(i);
}

// Vertices the edit freed without reporting them (an operation on the half-edge mesh that knows
// nothing of this conversion, such as a reduction) count as removed. A map entry is live when its
// record is still in the mesh and still has the serial it had when it was entered (a freed
// record's memory may serve a later one); dead records are never read.
void MeshModifyRep::ModifyImpl::dropFreedVertices() {
    vx::hash_map<void const*, TopoMeshVertex> live;
    live.reserve(std::size_t(topo.numVertices()));
    for (TopoMeshVertex v : topo.vertices()) live.emplace(v.get(), v);
    // The loop relies on eraseAt leaving other entries at their positions; entries erased earlier
    // show up with a negative slot and are skipped. merge removes them later with compact().
    for (int k = 0; k < vertexEntityMap.size(); ++k) {
        auto const& e = vertexEntityMap[k];
        if (e.second < 0) continue;
        auto const it = live.find(e.first.get());
        if (it == live.end() || it->second.serial() != e.order) forgetVertex(e.second, k);
    }
    // Origins of vertices that have since been freed are dropped too; erase returns the following
    // element, so the iterator stays valid.
    for (auto it = origins.begin(); it != origins.end();) {
        auto const l = live.find(it->first);
        it = (l == live.end() || l->second.serial() != it->second.first) ? origins.erase(it) : std::next(it);
    }
}

// Works in a fixed order: forget freed vertices, assign slots, move or interpolate data, write
// positions, append faces, delete the old region, then report indices. Deletion comes last because
// the earlier steps still copy from the old slots.
void MeshModifyRep::ModifyImpl::merge(Array<int>* remap, ArrayMap<TopoMeshVertex, int>* map) {
    vxOS::StopWatch watch;
    CompactMesh& mesh = *target;
    dropFreedVertices();
    // Snapshot of the old slots, taken after freed vertices are gone and before interior ones are
    // reassigned. Comparing it with vertexEntityMap tells where each surviving vertex moved.
    ArrayMap<TopoMeshVertex, int> const entryMap = vertexEntityMap;

    int const oldVerts = interior.size();
    // Interior vertices lose their slot here and so are picked up below as appended ones, in the
    // copy's order. Border vertices stay in the map and keep their index.
    for (int i = 0; i < oldVerts; ++i) {
        if (!interior.testBit(i)) continue;
        TopoMeshVertex const v = vertexIndexMap.find(i);
        if (!v) continue;
        vertexIndexMap.erase(i);
        vertexEntityMap.erase(v);
    }
    vertexEntityMap.compact();
    int const numTris = mesh.getNumTriangles();
    int numVerts = mesh.getNumVertices();
    // Slots from here on are new; those below belong to the mesh as it was before the merge.
    int const firstAppended = numVerts;
    vx::vector<TopoMeshVertex> appended;
    for (TopoMeshVertex v : topo.vertices())
        if (!vertexEntityMap.contains(v)) appended.push_back(v);
    vertexEntityMap.reserve(vertexEntityMap.size() + int(appended.size()));
    for (TopoMeshVertex v : appended) vertexEntityMap.append(v, numVerts++);
    vertexEntityMap.sort();
    int const numFaces = topo.numFaces();

    // Positions, and the other per-vertex data of vertices that move to new slots.
    mesh.setNumVertices(numVerts);
    // Fetched after the vertex count has grown, because resizing may move the array.
    MeshVertex* verts = mesh.getVertices();
    vx::hash_set<TopoMeshVertex> valued;
    vx::vector<TopoMeshVertex> created;
    BitVector unused(numVerts);
    for (TopoMeshVertex v : topo.vertices()) {
        int const j = vertexEntityMap.find(v);
        int const i = entryMap.find(v);
        // An origin matters only for a vertex that has no compact slot of its own; a surviving
        // vertex keeps its own data even if an origin was set for it.
        int const origin = i >= 0 ? -1 : originOf(v);
        if (i >= 0) {
            // Border vertices have i == j and need no copy. The old slot is still intact, as
            // appended slots all lie beyond it.
            if (i != j) meshCopyVertexData(mesh, i, j);
            valued.insert(v);
        } else if (origin >= 0) {
            meshCopyVertexData(mesh, origin, j);
            valued.insert(v);
        } else {
            created.push_back(v);
        }
        // An appended vertex that the edit left without faces is dropped, unless it came from a
        // compact vertex that had no triangle either.
        bool const wasIsolated = i >= 0 && i < adjacency->numVertices() && adjacency->numTris(i) == 0;
        if (j >= firstAppended && !v->edge() && !wasIsolated) unused.setBit(j);
    }
    // Has to wait until the loop has sorted every vertex into `valued` or `created`, since
    // blending reads the data just copied into the new slots.
    interpolateCreated(mesh, created, vertexEntityMap, valued);
    // Positions last: the copies above carry every array, positions included.
    for (TopoMeshVertex v : topo.vertices()) verts[vertexEntityMap.find(v)] = MeshVertex(v->point());

    mesh.setNumTriangles(numTris + numFaces);
    MeshTriangle* tris = mesh.getTriangles();
    int t = numTris;
    for (TopoMeshFace f : topo.faces()) {
        assert(f->numVertices() == 3);
        TopoMeshEdge const h = f->edge();
        tris[t].v[0] = vertexEntityMap.find(h->origin());
        tris[t].v[1] = vertexEntityMap.find(h->next()->origin());
        tris[t].v[2] = vertexEntityMap.find(h->next()->next()->origin());
        ++t;
    }

    // Delete the converted triangles and the vertex slots nothing uses any more, on private
    // selections so that elements the caller selected elsewhere stay.
    BitVector deadTris(triangleSubset);
    // The added bits are clear, so the faces just appended survive while the triangles of the
    // subset go.
    deadTris.resize(numTris + numFaces);
    BitVector deadVerts(vertexSubset);
    // The set still holds the border slots, so this step relies on meshDeleteElements keeping a
    // vertex that a remaining triangle uses. Old interior slots have lost their triangles and go.
    deadVerts.resize(numVerts);
    for (int j = firstAppended; j < numVerts; ++j)
        if (unused.testBit(j)) deadVerts.setBit(j);
    vx::Reference<Remap> const del = meshDeleteElements(mesh, deadTris, deadVerts);

    if (remap) {
        remap->resize(numVerts);
        for (int i = 0; i < numVerts; ++i) (*remap)[i] = del->get(i);
        // Old slots of moved vertices are gone by now, so their new slot is looked up instead. If
        // slot 3 moved to 10 and the deletion takes 10 to 7, remap[3] changes from -1 to 7.
        for (auto const& e : entryMap) {
            int const i = e.second;
            if (i < 0 || (*remap)[i] >= 0) continue;
            int const j = vertexEntityMap.find(e.first);
            if (j >= 0) (*remap)[i] = del->get(j);
        }
    }
    if (map) {
        ArrayMap<TopoMeshVertex, int> out(vertexEntityMap);
        map->clear();
        map->reserve(out.size());
        // Slots in vertexEntityMap predate the deletion, so each one passes through `del` to
        // become a final index.
        for (auto const& e : out) map->append(e.first, del->get(e.second));
        map->sort();
    }
    debugChannel().print("MeshModifyRep::merge(): %f s\n", watch.stop());
}

// ---------------------------------------------------------------------------------------------
MeshConvertRep::MeshConvertRep(CompactMesh const& mesh, MeshAdjTris const& adjacency)
    : m_impl(new ConvertImpl(mesh, mesh.getSelectedTriangles(), mesh.getSelectedVertices(), adjacency)) {}

// The explicit subsets replace the selection, so a caller can convert a region without touching
// what is selected on the mesh.
MeshConvertRep::MeshConvertRep(CompactMesh const& mesh, BitVector const& triangles, BitVector const& vertices,
                               MeshAdjTris const& adjacency)
    : m_impl(new ConvertImpl(mesh, triangles, vertices, adjacency)) {}

MeshConvertRep::MeshConvertRep(ConvertImpl* impl) : m_impl(impl) {}

// Also destroys a ModifyImpl correctly, because ConvertImpl has a virtual destructor.
MeshConvertRep::~MeshConvertRep() { delete m_impl; }

TopoMesh& MeshConvertRep::extract() {
    // Later calls return the same copy with any edits made so far; converting again would append
    // the region a second time. The virtual convert selects the plain or the modifying conversion.
    if (!m_impl->extracted) {
        m_impl->extracted = true;
        m_impl->convert();
    }
    return m_impl->topo;
}

void MeshConvertRep::copy(MeshCoord const& loc, TopoMeshCoord& out) const {
    // A negative triangle index marks no location and is not looked up; it gives the same empty
    // result as an unconverted triangle.
    TopoMeshFace const f = loc.triangle >= 0 ? m_impl->triangleIndexMap.find(loc.triangle) : TopoMeshFace();
    if (f)
        out = TopoMeshCoord(f, loc.weights[0], loc.weights[1], loc.weights[2]);
    else
        out = TopoMeshCoord();
}

TopoMeshCoord MeshConvertRep::copy(MeshCoord const& loc) const {
    TopoMeshCoord out;
    copy(loc, out);
    return out;
}

TopoMeshVertex MeshConvertRep::getTopoMeshVertex(int index) const { return m_impl->vertexIndexMap.find(index); }

MeshModifyRep::MeshModifyRep(CompactMesh& mesh, MeshAdjTris const& adjacency)
    : MeshConvertRep(new ModifyImpl(mesh, mesh.getSelectedTriangles(), mesh.getSelectedVertices(), adjacency)) {}

MeshModifyRep::MeshModifyRep(CompactMesh& mesh, BitVector const& triangles, BitVector const& vertices,
                             MeshAdjTris const& adjacency)
    : MeshConvertRep(new ModifyImpl(mesh, triangles, vertices, adjacency)) {}

MeshModifyRep::~MeshModifyRep() = default;

// The downcast holds because both constructors of this class hand a ModifyImpl to the base.
MeshModifyRep::ModifyImpl* MeshModifyRep::getModify() const { return static_cast<ModifyImpl*>(getConvert()); }

TopoMesh& MeshModifyRep::extract() { return MeshConvertRep::extract(); }

void MeshModifyRep::removeVertex(TopoMeshVertex v) {
    ModifyImpl* impl = getModify();
    // Done before the early return, since a vertex created by the edit may have an origin but has
    // no entry in vertexEntityMap.
    impl->origins.erase(v.get());
    int const i = impl->vertexEntityMap.find(v);
    if (i < 0) return;
    impl->interior.clearBit(i);
    impl->vertexEntityMap.erase(v);
    impl->vertexIndexMap.erase(i);
}

void MeshModifyRep::setVertexOrigin(TopoMeshVertex v, int index) {
    ModifyImpl* impl = getModify();
    // interior gets its size during extraction, so origins are accepted only after extract has
    // run. The serial is stored with the index so that originOf can recognise a reused record.
    if (v && index >= 0 && index < impl->interior.size()) impl->origins[v.get()] = {v.serial(), index};
}

void MeshModifyRep::merge() {
    ModifyImpl* impl = getModify();
    // A second merge would delete by indices that the first one has already shifted. Extraction
    // must have run before, as it fills the copy and the maps that merge reads.
    if (impl->merged) return;
    impl->merged = true;
    impl->merge(nullptr, nullptr);
}

void MeshModifyRep::merge(Array<int>& remap, ArrayMap<TopoMeshVertex, int>* map) {
    ModifyImpl* impl = getModify();
    // When either form of merge has already run, `remap` and `map` are left as the caller passed
    // them.
    if (impl->merged) return;
    impl->merged = true;
    impl->merge(&remap, map);
}

void meshGrowRegion(CompactMesh const& mesh, MeshAdjTris const& adjacency, BitVector& vertices, BitVector& triangles,
                    int rings) {
    int const numVerts = mesh.getNumVertices(), numTris = mesh.getNumTriangles();
    vertices.resize(numVerts);
    triangles.resize(numTris);
    MeshTriangle const* tris = mesh.getTriangles();
    for (int ring = 0; ring < rings; ++ring) {
        // This pass reads vertices and sets triangles; the next reads triangles and sets vertices.
        // Keeping them apart limits each round to one ring. With `rings` at 0 the sets are only
        // resized.
        for (int v = 0; v < numVerts && v < adjacency.numVertices(); ++v) {
            if (!vertices.testBit(v)) continue;
            int const n = adjacency.numTris(v);
            int const* around = adjacency.triIndices(v);
            for (int k = 0; k < n; ++k)
                if (around[k] >= 0 && around[k] < numTris) triangles.setBit(around[k]);
        }
        for (int t = 0; t < numTris; ++t)
            if (triangles.testBit(t))
                for (int c : tris[t].v)
                    if (c >= 0 && c < numVerts) vertices.setBit(c);
    }
}

// ---------------------------------------------------------------------------------------------
CompactMesh* meshConvertRep(TopoMesh& mesh) {
    auto* out = new CompactMesh(mesh.numVertices(), 0);
    int numTris = 0;
    // A face with n corners yields n - 2 triangles, so a quad adds 2; faces with fewer than three
    // corners add none.
    for (TopoMeshFace f : mesh.faces()) numTris += std::max(0, f->numVertices() - 2);
    out->setNumTriangles(numTris);
    vx::hash_map<TopoMeshVertex, int> index;
    index.reserve(std::size_t(mesh.numVertices()));
    MeshVertex* verts = out->getVertices();
    int n = 0;
    for (TopoMeshVertex v : mesh.vertices()) {
        verts[n] = MeshVertex(v->point());
        index[v] = n++;
    }
    MeshTriangle* tris = out->getTriangles();
    int t = 0;
    for (TopoMeshFace f : mesh.faces()) {
        TopoMeshEdge const first = f->edge();
        int const c0 = index[first->origin()];
        // For corners c0 to c3, h starts at c1 and gives (c0,c1,c2), then c2 gives (c0,c2,c3), and
        // c3 stops because its next edge is the first. The number of steps matches the count made
        // above, so `t` stays within the array.
        for (TopoMeshEdge h = first->next(); h->next() != first; h = h->next()) {
            tris[t].v[0] = c0;
            tris[t].v[1] = index[h->origin()];
            tris[t].v[2] = index[h->next()->origin()];
            ++t;
        }
    }
    return out;
}

} // namespace vxGeom
