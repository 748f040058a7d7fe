// Twinning half-edges (against a reference, with the notice and the debug line, on non-manifold
// edges and beside existing twins) and the topological mesh check.

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "formwork/topology/MeshTwin.h"
#include "lattix/DebugChannel.h"
#include "TopoTestMeshes.h"

using namespace vxGeom;
using namespace topotest;

namespace {

// "meshTwin: <n> vertices: <seconds> s\n" exactly, the seconds as %f prints them.
::testing::AssertionResult isTwinLine(std::string const& text, int vertices) {
    std::regex const line("meshTwin: " + std::to_string(vertices) + " vertices: [0-9]+\\.[0-9]{6} s\n");
    if (std::regex_match(text, line)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "debug text: \"" << text << "\"";
}

// The twin of every half-edge, by serials, in list order (0 for none).
std::vector<std::uint64_t> twinSerials(TopoMesh const& m) {
    std::vector<std::uint64_t> out;
    for (TopoMeshEdge h : m.edges()) out.push_back(h->twin().serial());
    return out;
}

void addIsolated(TopoMesh& m, int count) {
    for (int k = 0; k < count; ++k) m.allocVertex(Point(-1, -1, -1));
}

} // namespace

// meshTwin gives a sound mesh the twins of a map-based reference, whatever the face order and
// however far apart the vertices' serials lie.
TEST(MeshTwin, MatchesReferenceTwinning) {
    struct Case {
        char const* name;
        std::function<void(TopoMesh&)> build;
    };
    Case const cases[] = {
        {"triangle grid", [](TopoMesh& m) { addGrid(m, 7, 5, true); }},
        {"quad grid", [](TopoMesh& m) { addGrid(m, 6, 4, false); }},
        {"shuffled torus", [](TopoMesh& m) { addTorus(m, 30, 20, 7); }},
        {"spread serials",
         [](TopoMesh& m) {
             addIsolated(m, 50);
             addTorus(m, 12, 8, 3);
             addIsolated(m, 100000);
             addTetrahedron(m);
             addGrid(m, 3, 2, true);
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TopoMesh mesh, reference;
        c.build(mesh);
        c.build(reference);
        twinByReference(reference);
        NoticeCounter notices(mesh);
        vxOS::DebugCapture capture(debugChannel());
        meshTwin(mesh);
        EXPECT_TRUE(valid(mesh));
        EXPECT_EQ(twinSerials(mesh), twinSerials(reference));
        EXPECT_EQ(notices.count(), 1);
        EXPECT_EQ(notices.lastType(), 1);
        EXPECT_EQ(notices.lastMesh(), &mesh);
        EXPECT_TRUE(isTwinLine(capture.text(), mesh.numVertices()));
    }
}

// The line is printed on every call; the notice only when something was linked, and nothing
// changes then.
TEST(MeshTwin, NoticeOnlyWhenLinked) {
    struct Case {
        char const* name;
        std::function<void(TopoMesh&)> build;
        int notices;
    };
    Case const cases[] = {
        {"empty mesh", [](TopoMesh&) {}, 0},
        {"isolated vertices", [](TopoMesh& m) { addIsolated(m, 4); }, 0},
        {"lone triangle",
         [](TopoMesh& m) {
             m.allocTriangle(m.allocVertex(Point(0, 0, 0)), m.allocVertex(Point(1, 0, 0)),
                             m.allocVertex(Point(0, 1, 0)));
         },
         0},
        {"already twinned",
         [](TopoMesh& m) {
             addOctahedron(m);
             twinByReference(m);
         },
         0},
        {"untwinned octahedron", [](TopoMesh& m) { addOctahedron(m); }, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TopoMesh mesh;
        c.build(mesh);
        std::string const before = snapshot(mesh);
        NoticeCounter notices(mesh);
        vxOS::DebugCapture capture(debugChannel());
        meshTwin(mesh);
        EXPECT_EQ(notices.count(), c.notices);
        if (c.notices == 0) {
            EXPECT_EQ(snapshot(mesh), before);
        }
        EXPECT_TRUE(isTwinLine(capture.text(), mesh.numVertices()));
    }
}

// Half-edges already twinned keep their partners; only twinless ones are keyed. Here the caller
// paired the first and the third face on the edge a-b, so the second stays alone.
TEST(MeshTwin, KeepsExistingTwins) {
    TopoMesh mesh;
    TopoMeshVertex const a = mesh.allocVertex(Point(0, 0, 0)), b = mesh.allocVertex(Point(1, 0, 0));
    TopoMeshVertex const c = mesh.allocVertex(Point(0, 1, 0)), d = mesh.allocVertex(Point(0, -1, 0));
    TopoMeshVertex const e = mesh.allocVertex(Point(0, 0, 1));
    TopoMeshEdge const ab = mesh.allocTriangle(a, b, c)->edge();
    TopoMeshEdge const ba1 = mesh.allocTriangle(b, a, d)->edge();
    TopoMeshEdge const ba2 = mesh.allocTriangle(b, a, e)->edge();
    mesh.setTwins(ab, ba2);
    meshTwin(mesh);
    EXPECT_EQ(ab->twin(), ba2);
    EXPECT_EQ(ba2->twin(), ab);
    EXPECT_FALSE(ba1->twin());

    // Relinking a grid whose twins were partly removed restores exactly the removed ones.
    TopoMesh grid, reference;
    addGrid(grid, 4, 4, true);
    addGrid(reference, 4, 4, true);
    twinByReference(grid);
    twinByReference(reference);
    int k = 0;
    for (TopoMeshEdge h : grid.edges())
        if (h->twin() && (k++ % 3) == 0) grid.setTwins(h, TopoMeshEdge());
    meshTwin(grid);
    EXPECT_TRUE(valid(grid));
    EXPECT_EQ(twinSerials(grid), twinSerials(reference));
}

// Several faces on one vertex pair: the pair's half-edges are twinned two by two in face order,
// whichever way they run, and an odd last one stays twinless. The same with vertices whose
// serials lie far apart.
TEST(MeshTwin, PairsFinsInFaceOrder) {
    // '+' adds a face running a->b along the shared pair, '-' one running b->a.
    for (int spread : {0, 5000}) {
        for (std::string const pattern : {"++", "+-+", "-+-+", "+-+-+", "++++++"}) {
            SCOPED_TRACE(pattern + " spread " + std::to_string(spread));
            TopoMesh mesh;
            addIsolated(mesh, spread);
            TopoMeshVertex const a = mesh.allocVertex(Point(0, 0, 0)), b = mesh.allocVertex(Point(1, 0, 0));
            std::vector<TopoMeshEdge> shared;
            for (std::size_t k = 0; k < pattern.size(); ++k) {
                TopoMeshVertex const apex = mesh.allocVertex(Point(0.5, std::cos(double(k)), std::sin(double(k))));
                TopoMeshFace const f =
                    pattern[k] == '+' ? mesh.allocTriangle(a, b, apex) : mesh.allocTriangle(b, a, apex);
                shared.push_back(f->edge());
            }
            meshTwin(mesh);
            for (std::size_t k = 0; k < shared.size(); ++k) {
                std::size_t const partner = k ^ 1u;
                EXPECT_EQ(shared[k]->twin(), partner < shared.size() ? shared[partner] : TopoMeshEdge())
                    << "face " << k;
            }
            // The apex edges border one face each and stay boundary edges.
            int twinned = 0;
            for (TopoMeshEdge h : mesh.edges()) twinned += h->twin() ? 1 : 0;
            EXPECT_EQ(twinned, int(shared.size() / 2 * 2));
        }
    }
}

// ---------------------------------------------------------------------------------------------

TEST(MeshVerify, InfoSwitchesAndCopies) {
    MeshVerify::Info info;
    EXPECT_TRUE(info.checkCornerAngles && info.checkDirectedEdges && info.checkFaceLoops && info.checkVertexFans &&
                info.checkVertexValences);
    MeshVerify::Info off;
    off.checkCornerAngles = off.checkDirectedEdges = off.checkFaceLoops = off.checkVertexFans =
        off.checkVertexValences = false;
    MeshVerify::Info copy;
    EXPECT_EQ(&(copy = off), &copy);
    EXPECT_FALSE(copy.checkCornerAngles || copy.checkDirectedEdges || copy.checkFaceLoops || copy.checkVertexFans ||
                 copy.checkVertexValences);

    MeshVerify verify, other;
    EXPECT_EQ(&(verify = other), &verify);

    // With every check off even a broken mesh passes.
    TopoMesh mesh;
    TopoMeshVertex const v = mesh.allocVertex(Point(0, 0, 0));
    mesh.allocTriangle(v, mesh.allocVertex(Point(1, 0, 0)), mesh.allocVertex(Point(2, 0, 0)));
    mesh.allocTriangle(v, mesh.allocVertex(Point(-1, 0, 0)), mesh.allocVertex(Point(0, -1, 0)));
    EXPECT_TRUE(verify(mesh, off));
    EXPECT_FALSE(verify(mesh, info));
}

// Each fixture against each check on its own: which ones fail. All checks together fail when any
// does. The check prints nothing and leaves the mesh alone.
TEST(MeshVerify, FindsEachKindOfDamage) {
    enum : unsigned { Angles = 1, Directed = 2, Loops = 4, Fans = 8, Valences = 16 };
    struct Case {
        char const* name;
        std::function<void(TopoMesh&)> build;
        unsigned failing;
    };
    auto const P = [](double x, double y) { return Point(x, y, 0); };
    Case const cases[] = {
        {"closed tetrahedron",
         [](TopoMesh& m) {
             addTetrahedron(m);
             twinByReference(m);
         },
         0},
        {"quad grid with boundary",
         [](TopoMesh& m) {
             addGrid(m, 3, 2, false);
             twinByReference(m);
         },
         0},
        {"shuffled torus",
         [](TopoMesh& m) {
             addTorus(m, 9, 7, 11);
             twinByReference(m);
         },
         0},
        {"octahedron and an isolated vertex",
         [](TopoMesh& m) {
             addOctahedron(m);
             m.allocVertex(Point(5, 5, 5));
             twinByReference(m);
         },
         0},
        // Corner (0,0) sees both of its neighbours straight ahead.
        {"collinear triangle",
         [&](TopoMesh& m) { m.allocTriangle(m.allocVertex(P(0, 0)), m.allocVertex(P(1, 0)), m.allocVertex(P(2, 0))); },
         Angles},
        // Two faces both running a->b: a and b see only the first face from their own edges.
        {"two faces on one directed edge",
         [&](TopoMesh& m) {
             TopoMeshVertex const a = m.allocVertex(P(0, 0)), b = m.allocVertex(P(1, 0));
             m.allocTriangle(a, b, m.allocVertex(P(0, 1)));
             m.allocTriangle(a, b, m.allocVertex(P(0, -1)));
         },
         Directed | Fans | Valences},
        // One loop passing a twice: two outgoing half-edges at a, one met around it.
        {"corner twice in a loop",
         [&](TopoMesh& m) {
             TopoMeshVertex const a = m.allocVertex(P(0, 0)), b = m.allocVertex(P(1, 0)), c = m.allocVertex(P(1, 1));
             TopoMeshVertex const d = m.allocVertex(P(-1, 0)), e = m.allocVertex(P(-1, -1));
             TopoMeshVertex const loop[] = {a, b, c, a, d, e};
             m.allocFace(loop, 6);
         },
         Loops | Valences},
        // Two triangles touching at one vertex only: its fan holds one of them.
        {"bow tie",
         [&](TopoMesh& m) {
             TopoMeshVertex const v = m.allocVertex(P(0, 0));
             m.allocTriangle(v, m.allocVertex(P(1, -1)), m.allocVertex(P(1, 1)));
             m.allocTriangle(v, m.allocVertex(P(-1, 1)), m.allocVertex(P(-1, -1)));
         },
         Fans | Valences},
        // Faces never twinned: every vertex of the grid's inside sees one face.
        {"untwinned grid", [](TopoMesh& m) { addGrid(m, 2, 2, true); }, Fans | Valences},
    };
    struct Switch {
        unsigned bit;
        bool MeshVerify::Info::*field;
    };
    Switch const switches[] = {{Angles, &MeshVerify::Info::checkCornerAngles},
                               {Directed, &MeshVerify::Info::checkDirectedEdges},
                               {Loops, &MeshVerify::Info::checkFaceLoops},
                               {Fans, &MeshVerify::Info::checkVertexFans},
                               {Valences, &MeshVerify::Info::checkVertexValences}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TopoMesh mesh;
        c.build(mesh);
        std::string const before = snapshot(mesh);
        vxOS::DebugCapture capture(debugChannel());
        MeshVerify verify;
        for (Switch const& s : switches) {
            MeshVerify::Info only;
            for (Switch const& t : switches) only.*t.field = false;
            only.*s.field = true;
            EXPECT_EQ(verify(mesh, only), (c.failing & s.bit) == 0) << "check bit " << s.bit;
        }
        EXPECT_EQ(verify(mesh, MeshVerify::Info()), c.failing == 0);
        EXPECT_EQ(snapshot(mesh), before);
        EXPECT_EQ(capture.text(), "");
    }
}
