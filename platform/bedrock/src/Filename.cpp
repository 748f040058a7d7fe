/*
 * Splits and joins path text purely by its characters; only exists() consults the file system. The
 * split point is the index just after the last separator, so dirname() keeps its trailing
 * separator and dirname() plus basename() gives back the whole text. Extensions are looked for in
 * the name part alone, so a dot in a directory name has no effect.
 */
#include "bedrock/Filename.h"

#include <sys/stat.h>

namespace vxOS {

namespace {

bool isSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

} // namespace

std::string::size_type Filename::nameStart() const {
    for (std::string::size_type i = m_text.size(); i > 0; --i)
        if (isSeparator(m_text[i - 1])) return i;
    return 0;
}

vxString::CString Filename::dirname() const { return vxString::CString(m_text.substr(0, nameStart())); }

vxString::CString Filename::basename() const { return vxString::CString(m_text.substr(nameStart())); }

vxString::CString Filename::baseTrunk() const {
    std::string name = m_text.substr(nameStart());
    std::string::size_type dot = name.rfind('.');
    // A leading dot belongs to the name: ".profile" has no extension, while "a.tar.gz" splits into
    // "a.tar" and "gz".
    if (dot == std::string::npos || dot == 0) return vxString::CString(name);
    return vxString::CString(name.substr(0, dot));
}

vxString::CString Filename::extension() const {
    std::string name = m_text.substr(nameStart());
    std::string::size_type dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return vxString::CString();
    return vxString::CString(name.substr(dot + 1));
}

bool Filename::isAbsolute() const {
    if (m_text.empty()) return false;
    if (isSeparator(m_text[0])) return true;
#ifdef _WIN32
    if (m_text.size() >= 2 && m_text[1] == ':') return true;
#endif
    return false;
}

Filename Filename::join(vxString::CString const& part) const {
    Filename p(part);
    // An absolute part replaces this path instead of being appended.
    if (p.isAbsolute() || m_text.empty()) return p;
    if (part.empty()) return *this;
    std::string out = m_text;
    if (!isSeparator(out.back())) out += '/';
    out += part.str();
    return Filename(out);
}

// ext comes without its dot; an empty ext removes the current extension.
Filename Filename::withExtension(vxString::CString const& ext) const {
    std::string out = dirname().str() + baseTrunk().str();
    if (!ext.empty()) out += "." + ext.str();
    return Filename(out);
}

// Directories count as existing too.
bool Filename::exists() const {
    struct stat st;
    return !m_text.empty() && ::stat(multibyte().c_str(), &st) == 0;
}

} // namespace vxOS
