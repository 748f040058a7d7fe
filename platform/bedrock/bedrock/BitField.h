/*
 * Maps flag i to the bit of weight 2^i, so the whole set travels as one integer: flags 0 and 3
 * give 9.
 */
#pragma once
// A set of 32 flags in one word.

#include <cstdint>

namespace vxUtil {

class BitField32 {
  public:
    constexpr BitField32() = default;
    constexpr explicit BitField32(std::uint32_t bits) : m_bits(bits) {}

    // Here and in set and clear, i must be 0 to 31: it is not checked, and shifting by a negative
    // count or by 32 or more is undefined.
    constexpr bool test(int i) const { return (m_bits >> i) & 1u; }
    constexpr void set(int i) { m_bits |= 1u << i; }
    constexpr void clear(int i) { m_bits &= ~(1u << i); }
    constexpr void clearAll() { m_bits = 0; }
    constexpr bool any() const { return m_bits != 0; }
    constexpr std::uint32_t bits() const { return m_bits; }
    constexpr void setBits(std::uint32_t bits) { m_bits = bits; }
    constexpr bool operator==(BitField32 const&) const = default;

  private:
    std::uint32_t m_bits = 0;
};

} // namespace vxUtil
