// Movie compilation: the ffmpeg program in the host's application folder turns the recorded frames
// into one movie file.
//
// ffmpeg is started as a program with an argument list (never through a shell or a command line
// that is split again), in the recording folder, with the frame pattern relative to it and the
// movie as an absolute path; its outcome is checked before success is reported.
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

#include "Turntable.h"
#include "TurntableText.h"

using namespace kelvane;

namespace {

char const* const kFormatNames[] = {"flv", "swf", "mov"};
int const kWaitSliceMs = 100;
// How much of ffmpeg's output is kept for the failure message.
int const kOutputTail = 4096;
int const kReportedLines = 3;

// What the movie file looked like before ffmpeg ran, to tell a movie ffmpeg left unfinished from
// an older file it never touched.
struct FileState {
    bool exists = false;
    qint64 size = 0;
    QDateTime modified;
    static FileState Of(QString const& path) {
        QFileInfo const info(path);
        return {info.exists(), info.exists() ? info.size() : 0, info.exists() ? info.lastModified() : QDateTime()};
    }
    bool operator==(FileState const& o) const { return exists == o.exists && size == o.size && modified == o.modified; }
};

// Removes what ffmpeg wrote of an unfinished movie; a file it did not touch stays.
void removePartialMovie(QString const& path, FileState const& before) {
    if (!(FileState::Of(path) == before)) QFile::remove(path);
}

// The last few lines ffmpeg printed, for the HUD.
QString lastLines(QByteArray const& output) {
    QStringList lines = QString::fromLocal8Bit(output).split(QRegularExpression("[\r\n]"), Qt::SkipEmptyParts);
    for (QString& line : lines) line = line.trimmed().toHtmlEscaped();
    lines.removeAll(QString());
    return lines.mid(std::max<qsizetype>(0, lines.size() - kReportedLines)).join("<br>");
}

void appendTail(QByteArray& tail, QByteArray const& more) {
    tail += more;
    if (tail.size() > kOutputTail) tail = tail.right(kOutputTail);
}

}  // namespace

QString TurntableFfmpegProgram() {
    Application* kernel = Kernel();
    QString const folder = kernel ? kernel->ApplicationDirectory() : QCoreApplication::applicationDirPath();
    return QDir(folder).filePath("ffmpeg");
}

bool TurntableFfmpegAvailable() {
    if (QFileInfo(TurntableFfmpegProgram()).isFile()) return true;
    turntableCritical(turntableText("ffmpeg not found"),
                      turntableText("The ffmpeg binary is not installed in the Kelvane application directory. Please "
                                    "select the \"File Sequence\" format to save the recorded frames."));
    return false;
}

QString TurntableMoviePath(QString const& chosenPath, int format) {
    QString const suffix = QString(".") + kFormatNames[std::clamp(format, 0, 2)];
    QString path = chosenPath;
    if (!path.endsWith(suffix, Qt::CaseSensitive)) path += suffix;
    return QFileInfo(path).absoluteFilePath();
}

QStringList TurntableFfmpegArguments(int format, int rate, int width, int height, QString const& outputPath) {
    QString const rateText = QString::number(rate);
    QStringList arguments{"-nostdin", "-r", rateText, "-i", "frame_%04d.png", "-f", kFormatNames[std::clamp(format, 0, 2)],
                          "-y", "-r", rateText, "-s", QString("%1x%2").arg(width).arg(height)};
    // Frames are RGBA: without this the QuickTime stream would be 4:4:4, which few players play.
    if (format == TurntableSettings::formatQuickTime) arguments << "-pix_fmt" << "yuv420p";
    arguments << QDir::toNativeSeparators(outputPath);
    return arguments;
}

bool CompileTurntableMovie(QString const& folder, QString const& moviePath) {
    Application* kernel = Kernel();
    if (!kernel) return false;
    if (!TurntableFfmpegAvailable()) return false;
    Interface* ui = kernel->Interface();
    TurntableSettings const& s = TurntableRememberedSettings();
    QString const output = TurntableMoviePath(moviePath, s.format);
    FileState const before = FileState::Of(output);

    QProcess ffmpeg;
    ffmpeg.setWorkingDirectory(folder);
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    ffmpeg.start(TurntableFfmpegProgram(), TurntableFfmpegArguments(s.format, s.rate, s.width, s.height, output),
                 QIODevice::ReadOnly);
    ui->HUDMessageShow(turntableText("Compiling movie file..."), 1);

    auto fail = [&](QString const& detail) {
        removePartialMovie(output, before);
        QString text = turntableText("Movie file could not be created.");
        if (!detail.isEmpty()) text += "<br>" + detail;
        ui->HUDMessageShow(text, 1);
        return false;
    };
    if (!ffmpeg.waitForStarted(-1)) return fail(ffmpeg.errorString().toHtmlEscaped());

    // Wait in slices so that a cancel through the host's progress is seen.
    ui->ProgressStart(turntableText("Compiling movie file..."), 1, 1.0f, 0);
    QElapsedTimer clock;
    clock.start();
    QByteArray tail;
    enum { finished, cancelled, timedOut } ending = finished;
    while (ffmpeg.state() != QProcess::NotRunning && !ffmpeg.waitForFinished(kWaitSliceMs)) {
        appendTail(tail, ffmpeg.readAll());
        if (ffmpeg.state() == QProcess::NotRunning) break;
        if (ui->ProgressCancelled()) ending = cancelled;
        else if (clock.elapsed() >= TurntableMovieTimeout().Value()) ending = timedOut;
        else continue;
        ffmpeg.kill();
        ffmpeg.waitForFinished(-1);
        break;
    }
    ui->ProgressEnd();
    appendTail(tail, ffmpeg.readAll());

    if (ending != finished) {
        removePartialMovie(output, before);
        ui->HUDMessageShow(ending == cancelled ? turntableText("Turntable creation cancelled")
                                               : turntableText("Save process timed out.<br>No turntable was created."),
                           1);
        return false;
    }
    if (ffmpeg.exitStatus() != QProcess::NormalExit)
        return fail(turntableText("ffmpeg stopped unexpectedly.") + (tail.isEmpty() ? "" : "<br>" + lastLines(tail)));
    if (ffmpeg.exitCode() != 0) return fail(lastLines(tail));
    if (QFileInfo(output).size() <= 0 || FileState::Of(output) == before) return fail(lastLines(tail));

    ui->HUDMessageShow(turntableText("Movie file was created successfully."), 1);
    QDesktopServices::openUrl(QUrl::fromLocalFile(output));
    return true;
}
