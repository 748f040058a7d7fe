// Registration, the Flip Mesh menu items and context submenu, the actions, the refusals with their
// HUD texts, and unloading.
#include "OrientorFixture.h"

namespace {

// The array index is the flip mode. kItemIDs[mode] and kLabels[mode] describe the same item, and
// the tests also compare the index with the menu position, so both arrays must keep the same
// order.
char const* const kItemIDs[8] = {"FlipX", "FlipY", "FlipZ", "FlipLocalX", "FlipLocalY", "FlipLocalZ",
                                 "FlipLocalYUpToZUp", "FlipLocalZUpToYUp"};
char const* const kLabels[8] = {"Around X", "Around Y", "Around Z", "Around Local X", "Around Local Y",
                                "Around Local Z", "From Y-Up to Z-Up", "From Z-Up to Y-Up"};
// The general refusal text, expected when a flip finds no target and has no more specific reason
// to give. The tests compare it as a whole string.
char const* const kNothing = "Please select a mesh before choosing Flip Mesh.";

}  // namespace

TEST_F(OrientorTest, RegistersItsClassesMenuItemsAndActions) {
    // Nothing in this body loads the plugin, so it must be loaded by the time the test starts. The
    // check is an ASSERT because element 0 is read right after it.
    ASSERT_EQ(kernel.InitializedPlugins().size(), 1u);
    kelvane::Plugin const* plugin = kernel.InitializedPlugins()[0];
    EXPECT_EQ(plugin->Name(), "Orientor");
    EXPECT_EQ(plugin->Description(), "Flip Command");
    EXPECT_EQ(plugin->Author(), "Quillon");
    EXPECT_FALSE(plugin->BuildDate().isEmpty());

    struct Class {
        char const* name;
        char const* display;
        kelvane::ClassDesc const* parent;
    };
    // Parent() is compared with the direct parent's descriptor, so the three shape mappings must
    // hang under FlipMapping and not straight under Mapping. The unload test relies on that when
    // it searches for leftover mappings by the FlipMapping kind.
    for (Class const& c : {Class{"FlipOperation", "FlipOperation", kelvane::Operation::StaticClass()},
                           Class{"FlipAction", "Flip Action", kelvane::Action::StaticClass()},
                           Class{"FlipMapping", "FlipMapping", bakehousemodules::Mapping::StaticClass()},
                           Class{"QuadricMapping", "QuadricMapping", FlipMapping::StaticClass()},
                           Class{"TriangularMapping", "TriangularMapping", FlipMapping::StaticClass()},
                           Class{"NSideMapping", "NSideMapping", FlipMapping::StaticClass()}}) {
        kelvane::ClassDesc const* desc = kelvane::ClassDesc::Find(c.name);
        ASSERT_NE(desc, nullptr) << c.name;
        EXPECT_EQ(desc->DisplayName(), c.display);
        EXPECT_EQ(desc->Parent(), c.parent);
        EXPECT_EQ(desc->Version(), 0);
        // Create() hands over a raw pointer, which the unique_ptr deletes at the end of each pass.
        // The FlipAction made here is therefore gone before the node walk below collects the
        // actions.
        std::unique_ptr<kelvane::Node> made(desc->Create());
        ASSERT_NE(made, nullptr);
        // The new object must report the very descriptor that made it, which fails if the factory
        // builds a base class or another class.
        EXPECT_EQ(made->RuntimeClass(), desc);
    }

    // The eight actions, by string ID and display name.
    std::vector<std::pair<QString, QString>> actions;
    // Walks the whole node list and keeps the flip actions that have a string ID. The order of the
    // list matters, because the checks below expect an action's index to equal its mode.
    for (kelvane::Node* n = kelvane::Node::First(); n; n = n->Next())
        if (n->IsKindOf(FlipAction::StaticClass()) && !n->StringID().isEmpty()) actions.emplace_back(n->StringID(), n->Name());
    ASSERT_EQ(actions.size(), 8u);
    // The string ID is "Geometry:" followed by the display name. This is the form that
    // ActivateAction takes in the later tests.
    EXPECT_EQ(actions[0], std::make_pair(QString("Geometry:Flip X"), QString("Flip X")));
    EXPECT_EQ(actions[6], std::make_pair(QString("Geometry:Flip Y-Up to Z-Up"), QString("Flip Y-Up to Z-Up")));
    EXPECT_EQ(actions[7], std::make_pair(QString("Geometry:Flip Z-Up to Y-Up"), QString("Flip Z-Up to Y-Up")));

    for (int mode = 0; mode < 8; ++mode) {
        kelvane::Interface::MenuItem const* item = kernel.Interface()->FindMenuItem(kItemIDs[mode]);
        ASSERT_NE(item, nullptr) << kItemIDs[mode];
        EXPECT_EQ(item->menu, kelvane::Interface::menuMesh);
        EXPECT_EQ(item->submenu, "Flip Mesh");
        EXPECT_EQ(item->label, kLabels[mode]);
        // Position and mode agree: for mode 3 the item FlipLocalX stands at position 3 with the
        // label "Around Local X".
        EXPECT_EQ(item->position, mode);
        EXPECT_EQ(item->group, 7);
        EXPECT_FALSE(item->checkable);
    }
}

