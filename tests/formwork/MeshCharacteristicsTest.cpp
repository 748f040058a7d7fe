// Mesh characteristics: the six tests on a table of broken meshes with their findings, the caching
// of answers (a test runs once until reset; the dihedral test again for another angle), the shared
// answer of tests 1 and 0x20, and an outside cache.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <type_traits>

#include "BrokenMeshes.h"
#include "CompactTestMeshes.h"
#include "formwork/analysis/MeshCharacteristics.h"
#include "lattix/DebugChannel.h"

using namespace vxGeom;
using brokentest::BrokenCase;
using C = MeshCharacteristics;

namespace {

// Counts every start position, since the search resumes one character after the last match rather
// than past its end: "aa" in "aaa" gives 2. The caching tests use it on captured debug text, where
// each run of a search leaves its name.
int occurrences(std::string const& text, std::string const& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// Asks all six tests (the dihedral one with 60 degrees) and returns the bits that fail.
int failingTests(C& c) {
    // The return values are dropped because the object gathers the answers in its performed and
    // passed masks, which are read below.
    c.checkGoodTriangles();
    c.checkManifold();
    c.checkOriented();
    c.checkNonIntersecting();
    c.checkGoodAngles(60.0);
    c.checkTopoGoodTriangles();
    // A test that never ran has a clear passed bit too, so it would look like a failure in the
    // result. This check tells the two apart.
    EXPECT_EQ(c.getTestsPerformed(), C::AllTests);
    // The complement sets every bit outside the passed mask, and AllTests cuts it back to the six
    // tests. If all but 0x20 passed, the result is 0x20.
    return C::AllTests & ~c.getTestsPassed();
}

} // namespace

static_assert(!std::is_copy_constructible_v<MeshCharacteristics> && !std::is_copy_assignable_v<MeshCharacteristics>,
              "the characteristics own their cache and findings: shared by reference, never copied");

TEST(MeshCharacteristics, BrokenMeshesFailExactlyTheirTests) {
    vxOS::DebugCapture quiet(debugChannel());
    for (BrokenCase& k : brokentest::brokenMeshes()) {
        SCOPED_TRACE(k.name);
        C c(k.mesh);
        EXPECT_EQ(c.getTestsPerformed(), 0);
        EXPECT_EQ(c.getTestsPassed(), 0);
        // Equality of the whole mask also catches a test that fails although its part of the mesh
        // is sound.
        EXPECT_EQ(failingTests(c), k.failing);
    }
}

TEST(MeshCharacteristics, FindingsNameWhatIsBroken) {
    vxOS::DebugCapture quiet(debugChannel());
    // The lambda returns references into this container, and the characteristics below are built
    // on those meshes, so it has to outlive each block.
    auto cases = brokentest::brokenMeshes();
    auto find = [&cases](std::string const& name) -> CompactMesh& {
        for (BrokenCase& k : cases)
            if (k.name == name) return k.mesh;
        // There is no mesh to refer to for an unknown name; the exception makes a misspelt case
        // fail the test.
        throw std::runtime_error(name);
    };
    {
        C c(find("non-manifold edge"));
        c.checkManifold();
        EXPECT_EQ(c.getNumNonManifoldEdges(), 1);
        EXPECT_EQ(c.getNumNonManifoldVertices(), 0); // pinches are looked for only without bad edges
    }
    {
        C c(find("pinched vertex"));
        c.checkManifold();
        EXPECT_EQ(c.getNumNonManifoldEdges(), 0);
        EXPECT_EQ(c.getNumNonManifoldVertices(), 1);
        EXPECT_TRUE(c.getManifoldResult().badVertexAdj.testBit(2 + 2 * 12 + 3));
    }
    {
        CompactMesh const& m = find("duplicate and degenerate triangles");
        C c(m);
        c.checkGoodTriangles();
        MeshDuplicateTrisResult const& r = c.getDuplicateTrisResult();
        // Each extra triangle lands in one list only, which is why the total is 3. The triangle
        // that 120 repeats is not listed.
        EXPECT_EQ(r.duplicateTris, (vx::vector<std::int32_t>{120}));
        EXPECT_EQ(r.topoDegenerateTris, (vx::vector<std::int32_t>{121}));
        EXPECT_EQ(r.geomDegenerateTris, (vx::vector<std::int32_t>{122}));
        EXPECT_EQ(c.getNumBadTriangles(), 3);
        // Asked a second time to show that the count is not added up again on each call.
        EXPECT_EQ(c.getNumBadTriangles(), 3);
    }
    {
        CompactMesh const& m = find("planted self-intersection");
        C c(m);
        EXPECT_FALSE(c.checkNonIntersecting());
        BitVector const& crossing = c.getIntersectingTriangles();
        // Fatal on a mismatch, because the bits read below need one bit per triangle. A mesh
        // without crossings leaves the vector at size 0.
        ASSERT_EQ(crossing.size(), m.getNumTriangles());
        EXPECT_TRUE(crossing.testBit(120));
        // The spike passes through both polar fans, one triangle of each (or two, on an edge).
        int north = 0, south = 0;
        for (int t = 0; t < 12; ++t) north += crossing.testBit(t) ? 1 : 0;
        for (int t = 108; t < 120; ++t) south += crossing.testBit(t) ? 1 : 0;
        EXPECT_GE(north, 1);
        EXPECT_GE(south, 1);
        // Triangle 120 plus the hits in both fans must be the whole count, so nothing in 12 to 107
        // may be marked. One hit in each fan gives 3.
        EXPECT_EQ(crossing.count(), 1 + north + south);
    }
    {
        C c(find("folded sheet"));
        EXPECT_FALSE(c.checkGoodAngles(60.0));
        EXPECT_EQ(c.getGoodAnglesResult().foldedEdges.size(), 2u); // the two crease edges
        // Two triangles meet at each crease edge and none is shared between the two edges, hence
        // 4.
        EXPECT_EQ(c.getNumFoldedTriangles(), 4);
        EXPECT_TRUE(c.checkGoodAngles(29.0)); // the crease is at 30 degrees
        // The passing run at 29 degrees must also drop the findings of the failed run at 60.
        EXPECT_EQ(c.getNumFoldedTriangles(), 0);
    }
}

TEST(MeshCharacteristics, CleanMeshAnswersBothTriangleTestsAtOnce) {
    CompactMesh const m = compacttest::makeOctahedron();
    C c(m);
    EXPECT_TRUE(c.checkGoodTriangles());
    // The topological test was not asked, yet its bit is set: a clean search settles both.
    EXPECT_EQ(c.getTestsPerformed(), C::GoodTriangles | C::TopoGoodTriangles);
    EXPECT_EQ(c.getTestsPassed(), C::GoodTriangles | C::TopoGoodTriangles);
    EXPECT_EQ(c.getNumBadTriangles(), 0);
    EXPECT_TRUE(c.checkNonIntersecting());
    EXPECT_EQ(c.getIntersectingTriangles().size(), 0);
}

// Two corners at one position is a geometric fault only, whichever test is asked first.
TEST(MeshCharacteristics, CornersAtOnePositionFailOnlyTheGeometricTest) {
    // Vertices 1 and 3 share the position (1, 0, 0). Triangle {1, 3, 2} therefore has three
    // different indices but no area, and triangle {0, 1, 2} is sound.
    CompactMesh const m = compacttest::makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 1, 2}, {1, 3, 2}});
    for (bool goodFirst : {true, false}) {
        C c(m);
        if (goodFirst) {
            EXPECT_FALSE(c.checkGoodTriangles());
        }
        // With goodFirst false this pass comes first, and it must not be taken as a pass of the
        // geometric test that follows.
        EXPECT_TRUE(c.checkTopoGoodTriangles());
        EXPECT_FALSE(c.checkGoodTriangles());
        EXPECT_EQ(c.getNumBadTriangles(), 1);
    }
}

