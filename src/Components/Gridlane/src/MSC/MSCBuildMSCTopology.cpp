#include "MSC/MSCBuildMSCTopology.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "Log.h"
#include "MSC/MSCFixNonQuadCell.h"

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;

namespace Gridlane {

namespace {

bool contains(vx::vector<MSCNode*> const& nodes, MSCNode const* node) {
    return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
}

// Appends the arc's vertices from the second to the last.
void appendTail(MSCImp& c, MSCArc* arc, MSCArc const* from) {
    vx::vector<TopoMeshVertex> const& vs = from->vertices();
    for (std::size_t i = 1; i < vs.size(); ++i) {
        arc->addVertex(c, vs[i]);
        c.addVertexArc(vs[i], arc);
    }
}

// The cells' positions by identity (the cells' creation order).
std::unordered_map<MSCCell const*, std::size_t> positionsOf(vx::vector<MSCCell*> const& cells) {
    std::unordered_map<MSCCell const*, std::size_t> at;
    at.reserve(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) at.emplace(cells[i], i);
    return at;
}

// Whether the cell is an open disc: its faces, the edges between two of them that carry no arc
// and the vertices inside it (every face around them in the cell, no arc through them) count
// F - E + V = 1. A ring round a handle counts 0; a disc whose border meets itself at a corner
// still counts 1.
bool isDisc(MSCImp& c, MSCCell* cell) {
    std::int64_t faces = 0, edges = 0, vertices = 0;
    std::unordered_set<std::uint64_t> seen;
    vx::vector<TopoMeshFace> fan;
    vx::vector<TopoMeshEdge> opposite;
    for (TopoMeshFace f : cell->faces()) {
        if (c.getFaceCell(f) != cell) continue;
        ++faces;
        TopoMeshEdge h = f->edge();
        for (int k = 0; k < 3; ++k, h = h->next()) {
            TopoMeshEdge const t = h->twin();
            // Each inner edge once, from the half-edge of the smaller serial.
            if (t && t->face() && c.getFaceCell(t->face()) == cell && !EdgeOnArc(c, h) && h.serial() < t.serial())
                ++edges;
            TopoMeshVertex const v = h->origin();
            if (!seen.insert(v.serial()).second || v->onBoundary() || VertexOnArc(c, v)) continue;
            faceFan(v, fan, opposite);
            if (std::all_of(fan.begin(), fan.end(), [&](TopoMeshFace g) { return g && c.getFaceCell(g) == cell; }))
                ++vertices;
        }
    }
    return faces - edges + vertices == 1;
}

// Whether the saddles of a cell close it as a regular cell: the end nodes of the saddles' arcs
// that have the cell beside their first edge are one maximum and one minimum. Logs why not.
bool endsAreOneMaximumAndOneMinimum(MSCImp& c, MSCCell const* cell, vx::list<MSCNode*> const& saddles) {
    vx::vector<MSCNode*> ends;
    for (MSCNode* s : saddles) {
        for (MSCArc* a : s->arcs()) {
            MSCCell *x = nullptr, *y = nullptr;
            CellsBesideFirstEdge(c, a, x, y);
            if ((x == cell || y == cell) && !contains(ends, a->node(1))) ends.push_back(a->node(1));
        }
    }
    int maxima = 0, others = 0;
    for (MSCNode const* e : ends) {
        // An open arc (no end node) counts as neither: its cell cannot be closed.
        if (!e) continue;
        if (e->type() == MSCNode::eMaximum)
            ++maxima;
        else
            ++others;
    }
    if (ends.size() < 3 && maxima == 1 && others == 1) return true;
    if (ends.size() >= 3)
        logMessage("setMaximumMinimum.size() > 2!\n");
    else
        logMessage("numMaximum != 1 || numMinimum != 1!\n");
    return false;
}

// A chain of end nodes around one saddle and, in parallel, the arcs that lead to them.
struct SaddleChain {
    MSCNode* saddle = nullptr;
    vx::vector<MSCNode*> ends;
    vx::vector<MSCArc*> arcs;
    void append(MSCArc* a) {
        ends.push_back(a->node(1));
        arcs.push_back(a);
    }
    // The chain's nodes in boundary order: e0, S, e1, S, ..., S, e(t-1).
    MSCNode* firstNode() const { return ends.front(); }
    MSCNode* lastNode() const { return ends.back(); }
};

// The chains of the cell around one saddle: one for a boundary saddle, one or two for an interior
// one (a saddle touching the cell in two sectors).
void collectSaddleChains(MSCImp& c, MSCCell const* cell, MSCNode* saddle, vx::vector<SaddleChain>& out) {
    TopoMeshVertex const v = saddle->vertex();
    VertexFan const around(v);
    vx::vector<TopoMeshVertex> const& ring = around.ring;
    vx::vector<TopoMeshFace> const& fan = around.faces;
    vx::vector<MSCArc*> const arcs(saddle->arcs().begin(), saddle->arcs().end());
    int const n = int(arcs.size());
    int const f = int(fan.size());

    auto inCell = [&](int k) {
        if (k < 0 || k >= f || !fan[std::size_t(k)]) return false;
        return c.getFaceCell(fan[std::size_t(k)]) == cell;
    };
    // The ring position of the arc's second vertex, -1 when it has none.
    auto wedgeOf = [&](MSCArc const* a) { return a->vertices().size() < 2 ? -1 : ringIndex(ring, a->vertices()[1]); };

    SaddleChain chains[2];
    chains[0].saddle = chains[1].saddle = saddle;
    if (v->onBoundary()) {
        for (int k = 0; k < n; ++k) {
            int const w = wedgeOf(arcs[std::size_t(k)]);
            bool const before = w >= 0 && inCell(w - 1);
            bool const after = w >= 0 && inCell(w);
            bool const joins = k == 0 ? inCell(0) : k == n - 1 ? before : (before || after);
            if (joins) chains[0].append(arcs[std::size_t(k)]);
        }
    } else {
        // The arcs twice in a row, so that a run may wrap past the last arc.
        auto before = [&](int j) {
            int const w = wedgeOf(arcs[std::size_t(j % n)]);
            return w >= 0 && inCell(wrapIndex(w - 1, f));
        };
        auto after = [&](int j) {
            int const w = wedgeOf(arcs[std::size_t(j % n)]);
            return w >= 0 && inCell(w);
        };
        int start[2] = {-1, -1};
        for (int j = 0; j < n; ++j) {
            if (before(j) || !after(j)) continue;
            if (start[0] < 0)
                start[0] = j;
            else if (start[1] < 0)
                start[1] = j;
        }
        for (int k = 0; k < 2; ++k) {
            if (start[k] < 0) continue;
            chains[k].append(arcs[std::size_t(start[k] % n)]);
            for (int j = start[k] + 1; j < 2 * n; ++j) {
                if (!before(j)) break;
                MSCArc* const a = arcs[std::size_t(j % n)];
                chains[k].append(a);
                // The boundary leaves the saddle along this arc and comes back to it only through
                // other nodes: the rest is a second chain.
                if (a->node(1) && a->node(1)->arcs().size() > 1 && after(j)) {
                    if (k == 0) start[1] = j;
                    break;
                }
            }
        }
    }
    out.push_back(chains[0]);
    if (!chains[1].ends.empty()) out.push_back(chains[1]);
}

// Whether every chain starts where the one before it (cyclically) ends.
bool closesInOrder(vx::vector<SaddleChain> const& chains) {
    for (std::size_t i = 0; i < chains.size(); ++i)
        if (chains[i].firstNode() != chains[(i + chains.size() - 1) % chains.size()].lastNode()) return false;
    return true;
}

// Puts the chains after the first into an order that closes, trying the candidates at each
// repeated corner in turn (a depth-first search, the first chain fixed, of at most a few thousand
// steps). False when none closes.
bool orderChains(vx::vector<SaddleChain>& chains) {
    std::size_t const n = chains.size();
    if (n < 2) return closesInOrder(chains);
    vx::vector<std::size_t> order(1, 0);
    vx::vector<bool> used(n, false);
    used[0] = true;
    vx::vector<std::size_t> next(n, 0); // per depth, the next candidate to try
    for (int steps = 0; !order.empty() && steps < 4096; ++steps) {
        std::size_t const depth = order.size();
        if (depth == n) {
            if (chains[order.front()].firstNode() == chains[order.back()].lastNode()) {
                vx::vector<SaddleChain> sorted;
                sorted.reserve(n);
                for (std::size_t k : order) sorted.push_back(chains[k]);
                chains.swap(sorted);
                return true;
            }
        } else {
            MSCNode const* const end = chains[order.back()].lastNode();
            std::size_t& k = next[depth];
            while (k < n && (used[k] || chains[k].firstNode() != end)) ++k;
            if (k < n) {
                used[k] = true;
                order.push_back(k);
                ++k;
                if (order.size() < n) next[order.size()] = 0;
                continue;
            }
        }
        // Back one step.
        if (depth < n) next[depth] = 0;
        used[order.back()] = false;
        order.pop_back();
        if (order.empty()) break;
    }
    return false;
}

// Puts the chains into boundary order, each starting where the one before it ends: the first chain
// that fits at each place; with search, when that does not close, an order that does. Whether the
// order closes.
bool putInBoundaryOrder(vx::vector<SaddleChain>& chains, bool search) {
    for (std::size_t i = 1; i < chains.size(); ++i) {
        for (std::size_t k = i; k < chains.size(); ++k) {
            if (chains[k].firstNode() != chains[i - 1].lastNode()) continue;
            if (k != i) std::swap(chains[i], chains[k]);
            break;
        }
    }
    if (closesInOrder(chains)) return true;
    return search && orderChains(chains);
}

// Whether a cell of more than two saddles, none on the mesh boundary, is a disc of 8, 12, 16 ...
// corners in which a pair of extrema can be joined to cut it (FindExtremaToJoin): the cell the
// non-quad repair cuts into quads. Any other such cell is left out as before (a ring round a
// handle, a polygon of other corner counts, a cell at the boundary). Reads what
// FindCellNodesAndArcs will build, without its errors.
bool cutsIntoQuads(MSCImp& c, MSCCell* cell, vx::list<MSCNode*> const& saddles) {
    for (MSCNode const* s : saddles)
        if (s->vertex()->onBoundary()) return false;
    if (!isDisc(c, cell)) return false;
    vx::vector<SaddleChain> chains;
    for (MSCNode* s : saddles) {
        std::size_t const first = chains.size();
        collectSaddleChains(c, cell, s, chains);
        if (chains[first].ends.size() < 2) return false;
        for (std::size_t k = first; k < chains.size(); ++k) {
            if (chains[k].ends.empty()) continue;
            if (chains[k].arcs.size() < 2 || contains(chains[k].ends, nullptr)) return false;
        }
    }
    if (!putInBoundaryOrder(chains, true)) return false;
    vx::vector<MSCNode*> nodes;
    for (SaddleChain const& chain : chains)
        for (std::size_t j = 1; j < chain.ends.size(); ++j) {
            nodes.push_back(chain.saddle);
            nodes.push_back(chain.ends[j]);
        }
    int anchor = 0, distance = 0;
    return FindExtremaToJoin(nodes, anchor, distance);
}

} // namespace

// ---------------------------------------------------------------------------------------------

void CellsBesideFirstEdge(MSCImp const& complex, MSCArc const* arc, MSCCell*& first, MSCCell*& second) {
    first = second = nullptr;
    if (!arc || arc->edges().empty()) return;
    TopoMeshEdge const e = arc->edges().front();
    if (TopoMeshFace const f = e->face()) first = complex.getFaceCell(f);
    if (TopoMeshEdge const t = e->twin())
        if (TopoMeshFace const g = t->face()) second = complex.getFaceCell(g);
}

void FreeCell(MSCImp& complex, MSCCell* cell) {
    if (!cell) return;
    for (TopoMeshFace f : cell->faces())
        if (complex.getFaceCell(f) == cell) complex.setFaceCell(f, nullptr);
    delete cell;
}

// Frees the cells of an earlier build and every link to them. The faces are reached through the
// mesh, not through the cells' lists, which may name faces that later edits of the mesh removed.
void ReleaseCells(MSCImp& c) {
    for (TopoMeshFace f : c.mesh()->faces()) c.setFaceCell(f, nullptr);
    for (MSCCell* cell : c.m_cells) delete cell;
    c.m_cells.clear();
    for (MSCNode* n : c.nodes()) n->cells().clear();
    for (MSCArc* a : c.arcs()) {
        a->setCell(0, nullptr);
        a->setCell(1, nullptr);
        a->m_oneSided = false;
    }
}

void BuildMSCTopology(MSCImp& complex) {
    ReleaseCells(complex);
    ExtendPaths(complex);
    BuildCells(complex);
    CleanUpTopology(complex);
}

// ---------------------------------------------------------------------------------------------
// Joining arcs through junctions

void ExtendPathsThroughJunction(MSCImp& complex, MSCNode* junction, vx::vector<MSCArc*>& newArcs, bool deferred) {
    newArcs.clear();
    vx::vector<MSCArc*> incoming;
    MSCArc* outgoing = nullptr;
    for (MSCArc* a : junction->arcs()) {
        if (a->node(0) != junction)
            incoming.push_back(a);
        else if (!outgoing)
            outgoing = a;
    }
    if (!outgoing) return;
    for (MSCArc* in : incoming) {
        MSCArc* const arc = complex.createArc(in->firstVertex(), outgoing->isAscending(), true);
        appendTail(complex, arc, in);
        appendTail(complex, arc, outgoing);
        if (MSCNode* end = outgoing->node(1)) {
            arc->setNode(1, end);
            end->addArcUnique(arc);
        }
        newArcs.push_back(arc);
    }
    for (MSCArc* in : incoming) complex.deleteArc(in, false, true, deferred);
}

void ExtendPaths(MSCImp& complex) {
    vx::vector<MSCNode*> junctions;
    for (MSCNode* n : complex.nodes())
        if (n->type() == MSCNode::eJunction) junctions.push_back(n);
    vx::vector<MSCArc*> scratch;
    for (MSCNode* j : junctions)
        if (!j->m_removed) ExtendPathsThroughJunction(complex, j, scratch, true);

    for (auto it = complex.arcs().begin(); it != complex.arcs().end();) {
        if (!(*it)->m_removed) {
            ++it;
            continue;
        }
        if (complex.m_arcFreed) complex.m_arcFreed(*it);
        delete *it;
        it = complex.arcs().erase(it);
    }
    for (auto it = complex.nodes().begin(); it != complex.nodes().end();) {
        MSCNode* const node = *it;
        if (!node->m_removed) {
            ++it;
            continue;
        }
        if (!node->arcs().empty())
            throwAtVertex(complex, node->vertex(), "Gridlane::ExtendPaths", mscfile::kBuildMSCTopology, 162,
                          "Error!\n");
        TopoMeshVertex const v = node->vertex();
        complex.setVertexType(v, eRegular);
        if (complex.getVertexNode(v) == node) complex.setVertexNode(v, nullptr);
        complex.updateVertexType(v, TopoMeshEdge());
        delete node;
        it = complex.nodes().erase(it);
    }
}

// ---------------------------------------------------------------------------------------------
// Cells

void BuildCells(MSCImp& complex) {
    for (TopoMeshFace f : complex.mesh()->faces()) complex.setFaceCell(f, nullptr);
    FloodFillCells(complex);
    vx::vector<vx::list<MSCNode*>> cellSaddles;
    CollectCellSaddles(complex, cellSaddles);
    FindAllCellNodesAndArcs(complex, cellSaddles);
    SortSaddleArcs(complex);
}

void FloodFillCells(MSCImp& complex) {
    vx::vector<TopoMeshFace> queue;
    for (TopoMeshFace seed : complex.mesh()->faces()) {
        if (complex.getFaceCell(seed)) continue;
        MSCCell* const cell = new MSCCell(int(complex.m_cells.size()), &complex);
        complex.setFaceCell(seed, cell);
        cell->faces().push_back(seed);
        queue.assign(1, seed);
        for (std::size_t k = 0; k < queue.size(); ++k) {
            TopoMeshEdge const first = queue[k]->edge();
            TopoMeshEdge const halves[3] = {first->prev(), first, first->next()};
            for (TopoMeshEdge h : halves) {
                TopoMeshVertex const u = h->origin();
                if (!VertexOnArc(complex, u) && getVertexIndex(u) == -1) {
                    cell->vertices().push_back(u);
                    setVertexIndex(u, 1);
                }
                TopoMeshEdge const t = h->twin();
                if (!t || EdgeOnArc(complex, h)) continue;
                TopoMeshFace const g = t->face();
                if (!g || complex.getFaceCell(g)) continue;
                complex.setFaceCell(g, cell);
                cell->faces().push_back(g);
                queue.push_back(g);
            }
        }
    }
    for (TopoMeshVertex v : complex.mesh()->vertices()) setVertexIndex(v, -1);
}

void CollectCellSaddles(MSCImp& complex, vx::vector<vx::list<MSCNode*>>& cellSaddles) {
    vx::vector<MSCCell*> const cells = complex.m_cells;
    auto const position = positionsOf(cells);
    vx::vector<vx::list<MSCNode*>> saddlesOf(cells.size());
    for (MSCNode* n : complex.nodes()) {
        if (n->type() != MSCNode::eSaddle) continue;
        n->sortArcs();
        vx::vector<TopoMeshFace> fan;
        vx::vector<TopoMeshEdge> opposite;
        faceFan(n->vertex(), fan, opposite);
        for (TopoMeshFace f : fan) {
            MSCCell* const cell = f ? complex.getFaceCell(f) : nullptr;
            if (!cell) continue;
            vx::list<MSCNode*>& list = saddlesOf[position.at(cell)];
            if (std::find(list.begin(), list.end(), n) == list.end()) list.push_back(n);
        }
    }

    std::size_t good = 0;
    vx::vector<MSCCell*> bad;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        MSCCell* const cell = cells[i];
        vx::list<MSCNode*> const& saddles = saddlesOf[i];
        if (saddles.empty()) {
            // A piece of the mesh that no arc bounds: it cannot become a cell.
            logMessage("cellSaddles[%d] size = 0!Maybe there is some very small part in the gridlane mesh\n", int(i));
            cell->m_invalid = true;
            continue;
        }
        bool ok = true;
        if (saddles.size() > 2) {
            // A disc with more saddles has more than four corners: in the final build one of 8, 12,
            // 16 ... corners away from the boundary is kept, its corners are found like those of any
            // cell, and the non-quad repair cuts it into quads. Anything else (a ring round a
            // handle) cannot be cut here.
            ok = complex.m_cutCellsOfManySaddles && cutsIntoQuads(complex, cell, saddles);
            if (!ok) logMessage("nodes.size() > 2!\n");
        } else {
            ok = endsAreOneMaximumAndOneMinimum(complex, cell, saddles);
        }
        if (ok) {
            ++good;
        } else {
            cell->m_invalid = true;
            bad.push_back(cell);
        }
    }
    // A bad cell takes the cells across the arcs of its boundary saddles of three or more arcs.
    for (std::size_t k = 0; k < bad.size(); ++k) {
        MSCCell* const cell = bad[k];
        for (MSCNode* s : saddlesOf[position.at(cell)]) {
            if (!s->vertex()->onBoundary() || s->arcs().size() <= 2) continue;
            for (MSCArc* a : s->arcs()) {
                MSCCell* beside[2] = {nullptr, nullptr};
                CellsBesideFirstEdge(complex, a, beside[0], beside[1]);
                for (MSCCell* other : beside) {
                    if (!other || other == cell || other->m_invalid) continue;
                    other->m_invalid = true;
                    bad.push_back(other);
                    --good;
                }
            }
        }
    }

