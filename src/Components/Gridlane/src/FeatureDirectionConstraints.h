#pragma once
// Direction constraints for the direction field, taken from the feature curves and the boundary of
// the working mesh.
//
// Every vertex on a curve or on the boundary gets a tangent direction that follows its curve, with
// weight 1. Vertices close to such a curve (within the characteristic size times
// Parameters::featureConstraintRatio) inherit a blend of the nearby curve directions, weighted by
// distance. Vertices where curves meet (three or more curve edges) or where a curve bends sharply
// are marked as corners and listed among the diagnostic region points. Two wave-length limits per
// vertex record the width of narrow strips between parallel feature curves.
//
// A curve half-edge, here, is a half-edge whose curve type is above 0 (a flow or a feature curve)
// or that has no twin (the boundary); note that the feature edges of FeatureEdges.h need type 2 or
// more. A vertex's curve half-edges are counted over its oneRing (so a boundary vertex counts both
// of its boundary edges). Its class is 0 without curve half-edges, 2 when one of its ring
// half-edges has curve type 2 or more, 1 otherwise.
//
// Everything here runs on the pipeline's thread: the stage writes vertex numbers (slot 9), corner
// flags (slot 17) and the process-wide diagnostic record.

#include "Parameters.h"
#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

// The constraint build. Numbers the vertices 0 to n-1 in mesh order (setVertexIndex), sets the
// corner flags afresh, and writes, by vertex number:
// - constraintDirections / constraintWeights: the curve direction and weight 1 at every curve
//   vertex (the zero direction when no chord of its curves could be measured), and the blended
//   direction with its best source weight at vertices near curves; other entries keep what they
//   held (the host's constraints, moved to the working numbering);
// - waveLengthLimits: entries 2k and 2k+1 of every vertex near a curve (with a usable normal): a
//   tenth of the diagonal each, lowered where a narrow strip between two parallel feature curves
//   passes (the second entry, unless the strip's direction is the vertex's own turned a quarter
//   turn); entries of other vertices keep what they held.
// The arrays are written in place and never resized. The directions and weights need at least n
// entries and the limits 2n; shorter arrays make the call log one line and change nothing.
// characteristicSize and Parameters::featureConstraintRatio give the reach of the blending (none
// at all when their product is at most 1e-6); Parameters::faceSize the length of curve measured
// around a vertex (1.414 times it; nothing is measured when it is 0).
GL_EXPORT void buildFeatureDirectionConstraints(vxGeom::TopoMesh* mesh, float characteristicSize, float diagonal,
                                                Gridlane::Parameters const* parameters,
                                                vx::vector<vxLinear::Vector>& constraintDirections,
                                                vx::vector<float>& constraintWeights,
                                                vx::vector<float>& waveLengthLimits);

// Appends to out the unit chord directions from v to the successive vertices of the curve that
// leaves v towards its neighbour w (over a curve half-edge): w first, then onwards along the curve
// (at each vertex the first curve half-edge of its oneRing that does not lead back) while the
// curve length walked stays below 1.414 Parameters::faceSize. The walk stops after a corner
// vertex (isVertexCorner; its chord is included), at a dead end, and back at v. Chords shorter
// than 1e-5 are skipped. Nothing is appended when the first edge is already too long (so never
// when the face size is 0).
GL_EXPORT void collectCurveChordDirections(vxGeom::TopoMesh* mesh, Gridlane::Parameters const* parameters,
                                           vxGeom::TopoMeshVertex v, vxGeom::TopoMeshVertex w,
                                           vx::vector<vxLinear::Vector>& out);

// The tangent cross at v that best fits the given directions modulo quarter turns: dir1 is one of
// its four directions (the one most of the directions after the first lie closest to) and
// dir2 = n x dir1 for the vertex normal n (vertexNormal). A single direction gives its own
// tangent projection. When the vertex normal, or the tangent projection of any direction, cannot
// be normalised (and for an empty list) the result is dir1 = (1, 0, 0), dir2 = (0, 1, 0).
GL_EXPORT void calculateCrossFrameFromDirections(vxGeom::TopoMeshVertex v,
                                                 vx::vector<vxLinear::Vector> const& directions,
                                                 vxLinear::Vector& dir1, vxLinear::Vector& dir2);

// The host gives its direction constraints per input vertex. This moves them onto the working
// vertices: entry j goes to working number inputToWorking[j] (dropped when that is -1, i.e. no face
// used the vertex), and both arrays are sized to numWorkingVertices, the working vertices without
// an input entry (those created by the preparation stages, for instance) getting the zero
// direction and weight 0. An empty map keeps the numbering as it is (entries beyond the working
// vertices are dropped). The two arrays are moved independently, whatever their lengths.
GL_EXPORT void remapConstraintsToWorkingVertices(vx::vector<int> const& inputToWorking, int numWorkingVertices,
                                                 vx::vector<vxLinear::Vector>& constraintDirections,
                                                 vx::vector<float>& constraintWeights);
