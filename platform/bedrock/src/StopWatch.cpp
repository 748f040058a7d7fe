/*
 * Gives a steady millisecond tick that wraps after about 49.7 days.
 */
#include "bedrock/StopWatch.h"

namespace vxOS {

std::uint32_t tickCount() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<std::uint32_t>(ms);
}

} // namespace vxOS
