#include "formwork/planar/SparseCholesky.h"

#include <algorithm>
#include <cholmod.h>
#include <memory>
#include <omp.h>
#include <vector>

namespace vxGeom {

namespace {

// One CHOLMOD workspace for the length of a solve; quiet (failures come back as results).
struct Workspace {
    cholmod_common c;
    Workspace() {
        cholmod_start(&c);
        c.print = 0;
        c.error_handler = nullptr;
        // LL' also for the simplicial factor (its default LDL' takes negative pivots and so
        // would factor an indefinite matrix): a pivot that is not positive stops the
        // factorization, which is the test for positive definiteness.
        c.final_ll = 1;
    }
    ~Workspace() { cholmod_finish(&c); }
    Workspace(Workspace const&) = delete;
    Workspace& operator=(Workspace const&) = delete;
};

// The factorization's dense kernels (the BLAS) run their own OpenMP team; on a busy machine a
// team of waiting threads costs far more than it gains (a bi-Laplacian of 270,000 unknowns took
// 15 s with two threads against 1.5 s with one). The calling thread's team size is held at one
// while the factorization runs, and restored after; other threads are not affected.
class SingleThreadedKernels {
  public:
    SingleThreadedKernels() : m_before(omp_get_max_threads()) { omp_set_num_threads(1); }
    ~SingleThreadedKernels() { omp_set_num_threads(m_before); }
    SingleThreadedKernels(SingleThreadedKernels const&) = delete;
    SingleThreadedKernels& operator=(SingleThreadedKernels const&) = delete;

  private:
    int m_before;
};

} // namespace

bool sparseCholeskySolve(SparseMatrix const& A, double const* b, int columns, double* x) {
    int const n = A.size();
    if (n < 1 || columns < 1) return false;

    // Row i's entries with column >= i, sorted, read as compressed column i: the lower triangle
    // of A's transpose, which is A itself.
    std::vector<int> starts(std::size_t(n) + 1, 0);
    std::vector<int> rows;
    std::vector<double> values;
    rows.reserve(std::size_t(A.nnz()));
    values.reserve(std::size_t(A.nnz()));
    std::vector<SparseElement> upper;
    for (int i = 0; i < n; ++i) {
        upper.clear();
        for (SparseElement const& e : A.row(i))
            if (e.column >= i) upper.push_back(e);
        std::sort(upper.begin(), upper.end(), [](SparseElement const& p, SparseElement const& q) { return p.column < q.column; });
        for (SparseElement const& e : upper) {
            rows.push_back(e.column);
            values.push_back(e.value);
        }
        starts[std::size_t(i) + 1] = int(rows.size());
    }
    cholmod_sparse matrix{};
    matrix.nrow = matrix.ncol = std::size_t(n);
    matrix.nzmax = rows.size();
    matrix.p = starts.data();
    matrix.i = rows.data();
    matrix.x = values.data();
    matrix.stype = -1;
    matrix.itype = CHOLMOD_INT;
    matrix.xtype = CHOLMOD_REAL;
    matrix.dtype = CHOLMOD_DOUBLE;
    matrix.sorted = 1;
    matrix.packed = 1;

    SingleThreadedKernels const single;
    Workspace w;
    auto freeFactor = [&w](cholmod_factor* f) { cholmod_free_factor(&f, &w.c); };
    std::unique_ptr<cholmod_factor, decltype(freeFactor)> factor(cholmod_analyze(&matrix, &w.c), freeFactor);
    if (!factor) return false;
    cholmod_factorize(&matrix, factor.get(), &w.c);
    if (w.c.status != CHOLMOD_OK || factor->minor < factor->n) return false;

    cholmod_dense rhs{};
    rhs.nrow = std::size_t(n);
    rhs.ncol = std::size_t(columns);
    rhs.nzmax = rhs.d = std::size_t(n);
    rhs.nzmax *= std::size_t(columns);
    rhs.x = const_cast<double*>(b);
    rhs.xtype = CHOLMOD_REAL;
    rhs.dtype = CHOLMOD_DOUBLE;
    cholmod_dense* solution = cholmod_solve(CHOLMOD_A, factor.get(), &rhs, &w.c);
    if (!solution) return false;
    double const* s = static_cast<double const*>(solution->x);
    std::copy(s, s + std::size_t(n) * std::size_t(columns), x);
    cholmod_free_dense(&solution, &w.c);
    return true;
}

} // namespace vxGeom
