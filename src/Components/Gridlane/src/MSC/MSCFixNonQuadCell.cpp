#include "MSC/MSCFixNonQuadCell.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "Log.h"
#include "MSC/MSCBuildMSCTopology.h"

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
    else if (!m_hasBoundarySaddle)
        m_type = 0;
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
// The pass

void FixNonQuadCell(MSCImp& complex, unsigned cellIndex) {
    MSCCell* const cell = complex.m_cells[cellIndex];
    if (cell->m_invalid) return;
    CellCase const kind(complex, cell);
    if (kind.m_type == 1) return;
    if (kind.m_type != 0)
        logMessage("FixNonQuadCell: cell %d of %d nodes (case %d) cannot be repaired yet; it is removed\n",
                   int(cellIndex), int(cell->nodes().size()), kind.m_type);
    cell->m_invalid = true;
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
