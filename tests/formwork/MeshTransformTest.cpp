// Transforms: float arrays below and above the pool threshold, compact meshes with vertex and
// triangle normals and their notices, half-edge meshes by entity lists, 2D transforms of texture
// coordinates and other attributes, and the change of basis between rectangles.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CompactTestMeshes.h"
#include "RepairTestUtil.h"
#include "formwork/editing/MeshTransform.h"
#include "spatial/SpatialFixture.h"

using namespace vxGeom;
using repairtest::NoticeLog;
using vxLinear::AffineMatrix;
using vxLinear::AffineMatrixFlt;
using vxLinear::Point;
using vxLinear::Range2d;
using vxUtil::Transform2d;

namespace {

// A rotation about a skew axis combined with unequal scaling and a shift. The unequal factors 1, 3
// and 0.5 matter for normals: multiplying them by the same matrix as the points would generally
// leave them no longer perpendicular to the surface.
AffineMatrixFlt someAffine() {
    AffineMatrix m = AffineMatrix::rotation(vxLinear::Vector(1, -2, 0.5), 0.9) * AffineMatrix::scaling(1, 3, 0.5);
    m.translate({0.25, -4, 2});
    return AffineMatrixFlt(m);
}

// Counts the notices of a half-edge mesh and keeps the type of the latest one; the type stays -1
// until one arrives.
struct TopoNotices {
    void onModified(TopoMeshModification const& m) {
        ++count;
        type = m.type;
    }
    int count = 0;
    int type = -1;
};

} // namespace

TEST(MeshTransform, FloatArraysBelowAndAboveThePoolThresholdAgree) {
    spatialtest::PoolThreads threads(4);
    AffineMatrixFlt const m = someAffine();
    std::vector<float> small(3 * 9999), large(3 * 10000);
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = float(std::sin(0.37 * double(i)) * 5.0);
    // Both arrays start with the same 9999 points, so after the two calls the shared part can be
    // compared float by float, without a tolerance.
    std::copy_n(large.begin(), small.size(), small.begin());
    std::vector<float> const original = large;
    meshTransform(small.data(), 9999, m);
    meshTransform(large.data(), 10000, m);
    EXPECT_TRUE(std::equal(small.begin(), small.end(), large.begin()));
    // Point 9999 exists only in the larger array, as floats 29997 to 29999, so this also covers
    // the very end of the range.
    for (int i : {0, 5000, 9999}) {
        vxLinear::PointFlt const q = m.transform(vxLinear::PointFlt(original[3 * i], original[3 * i + 1], original[3 * i + 2]));
        EXPECT_EQ(large[3 * i], q.x);
        EXPECT_EQ(large[3 * i + 2], q.z);
    }
    // The identity within tolerance leaves the array alone.
    AffineMatrixFlt nearly;
    // A shift of 1e-7 along x would still show in the smaller coordinates, so the exact comparison
    // below holds only if the array is not rewritten.
    nearly.e[9] = 1e-7f;
    std::vector<float> const before = large;
    meshTransform(large.data(), 10000, nearly);
    EXPECT_EQ(large, before);
}

