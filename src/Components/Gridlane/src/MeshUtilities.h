#pragma once
// Free query and geometry functions on the working half-edge mesh.
//
// The mesh-preparation stages (cutting, tessellation, triangulation) share these small helpers:
// point-to-line projection and segment crossing, corner and side access on triangles and quads,
// the shared vertices and edges of two faces, face normals, edge lengths and dihedral angles, the
// insertion of an edge between two corners of a face, a border walk, a face flood fill, an OBJ
// dump for debugging and the edge-flip test of the triangulation.
//
// None of them keeps state between calls and none reports errors: a missing element gives a null
// handle, and degenerate geometry takes the fallback stated with each function. Handles are passed
// and returned by value; a null handle means "none". A half-edge runs from its origin to its
// destination and its vector is destination minus origin; a face's loop starts at its first
// half-edge, and corner k of a face is the origin of the k-th half-edge of that loop. Angles are in
// degrees only where the name says so.
//
// The normal and length queries only read the mesh and may run on several threads at once.
// initializeEdgeMetadata, addEdge and enumerateCollectionFaces write attributes or change the
// mesh and belong to the pipeline's thread.

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

// =============================================================================================
// Element lists

// The mesh's vertices, half-edges and faces in list order, as arrays a parallel loop can index.
GL_EXPORT vx::vector<vxGeom::TopoMeshVertex> meshVertexList(vxGeom::TopoMesh const& mesh);
GL_EXPORT vx::vector<vxGeom::TopoMeshEdge> meshEdgeList(vxGeom::TopoMesh const& mesh);
GL_EXPORT vx::vector<vxGeom::TopoMeshFace> meshFaceList(vxGeom::TopoMesh const& mesh);

// =============================================================================================
// Point and line geometry

// Projects p onto the line through a and b (d = b - a): t = ((p - a) . d) / |d|^2 and distance =
// |a + t d - p|, t not clamped. When |d| is exactly 0: t = 1 and distance = |p - a|.
GL_EXPORT void projectPointToLine(vxLinear::Point const& p, vxLinear::Point const& a, vxLinear::Point const& b,
                                  double& t, double& distance);
// The foot of p on the line through a and b: a + t (b - a) with t from the form above.
GL_EXPORT void projectPointToLine(vxLinear::Point const& p, vxLinear::Point const& a, vxLinear::Point const& b,
                                  vxLinear::Point& foot);

// The parameter along a-b at which the segment c-d crosses the line a-b, taking c and d on
// opposite sides: with (tc, dc) and (td, dd) the projections of c and d onto the line,
// tc + (td - tc) dc / (dc + dd); the mean (tc + td) / 2 when dc + dd < 1e-5 (both on the line).
GL_EXPORT double intersectParameter(vxLinear::Point const& a, vxLinear::Point const& b, vxLinear::Point const& c,
                                    vxLinear::Point const& d);
// a + t (b - a) with t = intersectParameter(a, b, c, d).
GL_EXPORT vxLinear::Point intersectPosition(vxLinear::Point const& a, vxLinear::Point const& b,
                                            vxLinear::Point const& c, vxLinear::Point const& d);

// origin + t * vector of e.
GL_EXPORT vxLinear::Point edgePosition(vxGeom::TopoMeshEdge e, float t);
// edgePosition(e, 0.5).
GL_EXPORT vxLinear::Point edgeMidPosition(vxGeom::TopoMeshEdge e);

// =============================================================================================
// Corners and sides of one face

