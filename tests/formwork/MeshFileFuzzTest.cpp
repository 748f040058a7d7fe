// Random, mutated and truncated files for both readers (fixed seeds, so every run sees the same
// files). A reader must not crash; on false the mesh must be exactly as before and unannounced;
// on true the mesh must be consistent and announced once.

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "formwork/files/MeshFileObj.h"
#include "formwork/files/MeshFileText.h"
#include "MeshFileTestUtil.h"

using namespace vxGeom;
using namespace meshtest;

namespace {

using Reader = std::function<bool(CompactMesh&, vxOS::Filename const&)>;

// The readers as the fuzzing calls them: a refusal must always come with a reason.
template <class Read> Reader withReason(Read read) {
    return [read](CompactMesh& m, vxOS::Filename const& file) {
        MeshFileProblem problem;
        bool const ok = read(m, file, &problem);
        if (!ok) {
            EXPECT_FALSE(problem.reason.empty());
        }
        return ok;
    };
}
Reader const readText = withReason([](CompactMesh& m, vxOS::Filename const& f, MeshFileProblem* p) {
    return meshRead(m, f, p);
});
Reader const readObj = withReason([](CompactMesh& m, vxOS::Filename const& f, MeshFileProblem* p) {
    return meshReadObj(m, f, p);
});
Reader const readObjStrict = withReason([](CompactMesh& m, vxOS::Filename const& f, MeshFileProblem* p) {
    return meshReadObj(m, f, p, ObjBrokenFaces::Refuse);
});

// Feeds one file to a reader and checks the promises above; counts the accepted files.
void feed(Reader read, std::string const& path, std::string const& text, int& accepted, char const* what) {
    writeFile(path, text);
    CompactMesh m = makeSentinel();
    MeshSnapshot const before(m);
    NoticeCounter notices;
    m.modifiedSignal().connect(&notices, &NoticeCounter::onModified);
    if (read(m, path)) {
        ++accepted;
        ASSERT_TRUE(meshIsConsistent(m)) << what << ":\n" << text;
        ASSERT_EQ(notices.count, 1) << what;
        ASSERT_FALSE(m.hasNormals()) << what;
    } else {
        ASSERT_TRUE(MeshSnapshot(m) == before) << what << ":\n" << text;
        ASSERT_EQ(notices.count, 0) << what;
    }
}

// Pieces that are likely to upset a parser.
std::vector<std::string> const kTokens = {
    "-1", "0", "1", "3", "4", "2147483647", "2147483648", "-2147483649", "99999999999999999999", "1e39",
    "-1e-50", "nan", "inf", "0x1p3", "1.5.5", "+", "-", ".", "e5", "/", "//", "1/", "1//", "/1", "1/2/3/4",
    "\n", "\r\n", " ", "\t", std::string(1, '\0'), "#", "$", "v", "f", "vn", "vt", "f 1 2 3 4 5", "4 0 1 2 3",
    "3 0 0 0", "1000000 1000000", "\xff\xfe", "g g", std::string(300, '9'), std::string(5000, ' '),
};

std::string mutate(std::string text, std::mt19937& rng) {
    auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n ? n - 1 : 0)(rng); };
    int const rounds = 1 + static_cast<int>(pick(3));
    for (int r = 0; r < rounds; ++r) {
        switch (pick(6)) {
        case 0: // truncate
            text.resize(pick(text.size() + 1));
            break;
        case 1: // overwrite bytes
            for (int k = 0, n = 1 + static_cast<int>(pick(4)); k < n && !text.empty(); ++k)
                text[pick(text.size())] = static_cast<char>(pick(256));
            break;
        case 2: // insert a token
            text.insert(pick(text.size() + 1), kTokens[pick(kTokens.size())]);
            break;
        case 3: // delete a span
            if (!text.empty()) {
                std::size_t const at = pick(text.size());
                text.erase(at, pick(std::min<std::size_t>(40, text.size() - at) + 1));
            }
            break;
        case 4: { // repeat a line
            std::size_t const at = text.find('\n', pick(text.size() + 1));
            if (at != std::string::npos) {
                std::size_t const start = text.rfind('\n', at ? at - 1 : 0);
                std::size_t const from = start == std::string::npos || at == 0 ? 0 : start + 1;
                text.insert(from, text.substr(from, at - from + 1));
            }
            break;
        }
        default: // replace a number by a token
            for (std::size_t at = pick(text.size() + 1); at < text.size(); ++at)
                if (text[at] >= '0' && text[at] <= '9') {
                    text.replace(at, 1, kTokens[pick(kTokens.size())]);
                    break;
                }
            break;
        }
    }
    return text;
}

