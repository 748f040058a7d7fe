// The "Create Turntable Movie..." command end to end through the framework: registration, the
// dialog, the choosers, recording, the real ffmpeg and the clean-up.
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <cmath>

#include "TurntableFixture.h"

using kelvane::Vector;

namespace {

// Remembers each value a boolean preference is set to.
struct PreferenceWatch : kelvane::Node {
    // One entry is added for each event, in order, so the list shows repeated switches as well as
    // the final state.
    std::vector<bool> values;
    // Being owned by this node, the attribute reports its changes to OnNodeEvent. It takes its
    // value from whichever preference a test connects it to.
    kelvane::AttributeInstance<bool> follower{this, "follower"};
    // Both arguments are ignored because follower is the only attribute declared here. The value
    // is read at the moment of the event, before a later change can replace it.
    void OnNodeEvent(kelvane::Attribute&, int) override { values.push_back(follower.Value()); }
};

// The render log also holds the dialog's preview renders, whose longer side is 800 pixels.
// Filtering by the frame size leaves just the recorded frames, for example 320 x 240 against a
// preview of 800 x 600.
std::vector<kelvane::ViewPort::Render> rendersOfSize(int width, int height) {
    std::vector<kelvane::ViewPort::Render> out;
    for (auto const& r : kelvane::Kernel()->ViewPort()->RenderLog())
        if (r.width == width && r.height == height) out.push_back(r);
    return out;
}

// The frame numbers are padded with zeros, so sorting by name also sorts by frame number.
QStringList framesIn(QString const& folder) {
    return QDir(folder).entryList({"frame_*.png"}, QDir::Files, QDir::Name);
}

}  // namespace

TEST_F(TurntableTest, RegistersItsMenuItemAndAction) {
    // A fatal check, since element 0 is read on the next line and must exist.
    ASSERT_EQ(kernel.InitializedPlugins().size(), 1u);
    kelvane::Plugin const* plugin = kernel.InitializedPlugins()[0];
    EXPECT_EQ(plugin->Name(), "Turntable");
    EXPECT_EQ(plugin->Description(), "Create a turntable animation");
    EXPECT_EQ(plugin->Author(), "Quillon");
    EXPECT_FALSE(plugin->WebAddress().isEmpty());
    EXPECT_FALSE(plugin->BuildDate().isEmpty());
    // The lookup text has no trailing dots, while the label checked below does.
    kelvane::Interface::MenuItem const* item = ui().FindMenuItem("Create Turntable Movie");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->menu, kelvane::Interface::menuRender);
    EXPECT_EQ(item->label, "Create Turntable Movie...");
    EXPECT_EQ(item->position, -1);
    EXPECT_EQ(item->group, -1);
    kelvane::ClassDesc const* desc = kelvane::ClassDesc::Find("CreateTurntableAction");
    ASSERT_NE(desc, nullptr);
    EXPECT_TRUE(desc->IsKindOf(kelvane::Action::StaticClass()));
    EXPECT_EQ(desc->Version(), 0);

    // The action's on/off state is the one the host reads and sets through its own action type.
    kelvane::Action* action = kernel.FindAction("CreateTurntableAction");
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->Flag());
    // The flag is cleared through one pointer and read through a fresh lookup, which shows that
    // both reach the same state. It is set again before the action is run.
    action->SetFlag(false);
    EXPECT_FALSE(kernel.FindAction("CreateTurntableAction")->Flag());
    action->SetFlag(true);
    EXPECT_TRUE(action->Flag());

    // The action runs the command: its dialog opens (and is cancelled here).
    bool opened = false;
    // The step must be in place before ActivateAction, which does not return until the dialog
    // closes. ModalScript's timer calls the step from inside the dialog's own event loop.
    ModalScript script({[&](QWidget& w) {
        opened = qobject_cast<TurntableDialog*>(&w) != nullptr;
        qobject_cast<QDialog*>(&w)->reject();
    }});
    EXPECT_EQ(kernel.ActivateAction("CreateTurntableAction"), kelvane::Result::Ok);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(ui().HUDLog().empty());
}

