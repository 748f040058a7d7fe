#pragma once
// Bad saddle removal: every wedge deepest of a saddle must be adjacent to the saddle, must not be a
// saddle itself and must carry the deepest type of its wedge's direction; boundary saddles that
// only separate two extrema of one kind are removed.

#include "MSC/MSCImp.h"

namespace Gridlane {

// The step: clears the visited flags, repairs the deepests of every saddle and removes the
// unnecessary boundary saddles. Returns 0.
GL_EXPORT int RemoveBadSaddles(MSCImp& complex);
GL_EXPORT void ClearVisitedFlags(MSCImp& complex);
// Every vertex of type 6, in mesh order (the list is cleared first).
GL_EXPORT void CollectSaddles(MSCImp& complex, vx::list<vxGeom::TopoMeshVertex>& saddles);
// Replaces every deepest that is a saddle; boundary saddles next to a saddle are made regular and
// dropped from the list. Throws "The deepest is a saddle" when one remains.
GL_EXPORT void DisturbSaddleDeepest(MSCImp& complex, vx::list<vxGeom::TopoMeshVertex>& saddles);
// Repairs until every listed saddle passes IsSaddleDeepestsValid; throws after a bounded number of
// rounds when the repairs do not settle.
GL_EXPORT void FixSaddleDeepests(MSCImp& complex, vx::list<vxGeom::TopoMeshVertex>& saddles);
// FixSaddleDeepests on v (when it is a saddle) and the saddles of its one-ring.
GL_EXPORT void FixSaddleDeepestsAtVertex(MSCImp& complex, vxGeom::TopoMeshVertex v);
// 0 when every deepest is valid, else the type of the first bad deepest (stored in bad). Throws
// "The saddle deepest is splitted" when a deepest is no longer joined to the saddle.
GL_EXPORT int IsSaddleDeepestsValid(MSCImp& complex, VertexStar const* star, vxGeom::TopoMeshVertex& bad);
// Another deepest from the wedge's own vertices, beyond the saddle in the wedge's direction and
// strictly between the deepests of the neighbouring wedges; null when there is none.
GL_EXPORT vxGeom::TopoMeshVertex FindAlternativeDeepest(MSCImp& complex, VertexStar const* star, Wedge const& wedge,
                                                        int wedgeIndex);
GL_EXPORT void FindFaceAndEdgeAtDeepest(MSCImp& complex, VertexStar const* star, Wedge const& wedge,
                                        vxGeom::TopoMeshFace& face, vxGeom::TopoMeshEdge& edge);
// Splits the edge at its midpoint, keeps the stars of saddles at its ends consistent and appends
// the new vertex to the wedge. The new vertex.
GL_EXPORT vxGeom::TopoMeshVertex SplitEdgeForDeepest(MSCImp& complex, Wedge& wedge, vxGeom::TopoMeshFace face,
                                                     vxGeom::TopoMeshEdge edge);
GL_EXPORT void RemoveUnnecessaryBoundarySaddles(MSCImp& complex);
// The star's vertex becomes regular with the mean wave value of its ring; the star is freed.
GL_EXPORT void MakeSaddleRegular(MSCImp& complex, VertexStar* star);
GL_EXPORT bool RemoveBoundarySaddleWithSaddleDeepest(MSCImp& complex, VertexStar* star);
// a lies strictly inside the cyclic interval running upward from b to c.
GL_EXPORT bool IsInCyclicInterval(int a, int b, int c);

} // namespace Gridlane
