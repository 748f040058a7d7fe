#include "AlgebraicMultigrid.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>

#include "IncompleteCholesky.h"
#include "SerialRegion.h"
#include "SolverSparse.h"

namespace Gridlane {

namespace {


struct Failure {
    SmoothedAggregation::Status status;
};

[[noreturn]] void fail(SmoothedAggregation::Status status) { throw Failure{status}; }

template <class T> T* allocate(std::int64_t count) {
    T* p = new (std::nothrow) T[count > 0 ? static_cast<std::size_t>(count) : 1];
    if (!p)
        fail(SmoothedAggregation::Status::OutOfMemory);
    return p;
}

// c = a b, or one triangle of it.
void product(CsrMatrix const& a, CsrMatrix const& b, OwnedCsrMatrix& c, CsrPart part) {
    c.m.releaseArrays();
    c.m.indexBase = 0;
    c.m.rowIndex = allocate<int>(std::int64_t(a.rows) + 1);
    if (!csrProductRowStarts(a, b, &c.m, part))
        fail(SmoothedAggregation::Status::OutOfMemory);
    c.m.columns = allocate<int>(c.m.nnz);
    c.m.values = allocate<double>(c.m.nnz);
    if (!csrProductFill(a, b, &c.m, part))
        fail(SmoothedAggregation::Status::OutOfMemory);
}

// The pattern of a lower triangle as build() takes it; the values finite.
SmoothedAggregation::Status checkLower(CsrMatrix const& lower) {
    using Status = SmoothedAggregation::Status;
    int const n = lower.rows;
    if (!lower.hasArrays() || lower.indexBase != 0 || lower.cols != n || n < 0 || lower.rowIndex[0] != 0)
        return Status::BadPattern;
    for (int i = 0; i < n; ++i) {
        int const begin = lower.rowIndex[i], end = lower.rowIndex[i + 1];
        if (end <= begin || end > lower.nnz || lower.columns[end - 1] != i)
            return Status::BadPattern;
        for (int k = begin; k < end; ++k)
            if (lower.columns[k] < 0 || (k > begin && lower.columns[k] <= lower.columns[k - 1]))
                return Status::BadPattern;
    }
    if (lower.rowIndex[n] != lower.nnz)
        return Status::BadPattern;
    for (int k = 0; k < lower.nnz; ++k)
        if (!std::isfinite(lower.values[k]))
            return Status::NotFinite;
    for (int i = 0; i < n; ++i)
        if (!(lower.values[lower.rowIndex[i + 1] - 1] > 0.0))
            return Status::NotPositive;
    return Status::Ok;
}

// The fixed start of the power iterations: positive, not constant.
std::vector<double> powerStart(int n) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[std::size_t(i)] = 1.0 + 0.5 * double((i * 7919) % 13) / 13.0;
    return v;
}

// v /= |v|; false (v unchanged) when |v| is zero or not finite.
bool normalize(std::vector<double>& v) {
    double norm = 0.0;
    for (double x : v)
        norm += x * x;
    norm = std::sqrt(norm);
    if (!(norm > 0.0) || !std::isfinite(norm))
        return false;
    for (double& x : v)
        x /= norm;
    return true;
}

// The largest eigenvalue of D^-1 A (A full, d its diagonal's inverse), by power iteration on the
// symmetric D^-1/2 A D^-1/2 from a fixed start.
double spectralRadius(CsrMatrix const& a, std::vector<double> const& inverseDiagonal) {
    constexpr int kIterations = 15;
    int const n = a.rows;
    std::vector<double> v = powerStart(n), w(v.size()), scale(v.size());
    for (int i = 0; i < n; ++i)
        scale[std::size_t(i)] = std::sqrt(inverseDiagonal[std::size_t(i)]);
    double radius = 0.0;
    for (int iteration = 0; iteration < kIterations; ++iteration) {
        if (!normalize(v))
            break;
        for (int i = 0; i < n; ++i) {
            double s = 0.0;
            for (int k = a.rowIndex[i]; k < a.rowIndex[i + 1]; ++k)
                s += a.values[k] * scale[std::size_t(a.columns[k])] * v[std::size_t(a.columns[k])];
            w[std::size_t(i)] = scale[std::size_t(i)] * s;
        }
        double rayleigh = 0.0;
        for (int i = 0; i < n; ++i)
            rayleigh += v[std::size_t(i)] * w[std::size_t(i)];
        radius = std::max(radius, rayleigh);
        v.swap(w);
    }
    return radius;
}

// Above this largest eigenvalue of M^-1 A (M the incomplete factor) the smoother is weighted down
// to it: the estimate comes from a few power iterations and so may fall short of the true value.
constexpr double kSmootherBound = 1.5;

// The largest eigenvalue of M^-1 A (A whole, M its incomplete factor), by power iteration from a
// fixed start: the growth of the norm in the last step.
double incompleteSpectralRadius(CsrMatrix const& a, IncompleteCholesky const& factor) {
    constexpr int kIterations = 12;
    int const n = a.rows;
    std::vector<double> v = powerStart(n), w(v.size());
    double radius = 0.0;
    for (int iteration = 0; iteration < kIterations; ++iteration) {
        if (!normalize(v))
            return radius;
        csrMultiplyVectorUnchecked(a, 1.0, v.data(), w.data());
        factor.solve(w.data(), w.data());
        double grown = 0.0;
        for (double x : w)
            grown += x * x;
        radius = std::sqrt(grown);
        v.swap(w);
    }
    return radius;
}

// aggregate[i] = the aggregate of unknown i, or -1; returns the aggregate count.
int aggregate(CsrMatrix const& a, std::vector<double> const& diagonal, double theta, std::vector<int>& aggregateOf) {
    int const n = a.rows;
    double const theta2 = theta * theta;
    auto strong = [&](int i, int k) {
        int const j = a.columns[k];
        double const v = a.values[k];
        return j != i && v * v >= theta2 * diagonal[std::size_t(i)] * diagonal[std::size_t(j)];
    };
    aggregateOf.assign(std::size_t(n), -1);
    std::vector<char> hasStrong(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i)
        for (int k = a.rowIndex[i]; k < a.rowIndex[i + 1] && !hasStrong[std::size_t(i)]; ++k)
            hasStrong[std::size_t(i)] = strong(i, k);
    int count = 0;
    // Unknowns whose strong neighbours are all free start an aggregate with them.
    for (int i = 0; i < n; ++i) {
        if (!hasStrong[std::size_t(i)] || aggregateOf[std::size_t(i)] >= 0)
            continue;
        bool free = true;
        for (int k = a.rowIndex[i]; k < a.rowIndex[i + 1] && free; ++k)
            if (strong(i, k) && aggregateOf[std::size_t(a.columns[k])] >= 0)
                free = false;
        if (!free)
            continue;
        aggregateOf[std::size_t(i)] = count;
        for (int k = a.rowIndex[i]; k < a.rowIndex[i + 1]; ++k)
            if (strong(i, k))
                aggregateOf[std::size_t(a.columns[k])] = count;
        ++count;
    }
    // The rest join the aggregate of their strongest aggregated neighbour (of the first pass).
    std::vector<int> joined(aggregateOf);
    for (int i = 0; i < n; ++i) {
        if (!hasStrong[std::size_t(i)] || aggregateOf[std::size_t(i)] >= 0)
            continue;
        double best = 0.0;
        for (int k = a.rowIndex[i]; k < a.rowIndex[i + 1]; ++k) {
            int const j = a.columns[k];
            double const relative = a.values[k] * a.values[k] / diagonal[std::size_t(j)];
            if (strong(i, k) && aggregateOf[std::size_t(j)] >= 0 && relative > best) {
                best = relative;
                joined[std::size_t(i)] = aggregateOf[std::size_t(j)];
            }
        }
    }
    aggregateOf.swap(joined);
    // What is still free makes aggregates with its free strong neighbours.
    for (int i = 0; i < n; ++i) {
        if (!hasStrong[std::size_t(i)] || aggregateOf[std::size_t(i)] >= 0)
            continue;
        aggregateOf[std::size_t(i)] = count;
        for (int k = a.rowIndex[i]; k < a.rowIndex[i + 1]; ++k)
            if (strong(i, k) && aggregateOf[std::size_t(a.columns[k])] < 0)
                aggregateOf[std::size_t(a.columns[k])] = count;
        ++count;
    }
    return count;
}

} // namespace

