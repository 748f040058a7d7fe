/*
 * Implements meshes, their undoable edits, subdivision levels and the geometry that owns those
 * levels. An edit opens with StartChange, calls Add for a vertex before altering it, and ends with
 * Finish, which records an undo step and closes the change through EndChange; that recomputes
 * normals and fires MeshChanged. A geometry's levels are its SubdivisionLevel children, coarsest
 * first, and Subdivide adds a quad level after the finest. Layer names live in the geometry while
 * the vectors of each layer live per level, so adding a layer or a level must extend both.
 */
#include "kelvane/Mesh.h"

#include <algorithm>
#include <limits>
#include <map>

#include "Describe.h"
#include "kelvane/Kernel.h"
#include "kelvane/Stream.h"

namespace kelvane {

// ---- Topology ----

void Topology::SetType(int type) {
    // Any value other than typeQuads becomes triangles. The old corners have no meaning under
    // another number of corners per face, so all slots start again at 0.
    m_type = type == typeQuads ? typeQuads : typeTriangles;
    std::size_t const slotCount = static_cast<std::size_t>(m_faceCount) * CornersPerFace();
    m_corners.assign(slotCount, 0);
    m_tcis.assign(slotCount, 0);
}

// Keeps the face arrays in step: corner and TCI slots number faces times corners, the other arrays
// hold one value per face. Five faces need 15 slots as triangles and 20 as quads. Added faces have
// all corners at vertex 0 until they are set, and a negative count becomes 0.
void Topology::SetFaceCount(int count) {
    m_faceCount = std::max(count, 0);
    std::size_t const slotCount = static_cast<std::size_t>(m_faceCount) * CornersPerFace();
    m_corners.resize(slotCount, 0);
    m_tcis.resize(slotCount, 0);
    m_selected.resize(m_faceCount, 0);
    m_flags.resize(m_faceCount, 0);
    m_fake.resize(m_faceCount, 0);
}

void Topology::SetFaceSelected(int face, bool selected, bool notify, bool undoable) {
    m_selected[face] = selected ? 1 : 0;
}

bool Topology::HasSelectedFaces() const {
    return std::any_of(m_selected.begin(), m_selected.end(), [](std::uint8_t s) { return s != 0; });
}

// Fake flags count only in a triangle mesh, where they join triangles into larger polygons.
bool Topology::HasPolygons() const {
    return m_type == typeTriangles && std::any_of(m_fake.begin(), m_fake.end(), [](std::uint8_t f) { return f != 0; });
}

namespace {

// The polygons of a face list: one per face of a quad mesh; for triangles, one per fan, a triangle
// that is not fake followed by the fake ones after it. Each as [first face, end face).
std::vector<std::pair<int, int>> polygonsOf(Topology const& t) {
    std::vector<std::pair<int, int>> out;
    for (int f = 0; f < t.FaceCount(); ++f) {
        // Triangles flagged 0, 1, 1, 0 give the polygons [0, 3) and [3, 4). The empty test lets a
        // list whose first triangle is flagged fake still start a polygon.
        if (t.Type() == Topology::typeQuads || out.empty() || !t.IsFakeTriangle(f)) out.emplace_back(f, f + 1);
        else out.back().second = f + 1;
    }
    return out;
}

}  // namespace

void Topology::ReverseFaces() {
    int const corners = CornersPerFace();
    auto reverseSlots = [&](std::vector<std::uint32_t>& values, int face) {
        auto const first = values.begin() + static_cast<std::ptrdiff_t>(Slot(face, 0));
        // Corner 0 stays in place and the rest are reversed: (a, b, c) becomes (a, c, b) and (a,
        // b, c, d) becomes (a, d, c, b).
        std::reverse(first + 1, first + corners);
    };
    for (int f = 0; f < m_faceCount; ++f) {
        reverseSlots(m_corners, f);
        reverseSlots(m_tcis, f);
    }
    if (m_type == typeQuads) return;
    // A fan's triangles must also change order to remain a fan. (0,1,2), (0,2,3) has become
    // (0,2,1), (0,3,2); swapping gives (0,3,2), (0,2,1), the fan of polygon 0, 3, 2, 1. The fake
    // flags are not swapped, because they go by position: the first triangle of a fan is the one
    // that is not fake.
    for (auto const& [first, end] : polygonsOf(*this)) {
        for (int a = first, b = end - 1; a < b; ++a, --b) {
            for (int c = 0; c < 3; ++c) {
                std::swap(m_corners[Slot(a, c)], m_corners[Slot(b, c)]);
                std::swap(m_tcis[Slot(a, c)], m_tcis[Slot(b, c)]);
            }
            std::swap(m_selected[a], m_selected[b]);
            std::swap(m_flags[a], m_flags[b]);
        }
    }
}

// ---- LayerMeshData ----

KELVANE_DESCRIBE(LayerMeshData, Node::StaticClass(), "LayerMeshData", &CreateNodes<LayerMeshData>)

int LayerMeshData::Find(std::uint32_t vertex, bool create) {
    // Gives the position of the vertex's entry. If there is none, the result is -1, or with create
    // a new entry holding a default vector.
    auto it = m_index.find(vertex);
    if (it != m_index.end()) return it->second;
    if (!create) return -1;
    m_entries.push_back({vertex, Vector()});
    int const entry = static_cast<int>(m_entries.size()) - 1;
    m_index.emplace(vertex, entry);
    return entry;
}

void LayerMeshData::SetEntry(int entry, std::uint32_t vertex, Vector const& v, bool notify) {
    Entry& e = m_entries[entry];
    // Giving an entry to another vertex must also move its key in m_index, or Find would go on
    // returning it for the old vertex.
    if (e.vertex != vertex) {
        m_index.erase(e.vertex);
        m_index[vertex] = entry;
        e.vertex = vertex;
    }
    e.vector = v;
    if (notify) Changed();
}

void LayerMeshData::Remove(std::uint32_t vertex) {
    auto it = m_index.find(vertex);
    if (it == m_index.end()) return;
    int const entry = it->second;
    m_index.erase(it);
    // The last entry fills the gap, so removal needs no shifting but changes the order. With
    // entries for vertices 4, 7, 9, removing 4 leaves 9, 7, and the index of 9 is corrected to 0.
    // Entry numbers obtained earlier may therefore no longer hold.
    if (entry != EntryCount() - 1) {
        m_entries[entry] = m_entries.back();
        m_index[m_entries[entry].vertex] = entry;
    }
    m_entries.pop_back();
}

void LayerMeshData::Clear() {
    m_entries.clear();
    m_index.clear();
}

// ---- MeshRenderer ----

KELVANE_DESCRIBE(MeshRenderer, TreeNode::StaticClass(), "MeshRenderer", &CreateNodes<MeshRenderer>)

// ---- MeshChange and its undo step ----

namespace {

// The before and after state of the vertices one change touched.
class MeshUndoStep : public UndoStep {
  public:
    // The two flags tell whether the layer had an entry for the vertex at that time; a layer value
    // has meaning only where its flag is true.
    struct Vertex {
        std::uint32_t index;
        Vector before, after;
        bool layerBefore, layerAfter;
        Vector layerValueBefore, layerValueAfter;
    };
    MeshUndoStep(Mesh* mesh, LayerMeshData* layer, std::vector<Vertex> vertices)
        : m_mesh(mesh), m_layer(layer), m_vertices(std::move(vertices)) {}

