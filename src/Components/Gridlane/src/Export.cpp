#include "Export.h"
#include "UntangleQuads.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <functional>
#include <unordered_map>

#include "Diagnostics.h"
#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "FeatureEdges.h"
#include "InputCorners.h"
#include "InterfaceImp.h"
#include "Log.h"
#include "VertexOrigin.h"

ExportedAttributeCounts exportedAttributeCounts(int phase) {
    switch (phase) {
    case 3: case 54: case 57:
        return {1, 0, 0};
    case 8: case 13: case 14:
        return {4, 0, 1};
    case 9: case 25:
        return {7, 0, 0};
    case 10:
        return {7, 0, 1};
    case 11: case 12: case 26: case 27: case 28:
        return {1, 0, 1};
    case 16: case 17: case 18: case 19: case 21: case 22: case 23: case 24:
        return {1, 0, 0};
    case 20:
        return {0, 6, 1};
    case 30: case 31: case 32:
        return {3, 0, 0};
    case 48:
        return {3, 0, 1};
    case 56: case 58: case 59:
        return {3, 0, 0};
    default:
        if (phase >= 33 && phase <= 47) return {3, 0, 3};
        return {};
    }
}

namespace {

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;

constexpr double kUnset = static_cast<double>(FLT_MAX);

// The half-edges of a vertex's one-ring (for a boundary vertex, last the boundary half-edge that
// runs into it).
void ringEdges(TopoMeshVertex v, vx::vector<TopoMeshEdge>& out) {
    vx::vector<TopoMeshVertex> neighbours;
    out.clear();
    oneRing(v, neighbours, out);
}

// The faces around a vertex, one per outgoing half-edge in fan order.
void fanFaces(TopoMeshVertex v, vx::vector<TopoMeshFace>& out) {
    vx::vector<TopoMeshEdge> opposite;
    out.clear();
    faceFan(v, out, opposite);
}

void directionsOf(TopoMeshVertex v, double d[6]) { getVertexDirections(v, d[0], d[1], d[2], d[3], d[4], d[5]); }

// Numbers the mesh's vertices 0 to n-1 in mesh order.
class VertexNumbers {
  public:
    explicit VertexNumbers(vxGeom::TopoMesh const& mesh) {
        m_numbers.reserve(static_cast<std::size_t>(mesh.numVertices()));
        int i = 0;
        for (TopoMeshVertex v : mesh.vertices()) m_numbers.emplace(v.get(), i++);
    }
    int operator()(TopoMeshVertex v) const {
        auto it = m_numbers.find(v.get());
        return it == m_numbers.end() ? -1 : it->second;
    }

  private:
    std::unordered_map<vxGeom::TopoMeshVertexRecord const*, int> m_numbers;
};

// The mean over the faces around v of the absolute first or second value of a per-face pair; a
// face the function cannot analyse counts 0. No face: 0 / 0.
float meanFaceCurl(TopoMeshVertex v, std::function<bool(TopoMeshFace, double&, double&)> const& curls, bool second,
                   vx::vector<TopoMeshFace>& scratch) {
    fanFaces(v, scratch);
    float sum = 0.0f;
    for (TopoMeshFace f : scratch) {
        double c1 = 0.0, c2 = 0.0;
        if (curls(f, c1, c2)) sum += static_cast<float>(std::fabs(second ? c2 : c1));
    }
    return sum / static_cast<float>(scratch.size());
}

void exportArcs(InterfaceImp& imp, Gridlane::MSC const& complex, VertexNumbers const& numbers, bool allInFirst) {
    complex.visitArcs([&](bool ascending, TopoMeshVertex const* arcVertices, int count) {
        int const type = (allInFirst || ascending) ? 0 : 1;
        vx::vector<int> indices;
        vx::vector<double> coordinates;
        indices.reserve(static_cast<std::size_t>(count));
        coordinates.reserve(3 * static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k) {
            indices.push_back(numbers(arcVertices[k]));
            vxLinear::Point const& p = arcVertices[k]->point();
            coordinates.push_back(p.x);
            coordinates.push_back(p.y);
            coordinates.push_back(p.z);
        }
        imp.arcVertexCounts[type].push_back(count);
        imp.arcVertices[type].push_back(std::move(indices));
        imp.arcCoordinates[type].push_back(std::move(coordinates));
        ++imp.numArcs[type];
    });
}

void exportPoints(InterfaceImp& imp, vxLinear::Point const& problem, vxLinear::Point const& end,
                  vx::vector<vxLinear::Point> const& region) {
    imp.problemPoint = problem;
    imp.endPoint = end;
    imp.numRegionPoints = static_cast<int>(region.size());
    imp.regionPoints.clear();
    imp.regionPoints.reserve(3 * region.size());
    for (vxLinear::Point const& p : region) {
        imp.regionPoints.push_back(p.x);
        imp.regionPoints.push_back(p.y);
        imp.regionPoints.push_back(p.z);
    }
}

} // namespace