struct SmoothedAggregation::Level {
    OwnedCsrMatrix a; // the whole matrix (the finest level's expanded from the triangle given)
    OwnedCsrMatrix p; // the prolongator from the next level (a.rows x the next level's size)
    std::vector<double> inverseDiagonal;
    std::vector<double> x, b, r; // the cycle's vectors
    IncompleteCholesky incomplete; // the smoother, when not empty
    double smootherWeight = 1.0;   // its solves are scaled by this
};

struct SmoothedAggregation::Hierarchy {
    std::vector<std::unique_ptr<Level>> levels; // all but the coarsest
    SparseCholesky coarse;
    OwnedCsrMatrix whole; // the matrix of a hierarchy of one level, for multiply()
    int coarseSize = 0;
    std::vector<double> coarseScale; // the coarsest level's unknowns: x = S (S A S)^-1 S b
    std::vector<double> coarseB, coarseX;
    double complexity = 1.0;
    int sweeps = 1;
};

SmoothedAggregation::SmoothedAggregation() = default;

SmoothedAggregation::~SmoothedAggregation() = default;

bool SmoothedAggregation::empty() const { return !m_hierarchy; }

int SmoothedAggregation::size() const {
    if (!m_hierarchy)
        return 0;
    return m_hierarchy->levels.empty() ? m_hierarchy->coarseSize : m_hierarchy->levels.front()->a.m.rows;
}

