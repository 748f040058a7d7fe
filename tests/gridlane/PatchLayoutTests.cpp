// The patch layout: built from a quasi-dual complex (hand-made here: nodes on grid vertices, cells
// bounded by arcs along grid lines), its checksum, the clean-up of folded and valence-two nodes,
// the test for repeated corner pairs and the 1-to-4 refinement.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Diagnostics.h"
#include "ElementAttributeSlots.h"
#include "GridlaneError.h"
#include "InterfaceImp.h"
#include "PatchLayoutFixtures.h"
#include "ProcessMSC.h"
#include "WaveFieldFixtures.h"

using Gridlane::MSCResult;
using vxGeom::TopoMesh;
using vxGeom::TopoMeshVertex;

using namespace layouttest;

// A 2 x 2 grid of patches: every patch four-sided with its sides running from corner to corner, the
// centre node of valence 4, the side midpoints of 2, the corners of 1; V - E + F of the layout is the
// disc's 1; every vertex in the patch whose region or arcs list it (the last one for shared ones).
TEST(PatchLayout, AGridOfPatchesFromTheQuasiDual) {
    PatchGrid g(2, 2);
    auto r = g.layout();
    expectComplete(*r);
    EXPECT_EQ(r->numPatches(), 4);
    EXPECT_EQ(r->numNodes(), 9);
    EXPECT_EQ(r->getNodeValence(nodeAt(*r, g.at(2, 2))), 4);
    EXPECT_EQ(r->getNodeValence(nodeAt(*r, g.at(2, 0))), 2);
    EXPECT_EQ(r->getNodeValence(nodeAt(*r, g.at(0, 0))), 1);
    int const arcs = 12;
    EXPECT_EQ(r->numNodes() - arcs + r->numPatches(), 1);
    EXPECT_EQ(r->getVertexPatch(g.at(1, 1)), 0);
    EXPECT_EQ(r->getVertexPatch(g.at(3, 3)), 3);
    EXPECT_EQ(r->getVertexPatch(g.at(2, 1)), 1); // on the arc between patches 0 and 1
    EXPECT_EQ(r->getVertexPatch(g.at(2, 2)), 3); // the centre: the last patch listing it
    // A side stored against its arc's direction is reversed: side 2 of patch 0 runs from (2, 2)
    // to (0, 2) although its arc runs the other way.
    EXPECT_EQ(r->getPatchSideVertex(0, 2, 0), g.at(2, 2));
    EXPECT_EQ(r->getPatchSideVertex(0, 2, 2), g.at(0, 2));
    EXPECT_FALSE(r->hasRepeatedCornerPair());
}

// One patch over four vertices numbered 0 to 3, every vertex in patch 0: 6 + 12 + 10 + 0 = 28.
TEST(PatchLayout, TheChecksumOfOnePatchOnFourVertices) {
    PatchGrid g(1, 1);
    auto r = g.layout();
    expectComplete(*r);
    ASSERT_EQ(r->numPatches(), 1);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(getVertexIndex(r->getNodeVertex(n)), n);
    EXPECT_EQ(r->checksum(), 28);
}

// A cell of three nodes: nothing can use a partial layout, so none is kept (status 2, no patches,
// no nodes). A cell naming a node the complex does not list, and an arc that does not join its
// corners, are errors (the first also fails the engine; the second leaves the arc's ends in the
// diagnostic record).
TEST(PatchLayout, BrokenQuasiDualsGiveNoLayout) {
    {
        PatchGrid g(2, 2);
        g.dual.cells[1].nodes[3] = HandMadeDual::kSkip;
        auto r = g.layout();
        EXPECT_EQ(r->status, 2);
        EXPECT_EQ(r->numPatches(), 0);
        EXPECT_EQ(r->numNodes(), 0);
    }
    auto messageOf = [](PatchGrid& g) -> std::string {
        try {
            g.layout();
            return "";
        } catch (GridlaneError* e) {
            std::string const m = e->message;
            delete e;
            return m;
        }
    };
    {
        PatchGrid g(2, 2);
        g.dual.cells[2].nodes[0] = 77;
        EXPECT_EQ(messageOf(g), "Incorrect MSC, reference to a non existing node");
        EXPECT_TRUE(g.imp->failed);
    }
    {
        PatchGrid g(2, 2);
        std::swap(g.dual.cells[3].arcs[0], g.dual.cells[3].arcs[1]);
        EXPECT_EQ(messageOf(g), "## Quasi-Dual MSC topo structure error!");
        EXPECT_FALSE(g.imp->failed);
        DiagnosticRecord const* d = DiagnosticRecord::instance();
        EXPECT_LT(vxLinear::distance2(d->problemPoint, g.dual.arcChains[std::size_t(g.dual.cells[3].arcs[0])].front()->point()), 1e-12);
    }
}

