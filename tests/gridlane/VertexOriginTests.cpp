// Origin records of the working vertices: interpolation between neighbours, the origin switch, and
// ownership of the lists.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <vector>

#include "Diagnostics.h"
#include "InputAssembly.h"
#include "LogCapture.h"
#include "VertexOrigin.h"
#include "lattix/TopoMesh.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;

namespace {

// Checks the origin records that working vertices carry: a face number with a (u, v) place, a
// point and a mark. The fixture hands out isolated vertices with given lists, the cases derive
// another vertex's list from two or three vertices or from bare points, and expectRecord compares
// the outcome field by field. A null list and an empty list are different states and are told
// apart throughout. A vertex owns its list, so a list made with new is released through the vertex
// or its mesh. The origin switch and the diagnostic record are global, which is why the fixture
// saves or resets them around each case.
VertexOrigin rec(int face, double u, double v, double x, double y, double z, bool marked = false) {
    VertexOrigin o;
    o.point.face = face;
    o.point.u = u;
    o.point.v = v;
    o.point.x = x;
    o.point.y = y;
    o.point.z = z;
    o.marked = marked;
    return o;
}

void expectRecord(VertexOrigin const& got, VertexOrigin const& want, char const* what) {
    EXPECT_EQ(got.point.face, want.point.face) << what;
    EXPECT_DOUBLE_EQ(got.point.u, want.point.u) << what;
    EXPECT_DOUBLE_EQ(got.point.v, want.point.v) << what;
    EXPECT_DOUBLE_EQ(got.point.x, want.point.x) << what;
    EXPECT_DOUBLE_EQ(got.point.y, want.point.y) << what;
    EXPECT_DOUBLE_EQ(got.point.z, want.point.z) << what;
    EXPECT_EQ(got.marked, want.marked) << what;
}

// Isolated vertices with origin lists, freed with the fixture; the origin switch and the
// diagnostic record are put back afterwards.
class VertexOriginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Some cases flip this global switch, so its value is kept for TearDown.
        m_switch = isVertexOriginInfoEnabled();
        DiagnosticRecord::instance()->reset();
    }
    void TearDown() override {
        // The vertices hold their lists through raw pointers, so these are released while the mesh
        // member still exists.
        freeAllVertexOriginLists(mesh);
        m_switch ? enableVertexOriginInfo() : disableVertexOriginInfo();
        DiagnosticRecord::instance()->reset();
    }
    TopoMeshVertex vertex(Point const& p, std::vector<VertexOrigin> const* records = nullptr) {
        TopoMeshVertex const v = mesh.allocVertex(p);
        // Copies the records into a new list that the vertex then owns. Without records the vertex
        // keeps a null list, whereas an empty vector gives it an empty one.
        if (records) replaceVertexOriginList(v, new VertexOriginList(records->begin(), records->end()));
        return v;
    }
    TopoMeshVertex vertex(Point const& p, std::vector<VertexOrigin> const& records) { return vertex(p, &records); }

    TopoMesh mesh;

  private:
    bool m_switch = false;
};

} // namespace

TEST_F(VertexOriginTest, MidpointBlendsRecordsOnCommonFaces) {
    LogCapture log;
    TopoMeshVertex const a = vertex(Point(0, 0, 0), {rec(4, 0, 0, 0, 0, 0, true), rec(7, 1, 0, 0, 0, 0, true)});
    TopoMeshVertex const b = vertex(Point(2, 0, 0), {rec(4, 1, 1, 2, 0, 0, true), rec(7, 0, 1, 2, 0, 0, false)});
    TopoMeshVertex const v = vertex(Point(1, 0, 0));
    // v is halfway, so t = 0.5. On face 7 u runs from 1 to 0 and v from 0 to 1, and both come out
    // as 0.5.
    setVertexOrigin(v, a, b);
    VertexOriginList const* const list = getVertexOriginList(v);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 2u);
    expectRecord((*list)[0], rec(4, 0.5, 0.5, 1, 0, 0, true), "face 4");
    expectRecord((*list)[1], rec(7, 0.5, 0.5, 1, 0, 0, false), "face 7: marked only where both ends are");
    EXPECT_EQ(LogCapture::text(), "");
}

