#pragma once
// Per-element attributes of the working mesh.
//
// The engine keeps almost all of its per-vertex, per-edge and per-face data inside the mesh's own
// records: every vertex, half-edge and face record carries a fixed array of attribute slots
// (vxGeom::BlindData), and each attribute of the engine is assigned to one slot of one element
// kind. ElementAttributeSlots lists that assignment; the free functions below are the one setter
// and getter per attribute that every stage uses.
//
// Slots are shared: one slot holds different attributes at different stages of the pipeline (the
// table shows them side by side), and its meaning at any moment is that of the stage that last
// wrote it. A setter stores a whole typed slot built from its value; a getter reads the slot's
// value word as its own type without looking at what was stored, so reading a slot through another
// attribute of the same slot reinterprets the bytes (a float written as the smoothing weight reads
// back as the same float through the relaxation weight). A slot never written holds zero, which
// reads 0, 0.0, false or null.
//
// Edge attributes belong to the undirected edge: every edge setter writes the given half-edge and,
// when it has one, its twin. Getters read the half-edge they are given.
//
// No accessor takes a lock. Parallel loops may use them on distinct elements only; two threads
// must not write the two half-edges of one edge, since an edge setter writes the twin as well.

#include <cassert>

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/BlindData.h"
#include "lattix/TopoMesh.h"

struct VertexOrigin;    // VertexOrigin.h
class VertexStar;       // the Morse-Smale complex's star of a vertex
struct OriginMultiEdge; // the tessellation's record of a collapsed chain of edges
namespace Gridlane {
class FixRegion; // the Morse-Smale complex's record of a region under repair
}

struct ElementAttributeSlots {
    // ---- vertex slots (18)
    static constexpr int kVertexDirections = 0;         // 0..5: kmax x, y, z, kmin x, y, z (double)
    static constexpr int kVertexCellU = 2;              // float
    static constexpr int kVertexCellV = 3;              // float
    static constexpr int kVertexCell = 4;               // int; -p-1 marks a locked corner of cell p
    static constexpr int kVertexCurvatures = 6;         // 6, 7: kmax, kmin (float)
    static constexpr int kVertexTrigonometricResidual = 6; // float
    static constexpr int kVertexFeatureAlignment = 6;   // int
    static constexpr int kVertexStar = 6;               // VertexStar*
    static constexpr int kVertexWaveValue = 7;          // float
    static constexpr int kVertexNew = 8;                // bool
    static constexpr int kVertexSizeLimit = 8;          // float
    static constexpr int kVertexTransitionResidual = 8; // float
    static constexpr int kVertexWaveSine = 8;           // float
    static constexpr int kVertexTableIndex = 8;         // int
    static constexpr int kVertexIndex = 9;              // int (also a pointer of the geodesic estimator)
    static constexpr int kVertexOriginList = 10;        // vx::vector<VertexOrigin>*
    static constexpr int kVertexVisited = 11;           // bool
    static constexpr int kVertexSubdLevel = 12;         // unsigned
    static constexpr int kVertexRelaxWeight = 12;       // float
    static constexpr int kVertexSmoothWeight = 12;      // float
    static constexpr int kVertexSingularityIndex = 12;  // float
    static constexpr int kVertexNumber = 12;            // int
    static constexpr int kVertexKmaxWaveLengthUpperBound = 13; // float
    static constexpr int kVertexKminWaveLengthUpperBound = 14; // float
    static constexpr int kVertexAverageCurvature = 14;  // double
    static constexpr int kVertexBridge = 14;            // bool
    static constexpr int kVertexKmaxWaveLength = 15;    // float
    static constexpr int kVertexKminWaveLength = 16;    // float
    static constexpr int kVertexCorner = 17;            // bool

