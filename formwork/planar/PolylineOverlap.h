#pragma once
// Where two polylines run along each other within a tolerance: the longest stretch of the second
// polyline B that stays within the tolerance of the first polyline A, as a parameter interval on
// each, with its length along B, the area between the two (a deviation measure), the largest gap
// and whether B runs against A's direction.

#include "bedrock/Geometry.h"
#include "formwork/planar/PolylineDecimation.h"
#include "lattix/Polyline.h"

namespace vxGeom {

// Every segment of A is matched against the segments of B (their boxes from B's cache), giving
// a piece: the stretch of the A segment within `tolerance` of B and the matching stretch of B.
// Consecutive pieces join into a run while their B intervals lie within a tenth of B's domain of
// each other (and, with `directional`, run the same way); the run of greatest length along B wins.
// Interval ends within `snap` of a domain end (measured between the points) move to that end.
// False when nothing matches; the outputs are written only when the result is true.
GL_EXPORT bool overlap(Polyline const& a, Polyline const& b, PolylineBBoxCache& bBoxes, double tolerance, double snap,
                       bool directional, vxLinear::Range1d& aInterval, vxLinear::Range1d& bInterval, double& area,
                       double& gap, double& length, bool& reversed);
// The same with a box cache of B built for the call.
GL_EXPORT bool overlap(Polyline const& a, Polyline const& b, double tolerance, double snap, bool directional,
                       vxLinear::Range1d& aInterval, vxLinear::Range1d& bInterval, double& area, double& gap,
                       double& length, bool& reversed);

} // namespace vxGeom
