/*
 * Evaluates a curve through stored sample points by one of four methods, preparing its data only
 * when a value is asked for. New input empties the caches; evaluate then converts the points to
 * double, checks the x values the method depends on, and builds Newton or spline coefficients once
 * for later calls. The numeric routines keep no state and can be used alone, but the evaluators
 * rely on their caller having checked the order or distinctness of x.
 */
#include "formwork/planar/InterpolateAlg.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vxGeom {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// First index i >= 1 of the segment [xs[i-1], xs[i]] holding x; values outside extend the first
// or last segment.
int segmentOf(int n, double const* xs, double x) {
    // A sample position belongs to the segment on its right, except the last one: with xs = 0, 1,
    // 3, x = 1 gives 2. Callers guarantee n >= 2, so both ends of the segment exist.
    int i = 1;
    while (i < n - 1 && x >= xs[i]) ++i;
    return i;
}

} // namespace

InterpolateAlg::~InterpolateAlg() = default;

void InterpolateAlg::setInput(vx::vector<vxLinear::Point2Flt> const& points) {
    m_points = points;
    m_n = static_cast<int>(points.size());
    m_x.clear();
    m_y.clear();
    m_newton.clear();
    m_b.clear();
    m_c.clear();
    m_d.clear();
    // New data deserves a new attempt, since the flag blocks the spline solve until it is reset.
    m_splineFailed = false;
}

void InterpolateAlg::convertInput() {
    // An empty m_x means not yet converted, so repeated calls cost nothing.
    if (!m_x.empty() || m_n == 0) return;
    m_x.resize(static_cast<std::size_t>(m_n));
    m_y.resize(static_cast<std::size_t>(m_n));
    for (int i = 0; i < m_n; ++i) {
        m_x[i] = m_points[i].x;
        m_y[i] = m_points[i].y;
    }
}

double InterpolateAlg::evaluate(double x) {
    convertInput();
    switch (m_hint) {
    case Neville:
        if (!areDistinct(m_n, m_x.data())) return kNaN;
        return neville(m_n, m_x.data(), m_y.data(), x);
    case Newton:
        if (!areDistinct(m_n, m_x.data())) return kNaN;
        // The coefficients depend only on the samples, so one set serves every x until the input
        // changes.
        if (m_newton.empty()) {
            m_newton.resize(static_cast<std::size_t>(m_n));
            divdiff(m_n, m_x.data(), m_y.data(), m_newton.data());
        }
        return nf_eval(m_n, m_x.data(), m_newton.data(), x);
    case Linear:
        if (!isStrictlyIncreasing(m_n, m_x.data())) return kNaN;
        return simpleLinear(m_n, m_x.data(), m_y.data(), x);
    default:
        if (m_splineFailed) return kNaN;
        if (m_b.empty()) {
            std::size_t const n = static_cast<std::size_t>(std::max(m_n, 0));
            m_b.assign(n, 0.0);
            m_c.assign(n, 0.0);
            m_d.assign(n, 0.0);
            if (!cubic_nak(m_n, m_x.data(), m_y.data(), m_b.data(), m_c.data(), m_d.data())) {
                // The failure is remembered because m_b, whose emptiness means not built, is
                // cleared again; otherwise each call would repeat the solve.
                m_splineFailed = true;
                m_b.clear();
                return kNaN;
            }
        }
        return spline_eval(m_n, m_x.data(), m_y.data(), m_b.data(), m_c.data(), m_d.data(), x);
    }
}

bool InterpolateAlg::isStrictlyIncreasing(int n, double const* xs) {
    // The negated comparison also refuses NaN, and fewer than two values pass.
    for (int i = 1; i < n; ++i)
        if (!(xs[i] > xs[i - 1])) return false;
    return true;
}

bool InterpolateAlg::areDistinct(int n, double const* xs) {
    // Sorting a copy brings equal values together, so comparing neighbours suffices and the
    // caller's pairing of x with y is kept.
    std::vector<double> sorted(xs, xs + std::max(n, 0));
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (!(sorted[i] > sorted[i - 1])) return false;
    return true;
}

double InterpolateAlg::simpleLinear(double x0, double y0, double x1, double y1, double x) {
    // Needs x0 != x1; the array overload relies on its caller for that.
    return (x - x0) * (y1 - y0) / (x1 - x0) + y0;
}

