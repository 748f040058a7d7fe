// Half-edge mesh: attribute slots, record storage and order, handles, building, queries,
// iterators, checking and notices.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <unordered_set>

#include "TopoMeshFixtures.h"
#include "bedrock/Containers.h"
#include "lattix/BlindData.h"
#include "lattix/TopoMesh.h"

using namespace topofix;
using vxGeom::BlindData;

// ---------------------------------------------------------------------------------------------
// BlindData

TEST(BlindDataTest, StoresEachKindAndReadsItBack) {
    // The size is checked at compile time, so a change to the layout stops the build instead of
    // failing a run.
    static_assert(sizeof(BlindData) == 16);
    int target = 0;
    int const constTarget = 0;
    // The literal's own type picks the kind: 0xFFFFFFF0u stays Unsigned, 1.5f is a Float while
    // -2.25 is a Double, and a bare nullptr counts as a Pointer.
    BlindData const i(-7), u(0xFFFFFFF0u), f(1.5f), d(-2.25), b(true), p(&target), cp(&constTarget), np(nullptr);
    EXPECT_EQ(i.type(), BlindData::Type::Int);
    EXPECT_EQ(i.asInt(), -7);
    EXPECT_EQ(u.type(), BlindData::Type::Unsigned);
    EXPECT_EQ(u.asUnsigned(), 0xFFFFFFF0u);
    EXPECT_EQ(f.type(), BlindData::Type::Float);
    EXPECT_EQ(f.asFloat(), 1.5f);
    EXPECT_EQ(d.type(), BlindData::Type::Double);
    EXPECT_EQ(d.asDouble(), -2.25);
    EXPECT_EQ(b.type(), BlindData::Type::Bool);
    EXPECT_TRUE(b.asBool());
    EXPECT_EQ(p.type(), BlindData::Type::Pointer);
    EXPECT_EQ(p.asPointer<int>(), &target);
    EXPECT_EQ(cp.asPointer(), static_cast<void const*>(&constTarget));
    EXPECT_EQ(np.type(), BlindData::Type::Pointer);
    EXPECT_EQ(np.asPointer(), nullptr);
}

TEST(BlindDataTest, GettersReadTheValueWordAsTheAskedType) {
    // A zeroed slot reads zero whatever the type.
    BlindData const z;
    EXPECT_EQ(z.type(), BlindData::Type::None);
    EXPECT_EQ(z.asInt(), 0);
    EXPECT_EQ(z.asUnsigned(), 0u);
    EXPECT_EQ(z.asFloat(), 0.0f);
    EXPECT_EQ(z.asDouble(), 0.0);
    EXPECT_FALSE(z.asBool());
    EXPECT_EQ(z.asPointer(), nullptr);

    // Other types reinterpret the leading bytes; the type word is never consulted.
    EXPECT_EQ(BlindData(-1).asUnsigned(), 0xFFFFFFFFu);
    // bit_cast gives the expected pattern directly: 1.5f is 0x3FC00000, so asInt() must return
    // 1069547520 and not 1, which a numeric conversion would give.
    EXPECT_EQ(BlindData(1.5f).asInt(), std::bit_cast<int>(1.5f));
    EXPECT_EQ(BlindData(1.5f).asUnsigned(), std::bit_cast<unsigned>(1.5f));
    EXPECT_EQ(BlindData(2.0).asFloat(), 0.0f); // the low half of 2.0's bits is zero
    // 2.0 is 0x4000000000000000. On a little-endian machine its leading four bytes are zero, so
    // the int reads 0 although the stored double is not.
    EXPECT_EQ(BlindData(2.0).asInt(), 0);
    EXPECT_EQ(BlindData(true).asInt(), 1);
    EXPECT_TRUE(BlindData(1).asBool());
    // 256 is 0x00000100, whose first byte in little-endian order is 0, while 1 in the line above
    // has its set bit in that byte.
    EXPECT_FALSE(BlindData(256).asBool()); // the first byte only
    EXPECT_EQ(BlindData(0.75f).asFloat(), 0.75f);
}