    // ---- half-edge slots (16)
    static constexpr int kEdgeDirections = 0;    // 0..5: kmax x, y, z, kmin x, y, z (double)
    static constexpr int kEdgeCellWeight = 0;    // double
    static constexpr int kEdgeWaveLengths = 6;   // 6, 7: along kmax, along kmin (double)
    static constexpr int kEdgeLabel = 8;         // int, -1 none
    static constexpr int kEdgeVisited = 9;       // bool
    static constexpr int kEdgeSubdLength = 10;   // double
    static constexpr int kEdgeIndex = 10;        // int
    static constexpr int kEdgeCurveType = 11;    // int, 0 none
    static constexpr int kEdgeOriginMultiEdge = 12; // OriginMultiEdge*
    static constexpr int kEdgeDihedralAngle = 13; // float
    static constexpr int kEdgeSubdLevel = 14;    // int
    static constexpr int kEdgeSwappable = 15;    // bool

    // ---- face slots (13)
    static constexpr int kFaceGradient = 0;      // 0..2: x, y, z (float)
    static constexpr int kFaceQuadEntryIndex = 0; // int, written directly by the triangulation; -1 none
    static constexpr int kFaceIndex = 3;         // int
    static constexpr int kFaceNormal = 4;        // 4..6: x, y, z (double)
    static constexpr int kFaceLabel = 8;         // int, -1 none
    static constexpr int kFaceVisited = 9;       // bool
    static constexpr int kFaceSubdLevel = 10;    // int
    static constexpr int kFaceOriginalSize = 11; // int
    // Slot 12 belongs to the Morse-Smale complex, which keeps its region records there while it
    // repairs missing paths; it is the record's last slot.
    static constexpr int kFaceFixRegion = 12;   // FixRegion*

    static constexpr int kNumVertexSlots = vxGeom::TopoMeshVertexRecord::numSlots;
    static constexpr int kNumEdgeSlots = vxGeom::TopoMeshEdgeRecord::numSlots;
    static constexpr int kNumFaceSlots = vxGeom::TopoMeshFaceRecord::numSlots;
};

static_assert(ElementAttributeSlots::kNumVertexSlots == 18, "the engine uses vertex slots 0 to 17");
static_assert(ElementAttributeSlots::kNumEdgeSlots == 16, "the engine uses half-edge slots 0 to 15");
static_assert(ElementAttributeSlots::kNumFaceSlots == 13, "the engine uses face slots 0 to 12");

namespace gridlane_slots {
using Slots = ElementAttributeSlots;
using vxGeom::BlindData;

inline vxGeom::BlindDataRef slot(vxGeom::TopoMeshVertex v, int s) {
    assert(v);
    return v->data(s);
}
inline vxGeom::BlindDataRef slot(vxGeom::TopoMeshEdge e, int s) {
    assert(e);
    return e->data(s);
}
inline vxGeom::BlindDataRef slot(vxGeom::TopoMeshFace f, int s) {
    assert(f);
    return f->data(s);
}
// Writes a half-edge's slot and the same slot of its twin.
inline void setEdgeSlot(vxGeom::TopoMeshEdge e, int s, BlindData const& value) {
    assert(e);
    e->data(s) = value;
    if (vxGeom::TopoMeshEdge t = e->twin()) t->data(s) = value;
}
} // namespace gridlane_slots

// =============================================================================================
// Vertex attributes

// Slots 0..5: the two directions of the direction field.
inline void setVertexDirections(vxGeom::TopoMeshVertex v, double kmaxX, double kmaxY, double kmaxZ, double kminX,
                                double kminY, double kminZ) {
    using namespace gridlane_slots;
    double const d[6] = {kmaxX, kmaxY, kmaxZ, kminX, kminY, kminZ};
    for (int i = 0; i < 6; ++i) slot(v, Slots::kVertexDirections + i) = BlindData(d[i]);
}
inline void getVertexDirections(vxGeom::TopoMeshVertex v, double& kmaxX, double& kmaxY, double& kmaxZ, double& kminX,
                                double& kminY, double& kminZ) {
    using namespace gridlane_slots;
    double* const d[6] = {&kmaxX, &kmaxY, &kmaxZ, &kminX, &kminY, &kminZ};
    for (int i = 0; i < 6; ++i) *d[i] = slot(v, Slots::kVertexDirections + i).asDouble();
}
inline void setVertexDirectionVectors(vxGeom::TopoMeshVertex v, vxLinear::Vector const& kmax,
                                      vxLinear::Vector const& kmin) {
    setVertexDirections(v, kmax.x, kmax.y, kmax.z, kmin.x, kmin.y, kmin.z);
}
inline void getVertexDirectionVectors(vxGeom::TopoMeshVertex v, vxLinear::Vector& kmax, vxLinear::Vector& kmin) {
    getVertexDirections(v, kmax.x, kmax.y, kmax.z, kmin.x, kmin.y, kmin.z);
}

