// mapping-check INPUT.obj REMESH.obj MAPPING [--samples N] [--worst K] [--json]: how well the
// mapping of a remesh takes its quads back onto the input (see MappingCheck.h and --help).

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Interface.h"
#include "MappingCheck.h"
#include "RemeshQuality.h"
#include "formwork/spatial/Predicates.h"

namespace mappingcheck {

using vxLinear::Point;

namespace {

constexpr char const* kProgram = "mapping-check";

void printUsage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: %s INPUT.obj REMESH.obj MAPPING [--samples N] [--worst K] [--inset E] [--json]\n"
                 "\n"
                 "Checks the mapping that gridlane-remesh --mapping MAPPING wrote for the quad remesh\n"
                 "REMESH.obj of INPUT.obj. Every quad is sampled on a grid of N x N points (default 7,\n"
                 "corners and sides included) and every edge two quads share at N points, asked from\n"
                 "either side. One labelled figure per line:\n"
                 "  - the share of samples that map nowhere;\n"
                 "  - the samples whose answer lies more than 1e-3 quad sizes off the input face it names,\n"
                 "    and the largest such distance;\n"
                 "  - the largest distance of an answer from its quad and the answers more than one quad\n"
                 "    size away;\n"
                 "  - along the shared edges: samples that map from one side only, the share whose two\n"
                 "    answers lie more than 1e-3 and more than 1/4 of the edge's size apart, the largest\n"
                 "    distance between them.\n"
                 "A quad's size is the mean length of its edges, an edge's the mean of its two quads'.\n"
                 "With --worst K the K worst samples of each kind follow (the first K that map nowhere).\n"
                 "With --inset E (0 to 0.1) the edge samples are asked E of the square inside each of the\n"
                 "two quads instead of on the edge: where the mapping runs on continuously the two\n"
                 "answers lie about 2E edge sizes apart (take E well below 5e-4 to judge by 1e-3).\n"
                 "The mapping's positions belong to the model the engine ran on, the input moved and\n"
                 "scaled as gridlane-remesh does; they are taken back to the input before measuring.\n"
                 "\n"
                 "Exit status: 0 done, 1 a file cannot be read or does not fit, 2 bad command line.\n",
                 kProgram);
}

// Lets the mapping reader take its bytes from an open C file. It does not own the file, which must
// stay open while the stream is read. Writing stores nothing and reports 0 bytes; a read near the
// end of the file returns fewer bytes than asked, down to 0.
struct FileStream : Gridlane::Stream {
    std::FILE* file;
    explicit FileStream(std::FILE* f) : file(f) {}
    int write(void const*, int) override { return 0; }
    int read(void* data, int count) override { return int(std::fread(data, 1, std::size_t(count), file)); }
};

} // namespace

