// The command-line host gridlane-remesh, run as a program: the bundled mesh, the options, and a
// one-line error with a non-zero status for every kind of bad input.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "FrontEndFixtures.h"
#include "HostRunner.h"
#include "RemeshOutput.h"

using namespace hosttest;

namespace {

using RemeshHost = HostTest;

std::string const kBunny = std::string(TEST_DATA_DIR) + "/bunny.obj";

} // namespace

TEST_F(RemeshHost, RemeshesTheBundledMesh) {
    fs::path const out = dir / "bunny-remeshed.obj";
    fs::path const log = dir / "bunny.log";
    // The preparation phases; the field phases have tests of their own.
    HostRun const r = run({kBunny, out.string(), "--phase", "4", "--log", log.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(countLines(r.err), 1) << r.err; // the summary line
    EXPECT_NE(r.err.find("wrote "), std::string::npos);

    std::string const mesh = readText(out);
    int const vertices = countLines(mesh, "v ");
    int const faces = countLines(mesh, "f ");
    EXPECT_GT(vertices, 0);
    EXPECT_GT(faces, 0);
    // Every corner names a written vertex.
    std::istringstream in(mesh);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("f ", 0) != 0) continue;
        std::istringstream corners(line.substr(2));
        int n = 0;
        for (int c; corners >> c; ++n) {
            EXPECT_GE(c, 1);
            EXPECT_LE(c, vertices);
        }
        EXPECT_GE(n, 3);
    }
    EXPECT_NE(readText(log).find("diagonal length = "), std::string::npos);
}

