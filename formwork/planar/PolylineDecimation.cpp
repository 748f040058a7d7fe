/*
 * Holds a lazily built table of segment boxes and a greedy vertex removal. The table is filled in
 * one go at the first request and lives until another polyline is set. Decimation links the kept
 * vertices in a list and orders them by error in a set; each removal relinks the two neighbours
 * and re-ranks them.
 */
#include "formwork/planar/PolylineDecimation.h"

#include <cfloat>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "bedrock/LineQueries.h"

namespace vxGeom {

void PolylineBBoxCache::initialize(Polyline const& polyline) {
    // The polyline is recognised by its address alone, and it must outlive the cache because only
    // the pointer is held.
    if (m_polyline != &polyline) m_boxes.clear();
    m_polyline = &polyline;
}

vxLinear::Range3d const& PolylineBBoxCache::getSegmentBBox(int i) {
    if (m_boxes.empty() && m_polyline) {
        int const segments = m_polyline->numVertices() - 1;
        m_boxes.resize(segments > 0 ? std::size_t(segments) : 0u);
        for (int k = 0; k < segments; ++k) {
            m_boxes[std::size_t(k)].set(m_polyline->getVertex(k));
            m_boxes[std::size_t(k)].include(m_polyline->getVertex(k + 1));
        }
    }
    return m_boxes[std::size_t(i)];
}

bool decimate(Polyline& polyline, double tolerance) {
    // The end vertices carry the error DBL_MAX, which no finite tolerance exceeds. An infinite one
    // would remove them and follow the links out of range.
    if (!std::isfinite(tolerance)) return false;
    int const n = polyline.numVertices();
    if (n < 3) return true;

    // Kept vertices as a doubly linked list; the candidates ordered by (error, index).
    std::vector<int> prev(static_cast<std::size_t>(n)), next(static_cast<std::size_t>(n));
    std::vector<double> error(static_cast<std::size_t>(n), -1.0);
    for (int i = 0; i < n; ++i) {
        prev[std::size_t(i)] = i - 1;
        next[std::size_t(i)] = i + 1;
    }
    auto computeError = [&](int v) {
        if (v == 0 || v == n - 1) return DBL_MAX;
        int const p = prev[std::size_t(v)], q = next[std::size_t(v)];
        vxLinear::Line const line = vxLinear::Line::through(polyline.getVertex(p), polyline.getVertex(q));
        double e = 0.0;
        // Vertices already removed are measured too, so error cannot build up unseen over
        // successive removals.
        for (int k = p + 1; k < q; ++k) e = std::fmax(e, vxLinear::distance(polyline.getVertex(k), line));
        return e;
    };
    std::set<std::pair<double, int>> queue;
    auto insert = [&](int v) {
        error[std::size_t(v)] = computeError(v);
        queue.insert({error[std::size_t(v)], v});
    };
    for (int i = 0; i < n; ++i) insert(i);

    std::vector<bool> removed(static_cast<std::size_t>(n), false);
    while (!queue.empty() && queue.begin()->first < tolerance) {
        int const v = queue.begin()->second;
        queue.erase(queue.begin());
        removed[std::size_t(v)] = true;
        int const p = prev[std::size_t(v)], q = next[std::size_t(v)];
        next[std::size_t(p)] = q;
        prev[std::size_t(q)] = p;
        for (int w : {p, q}) {
            // The set finds an entry by its stored error, so the old pair must go before insert
            // overwrites that error. Other vertices keep their neighbours and therefore their
            // errors.
            queue.erase({error[std::size_t(w)], w});
            insert(w);
        }
    }

    vx::vector<PolylineVertex> kept;
    for (int i = 0; i < n; ++i)
        if (!removed[std::size_t(i)]) kept.push_back(polyline.vertex(i));
    polyline.initialize(kept);
    return true;
}

} // namespace vxGeom
