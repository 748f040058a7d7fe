#pragma once
// Edge subdivision by levels: the refinement engine of the tessellation (namespace tess).
//
// Every edge carries a subdivision level, the number of times it is still to be halved.
// tess::splitLongEdgesByEdgeSubdLevel gives every edge its level (from a caller's rule, or from a
// target length), then works in rounds: in each round every edge that is ready is split at its
// midpoint, the faces around the split edges are re-triangulated by fixed templates, the new edges
// get levels, and the new vertices are reported to the caller. tess::splitLongEdges is the
// length-driven form of the tessellation stage; the wave-length forms serve the adaptive
// tessellation and the wave-length refinement. tess::subdivideEdge is the single edge split that
// all tessellation code uses.
//
// In the length-driven mode, chains of nearly straight valence-2 vertices are first collapsed into
// single edges that remember the removed vertices (OriginMultiEdge records); the rounds split such
// edges back at those vertices, and whatever the rounds leave is split back before the splitter
// returns, so no vertex of the input is lost.
//
// Bounds: a target length or a level rule's ratio that is zero, negative or not a finite number
// gives level 0; levels from lengths are capped at kMaxLengthSubdLevel; the rounds are capped (11
// in the length-driven mode, 4 in the wave-length modes); and when the levels would take the mesh
// beyond the face budget (faceBudgetOf), every level is lowered by the same amount until they fit.
// A bound that changes the result is logged.
//
// The splitter uses the element attributes of ElementAttributeSlots.h as scratch (levels,
// sub-lengths, labels, visited and new flags, original face sizes, relax weights and vertex
// numbers) and leaves them behind. Single-threaded and not re-entrant (the swapping and the
// relaxation it calls use process-wide scratch state).

#include "VertexOrigin.h"
#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

// The record of a chain of edges that the length-driven splitter collapsed into one edge. Both
// half-edges of that edge point to it (setEdgeOriginMultiEdge); the edge owns it. It owns the
// origin lists of the removed vertices until they are put back.
struct GL_EXPORT OriginMultiEdge {
    OriginMultiEdge() = default;
    // Frees the origin lists the record still owns.
    ~OriginMultiEdge();
    OriginMultiEdge(OriginMultiEdge const&) = delete;
    OriginMultiEdge& operator=(OriginMultiEdge const&) = delete;

    // Positions of the removed vertices, in chain order from start.
    vx::vector<vxLinear::Point> points;
    // Their origin lists (null where a vertex had none), in the same order.
    vx::vector<VertexOriginList*> originLists;
    // The curve type of every original edge of the chain, in order: one more than points.
    vx::vector<int> curveTypes;
    // The chain's first vertex.
    vxGeom::TopoMeshVertex start;
};

