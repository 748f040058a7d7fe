// Line proximity (both query forms, against brute force) and the line topology of close boundary
// loops: an annulus (one circular pair) and a slit between two sheets (one open pair), their
// orientation bits, and the graph's accessors.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "formwork/analysis/MeshMeasures.h"
#include "formwork/spatial/MeshLineProximity.h"
#include "formwork/spatial/MeshLineTopology.h"
#include "formwork/spatial/OctreeFill.h"
#include "lattix/DebugChannel.h"
#include "LineMeshes.h"

using namespace vxGeom;
using namespace spatialtest;

namespace {

// A line mesh with its octree and octree line lists.
struct IndexedLines {
    CompactMesh mesh;
    Octree octree;
    OctreeLines lines;

    explicit IndexedLines(CompactMesh m) : mesh(std::move(m)) { index(); }
    void index() {
        vxOS::DebugCapture quiet(debugChannel());
        BoundingBox box;
        meshBoundingBox(mesh, box);
        octree = Octree(mesh.getNumVertices(), reinterpret_cast<float const*>(mesh.getVertices()), box, true, 8);
        meshOctreeLines(mesh, octree, lines);
    }
};

// The lines passing strictly within t of vertex v, other than its own, by brute force.
std::set<int> bruteCloseLines(CompactMesh const& mesh, int v, double t) {
    std::set<int> out;
    vxLinear::Point const p = mesh.getVertices()[v].asPoint();
    for (int l = 0; l < mesh.getNumLines(); ++l) {
        MeshLine const& line = mesh.getLines()[l];
        if (line[0] == v || line[1] == v) continue;
        vxLinear::Point const a = mesh.getVertices()[line[0]].asPoint(), b = mesh.getVertices()[line[1]].asPoint();
        vxLinear::Vector const ab = b - a;
        double s = vxLinear::dot(p - a, ab) / vxLinear::dot(ab, ab);
        s = std::clamp(s, 0.0, 1.0);
        if (vxLinear::distance2(p, a + ab * s) < t * t) out.insert(l);
    }
    return out;
}

// Two noisy concentric loops and a wiggly third one.
CompactMesh noisyLoops(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-0.02, 0.02);
    std::vector<Loop> loops = {makeCircle(1.0, 150), makeCircle(1.06, 170, true), makeCircle(0.5, 90, false, 0.3, 0.04)};
    for (Loop& loop : loops)
        for (vxLinear::Point& p : loop) p += vxLinear::Vector(jitter(rng), jitter(rng), jitter(rng));
    return makeLineMesh(loops);
}

} // namespace

// ---------------------------------------------------------------------------------------------
TEST(LineProximity, OwnSegmentsNeverCountAndTheToleranceIsStrict) {
    // Segment 0-1 on the x axis; segment 2-3 rises from (0.5, 0.125) straight up.
    CompactMesh mesh;
    MeshVertex const v[] = {{0, 0, 0}, {1, 0, 0}, {0.5f, 0.125f, 0}, {0.5f, 1, 0}};
    mesh.copyVertices(v, 4);
    mesh.setNumLines(2);
    mesh.getLines()[0] = MeshLine(0, 1);
    mesh.getLines()[1] = MeshLine(2, 3);
    IndexedLines indexed(mesh);
    MeshLineProximity proximity(indexed.mesh, indexed.octree, indexed.lines);
    EXPECT_EQ(proximity.numLines(2), 0) << "nothing before compute";

    proximity.compute(0.25);
    ASSERT_EQ(proximity.numLines(2), 1);
    EXPECT_EQ(proximity.lineIndices(2)[0], 0) << "a line passing with both ends farther off counts";
    EXPECT_EQ(proximity.numLines(0), 0) << "only its own segment is near";
    EXPECT_EQ(proximity.numLines(1), 0);

    proximity.compute(0.125);
    EXPECT_EQ(proximity.numLines(2), 0) << "exactly at the tolerance is not close";
}

