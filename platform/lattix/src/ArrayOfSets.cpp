/*
 * Stores many integer sets back to back in m_members, with m_offsets marking where each begins, so
 * set s spans m_offsets[s] to m_offsets[s + 1]. Both assign methods count the members of each set,
 * sum the counts into offsets and place the members in a second pass. They fill local arrays and
 * swap them in last.
 */
#include "lattix/ArrayOfSets.h"

namespace vxGeom {

ArrayOfSets::ArrayOfSets(int numSets, int numMembers) {
    if (numSets < 0) numSets = 0;
    if (numMembers < 0) numMembers = 0;
    m_offsets.resize(numSets + 1);
    m_offsets[numSets] = numMembers;
    m_members.resize(numMembers);
}

void ArrayOfSets::assignFromPairs(int numSets, int numPairs, int const* pairs) {
    if (numSets < 0) numSets = 0;
    if (numPairs < 0 || !pairs) numPairs = 0;
    // Counting sort by set; a stable pass keeps the pair order inside each set.
    Array<int> offsets(numSets + 1);
    for (int k = 0; k < numPairs; ++k) {
        int const s = pairs[2 * k];
        // Counting one slot late makes the running sum yield starts: pairs (1, 7), (0, 5), (1, 9)
        // with two sets give offsets 0, 1, 3 and members 5, 7, 9.
        if (s >= 0 && s < numSets) ++offsets[s + 1];
    }
    for (int s = 0; s < numSets; ++s) offsets[s + 1] += offsets[s];
    Array<int> members(offsets[numSets]);
    Array<int> cursor(offsets.data(), numSets);
    for (int k = 0; k < numPairs; ++k) {
        int const s = pairs[2 * k];
        if (s >= 0 && s < numSets) members[cursor[s]++] = pairs[2 * k + 1];
    }
    m_offsets.swap(offsets);
    m_members.swap(members);
}

// Member j of set i becomes member i of set j, in ascending order because i ascends: {1, 2}, {2}
// inverted into three sets gives {}, {0}, {0, 1}.
void ArrayOfSets::assignInverse(int numSets, ArrayOfSets const& sets) {
    assert(&sets != this);
    if (numSets < 0) numSets = 0;
    int const n = sets.numSets();
    Array<int> offsets(numSets + 1);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < sets.setSize(i); ++k) {
            int const j = sets.members(i)[k];
            if (j >= 0 && j < numSets) ++offsets[j + 1];
        }
    for (int j = 0; j < numSets; ++j) offsets[j + 1] += offsets[j];
    Array<int> members(offsets[numSets]);
    Array<int> cursor(offsets.data(), numSets);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < sets.setSize(i); ++k) {
            int const j = sets.members(i)[k];
            if (j >= 0 && j < numSets) members[cursor[j]++] = i;
        }
    m_offsets.swap(offsets);
    m_members.swap(members);
}

} // namespace vxGeom
