// The quality figures of a remesh on generated fixtures whose figures are known: flat grids of
// unit squares, single quads of known shape, grids moved by a known offset, fans of quads around
// vertices of known valence; and the program's answers to good and bad files.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RemeshQuality.h"

using namespace remeshquality;
using vxLinear::Point;

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.141592653589793;

// A grid of nx x ny unit squares, vertex (i, j) at place(i, j), quads counter-clockwise seen
// from +z.
template <class Place> PolygonMesh makeGrid(int nx, int ny, Place place) {
    PolygonMesh m;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) m.positions.push_back(place(i, j));
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            int const a = j * (nx + 1) + i;
            m.faces.push_back({a, a + 1, a + nx + 2, a + nx + 1});
        }
    return m;
}

PolygonMesh flatGrid(int nx, int ny, double z = 0.0) {
    return makeGrid(nx, ny, [z](int i, int j) { return Point(i, j, z); });
}

// Every quad split along its diagonal from corner 1 to corner 3 (not the fan the measures use).
PolygonMesh triangulated(PolygonMesh m) {
    std::vector<std::vector<int>> triangles;
    for (auto const& f : m.faces) {
        triangles.push_back({f[1], f[2], f[3]});
        triangles.push_back({f[1], f[3], f[0]});
    }
    m.faces = triangles;
    return m;
}

// `sides` quads around a centre vertex (placed at `centre`), each quad spanning an angle of
// 2 pi / sides: the centre is an interior vertex of valence `sides`, the rim a boundary.
void addFan(PolygonMesh& m, int sides, Point const& centre) {
    int const c = int(m.positions.size());
    m.positions.push_back(centre);
    for (int k = 0; k < 2 * sides; ++k) {
        double const angle = kPi * k / sides, radius = k % 2 ? 1.5 : 1.0;
        m.positions.emplace_back(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle), 0.0);
    }
    for (int q = 0; q < sides; ++q)
        m.faces.push_back({c, c + 1 + 2 * q, c + 2 + 2 * q, c + 1 + (2 * q + 2) % (2 * sides)});
}

} // namespace

TEST(RemeshQuality, FlatGridOfUnitSquaresIsPerfect) {
    PolygonMesh const grid = flatGrid(6, 4);
    EXPECT_EQ(quadShare(grid), 1.0);
    for (double j : quadScaledJacobians(grid)) EXPECT_NEAR(j, 1.0, 1e-12);
    EXPECT_EQ(quadScaledJacobians(grid).size(), 24u);
    EXPECT_NEAR(meanQuadAngleDeviation(grid), 0.0, 1e-9);
    // The corners (valence 2) and the other rim vertices (valence 3) are boundary vertices.
    EXPECT_EQ(countIrregularInteriorVertices(grid), 0);

    QualityReport const r = measureRemesh(triangulated(grid), grid, 24, true);
    EXPECT_EQ(r.faces, 24);
    EXPECT_EQ(r.quads, 24);
    EXPECT_EQ(r.faceDifferencePercent, 0.0);
    EXPECT_EQ(r.quadPercent, 100.0);
    EXPECT_NEAR(r.minJacobian, 1.0, 1e-12);
    EXPECT_NEAR(r.p1Jacobian, 1.0, 1e-12);
    EXPECT_NEAR(r.hausdorffPercent, 0.0, 1e-9);
    EXPECT_NEAR(r.featureNormalP95, 0.0, 1e-6);
    EXPECT_EQ(r.foldedQuads, 0);
    EXPECT_NEAR(r.edgeLengthCV, 0.0, 1e-12); // every edge of unit length

    // Against a triangle mesh: no quad, so no Jacobian and no angle figure.
    QualityReport const t = measureRemesh(grid, triangulated(grid), 40, false);
    EXPECT_EQ(t.quadPercent, 0.0);
    EXPECT_NEAR(t.faceDifferencePercent, 20.0, 1e-12);
    EXPECT_TRUE(std::isnan(t.minJacobian));
    EXPECT_TRUE(std::isnan(t.angleDeviation));
    EXPECT_TRUE(std::isnan(t.featureNormalP95));
}

