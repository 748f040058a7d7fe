// OBJ and MTL files: exact lines in every corner form, subsets and materials, the reader's rules
// for faces and numbers, and the bundled bunny.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "formwork/files/MeshFileObj.h"
#include "MeshFileTestUtil.h"

using namespace vxGeom;
using namespace meshtest;

namespace {

// Pins down the OBJ and MTL text that the writer produces and what the reader makes of good and
// bad files. Each test works in its own ScratchDir: writer tests compare whole files with expected
// strings, reader tests write a text, read it and compare vertices, triangles and polygon corners.
// File indices start at 1 and mesh indices at 0, so expected values shift by one between the two.
// Where a refusal must leave the mesh alone, the read starts from a filled sentinel mesh and
// snapshots are compared.
CompactMesh makeTriangle() {
    CompactMesh m(3, 1);
    m.getVertices()[0] = {0, 0, 0};
    m.getVertices()[1] = {1, 0.5f, 0};
    m.getVertices()[2] = {0, 1, 2.25f};
    m.getTriangles()[0] = {0, 1, 2};
    return m;
}

// What a default-formatted stream writes for a float widened to double.
std::string streamText(float v) {
    // The default format keeps six significant digits and turns to exponents for very small or
    // large values, so this gives the expected text without using the writer.
    std::ostringstream s;
    s << double(v);
    return s.str();
}

struct ReadResult {
    bool ok;
    CompactMesh mesh;
};

// Uses the reader's default treatment of broken faces, which drops them. Each call overwrites
// in.obj and reads into a new mesh, so cases in a loop don't affect each other.
ReadResult readText(ScratchDir const& dir, std::string const& text) {
    writeFile(dir.file("in.obj"), text);
    ReadResult r{false, CompactMesh()};
    r.ok = meshReadObj(r.mesh, dir.file("in.obj"));
    return r;
}

// A mesh made of plain triangles has no polygons and gives an empty vector, which is what most
// cases expect.
std::vector<int> polygonCounts(CompactMesh const& m) {
    return std::vector<int>(m.getPolygonCounts(), m.getPolygonCounts() + m.getNumPolygons());
}

} // namespace

TEST(MeshFileObj, WritesEachCornerForm) {
    // The strings are exact down to blanks: the plain form has two blanks between corners and one
    // at the end, the other forms have neither. 1e-5 appears as 1e-05 because a stream writes at
    // least two exponent digits.
    std::string const v = "v 0 0 0\nv 1 0.5 0\nv 0 1 2.25\n";
    std::string const vn = "vn 0 0 1\nvn 0 0 1\nvn 0 -0.6 0.8\n";
    std::string const vt = "vt 0 0\nvt 1 0\nvt 0.25 1e-05\n";
    struct Case {
        char const* name;
        bool normals, uvs;
        std::string expected;
    };
    std::vector<Case> const cases = {
        {"plain", false, false, v + "f 1  2  3 \n"},
        {"normals", true, false, v + vn + "f 1//1 2//2 3//3\n"},
        {"uvs", false, true, v + vt + "f 1/1 2/2 3/3\n"},
        {"both", true, true, v + vn + vt + "f 1/1/1 2/2/2 3/3/3\n"},
    };
    ScratchDir dir;
    for (auto const& c : cases) {
        CompactMesh m = makeTriangle();
        if (c.normals) {
            MeshNormal* n = m.allocNormalArray();
            n[0] = n[1] = {0, 0, 1};
            n[2] = {0, -0.6f, 0.8f};
        }
        if (c.uvs) {
            MeshUV* t = m.allocUVArray();
            // Entry 0 is left as allocated, and the expected "vt 0 0" relies on a new array
            // holding zeros.
            t[1] = {1, 0};
            t[2] = {0.25f, 1e-5f};
        }
        ASSERT_TRUE(meshWriteObj(m, dir.file("m.obj"))) << c.name;
        EXPECT_EQ(readFile(dir.file("m.obj")), c.expected) << c.name;
    }
}