TEST(MeshTransform, CompactMeshWithNormalsAndItsNotice) {
    // The plane x + y + z = 1 cut into triangles, with its normal on every vertex and triangle.
    CompactMesh m = compacttest::makeMesh({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, -1, 0}}, {{0, 1, 2}, {0, 3, 1}});
    float const k = float(1.0 / std::sqrt(3.0));
    MeshNormal* n = m.allocNormalArray();
    for (int i = 0; i < 4; ++i) n[i] = MeshNormal(k, k, k);
    MeshNormal* tn = m.allocTriangleNormalArray();
    tn[0] = tn[1] = MeshNormal(k, k, k);

    NoticeLog log(m);
    meshTransform(m, AffineMatrixFlt::Identity);
    EXPECT_EQ(log.count, 0);

    AffineMatrixFlt const a = someAffine();
    // The transform works in place, so the expected positions have to come from a copy taken
    // beforehand.
    CompactMesh const before = m;
    meshTransform(m, a);
    EXPECT_EQ(log.count, 1);
    EXPECT_EQ(log.type, MeshModification::PositionsChanged);
    EXPECT_TRUE(log.modified & MeshModification::Normals);
    EXPECT_TRUE(log.modified & MeshModification::TriangleNormals);
    for (int i = 0; i < 4; ++i) {
        vxLinear::PointFlt const q = a.transform(before.getVertices()[i].asPointFlt());
        EXPECT_EQ(m.getVertices()[i].x, q.x);
    }
    // The normals stay perpendicular to the transformed surface, at unit length.
    MeshVertex const* v = m.getVertices();
    // Two edges of the first triangle, taken after the transform. They span its new plane, so a
    // normal at right angles to both is perpendicular to the surface.
    vxLinear::Vector const e1 = v[1].asPoint() - v[0].asPoint(), e2 = v[2].asPoint() - v[0].asPoint();
    for (MeshNormal const* arr : {m.getNormals(), m.getTriangleNormals()}) {
        vxLinear::Vector const nn = arr[0].asVector();
        EXPECT_NEAR(nn.length(), 1.0, 1e-6);
        EXPECT_NEAR(vxLinear::dot(nn, e1), 0.0, 1e-5);
        EXPECT_NEAR(vxLinear::dot(nn, e2), 0.0, 1e-5);
    }

    // A point mesh without normals: positions only.
    PointMesh p(3);
    NoticeLog plog(p);
    meshTransform(p, a);
    EXPECT_EQ(plog.count, 1);
    EXPECT_EQ(plog.modified, 0u);
    // The first vertex starts at the origin, which leaves only the matrix's x translation, e[9].
    EXPECT_EQ(p.getVertices()[0].x, a.e[9]);
}

TEST(MeshTransform, TopoMeshByEntitiesMovesEveryReachedVertexOnce) {
    TopoMesh mesh;
    TopoMeshVertex v[5];
    // Points on a parabola: no three are collinear, so neither triangle is degenerate.
    for (int i = 0; i < 5; ++i) v[i] = mesh.allocVertex(Point(i, i * i, 0));
    TopoMeshFace f = mesh.allocTriangle(v[0], v[1], v[2]);
    TopoMeshFace g = mesh.allocTriangle(v[0], v[2], v[3]);
    TopoNotices notices;
    mesh.modifiedSignal().connect(&notices, &TopoNotices::onModified);
    // A unit step in z makes the height count the moves: a vertex moved twice by one call would
    // end at 2 instead of 1.
    AffineMatrix const shift = AffineMatrix::translation({0, 0, 1});

    // A face and one of its corners; a half-edge of the other triangle (its far end 3 included);
    // a null entity; vertex 4 untouched.
    TopoMeshEdge e = g->edge()->next();
    ASSERT_EQ(e->origin(), v[2]);
    // The list reaches some vertices repeatedly: the face f appears twice, v[1] is also its
    // corner, and v[2] belongs to both f and the half-edge. The distinct vertices are 0 to 3.
    vx::vector<TopoMeshEntity> entities{f, v[1], e, TopoMeshEntity(TopoMeshVertex()), f};
    meshTransform(mesh, entities, shift);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i]->point().z, i < 4 ? 1.0 : 0.0) << i;
    EXPECT_EQ(notices.count, 1);
    EXPECT_EQ(notices.type, TopoMeshModification::Positions);

    // Without a list the whole mesh moves, so vertex 4 rises for the first time while the others
    // reach 2.
    meshTransform(mesh, shift);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i]->point().z, i < 4 ? 2.0 : 1.0) << i;
    EXPECT_EQ(notices.count, 2);
    // The listener is declared after the mesh and therefore destroyed before it; disconnecting
    // keeps the signal from holding a dangling pointer.
    mesh.modifiedSignal().removeInstance(&notices);
}

