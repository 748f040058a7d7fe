// Mesh repair: a full repair of every broken mesh passes every test and changes nothing else (what
// survives traces back to the broken mesh bit for bit, and only what the fault needed went), with
// the same result on 1 and 16 threads; then the single steps: bad triangles at once, one flip, the
// Moebius strip found and removed (or refused when it is all of the mesh), the switches, clean
// meshes with right-angled edges left alone at the default angle while a real fold is still
// mended, the angle in degrees, the caller's selections, and the shared characteristics.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "BrokenMeshes.h"
#include "CompactTestMeshes.h"
#include "RepairTestUtil.h"
#include "formwork/analysis/MeshRepair.h"
#include "formwork/files/MeshFileObj.h"
#include "spatial/SpatialFixture.h"
#include "lattix/DebugChannel.h"

using namespace vxGeom;
using brokentest::BrokenCase;
using brokentest::trianglesOf;
using compacttest::Tri;
using repairtest::NoticeLog;
using repairtest::vertexBits;
using spatialtest::PoolThreads;
using C = MeshCharacteristics;

namespace {

struct Repaired {
    CompactMesh mesh;
    bool changed = false;
    bool repaired = false;
};

// The broken cases plant their folds sharper than this many degrees.
constexpr double kCaseFoldAngle = 60.0;

// A full repair with both optional tests switched on (folds at the cases' angle).
Repaired repairAll(CompactMesh const& broken, int threads) {
    PoolThreads pool(threads);
    Repaired out{broken};
    MeshRepair repair(out.mesh);
    repair.checkSelfIntersection(true);
    repair.checkGoodAngles(true);
    repair.setMinGoodAngle(kCaseFoldAngle);
    out.changed = repair.repairAll(&out.repaired);
    return out;
}

int failingTests(CompactMesh const& m, double angle) {
    C c(m);
    c.checkGoodTriangles();
    c.checkManifold();
    c.checkOriented();
    c.checkNonIntersecting();
    c.checkGoodAngles(angle);
    c.checkTopoGoodTriangles();
    return C::AllTests & ~c.getTestsPassed();
}

int idOf(CompactMesh const& m, int v) { return static_cast<int>(m.getAttributes(brokentest::IdName)->element(v)[0]); }

bool sameCycleEitherWay(Tri a, Tri const& b) {
    for (int pass = 0; pass < 2; ++pass) {
        for (int r = 0; r < 3; ++r) {
            if (a == b) return true;
            std::rotate(a.begin(), a.begin() + 1, a.end());
        }
        std::swap(a[1], a[2]);
    }
    return false;
}

// What survives comes from the broken mesh: every vertex equals, in every per-vertex value, the
// vertex of its Id; every triangle is a triangle of the broken mesh (perhaps turned round), in the
// same order. The case says which triangles must stay and which must go; every vertex that no
// deleted triangle used stays.
void expectTracesBack(CompactMesh const& repaired, BrokenCase const& k) {
    CompactMesh const& broken = k.mesh;
    std::vector<bool> vertexSeen(static_cast<std::size_t>(broken.getNumVertices()), false);
    for (int v = 0; v < repaired.getNumVertices(); ++v) {
        int const id = idOf(repaired, v);
        ASSERT_TRUE(id >= 0 && id < broken.getNumVertices());
        EXPECT_EQ(vertexBits(repaired, v), vertexBits(broken, id)) << "vertex " << v << " from " << id;
        vertexSeen[static_cast<std::size_t>(id)] = true;
    }
    std::vector<Tri> const before = trianglesOf(broken);
    std::vector<bool> kept(before.size(), false);
    std::size_t o = 0;
    for (Tri const& t : trianglesOf(repaired)) {
        Tri const ids{idOf(repaired, t[0]), idOf(repaired, t[1]), idOf(repaired, t[2])};
        while (o < before.size() && !sameCycleEitherWay(before[o], ids)) ++o;
        ASSERT_LT(o, before.size()) << "a triangle that was not there before";
        kept[o++] = true;
    }
    std::vector<bool> cornerOfDeleted(vertexSeen.size(), false);
    for (std::size_t i = 0; i < before.size(); ++i) {
        int const t = static_cast<int>(i);
        if (k.mustKeep(t)) {
            EXPECT_TRUE(kept[i]) << "triangle " << t << " went";
        }
        if (k.mustGo(t)) {
            EXPECT_FALSE(kept[i]) << "triangle " << t << " stayed";
        }
        if (!kept[i])
            for (int c : before[i])
                if (c >= 0 && c < broken.getNumVertices()) cornerOfDeleted[static_cast<std::size_t>(c)] = true;
    }
    for (std::size_t v = 0; v < vertexSeen.size(); ++v)
        if (!cornerOfDeleted[v]) {
            EXPECT_TRUE(vertexSeen[v]) << "vertex " << v << " went";
        }
}

bool identical(CompactMesh const& a, CompactMesh const& b) {
    if (a.getNumVertices() != b.getNumVertices() || trianglesOf(a) != trianglesOf(b)) return false;
    for (int v = 0; v < a.getNumVertices(); ++v)
        if (vertexBits(a, v) != vertexBits(b, v)) return false;
    return true;
}

// A closed box [0, nx] x [0, ny] x [0, nz] of unit quads, each split into two triangles, wound
// outward; its vertices are shared (every edge has two triangles).
CompactMesh box(int nx, int ny, int nz) {
    int const n[3] = {nx, ny, nz};
    std::map<std::array<int, 3>, int> index;
    std::vector<MeshVertex> positions;
    auto vertex = [&](std::array<int, 3> const& p) {
        auto const [it, added] = index.emplace(p, static_cast<int>(positions.size()));
        if (added) positions.emplace_back(float(p[0]), float(p[1]), float(p[2]));
        return it->second;
    };
    std::vector<Tri> tris;
    for (int d = 0; d < 3; ++d) {
        int const d1 = (d + 1) % 3, d2 = (d + 2) % 3;
        for (int side = 0; side < 2; ++side)
            for (int u = 0; u < n[d1]; ++u)
                for (int v = 0; v < n[d2]; ++v) {
                    auto corner = [&](int du, int dv) {
                        std::array<int, 3> p{};
                        p[d] = side * n[d];
                        p[d1] = u + du;
                        p[d2] = v + dv;
                        return vertex(p);
                    };
                    // (d1, d2) turns counter-clockwise seen from +d: outward on the far side.
                    int const a = corner(0, 0), b = corner(1, 0), c = corner(1, 1), e = corner(0, 1);
                    if (side == 1) {
                        tris.push_back({a, b, c});
                        tris.push_back({a, c, e});
                    } else {
                        tris.push_back({a, c, b});
                        tris.push_back({a, e, c});
                    }
                }
    }
    return compacttest::makeMesh(positions, tris);
}

BrokenCase caseNamed(std::string const& name) {
    for (BrokenCase& k : brokentest::brokenMeshes())
        if (k.name == name) return k;
    ADD_FAILURE() << "no case " << name;
    return {};
}

} // namespace

