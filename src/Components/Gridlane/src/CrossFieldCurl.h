#pragma once
// Matching of the edge crosses of a triangle and the curl of the matched direction fields.
//
// After the edge copies every edge of the working triangle mesh carries its own cross (kmax,
// kmin) and two wave lengths. The three crosses of a triangle are stated independently: the kmax
// of one edge may run along the kmin, or the reversed kmax, of the next. analyzeFaceField brings
// them into agreement with one chosen edge of the triangle (the reference edge), measures the
// curl (circulation per unit area) of each of the two matched direction fields and says which
// variable of each other edge goes with the reference edge's kmax and kmin. The curl-energy stage
// uses it for its rows; the export shows the two per-face quantities built on it.
//
// Edge variables: an edge with label L (the curl stage's numbering) owns variable 2L for its kmax
// wave length and 2L + 1 for its kmin wave length.
//
// Half-edges of a face are numbered k = 0, 1, 2 from the face's first half-edge along the next
// links. Nothing here throws or writes to the mesh; every function only reads the face, so
// parallel loops may call them.

#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

// The frame of a triangle: X along its longest half-edge (of 0, 1, 2; a later one must be strictly
// longer), N = robustFaceNormal, Y = N x X normalised; the centroid is the mean of the three
// corners. When all three half-edges have no length: X = (1, 0, 0), Y = (0, 1, 0), N = (0, 0, 1) and
// the centroid is corner 0.
GL_EXPORT void faceFrame(vxGeom::TopoMeshFace f, vxLinear::Point& centroid, vxLinear::Normal& X, vxLinear::Normal& Y,
                         vxLinear::Normal& N);

// Which of a, b, -a, -b (0 to 3 in that order) lies closest to d, and a second candidate that is
// as close within tolerance. Dot products are taken in double and rounded to float; the first of
// equal candidates wins. When the best dot is below 1e-6, best = tie = 0 and both outputs are a.
// Otherwise tie is the other candidate with the largest dot above -1 that differs from the best
// dot by less than 1e-5, or -1 when there is none (tieDirection is then the best candidate).
GL_EXPORT void matchCrossDirection(vxLinear::Vector const& d, vxLinear::Vector const& a, vxLinear::Vector const& b,
                                   vxLinear::Normal& bestDirection, vxLinear::Normal& tieDirection, int& best,
                                   int& tie);

// Matches the crosses of the triangle f (frame X, Y, N) to the half-edge at position s (0, 1 or 2)
// and measures the curls of the two matched fields.
//
// columns[2k] receives the variable of edge k that goes with the reference edge's kmax,
// columns[2k + 1] the one that goes with its kmin. p1x and p1y are the matching indices (0 to 3,
// see matchCrossDirection) of the kmax and kmin of the half-edge after the reference one, p2x and
// p2y those of the half-edge after that; an odd index means that edge's variables are exchanged.
// perp1 and perp2 are the in-plane perpendiculars (-D.y, D.x, 0) of the mean matched kmax and kmin
// directions D, in the face frame. Where a candidate of an edge is ambiguous (two within 1e-5 in
// dot product), the combination with the smallest |curl| wins; on equal |curl| the earlier of
// (best, best), (best, tie), (tie, best), (tie, tie).
//
// False, with both curls at the largest float, for a face whose edge crosses are not unit length
// (then also perp1 = (1, 0, 0), perp2 = (0, 1, 0) and the four indices 0), whose area is below 1e-6
// or which is slim. The columns are filled in every case. With logLine set, one log line with the
// face label, the four indices and the two curls.
GL_EXPORT bool analyzeFaceField(vxGeom::TopoMeshFace f, vxLinear::Normal const& X, vxLinear::Normal const& Y,
                                vxLinear::Normal const& N, int columns[6], double& curl1, double& curl2,
                                vxLinear::Normal& perp1, vxLinear::Normal& perp2, int s, int& p1x, int& p1y,
                                int& p2x, int& p2y, bool logLine);

// The two curls of f (its own frame, reference half-edge 0); false and both 0 when the analysis
// fails.
GL_EXPORT bool calculateFaceFieldCurls(vxGeom::TopoMeshFace f, double& curl1, double& curl2);

// The residuals of the curl condition for f's current edge wave lengths (reference half-edge 0):
// with a_k, b_k the wave lengths of edge k matched to edge 0's kmax and kmin, g_k the midpoint basis
// gradients and P1, P2 the perpendicular outputs of the analysis,
//   r1 = mean(a) * curl1 - sum a_k (g_k . P1),   r2 = mean(b) * curl2 - sum b_k (g_k . P2).
// False and both 0 when the analysis fails.
GL_EXPORT bool calculateFaceWaveCurl(vxGeom::TopoMeshFace f, double& r1, double& r2);
