#pragma once
// Separatrix path tracing: from every wedge of every saddle a path runs along mesh edges, upward
// from an ascending wedge to a maximum, downward from a descending wedge to a minimum; it ends at
// an extremum, at an existing node, or where it meets an earlier path of its direction (a
// junction is made there). Each path becomes an arc from the saddle's node.
//
// The crossing list (the vertices of opposite-direction paths beside which the current path was
// diverted) is process-wide: one complex traces at a time.

#include "MSC/MSCImp.h"

namespace Gridlane {

// Step classes of a candidate q seen from the path's current vertex p.
enum PathStepClass : int {
    eStepFree = 0,
    eStepSameArc = 1,
    eStepSaddle = 2,
    eStepOtherDirectionPath = 3,
    eStepOtherDeepest = 4,
    eStepOtherExtremum = 5,
};

// Ascending paths of the saddles in list order (lowest first), then descending paths after
// reversing the list, which stays in descending order.
GL_EXPORT void TraceMSCPaths(MSCImp& complex, vx::list<VertexStar>& saddles);
GL_EXPORT void TraceAscendingPaths(MSCImp& complex, vx::list<VertexStar>& saddles);
GL_EXPORT void TraceDescendingPaths(MSCImp& complex, vx::list<VertexStar>& saddles);
// Traces the path of wedge j of saddle s. Returns the arc, or null when the path found no way on
// and deleteOnFailure is set (the arc is then deleted; otherwise the open arc is returned).
GL_EXPORT MSCArc* TraceSinglePath(MSCImp& complex, vxGeom::TopoMeshVertex s, int j, bool ascending,
                                  bool deleteOnFailure, bool useStraightFallback);
// Appends v to the arc and either ends the path at v (true) or finds the next vertex (v, null when
// there is no way on).
GL_EXPORT bool TraceSinglePathStep(MSCImp& complex, vxGeom::TopoMeshVertex& v, MSCArc* arc, bool ascending,
                                   bool findNext, bool useStraightFallback);
GL_EXPORT vxGeom::TopoMeshVertex FindNextPathVertex(MSCImp& complex, vxGeom::TopoMeshVertex v, int j, MSCArc* arc,
                                                    bool ascending, bool useStraightFallback);
GL_EXPORT int ClassifyStep(MSCImp& complex, vxGeom::TopoMeshVertex p, vxGeom::TopoMeshVertex q, bool ascending);
// True when stepping onto q would connect the arc's saddle a second time to the same extremum.
GL_EXPORT bool WouldRepeatConnection(MSCImp& complex, vxGeom::TopoMeshVertex v, vxGeom::TopoMeshVertex q,
                                     MSCArc* arc);

} // namespace Gridlane
