#pragma once
// The topology of a set of cells of a complex taken as a surface of its own: corners, sides and
// cells counted once each, and the loops of sides that bound one cell only. A step that removes
// cells compares the measure before and after: a removal that changes it opens or closes the
// surface the cells stand for.

#include <cstdint>
#include <unordered_set>

#include "MSC/MSCImp.h"

namespace Gridlane {

struct LayoutTopology {
    std::int64_t euler = 0; // corners - sides + cells
    int boundaryLoops = 0;  // connected runs of sides with one cell beside them
    bool operator==(LayoutTopology const&) const = default;
};

// The topology of the cells that are not in leftOut. A side listed twice by one cell (a slit) is
// inside it. Preconditions: every cell's nodes and arcs are live records of one complex.
GL_EXPORT LayoutTopology MeasureLayoutTopology(vx::vector<MSCCell*> const& cells,
                                               std::unordered_set<MSCCell const*> const& leftOut = {});

} // namespace Gridlane
