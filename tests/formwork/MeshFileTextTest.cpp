// The plain-text mesh file: exact lines, round trips, and files the reader must refuse.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "formwork/files/MeshFileText.h"
#include "MeshFileTestUtil.h"

using namespace vxGeom;
using namespace meshtest;

namespace {

// Checks the plain-text form of a CompactMesh from both ends: the bytes meshWrite puts in a file,
// and what meshRead accepts, refuses and reports. Writer and reader meet only through files in a
// ScratchDir, so a test can also plant text by hand with writeFile. Reads that must fail start
// from makeSentinel and compare a MeshSnapshot taken before with one taken after, which exposes a
// partial change, while a NoticeCounter shows whether observers were told. printfText supplies the
// expected number format from the C library, independently of the writer.
std::string printfText(char const* fmt, double v) {
    char buf[64];
    // With "%.10g" the longest result has 17 characters, as in -1.234567891e-308, so the buffer
    // holds it with its terminating zero.
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

} // namespace

TEST(MeshFileText, WritesTheExactLines) {
    ScratchDir dir;
    CompactMesh m(3, 2);
    m.getVertices()[0] = {0.1f, 1.0f, -2.5f};
    // Floats near 123456789 are 8 apart, so the stored value is 123456792; its nine digits fit
    // into ten and need no exponent. 1e-7 does get one, because %g switches form below 1e-4.
    m.getVertices()[1] = {1e-7f, 123456789.0f, 0.0f};
    // Negative zero must keep its sign in the text, and 3.0e38 lies close to the top of the float
    // range.
    m.getVertices()[2] = {-0.0f, 3.0e38f, 1.0f / 3.0f};
    m.getTriangles()[0] = {0, 1, 2};
    // The same corners in reverse show that the order is written as stored, not sorted or rotated.
    m.getTriangles()[1] = {2, 1, 0};
    ASSERT_TRUE(meshWrite(m, dir.file("m.txt")));
    // A float is widened to double before "%.10g": 0.1f shows its binary value.
    EXPECT_EQ(readFile(dir.file("m.txt")), "3 2\n"
                                           "0.1000000015 1 -2.5\n"
                                           "1.000000012e-07 123456792 0\n"
                                           "-0 3.000000005e+38 0.3333333433\n"
                                           "3 0 1 2\n"
                                           "3 2 1 0\n");
}

TEST(MeshFileText, NumbersMatchPrintfForManyFloats) {
    // Positions of every magnitude, written and compared with printf's "%.10g" of the widened float.
    ScratchDir dir;
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    // The mantissa stays within 1 in size, so even exponent 38 gives a finite float, which the
    // read below needs. At the other end, 1e-45 reaches the smallest subnormal floats and some
    // products round to zero.
    std::uniform_int_distribution<int> exponent(-45, 38);
    CompactMesh m(2000, 0);
    for (int i = 0; i < m.getNumVertices(); ++i)
        for (int k = 0; k < 3; ++k)
            m.getVertices()[i][k] = mantissa(rng) * std::pow(10.0f, float(exponent(rng)));
    ASSERT_TRUE(meshWrite(m, dir.file("m.txt")));
    std::string expected = "2000 0\n";
    for (int i = 0; i < m.getNumVertices(); ++i) {
        MeshVertex const& v = m.getVertices()[i];
        expected += printfText("%.10g", v.x) + " " + printfText("%.10g", v.y) + " " + printfText("%.10g", v.z) + "\n";
    }
    EXPECT_EQ(readFile(dir.file("m.txt")), expected);

    // Ten significant digits carry every float: the read gives back the same bits.
    CompactMesh back;
    ASSERT_TRUE(meshRead(back, dir.file("m.txt")));
    EXPECT_EQ(MeshSnapshot(back).vertices, MeshSnapshot(m).vertices);
}

TEST(MeshFileText, EmptyMeshIsOneLineAndReadsBackEmpty) {
    ScratchDir dir;
    ASSERT_TRUE(meshWrite(CompactMesh(), dir.file("e.txt")));
    EXPECT_EQ(readFile(dir.file("e.txt")), "0 0\n");
    // Starting from a filled mesh makes the zero counts meaningful: its 6 vertices, 4 triangles
    // and one polygon have to be removed by the read.
    CompactMesh m = makeSentinel();
    ASSERT_TRUE(meshRead(m, dir.file("e.txt")));
    EXPECT_EQ(m.getNumVertices(), 0);
    EXPECT_EQ(m.getNumTriangles(), 0);
    EXPECT_FALSE(m.hasPolygons());
}

TEST(MeshFileText, RoundTripReplacesTheMeshAndAnnouncesIt) {
    ScratchDir dir;
    CompactMesh grid = makeGrid(17, 9);
    ASSERT_TRUE(meshWrite(grid, dir.file("g.txt")));

    CompactMesh m = makeSentinel();
    NoticeCounter notices;
    // Connected only after makeSentinel has finished its edits, so the count covers the read
    // alone.
    m.modifiedSignal().connect(&notices, &NoticeCounter::onModified);
    ASSERT_TRUE(meshRead(m, dir.file("g.txt")));
    EXPECT_EQ(MeshSnapshot(m).vertices, MeshSnapshot(grid).vertices);
    EXPECT_EQ(MeshSnapshot(m).triangles, MeshSnapshot(grid).triangles);
    // Everything else of the old mesh is gone.
    EXPECT_FALSE(m.hasNormals());
    EXPECT_EQ(m.getAttributes("W"), nullptr);
    EXPECT_EQ(m.getSelectedVertices().size(), 0);
    EXPECT_FALSE(m.hasPolygons());
    // Observers stay connected and hear of the change once.
    EXPECT_EQ(notices.count, 1);
    EXPECT_EQ(notices.lastType, 1);
}

TEST(MeshFileText, FaceLinesAreReadAsTriangles) {
    struct Case {
        char const* name;
        char const* text;
        std::vector<MeshTriangle> triangles;
    };
    // Layout may vary as long as the numbers can be told apart. In the trailing data case the
    // header promises one face, so reading stops before "3 7 7 7", whose indices would be out of
    // range for 3 vertices. The last entry is used again after the loop through cases.back(), so
    // new cases belong before it.
    std::vector<Case> const cases = {
        {"blank lines and blanks", "\n 3 1 \n\n0 0 0\n\t1 0 0\n0 1 0 \n\n3  0 1\t2\n", {{0, 1, 2}}},
        {"crlf line ends", "3 1\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n3 0 1 2\r\n", {{0, 1, 2}}},
        {"trailing data ignored", "3 1\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 7 7 7\ngarbage\n", {{0, 1, 2}}},
        {"no final line feed", "3 1\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2", {{0, 1, 2}}},
        {"signs and exponents", "3 1\n+1e0 -2.5E-1 .5\n1 -1 0\n1e30 1e-50 0\n3 +0 1 2\n", {{0, 1, 2}}},
    };
    ScratchDir dir;
    for (auto const& c : cases) {
        writeFile(dir.file("c.txt"), c.text);
        CompactMesh m;
        ASSERT_TRUE(meshRead(m, dir.file("c.txt"))) << c.name;
        EXPECT_EQ(MeshSnapshot(m).triangles, c.triangles) << c.name;
    }
    // Numbers below the float range become zero as strtof makes them.
    CompactMesh m;
    writeFile(dir.file("c.txt"), cases.back().text);
    ASSERT_TRUE(meshRead(m, dir.file("c.txt")));
    EXPECT_EQ(m.getVertices()[0], (MeshVertex{1.0f, -0.25f, 0.5f}));
    // 1e-50 is far below the smallest subnormal float, about 1.4e-45; it is accepted as zero,
    // whereas a value too large for a float, such as 1e39, is refused.
    EXPECT_EQ(m.getVertices()[2].y, 0.0f);
}

TEST(MeshFileText, RefusesMalformedFilesAndLeavesTheMeshAlone) {
    std::string const tri = "0 0 0\n1 0 0\n0 1 0\n";
    struct Case {
        char const* name;
        std::string text;
        long long line = -1; // checked when not -1, with the reason
        char const* reason = "";
    };
    std::vector<Case> const cases = {
        {"empty file", ""},
        {"blank file", "\n  \n"},
        {"header with one count", "3\n" + tri + "3 0 1 2\n"},
        {"header with three numbers", "3 1 1\n" + tri + "3 0 1 2\n"},
        {"negative vertex count", "-3 1\n" + tri + "3 0 1 2\n"},
        {"negative face count", "3 -1\n" + tri},
        {"count beyond int", "3000000000 1\n" + tri + "3 0 1 2\n"},
        {"counts the file cannot hold", "1000000000 1000000000\n" + tri + "3 0 1 2\n"},
        {"missing vertex lines", "4 1\n" + tri + "3 0 1 2\n"},
        {"missing face lines", "3 2\n" + tri + "3 0 1 2\n"},
        {"vertex line with two numbers", "3 1\n0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
        {"vertex line with four numbers", "3 1\n0 0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
        {"garbage in a number", "3 1\n0 0 0\n1 0x 0\n0 1 0\n3 0 1 2\n"},
        {"comma separated", "3 1\n0,0,0\n1 0 0\n0 1 0\n3 0 1 2\n"},
        {"truncated face line", "3 1\n" + tri + "3 0 1\n"},
        {"quad line in the triangle form", "4 1\n" + tri + "1 1 0\n4 0 1 2 3\n"},
        {"index too large", "3 1\n" + tri + "3 0 1 3\n"},
        {"negative index", "3 1\n" + tri + "3 0 -1 2\n"},
        {"index beyond int", "3 1\n" + tri + "3 0 1 99999999999\n"},
        {"text for a count", "3 1\n" + tri + "x 0 1 2\n"},
        {"binary noise", std::string("\x01\x02\xff\0\x7f 3 1\n", 10)},
        {"not a number", "3 1\n0 0 0\nnan 0 0\n0 1 0\n3 0 1 2\n", 3, "vertex 1 has a coordinate that is not a finite"},
        {"infinite", "3 1\n0 0 0\n1 0 0\n0 -inf 0\n3 0 1 2\n", 4, "vertex 2 has a coordinate that is not a finite"},
        {"beyond the float range", "3 1\n1e39 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", 2, "not a finite"},
        {"corner count 7", "3 1\n" + tri + "\n7 0 1 2\n", 6, "face 0 has the corner count 7"},
        {"corner count -5", "3 2\n" + tri + "3 0 1 2\n-5 0 1 2\n", 6, "face 1 has the corner count -5"},
        {"unreadable number", "3 1\n0 0 0\n1 a 0\n0 1 0\n3 0 1 2\n", 3, "vertex 1 needs three numbers"},
        {"index out of range, with its line", "3 1\n" + tri + "3 0 1 3\n", 5,
         "face 0 names vertex 3, but the file has 3 vertices"},
        {"missing line, with its line", "3 2\n" + tri + "3 0 1 2\n\n\n\n\n", 10, "the file ends before face 1"},
    };
    ScratchDir dir;
    for (auto const& c : cases) {
        writeFile(dir.file("bad.txt"), c.text);
        CompactMesh m = makeSentinel();
        MeshSnapshot const before(m);
        NoticeCounter notices;
        m.modifiedSignal().connect(&notices, &NoticeCounter::onModified);
        // A new problem for each case, so a reason left by an earlier file cannot satisfy the
        // check below.
        MeshFileProblem problem;
        EXPECT_FALSE(meshRead(m, dir.file("bad.txt"), &problem)) << c.name;
        EXPECT_FALSE(problem.reason.empty()) << c.name;
        if (c.line >= 0) {
            EXPECT_EQ(problem.line, c.line) << c.name;
            // Only a part of the reason is compared, so the wording around it may change without
            // touching the table.
            EXPECT_NE(problem.reason.find(c.reason), std::string::npos) << c.name << ": " << problem.reason;
        }
        // The snapshot also covers normals, the attribute count, the selection and polygon
        // corners, so a reader that cleared those before finding the error would fail here.
        EXPECT_TRUE(MeshSnapshot(m) == before) << c.name;
        EXPECT_EQ(notices.count, 0) << c.name;
    }
}

TEST(MeshFileText, UnopenableFiles) {
    ScratchDir dir;
    CompactMesh m = makeSentinel();
    MeshSnapshot const before(m);
    EXPECT_FALSE(meshRead(m, dir.file("missing.txt")));
    // Joining an empty name to the scratch path gives the folder itself, which exists but cannot
    // be read as a mesh file.
    EXPECT_FALSE(meshRead(m, dir.file(""))); // a folder
    EXPECT_TRUE(MeshSnapshot(m) == before);
    // The writer reports failure when the parent folder is absent; it is not expected to create
    // it.
    EXPECT_FALSE(meshWrite(m, dir.file("no/such/folder/m.txt")));
}
