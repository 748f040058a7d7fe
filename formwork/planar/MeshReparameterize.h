#pragma once
// Texture coordinates by conformal flattening.
//
// reparameterizeMesh works on a welded copy of the caller's triangle mesh: it cuts the copy into a
// disk when the surface is closed or has handles, fixes the two extreme vertices of the outer
// boundary, closes the other boundaries with temporary triangles, solves the discrete conformal
// (cotangent) system by preconditioned conjugate gradients and writes the result, scaled into the
// unit square with its aspect ratio kept, as the per-vertex texture coordinates of the caller's
// mesh. Findings go to the user through vxOS::AppOutput (info and error lines); stages report
// through the progress; statistics() tells the solver's steps and the angle distortion.
//
// The solve: 2V - 4 unknowns (u and v of every vertex but the two fixed ones), conjugate gradients
// preconditioned by incomplete Cholesky (by the diagonal when that factor cannot be built), run to
// a relative residual of vxLinear::epsilonTol in at most 2V - 4 steps (or the iteration limit). The
// solution reached is written whatever the solver's last status: statistics().converged and the
// residual tell whether it met the tolerance. A closed surface cut open along a short slit, and a
// long tube, map much of themselves into a tiny region; triangles there can shrink below what the
// single-precision texture coordinates resolve and come out with no area or turned over.
// statistics() counts them on the coordinates as the caller's mesh holds them.
//
// Every failure (a corner outside the vertices, fewer than three vertices, all vertices at one
// point, a degenerate triangle, a boundary loop shorter than three edges, a negative genus, a closed
// or handled surface with cutting off, a genus other than 0 after cutting, no boundary of positive
// extent, a solve that gave a point that is not finite, a cancelled progress) returns false with
// the mesh unchanged.

#include <cstdint>

#include "bedrock/AppOutput.h"
#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "bedrock/Matrix.h"
#include "bedrock/Progress.h"
#include "formwork/planar/ConjugateGradient.h"
#include "formwork/spatial/MeshCache.h"
#include "lattix/CompactMesh.h"
#include "lattix/Remap.h"

namespace vxGeom {

// One edge of a boundary loop.
struct boundaryEdge {
    std::int32_t from = -1;
    std::int32_t to = -1;
};

// A boundary edge before the loops are ordered: edge `edge` of `triangle` (corner edge to corner
// edge + 1).
struct unsortedEdge {
    std::int32_t from = -1;
    std::int32_t to = -1;
    std::int32_t triangle = -1;
    std::uint8_t edge = 0;
    std::uint8_t inLoop = 0;
};

// A triangle of the system: three mesh vertices and their free indices (-1 for a fixed vertex).
struct triIndices {
    std::int32_t v[3] = {-1, -1, -1};
    std::int32_t free[3] = {-1, -1, -1};
};

using BoundaryLoops = vx::vector<vx::vector<boundaryEdge>>;

// What the last flatten found.
struct FlattenStatistics {
    int genus = -1;           // after cutting, when the surface was cut
    bool cut = false;         // the working copy was cut into a disk
    int unknowns = 0;         // 2V - 4
    int iterations = 0;       // conjugate-gradient steps taken
    // The preconditioner the solve ran with: 2 incomplete Cholesky, 1 diagonal, 0 none.
    int preconditioner = 0;
    int cgCode = 0;           // the solver's last status (ConjugateGradient::StatusCode)
    bool converged = false;
    double residual = 0.0;    // final |b - A x|_2 / |b|_2
    double setupSeconds = 0.0; // assembling the system and building the preconditioner
    double solveSeconds = 0.0; // the conjugate-gradient steps
    // Measured on what the caller's mesh received (its triangles and positions, the texture
    // coordinates as stored in single precision), over its triangles inside the layout: the angle
    // distortion over their corners, in radians (the mean and the largest |3D angle - 2D angle|),
    // and the triangles whose texture-coordinate area is not positive.
    double meanAngleDistortion = 0.0;
    double maxAngleDistortion = 0.0;
    int flippedTriangles = 0;
    // The caller's triangles across the cut of a surface that was cut into a disk: their corners
    // have the coordinates of different sides of the cut (per-vertex texture coordinates cannot
    // hold both), so they lie across the layout rather than in it. 0 without a cut.
    int seamTriangles = 0;
};

class GL_EXPORT reparameterizeMesh {
  public:
    // Keeps a reference to the mesh (which must outlive this object) and copies it.
    explicit reparameterizeMesh(CompactMesh& mesh);
    reparameterizeMesh(reparameterizeMesh const&) = delete;
    reparameterizeMesh& operator=(reparameterizeMesh const&) = delete;

