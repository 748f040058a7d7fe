// Concatenation of placed meshes: offsets, transforms, mirroring (triangles, normals, strips and
// fans keep facing the way their winding says), attributes carried or dropped, and refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CompactTestMeshes.h"
#include "formwork/editing/MeshConcatenate.h"
#include "lattix/MeshSequence.h"

namespace {

using compacttest::makeMesh;
using vxGeom::CompactMesh;
using vxGeom::MeshModification;
using vxGeom::MeshPlacement;
using vxGeom::MeshTriangle;
using vxGeom::MeshVertex;
using vxLinear::AffineMatrix;
using vxLinear::AffineMatrixFlt;
using vxLinear::Vector;

// One counter-clockwise triangle in the plane z = 0 with upward normals, a "weight" attribute of
// two components and the given strips and fans.
CompactMesh triangle() {
    CompactMesh m = makeMesh({MeshVertex(0, 0, 0), MeshVertex(1, 0, 0), MeshVertex(0, 1, 0)}, {{0, 1, 2}});
    vxGeom::MeshNormal* n = m.allocNormalArray();
    for (int i = 0; i < 3; ++i) n[i] = vxGeom::MeshNormal(0, 0, 1);
    float* w = m.allocAttributes("weight", 2)->getData();
    for (int i = 0; i < 6; ++i) w[i] = float(i);
    return m;
}

// A strip of four points (two triangles) and a fan of four points (two triangles) over a square.
CompactMesh square() {
    CompactMesh m = makeMesh({MeshVertex(0, 0, 0), MeshVertex(1, 0, 0), MeshVertex(0, 1, 0), MeshVertex(1, 1, 0)},
                             {{0, 1, 2}, {2, 1, 3}});
    m.getStrips().assign({{0, 1, 2, 3}});
    m.getFans().assign({{0, 1, 3, 2}});
    return m;
}

MeshPlacement place(CompactMesh const& m, AffineMatrix const& t = AffineMatrix()) {
    return MeshPlacement{AffineMatrixFlt(t), &m};
}

// The z of the winding normal of a triangle over the destination's positions.
float windingZ(CompactMesh const& m, MeshTriangle const& t) {
    MeshVertex const* v = m.getVertices();
    MeshVertex const &a = v[t[0]], &b = v[t[1]], &c = v[t[2]];
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

struct Notices {
    std::vector<MeshModification> seen;
    void on(MeshModification const& m) { seen.push_back(m); }
};

TEST(MeshConcatenate, TwoPlacementsOneAfterTheOther) {
    CompactMesh const t = triangle();
    CompactMesh dest = square();
    dest.allocAttributes("stale", 1);
    Notices notices;
    dest.modifiedSignal().connect(&notices, &Notices::on);
    vx::list<MeshPlacement> const list{place(t), place(t, AffineMatrix::translation(Vector(1, 0, 0)))};
    ASSERT_TRUE(vxGeom::meshConcatenate(dest, list));
    dest.modifiedSignal().removeInstance(&notices);
    ASSERT_EQ(dest.getNumVertices(), 6);
    ASSERT_EQ(dest.getNumTriangles(), 2);
    EXPECT_EQ(dest.getTriangles()[1], MeshTriangle(3, 4, 5));
    EXPECT_EQ(dest.getVertices()[4].x, 2.0f);
    EXPECT_EQ(dest.getVertices()[3].x, 1.0f);
    // Attributes carried for both, stale ones and the old strips and fans gone.
    ASSERT_TRUE(dest.getAttributes("weight"));
    EXPECT_EQ(dest.getAttributes("weight")->getData()[6 + 5], 5.0f);
    EXPECT_FALSE(dest.getAttributes("stale"));
    EXPECT_FALSE(dest.hasStripsOrFans());
    ASSERT_EQ(notices.seen.size(), 1u);
    EXPECT_EQ(notices.seen[0].getType(), MeshModification::IndicesChanged);
    EXPECT_TRUE(notices.seen[0].isVertexAttribModified("weight"));
    EXPECT_TRUE(notices.seen[0].isModified(MeshModification::StripsAndFans));
}

// Mirrored placements come out wound the other way with normals turned along, under the identity
// and under a reflection alike: every normal agrees with its triangle's winding.
TEST(MeshConcatenate, MirroredPlacementsKeepNormalsWithTheirWinding) {
    CompactMesh const t = triangle();
    struct Case {
        char const* name;
        AffineMatrix transform;
        bool mirrored;
        float normalZ;
    } const cases[] = {
        {"identity, mirrored", AffineMatrix(), true, -1.0f},
        {"rotation about x by pi, mirrored", AffineMatrix::rotation(Vector(1, 0, 0), M_PI), true, 1.0f},
        {"reflection in z, marked", AffineMatrix::scaling(1, 1, -1), true, -1.0f},
        {"reflection in x, marked", AffineMatrix::scaling(-1, 1, 1), true, 1.0f},
        {"reflection in x, unmarked", AffineMatrix::scaling(-1, 1, 1), false, -1.0f},
    };
    for (Case const& c : cases) {
        CompactMesh dest;
        vx::list<MeshPlacement> const list{place(t, c.transform)};
        vx::vector<bool> const marks{c.mirrored};
        ASSERT_TRUE(vxGeom::meshConcatenate(dest, list, nullptr, &marks)) << c.name;
        MeshTriangle const tri = dest.getTriangles()[0];
        if (c.mirrored) {
            EXPECT_EQ(tri, MeshTriangle(2, 1, 0)) << c.name;
        } else {
            EXPECT_EQ(tri, MeshTriangle(0, 1, 2)) << c.name;
        }
        float const wz = windingZ(dest, tri);
        for (int i = 0; i < 3; ++i) {
            float const nz = dest.getNormals()[i].z;
            EXPECT_NEAR(nz, c.normalZ, 1e-6f) << c.name;
            EXPECT_GT(nz * wz, 0.0f) << c.name << ": the normal disagrees with the winding";
        }
    }
}

TEST(MeshConcatenate, TestDeterminantsMarksReflectionsOnly) {
    CompactMesh const t = triangle();
    vx::list<MeshPlacement> const list{place(t, AffineMatrix::scaling(-1, 1, 1)),
                                       place(t, AffineMatrix::rotation(Vector(0, 1, 1), 1.0)), place(t)};
    vx::vector<bool> marks{true, true, true, true, true};
    vxGeom::testDeterminants(list, marks);
    EXPECT_EQ(marks, (vx::vector<bool>{true, false, false}));
    vxGeom::testDeterminants({}, marks);
    EXPECT_TRUE(marks.empty());
}

// Strips and fans are offset and, when mirrored, still describe the placement's triangles with
// their reversed winding (an even strip gains a leading repeated point for it).
TEST(MeshConcatenate, StripsAndFansFollowTheTriangles) {
    CompactMesh const s = square();
    CompactMesh dest;
    vx::list<MeshPlacement> const list{place(s), place(s, AffineMatrix::translation(Vector(2, 0, 0)))};
    vx::vector<bool> const marks{false, true};
    ASSERT_TRUE(vxGeom::meshConcatenate(dest, list, nullptr, &marks));
    vxGeom::MeshSequence const& strips = dest.getStrips();
    vxGeom::MeshSequence const& fans = dest.getFans();
    ASSERT_EQ(strips.size(), 2);
    ASSERT_EQ(fans.size(), 2);
    EXPECT_EQ(fans.getSequence(1)[0], 4);
    for (int k = 0; k < 2; ++k) {
        float const expected = k == 0 ? 1.0f : -1.0f;
        int const* p = strips.getSequence(k);
        int facing = 0;
        for (int j = 2; j < strips.getLength(k); ++j) {
            float const z = windingZ(dest, vxGeom::stripTriangle(p, j));
            if (z != 0.0f) {
                EXPECT_EQ(z > 0.0f ? 1.0f : -1.0f, expected) << "strip " << k << " triangle " << j;
                ++facing;
            }
            for (int c = 0; c < 3; ++c) EXPECT_GE(vxGeom::stripTriangle(p, j)[c], 4 * k);
        }
        EXPECT_EQ(facing, 2);
        int const* f = fans.getSequence(k);
        for (int j = 2; j < fans.getLength(k); ++j)
            EXPECT_EQ(windingZ(dest, vxGeom::fanTriangle(f, j)) > 0.0f ? 1.0f : -1.0f, expected);
    }

    // One placed mesh without strips or fans: none are copied.
    CompactMesh const t = triangle();
    vx::list<MeshPlacement> const mixed{place(s), place(t)};
    ASSERT_TRUE(vxGeom::meshConcatenate(dest, mixed));
    EXPECT_FALSE(dest.hasStripsOrFans());
}

TEST(MeshConcatenate, AttributesMissingSomewhereAreNotCarried) {
    CompactMesh const t = triangle();
    CompactMesh u = triangle();
    u.allocAttributes("only-here", 1);
    u.deleteAttributes(vxGeom::PointMesh::NormalsName);
    u.allocAttributes("weight", 3);  // another component count
    vx::list<MeshPlacement> const list{place(u), place(t)};
    CompactMesh dest;
    ASSERT_TRUE(vxGeom::meshConcatenate(dest, list));
    EXPECT_FALSE(dest.getAttributes("only-here"));
    EXPECT_FALSE(dest.hasNormals());
    EXPECT_FALSE(dest.getAttributes("weight"));

    // Asked for by name: names some mesh lacks are skipped, the rest carried.
    vx::set<vxString::CString> const names{"weight", "only-here", vxGeom::PointMesh::NormalsName};
    CompactMesh const t2 = triangle();
    vx::list<MeshPlacement> const same{place(t), place(t2)};
    ASSERT_TRUE(vxGeom::meshConcatenate(dest, same, &names));
    EXPECT_TRUE(dest.getAttributes("weight"));
    EXPECT_TRUE(dest.hasNormals());
    EXPECT_FALSE(dest.getAttributes("only-here"));
    vx::list<MeshPlacement> const lacking{place(t), place(u)};
    ASSERT_TRUE(vxGeom::meshConcatenate(dest, lacking, &names));
    EXPECT_FALSE(dest.getAttributes("weight"));
    EXPECT_FALSE(dest.hasNormals());
    EXPECT_EQ(dest.getNumVertices(), 6);
}

TEST(MeshConcatenate, PlacementsWithoutVerticesContributeNothing) {
    CompactMesh const t = triangle();
    CompactMesh const empty;
    CompactMesh dest;
    vx::list<MeshPlacement> const withNull{MeshPlacement{AffineMatrixFlt(), nullptr}, place(t)};
    vx::vector<bool> const marks{true, false};
    ASSERT_TRUE(vxGeom::meshConcatenate(dest, withNull, nullptr, &marks));
    EXPECT_EQ(dest.getNumVertices(), 3);
    EXPECT_EQ(dest.getTriangles()[0], MeshTriangle(0, 1, 2));
    EXPECT_TRUE(dest.getAttributes("weight"));
    vx::list<MeshPlacement> const withEmpty{place(empty, AffineMatrix::scaling(2, 2, 2)), place(t)};
    ASSERT_TRUE(vxGeom::meshConcatenate(dest, withEmpty));
    EXPECT_EQ(dest.getNumVertices(), 3);
    EXPECT_EQ(dest.getNumTriangles(), 1);
}

TEST(MeshConcatenate, DestinationAmongThePlacementsIsRefused) {
    CompactMesh dest = triangle();
    CompactMesh const before = dest;
    Notices notices;
    dest.modifiedSignal().connect(&notices, &Notices::on);
    vx::list<MeshPlacement> const list{place(dest), place(dest, AffineMatrix::translation(Vector(1, 0, 0)))};
    EXPECT_FALSE(vxGeom::meshConcatenate(dest, list));
    dest.modifiedSignal().removeInstance(&notices);
    EXPECT_TRUE(notices.seen.empty());
    EXPECT_EQ(dest.getNumVertices(), before.getNumVertices());
    EXPECT_EQ(dest.getTriangles()[0], before.getTriangles()[0]);
    EXPECT_TRUE(dest.getAttributes("weight"));

    // An empty list leaves the destination as it is.
    EXPECT_TRUE(vxGeom::meshConcatenate(dest, {}));
    EXPECT_EQ(dest.getNumVertices(), 3);
}

} // namespace
