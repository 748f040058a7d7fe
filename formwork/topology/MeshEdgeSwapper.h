#pragma once
// Edge swapping on a triangle mesh under veto rules, and the swap passes.
//
// A swapper decides for an inner edge whether to turn it to the other diagonal of its two
// triangles. Rules are callbacks on its veto signal, called with the half-edge and a shared veto
// flag that starts false; a rule sets the flag to forbid the swap and otherwise leaves it alone.
// Every connected rule runs, in connection order, also after an earlier one has vetoed. A swapper
// with no rule never swaps.
//
// The rules look at the half-edge e = o->d, its twin, and the corners opposite it: a, the origin of
// e's previous half-edge (the far corner of e's triangle), and b, the origin of the previous
// half-edge of e's twin (the far corner of the twin's triangle). Swapping replaces the triangles
// (o, d, a) and (d, o, b) by (d, a, b) and (o, b, a).

#include <memory>

#include "bedrock/Containers.h"
#include "bedrock/Signals.h"
#include "lattix/TopoMesh.h"

namespace vxGeom {

class GL_EXPORT MeshEdgeSwapper {
  public:
    using VetoSignal = vxRTB::Signal2Args<TopoMeshEdge, bool&>;

    // No signal yet.
    MeshEdgeSwapper();
    // Destroys the signal with its connections.
    virtual ~MeshEdgeSwapper();
    MeshEdgeSwapper(MeshEdgeSwapper const&) = delete;
    MeshEdgeSwapper& operator=(MeshEdgeSwapper const&) = delete;

    // The veto signal, created on the first call. Rules are added with addCallback, for example
    // a vxRTB::Function2ArgsGlobal<TopoMeshEdge, bool&> around one of the static rules below.
    VetoSignal& getVetoSignal();
    // Destroys the signal with its connections; the swapper has no rule afterwards.
    void clearVetoSignal();

    // True when e should be swapped: e has a twin, at least one rule is connected and none
    // vetoes. False for a null or twinless half-edge, and when there is no signal or nothing is
    // connected.
    virtual bool shouldSwap(TopoMeshEdge e);

    // The rules. Each vetoes (sets veto to true) or leaves the flag as it is; none clears it.
    // They expect two triangles joined by e; given a null or twinless half-edge they veto.

    // Vetoes when o and d are both on the boundary, or a and b are.
    static void preserveBoundary(TopoMeshEdge e, bool& veto);
    // Vetoes unless the swap strictly lowers the sum of the two angles opposite the edge: with
    // alpha, beta the angles at a and b (opposite e) and gamma, delta those at d and o (opposite
    // the other diagonal), vetoes when alpha + beta <= gamma + delta.
    static void minimizeOppositeAngleSum(TopoMeshEdge e, bool& veto);
    // Vetoes when a triangle after the swap is degenerate (no unit normal), or when the unit
    // normals of the two triangles after the swap are more than pi/2 apart.
    static void preventFoldover(TopoMeshEdge e, bool& veto);
    // Vetoes when the signed fold angle between the two triangles changes by 2.5 degrees
    // (0.04363323129985824 radians) or more through the swap, or when a triangle before or after
    // it is degenerate. The fold angle across P-Q between (P, Q, R) and (Q, P, S) is the angle
    // between their unit normals, negative when S lies above the plane of (P, Q, R).
    static void preserveFeatures(TopoMeshEdge e, bool& veto);

  private:
    std::unique_ptr<VetoSignal> m_signal;
};

// The most passes meshSwapEdgesRepeatedly runs. A rule set under which an edge keeps swapping
// back and forth (preserveBoundary alone, say) would never reach a pass without swaps; the passes
// stop here and the debug channel says so with
// "meshSwapEdgesRepeatedly: stopped after %d passes, %d swaps".
inline constexpr int meshSwapEdgesMaxPasses = 100;

// One pass: every half-edge in the list or set that has a twin is offered to the swapper in
// order, and swapped with TopoMesh::swapEdge when the swapper agrees. Swaps take effect at once,
// so later decisions see them. A swap the mesh refuses is not counted. Returns the number of
// swaps; when it is above zero one change notice of type 1 follows.
//
// Over all edges, the mesh's half-edges are walked in list order and each inner edge is offered
// once, through its half-edge that comes first in handle order. In a list, both half-edges of an
// edge are offered when both are listed; null handles are skipped.
GL_EXPORT int meshSwapEdgesOnce(TopoMesh& mesh, MeshEdgeSwapper& swapper);
GL_EXPORT int meshSwapEdgesOnce(TopoMesh& mesh, vx::vector<TopoMeshEdge> const& edges, MeshEdgeSwapper& swapper);
GL_EXPORT int meshSwapEdgesOnce(TopoMesh& mesh, vx::set<TopoMeshEdge, vx::less<TopoMeshEdge>> const& edges,
                                MeshEdgeSwapper& swapper);

// Passes of the same form until one swaps nothing, at most meshSwapEdgesMaxPasses of them.
// Returns the total number of swaps; when it is above zero one change notice of type 1 follows.
// Half-edges keep their records through swaps, so the list or set stays valid between passes.
GL_EXPORT int meshSwapEdgesRepeatedly(TopoMesh& mesh, MeshEdgeSwapper& swapper);
GL_EXPORT int meshSwapEdgesRepeatedly(TopoMesh& mesh, vx::vector<TopoMeshEdge> const& edges, MeshEdgeSwapper& swapper);
GL_EXPORT int meshSwapEdgesRepeatedly(TopoMesh& mesh, vx::set<TopoMeshEdge, vx::less<TopoMeshEdge>> const& edges,
                                      MeshEdgeSwapper& swapper);

} // namespace vxGeom
