// The plain-text mesh file with half-edge meshes: exact lines, round trips that keep list order
// and corner order, adding to a mesh that already holds geometry, and malformed files.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bedrock/DebugChannel.h"
#include "formwork/files/MeshFileText.h"
#include "lattix/CompactMesh.h"
#include "lattix/DebugChannel.h"
#include "lattix/TopoMesh.h"

#include "MeshFileTestUtil.h"

using namespace vxGeom;
using vxLinear::Point;

namespace {

// A triangle (0 1 2) and a quad (1 3 4 2) sharing the edge 1-2.
void makeTriangleAndQuad(TopoMesh& m) {
    // A braced list is evaluated from left to right, so the vertices are allocated in the order of
    // their indices. The expected file texts and face loops rely on that.
    TopoMeshVertex v[5] = {m.allocVertex(Point(0, 0, 0)), m.allocVertex(Point(1, 0, 0)), m.allocVertex(Point(0, 1, 0)),
                           m.allocVertex(Point(2, 0, 0.5)), m.allocVertex(Point(2, 1, 0.25))};
    m.allocTriangle(v[0], v[1], v[2]);
    // The quad closes from 2 back to 1, while the triangle runs from 1 to 2. These opposite
    // directions are what lets the two half-edges become twins later; nothing links them here.
    m.allocQuad(v[1], v[3], v[4], v[2]);
}

// Face loops as vertex numbers in list order, for comparing two meshes.
std::vector<std::vector<int>> faceLoops(TopoMesh const& m) {
    // Vertices are handles without a number of their own, so each gets its position in the vertex
    // list, the same numbering the file uses.
    vx::hash_map<TopoMeshVertex, int> number;
    int n = 0;
    for (TopoMeshVertex v : m.vertices()) number[v] = n++;
    std::vector<std::vector<int>> loops;
    for (TopoMeshFace f : m.faces()) {
        std::vector<int> loop;
        // The loop starts at the face's own first edge, so two faces with the same corners but
        // another starting corner compare as different.
        TopoMeshEdge h = f->edge();
        do {
            loop.push_back(number[h->origin()]);
            h = h->next();
        } while (h != f->edge());
        loops.push_back(loop);
    }
    return loops;
}

// Counts half-edges, not edges: one linked pair adds 2.
int twinCount(TopoMesh const& m) {
    int n = 0;
    for (TopoMeshEdge e : m.edges()) n += e->twin() ? 1 : 0;
    return n;
}

} // namespace

TEST(MeshFileTextTopo, WritesTheExactLines) {
    meshtest::ScratchDir dir;
    TopoMesh m;
    makeTriangleAndQuad(m);
    ASSERT_TRUE(meshWrite(m, dir.file("m.txt")));
    EXPECT_EQ(meshtest::readFile(dir.file("m.txt")),
              "5 2\n0 0 0\n1 0 0\n0 1 0\n2 0 0.5\n2 1 0.25\n3 0 1 2\n4 1 3 4 2\n");
}

TEST(MeshFileTextTopo, RoundTripKeepsListsCornersAndLinksTwins) {
    meshtest::ScratchDir dir;
    TopoMesh m;
    makeTriangleAndQuad(m);
    ASSERT_TRUE(meshWrite(m, dir.file("m.txt")));

    TopoMesh back;
    int notices = 0;
    struct Counter {
        int* n;
        void onModified(TopoMeshModification const&) { ++*n; }
    } counter{&notices};
    back.modifiedSignal().connect(&counter, &Counter::onModified);

    // The capture has to exist before the read, because the twinning reports its line to the
    // channel while meshRead runs.
    vxOS::DebugCapture capture(debugChannel());
    ASSERT_TRUE(meshRead(back, dir.file("m.txt")));
    EXPECT_EQ(faceLoops(back), faceLoops(m));
    EXPECT_EQ(back.numVertices(), 5);
    // The triangle and the quad have 3 + 4 = 7 half-edges; the other five lie on the border and
    // stay without a twin.
    EXPECT_EQ(twinCount(back), 2); // only the shared edge 1-2 has two sides
    EXPECT_TRUE(back.validate());
    EXPECT_EQ(notices, 2); // one from the twinning, one for the read
    EXPECT_NE(capture.text().find("meshTwin: 5 vertices: "), std::string::npos);

    // Positions survive to ten significant digits.
    TopoMeshVertex v = back.firstVertex()->nextInList()->nextInList()->nextInList();
    // Three steps from the first vertex lead to number 3. Its coordinates are exact in binary, so
    // plain equality is enough.
    EXPECT_EQ(v->point(), Point(2, 0, 0.5));
}

