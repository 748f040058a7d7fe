#pragma once
// An owned, resizable array: the plain storage under every mesh array and table.
//
// Resizing keeps the leading entries; entries added by a resize are value-initialised (zero for
// numbers and pointers). The array owns its elements and frees them when destroyed. Copies are
// deep; `swap` exchanges contents without copying.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

namespace vxGeom {

template <class T> class Array {
    static_assert(!std::is_same_v<T, bool>, "use BitVector for an array of flags");

  public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = T const*;

    Array() = default;
    explicit Array(int n) { resize(n); }
    Array(int n, T const& value) { resize(n); fill(value); }
    Array(T const* values, int n) { assign(values, n); }

    int size() const { return static_cast<int>(m_v.size()); }
    bool empty() const { return m_v.empty(); }

    // Null when the array is empty.
    T* data() { return m_v.empty() ? nullptr : m_v.data(); }
    T const* data() const { return m_v.empty() ? nullptr : m_v.data(); }

    T& operator[](int i) {
        assert(i >= 0 && i < size());
        return m_v[static_cast<std::size_t>(i)];
    }
    T const& operator[](int i) const {
        assert(i >= 0 && i < size());
        return m_v[static_cast<std::size_t>(i)];
    }

    T* begin() { return data(); }
    T* end() { return data() + m_v.size(); }
    T const* begin() const { return data(); }
    T const* end() const { return data() + m_v.size(); }

    // New size n (negative counts as 0); leading entries stay, new ones are value-initialised.
    void resize(int n) { m_v.resize(n > 0 ? static_cast<std::size_t>(n) : 0u); }
    void reserve(int n) {
        if (n > 0) m_v.reserve(static_cast<std::size_t>(n));
    }
    void clear() { m_v.clear(); }
    // Empties the array and returns its memory.
    void release() { std::vector<T>().swap(m_v); }
    void fill(T const& value) { std::fill(m_v.begin(), m_v.end(), value); }
    void push_back(T const& value) { m_v.push_back(value); }
    // Replaces the contents by n values copied from `values`.
    void assign(T const* values, int n) {
        if (n <= 0) { m_v.clear(); return; }
        m_v.assign(values, values + n);
    }

    void swap(Array& o) noexcept { m_v.swap(o.m_v); }
    bool operator==(Array const& o) const { return m_v == o.m_v; }

  private:
    std::vector<T> m_v;
};

template <class T> void swap(Array<T>& a, Array<T>& b) noexcept { a.swap(b); }

} // namespace vxGeom
