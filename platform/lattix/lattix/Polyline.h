#pragma once
// A polyline in space whose vertices carry a curve parameter: x, y, z and t per vertex.
//
// The parameters are expected to increase along the polyline; the domain runs from the first
// vertex's parameter to the last one's. `eval` and `getLength` work in that parameter: between
// two vertices the curve is the straight segment, the parameter linear along it. A parameter
// outside the domain evaluates to the nearer end.
//
// Closed: at least three vertices and the last equal to the first within vxLinear::epsilonTol.
//
// Changes made through `initialize` and `setVertex` are announced by the caller with `modified`,
// which raises `modifiedSignal()`.

#include "bedrock/Containers.h"
#include "bedrock/Geometry.h"
#include "bedrock/Linear.h"
#include "bedrock/Signals.h"

namespace vxGeom {

struct PolylineVertex {
    double x = 0.0, y = 0.0, z = 0.0, t = 0.0;

    PolylineVertex() = default;
    PolylineVertex(double x_, double y_, double z_, double t_) : x(x_), y(y_), z(z_), t(t_) {}
    PolylineVertex(vxLinear::Point const& p, double t_) : x(p.x), y(p.y), z(p.z), t(t_) {}
    vxLinear::Point point() const { return {x, y, z}; }
    bool operator==(PolylineVertex const&) const = default;
};

class GL_EXPORT Polyline : public vx::RefCounted {
  public:
    using ModifiedSignal = vxRTB::Signal1Args<Polyline const*>;

    Polyline() = default;
    explicit Polyline(vx::vector<PolylineVertex> const& vertices) { initialize(vertices); }
    Polyline(Polyline const& o) : vx::RefCounted(), m_vertices(o.m_vertices), m_box(o.m_box) {}
    Polyline& operator=(Polyline const& o) {
        m_vertices = o.m_vertices;
        m_box = o.m_box;
        return *this;
    }

    // Replaces every vertex.
    void initialize(vx::vector<PolylineVertex> const& vertices);
    // Appends a vertex; without a parameter it is one more than the last one's (0 for the first).
    void appendVertex(vxLinear::Point const& p);
    void appendVertex(vxLinear::Point const& p, double t);
    void setVertex(int i, PolylineVertex const& v);

    int numVertices() const { return int(m_vertices.size()); }
    bool empty() const { return m_vertices.empty(); }
    PolylineVertex const& vertex(int i) const { return m_vertices[std::size_t(i)]; }
    vxLinear::Point getVertex(int i) const { return vertex(i).point(); }
    double getParameter(int i) const { return vertex(i).t; }
    vx::vector<PolylineVertex> const& getVertices() const { return m_vertices; }

    bool getClosed() const;
    // [first parameter, last parameter]; empty for an empty polyline.
    vxLinear::Range1d getDomain() const;
    vxLinear::Point eval(double t) const;
    // Arc length between two parameters (in either order).
    double getLength(double t0, double t1) const;
    double getLength() const;
    // The box of all vertices.
    vxLinear::Range3d const& getBoundingBox() const { return m_box; }

    void modified() { m_modified(this); }
    ModifiedSignal& modifiedSignal() const { return m_modified; }

  private:
    // Index i of the segment (i - 1, i) holding parameter t, 1 .. n - 1.
    int segmentOf(double t) const;
    void recomputeBox();

    vx::vector<PolylineVertex> m_vertices;
    vxLinear::Range3d m_box;
    mutable ModifiedSignal m_modified;
};

} // namespace vxGeom
