#include "ElementAttributeSlots.h"

int compareWaveValue(vxGeom::TopoMeshVertex const& a, vxGeom::TopoMeshVertex const& b) {
    if (a == b) return 0;
    // One difference in one precision decides both directions: a rounded difference changes sign
    // exactly when its operands swap, so the answer for (b, a) is always the negation of the
    // answer for (a, b).
    double const difference = double(getVertexWaveValue(a)) - double(getVertexWaveValue(b));
    if (difference > 1e-6) return 1;
    if (difference < -1e-6) return -1;
    // Within the tolerance (or not comparable): the vertex created first is the lower one.
    return a < b ? -1 : 1;
}

double edgeLength(vxGeom::TopoMeshEdge e) { return e->vector().length(); }
