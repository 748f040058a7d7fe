#pragma once
// The 48-bit linear congruential generator behind drand48, kept here so sampled results do not
// depend on the C library.
//
// State X (48 bits) advances as X' = (0x5DEECE66D X + 0xB) mod 2^48. srand48(s) sets X to the low
// 32 bits of s followed by 0x330E; an unseeded generator starts from 0x1234ABCD330E. Each draw
// advances first and then reads the new state:
//   drand48 = X' / 2^48 in [0, 1) (exact: 48 bits fit a double),
//   lrand48 = the high 31 bits of X' (0 .. 2^31 - 1),
//   mrand48 = the high 32 bits of X' as a signed 32-bit value.
//
// The free functions share one process-wide state that is advanced atomically: concurrent callers
// each get a distinct draw, but which thread gets which is up to the scheduler. Code that must be
// reproducible under threads keeps its own Rand48.
//
// The free functions live in vxUtil; they hide the C library's functions of the same names only
// inside that namespace, so call them qualified (vxUtil::drand48()) from elsewhere.

#include <atomic>
#include <cstdint>

namespace vxUtil {

class GL_EXPORT Rand48 {
  public:
    static constexpr std::uint64_t multiplier = 0x5DEECE66DULL;
    static constexpr std::uint64_t addend = 0xBULL;
    static constexpr std::uint64_t mask = (1ULL << 48) - 1;
    static constexpr std::uint64_t defaultState = 0x1234ABCD330EULL;

    Rand48() = default;
    explicit Rand48(long seed) { seed48(seed); }

    static constexpr std::uint64_t seedState(long seed) {
        return ((static_cast<std::uint64_t>(seed) & 0xFFFFFFFFULL) << 16) | 0x330EULL;
    }
    static constexpr std::uint64_t step(std::uint64_t x) { return (multiplier * x + addend) & mask; }
    static double toDouble(std::uint64_t x) { return static_cast<double>(x) / 281474976710656.0; }
    static long toLong(std::uint64_t x) { return static_cast<long>(x >> 17); }
    static long toSigned(std::uint64_t x) { return static_cast<long>(static_cast<std::int32_t>(static_cast<std::uint32_t>(x >> 16))); }

    void seed48(long seed) { m_state = seedState(seed); }
    std::uint64_t state() const { return m_state; }
    void setState(std::uint64_t x) { m_state = x & mask; }

    double drand() { return toDouble(m_state = step(m_state)); }
    long lrand() { return toLong(m_state = step(m_state)); }
    long mrand() { return toSigned(m_state = step(m_state)); }

  private:
    std::uint64_t m_state = defaultState;
};

GL_EXPORT void srand48(long seed);
GL_EXPORT double drand48();
GL_EXPORT long lrand48();
GL_EXPORT long mrand48();

} // namespace vxUtil
