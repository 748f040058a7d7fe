// The tiling-plane node: edit propagation, undo and redo, its guards, levels, layers and the
// stored form.
#include "RepeatsheetFixture.h"

using kelvane::Vector;

namespace {

// Compares exactly, without a tolerance. The size check comes first because the loop indexes
// expected by mesh vertex; when it fails it ends this helper, not the calling test.
void expectPositions(kelvane::Mesh const& mesh, std::vector<Vector> const& expected) {
    ASSERT_EQ(mesh.VertexCount(), static_cast<int>(expected.size()));
    // Counts every mismatch but prints only the first five, so a broken propagation on a large
    // grid stays readable; the final check reports the total.
    int wrong = 0;
    for (int v = 0; v < mesh.VertexCount(); ++v)
        if (mesh.VertexPosition(v) != expected[v] && ++wrong <= 5)
            ADD_FAILURE() << "vertex " << v << " at (" << mesh.VertexPosition(v).x << ", " << mesh.VertexPosition(v).y
                          << ", " << mesh.VertexPosition(v).z << ")";
    EXPECT_EQ(wrong, 0);
}

// Counts the places where two position lists differ in any way. b must be at least as long as a.
int movedCount(std::vector<Vector> const& a, std::vector<Vector> const& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

}  // namespace

// Each case edits one vertex, compares the whole level with the geometric oracle, then goes
// through undo, redo and undo, so that the next case starts from the untouched plane again.
TEST_F(RepeatsheetTest, AnEditInOneTileRepeatsOnEveryTileAndUndoesAsOneStep) {
    TileablePlane* plane = makePlane(3, 3, 4, 4);
    kelvane::SubdivisionLevel* level = plane->Plane.Value();
    ASSERT_NE(level, nullptr);
    std::vector<Vector> const start = positions(*level);
    // The plane has 13 vertices a row, so row * 13 + column names a vertex. Row 4 is a tile edge:
    // its copies are on rows 0, 4, 8 and 12, times three columns, which makes 12. A vertex on row
    // 0 belongs to the first tile row only, so its copies are on rows 0, 4 and 8 and row 12 stays
    // put: 3 * 3 = 9.
    struct Case {
        char const* what;
        std::uint32_t vertex;
        int copies;  // vertices that end up moved, the edited one included
    } const cases[] = {
        {"interior of the middle tile", 6 * 13 + 6, 9},
        {"interior of a corner tile", 1 * 13 + 2, 9},
        {"on the edge between two tile rows", 4 * 13 + 6, 12},
        {"a corner shared by four tiles", 4 * 13 + 4, 16},
        {"on the plane's outer boundary", 0 * 13 + 5, 9},
    };
    // All three components are exact binary fractions, so adding them to grid positions that are
    // multiples of 50 does not round and exact comparison works.
    Vector const d(1.5f, -2.25f, 7.0f);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        int const undoBefore = kernel.UndoCount();
        sculpt(*level, c.vertex, d);
        std::vector<Vector> const expected = expectedAfterEdit(start, c.vertex, d, 3, 3, 4, 4);
        // Checks the oracle itself against the hand-counted number, so that an oracle that moves
        // too little cannot agree with a node that does the same.
        EXPECT_EQ(movedCount(start, expected), c.copies);
        expectPositions(*level, expected);
        EXPECT_EQ(kernel.UndoCount(), undoBefore + 1);  // the edit and its copies are one step

        ASSERT_EQ(kernel.Undo(), kelvane::Result::Ok);
        expectPositions(*level, start);
        ASSERT_EQ(kernel.Redo(), kelvane::Result::Ok);
        expectPositions(*level, expected);
        ASSERT_EQ(kernel.Undo(), kelvane::Result::Ok);
        expectPositions(*level, start);
    }
    // After undo the node re-took its reference: a new edit copies only itself.
    sculpt(*level, 6 * 13 + 6, d);
    expectPositions(*level, expectedAfterEdit(start, 6 * 13 + 6, d, 3, 3, 4, 4));
    kelvane::MeshRenderer* renderer =
        static_cast<kelvane::MeshRenderer*>(level->ChildByClass(kelvane::MeshRenderer::StaticClass(), false));
    ASSERT_NE(renderer, nullptr);
    // Eight is the nine vertices moved by the last edit less the edited one.
    EXPECT_GE(renderer->MovedVertexCount(), 8);
}