TEST(MeshRepair, RepairAllMendsEveryBrokenMeshAndNothingElse) {
    vxOS::DebugCapture quiet(debugChannel());
    for (BrokenCase const& k : brokentest::brokenMeshes()) {
        SCOPED_TRACE(k.name);
        Repaired const one = repairAll(k.mesh, 1);
        EXPECT_EQ(one.changed, k.failing != 0);
        EXPECT_TRUE(one.repaired);
        EXPECT_EQ(failingTests(one.mesh, kCaseFoldAngle), 0);
        expectTracesBack(one.mesh, k);
        Repaired const many = repairAll(k.mesh, 16);
        EXPECT_TRUE(identical(one.mesh, many.mesh)) << "1 and 16 threads differ";
    }
}

TEST(MeshRepair, CleanOrEmptyMeshNeedsNothing) {
    vxOS::DebugCapture quiet(debugChannel());
    for (CompactMesh m : {brokentest::sphere(), CompactMesh()}) {
        MeshRepair repair(m);
        repair.checkSelfIntersection(true);
        repair.checkGoodAngles(true);
        EXPECT_FALSE(repair.needsRepair());
        EXPECT_FALSE(repair.canRepair());
        NoticeLog log(m);
        bool repaired = false;
        EXPECT_FALSE(repair.repairAll(&repaired));
        EXPECT_TRUE(repaired);
        EXPECT_FALSE(repair.repairOnce());
        EXPECT_EQ(log.count, 0);
    }
}