// A record's slot keeps the value word and the kind of what was stored, read back whole, slot by
// slot; copying a slot to another (of the same record or another record) copies both.
TEST(BlindDataTest, RecordSlotsKeepValueAndKind) {
    TopoMesh m;
    TopoMeshVertex a = m.allocVertex(Point(0, 0, 0)), b = m.allocVertex(Point(1, 0, 0)),
                   c = m.allocVertex(Point(0, 1, 0));
    TopoMeshFace f = m.allocTriangle(a, b, c);
    TopoMeshEdge e = f->edge();
    int target = 0;
    BlindData const values[] = {BlindData(-7), BlindData(0xFFFFFFF0u), BlindData(1.5f), BlindData(-2.25),
                                BlindData(true), BlindData(&target)};
    for (int s = 0; s < 6; ++s) {
        // The offsets spread the writes over different ranges: vertex slots 0 to 5, edge slots 6
        // to 11 and face slots 7 to 12, where 12 is the last slot a face record has.
        a->data(s) = values[s];
        e->data(s + 6) = values[s];
        f->data(s + 7) = values[s];
    }
    for (int s = 0; s < 6; ++s) {
        // Each slot is turned into a plain BlindData so that the braced list has a single element
        // type. The bits are compared rather than a typed value, so one loop covers all six kinds.
        for (BlindData const got : {BlindData(a->data(s)), BlindData(e->data(s + 6)), BlindData(f->data(s + 7))}) {
            EXPECT_EQ(got.type(), values[s].type()) << s;
            EXPECT_EQ(got.bits(), values[s].bits()) << s;
        }
        // Neighbouring slots are untouched by a write.
        EXPECT_EQ(a->data(s + 6).type(), BlindData::Type::None);
    }
    // The indexes undo the offsets of the writes: edge slot 8 holds values[8 - 6], the 1.5f, and
    // face slot 12 holds values[12 - 7], the pointer.
    EXPECT_EQ(a->data(3).asDouble(), -2.25);
    EXPECT_EQ(e->data(8).asFloat(), 1.5f);
    EXPECT_EQ(f->data(12).asPointer<int>(), &target);

    // The value travels from a's slot 3 through b's slot 17, the last one of a vertex, to c's slot
    // 0. Both sides of each assignment are slots, so the kind has to travel along with the value
    // word.
    b->data(17) = a->data(3);
    c->data(0) = b->data(17);
    EXPECT_EQ(c->data(0).type(), BlindData::Type::Double);
    EXPECT_EQ(c->data(0).asDouble(), -2.25);
    // Reading through a const handle and a const record reference needs data() to be usable on a
    // const record as well.
    TopoMeshVertex const constView = c;
    vxGeom::TopoMeshVertexRecord const& record = *constView;
    EXPECT_EQ(record.data(0).type(), BlindData::Type::Double);
}

// ---------------------------------------------------------------------------------------------
// Storage

TEST(TopoMeshStorageTest, SlotsAreZeroedOnNewAndOnReusedRecords) {
    // The slot counts are fixed here because the slot numbers used in these tests, such as vertex
    // slot 17 and face slot 12, are valid only with them.
    static_assert(vxGeom::TopoMeshVertexRecord::numSlots == 18);
    static_assert(vxGeom::TopoMeshEdgeRecord::numSlots == 16);
    static_assert(vxGeom::TopoMeshFaceRecord::numSlots == 13);

    // The record type is taken from what the handle dereferences to, so one lambda serves
    // vertices, edges and faces with their own slot counts. The type is tested beside the bits
    // because a stored int 0 has zero bits but is not an empty slot.
    auto allZero = [](auto handle) {
        for (int s = 0; s < std::remove_reference_t<decltype(*handle)>::numSlots; ++s)
            if (handle->data(s).bits() != 0 || handle->data(s).type() != BlindData::Type::None) return false;
        return true;
    };
    // -1 leaves both a non-zero value word and a kind other than None, so a leftover of either
    // would show up in allZero.
    auto fill = [](auto handle) {
        for (int s = 0; s < std::remove_reference_t<decltype(*handle)>::numSlots; ++s) handle->data(s) = BlindData(-1);
    };

    TopoMesh m;
    TopoMeshVertex a = m.allocVertex(Point(0, 0, 0)), b = m.allocVertex(Point(1, 0, 0)),
                   c = m.allocVertex(Point(0, 1, 0));
    TopoMeshFace f = m.allocTriangle(a, b, c);
    EXPECT_TRUE(allZero(a) && allZero(c) && allZero(f));
    for (TopoMeshEdge h : m.edges()) EXPECT_TRUE(allZero(h));

    fill(c);
    fill(f);
    // The addresses are kept as plain pointers, since the handles must not be used to reach the
    // records once these are deleted.
    std::set<void*> oldEdges;
    for (TopoMeshEdge h : m.edges()) {
        fill(h);
        oldEdges.insert(h.get());
    }
    void* const oldVertex = c.get();
    void* const oldFace = f.get();
    // The face goes first, so that c is no longer a corner of it when c itself is deleted.
    ASSERT_TRUE(m.deleteFace(f));
    ASSERT_TRUE(m.deleteVertex(c));

    // The freed memory serves the next records, which start with zeroed slots again.
    TopoMeshVertex d = m.allocVertex(Point(1, 1, 0));
    TopoMeshFace g = m.allocTriangle(a, b, d);
    // These are assertions, not expectations: if the memory were not reused, the zero checks below
    // would say nothing about reused records.
    ASSERT_EQ(static_cast<void*>(d.get()), oldVertex);
    ASSERT_EQ(static_cast<void*>(g.get()), oldFace);
    EXPECT_TRUE(allZero(d));
    EXPECT_TRUE(allZero(g));
    for (TopoMeshEdge h : m.edges()) {
        // Only membership is checked for the half-edges, which leaves open the order in which the
        // three freed ones come back.
        EXPECT_TRUE(oldEdges.count(h.get()));
        EXPECT_TRUE(allZero(h));
    }
    EXPECT_TRUE(meshOk(m));
}

