#pragma once
// A curve on a triangle mesh: a sequence of mesh coordinates (a triangle and barycentric weights
// each) and whether the curve closes back on its first point. Shared through vx::Reference.

#include <deque>
#include <utility>

#include "bedrock/Containers.h"
#include "lattix/MeshCoord.h"

namespace vxGeom {

class MeshCurve : public vx::RefCounted {
  public:
    MeshCurve() = default;
    MeshCurve(std::deque<MeshCoord> points, bool closed) : m_points(std::move(points)), m_closed(closed) {}

    int size() const { return static_cast<int>(m_points.size()); }
    MeshCoord const& operator[](int i) const { return m_points[static_cast<std::size_t>(i)]; }
    std::deque<MeshCoord> const& points() const { return m_points; }
    std::deque<MeshCoord>& points() { return m_points; }
    bool isClosed() const { return m_closed; }
    void setClosed(bool closed) { m_closed = closed; }

  private:
    std::deque<MeshCoord> m_points;
    bool m_closed = false;
};

} // namespace vxGeom
