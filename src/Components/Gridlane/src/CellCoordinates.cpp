// The cell coordinates: the sparse solve that makes every unlocked vertex the weighted average of
// its one-ring (neighbours in other cells brought over by the walk), the move of vertices that
// leave their square into the neighbouring cell, the relocation of the corner nodes, the swap of
// the locks from the corners to the cell centres, and the blended refinement passes.

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <unordered_set>
#include <utility>

#include "BiconjugateGradients.h"
#include "Cancel.h"
#include "CellParameterization.h"
#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "FeatureEdges.h"
#include "IncompleteLU.h"
#include "InterfaceImp.h"
#include "Log.h"
#include "Parameters.h"
#include "PrincipalDirections.h"
#include "ProcessMSC.h"
#include "Solver.h"
#include "SolverSparse.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Point2;

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

constexpr float kFar = std::numeric_limits<float>::max();
// Rounds of the node relocation.
constexpr int kRelocationRounds = 20;
// Unknowns per block of the threaded assembly of the coordinate system.
constexpr int kRowBlock = 256;
// The iterative solve from the present coordinates: its relative residual (the answers differ from
// the direct solve's by a few millionths of the square's side, far below the vertex spacing), its
// iteration budget before the direct solve takes over (about what a direct solve of the bunny's
// system costs), and the iteration at which a solve whose mean rate would overrun the budget stops.
constexpr double kIterativeTolerance = 1e-8;
constexpr int kIterationLimit = 100;
constexpr int kIterationJudgement = 20;
// From this many unknowns the products of the iterative solve run on the OpenMP team.
constexpr int kParallelProductUnknowns = 20000;
// The iterative least-squares solve held near the present coordinates, where its factor would be
// too large: its iterations (a grid of two million unknowns took 193, 104 s on three threads; the
// hostile layout's 2.4 million unknowns, whose factor is made instead, were still at a residual
// of 3e-8 after 400, 7.5 minutes) and its relative residual (on the grid the worst place lay 7e-4
// of the square's side off the grid, the factorization's 5e-4).
constexpr char const* kHeldIterationLimit = "200";
constexpr char const* kHeldTolerance = "1e-8";

// The rows of one block of unknowns: entries and right-hand sides, the end of every row, and the
// unknowns each vertex couples with (in stencil order, where each entry ends).
struct RowBlock {
    vx::vector<double> values, rhs;
    vx::vector<int> columns, rowEnds;
    vx::vector<int> couplings, couplingEnds;
};

// The sparse back end takes every row's columns in ascending order: the row assembled from `from`
// on (diagonal first, then the one-ring) is sorted in place.
void sortRow(vx::vector<int>& columns, vx::vector<double>& values, std::size_t from) {
    std::size_t const n = columns.size() - from;
    if (n < 2) return;
    vx::vector<std::pair<int, double>> row(n);
    for (std::size_t k = 0; k < n; ++k) row[k] = {columns[from + k], values[from + k]};
    std::sort(row.begin(), row.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < n; ++k) {
        columns[from + k] = row[k].first;
        values[from + k] = row[k].second;
    }
}

// Whether an edge weight of the stencil was clamped at the limit of the edge weights (a limit of 0
// clamps every weight to 0: such rows keep their zero weights).
bool holdsClampedWeight(vx::vector<CellParameterization::StencilEntry> const& stencil, double limit) {
    auto const clamped = [limit](CellParameterization::StencilEntry const& e) { return std::fabs(e.weight) >= limit; };
    return limit > 0.0 && std::any_of(stencil.begin(), stencil.end(), clamped);
}

