/*
 * Evaluates and measures a chain of points, each with a parameter t, by linear interpolation. The
 * vertices must be ordered by t, since segmentOf uses a binary search and getDomain reads just the
 * two ends; nothing here sorts them. The methods that change vertices also keep m_box in step.
 * getLength relies on eval for the partial segments at its ends.
 */
#include "lattix/Polyline.h"

#include <algorithm>
#include <cmath>

namespace vxGeom {

void Polyline::initialize(vx::vector<PolylineVertex> const& vertices) {
    m_vertices = vertices;
    recomputeBox();
}

void Polyline::appendVertex(vxLinear::Point const& p) { appendVertex(p, m_vertices.empty() ? 0.0 : m_vertices.back().t + 1.0); }

void Polyline::appendVertex(vxLinear::Point const& p, double t) {
    m_vertices.emplace_back(p, t);
    m_box.include(p);
}

void Polyline::setVertex(int i, PolylineVertex const& v) {
    m_vertices[std::size_t(i)] = v;
    // The replaced point may have held the box open, so including the new one would not be enough.
    recomputeBox();
}

void Polyline::recomputeBox() {
    m_box.clear();
    for (PolylineVertex const& v : m_vertices) m_box.include(v.point());
}

bool Polyline::getClosed() const {
    return m_vertices.size() >= 3 && vxLinear::equivalent(m_vertices.front().point(), m_vertices.back().point());
}

vxLinear::Range1d Polyline::getDomain() const {
    if (m_vertices.empty()) return {};
    return vxLinear::Range1d(m_vertices.front().t, m_vertices.back().t);
}

// Gives the index of the segment's end vertex and needs at least two vertices. With t values 0, 1,
// 2, 3, both 1 and 1.5 give 2: an inner vertex belongs to the segment after it.
int Polyline::segmentOf(double t) const {
    int const n = numVertices();
    auto it = std::upper_bound(m_vertices.begin() + 1, m_vertices.end() - 1, t,
                               [](double value, PolylineVertex const& v) { return value < v.t; });
    return std::clamp(int(it - m_vertices.begin()), 1, n - 1);
}

vxLinear::Point Polyline::eval(double t) const {
    int const n = numVertices();
    if (n == 0) return {};
    // The negated comparison also sends a NaN parameter to the first point.
    if (n == 1 || !(t > m_vertices.front().t)) return m_vertices.front().point();
    if (t >= m_vertices.back().t) return m_vertices.back().point();
    int const i = segmentOf(t);
    PolylineVertex const& a = m_vertices[std::size_t(i - 1)];
    PolylineVertex const& b = m_vertices[std::size_t(i)];
    double const span = b.t - a.t;
    double const f = span > 0.0 ? (t - a.t) / span : 0.0;
    return vxLinear::lerp(a.point(), b.point(), f);
}

// For points (0, 0), (3, 0), (3, 4) at t 0, 1, 2, the length from 0.5 to 2 is 1.5 + 4 = 5.5.
// Reversed bounds are swapped, and both are clamped to the domain.
double Polyline::getLength(double t0, double t1) const {
    int const n = numVertices();
    if (n < 2) return 0.0;
    if (t1 < t0) std::swap(t0, t1);
    vxLinear::Range1d const domain = getDomain();
    t0 = std::clamp(t0, domain.lo, domain.hi);
    t1 = std::clamp(t1, domain.lo, domain.hi);
    double length = 0.0;
    vxLinear::Point previous = eval(t0);
    for (int i = 0; i < n; ++i) {
        double const t = m_vertices[std::size_t(i)].t;
        if (t <= t0) continue;
        if (t >= t1) break;
        length += vxLinear::distance(previous, m_vertices[std::size_t(i)].point());
        previous = m_vertices[std::size_t(i)].point();
    }
    return length + vxLinear::distance(previous, eval(t1));
}

double Polyline::getLength() const {
    vxLinear::Range1d const d = getDomain();
    return d.isEmpty() ? 0.0 : getLength(d.lo, d.hi);
}

} // namespace vxGeom
