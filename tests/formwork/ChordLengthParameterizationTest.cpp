// Uniform and chord-length parameterization of grid meshes: documented values, the chord map of
// evenly and unevenly spaced grids, its inversion through the raster, and refused grids and
// attributes.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "formwork/planar/ChordLengthParameterization.h"

using namespace vxGeom;
using vxLinear::Range2d;

namespace {

// A C x R grid with column c at x = f(c / (C - 1)) and row r at y = g(r / (R - 1)), z = 0.
template <class F, class G> GridMesh separableGrid(int C, int R, F f, G g) {
    GridMesh m(C, R);
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) m.getVertices()[m.index(r, c)] = MeshVertex(f(double(c) / (C - 1)), g(double(r) / (R - 1)), 0.0f);
    return m;
}

} // namespace

TEST(UniformParameterization, CornersBorderAndRefusal) {
    GridMesh m(2, 2);
    ASSERT_TRUE(createUniformParameterization(m, PointMesh::UVsName, Range2d::unitSquare(), 0.0));
    MeshUV const* uv = m.getUVs();
    ASSERT_TRUE(uv);
    EXPECT_EQ(uv[0], MeshUV(0, 0));
    EXPECT_EQ(uv[1], MeshUV(1, 0));
    EXPECT_EQ(uv[2], MeshUV(0, 1));
    EXPECT_EQ(uv[3], MeshUV(1, 1));

    // A border of one cell: 5 columns over [0, 6] leave one cell of 1 on each side.
    GridMesh g(5, 3);
    ASSERT_TRUE(createUniformParameterization(g, "tex", Range2d(0, 0, 6, 4), 1.0));
    MeshAttributes const* tex = g.getAttributes("tex");
    EXPECT_FLOAT_EQ(tex->element(0)[0], 1.0f);
    EXPECT_FLOAT_EQ(tex->element(4)[0], 5.0f);
    EXPECT_FLOAT_EQ(tex->element(g.index(2, 0))[1], 3.0f);

    // Range ends narrowed to floats towards the inside.
    GridMesh h(2, 2);
    ASSERT_TRUE(createUniformParameterization(h, "t", Range2d(0.1, 0.1, 0.7, 0.7), 0.0));
    EXPECT_GE(double(h.getAttributes("t")->element(0)[0]), 0.1);
    EXPECT_LE(double(h.getAttributes("t")->element(3)[0]), 0.7);

    GridMesh line(5, 1);
    EXPECT_FALSE(createUniformParameterization(line, "t", Range2d::unitSquare(), 0.0));
    EXPECT_EQ(line.getAttributes("t"), nullptr);
}

TEST(ChordLengthParameterization, MeasuresRowsAndColumns) {
    // Columns at x = 0, 1, 3 (chord parameters 0, 1/3, 1); rows at y = 0, 2.
    GridMesh m = separableGrid(3, 2, [](double t) { return t == 0 ? 0.0f : (t < 0.75 ? 1.0f : 3.0f); },
                               [](double t) { return float(2 * t); });
    ChordLengthParameterization clp;
    ASSERT_TRUE(clp.measureChordLengths(m, Range2d::unitSquare()));
    EXPECT_FLOAT_EQ(clp.rowParam(1, 1), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(clp.rowParam(0, 2), 1.0f);
    EXPECT_FLOAT_EQ(clp.columnParam(1, 2), 1.0f);

    float longestRow = -1, longestColumn = -1;
    measureMaximumChordLengths(m, longestRow, longestColumn);
    EXPECT_FLOAT_EQ(longestRow, 3.0f);
    EXPECT_FLOAT_EQ(longestColumn, 2.0f);

    // A row whose vertices coincide keeps the parameters 0.
    GridMesh collapsed(3, 2);
    for (int c = 0; c < 3; ++c) collapsed.getVertices()[collapsed.index(1, c)] = MeshVertex(c, 1, 0);
    ASSERT_TRUE(clp.measureChordLengths(collapsed, Range2d::unitSquare()));
    EXPECT_EQ(clp.rowParam(0, 2), 0.0f);
    EXPECT_FLOAT_EQ(clp.rowParam(1, 2), 1.0f);
}

TEST(ChordLengthParameterization, EvenGridMapsTheRangeLinearly) {
    GridMesh m = separableGrid(4, 5, [](double t) { return float(3 * t); }, [](double t) { return float(2 * t); });
    Range2d const range(1, 2, 3, 6);
    ASSERT_TRUE(createUniformParameterization(m, "uv", range, 0.0));
    ChordLengthParameterization clp;
    ASSERT_TRUE(clp.measureChordLengths(m, range));
    MeshAttributes uniform("u", 2, 5), chord("c", 2, 5);
    float const pts[5][2] = {{1, 2}, {3, 6}, {2, 4}, {1.3f, 5.1f}, {5, 0}};   // the last is outside
    for (int i = 0; i < 5; ++i) {
        uniform.element(i)[0] = pts[i][0];
        uniform.element(i)[1] = pts[i][1];
    }
    ASSERT_TRUE(clp.createChordLengthMapping(uniform, chord));
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(chord.element(i)[0], (pts[i][0] - 1) / 2, 1e-6) << i;
        EXPECT_NEAR(chord.element(i)[1], (pts[i][1] - 2) / 4, 1e-6) << i;
    }
}

