// Preferences, interface services, the view's software rendering and plug-in loading.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "kelvane_support/KelvaneTestSupport.h"

using namespace kelvane;

TEST(Preferences, RegisteredHiddenAndKeptAcrossRecreation) {
    Application kernel;
    {
        // The extra block limits the lifetime of density, so the checks after it see what remains
        // once the preference object is destroyed.
        Preferences::Integer density("HDensity", "Tiling Plane", "HDensity", "Tiling Plane", 4, true);
        EXPECT_EQ(Preferences::Find("Tiling Plane", "HDensity"), &density);
        density.SetVisible(false);
        density.SetValue(9);
    }
    // Destroying density removed it from the lookup, but its value outlives it: the next object
    // with the same group and name starts at the stored 9, not at its own default of 4.
    EXPECT_EQ(Preferences::Find("Tiling Plane", "HDensity"), nullptr);
    Preferences::Integer again("HDensity", "Tiling Plane", "HDensity", "Tiling Plane", 4, true);
    EXPECT_EQ(again.Value(), 9);
    Preferences::ResetAll();
    EXPECT_EQ(again.Value(), 4);
    EXPECT_TRUE(kernel.Preferences()->RenderOverlays().Value());
}

namespace {

// A global, because the menu callback is a plain function pointer and carries no state. Tests that
// count with it must set it to zero first.
int g_invocations = 0;
void countInvocation() { ++g_invocations; }

// Adds two items to every geometry context menu.
class MenuListener : public Node {
  public:
    void OnNodeEvent(Attribute& a, int type) override {
        MenuManipulator* m = Menu.Value();
        // The event must come from Menu itself, and the pointer may be null. The type name test is
        // what leaves the "Curve" menu empty later on.
        if (&a != &Menu || !m || m->NodeTypeName() != "Geometry") return;
        m->AddItem("Flip Mesh", 8, nullptr, 2, "");
        m->AddItem("Around X", 8, &countInvocation, 2, "Flip Mesh");
    }
    // Constructed with this node as owner, so a change of the connected pointer arrives in
    // OnNodeEvent above.
    AttributePointer<MenuManipulator> Menu{this, ""};
};

}  // namespace

TEST(Interface, MenusContextMenusChoosersAndProgress) {
    Application kernel;
    Interface* ui = kernel.Interface();
    int a = -1, b = -1;
    // The item is invoked by its identifier "Count Item", not by the title "Count".
    ui->AddCallbackMenuItem(Interface::menuCreate, "", "Count", &countInvocation, "Count Item", a, b, false, 0);
    g_invocations = 0;
    EXPECT_EQ(ui->InvokeMenuItem("Count Item"), Result::Ok);
    EXPECT_EQ(ui->InvokeMenuItem("Missing"), Result::NotFound);
    EXPECT_EQ(g_invocations, 1);

    MenuListener listener;
    // The connection lets the listener fill the menu while ShowContextMenu runs, so both items are
    // already in the returned list.
    listener.Menu.Connect(&ui->ContextMenu, false);
    EXPECT_EQ(ui->ShowContextMenu(13, "Geometry").size(), 2u);
    EXPECT_TRUE(ui->ShowContextMenu(13, "Curve").empty());

    ui->ScriptChooserAnswer("/tmp/movie.mov");
    EXPECT_EQ(ui->SaveFileDialog("Save", "/tmp", "*.mov", true, nullptr), "/tmp/movie.mov");
    EXPECT_EQ(ui->GetDirectoryDialog("Choose", "/data"), "");  // no answer left: cancelled
    // The folder passed in is remembered even though this dialog ended without a choice.
    EXPECT_EQ(ui->LastChooserFolder(), "/data");

    // Cancelling depends on the number of steps: still false after none, true after two.
    ui->ScriptCancelAfter(2);
    ui->ProgressStart("Saving frames...", 10, 1.0f, 0);
    EXPECT_FALSE(ui->ProgressCancelled());
    ui->ProgressStep();
    ui->ProgressStep();
    EXPECT_TRUE(ui->ProgressCancelled());
    ui->ProgressEnd();

    ui->HUDMessageShow("hello", 1);
    ASSERT_EQ(ui->HUDLog().size(), 1u);
    EXPECT_EQ(ui->HUDLog()[0].type, 1);
}