// The representative of g's group (path halving on the way).
int groupRoot(vx::vector<int>& group, int g) {
    while (group[at(g)] != g) g = group[at(g)] = group[at(group[at(g)])];
    return g;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Phases 56 and 58

bool CellParameterization::calculateCellCoordinates() {
    bool const afterSwap = std::exchange(afterLockSwap, false);
    TopoMesh* m = mesh();
    // What the step after the lock swap starts from, should a region the swap left without a lock
    // have to be held and solved again.
    bool const mayHold = afterSwap && m && !swapLooseRegions.empty();
    CoordinateState start;
    if (mayHold) start = coordinateState();
    if (!solveRounds()) return false;
    if (!mayHold || cancelRequested()) return true;

    // Nothing but its rim holds such a region, and round its nodes of high valence the frames of
    // its cells can turn from round to round until a node is stranded away from its corner, the
    // quads round it mapped from far off. The centres of the region's cells at those nodes are
    // locked where the solve before the swap put them, and the step runs again from its start.
    vx::vector<int> const hold = cellsToHoldAfterSwap();
    if (hold.empty()) return true;
    int const strandedFree = nodesStrandedAfterSwap();
    CoordinateState const free = coordinateState();
    restoreCoordinateState(start);
    vx::vector<TopoMeshVertex> const centre = centreVertices();
    vx::vector<TopoMeshVertex> lockedHere;
    for (int c : hold)
        if (TopoMeshVertex const x = centre[at(c)]; x && !isLocked(x)) {
            setLocked(x, true);
            lockedHere.push_back(x);
        }
    logMessage("A node of a region without a lock left more than a side off its corner: the centres of %d cells "
               "there locked, the coordinates solved again\n",
               int(lockedHere.size()));
    bool const solved = solveRounds();
    if (solved && cancelRequested()) return true;
    // Where such regions cover most of a surface (a small closed one whose every corner is
    // irregular) the frames turn everywhere and the held centres, from a solve with other locks,
    // only pull against them: the hold is kept only where it strands fewer nodes than the solve
    // without it, which is kept otherwise (also when the held solve fails).
    int const strandedHeld = solved ? nodesStrandedAfterSwap() : -1;
    if (solved && strandedHeld < strandedFree) return true;
    for (TopoMeshVertex x : lockedHere) setLocked(x, false);
    restoreCoordinateState(free);
    if (solved) {
        logMessage("The held solve left %d nodes of those regions more than a side off their corner, %d without the "
                   "hold: the coordinates without it kept\n",
                   strandedHeld, strandedFree);
    } else {
        clearFailureReason();
        logMessage("The held solve failed: the coordinates without the hold kept\n");
    }
    return true;
}

CellParameterization::CoordinateState CellParameterization::coordinateState() const {
    CoordinateState state;
    for (TopoMeshVertex x : mesh()->vertices()) {
        state.cell.push_back(getVertexCell(x));
        state.u.push_back(getVertexCellU(x));
        state.v.push_back(getVertexCellV(x));
    }
    state.cells = cells;
    for (NodeCorners const& record : nodeCorners) state.nodes.push_back(record.vertex);
    return state;
}

void CellParameterization::restoreCoordinateState(CoordinateState const& state) {
    std::size_t i = 0;
    for (TopoMeshVertex x : mesh()->vertices()) {
        setVertexCell(x, state.cell[i]);
        setVertexCellU(x, state.u[i]);
        setVertexCellV(x, state.v[i]);
        ++i;
    }
    // Element by element: the node records point into `cells`.
    for (std::size_t c = 0; c < cells.size(); ++c) cells[c] = state.cells[c];
    for (std::size_t r = 0; r < nodeCorners.size(); ++r) nodeCorners[r].vertex = state.nodes[r];
}

bool CellParameterization::solveRounds() {
    int const rounds = std::max(1, std::clamp(parameters().coordinateIterations, 0, 20));
    iterationsFailed = false;
    // The rounds' stencils walk the same one-rings: they are walked once.
    cacheRings();
    struct DropRings {
        CellParameterization& p;
        ~DropRings() { p.dropRings(); }
    } const dropAtEnd{*this};
    for (int round = 1;; ++round) {
        if (!solveCellCoordinates()) return false;
        // A cancel keeps the coordinates of the last solve; the driver ends the run.
        if (cancelRequested()) return true;
        int const moved = reassignCells();
        relocateNodes();
        if (moved == 0 || round >= rounds || cancelRequested()) return true;
    }
}

void CellParameterization::ensureScratch() {
    std::size_t const sets = std::size_t(std::max(1, omp_get_max_threads()));
    if (scratchNeighbours.size() < sets) {
        scratchNeighbours.resize(sets);
        scratchEdges.resize(sets);
        scratchStencils.resize(sets);
    }
}

void CellParameterization::cacheRings() {
    dropRings();
    TopoMesh* m = mesh();
    if (!m) return;
    RingCache& c = rings;
    c.neighbour.reserve(std::size_t(m->numEdges()));
    c.spoke.reserve(std::size_t(m->numEdges()));
    std::uint64_t next = 0; // the first serial not yet given a start
    for (TopoMeshVertex x : m->vertices()) {
        std::uint64_t const s = x.serial();
        // The lists run in creation order; should this one not, nothing is cached.
        if (s < next) {
            dropRings();
            return;
        }
        c.first.resize(std::size_t(s) + 1, c.neighbour.size());
        next = s + 1;
        oneRing(x, c.neighbour, c.spoke);
    }
    c.first.push_back(c.neighbour.size());
}

void CellParameterization::dropRings() { rings = RingCache(); }

void CellParameterization::gatherStencil(TopoMeshVertex x, Cell const& home, std::size_t set,
                                         vx::vector<StencilEntry>& stencil) {
    stencil.clear();
    TopoMeshVertex const* ring;
    TopoMeshEdge const* ringEdges;
    std::size_t size;
    std::uint64_t const serial = x.serial();
    if (serial + 1 < rings.first.size()) {
        std::size_t const from = rings.first[std::size_t(serial)];
        ring = rings.neighbour.data() + from;
        ringEdges = rings.spoke.data() + from;
        size = rings.first[std::size_t(serial) + 1] - from;
    } else {
        vx::vector<TopoMeshVertex>& walked = scratchNeighbours[set];
        vx::vector<TopoMeshEdge>& walkedEdges = scratchEdges[set];
        walked.clear();
        walkedEdges.clear();
        oneRing(x, walked, walkedEdges);
        ring = walked.data();
        ringEdges = walkedEdges.data();
        size = walked.size();
    }
    for (std::size_t r = 0; r < size; ++r) {
        CellLocation loc;
        loc.vertex = ring[r];
        int const steps = locateNeighbour(home, loc, 0, -1);
        StencilEntry entry;
        entry.index = getVertexIndex(ring[r]);
        entry.vertex = ring[r];
        entry.transform = loc.transform;
        entry.weight = getEdgeCellWeight(ringEdges[r]);
        entry.steps = steps;
        entry.u = loc.u;
        entry.v = loc.v;
        stencil.push_back(entry);
    }
}

bool CellParameterization::solveCellCoordinates() {
    if (solveCellCoordinates(false)) return true;
    // Cotangent weights may be negative and, on meshes full of slivers, clamped at huge values: the
    // system can then have a zero pivot. Equal weights make every row a plain average, which the
    // locks and pinned groups keep solvable.
    if (!solverFailed) return false;
    logMessage("Cell coordinates solved again with equal edge weights\n");
    clearFailureReason();
    if (solveCellCoordinates(true)) return true;
    if (!solverFailed) return false;
    // Still singular (sheared transitions at irregular corners can make it so): the least-squares
    // answer nearest the present coordinates.
    logMessage("Cell coordinates solved as least squares held near their present values\n");
    clearFailureReason();
    return solveCellCoordinates(true, true);
}

bool CellParameterization::solveCellCoordinates(bool equalWeights, bool heldNearPresent) {
    solverFailed = false;
    TopoMesh* m = mesh();
    if (!m || cells.empty()) return false;
    ensureScratch();

    // The unknowns: the unlocked vertices, two each, in mesh order.
    vx::vector<int> unknown(locked.size(), -1);
    vx::vector<TopoMeshVertex> unknownVertex;
    int count = 0;
    for (TopoMeshVertex x : m->vertices()) {
        int const i = getVertexIndex(x);
        if (i >= 0 && at(i) < locked.size() && !locked[at(i)]) {
            unknown[at(i)] = count++;
            unknownVertex.push_back(x);
        }
    }
    // Nothing to solve for: every vertex keeps its place.
    if (count == 0) return true;

    int const n = 2 * count;
    double const weightLimit = std::fabs(double(parameters().edgeWeightLimit));
    auto column = [&](StencilEntry const& e, int which) {
        int const i = e.index;
        return i >= 0 && at(i) < unknown.size() && unknown[at(i)] >= 0 ? 2 * unknown[at(i)] + which : -1;
    };

    // Groups of unknowns coupled to each other; a group that no locked vertex (and no row without
    // weights) holds is an average of itself, and its rows are singular.
    vx::vector<int> group(at(count));
    for (int g = 0; g < count; ++g) group[at(g)] = g;
    auto root = [&](int g) { return groupRoot(group, g); };
    vx::vector<std::uint8_t> held(at(count), 0);

    // The rows of each block of unknowns are assembled on the OpenMP threads into the block's own
    // arrays and joined in unknown order afterwards: the system does not depend on the thread count.
    int const blockCount = (count + kRowBlock - 1) / kRowBlock;
    vx::vector<RowBlock> blocks(at(blockCount));
    runParallelLoop(blockCount, ParallelSchedule::DynamicOne, [&](int b) {
        std::size_t const set = std::size_t(std::max(0, omp_get_thread_num()));
        vx::vector<StencilEntry>& stencil = scratchStencils[set];
        RowBlock& block = blocks[at(b)];
        int const first = b * kRowBlock, last = std::min(count, first + kRowBlock);
        block.values.reserve(at(16 * (last - first)));
        block.columns.reserve(at(16 * (last - first)));
        block.rowEnds.reserve(at(2 * (last - first)));
        block.rhs.reserve(at(2 * (last - first)));
        block.couplingEnds.reserve(at(last - first));
        for (int g = first; g < last; ++g) {
            TopoMeshVertex const x = unknownVertex[at(g)];
            int const self = 2 * g;
            int const home = getVertexHomeCell(x);
            stencil.clear();
            if (home < int(cells.size())) gatherStencil(x, cells[at(home)], set, stencil);
            // A weight at the limit is no cotangent but the clamp of a degenerate triangle's, whose
            // cotangents, huge and of both signs, balance only unclamped: clamped, one neighbour
            // takes all but a hundred-thousandth of the row, and vertices joined by such edges
            // are held by the rest of the mesh with next to nothing. Across the turned and sheared
            // frames at an irregular corner their rows then almost repeat each other and the system
            // is nearly singular, its answer squares away from the cell. Such a row is a plain
            // average of its neighbours.
            if (equalWeights || holdsClampedWeight(stencil, weightLimit))
                for (StencilEntry& e : stencil) e.weight = 1.0;
            stencil.erase(
                std::remove_if(stencil.begin(), stencil.end(), [](StencilEntry const& e) { return e.steps < 0; }),
                stencil.end());
            double total = 0.0;
            for (StencilEntry const& e : stencil) total += e.weight;
            double factor = 1.0 / total;
            if (!(factor < 10.0)) factor = 0.0;
            for (StencilEntry& e : stencil) e.weight *= factor;
            bool holds = factor == 0.0;
            for (StencilEntry const& e : stencil) {
                int const col = column(e, 0);
                if (col < 0)
                    holds = true;
                else if (e.weight != 0.0)
                    block.couplings.push_back(col / 2);
            }
            block.couplingEnds.push_back(int(block.couplings.size()));
            if (holds) held[at(g)] = 1;

            // The u row, then the v row: -x + sum w T(y) = 0.
            for (int which = 0; which < 2; ++which) {
                std::size_t const rowStart = block.values.size();
                block.values.push_back(-1.0);
                block.columns.push_back(self + which);
                double rhs = 0.0;
                for (StencilEntry const& e : stencil) {
                    CellTransform const& t = e.transform;
                    double const cu = which == 0 ? t.m00 : t.m10;
                    double const cv = which == 0 ? t.m01 : t.m11;
                    double const shift = which == 0 ? t.t0 : t.t1;
                    int const colU = column(e, 0);
                    if (cu != 0.0 && colU >= 0) {
                        block.values.push_back(e.weight * cu);
                        block.columns.push_back(colU);
                    }
                    if (cv != 0.0 && colU >= 0) {
                        block.values.push_back(e.weight * cv);
                        block.columns.push_back(colU + 1);
                    }
                    rhs -= e.weight * shift;
                }
                block.rhs.push_back(rhs);
                sortRow(block.columns, block.values, rowStart);
                block.rowEnds.push_back(int(block.values.size()));
            }
        }
    }, 2);

    // The blocks joined; the couplings merge the groups in unknown order.
    std::size_t entries = 0;
    for (RowBlock const& block : blocks) entries += block.values.size();
    vx::vector<double> values, rhs;
    vx::vector<int> columns, rowStarts;
    values.reserve(entries + (heldNearPresent ? at(n) : 0));
    columns.reserve(entries + (heldNearPresent ? at(n) : 0));
    rowStarts.reserve(at(2 * n + 1));
    rhs.reserve(at(2 * n));
    for (int b = 0; b < blockCount; ++b) {
        RowBlock const& block = blocks[at(b)];
        int const offset = int(values.size());
        rowStarts.push_back(offset);
        for (int end : block.rowEnds) rowStarts.push_back(offset + end);
        rowStarts.pop_back();
        values.insert(values.end(), block.values.begin(), block.values.end());
        columns.insert(columns.end(), block.columns.begin(), block.columns.end());
        rhs.insert(rhs.end(), block.rhs.begin(), block.rhs.end());
        int from = 0;
        for (std::size_t k = 0; k < block.couplingEnds.size(); ++k) {
            int const self = b * kRowBlock + int(k);
            for (int c = from; c < block.couplingEnds[k]; ++c) group[at(root(block.couplings[at(c)]))] = root(self);
            from = block.couplingEnds[k];
        }
    }
    blocks.clear();
    rowStarts.push_back(int(values.size()));
    holdLooseGroups(group, held, unknownVertex, values, rhs, columns, rowStarts);
    int rows = n;
    if (heldNearPresent) {
        // One more row per unknown, kHold (x - present) = 0: the normal equations become positive
        // definite whatever the rows above leave undetermined.
        constexpr double kHold = 1e-4;
        for (int g = 0; g < count; ++g) {
            float const present[2] = {getVertexCellU(unknownVertex[at(g)]), getVertexCellV(unknownVertex[at(g)])};
            for (int which = 0; which < 2; ++which) {
                values.push_back(kHold);
                columns.push_back(2 * g + which);
                rhs.push_back(kHold * double(present[which]));
                rowStarts.push_back(int(values.size()));
            }
        }
        rows = 2 * n;
    }

    vx::vector<double> result;
    if (iterativeSolves && presentFromSolve && !iterationsFailed && !equalWeights && !heldNearPresent &&
        solveFromPresent(n, values, columns, rowStarts, rhs, unknownVertex, result))
        return takeSolution(result, unknownVertex);

    Gridlane::Solver::declareSolvers();
    Gridlane::LinearSolver solver{static_cast<unsigned>(n)};
    solver.setSymmetric(false);
    solver.setPositiveDefinite(false);
    solver.setLeastSquare(heldNearPresent);
    solver.setSparse(true);
    if (!solver.setupMatrix(rows, n, int(values.size()), values.data(), rhs.data(), columns.data(), rowStarts.data(),
                            true, nullptr, nullptr))
        return false;
    if (heldNearPresent) {
        // The layouts that get here are the hostile ones, whose normal equations can have a factor
        // of many gigabytes (a layout whose repeated refinement round a bent corner made millions
        // of working vertices grew past 14 GB here). The held rows make the system positive
        // definite: Cholesky alone, with at most kHeldFactorLimit entries in the normal equations
        // and in the factor; over that, conjugate gradients from the present coordinates,
        // preconditioned by a multigrid cycle (memory of the order of the normal equations), and
        // a failed solve when they do not get there.
        solver.setPositiveDefinite(true);
        char limit[32];
        std::snprintf(limit, sizeof limit, "%.0f", heldFactorLimit);
        solver.setCustomerParameter("factorbound", limit);
        solver.setCustomerParameter("factorlimit", limit);
        solver.setCustomerParameter("iterative", "True");
        solver.setCustomerParameter("multigrid", "True");
        solver.setCustomerParameter("iterativestart", "True");
        solver.setCustomerParameter("iterationlimit", kHeldIterationLimit);
        solver.setCustomerParameter("iterativetolerance", kHeldTolerance);
        vx::vector<double> present(at(n));
        for (int g = 0; g < count; ++g) {
            present[at(2 * g)] = double(getVertexCellU(unknownVertex[at(g)]));
            present[at(2 * g + 1)] = double(getVertexCellV(unknownVertex[at(g)]));
        }
        solver.setStartValues(present.data());
        logMessage("Cell coordinates as least squares: %d unknowns, %d rows, %zu entries\n", n, rows, values.size());
    }
    // The rows are read once the solve has its own copy (or the normal equations): they go before
    // the factorization is made.
    solver.setMatrixRelease([&] {
        vx::vector<double>().swap(values);
        vx::vector<double>().swap(rhs);
        vx::vector<int>().swap(columns);
        vx::vector<int>().swap(rowStarts);
    });
    solver.setSolverImpl(Gridlane::SolverMKL_PARDISO::kName);
    if (!solver.solve()) {
        auto const* direct = dynamic_cast<Gridlane::SolverMKL_PARDISO const*>(solver.getSolverImpl());
        logMessage("The cell coordinate solve failed: %s\n", direct ? direct->lastErrorMessage() : "no solver");
        setFailureReason("the cell coordinate solve failed: %s", direct ? direct->lastErrorMessage() : "no solver");
        solverFailed = true;
        return false;
    }
    result.assign(at(n), 0.0);
    solver.getResults(result.data());
    return takeSolution(result, unknownVertex);
}

bool CellParameterization::takeSolution(vx::vector<double> const& result, vx::vector<TopoMeshVertex> const& unknownVertex) {
    bool allZero = true;
    for (double r : result) {
        if (!std::isfinite(r)) {
            logMessage("The cell coordinate solve gave a value that is not a number\n");
            setFailureReason("the cell coordinate solve gave a value that is not a number");
            return false;
        }
        if (r != 0.0) allZero = false;
    }
    if (allZero) {
        logMessage("The cell coordinate solve gave only zeros\n");
        setFailureReason("the cell coordinate solve gave only zeros");
        return false;
    }
    for (std::size_t g = 0; g < unknownVertex.size(); ++g) {
        setVertexCellU(unknownVertex[g], float(result[2 * g]));
        setVertexCellV(unknownVertex[g], float(result[2 * g + 1]));
    }
    presentFromSolve = true;
    return true;
}

bool CellParameterization::solveFromPresent(int n, vx::vector<double> const& values, vx::vector<int> const& columns,
                                            vx::vector<int> const& rowStarts, vx::vector<double> const& rhs,
                                            vx::vector<TopoMeshVertex> const& unknownVertex,
                                            vx::vector<double>& result) {
    result.assign(at(n), 0.0);
    for (std::size_t g = 0; g < unknownVertex.size(); ++g) {
        result[2 * g] = double(getVertexCellU(unknownVertex[g]));
        result[2 * g + 1] = double(getVertexCellV(unknownVertex[g]));
    }
    if (!std::all_of(result.begin(), result.end(), [](double x) { return std::isfinite(x); })) return false;
    // The matrix is only read: the record wraps the assembled arrays.
    Gridlane::CsrMatrix a;
    a.rows = a.cols = n;
    a.nnz = int(values.size());
    a.values = const_cast<double*>(values.data());
    a.columns = const_cast<int*>(columns.data());
    a.rowIndex = const_cast<int*>(rowStarts.data());
    Gridlane::IncompleteLU factor;
    if (!factor.factor(a)) return false;
    // Each row's sum is its own, in entry order: large systems go on the OpenMP team (the same bits
    // on any number of threads); small ones stay on the calling thread, as the factor's solves,
    // where a team costs more than the product.
    auto product = [&](double const* in, double* out) {
#pragma omp parallel for schedule(static) if (n >= kParallelProductUnknowns)
        for (int i = 0; i < n; ++i) {
            double sum = 0.0;
            for (int k = rowStarts[at(i)]; k < rowStarts[at(i + 1)]; ++k) sum += values[at(k)] * in[columns[at(k)]];
            out[i] = sum;
        }
    };
    auto preconditioner = [&factor](double const* in, double* out) { factor.apply(in, out); };
    Gridlane::ConjugateGradientsResult const r = Gridlane::biconjugateGradientsStabilized(
        n, product, preconditioner, rhs.data(), result.data(), kIterativeTolerance, kIterationLimit, kIterationJudgement);
    if (!r.converged) {
        // The systems of the phase's later rounds are much like this one: they are solved directly.
        iterationsFailed = true;
        logMessage("Cell coordinates: no convergence from the present coordinates (%d iterations, residual %g); "
                   "solved directly\n",
                   r.iterations, r.relativeResidual);
        return false;
    }
    logMessage("Cell coordinates solved from the present ones in %d iterations\n", r.iterations);
    return true;
}

void CellParameterization::holdLooseGroups(vx::vector<int>& group, vx::vector<std::uint8_t> const& held,
                                           vx::vector<TopoMeshVertex> const& unknownVertex, vx::vector<double>& values,
                                           vx::vector<double>& rhs, vx::vector<int> const& columns,
                                           vx::vector<int> const& rowStarts) {
    std::size_t const count = group.size();
    auto root = [&](int g) { return groupRoot(group, g); };
    vx::vector<std::uint8_t> groupHeld(count, 0);
    for (std::size_t g = 0; g < count; ++g)
        if (held[g]) groupHeld[at(root(int(g)))] = 1;
    // Of each loose group, the vertex nearest its cell's centre stays where it is.
    vx::vector<int> pin(count, -1);
    vx::vector<float> nearest(count, kFar);
    for (std::size_t g = 0; g < count; ++g) {
        int const r = root(int(g));
        if (groupHeld[at(r)]) continue;
        float const du = getVertexCellU(unknownVertex[g]) - 0.5f, dv = getVertexCellV(unknownVertex[g]) - 0.5f;
        if (du * du + dv * dv < nearest[at(r)]) {
            nearest[at(r)] = du * du + dv * dv;
            pin[at(r)] = int(g);
        }
    }
    int pinned = 0;
    for (int g : pin) {
        if (g < 0) continue;
        ++pinned;
        float const own[2] = {getVertexCellU(unknownVertex[at(g)]), getVertexCellV(unknownVertex[at(g)])};
        for (int which = 0; which < 2; ++which) {
            int const row = 2 * g + which;
            for (int k = rowStarts[at(row)]; k < rowStarts[at(row + 1)]; ++k)
                if (columns[at(k)] != row) values[at(k)] = 0.0;
            rhs[at(row)] = -double(own[which]);
        }
    }
    if (pinned > 0)
        logMessage("Vertex groups held by no locked vertex: %d; one vertex of each kept its place\n", pinned);
}

int CellParameterization::reassignCells() {
    TopoMesh* m = mesh();
    int const numCells = int(cells.size());
    int const limit = parameters().cellTransitionLimit;
    int changes = 0;
    int lost = 0;
    auto inside = [](double u, double v) { return u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0; };
    for (TopoMeshVertex x : m->vertices()) {
        int d = getVertexCell(x);
        if (d < 0 || d >= numCells) continue;
        double u = getVertexCellU(x), v = getVertexCellV(x);
        for (int steps = 0; !inside(u, v); ++steps) {
            bool moved = false;
            if (steps < limit) {
                // The most violated side that has a neighbour.
                Cell const& c = cells[at(d)];
                int side = -1;
                double amount = 0.0;
                double const over[4] = {-v, u - 1.0, v - 1.0, -u};
                for (int s : {3, 1, 0, 2})
                    if (c.side[s].neighbour >= 0 && over[s] > amount) {
                        amount = over[s];
                        side = s;
                    }
                int const l = side >= 0 ? c.side[side].neighbour : -1;
                int j = -1;
                for (int s = 0; l >= 0 && s < 4 && j < 0; ++s)
                    if (cells[at(l)].side[s].neighbour == d) j = s;
                if (j >= 0) {
                    double nu = u, nv = v;
                    cells[at(l)].side[j].transition.apply(nu, nv);
                    double const before = (u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5);
                    double const after = (nu - 0.5) * (nu - 0.5) + (nv - 0.5) * (nv - 0.5);
                    if (after < before) {
                        u = nu;
                        v = nv;
                        d = l;
                        ++changes;
                        moved = true;
                    }
                }
            }
            if (moved) continue;
            if (std::isfinite(u) && std::isfinite(v)) {
                clampToSquare(u, v);
            } else {
                // Lost coordinates: the middle of the cell is the least wrong place.
                u = v = 0.5;
                ++lost;
            }
            break;
        }
        setVertexCellU(x, float(u));
        setVertexCellV(x, float(v));
        setVertexCell(x, d);
    }
    if (lost > 0) logMessage("%d vertices had coordinates that are not numbers; put at their cell's centre\n", lost);

    updateSeeds(false);
    return changes;
}

bool CellParameterization::meetsAllCells(NodeCorners const& record, TopoMeshVertex y) const {
    auto touches = [y](int cell) {
        if (getVertexHomeCell(y) == cell) return true;
        vxGeom::TopoMeshEdgeVertexIterator it(y);
        for (TopoMeshEdge h = it.get(); h; h = it.next())
            if (getVertexHomeCell(h->destination()) == cell) return true;
        return false;
    };
    for (Cell const* c : record.cells)
        if (!touches(c->index)) return false;
    return true;
}

float CellParameterization::nodeDistance(NodeCorners const& record, TopoMeshVertex y) const {
    int const c = getVertexCell(y);
    if (c < 0)
        for (std::size_t e = 0; e < record.cells.size(); ++e)
            if (record.cells[e]->cornerVertex[record.corners[e]] == y) return 0.0f;
    for (std::size_t e = 0; e < record.cells.size(); ++e) {
        if (record.cells[e]->index != c) continue;
        Point2 const corner = squareCorner(record.corners[e]);
        float const du = getVertexCellU(y) - float(corner.x);
        float const dv = getVertexCellV(y) - float(corner.y);
        return std::sqrt(du * du + dv * dv);
    }
    return kFar;
}

void CellParameterization::relocateNodes() {
    TopoMesh* m = mesh();
    if (!m) return;
    // A node does not step onto the vertex of another node (the two would make one point of the
    // final mesh and its quads between them degenerate, with cells whose maps cannot reach the
    // corner), and a node inside the surface does not step onto its boundary. Membership only.
    std::unordered_set<TopoMeshVertex> taken;
    for (NodeCorners const& record : nodeCorners)
        if (record.vertex) taken.insert(record.vertex);
    for (NodeCorners& record : nodeCorners) {
        if (record.cells.empty()) continue;
        bool const inside = record.vertex && !record.vertex->onBoundary();
        auto free = [&](TopoMeshVertex y) { return !taken.count(y) && !(inside && y->onBoundary()); };
        // 1. The parameter distance of a vertex to the node's corner.
        auto dist = [&](TopoMeshVertex y) { return nodeDistance(record, y); };
        auto makeNodeVertex = [&](TopoMeshVertex y) {
            taken.erase(record.vertex);
            taken.insert(y);
            record.vertex = y;
            for (std::size_t e = 0; e < record.cells.size(); ++e) {
                Cell& c = *record.cells[e];
                c.cornerVertex[record.corners[e]] = y;
                c.cornerVertexIndex[record.corners[e]] = getVertexIndex(y);
                c.cornerPoint[record.corners[e]] = y->point();
            }
        };

        // 2. A reference point inside the node's cells.
        Point reference;
        if (TopoMeshVertex seed = record.cells.front()->seedVertex) reference = seed->point();
        for (Cell const* c : record.cells)
            if (c->seedVertex && getVertexCell(c->seedVertex) == c->index) reference = c->seedVertex->point();

        // 3. Down the parameter distance, or towards the reference when the node is lost.
        for (int round = 0; round < kRelocationRounds; ++round) {
            TopoMeshVertex const node = record.vertex;
            float const dn = dist(node);
            double dr = (node->point() - reference).length();
            TopoMeshVertex p = node;
            bool moved = false;
            vxGeom::TopoMeshEdgeVertexIterator it(node);
            for (TopoMeshEdge h = it.get(); h; h = it.next()) {
                TopoMeshVertex const y = h->destination();
                if (!free(y)) continue;
                if (dn > dist(y)) {
                    makeNodeVertex(y);
                    moved = true;
                    break;
                }
                double const d = (y->point() - reference).length();
                if (d < dr) {
                    p = y;
                    dr = d;
                }
            }
            if (!moved && dn == kFar && p != node) {
                makeNodeVertex(p);
                continue;
            }
            if (!moved) break;
        }

        // A node inside the surface whose one-ring misses one of its cells stands off the point
        // where its cells meet: a cell then has no vertex next to the node, the triangle of the
        // node's fan between the two cells beside it spans that cell's corner, and the maps of the
        // cells round the node lay it out apart (round a node of valence other than 4 the frames do
        // not close up). The node moves to the neighbour nearest its corner whose one-ring has every
        // cell of the node, when there is one; a node held on a feature curve stays on it.
        if (inside && !isFeatureVertex(record.vertex) && !meetsAllCells(record, record.vertex)) {
            TopoMeshVertex meeting;
            float nearest = kFar;
            vxGeom::TopoMeshEdgeVertexIterator around(record.vertex);
            for (TopoMeshEdge h = around.get(); h; h = around.next()) {
                TopoMeshVertex const y = h->destination();
                if (!free(y) || isLocked(y) || !meetsAllCells(record, y)) continue;
                if (float const d = dist(y); !meeting || d < nearest) {
                    meeting = y;
                    nearest = d;
                }
            }
            if (meeting) makeNodeVertex(meeting);
        }

        // 4. The corner point between the vertices of the nearest face, by inverse distance.
        float best = kFar;
        TopoMeshEdge face;
        vxGeom::TopoMeshEdgeVertexIterator it(record.vertex);
        for (TopoMeshEdge h = it.get(); h; h = it.next()) {
            float const s = dist(h->destination()) + dist(h->next()->destination());
            if (s < best) {
                best = s;
                face = h;
            }
        }
        if (!face) continue;
        TopoMeshVertex const corner[3] = {face->origin(), face->destination(), face->next()->destination()};
        double weight[3];
        bool usable = true;
        for (int k = 0; k < 3; ++k) {
            float const d = dist(corner[k]);
            if (d == 0.0f) usable = false;
            weight[k] = 1.0 / double(d);
        }
        if (!usable) continue;
        double const sum = weight[0] + weight[1] + weight[2];
        Point point(0.0, 0.0, 0.0);
        for (int k = 0; k < 3; ++k) point = point + (corner[k]->point() - Point(0.0, 0.0, 0.0)) * (weight[k] / sum);
        for (std::size_t e = 0; e < record.cells.size(); ++e) record.cells[e]->cornerPoint[record.corners[e]] = point;
    }
}

// ---------------------------------------------------------------------------------------------
// Phase 57

void CellParameterization::swapUVLocks() {
    TopoMesh* m = mesh();
    if (!m || !layout) return;
    Gridlane::Parameters const& p = parameters();
    int const numCells = int(cells.size());

    // 1. The vertex nearest each cell's centre is locked where the cell's corners are regular.
    vx::vector<TopoMeshVertex> const centre = centreVertices();
    for (int c = 0; c < numCells; ++c) {
        if (!centre[at(c)]) continue;
        int irregular = 0;
        for (int k = 0; k < 4; ++k)
            if (cells[at(c)].cornerValence[k] != 4) ++irregular;
        if (irregular <= p.uvLockCountLimit) setLocked(centre[at(c)], true);
    }

    // 2. The corners are set free.
    for (int c = 0; c < numCells; ++c)
        for (int k = 0; k < 4; ++k) {
            if (p.uvLockRegularNodesOnly && cells[at(c)].cornerValence[k] != 4) continue;
            TopoMeshVertex const v = layout->getPatchCornerVertex(c, k);
            setLocked(v, false);
            if (int const cell = getVertexCell(v); cell < 0) setVertexCell(v, ~cell);
        }

    // 3. Corners on the layout's boundary stay where they are.
    for (Cell const& c : cells)
        for (int k = 0; k < 4; ++k) {
            if (c.side[k].neighbour >= 0) continue;
            setLocked(c.cornerVertex[k], true);
            setLocked(c.cornerVertex[(k + 1) % 4], true);
        }

    // 4.
    lockFeaturePaths();

    // Where cells round irregular nodes lock no centre and their corners go free, a region of them
    // can be left with nothing that holds its coordinates in the next solve but its rim.
    vx::vector<vx::vector<int>> const regions = lockFreeRegions();
    std::size_t loose = 0, largest = 0;
    for (auto const& r : regions) {
        loose += r.size();
        if (r.size() > largest) largest = r.size();
    }
    logMessage("Cells without a lock after the lock swap: %d in %d regions (largest %d)\n", int(loose),
               int(regions.size()), int(largest));
    swapLooseRegions = regions;
    afterLockSwap = true;
}

vx::vector<std::uint8_t> CellParameterization::strandedAfterSwap(int& nodes) const {
    vx::vector<int> regionOf(cells.size(), -1);
    for (std::size_t r = 0; r < swapLooseRegions.size(); ++r)
        for (int c : swapLooseRegions[r])
            if (c >= 0 && at(c) < cells.size()) regionOf[at(c)] = int(r);
    vx::vector<std::uint8_t> stranded(swapLooseRegions.size(), 0);
    nodes = 0;
    for (NodeCorners const& record : nodeCorners) {
        if (!record.vertex || record.cells.empty() || !(nodeDistance(record, record.vertex) > 1.0f)) continue;
        bool counted = false;
        for (Cell const* c : record.cells)
            if (int const r = regionOf[at(c->index)]; r >= 0) {
                stranded[at(r)] = 1;
                counted = true;
            }
        if (counted) ++nodes;
    }
    return stranded;
}

int CellParameterization::nodesStrandedAfterSwap() const {
    int nodes = 0;
    strandedAfterSwap(nodes);
    return nodes;
}

vx::vector<int> CellParameterization::cellsToHoldAfterSwap() const {
    int nodes = 0;
    vx::vector<std::uint8_t> const stranded = strandedAfterSwap(nodes);
    vx::vector<int> hold;
    for (std::size_t r = 0; r < swapLooseRegions.size(); ++r) {
        if (!stranded[r]) continue;
        for (int c : swapLooseRegions[r]) {
            bool high = false;
            for (int k = 0; k < 4; ++k) high |= cells[at(c)].cornerValence[k] >= heldRegionValence;
            if (high) hold.push_back(c);
        }
    }
    std::sort(hold.begin(), hold.end());
    hold.erase(std::unique(hold.begin(), hold.end()), hold.end());
    return hold;
}

vx::vector<TopoMeshVertex> CellParameterization::centreVertices() const {
    int const numCells = int(cells.size());
    vx::vector<TopoMeshVertex> centre(at(numCells));
    vx::vector<float> nearest(at(numCells), kFar);
    for (TopoMeshVertex x : mesh()->vertices()) {
        int const c = getVertexCell(x);
        if (c < 0 || c >= numCells) continue;
        float const du = getVertexCellU(x) - 0.5f, dv = getVertexCellV(x) - 0.5f;
        float const d = du * du + dv * dv;
        if (d < nearest[at(c)]) {
            nearest[at(c)] = d;
            centre[at(c)] = x;
        }
    }
    return centre;
}

vx::vector<vx::vector<int>> CellParameterization::lockFreeRegions() const {
    vx::vector<vx::vector<int>> regions;
    TopoMesh* m = mesh();
    if (!m) return regions;
    int const numCells = int(cells.size());
    vx::vector<std::uint8_t> held(at(numCells), 0);
    for (TopoMeshVertex x : m->vertices())
        if (int const c = getVertexHomeCell(x); c < numCells && isLocked(x)) held[at(c)] = 1;
    for (int c = 0; c < numCells; ++c)
        for (TopoMeshVertex corner : cells[at(c)].cornerVertex)
            if (corner && isLocked(corner)) held[at(c)] = 1;
    vx::vector<std::uint8_t> seen(at(numCells), 0);
    for (int c = 0; c < numCells; ++c) {
        if (held[at(c)] || seen[at(c)]) continue;
        vx::vector<int> region{c};
        seen[at(c)] = 1;
        for (std::size_t i = 0; i < region.size(); ++i)
            for (CellSide const& side : cells[at(region[i])].side) {
                int const n = side.neighbour;
                if (n < 0 || n >= numCells || held[at(n)] || seen[at(n)]) continue;
                seen[at(n)] = 1;
                region.push_back(n);
            }
        std::sort(region.begin(), region.end());
        regions.push_back(std::move(region));
    }
    return regions;
}

// ---------------------------------------------------------------------------------------------
// Phase 59

void CellParameterization::refineVertex(TopoMeshVertex x, double& u, double& v, double& steps) {
    u = getVertexCellU(x);
    v = getVertexCellV(x);
    steps = 0.0;
    if (isLocked(x)) return;
    int const home = getVertexHomeCell(x);
    if (home >= int(cells.size())) return;
    std::size_t const set = std::size_t(std::max(0, omp_get_thread_num()));
    vx::vector<StencilEntry>& stencil = scratchStencils[set];
    // A copy of the home record: the walk must not see it change under it.
    Cell const homeCell = cells[at(home)];
    gatherStencil(x, homeCell, set, stencil);
    if (stencil.empty()) return;

    double total = 0.0;
    for (StencilEntry const& e : stencil) total += e.weight;
    if (!(total != 0.0) || !std::isfinite(total)) return;
    double reached = 0.0, su = 0.0, sv = 0.0, stepSum = 0.0;
    for (StencilEntry const& e : stencil) {
        double const w = e.weight / total;
        if (e.steps < 0) {
            stepSum += double(searchDepth());
            continue;
        }
        reached += w;
        su += w * e.u;
        sv += w * e.v;
        stepSum += double(e.steps);
    }
    steps = stepSum / double(stencil.size());
    if (!(reached != 0.0) || !std::isfinite(reached) || !std::isfinite(su) || !std::isfinite(sv)) return;
    u = su / reached;
    v = sv / reached;
}

void CellParameterization::refineCellCoordinates() {
    TopoMesh* m = mesh();
    if (!m) return;
    Gridlane::Parameters& p = owner->parameters;
    // Mode 4 bends the transfer while the coordinates are solved, not while they are smoothed.
    if (p.transitionMode == 4) p.transitionMode = 0;

    int const passes = std::clamp(p.refinementIterations, 0, 30);
    double const blend = std::clamp(double(p.refinementBlend), 0.0, 1.0);
    int const threadsBefore = omp_get_max_threads();
    vx::vector<TopoMeshVertex> order;
    order.reserve(at(m->numVertices()));
    for (TopoMeshVertex x : m->vertices()) order.push_back(x);
    vx::vector<double> newU(order.size()), newV(order.size());
    double instability = 0.0;
    // The passes' stencils walk the same one-rings: they are walked once.
    cacheRings();
    struct DropRings {
        CellParameterization& p;
        ~DropRings() { p.dropRings(); }
    } const dropAtEnd{*this};

    for (int pass = 0; pass < passes; ++pass) {
        omp_set_num_threads(16);
        ensureScratch();
        long const count = long(order.size());
        double worst = 0.0;
#pragma omp parallel for schedule(dynamic, 256) reduction(max : worst)
        for (long i = 0; i < count; ++i) {
            double r;
            refineVertex(order[at(int(i))], newU[at(int(i))], newV[at(int(i))], r);
            worst = std::max(worst, r);
        }
        instability = std::max(instability, worst);
        for (std::size_t i = 0; i < order.size(); ++i) {
            TopoMeshVertex const x = order[i];
            if (isLocked(x)) continue;
            setVertexCellU(x, float(blend * newU[i] + (1.0 - blend) * double(getVertexCellU(x))));
            setVertexCellV(x, float(blend * newV[i] + (1.0 - blend) * double(getVertexCellV(x))));
        }
        reassignCells();
    }
    // The thread count was the pass's own business.
    omp_set_num_threads(threadsBefore);
    logMessage("Parameterization instability: %f\n", instability);
}
