#pragma once
// The remesher of the working mesh (namespace tess).
//
// Mesh improvement between and after the tessellation splits: one pass of edge swaps under the
// edge swapper's four veto rules, relaxation sweeps that move vertices towards a weighted average
// of their one-ring, and the exchange of every vertex's position with the position of its first
// origin record, so that swaps see the unrelaxed surface. Beside them, the remeshing operations a
// host may call on a triangle mesh in the working form (isotropic remeshing to a target edge
// length, adaptive subdivision by curvature and by the direction field's wave lengths, the
// splitting of slim triangles), and the two refinement passes of the tessellation stage that cut
// elongated quads and subdivide faces that are big against the edge-length guideline.
//
// Every split goes through tess::subdivideEdge (EdgeSubdivision.h), so origin records, curve
// types and swappable flags follow the split edges. The passes use the element attributes of
// ElementAttributeSlots.h (levels, labels, new flags, original sizes) as scratch and leave them
// behind.
//
// Host settings never hang a pass: a length, ratio or wave length that is zero, negative or not a
// finite number gives level 0 (nothing is subdivided for it), every level is capped and every loop
// over rounds or doublings is bounded; a pass that hits a bound says so in the log.
//
// Not re-entrant: the relaxation gathers one-rings into process-wide scratch vectors, so no two
// of these operations may run at the same time, on any meshes.

#include <utility>

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

