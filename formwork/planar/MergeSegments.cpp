/*
 * Chains loose segments into polylines. Both ends of every segment go into a KD-tree under one
 * numbering, and one used flag per segment lets it be consumed once. The call operator takes the
 * first unused segment as a seed, asks next() for neighbours at the front until none is left, then
 * does the same at the back. next() marks what it returns, so no segment is offered again.
 */
#include "formwork/planar/MergeSegments.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lattix/KDTree.h"

namespace vxGeom {

using vxLinear::PointFlt;
using vxLinear::VectorFlt;

namespace {

struct Merger {
    std::deque<Segment> const& segments;
    float tolerance;
    std::vector<PointFlt> ends;   // start of segment s at 2s, its end at 2s + 1
    KDTree tree;
    std::vector<bool> used;
    vx::vector<int> candidates;

    Merger(std::deque<Segment> const& s, float tol)
        : segments(s), tolerance(tol), tree(int(2 * s.size())), used(s.size(), false) {
        ends.reserve(2 * s.size());
        for (Segment const& seg : s) {
            ends.push_back(seg.start);
            ends.push_back(seg.end);
        }
        for (std::size_t i = 0; i < ends.size(); ++i) tree.insert(ends[i], int(i));
    }

    // The next segment at chain end P with inner neighbour Q; its far end point, or -1.
    int next(PointFlt const& P, PointFlt const& Q) {
        VectorFlt const r(tolerance, tolerance, tolerance);
        if (!tree.searchAll(P - r, P + r, candidates)) return -1;
        VectorFlt u = P - Q;
        u.normalize();
        // A box hit lies at most sqrt(3) tolerances from P, so this starting bound admits it: 0.03
        // against 0.04 at tolerance 0.1. The test below is strict, so a tolerance of zero joins
        // nothing.
        float bound = (2.0f * tolerance) * (2.0f * tolerance);
        int best = -1;
        for (int k : candidates) {
            // Tree entries are end indices: k = 7 is the end of segment 3, and k ^ 1 = 6 is its
            // start.
            int const s = k / 2;
            if (used[std::size_t(s)]) continue;
            int const other = k ^ 1;
            bool const otherNearer = vxLinear::distance2(ends[std::size_t(other)], P) < vxLinear::distance2(ends[std::size_t(k)], P);
            PointFlt const& near = ends[std::size_t(otherNearer ? other : k)];
            PointFlt const& far = ends[std::size_t(otherNearer ? k : other)];
            // u points out of the chain, so a negative dot product means the segment heads back
            // towards Q.
            if (vxLinear::dot(far - near, u) < 0.0f) {
                float const d = 0.01f * std::min((P - Q).length(), (far - near).length());
                if (vxLinear::equivalent(P, near, d) && vxLinear::equivalent(Q, far, d)) {
                    used[std::size_t(s)] = true;   // retraces the last step
                    continue;
                }
            }
            float const d2 = vxLinear::distance2(P, near);
            if (d2 < bound) {
                best = otherNearer ? k : other;
                bound = d2;
            }
        }
        if (best >= 0) used[std::size_t(best / 2)] = true;
        return best;
    }
};

} // namespace

void MergeSegments::operator()(vx::vector<vx::Reference<Polyline>>& out, std::deque<Segment> const& segments,
                               float tolerance) const {
    out.clear();
    Merger m(segments, tolerance);
    for (std::size_t s = 0; s < segments.size(); ++s) {
        if (m.used[s]) continue;
        m.used[s] = true;
        std::deque<PointFlt> chain{segments[s].start, segments[s].end};
        // On a closed square this pass alone takes the other three segments and leaves 5 points,
        // the first repeated at the back.
        for (int far; (far = m.next(chain[0], chain[1])) >= 0;) chain.push_front(m.ends[std::size_t(far)]);
        for (int far; (far = m.next(chain[chain.size() - 1], chain[chain.size() - 2])) >= 0;)
            chain.push_back(m.ends[std::size_t(far)]);
        auto polyline = vx::makeReference<Polyline>();
        for (std::size_t k = 0; k < chain.size(); ++k) polyline->appendVertex(vxLinear::Point(chain[k]), double(k));
        out.push_back(polyline);
    }
}

} // namespace vxGeom