TEST(MeshFileObj, NumbersAreDefaultStreamText) {
    ScratchDir dir;
    std::mt19937 rng(99);
    // Scaling by powers of ten from -12 to 12 brings in both plain and exponent notation.
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-12, 12);
    CompactMesh m(500, 0);
    for (int i = 0; i < m.getNumVertices(); ++i)
        for (int k = 0; k < 3; ++k) m.getVertices()[i][k] = mantissa(rng) * std::pow(10.0f, float(exponent(rng)));
    // Signed zero, a tiny value and exact ties at the sixth digit.
    m.getVertices()[0] = {-0.0f, 1e-30f, 123456.5f};
    m.getVertices()[1] = {0.5f, 1234565.0f, -2.5e-7f};
    std::string expected;
    for (int i = 0; i < m.getNumVertices(); ++i) {
        MeshVertex const& p = m.getVertices()[i];
        expected += "v " + streamText(p.x) + " " + streamText(p.y) + " " + streamText(p.z) + "\n";
    }
    // Checks the expectation itself against a literal, since streamText made it. 123456.5 is exact
    // as a float and lies halfway between two six-digit values; the tie goes to the even one,
    // 123456.
    EXPECT_EQ(expected.substr(0, expected.find('\n')), "v -0 1e-30 123456");
    ASSERT_TRUE(meshWriteObj(m, dir.file("m.obj")));
    EXPECT_EQ(readFile(dir.file("m.obj")), expected);

    // Read back: the positions are the six-digit values.
    CompactMesh back;
    ASSERT_TRUE(meshReadObj(back, dir.file("m.obj")));
    ASSERT_EQ(back.getNumVertices(), m.getNumVertices());
    // Six digits can't restore every float, so the values read are compared with the written text
    // parsed again, not with the originals.
    for (int i = 0; i < m.getNumVertices(); ++i)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(back.getVertices()[i][k], std::strtof(streamText(m.getVertices()[i][k]).c_str(), nullptr));
}

TEST(MeshFileObj, RoundTripKeepsEveryTriangle) {
    ScratchDir dir;
    // The second pass writes corners as "1//1", so the reader must take the vertex index and pass
    // over the normal index.
    for (bool normals : {false, true}) {
        CompactMesh grid = makeGrid(12, 7, 0.5f);
        if (normals) grid.allocNormalArray();
        ASSERT_TRUE(meshWriteObj(grid, dir.file("g.obj")));
        CompactMesh m = makeSentinel();
        NoticeCounter notices;
        m.modifiedSignal().connect(&notices, &NoticeCounter::onModified);
        ASSERT_TRUE(meshReadObj(m, dir.file("g.obj")));
        EXPECT_EQ(MeshSnapshot(m).triangles, MeshSnapshot(grid).triangles);
        EXPECT_EQ(m.getNumVertices(), grid.getNumVertices());
        // Normals, texture coordinates and the old mesh's other arrays do not come back.
        EXPECT_FALSE(m.hasNormals());
        EXPECT_FALSE(m.hasPolygons());
        EXPECT_EQ(m.getAttributes("W"), nullptr);
        EXPECT_EQ(notices.count, 1);
        EXPECT_EQ(notices.lastType, 1);
    }
}

TEST(MeshFileObj, SubsetsAndMaterials) {
    ScratchDir dir;
    CompactMesh m = makeGrid(2, 1, 1.0f); // six vertices, four triangles
    m.allocUVArray();
    auto first = vx::makeReference<MeshSubset>();
    // Out of order on purpose: faces follow the subset's own order, so triangle 3 comes before
    // triangle 0. Triangle 3 has mesh vertices 1, 5 and 4, written as 2, 6 and 5.
    int const firstTris[] = {3, 0};
    first->setTriangles(firstTris, 2);
    auto second = vx::makeReference<MeshSubset>();
    int const secondTris[] = {0};
    second->setTriangles(secondTris, 1);
    vx::list<vx::Reference<MeshSubset>> subsets{first, second};
    vx::list<vxUtil::Color> colours{vxUtil::Color(1.0f, 0.5f, 0.2f)};

    ASSERT_TRUE(meshWriteObj(m, subsets, colours, dir.file("scene.obj")));
    std::string expected = "mtllib scene.mtl\n";
    for (int i = 0; i < m.getNumVertices(); ++i) {
        MeshVertex const& p = m.getVertices()[i];
        expected += "v " + streamText(p.x) + " " + streamText(p.y) + " " + streamText(p.z) + "\n";
    }
    for (int i = 0; i < m.getNumVertices(); ++i) expected += "vt 0 0\n";
    // Triangles 3 and 0 in the first group, 0 again in the second; 1 and 2 belong to none.
    expected += "usemtl mat0\nf 2/2 6/6 5/5\nf 1/1 2/2 5/5\nusemtl mat1\nf 1/1 2/2 5/5\n";
    EXPECT_EQ(readFile(dir.file("scene.obj")), expected);
    // Two groups, one colour: one material block.
    EXPECT_EQ(readFile(dir.file("scene.mtl")), "newmtl mat0\nNs 100.0\nd 1.0\nillum 2\nKd 1 0.5 0.2\n"
                                               "Ka 1.0 1.0 1.0\nKs 1.0 1.0 1.0\nKe 0.0 0.0 0.0\n\n");

    // An unwritable MTL file is not reported.
    fs::create_directories(dir.file("taken.mtl"));
    // A folder holds the name taken.mtl, so that file can't be opened. The result still is true,
    // as it speaks for the mesh file alone.
    EXPECT_TRUE(meshWriteObj(m, subsets, colours, dir.file("taken.obj")));
    EXPECT_TRUE(fs::is_regular_file(dir.file("taken.obj")));
}