TEST(MeshCharacteristics, AnswersAreCachedUntilReset) {
    CompactMesh const m = brokentest::foldedSheet();
    C c(m);
    vxOS::DebugCapture capture(debugChannel());
    // Reads the whole capture each time, so the counts below are running totals since the capture
    // began.
    auto runs = [&capture](char const* line) { return occurrences(capture.text(), line); };

    EXPECT_FALSE(c.checkGoodAngles(60.0));
    EXPECT_FALSE(c.checkGoodAngles(60.0));
    EXPECT_EQ(runs("meshFindAnglesLessThan"), 1);
    EXPECT_TRUE(c.checkGoodAngles(20.0)); // another angle runs again
    EXPECT_TRUE(c.checkGoodAngles(20.0));
    EXPECT_EQ(runs("meshFindAnglesLessThan"), 2);

    EXPECT_TRUE(c.checkManifold());
    EXPECT_TRUE(c.checkGoodTriangles());
    EXPECT_TRUE(c.checkManifold());
    EXPECT_TRUE(c.checkTopoGoodTriangles());
    EXPECT_EQ(runs("meshManifold"), 1);
    // One search served both triangle tests, even though they were asked separately.
    EXPECT_EQ(runs("meshDuplicateTris"), 1);

    c.reset(C::Manifold);
    EXPECT_EQ(c.getTestsPerformed() & C::Manifold, 0);
    EXPECT_TRUE(c.checkManifold());
    EXPECT_TRUE(c.checkGoodTriangles());
    EXPECT_TRUE(c.checkGoodAngles(20.0));
    // Only the manifold search ran again; the totals of the other two stay where they were before
    // the reset.
    EXPECT_EQ(runs("meshManifold"), 2);
    EXPECT_EQ(runs("meshDuplicateTris"), 1);
    EXPECT_EQ(runs("meshFindAnglesLessThan"), 2);

    c.reset(C::AllTests);
    EXPECT_EQ(c.getTestsPerformed(), 0);
    EXPECT_EQ(c.getTestsPassed(), 0);
}

