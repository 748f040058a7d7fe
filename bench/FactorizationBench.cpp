// The numeric sparse Cholesky factorization of SparseCholesky: its own supernodal one on 1, 2, 3
// and 4 OpenMP threads next to the library's (one thread), on the same analysis of the same matrix.
//
// The matrix: a file given with --matrix=FILE (the wave solve's damped normal equations, as the
// engine hands them to the factorization, written once), or else a generated one: a grid of
// side x side vertices with four unknowns each (as the wave field has), every unknown coupled to
// those of its vertex and of the vertices in its 3 x 3 neighbourhood, diagonally dominant.
// The file holds, in native byte order: n, nnz (int32), then the upper triangle of the symmetric
// matrix in compressed rows, zero-based: n + 1 row starts, nnz columns (int32), nnz values
// (float64). It is factorized in its own order (the ordering given as the identity).
//
// Reports the unknowns (n), the factor's entries (factor_entries) and the seconds of one
// factorization (the time per iteration); the analysis is made once, outside the timing.
//
//   FactorizationBench                                   generated, side 210 (176,400 unknowns)
//   FactorizationBench --matrix=/tmp/wave.bin            a written matrix
//   FactorizationBench --benchmark_filter='Own/4'        the own factorization at 4 threads

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include <omp.h>

#include "CsrMatrix.h"
#include "SolverSparse.h"

namespace {

using Gridlane::CsrMatrix;

struct Matrix {
    int n = 0;
    std::vector<int> rowIndex;
    std::vector<int> columns;
    std::vector<double> values;
    CsrMatrix view() {
        CsrMatrix m;
        m.rows = m.cols = n;
        m.nnz = int(columns.size());
        m.rowIndex = rowIndex.data();
        m.columns = columns.data();
        m.values = values.data();
        m.indexBase = 0;
        return m;
    }
};

std::string g_matrixFile;

// The lower triangle in compressed rows of the generated grid matrix.
Matrix generated(int side) {
    Matrix m;
    int const vertices = side * side;
    m.n = 4 * vertices;
    m.rowIndex.push_back(0);
    for (int v = 0; v < vertices; ++v) {
        int const x = v % side, y = v / side;
        for (int a = 0; a < 4; ++a) {
            int const row = 4 * v + a;
            double diagonal = 1.0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int const nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= side || ny >= side)
                        continue;
                    int const u = ny * side + nx;
                    for (int b = 0; b < 4; ++b) {
                        int const column = 4 * u + b;
                        if (column >= row)
                            continue;
                        double const w = -0.05 * (1.0 + 0.01 * ((row * 7 + column * 13) % 17));
                        m.columns.push_back(column);
                        m.values.push_back(w);
                        diagonal += 2.0 * -w;
                    }
                }
            // Diagonal last (columns ascending); dominance is made sure of below.
            m.columns.push_back(row);
            m.values.push_back(diagonal + 8.0);
            m.rowIndex.push_back(int(m.columns.size()));
        }
    }
    return m;
}

// The file's upper triangle in rows, turned into the lower triangle in rows.
bool readMatrix(std::string const& path, Matrix& m) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    int header[2];
    bool ok = std::fread(header, sizeof(int), 2, f) == 2 && header[0] > 0 && header[1] > 0;
    Matrix upper;
    if (ok) {
        upper.n = header[0];
        upper.rowIndex.resize(std::size_t(upper.n) + 1);
        upper.columns.resize(std::size_t(header[1]));
        upper.values.resize(std::size_t(header[1]));
        ok = std::fread(upper.rowIndex.data(), sizeof(int), upper.rowIndex.size(), f) == upper.rowIndex.size() &&
             std::fread(upper.columns.data(), sizeof(int), upper.columns.size(), f) == upper.columns.size() &&
             std::fread(upper.values.data(), sizeof(double), upper.values.size(), f) == upper.values.size();
    }
    std::fclose(f);
    if (!ok)
        return false;
    CsrMatrix source = upper.view();
    m.n = upper.n;
    m.rowIndex.resize(upper.rowIndex.size());
    m.columns.resize(upper.columns.size());
    m.values.resize(upper.values.size());
    CsrMatrix target = m.view();
    return source.transpose(&target);
}

Matrix& theMatrix() {
    static Matrix m = [] {
        Matrix read;
        if (!g_matrixFile.empty() && readMatrix(g_matrixFile, read))
            return read;
        if (!g_matrixFile.empty())
            std::fprintf(stderr, "cannot read %s: the generated matrix instead\n", g_matrixFile.c_str());
        return generated(210);
    }();
    return m;
}

void factorization(benchmark::State& state, bool library) {
    Matrix& m = theMatrix();
    CsrMatrix const a = m.view();
    std::vector<int> identity(std::size_t(m.n));
    std::iota(identity.begin(), identity.end(), 0);
    Gridlane::SparseCholesky cholesky;
    cholesky.useLibraryFactorization(library);
    if (cholesky.analyse(a, identity.data()) != 0) {
        state.SkipWithError("analysis failed");
        return;
    }
    int const threads = library ? 1 : int(state.range(0));
    int const before = omp_get_max_threads();
    omp_set_num_threads(threads);
    for (auto _ : state)
        if (cholesky.factorize(a) != 0) {
            state.SkipWithError("factorization failed");
            break;
        }
    omp_set_num_threads(before);
    state.counters["n"] = m.n;
    state.counters["factor_entries"] = cholesky.factorEntries();
}

void Own(benchmark::State& state) { factorization(state, false); }
void Library(benchmark::State& state) { factorization(state, true); }

BENCHMARK(Library)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(Own)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--matrix=", 9) == 0)
            g_matrixFile = argv[i] + 9;
        else
            rest.push_back(argv[i]);
    }
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
