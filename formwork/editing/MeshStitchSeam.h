#pragma once
// Sewing two boundary chains of a half-edge mesh into one seam.
//
// MeshStitchSeam walks the two chains side by side (a zip pass), inserting, moving and merging
// vertices until both have the same number of vertices at pairwise equal positions, and then
// glues them edge by edge, so the boundary edges become inner edges. `stitch` sews open chains,
// `stitchCircular` two whole boundary loops.
//
// Directions: "boundary order" follows the boundary half-edges (the walk of
// TopoMeshBoundaryIterator going forward). Of two chains, the first (F) is walked in boundary
// order and the second (S) against it, F's start facing S's start: the facing sides of two
// consistently oriented surfaces run that way. The vertices of F survive; those of S are moved
// onto F and removed by the gluing, each announced by the vertex-removed signal before it goes.
//
// The tolerance is a fraction of an edge's length: a vertex of S whose projection on F's current
// edge lands within it of the edge's end is matched to that end instead of inserting a vertex.
//
// Safeguards of the pass: before it, the inner edge of every ear on the chains (a boundary vertex
// whose one triangle holds both of its boundary edges) gets a vertex at its middle, so that two
// ears are never glued onto each other (which would fold two triangles together); an edge is not
// contracted where that would pinch the boundary, leave a vertex with two neighbours, or flip or
// flatten a triangle; and once F has reached its end, the S vertices left are spread evenly over
// F's last piece.
//
// Refusals: an end that is null or not on the boundary, chain ends that do not lie on one
// boundary loop (walked at most once round the loop), a zero-length chain (its two ends the same
// vertex), two loops that are one, and a loop broken by a non-manifold vertex make `stitch` and
// `stitchCircular` return false before anything changes. A mesh edit refused during the gluing
// (a merge that would give two edges between one pair of vertices, say), or a zip pass that does
// not reach the chains' ends within one step per edge of the two chains (which a sound pair
// always does), returns false with the chains partly sewn: edit a copy (as meshStitch does) when
// that must not happen.

#include <memory>

#include "bedrock/Signals.h"
#include "lattix/TopoMesh.h"

namespace vxGeom {

class MeshStitchSeamImpl;

class GL_EXPORT MeshStitchSeam {
  public:
    using VertexRemovedSignal = vxRTB::Signal1Args<TopoMeshVertex>;

    // The mesh is referenced: keep it alive while the object is used.
    explicit MeshStitchSeam(TopoMesh& mesh);
    ~MeshStitchSeam();
    MeshStitchSeam(MeshStitchSeam const&) = delete;
    MeshStitchSeam& operator=(MeshStitchSeam const&) = delete;

    // Raised for every vertex the gluing removes, before it is removed.
    VertexRemovedSignal& getVertexRemovedSignal() { return m_vertexRemoved; }

    // Chain A runs from a1 to a2 in boundary order, chain B from b1 to b2 against it, a1 facing
    // b1 and a2 facing b2. The chain with more edges is walked as F (A on a tie). With glue false
    // only the zip pass runs. Announces one change (type Connectivity) unless it refuses.
    bool stitch(TopoMeshVertex a1, TopoMeshVertex a2, TopoMeshVertex b1, TopoMeshVertex b2, double tolerance,
                bool glue);
    // a lies on one boundary loop, b on another; the loop with more edges survives (a's on a tie).
    // The seam starts at a and at the vertex of b's loop nearest to a.
    bool stitchCircular(TopoMeshVertex a, TopoMeshVertex b, double tolerance, bool glue);

    // True when the vertices of the first argument's chain or loop survived the last stitch.
    bool preservedA() const;
    // False when the last call refused before changing anything (see the header comment).
    bool changedMesh() const;

  private:
    VertexRemovedSignal m_vertexRemoved;
    std::unique_ptr<MeshStitchSeamImpl> m_impl;
};

// Splits the half-edge e = a->b of a triangle (a, b, c) at p and cuts the triangle from the new
// vertex to c, and likewise the triangle across e when e has a twin, so the mesh stays all
// triangles; returns the new vertex (null for a null e). The piece v->b is findEdge(v, b).
GL_EXPORT TopoMeshVertex meshSplitEdge(TopoMesh& mesh, TopoMeshEdge e, vxLinear::Point const& p);

} // namespace vxGeom
