#include "bedrock/Random.h"

namespace vxUtil {

namespace {

std::atomic<std::uint64_t> g_state{Rand48::defaultState};

// Advances the shared state by one step and returns the new state.
std::uint64_t advance() {
    std::uint64_t x = g_state.load(std::memory_order_relaxed);
    std::uint64_t next = Rand48::step(x);
    while (!g_state.compare_exchange_weak(x, next, std::memory_order_relaxed)) next = Rand48::step(x);
    return next;
}

} // namespace

void srand48(long seed) { g_state.store(Rand48::seedState(seed), std::memory_order_relaxed); }
double drand48() { return Rand48::toDouble(advance()); }
long lrand48() { return Rand48::toLong(advance()); }
long mrand48() { return Rand48::toSigned(advance()); }

} // namespace vxUtil
