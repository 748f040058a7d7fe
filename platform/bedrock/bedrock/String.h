#pragma once
// The foundation layer's string: a thin value type over std::string with printf-style creation.

#include <compare>
#include <cstdarg>
#include <string>
#include <string_view>

namespace vxString {

class CString {
  public:
    CString() = default;
    CString(char const* s) : m_s(s ? s : "") {}
    CString(std::string s) : m_s(std::move(s)) {}
    CString(std::string_view s) : m_s(s) {}

    // printf-style formatting into a new string (no length limit).
    static CString format(char const* fmt, ...) __attribute__((format(printf, 1, 2)));
    static CString vformat(char const* fmt, va_list args);

    char const* c_str() const { return m_s.c_str(); }
    std::string const& str() const { return m_s; }
    std::size_t length() const { return m_s.size(); }
    bool empty() const { return m_s.empty(); }

    CString& operator+=(CString const& o) { m_s += o.m_s; return *this; }
    friend CString operator+(CString a, CString const& b) { return a += b; }
    bool operator==(CString const& o) const = default;
    bool operator==(char const* o) const { return m_s == (o ? o : ""); }
    std::strong_ordering operator<=>(CString const& o) const { return m_s <=> o.m_s; }

  private:
    std::string m_s;
};

} // namespace vxString
