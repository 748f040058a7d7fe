#pragma once
// Curl-energy edge wave lengths (pipeline phase 20).
//
// Re-solves the two wave lengths of every edge (kmax and kmin, copied from the vertices by the
// edge copies of phase 15) by minimising a curl energy over their logarithms. On every triangle the
// variation of the logarithm across each of the two matched direction fields is tied to that
// field's curl (CrossFieldCurl.h); between neighbouring edges the values are smoothed; each edge is
// held near its incoming values and, with Parameters::curlEdgeTerms, near its incoming ratio of the
// two wave lengths. The overdetermined system is solved once in the least-squares sense with the
// sparse direct solver; the exponentials of the solution become the new edge wave lengths, which
// are then lowered to the vertices' upper bounds and copied back to the vertices.
//
// Variables: an edge with label L (numberEdges) owns 2L (log of its kmax wave length) and 2L + 1
// (log of its kmin wave length).
//
// The stage numbers the edges (labels stay), uses the edge visited marks (left set on all edges)
// and runs on the pipeline's thread only.

#include <initializer_list>
#include <utility>
#include <vector>

#include "Parameters.h"
#include "lattix/TopoMesh.h"

// The system in compressed rows, every row already multiplied by its weight. rowStarts begins
// with 0 and gets each row's end; columns count from 0.
struct CurlEnergySystem {
    int numVariables = 0;
    std::vector<int> rowStarts{0};
    std::vector<int> columns;
    std::vector<double> values;
    std::vector<double> rhs;

    int numRows() const { return static_cast<int>(rhs.size()); }
    // Appends one row: the given entries and right-hand side.
    void addRow(std::initializer_list<std::pair<int, double>> entries, double rightHandSide);
    void addEntry(int column, double value);
    void endRow(double rightHandSide);
};

// Phase 20: builds and solves the system, lowers the edge wave lengths to the upper bounds, copies
// them to the vertices and logs the ranges and "curl vertex count %d". False, with every edge and
// vertex wave length as it was, when the solve fails or gives values that are not finite; false
// too, after logging it, for a GridlaneError raised inside.
GL_EXPORT bool minimizeCurlEnergy(vxGeom::TopoMesh* mesh, double diagonal, Gridlane::Parameters* parameters);

// The curl energy moves the wave lengths away from the fit to the target face count that the
// wave-length field made (a field that bends its quads to keep their count around a circle grows
// or shrinks them on the whole); the pipeline's phase 20 follows it with this: it scales every
// edge's two wave lengths by one factor (then lowers them to the upper bounds and copies them to
// the vertices) until the face count that the vertex wave lengths ask for (estimateFaceCount) is
// within 1 % of `goal`, at most 8 times, and stops early once a round gains less than a quarter of
// what it asked (edges held at their bounds do not follow the scale). Logs the estimate it ends
// with. Returns the number of rescalings; 0 for a goal below 1.
GL_EXPORT int refitWaveLengthsToFaceCount(vxGeom::TopoMesh* mesh, double goal);

// The face count to fit the wave lengths to after the curl energy: the target face count (truncated)
// when the estimate before the curl energy was within 2/3 to 1.5 times it; otherwise the upper
// bounds held the field away from the target, and the goal is the count it had (0 for a target
// below 1).
GL_EXPORT double faceCountGoalAfterCurl(double targetFaceCount, double estimateBeforeCurl);

// Labels the edges 0 to m-1 in half-edge list order (both halves) and returns m.
GL_EXPORT int numberEdges(vxGeom::TopoMesh* mesh);

// Numbers the edges and builds the rows (ratio rows with curlEdgeTerms, data rows, smoothness
// rows, curl rows with the face weight D/50 + c (D/5 - D/50), c = curlWeight clamped to [0, 1],
// 0.5 when it is not a number).
GL_EXPORT void buildCurlEnergySystem(vxGeom::TopoMesh* mesh, double diagonal, Gridlane::Parameters const* parameters,
                                     CurlEnergySystem& system);

// buildCurlEnergySystem, then solveCurlEnergySystem. Returns the solve's result.
GL_EXPORT bool assembleCurlEnergySystem(vxGeom::TopoMesh* mesh, double diagonal, Gridlane::Parameters* parameters);

// Solves the system in the least-squares sense with "SolverMKL_PARDISO" and writes exp of the
// solution (in single precision) as the edge wave lengths, then logs the ranges ("miu", "eta").
// False, writing nothing, when the solver fails or a value is not finite. A direct solve frees the
// system's rows (leaving it empty) once it has formed the normal equations.
GL_EXPORT bool solveCurlEnergySystem(CurlEnergySystem& system, vxGeom::TopoMesh* mesh);

// Lowers every edge's two wave lengths to the mean of its ends' upper bounds taken along the end
// directions that the edge's directions follow.
GL_EXPORT void clampEdgeWaveLengthsByUpperBounds(vxGeom::TopoMesh* mesh);

// Logs the smallest and largest kmax ("miu") and kmin ("eta") edge wave lengths and the mean of
// both over all edges ("average face size").
GL_EXPORT void logEdgeWaveLengthRanges(vxGeom::TopoMesh* mesh);

// The smoothness weights of edge e, computed on the edge midpoints: weights[0], weights[1] for the
// midpoints of the half-edges after e and after that in e's face, weights[2], weights[3] for those
// after e's twin and after that in the twin's face (0 without a twin). They sum to 1.
GL_EXPORT void edgeSmoothnessWeights(vxGeom::TopoMeshEdge e, double weights[4]);

// For e's face (index 0) and its twin's face (index 1, when there is a twin): the six matched
// variables (analyzeFaceField with e's, respectively the twin's, position as reference) and that
// position; and the four smoothness weights. Returns the number of faces (1 or 2).
GL_EXPORT int analyzeEdgeFaces(vxGeom::TopoMeshEdge e, int columns[2][6], int positions[2], double weights[4]);

// The curl rows of one face, each already multiplied by the face weight: two rows of three entries
// (the kmax row on the three matched kmax variables, then the kmin row), or four equalisation rows
// of two entries where the face's analysis fails. Entry k of row r is at r * entriesPerRow() + k.
struct CurlFaceRows {
    int rows = 0;
    int columns[8] = {};
    double values[8] = {};
    double rhs[4] = {};

    int entriesPerRow() const { return rows == 2 ? 3 : 2; }
};

// The curl rows of face f with weight w (reads the mesh only: faces may be done on several threads).
GL_EXPORT CurlFaceRows curlFaceRows(vxGeom::TopoMeshFace f, double w);

// The two curl rows of face f with weight w, or four equalisation rows when its analysis fails,
// appended to the system.
GL_EXPORT void addFaceCurlRows(vxGeom::TopoMeshFace f, double w, CurlEnergySystem& system);
