/*
 * Holds the single running Application, which owns the scene, interface, viewport and preferences,
 * loads plug-in libraries and keeps the undo history. The history is two stacks of step groups:
 * RecordStep adds to the undo stack, and Replay runs a group and moves it to the opposite stack.
 * Operations are replayed from a stored form, not from the object that first ran. Before a library
 * is closed, the history, menu items, actions and created nodes that depend on its code are
 * removed.
 */
#include "kelvane/Kernel.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <dlfcn.h>
#include <link.h>
#include <stdexcept>

#include "Describe.h"

namespace kelvane {

namespace {

Application* g_current = nullptr;

// The base address of the library behind a handle that dlopen gave.
void const* moduleOfHandle(void* handle) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
    return reinterpret_cast<void const*>(map->l_addr);
}

// An operation kept for undo: its class and stored form. Each undo or redo makes a new object
// from them, executes it and keeps its stored form afterwards.
class OperationUndoStep : public UndoStep {
  public:
    OperationUndoStep(ClassDesc const* c, QByteArray bytes) : m_class(c), m_bytes(std::move(bytes)) {}
    void Undo() override { Replay(); }
    void Redo() override { Replay(); }
    ClassDesc const* Class() const { return m_class; }

  private:
    // Undo and redo are the same action here: the operation itself decides from its stored state
    // what to do next. DeleteGeometryOperation, for example, stores its run count; a form loaded
    // with count 1 is stored again with 2, and the next replay starts from there.
    void Replay() {
        Node* node = m_class->Create();
        auto* operation = dynamic_cast<Operation*>(node);
        if (!operation) {
            // The class made something other than an operation, or nothing at all; deleting null
            // does nothing.
            delete node;
            return;
        }
        Stream in(m_bytes);
        operation->Serialize(in);
        operation->Execute();
        Stream out;
        operation->Serialize(out);
        // The new form replaces the old one, because executing may have changed what the operation
        // must remember, such as the places of the nodes it moved.
        m_bytes = out.Bytes();
        delete operation;
    }

    // Not owned. The descriptor may lie in a plug-in library, so the step must be gone before that
    // library is closed.
    ClassDesc const* m_class;
    QByteArray m_bytes;
};

}  // namespace

Application* Kernel() { return g_current; }

KELVANE_DESCRIBE(Operation, Node::StaticClass(), "Operation", nullptr)
KELVANE_DESCRIBE(Action, Node::StaticClass(), "Action", nullptr)

Application::Application() {
    // Thrown before g_current is touched, so the application already running stays current.
    if (g_current) throw std::logic_error("a kelvane::Application is already running");
    // Set before the parts are built, so that Kernel() already answers while their constructors
    // run.
    g_current = this;
    m_kernelNode = std::make_unique<KernelNode>();
    m_kernelNode->PostUndoRedo.SetVisible(false);
    m_preferences = std::make_unique<kelvane::Preferences>();
    m_scene = std::make_unique<kelvane::Scene>();
    m_interface = std::make_unique<kelvane::Interface>();
    m_viewport = std::make_unique<kelvane::ViewPort>();
    m_deletedNodes = std::make_unique<TreeNode>();
    m_deletedNodes->SetName("Deleted");
    // Qt knows the program's directory only once a QCoreApplication exists.
    if (QCoreApplication::instance()) m_applicationDirectory = QCoreApplication::applicationDirPath();
}

// The order matters. History goes first and then the libraries, last loaded first, while the
// interface that UnloadPlugin uses still exists. The parts follow, and g_current is cleared last
// so that Kernel() still answers in their destructors.
Application::~Application() {
    ClearHistory();
    while (!m_libraries.empty()) UnloadPlugin(m_libraries.back().path);
    for (NodeLink& link : m_operations) delete link.Get();
    m_operations.clear();
    m_deletedNodes.reset();
    m_scene.reset();
    m_interface.reset();
    m_viewport.reset();
    m_kernelNode.reset();
    m_preferences.reset();
    g_current = nullptr;
}

// The caller gets the new node, but operations are also tracked by link so that the destructor can
// delete those still alive. Links whose operation is gone are dropped at each addition, which
// keeps the list from growing without end.
Node* Application::CreateClassInstance(ClassDesc const* c) {
    Node* node = c ? c->Create() : nullptr;
    if (node && node->IsKindOf(Operation::StaticClass())) {
        std::erase_if(m_operations, [](NodeLink const& l) { return !l.Get(); });
        m_operations.emplace_back(node);
    }
    return node;
}

void Application::Redraw() { m_viewport->Redraw(0, 0, 0, 0, 0); }

Result Application::LoadPlugin(QString const& path) {
    if (!QFileInfo::exists(path)) return Result::NotFound;
    if (std::any_of(m_libraries.begin(), m_libraries.end(), [&](Library const& l) { return l.path == path; }))
        return Result::Ok;  // already loaded and initialized
    QByteArray const file = path.toLocal8Bit();
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a later call. Opening
    // the library runs its static constructors, and that is how its Plugin objects get into the
    // registry.
    void* handle = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return Result::LoadFailed;
    // The library's base address tells which registered plug-ins are its own.
    void const* module = moduleOfHandle(handle);
    std::vector<Plugin*> mine;
    for (Plugin* p : Plugin::Registered())
        if (p->Module() == module) mine.push_back(p);
    // A library that registered no plug-in is closed again and leaves no entry.
    if (mine.empty()) {
        dlclose(handle);
        return Result::NoPlugin;
    }
    // Entered before the initializers run, so an initializer that loads the same path again gets
    // Ok and does not start a second round.
    m_libraries.push_back({path, handle});
    for (Plugin* p : mine) {
        // The same library can be reached through a second path. Its plug-ins are then already
        // initialized and must not be initialized twice.
        if (std::find(m_initialized.begin(), m_initialized.end(), p) != m_initialized.end()) continue;
        m_initialized.push_back(p);
        if (p->GetInitializer()) p->GetInitializer()();
    }
    return Result::Ok;
}

