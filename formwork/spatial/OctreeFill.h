#pragma once
// Sorting a mesh's triangles or line segments into the leaves of its vertex octree: for every
// leaf, the items that meet the leaf's box. The items are split over the threads of the shared
// pool; each thread collects (leaf, item) pairs, and the per-leaf lists are built from all pairs
// in one step, every list in ascending item order.

#include "lattix/CompactMesh.h"
#include "lattix/Octree.h"

namespace vxGeom {

// (leaf index, item index).
struct IntPair {
    int first;
    int second;
};

// Fills out with, for every leaf of the octree, the triangles that meet it (the exact box-triangle
// test, on the leaf's box widened by a millionth of the root box so that rounding never loses a
// triangle that touches the leaf). An octree without leaves gives an empty out. Logs
// "OctreeTris:  Partitioned %d triangles into %d voxels in %.3f seconds.\n             (%.2f
// coherence, %.2f voxels/tri, %.0f tri/sec)\n" (ratios 0 for a mesh without triangles).
GL_EXPORT void computeOctreeTris(CompactMesh const& mesh, Octree const& octree, OctreeTris& out);

// The same for the mesh's line segments; logs "OctreeLines:  Partitioned %d lines into %d voxels in
// %.3f seconds.\n             (%.2f coherence, %.2f duplication, %.0f tri/sec)\n".
GL_EXPORT void meshOctreeLines(CompactMesh const& mesh, Octree const& octree, OctreeLines& out);

} // namespace vxGeom
