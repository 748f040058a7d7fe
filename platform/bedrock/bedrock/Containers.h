#pragma once
// Containers of the foundation layer. They are the standard library's containers under the names
// the geometry code uses; ordered containers compare with vx::less, which for mesh handles means
// creation order (never memory address), so iteration order is the same from run to run.

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vx {

template <class T> struct less {
    bool operator()(T const& a, T const& b) const { return std::less<T>()(a, b); }
};

template <class T> using vector = std::vector<T>;
template <class T> using list = std::list<T>;
template <class K, class V, class Compare = vx::less<K>> using map = std::map<K, V, Compare>;
template <class K, class V, class Compare = vx::less<K>> using multimap = std::multimap<K, V, Compare>;
template <class T, class Compare = vx::less<T>> using set = std::set<T, Compare>;
template <class K, class V, class Hash = std::hash<K>> using hash_map = std::unordered_map<K, V, Hash>;
template <class T, class Hash = std::hash<T>> using hash_set = std::unordered_set<T, Hash>;

// Base of objects shared through vx::Reference. The count starts at zero; the first reference
// takes it to one and the last one released deletes the object.
class RefCounted {
  public:
    RefCounted() = default;
    RefCounted(RefCounted const&) : m_refs(0) {}
    RefCounted& operator=(RefCounted const&) { return *this; }
    virtual ~RefCounted() = default;

    void addRef() const { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // Returns true when this was the last reference.
    bool release() const { return m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    int refCount() const { return m_refs.load(std::memory_order_relaxed); }

  private:
    mutable std::atomic<int> m_refs{0};
};

// Intrusive reference-counted pointer. Dropping a reference decrements the count, deletes the
// object when the count reaches zero, and clears the pointer.
template <class T> class Reference {
  public:
    Reference() = default;
    Reference(std::nullptr_t) {}
    explicit Reference(T* p) : m_p(p) { if (m_p) m_p->addRef(); }
    Reference(Reference const& o) : m_p(o.m_p) { if (m_p) m_p->addRef(); }
    Reference(Reference&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    template <class U> Reference(Reference<U> const& o) : m_p(o.get()) { if (m_p) m_p->addRef(); }
    ~Reference() { reset(); }

    Reference& operator=(Reference const& o) { Reference(o).swap(*this); return *this; }
    Reference& operator=(Reference&& o) noexcept { Reference(std::move(o)).swap(*this); return *this; }
    Reference& operator=(std::nullptr_t) { reset(); return *this; }

    void reset() {
        if (m_p && m_p->release()) delete m_p;
        m_p = nullptr;
    }
    void swap(Reference& o) noexcept { std::swap(m_p, o.m_p); }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(Reference const& o) const { return m_p == o.m_p; }
    bool operator==(std::nullptr_t) const { return m_p == nullptr; }

  private:
    T* m_p = nullptr;
};

template <class T, class... Args> Reference<T> makeReference(Args&&... args) {
    return Reference<T>(new T(std::forward<Args>(args)...));
}

// Base of private implementation objects held by query classes.
class ImplBase {
  public:
    virtual ~ImplBase() = default;
};

} // namespace vx
