/*
 * Reads and writes values in a byte array, with a failure flag that, while set, makes further
 * reads give zeros.
 */
#include "kelvane/Stream.h"

#include <cstring>

#include "kelvane/ClassDesc.h"
#include "kelvane/Node.h"

namespace kelvane {

void Stream::Write(void const* data, std::int64_t n) {
    if (!m_storing || n <= 0) return;
    m_bytes.append(static_cast<char const*>(data), static_cast<qsizetype>(n));
}

bool Stream::Read(void* data, std::int64_t n) {
    if (n <= 0) return true;
    // All or nothing: with 3 bytes left, a read of 4 gives zeros and leaves the position alone.
    if (m_storing || m_failed || n > BytesLeft()) {
        std::memset(data, 0, static_cast<std::size_t>(n));
        m_failed = true;
        return false;
    }
    std::memcpy(data, m_bytes.constData() + m_position, static_cast<std::size_t>(n));
    m_position += n;
    return true;
}

std::int32_t Stream::ReadInt() {
    std::int32_t v = 0;
    Read(&v, 4);
    return v;
}

void Stream::WriteNode(Node const* node) {
    // Kernel IDs belong to live nodes, so the bytes only make sense while those nodes exist in
    // this process.
    std::uint32_t const id = node ? node->KernelID() : 0;
    Write(&id, 4);
}

Node* Stream::ReadNode() {
    std::uint32_t id = 0;
    if (!Read(&id, 4) || id == 0) return nullptr;
    return Node::ByKernelID(id);
}

Stream& Stream::operator<<(QString const& text) {
    QByteArray const utf8 = text.toUtf8();
    // The length counts UTF-8 bytes, not characters.
    WriteInt(static_cast<std::int32_t>(utf8.size()));
    Write(utf8.constData(), utf8.size());
    return *this;
}

Stream& Stream::operator>>(QString& text) {
    std::int32_t const n = ReadInt();
    // Checked before the buffer is made, so a damaged length cannot ask for a huge one.
    if (n < 0 || n > BytesLeft()) {
        m_failed = true;
        text.clear();
        return *this;
    }
    QByteArray utf8(n, '\0');
    Read(utf8.data(), n);
    text = QString::fromUtf8(utf8);
    return *this;
}

int Stream::ClassVersion(ClassDesc const* c) const {
    auto it = m_versions.find(c);
    if (it != m_versions.end()) return it.value();
    return c ? c->Version() : 0;
}

}  // namespace kelvane
