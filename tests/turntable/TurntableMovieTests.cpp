// Movie compilation on its own: the ffmpeg argument list, and every way ffmpeg can fail.
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "TurntableFixture.h"

namespace {

// One frame in a folder of its own, as the recorder leaves it.
QString folderWithOneFrame(QString const& parent) {
    // The name fits the frame_%04d.png pattern ffmpeg is given: frame number 0 printed with four
    // digits is 0000.
    QString const folder = QDir(parent).filePath("frames");
    QDir().mkpath(folder);
    QImage frame(320, 240, QImage::Format_ARGB32);
    frame.fill(Qt::darkCyan);
    frame.save(QDir(folder).filePath("frame_0000.png"));
    return folder;
}

// A file that cannot be opened gives an empty array, so a comparison with a known text fails both
// for a missing movie and for an emptied one.
QByteArray contents(QString const& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Values travel as separate list elements, so the blank in "/m/a b.flv" needs no quoting. The -r
// before -i sets the rate at which frames are read, the second one the rate of the movie. In the
// two full lists only format 2 carries -pix_fmt.
TEST(TurntableMovieArguments, OneElementPerValueForEachFormat) {
    EXPECT_EQ(TurntableFfmpegArguments(2, 15, 640, 480, "/m/movie.mov"),
              (QStringList{"-nostdin", "-r", "15", "-i", "frame_%04d.png", "-f", "mov", "-y", "-r", "15", "-s", "640x480",
                           "-pix_fmt", "yuv420p", "/m/movie.mov"}));
    EXPECT_EQ(TurntableFfmpegArguments(0, 30, 320, 240, "/m/a b.flv"),
              (QStringList{"-nostdin", "-r", "30", "-i", "frame_%04d.png", "-f", "flv", "-y", "-r", "30", "-s", "320x240",
                           "/m/a b.flv"}));
    // Element 6 is the value after -f: -nostdin, -r, 5, -i, the pattern and -f take places 0 to 5.
    EXPECT_EQ(TurntableFfmpegArguments(1, 5, 100, 100, "/m/x.swf").at(6), "swf");
}

// The extension is compared with case, so "/m/movie.MOV" gains a second one and becomes
// "/m/movie.MOV.mov".
TEST(TurntableMoviePath, TheFormatsExtensionIsAppendedUnlessPresentAndThePathMadeAbsolute) {
    struct Case {
        QString chosen;
        int format;
        QString expected;
    } const cases[] = {
        {"/m/movie.mov", 2, "/m/movie.mov"},   {"/m/movie", 2, "/m/movie.mov"},   {"/m/movie.MOV", 2, "/m/movie.MOV.mov"},
        {"/m/movie", 0, "/m/movie.flv"},       {"/m/movie.swf", 1, "/m/movie.swf"}, {"/m/-y", 1, "/m/-y.swf"},
        {"/m/a:b.mov", 2, "/m/a:b.mov"},
    };
    for (Case const& c : cases) EXPECT_EQ(TurntableMoviePath(c.chosen, c.format), c.expected) << c.chosen.toStdString();
    // A relative name (which ffmpeg could read as an option or a protocol) becomes absolute.
    EXPECT_EQ(TurntableMoviePath("-i.mov", 2), QDir::current().absoluteFilePath("-i.mov"));
    EXPECT_EQ(TurntableMoviePath("a:b", 2), QDir::current().absoluteFilePath("a:b.mov"));
}

TEST_F(TurntableTest, EveryFfmpegFailureIsReportedAndLeavesNoPartialMovie) {
    // Each fake writes a partial movie to its last argument (unless told otherwise), then fails.
    QString const writePartial = "for a; do out=$a; done\nprintf partial > \"$out\"\n";
    // The sleeping bodies use exec so that sleep takes over the shell's process. Killing that
    // process then ends the sleep itself, with no child left running.
    struct Case {
        char const* name;
        QString body;
        bool executable;
        int timeoutMs;
        int cancelAfter;
        // Only the start of the second HUD message. The "not executable" entry stops after the
        // line break, which leaves the wording of the reason open.
        QString message;
    } const cases[] = {
        {"exit 1", writePartial + "echo 'frame_%04d.png: No such file' >&2\necho 'Error opening input' >&2\nexit 1", true,
         60000, -1, "Movie file could not be created.<br>frame_%04d.png: No such file<br>Error opening input"},
        {"crash", writePartial + "kill -SEGV $$", true, 60000, -1, "Movie file could not be created.<br>ffmpeg stopped unexpectedly."},
        {"no output", "exit 0", true, 60000, -1, "Movie file could not be created."},
        {"not executable", "exit 0", false, 60000, -1, "Movie file could not be created.<br>"},
        {"time-out", writePartial + "exec sleep 30", true, 300, -1, "Save process timed out.<br>No turntable was created."},
        {"cancel", writePartial + "exec sleep 30", true, 60000, 0, "Turntable creation cancelled"},
    };
    QString const folder = folderWithOneFrame(base);
    QString const movie = QDir(movieDir).filePath("failed.mov");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        writeFfmpegScript(c.body, c.executable);
        // Set on each pass, so the 300 ms of the time-out case does not carry over into the cancel
        // case, which must end by cancelling.
        TurntableMovieTimeout().SetValue(c.timeoutMs);
        ui().ScriptCancelAfter(c.cancelAfter);
        // Without this the count of two messages below would include those of earlier cases.
        ui().ClearHUDLog();
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(CompileTurntableMovie(folder, movie));
        EXPECT_LT(clock.elapsed(), 10000);  // the sleeping ones were killed
        QStringList const hud = hudTexts();
        // An assertion rather than an expectation, because the next lines index both entries.
        ASSERT_EQ(hud.size(), 2);
        EXPECT_EQ(hud[0], "Compiling movie file...");
        EXPECT_TRUE(hud[1].startsWith(c.message)) << hud[1].toStdString();
        // Most of the scripts did write to this path, so the partial file must have been removed
        // again.
        EXPECT_FALSE(QFileInfo::exists(movie));
        EXPECT_TRUE(urls.urls.isEmpty());
        EXPECT_FALSE(ui().ProgressRunning());
    }
}

// The counterpart of the test above: the script exits without touching its output path, so
// cleaning up after a failure must not simply delete whatever lies there.
TEST_F(TurntableTest, AFailureBeforeFfmpegWritesKeepsAnOlderMovie) {
    QString const folder = folderWithOneFrame(base);
    QString const movie = QDir(movieDir).filePath("older.mov");
    QFile older(movie);
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("an older movie");
    older.close();
    writeFfmpegScript("echo 'Unknown encoder' >&2\nexit 1");
    EXPECT_FALSE(CompileTurntableMovie(folder, movie));
    EXPECT_EQ(contents(movie), "an older movie");
}

TEST_F(TurntableTest, TheRealFfmpegFailingOnAnEmptyFolderIsAFailure) {
    linkRealFfmpeg();
    QString const empty = QDir(base).filePath("no frames");
    ASSERT_TRUE(QDir().mkpath(empty));
    QString const movie = QDir(movieDir).filePath("empty.mov");
    EXPECT_FALSE(CompileTurntableMovie(empty, movie));
    QStringList const hud = hudTexts();
    ASSERT_EQ(hud.size(), 2);
    // Only the fixed first part is compared, since the rest is the real program's own wording.
    EXPECT_TRUE(hud[1].startsWith("Movie file could not be created.<br>")) << hud[1].toStdString();
    EXPECT_FALSE(QFileInfo::exists(movie));
}

TEST_F(TurntableTest, FlashAndSmallWebFormatMoviesAreMadeToo) {
    linkRealFfmpeg();
    QString const folder = QDir(base).filePath("frames");
    ASSERT_TRUE(QDir().mkpath(folder));
    addBox(scene(), {0, 0, 0}, 100);
    // A reference to the shared settings. CompileTurntableMovie receives just a folder and a path,
    // so size, rate and format have to be set here before the call.
    TurntableSettings& s = TurntableRememberedSettings();
    s.width = 160;
    s.height = 120;
    s.rate = 10;
    // The frames are recorded once and compiled twice, so the first compilation must leave them in
    // place.
    ASSERT_TRUE(RecordTurntableFrames(s.width, s.height, 8, false, folder));
    struct Case {
        int format;
        char const* codec;
    } const cases[] = {{TurntableSettings::formatFlash, "flv1"}, {TurntableSettings::formatSmallWeb, "flv1"}};
    for (Case const& c : cases) {
        s.format = c.format;
        // The expected path has the extension, while the call below gets the bare name "movie".
        // The probe therefore finds a file only if the compilation appended the extension itself.
        QString const movie = TurntableMoviePath(QDir(movieDir).filePath("movie"), c.format);
        ASSERT_TRUE(CompileTurntableMovie(folder, QDir(movieDir).filePath("movie"))) << hudTexts().join("\n").toStdString();
        QMap<QString, QString> const probe = probeMovie(movie);
        EXPECT_EQ(probe.value("codec_name"), c.codec) << movie.toStdString();
        EXPECT_EQ(probe.value("width"), "160");
        EXPECT_EQ(probe.value("nb_read_frames"), "8");
    }
    // One URL for each movie made; the failure test above expects none.
    EXPECT_EQ(urls.urls.size(), 2);
}