TEST_F(TurntableTest, RecordsAQuickTimeMovieIntoAnOddlyNamedPathWithTheRealFfmpeg) {
    // The wrapper notes its arguments and folder and copies the frames before it hands over to the
    // real ffmpeg. Those notes are the only view of the recording folder, which is gone once the
    // command returns.
    writeLoggingFfmpeg();
    // The box's centre is 300 units away from the Y axis, so a camera that circled the box instead
    // of the axis would miss the positions expected below.
    addBox(scene(), {300, 100, 0}, 40);
    kelvane::Camera& camera = *scene().CurrentCamera();
    // From (0, 500, 1000) towards (0, 100, 0) the line of sight meets the Y axis at height 100,
    // which makes the pivot known in advance.
    camera.SetPosition({0, 500, 1000});
    camera.Aim({0, 100, 0}, {0, 1, 0});
    // The position and axes are copied before the command moves the camera, for the exact
    // comparison at the end.
    Vector const p = camera.Position(), a0 = camera.Axis(0), a1 = camera.Axis(1), a2 = camera.Axis(2);
    PreferenceWatch watch;
    // Connected before the command starts, so that switching the overlays off and on again are
    // both seen.
    watch.follower.Connect(&kernel.Preferences()->RenderOverlays(), false);

    // Quotes, a semicolon, $( ), # and % mean something to a shell, a URL or a format string. The
    // name survives only if it is passed on as one unchanged argument.
    QString const chosen = QDir(movieDir).filePath("turn \"table\" #1; $(x) it's 50%");  // no extension
    QString const movie = chosen + ".mov";
    ui().ScriptChooserAnswer(chosen);
    ModalScript script({choose({})});
    // The call returns after the dialog, the recording and the encoding are over, so the answer
    // and the script have to be prepared first and the results can be read straight away.
    ASSERT_EQ(ui().InvokeMenuItem("Create Turntable Movie"), kelvane::Result::Ok);
    ASSERT_EQ(script.Done(), 1);

    // ffmpeg got exactly these arguments, in the recording folder, with the frames there.
    EXPECT_EQ(loggedArguments(), (QStringList{"-nostdin", "-r", "15", "-i", "frame_%04d.png", "-f", "mov", "-y", "-r",
                                              "15", "-s", "320x240", "-pix_fmt", "yuv420p", movie}));
    QFile cwd(QDir(logDir).filePath("cwd.txt"));
    ASSERT_TRUE(cwd.open(QIODevice::ReadOnly));
    QString const recordingFolder = QString::fromUtf8(cwd.readAll()).trimmed();
    // The wrapper's pwd gives the folder; its parent is compared with the temporary folder's
    // canonical path, in which symbolic links are resolved.
    EXPECT_EQ(QFileInfo(recordingFolder).path(), QDir(tempDir).canonicalPath());
    EXPECT_TRUE(QFileInfo(recordingFolder).fileName().startsWith("kelvane-turntable.")) << recordingFolder.toStdString();
    // These are the copies made by the wrapper, as the originals have been removed by now.
    QStringList const frames = framesIn(logDir + "/frames");
    ASSERT_EQ(frames.size(), 8);
    for (int i = 0; i < 8; ++i) {
        // The fixed "000" before the digit is right just for single-digit frame numbers, which 0
        // to 7 are.
        EXPECT_EQ(frames[i], QString("frame_000%1.png").arg(i));
        QImage const frame(QDir(logDir + "/frames").filePath(frames[i]));
        EXPECT_EQ(frame.size(), QSize(320, 240)) << i;
    }

    // The movie itself.
    QMap<QString, QString> const probe = probeMovie(movie);
    EXPECT_EQ(probe.value("codec_name"), "h264");
    EXPECT_EQ(probe.value("width"), "320");
    EXPECT_EQ(probe.value("height"), "240");
    // ffprobe counts these frames by reading the stream, so a movie with a correct header but lost
    // frames would fail here.
    EXPECT_EQ(probe.value("nb_read_frames"), "8");
    EXPECT_EQ(probe.value("r_frame_rate"), "15/1");
    EXPECT_EQ(probe.value("pix_fmt"), "yuv420p");

    // Nothing is left in the temporary folder; the HUD tells the story; the movie is opened.
    EXPECT_TRUE(temporaryLeftovers().isEmpty()) << temporaryLeftovers().join(", ").toStdString();
    EXPECT_EQ(hudTexts(), (QStringList{"Turntable frames have been saved.", "Compiling movie file...",
                                       "Movie file was created successfully."}));
    for (auto const& m : ui().HUDLog()) EXPECT_EQ(m.type, 1);
    ASSERT_EQ(urls.urls.size(), 1);
    EXPECT_EQ(urls.urls[0], QUrl::fromLocalFile(movie));
    // Going back to a local path proves that # and % were encoded. In a URL made from the bare
    // text, # would start a fragment and cut the name short.
    EXPECT_EQ(urls.urls[0].toLocalFile(), movie);
    EXPECT_EQ(TurntableRememberedSettings().lastFolder, movieDir);

    // The camera circled the Y axis in 45-degree steps, looking at the pivot (0, 100, 0) where
    // its line of sight met the axis, and is back exactly where it was.
    std::vector<kelvane::ViewPort::Render> const renders = rendersOfSize(320, 240);
    // Fatal, because the loop below indexes all eight renders.
    ASSERT_EQ(renders.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        double const angle = i * M_PI / 4;
        // The radius is the camera's horizontal distance of 1000 from the axis, and the height
        // stays at 500. Frame 1, at 45 degrees, is at about (707.1, 500, 707.1), and frame 2 at
        // (1000, 500, 0).
        Vector const expected(float(1000 * std::sin(angle)), 500, float(1000 * std::cos(angle)));
        Vector const at = renders[i].position;
        EXPECT_NEAR((at - expected).Length(), 0.0f, 1e-3f) << i;
        // Axis 0 points from the pivot back to the camera. For frame 0 that is (0, 400, 1000)
        // divided by its length of about 1077, or roughly (0, 0.371, 0.928).
        Vector const back = (expected - Vector(0, 100, 0)).Normalized();
        EXPECT_NEAR((renders[i].axes[0] - back).Length(), 0.0f, 1e-5f) << i;
        EXPECT_NEAR(renders[i].axes[2].y, 0.0f, 1e-6f) << i;  // the right axis stays level
    }
    // Compared without a tolerance: turning the camera through a full circle could leave rounding
    // errors, so its saved state has to be put back.
    EXPECT_EQ(camera.Position(), p);
    EXPECT_EQ(camera.Axis(0), a0);
    EXPECT_EQ(camera.Axis(1), a1);
    EXPECT_EQ(camera.Axis(2), a2);
    // The floor grid was off while recording, and is back on.
    EXPECT_EQ(watch.values, (std::vector<bool>{false, true}));
    // The two recorded values show the change, and this one shows that the preference itself ended
    // up on.
    EXPECT_TRUE(kernel.Preferences()->RenderOverlays().Value());
}