    // With compaction off, a weld that changes the number of boundary loops is reverted.
    void enableMeshCompact(bool on) { m_compact = on; }
    // With cutting off, closed and handled surfaces are refused.
    void enableMeshCutSurface(bool on) { m_cutSurface = on; }
    // At most this many conjugate-gradient steps (0, the default: 2V - 4, one per unknown). A
    // solve stopped by the limit writes the solution it reached (statistics().converged false).
    void setIterationLimit(int steps) { m_iterationLimit = steps > 0 ? steps : 0; }

    // Runs the whole flattening; true when the caller's mesh received texture coordinates.
    bool flatten(vxUtil::Progress& progress);
    bool flatten();

    FlattenStatistics const& statistics() const { return m_statistics; }
    CompactMesh const& workingMesh() const { return m_working; }

    // ----- the steps, in the order flatten runs them
    // Drops the working copy's texture coordinates and normals and welds it; `remap` receives the
    // caller's vertex -> working vertex map.
    void prepareMesh(vxUtil::Progress& progress, Remap& remap);
    // The genus (-1 for a degenerate triangle, a loop shorter than three or a negative genus); the
    // boundary loops go to `loops`.
    int getMeshGenus(BoundaryLoops& loops);
    // The outer loop (largest extent) and its two extreme vertices in fixed[0], fixed[1]; -1 when no
    // loop has a positive extent.
    int getExtremeVerts(BoundaryLoops& loops, int* fixed);
    // The rotation that takes the outer loop's plane normal (made orthogonal to the fixed pair's
    // direction) to the z axis.
    vxLinear::AffineMatrix determineRotMatrix(vx::vector<boundaryEdge>& outer, int* fixed);
    // Every working vertex rotated by determineRotMatrix.
    void rotateAndProject(vx::vector<boundaryEdge>& outer, vx::vector<vxLinear::Point>& points, int* fixed);
    // Free indices 0, 1, ... in vertex order; -1 for the two fixed vertices.
    void buildFreeToCompleteMapping(vx::map<int, int>& freeIndex, int* fixed);
    // Triangulates every loop but the outer one into `holes` (corners reversed, so they turn as the
    // surface does); the mesh is not changed.
    void fillHoles(BoundaryLoops& loops, int outer, vx::map<int, int>& freeIndex, vx::vector<triIndices>& holes);
    // Adds the rows of free vertex j: setupTriangle for each mesh triangle and hole triangle at j,
    // rotated so that j comes first.
    void setupVertexCG(int j, vx::vector<vxLinear::Point> const& points, vx::vector<int> const& freeOf,
                       vx::vector<triIndices> const& holes, vx::vector<int> const& holesAt,
                       vx::vector<int> const& holesStart, MeshAdjTris const& adj, SparseMatrix& A, NVector& b);
    // The conformal terms of triangle (j, k, l) in j's two rows (nothing for a degenerate corner).
    void setupTriangle(int j, int k, int l, vx::vector<vxLinear::Point> const& points,
                       vx::vector<int> const& freeOf, SparseMatrix& A, NVector& b);
    // Sets up and solves the system; uv gets one 2D point per working vertex, the solution reached
    // whether or not the solve converged. False when cancelled.
    bool doCG(vx::vector<vxLinear::Point> const& points, vx::map<int, int> const& freeIndex,
              vx::vector<triIndices> const& holes, int* fixed, vx::vector<vxLinear::Point2>& uv,
              vxUtil::Progress& progress);
    // Scales uv into the unit square and writes it to the caller's mesh through `remap`. False,
    // nothing written, when a point is not finite or the points span no area in either direction.
    bool applyUvsToMesh(vx::vector<vxLinear::Point2>& uv, Remap const& remap);

    // ----- checks
    // True (and an error line) when triangle i of the working mesh repeats a corner; the corners
    // go to `corners` when given.
    bool testDegenerate(int i, int* corners);
    // Edge k of triangle i against triangle j: sets neighbours[k] to j when j holds the edge
    // reversed; true (and an error line) when j holds it in the same direction, or holds both ends
    // once a neighbour is set.
    bool compareTriangles(int k, int i, int j, int* neighbours);
    // The boundary edges of the working mesh, found through its adjacency; numTris receives the
    // triangle count. Returns the edge count (boundary edges + 3 numTris) / 2, or -1 for a
    // degenerate, reversed or non-manifold triangle or a cancelled progress.
    int findBoundaryEdges(int& numTris, vx::vector<unsortedEdge>& edges, vxUtil::Progress& progress);
    // Chains the edges into loops; the number of loops, or -1 for a degenerate or open loop.
    int orderBoundaries(vx::vector<unsortedEdge>& edges, BoundaryLoops& loops);

  private:
    void measureDistortion(Remap const& remap);

    CompactMesh* m_mesh;
    CompactMesh m_working;
    SimpleMeshCache m_cache;
    vxOS::AppOutput& m_output;
    bool m_compact = true;
    bool m_cutSurface = true;
    int m_iterationLimit = 0;
    FlattenStatistics m_statistics;
};

} // namespace vxGeom