// Every pair of records on one face gives a record, in the order of a's records then b's.
TEST_F(VertexOriginTest, EveryMatchingPairGivesARecord) {
    TopoMeshVertex const a = vertex(Point(0, 0, 0), {rec(1, 0, 0, 0, 0, 0), rec(2, 0, 0, 0, 0, 0), rec(1, 1, 1, 0, 0, 0)});
    TopoMeshVertex const b = vertex(Point(4, 0, 0), {rec(3, 0, 0, 4, 0, 0), rec(1, 1, 0, 4, 0, 0), rec(1, 0, 1, 4, 0, 0)});
    TopoMeshVertex const v = vertex(Point(1, 0, 0));
    // Face 1 occurs twice in each list, which makes 2 x 2 = 4 pairs; faces 2 and 3 have no partner
    // and drop out.
    setVertexOrigin(v, a, b);
    VertexOriginList const& list = *getVertexOriginList(v);
    ASSERT_EQ(list.size(), 4u);
    // t = 0.25: (1 - t) a + t b
    expectRecord(list[0], rec(1, 0.25, 0, 1, 0, 0), "a0 b1");
    // a0 has (u, v) = (0, 0) and b2 has (0, 1), so v = 0.75 * 0 + 0.25 * 1 = 0.25.
    expectRecord(list[1], rec(1, 0, 0.25, 1, 0, 0), "a0 b2");
    expectRecord(list[2], rec(1, 1, 0.75, 1, 0, 0), "a2 b1");
    expectRecord(list[3], rec(1, 0.75, 1, 1, 0, 0), "a2 b2");
}

TEST_F(VertexOriginTest, NoCommonFaceGivesAnEmptyList) {
    TopoMeshVertex const a = vertex(Point(0, 0, 0), {rec(1, 0, 0, 0, 0, 0)});
    TopoMeshVertex const b = vertex(Point(1, 0, 0), {rec(2, 0, 0, 1, 0, 0)});
    TopoMeshVertex const v = vertex(Point(0.5, 0, 0), {rec(9, 0, 0, 0, 0, 0)});
    setVertexOrigin(v, a, b);
    // The old record on face 9 is gone, yet a list exists: having no common face is a result,
    // whereas an end without a list, as in the next test, changes nothing.
    ASSERT_NE(getVertexOriginList(v), nullptr);
    EXPECT_TRUE(getVertexOriginList(v)->empty());
}

TEST_F(VertexOriginTest, EndWithoutListLeavesVertexAsItWas) {
    std::vector<VertexOrigin> const some = {rec(1, 0, 0, 0, 0, 0)};
    TopoMeshVertex const a = vertex(Point(0, 0, 0), some);
    TopoMeshVertex const b = vertex(Point(1, 0, 0));
    TopoMeshVertex const v = vertex(Point(0.5, 0, 0));
    TopoMeshVertex const w = vertex(Point(0.5, 0, 0), some);
    VertexOriginList* const before = getVertexOriginList(w);
    setVertexOrigin(v, a, b);
    setVertexOrigin(w, b, a);
    EXPECT_EQ(getVertexOriginList(v), nullptr);
    // The same pointer, so the old list was not even replaced by an equal copy.
    EXPECT_EQ(getVertexOriginList(w), before);
}

