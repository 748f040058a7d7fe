/*
 * Takes a set of geometries, and the curves that refer to them, out of the scene and later puts
 * them back. Nothing is destroyed: nodes move under the application's deleted-nodes store, and
 * each Place remembers the parent and child index to return to. Execute either deletes or restores
 * and counts its runs. Serialize carries the places and that count, so a new object loaded from
 * the stored form can carry on where the last one stopped.
 */
#include "kelvane/DeleteGeometryOperation.h"

#include <algorithm>

#include "Describe.h"
#include "kelvane/Kernel.h"
#include "kelvane/Stream.h"

namespace kelvane {

KELVANE_DESCRIBE(DeleteGeometryOperation, Operation::StaticClass(), "DeleteGeometryOperation",
                 &CreateNodes<DeleteGeometryOperation>)

bool DeleteGeometryOperation::AddGeometry(Geometry* geometry) {
    // Null and geometries already listed are refused. A new place has no parent and index -1 until
    // Delete records the real ones.
    if (!geometry || Holds(geometry)) return false;
    m_geometries.push_back({NodeLink(geometry), NodeLink(), -1});
    return true;
}

bool DeleteGeometryOperation::Holds(Geometry const* geometry) const {
    return geometry && std::any_of(m_geometries.begin(), m_geometries.end(),
                                   [&](Place const& p) { return p.node.Get() == geometry; });
}

Geometry* DeleteGeometryOperation::GetGeometry(int i) const {
    return i >= 0 && i < GeometryCount() ? static_cast<Geometry*>(m_geometries[i].node.Get()) : nullptr;
}

// Without a running application nothing happens and the run is not counted. The count rises only
// after the work, so DeletesNext is asked before this run is included.
bool DeleteGeometryOperation::Execute() {
    if (!Kernel()) return false;
    if (DeletesNext()) Delete();
    else Restore();
    ++m_executions;
    return true;
}

void DeleteGeometryOperation::Delete() {
    Application* kernel = Kernel();
    Scene* scene = kernel->Scene();
    TreeNode* store = kernel->DeletedNodes();
    auto takeOut = [&](Place& p) {
        auto* node = static_cast<TreeNode*>(p.node.Get());
        TreeNode* parent = node ? node->Parent() : nullptr;
        if (!parent || parent == store) {
            p.parent.Set(nullptr);  // not in the scene: nothing to put back later
            return;
        }
        // Parent and index must be read before AddChild, which gives the node a new parent.
        p.parent.Set(parent);
        p.index = parent->IndexOfChild(node);
        store->AddChild(node, false);
    };
    // The curve list is rebuilt at each deletion, because other curves may refer to the geometries
    // by now. Curves are collected first and moved later, so none moves while this loop still
    // walks the scene by index.
    m_curves.clear();
    for (int i = 0; i < scene->CurveCount(); ++i)
        if (Holds(scene->Curve(i)->GetGeometry())) m_curves.push_back({NodeLink(scene->Curve(i)), NodeLink(), -1});
    for (Place& p : m_geometries) {
        auto* g = static_cast<Geometry*>(p.node.Get());
        // The scene lets go of the geometry as its active and selected one before the node moves
        // to the store.
        if (g && scene->ActiveGeometry() == g) scene->SetActiveGeometry(nullptr);
        if (g) scene->SetSelected(g, false);
        takeOut(p);
    }
    for (Place& p : m_curves) takeOut(p);
    scene->ContentChanged();
}

void DeleteGeometryOperation::Restore() {
    Scene* scene = Kernel()->Scene();
    TreeNode* store = Kernel()->DeletedNodes();
    // Last taken out, first put back, so that every place is the one recorded.
    auto putBack = [&](Place& p) {
        auto* node = static_cast<TreeNode*>(p.node.Get());
        // Only nodes still in the store are put back; one that was destroyed or has been moved
        // elsewhere is left alone.
        if (!node || node->Parent() != store) return;
        auto* parent = static_cast<TreeNode*>(p.parent.Get());
        // With no parent to return to, the node goes under the scene root.
        if (!parent) parent = scene->RootNode();
        parent->InsertChild(node, p.index, false);
    };
    // Curves left last, so they return first. For siblings A at 2 and B at 3, taking out A records
    // 2 and then B also records 2, as it has moved up. Putting B back at 2 and then A at 2
    // restores A at 2 and B at 3.
    for (auto it = m_curves.rbegin(); it != m_curves.rend(); ++it) putBack(*it);
    for (auto it = m_geometries.rbegin(); it != m_geometries.rend(); ++it) putBack(*it);
    // An active geometry chosen in the meantime is kept; otherwise the first listed geometry that
    // is out of the store becomes active.
    if (!scene->ActiveGeometry())
        for (Place const& p : m_geometries)
            if (auto* g = static_cast<Geometry*>(p.node.Get()); g && g->Parent() != store) {
                scene->SetActiveGeometry(g);
                break;
            }
    scene->ContentChanged();
}

void DeleteGeometryOperation::Serialize(Stream& s) {
    auto transfer = [&s](std::vector<Place>& places, ClassDesc const* kind) {
        if (s.IsStoring()) {
            s.WriteInt(static_cast<std::int32_t>(places.size()));
            for (Place const& p : places) {
                s.WriteNode(p.node.Get());
                s.WriteNode(p.parent.Get());
                s.WriteInt(p.index);
            }
            return;
        }
        places.clear();
        std::int32_t const count = s.ReadInt();
        // A place is taken to need at least 12 bytes, so a count of 100 is refused when fewer than
        // 1200 bytes are left. The product is formed in 64 bits so that a large count cannot
        // overflow.
        if (count < 0 || static_cast<std::int64_t>(count) * 12 > s.BytesLeft()) {
            s.Fail();
            return;
        }
        for (std::int32_t i = 0; i < count; ++i) {
            Node* node = s.ReadNode();
            Node* parent = s.ReadNode();
            std::int32_t const index = s.ReadInt();
            // All three values are read before this test, so a dropped entry does not shift the
            // ones after it. The class checks are what make the static_casts in Delete and Restore
            // valid.
            if (node && node->IsKindOf(kind) && (!parent || dynamic_cast<TreeNode*>(parent)))
                places.push_back({NodeLink(node), NodeLink(parent), index});
        }
    };
    s.TransferValue(m_executions);
    if (s.IsLoading() && m_executions < 0) m_executions = 0;
    transfer(m_geometries, Geometry::StaticClass());
    transfer(m_curves, KelvaneCurve::StaticClass());
    // A geometry listed twice in a damaged form is kept once.
    for (std::size_t i = 0; i < m_geometries.size(); ++i)
        for (std::size_t j = m_geometries.size(); j-- > i + 1;)
            if (m_geometries[j].node.Get() == m_geometries[i].node.Get()) m_geometries.erase(m_geometries.begin() + j);
}

}  // namespace kelvane
