#pragma once
// A kernel with the Turntable plug-in loaded, a private temporary folder (the system's temporary
// folder points into it while a test runs), an application folder of the test's own for ffmpeg
// (the real one linked, or a script), a driver for the modal windows a command opens, and a sink
// for the URLs the plug-in opens.

#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Turntable.h"
#include "TurntableDialog.h"
#include "kelvane_support/KelvaneTestSupport.h"

// Collects the URLs handed to the desktop (registered for "file").
class UrlSink : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> urls;
  public slots:
    void open(QUrl const& url) { urls << url; }
};

// Handles the modal windows that show up while a command runs, one step per window, in order.
class ModalScript {
  public:
    using Step = std::function<void(QWidget&)>;
    explicit ModalScript(std::vector<Step> steps);
    ~ModalScript() { m_timer.stop(); }
    // How many steps ran.
    int Done() const { return m_next; }

  private:
    std::vector<Step> m_steps;
    int m_next = 0;
    QPointer<QWidget> m_last;
    QTimer m_timer;
};

// A message box seen by a ModalScript step.
struct ShownMessage {
    QString title, text;
    int icon = 0;
};
// A step that records the message box and presses OK.
ModalScript::Step acknowledge(ShownMessage& seen);

// Types `text` into a line edit as the user would (replacing what it holds).
void typeInto(QLineEdit& field, QString const& text);
// Presses the dialog's Create (OK) button; fails the test when it is disabled.
void pressCreate(QDialog& dialog);

// ffprobe's view of the first video stream of a movie: codec_name, width, height, pix_fmt,
// r_frame_rate and nb_read_frames.
QMap<QString, QString> probeMovie(QString const& path);

// Texts of the HUD messages so far.
QStringList hudTexts();

// A box of half-size `half` around `centre`, six quads.
kelvane::Geometry* addBox(kelvane::Scene& scene, kelvane::Vector const& centre, float half);

// Dialog values a command test chooses: a preset index (or -1 to type width and height), the
// frames (typed), the rate index and the format index.
struct DialogChoice {
    int preset = 1;  // 320x240
    int width = 0, height = 0;
    int frames = 8;
    int rateIndex = 2;  // 15 frames per second
    int format = TurntableSettings::formatQuickTime;
    bool antialias = false;
};
ModalScript::Step choose(DialogChoice const& c);

class TurntableTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    kelvane::Scene& scene() { return *kernel.Scene(); }
    kelvane::Interface& ui() { return *kernel.Interface(); }

    // ffmpeg in the application folder: a link to the real program.
    void linkRealFfmpeg();
    // ffmpeg in the application folder: a shell script with this body (after "#!/bin/sh").
    void writeFfmpegScript(QString const& body, bool executable = true);
    // A script that logs its arguments one per line, its working folder and copies the frames it
    // sees into logDir(), then runs the real ffmpeg with the same arguments.
    void writeLoggingFfmpeg();
    QStringList loggedArguments() const;

    // Files and folders left in the system's temporary folder.
    QStringList temporaryLeftovers() const;

    QTemporaryDir root;
    QString base;      // inside root, named with blanks, %, #, $(x), ; and a quote
    QString appDir;    // the application folder (plain name: scripts are written into it)
    QString logDir;    // where the logging script writes (plain name)
    QString tempDir;   // the system's temporary folder during the test (odd name)
    QString movieDir;  // where movies go (odd name)
    UrlSink urls;
    kelvane::Application kernel;

  private:
    QByteArray m_savedTmp;
    bool m_hadTmp = false;
};
