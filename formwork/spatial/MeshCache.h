#pragma once
// Per-mesh caches of derived structures: the vertex-to-triangle and vertex-to-vertex adjacency, an
// octree over the vertices, the triangles and the line segments of that octree's leaves, and the
// boundary loops. A getter returns the structure held for the mesh, or computes it, stores it and
// returns it; every structure is shared through a reference count, so a structure a caller holds
// stays valid after the cache dropped it.
//
// `MeshCache` fixes what is computed and how; a subclass decides only where structures are kept
// (the twelve protected readers and writers). `SimpleMeshCache` keeps them in memory per mesh and
// forgets a mesh's structures as soon as the mesh announces a change (any change) or its deletion.
//
// The octree parameter: the first getter that builds a mesh's octree decides it (getOctree's n,
// or 16 when the octree is built by getOctreeTris or getOctreeLines); later calls receive that
// octree whatever n they pass, until the entry is dropped.
//
// Threads: nothing is locked; one cache serves one thread at a time, and meshes must send their
// notices on that thread too.

#include "bedrock/Containers.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/MeshSequence.h"
#include "lattix/Octree.h"

namespace vxGeom {

class GL_EXPORT MeshCache {
  public:
    MeshCache() = default;
    virtual ~MeshCache() = default;
    MeshCache(MeshCache const&) = delete;
    MeshCache& operator=(MeshCache const&) = delete;

    vx::Reference<MeshAdjTris> getAdjTris(CompactMesh const& mesh);
    // Computes the triangle adjacency first (through this cache) when it is missing.
    vx::Reference<MeshAdjVertices> getAdjVertices(CompactMesh const& mesh);
    // An octree over the mesh's bounding box grown to a cube, with leaves of at most n vertices
    // (16 when n <= 0). See the file comment on which n holds.
    vx::Reference<Octree> getOctree(CompactMesh const& mesh, int n);
    // Builds getOctree(mesh, -1) first when no octree is held.
    vx::Reference<OctreeTris> getOctreeTris(CompactMesh const& mesh);
    vx::Reference<OctreeLines> getOctreeLines(CompactMesh const& mesh);
    // Builds both adjacencies first when they are missing.
    vx::Reference<MeshBoundaries> getBoundaries(CompactMesh const& mesh);

  protected:
    virtual vx::Reference<MeshAdjTris> getAdjTrisImpl(CompactMesh const& mesh) = 0;
    virtual vx::Reference<MeshAdjVertices> getAdjVerticesImpl(CompactMesh const& mesh) = 0;
    virtual vx::Reference<Octree> getOctreeImpl(CompactMesh const& mesh) = 0;
    virtual vx::Reference<OctreeTris> getOctreeTrisImpl(CompactMesh const& mesh) = 0;
    virtual vx::Reference<OctreeLines> getOctreeLinesImpl(CompactMesh const& mesh) = 0;
    virtual vx::Reference<MeshBoundaries> getBoundariesImpl(CompactMesh const& mesh) = 0;
    virtual void setAdjTrisImpl(CompactMesh const& mesh, vx::Reference<MeshAdjTris> value) = 0;
    virtual void setAdjVerticesImpl(CompactMesh const& mesh, vx::Reference<MeshAdjVertices> value) = 0;
    virtual void setOctreeImpl(CompactMesh const& mesh, vx::Reference<Octree> value) = 0;
    virtual void setOctreeTrisImpl(CompactMesh const& mesh, vx::Reference<OctreeTris> value) = 0;
    virtual void setOctreeLinesImpl(CompactMesh const& mesh, vx::Reference<OctreeLines> value) = 0;
    virtual void setBoundariesImpl(CompactMesh const& mesh, vx::Reference<MeshBoundaries> value) = 0;
};

class SimpleMeshCacheImpl;

class GL_EXPORT SimpleMeshCache : public MeshCache {
  public:
    SimpleMeshCache();
    // Drops every entry and disconnects from every mesh it listens to.
    ~SimpleMeshCache() override;

    // Drops every entry (the connections to the meshes stay).
    void clear();
    // The number of meshes with an entry, and of meshes the cache listens to.
    int numEntries() const;
    int numConnectedMeshes() const;

  protected:
    vx::Reference<MeshAdjTris> getAdjTrisImpl(CompactMesh const& mesh) override;
    vx::Reference<MeshAdjVertices> getAdjVerticesImpl(CompactMesh const& mesh) override;
    vx::Reference<Octree> getOctreeImpl(CompactMesh const& mesh) override;
    vx::Reference<OctreeTris> getOctreeTrisImpl(CompactMesh const& mesh) override;
    vx::Reference<OctreeLines> getOctreeLinesImpl(CompactMesh const& mesh) override;
    vx::Reference<MeshBoundaries> getBoundariesImpl(CompactMesh const& mesh) override;
    void setAdjTrisImpl(CompactMesh const& mesh, vx::Reference<MeshAdjTris> value) override;
    void setAdjVerticesImpl(CompactMesh const& mesh, vx::Reference<MeshAdjVertices> value) override;
    void setOctreeImpl(CompactMesh const& mesh, vx::Reference<Octree> value) override;
    void setOctreeTrisImpl(CompactMesh const& mesh, vx::Reference<OctreeTris> value) override;
    void setOctreeLinesImpl(CompactMesh const& mesh, vx::Reference<OctreeLines> value) override;
    void setBoundariesImpl(CompactMesh const& mesh, vx::Reference<MeshBoundaries> value) override;

  private:
    SimpleMeshCacheImpl* m_impl;
    bool m_owns;
};

} // namespace vxGeom
