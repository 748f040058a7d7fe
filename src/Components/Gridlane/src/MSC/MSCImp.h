#pragma once
// The Morse-Smale complex of the wave scalar field over the working half-edge mesh.
//
// Nodes (critical points and junctions) stand on mesh vertices, arcs (separatrices) run along mesh
// edges from node to node, and cells are regions of faces bounded by arcs. Besides these records
// the complex keeps per-vertex, per-edge and per-face tables: the vertex type, the arcs through a
// vertex or along an edge, the node on a vertex, the cell of a face. The tables are indexed by the
// element's table index, kept in an attribute slot of the element (getVertexTableIndex,
// getEdgeIndex, getFaceIndex); indices are handed out by the complex and never reused, so the
// tables only grow, until the patch layout stands: its last step has read them, and they go
// (releaseElementTables) while the nodes, arcs and cells stay with the complex.
//
// Saddles carry a vertex star in their star slot (getVertexStar): the one-ring cut into wedges
// that lie alternately above and below the saddle, each with its deepest vertex, where the
// separatrices leave the saddle.
//
// Borrowed marks: the vertex index slot, the visited flags and the edge and face labels of the
// working mesh serve the complex's routines as temporary marks; every routine that sets them puts
// them back (-1 or false) before it returns. Together with the crossing list of the path tracing
// this makes the complex's steps non-re-entrant: one complex is built at a time.
//
// Errors inside a step are thrown as GridlaneError pointers; the step wrappers (the virtual
// operations) log them and answer false. Before some throws the diagnostic members are set to
// places that show the problem, and the engine exports them.

#include <cstdint>
#include <functional>

#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "GridlaneError.h"
#include "PipelineServices.h"
#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

namespace Gridlane {
class MSCImp;
class MSCNode;
class MSCArc;
struct SimplificationCandidate;
class CandidateList;
struct OrderedEnds;

// The vertex type codes of the complex's vertex table.
enum MSCVertexType : int {
    eUnclassified = 0,            // a slot made by table growth and never reset
    eRegular = 1,                 // also what every reset writes
    eAscendingSaddleDeepest = 2,  // the deepest vertex of an ascending wedge of an adjacent saddle
    eDescendingSaddleDeepest = 3, // the deepest vertex of a descending wedge of an adjacent saddle
    eMaximum = 4,
    eMinimum = 5,
    eSaddle = 6,       // four wedges
    eMonkeySaddle = 7, // an interior vertex with six or more wedges
};

// The source files the complex's error records name (without extension, as the messages give
// them).
namespace mscfile {
inline constexpr char const* kImp = "src/Components/Gridlane/src/MSC/MSCImp";
inline constexpr char const* kArc = "src/Components/Gridlane/src/MSC/MSCArc";
inline constexpr char const* kClassify = "src/Components/Gridlane/src/MSC/MSCClassifyVertices";
inline constexpr char const* kFixBadSaddles = "src/Components/Gridlane/src/MSC/MSCFixBadSaddles";
inline constexpr char const* kFindPaths = "src/Components/Gridlane/src/MSC/MSCFindPaths";
inline constexpr char const* kMonkey = "src/Components/Gridlane/src/MSC/MSCSplitMonkeySaddles";
inline constexpr char const* kFixMissingPaths = "src/Components/Gridlane/src/MSC/MSCFixMissingPaths";
inline constexpr char const* kTraceBoundaryPaths = "src/Components/Gridlane/src/MSC/MSCTraceBoundaryPaths";
inline constexpr char const* kQuasiDual = "src/Components/Gridlane/src/MSC/MSCQuasiDualMSC";
inline constexpr char const* kBuildMSCTopology = "src/Components/Gridlane/src/MSC/MSCBuildMSCTopology";
inline constexpr char const* kFixNonQuadCell = "src/Components/Gridlane/src/MSC/MSCFixNonQuadCell";
inline constexpr char const* kLocalTransformation = "src/Components/Gridlane/src/MSC/MSCLocalTransformation";
inline constexpr char const* kPersistence = "src/Components/Gridlane/src/MSC/MSCPersistenceSimplification";
} // namespace mscfile
} // namespace Gridlane

class MSCCell;

// One wedge of a vertex star: a run of one-ring neighbours on one side of the centre.
class Wedge {
  public:
    // True when the wedge's vertices lie above the centre in wave value.
    bool m_ascending = false;
    // The most extreme vertex in the wedge's direction (highest of an ascending wedge, lowest of a
    // descending one).
    vxGeom::TopoMeshVertex m_deepest;
    // The wedge's one-ring vertices in fan order.
    vx::vector<vxGeom::TopoMeshVertex> m_vertices;