// Slots 2, 3, 4: the vertex's place in the parameterization's cells.
inline void setVertexCellU(vxGeom::TopoMeshVertex v, float u) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexCellU) = vxGeom::BlindData(u);
}
inline float getVertexCellU(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexCellU).asFloat();
}
inline void setVertexCellV(vxGeom::TopoMeshVertex v, float value) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexCellV) = vxGeom::BlindData(value);
}
inline float getVertexCellV(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexCellV).asFloat();
}
inline void setVertexCell(vxGeom::TopoMeshVertex v, int cell) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexCell) = vxGeom::BlindData(cell);
}
inline int getVertexCell(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexCell).asInt();
}
// The cell the vertex belongs to, also when it is a locked corner (stored as -(c + 1)).
inline int getVertexHomeCell(vxGeom::TopoMeshVertex v) {
    int const c = getVertexCell(v);
    return c < 0 ? ~c : c;
}

// Slots 6, 7: principal curvatures.
inline void setVertexCurvatures(vxGeom::TopoMeshVertex v, float kmax, float kmin) {
    using namespace gridlane_slots;
    slot(v, Slots::kVertexCurvatures) = BlindData(kmax);
    slot(v, Slots::kVertexCurvatures + 1) = BlindData(kmin);
}
inline void getVertexCurvatures(vxGeom::TopoMeshVertex v, float& kmax, float& kmin) {
    using namespace gridlane_slots;
    kmax = slot(v, Slots::kVertexCurvatures).asFloat();
    kmin = slot(v, Slots::kVertexCurvatures + 1).asFloat();
}

// Slot 6.
inline void setVertexTrigonometricResidual(vxGeom::TopoMeshVertex v, float r) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexTrigonometricResidual) = vxGeom::BlindData(r);
}
inline float getVertexTrigonometricResidual(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexTrigonometricResidual).asFloat();
}
inline void setVertexFeatureAlignment(vxGeom::TopoMeshVertex v, int balance) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexFeatureAlignment) = vxGeom::BlindData(balance);
}
inline int getVertexFeatureAlignment(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexFeatureAlignment).asInt();
}
// The complex's star of the vertex; null when unset. Setting does not free the star replaced.
inline void setVertexStar(vxGeom::TopoMeshVertex v, VertexStar* star) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexStar) = vxGeom::BlindData(star);
}
inline VertexStar* getVertexStar(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexStar).asPointer<VertexStar>();
}

// Slot 7.
inline void setVertexWaveValue(vxGeom::TopoMeshVertex v, float wave) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexWaveValue) = vxGeom::BlindData(wave);
}
inline float getVertexWaveValue(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexWaveValue).asFloat();
}

// Slot 8.
inline void setVertexNew(vxGeom::TopoMeshVertex v, bool isNew) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexNew) = vxGeom::BlindData(isNew);
}
inline bool isVertexNew(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexNew).asBool();
}
inline void setVertexSizeLimit(vxGeom::TopoMeshVertex v, float limit) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexSizeLimit) = vxGeom::BlindData(limit);
}
inline float getVertexSizeLimit(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexSizeLimit).asFloat();
}
inline void setVertexTransitionResidual(vxGeom::TopoMeshVertex v, float r) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexTransitionResidual) = vxGeom::BlindData(r);
}
inline float getVertexTransitionResidual(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexTransitionResidual).asFloat();
}
inline void setVertexWaveSine(vxGeom::TopoMeshVertex v, float s) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexWaveSine) = vxGeom::BlindData(s);
}
inline float getVertexWaveSine(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexWaveSine).asFloat();
}
inline void setVertexTableIndex(vxGeom::TopoMeshVertex const& v, int index) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexTableIndex) = vxGeom::BlindData(index);
}
inline int getVertexTableIndex(vxGeom::TopoMeshVertex const& v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexTableIndex).asInt();
}

