/*
 * Lets a Transformation node act for the matrix of the geometry it hangs under. While its parent
 * is a geometry, reads and writes go to that geometry; otherwise the node uses its own m_matrix.
 * GroupNode looks up this child of a geometry and installs a given one when it adds a geometry to
 * the scene.
 */
#include "kelvane/Group.h"

#include "Describe.h"
#include "kelvane/Stream.h"

namespace kelvane {

KELVANE_DESCRIBE(Transformation, TreeNode::StaticClass(), "Transformation", &CreateNodes<Transformation>)
KELVANE_DESCRIBE(GroupNode, TreeNode::StaticClass(), "GroupNode", &CreateNodes<GroupNode>)

void Transformation::Serialize(Stream& s) {
    TreeNode::Serialize(s);
    // Goes through a local copy because the matrix may live in the parent geometry. After a failed
    // load the current matrix is kept.
    kelvane::Matrix m = Matrix();
    s.Transfer(m.Data(), 64);
    if (s.IsLoading() && !s.Failed()) SetMatrix(m);
}

Geometry* Transformation::Placed() const { return dynamic_cast<kelvane::Geometry*>(Parent()); }

Matrix Transformation::Matrix() const {
    kelvane::Geometry const* g = Placed();
    return g ? g->Transformation() : m_matrix;
}

void Transformation::SetMatrix(kelvane::Matrix const& m) {
    if (kelvane::Geometry* g = Placed()) g->SetTransformation(m);
    else m_matrix = m;
}

Transformation* GroupNode::Transformation(kelvane::Geometry* geometry) {
    if (!geometry) return nullptr;
    return static_cast<kelvane::Transformation*>(
        geometry->ChildByClass(kelvane::Transformation::StaticClass(), true));
}

void GroupNode::AddToScene(Scene& scene, kelvane::Geometry* geometry, kelvane::Transformation* transformation) {
    if (!geometry) return;
    scene.AddGeometry(geometry, true);
    if (!transformation) return;
    // Read before the node gets its new parent: from then on Matrix() returns the geometry's
    // matrix, not the one the caller supplied.
    kelvane::Matrix const m = transformation->Matrix();
    geometry->DeleteChildByClass(kelvane::Transformation::StaticClass());
    geometry->AddChild(transformation, false);
    transformation->SetMatrix(m);
}

}  // namespace kelvane
