// The flip end to end through the framework: the mirrored copy with everything the original
// carries, undo and redo, the in-place conversions, and the stored form.
#include "OrientorFixture.h"

namespace {

using kelvane::KelvaneCurve;
using kelvane::SelectionSet;

// A two-level quad geometry as a user leaves it: sculpted level 2 (active), a curve on it, a face
// selection, a selection set, a sculpt layer with entries, a texture-coordinate generator, and a
// skeleton being posed in the scene.
struct Sculpted {
    Geometry* geometry;
    KelvaneCurve* curve;
    SelectionSet* set;
    stancer::Skeleton* skeleton;
    // Face numbers on level 2. This list and setFaces share no number, so a flip that mixed up the
    // face selection and the selection set would show in the comparison.
    std::vector<std::uint32_t> selected{3, 17, 40};
    std::vector<std::uint32_t> setFaces{5, 6, 9, 63};
};

// Builds in dependency order: the transformation is set and the levels are subdivided before any
// curve point is taken, because a point's stored position is the world position at that moment.
// The Head geometry is made active last, after the second geometry has joined the scene, so that
// the menu flip works on Head.
Sculpted buildSculpted(kelvane::Application& kernel) {
    kelvane::Scene& scene = *kernel.Scene();
    Sculpted s{};
    Geometry* g = kelvanetest::addGrid(scene, 2, 2.0f);
    s.geometry = g;
    g->SetStringID("Head");
    g->SetName("Head");
    kelvane::GroupNode::Transformation(g)->SetMatrix(Matrix::Translation({5.0f, 2.0f, -3.0f}));
    subdivide(*g, 2);
    SubdivisionLevel* l2 = g->Level(2);
    // The offset depends on the vertex number through two remainders and a sine, so the surface
    // has no symmetry of its own. A copy with wrongly paired vertices would then fail the exact
    // position checks rather than match by chance.
    for (int v = 0; v < l2->VertexCount(); ++v)
        l2->AddVertexPosition(v, {0.013f * float(v % 11), -0.021f * float(v % 3), 0.37f * std::sin(0.7f * float(v))});
    g->Level(1)->Update(true);
    for (std::uint32_t f : s.selected) l2->GetTopology().SetFaceSelected(int(f), true);

    int const layer = g->AddLayer("Detail");
    g->SetActiveLayer(layer);
    kelvane::LayerMeshData* data = g->LayerData(layer, l2);
    // Each entry gets a vector of its own, so a value that lands on the wrong vertex is noticed:
    // vertex 7 holds (8, -2, 3.5) and vertex 30 holds (31, -2, 15).
    for (std::uint32_t v : {0u, 7u, 30u, 80u}) data->SetEntry(data->Find(v, true), v, {1.0f + v, -2.0f, 0.5f * v}, false);

    auto* curve = new KelvaneCurve;
    curve->SetStringID("Stroke");
    curve->SetGeometry(g);
    curve->SetValue(0.625f);
    Geometry* other = kelvanetest::addGrid(scene, 1);
    other->SetStringID("Other");
    struct P {
        kelvane::Mesh* mesh;
        std::uint32_t face;
        float x, y;
    };
    // The second point lies on the other geometry and is the one the flipped curve must lose. The
    // points around it check that the rest keep their order once it is gone.
    for (P const& p : {P{l2, 6, 0.25f, 0.75f}, P{other->BaseLevel(), 0, 0.5f, 0.5f}, P{l2, 33, 0.1f, 0.2f}, P{l2, 63, 1.0f, 0.0f}}) {
        kelvane::CurvePoint point;
        point.surface.Fill(p.mesh, p.face, p.x, p.y);
        // Taken from the filled surface point, so Fill has to come first. The flip test mirrors
        // this stored position to get the place where the copy's point should be.
        point.position = point.surface.WorldPosition();
        curve->AddPoint(point);
    }
    scene.AddCurve(curve, 0);
    s.curve = curve;

    s.set = new SelectionSet;
    s.set->SetStringID("Set");
    s.set->AddEntry(l2, s.setFaces);
    scene.RootNode()->AddChild(s.set, false);

    auto* uv = static_cast<seamfree::UVGeneratorNode*>(g->BaseLevel()->ChildByClass(seamfree::UVGeneratorNode::StaticClass(), true));
    uv->SetMethod(2);
    uv->SetSeams("edge 4, edge 9");

    s.skeleton = new stancer::Skeleton;
    s.skeleton->SetStringID("Rig");
    // Leaves the skeleton in the middle of posing, so that the flip has something to finalize
    // before it starts.
    s.skeleton->BeginPosing();
    scene.RootNode()->AddChild(s.skeleton, false);
    scene.SetActiveGeometry(g);
    return s;
}

// Scans upward from face 0, so the result is already ascending and compares directly with the
// sorted output of mapped.
std::vector<std::uint32_t> selectedFaces(SubdivisionLevel const& level) {
    std::vector<std::uint32_t> out;
    for (int f = 0; f < level.FaceCount(); ++f)
        if (level.GetTopology().IsFaceSelected(f)) out.push_back(std::uint32_t(f));
    return out;
}

// Gives the face numbers expected on the copy. `level` is the source's level, not the copy's,
// since the numbers passed in are the source's. The result is sorted again because mapping need
// not keep the order.
std::vector<std::uint32_t> mapped(FlipMapping const& m, SubdivisionLevel const* level, std::vector<std::uint32_t> faces) {
    for (std::uint32_t& f : faces) f = m.MapFaceIndex(level, f);
    std::sort(faces.begin(), faces.end());
    return faces;
}

// The faces the set lists on `mesh`, sorted; empty without an entry.
std::vector<std::uint32_t> setFacesOn(SelectionSet const& set, kelvane::Mesh const* mesh) {
    // Returns at the first entry for the mesh, so a second entry for the same mesh would go unseen
    // here.
    for (SelectionSet::Entry const& e : set.Entries())
        if (e.mesh.Get() == mesh) {
            std::vector<std::uint32_t> f = e.faces;
            std::sort(f.begin(), f.end());
            return f;
        }
    return {};
}

// Walks the scene's own curve list, so a curve that has left the scene is not found even when it
// still carries the ID.
KelvaneCurve* curveWithID(kelvane::Scene& scene, QString const& id) {
    for (int i = 0; i < scene.CurveCount(); ++i)
        if (scene.Curve(i)->StringID() == id) return scene.Curve(i);
    return nullptr;
}

}  // namespace