TEST(MeshRepair, BadTrianglesGoInOneStep) {
    vxOS::DebugCapture quiet(debugChannel());
    BrokenCase k = caseNamed("duplicate and degenerate triangles");
    MeshRepair repair(k.mesh);
    EXPECT_TRUE(repair.repairOnce());
    EXPECT_EQ(k.mesh.getNumTriangles(), 120);
    EXPECT_EQ(k.mesh.getNumVertices(), 62); // the corner at another's position went with its triangle
    EXPECT_FALSE(repair.needsRepair());
}

TEST(MeshRepair, FlippedTriangleIsTurnedInOneStep) {
    vxOS::DebugCapture quiet(debugChannel());
    BrokenCase k = caseNamed("flipped triangle");
    MeshRepair repair(k.mesh);
    EXPECT_TRUE(repair.repairOnce());
    EXPECT_EQ(trianglesOf(k.mesh), trianglesOf(brokentest::sphere()));
    EXPECT_FALSE(repair.hasMobiusStrip());
    EXPECT_FALSE(repair.needsRepair());
}

// The failed orientation changes nothing and says so; the next step deletes the band, which is all
// the region it left, and the sphere is untouched.
TEST(MeshRepair, MoebiusStripBesideASphereIsFoundThenRemoved) {
    vxOS::DebugCapture quiet(debugChannel());
    BrokenCase k = caseNamed("Moebius strip beside a sphere");
    CompactMesh const before = k.mesh;
    MeshRepair repair(k.mesh);
    EXPECT_FALSE(repair.hasMobiusStrip());
    EXPECT_FALSE(repair.repairOnce());
    EXPECT_TRUE(identical(k.mesh, before));
    EXPECT_TRUE(repair.hasMobiusStrip());
    EXPECT_TRUE(repair.isMobiusStripRemovable());
    EXPECT_TRUE(repair.canRepair());
    BitVector const& strip = repair.getMobiusStrip();
    ASSERT_EQ(strip.size(), 136);
    for (int t = 0; t < 136; ++t) EXPECT_EQ(strip.testBit(t), t >= 120) << t;

    repair.selectMobiusStrip();
    EXPECT_EQ(k.mesh.getSelectedTriangles(), strip);
    ASSERT_EQ(k.mesh.getSelectedVertices().size(), 78);
    for (int v = 0; v < 78; ++v) EXPECT_EQ(k.mesh.getSelectedVertices().testBit(v), v >= 62) << v;

    EXPECT_TRUE(repair.repairOnce());
    EXPECT_FALSE(repair.hasMobiusStrip());
    EXPECT_EQ(k.mesh.getNumTriangles(), 120);
    EXPECT_EQ(k.mesh.getNumVertices(), 62);
    EXPECT_FALSE(repair.needsRepair());
}

// A region that is the whole mesh cannot be removed: the repair stops and says the mesh still
// needs repair, leaving it as it was.
TEST(MeshRepair, MoebiusStripAloneIsLeftAlone) {
    vxOS::DebugCapture quiet(debugChannel());
    CompactMesh m = compacttest::moebius(8);
    CompactMesh const before = m;
    MeshRepair repair(m);
    bool repaired = true;
    EXPECT_FALSE(repair.repairAll(&repaired));
    EXPECT_FALSE(repaired);
    EXPECT_TRUE(repair.needsRepair());
    EXPECT_FALSE(repair.canRepair());
    EXPECT_TRUE(repair.hasMobiusStrip());
    EXPECT_FALSE(repair.isMobiusStripRemovable());
    EXPECT_EQ(repair.getMobiusStrip().count(), 0);
    EXPECT_TRUE(identical(m, before));
}

