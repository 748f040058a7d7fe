#pragma once
// BlindData: one typed attribute slot of a mesh record.
//
// A slot is 16 bytes: an 8-byte value word and a type word. The constructors store a value of one
// of six kinds and remember the kind; the getters read the value word as the type they are asked
// for WITHOUT looking at the type word (a copy of the leading bytes of the value word). One slot
// therefore serves different attributes at different times, and reading it as another type
// reinterprets the bytes: an int 1 read as a bool is true, a double read as a float gives the low
// half of its bits. A zeroed slot reads 0, 0.0, false or null whatever type is asked for.
//
// Mesh records keep their slots in split form: the value words side by side and the kinds as one
// byte each (the kind is informative only, and a record has a dozen or more slots). A record's
// data(slot) hands out a BlindDataRef to the two parts, which reads and assigns as a BlindData.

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

    // The slot made of a value word and a kind, as a record stores them.
    static BlindData fromParts(std::uint64_t bits, Type type) {
        BlindData d;
        d.m_bits = bits;
        d.m_type = type;
        return d;
    }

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

// A slot of a mesh record: its value word and its kind byte, read and written as one BlindData.
// Assigning a BlindData (or another slot) stores both parts; reading converts to a BlindData or
// reads the value word directly, as BlindData's getters do.
class BlindDataRef {
  public:
    BlindDataRef(std::uint64_t* bits, std::uint8_t* type) : m_bits(bits), m_type(type) {}
    BlindDataRef(BlindDataRef const&) = default;

    BlindDataRef& operator=(BlindData const& value) {
        *m_bits = value.bits();
        *m_type = static_cast<std::uint8_t>(value.type());
        return *this;
    }
    BlindDataRef& operator=(BlindDataRef const& other) { return *this = BlindData(other); }

    operator BlindData() const { return BlindData::fromParts(*m_bits, static_cast<BlindData::Type>(*m_type)); }

    BlindData::Type type() const { return static_cast<BlindData::Type>(*m_type); }
    int asInt() const { return BlindData(*this).asInt(); }
    unsigned asUnsigned() const { return BlindData(*this).asUnsigned(); }
    float asFloat() const { return BlindData(*this).asFloat(); }
    double asDouble() const { return BlindData(*this).asDouble(); }
    bool asBool() const { return BlindData(*this).asBool(); }
    void* asPointer() const { return BlindData(*this).asPointer(); }
    template <class T> T* asPointer() const { return BlindData(*this).asPointer<T>(); }
    std::uint64_t bits() const { return *m_bits; }

  private:
    std::uint64_t* m_bits;
    std::uint8_t* m_type;
};

// The slots of one record in split form (see above): zeroed on construction.
template <int N> struct BlindDataSlots {
    std::uint64_t bits[N] = {};
    std::uint8_t types[N] = {};

    BlindDataRef at(int slot) { return BlindDataRef(&bits[slot], &types[slot]); }
    BlindData get(int slot) const {
        return BlindData::fromParts(bits[slot], static_cast<BlindData::Type>(types[slot]));
    }
};

} // namespace vxGeom
