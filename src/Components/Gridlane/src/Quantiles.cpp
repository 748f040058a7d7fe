/*
 * Sorts a private copy of the caller's floats and reads evenly spaced quantiles off it by linear
 * interpolation. Each failed check throws an error that the same function catches and turns into
 * false, so the codes stay inside. The checks all run before the first write to the output.
 */
#include "Quantiles.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "Log.h"
#include "bedrock/Error.h"

namespace {

enum QuantileError : int {
    kTaskFailed = 101,    // the observations cannot be taken in
    kOrdersFailed = 102,  // the quantile orders or the output cannot be used
    kComputeFailed = 103, // the quantiles cannot be computed
};

} // namespace

bool computeQuantiles(int count, float const* values, int quantileCount, float* out) {
    if (!values)
        return false;
    try {
        if (count < 1)
            throw vxUtil::Error(kTaskFailed, "vslsSSNewTask failed");
        std::vector<double> sorted;
        std::vector<float> orders;
        try {
            // The copy leaves the caller's array in its own order and widens the values for the
            // interpolation.
            sorted.assign(values, values + count);
        } catch (std::bad_alloc const&) {
            throw vxUtil::Error(kTaskFailed, "vslsSSNewTask failed");
        }
        if (quantileCount < 1 || !out)
            throw vxUtil::Error(kOrdersFailed, "vslsSSEditQuantiles failed");
        try {
            orders.resize(static_cast<std::size_t>(quantileCount));
        } catch (std::bad_alloc const&) {
            throw vxUtil::Error(kOrdersFailed, "vslsSSEditQuantiles failed");
        }
        for (int i = 0; i < quantileCount; ++i)
            orders[i] = static_cast<float>(i + 1) / static_cast<float>(quantileCount + 1);

        // Values that are not numbers have no place in the order.
        for (double v : sorted)
            if (std::isnan(v))
                throw vxUtil::Error(kComputeFailed, "vslsSSCompute failed");
        // Must follow the NaN check: NaN breaks the strict ordering std::sort requires.
        std::sort(sorted.begin(), sorted.end());
        int const last = count - 1;
        for (int i = 0; i < quantileCount; ++i) {
            // With values 10, 20, 30, 40 and three quantiles, the first order is 0.25, so p =
            // 0.75, j = 0 and the result is 17.5.
            double p = static_cast<double>(last) * static_cast<double>(orders[i]);
            int j = std::clamp(static_cast<int>(std::floor(p)), 0, last);
            // At the last element next equals j, so the difference is zero and nothing past the
            // end is read.
            int next = std::min(j + 1, last);
            out[i] = static_cast<float>(sorted[j] + (p - j) * (sorted[next] - sorted[j]));
        }

        logMessage("Number of values : %d\n\n", count);
        logMessage("Quantiles of the observations for data:\n   ");
        for (int i = 1; i <= quantileCount; ++i)
            logMessage("Q%i     ", i);
        logMessage("\n");
        for (int i = 0; i < quantileCount; ++i)
            logMessage("%.3f ", static_cast<double>(out[i]));
        logMessage("\n");
        return true;
    } catch (vxUtil::Error const&) {
        return false;
    }
}