    void Undo() override { Apply(true); }
    void Redo() override { Apply(false); }

  private:
    void Apply(bool undo) {
        auto* mesh = static_cast<Mesh*>(m_mesh.Get());
        // The step may outlive the mesh or the layer. Without the mesh there is nothing to do;
        // without the layer the positions are still set.
        if (!mesh) return;
        auto* layer = static_cast<LayerMeshData*>(m_layer.Get());
        for (Vertex const& v : m_vertices) {
            // The mesh may have fewer vertices now than when the step was recorded.
            if (v.index >= static_cast<std::uint32_t>(mesh->VertexCount())) continue;
            mesh->SetVertexPosition(v.index, undo ? v.before : v.after);
            if (!layer) continue;
            // A vertex that had no layer entry in the target state loses its entry and is not
            // merely given a zero vector, so the layer gets back the same set of vertices.
            bool const has = undo ? v.layerBefore : v.layerAfter;
            if (has) layer->SetEntry(layer->Find(v.index, true), v.index, undo ? v.layerValueBefore : v.layerValueAfter, false);
            else layer->Remove(v.index);
        }
        // The entries were set without notice, so the layer reports once for the whole step.
        if (layer) layer->Changed();
        mesh->IncreaseStamp();
        mesh->UpdateNormals(false);
        mesh->MeshChanged.Fire();
    }

