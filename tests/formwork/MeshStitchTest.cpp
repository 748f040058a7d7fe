// Seam stitching on half-edge strips facing each other across a slit (matched and resampled
// chains, the roles of the two sides, refusals that change nothing), and boundary stitching of
// indexed meshes: two differently sampled hemispheres pulled apart, the same with one half wound
// the other way, sheets that face each other along part of their sides, and the calls that must
// leave the mesh alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "CompactTestMeshes.h"
#include "TopoTestMeshes.h"
#include "formwork/analysis/MeshMassCalculator.h"
#include "formwork/analysis/MeshOrient.h"
#include "formwork/editing/MeshStitch.h"
#include "formwork/editing/MeshStitchSeam.h"
#include "formwork/spatial/MeshCache.h"
#include "formwork/topology/MeshComponents.h"
#include "formwork/topology/MeshTwin.h"
#include "lattix/DebugChannel.h"
#include "spatial/SpatialTestMeshes.h"

using namespace vxGeom;
using compacttest::Tri;
using topotest::snapshot;
using topotest::valid;
using vxLinear::Point;

namespace {

// ---------------------------------------------------------------------------------------------
// Half-edge fixtures.

// A strip of triangles between a row of vertices at the given points (the facing row) and a row
// at the same x's at y = far, wound counter-clockwise seen from +z; returns the facing row, left
// to right. Not twinned.
std::vector<TopoMeshVertex> addStrip(TopoMesh& m, std::vector<Point> const& facing, double far) {
    std::vector<TopoMeshVertex> row, back;
    for (Point const& p : facing) {
        row.push_back(m.allocVertex(p));
        back.push_back(m.allocVertex(Point(p.x, far, 0)));
    }
    for (std::size_t i = 0; i + 1 < facing.size(); ++i) {
        std::vector<TopoMeshVertex> q = {row[i], row[i + 1], back[i + 1], back[i]};
        if (far < facing[i].y) std::reverse(q.begin(), q.end());
        m.allocTriangle(q[0], q[1], q[2]);
        m.allocTriangle(q[0], q[2], q[3]);
    }
    return row;
}

// The same with the facing row along y = facing.
std::vector<TopoMeshVertex> addStrip(TopoMesh& m, std::vector<double> const& xs, double facing, double far) {
    std::vector<Point> points;
    for (double x : xs) points.emplace_back(x, facing, 0);
    return addStrip(m, points, far);
}

// A band of n quads (split in two) around the z axis, radius 1, between z0 and z1 > z0, wound
// outward; returns the rim at z = rimAtZ0 ? z0 : z1, counter-clockwise seen from +z. Not twinned.
std::vector<TopoMeshVertex> addBand(TopoMesh& m, int n, double z0, double z1, bool rimAtZ0) {
    std::vector<TopoMeshVertex> low, high;
    for (int k = 0; k < n; ++k) {
        double const a = 2.0 * M_PI * k / n;
        low.push_back(m.allocVertex(Point(std::cos(a), std::sin(a), z0)));
        high.push_back(m.allocVertex(Point(std::cos(a), std::sin(a), z1)));
    }
    for (int k = 0; k < n; ++k) {
        std::size_t const i = static_cast<std::size_t>(k), j = static_cast<std::size_t>((k + 1) % n);
        m.allocTriangle(low[i], low[j], high[j]);
        m.allocTriangle(low[i], high[j], high[i]);
    }
    return rimAtZ0 ? low : high;
}

int numBoundaryLoops(TopoMesh const& m) {
    std::set<TopoMeshEdge> seen;
    int loops = 0;
    for (TopoMeshEdge h : m.edges()) {
        if (h->twin() || seen.count(h)) continue;
        ++loops;
        vxGeom::TopoMeshBoundaryIterator it(h);
        for (TopoMeshEdge e = it.nextEdge(); e && seen.insert(e).second; e = it.nextEdge()) {
        }
    }
    return loops;
}

// The shortest edge along the slit (both ends within 0.02 of y = 0).
double shortestSeamEdge(TopoMesh const& m) {
    double shortest = 1e300;
    for (TopoMeshEdge h : m.edges())
        if (std::fabs(h->origin()->point().y) < 0.02 && std::fabs(h->destination()->point().y) < 0.02)
            shortest = std::min(shortest, h->vector().length());
    return shortest;
}

// Boundary half-edges crossing the slit's middle line y = 0 between x0 and x1, or lying on it.
int boundaryEdgesInSlit(TopoMesh const& m, double x0, double x1, double halfGap) {
    int n = 0;
    for (TopoMeshEdge h : m.edges()) {
        if (h->twin()) continue;
        Point const mid = vxLinear::lerp(h->origin()->point(), h->destination()->point(), 0.5);
        if (mid.x > x0 && mid.x < x1 && std::fabs(mid.y) <= halfGap) ++n;
    }
    return n;
}

// ---------------------------------------------------------------------------------------------
// Indexed fixtures and checks.

// One half of a UV sphere of the given sampling, cut at the equator (stacks even), moved by dz.
CompactMesh hemisphere(int slices, int stacks, bool upper, double dz) {
    CompactMesh const sphere = spatialtest::makeSphere(slices, stacks);
    std::vector<int> remap(static_cast<std::size_t>(sphere.getNumVertices()), -1);
    std::vector<MeshVertex> positions;
    std::vector<Tri> tris;
    for (int t = 0; t < sphere.getNumTriangles(); ++t) {
        MeshTriangle const& tri = sphere.getTriangles()[t];
        double z = 0.0;
        for (int c : tri.v) z += sphere.getVertices()[c].z;
        if ((z > 0.0) != upper) continue;
        Tri out;
        for (int k = 0; k < 3; ++k) {
            int& r = remap[static_cast<std::size_t>(tri.v[k])];
            if (r < 0) {
                r = static_cast<int>(positions.size());
                MeshVertex p = sphere.getVertices()[tri.v[k]];
                p.z += float(dz);
                positions.push_back(p);
            }
            out[static_cast<std::size_t>(k)] = r;
        }
        tris.push_back(out);
    }
    CompactMesh mesh = compacttest::makeMesh(positions, tris);
    spatialtest::computeVertexNormals(mesh);
    return mesh;
}

// Two halves of the unit sphere, sampled differently (the upper one finer), pulled apart by gap.
CompactMesh splitSphere(double gap) {
    return compacttest::concatenate(hemisphere(40, 20, true, gap / 2), hemisphere(29, 16, false, -gap / 2));
}

// The mesh cut in two along the plane n . p = c (each triangle goes to the side of its centroid;
// vertices on the cut are doubled), the far side moved by `gap` along n. The cut follows the
// triangles, so its loops zigzag, with ears (a boundary vertex of one triangle) on both sides.
CompactMesh cutApart(CompactMesh const& mesh, vxLinear::Vector const& n, double c, double gap) {
    std::vector<MeshVertex> positions;
    std::vector<Tri> tris;
    std::map<std::pair<int, bool>, int> remap;
    for (int t = 0; t < mesh.getNumTriangles(); ++t) {
        MeshTriangle const& tri = mesh.getTriangles()[t];
        vxLinear::Vector centroid;
        for (int k : tri.v) centroid += (mesh.getVertices()[k].asPoint() - Point()) / 3.0;
        bool const far = vxLinear::dot(centroid, n) > c;
        Tri out;
        for (std::size_t k = 0; k < 3; ++k) {
            auto [it, fresh] = remap.try_emplace({tri.v[k], far}, static_cast<int>(positions.size()));
            if (fresh) positions.emplace_back(mesh.getVertices()[tri.v[k]].asPoint() + (far ? n * gap : vxLinear::Vector()));
            out[k] = it->second;
        }
        tris.push_back(out);
    }
    return compacttest::makeMesh(positions, tris);
}

struct Tables {
    SimpleMeshCache cache;
    vx::Reference<MeshAdjTris> adj;
    vx::Reference<MeshBoundaries> boundaries;
    explicit Tables(CompactMesh const& mesh) {
        vxOS::DebugCapture quiet(debugChannel());
        adj = cache.getAdjTris(mesh);
        boundaries = cache.getBoundaries(mesh);
    }
};

bool stitch(CompactMesh& mesh, double distance, double tolerance = 0.1) {
    Tables tables(mesh);
    vxOS::DebugCapture quiet(debugChannel());
    return meshStitch(mesh, tables.adj, tables.boundaries, distance, tolerance);
}

int numLoops(CompactMesh const& mesh) { return Tables(mesh).boundaries->size(); }

// Every side used once in each direction (a closed surface consistently oriented), or, when
// `open`, at most once in each direction: no side is shared by two triangles running the same
// way or by more than two triangles. Also no triangle without area.
::testing::AssertionResult manifoldAndOriented(CompactMesh const& mesh, bool open) {
    std::map<std::pair<int, int>, int> sides;
    for (int t = 0; t < mesh.getNumTriangles(); ++t) {
        MeshTriangle const& tri = mesh.getTriangles()[t];
        Point const a = mesh.getVertices()[tri.v[0]].asPoint(), b = mesh.getVertices()[tri.v[1]].asPoint(),
                    c = mesh.getVertices()[tri.v[2]].asPoint();
        if (vxLinear::cross(b - a, c - a).length() < 1e-12)
            return ::testing::AssertionFailure() << "triangle " << t << " has no area";
        for (int k = 0; k < 3; ++k) ++sides[{tri.v[k], tri.v[(k + 1) % 3]}];
    }
    for (auto const& [side, n] : sides) {
        if (n > 1) return ::testing::AssertionFailure() << "side " << side.first << "-" << side.second << " used " << n << " times";
        auto const back = sides.find({side.second, side.first});
        if (!open && back == sides.end())
            return ::testing::AssertionFailure() << "side " << side.first << "-" << side.second << " has no opposite";
    }
    return ::testing::AssertionSuccess();
}

// Signed volume enclosed by the triangles: positive when they face outward.
double signedVolume(CompactMesh const& mesh) {
    vxOS::DebugCapture quiet(debugChannel());
    return MeshMassCalculator({vx::makeReference<CompactMesh>(mesh)}).calculateVolume();
}

bool sameMesh(CompactMesh const& a, CompactMesh const& b) {
    if (a.getNumVertices() != b.getNumVertices() || a.getNumTriangles() != b.getNumTriangles()) return false;
    for (int v = 0; v < a.getNumVertices(); ++v)
        if (!(a.getVertices()[v].asPoint() == b.getVertices()[v].asPoint())) return false;
    for (int t = 0; t < a.getNumTriangles(); ++t)
        for (int k = 0; k < 3; ++k)
            if (a.getTriangles()[t].v[k] != b.getTriangles()[t].v[k]) return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
TEST(MeshStitchSeam, ChainsFacingVertexByVertexAreGluedWithMovesOnly) {
    TopoMesh m;
    std::vector<double> const xs = {0, 0.25, 0.5, 0.75, 1};
    std::vector<TopoMeshVertex> const upper = addStrip(m, xs, 0.01, 1);
    std::vector<double> jittered = xs;
    for (std::size_t i = 1; i + 1 < jittered.size(); ++i) jittered[i] += 0.01;
    std::vector<TopoMeshVertex> const lower = addStrip(m, jittered, -0.01, -1);
    meshTwin(m);
    int const vertices = m.numVertices(), faces = m.numFaces();
    MeshStitchSeam seam(m);
    std::vector<TopoMeshVertex> removed;
    struct Recorder {
        std::vector<TopoMeshVertex>* out;
        void record(TopoMeshVertex v) { out->push_back(v); }
    } recorder{&removed};
    seam.getVertexRemovedSignal().connect(&recorder, &Recorder::record);

    // The upper side runs left to right in boundary order, the lower one right to left.
    ASSERT_TRUE(seam.stitch(upper.front(), upper.back(), lower.front(), lower.back(), 0.1, true));
    EXPECT_TRUE(seam.preservedA()) << "a tie keeps A";
    EXPECT_TRUE(valid(m));
    EXPECT_EQ(m.numFaces(), faces) << "nothing inserted";
    EXPECT_EQ(m.numVertices(), vertices - 5);
    EXPECT_EQ(removed, lower) << "every lower vertex announced, in seam order";
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(upper[i]->point(), Point(xs[i], 0.01, 0));
    EXPECT_EQ(boundaryEdgesInSlit(m, -0.1, 1.1, 0.02), 0);
    EXPECT_EQ(topofix::twinless(m), 4 + 4 + 2 + 2) << "the outline of the joined strips";
}

TEST(MeshStitchSeam, TheLongerChainIsWalkedAndTheShorterOneReceivesVertices) {
    // A: one edge on the upper strip; B: three edges on the lower one.
    TopoMesh m;
    std::vector<TopoMeshVertex> const upper = addStrip(m, {0, 1}, 0.01, 1);
    std::vector<TopoMeshVertex> const lower = addStrip(m, {0, 0.3, 0.7, 1}, -0.01, -1);
    meshTwin(m);
    int const vertices = m.numVertices();
    MeshStitchSeam seam(m);
    ASSERT_TRUE(seam.stitch(upper.front(), upper.back(), lower.front(), lower.back(), 0.1, true));
    EXPECT_FALSE(seam.preservedA()) << "A had fewer edges";
    EXPECT_TRUE(valid(m));
    // Two vertices inserted into A's edge, then the four of B's chain removed.
    EXPECT_EQ(m.numVertices(), vertices + 2 - 4);
    EXPECT_EQ(boundaryEdgesInSlit(m, -0.1, 1.1, 0.02), 0);
    std::vector<double> seamXs;
    for (TopoMeshVertex v : m.vertices())
        if (std::fabs(v->point().y) < 0.02) seamXs.push_back(v->point().x);
    std::sort(seamXs.begin(), seamXs.end());
    ASSERT_EQ(seamXs.size(), 4u);
    EXPECT_NEAR(seamXs[1], 0.3, 1e-12);
    EXPECT_NEAR(seamXs[2], 0.7, 1e-12);
    EXPECT_GT(shortestSeamEdge(m), 0.01);
}

TEST(MeshStitchSeam, AFirstVertexCloseToTheStartSplitsTheFirstEdgeHalfway) {
    // The lower chain's second vertex sits just past the start: the first insertion goes halfway
    // along the upper chain's first edge, never onto its second vertex (a zero-length edge).
    TopoMesh m;
    std::vector<TopoMeshVertex> const upper = addStrip(m, {0, 1, 2, 3}, 0.01, 1);
    std::vector<TopoMeshVertex> const lower = addStrip(m, {0, 0.05, 2, 3}, -0.01, -1);
    meshTwin(m);
    MeshStitchSeam seam(m);
    ASSERT_TRUE(seam.stitch(upper.front(), upper.back(), lower.front(), lower.back(), 0.1, true));
    EXPECT_TRUE(valid(m));
    EXPECT_GT(shortestSeamEdge(m), 0.4);
    EXPECT_EQ(boundaryEdgesInSlit(m, -0.1, 3.1, 0.02), 0);
    bool halfway = false;
    for (TopoMeshVertex v : m.vertices()) halfway |= vxLinear::distance(v->point(), Point(0.5, 0.01, 0)) < 1e-12;
    EXPECT_TRUE(halfway);
}

TEST(MeshStitchSeam, EdgesTurningAwayAreContractedButNeverTheStartOfF) {
    // The lower chain dips away from the slit at one vertex: its edge into the dip is nearly
    // perpendicular to the upper chain's edge there, and the shorter of the two (the lower one)
    // is contracted, removing the dip. Both chains have four edges, so the upper one is F.
    {
        TopoMesh m;
        std::vector<double> const xs = {0, 1, 1.6, 2.2, 3};
        std::vector<TopoMeshVertex> const upper = addStrip(m, xs, 0.01, 1);
        std::vector<TopoMeshVertex> const lower =
            addStrip(m, {Point(0, -0.01, 0), Point(1, -0.01, 0), Point(1.01, -0.5, 0), Point(2, -0.01, 0), Point(3, -0.01, 0)}, -1);
        meshTwin(m);
        MeshStitchSeam seam(m);
        ASSERT_TRUE(seam.stitch(upper.front(), upper.back(), lower.front(), lower.back(), 0.1, true));
        EXPECT_TRUE(seam.preservedA());
        EXPECT_TRUE(valid(m));
        for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(upper[i]->point(), Point(xs[i], 0.01, 0)) << "F keeps its vertices";
        for (TopoMeshVertex v : m.vertices()) EXPECT_FALSE(v->point().y < -0.4 && v->point().y > -0.9) << "the dip is gone";
        EXPECT_EQ(boundaryEdgesInSlit(m, -0.1, 3.1, 0.02), 0);
    }
    // The lower chain's first edge turns away and is longer than the upper chain's first edge,
    // whose earlier end is F's start: that contraction is refused and a vertex is inserted.
    {
        TopoMesh m;
        std::vector<TopoMeshVertex> const upper = addStrip(m, {0, 0.1, 1, 2}, 0.01, 1);
        std::vector<TopoMeshVertex> const lower =
            addStrip(m, {Point(0, -0.01, 0), Point(0.02, -0.5, 0), Point(1, -0.01, 0), Point(2, -0.01, 0)}, -1);
        meshTwin(m);
        MeshStitchSeam seam(m);
        ASSERT_TRUE(seam.stitch(upper.front(), upper.back(), lower.front(), lower.back(), 0.1, true));
        EXPECT_TRUE(valid(m));
        EXPECT_EQ(upper.front()->point(), Point(0, 0.01, 0)) << "F's start is kept where it was";
        EXPECT_TRUE(upper.front()->onBoundary());
        EXPECT_EQ(boundaryEdgesInSlit(m, -0.1, 2.1, 0.02), 0);
    }
}

TEST(MeshStitchSeam, TwoLoopsAreSewnIntoATube) {
    // A lower band's top rim (12 vertices) and an upper band's bottom rim (17), 0.02 apart. The
    // first argument's loop is the shorter one: the other loop's vertices survive.
    TopoMesh m;
    std::vector<TopoMeshVertex> const lower = addBand(m, 12, -1, -0.01, false);
    std::vector<TopoMeshVertex> const upper = addBand(m, 17, 0.01, 1, true);
    meshTwin(m);
    ASSERT_EQ(numBoundaryLoops(m), 4);
    MeshStitchSeam seam(m);
    ASSERT_TRUE(seam.stitchCircular(lower[3], upper[0], 0.1, true));
    EXPECT_FALSE(seam.preservedA());
    EXPECT_TRUE(valid(m));
    EXPECT_EQ(numBoundaryLoops(m), 2) << "the two far rims are left";
    EXPECT_EQ(topofix::twinless(m), 12 + 17);
    // The seam runs along one rim for half the way round and along the other for the rest.
    int seamVertices = 0;
    for (TopoMeshVertex v : m.vertices()) {
        if (std::fabs(v->point().z) > 0.01 + 1e-12) continue;
        ++seamVertices;
        EXPECT_NEAR(std::hypot(v->point().x, v->point().y), 1.0, 0.08) << "on chords of the rims";
    }
    EXPECT_GE(seamVertices, 17);
    EXPECT_GT(shortestSeamEdge(m), 0.05);
}

TEST(MeshStitchSeam, ChainsThatCannotBeSewnAreRefusedWithoutChange) {
    TopoMesh m;
    std::vector<TopoMeshVertex> const upper = addStrip(m, {0, 0.5, 1}, 0.01, 1);
    std::vector<TopoMeshVertex> const lower = addStrip(m, {0, 0.5, 1}, -0.01, -1);
    std::vector<TopoMeshVertex> const apart = addStrip(m, {5, 6}, 0, 1);
    meshTwin(m);
    TopoMeshVertex const inner = m.allocVertex(Point(9, 9, 9));
    std::string const before = snapshot(m);
    struct Case {
        char const* what;
        TopoMeshVertex a1, a2, b1, b2;
    } const cases[] = {
        {"A's ends on two loops", upper.front(), apart.back(), lower.front(), lower.back()},
        {"B's ends on two loops", upper.front(), upper.back(), lower.front(), apart.front()},
        {"a zero-length A", upper.front(), upper.front(), lower.front(), lower.back()},
        {"a zero-length B", upper.front(), upper.back(), lower.back(), lower.back()},
        {"an end off the boundary", upper.front(), upper.back(), lower.front(), inner},
        {"a null end", upper.front(), TopoMeshVertex(), lower.front(), lower.back()},
        {"chains sharing edges", upper.front(), upper.back(), upper.back(), upper.front()},
    };
    MeshStitchSeam seam(m);
    for (Case const& c : cases) {
        EXPECT_FALSE(seam.stitch(c.a1, c.a2, c.b1, c.b2, 0.1, true)) << c.what;
        EXPECT_EQ(snapshot(m), before) << c.what;
    }
    EXPECT_FALSE(seam.stitchCircular(upper.front(), upper[1], 0.1, true)) << "one loop";
    EXPECT_FALSE(seam.stitchCircular(upper.front(), inner, 0.1, true));
    EXPECT_EQ(snapshot(m), before);
}

// ---------------------------------------------------------------------------------------------
TEST(MeshStitch, TwoHemispheresPulledApartAreSewnIntoAClosedSphere) {
    // With no gap the two loops coincide (a sphere cut along its equator).
    for (double gap : {0.02, 0.0}) {
        SCOPED_TRACE(gap > 0 ? "a gap" : "coincident loops");
        CompactMesh mesh = splitSphere(gap);
        ASSERT_EQ(numLoops(mesh), 2);
        ASSERT_TRUE(stitch(mesh, 0.05));
        EXPECT_EQ(numLoops(mesh), 0) << "the gap is closed";
        EXPECT_TRUE(manifoldAndOriented(mesh, false));
        Tables tables(mesh);
        vxOS::DebugCapture quiet(debugChannel());
        EXPECT_EQ(meshComponents(mesh, *tables.adj, nullptr), 1);
        // Euler characteristic of a sphere.
        int const edges = 3 * mesh.getNumTriangles() / 2;
        EXPECT_EQ(mesh.getNumVertices() - edges + mesh.getNumTriangles(), 2);
        // Still outward, enclosing about the ball.
        EXPECT_NEAR(signedVolume(mesh), 4.0 / 3.0 * M_PI, 0.1);
        // The seam lies in the band the gap took, on the equator.
        int seam = 0;
        for (int v = 0; v < mesh.getNumVertices(); ++v) {
            MeshVertex const& p = mesh.getVertices()[v];
            EXPECT_LE(std::fabs(p.z), 1.0 + gap / 2 + 1e-6);
            if (std::fabs(p.z) <= gap / 2 + 1e-6) {
                ++seam;
                EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 0.01);
            }
        }
        EXPECT_GE(seam, 40) << "the seam has at least the finer side's vertices";
    }
}

TEST(MeshStitch, ZigzagCutsPulledApartAreSewnClosed) {
    // A sphere and a bumpy torus cut by tilted planes: zigzag loops with ears, pulled apart by up
    // to 0.7 edge lengths (so that the zip meets edges turning away and contracts them).
    struct Case {
        char const* what;
        CompactMesh mesh;
        double edge;
    };
    Case const cases[] = {{"sphere", spatialtest::makeSphere(32, 16), 0.15}, {"torus", spatialtest::makeBumpyTorus(40, 16), 0.13}};
    vxLinear::Vector const n = vxLinear::Vector(0.3, 0.2, 1.0) / vxLinear::Vector(0.3, 0.2, 1.0).length();
    for (Case const& c : cases)
        for (double offset : {-0.2, 0.05, 0.3})
            for (double gap : {0.0, 0.3, 0.7}) {
                SCOPED_TRACE(::testing::Message() << c.what << ", plane at " << offset << ", gap " << gap << " edges");
                CompactMesh mesh = cutApart(c.mesh, n, offset, gap * c.edge);
                ASSERT_GE(numLoops(mesh), 2);
                ASSERT_TRUE(stitch(mesh, 3 * c.edge));
                EXPECT_EQ(numLoops(mesh), 0);
                EXPECT_TRUE(manifoldAndOriented(mesh, false));
                EXPECT_GT(signedVolume(mesh), 0.0);
            }
}

TEST(MeshStitch, ZigzagCutsThroughAFlatGridAreSewnWithoutFlatTriangles) {
    // Rows of vertices on straight lines, and zigzag boundaries made of steps along the two grid
    // directions: a step facing a perpendicular one says nothing about the loops' directions, and
    // contracting the wrong edge here would lay a triangle flat or fold it over.
    CompactMesh grid = compacttest::makeGrid(24, 24);
    for (int v = 0; v < grid.getNumVertices(); ++v) {
        grid.getVertices()[v].x /= 24.0f;
        grid.getVertices()[v].y /= 24.0f;
    }
    double const edge = 1.0 / 24.0;
    for (double angle : {0.3, 0.8, 1.0, 1.2})
        for (double gap : {0.0, 0.3, 0.7}) {
            SCOPED_TRACE(::testing::Message() << "cut at " << angle << " rad, gap " << gap << " edges");
            vxLinear::Vector const n(std::cos(angle), std::sin(angle), 0.0);
            CompactMesh mesh = cutApart(grid, n, vxLinear::dot(vxLinear::Vector(0.5, 0.5, 0), n), gap * edge);
            EXPECT_EQ(numLoops(mesh), 2);
            if (!stitch(mesh, 3 * edge)) { ADD_FAILURE() << "not stitched"; continue; }
            EXPECT_EQ(numLoops(mesh), 1);
            EXPECT_TRUE(manifoldAndOriented(mesh, true));
        }
}

TEST(MeshStitch, LoopsRenumberedByAReversalAreLeftOut) {
    // A coarse open tube (12 by 4 cells) cut by a tilted plane close to its rim: the cut meets the
    // rim at vertices, where loops touch, and with a distance of three cells the rim and both cut
    // loops are all in play. Reversing a piece renumbers the loops (ten become six); loop numbers
    // that name no loop any more must be ignored, and a call that fails leaves the mesh as it was.
    int const n = 12, rows = 4;
    std::vector<MeshVertex> positions;
    std::vector<Tri> tris;
    for (int r = 0; r <= rows; ++r)
        for (int k = 0; k < n; ++k) {
            double const a = 2.0 * M_PI * k / n;
            positions.emplace_back(float(std::cos(a)), float(std::sin(a)), float(2.0 * r / rows - 1.0));
        }
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < n; ++k) {
            int const a = r * n + k, b = r * n + (k + 1) % n;
            tris.push_back({a, b, b + n});
            tris.push_back({a, b + n, a + n});
        }
    vxLinear::Vector const normal = vxLinear::Vector(0.5, 0.1, 1.0) / vxLinear::Vector(0.5, 0.1, 1.0).length();
    CompactMesh const original = cutApart(compacttest::makeMesh(positions, tris), normal, 0.2, 0.0);
    ASSERT_EQ(numLoops(original), 10);
    CompactMesh mesh = original;
    if (stitch(mesh, 1.5))
        EXPECT_TRUE(manifoldAndOriented(mesh, true));
    else
        EXPECT_TRUE(sameMesh(mesh, original));
}