TEST(MeshFileObj, SubsetFormRefusesWhatItCannotWrite) {
    ScratchDir dir;
    CompactMesh m = makeGrid(2, 1, 1.0f);
    auto bad = vx::makeReference<MeshSubset>();
    // The grid has triangles 0 to 3, so 4 is the first index out of range. The valid 0 before it
    // shows that one bad entry refuses the whole call.
    int const tris[] = {0, 4};
    bad->setTriangles(tris, 2);
    vx::list<vxUtil::Color> colours{vxUtil::Color(1, 1, 1)};
    // A triangle the mesh does not have: nothing is written.
    EXPECT_FALSE(meshWriteObj(m, {bad}, colours, dir.file("a.obj")));
    EXPECT_FALSE(fs::exists(dir.file("a.obj")));
    EXPECT_FALSE(fs::exists(dir.file("a.mtl")));
    // The materials would replace the mesh file itself.
    EXPECT_FALSE(meshWriteObj(m, {}, colours, dir.file("b.mtl")));
    EXPECT_FALSE(fs::exists(dir.file("b.mtl")));
    // Unopenable files.
    EXPECT_FALSE(meshWriteObj(m, {}, colours, dir.file("no/folder/c.obj")));
    EXPECT_FALSE(meshWriteObj(m, dir.file("no/folder/c.obj")));
    CompactMesh r = makeSentinel();
    MeshSnapshot const before(r);
    EXPECT_FALSE(meshReadObj(r, dir.file("missing.obj")));
    // An empty name gives the scratch folder's own path, which exists but holds no mesh text.
    EXPECT_FALSE(meshReadObj(r, dir.file(""))); // a folder
    EXPECT_TRUE(MeshSnapshot(r) == before);
}

