#pragma once
// The plain-text mesh file: a header line with the vertex and face counts ("%d %d"), one line per
// vertex position ("%.10g %.10g %.10g"), then one line per face: its corner count and its 0-based
// vertex indices, each preceded by one blank. Nothing else (no comments, normals or texture
// coordinates).
//
// Compact meshes are written with every face as "3 a b c"; their reader refuses any other count
// (a polygon cannot be held by a triangle mesh).
//
// The readers check the whole file before they touch the mesh. When they refuse a file and the
// caller passes `problem`, it gets the line and the reason.

#include "bedrock/Filename.h"
#include "formwork/files/MeshFileProblem.h"
#include "lattix/CompactMesh.h"
#include "lattix/TopoMesh.h"

namespace vxGeom {

// Writes the header (vertex count, triangle count), every position and every triangle in stored
// order. False when the file cannot be opened or not everything could be written.
GL_EXPORT bool meshWrite(CompactMesh const& mesh, vxOS::Filename const& file);

// Replaces the mesh by the file's positions and triangles (the mesh loses its normals, texture
// coordinates, colours, selections and other arrays) and announces the change (type 1). False,
// with the mesh untouched, when the file cannot be opened or read, or is not a well-formed file:
// a header other than two counts of at least 0, counts larger than the file can hold, fewer lines
// than the counts ask for, a vertex line without exactly three finite numbers, a face line other
// than the count 3 and three indices, or an index outside 0 .. vertex count - 1. Blank lines are
// skipped; anything after the last face line is ignored.
GL_EXPORT bool meshRead(CompactMesh& mesh, vxOS::Filename const& file, MeshFileProblem* problem = nullptr);

// Writes the header (vertex count, face count), every vertex position in vertex-list order, and
// every face in face-list order as its corner count followed by its corners' numbers, walking the
// face loop from its first half-edge. False when the file cannot be opened or written.
GL_EXPORT bool meshWrite(TopoMesh const& mesh, vxOS::Filename const& file);

// Adds the file's vertices and faces to the mesh (an empty mesh gives exactly the file's mesh,
// with vertex and face lists in file order), links twin half-edges over the whole mesh and
// announces the change (type 1). The whole file is checked before the mesh is touched: false, with
// the mesh unchanged, when the file cannot be opened or is malformed (bad or oversized counts,
// missing lines, a vertex line without exactly three finite numbers, a face line whose corner count is
// below 3 or does not match its indices, an index outside 0 .. vertex count - 1, a face that
// names one vertex twice, or two faces that run the same way along one edge, which a half-edge
// mesh cannot hold).
GL_EXPORT bool meshRead(TopoMesh& mesh, vxOS::Filename const& file, MeshFileProblem* problem = nullptr);

} // namespace vxGeom