TEST(MeshTransform2d, AttributesAndTheirNotices) {
    // Order 0 scales first and then offsets: (u, v) becomes (2u + 0.5, 3v - 1).
    Transform2d const t(2, 3, 0.5, -1, 0);
    // What one attribute should report. The UV array is announced by a flag, other two-component
    // arrays by their name. An array of three components or a missing one gives no notice; zero
    // components means none is allocated.
    struct Case {
        char const* name;
        int components;
        bool changes;
        unsigned flags;
        bool namedAttribute;
    } const cases[] = {
        {PointMesh::UVsName, 2, true, MeshModification::UVs, false},
        {"paint", 2, true, 0u, true},
        {"sts", 2, true, 0u, true},
        {"wide", 3, false, 0u, false},
        {"missing", 0, false, 0u, false},
    };
    for (Case const& c : cases) {
        PointMesh m(3);
        if (c.components) {
            float* d = m.allocAttributes(c.name, c.components)->getData();
            // Each float equals its index, so the second pair is (2, 3) and must become (4.5, 8)
            // where the transform applies.
            for (int i = 0; i < 3 * c.components; ++i) d[i] = float(i);
        }
        int notices = 0;
        // These keep their initial values if no notice comes, which is what the unchanged cases
        // expect.
        unsigned flags = 0;
        bool named = false;
        struct Log {
            int* notices;
            unsigned* flags;
            bool* named;
            char const* name;
            void on(MeshModification const& mod) {
                ++*notices;
                *flags = mod.getModifiedFlags();
                *named = mod.isVertexAttribModified(name);
                EXPECT_EQ(mod.getType(), MeshModification::AttributesChanged);
            }
        } log{&notices, &flags, &named, c.name};
        m.modifiedSignal().connect(&log, &Log::on);
        meshTransform2d(m, c.name, Transform2d()); // the identity: nothing
        EXPECT_EQ(notices, 0) << c.name;
        meshTransform2d(m, c.name, t);
        EXPECT_EQ(notices, c.changes ? 1 : 0) << c.name;
        EXPECT_EQ(flags, c.flags) << c.name;
        EXPECT_EQ(named, c.namedAttribute) << c.name;
        if (c.components) {
            float const* d = m.getAttributes(c.name)->getData();
            EXPECT_EQ(d[2], c.changes ? 2.0f * 2 + 0.5f : 2.0f) << c.name;
            EXPECT_EQ(d[3], c.changes ? 3.0f * 3 - 1 : 3.0f) << c.name;
        }
        m.disconnect(&log);
    }
}

TEST(MeshTransform2d, ChangeOfBasisMapsOneRectangleOntoAnother) {
    std::optional<Transform2d> t = changeOfBasis2d(Range2d::unitSquare(), Range2d(2, 1, 4, 2));
    ASSERT_TRUE(t);
    // Scale (4 - 2) / 1 = 2 and (2 - 1) / 1 = 1, then offset by the target's lower corner (2, 1).
    EXPECT_EQ(*t, Transform2d(2, 1, 2, 1, 0));
    // The two opposite corners and an inner point: (0.5, 0.25) goes to (0.5 * 2 + 2, 0.25 * 1 + 1)
    // = (3, 1.25).
    float pairs[] = {0, 0, 1, 1, 0.5f, 0.25f};
    meshTransform2d(pairs, 3, *t);
    EXPECT_EQ(pairs[0], 2.0f);
    EXPECT_EQ(pairs[1], 1.0f);
    EXPECT_EQ(pairs[2], 4.0f);
    EXPECT_EQ(pairs[3], 2.0f);
    EXPECT_EQ(pairs[4], 3.0f);
    EXPECT_EQ(pairs[5], 1.25f);

    // Offset first (order 1): ((u + tx) sx, (v + ty) sy).
    float pair[] = {1, 1};
    // (1 + 1) * 2 = 4 and (1 - 1) * 3 = 0; scaling first would give 3 and 2 instead.
    meshTransform2d(pair, 1, Transform2d(2, 3, 1, -1, 1));
    EXPECT_EQ(pair[0], 4.0f);
    EXPECT_EQ(pair[1], 0.0f);

    // Pairs of rectangles that must yield no transform. A source without width or height would
    // mean dividing by zero; a width of 1e-300 is not zero, but its scale of 1e300 is far beyond
    // the range of a float.
    struct Refused {
        char const* name;
        Range2d from, to;
    } const refused[] = {
        {"empty from", Range2d(), Range2d::unitSquare()},
        {"no width", Range2d(1, 0, 1, 2), Range2d::unitSquare()},
        {"no height", Range2d(0, 3, 2, 3), Range2d::unitSquare()},
        {"empty to", Range2d::unitSquare(), Range2d()},
        {"overflow", Range2d(0, 0, 1e-300, 1), Range2d::unitSquare()},
    };
    for (Refused const& r : refused) EXPECT_FALSE(changeOfBasis2d(r.from, r.to)) << r.name;
}
