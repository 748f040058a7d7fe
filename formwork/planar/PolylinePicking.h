#pragma once
// Queries that relate a point, a ray or a plane to a polyline with curve parameters: picking with
// a ray (optionally only in front of the ray's origin or inside a view), cutting with a plane,
// the closest point with seam resolution for closed polylines, and moving a polyline by an affine
// transform.
//
// Local parameter of the segment from vertex i - 1 to vertex i: 0 at the first, 1 at the second;
// the curve parameter there is t(i - 1) + (t(i) - t(i - 1)) s.

#include <limits>

#include "bedrock/Geometry.h"
#include "bedrock/Matrix.h"
#include "lattix/Polyline.h"

namespace vxGeom {

class GL_EXPORT PolylineIntersectPt {
  public:
    static constexpr double noLimit = std::numeric_limits<double>::infinity();

    PolylineIntersectPt() = default;
    explicit PolylineIntersectPt(Polyline const& polyline) : m_polyline(&polyline) {}
    void initialize(Polyline const& polyline) { m_polyline = &polyline; }

    // Picks the polyline with a ray: each segment offers its point nearest the ray's line (clamped
    // to the segment; a segment parallel to the ray offers the end nearer the ray, or nearer the
    // ray's origin when both ends are equally near). The candidate nearest the ray wins, ties
    // (within vxLinear::epsilonTol) going to the one nearer the origin.
    // rayParam and curveParam receive the best candidate's parameter on the ray and on the curve.
    // Candidates farther than maxDistance from the ray do not count; false when none counts (and
    // for fewer than two vertices).
    bool intersect(vxLinear::ParamLine const& ray, double& rayParam, double& curveParam, double maxDistance = noLimit);
    // The same; with inFront only candidates with a ray parameter above 0 count.
    bool intersect(vxLinear::ParamLine const& ray, bool inFront, double& rayParam, double& curveParam,
                   double maxDistance = noLimit);
    // The same; only candidates whose point on the ray lies inside the view of `view` count.
    bool intersect(vxLinear::ParamLine const& ray, vxLinear::ProjMatrix const& view, double& rayParam, double& curveParam,
                   double maxDistance = noLimit);
    // Cuts the polyline with a plane: of the crossings within a segment, the one nearest `line`
    // (or, without one, the plane's point) wins. False when no segment crosses.
    bool intersect(vxLinear::Plane const& plane, double& curveParam, vxLinear::Point& point,
                   vxLinear::Line const* line = nullptr) const;

  private:
    using Filter = bool (*)(PolylineIntersectPt&, double, vxLinear::Point const&);
    bool intersect(vxLinear::ParamLine const& ray, double& rayParam, double& curveParam, Filter filter,
                   double maxDistance);
    static bool inFrontTest(PolylineIntersectPt& self, double rayParam, vxLinear::Point const& p);
    static bool inViewTest(PolylineIntersectPt& self, double rayParam, vxLinear::Point const& p);

    Polyline const* m_polyline = nullptr;
    vxLinear::ProjMatrix m_view;
};

class GL_EXPORT PolylineProjectPt {
  public:
    PolylineProjectPt() = default;
    explicit PolylineProjectPt(Polyline const& polyline) : m_polyline(&polyline) {}
    void initialize(Polyline const& polyline) { m_polyline = &polyline; }

    // The curve parameter of the point of the polyline closest to p (the first segment wins
    // ties), with that point and its distance; -1 when the polyline has no segment.
    double project(vxLinear::Point const& p, vxLinear::Point& closest, double& distance) const;
    double project(vxLinear::Point const& p, vxLinear::Point& closest) const;
    double project(vxLinear::Point const& p) const;
    // Seam resolution on a closed polyline whose first and last vertex carry the parameters ts
    // and te: when exactly one of t1, t2 lies on the seam (equals ts or te), it is moved to
    // whichever of ts and te is nearer the other value (te on a tie) and true is returned; false
    // otherwise, and for an open polyline.
    bool adjust(double& t1, double& t2) const;

  private:
    Polyline const* m_polyline = nullptr;
};

// Transforms every vertex's position (parameters stay) and announces the change.
GL_EXPORT void polylineTransform(Polyline& polyline, vxLinear::AffineMatrix const& m);

} // namespace vxGeom
