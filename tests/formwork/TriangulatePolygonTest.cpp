// Polygon triangulation: the choice between diagonals (folds first, then area, then the first
// split), forbidden corner pairs, degenerate input, cancelling, and that every result is a
// triangulation of the polygon.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <map>
#include <random>
#include <utility>

#include "bedrock/Progress.h"
#include "bedrock/ThreadPool.h"
#include "bedrock/Tolerance.h"
#include "formwork/topology/TriangulatePolygon.h"
#include "formwork/topology/TriangulatePolygonEars.h"

using namespace vxGeom;
using vxLinear::Point;
using Triangles = std::vector<int>;

namespace {

std::vector<Point> planar(std::initializer_list<std::pair<double, double>> xy) {
    std::vector<Point> out;
    for (auto const& p : xy) out.emplace_back(p.first, p.second, 0.0);
    return out;
}

// A star-shaped polygon of n corners with wobbling radius and height.
std::vector<Point> wobblyPolygon(int n, std::mt19937& rng) {
    std::uniform_real_distribution<double> radius(0.5, 1.5), height(-0.4, 0.4);
    std::vector<Point> out;
    for (int k = 0; k < n; ++k) {
        double const a = 2.0 * M_PI * k / n, r = radius(rng);
        out.emplace_back(r * std::cos(a), r * std::sin(a), height(rng));
    }
    return out;
}

// The triples form a triangulation of the n-gon: n - 2 triangles with increasing corners, every
// side used once, every diagonal twice, and no two diagonals crossing.
::testing::AssertionResult isTriangulation(Triangles const& t, int n) {
    if (int(t.size()) != 3 * (n - 2)) return ::testing::AssertionFailure() << t.size() / 3 << " triangles";
    std::map<std::pair<int, int>, int> uses;
    for (std::size_t k = 0; k < t.size(); k += 3) {
        int const i = t[k], h = t[k + 1], j = t[k + 2];
        if (!(0 <= i && i < h && h < j && j < n))
            return ::testing::AssertionFailure() << "triangle " << i << " " << h << " " << j;
        ++uses[{i, h}];
        ++uses[{h, j}];
        ++uses[{i, j}];
    }
    std::vector<std::pair<int, int>> diagonals;
    for (auto const& [edge, count] : uses) {
        bool const side = edge.second == edge.first + 1 || (edge.first == 0 && edge.second == n - 1);
        if (count != (side ? 1 : 2))
            return ::testing::AssertionFailure() << "edge " << edge.first << "-" << edge.second << " used " << count;
        if (!side) diagonals.push_back(edge);
    }
    if (int(uses.size()) != n + (n - 3)) return ::testing::AssertionFailure() << uses.size() << " edges";
    for (auto const& [a, b] : diagonals)
        for (auto const& [c, d] : diagonals)
            if (a < c && c < b && b < d) return ::testing::AssertionFailure() << "crossing diagonals";
    return ::testing::AssertionSuccess();
}

// A progress that records the fractions it is told.
struct RecordingProgress : vxUtil::Progress {
    void set(double f) override {
        fractions.push_back(f);
        vxUtil::Progress::set(f);
    }
    bool cancelled() override {
        ++checks;
        return vxUtil::Progress::cancelled();
    }
    std::vector<double> fractions;
    int checks = 0;
};

} // namespace

