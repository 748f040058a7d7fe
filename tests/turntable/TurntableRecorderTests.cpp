// The frame recorder on its own: what each frame holds, antialiasing, the guards, and the camera
// put back on every path.
#include <QFile>
#include <QFileInfo>

#include "TurntableFixture.h"

using kelvane::Vector;

namespace {

// The colour a straight-alpha colour shows over black.
QColor overBlack(QColor const& c) {
    auto channel = [&](int v) { return (v * c.alpha() + 127) / 255; };
    return QColor(channel(c.red()), channel(c.green()), channel(c.blue()));
}

bool near(QColor const& a, QColor const& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && a.alpha() == b.alpha();
}

}  // namespace

TEST_F(TurntableTest, TranslucentPixelsArePremultipliedAllOverTheFrameWithAndWithoutAntialias) {
    QColor const translucent(200, 100, 50, 128);
    kernel.ViewPort()->SetBackground(translucent, translucent);
    addBox(scene(), {0, 0, 0}, 60);
    QColor const expected = overBlack(translucent);
    for (bool antialias : {false, true}) {
        SCOPED_TRACE(antialias ? "antialias" : "plain");
        QString const folder = QDir(base).filePath(antialias ? "aa" : "plain");
        ASSERT_TRUE(QDir().mkpath(folder));
        kernel.ViewPort()->ClearRenderLog();
        ASSERT_TRUE(RecordTurntableFrames(320, 240, 2, antialias, folder));
        ASSERT_EQ(kernel.ViewPort()->RenderLog().size(), 2u);
        EXPECT_EQ(kernel.ViewPort()->RenderLog()[0].width, antialias ? 1280 : 320);
        EXPECT_EQ(kernel.ViewPort()->RenderLog()[0].height, antialias ? 960 : 240);
        QImage const frame(QDir(folder).filePath("frame_0000.png"));
        ASSERT_EQ(frame.size(), QSize(320, 240));
        // Background near the top (inside the first sixteenth of the big image) and far below it.
        for (QPoint at : {QPoint(5, 2), QPoint(315, 235), QPoint(10, 200)})
            EXPECT_TRUE(near(frame.pixelColor(at), expected, 1))
                << at.x() << "," << at.y() << ": " << frame.pixelColor(at).name().toStdString();
        // The box in the middle is opaque and lit.
        EXPECT_GT(frame.pixelColor(160, 120).red(), 150);
    }
}

TEST_F(TurntableTest, FramesHoldTheSceneAndTheFrameCountAndSizeAreGuarded) {
    addBox(scene(), {0, 0, 0}, 100);
    kelvane::Camera& camera = *scene().CurrentCamera();
    Vector const p = camera.Position();
    struct Case {
        char const* name;
        int width, height, frames;
        bool ok;
        QSize size;
        int files;
    } const cases[] = {
        {"ordinary", 64, 48, 3, true, {64, 48}, 3},
        {"zero sizes and frames", 0, -5, 0, true, {1, 1}, 1},  // at least one frame of 1 x 1
        {"too large", 30000, 30000, 2, false, {}, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        QString const folder = QDir(base).filePath(c.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        ui().ClearHUDLog();
        int written = -1;
        EXPECT_EQ(RecordTurntableFrames(c.width, c.height, c.frames, false, folder, &written), c.ok);
        EXPECT_EQ(written, c.files);
        QStringList const files = QDir(folder).entryList(QDir::Files);
        EXPECT_EQ(files.size(), c.files);
        if (c.files > 0) {
            EXPECT_EQ(QImage(QDir(folder).filePath("frame_0000.png")).size(), c.size);
        }
        if (!c.ok) {
            EXPECT_TRUE(hudTexts().value(0).contains("too large")) << hudTexts().join("|").toStdString();
        }
        EXPECT_EQ(camera.Position(), p);
    }
    // The first frame shows the box: lit in the middle, the background gradient at the edge.
    QImage const frame(QDir(base).filePath("ordinary/frame_0000.png"));
    EXPECT_GT(frame.pixelColor(32, 24).red(), 150);
    EXPECT_LT(frame.pixelColor(0, 0).red(), 120);
}

TEST_F(TurntableTest, AFrameThatCannotBeSavedStopsTheRunAndPutsEverythingBack) {
    addBox(scene(), {0, 0, 0}, 100);
    kelvane::Camera& camera = *scene().CurrentCamera();
    camera.SetPosition({100, 200, 900});
    camera.Aim({0, 0, 0}, {0, 1, 0});
    Vector const p = camera.Position(), a0 = camera.Axis(0), a1 = camera.Axis(1), a2 = camera.Axis(2);
    // The folder turns read-only after two frames: a fake save failure half-way through.
    QString const folder = QDir(base).filePath("read-only later");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile blocker(QDir(folder).filePath("frame_0002.png"));
        ASSERT_TRUE(QDir().mkpath(blocker.fileName()));  // a folder where the third frame should go
    }
    int written = -1;
    EXPECT_FALSE(RecordTurntableFrames(32, 24, 8, false, folder, &written));
    EXPECT_EQ(written, 0);
    EXPECT_EQ(hudTexts().size(), 1);
    EXPECT_TRUE(hudTexts().value(0).startsWith("Turntable frame ")) << hudTexts().value(0).toStdString();
    EXPECT_TRUE(hudTexts().value(0).endsWith("frame_0002.png could not be saved."));
    // The two frames written are gone again, the blocker (not this run's) stays.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"frame_0002.png"});
    EXPECT_EQ(kernel.ViewPort()->RenderLog().size(), 3u);
    EXPECT_EQ(camera.Position(), p);
    EXPECT_EQ(camera.Axis(0), a0);
    EXPECT_EQ(camera.Axis(1), a1);
    EXPECT_EQ(camera.Axis(2), a2);
    EXPECT_TRUE(kernel.Preferences()->RenderOverlays().Value());
    EXPECT_FALSE(ui().ProgressRunning());
}

TEST_F(TurntableTest, ACameraLookingStraightDownKeepsItsAxesAndTurnsAboutTheOrigin) {
    kelvane::Camera& camera = *scene().CurrentCamera();
    camera.SetPosition({0, 1000, 0});
    camera.SetAxes({0, 1, 0}, {0, 0, -1}, {1, 0, 0});
    QString const folder = QDir(base).filePath("down");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(RecordTurntableFrames(16, 16, 4, false, folder));
    for (auto const& r : kernel.ViewPort()->RenderLog()) {
        EXPECT_EQ(r.position, Vector(0, 1000, 0));
        EXPECT_EQ(r.axes[0], Vector(0, 1, 0));
        EXPECT_EQ(r.axes[1], Vector(0, 0, -1));
    }
}

TEST(TurntableRotation, TurnsAboutTheVerticalAxis) {
    Vector const v = RotateAboutYAxis({1, 2, 0}, float(M_PI / 2));
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_NEAR(v.z, -1.0f, 1e-6f);
    EXPECT_EQ(RotateAboutYAxis({3, 4, 5}, 0.0f), Vector(3, 4, 5));
}