TEST_F(TurntableTest, CancellingAMovieAtFrameFiveLeavesNothingBehind) {
    writeLoggingFfmpeg();
    addBox(scene(), {0, 0, 0}, 100);
    ui().ScriptChooserAnswer(QDir(movieDir).filePath("cancelled.mov"));
    // Cancelling after five renders stops the run with frames 0 to 4 made out of eight, so there
    // are files to clean up.
    ui().ScriptCancelAfter(5);
    ModalScript script({choose({})});
    ui().InvokeMenuItem("Create Turntable Movie");
    EXPECT_EQ(rendersOfSize(320, 240).size(), 5u);
    // One message is expected, so the "frames have been saved" text must not appear on a cancelled
    // run.
    EXPECT_EQ(hudTexts(), QStringList{"Turntable creation cancelled"});
    EXPECT_TRUE(loggedArguments().isEmpty());  // ffmpeg never ran
    EXPECT_FALSE(QFileInfo::exists(QDir(movieDir).filePath("cancelled.mov")));
    EXPECT_TRUE(temporaryLeftovers().isEmpty()) << temporaryLeftovers().join(", ").toStdString();
    EXPECT_TRUE(urls.urls.isEmpty());
}

TEST_F(TurntableTest, FileSequenceKeepsItsFramesAndLeavesForeignFilesAlone) {
    addBox(scene(), {0, 0, 0}, 100);
    struct Case {
        char const* name;
        // A value of -1 lets the run finish. With 5 the run stops after frames 0 to 4 and never
        // reaches frame_0006.png.
        int cancelAfter;
        // Without foreign files the folder ends up empty after cancelling, which is the case where
        // a clean-up might be tempted to remove the folder too.
        bool foreignFiles;
    } const cases[] = {{"complete", -1, true}, {"cancelled", 5, true}, {"cancelled-empty", 5, false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        QString const folder = QDir(base).filePath(QString("frames %1").arg(c.name));
        ASSERT_TRUE(QDir().mkpath(folder));
        if (c.foreignFiles) {
            // frame_0006.png has a name this run would use, and frame_0042.png fits the pattern
            // but lies beyond the eight frames. Deleting by pattern instead of by the frames
            // really written would lose both on a cancelled run.
            for (char const* name : {"notes.txt", "frame_0006.png", "frame_0042.png"}) {
                QFile f(QDir(folder).filePath(name));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("the user's");
            }
        }
        // All three cases share one kernel, so messages from the previous case would otherwise be
        // counted again.
        ui().ClearHUDLog();
        ui().ScriptChooserAnswer(folder);
        ui().ScriptCancelAfter(c.cancelAfter);
        ModalScript script({choose({.format = TurntableSettings::formatFileSequence})});
        ui().InvokeMenuItem("Create Turntable Movie");
        EXPECT_EQ(ui().LastChooserTitle(), "Choose a folder to hold the frames");
        ASSERT_TRUE(QDir(folder).exists());  // the user's folder is never removed
        QStringList const left = QDir(folder).entryList(QDir::Files, QDir::Name);
        if (c.cancelAfter < 0) {
            EXPECT_EQ(hudTexts(), QStringList{"Turntable frames have been saved."});
            // Eight recorded frames plus the two foreign files; the foreign frame_0006.png shares
            // its name with a recorded one, which makes ten entries and not eleven.
            EXPECT_EQ(left, (QStringList{"frame_0000.png", "frame_0001.png", "frame_0002.png", "frame_0003.png",
                                         "frame_0004.png", "frame_0005.png", "frame_0006.png", "frame_0007.png",
                                         "frame_0042.png", "notes.txt"}));
            EXPECT_EQ(QImage(QDir(folder).filePath("frame_0006.png")).size(), QSize(320, 240));  // replaced by this run
        } else if (c.foreignFiles) {
            EXPECT_EQ(hudTexts(), QStringList{"Turntable creation cancelled"});
            // Frames 0 to 4 were written and then removed, while the three files that were there
            // before remain.
            EXPECT_EQ(left, (QStringList{"frame_0006.png", "frame_0042.png", "notes.txt"}));
        } else {
            EXPECT_TRUE(left.isEmpty());
        }
    }
    // The last folder for the choosers stays where it was: the host's data folder.
    EXPECT_EQ(TurntableRememberedSettings().lastFolder, kernel.DataDirectory());
    EXPECT_TRUE(temporaryLeftovers().isEmpty());
}

TEST_F(TurntableTest, AMissingFfmpegIsReportedBeforeAnythingIsRendered) {
    ShownMessage seen;
    // No ffmpeg is put into the application folder in this test, so the dialog is followed by a
    // message box and the script needs a step for each.
    ModalScript script({choose({}), acknowledge(seen)});
    ui().InvokeMenuItem("Create Turntable Movie");
    ASSERT_EQ(script.Done(), 2);
    EXPECT_EQ(seen.title, "ffmpeg not found");
    EXPECT_EQ(seen.text, "The ffmpeg binary is not installed in the Kelvane application directory. Please select the "
                         "\"File Sequence\" format to save the recorded frames.");
    EXPECT_EQ(seen.icon, int(QMessageBox::Critical));
    // An empty title means no chooser was opened, so the check for ffmpeg comes before the
    // question for a file name.
    EXPECT_TRUE(ui().LastChooserTitle().isEmpty());  // no file was asked for
    EXPECT_TRUE(rendersOfSize(320, 240).empty());
    EXPECT_TRUE(ui().HUDLog().empty());
    EXPECT_TRUE(temporaryLeftovers().isEmpty());
}

TEST_F(TurntableTest, SizesAreMadeEvenAndOversizedFramesAreRefused) {
    // 1001 x 751 typed: the frames are 1002 x 752; the dialog switched to "Custom".
    QString const folder = QDir(base).filePath("odd");
    ASSERT_TRUE(QDir().mkpath(folder));
    ui().ScriptChooserAnswer(folder);
    // A preset of -1 makes the step type the sizes. Odd values go up to the next even number: 1001
    // becomes 1002 and 751 becomes 752.
    ModalScript script({choose({.preset = -1, .width = 1001, .height = 751, .format = TurntableSettings::formatFileSequence})});
    ui().InvokeMenuItem("Create Turntable Movie");
    // Frame 7 is the last of eight, so its presence also shows that the recording ran to its end.
    EXPECT_EQ(QImage(QDir(folder).filePath("frame_0007.png")).size(), QSize(1002, 752));
    EXPECT_EQ(TurntableRememberedSettings().preset, TurntableDialog::kCustomPreset);
    // The even width is remembered, not the typed 1001.
    EXPECT_EQ(TurntableRememberedSettings().width, 1002);

    // 15000 x 15000 with antialiasing would need a 60000-pixel square image: refused up front.
    kernel.ViewPort()->ClearRenderLog();
    ShownMessage seen;
    // 15000 is the largest size the fields accept, so Create is enabled and the refusal has to
    // come from the command. Antialiasing multiplies each side by four: 4 x 15000 = 60000.
    ModalScript tooLarge({choose({.preset = -1, .width = 15000, .height = 15000, .antialias = true}), acknowledge(seen)});
    ui().InvokeMenuItem("Create Turntable Movie");
    ASSERT_EQ(tooLarge.Done(), 2);
    EXPECT_EQ(seen.title, "Frame size too large");
    // The message quotes the size the user typed rather than the enlarged one.
    EXPECT_TRUE(seen.text.contains("15000 x 15000")) << seen.text.toStdString();
    EXPECT_TRUE(rendersOfSize(60000, 60000).empty());
}

TEST_F(TurntableTest, ThePresetActualSizeFollowsTheViewAndTheFirstChooserOpensInTheDataFolder) {
    // Without ffmpeg the command would stop with a message before reaching the save chooser tested
    // below.
    linkRealFfmpeg();
    kernel.ViewPort()->SetSize(200, 100);
    int seenWidth = 0;
    ModalScript script({[&](QWidget& w) {
        seenWidth = w.findChild<QLineEdit*>("Width")->text().toInt();
        qobject_cast<QDialog*>(&w)->reject();  // cancelled: no chooser
    }});
    ui().InvokeMenuItem("Create Turntable Movie");
    EXPECT_EQ(seenWidth, 200);
    // The view's width is remembered even though the dialog was rejected.
    EXPECT_EQ(TurntableRememberedSettings().width, 200);
    EXPECT_TRUE(ui().LastChooserTitle().isEmpty());

    // A cancelled save chooser: nothing recorded, the chooser opened in the data folder.
    kernel.ViewPort()->SetSize(300, 200);
    // No chooser answer is scripted in this test, so pressing Create leads to a chooser that comes
    // back cancelled.
    ModalScript accept({[&](QWidget& w) {
        seenWidth = w.findChild<QLineEdit*>("Width")->text().toInt();
        pressCreate(*qobject_cast<QDialog*>(&w));
    }});
    ui().InvokeMenuItem("Create Turntable Movie");
    EXPECT_EQ(seenWidth, 300);
    EXPECT_EQ(ui().LastChooserTitle(), "Save Turntable Movie File");
    EXPECT_EQ(ui().LastChooserFolder(), kernel.DataDirectory());
    // The preview is rendered larger than 300 x 200, so a match here could only be a recorded
    // frame.
    EXPECT_TRUE(rendersOfSize(300, 200).empty());
    EXPECT_TRUE(temporaryLeftovers().isEmpty());
}

TEST_F(TurntableTest, FramesGoToTheScratchFolderWhenTheTemporaryFolderCannotTakeThem) {
    writeLoggingFfmpeg();
    // This points to a folder that was never created, replacing the value set by SetUp. TearDown
    // puts the original environment back.
    qputenv("TMPDIR", QFile::encodeName(QDir(tempDir).filePath("missing")));
    QString const movie = QDir(movieDir).filePath("scratch.mov");

    // No scratch folder either: the command stops with a message, nothing is recorded.
    ShownMessage seen;
    ui().ScriptChooserAnswer(movie);
    ModalScript failing({choose({}), acknowledge(seen)});
    ui().InvokeMenuItem("Create Turntable Movie");
    // The second step is the error box, so two completed steps show that the failure was reported.
    ASSERT_EQ(failing.Done(), 2);
    EXPECT_EQ(seen.title, "Unable to create directory");
    EXPECT_EQ(seen.text, "Kelvane was unable to create a temporary folder for saving turntable frames");
    EXPECT_TRUE(rendersOfSize(320, 240).empty());

    // With the scratch folder set, the frames go there and are cleaned up after the movie.
    QString const scratch = QDir(base).filePath("scratch");
    ASSERT_TRUE(QDir().mkpath(scratch));
    kernel.Preferences()->ScratchFolder().SetValue(scratch);
    ui().ScriptChooserAnswer(movie);
    ModalScript working({choose({})});
    ui().InvokeMenuItem("Create Turntable Movie");
    // The log is not cleared between the two runs, so the last message is the one to look at.
    EXPECT_EQ(ui().HUDLog().back().text, "Movie file was created successfully.");
    EXPECT_EQ(probeMovie(movie).value("nb_read_frames"), "8");
    QFile cwd(QDir(logDir).filePath("cwd.txt"));
    ASSERT_TRUE(cwd.open(QIODevice::ReadOnly));
    // The parent of the folder ffmpeg ran in must be the scratch folder, which proves where the
    // frames were written.
    EXPECT_EQ(QFileInfo(QString::fromUtf8(cwd.readAll()).trimmed()).path(), QDir(scratch).canonicalPath());
    EXPECT_TRUE(QDir(scratch).isEmpty());
}
