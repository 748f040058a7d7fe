#include "CellParameterization.h"

#include <lapacke.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "InterfaceImp.h"
#include "Log.h"
#include "Mapping.h"
#include "Parameters.h"
#include "ProcessMSC.h"
#include "SerialRegion.h"
#include "VertexOrigin.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// A weight above this in magnitude marks a degenerated edge in the log.
constexpr double kDegeneratedWeight = 100000.0;
// A feature curve traced from a node gives up after this many vertices.
constexpr std::size_t kLongestFeatureTrace = 1000;

double polylineLength(vx::vector<TopoMeshVertex> const& path, vx::vector<double>* along = nullptr) {
    double s = 0.0;
    if (along) along->assign(path.size(), 0.0);
    for (std::size_t i = 1; i < path.size(); ++i) {
        s += (path[i]->point() - path[i - 1]->point()).length();
        if (along) (*along)[i] = s;
    }
    return s;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Lifetime

CellParameterization::CellParameterization(InterfaceImp* owner_) : owner(owner_) {
    // One scratch set per thread the runtime may give a parallel region.
    std::size_t const sets = std::size_t(std::max(1, omp_get_max_threads()));
    scratchNeighbours.resize(sets);
    scratchEdges.resize(sets);
    scratchStencils.resize(sets);
}

CellParameterization::~CellParameterization() = default;

TopoMesh* CellParameterization::mesh() const { return owner ? owner->mesh : nullptr; }

Gridlane::Parameters const& CellParameterization::parameters() const { return owner->parameters; }

bool CellParameterization::isLocked(TopoMeshVertex v) const {
    int const i = getVertexIndex(v);
    return i >= 0 && at(i) < locked.size() && locked[at(i)] != 0;
}

int CellParameterization::searchDepth() const { return std::clamp(parameters().cellSearchDepth, 0, 8); }

void CellParameterization::setLocked(TopoMeshVertex v, bool on) {
    int const i = getVertexIndex(v);
    if (i >= 0 && at(i) < locked.size()) locked[at(i)] = on ? 1 : 0;
}

void CellParameterization::lock(TopoMeshVertex v, int cell, double u, double v_) {
    setVertexCell(v, cell);
    setVertexCellU(v, float(u));
    setVertexCellV(v, float(v_));
    setLocked(v, true);
}

// ---------------------------------------------------------------------------------------------
// Phase 53: edge weights

namespace {

struct WeightDiagnostics {
    int degenerated = 0;
    double worst = -1.0; // largest unclamped magnitude
    std::size_t worstEdge = std::numeric_limits<std::size_t>::max();
    Point worstFrom, worstTo;
    double worstOriginal = 0.0;

    // Folds other in; the result does not depend on the order of folding (ties go to the lower
    // edge number).
    void merge(WeightDiagnostics const& o) {
        degenerated += o.degenerated;
        if (o.worst > worst || (o.worst == worst && o.worstEdge < worstEdge)) {
            worst = o.worst;
            worstEdge = o.worstEdge;
            worstFrom = o.worstFrom;
            worstTo = o.worstTo;
        }
        worstOriginal = std::max(worstOriginal, o.worstOriginal);
    }
};

// The cotangent at the third corner of h's face (the origin of the half-edge after next), from the
// exact and from the stored positions; 0 for a corner without origin records.
void halfEdgeCotangents(TopoMeshEdge h, Gridlane::SurfaceCallback callback, double& exact, double& stored) {
    exact = stored = 0.0;
    if (!h || !h->next() || !h->next()->next()) return;
    TopoMeshVertex const corner[3] = {h->next()->next()->origin(), h->origin(), h->destination()};
    Point e[3], s[3];
    for (int k = 0; k < 3; ++k)
        if (!originSurfacePosition(corner[k], callback, e[k]) || !originSurfacePosition(corner[k], nullptr, s[k])) return;
    exact = cornerCotangent(e[0], e[1], e[2]);
    stored = cornerCotangent(s[0], s[1], s[2]);
}

} // namespace

void CellParameterization::calculateEdgeWeights() {
    TopoMesh* m = mesh();
    if (!m) return;
    vx::vector<TopoMeshEdge> edges;
    edges.reserve(std::size_t(m->numEdges()) / 2 + 1);
    for (TopoMeshEdge e : m->edges())
        if (!e->twin() || e < e->twin()) edges.push_back(e);

    double const limit = std::fabs(double(parameters().edgeWeightLimit));
    Gridlane::SurfaceCallback const callback = owner->surfaceCallback;
    long const count = long(edges.size());
    WeightDiagnostics total;

#pragma omp parallel
    {
        WeightDiagnostics mine;
#pragma omp for schedule(static)
        for (long i = 0; i < count; ++i) {
            TopoMeshEdge const h = edges[at(int(i))];
            double w, w0;
            halfEdgeCotangents(h, callback, w, w0);
            if (TopoMeshEdge const t = h->twin()) {
                double wt, wt0;
                halfEdgeCotangents(t, callback, wt, wt0);
                w = (w + wt) / 2.0;
                w0 += wt0;
            }
            setEdgeCellWeight(h, std::clamp(w, -limit, limit));

            double const magnitude = std::fabs(w);
            if (magnitude > kDegeneratedWeight) ++mine.degenerated;
            if (magnitude > mine.worst) {
                mine.worst = magnitude;
                mine.worstEdge = std::size_t(i);
                originSurfacePosition(h->origin(), callback, mine.worstFrom);
                originSurfacePosition(h->destination(), callback, mine.worstTo);
            }
            mine.worstOriginal = std::max(mine.worstOriginal, std::fabs(w0));
        }
#pragma omp critical(CellParameterizationWeights)
        total.merge(mine);
    }

    if (total.degenerated > 0) {
        logMessage("Number of degenerated edges: %d\n", total.degenerated);
        logMessage("Location: %f:%f:%f to %f,%f,%f (%f)\n", total.worstFrom.x, total.worstFrom.y, total.worstFrom.z,
                   total.worstTo.x, total.worstTo.y, total.worstTo.z, total.worst);
        logMessage("Worst weight with original positions: %f\n", total.worstOriginal);
    }
}

// ---------------------------------------------------------------------------------------------
// Phase 54: the cell of every vertex

void CellParameterization::createCellMap() {
    layout = dynamic_cast<Gridlane::MSCResult const*>(owner->layout);
    TopoMesh* m = mesh();
    if (!layout || !m) return;
    assignCellsFromLayout();

    Gridlane::Parameters const& p = parameters();
    if (p.noCornerLocks) return;
    for (int patch = 0; patch < layout->numPatches(); ++patch)
        for (int k = 0; k < 4; ++k) {
            if (p.lockIrregularCornersOnly && layout->getPatchCornerValence(patch, k) == 4) continue;
            setVertexCell(layout->getPatchCornerVertex(patch, k), -(patch + 1));
        }
}

void CellParameterization::assignCellsFromLayout() {
    TopoMesh* m = mesh();
    // A vertex that no patch lists (where the layout left a hole) joins the patch of the nearest
    // listed vertex, nearest by edge steps: left in no cell, a group of them would be an average of
    // each other with nothing to hold it, and the coordinate solve would be singular.
    vx::vector<TopoMeshVertex> front, next;
    vx::vector<std::uint8_t> done(at(m->numVertices()), 0);
    for (TopoMeshVertex v : m->vertices()) {
        int const i = getVertexIndex(v);
        bool const listed = i >= 0 && at(i) < layout->vertexListed.size() && layout->vertexListed[at(i)];
        setVertexCell(v, layout->getVertexPatch(v));
        if (listed) {
            done[at(i)] = 1;
            front.push_back(v);
        }
    }
    vx::vector<TopoMeshVertex> ring;
    vx::vector<TopoMeshEdge> ringEdges;
    while (!front.empty()) {
        next.clear();
        for (TopoMeshVertex v : front) {
            ring.clear();
            ringEdges.clear();
            oneRing(v, ring, ringEdges);
            for (TopoMeshVertex y : ring) {
                int const i = getVertexIndex(y);
                if (i < 0 || at(i) >= done.size() || done[at(i)]) continue;
                done[at(i)] = 1;
                setVertexCell(y, getVertexCell(v));
                next.push_back(y);
            }
        }
        front.swap(next);
    }
}

// ---------------------------------------------------------------------------------------------
// Phase 55: cell records, neighbours, locks

bool CellParameterization::calculateCellAdjacency() {
    TopoMesh* m = mesh();
    if (!layout || !m) return false;
    int const numCells = layout->numPatches();
    presentFromSolve = false;
    afterLockSwap = false;
    swapLooseRegions.clear();

    // 1. The records.
    cells.assign(at(numCells), Cell());
    for (int i = 0; i < numCells; ++i) {
        Cell& c = cells[at(i)];
        c.index = i;
        for (int k = 0; k < 4; ++k) {
            c.cornerVertex[k] = layout->getPatchCornerVertex(i, k);
            c.cornerVertexIndex[k] = getVertexIndex(c.cornerVertex[k]);
            c.cornerPoint[k] = c.cornerVertex[k]->point();
            c.cornerValence[k] = layout->getPatchCornerValence(i, k);
            c.side[k].neighbour = -1;
        }
    }

    // 2. Neighbours: the patch that has the same side walked the other way. A patch listed more
    // than once around the node is looked at once.
    vx::vector<int> around;
    for (int i = 0; i < numCells; ++i)
        for (int k = 0; k < 4; ++k) {
            int const a = layout->getPatchCornerNode(i, k);
            int const b = layout->getPatchCornerNode(i, (k + 1) % 4);
            around = layout->getNodePatches(a);
            std::sort(around.begin(), around.end());
            around.erase(std::unique(around.begin(), around.end()), around.end());
            for (int h : around)
                for (int f = 0; f < 4; ++f) {
                    if (layout->getPatchCornerNode(h, f) != b || layout->getPatchCornerNode(h, (f + 1) % 4) != a)
                        continue;
                    CellSide& side = cells[at(i)].side[k];
                    if (side.neighbour >= 0) {
                        logMessage("Cell %d side %d has more than one neighbour\n", i, k);
                        return false;
                    }
                    side.neighbour = h;
                    setRotation(side.transition, (k - f + 6) % 4);
                    addOutwardStep(side.transition, k);
                }
        }

    // 3. Seeds.
    updateSeeds(true);

    // 4. Corner locks. The free vertices start at their cell's centre: until the first solve their
    // coordinate slots hold what earlier stages left there, and a solve held near the present
    // coordinates must not be held near that.
    locked.assign(at(m->numVertices()), 0);
    for (TopoMeshVertex v : m->vertices()) {
        int const c = getVertexCell(v);
        if (c >= 0) {
            setVertexCellU(v, 0.5f);
            setVertexCellV(v, 0.5f);
            continue;
        }
        int const i = getVertexIndex(v);
        if (i >= 0 && at(i) < locked.size()) locked[at(i)] = 1;
        int const home = ~c;
        if (home >= numCells) continue;
        for (int k = 0; k < 4; ++k)
            if (cells[at(home)].cornerVertex[k] == v) {
                vxLinear::Point2 const corner = squareCorner(k);
                setVertexCellU(v, float(corner.x));
                setVertexCellV(v, float(corner.y));
                break;
            }
    }

    // 5. Boundary sides: their chains locked along the square's side, in arc-length proportion.
    vx::vector<std::uint8_t> boundaryCorner(at(m->numVertices()), 0);
    vx::vector<TopoMeshVertex> chain;
    for (int j = 0; j < numCells; ++j)
        for (int k = 0; k < 4; ++k) {
            Cell const& c = cells[at(j)];
            if (c.side[k].neighbour >= 0) continue;
            for (int e : {k, (k + 1) % 4}) {
                int const i = c.cornerVertexIndex[e];
                if (i < 0 || at(i) >= locked.size()) continue;
                boundaryCorner[at(i)] = 1;
                locked[at(i)] = 1;
            }
            int const size = layout->getPatchSideSize(j, k);
            if (size < 2) continue;
            chain.clear();
            for (int s = 0; s < size; ++s) chain.push_back(layout->getPatchSideVertex(j, k, s));
            // A chain of coincident vertices (length 0) is spread evenly.
            lockAlong(chain, j, squareCorner(k), squareCorner(k + 1), polylineLength(chain));
        }

    // 6. Feature curves.
    lockFeaturePaths();

    // 7. Corners that end a boundary side count double.
    for (Cell& c : cells)
        for (int k = 0; k < 4; ++k) {
            int const i = c.cornerVertexIndex[k];
            if (i >= 0 && at(i) < boundaryCorner.size() && boundaryCorner[at(i)]) c.cornerValence[k] *= 2;
        }

    // 8. The (cell, corner) places of every corner vertex.
    nodeCorners.clear();
    for (TopoMeshVertex v : m->vertices()) setVertexTableIndex(v, -1);
    for (Cell& c : cells)
        for (int k = 0; k < 4; ++k) {
            TopoMeshVertex const v = c.cornerVertex[k];
            int record = getVertexTableIndex(v);
            if (record < 0) {
                record = int(nodeCorners.size());
                setVertexTableIndex(v, record);
                nodeCorners.push_back({});
                nodeCorners.back().vertex = v;
            }
            nodeCorners[at(record)].cells.push_back(&c);
            nodeCorners[at(record)].corners.push_back(k);
        }
    for (NodeCorners const& record : nodeCorners)
        for (std::size_t i = 0; i < record.cells.size(); ++i)
            record.cells[i]->cornerCells[record.corners[i]] = int(record.cells.size());

    // 9, 10.
    buildNeighbourhoods();
    logStatistics();
    return true;
}

void CellParameterization::updateSeeds(bool cornersCount) {
    int const numCells = int(cells.size());
    for (TopoMeshVertex v : mesh()->vertices()) {
        int c = getVertexCell(v);
        if (c < 0 && cornersCount) c = ~c;
        if (c >= 0 && c < numCells) cells[at(c)].seedVertex = v;
    }
}

void CellParameterization::lockFeaturePaths() {
    TopoMesh* m = mesh();
    if (!layout || !m) return;
    // The node at each vertex index, -1 for none.
    vx::vector<int> nodeAt(at(m->numVertices()), -1);
    for (int n = 0; n < layout->numNodes(); ++n) {
        int const i = getVertexIndex(layout->getNodeVertex(n));
        if (i >= 0 && at(i) < nodeAt.size()) nodeAt[at(i)] = n;
    }
    auto nodeOf = [&](TopoMeshVertex v) {
        int const i = getVertexIndex(v);
        return i >= 0 && at(i) < nodeAt.size() ? nodeAt[at(i)] : -1;
    };

    vx::vector<TopoMeshVertex> ring, stepRing;
    vx::vector<TopoMeshEdge> ringEdges, stepEdges;
    vx::vector<TopoMeshVertex> path;
    for (int n = 0; n < layout->numNodes(); ++n) {
        TopoMeshVertex const start = layout->getNodeVertex(n);
        ring.clear();
        ringEdges.clear();
        oneRing(start, ring, ringEdges);
        for (std::size_t r = 0; r < ring.size(); ++r) {
            if (getEdgeCurveType(ringEdges[r]) <= 1) continue;
            // 1. Follow the curve to the next node.
            path.clear();
            path.push_back(start);
            path.push_back(ring[r]);
            while (nodeOf(path.back()) < 0 && path.size() <= kLongestFeatureTrace) {
                TopoMeshVertex const previous = path[path.size() - 2];
                stepRing.clear();
                stepEdges.clear();
                oneRing(path.back(), stepRing, stepEdges);
                TopoMeshVertex next;
                for (std::size_t s = 0; s < stepRing.size(); ++s)
                    if (stepRing[s] != previous && getEdgeCurveType(stepEdges[s]) > 1) {
                        next = stepRing[s];
                        break;
                    }
                if (!next) break;
                path.push_back(next);
            }

            int const end = nodeOf(path.back());
            if (end >= 0) {
                // 2. Node to node (a curve back to its own node lies on no one side).
                if (end != n) setPathCoordinates(n, end, polylineLength(path), path);
                continue;
            }
            // 3. A curve that stops: towards the neighbouring corner node in its direction.
            vxLinear::Vector d = path.back()->point() - path.front()->point();
            if (d.normalize() <= 0.0) continue;
            double best = -1.0;
            int chosen = -1;
            for (int patch : layout->getNodePatches(n))
                for (int k = 0; k < 4; ++k) {
                    if (layout->getPatchCornerNode(patch, k) != n) continue;
                    for (int o : {layout->getPatchCornerNode(patch, (k + 1) % 4),
                                  layout->getPatchCornerNode(patch, (k + 3) % 4)}) {
                        vxLinear::Vector dir = layout->getNodeVertex(o)->point() - start->point();
                        dir.normalize();
                        double const dot = vxLinear::dot(dir, d);
                        if (dot > best) {
                            best = dot;
                            chosen = o;
                        }
                    }
                }
            if (chosen >= 0)
                setPathCoordinates(n, chosen, (layout->getNodeVertex(chosen)->point() - start->point()).length(), path);
        }
    }
}

void CellParameterization::setPathCoordinates(int a, int b, double length, vx::vector<TopoMeshVertex> const& path) {
    if (!(length > 0.0) || !std::isfinite(length)) return;
    int cell = -1;
    vxLinear::Point2 from, to;
    for (int h : layout->getNodePatches(a)) {
        vx::vector<int> const& ofB = layout->getNodePatches(b);
        if (std::find(ofB.begin(), ofB.end(), h) == ofB.end()) continue;
        vxLinear::Point2 pa, pb;
        for (int k = 0; k < 4; ++k) {
            int const node = layout->getPatchCornerNode(h, k);
            if (node == a) pa = squareCorner(k);
            if (node == b) pb = squareCorner(k);
        }
        if (pa == vxLinear::Point2() && pb == vxLinear::Point2()) return;
        cell = h;
        from = pa;
        to = pb;
    }
    if (cell >= 0) lockAlong(path, cell, from, to, length);
}

void CellParameterization::lockAlong(vx::vector<TopoMeshVertex> const& path, int cell, vxLinear::Point2 const& from,
                                     vxLinear::Point2 const& to, double length) {
    vx::vector<double> along;
    polylineLength(path, &along);
    for (std::size_t s = 0; s < path.size(); ++s) {
        double const t = length > 0.0 ? along[s] / length : double(s) / double(std::max<std::size_t>(1, path.size() - 1));
        lock(path[s], cell, from.x + t * (to.x - from.x), from.y + t * (to.y - from.y));
    }
}

void CellParameterization::buildNeighbourhoods() {
    int const depthLimit = searchDepth();
    neighbourhoods.assign(cells.size(), {});
    for (std::size_t home = 0; home < cells.size(); ++home) {
        vx::vector<CellReach>& list = neighbourhoods[home];
        list.push_back({int(home), -1, 0});
        for (std::size_t e = 0; e < list.size(); ++e) {
            CellReach const entry = list[e];
            if (entry.depth >= depthLimit) continue;
            for (int m = 0; m < 4; ++m) {
                int const n = cells[at(entry.cell)].side[m].neighbour;
                if (n < 0) continue;
                int const firstSide = e == 0 ? m : entry.firstSide;
                auto listed = std::find_if(list.begin(), list.end(), [n](CellReach const& r) { return r.cell == n; });
                if (listed == list.end())
                    list.push_back({n, firstSide, entry.depth + 1});
                else if (listed->depth > entry.depth + 1) {
                    listed->depth = entry.depth + 1;
                    listed->firstSide = entry.firstSide;
                }
            }
        }
    }
}

void CellParameterization::logStatistics() const {
    int const numNodes = layout->numNodes();
    vx::vector<std::uint8_t> boundaryNode(at(numNodes), 0);
    for (Cell const& c : cells)
        for (int j = 0; j < 4; ++j) {
            if (c.side[j].neighbour >= 0) continue;
            for (int k : {j, (j + 3) % 4}) {
                int const node = layout->getPatchCornerNode(c.index, k);
                if (node >= 0 && node < numNodes) boundaryNode[at(node)] = 1;
            }
        }
    int extraordinary = 0, highest = 0;
    for (int n = 0; n < numNodes; ++n) {
        if (boundaryNode[at(n)]) continue;
        int const valence = layout->getNodeValence(n);
        if (valence != 4) ++extraordinary;
        highest = std::max(highest, valence);
    }
    int perCell = 0;
    for (Cell const& c : cells) {
        int count = 0;
        for (int k = 0; k < 4; ++k)
            if (c.side[k].neighbour >= 0 && c.side[(k + 1) % 4].neighbour >= 0 &&
                layout->getNodeValence(layout->getPatchCornerNode(c.index, k)) != 4)
                ++count;
        perCell = std::max(perCell, count);
    }
    double const share = numNodes > 0 ? double(extraordinary) / double(numNodes) * 100.0 : 0.0;
    logMessage("Number of extraordinary nodes: %d (%f%%)\n", extraordinary, share);
    logMessage("Highest valence: %d\n", highest);
    logMessage("Highest EO node count per cell: %d\n", perCell);
}

// ---------------------------------------------------------------------------------------------
// The mapping's source

bool CellParameterization::nodePositions(Gridlane::PatchLayout const& current,
                                         vx::vector<vxLinear::Point>& positions) const {
    if (&current != layout || cells.size() != at(current.numPatches())) return false;
    int const numNodes = current.numNodes();
    vx::vector<vxLinear::Point> placed(at(numNodes));
    vx::vector<char> seen(at(numNodes), 0);
    for (int p = 0; p < current.numPatches(); ++p)
        for (int k = 0; k < 4; ++k) {
            int const node = current.getPatchCornerNode(p, k);
            if (node < 0 || node >= numNodes) return false;
            placed[at(node)] = cells[at(p)].cornerPoint[k];
            seen[at(node)] = 1;
        }
    // A node that no patch has keeps its vertex.
    for (int node = 0; node < numNodes; ++node)
        if (!seen[at(node)]) placed[at(node)] = current.getNodeVertex(node)->point();
    positions = std::move(placed);
    return true;
}

bool CellParameterization::nodeVertices(Gridlane::PatchLayout const& current,
                                        vx::vector<TopoMeshVertex>& vertices) const {
    if (&current != layout || cells.size() != at(current.numPatches())) return false;
    int const numNodes = current.numNodes();
    vx::vector<TopoMeshVertex> found(at(numNodes));
    for (int p = 0; p < current.numPatches(); ++p)
        for (int k = 0; k < 4; ++k) {
            int const node = current.getPatchCornerNode(p, k);
            if (node < 0 || node >= numNodes) return false;
            found[at(node)] = cells[at(p)].cornerVertex[k];
        }
    for (int node = 0; node < numNodes; ++node)
        if (!found[at(node)]) found[at(node)] = current.getNodeVertex(node);
    vertices = std::move(found);
    return true;
}

Gridlane::MappingSource CellParameterization::mappingSource() const {
    Gridlane::MappingSource source;
    source.mesh = mesh();
    Gridlane::PatchLayout const* current = owner ? owner->layout : nullptr;
    source.patchCount = current ? current->numPatches() : 0;
    source.hasCells = current && current == layout && int(cells.size()) == source.patchCount;
    // The walk of the cell maps: rigid crossings all the way, so that a vertex reached through a
    // neighbour lands where the neighbour's own cell map lays it, carried over by the rigid motion
    // between the two frames (see Crossing). Where that walk does not reach (it does not wind
    // round a node onto the home cell's own sheet), the one whose farther crossings bend.
    auto walk = [this](Cell const& home, CellLocation& loc) {
        return locateNeighbour(home, loc, 0, -1, Crossing::eRigid) >= 0 ||
               locateNeighbour(home, loc, 0, -1, Crossing::eRigidIntoHome) >= 0;
    };
    // The cell map takes each corner vertex of its cell to the square's corner, where the walk may
    // lay it a good part of a quad away: moved alone, the vertex would leave its ring of
    // neighbours behind and fold its fan over the corner, and another sheet of the working mesh
    // would answer there. So the vertices of a cell round its corner vertex follow it: the whole
    // move at the vertex, fading by rings of neighbours to nothing kEasingRings + 1 rings out (more
    // slowly by distance where the move is long against the rings, see below). The
    // move of a vertex belongs to its own cell, and the walk carries it into another cell's frame
    // with the vertex (the linear part of the walk's map), so the two cells of a side lay the
    // vertices next to it out alike, also round a node of valence other than 4. Locked vertices
    // do not move; a corner vertex moves in its own cell only, as the maps of the cells that do not
    // have it as a corner see it (those that have it take it to their corner).
    auto easing = std::make_shared<std::unordered_map<TopoMeshVertex, vxLinear::Point2>>();
    if (source.hasCells) {
        constexpr int kEasingRings = 2;
        constexpr double kFollowReach = 3.0;
        constexpr double kLongestFollowedMove = 0.5;
        for (Cell const& home : cells)
            for (int k = 0; k < 4; ++k) {
                TopoMeshVertex const corner = home.cornerVertex[k];
                if (!corner || isLocked(corner)) continue;
                bool twice = false;
                for (int l = 0; l < 4; ++l) twice |= l != k && home.cornerVertex[l] == corner;
                if (twice) continue;
                CellLocation loc;
                loc.vertex = corner;
                if (!walk(home, loc)) continue;
                vxLinear::Point2 const target = squareCorner(k);
                double const du = target.x - loc.u, dv = target.y - loc.v;
                if (du == 0.0 && dv == 0.0) continue;
                // In its own cell the corner vertex moves with the rest of the cell, as the maps of
                // the cells that do not have it as a corner see it: else they would lay it at its own
                // coordinates, apart from the neighbours that follow it (its own cell's maps take it
                // to the corner), and the triangles round it differently from its own cell's map.
                if (getVertexCell(corner) == home.index) {
                    vxLinear::Point2& move = (*easing)[corner];
                    move.x += du;
                    move.y += dv;
                }
                // A vertex closer to the corner vertex than the move is long (in the cell's
                // coordinates) follows it by more than its ring says: otherwise the corner vertex
                // would pass it and fold their triangles over. Within kFollowReach times the move,
                // a vertex follows at least by 1 - (its distance / that reach), a share that falls by
                // less than the distance grows, so that no two vertices change places. A move longer
                // than kLongestFollowedMove (a cell whose coordinates are torn about the corner)
                // keeps the rings alone: spread that far, it would carry the cell's vertices away
                // from much of its square.
                double const move = std::hypot(du, dv);
                double const reach = move <= kLongestFollowedMove ? kFollowReach * move : 0.0;
                auto followShare = [&](TopoMeshVertex y, int r) {
                    double const w = r <= kEasingRings ? 1.0 - double(r) / double(kEasingRings + 1) : 0.0;
                    if (!(reach > 0.0)) return w;
                    double const d = std::hypot(double(getVertexCellU(y)) - loc.u, double(getVertexCellV(y)) - loc.v);
                    return std::max(w, 1.0 - d / reach);
                };
                std::unordered_map<TopoMeshVertex, int> ring{{corner, 0}};
                std::vector<TopoMeshVertex> front{corner};
                for (int r = 1; !front.empty(); ++r) {
                    std::vector<TopoMeshVertex> next;
                    for (TopoMeshVertex x : front) {
                        vxGeom::TopoMeshEdgeVertexIterator it(x);
                        it.resetFirstEdge();
                        for (vxGeom::TopoMeshEdge h = it.get(); h; h = it.next())
                            for (TopoMeshVertex y : {h->destination(), h->prev()->origin()})
                                if (ring.emplace(y, r).second) next.push_back(y);
                    }
                    std::vector<TopoMeshVertex> moving;
                    for (TopoMeshVertex y : next) {
                        if (getVertexCell(y) != home.index || isLocked(y)) continue;
                        bool isCorner = false;
                        for (int l = 0; l < 4; ++l) isCorner |= home.cornerVertex[l] == y;
                        if (isCorner) continue;
                        double const w = followShare(y, r);
                        if (!(w > 0.0)) continue;
                        vxLinear::Point2& move = (*easing)[y];
                        move.x += w * du;
                        move.y += w * dv;
                        moving.push_back(y);
                    }
                    // Beyond the rings the spread goes on only from the vertices that still move.
                    front = r < kEasingRings ? std::move(next) : std::move(moving);
                }
            }
    }
    source.cornerVertex = [this](int cell, int k) -> TopoMeshVertex {
        if (cell < 0 || at(cell) >= cells.size() || k < 0 || k > 3) return nullptr;
        return cells[at(cell)].cornerVertex[k];
    };
    source.neighbour = [this](int cell, int side) {
        if (cell < 0 || at(cell) >= cells.size() || side < 0 || side > 3) return -1;
        return cells[at(cell)].side[side].neighbour;
    };
    source.acrossSide = [this](int cell, int side, double& u, double& v) {
        if (cell < 0 || at(cell) >= cells.size() || side < 0 || side > 3) return;
        cells[at(cell)].side[side].transition.apply(u, v);
    };
    // A vertex whose cell holds none of its neighbours has been handed across a side on its own:
    // squashed against a side (a feature curve's, whose vertices are locked on it) and a hair beyond
    // it, it moves to the cell there and is clamped onto the side, while its ring stays in the cell
    // it came from. Laid out there, on the side's line between two locked vertices that an edge of
    // the other cell joins, its triangles fold over that edge: the cell beyond the side answers its
    // points from that edge, and the vertex's own cell from the vertex's fan, apart. The cell maps
    // lay such a stray vertex (its whole ring in the one cell across a side) at the mean of its
    // ring's places instead, within its ring.
    auto strays = std::make_shared<std::unordered_set<TopoMeshVertex>>();
    auto ringOf = [](TopoMeshVertex x) {
        vx::vector<TopoMeshVertex> ring;
        vx::vector<TopoMeshEdge> spokes;
        oneRing(x, ring, spokes);
        return ring;
    };
    if (source.hasCells) {
        std::unordered_set<TopoMeshVertex> corners;
        for (Cell const& c : cells)
            for (TopoMeshVertex corner : c.cornerVertex)
                if (corner) corners.insert(corner);
        for (TopoMeshVertex x : mesh()->vertices()) {
            int const c = getVertexCell(x);
            if (c < 0 || isLocked(x) || corners.count(x) || !x->edge()) continue;
            // The whole ring in one cell across a side of the vertex's cell. (A vertex whose ring
            // lies in several other cells stands at a node, where they need not agree on a mean.)
            vx::vector<TopoMeshVertex> const ring = ringOf(x);
            if (ring.empty() || at(c) >= cells.size()) continue;
            int const other = getVertexHomeCell(ring.front());
            if (other == c ||
                std::any_of(ring.begin(), ring.end(), [other](TopoMeshVertex y) { return getVertexHomeCell(y) != other; }))
                continue;
            Cell const& own = cells[at(c)];
            if (std::any_of(std::begin(own.side), std::end(own.side), [other](CellSide const& side) { return side.neighbour == other; }))
                strays->insert(x);
        }
    }
    auto place = [this, easing, walk](int cell, TopoMeshVertex q, double& u, double& v) {
        if (cell < 0 || at(cell) >= cells.size()) return false;
        Cell const& home = cells[at(cell)];
        // A corner vertex of the cell is the square's corner, where the final mesh has its vertex,
        // locked or not: every cell at a node then takes its corner to the same vertex, where their
        // own coordinates, solved apart, put the corner at places that differ around a node of
        // valence other than 4. A locked corner (a corner on the layout's boundary keeps its vertex
        // and its lock after the swap, in the cell of the last patch at it) is found so even when
        // the walk from this cell does not reach that patch: the quad's corner would map nowhere.
        for (int i = 0; i < 4; ++i)
            if (home.cornerVertex[i] == q) {
                vxLinear::Point2 const corner = squareCorner(i);
                u = corner.x;
                v = corner.y;
                return true;
            }
        // Across a side the walk takes the side's stored transition alone: the cell maps on either
        // side of it then lay the triangles that straddle it out alike up to one rigid motion, and a
        // point of the side lands on the same point of the surface from both cells.
        CellLocation loc;
        loc.vertex = q;
        if (!walk(home, loc)) return false;
        u = loc.u;
        v = loc.v;
        if (auto const found = easing->find(q); found != easing->end()) {
            CellTransform const& t = loc.transform;
            u += t.m00 * found->second.x + t.m01 * found->second.y;
            v += t.m10 * found->second.x + t.m11 * found->second.y;
        }
        return true;
    };
    auto locate = [place, strays, ringOf](int cell, TopoMeshVertex q, double& u, double& v) {
        if (!strays->count(q)) return place(cell, q, u, v);
        double su = 0.0, sv = 0.0;
        int count = 0;
        for (TopoMeshVertex y : ringOf(q)) {
            double yu = 0.0, yv = 0.0;
            // A ring that the walk from this cell does not reach whole has no mean here.
            if (!place(cell, y, yu, yv)) return place(cell, q, u, v);
            su += yu;
            sv += yv;
            ++count;
        }
        if (count == 0) return place(cell, q, u, v);
        u = su / count;
        v = sv / count;
        return true;
    };
    if (source.hasCells) mendTurnedCellMaps(locate, *strays, *easing);
    source.locate = locate;
    source.isLocked = [this](TopoMeshVertex q) { return isLocked(q); };
    return source;
}

// ---------------------------------------------------------------------------------------------
// Cell maps laid out again where their coordinates turn triangles over

namespace {

// Twice the signed area of the triangle (a, b, c) in the plane.
double signedArea(vxLinear::Point2 const& a, vxLinear::Point2 const& b, vxLinear::Point2 const& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// The position the edge weights are taken from: the vertex's first origin record, else its own.
Point weightPosition(TopoMeshVertex v) {
    Point p;
    return originSurfacePosition(v, nullptr, p) ? p : v->point();
}

// A cell with more free vertices than this is not laid out again (its dense system would be large;
// the cells of a remesh hold some tens to hundreds of working vertices).
constexpr std::size_t kLargestMendedCell = 1000;
constexpr int kMendPasses = 2;
// An edge whose ends' weight positions lie closer than this share of its length in the working
// mesh has collapsed there (see the weights below).
constexpr double kCollapsedEdge = 1e-3;

} // namespace

int CellParameterization::mendTurnedCellMaps(PlaceInCell const& place,
                                              std::unordered_set<TopoMeshVertex> const& skipped,
                                              std::unordered_map<TopoMeshVertex, vxLinear::Point2>& moves) const {
    TopoMesh* m = mesh();
    if (!m || cells.empty()) return 0;
    std::unordered_set<TopoMeshVertex> corners;
    for (Cell const& c : cells)
        for (TopoMeshVertex corner : c.cornerVertex)
            if (corner) corners.insert(corner);
    // The free vertices of every cell, in mesh order: the ones a cell map lays at their own
    // coordinates (corners go to the square's corners, locked vertices stay, and the skipped ones
    // are laid out from their rings).
    vx::vector<vx::vector<TopoMeshVertex>> members(cells.size());
    for (TopoMeshVertex x : m->vertices()) {
        int const c = getVertexCell(x);
        if (c < 0 || at(c) >= cells.size() || !x->edge() || isLocked(x) || corners.count(x) || skipped.count(x)) continue;
        members[at(c)].push_back(x);
    }

    int mended = 0;
    vx::vector<TopoMeshFace> fanFaces;
    vx::vector<TopoMeshEdge> fanEdges;
    // A cell laid out again moves vertices that its neighbours' maps lay out too: a second pass
    // takes the cells that this turned over.
    for (int pass = 0; pass < kMendPasses; ++pass) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
        vx::vector<TopoMeshVertex> const& free = members[c];
        if (free.empty()) continue;
        int const cell = int(c);
        std::unordered_map<TopoMeshVertex, int> unknown;
        for (std::size_t i = 0; i < free.size(); ++i) unknown.emplace(free[i], int(i));

        // The triangles round the free vertices, once each, in the order met.
        struct Corners {
            TopoMeshVertex q[3];
        };
        vx::vector<Corners> triangles;
        std::unordered_set<TopoMeshFace> seen;
        for (TopoMeshVertex x : free) {
            fanFaces.clear();
            fanEdges.clear();
            faceFan(x, fanFaces, fanEdges);
            for (TopoMeshFace f : fanFaces) {
                if (!f || !seen.insert(f).second) continue;
                TopoMeshEdge const h = f->edge();
                if (!h || h->next()->next()->next() != h) continue;
                triangles.push_back({{h->origin(), h->next()->origin(), h->next()->next()->origin()}});
            }
        }

        // Where the cell map lays every vertex of those triangles now.
        std::unordered_map<TopoMeshVertex, vxLinear::Point2> placed;
        std::unordered_set<TopoMeshVertex> unreached;
        auto where = [&](TopoMeshVertex q, vxLinear::Point2& p) {
            if (auto const found = placed.find(q); found != placed.end()) {
                p = found->second;
                return true;
            }
            if (unreached.count(q)) return false;
            double u = 0.0, v = 0.0;
            if (!place(cell, q, u, v) || !std::isfinite(u) || !std::isfinite(v)) {
                unreached.insert(q);
                return false;
            }
            p = placed[q] = vxLinear::Point2(u, v);
            return true;
        };
        // The triangles the layout turns over or flattens against the way most of them run (those
        // of no extent in space, and those whose three corners are all held, do not count).
        vx::vector<vxLinear::Point2> now(free.size());
        vx::vector<std::uint8_t> reached(free.size(), 0);
        for (std::size_t i = 0; i < free.size(); ++i) reached[i] = where(free[i], now[i]);
        auto turnedOver = [&](vx::vector<vxLinear::Point2> const& at_) {
            auto uv = [&](TopoMeshVertex q, vxLinear::Point2& p) {
                if (auto const found = unknown.find(q); found != unknown.end()) {
                    p = at_[at(found->second)];
                    return reached[at(found->second)] != 0;
                }
                return where(q, p);
            };
            long balance = 0;
            vx::vector<double> areas;
            areas.reserve(triangles.size());
            for (Corners const& t : triangles) {
                vxLinear::Point2 p[3];
                bool ok = true;
                for (int k = 0; k < 3 && ok; ++k) ok = uv(t.q[k], p[k]);
                double const a = ok ? signedArea(p[0], p[1], p[2]) : std::numeric_limits<double>::quiet_NaN();
                areas.push_back(a);
                if (ok) balance += a > 0.0 ? 1 : (a < 0.0 ? -1 : 0);
            }
            double const sign = balance >= 0 ? 1.0 : -1.0;
            int turned = 0;
            for (std::size_t j = 0; j < triangles.size(); ++j) {
                if (!std::isfinite(areas[j])) continue;
                Corners const& t = triangles[j];
                Point const a = weightPosition(t.q[0]), b = weightPosition(t.q[1]), d = weightPosition(t.q[2]);
                double const extent = std::max({(b - a).length(), (d - b).length(), (a - d).length()});
                if (!(vxLinear::cross(b - a, d - a).length() > 1e-12 * extent * extent)) continue;
                if (areas[j] * sign <= 0.0) ++turned;
            }
            return turned;
        };
        int const before = turnedOver(now);
        if (before == 0 || free.size() > kLargestMendedCell) continue;

        // Mean-value weights from the positions: w(x, y) = (tan(a1 / 2) + tan(a2 / 2)) / |x - y|,
        // a1 and a2 the angles at x of the two triangles beside the edge. Where the first records
        // of two vertices of an edge lie at one point while the working mesh holds them apart
        // (both began at one input point, and the smoothing spread them), the records do not
        // describe the cell: that edge would weigh without bound and lay the vertex onto its
        // neighbour (a corner of the square among them), far from it on the surface, and the
        // fans round them would see the vertex where it is not. The whole cell is then weighted by
        // the working positions.
        bool collapsed = false;
        for (std::size_t j = 0; j < triangles.size() && !collapsed; ++j)
            for (int k = 0; k < 3 && !collapsed; ++k) {
                TopoMeshVertex const a = triangles[j].q[k], b = triangles[j].q[(k + 1) % 3];
                double const apart = (b->point() - a->point()).length();
                collapsed = apart > 0.0 && (weightPosition(b) - weightPosition(a)).length() <= kCollapsedEdge * apart;
            }
        auto position = [collapsed](TopoMeshVertex y) { return collapsed ? y->point() : weightPosition(y); };
        std::size_t const n = free.size();
        vx::vector<double> matrix(n * n, 0.0), rhs(2 * n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            TopoMeshVertex const x = free[i];
            Point const px = position(x);
            vx::vector<std::pair<TopoMeshVertex, double>> weights;
            auto add = [&](TopoMeshVertex y, double w) {
                for (auto& entry : weights)
                    if (entry.first == y) {
                        entry.second += w;
                        return;
                    }
                weights.emplace_back(y, w);
            };
            fanFaces.clear();
            fanEdges.clear();
            faceFan(x, fanFaces, fanEdges);
            for (std::size_t k = 0; k < fanEdges.size(); ++k) {
                if (!fanFaces[k]) continue;
                TopoMeshVertex const y = fanEdges[k]->origin(), z = fanEdges[k]->destination();
                vxLinear::Vector const a = position(y) - px, b = position(z) - px;
                double const la = a.length(), lb = b.length();
                if (!(la > 0.0) || !(lb > 0.0)) continue;
                double const angle = std::atan2(vxLinear::cross(a, b).length(), vxLinear::dot(a, b));
                double const t = std::tan(0.5 * angle);
                if (!std::isfinite(t)) continue;
                add(y, t / la);
                add(z, t / lb);
            }
            double total = 0.0;
            for (auto const& [y, w] : weights) {
                if (!(w > 0.0) || !std::isfinite(w)) continue;
                if (auto const found = unknown.find(y); found != unknown.end()) {
                    matrix[i * n + at(found->second)] -= w;
                } else {
                    vxLinear::Point2 p;
                    if (!where(y, p)) continue;
                    rhs[2 * i] += w * p.x;
                    rhs[2 * i + 1] += w * p.y;
                }
                total += w;
            }
            if (!(total > 0.0) || !std::isfinite(total) || !reached[i]) {
                // Held where it is.
                for (std::size_t j = 0; j < n; ++j) matrix[i * n + j] = 0.0;
                matrix[i * n + i] = 1.0;
                rhs[2 * i] = now[i].x;
                rhs[2 * i + 1] = now[i].y;
                continue;
            }
            matrix[i * n + i] += total;
        }
        vx::vector<lapack_int> pivots(n);
        // On one thread: the threaded BLAS would give other bits at other thread counts.
        Gridlane::SerialRegion const serial;
        lapack_int const info = LAPACKE_dgesv(LAPACK_ROW_MAJOR, lapack_int(n), 2, matrix.data(), lapack_int(n),
                                              pivots.data(), rhs.data(), 2);
        if (info != 0) continue;
        vx::vector<vxLinear::Point2> after(n);
        bool finite = true;
        for (std::size_t i = 0; i < n; ++i) {
            after[i] = vxLinear::Point2(rhs[2 * i], rhs[2 * i + 1]);
            finite = finite && std::isfinite(rhs[2 * i]) && std::isfinite(rhs[2 * i + 1]);
        }
        if (!finite) continue;
        int const remaining = turnedOver(after);
        if (remaining >= before) continue;
        for (std::size_t i = 0; i < n; ++i) {
            if (!reached[i]) continue;
            vxLinear::Point2& move = moves[free[i]];
            move.x += after[i].x - now[i].x;
            move.y += after[i].y - now[i].y;
        }
        ++mended;
    }
    }
    if (mended > 0) logMessage("Cell maps laid out again where their coordinates turned triangles over: %d times\n", mended);
    return mended;
}