int SmoothedAggregation::levels() const { return m_hierarchy ? int(m_hierarchy->levels.size()) + 1 : 0; }

double SmoothedAggregation::smootherWeight() const {
    if (!m_hierarchy || m_hierarchy->levels.empty() || m_hierarchy->levels.front()->incomplete.empty())
        return 0.0;
    return m_hierarchy->levels.front()->smootherWeight;
}

double SmoothedAggregation::operatorComplexity() const { return m_hierarchy ? m_hierarchy->complexity : 0.0; }

SmoothedAggregation::Status SmoothedAggregation::build(CsrMatrix const& lower, Settings const& settings) {
    m_hierarchy.reset();
    if (lower.rows == 0 && lower.cols == 0)
        return Status::Empty;
    if (Status const s = checkLower(lower); s != Status::Ok)
        return s;
    SerialRegion const serial;
    try {
        auto h = std::make_unique<Hierarchy>();
        double const fineEntries = 2.0 * lower.nnz - lower.rows;
        double entries = 0.0;
        // The lower triangle of the level being built: the caller's, then each coarse matrix's.
        CsrMatrix const* triangle = &lower;
        OwnedCsrMatrix coarseTriangle;
        // The level's near null space: the constant vector on the finest level, carried down by
        // the tentative prolongators (on a coarse level it is the aggregates' norms of it).
        std::vector<double> candidate(static_cast<std::size_t>(lower.rows), 1.0);
        while (triangle->rows > settings.coarseSize && int(h->levels.size()) + 1 < settings.maxLevels) {
            auto level = std::make_unique<Level>();
            CsrMatrix& a = level->a.m;
            if (!csrExpandSymmetric(*triangle, a))
                fail(Status::OutOfMemory);
            int const n = a.rows;
            std::vector<double> diagonal(static_cast<std::size_t>(n));
            level->inverseDiagonal.resize(std::size_t(n));
            for (int i = 0; i < n; ++i) {
                double const d = triangle->values[triangle->rowIndex[i + 1] - 1];
                if (!(d > 0.0))
                    fail(Status::NotPositive);
                diagonal[std::size_t(i)] = d;
                level->inverseDiagonal[std::size_t(i)] = 1.0 / d;
            }
            std::vector<int> aggregateOf;
            int const coarseCount = aggregate(a, diagonal, settings.strength, aggregateOf);
            // Coarsening that stalls (or leaves nothing) ends the hierarchy here.
            if (coarseCount == 0 || coarseCount > n * 9 / 10)
                break;

            // The tentative prolongator: per aggregate one column, the near null space on it, of unit
            // length.
            std::vector<double> norms(static_cast<std::size_t>(coarseCount), 0.0);
            for (int i = 0; i < n; ++i)
                if (int const g = aggregateOf[std::size_t(i)]; g >= 0)
                    norms[std::size_t(g)] += candidate[std::size_t(i)] * candidate[std::size_t(i)];
            for (double& v : norms)
                v = std::sqrt(v);
            OwnedCsrMatrix tentative;
            CsrMatrix& p0 = tentative.m;
            p0.rows = n;
            p0.cols = coarseCount;
            p0.rowIndex = allocate<int>(std::int64_t(n) + 1);
            p0.columns = allocate<int>(n);
            p0.values = allocate<double>(n);
            p0.rowIndex[0] = 0;
            int k = 0;
            for (int i = 0; i < n; ++i) {
                int const g = aggregateOf[std::size_t(i)];
                if (g >= 0) {
                    p0.columns[k] = g;
                    p0.values[k] = candidate[std::size_t(i)] / norms[std::size_t(g)];
                    ++k;
                }
                p0.rowIndex[i + 1] = k;
            }
            p0.nnz = k;

            // P = (I - omega D^-1 A) P0: the pattern of A P0, which holds that of P0.
            double const radius = spectralRadius(a, level->inverseDiagonal);
            double const omega = radius > 0.0 ? 4.0 / (3.0 * radius) : 0.0;
            CsrMatrix& p = level->p.m;
            product(a, p0, level->p, CsrPart::Full);
            for (int i = 0; i < n; ++i) {
                int const g = aggregateOf[std::size_t(i)];
                double const own = g >= 0 ? p0.values[p0.rowIndex[i]] : 0.0;
                double const scale = -omega * level->inverseDiagonal[std::size_t(i)];
                for (int q = p.rowIndex[i]; q < p.rowIndex[i + 1]; ++q)
                    p.values[q] = scale * p.values[q] + (p.columns[q] == g ? own : 0.0);
            }
            tentative.m.releaseArrays();

            // The coarse matrix's lower triangle, P^T (A P).
            OwnedCsrMatrix ap, transposed;
            product(a, p, ap, CsrPart::Full);
            transposed.m.rows = p.cols;
            transposed.m.cols = p.rows;
            transposed.m.nnz = p.nnz;
            transposed.m.rowIndex = allocate<int>(std::int64_t(p.cols) + 1);
            transposed.m.columns = allocate<int>(p.nnz);
            transposed.m.values = allocate<double>(p.nnz);
            if (!p.transpose(&transposed.m))
                fail(Status::OutOfMemory);
            transposed.m.indexBase = 0;
            OwnedCsrMatrix next;
            product(transposed.m, ap.m, next, CsrPart::Lower);

            if (settings.incompleteSmoother && h->levels.empty()) {
                if (!level->incomplete.factorize(*triangle))
                    fail(Status::NotPositive);
                // The cycle is positive definite while the weighted smoother's M^-1 A has no
                // eigenvalue of 2 or more: above kSmootherBound the weight brings the largest to it.
                double const largest = incompleteSpectralRadius(a, level->incomplete);
                if (largest > kSmootherBound)
                    level->smootherWeight = kSmootherBound / largest;
            }
            level->x.assign(std::size_t(n), 0.0);
            level->b.assign(std::size_t(n), 0.0);
            level->r.assign(std::size_t(n), 0.0);
            entries += a.nnz;
            h->levels.push_back(std::move(level));
            std::swap(coarseTriangle.m, next.m);
            candidate.swap(norms);
            triangle = &coarseTriangle.m;
        }
        // The coarsest level, scaled to a unit diagonal and factorized: its pivots then measure how
        // far each unknown is pinned down whatever the rows' scale, and a pivot at the rounding
        // level is a component that the matrix does not pin down (singular to working precision).
        {
            int const n = triangle->rows;
            h->coarseScale.resize(std::size_t(n));
            for (int i = 0; i < n; ++i) {
                double const d = triangle->values[triangle->rowIndex[i + 1] - 1];
                if (!(d > 0.0))
                    fail(Status::NotPositive);
                h->coarseScale[std::size_t(i)] = 1.0 / std::sqrt(d);
            }
            OwnedCsrMatrix scaled;
            if (!csrCopy(*triangle, scaled.m, 0))
                fail(Status::OutOfMemory);
            for (int i = 0; i < n; ++i)
                for (int k = scaled.m.rowIndex[i]; k < scaled.m.rowIndex[i + 1]; ++k)
                    scaled.m.values[k] *= h->coarseScale[std::size_t(i)] * h->coarseScale[std::size_t(scaled.m.columns[k])];
            int const result = h->coarse.factorize(scaled.m);
            if (result == SolverMKL_PARDISO::kOutOfMemory)
                fail(Status::OutOfMemory);
            constexpr double kSingular = 1e-12;
            if (result != 0 || h->coarse.reciprocalCondition() < kSingular)
                fail(Status::NotPositive);
        }
        if (h->levels.empty() && !csrExpandSymmetric(lower, h->whole.m))
            fail(Status::OutOfMemory);
        h->coarseSize = triangle->rows;
        h->coarseB.assign(std::size_t(h->coarseSize), 0.0);
        h->coarseX.assign(std::size_t(h->coarseSize), 0.0);
        entries += 2.0 * triangle->nnz - triangle->rows;
        h->sweeps = std::max(1, settings.sweeps);
        h->complexity = fineEntries > 0.0 ? entries / fineEntries : 1.0;
        m_hierarchy = std::move(h);
        return Status::Ok;
    } catch (Failure const& f) {
        return f.status;
    } catch (std::bad_alloc const&) {
        return Status::OutOfMemory;
    }
}

