#pragma once
// The tessellation stages of the pipeline.
//
//   tesselate                       uniform tessellation to an edge-length guideline (phase 3)
//   Triangulate                     every face made a triangle, then one pass of edge swaps (phase 4)
//   adaptiveTesselate               splitting of edges that are long against the direction field's
//                                   wave lengths, with directions and wave lengths for every new
//                                   vertex (phase 25)
//   refineByWaveLengthUpperBounds   the same splitting against the wave-length upper bounds, for
//                                   the wave-length stage
//
// and the per-edge and per-vertex rules those stages hand to tess::splitLongEdgesByEdgeSubdLevel:
// how often to halve an edge (calculateEdgeSubdLevelByWaveInfo) and the values of a vertex inserted
// on an edge (calculateDirVectors, calculateWaveLengths, calculateWaveLengthUpperBounds). The rules
// take the new vertex v and the two ends a and b of the edge it was inserted on; the stages pass a
// = the split edge's destination and b = its origin.
//
// The value rules throw a GridlaneError when an end's values are unusable; the splitter and the
// stages let it through, keeping every change made before. Single-threaded and not re-entrant
// (the swapping and relaxation they call use process-wide scratch state).

#include "Tess/EdgeSubdivision.h"
#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

namespace Gridlane {
class Parameters;
}

// ---- stages

// Phase 3. Clears every edge label and visited flag, splits long quads when the parameters ask for
// it, then tessellates to the guideline g = characteristicSize * edgeLengthRatio (0.5 * faceSize
// when that is larger): by splitting long edges (splitLongEdges) or else by subdividing big faces.
// A guideline that is not a positive finite length splits nothing; the faces are still
// triangulated. Outlines of flat faces far denser than the guideline are thinned first
// (tess::coarsenDenseOutlines), keeping the vertices in `kept` and every vertex that marks
// something; removed vertices leave the vertex list.
GL_EXPORT void tesselate(vxGeom::TopoMesh* mesh, float characteristicSize, Gridlane::Parameters const* parameters,
                         vx::vector<vxGeom::TopoMeshVertex> const& kept = vx::vector<vxGeom::TopoMeshVertex>());

// Phase 4. Triangulates the regular quad grid along one diagonal direction, every other face by
// the polygon triangulation, gives the new edges the default attributes and runs one swap pass.
GL_EXPORT void Triangulate(vxGeom::TopoMesh* mesh);

// Phase 25. Splits edges against the wave lengths (at most three halvings, four rounds), gives the
// new vertices directions and wave lengths interpolated from the split edges' ends, and carries the
// field over to the edges again. diagonal is not read.
GL_EXPORT void adaptiveTesselate(vxGeom::TopoMesh* mesh, float diagonal, Gridlane::Parameters const* parameters);

// The wave-length stage's refinement: the same splitting against the wave-length upper bounds; the
// new vertices get directions and upper bounds, and the curvature values of the new vertices and
// of the ends of the split edges are computed again (those vertices are left marked visited).
GL_EXPORT void refineByWaveLengthUpperBounds(vxGeom::TopoMesh* mesh, float diagonal,
                                             Gridlane::Parameters const* parameters);

// ---- rules

// Sets e's subdivision level from the wave lengths at its ends (type 0) or their upper bounds
// (type 1): the number of halvings, at most 3, that bring each piece's extent along either field
// direction (projected into the edge's tangent plane) to a third of the wave length or less. An
// edge without a usable normal, and a ratio that is not a positive finite number, give level 0.
// Any other type throws a GridlaneError ("Wrong type!") before the edge is touched.
GL_EXPORT void calculateEdgeSubdLevelByWaveInfo(vxGeom::TopoMeshEdge e, int type);

// Sets v's two directions. On a feature: the cross frame fitted to the directions towards a and b.
// Otherwise kmax is the angular midpoint of a's and b's kmax directions modulo 2 pi / n in v's
// tangent plane, and kmin = normal x kmax. Throws a GridlaneError when v has no usable normal (nor
// a's directions give one) or the midpoint vanishes.
GL_EXPORT void calculateDirVectors(vxGeom::TopoMeshVertex v, vxGeom::TopoMeshVertex a, vxGeom::TopoMeshVertex b,
                                   bool onFeature, int n);
// Sets v's wave lengths (upper bounds) to the blend of b's and a's by v's place on the segment:
// t = |b - v| / |b - a| clamped to [0, 1] (0.5 when a and b coincide), value (1 - t) b + t a.
// Throws a GridlaneError ("Invalid wave length!") when one of the four end values is not a number.
GL_EXPORT void calculateWaveLengths(vxGeom::TopoMeshVertex v, vxGeom::TopoMeshVertex a, vxGeom::TopoMeshVertex b);
GL_EXPORT void calculateWaveLengthUpperBounds(vxGeom::TopoMeshVertex v, vxGeom::TopoMeshVertex a,
                                              vxGeom::TopoMeshVertex b);
// calculateDirVectors(vertex, end, start, onFeature, n), then the wave lengths (upper bounds) of
// the vertex.
GL_EXPORT void newVertexFieldCallback(tess::NewVertex& nv, int n);
GL_EXPORT void newVertexBoundCallback(tess::NewVertex& nv, int n);

// ---- steps, exposed for tests

// Face slot 0 as the triangulation of the quad grid uses it: the position (0 to 3) of a quad's
// entry half-edge counted from its first half-edge, -1 for none.
void setQuadEntryIndex(vxGeom::TopoMeshFace f, int index);
int getQuadEntryIndex(vxGeom::TopoMeshFace f);
// A quad all of whose corners have exactly four half-edges around them, all in quads.
bool isRegularQuad(vxGeom::TopoMeshFace f);
// Labels the quads reached from the seed across the quad grid with the position of their entry
// half-edge: breadth first from the seed's first half-edge, each labelled quad passing on, across
// its four sides, the half-edges that run parallel to its entry in the same direction.
void labelQuadGrid(vxGeom::TopoMeshFace seed);
// Labels the regular quad grid around a seed quad (at or after the middle of the face list) with
// entry positions that run parallel across the grid, then splits every labelled quad.
void triangulateQuadGrid(vxGeom::TopoMesh& mesh);
// d becomes the unit projection of d into the plane of n.
void projectToPlane(vxLinear::Normal& d, vxLinear::Normal const& n);
// The angular midpoint of the directions A and B modulo 2 pi / n in the tangent plane of N.
vxLinear::Normal interpolateCrossDirection(vxLinear::Normal A, vxLinear::Normal B, vxLinear::Normal const& N, int n);
