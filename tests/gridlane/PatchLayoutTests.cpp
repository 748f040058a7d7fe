// The patch layout: built from a quasi-dual complex (hand-made here: nodes on grid vertices, cells
// bounded by arcs along grid lines), its checksum, the clean-up of folded and valence-two nodes,
// the test for repeated corner pairs and the 1-to-4 refinement; then hand-made layouts of a grid,
// one patch, a cube and a cylinder through the driver's layout phases and the final mesh.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Diagnostics.h"
#include "Driver.h"
#include "ElementAttributeSlots.h"
#include "GridlaneError.h"
#include "InterfaceImp.h"
#include "LogCapture.h"
#include "PatchLayoutFixtures.h"
#include "ProcessMSC.h"
#include "WaveFieldFixtures.h"
#include "msc/MSCFixtures.h"

using Gridlane::MSCResult;
using vxGeom::TopoMesh;
using vxGeom::TopoMeshVertex;

using namespace layouttest;

namespace {

// The chain at(a0 + t da, b0 + t db), t = 0 .. steps, of vertices addressed by two grid numbers.
template <class At> vx::vector<TopoMeshVertex> gridLine(At const& at, int a0, int b0, int da, int db, int steps) {
    vx::vector<TopoMeshVertex> chain;
    for (int t = 0; t <= steps; ++t) chain.push_back(at(a0 + t * da, b0 + t * db));
    return chain;
}

// The vertices at(a, b), 0 < a, b < n, for which inside(a, b) holds.
template <class At>
vx::vector<TopoMeshVertex> gridRegion(At const& at, int n, std::function<bool(int, int)> const& inside) {
    vx::vector<TopoMeshVertex> region;
    for (int b = 1; b < n; ++b)
        for (int a = 1; a < n; ++a)
            if (inside(a, b)) region.push_back(at(a, b));
    return region;
}

// The closed surface of a cube of k x k grid cells per face (each cell split along the diagonal
// from its lowest to its highest corner, outward oriented): one patch per face, nodes on the eight
// corners, arcs along the twelve edges. With splitTop, the top face is two patches either side of
// its diagonal, which has a node of valence two halfway (k even).
struct CubeLayout : DualOnMesh {
    int k;
    std::map<std::array<int, 3>, TopoMeshVertex> lattice;
    TopoMeshVertex vertexAt(std::array<int, 3> p) {
        TopoMeshVertex& v = lattice[p];
        if (!v) v = mesh().allocVertex(vxLinear::Point(p[0], p[1], p[2]));
        return v;
    }
    CubeLayout(int k_, bool splitTop) : k(k_) {
        imp->mesh = new TopoMesh;
        // Each face: a corner and two edge directions a, b with a x b pointing outwards.
        struct Face {
            std::array<int, 3> origin, a, b;
        };
        Face const faces[6] = {
            {{0, 0, k}, {1, 0, 0}, {0, 1, 0}}, // top
            {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, k, 0}, {0, 0, 1}, {1, 0, 0}},
            {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{k, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        };
        for (Face const& f : faces) {
            auto at = [&](int u, int w) {
                std::array<int, 3> p;
                for (std::size_t c = 0; c < 3; ++c) p[c] = f.origin[c] + u * f.a[c] + w * f.b[c];
                return vertexAt(p);
            };
            for (int w = 0; w < k; ++w)
                for (int u = 0; u < k; ++u) {
                    mesh().allocTriangle(at(u, w), at(u + 1, w), at(u + 1, w + 1));
                    mesh().allocTriangle(at(u, w), at(u + 1, w + 1), at(u, w + 1));
                }
            auto line = [&](int u0, int w0, int du, int dw, int steps) { return gridLine(at, u0, w0, du, dw, steps); };
            auto region = [&](std::function<bool(int, int)> const& inside) { return gridRegion(at, k, inside); };
            auto const bottom = line(0, 0, 1, 0, k), right = line(k, 0, 0, 1, k), top = line(k, k, -1, 0, k),
                       left = line(0, k, 0, -1, k);
            if (splitTop && &f == &faces[0]) {
                int const m = k / 2;
                // Below the diagonal: (i, A, B, C); above it: (i, C, D, A).
                dual.addCell({line(m, m, -1, -1, m), bottom, right, line(k, k, -1, -1, m)},
                             region([](int u, int w) { return u > w; }));
                dual.addCell({line(m, m, 1, 1, m), top, left, line(0, 0, 1, 1, m)},
                             region([](int u, int w) { return u < w; }));
            } else {
                dual.addCell({bottom, right, top, left}, region([](int, int) { return true; }));
            }
        }
        topotest::twinByReference(mesh());
    }
};

// An open cylinder of n rows of n segments (n even), in two patches that share two sides, both
// from the bottom node at angle 0 to the top node above it: the seam at angle 0 and a helix that
// climbs one row per segment. The patch below the helix has the corners (bottom node, bottom node
// at half a turn, bottom node, top node), the one above it (bottom node, top node, top node at half
// a turn, top node); each runs from the bottom node to the top node along one of the two shared
// sides, so the pair is repeated in the same order. Without regions the cells list only the
// vertices of their sides.
struct HelixCylinder : DualOnMesh {
    std::vector<TopoMeshVertex> v;
    int n;
    HelixCylinder(int n_, bool regions) : n(n_) {
        wavefix::Cylinder c(1.0, n, n, 0.5);
        v = c.v;
        imp->mesh = new TopoMesh(std::move(c.mesh));
        auto grid = [this](int j, int s) { return at(j, s); };
        auto line = [&](int j0, int s0, int dj, int ds, int steps) { return gridLine(grid, j0, s0, dj, ds, steps); };
        auto region = [&](std::function<bool(int, int)> const& inside) {
            return regions ? gridRegion(grid, n, inside) : vx::vector<TopoMeshVertex>();
        };
        int const h = n / 2;
        dual.addCell({line(0, 0, 0, 1, h), line(0, h, 0, 1, h), line(0, n, 1, 0, n), line(n, n, -1, -1, n)},
                     region([](int j, int s) { return s > j; }));
        dual.addCell({line(0, 0, 1, 1, n), line(n, n, 0, -1, h), line(n, h, 0, -1, h), line(n, 0, -1, 0, n)},
                     region([](int j, int s) { return s < j; }));
    }
    TopoMeshVertex at(int j, int s) const { return v[std::size_t(j * n + ((s % n) + n) % n)]; }
};

} // namespace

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

// Each hand-made quasi-dual through the driver's layout phases 49 to 52 and the final mesh: the
// layout complete after every phase, its logged checksum the recomputed one, nodes - sides +
// patches the surface's Euler characteristic (the patches cover it) after 49 and still after 51
// and 52; a refinement gives four sub-patches per patch, sub-patch 4e + k with coarse corner k at
// position k and the patch's centre opposite; a refinement that is not triggered or fails leaves
// the layout as it was; the final mesh is the layout.
TEST(PatchLayout, HandMadeLayoutsThroughTheLayoutPhases) {
    enum Refinement { eNotTriggered, eRefined, eFails };
    struct Case {
        char const* name;
        std::function<std::unique_ptr<DualOnMesh>()> make;
        int euler;
        bool removeValenceOneNodes;
        int patches49, patches50;
        Refinement refinement;
        int patches52;
        int repeatedCorners; // corners of the final patches that repeat a node of their patch
    };
    Case const cases[] = {
        {"2 x 2 grid", [] { return std::make_unique<PatchGrid>(2, 2); }, 1, true, 4, 4, eNotTriggered, 4, 0},
        {"one patch", [] { return std::make_unique<PatchGrid>(1, 4); }, 1, true, 1, 1, eNotTriggered, 1, 0},
        {"cube", [] { return std::make_unique<CubeLayout>(4, false); }, 2, true, 6, 6, eNotTriggered, 6, 0},
        {"cube with a valence-two node", [] { return std::make_unique<CubeLayout>(4, true); }, 2, true, 7, 7,
         eNotTriggered, 6, 0},
        {"helix cylinder", [] { return std::make_unique<HelixCylinder>(8, true); }, 0, false, 2, 2, eRefined, 8, 0},
        // The lower patch folds round its node at half a turn: it goes at phase 50, and the upper
        // one, alone, is not refined.
        {"helix cylinder with folds removed", [] { return std::make_unique<HelixCylinder>(8, true); }, 0, true, 2, 1,
         eNotTriggered, 1, 1},
        // No vertex of the lower patch is left for its centre: "Too low resolution".
        {"helix cylinder without inner vertices", [] { return std::make_unique<HelixCylinder>(4, false); }, 0, false,
         2, 2, eFails, 2, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DualOnMesh> input = c.make();
        ASSERT_EQ(mscfix::eulerCharacteristic(input->mesh()), c.euler);
        InterfaceImp& imp = *input->imp;
        imp.parameters.removeValenceOneNodes = c.removeValenceOneNodes;
        imp.phase = 48;
        LogCapture log;

        ASSERT_TRUE(runPipeline(imp, 49));
        MSCResult const* r = &layoutOf(imp);
        expectComplete(*r);
        EXPECT_EQ(r->numPatches(), c.patches49);
        EXPECT_EQ(loggedLayoutChecksum(), r->checksum());
        EXPECT_EQ(layoutEuler(*r), c.euler);

        ASSERT_TRUE(runPipeline(imp, 50));
        r = &layoutOf(imp);
        expectComplete(*r);
        EXPECT_EQ(r->numPatches(), c.patches50);
        int const coarseSum = r->checksum();
        auto const coarseCorners = cornerVertices(*r);
        EXPECT_EQ(r->hasRepeatedCornerPair(), c.refinement != eNotTriggered);

        ASSERT_TRUE(runPipeline(imp, 51));
        r = &layoutOf(imp);
        expectComplete(*r, c.refinement == eRefined);
        EXPECT_EQ(layoutEuler(*r), c.euler);
        if (c.refinement == eRefined)
            expectRefinementOf(coarseCorners, *r);
        else
            EXPECT_EQ(r->checksum(), coarseSum);

        ASSERT_TRUE(runPipeline(imp, 52));
        r = &layoutOf(imp);
        expectComplete(*r, c.refinement == eRefined);
        EXPECT_EQ(r->numPatches(), c.patches52);
        EXPECT_EQ(layoutEuler(*r), c.euler);

        EXPECT_EQ(repeatedCorners(*r), c.repeatedCorners);
        imp.buildFinalMesh();
        expectFinalMeshOf(imp, *r);
    }
}

// A quasi-dual with a cell of three nodes gives a layout of status 2 with nothing in it, one whose
// cell names a missing node gives none and fails the run; either way phases 50 to 52 find nothing
// to do and the final mesh is empty.
TEST(PatchLayout, BrokenQuasiDualsGiveAnEmptyFinalMesh) {
    for (bool missingNode : {false, true}) {
        SCOPED_TRACE(missingNode ? "a missing node" : "a cell of three nodes");
        PatchGrid g(2, 2);
        if (missingNode)
            g.dual.cells[2].nodes[0] = 77;
        else
            g.dual.cells[1].nodes[3] = HandMadeDual::kSkip;
        InterfaceImp& imp = *g.imp;
        imp.phase = 48;
        ASSERT_TRUE(runPipeline(imp, 52));
        EXPECT_EQ(imp.failed, missingNode);
        if (missingNode) {
            EXPECT_EQ(imp.layout, nullptr);
        } else {
            ASSERT_NE(imp.layout, nullptr);
            EXPECT_EQ(imp.layout->status, 2);
        }
        imp.buildFinalMesh();
        EXPECT_TRUE(imp.finalVertices.empty());
        EXPECT_TRUE(imp.finalFaces.empty());
    }
}
