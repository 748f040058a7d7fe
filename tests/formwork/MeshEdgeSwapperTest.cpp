// The edge swapper: its signal, the decision, the four rules on small fixtures, and the passes
// with their counts, change notices and pass limit.

#include <gtest/gtest.h>

#include <functional>

#include "bedrock/Containers.h"
#include "formwork/topology/MeshEdgeSwapper.h"
#include "formwork/topology/MeshTwin.h"
#include "lattix/DebugChannel.h"
#include "TopoTestMeshes.h"

using namespace vxGeom;
using namespace topotest;

namespace {

using Rule = void (*)(TopoMeshEdge, bool&);

void connect(MeshEdgeSwapper& s, Rule rule) {
    s.getVetoSignal().addCallback(new vxRTB::Function2ArgsGlobal<TopoMeshEdge, bool&>(rule));
}

void neverVeto(TopoMeshEdge, bool&) {}
void alwaysVeto(TopoMeshEdge, bool& veto) { veto = true; }

// A rule that records its calls and the flag it was handed; counts its own destruction.
struct Recorder : vxRTB::Function2Args<TopoMeshEdge, bool&> {
    Recorder(std::vector<std::string>& log, std::string name, int* destroyed = nullptr)
        : m_log(log), m_name(std::move(name)), m_destroyed(destroyed) {}
    ~Recorder() override {
        if (m_destroyed) ++*m_destroyed;
    }
    void call(TopoMeshEdge, bool& veto) override { m_log.push_back(m_name + (veto ? ":vetoed" : ":open")); }
    std::vector<std::string>& m_log;
    std::string m_name;
    int* m_destroyed;
};

// The rule's verdict on one half-edge, from a cleared flag.
bool vetoes(Rule rule, TopoMeshEdge e) {
    bool veto = false;
    rule(e, veto);
    return veto;
}

// The serials of an edge's two vertices, smaller first.
std::pair<std::uint64_t, std::uint64_t> undirected(TopoMeshEdge h) {
    auto const p = ends(h);
    return p.first < p.second ? p : std::make_pair(p.second, p.first);
}

// The inner-cell diagonals (i, j) -> (i+1, j+1) of a triangle grid; swapping one never needs an
// edge that exists already.
std::vector<TopoMeshEdge> diagonals(Grid const& g) {
    std::vector<TopoMeshEdge> out;
    for (int j = 0; j < g.ny; ++j)
        for (int i = 0; i < g.nx; ++i) out.push_back(TopoMesh::findEdge(g.at(i, j), g.at(i + 1, j + 1)));
    return out;
}

// A triangle grid whose vertices are sheared and jittered so that many diagonals are poor.
Grid addRoughGrid(TopoMesh& m, int n, unsigned seed) {
    Grid g = addGrid(m, n, n, true);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) m.setPoint(g.at(i, j), Point(i - 0.8 * j + jitter(rng), 0.6 * j + jitter(rng), 0));
    meshTwin(m);
    return g;
}

} // namespace

TEST(MeshEdgeSwapper, SignalLifecycle) {
    std::vector<std::string> log;
    int destroyed = 0;
    {
        MeshEdgeSwapper swapper;
        auto& signal = swapper.getVetoSignal();
        EXPECT_EQ(&swapper.getVetoSignal(), &signal);
        signal.addCallback(new Recorder(log, "a", &destroyed));
        EXPECT_EQ(signal.numConnections(), 1);
        swapper.clearVetoSignal();
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(swapper.getVetoSignal().numConnections(), 0);
        swapper.getVetoSignal().addCallback(new Recorder(log, "b", &destroyed));
    }
    EXPECT_EQ(destroyed, 2);
    EXPECT_TRUE(log.empty());
}

