/*
 * Keeps the tiles of a plane alike while it is edited: when a vertex moves in one tile, the same
 * movement is added to its copies in the others. Setup builds the grid and links the node to it,
 * and from then on attribute changes arriving in OnNodeEvent drive the work. A mesh change leads
 * to Propagate, which compares the mesh with the values saved by Snapshot, adds the differences
 * elsewhere and saves again. Saved values are comparable only for the same layer and vertex count,
 * so both are checked first. m_applying keeps the node's own edits from starting another pass.
 */
#include "TileablePlane.h"

#include <QCoreApplication>

#include <utility>

#include "Repeatsheet.h"

using namespace kelvane;

namespace {

QString tr(char const* text) { return QCoreApplication::translate("TileablePlane", text); }

ClassDesc const tileablePlaneClass(TreeNode::StaticClass(), TreeNode::StaticClass(), "TileablePlane", "TileablePlane",
                                   &CreateNodes<TileablePlane>, 0, 2);

// Serialize reads and writes m_saved as raw memory with a fixed 12 bytes per element, so padding
// or a wider number type would break the stored layout.
static_assert(sizeof(Vector) == 12, "saved values are stored as three floats each");

// The deepest level whose face count 4^index still fits 64-bit arithmetic with room to spare.
constexpr int kMaxLevelIndex = 12;

}  // namespace

ClassDesc const* TileablePlane::StaticClass() { return &tileablePlaneClass; }
ClassDesc const* TileablePlane::RuntimeClass() const { return StaticClass(); }

// The undo and frame events belong to the kernel and its viewport, so they can be connected here.
// Plane, Modified and ActiveLayer need a level and are connected by Setup or, after loading, by
// WatchLevel and OnNodeEvent.
TileablePlane::TileablePlane()
    : Plane(this, tr("Plane")), ActiveLayer(this, tr("ActiveLayer")), Modified(this, tr("Modified")),
      PostUndoRedoEvent(this, "PostUndoRedoEvent"), FrameEvent(this, "FrameEvent") {
    Plane.SetValue(nullptr, false);
    Plane.SetVisible(false);
    Modified.SetVisible(false);
    SetName(tr("Tiling Plane"));
    PostUndoRedoEvent.SetVisible(false);
    FrameEvent.SetVisible(false);
    if (Application* kernel = Kernel()) {
        PostUndoRedoEvent.Connect(&kernel->PostUndoRedo(), false);
        FrameEvent.Connect(&kernel->ViewPort()->FrameEvent, false);
    }
    ActiveLayer.SetVisible(false);
    ActiveLayer.SetValue(nullptr, false);
}

// Ends the links through which mesh, undo and frame events arrive before the attributes themselves
// are destroyed.
TileablePlane::~TileablePlane() {
    Modified.Disconnect();
    PostUndoRedoEvent.Disconnect();
    FrameEvent.Disconnect();
}

// Builds the grid and attaches this node to its geometry. On failure the node is left without a
// parent, which is how the caller notices.
void TileablePlane::Setup(QString const& name, int hRepeat, int vRepeat, int hDensity, int vDensity, int orientation) {
    m_hRepeat = hRepeat;
    m_vRepeat = vRepeat;
    m_hDensity = hDensity;
    m_vDensity = vDensity;
    auto* level = dynamic_cast<SubdivisionLevel*>(
        BuildTileGridGeometry(name, hRepeat, vRepeat, hDensity, vDensity, orientation, false));
    Geometry* geometry = level ? level->Geometry() : nullptr;
    if (!geometry) return;
    Modified.Connect(&level->MeshChanged, false);
    ActiveLayer.Connect(&level->ActiveLayer, false);
    geometry->AddChild(this, false);
    Plane.SetValue(nullptr, false);
    // Follows the geometry's current level instead of one fixed level, so switching levels shows
    // up as a change of Plane. Snapshot reads Plane and therefore comes last.
    Plane.Connect(&geometry->CurrentLevel, false);
    Snapshot();
}

