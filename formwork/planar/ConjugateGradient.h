#pragma once
// A small sparse linear-algebra kit for square symmetric systems: a row-wise sparse matrix, a
// dense vector, diagonal and incomplete-Cholesky preconditioners and a preconditioned
// conjugate-gradient solver that the caller steps one iteration at a time.
//
// Calling order: construct a ConjugateGradient with n -> fill A() with addToElement -> choose a
// preconditioner (or none) -> initialize(b, x0) -> call iterate in a loop, at most n times, until
// the status isDone() -> read x().
//
// No operation checks indices: rows and columns must lie in 0 .. n-1 and vectors passed to the
// products must have size n.

#include <iosfwd>
#include <memory>
#include <vector>

#include "bedrock/Containers.h"
#include "bedrock/String.h"
#include "lattix/Array.h"

namespace vxGeom {

// One stored entry of a row.
struct SparseElement {
    int column = -1;
    double value = 0.0;

    SparseElement() = default;
    SparseElement(int c, double v) : column(c), value(v) {}
};

class NVector;

// A square matrix stored by rows. Entries of a row stand in insertion order (not sorted by
// column); addToElement keeps at most one entry per column; an entry not stored reads as 0.
// Copies are deep.
class GL_EXPORT SparseMatrix {
  public:
    using Row = vx::vector<SparseElement>;

    SparseMatrix() = default;
    explicit SparseMatrix(int n) { setToZero(n); }

    int size() const { return m_n; }
    // Sum of the row lengths.
    long long nnz() const;
    Row const& row(int i) const { return m_rows[static_cast<std::size_t>(i)]; }
    Row& row(int i) { return m_rows[static_cast<std::size_t>(i)]; }

    // Drops every entry and makes n empty rows (n <= 0 gives the empty matrix).
    void setToZero(int n);
    // Adds v to entry (i, j), searching row i from its end; appends (j, v) when absent (an explicit
    // 0 is appended like any value).
    void addToElement(int i, int j, double v);
    // Entry (i, j): true and v set when stored, false otherwise.
    bool getElement(int i, int j, double& v) const;
    double getElement(int i, int j) const;

    // out = A v.
    void getMatrixTimesVector(NVector const& v, NVector& out) const;
    // out = b - A v.
    void getVectorMinusMatrixTimesVector(NVector const& b, NVector const& v, NVector& out) const;
    // u . (A v).
    double vectorDotMatrixTimesVector(NVector const& u, NVector const& v) const;
    // out becomes the transpose (reset to size n).
    void transpose(SparseMatrix& out) const;
    // Appends to out's row i every entry of row i with column >= i, in row order; out must already
    // have n rows.
    void getUpperTriangular(SparseMatrix& out) const;

    // Every off-diagonal (i, j, v) has |A(j, i) - v| < 1e-6. An empty matrix is symmetric.
    bool isSymmetric() const;
    // Every non-empty row has a positive diagonal, off-diagonals <= 0 and a row sum >= 0, and at
    // least one row sum is > 0. False for an empty matrix.
    bool isMMatrix() const;
    // A dense-pattern Cholesky factorization into L (reset to size n, every computed value stored).
    // False at the first pivot <= 0 (L is left partial). Cubic in n: a diagnostic for small
    // systems, not something a solve should run.
    bool choleskyFactorization(SparseMatrix& L) const;
    // choleskyFactorization into a scratch matrix. Diagnostic only, like the factorization itself.
    bool isPositiveDefinite() const;

    // Text forms for diagnostics: a Mathematica-style nested list of every value ("%.10f"), and
    // the row-length histogram written to standard output.
    vxString::CString toMmaString() const;
    void dumpRowLengths() const;

  private:
    int m_n = 0;
    std::vector<Row> m_rows;
};

GL_EXPORT std::ostream& operator<<(std::ostream& os, SparseMatrix const& m);

// A dense vector of doubles; construction with n gives n zeros.
class GL_EXPORT NVector {
  public:
    NVector() = default;
    explicit NVector(int n) : m_values(n, 0.0) {}

    int size() const { return m_values.size(); }
    double& operator[](int i) { return m_values[i]; }
    double operator[](int i) const { return m_values[i]; }
    double* data() { return m_values.data(); }
    double const* data() const { return m_values.data(); }