TEST(MeshStitch, AHalfWoundTheOtherWayIsReversedFirst) {
    for (bool flipUpper : {false, true}) {
        SCOPED_TRACE(flipUpper ? "upper half reversed" : "lower half reversed");
        CompactMesh upper = hemisphere(40, 20, true, 0.01), lower = hemisphere(29, 16, false, -0.01);
        CompactMesh& flipped = flipUpper ? upper : lower;
        {
            vxOS::DebugCapture quiet(debugChannel());
            meshReverseWinding(flipped, false);
        }
        CompactMesh mesh = compacttest::concatenate(upper, lower);
        ASSERT_TRUE(stitch(mesh, 0.05));
        EXPECT_EQ(numLoops(mesh), 0);
        EXPECT_TRUE(manifoldAndOriented(mesh, false));
        EXPECT_NEAR(std::fabs(signedVolume(mesh)), 4.0 / 3.0 * M_PI, 0.1);
    }
}

TEST(MeshStitch, SheetsFacingAlongPartOfTheirSidesAreSewnOnlyThere) {
    // Sheet A spans x in [0, 1] below the slit, sheet B x in [0.4, 1.4] above it, sampled
    // differently; they face each other for x in [0.4, 1].
    double const gap = 0.01, d = 0.04;
    auto sheet = [](double x0, double x1, double y0, double y1, int nx, int ny) {
        CompactMesh grid = compacttest::makeGrid(nx, ny);
        for (int v = 0; v < grid.getNumVertices(); ++v) {
            MeshVertex& p = grid.getVertices()[v];
            p.x = float(x0 + (x1 - x0) * p.x / nx);
            p.y = float(y0 + (y1 - y0) * p.y / ny);
        }
        return grid;
    };
    CompactMesh mesh = compacttest::concatenate(sheet(0, 1, -0.5, -gap / 2, 20, 6), sheet(0.4, 1.4, gap / 2, 0.5, 27, 7));
    ASSERT_TRUE(stitch(mesh, d));
    EXPECT_EQ(numLoops(mesh), 1) << "one outline";
    EXPECT_TRUE(manifoldAndOriented(mesh, true));
    // Inside the facing stretch no boundary side is left in the slit; outside it both sheets keep
    // their own sides.
    int inSeam = 0, outside = 0;
    Tables tables(mesh);
    MeshBoundaries const& loops = *tables.boundaries;
    for (int i = 0; i < loops.getLength(0); ++i) {
        MeshVertex const& p = mesh.getVertices()[loops.getStart(0)[i]];
        MeshVertex const& q = mesh.getVertices()[loops.getStart(0)[(i + 1) % loops.getLength(0)]];
        if (std::fabs(p.y) > gap || std::fabs(q.y) > gap) continue;
        double const x = 0.5 * (p.x + q.x);
        if (x > 0.4 + d && x < 1.0 - d) ++inSeam;
        if (x < 0.4 - d || x > 1.0 + d) ++outside;
    }
    EXPECT_EQ(inSeam, 0);
    EXPECT_GT(outside, 12);
    // The seam's ends are vertices on the outline near (0.4, 0) and (1, 0).
    for (double x : {0.4, 1.0}) {
        bool found = false;
        for (int i = 0; i < loops.getLength(0); ++i) {
            MeshVertex const& p = mesh.getVertices()[loops.getStart(0)[i]];
            found |= std::hypot(p.x - x, p.y) < d;
        }
        EXPECT_TRUE(found) << "an outline vertex at the seam end near x = " << x;
    }
}

