#pragma once
// Meshes, subdivision levels and geometries.
//
// A Geometry is a tree node whose SubdivisionLevel children are its levels, coarsest first; its
// "CurrentLevel" attribute points at the level the user works on. A SubdivisionLevel is a Mesh:
// vertex positions, a Topology (triangle or quad faces, per-corner texture-coordinate indices,
// face selection and flags), texture coordinates and, per sculpt layer of the geometry, a
// LayerMeshData of sparse per-vertex vectors. The level's "ActiveLayer" attribute points at the
// layer data of the geometry's active layer (null without one).
//
// Subdividing a level splits every quad into four children numbered 4f + d, where the two-bit digit
// d names the corner the child holds as bits (u, v): d = 0 corner 0, 1 corner 1, 2 corner 3,
// 3 corner 2. A triangle gives three quads and a polygon of m corners (stored as a fan of
// triangles, see Topology::IsFakeTriangle) m quads, consecutive, quad k holding corner k. So a
// face of level n is the index of its level-1 ancestor followed by n - 1 two-bit digits, the first
// subdivision's digit most significant. Every child is a quad whose corner 0 is the parent corner it
// holds, followed by the midpoint toward the next corner, the centre and the midpoint toward the
// previous corner.
//
// Edits that should be undoable run inside a MeshChange: StartChange opens it, Add records each
// vertex before it is touched, Finish records the step for undo and fires the mesh's "MeshChanged"
// gate. A change started while another change's notification runs belongs to the same undo step.

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "kelvane/Node.h"
#include "kelvane/Types.h"

namespace kelvane {

class Geometry;
class Mesh;
class SubdivisionLevel;

class GL_EXPORT Topology {
  public:
    enum FaceType { typeTriangles = 0, typeQuads = 1 };

    int Type() const { return m_type; }
    // Changing the type keeps the face count and clears the corners.
    void SetType(int type);
    int CornersPerFace() const { return m_type == typeQuads ? 4 : 3; }
    int FaceCount() const { return m_faceCount; }
    // New faces have corners 0, no texture coordinates, no selection and no flags.
    void SetFaceCount(int count);

    std::uint32_t Index(int face, int corner) const { return m_corners[Slot(face, corner)]; }
    void SetIndex(int face, int corner, std::uint32_t vertex) { m_corners[Slot(face, corner)] = vertex; }
    std::uint32_t QuadIndex(int face, int corner) const { return Index(face, corner); }
    void SetQuadIndex(int face, int corner, std::uint32_t vertex) { SetIndex(face, corner, vertex); }
    std::uint32_t TCI(int face, int corner) const { return m_tcis[Slot(face, corner)]; }
    void SetTCI(int face, int corner, std::uint32_t tc) { m_tcis[Slot(face, corner)] = tc; }
    std::uint32_t QuadTCI(int face, int corner) const { return TCI(face, corner); }
    void SetQuadTCI(int face, int corner, std::uint32_t tc) { SetTCI(face, corner, tc); }

    bool IsFaceSelected(int face) const { return m_selected[face] != 0; }
    // `notify` and `undoable` are kept for the host's use; selection is not part of mesh changes.
    void SetFaceSelected(int face, bool selected, bool notify = true, bool undoable = true);
    bool HasSelectedFaces() const;
    bool FaceFlag(int face) const { return m_flags[face] != 0; }
    void SetFaceFlag(int face, bool on) { m_flags[face] = on ? 1 : 0; }
    // A triangle that is part of a polygon stored as a fan; the fan's first triangle is not fake.
    bool IsFakeTriangle(int face) const { return m_fake[face] != 0; }
    void SetFakeTriangle(int face, bool fake) { m_fake[face] = fake ? 1 : 0; }
    // Whether the faces hold polygons stored as fans (some triangle is fake).
    bool HasPolygons() const;
    // Reverses every face's corner order keeping corner 0, as a mirror needs; the triangles of each
    // fan also reverse their order (so the fan stays a fan of the reversed polygon), carrying their
    // corners, texture-coordinate indices, selection and flags.
    void ReverseFaces();

  private:
    friend class Mesh;
    std::size_t Slot(int face, int corner) const {
        return static_cast<std::size_t>(face) * static_cast<std::size_t>(CornersPerFace()) + corner;
    }
    int m_type = typeTriangles;
    int m_faceCount = 0;
    std::vector<std::uint32_t> m_corners;
    std::vector<std::uint32_t> m_tcis;
    std::vector<std::uint8_t> m_selected, m_flags, m_fake;
};

// One sculpt layer's per-vertex vectors on one level: a sparse list of (vertex, vector) entries.
class GL_EXPORT LayerMeshData : public Node {
  public:
    static ClassDesc const* StaticClass();
    ClassDesc const* RuntimeClass() const override;

