/*
 * Implements the camera, points on mesh surfaces and the scene, whose content hangs below one root
 * tree node. Counts and lookups of geometries and curves walk that tree anew, so an index holds
 * only until the tree changes. The selection is a list of links that go null when a geometry dies;
 * readers skip these and SetSelected removes them.
 */
#include "kelvane/Scene.h"

#include <algorithm>

#include "Describe.h"

namespace kelvane {

// ---- Camera ----

KELVANE_DESCRIBE(Camera, Node::StaticClass(), "Camera", &CreateNodes<Camera>)

Camera::Camera() {
    // Looking at the origin along -Z from 1000 units away, Y up.
    m_axes[0] = {0.0f, 0.0f, 1.0f};
    m_axes[1] = {0.0f, 1.0f, 0.0f};
    m_axes[2] = {1.0f, 0.0f, 0.0f};
    m_position = {0.0f, 0.0f, 1000.0f};
}

void Camera::SetAxes(Vector const& a0, Vector const& a1, Vector const& a2) {
    m_axes[0] = a0;
    m_axes[1] = a1;
    m_axes[2] = a2;
}

// Axis 0 points from the target back to the camera, axis 2 right and axis 1 up; the given up need
// not be square to the view. From (0,0,1000) to the origin with up (0,1,0) this yields the
// constructor's axes. The axes stay as they were if the camera sits on the target or up runs along
// the view.
void Camera::Aim(Vector const& target, Vector const& up) {
    Vector const back = (m_position - target).Normalized();
    Vector const right = up.Cross(back).Normalized();
    if (back.IsZero() || right.IsZero()) return;
    m_axes[0] = back;
    m_axes[2] = right;
    m_axes[1] = back.Cross(right);
}

// ---- SurfacePoint ----

void SurfacePoint::Fill(Mesh* mesh, std::uint32_t face, float x, float y) {
    m_mesh.Set(mesh);
    m_face = face;
    m_x = x;
    m_y = y;
}

Vector SurfacePoint::WorldPosition() const {
    Mesh const* mesh = GetMesh();
    if (!mesh || m_face >= static_cast<std::uint32_t>(mesh->FaceCount())) return {};
    Topology const& t = mesh->GetTopology();
    auto corner = [&](int c) {
        std::uint32_t const v = t.Index(static_cast<int>(m_face), c);
        return v < static_cast<std::uint32_t>(mesh->VertexCount()) ? mesh->VertexPosition(v) : Vector();
    };
    Vector p;
    // The weights add up to 1. At x = y = 0.5 each corner of a quad counts 0.25; in a triangle, x
    // = y = 0.25 gives 0.5, 0.25 and 0.25.
    if (t.CornersPerFace() == 4)
        p = corner(0) * ((1 - m_x) * (1 - m_y)) + corner(1) * (m_x * (1 - m_y)) + corner(2) * (m_x * m_y) +
            corner(3) * ((1 - m_x) * m_y);
    else
        p = corner(0) * (1 - m_x - m_y) + corner(1) * m_x + corner(2) * m_y;
    Geometry const* g = mesh->Geometry();
    return g ? g->Transformation().Transform(p, 1.0f) : p;
}

void SurfacePoint::Align() {
    m_x = std::clamp(m_x, 0.0f, 1.0f);
    m_y = std::clamp(m_y, 0.0f, 1.0f);
    Mesh const* mesh = GetMesh();
    // In a triangle a sum above 1 would give corner 0 a negative weight. 0.8 and 0.8 add up to 1.6
    // and become 0.5 and 0.5, on the edge opposite corner 0.
    if (mesh && mesh->GetTopology().CornersPerFace() == 3 && m_x + m_y > 1.0f) {
        float const s = m_x + m_y;
        m_x /= s;
        m_y /= s;
    }
}

// ---- Curves and selection sets ----

KELVANE_DESCRIBE(KelvaneCurve, TreeNode::StaticClass(), "KelvaneCurve", &CreateNodes<KelvaneCurve>)
KELVANE_DESCRIBE(SelectionSet, TreeNode::StaticClass(), "SelectionSet", &CreateNodes<SelectionSet>)

void SelectionSet::AddEntry(Mesh* mesh, std::vector<std::uint32_t> faces) {
    // The entry and its faces stay when the mesh dies; only the link goes null.
    m_entries.push_back({NodeLink(mesh), std::move(faces)});
}

// ---- Scene ----

KELVANE_DESCRIBE(Scene, Node::StaticClass(), "Scene", nullptr)

Scene::Scene() : m_root(std::make_unique<TreeNode>()), m_camera(std::make_unique<kelvane::Camera>()) {
    m_root->SetName("Root");
    SetAttributeValue("undoinprogress", "false");
}

Scene::~Scene() {
    // Geometries go first, while the camera and the scene's own attributes still exist.
    m_root.reset();
}

namespace {

template <class T> void collect(TreeNode const* node, std::vector<T*>& out) {
    for (int i = 0; i < node->ChildCount(); ++i) {
        TreeNode* child = node->Child(i);
        if (auto* t = dynamic_cast<T*>(child)) out.push_back(t);
        if (!dynamic_cast<Geometry*>(child)) collect(child, out);  // geometries hold levels, not geometries
    }
}

}  // namespace

int Scene::GeometryCount() const {
    std::vector<kelvane::Geometry*> all;
    collect(m_root.get(), all);
    return static_cast<int>(all.size());
}

kelvane::Geometry* Scene::GetGeometry(int i) const {
    std::vector<kelvane::Geometry*> all;
    collect(m_root.get(), all);
    return i >= 0 && i < static_cast<int>(all.size()) ? all[i] : nullptr;
}

void Scene::AddGeometry(kelvane::Geometry* g, bool event) {
    // The root takes ownership. The flag governs only the root's own event; the scene sends its
    // own either way.
    m_root->AddChild(g, event);
    ContentChanged();
}

bool Scene::DeleteGeometry(kelvane::Geometry* g) {
    // Searching first means that only a geometry in this scene is deleted; other pointers are
    // compared but not followed.
    for (int i = 0; i < GeometryCount(); ++i)
        if (GetGeometry(i) == g) {
            delete g;
            ContentChanged();
            return true;
        }
    return false;
}

int Scene::SelectedGeometryCount() const {
    return static_cast<int>(std::count_if(m_selected.begin(), m_selected.end(), [](NodeLink const& l) { return l.Get(); }));
}

kelvane::Geometry* Scene::SelectedGeometry(int i) const {
    for (NodeLink const& l : m_selected)
        if (l.Get() && i-- == 0) return static_cast<kelvane::Geometry*>(l.Get());
    return nullptr;
}

void Scene::SetSelected(kelvane::Geometry* g, bool selected) {
    // Also drops an earlier entry for g, so g is listed once at most and selecting it again moves
    // it to the end.
    m_selected.erase(std::remove_if(m_selected.begin(), m_selected.end(),
                                    [g](NodeLink const& l) { return !l.Get() || l.Get() == g; }),
                     m_selected.end());
    if (selected && g) m_selected.emplace_back(g);
}

int Scene::CurveCount() const {
    std::vector<KelvaneCurve*> all;
    collect(m_root.get(), all);
    return static_cast<int>(all.size());
}

KelvaneCurve* Scene::Curve(int i) const {
    std::vector<KelvaneCurve*> all;
    collect(m_root.get(), all);
    return i >= 0 && i < static_cast<int>(all.size()) ? all[i] : nullptr;
}

void Scene::AddCurve(KelvaneCurve* curve, int flags) {
    m_root->AddChild(curve, false);
    ContentChanged();
}

}  // namespace kelvane
