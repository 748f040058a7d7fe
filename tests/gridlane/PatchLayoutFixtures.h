#pragma once
// Patch layouts from hand-made quasi-duals: nodes on grid vertices, cells bounded by arcs along
// grid lines; the checks of a layout and of the final quad mesh made from it, for those and for
// the layouts of whole runs: the invariants every complete layout keeps, its checksum recomputed
// from the accessors, nodes - sides + patches, the refinement and the final mesh of phase 60.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ElementAttributeSlots.h"
#include "InterfaceImp.h"
#include "LogCapture.h"
#include "ProcessMSC.h"
#include "WaveFieldFixtures.h"

namespace layouttest {

using Gridlane::MSCResult;
using vxGeom::TopoMesh;
using vxGeom::TopoMeshVertex;

// Handles for the hand-made records: small integers dressed as pointers (never dereferenced).
template <class T> inline T const* handle(std::size_t i) { return reinterpret_cast<T const*>(std::uintptr_t(8 * (i + 1))); }
template <class T> inline std::size_t indexOf(T const* h) { return std::size_t(reinterpret_cast<std::uintptr_t>(h) / 8 - 1); }

// A quasi-dual as the layout reads it: nodes on vertices, cells with four corner nodes, four arcs
// (arc j from corner j - 1 to corner j, stored in either direction) and their region's vertices.
class HandMadeDual : public Gridlane::MSC {
  public:
    struct Cell {
        std::array<int, 4> nodes;
        std::array<int, 4> arcs;
        vx::vector<TopoMeshVertex> vertices;
    };
    std::vector<TopoMeshVertex> nodeVertices;
    std::vector<vx::vector<TopoMeshVertex>> arcChains;
    std::vector<Cell> cells;

    bool classifyVertices() override { return true; }
    bool improveQuality() override { return true; }
    bool splitMonkeySaddles() override { return true; }
    bool removeBadSaddles() override { return true; }
    bool traceMSCPaths() override { return true; }
    bool persistenceSimplification(int, Gridlane::Parameters const*) override { return true; }
    bool traceBoundaryPaths() override { return true; }
    bool fixMissingPaths() override { return true; }
    bool calculateTopology() override { return true; }
    bool computeQuasiDual() override { return true; }
    MSC const* quasiDual() const override { return this; }
    int getVertexType(TopoMeshVertex) const override { return 1; }
    void visitArcs(ArcVisitor const&) const override {}
    vxLinear::Point problemPoint() const override { return {}; }
    vxLinear::Point endPoint() const override { return {}; }
    vx::vector<vxLinear::Point> const& diagnosticPolyline() const override { return m_none; }

    void listNodes(vx::vector<Gridlane::MSCNode const*>& out) const override {
        out.clear();
        for (std::size_t i = 0; i < nodeVertices.size(); ++i) out.push_back(handle<Gridlane::MSCNode>(i));
    }
    TopoMeshVertex nodeVertex(Gridlane::MSCNode const* n) const override {
        std::size_t const i = indexOf(n);
        return i < nodeVertices.size() ? nodeVertices[i] : TopoMeshVertex();
    }
    int numCells() const override { return int(cells.size()); }
    void cellNodes(int cell, vx::vector<Gridlane::MSCNode const*>& out) const override {
        out.clear();
        for (int n : cells[std::size_t(cell)].nodes)
            if (n != kSkip) out.push_back(handle<Gridlane::MSCNode>(std::size_t(n)));
    }
    void cellArcs(int cell, vx::vector<Gridlane::MSCArc const*>& out) const override {
        out.clear();
        for (int a : cells[std::size_t(cell)].arcs) out.push_back(handle<Gridlane::MSCArc>(std::size_t(a)));
    }
    vx::vector<TopoMeshVertex> const& cellVertices(int cell) const override { return cells[std::size_t(cell)].vertices; }
    vx::vector<TopoMeshVertex> const& arcVertices(Gridlane::MSCArc const* arc) const override {
        return arcChains[indexOf(arc)];
    }

    static constexpr int kSkip = -1000; // a corner left out: a cell of three nodes

