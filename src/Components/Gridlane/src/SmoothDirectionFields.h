#pragma once
// Smoothing of the four-direction field of the working mesh.
//
// Every vertex carries a cross (kmax, kmin). A cross is handled as one complex number: the
// tangent-plane vector of kmax raised to the power N (the field's symmetry, 4), so the four
// rotations of a cross are one value and neighbouring crosses can be coupled by linear equations.
// The vertices at the ends of feature edges keep their crosses; the others are the unknowns of a
// weighted sparse least-squares problem, solved a few times in a row, each time pulling toward the
// previous result. A vertex's weight follows the anisotropy of its curvature: where the two
// principal curvatures differ clearly the field keeps the principal direction, where they are
// nearly equal it follows its neighbours. Constrained vertices (feature directions) take the
// member of their constraint cross closest to their current kmax first.
//
// A failed linear solve leaves the free vertices as the previous pass left them: the stage then
// reports false and writes no value of the failed solve.

#include <memory>

#include "Parameters.h"
#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

namespace Gridlane {
class LinearSolver;
}

class GL_EXPORT DirectionFieldSmoother {
  public:
    // Vertex numbers (getVertexIndex) must run 0 .. n-1 in mesh order. Takes copies of the two
    // constraint arrays (one entry per vertex number; a vertex is constrained when its weight is
    // not 0; missing entries count as no constraint), computes one normal per vertex, marks the
    // ends of feature edges visited (they are the fixed vertices) and numbers the free ones.
    // Throws a GridlaneError* "Invalid mesh pointer!" for a null mesh.
    DirectionFieldSmoother(vxGeom::TopoMesh* mesh, vx::vector<vxLinear::Vector> const& constraintDirections,
                           vx::vector<float> const& constraintWeights, bool forceFeatureFrames);
    ~DirectionFieldSmoother();

    DirectionFieldSmoother(DirectionFieldSmoother const&) = delete;
    DirectionFieldSmoother& operator=(DirectionFieldSmoother const&) = delete;

    // Finds the curvature sharpness, stores the smoothing weights, applies the constraint frames
    // and runs `iterations` solves. False when a solve failed (the remaining passes are skipped
    // and the free vertices keep the directions of the last good pass). Throws a GridlaneError*
    // for a constraint along the vertex normal (with DiagnosticRecord::problemPoint set) and for
    // a solution from which no cross can be built.
    bool smooth(float characteristicSize, int symmetry, int iterations, float strength);

    // One linear solve and the write-back to the free vertices. False, writing nothing, when the
    // back end fails or returns a value that is not finite. With no free vertex: nothing to do,
    // true.
    bool solve();

    // Stores the weights on the vertices (setVertexSmoothWeight) and logs their distribution.
    void analyseSmoothWeights();

    // ---- read-only views for the callers' checks
    int freeCount() const { return m_freeCount; }
    int edgeRowCount() const { return m_edgeRowCount; }
    int rowCount() const { return static_cast<int>(m_rhs.size()); }
    // The unknown number of a vertex number, -1 for a fixed vertex.
    int unknownOf(int vertexNumber) const { return m_unknownIndex[static_cast<std::size_t>(vertexNumber)]; }
    vx::vector<double> const& smoothWeights() const { return m_smoothWeights; }
    // The curvature sharpness factor chosen by the last smooth (1, 0.8, ... 0.32768).
    float sharpness() const { return m_sharpness; }

  private:
    double vertexPowerAngle(vxGeom::TopoMeshVertex v) const;
    // The two rows of an edge (z_o = e^(iNa) z_d, real part first), without their weight: `entries`
    // entries each (3 with both ends free, 2 with the origin fixed, 1 with the destination fixed, 0
    // with both fixed: no rows).
    struct EdgeRows {
        int entries = 0;
        int columns[2][3] = {};
        double values[2][3] = {};
        double rhs[2] = {};
    };
    EdgeRows edgeRows(vxGeom::TopoMeshEdge h) const;
    // The first pass's system: the vertex rows of freeVertices (the free vertices in mesh order),
    // then the edge rows.
    void buildRows(vx::vector<vxGeom::TopoMeshVertex> const& freeVertices);
    void applyConstraintFrames();

    vxGeom::TopoMesh* m_mesh = nullptr;
    vx::vector<vxLinear::Normal> m_normals;
    // Unknown number per vertex number; -1 for a fixed vertex.
    vx::vector<int> m_unknownIndex;
    int m_freeCount = 0;
    int m_edgeRowCount = 0;
    int m_symmetry = 4;
    bool m_forceFeatureFrames = false;
    float m_sharpness = 1.0f;
    vx::vector<vxLinear::Vector> m_constraintDirections;
    vx::vector<float> m_constraintWeights;
    vx::vector<double> m_smoothWeights;

    // The system in compressed-row form, zero-based.
    vx::vector<int> m_rowStarts;
    vx::vector<int> m_columns;
    vx::vector<double> m_values;
    vx::vector<double> m_rhs;
    vx::vector<double> m_rowWeights;

    // The linear solver of the passes of one smooth(): every pass builds a system of the same
    // pattern, so the factorization's analysis of the first pass serves the others (the back end
    // analyses again should the pattern differ). Created by the first solve, dropped when
    // smooth() returns.
    std::unique_ptr<Gridlane::LinearSolver> m_solver;
};

// The angle of a's projection into the tangent frame of na minus that of b's into the frame of
// nb; a term is 0 when its projection has no length.
GL_EXPORT double frameAngleDifference(vxLinear::Vector const& a, vxLinear::Vector const& b, vxLinear::Normal const& na,
                                      vxLinear::Normal const& nb);

// The index of the direction field (kmax, symmetry N) at every vertex, written with
// setVertexSingularityIndex: 0 on the boundary (and at a vertex without edges); otherwise the
// turning of the field around the vertex, plus the angle defect, over 2 pi. The turning is taken
// through the crosses of the faces around the vertex (each the matched mean of its corners),
// from face to face across their shared edge, each step to the nearest rotation of the cross.
// Every singularity is counted at one vertex: on a closed mesh the indices sum to its Euler
// characteristic.
GL_EXPORT void computeSingularityIndices(vxGeom::TopoMesh* mesh, int symmetry);

// The direction-smoothing stage: numbers the vertices, smooths with the parameters' symmetry,
// iterations and strength (feature crosses forced onto the fixed vertices unless
// waveSolveWithFeatures), stores and reports the weights and logs the vertex count. False when a
// GridlaneError was raised (it is logged) or a solve failed. The wave-length limits are not read.
GL_EXPORT bool smoothDirectionFields(vxGeom::TopoMesh* mesh, float characteristicSize,
                                     Gridlane::Parameters const* parameters,
                                     vx::vector<vxLinear::Vector>& constraintDirections,
                                     vx::vector<float>& constraintWeights, vx::vector<float>& waveLengthLimits);