TEST(LineProximity, BothFormsMatchBruteForce) {
    IndexedLines indexed(noisyLoops(7));
    CompactMesh const& mesh = indexed.mesh;
    double const t = 0.08;
    MeshLineProximity proximity(mesh, indexed.octree, indexed.lines);
    proximity.compute(t);
    MeshLineProximity2::Alg alg(mesh, indexed.octree, indexed.lines);
    auto context = alg.allocContext();
    int const* found = nullptr;
    EXPECT_EQ(alg.getCloseLines(*context, 0, found), 0) << "a query before compute finds nothing";
    EXPECT_EQ(found, nullptr);
    alg.compute(float(t));
    int withLines = 0;
    for (int v = 0; v < mesh.getNumVertices(); ++v) {
        std::set<int> const expected = bruteCloseLines(mesh, v, t);
        std::set<int> const fromTable(proximity.lineIndices(v), proximity.lineIndices(v) + proximity.numLines(v));
        EXPECT_EQ(fromTable, expected) << "vertex " << v;
        int const n = alg.getCloseLines(*context, v, found);
        EXPECT_EQ(std::set<int>(found, found + n), expected) << "vertex " << v;
        withLines += expected.empty() ? 0 : 1;
    }
    EXPECT_GT(withLines, 200) << "the fixture must bring the loops within the tolerance";

    // The same query twice on one context: the same answer, in the same array.
    int const* first = nullptr;
    int const n1 = alg.getCloseLines(*context, 5, first);
    std::vector<int> const copy(first, first + n1);
    int const* second = nullptr;
    int const n2 = alg.getCloseLines(*context, 5, second);
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::vector<int>(second, second + n2), copy);

    EXPECT_FALSE(proximity.checkLineStripsClose(0, 1)) << "the noise parts the loops here and there";
    proximity.compute(0.15);
    EXPECT_TRUE(proximity.checkLineStripsClose(0, 1));
    EXPECT_TRUE(proximity.checkLineStripsClose(1, 0));
    EXPECT_FALSE(proximity.checkLineStripsClose(0, 2));
    EXPECT_FALSE(proximity.checkLineStripsClose(0, 7)) << "no such strip";
}

TEST(LineProximity, ComputeRereadsTheArraysOfAMeshThatGrew) {
    IndexedLines indexed(makeLineMesh({makeCircle(1.0, 64), makeCircle(1.05, 64)}));
    MeshLineProximity2::Alg alg(indexed.mesh, indexed.octree, indexed.lines);
    alg.compute(0.1f);
    auto context = alg.allocContext();
    // Many more lines (the line array moves): chords between the two loops.
    int const before = indexed.mesh.getNumLines();
    indexed.mesh.setNumLines(before + 4000);
    for (int k = 0; k < 4000; ++k) indexed.mesh.getLines()[before + k] = MeshLine(k % 64, 64 + (k * 7) % 64);
    indexed.index();
    alg.compute(0.1f);
    // The long chords are found where they pass, far from their ends, on both query forms.
    MeshLineProximity table(indexed.mesh, indexed.octree, indexed.lines);
    table.compute(0.1);
    for (int v = 0; v < indexed.mesh.getNumVertices(); ++v) {
        int const* found = nullptr;
        int const n = alg.getCloseLines(*context, v, found);
        std::set<int> const expected = bruteCloseLines(indexed.mesh, v, 0.1);
        EXPECT_EQ(std::set<int>(found, found + n), expected) << "vertex " << v;
        EXPECT_EQ(std::set<int>(table.lineIndices(v), table.lineIndices(v) + table.numLines(v)), expected) << v;
    }
}

// ---------------------------------------------------------------------------------------------
namespace {

using Topology = MeshLineTopology::TopologyAlg;

int countIterated(Topology const& topology) {
    int n = 0;
    for (MeshLineTopology::EdgeIterator it(topology); it.valid(); it.next()) ++n;
    return n;
}

} // namespace

