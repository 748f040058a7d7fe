// Face mappings: the worked examples, mapping twice is the identity, the geometric oracle over the
// framework's subdivision and mirror for quads, triangles and polygons, and lookups out of range.
#include "OrientorFixture.h"

namespace {

// Each sweeping test loops over these, because a base face of each kind splits and renumbers its
// children by its own rule. A failure in one kind does not say anything about the other two.
enum class Kind { quads, triangles, polygons };

// Returns a geometry with its base level only; the caller subdivides it to the depth it needs.
Geometry* addKind(kelvane::Scene& scene, Kind kind) {
    switch (kind) {
    case Kind::quads: {
        // A 2 by 2 grid has 3 by 3 vertices, which is where the 9 below comes from. Heights grow
        // as the square of the index (vertex 2 gets 0.4, vertex 8 gets 6.4), so no two vertices
        // share one. Changing the grid size means changing the loop bound too.
        Geometry* g = kelvanetest::addGrid(scene, 2, 1.5f);
        // Some height so that no two corners coincide after mirroring.
        for (std::uint32_t v = 0; v < 9; ++v) g->BaseLevel()->AddVertexPosition(v, {0, 0, 0.1f * float(v * v)});
        return g;
    }
    case Kind::triangles: return addGeometry(scene, triangleLevel(), "Triangles");
    case Kind::polygons: return addGeometry(scene, polygonLevel(), "Polygons");
    }
    // Reached only by a value outside the enumerators, since each case returns.
    return nullptr;
}

char const* name(Kind k) { return k == Kind::quads ? "quads" : k == Kind::triangles ? "triangles" : "polygons"; }

}  // namespace

TEST_F(OrientorTest, MappingTableOfTheWorkedExamples) {
    Geometry* quads = kelvanetest::addGrid(scene(), 1);
    subdivide(*quads, 2);
    auto quad = mappingFor(quads, quads->Level(2));
    EXPECT_TRUE(quad->IsKindOf(QuadricMapping::StaticClass()));
    // Child faces are numbered in base 4 under their parent: 6 is 1 * 4 + 2, and exchanging 1 and
    // 2 in each digit gives 2 * 4 + 1 = 9.
    EXPECT_EQ(quad->MapFaceIndex(quads->Level(2), 6), 9u);   // digits 1, 2 -> 2, 1
    EXPECT_EQ(quad->MapFaceIndex(quads->Level(2), 5), 10u);  // digits 1, 1 -> 2, 2
    // The base level has no child digits to exchange, so the face maps to itself.
    EXPECT_EQ(quad->MapFaceIndex(quads->Level(0), 0), 0u);

    Geometry* triangles = addGeometry(scene(), triangleLevel(), "T");
    subdivide(*triangles, 1);
    auto tri = mappingFor(triangles, triangles->Level(1));
    EXPECT_TRUE(tri->IsKindOf(TriangularMapping::StaticClass()));
    // A base triangle splits into three quads, so face 4 is 1 * 3 + 1. The parent stays and quads
    // 1 and 2 change places, giving 1 * 3 + 2 = 5; quad 0, face 3 here, keeps its number.
    EXPECT_EQ(tri->MapFaceIndex(triangles->Level(1), 4), 5u);  // triangle 1, quad 1
    EXPECT_EQ(tri->MapFaceIndex(triangles->Level(1), 3), 3u);
    EXPECT_EQ(tri->MapFaceIndex(triangles->Level(0), 1), 1u);

    // One pentagon as three fan triangles.
    auto* level = new SubdivisionLevel;
    level->SetVertexCount(5);
    level->GetTopology().SetFaceCount(3);
    for (int f = 0; f < 3; ++f) {
        // Only corners 1 and 2 are written, giving the pairs (1, 2), (2, 3) and (3, 4); corner 0
        // keeps its initial index, which is the hub of the fan.
        level->GetTopology().SetIndex(f, 1, std::uint32_t(f + 1));
        level->GetTopology().SetIndex(f, 2, std::uint32_t(f + 2));
    }
    // The flags join triangles 1 and 2 to the polygon begun by triangle 0. Without them level 1
    // would hold three quads for each of three triangles, 9 instead of 5.
    level->GetTopology().SetFakeTriangle(1, true);
    level->GetTopology().SetFakeTriangle(2, true);
    Geometry* pentagon = addGeometry(scene(), level, "P");
    subdivide(*pentagon, 1);
    auto nside = mappingFor(pentagon, pentagon->Level(1));
    auto const* tables = static_cast<NSideMapping const*>(nside.get());
    // Each table has one start per polygon plus an end value: the pentagon covers base triangles 0
    // to 2 and level-1 quads 0 to 4.
    EXPECT_EQ(tables->BaseStarts(), (std::vector<std::uint32_t>{0, 3}));
    EXPECT_EQ(tables->LevelOneStarts(), (std::vector<std::uint32_t>{0, 5}));
    EXPECT_EQ(pentagon->Level(1)->FaceCount(), 5);
    // Mirroring runs through the fan backwards, so its first triangle becomes its last. Level-1
    // quads go round the corners instead: quad 0 stays at the hub and quad 1 becomes 5 - 1 = 4.
    EXPECT_EQ(nside->MapFaceIndex(pentagon->Level(0), 0), 2u);
    EXPECT_EQ(nside->MapFaceIndex(pentagon->Level(1), 1), 4u);
    EXPECT_EQ(nside->MapFaceIndex(pentagon->Level(1), 0), 0u);
    nside->Prepare();  // a second Prepare keeps the tables
    EXPECT_EQ(tables->BaseStarts().size(), 2u);

    // A point keeps its coordinates' values, exchanged, and lands on the mapped level.
    kelvane::SurfacePoint in, out;
    in.Fill(quads->Level(2), 6, 0.25f, 0.75f);
    ASSERT_TRUE(quad->MapSurfacePoint(out, in));
    float x = 0, y = 0;
    out.FaceCoordinates(x, y);
    EXPECT_EQ(out.GetMesh(), quads->Level(2));
    EXPECT_EQ(out.Face(), 9u);
    // Exact comparison holds because the coordinates are swapped without any arithmetic on them.
    EXPECT_EQ(x, 0.75f);
    EXPECT_EQ(y, 0.25f);
}

