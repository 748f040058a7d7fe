#pragma once
// Points of feature curves on the working mesh.
//
// A feature curve reaches the engine as a sequence of points on the host's input faces. Before
// the curve is cut into the working mesh each point becomes a cc::TopoPoint: a point that knows
// where it lies on the working half-edge mesh (on a vertex, or inside a face at a triangle or quad
// coordinate), its position in space, and where on the input surface it came from (its origin
// info). The coordinate part of a point is a cc::TopoCoord.
//
// Quad coordinates follow the corner order of the face loop: corner 0 at (0, 0), corner 1 at
// (1, 0), corner 2 at (1, 1), corner 3 at (0, 1). Triangle weight k belongs to corner k of the
// face loop.
//
// A point's position is fixed when the point is built; later changes of the mesh do not move it.

#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"
#include "lattix/TopoMeshCoord.h"

namespace cc {

// A coordinate inside one face: triangle weights on a triangle face, or bilinear (u, v) on a quad.
// A coordinate is a quad coordinate when quadFace is set, otherwise a triangle coordinate.
class GL_EXPORT TopoCoord {
  public:
    // Three weights (double) and the triangle face; the face is null for a quad coordinate.
    vxGeom::TopoMeshCoord triCoord;
    // Null unless the coordinate lies in a quad.
    vxGeom::TopoMeshFace quadFace;
    // The bilinear coordinates inside quadFace; 0 for a triangle coordinate.
    float u = 0.0f;
    float v = 0.0f;

    // All fields zero, both faces null.
    TopoCoord();
    // A triangle coordinate: weights (a, b, c) on the triangle f.
    TopoCoord(vxGeom::TopoMeshFace const& f, float a, float b, float c);
    // A quad coordinate (u, v) on the quad f.
    TopoCoord(vxGeom::TopoMeshFace const& f, float u, float v);
    TopoCoord(TopoCoord const&) = default;
    TopoCoord& operator=(TopoCoord const&) = default;

    bool isQuad() const { return bool(quadFace); }
    // quadFace when set, else the triangle face.
    vxGeom::TopoMeshFace face() const;
    // The same; corners is set to 4 for a quad coordinate, 3 otherwise.
    vxGeom::TopoMeshFace face(int& corners) const;
    // (u, v, 0) for a quad coordinate, the three weights for a triangle coordinate.
    vxLinear::Vector bc() const;
    // The point in space. On a quad with corner positions Pk and side vectors ek (from corner k to
    // the next): A = P0 + u e0, B = P3 - u e2, result A + v (B - A). On a triangle the weighted sum
    // of the corner positions. The origin when the coordinate has no face.
    vxLinear::Point evaluate() const;
    // Whether the coordinate lies, within 1e-5, on a side of its face that has no twin: on a quad
    // side 0 at v = 0, side 1 at u = 1, side 2 at v = 1, side 3 at u = 0; on a triangle side 0 at
    // weight 2 = 0, side 1 at weight 0 = 0, side 2 at weight 1 = 0. False without a face.
    bool isOnBoundary() const;

  private:
    void init();
};

// A point of a feature curve on the working mesh.
class GL_EXPORT TopoPoint {
  public:
    enum Type : int {
        ptUndefined = 0, // a default-constructed point
        ptVertex = 1,    // the point is vertex()
        ptFace = 2,      // the point lies at coord()
    };

    // coord zero, no vertex, type ptUndefined, position (0, 0, 0), no origin (-1, 999, 999).
    TopoPoint();
    // At the triangle coordinate (f; a, b, c), with the given type; position = the coordinate's
    // evaluation; no origin.
    TopoPoint(vxGeom::TopoMeshFace const& f, float a, float b, float c, Type t);
    // At the quad coordinate (f; u, v), with the given type; position = the coordinate's
    // evaluation; no origin.
    TopoPoint(vxGeom::TopoMeshFace const& f, float u, float v, Type t);
    // On the vertex: type ptVertex, position = the vertex position, coord zero, no origin.
    explicit TopoPoint(vxGeom::TopoMeshVertex v);
    TopoPoint(TopoPoint const&) = default;
    TopoPoint& operator=(TopoPoint const&) = default;
    ~TopoPoint() {}

    TopoCoord coord() const { return m_coord; }
    vxGeom::TopoMeshVertex vertex() const { return m_vertex; }
    Type type() const { return m_type; }
    // The position stored when the point was built.
    vxLinear::Point const& pos() const { return m_position; }
    // The face of the coordinate (null for a vertex point).
    vxGeom::TopoMeshFace face() const { return m_coord.face(); }
    vxGeom::TopoMeshFace face(int& corners) const { return m_coord.face(corners); }

    // Where on the input surface the point came from: an input face and local coordinates inside
    // it. A point without origin reports face -1 and coordinates 999, 999.
    void setOriginInfo(int face, float u, float v);
    void getOriginInfo(int& face, float& u, float& v) const;

  private:
    void init();
    void initFacePoint();
    void initVertexPoint();
    void initOriginInfo();

    TopoCoord m_coord;
    vxGeom::TopoMeshVertex m_vertex;
    Type m_type = ptUndefined;
    vxLinear::Point m_position;
    int m_originFace = -1;
    float m_originU = 999.0f;
    float m_originV = 999.0f;
};

// ---- used inside the engine

// A new point (owned by the caller) on the quad f at (u, v): a vertex point when (u, v) names a
// corner of the quad (quadCornerVertex), otherwise a face point at the quad coordinate.
TopoPoint* makeQuadTopoPoint(vxGeom::TopoMeshFace f, float u, float v);
// A new point (owned by the caller) on the triangle f with weights (a, b, c): a vertex point when
// the weights name a corner (triCornerVertex), otherwise a face point at the triangle coordinate.
TopoPoint* makeTriTopoPoint(vxGeom::TopoMeshFace f, float a, float b, float c);

// The bilinear coordinates (u, v, 0) of q in the quad whose corners are given in row order: c00 at
// (0, 0), c10 at (1, 0), c01 at (0, 1), c11 at (1, 1). A caller holding a face in loop order passes
// corners 0, 1, 3, 2. The points are projected onto the quad's two diagonals first; the result is
// not clamped to the unit square.
vxLinear::Vector quadInverseBilinear(vxLinear::Point const& c00, vxLinear::Point const& c10,
                                     vxLinear::Point const& c01, vxLinear::Point const& c11,
                                     vxLinear::Point const& q);

// The stored position of the point.
inline vxLinear::Point const& topoPointPosition(TopoPoint const* p) { return p->pos(); }

} // namespace cc