namespace {

// One Gauss-Seidel sweep on a x = b, forward (ascending rows) or backward.
void gaussSeidel(CsrMatrix const& a, double const* inverseDiagonal, double const* b, double* x, bool forward) {
    int const n = a.rows;
    for (int step = 0; step < n; ++step) {
        int const i = forward ? step : n - 1 - step;
        double s = b[i];
        for (int k = a.rowIndex[i]; k < a.rowIndex[i + 1]; ++k)
            s -= a.values[k] * x[a.columns[k]];
        x[i] += s * inverseDiagonal[i];
    }
}

} // namespace

void SmoothedAggregation::multiply(double const* in, double* out) const {
    Hierarchy const& h = *m_hierarchy;
    csrMultiplyVectorUnchecked(h.levels.empty() ? h.whole.m : h.levels.front()->a.m, 1.0, in, out);
}

void SmoothedAggregation::apply(double const* in, double* out) {
    Hierarchy& h = *m_hierarchy;
    int const count = int(h.levels.size());
    auto coarseSolve = [&h] {
        std::size_t const n = h.coarseScale.size();
        for (std::size_t i = 0; i < n; ++i)
            h.coarseB[i] *= h.coarseScale[i];
        h.coarse.solve(h.coarseB.data(), h.coarseX.data());
        for (std::size_t i = 0; i < n; ++i)
            h.coarseX[i] *= h.coarseScale[i];
    };
    if (count == 0) {
        std::copy(in, in + h.coarseSize, h.coarseB.begin());
        coarseSolve();
        std::copy(h.coarseX.begin(), h.coarseX.end(), out);
        return;
    }
    std::copy(in, in + h.levels.front()->a.m.rows, h.levels.front()->b.begin());
    // Down: smooth from zero, restrict the residual.
    for (int l = 0; l < count; ++l) {
        Level& level = *h.levels[std::size_t(l)];
        CsrMatrix const& a = level.a.m;
        int const n = a.rows;
        std::fill(level.x.begin(), level.x.end(), 0.0);
        if (!level.incomplete.empty()) {
            level.incomplete.solve(level.b.data(), level.x.data());
            if (level.smootherWeight != 1.0)
                for (double& v : level.x)
                    v *= level.smootherWeight;
        } else {
            for (int s = 0; s < h.sweeps; ++s)
                gaussSeidel(a, level.inverseDiagonal.data(), level.b.data(), level.x.data(), true);
        }
        csrMultiplyVectorUnchecked(a, 1.0, level.x.data(), level.r.data());
        for (int i = 0; i < n; ++i)
            level.r[std::size_t(i)] = level.b[std::size_t(i)] - level.r[std::size_t(i)];
        std::vector<double>& next = l + 1 < count ? h.levels[std::size_t(l) + 1]->b : h.coarseB;
        std::fill(next.begin(), next.end(), 0.0);
        CsrMatrix const& p = level.p.m;
        for (int i = 0; i < n; ++i) {
            double const r = level.r[std::size_t(i)];
            for (int k = p.rowIndex[i]; k < p.rowIndex[i + 1]; ++k)
                next[std::size_t(p.columns[k])] += p.values[k] * r;
        }
    }
    coarseSolve();
    // Up: prolong the correction, smooth backward.
    for (int l = count - 1; l >= 0; --l) {
        Level& level = *h.levels[std::size_t(l)];
        CsrMatrix const& a = level.a.m;
        CsrMatrix const& p = level.p.m;
        std::vector<double> const& correction = l + 1 < count ? h.levels[std::size_t(l) + 1]->x : h.coarseX;
        int const n = a.rows;
        for (int i = 0; i < n; ++i) {
            double s = 0.0;
            for (int k = p.rowIndex[i]; k < p.rowIndex[i + 1]; ++k)
                s += p.values[k] * correction[std::size_t(p.columns[k])];
            level.x[std::size_t(i)] += s;
        }
        if (!level.incomplete.empty()) {
            csrMultiplyVectorUnchecked(a, 1.0, level.x.data(), level.r.data());
            for (int i = 0; i < n; ++i)
                level.r[std::size_t(i)] = level.b[std::size_t(i)] - level.r[std::size_t(i)];
            level.incomplete.solve(level.r.data(), level.r.data());
            for (int i = 0; i < n; ++i)
                level.x[std::size_t(i)] += level.smootherWeight * level.r[std::size_t(i)];
        } else {
            for (int s = 0; s < h.sweeps; ++s)
                gaussSeidel(a, level.inverseDiagonal.data(), level.b.data(), level.x.data(), false);
        }
    }
    std::copy(h.levels.front()->x.begin(), h.levels.front()->x.end(), out);
}

} // namespace Gridlane