// The programme in its textbook form: gap by gap, every split of a sub-chain in ascending order,
// the first best kept. The tiled and threaded solver must give exactly its triangles.
Triangles textbookTriangulation(std::vector<Point> const& p, BitVector const* bits) {
    int const n = int(p.size());
    struct Cell {
        double cost = 0.0, quality = 1.0;
        vxLinear::Vector normal;
        int split = -1;
    };
    std::vector<Cell> t(std::size_t(n) * std::size_t(n));
    auto at = [&](int i, int j) -> Cell& { return t[std::size_t(i) * std::size_t(n) + std::size_t(j)]; };
    auto banned = [&](int q, int r) {
        return bits && std::int64_t(q) * n + r < bits->size() && bits->testBit(q * n + r);
    };
    auto qmin = [](double a, double b) { return std::isnan(a) || std::isnan(b) ? NAN : (b < a ? b : a); };
    for (int g = 2; g < n; ++g)
        for (int i = 0; i + g < n; ++i) {
            int const j = i + g;
            Cell best{DBL_MAX, -1.0, {}, i + 1};
            for (int h = i + 1; h < j; ++h) {
                Cell const& l = at(i, h);
                Cell const& r = at(h, j);
                vxLinear::Vector const zero, &nl = g == 2 ? zero : l.normal, &nr = g == 2 ? zero : r.normal;
                double area = DBL_MAX, q = -1.0;
                vxLinear::Vector normal;
                if (!banned(i, h) && !banned(h, j) && !banned(j, i)) {
                    vxLinear::Vector const v = 0.5 * vxLinear::cross(p[h] - p[i], p[j] - p[i]);
                    area = v.length();
                    if (area >= vxLinear::epsilonTol) {
                        normal = v / area;
                        q = qmin(vxLinear::dot(normal, nl), vxLinear::dot(normal, nr));
                    }
                }
                if (g == 2) {
                    best = Cell{area, q, normal, h};
                    break;
                }
                double const cost = area + l.cost + r.cost, quality = qmin(qmin(q, l.quality), r.quality);
                if (quality > best.quality || (quality == best.quality && cost < best.cost))
                    best = Cell{cost, quality, normal, h};
            }
            at(i, j) = best;
        }
    Triangles out;
    std::vector<std::pair<int, int>> todo{{0, n - 1}};
    while (!todo.empty()) {
        auto const [i, j] = todo.back();
        todo.pop_back();
        if (j - i < 2) continue;
        int const h = at(i, j).split;
        todo.push_back({h, j});
        todo.push_back({i, h});
        out.insert(out.end(), {i, h, j});
    }
    return out;
}

// The triangles of a result as a sorted list (the emission order is the solver's own).
std::vector<std::array<int, 3>> sorted(Triangles const& t) {
    std::vector<std::array<int, 3>> out;
    for (std::size_t k = 0; k + 2 < t.size(); k += 3) out.push_back({t[k], t[k + 1], t[k + 2]});
    std::sort(out.begin(), out.end());
    return out;
}

// Fewer than three corners: nothing to triangulate, an empty result (the output is cleared).
TEST(TriangulatePolygon, FewerThanThreeCornersGiveNothing) {
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        std::vector<Point> polygon(std::size_t(n), Point(1, 2, 3));
        Triangles out{7, 7, 7};
        BitVector forbidden(n * n);
        forbidden.setBits();
        vxUtil::CancelAfterProgress progress(0);
        EXPECT_TRUE(triangulatePolygon(polygon, out, nullptr, nullptr));
        EXPECT_TRUE(out.empty());
        out = {7, 7, 7};
        EXPECT_TRUE(triangulatePolygon(polygon, out, &forbidden, &progress));
        EXPECT_TRUE(out.empty());
    }
}

