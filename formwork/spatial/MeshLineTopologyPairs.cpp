// Pair selection of the line topology: scores, short pairs, claims, circular pairs and rings.

#include <algorithm>
#include <cfloat>
#include <unordered_set>

#include "formwork/spatial/MeshLineTopologyImpl.h"

namespace vxGeom {

using vxUtil::CircularRange;

using Region = MeshLineTopology::TopologyImpl::Region;

void MeshLineTopology::TopologyImpl::selectPairs() {
    int const B = numBoundaries();
    double const d = m_distance;

    // Lengths.
    m_cumulative.assign(static_cast<std::size_t>(B), std::vector<double>());
    for (int b = 0; b < B; ++b) {
        std::vector<double>& cum = m_cumulative[static_cast<std::size_t>(b)];
        int const n = length(b);
        cum.resize(static_cast<std::size_t>(n), 0.0);
        for (int k = 1; k < n; ++k)
            cum[static_cast<std::size_t>(k)] =
                cum[static_cast<std::size_t>(k - 1)] + vxLinear::distance(position(vertexAt(b, k - 1)), position(vertexAt(b, k)));
    }

    // Scores: the largest squared gap over the matched stretch per unit of its length (samples
    // without a nearest vertex are skipped). A stretch of no length scores the largest double.
    for (RegionList& list : m_regions)
        for (Region& r : list) {
            if (r.scored) continue;
            CircularRange const& R = r.ranges.front();
            double score = DBL_MAX;
            double const len = rangeLength(r.bnd2, R);
            if (R.count() > 1 && len > 0.0) {
                double worst = 0.0;
                for (int s = 0; s < R.count(); ++s) {
                    int const w = vertexAt(r.bnd2, (R.start() + s) % R.size());
                    int const u = nearestVertexOnBoundary(w, r.bnd1);
                    if (u >= 0) worst = std::max(worst, vxLinear::distance2(position(w), position(u)));
                }
                score = worst / len;
            }
            r.score = r.twin->score = score;
            r.scored = r.twin->scored = true;
        }

    // Short pairs.
    std::vector<Region*> drop;
    std::unordered_set<Region const*> dropped;
    for (RegionList& list : m_regions)
        for (Region& r : list) {
            double const a = rangeLength(r.bnd1, r.twin->ranges.front());
            double const b = rangeLength(r.twin->bnd1, r.ranges.front());
            if ((2.0 * d > a || 2.0 * d > b) && !dropped.count(&r) && !dropped.count(r.twin)) {
                dropped.insert(&r);
                dropped.insert(r.twin);
                drop.push_back(&r);
            }
        }
    for (Region* r : drop) removePair(r);

    // Ranking.
    std::vector<Region*> ranking;
    for (RegionList& list : m_regions)
        for (Region& r : list) ranking.push_back(&r);
    std::stable_sort(ranking.begin(), ranking.end(), [](Region const* a, Region const* b) { return a->score < b->score; });
    std::vector<std::vector<CircularRange>> unclaimed(static_cast<std::size_t>(B));
    for (int b = 0; b < B; ++b)
        if (length(b) > 0) unclaimed[static_cast<std::size_t>(b)].push_back(CircularRange::full(length(b)));

    // Claims, best score first. A claim keeps its pair when more than 2d of arc length of the
    // twin's matched stretch is still unclaimed, measured over the unclaimed positions themselves.
    std::unordered_set<Region const*> removed;
    for (Region* r : ranking) {
        if (removed.count(r)) continue;
        CircularRange const T = r->twin->ranges.front();
        std::vector<CircularRange>& free = unclaimed[static_cast<std::size_t>(r->bnd1)];
        int sum = 0;
        double freeLength = 0.0;
        for (CircularRange const& u : free) {
            sum += vxUtil::overlapCount(T, u);
            // The unclaimed runs of T inside u, walked from T's start.
            int runStart = -1, runEnd = -1;
            for (int s = 0; s <= T.count(); ++s) {
                int const pos = s < T.count() ? (T.start() + s) % T.size() : -1;
                if (pos >= 0 && u.contains(pos)) {
                    if (runStart < 0) runStart = pos;
                    runEnd = pos;
                    continue;
                }
                if (runStart >= 0) freeLength += rangeLength(r->bnd1, CircularRange(runStart, runEnd, T.size()));
                runStart = -1;
            }
        }
        if (sum > 0 && freeLength > 2.0 * d) {
            vxUtil::subtract(free, T);
            continue;
        }
        removed.insert(r);
        removed.insert(r->twin);
        removePair(r);
    }

    // Circular pairs: two whole boundaries close along their whole length keep that pair alone.
    for (int b = 0; b < B; ++b) {
        RegionList& list = m_regions[static_cast<std::size_t>(b)];
        Region* keep = nullptr;
        for (Region& r : list)
            if (r.domain.isFull() && r.twin->domain.isFull()) {
                keep = &r;
                break;
            }
        if (!keep) continue;
        keep->circular = keep->twin->circular = true;
        std::vector<Region*> others;
        for (Region& r : list)
            if (&r != keep) others.push_back(&r);
        for (Region* r : others) removePair(r);
    }

    // Rings in domain order.
    for (RegionList& list : m_regions) {
        list.sort([](Region const& a, Region const& b) { return a.domain < b.domain; });
        Region* prev = list.empty() ? nullptr : &list.back();
        for (Region& r : list) {
            r.prev = prev;
            prev->next = &r;
            prev = &r;
        }
    }
}

} // namespace vxGeom
