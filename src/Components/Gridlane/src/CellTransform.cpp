/*
 * Affine maps carry (u, v) from one cell's unit square to another's, and a solver recovers (s, t)
 * from a position in a quad. setRotation overwrites all six coefficients while addOutwardStep only
 * shifts the translation, so the rotation has to be set first. A point in space is flattened to
 * two coordinates, solved by a quadratic with the parallelogram as fallback, then refined by one
 * Newton step. Nothing is kept between calls.
 */
#include "CellTransform.h"

#include <algorithm>
#include <cmath>

using vxLinear::Point2;
using vxLinear::Vector2;

Point2 squareCorner(int k) {
    // The mask wraps any index: 4 gives corner 0 and -1 gives corner 3.
    switch (k & 3) {
    case 0: return {0.0, 0.0};
    case 1: return {1.0, 0.0};
    case 2: return {1.0, 1.0};
    default: return {0.0, 1.0};
    }
}

void setRotation(CellTransform& t, int type) {
    switch (type & 3) {
    case 0: t = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0}; break;
    case 1: t = {0.0, -1.0, 1.0, 1.0, 0.0, 0.0}; break;
    case 2: t = {-1.0, 0.0, 1.0, 0.0, -1.0, 1.0}; break;
    default: t = {0.0, 1.0, 0.0, -1.0, 0.0, 1.0}; break;
    }
}

// The step acts after the map's linear part, in the target frame: rotation type 1 with side 1
// gives (2 - v, u).
void addOutwardStep(CellTransform& t, int side) {
    switch (side & 3) {
    case 0: t.t1 -= 1.0; break;
    case 1: t.t0 += 1.0; break;
    case 2: t.t1 += 1.0; break;
    default: t.t0 -= 1.0; break;
    }
}

CellTransform compose(CellTransform const& a, CellTransform const& b) {
    CellTransform r;
    r.m00 = b.m00 * a.m00 + b.m01 * a.m10;
    r.m01 = b.m00 * a.m01 + b.m01 * a.m11;
    // a's translation passes through b's linear part before b's own is added, so swapping the
    // arguments changes the result.
    r.t0 = b.m00 * a.t0 + b.m01 * a.t1 + b.t0;
    r.m10 = b.m10 * a.m00 + b.m11 * a.m10;
    r.m11 = b.m10 * a.m01 + b.m11 * a.m11;
    r.t1 = b.m10 * a.t0 + b.m11 * a.t1 + b.t1;
    return r;
}

void clampToSquare(double& u, double& v) {
    u = std::clamp(u, 0.0, 1.0);
    v = std::clamp(v, 0.0, 1.0);
}