// A vertex beyond b, or off the line, is reported with the log lines and the diagnostic places,
// and still gets records blended at its own t.
TEST_F(VertexOriginTest, VertexOffTheSegmentIsReportedAndStillBlended) {
    struct Case {
        Point v;
        char const* log;
        double t;
    };
    // t is the distance from a to v over the distance from a to b. (4, 0, 0) gives 4 / 2 = 2 with
    // angle 0, in the right direction but too far; (1, 1, 0) gives sqrt(2) / 2 with an angle of pi
    // / 4.
    Case const cases[] = {
        {Point(4, 0, 0), "angle = 0.000000\nsetVertexOrigin should input colinear vertices!\n", 2.0},
        {Point(1, 1, 0), "angle = 0.785398\nsetVertexOrigin should input colinear vertices!\n", std::sqrt(2.0) / 2},
    };
    for (Case const& c : cases) {
        LogCapture log;
        // The record is shared by all cases, and the check for exactly one region point needs it
        // empty at the start.
        DiagnosticRecord::instance()->reset();
        TopoMeshVertex const a = vertex(Point(0, 0, 0), {rec(3, 0, 0, 0, 0, 0, true)});
        TopoMeshVertex const b = vertex(Point(2, 0, 0), {rec(3, 1, 0, 2, 0, 0, true)});
        TopoMeshVertex const v = vertex(c.v);
        setVertexOrigin(v, a, b);
        EXPECT_EQ(LogCapture::text(), c.log);
        DiagnosticRecord const& d = *DiagnosticRecord::instance();
        // problemPoint holds v, endPoint the first end a, and regionPoints the second end b.
        EXPECT_EQ(d.problemPoint, c.v);
        EXPECT_EQ(d.endPoint, Point(0, 0, 0));
        ASSERT_EQ(d.regionPoints.size(), 1u);
        EXPECT_EQ(d.regionPoints[0], Point(2, 0, 0));
        ASSERT_EQ(getVertexOriginList(v)->size(), 1u);
        // The weight passes through single precision, so the expectation is rounded the same way;
        // the double sqrt(2) / 2 would miss by far more than EXPECT_DOUBLE_EQ allows. Nothing is
        // clamped: t = 2 extrapolates to u = 2 and x = 4.
        double const t = double(float(c.t));
        double const s = double(1.0f - float(c.t));
        expectRecord((*getVertexOriginList(v))[0], rec(3, t, 0, 2 * t, 0, 0, true), "blended");
        EXPECT_DOUBLE_EQ(s + t, 1.0);
    }
}

// With a and b at one place t would be 0/0 (v at a too) or x/0: v takes a copy of a's records.
TEST_F(VertexOriginTest, CoincidentEndsGiveACopyOfTheFirstEndsRecords) {
    struct Case {
        Point v;
        char const* log;
    };
    Case const cases[] = {
        {Point(1, 1, 1), ""},
        {Point(2, 1, 1), "vb.length() = 0.000000\nsetVertexOrigin should input colinear vertices!\n"},
    };
    for (Case const& c : cases) {
        LogCapture log;
        // b shares only face 5 with a, with another u and mark. Two unchanged records in the
        // result therefore show a copy, where a blend would give one.
        std::vector<VertexOrigin> const recordsA = {rec(5, 0.25, 0.5, 1, 1, 1, true), rec(6, 1, 0, 1, 1, 1, false)};
        TopoMeshVertex const a = vertex(Point(1, 1, 1), recordsA);
        TopoMeshVertex const b = vertex(Point(1, 1, 1), {rec(5, 0.75, 0.5, 1, 1, 1, false)});
        TopoMeshVertex const v = vertex(c.v);
        setVertexOrigin(v, a, b);
        EXPECT_EQ(LogCapture::text(), c.log);
        VertexOriginList const* const list = getVertexOriginList(v);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->size(), 2u);
        expectRecord((*list)[0], recordsA[0], "copy of a's first record");
        expectRecord((*list)[1], recordsA[1], "copy of a's second record");
        // A shared list would be freed twice, once for each vertex.
        EXPECT_NE(list, getVertexOriginList(a)) << "v owns a list of its own";
    }
}

// The vertex may be one of its own ends; its old list is read before it is replaced.
TEST_F(VertexOriginTest, VertexMayBeItsOwnEnd) {
    TopoMeshVertex const a = vertex(Point(0, 0, 0), {rec(2, 0, 0, 0, 0, 0, true)});
    TopoMeshVertex const b = vertex(Point(1, 0, 0), {rec(2, 1, 0, 1, 0, 0, true)});
    // The vertex is at a, so t = 0 / 1 = 0 and the blend returns a's own values; the mark stays
    // because both ends carry it.
    setVertexOrigin(a, a, b);
    ASSERT_EQ(getVertexOriginList(a)->size(), 1u);
    expectRecord((*getVertexOriginList(a))[0], rec(2, 0, 0, 0, 0, 0, true), "t = 0");
}