// k = 0, 1, 2: the origin of the first half-edge, of its next, of its previous; null otherwise.
GL_EXPORT vxGeom::TopoMeshVertex triFaceVertex(vxGeom::TopoMeshFace f, int k);
// k = 0, 1, 2: the first half-edge, its next, its previous; null otherwise.
GL_EXPORT vxGeom::TopoMeshEdge triFaceEdge(vxGeom::TopoMeshFace f, int k);
// k = 0, 1, 2, 3: the origin of the first half-edge, of its next, of its next's next, of its
// previous; null otherwise. On a triangle k = 2 and k = 3 both give corner 2.
GL_EXPORT vxGeom::TopoMeshVertex quadFaceVertex(vxGeom::TopoMeshFace f, int k);
// The half-edges behind quadFaceVertex; null for other k.
GL_EXPORT vxGeom::TopoMeshEdge quadFaceEdge(vxGeom::TopoMeshFace f, int k);
// The quad corner at the local coordinates (0, 0), (1, 0), (1, 1), (0, 1): corner 0, 1, 2, 3 of
// quadFaceVertex; null for any other pair. A coordinate counts as 0 or 1 when its single-precision
// difference from that integer is below 1e-6 in absolute value.
GL_EXPORT vxGeom::TopoMeshVertex quadCornerVertex(vxGeom::TopoMeshFace f, float u, float v);
// The triangle corner at the weights (1, 0, 0), (0, 1, 0), (0, 0, 1): corner 0, 1, 2 of
// triFaceVertex; null otherwise. Weights are compared as in quadCornerVertex.
GL_EXPORT vxGeom::TopoMeshVertex triCornerVertex(vxGeom::TopoMeshFace f, float a, float b, float c);

// The corners of f in loop order.
GL_EXPORT vx::vector<vxGeom::TopoMeshVertex> faceVertices(vxGeom::TopoMeshFace f);
// The half-edges of f in loop order.
GL_EXPORT vx::vector<vxGeom::TopoMeshEdge> faceEdges(vxGeom::TopoMeshFace f);
// The first half-edge of f's loop without a twin; null when every one has a twin.
GL_EXPORT vxGeom::TopoMeshEdge faceBoundaryEdge(vxGeom::TopoMeshFace f);
// The first corner of f that lies on the boundary; null when none does.
GL_EXPORT vxGeom::TopoMeshVertex faceBoundaryVertex(vxGeom::TopoMeshFace f);
// Of the half-edges met walking around v with the mesh's vertex iterator (from v's own edge), the
// last one whose face is f; null when none is. (The name is spelled this way in the engine's
// exported interface.)
GL_EXPORT vxGeom::TopoMeshEdge outgingEdge(vxGeom::TopoMeshVertex v, vxGeom::TopoMeshFace f);

// =============================================================================================
// Two faces

// Walking g's loop from its first half-edge, the first corner of g that is also a corner of f
// gives f's half-edge leaving that corner; null when the faces share no vertex.
GL_EXPORT vxGeom::TopoMeshEdge sharedVertex(vxGeom::TopoMeshFace f, vxGeom::TopoMeshFace g);
// The last half-edge of f's loop whose twin lies in g; when there is none,
// TopoMeshFace::adjacent(f, g).
GL_EXPORT vxGeom::TopoMeshEdge sharedEdge(vxGeom::TopoMeshFace f, vxGeom::TopoMeshFace g);
// Every half-edge of f whose twin lies in g, in loop order.
GL_EXPORT vx::vector<vxGeom::TopoMeshEdge> sharedEdges(vxGeom::TopoMeshFace f, vxGeom::TopoMeshFace g);

// =============================================================================================
// Normals, angles and lengths