    // Builds a cell from its four sides (side s a vertex chain from corner s to corner s + 1) and
    // its region's vertices. Nodes are shared by vertex, arcs by chain whichever way it runs;
    // arcs are stored in the direction they are first met.
    void addCell(std::array<vx::vector<TopoMeshVertex>, 4> const& sides, vx::vector<TopoMeshVertex> region) {
        Cell c;
        for (int s = 0; s < 4; ++s) {
            auto const& side = sides[std::size_t(s)];
            c.nodes[std::size_t(s)] = nodeOn(side.front());
            // Arc j joins corners j - 1 and j: it is side j - 1.
            c.arcs[std::size_t((s + 1) % 4)] = arcAlong(side);
        }
        c.vertices = std::move(region);
        cells.push_back(c);
    }
    int nodeOn(TopoMeshVertex v) {
        for (std::size_t n = 0; n < nodeVertices.size(); ++n)
            if (nodeVertices[n] == v) return int(n);
        nodeVertices.push_back(v);
        return int(nodeVertices.size()) - 1;
    }
    int arcAlong(vx::vector<TopoMeshVertex> const& chain) {
        vx::vector<TopoMeshVertex> const reversed(chain.rbegin(), chain.rend());
        for (std::size_t a = 0; a < arcChains.size(); ++a)
            if (arcChains[a] == chain || arcChains[a] == reversed) return int(a);
        arcChains.push_back(chain);
        return int(arcChains.size()) - 1;
    }

  private:
    vx::vector<vxLinear::Point> m_none;
};

// A hand-made quasi-dual over a mesh, both owned by an engine object (the dual as its complex),
// so that the driver's layout phases and the final mesh can run on them.
struct DualOnMesh {
    std::unique_ptr<InterfaceImp> imp = std::make_unique<InterfaceImp>();
    HandMadeDual& dual = adopt(new HandMadeDual);
    virtual ~DualOnMesh() = default;
    std::unique_ptr<MSCResult> layout() { return std::make_unique<MSCResult>(imp.get(), &dual); }
    TopoMesh& mesh() { return *imp->mesh; }

  private:
    HandMadeDual& adopt(HandMadeDual* d) {
        imp->complex = d;
        return *d;
    }
};

// A grid of n x n patches of k x k grid cells each (nodes every k vertices).
struct PatchGrid : DualOnMesh {
    int n, k;
    std::vector<TopoMeshVertex> v;
    PatchGrid(int n_, int k_) : n(n_), k(k_) {
        wavefix::Grid g(n * k, n * k, 1.0);
        v = g.v;
        imp->mesh = new TopoMesh(std::move(g.mesh));
        auto node = [&](int i, int j) { return j * (n + 1) + i; };
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) dual.nodeVertices.push_back(at(i * k, j * k));
        // Horizontal arcs, then vertical ones, each from the lower node to the higher.
        auto horizontal = [&](int i, int j) { return j * n + i; };
        auto vertical = [&](int i, int j) { return n * (n + 1) + i * n + j; };
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i < n; ++i) {
                vx::vector<TopoMeshVertex> chain;
                for (int t = 0; t <= k; ++t) chain.push_back(at(i * k + t, j * k));
                dual.arcChains.push_back(chain);
            }
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j < n; ++j) {
                vx::vector<TopoMeshVertex> chain;
                for (int t = 0; t <= k; ++t) chain.push_back(at(i * k, j * k + t));
                dual.arcChains.push_back(chain);
            }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                HandMadeDual::Cell c;
                // Corners counter-clockwise from the lower left; arc j from corner j - 1 to j.
                c.nodes = {node(i, j), node(i + 1, j), node(i + 1, j + 1), node(i, j + 1)};
                c.arcs = {vertical(i, j), horizontal(i, j), vertical(i + 1, j), horizontal(i, j + 1)};
                for (int y = j * k + 1; y < (j + 1) * k; ++y)
                    for (int x = i * k + 1; x < (i + 1) * k; ++x) c.vertices.push_back(at(x, y));
                dual.cells.push_back(c);
            }
    }
    TopoMeshVertex at(int x, int y) const { return v[std::size_t(y * (n * k + 1) + x)]; }
};

// The checksum recomputed from the accessors.
inline int recomputedChecksum(MSCResult const& r) {
    std::uint32_t sum = 0;
    for (int p = 0; p < r.numPatches(); ++p)
        for (int s = 0; s < 4; ++s) {
            sum += std::uint32_t(r.getPatchCornerNode(p, s));
            for (int i = 0; i < r.getPatchSideSize(p, s); ++i) sum += std::uint32_t(getVertexIndex(r.getPatchSideVertex(p, s, i)));
        }
    for (int n = 0; n < r.numNodes(); ++n) sum += std::uint32_t(getVertexIndex(r.getNodeVertex(n)) + r.getNodeValence(n));
    for (int e : r.vertexPatch) sum += std::uint32_t(e);
    return int(sum);
}