// Saves the reference that Propagate compares against. With a current layer it holds that layer's
// vector for each vertex, otherwise the vertex positions.
void TileablePlane::Snapshot() {
    SubdivisionLevel* level = Plane.Value();
    if (!level) return;
    std::size_t const n = static_cast<std::size_t>(level->VertexCount());
    if (m_saved.size() != n) {
        m_saved.clear();
        m_saved.resize(n);
    }
    LayerMeshData* layer = level->CurrentLayerData();
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t const v = static_cast<std::uint32_t>(i);
        if (layer) {
            int const entry = layer->Find(v, false);
            // Find gives a negative index for a vertex the layer has no entry for; such a vertex
            // is saved as a default Vector.
            m_saved[i] = entry < 0 ? Vector() : layer->EntryVector(entry);
        } else {
            m_saved[i] = level->VertexPosition(v);
        }
    }
    // Records which layer, or none, the saved values belong to. Propagate refuses to compare them
    // with any other.
    m_layerAtSnapshot.Set(layer);
}

// Reports whether the version moved by an odd amount since the last call: 5 to 6 gives true, 5 to
// 7 false. Each call stores the current version, so a change is reported once.
bool TileablePlane::TopologyChanged() {
    SubdivisionLevel* level = Plane.Value();
    if (!level) return false;
    if (!m_topologyVersion) {
        m_topologyVersion =
            dynamic_cast<AttributeInstance<int>*>(level->AttributeByID("TopologyVersion_HackForFlipAndTileablePlane"));
        if (!m_topologyVersion) return false;
    }
    std::int32_t const current = m_topologyVersion->Value();
    // Subtracted in 64 bits so that distant versions cannot overflow. A negative odd difference
    // leaves -1 as remainder, hence the test against 0 and not 1.
    std::int64_t const difference = std::int64_t(current) - m_lastTopologyVersion;
    m_lastTopologyVersion = current;
    return difference % 2 != 0;
}

// Each level splits a quad's sides in two, so level index 2 has s = 4. A plane of 12 x 12 quads
// must then have 12 x 12 x 16 = 2304 faces and 49 x 49 = 2401 vertices.
bool TileablePlane::LevelMatchesLayout(SubdivisionLevel const& level) const {
    int const index = level.Index();
    // Checked before the shift below, which is undefined for a negative count.
    if (index < 0 || index > kMaxLevelIndex) return false;
    // The counts can come from a stream, so they are not known to be positive.
    if (m_hRepeat < 1 || m_vRepeat < 1 || m_hDensity < 1 || m_vDensity < 1) return false;
    std::int64_t const s = std::int64_t(1) << index;
    std::int64_t const W = std::int64_t(m_hDensity) * m_hRepeat, R = std::int64_t(m_vDensity) * m_vRepeat;
    Topology const& t = level.GetTopology();
    return t.Type() == Topology::typeQuads && t.FaceCount() == W * R * s * s &&
           level.VertexCount() == (W * s + 1) * (R * s + 1);
}

