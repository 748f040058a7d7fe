/*
 * Holds the list of registered preferences and carries a value over when a preference is destroyed
 * and built again. Unregister stores the value as a string, and the next Register with the same
 * category and name puts it back. The values live in memory only, so they end with the process.
 */
#include "kelvane/Preferences.h"

#include <QHash>

#include <algorithm>

namespace kelvane {

namespace {

std::vector<PreferenceEntry*>& registry() {
    static std::vector<PreferenceEntry*> list;
    return list;
}

// Values of preferences that were destroyed, by key, for the next one of the same key.
QHash<QString, QString>& keptValues() {
    static QHash<QString, QString> values;
    return values;
}

QString keyOf(QString const& category, QString const& name) { return category + QLatin1Char('/') + name; }

}  // namespace

PreferenceEntry::PreferenceEntry(QString const& name, QString const& category, QString const& displayName,
                                 QString const& displayCategory)
    : m_name(name), m_category(category), m_displayName(displayName), m_displayCategory(displayCategory) {}

PreferenceEntry::~PreferenceEntry() = default;

void PreferenceEntry::Register() {
    auto it = keptValues().find(keyOf(m_category, m_name));
    // Needs the derived object's attribute, so Register has to run after that is built and
    // Unregister before it is destroyed.
    if (it != keptValues().end()) AsAttribute().SetValueFromString(it.value());
    registry().push_back(this);
}

void PreferenceEntry::Unregister() {
    keptValues().insert(keyOf(m_category, m_name), AsAttribute().ValueAsString());
    auto& list = registry();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

Preferences::Preferences()
    : m_overlays(std::make_unique<Bool>("Show Floor Grid", "View", "Show Floor Grid", "View", true, true)),
      m_scratch(std::make_unique<String>("Scratch Folder", "Files", "Scratch Folder", "Files", QString(), true)) {}

Preferences::~Preferences() = default;

std::vector<PreferenceEntry*> Preferences::All() { return registry(); }

// If two entries share category and name, the one registered first is found.
PreferenceEntry* Preferences::Find(QString const& category, QString const& name) {
    for (PreferenceEntry* p : registry())
        if (p->Category() == category && p->PreferenceName() == name) return p;
    return nullptr;
}

void Preferences::ResetAll() {
    // Walks the live list, so a Reset must not register or unregister preferences.
    for (PreferenceEntry* p : registry()) p->Reset();
}

}  // namespace kelvane