TEST(Interface, NoMainWindowWithoutAnApplication) {
    // CTest runs each test in a process of its own; run together, an earlier test made one.
    if (QCoreApplication::instance()) GTEST_SKIP() << "a QApplication already exists in this process";
    Application kernel;
    EXPECT_EQ(kernel.Interface()->MainWindow(), nullptr);
}

TEST(Interface, MainWindowAndHelpButton) {
    // The QApplication has to exist before the main window is requested, as Qt widgets cannot be
    // created without one.
    kelvanetest::app();
    Application kernel;
    QWidget* window = kernel.Interface()->MainWindow();
    ASSERT_NE(window, nullptr);
    // The window is made once; later calls return the same pointer.
    EXPECT_EQ(kernel.Interface()->MainWindow(), window);
    HelpButton button(window, "CreateTurntableHelp", "Help...");
    button.click();
    EXPECT_EQ(kernel.Interface()->HelpRequests(), QStringList{"CreateTurntableHelp"});
}

TEST(ViewPort, RendersTheSceneFromTheCamera) {
    Application kernel;
    kernel.Preferences()->RenderOverlays().SetValue(false);
    Geometry* g = kelvanetest::addGrid(*kernel.Scene(), 2, 100.0f);
    // Two cells of 100 span 0 to 200 in x and y, so a shift of -100 puts the middle of the grid at
    // the origin.
    g->SetTransformation(Matrix::Translation({-100, -100, 0}));  // centred on the origin
    // The caller owns the returned image, hence the unique_ptr; each later reset frees the
    // previous frame.
    std::unique_ptr<Image> frame(kernel.ViewPort()->RenderScene(64, 48, 0, false));
    ASSERT_EQ(frame->Width(), 64);
    // Four bytes per pixel with alpha last: for (32, 24) that is (24 * 64 + 32) * 4 + 3 = 6275.
    // Capturing frame by reference makes the lambda read whichever image is current after a reset.
    auto alpha = [&](int x, int y) { return frame->Pixels()[(std::size_t(y) * 64 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(32, 24), 255);  // the plane faces the camera
    EXPECT_EQ(alpha(0, 0), 0);      // the background was left transparent

    // Looking the other way shows nothing.
    Camera* camera = kernel.Scene()->CurrentCamera();
    camera->Aim({0, 0, 2000}, {0, 1, 0});
    frame.reset(kernel.ViewPort()->RenderScene(64, 48, 0, false));
    EXPECT_EQ(alpha(32, 24), 0);

    // Edge-on (camera in the plane) the plane shrinks to nothing.
    camera->SetPosition({1000, 0, 0});
    camera->Aim({0, 0, 0}, {0, 1, 0});
    // The view from x = 1000 towards the origin runs along -x, so axis 0 points from the target
    // back to the camera.
    EXPECT_FLOAT_EQ(camera->Axis(0).x, 1.0f);
    frame.reset(kernel.ViewPort()->RenderScene(64, 48, 0, false));
    int covered = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) covered += alpha(x, y) != 0;
    // Seen edge-on, the plane can be at most a thin vertical line. One pixel column is 48 pixels,
    // so 64 leaves a little room for rounding.
    EXPECT_LT(covered, 64);

    unsigned char px[8] = {200, 100, 50, 128, 10, 20, 30, 0};
    // The count is in pixels, not bytes. 200 * 128 / 255 is about 100.4 and is stored as 100;
    // alpha 0 turns the second pixel's 10 into 0.
    Image::MultiplyRGBByAlpha_uc4(px, 2);
    EXPECT_EQ(px[0], 100);
    EXPECT_EQ(px[4], 0);
}

TEST(ViewPort, DrawingAFrameFiresTheFrameEvent) {
    Application kernel;
    struct Counter : Node {
        int frames = 0;
        EventGate gate{this, "FrameEvent"};
        void OnNodeEvent(Attribute&, int) override { ++frames; }
    } counter;
    counter.gate.Connect(&kernel.ViewPort()->FrameEvent, false);
    kernel.ViewPort()->SetSize(32, 16);
    kernel.Redraw();
    EXPECT_EQ(kernel.ViewPort()->RedrawRequests(), 1);
    kernel.ViewPort()->DrawFrame();
    // One event after both calls: the redraw request and the explicit draw do not each produce a
    // frame.
    EXPECT_EQ(counter.frames, 1);
    ASSERT_NE(kernel.ViewPort()->LastFrame(), nullptr);
    EXPECT_EQ(kernel.ViewPort()->LastFrame()->Height(), 16);
}

TEST(Plugins, LoadRunsTheInitializerOnceAndUnloadRemovesEverything) {
    Application kernel;
    EXPECT_EQ(kernel.LoadPlugin(SAMPLE_PLUGIN_PATH), Result::Ok);
    // The second load succeeds without running the initializer again, so the attribute stays "1"
    // and one plug-in is listed.
    EXPECT_EQ(kernel.LoadPlugin(SAMPLE_PLUGIN_PATH), Result::Ok);
    EXPECT_EQ(kernel.Scene()->AttributeValue("sampleinit"), "1");
    ASSERT_EQ(kernel.InitializedPlugins().size(), 1u);
    EXPECT_EQ(kernel.InitializedPlugins()[0]->Name(), "Sample");
    ClassDesc const* desc = ClassDesc::Find("SampleNode");
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->Version(), 3);
    EXPECT_TRUE(desc->IsKindOf(TreeNode::StaticClass()));

    EXPECT_EQ(kernel.Interface()->InvokeMenuItem("Sample Item"), Result::Ok);
    EXPECT_EQ(kernel.Scene()->RootNode()->ChildCount(), 1);

    EXPECT_EQ(kernel.UnloadPlugin(SAMPLE_PLUGIN_PATH), Result::Ok);
    // Loads are not counted: a single unload undoes both, and the next one finds nothing to
    // unload.
    EXPECT_EQ(kernel.UnloadPlugin(SAMPLE_PLUGIN_PATH), Result::NotLoaded);
    EXPECT_EQ(ClassDesc::Find("SampleNode"), nullptr);
    EXPECT_EQ(kernel.Interface()->FindMenuItem("Sample Item"), nullptr);
    // The child added by the menu item is gone too; an object whose class lives in a library
    // cannot outlive that library's code.
    EXPECT_EQ(kernel.Scene()->RootNode()->ChildCount(), 0);
}