TEST_F(OrientorTest, FlipAroundXMakesTheMirroredCopyWithEverythingTheOriginalCarries) {
    Sculpted s = buildSculpted(kernel);
    Geometry* original = s.geometry;
    // Recorded before the flip, because the original must come out of it with bit-identical
    // positions.
    auto const before = levelPositions(*original);
    Matrix const worldBefore = original->Transformation();

    ASSERT_EQ(kernel.Interface()->InvokeMenuItem("FlipX"), kelvane::Result::Ok);
    EXPECT_TRUE(hostplugins::CallLog().contains("PosingOperation::Finalize Rig false"));
    EXPECT_FALSE(s.skeleton->Posing());
    // The copy gets its ID only once the transfer is done.
    EXPECT_TRUE(hostplugins::CallLog().contains("Reprojector::TransferDetails Head  false 27"));
    EXPECT_EQ(lastHUD(), "Flip successfully");
    // Geometry, curve, selection set and posing all change, yet the user gets a single undo step.
    EXPECT_EQ(kernel.UndoCount(), 1);

    // The copy holds the ID, the original is kept (deleted) as ID + "_original".
    Geometry* copy = geometryWithID("Head");
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, original);
    EXPECT_EQ(original->StringID(), "Head_original");
    EXPECT_FALSE(inScene(original));
    EXPECT_EQ(original->Parent(), kernel.DeletedNodes());
    EXPECT_EQ(copy->Name(), "Head");
    EXPECT_EQ(scene().ActiveGeometry(), copy);
    EXPECT_EQ(copy->ActiveLevel(), copy->Level(2));

    // Positions: the source unchanged; the copy the mirror of it on every level, and in world space.
    EXPECT_EQ(levelPositions(*original), before);
    Matrix const m = FlipOperation::MatrixOfMode(0);
    // A fresh mapping of the kind the flip uses serves as the reference for the checks below. The
    // flip's own mapping cannot be reused, as none may remain on the copy.
    auto mapping = mappingFor(original, copy->Level(2));
    expectMirrored(*original, *copy, *mapping, m);
    for (int v = 0; v < copy->Level(2)->VertexCount(); ++v) {
        // Both sides describe the same world point: the mirrored vertex under the copy's
        // transformation, and the original's world point mirrored. A local x of 1 becomes -1 and,
        // with the copy's offset of -5, gives -6; the original stands at 1 + 5 = 6, which also
        // mirrors to -6.
        Vector const sourceWorld = worldBefore.Transform(original->Level(2)->VertexPosition(v), 1);
        ASSERT_EQ(copy->Transformation().Transform(m.Transform(original->Level(2)->VertexPosition(v), 1), 1),
                  m.Transform(sourceWorld, 1));
    }
    EXPECT_EQ(copy->Transformation(), Matrix::Translation({-5.0f, 2.0f, -3.0f}));
    // Starts at 1 because the base level does not come from a Subdivide call.
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(std::memcmp(copy->Level(i)->Settings().bytes, original->Level(i)->Settings().bytes, 10), 0);

    // The curve: re-created on the copy under the curve's ID, the point on the other geometry
    // dropped, each point on the mapped face with exchanged coordinates, mirrored in world space.
    KelvaneCurve* flipped = curveWithID(scene(), "Stroke");
    ASSERT_NE(flipped, nullptr);
    EXPECT_NE(flipped, s.curve);
    EXPECT_EQ(s.curve->StringID(), "Stroke_original");
    EXPECT_FALSE(inScene(s.curve));  // gone with its geometry
    EXPECT_EQ(flipped->GetGeometry(), copy);
    EXPECT_TRUE(flipped->HasValue());
    EXPECT_EQ(flipped->Value(), 0.625f);
    ASSERT_EQ(flipped->PointCount(), 3);
    // Indices into the original curve. Point 1 sat on the other geometry, so points 0, 2 and 3
    // become the copy's 0, 1 and 2.
    int const kept[3] = {0, 2, 3};
    for (int i = 0; i < 3; ++i) {
        kelvane::SurfacePoint const& from = s.curve->Point(kept[i]).surface;
        kelvane::SurfacePoint const& to = flipped->Point(i).surface;
        float fx, fy, tx, ty;
        from.FaceCoordinates(fx, fy);
        to.FaceCoordinates(tx, ty);
        EXPECT_EQ(to.GetMesh(), copy->Level(2));
        EXPECT_EQ(to.Face(), mapping->MapFaceIndex(original->Level(2), from.Face()));
        // Reversing the corner order keeps corner 0 and swaps corners 1 and 3, which exchanges the
        // two directions of the quad. The first point goes from (0.25, 0.75) to (0.75, 0.25).
        EXPECT_EQ(tx, fy);
        EXPECT_EQ(ty, fx);
        Vector const mirroredWorld = m.Transform(s.curve->Point(kept[i]).position, 1);
        // A tolerance instead of equality: the point is evaluated from corners taken in another
        // order, so rounding may differ even though the corner positions themselves match exactly.
        EXPECT_LT((flipped->Point(i).position - mirroredWorld).Length(), 1e-4f);
    }

    // Face selection, selection set (the original's entry kept, the copy's added) and layer.
    SubdivisionLevel* source2 = original->Level(2);
    EXPECT_EQ(selectedFaces(*copy->Level(2)), mapped(*mapping, source2, s.selected));
    EXPECT_EQ(setFacesOn(*s.set, copy->Level(2)), mapped(*mapping, source2, s.setFaces));
    EXPECT_EQ(setFacesOn(*s.set, source2), (std::vector<std::uint32_t>{5, 6, 9, 63}));
    ASSERT_EQ(copy->LayerCount(), 1);
    EXPECT_EQ(copy->LayerName(0), "Detail");
    EXPECT_EQ(copy->ActiveLayerIndex(), 0);
    kelvane::LayerMeshData* sourceLayer = original->LayerData(0, source2);
    kelvane::LayerMeshData* copyLayer = copy->LayerData(0, copy->Level(2));
    // Equal counts rule out surplus entries on the copy; the loop below then checks that they sit
    // on the right vertices with the right values.
    EXPECT_EQ(copyLayer->EntryCount(), sourceLayer->EntryCount());
    // Vertices correspond corner by corner through the mapping.
    kelvane::Topology const& st = source2->GetTopology();
    kelvane::Topology const& ct = copy->Level(2)->GetTopology();
    for (int f = 0; f < st.FaceCount(); ++f)
        for (int c = 0; c < 4; ++c) {
            // Copy corner c belongs to source corner (4 - c) mod 4, so 0, 1, 2, 3 read the
            // source's 0, 3, 2, 1. Vertices shared between faces are visited more than once, which
            // does no harm.
            std::uint32_t const sv = st.Index(f, mirroredCorner(c, 4));
            std::uint32_t const cv = ct.Index(int(mapping->MapFaceIndex(source2, std::uint32_t(f))), c);
            int const se = sourceLayer->Find(sv, false), ce = copyLayer->Find(cv, false);
            // Presence has to agree in both directions: a vertex without an entry on the source
            // must have none on the copy either.
            ASSERT_EQ(se < 0, ce < 0);
            if (se >= 0) {
                // Layer vectors are mirrored like positions. The entry (8, -2, 3.5) of vertex 7
                // must arrive as (-8, -2, 3.5).
                EXPECT_EQ(copyLayer->EntryVector(ce), m.Transform(sourceLayer->EntryVector(se), 1));
            }
        }

    // The texture-coordinate generator, and no mapping left behind.
    auto* uv = static_cast<seamfree::UVGeneratorNode*>(
        copy->BaseLevel()->ChildByClass(seamfree::UVGeneratorNode::StaticClass(), false));
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->Method(), 2);
    EXPECT_EQ(uv->Seams(), "edge 4, edge 9");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(copy->Level(i)->ChildByClass(FlipMapping::StaticClass(), false), nullptr);
}