// Deleting from the middle of the list makes memory order and list order differ, so a list kept by
// address would fail here.
TEST(TopoMeshStorageTest, ListsStayInAllocationOrder) {
    TopoMesh m;
    std::vector<TopoMeshVertex> v;
    for (int k = 0; k < 5; ++k) v.push_back(m.allocVertex(Point(k, 0, 0)));
    ASSERT_TRUE(m.deleteVertex(v[1]));
    ASSERT_TRUE(m.deleteVertex(v[3]));
    // The new records reuse the freed memory but still go to the end of the list.
    TopoMeshVertex const x = m.allocVertex(Point(5, 0, 0));
    TopoMeshVertex const y = m.allocVertex(Point(6, 0, 0));
    std::vector<TopoMeshVertex> const expected{v[0], v[2], v[4], x, y};
    std::vector<TopoMeshVertex> listed;
    for (TopoMeshVertex w : m.vertices()) listed.push_back(w);
    EXPECT_EQ(listed, expected);
    // Five allocated, two deleted and two more allocated leave five.
    EXPECT_EQ(m.numVertices(), 5);
    EXPECT_EQ(m.firstVertex(), v[0]);

    // A walk reaches records appended while it runs.
    int seen = 0;
    // The extra vertex is added while the walk stands on y, the last record. The walk must
    // therefore look up the successor after the loop body has run; fetched earlier, it would end
    // at 5 instead of 6. The new record is not y, so the body adds nothing more and the walk ends.
    for (TopoMeshVertex w : m.vertices()) {
        ++seen;
        if (w == y) m.allocVertex(Point(7, 0, 0));
    }
    EXPECT_EQ(seen, 6);
    EXPECT_TRUE(meshOk(m));
}

// Ordered containers of handles should iterate the same way wherever the records lie in memory, so
// the test first forces addresses and creation order to run in opposite directions.
TEST(TopoHandleTest, OrderFollowsCreationNotAddress) {
    TopoMesh m;
    std::vector<TopoMeshVertex> first;
    for (int k = 0; k < 5; ++k) first.push_back(m.allocVertex(Point(k, 0, 0)));
    for (TopoMeshVertex v : first) m.deleteVertex(v);
    // The free list hands the memory back last-freed first: the new records get descending
    // addresses while their creation order ascends.
    std::vector<TopoMeshVertex> p;
    for (int k = 0; k < 5; ++k) p.push_back(m.allocVertex(Point(k, 1, 0)));
    // This is the premise of the test: with ascending addresses, an ordering by address would pass
    // too. std::less gives pointers a total order, which the built-in comparison does not promise.
    for (int k = 1; k < 5; ++k) ASSERT_TRUE(std::less<void*>()(p[k].get(), p[k - 1].get()));

    // The handles go in last-created first, yet the set must list them in the order of p.
    std::set<TopoMeshVertex> ordered(p.rbegin(), p.rend());
    EXPECT_TRUE(std::equal(ordered.begin(), ordered.end(), p.begin()));
    vx::map<TopoMeshVertex, int> byVertex;
    // The keys are inserted from 4 down to 0, and the walk below must still meet the values 0, 1,
    // 2, 3, 4.
    for (int k = 4; k >= 0; --k) byVertex[p[static_cast<std::size_t>(k)]] = k;
    int expect = 0;
    for (auto const& [v, k] : byVertex) EXPECT_EQ(k, expect++);

    // A null handle sorts before a real one, so it can serve as a key too.
    EXPECT_TRUE(TopoMeshVertex() < p[0]);
    // A handle rebuilt from the raw record pointer equals the original one.
    EXPECT_EQ(TopoMeshVertex(p[2].get()), p[2]);
    EXPECT_NE(p[2], p[3]);
    // The hash is taken from the serial, so the address has no part in it, just as it has none in
    // the order.
    EXPECT_EQ(std::hash<TopoMeshVertex>()(p[3]), std::hash<std::uint64_t>()(p[3].serial()));
    std::unordered_set<TopoMeshVertex> hashed(p.begin(), p.end());
    EXPECT_EQ(hashed.size(), 5u);
}

