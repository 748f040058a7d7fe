#pragma once
// Boundary paths: after the interior separatrices, the stretches of the mesh boundary that carry
// no arc are covered. Regions of faces touching an uncovered stretch first lose boundary extrema
// of the wrong parity and turn deepests shared by several saddles into extrema; then every
// boundary loop is walked from critical vertex to critical vertex and each uncovered segment is
// covered by boundary arcs, a boundary saddle being inserted between two extrema where needed.

#include <set>

#include "MSC/MSCImp.h"

namespace Gridlane {

// One uncovered boundary stretch and the faces that reach it without crossing an arc (alive only
// while the regions are processed).
class GL_EXPORT BoundaryRegion {
  public:
    // Fills the region from the seed face; its free boundary half-edges are left marked visited.
    BoundaryRegion(MSCImp* complex, vxGeom::TopoMeshFace seed);

    // The boundary nodes at the final ends of the region's border arcs.
    void collectBoundaryEnds();
    // With exactly two boundary ends: when the count of (non-corner) boundary extrema inside has
    // the wrong parity for them, every boundary extremum inside becomes regular.
    void removeBoundaryExtremaByParity();
    // Turns every interior deepest shared by two or more saddles into an extremum joined to each
    // of them by a two-vertex arc; true when any was made.
    bool addArcsWithTwoVertices();

    vx::vector<vxGeom::TopoMeshVertex> m_interiorVertices;
    vx::vector<vxGeom::TopoMeshEdge> m_innerEdges;
    vx::vector<vxGeom::TopoMeshFace> m_faces;
    vx::vector<vxGeom::TopoMeshVertex> m_boundaryVertices;
    vx::vector<vxGeom::TopoMeshEdge> m_freeBoundaryEdges;
    std::set<MSCArc*, ByCreation> m_arcs;
    std::set<MSCNode*, ByCreation> m_boundaryEnds;
    MSCImp* m_msc;
};

// The step: the regions, then the loops.
GL_EXPORT void TraceBoundaryPaths(MSCImp& complex);
GL_EXPORT void ProcessBoundaryRegions(MSCImp& complex);
// Walks every boundary loop and covers its uncovered segments; returns the mesh's vertex count.
// A loop without a critical vertex is skipped with a log line.
GL_EXPORT int SupplementBoundarySaddleAndPaths(MSCImp& complex);
// a + (b - a) / 2 on a loop of n, a before b going forward.
GL_EXPORT int MiddleLoopIndex(int a, int b, int n);

} // namespace Gridlane