    // Sum of self[i] v[i], from the last index down to 0.
    double dot(NVector const& v) const;
    // Largest absolute value; 0 for an empty vector.
    double infinityNorm() const;
    // self[i] = c[i] s + a[i] for every i of self; self may be a or c.
    void setToVectorPlusScalarTimesVector(NVector const& a, double s, NVector const& c);

  private:
    Array<double> m_values;
};

GL_EXPORT std::ostream& operator<<(std::ostream& os, NVector const& v);

// z ~ M^-1 r; z already has the size of r.
class GL_EXPORT Preconditioner {
  public:
    virtual ~Preconditioner() = default;
    virtual void applyInverse(NVector const& r, NVector& z) const = 0;
};

// z[i] = r[i] / A(i, i).
class GL_EXPORT DiagonalPreconditioner : public Preconditioner {
  public:
    // Builds from A. isValid() is false when a diagonal entry is missing, zero or not finite: the
    // inverse would be infinite, so such a preconditioner must not be used.
    explicit DiagonalPreconditioner(SparseMatrix const& A);
    bool isValid() const { return m_valid; }
    void applyInverse(NVector const& r, NVector& z) const override;

  private:
    NVector m_inverseDiagonal;
    bool m_valid = true;
};

// Incomplete Cholesky without fill-in: A ~ U^T U on the pattern of A's upper triangle, L = U^T
// stored by rows. applyInverse runs forward substitution with L, then backward with U.
class GL_EXPORT IncompleteCholeskyPreconditioner : public Preconditioner {
  public:
    // Builds from A. isValid() is false when a row has no diagonal entry or a pivot is not
    // positive (the factor would hold infinite or NaN values); the factor is then incomplete.
    explicit IncompleteCholeskyPreconditioner(SparseMatrix const& A);
    bool isValid() const { return m_valid; }
    void applyInverse(NVector const& r, NVector& z) const override;

    SparseMatrix const& lower() const { return m_L; }
    SparseMatrix const& upper() const { return m_U; }

  private:
    SparseMatrix m_L;
    SparseMatrix m_U;
    bool m_valid = true;
};

class GL_EXPORT ConjugateGradient {
  public:
    enum StatusCode {
        Continue = 0,         // step done; iterate again
        Converged = 1,        // rr <= tol^2 bb
        TooManyIterations = 2,// the iteration count (this step counted) exceeds n
        NoCurvature = 3,      // |p . Ap| < eps
        Breakdown = 4,        // |rz| of the previous step < eps: step taken, no new direction
        NotPositiveDefinite = -1, // p . Ap < 0
    };

    class Status {
      public:
        explicit Status(StatusCode code = Continue) : m_code(code) {}
        StatusCode code() const { return m_code; }
        bool isDone() const { return m_code != Continue; }

      private:
        StatusCode m_code;
    };

    // A with n empty rows, every vector n zeros, no preconditioner.
    explicit ConjugateGradient(int n);
    ConjugateGradient(ConjugateGradient const&) = delete;
    ConjugateGradient& operator=(ConjugateGradient const&) = delete;
    ~ConjugateGradient();

    SparseMatrix& A() { return m_A; }
    SparseMatrix const& A() const { return m_A; }

    // Replace the preconditioner by one built from the current A. A preconditioner that cannot be
    // built (a missing or non-positive diagonal or pivot) is refused: the solver then runs
    // unpreconditioned, a line goes to the debug channel and false is returned.
    bool initDiagonalPreconditioner();
    bool initIncompleteCholeskyPreconditioner();
    bool hasPreconditioner() const { return m_preconditioner != nullptr; }

    // r = b - A x0, p = M^-1 r (r without a preconditioner), iteration count 0. bb = b . b, or 1
    // when that is below vxLinear::epsilonTol (the convergence test then is absolute).
    void initialize(NVector const& b, NVector const& x0);
    // One conjugate-gradient step; see StatusCode for the results.
    Status iterate(double tol, double eps);

    NVector const& x() const { return m_x; }
    int getIteration() const { return m_iteration; }
    double getResidualNormSquared() const { return m_rr; }
    // sqrt(rr) / sqrt(bb).
    double getConvergenceValue() const;
    // |b - A x|_inf computed afresh from the current x.
    double getResidualInfinityNorm() const;

  private:
    int m_iteration = 0;
    SparseMatrix m_A;
    NVector m_b, m_x, m_p, m_r, m_q, m_z;
    double m_rz = 0.0;
    double m_bb = 1.0;
    double m_rr = 0.0;
    std::unique_ptr<Preconditioner> m_preconditioner;
};

} // namespace vxGeom