void InterfaceImp::clearExportedData() {
    numVertexAttributes = 0;
    numEdgeAttributes = 0;
    numFaceAttributes = 0;
    for (int t = 0; t < 3; ++t) {
        numArcs[t] = 0;
        arcVertexCounts[t].clear();
        arcVertices[t].clear();
        arcCoordinates[t].clear();
    }
    numRegionPoints = 0;
    regionPoints.clear();
    numFeatureEdges = 0;
    featureEdges.clear();
    problemPoint = vxLinear::Point(kUnset, kUnset, kUnset);
    endPoint = vxLinear::Point(kUnset, kUnset, kUnset);
}

void InterfaceImp::exportState() {
    if (!mesh) return;
    std::size_t const numV = static_cast<std::size_t>(mesh->numVertices());
    std::size_t const numF = static_cast<std::size_t>(mesh->numFaces());

    // 1. Vertices. At the parameterization phases a vertex with an origin is shown on the input
    // surface: through the host's callback when it has one, else at the record's own position.
    bool const onSurface = phase == 54 || phase == 56 || phase == 58 || phase == 59;
    VertexNumbers const numbers(*mesh);
    vertices.resize(numV);
    {
        std::size_t i = 0;
        for (TopoMeshVertex v : mesh->vertices()) {
            vxLinear::Point p = v->point();
            if (onSurface) originSurfacePosition(v, surfaceCallback, p);
            vertices[i++] = p;
        }
    }

    // 2. Faces, from each face's first half-edge along the loop.
    faces.resize(numF);
    {
        std::size_t i = 0;
        for (TopoMeshFace f : mesh->faces()) {
            vx::vector<int>& corners = faces[i++];
            corners.clear();
            TopoMeshEdge const first = f->edge();
            TopoMeshEdge h = first;
            do {
                corners.push_back(numbers(h->origin()));
                h = h->next();
            } while (h != first);
        }
    }

    // 3. 4. Counts.
    clearExportedData();
    ExportedAttributeCounts const counts = exportedAttributeCounts(phase);
    numVertexAttributes = counts.perVertex;
    numEdgeAttributes = counts.perCorner;
    numFaceAttributes = counts.perFace;

    // The curl views need the curl functions of the field stages.
    bool const needsFieldCurls = phase >= 16 && phase <= 17;
    bool const needsWaveCurls = (phase >= 18 && phase <= 19) || (phase >= 23 && phase <= 24);
    if ((needsFieldCurls && !hooks.faceFieldCurls) ||
        (needsWaveCurls && (!hooks.faceWaveCurl || (phase <= 19 && !hooks.edgeVertexDirectionMatch)))) {
        logMessage("Export at phase %d: the curl values are not available in this build\n", phase);
        numVertexAttributes = 0;
    }

    // 5. Vertex attributes.
    if (numVertexAttributes != 0) {
        std::size_t const stride = static_cast<std::size_t>(numVertexAttributes);
        vertexAttributes.resize(stride * numV, 0.0f);

        if (phase == 16 || phase == 17) {
            int label = 0;
            for (TopoMeshFace f : mesh->faces()) setFaceLabel(f, label++);
        }
        if (phase == 18 || phase == 19) {
            // The edge wave lengths, taken again from the ends of each edge.
            for (TopoMeshEdge e : mesh->edges()) {
                TopoMeshVertex const a = e->origin();
                TopoMeshVertex const b = e->destination();
                float const meanKmin = (getVertexKminWaveLength(a) + getVertexKminWaveLength(b)) * 0.5f;
                float const meanKmax = (getVertexKmaxWaveLength(a) + getVertexKmaxWaveLength(b)) * 0.5f;
                int const match = hooks.edgeVertexDirectionMatch(e, 1);
                if (match == 1 || match == 3)
                    setEdgeWaveLengths(e, meanKmin, meanKmax);
                else
                    setEdgeWaveLengths(e, meanKmax, meanKmin);
            }
        }

        vx::vector<TopoMeshEdge> ring;
        vx::vector<TopoMeshFace> fan;
        Gridlane::MSC const* typed = nullptr;
        if (phase >= 30 && phase <= 47) typed = complex;
        if (phase == 48 && complex) typed = complex->quasiDual();

        std::size_t k = 0;
        for (TopoMeshVertex v : mesh->vertices()) {
            float* const out = &vertexAttributes[k * stride];
            switch (phase) {
            case 3:
                out[0] = getVertexRelaxWeight(v);
                break;
            case 8: {
                vxLinear::Vector const d = k < constraintDirections.size() ? constraintDirections[k] : vxLinear::Vector();
                out[0] = static_cast<float>(d.x);
                out[1] = static_cast<float>(d.y);
                out[2] = static_cast<float>(d.z);
                out[3] = 2 * k + 1 < waveLengthLimits.size() ? waveLengthLimits[2 * k + 1] : 0.0f;
                break;
            }
            case 9: {
                double d[6];
                directionsOf(v, d);
                out[0] = getVertexSizeLimit(v) > 0.0f ? 1.0f : 0.0f;
                for (int i = 0; i < 6; ++i) out[1 + i] = static_cast<float>(d[i]);
                break;
            }
            case 10: {
                double d[6];
                directionsOf(v, d);
                out[0] = getVertexSmoothWeight(v);
                for (int i = 0; i < 6; ++i) out[1 + i] = static_cast<float>(d[i]);
                break;
            }
            case 11:
                out[0] = getVertexSingularityIndex(v);
                break;
            case 12:
            case 27:
                out[0] = getVertexTransitionResidual(v);
                break;
            case 13:
            case 14: {
                float const kmax = getVertexKmaxWaveLength(v);
                float const kmin = getVertexKminWaveLength(v);
                bool const feature = isFeatureVertex(v);
                double d[6];
                directionsOf(v, d);
                if (phase == 13) {
                    out[0] = kmax < kmin ? kmax : kmin;
                    for (int i = 0; i < 3; ++i) out[1 + i] = feature ? static_cast<float>(kmax * d[i]) : 0.0f;
                } else {
                    out[0] = kmax > kmin ? kmax : kmin;
                    for (int i = 0; i < 3; ++i) out[1 + i] = feature ? static_cast<float>(kmin * d[3 + i]) : 0.0f;
                }
                break;
            }
            case 16:
            case 17:
                out[0] = meanFaceCurl(v, hooks.faceFieldCurls, phase == 17, fan);
                break;
            case 18:
            case 19:
            case 23:
            case 24:
                out[0] = meanFaceCurl(v, hooks.faceWaveCurl, phase == 19 || phase == 24, fan);
                break;
            case 21:
            case 22: {
                ringEdges(v, ring);
                float sum = 0.0f;
                for (TopoMeshEdge h : ring) {
                    double kmax = 0.0, kmin = 0.0;
                    getEdgeWaveLengths(h, kmax, kmin);
                    sum += static_cast<float>(phase == 22 ? kmax : kmin);
                }
                out[0] = sum / static_cast<float>(ring.size());
                break;
            }
            case 25: {
                float const kmax = getVertexKmaxWaveLength(v);
                float const kmin = getVertexKminWaveLength(v);
                bool const feature = isFeatureVertex(v);
                double d[6];
                directionsOf(v, d);
                out[0] = kmax;
                for (int i = 0; i < 3; ++i) {
                    out[1 + i] = feature ? static_cast<float>(kmax * d[i]) : 0.0f;
                    out[4 + i] = feature ? static_cast<float>(kmin * d[3 + i]) : 0.0f;
                }
                break;
            }
            case 26:
                out[0] = getVertexWaveValue(v);
                break;
            case 28:
                out[0] = getVertexTrigonometricResidual(v);
                break;
            case 54:
            case 57:
                out[0] = static_cast<float>(getVertexCell(v));
                break;
            case 56:
            case 58:
            case 59:
                out[0] = static_cast<float>(getVertexCell(v));
                out[1] = getVertexCellU(v);
                out[2] = getVertexCellV(v);
                break;
            default:
                if (phase >= 30 && phase <= 48) {
                    // Without a complex (or, at 48, without its quasi-dual) there are no types to
                    // show.
                    out[0] = getVertexWaveValue(v);
                    out[1] = typed ? static_cast<float>(typed->getVertexType(v)) * 0.125f : 0.0f;
                    out[2] = 0.0f;
                }
                break;
            }
            ++k;
        }
    }

    // 6. Face-corner attributes: the edge's directions scaled by its wave lengths on feature edges.
    if (numEdgeAttributes != 0) {
        std::size_t const stride = static_cast<std::size_t>(numEdgeAttributes);
        edgeAttributes.resize(numF);
        std::size_t i = 0;
        for (TopoMeshFace f : mesh->faces()) {
            vx::vector<float>& values = edgeAttributes[i++];
            values.resize(stride * static_cast<std::size_t>(f->numVertices()), 0.0f);
            std::size_t corner = 0;
            TopoMeshEdge const first = f->edge();
            TopoMeshEdge h = first;
            do {
                double d[6];
                getEdgeDirections(h, d[0], d[1], d[2], d[3], d[4], d[5]);
                double kmax = 0.0, kmin = 0.0;
                getEdgeWaveLengths(h, kmax, kmin);
                bool const feature = isFeatureEdge(h);
                float* const out = &values[corner * stride];
                for (int c = 0; c < 3; ++c) {
                    out[c] = static_cast<float>(d[c] * (feature ? kmax : 0.0));
                    out[3 + c] = static_cast<float>(d[3 + c] * (feature ? kmin : 0.0));
                }
                ++corner;
                h = h->next();
            } while (h != first);
        }
    }

    // 7. Face attributes, arcs and diagnostic places.
    if (numFaceAttributes == 3) {
        faceAttributes.resize(3 * numF, 0.0f);
        std::size_t i = 0;
        for (TopoMeshFace f : mesh->faces()) {
            vxLinear::Vector const g = getFaceGradient(f);
            faceAttributes[3 * i] = static_cast<float>(g.x);
            faceAttributes[3 * i + 1] = static_cast<float>(g.y);
            faceAttributes[3 * i + 2] = static_cast<float>(g.z);
            ++i;
        }
    } else if (numFaceAttributes == 1) {
        // No stage writes values at these phases; the array still holds one value per face.
        faceAttributes.assign(numF, 0.0f);
    }

    if (phase >= 33 && phase <= 47) {
        if (complex) {
            exportArcs(*this, *complex, numbers, false);
            exportPoints(*this, complex->problemPoint(), complex->endPoint(), complex->diagnosticPolyline());
        }
    } else if (phase == 48) {
        // The quasi-dual exists only when its computation succeeded.
        Gridlane::MSC const* dual = complex ? complex->quasiDual() : nullptr;
        if (dual) {
            exportArcs(*this, *dual, numbers, true);
            exportPoints(*this, dual->problemPoint(), dual->endPoint(), dual->diagnosticPolyline());
        }
    } else if (phase == 8 || phase == 10 || phase == 13 || phase == 14 || phase == 20 || phase == 26) {
        DiagnosticRecord const* record = DiagnosticRecord::instance();
        exportPoints(*this, record->problemPoint, record->endPoint, record->regionPoints);
    }

    // 8. Feature edges: boundary half-edges and half-edges of feature curves.
    for (TopoMeshEdge h : mesh->edges()) {
        if (!isFeatureEdge(h)) continue;
        vxLinear::Point const& a = h->origin()->point();
        vxLinear::Point const& b = h->destination()->point();
        featureEdges.push_back({a.x, a.y, a.z, b.x, b.y, b.z, 0.0, 0.0, 0.0});
        ++numFeatureEdges;
    }
}

