#include "Driver.h"
#include "ProcessMSC.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <utility>

#include "Cancel.h"
#include "CellParameterization.h"
#include "Mapping.h"
#include "CrossFieldCurl.h"
#include "CurlEnergy.h"
#include "Diagnostics.h"
#include "ElementAttributeSlots.h"
#include "FeatureCutting.h"
#include "FeatureDirectionConstraints.h"
#include "GridlaneError.h"
#include "InputAssembly.h"
#include "InterfaceImp.h"
#include "Log.h"
#include "MemoryRelease.h"
#include "MSC/MSCImp.h"
#include "PrincipalDirections.h"
#include "SmoothDirectionFields.h"
#include "SolverSelfTests.h"
#include "Tesselate.h"
#include "Timer.h"
#include "UtilVertexEdgeDataTransfer.h"
#include "VertexOrigin.h"
#include "WaveLengthField.h"
#include "WaveScalarField.h"

StageHooks builtInStageHooks() {
    // The stages of the later pipeline pieces are installed here as they become part of the
    // engine; until then their phases are missing and process refuses to run into them.
    StageHooks hooks;

    // ---- phase 1: cutting the feature curves into the working mesh
    hooks.cutFeatureCurves = cutFeatureCurves;

    // ---- phases 3 and 4: tessellation and triangulation
    hooks.tesselate = [](vxGeom::TopoMesh* mesh, float characteristicSize, Gridlane::Parameters* parameters,
                         vx::vector<vxGeom::TopoMeshVertex> const& kept) {
        tesselate(mesh, characteristicSize, parameters, kept);
    };
    hooks.triangulate = [](vxGeom::TopoMesh* mesh) { Triangulate(mesh); };
    // Phase 25 runs once the field phases before it are available.
    hooks.adaptiveTesselate = [](vxGeom::TopoMesh* mesh, float diagonal, Gridlane::Parameters* parameters) {
        adaptiveTesselate(mesh, diagonal, parameters);
    };

    // ---- phases 8 and 9: feature direction constraints, principal curvature directions
    hooks.buildFeatureDirectionConstraints = buildFeatureDirectionConstraints;
    hooks.calculatePrincipalDirections = calculatePrincipalDirections;

    // ---- phase 10: direction-field smoothing
    hooks.smoothDirectionFields = smoothDirectionFields;

    // ---- phases 13 and 15: wave lengths, edge copies of the direction field and wave lengths
    {
        // The wave-length stage inserts vertices with the tessellation's refinement and edge split.
        WaveLengthMeshRules rules;
        rules.refineByWaveLengthUpperBounds = refineByWaveLengthUpperBounds;
        rules.split.subdivideEdge = tess::subdivideEdge;
        rules.split.calculateDirVectors = calculateDirVectors;
        rules.split.calculateWaveLengthUpperBounds = calculateWaveLengthUpperBounds;
        hooks.calculateWaveLengthField = [rules](vxGeom::TopoMesh* mesh, float diagonal,
                                                 Gridlane::Parameters* parameters, vx::vector<float>& limits) {
            calculateWaveLengthField(mesh, diagonal, parameters, limits, rules);
        };
        hooks.populateDirectionFieldToEdge = populateDirectionFieldToEdge;
        hooks.populateWaveLengthsToEdge = populateWaveLengthsToEdge;
        hooks.edgeVertexDirectionMatch = getEdgeVertexDirectionMatch;
    }

    // The wave solve's pattern stands once the edge copies are made, unless the adaptive
    // tessellation changes the mesh after the curl energy: its analysis starts with the curl
    // energy stage, on a thread of its own, and the wave solve takes it (phases 20 and 26).
    auto waveAnalysis = std::make_shared<WaveAnalysisAhead>();

    // ---- phase 20: curl-energy edge wave lengths, and the wave-curl residuals the export shows
    hooks.minimizeCurlEnergy = [waveAnalysis](vxGeom::TopoMesh* mesh, double diagonal,
                                              Gridlane::Parameters* parameters) {
        if (!parameters->adaptiveTessellation && !parameters->waveSolveWithFeatures)
            waveAnalysis->start(*mesh);
        else
            waveAnalysis->drop();
        double const before = estimateFaceCount(mesh);
        if (!minimizeCurlEnergy(mesh, diagonal, parameters)) return false;
        refitWaveLengthsToFaceCount(mesh, faceCountGoalAfterCurl(double(parameters->targetFaceCount), before));
        return true;
    };
    hooks.faceWaveCurl = calculateFaceWaveCurl;
    hooks.faceFieldCurls = calculateFaceFieldCurls;

    // ---- phase 26: the wave scalar field (with or without the wave laid along the features)
    {
        // The solve recomputes the singularity indices with the smoothing stage's own function.
        hooks.solveWaveScalarField = [waveAnalysis](vxGeom::TopoMesh* mesh, Gridlane::Parameters* parameters) {
            return solveWaveScalarField(mesh, parameters, computeSingularityIndices, waveAnalysis.get());
        };
        hooks.initializeWaveOnFeatures = initializeWaveOnFeatures;
        hooks.solveWaveScalarFieldWithFeatures = solveWaveScalarFieldWithFeatures;
    }

    // ---- phases 30 onwards: the Morse-Smale complex, as far as its steps are built
    hooks.createComplex = [](vxGeom::TopoMesh* mesh) -> Gridlane::MSC* {
        auto* complex = new Gridlane::MSCImp(mesh);
        complex->resetVertexData(true);
        complex->resetEdgeData(true);
        complex->resetFaceData(true);
        return complex;
    };
    hooks.complexHasPhase = Gridlane::MSCImp::implementsPhase;

    // ---- phases 49 to 52: the patch layout
    hooks.createLayout = [](InterfaceImp* imp, Gridlane::MSC const* quasiDual) -> Gridlane::PatchLayout* {
        return new Gridlane::MSCResult(imp, quasiDual);
    };
    hooks.refineLayout = [](Gridlane::PatchLayout const* coarse) -> Gridlane::PatchLayout* {
        auto const* layout = dynamic_cast<Gridlane::MSCResult const*>(coarse);
        return layout ? new Gridlane::MSCResult(Gridlane::MSCResult::Refine{}, *layout) : nullptr;
    };
    hooks.createParameterization = [](InterfaceImp* imp) -> Gridlane::ParameterizationSteps* {
        return new CellParameterization(imp);
    };
    hooks.createMapping = [](Gridlane::ParameterizationSteps const* steps) -> Gridlane::Mapping* {
        auto const* cells = dynamic_cast<CellParameterization const*>(steps);
        return cells ? new Gridlane::MappingImp(cells->mappingSource()) : nullptr;
    };

    return hooks;
}

