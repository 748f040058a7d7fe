// Array meshes, tables and small geometry records of the platform layer.

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "lattix/Array.h"
#include "lattix/ArrayOfSets.h"
#include "lattix/BitVector.h"
#include "lattix/BoundingBox.h"
#include "lattix/CompactMesh.h"
#include "lattix/DebugChannel.h"
#include "lattix/Frustum.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/MeshCoord.h"
#include "lattix/MeshSequence.h"
#include "lattix/MeshSubset.h"
#include "lattix/Remap.h"
#include "lattix/Sphere.h"

using namespace vxGeom;

namespace {

// A unit square of two triangles (0 1 2) and (0 2 3) in the z = 0 plane.
CompactMesh makeSquare() {
    // Both triangles run counter-clockwise seen from +z and share the edge between vertices 0 and
    // 2. Tests below rely on these exact corners and indices, among them the MeshCoord numbers.
    CompactMesh m(4, 2);
    MeshVertex* v = m.getVertices();
    v[0] = {0, 0, 0};
    v[1] = {1, 0, 0};
    v[2] = {1, 1, 0};
    v[3] = {0, 1, 0};
    m.getTriangles()[0] = {0, 1, 2};
    m.getTriangles()[1] = {0, 2, 3};
    return m;
}

} // namespace

TEST(LattixArray, ResizeKeepsLeadingEntriesAndZeroesNewOnes) {
    Array<int> a(3, 7);
    a.resize(5);
    EXPECT_EQ(a.size(), 5);
    EXPECT_EQ(a[2], 7);
    EXPECT_EQ(a[3], 0);
    a.resize(2);
    a.resize(4);
    EXPECT_EQ(a[1], 7);
    // This slot held 7 before the array shrank to 2. Growing must clear it again rather than
    // uncover the old value.
    EXPECT_EQ(a[2], 0);
    // A negative size acts as zero, and an empty array has no block to point to.
    a.resize(-3);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.data(), nullptr);

    Array<int> b(2, 1);
    a.swap(b);
    EXPECT_EQ(a.size(), 2);
    EXPECT_TRUE(b.empty());
}

TEST(LattixBitVector, WordsCountAndResize) {
    BitVector bits(70);
    // 70 bits need three words of 32, with only 6 bits used in the last.
    EXPECT_EQ(bits.numWords(), 3);
    bits.setBit(0);
    bits.setBit(33);
    bits.setBit(69);
    bits.setBit(33); // twice: counted once
    EXPECT_EQ(bits.count(), 3);
    // Bit i lives in word i / 32 at position i % 32.
    EXPECT_EQ(bits.getWords()[0], 1u);
    // Bit 33 is bit 1 of word 1, which gives the value 2; bit 69 is bit 5 of word 2.
    EXPECT_EQ(bits.getWords()[1], 2u);
    EXPECT_EQ(bits.getWords()[2], 1u << 5);
    EXPECT_TRUE(bits.testBit(33));
    EXPECT_FALSE(bits.testBit(34));

    bits.clearBit(0);
    // The count is kept alongside the bits, so clearing a bit that is already clear must not lower
    // it a second time.
    bits.clearBit(0);
    EXPECT_EQ(bits.count(), 2);
    // The result tells whether the call changed the bit: 33 was already set, 1 was not.
    EXPECT_FALSE(bits.testAndSetBit(33));
    EXPECT_TRUE(bits.testAndSetBit(1));

    // Shrinking drops the bits beyond the size from the count and from the last word.
    bits.resize(34);
    // Bits 1, 33 and 69 were set, and only 69 lies beyond the new size.
    EXPECT_EQ(bits.count(), 2);
    EXPECT_EQ(bits.numWords(), 2);
    // Valid bits are now 0 to 32, so bit 33 goes although its word stays. It must be cleared in
    // the word itself, or growing would bring it back.
    bits.resize(33);
    EXPECT_EQ(bits.count(), 1);
    EXPECT_EQ(bits.getWords()[1], 0u);
    // Growing again brings no old bit back.
    bits.resize(70);
    EXPECT_FALSE(bits.testBit(33));
    EXPECT_EQ(bits.count(), 1);

    bits.setBits();
    EXPECT_EQ(bits.count(), 70);
    // Setting everything leaves the unused high bits of the last word clear: 70 - 64 = 6 bits, the
    // value 63.
    EXPECT_EQ(bits.getWords()[2], (1u << 6) - 1u);
    bits.clearBits();
    EXPECT_EQ(bits.count(), 0);
    EXPECT_EQ(bits.size(), 70);
}

