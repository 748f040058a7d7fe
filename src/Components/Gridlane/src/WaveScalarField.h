#pragma once
// The wave scalar field: one value per vertex that oscillates along both directions of the
// cross field, advancing by half a period over one wave length. It is found by a nonlinear least
// squares solve over the wave-energy terms (WaveEnergyEquations.h), from the edge crosses and the
// edge wave lengths (UtilVertexEdgeDataTransfer.h).
//
// Two variants:
// - solveWaveScalarField lets the solver find the wave everywhere. Feature vertices (ends of a
//   feature edge) carry fewer unknowns: a smooth feature vertex two (amplitude 1.5), a feature
//   corner one (amplitude 2.0, a crest or trough).
// - initializeWaveOnFeatures lays the wave directly along every feature chain, and
//   solveWaveScalarFieldWithFeatures then solves for the vertices off the features only.
//
// Everything runs on the pipeline's thread: the stages use the mesh-wide visited marks, vertex
// numbers and edge labels.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Parameters.h"
#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

// The wave solves stop once three accepted steps together lower the error by less than 0.9 % of
// it ("MinRelativeDecrease" 0.003): by then the wave's extrema, which the Morse-Smale complex is
// built from, hardly move, and the rest of the iteration limit only polishes values.
inline constexpr char const* kWaveSolveMinRelativeDecrease = "0.003";

namespace Gridlane {
class NonLinearSolver;
class NormalEquationsAnalysis;

// Appends start to out, then follows the first half-edge of each vertex's fan (for a boundary
// vertex its outgoing boundary half-edge) to its destination, appending it, until it comes back
// to start (not appended again) or has appended stop (when stop is given). For a boundary vertex
// and no stop this lists the whole boundary loop once, in the direction of the boundary
// half-edges. The walk also ends at a vertex without edges, and after as many steps as the mesh
// has vertices (a broken loop never runs forever). Reports nothing.
GL_EXPORT void CollectBoundaryLoopVertices(vxGeom::TopoMeshVertex start, vx::vector<vxGeom::TopoMeshVertex>& out,
                                           vxGeom::TopoMeshVertex stop);

} // namespace Gridlane

// The deterministic generator the feature wave solve draws its start values from: the classic
// linear congruential recurrence with values 0 to 32767, the same sequence on every platform.
class GL_EXPORT WaveRandom {
  public:
    static constexpr int kMax = 32767;
    explicit WaveRandom(std::uint32_t seed = 1) : m_state(seed) {}
    void seed(std::uint32_t s) { m_state = s; }
    int next() {
        m_state = m_state * 1103515245u + 12345u;
        return static_cast<int>((m_state / 65536u) % 32768u);
    }

  private:
    std::uint32_t m_state;
};

// The amplitudes of the unknowns of feature vertices.
inline constexpr double kSmoothFeatureAmplitude = 1.5;
inline constexpr double kFeatureCornerAmplitude = 2.0;

// Offsets of each vertex's first unknown.
using WaveOffsetMap = vx::map<vxGeom::TopoMeshVertex, int>;

// Places the phase products into a transition row by the cross match and the signs of a to d.
// A match outside 0 to 3 leaves the row untouched.
GL_EXPORT void arrangeTransitionRow(int match, double a, double b, double c, double d, double p0, double p1, double p2,
                                    double p3, double row[5]);

// The two transition rows of e: p from its origin towards its destination, q back. smooth holds,
// per vertex number, whether the vertex is a smooth feature vertex (only read with
// copyAcrossFeatures). Throws "The vertex ID is wrong!\n" for a negative vertex number when
// copying across features.
GL_EXPORT void CalculateWaveTransitionVectorGeneral(vxGeom::TopoMeshEdge e, double p[5], double q[5],
                                                    vx::vector<bool> const& smooth, bool copyAcrossFeatures,
                                                    bool normalise);
// The rows with both options set, checked for numbers ("Invalid value!\n"), and their unknowns.
GL_EXPORT void CalculateWaveTransitionVectorAndIndices(vxGeom::TopoMeshEdge e, double p[5], double q[5], int pIdx[5],
                                                       int qIdx[5], WaveOffsetMap const& offsets,
                                                       vx::vector<bool> const& smooth);

// Term weights. Throw "CalculateWaveEdgeRatio's result is invalid value!\n" and
// "weight17_18 is invalid for some vertex!\n" on results that are not numbers.
GL_EXPORT double CalculateWaveEdgeRatio(vxGeom::TopoMeshEdge e);
GL_EXPORT double GetWight17_18(vxGeom::TopoMesh* mesh, vxGeom::TopoMeshVertex v);
GL_EXPORT double meanWeight17_18(vxGeom::TopoMesh* mesh);
// Half the mean neighbour count of the interior (or boundary) vertices; not a number when there
// is none.
GL_EXPORT double meanHalfValence(vxGeom::TopoMesh* mesh, bool interior);

