#pragma once
// Copies of the direction field and the wave lengths between the vertices and the edges of the
// working mesh, and the two cross-direction matches that the direction and wave stages share.
//
// The direction field is a cross per vertex: two unit tangent directions, kmax then kmin, with
// one wave length along each. The per-edge stages (curl energy, wave scalar field) want them per
// edge: populateDirectionFieldToEdge gives every edge a cross midway between its ends' crosses,
// populateWaveLengthsToEdge the mean of the ends' wave lengths, each taken along the end's
// direction that follows the edge's. populateWaveLengthsToVertex carries re-solved edge wave
// lengths back to the vertices.
//
// A cross (a, b) stands for the four directions a, b, -a, -b, numbered 0 to 3 in that order: an
// even number is a direction along a, an odd one a direction along b.
//
// Everything runs on the pipeline's thread: the functions use the mesh-wide edge visited marks
// (half-edge slot 9) and the vertex numbers (vertex slot 9), so nothing else may walk the mesh at
// the same time. Errors are thrown as GridlaneError pointers (the catcher deletes them); nothing
// here catches one, and the edges handled before a throw keep their new values.

#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

// Which of the four directions a, b, -a, -b lies closest to d: 0 to 3 in that order, and the
// chosen vector, normalised, in best. The dot products are taken in double and rounded to float;
// a later candidate wins only with a strictly larger rounded dot, so the first of equal
// candidates wins. When even the best dot is at most 1e-6 (d perpendicular to the cross, or
// without length) the answer is 0 and best is a.
GL_EXPORT int findClosestCrossDirection(vxLinear::Vector const& d, vxLinear::Vector const& a, vxLinear::Vector const& b,
                                        vxLinear::Normal& best);

// Which direction of the edge's cross (edge kmax, edge kmin) the kmax direction of one end of e
// follows: end 1 is e's origin, end 2 its destination; -1 for any other end. An odd answer means
// the vertex's kmax runs along the edge's kmin.
GL_EXPORT int getEdgeVertexDirectionMatch(vxGeom::TopoMeshEdge e, int end);

// Gives every edge (both half-edges) a cross: the angular midpoint of its ends' kmax directions,
// taken modulo a 1/symmetry turn in the tangent plane of the edge normal, with kmin a quarter
// turn from it. Numbers the vertices 0 to n-1 in list order (vertex slot 9) and leaves every edge
// visited mark clear.
//
// Where the edge normal is invalid the sum of the ends' vertex normals takes its place, and
// where a vertex normal is invalid, kmax x kmin of that vertex; an edge for which even that sum
// gives no direction takes its origin's cross unchanged.
//
// Throws:
//   "normals %d is invalid!%lf, %lf, %lf, %lf, %lf, %lf\n" (the vertex number and its kmax and
//   kmin components) for a vertex with neither a normal nor a kmax x kmin, without a log line;
//   "Zero kmax vector!\n" / "Zero kmin vector!\n" for an edge whose cross cannot be normalised
//   (directions that are not numbers), after logging the same text.
GL_EXPORT void populateDirectionFieldToEdge(vxGeom::TopoMesh* mesh, int symmetry);

// Gives every edge its two wave lengths (along the edge's kmax, then along its kmin): the mean of
// the two ends' wave lengths, each end contributing the wave length of its direction that follows
// the edge's direction. Needs the edge crosses of populateDirectionFieldToEdge.
//
// Throws "e.v1()'s wave length invalid!\n" (origin) or "e.v2()'s wave length invalid!\n"
// (destination) for an end with a wave length below 1e-6 or not a number, after logging it.
GL_EXPORT void populateWaveLengthsToEdge(vxGeom::TopoMesh* mesh);

// Sets every vertex's two wave lengths to the mean of the wave lengths of the edges its one-ring
// lists, each edge contributing the value of its direction that the vertex's kmax follows. A
// vertex without edges keeps its wave lengths. Throws nothing.
GL_EXPORT void populateWaveLengthsToVertex(vxGeom::TopoMesh* mesh);
