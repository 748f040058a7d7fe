/*
 * Answers picking, cutting and closest-point queries by scanning the segments in order and keeping
 * the best candidate so far. Each scan finds a local position on the segment, limits it to the
 * segment's ends and converts it to a curve parameter. The ray overloads differ only in the filter
 * they hand to one private scan, and the view overload first stores its matrix in the object for
 * that filter to read. The query objects hold a pointer, so the polyline must outlive them.
 */
#include "formwork/planar/PolylinePicking.h"

#include <cmath>

#include "bedrock/LineQueries.h"
#include "bedrock/Tolerance.h"

namespace vxGeom {

using vxLinear::ParamLine;
using vxLinear::Point;

namespace {

// Here i is the segment's second vertex, so it starts at 1. Parameters 2 and 4 with s = 0.25 give
// 2.5.
double curveParamAt(Polyline const& pl, int i, double s) {
    double const t0 = pl.getParameter(i - 1), t1 = pl.getParameter(i);
    return t0 + (t1 - t0) * s;
}

} // namespace

bool PolylineIntersectPt::intersect(ParamLine const& ray, double& rayParam, double& curveParam, Filter filter,
                                    double maxDistance) {
    if (!m_polyline || m_polyline->numVertices() < 2) return false;
    Polyline const& pl = *m_polyline;
    double best = 1e300;
    bool found = false;
    double const limit2 = maxDistance * maxDistance;
    for (int i = 1; i < pl.numVertices(); ++i) {
        Point const a = pl.getVertex(i - 1), b = pl.getVertex(i);
        ParamLine const segment = ParamLine::through(a, b);
        double s = 0.0, sRay = 0.0;
        // On success s refers to the unbounded line through the segment and may fall outside 0 to
        // 1; the limiting follows below.
        if (!vxLinear::closestPoints(ray, segment, sRay, s)) {
            // Parallel (or a point segment): the end nearer the ray's line, and of two equally
            // near ends the one nearer the ray's origin.
            double const da = vxLinear::distance(a, ray), db = vxLinear::distance(b, ray);
            bool const takeB = db < da || (db == da && std::fabs(vxLinear::projectParam(b, ray)) <
                                                           std::fabs(vxLinear::projectParam(a, ray)));
            s = takeB ? 1.0 : 0.0;
        }
        Point candidate;
        double t;
        if (s < 0.0) {
            candidate = a;
            t = pl.getParameter(i - 1);
        } else if (s > 1.0) {
            candidate = b;
            t = pl.getParameter(i);
        } else {
            candidate = segment.eval(s);
            t = curveParamAt(pl, i, s);
        }
        // Projected afresh because sRay belongs to the unlimited point and no longer fits once an
        // end was substituted. The result may be negative, behind the ray's origin, unless a
        // filter refuses it.
        double const r = vxLinear::projectParam(candidate, ray);
        Point const onRay = ray.eval(r);
        if (filter && !filter(*this, r, onRay)) continue;
        double const d2 = vxLinear::distance2(candidate, onRay);
        // The negated test also drops a NaN distance, and with no limit the bound stays infinite.
        if (!(d2 <= limit2)) continue;
        // The tie is judged on squared distances. If the polyline meets the ray at parameters 5
        // and then 2, both at distance 0, the second replaces the first. rayParam doubles as the
        // best value so far, so it is compared only after a candidate has set it.
        if (d2 < best || (std::fabs(d2 - best) <= vxLinear::epsilonTol && std::fabs(r) < std::fabs(rayParam))) {
            rayParam = r;
            curveParam = t;
            best = d2;
            found = true;
        }
    }
    return found;
}

bool PolylineIntersectPt::intersect(ParamLine const& ray, double& rayParam, double& curveParam, double maxDistance) {
    return intersect(ray, rayParam, curveParam, Filter(nullptr), maxDistance);
}

bool PolylineIntersectPt::intersect(ParamLine const& ray, bool inFront, double& rayParam, double& curveParam,
                                    double maxDistance) {
    return intersect(ray, rayParam, curveParam, inFront ? &inFrontTest : Filter(nullptr), maxDistance);
}

bool PolylineIntersectPt::intersect(ParamLine const& ray, vxLinear::ProjMatrix const& view, double& rayParam,
                                    double& curveParam, double maxDistance) {
    // The filter is a plain function pointer and cannot capture the matrix, so it travels through
    // the object and must be stored before the scan.
    m_view = view;
    return intersect(ray, rayParam, curveParam, &inViewTest, maxDistance);
}

// A candidate level with the ray's origin, at parameter 0, does not count as in front.
bool PolylineIntersectPt::inFrontTest(PolylineIntersectPt&, double rayParam, Point const&) { return rayParam > 0.0; }

bool PolylineIntersectPt::inViewTest(PolylineIntersectPt& self, double, Point const& p) {
    return vxLinear::inViewVolume(self.m_view.transform(p));
}

bool PolylineIntersectPt::intersect(vxLinear::Plane const& plane, double& curveParam, Point& point,
                                    vxLinear::Line const* line) const {
    if (!m_polyline) return false;
    Polyline const& pl = *m_polyline;
    double best = 1e300;
    bool found = false;
    for (int i = 1; i < pl.numVertices(); ++i) {
        ParamLine const segment = ParamLine::through(pl.getVertex(i - 1), pl.getVertex(i));
        auto const s = vxLinear::intersect(segment, plane);
        // Both ends are inclusive, so a crossing at a shared vertex can turn up in two segments;
        // the strict comparison below keeps the first.
        if (!s || *s < 0.0 || *s > 1.0) continue;
        Point const crossing = segment.eval(*s);
        double const measure = line ? vxLinear::distance(crossing, *line) : vxLinear::distance(crossing, plane.point);
        if (measure < best) {
            best = measure;
            point = crossing;
            curveParam = curveParamAt(pl, i, *s);
            found = true;
        }
    }
    return found;
}

// Without a segment, closest and distance are left unwritten.
double PolylineProjectPt::project(Point const& p, Point& closest, double& distance) const {
    double best = 1e300, result = -1.0;
    if (!m_polyline) return result;
    Polyline const& pl = *m_polyline;
    for (int i = 1; i < pl.numVertices(); ++i) {
        ParamLine const segment = ParamLine::through(pl.getVertex(i - 1), pl.getVertex(i));
        double const s = vxLinear::projectBounded(p, segment);
        Point const candidate = s <= 0.0 ? pl.getVertex(i - 1) : (s >= 1.0 ? pl.getVertex(i) : segment.eval(s));
        double const d2 = vxLinear::distance2(p, candidate);
        if (d2 < best) {
            best = d2;
            closest = candidate;
            // At the ends the vertex's stored parameter is returned without interpolation. That
            // keeps it exactly equal to the seam values that adjust compares with ==.
            result = s <= 0.0 ? pl.getParameter(i - 1) : (s >= 1.0 ? pl.getParameter(i) : curveParamAt(pl, i, s));
            distance = std::sqrt(d2);
        }
    }
    return result;
}

double PolylineProjectPt::project(Point const& p, Point& closest) const {
    double d = 0.0;
    return project(p, closest, d);
}

double PolylineProjectPt::project(Point const& p) const {
    Point closest;
    return project(p, closest);
}

// With ts = 0 and te = 10, the pair 0 and 8 becomes 10 and 8, since 8 is nearer 10. True means
// that exactly one value was on the seam, even if it already sat at the right end.
bool PolylineProjectPt::adjust(double& t1, double& t2) const {
    if (!m_polyline || !m_polyline->getClosed()) return false;
    double const ts = m_polyline->getParameter(0), te = m_polyline->getParameter(m_polyline->numVertices() - 1);
    auto onSeam = [&](double t) { return t == ts || t == te; };
    auto nearerEnd = [&](double t) { return std::fabs(t - ts) < std::fabs(t - te) ? ts : te; };
    if (!onSeam(t1)) {
        if (!onSeam(t2)) return false;
        t2 = nearerEnd(t1);
        return true;
    }
    // Both values on the seam leave nothing to decide by, so neither moves.
    if (onSeam(t2)) return false;
    t1 = nearerEnd(t2);
    return true;
}

void polylineTransform(Polyline& polyline, vxLinear::AffineMatrix const& m) {
    // Works on a copy that is handed back whole, and the change is announced only once the new
    // positions are in place.
    vx::vector<PolylineVertex> vertices = polyline.getVertices();
    for (PolylineVertex& v : vertices) v = PolylineVertex(m.transform(v.point()), v.t);
    polyline.initialize(vertices);
    polyline.modified();
}

} // namespace vxGeom