void InterfaceImp::exportPatchLayout() {
    if (!layout) return;
    clearExportedData();
    numVertexAttributes = 3;

    int const numNodes = layout->numNodes();
    std::size_t const n = numNodes > 0 ? static_cast<std::size_t>(numNodes) : 0;
    vertices.resize(n);
    vertexAttributes.resize(3 * n, 0.0f);
    for (int node = 0; node < numNodes; ++node) {
        TopoMeshVertex const v = layout->getNodeVertex(node);
        std::size_t const i = static_cast<std::size_t>(node);
        vertices[i] = v->point();
        int const valence = layout->getNodeValence(node);
        float shade = 0.0f;
        if (valence > 4)
            shade = 0.5f;
        else if (valence == 4)
            shade = 0.0f;
        else if (!v->onBoundary())
            shade = 0.625f;
        else
            shade = (valence == 1 || valence == 3) ? 0.625f : 0.0f;
        vertexAttributes[3 * i] = getVertexWaveValue(v);
        vertexAttributes[3 * i + 1] = shade;
        vertexAttributes[3 * i + 2] = static_cast<float>(getVertexTableIndex(v)) + 0.1f;
    }

    int const numPatches = layout->numPatches();
    faces.resize(numPatches > 0 ? static_cast<std::size_t>(numPatches) : 0);
    for (int p = 0; p < numPatches; ++p) {
        vx::vector<int>& corners = faces[static_cast<std::size_t>(p)];
        corners.assign(4, 0);
        for (int k = 0; k < 4; ++k) corners[static_cast<std::size_t>(k)] = layout->getPatchCornerNode(p, 3 - k);
    }
}