TEST(TopoMeshStorageTest, MoveAndClear) {
    TopoMesh m;
    // The grid's handles are taken before the move and used after it, which works only if the
    // records themselves stay where they are.
    Grid const g = makeGrid(m, 2, 2, true);
    std::string const before = snapshot(m);
    TopoMesh moved(std::move(m));
    EXPECT_EQ(snapshot(moved), before); // handles stay valid: same records
    EXPECT_EQ(moved.findEdge(g.at(0, 0), g.at(1, 0))->origin(), g.at(0, 0));
    // The moved-from mesh is read on purpose: it must be empty and valid, because the move
    // assignment below puts the records back into it.
    EXPECT_EQ(m.numVertices() + m.numEdges() + m.numFaces(), 0);
    EXPECT_TRUE(meshOk(m));

    m = std::move(moved);
    EXPECT_EQ(snapshot(m), before);
    // The serial has to be read before clear(), as the record behind the handle is gone
    // afterwards.
    std::uint64_t const lastSerial = g.v.back().serial();
    m.clear();
    EXPECT_EQ(m.numVertices() + m.numEdges() + m.numFaces(), 0);
    EXPECT_FALSE(m.firstVertex() || m.firstEdge() || m.firstFace());
    // Serials keep counting after a clear.
    EXPECT_GT(m.allocVertex(Point(0, 0, 0)).serial(), lastSerial);
    EXPECT_TRUE(meshOk(m));
}

// ---------------------------------------------------------------------------------------------
// Building

TEST(TopoMeshBuildTest, AllocFaceKeepsCornerOrder) {
    TopoMesh m;
    std::vector<TopoMeshVertex> v;
    // The points (0,0), (1,1), (2,4), (3,9) give the quad's sides four different vectors, so a
    // side matched to the wrong corner would show in the vector() check.
    for (int k = 0; k < 5; ++k) v.push_back(m.allocVertex(Point(k, k * k, 0)));
    TopoMeshFace const f = m.allocQuad(v[0], v[1], v[2], v[3]);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->numVertices(), 4);
    EXPECT_EQ(corners(f), (std::vector<TopoMeshVertex>{v[0], v[1], v[2], v[3]}));
    // Half-edge k leaves corner k, in list order, without twin; each corner took its half-edge.
    int k = 0;
    for (TopoMeshEdge h : m.edges()) {
        EXPECT_EQ(h->origin(), v[static_cast<std::size_t>(k)]);
        EXPECT_EQ(h->destination(), v[static_cast<std::size_t>((k + 1) % 4)]);
        EXPECT_EQ(h->face(), f);
        EXPECT_FALSE(h->twin());
        EXPECT_EQ(h->vector(),
                  v[static_cast<std::size_t>((k + 1) % 4)]->point() - v[static_cast<std::size_t>(k)]->point());
        EXPECT_EQ(v[static_cast<std::size_t>(k)]->edge(), h);
        ++k;
    }
    EXPECT_EQ(f->edge(), m.firstEdge());
    // A later face does not take a corner's own edge.
    TopoMeshEdge const own = v[0]->edge();
    // The triangle's half-edges are v0 to v3, v3 to v4 and v4 to v0. Only v4 has no own edge yet,
    // so it takes the one leaving it, which ends at v0.
    m.allocTriangle(v[0], v[3], v[4]);
    EXPECT_EQ(v[0]->edge(), own);
    EXPECT_EQ(v[4]->edge()->destination(), v[0]);
    twinAll(m);
    // Twinning pairs v0 to v3 with the quad's v3 to v0. The half-edge v0 to v1 finds no partner
    // and stays on the boundary, so the own edge has no reason to move.
    EXPECT_EQ(v[0]->edge(), own);
    EXPECT_TRUE(meshOk(m));
}