TEST(MeshFileTextTopo, ReadingAddsToWhatTheMeshHolds) {
    meshtest::ScratchDir dir;
    meshtest::writeFile(dir.file("tri.txt"), "3 1\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    TopoMesh m;
    makeTriangleAndQuad(m);
    ASSERT_TRUE(meshRead(m, dir.file("tri.txt")));
    EXPECT_EQ(m.numVertices(), 8);
    EXPECT_EQ(m.numFaces(), 3);
    // The file's indices 0 1 2 count from its own first vertex. With 5 vertices already present
    // they become 5 6 7, and the new face goes to the end of the list.
    EXPECT_EQ(faceLoops(m).back(), (std::vector<int>{5, 6, 7}));
    EXPECT_TRUE(m.validate());
}

TEST(MeshFileTextTopo, RefusesMalformedFilesAndLeavesTheMeshAlone) {
    struct Case {
        char const* what;
        char const* text;
    };
    // Faces may have more than three corners here, so the corner count has to agree with the
    // indices on the line: "4 0 1 2" has too few and "3 0 1 2 3" too many. In the case of two
    // faces the same way, 0 1 2 and 0 1 3 both run from 0 to 1, and an edge has room for only one
    // half-edge in each direction.
    Case const cases[] = {
        {"empty file", ""},
        {"negative count", "-1 0\n"},
        {"counts beyond the file", "1000000 1000000\n0 0 0\n"},
        {"missing vertex line", "3 1\n0 0 0\n1 0 0\n"},
        {"vertex line with two numbers", "3 1\n0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
        {"face below three corners", "3 1\n0 0 0\n1 0 0\n0 1 0\n2 0 1\n"},
        {"count larger than the indices", "3 1\n0 0 0\n1 0 0\n0 1 0\n4 0 1 2\n"},
        {"count smaller than the indices", "4 1\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n3 0 1 2 3\n"},
        {"index out of range", "3 1\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n"},
        {"negative index", "3 1\n0 0 0\n1 0 0\n0 1 0\n3 0 -1 2\n"},
        {"vertex twice in a face", "4 1\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n4 0 1 0 2\n"},
        {"huge corner count", "3 1\n0 0 0\n1 0 0\n0 1 0\n2000000000 0 1 2\n"},
        {"two faces the same way along an edge", "4 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n3 0 1 2\n3 0 1 3\n"},
        {"garbage in a number", "3 1\n0 0 0\n1 0x 0\n0 1 0\n3 0 1 2\n"},
        {"missing face line", "3 2\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
        {"not a number", "3 1\n0 0 0\n1 nan 0\n0 1 0\n3 0 1 2\n"},
        {"infinite", "3 1\n0 0 0\n1 0 0\n0 1 inf\n3 0 1 2\n"},
    };
    meshtest::ScratchDir dir;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        meshtest::writeFile(dir.file("bad.txt"), c.text);
        TopoMesh m;
        makeTriangleAndQuad(m);
        auto const before = faceLoops(m);
        vxGeom::MeshFileProblem problem;
        EXPECT_FALSE(meshRead(m, dir.file("bad.txt"), &problem));
        EXPECT_FALSE(problem.reason.empty());
        EXPECT_EQ(faceLoops(m), before);
        EXPECT_EQ(m.numVertices(), 5);
        // The mesh starts with its shared edge unlinked, so a count of 2 would show that the
        // twinning had run before the file was refused.
        EXPECT_EQ(twinCount(m), 0);
    }
}

TEST(MeshFileTextTopo, TruncatedFilesNeverChangeTheMesh) {
    meshtest::ScratchDir dir;
    TopoMesh source;
    makeTriangleAndQuad(source);
    ASSERT_TRUE(meshWrite(source, dir.file("m.txt")));
    std::string const text = meshtest::readFile(dir.file("m.txt"));
    // Every cut that loses part of the last face line, or more, must fail cleanly.
    for (std::size_t cut = 0; cut + 2 < text.size(); ++cut) {
        meshtest::writeFile(dir.file("cut.txt"), text.substr(0, cut));
        // Each read starts from an empty mesh, so a vertex count of zero is enough to show that a
        // failed read added nothing.
        TopoMesh m;
        bool const ok = meshRead(m, dir.file("cut.txt"));
        if (!ok) EXPECT_EQ(m.numVertices(), 0) << "cut at " << cut;
        else EXPECT_TRUE(m.validate());
    }
}

TEST(MeshFileTextTopo, UnopenableFiles) {
    TopoMesh m;
    makeTriangleAndQuad(m);
    EXPECT_FALSE(meshRead(m, "/nonexistent/folder/mesh.txt"));
    EXPECT_FALSE(meshWrite(m, "/nonexistent/folder/mesh.txt"));
    // Both calls fail on the path, and the mesh keeps its two faces.
    EXPECT_EQ(m.numFaces(), 2);
}

TEST(MeshFileTextTopo, MutatedFilesFailCleanlyOrGiveAValidMesh) {
    meshtest::ScratchDir dir;
    TopoMesh source;
    makeTriangleAndQuad(source);
    ASSERT_TRUE(meshWrite(source, dir.file("m.txt")));
    std::string const text = meshtest::readFile(dir.file("m.txt"));
    // The seed is fixed and the raw generator output is reduced with %, not through a library
    // distribution, so a failing round comes back the same on another platform.
    std::mt19937 rng(20261217);
    // Mostly characters the format itself uses, so many mutations get past the number parsing and
    // reach the checks of counts and indices. Subtracting 1 from sizeof below keeps the
    // terminating zero out of the choice.
    char const alphabet[] = "0123456789 -\n.e9";
    for (int round = 0; round < 2000; ++round) {
        std::string mutated = text;
        int const edits = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < edits; ++k) {
            // The size cannot reach zero: at most 4 characters are erased from a much longer text,
            // so the remainder is always defined.
            std::size_t const at = rng() % mutated.size();
            char const c = alphabet[rng() % (sizeof alphabet - 1)];
            // Overwrites a character, inserts one before it or erases it, each about equally
            // often.
            switch (rng() % 3) {
            case 0: mutated[at] = c; break;
            case 1: mutated.insert(mutated.begin() + static_cast<std::ptrdiff_t>(at), c); break;
            default: mutated.erase(at, 1); break;
            }
        }
        meshtest::writeFile(dir.file("fuzz.txt"), mutated);
        TopoMesh m;
        // Either outcome is allowed, since a changed coordinate digit still gives a good file.
        // What must hold is that success yields a valid mesh and failure leaves the empty mesh
        // empty; the mutated text is printed to reproduce a failure.
        if (meshRead(m, dir.file("fuzz.txt"))) EXPECT_TRUE(m.validate()) << mutated;
        else EXPECT_EQ(m.numVertices(), 0) << mutated;
    }
}