TEST_F(OrientorTest, ContextSubmenuOnlyForGeometriesOfMenuKind13) {
    auto items = kernel.Interface()->ShowContextMenu(13, "Geometry");
    // One entry for the submenu itself plus eight modes. The ASSERT guards the indexing up to
    // items[8] below.
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[0].label, "Flip Mesh");
    // The first entry only opens the submenu, so it has no callback, and its empty parent label
    // puts it at the top level.
    EXPECT_EQ(items[0].callback, nullptr);
    EXPECT_EQ(items[0].parentLabel, "");
    for (int mode = 0; mode < 8; ++mode) {
        // The submenu entry shifts the modes by one, so mode 0 is items[1] and mode 7 is items[8].
        EXPECT_EQ(items[mode + 1].label, kLabels[mode]);
        EXPECT_EQ(items[mode + 1].kind, 8);
        EXPECT_EQ(items[mode + 1].flags, 2);
        EXPECT_EQ(items[mode + 1].parentLabel, "Flip Mesh");
        // Comparing the callbacks themselves shows that both menus run the same code for a mode,
        // not just code with the same label.
        EXPECT_EQ(items[mode + 1].callback, kernel.Interface()->FindMenuItem(kItemIDs[mode])->callback);
    }
    // The kind and the class name must both match: the right name with kind 12 gives nothing, and
    // so does kind 13 with "Curve".
    EXPECT_TRUE(kernel.Interface()->ShowContextMenu(12, "Geometry").empty());
    EXPECT_TRUE(kernel.Interface()->ShowContextMenu(13, "Curve").empty());

    // The context item flips like the menu item.
    Geometry* g = kelvanetest::addGrid(scene(), 1);
    g->SetStringID("Ctx");
    scene().SetActiveGeometry(g);
    // Index 3 is mode 2, "Around Z", because items[0] is the submenu entry.
    items[3].callback();
    // A flip puts another geometry under the same string ID, so a changed pointer is the sign that
    // it ran. The other tests use the same check.
    EXPECT_NE(geometryWithID("Ctx"), g);
    EXPECT_EQ(kernel.UndoCount(), 1);
}