// ---------------------------------------------------------------------------------------------
// Phase table

PhaseEntry const& PhaseTable::entry(int phase) const {
    static PhaseEntry const none;
    if (phase < 1 || phase > kLastPhase) return none;
    return m_entries[phase];
}

void PhaseTable::setStage(int phase, char const* name, StageFunction run, std::function<bool(StageHooks const&)> ready,
                          std::function<void(InterfaceImp&)> afterCost) {
    if (phase < 1 || phase > kLastPhase) return;
    PhaseEntry& e = m_entries[phase];
    e.name = name;
    e.run = name ? std::move(run) : StageFunction();
    e.ready = name ? std::move(ready) : std::function<bool(StageHooks const&)>();
    e.afterCost = name ? std::move(afterCost) : std::function<void(InterfaceImp&)>();
}

void PhaseTable::setSkippedBy(int phase, std::function<bool(Gridlane::Parameters const&)> skipped) {
    if (phase < 1 || phase > kLastPhase || !m_entries[phase].hasStage()) return;
    m_entries[phase].skippedBy = std::move(skipped);
}

bool PhaseTable::isAvailable(int phase, StageHooks const& hooks, Gridlane::Parameters const* parameters) const {
    PhaseEntry const& e = entry(phase);
    if (!e.hasStage()) return true;
    if (parameters && e.skippedBy && e.skippedBy(*parameters)) return true;
    if (!e.run) return false;
    return !e.ready || e.ready(hooks);
}