// Every active rule runs in connection order, also after an earlier veto; the answer is true only
// without veto. No signal, no connection, or no twin: false without asking any rule.
TEST(MeshEdgeSwapper, ShouldSwapAsksEveryRuleInOrder) {
    TopoMesh mesh;
    TopoMeshEdge const e = addEdgePair(mesh, Point(0, 0, 0), Point(1, 0, 0), Point(0.5, -1, 0), Point(0.5, 1, 0));
    TopoMeshEdge const boundary = e->next();
    std::vector<std::string> log;

    MeshEdgeSwapper swapper;
    EXPECT_FALSE(swapper.shouldSwap(e)); // no signal
    swapper.getVetoSignal();
    EXPECT_FALSE(swapper.shouldSwap(e)); // nothing connected

    swapper.getVetoSignal().addCallback(new Recorder(log, "first"));
    EXPECT_TRUE(swapper.shouldSwap(e));
    EXPECT_FALSE(swapper.shouldSwap(boundary));
    EXPECT_FALSE(swapper.shouldSwap(TopoMeshEdge()));
    EXPECT_EQ(log, std::vector<std::string>{"first:open"});

    log.clear();
    connect(swapper, alwaysVeto);
    swapper.getVetoSignal().addCallback(new Recorder(log, "last"));
    EXPECT_FALSE(swapper.shouldSwap(e));
    EXPECT_EQ(log, (std::vector<std::string>{"first:open", "last:vetoed"}));

    // A disconnected rule is not asked.
    log.clear();
    swapper.getVetoSignal().removeGlobalFunction(reinterpret_cast<void const*>(&alwaysVeto));
    EXPECT_TRUE(swapper.shouldSwap(e));
    EXPECT_EQ(log, (std::vector<std::string>{"first:open", "last:open"}));
}

