// Triangle scan conversion: the documented cases, samples against a brute-force point-in-triangle
// test, barycentric weights that rebuild the sample, borders, and refused grids and callbacks.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "formwork/spatial/MeshScanConverter.h"

using vxGeom::MeshScanConverter;
using vxGeom::MeshVertex;

namespace {

struct Recorder {
    std::vector<std::tuple<int, int, float, float>> samples;
    std::vector<std::pair<int, int>> triangles;
    static void onSample(void* self, int i, int j, float a, float b) {
        static_cast<Recorder*>(self)->samples.emplace_back(i, j, a, b);
    }
    static void onTriangle(void* self, int columns, int rows) { static_cast<Recorder*>(self)->triangles.emplace_back(columns, rows); }
};

MeshScanConverter converter(int w, int h, float border, Recorder& rec) {
    MeshScanConverter s(w, h, border);
    s.setPointSampleCB(&Recorder::onSample, &rec);
    s.setTriangleCB(&Recorder::onTriangle, &rec);
    return s;
}

double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// Strictly inside (a margin keeps the float predicate's rounding out of the comparison).
bool clearlyInside(double px, double py, MeshVertex const& a, MeshVertex const& b, MeshVertex const& c, double margin) {
    double const area = cross(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
    double const s = area > 0 ? 1 : -1;
    double const e0 = s * cross(b.x - a.x, b.y - a.y, px - a.x, py - a.y);
    double const e1 = s * cross(c.x - b.x, c.y - b.y, px - b.x, py - b.y);
    double const e2 = s * cross(a.x - c.x, a.y - c.y, px - c.x, py - c.y);
    return e0 > margin && e1 > margin && e2 > margin;
}

} // namespace

TEST(MeshScanConverter, DocumentedCases) {
    Recorder rec;
    auto s = converter(2, 2, 0.0f, rec);
    // Outside: nothing, and no triangle call.
    EXPECT_EQ(s.scanTriangle({1.5f, 0, 0}, {2, 0, 0}, {2, 1, 0}), 0);
    EXPECT_TRUE(rec.triangles.empty());
    // Enclosing the square: the four corner samples (edges count as inside).
    EXPECT_EQ(s.scanTriangle({0, 0, 0}, {2, 0, 0}, {0, 2, 0}), 4);
    EXPECT_EQ(rec.samples.size(), 4u);
    ASSERT_EQ(rec.triangles.size(), 1u);
    EXPECT_EQ(rec.triangles[0], std::make_pair(2, 2));

    // Zero area: no sample, though the triangle call still receives its rectangle.
    Recorder flat;
    auto f = converter(5, 5, 0.0f, flat);
    EXPECT_EQ(f.scanTriangle({0, 0.5f, 0}, {0.5f, 0.5f, 0}, {1, 0.5f, 0}), 0);
    EXPECT_TRUE(flat.samples.empty());
    ASSERT_EQ(flat.triangles.size(), 1u);
    EXPECT_EQ(flat.triangles[0].second, 1);   // on a grid row: that row alone
    f.scanTriangle({0, 0.6f, 0}, {0.5f, 0.6f, 0}, {1, 0.6f, 0});
    EXPECT_EQ(flat.triangles[1].second, 2);   // between rows: both neighbours
}

TEST(MeshScanConverter, SamplesMatchBruteForceAndWeightsRebuildThem) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> coord(-0.3f, 1.3f);
    for (float border : {0.0f, 1.0f, 3.5f}) {
        for (int trial = 0; trial < 100; ++trial) {
            MeshVertex const a(coord(rng), coord(rng), 0), b(coord(rng), coord(rng), 0), c(coord(rng), coord(rng), 0);
            Recorder rec;
            int const w = 17, h = 23;
            auto s = converter(w, h, border, rec);
            int const count = s.scanTriangle(a, b, c);
            EXPECT_EQ(count, int(rec.samples.size()));
            std::set<std::pair<int, int>> seen;
            for (auto const& [i, j, wa, wb] : rec.samples) {
                EXPECT_TRUE(seen.insert({i, j}).second) << "sample reported twice";
                // The weights rebuild the sample position in the caller's corner order.
                float const u = s.sampleU(i), v = s.sampleV(j);
                EXPECT_NEAR(a.x + wa * (b.x - a.x) + wb * (c.x - a.x), u, 1e-4);
                EXPECT_NEAR(a.y + wa * (b.y - a.y) + wb * (c.y - a.y), v, 1e-4);
                EXPECT_GE(wa, 0.0f);
                EXPECT_GE(wb, 0.0f);
                EXPECT_LE(wa + wb, 1.0f);
            }
            // Every sample clearly inside is reported, with or without a border.
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i)
                    if (clearlyInside(s.sampleU(i), s.sampleV(j), a, b, c, 1e-4)) {
                        EXPECT_TRUE(seen.count({i, j})) << i << "," << j << " border " << border;
                    }
        }
    }
}

TEST(MeshScanConverter, BorderPullsSamplesInside) {
    MeshScanConverter s(5, 3, 1.0f);
    EXPECT_FLOAT_EQ(s.sampleU(0), 1.0f / 6.0f);
    EXPECT_FLOAT_EQ(s.sampleU(4), 5.0f / 6.0f);
    EXPECT_FLOAT_EQ(s.sampleV(1), 0.5f);
}

TEST(MeshScanConverter, GridsWithoutAStepAndMissingCallbacksAreRefused) {
    for (auto [w, h] : {std::pair{1, 5}, std::pair{5, 1}, std::pair{0, 5}, std::pair{-3, 2}}) {
        Recorder rec;
        auto s = converter(w, h, 0.0f, rec);
        EXPECT_FALSE(s.isValid());
        EXPECT_EQ(s.scanTriangle({0, 0, 0}, {2, 0, 0}, {0, 2, 0}), 0);
        EXPECT_TRUE(rec.samples.empty());
        EXPECT_TRUE(rec.triangles.empty());
    }
    // A single row with a border has a step: its one sample row lies in the middle.
    Recorder rec;
    auto line = converter(4, 1, 1.0f, rec);
    EXPECT_TRUE(line.isValid());
    EXPECT_FLOAT_EQ(line.sampleV(0), 0.5f);
    EXPECT_EQ(line.scanTriangle({0, 0, 0}, {2, 0, 0}, {0, 2, 0}), 4);

    MeshScanConverter bare(4, 4, 0.0f);
    EXPECT_EQ(bare.scanTriangle({0, 0, 0}, {2, 0, 0}, {0, 2, 0}), 0);
}