TEST(MeshFileObj, ReaderFaceRules) {
    std::string const square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    // Expected indices start at 0. Once a kept face has more than three corners, triangles is
    // empty and all faces are polygons: counts {3, 4} split the corner list into 0 1 2 and 0 2 3
    // 1.
    struct Case {
        char const* name;
        std::string text;
        std::vector<MeshTriangle> triangles;
        std::vector<int> polygonCounts;
        std::vector<int> polygonCorners;
    };
    // A face is dropped whole for a bad vertex index: "f 1 2 3 0" doesn't shrink to a triangle.
    // Unreadable text instead ends the face and keeps the corners before it, so "f 1 2 3 x 4" is a
    // triangle while "f 1 2 x 3" has two corners and adds nothing. As faces may come first, an
    // index can be checked against the vertex count only once the vertices are known. Whether the
    // mesh has polygons depends on the faces kept, not on those dropped.
    std::vector<Case> const cases = {
        {"one quad makes every face a polygon", square + "f 1 2 3\nf 1 3 4 2\n", {}, {3, 4}, {0, 1, 2, 0, 2, 3, 1}},
        {"faces naming vertex 0, beyond the last or negative are dropped",
         square + "f 0 1 2\nf 1 2 5\nf -1 2 3\nf 1 2 3\nf 1 2 3 0\n", {{0, 1, 2}}, {}, {}},
        {"a dropped quad leaves triangles", square + "f 1 2 3\nf 1 2 3 9\n", {{0, 1, 2}}, {}, {}},
        {"two corners add no face", square + "f 1 2\nf 3 4 1\n", {{2, 3, 0}}, {}, {}},
        {"corner forms mix", square + "f 1/1 2//2 3/3/3\nf 4/9/9 1 2//7\n", {{0, 1, 2}, {3, 0, 1}}, {}, {}},
        {"other lines and comments are ignored",
         "# comment\n$ also\ng group\no object\ns 1\nusemtl m\nmtllib x.mtl\nl 1 2\np 1\nvp 1 2\n" + square +
             "f 1 2 3\n#f 1 2 4\n$f 1 2 4\n",
         {{0, 1, 2}}, {}, {}},
        {"faces may come before their vertices", "f 1 2 3\n" + square, {{0, 1, 2}}, {}, {}},
        {"leading blanks, tabs after keywords, crlf", " \tv 0 0 0\r\nv\t1 0 0\r\n  v 0 1 0\r\n\tf\t1 2 3\r\n",
         {{0, 1, 2}}, {}, {}},
        {"the plain form's blanks add no corner", square + "f 1  2  3 \n", {{0, 1, 2}}, {}, {}},
        {"a corner that is not one ends the face", square + "f 1 2 3 x 4\nf 1 2 x 3\n", {{0, 1, 2}}, {}, {}},
        {"an unreadable texture index keeps its corner and ends the face", square + "f 1 2 3/x 4\n", {{0, 1, 2}},
         {}, {}},
        {"keyword without a blank is another keyword", square + "f1 2 3\nfo 1 2 3\nf 1 2 4\n", {{0, 1, 3}}, {}, {}},
        {"no faces", square, {}, {}, {}},
    };
    ScratchDir dir;
    for (auto const& c : cases) {
        ReadResult r = readText(dir, c.text);
        ASSERT_TRUE(r.ok) << c.name;
        EXPECT_TRUE(meshIsConsistent(r.mesh)) << c.name;
        EXPECT_EQ(MeshSnapshot(r.mesh).triangles, c.triangles) << c.name;
        EXPECT_EQ(polygonCounts(r.mesh), c.polygonCounts) << c.name;
        EXPECT_EQ(MeshSnapshot(r.mesh).polygonCorners, c.polygonCorners) << c.name;
    }
}

TEST(MeshFileObj, ReaderVertexNumbers) {
    ScratchDir dir;
    // "1-2" reads as 1 and -2, because a number ends where the next sign begins and needs no
    // blank. The vn and vt lines add no vertices, so seven lines give four.
    ReadResult r = readText(dir, "v 1.5 -2e1 +3\nv 1-2 .5\nv\nv 4 5 6 7\nvn 9 9 9\nvt 9 9\nv 1 2 3 0.5 0.5 0.5\n");
    ASSERT_TRUE(r.ok);
    // "v" alone is no vertex line; what follows the three coordinates is passed over.
    ASSERT_EQ(r.mesh.getNumVertices(), 4);
    EXPECT_EQ(r.mesh.getVertices()[0], (MeshVertex{1.5f, -20, 3}));
    EXPECT_EQ(r.mesh.getVertices()[1], (MeshVertex{1, -2, 0.5f}));
    EXPECT_EQ(r.mesh.getVertices()[2], (MeshVertex{4, 5, 6}));
    EXPECT_EQ(r.mesh.getVertices()[3], (MeshVertex{1, 2, 3}));
}