// Slot 9.
inline void setVertexIndex(vxGeom::TopoMeshVertex v, int index) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexIndex) = vxGeom::BlindData(index);
}
inline int getVertexIndex(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexIndex).asInt();
}

// Slot 10: the vertex's list of origin records (VertexOrigin.h); null when it has none. This is
// the raw slot: setting neither frees the list it replaces nor copies the new one, it hands the
// list's ownership to the vertex. The origin operations of VertexOrigin.h free what they replace.
inline void setVertexOriginList(vxGeom::TopoMeshVertex v, vx::vector<VertexOrigin>* list) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexOriginList) = vxGeom::BlindData(list);
}
inline vx::vector<VertexOrigin>* getVertexOriginList(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexOriginList).asPointer<vx::vector<VertexOrigin>>();
}

// Slot 11.
inline void setVertexVisited(vxGeom::TopoMeshVertex v, bool visited) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexVisited) = vxGeom::BlindData(visited);
}
inline bool isVertexVisited(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexVisited).asBool();
}

// Slot 12.
inline void setVertexSubdLevel(vxGeom::TopoMeshVertex v, unsigned level) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexSubdLevel) = vxGeom::BlindData(level);
}
inline unsigned getVertexSubdLevel(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexSubdLevel).asUnsigned();
}
inline void setVertexRelaxWeight(vxGeom::TopoMeshVertex v, float w) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexRelaxWeight) = vxGeom::BlindData(w);
}
inline float getVertexRelaxWeight(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexRelaxWeight).asFloat();
}
inline void setVertexSmoothWeight(vxGeom::TopoMeshVertex v, float w) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexSmoothWeight) = vxGeom::BlindData(w);
}
inline float getVertexSmoothWeight(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexSmoothWeight).asFloat();
}
inline void setVertexSingularityIndex(vxGeom::TopoMeshVertex v, float index) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexSingularityIndex) = vxGeom::BlindData(index);
}
inline float getVertexSingularityIndex(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexSingularityIndex).asFloat();
}
inline void setVertexNumber(vxGeom::TopoMeshVertex const& v, int number) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexNumber) = vxGeom::BlindData(number);
}
inline int getVertexNumber(vxGeom::TopoMeshVertex const& v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexNumber).asInt();
}

// Slots 13 to 16: wave lengths and their bounds; slot 14 also the mean curvature and the bridge
// flag.
inline void setVertexKmaxWaveLengthUpperBound(vxGeom::TopoMeshVertex v, float bound) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexKmaxWaveLengthUpperBound) = vxGeom::BlindData(bound);
}
inline float getVertexKmaxWaveLengthUpperBound(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexKmaxWaveLengthUpperBound).asFloat();
}
inline void setVertexKminWaveLengthUpperBound(vxGeom::TopoMeshVertex v, float bound) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexKminWaveLengthUpperBound) = vxGeom::BlindData(bound);
}
inline float getVertexKminWaveLengthUpperBound(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexKminWaveLengthUpperBound).asFloat();
}
inline void setVertexAverageCurvature(vxGeom::TopoMeshVertex v, double curvature) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexAverageCurvature) = vxGeom::BlindData(curvature);
}
inline double getVertexAverageCurvature(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexAverageCurvature).asDouble();
}
inline void setVertexBridge(vxGeom::TopoMeshVertex v, bool bridge) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexBridge) = vxGeom::BlindData(bridge);
}
inline bool isVertexBridge(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexBridge).asBool();
}
inline void setVertexKmaxWaveLength(vxGeom::TopoMeshVertex v, float length) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexKmaxWaveLength) = vxGeom::BlindData(length);
}
inline float getVertexKmaxWaveLength(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexKmaxWaveLength).asFloat();
}
inline void setVertexKminWaveLength(vxGeom::TopoMeshVertex v, float length) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexKminWaveLength) = vxGeom::BlindData(length);
}
inline float getVertexKminWaveLength(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexKminWaveLength).asFloat();
}

