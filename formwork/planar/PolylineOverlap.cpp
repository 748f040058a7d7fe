/*
 * Finds the longest stretch of B that follows A by matching segment pairs and chaining the
 * results. For each segment of A, the segments of B with nearby boxes are compared, and the
 * matching stretches are joined into runs along B. The longest of these runs goes back as a single
 * piece, and the pieces of successive A segments are chained by the same run logic. Comparison
 * works in local segment parameters from 0 to 1, which are converted to curve parameters before
 * any joining. The box cache must be set to B before segments are matched.
 */
#include "formwork/planar/PolylineOverlap.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "bedrock/LineQueries.h"
#include "bedrock/Tolerance.h"

namespace vxGeom {

using vxLinear::ParamLine;
using vxLinear::Point;
using vxLinear::Range1d;

namespace {

constexpr double eps = vxLinear::epsilonTol;

// Matching stretches of A (a1 to a2) and B (b1 to b2). b1 > b2 records that B runs against A, so
// the order of the B ends must survive every conversion.
struct Piece {
    double a1, a2, b1, b2, area, gap;
};

// A chain of consecutive matched pieces, measured by its length along B.
class Run {
  public:
    // The join tolerance is in parameter units of B: on a domain from 0 to 10, pieces up to 1
    // apart still join.
    Run(Polyline const& b, bool directional, bool lengthCheck)
        : m_b(&b), m_directional(directional), m_lengthCheck(lengthCheck), m_joinTolerance(0.1 * b.getDomain().size()) {}

    bool empty() const { return m_a.isEmpty(); }
    void reset() {
        m_gap = -1.0;
        m_area = 0.0;
        m_a.clear();
        m_bRange.clear();
        m_length = -1.0;
        m_direction = true;
    }
    // Returns false with the run unchanged when the piece does not join; an empty run accepts any
    // piece. The first piece fixes the direction, even if later ones differ because directional is
    // off.
    bool add(Piece const& p) {
        bool const direction = p.b1 < p.b2;
        Range1d const bPiece = Range1d::spanning(p.b1, p.b2);
        if (empty()) {
            m_a = Range1d::spanning(p.a1, p.a2);
            m_bRange = bPiece;
            m_direction = direction;
            m_area = p.area;
            m_gap = p.gap;
        } else {
            if (m_directional && direction != m_direction) return false;
            if (vxLinear::distance(m_bRange, bPiece) > m_joinTolerance) return false;
            m_a.include(p.a1);
            m_a.include(p.a2);
            m_bRange.include(bPiece);
            m_area += p.area;
            m_gap = std::max(m_gap, p.gap);
        }
        m_length = -1.0;
        return true;
    }
    // Computed on demand, with a negative value marking it stale after add or reset. It covers the
    // whole B range, so small gaps bridged by joining count as length.
    double length() {
        if (m_length < 0.0) {
            if (empty() || (m_lengthCheck && m_bRange.size() < 1e-6)) m_length = 0.0;
            else m_length = m_b->getLength(m_bRange.lo, m_bRange.hi);
        }
        return m_length;
    }

    Range1d m_a, m_bRange;
    double m_area = 0.0, m_gap = -1.0;
    bool m_direction = true;