TEST(MeshFileObj, ReaderRefusesWhatItCannotTake) {
    std::string const square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    // line counts from 1 and includes blank and comment lines. reason needs to be just a part of
    // the message.
    struct Case {
        char const* name;
        std::string text;
        ObjBrokenFaces broken;
        long long line;
        char const* reason;
    };
    auto const drop = ObjBrokenFaces::Drop;
    auto const refuse = ObjBrokenFaces::Refuse;
    std::vector<Case> const cases = {
        // Positions are never guessed, whatever happens to broken faces.
        {"unreadable coordinates", square + "v a b c\n", drop, 5,
         "vertex 5 needs three coordinates that are finite numbers"},
        {"a missing coordinate", "v 1\n" + square, drop, 1, "vertex 1 needs three"},
        {"text between coordinates", "v 1 abc 3\n", drop, 1, "vertex 1 needs three"},
        {"not a number", "v nan 0 0\n", refuse, 1, "finite"},
        {"infinite", "v 0 -inf 0\n", drop, 1, "finite"},
        {"beyond the float range", "v 0 0 1e39\n", drop, 1, "finite"},
        // Broken faces, refused.
        {"vertex beyond the last", square + "f 1 2 3\nf 1 3 9\n", refuse, 6,
         "corner 3 names vertex 9, but the file has 4 vertices"},
        {"relative index", square + "f -3 -2 -1\n", refuse, 5, "relative indices are not supported"},
        {"vertex 0", square + "f 0 1 2\n", refuse, 5, "corner 1 names vertex 0"},
        {"two corners", square + "\n# c\nf 1 2\n", refuse, 7, "a face has 2 corners; it needs at least 3"},
        {"unreadable texture index", square + "f 2/x 4 3\n", refuse, 5, "'2/x' is not a corner"},
        {"text after the corners", square + "f 1 2 3 x 4\n", refuse, 5, "'x' is not a corner"},
        {"a number glued to text", square + "f 1 2 3x\n", refuse, 5, "'3x' is not a corner"},
        {"index beyond int", square + "f 1 2 99999999999\n", refuse, 5, "'99999999999' is not a corner"},
    };
    ScratchDir dir;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file("bad.obj"), c.text);
        CompactMesh m = makeSentinel();
        MeshSnapshot const before(m);
        MeshFileProblem problem;
        EXPECT_FALSE(meshReadObj(m, dir.file("bad.obj"), &problem, c.broken));
        EXPECT_EQ(problem.line, c.line);
        EXPECT_NE(problem.reason.find(c.reason), std::string::npos) << problem.reason;
        EXPECT_TRUE(MeshSnapshot(m) == before);
    }
    // The same broken faces are dropped on request.
    writeFile(dir.file("drop.obj"), square + "f 1 2 3\nf 1 3 9\nf 2/x 4 3\n");
    CompactMesh m;
    // "f 1 3 9" goes for its index; "f 2/x 4 3" ends after its first corner and is too short. One
    // triangle remains.
    ASSERT_TRUE(meshReadObj(m, dir.file("drop.obj"), nullptr, ObjBrokenFaces::Drop));
    EXPECT_EQ(m.getNumTriangles(), 1);
    MeshFileProblem problem;
    EXPECT_FALSE(meshReadObj(m, dir.file("missing.obj"), &problem));
    EXPECT_EQ(problem.text(), "cannot open the file: No such file or directory");
}

TEST(MeshFileObj, ReadsTheBunny) {
    std::string const path = std::string(TEST_DATA_DIR) + "/bunny.obj";
    // Count the vertex and face lines independently of the reader.
    std::istringstream text(readFile(path));
    int vertices = 0, faces = 0;
    for (std::string line; std::getline(text, line);) {
        // The blank in the prefix keeps vn and vt lines out of the count.
        if (line.rfind("v ", 0) == 0) ++vertices;
        if (line.rfind("f ", 0) == 0) ++faces;
    }
    // Guards against an empty or missing data file, for which equal counts would prove nothing.
    ASSERT_GT(faces, 1000);

    CompactMesh bunny;
    ASSERT_TRUE(meshReadObj(bunny, path));
    EXPECT_EQ(bunny.getNumVertices(), vertices);
    // Equal numbers mean that no face line was dropped and that each one is a triangle.
    EXPECT_EQ(bunny.getNumTriangles(), faces);
    EXPECT_FALSE(bunny.hasPolygons());
    EXPECT_TRUE(meshIsConsistent(bunny));
    EXPECT_EQ(bunny.getVertices()[0], (MeshVertex{1.301895f, 0.122622f, 2.550061f}));

    // Written and read again, it is the same mesh up to six digits.
    ScratchDir dir;
    ASSERT_TRUE(meshWriteObj(bunny, dir.file("bunny.obj")));
    CompactMesh again;
    ASSERT_TRUE(meshReadObj(again, dir.file("bunny.obj")));
    EXPECT_EQ(MeshSnapshot(again).triangles, MeshSnapshot(bunny).triangles);
    // For coordinates below ten, six digits are off by at most 5e-6, within the tolerance:
    // 2.550061 is written as 2.55006.
    for (int i = 0; i < bunny.getNumVertices(); ++i)
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(again.getVertices()[i][k], bunny.getVertices()[i][k], 1e-5f);
}
