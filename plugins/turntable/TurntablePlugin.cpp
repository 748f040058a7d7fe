// Registration of the Turntable plug-in, its action, the remembered settings and the
// "Create Turntable Movie..." command.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

#include "Turntable.h"
#include "TurntableDialog.h"
#include "TurntableText.h"

using namespace kelvane;

namespace {

// Starts the command when the host activates it (by key or by name).
class CreateTurntableAction : public Action {
  public:
    CreateTurntableAction() {
        SetName("Create Turntable Movie");
        SetStringID("CreateTurntableAction");
    }
    ~CreateTurntableAction() override = default;
    static ClassDesc const* StaticClass();
    ClassDesc const* RuntimeClass() const override { return StaticClass(); }

    int Kind() const override { return 0; }
    bool Flag() const override { return m_flag; }
    void SetFlag(bool flag) override { m_flag = flag; }
    void OnActivate() override {}
    void OnDeactivate() override { CreateTurntableCommand(); }

  private:
    bool m_flag = true;
};

// Registered while the library is loaded.
ClassDesc const actionClass(Action::StaticClass(), Action::StaticClass(), "CreateTurntableAction",
                            "CreateTurntableAction", &CreateNodes<CreateTurntableAction>, 0, 0);

ClassDesc const* CreateTurntableAction::StaticClass() { return &actionClass; }

Plugin const turntablePlugin("Turntable", "Create a turntable animation", "Quillon", TURNTABLE_WEB_ADDRESS,
                             __DATE__ " " __TIME__, &InitializeTurntablePlugin);

CreateTurntableAction turntableAction;

// Ten minutes: a thousand 1920 x 1080 frames encode well within that on an ordinary machine.
Preferences::Integer movieTimeout("Movie Time-out", "Turntable", "Movie Time-out", "Turntable", 600000, false);

// The folder the frames of one movie are recorded into: a new, uniquely named folder in the
// system's temporary folder or, failing that, in the host's scratch folder. Empty when neither
// works. The caller removes it.
QString makeRecordingFolder() {
    QString const name = QDateTime::currentDateTime().toString("'kelvane-turntable'.yyyy-MM-dd.hhmm") + "-XXXXXX";
    QStringList parents{QDir::tempPath()};
    if (Application* kernel = Kernel()) parents << kernel->Preferences()->ScratchFolder().Value();
    for (QString const& parent : parents) {
        if (parent.isEmpty()) continue;
        QTemporaryDir folder(QDir(parent).filePath(name));  // never an existing folder
        if (!folder.isValid()) continue;
        folder.setAutoRemove(false);
        return QDir(folder.path()).canonicalPath();
    }
    return {};
}

}  // namespace

TurntableSettings& TurntableRememberedSettings() {
    static TurntableSettings settings;
    return settings;
}

Preferences::Integer& TurntableMovieTimeout() { return movieTimeout; }

void InitializeTurntablePlugin() {
    Application* kernel = Kernel();
    if (!kernel) return;
    int position = -1, group = -1;
    kernel->Interface()->AddCallbackMenuItem(Interface::menuRender, "", turntableText("Create Turntable Movie..."),
                                             &CreateTurntableCommand, "Create Turntable Movie", position, group, false, 0);
    kernel->AddAction(&turntableAction);
}

bool TurntableFrameSizeAllowed(int width, int height, bool antialias) {
    long long const k = antialias ? 4 : 1;
    return width >= 1 && height >= 1 && k * width * k * height <= kTurntableMaxRenderPixels;
}

void CreateTurntableCommand() {
    Application* kernel = Kernel();
    if (!kernel || !kernel->Interface()->MainWindow()) return;  // no dialog without a user interface
    TurntableSettings& s = TurntableRememberedSettings();
    if (s.preset == 0 || s.width == 0 || s.height == 0) {
        s.width = kernel->ViewPort()->Width();
        s.height = kernel->ViewPort()->Height();
        s.preset = 0;
    }

    {
        auto dialog = std::make_unique<TurntableDialog>(kernel->Interface()->MainWindow(), s.preset, s.width, s.height,
                                                        s.frames, s.rate, s.antialias, s.format);
        if (dialog->exec() != QDialog::Accepted) return;
        s.preset = dialog->PresetIndex();
        s.width = dialog->Width();
        s.height = dialog->Height();
        s.frames = dialog->Frames();
        s.rate = dialog->Rate();
        s.antialias = dialog->Antialias();
        s.format = dialog->FormatIndex();
    }
    // Movie encoders want even sizes.
    if (s.width % 2 != 0) ++s.width;
    if (s.height % 2 != 0) ++s.height;
    s.width = std::max(s.width, 2);
    s.height = std::max(s.height, 2);
    s.frames = std::max(s.frames, 1);
    s.rate = std::max(s.rate, 1);

    if (s.lastFolder.isEmpty()) s.lastFolder = kernel->DataDirectory();
    if (!TurntableFrameSizeAllowed(s.width, s.height, s.antialias)) {
        turntableCritical(turntableText("Frame size too large"), turntableFrameTooLargeText(s.width, s.height, s.antialias));
        return;
    }

    Interface* ui = kernel->Interface();
    if (s.format == TurntableSettings::formatFileSequence) {
        QString const folder = ui->GetDirectoryDialog("Choose a folder to hold the frames", s.lastFolder);
        if (folder.isEmpty()) return;
        // The folder is the user's: only the frames of this run are ever removed from it.
        RecordTurntableFrames(s.width, s.height, s.frames, s.antialias, folder);
        return;
    }

    // Whether ffmpeg is there is known before anything is rendered.
    if (!TurntableFfmpegAvailable()) return;
    static char const* const filters[] = {QT_TRANSLATE_NOOP("Turntable", "Flash Movie "),
                                          QT_TRANSLATE_NOOP("Turntable", "Small Web Format Movie "),
                                          QT_TRANSLATE_NOOP("Turntable", "QuickTime Movie ")};
    static char const* const patterns[] = {"(*.flv)", "(*.swf)", "(*.mov)"};
    int const format = std::clamp(s.format, 0, 2);
    QString const moviePath = ui->SaveFileDialog(turntableText("Save Turntable Movie File"), s.lastFolder,
                                                 turntableText(filters[format]) + patterns[format], true, nullptr);
    if (moviePath.isEmpty()) return;
    s.lastFolder = QFileInfo(moviePath).path();

    QString const folder = makeRecordingFolder();
    if (folder.isEmpty()) {
        turntableCritical(turntableText("Unable to create directory"),
                 turntableText("Kelvane was unable to create a temporary folder for saving turntable frames"));
        return;
    }
    if (RecordTurntableFrames(s.width, s.height, s.frames, s.antialias, folder))
        CompileTurntableMovie(folder, moviePath);
    DeleteTurntableFrames(folder, s.frames, true);
}
