#pragma once
// One axis of a regular grid of sample points over [0, 1]: `size` samples, sample i at
// i * step + offset with step = 1 / (size - 1 + 2 border) and offset = border * step. Border 0
// puts the outermost samples on 0 and 1; a positive border pulls them inside by `border` steps.
// An axis without a step (size below 1, or 1 with border 0: the step would be 1 / 0) is not valid.

#include <cmath>

namespace vxGeom {

struct SampleAxis {
    int last = 0;   // size - 1
    float step = 0.0f;
    float offset = 0.0f;
    bool valid = false;

    SampleAxis() = default;
    SampleAxis(int size, float border) {
        float const span = float(size - 1) + 2.0f * border;
        valid = size >= 1 && span > 0.0f && std::isfinite(span);
        if (!valid) return;
        last = size - 1;
        step = 1.0f / span;
        offset = border * step;
    }

    float position(int i) const { return float(i) * step + offset; }
    // The fractional sample index at coordinate x.
    float index(float x) const { return (x - offset) / step; }
};

} // namespace vxGeom