// Tests 1 and 0x20 read one search: forgetting either forgets both and the shared findings.
TEST(MeshCharacteristics, ResettingEitherTriangleTestForgetsBoth) {
    // Triangle 1 uses vertex 0 twice, a fault that fails both tests.
    CompactMesh const m = compacttest::makeMesh(4, {{0, 1, 2}, {0, 0, 3}});
    for (int bit : {int(C::GoodTriangles), int(C::TopoGoodTriangles)}) {
        C c(m);
        EXPECT_FALSE(c.checkGoodTriangles());
        EXPECT_FALSE(c.checkTopoGoodTriangles());
        EXPECT_EQ(c.getNumBadTriangles(), 1);
        c.reset(bit);
        EXPECT_EQ(c.getTestsPerformed(), 0);
        EXPECT_FALSE(static_cast<bool>(c.getDuplicateTrisResult()));
        // Opened after the first search, so the single occurrence expected below can only come
        // from the rerun.
        vxOS::DebugCapture capture(debugChannel());
        EXPECT_FALSE(c.checkTopoGoodTriangles());
        EXPECT_EQ(occurrences(capture.text(), "meshDuplicateTris"), 1);
        EXPECT_EQ(c.getDuplicateTrisResult().topoDegenerateTris, (vx::vector<std::int32_t>{1}));
    }
}

TEST(MeshCharacteristics, OutsideCacheIsUsedAndNotOwned) {
    CompactMesh const m = compacttest::makeOctahedron();
    // Declared outside the inner block so that it outlives the characteristics that refer to it.
    SimpleMeshCache cache;
    {
        C c(m);
        c.setCache(cache);
        EXPECT_EQ(&c.getCache(), &cache);
        EXPECT_TRUE(c.checkManifold());
        EXPECT_TRUE(c.checkNonIntersecting());
        // Both checks ran on one mesh and left a single entry in the outside cache.
        EXPECT_EQ(cache.numEntries(), 1);
    }
    EXPECT_EQ(cache.numEntries(), 1); // still alive after the characteristics went
}