TEST(LattixRemap, ResizeSequentialAndDeleteMap) {
    Remap r(3, 3);
    // -1 marks an entry that maps to nothing, and a new map holds nothing else.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r(i), -1);
    r.setSequential();
    // The arguments are the new domain and range sizes. The three sequential entries survive and
    // the two added ones start unmapped.
    r.resize(5, 4);
    EXPECT_EQ(r.getDomainSize(), 5);
    EXPECT_EQ(r.getRangeSize(), 4);
    EXPECT_EQ(r(2), 2);
    EXPECT_EQ(r(3), -1);
    EXPECT_EQ(r(4), -1);

    BitVector deleted(6);
    deleted.setBit(1);
    deleted.setBit(4);
    // The map is rebuilt from the bits alone: the domain becomes their number, 6, and the range
    // the number of survivors, 4. Deleted entries 1 and 4 get -1, and the rest are numbered
    // upwards without gaps.
    r.setDeleteMap(deleted);
    std::vector<int> got;
    for (int i = 0; i < r.getDomainSize(); ++i) got.push_back(r(i));
    EXPECT_EQ(got, (std::vector<int>{0, -1, 1, 2, -1, 3}));
    EXPECT_EQ(r.getRangeSize(), 4);
}

TEST(LattixArrayOfSets, FillerLayoutAndPairs) {
    ArrayOfSets sets(3, 4);
    EXPECT_EQ(sets.numSets(), 3);
    EXPECT_EQ(sets.getOffsets()[3], 4); // closing offset in place
    // A set runs from its own offset to the next one. With the offsets 0 1 1 4, set 0 has one
    // member, set 1 none and set 2 three. The filler writes only the first three, as the closing
    // one is already there.
    int* o = sets.getOffsets();
    o[0] = 0;
    o[1] = 1;
    o[2] = 1;
    int* m = sets.getMembers();
    m[0] = 9;
    m[1] = 5;
    m[2] = 6;
    m[3] = 7;
    EXPECT_EQ(sets.setSize(0), 1);
    EXPECT_EQ(sets.setSize(1), 0);
    EXPECT_EQ(sets.setSize(2), 3);
    EXPECT_EQ(sets.members(2)[2], 7);

    // Members keep the pairs' order; pairs naming no set are skipped.
    int const pairs[] = {2, 10, 0, 11, 2, 12, 5, 99, -1, 98, 0, 13};
    // The second argument counts pairs, not ints, and each pair is a set followed by a member. Of
    // the six, (5,99) and (-1,98) are dropped and four members remain. The earlier content is
    // replaced.
    sets.assignFromPairs(3, 6, pairs);
    EXPECT_EQ(sets.numMembers(), 4);
    ASSERT_EQ(sets.setSize(0), 2);
    EXPECT_EQ(sets.members(0)[0], 11);
    EXPECT_EQ(sets.members(0)[1], 13);
    EXPECT_EQ(sets.setSize(1), 0);
    ASSERT_EQ(sets.setSize(2), 2);
    EXPECT_EQ(sets.members(2)[0], 10);
    EXPECT_EQ(sets.members(2)[1], 12);

    // The adjacency takes its content out of the sets and leaves them empty. The set index becomes
    // the vertex and the members its triangles.
    MeshAdjTris adj(sets);
    EXPECT_EQ(sets.numSets(), 0);
    EXPECT_EQ(adj.numVertices(), 3);
    EXPECT_EQ(adj.numTris(2), 2);
    EXPECT_EQ(adj.triIndices(0)[1], 13);
    MeshAdjTris other;
    other.swap(adj);
    EXPECT_EQ(adj.numVertices(), 0);
    EXPECT_EQ(other.numTris(0), 2);
}

