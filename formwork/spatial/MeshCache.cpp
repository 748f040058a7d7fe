/*
 * Computes derived mesh structures on demand and keeps them per mesh. Each getter first asks the
 * subclass's reader; on a null answer it obtains what it depends on through the other getters,
 * computes, stores the result with the writer and returns it. SimpleMeshCache keeps the structures
 * in a map keyed by mesh address, and the meshes' own signals erase entries that no longer hold.
 */
#include "formwork/spatial/MeshCache.h"

#include "formwork/analysis/MeshMeasures.h"
#include "formwork/spatial/OctreeFill.h"
#include "formwork/topology/AdjacencyTables.h"
#include "formwork/topology/MeshBoundary.h"

namespace vxGeom {

// ---------------------------------------------------------------------------------------------
vx::Reference<MeshAdjTris> MeshCache::getAdjTris(CompactMesh const& mesh) {
    if (auto held = getAdjTrisImpl(mesh)) return held;
    vx::Reference<MeshAdjTris> made(new MeshAdjTris);
    meshAdjTris(mesh, *made);
    setAdjTrisImpl(mesh, made);
    return made;
}

vx::Reference<MeshAdjVertices> MeshCache::getAdjVertices(CompactMesh const& mesh) {
    if (auto held = getAdjVerticesImpl(mesh)) return held;
    // Going through the getter leaves the triangle adjacency cached too, and the local reference
    // keeps it alive for the computation below.
    vx::Reference<MeshAdjTris> const adj = getAdjTris(mesh);
    vx::Reference<MeshAdjVertices> made(new MeshAdjVertices);
    meshAdjVertices(mesh, *adj, *made);
    setAdjVerticesImpl(mesh, made);
    return made;
}

vx::Reference<Octree> MeshCache::getOctree(CompactMesh const& mesh, int n) {
    if (auto held = getOctreeImpl(mesh)) return held;
    BoundingBox box;
    box.zero();
    meshBoundingBox(mesh, box);
    // The vertex array is handed over as plain floats, so this depends on MeshVertex consisting of
    // nothing but its packed coordinates.
    vx::Reference<Octree> made(new Octree(mesh.getNumVertices(), reinterpret_cast<float const*>(mesh.getVertices()),
                                          box, true, n > 0 ? n : 16));
    setOctreeImpl(mesh, made);
    return made;
}

vx::Reference<OctreeTris> MeshCache::getOctreeTris(CompactMesh const& mesh) {
    if (auto held = getOctreeTrisImpl(mesh)) return held;
    // The lists are per leaf of this very octree, so the two must be kept and dropped together.
    vx::Reference<Octree> const octree = getOctree(mesh, -1);
    vx::Reference<OctreeTris> made(new OctreeTris);
    computeOctreeTris(mesh, *octree, *made);
    setOctreeTrisImpl(mesh, made);
    return made;
}

vx::Reference<OctreeLines> MeshCache::getOctreeLines(CompactMesh const& mesh) {
    if (auto held = getOctreeLinesImpl(mesh)) return held;
    vx::Reference<Octree> const octree = getOctree(mesh, -1);
    vx::Reference<OctreeLines> made(new OctreeLines);
    meshOctreeLines(mesh, *octree, *made);
    setOctreeLinesImpl(mesh, made);
    return made;
}

vx::Reference<MeshBoundaries> MeshCache::getBoundaries(CompactMesh const& mesh) {
    if (auto held = getBoundariesImpl(mesh)) return held;
    vx::Reference<MeshAdjTris> const adjTris = getAdjTris(mesh);
    vx::Reference<MeshAdjVertices> const adjVertices = getAdjVertices(mesh);
    vx::Reference<MeshBoundaries> made(new MeshBoundaries);
    meshComputeBoundary(mesh, *adjTris, *adjVertices, *made);
    setBoundariesImpl(mesh, made);
    return made;
}

// ---------------------------------------------------------------------------------------------
struct MeshCacheEntry {
    // A null slot means not computed yet. All slots describe the same state of the mesh, which is
    // why a change drops the whole entry and not single slots.
    vx::Reference<MeshAdjTris> adjTris;
    vx::Reference<MeshAdjVertices> adjVertices;
    vx::Reference<Octree> octree;
    vx::Reference<OctreeTris> octreeTris;
    vx::Reference<OctreeLines> octreeLines;
    vx::Reference<MeshBoundaries> boundaries;