// Parses the whole command line before opening a file, then loads both meshes and the mapping, and
// prints figures only when all of that succeeded. The output streams are parameters, so a caller
// can collect the text. The result is the exit status.
int mappingCheckMain(int argc, char const* const* argv, std::FILE* out, std::FILE* err) {
    // Returns the status as well as printing, so each bad argument is handled by a single return
    // statement.
    auto usageError = [&](std::string const& text) {
        std::fprintf(err, "%s: %s (try '%s --help')\n", kProgram, text.c_str(), kProgram);
        return 2;
    };
    std::vector<std::string> files;
    long samples = 7, worst = 0;
    double inset = 0.0;
    bool asJson = false;
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        // Takes effect as soon as it is reached: later arguments are not looked at, but an error
        // in an earlier one has already ended the run.
        if (arg == "-h" || arg == "--help") {
            printUsage(out);
            return 0;
        } else if (arg == "--json") {
            asJson = true;
        } else if (arg == "--samples" || arg == "--worst") {
            if (i + 1 >= argc) return usageError(arg + " needs a number");
            char* end = nullptr;
            // strtol reports overflow through errno and never clears it, so an older error would
            // otherwise reject a good number.
            errno = 0;
            long const value = std::strtol(argv[++i], &end, 10);
            // A grid needs two points a side to have a step between them, while 0 findings simply
            // turns the list off.
            long const lowest = arg == "--samples" ? 2 : 0;
            // The check on the end pointer rejects trailing text such as "12x". The upper bound
            // also keeps the values within int for the call to checkMapping.
            if (errno != 0 || *end != '\0' || value < lowest || value > 1000)
                return usageError(arg + " needs a whole number from " + std::to_string(lowest) + " to 1000");
            (arg == "--samples" ? samples : worst) = value;
        } else if (arg == "--inset") {
            if (i + 1 >= argc) return usageError(arg + " needs a number");
            char* end = nullptr;
            errno = 0;
            double const value = std::strtod(argv[++i], &end);
            // Written as a negated range so that "nan", which strtod accepts, is rejected too:
            // both comparisons are false for it.
            if (errno != 0 || *end != '\0' || !(value >= 0.0 && value <= 0.1))
                return usageError(arg + " needs a number from 0 to 0.1");
            inset = value;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is taken as a file name. A negative value after an option never gets
            // here, since the option has consumed it: "--worst -1" fails its range check instead.
            return usageError("unknown option '" + arg + "'");
        } else {
            files.push_back(arg);
        }
    }
    // Options may stand between the files; only the order of the files among themselves gives them
    // their roles.
    if (files.size() != 3) return usageError("needs three files, INPUT.obj, REMESH.obj and MAPPING");

    remeshquality::PolygonMesh input, remesh;
    std::string error;
    // The second mesh is not read when the first one fails, so a single error text is enough.
    if (!remeshquality::readPolygonMesh(files[0], input, error) || !remeshquality::readPolygonMesh(files[1], remesh, error)) {
        std::fprintf(err, "%s: error: %s\n", kProgram, error.c_str());
        return 1;
    }
    QuadMesh quads;
    quads.positions = remesh.positions;
    for (std::vector<int> const& face : remesh.faces) {
        // The mapping is asked by (face, u, v) on a unit square, which only four corners can span,
        // so one other polygon ends the run.
        if (face.size() != 4) {
            // The number is one-based: after four accepted quads the fifth face is reported as 5.
            std::fprintf(err, "%s: error: %s: face %zu has %zu corners, not 4\n", kProgram, files[1].c_str(),
                         quads.quads.size() + 1, face.size());
            return 1;
        }
        // Faces keep their order and their first corner, because the mapping's face index and the
        // directions of u and v depend on both.
        quads.quads.push_back({face[0], face[1], face[2], face[3]});
    }
    // Binary mode, so that no platform translates line ends inside the stream.
    std::FILE* file = std::fopen(files[2].c_str(), "rb");
    if (!file) {
        std::fprintf(err, "%s: error: cannot open %s\n", kProgram, files[2].c_str());
        return 1;
    }
    FileStream stream(file);
    // Owned here until the function returns, which the map function below relies on because it
    // holds only a reference.
    std::unique_ptr<Gridlane::Mapping> const mapping(Gridlane::Mapping::createFromStream(stream));
    // Closed before the result is tested, so the failure path does not leak the file.
    std::fclose(file);
    if (!mapping) {
        std::fprintf(err, "%s: error: %s is not a mapping stream\n", kProgram, files[2].c_str());
        return 1;
    }

    // Taken from the input mesh, not the remesh: the engine's model was placed by the input's
    // bounding box.
    Frame const frame = hostFrameOf(input.positions);
    MapFunction const map = mapFunctionOf(*mapping, frame);
    // Returns -1 for an index outside the input's faces, which checkMapping counts as infinitely
    // far off. The mesh is captured by reference and outlives the call.
    InputDistance const distance = [&](int face, Point const& p) {
        if (face < 0 || std::size_t(face) >= input.faces.size()) return -1.0;
        std::vector<int> const& c = input.faces[std::size_t(face)];
        double best = HUGE_VAL;
        // A face of five corners gives k = 1 to 3, hence three triangles. Adding to k instead of
        // subtracting from the unsigned size keeps an empty face from wrapping round to a huge
        // bound; with fewer than three corners the distance stays infinite.
        for (std::size_t k = 1; k + 1 < c.size(); ++k) {
            Point const q = vxGeom::closestPointOnTriangle(p, input.positions[std::size_t(c[0])],
                                                           input.positions[std::size_t(c[k])],
                                                           input.positions[std::size_t(c[k + 1])]);
            best = std::min(best, (q - p).length());
        }
        return best;
    };
    Figures const figures = checkMapping(quads, map, distance, int(samples), int(worst), inset);
    // The findings asked for with --worst appear only in the text form.
    std::string const text = asJson ? formatFiguresJson(figures) : formatFigures(figures);
    std::fputs(text.c_str(), out);
    // Bad figures do not change the status: 0 means that the measurement ran, so a script has to
    // read the figures themselves.
    return 0;
}

} // namespace mappingcheck

int main(int argc, char** argv) { return mappingcheck::mappingCheckMain(argc, argv, stdout, stderr); }