TEST_F(RepeatsheetTest, EditsOfSeveralVerticesAndOfUnequalTilesAreCopiedOnce) {
    int const H = 3, V = 2, h = 4, v = 2;  // tiles 200 x 100
    TileablePlane* plane = makePlane(H, V, h, v);
    kelvane::SubdivisionLevel* level = plane->Plane.Value();
    std::vector<Vector> const start = positions(*level);
    int const cols = H * h + 1;
    // Both vertices go into one change, so the node hears of them together when it finishes.
    kelvane::MeshChange* change = level->StartChange();
    for (std::uint32_t vertex : {std::uint32_t(1 * cols + 1), std::uint32_t(1 * cols + 2)}) {
        change->Add(vertex, 0);
        level->AddVertexPosition(vertex, {0, 0, 3});
    }
    change->Finish(true, true);
    std::vector<Vector> expected = expectedAfterEdit(start, 1 * cols + 1, {0, 0, 3}, H, V, h, v);
    std::vector<Vector> const second = expectedAfterEdit(start, 1 * cols + 2, {0, 0, 3}, H, V, h, v);
    // Merges the two single-vertex expectations. The edited vertices are in columns 1 and 2 of a
    // tile 4 quads wide, so no vertex is a copy of both, and the total is 2 * 6 tiles = 12.
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (second[i] != start[i]) expected[i] = second[i];
    expectPositions(*level, expected);
    EXPECT_EQ(movedCount(start, expected), 12);
}

TEST_F(RepeatsheetTest, UndoInProgressOwnChangesAndOddTopologyChangesPropagateNothing) {
    TileablePlane* plane = makePlane(2, 2, 2, 2);
    kelvane::SubdivisionLevel* level = plane->Plane.Value();
    std::vector<Vector> start = positions(*level);
    std::uint32_t const vertex = 1 * 5 + 1;
    Vector const d(0, 0, 1);

    // While the scene carries this attribute the stroke must stay where it was made, so exactly
    // one vertex differs.
    scene().SetAttributeValue("undoinprogress", "true");
    sculpt(*level, vertex, d);
    scene().SetAttributeValue("undoinprogress", "false");
    EXPECT_EQ(movedCount(start, positions(*level)), 1);
    // Puts the stroke made under the guard into the reference, so that it does not count as part
    // of the next edit.
    plane->Snapshot();

    start = positions(*level);
    auto* version = dynamic_cast<kelvane::AttributeInstance<int>*>(
        level->AddAttribute("TopologyVersion_HackForFlipAndTileablePlane", kelvane::attributeInt));
    ASSERT_NE(version, nullptr);
    version->SetValue(1);  // odd step: only a new reference
    sculpt(*level, vertex, d);
    EXPECT_EQ(movedCount(start, positions(*level)), 1);
    // The node remembers the version it saw even when it propagates nothing. The next step is
    // therefore measured from 1, and 3 - 1 = 2 is even.
    EXPECT_EQ(plane->LastTopologyVersion(), 1);

    // Taken anew because the earlier strokes left this vertex higher than its counterparts; the
    // oracle looks only at offsets within the plane, so that height does not matter.
    start = positions(*level);
    version->SetValue(3);  // even step: business as usual
    sculpt(*level, vertex, d);
    expectPositions(*level, expectedAfterEdit(start, vertex, d, 2, 2, 2, 2));

    // After an undo the node only re-takes its reference.
    kernel.Undo();
    expectPositions(*level, start);
    EXPECT_EQ(plane->SavedValues(), start);
}