TEST(TopoMeshBuildTest, AllocFaceRefusesBadCornerLists) {
    TopoMesh m;
    TopoMeshVertex a = m.allocVertex(Point(0, 0, 0)), b = m.allocVertex(Point(1, 0, 0)),
                   c = m.allocVertex(Point(0, 1, 0));
    // Comparing snapshots shows that a refused call leaves nothing behind, neither a partly built
    // face nor stray half-edges.
    std::string const before = snapshot(m);
    // The last case repeats a corner only across the wrap from the end of the list to its start,
    // so the neighbour check has to be cyclic.
    struct Case {
        char const* name;
        std::vector<TopoMeshVertex> corners;
    } const cases[] = {
        {"two corners", {a, b}},
        {"null corner", {a, TopoMeshVertex(), c}},
        {"repeated neighbour", {a, a, b}},
        {"last equals first", {a, b, c, a}},
    };
    for (auto const& tc : cases) {
        EXPECT_FALSE(m.allocFace(tc.corners)) << tc.name;
        EXPECT_EQ(snapshot(m), before) << tc.name;
    }
    EXPECT_FALSE(m.allocFace(nullptr, 3));
    EXPECT_EQ(snapshot(m), before);
}

TEST(TopoMeshBuildTest, SetTwinsRestoresOwnEdgeRule) {
    TopoMesh m;
    // Faces allocated from the far end: the centre's own edge starts in the last triangle, which
    // twinning closes off; the rule moves it to the first triangle's boundary half-edge.
    TopoMeshVertex c = m.allocVertex(Point(0, 0, 0));
    std::vector<TopoMeshVertex> r;
    // The angles 0 to 3 radians stay below half a turn, so the three triangles form an open fan
    // and the centre lies on the boundary.
    for (int k = 0; k < 4; ++k) r.push_back(m.allocVertex(Point(std::cos(k), std::sin(k), 0)));
    for (int k = 2; k >= 0; --k) m.allocTriangle(c, r[static_cast<std::size_t>(k)], r[static_cast<std::size_t>(k + 1)]);
    // The triangle with r[2] and r[3] was allocated first, so the centre took its half-edge to
    // r[2].
    EXPECT_EQ(c->edge()->destination(), r[2]);
    twinAll(m);
    // After twinning, the half-edges from c to r[1] and r[2] are paired with those running back
    // from the neighbouring triangles. Only c to r[0] has no twin, so the own edge must move
    // there.
    EXPECT_EQ(c->edge()->destination(), r[0]);
    EXPECT_TRUE(c->onBoundary());
    EXPECT_EQ(c->valence(), 3);
    EXPECT_TRUE(meshOk(m));

    // findEdge is directed.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(TopoMesh::findEdge(c, r[static_cast<std::size_t>(k)])->destination(), r[static_cast<std::size_t>(k)]);
    // The triangle c, r[0], r[1] has the half-edges c to r[0], r[0] to r[1] and r[1] to c. Nothing
    // runs from r[0] back to c, whereas r[1] to c exists.
    EXPECT_FALSE(TopoMesh::findEdge(r[0], c));
    EXPECT_EQ(TopoMesh::findEdge(r[1], c)->destination(), c);
    EXPECT_FALSE(TopoMesh::findEdge(r[0], r[3]));
    EXPECT_FALSE(TopoMesh::findEdge(c, TopoMeshVertex()));

    // Unlinking the middle spoke opens the fan in two; the own edge stays a boundary half-edge.
    TopoMeshEdge const spoke = TopoMesh::findEdge(c, r[1]);
    TopoMeshEdge const other = spoke->twin();
    std::string const before = snapshot(m);
    // Pairing a half-edge with itself must change nothing, not even drop the twin it already has.
    m.setTwins(spoke, spoke);
    EXPECT_EQ(snapshot(m), before);
    // A null second argument unlinks the pair, and the former partner has to forget its twin as
    // well, or it would point at a half-edge that no longer points back.
    m.setTwins(spoke, TopoMeshEdge());
    EXPECT_FALSE(spoke->twin());
    EXPECT_FALSE(other->twin());
    // Now both c to r[0] and c to r[1] lack a twin. Either one satisfies the rule, so the test
    // does not say which is chosen.
    EXPECT_FALSE(c->edge()->twin());
    std::string why;
    EXPECT_TRUE(m.validate(&why)) << why;

    // Pairing again closes the fan.
    m.setTwins(other, spoke);
    // The arguments were given in the opposite order this time; the link must come out the same
    // from both sides.
    EXPECT_EQ(spoke->twin(), other);
    EXPECT_TRUE(meshOk(m));
}

