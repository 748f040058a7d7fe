#pragma once
// A polyline in the plane: vertices in order, each with a curve parameter of its own.
//
// Closed: a closed polyline repeats its first vertex at the end. There is no separate flag to keep
// in step: the polyline counts as closed when it has at least three vertices and its last vertex
// equals its first within vxLinear::epsilonTol (so a polygon traced point by point becomes closed
// by the append that returns to its start). A closed polygon of n corners holds n + 1 vertices.
//
// Parameters: given explicitly, or for appended vertices one more than the previous vertex's
// (0 for the first vertex). They are carried along and read back; `eval` does not use them.
//
// Indices outside the vertex range are clamped to it, and an empty polyline answers the origin,
// so no query reads outside the vertex list.

#include "bedrock/Containers.h"
#include "bedrock/Geometry.h"
#include "bedrock/Linear.h"

namespace vxGeom {

class GL_EXPORT Polyline2d {
  public:
    Polyline2d() = default;
    // Vertex i gets points[i] and parameters[i]; when fewer parameters than points are given, the
    // missing ones continue by one from the previous vertex (0 for the first).
    Polyline2d(vx::vector<vxLinear::Point2> const& points, vx::vector<double> const& parameters);

    int numVertices() const { return int(m_points.size()); }
    bool empty() const { return m_points.empty(); }

    vxLinear::Point2 getVertex(int i) const;
    double getParameter(int i) const;
    vxLinear::Point2 getFirstVertex() const { return getVertex(0); }
    vxLinear::Point2 getLastVertex() const { return getVertex(numVertices() - 1); }
    vx::vector<vxLinear::Point2> const& getVertices() const { return m_points; }
    vx::vector<double> const& getParameters() const { return m_params; }

    bool getClosed() const;
    // Box of all vertices; empty for an empty polyline.
    vxLinear::Range2d const& getBoundingBox() const { return m_box; }

    // The point at t = edge index + fraction along the edge: vertex i at t = i, the edges linearly
    // in between. t is clamped to [0, numVertices() - 1].
    vxLinear::Point2 eval(double t) const;

    // Appends a vertex whose parameter is one more than the last vertex's (0 for the first).
    void appendVertex(vxLinear::Point2 const& p);
    void appendVertex(vxLinear::Point2 const& p, double parameter);
    // Appends the first vertex (parameter one more than the last) unless the polyline is already
    // closed or has fewer than two vertices.
    void close();
    void clear();

    bool operator==(Polyline2d const& o) const { return m_points == o.m_points && m_params == o.m_params; }

  private:
    vx::vector<vxLinear::Point2> m_points;
    vx::vector<double> m_params;
    vxLinear::Range2d m_box;
};

} // namespace vxGeom
