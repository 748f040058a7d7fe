#pragma once
// What the engine front end drives and reads of the pieces built by the later pipeline stages:
// the Morse-Smale complex of the wave field, the patch layout made from its quasi-dual, and the
// cell parameterization. Each piece implements the interface here; the front end only calls
// these operations (from the staged driver) and reads these values (for the export), so the
// pieces are free in everything else.

#include <functional>

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

namespace Gridlane {

class Parameters;
class MSCNode;
class MSCArc;

// The Morse-Smale complex over the working mesh. The steps return true when they completed; each
// catches the errors thrown inside it, logs them and returns false. The driver calls each step
// once, in its phase order.
class GL_EXPORT MSC {
  public:
    MSC() = default;
    MSC(MSC const&) = delete;
    MSC& operator=(MSC const&) = delete;
    virtual ~MSC();

    virtual bool classifyVertices() = 0;
    virtual bool improveQuality() = 0;
    virtual bool splitMonkeySaddles() = 0;
    virtual bool removeBadSaddles() = 0;
    virtual bool traceMSCPaths() = 0;
    virtual bool persistenceSimplification(int mode, Parameters const* parameters) = 0;
    virtual bool traceBoundaryPaths() = 0;
    virtual bool fixMissingPaths() = 0;
    virtual bool calculateTopology() = 0;
    // Returns true at once when the quasi-dual exists already.
    virtual bool computeQuasiDual() = 0;

    // ---- read by the export and the layout glue

    // The quasi-dual complex this complex owns; null before it is computed (or when that failed).
    virtual MSC const* quasiDual() const = 0;
    // 1 regular, 2 or 3 the deepest vertex of an ascending or descending saddle wedge, 4 maximum,
    // 5 minimum, 6 saddle, 7 monkey saddle.
    virtual int getVertexType(vxGeom::TopoMeshVertex v) const = 0;
    // Calls visit once per arc, in the complex's arc order, with whether the arc is ascending and
    // its vertices in order along the arc.
    using ArcVisitor = std::function<void(bool ascending, vxGeom::TopoMeshVertex const* vertices, int count)>;
    virtual void visitArcs(ArcVisitor const& visit) const = 0;
    // Diagnostic places: a problem point and an end point (each coordinate the largest float when
    // unset) and a polyline.
    virtual vxLinear::Point problemPoint() const = 0;
    virtual vxLinear::Point endPoint() const = 0;
    virtual vx::vector<vxLinear::Point> const& diagnosticPolyline() const = 0;

    // ---- read by the patch layout (the records of a quasi-dual; a complex without them answers
    // with empty lists)

    // The nodes in list order, as handles.
    virtual void listNodes(vx::vector<MSCNode const*>& out) const { out.clear(); }
    virtual vxGeom::TopoMeshVertex nodeVertex(MSCNode const* node) const;
    virtual int numCells() const { return 0; }
    // A cell's corner nodes and its arcs in order (arc j joins corner j - 1 to corner j), and the
    // vertices of its region.
    virtual void cellNodes(int cell, vx::vector<MSCNode const*>& out) const;
    virtual void cellArcs(int cell, vx::vector<MSCArc const*>& out) const;
    virtual vx::vector<vxGeom::TopoMeshVertex> const& cellVertices(int cell) const;
    // An arc's vertices in order along it.
    virtual vx::vector<vxGeom::TopoMeshVertex> const& arcVertices(MSCArc const* arc) const;
};

// The patch layout: nodes (at working vertices) and four-sided patches between them.
class GL_EXPORT PatchLayout {
  public:
    PatchLayout() = default;
    PatchLayout(PatchLayout const&) = delete;
    PatchLayout& operator=(PatchLayout const&) = delete;
    virtual ~PatchLayout();

    // 0 when the layout is usable; any other value makes the parameterization phases skip.
    int status = 0;

    virtual int checksum() const = 0;
    // True when two different patches contain the same consecutive pair of corner nodes in the
    // same order.
    virtual bool hasRepeatedCornerPair() const = 0;
    // One pass each; the count removed in the pass (0 when none).
    virtual int removeValenceOneNodes() = 0;
    virtual int removeValenceTwoNodes() = 0;
    // Gives every reflex border corner of a lone patch a second patch where a turn of the patch
    // pair pays; the number of turns.
    virtual int turnSidesAtReflexBorderCorners() { return 0; }
    // Gives a node on a feature curve whose patch on one side of the curve has a flat corner there
    // a second patch on that side where a turn of the patch pair pays; the number of turns.
    virtual int turnSidesAtFlatCurveCorners() { return 0; }
    // Takes a patch from every border node of several patches with a thin corner among them where
    // a turn of a patch pair through the node pays; the number of turns.
    virtual int turnSidesAtCrowdedBorderNodes() { return 0; }

    virtual int numPatches() const = 0;
    // Corners 0 to 3 of a patch, as node indices.
    virtual int getPatchCornerNode(int patch, int corner) const = 0;
    virtual int numNodes() const = 0;
    virtual vxGeom::TopoMeshVertex getNodeVertex(int node) const = 0;
    // The number of patches around the node.
    virtual int getNodeValence(int node) const = 0;
    virtual bool isNodeMarked(int node) const = 0;
};

// The cell parameterization's steps, in the order the driver runs them (phases 53 to 59).
class GL_EXPORT ParameterizationSteps {
  public:
    ParameterizationSteps() = default;
    ParameterizationSteps(ParameterizationSteps const&) = delete;
    ParameterizationSteps& operator=(ParameterizationSteps const&) = delete;
    virtual ~ParameterizationSteps();

    virtual void calculateEdgeWeights() = 0;
    virtual void createCellMap() = 0;
    // False when the cells cannot be connected.
    virtual bool calculateCellAdjacency() = 0;
    // False when a solve fails.
    virtual bool calculateCellCoordinates() = 0;
    virtual void swapUVLocks() = 0;
    virtual void refineCellCoordinates() = 0;

    // Where the cell coordinates put the corners of `layout`'s patches: one position per layout
    // node, the corner point its cells share (the node moved there with the coordinate solve).
    // False, leaving `positions` as it was, when the cells were not made on this layout.
    virtual bool nodePositions(PatchLayout const& layout, vx::vector<vxLinear::Point>& positions) const;
    // The working vertex each node's cells take as their corner (the vertex the mapping answers a
    // quad's corner from), one per layout node; a node that no patch has gets its layout vertex.
    // False, leaving `vertices` as it was, when the cells were not made on this layout.
    virtual bool nodeVertices(PatchLayout const& layout, vx::vector<vxGeom::TopoMeshVertex>& vertices) const;
};

} // namespace Gridlane