// Finds what moved since the snapshot and adds each movement to the vertex's copies in the other
// tiles. Movements are fixed before anything is written, so additions never feed back into them.
void TileablePlane::Propagate() {
    SubdivisionLevel* level = Plane.Value();
    if (!level) return;
    // After a topology change the old vertex numbers no longer mean the same vertices, so the
    // differences are dropped.
    if (TopologyChanged()) {
        Snapshot();
        return;
    }
    // Faces are found by formula below: a level that is not exactly the plane's grid is never
    // walked, only re-taken as the new reference.
    if (!LevelMatchesLayout(*level)) {
        Snapshot();
        return;
    }
    // With a fresh snapshot nothing counts as moved in this pass.
    if (static_cast<std::size_t>(level->VertexCount()) != m_saved.size()) Snapshot();
    // The saved values belong to another layer. OnNodeEvent takes a new snapshot when ActiveLayer
    // changes.
    if (level->CurrentLayerData() != m_layerAtSnapshot.Get()) return;

    // Movements since the snapshot, and the vertices that moved.
    auto* snapshotLayer = static_cast<LayerMeshData*>(m_layerAtSnapshot.Get());
    std::uint32_t const vertexCount = static_cast<std::uint32_t>(level->VertexCount());
    std::vector<Vector> movement(vertexCount);
    // Maps a vertex to its place in moved and corners; -1 means it did not move.
    std::vector<int> movedSlot(vertexCount, -1);
    std::vector<std::uint32_t> moved;
    for (std::uint32_t i = 0; i < vertexCount; ++i) {
        Vector now;
        if (snapshotLayer) {
            int const entry = snapshotLayer->Find(i, false);
            // A vertex without an entry in the layer counts as not moved.
            if (entry < 0) continue;
            now = snapshotLayer->EntryVector(entry);
        } else {
            now = level->VertexPosition(i);
        }
        Vector const& was = m_saved[i];
        movement[i] = Vector(now.x - was.x, now.y - was.y, now.z - was.z);
        if (!movement[i].IsZero()) {
            movedSlot[i] = static_cast<int>(moved.size());
            moved.push_back(i);
        }
    }

    // Opened only after the last early return, so each change started here reaches Finish below.
    MeshChange* change = level->StartChange();
    std::vector<MeshRenderer*> renderers;
    for (int i = 0; i < level->ChildCount(); ++i)
        if (auto* r = dynamic_cast<MeshRenderer*>(level->Child(i))) renderers.push_back(r);

    // The corners at which each moved vertex appears: only their copies in other tiles can move.
    Topology const& topology = level->GetTopology();
    std::vector<std::vector<std::pair<std::uint32_t, int>>> corners(moved.size());
    if (!moved.empty())
        for (int f = 0; f < topology.FaceCount(); ++f)
            for (int c = 0; c < 4; ++c) {
                std::uint32_t const a = topology.QuadIndex(f, c);
                if (a < vertexCount && movedSlot[a] >= 0) corners[movedSlot[a]].emplace_back(static_cast<std::uint32_t>(f), c);
            }

    // The S = 4^index faces made from one base quad are taken to be numbered consecutively: face /
    // S is the base quad and face % S the place inside it.
    std::int64_t const s = std::int64_t(1) << level->Index();
    std::int64_t const S = s * s;
    std::int64_t const W = std::int64_t(m_hDensity) * m_hRepeat, R = std::int64_t(m_vDensity) * m_vRepeat;
    LayerMeshData* targetLayer = ActiveLayer.Value();
    // Offsets run over each possible distance between two tiles. With 3 tiles a side that is -2 to
    // 2, and most vertices have a copy for only some of them.
    for (int ty = 1 - m_vRepeat; ty <= m_vRepeat - 1; ++ty)
        for (int tx = 1 - m_hRepeat; tx <= m_hRepeat - 1; ++tx) {
            if (tx == 0 && ty == 0) continue;
            std::int64_t const dx = std::int64_t(m_hDensity) * tx, dy = std::int64_t(m_vDensity) * ty;
            for (std::size_t m = 0; m < moved.size(); ++m) {
                // When a vertex and its copy have both moved, each receives the other's movement,
                // so tiles that were alike end with the same sum.
                Vector const& d = movement[moved[m]];
                // The copy of the vertex in the tile at this offset, through any of its faces
                // whose shifted face lies on the grid.
                for (auto const& [face, corner] : corners[m]) {
                    std::int64_t const base = face / S, n = face % S;
                    std::int64_t const k = base / W, j = base % W;
                    // Skips a face whose shifted place is off the grid. In a plane 12 quads wide,
                    // base quad 66 is row 5, column 6: an offset of 4 columns leads to quad 70,
                    // one of 8 would be column 14 and is passed over.
                    if (j + dx < 0 || j + dx >= W || k + dy < 0 || k + dy >= R) continue;
                    std::int64_t const targetFace = (W * (k + dy) + j + dx) * S + n;
                    std::uint32_t const b = topology.QuadIndex(static_cast<int>(targetFace), corner);
                    if (b >= vertexCount) break;
                    MeshChangeRecord* record = change->Find(b);
                    if (!record) record = change->Add_uncached(b, static_cast<std::uint32_t>(targetFace), false);
                    // The stamp limits a vertex to one addition per tile offset; IncreaseStamp
                    // below opens it again for the next offset.
                    if (record->stamp < level->Stamp()) {
                        if (targetLayer) {
                            int const entry = targetLayer->Find(b, true);
                            targetLayer->SetEntry(entry, b, targetLayer->EntryVector(entry) + d, false);
                        } else {
                            level->AddVertexPosition(b, d);
                        }
                        for (MeshRenderer* r : renderers) r->VertexMoved(static_cast<int>(targetFace), b);
                        record->stamp = level->Stamp();
                    }
                    break;
                }
            }
            level->IncreaseStamp();
            if (targetLayer) targetLayer->Changed();
        }

    // Taken after the additions, so they become part of the new reference and are not mistaken for
    // movement next time.
    Snapshot();
    // Changes signalled while Finish runs come back through Modified, and this flag makes
    // OnNodeEvent ignore them.
    m_applying = true;
    change->Finish(true, true);
    m_applying = false;
    level->UpdateNormals(false);
    level->ContentChanged();
    if (Application* kernel = Kernel()) kernel->ViewPort()->Redraw(0, 0, 0, 0, 0);
}

