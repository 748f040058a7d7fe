#include "LayoutCurveCorners.h"

#include "ElementAttributeSlots.h"
#include "FeatureEdges.h"
#include "ProcessMSC.h"

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshVertex;

namespace Gridlane {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// A vertex off the border on a feature curve.
bool onCurve(TopoMeshVertex v) { return v && !v->onBoundary() && isFeatureVertex(v); }

bool isCurveNode(MSCResult const& layout, int node) { return onCurve(layout.nodes[at(node)].vertex); }

// Every working edge of the chain lies on a feature curve.
bool alongCurve(vx::vector<TopoMeshVertex> const& chain) {
    if (chain.size() < 2) return false;
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        TopoMeshEdge const e = vxGeom::TopoMesh::findEdge(chain[i], chain[i + 1]);
        if (!e || !isFeatureEdge(e)) return false;
    }
    return true;
}

bool isFlatCurveCorner(MSCResult const& layout, int p, int k) {
    int const n = layout.patches[at(p)].corner[k];
    return n >= 0 && isCurveNode(layout, n) && patchCornerValue(layout, p, k) < kFlatCurveCorner;
}

} // namespace

int countFlatCurveCorners(MSCResult const& layout) { return countPatchCorners(layout, isFlatCurveCorner); }

int turnSidesAtFlatCurveCorners(MSCResult& layout, vxGeom::TopoMesh& mesh, WorkingEdgeSplit const& splitEdge) {
    // Nodes on curves and on the border stay on them: their corners decide. Two patches whose
    // shared side runs along a curve lie on its two sides and are not cut again.
    auto const fixed = [](MSCResult const& l, int node) { return isBorderNode(l, node) || isCurveNode(l, node); };
    return turnSidesAtCorners(layout, mesh, splitEdge, isFlatCurveCorner, fixed, alongCurve, kCurveTurnInteriorLeast);
}

} // namespace Gridlane