TEST(LattixMeshAdjVertices, TakesOverBlocks) {
    // Vertex 0: neighbours 1, 2; vertex 1: none; vertex 2: neighbour 0.
    int* offsets = new int[3]{0, 3, 4};
    // Each offset leads to a count followed by that many neighbours: 2 1 2 at offset 0, 0 at
    // offset 3 and 1 0 at offset 4. A vertex without neighbours still needs its zero count.
    int* data = new int[6]{2, 1, 2, 0, 1, 0};
    // Both arrays come from new[] and now belong to adj, so the test must not delete them. The 2
    // is the largest neighbour count, that of vertex 0.
    MeshAdjVertices adj(3, 2, offsets, data);
    EXPECT_EQ(adj.numVertices(), 3);
    EXPECT_EQ(adj.maxCount(), 2);
    EXPECT_EQ(adj.numNeighbours(0), 2);
    EXPECT_EQ(adj.neighbours(0)[1], 2);
    EXPECT_EQ(adj.numNeighbours(1), 0);
    EXPECT_EQ(adj.numNeighbours(2), 1);
    EXPECT_EQ(adj.neighbours(2)[0], 0);
    MeshAdjVertices empty;
    empty.swap(adj);
    EXPECT_EQ(adj.numVertices(), 0);
    EXPECT_EQ(empty.numNeighbours(0), 2);
}

TEST(LattixMeshSequence, StartsFollowTheirBuffers) {
    MeshSequence seq(std::vector<std::vector<int>>{{1, 2, 3}, {}, {4, 5}});
    EXPECT_EQ(seq.size(), 3);
    EXPECT_EQ(seq.numIndices(), 5);
    EXPECT_TRUE(seq.starts.empty()); // computed on first request only
    int* const* starts = seq.getStarts();
    EXPECT_EQ(starts[0], seq.indices.data());
    EXPECT_EQ(starts[1], seq.indices.data() + 3);
    // An empty sequence takes no room in the shared buffer, so sequences 1 and 2 start at the same
    // address.
    EXPECT_EQ(starts[2], seq.indices.data() + 3);
    EXPECT_EQ(seq.getSequence(2)[1], 5);
    EXPECT_TRUE(seq.userData.empty());

    // A copy points into its own buffer.
    MeshSequence copy(seq);
    // The starts are raw pointers into the indices. Copying them over as they are would leave the
    // copy reading the buffer of seq.
    EXPECT_EQ(copy.getSequence(0), copy.indices.data());
    EXPECT_NE(copy.getSequence(0), seq.getSequence(0));

    // Swapping keeps the starts valid on both sides.
    MeshSequence other(std::vector<std::vector<int>>{{7}});
    // Requesting the starts first makes both sides hold computed pointers when they are swapped,
    // which is the case worth testing.
    other.getStarts();
    seq.swap(other);
    EXPECT_EQ(seq.size(), 1);
    EXPECT_EQ(seq.getSequence(0)[0], 7);
    EXPECT_EQ(other.getSequence(2)[0], 4);

    // After the indices move, the starts are recomputed.
    other.indices.reserve(1000);
    // Reserving moves the buffer, so pointers computed earlier would dangle. Sequence 2 starts at
    // 3, since the three indices before it all belong to sequence 0.
    EXPECT_EQ(other.getSequence(2), other.indices.data() + 3);

    MeshSequenceShort shorts(std::vector<std::vector<std::uint16_t>>{{65535, 1}, {2}});
    // 65535 is the largest 16-bit index and must not come back as -1.
    EXPECT_EQ(shorts.getSequence(0)[0], 65535);
    EXPECT_EQ(shorts.getSequence(1)[0], 2);

    MeshBoundaries loops;
    MeshSequence found(std::vector<std::vector<int>>{{0, 1, 2}, {5, 6, 7, 8}});
    // The loops are filled by swapping a finished sequence in.
    loops.getSequence().swap(found);
    ASSERT_EQ(loops.size(), 2);
    EXPECT_EQ(loops.getLength(1), 4);
    EXPECT_EQ(*loops.getStart(1), 5);
    EXPECT_EQ(loops.getEnd(1) - loops.getStart(1), 4);
    // An end points one past the last index, which is where the next loop starts in the shared
    // buffer.
    EXPECT_EQ(loops.getEnd(0), loops.getStart(1));
}

