/*
 * Keeps two process-wide lists, one of class descriptors and one of plug-ins. An object enters its
 * list in its constructor and leaves it in its destructor, so the lists hold plain pointers and
 * own nothing. Each object also notes the base address of the module it lies in, which lets the
 * application tell which library a plug-in or a node's class came from.
 */
#include "kelvane/ClassDesc.h"

#include <algorithm>
#include <dlfcn.h>

#include "kelvane/Node.h"

namespace kelvane {

namespace {

// Made on first use, so a descriptor built during static initialization finds the list ready. The
// list is complete before such a descriptor's constructor ends, and is therefore destroyed after
// it.
std::vector<ClassDesc const*>& classRegistry() {
    static std::vector<ClassDesc const*> registry;
    return registry;
}

std::vector<Plugin*>& pluginRegistry() {
    static std::vector<Plugin*> registry;
    return registry;
}

template <class T> void unregister(std::vector<T>& list, T item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

// Gives the load address of the library or program that contains the address. Null and addresses
// outside any loaded module, such as heap objects, give null.
void const* ModuleOf(void const* address) {
    Dl_info info{};
    if (address && dladdr(address, &info) != 0) return info.dli_fbase;
    return nullptr;
}

ClassDesc::ClassDesc(ClassDesc const* parent, ClassDesc const* root, char const* name, char const* displayName,
                     Factory factory, int flags, int classVersion)
    : m_parent(parent), m_root(root), m_name(QString::fromUtf8(name)),
      m_displayName(QString::fromUtf8(displayName)), m_factory(factory), m_flags(flags), m_version(classVersion),
      m_module(ModuleOf(this)) {
    classRegistry().push_back(this);
}

ClassDesc::~ClassDesc() { unregister(classRegistry(), static_cast<ClassDesc const*>(this)); }

// Walks from this class up through its parents. A class counts as a kind of itself, and a null
// argument gives false.
bool ClassDesc::IsKindOf(ClassDesc const* other) const {
    for (ClassDesc const* c = this; c; c = c->m_parent)
        if (c == other) return true;
    return false;
}

Node* ClassDesc::Create() const { return m_factory ? m_factory(1) : nullptr; }

// Linear search in order of registration: if two descriptors share a name, the earlier one is
// found.
ClassDesc const* ClassDesc::Find(QString const& name) {
    for (ClassDesc const* c : classRegistry())
        if (c->m_name == name) return c;
    return nullptr;
}

// Returns a copy, so a caller can go on iterating while descriptors come and go.
std::vector<ClassDesc const*> ClassDesc::Registered() { return classRegistry(); }

Plugin::Plugin(char const* name, char const* description, char const* author, char const* webAddress,
               char const* buildDate, Initializer initializer)
    : m_name(QString::fromUtf8(name)), m_description(QString::fromUtf8(description)),
      m_author(QString::fromUtf8(author)), m_webAddress(QString::fromUtf8(webAddress)),
      m_buildDate(QString::fromUtf8(buildDate)), m_initializer(initializer), m_module(ModuleOf(this)) {
    pluginRegistry().push_back(this);
}

Plugin::~Plugin() { unregister(pluginRegistry(), this); }

std::vector<Plugin*> Plugin::Registered() { return pluginRegistry(); }

}  // namespace kelvane