// One mapping, made for the highest level, has to answer for the coarser levels as well.
TEST_F(OrientorTest, MappingTwiceIsTheIdentityOnEveryFaceOfEveryLevel) {
    for (Kind kind : {Kind::quads, Kind::triangles, Kind::polygons}) {
        Geometry* g = addKind(scene(), kind);
        subdivide(*g, 3);
        auto mapping = mappingFor(g, g->HighestLevel());
        for (int i = 0; i < g->LevelCount(); ++i) {
            SubdivisionLevel const* level = g->Level(i);
            // Marks the images already taken. With every image in range and none taken twice, the
            // mapping is a permutation of the level's faces.
            std::vector<bool> hit(level->FaceCount(), false);
            for (std::uint32_t f = 0; f < std::uint32_t(level->FaceCount()); ++f) {
                std::uint32_t const once = mapping->MapFaceIndex(level, f);
                // Must be an ASSERT, because the image indexes the vector on the next line.
                ASSERT_LT(once, std::uint32_t(level->FaceCount())) << name(kind) << " level " << i << " face " << f;
                EXPECT_FALSE(hit[once]) << name(kind) << " level " << i << ": two faces map to " << once;
                hit[once] = true;
                EXPECT_EQ(mapping->MapFaceIndex(level, once), f) << name(kind) << " level " << i;
            }
        }
    }
}

TEST_F(OrientorTest, MappedFacesOfTheMirroredCopyAreTheMirroredFaces) {
    // Independent of the detail transfer: the copy as the framework subdivides and mirrors it.
    Matrix const m = FlipOperation::MatrixOfMode(0);
    for (Kind kind : {Kind::quads, Kind::triangles, Kind::polygons}) {
        Geometry* source = addKind(scene(), kind);
        subdivide(*source, 2);
        Geometry* copy = CreateFlippedGeometry(source, m);
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->LevelCount(), 3);
        // The target is the copy's level, but the lookups below pass source levels: a source face
        // goes in and its number on the copy comes out.
        auto mapping = mappingFor(source, copy->HighestLevel());
        for (int i = 0; i < 3; ++i) {
            SubdivisionLevel const* s = source->Level(i);
            SubdivisionLevel const* c = copy->Level(i);
            EXPECT_EQ(c->Settings().bytes[2], s->Settings().bytes[2]);
            int const corners = s->GetTopology().CornersPerFace();
            for (int f = 0; f < s->FaceCount(); ++f) {
                auto const g = static_cast<int>(mapping->MapFaceIndex(s, std::uint32_t(f)));
                for (int k = 0; k < corners; ++k) {
                    // A reflection reverses the winding, so corner k of the mapped face is
                    // compared with the mirrored corner of the source face, not with corner k.
                    Vector const want = m.Transform(s->VertexPosition(s->GetTopology().Index(f, mirroredCorner(k, corners))), 1);
                    Vector const got = c->VertexPosition(c->GetTopology().Index(g, k));
                    // A tolerance is needed here since the copy's positions come from a separate
                    // subdivision, whose rounding may differ.
                    EXPECT_LT((got - want).Length(), 1e-5f) << name(kind) << " level " << i << " face " << f << " corner " << k;
                }
            }
        }
    }
}