TEST(TopoMeshBuildTest, ValidateReportsTwinsRunningTheSameWay) {
    TopoMesh m;
    Grid const g = makeGrid(m, 2, 1, false);
    ASSERT_TRUE(meshOk(m));
    // Two bottom boundary half-edges run the same way; pairing them is not a valid mesh.
    m.setTwins(TopoMesh::findEdge(g.at(0, 0), g.at(1, 0)), TopoMesh::findEdge(g.at(1, 0), g.at(2, 0)));
    std::string why;
    // setTwins makes the link without judging its direction, so it is validate() that has to
    // notice it. The text is searched for one word only, which leaves the rest of the message free
    // to change.
    EXPECT_FALSE(m.validate(&why));
    EXPECT_NE(why.find("opposite"), std::string::npos) << why;
}

// ---------------------------------------------------------------------------------------------
// Queries and iterators

TEST(TopoMeshQueryTest, FaceAdjacency) {
    TopoMesh m;
    Grid const g = makeGrid(m, 2, 1, false);
    TopoMeshFace const left = m.firstFace(), right = left->nextInList();
    TopoMeshEdge const shared = left->adjacent(right);
    ASSERT_TRUE(shared);
    // Of the two half-edges on the shared side, the one returned belongs to the face that was
    // asked: left's runs up from (1, 0), and asking right gives its twin.
    EXPECT_EQ(shared->origin(), g.at(1, 0));
    EXPECT_EQ(shared->twin()->face(), right);
    EXPECT_EQ(TopoMeshFace::adjacent(right, left), shared->twin());
    EXPECT_EQ(vxGeom::TopoMeshFaceRecord::adjacent(left, right), shared);
    EXPECT_FALSE(left->adjacent(left));
    // Given a vertex, adjacent() returns the face's half-edge that leaves this corner, and null
    // when the vertex is not a corner of the face, as with (2, 0) below.
    EXPECT_EQ(left->adjacent(g.at(1, 1))->origin(), g.at(1, 1));
    EXPECT_EQ(TopoMeshFace::adjacent(left, g.at(1, 1)), left->adjacent(g.at(1, 1)));
    EXPECT_FALSE(left->adjacent(g.at(2, 0)));
    EXPECT_EQ(left->centroid(), Point(0.5, 0.5, 0));
    EXPECT_EQ(TopoMeshFace::centroid(right), Point(1.5, 0.5, 0));

    // A face holding two vertices: from a boundary vertex's first edge every face is seen.
    EXPECT_EQ(TopoMeshVertex::adjacent(g.at(0, 0), g.at(1, 1)), left);
    // (1, 0) and (2, 1) are opposite corners of the right face with no edge between them, so the
    // search must look at whole faces and not just at neighbouring vertices.
    EXPECT_EQ(g.at(1, 0)->adjacent(g.at(2, 1)), right);
    EXPECT_EQ(g.at(1, 1)->adjacent(g.at(0, 0)), left);
    EXPECT_FALSE(TopoMeshVertex::adjacent(g.at(0, 0), g.at(2, 1)));
    EXPECT_FALSE(TopoMeshVertex::adjacent(g.at(0, 0), TopoMeshVertex()));
}

TEST(TopoMeshStorageTest, StaleHandleIsCaughtBySanitizer) {
#if defined(__SANITIZE_ADDRESS__)
    // The threadsafe style runs the test program afresh for the child process instead of
    // continuing from a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto useAfterDelete = [] {
        TopoMesh m;
        TopoMeshVertex const v = m.allocVertex(Point(1, 2, 3));
        m.deleteVertex(v);
        // volatile keeps the compiler from dropping a read whose result is unused; without the
        // read there would be nothing to report.
        volatile double x = v->point().x;
        (void)x;
    };
    // AddressSanitizer uses this wording for memory that the program poisoned itself. The deleted
    // record's memory stays with the mesh for reuse, so a heap-use-after-free report is not what
    // is expected.
    EXPECT_DEATH(useAfterDelete(), "use-after-poison");
#else
    GTEST_SKIP() << "only meaningful with AddressSanitizer";
#endif
}

