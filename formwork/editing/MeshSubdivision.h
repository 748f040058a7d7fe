#pragma once
// One step of Catmull-Clark subdivision of a half-edge mesh with faces of any number of sides.

#include "lattix/TopoMesh.h"

namespace vxGeom {

// Subdivides `mesh` once and returns the result as a new mesh (the caller owns and deletes it);
// `mesh` is only read. The new mesh has one vertex per face (at its centroid), one per edge and one
// per vertex, appended in that order (faces, then half-edges, then vertices, each in list order),
// and one quad per corner of each face: (face point, edge point of the corner's incoming half-edge
// h, vertex point of the corner, edge point of next(h)), keeping the winding of its face. Twins
// are linked by meshTwin.
//
// Positions:
// - edge point of an inner edge: (origin + destination + both face points) / 4; of a boundary
//   edge: its midpoint;
// - vertex point of an inner vertex of nF faces: ((nF - 3) P + F + 2 R) / nF, F the mean of the
//   face points around it, R the mean of the midpoints of its edges;
// - boundary vertex with incoming boundary edge from A and outgoing one to B: 3/4 P + 1/8 A +
//   1/8 B; a boundary vertex of valence 1 (a corner of one face) keeps P, as do an isolated
//   vertex (which stays isolated) and a vertex whose fan has no such pair of boundary edges (a
//   broken or non-manifold fan).
GL_EXPORT TopoMesh* computeSubdivMesh(TopoMesh& mesh);

} // namespace vxGeom
