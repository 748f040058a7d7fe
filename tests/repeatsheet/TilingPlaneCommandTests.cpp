// The "Tiling Plane..." command end to end through the framework: registration, dialog,
// preferences, the two geometries it makes and the view hint; the dialog and its preview.
#include <QFrame>
#include <QImage>

#include "RepeatsheetFixture.h"

using kelvane::Vector;

namespace {

int pref(char const* name) { return kelvane::Preferences::Find("Tiling Plane", name)->AsAttribute().ValueAsString().toInt(); }
QString prefText(char const* name) { return kelvane::Preferences::Find("Tiling Plane", name)->AsAttribute().ValueAsString(); }

kelvane::Geometry* geometryNamed(kelvane::Scene& scene, QString const& name) {
    for (int i = 0; i < scene.GeometryCount(); ++i)
        if (scene.GetGeometry(i)->Name() == name) return scene.GetGeometry(i);
    return nullptr;
}

}  // namespace

TEST_F(RepeatsheetTest, RegistersItsMenuItemHiddenPreferencesAndNodeClass) {
    ASSERT_EQ(kernel.InitializedPlugins().size(), 1u);
    kelvane::Plugin const* plugin = kernel.InitializedPlugins()[0];
    EXPECT_EQ(plugin->Name(), "Repeatsheet");
    EXPECT_EQ(plugin->Description(), "Tiling plane for sculpting and painting");
    EXPECT_EQ(plugin->Author(), "Quillon");
    EXPECT_FALSE(plugin->BuildDate().isEmpty());
    kelvane::Interface::MenuItem const* item = kernel.Interface()->FindMenuItem("Create Tiling Plane");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->menu, kelvane::Interface::menuCreate);
    EXPECT_EQ(item->label, "Tiling Plane...");
    EXPECT_EQ(item->position, -1);
    for (char const* name : {"Create Target", "HDensity", "VDensity", "Orientation", "HRepeat", "VRepeat"}) {
        kelvane::PreferenceEntry* p = kelvane::Preferences::Find("Tiling Plane", name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_FALSE(p->AsAttribute().Visible()) << name;
    }
    EXPECT_EQ(prefText("Create Target"), "true");
    EXPECT_EQ(pref("HRepeat"), 3);
    kelvane::ClassDesc const* desc = kelvane::ClassDesc::Find("TileablePlane");
    ASSERT_EQ(desc, TileablePlane::StaticClass());
    EXPECT_EQ(desc->Version(), 2);
    EXPECT_TRUE(desc->IsKindOf(kelvane::TreeNode::StaticClass()));
}