TEST(LattixCompactMesh, ArraysResizeAndAttributes) {
    CompactMesh m = makeSquare();
    EXPECT_EQ(m.getNumVertices(), 4);
    EXPECT_EQ(m.getNumTriangles(), 2);
    EXPECT_FALSE(m.hasNormals());
    EXPECT_EQ(m.getNormals(), nullptr);
    EXPECT_EQ(m.getUVs(), nullptr);
    EXPECT_EQ(m.getTriangleNormals(), nullptr);
    EXPECT_FALSE(m.hasPolygons());
    EXPECT_FALSE(m.hasStripsOrFans());
    // The vertices themselves are attribute 0, so even a plain mesh reports one. The optional
    // arrays stay null until allocated.
    EXPECT_EQ(m.getNumAttributes(), 1);
    EXPECT_EQ(m.getAttributes(0)->getName(), PointMesh::VerticesName);
    EXPECT_EQ(m.getAttributes(1), nullptr);

    m.allocNormalArray()[3] = {0, 0, 1};
    m.allocUVArray()[2] = {0.5f, 0.25f};
    MeshAttributes* w = m.allocAttributes("W", 1);
    ASSERT_NE(w, nullptr);
    w->getData()[1] = 2.0f;
    // Vertices, normals, UVs and "W" make four: the built-in arrays are counted together with the
    // named ones.
    EXPECT_EQ(m.getNumAttributes(), 4);
    // The names of the built-in arrays are reserved. The request fails with null and changes
    // nothing, whatever element width is asked for.
    EXPECT_EQ(m.allocAttributes(PointMesh::VerticesName, 2), nullptr);
    EXPECT_EQ(m.allocAttributes(PointMesh::NormalsName, 4), nullptr);
    EXPECT_FALSE(m.deleteAttributes(PointMesh::VerticesName));

    // Every per-vertex array follows the vertex count and keeps its leading entries.
    m.setNumVertices(6);
    EXPECT_EQ(m.getNormals()[3], (MeshNormal{0, 0, 1}));
    EXPECT_EQ(m.getNormals()[5], (MeshNormal{}));
    EXPECT_EQ(m.getUVs()[2], (MeshUV{0.5f, 0.25f}));
    EXPECT_EQ(m.getAttributes("W")->getNumElements(), 6);
    EXPECT_EQ(m.getAttributes("W")->getData()[1], 2.0f);
    EXPECT_EQ(m.getVertices()[2], (MeshVertex{1, 1, 0}));

    // The selection is sized by hand here. Once it covers the vertices, lowering the vertex count
    // cuts it too, and the selected vertex 5 drops out of its count.
    m.getSelectedVertices().resize(6);
    m.getSelectedVertices().setBit(5);
    m.setNumVertices(5);
    EXPECT_EQ(m.getSelectedVertices().size(), 5);
    EXPECT_EQ(m.getSelectedVertices().count(), 0);

    m.allocTriangleNormalArray();
    m.setNumTriangles(3);
    EXPECT_EQ(m.getTriangles()[1], (MeshTriangle{0, 2, 3}));
    EXPECT_EQ(m.getTriangles()[2], (MeshTriangle{0, 0, 0}));
    // Changing the number of triangles keeps their normals allocated, unlike copyTriangles below,
    // which discards them.
    ASSERT_NE(m.getTriangleNormals(), nullptr);
    // New triangles make the old triangle normals meaningless.
    int const tris[] = {0, 1, 2};
    m.copyTriangles(tris, 1);
    EXPECT_EQ(m.getNumTriangles(), 1);
    EXPECT_FALSE(m.hasTriangleNormals());

    // The corners of all polygons lie one after another: 3 + 4 = 7, so the last corner is at index
    // 6.
    int const counts[] = {3, 4};
    int const corners[] = {0, 1, 2, 0, 2, 3, 4};
    ASSERT_TRUE(m.setPolygons(2, counts, corners));
    EXPECT_EQ(m.getNumPolygons(), 2);
    EXPECT_EQ(m.getNumPolygonCorners(), 7);
    EXPECT_EQ(m.getPolygonCorners()[6], 4);
    int const bad[] = {3, -1};
    // A negative count rejects the whole call, and the polygons set before stay, still with 7
    // corners.
    EXPECT_FALSE(m.setPolygons(2, bad, corners));
    EXPECT_EQ(m.getNumPolygonCorners(), 7);

    m.freeNormalArray();
    EXPECT_FALSE(m.hasNormals());
    EXPECT_TRUE(m.hasUVs());
    m.clear();
    EXPECT_EQ(m.getNumVertices(), 0);
    EXPECT_EQ(m.getNumTriangles(), 0);
    // Clearing removes the optional arrays, but the vertex attribute stays, now with no elements.
    EXPECT_EQ(m.getNumAttributes(), 1);
    EXPECT_FALSE(m.hasUVs());
    EXPECT_FALSE(m.hasPolygons());
}

