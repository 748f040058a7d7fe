#pragma once
// Tests of an axis-aligned box against other shapes (frustum, sphere, triangle, segment, plane,
// point), the projection of a box on a direction, and `SceneBoundingBox`, which keeps the bounds
// of a changing set of item boxes. Every test is a pure function of its arguments; closed shapes
// are meant throughout, so shapes that only touch overlap.

#include "bedrock/Geometry.h"
#include "bedrock/Linear.h"
#include "lattix/BoundingBox.h"
#include "lattix/Frustum.h"
#include "lattix/Sphere.h"

namespace vxGeom {

// Conservative: false only when the box and the frustum are proven apart (all eight frustum
// corners beyond one box face, or all eight box corners outside one frustum plane); boxes near a
// frustum edge may be reported as meeting it. Double precision.
GL_EXPORT bool intersects(BoundingBox const& box, Frustum const& frustum);
// radius >= distance from the centre (narrowed to float) to the box.
GL_EXPORT bool intersects(BoundingBox const& box, Sphere const& sphere);
// Triangle a-b-c (three floats each) against the box: separating axes (edge x coordinate axis,
// coordinate axes, the triangle's plane) in single precision, relative to a.
GL_EXPORT bool intersects(BoundingBox const& box, float const* a, float const* b, float const* c);
// Segment p-q (three floats each) against the box: coordinate axes, then the axes d x x, d x y,
// d x z with d = q - p.
GL_EXPORT bool intersects(BoundingBox const& box, float const* p, float const* q);
// 1 when the box lies wholly on the plane's positive side, -1 wholly on its negative side, 0 when
// the plane meets or touches it.
GL_EXPORT int intersects(BoundingBox const& box, vxLinear::Plane const& plane);

// The point is on the inner side of (or on) all six planes.
GL_EXPORT bool contains(Frustum const& frustum, vxLinear::Point const& p);
// min <= coordinate <= max on all three axes.
GL_EXPORT bool contains(BoundingBox const& box, vxLinear::PointFlt const& p);

// The range [low, high] of direction . p over the box's points.
GL_EXPORT void project(BoundingBox const& box, vxLinear::VectorFlt const& direction, float& low, float& high);

// Bounds of a changing set of item boxes. The scene box is the union of every item added since the
// last reset and never shrinks; the tracking box follows removals as far as it can tell, and
// `known` says whether the two still agree (after an item on the bounds was removed the scene box
// may be larger than what remains: reset and add the remaining items again for exact bounds).
class GL_EXPORT SceneBoundingBox {
  public:
    SceneBoundingBox() { reset(); }
    SceneBoundingBox& operator=(SceneBoundingBox const&) = default;
    SceneBoundingBox(SceneBoundingBox const&) = default;
    ~SceneBoundingBox() = default;

    void addItemBox(BoundingBox const& box);
    void removeItemBox(BoundingBox const& box);
    bool known() const;
    void reset();
    BoundingBox const& getSceneBox() const { return m_sceneBox; }

  private:
    BoundingBox m_trackingBox;
    BoundingBox m_sceneBox;
};

} // namespace vxGeom
