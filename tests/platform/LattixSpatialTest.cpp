// The geometry definitions the spatial queries stand on: box transforms and growth, inverse sets,
// mesh coordinates from points, and observers leaving a mesh's notices.

#include <gtest/gtest.h>

#include <cmath>

#include "lattix/ArrayOfSets.h"
#include "lattix/BoundingBox.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshCoord.h"

using namespace vxGeom;

TEST(LattixSpatial, BoxTransformAndGrow) {
    // The box is indexed as the three minima followed by the three maxima, so box[0] is the lowest
    // x, box[4] the highest y and box[5] the highest z.
    BoundingBox box(0, 0, 0, 1, 2, 3);
    box.transform(vxLinear::AffineMatrix::rotation(vxLinear::Vector(0, 0, 1), M_PI / 2));
    // (x, y) -> (-y, x): x in [-2, 0], y in [0, 1]; rounded outwards.
    EXPECT_NEAR(box[0], -2.0f, 1e-6f);
    // The one-sided checks prove the outward rounding: the transformed box may be slightly too
    // large but must not cut off a corner.
    EXPECT_LE(box[0], -2.0f);
    EXPECT_NEAR(box[4], 1.0f, 1e-6f);
    EXPECT_GE(box[4], 1.0f);
    EXPECT_NEAR(box[5], 3.0f, 1e-6f);
    box.grow(0.5f);
    EXPECT_NEAR(box[2], -0.5f, 1e-6f);
    BoundingBox empty;
    // Growing must not turn an empty box into a real one, and a transform must leave it empty too.
    empty.grow(1.0f);
    empty.transform(vxLinear::AffineMatrix::translation(vxLinear::Vector(1, 1, 1)));
    EXPECT_TRUE(empty.isEmpty());
}

TEST(LattixSpatial, AssignInverse) {
    ArrayOfSets sets;
    // The array holds flat (set, member) pairs, five of them here. Members keep their input order
    // within a set, hence {2, 1} for set 0.
    int const pairs[] = {0, 2, 0, 1, 1, 2, 2, 0, 2, 7};
    sets.assignFromPairs(3, 5, pairs); // {2, 1}, {2}, {0, 7}
    ArrayOfSets inverse;
    inverse.assignInverse(3, sets); // member 7 lies outside and is skipped
    ASSERT_EQ(inverse.numSets(), 3);
    EXPECT_EQ(inverse.setSize(0), 1);
    EXPECT_EQ(inverse.members(0)[0], 2);
    EXPECT_EQ(inverse.setSize(1), 1);
    EXPECT_EQ(inverse.members(1)[0], 0);
    // Sets 0 and 1 both contain member 2, so the inverse lists both, in ascending order of the
    // source sets.
    ASSERT_EQ(inverse.setSize(2), 2);
    EXPECT_EQ(inverse.members(2)[0], 0);
    EXPECT_EQ(inverse.members(2)[1], 1);
}

// project() clamps to the nearest point of the triangle, so the table covers its inside, two
// corners and all three edges. For (2, 2, 0) the nearest point of the edge x + y = 2 is (1, 1, 0).
TEST(LattixSpatial, MeshCoordProjectAndSetFromPoint) {
    MeshVertex const v[] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 1, 0}};
    MeshTriangle const t[] = {{0, 1, 2}, {0, 1, 3}};
    struct Case {
        vxLinear::Point p;
        vxLinear::Point foot;
    };
    Case const cases[] = {
        {{0.5, 0.5, 3}, {0.5, 0.5, 0}},   // face
        {{-1, -1, 0}, {0, 0, 0}},         // corner a
        {{3, -1, 1}, {2, 0, 0}},          // corner b
        {{1, -2, 0}, {1, 0, 0}},          // edge a-b
        {{2, 2, 0}, {1, 1, 0}},           // edge b-c
        {{-1, 1, -1}, {0, 1, 0}},         // edge a-c
    };
    for (Case const& c : cases) {
        MeshCoord m;
        ASSERT_TRUE(m.project(v, t, 0, c.p));
        EXPECT_NEAR(vxLinear::distance(m.evaluate(v, t), c.foot), 0.0, 1e-12);
        EXPECT_NEAR(m.weights[0] + m.weights[1] + m.weights[2], 1.0, 1e-12);
    }
    // A triangle without area: the nearest point of its segment.
    MeshTriangle const flat[] = {{0, 1, 3}};
    // Triangle 0, 1, 3 uses (0, 0, 0), (2, 0, 0) and (1, 0, 0), which all lie on the x axis, so
    // the point (1.5, 1, 0) drops to (1.5, 0, 0).
    MeshVertex const line[] = {{0, 0, 0}, {2, 0, 0}, {0, 0, 0}, {1, 0, 0}};
    MeshCoord m;
    ASSERT_TRUE(m.project(line, flat, 0, vxLinear::Point(1.5, 1, 0)));
    EXPECT_NEAR(vxLinear::distance(m.evaluate(line, flat), vxLinear::Point(1.5, 0, 0)), 0.0, 1e-12);

    MeshCoord f;
    ASSERT_TRUE(f.setFromPoint(v, t, 0, vxLinear::Point(0.5, 1.0, 0.0)));
    // With corner a at the origin, x = 2 * weights[1] and y = 2 * weights[2], so (0.5, 1) gives
    // 0.25 and 0.5.
    EXPECT_NEAR(f.weights[1], 0.25, 1e-12);
    EXPECT_NEAR(f.weights[2], 0.5, 1e-12);
    // Unlike project(), setFromPoint() has no fallback for a triangle without area and reports
    // failure.
    EXPECT_FALSE(f.setFromPoint(line, flat, 0, vxLinear::Point(0.5, 1.0, 0.0)));
}

namespace {
struct Listener {
    int calls = 0;
    void onModified(MeshModification const&) { ++calls; }
};
} // namespace

TEST(LattixSpatial, ObserversDisconnect) {
    CompactMesh mesh(3, 1);
    Listener a, b;
    mesh.modifiedSignal().connect(&a, &Listener::onModified);
    mesh.modifiedSignal().connect(&b, &Listener::onModified);
    // The result is 1 for the one connection a had. The connection of b must survive, as the
    // counts after the notice show.
    EXPECT_EQ(mesh.disconnect(&a), 1);
    mesh.modified(MeshModification(mesh, MeshModification::PositionsChanged));
    EXPECT_EQ(a.calls, 0);
    EXPECT_EQ(b.calls, 1);
}