    bool ascending() const { return m_ascending; }
    vxGeom::TopoMeshVertex deepest() const { return m_deepest; }
    // A wedge of the given direction whose vertex list holds only its deepest.
    static Wedge single(bool ascending, vxGeom::TopoMeshVertex deepest) {
        Wedge w;
        w.m_ascending = ascending;
        w.m_deepest = deepest;
        w.m_vertices.push_back(deepest);
        return w;
    }
    vx::vector<vxGeom::TopoMeshVertex>& vertices() { return m_vertices; }
    vx::vector<vxGeom::TopoMeshVertex> const& vertices() const { return m_vertices; }
};

// The wedges of a saddle's one-ring, in the fan order of the ring. A star attached to a vertex
// (setVertexStar) belongs to that vertex slot: code that clears the slot frees the star first.
class VertexStar {
  public:
    explicit VertexStar(vxGeom::TopoMeshVertex centre) : m_vertex(centre) {}

    vxGeom::TopoMeshVertex m_vertex;
    vx::vector<Wedge> m_wedges;

    vxGeom::TopoMeshVertex vertex() const { return m_vertex; }
    vx::vector<Wedge>& wedges() { return m_wedges; }
    vx::vector<Wedge> const& wedges() const { return m_wedges; }

    // For every wedge of s's star whose deepest is d: the deepest becomes w (typed 2 or 3 by the
    // wedge's direction) and d is replaced by w in the wedge's vertices. When d is not an extremum
    // and no saddle next to d keeps d as a deepest afterwards, d becomes regular. Nothing when s
    // has no star.
    static void replaceDeepest(Gridlane::MSCImp& complex, vxGeom::TopoMeshVertex s, vxGeom::TopoMeshVertex d,
                               vxGeom::TopoMeshVertex w);
};

// A region of faces bounded by arcs (filled by the cell topology).
class MSCCell {
  public:
    // Appends the cell to the complex's cell vector, which owns it.
    MSCCell(int index, Gridlane::MSCImp* complex);
    MSCCell(MSCCell const&) = delete;
    MSCCell& operator=(MSCCell const&) = delete;

    vx::vector<Gridlane::MSCArc*>& arcs() { return m_arcs; }
    vx::vector<Gridlane::MSCNode*>& nodes() { return m_nodes; }
    vx::vector<MSCCell*>& neighbours() { return m_neighbours; }
    vx::vector<vxGeom::TopoMeshVertex>& vertices() { return m_vertices; }
    vx::list<vxGeom::TopoMeshFace>& faces() { return m_faces; }
    int index() const { return m_index; }

    vx::vector<Gridlane::MSCArc*> m_arcs;
    vx::vector<Gridlane::MSCNode*> m_nodes;
    vx::vector<MSCCell*> m_neighbours;
    vx::vector<vxGeom::TopoMeshVertex> m_vertices;
    vx::list<vxGeom::TopoMeshFace> m_faces;
    int m_index = 0;
    bool m_invalid = false;
    // On a quasi-dual cell: the primal saddle the cell surrounds.
    Gridlane::MSCNode* m_saddle = nullptr;
};

namespace Gridlane {

// The creation order of the complex's records (nodes, arcs), counted process-wide. Ordered
// containers of records whose order decides what is visited compare these, never addresses:
// addresses follow the allocator and change from run to run.
GL_EXPORT std::uint64_t nextRecordSerial();
struct ByCreation {
    template <class Record> bool operator()(Record const* a, Record const* b) const {
        return a->serial() < b->serial();
    }
};

// A node of the complex: a critical point or a junction, standing on a mesh vertex.
class MSCNode {
  public:
    enum Type : int {
        eJunction = 1, // an arc ends on the inside of another arc
        eMaximum = 2,
        eMinimum = 3,
        eSaddle = 4,
    };

    MSCNode(int type, vxGeom::TopoMeshVertex v) : m_type(type), m_vertex(v) {}
    MSCNode(MSCNode const&) = delete;
    MSCNode& operator=(MSCNode const&) = delete;

    int type() const { return m_type; }
    std::uint64_t serial() const { return m_serial; }
    vx::list<MSCArc*>& arcs() { return m_arcs; }
    vx::list<MSCArc*> const& arcs() const { return m_arcs; }
    vx::list<MSCCell*>& cells() { return m_cells; }
    vxGeom::TopoMeshVertex vertex() const { return m_vertex; }