// Slot 17.
inline void setVertexCorner(vxGeom::TopoMeshVertex v, bool corner) {
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexCorner) = vxGeom::BlindData(corner);
}
inline bool isVertexCorner(vxGeom::TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexCorner).asBool();
}

// =============================================================================================
// Edge attributes (setters write the twin too)

// Slots 0..5: the field directions carried to the edge.
inline void setEdgeDirections(vxGeom::TopoMeshEdge e, double kmaxX, double kmaxY, double kmaxZ, double kminX,
                              double kminY, double kminZ) {
    using namespace gridlane_slots;
    double const d[6] = {kmaxX, kmaxY, kmaxZ, kminX, kminY, kminZ};
    for (int i = 0; i < 6; ++i) setEdgeSlot(e, Slots::kEdgeDirections + i, BlindData(d[i]));
}
inline void getEdgeDirections(vxGeom::TopoMeshEdge e, double& kmaxX, double& kmaxY, double& kmaxZ, double& kminX,
                              double& kminY, double& kminZ) {
    using namespace gridlane_slots;
    double* const d[6] = {&kmaxX, &kmaxY, &kmaxZ, &kminX, &kminY, &kminZ};
    for (int i = 0; i < 6; ++i) *d[i] = slot(e, Slots::kEdgeDirections + i).asDouble();
}

// Slot 0.
inline void setEdgeCellWeight(vxGeom::TopoMeshEdge e, double weight) {
    gridlane_slots::setEdgeSlot(e, ElementAttributeSlots::kEdgeCellWeight, vxGeom::BlindData(weight));
}
inline double getEdgeCellWeight(vxGeom::TopoMeshEdge e) {
    return gridlane_slots::slot(e, ElementAttributeSlots::kEdgeCellWeight).asDouble();
}

// Slots 6, 7.
inline void setEdgeWaveLengths(vxGeom::TopoMeshEdge e, double kmax, double kmin) {
    using namespace gridlane_slots;
    setEdgeSlot(e, Slots::kEdgeWaveLengths, BlindData(kmax));
    setEdgeSlot(e, Slots::kEdgeWaveLengths + 1, BlindData(kmin));
}
inline void getEdgeWaveLengths(vxGeom::TopoMeshEdge e, double& kmax, double& kmin) {
    using namespace gridlane_slots;
    kmax = slot(e, Slots::kEdgeWaveLengths).asDouble();
    kmin = slot(e, Slots::kEdgeWaveLengths + 1).asDouble();
}

// Slot 8.
inline void setEdgeLabel(vxGeom::TopoMeshEdge e, int label) {
    gridlane_slots::setEdgeSlot(e, ElementAttributeSlots::kEdgeLabel, vxGeom::BlindData(label));
}
inline int getEdgeLabel(vxGeom::TopoMeshEdge e) {
    return gridlane_slots::slot(e, ElementAttributeSlots::kEdgeLabel).asInt();
}

// Slot 9.
inline void setEdgeVisited(vxGeom::TopoMeshEdge e, bool visited) {
    gridlane_slots::setEdgeSlot(e, ElementAttributeSlots::kEdgeVisited, vxGeom::BlindData(visited));
}
inline bool isEdgeVisited(vxGeom::TopoMeshEdge e) {
    return gridlane_slots::slot(e, ElementAttributeSlots::kEdgeVisited).asBool();
}