namespace {

bool usable(double d) { return std::isfinite(d) && d != 0.0; }

// The parallelogram q + s e1 + t e2 = 0, t from the x equation (|e2.x| the larger by the caller's
// choice) or, when that divides by zero, from the y equation.
bool solveParallelogram(Vector2 const& q, Vector2 const& e1, Vector2 const& e2, double& s, double& t) {
    double const det = e1.x * e2.y - e2.x * e1.y;
    if (!usable(det)) return false;
    s = (e2.x * q.y - q.x * e2.y) / det;
    if (usable(e2.x))
        t = -(e1.x * s + q.x) / e2.x;
    else if (usable(e2.y))
        t = -(e1.y * s + q.y) / e2.y;
    else
        return false;
    return std::isfinite(s) && std::isfinite(t);
}

// q + s e1 + t e2 + s t e3 = 0.
bool solveBilinear(Vector2 const& q, Vector2 const& e1, Vector2 const& e2, Vector2 const& e3, double& s, double& t) {
    float const spread = float(std::fabs(e1.x) + std::fabs(e1.y) + std::fabs(e2.x) + std::fabs(e2.y));
    float const bend = float(std::fabs(e3.x) + std::fabs(e3.y));
    // A zero bend gives infinity and goes this way too; if spread is also zero the NaN compares
    // false, and the unusable beta below leads to the same fallback.
    if (spread / bend > 1000.0f) return solveParallelogram(q, e1, e2, s, t);

    // Crossing q + s e1 with e2 + s e3 eliminates t and leaves alpha s^2 + beta s + gamma = 0.
    // With q = (-0.75, -0.75), e1 = (0, 1), e2 = (1, 0), e3 = (1, 1) the coefficients are 1, 1,
    // -0.75, the roots -1.5 and 0.5, and 0.5 is taken.
    double const alpha = e3.x * e1.y - e3.y * e1.x;
    double const gamma = e2.x * q.y - q.x * e2.y;
    double const beta = e1.y * e2.x - e1.x * e2.y + e3.x * q.y - e3.y * q.x;
    // A negative discriminant, where no real s exists, becomes zero, so both roots are -beta / (2
    // alpha).
    double const disc = std::max(0.0, beta * beta - 4.0 * alpha * gamma);
    double root;
    if (float(std::fabs(alpha)) > float(std::fabs(gamma) * 1e-5)) {
        double const sq = double(std::sqrt(float(disc)));
        double const r1 = (-beta - sq) / (2.0 * alpha);
        double const r2 = (sq - beta) / (2.0 * alpha);
        root = float(std::fabs(r1 - 0.5)) <= float(std::fabs(r2 - 0.5)) ? r1 : r2;
    } else {
        // With alpha negligible the equation is linear, and dividing by 2 alpha would blow up.
        if (!usable(beta)) return solveParallelogram(q, e1, e2, s, t);
        root = -gamma / beta;
    }
    double const den = e3.x * root + e2.x;
    double tt;
    if (usable(den))
        tt = -(e1.x * root + q.x) / den;
    else if (double const deny = e3.y * root + e2.y; usable(deny))
        tt = -(e1.y * root + q.y) / deny;
    else
        return solveParallelogram(q, e1, e2, s, t);
    if (!std::isfinite(root) || !std::isfinite(tt)) return solveParallelogram(q, e1, e2, s, t);
    s = root;
    t = tt;
    return true;
}

} // namespace

bool inverseBilinear2D(Point2 const& x, Point2 const& a, Point2 const& b, Point2 const& d, Point2 const& c, double& s,
                       double& t) {
    Vector2 const q = a - x;
    Vector2 const e1 = b - a;
    Vector2 const e2 = d - a;
    Vector2 const e3 = (a - b) + (c - d);
    double rs = 0.0, rt = 0.0;
    bool ok;
    // The equation is symmetric in (s, e1) and (t, e2), so swapping both pairs puts the edge with
    // the larger x extent in the divisor. The quadratic then yields t first, and the choice
    // nearest 0.5 applies to t.
    if (float(std::fabs(e2.x)) > float(std::fabs(e1.x))) {
        ok = solveBilinear(q, e1, e2, e3, rs, rt);
    } else {
        ok = solveBilinear(q, e2, e1, e3, rt, rs);
    }
    if (!ok) return false;
    // The single-precision root leaves errors of up to about 1e-5: one Newton step on
    // x = a + s e1 + t e2 + s t e3 in double takes them to rounding.
    Vector2 const r = q + e1 * rs + e2 * rt + e3 * (rs * rt);
    Vector2 const ds = e1 + e3 * rt;
    Vector2 const dt = e2 + e3 * rs;
    double const det = ds.x * dt.y - dt.x * ds.y;
    // A singular Jacobian, or a step that is not finite, keeps the unrefined solution.
    if (usable(det)) {
        double const ns = rs - (r.x * dt.y - dt.x * r.y) / det;
        double const nt = rt - (ds.x * r.y - r.x * ds.y) / det;
        if (std::isfinite(ns) && std::isfinite(nt)) {
            rs = ns;
            rt = nt;
        }
    }
    s = rs;
    t = rt;
    return true;
}

bool inverseBilinear3D(vxLinear::Point const& x, vxLinear::Point const& a, vxLinear::Point const& b,
                       vxLinear::Point const& d, vxLinear::Point const& c, double& s, double& t) {
    vxLinear::Vector const ab = b - a;
    vxLinear::Vector const ac = c - a;
    // Bilinear interpolation commutes with this linear map, so (s, t) survive it although ab and
    // ac are neither unit nor perpendicular.
    auto flat = [&](vxLinear::Point const& p) {
        vxLinear::Vector const r(p);
        return Point2(vxLinear::dot(r, ab), vxLinear::dot(r, ac));
    };
    return inverseBilinear2D(flat(x), flat(a), flat(b), flat(d), flat(c), s, t);
}
