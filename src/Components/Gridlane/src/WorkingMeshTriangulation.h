#pragma once
// Turning faces of the working mesh into triangles, and cutting the mesh open along edges.
//
// triangulatePolygon triangulates one face: it forbids the diagonals that would leave the face's
// polygon and lets Formwork's polygon triangulation choose the triangles, then adds their edges to
// the mesh with addEdge. triangulateConvexPolygon follows it with local edge flips that round the
// new triangles, triangulateQuad splits a quad along the diagonal that does not exist yet, and
// triangulate turns every face of the mesh into triangles. tess::splitEdges separates the faces
// on both sides of a set of edges.
//
// Everything here runs on the caller's thread and reports no errors: a face that cannot be split
// the preferred way stays larger and is caught by a later pass; a pass that relies on a mesh
// operation which refuses stops and logs it instead of running on.

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/BitVector.h"
#include "lattix/TopoMesh.h"

// The edges added to the mesh while triangulating face (one half-edge each), in the order of the
// triangles Formwork chose; empty for a triangle. Diagonals that addEdge finds existing already
// (or cannot add) are not listed.
GL_EXPORT vx::vector<vxGeom::TopoMeshEdge> triangulatePolygon(vxGeom::TopoMesh& mesh, vxGeom::TopoMeshFace face);

// triangulatePolygon, then edge flips among the new edges while a flip raises the smallest angle
// of its two triangles (flipImprovesMinAngle). out is set to the new edges (their half-edges keep
// their records through the flips); a face of three or fewer corners leaves out as it was. The
// edge labels of the new edges serve as marks during the flips and are -1 afterwards. Always true.
GL_EXPORT bool triangulateConvexPolygon(vxGeom::TopoMesh& mesh, vxGeom::TopoMeshFace face,
                                        vx::vector<vxGeom::TopoMeshEdge>& out);

// Splits the quad face (corners c0 ... c3 from its first half-edge) along the diagonal that does
// not exist yet and returns it: c1-c3 when c0-c2 exists somewhere in the mesh, c0-c2 when c1-c3
// does; with neither, triangulatePolygon chooses and the new diagonal is returned. Null, with
// nothing changed, when both diagonals exist already or the face is not a quad.
GL_EXPORT vxGeom::TopoMeshEdge triangulateQuad(vxGeom::TopoMesh& mesh, vxGeom::TopoMeshFace face);

// Triangulates every face of the mesh and appends every added edge to out: quads through
// triangulateQuad and larger faces through triangulatePolygon, then triangulatePolygon once more on
// faces still larger than triangles, then the remaining ones cut into triangles at their first
// corner. New edges carry no attributes beyond those addEdge gives.
GL_EXPORT void triangulate(vxGeom::TopoMesh& mesh, vx::vector<vxGeom::TopoMeshEdge>& out);

// ---- used inside the engine

// The forbidden corner pairs of the polygon P0 ... P(n-1) for Formwork's triangulation: forbidden
// is resized to n * n bits and cleared; bit p * n + q forbids the directed pair (p, q). A corner
// whose two sides are parallel (or one has no length) forbids the pair (k+1, k-1), which removes
// the ear at that corner; a diagonal that leaves the polygon's angle at either end is forbidden in
// both directions.
void markForbiddenFacePairs(vx::vector<vxLinear::Point> const& points, vxGeom::BitVector& forbidden);

// The largest polygon that Formwork's dynamic programme triangulates (its time grows with n^3, its
// memory with n^2: about 1 ms at 64 corners, 50 ms at 256, seconds at 1,000).
constexpr int kDynamicProgrammeCorners = 64;

// The triangles of the polygon as index triples (i, h, j), i < h < j, three ints each: chosen by
// Formwork's triangulation with the pairs of markForbiddenFacePairs forbidden up to
// kDynamicProgrammeCorners corners, by ear clipping beyond.
GL_EXPORT vx::vector<int> triangulateFacePoints(vx::vector<vxLinear::Point> const& points);

namespace tess {

// Cuts the mesh open along edges: every listed half-edge whose edge can be cut loses its twin, and
// vertices on the cut are split so that the faces on the two sides no longer share them. An edge
// with both ends on the boundary is cut alone; an edge with one end on the boundary is cut from
// that end; an inner edge is cut together with a neighbouring listed edge through one of its ends,
// so a listed chain is opened from the boundary inward, pass after pass. A listed inner edge with
// no listed neighbour and no way to the boundary stays uncut. out is set to the half-edges along
// the two sides of the cuts made from a boundary end or through a neighbour (an edge cut with both
// ends on the boundary adds nothing). A listed half-edge is looked up as given, not by its twin.
GL_EXPORT void splitEdges(vxGeom::TopoMesh& mesh, vx::list<vxGeom::TopoMeshEdge>& edges,
                          vx::list<vxGeom::TopoMeshEdge>& out);

} // namespace tess