TEST(MeshRepair, OptionalTestsTakePartOnlyWhenSwitchedOn) {
    vxOS::DebugCapture quiet(debugChannel());
    BrokenCase k = caseNamed("planted self-intersection");
    MeshRepair repair(k.mesh);
    EXPECT_FALSE(repair.needsRepair());
    EXPECT_FALSE(repair.repairAll());
    repair.checkSelfIntersection(true);
    EXPECT_TRUE(repair.needsRepair());
    EXPECT_NE(repair.getCharacteristics()->getTestsPerformed() & C::NonIntersecting, 0);
    repair.checkSelfIntersection(false);
    EXPECT_EQ(repair.getCharacteristics()->getTestsPerformed() & C::NonIntersecting, 0);
    EXPECT_FALSE(repair.needsRepair());
    EXPECT_EQ(k.mesh.getNumTriangles(), 121);

    repair.checkGoodAngles(true);
    EXPECT_FALSE(repair.needsRepair());
    EXPECT_NE(repair.getCharacteristics()->getTestsPerformed() & C::GoodAngles, 0);
    repair.checkGoodAngles(false);
    EXPECT_EQ(repair.getCharacteristics()->getTestsPerformed() & C::GoodAngles, 0);
}

// Clean meshes whose edges meet at right angles pass a full repair with every test on and the
// default angle untouched: a closed cube, a box of quads split into triangles (right-angled and
// flat edges), and a mechanical part with sharp creases.
TEST(MeshRepair, CleanMeshesWithRightAngledEdgesAreLeftAlone) {
    vxOS::DebugCapture quiet(debugChannel());
    CompactMesh rotor;
    ASSERT_TRUE(meshReadObj(rotor, vxOS::Filename(TEST_MESH_DIR "/rotor_small.obj")));
    ASSERT_EQ(rotor.getNumTriangles(), 4800);
    struct Clean {
        char const* name;
        CompactMesh mesh;
    };
    for (Clean c : {Clean{"cube", box(1, 1, 1)}, Clean{"box of quads", box(3, 2, 4)}, Clean{"rotor_small", rotor}}) {
        SCOPED_TRACE(c.name);
        CompactMesh const before = c.mesh;
        MeshRepair repair(c.mesh);
        EXPECT_DOUBLE_EQ(repair.getMinGoodAngle(), MeshRepair::kDefaultMinGoodAngle);
        repair.checkSelfIntersection(true);
        repair.checkGoodAngles(true);
        EXPECT_FALSE(repair.needsRepair());
        NoticeLog log(c.mesh);
        bool repaired = false;
        EXPECT_FALSE(repair.repairAll(&repaired));
        EXPECT_TRUE(repaired);
        EXPECT_EQ(log.count, 0);
        EXPECT_TRUE(identical(c.mesh, before));
    }
}

// At the default angle (a number of degrees, about 1.57) a sheet folded onto itself is still a fold
// and is mended as at any angle: the triangles on the crease go, the rest stays. A 30-degree
// crease is no fold then.
TEST(MeshRepair, DefaultAngleStillFindsASheetFoldedOntoItself) {
    vxOS::DebugCapture quiet(debugChannel());
    CompactMesh folded = brokentest::foldedSheet(1.0);
    MeshRepair repair(folded);
    repair.checkGoodAngles(true);
    EXPECT_TRUE(repair.needsRepair());
    bool repaired = false;
    EXPECT_TRUE(repair.repairAll(&repaired));
    EXPECT_TRUE(repaired);
    EXPECT_EQ(folded.getNumTriangles(), 12); // the four triangles on the crease went
    for (Tri const& t : trianglesOf(folded)) {
        int onCrease = 0;
        for (int c : t) onCrease += std::fabs(folded.getVertices()[c].x - 2.0f) < 1e-6f ? 1 : 0;
        EXPECT_LT(onCrease, 2);
    }

    CompactMesh sharp = brokentest::foldedSheet(30.0);
    MeshRepair b(sharp);
    b.checkGoodAngles(true);
    EXPECT_FALSE(b.needsRepair());
}