    cellSaddles.assign(good, vx::list<MSCNode*>());
    complex.m_cells.assign(good, nullptr);
    std::size_t next = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        MSCCell* const cell = cells[i];
        if (cell->m_invalid) continue;
        cellSaddles[next] = saddlesOf[i];
        complex.m_cells[next] = cell;
        cell->m_index = int(next);
        ++next;
    }

    for (std::size_t i = 0; i < cells.size(); ++i) {
        MSCCell* const cell = cells[i];
        if (!cell->m_invalid) continue;
        // Arcs that dangle into the dropped cell go with it (not in a build only read).
        for (MSCNode* s : complex.m_keepArcsOfLostCells ? vx::list<MSCNode*>() : saddlesOf[i]) {
            vx::vector<MSCArc*> const arcs(s->arcs().begin(), s->arcs().end());
            for (MSCArc* a : arcs) {
                if (a->edges().empty() || !a->edges().front()->twin()) continue;
                MSCCell *x = nullptr, *y = nullptr;
                CellsBesideFirstEdge(complex, a, x, y);
                if (x != cell || y != cell || !a->node(1) || a->node(1)->arcs().size() != 1) continue;
                complex.deleteArc(a, false, true, false);
            }
        }
        FreeCell(complex, cell);
    }
}

bool FindAllCellNodesAndArcs(MSCImp& complex, vx::vector<vx::list<MSCNode*>>& cellSaddles) {
    for (std::size_t c = 0; c < complex.m_cells.size() && c < cellSaddles.size(); ++c)
        FindCellNodesAndArcs(complex, unsigned(c), cellSaddles[c]);
    FixNonQuadCells(complex);
    LinkCells(complex);
    return true;
}

