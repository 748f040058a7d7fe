#include "MSC/MSCQuasiDualMSC.h"

#include <unordered_set>
#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>

#include "Log.h"
#include "MSC/MSCBuildMSCTopology.h"
#include "MSC/MSCCoarsenRegion.h"
#include "MSC/MSCFixMissingPaths.h"
#include "MSC/MSCLayoutTopology.h"
#include "MeshWalks.h"
#include "WaveScalarField.h"

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;

namespace Gridlane {

namespace {

[[noreturn]] void fail(char const* function, int line, char const* message) {
    throwGridlaneError(function, mscfile::kQuasiDual, line, "%s", message);
}

// A cell's interior diagonal or refinement gives up after this many refinements.
constexpr int kMaxRefinements = 4;

// A vertex made inside the cell (an edge or face split in the complex c) becomes one of its free
// vertices, and the faces around it that belong to the cell join its face list (and made, when
// given). `listed`, when given, holds the serials of the faces on the cell's list (kept up to
// date here), so that a cell split many times is not searched through for every new face.
void adoptSplitVertex(MSCImp& c, MSCCell* cell, TopoMeshVertex w, vx::vector<TopoMeshFace>* made,
                      std::unordered_set<std::uint64_t>* listed = nullptr) {
    cell->m_vertices.push_back(w);
    for (TopoMeshFace f : VertexFan(w).faces) {
        if (c.getFaceCell(f) != cell) continue;
        if (listed ? !listed->insert(f.serial()).second
                   : std::find(cell->m_faces.begin(), cell->m_faces.end(), f) != cell->m_faces.end())
            continue;
        cell->m_faces.push_back(f);
        if (made) made->push_back(f);
    }
}

} // namespace

vx::vector<MSCArc*> SearchMSCArc(MSCNode* a, MSCNode* b, MSCCell* c) {
    vx::vector<MSCArc*> found;
    if (!a || !b) return found;
    for (MSCArc* arc : a->arcs())
        if (b->hasArc(arc) && static_cast<MSCCell*>(arc->m_dualLink) == c &&
            std::find(found.begin(), found.end(), arc) == found.end())
            found.push_back(arc);
    if (c && found.size() != 1) throwGridlaneError("Gridlane::SearchMSCArc", mscfile::kQuasiDual, __LINE__, "Error!\n");
    return found;
}

// ---------------------------------------------------------------------------------------------
// Nodes and boundary arcs

void MSCImp::seedQuasiDualNodes() {
    MSCImp& dual = *m_dual;
    // The stars live in vertex slots both complexes share: the saddles' stars are freed here, before
    // the quasi-dual's reset clears the slots (which does not free what they point to).
    for (TopoMeshVertex v : m_mesh->vertices()) {
        if (VertexStar* star = getVertexStar(v)) {
            delete star;
            setVertexStar(v, nullptr);
        }
    }
    dual.resetVertexData(false);
    dual.resetEdgeData(false);
    dual.resetFaceData(false);
    for (MSCNode* n : m_nodes) {
        if (n->type() != MSCNode::eMaximum && n->type() != MSCNode::eMinimum) continue;
        dual.createNode(n->vertex(), n->type(), nullptr);
        dual.setVertexType(n->vertex(), n->type() == MSCNode::eMaximum ? eMaximum : eMinimum);
    }
}

void ConnectBoundaryMaximumMinimum(MSCImp& primal, vx::vector<MSCCell*>& cells) {
    static char const* const kFunction = "Gridlane::ConnectBoundaryMaximumMinimum";
    MSCImp& dual = *primal.dual();
    vx::vector<MSCNode*> const saddles(primal.nodes().begin(), primal.nodes().end());
    for (MSCNode* s : saddles) {
        if (s->type() != MSCNode::eSaddle || !s->vertex()->onBoundary()) continue;
        TopoMeshVertex const sv = s->vertex();
        int const valence = int(s->arcs().size());
        vx::vector<MSCNode*> maxima, minima;
        for (MSCArc* a : s->arcs()) {
            MSCNode* end = a->node(1);
            if (!end || a->edges().empty() || a->edges().front()->twin() || !end->vertex()->onBoundary()) continue;
            if (end->type() == MSCNode::eMaximum) maxima.push_back(end);
            if (end->type() == MSCNode::eMinimum) minima.push_back(end);
        }
        auto wrongCounts = [&] {
            dual.setProblemPoint(sv->point());
            throwGridlaneError(kFunction, mscfile::kQuasiDual, __LINE__,
                               "One boundary saddle has more than one Minimum node or Maximum node!(M=%d, m=%d)\n",
                               int(maxima.size()), int(minima.size()));
        };
        if (valence != 2 && valence != 3 && valence != 4) wrongCounts();
        MSCCell* link = nullptr;
        if (valence == 2) {
            // The primal cell of the second face of the saddle's fan.
            vx::vector<TopoMeshFace> const fan = VertexFan(sv).faces;
            if (fan.size() > 1) link = primal.getFaceCell(fan[1]);
        }
        TopoMeshVertex start, other;
        bool twoMaxima = false;
        if (valence == 2 || valence == 4) {
            if (maxima.size() != 1 || minima.size() != 1) wrongCounts();
            if (valence == 2)
                for (MSCCell* c : primal.cells())
                    if (std::find(c->nodes().begin(), c->nodes().end(), s) != c->nodes().end()) {
                        cells.push_back(c);
                        break;
                    }
            start = minima[0]->vertex();
            other = maxima[0]->vertex();
        } else {
            twoMaxima = maxima.size() == 2;
            if (!twoMaxima && minima.size() != 2) wrongCounts();
            vx::vector<MSCNode*> const& pair = twoMaxima ? maxima : minima;
            start = pair[0]->vertex();
            other = pair[1]->vertex();
            dual.setVertexType(sv, twoMaxima ? eMinimum : eMaximum);
            dual.createNode(sv, twoMaxima ? MSCNode::eMinimum : MSCNode::eMaximum, nullptr);
        }
        vx::vector<TopoMeshVertex> loop;
        CollectBoundaryLoopVertices(start, loop, TopoMeshVertex());
        int const c = ringIndex(loop, other), d = ringIndex(loop, sv);
        if (c < 0 || d < 0) wrongCounts();
        // An ascending arc along the loop from index `from` to index `to`, ending at the node there.
        auto arcAlongLoop = [&](int from, int to, int step) {
            MSCArc* a = dual.createArcAlongLoop(loop[std::size_t(from)], loop, from, to, step, true, true);
            a->addVertex(dual, loop[std::size_t(to)]);
            dual.createNode(loop[std::size_t(to)], MSCNode::eMaximum, a); // the node there is kept
            a->m_dualLink = link;
        };
        if (valence != 3) {
            arcAlongLoop(0, c, d < c ? +1 : -1);
        } else {
            bool const forwardFirst = (!twoMaxima) == (d < c);
            int const first = forwardFirst ? +1 : -1;
            if (twoMaxima) {
                arcAlongLoop(d, 0, first);
                arcAlongLoop(d, c, -first);
            } else {
                arcAlongLoop(0, d, first);
                arcAlongLoop(c, d, -first);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Cell diagonals

void MSCImp::refineCellInterior(MSCCell* cell, vx::vector<TopoMeshVertex>& madeVertices,
                                vx::vector<TopoMeshFace>& madeFaces, vx::vector<TopoMeshEdge>& madeEdges) {
    std::set<TopoMeshVertex> freeSet;
    vx::vector<TopoMeshEdge> inner;
    std::set<std::pair<TopoMeshVertex, TopoMeshVertex>> seen;
    for (TopoMeshFace f : cell->faces()) {
        forEachFaceEdge(f, [&](TopoMeshEdge h) {
            if (!VertexOnArc(*this, h->origin())) freeSet.insert(h->origin());
            if (!h->twin() || EdgeOnArc(*this, h) || (m_dual && EdgeOnArc(*m_dual, h))) return;
            TopoMeshVertex const a = h->origin(), b = h->destination();
            if (seen.insert(std::make_pair(std::min(a, b), std::max(a, b))).second) inner.push_back(h);
        });
    }
    cell->m_vertices.assign(freeSet.begin(), freeSet.end());
    if (inner.empty() && !cell->m_faces.empty()) {
        // No inner edge to split (a cell of one or two triangles between arcs): a vertex at the
        // centroid of its first face gives it a free vertex.
        TopoMeshVertex const w = splitFace(*this, cell->m_faces.front());
        madeVertices.push_back(w);
        adoptSplitVertex(*this, cell, w, &madeFaces);
        return;
    }
    std::unordered_set<std::uint64_t> listed;
    for (TopoMeshFace f : cell->m_faces) listed.insert(f.serial());
    for (TopoMeshEdge e : inner) {
        TopoMeshVertex w;
        vx::vector<TopoMeshFace> faces;
        vx::vector<TopoMeshVertex> vertices;
        vx::vector<TopoMeshEdge> edges;
        splitEdgeAtMidpoint(w, *this, e->face(), e, faces, vertices, edges);
        madeVertices.push_back(w);
        madeEdges.insert(madeEdges.end(), edges.begin(), edges.end());
        adoptSplitVertex(*this, cell, w, &madeFaces, &listed);
    }
}

void MSCImp::traceCellDiagonal(MSCCell* cell, MSCNode* minimum, MSCNode* maximum) {
    static char const* const kFunction = "Gridlane::MSCImp::traceCellDiagonal";
    MSCImp& dual = *m_dual;
    int const n = int(cell->nodes().size());
    vx::vector<TopoMeshVertex> madeVertices;
    vx::vector<TopoMeshFace> madeFaces;
    vx::vector<TopoMeshEdge> madeEdges;
    int refinements = 0;
    auto refine = [&] {
        if (++refinements > kMaxRefinements) {
            setProblemPoint(minimum->vertex()->point());
            setProblemEndPoint(maximum->vertex()->point());
            fail(kFunction, __LINE__, "A cell diagonal finds no way through its cell");
        }
        refineCellInterior(cell, madeVertices, madeFaces, madeEdges);
    };
    // The walk from a corner along one of its two cell arcs to the first vertex next to a free one.
    // It stops short of the arc's far end, the saddle there: a diagonal through a saddle leaves it
    // on the border of its own quasi-dual cell, whose region then floods across the diagonal into
    // the cell of the saddle's neighbour (both cells claim one region, none the saddle's own).
    auto approach = [&](MSCNode* corner) {
        for (;;) {
            for (TopoMeshVertex v : cell->vertices()) setVertexIndex(v, 1);
            vx::vector<TopoMeshVertex> found;
            int at = -1;
            for (int i = 0; i < n; ++i)
                if (cell->nodes()[std::size_t(i)] == corner) {
                    at = i;
                    break;
                }
            for (int side : {at, at + 1}) {
                if (at < 0 || !found.empty()) break;
                MSCArc* arc = cell->arcs()[std::size_t(wrapIndex(side, n))];
                vx::vector<TopoMeshVertex> const& vs = arc->vertices();
                bool fromEnd = vs.back() == corner->vertex();
                vx::vector<TopoMeshVertex> walk;
                for (int i = 0; i + 1 < int(vs.size()); ++i) {
                    TopoMeshVertex const v = vs[std::size_t(fromEnd ? int(vs.size()) - 1 - i : i)];
                    walk.push_back(v);
                    vx::vector<TopoMeshVertex> ring;
                    vx::vector<TopoMeshEdge> spokes;
                    oneRing(v, ring, spokes);
                    bool const near = std::any_of(ring.begin(), ring.end(), [](TopoMeshVertex r) { return getVertexIndex(r) == 1; });
                    if (near) {
                        found = walk;
                        break;
                    }
                }
            }
            for (TopoMeshVertex v : cell->vertices()) setVertexIndex(v, -1);
            if (!found.empty()) return found;
            refine();
        }
    };
    vx::vector<TopoMeshVertex> const fromMinimum = approach(minimum);
    vx::vector<TopoMeshVertex> const fromMaximum = approach(maximum);
    TopoMeshVertex const a = fromMinimum.back();
    TopoMeshVertex b = fromMaximum.back();
    vx::vector<TopoMeshVertex> inner;
    for (int attempt = 0;; ++attempt) {
        vx::vector<TopoMeshVertex> candidates = cell->vertices();
        candidates.push_back(a);
        candidates.push_back(b);
        removeDuplicates(candidates);
        TopoMeshVertex end = b;
        inner = ShortestRegionPath(*this, a, end, candidates, {}, false);
        if (!inner.empty() && end == b) break;
        if (a == b) {
            inner = {a};
            break;
        }
        refine();
        (void)attempt;
    }
    std::reverse(inner.begin(), inner.end()); // from a to b
    // The whole diagonal: minimum ... a ... b ... maximum, each shared vertex once.
    vx::vector<TopoMeshVertex> path(fromMinimum.begin(), fromMinimum.end());
    for (TopoMeshVertex v : inner)
        if (path.back() != v) path.push_back(v);
    for (auto it = fromMaximum.rbegin(); it != fromMaximum.rend(); ++it)
        if (path.back() != *it) path.push_back(*it);
    MSCArc* arc = dual.createArc(minimum->vertex(), true, true);
    arc->m_dualLink = cell;
    for (std::size_t i = 1; i < path.size(); ++i) {
        arc->addVertex(dual, path[i]);
        dual.addVertexArc(path[i], arc);
    }
    if (MSCNode* end = dual.getVertexNode(maximum->vertex())) {
        arc->setNode(1, end);
        end->addArcUnique(arc);
    }
    if (!madeVertices.empty()) {
        vx::vector<TopoMeshFace> labelled = madeFaces;
        vx::vector<TopoMeshVertex> kept = path;
        coarsenRegion(*this, kept, labelled, madeVertices, madeEdges, madeFaces);
    }
}

void MSCImp::buildCellDiagonals(vx::vector<MSCCell*> const& skipped) {
    vx::vector<MSCCell*> const cells = m_cells;
    for (MSCCell* cell : cells) {
        if (std::find(skipped.begin(), skipped.end(), cell) != skipped.end()) continue;
        int const n = int(cell->nodes().size());
        int m = -1;
        for (int i = 0; i < n; ++i)
            if (cell->nodes()[std::size_t(i)]->type() == MSCNode::eMinimum) {
                m = i;
                break;
            }
        if (m < 0 || n < 3) {
            logMessage("## Cell %d has no minimum corner: no diagonal\n", cell->index());
            continue;
        }
        MSCNode* const minimum = cell->nodes()[std::size_t(m)];
        MSCNode* const maximum = cell->nodes()[std::size_t(wrapIndex(m + 2, n))];
        if (cell->vertices().empty()) {
            vx::vector<TopoMeshVertex> v;
            vx::vector<TopoMeshFace> f;
            vx::vector<TopoMeshEdge> e;
            refineCellInterior(cell, v, f, e);
        }
        traceCellDiagonal(cell, minimum, maximum);
    }
}

// ---------------------------------------------------------------------------------------------
// Cells

void BuildQuasiDualCellNodesAndArcs(MSCImp& primal) {
    MSCImp& dual = *primal.dual();
    static char const* const kFunction = "Gridlane::BuildQuasiDualCellNodesAndArcs";
    vx::vector<MSCNode*> const nodes(primal.nodes().begin(), primal.nodes().end());
    for (MSCNode* s : nodes) {
        if (s->type() != MSCNode::eSaddle) continue;
        int const valence = int(s->arcs().size());
        bool const boundary = s->vertex()->onBoundary();
        if (valence == 2) continue;
        if (!boundary && std::any_of(s->arcs().begin(), s->arcs().end(), [](MSCArc* a) { return a->m_oneSided; }))
            continue;
        if (valence != 3 && valence != 4) {
            dual.setProblemPoint(s->vertex()->point());
            throwGridlaneError(kFunction, mscfile::kQuasiDual, __LINE__, "No arc found!\n");
        }
        // Only a boundary saddle closes its cell with three arcs; an inner one with three (left so
        // by a cut of a cell of many saddles) has no fourth side to build the cell from.
        if (valence == 3 && !boundary) {
            dual.setProblemPoint(s->vertex()->point());
            throwGridlaneError(kFunction, mscfile::kQuasiDual, __LINE__, "An inner saddle has only three arcs!\n");
        }
        s->sortArcs();
        vx::vector<MSCArc*> const a(s->arcs().begin(), s->arcs().end());
        TopoMeshVertex const sv = s->vertex();
        vx::vector<TopoMeshVertex> ring;
        vx::vector<TopoMeshEdge> spokes;
        oneRing(sv, ring, spokes);
        vx::vector<TopoMeshFace> const fan = VertexFan(sv).faces;
        auto endNode = [&](MSCArc* arc) { return arc->node(1) ? dual.getVertexNode(arc->node(1)->vertex()) : nullptr; };
        auto* cell = new MSCCell(int(dual.cells().size()), &dual);
        cell->m_saddle = s;
        if (valence == 3 && boundary) {
            MSCNode* r = dual.getVertexNode(sv);
            MSCNode *s0 = endNode(a[0]), *s1 = endNode(a[1]), *s2 = endNode(a[2]);
            auto sideAlong = [&](MSCNode* p, MSCNode* q, MSCArc* primalArc, char const* missing) -> MSCArc* {
                vx::vector<MSCArc*> found = SearchMSCArc(p, q, nullptr);
                if (found.empty() || found.size() > 2)
                    throwGridlaneError(kFunction, mscfile::kQuasiDual, __LINE__, "## There must be some found arcs!\n");
                if (found.size() == 2 && found[0]->vertices().size() == 2 && found[1]->vertices().size() == 2)
                    throwGridlaneError(kFunction, mscfile::kQuasiDual, __LINE__, "## One boundary only contains two vertices!\n");
                TopoMeshEdge const e = primalArc->edges().empty() ? TopoMeshEdge() : primalArc->edges().front();
                for (MSCArc* f : found)
                    for (TopoMeshEdge h : f->edges())
                        if (e && (h == e || h == e->twin())) return f;
                throwGridlaneError(kFunction, mscfile::kQuasiDual, __LINE__, "%s", missing);
            };
            MSCArc* side0 = sideAlong(s0, r, a[0], "## arc0 can't be found!\n");
            MSCArc* side1 = sideAlong(s2, r, a[2], "## arc1 can't be found!\n");
            MSCCell* c2 = fan.empty() ? nullptr : primal.getFaceCell(fan.back());
            if (!c2) throwGridlaneError(kFunction, mscfile::kQuasiDual, __LINE__, "## No dual cell2 found!\n");
            vx::vector<MSCArc*> f2 = SearchMSCArc(s1, s2, c2);
            MSCCell* c3 = fan.empty() ? nullptr : primal.getFaceCell(fan.front());
            if (!c3) throwGridlaneError(kFunction, mscfile::kQuasiDual, __LINE__, "## No dual cell3 found!\n");
            vx::vector<MSCArc*> f3 = SearchMSCArc(s1, s0, c3);
            cell->m_nodes = {r, s2, s1, s0};
            cell->m_arcs = {side0, side1, f2.front(), f3.front()};
        } else {
            MSCNode* e[4];
            for (int i = 0; i < 4; ++i) e[i] = endNode(a[std::size_t(i)]);
            MSCArc* side[4] = {nullptr, nullptr, nullptr, nullptr};
            for (int i = 3; i >= 0; --i) {
                int const j = wrapIndex(i - 1, 4);
                MSCCell* c = nullptr;
                if (!(boundary && i == 0)) {
                    int const w = a[std::size_t(i)]->vertices().size() > 1
                                      ? ringIndex(ring, a[std::size_t(i)]->vertices()[1])
                                      : -1;
                    int const f = int(fan.size());
                    TopoMeshFace const before = (w >= 0 && f > 0) ? fan[std::size_t(wrapIndex(w - 1, f))] : TopoMeshFace();
                    c = before ? primal.getFaceCell(before) : nullptr;
                    if (!c) {
                        if (e[i]) dual.setProblemPoint(e[i]->vertex()->point());
                        if (e[j]) dual.setProblemEndPoint(e[j]->vertex()->point());
                        if (before)
                            forEachFaceEdge(before, [&](TopoMeshEdge h) { dual.appendProblemPath(h->origin()->point()); });
                        for (MSCArc* one : primal.arcs())
                            if (one->m_oneSided)
                                for (TopoMeshVertex v : one->vertices()) dual.appendProblemPath(v->point());
                        throwGridlaneError(kFunction, mscfile::kQuasiDual, __LINE__, "!dual!boundary = %d, i = %d",
                                           int(boundary), i);
                    }
                }
                vx::vector<MSCArc*> found = SearchMSCArc(e[i], e[j], c);
                if (found.empty()) throwGridlaneError(kFunction, mscfile::kQuasiDual, __LINE__, "No arc found!\n");
                side[i] = found.front();
            }
            cell->m_nodes = {e[2], e[1], e[0], e[3]};
            cell->m_arcs = {side[3], side[2], side[1], side[0]};
        }
        // The region around the saddle, bounded by quasi-dual arcs.
        vx::vector<TopoMeshVertex> V;
        vx::vector<TopoMeshFace> F;
        vx::vector<TopoMeshEdge> E;
        if (!fan.empty()) collectRegion(dual, fan.front(), cell, V, F, E, false, false, 0);
    }
}

// A saddle whose arcs all end on one line of extrema (a strip along a border the wave grazes) gets
// sides that enclose nothing, and the flood from its fan runs on into the patches beside it. Such a
// cell is no patch: it goes before the cells are linked, and the faces it took return to their own
// patches. Only a cell that shares faces with another one and whose region touches arcs other than
// its own sides counts as such.
void DropUnclosedQuasiDualCells(MSCImp& dual) {
    // How many cells claim each face (looked up only, never walked in order).
    std::unordered_map<TopoMeshFace, int> claims;
    std::size_t faces = 0;
    for (MSCCell* cell : dual.cells()) faces += cell->faces().size();
    claims.reserve(faces);
    for (MSCCell* cell : dual.cells())
        for (TopoMeshFace f : cell->faces()) ++claims[f];
    vx::vector<MSCCell*> kept, dropped;
    for (MSCCell* cell : dual.cells()) {
        bool const shares =
            std::any_of(cell->faces().begin(), cell->faces().end(), [&](TopoMeshFace f) { return claims[f] > 1; });
        if (shares) {
            vx::vector<TopoMeshFace> const faces(cell->faces().begin(), cell->faces().end());
            vx::vector<MSCArc*> bounding;
            collectRegionArcs(dual, faces, bounding);
            bool const ownSides = std::all_of(bounding.begin(), bounding.end(), [&](MSCArc* a) {
                return std::find(cell->arcs().begin(), cell->arcs().end(), a) != cell->arcs().end();
            });
            if (!ownSides) {
                MSCNode const* const saddle = cell->m_saddle;
                logMessage("## Quasi-dual cell of saddle %d is not closed by its sides; dropped\n",
                           saddle ? getVertexTableIndex(saddle->vertex()) : -1);
                dropped.push_back(cell);
                continue;
            }
        }
        kept.push_back(cell);
    }
    if (dropped.empty()) return;
    for (MSCCell* cell : dropped) {
        for (TopoMeshFace f : cell->faces()) dual.setFaceCell(f, nullptr);
        delete cell;
    }
    dual.cells() = kept;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        kept[i]->m_index = int(i);
        for (TopoMeshFace f : kept[i]->faces()) dual.setFaceCell(f, kept[i]);
    }
}

// ---------------------------------------------------------------------------------------------
// Clean-up of the quasi-dual cells

namespace {

enum CellShape : int { eShapePlain = 0, eShapeFolded = 1, eShapeT = 2 };

bool isTShapeSide(MSCCell* cell, int i) {
    MSCNode* q = cell->nodes()[std::size_t(i)];
    MSCNode* r = cell->nodes()[std::size_t((i + 1) % 4)];
    if (!q || !r) throwGridlaneError("Gridlane::TShapeAnalysisNode::isTShapeSide", mscfile::kQuasiDual, __LINE__, "cell node is null.\n");
    for (MSCCell* o : q->cells()) {
        if (!o) throwGridlaneError("Gridlane::TShapeAnalysisNode::isTShapeSide", mscfile::kQuasiDual, __LINE__, "o is NULL!\n");
        if (o == cell || o->nodes().size() != 4) continue;
        for (int j = 0; j < 4; ++j)
            if (o->nodes()[std::size_t(j)] == q && o->nodes()[std::size_t((j + 1) % 4)] == r) return true;
    }
    return false;
}

int shapeOf(MSCCell* cell) {
    if (!cell) return eShapePlain;
    if (cell->nodes().size() != 4 || cell->arcs().size() != 4 || cell->neighbours().size() != 4)
        throwGridlaneError("Gridlane::TShapeAnalysisNode::getType", mscfile::kQuasiDual, __LINE__, "cell neighbor cell is not 4!\n");
    auto const& nb = cell->neighbours();
    if ((nb[2] == nb[0] && nb[0]) || (nb[3] == nb[1] && nb[1])) return eShapeFolded;
    for (int i = 0; i < 4; ++i)
        if (isTShapeSide(cell, i)) return eShapeT;
    return eShapePlain;
}

// The node leaves the complex; no surviving cell may still have it as a corner.
void removeDualNode(MSCImp& dual, MSCNode* node, MSCCell* deleted) {
    dual.unlistNode(node);
    for (MSCCell* c : node->cells())
        if (c != deleted)
            throwGridlaneError("Gridlane::TShapeAnalysisNode::RemoveNode", mscfile::kQuasiDual, __LINE__, "Error!\n");
    dual.setVertexType(node->vertex(), eRegular);
    dual.setVertexNode(node->vertex(), nullptr);
    delete node;
}

} // namespace

void MSCImp::deleteCell(MSCCell* cell) {
    MSCImp& dual = *this; // called on the quasi-dual
    if (!cell || dual.m_cells.empty()) return;
    for (MSCCell* nb : cell->neighbours())
        if (nb) std::replace(nb->m_neighbours.begin(), nb->m_neighbours.end(), cell, static_cast<MSCCell*>(nullptr));
    for (MSCArc* a : cell->arcs()) {
        if (a->cell(0) == cell) a->setCell(0, nullptr);
        if (a->cell(1) == cell) a->setCell(1, nullptr);
    }
    vx::vector<MSCNode*> nodes = cell->nodes();
    removeDuplicates(nodes);
    for (MSCNode* n : nodes) n->cells().remove(cell);
    vx::vector<MSCArc*> arcs = cell->arcs();
    removeDuplicates(arcs);
    for (MSCArc* a : arcs)
        if (!a->cell(0) && !a->cell(1) && std::find(m_arcs.begin(), m_arcs.end(), a) != m_arcs.end())
            dual.deleteArc(a, false, false, false);
    for (MSCNode* n : nodes)
        if (n->arcs().empty() && std::find(m_nodes.begin(), m_nodes.end(), n) != m_nodes.end())
            removeDualNode(dual, n, cell);
    m_cells.erase(std::remove(m_cells.begin(), m_cells.end(), cell), m_cells.end());
    for (std::size_t i = 0; i < m_cells.size(); ++i) m_cells[i]->m_index = int(i);
    FreeCell(dual, cell);
}

void MSCImp::removePotentialTShapeCells() {
    MSCImp& dual = *m_dual;
    std::map<MSCCell*, int> group; // cell -> group number
    vx::vector<std::pair<int, vx::vector<MSCCell*>>> groups;
    for (MSCCell* cell : dual.m_cells) {
        if (group.count(cell)) continue;
        int const shape = shapeOf(cell);
        int const g = int(groups.size());
        groups.push_back({shape, {cell}});
        group[cell] = g;
        std::deque<MSCCell*> frontier{cell};
        while (!frontier.empty()) {
            MSCCell* c = frontier.front();
            frontier.pop_front();
            for (MSCCell* nb : c->neighbours()) {
                if (!nb || group.count(nb) || shapeOf(nb) != shape) continue;
                group[nb] = g;
                groups[std::size_t(g)].second.push_back(nb);
                frontier.push_back(nb);
            }
        }
    }
    // A group goes only when the layout keeps its topology without it: on a closed surface, or
    // round a hole, the cells left would not close up over the faces it covered.
    LayoutTopology const whole = MeasureLayoutTopology(dual.m_cells);
    std::unordered_set<MSCCell const*> leaving;
    int removed[3] = {0, 0, 0};
    int kept = 0;
    for (auto const& [shape, cells] : groups) {
        if (shape == eShapePlain) continue;
        std::unordered_set<MSCCell const*> trial = leaving;
        trial.insert(cells.begin(), cells.end());
        if (!(MeasureLayoutTopology(dual.m_cells, trial) == whole)) {
            kept += int(cells.size());
            continue;
        }
        leaving.swap(trial);
        removed[shape] += int(cells.size());
    }
    for (auto const& [shape, cells] : groups)
        if (shape != eShapePlain)
            for (MSCCell* c : cells)
                if (leaving.count(c)) dual.deleteCell(c);
    // Each removed cell leaves a hole in the layout: worth a line in the log.
    if (removed[eShapeFolded] + removed[eShapeT] > 0)
        logMessage("## Quasi-dual clean-up: %d folded and %d T-shaped cells removed\n", removed[eShapeFolded],
                   removed[eShapeT]);
    if (kept > 0)
        logMessage("## Quasi-dual clean-up: %d folded or T-shaped cells kept: the layout would not close without them\n",
                   kept);
    CleanUpTopology(dual);
    // Nodes whose valence is neither their cell count nor one more lose cells until it is.
    vx::vector<MSCNode*> listed;
    for (MSCNode* n : dual.m_nodes) {
        int const valence = int(n->arcs().size()), cells = int(n->cells().size());
        if (valence != cells && valence != cells + 1) listed.push_back(n);
    }
    int repaired = 0;
    // The layout's topology as it stands; the loop keeps it (a cell goes only when the rest keeps it,
    // and arcs and nodes without cells do not count), so it is measured once.
    LayoutTopology const before = listed.empty() ? LayoutTopology{} : MeasureLayoutTopology(dual.m_cells);
    for (std::size_t k = 0; k < listed.size(); ++k) {
        MSCNode* n = listed[k];
        if (std::find(dual.m_nodes.begin(), dual.m_nodes.end(), n) == dual.m_nodes.end()) continue;
        if (!n->cells().empty()) {
            // Not where the cell's faces would be left uncovered.
            if (!(MeasureLayoutTopology(dual.m_cells, {n->cells().front()}) == before)) continue;
            ++repaired;
            dual.deleteCell(n->cells().front());
            --k; // the same node again
            continue;
        }
        vx::vector<MSCArc*> const arcs(n->arcs().begin(), n->arcs().end());
        for (MSCArc* a : arcs)
            if (!a->cell(0) && !a->cell(1)) dual.deleteArc(a, false, false, false);
        if (n->arcs().empty()) removeDualNode(dual, n, nullptr);
    }
    if (repaired > 0)
        logMessage("## Quasi-dual clean-up: %d cells removed at nodes whose valence is not their number of cells\n",
                   repaired);
}

void MSCImp::logQuasiDualStatistics() {
    int v2 = 0, v3 = 0, v5 = 0, other = 0;
    for (MSCNode* n : m_dual->m_nodes) {
        int const valence = int(n->arcs().size());
        if (valence == 2) ++v2;
        else if (valence == 3) ++v3;
        else if (valence == 5) ++v5;
        else if (valence > 5) ++other;
    }
    logMessage("The result quasi-dual singularity statistics : valence 2 = %d, valence 3 = %d, valence 5 = %d, and "
               "other valence = %d\n",
               v2, v3, v5, other);
}

void MSCImp::tessellateSmallQuasiDualCells() {
    MSCImp& dual = *m_dual;
    for (std::size_t i = 0; i < dual.m_cells.size(); ++i) {
        MSCCell* cell = dual.m_cells[i];
        if (cell->vertices().size() > 3) continue;
        if (cell->faces().empty())
            throwGridlaneError("Gridlane::MSCImp::tessellateSmallQuasiDualCells", mscfile::kQuasiDual, __LINE__,
                               "## Quasi-dual cell %d has zero faces!\n", int(i));
        // Centroid splits add free vertices without touching an edge (the primal's arcs still run
        // through the cell); each round splits every face once, so it always makes progress.
        for (int round = 0; cell->vertices().size() < 4 && round < 4; ++round) {
            vx::vector<TopoMeshFace> const faces(cell->faces().begin(), cell->faces().end());
            for (TopoMeshFace f : faces) {
                if (cell->vertices().size() >= 4) break;
                adoptSplitVertex(dual, cell, splitFace(dual, f), nullptr);
            }
        }
        if (cell->vertices().size() < 4)
            throwGridlaneError("Gridlane::MSCImp::tessellateSmallQuasiDualCells", mscfile::kQuasiDual, __LINE__,
                               "## Quasi-dual cell %d cannot be refined to four free vertices!\n", int(i));
    }
}

void MSCImp::buildQuasiDual() {
    seedQuasiDualNodes();
    vx::vector<MSCCell*> boundaryCells;
    ConnectBoundaryMaximumMinimum(*this, boundaryCells);
    buildCellDiagonals(boundaryCells);
    BuildQuasiDualCellNodesAndArcs(*this);
    DropUnclosedQuasiDualCells(*m_dual);
    LinkCells(*m_dual);
    removePotentialTShapeCells();
    logQuasiDualStatistics();
    tessellateSmallQuasiDualCells();
    m_dual->checkNodes();
    m_dual->checkArcs();
}

} // namespace Gridlane