TEST(LineTopology, AnnulusGivesOneCircularPair) {
    for (bool sameWay : {false, true}) {
        SCOPED_TRACE(sameWay ? "loops running the same way" : "loops running opposite ways");
        CompactMesh const mesh = makeLineMesh({makeCircle(1.0, 200), makeCircle(1.02, 230, sameWay ? false : true)});
        Topology topology(mesh);
        ASSERT_TRUE(topology.compute(0.05));
        EXPECT_EQ(topology.getNumEdges(), 2);
        EXPECT_EQ(topology.getNumVertices(), 0);
        EXPECT_EQ(countIterated(topology), 2);
        auto e0 = topology.getFirstEdgeOnBoundary(0);
        auto e1 = topology.getFirstEdgeOnBoundary(1);
        ASSERT_TRUE(e0 && e1);
        EXPECT_TRUE(e0->isCircular());
        EXPECT_EQ(e0->getTwin().get(), e1.get());
        EXPECT_EQ(e1->getTwin().get(), e0.get());
        EXPECT_EQ(e0->getFirstPoint().get(), e0->getSecondPoint().get());
        EXPECT_EQ(e0->getFirstPoint()->position, 0);
        EXPECT_EQ(e1->getFirstPoint()->boundary, 1);
        EXPECT_FALSE(e0->getFirstVertex());
        EXPECT_EQ(e0->getNextOnBoundary().get(), e0.get());
        EXPECT_EQ(e0->isTwinReversed(), sameWay);
        // Loops running the same way cannot both keep their direction: exactly one is reversed.
        EXPECT_EQ(topology.getOrientation().size(), 2);
        EXPECT_EQ(topology.getOrientation().count(), sameWay ? 1 : 0);
    }
}

TEST(LineTopology, SlitBetweenTwoSheetsGivesOneOpenPairAndOrientsIt) {
    double const gap = 0.02, d = 0.05;
    Loop const lower = makeRectangle(0, -0.5, 1, -gap / 2, 0.01);
    for (bool flipUpper : {false, true}) {
        SCOPED_TRACE(flipUpper ? "upper sheet wound the other way" : "both sheets wound alike");
        CompactMesh const mesh = makeLineMesh({lower, makeRectangle(0, gap / 2, 1, 0.5, 0.012, flipUpper)});
        Topology topology(mesh);
        ASSERT_TRUE(topology.compute(d));
        ASSERT_EQ(topology.getNumEdges(), 2);
        EXPECT_EQ(topology.getNumVertices(), 2);
        auto e0 = topology.getFirstEdgeOnBoundary(0);
        auto e1 = topology.getFirstEdgeOnBoundary(1);
        ASSERT_TRUE(e0 && e1);
        EXPECT_TRUE(e0->isLinear());
        EXPECT_EQ(e0->getTwin().get(), e1.get());
        // The ends meet at two Vertices of degree 1, at the two ends of the slit.
        std::set<MeshLineTopology::Vertex*> vertices = {e0->getFirstVertex().get(), e0->getSecondVertex().get(),
                                                        e1->getFirstVertex().get(), e1->getSecondVertex().get()};
        ASSERT_EQ(vertices.size(), 2u);
        std::vector<double> xs;
        for (auto* v : vertices) {
            EXPECT_EQ(v->getDegree(), 1);
            vxLinear::Point const p = v->getPosition();
            EXPECT_NEAR(p.y, 0.0, gap);
            xs.push_back(p.x);
        }
        std::sort(xs.begin(), xs.end());
        EXPECT_NEAR(xs[0], 0.0, d);
        EXPECT_NEAR(xs[1], 1.0, d);
        // Every Edge end lies on the slit side of its sheet.
        for (auto e : {e0, e1})
            for (auto pt : {e->getFirstPoint(), e->getSecondPoint()}) {
                ASSERT_GE(pt->position, 0);
                int const vertex = mesh.getLineStrips().getSequence(pt->boundary)[pt->position];
                EXPECT_NEAR(std::fabs(mesh.getVertices()[vertex].y), gap / 2, 0.03);
            }
        EXPECT_EQ(e0->isTwinReversed(), flipUpper);
        EXPECT_EQ(topology.getOrientation().count(), flipUpper ? 1 : 0);

        if (!flipUpper) continue;
        // Reversing the boundary the bit names and building again leaves nothing to reverse.
        int const reversed = topology.getOrientation().testBit(0) ? 0 : 1;
        std::vector<Loop> loops = {lower, makeRectangle(0, gap / 2, 1, 0.5, 0.012, true)};
        std::reverse(loops[static_cast<std::size_t>(reversed)].begin(), loops[static_cast<std::size_t>(reversed)].end());
        CompactMesh const again = makeLineMesh(loops);
        Topology second(again);
        ASSERT_TRUE(second.compute(d));
        EXPECT_EQ(second.getNumEdges(), 2);
        EXPECT_EQ(second.getOrientation().count(), 0);
    }
}