    // Links and not plain pointers, so that destroyed nodes are noticed in Apply.
    NodeLink m_mesh, m_layer;
    std::vector<Vertex> m_vertices;
};

}  // namespace

MeshChangeRecord* MeshChange::Find(std::uint32_t vertex) {
    auto it = m_index.find(vertex);
    return it == m_index.end() ? nullptr : &m_records[it->second];
}

// Records the vertex's state as it is now, so it must run before the vertex or its layer entry is
// altered. It does not look for an existing record: the caller must know that the vertex is new to
// this change, or call Add.
MeshChangeRecord* MeshChange::Add_uncached(std::uint32_t vertex, std::uint32_t face, bool flag) {
    MeshChangeRecord r;
    r.vertex = vertex;
    r.face = face;
    r.stamp = 0;
    r.before = m_mesh->VertexPosition(vertex);
    if (m_layer) {
        int const entry = m_layer->Find(vertex, false);
        r.hadLayerEntry = entry >= 0;
        if (entry >= 0) r.layerBefore = m_layer->EntryVector(entry);
    }
    m_records.push_back(r);
    m_index[vertex] = static_cast<int>(m_records.size()) - 1;
    return &m_records.back();
}

MeshChangeRecord* MeshChange::Add(std::uint32_t vertex, std::uint32_t face) {
    // The first record wins. Adding a vertex again after it has moved still returns the state from
    // before the whole change.
    if (MeshChangeRecord* r = Find(vertex)) return r;
    return Add_uncached(vertex, face, false);
}

void MeshChange::Finish(bool undoable, bool notify) {
    Mesh* mesh = m_mesh;
    Application* kernel = Kernel();
    // A change that touched no vertex leaves no undo step.
    bool const recorded = undoable && kernel && !m_records.empty();
    if (recorded) {
        std::vector<MeshUndoStep::Vertex> vertices;
        vertices.reserve(m_records.size());
        for (MeshChangeRecord const& r : m_records) {
            // The record holds the before state; the after state is read from the mesh and the
            // layer now, so all edits must be done before Finish.
            MeshUndoStep::Vertex v{r.vertex, r.before, mesh->VertexPosition(r.vertex), r.hadLayerEntry, false,
                                   r.layerBefore, Vector()};
            if (m_layer) {
                int const entry = m_layer->Find(r.vertex, false);
                v.layerAfter = entry >= 0;
                if (entry >= 0) v.layerValueAfter = m_layer->EntryVector(entry);
            }
            vertices.push_back(v);
        }
        // Recorded before EndChange notifies, so that steps which listeners add in response find
        // this step's group already on the stack.
        kernel->RecordStep(std::make_unique<MeshUndoStep>(mesh, m_layer, std::move(vertices)));
    }
    mesh->EndChange(this, recorded, notify);  // destroys this change
}

// ---- Mesh ----

KELVANE_DESCRIBE(Mesh, TreeNode::StaticClass(), "Mesh", &CreateNodes<Mesh>)

Mesh::Mesh() { ActiveLayer.SetVisible(false); }
Mesh::~Mesh() = default;

// Normals are resized along with the positions, but new ones hold no computed value until
// UpdateNormals runs. A negative count becomes 0.
void Mesh::SetVertexCount(int count) {
    m_positions.resize(std::max(count, 0));
    m_normals.resize(m_positions.size());
}

Vector Mesh::VertexNormal(std::uint32_t v) const { return v < m_normals.size() ? m_normals[v] : Vector(); }

void Mesh::SetTCCount(int count) { m_tcs.resize(std::max(count, 0), {0.0f, 0.0f}); }

kelvane::Geometry* Mesh::Geometry() const { return dynamic_cast<kelvane::Geometry*>(Parent()); }

// A mesh has at most one open change. A second call before it ends returns the same object, so
// nested edits end up in one undo step.
MeshChange* Mesh::StartChange() {
    if (!m_change) {
        m_change.reset(new MeshChange(this));
        // The layer is fixed when the change opens; switching the active layer later does not
        // affect what this change records.
        m_change->m_layer = CurrentLayerData();
    }
    return m_change.get();
}

void Mesh::EndChange(MeshChange* change, bool recorded, bool notify) {
    // Only the change now open can be ended; any other pointer is ignored.
    if (change != m_change.get()) return;
    // Destroys the change, so the pointer must not be used below. With it gone, a listener of
    // MeshChanged can open a change of its own.
    m_change.reset();
    UpdateNormals(false);
    if (!notify) return;
    Application* kernel = Kernel();
    // The recorded flag tells the kernel whether this change has an undo step that steps from
    // listeners can join.
    if (kernel) kernel->BeginNotification(recorded);
    MeshChanged.Fire();
    if (kernel) kernel->EndNotification();
}

// Adds each face's normal to its corners and then normalizes the sums. With selectedOnly just the
// selected faces contribute, and vertices that received nothing keep their normal.
void Mesh::UpdateNormals(bool selectedOnly) {
    int const n = VertexCount();
    std::vector<Vector> sums(n);
    int const corners = m_topology.CornersPerFace();
    for (int f = 0; f < m_topology.FaceCount(); ++f) {
        if (selectedOnly && !m_topology.IsFaceSelected(f)) continue;
        std::uint32_t idx[4];
        bool ok = true;
        for (int c = 0; c < corners; ++c) {
            idx[c] = m_topology.Index(f, c);
            ok = ok && idx[c] < static_cast<std::uint32_t>(n);
        }
        // A face with a corner beyond the vertex count contributes nothing, so half-built topology
        // causes no access out of range.
        if (!ok) continue;
        // Area-weighted: the cross product of the diagonals (of the two edges for a triangle).
        Vector const d0 = m_positions[idx[corners == 4 ? 2 : 1]] - m_positions[idx[0]];
        Vector const d1 = m_positions[idx[corners == 4 ? 3 : 2]] - m_positions[idx[corners == 4 ? 1 : 0]];
        // A unit square has diagonals (1,1,0) and (-1,1,0), whose cross product has length 2; half
        // of it as a triangle gives 1. Both are twice the area, so quads and triangles carry
        // matching weights.
        Vector const normal = d0.Cross(d1);
        for (int c = 0; c < corners; ++c) sums[idx[c]] += normal;
    }
    m_normals.resize(n);
    for (int v = 0; v < n; ++v)
        if (!selectedOnly || !sums[v].IsZero()) m_normals[v] = sums[v].Normalized();
}

int Mesh::UpdateDerived(bool boundingBox, bool checkCorners) {
    if (boundingBox) {
        float const inf = std::numeric_limits<float>::infinity();
        // Starting from reversed infinities, the first point sets both ends of the box.
        m_boxMin = {inf, inf, inf};
        m_boxMax = {-inf, -inf, -inf};
        for (Vector const& p : m_positions)
            for (int k = 0; k < 3; ++k) {
                m_boxMin[k] = std::min(m_boxMin[k], p[k]);
                m_boxMax[k] = std::max(m_boxMax[k], p[k]);
            }
        // Without vertices the infinities would remain, so the box collapses to a default vector.
        if (m_positions.empty()) m_boxMin = m_boxMax = Vector();
    }
    int clamped = 0;
    // Indices that are out of range are set to 0 and counted, and the count is returned. With a
    // TCCount() of 0 each TCI slot is out of range, so all of them count.
    if (checkCorners) {
        for (auto& v : m_topology.m_corners)
            if (v >= static_cast<std::uint32_t>(VertexCount())) v = 0, ++clamped;
        for (auto& t : m_topology.m_tcis)
            if (t >= static_cast<std::uint32_t>(TCCount())) t = 0, ++clamped;
    }
    return clamped;
}

// Creates the data on first request, and slots skipped on the way stay null until they are asked
// for. Growing the list moves only the owning pointers, so pointers handed out earlier remain
// valid.
LayerMeshData* Mesh::LayerData(int i) {
    if (i < 0) return nullptr;
    if (static_cast<int>(m_layers.size()) <= i) m_layers.resize(i + 1);
    if (!m_layers[i]) m_layers[i] = std::make_unique<LayerMeshData>();
    return m_layers[i].get();
}

namespace {

// Reads or writes a vector of plain values as a count and the raw elements; a stored count that
// the bytes left cannot hold fails the stream.
template <class T> void transferVector(Stream& s, std::vector<T>& v) {
    if (s.IsStoring()) {
        s.WriteInt(static_cast<std::int32_t>(v.size()));
        s.Write(v.data(), static_cast<std::int64_t>(v.size() * sizeof(T)));
        return;
    }
    std::int32_t const n = s.ReadInt();
    // Multiplied in 64 bits, so a huge count is compared with the bytes left and does not wrap
    // around.
    if (n < 0 || static_cast<std::int64_t>(n) * static_cast<std::int64_t>(sizeof(T)) > s.BytesLeft()) {
        // Asking for one byte more than is left is certain to fail the read.
        std::int64_t const rest = s.BytesLeft() + 1;
        std::vector<char> sink(static_cast<std::size_t>(rest));
        s.Read(sink.data(), rest);  // marks the stream failed
        v.clear();
        return;
    }
    v.resize(n);
    s.Read(v.data(), static_cast<std::int64_t>(n) * static_cast<std::int64_t>(sizeof(T)));
}

}  // namespace

// Loading and storing share one sequence of fields, so their order is the format. Normals are not
// stored; they are computed again after loading.
void Mesh::Serialize(Stream& s) {
    TreeNode::Serialize(s);
    transferVector(s, m_positions);
    transferVector(s, m_tcs);
    std::int32_t type = m_topology.m_type, faces = m_topology.m_faceCount;
    s.TransferValue(type);
    s.TransferValue(faces);
    transferVector(s, m_topology.m_corners);
    transferVector(s, m_topology.m_tcis);
    transferVector(s, m_topology.m_selected);
    transferVector(s, m_topology.m_flags);
    transferVector(s, m_topology.m_fake);
    if (s.IsStoring()) return;
    Topology& t = m_topology;
    // Ten faces must come with 40 corner slots as quads or 30 as triangles. The arrays are read
    // independently, so their sizes are compared with the face count before anything indexes them
    // by face.
    std::size_t const slotCount = faces >= 0 ? static_cast<std::size_t>(faces) * (type == Topology::typeQuads ? 4 : 3) : 0;
    if (s.Failed() || faces < 0 || t.m_corners.size() != slotCount || t.m_tcis.size() != slotCount ||
        t.m_selected.size() != static_cast<std::size_t>(faces) || t.m_flags.size() != t.m_selected.size() ||
        t.m_fake.size() != t.m_selected.size()) {
        // A damaged stored form leaves an empty, consistent mesh.
        m_positions.clear();
        m_tcs.clear();
        t = Topology();
    } else {
        t.m_type = type == Topology::typeQuads ? Topology::typeQuads : Topology::typeTriangles;
        t.m_faceCount = faces;
        // Corners out of range are set to 0 here, before the normals are computed from them.
        UpdateDerived(true, true);
    }
    m_normals.clear();
    UpdateNormals(false);
    IncreaseStamp();
}

// ---- SubdivisionLevel ----

KELVANE_DESCRIBE(SubdivisionLevel, Mesh::StaticClass(), "SubdivisionLevel", &CreateNodes<SubdivisionLevel>)

int SubdivisionLevel::Index() const {
    kelvane::Geometry const* g = Geometry();
    if (!g) return -1;
    for (int i = 0; i < g->LevelCount(); ++i)
        if (g->Level(i) == this) return i;
    return -1;
}

SubdivisionLevel* SubdivisionLevel::NextFiner() const {
    int const i = Index();
    return i < 0 ? nullptr : Geometry()->Level(i + 1);
}

SubdivisionLevel* SubdivisionLevel::NextCoarser() const {
    int const i = Index();
    // Index 0, the coarsest, and -1, no geometry, both have nothing coarser.
    return i <= 0 ? nullptr : Geometry()->Level(i - 1);
}

namespace {

// Midpoints of the edges between pairs of indices, made once per pair.
class MidpointTable {
  public:
    template <class Make> std::uint32_t Get(std::uint32_t a, std::uint32_t b, Make make) {
        // The pair is sorted, so (7, 3) and (3, 7) share one entry. Two faces meeting at an edge
        // run along it in opposite directions and still get the same midpoint, which keeps the new
        // mesh connected.
        auto const key = std::make_pair(std::min(a, b), std::max(a, b));
        auto it = m_map.find(key);
        if (it != m_map.end()) return it->second;
        std::uint32_t const index = make(a, b);
        m_map.emplace(key, index);
        return index;
    }