// Each rule on two triangles (o, d, a) and (d, o, b) sharing o->d.
TEST(MeshEdgeSwapper, RulesOnEdgePairs) {
    struct Case {
        char const* name;
        Rule rule;
        Point o, d, a, b;
        bool veto;
    };
    Rule const angleSum = &MeshEdgeSwapper::minimizeOppositeAngleSum, foldover = &MeshEdgeSwapper::preventFoldover;
    Rule const features = &MeshEdgeSwapper::preserveFeatures, boundary = &MeshEdgeSwapper::preserveBoundary;
    Case const cases[] = {
        // The long diagonal of a rhombus faces two obtuse angles; the short one two acute ones.
        {"rhombus, long diagonal", angleSum, {-2, 0, 0}, {2, 0, 0}, {0, -1, 0}, {0, 1, 0}, false},
        {"rhombus, short diagonal", angleSum, {0, -1, 0}, {0, 1, 0}, {2, 0, 0}, {-2, 0, 0}, true},
        {"square, equal sums", angleSum, {0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}, true},
        // After the swap, (d, a, b) and (o, b, a).
        {"convex quad", foldover, {0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}, false},
        {"reflex corner at d", foldover, {0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {4, 1, 0}, true},
        {"a, d, b collinear", foldover, {0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {3, 1, 0}, true},
        {"bent by 60 degrees along o-d", foldover, {0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 0.5, 0.866}, false},
        // The fold across o-d is atan(z); across a-b it has the other sign, so the change is about
        // twice the fold: 0, 1.15, 3.4 and 93 degrees.
        {"flat", features, {0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}, false},
        {"slight fold", features, {0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0.01}, false},
        {"fold over 2.5 degrees", features, {0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0.03}, true},
        {"sharp fold", features, {0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 1}, true},
        {"degenerate face", features, {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 1, 0}, true},
        // Two triangles alone: every corner is on the boundary.
        {"lone pair", boundary, {-2, 0, 0}, {2, 0, 0}, {0, -1, 0}, {0, 1, 0}, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TopoMesh mesh;
        TopoMeshEdge const e = addEdgePair(mesh, c.o, c.d, c.a, c.b);
        EXPECT_EQ(vetoes(c.rule, e), c.veto);
        // A veto already set is never cleared.
        bool veto = true;
        c.rule(e, veto);
        EXPECT_TRUE(veto);
        // Without a twin there is nothing to swap.
        EXPECT_TRUE(vetoes(c.rule, e->next()));
        EXPECT_TRUE(vetoes(c.rule, TopoMeshEdge()));
    }
}

TEST(MeshEdgeSwapper, PreserveBoundaryOnGrid) {
    TopoMesh mesh;
    Grid const g = addGrid(mesh, 3, 3, true);
    meshTwin(mesh);
    struct Case {
        int i0, j0, i1, j1;
        bool veto;
    };
    Case const cases[] = {
        {2, 0, 3, 1, true},  // both ends on the boundary
        {1, 1, 2, 2, false}, // all four corners inside
        {1, 0, 1, 1, false}, // one end and one opposite corner on the boundary
        {0, 0, 1, 1, true},  // both opposite corners, (1, 0) and (0, 1), on the boundary
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.i0 << "," << c.j0 << " - " << c.i1 << "," << c.j1);
        TopoMeshEdge const e = TopoMesh::findEdge(g.at(c.i0, c.j0), g.at(c.i1, c.j1));
        ASSERT_TRUE(e && e->twin());
        EXPECT_EQ(vetoes(&MeshEdgeSwapper::preserveBoundary, e), c.veto);
        EXPECT_EQ(vetoes(&MeshEdgeSwapper::preserveBoundary, e->twin()), c.veto);
    }
    // A closed mesh has no boundary.
    TopoMesh closed;
    addOctahedron(closed);
    meshTwin(closed);
    for (TopoMeshEdge h : closed.edges()) EXPECT_FALSE(vetoes(&MeshEdgeSwapper::preserveBoundary, h));
}

// Without a rule nothing is swapped by any pass and no notice is sent.
TEST(MeshEdgeSwapper, NoRuleNoSwap) {
    TopoMesh mesh;
    Grid const g = addGrid(mesh, 3, 3, true);
    meshTwin(mesh);
    std::vector<TopoMeshEdge> const list = diagonals(g);
    vx::set<TopoMeshEdge> const set(list.begin(), list.end());
    std::string const before = snapshot(mesh);
    NoticeCounter notices(mesh);
    for (bool withSignal : {false, true}) {
        MeshEdgeSwapper swapper;
        if (withSignal) swapper.getVetoSignal();
        for (TopoMeshEdge h : mesh.edges()) EXPECT_FALSE(swapper.shouldSwap(h));
        EXPECT_EQ(meshSwapEdgesOnce(mesh, swapper), 0);
        EXPECT_EQ(meshSwapEdgesOnce(mesh, list, swapper), 0);
        EXPECT_EQ(meshSwapEdgesOnce(mesh, set, swapper), 0);
        EXPECT_EQ(meshSwapEdgesRepeatedly(mesh, swapper), 0);
        EXPECT_EQ(meshSwapEdgesRepeatedly(mesh, list, swapper), 0);
        EXPECT_EQ(meshSwapEdgesRepeatedly(mesh, set, swapper), 0);
    }
    EXPECT_EQ(notices.count(), 0);
    EXPECT_EQ(snapshot(mesh), before);
}

// A rule that never vetoes: every listed inner edge is swapped once; twinless and null entries
// are skipped; both halves of one edge listed swap it twice; one notice per call.
TEST(MeshEdgeSwapper, OncePassesOverListsAndSets) {
    TopoMesh mesh;
    Grid const g = addGrid(mesh, 3, 3, true);
    meshTwin(mesh);
    MeshEdgeSwapper swapper;
    connect(swapper, neverVeto);
    NoticeCounter notices(mesh);

    std::vector<TopoMeshEdge> list = diagonals(g);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> before;
    for (TopoMeshEdge e : list) before.push_back(ends(e));
    list.push_back(TopoMeshEdge());
    list.push_back(mesh.firstEdge()); // (0,0)->(1,0) on the boundary
    ASSERT_FALSE(mesh.firstEdge()->twin());
    EXPECT_EQ(meshSwapEdgesOnce(mesh, list, swapper), 9);
    EXPECT_TRUE(valid(mesh));
    EXPECT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.lastType(), 1);
    for (std::size_t k = 0; k < 9; ++k) EXPECT_NE(ends(list[k]), before[k]) << "diagonal " << k;

    // Both halves listed: swapped there and back (the half-edges trade directions).
    TopoMeshEdge const e = list[4];
    auto const start = undirected(e);
    EXPECT_EQ(meshSwapEdgesOnce(mesh, std::vector<TopoMeshEdge>{e, e->twin()}, swapper), 2);
    EXPECT_EQ(undirected(e), start);
    vx::set<TopoMeshEdge> const both{e->twin(), e};
    EXPECT_EQ(meshSwapEdgesOnce(mesh, both, swapper), 2);
    EXPECT_EQ(undirected(e), start);
    EXPECT_TRUE(valid(mesh));
    EXPECT_EQ(notices.count(), 3);

    // Refused swaps are not counted: in a tetrahedron the other diagonal always exists.
    TopoMesh tetra;
    addTetrahedron(tetra);
    meshTwin(tetra);
    NoticeCounter tetraNotices(tetra);
    std::string const tetraBefore = snapshot(tetra);
    EXPECT_EQ(meshSwapEdgesOnce(tetra, swapper), 0);
    EXPECT_EQ(tetraNotices.count(), 0);
    EXPECT_EQ(snapshot(tetra), tetraBefore);
}

// The pass over all edges offers each inner edge once, through one of its half-edges.
TEST(MeshEdgeSwapper, OncePassOverAllEdgesOffersEachEdgeOnce) {
    TopoMesh mesh;
    addTorus(mesh, 6, 5, 2);
    meshTwin(mesh);
    MeshEdgeSwapper swapper;
    std::vector<std::string> log;
    swapper.getVetoSignal().addCallback(new Recorder(log, "r"));
    connect(swapper, alwaysVeto);
    NoticeCounter notices(mesh);
    EXPECT_EQ(meshSwapEdgesOnce(mesh, swapper), 0);
    EXPECT_EQ(int(log.size()), mesh.numEdges() / 2);
    EXPECT_EQ(notices.count(), 0);
}

// With minimizeOppositeAngleSum the passes end once no edge improves; the total is the sum of
// single passes run by hand on the same mesh, announced once. The result is locally Delaunay.
TEST(MeshEdgeSwapper, RepeatedPassesConverge) {
    TopoMesh mesh, byHand;
    addRoughGrid(mesh, 8, 5);
    addRoughGrid(byHand, 8, 5);
    MeshEdgeSwapper swapper;
    connect(swapper, &MeshEdgeSwapper::minimizeOppositeAngleSum);

    int expected = 0, passes = 0;
    for (int swaps = meshSwapEdgesOnce(byHand, swapper); swaps > 0; swaps = meshSwapEdgesOnce(byHand, swapper)) {
        expected += swaps;
        ++passes;
    }
    ASSERT_GT(passes, 1);

    NoticeCounter notices(mesh);
    vxOS::DebugCapture capture(debugChannel());
    EXPECT_EQ(meshSwapEdgesRepeatedly(mesh, swapper), expected);
    EXPECT_EQ(notices.count(), 1);
    EXPECT_EQ(capture.text(), "");
    EXPECT_TRUE(valid(mesh));
    EXPECT_EQ(snapshot(mesh), snapshot(byHand));
    for (TopoMeshEdge h : mesh.edges()) {
        if (h->twin()) {
            EXPECT_TRUE(vetoes(&MeshEdgeSwapper::minimizeOppositeAngleSum, h));
        }
    }

    // The set form over every lower half-edge does the same work.
    TopoMesh viaSet;
    addRoughGrid(viaSet, 8, 5);
    vx::set<TopoMeshEdge> inner;
    for (TopoMeshEdge h : viaSet.edges())
        if (h->twin() && h < h->twin()) inner.insert(h);
    EXPECT_EQ(meshSwapEdgesRepeatedly(viaSet, inner, swapper), expected);
    EXPECT_EQ(snapshot(viaSet), snapshot(mesh));
}

// Rules under which an edge swaps back and forth: the passes stop at the limit, say so on the
// debug channel, and announce the swaps once.
TEST(MeshEdgeSwapper, RepeatedPassesStopAtTheLimit) {
    std::string const line = "meshSwapEdgesRepeatedly: stopped after " + std::to_string(meshSwapEdgesMaxPasses) +
                             " passes, " + std::to_string(meshSwapEdgesMaxPasses) + " swaps\n";
    for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(form);
        TopoMesh mesh;
        TopoMeshEdge const e = addEdgePair(mesh, Point(-2, 0, 0), Point(2, 0, 0), Point(0, -1, 0), Point(0, 1, 0));
        MeshEdgeSwapper swapper;
        connect(swapper, neverVeto);
        NoticeCounter notices(mesh);
        vxOS::DebugCapture capture(debugChannel());
        int const total = form == 0   ? meshSwapEdgesRepeatedly(mesh, swapper)
                          : form == 1 ? meshSwapEdgesRepeatedly(mesh, std::vector<TopoMeshEdge>{e}, swapper)
                                      : meshSwapEdgesRepeatedly(mesh, vx::set<TopoMeshEdge>{e}, swapper);
        EXPECT_EQ(total, meshSwapEdgesMaxPasses);
        EXPECT_EQ(capture.text(), line);
        EXPECT_EQ(notices.count(), 1);
        EXPECT_TRUE(valid(mesh));
    }

    // preserveBoundary alone on a closed mesh never vetoes: the passes end at the limit too.
    TopoMesh closed;
    addOctahedron(closed);
    meshTwin(closed);
    MeshEdgeSwapper swapper;
    connect(swapper, &MeshEdgeSwapper::preserveBoundary);
    vxOS::DebugCapture capture(debugChannel());
    int const total = meshSwapEdgesRepeatedly(closed, swapper);
    EXPECT_GE(total, meshSwapEdgesMaxPasses);
    EXPECT_EQ(capture.text().rfind("meshSwapEdgesRepeatedly: stopped after 100 passes, ", 0), 0u) << capture.text();
    EXPECT_TRUE(valid(closed));
}
