#pragma once
// The Orientor plug-in's entry points: the initializer the host runs after loading the library,
// the Flip Mesh command of each mode, the finalizing of posing before a flip, the menu node that
// builds the "Flip Mesh" context submenu and the eight key-bindable actions.
//
// Modes: 0-2 around world X, Y, Z; 3-5 around the geometry's local X, Y, Z; 6 from Y-up to Z-up;
// 7 from Z-up to Y-up.

#include "kelvane/Kelvane.h"

// Adds the eight "Flip Mesh" items to the Mesh menu, connects the menu node to the host's context
// menu and registers the actions.
GL_EXPORT void InitializeFlipPlugin();
// The Mesh menu's eight items (IDs "FlipX" ... "FlipLocalZUpToYUp").
GL_EXPORT void AddFlipMenuItems();
// Flips the accepted selected geometries, else the active geometry; tells the user through the HUD
// when there is nothing to flip.
GL_EXPORT void FlipMesh(int mode);
// Finalizes the posing in progress on every skeleton of the host.
GL_EXPORT void FinalizePosing();

// The menu node: listens to the host's context-menu attribute and adds the "Flip Mesh" submenu to
// the context menu of geometries (menu kind 13, node type "Geometry").
class GL_EXPORT Orientor : public kelvane::Node {
  public:
    Orientor();
    void OnNodeEvent(kelvane::Attribute& attribute, int type) override;

    kelvane::AttributePointer<kelvane::MenuManipulator> Menu;
};

// A named action flipping the active geometry in one mode.
class GL_EXPORT FlipAction : public kelvane::Action {
  public:
    FlipAction() = default;
    FlipAction(int mode, QString const& stringID, QString const& displayName);

    static kelvane::ClassDesc const* StaticClass();
    kelvane::ClassDesc const* RuntimeClass() const override;

    int Kind() const override { return 0; }
    bool IsEnabled() const override { return true; }
    void OnSelect() override {}
    void OnActivate() override;
    void OnReset() override {}

    int Mode() const { return m_mode; }

  private:
    int m_mode = 0;
};