void InterfaceImp::buildFinalMesh() {
    if (!layout) return;
    int const numNodes = layout->numNodes();
    std::size_t const n = numNodes > 0 ? static_cast<std::size_t>(numNodes) : 0;
    finalVertices.resize(n);
    finalMarked.assign(n, false);
    for (int node = 0; node < numNodes; ++node) {
        std::size_t const i = static_cast<std::size_t>(node);
        finalVertices[i] = layout->getNodeVertex(node)->point();
        finalMarked[i] = layout->isNodeMarked(node);
    }
    // With the cell parameterization made on this layout, every node sits where the coordinate solve
    // put its cells' corner: the wave's extremum that the layout took it from lies off the cells'
    // corner where two irregular nodes pair up, and such a corner can fold its quad.
    vx::vector<vxLinear::Point> placed;
    if (parameterization && parameterization->nodePositions(*layout, placed) && placed.size() == n)
        for (std::size_t i = 0; i < n; ++i) finalVertices[i] = placed[i];
    int const numPatches = layout->numPatches();
    {
        // Corners that still turn the wrong way move to the mean of their neighbours, on the surface.
        vx::vector<vx::vector<int>> quads(numPatches > 0 ? static_cast<std::size_t>(numPatches) : 0);
        for (int p = 0; p < numPatches; ++p)
            for (int k = 0; k < 4; ++k) quads[static_cast<std::size_t>(p)].push_back(layout->getPatchCornerNode(p, 3 - k));
        vx::vector<vxGeom::TopoMeshVertex> anchors(n);
        for (int node = 0; node < numNodes; ++node) anchors[static_cast<std::size_t>(node)] = layout->getNodeVertex(node);
        int const folded = untangleQuads(finalVertices, quads, anchors);
        if (folded > 0) logMessage("Final mesh: %d quads stay folded\n", folded);
        // Where the working surface lies inside the input (a sharp edge that the relaxation rounded
        // off), a corner moves out to the input: along the working normal at its corner vertex, by
        // as much as the point the mapping gives for that vertex lies off the corner that way, and
        // only where that brings it nearer the input (a mapped point on another part of the input,
        // across a narrow gap or in a crease, would take it away). Only that way: the rest of the
        // mapped point's offset is the corner's place on the surface, which the coordinate solve
        // chose inside the corner vertex's fan.
        vx::vector<vxGeom::TopoMeshVertex> corners;
        if (mesh && parameterization && parameterization->nodeVertices(*layout, corners) && corners.size() == n) {
            InputTriangles const input(*mesh);
            InputNearest nearest(input);
            vx::vector<InputCornerTarget> targets(n);
            for (std::size_t i = 0; i < n; ++i) {
                vxLinear::Point mapped;
                if (isOnWorkingCurve(corners[i]) || !inputPointOf(corners[i], input, mapped)) continue;
                vxLinear::Normal const normal = vertexNormal(corners[i]);
                if (!normal.isValid()) continue;
                vxLinear::Vector const up = normal.asVector();
                vxLinear::Vector const off = mapped - finalVertices[i];
                vxLinear::Point const out = finalVertices[i] + up * vxLinear::dot(off, up);
                // The mapped point lies on the input: the nearest point lies no farther.
                double const reach = off.length();
                vxLinear::Point before, after;
                if (!nearest.nearest(finalVertices[i], reach, before) || !nearest.nearest(out, 2.0 * reach, after))
                    continue;
                if (!((after - out).length() < (before - finalVertices[i]).length())) continue;
                targets[i].at = out;
                targets[i].movable = true;
            }
            int const moved = moveCornersOntoInput(finalVertices, quads, targets);
            if (moved > 0) logMessage("Final mesh: %d corners moved onto the input surface\n", moved);
        }
    }
    finalFaces.resize(numPatches > 0 ? static_cast<std::size_t>(numPatches) : 0);
    for (int p = 0; p < numPatches; ++p) {
        vx::vector<int>& corners = finalFaces[static_cast<std::size_t>(p)];
        corners.assign(4, 0);
        for (int k = 0; k < 4; ++k) corners[static_cast<std::size_t>(k)] = layout->getPatchCornerNode(p, 3 - k);
        // A patch whose cell touches itself (one node at two corners, left so when the refinement
        // was not triggered or failed) would give a face over one vertex twice, which no mesh
        // reader takes: the repeat gets its own vertex at the node's position.
        auto const first = corners.begin();
        for (std::ptrdiff_t k = 1; k < 4; ++k) {
            if (std::find(first, first + k, first[k]) == first + k) continue;
            std::size_t const node = static_cast<std::size_t>(first[k]);
            vxLinear::Point const position = finalVertices[node];
            bool const marked = finalMarked[node];
            first[k] = static_cast<int>(finalVertices.size());
            finalVertices.push_back(position);
            finalMarked.push_back(marked);
        }
    }
}
