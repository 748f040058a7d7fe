#pragma once
// Small geometric operations on the working mesh shared by the direction-field, wave-field and
// preparation stages, the Morse-Smale complex and the parameterization.
//
// A four-direction field is handled through one 2D vector per point: a tangent direction is taken
// into the tangent frame of the surface normal (toTangentPlane), read as a complex number and
// raised to the power 4 (complexPower), which gives the same value for all four rotations of a
// cross; the power 1/4 brings one direction back.
//
// Conventions: half-edge k of a face counts from the face's first half-edge along the next links,
// starting at 0; corner k is the origin of half-edge k and P_k its position; the vector of a
// half-edge is its destination minus its origin. Normal(v) is vxLinear::Normal built from v (unit
// length, and marked invalid when v has no length; "the zero normal" below is the invalid normal
// with three zero components).
//
// A null handle gives the empty, zero or false result (-1 for triFaceArea, true for
// isSlimTriangle).
//
// Walks around a vertex follow the mesh's vertex iterator from the vertex's own half-edge, which
// for a boundary vertex is its outgoing boundary half-edge: so the fan of a boundary vertex is
// walked from its first boundary half-edge to its last face. A walk that meets broken links (a
// rotation that circles without coming back to its start) stops; it never loops.
//
// Threads: everything down to faceFan reads only its arguments and the mesh and keeps no state, so
// parallel loops may call it (the principal directions call robustFaceNormal, vertexNormal and
// perpendicularVector from their workers). gatherOneRing, collectRings and collectWithinRadius
// write the mesh-wide visit marks (vertex slot 11, half-edge slot 9, face slot 9) and must run on
// one thread at a time.

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

// ---- vectors, tangent frames and the four-direction representation

// A vector perpendicular to v, not normalised: the component of smallest magnitude is zeroed and
// the other two are swapped with one of them negated ((0, -z, y), (z, 0, -x) or (-y, x, 0)). Ties
// keep the earlier component (x before y before z).
GL_EXPORT vxLinear::Vector perpendicularVector(vxLinear::Vector const& v);

// The coordinates (v . e1, v . e2) of v in the tangent frame of n, where e1 = perpendicularVector(n)
// and e2 = n x e1. The axes are perpendicular and of equal length s (not 1: s is the length of the
// two components of n that perpendicularVector keeps), so angles are preserved and lengths scaled
// by s; one normal always gives the same frame.
GL_EXPORT vxLinear::Vector2 toTangentPlane(vxLinear::Vector const& v, vxLinear::Normal const& n);
// c.x e1 + c.y e2 in the same frame (so a round trip scales a tangent vector by s squared).
GL_EXPORT vxLinear::Vector fromTangentPlane(vxLinear::Vector2 const& c, vxLinear::Normal const& n);

// The signed angle of v in (-pi, pi]; 0 when |v| <= 1e-30. A y of -1e-30 or more counts as not
// negative, so (-1, -1e-31) has the angle pi.
GL_EXPORT double angleOf(vxLinear::Vector2 const& v);

// v read as a complex number raised to the power p: (a cos(p t), a sin(p t)) with a = |v|^p and
// t = angleOf(v); (a, 0) when a < 1e-5 or v has no length.
GL_EXPORT vxLinear::Vector2 complexPower(vxLinear::Vector2 const& v, double p);

// The rotation of the cross (d1, d2) whose first direction best matches ref, written to out1 and
// out2. The candidates, in order, and their answers: (d1, d2) 0, (d2, -d1) 2, (-d1, -d2) 1,
// (-d2, d1) 2; so 0 keeps the directions, 1 reverses both and 2 exchanges the two axes. The dot
// product of ref with a candidate's first direction is taken in double and rounded to float; a
// later candidate wins only when its dot exceeds the best one by more than 1e-4 (near ties keep
// the earlier candidate). The second normal is not read.
GL_EXPORT int alignCrossDirections(vxLinear::Normal const& ref, vxLinear::Normal const& unused,
                                   vxLinear::Normal const& d1, vxLinear::Normal const& d2, vxLinear::Normal& out1,
                                   vxLinear::Normal& out2);