TEST(ChordLengthParameterization, UnevenGridInvertsThroughTheRaster) {
    // Columns bunched to the left, rows to the bottom.
    auto f = [](double t) { return float(t * t * 4); };
    auto g = [](double t) { return float(std::pow(t, 1.5) * 3); };
    GridMesh m = separableGrid(9, 7, f, g);
    Range2d const range(0, 0, 1, 1);
    ChordLengthParameterization clp;
    ASSERT_TRUE(clp.measureChordLengths(m, range));

    int const W = 128, H = 96;
    MeshAttributes raster("inv", 2, W * H);
    for (int i = 0; i < W * H; ++i) raster.element(i)[0] = raster.element(i)[1] = -1.0f;
    ASSERT_TRUE(clp.invertChordLengthMapping(W, H, 0.0f, raster));
    // The grid covers the whole chord square: every sample was written.
    for (int i = 0; i < W * H; ++i) ASSERT_GE(raster.element(i)[0], 0.0f) << i;

    // uniform -> chord -> raster sample -> uniform again, to within the raster's resolution.
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u01(0.0f, 1.0f);
    MeshAttributes uniform("u", 2, 200), chord("c", 2, 200);
    for (int i = 0; i < 200; ++i) {
        uniform.element(i)[0] = u01(rng);
        uniform.element(i)[1] = u01(rng);
    }
    ASSERT_TRUE(clp.createChordLengthMapping(uniform, chord));
    for (int i = 0; i < 200; ++i) {
        int const x = int(std::lround(chord.element(i)[0] * (W - 1)));
        int const y = int(std::lround(chord.element(i)[1] * (H - 1)));
        float const* back = raster.element(x + y * W);
        // Half a pixel in chord space, stretched by the inverse map's steepest slope (8, in the
        // first column cell: uniform 1/8 over chord 1/64).
        EXPECT_NEAR(back[0], uniform.element(i)[0], 4.0 / (W - 1)) << i;
        EXPECT_NEAR(back[1], uniform.element(i)[1], 4.0 / (H - 1)) << i;
    }
}

TEST(ChordLengthParameterization, RefusesSingleRowsAndMismatchedAttributes) {
    ChordLengthParameterization clp;
    MeshAttributes uniform("u", 2, 4), chord("c", 2, 4), raster("r", 2, 16);
    EXPECT_FALSE(clp.createChordLengthMapping(uniform, chord));   // not measured yet
    EXPECT_FALSE(clp.invertChordLengthMapping(4, 4, 0.0f, raster));

    GridMesh row(6, 1);
    EXPECT_FALSE(clp.measureChordLengths(row, Range2d::unitSquare()));
    EXPECT_FALSE(clp.isMeasured());

    GridMesh m = separableGrid(3, 3, [](double t) { return float(t); }, [](double t) { return float(t); });
    ASSERT_TRUE(clp.measureChordLengths(m, Range2d::unitSquare()));
    MeshAttributes three("t", 3, 4), fewer("f", 2, 3);
    EXPECT_FALSE(clp.createChordLengthMapping(three, chord));
    EXPECT_FALSE(clp.createChordLengthMapping(uniform, fewer));
    // The raster attribute must hold width x height pairs.
    MeshAttributes small("s", 2, 15);
    EXPECT_FALSE(clp.invertChordLengthMapping(4, 4, 0.0f, small));
    EXPECT_FALSE(clp.invertChordLengthMapping(4, 4, 0.0f, three));
    EXPECT_FALSE(clp.invertChordLengthMapping(1, 4, 0.0f, raster));   // no step across one column
    EXPECT_TRUE(clp.invertChordLengthMapping(4, 4, 0.0f, raster));
}
