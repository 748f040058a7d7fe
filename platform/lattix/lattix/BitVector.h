#pragma once
// A fixed-size set of flags stored as 32-bit words: bit i lives in word i / 32 at position i % 32.
// The words may be read directly (`getWords`); the bit vector keeps its own count of set bits, so
// `count()` costs nothing. Bits beyond the size are always zero.

#include <cassert>
#include <cstdint>
#include <utility>
#include <vector>

namespace vxGeom {

class GL_EXPORT BitVector {
  public:
    BitVector() = default;
    explicit BitVector(int numBits) { resize(numBits); }

    int size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // Number of set bits.
    int count() const { return m_count; }

    // New size n (negative counts as 0): bits below min(old size, n) keep their values, new bits are
    // clear.
    void resize(int n);

    bool testBit(int i) const {
        assert(i >= 0 && i < m_size);
        return (m_words[static_cast<unsigned>(i) >> 5] >> (i & 31)) & 1u;
    }
    bool operator[](int i) const { return testBit(i); }

    void setBit(int i) {
        assert(i >= 0 && i < m_size);
        std::uint32_t& w = m_words[static_cast<unsigned>(i) >> 5];
        std::uint32_t const m = 1u << (i & 31);
        if (!(w & m)) { w |= m; ++m_count; }
    }
    void clearBit(int i) {
        assert(i >= 0 && i < m_size);
        std::uint32_t& w = m_words[static_cast<unsigned>(i) >> 5];
        std::uint32_t const m = 1u << (i & 31);
        if (w & m) { w &= ~m; --m_count; }
    }
    void setBit(int i, bool on) {
        if (on) setBit(i);
        else clearBit(i);
    }
    // Sets the bit and returns whether it was clear before (a visit mark in one step).
    bool testAndSetBit(int i) {
        if (testBit(i)) return false;
        setBit(i);
        return true;
    }

    // Clears every bit; the size stays.
    void clearBits();
    // Sets every bit below the size.
    void setBits();

    int numWords() const { return static_cast<int>(m_words.size()); }
    // The words, bit i in word i / 32; null when the vector is empty.
    std::uint32_t const* getWords() const { return m_words.empty() ? nullptr : m_words.data(); }

    void swap(BitVector& o) noexcept {
        m_words.swap(o.m_words);
        std::swap(m_size, o.m_size);
        std::swap(m_count, o.m_count);
    }
    bool operator==(BitVector const& o) const { return m_size == o.m_size && m_words == o.m_words; }

  private:
    std::vector<std::uint32_t> m_words;
    int m_size = 0;
    int m_count = 0;
};

} // namespace vxGeom
