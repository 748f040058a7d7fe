/*
 * Fills index maps from old to new positions, where -1 marks an entry without target.
 */
#include "lattix/Remap.h"

#include "lattix/BitVector.h"

namespace vxGeom {

void Remap::resize(int domainSize, int rangeSize) {
    int const old = m_map.size();
    m_map.resize(domainSize);
    for (int i = old; i < m_map.size(); ++i) m_map[i] = -1;
    setRangeSize(rangeSize);
}

void Remap::setSequential() {
    for (int i = 0; i < m_map.size(); ++i) m_map[i] = i;
    m_rangeSize = m_map.size();
}

void Remap::setDeleteMap(BitVector const& deleted) {
    int const n = deleted.size();
    m_map.resize(n);
    int next = 0;
    // Kept entries close up in order: deleting index 1 of 4 gives 0, -1, 1, 2 and range size 3.
    for (int i = 0; i < n; ++i) m_map[i] = deleted.testBit(i) ? -1 : next++;
    m_rangeSize = next;
}

} // namespace vxGeom