Result Application::UnloadPlugin(QString const& path) {
    auto lib = std::find_if(m_libraries.begin(), m_libraries.end(), [&](Library const& l) { return l.path == path; });
    if (lib == m_libraries.end()) return Result::NotLoaded;
    void* const handle = lib->handle;
    // The path argument may refer to the string inside this entry, as it does when the destructor
    // calls, so it must not be read after this line.
    m_libraries.erase(lib);
    void const* module = moduleOfHandle(handle);
    // Nothing that runs the library's code may outlive it: the history (which re-creates its
    // operations), its menu items and every node of its classes.
    ClearHistory();
    m_interface->RemoveMenuItemsOf(module);
    std::erase_if(m_actions, [&](NodeLink const& l) { return !l.Get() || l.Get()->RuntimeClass()->Module() == module; });
    // The library's static nodes may stay in memory (another user of the library keeps it mapped):
    // none of their attributes may still hear the kernel's.
    for (Node* n = Node::First(); n; n = n->Next())
        if (ModuleOf(n) == module)
            for (Attribute* a : n->Attributes()) a->Disconnect(false);
    // The walk starts again from the first node after each deletion, because destroying a node may
    // take others with it and leave a saved next pointer dangling. It ends when a full pass
    // deletes nothing.
    for (bool found = true; found;) {
        found = false;
        for (Node* n = Node::First(); n; n = n->Next())
            if (n->RuntimeClass()->Module() == module) {
                // Only nodes that were made (not the library's static objects) are destroyed.
                if (ModuleOf(n) == module) continue;
                delete n;
                found = true;
                break;
            }
    }
    // These pointers lead into the library. Forgetting them also lets a later load initialize its
    // plug-ins afresh.
    m_initialized.erase(std::remove_if(m_initialized.begin(), m_initialized.end(),
                                       [&](Plugin const* p) { return p->Module() == module; }),
                        m_initialized.end());
    // Closing comes last: the steps above still read descriptors and run destructors that may lie
    // in the library.
    dlclose(handle);
    return Result::Ok;
}

bool Application::DoOperation(Operation* operation, bool transient) {
    if (!operation) return false;
    // While the count is above zero, RecordStep drops steps. Whatever the operation changes or
    // runs inside Execute is thus covered by its own single step, recorded after the count is
    // lowered again.
    ++m_runningOperations;
    bool const done = operation->Execute();
    --m_runningOperations;
    if (done && !transient) {
        // Stored after Execute, so the form includes what the run recorded, such as parents and
        // indices. The operation object still belongs to the caller.
        Stream out;
        operation->Serialize(out);
        RecordStep(std::make_unique<OperationUndoStep>(operation->RuntimeClass(), out.Bytes()));
    }
    return done;
}

void Application::RecordStep(std::unique_ptr<UndoStep> step) {
    if (m_undoing || m_runningOperations > 0 || !step) return;
    // When the innermost entry of m_notifying is true, the step joins the newest group, so one
    // Undo takes back the change together with what listeners did in response.
    if (!m_notifying.empty() && m_notifying.back() && !m_undo.empty()) {
        m_undo.back().push_back(std::move(step));
        return;
    }
    // A new step starts from the present state, so groups undone earlier can no longer be redone.
    m_redo.clear();
    m_undo.emplace_back();
    m_undo.back().push_back(std::move(step));
}

void Application::ClearHistory() {
    m_undo.clear();
    m_redo.clear();
}

Result Application::Replay(std::vector<Group>& from, std::vector<Group>& to, bool undo) {
    // Tested before the guard below, so an empty stack gives NothingToDo even during a replay.
    if (from.empty()) return Result::NothingToDo;
    if (m_undoing) return Result::Refused;
    // The group is moved into a local, so clearing the history during the replay does not destroy
    // the steps being run.
    Group group = std::move(from.back());
    from.pop_back();
    // While set, nested Undo and Redo calls are refused and RecordStep drops steps, since the
    // replayed changes are already in the history.
    m_undoing = true;
    m_scene->SetAttributeValue("undoinprogress", "true");
    if (undo)
        for (auto it = group.rbegin(); it != group.rend(); ++it) (*it)->Undo();
    else
        for (auto& step : group) step->Redo();
    m_scene->SetAttributeValue("undoinprogress", "false");
    m_undoing = false;
    to.push_back(std::move(group));
    // Fired once the flag is cleared and the group is on its new stack, so listeners see a
    // finished state and may call Undo or Redo themselves.
    m_kernelNode->PostUndoRedo.Fire();
    return Result::Ok;
}

Result Application::Undo() { return Replay(m_undo, m_redo, true); }
Result Application::Redo() { return Replay(m_redo, m_undo, false); }

Action* Application::FindAction(QString const& stringID) const {
    for (NodeLink const& link : m_actions)
        if (auto* action = dynamic_cast<Action*>(link.Get()); action && action->StringID() == stringID) return action;
    return nullptr;
}

Result Application::ActivateAction(QString const& stringID) {
    Action* action = FindAction(stringID);
    if (!action) return Result::NotFound;
    action->OnActivate();
    // A sticky action stays active after this call; any other is deactivated at once.
    if (!action->IsSticky()) action->OnDeactivate();
    return Result::Ok;
}

}  // namespace kelvane
