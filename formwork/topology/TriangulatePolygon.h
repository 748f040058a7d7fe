#pragma once
// Triangulation of a closed 3D polygon by dynamic programming over its sub-chains.

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "bedrock/Progress.h"
#include "lattix/BitVector.h"

namespace vxGeom {

// Splits the closed polygon P0 ... P(n-1) (the last corner joined to the first) into n - 2
// triangles whose corners are polygon corners, by dynamic programming over the corner chains
// i ... j: each chain keeps the triangulation that first avoids folds (the largest smallest
// cosine between the unit normals of neighbouring triangles, a polygon side counting as 0 and a
// degenerate triangle as -1), then has the smallest total area; of equal choices the one with
// the smaller split corner wins.
//
// triangles is cleared, then holds the index triples (i, h, j) with i < h < j, so every triangle
// keeps the polygon's turning sense.
//
// forbidden, when given, holds n * n bits: bit p * n + q set forbids the corner pair (p, q). A
// triangle (i, h, j) is forbidden when the bit of (i, h), (h, j) or (j, i) is set; reversed pairs
// are not consulted, so forbid a diagonal in both directions. Bits beyond the vector's size count
// as clear. Forbidden pairs never make the call fail: when every choice of a sub-chain is
// forbidden, it is cut at its first inner corner (all diagonals forbidden give the fan about
// corner n - 1).
//
// progress, when given, is told the fraction done every 1000 evaluated candidates and may
// cancel the run; the result is then false and triangles empty. Otherwise the result is true. A
// polygon of fewer than three corners has no triangle: triangles stays empty and the result is
// true.
//
// Time grows with n^3 (n^3 / 6 candidate evaluations), memory with n^2 (about 22 n^2 bytes).
// Long polygons are solved in cache-sized tiles whose work is shared over vxUtil::ThreadPool::get();
// the result does not depend on the thread count. About 3 s for 2,000 corners on a busy
// 16-thread machine.
GL_EXPORT bool triangulatePolygon(vx::vector<vxLinear::Point> const& polygon, vx::vector<int>& triangles,
                                  BitVector* forbidden = nullptr, vxUtil::Progress* progress = nullptr);

} // namespace vxGeom
