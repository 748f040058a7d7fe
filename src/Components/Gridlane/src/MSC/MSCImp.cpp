/*
 * Runs the steps that build a complex over a triangle mesh and keeps the tables that tie vertices,
 * edges and faces to its types, arcs, nodes and cells. Each mesh element carries one index, and a
 * complex and its quasi-dual look it up in tables of their own, so the two can describe the same
 * mesh side by side. A step answers false when a GridlaneError is thrown inside it, while the
 * checks and mesh splits throw to their caller. Splits number the new elements in both complexes
 * and pass on cells, wave values and gradients, and region refinement is built on them. Marks left
 * on the mesh by a region search are shared state and must be back at -1 before the next search.
 */
#include "MSC/MSCImp.h"

#include <algorithm>
#include <cfloat>
#include <unordered_set>

#include "Log.h"
#include "MeshUtilities.h"
#include "MeshWalks.h"
#include "MSC/MSCBuildMSCTopology.h"
#include "MSC/MSCClassifyVertices.h"
#include "MSC/MSCFindPaths.h"
#include "MSC/MSCFixBadSaddles.h"
#include "MSC/MSCFixMissingPaths.h"
#include "MSC/MSCLocalTransformation.h"
#include "MSC/MSCPersistenceSimplification.h"
#include "MSC/MSCSplitMonkeySaddles.h"
#include "Parameters.h"
#include "MSC/MSCTraceBoundaryPaths.h"
#include "VertexOrigin.h"

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;