    // When the arc is in the list already, returns it and changes nothing; otherwise appends it
    // and returns null.
    MSCArc* addArcUnique(MSCArc* arc);
    bool hasArc(MSCArc const* arc) const;
    // Erases every entry of the arc.
    void removeArc(MSCArc const* arc);
    // When inPlace and old is in node's list, that entry becomes the new arc; in every case the new
    // arc's start node (when node is old's start node) or end node (otherwise) becomes node, and
    // the new arc is added uniquely when no entry was overwritten.
    static void replaceArc(MSCNode* node, MSCArc* oldArc, MSCArc* newArc, bool inPlace);
    // Orders the list by the position, in the one-ring of the node's vertex, of each arc's second
    // vertex (for saddle nodes, whose arcs all leave through different neighbours).
    void sortArcs();

    int m_type;
    vx::list<MSCArc*> m_arcs;
    vx::list<MSCCell*> m_cells;
    vxGeom::TopoMeshVertex m_vertex;
    bool m_removed = false;
    // Where the node stands in its complex's node list (createNode), so that it leaves the list in
    // constant time (MSCImp::unlistNode).
    vx::list<MSCNode*>::iterator m_listPosition{};
    bool m_inList = false;
    std::uint64_t m_serial = nextRecordSerial();
    // The candidate collection (MSCImp::m_fanCollection) during which the arcs were last put in
    // fan order, 0 for none: while that collection runs the order stands.
    std::uint64_t m_fanSortedIn = 0;
};

// A separatrix: a path along mesh edges from a start node to an end node (null while open).
class MSCArc {
  public:
    enum Type : int {
        eAscending = 0,  // runs up in wave value, from a saddle towards a maximum
        eDescending = 1, // towards a minimum
    };

    explicit MSCArc(int type) : m_type(type) {}
    MSCArc(MSCArc const&) = delete;
    MSCArc& operator=(MSCArc const&) = delete;

    int type() const { return m_type; }
    std::uint64_t serial() const { return m_serial; }
    bool isAscending() const { return m_type == eAscending; }
    vx::vector<vxGeom::TopoMeshVertex>& vertices() { return m_vertices; }
    vx::vector<vxGeom::TopoMeshVertex> const& vertices() const { return m_vertices; }
    vx::vector<vxGeom::TopoMeshEdge>& edges() { return m_edges; }
    vx::vector<vxGeom::TopoMeshEdge> const& edges() const { return m_edges; }
    MSCNode* node(int i) const { return m_nodes[i]; }
    void setNode(int i, MSCNode* n) { m_nodes[i] = n; }
    MSCCell* cell(int i) const { return m_cells[i]; }
    void setCell(int i, MSCCell* c) { m_cells[i] = c; }
    vxGeom::TopoMeshVertex firstVertex() const { return m_vertices.empty() ? vxGeom::TopoMeshVertex() : m_vertices.front(); }
    vxGeom::TopoMeshVertex lastVertex() const { return m_vertices.empty() ? vxGeom::TopoMeshVertex() : m_vertices.back(); }
    // The position of v in the vertex list, -1 when absent.
    int indexOf(vxGeom::TopoMeshVertex v) const;

    // Appends v, which must be joined to the last vertex by an edge; the edge is appended and the
    // arc registered on it (both half-edges). v's own arc table is not touched: callers follow
    // with addVertexArc. Throws "Two vertices are not from one edge!" (the complex's problem
    // point set to the last vertex) and leaves the arc unchanged otherwise.
    void addVertex(MSCImp& complex, vxGeom::TopoMeshVertex v);

    // Follows the arc through junction nodes to its final end: from the end node while it is a
    // junction, the first arc of the junction that starts there and ends neither at the junction
    // nor at the current arc's start node. A chain that comes back to an arc or node seen before
    // stops there. With collect, m_chain receives the arcs reached after this one. m_length
    // becomes the edge length of this arc and the chain (recomputed on every call). The result is
    // the vertex of the last arc's end node; null when this arc or the last one is open.
    vxGeom::TopoMeshVertex finalEnd(bool collect);
    // The saddles this arc (with followChain: every arc meeting at its final end) comes from,
    // following arcs that end at a junction start node back to their saddles. Cycles of
    // junctions are cut at the first node visited twice.
    vx::list<vxGeom::TopoMeshVertex> originSaddles(MSCImp& complex, bool followChain);
    // True when both arcs end at the same final end (or this one's is open and the other's is not)
    // and they come from a common saddle.
    bool sharesConnection(MSCImp& complex, MSCArc* other);
    // Both end nodes stand on the boundary and no edge of the arc has a twin.
    bool isBoundaryArc() const;