TEST(TriangulatePolygon, ChoosesDiagonals) {
    struct Case {
        char const* name;
        std::vector<Point> polygon;
        Triangles expected;
    };
    double const c120 = std::cos(2.0 * M_PI / 3.0), s120 = std::sin(2.0 * M_PI / 3.0);
    Case const cases[] = {
        {"triangle", planar({{0, 0}, {1, 0}, {0, 1}}), {0, 1, 2}},
        // The other diagonal gives two triangles facing opposite ways.
        {"reflex corner 2", planar({{0, 0}, {4, 0}, {1, 1}, {0, 4}}), {0, 1, 2, 0, 2, 3}},
        {"reflex corner 1", planar({{4, 0}, {1, 1}, {0, 4}, {0, 0}}), {0, 1, 3, 1, 2, 3}},
        // Both diagonals equally good: the first split wins.
        {"square", planar({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), {0, 1, 3, 1, 2, 3}},
        // Bent without folding over: the smaller area wins (1.366 against 1.414).
        {"corner 2 lifted", {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 0}}, {0, 1, 3, 1, 2, 3}},
        {"corner 1 lifted", {{0, 0, 0}, {1, 0, 1}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}},
        // Folded by 120 degrees along 0-2: the normals of (0,1,2) and (0,2,3) turn more than 90
        // degrees apart, those of (0,1,3) and (1,2,3) do not.
        {"folded along 0-2", {{0, 0, 0}, {1, 1, 0}, {0, 2, 0}, {-c120, 1, s120}}, {0, 1, 3, 1, 2, 3}},
        // The smallest area (4.66, fan about 4) turns neighbouring normals 115 degrees apart;
        // the chosen fan about 0 (area 5.32) only 103 degrees.
        {"fold before area", {{2, 1, 1}, {1, 0, 0}, {2, 3, 0}, {0, 3, 1}, {1, 1, 1}}, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Triangles out;
        EXPECT_TRUE(triangulatePolygon(c.polygon, out, nullptr, nullptr));
        EXPECT_EQ(out, c.expected);
    }
}

// Collinear corners: a degenerate triangle is used only when nothing better exists.
TEST(TriangulatePolygon, AvoidsDegenerateTriangles) {
    // Corners 0, 1, 2 on a line: the triangle (0, 1, 2) would have no area.
    std::vector<Point> const pentagon = planar({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {0, 1}});
    Triangles out;
    ASSERT_TRUE(triangulatePolygon(pentagon, out, nullptr, nullptr));
    EXPECT_TRUE(isTriangulation(out, 5));
    for (std::size_t k = 0; k < out.size(); k += 3) {
        EXPECT_FALSE(out[k] == 0 && out[k + 1] == 1 && out[k + 2] == 2);
    }

    // All corners on a line: every triangle is degenerate, the result is still complete.
    std::vector<Point> const line = planar({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}});
    ASSERT_TRUE(triangulatePolygon(line, out, nullptr, nullptr));
    EXPECT_TRUE(isTriangulation(out, 6));

    // Corners that are not numbers make no result worse than incomplete.
    std::vector<Point> broken = planar({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 0.5}});
    broken[2].x = std::nan("");
    ASSERT_TRUE(triangulatePolygon(broken, out, nullptr, nullptr));
    EXPECT_TRUE(isTriangulation(out, 5));
}

