/*
 * Drives the turntable command without a user and gives each test its own folders, settings and
 * ffmpeg. ModalScript runs its steps from a timer while the command is blocked in a modal window,
 * so a test builds the script first and invokes the command afterwards. The steps made by choose
 * and acknowledge operate the dialog and message boxes through their widgets. SetUp redirects the
 * temporary folder and the opening of files, and TearDown undoes both. The ffmpeg wrapper leaves
 * its notes in the log folder, where loggedArguments and the tests read them after the run.
 */
#include "TurntableFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QtTest/QTest>

ModalScript::ModalScript(std::vector<Step> steps) : m_steps(std::move(steps)) {
    m_timer.setInterval(5);
    // The callback captures this, so the script has to stay at the same address while its timer
    // runs.
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        QWidget* w = QApplication::activeModalWidget();
        // A window already handled is skipped, so each step waits for a different window to
        // appear.
        if (!w || w == m_last || m_next >= static_cast<int>(m_steps.size())) return;
        m_last = w;
        // m_last and m_next have both moved on by the time the step runs, so a timer tick arriving
        // during it cannot run the step again on the same window.
        m_steps[m_next++](*w);
        // A step that failed half-way must not leave the command waiting forever.
        if (QApplication::activeModalWidget() == w) {
            ADD_FAILURE() << "a step left " << w->metaObject()->className() << " open";
            if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
        }
    });
    m_timer.start();
}

ModalScript::Step acknowledge(ShownMessage& seen) {
    // The step keeps a reference, so seen must outlive the script that runs it.
    return [&seen](QWidget& w) {
        auto* box = qobject_cast<QMessageBox*>(&w);
        // A failed ASSERT leaves just this step. ModalScript then finds the window still open and
        // rejects it.
        ASSERT_NE(box, nullptr) << "expected a message box, got " << w.metaObject()->className();
        seen = {box->windowTitle(), box->text(), static_cast<int>(box->icon())};
        box->button(QMessageBox::Ok)->click();
    };
}

// Real key events pass through the field's validator, which setText would bypass. Empty text
// simply leaves the field cleared.
void typeInto(QLineEdit& field, QString const& text) {
    field.selectAll();
    QTest::keyClick(&field, Qt::Key_Backspace);
    QTest::keyClicks(&field, text);
}

void pressCreate(QDialog& dialog) {
    QPushButton* create = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    // Clicking a disabled button does nothing, so the failure is reported here and not as a window
    // left open.
    ASSERT_TRUE(create->isEnabled());
    create->click();
}

ModalScript::Step choose(DialogChoice const& c) {
    // The choice is captured by value, because callers pass a temporary that is gone before the
    // step runs.
    return [c](QWidget& w) {
        auto* dialog = qobject_cast<TurntableDialog*>(&w);
        ASSERT_NE(dialog, nullptr) << "expected the turntable dialog";
        if (c.preset >= 0) {
            dialog->findChild<QComboBox*>("Preset")->setCurrentIndex(c.preset);
        } else {
            typeInto(*dialog->findChild<QLineEdit*>("Width"), QString::number(c.width));
            typeInto(*dialog->findChild<QLineEdit*>("Height"), QString::number(c.height));
        }
        typeInto(*dialog->findChild<QLineEdit*>("Frames"), QString::number(c.frames));
        dialog->findChild<QComboBox*>("Rate")->setCurrentIndex(c.rateIndex);
        dialog->findChild<QComboBox*>("Format")->setCurrentIndex(c.format);
        // The box is only ever switched on; with false it keeps the state the dialog opened with.
        if (c.antialias) dialog->findChild<QCheckBox*>("Antialias")->setChecked(true);
        pressCreate(*dialog);
    };
}

QMap<QString, QString> probeMovie(QString const& path) {
    QProcess probe;
    probe.start(FFPROBE_PATH, {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                               "stream=codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames", "-of",
                               "default=noprint_wrappers=1", path});
    QMap<QString, QString> values;
    // On a timeout or an error the map stays empty, so every lookup gives an empty string and the
    // caller's comparisons fail.
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0) return values;
    for (QString const& line : QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        // A line such as "codec_name=h264" is split at index 10 into its key and value.
        int const eq = line.indexOf('=');
        if (eq > 0) values[line.left(eq)] = line.mid(eq + 1).trimmed();
    }
    return values;
}

QStringList hudTexts() {
    QStringList texts;
    for (auto const& m : kelvane::Kernel()->Interface()->HUDLog()) texts << m.text;
    return texts;
}

