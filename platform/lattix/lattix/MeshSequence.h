#pragma once
// Lists of index lists in flat arrays: boundary loops, triangle strips and fans, line strips.
//
// `indices` holds every list one after another and `lengths` the length of each, so list i starts
// at the sum of the lengths before it. `starts` caches a pointer to the start of each list; it is
// computed by `getStarts` on first request and must be refreshed with `resetStarts` after
// `indices` or `lengths` change (`getStarts` recomputes by itself when the counts no longer match
// or `indices` moved). `userData` is a per-caller int array the sequence operations leave alone.
//
// The lazy `starts` are not thread-safe: call `getStarts` once before sharing a sequence across
// threads.

#include <cassert>
#include <cstdint>
#include <vector>

#include "bedrock/Containers.h"
#include "lattix/Array.h"
#include "lattix/MeshTypes.h"

namespace vxGeom {

template <class T> class MeshSequenceBase {
  public:
    Array<T> indices;
    Array<int> lengths;
    mutable Array<T*> starts;
    Array<int> userData;

    MeshSequenceBase() = default;
    // One list per inner vector, in order.
    explicit MeshSequenceBase(std::vector<std::vector<T>> const& lists) { assign(lists); }
    // Copies indices, lengths and userData; the start pointers are recomputed for the copy.
    MeshSequenceBase(MeshSequenceBase const& o) : indices(o.indices), lengths(o.lengths), userData(o.userData) {}
    MeshSequenceBase& operator=(MeshSequenceBase const& o) {
        if (this != &o) {
            indices = o.indices;
            lengths = o.lengths;
            userData = o.userData;
            starts.clear();
        }
        return *this;
    }
    // Moves keep the start pointers: they follow their buffers.
    MeshSequenceBase(MeshSequenceBase&&) noexcept = default;
    MeshSequenceBase& operator=(MeshSequenceBase&&) noexcept = default;
    virtual ~MeshSequenceBase() = default;

    void assign(std::vector<std::vector<T>> const& lists) {
        std::size_t total = 0;
        for (auto const& l : lists) total += l.size();
        lengths.resize(static_cast<int>(lists.size()));
        indices.resize(static_cast<int>(total));
        int at = 0;
        for (int i = 0; i < lengths.size(); ++i) {
            auto const& l = lists[static_cast<std::size_t>(i)];
            lengths[i] = static_cast<int>(l.size());
            for (T v : l) indices[at++] = v;
        }
        starts.clear();
    }

    // Number of lists.
    int size() const { return lengths.size(); }
    bool empty() const { return lengths.empty(); }
    // Total number of indices over all lists.
    int numIndices() const { return indices.size(); }
    int getLength(int i) const { return lengths[i]; }

    // Pointer to the start of each list (prefix sums of the lengths over `indices`).
    T* const* getStarts() const {
        int const n = lengths.size();
        if (starts.size() != n || (n > 0 && starts[0] != indices.data())) {
            starts.resize(n);
            T* p = const_cast<T*>(indices.data());
            for (int i = 0; i < n; ++i) {
                starts[i] = p;
                p += lengths[i];
            }
        }
        return starts.data();
    }
    T const* getSequence(int i) const { return getStarts()[i]; }
    T* getSequence(int i) { return getStarts()[i]; }
    void resetStarts() { starts.clear(); }

    void clear() {
        indices.clear();
        lengths.clear();
        starts.clear();
        userData.clear();
    }
    // Exchanges indices, lengths and starts (the start pointers stay valid: they follow their
    // buffers).
    void swap(MeshSequenceBase& o) noexcept {
        indices.swap(o.indices);
        lengths.swap(o.lengths);
        starts.swap(o.starts);
    }
    bool operator==(MeshSequenceBase const& o) const { return indices == o.indices && lengths == o.lengths; }
};

class MeshSequence : public MeshSequenceBase<int> {
  public:
    using MeshSequenceBase<int>::MeshSequenceBase;
};

// The same with 16-bit indices (meshes of at most 65536 vertices).
class MeshSequenceShort : public MeshSequenceBase<std::uint16_t> {
  public:
    using MeshSequenceBase<std::uint16_t>::MeshSequenceBase;
};

// Triangle j (2 .. n - 1) of a triangle strip of points p: (p[j-2], p[j-1], p[j]) for even j and
// (p[j-1], p[j-2], p[j]) for odd j, so that every triangle keeps the strip's winding.
inline MeshTriangle stripTriangle(int const* p, int j) {
    return j % 2 == 0 ? MeshTriangle(p[j - 2], p[j - 1], p[j]) : MeshTriangle(p[j - 1], p[j - 2], p[j]);
}
// Triangle j (2 .. n - 1) of a triangle fan about its centre p[0]: (p[0], p[j-1], p[j]). Every fan
// triangle has the fan's winding, so reversing the rim (p[1] .. p[n-1]) reverses them all.
inline MeshTriangle fanTriangle(int const* p, int j) { return MeshTriangle(p[0], p[j - 1], p[j]); }

// The boundary loops of a mesh: loop i is the vertex sequence getStart(i) .. getEnd(i) - 1.
class MeshBoundaries : public vx::RefCounted {
  public:
    MeshSequence sequence;

    int size() const { return sequence.size(); }
    int getLength(int i) const { return sequence.getLength(i); }
    int const* getStart(int i) const { return sequence.getSequence(i); }
    int const* getEnd(int i) const { return getStart(i) + getLength(i); }
    MeshSequence& getSequence() { return sequence; }
    MeshSequence const& getSequence() const { return sequence; }
};

} // namespace vxGeom