TEST(MeshStitch, CallsThatCannotStitchLeaveTheMeshAlone) {
    CompactMesh const original = splitSphere(0.02);
    struct Case {
        char const* what;
        std::vector<int> loops;
        double distance;
    } const cases[] = {
        {"a single chosen loop", {1}, 0.05},
        {"no chosen loop names a loop", {-1, 2, 7}, 0.05},
        {"a zero distance", {0, 1}, 0.0},
        {"a negative distance", {0, 1}, -0.05},
        {"a distance that is not a number", {0, 1}, std::nan("")},
        {"a distance so small the samples overflow", {0, 1}, 1e-12},
    };
    for (Case const& c : cases) {
        CompactMesh mesh = original;
        Tables tables(mesh);
        vxOS::DebugCapture quiet(debugChannel());
        EXPECT_FALSE(meshStitch(mesh, tables.adj, tables.boundaries, c.loops, c.distance, 0.1)) << c.what;
        EXPECT_TRUE(sameMesh(mesh, original)) << c.what;
    }
    {
        CompactMesh mesh = original;
        Tables tables(mesh);
        vxOS::DebugCapture quiet(debugChannel());
        EXPECT_FALSE(meshStitch(mesh, vx::Reference<MeshAdjTris>(), tables.boundaries, 0.05, 0.1)) << "no adjacency";
        EXPECT_TRUE(sameMesh(mesh, original));
    }
    // Two triangles of side 0.1 facing each other across 0.01: sampled 0.05 apart, each loop has
    // 6 samples and takes no part.
    CompactMesh const triangles = compacttest::makeMesh(
        {{0, 0, 0}, {0.1f, 0, 0}, {0.05f, -0.08f, 0}, {0, 0.01f, 0}, {0.05f, 0.09f, 0}, {0.1f, 0.01f, 0}}, {{0, 2, 1}, {3, 5, 4}});
    CompactMesh mesh = triangles;
    EXPECT_FALSE(stitch(mesh, 0.25));
    EXPECT_TRUE(sameMesh(mesh, triangles));
}

