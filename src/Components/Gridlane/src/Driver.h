#pragma once
// The staged pipeline driver: the phase table and the loop that runs it.
//
// The pipeline is numbered 1 to 60. A number either carries a stage or runs nothing; every number
// advances the phase counter and reports progress. The driver looks each stage up in the phase
// table of the implementation object. A stage whose code is not part of this build is missing
// from the table (its stage function, or a function of the later pieces it calls, is not
// installed): process then refuses any target at or beyond it, naming the missing phase, instead
// of skipping it.

#include <functional>

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

class InterfaceImp;
struct FeatureCurvePoint;

namespace Gridlane {
class Parameters;
class MSC;
class PatchLayout;
class ParameterizationSteps;
class Mapping;
} // namespace Gridlane

// The functions of the later pipeline pieces that the phase table calls. An empty member is a
// piece this build does not have; every stage that needs it is then missing.
struct StageHooks {
    // ---- mesh preparation
    // Phase 1: cuts the working mesh along the feature curves (diagonal of the input bounds).
    std::function<void(vxGeom::TopoMesh*, vx::vector<vx::vector<FeatureCurvePoint>> const&, vx::vector<bool> const&,
                       vx::vector<int> const&, float diagonal, Gridlane::Parameters*)>
        cutFeatureCurves;
    // Phase 3; may throw a GridlaneError*, which the driver takes as a failed stage. The vertices
    // given last are the ones the host's direction constraints name: the tessellation keeps them.
    std::function<void(vxGeom::TopoMesh*, float characteristicSize, Gridlane::Parameters*,
                       vx::vector<vxGeom::TopoMeshVertex> const& kept)>
        tesselate;
    // Phase 4.
    std::function<void(vxGeom::TopoMesh*)> triangulate;
    // Phase 25; may throw a GridlaneError*, which the driver takes as a failed stage.
    std::function<void(vxGeom::TopoMesh*, float diagonal, Gridlane::Parameters*)> adaptiveTesselate;

    // ---- direction and wave fields
    // Phase 8: directions, weights and wave-length limits per working vertex.
    std::function<void(vxGeom::TopoMesh*, float characteristicSize, float diagonal, Gridlane::Parameters*,
                       vx::vector<vxLinear::Vector>&, vx::vector<float>&, vx::vector<float>&)>
        buildFeatureDirectionConstraints;
    // Phase 9, called with the flags false, false, true.
    std::function<void(vxGeom::TopoMesh*, float diagonal, Gridlane::Parameters*, bool, bool, bool)>
        calculatePrincipalDirections;
    // Phase 10.
    std::function<bool(vxGeom::TopoMesh*, float characteristicSize, Gridlane::Parameters*,
                       vx::vector<vxLinear::Vector>&, vx::vector<float>&, vx::vector<float>&)>
        smoothDirectionFields;
    // Phase 13.
    std::function<void(vxGeom::TopoMesh*, float diagonal, Gridlane::Parameters*, vx::vector<float>&)>
        calculateWaveLengthField;
    // Phase 15: first the directions (with the field's symmetry), then the wave lengths.
    std::function<void(vxGeom::TopoMesh*, int symmetry)> populateDirectionFieldToEdge;
    std::function<void(vxGeom::TopoMesh*)> populateWaveLengthsToEdge;
    // Phase 20.
    std::function<bool(vxGeom::TopoMesh*, double diagonal, Gridlane::Parameters*)> minimizeCurlEnergy;
    // Phase 26, without and with features.
    std::function<bool(vxGeom::TopoMesh*, Gridlane::Parameters*)> solveWaveScalarField;
    std::function<bool(vxGeom::TopoMesh*, Gridlane::Parameters*, vx::vector<int>&)> initializeWaveOnFeatures;
    std::function<bool(vxGeom::TopoMesh*, Gridlane::Parameters*)> solveWaveScalarFieldWithFeatures;

