#include "MSC/MSCFixNonQuadCell.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include "DirectionFieldGeometry.h"
#include "Log.h"
#include "MSC/MSCBuildMSCTopology.h"
#include "MSC/MSCCoarsenRegion.h"
#include "MSC/MSCFixMissingPaths.h"

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;

namespace Gridlane {

namespace {

// Two extrema closer than this in wave value may be merged into one.
constexpr float kCloseWave = 0.02f;

template <class T> bool holds(vx::vector<T> const& list, T const& x) {
    return std::find(list.begin(), list.end(), x) != list.end();
}

// A cell that still lists a node or an arc that is gone (freed with a removed saddle) cannot stay.
bool listsOnlyLiveRecords(MSCCell* cell, std::unordered_set<MSCNode const*> const& nodes,
                          std::unordered_set<MSCArc const*> const& arcs) {
    for (MSCNode const* n : cell->nodes())
        if (!nodes.count(n)) return false;
    for (MSCArc const* a : cell->arcs())
        if (!arcs.count(a)) return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Classification

CellCase::CellCase(MSCImp& complex, MSCCell* cell) : m_cell(cell), m_complex(&complex) {
    int const n = int(cell->nodes().size());
    if (n < 4) throwGridlaneError("Gridlane::CellCase::CellCase", mscfile::kFixNonQuadCell, 215,
                                  "Cell's nodes size less than 4");
    if (n == 4) {
        m_isQuad = true;
        return;
    }
    for (int k = 0; k < n; ++k) {
        MSCNode* const node = cell->nodes()[std::size_t(k)];
        TopoMeshVertex const v = node->vertex();
        if (!v->onBoundary()) continue;
        if (complex.isSaddle(v)) {
            vx::vector<MSCNode*>* saddles = nullptr;
            vx::vector<int>* positions = nullptr;
            switch (valence(node)) {
            case 2:
                saddles = &m_valence2Saddles;
                positions = &m_valence2Positions;
                break;
            case 3:
                saddles = &m_valence3Saddles;
                positions = &m_valence3Positions;
                break;
            case 4:
                saddles = &m_valence4Saddles;
                positions = &m_valence4Positions;
                break;
            default:
                break;
            }
            if (saddles && !holds(*saddles, node)) {
                saddles->push_back(node);
                positions->push_back(k);
            }
        } else if (complex.isMaximum(v)) {
            m_boundaryMaxima.push_back(node);
            m_boundaryMaximumPositions.push_back(k);
        } else {
            m_otherBoundaryNodes.push_back(node);
            m_otherBoundaryPositions.push_back(k);
        }
    }
    m_hasBoundarySaddle = !m_valence2Saddles.empty() || !m_valence3Saddles.empty() || !m_valence4Saddles.empty();
    classify(cell);
}

MSCNode* CellCase::node(int k) const {
    vx::vector<MSCNode*> const& nodes = m_cell->nodes();
    return nodes[std::size_t(wrapIndex(k, int(nodes.size())))];
}

int CellCase::valence(MSCNode const* n) const {
    VertexStar const* star = getVertexStar(n->vertex());
    return star ? int(star->wedges().size()) : 0;
}

bool CellCase::isBoundarySaddle(MSCNode const* n) const {
    return n->vertex()->onBoundary() && m_complex->isSaddle(n->vertex());
}

bool CellCase::closeInWave(int a, int b) const {
    float const d = getVertexWaveValue(node(a)->vertex()) - getVertexWaveValue(node(b)->vertex());
    return std::abs(d) < kCloseWave;
}

bool CellCase::onBoundary(int k) const { return node(k)->vertex()->onBoundary(); }

bool CellCase::findSaddlePair(bool valenceTwo, int& p, int& q) const {
    int const n = int(m_cell->nodes().size());
    auto fits = [&](MSCNode const* s) {
        return isBoundarySaddle(s) && (valenceTwo ? valence(s) == 2 : valence(s) > 2);
    };
    for (int k = 0; k < n; ++k) {
        MSCNode const* a = node(k);
        MSCNode const* b = node(k + 2);
        if (a == b || !fits(a) || !fits(b) || !onBoundary(k + 1)) continue;
        p = k;
        q = wrapIndex(k + 2, n);
        return true;
    }
    return false;
}

bool CellCase::findValence2SaddlePair(int& p, int& q) const { return findSaddlePair(true, p, q); }
bool CellCase::findHighValenceSaddlePair(int& p, int& q) const { return findSaddlePair(false, p, q); }

bool CellCase::findHighValenceSaddle(int& p, int& direction) const {
    int const n = int(m_cell->nodes().size());
    for (int k = 0; k < n; ++k) {
        MSCNode const* s = node(k);
        if (!isBoundarySaddle(s) || valence(s) <= 2) continue;
        p = k;
        direction = onBoundary(k + 1) ? 1 : -1;
        return true;
    }
    return false;
}

void CellCase::classify(MSCCell* cell) {
    m_cell = cell;
    int const n = int(cell->nodes().size());
    if (n == 4)
        m_type = 1;
    else if (!m_hasBoundarySaddle) {
        int a = 0, d = 0;
        m_type = m_complex->m_cutCellsOfManySaddles && findOppositeExtremaToMerge(a, d) ? 16 : 0;
    }
    else if (n == 8)
        m_type = classifyEight();
    else if (n == 12)
        m_type = classifyTwelve();
    else
        m_type = 1;
}

int CellCase::classifyEight() {
    std::size_t const s2 = m_valence2Saddles.size(), s3 = m_valence3Saddles.size(), s4 = m_valence4Saddles.size();
    std::size_t const x = m_boundaryMaxima.size(), o = m_otherBoundaryNodes.size();
    if (s2 == 1 && x == 1 && o == 1) {
        int const d = m_valence2Positions.front();
        if (closeInWave(d + 5, d + 1) && !onBoundary(d + 5)) return 2;
        if (closeInWave(d - 5, d - 1) && !onBoundary(d - 5)) return 3;
        return 4;
    }
    if (s3 + s4 == 2 || (s2 == 2 && x + o == 3)) {
        int p = 0, q = 0;
        bool const found = s2 == 2 ? findValence2SaddlePair(p, q) : findHighValenceSaddlePair(p, q);
        // The counts promise a pair; without one no repair applies.
        if (!found) return 0;
        if (s2 == 2) return 6;
        if (closeInWave(p + 5, p + 1) && !onBoundary(p + 5)) return 6;
        if (closeInWave(q + 5, q + 1) && onBoundary(q + 1) && !onBoundary(q + 5)) return 5;
        if (closeInWave(p - 5, p - 1) && onBoundary(p - 1) && !onBoundary(p - 5)) return 7;
        return 0;
    }
    if ((s3 == 1 || s4 == 1) && (x == 1 || o == 1) && s2 == 0) {
        int p = 0, direction = 0;
        if (!findHighValenceSaddle(p, direction)) return 0;
        return direction == 1 ? 8 : 9;
    }
    return 0;
}

bool FindExtremaToJoin(vx::vector<MSCNode*> const& nodes, int& a, int& distance) {
    int const n = int(nodes.size());
    if (n < 8 || n % 4 != 0) return false;
    auto node = [&](int k) { return nodes[std::size_t(wrapIndex(k, n))]; };
    int first = -1;
    for (int k = 0; k < n && first < 0; ++k)
        if (node(k)->type() == MSCNode::eSaddle) first = k;
    if (first < 0) return false;
    vx::vector<MSCNode*> saddles;
    for (int k = 0; k < n; ++k) {
        MSCNode* const x = node(first + k);
        if ((x->type() == MSCNode::eSaddle) != (k % 2 == 0)) return false;
        if (k % 2 == 0 && !holds(saddles, x)) saddles.push_back(x);
    }
    // Each saddle a corner once: a saddle that bounds the cell in two sectors is no corner a merge
    // can move past.
    if (int(saddles.size()) != n / 2) return false;
    int const d = 4 * (n / 8);
    float best = 0.0f;
    bool found = false;
    // With d = n / 2 the anchors after the first half name the same pairs again.
    int const anchors = d * 2 == n ? n / 4 : n / 2;
    for (int j = 0; j < anchors; ++j) {
        int const anchor = first + 2 * j;
        MSCNode const* const kept = node(anchor + 1);
        MSCNode const* const removed = node(anchor + 1 + d);
        if (kept == removed || kept->type() != removed->type()) continue;
        float const w = std::abs(getVertexWaveValue(kept->vertex()) - getVertexWaveValue(removed->vertex()));
        if (found && w >= best) continue;
        best = w;
        a = wrapIndex(anchor, n);
        distance = d;
        found = true;
    }
    return found;
}

bool CellCase::findOppositeExtremaToMerge(int& a, int& distance) const {
    return FindExtremaToJoin(m_cell->nodes(), a, distance);
}

int CellCase::classifyTwelve() const {
    std::size_t const s2 = m_valence2Saddles.size(), s3 = m_valence3Saddles.size(), s4 = m_valence4Saddles.size();
    std::size_t const x = m_boundaryMaxima.size(), o = m_otherBoundaryNodes.size();
    if (s2 == 1 && s3 == 1 && x == 1 && o == 1) return 11;
    if (s2 == 1 && x == 1 && o == 1) return 12;
    if (s2 == 2 && s3 == 1 && s4 == 0) return 13;
    if (s2 == 2) return 14;
    if ((s3 == 1 || s4 != 0) && (x == 1 || o == 1)) return 15;
    return 0;
}


// ---------------------------------------------------------------------------------------------
// The pieces of the repairs

namespace {

// A cell is repaired this many times at most (each cut leaves it at most half its nodes).
constexpr int kMaxRepairRounds = 8;

// A fan is refined this many times at most before a saddle is given up.
constexpr int kMaxWedgeRefinements = 3;

TopoMeshEdge firstEdge(MSCArc const* a) { return a && !a->edges().empty() ? a->edges().front() : TopoMeshEdge(); }

bool alongBoundary(TopoMeshEdge h) { return h && h->origin()->onBoundary() && h->destination()->onBoundary(); }

TopoMeshFace faceOf(TopoMeshEdge h) { return h ? h->face() : TopoMeshFace(); }

} // namespace

void RefineCellRegion(MSCImp& complex, MSCCell* cell, CellRegion& region) {
    int const n = int(cell->nodes().size());
    TopoMeshFace seed;
    for (int k = 0; k < n && !seed; ++k) {
        if (cell->nodes()[std::size_t(k)]->type() != MSCNode::eSaddle) continue;
        for (int j : {k, k + 1}) {
            TopoMeshEdge const h = firstEdge(cell->arcs()[std::size_t(wrapIndex(j, n))]);
            if (!alongBoundary(h)) continue;
            seed = h->face() ? h->face() : faceOf(h->twin());
            if (seed) break;
        }
    }
    if (!seed) return;
    refineRegion(complex, seed, cell, {}, region.V, region.F, region.E, region.V2, region.F2, region.E2, false, false);
}

void CommonArcTail(MSCImp& complex, MSCArc* a, MSCArc* b, vx::vector<TopoMeshVertex>& tail,
                   vx::vector<TopoMeshVertex>& branches) {
    tail.clear();
    branches.clear();
    if (a->vertices().empty() || b->vertices().empty()) return;
    if (a == b) {
        tail.push_back(a->vertices().back());
        return;
    }
    auto ia = a->vertices().rbegin();
    auto ib = b->vertices().rbegin();
    for (; ia != a->vertices().rend() && ib != b->vertices().rend() && *ia == *ib; ++ia, ++ib) {
        tail.push_back(*ia);
        if (complex.isArcMeetingVertex(*ia, true)) branches.push_back(*ia);
    }
}

void ReplaceNodeInOtherCells(MSCImp& complex, MSCCell* cell, MSCNode* oldNode, MSCNode* newNode) {
    for (MSCCell* other : complex.m_cells) {
        if (other == cell) continue;
        std::replace(other->m_nodes.begin(), other->m_nodes.end(), oldNode, newNode);
    }
}

bool MergeNodes(MSCImp& complex, MSCCell* cell, MSCNode* K, MSCNode* R, int k, int r,
                vx::vector<TopoMeshVertex>& regionVertices, TopoMeshFace seeds[2]) {
    int const n = int(cell->nodes().size());
    auto arcAt = [&](int j) { return cell->arcs()[std::size_t(wrapIndex(j, n))]; };
    seeds[0] = seeds[1] = TopoMeshFace();
    if (K == R || R->arcs().empty()) return false;
    for (MSCArc* a : R->arcs())
        if (a->node(1) != R || a->vertices().size() < 2) return false;
    vx::vector<TopoMeshVertex> kTail, kBranches, rTail, rBranches;
    CommonArcTail(complex, arcAt(k), arcAt(k + 1), kTail, kBranches);
    CommonArcTail(complex, arcAt(r), arcAt(r + 1), rTail, rBranches);
    if (kTail.empty() || rTail.empty()) return false;
    TopoMeshVertex const D = kTail.back();

    // The path from R (or from R's last branch vertex) to D, over the region's vertices.
    vx::vector<TopoMeshVertex> candidates = regionVertices;
    candidates.push_back(R->vertex());
    candidates.push_back(D);
    TopoMeshVertex end = R->vertex();
    vx::vector<TopoMeshVertex> path = ShortestRegionPath(complex, D, end, candidates, {}, false);
    bool useTail = false;
    if (path.empty() || end != R->vertex()) {
        if (rBranches.empty()) return false;
        candidates.push_back(rBranches.back());
        end = rBranches.back();
        path = ShortestRegionPath(complex, D, end, candidates, {}, false);
        if (path.empty() || end != rBranches.back()) return false;
        useTail = true;
    }
    regionVertices.push_back(R->vertex());
    regionVertices.push_back(D);
    if (useTail) regionVertices.push_back(rBranches.back());
    // The tail from R outwards, up to the vertex the path starts from.
    if (useTail) {
        auto const last = std::find(rTail.begin(), rTail.end(), rBranches.back());
        rTail.erase(std::next(last), rTail.end());
    }
    bool const walkTail = useTail && rTail.size() > 1;

    // Rerouting: each arc of R runs on from R (or from where it joins R's tail) along the tail, the
    // path and K's tail, and ends at K.
    if (walkTail)
        for (TopoMeshVertex v : rBranches) setVertexIndex(v, 1);
    std::size_t smallestCut = rTail.size();
    bool everyArcCut = true;
    vx::vector<MSCArc*> const arcs(R->arcs().begin(), R->arcs().end());
    bool first = true;
    for (MSCArc* a : arcs) {
        R->removeArc(a);
        a->setNode(1, nullptr);
        if (walkTail) {
            int cut = -1;
            for (std::size_t i = 1; i + 1 < a->vertices().size(); ++i)
                if (getVertexIndex(a->vertices()[i]) == 1) {
                    cut = int(i);
                    break;
                }
            if (cut >= 0) {
                TopoMeshVertex const b = a->vertices()[std::size_t(cut)];
                complex.truncateArc(a, cut + 1, false);
                std::size_t const at = std::size_t(std::find(rTail.begin(), rTail.end(), b) - rTail.begin());
                smallestCut = std::min(smallestCut, at);
                complex.extendArcAlongPath(a, rTail, int(at) + 1, int(rTail.size()), false);
            } else {
                everyArcCut = false;
                complex.extendArcAlongPath(a, rTail, 1, int(rTail.size()), false);
            }
            if (MSCNode* m = a->node(1); m && m != K) m->removeArc(a);
        }
        // path runs from its end (R or the branch vertex) to D. A node met on the way is no end.
        auto passOn = [&]() {
            if (MSCNode* m = a->node(1); m && m != K) m->removeArc(a);
            a->setNode(1, nullptr);
        };
        passOn();
        complex.extendArcAlongPath(a, path, 1, int(path.size()), false);
        if (first) {
            TopoMeshEdge const h = a->edges().back();
            seeds[0] = h->face();
            seeds[1] = faceOf(h->twin());
            first = false;
        }
        if (kTail.size() > 1) {
            passOn();
            complex.extendArcAlongPath(a, kTail, int(kTail.size()) - 1, 0, true);
        }
        if (a->node(1) != K) {
            a->setNode(1, K);
            K->addArcUnique(a);
        }
    }
    if (walkTail) {
        for (TopoMeshVertex v : rBranches) setVertexIndex(v, -1);
        if (everyArcCut)
            for (std::size_t i = 1; i < smallestCut; ++i)
                for (MSCArc* a : arcs) complex.removeVertexArc(rTail[i], a);
    }
    TopoMeshVertex const rv = R->vertex();
    complex.setVertexNode(rv, nullptr);
    complex.setVertexType(rv, eRegular);
    complex.unlistNode(R);
    std::replace(cell->m_nodes.begin(), cell->m_nodes.end(), R, K);
    delete R;
    return true;
}

namespace {

// A neighbour a new wedge may not start through (the obstacles for a path of the kind opposite to
// kind): the last arc through it is of that kind, it is that kind's extremum or saddle deepest, or
// it is a saddle.
bool blockedFor(MSCImp& complex, TopoMeshVertex v, bool ascending) {
    if (MSCArc const* a = complex.getVertexArc(v); a && a->isAscending() == ascending) return true;
    if (ascending ? complex.isMaximum(v) : complex.isMinimum(v)) return true;
    if (ascending ? complex.isAscendingSaddleDeepest(v) : complex.isDescendingSaddleDeepest(v)) return true;
    return complex.isSaddle(v);
}

} // namespace

bool FindNewWedgePositions(MSCImp& complex, TopoMeshVertex v, int& p1, int& p2, bool firstAscending) {
    for (int round = 0;; ++round) {
        vx::vector<TopoMeshVertex> ring;
        vx::vector<TopoMeshEdge> spokes;
        oneRing(v, ring, spokes);
        int const c = int(ring.size());
        for (int i = 1; i < c - 2; ++i) {
            if (blockedFor(complex, ring[std::size_t(i)], firstAscending)) continue;
            for (int j = c - 2; j > i; --j) {
                if (blockedFor(complex, ring[std::size_t(j)], !firstAscending)) continue;
                p1 = i;
                p2 = j;
                return true;
            }
        }
        if (round >= kMaxWedgeRefinements) return false;
        vx::vector<TopoMeshFace> faces;
        vx::vector<TopoMeshEdge> opposite;
        faceFan(v, faces, opposite);
        vx::vector<TopoMeshVertex> made;
        for (TopoMeshFace f : faces) made.push_back(splitFace(complex, f));
        faces.clear();
        opposite.clear();
        faceFan(v, faces, opposite);
        for (TopoMeshEdge e : opposite)
            if (complex.isEdgeFreeForPath(e, !firstAscending, false)) made.push_back(splitEdgeMovingDeepest(complex, e));
        // The fan spans several cells: each lists the faces the splits made in it.
        for (TopoMeshVertex w : made) {
            vx::vector<TopoMeshFace> around;
            vx::vector<TopoMeshEdge> far;
            faceFan(w, around, far);
            for (TopoMeshFace f : around) {
                MSCCell* const cell = complex.getFaceCell(f);
                if (cell && std::find(cell->m_faces.begin(), cell->m_faces.end(), f) == cell->m_faces.end())
                    cell->m_faces.push_back(f);
            }
        }
    }
}

int SplitBoundarySaddle(MSCImp& complex, MSCCell* cell, int c, int t1, int t2,
                        vx::vector<TopoMeshVertex>& regionVertices, MSCArc*& a1, MSCArc*& a2) {
    a1 = a2 = nullptr;
    int const n = int(cell->nodes().size());
    MSCNode* const S = cell->nodes()[std::size_t(wrapIndex(c, n))];
    MSCNode* const targets[2] = {cell->nodes()[std::size_t(wrapIndex(t1, n))],
                                 cell->nodes()[std::size_t(wrapIndex(t2, n))]};
    TopoMeshVertex const s = S->vertex();
    VertexStar* const star = getVertexStar(s);
    if (!star || star->wedges().size() != 2) return -1;
    Wedge const w0 = star->wedges()[0];
    Wedge const w1 = star->wedges()[1];
    int p1 = 0, p2 = 0;
    if (!FindNewWedgePositions(complex, s, p1, p2, w0.ascending())) return -1;
    vx::vector<TopoMeshVertex> ring;
    vx::vector<TopoMeshEdge> spokes;
    oneRing(s, ring, spokes);
    TopoMeshVertex const d[2] = {ring[std::size_t(p1)], ring[std::size_t(p2)]};
    bool const kinds[2] = {!w0.ascending(), !w1.ascending()};
    int const oldTypes[2] = {complex.getVertexType(d[0]), complex.getVertexType(d[1])};
    star->wedges() = {w0, Wedge::single(kinds[0], d[0]), Wedge::single(kinds[1], d[1]), w1};
    for (int j = 0; j < 2; ++j)
        complex.setVertexType(d[j], kinds[j] ? eAscendingSaddleDeepest : eDescendingSaddleDeepest);
    MSCArc* made[2] = {nullptr, nullptr};
    for (int j = 0; j < 2; ++j) {
        MSCArc* const arc = complex.createArc(s, kinds[j], true);
        made[j] = arc;
        arc->addVertex(complex, d[j]);
        complex.addVertexArc(d[j], arc);
        // The search before may have refined and coarsened around the saddle: the fan is read anew.
        ring.clear();
        spokes.clear();
        oneRing(s, ring, spokes);
        auto spokeTo = [&](TopoMeshVertex x) {
            int const i = ringIndex(ring, x);
            return i < 0 ? TopoMeshEdge() : spokes[std::size_t(i)];
        };
        vx::vector<TopoMeshEdge> keep = {spokeTo(d[j])};
        if (j == 0) keep.push_back(spokeTo(d[1]));
        TopoMeshFace const seed = faceOf(j == 0 ? spokes.front() : spokeTo(d[0]));
        vx::vector<TopoMeshVertex> V;
        vx::vector<TopoMeshFace> F;
        vx::vector<TopoMeshEdge> E;
        vx::vector<MSCArc*> A;
        bool const ok = seed && std::all_of(keep.begin(), keep.end(), [](TopoMeshEdge h) { return bool(h); }) &&
                        ConnectInRegion(complex, seed, keep, d[j], targets[j]->vertex(), arc, V, F, E, A, 1, nullptr, -1);
        regionVertices.insert(regionVertices.end(), V.begin(), V.end());
        if (!ok) {
            logMessage("SplitBoundarySaddle: no path from saddle %d to node %d; the saddle keeps two wedges\n",
                       getVertexTableIndex(s), getVertexTableIndex(targets[j]->vertex()));
            for (MSCArc* m : made)
                if (m) complex.deleteArc(m, false, false, false);
            star->wedges() = {w0, w1};
            for (int i = 0; i < 2; ++i) {
                if (complex.getVertexNode(d[i]) || complex.getVertexArc(d[i])) continue;
                complex.setVertexType(d[i], oldTypes[i]);
            }
            return -1;
        }
    }
    ring.clear();
    spokes.clear();
    oneRing(s, ring, spokes);
    p1 = ringIndex(ring, d[0]);
    a1 = made[0];
    a2 = made[1];
    return p1;
}


// ---------------------------------------------------------------------------------------------
// The repairs

namespace {

// What a repair did to a cell of n nodes, by node positions of the cell as it was: which extremum
// was merged into which, which saddle got a new arc to which node. It then cuts the cell's region
// into the resulting cells.
class CellRepair {
  public:
    CellRepair(MSCImp& complex, MSCCell* cell)
        : m_complex(complex), m_cell(cell), m_n(int(cell->nodes().size())), m_nodes(cell->nodes()),
          m_arcs(cell->arcs()) {}

    MSCNode* node(int p) const { return m_nodes[std::size_t(wrapIndex(p, m_n))]; }
    int wrap(int p) const { return wrapIndex(p, m_n); }
    CellRegion& region() { return m_region; }

    // Merges the extremum at position removed into the one at kept; seeds receives the two faces
    // beside the first rerouted arc.
    bool merge(int kept, int removed, TopoMeshFace seeds[2]) {
        MSCNode* const K = node(kept);
        MSCNode* const R = node(removed);
        if (K == R || K->type() == MSCNode::eSaddle || R->type() == MSCNode::eSaddle) return false;
        if (!MergeNodes(m_complex, m_cell, K, R, wrap(kept), wrap(removed), m_region.V2, seeds)) return false;
        ReplaceNodeInOtherCells(m_complex, m_cell, R, K);
        m_merges.push_back({wrap(kept), wrap(removed)});
        m_nodes[std::size_t(wrap(removed))] = K;
        return true;
    }

    // Gives the two-wedge saddle at position c arcs to the nodes at t1 and t2; the one-ring position
    // of the first new wedge, -1 on failure.
    int split(int c, int t1, int t2) {
        MSCArc *a1 = nullptr, *a2 = nullptr;
        int const p1 = SplitBoundarySaddle(m_complex, m_cell, wrap(c), wrap(t1), wrap(t2), m_region.V2, a1, a2);
        if (p1 < 0) return -1;
        m_splits.push_back({wrap(c), wrap(t1), a1});
        m_splits.push_back({wrap(c), wrap(t2), a2});
        return p1;
    }

    // The cells of the result, each by node positions with its seed face; the last one reuses the
    // repaired cell, the others are appended to the complex's cells. False, with no cell made, when
    // an arc between two consecutive nodes or a seed face is missing.
    bool make(vx::vector<vx::vector<int>> const& results, vx::vector<TopoMeshFace> const& seeds) {
        if (seeds.size() != results.size()) return false;
        vx::vector<vx::vector<MSCArc*>> arcs(results.size());
        for (std::size_t j = 0; j < results.size(); ++j) {
            vx::vector<int> const& r = results[j];
            if (!seeds[j]) return false;
            for (std::size_t i = 0; i < r.size(); ++i) {
                MSCArc* const a = arcBetween(r[(i + r.size() - 1) % r.size()], r[i]);
                if (!a) return false;
                arcs[j].push_back(a);
            }
        }
        // Each cell takes the seed whose region is bounded by all of the cell's sides (which side of
        // a rerouted arc a seed lies on depends on the way the cell's corners run).
        struct SeedRegion {
            vx::vector<TopoMeshVertex> V;
            vx::vector<TopoMeshFace> F;
            std::set<MSCArc*> bounding;
        };
        vx::vector<SeedRegion> regions(seeds.size());
        for (std::size_t k = 0; k < seeds.size(); ++k) {
            vx::vector<TopoMeshEdge> E;
            vx::vector<MSCArc*> A;
            collectRegion(m_complex, seeds[k], nullptr, regions[k].V, regions[k].F, E, false, false, 0);
            collectRegionArcs(m_complex, regions[k].F, A);
            regions[k].bounding.insert(A.begin(), A.end());
        }
        vx::vector<int> seedOf(results.size(), -1);
        vx::vector<bool> used(seeds.size(), false);
        for (std::size_t j = 0; j < results.size(); ++j) {
            for (std::size_t k = 0; k < seeds.size() && seedOf[j] < 0; ++k) {
                if (used[k]) continue;
                if (std::all_of(arcs[j].begin(), arcs[j].end(),
                                [&](MSCArc* a) { return regions[k].bounding.count(a) != 0; })) {
                    seedOf[j] = int(k);
                    used[k] = true;
                }
            }
            if (seedOf[j] < 0) return false;
        }
        for (std::size_t j = 0; j < results.size(); ++j) {
            MSCCell* const c = j + 1 == results.size() ? m_cell : new MSCCell(int(m_complex.m_cells.size()), &m_complex);
            c->m_nodes.clear();
            for (int p : results[j]) c->m_nodes.push_back(node(p));
            c->m_arcs = arcs[j];
            c->m_invalid = false;
            // The cell takes its seed's region as gathered above (what collectRegion gives a cell).
            SeedRegion const& r = regions[std::size_t(seedOf[j])];
            c->m_vertices = r.V;
            c->m_faces.assign(r.F.begin(), r.F.end());
            for (TopoMeshFace f : r.F) m_complex.setFaceCell(f, c);
        }
        return true;
    }

    // Merges back what the refinement added where it can (not after the merges of opposite
    // extrema, which keep the refined mesh).
    void coarsen() {
        if (m_region.V2.empty()) return;
        coarsenRegion(m_complex, m_region.V, m_region.F, m_region.V2, m_region.E2, m_region.F2);
    }

  private:
    // The arc between the nodes at positions x and y: the old arc where they were neighbours (a kept
    // node standing also for the node merged into it), else the new arc of a split between them.
    MSCArc* arcBetween(int x, int y) const {
        vx::vector<int> xs = {wrap(x)}, ys = {wrap(y)};
        for (Merge const& m : m_merges) {
            if (m.kept == wrap(x)) xs.push_back(m.removed);
            if (m.kept == wrap(y)) ys.push_back(m.removed);
        }
        for (int a : xs)
            for (int b : ys) {
                if (wrap(b - a) == 1) return m_arcs[std::size_t(b)];
                if (wrap(a - b) == 1) return m_arcs[std::size_t(a)];
            }
        for (Split const& s : m_splits)
            if ((s.saddle == wrap(x) && s.target == wrap(y)) || (s.saddle == wrap(y) && s.target == wrap(x)))
                return s.arc;
        return nullptr;
    }

    struct Merge {
        int kept, removed;
    };
    struct Split {
        int saddle, target;
        MSCArc* arc;
    };
    MSCImp& m_complex;
    MSCCell* m_cell;
    int m_n;
    vx::vector<MSCNode*> m_nodes;
    vx::vector<MSCArc*> m_arcs;
    vx::vector<Merge> m_merges;
    vx::vector<Split> m_splits;
    CellRegion m_region;
};

// The faces of the half-edges of v's one-ring at the given positions (negative from the end).
vx::vector<TopoMeshFace> fanFaces(TopoMeshVertex v, std::initializer_list<int> positions) {
    vx::vector<TopoMeshVertex> ring;
    vx::vector<TopoMeshEdge> spokes;
    oneRing(v, ring, spokes);
    vx::vector<TopoMeshFace> out;
    for (int p : positions) {
        int const n = int(spokes.size());
        if (n == 0 || p >= n || p < -n) {
            out.push_back(TopoMeshFace());
            continue;
        }
        out.push_back(spokes[std::size_t(wrapIndex(p, n))]->face());
    }
    return out;
}

// Cases 2, 3 and 5 to 9: one extremum merged into its opposite one; two quads. forward: the node
// five on from the anchor goes into the one after it; else the one three on goes into the one
// before it. The refined mesh stays.
bool MergeOppositeExtrema(MSCImp& complex, MSCCell* cell, int anchor, bool forward) {
    CellRepair repair(complex, cell);
    RefineCellRegion(complex, cell, repair.region());
    TopoMeshFace seeds[2];
    int const e = anchor, f = anchor;
    if (forward) {
        if (!repair.merge(e + 1, e + 5, seeds)) return false;
        return repair.make({{e + 1, e + 6, e + 7, e}, {e + 1, e + 2, e + 3, e + 4}}, {seeds[0], seeds[1]});
    }
    if (!repair.merge(f - 1, f + 3, seeds)) return false;
    return repair.make({{f - 1, f + 4, f + 5, f + 6}, {f - 1, f, f + 1, f + 2}}, {seeds[0], seeds[1]});
}

// Case 16: a cell of n = 8, 12, 16 ... nodes away from the boundary. The node d on from the one
// after the anchor goes into that one along a path through the cell, which cuts it into cells of
// d and n - d nodes; the larger is cut again later. The path is sought over the cell's vertices as
// they are, and over the refined cell when there is none. The refined mesh stays.
bool MergeInteriorOppositeExtrema(MSCImp& complex, MSCCell* cell, int anchor, int d) {
    CellRepair repair(complex, cell);
    TopoMeshFace seed;
    for (TopoMeshFace f : cell->faces())
        if (complex.getFaceCell(f) == cell) {
            seed = f;
            break;
        }
    if (!seed) return false;
    CellRegion& r = repair.region();
    collectRegion(complex, seed, nullptr, r.V2, r.F2, r.E2, false, false, 0);
    TopoMeshFace seeds[2];
    int const e = anchor;
    if (!repair.merge(e + 1, e + 1 + d, seeds)) {
        r = CellRegion();
        refineRegion(complex, seed, cell, {}, r.V, r.F, r.E, r.V2, r.F2, r.E2, false, false);
        if (!repair.merge(e + 1, e + 1 + d, seeds)) return false;
    }
    int const n = int(cell->nodes().size());
    // The cell of the nodes after the removed one (the kept node standing for it), then the cell
    // from the kept node to the one before the removed node; the second reuses this cell.
    vx::vector<int> rest = {e + 1};
    for (int p = e + d + 2; p <= e + n; ++p) rest.push_back(p);
    vx::vector<int> cut;
    for (int p = e + 1; p <= e + d; ++p) cut.push_back(p);
    return repair.make({rest, cut}, {seeds[0], seeds[1]});
}

// Case 4: the valence-2 saddle at c gets arcs to the nodes five and three on; three quads.
bool SplitSaddleIntoThreeCells(MSCImp& complex, MSCCell* cell, int c) {
    CellRepair repair(complex, cell);
    RefineCellRegion(complex, cell, repair.region());
    TopoMeshVertex const s = repair.node(c)->vertex();
    int const p1 = repair.split(c, c + 5, c + 3);
    bool const made = p1 >= 0 && repair.make({{c, c + 5, c + 6, c + 7}, {c, c + 1, c + 2, c + 3}, {c, c + 3, c + 4, c + 5}},
                                             fanFaces(s, {0, -1, p1}));
    repair.coarsen();
    return made;
}

// Case 11: two merges around the valence-2 saddle at i; three quads.
bool MergeTwoExtremumPairs(MSCImp& complex, MSCCell* cell, int i) {
    CellRepair repair(complex, cell);
    RefineCellRegion(complex, cell, repair.region());
    TopoMeshFace first[2], second[2];
    bool const made = repair.merge(i + 1, i + 5, first) && repair.merge(i - 1, i + 7, second) &&
                      repair.make({{i - 1, i + 8, i + 9, i + 10}, {i + 1, i + 6, i - 1, i}, {i + 1, i + 2, i + 3, i + 4}},
                                  {second[0], second[1], first[1]});
    repair.coarsen();
    return made;
}

// Case 12: by which opposite extrema lie close in wave value, two merges (three quads), one merge (a
// quad and an eight-node cell, repaired later) or a split of the saddle (two quads and an
// eight-node cell).
bool FixTwelveNodeCell(MSCImp& complex, MSCCell* cell, int i) {
    CellRepair repair(complex, cell);
    auto w = [&](int p) { return getVertexWaveValue(repair.node(p)->vertex()); };
    bool const close1 = std::abs(w(i + 1) - w(i + 5)) < kCloseWave;
    bool const close2 = std::abs(w(i - 1) - w(i - 5)) < kCloseWave;
    RefineCellRegion(complex, cell, repair.region());
    bool made = false;
    TopoMeshFace first[2], second[2];
    if (close1 && close2) {
        made = repair.merge(i + 1, i + 5, first) && repair.merge(i - 1, i + 7, second) &&
               repair.make({{i - 1, i + 8, i + 9, i + 10}, {i - 1, i, i + 1, i + 6}, {i + 1, i + 2, i + 3, i + 4}},
                           {first[0], first[1], second[1]});
    } else if (close2) {
        made = repair.merge(i - 1, i + 7, first) &&
               repair.make({{i - 1, i, i + 1, i + 2, i + 3, i + 4, i + 5, i + 6}, {i - 1, i + 8, i + 9, i + 10}},
                           {first[0], first[1]});
    } else if (close1) {
        made = repair.merge(i + 1, i + 5, first) &&
               repair.make({{i + 1, i + 6, i + 7, i + 8, i + 9, i + 10, i + 11, i}, {i + 1, i + 2, i + 3, i + 4}},
                           {first[0], first[1]});
    } else {
        TopoMeshVertex const s = repair.node(i)->vertex();
        int const p1 = repair.split(i, i + 9, i + 7);
        made = p1 >= 0 &&
               repair.make({{i, i + 1, i + 2, i + 3, i + 4, i + 5, i + 6, i + 7}, {i, i + 7, i + 8, i + 9}, {i, i + 9, i + 10, i + 11}},
                           fanFaces(s, {-1, p1, 0}));
    }
    repair.coarsen();
    return made;
}

// Cases 13 and 14: the valence-2 saddles at i and i + 2 each get two arcs; five quads.
bool SplitTwoSaddlesIntoFiveCells(MSCImp& complex, MSCCell* cell, int i) {
    CellRepair repair(complex, cell);
    RefineCellRegion(complex, cell, repair.region());
    TopoMeshVertex const s = repair.node(i)->vertex();
    TopoMeshVertex const t = repair.node(i + 2)->vertex();
    int const ps = repair.split(i, i + 9, i + 7);
    int const pt = ps >= 0 ? repair.split(i + 2, i + 7, i + 5) : -1;
    bool made = false;
    if (pt >= 0) {
        vx::vector<TopoMeshFace> const sf = fanFaces(s, {0, ps, -1});
        vx::vector<TopoMeshFace> const tf = fanFaces(t, {pt, -1});
        made = repair.make({{i, i + 9, i + 10, i + 11},
                            {i, i + 7, i + 8, i + 9},
                            {i, i + 1, i + 2, i + 7},
                            {i + 2, i + 5, i + 6, i + 7},
                            {i + 2, i + 3, i + 4, i + 5}},
                           {sf[0], sf[1], sf[2], tf[0], tf[1]});
    }
    repair.coarsen();
    return made;
}

// Case 15: the two extrema beside a high-valence boundary saddle's far side go into one; three
// quads.
bool MergeIntoOneExtremum(MSCImp& complex, MSCCell* cell, int a, int direction) {
    CellRepair repair(complex, cell);
    RefineCellRegion(complex, cell, repair.region());
    TopoMeshFace first[2], second[2];
    bool made = false;
    if (direction > 0) {
        made = repair.merge(a + 1, a - 3, first) && repair.merge(a + 1, a + 5, second) &&
               repair.make({{a + 1, a - 2, a - 1, a}, {a + 1, a - 6, a - 5, a - 4}, {a + 1, a + 2, a + 3, a + 4}},
                           {first[0], first[1], second[1]});
    } else {
        made = repair.merge(a - 1, a - 5, first) && repair.merge(a - 1, a + 3, second) &&
               repair.make({{a - 1, a - 4, a - 3, a - 2}, {a - 1, a - 8, a - 7, a - 6}, {a - 1, a, a + 1, a + 2}},
                           {first[0], first[1], second[1]});
    }
    repair.coarsen();
    return made;
}

// Runs the repair of the case; false when it could not be done.
bool repairCell(MSCImp& complex, MSCCell* cell, CellCase const& kind) {
    int const n = int(cell->nodes().size());
    switch (kind.m_type) {
    case 2:
    case 3:
    case 4: {
        int const d = kind.m_valence2Positions.front();
        if (kind.m_type == 4) return SplitSaddleIntoThreeCells(complex, cell, d);
        return MergeOppositeExtrema(complex, cell, d, kind.m_type == 2);
    }
    case 5:
    case 6:
    case 7: {
        int p = 0, q = 0;
        bool const found = kind.m_valence2Saddles.size() == 2 ? kind.findValence2SaddlePair(p, q)
                                                              : kind.findHighValenceSaddlePair(p, q);
        if (!found) return false;
        if (kind.m_type == 5) return MergeOppositeExtrema(complex, cell, q, true);
        if (kind.m_type == 6) return MergeOppositeExtrema(complex, cell, p, true);
        return MergeOppositeExtrema(complex, cell, p, false);
    }
    case 8:
    case 9: {
        int p = 0, direction = 0;
        if (!kind.findHighValenceSaddle(p, direction)) return false;
        return MergeOppositeExtrema(complex, cell, p, kind.m_type == 8);
    }
    case 11: return MergeTwoExtremumPairs(complex, cell, kind.m_valence2Positions.front());
    case 12: return FixTwelveNodeCell(complex, cell, kind.m_valence2Positions.front());
    case 13:
    case 14: {
        if (kind.m_valence2Positions.size() < 2) return false;
        int a = kind.m_valence2Positions[0], b = kind.m_valence2Positions[1];
        if (a == wrapIndex(b + 2, n)) std::swap(a, b);
        // The repair needs the second saddle two places after the first.
        if (b != wrapIndex(a + 2, n)) return false;
        return SplitTwoSaddlesIntoFiveCells(complex, cell, a);
    }
    case 15: {
        int p = 0, direction = 0;
        if (!kind.findHighValenceSaddle(p, direction)) return false;
        return MergeIntoOneExtremum(complex, cell, p, direction);
    }
    case 16: {
        int a = 0, d = 0;
        if (!kind.findOppositeExtremaToMerge(a, d)) return false;
        return MergeInteriorOppositeExtrema(complex, cell, a, d);
    }
    default: return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The pass

void FixNonQuadCell(MSCImp& complex, unsigned cellIndex) {
    MSCCell* const cell = complex.m_cells[cellIndex];
    // A cut in two may leave this cell with more than four nodes still: it is classified again.
    for (int round = 0; !cell->m_invalid; ++round) {
        CellCase const kind(complex, cell);
        if (kind.m_type == 1) return;
        if (kind.m_type != 0) {
            int const nodes = int(cell->nodes().size());
            if (round < kMaxRepairRounds && repairCell(complex, cell, kind)) continue;
            logMessage("FixNonQuadCell: cell %d of %d nodes (case %d) could not be repaired; it is removed\n",
                       int(cellIndex), nodes, kind.m_type);
        }
        cell->m_invalid = true;
    }
}

void FixNonQuadCells(MSCImp& complex) {
    for (std::size_t i = 0; i < complex.m_cells.size(); ++i) FixNonQuadCell(complex, unsigned(i));

    // The saddles on the boundaries of the invalid cells go with all their arcs, each once; the
    // cells beside those arcs lose a side and go too (their own saddles stay).
    vx::vector<MSCNode*> saddles;
    for (MSCCell* cell : complex.m_cells) {
        if (!cell->m_invalid) continue;
        for (MSCNode* n : cell->nodes())
            if (n->type() == MSCNode::eSaddle && !holds(saddles, n)) saddles.push_back(n);
    }
    std::unordered_set<MSCNode const*> live(complex.nodes().begin(), complex.nodes().end());
    for (MSCNode* s : saddles) {
        if (!live.count(s)) continue;
        vx::vector<MSCArc*> arcs;
        for (MSCArc* a : s->arcs()) {
            if (a->node(0) != s) continue;
            MSCCell* beside[2] = {nullptr, nullptr};
            CellsBesideFirstEdge(complex, a, beside[0], beside[1]);
            for (MSCCell* other : beside)
                if (other) other->m_invalid = true;
            arcs.push_back(a);
        }
        RemoveSaddleArcs(complex, arcs);
        live = std::unordered_set<MSCNode const*>(complex.nodes().begin(), complex.nodes().end());
    }

    std::unordered_set<MSCArc const*> const liveArcs(complex.arcs().begin(), complex.arcs().end());
    vx::vector<MSCCell*> kept;
    kept.reserve(complex.m_cells.size());
    for (MSCCell* cell : complex.m_cells) {
        if (!cell->m_invalid && !listsOnlyLiveRecords(cell, live, liveArcs)) {
            logMessage("FixNonQuadCells: cell %d lost a corner or a side with a removed saddle; it is removed\n",
                       cell->index());
            cell->m_invalid = true;
        }
        if (cell->m_invalid) {
            FreeCell(complex, cell);
            continue;
        }
        cell->m_index = int(kept.size());
        kept.push_back(cell);
    }
    complex.m_cells.swap(kept);
}

} // namespace Gridlane