TEST_F(RepeatsheetTest, CommandBuildsThePlaneAndItsExtractionTargetFromTheDialog) {
    runCommand([](QDialog& d) {
        setWidgets(d, {3, 2, 4, 2, 1, true});  // H != V and h != v, XZ, target on
        press(d, "Create Tiling Plane");
    });
    ASSERT_EQ(scene().GeometryCount(), 2);
    kelvane::Geometry* plane = geometryNamed(scene(), "Tiling plane");
    kelvane::Geometry* target = geometryNamed(scene(), "Extraction Target");
    ASSERT_TRUE(plane && target);

    // The plane: 12 x 4 quads, 3 x 2 tiles of 4 x 2, in XZ: vertex (i, j) at (300 - 50 j, 0, 50 (i - 2)).
    kelvane::SubdivisionLevel* level = plane->ActiveLevel();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->VertexCount(), 65);
    EXPECT_EQ(level->FaceCount(), 48);
    EXPECT_EQ(level->TCCount(), 90);
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 12; ++j)
            ASSERT_EQ(level->VertexPosition(i * 13 + j), Vector(300.0f - 50.0f * j, 0.0f, 50.0f * (i - 2))) << i << "," << j;
    auto* node = static_cast<TileablePlane*>(plane->ChildByClass(TileablePlane::StaticClass(), false));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Name(), "Tiling Plane");
    EXPECT_EQ(node->Plane.Value(), level);
    EXPECT_FALSE(node->Plane.PointsDirectly());
    EXPECT_EQ((std::vector<int>{node->HRepeat(), node->VRepeat(), node->HDensity(), node->VDensity()}),
              (std::vector<int>{3, 2, 4, 2}));
    EXPECT_TRUE(plane->Visible());
    EXPECT_FALSE(plane->Locked());

    // The target: hidden, locked, no node, the layout on tile 1 only.
    EXPECT_FALSE(target->Visible());
    EXPECT_TRUE(target->Locked());
    ASSERT_NE(target->ActiveLevel(), nullptr);
    EXPECT_FALSE(target->ActiveLevel()->Visible());
    EXPECT_EQ(target->ChildByClass(TileablePlane::StaticClass(), false), nullptr);
    EXPECT_EQ(target->ActiveLevel()->VertexCount(), 65);
    EXPECT_EQ(target->ActiveLevel()->TC(15 + 4), (std::array<float, 2>{1.0f, 0.0f}));  // tile 1, corner (0, 4)
    EXPECT_EQ(target->ActiveLevel()->TC(4), (std::array<float, 2>{0.0f, 0.0f}));       // tile 0

    // The six preferences hold the dialog's values.
    EXPECT_EQ(prefText("Create Target"), "true");
    EXPECT_EQ((std::vector<int>{pref("HDensity"), pref("VDensity"), pref("Orientation"), pref("HRepeat"), pref("VRepeat")}),
              (std::vector<int>{4, 2, 1, 3, 2}));

    // The default camera looks along -Z: an XZ plane is seen edge-on, so the hint is shown.
    ASSERT_EQ(kernel.Interface()->HUDLog().size(), 1u);
    EXPECT_EQ(kernel.Interface()->HUDLog()[0].text, "Rotate the view to see the front of the new Tiling Plane");
    EXPECT_EQ(kernel.Interface()->HUDLog()[0].type, 1);

    // Sculpting the plane repeats on every tile (XZ: tiles 200 apart along -x, 100 along z), as one
    // undo step.
    std::vector<Vector> const start = positions(*level);
    std::uint32_t const vertex = 1 * 13 + 6;  // inside the middle tile of the first tile row
    sculpt(*level, vertex, {3, 4, 5});
    std::vector<Vector> const expected = expectedAfterEdit(start, vertex, {3, 4, 5}, 3, 2, {-200, 0, 0}, {0, 0, 100});
    int moved = 0;
    for (int v = 0; v < level->VertexCount(); ++v) {
        ASSERT_EQ(level->VertexPosition(v), expected[v]) << v;
        moved += expected[v] != start[v];
    }
    EXPECT_EQ(moved, 6);
    kernel.Undo();
    for (int v = 0; v < level->VertexCount(); ++v) ASSERT_EQ(level->VertexPosition(v), start[v]) << v;

    // The frame shows the plane once the camera looks down on it.
    kelvane::Camera* camera = scene().CurrentCamera();
    camera->SetPosition({0, 1000, 1});
    camera->Aim({0, 0, 0}, {0, 1, 0});
    kernel.Preferences()->RenderOverlays().SetValue(false);
    std::unique_ptr<kelvane::Image> frame(kernel.ViewPort()->RenderScene(40, 40, 0, false));
    EXPECT_EQ(frame->Pixels()[(20 * 40 + 20) * 4 + 3], 255);
}