// The invariants of a complete layout: corners valid, sides joining their corners (empty inner
// sides of a refinement excepted), valences and patch lists agreeing with the corners.
inline void expectComplete(MSCResult const& r, bool refined = false) {
    ASSERT_EQ(r.status, 0);
    int valenceSum = 0;
    for (int n = 0; n < r.numNodes(); ++n) {
        EXPECT_EQ(r.getNodeValence(n), int(r.getNodePatches(n).size())) << n;
        valenceSum += r.getNodeValence(n);
    }
    EXPECT_EQ(valenceSum, 4 * r.numPatches());
    // Each node's patch list holds every patch once per corner the node is.
    std::vector<std::multiset<int>> expected(std::size_t(std::max(r.numNodes(), 0)));
    for (int p = 0; p < r.numPatches(); ++p)
        for (int s = 0; s < 4; ++s) {
            int const c = r.getPatchCornerNode(p, s);
            if (c >= 0 && c < r.numNodes()) expected[std::size_t(c)].insert(p);
        }
    for (int n = 0; n < r.numNodes(); ++n) {
        vx::vector<int> const list = r.getNodePatches(n);
        EXPECT_EQ(std::multiset<int>(list.begin(), list.end()), expected[std::size_t(n)]) << n;
    }
    for (int p = 0; p < r.numPatches(); ++p)
        for (int s = 0; s < 4; ++s) {
            int const c = r.getPatchCornerNode(p, s);
            ASSERT_TRUE(c >= 0 && c < r.numNodes()) << p << " " << s;
            int const size = r.getPatchSideSize(p, s);
            if (refined && size == 0) continue;
            ASSERT_GE(size, 2) << p << " " << s;
            EXPECT_EQ(r.getPatchSideVertex(p, s, 0), r.getPatchCornerVertex(p, s)) << p << " " << s;
            EXPECT_EQ(r.getPatchSideVertex(p, s, size - 1), r.getPatchCornerVertex(p, (s + 1) % 4)) << p << " " << s;
        }
    EXPECT_EQ(r.checksum(), recomputedChecksum(r));
}

// The node index standing on a vertex, -1 when none.
inline int nodeAt(MSCResult const& r, TopoMeshVertex v) {
    for (int n = 0; n < r.numNodes(); ++n)
        if (r.getNodeVertex(n) == v) return n;
    return -1;
}


// Nodes - sides + patches. A side counts once however many patches hold it: a side with a chain
// is its chain whichever way it runs (two chains may join the same two nodes), an empty inner side
// of a refinement is the pair of its nodes.
inline int layoutEuler(MSCResult const& r) {
    std::set<std::vector<TopoMeshVertex>> chains;
    std::set<std::pair<int, int>> inner;
    for (int p = 0; p < r.numPatches(); ++p)
        for (int s = 0; s < 4; ++s) {
            int const size = r.getPatchSideSize(p, s);
            if (size == 0) {
                inner.insert(std::minmax(r.getPatchCornerNode(p, s), r.getPatchCornerNode(p, (s + 1) % 4)));
                continue;
            }
            std::vector<TopoMeshVertex> chain;
            for (int i = 0; i < size; ++i) chain.push_back(r.getPatchSideVertex(p, s, i));
            std::vector<TopoMeshVertex> const reversed(chain.rbegin(), chain.rend());
            chains.insert(std::min(chain, reversed));
        }
    return r.numNodes() - int(chains.size() + inner.size()) + r.numPatches();
}

// The corners of all patches that repeat a node an earlier corner of their patch has.
inline int repeatedCorners(MSCResult const& r) {
    int repeats = 0;
    for (int p = 0; p < r.numPatches(); ++p)
        for (int k = 1; k < 4; ++k)
            for (int j = 0; j < k; ++j)
                if (r.getPatchCornerNode(p, k) == r.getPatchCornerNode(p, j)) {
                    ++repeats;
                    break;
                }
    return repeats;
}

