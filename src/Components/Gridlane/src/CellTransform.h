#pragma once
// Affine maps between the unit squares of the parameterization's cells, and the inverse of the
// bilinear interpolation of a quad.
//
// A cell's square has corner k at (0, 0), (1, 0), (1, 1), (0, 1) for k = 0..3, and side k runs from
// corner k to corner k + 1 (side 0 is v = 0, side 1 is u = 1, side 2 is v = 1, side 3 is u = 0).

#include "bedrock/Linear.h"

// u' = m00 u + m01 v + t0, v' = m10 u + m11 v + t1.
struct CellTransform {
    double m00 = 1.0, m01 = 0.0, t0 = 0.0;
    double m10 = 0.0, m11 = 1.0, t1 = 0.0;

    void apply(double& u, double& v) const {
        double const nu = m00 * u + m01 * v + t0;
        double const nv = m10 * u + m11 * v + t1;
        u = nu;
        v = nv;
    }
    // The constant map onto (u, v).
    static CellTransform constant(double u, double v) { return {0.0, 0.0, u, 0.0, 0.0, v}; }
};

// The square position of corner k (0..3).
GL_EXPORT vxLinear::Point2 squareCorner(int k);

// t becomes the rotation of the square that takes corner j to corner j + type (mod 4):
// type 0 (u, v), 1 (1 - v, u), 2 (1 - u, 1 - v), 3 (v, 1 - u).
GL_EXPORT void setRotation(CellTransform& t, int type);
// Adds the unit step out of the square across the side to t's translation (side 0: v - 1,
// side 1: u + 1, side 2: v + 1, side 3: u - 1).
GL_EXPORT void addOutwardStep(CellTransform& t, int side);
// The map x -> b(a(x)).
GL_EXPORT CellTransform compose(CellTransform const& a, CellTransform const& b);
// Each of u and v clamped to [0, 1].
GL_EXPORT void clampToSquare(double& u, double& v);

// (s, t) with x = bilinear(a, b, c, d; s, t), the quad's corners a, b, c, d sitting at (0, 0),
// (1, 0), (1, 1), (0, 1); note the argument order a, b, d, c. Of the two roots of the quadratic the
// one nearer s = 0.5 is taken. A near-parallelogram (and any quad whose quadratic or back
// substitution would divide by zero) is inverted as the parallelogram a, b - a, d - a. False,
// leaving s and t alone, when not even that has an answer (a quad collapsed onto a line or point)
// or the answer is not finite.
GL_EXPORT bool inverseBilinear2D(vxLinear::Point2 const& x, vxLinear::Point2 const& a, vxLinear::Point2 const& b,
                                 vxLinear::Point2 const& d, vxLinear::Point2 const& c, double& s, double& t);
// The same in space: every point P is given the plane coordinates (P . (b - a), P . (c - a)).
GL_EXPORT bool inverseBilinear3D(vxLinear::Point const& x, vxLinear::Point const& a, vxLinear::Point const& b,
                                 vxLinear::Point const& d, vxLinear::Point const& c, double& s, double& t);
