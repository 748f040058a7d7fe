/*
 * Keeps the user interface's state as data: menu items, HUD messages, progress, and the title and
 * folder of the last file dialog. The file dialogs take their answers from a queue instead of
 * asking the user. Menu items are looked up by id and remember the module their callback lies in,
 * so that they can be removed when a library is unloaded. A context menu is built by publishing a
 * temporary manipulator through the ContextMenu attribute and then copying its items.
 */
#include "kelvane/Interface.h"

#include <QApplication>
#include <QMainWindow>

#include <algorithm>

#include "Describe.h"
#include "kelvane/Kernel.h"

namespace kelvane {

KELVANE_DESCRIBE(MenuManipulator, Node::StaticClass(), "MenuManipulator", &CreateNodes<MenuManipulator>)
KELVANE_DESCRIBE(Interface, Node::StaticClass(), "Interface", nullptr)

Interface::Interface() { ContextMenu.SetVisible(false); }
Interface::~Interface() = default;

void Interface::AddCallbackMenuItem(Menu menu, QString const& submenu, QString const& label, Callback callback,
                                    QString const& id, int& position, int& group, bool checkable, int flags) {
    MenuItem item{menu, submenu, label, callback, id, position, group, checkable, flags,
                  ModuleOf(reinterpret_cast<void const*>(callback))};
    // An id is unique in the list: adding it again replaces the whole item in place, so it keeps
    // its position among the others.
    auto it = std::find_if(m_items.begin(), m_items.end(), [&](MenuItem const& m) { return m.id == id; });
    if (it != m_items.end()) *it = item;
    else m_items.push_back(item);
}

// The pointer leads into m_items, so it must not be kept across a later add or remove.
Interface::MenuItem const* Interface::FindMenuItem(QString const& id) const {
    auto it = std::find_if(m_items.begin(), m_items.end(), [&](MenuItem const& m) { return m.id == id; });
    return it == m_items.end() ? nullptr : &*it;
}

Result Interface::InvokeMenuItem(QString const& id) {
    MenuItem const* item = FindMenuItem(id);
    // An item registered without a callback is reported just like an unknown id.
    if (!item || !item->callback) return Result::NotFound;
    Callback const callback = item->callback;  // the item may be replaced while it runs
    callback();
    return Result::Ok;
}

void Interface::RemoveMenuItemsOf(void const* module) {
    m_items.erase(std::remove_if(m_items.begin(), m_items.end(), [&](MenuItem const& m) { return m.module == module; }),
                  m_items.end());
}

std::vector<MenuManipulator::Item> Interface::ShowContextMenu(int menuKind, QString const& nodeTypeName) {
    MenuManipulator manipulator(menuKind, nodeTypeName);
    // The manipulator is a local object, so the attribute may point to it only during this call.
    // The items are copied and the attribute is set back to null before the manipulator is
    // destroyed.
    ContextMenu.SetValue(&manipulator);
    std::vector<MenuManipulator::Item> items = manipulator.Items();
    ContextMenu.SetValue(nullptr, false);
    return items;
}

void Interface::HUDMessageShow(QString const& text, int type) { m_hud.push_back({text, type}); }

QWidget* Interface::MainWindow() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;  // no widgets without one
    // Created on the first call and owned by m_mainWindow; later calls return the same window.
    if (!m_mainWindow) {
        auto* window = new QMainWindow;
        window->setWindowTitle("Kelvane");
        window->resize(1024, 768);
        m_mainWindow.reset(window);
    }
    return m_mainWindow.get();
}

void Interface::ProgressStart(QString const& caption, int steps, float scale, int flags) {
    m_progressRunning = true;
    m_progressCaption = caption;
    m_progressSteps = steps;
    m_progressPosition = 0;
}

void Interface::ProgressStep() {
    if (m_progressRunning) ++m_progressPosition;
}

bool Interface::ProgressCancelled() const {
    // A negative m_cancelAfter means no cancelling. With 3, the answer is false at positions 0 to
    // 2 and true from 3 on, but only between ProgressStart and ProgressEnd.
    return m_progressRunning && m_cancelAfter >= 0 && m_progressPosition >= m_cancelAfter;
}

void Interface::ProgressEnd() { m_progressRunning = false; }

QString Interface::NextAnswer(QString const& title, QString const& folder) {
    // Title and folder are noted even when no answer is queued. Answers are used up in the order
    // they were queued, and an empty queue gives an empty string.
    m_chooserTitle = title;
    m_chooserFolder = folder;
    if (m_answers.empty()) return {};
    QString answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

QString Interface::SaveFileDialog(QString const& title, QString const& folder, QString const& filter, bool confirm,
                                  QString* selectedFilter) {
    if (selectedFilter) *selectedFilter = filter;
    return NextAnswer(title, folder);
}

QString Interface::GetDirectoryDialog(QString const& title, QString const& folder) { return NextAnswer(title, folder); }

HelpButton::HelpButton(QWidget* parent, QString helpID, QString const& text)
    : QPushButton(text, parent), m_helpID(std::move(helpID)) {
    // The application is looked up at each click, not when the button is made, so a click without
    // a running application does nothing. Passing this as the context ends the connection with the
    // button.
    QObject::connect(this, &QPushButton::clicked, this, [this] {
        if (Application* kernel = Kernel()) kernel->Interface()->ShowHelp(m_helpID);
    });
}

}  // namespace kelvane
