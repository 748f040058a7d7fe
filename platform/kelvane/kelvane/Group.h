#pragma once
// Groups of the scene tree and the transformation node that places a geometry.
//
// A geometry's placement is its transformation matrix (Geometry::Transformation). The host also
// shows it as a node: GroupNode::Transformation answers the geometry's Transformation child, made
// on first use. Bound to a geometry (as its child) a Transformation reads and writes that
// geometry's matrix; a free one (duplicated, or made through its descriptor) holds its own, which
// GroupNode::AddToScene hands to the geometry it places.

#include "kelvane/Mesh.h"
#include "kelvane/Scene.h"

namespace kelvane {

class GL_EXPORT Transformation : public TreeNode {
  public:
    static ClassDesc const* StaticClass();
    ClassDesc const* RuntimeClass() const override;
    // The tree node's part, then the matrix (64 bytes, row by row).
    void Serialize(Stream& s) override;

    // The geometry it places (its parent), or null when free.
    kelvane::Geometry* Placed() const;
    kelvane::Matrix Matrix() const;
    void SetMatrix(kelvane::Matrix const& m);

  private:
    kelvane::Matrix m_matrix;
};

// A node that groups others in the scene tree (geometries below a group are the scene's too).
class GL_EXPORT GroupNode : public TreeNode {
  public:
    static ClassDesc const* StaticClass();
    ClassDesc const* RuntimeClass() const override;

    // The transformation node of `geometry`, made on first use; null for none.
    static kelvane::Transformation* Transformation(kelvane::Geometry* geometry);
    // Adds `geometry` under the scene's root, placed by `transformation` (which becomes its
    // transformation node, the scene owning both); with none, the geometry keeps its matrix.
    static void AddToScene(Scene& scene, kelvane::Geometry* geometry, kelvane::Transformation* transformation);
};

}  // namespace kelvane