    // ---- complex, layout, parameterization, mapping
    // Phase 30: a new complex over the mesh, its vertex, edge and face tables reset and renumbered.
    std::function<Gridlane::MSC*(vxGeom::TopoMesh*)> createComplex;
    // Whether the installed complex has the step of a complex phase (30 to 48); the complex can
    // come in stages, and the phases of steps it does not have yet are missing.
    std::function<bool(int phase)> complexHasPhase;
    // Phase 49: the layout built from the quasi-dual; throws a GridlaneError* when it cannot.
    std::function<Gridlane::PatchLayout*(InterfaceImp*, Gridlane::MSC const* quasiDual)> createLayout;
    // Phase 51: the refined copy of a layout; throws a GridlaneError* when it cannot.
    std::function<Gridlane::PatchLayout*(Gridlane::PatchLayout const*)> refineLayout;
    // The parameterization bound to an implementation object (phases 53 to 59).
    std::function<Gridlane::ParameterizationSteps*(InterfaceImp*)> createParameterization;
    // The mapping of a parameterized run, owned by the caller.
    std::function<Gridlane::Mapping*(Gridlane::ParameterizationSteps const*)> createMapping;

    // ---- read by the export of phases 16 to 19, 23 and 24
    // The two curls of the direction field on a face; false for a face it cannot analyse.
    std::function<bool(vxGeom::TopoMeshFace, double& first, double& second)> faceFieldCurls;
    // The two curl residuals of the wave lengths on a face; false for a face it cannot analyse.
    std::function<bool(vxGeom::TopoMeshFace, double& first, double& second)> faceWaveCurl;
    // Which direction of the edge's end crosses the edge follows (0 to 3).
    std::function<int(vxGeom::TopoMeshEdge, int)> edgeVertexDirectionMatch;
};

// The stage functions this build has.
StageHooks builtInStageHooks();

// What a stage reports to the driver.
struct StageOutcome {
    enum Result : int {
        eNoResult = 0, // the stage has no result (or was skipped): ok stays as it is
        eSucceeded = 1,
        eFailed = 2,
    };
    Result result = eNoResult;
    // False: the stage ended early and its cost line (and what follows it) is not logged.
    bool logCost = true;

    static StageOutcome none() { return {}; }
    static StageOutcome of(bool succeeded) { return {succeeded ? eSucceeded : eFailed, true}; }
};

using StageFunction = std::function<StageOutcome(InterfaceImp&)>;

// One number of the pipeline.
struct PhaseEntry {
    // The step's name in its cost line ("## <name> cost: <seconds>"); null for a number that
    // carries no stage.
    char const* name = nullptr;
    // The stage; empty while this build does not have it.
    StageFunction run;
    // Further pieces the stage needs; null when it needs none.
    std::function<bool(StageHooks const&)> ready;
    // Lines the stage logs after its cost line.
    std::function<void(InterfaceImp&)> afterCost;
    // True when the parameters leave the stage nothing to do; such a number is no obstacle to a
    // run, whether this build has its stage or not. Null: the stage always has work.
    std::function<bool(Gridlane::Parameters const&)> skippedBy;

    bool hasStage() const { return name != nullptr; }
};

class GL_EXPORT PhaseTable {
  public:
    static constexpr int kLastPhase = 60;
    static constexpr int kSelfTestPhase = 62;
    // The progress callback receives the phase number divided by this.
    static constexpr double kProgressDivisor = 61.0;

    // Sixty numbers, none carrying a stage.
    PhaseTable() = default;
    // The engine's pipeline.
    static PhaseTable standard();

    // Numbers 1 to 60; numbers above 60 carry no stage.
    PhaseEntry const& entry(int phase) const;
    // Replaces the entry of a number from 1 to 60 (a null name clears it).
    void setStage(int phase, char const* name, StageFunction run, std::function<bool(StageHooks const&)> ready = {},
                  std::function<void(InterfaceImp&)> afterCost = {});

    // Marks the stage of a number as skipped under the parameters for which skipped is true.
    void setSkippedBy(int phase, std::function<bool(Gridlane::Parameters const&)> skipped);

    // Whether the number can run with the given hooks: it carries no stage, or its stage function
    // is installed and the pieces it needs are there, or (with parameters) they skip the stage.
    bool isAvailable(int phase, StageHooks const& hooks, Gridlane::Parameters const* parameters = nullptr) const;
    // The first number in first .. last that cannot run, 0 when there is none.
    int firstMissing(int first, int last, StageHooks const& hooks,
                     Gridlane::Parameters const* parameters = nullptr) const;
    // The highest target reachable from the given phase.
    int lastAvailable(int from, StageHooks const& hooks, Gridlane::Parameters const* parameters = nullptr) const;

  private:
    PhaseEntry m_entries[kLastPhase + 1];
};

// Gridlane::Interface::process on an implementation object.
GL_EXPORT bool runPipeline(InterfaceImp& imp, int target);