  private:
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> m_map;
};

}  // namespace

// Splits each polygon of m corners into m quads around its centre. New points are plain averages,
// so flat faces keep their shape and no smoothing takes place. Only the finest level of a geometry
// can be subdivided; otherwise, or without faces, the result is null.
SubdivisionLevel* SubdivisionLevel::Subdivide() {
    kelvane::Geometry* g = Geometry();
    Topology const& t = GetTopology();
    if (!g || g->HighestLevel() != this || t.FaceCount() == 0) return nullptr;
    int const corners = t.CornersPerFace();
    std::uint32_t const nv = static_cast<std::uint32_t>(VertexCount());
    std::uint32_t const nt = static_cast<std::uint32_t>(TCCount());
    // All indices are checked before anything is allocated, so a refusal leaves the geometry
    // unchanged.
    for (int f = 0; f < t.FaceCount(); ++f)
        for (int c = 0; c < corners; ++c)
            if (t.Index(f, c) >= nv || (nt > 0 && t.TCI(f, c) >= nt)) return nullptr;

    auto* finer = new SubdivisionLevel;
    // The old vertices stay first under their old indices, which Update relies on when it copies
    // back from a finer level. A single quad goes from 4 to 9 vertices: the old ones at 0 to 3,
    // the centre at 4 and the edge midpoints at 5 to 8.
    std::vector<Vector> positions = m_positions;
    std::vector<std::array<float, 2>> tcs = m_tcs;
    // Vertices and TCs need separate tables, because two faces can share an edge's vertices and
    // still use different TCs along it.
    MidpointTable edgeVertices, edgeTCs;
    auto midVertex = [&](std::uint32_t a, std::uint32_t b) {
        positions.push_back((positions[a] + positions[b]) * 0.5f);
        return static_cast<std::uint32_t>(positions.size() - 1);
    };
    auto midTC = [&](std::uint32_t a, std::uint32_t b) {
        tcs.push_back({(tcs[a][0] + tcs[b][0]) * 0.5f, (tcs[a][1] + tcs[b][1]) * 0.5f});
        return static_cast<std::uint32_t>(tcs.size() - 1);
    };

    std::vector<std::pair<int, int>> const polygons = polygonsOf(t);
    bool const quads = t.Type() == Topology::typeQuads;
    // Polygon corner k: a quad's own corners; a fan's first triangle's three, then corner 2 of
    // each later triangle.
    auto cornerFace = [&](std::pair<int, int> const& p, int k) { return quads || k < 2 ? p.first : p.first + k - 2; };
    auto cornerSlot = [&](int k) { return quads || k < 2 ? k : 2; };
    int childCount = 0;
    // A fan of n triangles has n + 2 corners and so gives n + 2 quads: five for a fan of three.
    for (auto const& p : polygons) childCount += quads ? 4 : p.second - p.first + 2;

    Topology& ft = finer->m_topology;
    ft.SetType(Topology::typeQuads);
    ft.SetFaceCount(childCount);
    int nextChild = 0;
    for (auto const& p : polygons) {
        int const m = quads ? 4 : p.second - p.first + 2;
        std::vector<std::uint32_t> vs(m), ts(m);
        for (int k = 0; k < m; ++k) {
            vs[k] = t.Index(cornerFace(p, k), cornerSlot(k));
            ts[k] = nt > 0 ? t.TCI(cornerFace(p, k), cornerSlot(k)) : 0;
        }
        Vector centre;
        std::array<float, 2> centreTC{0.0f, 0.0f};
        for (int k = 0; k < m; ++k) {
            centre += positions[vs[k]];
            if (nt > 0) {
                centreTC[0] += tcs[ts[k]][0];
                centreTC[1] += tcs[ts[k]][1];
            }
        }
        positions.push_back(centre * (1.0f / m));
        std::uint32_t const centreVertex = static_cast<std::uint32_t>(positions.size() - 1);
        std::uint32_t centreTCI = 0;
        if (nt > 0) {
            tcs.push_back({centreTC[0] / m, centreTC[1] / m});
            centreTCI = static_cast<std::uint32_t>(tcs.size() - 1);
        }
        // A quad's children go by their (u, v) digit: corners 0, 1, 3, 2 are digits 0, 1, 2, 3.
        static constexpr int kQuadDigitOfCorner[4] = {0, 1, 3, 2};
        for (int k = 0; k < m; ++k) {
            int const next = (k + 1) % m, prev = (k + m - 1) % m;
            // Corner 2 of a quad goes to child 3 and corner 3 to child 2, while the children of a
            // fan follow its corners.
            int const child = nextChild + (quads ? kQuadDigitOfCorner[k] : k);
            // Own corner, midpoint towards the next corner, centre, midpoint from the previous
            // one: this order gives each child the same winding as its parent.
            ft.SetIndex(child, 0, vs[k]);
            ft.SetIndex(child, 1, edgeVertices.Get(vs[k], vs[next], midVertex));
            ft.SetIndex(child, 2, centreVertex);
            ft.SetIndex(child, 3, edgeVertices.Get(vs[prev], vs[k], midVertex));
            if (nt > 0) {
                ft.SetTCI(child, 0, ts[k]);
                ft.SetTCI(child, 1, edgeTCs.Get(ts[k], ts[next], midTC));
                ft.SetTCI(child, 2, centreTCI);
                ft.SetTCI(child, 3, edgeTCs.Get(ts[prev], ts[k], midTC));
            }
            // The fan's first triangle decides the selection for the whole polygon.
            ft.SetFaceSelected(child, t.IsFaceSelected(p.first));
        }
        nextChild += m;
    }
    finer->m_positions = std::move(positions);
    finer->m_tcs = std::move(tcs);
    // The level is completed before AddLevel attaches it, so anything told of the new child finds
    // vertices, normals and box ready.
    finer->UpdateNormals(false);
    finer->UpdateDerived(true, false);
    g->AddLevel(finer, true);
    return finer;
}

SubdivisionLevel* SubdivisionLevel::Subdivide(std::uint8_t b2, std::uint8_t b4, std::uint8_t b5, std::uint8_t b7,
                                              std::uint8_t b8, std::uint8_t b9, std::uint8_t b6) {
    SubdivisionLevel* finer = Subdivide();
    if (!finer) return nullptr;
    std::uint8_t* b = finer->m_settings.bytes;
    // The parameter numbers are the positions in the settings bytes; b6 is the last argument but
    // goes to position 6.
    b[2] = b2, b[4] = b4, b[5] = b5, b[7] = b7, b[8] = b8, b[9] = b9, b[6] = b6;
    return finer;
}

// Takes positions back from the next finer level, whose first vertices are this level's own when
// Subdivide made it. Returns true only if positions were copied; the normals are recomputed in
// either case.
bool SubdivisionLevel::Update(bool fromFiner) {
    SubdivisionLevel* finer = fromFiner ? NextFiner() : nullptr;
    bool const take = finer && finer->VertexCount() >= VertexCount();
    if (take) std::copy_n(finer->m_positions.begin(), VertexCount(), m_positions.begin());
    UpdateNormals(false);
    return take;
}

// ---- Geometry ----

KELVANE_DESCRIBE(Geometry, TreeNode::StaticClass(), "Geometry", &CreateNodes<Geometry>)

Geometry::Geometry() { CurrentLevel.SetVisible(false); }

void Geometry::Serialize(Stream& s) {
    TreeNode::Serialize(s);
    s.Transfer(m_transformation.Data(), 64);
    std::int32_t count = static_cast<std::int32_t>(m_layerNames.size());
    s.TransferValue(count);
    // The stored count is limited to one name per 4 bytes left, so 40 remaining bytes allow at
    // most 10 names whatever the count says. A negative count gives none.
    if (s.IsLoading()) m_layerNames.assign(std::max(0, std::min<std::int32_t>(count, s.BytesLeft() / 4)), {});
    for (QString& name : m_layerNames) {
        if (s.IsStoring()) s << name;
        else s >> name;
    }
    s.TransferValue(m_activeLayer);
    // -1 stands for no active layer; a loaded index that fits no layer becomes -1.
    if (s.IsLoading() && (m_activeLayer < -1 || m_activeLayer >= LayerCount())) m_activeLayer = -1;
}

int Geometry::LevelCount() const {
    int n = 0;
    for (int i = 0; i < ChildCount(); ++i)
        if (dynamic_cast<SubdivisionLevel*>(Child(i))) ++n;
    return n;
}

SubdivisionLevel* Geometry::Level(int index) const {
    if (index < 0) return nullptr;
    // The lookup is by class, which is what makes the cast valid.
    return static_cast<SubdivisionLevel*>(ChildByClass(SubdivisionLevel::StaticClass(), index));
}

void Geometry::AddLevel(SubdivisionLevel* level, bool event) {
    if (!level) return;
    AddChild(level, event);
    level->ChildByClass(MeshRenderer::StaticClass(), true);
    // Gives the new level data for each existing layer, matching what AddLayer does for existing
    // levels, and then points its active layer at the geometry's choice.
    for (int i = 0; i < LayerCount(); ++i) level->LayerData(i);
    level->ActiveLayer.SetValue(m_activeLayer >= 0 ? level->LayerData(m_activeLayer) : nullptr, false);
}

// Moves the vertices of all levels by the matrix and leaves the geometry's own m_transformation as
// it is.
void Geometry::ApplyMatrix(Matrix const& m) {
    double const det = double(m(0, 0)) * (double(m(1, 1)) * m(2, 2) - double(m(1, 2)) * m(2, 1)) -
                       double(m(0, 1)) * (double(m(1, 0)) * m(2, 2) - double(m(1, 2)) * m(2, 0)) +
                       double(m(0, 2)) * (double(m(1, 0)) * m(2, 1) - double(m(1, 1)) * m(2, 0));
    for (int i = 0; i < LevelCount(); ++i) {
        SubdivisionLevel* level = Level(i);
        // A negative determinant means the matrix mirrors, for example a scale of -1 along one
        // axis gives -1. Mirroring turns the winding around, so the faces are reversed to keep the
        // normals on the same side of the surface.
        if (det < 0.0) level->GetTopology().ReverseFaces();
        for (int v = 0; v < level->VertexCount(); ++v)
            level->SetVertexPosition(v, m.Transform(level->VertexPosition(v), 1.0f));
        // Normals and bounding box depend on the moved positions, and the normals also on the
        // winding, so both are computed after the loop.
        level->UpdateNormals(false);
        level->UpdateDerived(true, false);
        level->IncreaseStamp();
    }
}

// Returns the new layer's index and makes its data in each level. Names are not compared, so equal
// names give separate layers.
int Geometry::AddLayer(QString const& name) {
    m_layerNames.push_back(name);
    int const index = LayerCount() - 1;
    for (int i = 0; i < LevelCount(); ++i) Level(i)->LayerData(index);
    return index;
}

void Geometry::SetActiveLayer(int index) {
    // An index outside the layers switches to no active layer.
    m_activeLayer = index >= 0 && index < LayerCount() ? index : -1;
    for (int i = 0; i < LevelCount(); ++i) {
        SubdivisionLevel* level = Level(i);
        // Each level points at its own data for the layer, since vertex indices belong to one
        // level.
        level->ActiveLayer.SetValue(m_activeLayer >= 0 ? level->LayerData(m_activeLayer) : nullptr);
    }
}

LayerMeshData* Geometry::LayerData(int layer, SubdivisionLevel* level) const {
    // The range is checked here because the level's own LayerData would create an entry for any
    // index from 0 up. A level of another geometry gives null.
    if (!level || level->Geometry() != this || layer < 0 || layer >= LayerCount()) return nullptr;
    return level->LayerData(layer);
}

}  // namespace kelvane