// Slot 10.
inline void setEdgeSubdLength(vxGeom::TopoMeshEdge e, double length) {
    gridlane_slots::setEdgeSlot(e, ElementAttributeSlots::kEdgeSubdLength, vxGeom::BlindData(length));
}
inline double getEdgeSubdLength(vxGeom::TopoMeshEdge e) {
    return gridlane_slots::slot(e, ElementAttributeSlots::kEdgeSubdLength).asDouble();
}
inline void setEdgeIndex(vxGeom::TopoMeshEdge e, int index) {
    gridlane_slots::setEdgeSlot(e, ElementAttributeSlots::kEdgeIndex, vxGeom::BlindData(index));
}
inline int getEdgeIndex(vxGeom::TopoMeshEdge e) {
    return gridlane_slots::slot(e, ElementAttributeSlots::kEdgeIndex).asInt();
}

// Slot 11: the type of the feature curve cut into the edge; 0 none.
inline void setEdgeCurveType(vxGeom::TopoMeshEdge e, int type) {
    gridlane_slots::setEdgeSlot(e, ElementAttributeSlots::kEdgeCurveType, vxGeom::BlindData(type));
}
inline int getEdgeCurveType(vxGeom::TopoMeshEdge e) {
    return gridlane_slots::slot(e, ElementAttributeSlots::kEdgeCurveType).asInt();
}

// Slot 12: the record of the chain of edges this edge replaced; null none. Setting does not free
// the record replaced.
inline void setEdgeOriginMultiEdge(vxGeom::TopoMeshEdge e, OriginMultiEdge* record) {
    gridlane_slots::setEdgeSlot(e, ElementAttributeSlots::kEdgeOriginMultiEdge, vxGeom::BlindData(record));
}
inline OriginMultiEdge* getEdgeOriginMultiEdge(vxGeom::TopoMeshEdge e) {
    return gridlane_slots::slot(e, ElementAttributeSlots::kEdgeOriginMultiEdge).asPointer<OriginMultiEdge>();
}

// Slot 13.
inline void setEdgeDihedralAngle(vxGeom::TopoMeshEdge e, float angle) {
    gridlane_slots::setEdgeSlot(e, ElementAttributeSlots::kEdgeDihedralAngle, vxGeom::BlindData(angle));
}
inline float getEdgeDihedralAngle(vxGeom::TopoMeshEdge e) {
    return gridlane_slots::slot(e, ElementAttributeSlots::kEdgeDihedralAngle).asFloat();
}

// Slot 14.
inline void setEdgeSubdLevel(vxGeom::TopoMeshEdge e, int level) {
    gridlane_slots::setEdgeSlot(e, ElementAttributeSlots::kEdgeSubdLevel, vxGeom::BlindData(level));
}
inline int getEdgeSubdLevel(vxGeom::TopoMeshEdge e) {
    return gridlane_slots::slot(e, ElementAttributeSlots::kEdgeSubdLevel).asInt();
}

// Slot 15.
inline void setEdgeSwappable(vxGeom::TopoMeshEdge e, bool swappable) {
    gridlane_slots::setEdgeSlot(e, ElementAttributeSlots::kEdgeSwappable, vxGeom::BlindData(swappable));
}
inline bool isEdgeSwappable(vxGeom::TopoMeshEdge e) {
    return gridlane_slots::slot(e, ElementAttributeSlots::kEdgeSwappable).asBool();
}

// =============================================================================================
// Face attributes

// Slots 0..2: the wave gradient, stored as three floats.
inline void setFaceGradient(vxGeom::TopoMeshFace f, vxLinear::Vector const& g) {
    using namespace gridlane_slots;
    for (int i = 0; i < 3; ++i) slot(f, Slots::kFaceGradient + i) = BlindData(static_cast<float>(g[i]));
}
inline vxLinear::Vector getFaceGradient(vxGeom::TopoMeshFace f) {
    using namespace gridlane_slots;
    return {double(slot(f, Slots::kFaceGradient).asFloat()), double(slot(f, Slots::kFaceGradient + 1).asFloat()),
            double(slot(f, Slots::kFaceGradient + 2).asFloat())};
}

// Slot 3.
inline void setFaceIndex(vxGeom::TopoMeshFace f, int index) {
    gridlane_slots::slot(f, ElementAttributeSlots::kFaceIndex) = vxGeom::BlindData(index);
}
inline int getFaceIndex(vxGeom::TopoMeshFace f) {
    return gridlane_slots::slot(f, ElementAttributeSlots::kFaceIndex).asInt();
}

