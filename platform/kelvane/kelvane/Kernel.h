#pragma once
// The kernel: the headless application object that owns the scene, the interface services, the
// view, the preferences, the undo history and the loaded plug-ins. One Application is current at a
// time; kelvane::Kernel() answers it (null when there is none). Tests make one on the stack.
//
// Undo history: each user-level step is a group of undo steps. Application::DoOperation adds an
// operation step; MeshChange::Finish adds a mesh step. A step recorded while another step's
// notification runs (for example a change that a node makes because the mesh changed) joins the
// group of that step, so one undo takes back the edit and everything it caused. Mesh changes made
// while an operation executes are the operation's own business (it undoes them when executed
// again) and are not recorded. Undo and Redo set the scene's "undoinprogress" attribute to "true"
// while they run and fire PostUndoRedo after.

#include <QString>

#include <memory>
#include <vector>

#include "kelvane/ClassDesc.h"
#include "kelvane/Interface.h"
#include "kelvane/Mesh.h"
#include "kelvane/Node.h"
#include "kelvane/Operation.h"
#include "kelvane/Preferences.h"
#include "kelvane/Scene.h"
#include "kelvane/Stream.h"
#include "kelvane/Types.h"
#include "kelvane/ViewPort.h"

namespace kelvane {

// One reversible piece of an undo group.
class GL_EXPORT UndoStep {
  public:
    virtual ~UndoStep() = default;
    virtual void Undo() = 0;
    virtual void Redo() = 0;
};

class GL_EXPORT Application {
  public:
    // Becomes the current kernel; refused (std::logic_error) when another one is current.
    Application();
    // Unloads the plug-ins, drops the history and destroys the scene.
    ~Application();
    Application(Application const&) = delete;
    Application& operator=(Application const&) = delete;

    kelvane::Scene* Scene() const { return m_scene.get(); }
    kelvane::Interface* Interface() const { return m_interface.get(); }
    kelvane::ViewPort* ViewPort() const { return m_viewport.get(); }
    kelvane::Preferences* Preferences() const { return m_preferences.get(); }

    // The folder of the host's data files (icons, help); settable so tests can point it anywhere.
    QString DataDirectory() const { return m_dataDirectory; }
    void SetDataDirectory(QString const& folder) { m_dataDirectory = folder; }
    // The folder of the host program (where helper programs are looked for).
    QString ApplicationDirectory() const { return m_applicationDirectory; }
    void SetApplicationDirectory(QString const& folder) { m_applicationDirectory = folder; }

    // A new object of the class; null for an abstract class. Operations made here belong to the
    // kernel (a command may keep them in its own stored form): they are destroyed when the kernel
    // ends, or when their library is unloaded. Every other object is owned by the caller.
    Node* CreateClassInstance(ClassDesc const* c);
    // Where operations put the nodes they take out of the scene (DeleteGeometryOperation): kept
    // alive, outside the scene tree, until the kernel ends.
    TreeNode* DeletedNodes() const { return m_deletedNodes.get(); }
    // Asks the view for a new frame.
    void Redraw();

    // Loads a plug-in library and runs the initializer of each plug-in it registered that has not
    // run in this kernel yet.
    Result LoadPlugin(QString const& path);
    // Destroys the scene's nodes of the library's classes, drops its menu items, its actions, the
    // connections of its static nodes' attributes and the undo history, runs no more of its code
    // and closes the library.
    Result UnloadPlugin(QString const& path);
    std::vector<Plugin const*> InitializedPlugins() const { return m_initialized; }

    // Runs an operation: executes it and, when that succeeds and `transient` is false, keeps its
    // class and stored form as a new undo group. Answers what Execute answered.
    bool DoOperation(Operation* operation, bool transient);
    Result Undo();
    Result Redo();
    int UndoCount() const { return static_cast<int>(m_undo.size()); }
    int RedoCount() const { return static_cast<int>(m_redo.size()); }
    void ClearHistory();
    // Adds a step to the history (see above for grouping); drops the redo history.
    void RecordStep(std::unique_ptr<UndoStep> step);
    // Brackets the announcement of a change; with `recorded` (the change became an undo step),
    // steps recorded meanwhile join that step's group.
    void BeginNotification(bool recorded) { m_notifying.push_back(recorded); }
    void EndNotification() { m_notifying.pop_back(); }
    bool UndoInProgress() const { return m_undoing; }

    // The action registered under a string ID, or null.
    Action* FindAction(QString const& stringID) const;
    // Activates an action by string ID: OnActivate, then OnDeactivate unless it is sticky.
    Result ActivateAction(QString const& stringID);
    void AddAction(Action* action) { m_actions.emplace_back(action); }

    EventGate& PostUndoRedo() { return m_kernelNode->PostUndoRedo; }

  private:
    class KernelNode : public Node {
      public:
        EventGate PostUndoRedo{this, "PostUndoRedo"};
    };
    using Group = std::vector<std::unique_ptr<UndoStep>>;
    Result Replay(std::vector<Group>& from, std::vector<Group>& to, bool undo);

    std::unique_ptr<KernelNode> m_kernelNode;
    std::unique_ptr<kelvane::Preferences> m_preferences;
    std::unique_ptr<kelvane::Scene> m_scene;
    std::unique_ptr<kelvane::Interface> m_interface;
    std::unique_ptr<kelvane::ViewPort> m_viewport;
    QString m_dataDirectory, m_applicationDirectory;
    std::vector<Group> m_undo, m_redo;
    std::vector<bool> m_notifying;
    bool m_undoing = false;
    int m_runningOperations = 0;
    std::vector<Plugin const*> m_initialized;
    struct Library {
        QString path;
        void* handle;
    };
    std::vector<Library> m_libraries;
    std::vector<NodeLink> m_actions;
    std::vector<NodeLink> m_operations;  // made by CreateClassInstance, destroyed with the kernel
    std::unique_ptr<TreeNode> m_deletedNodes;
};

// The current kernel, or null.
GL_EXPORT Application* Kernel();

}  // namespace kelvane