TEST_F(OrientorTest, BuiltCopyIsTheMirrorBitForBitAndTheSourceIsRestored) {
    for (int mode : {0, 1, 2}) {
        for (Kind kind : {Kind::quads, Kind::triangles, Kind::polygons}) {
            Geometry* source = addKind(scene(), kind);
            subdivide(*source, 2);
            // Detail on the finest level only (the coarser levels already agree with it).
            SubdivisionLevel* fine = source->HighestLevel();
            // Starts after the vertices shared with level 1, so those keep agreeing. The first two
            // offsets repeat together every 35 vertices; the sine term tells such vertices apart.
            for (int v = source->Level(1)->VertexCount(); v < fine->VertexCount(); ++v)
                fine->AddVertexPosition(v, {0.01f * float(v % 7), 0.03f * float(v % 5), 0.07f * std::sin(float(v))});
            // Taken after the detail is added and before the build, so the exact comparison below
            // shows any position the build left changed in the source.
            auto const before = levelPositions(*source);
            std::vector<FlipRenameRecord> records;
            Matrix const m = FlipOperation::MatrixOfMode(mode);
            Geometry* copy = BuildFlippedGeometry(source, m, records);
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(levelPositions(*source), before) << name(kind);
            auto mapping = mappingFor(source, copy->HighestLevel());
            expectMirrored(*source, *copy, *mapping, m);
            for (int i = 0; i < copy->LevelCount(); ++i)
                EXPECT_EQ(copy->Level(i)->ChildByClass(FlipMapping::StaticClass(), false), nullptr);
        }
    }
}

TEST_F(OrientorTest, LookupsOutOfRangeAnswerNoFace) {
    Geometry* polygons = addGeometry(scene(), polygonLevel(), "P");
    subdivide(*polygons, 2);
    // Prepare is not called on this one, so even the valid face 0 has no answer.
    std::unique_ptr<FlipMapping> unprepared(CreateFlipMapping(polygons));
    EXPECT_EQ(unprepared->MapFaceIndex(polygons->Level(0), 0), FlipMapping::kNoFace);
    auto mapping = mappingFor(polygons, polygons->Level(1));
    SubdivisionLevel const* base = polygons->Level(0);
    SubdivisionLevel const* l1 = polygons->Level(1);
    SubdivisionLevel const* l2 = polygons->Level(2);
    // Keys at and past the end values of both tables (6 base triangles, 12 level-1 quads).
    EXPECT_EQ(mapping->MapFaceIndex(base, 6), FlipMapping::kNoFace);
    EXPECT_EQ(mapping->MapFaceIndex(base, 0xFFFFFFF0u), FlipMapping::kNoFace);
    EXPECT_EQ(mapping->MapFaceIndex(l1, 12), FlipMapping::kNoFace);
    // Level 2 has 4 * 12 = 48 faces, and 49 / 4 gives parent quad 12, just past the last one. The
    // values near the top of the 32-bit range would expose a bound check that wraps round.
    EXPECT_EQ(mapping->MapFaceIndex(l2, 4 * 12 + 1), FlipMapping::kNoFace);
    EXPECT_EQ(mapping->MapFaceIndex(l2, 0xFFFFFFFEu), FlipMapping::kNoFace);
    EXPECT_EQ(mapping->MapFaceIndex(nullptr, 0), FlipMapping::kNoFace);

    // A mesh that is not a level, and a level outside any geometry.
    kelvane::Mesh plain;
    // With one face, face 0 is in range, so the refusal below comes from the kind of mesh and not
    // from the index.
    plain.GetTopology().SetFaceCount(1);
    kelvane::SurfacePoint in, out;
    in.Fill(&plain, 0, 0.5f, 0.25f);
    EXPECT_FALSE(mapping->MapSurfacePoint(out, in));
    EXPECT_EQ(out.GetMesh(), nullptr);
    SubdivisionLevel loose;
    Geometry* quads = kelvanetest::addGrid(scene(), 1);
    auto quad = mappingFor(quads, quads->BaseLevel());
    EXPECT_EQ(quad->MapFaceIndex(&loose, 3), FlipMapping::kNoFace);
    // The base class used directly, with neither a geometry nor a target level, must answer in the
    // same way as a failed lookup.
    FlipMapping plainMapping;
    EXPECT_EQ(plainMapping.MapFaceIndex(base, 0), FlipMapping::kNoFace);
    EXPECT_EQ(plainMapping.MappedMesh(), nullptr);
}
