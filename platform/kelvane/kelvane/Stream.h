#pragma once
// The memory stream that nodes and operations store themselves in: raw bytes in the machine's
// byte order, node pointers as kernel IDs, text as a byte count and UTF-8 bytes.
//
// A stream either stores (built empty, written) or loads (built from bytes, read). Reading past
// the end yields zero bytes and marks the stream failed; callers check Failed() or BytesLeft()
// before trusting counts they read. Each class has a stored-form version: the descriptor's
// current version unless SetClassVersion says otherwise (as for data written by an older build).

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <type_traits>

namespace kelvane {

class ClassDesc;
class Node;

class GL_EXPORT Stream {
  public:
    // A storing stream.
    Stream() = default;
    // A loading stream over `bytes`.
    explicit Stream(QByteArray bytes) : m_bytes(std::move(bytes)), m_storing(false) {}

    bool IsStoring() const { return m_storing; }
    bool IsLoading() const { return !m_storing; }
    bool Failed() const { return m_failed; }
    // Marks a loading stream failed (a reader found its data out of range).
    void Fail() { m_failed = true; }
    QByteArray const& Bytes() const { return m_bytes; }
    std::int64_t BytesLeft() const { return m_storing ? 0 : m_bytes.size() - m_position; }

    void Write(void const* data, std::int64_t n);
    // False (and zeroes written into `data`) when fewer than n bytes are left.
    bool Read(void* data, std::int64_t n);
    // Reads or writes `n` bytes at `data`, as the stream's direction says.
    void Transfer(void* data, std::int64_t n) {
        if (m_storing) Write(data, n);
        else Read(data, n);
    }
    template <class T> void TransferValue(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        Transfer(&value, sizeof(T));
    }

    void WriteInt(std::int32_t v) { Write(&v, 4); }
    std::int32_t ReadInt();

    // Node pointers: the kernel ID, 0 for none. Reading answers null for a node that no longer
    // exists.
    void WriteNode(Node const* node);
    Node* ReadNode();

    Stream& operator<<(QString const& text);
    Stream& operator>>(QString& text);

    int ClassVersion(ClassDesc const* c) const;
    void SetClassVersion(ClassDesc const* c, int version) { m_versions.insert(c, version); }

  private:
    QByteArray m_bytes;
    std::int64_t m_position = 0;
    bool m_storing = true;
    bool m_failed = false;
    QHash<ClassDesc const*, int> m_versions;
};

}  // namespace kelvane