    ~MeshCacheEntry() {
        // Released in the reverse order of the slots.
        boundaries = nullptr;
        octreeLines = nullptr;
        octreeTris = nullptr;
        octree = nullptr;
        adjVertices = nullptr;
        adjTris = nullptr;
    }
};

// Entries and connections have separate lifetimes: an entry goes at any change or clear(), while a
// connection lasts until the mesh is deleted or the cache is destroyed.
class SimpleMeshCacheImpl : public vx::ImplBase {
  public:
    ~SimpleMeshCacheImpl() override {
        entries.clear();
        // Deleted meshes have already left the set through onMeshDeleted, so these pointers are
        // still alive. Without the disconnect a later signal would call into a destroyed object.
        for (PointMesh const* mesh : connected) mesh->disconnect(this);
    }

    // Readers come through here as well, so merely asking for a structure creates an empty entry
    // and starts listening before anything is computed. The returned reference holds only until
    // the entry is erased.
    MeshCacheEntry& findOrCreateEntry(CompactMesh const& mesh) {
        PointMesh const* key = &mesh;
        auto it = entries.find(key);
        if (it != entries.end()) return it->second;
        // Listen to each mesh once, however often its entry is dropped and made again.
        if (connected.insert(key).second) {
            mesh.deletedSignal().connect(this, &SimpleMeshCacheImpl::onMeshDeleted);
            mesh.modifiedSignal().connect(this, &SimpleMeshCacheImpl::onMeshModified);
        }
        return entries[key];
    }

    void onMeshDeleted(PointMesh const* mesh) {
        // The address is dropped from both containers because a later mesh may be allocated at the
        // same place; it must then start without an entry and be connected anew.
        entries.erase(mesh);
        connected.erase(mesh);
    }
    void onMeshModified(MeshModification const& modification) { entries.erase(modification.getMesh()); }

    vx::map<PointMesh const*, MeshCacheEntry> entries;
    vx::set<PointMesh const*> connected;
};

SimpleMeshCache::SimpleMeshCache() : m_impl(new SimpleMeshCacheImpl), m_owns(true) {}

SimpleMeshCache::~SimpleMeshCache() {
    if (m_owns) delete m_impl;
}

void SimpleMeshCache::clear() { m_impl->entries.clear(); }
int SimpleMeshCache::numEntries() const { return static_cast<int>(m_impl->entries.size()); }
int SimpleMeshCache::numConnectedMeshes() const { return static_cast<int>(m_impl->connected.size()); }

// Defines the reader and writer of one slot. Each call looks the entry up again, so a writer still
// works when the entry was erased after the read: it makes a new one. The reader returns a counted
// reference, which outlives the entry.
#define FORMWORK_CACHE_SLOT(Type, Name, member)                                                        \
    vx::Reference<Type> SimpleMeshCache::get##Name##Impl(CompactMesh const& mesh) {                    \
        return m_impl->findOrCreateEntry(mesh).member;                                                 \
    }                                                                                                  \
    void SimpleMeshCache::set##Name##Impl(CompactMesh const& mesh, vx::Reference<Type> value) {        \
        m_impl->findOrCreateEntry(mesh).member = std::move(value);                                     \
    }

// A further slot needs a field in MeshCacheEntry, its release in the destructor, a line here, and
// the matching virtual pair in MeshCache with overrides in SimpleMeshCache.
FORMWORK_CACHE_SLOT(MeshAdjTris, AdjTris, adjTris)
FORMWORK_CACHE_SLOT(MeshAdjVertices, AdjVertices, adjVertices)
FORMWORK_CACHE_SLOT(Octree, Octree, octree)
FORMWORK_CACHE_SLOT(OctreeTris, OctreeTris, octreeTris)
FORMWORK_CACHE_SLOT(OctreeLines, OctreeLines, octreeLines)
FORMWORK_CACHE_SLOT(MeshBoundaries, Boundaries, boundaries)

#undef FORMWORK_CACHE_SLOT

} // namespace vxGeom
