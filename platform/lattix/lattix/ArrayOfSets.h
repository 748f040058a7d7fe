#pragma once
// Numbered sets of integers in two flat arrays: the members of every set one after another, and the
// start offset of each set (with one extra entry, the total member count, so that set i holds the
// members offsets[i] .. offsets[i + 1] - 1).
//
// A filler reserves both arrays with `ArrayOfSets(numSets, numMembers)`, then writes the start
// offsets of sets 0 .. numSets - 1 (`getOffsets`) and the members (`getMembers`); the closing
// offset is already in place.

#include <cassert>

#include "lattix/Array.h"

namespace vxGeom {

class GL_EXPORT ArrayOfSets {
  public:
    ArrayOfSets() = default;
    // Room for numSets sets holding numMembers members in all; offsets and members start at zero.
    ArrayOfSets(int numSets, int numMembers);

    int numSets() const { return m_offsets.empty() ? 0 : m_offsets.size() - 1; }
    int numMembers() const { return m_members.size(); }

    int setSize(int i) const {
        assert(i >= 0 && i < numSets());
        return m_offsets[i + 1] - m_offsets[i];
    }
    int const* members(int i) const {
        assert(i >= 0 && i < numSets());
        return m_members.data() + m_offsets[i];
    }
    int* members(int i) {
        assert(i >= 0 && i < numSets());
        return m_members.data() + m_offsets[i];
    }

    // numSets + 1 offsets (the last is the member count), and the members.
    int* getOffsets() { return m_offsets.data(); }
    int const* getOffsets() const { return m_offsets.data(); }
    int* getMembers() { return m_members.data(); }
    int const* getMembers() const { return m_members.data(); }

    // Fills the sets from numPairs (set, member) pairs, pairs[2k] the set and pairs[2k + 1] the
    // member: every set lists its members in the order of the pairs. A pair whose set lies outside
    // 0 .. numSets - 1 is skipped.
    void assignFromPairs(int numSets, int numPairs, int const* pairs);

    // Makes this the inverse of `sets`: numSets sets, set j listing (in increasing order) every i
    // whose set i in `sets` holds j. Members outside 0 .. numSets - 1 are skipped. `sets` must not
    // be this object.
    void assignInverse(int numSets, ArrayOfSets const& sets);

    // Empties every set (no sets remain).
    void clear() {
        m_offsets.clear();
        m_members.clear();
    }

    void swap(ArrayOfSets& o) noexcept {
        m_offsets.swap(o.m_offsets);
        m_members.swap(o.m_members);
    }
    // Exchanges the two arrays with the caller's: offsets must hold numSets + 1 entries whose last
    // is the member count (or be empty together with members).
    void swapArrays(Array<int>& offsets, Array<int>& members) {
        m_offsets.swap(offsets);
        m_members.swap(members);
    }

  private:
    Array<int> m_offsets;
    Array<int> m_members;
};

} // namespace vxGeom