TEST_F(RepeatsheetTest, FillsTheDialogFromThePreferencesAndCancelStoresNothing) {
    kelvane::Preferences::Find("Tiling Plane", "HDensity")->AsAttribute().SetValueFromString("7");
    kelvane::Preferences::Find("Tiling Plane", "Create Target")->AsAttribute().SetValueFromString("false");
    DialogValues seen{};
    runCommand([&](QDialog& d) {
        seen.hDensity = d.findChild<QSpinBox*>("HDensity")->value();
        seen.target = d.findChild<QCheckBox*>("CreateTarget")->isChecked();
        setWidgets(d, {5, 5, 9, 9, 2, true});
        press(d, "Cancel");
    });
    EXPECT_EQ(seen.hDensity, 7);
    EXPECT_FALSE(seen.target);
    EXPECT_EQ(scene().GeometryCount(), 0);
    EXPECT_EQ(pref("HDensity"), 7);
    EXPECT_EQ(prefText("Create Target"), "false");
    EXPECT_EQ(pref("HRepeat"), 3);
    EXPECT_EQ(pref("Orientation"), 0);
    EXPECT_TRUE(kernel.Interface()->HUDLog().empty());
}

TEST_F(RepeatsheetTest, AcceptingStoresAllSixPreferencesEvenWhenUnchanged) {
    int stores = 0;
    struct Counter : kelvane::Node {
        int* n;
        kelvane::AttributeInstance<bool> follower{this, "f"};
        void OnNodeEvent(kelvane::Attribute&, int) override { ++*n; }
    } counter;
    counter.n = &stores;
    counter.follower.Connect(&kelvane::Preferences::Find("Tiling Plane", "Create Target")->AsAttribute(), false);
    runCommand([](QDialog& d) { press(d, "Create Tiling Plane"); });
    EXPECT_EQ(stores, 1);  // written (and announced) although it kept its value
    EXPECT_EQ(prefText("Create Target"), "true");
    EXPECT_EQ(scene().GeometryCount(), 2);
}

TEST_F(RepeatsheetTest, AnOrientationPreferenceOutOfRangeIsClamped) {
    for (auto [stored, used] : {std::pair{5, 2}, std::pair{-1, 0}}) {
        kelvane::Preferences::Find("Tiling Plane", "Orientation")->AsAttribute().SetValueFromString(QString::number(stored));
        int index = -2;
        runCommand([&](QDialog& d) {
            index = d.findChild<QComboBox*>("Orientation")->currentIndex();
            press(d, "Create Tiling Plane");
        });
        EXPECT_EQ(index, used);
        EXPECT_EQ(pref("Orientation"), used);
        kelvane::Geometry* g = geometryNamed(scene(), "Tiling plane");
        ASSERT_NE(g, nullptr);
        EXPECT_NE(g->ActiveLevel()->BoxMin(), g->ActiveLevel()->BoxMax());  // not collapsed to a point
        scene().DeleteGeometry(g);
        scene().DeleteGeometry(geometryNamed(scene(), "Extraction Target"));
    }
}

TEST(RotateHint, ShownWhenThePlaneIsSeenFlatOrFromBehind) {
    // cos(72 degrees) in double lies between these two floats.
    float const above = 0.30901700f, below = std::nextafter(above, 0.0f);
    ASSERT_GT(double(above), std::cos(1.2566370801612687));
    ASSERT_LT(double(below), std::cos(1.2566370801612687));
    struct Case {
        Vector axis;
        int orientation;
        bool hint;
    } const cases[] = {
        {{0, 0, 1}, 0, false},  // straight at the front of XY
        {{0, 0, -1}, 0, true},  // from behind
        {{0, 0, 1}, 1, true},   // XZ edge-on
        {{0, 1, 0}, 1, false},
        {{1, 0, 0}, 2, false},
        {{std::sqrt(1 - above * above), 0, above}, 0, false},
        {{std::sqrt(1 - below * below), 0, below}, 0, true},
    };
    for (Case const& c : cases)
        EXPECT_EQ(TilingPlaneNeedsRotateHint(c.axis, c.orientation), c.hint) << c.axis.x << "," << c.axis.y << "," << c.axis.z;
}