// Moves the mesh and layer links to another level and takes its state as the new reference. The
// cached version attribute is dropped even when there is no new level.
void TileablePlane::WatchLevel(SubdivisionLevel* level) {
    // The topology version attribute belongs to the level watched so far.
    m_topologyVersion = nullptr;
    if (!level) return;
    Modified.Connect(&level->MeshChanged, false);
    ActiveLayer.SetValue(level->ActiveLayer.Value(), false);
    ActiveLayer.Connect(&level->ActiveLayer, false);
    Snapshot();
}

// Mesh changes propagate, while layer changes and undo only renew the snapshot. A change of Plane
// moves the links to the new level.
void TileablePlane::OnNodeEvent(Attribute& attribute, int type) {
    if (type != eventChanged) return;
    if (&attribute == &FrameEvent) {
        SubdivisionLevel* level = Plane.Value();
        Geometry* geometry = level ? level->Geometry() : nullptr;
        if (!geometry || !Plane.PointsDirectly()) return;
        // After loading, the level was set directly: follow the geometry's current level again.
        Plane.Connect(&geometry->CurrentLevel, false);
        // If the geometry shows another level, everything is taken anew. If it is the same one,
        // only the mesh link is made, which keeps the snapshot read from the stream.
        if (Plane.Value() != level) WatchLevel(Plane.Value());
        else Modified.Connect(&level->MeshChanged, false);
    } else if (&attribute == &Modified) {
        if (m_applying) return;
        Application* kernel = Kernel();
        // Movements made by undo are not copied to other tiles; PostUndoRedoEvent renews the
        // snapshot afterwards.
        if (kernel && kernel->Scene()->AttributeValue("undoinprogress") == "true") return;
        Propagate();
    } else if (&attribute == &Plane) {
        WatchLevel(Plane.Value());
    } else if (&attribute == &ActiveLayer || &attribute == &PostUndoRedoEvent) {
        Snapshot();
    }
}

// One sequence serves both storing and loading, so the order of these calls is the stored format.
void TileablePlane::Serialize(Stream& s) {
    s.TransferValue(m_vRepeat);
    s.TransferValue(m_hRepeat);
    s.TransferValue(m_vDensity);
    s.TransferValue(m_hDensity);
    if (s.IsStoring()) s.WriteNode(Plane.Value());
    else Plane.SetValue(dynamic_cast<SubdivisionLevel*>(s.ReadNode()), true);
    int const version = s.ClassVersion(StaticClass());
    // Streams of version 0 hold no snapshot and those below 2 no topology version, so each is
    // transferred only when the version says it is there.
    if (version > 0) {
        if (s.IsStoring()) {
            s.WriteInt(static_cast<std::int32_t>(m_saved.size()));
            s.Write(m_saved.data(), static_cast<std::int64_t>(m_saved.size()) * 12);
        } else {
            std::int32_t const count = s.ReadInt();
            // Tested before any memory is reserved for the count. A snapshot of 169 vertices needs
            // 2028 bytes to be left.
            if (count < 0 || std::int64_t(count) * 12 > s.BytesLeft()) {
                // A count the stream cannot hold: keep the snapshot taken when the level was set.
                std::vector<char> rest(static_cast<std::size_t>(s.BytesLeft()) + 1);
                s.Read(rest.data(), static_cast<std::int64_t>(rest.size()));  // marks the stream failed
                return;
            }
            // The count need not match the level's vertices: Propagate compares the two and takes
            // a new snapshot when they differ.
            m_saved.assign(static_cast<std::size_t>(count), Vector());
            s.Read(m_saved.data(), std::int64_t(count) * 12);
        }
    }
    if (version > 1) s.TransferValue(m_lastTopologyVersion);
    TreeNode::Serialize(s);
}
