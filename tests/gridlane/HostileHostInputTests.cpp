// Awkward input through the command-line host: output paths that cannot work, outputs that name
// an input, vertices no face uses, many curves, files that break the OBJ rules in small ways. Each
// case gives its exit status and the first line of the message; those that must run through say
// what they wrote.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HostRunner.h"

using namespace hosttest;

namespace {

using HostileHostInput = HostTest;

std::string const kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// A 4 x 4 grid of quads; vertices 7 and 8 (one-based) are inner neighbours.
std::string gridObj() {
    std::string text;
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= 4; ++i) text += "v " + std::to_string(i) + " " + std::to_string(j) + " 0\n";
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            int const a = j * 5 + i + 1;
            text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + 6) + " " +
                    std::to_string(a + 5) + "\n";
        }
    return text;
}

// A disc of n outline corners: one face, or (fan) n triangles about a centre vertex.
std::string discObj(int n, bool fan) {
    std::string text;
    for (int k = 0; k < n; ++k)
        text += "v " + std::to_string(std::cos(6.283185307179586 * k / n)) + " " +
                std::to_string(std::sin(6.283185307179586 * k / n)) + " 0\n";
    if (fan) {
        text += "v 0 0 0\n";
        for (int k = 0; k < n; ++k)
            text += "f " + std::to_string(n + 1) + " " + std::to_string(k + 1) + " " + std::to_string((k + 1) % n + 1) + "\n";
    } else {
        text += "f";
        for (int k = 1; k <= n; ++k) text += " " + std::to_string(k);
        text += "\n";
    }
    return text;
}

// The faces of an OBJ text and how many of them are quads.
struct FaceCounts {
    int faces = 0;
    int quads = 0;
};
FaceCounts faceCounts(std::string const& text) {
    FaceCounts c;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("f ", 0) != 0) continue;
        std::istringstream corners(line.substr(2));
        int n = 0;
        for (std::string corner; corners >> corner;) ++n;
        ++c.faces;
        if (n == 4) ++c.quads;
    }
    return c;
}

std::string repeated(std::string const& line, int n) {
    std::string text;
    text.reserve(line.size() * std::size_t(n));
    for (int k = 0; k < n; ++k) text += line;
    return text;
}

} // namespace

