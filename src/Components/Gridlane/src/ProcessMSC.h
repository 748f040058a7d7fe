#pragma once
// The quad patch layout: the quasi-dual complex turned into four-sided patches over the working
// mesh. Every quasi-dual cell is one patch with four corner nodes and four sides, each side the
// chain of working vertices along the quasi-dual arc that bounds the cell there, running from its
// own corner to the next. Phase 49 builds it, phases 50 to 52 clean it up and refine it, the cell
// parameterization and the final quad mesh read it.
//
// Vertices are addressed by the vertex index the constructor sets (the mesh's vertex order);
// nothing may renumber the working vertices while a layout is in use. The read accessors do not
// check their indices in release builds (they assert in debug builds).

#include <cstdint>
#include <functional>

#include "PipelineServices.h"
#include "bedrock/Containers.h"
#include "lattix/TopoMesh.h"

class InterfaceImp;

namespace Gridlane {

class GL_EXPORT MSCResult : public PatchLayout {
  public:
    struct Patch {
        int corner[4] = {-1, -1, -1, -1};
        vx::vector<vxGeom::TopoMeshVertex> side[4];
        MSCArc const* sourceArc[4] = {nullptr, nullptr, nullptr, nullptr};
    };
    struct Node {
        vxGeom::TopoMeshVertex vertex;
        int valence = 0;
        bool marked = false;
    };

    // Builds the layout from a quasi-dual complex (status 0). A cell with other than four nodes
    // gives status 2 and a layout with no patches and no nodes. A cell naming a node the complex
    // does not list ("Incorrect MSC, reference to a non existing node"; the owner's failed flag is
    // set) or a side whose arc does not join its two corners ("## Quasi-Dual MSC topo structure
    // error!", the arc's ends in the diagnostic record) throws a GridlaneError pointer.
    MSCResult(InterfaceImp* owner, MSC const* quasiDual);
    // The 1-to-4 refinement of a coarse layout (every patch split at its side midpoints and a
    // centre). A coarse layout of another status than 0 gives an empty layout of that status.
    // Throws "Too low resolution" (status 4) when a side or a patch has no free vertex left.
    struct Refine {};
    MSCResult(Refine, MSCResult const& coarse);
    ~MSCResult() override = default;

    // ---- PatchLayout
    int checksum() const override;
    bool hasRepeatedCornerPair() const override;
    int removeValenceOneNodes() override;
    int removeValenceTwoNodes() override;
    int turnSidesAtReflexBorderCorners() override;
    int turnSidesAtFlatCurveCorners() override;
    int turnSidesAtCrowdedBorderNodes() override;
    int numPatches() const override { return int(patches.size()); }
    int getPatchCornerNode(int patch, int corner) const override;
    int numNodes() const override { return int(nodes.size()); }
    vxGeom::TopoMeshVertex getNodeVertex(int node) const override;
    int getNodeValence(int node) const override;
    bool isNodeMarked(int node) const override;

    // ---- read accessors
    vxGeom::TopoMeshVertex getPatchCornerVertex(int patch, int corner) const;
    int getPatchCornerValence(int patch, int corner) const;
    int getVertexPatch(vxGeom::TopoMeshVertex v) const;
    int getPatchSideSize(int patch, int side) const;
    vxGeom::TopoMeshVertex getPatchSideVertex(int patch, int side, int position) const;
    vx::vector<int> getNodePatches(int node) const;

    // ---- editing
    // Every node's valence and patch list from the patch corners.
    void updateNodePatches();
    // The node slot goes; the last node moves into it (corners follow).
    void removeNode(int node);
    // The patch slot goes, its vertices to the heir; the last patch moves into it.
    void removePatch(int patch, int heir);
    int findOrAddNode(vxGeom::TopoMeshVertex v);
    // Splits a side chain at a free vertex nearest its middle (the same vertex for both patches
    // of its arc); null when the chain has none, the halves then untouched.
    vxGeom::TopoMeshVertex splitSide(vx::vector<vxGeom::TopoMeshVertex> const& chain, MSCArc const* arc,
                                     vx::vector<vxGeom::TopoMeshVertex>& first,
                                     vx::vector<vxGeom::TopoMeshVertex>& second);

    vx::vector<Patch> patches;
    vx::vector<Node> nodes;
    vx::vector<int> vertexPatch;
    vx::map<vxGeom::TopoMeshVertex, int> vertexNode;
    vx::vector<vx::vector<int>> nodePatches;
    InterfaceImp* owner = nullptr;
    vx::vector<std::uint8_t> vertexIsNode;
    vx::map<MSCArc const*, vxGeom::TopoMeshVertex> arcSplitVertex;
    // Per working vertex: 1 when some cell lists it (vertexPatch is 0 for a vertex in no cell too).
    vx::vector<std::uint8_t> vertexListed;

  private:
    vxGeom::TopoMesh* mesh() const;
    // Splits a working edge through the complex (which keeps its tables up to date), for the turns.
    std::function<vxGeom::TopoMeshVertex(vxGeom::TopoMeshEdge)> workingEdgeSplit() const;
    bool validIndex(int index, std::size_t size) const { return index >= 0 && std::size_t(index) < size; }
};

} // namespace Gridlane
