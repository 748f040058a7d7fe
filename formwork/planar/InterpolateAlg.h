#pragma once
// Interpolation of a function y(x) given by sample points: a not-a-knot cubic spline (the
// default), Neville's polynomial evaluation, the Newton form of the interpolating polynomial or
// piecewise-linear interpolation, chosen by a hint. The static members are plain numeric routines.
//
// Requirements, refused rather than left to divide by zero:
// - the spline needs at least 4 points (the clamped spline 2), the linear form 2, the polynomial
//   forms 1;
// - the spline and linear forms need strictly increasing x, the polynomial forms distinct x.
// A refused evaluation answers NaN; a refused coefficient routine answers false.
//
// Outside the samples the spline and the linear form extend the first or last segment.

#include <memory>
#include <vector>

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"

namespace vxGeom {

class GL_EXPORT InterpolateAlg : public vx::RefCounted {
  public:
    enum EInterpolationHint { Spline = 0, Neville = 1, Newton = 2, Linear = 3 };

    InterpolateAlg() = default;
    ~InterpolateAlg() override;

    // Copies the points and drops every cache.
    void setInput(vx::vector<vxLinear::Point2Flt> const& points);
    // Changes the method; the caches stay.
    void setInterpolationHint(EInterpolationHint hint) { m_hint = hint; }
    EInterpolationHint getInterpolationHint() const { return m_hint; }
    // The interpolated y at x; NaN when the input does not meet the method's requirements.
    double evaluate(double x);

    // (x - x0)(y1 - y0) / (x1 - x0) + y0.
    static double simpleLinear(double x0, double y0, double x1, double y1, double x);
    // Piecewise-linear value; NaN for n < 2.
    static double simpleLinear(int n, double const* xs, double const* ys, double x);
    // Polynomial value by Neville's scheme; NaN for n < 1.
    static double neville(int n, double const* xs, double const* ys, double x);
    // Newton divided differences of (xs, ys) into a (n entries); false for n < 1.
    static bool divdiff(int n, double const* xs, double const* ys, double* a);
    // Value of the Newton form; NaN for n < 1.
    static double nf_eval(int n, double const* xs, double const* a, double x);
    // Not-a-knot spline coefficients into b, c, d (n each). False (nothing meaningful written) for
    // n < 4, x not strictly increasing, or a zero pivot in the tridiagonal solve.
    static bool cubic_nak(int n, double const* xs, double const* ys, double* b, double* c, double* d);
    // Clamped spline with end slopes s0 = f'(x0) and s1 = f'(x(n-1)). False for n < 2, x not
    // strictly increasing, or a zero pivot.
    static bool cubic_clamped(int n, double const* xs, double const* ys, double* b, double* c, double* d, double s0,
                              double s1);
    // Spline value; NaN for n < 2.
    static double spline_eval(int n, double const* xs, double const* ys, double const* b, double const* c,
                              double const* d, double x);

    // Whether xs[0 .. n-1] is strictly increasing / pairwise distinct.
    static bool isStrictlyIncreasing(int n, double const* xs);
    static bool areDistinct(int n, double const* xs);

  private:
    // Solves the m x m tridiagonal system (sub[i] = A[i+1][i], diag, super[i] = A[i][i+1]) in
    // place of rhs, without pivoting; diag and super are overwritten. False on a zero or
    // non-finite pivot.
    static bool tridiagonal(int m, double* sub, double* diag, double* super, double* rhs);
    static void splineTail(int n, double const* h, double const* f, double* b, double* c, double* d);
    void convertInput();

    vx::vector<vxLinear::Point2Flt> m_points;
    EInterpolationHint m_hint = Spline;
    int m_n = 0;
    std::vector<double> m_x, m_y;   // empty until first needed
    std::vector<double> m_newton;
    std::vector<double> m_b, m_c, m_d;
    bool m_splineFailed = false;
};

} // namespace vxGeom