TEST_F(OrientorTest, UndoAndRedoSwapOriginalAndCopyThroughThreeCycles) {
    Sculpted s = buildSculpted(kernel);
    Geometry* original = s.geometry;
    auto const originalPositions = levelPositions(*original);
    ASSERT_EQ(kernel.Interface()->InvokeMenuItem("FlipX"), kelvane::Result::Ok);
    Geometry* copy = geometryWithID("Head");
    KelvaneCurve* flippedCurve = curveWithID(scene(), "Stroke");
    ASSERT_TRUE(copy && flippedCurve);
    auto const copyPositions = levelPositions(*copy);
    // Counted after the flip. Undo and redo exchange one geometry for another, so this number has
    // to hold in both states.
    int const geometries = scene().GeometryCount();

    // From the second cycle on, undo starts from a state that redo produced rather than the first
    // run. Repeating also shows that the ID suffixes do not pile up, as in Head_original_original.
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_EQ(kernel.Undo(), kelvane::Result::Ok);
        EXPECT_EQ(geometryWithID("Head"), original);
        EXPECT_TRUE(inScene(original));
        EXPECT_FALSE(inScene(copy));
        // The plain ID belongs to whichever geometry is in the scene. The one outside carries a
        // suffix, _flipped for the copy and _original for the source, so the two never compete for
        // the same ID.
        EXPECT_EQ(copy->StringID(), "Head_flipped");
        EXPECT_EQ(scene().GeometryCount(), geometries);
        // The original's curve and set entry are back with it; the copy's curve left with the copy.
        EXPECT_EQ(curveWithID(scene(), "Stroke"), s.curve);
        EXPECT_FALSE(inScene(flippedCurve));
        EXPECT_EQ(flippedCurve->StringID(), "Stroke_flipped");
        EXPECT_EQ(setFacesOn(*s.set, original->Level(2)), (std::vector<std::uint32_t>{5, 6, 9, 63}));
        EXPECT_EQ(levelPositions(*original), originalPositions);
        EXPECT_EQ(scene().ActiveGeometry(), original);  // the restored original takes the copy's place
        EXPECT_EQ(lastHUD(), "Flip successfully");

        ASSERT_EQ(kernel.Redo(), kelvane::Result::Ok);
        EXPECT_EQ(geometryWithID("Head"), copy);
        EXPECT_TRUE(inScene(copy));
        EXPECT_FALSE(inScene(original));
        EXPECT_EQ(original->StringID(), "Head_original");
        EXPECT_EQ(curveWithID(scene(), "Stroke"), flippedCurve);
        EXPECT_FALSE(inScene(s.curve));
        // Checks the lookup by ID as well as the scene's geometry list: it too must lead to the
        // copy while the original is kept outside the scene.
        EXPECT_EQ(FindNodeByStringID("Head"), copy);
        EXPECT_EQ(levelPositions(*copy), copyPositions);
        EXPECT_EQ(scene().GeometryCount(), geometries);
        EXPECT_EQ(scene().ActiveGeometry(), copy);
    }
}