namespace tess {

struct NewVertex; // EdgeSubdivision.h

// ---- edge swapping and relaxation

// One swap pass. Candidates are the inner edges of curve type 0 that are swappable, lie between two
// triangles whose unit normals are at least 0.766 in dot product (at most about 40 degrees apart)
// and carry no OriginMultiEdge record; each is offered once to an edge swapper with the rules
// minimizeOppositeAngleSum, preventFoldover, preserveBoundary and preserveFeatures, in that order.
// While origin recording is on, the swaps see the recorded surface positions (undoRelax before,
// redoRelax after). Edge labels are left at -1.
GL_EXPORT void swapEdge(vxGeom::TopoMesh& mesh);
// One relaxation sweep: every vertex whose relax weight w is above 0 moves from P towards its
// relaxation target T by w * step: P + (T - P) * (w * step). All targets come from the positions
// before the sweep. A step that is not a finite number moves nothing.
GL_EXPORT void relax(vxGeom::TopoMesh& mesh, float step);
// The same sweep with every moved vertex kept within reach of the position in its first origin
// record: a move that would end farther away ends on the sphere of radius reach round that
// position instead. Vertices without origin records, and every vertex when reach is not a positive
// finite number, move as in the plain sweep.
GL_EXPORT void relax(vxGeom::TopoMesh& mesh, float step, double reach);
// Exchanges the position of every vertex that has origin records with the position stored in its
// first record. redoRelax is the same exchange, so it undoes undoRelax exactly.
GL_EXPORT void undoRelax(vxGeom::TopoMesh& mesh);
GL_EXPORT void redoRelax(vxGeom::TopoMesh& mesh);
// The tangential smoothing target of an inner vertex: the centroid of its neighbours moved back to
// the vertex's tangent plane. False for a boundary vertex, for a vertex with an edge sharper than
// 45 degrees but none sharper than 140, and when the fan's normal vanishes.
GL_EXPORT bool relaxVertex(vxGeom::TopoMeshVertex v, vxLinear::Point& target);

// ---- remeshing of triangle meshes

// Isotropic remeshing towards the edge length L, one round of each step switched on: split edges
// longer than 4/3 L (splitMode 0: at their midpoints, boundary edges too when splitBoundary;
// otherwise by face subdivision levels), collapse edges shorter than L/2, swap edges towards
// valence 6, relax tangentially. New vertices of the level mode are appended to newVertices. The
// collapse keeps newVertices free of removed vertices: a record whose vertex went is dropped, and
// an end or start that went is replaced by the vertex it was merged into. An L that is not a
// positive finite number splits and collapses nothing (logged); swap and relax run.
GL_EXPORT void triangleIsotropicRemesh(vxGeom::TopoMesh& mesh, float L, bool split, bool splitBoundary, int splitMode,
                                       bool collapse, bool swap, bool relax, vx::vector<NewVertex>& newVertices);
// Subdivides faces where the discrete maximum curvature asks for smaller triangles. curvature and
// curvatureCopy hold one value per vertex in list order; when either is empty both are computed.
// A ratio that is not a positive finite number gives every face level 0.
GL_EXPORT void adaptiveTessHighCurvatureRegion(vxGeom::TopoMesh& mesh, vx::vector<float>& curvature,
                                               vx::vector<float>& curvatureCopy, bool relax, float ratio,
                                               vx::vector<NewVertex>& newVertices);
// Subdivides faces whose sides are long against the direction field's wave lengths (their upper
// bounds when upperBounds). Throws a GridlaneError ("Some vertices are not collected in
// adaptiveTessForWaveLength!") when newVertices does not end up holding exactly the vertices
// added, which is the case whenever it was not empty on entry.
GL_EXPORT void adaptiveTessForWaveLength(vxGeom::TopoMesh& mesh, bool relax, float step, bool upperBounds,
                                         vx::vector<NewVertex>& newVertices);
// Splits slim triangles at their sharp corners, triangulates what the splits left, relaxes (when
// asked) and swaps.
GL_EXPORT void reduceBunchOfSlimTriangles(vxGeom::TopoMesh& mesh, bool relax, float step);

// ---- long quads and big faces

// Cuts elongated quads: a quad's long sides are split into 2, 3 or 4 pieces by how much longer
// they are than the short sides, and new edges join the split points across the face.
GL_EXPORT void splitLongQuads(vxGeom::TopoMesh& mesh);
// Gives every face a number of subdivision rounds (0 to 3) from its mean edge length against
// length, then runs rounds that halve the edges of the faces with rounds left, re-triangulate them
// by templates and swap edges, relaxing after every round when relax is set. A length that is not
// a positive finite number gives every face 0 rounds (one round still triangulates the quads).
GL_EXPORT void subdivideBigFaces(vxGeom::TopoMesh& mesh, float length, bool relax, float relaxStrength);

// =============================================================================================
// Steps of the operations above, exposed for tests and for the other tessellation passes.

// The swap candidates of swapEdge, one half-edge per edge in list order; labels are left at -1.
void collectSwapCandidates(vxGeom::TopoMesh& mesh, vx::vector<vxGeom::TopoMeshEdge>& candidates);
// The relaxation target of v from its one-ring (k half-edges, q of them in quads), with the
// push correction relaxPushFactor(k, q).
vxLinear::Point relaxTarget(vxGeom::TopoMeshVertex v);
double relaxPushFactor(int k, int q);
// True when one of the first 21 half-edges around v (stopping at the boundary) has a dihedral
// angle of at least `degrees`.
bool hasSharpEdge(vxGeom::TopoMeshVertex v, double degrees);
// True when a half-edge around v has a dihedral angle above 140 degrees.
bool hasVerySharpEdge(vxGeom::TopoMeshVertex v);

// Splits the half-edges (of the first E in the list, E the count on entry) longer than H at their
// midpoints and cuts both triangles at the new vertex. Returns the number of splits.
int splitLongEdgesIsotropic(vxGeom::TopoMesh& mesh, double H, bool splitBoundary);
// Collapses inner edges shorter than lMin (and at least 1e-4 long) whose collapse keeps valences,
// curves and orientation sound, at most one collapse per face in a pass. When merged is given,
// every collapse appends the pair (removed vertex, the vertex it went into); the first handle is
// no longer valid. Returns the number of collapses.
int collapseShortEdges(vxGeom::TopoMesh& mesh, double lMin,
                       vx::vector<std::pair<vxGeom::TopoMeshVertex, vxGeom::TopoMeshVertex>>* merged = nullptr);
// Swaps inner non-curve edges whose swap brings the four valences closer to 6. Returns the number
// of swaps.
int swapForValence(vxGeom::TopoMesh& mesh);
// Moves every inner vertex to the centroid of its neighbours within its tangent plane, a vertex
// on a curve along the curve; in list order, later vertices see the moved ones.
void isotropicRelax(vxGeom::TopoMesh& mesh);
// Every face's level becomes the rounded mean of its own and its inner neighbours' levels.
void smoothFaceSubdLevels(vxGeom::TopoMesh& mesh);
// Rounds of midpoint subdivision of the faces with levels left; returns the number of rounds.
int subdivideFacesByLevel(vxGeom::TopoMesh& mesh, vx::vector<NewVertex>& newVertices);
// Discrete curvature into vertex slots 0 to 4 (angle defect, cotangent sum, mixed area).
void computeCurvatureAttributes(vxGeom::TopoMesh& mesh);
// The maximum curvature H + sqrt(max(H^2 - K, 0)) of v from the slots of computeCurvatureAttributes.
double maxCurvature(vxGeom::TopoMeshVertex v);
// Face levels 0 to 2 from per-vertex curvature (in vertex list order) against the ratio.
void faceLevelsFromCurvature(vxGeom::TopoMesh& mesh, vx::vector<float> const& curvature, float ratio);
// Face levels from the wave lengths (upper bounds when upperBounds) against the face's sides.
// Returns the number of triangles the levels would give.
long long faceLevelsFromWaveInfo(vxGeom::TopoMesh& mesh, bool upperBounds);
double clampCosine(double c);
// v's cotangent sum S and mixed area A as computeCurvatureAttributes computes them; always true.
bool vertexMeanCurvatureNormal(vxGeom::TopoMeshVertex v, vxLinear::Vector& S, double& A);
// One round of subdivideBigFaces; non-zero while produced faces still have rounds left.
int subdivideBigFacesOnce(vxGeom::TopoMesh& mesh);

// The corners of f from its first half-edge, and the loop positions of those marked new.
void newCornersOf(vxGeom::TopoMeshFace f, vx::vector<vxGeom::TopoMeshVertex>& corners, vx::vector<int>& newPositions);
// Appends e's face and its twin's face to faces, each unless it is there already.
void appendFacesOf(vxGeom::TopoMeshEdge e, vx::vector<vxGeom::TopoMeshFace>& faces);
// True when the level passes leave e whole in the current round: e has a twin and an end that is
// not on the boundary has valence 2, or an end is new (inserted in this round).
bool isEdgeSplitBlocked(vxGeom::TopoMeshEdge e);

// The largest face level the wave-length rule gives (as many halvings as the edge rule of the
// adaptive tessellation allows): at most 4^3 = 64 triangles per face.
inline constexpr int kMaxFaceSubdLevel = 3;
// The most rounds subdivideFacesByLevel and subdivideBigFaces run.
inline constexpr int kMaxSubdivisionRounds = 16;

} // namespace tess

// The process-wide array of tessellation records. Nothing in the engine reads or writes the
// records; the array exists from the first call until the process ends.
struct FTessInfo {
    unsigned char bytes[80];
};
static_assert(sizeof(FTessInfo) == 80, "tessellation records are 80 bytes");
GL_EXPORT vx::vector<FTessInfo>& getArrFTessInfo();