// Building blocks of the solve.
GL_EXPORT void markFeatureVertices(vxGeom::TopoMesh* mesh);
GL_EXPORT void markSmoothFeatureVertices(vxGeom::TopoMesh* mesh, vx::vector<bool>& smooth);
// A smooth feature vertex carries the wave as cos u, sin u of the phase u along its kmax (its
// wave at v = 0: a crest line along the feature). Where the vertex's kmin, not its kmax, follows
// its feature edges, this names the same cross the other way round (kmax <- kmin, kmin <- -kmax,
// with the curvatures, wave lengths and their upper bounds swapped), so that the wave can run
// along the feature. With kmax across the feature the feature's vertices would all hold the
// wave's phase across it and the wave could not oscillate along the feature at all.
GL_EXPORT void alignFeatureCrosses(vxGeom::TopoMesh* mesh, vx::vector<bool> const& smooth);
GL_EXPORT int assignUnknownOffsets(vxGeom::TopoMesh* mesh, WaveOffsetMap& offsets, vx::vector<bool> const& smooth);
GL_EXPORT void seedBoundaryCorners(vxGeom::TopoMesh* mesh, WaveOffsetMap const& offsets, double* x);

// Carries the phases (u along kmax, v along kmin) of e's origin across e: the phases of its
// destination for which the transition rows of e hold exactly. Non-finite results give (0, 0).
GL_EXPORT void carryWavePhases(vxGeom::TopoMeshEdge e, double u, double v, double& uOut, double& vOut);
// Start values of the ordinary vertices (those markFeatureVertices leaves unmarked): each
// connected region of them is walked breadth first from its first vertex in list order, which
// starts at phase (0, 0), and every vertex reached takes the phases carried across the edge it
// was reached by; its four unknowns at its offset become (cos u cos v, cos u sin v, sin u cos v,
// sin u sin v). Feature vertices are neither written nor walked through. Needs the vertex
// numbers and marks of markFeatureVertices.
GL_EXPORT void propagateWavePhases(vxGeom::TopoMesh* mesh, WaveOffsetMap const& offsets, double* x);

// Runs the wave problem's solve. When it fails, the failure reason (Log.h) says so: "the wave
// solve accepted no step: ..." and the like.
GL_EXPORT bool runWaveSolve(Gridlane::NonLinearSolver& solver);

// Recomputes every vertex's singularity index (vertex slot 12) for the given symmetry.
using SingularityIndexFunction = std::function<void(vxGeom::TopoMesh*, int symmetry)>;

// The unknowns that each term of solveWaveScalarField reads, term after term (the rows of the
// solve's Jacobian: row k reads columns[rowStarts[k]] .. columns[rowStarts[k + 1] - 1]), as the
// solve would make them on the mesh as it stands, and the number of unknowns. Reads the mesh only
// (its connectivity, the feature edges and the corner marks): no mark, number or label is
// written, so it may run before stages that use those for their own ends.
GL_EXPORT int waveJacobianPattern(vxGeom::TopoMesh const& mesh, std::vector<int>& rowStarts,
                                  std::vector<int>& columns);

// The analysis of the wave solve's step matrices (fill-reducing ordering and symbolic factor),
// started well before the solve: it depends on the pattern of the terms alone, which stands once
// the mesh's connectivity and features do, and it costs more than the solve's own preparation.
// start() reads the mesh on the calling thread and leaves the analysis to a thread of its own;
// the solve takes it when its own pattern is the one analysed (otherwise it starts its own, as
// without one). The results are the same to the last bit either way.
class GL_EXPORT WaveAnalysisAhead {
  public:
    // Starts the analysis for the pattern of the mesh as it stands (waveJacobianPattern); one held
    // before is dropped.
    void start(vxGeom::TopoMesh const& mesh);
    // The analysis started for the pattern (rowStarts, columns) of n unknowns, or null when the
    // one held was started for another pattern or none is held. Nothing is held afterwards.
    std::shared_ptr<Gridlane::NormalEquationsAnalysis> take(int n, std::vector<int> const& rowStarts,
                                                            std::vector<int> const& columns);
    void drop() { m_analysis.reset(); }
    bool holds() const { return bool(m_analysis); }

  private:
    std::shared_ptr<Gridlane::NormalEquationsAnalysis> m_analysis;
    int m_unknowns = 0;
    std::uint64_t m_fingerprint = 0;
};

// Builds and solves the wave problem and writes, per vertex, the wave value and the transition
// and trigonometric residuals. False when the solver fails (the mesh then keeps its previous
// values, nothing is logged) or when a GridlaneError is caught (logged). singularityIndices
// recomputes the indices first; without it the indices the mesh holds are used as they stand.
// ahead: an analysis of the step matrices started earlier, taken when it fits (it is dropped
// otherwise); without it, or when it does not fit, the analysis starts here.
GL_EXPORT bool solveWaveScalarField(vxGeom::TopoMesh* mesh, Gridlane::Parameters* parameters,
                                    SingularityIndexFunction const& singularityIndices = {},
                                    WaveAnalysisAhead* ahead = nullptr);

// The phase advance of the wave over one feature half-edge; moves the feature alignment of both
// ends by one towards the direction the edge follows.
GL_EXPORT double featureEdgePhase(vxGeom::TopoMeshEdge e);
// Lays the wave along every feature chain and boundary. featureEdgeCounts: per vertex number, -1
// or the number of its feature half-edges. Always true.
GL_EXPORT bool initializeWaveOnFeatures(vxGeom::TopoMesh* mesh, Gridlane::Parameters* parameters,
                                        vx::vector<int> const& featureEdgeCounts);
// Solves for the vertices off the features, the feature vertices held fixed. True after a
// successful solve; after a failed one the free vertices keep their previous wave values and the
// result is false. Weight errors pass to the caller.
GL_EXPORT bool solveWaveScalarFieldWithFeatures(vxGeom::TopoMesh* mesh, Gridlane::Parameters* parameters);