TEST(LineTopology, LoneAndDistantBoundaries) {
    CompactMesh const one = makeLineMesh({makeCircle(1.0, 50)});
    Topology single(one);
    EXPECT_TRUE(single.compute(0.1));
    EXPECT_EQ(single.getOrientation().size(), 1);
    EXPECT_EQ(single.getOrientation().count(), 0);

    CompactMesh const apart = makeLineMesh({makeCircle(1.0, 50), makeCircle(2.0, 80), makeCircle(3.0, 90)});
    Topology far(apart);
    EXPECT_TRUE(far.compute(0.1));
    EXPECT_EQ(far.getNumEdges(), 0);
    EXPECT_EQ(far.getNumVertices(), 0);
    EXPECT_FALSE(far.getFirstEdgeOnBoundary(1));
    EXPECT_FALSE(far.getFirstEdgeOnBoundary(9));
    EXPECT_FALSE(MeshLineTopology::EdgeIterator(far).valid());
}

TEST(LineTopology, TwoPairsClaimingOneLoopAndAnAliasSeesTheSameGraph) {
    // Loop 1 runs close to loop 0 (gap 0.03) and to loop 2 (gap 0.04) all the way round; 0 and 2
    // are too far apart. A stretch is stitched to one other boundary only: the closer pair (the
    // smaller score) keeps loop 1, the other pair is dropped.
    CompactMesh const mesh = makeLineMesh({makeCircle(1.0, 150), makeCircle(1.03, 160, true), makeCircle(1.07, 170)});
    auto topology = std::make_unique<Topology>(mesh);
    ASSERT_TRUE(topology->compute(0.045));
    {
        Topology alias(*topology);
        EXPECT_EQ(alias.getNumEdges(), topology->getNumEdges());
        EXPECT_EQ(alias.getFirstEdgeOnBoundary(1).get(), topology->getFirstEdgeOnBoundary(1).get());
    }
    // The alias is gone; the owner still holds its graph.
    EXPECT_EQ(topology->getNumEdges(), 2);
    EXPECT_EQ(countIterated(*topology), 2);
    ASSERT_TRUE(topology->getFirstEdgeOnBoundary(0));
    EXPECT_EQ(topology->getFirstEdgeOnBoundary(0)->getTwin().get(), topology->getFirstEdgeOnBoundary(1).get());
    EXPECT_FALSE(topology->getFirstEdgeOnBoundary(2));
    EXPECT_EQ(topology->getOrientation().count(), 0);
}

TEST(LineTopology, BadIndicesAreRefused) {
    CompactMesh mesh = makeLineMesh({makeCircle(1.0, 20), makeCircle(1.02, 20)});
    mesh.getLineStrips().indices[3] = 999;
    Topology topology(mesh);
    EXPECT_FALSE(topology.compute(0.05));
    EXPECT_EQ(topology.getNumEdges(), 0);
}

TEST(LineTopology, StripsWithoutLinesAreClosedByTheTopology) {
    CompactMesh mesh = makeLineMesh({makeCircle(1.0, 100), makeCircle(1.02, 110, true)});
    mesh.setNumLines(0);
    Topology topology(mesh);
    ASSERT_TRUE(topology.compute(0.05));
    EXPECT_EQ(topology.getNumEdges(), 2);
    EXPECT_TRUE(topology.getFirstEdgeOnBoundary(0)->isCircular());
}

TEST(LineTopology, VerticesOnNoStripAndHighVertexNumbers) {
    // The loops' vertices come after 300 loose ones, so their numbers exceed the strip total.
    CompactMesh const plain = makeLineMesh({makeCircle(1.0, 100), makeCircle(1.02, 110, true)});
    int const loose = 300;
    CompactMesh mesh;
    std::vector<MeshVertex> vertices(static_cast<std::size_t>(loose), MeshVertex(5, 5, 5));
    vertices.insert(vertices.end(), plain.getVertices(), plain.getVertices() + plain.getNumVertices());
    mesh.copyVertices(vertices.data(), static_cast<int>(vertices.size()));
    mesh.getLineStrips() = plain.getLineStrips();
    for (int& i : mesh.getLineStrips().indices) i += loose;
    mesh.setNumLines(plain.getNumLines() + 1);
    for (int l = 0; l < plain.getNumLines(); ++l)
        mesh.getLines()[l] = MeshLine(plain.getLines()[l][0] + loose, plain.getLines()[l][1] + loose);
    mesh.getLines()[plain.getNumLines()] = MeshLine(0, 1); // a line on no strip
    Topology topology(mesh);
    EXPECT_EQ(topology.getBoundaryOf(0), -1);
    EXPECT_EQ(topology.getPositionOf(loose + 100), 0);
    EXPECT_EQ(topology.getBoundaryOf(loose + 100), 1);
    ASSERT_TRUE(topology.compute(0.05));
    EXPECT_EQ(topology.getNumEdges(), 2);
    EXPECT_TRUE(topology.getFirstEdgeOnBoundary(1)->isCircular());
}