    int m_type;
    vx::vector<vxGeom::TopoMeshVertex> m_vertices;
    vx::vector<vxGeom::TopoMeshEdge> m_edges;
    MSCCell* m_cells[2] = {nullptr, nullptr};
    MSCNode* m_nodes[2] = {nullptr, nullptr};
    vx::vector<MSCArc*> m_chain;
    void* m_dualLink = nullptr;
    double m_length = 0.0;
    bool m_oneSided = false;
    bool m_removed = false;
    // Where the arc stands in its complex's arc list (createArc), so that it leaves the list in
    // constant time (MSCImp::unlistArc).
    vx::list<MSCArc*>::iterator m_listPosition{};
    bool m_inList = false;
    std::uint64_t m_serial = nextRecordSerial();

  private:
    void originSaddlesInto(MSCImp& complex, bool followChain, vx::vector<MSCNode const*>& seen,
                           vx::list<vxGeom::TopoMeshVertex>& out);
};

// The one implementation of the complex.
class GL_EXPORT MSCImp : public MSC {
  public:
    explicit MSCImp(vxGeom::TopoMesh* mesh);
    // Deletes the quasi-dual when this complex owns it, then every arc, node and cell, and frees
    // the vertex stars still attached to the mesh's vertices (a quasi-dual leaves the stars to
    // its primal).
    ~MSCImp() override;

    // The complex phases whose steps this build has; the driver offers a phase only when it and every
    // phase before it are there.
    static bool implementsPhase(int phase);

    // ---- the steps (each logs a thrown error and answers false)
    bool classifyVertices() override;
    bool improveQuality() override;
    bool splitMonkeySaddles() override;
    bool removeBadSaddles() override;
    bool traceMSCPaths() override;
    bool persistenceSimplification(int mode, Parameters const* parameters) override;
    bool traceBoundaryPaths() override;
    bool fixMissingPaths() override;
    bool calculateTopology() override;
    bool computeQuasiDual() override;

    // ---- read by the export
    MSC const* quasiDual() const override;
    int getVertexType(vxGeom::TopoMeshVertex v) const override;
    void visitArcs(ArcVisitor const& visit) const override;
    vxLinear::Point problemPoint() const override { return m_problemPoint; }
    vxLinear::Point endPoint() const override { return m_problemEndPoint; }
    vx::vector<vxLinear::Point> const& diagnosticPolyline() const override { return m_problemPath; }
    void listNodes(vx::vector<MSCNode const*>& out) const override;
    vxGeom::TopoMeshVertex nodeVertex(MSCNode const* node) const override;
    int numCells() const override { return int(m_cells.size()); }
    void cellNodes(int cell, vx::vector<MSCNode const*>& out) const override;
    void cellArcs(int cell, vx::vector<MSCArc const*>& out) const override;
    vx::vector<vxGeom::TopoMeshVertex> const& cellVertices(int cell) const override;
    vx::vector<vxGeom::TopoMeshVertex> const& arcVertices(MSCArc const* arc) const override;

    vxGeom::TopoMesh* mesh() const { return m_mesh; }
    MSCImp* dual() const { return m_dual; }

    // ---- records
    vx::list<MSCNode*>& nodes() { return m_nodes; }
    vx::list<MSCArc*>& arcs() { return m_arcs; }
    vx::vector<MSCCell*>& cells() { return m_cells; }
    vx::list<VertexStar>& saddles() { return m_saddles; }