// ---- triangle and corner measures

// The cotangent of the angle at a between b - a and c - a. 1e7 when either side's squared length
// is below 1e-12; a cosine within 1e-6 of 1 or -1 is snapped to it; the sine is taken in single
// precision, and below 1e-6 the result is -1e7 for a negative cosine and 1e7 otherwise.
GL_EXPORT double cornerCotangent(vxLinear::Point const& a, vxLinear::Point const& b, vxLinear::Point const& c);

// True for a triangle too thin to trust: its longest side (of half-edges 0, 1, 2) below 1e-6, its
// shortest side below a tenth of the longest, or a corner whose two sides have a cosine of
// absolute value above 0.984808 (an angle under 10 degrees or over 170). A null face is slim.
GL_EXPORT bool isSlimTriangle(vxGeom::TopoMeshFace f);

// Heron's area from the lengths of half-edges 0, 1, 2: 0 when a side is below 1e-6 or the squared
// area below 1e-12; -1 when the face loop has fewer than three half-edges (and for a null face).
// Meant for triangles: a longer face is measured by its first three half-edges only.
GL_EXPORT float triFaceArea(vxGeom::TopoMeshFace f);

// The discrete curl of a per-edge field over a triangle: with E_k the vector of half-edge k taken
// into the frame (E_k . e1, E_k . e2), the sum over k = 0, 1, 2 of that 2D vector dotted with
// (f_k.x, f_k.y), divided by triFaceArea(f) (1e-6 in its place when its magnitude is below 1e-6).
GL_EXPORT double faceCurl(vxGeom::TopoMeshFace f, vxLinear::Normal const& e1, vxLinear::Normal const& e2,
                          vxLinear::Vector const& f0, vxLinear::Vector const& f1, vxLinear::Vector const& f2);

// The NEGATED gradients of the barycentric coordinates of p0, p1, p2 over their triangle:
// g0 = ((p2 - p1) x n) / D, g1 = ((p0 - p2) x n) / D, g2 = ((p1 - p0) x n) / D, with n the unit
// normal and D = n . ((p1 - p0) x (p2 - p0)) (twice the area). All zero when |D| < 1e-6.
GL_EXPORT void barycentricGradients(vxLinear::Point const& p0, vxLinear::Point const& p1, vxLinear::Point const& p2,
                                    vxLinear::Vector& g0, vxLinear::Vector& g1, vxLinear::Vector& g2);

// For the linear function over a triangle that is 1 at the midpoint of half-edge i and 0 at the
// midpoints of the other two, g_i is its NEGATED gradient in the 2D frame (e1, e2), written as
// (x, y, 0). The plane's normal is robustFaceNormal(f). All zero when the midpoint triangle is
// degenerate (its doubled signed area below 1e-5 in magnitude).
GL_EXPORT void midpointBasisGradients(vxGeom::TopoMeshFace f, vxLinear::Normal const& e1, vxLinear::Normal const& e2,
                                      vxLinear::Vector& g0, vxLinear::Vector& g1, vxLinear::Vector& g2);

// The NEGATED gradient of the linear interpolation of the corners' wave values (vertex slot 7)
// over a triangle: it points toward decreasing values. Zero when twice the area is below 1e-6.
GL_EXPORT vxLinear::Vector waveGradient(vxGeom::TopoMeshFace f);

// ---- normals

// A face normal that survives degenerate triangles.
// Triangle: from the longest side and the shorter of the other two, oriented by the face loop.
// When that shorter side is below 1e-6 the normal of the first neighbour across half-edges 0, 1,
// 2 whose first three sides all exceed 1e-5 is taken instead; the zero normal when none.
// Other faces: the corner whose two sides (both at least 1e-5 long) span the largest unit cross
// product gives the direction, turned to agree with the orientation of the face loop (so a reflex
// corner of a non-convex face cannot flip it); the zero normal when no corner qualifies.
GL_EXPORT vxLinear::Normal robustFaceNormal(vxGeom::TopoMeshFace f);
// Normal of the plain sum of robustFaceNormal over the faces of the half-edges leaving v.
GL_EXPORT vxLinear::Normal vertexNormal(vxGeom::TopoMeshVertex v);
// Normal of the area-weighted sum of the normals of e's face and of its twin's face (e's face
// counts twice on the boundary).
GL_EXPORT vxLinear::Normal edgeNormal(vxGeom::TopoMeshEdge e);