void FindCellNodesAndArcs(MSCImp& complex, unsigned cellIndex, vx::list<MSCNode*> const& saddles) {
    static char const* const kFunction = "Gridlane::FindCellNodesAndArcs";
    MSCCell* const cell = complex.m_cells[cellIndex];
    if (saddles.empty()) {
        logMessage("FindCellNodesAndArcs::saddles.size() == 0 || saddles.size() > 2!\n");
        cell->m_invalid = true;
        return;
    }
    vx::vector<SaddleChain> chains;
    for (MSCNode* s : saddles) {
        std::size_t const first = chains.size();
        collectSaddleChains(complex, cell, s, chains);
        if (chains[first].ends.size() < 2) {
            complex.setProblemPoint(saddles.front()->vertex()->point());
            complex.setProblemEndPoint(saddles.back()->vertex()->point());
            throwGridlaneError(kFunction, mscfile::kBuildMSCTopology, 693, "##nodes[0].size()<2!cellIndex = %d!\n",
                               int(cellIndex));
        }
        for (std::size_t k = first; k < chains.size(); ++k)
            if (!chains[k].ends.empty() && chains[k].arcs.size() < 2)
                throwGridlaneError(kFunction, mscfile::kBuildMSCTopology, 712, "##arcs[k].size()<2!cellIndex = %d!\n",
                                   int(cellIndex));
    }
    // Boundary order: each chain starts where the one before it ends. With more than two saddles an
    // extremum can be a corner twice, and the first chain that starts there need not be the one
    // that goes on: the order is then searched for.
    if (!putInBoundaryOrder(chains, saddles.size() > 2) && saddles.size() > 2) {
        logMessage("FindCellNodesAndArcs: the corners of cell %d do not close around it!\n", int(cellIndex));
        cell->m_invalid = true;
        return;
    }
    for (SaddleChain const& chain : chains) {
        if (contains(chain.ends, nullptr)) {
            logMessage("FindCellNodesAndArcs: an open arc bounds cell %d!\n", int(cellIndex));
            cell->m_invalid = true;
            return;
        }
    }
    // Without each chain's first node: S, e1, S, e2, ..., S, e(t-1); and the arcs between them:
    // a0, a1, a1, a2, a2, ..., a(t-2), a(t-2), a(t-1) (an arc into a slit is passed twice).
    cell->nodes().clear();
    cell->arcs().clear();
    for (SaddleChain const& chain : chains) {
        std::size_t const t = chain.ends.size();
        for (std::size_t j = 1; j < t; ++j) {
            cell->nodes().push_back(chain.saddle);
            cell->nodes().push_back(chain.ends[j]);
        }
        cell->arcs().push_back(chain.arcs[0]);
        for (std::size_t j = 1; j + 1 < t; ++j) {
            cell->arcs().push_back(chain.arcs[j]);
            cell->arcs().push_back(chain.arcs[j]);
        }
        if (t >= 2) cell->arcs().push_back(chain.arcs[t - 1]);
    }
    if (cell->nodes().size() < 4) {
        logMessage("FindCellNodesAndArcs::pcell->nodes().size() < 4!\n");
        cell->m_invalid = true;
    }
}