TEST_F(RepeatsheetTest, ALevelThatIsNotThePlanesGridIsNeverWalked) {
    TileablePlane* plane = makePlane(2, 2, 2, 2);
    kelvane::SubdivisionLevel* level = plane->Plane.Value();
    // The topology changed behind the node's back: one face and two vertices fewer.
    level->GetTopology().SetFaceCount(level->FaceCount() - 1);
    // The grid of 2 x 2 tiles of 2 x 2 quads has 25 vertices and 16 faces; now the level has 23
    // and 15, and indices worked out from the tile counts would no longer fit it.
    level->SetVertexCount(level->VertexCount() - 2);
    std::vector<Vector> const start = positions(*level);
    sculpt(*level, 6, {0, 0, 1});
    EXPECT_EQ(movedCount(start, positions(*level)), 1);
    // The reference now has the level's new size, although nothing was copied.
    EXPECT_EQ(plane->SavedValues().size(), start.size());
}

TEST_F(RepeatsheetTest, SubdividedLevelsPropagateCornerByCorner) {
    int const H = 2, V = 3, h = 3, v = 2;
    TileablePlane* plane = makePlane(H, V, h, v);
    kelvane::Geometry* g = plane->Plane.Value()->Geometry();
    kelvane::SubdivisionLevel* level2 = g->BaseLevel()->Subdivide()->Subdivide();
    ASSERT_NE(level2, nullptr);
    g->SetActiveLevel(level2);
    // Changing the active level makes the node follow it and take a reference of that level's
    // size.
    ASSERT_EQ(plane->Plane.Value(), level2);
    ASSERT_EQ(plane->SavedValues().size(), std::size_t(level2->VertexCount()));
    std::vector<Vector> const start = positions(*level2);
    // A level-2 vertex inside a base face of the centre tile, and one on a tile edge.
    for (std::uint32_t vertex : {std::uint32_t(level2->GetTopology().QuadIndex(16 * (2 * 6 + 4) + 5, 2)),
                                 std::uint32_t(level2->GetTopology().QuadIndex(16 * (2 * 6 + 3) + 0, 0))}) {
        sculpt(*level2, vertex, {0.5f, 0.25f, 2.0f});
        // The oracle goes by world positions and not by indices, so the base densities still
        // describe the tile steps on level 2.
        std::vector<Vector> const expected = expectedAfterEdit(start, vertex, {0.5f, 0.25f, 2.0f}, H, V, h, v);
        EXPECT_GT(movedCount(start, expected), H * V - 1);
        expectPositions(*level2, expected);
        kernel.Undo();
        expectPositions(*level2, start);
    }
    // Back on the base level, edits follow the level the user works on.
    g->SetActiveLevel(g->BaseLevel());
    std::vector<Vector> const base = positions(*g->BaseLevel());
    sculpt(*g->BaseLevel(), 8, {0, 0, 1});
    expectPositions(*g->BaseLevel(), expectedAfterEdit(base, 8, {0, 0, 1}, H, V, h, v));
}