TEST(LineTopology, ThreeSheetsMeetingAtAJunction) {
    // Three 120-degree wedges of a disk, each moved off the centre along its bisector, so that
    // neighbouring wedges face each other across a narrow gap and all three meet at the centre.
    double const s = 0.01, step = 0.004, d = 0.04;
    std::vector<Loop> loops;
    for (int k = 0; k < 3; ++k) {
        double const a0 = 2.0 * M_PI * k / 3.0, a1 = 2.0 * M_PI * (k + 1) / 3.0, mid = 0.5 * (a0 + a1);
        vxLinear::Vector const shift(s * std::cos(mid), s * std::sin(mid), 0.0);
        Loop loop;
        vxLinear::Point const apex(0, 0, 0);
        for (double r = 0.0; r < 1.0; r += step) loop.push_back(apex + vxLinear::Vector(r * std::cos(a0), r * std::sin(a0), 0.0));
        for (double a = a0; a < a1; a += step) loop.emplace_back(std::cos(a), std::sin(a), 0.0);
        for (double r = 1.0; r > 0.0; r -= step) loop.push_back(apex + vxLinear::Vector(r * std::cos(a1), r * std::sin(a1), 0.0));
        for (vxLinear::Point& p : loop) p += shift;
        loops.push_back(loop);
    }
    CompactMesh const mesh = makeLineMesh(loops);
    Topology topology(mesh);
    ASSERT_TRUE(topology.compute(d));
    EXPECT_EQ(topology.getNumEdges(), 6);
    EXPECT_EQ(topology.getNumVertices(), 4);
    EXPECT_EQ(topology.getOrientation().count(), 0) << "all wedges wound alike face each other oppositely";
    std::set<MeshLineTopology::Vertex*> vertices;
    for (MeshLineTopology::EdgeIterator it(topology); it.valid(); it.next()) {
        auto e = it.getEdge();
        EXPECT_EQ(e->getTwin()->getTwin().get(), e.get());
        vertices.insert(e->getFirstVertex().get());
        vertices.insert(e->getSecondVertex().get());
        EXPECT_GE(e->getFirstPoint()->position, 0);
        EXPECT_GE(e->getSecondPoint()->position, 0);
    }
    ASSERT_EQ(vertices.size(), 4u);
    int junctions = 0;
    for (auto* v : vertices) {
        vxLinear::Point const p = v->getPosition();
        double const r = std::hypot(p.x, p.y);
        if (v->getDegree() == 3) {
            ++junctions;
            EXPECT_LT(r, 2 * d) << "the junction sits at the centre";
        } else {
            EXPECT_EQ(v->getDegree(), 1);
            EXPECT_NEAR(r, 1.0, 2 * d) << "the other ends sit on the rim";
        }
    }
    EXPECT_EQ(junctions, 1);
}

TEST(LineTopology, AClaimIsMeasuredOverTheMatchedStretch) {
    // Two sheets 0.3 wide facing across a slit. The lower loop starts with 50 samples crammed into
    // 0.005 at its far corner, so its first positions span almost no length: the claim of the
    // 0.3-long matched stretch must be measured there, not over as many positions from the start.
    double const gap = 0.02, d = 0.05;
    Loop lower = makeRectangle(0, -0.5, 0.3, -gap / 2, 0.01);
    Loop crammed;
    for (int k = 0; k < 50; ++k) crammed.emplace_back(0.0001 * k, -0.5, 0.0);
    lower.erase(lower.begin());
    lower.insert(lower.begin(), crammed.begin(), crammed.end());
    CompactMesh const mesh = makeLineMesh({lower, makeRectangle(0, gap / 2, 0.3, 0.5, 0.01)});
    Topology topology(mesh);
    ASSERT_TRUE(topology.compute(d));
    EXPECT_EQ(topology.getNumEdges(), 2);
    EXPECT_EQ(topology.getNumVertices(), 2);
}