// Slots 4..6: the unit face normal, as three doubles. The getter rebuilds a normal from the stored
// components (a stored unit normal comes back within rounding; zero components give an invalid
// normal with zero components).
inline void setFaceNormal(vxGeom::TopoMeshFace f, vxLinear::Normal const& n) {
    using namespace gridlane_slots;
    for (int i = 0; i < 3; ++i) slot(f, Slots::kFaceNormal + i) = BlindData(n[i]);
}
inline vxLinear::Normal getFaceNormal(vxGeom::TopoMeshFace f) {
    using namespace gridlane_slots;
    return vxLinear::Normal(slot(f, Slots::kFaceNormal).asDouble(), slot(f, Slots::kFaceNormal + 1).asDouble(),
                            slot(f, Slots::kFaceNormal + 2).asDouble());
}

// Slot 8.
inline void setFaceLabel(vxGeom::TopoMeshFace f, int label) {
    gridlane_slots::slot(f, ElementAttributeSlots::kFaceLabel) = vxGeom::BlindData(label);
}
inline int getFaceLabel(vxGeom::TopoMeshFace f) {
    return gridlane_slots::slot(f, ElementAttributeSlots::kFaceLabel).asInt();
}

// Slot 9.
inline void setFaceVisited(vxGeom::TopoMeshFace f, bool visited) {
    gridlane_slots::slot(f, ElementAttributeSlots::kFaceVisited) = vxGeom::BlindData(visited);
}
inline bool isFaceVisited(vxGeom::TopoMeshFace f) {
    return gridlane_slots::slot(f, ElementAttributeSlots::kFaceVisited).asBool();
}

// Slot 10.
inline void setFaceSubdLevel(vxGeom::TopoMeshFace f, int level) {
    gridlane_slots::slot(f, ElementAttributeSlots::kFaceSubdLevel) = vxGeom::BlindData(level);
}
inline int getFaceSubdLevel(vxGeom::TopoMeshFace f) {
    return gridlane_slots::slot(f, ElementAttributeSlots::kFaceSubdLevel).asInt();
}

// Slot 11.
inline void setFaceOriginalSize(vxGeom::TopoMeshFace f, int size) {
    gridlane_slots::slot(f, ElementAttributeSlots::kFaceOriginalSize) = vxGeom::BlindData(size);
}
inline int getFaceOriginalSize(vxGeom::TopoMeshFace f) {
    return gridlane_slots::slot(f, ElementAttributeSlots::kFaceOriginalSize).asInt();
}

// Slot 12: the region record the complex's missing-path repair keeps on a face; null for none.
inline void setFaceFixRegion(vxGeom::TopoMeshFace f, Gridlane::FixRegion* region) {
    gridlane_slots::slot(f, ElementAttributeSlots::kFaceFixRegion) = vxGeom::BlindData(region);
}
inline Gridlane::FixRegion* getFaceFixRegion(vxGeom::TopoMeshFace f) {
    return gridlane_slots::slot(f, ElementAttributeSlots::kFaceFixRegion).asPointer<Gridlane::FixRegion>();
}

// =============================================================================================
// Queries over the attributes

// The order of two vertices by wave value (slot 7) that the Morse-Smale complex works with:
// 0 for the same vertex; 1 when a's value exceeds b's by more than 1e-6, -1 when it falls short of
// it by more than 1e-6; values within 1e-6 of each other are ordered by the vertices' creation
// order (the earlier vertex is the lower one). The difference of the two values is taken once, in
// double precision, so compareWaveValue(a, b) == -compareWaveValue(b, a) for every pair.
GL_EXPORT int compareWaveValue(vxGeom::TopoMeshVertex const& a, vxGeom::TopoMeshVertex const& b);

// The length of the half-edge's vector (origin to end).
GL_EXPORT double edgeLength(vxGeom::TopoMeshEdge e);
