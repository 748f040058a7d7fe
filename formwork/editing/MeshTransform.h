#pragma once
// Affine transforms of meshes and packed float arrays, the matching normal transform, and
// two-dimensional scale-and-offset transforms of texture coordinates.
//
// Float arrays of 10,000 elements and more are split over the shared thread pool; smaller ones
// run on the calling thread. Either way every element is transformed by the same arithmetic, so
// the result does not depend on the thread count. The topological-mesh forms run on the caller's
// thread. Change notices go out once, after the work.

#include <cstdint>
#include <optional>

#include "bedrock/Containers.h"
#include "bedrock/Geometry.h"
#include "bedrock/Matrix.h"
#include "bedrock/String.h"
#include "bedrock/Transform2d.h"
#include "lattix/CompactMesh.h"
#include "lattix/PointMesh.h"
#include "lattix/TopoMesh.h"

namespace vxGeom {

// An element of a half-edge mesh named by its kind and its handle: a vertex, a half-edge (which
// stands for the edge between its origin and its destination) or a face.
class TopoMeshEntity {
  public:
    enum Kind : int { Vertex = 0, Edge = 1, Face = 2 };

    TopoMeshEntity(TopoMeshVertex v) : m_kind(Vertex), m_vertex(v) {}
    TopoMeshEntity(TopoMeshEdge e) : m_kind(Edge), m_edge(e) {}
    TopoMeshEntity(TopoMeshFace f) : m_kind(Face), m_face(f) {}

    Kind kind() const { return m_kind; }
    // The handle of the entity's kind; null for the other kinds.
    TopoMeshVertex vertex() const { return m_vertex; }
    TopoMeshEdge edge() const { return m_edge; }
    TopoMeshFace face() const { return m_face; }
    // Whether the handle is null.
    bool isNull() const { return !m_vertex && !m_edge && !m_face; }

    bool operator==(TopoMeshEntity const& o) const {
        return m_kind == o.m_kind && m_vertex == o.m_vertex && m_edge == o.m_edge && m_face == o.m_face;
    }

  private:
    Kind m_kind;
    TopoMeshVertex m_vertex;
    TopoMeshEdge m_edge;
    TopoMeshFace m_face;
};

// Transforms n packed points (x, y, z floats) in place; nothing when the matrix is the identity
// within vxLinear::epsilonTolFlt, n < 1 or the array is null.
GL_EXPORT void meshTransform(float* points, int n, vxLinear::AffineMatrixFlt const& matrix);
// Transforms n packed normals in place by the normal matrix of `matrix` (the transposed inverse of
// its linear part; the normals stay as they are under a singular matrix), then normalises them
// (meshNormalize: a vector too short to normalise becomes (0, 0, 1)).
GL_EXPORT void meshTransformNormals(float* normals, int n, vxLinear::AffineMatrixFlt const& matrix);
// Transforms the positions, and the normals when there are any (normals marked modified); one
// notice of type 0. Nothing (no notice) for the identity within vxLinear::epsilonTolFlt.
GL_EXPORT void meshTransform(PointMesh& mesh, vxLinear::AffineMatrixFlt const& matrix);
// The same on a compact mesh; its triangle normals, when it has them, are transformed as normals
// and marked modified in the same notice.
GL_EXPORT void meshTransform(CompactMesh& mesh, vxLinear::AffineMatrixFlt const& matrix);
// Every vertex position times the matrix, then one notice of type Positions.
GL_EXPORT void meshTransform(TopoMesh& mesh, vxLinear::AffineMatrix const& matrix);
// Every vertex reached by the listed entities, exactly once: a vertex itself, both ends of an
// edge's half-edge, every corner of a face. Null entities are skipped. Then one notice of type
// Positions (also when the list reached nothing).
GL_EXPORT void meshTransform(TopoMesh& mesh, vx::vector<TopoMeshEntity> const& entities, vxLinear::AffineMatrix const& matrix);

// Applies the 2D transform to n packed (u, v) pairs in place; nothing for the identity (order 1,
// scales within vxLinear::epsilonTolFlt of 1, offsets within it of 0), n < 1 or a null array.
GL_EXPORT void meshTransform2d(float* pairs, int n, vxUtil::Transform2d const& transform);
// Applies it to the two-component per-vertex attribute of that name. Nothing (and no notice) for
// the identity, or when no attribute of that name has two components. Otherwise one notice of type
// 2: texture coordinates modified when the name is PointMesh::UVsName ("uvs"), the attribute named
// as modified (vertexAttribsModified) for any other name.
GL_EXPORT void meshTransform2d(PointMesh& mesh, vxString::CString const& name, vxUtil::Transform2d const& transform);

// The scale-and-offset (order 0: scale, then offset) that maps the rectangle `from` onto `to`:
// sx = width(to) / width(from), sy = height(to) / height(from) (divided in double, stored as
// float), tx = to.lo.x - sx from.lo.x, ty = to.lo.y - sy from.lo.y. Refused (no value) when `from`
// is empty or has no width or no height, when `to` is empty, or when a value is not finite.
GL_EXPORT std::optional<vxUtil::Transform2d> changeOfBasis2d(vxLinear::Range2d const& from, vxLinear::Range2d const& to);

} // namespace vxGeom

template <> struct std::hash<vxGeom::TopoMeshEntity> {
    std::size_t operator()(vxGeom::TopoMeshEntity const& e) const noexcept {
        std::uint64_t const serial = e.vertex().serial() ^ e.edge().serial() ^ e.face().serial();
        return std::hash<std::uint64_t>()(serial * 4u + static_cast<std::uint64_t>(e.kind()));
    }
};