TEST(MeshStitch, ReversalsAreUndoneWhenTheOrientationsStillDisagree) {
    // An open tube between two caps across small gaps. The top cap is wound like the tube, the
    // bottom one the other way; the bottom loop pair asks for one of its sides to be reversed.
    // Which side is flagged follows the loop order: reversing the cap closes the can, reversing
    // the tube breaks the top pair, so the call fails and must leave the mesh as it was.
    int const n = 48;
    double const gap = 0.01;
    auto disk = [&](double z, bool up) {
        std::vector<MeshVertex> positions = {MeshVertex(0, 0, float(z))};
        std::vector<Tri> tris;
        for (int k = 0; k < n; ++k) {
            double const a = 2.0 * M_PI * k / n;
            positions.emplace_back(float(std::cos(a)), float(std::sin(a)), float(z));
            int const p = 1 + k, q = 1 + (k + 1) % n;
            tris.push_back(up ? Tri{0, p, q} : Tri{0, q, p});
        }
        return compacttest::makeMesh(positions, tris);
    };
    std::vector<MeshVertex> positions;
    std::vector<Tri> tris;
    int const rows = 6;
    for (int r = 0; r <= rows; ++r)
        for (int k = 0; k < n; ++k) {
            double const a = 2.0 * M_PI * (k + 0.5) / n;
            positions.emplace_back(float(std::cos(a)), float(std::sin(a)), float(double(r) / rows));
        }
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < n; ++k) {
            int const a = r * n + k, b = r * n + (k + 1) % n, c = a + n, d = b + n;
            tris.push_back({a, b, d});
            tris.push_back({a, d, c});
        }
    CompactMesh const tube = compacttest::makeMesh(positions, tris);
    for (bool bottomFirst : {true, false}) {
        SCOPED_TRACE(bottomFirst ? "the bottom cap's vertices first" : "the tube's vertices first");
        CompactMesh const bottom = disk(-gap, true); // outward would be down
        CompactMesh const top = disk(1 + gap, true);
        CompactMesh const original = bottomFirst ? compacttest::concatenate(compacttest::concatenate(bottom, tube), top)
                                                 : compacttest::concatenate(compacttest::concatenate(tube, bottom), top);
        CompactMesh mesh = original;
        if (bottomFirst) {
            // The tube's bottom loop is flagged: reversing the tube turns the top pair.
            EXPECT_FALSE(stitch(mesh, 0.05));
            EXPECT_TRUE(sameMesh(mesh, original)) << "the tube's reversal is taken back";
        } else {
            // The bottom cap is flagged and reversed: a closed can.
            EXPECT_TRUE(stitch(mesh, 0.05));
            EXPECT_EQ(numLoops(mesh), 0);
            EXPECT_TRUE(manifoldAndOriented(mesh, false));
            EXPECT_GT(signedVolume(mesh), 0.0);
        }
    }
}