kelvane::Geometry* addBox(kelvane::Scene& scene, kelvane::Vector const& centre, float half) {
    auto* g = new kelvane::Geometry;
    auto* level = new kelvane::SubdivisionLevel;
    level->SetVertexCount(8);
    // Each bit of v picks the sign on one axis. Vertex 5 is binary 101, so it lies at +x, -y, +z
    // from the centre.
    for (int v = 0; v < 8; ++v)
        level->SetVertexPosition(v, centre + kelvane::Vector(v & 1 ? half : -half, v & 2 ? half : -half, v & 4 ? half : -half));
    kelvane::Topology& t = level->GetTopology();
    t.SetType(kelvane::Topology::typeQuads);
    // The corners are ordered so that every face points outwards. For 0, 2, 3 the edges +y and +x
    // give a normal along -z, the side that face is on.
    int const quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    t.SetFaceCount(6);
    for (int f = 0; f < 6; ++f)
        for (int c = 0; c < 4; ++c) t.SetQuadIndex(f, c, quads[f][c]);
    // Done after the positions and the faces are set, as the normals depend on both.
    level->UpdateNormals(false);
    g->AddLevel(level, false);
    g->SetActiveLevel(level);
    scene.AddGeometry(g, false);
    return g;
}

void TurntableTest::SetUp() {
    kelvanetest::app();
    ASSERT_TRUE(root.isValid());
    base = root.filePath("it's a $(x); 50% #1 dir");
    appDir = root.filePath("app");
    logDir = root.filePath("log");
    tempDir = QDir(base).filePath("tmp %d");
    movieDir = QDir(base).filePath("movies & more");
    for (QString const& d : {appDir, logDir + "/frames", tempDir, movieDir}) ASSERT_TRUE(QDir().mkpath(d)) << d.toStdString();
    // Kept apart from the value because qgetenv returns an empty array both for an unset variable
    // and for an empty one.
    m_hadTmp = qEnvironmentVariableIsSet("TMPDIR");
    m_savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tempDir));
    // Confirms that Qt really uses the new folder; otherwise the leftover checks would look in the
    // wrong place.
    ASSERT_EQ(QDir(QDir::tempPath()).canonicalPath(), QDir(tempDir).canonicalPath());

    kernel.SetApplicationDirectory(appDir);
    kernel.SetDataDirectory(root.filePath("data"));
    kelvane::Preferences::ResetAll();
    // The remembered settings outlive a single test, so they are reset to keep one test's choices
    // out of the next.
    TurntableRememberedSettings() = TurntableSettings();
    QDesktopServices::setUrlHandler("file", &urls, "open");
    ASSERT_EQ(kernel.LoadPlugin(TURNTABLE_PLUGIN_PATH), kelvane::Result::Ok);
}

void TurntableTest::TearDown() {
    // The handler points to a member of this fixture and must be removed before the fixture is
    // destroyed.
    QDesktopServices::unsetUrlHandler("file");
    if (m_hadTmp) qputenv("TMPDIR", m_savedTmp);
    else qunsetenv("TMPDIR");
}

void TurntableTest::linkRealFfmpeg() { ASSERT_TRUE(QFile::link(FFMPEG_PATH, QDir(appDir).filePath("ffmpeg"))); }

void TurntableTest::writeFfmpegScript(QString const& body, bool executable) {
    QFile script(QDir(appDir).filePath("ffmpeg"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write(("#!/bin/sh\n" + body + "\n").toUtf8());
    script.close();
    // Without the executable flag the file exists but cannot be started.
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
    if (executable) p |= QFile::ExeOwner;
    ASSERT_TRUE(script.setPermissions(p));
}

void TurntableTest::writeLoggingFfmpeg() {
    // The notes and copies come first because exec replaces the shell, which also makes ffmpeg's
    // exit code the wrapper's own. The log folder lies outside base, whose apostrophe would end
    // the single-quoted paths.
    writeFfmpegScript(QString("printf '%s\\n' \"$@\" > '%1/arguments.txt'\n"
                              "pwd > '%1/cwd.txt'\n"
                              "cp frame_*.png '%1/frames/'\n"
                              "exec '%2' \"$@\"")
                          .arg(logDir, FFMPEG_PATH));
}

QStringList TurntableTest::loggedArguments() const {
    QFile f(QDir(logDir).filePath("arguments.txt"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    // The newline after the last argument produces one empty part, which is not an argument.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

QStringList TurntableTest::temporaryLeftovers() const {
    // Hidden entries are included, so a leftover whose name starts with a dot is found as well.
    return QDir(tempDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}
