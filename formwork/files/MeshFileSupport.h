#pragma once
// Shared pieces of the mesh file readers and writers (internal to the library): a block-buffered
// line reader, a block-buffered writer, and number parsing and formatting that behave like the C
// library's scanf and printf conversions in the "C" locale without their per-call cost.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vxGeom::meshfile {

// A C file closed when its owner goes.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// ---------------------------------------------------------------------------------------------
// Whitespace as isspace sees it in the "C" locale.
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

inline char const* skipBlanks(char const* p, char const* end) {
    while (p < end && isBlank(*p)) ++p;
    return p;
}

// Parses an int at p like scanf's "%d" after its whitespace skip: an optional sign, then decimal
// digits. Returns the end of the number, or null when there is none or it does not fit an int.
inline char const* parseInt(char const* p, char const* end, int& out) {
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    char const* const digits = p;
    unsigned long long v = 0;
    for (; p < end && static_cast<unsigned char>(*p - '0') < 10; ++p) {
        v = v * 10 + static_cast<unsigned>(*p - '0');
        if (v > 2147483648ull) return nullptr;
    }
    if (p == digits || (!negative && v > 2147483647ull)) return nullptr;
    out = negative ? static_cast<int>(-static_cast<long long>(v)) : static_cast<int>(v);
    return p;
}

// Parses a float or double at p like strtof / strtod: an optional sign, decimal digits with an
// optional point and exponent, or inf / infinity / nan. A value beyond the type's range becomes an
// infinity, one below it zero, as the C library gives them. Returns the end of the number, or null
// when there is none.
template <class Real> char const* parseFloat(char const* p, char const* end, Real& out) {
    char const* q = p;
    if (q < end && *q == '+') {
        ++q;
        if (q < end && *q == '-') return nullptr;
    }
    auto r = std::from_chars(q, end, out, std::chars_format::general);
    if (r.ec == std::errc()) return r.ptr;
    if (r.ec != std::errc::result_out_of_range) return nullptr;
    // Out of range: overflow unless the exponent is negative.
    bool const negative = *q == '-';
    bool negativeExponent = false;
    for (char const* s = q; s < r.ptr; ++s)
        if (*s == 'e' || *s == 'E') negativeExponent = s + 1 < r.ptr && s[1] == '-';
    Real const inf = std::numeric_limits<Real>::infinity();
    out = negativeExponent ? (negative ? -Real(0) : Real(0)) : (negative ? -inf : inf);
    return r.ptr;
}

// Writes v like printf("%.*g", precision, v) (the same text a default-formatted stream gives for
// precision 6). `p` needs room for 32 characters.
inline char* putGeneral(char* p, double v, int precision) {
    return std::to_chars(p, p + 32, v, std::chars_format::general, precision).ptr;
}

inline char* putInt(char* p, int v) { return std::to_chars(p, p + 12, v).ptr; }

