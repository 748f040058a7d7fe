#pragma once
// Patch layouts from hand-made quasi-duals: nodes on grid vertices, cells bounded by arcs along
// grid lines; the invariants every complete layout keeps.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "ElementAttributeSlots.h"
#include "InterfaceImp.h"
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

  private:
    vx::vector<vxLinear::Point> m_none;
};

// A grid of n x n patches of k x k grid cells each (nodes every k vertices), with its engine
// object owning the mesh.
struct PatchGrid {
    std::unique_ptr<InterfaceImp> imp = std::make_unique<InterfaceImp>();
    HandMadeDual dual;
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
    std::unique_ptr<MSCResult> layout() { return std::make_unique<MSCResult>(imp.get(), &dual); }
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

} // namespace layouttest