namespace {
// Each modification notice adds one entry to both vectors, so the same index in types and normals
// describes the same notice. Deletions are only counted.
struct NoticeLog {
    std::vector<int> types;
    std::vector<bool> normals;
    int deleted = 0;
    void onModified(MeshModification const& m) {
        types.push_back(m.getType());
        normals.push_back(m.isModified(MeshModification::Normals));
    }
    void onDeleted(PointMesh const*) { ++deleted; }
};
} // namespace

TEST(LattixCompactMesh, CopySwapAndNoticesKeepObserversInPlace) {
    // Declared before the meshes so that it is destroyed after them: their signals hold its
    // address.
    NoticeLog log;
    CompactMesh a = makeSquare();
    a.allocNormalArray();
    a.modifiedSignal().connect(&log, &NoticeLog::onModified);

    // A copy is deep and has no observers.
    CompactMesh b(a);
    b.getVertices()[0] = {9, 9, 9};
    b.getNormals()[0] = {1, 0, 0};
    EXPECT_EQ(a.getVertices()[0], (MeshVertex{0, 0, 0}));
    // The new normals of a start at zero, so a changed value here would mean that both meshes
    // share the array.
    EXPECT_EQ(a.getNormals()[0], (MeshNormal{0, 0, 0}));
    EXPECT_FALSE(b.modifiedSignal().isConnected());

    MeshModification change(b, 2);
    change.normalsModified();
    b.modified(change);
    // The observer was connected to a only, so a notice sent through b must not reach the log.
    EXPECT_TRUE(log.types.empty());

    // Swapping exchanges data only.
    CompactMesh::swap(a, b);
    // The data has changed sides while the connection still belongs to the object a. Observers
    // therefore keep watching the same mesh object, whatever it holds.
    EXPECT_EQ(a.getVertices()[0], (MeshVertex{9, 9, 9}));
    EXPECT_EQ(b.getVertices()[0], (MeshVertex{0, 0, 0}));
    EXPECT_TRUE(a.modifiedSignal().isConnected());
    EXPECT_FALSE(b.modifiedSignal().isConnected());

    auto remap = vx::makeReference<Remap>(4, 4);
    // Only the vertices are renumbered, so the triangle map is null. Receivers have to allow for
    // either map being absent.
    MeshModification renumbered(a, 1, MeshRemap(remap, nullptr));
    a.modified(renumbered);
    a.modified(MeshModification(a, 2).normalsModified());
    // Notices arrive in the order they were sent, each with its own flags: only the second one
    // marked the normals.
    EXPECT_EQ(log.types, (std::vector<int>{1, 2}));
    EXPECT_EQ(log.normals, (std::vector<bool>{false, true}));
    EXPECT_EQ(renumbered.getRemap()->getVertexMap(), remap.get());
    EXPECT_EQ(renumbered.getRemap()->getTriangleMap(), nullptr);

    // Assignment copies data and leaves the observers where they were.
    a = b;
    // The earlier swap left the untouched square in b, so the 9 9 9 in a is overwritten.
    EXPECT_EQ(a.getVertices()[0], (MeshVertex{0, 0, 0}));
    EXPECT_TRUE(a.modifiedSignal().isConnected());

    // A move takes the data and leaves an empty mesh that keeps its observers.
    CompactMesh source = makeSquare();
    source.modifiedSignal().connect(&log, &NoticeLog::onModified);
    CompactMesh target(std::move(source));
    EXPECT_EQ(target.getNumTriangles(), 2);
    EXPECT_EQ(source.getNumVertices(), 0);
    // The emptied source is still a usable mesh, with its vertex attribute in place.
    EXPECT_EQ(source.getNumAttributes(), 1);
    EXPECT_FALSE(target.modifiedSignal().isConnected());
    EXPECT_TRUE(source.modifiedSignal().isConnected());

    {
        auto owned = vx::makeReference<CompactMesh>(makeSquare());
        owned->deletedSignal().connect(&log, &NoticeLog::onDeleted);
        auto other = owned;
        owned = nullptr;
        // The second reference keeps the mesh alive after the first is dropped. It goes at the end
        // of the block, and only then is the deletion reported, once.
        EXPECT_EQ(log.deleted, 0);
    }
    EXPECT_EQ(log.deleted, 1);
}

