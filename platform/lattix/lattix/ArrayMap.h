#pragma once
// ArrayMap: a map kept as one array of (key, value) pairs, sorted by key and searched by
// bisection. Meant for maps filled in one go (reserve, append, sort once) and then mostly read.
//
// An entry whose value equals the map's null value counts as absent: `erase` stores the null
// value in place and `compact` drops such entries. `append` adds at the end and clears the sorted
// state; lookups on an unsorted map sort it first (keys must be unique). Keys need operator==
// and an order: ArrayMapOrder<K>::of(key) gives a value that sorts them. The order of every key
// is taken when it is stored, so an entry whose key no longer exists (a handle to a freed record,
// erased but not yet compacted) is never looked at again.

#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

namespace vxGeom {

template <class K> struct ArrayMapOrder {
    static K of(K const& key) { return key; }
};
// Handles with a creation serial (the half-edge mesh's records) sort by it.
template <class K>
    requires requires(K const& k) { k.serial(); }
struct ArrayMapOrder<K> {
    static auto of(K const& key) { return key.serial(); }
};

template <class K, class V> class ArrayMap {
  public:
    using Order = decltype(ArrayMapOrder<K>::of(std::declval<K const&>()));
    struct Entry {
        K first;
        V second;
        Order order;
    };

    explicit ArrayMap(V nullValue = V()) : m_null(nullValue) {}

    V const& nullValue() const { return m_null; }
    // Entries, absent ones included until `compact`.
    int size() const { return static_cast<int>(m_entries.size()); }
    bool empty() const { return m_entries.empty(); }
    void reserve(int n) { m_entries.reserve(n > 0 ? std::size_t(n) : 0); }
    void clear() {
        m_entries.clear();
        m_sorted = true;
    }

    void append(K const& key, V const& value) {
        m_entries.push_back(Entry{key, value, ArrayMapOrder<K>::of(key)});
        m_sorted = false;
    }
    void sort() {
        if (m_sorted) return;
        std::stable_sort(m_entries.begin(), m_entries.end(),
                         [](Entry const& a, Entry const& b) { return a.order < b.order; });
        m_sorted = true;
    }
    bool isSorted() const { return m_sorted; }

    // The value of key, or the null value.
    V find(K const& key) const {
        Entry const* e = lookup(key);
        return e ? e->second : m_null;
    }
    bool contains(K const& key) const {
        Entry const* e = lookup(key);
        return e && !(e->second == m_null);
    }
    // Stores the null value at key (nothing when key is not there).
    void erase(K const& key) {
        Entry* e = const_cast<Entry*>(lookup(key));
        if (e) e->second = m_null;
    }
    // Sets the value of an existing key; appends (and re-sorts) otherwise.
    void set(K const& key, V const& value) {
        Entry* e = const_cast<Entry*>(lookup(key));
        if (e) {
            e->second = value;
        } else {
            append(key, value);
            sort();
        }
    }
    // Stores the null value in entry i (by position, without looking at its key).
    void eraseAt(int i) {
        assert(i >= 0 && i < size());
        m_entries[std::size_t(i)].second = m_null;
    }
    // Drops the absent entries; the order stays.
    void compact() {
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                       [this](Entry const& e) { return e.second == m_null; }),
                        m_entries.end());
    }

    Entry const& operator[](int i) const {
        assert(i >= 0 && i < size());
        return m_entries[std::size_t(i)];
    }
    typename std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
    typename std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

  private:
    Entry const* lookup(K const& key) const {
        const_cast<ArrayMap*>(this)->sort();
        Order const o = ArrayMapOrder<K>::of(key);
        auto it = std::lower_bound(m_entries.begin(), m_entries.end(), o,
                                   [](Entry const& e, Order const& k) { return e.order < k; });
        if (it == m_entries.end() || !(it->order == o)) return nullptr;
        return &*it;
    }

    std::vector<Entry> m_entries;
    V m_null;
    bool m_sorted = true;
};

} // namespace vxGeom
