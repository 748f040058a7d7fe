#pragma once
// Vertex welding: vertices that an equality test finds equal are merged into one, and every index
// that refers to a vertex (triangle corners, strip and fan points) is rewritten.

#include "bedrock/Progress.h"
#include "lattix/CompactMesh.h"
#include "lattix/Remap.h"

namespace vxGeom {

// Decides whether two vertex positions are one. Derive from it to weld with a tolerance; the
// default (used when none is given) demands x, y and z to compare equal as floats, so a NaN never
// matches and +0 matches -0.
class GL_EXPORT IMeshVertexEqualityChecker {
  public:
    virtual ~IMeshVertexEqualityChecker() = default;
    virtual bool equal(MeshVertex const& first, MeshVertex const& second) = 0;
};

// Welds the vertices of `mesh`.
//
// The vertices are sorted by position (then by normal, then by texture coordinate, when those take
// part, then by index), with a NaN coordinate after every number, on two threads of the process
// pool; walking the sorted order, each vertex joins the group of the first vertex of the current
// group when checker.equal(first, vertex) holds (and its normal and texture coordinate, when they
// take part, equal the first's exactly), else it starts a new group. Normals take part when the mesh has normals not marked as computed; texture
// coordinates when normals take part and the mesh has them.
//
// When nothing is welded the mesh is untouched and `vertexMap` is the identity. Otherwise the
// surviving vertices are numbered in sorted order; every per-vertex array (positions, normals,
// texture coordinates, colours, named attributes) and the vertex selection move with them (from a
// group, the member with the highest old index gives the values); triangle corners, strip and fan
// points are mapped (welding removes no triangle); one notice of type 1 carries the vertex map.
// Everything is built in scratch first, so a failed allocation leaves the mesh as it was.
// `vertexMap` receives the old-to-new map. Logs "meshCompact: %d vertices, %d triangles\n" and
// its timing lines. The progress gets two phases (0.8 sorting, 0.2 the rest); no cancelling.
GL_EXPORT void meshCompact(CompactMesh& mesh, vxUtil::Progress& progress, Remap& vertexMap,
                           IMeshVertexEqualityChecker& checker);
GL_EXPORT void meshCompact(CompactMesh& mesh, vxUtil::Progress& progress, Remap& vertexMap);
GL_EXPORT void meshCompact(CompactMesh& mesh, vxUtil::Progress& progress);

} // namespace vxGeom