    int EntryCount() const { return static_cast<int>(m_entries.size()); }
    // The entry index for `vertex`, or -1 without one; with `create`, an entry holding the zero
    // vector is added when there is none.
    int Find(std::uint32_t vertex, bool create);
    std::uint32_t EntryVertex(int entry) const { return m_entries[entry].vertex; }
    Vector EntryVector(int entry) const { return m_entries[entry].vector; }
    // Sets an entry; with `notify`, Changed is called.
    void SetEntry(int entry, std::uint32_t vertex, Vector const& v, bool notify);
    // Drops the entry for `vertex` if there is one.
    void Remove(std::uint32_t vertex);
    void Clear();
    // Announces that entries changed (fires "LayerChanged").
    void Changed() { LayerChanged.Fire(); }

    EventGate LayerChanged{this, "LayerChanged"};

  private:
    struct Entry {
        std::uint32_t vertex;
        Vector vector;
    };
    std::vector<Entry> m_entries;
    std::unordered_map<std::uint32_t, int> m_index;
};

// Draws one mesh; told which vertices moved so it can refresh only those.
class GL_EXPORT MeshRenderer : public TreeNode {
  public:
    static ClassDesc const* StaticClass();
    ClassDesc const* RuntimeClass() const override;

    void VertexMoved(int face, std::uint32_t vertex) { ++m_movedVertices; }
    int MovedVertexCount() const { return m_movedVertices; }
    void ResetMoved() { m_movedVertices = 0; }

  private:
    int m_movedVertices = 0;
};

// The record of one vertex inside a change.
struct MeshChangeRecord {
    std::uint32_t vertex = 0;
    std::uint32_t face = 0;
    std::uint32_t stamp = 0;  // below the mesh stamp when new
    Vector before;
    bool hadLayerEntry = false;
    Vector layerBefore;
};

class GL_EXPORT MeshChange {
  public:
    Mesh* GetMesh() const { return m_mesh; }
    // The record for `vertex`, or null.
    MeshChangeRecord* Find(std::uint32_t vertex);
    // A new record for `vertex`, without looking for an existing one first (callers look first).
    // It keeps the vertex's position and its entry in the mesh's current layer data as they are.
    MeshChangeRecord* Add_uncached(std::uint32_t vertex, std::uint32_t face, bool flag);
    // The record for `vertex`, added when there is none.
    MeshChangeRecord* Add(std::uint32_t vertex, std::uint32_t face);
    int RecordCount() const { return static_cast<int>(m_records.size()); }

    // Ends the change: with `undoable`, the vertices' before and after states become an undo step;
    // with `notify`, the mesh's "MeshChanged" gate fires. The change object is destroyed.
    void Finish(bool undoable, bool notify);

  private:
    friend class Mesh;
    explicit MeshChange(Mesh* mesh) : m_mesh(mesh) {}
    Mesh* m_mesh;
    LayerMeshData* m_layer = nullptr;  // the mesh's current layer data when the change started
    std::vector<MeshChangeRecord> m_records;
    std::unordered_map<std::uint32_t, int> m_index;
};

class GL_EXPORT Mesh : public TreeNode {
  public:
    Mesh();
    ~Mesh() override;
    static ClassDesc const* StaticClass();
    ClassDesc const* RuntimeClass() const override;
    // Positions, faces, texture coordinates, selection and flags.
    void Serialize(Stream& s) override;

    int VertexCount() const { return static_cast<int>(m_positions.size()); }
    // New vertices sit at the origin.
    void SetVertexCount(int count);
    Vector VertexPosition(std::uint32_t v) const { return m_positions[v]; }
    void SetVertexPosition(std::uint32_t v, Vector const& p) { m_positions[v] = p; }
    void AddVertexPosition(std::uint32_t v, Vector const& d) { m_positions[v] += d; }
    Vector VertexNormal(std::uint32_t v) const;

    kelvane::Topology& GetTopology() { return m_topology; }
    kelvane::Topology const& GetTopology() const { return m_topology; }
    int FaceCount() const { return m_topology.FaceCount(); }

    int TCCount() const { return static_cast<int>(m_tcs.size()); }
    void SetTCCount(int count);
    std::array<float, 2> TC(int i) const { return m_tcs[i]; }
    void SetTC(int i, float u, float v) { m_tcs[i] = {u, v}; }

    // The stamp that change records are compared with; only ever increases.
    std::uint32_t Stamp() const { return m_stamp; }
    void IncreaseStamp() { ++m_stamp; }

    // The geometry the mesh belongs to (its parent), or null.
    kelvane::Geometry* Geometry() const;
    // The layer data of the active sculpt layer, or null.
    LayerMeshData* CurrentLayerData() const { return ActiveLayer.Value(); }

    // Opens a change, or answers the one already open.
    MeshChange* StartChange();
    MeshChange* OpenChange() const { return m_change.get(); }