    // ---- element tables. Getters answer 0, null or an empty vector for an element whose index
    // lies outside the table; setters grow the table to hold the index.
    void setVertexType(vxGeom::TopoMeshVertex v, int type);
    MSCNode* getVertexNode(vxGeom::TopoMeshVertex v) const;
    void setVertexNode(vxGeom::TopoMeshVertex v, MSCNode* node);
    vx::vector<MSCArc*>& getVertexArcs(vxGeom::TopoMeshVertex v);
    // The last arc registered at v, or null.
    MSCArc* getVertexArc(vxGeom::TopoMeshVertex v) const;
    // Appends the arc unless present; a null arc empties v's vector.
    void addVertexArc(vxGeom::TopoMeshVertex v, MSCArc* arc);
    void removeVertexArc(vxGeom::TopoMeshVertex v, MSCArc const* arc);
    // Throws "edgeIndex is invalid" for an edge whose index lies outside the table.
    vx::vector<MSCArc*>& getEdgeArcs(vxGeom::TopoMeshEdge e);
    MSCArc* getEdgeArc(vxGeom::TopoMeshEdge e) const;
    // Both half-edges share one index, so one vector; a null arc empties it.
    void addEdgeArc(vxGeom::TopoMeshEdge e, MSCArc* arc);
    void removeEdgeArc(vxGeom::TopoMeshEdge e, MSCArc const* arc);
    MSCCell* getFaceCell(vxGeom::TopoMeshFace f) const;
    void setFaceCell(vxGeom::TopoMeshFace f, MSCCell* cell);

    // ---- type queries
    bool isRegular(vxGeom::TopoMeshVertex v) const { return getVertexType(v) == eRegular; }
    bool isAscendingSaddleDeepest(vxGeom::TopoMeshVertex v) const { return getVertexType(v) == eAscendingSaddleDeepest; }
    bool isDescendingSaddleDeepest(vxGeom::TopoMeshVertex v) const {
        return getVertexType(v) == eDescendingSaddleDeepest;
    }
    bool isSaddleDeepest(vxGeom::TopoMeshVertex v) const {
        int const t = getVertexType(v);
        return t == eAscendingSaddleDeepest || t == eDescendingSaddleDeepest;
    }
    bool isMaximum(vxGeom::TopoMeshVertex v) const { return getVertexType(v) == eMaximum; }
    bool isMinimum(vxGeom::TopoMeshVertex v) const { return getVertexType(v) == eMinimum; }
    bool isSaddle(vxGeom::TopoMeshVertex v) const { return getVertexType(v) == eSaddle; }
    // Type 4 or 2 when ascending, 5 or 3 otherwise.
    bool isSaddleDeepestType(vxGeom::TopoMeshVertex v, bool ascending) const;
    bool isOppositeEndOrSaddle(vxGeom::TopoMeshVertex v, bool ascending) const;
    bool acceptsArcEnd(vxGeom::TopoMeshVertex v, bool ascending) const;

    // ---- arc queries
    bool isAscendingMergeVertex(vxGeom::TopoMeshVertex v) const;
    bool isDescendingMergeVertex(vxGeom::TopoMeshVertex v) const;
    bool isSaddleDeepestEdge(vxGeom::TopoMeshVertex a, vxGeom::TopoMeshVertex b) const;
    bool isWedgeTraced(vxGeom::TopoMeshVertex v, VertexStar const* star, int wedge) const;
    bool isEdgeFreeForPath(vxGeom::TopoMeshEdge e, bool ascending, bool testFarVertex) const;

    // ---- element resets and numbering
    void resetVertexData(bool renumber);
    void resetEdgeData(bool renumber);
    void resetFaceData(bool renumber);
    // Frees the per-vertex, per-edge and per-face tables of this complex and of its quasi-dual (a
    // few dozen megabytes on a mesh of 40,000 vertices), once nothing reads them: the patch layout
    // has taken what it needs, and the export reads the complex only up to the quasi-dual's phase.
    // The queries then answer as for an element outside the table; a later reset or setter grows a
    // table again.
    void releaseElementTables();
    void resetVertex(vxGeom::TopoMeshVertex v, bool renumber);
    void resetEdge(vxGeom::TopoMeshEdge e, bool renumber);
    void resetFace(vxGeom::TopoMeshFace f, bool renumber);
    void assignVertexIndex(vxGeom::TopoMeshVertex v);
    void assignEdgeIndex(vxGeom::TopoMeshEdge e);
    void assignFaceIndex(vxGeom::TopoMeshFace f);

    // The quasi-dual twin over the same mesh, sharing the element indices.
    void createDual();
    // Stores the wave gradient on every face; the face count.
    int computeFaceGradients();
    void checkArcs();
    void checkNodes();