TEST_F(RepeatsheetTest, ActiveLayerEntriesPropagateInsteadOfPositions) {
    TileablePlane* plane = makePlane(3, 3, 2, 2);
    kelvane::SubdivisionLevel* level = plane->Plane.Value();
    kelvane::Geometry* g = level->Geometry();
    g->SetActiveLayer(g->AddLayer("Detail"));
    kelvane::LayerMeshData* layer = level->CurrentLayerData();
    ASSERT_EQ(plane->ActiveLayer.Value(), layer);
    std::vector<Vector> const start = positions(*level);
    std::uint32_t const vertex = 3 * 7 + 3;  // interior of the middle tile
    sculpt(*level, vertex, {0, 0, 4}, true);
    expectPositions(*level, start);  // positions untouched
    std::vector<Vector> const zero(start.size());
    std::vector<Vector> entries(start.size());
    // The layer stores entries only for some vertices, so they are spread into one vector per
    // vertex, with zero where there is no entry.
    for (int e = 0; e < layer->EntryCount(); ++e) entries[layer->EntryVertex(e)] = layer->EntryVector(e);
    // Vertices one tile (2 quads of 100) apart: the oracle works on positions, the layer follows it.
    std::vector<Vector> const expected = expectedAfterEdit(start, vertex, {0, 0, 4}, 3, 3, 2, 2);
    for (std::size_t i = 0; i < start.size(); ++i) EXPECT_EQ(entries[i], expected[i] - start[i]) << i;
    // One entry for each of the nine tiles, and none of zero length for the vertices that did not
    // move.
    EXPECT_EQ(layer->EntryCount(), 9);

    kernel.Undo();
    // Undo removes the entries themselves and does not just zero them, so creating the copies
    // belongs to the same step as the stroke.
    EXPECT_EQ(layer->EntryCount(), 0);
    kernel.Redo();
    EXPECT_EQ(layer->EntryCount(), 9);

    // Switching the layer without the node hearing it: the next change propagates nothing.
    int const other = g->AddLayer("Other");
    level->ActiveLayer.SetValue(g->LayerData(other, level), false);
    sculpt(*level, vertex, {0, 0, 1}, true);
    // The new layer holds only the stroke's own entry.
    EXPECT_EQ(level->CurrentLayerData()->EntryCount(), 1);
}

// Writes a node in each class version, deletes it, loads a fresh one from the bytes and checks
// which fields survived: version 0 keeps neither the reference nor the topology version, version 1
// adds the reference and version 2 the topology version.
TEST_F(RepeatsheetTest, StoredFormRoundTripsForEveryClassVersion) {
    for (int version : {0, 1, 2}) {
        SCOPED_TRACE(version);
        TileablePlane* plane = makePlane(3, 2, 2, 4);
        kelvane::SubdivisionLevel* level = plane->Plane.Value();
        kelvane::Geometry* g = level->Geometry();
        auto* topology = dynamic_cast<kelvane::AttributeInstance<int>*>(
            level->AddAttribute("TopologyVersion_HackForFlipAndTileablePlane", kelvane::attributeInt));
        // Six is even on purpose: versions 0 and 1 load with a last version of 0, and the edit at
        // the end must still see an even step to propagate.
        topology->SetValue(6);
        sculpt(*level, 3, {0, 0, 1});  // reads the topology version (6, even)
        // A stored reference that differs from the level: only version 1 and up keep it.
        level->AddVertexPosition(0, {0, 0, 9});

        kelvane::Stream out;
        out.SetClassVersion(TileablePlane::StaticClass(), version);
        plane->Serialize(out);
        // Copied before the node is deleted, as the loaded node is compared with it.
        std::vector<Vector> const saved = plane->SavedValues();
        delete plane;

        auto* loaded = static_cast<TileablePlane*>(kernel.CreateClassInstance(TileablePlane::StaticClass()));
        g->AddChild(loaded, false);
        kelvane::Stream in(out.Bytes());
        in.SetClassVersion(TileablePlane::StaticClass(), version);
        loaded->Serialize(in);
        EXPECT_FALSE(in.Failed());
        // Nothing left over means that reading takes exactly the fields that writing produced for
        // this version.
        EXPECT_EQ(in.BytesLeft(), 0);
        EXPECT_EQ((std::vector<int>{loaded->HRepeat(), loaded->VRepeat(), loaded->HDensity(), loaded->VDensity()}),
                  (std::vector<int>{3, 2, 2, 4}));
        EXPECT_EQ(loaded->Plane.Value(), level);
        EXPECT_TRUE(loaded->Plane.PointsDirectly());
        if (version >= 1) EXPECT_EQ(loaded->SavedValues(), saved);
        else EXPECT_EQ(loaded->SavedValues(), positions(*level));
        EXPECT_EQ(loaded->LastTopologyVersion(), version >= 2 ? 6 : 0);
        EXPECT_EQ(loaded->Name(), "Tiling Plane");

        // The first frame re-connects the node to the geometry's current level; edits propagate.
        kernel.ViewPort()->DrawFrame();
        EXPECT_FALSE(loaded->Plane.PointsDirectly());
        // Vertex 0 was lifted by 9 outside any change, so a stored reference lacks it. A new
        // reference keeps that lift out of the next edit.
        loaded->Snapshot();
        std::vector<Vector> const start = positions(*level);
        sculpt(*level, 1 * 7 + 1, {0, 0, 2});
        expectPositions(*level, expectedAfterEdit(start, 1 * 7 + 1, {0, 0, 2}, 3, 2, 2, 4));
        // The loaded node is a child of this geometry and goes with it, so the next version starts
        // with a new plane.
        scene().DeleteGeometry(g);
    }
}