// After an undo the user goes on with the restored original as the active mesh: the next Flip Mesh
// flips it, through the kernel alone. A geometry that was not active before the undo does not
// become active by it.
TEST_F(OrientorTest, UndoLeavesTheRestoredOriginalActiveForTheNextFlip) {
    Geometry* g = kelvanetest::addGrid(scene(), 2);
    g->SetStringID("Grid");
    Geometry* other = kelvanetest::addGrid(scene(), 1);
    other->SetStringID("Other");
    scene().SetActiveGeometry(g);
    ASSERT_EQ(kernel.Interface()->InvokeMenuItem("FlipX"), kelvane::Result::Ok);
    Geometry* copy = geometryWithID("Grid");
    ASSERT_NE(copy, g);
    ASSERT_EQ(scene().ActiveGeometry(), copy);

    ASSERT_EQ(kernel.Undo(), kelvane::Result::Ok);
    EXPECT_EQ(scene().ActiveGeometry(), g);
    // No SetActiveGeometry call comes between the undo and this flip; the target is found only
    // because the undo made the original active again.
    ASSERT_EQ(kernel.Interface()->InvokeMenuItem("FlipY"), kelvane::Result::Ok);
    EXPECT_EQ(lastHUD(), "Flip successfully");
    Geometry* second = geometryWithID("Grid");
    EXPECT_NE(second, g);
    // Compares vertex 3 with vertex 3, because the mirrored base level keeps its vertex numbers;
    // the reversal is in the corner order of the faces.
    EXPECT_EQ(second->BaseLevel()->VertexPosition(3), FlipOperation::MatrixOfMode(1).Transform(g->BaseLevel()->VertexPosition(3), 1));
    EXPECT_EQ(scene().ActiveGeometry(), second);

    // With another geometry active, undoing the flip of a selected one leaves that choice alone.
    scene().SetActiveGeometry(other);
    // The copy being removed is not the active geometry this time, so the restored original has no
    // active place to take over.
    ASSERT_EQ(kernel.Undo(), kelvane::Result::Ok);
    EXPECT_EQ(geometryWithID("Grid"), g);
    EXPECT_EQ(scene().ActiveGeometry(), other);
}