TEST_F(OrientorTest, MenuPathFlipsAcceptedSelectionElseTheActiveGeometry) {
    Geometry* a = kelvanetest::addGrid(scene(), 1);
    Geometry* b = kelvanetest::addGrid(scene(), 1);
    Geometry* c = kelvanetest::addGrid(scene(), 1);
    a->SetStringID("A");
    b->SetStringID("B");
    c->SetStringID("C");
    // The locked b is refused even though it is selected. One accepted selection is enough to
    // ignore the active c, which leaves a as the single target.
    b->SetLocked(true);
    scene().SetSelected(a, true);
    scene().SetSelected(b, true);
    scene().SetActiveGeometry(c);
    FlipOperation op(0);
    ASSERT_TRUE(op.CollectTargets());
    ASSERT_EQ(op.TargetCount(), 1);
    EXPECT_EQ(op.Target(0), a);

    // Every selected one refused: the active one is taken instead.
    scene().SetSelected(a, false);
    // The same operation collects a second time, so its earlier list has to be replaced: Target(0)
    // was a and is now c. The locked b is still selected at this point.
    ASSERT_TRUE(op.CollectTargets());
    EXPECT_EQ(op.Target(0), c);

    // Names and IDs that are refused.
    struct Case {
        char const* id;
        bool accepted;
    };
    // "(flattened)" counts only at the end of the ID and "stencil canvas" only at its start, which
    // is why the two swapped forms are accepted. The last case shows that the comparison respects
    // upper and lower case.
    for (Case const& k : {Case{"scan (flattened)", false}, Case{"stencil canvas 2", false}, Case{"my stencil canvas", true},
                          Case{"(flattened) scan", true}, Case{"Scan (Flattened)", true}}) {
        Geometry* g = kelvanetest::addGrid(scene(), 1);
        g->SetStringID(k.id);
        FlipOperation probe(1);
        EXPECT_EQ(probe.AcceptTarget(g), k.accepted) << k.id;
    }
    EXPECT_FALSE(op.AcceptTarget(nullptr));

    // Now b is selected but locked and c is active, so the menu item must replace c and leave the
    // other two pointers as they were.
    ASSERT_EQ(kernel.Interface()->InvokeMenuItem("FlipZ"), kelvane::Result::Ok);
    EXPECT_NE(geometryWithID("C"), c);
    EXPECT_EQ(geometryWithID("B"), b);
    EXPECT_EQ(geometryWithID("A"), a);
}

TEST_F(OrientorTest, NothingToFlipIsToldThroughTheHUD) {
    // Having nothing to flip is not an error for the caller: the result is still Ok, and the
    // refusal shows in the HUD log.
    ASSERT_EQ(kernel.Interface()->InvokeMenuItem("FlipX"), kelvane::Result::Ok);
    ASSERT_EQ(kernel.Interface()->HUDLog().size(), 1u);
    EXPECT_EQ(kernel.Interface()->HUDLog()[0].text, kNothing);
    EXPECT_EQ(kernel.Interface()->HUDLog()[0].type, 1);

    Geometry* flat = kelvanetest::addGrid(scene(), 1);
    // Both the ID and the name carry the suffix here, and both are changed again below, so neither
    // can keep the flattened refusal in force.
    flat->SetStringID("Scan (flattened)");
    flat->SetName("Scan (flattened)");
    scene().SetActiveGeometry(flat);
    ASSERT_EQ(kernel.Interface()->InvokeMenuItem("FlipY"), kelvane::Result::Ok);
    EXPECT_EQ(lastHUD(), "Flattened meshes cannot be flipped");
    // The action path must give the same specific refusal as the menu path.
    ASSERT_EQ(kernel.ActivateAction("Geometry:Flip Y"), kelvane::Result::Ok);
    EXPECT_EQ(lastHUD(), "Flattened meshes cannot be flipped");

    // A locked active geometry whose name says nothing: the general text.
    flat->SetStringID("Scan");
    flat->SetName("Scan");
    flat->SetLocked(true);
    ASSERT_EQ(kernel.Interface()->InvokeMenuItem("FlipY"), kelvane::Result::Ok);
    EXPECT_EQ(lastHUD(), kNothing);
    // None of the refusals so far may leave an undo step behind.
    EXPECT_EQ(kernel.UndoCount(), 0);

    scene().SetActiveGeometry(nullptr);
    ASSERT_EQ(kernel.ActivateAction("Geometry:Flip X"), kelvane::Result::Ok);
    EXPECT_EQ(lastHUD(), kNothing);
    EXPECT_EQ(kernel.UndoCount(), 0);
}