TEST(LattixMeshSubset, Lists) {
    MeshSubset s;
    int const v[] = {3, 1, 2};
    int const t[] = {5};
    s.setVertices(v, 3);
    s.setTriangles(t, 1);
    EXPECT_EQ(s.getNumVertices(), 3);
    // The list keeps the order it was given and is not sorted.
    EXPECT_EQ(s.getVertex(0), 3);
    EXPECT_EQ(s.getNumTriangles(), 1);
    EXPECT_EQ(s.getTriangles()[0], 5);
}

TEST(LattixBoundingBox, EmptyExtendAndTests) {
    BoundingBox box;
    EXPECT_TRUE(box.isEmpty());
    // Entries 0 to 2 are the minima and 3 to 5 the maxima. Starting them inside out lets the first
    // point become both bounds without a special case, but the diagonal has to test for emptiness
    // to give 0.
    EXPECT_EQ(box[0], FLT_MAX);
    EXPECT_EQ(box[5], -FLT_MAX);
    EXPECT_EQ(box.diagonalLength(), 0.0f);

    BoundingBox other(0, 0, 0, 1, 1, 1);
    EXPECT_FALSE(box.intersects(other));
    EXPECT_FALSE(other.intersects(box));
    box.extend(BoundingBox()); // an empty box adds nothing
    EXPECT_TRUE(box.isEmpty());

    box.extend(vxLinear::PointFlt(1, 2, 3));
    EXPECT_FALSE(box.isEmpty());
    // A box around a single point has no size but is not empty.
    EXPECT_EQ(box, BoundingBox(1, 2, 3, 1, 2, 3));
    box.extend(vxLinear::PointFlt(-1, 2, 5));
    EXPECT_EQ(box, BoundingBox(-1, 2, 3, 1, 2, 5));
    box.extend(other);
    EXPECT_EQ(box, BoundingBox(-1, 0, 0, 1, 2, 5));
    // The sides are 2, 2 and 5.
    EXPECT_FLOAT_EQ(box.diagonalLength(), std::sqrt(4.0f + 4.0f + 25.0f));

    // Closed boxes: touching counts.
    EXPECT_TRUE(other.intersects(BoundingBox(1, 1, 1, 2, 2, 2)));
    EXPECT_FALSE(other.intersects(BoundingBox(1.01f, 0, 0, 2, 1, 1)));
    EXPECT_TRUE(other.contains(vxLinear::PointFlt(1, 0, 0.5f)));
    EXPECT_FALSE(other.contains(vxLinear::PointFlt(1, 0, 1.5f)));
    EXPECT_TRUE(box.contains(other));
    EXPECT_FALSE(other.contains(box));
    // Only the distance outside the box counts on each axis: 2 in x, 0 in y and 1 in z give 4 + 1
    // = 5. The result is squared.
    EXPECT_FLOAT_EQ(other.distance2(vxLinear::PointFlt(3, 0.5f, -1)), 5.0f);
    EXPECT_EQ(other.distance2(vxLinear::PointFlt(0.5f, 0.5f, 0.5f)), 0.0f);

    BoundingBox flat(0, 0, 0, 4, 2, 0);
    // The box grows about its centre (2, 1, 0) until each side matches the longest, 4: y runs from
    // 1 - 2 to 1 + 2 and z from -2 to 2.
    flat.extendToCube();
    EXPECT_EQ(flat, BoundingBox(0, -1, -2, 4, 3, 2));
}

