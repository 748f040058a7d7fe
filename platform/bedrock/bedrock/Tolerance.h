#pragma once
// Tolerances shared by the geometry code. Nothing outside gives them values; they are chosen once
// here and every comparison that needs one uses these names.

namespace vxLinear {

// Relative-free absolute tolerance for double-precision coordinates of meshes sized around 1 to
// 1000 units: well above accumulated rounding (1e-16 * 1e3) and far below any feature size.
inline constexpr double epsilonTol = 1e-9;

// The single-precision counterpart: a few hundred ulps of 1.0f, so float round-off passes.
inline constexpr float epsilonTolFlt = 1e-5f;

// Squared-length tolerance matching epsilonTol (used where lengths are compared squared).
inline constexpr double epsilon2Tol = epsilonTol * epsilonTol;

// Two unit directions count as parallel when the sine of their angle is below this (about 0.06 deg).
inline constexpr double parallelTol = 1e-3;

// Squared sine below which two unit directions count as parallel (perpendicular-component test):
// the same angular threshold as parallelTol, squared.
inline constexpr double perpendicular2Tol = parallelTol * parallelTol;

} // namespace vxLinear
