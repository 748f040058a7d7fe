#pragma once
// Class descriptors and plug-in registrations.
//
// A ClassDesc names a node class, its parent class, its stored-form version and the factory that
// makes objects of it. Descriptors are static objects: each one registers itself when its library
// is loaded and unregisters when the library is unloaded, so the registry always lists exactly the
// classes whose code is present. A Plugin record registers the same way; the kernel runs its
// initializer once after loading the library (see Application::LoadPlugin).

#include <QString>
#include <vector>

namespace kelvane {

class Node;

// Makes `count` objects: one object for a count below 2, otherwise an array whose first element
// is answered. Objects come back initialized (Node::Initialize) and owned by the caller.
using Factory = Node* (*)(int count);

class GL_EXPORT ClassDesc {
  public:
    // `parent` is the class this one derives from; `root` is the framework class the hierarchy
    // hangs from (often the same). `flags` is kept for the host's use.
    ClassDesc(ClassDesc const* parent, ClassDesc const* root, char const* name, char const* displayName,
              Factory factory, int flags, int classVersion);
    ~ClassDesc();
    ClassDesc(ClassDesc const&) = delete;
    ClassDesc& operator=(ClassDesc const&) = delete;

    ClassDesc const* Parent() const { return m_parent; }
    ClassDesc const* Root() const { return m_root; }
    QString Name() const { return m_name; }
    QString DisplayName() const { return m_displayName; }
    int Flags() const { return m_flags; }
    int Version() const { return m_version; }
    bool CanCreate() const { return m_factory != nullptr; }
    // The library this descriptor lives in (the loader's base address), for unloading.
    void const* Module() const { return m_module; }

    // True when this class is `other` or derives from it.
    bool IsKindOf(ClassDesc const* other) const;
    // One new object through the factory (null for an abstract class).
    Node* Create() const;
    Factory GetFactory() const { return m_factory; }

    static ClassDesc const* Find(QString const& name);
    static std::vector<ClassDesc const*> Registered();

  private:
    ClassDesc const* m_parent;
    ClassDesc const* m_root;
    QString m_name;
    QString m_displayName;
    Factory m_factory;
    int m_flags;
    int m_version;
    void const* m_module;
};

class GL_EXPORT Plugin {
  public:
    using Initializer = void (*)();
    Plugin(char const* name, char const* description, char const* author, char const* webAddress,
           char const* buildDate, Initializer initializer);
    ~Plugin();
    Plugin(Plugin const&) = delete;
    Plugin& operator=(Plugin const&) = delete;

    QString Name() const { return m_name; }
    QString Description() const { return m_description; }
    QString Author() const { return m_author; }
    QString WebAddress() const { return m_webAddress; }
    QString BuildDate() const { return m_buildDate; }
    Initializer GetInitializer() const { return m_initializer; }
    void const* Module() const { return m_module; }

    static std::vector<Plugin*> Registered();

  private:
    QString m_name, m_description, m_author, m_webAddress, m_buildDate;
    Initializer m_initializer;
    void const* m_module;
};

// The base address of the loaded library that holds `address` (null when unknown).
GL_EXPORT void const* ModuleOf(void const* address);

}  // namespace kelvane
