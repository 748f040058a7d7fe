#pragma once
// A view frustum: eight corner points, then six bounding planes whose normals point outwards.
//
// Corners 0 .. 3 go round the near face and corners 4 .. 7 round the far face, corner i + 4 lying
// behind corner i. The planes, in order: near (0 1 2 3), far (4 5 6 7), then the sides
// (0 1 5 4), (1 2 6 5), (2 3 7 6), (3 0 4 7). Each plane passes through its face's first corner
// with the face's unit normal turned away from the frustum's centre, so a point p is outside a
// plane when (p - plane point) . normal > 0 (`vxLinear::isAbove` with a tolerance).

#include "bedrock/Geometry.h"
#include "bedrock/Linear.h"

namespace vxGeom {

class GL_EXPORT Frustum {
  public:
    vxLinear::Point corners[8];

    // All corners at the origin; the planes are the default ones until `updatePlanes`.
    Frustum() = default;
    // Takes the eight corners and derives the planes.
    explicit Frustum(vxLinear::Point const (&c)[8]);

    // Recomputes the planes after the corners changed. A face without area (all its corners on one
    // line) gets an invalid plane, which has no point above it.
    void updatePlanes();
    vxLinear::Plane const* getPlanes() const { return m_planes; }
    vxLinear::Plane const& getPlane(int i) const { return m_planes[i]; }

    vxLinear::Point nearCenter() const;
    vxLinear::Point farCenter() const;
    // The viewing direction: from the near face's centre to the far face's centre, unit length
    // (zero when the two centres coincide).
    vxLinear::Vector getVector() const;
    // The viewing ray: from the near face's centre along the viewing direction.
    vxLinear::Line getRay() const { return vxLinear::Line(nearCenter(), getVector()); }

  private:
    vxLinear::Plane m_planes[6];
};

} // namespace vxGeom