int PhaseTable::firstMissing(int first, int last, StageHooks const& hooks, Gridlane::Parameters const* parameters) const {
    if (first < 1) first = 1;
    if (last > kLastPhase) last = kLastPhase;
    for (int p = first; p <= last; ++p)
        if (!isAvailable(p, hooks, parameters)) return p;
    return 0;
}

int PhaseTable::lastAvailable(int from, StageHooks const& hooks, Gridlane::Parameters const* parameters) const {
    if (from >= kLastPhase) return from;
    int const missing = firstMissing(from + 1, kLastPhase, hooks, parameters);
    return missing ? missing - 1 : kLastPhase;
}

// ---------------------------------------------------------------------------------------------
// The stages of the standard table

namespace {

float diagonalOf(InterfaceImp const& imp) { return imp.bounds.diagonalLength(); }

// Phase 26 with features: per vertex, the number of its half-edges (as its one-ring lists them:
// the outgoing ones in fan order and, at the boundary, the incoming boundary half-edge last) that
// lie on a feature curve or on the boundary.
int countFeatureEdges(vxGeom::TopoMeshVertex v) {
    vxGeom::TopoMeshEdgeVertexIterator it(v);
    it.resetFirstEdge();
    vxGeom::TopoMeshEdge first = it.get();
    vxGeom::TopoMeshEdge last;
    int count = 0;
    for (vxGeom::TopoMeshEdge h = first; h; h = it.next()) {
        if (!h->twin() || getEdgeCurveType(h) > 1) ++count;
        last = h;
    }
    if (first && !first->twin() && last) {
        vxGeom::TopoMeshEdge incoming = last->prev();
        if (!incoming->twin() || getEdgeCurveType(incoming) > 1) ++count;
    }
    return count;
}

StageOutcome waveSolving(InterfaceImp& imp) {
    Gridlane::Parameters* p = &imp.parameters;
    if (!p->waveSolveWithFeatures) return StageOutcome::of(imp.hooks.solveWaveScalarField(imp.mesh, p));

    int const n = imp.mesh->numVertices();
    imp.featureEdgeCounts.assign(static_cast<std::size_t>(n), -1);
    int index = 0;
    for (vxGeom::TopoMeshVertex v : imp.mesh->vertices()) setVertexIndex(v, index++);
    index = 0;
    for (vxGeom::TopoMeshVertex v : imp.mesh->vertices()) {
        int const count = countFeatureEdges(v);
        if (count > 0) imp.featureEdgeCounts[static_cast<std::size_t>(index)] = count;
        ++index;
    }
    if (!imp.hooks.initializeWaveOnFeatures(imp.mesh, p, imp.featureEdgeCounts)) {
        StageOutcome out = StageOutcome::of(false);
        out.logCost = false;
        return out;
    }
    return StageOutcome::of(imp.hooks.solveWaveScalarFieldWithFeatures(imp.mesh, p));
}

// Per input vertex, its vertex's place in the working mesh's list as it stands (-1: no face used
// it, or a stage removed it).
vx::vector<int> inputToMeshOrder(InterfaceImp const& imp) {
    if (imp.numAssembledVertices <= 0 || imp.compactionMap.empty()) return imp.compactionMap;
    vx::vector<int> const places = assembledVertexPlaces(*imp.mesh, imp.firstAssembledSerial, imp.numAssembledVertices);
    vx::vector<int> map(imp.compactionMap.size(), -1);
    for (std::size_t j = 0; j < map.size(); ++j) {
        int const a = imp.compactionMap[j];
        if (a >= 0 && a < imp.numAssembledVertices) map[j] = places[std::size_t(a)];
    }
    return map;
}

// The working vertices that the host's direction constraints name (a direction or a weight that is
// not zero).
vx::vector<vxGeom::TopoMeshVertex> constrainedVertices(InterfaceImp const& imp) {
    vx::vector<vxGeom::TopoMeshVertex> out;
    if (imp.numAssembledVertices <= 0) return out;
    vx::vector<bool> named(std::size_t(imp.numAssembledVertices), false);
    bool any = false;
    std::size_t const n = std::min(imp.compactionMap.size(), imp.constraintDirections.size());
    for (std::size_t j = 0; j < n; ++j) {
        int const a = imp.compactionMap[j];
        vxLinear::Vector const& d = imp.constraintDirections[j];
        bool const weighted = j < imp.constraintWeights.size() && imp.constraintWeights[j] != 0.0f;
        if (a < 0 || a >= imp.numAssembledVertices || !(weighted || d.x != 0.0 || d.y != 0.0 || d.z != 0.0)) continue;
        named[std::size_t(a)] = true;
        any = true;
    }
    if (!any) return out;
    for (vxGeom::TopoMeshVertex v : imp.mesh->vertices()) {
        std::uint64_t const s = v.serial() - imp.firstAssembledSerial;
        if (v.serial() >= imp.firstAssembledSerial && s < std::uint64_t(imp.numAssembledVertices) && named[std::size_t(s)])
            out.push_back(v);
    }
    return out;
}

void logWaveChecksum(InterfaceImp& imp) {
    float sum = 0.0f;
    for (vxGeom::TopoMeshVertex v : imp.mesh->vertices()) sum += getVertexWaveValue(v);
    logMessage("Wave checksum: %f\n", static_cast<double>(sum));
}

void logLayoutChecksum(InterfaceImp& imp) {
    if (imp.layout) logMessage("Create raw MSC result checksum: %d\n", imp.layout->checksum());
}

// Runs one step of the complex; a complex that is not there fails the stage.
StageOutcome complexStep(InterfaceImp& imp, int phase, bool (*step)(Gridlane::MSC&, Gridlane::Parameters*)) {
    if (!imp.complex) {
        logFailure("Phase %d: there is no Morse-Smale complex to work on\n", phase);
        return StageOutcome::of(false);
    }
    return StageOutcome::of(step(*imp.complex, &imp.parameters));
}

// P and L of the parameterization phases: the parameters ask for it and a usable layout exists.
bool parameterizing(InterfaceImp const& imp) {
    return imp.parameters.parameterize && imp.layout && imp.layout->status == 0;
}

// S: the corner locks may be swapped.
bool swappingLocks(InterfaceImp const& imp) {
    Gridlane::Parameters const& p = imp.parameters;
    return p.swapUVLocks && !imp.failed && !p.noCornerLocks && !p.lockIrregularCornersOnly;
}

Gridlane::ParameterizationSteps& steps(InterfaceImp& imp) {
    Gridlane::ParameterizationSteps* s = imp.parameterizationSteps();
    assert(s && "a parameterization phase ran without a parameterization");
    return *s;
}

// The complex and the step of the given phase.
bool hasComplexPhase(StageHooks const& h, int phase) {
    return h.createComplex && h.complexHasPhase && h.complexHasPhase(phase);
}
std::function<bool(StageHooks const&)> complexReady(int phase) {
    return [phase](StageHooks const& h) { return hasComplexPhase(h, phase); };
}
bool hasLayout(StageHooks const& h) { return hasComplexPhase(h, 48) && h.createLayout; }
bool hasParameterization(StageHooks const& h) { return hasLayout(h) && h.createParameterization; }

} // namespace