    // After a rebuild: recomputes the vertex normals (all, or with `selectedOnly` those of
    // selected faces' vertices).
    void UpdateNormals(bool selectedOnly);
    // After a rebuild: recomputes the bounding box and, with `checkCorners`, clamps corner indices
    // that lie outside the vertex or texture-coordinate range to 0 (answering how many).
    int UpdateDerived(bool boundingBox, bool checkCorners);
    Vector BoxMin() const { return m_boxMin; }
    Vector BoxMax() const { return m_boxMax; }

    EventGate MeshChanged{this, "MeshChanged"};
    AttributePointer<LayerMeshData> ActiveLayer{this, "ActiveLayer"};

  protected:
    friend class MeshChange;
    friend class kelvane::Geometry;
    // Layer data of layer `i`, made on demand.
    LayerMeshData* LayerData(int i);
    void EndChange(MeshChange* change, bool recorded, bool notify);

    std::vector<Vector> m_positions;
    std::vector<Vector> m_normals;
    kelvane::Topology m_topology;
    std::vector<std::array<float, 2>> m_tcs;
    std::vector<std::unique_ptr<LayerMeshData>> m_layers;
    std::unique_ptr<MeshChange> m_change;
    std::uint32_t m_stamp = 1;
    Vector m_boxMin, m_boxMax;
};

// The settings a level was subdivided with: one-byte values kept for the host. Subdivide takes
// seven of them, bytes 2, 4, 5, 7, 8, 9 and 6 in that order; the stand-in subdivides the same way
// whatever they hold.
struct SubdivisionSettings {
    std::uint8_t bytes[10] = {};
};

class GL_EXPORT SubdivisionLevel : public Mesh {
  public:
    static ClassDesc const* StaticClass();
    ClassDesc const* RuntimeClass() const override;

    // 0 for the base level, n for the level made by n subdivisions; -1 outside a geometry.
    int Index() const;
    SubdivisionLevel* NextFiner() const;
    SubdivisionLevel* NextCoarser() const;
    // Makes the next finer level of the geometry from this one (which must be the finest) and
    // answers it; null when this is not the finest level or has no faces.
    SubdivisionLevel* Subdivide();
    // The same, keeping the seven settings in the new level's record (see SubdivisionSettings).
    SubdivisionLevel* Subdivide(std::uint8_t b2, std::uint8_t b4, std::uint8_t b5, std::uint8_t b7, std::uint8_t b8,
                                std::uint8_t b9, std::uint8_t b6);
    // The settings this level was made with (all zero for a base level).
    SubdivisionSettings const& Settings() const { return m_settings; }
    // Refreshes the normals; with `fromFiner`, first takes the positions of this level's vertices
    // from the next finer level (which keeps them under the same indices). Answers whether
    // positions were taken.
    bool Update(bool fromFiner);

  private:
    SubdivisionSettings m_settings;
};

class GL_EXPORT Geometry : public TreeNode {
  public:
    Geometry();
    static ClassDesc const* StaticClass();
    ClassDesc const* RuntimeClass() const override;
    void Serialize(Stream& s) override;

    int LevelCount() const;
    SubdivisionLevel* Level(int index) const;
    SubdivisionLevel* BaseLevel() const { return Level(0); }
    SubdivisionLevel* HighestLevel() const { return Level(LevelCount() - 1); }
    // Appends `level` as the next finer level (it becomes a child). With `event`, the content
    // change is announced. The level's layer data follows the geometry's layers.
    void AddLevel(SubdivisionLevel* level, bool event);
    SubdivisionLevel* ActiveLevel() const { return CurrentLevel.Value(); }
    void SetActiveLevel(SubdivisionLevel* level) { CurrentLevel.SetValue(level); }

    Matrix Transformation() const { return m_transformation; }
    void SetTransformation(Matrix const& m) { m_transformation = m; }
    // Transforms every level's positions (and normals) by `m` in object space. A matrix of negative
    // determinant mirrors: every face's corner order is reversed too (Topology::ReverseFaces), so
    // faces keep facing outward.
    void ApplyMatrix(Matrix const& m);

    int LayerCount() const { return static_cast<int>(m_layerNames.size()); }
    QString LayerName(int i) const { return m_layerNames[i]; }
    // Adds a sculpt layer (not made active) and answers its index.
    int AddLayer(QString const& name);
    int ActiveLayerIndex() const { return m_activeLayer; }
    // -1 for none; points every level's "ActiveLayer" at its data of that layer.
    void SetActiveLayer(int index);
    LayerMeshData* LayerData(int layer, SubdivisionLevel* level) const;

    AttributePointer<SubdivisionLevel> CurrentLevel{this, "CurrentLevel"};

  private:
    Matrix m_transformation;
    std::vector<QString> m_layerNames;
    int m_activeLayer = -1;
};

}  // namespace kelvane
