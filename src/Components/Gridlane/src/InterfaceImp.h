#pragma once
// The engine's implementation object: everything one remeshing run owns. Gridlane::Interface
// holds one and forwards to it; the staged driver, the input assembly, the export and the later
// pipeline pieces work on its members directly.

#include <string>
#include <cstdint>

#include "Driver.h"
#include "Interface.h"
#include "Parameters.h"
#include "PipelineServices.h"
#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/BoundingBox.h"
#include "lattix/TopoMesh.h"

// One point of a feature curve, given by the host on the input mesh.
struct FeatureCurvePoint {
    // The input face the point lies in; 0xFFFFFFFF in a point that was never set.
    std::uint32_t face = 0xFFFFFFFFu;
    // A second index of the point's place on the input mesh, read by the feature cutting; 0 when
    // never set.
    std::uint32_t second = 0;
    // Local coordinates inside the face; -1 when never set.
    float a = -1.0f;
    float b = -1.0f;
    // Position (given as floats, widened); no defined value in a point that was never set.
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

class GL_EXPORT InterfaceImp {
  public:
    static constexpr int kModelNameCapacity = 256;

    InterfaceImp();
    // Destroys, in this order: the parameterization, the complex (with its quasi-dual), the patch
    // layout, every working vertex's origin list, the working mesh; then the arrays.
    ~InterfaceImp();
    InterfaceImp(InterfaceImp const&) = delete;
    InterfaceImp& operator=(InterfaceImp const&) = delete;

    // ---- members, in the order of the record

    // Zero-terminated, at most 255 characters.
    char modelName[kModelNameCapacity];
    // The input positions; after the build and after every process call, the working mesh's.
    vx::vector<vxLinear::Point> vertices;
    vx::vector<bool> vertexMarked;
    int numVertexAttributes = 0;
    // numVertexAttributes values per vertex, vertex-major.
    vx::vector<float> vertexAttributes;
    // The input faces as corner lists; after the build and every process call, the working mesh's.
    vx::vector<vx::vector<int>> faces;
    int numEdgeAttributes = 0;
    // Per face, numEdgeAttributes values per corner (the half-edge leaving it), corner-major.
    vx::vector<vx::vector<float>> edgeAttributes;
    int numFaceAttributes = 0;
    vx::vector<float> faceAttributes;
    // Every position ever given to setVertexPosition, in single precision.
    vxGeom::BoundingBox bounds;
    // The length scale of the stages, fixed when the working mesh is built.
    float characteristicSize = 0.0f;
    // Exported arcs per curve type 0, 1, 2: vertex counts, working-vertex indices, x y z per vertex.
    int numArcs[3] = {0, 0, 0};
    vx::vector<int> arcVertexCounts[3];
    vx::vector<vx::vector<int>> arcVertices[3];
    vx::vector<vx::vector<double>> arcCoordinates[3];
    vxLinear::Point problemPoint;
    vxLinear::Point endPoint;
    int numRegionPoints = 0;
    // x, y, z per point.
    vx::vector<double> regionPoints;
    int numFeatureEdges = 0;
    // Nine values per feature edge.
    vx::vector<vx::vector<double>> featureEdges;
    // The working mesh; null until the first process call builds it.
    vxGeom::TopoMesh* mesh = nullptr;
    // The Morse-Smale complex; null until phase 30.
    Gridlane::MSC* complex = nullptr;
    // The patch layout; null until phase 49, and after a failed construction.
    Gridlane::PatchLayout* layout = nullptr;
    Gridlane::ProgressCallback progressCallback = nullptr;
    // One per input vertex once initialised (phase 8 extends them to the working vertices).
    vx::vector<vxLinear::Vector> constraintDirections;
    vx::vector<float> constraintWeights;
    // Two per working vertex, filled at phase 8.
    vx::vector<float> waveLengthLimits;
    vx::vector<vx::vector<FeatureCurvePoint>> featureCurves;
    vx::vector<bool> curveClosed;
    vx::vector<int> curveTypes;
    // One per working vertex, filled at phase 26 when the wave solve runs with features.
    vx::vector<int> featureEdgeCounts;
    // The engine's copy of the settings.
    Gridlane::Parameters parameters;
    // The cell parameterization; created with this object when this build has one.
    Gridlane::ParameterizationSteps* parameterization = nullptr;
    // Set when the patch layout cannot be built (phase 49) or its cells cannot be connected
    // (phase 55).
    bool failed = false;
    Gridlane::SurfaceCallback surfaceCallback = nullptr;
    Gridlane::CancelCustomPositionCallback cancelCallback = nullptr;
    // The final quad mesh of phase 60.
    vx::vector<vxLinear::Point> finalVertices;
    vx::vector<vx::vector<int>> finalFaces;
    vx::vector<bool> finalMarked;
    // The number of the last phase run.
    int phase = 0;
    // Why the last call of process returned false, in words; empty after a call that succeeded or
    // was cancelled.
    std::string failureReason;

    // ---- the pipeline of this object

    // For every input vertex its working-vertex index, -1 for a vertex no face uses; filled when
    // the working mesh is built (the input numbering of the direction constraints maps through it).
    vx::vector<int> compactionMap;
    // The working vertices as assembled: their count and the creation serial of the first (the
    // others follow one by one). Stages that remove vertices shift the list; data per working
    // vertex finds its vertex again by serial (assembledVertexPlaces).
    std::uint64_t firstAssembledSerial = 0;
    int numAssembledVertices = 0;
    // The stage functions of the later pipeline pieces and the phase table the driver runs.
    // Both start as this build's; tests put their own stages in.
    StageHooks hooks;
    PhaseTable phases;

    // ---- input assembly (on the first process call)
    void buildInputMesh();

    // ---- driver glue
    // Phase 30: a new complex over the working mesh (an earlier one is destroyed first).
    void createComplex();
    // Phase 49: the layout from the complex's quasi-dual; a GridlaneError leaves no layout and
    // sets failed.
    void createLayout();
    // Phase 50: removes valence-one nodes pass after pass while the parameters ask for it.
    void removeValenceOneNodes();
    // Phase 51: replaces the layout by its refinement when the parameters ask for it and two
    // patches repeat a corner pair; a GridlaneError keeps the old layout.
    void refineLayout();
    // Phase 52: removes valence-two nodes pass after pass while the parameters ask for it.
    void removeValenceTwoNodes();
    // The parameterization, created now when it does not exist yet and this build has one.
    Gridlane::ParameterizationSteps* parameterizationSteps();

    // ---- export for the getters
    void clearExportedData();
    void exportState();
    void exportPatchLayout();
    // Phase 60: the final quad mesh from the layout, vertex n at node n (where the cell
    // parameterization put the node's corner when it was made on this layout, else at the node's
    // working vertex), face f from patch f with its corners reversed; a node that a patch has at two corners gets an extra vertex at its
    // position for the repeat (after the node vertices), so no face uses a vertex twice. Without a
    // layout the final mesh stays empty.
    void buildFinalMesh();
};

// The implementation object behind an interface, for the engine's own tests.
class InterfaceAccess {
  public:
    static InterfaceImp* imp(Gridlane::Interface& interface) { return interface.m_imp; }
    static InterfaceImp const* imp(Gridlane::Interface const& interface) { return interface.m_imp; }
};
