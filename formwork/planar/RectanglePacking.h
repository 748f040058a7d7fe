#pragma once
// Packing of rectangles without overlap into the unit square: largest first into a guillotine tree
// of two-way splits, all shrunk by a fixed factor while they do not fit, then scaled up to fill
// the square when room is left. Progress lines go to the debug channel.

#include "bedrock/Containers.h"
#include "bedrock/Geometry.h"

namespace vxGeom {

// One attempt at the given sizes, in vector order: true when all were placed, each rectangle then
// replaced by its place. False as soon as one cannot be placed (the earlier ones are already
// replaced), or at once, nothing changed, when the last rectangle's extent (larger side) exceeds 1
// or a size is negative or not finite. An empty list is packed (true).
GL_EXPORT bool pack(vx::vector<vxLinear::Range2d>& rects);

// Places all rectangles, shrinking them all by 0.499^(1/stepsPerHalving) per failed attempt
// (stepsPerHalving below 1 counts as 1), then scales the layout up about the origin when its
// extent is below 1/1.01. On return each rectangle holds its final place and the result is true.
// Refused (false, nothing changed): a negative or non-finite size, or no fit within the attempt
// limit (sizes shrunk below 0.499^64 of the start).
GL_EXPORT bool pack(vx::vector<vxLinear::Range2d>& rects, int stepsPerHalving);

} // namespace vxGeom