TEST_F(OrientorTest, FlippingTwiceRestoresTheWorldPositions) {
    Geometry* g = kelvanetest::addGrid(scene(), 2);
    g->SetStringID("Grid");
    kelvane::GroupNode::Transformation(g)->SetMatrix(Matrix::Translation({1.0f, -4.0f, 2.5f}));
    scene().SetActiveGeometry(g);
    std::vector<Vector> world;
    for (int v = 0; v < g->BaseLevel()->VertexCount(); ++v)
        world.push_back(g->Transformation().Transform(g->BaseLevel()->VertexPosition(v), 1));
    // The second pass flips the copy made by the first, which is then the active geometry and
    // holds the ID. The y offset goes from -4 to 4 and back to -4.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(kernel.Interface()->InvokeMenuItem("FlipY"), kelvane::Result::Ok);
    Geometry* twice = geometryWithID("Grid");
    ASSERT_NE(twice, g);
    // World positions are compared, so both the vertices and the transformation have to return to
    // their start for this to hold.
    for (int v = 0; v < twice->BaseLevel()->VertexCount(); ++v)
        EXPECT_EQ(twice->Transformation().Transform(twice->BaseLevel()->VertexPosition(v), 1), world[v]);
}

TEST_F(OrientorTest, LocalFlipKeepsTheTransformation) {
    Geometry* g = kelvanetest::addGrid(scene(), 1);
    g->SetStringID("Local");
    Matrix const t = Matrix::Translation({3.0f, 0.0f, 1.0f});
    kelvane::GroupNode::Transformation(g)->SetMatrix(t);
    scene().SetActiveGeometry(g);
    ASSERT_EQ(kernel.Interface()->InvokeMenuItem("FlipLocalZ"), kelvane::Result::Ok);
    Geometry* copy = geometryWithID("Local");
    ASSERT_NE(copy, g);
    // A local flip mirrors only the vertices and leaves the geometry where it stands. A flip in
    // world space would have turned the z offset of 1 into -1.
    EXPECT_EQ(copy->Transformation(), t);
    EXPECT_EQ(copy->BaseLevel()->VertexPosition(3), Vector(1, 1, -0.0f));
}