// A patch folded round a node of valence one (corners i, d, x, d) goes and gives its vertices to
// another patch of d, whose valence drops by two; without such a patch the fold stays. A node of
// valence two between two patches that share both sides through it goes and the two become one;
// one whose patches do not share both sides, or whose two entries are one patch, stays.
TEST(PatchLayout, FoldsAndValenceTwoNodesAreRemoved) {
    PatchGrid g(2, 2);
    // The layout's records are edited by hand below; the grid gives it vertices and an owner.
    auto r = std::make_unique<MSCResult>(g.imp.get(), nullptr);
    auto nodeOn = [&](int x, int y) {
        r->nodes.push_back(MSCResult::Node{g.at(x, y), 0, false});
        return int(r->nodes.size()) - 1;
    };
    auto patch = [&](std::array<int, 4> corners) {
        MSCResult::Patch p;
        for (int s = 0; s < 4; ++s) p.corner[s] = corners[std::size_t(s)];
        r->patches.push_back(p);
        return int(r->patches.size()) - 1;
    };
    {
        int const i = nodeOn(1, 1), d = nodeOn(2, 2), x = nodeOn(3, 3), a = nodeOn(4, 2), b = nodeOn(4, 4);
        int const fold = patch({i, d, x, d});
        int const other = patch({d, a, b, x});
        r->vertexPatch.assign(r->vertexPatch.size(), other);
        r->vertexPatch[std::size_t(getVertexIndex(g.at(1, 1)))] = fold;
        r->updateNodePatches();
        EXPECT_EQ(r->getNodeValence(d), 3);
        EXPECT_EQ(r->removeValenceOneNodes(), 1);
        ASSERT_EQ(r->numPatches(), 1);
        EXPECT_EQ(r->numNodes(), 4);
        int const dNow = nodeAt(*r, g.at(2, 2));
        EXPECT_EQ(r->getNodeValence(dNow), 1);
        EXPECT_EQ(r->getVertexPatch(g.at(1, 1)), 0);
        EXPECT_EQ(r->removeValenceOneNodes(), 0);
        // A fold whose far node has no other patch has no heir: it stays.
        r->patches.clear();
        r->nodes.clear();
        int const i2 = nodeOn(1, 1), d2 = nodeOn(2, 2), x2 = nodeOn(3, 3);
        patch({i2, d2, x2, d2});
        r->updateNodePatches();
        EXPECT_EQ(r->removeValenceOneNodes(), 0);
        EXPECT_EQ(r->numPatches(), 1);
    }
    {
        r->patches.clear();
        r->nodes.clear();
        int const i = nodeOn(2, 2), a = nodeOn(2, 0), o = nodeOn(0, 2), b = nodeOn(2, 4), u = nodeOn(4, 2);
        int const d = patch({i, a, o, b});
        patch({i, b, u, a});
        r->updateNodePatches();
        EXPECT_EQ(r->removeValenceTwoNodes(), 1);
        ASSERT_EQ(r->numPatches(), 1);
        std::array<TopoMeshVertex, 4> corners;
        for (int s = 0; s < 4; ++s) corners[std::size_t(s)] = r->getPatchCornerVertex(d, s);
        EXPECT_EQ(corners, (std::array<TopoMeshVertex, 4>{g.at(0, 2), g.at(2, 4), g.at(4, 2), g.at(2, 0)}));
        EXPECT_EQ(nodeAt(*r, g.at(2, 2)), -1);
        EXPECT_EQ(r->getVertexPatch(g.at(3, 3)), d);
    }
    {
        r->patches.clear();
        r->nodes.clear();
        int const i = nodeOn(2, 2), a = nodeOn(2, 0), o = nodeOn(0, 2), b = nodeOn(2, 4), u = nodeOn(4, 2),
                  w = nodeOn(4, 4);
        patch({i, a, o, b});
        patch({i, w, u, a}); // shares only the side through a
        r->updateNodePatches();
        EXPECT_EQ(r->removeValenceTwoNodes(), 0);
        r->patches.clear();
        patch({i, a, i, b}); // one patch, the node twice
        r->updateNodePatches();
        EXPECT_EQ(r->getNodeValence(i), 2);
        EXPECT_EQ(r->removeValenceTwoNodes(), 0);
    }
}

