// The tiling plane's geometry: counts, positions, faces and the shared texture-coordinate layout.
#include "RepeatsheetFixture.h"

using kelvane::Vector;

namespace {

// Inputs are the tiles across and down (H, V), the quads per tile across and down (h, v) and the
// orientation index o. Neighbouring tiles share vertices, so there are (H * h + 1) * (V * v + 1)
// of them, while each tile has its own texture coordinates, H * V * (h + 1) * (v + 1) in all: 3 x
// 3 tiles of 4 x 4 quads give 13 * 13 = 169 and 9 * 25 = 225.
struct PlaneCase {
    char const* what;
    int H, V, h, v, o;
    int vertices, faces, tcs;
    Vector lo, hi;  // bounding box
    Vector vertex0;
};

}  // namespace

TEST_F(RepeatsheetTest, PlaneCountsAndExtentsForTheWorkedExamples) {
    // A tile is 200 wide at any density and its height follows from the quads being square: with h
    // = 2 and v = 4 a quad measures 100, so the tall tile spans 400, from -200 to 200. In the XZ
    // case vertex 0 sits at +200 because the first axis runs backwards there.
    PlaneCase const cases[] = {
        {"defaults", 3, 3, 4, 4, 0, 169, 144, 225, {-300, -300, 0}, {300, 300, 0}, {-300, -300, 0}},
        {"one quad", 1, 1, 1, 1, 0, 4, 1, 4, {-100, -100, 0}, {100, 100, 0}, {-100, -100, 0}},
        {"tall tile", 1, 1, 2, 4, 0, 15, 8, 15, {-100, -200, 0}, {100, 200, 0}, {-100, -200, 0}},
        {"XZ mirrors the first axis", 2, 1, 1, 1, 1, 6, 2, 8, {-200, 0, -100}, {200, 0, 100}, {200, 0, -100}},
        {"YZ", 1, 2, 2, 1, 2, 9, 4, 12, {0, -100, -100}, {0, 100, 100}, {0, -100, -100}},
    };
    for (PlaneCase const& c : cases) {
        SCOPED_TRACE(c.what);
        kelvane::Mesh* mesh = BuildTileGridGeometry("Plane", c.H, c.V, c.h, c.v, c.o, false);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->VertexCount(), c.vertices);
        EXPECT_EQ(mesh->FaceCount(), c.faces);
        EXPECT_EQ(mesh->TCCount(), c.tcs);
        EXPECT_EQ(mesh->GetTopology().Type(), kelvane::Topology::typeQuads);
        EXPECT_EQ(mesh->BoxMin(), c.lo);
        EXPECT_EQ(mesh->BoxMax(), c.hi);
        EXPECT_EQ(mesh->VertexPosition(0), c.vertex0);
    }
}

TEST_F(RepeatsheetTest, OneQuadCornersAndTextureCoordinates) {
    kelvane::Mesh* mesh = BuildTileGridGeometry("Plane", 1, 1, 1, 1, 0, false);
    ASSERT_NE(mesh, nullptr);
    kelvane::Topology const& t = mesh->GetTopology();
    // Vertices are numbered row by row, so going round the quad visits 3 before 2.
    EXPECT_EQ((std::vector<std::uint32_t>{t.QuadIndex(0, 0), t.QuadIndex(0, 1), t.QuadIndex(0, 2), t.QuadIndex(0, 3)}),
              (std::vector<std::uint32_t>{0, 1, 3, 2}));
    std::array<float, 2> const expected[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mesh->TC(i), expected[i]) << i;
    EXPECT_EQ((std::vector<std::uint32_t>{t.QuadTCI(0, 0), t.QuadTCI(0, 1), t.QuadTCI(0, 2), t.QuadTCI(0, 3)}),
              (std::vector<std::uint32_t>{0, 1, 3, 2}));
}