TEST_F(OrientorTest, YUpAndZUpConvertInPlaceAndUndoRestores) {
    for (int mode : {6, 7}) {
        SCOPED_TRACE(mode);
        Geometry* g = kelvanetest::addGrid(scene(), 1);
        g->SetStringID(QString("Up%1").arg(mode));
        Matrix const t = Matrix::Translation({1.0f, 2.0f, 3.0f});
        kelvane::GroupNode::Transformation(g)->SetMatrix(t);
        scene().SetActiveGeometry(g);
        scene().SetSelected(g, false);
        auto const before = levelPositions(*g);
        // Precondition of the checks below: vertex 2 is the unit vector along y, so its image
        // shows directly where the conversion sends the old up axis.
        ASSERT_EQ(before[0][2], Vector(0, 1, 0));
        ASSERT_EQ(kernel.Interface()->InvokeMenuItem(mode == 6 ? "FlipLocalYUpToZUp" : "FlipLocalZUpToYUp"), kelvane::Result::Ok);
        EXPECT_EQ(geometryWithID(g->StringID()), g);  // in place
        EXPECT_EQ(g->BaseLevel()->VertexPosition(2), mode == 6 ? Vector(0, 0, 1) : Vector(0, 0, -1));
        Matrix const m = FlipOperation::MatrixOfMode(mode);
        // The factors act from left to right: undo the conversion of the vertex, apply the old
        // transformation, then convert the resulting world point. Converting the vertices alone
        // would leave the offset in the old axes.
        EXPECT_EQ(g->Transformation(), m.Inverse() * t * m);
        // World positions are the original world positions converted.
        EXPECT_EQ(g->Transformation().Transform(g->BaseLevel()->VertexPosition(2), 1), m.Transform(t.Transform({0, 1, 0}, 1), 1));
        ASSERT_EQ(kernel.Undo(), kelvane::Result::Ok);
        EXPECT_EQ(levelPositions(*g), before);
        EXPECT_EQ(g->Transformation(), t);
        ASSERT_EQ(kernel.Redo(), kelvane::Result::Ok);
        EXPECT_EQ(g->BaseLevel()->VertexPosition(2), mode == 6 ? Vector(0, 0, 1) : Vector(0, 0, -1));
        // The second undo follows a redo, so the positions must also be restored exactly from the
        // reapplied conversion.
        ASSERT_EQ(kernel.Undo(), kelvane::Result::Ok);
        EXPECT_EQ(levelPositions(*g), before);
    }
}