namespace tess {

// A vertex a split inserted: the vertex, the destination (end) and origin (start) of the edge it
// was inserted on, and whether that edge lay on a feature curve or on the boundary.
struct NewVertex {
    vxGeom::TopoMeshVertex vertex;
    vxGeom::TopoMeshVertex end;
    vxGeom::TopoMeshVertex start;
    bool onFeature = false;
};

// The rules a caller gives the wave-length modes: the level of an edge (called with the mode), and
// the values of a vertex just inserted (called with the direction-field symmetry).
using EdgeLevelCallback = void (*)(vxGeom::TopoMeshEdge, int);
using NewVertexCallback = void (*)(NewVertex&, int);

// Splits e = a->b at p and returns the new vertex v: e keeps its origin and now ends at v, and e's
// next half-edge runs from v to b (so do the twins). Both pieces (both halves of each) keep e's
// swappable flag and curve type and get label -1; v gets origin records interpolated from a and b
// while origin recording is on. Null for a null e.
GL_EXPORT vxGeom::TopoMeshVertex subdivideEdge(vxGeom::TopoMesh& mesh, vxGeom::TopoMeshEdge e,
                                               vxLinear::Point const& p);

// Splits edges by levels in rounds (see the header comment).
//   mode 0 or 1: levels from edgeCallback(edge, mode); every inserted vertex is passed to
//                vertexCallback(vertex, n) right away; at most 4 rounds; no relaxation.
//   mode 2:      levels from length (every piece ends shorter than length); valence-2 chains are
//                collapsed first; at most 11 rounds; edges are swapped once no quads are left,
//                and, when relax is set, the vertices are relaxed after every round with
//                relaxStrength scaled by the share of edges still queued (vertices near the ends
//                of feature curves move less, within 0.02 * size of them), and never farther than
//                kRelaxReachInLengths * length from the position in their first origin record.
// Every inserted vertex is appended to newVertices. Afterwards every face is a triangle. Errors
// thrown by the callbacks pass through; the mesh keeps every change made before.
GL_EXPORT void splitLongEdgesByEdgeSubdLevel(vxGeom::TopoMesh& mesh, int mode, double length, bool relax,
                                             float relaxStrength, vx::vector<NewVertex>& newVertices, int n,
                                             EdgeLevelCallback edgeCallback, NewVertexCallback vertexCallback,
                                             float size);

// splitLongEdgesByEdgeSubdLevel(mesh, 2, length, relax, relaxStrength, a list that is dropped, 4, no
// callbacks, size).
GL_EXPORT void splitLongEdges(vxGeom::TopoMesh& mesh, double length, bool relax, float relaxStrength, float size);

// =============================================================================================
// Steps of the splitter, exposed for tests and for the other tessellation passes.

// Levels computed from lengths never exceed this.
inline constexpr int kMaxLengthSubdLevel = 24;
// The rounds of the length-driven mode and of the wave-length modes.
inline constexpr int kMaxLengthModeRounds = 11;
inline constexpr int kMaxWaveModeRounds = 4;
// How far, in target edge lengths, the relaxation of the length-driven rounds may carry a vertex
// from the position in its first origin record (see splitLongEdgesByEdgeSubdLevel).
inline constexpr double kRelaxReachInLengths = 1.4;
// The face count the levels may lead to: this many, or twice the faces the mesh has, whichever is
// more.
inline constexpr int kTessellationFaceBudget = 2000000;
GL_EXPORT long long faceBudgetOf(vxGeom::TopoMesh const& mesh);
// The smallest amount by which lowering every level keeps the face count the levels lead to
// (about 4^m faces for a face whose edges' mean level is m, m at most maxRounds) within budget;
// estimate receives that count.
int levelReductionForBudget(vxGeom::TopoMesh& mesh, int maxRounds, long long budget, double& estimate);

// True when no half-edge of f has a level other than 0.
bool faceHasNoPendingLevels(vxGeom::TopoMeshFace f);
// The level of e for the target length L: the number of halvings that make its pieces shorter
// than L (an edge of exactly L gets 1; one shorter than 1e-10 gets 0), at least enough to put back
// the vertices of its OriginMultiEdge record, and 0 for an L that is not a positive finite
// number. reduction is taken off the length part first (never below 0). Stored and returned.
int edgeSubdLevelByLength(vxGeom::TopoMeshEdge e, float L, int reduction = 0);
// Gives every edge its level (mode 2 by length, otherwise by edgeCallback, then raised towards
// the levels of neighbouring edges whose pieces would be much shorter), each level lowered by
// reduction (never below 0; record levels excepted). edgeCallback is called once per half-edge,
// on the OpenMP threads: it may read the mesh but write only the slots of the half-edge it is
// given.
void assignEdgeSubdLevels(vxGeom::TopoMesh& mesh, int mode, float L, EdgeLevelCallback edgeCallback,
                          int reduction = 0);
// True for an edge with an OriginMultiEdge record; false for a level of 0 or less, and while a
// half-edge of either face of e has a level above e's level + 1 (higher levels go first).
bool isEdgeReadyToSplit(vxGeom::TopoMeshEdge e);
// Splits e into count pieces of equal length (count >= 2), reporting each new vertex.
void splitEdgeEvenly(vxGeom::TopoMesh& mesh, vxGeom::TopoMeshEdge e, int count, vx::vector<NewVertex>& newVertices,
                     int mode, int n, NewVertexCallback vertexCallback);
// False when a corner of f turns against the face's normal by more than 120 degrees.
bool isConvexFace(vxGeom::TopoMeshFace f);
// Triangulates every face above 3 corners (keeping convex quads when asked); the new edges are
// appended to out and get the default edge attributes.
void triangulateFaces(vxGeom::TopoMesh& mesh, bool keepConvexQuads, vx::vector<vxGeom::TopoMeshEdge>& out);
// Collapses chains of nearly straight inner valence-2 vertices into single edges carrying
// OriginMultiEdge records. Returns the number of vertices removed.
int collapseValenceTwoChains(vxGeom::TopoMesh& mesh);
// Puts back the middle vertex of e's record; the two halves carry the rest. A record whose start
// is neither end of e is discarded (with its vertices).
void splitOriginMultiEdge(vxGeom::TopoMesh& mesh, vxGeom::TopoMeshEdge e);
// Splits back every OriginMultiEdge record of the mesh. Returns the number of vertices put back.
int splitAllOriginMultiEdges(vxGeom::TopoMesh& mesh);
// The template re-triangulation of the faces split in one round (faces grows as quads without
// pending levels are queued); new edges are appended to added, nonTriangles is kept up to date.
void retriangulateSplitFaces(vxGeom::TopoMesh& mesh, vx::vector<vxGeom::TopoMeshFace>& faces,
                             vx::vector<vxGeom::TopoMeshEdge>& added, int& nonTriangles,
                             vx::vector<NewVertex>& newVertices, int mode, int n, NewVertexCallback vertexCallback);
// The relax weights of the length-driven mode: 1 for plain vertices, 0 on curves and on the
// boundary, and in between near the free end of a curve (distance / (0.02 * size) within that
// distance). Numbers the vertices 0 to n-1 in list order.
void assignRelaxWeights(vxGeom::TopoMesh& mesh, float size);

} // namespace tess
