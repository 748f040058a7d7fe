#pragma once
// Vertex classification (the first step of the complex): every vertex of the working mesh is
// typed by the wave field as regular, maximum, minimum, saddle or monkey saddle; saddles and
// monkey saddles get a vertex star. Vertices at sharp creases whose neighbourhood is not a disc
// (or an annulus) are marked bridge vertices first and are never made saddles.

#include "MSC/MSCImp.h"

namespace Gridlane {

// Bridge detection (90 degrees, 4 rings), then buildVertexStar on every vertex in mesh order.
GL_EXPORT void classifyAllVertices(MSCImp& complex);

// Marks as bridge vertices the ends of edges sharper than angle (degrees) whose neighbourhood
// (within the radius reached by the given number of rings) fails the Euler test. A neighbourhood
// whose boundary walk is broken is logged and taken as a bridge. Logs "numBridgeVertices = %d".
GL_EXPORT void detectBridgeVertices(MSCImp& complex, double angle, int rings);

// The Euler characteristic of a patch (faces, edges, vertices) with its non-manifold parts removed
// and every boundary loop capped: 2 exactly for a disc-like (or annulus-like) patch. The three
// lists are rewritten when parts are removed; the boundary loops are appended to loops. Throws
// "Error!%d" (a loop shorter than 3 edges) or "Error!" (a loop that does not close).
GL_EXPORT void EulerCharacters(MSCImp& complex, vx::vector<vxGeom::TopoMeshFace>& faces,
                               vx::vector<vxGeom::TopoMeshEdge>& edges, vx::vector<vxGeom::TopoMeshVertex>& vertices,
                               vx::vector<vx::vector<vxGeom::TopoMeshEdge>>& loops, int& characteristic,
                               int& boundaryCount);

// Builds v's wedges (rebuilding v's own star when it has one), writes v's type and attaches the
// star when v is a saddle or monkey saddle that is not a bridge. Returns the star; the caller frees
// it when v's star slot does not hold it.
GL_EXPORT VertexStar* buildVertexStar(MSCImp& complex, vxGeom::TopoMeshVertex v);

} // namespace Gridlane