TEST_F(OrientorTest, StoredFormReadsBackAndRefusesWhatIsOutOfRange) {
    Geometry* g = kelvanetest::addGrid(scene(), 1);
    g->SetStringID("Stored");
    FlipOperation op(3);
    ASSERT_TRUE(op.AcceptTarget(g));
    EXPECT_FALSE(op.AcceptTarget(g));  // listed once
    ASSERT_TRUE(kernel.DoOperation(&op, false));
    Geometry* copy = geometryWithID("Stored");
    kelvane::Stream out;
    op.Serialize(out);

    FlipOperation back;
    // Serialize works in both directions: it writes into an empty stream and reads from one built
    // on existing bytes. No bytes left over afterwards shows that reading consumes exactly what
    // writing produced.
    kelvane::Stream in(out.Bytes());
    back.Serialize(in);
    EXPECT_FALSE(in.Failed());
    EXPECT_EQ(in.BytesLeft(), 0);
    EXPECT_EQ(back.Mode(), 3);
    EXPECT_EQ(back.GetState(), FlipOperation::stateFlipped);
    EXPECT_TRUE(back.IsLocal());
    EXPECT_EQ(back.GetMatrix(), op.GetMatrix());
    // Mode 3 negates x like mode 0, but is local, so the matrix alone does not tell the two apart
    // and the local flag has to be stored too.
    EXPECT_EQ(back.GetMatrix().Transform({1, 2, 3}, 1), Vector(-1, 2, 3));
    EXPECT_EQ(back.Names(), QStringList{"Stored"});
    ASSERT_EQ(back.DeleteOriginals()->GeometryCount(), 1);  // read first, as written first
    EXPECT_EQ(back.DeleteOriginals()->GetGeometry(0), g);
    // In the flipped state the original is the geometry taken out of the scene, while the copy is
    // still in it, so the list of removed copies is empty.
    EXPECT_EQ(back.DeleteCopies()->GeometryCount(), 0);

    // Damaged forms: a state or mode out of range is refused and does nothing; counts are bounded.
    auto form = [](std::int32_t state, std::int32_t mode, std::int32_t count) {
        kelvane::Stream s;
        s.WriteInt(state);
        s.WriteInt(mode);
        Matrix m;
        s.Write(m.Data(), 64);
        bool local = false;
        s.Write(&local, 1);
        s.WriteInt(count);
        return s.Bytes();
    };
    int const undo = kernel.UndoCount();
    // Each pair has a single value out of range, the other being valid, so every refusal can be
    // traced to one field: states 3 and -1, then modes 8 and -2.
    for (auto [state, mode] : {std::pair{3, 0}, std::pair{-1, 0}, std::pair{0, 8}, std::pair{1, -2}}) {
        FlipOperation damaged;
        kelvane::Stream s(form(state, mode, 0));
        damaged.Serialize(s);
        EXPECT_TRUE(damaged.Refused()) << state << " " << mode;
        EXPECT_FALSE(kernel.DoOperation(&damaged, false));
    }
    // One mode that makes copies and one that converts in place, as both must bound the count. It
    // promises 0x7FFFFFFF items while the stream is at its end, so reading has to fail and leave
    // the lists empty.
    for (int mode : {0, 6}) {
        FlipOperation huge;
        kelvane::Stream s(form(0, mode, 0x7FFFFFFF));
        huge.Serialize(s);
        EXPECT_TRUE(s.Failed());
        EXPECT_TRUE(huge.Names().isEmpty());
        EXPECT_EQ(huge.TargetCount(), 0);
    }
    // Neither the refused operations nor the failed reads may add an undo step or disturb the flip
    // already done.
    EXPECT_EQ(kernel.UndoCount(), undo);
    EXPECT_EQ(geometryWithID("Stored"), copy);
}