TEST_F(RepeatsheetTest, DialogWidgetsRangesAndDefaults) {
    TileablePlaneDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Create Tiling Plane");
    struct Box {
        char const* name;
        int initial, maximum;
    } const boxes[] = {{"HDensity", 4, 99}, {"VDensity", 4, 99}, {"HRepeat", 3, 7}, {"VRepeat", 3, 7}};
    for (Box const& b : boxes) {
        auto* spin = dialog.findChild<QSpinBox*>(b.name);
        ASSERT_NE(spin, nullptr) << b.name;
        EXPECT_EQ(spin->value(), b.initial);
        spin->setValue(0);
        EXPECT_EQ(spin->value(), 1);
        spin->setValue(b.maximum + 1);
        EXPECT_EQ(spin->value(), b.maximum);
    }
    EXPECT_EQ(dialog.HRepeat(), 7);
    // A missing spin box reads as 1, and the preview still paints.
    delete dialog.findChild<QSpinBox*>("HRepeat");
    EXPECT_EQ(dialog.HRepeat(), 1);
    EXPECT_FALSE(dialog.grab().isNull());
    EXPECT_EQ(dialog.findChild<QComboBox*>("Orientation")->count(), 3);
    EXPECT_FALSE(dialog.findChild<QCheckBox*>("CreateTarget")->isChecked());
}

TEST(PreviewLayout, SquareQuadsCentredBoxAndOneBoundaryPerTileEdge) {
    TilePreviewLayout const defaults = TilePreviewLayout::Compute(3, 3, 4, 4);
    EXPECT_EQ(defaults.left, 0.0f);
    EXPECT_EQ(defaults.bottom, 1.0f);
    EXPECT_EQ(defaults.rowBoundaries.size(), 4u);
    EXPECT_EQ(defaults.columnBoundaries.size(), 4u);
    EXPECT_GE(defaults.horizontalLines.size(), 13u);  // 12 quads: 13 lines, tile edges may repeat

    TilePreviewLayout const wide = TilePreviewLayout::Compute(3, 1, 4, 4);
    EXPECT_NEAR(wide.top, 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(wide.bottom, 2.0f / 3.0f, 1e-6f);
    EXPECT_EQ(wide.left, 0.0f);
    EXPECT_EQ(wide.columnBoundaries.size(), 4u);
    EXPECT_EQ(wide.rowBoundaries.size(), 2u);

    for (int H = 1; H <= 7; ++H)
        for (int h : {1, 3, 7, 99}) {
            TilePreviewLayout const l = TilePreviewLayout::Compute(H, 8 - H, h, 100 - h);
            ASSERT_EQ(l.columnBoundaries.size(), std::size_t(H + 1)) << H << " " << h;
            ASSERT_EQ(l.rowBoundaries.size(), std::size_t(8 - H + 1)) << H << " " << h;
        }
}

TEST_F(RepeatsheetTest, PreviewDrawsTilesWithThePictureOrTheFillColour) {
    for (bool withPicture : {true, false}) {
        kernel.SetDataDirectory(withPicture ? REPEATSHEET_DATA_DIR : "/nonexistent");
        TileablePlaneDialog dialog(nullptr);
        ASSERT_NE(dialog.findChild<TileablePlanePreview*>(), nullptr);
        auto* preview = new TileablePlanePreview(&dialog);  // outside the dialog's layout, sized freely
        EXPECT_EQ(preview->HasPicture(), withPicture);
        preview->resize(300, 200);  // wider than tall: the square is centred horizontally
        QImage const shot = preview->grab().toImage();
        // A 298 x 198 area inside the (invisible) one-pixel frame: a 198-pixel square from x = 51.
        EXPECT_EQ(preview->X(0.0f), 51);
        EXPECT_EQ(preview->Y(1.0f), 199);
        // Near the centre of the middle tile of the default 3 x 3 layout, off the grid lines.
        QColor const centre = shot.pixelColor(155, 105);
        QColor const fill(193, 158, 132);
        if (withPicture) EXPECT_NE(centre, fill);
        else EXPECT_EQ(centre, fill);
        EXPECT_NE(shot.pixelColor(10, 100), fill);  // left of the square
    }
}