TEST_F(VertexOriginTest, IfEnabledFollowsTheSwitch) {
    TopoMeshVertex const a = vertex(Point(0, 0, 0), {rec(1, 0, 0, 0, 0, 0)});
    TopoMeshVertex const b = vertex(Point(1, 0, 0), {rec(1, 1, 0, 1, 0, 0)});
    TopoMeshVertex const v = vertex(Point(0.5, 0, 0));
    disableVertexOriginInfo();
    EXPECT_FALSE(isVertexOriginInfoEnabled());
    // With the switch off the call returns without giving v even an empty list.
    setVertexOriginIfEnabled(v, a, b);
    EXPECT_EQ(getVertexOriginList(v), nullptr);
    enableVertexOriginInfo();
    EXPECT_TRUE(isVertexOriginInfoEnabled());
    setVertexOriginIfEnabled(v, a, b);
    ASSERT_NE(getVertexOriginList(v), nullptr);
    EXPECT_EQ(getVertexOriginList(v)->size(), 1u);
    // The unconditional form does not look at the switch.
    disableVertexOriginInfo();
    TopoMeshVertex const w = vertex(Point(0.25, 0, 0));
    setVertexOrigin(w, a, b);
    EXPECT_NE(getVertexOriginList(w), nullptr);
}

TEST_F(VertexOriginTest, FromThreeTakesTheFirstFaceOfACommonToAll) {
    // Face 2 comes first here and b has it too, but c does not, so face 5 is taken, wherever it
    // stands in each list.
    TopoMeshVertex const a = vertex(Point(0, 0, 0), {rec(2, 0, 0, 0, 0, 0, true), rec(5, 0, 0, 0, 0, 0, true)});
    TopoMeshVertex const b = vertex(Point(3, 0, 0), {rec(5, 1, 0, 3, 0, 0, true), rec(2, 1, 0, 3, 0, 0, true)});
    TopoMeshVertex const c = vertex(Point(0, 3, 0), {rec(5, 0, 1, 0, 3, 0, true)});
    TopoMeshVertex const v = vertex(Point(1, 1, 0));
    setVertexOriginFromThree(v, a, b, c);
    VertexOriginList const* const list = getVertexOriginList(v);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 1u);
    // u = (0 + 1 + 0) / 3 and x = (0 + 3 + 0) / 3 = 1. The mark is dropped even though all three
    // carry it, unlike in setVertexOrigin.
    expectRecord((*list)[0], rec(5, 1.0 / 3, 1.0 / 3, 1, 1, 0, false), "face 5, mean, not marked");
}

TEST_F(VertexOriginTest, FromThreeWithoutCommonFaceOrListChangesNothing) {
    std::vector<VertexOrigin> const face1 = {rec(1, 0, 0, 0, 0, 0)};
    std::vector<VertexOrigin> const face2 = {rec(2, 0, 0, 0, 0, 0)};
    std::vector<VertexOrigin> const none;
    TopoMeshVertex const a = vertex(Point(0, 0, 0), face1);
    TopoMeshVertex const b = vertex(Point(1, 0, 0), face1);
    TopoMeshVertex const c = vertex(Point(0, 1, 0), face2);
    TopoMeshVertex const empty = vertex(Point(0, 1, 0), none);
    TopoMeshVertex const bare = vertex(Point(0, 1, 0));
    TopoMeshVertex const v = vertex(Point(0.3, 0.3, 0), {rec(9, 0, 0, 0, 0, 0)});
    VertexOriginList* const before = getVertexOriginList(v);
    // a and b share face 1, so the third vertex alone decides: c lies on another face, empty has a
    // list without records, and bare has no list.
    for (TopoMeshVertex third : {c, empty, bare}) {
        setVertexOriginFromThree(v, a, b, third);
        EXPECT_EQ(getVertexOriginList(v), before);
        EXPECT_EQ(before->size(), 1u);
    }
}

