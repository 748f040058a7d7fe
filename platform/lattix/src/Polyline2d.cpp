/*
 * Stores a 2D polyline as a point array, a parameter array of the same length and a box around the
 * points. Vertices enter through the two-argument appendVertex, which keeps all three in step. The
 * argument of eval counts vertices and is independent of the stored parameters.
 */
#include "lattix/Polyline2d.h"

#include <cmath>

namespace vxGeom {

Polyline2d::Polyline2d(vx::vector<vxLinear::Point2> const& points, vx::vector<double> const& parameters) {
    m_points.reserve(points.size());
    m_params.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Points without a parameter continue from the last one in steps of 1: parameters {0, 2.5}
        // with 4 points give 0, 2.5, 3.5, 4.5.
        if (i < parameters.size())
            appendVertex(points[i], parameters[i]);
        else
            appendVertex(points[i]);
    }
}

vxLinear::Point2 Polyline2d::getVertex(int i) const {
    int const n = numVertices();
    if (n == 0) return vxLinear::Point2();
    if (i < 0) i = 0;
    if (i >= n) i = n - 1;
    return m_points[std::size_t(i)];
}

double Polyline2d::getParameter(int i) const {
    int const n = numVertices();
    if (n == 0) return 0.0;
    if (i < 0) i = 0;
    if (i >= n) i = n - 1;
    return m_params[std::size_t(i)];
}

bool Polyline2d::getClosed() const {
    return m_points.size() >= 3 && vxLinear::equivalent(m_points.front(), m_points.back(), vxLinear::epsilonTol);
}

vxLinear::Point2 Polyline2d::eval(double t) const {
    int const n = numVertices();
    if (n == 0) return vxLinear::Point2();
    if (n == 1 || !(t > 0.0)) return m_points.front();  // NaN goes to the first vertex too
    double const last = double(n - 1);
    if (t >= last) return m_points.back();
    int i = int(std::floor(t));
    if (i > n - 2) i = n - 2;
    // With 4 vertices, t = 2.25 gives i = 2 and f = 0.25, a quarter of the way from vertex 2 to
    // vertex 3.
    double const f = t - double(i);
    vxLinear::Point2 const& a = m_points[std::size_t(i)];
    vxLinear::Point2 const& b = m_points[std::size_t(i) + 1];
    if (f == 0.0) return a;
    return a + (b - a) * f;
}

void Polyline2d::appendVertex(vxLinear::Point2 const& p) {
    appendVertex(p, m_params.empty() ? 0.0 : m_params.back() + 1.0);
}

void Polyline2d::appendVertex(vxLinear::Point2 const& p, double parameter) {
    m_points.push_back(p);
    m_params.push_back(parameter);
    m_box.include(p);
}

void Polyline2d::close() {
    if (m_points.size() < 2 || getClosed()) return;
    // A copy is needed: appendVertex reads its argument again after push_back, which may have
    // moved the storage.
    vxLinear::Point2 const first = m_points.front();
    appendVertex(first);
}

void Polyline2d::clear() {
    m_points.clear();
    m_params.clear();
    m_box.clear();
}

} // namespace vxGeom
