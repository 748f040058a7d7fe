#pragma once
// Preferences: typed attributes with a name, a category and a default, listed by the kernel's
// Preferences object. They are usually static objects of the library that uses them: each one
// registers itself on construction and unregisters on destruction. Values live in memory for as
// long as the process runs: a preference re-created under the same category and name (after a
// library is loaded again) takes the value its predecessor had.

#include <QString>
#include <QStringList>

#include <vector>

#include "kelvane/Node.h"

namespace kelvane {

class GL_EXPORT PreferenceEntry {
  public:
    PreferenceEntry(QString const& name, QString const& category, QString const& displayName,
                    QString const& displayCategory);
    virtual ~PreferenceEntry();
    PreferenceEntry(PreferenceEntry const&) = delete;
    PreferenceEntry& operator=(PreferenceEntry const&) = delete;

    QString PreferenceName() const { return m_name; }
    QString Category() const { return m_category; }
    QString DisplayName() const { return m_displayName; }
    QString DisplayCategory() const { return m_displayCategory; }
    virtual Attribute& AsAttribute() = 0;
    virtual void Reset() = 0;

  protected:
    // Registers and takes a value kept from an earlier preference of the same key.
    void Register();
    void Unregister();

  private:
    QString m_name, m_category, m_displayName, m_displayCategory;
};

template <class T> class Preference : public AttributeInstance<T>, public PreferenceEntry {
  public:
    // (name, category, display name, display category, default, visible in the host's window)
    Preference(QString const& name, QString const& category, QString const& displayName,
               QString const& displayCategory, T defaultValue, bool visible)
        : AttributeInstance<T>(nullptr, name, defaultValue),
          PreferenceEntry(name, category, displayName, displayCategory), m_default(defaultValue) {
        this->SetVisible(visible);
        Register();
    }
    ~Preference() override { Unregister(); }
    T Default() const { return m_default; }
    Attribute& AsAttribute() override { return *this; }
    void Reset() override { this->SetValue(m_default); }

  private:
    T m_default;
};

class GL_EXPORT Preferences {
  public:
    using Bool = Preference<bool>;
    using Integer = Preference<int>;
    using String = Preference<QString>;
    // An integer chosen from a list of items; the value is the item's index.
    class GL_EXPORT Enum : public Preference<int> {
      public:
        using Preference<int>::Preference;
        QStringList Items() const { return m_items; }
        void SetItems(QStringList const& items) { m_items = items; }

      private:
        QStringList m_items;
    };

    Preferences();
    ~Preferences();

    // Every registered preference, in registration order.
    static std::vector<PreferenceEntry*> All();
    static PreferenceEntry* Find(QString const& category, QString const& name);
    // Sets every registered preference back to its default.
    static void ResetAll();

    // The host's own preferences: whether rendering draws the view's overlays (floor grid), and
    // the folder that takes temporary files when the system's temporary folder cannot.
    Bool& RenderOverlays() { return *m_overlays; }
    String& ScratchFolder() { return *m_scratch; }

  private:
    std::unique_ptr<Bool> m_overlays;
    std::unique_ptr<String> m_scratch;
};

}  // namespace kelvane
