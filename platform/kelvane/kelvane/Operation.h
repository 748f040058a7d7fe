#pragma once
// Operations and actions.
//
// An Operation is an undoable command. The kernel runs it through Application::DoOperation:
// Execute once, then the operation's class descriptor and stored form (Serialize) are kept; for
// each undo and each redo a new object is made from the descriptor, given the stored form and
// executed again, and its stored form is taken anew. An operation therefore keeps in its stored
// form whatever tells the next execution what to do.
//
// An Action is a named tool the host can bind to a key: the kernel activates it by string ID.

#include "kelvane/Node.h"

namespace kelvane {

class GL_EXPORT Operation : public Node {
  public:
    static ClassDesc const* StaticClass();
    ClassDesc const* RuntimeClass() const override;
    // Does, undoes or redoes the command; false when nothing could be done.
    virtual bool Execute() { return false; }
};

class GL_EXPORT Action : public Node {
  public:
    static ClassDesc const* StaticClass();
    ClassDesc const* RuntimeClass() const override;

    // The tool kind the host groups the action under.
    virtual int Kind() const { return 0; }
    virtual bool IsSticky() const { return false; }
    virtual bool IsHidden() const { return false; }
    virtual bool IsEnabled() const { return true; }
    // The action's on/off state, which the host shows as a check mark beside the action's name (in
    // its menus and its key-binding list) and sets when the user toggles it there. An action
    // without such a state answers false and ignores the setting.
    virtual bool Flag() const { return false; }
    virtual void SetFlag(bool on) {}
    virtual void OnSelect() {}
    // The action starts; a non-sticky action is deactivated right after.
    virtual void OnActivate() {}
    virtual void OnDeactivate() {}
    virtual void OnCursorMove(int x, int y) {}
    virtual void OnOptions() {}
    virtual void OnReset() {}
};

}  // namespace kelvane