TEST_F(VertexOriginTest, PointFormsWorkOnlyWhileTheSwitchIsOn) {
    // Two records, so that the lookup for face 8 must pass over the first.
    TopoMeshVertex const w = vertex(Point(0, 0, 0), {rec(3, 0, 0, 0, 0, 0), rec(8, 0.5, 0.5, 10, 0, 0, true)});
    TopoMeshVertex const v = vertex(Point(0, 0, 0));
    disableVertexOriginInfo();
    setVertexOriginRecord(v, 1, Vector(0.5, 0.5, 0), Point(1, 2, 3));
    setVertexOriginBetweenVertexAndPoint(v, w, 8, Vector(1, 0, 0), Point(20, 0, 0), 0.5);
    setVertexOriginBetweenPointAndVertex(v, 8, Vector(1, 0, 0), Point(20, 0, 0), w, 0.5);
    setVertexOriginBetweenPoints(v, 1, Vector(0, 0, 0), Point(0, 0, 0), Vector(1, 1, 0), Point(2, 2, 2), 0.5);
    EXPECT_EQ(getVertexOriginList(v), nullptr);

    enableVertexOriginInfo();
    struct Case {
        char const* name;
        std::function<void()> call;
        VertexOrigin expected;
    };
    // The weight 0.25 belongs to the second place named, so order matters: from w to the point u =
    // 0.75 * 0.5 + 0.25 * 1 = 0.625, from the point to w u = 0.75 * 1 + 0.25 * 0.5 = 0.875. The
    // vector's third component, the 9, is ignored, and the new record is unmarked although w's is
    // marked.
    Case const cases[] = {
        {"record", [&] { setVertexOriginRecord(v, 1, Vector(0.5, 0.25, 9), Point(1, 2, 3)); },
         rec(1, 0.5, 0.25, 1, 2, 3)},
        {"vertex and point", [&] { setVertexOriginBetweenVertexAndPoint(v, w, 8, Vector(1, 0, 0), Point(20, 0, 0), 0.25); },
         rec(8, 0.625, 0.375, 12.5, 0, 0)},
        {"point and vertex", [&] { setVertexOriginBetweenPointAndVertex(v, 8, Vector(1, 0, 0), Point(20, 0, 0), w, 0.25); },
         rec(8, 0.875, 0.125, 17.5, 0, 0)},
        {"points", [&] { setVertexOriginBetweenPoints(v, 4, Vector(0, 0, 0), Point(0, 0, 0), Vector(1, 0.5, 0), Point(4, 8, 12), 0.25); },
         rec(4, 0.25, 0.125, 1, 2, 3)},
    };
    for (Case const& c : cases) {
        c.call();
        ASSERT_NE(getVertexOriginList(v), nullptr) << c.name;
        // The cases write to the same v, so a size of one shows that a call replaces the list and
        // does not append to it.
        ASSERT_EQ(getVertexOriginList(v)->size(), 1u) << c.name;
        expectRecord((*getVertexOriginList(v))[0], c.expected, c.name);
    }
    // No record of w on the face: v keeps what it has.
    VertexOriginList* const before = getVertexOriginList(v);
    setVertexOriginBetweenVertexAndPoint(v, w, 99, Vector(1, 0, 0), Point(20, 0, 0), 0.25);
    EXPECT_EQ(getVertexOriginList(v), before);
}

TEST_F(VertexOriginTest, FreeingLeavesEveryVertexWithoutList) {
    std::vector<VertexOrigin> const some = {rec(1, 0, 0, 0, 0, 0)};
    TopoMeshVertex const a = vertex(Point(0, 0, 0), some);
    TopoMeshVertex const b = vertex(Point(1, 0, 0));
    TopoMeshVertex const c = vertex(Point(2, 0, 0), some);
    freeVertexOriginList(a);
    EXPECT_EQ(getVertexOriginList(a), nullptr);
    // a has been freed already and b never had a list, so the sweep must accept null lists.
    freeAllVertexOriginLists(mesh);
    for (TopoMeshVertex v : {a, b, c}) EXPECT_EQ(getVertexOriginList(v), nullptr);
    // Replacing a list by itself keeps it.
    VertexOriginList* const list = new VertexOriginList(some.begin(), some.end());
    replaceVertexOriginList(b, list);
    // Passes the list b already owns. Deleting the old list without comparing the pointers would
    // leave b with a dangling one.
    replaceVertexOriginList(b, list);
    EXPECT_EQ(getVertexOriginList(b), list);
    EXPECT_EQ(list->size(), 1u);
}

// The lists of a working mesh go with it.
TEST(VertexOriginOwnership, DestroyingAWorkingMeshFreesItsLists) {
    vxGeom::TopoMesh* mesh = new vxGeom::TopoMesh();
    for (int i = 0; i < 10; ++i) {
        TopoMeshVertex const v = mesh->allocVertex(Point(i, 0, 0));
        // Three equal records in a list that passes to the vertex; nothing else here deletes it.
        replaceVertexOriginList(v, new VertexOriginList(3, rec(i, 0, 0, i, 0, 0)));
    }
    destroyWorkingMesh(mesh); // the leak checker of the sanitizer build sees a lost list
    // The pointer is taken by reference and set to null, so the repeated call below is a call on
    // null.
    EXPECT_EQ(mesh, nullptr);
    destroyWorkingMesh(mesh); // null is fine
}