// ---------------------------------------------------------------------------------------------
// Links

void LinkCells(MSCImp& complex) {
    AssignArcCells(complex);
    CollectCellNeighbours(complex);
    CollectNodeCells(complex);
}

void AssignArcCells(MSCImp& complex) {
    std::unordered_map<MSCArc const*, vx::vector<MSCCell*>> claims;
    for (MSCArc* a : complex.arcs()) {
        a->setCell(0, nullptr);
        a->setCell(1, nullptr);
        a->m_oneSided = false;
    }
    for (MSCCell* cell : complex.m_cells)
        for (MSCArc* a : cell->arcs()) claims[a].push_back(cell);
    for (MSCArc* a : complex.arcs()) {
        auto it = claims.find(a);
        if (it == claims.end()) continue;
        vx::vector<MSCCell*> const& cells = it->second;
        a->setCell(0, cells[0]);
        if (cells.size() == 2) {
            a->setCell(1, cells[1]);
        } else if (a->node(1) && a->node(1)->arcs().size() == 1) {
            // A dangling slit: the cell lies on both sides.
            a->setCell(1, cells[0]);
        } else if (!a->isBoundaryArc()) {
            a->m_oneSided = true;
        }
    }
    RemoveArcsWithoutCells(complex);
}

void CollectCellNeighbours(MSCImp& complex) {
    for (MSCCell* cell : complex.m_cells) {
        cell->neighbours().clear();
        for (MSCArc* a : cell->arcs()) cell->neighbours().push_back(a->cell(0) == cell ? a->cell(1) : a->cell(0));
    }
}

void CollectNodeCells(MSCImp& complex) {
    for (MSCNode* n : complex.nodes()) n->cells().clear();
    for (MSCCell* cell : complex.m_cells) {
        vx::vector<MSCNode*> corners;
        for (std::size_t k = 0; k < cell->nodes().size() && k < 4; ++k)
            if (!contains(corners, cell->nodes()[k])) corners.push_back(cell->nodes()[k]);
        for (MSCNode* n : corners) n->cells().push_back(cell);
    }
}

void SortSaddleArcs(MSCImp& complex) {
    for (MSCNode* n : complex.nodes())
        if (n->type() == MSCNode::eSaddle) n->sortArcs();
}

void CleanUpTopology(MSCImp& complex) {
    RemoveArcsWithoutCells(complex);
    RemoveIsolatedNodes(complex);
}

void RemoveArcsWithoutCells(MSCImp& complex) {
    if (complex.m_keepArcsOfLostCells) return;
    vx::vector<MSCArc*> orphans;
    for (MSCArc* a : complex.arcs())
        if (!a->cell(0) && !a->cell(1)) orphans.push_back(a);
    for (MSCArc* a : orphans) complex.deleteArc(a, false, true, false);
}

} // namespace Gridlane