inline char* putText(char* p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

// ---------------------------------------------------------------------------------------------
// Reads a file line by line through one buffer. A line ends at a line feed, a carriage return and
// line feed, or a carriage return alone (files from old systems), none of which is part of it; the
// last line may lack one. The buffer grows only for a line longer than itself, so memory
// stays bounded by the longest line and never exceeds the file's size.
class LineReader {
  public:
    // sizeHint: the file's size when known (negative otherwise); small files get a small buffer.
    explicit LineReader(std::FILE* f, long long sizeHint = -1) : m_file(f) {
        std::size_t const block = std::size_t(1) << 20;
        m_size = sizeHint >= 0 && static_cast<unsigned long long>(sizeHint) < block
                     ? std::max<std::size_t>(static_cast<std::size_t>(sizeHint) + 1, 64)
                     : block;
        m_buf.reset(new char[m_size]);
    }

    // The next line, valid until the following call; false at the end of the file or after a read
    // error (`failed` tells which).
    bool next(std::string_view& line) {
        ++m_lineNumber;
        for (;;) {
            if (m_pos < m_end) {
                char const* start = m_buf.get() + m_pos;
                char const* end = m_buf.get() + m_end;
                char const* q = start;
                while (q < end && *q != '\n' && *q != '\r') ++q;
                // A carriage return at the end of what was read may be the first half of a pair.
                if (q < end && (*q == '\n' || q + 1 < end || m_eof)) {
                    std::size_t const len = static_cast<std::size_t>(q - start);
                    line = std::string_view(start, len);
                    m_pos += len + (*q == '\r' && q + 1 < end && q[1] == '\n' ? 2 : 1);
                    return true;
                }
            }
            if (m_eof) {
                if (m_pos < m_end) {
                    line = std::string_view(m_buf.get() + m_pos, m_end - m_pos);
                    m_pos = m_end;
                    return true;
                }
                --m_lineNumber;
                return false;
            }
            refill();
        }
    }
    bool failed() const { return m_error; }
    // The number of the line the last call of next gave (from 1); 0 before the first.
    long long lineNumber() const { return m_lineNumber; }

  private:
    void refill() {
        // Keep the unfinished line at the front, grow only when it fills the whole buffer.
        std::size_t const rest = m_end - m_pos;
        if (rest > 0 && m_pos > 0) std::memmove(m_buf.get(), m_buf.get() + m_pos, rest);
        m_pos = 0;
        m_end = rest;
        if (m_end == m_size) {
            std::unique_ptr<char[]> bigger(new char[2 * m_size]);
            std::memcpy(bigger.get(), m_buf.get(), m_end);
            m_buf.swap(bigger);
            m_size *= 2;
        }
        std::size_t const got = std::fread(m_buf.get() + m_end, 1, m_size - m_end, m_file);
        m_end += got;
        if (got == 0) {
            m_eof = true;
            m_error = std::ferror(m_file) != 0;
        }
    }

    std::FILE* m_file;
    std::unique_ptr<char[]> m_buf;
    std::size_t m_size = 0;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    bool m_eof = false;
    bool m_error = false;
    long long m_lineNumber = 0;
};

// ---------------------------------------------------------------------------------------------
// Writes through one block buffer. `room(n)` gives a pointer with space for n characters, which
// the caller fills and hands back with `commit(end)`. Every failure is remembered; `close` flushes,
// closes and reports whether everything reached the file.
class BlockWriter {
  public:
    explicit BlockWriter(std::FILE* f) : m_file(f), m_buf(new char[kBlock]) {}
    ~BlockWriter() { close(); }
    BlockWriter(BlockWriter const&) = delete;
    BlockWriter& operator=(BlockWriter const&) = delete;

    // n must not exceed the block size (every caller asks for a line or a short text).
    char* room(std::size_t n) {
        if (m_used + n > kBlock) flush();
        return m_buf.get() + m_used;
    }
    void commit(char* end) { m_used = static_cast<std::size_t>(end - m_buf.get()); }
    void put(std::string_view s) {
        // Long texts go through in block-sized pieces.
        while (s.size() > kBlock) {
            put(s.substr(0, kBlock));
            s.remove_prefix(kBlock);
        }
        commit(putText(room(s.size()), s));
    }

    bool close() {
        if (!m_file) return m_ok;
        flush();
        if (std::fclose(m_file) != 0) m_ok = false;
        m_file = nullptr;
        return m_ok;
    }

  private:
    void flush() {
        if (m_used > 0 && m_ok && std::fwrite(m_buf.get(), 1, m_used, m_file) != m_used) m_ok = false;
        m_used = 0;
    }

    static constexpr std::size_t kBlock = std::size_t(1) << 18;
    std::FILE* m_file;
    std::unique_ptr<char[]> m_buf;
    std::size_t m_used = 0;
    bool m_ok = true;
};

// The size of an open file in bytes, or -1 when it cannot be told (a pipe); the position is left
// at the start.
inline long long fileSize(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    long long const size = std::ftell(f);
    if (std::fseek(f, 0, SEEK_SET) != 0) return -1;
    return size;
}

} // namespace vxGeom::meshfile
