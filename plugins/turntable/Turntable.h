#pragma once
// The Turntable plug-in's entry points: the initializer the host runs after loading the library,
// the "Create Turntable Movie..." command, the frame recorder with its camera orbit, and the movie
// compilation through ffmpeg.
//
// Everything runs on the host's user-interface thread. Frames are PNG files named frame_0000.png,
// frame_0001.png and so on; a movie is compiled from a temporary folder of frames that the command
// makes (and removes) itself, a File Sequence goes straight into a folder the user chose.

#include <QImage>
#include <QString>
#include <QStringList>

#include "kelvane/Kelvane.h"

// The dialog's last accepted choices, kept in memory for as long as the host runs (never saved).
struct TurntableSettings {
    enum Format { formatFlash = 0, formatSmallWeb = 1, formatQuickTime = 2, formatFileSequence = 3 };
    int frames = 60;     // one full turn
    int rate = 15;       // playback, frames per second
    int format = formatQuickTime;
    int preset = 0;      // size preset of the dialog; 0 is the size of the view
    int width = 0;       // 0: the view's width
    int height = 0;      // 0: the view's height
    bool antialias = false;  // render at four times the size and scale down
    QString lastFolder;  // where the choosers open first
};

// The remembered settings (the command reads and writes them; tests may reset them).
GL_EXPORT TurntableSettings& TurntableRememberedSettings();

// Adds "Create Turntable Movie..." to the Render menu and registers the action.
GL_EXPORT void InitializeTurntablePlugin();

// The menu command: asks for the settings and the destination, records the frames and, unless
// the format is File Sequence, compiles them into a movie and removes them.
GL_EXPORT void CreateTurntableCommand();

// The largest frame, in rendered pixels (four times the side with antialiasing), that the
// recorder and the command accept: larger sizes are refused with a message.
constexpr long long kTurntableMaxRenderPixels = 1LL << 26;
GL_EXPORT bool TurntableFrameSizeAllowed(int width, int height, bool antialias);

// Renders `frames` frames of width x height (each at least 1) while the current camera circles the
// vertical axis, and saves them into `folder`. The camera and the render preference are put back
// on every path. True when every frame was saved; on a cancel or a failed save (reported in the
// HUD) the frames this run wrote are deleted again and the answer is false. `written` (when given)
// receives how many frames were saved and kept.
GL_EXPORT bool RecordTurntableFrames(int width, int height, int frames, bool antialias, QString const& folder,
                                     int* written = nullptr);

// Removes the frame files frame_0000.png .. frame_<count - 1>.png from `folder` (missing ones are
// ignored); with `removeFolder`, then removes the folder itself if it is left empty.
GL_EXPORT void DeleteTurntableFrames(QString const& folder, int count, bool removeFolder);

// A copy of a rendered image with its colour channels multiplied by alpha (every pixel), as a
// premultiplied QImage; null when it cannot be made.
GL_EXPORT QImage TurntablePremultipliedImage(kelvane::Image const& rendered);

// (x, y, z) turned by `angle` radians about the Y axis.
GL_EXPORT kelvane::Vector RotateAboutYAxis(kelvane::Vector const& v, float angle);

// The ffmpeg program the plug-in starts: "ffmpeg" in the host's application folder.
GL_EXPORT QString TurntableFfmpegProgram();
// True when the program is there; otherwise shows the "ffmpeg not found" message and answers false.
GL_EXPORT bool TurntableFfmpegAvailable();

// The movie file that a chosen path becomes: the format's extension appended unless the path ends
// with it already (case-sensitively), made absolute.
GL_EXPORT QString TurntableMoviePath(QString const& chosenPath, int format);

// The arguments ffmpeg gets, one element per value: the frames (relative to the recording folder,
// which is ffmpeg's working folder) at `rate`, encoded in `format` at width x height into the
// absolute `outputPath`.
GL_EXPORT QStringList TurntableFfmpegArguments(int format, int rate, int width, int height, QString const& outputPath);

// Compiles the frames in `folder` into a movie at `moviePath` with the remembered format, rate and
// size, waiting at most the "Movie Time-out" preference (milliseconds) and polling the host's
// progress for a cancel. Reports the outcome in the HUD and opens the movie when it was made; on
// any failure no partial movie is left behind. True when the movie was made.
GL_EXPORT bool CompileTurntableMovie(QString const& folder, QString const& moviePath);

// The preference that bounds the wait for ffmpeg, in milliseconds (category "Turntable", name
// "Movie Time-out", hidden); the default leaves time for a thousand HD frames.
GL_EXPORT kelvane::Preferences::Integer& TurntableMovieTimeout();
