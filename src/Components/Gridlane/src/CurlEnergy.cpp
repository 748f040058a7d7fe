#include "CurlEnergy.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "CrossFieldCurl.h"
#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "GridlaneError.h"
#include "Log.h"
#include "Solver.h"
#include "UtilVertexEdgeDataTransfer.h"
#include "WaveLengthField.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Normal;
using vxLinear::Point;
using vxLinear::Vector;

namespace {

constexpr double kRatioWeight = 0.5;
constexpr double kDataWeight = 0.3;
constexpr double kSmoothnessWeight = 5.0;
constexpr double kWeightLimit = 5000000.0;
// The relative residual of the iterative solve ("iterativetolerance"). The unknowns are
// logarithms of wave lengths, so their errors are relative errors of the wave lengths: on the
// bunny's working mesh this residual leaves the solution within 1.3e-4 of the one at 1e-8 (rms
// 1.8e-5), in 171 iterations instead of 275. 1e-5 (134 iterations, within 1.1e-3) made some
// meshes' quads worse (one with a fifth more irregular nodes, one a quarter farther from the
// surface).
constexpr char const* kCurlSolveTolerance = "1e-6";
// From this many unknowns (about 16,000 working vertices) the solve iterates.
constexpr int kIterativeUnknowns = 100000;

void clearEdgeMarks(TopoMesh& mesh) {
    for (TopoMeshEdge e : mesh.edges()) setEdgeVisited(e, false);
}

// Calls body once per undirected edge, with the half-edge met first in list order.
template <class Body> void forEachEdgeOnce(TopoMesh& mesh, Body&& body) {
    clearEdgeMarks(mesh);
    for (TopoMeshEdge e : mesh.edges()) {
        if (isEdgeVisited(e)) continue;
        setEdgeVisited(e, true);
        body(e);
    }
}

// Every edge once, the half-edge met first, in list order (the edge visited marks left set).
std::vector<TopoMeshEdge> edgesOnce(TopoMesh& mesh) {
    std::vector<TopoMeshEdge> edges;
    forEachEdgeOnce(mesh, [&](TopoMeshEdge e) { edges.push_back(e); });
    return edges;
}

// Below this many edges the per-edge loops run on the calling thread.
constexpr std::size_t kParallelEdges = 20000;

Point midpoint(TopoMeshEdge e) {
    Point const& a = e->origin()->point();
    Point const& b = e->destination()->point();
    return Point(0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0.5 * (a.z + b.z));
}

int positionInFace(TopoMeshEdge e) {
    TopoMeshEdge const first = e->face()->edge();
    if (e == first) return 0;
    if (e == first->next()) return 1;
    return 2;
}

Vector edgeKmax(TopoMeshEdge e, Vector& kmin) {
    Vector kmax;
    getEdgeDirections(e, kmax.x, kmax.y, kmax.z, kmin.x, kmin.y, kmin.z);
    return kmax;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// System rows

void CurlEnergySystem::addEntry(int column, double value) {
    columns.push_back(column);
    values.push_back(value);
}

void CurlEnergySystem::endRow(double rightHandSide) {
    rhs.push_back(rightHandSide);
    rowStarts.push_back(static_cast<int>(columns.size()));
}

void CurlEnergySystem::addRow(std::initializer_list<std::pair<int, double>> entries, double rightHandSide) {
    for (auto const& [column, value] : entries) addEntry(column, value);
    endRow(rightHandSide);
}

// ---------------------------------------------------------------------------------------------
// Numbering and weights

int numberEdges(TopoMesh* mesh) {
    for (TopoMeshEdge e : mesh->edges()) setEdgeLabel(e, -1);
    int count = 0;
    for (TopoMeshEdge e : mesh->edges())
        if (getEdgeLabel(e) == -1) setEdgeLabel(e, count++);
    return count;
}

void edgeSmoothnessWeights(TopoMeshEdge e, double weights[4]) {
    Point const h = midpoint(e);
    Point const p = midpoint(e->next());
    Point const l = midpoint(e->next()->next());
    TopoMeshEdge const t = e->twin();
    if (!t) {
        double wa = (h - l).length();
        double wb = (h - p).length();
        if (std::fabs(wa) >= kWeightLimit || std::fabs(wb) >= kWeightLimit) wa = wb = 0.5;
        double const sum = wa + wb;
        // Both ends at the edge's own midpoint (a collapsed triangle): share equally.
        if (sum > 0.0) {
            weights[0] = wa / sum;
            weights[1] = wb / sum;
        } else {
            weights[0] = weights[1] = 0.5;
        }
        weights[2] = weights[3] = 0.0;
        return;
    }
    Point const C = midpoint(t->next());
    Point const B = midpoint(t->next()->next());
    double w[4] = {
        0.5 * (cornerCotangent(B, h, p) + cornerCotangent(l, p, h)),
        0.5 * (cornerCotangent(C, h, l) + cornerCotangent(p, l, h)),
        0.5 * (cornerCotangent(B, h, C) + cornerCotangent(l, C, h)),
        0.5 * (cornerCotangent(p, h, B) + cornerCotangent(C, B, h)),
    };
    bool tooLarge = false;
    for (double x : w) tooLarge = tooLarge || std::fabs(x) >= kWeightLimit;
    if (tooLarge) w[0] = w[1] = w[2] = w[3] = 0.25;
    double const sum = w[0] + w[1] + w[2] + w[3];
    for (int i = 0; i < 4; ++i) weights[i] = w[i] / sum;
}

int analyzeEdgeFaces(TopoMeshEdge e, int columns[2][6], int positions[2], double weights[4]) {
    edgeSmoothnessWeights(e, weights);
    TopoMeshEdge const sides[2] = {e, e->twin()};
    int faces = 0;
    for (TopoMeshEdge side : sides) {
        if (!side) break;
        TopoMeshFace const f = side->face();
        Point centroid;
        Normal X, Y, N, perp1, perp2;
        faceFrame(f, centroid, X, Y, N);
        positions[faces] = positionInFace(side);
        double curl1, curl2;
        int p1x, p1y, p2x, p2y;
        analyzeFaceField(f, X, Y, N, columns[faces], curl1, curl2, perp1, perp2, positions[faces], p1x, p1y, p2x, p2y,
                         false);
        ++faces;
    }
    return faces;
}

CurlFaceRows curlFaceRows(TopoMeshFace f, double w) {
    CurlFaceRows rows;
    Point centroid;
    Normal X, Y, N, P1, P2;
    faceFrame(f, centroid, X, Y, N);
    int C[6];
    double curl1, curl2;
    int p1x, p1y, p2x, p2y;
    if (analyzeFaceField(f, X, Y, N, C, curl1, curl2, P1, P2, 0, p1x, p1y, p2x, p2y, false)) {
        Vector g[3];
        midpointBasisGradients(f, X, Y, g[0], g[1], g[2]);
        rows.rows = 2;
        for (int k = 0; k < 3; ++k) {
            rows.columns[k] = C[2 * k];
            rows.values[k] = w * dot(g[k], P1.asVector());
            rows.columns[3 + k] = C[2 * k + 1];
            rows.values[3 + k] = w * dot(g[k], P2.asVector());
        }
        rows.rhs[0] = w * curl1;
        rows.rhs[1] = w * curl2;
        return rows;
    }
    // The three edges' matching values pulled together: (0, 1), (0, 2) of the kmax variables, then
    // the same of the kmin variables.
    int const pairs[4][2] = {{C[0], C[2]}, {C[0], C[4]}, {C[1], C[3]}, {C[1], C[5]}};
    rows.rows = 4;
    for (int r = 0; r < 4; ++r) {
        rows.columns[2 * r] = pairs[r][0];
        rows.values[2 * r] = w;
        rows.columns[2 * r + 1] = pairs[r][1];
        rows.values[2 * r + 1] = -w;
        rows.rhs[r] = 0.0;
    }
    return rows;
}

void addFaceCurlRows(TopoMeshFace f, double w, CurlEnergySystem& system) {
    CurlFaceRows const rows = curlFaceRows(f, w);
    int const entries = rows.entriesPerRow();
    for (int r = 0; r < rows.rows; ++r) {
        for (int k = 0; k < entries; ++k) system.addEntry(rows.columns[r * entries + k], rows.values[r * entries + k]);
        system.endRow(rows.rhs[r]);
    }
}

// ---------------------------------------------------------------------------------------------
// Assembly and solve

void buildCurlEnergySystem(TopoMesh* mesh, double diagonal, Gridlane::Parameters const* parameters,
                           CurlEnergySystem& system) {
    system = CurlEnergySystem();
    int const m = numberEdges(mesh);
    system.numVariables = 2 * m;
    double c = static_cast<double>(parameters->curlWeight);
    c = c < 0.0 ? 0.0 : (c > 1.0 ? 1.0 : (c == c ? c : 0.5));
    double const faceWeight = diagonal / 50.0 + c * (diagonal / 5.0 - diagonal / 50.0);

    // Every edge once, the half-edge met first (edge k carries label k), and the faces in list
    // order: the rows below are laid out from them in that order, and filled on the OpenMP threads
    // (the same rows on any number of threads).
    std::vector<TopoMeshEdge> const edges = edgesOnce(*mesh);
    std::vector<TopoMeshFace> faces;
    faces.reserve(std::size_t(mesh->numFaces()));
    for (TopoMeshFace f : mesh->faces()) faces.push_back(f);
    std::size_t const edgeCount = edges.size();
    bool const parallel = edgeCount >= kParallelEdges;

    // The curl rows of every face first: their number (two, or four where the analysis fails) fixes
    // where the rows after them go.
    std::vector<CurlFaceRows> faceRows(faces.size());
#pragma omp parallel for schedule(dynamic, 512) if (parallel)
    for (std::size_t k = 0; k < faces.size(); ++k) faceRows[k] = curlFaceRows(faces[k], faceWeight);

    // The layout, in row order: ratio rows (one per edge, with curlEdgeTerms), data rows (two per
    // edge), smoothness rows (two per edge, of 5 entries with a twin and 3 without), curl rows.
    std::size_t const ratioRows = parameters->curlEdgeTerms ? edgeCount : 0;
    std::size_t const dataRow = ratioRows, smoothRow = dataRow + 2 * edgeCount, curlRow = smoothRow + 2 * edgeCount;
    std::size_t const dataEntry = 2 * ratioRows, smoothEntry = dataEntry + 2 * edgeCount;
    std::vector<std::size_t> smoothStarts(edgeCount + 1, 0); // entries before edge k's smoothness rows
    for (std::size_t k = 0; k < edgeCount; ++k)
        smoothStarts[k + 1] = smoothStarts[k] + (edges[k]->twin() ? 10 : 6);
    std::size_t const curlEntry = smoothEntry + smoothStarts[edgeCount];
    // Curl rows and their entries before face k's.
    std::vector<std::size_t> faceStarts(faces.size() + 1, 0), faceEntryStarts(faces.size() + 1, 0);
    for (std::size_t k = 0; k < faces.size(); ++k) {
        faceStarts[k + 1] = faceStarts[k] + std::size_t(faceRows[k].rows);
        faceEntryStarts[k + 1] = faceEntryStarts[k] + std::size_t(faceRows[k].rows * faceRows[k].entriesPerRow());
    }
    std::size_t const rowCount = curlRow + faceStarts[faces.size()];
    std::size_t const entryCount = curlEntry + faceEntryStarts[faces.size()];
    system.columns.resize(entryCount);
    system.values.resize(entryCount);
    system.rhs.resize(rowCount);
    system.rowStarts.resize(rowCount + 1);
    system.rowStarts[0] = 0;
    int* const columns = system.columns.data();
    double* const values = system.values.data();
    double* const rhs = system.rhs.data();
    int* const rowStarts = system.rowStarts.data();

    // Ratio rows keep each edge's ratio of its two wave lengths; data rows stay near the incoming
    // values.
#pragma omp parallel for schedule(static) if (parallel)
    for (std::size_t k = 0; k < edgeCount; ++k) {
        TopoMeshEdge const e = edges[k];
        double kmax, kmin;
        getEdgeWaveLengths(e, kmax, kmin);
        int const L = getEdgeLabel(e);
        if (ratioRows > 0) {
            std::size_t const at = 2 * k;
            columns[at] = 2 * L;
            values[at] = kRatioWeight;
            columns[at + 1] = 2 * L + 1;
            values[at + 1] = -kRatioWeight;
            rhs[k] = kRatioWeight * std::log(kmax / kmin);
            rowStarts[k + 1] = static_cast<int>(at + 2);
        }
        std::size_t const row = dataRow + 2 * k, at = dataEntry + 2 * k;
        columns[at] = 2 * L;
        values[at] = kDataWeight;
        rhs[row] = kDataWeight * std::log(kmax);
        rowStarts[row + 1] = static_cast<int>(at + 1);
        columns[at + 1] = 2 * L + 1;
        values[at + 1] = kDataWeight;
        rhs[row + 1] = kDataWeight * std::log(kmin);
        rowStarts[row + 2] = static_cast<int>(at + 2);
    }

    // Smoothness rows: each value equals the weighted mean of the matching values around it.
#pragma omp parallel for schedule(dynamic, 512) if (parallel)
    for (std::size_t k = 0; k < edgeCount; ++k) {
        TopoMeshEdge const e = edges[k];
        int C[2][6];
        int positions[2];
        double weights[4];
        int const sides = analyzeEdgeFaces(e, C, positions, weights);
        int const L = getEdgeLabel(e);
        std::size_t at = smoothEntry + smoothStarts[k];
        for (int i = 0; i < 2; ++i) {
            columns[at] = 2 * L + i;
            values[at++] = kSmoothnessWeight;
            for (int side = 0; side < sides; ++side) {
                int const s = positions[side];
                columns[at] = C[side][2 * ((s + 1) % 3) + i];
                values[at++] = -kSmoothnessWeight * weights[2 * side];
                columns[at] = C[side][2 * ((s + 2) % 3) + i];
                values[at++] = -kSmoothnessWeight * weights[2 * side + 1];
            }
            std::size_t const row = smoothRow + 2 * k + std::size_t(i);
            rhs[row] = 0.0;
            rowStarts[row + 1] = static_cast<int>(at);
        }
    }

    // Curl rows.
#pragma omp parallel for schedule(static) if (parallel)
    for (std::size_t k = 0; k < faces.size(); ++k) {
        CurlFaceRows const& rows = faceRows[k];
        int const entries = rows.entriesPerRow();
        std::size_t const firstRow = curlRow + faceStarts[k];
        std::size_t at = curlEntry + faceEntryStarts[k];
        for (int r = 0; r < rows.rows; ++r) {
            for (int j = 0; j < entries; ++j) {
                columns[at] = rows.columns[r * entries + j];
                values[at++] = rows.values[r * entries + j];
            }
            rhs[firstRow + std::size_t(r)] = rows.rhs[r];
            rowStarts[firstRow + std::size_t(r) + 1] = static_cast<int>(at);
        }
    }
}

bool solveCurlEnergySystem(CurlEnergySystem& system, TopoMesh* mesh) {
    int const n = system.numVariables;
    if (n <= 0) return true; // no edges: nothing to solve or write
    Gridlane::Solver::declareSolvers();
    Gridlane::LinearSolver solver(static_cast<unsigned>(n));
    if (!solver.setupMatrix(system.numRows(), n, static_cast<int>(system.values.size()), system.values.data(),
                            system.rhs.data(), system.columns.data(), system.rowStarts.data(), true, nullptr, nullptr)) {
        logFailure("Curl energy: the system could not be set up\n");
        return false;
    }
    // One solve of a large system whose complete factor would hold over a hundred entries per
    // unknown, the engine's largest allocation (9 KB per working vertex): from kIterativeUnknowns
    // unknowns conjugate gradients solve it instead, preconditioned by the incomplete factor (as
    // many entries as the normal equations), from the incoming values, to a residual of
    // kCurlSolveTolerance relative to the right-hand side. Should they not get there, the direct
    // solve follows. Below that size the factor is small and the direct solve takes its exact
    // minimum (there the iteration had run into its limit before the incomplete factor moved its
    // dropped fill, and the small host meshes' layouts were made from the direct solution; from
    // the iteration's, a tetrahedron at 300 faces came out with an edge of three faces). The
    // multigrid cycle ("multigrid") needs a quarter to a third of the iterations but costs about
    // four of them each: the stage gained on the bunny and lost on meshes with creases.
    if (n >= kIterativeUnknowns) {
        solver.setCustomerParameter("iterative", "True");
        solver.setCustomerParameter("iterativefirst", "True");
        solver.setCustomerParameter("incompletecholesky", "True");
        solver.setCustomerParameter("iterativestart", "True");
        solver.setCustomerParameter("iterativetolerance", kCurlSolveTolerance);
        std::vector<double> start(static_cast<std::size_t>(n), 0.0);
        forEachEdgeOnce(*mesh, [&](TopoMeshEdge e) {
            double kmax, kmin;
            getEdgeWaveLengths(e, kmax, kmin);
            int const L = getEdgeLabel(e);
            start[std::size_t(2 * L)] = std::log(kmax);
            start[std::size_t(2 * L + 1)] = std::log(kmin);
        });
        solver.setStartValues(start.data());
    }
    // The direct solve reads the rows only to form the normal equations: they go before the
    // factor of those is made.
    solver.setMatrixRelease([&system] { system = CurlEnergySystem(); });
    solver.setSolverImpl("SolverMKL_PARDISO");
    if (!solver.solve()) {
        logFailure("Curl energy: the solve failed; the edge wave lengths are kept\n");
        return false;
    }
    std::unique_ptr<double[]> result(new double[static_cast<std::size_t>(n)]);
    solver.getResults(result.get());

    // Check everything before writing anything, so that a bad solution leaves the mesh untouched.
    // The smallest and largest of each (the solution's range, logged).
    double minMax = FLT_MAX, maxMax = 0.0, minMin = FLT_MAX, maxMin = 0.0;
    for (int L = 0; L < n / 2; ++L) {
        double const kmax = static_cast<float>(std::exp(result[2 * L]));
        double const kmin = static_cast<float>(std::exp(result[2 * L + 1]));
        if (!std::isfinite(kmax) || !std::isfinite(kmin) || !(kmax > 0.0) || !(kmin > 0.0)) {
            logFailure("Curl energy: the solution is not usable; the edge wave lengths are kept\n");
            return false;
        }
        minMax = std::min(minMax, kmax);
        maxMax = std::max(maxMax, kmax);
        minMin = std::min(minMin, kmin);
        maxMin = std::max(maxMin, kmin);
    }
    forEachEdgeOnce(*mesh, [&](TopoMeshEdge e) {
        int const L = getEdgeLabel(e);
        double const kmax = static_cast<float>(std::exp(result[2 * L]));
        double const kmin = static_cast<float>(std::exp(result[2 * L + 1]));
        setEdgeWaveLengths(e, kmax, kmin);
    });
    if (n >= 2) {
        logMessage("miu = ( %lf, %lf )\n", minMax, maxMax);
        logMessage("eta = ( %lf, %lf )\n", minMin, maxMin);
    }
    return true;
}

bool assembleCurlEnergySystem(TopoMesh* mesh, double diagonal, Gridlane::Parameters* parameters) {
    CurlEnergySystem system;
    buildCurlEnergySystem(mesh, diagonal, parameters, system);
    return solveCurlEnergySystem(system, mesh);
}

// ---------------------------------------------------------------------------------------------
// After the solve

void clampEdgeWaveLengthsByUpperBounds(TopoMesh* mesh) {
    std::vector<TopoMeshEdge> const edges = edgesOnce(*mesh);
    // Each edge writes its own wave lengths alone: the edges go on the OpenMP threads.
#pragma omp parallel for schedule(static) if (edges.size() >= kParallelEdges)
    for (std::size_t k = 0; k < edges.size(); ++k) {
        TopoMeshEdge const e = edges[k];
        TopoMeshVertex const o = e->origin();
        TopoMeshVertex const t = e->destination();
        Vector E2;
        Vector const E1 = edgeKmax(e, E2);
        Vector O1, O2, T1, T2;
        getVertexDirectionVectors(o, O1, O2);
        getVertexDirectionVectors(t, T1, T2);
        Normal unused;
        int const i1 = findClosestCrossDirection(E1, O1, O2, unused);
        int const i2 = findClosestCrossDirection(E1, T1, T2, unused);
        int const i3 = findClosestCrossDirection(E2, O2, -O1, unused);
        int const i4 = findClosestCrossDirection(E2, T2, -T1, unused);
        double const oMax = getVertexKmaxWaveLengthUpperBound(o), oMin = getVertexKminWaveLengthUpperBound(o);
        double const tMax = getVertexKmaxWaveLengthUpperBound(t), tMin = getVertexKminWaveLengthUpperBound(t);
        double const kmaxLimit = 0.5 * ((i1 % 2 ? oMin : oMax) + (i2 % 2 ? tMin : tMax));
        double const kminLimit = 0.5 * ((i3 % 2 ? oMax : oMin) + (i4 % 2 ? tMax : tMin));
        double kmax, kmin;
        getEdgeWaveLengths(e, kmax, kmin);
        if (kmax > kmaxLimit) kmax = kmaxLimit;
        if (kmin > kminLimit) kmin = kminLimit;
        setEdgeWaveLengths(e, kmax, kmin);
    }
}

void logEdgeWaveLengthRanges(TopoMesh* mesh) {
    double minMax = FLT_MAX, maxMax = 0.0, minMin = FLT_MAX, maxMin = 0.0, total = 0.0;
    int count = 0;
    forEachEdgeOnce(*mesh, [&](TopoMeshEdge e) {
        double kmax, kmin;
        getEdgeWaveLengths(e, kmax, kmin);
        minMax = std::min(minMax, kmax);
        maxMax = std::max(maxMax, kmax);
        minMin = std::min(minMin, kmin);
        maxMin = std::max(maxMin, kmin);
        total += kmax + kmin;
        ++count;
    });
    logMessage("miu = ( %lf, %lf )\n", minMax, maxMax);
    logMessage("eta = ( %lf, %lf )\n", minMin, maxMin);
    logMessage("average face size = %lf\n", count > 0 ? total / (2.0 * count) : 0.0);
}

// ---------------------------------------------------------------------------------------------
// The face count

int refitWaveLengthsToFaceCount(TopoMesh* mesh, double goal) {
    constexpr int kRounds = 8;
    constexpr double kTolerance = 0.01;
    if (!mesh || !(goal >= 1.0) || !std::isfinite(goal)) return 0;
    int rounds = 0;
    double estimate = estimateFaceCount(mesh);
    for (; rounds < kRounds; ++rounds) {
        double const ratio = estimate / goal;
        if (!std::isfinite(ratio) || !(ratio > 0.0) || std::fabs(ratio - 1.0) <= kTolerance) break;
        // Quad counts go with the inverse square of the wave lengths.
        double const scale = std::sqrt(ratio);
        forEachEdgeOnce(*mesh, [&](TopoMeshEdge e) {
            double kmax, kmin;
            getEdgeWaveLengths(e, kmax, kmin);
            setEdgeWaveLengths(e, static_cast<float>(kmax * scale), static_cast<float>(kmin * scale));
        });
        clampEdgeWaveLengthsByUpperBounds(mesh);
        populateWaveLengthsToVertex(mesh);
        double const next = estimateFaceCount(mesh);
        // Edges held at their bounds do not follow: stop once a round gains little of what it asked.
        bool const stalled = std::fabs(next - estimate) < 0.25 * std::fabs(goal - estimate);
        estimate = next;
        if (stalled) {
            ++rounds;
            break;
        }
    }
    logMessage("Face count estimate after the curl energy: %d for %d (%d rescaling rounds)\n",
               static_cast<int>(estimate), static_cast<int>(goal), rounds);
    return rounds;
}

double faceCountGoalAfterCurl(double targetFaceCount, double estimateBeforeCurl) {
    double const target = std::trunc(targetFaceCount);
    if (!(target >= 1.0) || !std::isfinite(target)) return 0.0;
    if (!(estimateBeforeCurl > 0.0) || !std::isfinite(estimateBeforeCurl)) return target;
    // Near the target the target holds; far from it the upper bounds kept the wave-length field
    // from the target, and the count it reached is kept (scaling the free wave lengths alone to
    // make up for the held ones would give one part of the surface far larger quads than the rest).
    double const ratio = estimateBeforeCurl / target;
    return ratio >= 2.0 / 3.0 && ratio <= 1.5 ? target : estimateBeforeCurl;
}

// ---------------------------------------------------------------------------------------------
// The stage

bool minimizeCurlEnergy(TopoMesh* mesh, double diagonal, Gridlane::Parameters* parameters) {
    try {
        if (!assembleCurlEnergySystem(mesh, diagonal, parameters)) return false;
        clampEdgeWaveLengthsByUpperBounds(mesh);
        populateWaveLengthsToVertex(mesh);
        logEdgeWaveLengthRanges(mesh);
        logMessage("curl vertex count %d\n", mesh->numVertices());
        return true;
    } catch (GridlaneError* error) {
        error->log();
        delete error;
        return false;
    }
}