TEST(TriangulatePolygon, ForbiddenPairs) {
    std::vector<Point> const square = planar({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    std::vector<Point> const lifted{{0, 0, 0}, {1, 0, 1}, {1, 1, 0}, {0, 1, 0}}; // prefers 0-2
    struct Case {
        char const* name;
        std::vector<Point> const& polygon;
        std::vector<std::pair<int, int>> pairs;
        Triangles expected;
    };
    Case const cases[] = {
        {"nothing", square, {}, {0, 1, 3, 1, 2, 3}},
        {"diagonal 1-3 both ways", square, {{1, 3}, {3, 1}}, {0, 1, 2, 0, 2, 3}},
        // (0, 1, 3) consults 1->3, (1, 2, 3) consults 3->1: either one blocks the diagonal.
        {"1->3 alone", square, {{1, 3}}, {0, 1, 2, 0, 2, 3}},
        {"3->1 alone", square, {{3, 1}}, {0, 1, 2, 0, 2, 3}},
        {"diagonal 0-2", square, {{0, 2}, {2, 0}}, {0, 1, 3, 1, 2, 3}},
        {"diagonal 0-2 on the lifted quad", lifted, {{0, 2}, {2, 0}}, {0, 1, 3, 1, 2, 3}},
        // The closing side is consulted as 3->0 only: forbidding it blocks every triangle on it,
        // and the sub-chain keeps its first split.
        {"0->3 is never consulted", lifted, {{0, 3}}, {0, 1, 2, 0, 2, 3}},
        {"3->0 blocks the closing side", lifted, {{3, 0}}, {0, 1, 3, 1, 2, 3}},
        // Every split blocked: the first split, i + 1, everywhere.
        {"both diagonals", lifted, {{0, 2}, {2, 0}, {1, 3}, {3, 1}}, {0, 1, 3, 1, 2, 3}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        BitVector bits(16);
        for (auto const& [p, q] : c.pairs) bits.setBit(p * 4 + q);
        Triangles out;
        EXPECT_TRUE(triangulatePolygon(c.polygon, out, &bits, nullptr));
        EXPECT_EQ(out, c.expected);
    }

    // Bits beyond a short vector count as clear.
    BitVector none;
    Triangles out;
    EXPECT_TRUE(triangulatePolygon(lifted, out, &none, nullptr));
    EXPECT_EQ(out, (Triangles{0, 1, 2, 0, 2, 3}));
    BitVector shortBits(13); // up to the pair (3, 0)
    shortBits.setBit(2 * 4 + 0);
    shortBits.setBit(0 * 4 + 2);
    EXPECT_TRUE(triangulatePolygon(lifted, out, &shortBits, nullptr));
    EXPECT_EQ(out, (Triangles{0, 1, 3, 1, 2, 3}));
}

// With every diagonal forbidden the result is the fan about the last corner.
TEST(TriangulatePolygon, AllDiagonalsForbiddenGiveTheFan) {
    std::mt19937 rng(17);
    for (int n : {4, 5, 9, 16}) {
        SCOPED_TRACE(n);
        std::vector<Point> const polygon = wobblyPolygon(n, rng);
        BitVector bits(n * n);
        for (int p = 0; p < n; ++p)
            for (int q = 0; q < n; ++q) {
                int const d = std::abs(p - q);
                if (d > 1 && d < n - 1) bits.setBit(p * n + q);
            }
        Triangles fan;
        for (int k = 0; k + 2 < n; ++k) fan.insert(fan.end(), {k, k + 1, n - 1});
        Triangles out;
        EXPECT_TRUE(triangulatePolygon(polygon, out, &bits, nullptr));
        EXPECT_EQ(out, fan);
    }
}

// Random polygons, with and without forbidden diagonals: always a triangulation, never a
// forbidden triangle when an allowed triangulation exists through the kept diagonals.
TEST(TriangulatePolygon, AlwaysATriangulation) {
    std::mt19937 rng(5);
    for (int round = 0; round < 60; ++round) {
        int const n = 4 + round % 29;
        SCOPED_TRACE(n);
        std::vector<Point> const polygon = wobblyPolygon(n, rng);
        Triangles out;
        ASSERT_TRUE(triangulatePolygon(polygon, out, nullptr, nullptr));
        EXPECT_TRUE(isTriangulation(out, n));

        // Forbid every diagonal from corner 0 (both ways): no triangle may use one.
        BitVector bits(n * n);
        for (int q = 2; q < n - 1; ++q) {
            bits.setBit(q);
            bits.setBit(q * n);
        }
        ASSERT_TRUE(triangulatePolygon(polygon, out, &bits, nullptr));
        EXPECT_TRUE(isTriangulation(out, n));
        for (std::size_t k = 0; k < out.size(); k += 3) {
            if (out[k] == 0) {
                EXPECT_TRUE(out[k + 1] == 1 && out[k + 2] == n - 1) << out[k + 1] << " " << out[k + 2];
            }
        }
    }
}

// Long polygons run over several tiles and threads; their triangles are the textbook programme's,
// with and without forbidden pairs, on flat circles (where every choice ties in quality and
// nearly in area), wobbly loops and loops with repeated corners, whatever the thread count.
TEST(TriangulatePolygon, TiledSolverMatchesTheTextbookProgramme) {
    std::mt19937 rng(17);
    vxUtil::ThreadPool& pool = vxUtil::ThreadPool::get();
    int const threads = pool.getNumThreads();
    for (int round = 0; round < 4; ++round) {
        int const n = 130 + 40 * round;
        SCOPED_TRACE(n);
        std::vector<Point> polygon;
        if (round % 3 == 0) {
            for (int k = 0; k < n; ++k)
                polygon.emplace_back(float(n * std::cos(2 * M_PI * k / n)), float(n * std::sin(2 * M_PI * k / n)), 0.0);
        } else {
            polygon = wobblyPolygon(n, rng);
            if (round % 3 == 2)
                for (int k = 5; k < n; k += 11) polygon[std::size_t(k)] = polygon[std::size_t(k - 1)];
        }
        BitVector bits(n * n);
        std::uniform_int_distribution<int> corner(0, n - 1);
        for (int k = 0; k < n; ++k) {
            int const a = corner(rng), b = corner(rng);
            bits.setBit(a * n + b);
            bits.setBit(b * n + a);
        }
        for (BitVector* forbidden : {static_cast<BitVector*>(nullptr), &bits}) {
            Triangles const expected = textbookTriangulation(polygon, forbidden);
            for (int k : {1, 4}) {
                pool.setNumThreads(k);
                Triangles out;
                ASSERT_TRUE(triangulatePolygon(polygon, out, forbidden, nullptr));
                EXPECT_EQ(sorted(out), sorted(expected)) << k << " threads, forbidden " << (forbidden != nullptr);
            }
        }
    }
    pool.setNumThreads(threads);
}

// Progress every 1000 evaluations, fractions rising to at most 1; a cancel at the first report
// gives false and an empty result. A triangle evaluates nothing and reports nothing.
TEST(TriangulatePolygon, ProgressAndCancel) {
    std::mt19937 rng(9);
    std::vector<Point> const polygon = wobblyPolygon(40, rng); // 9842 evaluations
    RecordingProgress progress;
    Triangles out;
    EXPECT_TRUE(triangulatePolygon(polygon, out, nullptr, &progress));
    EXPECT_TRUE(isTriangulation(out, 40));
    EXPECT_EQ(progress.checks, 9);
    ASSERT_EQ(progress.fractions.size(), 9u);
    for (std::size_t k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(progress.fractions[k], 1000.0 * double(k + 1) / 9842.0);

    vxUtil::CancelAfterProgress cancel(0);
    out = {1, 2, 3};
    EXPECT_FALSE(triangulatePolygon(polygon, out, nullptr, &cancel));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(cancel.numCalls(), 1);

    vxUtil::CancelAfterProgress later(4);
    EXPECT_FALSE(triangulatePolygon(polygon, out, nullptr, &later));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(later.numCalls(), 5);

    vxUtil::CancelAfterProgress never(0);
    EXPECT_TRUE(triangulatePolygon(planar({{0, 0}, {1, 0}, {0, 1}}), out, nullptr, &never));
    EXPECT_EQ(out, (Triangles{0, 1, 2}));
    EXPECT_EQ(never.numCalls(), 0);
}

// ---- ear clipping, for polygons of many corners

namespace {

// Twice the signed area of the triangle (a, b, c) seen along the normal.
double signedArea(Point const& a, Point const& b, Point const& c, vxLinear::Vector const& normal) {
    return vxLinear::dot(vxLinear::cross(b - a, c - a), normal);
}

// A comb: teeth of the given count along the x axis, each one unit high, on a base strip.
std::vector<Point> comb(int teeth) {
    std::vector<Point> out;
    for (int k = 0; k < teeth; ++k) {
        out.emplace_back(2.0 * k, 1.0, 0.0);
        out.emplace_back(2.0 * k + 1.0, 1.0, 0.0);
        out.emplace_back(2.0 * k + 1.0, 0.2, 0.0);
    }
    out.back() = Point(2.0 * teeth - 1.0, 1.0, 0.0); // the last tooth closes the top
    out.emplace_back(2.0 * teeth - 1.0, -1.0, 0.0);
    out.emplace_back(0.0, -1.0, 0.0);
    std::reverse(out.begin(), out.end()); // clockwise as seen from +z: the normal points down
    return out;
}

// A flat star of n corners, radius 1 and 1 + depth by turns, turned out of the xy plane.
std::vector<Point> tiltedStar(int n, double depth) {
    std::vector<Point> out;
    for (int k = 0; k < n; ++k) {
        double const a = 2.0 * M_PI * k / n, r = k % 2 ? 1.0 : 1.0 + depth;
        double const x = r * std::cos(a), y = r * std::sin(a);
        out.emplace_back(x, 0.6 * y, 0.8 * y);
    }
    return out;
}

// A square with `perSide` corners on each side, most of them without a turn.
std::vector<Point> finelySidedSquare(int perSide) {
    std::vector<Point> out;
    Point const corners[4] = {Point(0, 0, 0), Point(1, 0, 0), Point(1, 1, 0), Point(0, 1, 0)};
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k < perSide; ++k)
            out.push_back(corners[s] + (double(k) / perSide) * (corners[(s + 1) % 4] - corners[s]));
    return out;
}

vxLinear::Vector newellNormal(std::vector<Point> const& p) {
    vxLinear::Vector n;
    for (std::size_t k = 0; k < p.size(); ++k)
        n = n + vxLinear::cross(p[k] - Point(), p[(k + 1) % p.size()] - Point());
    return n.normalized();
}

} // namespace

TEST(TriangulatePolygonByEars, SimplePolygonsAreCoveredWithoutOverlap) {
    std::mt19937 rng(5);
    struct Case {
        char const* name;
        std::vector<Point> polygon;
    };
    std::vector<Point> duplicated = tiltedStar(40, 0.5);
    duplicated.insert(duplicated.begin() + 7, duplicated[7]); // a side without length
    std::vector<Point> flatWobbly = wobblyPolygon(2000, rng);
    for (Point& p : flatWobbly) p.z = 0.0;
    Case const cases[] = {
        {"convex 100-gon", tiltedStar(100, 0.0)},
        {"star of 300 corners, half reflex", tiltedStar(300, 0.8)},
        {"comb, clockwise", comb(60)},
        {"square with 500 corners per side", finelySidedSquare(500)},
        {"a repeated corner", duplicated},
        {"wobbly star of 2000 corners", flatWobbly},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        int const n = int(c.polygon.size());
        Triangles t;
        triangulatePolygonByEars(c.polygon, t);
        ASSERT_TRUE(isTriangulation(t, n));
        // Every triangle turns with the polygon, and together they have its area: no overlap.
        vxLinear::Vector const normal = newellNormal(c.polygon);
        double polygonArea = 0.0, sum = 0.0;
        for (int k = 1; k + 1 < n; ++k) polygonArea += signedArea(c.polygon[0], c.polygon[k], c.polygon[k + 1], normal);
        for (std::size_t k = 0; k < t.size(); k += 3) {
            double const a = signedArea(c.polygon[t[k]], c.polygon[t[k + 1]], c.polygon[t[k + 2]], normal);
            EXPECT_GE(a, -1e-12) << "triangle " << k / 3;
            sum += a;
        }
        EXPECT_NEAR(sum, polygonArea, 1e-9 * std::fabs(polygonArea));
    }
}

TEST(TriangulatePolygonByEars, DegeneratePolygonsStillGiveTriangles) {
    std::mt19937 rng(9);
    struct Case {
        char const* name;
        std::vector<Point> polygon;
    };
    std::vector<Point> line, point, bowTie = planar({{0, 0}, {2, 2}, {2, 0}, {0, 2}});
    for (int k = 0; k < 50; ++k) line.emplace_back(0.1 * k, 0.2 * k, 0.0);
    for (int k = 0; k < 20; ++k) point.emplace_back(1.0, 2.0, 3.0);
    Case const cases[] = {
        {"corners on a line", line},
        {"all corners at one point", point},
        {"a projection that crosses itself", bowTie},
        {"far from flat", wobblyPolygon(500, rng)},
        {"a triangle", planar({{0, 0}, {1, 0}, {0, 1}})},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Triangles t;
        triangulatePolygonByEars(c.polygon, t);
        EXPECT_TRUE(isTriangulation(t, int(c.polygon.size())));
    }
    Triangles t = {1, 2, 3};
    triangulatePolygonByEars(planar({{0, 0}, {1, 0}}), t);
    EXPECT_TRUE(t.empty());
}
