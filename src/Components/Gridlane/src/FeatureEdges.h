#pragma once
// Feature edges of the working mesh and the curve segments they form.
//
// A feature edge is a half-edge without twin (the boundary) or one into which the cutting stage
// wrote a feature curve: an edge curve type (half-edge slot 11) above 1. Type 1 marks a flow curve
// (Gridlane::Interface::ctFlow), which is not a feature; 2 and above are feature curves
// (Gridlane::Interface::ctFeature is 2). Both half-edges of an inner edge carry the same type, so
// both answer alike.
//
// A vertex's feature edges are counted over its one-ring (oneRing: one half-edge per incident
// edge, a boundary vertex's two boundary edges included). A feature cross is a vertex with at
// least three of them. A curve segment is a maximal chain of feature edges between two feature
// crosses (or dead ends), or a closed loop of feature edges without a cross.
//
// Everything here runs on the pipeline's thread only: the walks use the mesh-wide edge visited
// marks (half-edge slot 9, set and cleared on both half-edges of an edge).

#include "bedrock/Containers.h"
#include "lattix/TopoMesh.h"

// True for a half-edge without twin or with a curve type above 1.
GL_EXPORT bool isFeatureEdge(vxGeom::TopoMeshEdge e);
// True at the first feature half-edge in the mesh's list of half-edges; false when there is none.
GL_EXPORT bool hasFeatureEdges(vxGeom::TopoMesh const& mesh);
// True for a boundary vertex, otherwise when a half-edge of its one-ring is a feature edge.
GL_EXPORT bool isFeatureVertex(vxGeom::TopoMeshVertex v);
// True for a vertex with at least three feature edges.
GL_EXPORT bool isFeatureCross(vxGeom::TopoMeshVertex v);
// Appends the feature half-edges of v's one-ring other than from and from's twin (all of them
// when from is null); true when v has more than two feature edges, from's edge counted.
GL_EXPORT bool featureEdgesAround(vxGeom::TopoMeshVertex v, vxGeom::TopoMeshEdge from,
                                  vx::vector<vxGeom::TopoMeshEdge>& out);

// A chain of feature edges grown from one feature half-edge. A plain record owned by value.
struct GL_EXPORT CurveSegment {
    // The walk from the start edge's origin ended at a feature cross.
    bool startsAtCross = false;
    // The walk from the start edge's destination ended at a feature cross.
    bool endsAtCross = false;
    // The chain closed on itself.
    bool closed = false;
    // The feature half-edge the segment was grown from.
    vxGeom::TopoMeshEdge startEdge;
    // The segment's half-edges in chain order (their directions are not aligned along the chain).
    vx::vector<vxGeom::TopoMeshEdge> edges;
    // Its vertices in chain order: one more than edges for an open chain, as many for a closed one.
    vx::vector<vxGeom::TopoMeshVertex> vertices;
    // The sum of the lengths of edges.
    double length = 0.0;

    CurveSegment() = default;
    explicit CurveSegment(vxGeom::TopoMeshEdge start) : startEdge(start) {}

    // 0 when closed; otherwise 3 when both ends are at crosses, 2 when one is, 1 when neither is
    // (an isolated segment).
    int type() const;

    // Fills the flags, both vectors and the length from the start edge by walking the feature
    // edges both ways, first from the start edge's origin, then from its destination. A walk stops
    // at a feature cross, at a vertex without another feature edge, at an edge already visited,
    // or back at the start edge (the chain is closed). Every edge taken is marked visited and left
    // marked. Expects the start edge marked visited already, as collectCurveSegments does.
    // Open: edges run from the far end of the first walk over the start edge to the far end of
    // the second; closed: the start edge, then around the loop, with the vertices from the start
    // edge's origin to its destination. Always returns true.
    bool trace();
};

// Cuts the mesh's feature edges into curve segments: out is cleared, then one segment is traced
// from every feature half-edge not yet visited, in the mesh's half-edge order. Logs the number of
// segments and their count by type. True when at least one segment was found. Leaves every edge
// visited mark clear.
GL_EXPORT bool collectCurveSegments(vxGeom::TopoMesh& mesh, vx::vector<CurveSegment>& out);