    // ---- editing (MSCArc.cpp)
    // A new arc at the node on start (which must exist), registered at start and in the node's
    // list, and in arcs() when addToList.
    MSCArc* createArc(vxGeom::TopoMeshVertex start, bool ascending, bool addToList);
    MSCArc* createArcFromPath(vxGeom::TopoMeshVertex start, vx::vector<vxGeom::TopoMeshVertex> const& path, int from,
                              int to, bool ascending, bool addToList);
    MSCArc* createArcAlongLoop(vxGeom::TopoMeshVertex start, vx::vector<vxGeom::TopoMeshVertex> const& loop, int from,
                               int stop, int step, bool ascending, bool addToList);
    void extendArcAlongPath(MSCArc* arc, vx::vector<vxGeom::TopoMeshVertex> const& path, int from, int to,
                            bool backwards);
    void deleteArc(MSCArc* arc, bool updateDeepests, bool deleteEmptyEnd, bool deferred);
    // Keeps the first keep vertices (keep >= 1; nothing when keep >= the vertex count).
    void truncateArc(MSCArc* arc, int keep, bool deleteEmptyEnd);
    MSCNode* createNode(vxGeom::TopoMeshVertex v, int type, MSCArc* arc);
    // Take the arc or node out of arcs() or nodes() (without freeing it); nothing when it is not
    // listed.
    void unlistArc(MSCArc* arc);
    void unlistNode(MSCNode* node);
    // Puts a new node into nodes() and registers it at its vertex.
    void listNode(MSCNode* node);
    // Takes the node out of nodes() and frees it; its vertex loses the node (its type stays).
    void freeNode(MSCNode* node);
    void updateVertexType(vxGeom::TopoMeshVertex v, vxGeom::TopoMeshEdge excluded);
    void updateDeepestTypes(MSCArc* arc);
    bool isArcMeetingVertex(vxGeom::TopoMeshVertex v, bool byArcs);
    // Moves a maximum or minimum node onto the neighbour t of its vertex, its arcs following; true
    // when the node was merged into another node (and freed). Every check runs before anything is
    // written: a refused move throws and leaves the complex as it was.
    bool moveNode(MSCNode* node, vxGeom::TopoMeshVertex t);

    // ---- the quasi-dual (MSCQuasiDualMSC.cpp); called on the primal, which owns the quasi-dual
    // made by createDual
    void buildQuasiDual();
    void seedQuasiDualNodes();
    void buildCellDiagonals(vx::vector<MSCCell*> const& skipped);
    void traceCellDiagonal(MSCCell* cell, MSCNode* minimum, MSCNode* maximum);
    // Splits every arc-free inner edge of the cell; the new vertices join its free vertices, the
    // new faces its faces. Appends what it made to the three lists.
    void refineCellInterior(MSCCell* cell, vx::vector<vxGeom::TopoMeshVertex>& madeVertices,
                            vx::vector<vxGeom::TopoMeshFace>& madeFaces, vx::vector<vxGeom::TopoMeshEdge>& madeEdges);
    void removePotentialTShapeCells();
    // Removes a quasi-dual cell: links, arcs bounding nothing any more, nodes left without arcs;
    // later cells move down and are renumbered.
    void deleteCell(MSCCell* cell);
    void logQuasiDualStatistics();
    void tessellateSmallQuasiDualCells();

    // ---- persistence simplification (MSCPersistenceSimplification.cpp)
    // Appends the saddle's candidates of the kind (see the source for the rules).
    // fanSorted: the saddle's arcs are in fan order already (sortArcs ran, nothing changed since).
    void collectSaddleCandidates(MSCNode* saddle, CandidateList& list, int kind, bool fanSorted = false);
    // Empties the list, collects every saddle's candidates and sorts them; true when any.
    bool collectAllCandidates(CandidateList& list, int kind);
    // Kinds 2 to 7 by the interior rules, kind 9 by the boundary cases; a null arc for none.
    SimplificationCandidate classifyCandidate(MSCArc* arc, int kind);
    SimplificationCandidate classifyInteriorCandidate(MSCArc* arc, int kind);
    SimplificationCandidate classifyBoundaryCandidate(MSCArc* arc);
    SimplificationCandidate classifyPinchedSaddleCandidate(MSCArc* arc);
    // Renews the candidates after the arc was rerouted (a junction at its start is resolved first).
    void updateCandidatesOfArc(CandidateList& list, MSCArc* arc, int kind);
    // Deletes an interior saddle with all its arcs (candidates erased, the valence-one candidates of
    // the saddles at the far nodes collected again); the node and its star are freed.
    void deleteSaddleAndArcs(CandidateList& list, MSCNode* saddle);
    // Deletes every arc of the saddle and resets its vertex; the node stays (unlisted by the caller).
    void deleteSaddleArcs(CandidateList& list, MSCNode* saddle, MSCNode* removed, int kind);
    // The boundary saddles a boundary case removes between two of the saddle's extrema (listed in
    // out); false when the case's preconditions fail (MSCBoundaryRepair.cpp).
    bool removeBoundarySaddlesBetween(MSCNode* saddle, OrderedEnds const& ordered, vx::vector<MSCNode*>& out,
                                      CandidateList& list, int boundaryCase);