TEST_F(OrientorTest, OneLevelAndLowerActiveLevelCopies) {
    // One level: no subdivision, the transfer still runs with one mapping.
    Geometry* flat = addGeometry(scene(), polygonLevel(), "Flat");
    scene().SetActiveGeometry(flat);
    auto* set = new SelectionSet;
    set->AddEntry(flat->BaseLevel(), {0, 4, 77, 0xFFFFFFFFu});  // two faces the level lacks
    scene().RootNode()->AddChild(set, false);
    ASSERT_EQ(kernel.Interface()->InvokeMenuItem("FlipX"), kelvane::Result::Ok);
    Geometry* flatCopy = geometryWithID("Flat");
    ASSERT_NE(flatCopy, flat);
    EXPECT_EQ(flatCopy->LevelCount(), 1);
    // Has to be counted before the mappingFor call below, which prepares a mapping of its own.
    // SetUp clears the log, so what is counted here comes from this one flip.
    EXPECT_EQ(hostplugins::CallLog().filter("Mapping::Prepare NSideMapping").size(), 2);  // the transfer's, the curves'
    auto mapping = mappingFor(flat, flatCopy->BaseLevel());
    expectMirrored(*flat, *flatCopy, *mapping, FlipOperation::MatrixOfMode(0));
    // The level has six triangles, numbered 0 to 5, so 77 and 0xFFFFFFFF are dropped instead of
    // being passed on to the copy's entry.
    EXPECT_EQ(setFacesOn(*set, flatCopy->BaseLevel()), mapped(*mapping, flat->BaseLevel(), {0, 4}));

    // Working on level 1 of 3: the copy works on level 1, its faces flagged, the highest not.
    Geometry* g = kelvanetest::addGrid(scene(), 2);
    g->SetStringID("Low");
    subdivide(*g, 2);
    // Needed after subdivide, which makes the finest level active. The flip must still copy all
    // three levels, not just those up to the active one.
    g->SetActiveLevel(g->Level(1));
    scene().SetActiveGeometry(g);
    ASSERT_EQ(kernel.Interface()->InvokeMenuItem("FlipZ"), kelvane::Result::Ok);
    Geometry* copy = geometryWithID("Low");
    ASSERT_NE(copy, g);
    ASSERT_EQ(copy->LevelCount(), 3);
    EXPECT_EQ(copy->ActiveLevel(), copy->Level(1));
    EXPECT_EQ(g->ActiveLevel(), g->Level(1));
    for (int f = 0; f < copy->Level(1)->FaceCount(); ++f) EXPECT_TRUE(copy->Level(1)->GetTopology().FaceFlag(f));
    for (int f = 0; f < copy->Level(2)->FaceCount(); ++f) EXPECT_FALSE(copy->Level(2)->GetTopology().FaceFlag(f));
}

TEST_F(OrientorTest, CopyIsPlacedNextToItsOriginalInsideGroups) {
    auto* group = new kelvane::GroupNode;
    scene().RootNode()->AddChild(kelvanetest::addGrid(scene(), 1), false);  // a first geometry
    scene().RootNode()->AddChild(group, false);
    // Added to the scene after the group, so that a copy merely appended at the end would land
    // behind it and be caught.
    Geometry* last = kelvanetest::addGrid(scene(), 1);
    Geometry* g = kelvanetest::addGrid(scene(), 1);
    g->SetStringID("Grouped");
    group->AddChild(g, false);
    std::vector<FlipRenameRecord> records;
    // Calls the building step directly, without an operation or the kernel's undo, so only the
    // placement of the copy is under test.
    Geometry* copy = BuildFlippedGeometry(g, FlipOperation::MatrixOfMode(1), records);
    ASSERT_NE(copy, nullptr);
    kelvane::TreeNode* root = scene().RootNode();
    // The copy does not enter the group. It becomes a child of the root, directly behind the
    // root's child that contains the original.
    EXPECT_EQ(root->IndexOfChild(copy), root->IndexOfChild(group) + 1);
    EXPECT_GT(root->IndexOfChild(last), root->IndexOfChild(copy));

    // A record whose original is outside the scene tree moves nothing.
    Geometry loose;
    int const before = root->IndexOfChild(copy);
    // Covers both ways a record can lack a place to go by: an original that was never added to the
    // scene, and none at all. In either case the copy keeps its index.
    PlaceNextToOriginal({{"x", &loose, copy}, {"y", nullptr, copy}});
    EXPECT_EQ(root->IndexOfChild(copy), before);
}