PhaseTable PhaseTable::standard() {
    PhaseTable t;

    // ---- mesh preparation
    t.setStage(
        1, "Feature cutting",
        [](InterfaceImp& imp) {
            enableVertexOriginInfo();
            imp.hooks.cutFeatureCurves(imp.mesh, imp.featureCurves, imp.curveClosed, imp.curveTypes, diagonalOf(imp),
                                       &imp.parameters);
            return StageOutcome::none();
        },
        [](StageHooks const& h) { return bool(h.cutFeatureCurves); });
    t.setStage(
        3, "Tessellation",
        [](InterfaceImp& imp) {
            enableVertexOriginInfo();
            if (!imp.parameters.tessellate) return StageOutcome::none();
            try {
                imp.hooks.tesselate(imp.mesh, imp.characteristicSize, &imp.parameters, constrainedVertices(imp));
            } catch (GridlaneError* error) {
                error->recordAsFailureReason();
                delete error;
                return StageOutcome::of(false);
            }
            return StageOutcome::of(true);
        },
        [](StageHooks const& h) { return bool(h.tesselate); });
    t.setStage(
        4, "Triangulate",
        [](InterfaceImp& imp) {
            enableVertexOriginInfo();
            imp.hooks.triangulate(imp.mesh);
            return StageOutcome::none();
        },
        [](StageHooks const& h) { return bool(h.triangulate); });

    // ---- direction and wave fields
    t.setStage(
        8, "Feature direction constraint build",
        [](InterfaceImp& imp) {
            // The host's constraints are given per input vertex: they move to the working numbering
            // (through the compaction map of the input assembly) and are sized to the working
            // vertices; vertices that earlier phases created carry no constraint.
            // The tessellation may have removed vertices (dense outlines), moving later ones down
            // the list: the constraints follow their vertex records.
            std::size_t const n = static_cast<std::size_t>(imp.mesh->numVertices());
            remapConstraintsToWorkingVertices(inputToMeshOrder(imp), static_cast<int>(n), imp.constraintDirections,
                                              imp.constraintWeights);
            float const diagonal = diagonalOf(imp);
            imp.waveLengthLimits.assign(2 * n, 0.1f * diagonal);
            imp.hooks.buildFeatureDirectionConstraints(imp.mesh, imp.characteristicSize, diagonal, &imp.parameters,
                                                       imp.constraintDirections, imp.constraintWeights,
                                                       imp.waveLengthLimits);
            return StageOutcome::none();
        },
        [](StageHooks const& h) { return bool(h.buildFeatureDirectionConstraints); });
    t.setStage(
        9, "Principal direction",
        [](InterfaceImp& imp) {
            imp.hooks.calculatePrincipalDirections(imp.mesh, diagonalOf(imp), &imp.parameters, false, false, true);
            return StageOutcome::none();
        },
        [](StageHooks const& h) { return bool(h.calculatePrincipalDirections); });
    t.setStage(
        10, "Direction field smoothing",
        [](InterfaceImp& imp) {
            return StageOutcome::of(imp.hooks.smoothDirectionFields(imp.mesh, imp.characteristicSize, &imp.parameters,
                                                                    imp.constraintDirections, imp.constraintWeights,
                                                                    imp.waveLengthLimits));
        },
        [](StageHooks const& h) { return bool(h.smoothDirectionFields); });
    t.setStage(
        13, "Wave length calculation",
        [](InterfaceImp& imp) {
            imp.hooks.calculateWaveLengthField(imp.mesh, diagonalOf(imp), &imp.parameters, imp.waveLengthLimits);
            return StageOutcome::none();
        },
        [](StageHooks const& h) { return bool(h.calculateWaveLengthField); });
    t.setStage(
        15, "Data population to edge",
        [](InterfaceImp& imp) {
            imp.hooks.populateDirectionFieldToEdge(imp.mesh, imp.parameters.directionSymmetry);
            imp.hooks.populateWaveLengthsToEdge(imp.mesh);
            return StageOutcome::none();
        },
        [](StageHooks const& h) { return h.populateDirectionFieldToEdge && h.populateWaveLengthsToEdge; });
    t.setStage(
        20, "Curl energy minimization",
        [](InterfaceImp& imp) {
            return StageOutcome::of(
                imp.hooks.minimizeCurlEnergy(imp.mesh, static_cast<double>(diagonalOf(imp)), &imp.parameters));
        },
        [](StageHooks const& h) { return bool(h.minimizeCurlEnergy); });
    t.setStage(
        25, "Adaptive tessellation",
        [](InterfaceImp& imp) {
            if (!imp.parameters.adaptiveTessellation) return StageOutcome::none();
            enableVertexOriginInfo();
            try {
                imp.hooks.adaptiveTesselate(imp.mesh, diagonalOf(imp), &imp.parameters);
            } catch (GridlaneError* error) {
                error->recordAsFailureReason();
                delete error;
                return StageOutcome::of(false);
            }
            return StageOutcome::none();
        },
        [](StageHooks const& h) { return bool(h.adaptiveTesselate); });
    t.setStage(26, "Wave solving", waveSolving,
               [](StageHooks const& h) {
                   return h.solveWaveScalarField && h.initializeWaveOnFeatures && h.solveWaveScalarFieldWithFeatures;
               },
               logWaveChecksum);

    // ---- Morse-Smale complex
    t.setStage(
        30, "Classify vertices",
        [](InterfaceImp& imp) {
            imp.createComplex();
            return complexStep(imp, 30, [](Gridlane::MSC& c, Gridlane::Parameters*) { return c.classifyVertices(); });
        },
        complexReady(30));
    struct ComplexPhase {
        int phase;
        char const* name;
        bool (*step)(Gridlane::MSC&, Gridlane::Parameters*);
    };
    static ComplexPhase const complexPhases[] = {
        {31, "Split monkey saddles", [](Gridlane::MSC& c, Gridlane::Parameters*) { return c.splitMonkeySaddles(); }},
        {32, "Remove bad saddles", [](Gridlane::MSC& c, Gridlane::Parameters*) { return c.removeBadSaddles(); }},
        {33, "Trace MSC paths", [](Gridlane::MSC& c, Gridlane::Parameters*) { return c.traceMSCPaths(); }},
        {34, "Trace boundary paths", [](Gridlane::MSC& c, Gridlane::Parameters*) { return c.traceBoundaryPaths(); }},
        {35, "Fix missing paths", [](Gridlane::MSC& c, Gridlane::Parameters*) { return c.fixMissingPaths(); }},
        {36, "Improve msc quality", [](Gridlane::MSC& c, Gridlane::Parameters*) { return c.improveQuality(); }},
        {37, "Persistence simplification by wave",
         [](Gridlane::MSC& c, Gridlane::Parameters* p) { return c.persistenceSimplification(0, p); }},
        {38, "Persistence simplification by merge close criticals",
         [](Gridlane::MSC& c, Gridlane::Parameters* p) { return c.persistenceSimplification(2, p); }},
        {39, "Persistence simplification by remove concave quads",
         [](Gridlane::MSC& c, Gridlane::Parameters* p) { return c.persistenceSimplification(3, p); }},
        {40, "Persistence simplification by remove singular critical two 3454",
         [](Gridlane::MSC& c, Gridlane::Parameters* p) { return c.persistenceSimplification(4, p); }},
        {41, "Persistence simplification by remove singular critical3445 and 2445",
         [](Gridlane::MSC& c, Gridlane::Parameters* p) { return c.persistenceSimplification(5, p); }},
        {42, "Persistence simplification by remove singular critical 3355 or 3345",
         [](Gridlane::MSC& c, Gridlane::Parameters* p) { return c.persistenceSimplification(6, p); }},
        {43, "Persistence simplification by remove singular critical 3455",
         [](Gridlane::MSC& c, Gridlane::Parameters* p) { return c.persistenceSimplification(7, p); }},
        {44, "Persistence simplification by valence one removal",
         [](Gridlane::MSC& c, Gridlane::Parameters* p) { return c.persistenceSimplification(8, p); }},
        {45, "Persistence simplification by valence two removal",
         [](Gridlane::MSC& c, Gridlane::Parameters* p) { return c.persistenceSimplification(9, p); }},
        {46, "Fix boundary", [](Gridlane::MSC& c, Gridlane::Parameters* p) { return c.persistenceSimplification(10, p); }},
        {47, "Calculate MSC topology", [](Gridlane::MSC& c, Gridlane::Parameters*) { return c.calculateTopology(); }},
        {48, "Compute quasi-dual msc", [](Gridlane::MSC& c, Gridlane::Parameters*) { return c.computeQuasiDual(); }},
    };
    for (ComplexPhase const& cp : complexPhases) {
        t.setStage(
            cp.phase, cp.name, [cp](InterfaceImp& imp) { return complexStep(imp, cp.phase, cp.step); },
            complexReady(cp.phase));
    }

    // ---- patch layout
    t.setStage(
        49, "Create raw MSC result",
        [](InterfaceImp& imp) {
            imp.createLayout();
            return StageOutcome::none();
        },
        hasLayout, logLayoutChecksum);
    t.setStage(
        50, "Remove valence 1 nodes",
        [](InterfaceImp& imp) {
            imp.removeValenceOneNodes();
            return StageOutcome::none();
        },
        hasLayout);
    t.setStage(
        51, "MSC subdivision",
        [](InterfaceImp& imp) {
            imp.refineLayout();
            return StageOutcome::none();
        },
        [](StageHooks const& h) { return hasLayout(h) && h.refineLayout; });
    t.setStage(
        52, "Remove valence 2 nodes",
        [](InterfaceImp& imp) {
            imp.removeValenceTwoNodes();
            // The layout stands: no later stage reads the complex's element tables, and they go
            // before the cell coordinates make their factorization.
            if (auto* complex = dynamic_cast<Gridlane::MSCImp*>(imp.complex)) complex->releaseElementTables();
            return StageOutcome::none();
        },
        hasLayout);

    // ---- cell parameterization
    t.setStage(
        53, "Calculate edge weights",
        [](InterfaceImp& imp) {
            // Without the parameterization (the parameters skip it) there is nothing to weigh for.
            if (Gridlane::ParameterizationSteps* s = imp.parameterizationSteps()) s->calculateEdgeWeights();
            return StageOutcome::none();
        },
        hasParameterization);
    t.setStage(
        54, "Create cell map",
        [](InterfaceImp& imp) {
            if (parameterizing(imp)) steps(imp).createCellMap();
            return StageOutcome::none();
        },
        hasParameterization);
    t.setStage(
        55, "Calculate cell adjacency",
        [](InterfaceImp& imp) {
            if (parameterizing(imp)) imp.failed = !steps(imp).calculateCellAdjacency();
            return StageOutcome::none();
        },
        hasParameterization);
    t.setStage(
        56, "Calculate cell coordinates",
        [](InterfaceImp& imp) {
            if (parameterizing(imp) && !imp.failed) steps(imp).calculateCellCoordinates();
            return StageOutcome::none();
        },
        hasParameterization);
    t.setStage(
        57, "Swap UV locks",
        [](InterfaceImp& imp) {
            if (parameterizing(imp) && swappingLocks(imp)) steps(imp).swapUVLocks();
            return StageOutcome::none();
        },
        hasParameterization);
    t.setStage(
        58, "Calculate parameterization",
        [](InterfaceImp& imp) {
            if (parameterizing(imp) && swappingLocks(imp)) return StageOutcome::of(steps(imp).calculateCellCoordinates());
            return StageOutcome::none();
        },
        hasParameterization);
    t.setStage(
        59, "Refine cell coordinates",
        [](InterfaceImp& imp) {
            if (parameterizing(imp) && !imp.failed) steps(imp).refineCellCoordinates();
            return StageOutcome::none();
        },
        hasParameterization);

    // With the parameterization off, the final mesh is built from the layout alone.
    for (int phase = 53; phase <= 59; ++phase)
        t.setSkippedBy(phase, [](Gridlane::Parameters const& p) { return !p.parameterize; });

    // ---- final quad mesh
    t.setStage(60, "Create final mesh", [](InterfaceImp& imp) {
        imp.buildFinalMesh();
        return StageOutcome::none();
    });
    return t;
}

