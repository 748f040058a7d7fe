#pragma once
// A kernel with the Orientor plug-in loaded, builders of the geometries the flip is tried on, and
// the geometric oracle of a mirror: the copy's face `map(f)` holds the source face f's corners
// mirrored, in reversed order keeping corner 0.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FlipGeometry.h"
#include "FlipMapping.h"
#include "FlipOperation.h"
#include "Orientor.h"
#include "hostplugins/CallLog.h"
#include "hostplugins/Seamfree.h"
#include "hostplugins/Stancer.h"
#include "kelvane/Group.h"
#include "kelvane_support/KelvaneTestSupport.h"

using kelvane::Geometry;
using kelvane::Matrix;
using kelvane::SubdivisionLevel;
using kelvane::Vector;

// Every level's positions, coarsest first.
inline std::vector<std::vector<Vector>> levelPositions(Geometry const& g) {
    std::vector<std::vector<Vector>> out;
    for (int i = 0; i < g.LevelCount(); ++i) {
        out.emplace_back();
        for (int v = 0; v < g.Level(i)->VertexCount(); ++v) out.back().push_back(g.Level(i)->VertexPosition(v));
    }
    return out;
}

// Corner c of the copy's face answers corner (m - c) mod m of the source's.
inline int mirroredCorner(int c, int m) { return (m - c) % m; }

// A base level of polygons stored as triangle fans: a pentagon (three triangles), a triangle and a
// quad (two triangles), side by side in the XY plane with a little height.
inline SubdivisionLevel* polygonLevel() {
    auto* level = new SubdivisionLevel;
    std::vector<Vector> const p{{0, 0, 0.1f}, {2, 0, 0.2f},  {3, 1.5f, 0.3f}, {1, 3, 0.4f}, {-1, 1.5f, 0.5f},
                                {4, 0, 0.6f}, {6, 0, 0.7f},  {5, 2, 0.8f},    {7, 0, 0.9f}, {9, 0, 1.0f},
                                {9, 2, 1.1f}, {7, 2, 1.2f}};
    level->SetVertexCount(static_cast<int>(p.size()));
    for (std::size_t v = 0; v < p.size(); ++v) level->SetVertexPosition(static_cast<std::uint32_t>(v), p[v]);
    std::vector<std::array<std::uint32_t, 3>> const tris{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {5, 6, 7}, {8, 9, 10}, {8, 10, 11}};
    kelvane::Topology& t = level->GetTopology();
    t.SetType(kelvane::Topology::typeTriangles);
    t.SetFaceCount(static_cast<int>(tris.size()));
    for (int f = 0; f < t.FaceCount(); ++f)
        for (int c = 0; c < 3; ++c) t.SetIndex(f, c, tris[f][c]);
    for (int f : {1, 2, 5}) t.SetFakeTriangle(f, true);
    return level;
}

// Plain triangles: two, sharing an edge.
inline SubdivisionLevel* triangleLevel() {
    auto* level = new SubdivisionLevel;
    std::vector<Vector> const p{{0, 0, 0}, {2, 0, 0.5f}, {2, 2, 1}, {0, 2, 1.5f}};
    level->SetVertexCount(4);
    for (std::uint32_t v = 0; v < 4; ++v) level->SetVertexPosition(v, p[v]);
    kelvane::Topology& t = level->GetTopology();
    t.SetFaceCount(2);
    std::uint32_t const tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int f = 0; f < 2; ++f)
        for (int c = 0; c < 3; ++c) t.SetIndex(f, c, tris[f][c]);
    return level;
}

// A geometry in the scene with `base` as its base level.
inline Geometry* addGeometry(kelvane::Scene& scene, SubdivisionLevel* base, QString const& id) {
    auto* g = new Geometry;
    g->SetStringID(id);
    base->UpdateNormals(false);
    g->AddLevel(base, false);
    g->SetActiveLevel(base);
    scene.AddGeometry(g, false);
    return g;
}

// Subdivides the geometry's finest level `levels` times and makes the finest active.
inline void subdivide(Geometry& g, int levels) {
    for (int i = 0; i < levels; ++i) g.HighestLevel()->Subdivide(std::uint8_t(i + 1), 2, 3, 4, 5, 6, 7);
    g.SetActiveLevel(g.HighestLevel());
}

// Asserts the mirror oracle on every level: copy face map(f) corner c = M(source face f corner
// (m - c) mod m), bit for bit.
inline void expectMirrored(Geometry const& source, Geometry const& copy, FlipMapping const& mapping, Matrix const& m) {
    ASSERT_EQ(source.LevelCount(), copy.LevelCount());
    for (int i = 0; i < source.LevelCount(); ++i) {
        SubdivisionLevel const* s = source.Level(i);
        SubdivisionLevel const* c = copy.Level(i);
        ASSERT_EQ(s->FaceCount(), c->FaceCount());
        ASSERT_EQ(s->VertexCount(), c->VertexCount());
        int const corners = s->GetTopology().CornersPerFace();
        for (int f = 0; f < s->FaceCount(); ++f) {
            std::uint32_t const g = mapping.MapFaceIndex(s, static_cast<std::uint32_t>(f));
            ASSERT_LT(g, static_cast<std::uint32_t>(c->FaceCount())) << "level " << i << " face " << f;
            for (int k = 0; k < corners; ++k) {
                Vector const want =
                    m.Transform(s->VertexPosition(s->GetTopology().Index(f, mirroredCorner(k, corners))), 1.0f);
                Vector const got = c->VertexPosition(c->GetTopology().Index(static_cast<int>(g), k));
                ASSERT_EQ(got, want) << "level " << i << " face " << f << " corner " << k;
            }
        }
    }
}

class OrientorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kelvanetest::app();
        hostplugins::CallLog().clear();
        ASSERT_EQ(kernel.LoadPlugin(ORIENTOR_PLUGIN_PATH), kelvane::Result::Ok);
    }

    kelvane::Scene& scene() { return *kernel.Scene(); }

    Geometry* geometryWithID(QString const& id) {
        for (int i = 0; i < scene().GeometryCount(); ++i)
            if (scene().GetGeometry(i)->StringID() == id) return scene().GetGeometry(i);
        return nullptr;
    }

    bool inScene(kelvane::TreeNode const* node) {
        for (; node; node = node->Parent())
            if (node == scene().RootNode()) return true;
        return false;
    }

    QString lastHUD() { return kernel.Interface()->HUDLog().empty() ? QString() : kernel.Interface()->HUDLog().back().text; }

    // A mapping of the kind the flip uses for `g`, onto `level`, prepared.
    std::unique_ptr<FlipMapping> mappingFor(Geometry* g, SubdivisionLevel* level) {
        std::unique_ptr<FlipMapping> m(CreateFlipMapping(g));
        m->SetLevel(level);
        m->Prepare();
        return m;
    }

    kelvane::Application kernel;
};