double InterpolateAlg::simpleLinear(int n, double const* xs, double const* ys, double x) {
    if (n < 2) return kNaN;
    int const i = segmentOf(n, xs, x);
    return simpleLinear(xs[i - 1], ys[i - 1], xs[i], ys[i], x);
}

double InterpolateAlg::neville(int n, double const* xs, double const* ys, double x) {
    if (n < 1) return kNaN;
    std::vector<double> p(ys, ys + n);
    // After round i, p[j] is the value at x of the polynomial through points j - i to j. j runs
    // downwards so that p[j - 1] still holds the previous round. For (0,0), (1,1), (2,4) at x = 3,
    // round one gives 3 and 7, round two gives 9.
    for (int i = 1; i < n; ++i)
        for (int j = n - 1; j >= i; --j)
            p[j] = ((x - xs[j - i]) * p[j] - (x - xs[j]) * p[j - 1]) / (xs[j] - xs[j - i]);
    return p[static_cast<std::size_t>(n - 1)];
}

bool InterpolateAlg::divdiff(int n, double const* xs, double const* ys, double* a) {
    if (n < 1) return false;
    for (int i = 0; i < n; ++i) a[i] = ys[i];
    // Works in place from the end, so a[k - 1] is still the lower-order difference. For (0,0),
    // (1,1), (2,4) the result is 0, 1, 1.
    for (int j = 1; j < n; ++j)
        for (int k = n - 1; k >= j; --k) a[k] = (a[k] - a[k - 1]) / (xs[k] - xs[k - j]);
    return true;
}

double InterpolateAlg::nf_eval(int n, double const* xs, double const* a, double x) {
    if (n < 1) return kNaN;
    double v = a[n - 1];
    // Nested multiplication from the highest coefficient; 0, 1, 1 over xs = 0, 1, 2 at x = 3 gives
    // 1, then 3, then 9.
    for (int k = n - 2; k >= 0; --k) v = v * (x - xs[k]) + a[k];
    return v;
}

bool InterpolateAlg::tridiagonal(int m, double* sub, double* diag, double* super, double* rhs) {
    if (m < 1) return false;
    // Elimination turns diag into the pivots and super into the scaled upper factor. All pivots
    // are checked before rhs is touched, so a refusal leaves rhs as it was.
    for (int i = 0; i + 1 < m; ++i) {
        if (diag[i] == 0.0 || !std::isfinite(diag[i])) return false;
        super[i] = super[i] / diag[i];
        diag[i + 1] = diag[i + 1] - sub[i] * super[i];
    }
    if (diag[m - 1] == 0.0 || !std::isfinite(diag[m - 1])) return false;
    rhs[0] = rhs[0] / diag[0];
    for (int i = 0; i + 1 < m; ++i) rhs[i + 1] = (rhs[i + 1] - sub[i] * rhs[i]) / diag[i + 1];
    for (int i = m - 2; i >= 0; --i) rhs[i] = rhs[i] - super[i] * rhs[i + 1];
    return true;
}

// b and d from the known c.
void InterpolateAlg::splineTail(int n, double const* h, double const* f, double* b, double* c, double* d) {
    // On segment i the curve is f + b t + c t^2 + d t^3. d makes c change linearly to the next
    // knot, and b makes the cubic hit f[i + 1]. The last entries of b and d are not written, as no
    // segment starts there.
    for (int i = 0; i + 1 < n; ++i) {
        d[i] = (c[i + 1] - c[i]) / (3.0 * h[i]);
        b[i] = (f[i + 1] - f[i]) / h[i] - (2.0 * c[i] + c[i + 1]) * h[i] / 3.0;
    }
}