// ---------------------------------------------------------------------------------------------
// Layout glue

void InterfaceImp::createComplex() {
    delete complex;
    complex = nullptr;
    if (hooks.createComplex) complex = hooks.createComplex(mesh);
}

void InterfaceImp::createLayout() {
    if (!complex || !hooks.createLayout) return;
    Gridlane::MSC const* quasiDual = complex->quasiDual();
    if (!quasiDual) return;
    try {
        layout = hooks.createLayout(this, quasiDual);
    } catch (GridlaneError* error) {
        delete error;
        layout = nullptr;
        failed = true;
    }
}

void InterfaceImp::removeValenceOneNodes() {
    if (!parameters.removeValenceOneNodes || !layout) return;
    while (layout->removeValenceOneNodes() != 0) {
    }
}

void InterfaceImp::refineLayout() {
    if (!parameters.refinePatches || !layout || !hooks.refineLayout || !layout->hasRepeatedCornerPair()) return;
    Gridlane::PatchLayout* refined = nullptr;
    try {
        refined = hooks.refineLayout(layout);
    } catch (GridlaneError* error) {
        delete error;
        return;
    }
    if (!refined) return;
    delete layout;
    layout = refined;
}

void InterfaceImp::removeValenceTwoNodes() {
    if (!layout) return;
    if (parameters.removeValenceTwoNodes)
        while (layout->removeValenceTwoNodes() != 0) {
        }
    // A lone patch at a border that bends into the surface folds at its corner there.
    if (int const turned = layout->turnSidesAtReflexBorderCorners(); turned > 0)
        logMessage("Reflex border corners: %d patch pairs turned\n", turned);
    // So does a lone patch on one side of a feature curve, where the curve bends into it.
    if (int const turned = layout->turnSidesAtFlatCurveCorners(); turned > 0)
        logMessage("Flat curve corners: %d patch pairs turned\n", turned);
    // A border node of several patches with thin corners among them has a patch too many.
    if (int const turned = layout->turnSidesAtCrowdedBorderNodes(); turned > 0)
        logMessage("Crowded border nodes: %d patch pairs turned\n", turned);
}

