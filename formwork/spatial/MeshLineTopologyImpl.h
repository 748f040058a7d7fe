#pragma once
// The private state of MeshLineTopology::TopologyAlg and the steps of its compute, shared by the
// three sources that build it: MeshLineTopology.cpp (tables, proximity regions and twins),
// MeshLineTopologyPairs.cpp (pair selection) and MeshLineTopologyGraph.cpp (graph, orientation).

#include <list>
#include <memory>
#include <vector>

#include "bedrock/CircularRange.h"
#include "bedrock/Containers.h"
#include "formwork/spatial/MeshCache.h"
#include "formwork/spatial/MeshLineProximity.h"
#include "formwork/spatial/MeshLineTopology.h"
#include "lattix/BitVector.h"
#include "lattix/CompactMesh.h"

namespace vxGeom {

class MeshLineTopology::TopologyImpl : public vx::ImplBase {
  public:
    using Region = ProximityRegion;
    using RegionList = std::list<Region>;

    explicit TopologyImpl(CompactMesh const& lineMesh);

    // ----- tables
    int numBoundaries() const { return static_cast<int>(m_lengths.size()); }
    int length(int b) const { return m_lengths[static_cast<std::size_t>(b)]; }
    // The strip vertex of boundary b at position pos (0 .. length - 1).
    int vertexAt(int b, int pos) const { return m_strips[static_cast<std::size_t>(b)][pos]; }
    vxLinear::Point position(int vertex) const { return m_vertices[vertex].asPoint(); }
    int boundaryOf(int vertex) const {
        return vertex >= 0 && vertex < m_numVertices ? m_boundaryOf[static_cast<std::size_t>(vertex)] : -1;
    }
    int positionOf(int vertex) const {
        return vertex >= 0 && vertex < m_numVertices ? m_positionOf[static_cast<std::size_t>(vertex)] : -1;
    }

    // The end point, of the lines close to v that start on boundary b, nearest to v (first found
    // on ties); -1 when no close line starts on b.
    int nearestVertexOnBoundary(int v, int b) const;
    // Arc length of a range on boundary b (the closing segment from the last position back to the
    // first is not counted).
    double rangeLength(int b, vxUtil::CircularRange const& r) const;

    // ----- the steps of compute, in order
    void findRegions();
    void pairTwins();
    void selectPairs();
    void buildGraph();
    bool orient();

    // Removes a region and its twin from their boundary lists.
    void removePair(Region* r);

    CompactMesh const* m_mesh;
    // The line mesh with the closed segments of its strips, when the caller's mesh has no lines.
    CompactMesh m_ownMesh;
    SimpleMeshCache m_cache;
    std::unique_ptr<MeshLineProximity> m_proximity;
    MeshVertex const* m_vertices = nullptr;
    MeshLine const* m_lines = nullptr;
    int m_numVertices = 0;
    // False when a strip or line index lies outside the vertices: compute then finds nothing.
    bool m_validInput = true;
    std::vector<int> m_lengths;
    std::vector<int const*> m_strips;
    std::vector<int> m_boundaryOf;
    std::vector<int> m_positionOf;
    // Per boundary: cumulative arc length at each position.
    std::vector<std::vector<double>> m_cumulative;
    std::vector<RegionList> m_regions;
    int m_numEdges = -1;
    int m_numGraphVertices = -1;
    BitVector m_orientation;
    double m_distance = 0.0;
    bool m_computed = false;

  private:
    void normaliseRanges(Region& r) const;
    bool twinTest(Region const& r, Region const& q) const;
    void pair(Region& r, Region& q) const;
};

} // namespace vxGeom