    // ---- diagnostics
    void setProblemPoint(vxLinear::Point const& p) { m_problemPoint = p; }
    void setProblemEndPoint(vxLinear::Point const& p) { m_problemEndPoint = p; }
    void appendProblemPath(vxLinear::Point const& p) { m_problemPath.push_back(p); }

    // Members (see the header comment).
    vx::list<MSCNode*> m_nodes;
    vx::list<MSCArc*> m_arcs;
    vx::vector<MSCCell*> m_cells;
    vx::vector<int> m_vertexTypes;
    vx::vector<vx::vector<MSCArc*>> m_vertexArcs;
    vx::vector<MSCNode*> m_vertexNodes;
    vx::vector<vx::vector<MSCArc*>> m_edgeArcs;
    vx::vector<MSCCell*> m_faceCells;
    unsigned m_vertexIndexCount = 0;
    unsigned m_edgeIndexCount = 0;
    unsigned m_faceIndexCount = 0;
    MSCImp* m_dual = nullptr;
    bool m_ownsDual = false;
    vx::list<VertexStar> m_saddles;
    // Told of every arc just before it is freed (while set): the simplification drops the arc's
    // candidates so that none is left pointing to freed memory.
    std::function<void(MSCArc*)> m_arcFreed;
    // Set while the cells are built for good (the quasi-dual is made from them): a disc of more
    // than two saddles is then cut into quads instead of being left out. The builds inside the
    // simplification leave such cells out, and the steps there work around them.
    bool m_cutCellsOfManySaddles = false;
    // Set while the cells are built only to be read (the local transformations): the arcs that
    // bound no cell that was kept stay, so that no saddle loses a separatrix to a cell that was
    // left out of that build.
    bool m_keepArcsOfLostCells = false;
    // The candidate collection running, 0 when none (numbered from 1 by m_fanCollections).
    // Collecting candidates edits nothing in the complex, so a saddle's fan put in order during a
    // collection is still in order when a rule reads it again before the collection ends.
    std::uint64_t m_fanCollection = 0;
    std::uint64_t m_fanCollections = 0;
    vxLinear::Point m_problemPoint;
    vxLinear::Point m_problemEndPoint;
    vx::vector<vxLinear::Point> m_problemPath;

