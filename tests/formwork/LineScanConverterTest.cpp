// Line scan conversion: the documented pixel walks and parameters, reversal, clamping, borders,
// and refused grids and callbacks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "formwork/planar/LineScanConverter.h"

using vxGeom::LineScanConverter;
using vxGeom::MeshVertex;

namespace {

struct Pixels {
    std::vector<std::tuple<int, int, double, bool>> visited;
    // The converter takes a plain function pointer and a context pointer, so this is static and
    // gets its object through self. That must be the Pixels given to the constructor, still alive
    // during the scan.
    static void onPixel(void* self, int i, int j, double t, bool reversed) {
        static_cast<Pixels*>(self)->visited.emplace_back(i, j, t, reversed);
    }
};

} // namespace

TEST(LineScanConverter, DiagonalForwardAndBackward) {
    Pixels px;
    LineScanConverter s(5, 5, 0.0f, &Pixels::onPixel, &px);
    // Without a border, column i of 5 lies at i / 4, so t is 0.25 k, exact in binary and fit for
    // comparison with ==. The z of 7 changes neither the count nor the parameters.
    EXPECT_EQ(s.scanLine({0, 0, 0}, {1, 1, 7}), 5);
    ASSERT_EQ(px.visited.size(), 5u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(px.visited[k], std::make_tuple(k, k, 0.25 * k, false));

    Pixels back;
    LineScanConverter r(5, 5, 0.0f, &Pixels::onPixel, &back);
    EXPECT_EQ(r.scanLine({1, 1, 0}, {0, 0, 0}), 5);
    // Pixels still come in ascending order, but t belongs to the line as given: pixel (0, 0) is
    // its end and gets t = 1.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(back.visited[k], std::make_tuple(k, k, 1.0 - 0.25 * k, true));
}

TEST(LineScanConverter, ConnectedWalksZeroLengthAndClamping) {
    Pixels px;
    LineScanConverter s(20, 10, 0.0f, &Pixels::onPixel, &px);
    // The line covers about 13.3 columns and 6.3 rows, so x is the major axis and i changes by one
    // at each step.
    int const count = s.scanLine({0.1f, 0.9f, 0}, {0.8f, 0.2f, 0});
    EXPECT_EQ(count, int(px.visited.size()));
    // One pixel per major step, neighbours 8-connected, parameters monotone.
    for (std::size_t k = 1; k < px.visited.size(); ++k) {
        auto const& [i0, j0, t0, r0] = px.visited[k - 1];
        auto const& [i1, j1, t1, r1] = px.visited[k];
        EXPECT_EQ(std::abs(i1 - i0), 1);
        EXPECT_LE(std::abs(j1 - j0), 1);
        EXPECT_GE(t1, t0);
    }

    px.visited.clear();
    EXPECT_EQ(s.scanLine({0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}), 1);
    EXPECT_EQ(px.visited.size(), 1u);

    // A vertical segment between pixel columns stays in one column.
    px.visited.clear();
    // x = 0.5 falls at column 9.5 of 0 to 19. The tie goes to 10 and must do so on all ten rows.
    EXPECT_EQ(s.scanLine({0.5f, 0.0f, 0}, {0.5f, 1.0f, 0}), 10);
    for (auto const& [i, j, t, r] : px.visited) EXPECT_EQ(i, 10);

    px.visited.clear();
    EXPECT_EQ(s.scanLine({-1.0f, 0.0f, 0}, {2.0f, 0.0f, 0}), 20);
    EXPECT_EQ(std::get<0>(px.visited.front()), 0);
    EXPECT_EQ(std::get<0>(px.visited.back()), 19);
}

TEST(LineScanConverter, BorderPlacesPixelsInside) {
    Pixels px;
    int const w = 5;
    float const b = 1.0f;
    LineScanConverter s(w, 3, b, &Pixels::onPixel, &px);
    s.scanLine({0, 0.5f, 0}, {1, 0.5f, 0});
    ASSERT_FALSE(px.visited.empty());
    // With border 1, column i lies at (i + 1) / 6, from 1/6 to 5/6. As the line runs from x = 0 to
    // 1, t equals that x.
    for (auto const& [i, j, t, r] : px.visited) EXPECT_NEAR(t, (i + b) / (w - 1 + 2 * b), 1e-7);
    // The pixel nearest each end is reached: x = 0 and x = 1 lie outside the border samples.
    EXPECT_EQ(std::get<0>(px.visited.front()), 0);
    EXPECT_EQ(std::get<0>(px.visited.back()), 4);
    EXPECT_EQ(std::get<1>(px.visited.front()), 1);
}

TEST(LineScanConverter, GridsWithoutAStepAndMissingCallbacksAreRefused) {
    Pixels px;
    // A side of one pixel leaves no distance between samples to step by, so one such side is
    // enough to refuse the grid.
    for (auto [w, h] : {std::pair{1, 5}, std::pair{5, 1}, std::pair{0, 0}}) {
        LineScanConverter s(w, h, 0.0f, &Pixels::onPixel, &px);
        EXPECT_FALSE(s.isValid());
        EXPECT_EQ(s.scanLine({0, 0, 0}, {1, 1, 0}), 0);
    }
    LineScanConverter none(5, 5, 0.0f, nullptr, nullptr);
    EXPECT_EQ(none.scanLine({0, 0, 0}, {1, 1, 0}), 0);
    // The three refused grids share px, so it stays empty only if none of them called back.
    EXPECT_TRUE(px.visited.empty());
}
