#include "lattix/BitVector.h"

#include <bit>

namespace vxGeom {

void BitVector::resize(int n) {
    if (n < 0) n = 0;
    std::size_t const words = (static_cast<std::size_t>(n) + 31) / 32;
    if (n < m_size) {
        // Drop the bits beyond the new size from the count, then from the last kept word.
        for (std::size_t w = words; w < m_words.size(); ++w) m_count -= std::popcount(m_words[w]);
        m_words.resize(words);
        if (n & 31) {
            std::uint32_t const keep = (1u << (n & 31)) - 1u;
            std::uint32_t& last = m_words.back();
            m_count -= std::popcount(last & ~keep);
            last &= keep;
        }
    } else {
        m_words.resize(words, 0u);
    }
    m_size = n;
}

void BitVector::clearBits() {
    for (auto& w : m_words) w = 0u;
    m_count = 0;
}

void BitVector::setBits() {
    for (auto& w : m_words) w = ~0u;
    if (m_size & 31) m_words.back() = (1u << (m_size & 31)) - 1u;
    m_count = m_size;
}

} // namespace vxGeom