// ---- ray test

// Whether the ray from C, the corner before e (the corner opposite e in a triangle), along d
// crosses the segment of e: hit receives the crossing of the ray's line with e's line when it
// lies on the segment, and the answer is true only when it lies ahead of C (more than 1e-6 along
// d). False for a d without length or parallel to e. The vertex is not read.
GL_EXPORT bool rayHitsOppositeEdge(vxGeom::TopoMeshVertex unused, vxGeom::TopoMeshEdge e, vxLinear::Vector const& d,
                                   vxLinear::Point& hit);

// ---- adjacency and gathering

// The half-edge between a and b, a->b or b->a, of a face that a and b share; null when they are
// not joined by an edge. In the first face around a that has b as a corner, the half-edge leaving
// a is taken when it ends at b, else the half-edge leaving b when it ends at a; when neither (a
// and b opposite corners of that face) the fans of a and b are searched for the edge.
GL_EXPORT vxGeom::TopoMeshEdge edgeBetween(vxGeom::TopoMeshVertex a, vxGeom::TopoMeshVertex b);
// The same function under the name the Morse-Smale complex uses.
inline constexpr vxGeom::TopoMeshEdge (&getEdge)(vxGeom::TopoMeshVertex, vxGeom::TopoMeshVertex) = edgeBetween;

// Appends, for every half-edge h leaving v in fan order, h to edges and its destination to
// neighbours. A boundary vertex then also gets the boundary half-edge that runs into it (the
// previous half-edge of the last h) and its origin, so every neighbour is listed once and both
// vectors grow by the same count.
GL_EXPORT void oneRing(vxGeom::TopoMeshVertex v, vx::vector<vxGeom::TopoMeshVertex>& neighbours,
                       vx::vector<vxGeom::TopoMeshEdge>& edges);
// Appends, for every half-edge h leaving v in fan order, h's face and h's next half-edge (in a
// triangle, the side opposite v). A boundary vertex has one entry fewer than its one-ring.
GL_EXPORT void faceFan(vxGeom::TopoMeshVertex v, vx::vector<vxGeom::TopoMeshFace>& faces,
                       vx::vector<vxGeom::TopoMeshEdge>& edges);

// For every half-edge h leaving v in fan order: h's destination, h, h's next half-edge and h's
// face, each appended and marked visited unless it is visited already (an edge mark covers both
// half-edges). A boundary vertex then also takes the origin of the last h's previous half-edge and
// that previous half-edge. v itself is neither tested nor marked. The marks are left set.
GL_EXPORT void gatherOneRing(vxGeom::TopoMeshVertex v, vx::vector<vxGeom::TopoMeshVertex>& vertices,
                             vx::vector<vxGeom::TopoMeshEdge>& edges, vx::vector<vxGeom::TopoMeshFace>& faces);

// Breadth-first gathering of the vertices, edges (one half-edge per edge) and faces within the
// given number of one-rings of seed, each listed once. rings <= 1 gives the one-ring alone. The
// seed itself is listed when the expansion of a neighbour reaches it. Expects the visit marks
// clear and leaves them clear.
GL_EXPORT void collectRings(vxGeom::TopoMeshVertex seed, int rings, vx::vector<vxGeom::TopoMeshVertex>& vertices,
                            vx::vector<vxGeom::TopoMeshEdge>& edges, vx::vector<vxGeom::TopoMeshFace>& faces);
// The same gathering without levels: every gathered vertex nearer to the seed than radius (the
// distance compared in double) is expanded, starting with the seed. Marks as collectRings.
GL_EXPORT void collectWithinRadius(vxGeom::TopoMeshVertex seed, float radius,
                                   vx::vector<vxGeom::TopoMeshVertex>& vertices,
                                   vx::vector<vxGeom::TopoMeshEdge>& edges, vx::vector<vxGeom::TopoMeshFace>& faces);