TEST(TopoMeshIteratorTest, RotatesForwardAroundInnerVertex) {
    TopoMesh m;
    Fan const fan = makeFan(m, 5, true);
    std::string const before = snapshot(m);
    TopoMeshEdge const own = fan.c->edge();
    vxGeom::TopoMeshEdgeVertexIterator it(fan.c);
    std::vector<TopoMeshVertex> ring;
    for (; it.valid(); it.next()) {
        EXPECT_EQ(it.get()->origin(), fan.c);
        ring.push_back((*it)->destination());
    }
    // From the own edge c->r[k] the walk goes r[k], r[k+1], ... once around.
    ASSERT_EQ(ring.size(), 5u);
    // The test does not assume which spoke is the centre's own edge. It looks up where the walk
    // starts and compares from there: with k0 = 2 the expected order is rim 2, 3, 4, 0, 1.
    std::size_t const k0 =
        static_cast<std::size_t>(std::find(fan.rim.begin(), fan.rim.end(), own->destination()) - fan.rim.begin());
    for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(ring[k], fan.rim[(k0 + k) % 5]);
    EXPECT_EQ(fan.c->valence(), 5);
    EXPECT_FALSE(fan.c->onBoundary());
    // resetFirstEdge keeps the start of a closed fan.
    it.resetFirstEdge();
    // The iterator had run past its end, so the reset also has to bring it back to a usable
    // position.
    EXPECT_EQ(it.get(), own);
    EXPECT_EQ(snapshot(m), before); // iterating changes nothing
}

TEST(TopoMeshIteratorTest, BoundaryVertexStartsAtItsBoundaryHalfEdge) {
    TopoMesh m;
    Fan const fan = makeFan(m, 3, false);
    vxGeom::TopoMeshEdgeVertexIterator it;
    it.reset(fan.c);
    std::vector<TopoMeshVertex> ring;
    // next() returns the half-edge it moves to, and null at the end, so it can drive the loop
    // without valid().
    for (TopoMeshEdge h = it.get(); h; h = it.next()) ring.push_back(h->destination());
    // Three triangles give three half-edges leaving the centre. rim[3] is missing because the only
    // half-edge between it and the centre runs inwards.
    EXPECT_EQ(ring, (std::vector<TopoMeshVertex>{fan.rim[0], fan.rim[1], fan.rim[2]}));
    EXPECT_FALSE(it.valid());
    // resetFirstEdge restarts at the outgoing boundary half-edge.
    it.resetFirstEdge();
    EXPECT_EQ(it.get(), fan.c->edge());
    EXPECT_FALSE(it.get()->twin());
    // The boundary vertex has one neighbour more than its valence: the last prev's origin.
    EXPECT_EQ(fan.c->valence(), 3);
    TopoMeshEdge last;
    // The walk stops on the half-edge to rim[2]. The one before it in the same triangle comes in
    // from rim[3] and has no twin, which is how the remaining neighbour is reached.
    for (it.resetFirstEdge(); it.valid(); it.next()) last = it.get();
    EXPECT_EQ(last->prev()->origin(), fan.rim[3]);
    EXPECT_FALSE(last->prev()->twin());
    // Rim vertices: valence 1 at both ends, 2 inside; an isolated vertex has none.
    EXPECT_EQ(fan.rim[0]->valence(), 1);
    EXPECT_EQ(fan.rim[1]->valence(), 2);
    EXPECT_EQ(fan.rim[3]->valence(), 1);
    TopoMeshVertex const lone = m.allocVertex(Point(5, 5, 5));
    EXPECT_EQ(lone->valence(), 0);
    // A vertex without half-edges does not count as a boundary vertex, so onBoundary() being false
    // does not mean that faces surround it.
    EXPECT_FALSE(lone->onBoundary());
    it.reset(lone);
    EXPECT_FALSE(it.valid());
}