TEST(RemeshQuality, ScaledJacobianOfSingleQuads) {
    double const s60 = std::sqrt(3.0) / 2.0;
    struct Case {
        char const* name;
        Point p[4];
        double low, high; // expected range
    } const cases[] = {
        {"unit square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 1.0, 1.0},
        {"long rectangle, tilted in space", {{0, 0, 0}, {5, 0, 5}, {5, 1, 5}, {0, 1, 0}}, 1.0, 1.0},
        {"clockwise square (normal -z)", {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, 1.0, 1.0},
        {"rhombus of 60 degrees", {{0, 0, 0}, {1, 0, 0}, {1.5, s60, 0}, {0.5, s60, 0}}, s60, s60},
        {"saddle (non-planar)", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0.5}, {0, 1, 0}}, 0.5, 0.99},
        {"arrow (reflex corner)", {{0, 0, 0}, {2, 0, 0}, {0.5, 0.5, 0}, {0, 2, 0}}, -1.0, -1e-6},
        {"bow tie (folded onto itself)", {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}}, -1.0, -1.0},
        {"two corners at one point", {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0.0, 0.0},
        {"a point", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 0.0, 0.0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        double const j = quadScaledJacobian(c.p);
        EXPECT_GE(j, c.low - 1e-12);
        EXPECT_LE(j, c.high + 1e-12);
    }
}

TEST(RemeshQuality, FoldedQuadInAGrid) {
    // Interior vertex (2, 2) pulled past the opposite corner of the quad above and right of it.
    PolygonMesh grid = flatGrid(5, 5);
    grid.positions[2 * 6 + 2] = Point(3.5, 3.5, 0.0);
    QualityReport const r = measureRemesh(flatGrid(5, 5), grid, 25, false);
    EXPECT_LE(r.minJacobian, 0.0);
    EXPECT_LE(r.p1Jacobian, 0.0);
    EXPECT_GT(r.angleDeviation, 0.0);
    // The quad the vertex was pulled across folds, the two beside it get a reflex corner at their
    // far corner, and the quad below and left of it stays convex (a kite).
    EXPECT_EQ(r.foldedQuads, 3);
    EXPECT_GT(r.edgeLengthCV, 0.0);
}

TEST(RemeshQuality, EdgeLengthVariation) {
    // Two unit squares side by side: seven edges, all of length 1.
    PolygonMesh strip = flatGrid(2, 1);
    EXPECT_NEAR(edgeLengthVariation(strip), 0.0, 1e-12);
    // Stretched to 3 x 1 squares: four edges of 3 and three of 1, mean 15/7.
    for (Point& p : strip.positions) p.x *= 3.0;
    double const mean = 15.0 / 7.0;
    double const sd = std::sqrt((4.0 * 9.0 + 3.0) / 7.0 - mean * mean);
    EXPECT_NEAR(edgeLengthVariation(strip), sd / mean, 1e-12);
    // A scale does not change it.
    for (Point& p : strip.positions) p = Point(p.x * 1e-3, p.y * 1e-3, p.z * 1e-3);
    EXPECT_NEAR(edgeLengthVariation(strip), sd / mean, 1e-9);
    EXPECT_TRUE(std::isnan(edgeLengthVariation(PolygonMesh{})));
}

TEST(RemeshQuality, CornerAngleDeviationOfSkewedGrid) {
    // Every quad a rhombus of 60 and 120 degrees: each corner is 30 degrees off.
    double const s60 = std::sqrt(3.0) / 2.0;
    PolygonMesh const skewed = makeGrid(4, 3, [&](int i, int j) { return Point(i + 0.5 * j, s60 * j, 0.0); });
    EXPECT_NEAR(meanQuadAngleDeviation(skewed), 30.0, 1e-9);
    EXPECT_NEAR(percentile(quadScaledJacobians(skewed), 0.0), s60, 1e-12);
}

TEST(RemeshQuality, HausdorffOfShiftedGridIsTheOffset) {
    PolygonMesh const grid = flatGrid(8, 6);
    double const diagonal = boundingBoxDiagonal(grid);
    ASSERT_NEAR(diagonal, 10.0, 1e-12);
    for (double offset : {0.01, 0.25, 3.0}) {
        SCOPED_TRACE(offset);
        PolygonMesh const shifted = flatGrid(8, 6, offset);
        EXPECT_NEAR(hausdorffDistance(grid, shifted, 0.1), offset, 1e-6);
    }
    EXPECT_NEAR(measureRemesh(grid, flatGrid(8, 6, 0.25), 48, false).hausdorffPercent, 100.0 * 0.25 / diagonal, 1e-5);
    // One side alone can miss it: a grid that covers only half of the input is near the input
    // everywhere, but the input's other half is far from it.
    PolygonMesh const half = flatGrid(4, 6);
    EXPECT_NEAR(hausdorffDistance(grid, half, 0.1), 4.0, 1e-6);
    EXPECT_NEAR(hausdorffDistance(half, grid, 0.1), 4.0, 1e-6);
    // Nothing to measure against.
    EXPECT_EQ(hausdorffDistance(grid, PolygonMesh{}, 0.1), 0.0);
    EXPECT_TRUE(featureNormalAngles(grid, PolygonMesh{}).empty());
}

TEST(RemeshQuality, HausdorffSamplesFaceInteriors) {
    // A square frame around a square hole against the whole square as one quad: every vertex and
    // edge midpoint of either lies on the other, only the inside of the quad is far from the
    // frame (the centre, a quarter from the hole's sides).
    PolygonMesh flat;
    flat.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    flat.faces = {{0, 1, 2, 3}};
    double const at[4] = {0.0, 0.25, 0.75, 1.0};
    PolygonMesh frame = makeGrid(3, 3, [&](int i, int j) { return Point(at[i], at[j], 0.0); });
    frame.faces.erase(frame.faces.begin() + 4);
    EXPECT_NEAR(hausdorffDistance(flat, frame, 1.0), 0.25, 1e-6);
    EXPECT_NEAR(hausdorffDistance(frame, flat, 0.01), 0.25, 1e-6);

    // The samples: vertices, edge midpoints and inner points of every triangle, denser on
    // larger faces.
    std::vector<Point> const coarse = surfaceSamples(flat, 1.0);
    EXPECT_EQ(coarse.size(), 12u); // two triangles of 6 points (n = 2)
    auto has = [](std::vector<Point> const& s, Point const& p) {
        for (Point const& q : s)
            if (vxLinear::distance(p, q) < 1e-12) return true;
        return false;
    };
    for (Point const& p : {Point(0, 0, 0), Point(1, 1, 0), Point(0.5, 0, 0), Point(0.5, 0.5, 0), Point(0, 0.5, 0)})
        EXPECT_TRUE(has(coarse, p));
    std::vector<Point> const fine = surfaceSamples(flat, 0.1);
    EXPECT_EQ(fine.size(), 2u * 153u); // the diagonal of 1.41 needs 16 steps (even): 17 * 18 / 2 points
    EXPECT_TRUE(has(fine, Point(0.5, 0.5, 0)));
}

TEST(RemeshQuality, IrregularInteriorVertices) {
    struct Case {
        char const* name;
        std::vector<int> fans; // the valence of each fan's centre
        int irregular;
    } const cases[] = {
        {"valence 4", {4}, 0},
        {"valence 3 and 5", {3, 5}, 2},
        {"valence 3, 4 and 5", {3, 4, 5}, 2},
        {"valence 6", {6}, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        PolygonMesh m;
        for (std::size_t k = 0; k < c.fans.size(); ++k) addFan(m, c.fans[k], Point(5.0 * double(k), 0, 0));
        EXPECT_EQ(countIrregularInteriorVertices(m), c.irregular);
        EXPECT_EQ(quadShare(m), 1.0);
    }

    // A closed cube of six quads: no boundary, eight vertices of valence 3. A vertex that no face
    // uses is not counted.
    PolygonMesh cube;
    for (int v = 0; v < 8; ++v) cube.positions.emplace_back(v & 1, (v >> 1) & 1, (v >> 2) & 1);
    cube.positions.emplace_back(9, 9, 9);
    cube.faces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    EXPECT_EQ(countIrregularInteriorVertices(cube), 8);
}

TEST(RemeshQuality, FeatureNormalAngles) {
    // The grid turned by 10 degrees about the x axis against the flat grid: every face is 10
    // degrees off the input face nearest to its centre; turned over, 180 degrees.
    double const a = 10.0 * kPi / 180.0;
    PolygonMesh const flat = flatGrid(6, 6);
    PolygonMesh const tilted = makeGrid(6, 6, [a](int i, int j) { return Point(i, j * std::cos(a), j * std::sin(a)); });
    std::vector<double> const angles = featureNormalAngles(tilted, flat);
    ASSERT_EQ(angles.size(), 36u);
    for (double angle : angles) EXPECT_NEAR(angle, 10.0, 1e-4);
    EXPECT_NEAR(measureRemesh(flat, tilted, 36, true).featureNormalP95, 10.0, 1e-4);

    PolygonMesh reversed = flat;
    for (auto& f : reversed.faces) std::swap(f[1], f[3]);
    EXPECT_NEAR(percentile(featureNormalAngles(reversed, triangulated(flat)), 95.0), 180.0, 1e-6);
}

TEST(RemeshQuality, Percentiles) {
    std::vector<double> const values = {5.0, 1.0, 4.0, 2.0, 3.0};
    EXPECT_EQ(percentile(values, 0.0), 1.0);
    EXPECT_EQ(percentile(values, 100.0), 5.0);
    EXPECT_EQ(percentile(values, 50.0), 3.0);
    EXPECT_DOUBLE_EQ(percentile(values, 95.0), 4.8);
    EXPECT_DOUBLE_EQ(percentile(values, 1.0), 1.04);
    EXPECT_EQ(percentile({7.0}, 1.0), 7.0);
    EXPECT_TRUE(std::isnan(percentile({}, 50.0)));
}

namespace {

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

std::string readAll(std::FILE* f) {
    std::string text;
    std::rewind(f);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
    return text;
}

ProgramRun runProgram(std::vector<std::string> args) {
    args.insert(args.begin(), "remesh-quality");
    std::vector<char const*> argv;
    for (auto const& a : args) argv.push_back(a.c_str());
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ProgramRun run;
    run.status = remeshQualityMain(int(argv.size()), argv.data(), out, err);
    run.out = readAll(out);
    run.err = readAll(err);
    return run;
}

int lineCount(std::string const& text) { return int(std::count(text.begin(), text.end(), '\n')); }

class RemeshQualityProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / ("remesh-quality-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        grid = write("grid.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nf 1 2 5 4\nf 2 3 6 5\n");
        triangles = write("triangles.obj",
                          "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nf 1 2 5\nf 1 5 4\nf 2 3 6\nf 2 6 5\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string write(std::string const& name, std::string const& text) {
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    }

    fs::path dir;
    std::string grid, triangles;
};

} // namespace

TEST_F(RemeshQualityProgram, PrintsOneLabelledFigurePerLine) {
    ProgramRun const run = runProgram({triangles, grid, "--target", "2", "--features"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(lineCount(run.out), 12);
    for (char const* line : {"faces: 2\n", "target faces: 2\n", "faces against target (%): +0.00\n",
                             "quads (%): 100.00\n", "min scaled Jacobian: 1.0000\n", "p1 scaled Jacobian: 1.0000\n",
                             "folded quads: 0\n", "irregular interior vertices: 0\n",
                             "edge length variation (std / mean): 0.000\n", "mean corner angle deviation (degrees): 0.00\n",
                             "Hausdorff distance (% of input diagonal): 0.000\n",
                             "feature normal angle p95 (degrees): 0.00\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line;

    ProgramRun const json = runProgram({"--json", triangles, grid, "--target=4"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(lineCount(json.out), 1);
    EXPECT_EQ(json.out.front(), '{');
    for (char const* item : {"\"faces\": 2", "\"target\": 4", "\"face_difference_percent\": -50", "\"quad_percent\": 100",
                             "\"min_jacobian\": 1", "\"hausdorff_percent\": 0", "\"feature_normal_p95_degrees\": null"})
        EXPECT_NE(json.out.find(item), std::string::npos) << item;

    ProgramRun const help = runProgram({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("average normal"), std::string::npos);
}

TEST_F(RemeshQualityProgram, BadFilesAndCommandLinesGiveOneLine) {
    struct Case {
        char const* name;
        std::vector<std::string> args;
        int status;
        std::string says;
    } const cases[] = {
        {"missing input", {(dir / "none.obj").string(), grid, "--target", "2"}, 1, "none.obj: cannot open the file"},
        {"missing remesh", {grid, (dir / "none.obj").string(), "--target", "2"}, 1, "none.obj: cannot open the file"},
        {"face beyond the vertices", {write("beyond.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n"), grid, "--target", "2"},
         1, "beyond.obj: line 4: corner 3 names vertex 9, but the file has 3 vertices"},
        {"bad coordinate", {grid, write("nan.obj", "v 0 0 0\nv 1 x 0\nv 0 1 0\nf 1 2 3\n"), "--target", "2"}, 1,
         "nan.obj: line 2: vertex 2 needs three coordinates"},
        {"no face", {grid, write("empty.obj", "# nothing\nv 0 0 0\n"), "--target", "2"}, 1,
         "empty.obj: the file holds no face"},
        {"no target", {grid, grid}, 2, "needs --target N"},
        {"bad target", {grid, grid, "--target", "many"}, 2, "positive whole number"},
        {"zero target", {grid, grid, "--target=0"}, 2, "positive whole number"},
        {"one file", {grid, "--target", "2"}, 2, "needs two files"},
        {"unknown option", {grid, grid, "--target", "2", "--fast"}, 2, "unknown option '--fast'"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun const run = runProgram(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        EXPECT_EQ(run.err.rfind("remesh-quality: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}