TEST(Plugins, ClearResultsForFilesThatAreNoPlugins) {
    Application kernel;
    EXPECT_EQ(kernel.LoadPlugin("/nonexistent/libnothing.so"), Result::NotFound);
    // The file exists but is a mesh, not a shared library, so it fails at loading rather than at
    // the path check.
    EXPECT_EQ(kernel.LoadPlugin(QDir(QString(TEST_DATA_DIR)).filePath("bunny.obj")), Result::LoadFailed);
    // This file gets past loading but is no plug-in, which has a result of its own.
    EXPECT_EQ(kernel.LoadPlugin(NOT_A_PLUGIN_PATH), Result::NoPlugin);
}

namespace {

// Counts what the kernel calls; sticky on request.
class CountingAction : public Action {
  public:
    explicit CountingAction(bool sticky) : m_sticky(sticky) { SetStringID("Test:Count"); }
    bool IsSticky() const override { return m_sticky; }
    void OnActivate() override { ++activations; }
    void OnDeactivate() override { ++deactivations; }
    int activations = 0;
    int deactivations = 0;

  private:
    bool m_sticky;
};

}  // namespace

// Actions are found and activated by string ID; a sticky one stays active. An action without an
// on/off state of its own answers false and ignores the setting.
TEST(Actions, FoundAndActivatedByStringID) {
    Application kernel;
    CountingAction plain(false), sticky(true);
    // The constructor gives both instances the same ID; without this change, looking up
    // "Test:Count" would be ambiguous.
    sticky.SetStringID("Test:Sticky");
    kernel.AddAction(&plain);
    kernel.AddAction(&sticky);
    EXPECT_EQ(kernel.FindAction("Test:Count"), &plain);
    EXPECT_EQ(kernel.FindAction("Test:Missing"), nullptr);
    EXPECT_EQ(kernel.ActivateAction("Test:Missing"), Result::NotFound);
    EXPECT_EQ(kernel.ActivateAction("Test:Count"), Result::Ok);
    EXPECT_EQ(kernel.ActivateAction("Test:Sticky"), Result::Ok);
    // One activation plus one deactivation. The sum is read after the sticky action was activated
    // too, so it does not tell at which point the plain one was deactivated.
    EXPECT_EQ(plain.activations + plain.deactivations, 2);
    EXPECT_EQ(sticky.activations, 1);
    EXPECT_EQ(sticky.deactivations, 0);

    Action* action = kernel.FindAction("Test:Count");
    action->SetFlag(true);
    EXPECT_FALSE(action->Flag());
}
