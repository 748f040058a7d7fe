#pragma once
// Dense outlines of flat faces, thinned toward the tessellation's guideline (namespace tess).
//
// An outline given with corners far closer together than the guideline (a disc of 100,000 corners
// whose sides are a few thousandths of a guideline long) hands every later stage its tiny sides:
// the wave lengths near the rim shrink to them and the face count of the run grows by orders of
// magnitude. tess::coarsenDenseOutlines removes such corners from the boundary of flat faces of
// many corners, keeping the shape: a run of removed corners is replaced by one side at most the
// guideline long that stays within kOutlineShapeTolerance of that side's length of every corner
// it replaces.
//
// A corner is kept when it marks something:
// - it is not a plain boundary corner of one face (a vertex with other faces, or an inner side,
//   or one the loop passes twice);
// - one of its sides is not far shorter than the guideline (kDenseSideFactor), so ordinary
//   outlines are never touched;
// - the outline turns there by more than kOutlineCornerDegrees;
// - one of its sides carries a feature curve or a collapsed chain of edges;
// - its origin records mark it (a vertex the host marked);
// - the caller names it (`kept`: the vertices the host's direction constraints name, say).
// A face keeps at least kLeastOutlineCorners corners, and a face whose thinned outline would
// cross itself, or is not flat, is left as it is.
//
// Removed vertices free their origin records and leave the mesh's vertex list (the others keep
// their order; per-vertex data numbered in mesh order must follow the vertex records, by their
// creation serials). The rebuilt face keeps its attribute slots, its kept sides their attributes
// and twins. Time and memory grow linearly with the outline.
// Preconditions: a twinned half-edge mesh; length is the tessellation's edge-length guideline.
// Single-threaded.

#include "bedrock/Containers.h"
#include "lattix/TopoMesh.h"

namespace tess {

// Only faces of more corners than this are thinned.
constexpr int kDenseOutlineCorners = 8;
// A corner may go only when both its sides are shorter than this many guidelines.
constexpr double kDenseSideFactor = 0.2;
// A new side stays this close (a share of its own length) to every corner it replaces.
constexpr double kOutlineShapeTolerance = 0.02;
// Corners where the outline turns by more than this (degrees) stay.
constexpr double kOutlineCornerDegrees = 20.0;
// A thinned face keeps sides no longer than its perimeter over this count.
constexpr int kLeastOutlineCorners = 8;
// One new side replaces at most this many sides (bounds the work per side).
constexpr int kMostSidesReplaced = 512;

// Thins the dense boundary outlines of flat faces; returns the number of vertices removed.
// length <= 0 or not finite does nothing.
int coarsenDenseOutlines(vxGeom::TopoMesh& mesh, double length,
                         vx::vector<vxGeom::TopoMeshVertex> const& kept = vx::vector<vxGeom::TopoMeshVertex>());

} // namespace tess
