#pragma once
// A mesh with its octree and the octree's triangle lists, as the queries take them, and a guard
// that sets the shared pool's thread count for one test.

#include <memory>

#include "bedrock/ThreadPool.h"
#include "formwork/analysis/MeshMeasures.h"
#include "formwork/spatial/OctreeFill.h"
#include "lattix/DebugChannel.h"
#include "lattix/Octree.h"
#include "SpatialTestMeshes.h"

namespace spatialtest {

struct Indexed {
    CompactMesh mesh;
    std::unique_ptr<vxGeom::Octree> octree;
    vxGeom::OctreeTris tris;

    explicit Indexed(CompactMesh m, int leafSize = 16) : mesh(std::move(m)) {
        vxOS::DebugCapture quiet(vxGeom::debugChannel());
        vxGeom::BoundingBox box;
        vxGeom::meshBoundingBox(mesh, box);
        octree = std::make_unique<vxGeom::Octree>(mesh.getNumVertices(),
                                                  reinterpret_cast<float const*>(mesh.getVertices()), box, true,
                                                  leafSize);
        vxGeom::computeOctreeTris(mesh, *octree, tris);
    }
};

class PoolThreads {
  public:
    explicit PoolThreads(int n) : m_saved(vxUtil::ThreadPool::get().getNumThreads()) {
        vxUtil::ThreadPool::get().setNumThreads(n);
    }
    ~PoolThreads() { vxUtil::ThreadPool::get().setNumThreads(m_saved); }

  private:
    int m_saved;
};

} // namespace spatialtest
