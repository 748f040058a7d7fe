#pragma once
// The cell parameterization: every working vertex gets a cell (a patch of the layout) and
// coordinates (u, v) in that cell's unit square, corner k of the patch at square corner k (see
// CellTransform.h). The engine's implementation object owns one; the driver runs one step per
// phase:
//   53 calculateEdgeWeights     cotangent weights of the working edges
//   54 createCellMap            every vertex's cell from the layout; corners locked
//   55 calculateCellAdjacency   cell records, neighbours and their transitions, locks along the
//                               layout's boundary and feature curves
//   56 calculateCellCoordinates the sparse solve, cells reassigned, nodes relocated
//   57 swapUVLocks              corners unlocked, regular cells' centres locked
//   58 calculateCellCoordinates again
//   59 refineCellCoordinates    blended averaging passes
// The walk between cells (CellWalk.cpp) brings a vertex of another cell into a home cell's frame.
//
// Per-vertex and per-edge values live in the working mesh's attribute slots: the cell
// (getVertexCell; -(c + 1) marks a locked corner of cell c), u and v (single precision), the edge
// weight, and the vertex index the layout numbered; `locked` is kept here by vertex index.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "CellTransform.h"
#include "PipelineServices.h"
#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

class InterfaceImp;
namespace Gridlane {
class MSCResult;
class Parameters;
struct MappingSource;
} // namespace Gridlane

class GL_EXPORT CellParameterization : public Gridlane::ParameterizationSteps {
  public:
    struct CellSide {
        int neighbour = -1;       // the cell across this side; -1 on the layout's boundary
        CellTransform transition; // the neighbour's coordinates into this cell's
    };
    struct Cell {
        CellSide side[4];
        int index = -1;
        vxLinear::Point cornerPoint[4];
        vxGeom::TopoMeshVertex cornerVertex[4];
        // Some vertex of the cell: the last in mesh order whose cell is this one.
        vxGeom::TopoMeshVertex seedVertex;
        int cornerVertexIndex[4] = {-1, -1, -1, -1};
        // The corner node's valence in the layout, doubled for a corner that ends a boundary side.
        int cornerValence[4] = {0, 0, 0, 0};
        // The cell corners at the corner node (a cell with the node at two corners counts twice).
        int cornerCells[4] = {0, 0, 0, 0};
    };
    // The (cell, corner) places of one node; the pointers stay valid because `cells` is not
    // resized after phase 55.
    struct NodeCorners {
        vx::vector<Cell*> cells;
        vx::vector<int> corners;
        vxGeom::TopoMeshVertex vertex;
    };
    struct CellReach {
        int cell = -1;
        int firstSide = -1; // the home side through which the cell is first reached; -1 for home
        int depth = 0;
    };
    // The result of a walk: the vertex looked for, the map from its own (u, v) into the home
    // cell's frame, and its coordinates there.
    struct CellLocation {
        vxGeom::TopoMeshVertex vertex;
        CellTransform transform;
        double u = 0.0;
        double v = 0.0;
    };
    struct StencilEntry {
        int index = -1; // the neighbour's vertex index
        vxGeom::TopoMeshVertex vertex;
        CellTransform transform;
        double weight = 0.0;
        int steps = -1;         // the walk's cell steps to the neighbour; -1 out of reach
        double u = 0.0, v = 0.0; // the neighbour in the home frame
    };

    explicit CellParameterization(InterfaceImp* owner);
    ~CellParameterization() override;

    // ---- the driver's steps
    void calculateEdgeWeights() override;
    void createCellMap() override;
    bool calculateCellAdjacency() override;
    bool calculateCellCoordinates() override;
    void swapUVLocks() override;
    void refineCellCoordinates() override;
    bool nodePositions(Gridlane::PatchLayout const& layout, vx::vector<vxLinear::Point>& positions) const override;
    bool nodeVertices(Gridlane::PatchLayout const& layout, vx::vector<vxGeom::TopoMeshVertex>& vertices) const override;