TEST_F(RepeatsheetTest, AStoredCountBeyondTheStreamIsRefused) {
    TileablePlane* plane = makePlane(2, 2, 2, 2);
    kelvane::Stream out;
    // Builds the stored form by hand in the order the node reads it: the four counts, the level,
    // then the number of saved values.
    for (int v : {2, 2, 2, 2}) out.WriteInt(v);
    out.WriteNode(plane->Plane.Value());
    out.WriteInt(50'000'000);  // saved values that are not there
    out.WriteInt(0);
    std::vector<Vector> const before = plane->SavedValues();
    kelvane::Stream in(out.Bytes());
    plane->Serialize(in);
    EXPECT_TRUE(in.Failed());
    // The refused count must not resize the reference, which keeps its 25 values.
    EXPECT_EQ(plane->SavedValues().size(), before.size());
}

TEST_F(RepeatsheetTest, ADeletedNodeLeavesNoListenersAndTheLevelCanGo) {
    TileablePlane* plane = makePlane(2, 2, 2, 2);
    kelvane::SubdivisionLevel* level = plane->Plane.Value();
    kelvane::Geometry* g = level->Geometry();
    // Counted while the node is alive, so each list must be shorter by exactly one after the
    // delete.
    std::size_t const listeners = level->MeshChanged.Targets().size();
    std::size_t const undoListeners = kernel.PostUndoRedo().Targets().size();
    std::size_t const frameListeners = kernel.ViewPort()->FrameEvent.Targets().size();
    delete plane;
    EXPECT_EQ(level->MeshChanged.Targets().size(), listeners - 1);
    EXPECT_EQ(kernel.PostUndoRedo().Targets().size(), undoListeners - 1);
    EXPECT_EQ(kernel.ViewPort()->FrameEvent.Targets().size(), frameListeners - 1);
    std::vector<Vector> const start = positions(*level);
    sculpt(*level, 6, {0, 0, 1});
    EXPECT_EQ(movedCount(start, positions(*level)), 1);

    // A node whose level is deleted under it stops watching it and forgets the level's topology
    // version attribute.
    TileablePlane* other = makePlane(2, 2, 2, 2);
    kelvane::SubdivisionLevel* watched = other->Plane.Value();
    watched->AddAttribute("TopologyVersion_HackForFlipAndTileablePlane", kelvane::attributeInt);
    // This call has to come before the level is deleted: it makes the node look up the attribute,
    // and the same call further down then shows that the node no longer relies on it.
    EXPECT_FALSE(other->TopologyChanged());  // looked up, version 0
    kelvane::Geometry* og = watched->Geometry();
    // Taken out of the geometry first, so that deleting the geometry does not delete the node too
    // and the test can go on using it.
    og->RemoveChild(other);
    scene().DeleteGeometry(og);
    EXPECT_EQ(other->Plane.Value(), nullptr);
    EXPECT_FALSE(other->TopologyChanged());
    // With no level to work on, both a frame and a direct call to propagate must simply return.
    kernel.ViewPort()->DrawFrame();
    other->Propagate();
    // Since it was removed from its geometry, the node is the test's to delete.
    delete other;
    scene().DeleteGeometry(g);
}
