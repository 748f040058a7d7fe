#pragma once
// OBJ files: a compact mesh written as positions ("v"), per-vertex normals ("vn") and texture
// coordinates ("vt") when it has them, and one "f" line per triangle; optionally grouped by
// triangle subsets, one flat-coloured material per group in an MTL file beside it. The reader
// takes positions and faces back (normals, texture coordinates and groups are not restored).
//
// Numbers are written as a default-formatted stream writes a float widened to double: up to six
// significant digits, fixed or scientific notation whichever is shorter, no trailing zeros.

#include "bedrock/Color.h"
#include "bedrock/Containers.h"
#include "bedrock/Filename.h"
#include "formwork/files/MeshFileProblem.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshSubset.h"

namespace vxGeom {

// Writes every vertex, normal and texture coordinate line and one face line per triangle in
// order. False, writing nothing, when the file cannot be opened; false as well when not
// everything could be written.
GL_EXPORT bool meshWriteObj(CompactMesh const& mesh, vxOS::Filename const& file);

// Writes an "mtllib" line naming the MTL file (the OBJ file's name with the extension ".mtl", in
// the same folder), the vertex lines, then for each subset k in list order a "usemtl mat<k>" line
// followed by the face lines of the subset's triangles in the subset's order (triangles in no
// subset are left out; a null subset writes its "usemtl" line alone). Then it writes the MTL file
// with one material block per colour, material k for colour k; nothing checks that the two lists
// have the same length. A failure to open or write the MTL file is not reported.
// False, writing nothing, when the OBJ file cannot be opened, when a subset names a triangle the
// mesh does not have, or when the MTL file would replace the OBJ file itself (a file already
// named "*.mtl"); false as well when the OBJ file could not be written completely.
GL_EXPORT bool meshWriteObj(CompactMesh const& mesh, vx::list<vx::Reference<MeshSubset>> const& subsets,
                            vx::list<vxUtil::Color> const& colours, vxOS::Filename const& file);

// What the OBJ reader does with a face it cannot take whole: a corner that is not a vertex number
// with optional texture and normal numbers, fewer than three corners, or a vertex number of 0 or
// less or beyond the last position.
enum class ObjBrokenFaces {
    Drop,   // the face is left out (a malformed corner ends the face's corner list); the rest stays
    Refuse, // the whole file is refused
};

// Replaces the mesh by the file's positions and faces and announces the change (type 1); the mesh
// loses its normals, texture coordinates, colours, selections and other arrays. Broken faces are
// dropped or make the read fail, as `broken` says; when any face has more than three corners, all
// faces, triangles included, become the mesh's polygons instead of triangles. Lines other than
// "v", "vn", "vt" and "f" (each keyword followed by a blank or a tab) are ignored, and "#" and "$"
// lines are comments.
// False, with the mesh untouched, when the file cannot be opened or read, a "v" line lacks three
// coordinates that are finite numbers (whatever follows them is passed over), a broken face is
// refused, or the file holds more positions or corners than a mesh can count. `problem`, when
// given, then gets the line and the reason.
GL_EXPORT bool meshReadObj(CompactMesh& mesh, vxOS::Filename const& file, MeshFileProblem* problem = nullptr,
                           ObjBrokenFaces broken = ObjBrokenFaces::Drop);

} // namespace vxGeom