TEST_F(HostileHostInput, Table) {
    struct Case {
        char const* name;
        std::string input;                 // INPUT's text
        std::vector<std::string> options;  // "{in}", "{out}", "{dir}" stand for the paths
        std::function<void(fs::path const&)> prepare; // makes files in the case's folder
        int status;
        char const* message; // in the first line on standard error; empty: nothing on it
        std::function<void(fs::path const&)> check;   // looks at what the run left
    };
    auto untouched = [](fs::path const& d) { EXPECT_EQ(readText(d / "in.obj"), kTriangle); };
    auto noLog = [](fs::path const& d) { EXPECT_FALSE(fs::exists(d / "log.txt")) << "the pipeline must not start"; };
    std::string const binaryLine = "7 8\n" + std::string("\xc8\xc9\x01\x1b[2J\xff") + "\n";
    Case const cases[] = {
        // Output paths are checked before the pipeline starts.
        {"a missing output folder", kTriangle, {"--log", "{dir}/log.txt", "{in}", "{dir}/missing/out.obj"}, {}, 1,
         "cannot create {dir}/missing/out.obj: No such file or directory", noLog},
        {"OUTPUT names INPUT", kTriangle, {"{in}", "{in}"}, {}, 1, "is the same file as INPUT", untouched},
        {"OUTPUT is a hard link of INPUT", kTriangle, {"{in}", "{dir}/link.obj"},
         [](fs::path const& d) { fs::create_hard_link(d / "in.obj", d / "link.obj"); }, 1,
         "is the same file as INPUT", untouched},
        {"the log names INPUT", kTriangle, {"--log", "{in}", "{in}", "{out}"}, {}, 1,
         "the --log file {in} is the same file as INPUT", untouched},
        {"--lines names the curve file", gridObj(), {"--curves", "{dir}/c.txt", "--lines", "{dir}/c.txt", "{in}", "{out}"},
         [](fs::path const& d) { std::ofstream(d / "c.txt") << "7 8\n"; }, 1,
         "is the same file as the --curves file", [](fs::path const& d) { EXPECT_EQ(readText(d / "c.txt"), "7 8\n"); }},
        {"two outputs in one file", kTriangle, {"--mapping", "{out}", "{in}", "{out}"}, {}, 1,
         "each output needs a file of its own", {}},
        {"--values into a directory", kTriangle, {"--values", "0", "{dir}", "{in}", "{out}"}, {}, 1,
         "it is a directory", {}},
        {"a log that cannot be written", kTriangle, {"-p", "1", "--log", "/dev/full", "{in}", "{out}"}, {}, 1,
         "cannot write the log file /dev/full: No space left on device",
         [](fs::path const& d) { EXPECT_FALSE(fs::exists(d / "out.obj")); }},
        {"an output pipe gets the whole result", kTriangle, {"-p", "0", "{in}", "{dir}/pipe"},
         [](fs::path const& d) { ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0); }, 0, "", {}},
        // Vertices no face uses are left out before the engine sees the mesh.
        {"vertices no face uses", "v 0 0 0\nv 1 0 0\nv 5000 5000 5000\nv 0 1 0\nv -7 3 1e6\nf 1 2 4\n",
         {"-p", "0", "--log", "{dir}/log.txt", "{in}", "{out}"}, {}, 0, "",
         [](fs::path const& d) {
             EXPECT_EQ(countLines(readText(d / "out.obj"), "v "), 3);
             EXPECT_NE(readText(d / "log.txt").find("2 vertices that no face uses left out (3 kept)"),
                       std::string::npos);
         }},
        {"100,000 vertices no face uses", repeated("v 3 4 5\n", 100000) + "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 100001 100002 100003\n",
         {"-p", "0", "{in}", "{out}"}, {}, 0, "",
         [](fs::path const& d) { EXPECT_EQ(countLines(readText(d / "out.obj"), "v "), 3); }},
        // Many curves cost little in the cutting of phase 1.
        {"100,000 curves", gridObj(), {"-p", "1", "--curves", "{dir}/c.txt", "{in}", "{out}"},
         [](fs::path const& d) { std::ofstream(d / "c.txt") << repeated("7 8\n", 100000); }, 0, "", {}},
        // A face of many corners and the same outline as a fan: the working mesh of phase 9 grows
        // with the disc's area and outline (it was 380,000 and 320,000 vertices, phase 9 minutes).
        {"a face of 10,000 corners", discObj(10000, false), {"-p", "9", "{in}", "{out}"}, {}, 0, "",
         [](fs::path const& d) { EXPECT_LT(countLines(readText(d / "out.obj"), "v "), 100000); }},
        {"a fan of 10,000 triangles", discObj(10000, true), {"-p", "9", "{in}", "{out}"}, {}, 0, "",
         [](fs::path const& d) { EXPECT_LT(countLines(readText(d / "out.obj"), "v "), 100000); }},
        // The same disc of 100,000 corners to the final quads: its outline is thinned toward the
        // guideline first (the rim's tiny sides made wave lengths of a thousandth of the target's
        // and the boundary paths of phase 34 fail). The host writes only a result that keeps the
        // input's topology (one disc); quads near the target count.
        {"a face of 100,000 corners to the quads", discObj(100000, false), {"{in}", "{out}"}, {}, 0, "",
         [](fs::path const& d) {
             FaceCounts const c = faceCounts(readText(d / "out.obj"));
             EXPECT_EQ(c.quads, c.faces);
             EXPECT_NEAR(c.faces, 2000, 500);
         }},
        // Small breaches of the file formats.
        {"a curve line of binary bytes", gridObj(), {"--curves", "{dir}/c.txt", "{in}", "{out}"},
         [binaryLine](fs::path const& d) { std::ofstream(d / "c.txt", std::ios::binary) << binaryLine; }, 1,
         "line 2: a curve is a list of vertex numbers; '\\xc8\\xc9\\x01\\x1b[2J\\xff' is not one", {}},
        {"a texture number beyond the vt lines", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/5 2/1 3/1\n", {"{in}", "{out}"},
         {}, 1, "line 5: corner 1 names texture coordinate 5, but the file has 1 \"vt\" lines", {}},
        {"a normal number beyond the vn lines", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//9 3//1\n",
         {"{in}", "{out}"}, {}, 1, "line 5: corner 2 names normal 9, but the file has 1 \"vn\" lines", {}},
        {"a bare f", kTriangle + "f\n", {"{in}", "{out}"}, {}, 1, "line 5: a face has no corners; it needs at least 3",
         {}},
        {"a face of one corner", kTriangle + "f 1\n", {"{in}", "{out}"}, {}, 1,
         "line 5: a face has 1 corner; it needs at least 3", {}},
        {"carriage returns alone end the lines", "v 0 0 0\rv 1 0 0\rv 1 1 0\rv 0 1 0\rf 1 2 3 4\r",
         {"-p", "0", "{in}", "{out}"}, {}, 0, "",
         [](fs::path const& d) { EXPECT_EQ(countLines(readText(d / "out.obj"), "f "), 1); }},
        {"a bow-tie quad", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3 4\n", {"{in}", "{out}"}, {}, 1,
         "Input face 0 crosses itself", {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        write("in.obj", c.input);
        if (c.prepare) c.prepare(dir);
        auto expand = [this](std::string text) {
            for (auto const& [key, value] : {std::pair<std::string, std::string>{"{in}", (dir / "in.obj").string()},
                                             {"{out}", (dir / "out.obj").string()},
                                             {"{dir}", dir.string()}})
                for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
            return text;
        };
        std::vector<std::string> args = {"-q"};
        for (std::string const& o : c.options) args.push_back(expand(o));
        // A pipe's reader: it gets the output only once the host opens the pipe, after the run.
        std::string piped;
        std::thread reader;
        bool const piping = fs::is_fifo(dir / "pipe");
        if (piping) reader = std::thread([&] { piped = readText(dir / "pipe"); });
        HostRun const r = run(args, 300.0);
        if (reader.joinable()) reader.join();
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, c.status) << r.err;
        std::string const first = r.err.substr(0, r.err.find('\n'));
        if (*c.message) {
            EXPECT_NE(first.find(expand(c.message)), std::string::npos) << r.err;
        } else {
            EXPECT_TRUE(r.err.empty()) << r.err;
        }
        if (piping) {
            EXPECT_EQ(piped.rfind("# gridlane-remesh: 3 vertices, 1 faces\n", 0), 0u) << piped;
        }
        if (c.check) c.check(dir);
    }
}