namespace Gridlane {

namespace {

// Stands for "no point recorded": both problem points start with it and keep it until a failing
// check stores a real position.
Point const kUnsetPoint(double(FLT_MAX), double(FLT_MAX), double(FLT_MAX));

// The new size of a table that must hold index i: at least 2n + 1, and enough for i.
std::size_t grownSize(std::size_t n, std::size_t i) { return std::max<std::size_t>(2 * n + 1, i + 1); }

// A negative index means the element has no number, and the table is left alone. Otherwise size 10
// grows to 21 for index 10 and to 51 for index 50, so indices handed out one by one rarely cause a
// resize. A resize may move the entries, so a reference from getVertexArcs or getEdgeArcs must not
// be held across a call that can number new elements.
template <class T> void growFor(vx::vector<T>& table, int index) {
    if (index < 0) return;
    if (std::size_t(index) >= table.size()) table.resize(grownSize(table.size(), std::size_t(index)));
}

template <class T> bool inTable(vx::vector<T> const& table, int index) {
    return index >= 0 && std::size_t(index) < table.size();
}

// Runs a step; a thrown error is logged and freed and the step answers false.
template <class Fn> bool guardedStep(Fn&& fn) {
    try {
        // Only a thrown GridlaneError pointer is caught; other exceptions pass through. What fn
        // changed before the throw stays changed, so false means a step that stopped part way, not
        // one that was undone.
        fn();
    } catch (GridlaneError* error) {
        error->log();
        delete error;
        return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and destruction

MSCImp::MSCImp(vxGeom::TopoMesh* mesh)
    : m_problemPoint(kUnsetPoint), m_problemEndPoint(kUnsetPoint), m_mesh(mesh) {}

MSCImp::~MSCImp() {
    if (m_ownsDual && m_dual) {
        // The dual points back at this complex. With both fields cleared its destructor skips this
        // block, so it cannot delete the complex that is deleting it.
        m_dual->m_dual = nullptr;
        m_dual->m_ownsDual = false;
        delete m_dual;
        m_dual = nullptr;
    }
    // These three lists own their elements; the per-vertex, per-edge and per-face tables hold
    // plain pointers to the same objects.
    for (MSCArc* a : m_arcs) delete a;
    for (MSCNode* n : m_nodes) delete n;
    for (MSCCell* c : m_cells) delete c;
    m_arcs.clear();
    m_nodes.clear();
    m_cells.clear();
    // The stars belong to the mesh's vertex slots, which outlive the complex; the primal frees
    // them so that no star outlives the complex that made it. A quasi-dual leaves them alone.
    if (!m_isQuasiDual && m_mesh) {
        for (TopoMeshVertex v : m_mesh->vertices()) {
            if (VertexStar* star = getVertexStar(v)) {
                delete star;
                setVertexStar(v, nullptr);
            }
        }
    }
}

bool MSCImp::implementsPhase(int phase) {
    // Every step of the complex is there; 36 to 46 pass the complex on for now.
    return phase >= 30 && phase <= 48;
}

// ---------------------------------------------------------------------------------------------
// Steps

bool MSCImp::classifyVertices() {
    // A quasi-dual made from an earlier classification no longer fits the new one and is dropped
    // before the step runs. If m_ownsDual is false the pointer is only forgotten, because the
    // other complex belongs to someone else.
    if (m_ownsDual && m_dual) {
        m_dual->m_dual = nullptr;
        delete m_dual;
    }
    m_dual = nullptr;
    m_ownsDual = false;
    return guardedStep([&] {
        classifyAllVertices(*this);
        computeFaceGradients();
    });
}

bool MSCImp::splitMonkeySaddles() {
    return guardedStep([&] { SplitMonkeySaddles(*this); });
}

bool MSCImp::removeBadSaddles() {
    return guardedStep([&] { RemoveBadSaddles(*this); });
}

bool MSCImp::traceMSCPaths() {
    m_saddles.clear();
    for (TopoMeshVertex v : m_mesh->vertices()) {
        if (VertexStar const* star = getVertexStar(v)) {
            // The list gets a star of its own for each saddle, with the wedges copied from the
            // star on the mesh. persistenceSimplification works on this same list, so tracing has
            // to run before it, and each new trace rebuilds the list from the stars.
            VertexStar copy(v);
            copy.m_wedges = star->m_wedges;
            m_saddles.push_back(std::move(copy));
        }
    }
    // list::sort is a stable merge sort: the tolerance order is not a strict weak order, and a
    // stable merge keeps the result defined by the input order.
    m_saddles.sort([](VertexStar const& a, VertexStar const& b) { return lessByWave(a.vertex(), b.vertex()); });
    return guardedStep([&] { TraceMSCPaths(*this, m_saddles); });
}

bool MSCImp::improveQuality() {
    return guardedStep([&] { ImproveQuality(*this, 0); });
}
// The simplification is not part of this build yet: its phases pass the complex on unchanged,
// saying so, so that the phases after them can run.
bool MSCImp::persistenceSimplification(int mode, Parameters const* parameters) {
    // A null pointer selects the defaults, which go through FixIllegalParameters first; parameters
    // given by the caller are used as they are. The local object lives until the step has
    // returned, so pointing at it is fine.
    Parameters defaults;
    if (!parameters) {
        defaults.FixIllegalParameters();
        parameters = &defaults;
    }
    return guardedStep([&] { PersistenceSimplification(*this, m_saddles, mode, *parameters); });
}
bool MSCImp::traceBoundaryPaths() {
    return guardedStep([&] { TraceBoundaryPaths(*this); });
}
bool MSCImp::fixMissingPaths() {
    return guardedStep([&] { FixMissingPaths(*this); });
}
bool MSCImp::calculateTopology() {
    // The flag is up only around this build. guardedStep turns a GridlaneError into false, so the
    // line that lowers the flag is reached after such a failure as well.
    m_cutCellsOfManySaddles = true;
    bool const ok = guardedStep([&] { BuildMSCTopology(*this); });
    m_cutCellsOfManySaddles = false;
    return ok;
}
bool MSCImp::computeQuasiDual() {
    // An existing m_dual counts as done. On a quasi-dual m_dual is its primal, so the call returns
    // here and no dual of a dual is made.
    if (m_dual) return true;
    createDual();
    return guardedStep([&] { buildQuasiDual(); });
}

// ---------------------------------------------------------------------------------------------
// Export

MSC const* MSCImp::quasiDual() const { return m_ownsDual ? m_dual : nullptr; }

void MSCImp::listNodes(vx::vector<MSCNode const*>& out) const { out.assign(m_nodes.begin(), m_nodes.end()); }
TopoMeshVertex MSCImp::nodeVertex(MSCNode const* node) const { return node ? node->vertex() : TopoMeshVertex(); }
// The index is used without a range test, here and in cellArcs and cellVertices, so the caller
// must keep it within m_cells. What out held before is replaced.
void MSCImp::cellNodes(int cell, vx::vector<MSCNode const*>& out) const {
    MSCCell const* const c = m_cells[std::size_t(cell)];
    out.assign(c->m_nodes.begin(), c->m_nodes.end());
}
void MSCImp::cellArcs(int cell, vx::vector<MSCArc const*>& out) const {
    MSCCell const* const c = m_cells[std::size_t(cell)];
    out.assign(c->m_arcs.begin(), c->m_arcs.end());
}
vx::vector<TopoMeshVertex> const& MSCImp::cellVertices(int cell) const { return m_cells[std::size_t(cell)]->m_vertices; }
vx::vector<TopoMeshVertex> const& MSCImp::arcVertices(MSCArc const* arc) const { return arc->vertices(); }

int MSCImp::getVertexType(TopoMeshVertex v) const {
    int const i = getVertexTableIndex(v);
    // An index outside the table reads as eUnclassified, which is not the eRegular that
    // resetVertex writes; a vertex without a number is therefore not mistaken for a regular one.
    return inTable(m_vertexTypes, i) ? m_vertexTypes[std::size_t(i)] : eUnclassified;
}

void MSCImp::visitArcs(ArcVisitor const& visit) const {
    // The visitor receives a pointer into the arc's own vertex list, good only as long as that arc
    // is not changed.
    for (MSCArc const* arc : m_arcs)
        visit(arc->isAscending(), arc->vertices().data(), int(arc->vertices().size()));
}

// ---------------------------------------------------------------------------------------------
// Tables

void MSCImp::setVertexType(TopoMeshVertex v, int type) {
    int const i = getVertexTableIndex(v);
    growFor(m_vertexTypes, i);
    if (i >= 0) m_vertexTypes[std::size_t(i)] = type;
}

MSCNode* MSCImp::getVertexNode(TopoMeshVertex v) const {
    int const i = getVertexTableIndex(v);
    return inTable(m_vertexNodes, i) ? m_vertexNodes[std::size_t(i)] : nullptr;
}

void MSCImp::setVertexNode(TopoMeshVertex v, MSCNode* node) {
    int const i = getVertexTableIndex(v);
    growFor(m_vertexNodes, i);
    if (i >= 0) m_vertexNodes[std::size_t(i)] = node;
}

vx::vector<MSCArc*>& MSCImp::getVertexArcs(TopoMeshVertex v) {
    int const i = getVertexTableIndex(v);
    growFor(m_vertexArcs, i);
    if (i >= 0) return m_vertexArcs[std::size_t(i)];
    // A vertex without a number gets this scratch list, one per thread and emptied at each such
    // call. Callers can use the reference without a test, but what they write to it is lost.
    static thread_local vx::vector<MSCArc*> none;
    none.clear();
    return none;
}

// The arc added last speaks for the vertex: acceptsArcEnd and the merge vertex tests read the
// direction from this one alone, so the order of the list matters.
MSCArc* MSCImp::getVertexArc(TopoMeshVertex v) const {
    int const i = getVertexTableIndex(v);
    if (!inTable(m_vertexArcs, i)) return nullptr;
    vx::vector<MSCArc*> const& arcs = m_vertexArcs[std::size_t(i)];
    return arcs.empty() ? nullptr : arcs.back();
}

void MSCImp::addVertexArc(TopoMeshVertex v, MSCArc* arc) {
    vx::vector<MSCArc*>& arcs = getVertexArcs(v);
    // A null arc is the request to empty the list, not an entry.
    if (!arc) {
        arcs.clear();
        return;
    }
    // Keeping each arc once makes the size of the list the number of different arcs through the
    // vertex, which isMergeVertex and CheckNode rely on.
    if (std::find(arcs.begin(), arcs.end(), arc) == arcs.end()) arcs.push_back(arc);
}

void MSCImp::removeVertexArc(TopoMeshVertex v, MSCArc const* arc) {
    int const i = getVertexTableIndex(v);
    if (!inTable(m_vertexArcs, i)) return;
    vx::vector<MSCArc*>& arcs = m_vertexArcs[std::size_t(i)];
    auto it = std::find(arcs.begin(), arcs.end(), arc);
    // erase keeps the order of the others, so getVertexArc then answers the most recently added
    // arc that is left.
    if (it != arcs.end()) arcs.erase(it);
}

vx::vector<MSCArc*>& MSCImp::getEdgeArcs(TopoMeshEdge e) {
    // Unlike getVertexArcs this does not grow its table: an index outside it is an error here,
    // while getEdgeArc answers null for the same edge and addEdgeArc makes room.
    int const i = getEdgeIndex(e);
    if (!inTable(m_edgeArcs, i))
        throwGridlaneError("Gridlane::MSCImp::getEdgeArcs", mscfile::kImp, 449, "edgeIndex is invalid");
    return m_edgeArcs[std::size_t(i)];
}

MSCArc* MSCImp::getEdgeArc(TopoMeshEdge e) const {
    int const i = getEdgeIndex(e);
    if (!inTable(m_edgeArcs, i)) return nullptr;
    vx::vector<MSCArc*> const& arcs = m_edgeArcs[std::size_t(i)];
    return arcs.empty() ? nullptr : arcs.back();
}

void MSCImp::addEdgeArc(TopoMeshEdge e, MSCArc* arc) {
    int const i = getEdgeIndex(e);
    growFor(m_edgeArcs, i);
    if (i < 0) return;
    // Both half-edges carry the same index, so the twin shares this vector.
    vx::vector<MSCArc*>& arcs = m_edgeArcs[std::size_t(i)];
    if (!arc) {
        arcs.clear();
        return;
    }
    if (std::find(arcs.begin(), arcs.end(), arc) == arcs.end()) arcs.push_back(arc);
}

void MSCImp::removeEdgeArc(TopoMeshEdge e, MSCArc const* arc) {
    int const i = getEdgeIndex(e);
    if (!inTable(m_edgeArcs, i)) return;
    vx::vector<MSCArc*>& arcs = m_edgeArcs[std::size_t(i)];
    auto it = std::find(arcs.begin(), arcs.end(), arc);
    if (it != arcs.end()) arcs.erase(it);
}

MSCCell* MSCImp::getFaceCell(TopoMeshFace f) const {
    int const i = getFaceIndex(f);
    return inTable(m_faceCells, i) ? m_faceCells[std::size_t(i)] : nullptr;
}

void MSCImp::setFaceCell(TopoMeshFace f, MSCCell* cell) {
    int const i = getFaceIndex(f);
    growFor(m_faceCells, i);
    if (i >= 0) m_faceCells[std::size_t(i)] = cell;
}

MSCArc* EdgeOnArc(MSCImp const& complex, TopoMeshEdge e) {
    if (!e) return nullptr;
    if (MSCArc* a = complex.getEdgeArc(e)) return a;
    TopoMeshEdge const t = e->twin();
    return t ? complex.getEdgeArc(t) : nullptr;
}

bool VertexOnArc(MSCImp const& complex, TopoMeshVertex v) { return complex.getVertexArc(v) != nullptr; }

// ---------------------------------------------------------------------------------------------
// Type and arc queries

bool MSCImp::isSaddleDeepestType(TopoMeshVertex v, bool ascending) const {
    // A saddle's first step can land on an extremum directly, so a maximum counts as an ascending
    // deepest vertex and a minimum as a descending one.
    int const t = getVertexType(v);
    return ascending ? (t == eMaximum || t == eAscendingSaddleDeepest) : (t == eMinimum || t == eDescendingSaddleDeepest);
}

bool MSCImp::isOppositeEndOrSaddle(TopoMeshVertex v, bool ascending) const {
    return isSaddleDeepestType(v, !ascending) || isSaddle(v);
}

bool MSCImp::acceptsArcEnd(TopoMeshVertex v, bool ascending) const {
    if (isSaddleDeepestType(v, ascending)) return true;
    // The order of the tests matters: a saddle may carry arcs of the wanted direction, and without
    // this line the test below would let a path end on it. What remains is a vertex already on an
    // arc, which is accepted if its latest arc runs the same way; a vertex with no arc is refused.
    if (isSaddle(v)) return false;
    MSCArc const* last = getVertexArc(v);
    return last && last->isAscending() == ascending;
}

namespace {
bool isMergeVertex(MSCImp const& c, TopoMeshVertex v, bool ascending) {
    MSCArc const* last = c.getVertexArc(v);
    if (!last || last->isAscending() != ascending) return false;
    // Where a node stands only a junction counts, so an extremum that several arcs reach is no
    // merge vertex. Without a node, two different arcs through the vertex are enough.
    if (MSCNode const* node = c.getVertexNode(v)) return node->type() == MSCNode::eJunction;
    int const i = getVertexTableIndex(v);
    return inTable(c.m_vertexArcs, i) && c.m_vertexArcs[std::size_t(i)].size() >= 2;
}
} // namespace

bool MSCImp::isAscendingMergeVertex(TopoMeshVertex v) const { return isMergeVertex(*this, v, true); }
bool MSCImp::isDescendingMergeVertex(TopoMeshVertex v) const { return isMergeVertex(*this, v, false); }

bool MSCImp::isSaddleDeepestEdge(TopoMeshVertex a, TopoMeshVertex b) const {
    // The saddle's star decides, not d's type: a wedge's deepest may be an extremum itself (type 4
    // or 5), and splitting the edge to it would leave the star a first step that is no neighbour.
    auto oneWay = [&](TopoMeshVertex s, TopoMeshVertex d) {
        if (!isSaddle(s)) return false;
        VertexStar const* star = getVertexStar(s);
        if (!star) return false;
        for (Wedge const& w : star->wedges())
            if (w.deepest() == d) return true;
        return false;
    };
    return oneWay(a, b) || oneWay(b, a);
}

bool MSCImp::isWedgeTraced(TopoMeshVertex v, VertexStar const* star, int wedge) const {
    if (!star || wedge < 0 || std::size_t(wedge) >= star->wedges().size()) return false;
    // A wedge counts as traced when the edge to its deepest vertex lies on an arc. If that vertex
    // is no longer a neighbour of v there is no such edge and the answer is false, which is why a
    // split of that edge has to update the star.
    TopoMeshEdge const e = getEdge(v, star->wedges()[std::size_t(wedge)].deepest());
    return e && EdgeOnArc(*this, e) != nullptr;
}

bool MSCImp::isEdgeFreeForPath(TopoMeshEdge e, bool ascending, bool testFarVertex) const {
    if (!e || EdgeOnArc(*this, e)) return false;
    if (isSaddleDeepestEdge(e->origin(), e->destination())) return false;
    if (!testFarVertex) return true;
    // This is the corner opposite e in e's own triangle: for e from a to b in triangle (a, b, o)
    // it is o. The half-edge passed in therefore decides which side is tested; its twin would look
    // at the corner across the edge.
    TopoMeshVertex const o = e->prev()->origin();
    MSCArc const* oArc = getVertexArc(o);
    TopoMeshVertex const oSaddle = oArc ? oArc->firstVertex() : TopoMeshVertex();
    vx::vector<TopoMeshVertex> ring;
    vx::vector<TopoMeshEdge> spokes;
    oneRing(o, ring, spokes);
    for (TopoMeshVertex n : ring) {
        // The saddle from which o's latest arc starts is let off, since that arc may well leave it
        // right beside o. If o carries no arc, oSaddle is null and one saddle in the ring is
        // enough to refuse the edge.
        if (isSaddle(n) && n != oSaddle) return false;
        if (ascending ? isMinimum(n) : isMaximum(n)) return false;
        if (ascending ? isDescendingMergeVertex(n) : isAscendingMergeVertex(n)) return false;
    }
    return true;
}

bool MSCArc::isBoundaryArc() const {
    if (!m_nodes[0] || !m_nodes[1]) return false;
    if (!m_nodes[0]->vertex()->onBoundary() || !m_nodes[1]->vertex()->onBoundary()) return false;
    // Two end nodes on the boundary are not enough, as an arc between them may cut across the
    // interior; a twin on one edge shows that it does.
    for (TopoMeshEdge e : m_edges)
        if (e->twin()) return false;
    return true;
}

int ringIndex(vx::vector<TopoMeshVertex> const& ring, TopoMeshVertex v) {
    auto it = std::find(ring.begin(), ring.end(), v);
    return it == ring.end() ? -1 : int(it - ring.begin());
}

float meanRingWave(TopoMeshVertex v) {
    vx::vector<TopoMeshVertex> ring;
    vx::vector<TopoMeshEdge> spokes;
    oneRing(v, ring, spokes);
    // The mean leaves out v's own value, which is used only when there are no neighbours.
    if (ring.empty()) return getVertexWaveValue(v);
    double sum = 0.0;
    for (TopoMeshVertex n : ring) sum += getVertexWaveValue(n);
    return float(sum / double(ring.size()));
}

bool lessByWave(TopoMeshVertex a, TopoMeshVertex b) {
    if (a == b) return false;
    float const wa = getVertexWaveValue(a), wb = getVertexWaveValue(b);
    // The tolerances differ on purpose of the comparison's two sides: take x at 0 and y at 8e-7.
    // For (x, y) neither limit is passed and the handles decide; for (y, x) the second limit is
    // passed and the answer is false. So such a pair is either ordered x before y or counts as
    // equal. Values more than 1e-6 apart are ordered by wave alone.
    if (wa < wb - 1e-6f) return true;
    if (wa > wb + 5e-7f) return false;
    return a < b;
}

// ---------------------------------------------------------------------------------------------
// Resets and numbering

void MSCImp::assignVertexIndex(TopoMeshVertex v) { setVertexTableIndex(v, int(m_vertexIndexCount++)); }
void MSCImp::assignEdgeIndex(TopoMeshEdge e) { setEdgeIndex(e, int(m_edgeIndexCount++)); }
void MSCImp::assignFaceIndex(TopoMeshFace f) { setFaceIndex(f, int(m_faceIndexCount++)); }

void MSCImp::resetVertex(TopoMeshVertex v, bool renumber) {
    // The number must be given first, because the type, arc and node tables below are reached
    // through it.
    if (renumber) assignVertexIndex(v);
    setVertexStar(v, nullptr);
    setVertexType(v, eRegular);
    getVertexArcs(v).clear();
    setVertexNode(v, nullptr);
    // This is a search mark, separate from the table index: collectRegion reads -1 as "not
    // collected yet", as it does for the edge and face labels that resetEdge and resetFace set.
    setVertexIndex(v, -1);
    setVertexVisited(v, false);
}

void MSCImp::resetEdge(TopoMeshEdge e, bool renumber) {
    if (renumber) assignEdgeIndex(e);
    int const i = getEdgeIndex(e);
    growFor(m_edgeArcs, i);
    if (i >= 0) m_edgeArcs[std::size_t(i)].clear();
    setEdgeLabel(e, -1);
}

void MSCImp::resetFace(TopoMeshFace f, bool renumber) {
    if (renumber) assignFaceIndex(f);
    setFaceLabel(f, -1);
    setFaceCell(f, nullptr);
}

void MSCImp::resetVertexData(bool renumber) {
    if (renumber) {
        // Numbers restart at zero and follow the mesh's own order. Reserving twice the present
        // count sets capacity, not size, and leaves room for vertices that later splits add before
        // the tables have to move.
        m_vertexIndexCount = 0;
        std::size_t const n = 2 * std::size_t(m_mesh->numVertices());
        m_vertexTypes.reserve(n);
        m_vertexArcs.reserve(n);
        m_vertexNodes.reserve(n);
    }
    for (TopoMeshVertex v : m_mesh->vertices()) resetVertex(v, renumber);
}

void MSCImp::resetEdgeData(bool renumber) {
    if (renumber) {
        m_edgeIndexCount = 0;
        m_edgeArcs.reserve(2 * std::size_t(m_mesh->numEdges()));
    }
    for (TopoMeshEdge e : m_mesh->edges()) resetEdge(e, renumber);
}

void MSCImp::resetFaceData(bool renumber) {
    if (renumber) {
        m_faceIndexCount = 0;
        m_faceCells.reserve(2 * std::size_t(m_mesh->numFaces()));
    }
    for (TopoMeshFace f : m_mesh->faces()) resetFace(f, renumber);
}

void MSCImp::releaseElementTables() {
    // Swapping with an empty temporary gives the memory back, which clear need not do. Arcs, nodes
    // and cells stay, but lookups by element now answer eUnclassified or null, and getEdgeArcs
    // throws.
    vx::vector<int>().swap(m_vertexTypes);
    vx::vector<vx::vector<MSCArc*>>().swap(m_vertexArcs);
    vx::vector<MSCNode*>().swap(m_vertexNodes);
    vx::vector<vx::vector<MSCArc*>>().swap(m_edgeArcs);
    vx::vector<MSCCell*>().swap(m_faceCells);
    // Only the owner passes the call on; the dual's m_dual points back here, and without the
    // ownership test the two would call each other without end.
    if (m_dual && m_ownsDual) m_dual->releaseElementTables();
}

void MSCImp::createDual() {
    MSCImp* dual = new MSCImp(m_mesh);
    m_dual = dual;
    dual->m_dual = this;
    m_ownsDual = true;
    dual->m_ownsDual = false;
    dual->m_isQuasiDual = true;
    // Both complexes must hand out the same number for the same new element, as the mesh stores
    // just one. With both counters at 100, the primal writes 100 and clears its slot 100, then the
    // dual writes 100 again and clears its own. If the counters drifted apart, the primal's
    // entries would lie under a number the mesh no longer holds.
    dual->m_vertexIndexCount = m_vertexIndexCount;
    dual->m_edgeIndexCount = m_edgeIndexCount;
    dual->m_faceIndexCount = m_faceIndexCount;
    dual->m_vertexTypes.resize(m_vertexTypes.size(), eUnclassified);
    dual->m_vertexNodes.resize(m_vertexNodes.size(), nullptr);
    dual->m_vertexArcs.resize(m_vertexArcs.size());
    dual->m_edgeArcs.resize(m_edgeArcs.size());
    dual->m_faceCells.resize(m_faceCells.size(), nullptr);
}

int MSCImp::computeFaceGradients() {
    int count = 0;
    for (TopoMeshFace f : m_mesh->faces()) {
        setFaceGradient(f, waveGradient(f));
        ++count;
    }
    return count;
}

// ---------------------------------------------------------------------------------------------
// Consistency checks

void CheckArc(MSCImp& complex, MSCArc const* arc) {
    static char const* const kFunction = "Gridlane::CheckArc";
    vx::vector<TopoMeshVertex> const& vs = arc->vertices();
    int const n = int(vs.size());
    auto pathOfArc = [&] {
        for (TopoMeshVertex v : vs) complex.appendProblemPath(v->point());
    };
    // Only inner vertices are tested, as the ends carry nodes. edges[k] must join vertices[k] and
    // vertices[k+1], in either direction. With four vertices iv runs over 1 and 2, so edges 0 and
    // 1 are compared and the pairs (1, 2) and (2, 3) must be neighbours. An arc of two vertices
    // has nothing to test.
    for (int iv = 1; iv + 1 < n; ++iv) {
        TopoMeshVertex const v = vs[std::size_t(iv)];
        if (!getEdge(v, vs[std::size_t(iv + 1)])) {
            complex.setProblemPoint(v->point());
            complex.setProblemEndPoint(vs[std::size_t(iv + 1)]->point());
            pathOfArc();
            throwGridlaneError(kFunction, mscfile::kImp, __LINE__, "!getEdge( vertices[iv], vertices[iv+1] )");
        }
        TopoMeshEdge const e = arc->edges()[std::size_t(iv - 1)];
        TopoMeshVertex const p = vs[std::size_t(iv - 1)];
        bool const joins = (e->origin() == p && e->destination() == v) || (e->origin() == v && e->destination() == p);
        if (!joins) {
            complex.setProblemPoint(v->point());
            complex.setProblemEndPoint(p->point());
            complex.appendProblemPath(e->origin()->point());
            complex.appendProblemPath(e->destination()->point());
            throwGridlaneError(kFunction, mscfile::kImp, __LINE__, "edges are not continuous");
        }
        char const* failure = nullptr;
        if (!complex.getVertexArc(v))
            failure = "msc->getVertexArc( vertices[iv] ) == NULL";
        else if (!(complex.isSaddleDeepest(v) || complex.isRegular(v)))
            failure = "!( msc->isSaddleDeepest( vertices[iv]) || msc->isRegular( vertices[iv] ) )";
        else if (complex.getVertexNode(v))
            failure = "msc->getVertexNode( vertices[iv] ) != NULL";
        else if (getVertexStar(v))
            failure = "getVertexStar( vertices[iv] ) != NULL";
        if (failure) {
            complex.setProblemPoint(v->point());
            pathOfArc();
            throwGridlaneError(kFunction, mscfile::kImp, __LINE__, "%s", failure);
        }
    }
}

void CheckNode(MSCImp& complex, MSCNode const* node) {
    static char const* const kFunction = "Gridlane::CheckNode";
    // The node's list and the vertex table are kept separately, so an arc rerouted in one and not
    // in the other shows up here as a difference in size. Only the counts are compared, not which
    // arcs they are.
    if (node->arcs().size() != complex.getVertexArcs(node->vertex()).size()) {
        complex.setProblemPoint(node->vertex()->point());
        throwGridlaneError(kFunction, mscfile::kImp, __LINE__,
                           "node->arcs().size() != msc->getVertexArcs( node->vertex() ).size()");
    }
    for (MSCArc const* arc : node->arcs()) {
        if (arc->node(0) == node || arc->node(1) == node) continue;
        complex.setProblemPoint(node->vertex()->point());
        if (arc->node(0)) complex.setProblemEndPoint(arc->node(0)->vertex()->point());
        if (arc->node(1)) complex.appendProblemPath(arc->node(1)->vertex()->point());
        throwGridlaneError(kFunction, mscfile::kImp, __LINE__,
                           "!( (*itaa)->node( 0 ) == node || ( *itaa)->node( 1 ) == node )");
    }
}

void MSCImp::checkArcs() {
    // There is no guardedStep around the check: the first broken arc ends the loop and the error
    // goes to the caller, with the problem point and path already stored.
    for (MSCArc const* a : m_arcs) CheckArc(*this, a);
}

void MSCImp::checkNodes() {
    for (MSCNode const* n : m_nodes) CheckNode(*this, n);
}

void throwAtVertex(MSCImp& complex, TopoMeshVertex v, char const* function, char const* file, int line,
                   char const* message) {
    // A null vertex leaves the problem point as it was. The message goes through "%s", so a
    // percent sign in it is not read as a format.
    if (v) complex.setProblemPoint(v->point());
    throwGridlaneError(function, file, line, "%s", message);
}

// ---------------------------------------------------------------------------------------------
// Mesh changes inside the complex

namespace {

// Resets an element made by a split in the complex and in its quasi-dual (which hand out the same
// indices).
void resetNewVertex(MSCImp& c, TopoMeshVertex v) {
    c.resetVertex(v, true);
    if (MSCImp* d = c.dual()) d->resetVertex(v, true);
}
void resetNewEdge(MSCImp& c, TopoMeshEdge e) {
    setEdgeWaveLengths(e, 0.0, 0.0);
    c.resetEdge(e, true);
    if (MSCImp* d = c.dual()) d->resetEdge(e, true);
}
void resetNewFace(MSCImp& c, TopoMeshFace f, MSCCell* cell, MSCCell* dualCell) {
    // resetFace sets the face's cell to null, so the cell has to be stored after it, here and for
    // the dual.
    c.resetFace(f, true);
    c.setFaceCell(f, cell);
    if (MSCImp* d = c.dual()) {
        d->resetFace(f, true);
        d->setFaceCell(f, dualCell);
    }
}
MSCCell* dualCellOf(MSCImp& c, TopoMeshFace f) { return c.dual() && f ? c.dual()->getFaceCell(f) : nullptr; }

void recomputeGradientsAround(TopoMeshVertex w) {
    vx::vector<TopoMeshFace> faces;
    vx::vector<TopoMeshEdge> opposite;
    faceFan(w, faces, opposite);
    for (TopoMeshFace f : faces) setFaceGradient(f, waveGradient(f));
}

// The face of the half-edge that runs from a to b (or null).
TopoMeshFace faceOfHalfEdge(TopoMeshVertex a, TopoMeshVertex b) {
    TopoMeshEdge const h = vxGeom::TopoMesh::findEdge(a, b);
    return h ? h->face() : TopoMeshFace();
}

} // namespace

void splitEdge(TopoMeshVertex& w, MSCImp& complex, TopoMeshFace f, TopoMeshEdge e, Point const& p) {
    static char const* const kFunction = "Gridlane::splitEdge";
    // e must be the half-edge inside f, not its twin, since the opposite corner and the cell are
    // read from e's side. Both refusals come before the first change, so a throw leaves mesh and
    // tables as they were.
    if (!f || !e || e->face() != f || f->numVertices() != 3)
        throwAtVertex(complex, e ? e->origin() : TopoMeshVertex(), kFunction, mscfile::kImp, __LINE__,
                      "The edge to split is not a side of the given triangle");
    // Arcs list their vertices and edges one by one, and a vertex put into the middle of such an
    // edge would be missing from them. The edge may be free in one complex and taken in the other,
    // so both are asked.
    if (EdgeOnArc(complex, e) || (complex.dual() && EdgeOnArc(*complex.dual(), e)))
        throwAtVertex(complex, e->origin(), kFunction, mscfile::kImp, __LINE__,
                      "An edge that carries an arc cannot be split");
    // What the old edge and its two triangles know is read before the split; afterwards e ends at
    // the new vertex and these walks would give other elements.
    TopoMeshVertex const a = e->origin(), b = e->destination();
    TopoMeshVertex const o = e->prev()->origin();
    TopoMeshEdge const t = e->twin();
    TopoMeshFace const g = t ? t->face() : TopoMeshFace();
    TopoMeshVertex const o2 = g ? t->prev()->origin() : TopoMeshVertex();
    int const curveType = getEdgeCurveType(e);
    bool const swappable = isEdgeSwappable(e);
    MSCCell* const cellF = complex.getFaceCell(f);
    MSCCell* const cellG = g ? complex.getFaceCell(g) : nullptr;
    MSCCell* const dualCellF = dualCellOf(complex, f);
    MSCCell* const dualCellG = dualCellOf(complex, g);

    vxGeom::TopoMesh& mesh = *complex.mesh();
    w = mesh.subdivideEdge(e, p);
    resetNewVertex(complex, w);
    setVertexCorner(w, false);
    setVertexBridge(w, isVertexBridge(a) && isVertexBridge(b));

    // With w on the edge, f has the corners a, w, b and o, and the diagonal from o to w makes it
    // two triangles again. The face across the edge is cut the same way, so an inner edge turns
    // two triangles into four and a boundary edge turns one into two.
    TopoMeshEdge const diagonal = mesh.subdivideFace(f, o, w);
    TopoMeshEdge const diagonal2 = g ? mesh.subdivideFace(g, w, o2) : TopoMeshEdge();

    TopoMeshEdge const aw = vxGeom::TopoMesh::findEdge(a, w);
    TopoMeshEdge const wb = vxGeom::TopoMesh::findEdge(w, b);
    TopoMeshEdge const wa = vxGeom::TopoMesh::findEdge(w, a);
    // Both parts of the old edge keep its curve type and swap flag; the diagonals run inside the
    // old triangles and inherit neither.
    for (TopoMeshEdge half : {aw, wb}) {
        if (!half) continue;
        setEdgeCurveType(half, curveType);
        setEdgeSwappable(half, swappable);
    }
    for (TopoMeshEdge d : {diagonal, diagonal2}) {
        if (!d) continue;
        setEdgeCurveType(d, 0);
        setEdgeSwappable(d, true);
    }
    // The mean does not depend on p, which fits the midpoint that both callers here pass: ends at
    // 0.2 and 0.6 give 0.4. It has to be set before the gradients around w are computed, because
    // they read it.
    setVertexWaveValue(w, 0.5f * (getVertexWaveValue(a) + getVertexWaveValue(b)));

    // The half-edges the split made get fresh indices (an edge index covers both halves).
    if (wb) resetNewEdge(complex, wb);
    if (wa) resetNewEdge(complex, wa);
    for (TopoMeshEdge d : {diagonal, diagonal2}) {
        if (!d) continue;
        resetNewEdge(complex, d);
        if (d->twin()) resetNewEdge(complex, d->twin());
    }

    // The faces cut off the old ones take the old faces' cells, each complex its own.
    if (TopoMeshFace const fa = faceOfHalfEdge(a, w)) resetNewFace(complex, fa, cellF, dualCellF);
    if (g)
        if (TopoMeshFace const ga = faceOfHalfEdge(w, a)) resetNewFace(complex, ga, cellG, dualCellG);

    recomputeGradientsAround(w);
    setVertexOrigin(w, a, b);
}

void splitEdgeAtMidpoint(TopoMeshVertex& w, MSCImp& complex, TopoMeshFace f, TopoMeshEdge e,
                         vx::vector<TopoMeshFace>& faces, vx::vector<TopoMeshVertex>& vertices,
                         vx::vector<TopoMeshEdge>& edges) {
    Point const a = e->origin()->point(), b = e->destination()->point();
    splitEdge(w, complex, f, e, a + 0.5 * (b - a));
    // The lists are added to and not cleared, so a caller can gather the results of several
    // splits. Only the two faces beside e are added, or one on the boundary.
    faces.push_back(e->face());
    TopoMeshEdge const t = e->twin();
    if (t) faces.push_back(t->face());
    vertices.push_back(w);
    // e now ends at w: the new half-edges at w, on e's side and on the twin's.
    for (TopoMeshEdge h : {e, t}) {
        if (!h) continue;
        TopoMeshEdge const n = h->next();
        edges.push_back(n);
        if (n->twin()) {
            edges.push_back(n->twin());
            edges.push_back(n->twin()->next());
        }
    }
}

TopoMeshVertex splitEdgeMovingDeepest(MSCImp& complex, TopoMeshEdge e) {
    TopoMeshVertex const a = e->origin(), b = e->destination();
    TopoMeshVertex w;
    splitEdge(w, complex, e->face(), e, a->point() + 0.5 * (b->point() - a->point()));
    // When the edge ran from a saddle to the deepest vertex of one of its wedges, that vertex is
    // no longer a neighbour after the split. The wedge is moved to w, so that for saddle s and
    // deepest d, now joined as s, w, d, the first step is s to w.
    if (complex.isSaddle(a) && (complex.isSaddleDeepestType(b, true) || complex.isSaddleDeepestType(b, false)))
        VertexStar::replaceDeepest(complex, a, b, w);
    else if (complex.isSaddle(b) && (complex.isSaddleDeepestType(a, true) || complex.isSaddleDeepestType(a, false)))
        VertexStar::replaceDeepest(complex, b, a, w);
    return w;
}

TopoMeshVertex splitFace(MSCImp& complex, TopoMeshFace f) {
    // The corners and both cells are taken while f is still the whole triangle; subdivideFace
    // changes its corners.
    TopoMeshVertex const a = triFaceVertex(f, 0), b = triFaceVertex(f, 1), c = triFaceVertex(f, 2);
    MSCCell* const cell = complex.getFaceCell(f);
    MSCCell* const dualCell = dualCellOf(complex, f);
    Point const centroid((a->point().x + b->point().x + c->point().x) / 3.0,
                         (a->point().y + b->point().y + c->point().y) / 3.0,
                         (a->point().z + b->point().z + c->point().z) / 3.0);
    TopoMeshVertex const w = complex.mesh()->subdivideFace(f, centroid);
    setVertexOriginFromThree(w, a, b, c);
    setVertexWaveValue(w, (getVertexWaveValue(a) + getVertexWaveValue(b) + getVertexWaveValue(c)) / 3.0f);
    resetNewVertex(complex, w);
    setVertexCorner(w, false);
    vx::vector<TopoMeshFace> faces;
    vx::vector<TopoMeshEdge> opposite;
    faceFan(w, faces, opposite);
    for (TopoMeshFace g : faces) {
        setFaceGradient(g, waveGradient(g));
        // f lives on as one of the three triangles and keeps its number and cells. The other two
        // get fresh numbers and then f's cell in each complex, so the cells still cover the same
        // area.
        if (g != f) resetNewFace(complex, g, cell, dualCell);
    }
    vx::vector<TopoMeshVertex> ring;
    vx::vector<TopoMeshEdge> spokes;
    oneRing(w, ring, spokes);
    for (TopoMeshEdge s : spokes) {
        resetNewEdge(complex, s); // writes the twin's index as well
        if (s->twin()) {
            // Each half of a spoke is reset: the twin then takes its own fresh number, which the
            // pair shares.
            resetNewEdge(complex, s->twin());
        }
        setEdgeCurveType(s, 0);
        setEdgeSwappable(s, true);
    }
    return w;
}

// ---------------------------------------------------------------------------------------------
// Regions

void collectRegion(MSCImp& complex, TopoMeshFace seed, MSCCell* cell, vx::vector<TopoMeshVertex>& V,
                   vx::vector<TopoMeshFace>& Fs, vx::vector<TopoMeshEdge>& Es, bool excludeDeepest, bool ascending,
                   int boundaryMode) {
    // The results replace what the lists held. A null seed gives three empty lists and leaves the
    // cell as it was.
    V.clear();
    Fs.clear();
    Es.clear();
    if (!seed) return;
    Fs.push_back(seed);
    setFaceLabel(seed, 1);
    int const oppositeDeepest = ascending ? eDescendingSaddleDeepest : eAscendingSaddleDeepest;
    // Fs is both result and queue: faces appended inside the loop are visited in turn, and f is
    // copied out because an append can move the list. The fill stops at edges that carry an arc
    // and at the mesh boundary, so it covers just the area that arcs enclose around the seed.
    for (std::size_t k = 0; k < Fs.size(); ++k) {
        TopoMeshFace const f = Fs[k];
        TopoMeshEdge const first = f->edge();
        TopoMeshEdge const halves[3] = {first->prev(), first, first->next()};
        for (TopoMeshEdge h : halves) {
            TopoMeshVertex const u = h->origin();
            bool const onBoundary = u->onBoundary();
            bool const boundaryOk = boundaryMode == 0   ? !onBoundary
                                    : boundaryMode == 1 ? onBoundary
                                    : boundaryMode == 2;
            // V takes only vertices a path could still use: on no arc, and neither saddle nor
            // extremum. boundaryMode 0 takes inner vertices, 1 boundary ones, 2 both, and another
            // value none. With excludeDeepest the deepest vertices of the opposite direction are
            // left out too, so an ascending search does not use up the first step of a descending
            // one.
            if (!VertexOnArc(complex, u) && (!excludeDeepest || complex.getVertexType(u) != oppositeDeepest) &&
                getVertexIndex(u) == -1 && (complex.isRegular(u) || complex.isSaddleDeepest(u)) && boundaryOk) {
                V.push_back(u);
                setVertexIndex(u, 1);
            }
            TopoMeshEdge const t = h->twin();
            if (!EdgeOnArc(complex, h) && t) {
                // Testing both halves lists an inner edge once, by the half met first, though both
                // of its triangles pass here. Edges on arcs or on the mesh boundary are not
                // listed.
                if (getEdgeLabel(h) == -1 && getEdgeLabel(t) == -1) {
                    Es.push_back(h);
                    setEdgeLabel(h, 1);
                }
                TopoMeshFace const g = t->face();
                if (g && getFaceLabel(g) == -1) {
                    Fs.push_back(g);
                    setFaceLabel(g, 1);
                }
            }
        }
    }
    if (cell) {
        cell->m_vertices = V;
        cell->m_faces.assign(Fs.begin(), Fs.end());
        for (TopoMeshFace f : Fs) complex.setFaceCell(f, cell);
    }
    // The marks sit on the mesh itself. One left behind would make the next search take that
    // element for collected and leave a hole in its region.
    for (TopoMeshVertex v : V) setVertexIndex(v, -1);
    for (TopoMeshEdge e : Es) setEdgeLabel(e, -1);
    for (TopoMeshFace f : Fs) setFaceLabel(f, -1);
}

void refineRegion(MSCImp& complex, TopoMeshFace seed, MSCCell* cell, vx::vector<TopoMeshEdge> const& keepEdges,
                  vx::vector<TopoMeshVertex>& V, vx::vector<TopoMeshFace>& Fs, vx::vector<TopoMeshEdge>& Es,
                  vx::vector<TopoMeshVertex>& V2, vx::vector<TopoMeshFace>& Fs2, vx::vector<TopoMeshEdge>& Es2,
                  bool excludeDeepest, bool ascending) {
    // A region the caller already holds is used as it is; only an empty face list makes the
    // function collect one, with inner vertices and with the deepest ones included.
    if (Fs.empty()) collectRegion(complex, seed, nullptr, V, Fs, Es, false, false, 0);
    vx::vector<TopoMeshEdge> list;
    for (TopoMeshEdge e : Es) {
        if (!e->twin() || getEdgeLabel(e) != -1) continue;
        list.push_back(e);
        setEdgeLabel(e, 1);
    }
    for (TopoMeshEdge k : keepEdges) {
        if (!k) continue;
        TopoMeshEdge const kt = k->twin();
        // An edge to keep may be named by either half, while the list holds one of them, so both
        // are compared.
        list.erase(std::remove_if(list.begin(), list.end(), [&](TopoMeshEdge e) { return e == k || e == kt; }),
                   list.end());
        setEdgeLabel(k, -1);
    }
    for (TopoMeshEdge e : list) setEdgeLabel(e, -1);
    // An edge may have been listed by both halves only through distinct labels; the labels above
    // keep one half per edge, so each edge is split once.
    for (TopoMeshEdge e : list) {
        // The list was fixed before the first split, so the edges that splits create are not split
        // again in this pass and the refinement ends.
        if (getEdgeLabel(e) != -1) continue;
        // A search that failed part way may have laid an arc along an edge of the region since it
        // was collected: such an edge is no longer free.
        if (EdgeOnArc(complex, e) || (complex.dual() && EdgeOnArc(*complex.dual(), e))) continue;
        splitEdgeMovingDeepest(complex, e);
        setEdgeLabel(e, 1);
    }
    for (TopoMeshEdge e : list) setEdgeLabel(e, -1);
    // The region is collected afresh because splits changed its elements. Take two triangles
    // closed in by arcs: all corners lie on arcs, so V is empty and Es holds the one shared edge.
    // Splitting it gives V2 the new vertex, Fs2 four faces and Es2 four edges, and a path can now
    // pass between the arcs.
    collectRegion(complex, seed, cell, V2, Fs2, Es2, excludeDeepest, ascending, 0);
}

void collectRegionArcs(MSCImp& complex, vx::vector<TopoMeshFace> const& faces, vx::vector<MSCArc*>& arcs) {
    arcs.clear();
    vx::vector<MSCArc*> gathered;
    std::unordered_set<MSCArc const*> seen; // a large region meets many arcs along many edges
    auto gather = [&](TopoMeshEdge e) {
        // An edge without a slot in the table is passed over, where getEdgeArcs would throw. The
        // whole list of the edge is read, since EdgeOnArc names only the arc added last and
        // several can share an edge.
        int const i = getEdgeIndex(e);
        if (i < 0 || std::size_t(i) >= complex.m_edgeArcs.size()) return;
        for (MSCArc* a : complex.m_edgeArcs[std::size_t(i)])
            if (seen.insert(a).second) gathered.push_back(a);
    };
    for (TopoMeshFace f : faces) {
        forEachFaceEdge(f, [&](TopoMeshEdge e) {
            if (!EdgeOnArc(complex, e)) return;
            gather(e);
            if (e->twin()) gather(e->twin());
        });
    }
    // The set is used only to ask whether an arc was met, so the result keeps the order of first
    // meeting and does not depend on hashing.
    for (MSCArc* a : gathered)
        if (a->vertices().size() >= 2) arcs.push_back(a);
}

} // namespace Gridlane

// ---------------------------------------------------------------------------------------------

MSCCell::MSCCell(int index, Gridlane::MSCImp* complex) : m_index(index) {
    // The cell enters itself in m_cells, whose destructor loop deletes it, so a cell given a
    // complex must come from new and must not be deleted while it is still listed. With a null
    // complex it stays with its maker.
    if (complex) complex->m_cells.push_back(this);
}