Gridlane::ParameterizationSteps* InterfaceImp::parameterizationSteps() {
    if (!parameterization && hooks.createParameterization) parameterization = hooks.createParameterization(this);
    return parameterization;
}

// ---------------------------------------------------------------------------------------------
// The loop

bool runPipeline(InterfaceImp& imp, int target) {
    imp.failureReason.clear();
    clearFailureReason();
    clearCancelRequest();
    imp.buildInputMesh();
    DiagnosticRecord::instance()->reset();

    if (target == PhaseTable::kSelfTestPhase) {
        if (Gridlane::runSolverSelfTests()) return true;
        imp.failureReason = std::string("the solver self-tests failed: ") + failureReason();
        return false;
    }

    // The assembly refuses input it cannot build (and says why); nothing can run then.
    if (!imp.mesh) {
        logMessage("Cannot run the pipeline: the working mesh could not be built from the input\n");
        imp.failureReason = "the working mesh could not be built from the input";
        if (*failureReason()) imp.failureReason += std::string(": ") + failureReason();
        return false;
    }

    if (int const missing = imp.phases.firstMissing(imp.phase + 1, target, imp.hooks, &imp.parameters)) {
        PhaseEntry const& e = imp.phases.entry(missing);
        logMessage("Cannot run to phase %d: phase %d (%s) is not available in this build; the pipeline stays at "
                   "phase %d\n",
                   target, missing, e.name ? e.name : "?", imp.phase);
        imp.failureReason = "phase " + std::to_string(missing) + " (" + (e.name ? e.name : "?") +
                            ") is not available in this build";
        imp.exportState();
        return false;
    }

    bool ok = true;
    bool cancelled = false;
    while (imp.phase < target) {
        Timer timer;
        ++imp.phase;
        PhaseEntry const& e = imp.phases.entry(imp.phase);
        if (e.hasStage()) {
            clearFailureReason();
            StageOutcome const outcome = e.run(imp);
            // What the stage freed goes back to the system (after the wave solve of a 32,000-vertex
            // mesh, well over 100 MB that later stages would not reuse).
            returnFreedMemory();
            if (outcome.result != StageOutcome::eNoResult) ok = outcome.result == StageOutcome::eSucceeded;
            if (outcome.logCost) {
                logMessage("## %s cost: %f\n", e.name, timer.elapsedSeconds());
                // What follows the cost line (a checksum) describes a result: a failed stage, or
                // one that a cancel cut short, has none.
                if (e.afterCost && ok && !cancelRequested()) e.afterCost(imp);
            }
            if (!ok) {
                imp.failureReason = "phase " + std::to_string(imp.phase) + " (" + e.name + ") failed: " +
                                    (*failureReason() ? failureReason() : "the stage gave no reason");
            }
        }
        if (imp.progressCallback) {
            float const fraction = static_cast<float>(static_cast<float>(imp.phase) / PhaseTable::kProgressDivisor);
            if (imp.progressCallback(fraction)) requestCancel();
        }
        // A stage that a cancel request cut short may have failed for it: the run is cancelled.
        cancelled = cancelRequested();
        if (cancelled) {
            imp.failureReason.clear();
            logMessage("Run cancelled at phase %d\n", imp.phase);
        }
        if (!ok || cancelled) break;
    }

    if (imp.phase >= 49 && imp.phase <= 52 && imp.layout)
        imp.exportPatchLayout();
    else
        imp.exportState();
    return ok && !cancelled;
}
