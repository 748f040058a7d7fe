#pragma once
// The host's user-interface services as plug-ins see them: menu items with callbacks, context
// menus built through a manipulator, HUD messages, the main window, progress with cancelling, file
// and folder choosers, and help buttons.
//
// The stand-in is headless: menu items are invoked by ID, the HUD keeps every message in a log,
// the choosers answer from a script (an empty answer is a cancel), progress can be told to report
// a cancel after a number of steps, and help requests are logged.

#include <QPushButton>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

#include "kelvane/Node.h"
#include "kelvane/Types.h"

class QWidget;

namespace kelvane {

// Handed to context-menu listeners: which menu is being built, for which node type, and the
// place to add items.
class GL_EXPORT MenuManipulator : public Node {
  public:
    using Callback = void (*)();
    struct Item {
        QString label;
        int kind;
        Callback callback;
        int flags;
        QString parentLabel;
    };
    MenuManipulator(int menuKind = 0, QString nodeTypeName = {})
        : m_kind(menuKind), m_nodeType(std::move(nodeTypeName)) {}
    static ClassDesc const* StaticClass();
    ClassDesc const* RuntimeClass() const override;

    int MenuKind() const { return m_kind; }
    QString NodeTypeName() const { return m_nodeType; }
    void AddItem(QString const& label, int kind, Callback callback, int flags, QString const& parentLabel) {
        m_items.push_back({label, kind, callback, flags, parentLabel});
    }
    std::vector<Item> const& Items() const { return m_items; }

  private:
    int m_kind;
    QString m_nodeType;
    std::vector<Item> m_items;
};

class GL_EXPORT Interface : public Node {
  public:
    enum Menu { menuFile, menuEdit, menuCreate, menuMesh, menuRender, menuHelp };
    using Callback = void (*)();
    struct MenuItem {
        Menu menu;
        QString submenu;
        QString label;
        Callback callback;
        QString id;
        int position;
        int group;
        bool checkable;
        int flags;
        void const* module;  // the library that holds the callback
    };
    struct HUDMessage {
        QString text;
        int type;
    };

    Interface();
    ~Interface() override;
    static ClassDesc const* StaticClass();
    ClassDesc const* RuntimeClass() const override;

    // Adds an item; an item with the same ID replaces the earlier one.
    void AddCallbackMenuItem(Menu menu, QString const& submenu, QString const& label, Callback callback,
                             QString const& id, int& position, int& group, bool checkable, int flags);
    std::vector<MenuItem> const& MenuItems() const { return m_items; }
    MenuItem const* FindMenuItem(QString const& id) const;
    // Calls the item's callback; NotFound when there is no such item.
    Result InvokeMenuItem(QString const& id);
    // Drops every item whose callback lives in `module`.
    void RemoveMenuItemsOf(void const* module);

    // Builds a context menu: sets the ContextMenu attribute to a manipulator for the menu kind and
    // node type (its listeners add their items), then answers the items.
    std::vector<MenuManipulator::Item> ShowContextMenu(int menuKind, QString const& nodeTypeName);
    AttributePointer<MenuManipulator> ContextMenu{this, "ContextMenu"};

    void HUDMessageShow(QString const& text, int type);
    std::vector<HUDMessage> const& HUDLog() const { return m_hud; }
    void ClearHUDLog() { m_hud.clear(); }

    void RefreshUI() { ++m_refreshes; }
    int RefreshCount() const { return m_refreshes; }

    // The host's main window (made on first use); null while the process has no QApplication.
    QWidget* MainWindow();

    // Progress: Start, then Step once per step; Cancelled tells whether the user asked to stop.
    void ProgressStart(QString const& caption, int steps, float scale, int flags);
    void ProgressStep();
    bool ProgressCancelled() const;
    void ProgressEnd();
    bool ProgressRunning() const { return m_progressRunning; }
    QString ProgressCaption() const { return m_progressCaption; }
    int ProgressPosition() const { return m_progressPosition; }
    // From now on, Cancelled answers true once `steps` steps were taken in a run (-1: never).
    void ScriptCancelAfter(int steps) { m_cancelAfter = steps; }

    // File and folder choosers: each answers the next scripted answer, empty (cancelled) when no
    // answer is left. The last title and start folder asked for are kept.
    QString SaveFileDialog(QString const& title, QString const& folder, QString const& filter, bool confirm,
                           QString* selectedFilter);
    QString GetDirectoryDialog(QString const& title, QString const& folder);
    void ScriptChooserAnswer(QString const& answer) { m_answers.push_back(answer); }
    QString LastChooserTitle() const { return m_chooserTitle; }
    QString LastChooserFolder() const { return m_chooserFolder; }

    void ShowHelp(QString const& helpID) { m_help.push_back(helpID); }
    QStringList const& HelpRequests() const { return m_help; }

  private:
    QString NextAnswer(QString const& title, QString const& folder);

    std::vector<MenuItem> m_items;
    std::vector<HUDMessage> m_hud;
    int m_refreshes = 0;
    std::unique_ptr<QWidget> m_mainWindow;
    bool m_progressRunning = false;
    QString m_progressCaption;
    int m_progressSteps = 0;
    int m_progressPosition = 0;
    int m_cancelAfter = -1;
    std::deque<QString> m_answers;
    QString m_chooserTitle, m_chooserFolder;
    QStringList m_help;
};

// A push button that opens the host's help for one help ID.
class GL_EXPORT HelpButton : public QPushButton {
  public:
    HelpButton(QWidget* parent, QString helpID, QString const& text);
    QString HelpID() const { return m_helpID; }

  private:
    QString m_helpID;
};

}  // namespace kelvane
