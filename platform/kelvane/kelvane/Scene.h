#pragma once
// The scene: a root tree node holding geometries, curves, selection sets and groups; the lists of
// selected geometries and the active geometry; the current camera. The scene node's own string
// attributes carry host state such as "undoinprogress" ("true" while an undo or redo runs).

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "kelvane/Mesh.h"
#include "kelvane/Node.h"
#include "kelvane/Types.h"

namespace kelvane {

// A camera: three unit axes and a position. Axis 0 points from the looked-at point back toward the
// eye, axis 1 is up and axis 2 to the right (axis 1 x axis 0).
class GL_EXPORT Camera : public Node {
  public:
    Camera();
    static ClassDesc const* StaticClass();
    ClassDesc const* RuntimeClass() const override;

    Vector Axis(int i) const { return m_axes[i]; }
    void SetAxes(Vector const& a0, Vector const& a1, Vector const& a2);
    Vector Position() const { return m_position; }
    void SetPosition(Vector const& p) { m_position = p; }
    // Turns the camera toward `target`, keeping `up` as close to axis 1 as it can; nothing changes
    // when the target is the eye or lies straight along `up`.
    void Aim(Vector const& target, Vector const& up);
    // Vertical field of view in degrees.
    float FieldOfView() const { return m_fov; }
    void SetFieldOfView(float degrees) { m_fov = degrees; }

  private:
    Vector m_axes[3];
    Vector m_position;
    float m_fov = 40.0f;
};

// A point on a mesh face: the face and two coordinates inside it (quads: bilinear from corner 0
// along corners 1 and 3; triangles: weights of corners 1 and 2).
class GL_EXPORT SurfacePoint {
  public:
    void Fill(Mesh* mesh, std::uint32_t face, float x, float y);
    Mesh* GetMesh() const { return static_cast<Mesh*>(m_mesh.Get()); }
    std::uint32_t Face() const { return m_face; }
    void FaceCoordinates(float& x, float& y) const { x = m_x; y = m_y; }
    // The point in world space (through the owning geometry's transformation); the origin when the
    // mesh is gone or the face out of range.
    Vector WorldPosition() const;
    // Clamps the coordinates into the face.
    void Align();

  private:
    NodeLink m_mesh;
    std::uint32_t m_face = 0;
    float m_x = 0.0f, m_y = 0.0f;
};

struct CurvePoint {
    Vector position;
    SurfacePoint surface;
};

class GL_EXPORT KelvaneCurve : public TreeNode {
  public:
    static ClassDesc const* StaticClass();
    ClassDesc const* RuntimeClass() const override;

    int PointCount() const { return static_cast<int>(m_points.size()); }
    CurvePoint const& Point(int i) const { return m_points[i]; }
    void AddPoint(CurvePoint const& p) { m_points.push_back(p); }
    // Sets a point's stored world position (after its geometry moved).
    void SetPointPosition(int i, Vector const& position) { m_points[i].position = position; }
    kelvane::Geometry* GetGeometry() const { return static_cast<kelvane::Geometry*>(m_geometry.Get()); }
    void SetGeometry(kelvane::Geometry* g) { m_geometry.Set(g); }
    // Whether the curve has its own strength value, and that value.
    bool HasValue() const { return m_hasValue; }
    float Value() const { return m_value; }
    void SetValue(float v) { m_value = v; m_hasValue = true; }

  private:
    std::vector<CurvePoint> m_points;
    NodeLink m_geometry;
    bool m_hasValue = false;
    float m_value = 0.0f;
};

// A named set of faces on meshes: one entry per mesh.
class GL_EXPORT SelectionSet : public TreeNode {
  public:
    struct Entry {
        NodeLink mesh;
        std::vector<std::uint32_t> faces;
    };
    static ClassDesc const* StaticClass();
    ClassDesc const* RuntimeClass() const override;

    std::vector<Entry>& Entries() { return m_entries; }
    std::vector<Entry> const& Entries() const { return m_entries; }
    void AddEntry(Mesh* mesh, std::vector<std::uint32_t> faces);

  private:
    std::vector<Entry> m_entries;
};

class GL_EXPORT Scene : public Node {
  public:
    Scene();
    ~Scene() override;
    static ClassDesc const* StaticClass();
    ClassDesc const* RuntimeClass() const override;

    TreeNode* RootNode() const { return m_root.get(); }
    // Every geometry of the tree, depth first in child order.
    int GeometryCount() const;
    kelvane::Geometry* GetGeometry(int i) const;
    // Adds `g` under the root (the scene owns it). With `event`, the content change is announced.
    void AddGeometry(kelvane::Geometry* g, bool event);
    // Destroys `g` (and its subtree); false when it is not in this scene.
    bool DeleteGeometry(kelvane::Geometry* g);

    int SelectedGeometryCount() const;
    kelvane::Geometry* SelectedGeometry(int i) const;
    void SetSelected(kelvane::Geometry* g, bool selected);

    kelvane::Geometry* ActiveGeometry() const { return Active.Value(); }
    void SetActiveGeometry(kelvane::Geometry* g) { Active.SetValue(g); }

    int CurveCount() const;
    KelvaneCurve* Curve(int i) const;
    void AddCurve(KelvaneCurve* curve, int flags);

    kelvane::Camera* CurrentCamera() const { return m_camera.get(); }

    AttributePointer<kelvane::Geometry> Active{this, "ActiveGeometry"};

  private:
    std::unique_ptr<TreeNode> m_root;
    std::unique_ptr<kelvane::Camera> m_camera;
    std::vector<NodeLink> m_selected;
};

}  // namespace kelvane