// Noise: random bytes, or random tokens with blanks and line feeds between them.
std::string noise(std::mt19937& rng) {
    auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    std::string text;
    std::size_t const n = pick(200);
    if (pick(2) == 0) {
        for (std::size_t i = 0; i < n; ++i) text += static_cast<char>(pick(256));
    } else {
        for (std::size_t i = 0; i < n / 4; ++i) {
            text += kTokens[pick(kTokens.size())];
            text += pick(4) == 0 ? '\n' : ' ';
        }
    }
    return text;
}

// Small valid files written by the writers themselves, plus a few by hand.
std::vector<std::string> textSamples(ScratchDir const& dir) {
    std::vector<std::string> samples;
    for (auto [nx, ny] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{0, 0}}) {
        meshWrite(makeGrid(nx, ny), dir.file("sample.txt"));
        samples.push_back(readFile(dir.file("sample.txt")));
    }
    samples.push_back("3 1\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    return samples;
}

std::vector<std::string> objSamples(ScratchDir const& dir) {
    std::vector<std::string> samples;
    CompactMesh grid = makeGrid(2, 2);
    meshWriteObj(grid, dir.file("sample.obj"));
    samples.push_back(readFile(dir.file("sample.obj")));
    grid.allocNormalArray();
    grid.allocUVArray();
    meshWriteObj(grid, dir.file("sample.obj"));
    samples.push_back(readFile(dir.file("sample.obj")));
    auto subset = vx::makeReference<MeshSubset>();
    int const tris[] = {1, 2, 5};
    subset->setTriangles(tris, 3);
    meshWriteObj(grid, {subset}, {vxUtil::Color(1, 0, 0)}, dir.file("sample.obj"));
    samples.push_back(readFile(dir.file("sample.obj")));
    samples.push_back("# quads\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n"
                      "g a\nf 1/1/1 2/1/1 3//1 4\nf 1 3 4\nusemtl x\nf 2 3 4 1 2\n");
    return samples;
}

void fuzz(Reader read, std::vector<std::string> const& samples, std::string const& path, unsigned seed,
          int rounds, int& accepted) {
    std::mt19937 rng(seed);
    for (int i = 0; i < rounds; ++i) {
        std::string const text = i % 8 == 7 ? noise(rng) : mutate(samples[i % samples.size()], rng);
        feed(read, path, text, accepted, "mutated file");
        if (::testing::Test::HasFatalFailure()) return;
    }
}

} // namespace

TEST(MeshFileFuzz, PlainTextReader) {
    ScratchDir dir;
    auto const samples = textSamples(dir);
    int accepted = 0;
    // Every prefix of a valid file: none that ends before the last line reads (a cut inside the
    // last line may still leave a well-formed file).
    std::string const& full = samples[1];
    std::size_t const lastLine = full.rfind('\n', full.size() - 2) + 1;
    for (std::size_t n = 0; n <= full.size(); ++n) {
        feed(readText, dir.file("cut.txt"), full.substr(0, n), accepted, "truncated file");
        ASSERT_FALSE(HasFatalFailure());
        if (n < lastLine) {
            ASSERT_EQ(accepted, 0) << "prefix of " << n << " bytes read";
        }
    }
    EXPECT_GE(accepted, 2); // the whole file, and the file without its final line feed

    accepted = 0;
    fuzz(readText, samples, dir.file("fuzz.txt"), 20240917u, 4000, accepted);
    // Some mutations leave a valid file; most do not.
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, 4000);

    // OBJ files are not plain-text files.
    accepted = 0;
    for (auto const& obj : objSamples(dir)) feed(readText, dir.file("obj.txt"), obj, accepted, "obj file");
    EXPECT_EQ(accepted, 0);
}

TEST(MeshFileFuzz, ObjReader) {
    ScratchDir dir;
    auto const samples = objSamples(dir);
    int accepted = 0;
    // Dropping broken faces, a cut file reads as far as it goes, unless the cut falls inside a
    // vertex's coordinates; every cut at the end of a line reads.
    std::string const& full = samples[1];
    for (std::size_t n = 0; n <= full.size(); ++n) {
        int const before = accepted;
        feed(readObj, dir.file("cut.obj"), full.substr(0, n), accepted, "truncated file");
        ASSERT_FALSE(HasFatalFailure());
        if (n == 0 || full[n - 1] == '\n') {
            ASSERT_EQ(accepted, before + 1) << "prefix of " << n << " bytes refused";
        }
    }
    EXPECT_LT(accepted, static_cast<int>(full.size()) + 1);

    fuzz(readObj, samples, dir.file("fuzz.obj"), 77u, 4000, accepted);
    int strictlyAccepted = 0;
    fuzz(readObjStrict, samples, dir.file("fuzz.obj"), 77u, 4000, strictlyAccepted);
    EXPECT_GT(strictlyAccepted, 0);
    for (auto const& text : textSamples(dir)) feed(readObj, dir.file("text.obj"), text, accepted, "text file");
}