// The minimum good angle is a number of degrees: a 120-degree crease is no fold until the angle is
// raised above it.
TEST(MeshRepair, MinimumGoodAngleIsInDegrees) {
    vxOS::DebugCapture quiet(debugChannel());
    CompactMesh open = compacttest::makeGrid(4, 2);
    for (int i = 0; i < open.getNumVertices(); ++i) {
        MeshVertex& p = open.getVertices()[i];
        if (p.x > 2.0f) {
            float const d = p.x - 2.0f;
            p.x = 2.0f + 0.5f * d; // turned by 60 degrees: the halves meet at 120
            p.z = 0.8660254f * d;
        }
    }
    MeshRepair b(open);
    b.checkGoodAngles(true);
    b.setMinGoodAngle(119.0);
    EXPECT_FALSE(b.needsRepair());
    b.setMinGoodAngle(130.0);
    EXPECT_TRUE(b.needsRepair());
    EXPECT_TRUE(b.repairOnce());
    EXPECT_EQ(open.getNumTriangles(), 12);
}

TEST(MeshRepair, CallersSelectionsSurviveRemapped) {
    vxOS::DebugCapture quiet(debugChannel());
    BrokenCase k = caseNamed("non-manifold edge");
    BitVector& tsel = k.mesh.getSelectedTriangles();
    tsel.resize(k.mesh.getNumTriangles());
    tsel.setBit(7);
    tsel.setBit(30);
    BitVector& vsel = k.mesh.getSelectedVertices();
    vsel.resize(k.mesh.getNumVertices());
    vsel.setBit(5);
    MeshRepair repair(k.mesh);
    bool repaired = false;
    EXPECT_TRUE(repair.repairAll(&repaired));
    EXPECT_TRUE(repaired);
    EXPECT_EQ(k.mesh.getNumTriangles(), 120);
    EXPECT_EQ(k.mesh.getSelectedTriangles().count(), 2);
    EXPECT_TRUE(k.mesh.getSelectedTriangles().testBit(7));
    EXPECT_TRUE(k.mesh.getSelectedTriangles().testBit(30));
    EXPECT_EQ(k.mesh.getSelectedVertices().count(), 1);
    EXPECT_TRUE(k.mesh.getSelectedVertices().testBit(5));
}

TEST(MeshRepair, CharacteristicsAreSharedAndMustDescribeTheMesh) {
    CompactMesh m = brokentest::sphere();
    CompactMesh other = brokentest::sphere();
    MeshRepair repair(m);
    MeshRepair copy(repair);
    EXPECT_EQ(copy.getCharacteristics().get(), repair.getCharacteristics().get());
    vx::Reference<C> const original = repair.getCharacteristics();
    EXPECT_FALSE(repair.setCharacteristics(nullptr));
    EXPECT_FALSE(repair.setCharacteristics(vx::makeReference<C>(other)));
    EXPECT_EQ(repair.getCharacteristics().get(), original.get());
    vx::Reference<C> const own = vx::makeReference<C>(m);
    EXPECT_TRUE(repair.setCharacteristics(own));
    EXPECT_EQ(repair.getCharacteristics().get(), own.get());
    EXPECT_FALSE(repair.needsRepair());
    EXPECT_EQ(own->getTestsPerformed() & (C::GoodTriangles | C::Manifold | C::Oriented),
              C::GoodTriangles | C::Manifold | C::Oriented);
}
