/*
 * Stores a square sparse matrix by rows and solves A x = b by conjugate gradients, optionally with
 * a diagonal or incomplete Cholesky preconditioner. Products walk the stored entries, while
 * getElement searches a row, so code built on single lookups costs more. A preconditioner takes
 * its own values from A when built and does not follow later changes. The solver keeps x, the
 * residual r, the direction p and the scalars rz and rr between calls; initialize derives them
 * from the current A and preconditioner, so it must run once both are ready, and iterate then
 * carries them forward.
 */
#include "formwork/planar/ConjugateGradient.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>

#include "bedrock/Tolerance.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

namespace {

std::string fixed10(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10f", v);
    return buf;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// SparseMatrix

long long SparseMatrix::nnz() const {
    long long n = 0;
    for (Row const& r : m_rows) n += static_cast<long long>(r.size());
    return n;
}

void SparseMatrix::setToZero(int n) {
    m_n = n > 0 ? n : 0;
    m_rows.clear();
    m_rows.resize(static_cast<std::size_t>(m_n));
}

void SparseMatrix::addToElement(int i, int j, double v) {
    Row& r = row(i);
    for (auto it = r.rbegin(); it != r.rend(); ++it) {
        if (it->column == j) {
            it->value += v;
            return;
        }
    }
    r.emplace_back(j, v);
}

bool SparseMatrix::getElement(int i, int j, double& v) const {
    Row const& r = row(i);
    for (auto it = r.rbegin(); it != r.rend(); ++it) {
        if (it->column == j) {
            v = it->value;
            return true;
        }
    }
    return false;
}

double SparseMatrix::getElement(int i, int j) const {
    double v = 0.0;
    return getElement(i, j, v) ? v : 0.0;
}

// out must have size n beforehand and be a different vector from v, since a row's result is
// written while later rows still read v.
void SparseMatrix::getMatrixTimesVector(NVector const& v, NVector& out) const {
    for (int i = 0; i < m_n; ++i) {
        double s = 0.0;
        for (SparseElement const& e : row(i)) s += e.value * v[e.column];
        out[i] = s;
    }
}

void SparseMatrix::getVectorMinusMatrixTimesVector(NVector const& b, NVector const& v, NVector& out) const {
    for (int i = 0; i < m_n; ++i) {
        double s = 0.0;
        for (SparseElement const& e : row(i)) s += e.value * v[e.column];
        // b[i] is read before out[i] is written, so out may be b itself, but not v.
        out[i] = b[i] - s;
    }
}

double SparseMatrix::vectorDotMatrixTimesVector(NVector const& u, NVector const& v) const {
    double total = 0.0;
    for (int i = 0; i < m_n; ++i) {
        double s = 0.0;
        for (SparseElement const& e : row(i)) s += e.value * v[e.column];
        total += u[i] * s;
    }
    return total;
}

void SparseMatrix::transpose(SparseMatrix& out) const {
    // Building in a local matrix lets out be this matrix itself. Rows are visited by increasing i,
    // so the rows of the result end up sorted by column.
    SparseMatrix t(m_n);
    for (int i = 0; i < m_n; ++i)
        for (SparseElement const& e : row(i)) t.addToElement(e.column, i, e.value);
    out = std::move(t);
}

void SparseMatrix::getUpperTriangular(SparseMatrix& out) const {
    // out must not be this matrix, because push_back would grow the row being walked. A second
    // call on the same out would store its columns twice.
    for (int i = 0; i < m_n; ++i)
        for (SparseElement const& e : row(i))
            if (e.column >= i) out.row(i).push_back(e);
}

// An entry with no stored partner is compared with 0: a lone 1e-7 passes, a lone 0.1 fails. The
// negated comparison makes an off-diagonal NaN fail too.
bool SparseMatrix::isSymmetric() const {
    for (int i = 0; i < m_n; ++i)
        for (SparseElement const& e : row(i))
            if (e.column != i && !(std::fabs(getElement(e.column, i) - e.value) < 1e-6)) return false;
    return true;
}

bool SparseMatrix::isMMatrix() const {
    if (m_n <= 0) return false;
    bool positiveRow = false;
    for (int i = 0; i < m_n; ++i) {
        Row const& r = row(i);
        if (r.empty()) continue;
        double sum = 0.0;
        for (SparseElement const& e : r) {
            if (e.column == i ? !(e.value > 0.0) : !(e.value <= 0.0)) return false;
            sum += e.value;
        }
        if (!(sum >= 0.0)) return false;
        if (sum > 0.0) positiveRow = true;
    }
    return positiveRow;
}

// Works column by column, taking the pivot at j = i before the entries below are divided by it.
// Rows (4, 2) and (2, 5) give L(0,0) = 2, L(1,0) = 2 / 2 = 1 and L(1,1) = sqrt(5 - 1) = 2. Only
// entries with column >= row are read, so symmetry is assumed; L is reset first and must be
// another matrix.
bool SparseMatrix::choleskyFactorization(SparseMatrix& L) const {
    L.setToZero(m_n);
    for (int i = 0; i < m_n; ++i) {
        for (int j = i; j < m_n; ++j) {
            double x = getElement(i, j);
            for (int k = i - 1; k >= 0; --k) x -= L.getElement(j, k) * L.getElement(i, k);
            if (j == i) {
                if (x <= 0.0) return false;
                L.addToElement(i, i, std::sqrt(x));
            } else {
                L.addToElement(j, i, x / L.getElement(i, i));
            }
        }
    }
    return true;
}

bool SparseMatrix::isPositiveDefinite() const {
    SparseMatrix scratch;
    return choleskyFactorization(scratch);
}

vxString::CString SparseMatrix::toMmaString() const {
    std::string s = "{\n";
    for (int i = 0; i < m_n; ++i) {
        s += "{";
        for (int j = 0; j < m_n; ++j) {
            if (j > 0) s += ",";
            s += fixed10(getElement(i, j));
        }
        s += i + 1 < m_n ? "},\n" : "}\n";
    }
    s += "}";
    return vxString::CString(std::move(s));
}

void SparseMatrix::dumpRowLengths() const {
    std::map<std::size_t, int> histogram;
    std::size_t longest = 0;
    for (Row const& r : m_rows) {
        ++histogram[r.size()];
        if (r.size() > longest) longest = r.size();
    }
    std::printf("  total rows: %d", m_n);
    for (std::size_t len = 0; len <= longest && m_n > 0; ++len)
        std::printf("  length %zu: %d rows", len, histogram.count(len) ? histogram[len] : 0);
    std::fflush(stdout);
}

std::ostream& operator<<(std::ostream& os, SparseMatrix const& m) {
    os << "SparseMatrix{";
    for (int i = 0; i < m.size(); ++i) {
        os << "\n";
        for (int j = 0; j < m.size(); ++j) {
            double const v = m.getElement(i, j);
            os << (v < 0.0 ? " " : "  ") << fixed10(v);
        }
    }
    return os << "\n}";
}

// ---------------------------------------------------------------------------------------------
// NVector

double NVector::dot(NVector const& v) const {
    double s = 0.0;
    for (int i = size() - 1; i >= 0; --i) s += m_values[i] * v[i];
    return s;
}

double NVector::infinityNorm() const {
    double m = 0.0;
    for (int i = 0; i < size(); ++i) m = std::fmax(m, std::fabs(m_values[i]));
    return m;
}

void NVector::setToVectorPlusScalarTimesVector(NVector const& a, double s, NVector const& c) {
    int const n = size();
    double* out = m_values.data();
    double const* pa = a.data();
    double const* pc = c.data();
    // Both inputs are read at an index before that index is written, which lets iterate update x,
    // r and p in place.
    for (int i = 0; i < n; ++i) out[i] = pc[i] * s + pa[i];
}

std::ostream& operator<<(std::ostream& os, NVector const& v) {
    os << "(";
    for (int i = 0; i < v.size(); ++i) os << v[i] << " ";
    return os << ")";
}

// ---------------------------------------------------------------------------------------------
// Preconditioners

DiagonalPreconditioner::DiagonalPreconditioner(SparseMatrix const& A) : m_inverseDiagonal(A.size()) {
    for (int i = 0; i < A.size(); ++i) {
        // The preset matters: getElement leaves d alone when the entry is missing, and the 0 then
        // clears m_valid. A negative diagonal entry does not clear it.
        double d = 0.0;
        if (!A.getElement(i, i, d) || d == 0.0 || !std::isfinite(d)) m_valid = false;
        m_inverseDiagonal[i] = 1.0 / d;
    }
}

void DiagonalPreconditioner::applyInverse(NVector const& r, NVector& z) const {
    for (int i = 0; i < r.size(); ++i) z[i] = r[i] * m_inverseDiagonal[i];
}

IncompleteCholeskyPreconditioner::IncompleteCholeskyPreconditioner(SparseMatrix const& A)
    : m_L(A.size()), m_U(A.size()) {
    int const n = A.size();
    A.getUpperTriangular(m_U);

    // Rows j < i that hold an entry in column i. The factor adds no fill-in, so this pattern is
    // fixed; rows j with no entry in column i contribute nothing (their U(j, i) reads as 0), so
    // only these are visited, in increasing order.
    std::vector<std::vector<int>> above(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
        for (SparseElement const& e : m_U.row(j))
            if (e.column > j) above[static_cast<std::size_t>(e.column)].push_back(j);

    // Finishes row i from the finished rows j above it: subtract U(j, i) U(j, c) from the entry in
    // column c, then scale by the root of the pivot. For rows (4, 2) and (2, 5), row 0 becomes (2,
    // 1) and the pivot of row 1 sqrt(5 - 1 * 1) = 2.
    for (int i = 0; i < n; ++i) {
        SparseMatrix::Row& ri = m_U.row(i);
        for (int j : above[static_cast<std::size_t>(i)]) {
            double const a = m_U.getElement(j, i);
            if (a == 0.0) continue;
            for (SparseElement& e : ri)
                if (e.value != 0.0) e.value -= m_U.getElement(j, e.column) * a;
        }
        // The diagonal may stand anywhere in the row, so a first pass finds it and takes its root
        // before the other entries are divided by it.
        double d = 0.0;
        bool hasDiagonal = false;
        for (SparseElement& e : ri) {
            if (e.column == i) {
                if (!(e.value > 0.0)) m_valid = false;
                e.value = std::sqrt(e.value);
                d = e.value;
                hasDiagonal = true;
                break;
            }
        }
        if (!hasDiagonal || !(d > 0.0) || !std::isfinite(d)) m_valid = false;
        for (SparseElement& e : ri) {
            if (e.column != i) e.value /= d;
            // Mirrors U(i, c) to L(c, i). As i rises, rows of L receive their columns in
            // increasing order.
            m_L.row(e.column).emplace_back(i, e.value);
        }
    }
}

namespace {

// One step of a triangular substitution: z[i] = (value - sum of the row's off-diagonal entries
// times z) / the row's diagonal.
double substitute(SparseMatrix::Row const& row, int i, double value, NVector const& z) {
    // Off-diagonal columns must already be solved in z: those below i for a row of L, those above
    // i for a row of U.
    double d = 0.0;
    for (SparseElement const& e : row) {
        if (e.column == i) d = e.value;
        else value -= z[e.column] * e.value;
    }
    return value / d;
}

} // namespace

void IncompleteCholeskyPreconditioner::applyInverse(NVector const& r, NVector& z) const {
    int const n = r.size();
    // z holds the forward result, then is overwritten from the bottom up. With U rows (2, 1) and
    // (0, 2) and r = (2, 5), the passes give (1, 2) and then (0, 1), the solution for rows (4, 2)
    // and (2, 5).
    for (int i = 0; i < n; ++i) z[i] = substitute(m_L.row(i), i, r[i], z);
    for (int j = n - 1; j >= 0; --j) z[j] = substitute(m_U.row(j), j, z[j], z);
}

// ---------------------------------------------------------------------------------------------
// ConjugateGradient

ConjugateGradient::ConjugateGradient(int n)
    : m_A(n), m_b(n), m_x(n), m_p(n), m_r(n), m_q(n), m_z(n) {}

ConjugateGradient::~ConjugateGradient() = default;

namespace {

// Builds a preconditioner of type P from A; one that reports itself invalid is refused with a
// line on the debug channel naming `what`.
template <class P> std::unique_ptr<Preconditioner> buildPreconditioner(SparseMatrix const& A, char const* what) {
    auto p = std::make_unique<P>(A);
    if (p->isValid()) return p;
    debugChannel().print("%s preconditioner refused: a pivot is missing or not positive\n", what);
    return nullptr;
}

} // namespace

bool ConjugateGradient::initDiagonalPreconditioner() {
    // The assignment drops the earlier preconditioner even when the new one is refused. Call
    // initialize afterwards, because p and rz depend on the preconditioner in place.
    m_preconditioner = buildPreconditioner<DiagonalPreconditioner>(m_A, "Diagonal");
    return m_preconditioner != nullptr;
}

bool ConjugateGradient::initIncompleteCholeskyPreconditioner() {
    m_preconditioner = buildPreconditioner<IncompleteCholeskyPreconditioner>(m_A, "Incomplete Cholesky");
    return m_preconditioner != nullptr;
}

void ConjugateGradient::initialize(NVector const& b, NVector const& x0) {
    m_b = b;
    m_x = x0;
    m_A.getVectorMinusMatrixTimesVector(m_b, m_x, m_r);
    if (m_preconditioner) m_preconditioner->applyInverse(m_r, m_p);
    else m_p = m_r;
    m_rz = m_r.dot(m_p);
    m_rr = m_r.dot(m_r);
    m_bb = m_b.dot(m_b);
    m_iteration = 0;
    // getConvergenceValue divides by the root of m_bb, so a zero b must not leave it at 0.
    if (m_bb < vxLinear::epsilonTol) m_bb = 1.0;
}

ConjugateGradient::Status ConjugateGradient::iterate(double tol, double eps) {
    ++m_iteration;
    // The count is tested before convergence. With n = 1, A = 4, b = 8 and x0 = 0, the first call
    // takes alpha = 64 / 256 = 0.25 and lands on x = 2, yet the second returns TooManyIterations;
    // getConvergenceValue tells how close the solve came.
    if (m_iteration > m_x.size()) return Status(TooManyIterations);
    if (m_rr <= tol * tol * m_bb) return Status(Converged);

    m_A.getMatrixTimesVector(m_p, m_q);
    double const pq = m_p.dot(m_q);
    if (pq < 0.0 && m_iteration > 1) return Status(NotPositiveDefinite);
    // Keeps a vanishing p . q out of the division below; eps must be positive to catch an exact 0.
    if (eps > std::fabs(pq)) return Status(NoCurvature);

    double const alpha = m_rz / pq;
    m_x.setToVectorPlusScalarTimesVector(m_x, alpha, m_p);
    // Reached on the first step alone: x has moved, but r and rr still belong to x0.
    if (pq < 0.0) return Status(NotPositiveDefinite);

    // The cheap update r - alpha q gathers rounding error, so every 50th step recomputes b - A x.
    if (m_iteration % 50 == 0) m_A.getVectorMinusMatrixTimesVector(m_b, m_x, m_r);
    else m_r.setToVectorPlusScalarTimesVector(m_r, -alpha, m_q);
    m_rr = m_r.dot(m_r);
    // m_rz divides in beta below. On this return x, r and rr are already new, while p and rz are
    // not.
    if (eps > std::fabs(m_rz)) return Status(Breakdown);

    double rzNew;
    NVector const* z = &m_r;
    if (m_preconditioner) {
        m_preconditioner->applyInverse(m_r, m_z);
        rzNew = m_r.dot(m_z);
        z = &m_z;
    } else {
        rzNew = m_rr;
    }
    // beta needs the old m_rz, so it is taken before the overwrite.
    double const beta = rzNew / m_rz;
    m_rz = rzNew;
    m_p.setToVectorPlusScalarTimesVector(*z, beta, m_p);
    return Status(Continue);
}

double ConjugateGradient::getConvergenceValue() const { return std::sqrt(m_rr) / std::sqrt(m_bb); }

double ConjugateGradient::getResidualInfinityNorm() const {
    NVector r(m_x.size());
    // Costs a matrix product, but shows any drift m_r has gathered and leaves the solver's state
    // alone.
    m_A.getVectorMinusMatrixTimesVector(m_b, m_x, r);
    return r.infinityNorm();
}

} // namespace vxGeom