TEST_F(OrientorTest, ActionPathWithALockedGeometryLeavesTheUndoStackUnchanged) {
    Geometry* g = kelvanetest::addGrid(scene(), 1);
    g->SetStringID("Key");
    scene().SetActiveGeometry(g);
    // The posing skeleton serves as a probe: Posing() turning false shows that the action path has
    // finalized posing.
    auto* skeleton = new stancer::Skeleton;
    skeleton->SetStringID("Rig");
    skeleton->BeginPosing();
    scene().RootNode()->AddChild(skeleton, false);

    // The successful flip comes first to set a baseline of one undo step, against which the
    // refused flip below is measured.
    ASSERT_EQ(kernel.ActivateAction("Geometry:Flip Local X"), kelvane::Result::Ok);
    EXPECT_EQ(kernel.UndoCount(), 1);
    EXPECT_FALSE(skeleton->Posing());
    Geometry* copy = geometryWithID("Key");
    ASSERT_NE(copy, g);

    // The lock goes on the copy, since that is the geometry now found under "Key".
    copy->SetLocked(true);
    skeleton->BeginPosing();
    ASSERT_EQ(kernel.ActivateAction("Geometry:Flip X"), kelvane::Result::Ok);
    EXPECT_EQ(kernel.UndoCount(), 1);
    // A step that was begun and then undone would also leave the undo count at 1, but it would
    // show up here as a redo step.
    EXPECT_EQ(kernel.RedoCount(), 0);
    EXPECT_EQ(geometryWithID("Key"), copy);
    EXPECT_EQ(lastHUD(), kNothing);
    EXPECT_FALSE(skeleton->Posing());  // posing is finalized before the geometry is offered
}

TEST_F(OrientorTest, UnloadingDropsMenuItemsActionsContextMenuAndNodes) {
    Geometry* g = kelvanetest::addGrid(scene(), 1);
    g->SetStringID("U");
    scene().SetActiveGeometry(g);
    // Flips once before unloading, so that the undo history holds work of the plugin. The history
    // must be emptied with the plugin, as its steps depend on code that goes away.
    ASSERT_EQ(kernel.Interface()->InvokeMenuItem("FlipX"), kelvane::Result::Ok);
    ASSERT_EQ(kernel.UnloadPlugin(ORIENTOR_PLUGIN_PATH), kelvane::Result::Ok);
    EXPECT_EQ(kernel.UndoCount(), 0);
    for (char const* id : kItemIDs) EXPECT_EQ(kernel.Interface()->FindMenuItem(id), nullptr);
    // NotFound tells a missing action from a refused flip, which returns Ok.
    EXPECT_EQ(kernel.ActivateAction("Geometry:Flip X"), kelvane::Result::NotFound);
    EXPECT_TRUE(kernel.Interface()->ShowContextMenu(13, "Geometry").empty());
    for (kelvane::Node* n = kelvane::Node::First(); n; n = n->Next())
        EXPECT_FALSE(n->IsKindOf(FlipMapping::StaticClass()) || n->IsKindOf(FlipOperation::StaticClass()));

    // Loaded again, everything is back once.
    ASSERT_EQ(kernel.LoadPlugin(ORIENTOR_PLUGIN_PATH), kelvane::Result::Ok);
    // Nine entries again, not eighteen: a registration left over from the first load would show up
    // as duplicates.
    EXPECT_EQ(kernel.Interface()->ShowContextMenu(13, "Geometry").size(), 9u);
    // The pointer g dates from before the first flip, so the current geometry is looked up by its
    // ID.
    scene().SetActiveGeometry(geometryWithID("U"));
    ASSERT_EQ(kernel.ActivateAction("Geometry:Flip X"), kelvane::Result::Ok);
    EXPECT_EQ(kernel.UndoCount(), 1);
    // One success message comes from the menu flip before unloading and one from the action after
    // reloading, so the HUD log must outlive the plugin.
    EXPECT_EQ(std::count_if(kernel.Interface()->HUDLog().begin(), kernel.Interface()->HUDLog().end(),
                            [](auto const& m) { return m.text == "Flip successfully"; }),
              2);
}