TEST(LattixMeshCoord, InvalidAndEvaluate) {
    MeshCoord c;
    EXPECT_FALSE(c.valid());
    EXPECT_EQ(c.triangle, -1);
    EXPECT_EQ(c.weights[0], 0.0);
    CompactMesh m = makeSquare();
    // An invalid coordinate evaluates to a default point instead of indexing the triangles with
    // -1.
    EXPECT_EQ(c.evaluate(m), vxLinear::Point());

    // The weights belong to the corners in order, so x = 0.25 * 1 and y = 0.25 * 1 + 0.25 * 1.
    c = MeshCoord(1, 0.5, 0.25, 0.25);
    vxLinear::Point const p = c.evaluate(m);
    // Corners of triangle 1: (0 0 0), (1 1 0), (0 1 0).
    EXPECT_DOUBLE_EQ(p.x, 0.25);
    EXPECT_DOUBLE_EQ(p.y, 0.5);
    // The square has two triangles, so index 7 is treated like an invalid coordinate.
    EXPECT_EQ(MeshCoord(7, 1, 0, 0).evaluate(m), vxLinear::Point());
}

TEST(LattixFrustum, PlanesFaceOutwards) {
    // A truncated pyramid looking down -z: near face at z = -1 (half size 1), far at z = -10 (5).
    vxLinear::Point const c[8] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                  {-5, -5, -10}, {5, -5, -10}, {5, 5, -10}, {-5, 5, -10}};
    // The corners are the near face followed by the far face, both in the same order around. Plane
    // 0 is the near face, 1 the far face and 2 the bottom side.
    Frustum f(c);
    vxLinear::Point const inside(0, 0, -5);
    for (int i = 0; i < 6; ++i) EXPECT_LT(f.getPlane(i).signedDistance(inside), 0.0) << "plane " << i;
    EXPECT_TRUE(vxLinear::isAbove({0, 0, 0}, f.getPlane(0)));     // in front of the near face
    EXPECT_TRUE(vxLinear::isAbove({0, 0, -11}, f.getPlane(1)));   // behind the far face
    EXPECT_TRUE(vxLinear::isAbove({0, -4.9, -5}, f.getPlane(2))); // below the bottom side (y = -2.78 at z = -5)
    // At z = -5 the half size is 1 + 4 * 4 / 9 = 2.78, so y = -2.5 is still inside.
    EXPECT_FALSE(vxLinear::isAbove({0, -2.5, -5}, f.getPlane(2)));
    EXPECT_DOUBLE_EQ(f.getVector().z, -1.0);
    vxLinear::Line const ray = f.getRay();
    EXPECT_EQ(ray.origin, vxLinear::Point(0, 0, -1));
    // The ray starts at the centre of the near face and its direction has unit length, so a
    // parameter of 9 leads from z = -1 to the far face at -10.
    EXPECT_DOUBLE_EQ(ray.eval(9.0).z, -10.0);

    // A pyramid (near face shrunk to the apex) still has outward side planes.
    vxLinear::Point const p[8] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
                                  {-5, -5, -10}, {5, -5, -10}, {5, 5, -10}, {-5, 5, -10}};
    Frustum pyramid(p);
    for (int i = 1; i < 6; ++i) EXPECT_LT(pyramid.getPlane(i).signedDistance(inside), 0.0) << "plane " << i;
    // Four coinciding corners define no plane, so the near plane is marked invalid and the loop
    // above starts at 1. Code that tests all six planes has to check for this.
    EXPECT_FALSE(pyramid.getPlane(0).isValid());

    Sphere s({1, 2, 3}, 4);
    EXPECT_EQ(s.center, vxLinear::Point(1, 2, 3));
    EXPECT_EQ(s.radius, 4.0);
}

TEST(LattixDebugChannel, OneChannelForTheProcess) {
    EXPECT_EQ(&debugChannel(), &debugChannel());
    // The capture has to exist before the print, as it collects what the channel writes from here
    // on.
    vxOS::DebugCapture capture(debugChannel());
    debugChannel().print("MeshAdjTris: %d vertices %d triangles %f\n", 4, 2, 0.5);
    EXPECT_EQ(capture.text(), "MeshAdjTris: 4 vertices 2 triangles 0.500000\n");
}