    // ---- the walk between cells
    CellTransform sideTransition(Cell const& home, vxGeom::TopoMeshVertex q, int side) const;
    // The neighbour's (u, v) across the home side into the home frame; unchanged without a
    // neighbour. False when the transfer has no answer (a degenerate quad).
    bool transferCoordinates(Cell const& home, int side, double& u, double& v) const;
    // How the walk crosses a side into the home cell. eBent: the coordinates through
    // transferCoordinates and the map through sideTransition, both bent towards the corner angles
    // of irregular nodes (what the coordinate steps couple a vertex with). eRigid: every crossing
    // through the side's stored transition alone, so that a vertex reached through a neighbour lands
    // where the neighbour's own walk puts it, carried over by one rigid motion of the square: the
    // frames of two cells that share a side then agree on the vertices of either cell and on those
    // of the cells beyond, such as the third cell at a border node of three patches, whose only way
    // from one of the others leads through the middle one.
    // eRigidIntoHome: the last crossing, into the home frame, rigid and those farther out bent (the
    // cells round an irregular node then close up about it, but a vertex reached through a
    // neighbour lands apart from where the neighbour's own walk puts it).
    enum class Crossing { eBent, eRigid, eRigidIntoHome };
    // The corner nodes of the last cell of a walk's route, each with the cell steps the route has
    // gone round it so far (0 at the cell where the route came to it; the home cell's four at the
    // walk's start). A rigid walk goes round a node the short way only, and not far (see
    // locateInCell).
    struct RouteNodes {
        vxGeom::TopoMeshVertex node[4];
        int around[4] = {0, 0, 0, 0}; // the cell corners at the node (Cell::cornerCells)
        int steps[4] = {0, 0, 0, 0};
        int count = 0;
        // The nodes of a cell at the walk's start.
        static RouteNodes of(Cell const& cell);
        // The nodes of the next cell of the route: those it shares with the last one a step farther
        // round, the others at 0.
        RouteNodes along(Cell const& next) const;
        // Whether the route has gone round one of its nodes farther than a rigid walk may.
        bool wound() const;
    };
    // The number of cell steps to q's cell (0 in the home cell), -1 when it is out of reach; loc
    // then holds q's coordinates in the home frame and the map that takes them there. `route`: the
    // nodes of the rigid walk's last cell and how far it has gone round them, null at its start.
    int locateInCell(Cell const& home, CellLocation& loc, int depth, int from, Crossing crossing = Crossing::eBent,
                     RouteNodes const* route = nullptr) const;
    // locateInCell; a locked q then gets the constant map onto its place.
    int locateNeighbour(Cell const& home, CellLocation& loc, int depth, int from, Crossing crossing = Crossing::eBent,
                        RouteNodes const* route = nullptr) const;

    // ---- the coordinate steps' parts
    // One solve of the unlocked vertices' coordinates; a system the edge weights leave without a
    // solution is solved again with equal weights, and one still without as least squares held near
    // the present coordinates.
    bool solveCellCoordinates();
    // heldNearPresent: the least-squares answer of the rows and of a faint pull of every unknown
    // towards its present value (a system that stays singular).
    bool solveCellCoordinates(bool equalWeights, bool heldNearPresent = false);
    int reassignCells();
    void relocateNodes();
    // The parameter distance of y to the record's node: 0 at a locked corner vertex of one of its
    // (cell, corner) entries, else the distance of y's (u, v) to the square corner of the first entry
    // in y's cell; the largest float when y lies in none of the node's cells.
    float nodeDistance(NodeCorners const& record, vxGeom::TopoMeshVertex y) const;
    // Whether y or one of its neighbours lies in each cell of the node.
    bool meetsAllCells(NodeCorners const& record, vxGeom::TopoMeshVertex y) const;
    // From the second solve after the cell adjacency on, the present coordinates come from the
    // last solve and differ little from the next answer: the system is then solved iteratively
    // from them, and directly only when that does not converge. Off: every solve is direct.
    void setIterativeSolves(bool on) { iterativeSolves = on; }
    // The most entries the least-squares solve held near the present coordinates may give its
    // normal equations and their factor (kHeldFactorLimit unless a test sets it). 300 million
    // entries are 2.4 GB: the factor of a hostile layout's 2.4 million unknowns held 249 million
    // and was made in about 50 s, its solve at 5.9 GB resident in all.
    void setHeldFactorLimit(double entries) { heldFactorLimit = entries; }
    static constexpr double kHeldFactorLimit = 300e6;

