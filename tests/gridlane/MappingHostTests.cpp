// gridlane-remesh --mapping: the mapping stream of a run, written and checked by the host.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "HostRunner.h"
#include "Interface.h"
#include "Mapping.h"

using namespace hosttest;

namespace {

using MappingHost = HostTest;

std::string const kBunny = std::string(TEST_DATA_DIR) + "/bunny.obj";

// The last phase the host can run, from its help text.
int lastPhase(HostRun const& help) {
    std::size_t const at = help.out.find("can run, now ");
    return at == std::string::npos ? -1 : std::stoi(help.out.substr(at + 13));
}

struct FileReader : Gridlane::Stream {
    std::FILE* file;
    explicit FileReader(std::FILE* f) : file(f) {}
    int write(void const*, int) override { return 0; }
    int read(void* data, int count) override { return int(std::fread(data, 1, std::size_t(count), file)); }
};

struct StringWriter : Gridlane::Stream {
    std::string bytes;
    int write(void const* data, int count) override {
        bytes.append(static_cast<char const*>(data), std::size_t(count));
        return count;
    }
    int read(void*, int) override { return 0; }
};

} // namespace

TEST_F(MappingHost, HelpShowsTheOption) {
    HostRun const help = run({"--help"});
    ASSERT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--mapping FILE"), std::string::npos) << help.out;
}

TEST_F(MappingHost, ARunWithoutAMappingSaysSoAndWritesNothing) {
    fs::path const out = dir / "out.obj";
    fs::path const mapping = dir / "out.map";
    for (std::string const phase : {"0", "4"}) {
        HostRun const r = run({"-q", "--phase", phase, "--mapping", mapping.string(), kBunny, out.string()});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(countLines(r.err), 1) << r.err;
        // Either at once (a build without the cell parameterization) or after the run.
        EXPECT_NE(r.err.find("the engine has no mapping for this run"), std::string::npos) << r.err;
        bool const early = r.err.find("this build has no cell parameterization") != std::string::npos;
        EXPECT_TRUE(early || r.err.find("ended at phase " + phase) != std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(mapping));
    }
    HostRun const missing = run({"--mapping"});
    EXPECT_EQ(missing.status, 2);
}

TEST_F(MappingHost, TheMappingOfAWholeRunReadsBack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the whole pipeline on the bunny takes too long without optimisation";
#endif
    if (lastPhase(run({"--help"})) < 60) GTEST_SKIP() << "this build does not reach phase 60";
    fs::path const out = dir / "out.obj";
    fs::path const mapping = dir / "out.map";
    HostRun const r = run({"-q", "--faces", "300", "--mapping", mapping.string(), kBunny, out.string()});
    if (r.err.find("this build has no cell parameterization") != std::string::npos)
        GTEST_SKIP() << "this build has no cell parameterization, so no mapping";
    ASSERT_EQ(r.status, 0) << r.err;

    std::FILE* f = std::fopen(mapping.c_str(), "rb");
    ASSERT_TRUE(f);
    FileReader reader(f);
    std::unique_ptr<Gridlane::Mapping> const m(Gridlane::Mapping::createFromStream(reader));
    std::fclose(f);
    ASSERT_TRUE(m);
    StringWriter again;
    ASSERT_TRUE(m->writeToStream(again));
    EXPECT_EQ(again.bytes, readText(mapping));

    // One cell map per quad of the output, and the centre of every quad lies on the input.
    int const faces = countLines(readText(out), "f ");
    auto const* imp = dynamic_cast<Gridlane::MappingImp const*>(m.get());
    ASSERT_TRUE(imp);
    EXPECT_EQ(imp->numCellMaps(), faces);
    for (int face = 0; face < faces; ++face) {
        Gridlane::SurfacePoint in, onInput;
        in.face = face;
        in.u = in.v = 0.5;
        EXPECT_TRUE(m->mapLocation(in, onInput)) << face;
    }
}
