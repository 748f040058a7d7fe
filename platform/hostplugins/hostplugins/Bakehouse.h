#pragma once
// Stand-in of the Bakehouse plug-in's surface mappings: a Mapping is a tree node that tells which
// point of its mapped mesh corresponds to a point of another mesh; detail transfer finds mappings
// among a level's children, prepares them, maps points through them and cleans them up. A
// TargetLocation is a surface point with a weight, the form in which points are handed to a
// mapping.

#include <cstdint>

#include "kelvane/Kelvane.h"

namespace bakehousemodules {

class GL_EXPORT TargetLocation : public kelvane::SurfacePoint {
  public:
    void Fill(kelvane::Mesh* mesh, std::uint32_t face, float x, float y, float weight);
    float Weight() const { return m_weight; }

  private:
    float m_weight = 1.0f;
};

// Abstract: plug-ins derive their mappings from it.
class GL_EXPORT Mapping : public kelvane::TreeNode {
  public:
    static kelvane::ClassDesc const* StaticClass();
    kelvane::ClassDesc const* RuntimeClass() const override;

    // Builds what mapping needs (logged); the base has nothing to build.
    virtual void Prepare();
    // Drops it again (logged).
    virtual void CleanUp();
    // The mesh that points are mapped onto; none for the base.
    virtual kelvane::Mesh* MappedMesh() const { return nullptr; }
    // Maps `in` to a point of MappedMesh into `out`; false when it cannot.
    virtual bool MapSurfacePoint(kelvane::SurfacePoint& out, kelvane::SurfacePoint const& in) { return false; }
};

}  // namespace bakehousemodules
