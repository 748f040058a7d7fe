#pragma once
// The node that keeps the tiles of a tiling plane identical: it watches the plane's current level
// and copies every movement of a vertex (or of its entry in the active sculpt layer) to the
// matching vertex of every other tile, inside the same undo step as the edit.

#include <QString>

#include <cstdint>
#include <vector>

#include "kelvane/Kelvane.h"

class GL_EXPORT TileablePlane : public kelvane::TreeNode {
  public:
    TileablePlane();
    // Disconnects the three gates.
    ~TileablePlane() override;

    static kelvane::ClassDesc const* StaticClass();
    kelvane::ClassDesc const* RuntimeClass() const override;
    void OnNodeEvent(kelvane::Attribute& attribute, int type) override;
    // Stored form, in order: VRepeat, HRepeat, VDensity, HDensity (32-bit ints), the level, then
    // from class version 1 the saved values (count, then x, y, z floats each) and from version 2
    // the last topology version; then the tree node's part.
    void Serialize(kelvane::Stream& s) override;

    // Builds the plane (see BuildTileGridGeometry), becomes a child of its geometry and starts
    // watching the geometry's current level. Nothing happens when the plane cannot be built.
    void Setup(QString const& name, int hRepeat, int vRepeat, int hDensity, int vDensity, int orientation);
    // Remembers the watched level's positions (or active-layer vectors) as the reference.
    void Snapshot();
    // Copies the movements since the last snapshot to every other tile.
    void Propagate();
    // Whether the level's topology version moved by an odd amount since the last test.
    bool TopologyChanged();

    int HRepeat() const { return m_hRepeat; }
    int VRepeat() const { return m_vRepeat; }
    int HDensity() const { return m_hDensity; }
    int VDensity() const { return m_vDensity; }
    std::vector<kelvane::Vector> const& SavedValues() const { return m_saved; }
    int LastTopologyVersion() const { return m_lastTopologyVersion; }

    kelvane::AttributePointer<kelvane::SubdivisionLevel> Plane;
    kelvane::AttributePointer<kelvane::LayerMeshData> ActiveLayer;

  private:
    // Whether the watched level holds exactly the plane's grid of quads at its level index.
    bool LevelMatchesLayout(kelvane::SubdivisionLevel const& level) const;
    void WatchLevel(kelvane::SubdivisionLevel* level);

    kelvane::NodeLink m_layerAtSnapshot;
    std::vector<kelvane::Vector> m_saved;

  public:
    kelvane::EventGate Modified;
    kelvane::EventGate PostUndoRedoEvent;
    kelvane::EventGate FrameEvent;

  private:
    bool m_applying = false;
    std::int32_t m_hRepeat = 0, m_vRepeat = 0, m_hDensity = 0, m_vDensity = 0;
    kelvane::AttributeInstance<int>* m_topologyVersion = nullptr;
    std::int32_t m_lastTopologyVersion = 0;
};
