#pragma once
// Copying part of an indexed triangle mesh into a mesh of its own: a subset of triangles with all
// per-vertex data, and lines on or of a mesh as line-only meshes (vertices, line segments and one
// line strip per row), plus the conversion of a row of mesh vertices into a curve on the surface.

#include "bedrock/Containers.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/MeshCurve.h"
#include "lattix/MeshSequence.h"
#include "lattix/MeshSubset.h"

namespace vxGeom {

// Fills `destination` with the subset of `source`: vertex i of the destination is the subset's
// vertex i with every per-vertex array (positions, normals, texture coordinates, colours, named
// attributes of any component count; a destination array of the same name is replaced), and
// triangle i is the subset's triangle i renumbered. Triangle-level data other than the corners
// (polygons, strips, lines, selections) is not copied. Logs
// "MeshExtract:  extracting %d(%d) vertices, %d(%d) triangles\n" and "  copied triangles: %f s\n";
// one notice of type 1 follows. Returns false, the destination untouched, when a listed index
// lies outside the source or a corner of a listed triangle is not in the vertex list.
GL_EXPORT bool meshExtract(CompactMesh& destination, CompactMesh const& source, MeshSubset const& subset);
// The same for the source's own selection: the selected triangles, in ascending order, and the
// selected vertices together with every corner of a selected triangle (a triangle selection
// without its vertices is extracted whole), in ascending order; the source's selections are not
// changed. A selected vertex outside every selected triangle comes along as a vertex without
// triangles. An empty selection gives an empty destination (both lines are still logged) and
// true. False, the destination untouched, only when a selected triangle has a corner outside the
// source's vertices.
GL_EXPORT bool meshExtract(CompactMesh& destination, CompactMesh const& source);

// A line mesh through the curve's points (evaluated on the source): one vertex per point, one
// line strip 0 .. n-1 and the segments (j, j + 1), closed by (n - 1, 0) for a closed curve. Null
// for an empty curve or a point that does not lie on a triangle of the source.
GL_EXPORT vx::Reference<CompactMesh> meshExtractLine(CompactMesh const& source, MeshCurve const& curve);
// A line mesh of row `row` of the sequence (vertices numbered by first appearance, positions
// only), its strip and segments, closed when asked. Null for a row outside the sequence, an empty
// row or an index outside the source.
GL_EXPORT vx::Reference<CompactMesh> meshExtractLine(CompactMesh const& source, MeshSequence const& lines, int row,
                                                     bool closed);
// The same for every row, one strip per row. Null when a row is empty or an index lies outside.
GL_EXPORT vx::Reference<CompactMesh> meshExtractLines(CompactMesh const& source, MeshSequence const& lines,
                                                      bool closed);
// A closed-flagged curve with one point per vertex of the row, on the first triangle the table
// lists for it, with weight 1 at the vertex's corner. Null for a row outside the sequence or a
// vertex without triangles.
GL_EXPORT vx::Reference<MeshCurve> meshConvertLine(CompactMesh const& source, MeshAdjTris const& adjacency,
                                                   MeshSequence const& lines, int row);

} // namespace vxGeom
