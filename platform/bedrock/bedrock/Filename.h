#pragma once
// File names: a path held as UTF-8 text, split into its parts and handed to the platform for
// opening.
//
// Parts, for "models/bunny.tar.obj":
//   dirname()   "models/"        the folder with its trailing separator ("" without a folder), so
//                                dirname() + basename() is the whole text;
//   basename()  "bunny.tar.obj"  the name without its folder;
//   baseTrunk() "bunny.tar"      the name without folder and without its last extension;
//   extension() "obj"            the text after the name's last dot, without the dot.
// A name whose only dot is its first character (".profile") has no extension. A text ending in a
// separator has an empty basename. The separator is '/' (and also '\\' on Windows).

#include <string>

#include "bedrock/String.h"

namespace vxOS {

class GL_EXPORT Filename {
  public:
    Filename() = default;
    Filename(char const* utf8) : m_text(utf8 ? utf8 : "") {}
    Filename(std::string utf8) : m_text(std::move(utf8)) {}
    Filename(vxString::CString const& utf8) : m_text(utf8.str()) {}

    std::string const& utf8() const { return m_text; }
    vxString::CString text() const { return vxString::CString(m_text); }
    bool empty() const { return m_text.empty(); }

    // The text in the platform's multibyte form, for fopen and file streams. On POSIX systems file
    // names are byte strings that the tools treat as UTF-8, so the text passes through unchanged.
    std::string multibyte() const { return m_text; }
    char const* c_str() const { return m_text.c_str(); }

    vxString::CString dirname() const;
    vxString::CString basename() const;
    vxString::CString baseTrunk() const;
    vxString::CString extension() const;

    bool isAbsolute() const;
    // This path followed by part, with one separator between them (none added when this path is
    // empty or already ends in one). An absolute part replaces the path.
    Filename join(vxString::CString const& part) const;
    Filename operator/(vxString::CString const& part) const { return join(part); }
    // The same folder and trunk with another extension (given without the dot; empty removes it).
    Filename withExtension(vxString::CString const& ext) const;
    // Whether something exists at this path.
    bool exists() const;

    bool operator==(Filename const& o) const = default;
    bool operator<(Filename const& o) const { return m_text < o.m_text; }

  private:
    std::string::size_type nameStart() const;
    std::string m_text;
};

} // namespace vxOS