  private:
    vxGeom::TopoMesh* m_mesh;
    bool m_isQuasiDual = false;
};

// ---- free queries and operations on the complex

// The last arc of e, or of e's twin when e has none; null when neither has an arc.
GL_EXPORT MSCArc* EdgeOnArc(MSCImp const& complex, vxGeom::TopoMeshEdge e);
// v's arc vector is not empty.
GL_EXPORT bool VertexOnArc(MSCImp const& complex, vxGeom::TopoMeshVertex v);
// The order of the saddle list: lower wave values first; values within (-1e-6, 5e-7] of each other
// are ordered by creation, like compareWaveValue. Single precision.
GL_EXPORT bool lessByWave(vxGeom::TopoMeshVertex a, vxGeom::TopoMeshVertex b);
// Deletes arcs that all start at one saddle node; the node goes too (its star freed, its vertex
// re-typed) when no arc is left at it.
GL_EXPORT void RemoveSaddleArcs(MSCImp& complex, vx::vector<MSCArc*> const& arcs);
// Frees every node without arcs (and the star of such a saddle); the vertices are re-typed.
GL_EXPORT void RemoveIsolatedNodes(MSCImp& complex);
// Consistency checks; the first failure sets the diagnostics and throws.
GL_EXPORT void CheckArc(MSCImp& complex, MSCArc const* arc);
GL_EXPORT void CheckNode(MSCImp& complex, MSCNode const* node);
// Keeps the first occurrence of each value, in order; true when there was no duplicate.
template <class T> bool removeDuplicates(vx::vector<T>& values) {
    vx::vector<T> kept;
    kept.reserve(values.size());
    for (T const& x : values) {
        bool seen = false;
        for (T const& y : kept)
            if (y == x) {
                seen = true;
                break;
            }
        if (!seen) kept.push_back(x);
    }
    bool const unique = kept.size() == values.size();
    values.swap(kept);
    return unique;
}
// The one-ring of a vertex (neighbours and the half-edges to them, in fan order) and its face fan
// (the faces of those half-edges and each face's side opposite the vertex).
struct VertexFan {
    vx::vector<vxGeom::TopoMeshVertex> ring;
    vx::vector<vxGeom::TopoMeshEdge> spokes;
    vx::vector<vxGeom::TopoMeshFace> faces;
    vx::vector<vxGeom::TopoMeshEdge> opposite;
    explicit VertexFan(vxGeom::TopoMeshVertex v) {
        oneRing(v, ring, spokes);
        faceFan(v, faces, opposite);
    }
};

// The position of v in a one-ring (or any vertex list), -1 when absent.
GL_EXPORT int ringIndex(vx::vector<vxGeom::TopoMeshVertex> const& ring, vxGeom::TopoMeshVertex v);
// The mean wave value of v's one-ring neighbours (v's own value when it has none).
GL_EXPORT float meanRingWave(vxGeom::TopoMeshVertex v);
// ((x % n) + n) % n: an index modulo n that stays in [0, n) for negative x.
inline int wrapIndex(int x, int n) { return n > 0 ? ((x % n) + n) % n : 0; }

// Sets the problem point to v's position and throws a GridlaneError with the given function,
// file and line.
[[noreturn]] GL_EXPORT void throwAtVertex(MSCImp& complex, vxGeom::TopoMeshVertex v, char const* function,
                                          char const* file, int line, char const* message);

// ---- mesh changes inside the complex (MSCImp.cpp)

// Splits half-edge e of face f at p: the new vertex w (mean wave value, fresh indices in the
// complex and its quasi-dual, interpolated origins) is joined to the third corners of both faces.
// The edge must carry no arc (an arc along it would be broken): such a split throws.
GL_EXPORT void splitEdge(vxGeom::TopoMeshVertex& w, MSCImp& complex, vxGeom::TopoMeshFace f,
                         vxGeom::TopoMeshEdge e, vxLinear::Point const& p);
GL_EXPORT void splitEdgeAtMidpoint(vxGeom::TopoMeshVertex& w, MSCImp& complex, vxGeom::TopoMeshFace f,
                                   vxGeom::TopoMeshEdge e, vx::vector<vxGeom::TopoMeshFace>& faces,
                                   vx::vector<vxGeom::TopoMeshVertex>& vertices,
                                   vx::vector<vxGeom::TopoMeshEdge>& edges);
// Splits e at its midpoint; when e joins a saddle and one of its deepests, the new vertex takes
// the deepest's place in the saddle's star. The new vertex.
GL_EXPORT vxGeom::TopoMeshVertex splitEdgeMovingDeepest(MSCImp& complex, vxGeom::TopoMeshEdge e);
// Inserts a vertex at the centroid of triangle f; the new vertex.
GL_EXPORT vxGeom::TopoMeshVertex splitFace(MSCImp& complex, vxGeom::TopoMeshFace f);

// ---- regions (MSCImp.cpp)

// Gathers the faces reachable from seed without crossing an arc; see the source for the vertex
// rules. boundaryMode: 0 interior vertices only, 1 boundary only, 2 either, other values none.
GL_EXPORT void collectRegion(MSCImp& complex, vxGeom::TopoMeshFace seed, MSCCell* cell,
                             vx::vector<vxGeom::TopoMeshVertex>& vertices, vx::vector<vxGeom::TopoMeshFace>& faces,
                             vx::vector<vxGeom::TopoMeshEdge>& edges, bool excludeDeepest, bool ascending,
                             int boundaryMode);
GL_EXPORT void refineRegion(MSCImp& complex, vxGeom::TopoMeshFace seed, MSCCell* cell,
                            vx::vector<vxGeom::TopoMeshEdge> const& keepEdges,
                            vx::vector<vxGeom::TopoMeshVertex>& V, vx::vector<vxGeom::TopoMeshFace>& Fs,
                            vx::vector<vxGeom::TopoMeshEdge>& Es, vx::vector<vxGeom::TopoMeshVertex>& V2,
                            vx::vector<vxGeom::TopoMeshFace>& Fs2, vx::vector<vxGeom::TopoMeshEdge>& Es2,
                            bool excludeDeepest, bool ascending);
GL_EXPORT void collectRegionArcs(MSCImp& complex, vx::vector<vxGeom::TopoMeshFace> const& faces,
                                 vx::vector<MSCArc*>& arcs);

} // namespace Gridlane
