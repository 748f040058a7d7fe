#pragma once
// Signals and function objects. A signal owns the callbacks connected to it and, when raised,
// calls every active callback in connection order; a callback that vetoes or fails does not stop
// the ones after it. Callbacks may disconnect themselves (or others) while the signal runs: the
// removal takes effect at once and the record is freed when the outermost raise returns.

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace vxRTB {

class FunctionBase {
  public:
    virtual ~FunctionBase() = default;
    // True when this callback wraps the given free function.
    virtual bool isGlobalFunction(void const* /*fn*/) const { return false; }
    // True when this callback calls a member of the given object.
    virtual bool isInstance(void const* /*object*/) const { return false; }
};

template <class... Args> class FunctionNArgs : public FunctionBase {
  public:
    virtual void call(Args... args) = 0;
};

template <class... Args> class FunctionNArgsGlobal : public FunctionNArgs<Args...> {
  public:
    using Fn = void (*)(Args...);
    explicit FunctionNArgsGlobal(Fn fn) : m_fn(fn) {}
    void call(Args... args) override { m_fn(std::forward<Args>(args)...); }
    bool isGlobalFunction(void const* fn) const override { return fn == reinterpret_cast<void const*>(m_fn); }

  private:
    Fn m_fn;
};

template <class Obj, class... Args> class FunctionNArgsMember : public FunctionNArgs<Args...> {
  public:
    using Fn = void (Obj::*)(Args...);
    FunctionNArgsMember(Obj* obj, Fn fn) : m_obj(obj), m_fn(fn) {}
    void call(Args... args) override { (m_obj->*m_fn)(std::forward<Args>(args)...); }
    bool isInstance(void const* object) const override { return object == m_obj; }

  private:
    Obj* m_obj;
    Fn m_fn;
};

template <class A> using Function1Args = FunctionNArgs<A>;
template <class A, class B> using Function2Args = FunctionNArgs<A, B>;
template <class A> using Function1ArgsGlobal = FunctionNArgsGlobal<A>;
template <class A, class B> using Function2ArgsGlobal = FunctionNArgsGlobal<A, B>;
template <class Obj, class A> using Function1ArgsMember = FunctionNArgsMember<Obj, A>;
template <class Obj, class A, class B> using Function2ArgsMember = FunctionNArgsMember<Obj, A, B>;
// One-argument forms under their short names.
template <class A> using FunctionArg = FunctionNArgs<A>;
template <class Obj, class A> using FunctionArgMember = FunctionNArgsMember<Obj, A>;

// Connection list shared by every signal type.
class SignalBase {
  public:
    SignalBase() = default;
    SignalBase(SignalBase const&) = delete;
    SignalBase& operator=(SignalBase const&) = delete;
    virtual ~SignalBase() = default;

    // Takes the callback over; it runs after every callback connected before it.
    void addCallback(FunctionBase* fn) {
        if (fn) m_slots.push_back(Slot{std::unique_ptr<FunctionBase>(fn), true});
    }
    // Disconnects (and frees) the given callback. Returns true when it was connected.
    bool removeCallback(FunctionBase const* fn) {
        return removeIf([fn](FunctionBase const& f) { return &f == fn; }) > 0;
    }
    // Disconnects every callback wrapping the free function fn.
    int removeGlobalFunction(void const* fn) {
        return removeIf([fn](FunctionBase const& f) { return f.isGlobalFunction(fn); });
    }
    // Disconnects every callback bound to the object.
    int removeInstance(void const* object) {
        return removeIf([object](FunctionBase const& f) { return f.isInstance(object); });
    }
    void disconnectAll() { removeIf([](FunctionBase const&) { return true; }); }

    bool isConnected() const {
        for (auto const& s : m_slots)
            if (s.active) return true;
        return false;
    }
    int numConnections() const {
        int n = 0;
        for (auto const& s : m_slots) n += s.active ? 1 : 0;
        return n;
    }

  protected:
    template <class F> void forEachActive(F&& f) {
        ++m_depth;
        // Index-based: callbacks added during the raise are not called by it.
        std::size_t const n = m_slots.size();
        for (std::size_t i = 0; i < n; ++i)
            if (m_slots[i].active) f(*m_slots[i].fn);
        if (--m_depth == 0) compact();
    }

  private:
    struct Slot {
        std::unique_ptr<FunctionBase> fn;
        bool active;
    };
    template <class P> int removeIf(P pred) {
        int n = 0;
        for (auto& s : m_slots)
            if (s.active && pred(*s.fn)) { s.active = false; ++n; }
        if (m_depth == 0) compact();
        return n;
    }
    void compact() {
        std::erase_if(m_slots, [](Slot const& s) { return !s.active; });
    }
    std::vector<Slot> m_slots;
    int m_depth = 0;
};

template <class... Args> class SignalNArgs : public SignalBase {
  public:
    // Calls every active callback in connection order.
    void operator()(Args... args) {
        forEachActive([&](FunctionBase& f) { static_cast<FunctionNArgs<Args...>&>(f).call(args...); });
    }
    void emit(Args... args) { (*this)(args...); }

    // Typed connection: only callbacks of this signal's argument list are accepted here.
    void addCallback(FunctionNArgs<Args...>* fn) { SignalBase::addCallback(fn); }

    void connect(void (*fn)(Args...)) { addCallback(new FunctionNArgsGlobal<Args...>(fn)); }
    template <class Obj> void connect(Obj* obj, void (Obj::*fn)(Args...)) {
        addCallback(new FunctionNArgsMember<Obj, Args...>(obj, fn));
    }
};

using Signal0Args = SignalNArgs<>;
template <class A> using Signal1Args = SignalNArgs<A>;
template <class A, class B> using Signal2Args = SignalNArgs<A, B>;
template <class A> using SignalArg = SignalNArgs<A>;

} // namespace vxRTB