  private:
    Polyline const* m_b;
    bool m_directional, m_lengthCheck;
    double m_length = -1.0;
    double m_joinTolerance;
};

// Extends the current run or, when the piece does not join, closes that run and starts a new one
// with it. A null piece just closes the run. The strict comparison lets the earlier of two equally
// long runs win.
void offer(Run& best, double& bestLength, Run& current, Piece const* piece) {
    if (piece && current.add(*piece)) return;
    if (current.length() > 0.0 && current.length() > bestLength) {
        best = current;
        bestLength = current.length();
    }
    current.reset();
    if (piece) current.add(*piece);
}

// Must follow the last offer, since the run still open has not been compared yet. With nothing
// better found, a run of length 0 beats the initial -1, so callers check the result for emptiness
// or zero length.
void finish(Run& best, double& bestLength, Run& current) {
    if (current.length() > bestLength) {
        best = current;
        bestLength = current.length();
    }
}

vxLinear::Range3d boxOf(Point const& p, Point const& q) {
    vxLinear::Range3d r;
    r.set(p);
    r.include(q);
    return r;
}

// The stretch of P -> Q (u) within r of S -> E (w), or nothing.
std::optional<Piece> compareSegments(Point const& P, Point const& Q, Point const& S, Point const& E, double r, bool endFlag) {
    if (!vxLinear::Normal(E - S).isValid()) return std::nullopt;
    ParamLine const pq = ParamLine::through(P, Q), se = ParamLine::through(S, E);
    double const lengthPQ = (Q - P).length();
    Range1d interval;
    double t0 = 0.0, t1 = 0.0;
    int const hit = vxLinear::intersectCylinder(vxLinear::Line(P, Q - P), vxLinear::Line(S, E - S), r, t0, t1);
    if (hit == 0) {
        // Without crossings the line either misses the cylinder or runs inside it parallel to the
        // axis. S lies on the axis, so its distance alone tells the two apart.
        double const uS = vxLinear::projectParam(S, pq), uE = vxLinear::projectParam(E, pq);
        if (vxLinear::distance(S, pq.eval(uS)) > r) return std::nullopt;
        interval = Range1d::spanning(uS, uE);
    } else if (hit == 2) {
        // The cylinder parameters are lengths along P -> Q, hence the division to get local ones.
        interval = Range1d::spanning(t0 / lengthPQ, t1 / lengthPQ);
    } else {
        return std::nullopt;
    }
    interval = vxLinear::intersect(interval, Range1d(0.0, 1.0), eps);
    if (interval.isEmpty() || interval.size() < eps) return std::nullopt;
    double u0 = interval.lo, u1 = interval.hi;
    double w0 = vxLinear::projectParam(pq.eval(u0), se), w1 = vxLinear::projectParam(pq.eval(u1), se);
    Range1d const wSpan = Range1d::spanning(w0, w1);
    // A tiny span on B means the segments cross nearly at right angles. Rejecting it also keeps
    // the divisor in pullInside away from zero.
    if (!wSpan.intersects(Range1d(0.0, 1.0)) || wSpan.size() < eps) return std::nullopt;

    // Ends of B's stretch beyond S or E move inward along the straight map from (u0, w0) to
    // (u1, w1).
    bool moved = false;
    // Copies of the unclipped ends, so that pulling in the first end does not alter the map used
    // for the second. With u from 0 to 1 and w from -0.5 to 1.5, the ends move to u = 0.25 and u =
    // 0.75.
    double const su0 = u0, su1 = u1, sw0 = w0, sw1 = w1;
    auto pullInside = [&](double& u, double& w) {
        double const target = std::clamp(w, 0.0, 1.0);
        if (target == w) return;
        u = su0 + (su1 - su0) * (target - sw0) / (sw1 - sw0);
        w = target;
        moved = true;
    };
    pullInside(u0, w0);
    pullInside(u1, w1);
    if (moved && std::fabs(u1 - u0) < eps) return std::nullopt;

    Point A0 = pq.eval(u0), A1 = pq.eval(u1), B0 = se.eval(w0), B1 = se.eval(w1);
    double const g0 = vxLinear::distance(A0, B0), g1 = vxLinear::distance(A1, B1);
    double const LA = vxLinear::distance(A0, A1), LB = vxLinear::distance(B0, B1);
    bool const backwards = w0 >= w1;

    if (endFlag) {
        // Close small gaps at segment ends: snap B's end (or A's) to the other's end point when
        // that is nearer than the gap.
        auto close = [&](double& u, double& w, Point& Ax, Point& Bx, double g, double uEnd, double wEnd, Point const& aEnd) {
            if (!(g < r)) return;
            bool const uAtEnd = std::fabs(u - uEnd) <= eps, wAtEnd = std::fabs(w - wEnd) <= eps;
            if (uAtEnd && !wAtEnd) {
                Point const X = se.eval(wEnd);
                if (vxLinear::distance(Ax, X) <= r && vxLinear::distance(Bx, X) < LB && vxLinear::distance(Bx, X) < g) {
                    w = wEnd;
                    Bx = X;
                }
            } else if (!uAtEnd && wAtEnd) {
                if (vxLinear::distance(Bx, aEnd) <= r && vxLinear::distance(Ax, aEnd) < LA && vxLinear::distance(Ax, aEnd) < g) {
                    u = uEnd;
                    Ax = aEnd;
                }
            }
        };
        // When B runs backwards, the start of A's stretch meets B's end at w = 1, so the target
        // ends swap.
        close(u0, w0, A0, B0, g0, 0.0, backwards ? 1.0 : 0.0, P);
        close(u1, w1, A1, B1, g1, 1.0, backwards ? 0.0 : 1.0, Q);
    }

    double const gap = std::max(g0, g1);
    // The gaps are those measured before any snapping, and they may exceed r by up to a tenth.
    if (!(gap < 1.1 * r)) return std::nullopt;
    // The area is that of a trapezoid: B's length times the mean gap, so length 4 with gaps 0.1
    // and 0.3 gives 0.8.
    return Piece{u0, u1, w0, w1, vxLinear::distance(B0, B1) * (g0 + g1) / 2.0, gap};
}

// The piece of segment P -> Q of A (vertices i - 1, i) against all of B.
std::optional<Piece> matchSegment(Polyline const& a, int i, bool endFlag, Polyline const& b, PolylineBBoxCache& boxes,
                                  double tolerance, bool directional) {
    Point const P = a.getVertex(i - 1), Q = a.getVertex(i);
    vxLinear::Range3d const box = boxOf(P, Q);
    if (!box.intersects(b.getBoundingBox(), tolerance) || (Q - P).length() < eps) return std::nullopt;
    Run best(b, directional, false), current(b, directional, false);
    best.reset();
    current.reset();
    double bestLength = -1.0;
    double const tP = a.getParameter(i - 1), tQ = a.getParameter(i);
    int const segments = b.numVertices() - 1;
    for (int j = 1; j <= segments; ++j) {
        // Skipped or unmatched B segments do not close the run; only the join tolerance separates
        // pieces here.
        if (!boxes.getSegmentBBox(j - 1).intersects(box, tolerance)) continue;
        bool const flag = endFlag || j == 1 || j == segments;
        auto const m = compareSegments(P, Q, b.getVertex(j - 1), b.getVertex(j), tolerance - eps, flag);
        if (!m) continue;
        double const tS = b.getParameter(j - 1), tE = b.getParameter(j);
        // Local to curve parameters: with tP = 2 and tQ = 4, a1 = 0.25 becomes 2.5.
        Piece const p{tP + (tQ - tP) * m->a1, tP + (tQ - tP) * m->a2, tS + (tE - tS) * m->b1, tS + (tE - tS) * m->b2,
                      m->area, m->gap};
        offer(best, bestLength, current, &p);
    }
    finish(best, bestLength, current);
    if (best.empty()) return std::nullopt;
    Range1d const& br = best.m_bRange;
    // The run stores B's range in ascending order, so its ends are swapped back here to carry the
    // direction to the outer run.
    return Piece{best.m_a.lo, best.m_a.hi, best.m_direction ? br.lo : br.hi, best.m_direction ? br.hi : br.lo, best.m_area,
                 best.m_gap};
}

// Each interval end is tried only against the domain end on its own side, and a snap of 0 moves
// nothing.
void snapToDomain(Range1d& interval, Polyline const& p, double snap) {
    Range1d const domain = p.getDomain();
    if (vxLinear::distance(p.eval(interval.lo), p.eval(domain.lo)) < snap) interval.lo = domain.lo;
    if (vxLinear::distance(p.eval(interval.hi), p.eval(domain.hi)) < snap) interval.hi = domain.hi;
}

} // namespace

bool overlap(Polyline const& a, Polyline const& b, PolylineBBoxCache& bBoxes, double tolerance, double snap,
             bool directional, Range1d& aInterval, Range1d& bInterval, double& area, double& gap, double& length,
             bool& reversed) {
    if (a.numVertices() < 2 || b.numVertices() < 2) return false;
    if (!a.getBoundingBox().intersects(b.getBoundingBox(), tolerance)) return false;
    bBoxes.initialize(b);
    Run best(b, directional, true), current(b, directional, true);
    best.reset();
    current.reset();
    double bestLength = -1.0;
    int const segments = a.numVertices() - 1;
    for (int i = 1; i <= segments; ++i) {
        auto const piece = matchSegment(a, i, i == 1 || i == segments, b, bBoxes, tolerance, directional);
        // An A segment without a match passes null and so breaks the run, unlike a gap along B.
        offer(best, bestLength, current, piece ? &*piece : nullptr);
    }
    finish(best, bestLength, current);
    if (!(bestLength > 0.0)) return false;
    // Snapping comes after the winner is chosen and measured, so length, area and gap describe the
    // run before its ends move.
    snapToDomain(best.m_a, a, snap);
    snapToDomain(best.m_bRange, b, snap);
    aInterval = best.m_a;
    bInterval = best.m_bRange;
    area = best.m_area;
    gap = best.m_gap;
    length = bestLength;
    reversed = !best.m_direction;
    return true;
}

bool overlap(Polyline const& a, Polyline const& b, double tolerance, double snap, bool directional, Range1d& aInterval,
             Range1d& bInterval, double& area, double& gap, double& length, bool& reversed) {
    PolylineBBoxCache boxes(b);
    // The cache lasts for this call only; repeated queries against the same B can share one
    // through the other overload.
    return overlap(a, b, boxes, tolerance, snap, directional, aInterval, bInterval, area, gap, length, reversed);
}

} // namespace vxGeom