    // ---- read by the mapping and the tests
    // What the mapping is built from: the working mesh, the owner's layout's patch count, whether
    // the cell records of that layout exist, and the walk from a cell. The walk reads this object:
    // the source is good while it lives and its cells do not change.
    Gridlane::MappingSource mappingSource() const;
    // Where a cell map lays a vertex in a cell's frame (false: the walk does not reach it).
    using PlaceInCell = std::function<bool(int cell, vxGeom::TopoMeshVertex q, double& u, double& v)>;
    // The cells whose coordinates, as `place` lays them out, turn a triangle round one of their own
    // free vertices over are laid out again: those vertices become the mean-value average of their
    // neighbours (positive weights, which cannot turn a triangle over inside a convex ring), the rest
    // held where `place` puts them. The weights come from the vertices' first origin records, or,
    // in a cell where the records of an edge's two ends lie at one point though the working mesh
    // holds them apart, from the working positions. A new layout is kept when it turns fewer triangles over; its
    // moves, in each vertex's own frame, are added to `moves`, which `place` adds on.
    int mendTurnedCellMaps(PlaceInCell const& place, std::unordered_set<vxGeom::TopoMeshVertex> const& skipped,
                           std::unordered_map<vxGeom::TopoMeshVertex, vxLinear::Point2>& moves) const;
    vx::vector<Cell> const& getCells() const { return cells; }
    // After the lock swap: the cells of each region it left without a lock (lockFreeRegions then)
    // that holds a node whose vertex lies farther than a side of the square from the node's corner
    // (nodeDistance above 1), those of them with a corner node of valence heldRegionValence or more;
    // sorted. The step after the swap solves again with their centres locked when there are any.
    vx::vector<int> cellsToHoldAfterSwap() const;
    // After the lock swap: the nodes of the regions it left without a lock that lie farther than a
    // side of the square from their corner. The step after the swap keeps its held solve only
    // where that leaves fewer of them than the solve without the hold.
    int nodesStrandedAfterSwap() const;
    // The smallest node valence whose cells such a region locks (kHeldRegionValence unless a test
    // sets it): round nodes of high valence the frames of free cells turn the most.
    void setHeldRegionValence(int valence) { heldRegionValence = valence; }
    static constexpr int kHeldRegionValence = 6;
    // The regions of cells, joined across their sides, that hold no locked vertex: none whose
    // cell is theirs and none at one of their corners. Each region in ascending cell order, the
    // regions in the order of their first cell.
    vx::vector<vx::vector<int>> lockFreeRegions() const;
    bool isLocked(vxGeom::TopoMeshVertex v) const;
    Gridlane::MSCResult const* getLayout() const { return layout; }
    vxGeom::TopoMesh* mesh() const;
    Gridlane::Parameters const& parameters() const;

