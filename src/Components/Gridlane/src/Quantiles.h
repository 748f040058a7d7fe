#pragma once
// A quantile report of a set of values, used by the field stages to describe distributions.

// Computes the quantiles of orders (i + 1) / (quantileCount + 1), i = 0 .. quantileCount - 1, of
// the `count` values into out[i], and logs them as a table.
//
// Estimator: the values are sorted ascending; for order b, with p = (count - 1) * b and
// j = floor(p), the quantile is x[j] + (p - j) * (x[j + 1] - x[j]), x[j + 1] taken as
// x[count - 1] at the end. The orders are single-precision numbers, the arithmetic is in double.
//
// False (nothing logged, out untouched) when values or out is null, count or quantileCount is
// below 1, or a value is not a number.
GL_EXPORT bool computeQuantiles(int count, float const* values, int quantileCount, float* out);