TEST_F(RemeshHost, QuadInputGivesQuadsAndBoundaryLines) {
    // A 2 x 1 strip of quads: 6 vertices, 2 faces, 6 boundary edges.
    fs::path const in = write("strip.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nvt 0 0\n"
                                           "f 1 2 5 4\nf 2/1 3/1 6/1 5/1\n");
    fs::path const out = dir / "strip-out.obj";
    fs::path const lines = dir / "strip-lines.obj";
    // Phase 0: the assembled working mesh comes back as it went in.
    HostRun const r = run({"-q", "--phase", "0", "--lines", lines.string(), in.string(), out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    std::string const mesh = readText(out);
    EXPECT_EQ(countLines(mesh, "v "), 6);
    EXPECT_EQ(countLines(mesh, "f "), 2);
    EXPECT_NE(mesh.find("\nf 1 2 5 4\n"), std::string::npos);
    std::string const polylines = readText(lines);
    EXPECT_EQ(countLines(polylines, "l "), 6);
    EXPECT_EQ(countLines(polylines, "o "), 2);
}

TEST_F(RemeshHost, HelpAndCommandLineErrors) {
    HostRun const help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: gridlane-remesh [options] INPUT.obj OUTPUT.obj"), std::string::npos);
    EXPECT_TRUE(help.err.empty());

    std::vector<std::vector<std::string>> const bad = {
        {},
        {kBunny},
        {kBunny, "a.obj", "b.obj"},
        {"--faces", "0", kBunny, "out.obj"},
        {"--faces", "many", kBunny, "out.obj"},
        {"--face-size", "-1", kBunny, "out.obj"},
        {"--phase", "61", kBunny, "out.obj"},
        {"--phase=abc", kBunny, "out.obj"},
        {"--smoothness", "1.5", kBunny, "out.obj"},
        {"--curl-weight", "-0.1", kBunny, "out.obj"},
        {"--count-runs", "0", kBunny, "out.obj"},
        {"--count-runs", "6", kBunny, "out.obj"},
        {"--max-working-vertices", "9999", kBunny, "out.obj"},
        {"--max-working-vertices", "lots", kBunny, "out.obj"},
        {"--working-edges", "1.9", kBunny, "out.obj"},
        {"--working-edges", "6.5", kBunny, "out.obj"},
        {"--working-edges", "nan", kBunny, "out.obj"},
        {"--frobnicate", kBunny, "out.obj"},
        {kBunny, "out.obj", "--log"},
    };
    for (auto const& args : bad) {
        HostRun const r = run(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_EQ(countLines(r.err), 1) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "out.obj"));
}

// A ceiling of working vertices below what the target asks for makes the working mesh coarser,
// and the user is told so; the log has the density of every run.
TEST_F(RemeshHost, TheWorkingMeshBudgetIsSaidWhereItBinds) {
    struct Case {
        char const* name;
        char const* ceiling;
        bool bounded;
    };
    Case const cases[] = {{"the default ceiling", nullptr, false}, {"a low ceiling", "50000", true}};
    int vertices[2] = {0, 0};
    for (std::size_t k = 0; k < 2; ++k) {
        Case const& c = cases[k];
        SCOPED_TRACE(c.name);
        fs::path const out = dir / "working.obj";
        fs::path const log = dir / "working.log";
        std::vector<std::string> args = {"-n", "3000", "--phase", "4", "--log", log.string(), kBunny, out.string()};
        if (c.ceiling) args.insert(args.begin(), {"--max-working-vertices", c.ceiling});
        HostRun const r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        bool const said = r.err.find("the working mesh for a target of 3000 is bounded to about") != std::string::npos;
        EXPECT_EQ(said, c.bounded) << r.err;
        EXPECT_NE(readText(log).find("working mesh for a target of 3000: edge-length ratio"), std::string::npos);
        vertices[k] = countLines(readText(out), "v ");
    }
    // The bounded working mesh is the coarser one, near the ceiling.
    EXPECT_LT(vertices[1], vertices[0]);
    EXPECT_LT(vertices[1], 50000 * 1.25);
}

TEST_F(RemeshHost, PhasesBeyondThisBuildAreRefused) {
    // Find the last phase this build can run from the help text, then ask for one more.
    HostRun const help = run({"--help"});
    std::size_t const at = help.out.find("can run, now ");
    ASSERT_NE(at, std::string::npos);
    int const last = std::stoi(help.out.substr(at + 13));
    if (last >= 60) GTEST_SKIP() << "this build runs the whole pipeline";
    fs::path const out = dir / "out.obj";
    HostRun const r = run({"--phase", std::to_string(last + 1), kBunny, out.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(countLines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("is not available in this build"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(RemeshHost, BadInputGetsOneLineAndNoOutput) {
    struct Case {
        char const* name;
        char const* text; // null: the file does not exist
        char const* message;
    };
    Case const cases[] = {
        {"missing file", nullptr, "cannot open the file: No such file or directory"},
        {"empty file", "", "has no faces"},
        {"positions only", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", "has no faces"},
        {"index beyond the vertices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 3 9\n",
         "line 5: corner 3 names vertex 9, but the file has 3 vertices"},
        {"relative index", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n", "relative indices are not supported"},
        {"two corners", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2\n", "line 5: a face has 2 corners"},
        {"vertex twice in a face", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 4 2\n", "uses vertex 2 twice"},
        {"edge of three faces",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 -1 0\nv 0 0 1\nf 1 2 3\nf 2 1 4\nf 1 2 5\n", "non-manifold input"},
        {"opposite orientation", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 3 4\n",
         "from vertex 2 to vertex 3"},
        {"bow tie", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv -1 0 0\nv 0 -1 0\nf 1 2 3\nf 1 4 5\n",
         "faces around vertex 1 form 2 separate fans"},
        {"not a number", "v 0 0 0\nv 1e39 0 0\nv 0 1 0\nf 1 2 3\n",
         "line 2: vertex 2 needs three coordinates that are finite numbers"},
        {"unreadable coordinate", "v 0 0 0\nv a b c\nv 0 1 0\nf 1 2 3\n", "line 2: vertex 2 needs three"},
        {"corner the reader cannot take", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 2/x 4 3\n",
         "line 5: '2/x' is not a corner"},
    };
    for (Case const& c : cases) {
        // The missing file's name is full of format directives: it must come out as it is.
        fs::path const in = c.text ? write("input.obj", c.text) : dir / "missing-%n%s%x.obj";
        fs::path const out = dir / "out.obj";
        HostRun const r = run({in.string(), out.string()});
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
        EXPECT_EQ(countLines(r.err), 1) << c.name << "\n" << r.err;
        EXPECT_EQ(r.err.rfind("gridlane-remesh: error: ", 0), 0u) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find(in.filename().string()), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.name;
        fs::remove(dir / "input.obj");
    }
}

TEST_F(RemeshHost, UnwritableOutputIsAnError) {
    fs::path const out = dir / "no-such-folder" / "out.obj";
    HostRun const r = run({"-q", "--phase", "0", kBunny, out.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(countLines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("cannot create"), std::string::npos) << r.err;
}

TEST_F(RemeshHost, ColourOptionNeedsAnExportedAttribute) {
    fs::path const in = write("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    fs::path const out = dir / "out.obj";
    // Phase 0 exports no per-vertex attribute: a clear error and no file.
    HostRun const missing = run({"-q", "--phase", "0", "--colour", "0", in.string(), out.string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(countLines(missing.err), 1) << missing.err;
    EXPECT_NE(missing.err.find("there is no attribute 0 to colour the vertices by"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(out));

    HostRun const bad = run({"--colour", "-1", in.string(), out.string()});
    EXPECT_EQ(bad.status, 2);
}

// ---- hostile and awkward input: every case ends in time, with its status and message, and leaves
// the output path as it should

namespace {

// A star-shaped polygon of n corners in the xy plane, as one OBJ face.
std::string polygonObj(int n) {
    std::string text;
    char line[96];
    for (int k = 0; k < n; ++k) {
        double const a = 2.0 * M_PI * k / n, r = 1.0 + 0.3 * std::sin(7.0 * a);
        std::snprintf(line, sizeof line, "v %.9g %.9g 0\n", r * std::cos(a), r * std::sin(a));
        text += line;
    }
    text += "f";
    for (int k = 1; k <= n; ++k) text += " " + std::to_string(k);
    return text + "\n";
}

std::string const kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

} // namespace

TEST_F(RemeshHost, HostileInputTable) {
    // What the output path holds before the run, and what must hold after it.
    enum class Before { Nothing, OldFile, Directory, LinkToOldFile, DanglingLink, Device };
    enum class After { Nothing, OldFile, NewFile, Directory, LinkToNewFile, Device };
    struct Case {
        char const* name;
        std::string input;
        std::vector<std::string> options;
        Before before;
        int status;
        char const* message; // in the one line on standard error; empty: no line
        After after;
    };
    std::string const old = "old content\n";
    Case const cases[] = {
        {"a good run replaces an old file", kTriangle, {"-p", "0"}, Before::OldFile, 0, "", After::NewFile},
        {"the output is a directory", kTriangle, {"-p", "0"}, Before::Directory, 1, "it is a directory",
         After::Directory},
        {"the output is a link", kTriangle, {"-p", "0"}, Before::LinkToOldFile, 0, "", After::LinkToNewFile},
        {"the output is a link to nothing yet", kTriangle, {"-p", "0"}, Before::DanglingLink, 0, "",
         After::LinkToNewFile},
        {"a device that refuses every write", kTriangle, {"-p", "0"}, Before::Device, 1,
         "No space left on device", After::Device},
        {"not a number", "v 0 0 0\nv nan 0 0\nv 0 1 0\nf 1 2 3\n", {}, Before::OldFile, 1,
         "line 2: vertex 2 needs three coordinates that are finite numbers", After::OldFile},
        {"an unreadable coordinate", "v 0 0 0\nv a b c\nv 0 1 0\nf 1 2 3\n", {}, Before::Nothing, 1,
         "line 2: vertex 2 needs three", After::Nothing},
        {"a corner the reader cannot take", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 2/x 4 3\n", {}, Before::OldFile, 1,
         "line 5: '2/x' is not a corner", After::OldFile},
        {"no area", "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\nf 1 2 3\nf 1 3 4\n", {}, Before::OldFile, 1,
         "The input has no area", After::OldFile},
        {"a face of 2,000 corners", polygonObj(2000), {"-p", "4", "--face-size", "0.2"}, Before::Nothing, 0, "",
         After::NewFile},
        {"a face of 10,000 corners", polygonObj(10000), {"-p", "0"}, Before::Nothing, 0, "", After::NewFile},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path const in = write("input.obj", c.input);
        fs::path const out = dir / "out.obj";
        fs::path const target = dir / "target.obj"; // what a link names
        switch (c.before) {
        case Before::Nothing: break;
        case Before::OldFile: write("out.obj", old); break;
        case Before::Directory: fs::create_directory(out); break;
        case Before::LinkToOldFile:
            write("target.obj", old);
            fs::create_symlink("target.obj", out);
            break;
        case Before::DanglingLink: fs::create_symlink("target.obj", out); break;
        case Before::Device:
            // A node of the device that refuses every write, made in the scratch folder.
            if (::mknod(out.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) {
                std::cout << "cannot make a device node here; case skipped\n";
                continue;
            }
            break;
        }
        std::vector<std::string> args = {"-q"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {in.string(), out.string()});
        HostRun const r = run(args, 120.0);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (*c.message) {
            EXPECT_EQ(countLines(r.err), 1) << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        } else {
            EXPECT_TRUE(r.err.empty()) << r.err;
        }
        switch (c.after) {
        case After::Nothing: EXPECT_FALSE(fs::exists(fs::symlink_status(out))); break;
        case After::OldFile: EXPECT_EQ(readText(out), old); break;
        case After::NewFile: EXPECT_EQ(readText(out).rfind("# gridlane-remesh: ", 0), 0u); break;
        case After::Directory: EXPECT_TRUE(fs::is_directory(out)); break;
        case After::LinkToNewFile:
            EXPECT_TRUE(fs::is_symlink(out));
            EXPECT_EQ(readText(target).rfind("# gridlane-remesh: ", 0), 0u);
            break;
        case After::Device: EXPECT_TRUE(fs::is_character_file(out)); break;
        }
        // Nothing else is left behind: no temporary file.
        int entries = 0;
        for (auto const& e : fs::directory_iterator(dir))
            entries += e.path().filename().string()[0] == '.';
        EXPECT_EQ(entries, 0);
        for (fs::path const& p : {in, out, target}) fs::remove_all(p);
    }
}

TEST_F(RemeshHost, AReadOnlyFolderKeepsItsFile) {
    fs::path const folder = dir / "read-only";
    fs::create_directory(folder);
    fs::path const out = folder / "out.obj";
    std::ofstream(out) << "old content\n";
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(folder.c_str(), W_OK) == 0) {
        fs::permissions(folder, fs::perms::owner_all);
        GTEST_SKIP() << "permissions do not hold for this user (root)";
    }
    fs::path const in = write("tri.obj", kTriangle);
    HostRun const r = run({"-q", "-p", "0", in.string(), out.string()}, 120.0);
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot create " + out.string() + ": Permission denied"), std::string::npos) << r.err;
    EXPECT_EQ(readText(out), "old content\n");
}

TEST_F(RemeshHost, CtrlCStopsARunningPhase) {
    // A face of 10,000 corners keeps the tessellation busy for seconds (seven rounds of splits).
    // Ctrl-C once it has begun ends the run inside the phase, as cancelled; nothing is written, and
    // the log, written line by line, holds what was logged up to the end.
    fs::path const in = write("big.obj", polygonObj(10000));
    fs::path const out = dir / "out.obj";
    fs::path const log = dir / "run.log";
    auto tessellating = [&] { return readText(log).find("tessellation edge length guideline") != std::string::npos; };
    HostRun const r = run({"-q", "-p", "4", "--log", log.string(), in.string(), out.string()}, 300.0, tessellating);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("cancelled at phase 3"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
    std::string const text = readText(log);
    EXPECT_NE(text.find("diagonal length = "), std::string::npos);
    EXPECT_EQ(text.find("In tess subdivision level 7,"), std::string::npos);
}

TEST_F(RemeshHost, TheResultDoesNotDependOnTheUnit) {
    // An octahedron at three scales: the same remesh, scaled.
    auto octahedron = [](double s) {
        std::string text;
        double const v[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        char line[96];
        for (auto const& p : v) {
            std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", s * p[0], s * p[1], s * p[2]);
            text += line;
        }
        return text + "f 1 3 5\nf 3 2 5\nf 2 4 5\nf 4 1 5\nf 3 1 6\nf 2 3 6\nf 4 2 6\nf 1 4 6\n";
    };
    auto positions = [](std::string const& mesh, double scale) {
        std::vector<double> out;
        std::istringstream in(mesh);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("v ", 0) != 0) continue;
            std::istringstream xyz(line.substr(2));
            for (double c; xyz >> c;) out.push_back(c / scale);
        }
        return out;
    };
    std::vector<double> reference;
    for (double scale : {1.0, 1e-6, 1e6}) {
        SCOPED_TRACE(scale);
        fs::path const in = write("oct.obj", octahedron(scale));
        fs::path const out = dir / "out.obj";
        // Through the direction field, whose tolerances used to fail at small scales, with the face
        // size given in the model's unit.
        char faceSize[32];
        std::snprintf(faceSize, sizeof faceSize, "%.17g", 0.2 * scale);
        HostRun const r = run({"-q", "-p", "10", "--face-size", faceSize, in.string(), out.string()}, 300.0);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<double> const p = positions(readText(out), scale);
        ASSERT_GT(p.size(), 18u);
        if (reference.empty()) {
            reference = p;
            continue;
        }
        ASSERT_EQ(p.size(), reference.size());
        for (std::size_t i = 0; i < p.size(); ++i) EXPECT_NEAR(p[i], reference[i], 1e-6) << "coordinate " << i;
    }
}

namespace {

// A small mesh run through the fields, with its face options; `heavy` marks the meshes whose wave
// solve takes minutes without optimisation.
struct SmallMeshRun {
    char const* name;
    std::string text;
    bool heavy = false;
    char const* faceSize = "0.1";
    char const* faces = nullptr; // none: the face size decides the count
};
void PrintTo(SmallMeshRun const& run, std::ostream* out) { *out << run.name; }

std::string quadGrid3x3() {
    std::string grid;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) grid += "v " + std::to_string(i) + " " + std::to_string(j) + " 0\n";
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            int const a = j * 4 + i + 1;
            grid += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + 5) + " " +
                    std::to_string(a + 4) + "\n";
        }
    return grid;
}

char const* const kTetrahedron = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";

// The host refuses a result that does not keep the input's topology (exit 1): every case here
// must give a closed (or, flat, a one-border) quad mesh.
std::vector<SmallMeshRun> const kSmallMeshRuns = {
    {"tetrahedron", kTetrahedron},
    // At 1000 faces a saddle of the simplified complex had both its descending arcs at one
    // minimum: its quasi-dual cell had that minimum at two opposite corners, and the clean-up
    // deleted it and its neighbours, leaving holes.
    {"tetrahedron_1000_faces", kTetrahedron, false, "0", "1000"},
    {"octahedron", "v 1 0 0\nv -1 0 0\nv 0 1 0\nv 0 -1 0\nv 0 0 1\nv 0 0 -1\n"
                   "f 1 3 5\nf 3 2 5\nf 2 4 5\nf 4 1 5\nf 3 1 6\nf 2 3 6\nf 4 2 6\nf 1 4 6\n",
     true},
    {"cube", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
             "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n",
     true},
    {"two_triangle_square", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n"},
    // Coarser, its border repair once stopped the run (a merge along the border met an emptied
    // extremum).
    {"two_triangle_square_coarser", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n", false, "0.5", "16"},
    {"quad_grid_3x3", quadGrid3x3(), true},
};

class SmallMeshes : public HostTest, public ::testing::WithParamInterface<SmallMeshRun> {};

} // namespace

// Every mesh runs to the last phase this build reaches. Without optimisation the wave solve's
// fifty iterations take minutes on the octahedron, the cube and the grid: the sanitizer build
// runs those three up to the wave solve. One test per mesh, so that they run side by side.
TEST_P(SmallMeshes, RunThroughTheFields) {
    HostRun const help = run({"--help"});
    std::size_t const at = help.out.find("can run, now ");
    ASSERT_NE(at, std::string::npos);
    int const last = std::stoi(help.out.substr(at + 13));
    SmallMeshRun const& c = GetParam();
    int target = last;
#if defined(__SANITIZE_ADDRESS__)
    if (c.heavy) target = std::min(last, 25);
#endif
    fs::path const in = write("small.obj", c.text);
    fs::path const out = dir / "out.obj";
    std::vector<std::string> args = {"-q", "-p", std::to_string(target), "--face-size", c.faceSize};
    if (c.faces) args.insert(args.end(), {"-n", c.faces});
    args.insert(args.end(), {in.string(), out.string()});
    HostRun const r = run(args, 600.0);
    EXPECT_FALSE(r.timedOut);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(countLines(readText(out), "f "), 8);
}

INSTANTIATE_TEST_SUITE_P(RemeshHost, SmallMeshes, ::testing::ValuesIn(kSmallMeshRuns),
                         [](::testing::TestParamInfo<SmallMeshRun> const& info) { return std::string(info.param.name); });

// A run that reaches the final phase without a patch layout (here: no complex to take one from)
// leaves an empty final mesh. The host's writer refuses it with one clear reason instead of writing
// an empty file as a result; the path keeps what it held.
TEST(RemeshHostOutput, AnEmptyFinalMeshIsAFailureNotAResult) {
    Gridlane::Interface engine;
    frontend_test::setGridInput(engine, 2, 2, true);
    Gridlane::Parameters parameters;
    parameters.parameterize = false;
    engine.setParameters(parameters);
    frontend_test::imp(engine).phase = 48;
    ASSERT_TRUE(engine.process(Gridlane::Interface::eFinalMesh));
    ASSERT_EQ(engine.getNumFaces(), 0);

    fs::path const out = fs::path(::testing::TempDir()) / ("empty-final-" + std::to_string(::getpid()) + ".obj");
    std::ofstream(out) << "old content\n";
    std::string problem;
    EXPECT_FALSE(writeMeshObj(out.string(), engine, ModelFrame(), problem));
    EXPECT_EQ(problem, "no quad patch layout could be built from this mesh: the final mesh is empty; nothing written");
    EXPECT_EQ(readText(out), "old content\n");
    fs::remove(out);
}

// A run whose working mesh does not fit in the memory the process may have ends with one clear
// error that says where and how large, and writes nothing: the budget is lifted so far that the
// bunny at 200,000 faces asks for millions of working vertices, under an address-space cap that
// leaves the host room to start but not for that mesh.
TEST_F(RemeshHost, RunningOutOfMemoryIsAClearError) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the cap leaves";
#endif
    std::string const prlimit = "/usr/bin/prlimit";
    if (access(prlimit.c_str(), X_OK) != 0 || access("/usr/bin/env", X_OK) != 0)
        GTEST_SKIP() << "no " << prlimit << " to cap the host's memory";
    fs::path const out = dir / "out.obj";
    std::string const program = host;
    host = prlimit;
    // One thread for the linear algebra: its library reserves address space per thread when it
    // loads, and under a cap it cannot meet it waits there for ever, before the host starts.
    HostRun const r = run({"--as=800000000", "/usr/bin/env", "OMP_NUM_THREADS=1", "OPENBLAS_NUM_THREADS=1", program,
                           "-q", "-n", "200000", "--max-working-vertices", "1e8", kBunny, out.string()},
                          120.0);
    host = program;
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(countLines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("error: out of memory at phase "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("with a working mesh of about "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--max-working-vertices"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
}
