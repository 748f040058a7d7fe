// The command-line host gridlane-remesh, run as a program: the bundled mesh, the options, and a
// one-line error with a non-zero status for every kind of bad input.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "HostRunner.h"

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
    fs::path const in = write("strip.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\n"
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