// (p1 - p0) x (p2 - p1), not normalised.
GL_EXPORT vxLinear::Vector triNormal(vxLinear::Point const& p0, vxLinear::Point const& p1, vxLinear::Point const& p2);
// With e0 the first half-edge and e1, e2 the next two: e0 x e1 of their vectors; when all three
// components are below 1e-5 in absolute value, e1 x e2; when that is as small, e2 x e0. Not
// normalised.
GL_EXPORT vxLinear::Vector triFaceNormal(vxGeom::TopoMeshFace f);
// triFaceNormal normalised; the zero vector when it cannot be normalised.
GL_EXPORT vxLinear::Vector triFaceNormalNormalized(vxGeom::TopoMeshFace f);
// Newell's normal of the corner loop, normalised (the zero vector stays zero).
GL_EXPORT vxLinear::Vector faceNormal(vxGeom::TopoMeshFace f);
// The angle in degrees between the normalised triFaceNormal of e's face and of its twin's face
// (acos of their dot product clamped to [-1, 1]): 0 for coplanar faces and on the boundary.
GL_EXPORT double dihedralAngleInDeg(vxGeom::TopoMeshEdge e);
// The mean length of the half-edges met walking around v from its own edge (a boundary vertex's
// incoming boundary edge is not among them); 0 for an isolated vertex.
GL_EXPORT double averageEdgeLength(vxGeom::TopoMeshVertex v);
// The mean length over every half-edge of the mesh's list (an inner edge counts once per
// half-edge); 0 for a mesh without half-edges.
GL_EXPORT double averageEdgeLength(vxGeom::TopoMesh const& mesh);

// =============================================================================================
// Edges and walks

// The attributes of a new edge, on both half-edges: swappable, curve type 0, label -1,
// subdivision level 0.
GL_EXPORT void initializeEdgeMetadata(vxGeom::TopoMeshEdge e);

// Joins the corners a and b of a face by a new edge and returns it (with initializeEdgeMetadata
// applied), or the half-edge a->b (else b->a) when the two are joined already. The face to split
// is looked for among the faces around a that have b as a corner and more than 3 corners, in fan
// order; with one such face it is split; with several, the first in which the chord stays inside
// the corner angles at both a and b (at a reflex corner, within a half turn of both sides) is
// split. Null when there is no such face, none passes, or the split is refused (a and b
// neighbours on the loop).
GL_EXPORT vxGeom::TopoMeshEdge addEdge(vxGeom::TopoMesh& mesh, vxGeom::TopoMeshVertex a, vxGeom::TopoMeshVertex b);

// Lists the border loop that starts at the boundary half-edge e: e, then each following boundary
// half-edge (the next half-edge, rotated about its origin through twin and next while it has a
// twin) until the walk is back at e. out is replaced by the loop, each half-edge once, at most 101
// of them; a longer loop, or a walk that cannot go on or runs into itself, is listed as far as it
// got and logged. When e has a twin (or is null) out stays untouched.
GL_EXPORT void traceBorder(vxGeom::TopoMeshEdge e, vx::list<vxGeom::TopoMeshEdge>& out);

// Clears the visited flag of every face, then appends start and every face reachable from it
// across twin links to out, breadth first, each once (out is not cleared first). The reached faces
// are left marked visited.
GL_EXPORT void enumerateCollectionFaces(vxGeom::TopoMesh& mesh, vxGeom::TopoMeshFace start,
                                        vx::list<vxGeom::TopoMeshFace>& out);

// Writes the mesh as a minimal OBJ text for debugging: a header, one "v x y z" line per vertex in
// list order (numbers with six decimals, independent of the process locale), the vertex count as a
// comment, and one "f" line per face with 1-based corner numbers each followed by a space. A path
// that cannot be opened writes nothing.
GL_EXPORT void writeOutObjFile(vxGeom::TopoMesh const& mesh, char const* path);

// ---- used inside the engine

// For a half-edge e = A->B between the triangles (A, B, C) and (B, A, D): whether swapping e to the
// diagonal C-D raises the smallest corner angle of the pair by a margin (the largest corner cosine
// of the pair drops by more than 1e-5). False when the swap would fold the surface (the triangles
// (C, D, B) and (C, A, D) it makes have normals 60 degrees or more apart), when C and D are joined
// already (in either direction), and when e has no twin or either face is not a triangle.
bool flipImprovesMinAngle(vxGeom::TopoMesh const& mesh, vxGeom::TopoMeshEdge e);

// Check points for debugging sessions; they do nothing.
void meshCheckHook(vxGeom::TopoMesh& mesh);
void quadSplitCheckHook1(vxGeom::TopoMesh& mesh);
void quadSplitCheckHook2(vxGeom::TopoMesh& mesh);
