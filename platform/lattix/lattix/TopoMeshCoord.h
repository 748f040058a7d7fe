#pragma once
// Locations on a half-edge mesh.
//
// MeshCoordBase holds three corner weights of a triangle and computes them from a position and
// the triangle's three corner positions. TopoMeshCoord is such weights on a face of a TopoMesh:
// weight k belongs to corner k of the face loop (the origin of the k-th half-edge from the face's
// first half-edge); the coordinate is meant for triangles and on a larger face uses its first
// three corners. TopoMeshPoint is a location classified as lying at a vertex, on an edge or
// inside a face.

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

namespace vxGeom {

// Three corner weights of a triangle. The computations take the corner positions, so the same
// code serves every mesh representation.
class GL_EXPORT MeshCoordBase {
  public:
    double weights[3] = {0.0, 0.0, 0.0};

    MeshCoordBase() = default;
    MeshCoordBase(double w0, double w1, double w2) : weights{w0, w1, w2} {}

    // The weights of q's orthogonal projection into the plane of (p0, p1, p2), not clamped (a
    // point outside the triangle gets a negative weight). False, weights unchanged, when the
    // triangle has no area.
    bool setFromPointBase(vxLinear::Point const& p0, vxLinear::Point const& p1, vxLinear::Point const& p2,
                          vxLinear::Point const& q);
    // The weights of the point of the triangle nearest to q (all weights in [0, 1]). False,
    // weights unchanged, when the triangle has no area.
    bool projectBase(vxLinear::Point const& p0, vxLinear::Point const& p1, vxLinear::Point const& p2,
                     vxLinear::Point const& q);
    // w0 * p0 + w1 * p1 + w2 * p2.
    vxLinear::Point evaluateBase(vxLinear::Point const& p0, vxLinear::Point const& p1, vxLinear::Point const& p2) const;
};

// Corner weights on a face: three doubles, then the face (null for none).
class GL_EXPORT TopoMeshCoord : public MeshCoordBase {
  public:
    TopoMeshFace face;

    TopoMeshCoord() = default;
    TopoMeshCoord(TopoMeshFace f, double w0, double w1, double w2) : MeshCoordBase(w0, w1, w2), face(f) {}

    bool valid() const { return bool(face); }
    // The weighted sum of the face's first three corner positions; the origin without a face.
    vxLinear::Point evaluate() const;
    // Sets the face and the weights of q projected into its plane (see setFromPointBase). False,
    // coordinate unchanged, for a null face or a face without area.
    bool setFromPoint(TopoMeshFace f, vxLinear::Point const& q);
    // Sets the face and the weights of the point of the face's triangle nearest to q. False,
    // coordinate unchanged, for a null face or a face without area.
    bool project(TopoMeshFace f, vxLinear::Point const& q);
    // The first three corner positions of f. False for a null face.
    static bool cornerPoints(TopoMeshFace f, vxLinear::Point& p0, vxLinear::Point& p1, vxLinear::Point& p2);

    bool operator==(TopoMeshCoord const& o) const {
        return face == o.face && weights[0] == o.weights[0] && weights[1] == o.weights[1] && weights[2] == o.weights[2];
    }
};

// A location on a mesh: at a vertex, on an edge (a half-edge and a parameter t, 0 at its origin
// and 1 at its destination) or inside a face (a coordinate). Its position is fixed when it is
// built; later changes of the mesh do not move it. Shared through vx::Reference.
class GL_EXPORT TopoMeshPoint : public vx::RefCounted {
  public:
    enum Kind : int { Undefined = 0, AtVertex = 1, OnEdge = 2, InFace = 3 };

    TopoMeshPoint() = default;
    explicit TopoMeshPoint(TopoMeshVertex v);
    // On e at parameter t. With a tolerance (a length), a location within it of one of e's ends
    // becomes that vertex.
    TopoMeshPoint(TopoMeshEdge e, double t, double tolerance = 0.0);
    // Classifies the coordinate's position with a tolerance (a length): within it of a corner
    // the point is at that vertex; else within it of a side of the triangle (the first three
    // corners) it is on that side's half-edge, at the foot of the perpendicular; else it is
    // inside the face. A coordinate without face gives an undefined point.
    TopoMeshPoint(TopoMeshCoord const& c, double tolerance);

    Kind kind() const { return m_kind; }
    TopoMeshVertex vertex() const { return m_vertex; }
    TopoMeshEdge edge() const { return m_edge; }
    double edgeParameter() const { return m_t; }
    // The weights of the edge's origin (1 - t) and destination (t); 0, 0 off an edge.
    void getEdgeWeights(double& originWeight, double& destinationWeight) const;
    // A face coordinate of the location: the given one inside a face; on an edge, on the edge's
    // face; at a vertex, on the face of the vertex's own edge. Weights are meaningful on
    // triangles.
    TopoMeshCoord const& coord() const { return m_coord; }
    TopoMeshFace face() const { return m_coord.face; }
    vxLinear::Point const& position() const { return m_position; }

    // A face holding both locations (the first such face around this one), or null.
    TopoMeshFace adjacent(TopoMeshPoint const& other) const;
    // The same location: the same vertex, the same edge (from either side) at the same place,
    // or the same face with the same weights (within epsilonTol).
    bool equivalent(TopoMeshPoint const& other) const;
    // At a boundary vertex or on a boundary half-edge.
    bool onBoundary() const;

  private:
    void setVertex(TopoMeshVertex v);
    void setEdge(TopoMeshEdge e, double t);
    void facesAround(vx::vector<TopoMeshFace>& out) const;

    Kind m_kind = Undefined;
    TopoMeshVertex m_vertex;
    TopoMeshEdge m_edge;
    double m_t = 0.0;
    TopoMeshCoord m_coord;
    vxLinear::Point m_position;
};

} // namespace vxGeom