// The final quad mesh of phase 60 is the layout: vertex n where node n lies, face f the corners of
// patch f reversed, four different vertices each. A corner node that a patch repeats is a vertex
// of its own at the node's position, after the node vertices.
inline void expectFinalMeshOf(InterfaceImp const& imp, MSCResult const& r) {
    int const repeats = repeatedCorners(r);
    std::size_t const nodes = std::size_t(r.numNodes());
    ASSERT_EQ(imp.finalVertices.size(), nodes + std::size_t(repeats));
    ASSERT_EQ(imp.finalMarked.size(), imp.finalVertices.size());
    // Each node where the cell parameterization put its corner when it was made on this layout,
    // else at the node's working vertex.
    // A corner that would fold its quad moves a little, over the surface, to unfold it: a few
    // nodes do, each by less than a side of its patches.
    vx::vector<vxLinear::Point> placed;
    bool const parameterized = imp.parameterization && imp.parameterization->nodePositions(r, placed);
    std::size_t moved = 0;
    for (std::size_t n = 0; n < nodes; ++n) {
        vxLinear::Point const expected = parameterized ? placed[n] : r.getNodeVertex(int(n))->point();
        if (imp.finalVertices[n] != expected) {
            ++moved;
            double longest = 0.0;
            for (int p = 0; p < r.numPatches(); ++p)
                for (int k = 0; k < 4; ++k)
                    if (r.getPatchCornerNode(p, k) == int(n))
                        for (int j : {(k + 1) % 4, (k + 3) % 4}) {
                            int const other = r.getPatchCornerNode(p, j);
                            vxLinear::Point const q = parameterized ? placed[std::size_t(other)]
                                                                    : r.getNodeVertex(other)->point();
                            longest = std::max(longest, (q - expected).length());
                        }
            EXPECT_LE((imp.finalVertices[n] - expected).length(), longest) << n;
        }
        EXPECT_EQ(bool(imp.finalMarked[n]), r.isNodeMarked(int(n))) << n;
    }
    EXPECT_LE(moved, nodes / 10 + 2);
    ASSERT_EQ(imp.finalFaces.size(), std::size_t(r.numPatches()));
    for (int f = 0; f < r.numPatches(); ++f) {
        vx::vector<int> const& face = imp.finalFaces[std::size_t(f)];
        ASSERT_EQ(face.size(), 4u) << f;
        for (int k = 0; k < 4; ++k) {
            int const corner = face[std::size_t(k)], node = r.getPatchCornerNode(f, 3 - k);
            ASSERT_TRUE(corner >= 0 && std::size_t(corner) < imp.finalVertices.size()) << f;
            if (std::size_t(corner) < nodes) {
                EXPECT_EQ(corner, node) << f;
            } else {
                EXPECT_EQ(imp.finalVertices[std::size_t(corner)], imp.finalVertices[std::size_t(node)]) << f;
                EXPECT_EQ(imp.finalMarked[std::size_t(corner)], imp.finalMarked[std::size_t(node)]) << f;
            }
        }
        EXPECT_EQ(std::set<int>(face.begin(), face.end()).size(), 4u) << "face " << f << " repeats a vertex";
    }
}

// The number the driver logged after "Create raw MSC result checksum: ", -1 when none.
inline long loggedLayoutChecksum() {
    std::string const key = "Create raw MSC result checksum: ";
    std::size_t const at = LogCapture::text().find(key);
    return at == std::string::npos ? -1 : std::strtol(LogCapture::text().c_str() + at + key.size(), nullptr, 10);
}

// The corner vertices of every patch, to compare a refinement with the layout it came from.
inline std::vector<std::array<TopoMeshVertex, 4>> cornerVertices(MSCResult const& r) {
    std::vector<std::array<TopoMeshVertex, 4>> corners;
    for (int p = 0; p < r.numPatches(); ++p)
        corners.push_back({r.getPatchCornerVertex(p, 0), r.getPatchCornerVertex(p, 1), r.getPatchCornerVertex(p, 2),
                           r.getPatchCornerVertex(p, 3)});
    return corners;
}

// The 1-to-4 refinement of a layout whose patches had these corners: four sub-patches per patch,
// sub-patch 4e + k with coarse corner k at position k and the centre of patch e (no coarse corner)
// opposite.
inline void expectRefinementOf(std::vector<std::array<TopoMeshVertex, 4>> const& coarse, MSCResult const& fine) {
    ASSERT_EQ(fine.numPatches(), 4 * int(coarse.size()));
    std::set<TopoMeshVertex> coarseNodes;
    for (auto const& corners : coarse) coarseNodes.insert(corners.begin(), corners.end());
    for (std::size_t e = 0; e < coarse.size(); ++e) {
        int const centre = fine.getPatchCornerNode(int(4 * e), 2);
        EXPECT_EQ(coarseNodes.count(fine.getNodeVertex(centre)), 0u) << e;
        for (int k = 0; k < 4; ++k) {
            int const sub = int(4 * e) + k;
            EXPECT_EQ(fine.getPatchCornerVertex(sub, k), coarse[e][std::size_t(k)]) << sub;
            EXPECT_EQ(fine.getPatchCornerNode(sub, (k + 2) % 4), centre) << sub;
        }
    }
}

// The layout of an engine object; throws when there is none.
inline MSCResult const& layoutOf(InterfaceImp const& imp) {
    auto const* r = dynamic_cast<MSCResult const*>(imp.layout);
    if (!r) throw std::runtime_error("no layout");
    return *r;
}

} // namespace layouttest