  private:
    // Every vertex's cell from the layout's patches.
    void assignCellsFromLayout();
    void lockFeaturePaths();
    void setPathCoordinates(int a, int b, double length, vx::vector<vxGeom::TopoMeshVertex> const& path);
    void buildNeighbourhoods();
    void logStatistics() const;
    void lock(vxGeom::TopoMeshVertex v, int cell, double u, double v_);
    // The new (u, v) of x from its one-ring and the mean walk length to its neighbours.
    void refineVertex(vxGeom::TopoMeshVertex x, double& u, double& v, double& steps);
    // x's one-ring located from the home cell, with the edge weights (scratch set `set`).
    void gatherStencil(vxGeom::TopoMeshVertex x, Cell const& home, std::size_t set, vx::vector<StencilEntry>& stencil);
    void ensureScratch();
    // Fills `rings` with every vertex's one-ring, for the rounds of one phase step: the stencils
    // of every round walk the same rings. dropRings() empties it again (the mesh may change
    // between the steps); a vertex not in it has its ring walked as before.
    void cacheRings();
    void dropRings();
    // Pins one vertex of every group of unknowns that nothing holds (their rows would be singular):
    // its two rows become x = its current coordinates.
    void holdLooseGroups(vx::vector<int>& group, vx::vector<std::uint8_t> const& held,
                         vx::vector<vxGeom::TopoMeshVertex> const& unknownVertex, vx::vector<double>& values,
                         vx::vector<double>& rhs, vx::vector<int> const& columns, vx::vector<int> const& rowStarts);
    void setLocked(vxGeom::TopoMeshVertex v, bool on);
    // Writes a solve's answer into the unknowns' coordinates; false (with the reason) when it holds
    // a value that is not a number or only zeros.
    bool takeSolution(vx::vector<double> const& result, vx::vector<vxGeom::TopoMeshVertex> const& unknownVertex);
    // The system of n unknowns (compressed rows, columns ascending, a diagonal in every row)
    // solved by preconditioned iterations from the unknowns' present coordinates into `result`;
    // false when those are not finite or the iteration does not converge.
    bool solveFromPresent(int n, vx::vector<double> const& values, vx::vector<int> const& columns,
                          vx::vector<int> const& rowStarts, vx::vector<double> const& rhs,
                          vx::vector<vxGeom::TopoMeshVertex> const& unknownVertex, vx::vector<double>& result);
    // The rounds of solve, cell moves and node moves of one coordinate step.
    bool solveRounds();
    // What a coordinate step changes: every vertex's cell and (u, v), the cell records and the
    // node vertices.
    struct CoordinateState {
        vx::vector<int> cell;
        vx::vector<float> u, v;
        vx::vector<Cell> cells;
        vx::vector<vxGeom::TopoMeshVertex> nodes;
    };
    CoordinateState coordinateState() const;
    void restoreCoordinateState(CoordinateState const& state);
    // Per region the swap left without a lock, whether a node of it lies farther than a side of
    // the square from its corner; `nodes` the number of such nodes.
    vx::vector<std::uint8_t> strandedAfterSwap(int& nodes) const;
    // The vertex nearest each cell's centre by its (u, v) (null for a cell without a vertex).
    vx::vector<vxGeom::TopoMeshVertex> centreVertices() const;
    // Each cell's seed: the last vertex in mesh order in it (a locked corner counting for its
    // cell when cornersCount is set).
    void updateSeeds(bool cornersCount);
    // Locks the path's vertices in the cell at (from + s / length (to - from)), s the arc length
    // along the path; a length of 0 spreads them evenly.
    void lockAlong(vx::vector<vxGeom::TopoMeshVertex> const& path, int cell, vxLinear::Point2 const& from,
                   vxLinear::Point2 const& to, double length);
    int searchDepth() const;

    vx::vector<Cell> cells;
    vx::vector<std::uint8_t> locked;
    vx::vector<NodeCorners> nodeCorners;
    InterfaceImp* owner = nullptr;
    Gridlane::MSCResult const* layout = nullptr;
    // Per-thread scratch, one set per possible OpenMP thread.
    vx::vector<vx::vector<vxGeom::TopoMeshVertex>> scratchNeighbours;
    vx::vector<vx::vector<vxGeom::TopoMeshEdge>> scratchEdges;
    vx::vector<vx::vector<StencilEntry>> scratchStencils;
    // The one-rings of one phase step (cacheRings), in oneRing's order: the ring of the vertex with
    // creation serial s is at first[s] ... first[s + 1] - 1 of neighbour and spoke; a vertex whose
    // serial + 1 is not below first's size is not cached.
    struct RingCache {
        vx::vector<std::size_t> first;
        vx::vector<vxGeom::TopoMeshVertex> neighbour;
        vx::vector<vxGeom::TopoMeshEdge> spoke;
    };
    RingCache rings;
    vx::vector<vx::vector<CellReach>> neighbourhoods;
    // The last solve failed in the solver itself (not for its answer).
    bool solverFailed = false;
    // The present coordinates of the unknowns come from a solve since the last cell adjacency.
    bool presentFromSolve = false;
    bool iterativeSolves = true;
    double heldFactorLimit = kHeldFactorLimit;
    // An iterative solve of this phase did not converge: its later rounds solve directly.
    bool iterationsFailed = false;
    // The lock swap has run and the step after it not yet: the regions it left without a lock.
    bool afterLockSwap = false;
    int heldRegionValence = kHeldRegionValence;
    vx::vector<vx::vector<int>> swapLooseRegions;
};
