#pragma once
// Concatenating placed meshes into one compact mesh: every placement's vertices (carried by its
// transform), triangles, named per-vertex attributes, strips and fans, one placement after another;
// and the marks of placements whose transform mirrors.

#include "bedrock/Containers.h"
#include "bedrock/String.h"
#include "formwork/analysis/MeshMeasures.h"
#include "lattix/CompactMesh.h"

namespace vxGeom {

// Sets mirrored[i] to whether the linear part of placement i's transform has a negative
// determinant; an empty list clears the marks.
GL_EXPORT void testDeterminants(vx::list<MeshPlacement> const& placements, vx::vector<bool>& mirrored);

// Replaces the content of `destination` (every array, attribute and selection it held) by the
// placed meshes one after another; placements without a mesh contribute nothing. A placement i
// with mirrored[i] set (no marks, or a list shorter than the placements, counts as unset) has its
// triangles reversed to (c, b, a), its strips and fans reversed in winding as well.
//
// Attributes: the names in `names` that every placed mesh has with one component count; without
// `names`, the names all placed meshes share with one component count. A name missing on a mesh
// or differing in its count is not carried. Positions are carried by the transform (nothing to do
// within vxLinear::epsilonTolFlt of the identity). Normals follow the triangles' winding: they are
// turned by the transform's normal matrix, times the sign of its determinant, and negated on a
// mirrored placement, then normalised (under the identity only the negation applies); a singular
// transform leaves them as they are. Other attributes are copied unchanged, with the first mesh's
// storeable flag.
//
// Strips and fans are copied only when every placed mesh has some (offset by the vertices before
// it); otherwise the destination has none. A mirrored strip is reversed; one with an even number of
// points is reversed and starts with its first point twice (a degenerate triangle), since reversing
// alone keeps its winding; a mirrored fan keeps its hub first and reverses the rest.
//
// One notice of type 1 follows, naming the carried attributes (and the strips and fans when any
// were copied or dropped). Refuses (false, the destination untouched, no notice) when the
// destination is one of the placed meshes; an empty list does nothing and answers true.
GL_EXPORT bool meshConcatenate(CompactMesh& destination, vx::list<MeshPlacement> const& placements,
                               vx::set<vxString::CString> const* names = nullptr,
                               vx::vector<bool> const* mirrored = nullptr);

} // namespace vxGeom
