#pragma once
// Monkey saddle splitting: every interior vertex with six or more wedges is split into saddles of
// four wedges by refining the mesh next to it and making one of the new vertices a saddle.

#include "MSC/MSCImp.h"

namespace Gridlane {

// The step: walks the mesh's vertices (new ones included) and splits every monkey saddle until it
// has at most four wedges. A monkey saddle that cannot be split (a deepest of wedge 1 or 4 on the
// boundary, no spoke to split, no candidate that takes the saddle's place) becomes a regular
// vertex.
GL_EXPORT void SplitMonkeySaddles(MSCImp& complex);

// The spoke of v to split (strictly between the deepests of wedges 1 and 4, shortest in the
// tangent plane) and its midpoint; false when there is none.
GL_EXPORT bool chooseMonkeySplitEdge(MSCImp& complex, vxGeom::TopoMeshVertex v, VertexStar const& star,
                                     vxGeom::TopoMeshEdge& s1, vxGeom::TopoMeshEdge& s4, vxGeom::TopoMeshEdge& s,
                                     vxLinear::Point& p, int& i1, int& i4);

// Makes candidate c (a new vertex next to v) a saddle of four wedges unless its own classification
// gives it a star; false when the types around c forbid it. p1 and p4 receive the positions of
// the deepests of v's wedges 1 and 4 in their wedges' vertex lists.
GL_EXPORT bool tryMakeSplitSaddle(MSCImp& complex, vxGeom::TopoMeshVertex v, vxGeom::TopoMeshVertex c,
                                  VertexStar const& star, int& p1, int& p4);

} // namespace Gridlane