TEST_F(RepeatsheetTest, QuadsAreSquareAndTilesShareVerticesButNotTextureCoordinates) {
    int const H = 3, V = 2, h = 2, v = 4;
    kelvane::Mesh* mesh = BuildTileGridGeometry("Plane", H, V, h, v, 0, false);
    ASSERT_NE(mesh, nullptr);
    kelvane::Topology const& t = mesh->GetTopology();
    // W is the number of faces in a row and T the number of texture coordinates in a tile, here 6
    // and 15. Face 27 lies in row 4, column 3, so its tile is (4 / 4) * 3 + 3 / 2 = 4 and its
    // texture coordinates have indices from 60 to 74.
    int const W = H * h, T = (h + 1) * (v + 1);
    for (int f = 0; f < mesh->FaceCount(); ++f) {
        Vector const p0 = mesh->VertexPosition(t.QuadIndex(f, 0)), p2 = mesh->VertexPosition(t.QuadIndex(f, 2));
        ASSERT_EQ(p2.x - p0.x, 100.0f) << f;
        ASSERT_EQ(p2.y - p0.y, 100.0f) << f;
        // Corner texture coordinates are the face's place inside its tile.
        int const i = f / W, j = f % W, tile = (i / v) * H + j / h;
        for (int c = 0; c < 4; ++c) {
            std::uint32_t const tc = t.QuadTCI(f, c);
            ASSERT_EQ(int(tc) / T, tile) << f;
            int const r = (int(tc) % T) / (h + 1), col = (int(tc) % T) % (h + 1);
            // Halves and quarters are exact in a float, so no tolerance is needed.
            EXPECT_EQ(mesh->TC(tc), (std::array<float, 2>{float(col) / h, float(r) / v}));
        }
    }
    // Face 1 (tile 0) and face 2 (tile 1) share the vertex on their common edge, through different
    // texture coordinates.
    EXPECT_EQ(t.QuadIndex(1, 1), t.QuadIndex(2, 0));
    EXPECT_NE(t.QuadTCI(1, 1), t.QuadTCI(2, 0));
    EXPECT_EQ(mesh->TC(t.QuadTCI(1, 1))[0], 1.0f);
    EXPECT_EQ(mesh->TC(t.QuadTCI(2, 0))[0], 0.0f);
}

TEST_F(RepeatsheetTest, ExtractionTargetKeepsTheLayoutOnTheCentreTileOnly) {
    // With an even count the centre rounds down: 3 x 2 tiles give row 0, column 1, so tile 1, and
    // 2 x 2 give tile 0.
    struct Case {
        int H, V, centre;
    } const cases[] = {{2, 2, 0}, {3, 2, 1}, {3, 3, 4}, {1, 1, 0}};
    for (Case const& c : cases) {
        kelvane::Mesh* mesh = BuildTileGridGeometry("Extraction Target", c.H, c.V, 2, 2, 0, true);
        ASSERT_NE(mesh, nullptr);
        int const T = 9;
        for (int i = 0; i < mesh->TCCount(); ++i) {
            int const tile = i / T, r = (i % T) / 3, col = (i % T) % 3;
            // In the 3 x 3 case index 40 is tile 4, row 1, column 1, so it keeps (0.5, 0.5); the
            // same place in another tile collapses to (0, 0).
            std::array<float, 2> const expected =
                tile == c.centre ? std::array<float, 2>{col / 2.0f, r / 2.0f} : std::array<float, 2>{0, 0};
            ASSERT_EQ(mesh->TC(i), expected) << c.H << "x" << c.V << " tc " << i;
        }
    }
}

TEST_F(RepeatsheetTest, BuilderAddsAGeometryWithItsAttributesAndRefusesEmptyPlanes) {
    int const refreshes = kernel.Interface()->RefreshCount();
    kelvane::Mesh* mesh = BuildTileGridGeometry("Tiling plane", 2, 2, 2, 2, 0, false);
    ASSERT_NE(mesh, nullptr);
    kelvane::Geometry* g = mesh->Geometry();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(scene().GeometryCount(), 1);
    EXPECT_EQ(g->Name(), "Tiling plane");
    EXPECT_EQ(g->AttributeValue("isptexdisabled"), "true");
    EXPECT_EQ(mesh->AttributeValue("overlappingtextures"), "true");
    EXPECT_EQ(g->ActiveLevel(), mesh);
    EXPECT_EQ(g->LevelCount(), 1);
    EXPECT_EQ(kernel.Interface()->RefreshCount(), refreshes + 1);
    EXPECT_GE(kernel.ViewPort()->RedrawRequests(), 1);

    EXPECT_EQ(BuildTileGridGeometry("bad", 0, 2, 2, 2, 0, false), nullptr);
    EXPECT_EQ(BuildTileGridGeometry("bad", 2, 2, -1, 2, 0, false), nullptr);
    // Each argument fits an int, but 7 * 2^20 quads a side make about 5.4e13 faces, more than
    // 32-bit indices can number.
    EXPECT_EQ(BuildTileGridGeometry("huge", 7, 7, 1 << 20, 1 << 20, 0, false), nullptr);
    // A refused plane leaves no geometry behind, so only the first one is counted.
    EXPECT_EQ(scene().GeometryCount(), 1);
}