bool InterpolateAlg::cubic_nak(int n, double const* xs, double const* ys, double* b, double* c, double* d) {
    if (n < 4 || !isStrictlyIncreasing(n, xs)) return false;
    std::vector<double> h(static_cast<std::size_t>(n - 1));
    for (int i = 0; i + 1 < n; ++i) h[i] = xs[i + 1] - xs[i];
    double const* f = ys;

    // Only the interior c values are unknowns; row k stands for knot k + 1. Four points give the
    // two rows that the end corrections need.
    int const m = n - 2;
    std::vector<double> sub(static_cast<std::size_t>(m)), diag(static_cast<std::size_t>(m)),
        super(static_cast<std::size_t>(m)), rhs(static_cast<std::size_t>(m));
    for (int k = 0; k < m; ++k) {
        int const i = k + 1;
        diag[k] = 2.0 * (h[i - 1] + h[i]);
        super[k] = h[i];
        if (k + 1 < m) sub[k] = h[i];
        rhs[k] = 3.0 * (f[i + 1] - f[i]) / h[i] - 3.0 * (f[i] - f[i - 1]) / h[i - 1];
    }
    // The first two segments share one cubic, so c[0] = (1 + h0/h1) c[1] - (h0/h1) c[2].
    // Substituting this removes c[0] from the first row; the last row is treated alike. With unit
    // spacing, diag[0] becomes 6 and super[0] becomes 0.
    diag[0] += h[0] + h[0] * h[0] / h[1];
    super[0] = h[1] - h[0] * h[0] / h[1];
    diag[m - 1] += h[n - 2] + h[n - 2] * h[n - 2] / h[n - 3];
    sub[m - 2] = h[n - 3] - h[n - 2] * h[n - 2] / h[n - 3];
    if (!tridiagonal(m, sub.data(), diag.data(), super.data(), rhs.data())) return false;

    for (int k = 0; k < m; ++k) c[k + 1] = rhs[k];
    // The eliminated end values are recovered from the same relation, before splineTail, which
    // reads every c.
    c[0] = (1.0 + h[0] / h[1]) * c[1] - (h[0] / h[1]) * c[2];
    c[n - 1] = (1.0 + h[n - 2] / h[n - 3]) * c[n - 2] - (h[n - 2] / h[n - 3]) * c[n - 3];
    splineTail(n, h.data(), f, b, c, d);
    return true;
}

bool InterpolateAlg::cubic_clamped(int n, double const* xs, double const* ys, double* b, double* c, double* d,
                                   double s0, double s1) {
    if (n < 2 || !isStrictlyIncreasing(n, xs)) return false;
    std::vector<double> h(static_cast<std::size_t>(n - 1));
    for (int i = 0; i + 1 < n; ++i) h[i] = xs[i + 1] - xs[i];
    double const* f = ys;

    std::vector<double> sub(static_cast<std::size_t>(n)), diag(static_cast<std::size_t>(n)),
        super(static_cast<std::size_t>(n)), rhs(static_cast<std::size_t>(n));
    // Here all n values of c are unknown, and the two end rows fix the slopes. For (0,0), (1,1)
    // with both slopes 0, the system gives c = 3, -3, hence b = 0 and d = -2 on the segment.
    diag[0] = 2.0 * h[0];
    rhs[0] = 3.0 * (f[1] - f[0]) / h[0] - 3.0 * s0;
    for (int i = 1; i + 1 < n; ++i) {
        diag[i] = 2.0 * (h[i - 1] + h[i]);
        rhs[i] = 3.0 * (f[i + 1] - f[i]) / h[i] - 3.0 * (f[i] - f[i - 1]) / h[i - 1];
    }
    diag[n - 1] = 2.0 * h[n - 2];
    rhs[n - 1] = 3.0 * s1 - 3.0 * (f[n - 1] - f[n - 2]) / h[n - 2];
    for (int k = 0; k + 1 < n; ++k) sub[k] = super[k] = h[k];
    if (!tridiagonal(n, sub.data(), diag.data(), super.data(), rhs.data())) return false;
    for (int i = 0; i < n; ++i) c[i] = rhs[i];
    splineTail(n, h.data(), f, b, c, d);
    return true;
}

double InterpolateAlg::spline_eval(int n, double const* xs, double const* ys, double const* b, double const* c,
                                   double const* d, double x) {
    if (n < 2) return kNaN;
    int const i = segmentOf(n, xs, x);
    double const t = x - xs[i - 1];
    // Coefficients are stored under the left knot, so t is measured from there.
    return ((d[i - 1] * t + c[i - 1]) * t + b[i - 1]) * t + ys[i - 1];
}

} // namespace vxGeom
