// gridlane-remesh: the command-line host of the quad-remeshing engine.
//
// Reads a polygon mesh from an OBJ file, hands it to the engine through its setters (with feature
// curves from a curve file or along creases, when asked for), runs the staged pipeline with a
// progress bar on standard error and writes the result as an OBJ file.
// Every problem ends the program with one line on standard error and a non-zero status.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "GridlaneError.h"
#include "Interface.h"
#include "MemoryRelease.h"
#include "Parameters.h"
#include "RemeshCurves.h"
#include "RemeshFaceCount.h"
#include "RemeshInput.h"
#include "RemeshOutput.h"
#include "RemeshPaths.h"
#include "RemeshTopology.h"

namespace {

constexpr char const* kProgram = "gridlane-remesh";

// run returns these and main passes them on as the exit status; EngineRun carries them too. 130 is
// the shell's usual value for a program ended by Ctrl-C: 128 plus signal number 2.
enum ExitStatus : int { eDone = 0, eError = 1, eUsage = 2, eCancelled = 130 };

// The host's defaults for the engine parameters that shape the quads, chosen by measurement on
// the test meshes: even quad sizes (blend 1) give far fewer irregular vertices and more even
// angles than sizes that follow the curvature, at the same distance to the input.
constexpr double kDefaultSizeBlend = 1.0;
// With 4, a surface with a radius of curvature of 10 allows quads up to 2 pi / 4 * 10, about 15.7.
// The type is long because parseInt writes a long.
constexpr long kDefaultCurvatureDivisor = 4;
constexpr double kDefaultCurlWeight = 0.5;
constexpr double kDefaultSmoothness = 1.0;
// A result whose face count misses the target (faceCountTolerance) is made again at a corrected
// target, up to this many runs in all (--count-runs).
constexpr long kDefaultCountRuns = 4;


// ---- Ctrl-C: the handler raises the host's flag and the engine's request (both lock-free
// stores); the running phase stops at its next loop iteration.
std::atomic<bool> g_cancel{false};
// A flag built on a lock could hang the program if the signal came while the interrupted code held
// that lock.
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

// Two flags are needed: the engine's request stops a running phase, while g_cancel is what the
// host itself tests before the pipeline starts and after it ends. Nothing lowers g_cancel again,
// so it also holds for any further run.
extern "C" void onInterrupt(int) {
    g_cancel.store(true);
    Gridlane::Interface::requestCancel();
}

void installInterruptHandler() {
    struct sigaction action;
    // Clears the fields that are not set below, so none of them holds a stray value.
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // A second Ctrl-C ends the program at once.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
}

// ---- the engine's log: to a file when asked for, flushed line by line so that it holds
// everything up to an abnormal end. A line that cannot be written ends the run: the user asked
// for a log and would not get it.
std::FILE* g_logFile = nullptr;
std::atomic<int> g_logError{0}; // errno of the first failed log write; 0 while all went well

// Serves both as the engine's log callback and as the way out for hostLog. The text is written as
// it comes, so the caller supplies the line end. After the first failure every call returns at
// once, which keeps the first error code.
void onLog(char const* text) {
    if (!text || !g_logFile || g_logError.load()) return;
    if (std::fputs(text, g_logFile) < 0 || std::fflush(g_logFile) != 0) {
        // Zero means that all is well, so a failure that left errno at zero is stored as EIO.
        g_logError.store(errno ? errno : EIO);
        // The engine is asked to stop here; runEngineAt then finds g_logError and reports the log
        // as the cause.
        Gridlane::Interface::requestCancel();
    }
}

// A line of the host's own in the log.
void hostLog(std::string const& text) { onLog((std::string(kProgram) + ": " + text + "\n").c_str()); }

// ---- progress bar
bool g_drawProgress = false;
// True while the cursor stands at the end of a drawn bar; endProgressLine uses it to decide
// whether a line break is due.
bool g_progressShown = false;

// Called by the engine while it runs. Besides drawing, it tells the engine whether to stop: it
// returns true after Ctrl-C or a failed log write, also when no bar is drawn.
bool onProgress(float fraction) {
    if (g_drawProgress) {
        constexpr int kWidth = 40;
        // The fraction counts in steps of 1/61, so 30/61 shows as phase 30.
        long const phase = std::lround(double(fraction) * 61.0);
        // The factor 61 / 60 fills the bar at phase 60 and not only at a fraction of 1: 30/61
        // gives 20 of 40 marks and 60/61 gives all 40. A fraction of 1 would give 41, hence the
        // limits below.
        int filled = static_cast<int>(std::lround(double(fraction) * 61.0 / 60.0 * kWidth));
        if (filled > kWidth) filled = kWidth;
        if (filled < 0) filled = 0;
        char bar[kWidth + 1];
        for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
        bar[kWidth] = '\0';
        // The carriage return without a line break draws each bar over the last one, so the line
        // stays open until endProgressLine.
        std::fprintf(stderr, "\r[%s] phase %2ld/60", bar, phase);
        std::fflush(stderr);
        g_progressShown = true;
    }
    return g_cancel.load() || g_logError.load() != 0;
}

// Clearing the flag makes a second call harmless, so each path that prints a message can call it
// without knowing whether another one did.
void endProgressLine() {
    if (g_progressShown) std::fputc('\n', stderr);
    g_progressShown = false;
}

// ---- messages
// A line for the log and, unless quiet, for standard error.
void tellUser(std::string const& text, bool quiet) {
    // The log gets the line even with --quiet, which only silences standard error.
    hostLog(text);
    if (!quiet) std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

// Prints even with --quiet, does not write to the log and does not end the program: the caller
// still has to return a status. The open progress line is closed first so that the message starts
// on a line of its own.
void error(std::string const& text) {
    endProgressLine();
    std::fprintf(stderr, "%s: error: %s\n", kProgram, text.c_str());
}

// Only prints; parseOptions returns false after it, and run turns that into eUsage.
void usageError(std::string const& text) {
    std::fprintf(stderr, "%s: %s (try '%s --help')\n", kProgram, text.c_str(), kProgram);
}

// The arguments at the end must keep the order and type of the conversions in the text: %ld for
// the long defaults, %d for lastPhase, and %% where a percent sign is meant. The memory figure is
// worked out from the constants: 1e6 vertices at 7.6e3 bytes give 7.6 GB.
void printUsage(std::FILE* out, int lastPhase) {
    // A fresh parameter set supplies the engine's own default face count, so the text follows the
    // engine.
    Gridlane::Parameters const defaults;
    std::fprintf(out,
                 "Usage: %s [options] INPUT.obj OUTPUT.obj\n"
                 "\n"
                 "Turns the polygon mesh of INPUT.obj into a quad mesh and writes it to OUTPUT.obj.\n"
                 "The engine's pipeline runs up to the target phase; below phase 60 OUTPUT.obj holds the\n"
                 "engine's working mesh at that phase (triangles or polygons as they come), from phase 60\n"
                 "on the final quad mesh.\n"
                 "\n"
                 "Options:\n"
                 "  -n, --faces N       target number of faces (default %g)\n"
                 "  -s, --face-size S   face size in model units; 0 lets the face count decide (default 0);\n"
                 "                      without -n it decides the face count (area / S^2), with -n it is\n"
                 "                      at most the side of a face of that count\n"
                 "      --size-blend B  how even the quad sizes are, from 0 to 1: 0 lets them follow the\n"
                 "                      surface's curvature (smaller quads where it bends more, up to\n"
                 "                      three times smaller or larger than the target size), 1 gives\n"
                 "                      every quad the target size where the curvature allows\n"
                 "                      (default %g)\n"
                 "      --curvature-divisor N\n"
                 "                      the largest quad allowed where the surface bends is 2 pi / N\n"
                 "                      times its radius of curvature: larger N gives more, smaller\n"
                 "                      quads on curved parts (from 1 to 64, default %ld); where\n"
                 "                      the bends alone would need more faces than the target, the\n"
                 "                      target wins and every such bound grows alike (but a thin\n"
                 "                      band between two feature curves keeps a row of quads\n"
                 "                      across it, even where that needs more faces than the\n"
                 "                      target)\n"
                 "      --curl-weight W how strongly quad sizes change to let the quads follow the\n"
                 "                      directions without extra irregular vertices, from 0 to 1\n"
                 "                      (default %g)\n"
                 "      --smoothness S  how smoothly the quads' directions turn, from 0 to 1: 0 keeps\n"
                 "                      them close to the surface's curvature directions, 1 lets\n"
                 "                      them turn evenly where those wander, with fewer irregular\n"
                 "                      vertices (default %g)\n"
                 "      --feature-waves lay the quads' nodes along every feature curve first, evenly\n"
                 "                      spaced, and fit the rest of the surface to them: the quads on\n"
                 "                      both sides of a crease meet at the same nodes (squarer quads\n"
                 "                      and fewer irregular vertices on parts of flat faces and\n"
                 "                      creases; more where thin blades or small holes lie between\n"
                 "                      creases)\n"
                 "      --count-runs N  at most N runs of the engine to meet the face count: a result\n"
                 "                      more than 5 %% (and ten faces) off the target is made again\n"
                 "                      at a target corrected by the counts so far; a further run is\n"
                 "                      kept when it meets the count or comes a third closer, and\n"
                 "                      one past the target leads to a run between the two (from 1\n"
                 "                      to 5, default %ld; 1 runs once; a count that follows from\n"
                 "                      --face-size alone runs once)\n"
                 "      --max-working-vertices N\n"
                 "                      the most vertices of the engine's working mesh, about 7.6 KB of\n"
                 "                      memory each (from 10000 to 1e8, default %.0f, about %.1f GB):\n"
                 "                      the working mesh has about 3 working edges along the side of\n"
                 "                      a target face; where a high target would need more vertices\n"
                 "                      than this, the working edges grow until the estimate fits,\n"
                 "                      down to %g per face side (said on standard error and in the log);\n"
                 "                      raise it on a machine with more memory\n"
                 "      --working-edges E\n"
                 "                      working edges along the side of a target face (from %g to %g,\n"
                 "                      default %g): fewer make a coarser working mesh, faster and\n"
                 "                      smaller, whose waves may resolve the quads less well\n"
                 "      --coarse-working-mesh\n"
                 "                      let the working edges of a low target be longer than the\n"
                 "                      engine's default guideline (a hundredth of the model's size),\n"
                 "                      so that it too gets only the working edges per face side\n"
                 "  -p, --phase P       last phase to run, 0 to 60 (default: the last phase this build\n"
                 "                      can run, now %d)\n"
                 "  -l, --log FILE      write the engine's log to FILE ('-' for standard error)\n"
                 "      --lines FILE    also write the exported flow and feature lines to FILE as OBJ\n"
                 "                      polylines\n"
                 "      --colour K      colour the output's vertices by the exported per-vertex\n"
                 "                      attribute K (0, 1, ... as the phase exports them), blue at the\n"
                 "                      smallest value to red at the largest\n"
                 "      --values K FILE write the exported per-vertex attribute K to FILE, one value per\n"
                 "                      line in the order of the output's vertices\n"
                 "      --curves FILE   feature curves to cut into the mesh: one polyline per line of\n"
                 "                      FILE, as vertex numbers of INPUT.obj (from 1) joined by its edges;\n"
                 "                      a line whose last number repeats its first is a closed curve\n"
                 "      --crease ANGLE  also make feature curves of every edge whose two faces bend by\n"
                 "                      more than ANGLE degrees (between 0 and 180), chained into\n"
                 "                      polylines and closed loops\n"
                 "      --mapping FILE  also write the mapping from the quad mesh back to the input\n"
                 "                      surface to FILE, in the engine's mapping stream format, and check\n"
                 "                      that it reads back; needs a run to phase 60 that parameterized\n"
                 "                      its patch layout\n"
                 "  -q, --quiet         no progress bar and no summary line\n"
                 "  -h, --help          show this text and exit\n"
                 "\n"
                 "The engine works on the model moved and scaled to a bounding-box diagonal of 100, so the\n"
                 "result does not depend on the model's unit; the output is moved and scaled back (the\n"
                 "values of --colour and --values and the positions in the mapping belong to the scaled\n"
                 "model).\n"
                 "\n"
                 "Ctrl-C cancels the run. Exit status: 0 done, 1 error, 2 bad command line, 130 cancelled.\n",
                 kProgram, double(defaults.targetFaceCount), kDefaultSizeBlend, kDefaultCurvatureDivisor, kDefaultCurlWeight,
                 kDefaultSmoothness, kDefaultCountRuns, kDefaultMaxWorkingVertices,
                 kDefaultMaxWorkingVertices * kWorkingBytesPerVertex / 1e9, kFewestWorkingEdgesPerFaceSide, kFewestAskedWorkingEdges,
                 kMostAskedWorkingEdges, kWorkingEdgesPerFaceSide, lastPhase);
}

// Takes the text only as a whole: for "12x" the end pointer stops at the x and the result is
// false. The value may have been overwritten even on failure, so callers must not go on with it.
bool parseDouble(char const* text, double& value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    // strtod reports a number out of range only through errno and does not clear it on success, so
    // an old error would otherwise look like a new one.
    errno = 0;
    value = std::strtod(text, &end);
    // strtod also reads "inf" and "nan"; the finite test refuses them, so the callers' range
    // checks need not handle NaN.
    return errno == 0 && end && *end == '\0' && std::isfinite(value);
}

// Like parseDouble but for whole numbers in base ten: "010" is ten, and "4.5" is refused at the
// point.
bool parseInt(char const* text, long& value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end && *end == '\0';
}

// Holds the command line after parsing. The initial values are what a run uses when an option is
// absent; where 0 is a valid choice, as for phase, colour and values, -1 stands for "not given".
struct Options {
    std::string input;
    std::string output;
    std::string logPath;
    std::string linesPath;
    std::string curvesPath;
    std::string mappingPath;
    double crease = -1.0; // degrees; negative: no crease curves
    double faces = 0.0;
    // Needed beside `faces`, which always holds a number after parsing: faceTargetOf and the count
    // loop must tell an asked count from the default one.
    bool facesGiven = false;
    // In the units of the input model; run divides it by the frame's scale before the engine sees
    // it. 0 means that no size was asked for.
    double faceSize = 0.0;
    double sizeBlend = kDefaultSizeBlend;
    long curvatureDivisor = kDefaultCurvatureDivisor;
    double curlWeight = kDefaultCurlWeight;
    double smoothness = kDefaultSmoothness;
    long countRuns = kDefaultCountRuns;
    double maxWorkingVertices = kDefaultMaxWorkingVertices;
    // Filled by two options: --working-edges sets the edges per face side and
    // --coarse-working-mesh lifts the default guideline's limit.
    WorkingDensityRule density;
    bool featureWaves = false;
    long phase = -1; // -1: the last phase this build can run
    long colour = -1; // -1: no vertex colours
    long values = -1; // -1: no value file
    std::string valuesPath;
    bool quiet = false;
    bool help = false;
};

// False after reporting a bad command line.
bool parseOptions(int argc, char** argv, Options& o) {
    // The default count comes from the engine's parameters, the same source printUsage quotes.
    o.faces = double(Gridlane::Parameters().targetFaceCount);
    // File names are gathered during the loop and counted after it, so they may stand before,
    // between or after the options.
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        // Only long options take an attached value. The split is at the first equals sign, so
        // "--log=a=b" gives the value "a=b"; "-n=500" is not split and ends as an unknown option.
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            hasValue = true;
        }
        // Uses the attached value if there is one and otherwise takes the next argument, moving i
        // on so that the loop does not read it again. That argument may start with a dash, which
        // is what lets "--log -" through and sends a negative number to the range check.
        auto takeValue = [&](std::string& out) {
            if (hasValue) {
                out = value;
                return true;
            }
            if (i + 1 >= argc) {
                usageError("option " + arg + " needs a value");
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg == "-q" || arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "-n" || arg == "--faces") {
            if (!takeValue(text)) return false;
            // The number goes straight into the options, since a refused one ends parsing and the
            // program with it. The upper limit is the same 1e9 that faceTargetOf applies to a
            // derived count.
            if (!parseDouble(text.c_str(), o.faces) || o.faces < 1.0 || o.faces > 1.0e9) {
                usageError("the target face count must be a number from 1 to 1e9, not '" + text + "'");
                return false;
            }
            o.facesGiven = true;
        } else if (arg == "-s" || arg == "--face-size") {
            if (!takeValue(text)) return false;
            if (!parseDouble(text.c_str(), o.faceSize) || o.faceSize < 0.0 || o.faceSize > 3.0e38) {
                usageError("the face size must be a number of 0 or more, not '" + text + "'");
                return false;
            }
        } else if (arg == "--size-blend" || arg == "--curl-weight" || arg == "--smoothness") {
            // Three weights from 0 to 1.
            if (!takeValue(text)) return false;
            bool const blend = arg == "--size-blend";
            bool const curl = arg == "--curl-weight";
            // The reference picks the field, so one range check and one message serve all of these
            // options.
            double& weight = blend ? o.sizeBlend : curl ? o.curlWeight : o.smoothness;
            if (!parseDouble(text.c_str(), weight) || weight < 0.0 || weight > 1.0) {
                usageError(std::string(blend ? "the size blend" : curl ? "the curl weight" : "the smoothness") +
                           " must be a number from 0 to 1, not '" + text + "'");
                return false;
            }
        } else if (arg == "--curvature-divisor") {
            if (!takeValue(text)) return false;
            // The upper limit also makes the later conversion from long to int lossless.
            if (!parseInt(text.c_str(), o.curvatureDivisor) || o.curvatureDivisor < 1 || o.curvatureDivisor > 64) {
                usageError("the curvature divisor must be a whole number from 1 to 64, not '" + text + "'");
                return false;
            }
        } else if (arg == "--feature-waves") {
            o.featureWaves = true;
        } else if (arg == "--count-runs") {
            if (!takeValue(text)) return false;
            if (!parseInt(text.c_str(), o.countRuns) || o.countRuns < 1 || o.countRuns > 5) {
                usageError("the number of runs for the face count must be a whole number from 1 to 5, not '" + text +
                           "'");
                return false;
            }
        } else if (arg == "--max-working-vertices") {
            if (!takeValue(text)) return false;
            if (!parseDouble(text.c_str(), o.maxWorkingVertices) || o.maxWorkingVertices < 1.0e4 ||
                o.maxWorkingVertices > 1.0e8) {
                usageError("the most working vertices must be a number from 10000 to 1e8, not '" + text + "'");
                return false;
            }
        } else if (arg == "--working-edges") {
            if (!takeValue(text)) return false;
            if (!parseDouble(text.c_str(), o.density.edgesPerFaceSide) ||
                !(o.density.edgesPerFaceSide >= kFewestAskedWorkingEdges) ||
                !(o.density.edgesPerFaceSide <= kMostAskedWorkingEdges)) {
                // The message spells out 2 and 6 as text. This stops the build if the constants
                // change, until the message is changed with them.
                static_assert(kFewestAskedWorkingEdges == 2.0 && kMostAskedWorkingEdges == 6.0, "the message's range");
                usageError("the working edges per face side must be a number from 2 to 6, not '" + text + "'");
                return false;
            }
        } else if (arg == "--coarse-working-mesh") {
            o.density.atMostDefaultGuideline = false;
        } else if (arg == "-p" || arg == "--phase") {
            if (!takeValue(text)) return false;
            // Only the general range is checked here; whether this build reaches the phase is
            // checked in run, which knows lastPhase. Refusing negative numbers keeps -1 free to
            // mean "not given".
            if (!parseInt(text.c_str(), o.phase) || o.phase < 0 || o.phase > 60) {
                usageError("the phase must be a whole number from 0 to 60, not '" + text + "'");
                return false;
            }
        } else if (arg == "-l" || arg == "--log") {
            if (!takeValue(o.logPath)) return false;
        } else if (arg == "--lines") {
            if (!takeValue(o.linesPath)) return false;
        } else if (arg == "--colour") {
            if (!takeValue(text)) return false;
            if (!parseInt(text.c_str(), o.colour) || o.colour < 0 || o.colour > 1000) {
                usageError("the attribute to colour by must be a whole number from 0, not '" + text + "'");
                return false;
            }
        } else if (arg == "--values") {
            if (!takeValue(text)) return false;
            if (!parseInt(text.c_str(), o.values) || o.values < 0 || o.values > 1000) {
                usageError("the attribute to write must be a whole number from 0, not '" + text + "'");
                return false;
            }
            // This option takes a number and then a file. The number may be attached, the file is
            // always the next argument: "--values 3 out.txt" or "--values=3 out.txt".
            if (i + 1 >= argc) {
                usageError("option --values needs an attribute and a file");
                return false;
            }
            o.valuesPath = argv[++i];
        } else if (arg == "--curves") {
            if (!takeValue(o.curvesPath)) return false;
        } else if (arg == "--mapping") {
            if (!takeValue(o.mappingPath)) return false;
        } else if (arg == "--crease") {
            if (!takeValue(text)) return false;
            if (!parseDouble(text.c_str(), o.crease) || !(o.crease > 0.0 && o.crease < 180.0)) {
                usageError("the crease angle must be a number of degrees between 0 and 180, not '" + text + "'");
                return false;
            }
        } else if (arg == "--") {
            // Everything after a bare "--" is a file name, so a name that begins with a dash can
            // be given. The inner loop uses up all the arguments and so ends the outer one too.
            for (++i; i < argc; ++i) positional.push_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A single "-" is too short for this branch and counts as a file name.
            usageError("unknown option '" + arg + "'");
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    // Help needs no file names, so it returns before they are counted. A bad option elsewhere on
    // the line has already ended parsing with an error.
    if (o.help) return true;
    if (positional.size() != 2) {
        usageError(positional.size() < 2 ? "an input and an output file are needed" : "too many file names");
        return false;
    }
    o.input = positional[0];
    o.output = positional[1];
    return true;
}

// A path without a slash comes back whole, and one that ends in a slash gives an empty name.
std::string baseName(std::string const& path) {
    std::size_t const slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Hands the feature curves to the engine, each point as an input face with local coordinates
// and its position. False, with the reason in `problem`, for a curve point the engine cannot take.
bool feedCurves(Gridlane::Interface& engine, HostMesh const& mesh, std::vector<HostCurve> const& curves,
                std::string& problem) {
    if (curves.empty()) return true;
    std::vector<std::vector<CurvePointPlacement>> placed;
    // All curves are placed before the engine hears of any, so a point that cannot be placed
    // leaves no half-set curves behind. The result has one list per curve, in the order of
    // `curves`.
    if (!placeCurvePoints(mesh, curves, placed, problem)) return false;
    // The order is from the outside in: the number of curves, then the size of each, then its
    // points, whose indices refer to the sizes already given.
    engine.setNumFeatureCurves(static_cast<int>(curves.size()));
    for (std::size_t c = 0; c < curves.size(); ++c) {
        // Returning true here leaves the curves incomplete. That is acceptable only because
        // runEngineAt tests g_cancel right after this call and does not start the pipeline.
        if (g_cancel.load()) return true; // the caller sees the cancel
        int const curve = static_cast<int>(c);
        std::vector<CurvePointPlacement> const& points = placed[c];
        engine.setFeatureCurveSize(curve, static_cast<int>(points.size()), curves[c].closed,
                                   Gridlane::Interface::ctFeature);
        for (std::size_t k = 0; k < points.size(); ++k) {
            CurvePointPlacement const& p = points[k];
            engine.setFeatureCurvePoint(curve, static_cast<int>(k), p.face, p.second, p.a, p.b, p.x, p.y, p.z);
        }
    }
    return true;
}

// Hands the mesh to the engine through its setters.
void feedEngine(Gridlane::Interface& engine, HostMesh const& mesh) {
    // Vertices and faces keep the numbers they have in the host's mesh, so the corner lists can be
    // handed over unchanged, and the faces named by the curve points mean the same in the engine.
    int const numVertices = static_cast<int>(mesh.positions.size());
    engine.setNumVertices(numVertices);
    for (int v = 0; v < numVertices; ++v) {
        vxLinear::PointFlt const& p = mesh.positions[std::size_t(v)];
        engine.setVertexPosition(v, p.x, p.y, p.z);
    }
    int const numFaces = static_cast<int>(mesh.faces.size());
    engine.setNumFaces(numFaces);
    for (int f = 0; f < numFaces; ++f) {
        std::vector<int> const& c = mesh.faces[std::size_t(f)];
        // Triangles and quads go over in one call each; any other polygon needs its size first and
        // then its corners one at a time.
        if (c.size() == 3) {
            engine.setTriangleCorners(f, c[0], c[1], c[2]);
        } else if (c.size() == 4) {
            engine.setQuadCorners(f, c[0], c[1], c[2], c[3]);
        } else {
            engine.setFaceSize(f, static_cast<int>(c.size()));
            for (std::size_t k = 0; k < c.size(); ++k) engine.setFaceCorner(f, static_cast<int>(k), c[k]);
        }
    }
}

// What every run of the engine on the host's model shares.
struct RunSetup {
    // The first three members are references: what they refer to must outlive the setup and stay
    // unchanged between runs, or the counts of different runs could no longer be compared.
    HostMesh const& mesh; // at the engine's scale
    std::vector<HostCurve> const& curves;
    Options const& options;
    MeshTopology inputTopology;
    bool parameterize;
    int targetPhase;
};

// One run of the engine: its state (for the outputs), the face count it was asked for, and
// whether it ended with a result (eDone) or, with the line to report, without one.
struct EngineRun {
    // Owned through a pointer, so that a run can be moved cheaply and the engine's address stays
    // the same. Assigning another run over this one frees the engine it held. While a further run
    // works, the best run's engine is still alive beside it.
    std::unique_ptr<Gridlane::Interface> engine;
    double target = 0.0;
    // One of the ExitStatus values; `problem` is only filled when it is not eDone.
    int status = eDone;
    std::string problem;
};

// The working mesh's density in the log and, where the budget binds, to the user.
void tellDensity(WorkingDensity const& d, double target, Options const& options) {
    // Shared by all the messages below; a text that is too long is cut, not overrun.
    char line[400];
    std::snprintf(line, sizeof line,
                  "working mesh for a target of %.0f: edge-length ratio %g, guideline %g (%.2f per face side), "
                  "about %.0f working vertices (%.1f GB) of at most %.0f",
                  target, double(d.ratio), d.guideline, d.edgesPerFaceSide, d.vertices,
                  d.vertices * kWorkingBytesPerVertex / 1e9, options.maxWorkingVertices);
    hostLog(line);
    // When the budget does not bind, the log line is enough and the user is not bothered with it.
    if (!d.bounded) return;
    if (d.overBudget)
        std::snprintf(line, sizeof line,
                      "the working mesh for a target of %.0f needs about %.0f vertices (%.1f GB) even at %.2f working "
                      "edges per face side, more than --max-working-vertices %.0f; the run goes on at that density",
                      target, d.vertices, d.vertices * kWorkingBytesPerVertex / 1e9, d.edgesPerFaceSide,
                      options.maxWorkingVertices);
    else
        std::snprintf(line, sizeof line,
                      "the working mesh for a target of %.0f is bounded to about %.0f vertices (%.1f GB, "
                      "--max-working-vertices %.0f): %.2f working edges per face side instead of about %g "
                      "(%.0f vertices)",
                      target, d.vertices, d.vertices * kWorkingBytesPerVertex / 1e9, options.maxWorkingVertices,
                      d.edgesPerFaceSide, options.density.edgesPerFaceSide, d.unboundedVertices);
    tellUser(line, options.quiet);
}

// Runs the engine's pipeline on the model at one face target, up to the target phase. A run whose
// final mesh does not have the input's topology has no result.
EngineRun runEngineAt(RunSetup const& setup, FaceTarget const& faceTarget) {
    EngineRun run;
    run.target = faceTarget.faces;
    // Each run gets a new engine, so nothing from an earlier target can carry over into the next
    // one.
    run.engine = std::make_unique<Gridlane::Interface>();
    Gridlane::Interface& engine = *run.engine;
    // Moves the whole run out, engine included, so it may only be used in a return statement. The
    // text is complete before the move, which is why callers may still ask the engine for its
    // phase while they build it.
    auto failed = [&run](int status, std::string text) {
        run.status = status;
        run.problem = std::move(text);
        return std::move(run);
    };
    Options const& options = setup.options;
    Gridlane::Parameters parameters;
    parameters.targetFaceCount = static_cast<float>(faceTarget.faces);
    // parameters.edgeLengthRatio still holds the engine's default here and is passed as such; it
    // must not be overwritten until the density is known.
    WorkingDensity const density = budgetedWorkingDensity(setup.mesh, faceTarget.faces, parameters.edgeLengthRatio,
                                                          options.maxWorkingVertices, options.density);
    parameters.edgeLengthRatio = density.ratio;
    tellDensity(density, faceTarget.faces, options);
    // Half the engine's face size becomes its working-edge guideline where it is the longer one:
    // the wave lengths near creases ask for quads smaller than a coarse working mesh resolves.
    parameters.faceSize = static_cast<float>(
        std::min(faceTarget.faceSize, 2.0 * workingEdgeGuideline(setup.mesh, parameters.edgeLengthRatio)));
    parameters.waveLengthBlend = static_cast<float>(options.sizeBlend);
    // The conversion loses nothing, as parseOptions limits the divisor to 1 to 64.
    parameters.curvatureWaveDivisor = static_cast<int>(options.curvatureDivisor);
    parameters.curlWeight = static_cast<float>(options.curlWeight);
    parameters.smoothingStrength = static_cast<float>(options.smoothness);
    parameters.waveSolveWithFeatures = options.featureWaves;
    parameters.parameterize = setup.parameterize;
    engine.setParameters(parameters);
    engine.setModelName(baseName(options.input).c_str());
    engine.setProgressCallback(onProgress);
    feedEngine(engine, setup.mesh);
    if (std::string problem; !feedCurves(engine, setup.mesh, setup.curves, problem)) return failed(eError, problem);
    // This has to come after feedCurves, which reports success when it stops early for a cancel.
    // It also catches a Ctrl-C pressed earlier, for instance while the input was being read.
    if (g_cancel.load()) {
        hostLog("cancelled before the pipeline started");
        return failed(eCancelled, "cancelled before the pipeline started; nothing written");
    }

    // Stays false unless process returns normally and says that it reached the target phase.
    bool ok = false;
    try {
        ok = engine.process(static_cast<Gridlane::Interface::Phase>(setup.targetPhase));
    } catch (std::bad_alloc const&) {
        // The engine's state stays consistent (it frees what it holds when destroyed); the run
        // has no result. Its memory grows with the working mesh, which the budget bounds.
        char text[300];
        // The vertex figure is the estimate made before the run, not a count of what was
        // allocated. An estimate of one million gives 7.6 GB at 7.6 KB each.
        std::snprintf(text, sizeof text,
                      "out of memory at phase %d with a working mesh of about %.0f vertices (%.1f GB at about %.1f KB "
                      "each); a lower target or --max-working-vertices needs less",
                      engine.currentPhase(), density.vertices, density.vertices * kWorkingBytesPerVertex / 1e9,
                      kWorkingBytesPerVertex / 1e3);
        endProgressLine();
        hostLog(text);
        return failed(eError, std::string(text) + "; nothing written");
    } catch (GridlaneError* e) {
        // The text must be put together before the error object is deleted, since it reads the
        // object's fields.
        std::string const text = std::string("the engine failed at phase ") + std::to_string(engine.currentPhase()) +
                                 ": " + e->message + " (in " + e->function + ", " + e->file + " line " +
                                 std::to_string(e->line) + ")";
        // The engine throws its errors as pointers, so the handler that catches one has to free
        // it.
        delete e;
        return failed(eError, text);
    }
    endProgressLine();

    // This comes before the tests for a cancel and for a stopped pipeline, because a failed log
    // write also stops the pipeline and would otherwise be reported as something else.
    if (int const code = g_logError.load())
        return failed(eError, "cannot write the log file " + options.logPath + ": " + std::strerror(code) +
                                  "; run stopped at phase " + std::to_string(engine.currentPhase()) +
                                  ", nothing written");
    // Tested before `ok`, because a cancel makes the pipeline stop early too. A Ctrl-C that
    // arrives just as the last phase ends still discards the run.
    if (g_cancel.load()) {
        std::string const text = "cancelled at phase " + std::to_string(engine.currentPhase()) + "; nothing written";
        hostLog(text);
        return failed(eCancelled, text);
    }
    if (!ok) {
        std::string text = "the pipeline stopped at phase " + std::to_string(engine.currentPhase());
        // The engine's own reason replaces the general sentence when it is not empty.
        if (*engine.getFailureReason()) text = engine.getFailureReason();
        return failed(eError, text + "; nothing written");
    }
    // A quad mesh that does not have the input's topology is a failed run, not a result.
    if (std::string problem; engine.currentPhase() >= Gridlane::Interface::eFinalMesh && engine.getNumFaces() > 0 &&
                             !keepsTopology(setup.inputTopology, measureTopology(engine), problem))
        return failed(eError, problem + "; nothing written");
    return run;
}

// Carries the program from the command line to the written files, and returns the exit status. The
// order matters: paths are checked before any file is opened for writing, curves are read before
// vertices are renumbered, and scaling comes before every area and size. main closes the log
// afterwards, whichever way this returns.
int run(int argc, char** argv) {
    // A build without the cell parameterization still reaches the final mesh, built from the patch
    // layout alone, when the parameterization is switched off.
    bool parameterize = true;
    // Used only to ask how far this build can go; the real runs make engines of their own.
    Gridlane::Interface probe;
    int lastPhase = probe.lastAvailablePhase();
    if (lastPhase < Gridlane::Interface::eFinalMesh) {
        Gridlane::Parameters withoutParameterization;
        withoutParameterization.parameterize = false;
        probe.setParameters(withoutParameterization);
        // The parameterization is switched off only if that gets further. Otherwise lastPhase and
        // the flag stay as they were.
        if (int const reachable = probe.lastAvailablePhase(); reachable > lastPhase) {
            lastPhase = reachable;
            parameterize = false;
        }
    }

    Options options;
    // Parsing comes after the probe because the help text names the last phase.
    if (!parseOptions(argc, argv, options)) return eUsage;
    if (options.help) {
        // Help that was asked for goes to standard output and counts as success, unlike the
        // messages for a bad command line.
        printUsage(stdout, lastPhase);
        return eDone;
    }
    int const target = options.phase < 0 ? lastPhase : static_cast<int>(options.phase);
    // The option's own check allows up to 60; this one compares with what the probe found.
    if (target > lastPhase) {
        error("phase " + std::to_string(target) + " is not available in this build: it can run up to phase " +
              std::to_string(lastPhase));
        return eError;
    }
    // Without the cell parameterization no run has a mapping: say so before the run.
    if (!options.mappingPath.empty() && !parameterize) {
        error("the engine has no mapping for this run: this build has no cell parameterization; nothing written");
        return eError;
    }

    // Every output must be creatable, and none may be an input, before hours of work.
    {
        std::vector<HostPath> inputs = {{options.input, "INPUT"}};
        if (!options.curvesPath.empty()) inputs.push_back({options.curvesPath, "the --curves file"});
        std::vector<HostPath> outputs = {{options.output, "OUTPUT"}};
        if (!options.linesPath.empty()) outputs.push_back({options.linesPath, "the --lines file"});
        // A dash stands for standard error and is no file, so it is not checked as one.
        if (!options.logPath.empty() && options.logPath != "-") outputs.push_back({options.logPath, "the --log file"});
        if (!options.mappingPath.empty()) outputs.push_back({options.mappingPath, "the --mapping file"});
        if (!options.valuesPath.empty()) outputs.push_back({options.valuesPath, "the --values file"});
        std::string problem;
        if (!checkHostPaths(inputs, outputs, problem)) {
            error(problem + "; nothing done");
            return eError;
        }
    }

    // Opened only after checkHostPaths has passed: mode "w" empties an existing file at once, so a
    // log path that names the input would destroy it.
    if (!options.logPath.empty()) {
        if (options.logPath == "-") {
            g_logFile = stderr;
        } else if (!(g_logFile = std::fopen(options.logPath.c_str(), "w"))) {
            error("cannot create the log file " + options.logPath + ": " + std::strerror(errno));
            return eError;
        }
    }
    // Set even when no log was asked for; onLog then drops every line because g_logFile is null.
    Gridlane::Interface::setLogCallback(onLog);
    // The bar is drawn only on a terminal, as its carriage returns would clutter a redirected
    // file.
    g_drawProgress = !options.quiet && isatty(STDERR_FILENO);
    // From here on a first Ctrl-C only raises flags. Reading the input does not look at them, so a
    // cancel during that time takes effect in runEngineAt, before the pipeline starts.
    installInterruptHandler();

    HostMesh mesh;
    std::string problem;
    if (!readInputMesh(options.input, mesh, problem)) {
        error(options.input + ": " + problem);
        return eError;
    }
    std::vector<HostCurve> curves;
    // The curve file names vertices by their numbers in the input file, so it must be read before
    // dropUnusedVertices changes them.
    if (!options.curvesPath.empty() && !readCurveFile(options.curvesPath, mesh, curves, problem)) {
        error(options.curvesPath + ": " + problem);
        return eError;
    }
    // Crease curves are added behind those from the file, so this count is enough to tell the two
    // kinds apart in the message below.
    std::size_t const fromFile = curves.size();
    if (options.crease > 0.0) appendCreaseCurves(mesh, options.crease, curves);
    // Vertices that no face uses have no surface; they would only widen the model's box.
    if (std::vector<int> const kept = dropUnusedVertices(mesh); !kept.empty()) {
        // The curves still hold the old numbers; without this step they would run through the
        // wrong vertices.
        renumberCurveVertices(curves, kept);
        // The table has an entry for every old vertex, so its size is the old count: 10 entries
        // with 8 positions left mean 2 dropped.
        std::size_t const dropped = kept.size() - mesh.positions.size();
        std::string const text = std::to_string(dropped) + (dropped == 1 ? " vertex" : " vertices") +
                                 " that no face uses left out (" + std::to_string(mesh.positions.size()) + " kept)";
        tellUser(text, options.quiet);
    }
    // The engine works on the model at its own scale; the output is scaled back.
    ModelFrame const frame = normaliseToEngineScale(mesh);
    // Measured after scaling, because faceTargetOf and the density functions set it against
    // lengths in engine units.
    double const area = surfaceArea(mesh);
    // Turns the asked size into engine units: a model with a diagonal of 500 has the scale 5, so a
    // size of 10 becomes 2. The cap is 1000 diagonals, that is 100000.
    double const faceSizeAsked = std::min(options.faceSize / frame.scale, 1.0e3 * kEngineModelDiagonal);
    FaceTarget const faceTarget = faceTargetOf(area, options.faces, options.facesGiven, faceSizeAsked);
    // The size is multiplied by the scale again for the message, so the user reads it in the
    // model's own units.
    if (faceTarget.clamped) {
        std::string const text = "the face size is more than the side of a face of the target count; " +
                                 std::to_string(faceTarget.faceSize * frame.scale) + " taken";
        tellUser(text, options.quiet);
    }
    if (!options.quiet && (!options.curvesPath.empty() || options.crease > 0.0))
        std::fprintf(stderr, "%s: %zu feature curves (%zu from the curve file, %zu along creases)\n", kProgram,
                     curves.size(), fromFile, curves.size() - fromFile);
    // The topology is measured once, after the unused vertices are gone, and every run's final
    // mesh is compared with it.
    RunSetup const setup{mesh, curves, options, measureTopology(mesh.faces, static_cast<int>(mesh.positions.size())),
                         parameterize, target};

    EngineRun best = runEngineAt(setup, faceTarget);
    // A failed first run ends the program, since there is no result to fall back on. Failures of
    // further runs are handled more gently below.
    if (best.status != eDone) {
        error(best.problem);
        return best.status;
    }
    // A face count asked for (not one that follows from a face size) is met by running again at a
    // corrected target where the layout made more or fewer faces than the wave lengths planned.
    bool const countDecides = (options.facesGiven || !(faceTarget.faceSize > 0.0)) &&
                              best.engine->currentPhase() >= Gridlane::Interface::eFinalMesh;
    // Stays the count first asked for. Further runs change their target, but each is judged
    // against this number.
    double const goal = faceTarget.faces;
    auto offTarget = [goal](EngineRun const& r) { return std::fabs(r.engine->getNumFaces() - goal); };
    // Keeps every run that finished, also those not taken, because correctedFaceTarget learns from
    // both sides of the goal. Failed runs have no count and are left out.
    std::vector<FaceCountRun> runs = {{best.target, double(best.engine->getNumFaces())}};
    long attempts = 1;
    double halfway = 0.0; // after a run that failed: the target half way back to the best run's
    bool countHeld = false; // a further run showed that the count does not follow the target
    // Ends when the count is met, when the allowed runs are used up, when the count does not
    // follow the target, or when no new target lies between a failed run and the best one. Failed
    // runs use up attempts as well.
    while (countDecides && attempts < options.countRuns && offTarget(best) > faceCountTolerance(goal)) {
        ++attempts;
        // For a goal of 1000 where the first run made 1300 faces, the next target is 1000 * 1000 /
        // 1300, about 769. If that makes 900, the line through both runs gives 827.
        double const next = halfway > 0.0 ? halfway : correctedFaceTarget(goal, runs);
        // Used for one run only; after a run that finishes, the counts decide again.
        halfway = 0.0;
        std::string const text = std::to_string(best.engine->getNumFaces()) + " faces for a target of " +
                                 std::to_string(static_cast<long>(goal)) + ": running again at a target of " +
                                 std::to_string(static_cast<long>(next));
        tellUser(text, options.quiet);
        // The flag is true so that `next` stands as the count and a face size cannot replace it.
        // The size is also limited afresh to the side of a face at this new target.
        EngineRun again = runEngineAt(setup, faceTargetOf(area, next, true, faceSizeAsked));
        // A cancel ends the program without output, even though an earlier run has a usable
        // result.
        if (again.status == eCancelled) {
            error(again.problem);
            return eCancelled;
        }
        if (again.status != eDone) {
            std::string reason = again.problem;
            // The ending is cut off because it would be wrong here: the best run so far is still
            // going to be written.
            if (std::size_t const at = reason.rfind("; nothing written"); at != std::string::npos) reason.erase(at);
            hostLog("the run at a target of " + std::to_string(static_cast<long>(next)) + " failed: " + reason +
                    "; the closest result so far is kept");
            // A failed run adds nothing to `runs`, so the correction would propose the same target
            // again. Going half way back avoids that: with the best run at 1000 and a failure at
            // 769, the next target is 885, and after another failure 943.
            halfway = std::round(0.5 * (next + best.target));
            // With neighbouring whole numbers the rounding lands on a target already tried, so
            // there is nothing left in between.
            if (halfway == next || halfway == best.target) break;
            continue;
        }
        // Added before the verdict, so that a run which is not taken can still serve as one side
        // of the bracket.
        runs.push_back({again.target, double(again.engine->getNumFaces())});
        // With a goal of 1000 and a best of 1300, a run with 1200 faces is taken, as its miss of
        // 200 is two thirds of 300. One with 750 is not, but it lies on the other side and leads
        // to another try. One with 1250 stops the loop.
        FurtherRun const verdict = judgeFurtherRun(goal, double(best.engine->getNumFaces()), runs.back().faces);
        if (verdict == FurtherRun::eStop) {
            countHeld = true;
            break;
        }
        // Replaces the best run and frees its engine. After eTryAgain the best run stays, and the
        // loop goes on with one more count to go by.
        if (verdict == FurtherRun::eTake) best = std::move(again);
    }
    if (attempts > 1)
        hostLog("kept the run at a target of " + std::to_string(static_cast<long>(best.target)) + ": " +
                std::to_string(best.engine->getNumFaces()) + " faces for " + std::to_string(static_cast<long>(goal)));
    if (countDecides && attempts > 1 && offTarget(best) > faceCountTolerance(goal))
        tellUser(std::to_string(best.engine->getNumFaces()) + " faces for a target of " +
                     std::to_string(static_cast<long>(goal)) + ", the closest of " + std::to_string(attempts) +
                     " runs" +
                     (countHeld ? ": the count does not follow the target here (bands between feature curves keep "
                                  "a row of quads, small parts stay whole)"
                                : ""),
                 options.quiet);
    // Bound only after the loop, because taking a further run would have left an earlier reference
    // pointing to a freed engine.
    Gridlane::Interface& engine = *best.engine;

    // The mapping is asked for before anything is written: a run without one writes nothing.
    std::unique_ptr<Gridlane::Mapping> mapping;
    if (!options.mappingPath.empty()) {
        // The pointer takes ownership of the mapping, so it is freed on every way out of this
        // function.
        mapping.reset(engine.getMapping());
        if (!mapping) {
            error("the engine has no mapping for this run (it needs phase 60 with a parameterized patch layout; the "
                  "run ended at phase " +
                  std::to_string(engine.currentPhase()) + "); nothing written");
            return eError;
        }
    }

    // The quad mesh is written first. If one of the optional files fails after this, the program
    // ends with an error but the files already written stay.
    if (!writeMeshObj(options.output, engine, frame, problem, static_cast<int>(options.colour))) {
        error(problem);
        return eError;
    }
    // Lines are mapped back through the frame like the mesh, so both fit together in the user's
    // units. The values and the mapping get no frame and stay in the engine's scale.
    if (!options.linesPath.empty() && !writeLinesObj(options.linesPath, engine, frame, problem)) {
        error(problem);
        return eError;
    }
    if (!options.valuesPath.empty() &&
        !writeVertexValues(options.valuesPath, engine, static_cast<int>(options.values), problem)) {
        error(problem);
        return eError;
    }
    // The pointer is null when no mapping was asked for; a mapping that was asked for but is
    // missing has already ended the run above.
    if (mapping && !writeMapping(options.mappingPath, *mapping, problem)) {
        error(problem);
        return eError;
    }
    // Printed last, so the line appears only when every requested file has been written.
    if (!options.quiet)
        std::fprintf(stderr, "%s: phase %d: wrote %d vertices and %d faces to %s\n", kProgram, engine.currentPhase(),
                     engine.getNumVertices(), engine.getNumFaces(), options.output.c_str());
    return eDone;
}

} // namespace

// Wraps run so that the failures caught here end in one message and a status, and so that the log
// is closed on each path that comes back here. Whatever run had open is already unwound by then.
int main(int argc, char** argv) {
    // The engine's run is this program's work: its freed large blocks go back to the system.
    separateLargeAllocations();
    int status = eError;
    try {
        status = run(argc, argv);
    } catch (std::bad_alloc const&) {
        // This handler has to stand before the one for std::exception, its base class, which would
        // otherwise take the error first.
        error("out of memory");
        status = eError;
    } catch (std::exception const& e) {
        error(std::string("unexpected failure: ") + e.what());
        status = eError;
    } catch (GridlaneError* e) {
        error(std::string("the engine failed: ") + e->message);
        // Thrown as a pointer, as in runEngineAt; this one catches errors from outside the
        // pipeline call, such as from the setters or the probe.
        delete e;
        status = eError;
    }
    // The callback is removed before the file is closed, so that no late line from the engine
    // reaches a closed file.
    Gridlane::Interface::setLogCallback(nullptr);
    // Standard error was not opened here and must not be closed here.
    if (g_logFile && g_logFile != stderr) {
        // Closing can fail even after each line was flushed, so its result counts too.
        bool const failed = std::fclose(g_logFile) != 0;
        // An error stored earlier is kept, since the first one names the real cause.
        if (failed && !g_logError.load()) g_logError.store(errno ? errno : EIO);
        g_logFile = nullptr;
        // A log that could not be written is a failed run, also when everything else was written.
        if (failed && status == eDone) {
            error(std::string("cannot write the log file: ") + std::strerror(g_logError.load()));
            status = eError;
        }
    }
    return status;
}
