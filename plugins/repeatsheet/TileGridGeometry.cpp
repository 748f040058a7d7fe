// The geometry of a tiling plane: a flat quad grid of repeated tiles that all share one
// texture-coordinate layout.
#include "Repeatsheet.h"

// Tiles share the vertices along their common edges but not their texture coordinates. With 3 x 3
// tiles of 4 x 4 quads this gives W = R = 12, so 169 vertices and 144 faces, but 9 x 25 = 225
// texture coordinates.
kelvane::Mesh* BuildTileGridGeometry(QString const& name, int hRepeat, int vRepeat, int hDensity, int vDensity,
                                     int orientation, bool extraction) {
    using namespace kelvane;
    Application* kernel = Kernel();
    if (!kernel || hRepeat < 1 || vRepeat < 1 || hDensity < 1 || vDensity < 1) return nullptr;
    // Beyond this the counts no longer fit the mesh's 32-bit indices.
    std::int64_t const columns = std::int64_t(hRepeat) * hDensity, rows = std::int64_t(vRepeat) * vDensity;
    // Both products are formed in 64 bits, before anything is narrowed to int. For 128 x 128 tiles
    // of 128 x 128 quads the vertices alone come to 16385 x 16385 = 268468225, just over 2^28, so
    // the call is refused.
    if ((columns + 1) * (rows + 1) > (std::int64_t(1) << 28) ||
        std::int64_t(hRepeat) * vRepeat * (std::int64_t(hDensity) + 1) * (vDensity + 1) > (std::int64_t(1) << 28))
        return nullptr;
    int const H = hRepeat, V = vRepeat, h = hDensity, v = vDensity;
    int const W = H * h, R = V * v;

    auto* geometry = static_cast<Geometry*>(kernel->CreateClassInstance(Geometry::StaticClass()));
    geometry->SetAttributeValue("isptexdisabled", "true");
    geometry->SetName(name);
    auto* level = static_cast<SubdivisionLevel*>(kernel->CreateClassInstance(SubdivisionLevel::StaticClass()));

    // Vertices, row by row, centred on the origin; single precision in this order of operations.
    level->SetVertexCount((W + 1) * (R + 1));
    float const invH = 1.0f / static_cast<float>(h);
    for (int i = 0; i <= R; ++i)
        for (int j = 0; j <= W; ++j) {
            // One tile is 1 unit wide before the final scaling by 200. With H = 3 and h = 4, j = 0
            // gives -1.5 and j = 12 gives 1.5, so the plane runs from -300 to 300.
            float const s = (static_cast<float>(j) - static_cast<float>(H - 1) * 0.5f * static_cast<float>(h)) * invH - 0.5f;
            // Rows are also divided by h, which keeps the quads square when the densities differ:
            // one tile with h = 4 and v = 2 is 200 wide and 100 high.
            float const t = (static_cast<float>(i) - static_cast<float>(V - 1) * 0.5f * static_cast<float>(v)) * invH -
                            static_cast<float>(v) * invH * 0.5f;
            Vector p;
            // s is negated for XZ so that the corner order used below faces +Y. XY then faces +Z
            // and YZ faces +X, the normals TilingPlaneNeedsRotateHint assumes.
            switch (orientation) {
            case 0: p = {s, t, 0.0f}; break;
            case 1: p = {-s, 0.0f, t}; break;
            case 2: p = {0.0f, s, t}; break;
            default: break;
            }
            level->SetVertexPosition(i * (W + 1) + j, {p.x * 200.0f, p.y * 200.0f, p.z * 200.0f});
        }

    // Quads: corners (i, j), (i, j+1), (i+1, j+1), (i+1, j).
    Topology& topology = level->GetTopology();
    topology.SetType(Topology::typeQuads);
    topology.SetFaceCount(W * R);
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < W; ++j) {
            // Faces are numbered row by row, which TileablePlane::Propagate relies on to find a
            // face by formula. With W = 12, face 0 has corners 0, 1, 14 and 13.
            int const f = i * W + j;
            topology.SetQuadIndex(f, 0, i * (W + 1) + j);
            topology.SetQuadIndex(f, 3, (i + 1) * (W + 1) + j);
            topology.SetQuadIndex(f, 1, i * (W + 1) + j + 1);
            topology.SetQuadIndex(f, 2, (i + 1) * (W + 1) + j + 1);
        }

    // Texture coordinates: one block of (h+1) x (v+1) per tile, all alike (only the centre tile's
    // for an extraction target).
    int const T = (h + 1) * (v + 1);
    // For 3 x 3 tiles this is tile 4. With even counts there is no middle, and the lower of the
    // two candidates is taken: tile 0 for 2 x 2.
    int const centre = H * ((V - 1) / 2) + (H - 1) / 2;
    level->SetTCCount(H * V * T);
    for (int tile = 0; tile < H * V; ++tile)
        for (int r = 0; r <= v; ++r)
            for (int c = 0; c <= h; ++c) {
                bool const blank = extraction && tile != centre;
                level->SetTC(tile * T + r * (h + 1) + c, blank ? 0.0f : static_cast<float>(c) / static_cast<float>(h),
                             blank ? 0.0f : static_cast<float>(r) / static_cast<float>(v));
            }
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < W; ++j) {
            int const f = i * W + j;
            // With the same 3 x 3 plane, i = 5 and j = 6 fall in tile 4 at r = 1, c = 2, so corner
            // 0 uses coordinate 100 + 5 + 2 = 107. The corner numbers must match those of the
            // vertex indices above.
            int const tile = (i / v) * H + j / h, r = i % v, c = j % h;
            std::uint32_t const base = static_cast<std::uint32_t>(tile * T);
            topology.SetQuadTCI(f, 0, base + r * (h + 1) + c);
            topology.SetQuadTCI(f, 3, base + (r + 1) * (h + 1) + c);
            topology.SetQuadTCI(f, 1, base + r * (h + 1) + c + 1);
            topology.SetQuadTCI(f, 2, base + (r + 1) * (h + 1) + c + 1);
        }

    level->UpdateNormals(false);
    level->UpdateDerived(true, true);
    level->SetAttributeValue("overlappingtextures", "true");
    // Callers reach the geometry through the returned level, so the level has to be attached
    // before returning.
    geometry->AddLevel(level, false);
    geometry->SetActiveLevel(level);
    kernel->Scene()->AddGeometry(geometry, false);
    kernel->ViewPort()->Redraw(0, 0, 0, 0, 0);
    kernel->Interface()->RefreshUI();
    return level;
}