TEST(TopoMeshIteratorTest, BoundaryIteratorWalksLoopBothWays) {
    TopoMesh m;
    Grid const g = makeGrid(m, 3, 2, false);
    std::string const before = snapshot(m);
    // Boundary half-edges run counter-clockwise around the grid.
    std::vector<TopoMeshVertex> const loop{g.at(0, 0), g.at(1, 0), g.at(2, 0), g.at(3, 0), g.at(3, 1),
                                           g.at(3, 2), g.at(2, 2), g.at(1, 2), g.at(0, 2), g.at(0, 1)};
    // With true the walk follows the direction of the half-edges. The loop has 2 * (3 + 2) = 10 of
    // them, one for each vertex listed.
    vxGeom::TopoMeshBoundaryIterator it(g.at(0, 0), true);
    for (std::size_t k = 0; k < loop.size(); ++k) {
        TopoMeshEdge const h = it.nextEdge();
        ASSERT_TRUE(h);
        EXPECT_FALSE(h->twin());
        EXPECT_EQ(h->origin(), loop[k]);
        EXPECT_EQ(h->destination(), loop[(k + 1) % loop.size()]);
    }
    EXPECT_EQ(it.nextEdge(), it.first()); // cyclic

    it.reset(g.at(0, 0), false);
    for (std::size_t k = 0; k < loop.size(); ++k) {
        TopoMeshEdge const h = it.nextEdge();
        ASSERT_TRUE(h);
        // Walking backwards, the first half-edge arrives at (0, 0), which is loop[10 % 10], the
        // second at loop[9], which is (0, 1), and so on down the list.
        EXPECT_EQ(h->destination(), loop[(loop.size() - k) % loop.size()]);
    }
    EXPECT_EQ(it.nextEdge(), it.first());

    // Started from a half-edge.
    it.reset(TopoMesh::findEdge(g.at(3, 1), g.at(3, 2)));
    // The first nextEdge() gives the starting half-edge itself; only the second call moves on.
    EXPECT_EQ(it.nextEdge()->origin(), g.at(3, 1));
    EXPECT_EQ(it.nextEdge()->origin(), g.at(3, 2));

    TopoMeshEdge prev, next;
    ASSERT_TRUE(vxGeom::TopoMeshBoundaryIterator::getPrevNextEdges(g.at(1, 0), prev, next));
    EXPECT_EQ(prev, TopoMesh::findEdge(g.at(0, 0), g.at(1, 0)));
    EXPECT_EQ(next, TopoMesh::findEdge(g.at(1, 0), g.at(2, 0)));
    // prev and next still hold the half-edges of the call before, so a failing call has to set
    // both to null for the next check to pass.
    EXPECT_FALSE(vxGeom::TopoMeshBoundaryIterator::getPrevNextEdges(g.at(1, 1), prev, next));
    EXPECT_FALSE(prev || next);

    // Nothing to walk from an inner vertex or an inner half-edge.
    it.reset(g.at(1, 1));
    EXPECT_FALSE(it.nextEdge());
    // This half-edge lies between two cells and has a twin, so it belongs to no boundary loop.
    it.reset(TopoMesh::findEdge(g.at(1, 0), g.at(1, 1)));
    EXPECT_FALSE(it.nextEdge());
    EXPECT_EQ(snapshot(m), before);
}

// ---------------------------------------------------------------------------------------------
// Notices

namespace {
// Stands in for an observer and keeps the last notice, so that both the number of deliveries and
// their content can be checked.
struct NoticeCounter {
    int count = 0;
    // -1 differs from 0, the type expected after the last notice, so a notice that never arrived
    // could not pass for that one.
    int lastType = -1;
    TopoMesh* lastMesh = nullptr;
    void onModified(vxGeom::TopoMeshModification const& mod) {
        ++count;
        lastType = mod.type;
        lastMesh = mod.mesh;
    }
};
} // namespace

TEST(TopoMeshNoticeTest, ModifiedReachesObservers) {
    TopoMesh m;
    m.modified({&m, vxGeom::TopoMeshModification::Connectivity}); // nobody listens: nothing happens
    NoticeCounter counter;
    m.modifiedSignal().connect(&counter, &NoticeCounter::onModified);
    // Editing operations send nothing themselves.
    Grid const g = makeGrid(m, 1, 1, true);
    // Building the grid and splitting an edge both change the mesh while the counter is connected,
    // yet the count must stay 0: callers announce their changes through modified() themselves.
    m.subdivideEdge(m.firstEdge(), Point(0.5, 0, 0));
    EXPECT_EQ(counter.count, 0);
    m.modified({&m, vxGeom::TopoMeshModification::Connectivity});
    m.modified(vxGeom::TopoMeshModification{&m, vxGeom::TopoMeshModification::Positions});
    EXPECT_EQ(counter.count, 2);
    // The last notice sent was Positions, so 0 is that type's value and the earlier Connectivity
    // notice has been overwritten.
    EXPECT_EQ(counter.lastType, 0);
    EXPECT_EQ(counter.lastMesh, &m);
    // The signal was given the counter's address, so the counter is disconnected before it goes
    // out of scope. The notice sent next must leave the count at 2.
    m.modifiedSignal().removeInstance(&counter);
    m.modified({&m, 1});
    EXPECT_EQ(counter.count, 2);
    (void)g;
}
