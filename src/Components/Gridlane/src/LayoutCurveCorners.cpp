#include "LayoutCurveCorners.h"

#include <algorithm>
#include <array>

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

bool isBorderNode(MSCResult const& layout, int node) {
    TopoMeshVertex const v = layout.nodes[at(node)].vertex;
    return v && v->onBoundary();
}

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

int countFlatCurveCorners(MSCResult const& layout) {
    if (layout.status != 0) return 0;
    int flat = 0;
    for (int p = 0; p < int(layout.patches.size()); ++p)
        for (int k = 0; k < 4; ++k) flat += isFlatCurveCorner(layout, p, k) ? 1 : 0;
    return flat;
}

int turnSidesAtFlatCurveCorners(MSCResult& layout, vxGeom::TopoMesh& mesh, WorkingEdgeSplit const& splitEdge) {
    if (layout.status != 0) return 0;
    int turned = 0;
    // Every turn leaves the corners of its two patches at curve and border nodes at least
    // kTurnedCornerLeast and takes a flat one away, so the count of flat corners falls; the
    // passes end.
    for (bool again = true; again;) {
        again = false;
        for (int p = 0; p < int(layout.patches.size()); ++p)
            for (int k = 0; k < 4; ++k) {
                if (!isFlatCurveCorner(layout, p, k)) continue;
                struct Option {
                    int side;
                    int gaining;
                    SideTurnChoice choice;
                };
                vx::vector<Option> options;
                // The two sides away from the corner: across k + 1 -> k + 2 the corner is h2 of the
                // hexagon, across k + 2 -> k + 3 it is h1.
                for (int s : {(k + 1) % 4, (k + 2) % 4}) {
                    std::array<int, 6> nodes;
                    int q = -1;
                    if (alongCurve(layout.patches[at(p)].side[s]) || !patchPairNodes(layout, p, s, nodes, q)) continue;
                    int const gaining = s == (k + 1) % 4 ? 2 : 1;
                    std::array<HexagonCorner, 6> hexagon;
                    bool distinct = true;
                    for (int i = 0; i < 6; ++i) {
                        int const node = nodes[at(i)];
                        hexagon[at(i)].position = layout.nodes[at(node)].vertex->point();
                        hexagon[at(i)].valence = layout.nodes[at(node)].valence;
                        hexagon[at(i)].border = isBorderNode(layout, node) || isCurveNode(layout, node);
                        for (int j = 0; j < i; ++j) distinct &= nodes[at(j)] != node;
                    }
                    if (!distinct) continue;
                    SideTurnChoice const choice = chooseSideTurn(hexagon, gaining);
                    if (choice.turn != SideTurn::eKeep) options.push_back({s, gaining, choice});
                }
                // The turn that makes fewer irregular nodes first, then the one with the better
                // corners; the other when no path runs for it.
                std::stable_sort(options.begin(), options.end(), [](Option const& x, Option const& y) {
                    if (x.choice.irregular != y.choice.irregular) return x.choice.irregular < y.choice.irregular;
                    return x.choice.after > y.choice.after;
                });
                for (Option const& o : options) {
                    bool const ok = turnPatchPair(layout, mesh, p, o.side, o.gaining, splitEdge);
                    if (ok) {
                        ++turned;
                        again = true;
                        break;
                    }
                }
            }
    }
    return turned;
}

} // namespace Gridlane
