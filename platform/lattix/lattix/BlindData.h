#pragma once
// BlindData: one typed attribute slot of a mesh record.
//
// A slot is 16 bytes: an 8-byte value word and a type word. The constructors store a value of one
// of six kinds and remember the kind; the getters read the value word as the type they are asked
// for WITHOUT looking at the type word (a copy of the leading bytes of the value word). One slot
// therefore serves different attributes at different times, and reading it as another type
// reinterprets the bytes: an int 1 read as a bool is true, a double read as a float gives the low
// half of its bits. A zeroed slot reads 0, 0.0, false or null whatever type is asked for.

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vxGeom {

class BlindData {
  public:
    // The kind of the value last stored; only informative, the getters never consult it.
    enum class Type : std::uint32_t { None = 0, Int, Unsigned, Float, Double, Bool, Pointer };

    constexpr BlindData() = default;
    BlindData(int v) : m_type(Type::Int) { store(v); }
    BlindData(unsigned v) : m_type(Type::Unsigned) { store(v); }
    BlindData(float v) : m_type(Type::Float) { store(v); }
    BlindData(double v) : m_type(Type::Double) { store(v); }
    BlindData(bool v) : m_type(Type::Bool) { store(static_cast<unsigned char>(v ? 1 : 0)); }
    BlindData(std::nullptr_t) : m_type(Type::Pointer) {}
    template <class T> BlindData(T* p) : m_type(Type::Pointer) {
        store(const_cast<void*>(static_cast<void const volatile*>(p)));
    }

    Type type() const { return m_type; }

    int asInt() const { return load<int>(); }
    unsigned asUnsigned() const { return load<unsigned>(); }
    float asFloat() const { return load<float>(); }
    double asDouble() const { return load<double>(); }
    // True when the first byte of the value word is not zero.
    bool asBool() const { return load<unsigned char>() != 0; }
    void* asPointer() const { return load<void*>(); }
    template <class T> T* asPointer() const { return static_cast<T*>(load<void*>()); }

    // The raw value word, for diagnostics and tests.
    std::uint64_t bits() const { return m_bits; }

  private:
    template <class T> void store(T v) {
        static_assert(sizeof(T) <= sizeof(m_bits));
        std::memcpy(&m_bits, &v, sizeof(T));
    }
    template <class T> T load() const {
        static_assert(sizeof(T) <= sizeof(m_bits));
        T v;
        std::memcpy(&v, &m_bits, sizeof(T));
        return v;
    }

    std::uint64_t m_bits = 0;
    Type m_type = Type::None;
    std::uint32_t m_reserved = 0;
};

static_assert(sizeof(BlindData) == 16, "a slot is a value word and a type word");
static_assert(std::is_trivially_copyable_v<BlindData>);

} // namespace vxGeom