// Two patches with the same ordered corner pair trigger the refinement; the usual opposite
// orders of a shared side do not.
TEST(PatchLayout, RepeatedCornerPairs) {
    PatchGrid g(1, 4);
    auto r = std::make_unique<MSCResult>(g.imp.get(), nullptr);
    for (int k = 0; k < 6; ++k) r->nodes.push_back(MSCResult::Node{g.at(k, 0), 0, false});
    auto patch = [&](std::array<int, 4> corners) {
        MSCResult::Patch p;
        for (int s = 0; s < 4; ++s) p.corner[s] = corners[std::size_t(s)];
        r->patches.push_back(p);
    };
    patch({0, 1, 2, 3});
    patch({1, 0, 5, 4});
    r->updateNodePatches();
    EXPECT_FALSE(r->hasRepeatedCornerPair());
    patch({0, 1, 4, 5});
    r->updateNodePatches();
    EXPECT_TRUE(r->hasRepeatedCornerPair());
}

// The 1-to-4 refinement of a 2 x 2 grid of 4 x 4-cell patches is the 4 x 4 grid of 2 x 2-cell
// patches: every side split at its middle vertex (the same vertex for both patches of an arc),
// every patch's centre at the vertex equally far from its corners, sub-patch k keeping coarse
// corner k with the centre opposite. A side of two vertices cannot be split: "Too low resolution".
TEST(PatchLayout, TheOneToFourRefinement) {
    PatchGrid g(2, 4);
    auto coarse = g.layout();
    expectComplete(*coarse);
    MSCResult fine(MSCResult::Refine{}, *coarse);
    expectComplete(fine, true);
    EXPECT_EQ(fine.numPatches(), 16);
    EXPECT_EQ(fine.numNodes(), 25);
    std::set<TopoMeshVertex> nodeVertices;
    for (int n = 0; n < fine.numNodes(); ++n) nodeVertices.insert(fine.getNodeVertex(n));
    for (int y = 0; y <= 8; y += 2)
        for (int x = 0; x <= 8; x += 2) EXPECT_TRUE(nodeVertices.count(g.at(x, y))) << x << " " << y;
    for (int e = 0; e < 4; ++e)
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(fine.getPatchCornerVertex(4 * e + k, k), coarse->getPatchCornerVertex(e, k));
            EXPECT_EQ(fine.getPatchCornerNode(4 * e + k, (k + 2) % 4), fine.getPatchCornerNode(4 * e, 2));
        }
    // Interior vertices take the quadrant of their nearest coarse corner.
    EXPECT_EQ(fine.getVertexPatch(g.at(1, 1)), 0);
    EXPECT_EQ(fine.getVertexPatch(g.at(3, 1)), 1);
    EXPECT_EQ(fine.getVertexPatch(g.at(3, 3)), 2);

    PatchGrid tiny(1, 1);
    auto one = tiny.layout();
    try {
        MSCResult refined(MSCResult::Refine{}, *one);
        ADD_FAILURE() << "refined without a vertex to split";
    } catch (GridlaneError* e) {
        EXPECT_STREQ(e->message, "Too low resolution");
        delete e;
    }
    // A coarse layout that is not complete gives an empty one of its status.
    one->status = 2;
    MSCResult empty(MSCResult::Refine{}, *one);
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.numPatches(), 0);
}
