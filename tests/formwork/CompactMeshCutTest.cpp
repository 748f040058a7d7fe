// Cutting indexed triangle meshes along curves of surface locations.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <set>

#include "CompactTestMeshes.h"
#include "CutTestSupport.h"
#include "PlaneSection.h"
#include "formwork/editing/CompactMeshCut.h"
#include "formwork/planar/Primitives.h"
#include "formwork/topology/AdjacencyTables.h"
#include "formwork/topology/MeshComponents.h"

using namespace vxGeom;
using vxLinear::Point;
using vxLinear::Vector;
using Coords = std::deque<MeshCoord>;

namespace {

Point position(CompactMesh const& m, int v) { return m.getVertices()[v].asPoint(); }

// Sizes both bit arrays to the mesh before setting them, so that there is one bit per triangle and
// per vertex. The cut is confined to the selected region, so a test that means the whole mesh has
// to select all of it first.
void selectAll(CompactMesh& m) {
    m.getSelectedTriangles().resize(m.getNumTriangles());
    m.getSelectedTriangles().setBits();
    m.getSelectedVertices().resize(m.getNumVertices());
    m.getSelectedVertices().setBits();
}

// Everything a failed cut must leave as it was.
std::vector<double> state(CompactMesh const& m) {
    // Flattens the mesh into one list that can be compared with ==: four numbers per vertex
    // (position and selection bit), three indices per triangle, then one selection bit per
    // triangle. The 4 by 4 grid gives 100 + 96 + 32 = 228 numbers. An added vertex or triangle
    // changes the length, so it shows up as well. The adjacency table is not included.
    std::vector<double> s;
    for (int v = 0; v < m.getNumVertices(); ++v) {
        Point const p = position(m, v);
        s.insert(s.end(), {p.x, p.y, p.z, double(m.getSelectedVertices().testBit(v))});
    }
    for (int t = 0; t < m.getNumTriangles(); ++t)
        for (int k = 0; k < 3; ++k) s.push_back(m.getTriangles()[t][k]);
    for (int t = 0; t < m.getNumTriangles(); ++t) s.push_back(m.getSelectedTriangles().testBit(t));
    return s;
}

// The location of p on the first triangle holding it, on a mesh in z = 0.
MeshCoord locate(CompactMesh const& m, Point const& p) {
    // Triangles are tried in index order, so a point on a shared edge or vertex goes to the
    // lowest-numbered triangle there. The small negative tolerance keeps rounding from rejecting
    // points that lie exactly on an edge.
    for (int t = 0; t < m.getNumTriangles(); ++t) {
        MeshCoord c;
        if (c.setFromPoint(m.getVertices(), m.getTriangles(), t, p) && c.weights[0] >= -1e-12 &&
            c.weights[1] >= -1e-12 && c.weights[2] >= -1e-12)
            return c;
    }
    // A point off the mesh gives a default location, the same value the "no triangle" case below
    // passes on purpose.
    return {};
}

// Locations along a polyline on a mesh in z = 0, with every edge crossing.
Coords along(CompactMesh const& m, std::vector<Point> const& corners) {
    // Collects each triangle's three sides, so an inner edge is listed twice, once from each side.
    std::vector<curvecut::Segment2> edges;
    for (int t = 0; t < m.getNumTriangles(); ++t)
        for (int k = 0; k < 3; ++k)
            edges.emplace_back(position(m, m.getTriangles()[t][k]), position(m, m.getTriangles()[t][(k + 1) % 3]));
    Coords out;
    for (Point const& p : curvecut::withCrossings(edges, corners)) out.push_back(locate(m, p));
    return out;
}

// The boundary loops (directed edges without their reverse, chained) with their lengths.
std::vector<double> boundaryLoops(CompactMesh const& m, std::vector<int> const& triangles) {
    // Two neighbouring triangles of the same orientation run along their shared edge in opposite
    // directions, so an edge whose reverse is missing lies on the boundary.
    std::set<std::pair<int, int>> directed;
    for (int t : triangles)
        for (int k = 0; k < 3; ++k) directed.emplace(m.getTriangles()[t][k], m.getTriangles()[t][(k + 1) % 3]);
    // Holds one successor per vertex, so it relies on boundary loops that do not touch each other
    // at a vertex.
    std::map<int, int> next;
    for (auto [a, b] : directed)
        if (!directed.count({b, a})) next[a] = b;
    std::vector<double> loops;
    std::set<int> seen;
    for (auto [start, unused] : next) {
        (void)unused;
        if (seen.count(start)) continue;
        double length = 0;
        // Walks until it meets a vertex already seen. The edge leading back to the start is added
        // before the walk stops, so the length covers the closed loop: 16 for the outline of a
        // whole 4 by 4 grid. A chain that does not close makes at() throw.
        for (int v = start; seen.insert(v).second; v = next.at(v))
            length += (position(m, next.at(v)) - position(m, v)).length();
        loops.push_back(length);
    }
    return loops;
}

double triangleArea(Point const& a, Point const& b, Point const& c) {
    return vxLinear::cross(b - a, c - a).length() / 2;
}

// The area of the part of triangle (a, b, c) where side(p) >= 0 (side affine).
template <class Side> double clippedArea(Point const (&p)[3], Side side) {
    // Clips the triangle against the half space side >= 0, walking its edges in order, and keeps
    // the corners inside plus the points where edges cross.
    std::vector<Point> poly;
    for (int k = 0; k < 3; ++k) {
        Point const& u = p[k];
        Point const& v = p[(k + 1) % 3];
        double const su = side(u), sv = side(v);
        if (su >= 0) poly.push_back(u);
        // Linear interpolation to the zero of side: with su = 1 and sv = -3 the crossing lies 1/4
        // of the way from u to v. If u lies exactly on the plane it may be added twice, which only
        // adds a triangle of zero area.
        if ((su < 0) != (sv < 0)) poly.push_back(u + (v - u) * (su / (su - sv)));
    }
    double a = 0;
    // Sums a fan around the first point, which works because the clipped polygon is convex.
    // Writing the bound as i + 1 < size also gives 0 for an empty polygon, without unsigned
    // wrap-around.
    for (std::size_t i = 1; i + 1 < poly.size(); ++i) a += triangleArea(poly[0], poly[i], poly[i + 1]);
    return a;
}

struct Component {
    std::vector<int> triangles;
    std::set<int> vertices;
};

// Builds its own adjacency from the mesh as it is now, so the result does not depend on the table
// handed to the cut. A triangle takes the component of its first corner, since its corners are
// always connected. Vertices that no triangle uses do not appear in any part.
std::vector<Component> components(CompactMesh const& m) {
    MeshAdjTris adj;
    meshAdjTris(m, adj);
    Array<int> vertexComponent;
    int const n = meshComponents(m, adj, &vertexComponent);
    std::vector<Component> out(static_cast<std::size_t>(n));
    for (int t = 0; t < m.getNumTriangles(); ++t) {
        Component& c = out[static_cast<std::size_t>(vertexComponent[m.getTriangles()[t][0]])];
        c.triangles.push_back(t);
        for (int k = 0; k < 3; ++k) c.vertices.insert(m.getTriangles()[t][k]);
    }
    return out;
}

int eulerCharacteristic(CompactMesh const& m, Component const& c) {
    // Computes V - E + F. A single triangle gives 3 - 3 + 1 = 1, as does any disc, while a closed
    // sphere gives 2.
    std::set<std::pair<int, int>> edges;
    for (int t : c.triangles)
        for (int k = 0; k < 3; ++k) {
            int const a = m.getTriangles()[t][k], b = m.getTriangles()[t][(k + 1) % 3];
            // Storing the smaller index first makes an edge shared by two triangles count once.
            edges.emplace(std::min(a, b), std::max(a, b));
        }
    return static_cast<int>(c.vertices.size()) - static_cast<int>(edges.size()) + static_cast<int>(c.triangles.size());
}

// Compares the cut with a reference worked out beforehand on the uncut mesh: the area on either
// side of an oblique plane and the length of the plane's section.
TEST(CompactMeshCut, CuttingASphereAlongAClosedCurveGivesTwoDiscsWithMatchingBoundaries) {
    CompactMesh m;
    ASSERT_TRUE(constructSphere(Point(0, 0, 0), 1.0f, 6, m));
    Vector const n = Vector(0.3, 0.2, 1.0).normalized();
    double const d = 0.137;
    auto const side = [&](Point const& p) { return vxLinear::dot(n, Vector(p)) - d; };
    // Confirms that no vertex lies near the plane, so the section crosses edges in their interior
    // and does not pass through a vertex.
    for (int v = 0; v < m.getNumVertices(); ++v) ASSERT_GT(std::fabs(side(position(m, v))), 1e-3);
    double expectedAbove = 0, expectedBelow = 0;
    for (int t = 0; t < m.getNumTriangles(); ++t) {
        Point const p[3] = {position(m, m.getTriangles()[t][0]), position(m, m.getTriangles()[t][1]),
                            position(m, m.getTriangles()[t][2])};
        // Must be summed before the cut, which changes the triangles. Negating side selects the
        // other half, so the two sums together make up the whole surface.
        expectedAbove += clippedArea(p, side);
        expectedBelow += clippedArea(p, [&](Point const& q) { return -side(q); });
    }
    double sectionLength = 0;
    std::deque<Coords> curves{curvecut::planeSection(m, n, d, sectionLength)};
    int const trianglesBefore = m.getNumTriangles();
    selectAll(m);
    MeshAdjTris adj;
    meshAdjTris(m, adj);

    CompactMeshCutResult const r = meshCut(m, adj, curves, 1e-4);
    ASSERT_EQ(r.getStatus(), CompactMeshCutResult::eSuccess);
    EXPECT_TRUE(r);
    EXPECT_GT(m.getNumTriangles(), trianglesBefore);
    // A successful cut leaves no triangle selected, so a caller that wants to cut again has to
    // select again.
    EXPECT_EQ(m.getSelectedTriangles().count(), 0);

    std::vector<Component> parts = components(m);
    ASSERT_EQ(parts.size(), 2u);
    std::vector<double> lengths;
    for (Component const& c : parts) {
        // A connected part with Euler characteristic 1 and a single boundary loop is a disc; the
        // loop is checked just below.
        EXPECT_EQ(eulerCharacteristic(m, c), 1);
        std::vector<double> loops = boundaryLoops(m, c.triangles);
        ASSERT_EQ(loops.size(), 1u);
        lengths.push_back(loops[0]);
        // One part lies wholly above the plane, the other wholly below, each with all of the
        // sphere's area on its side.
        bool const above = side(position(m, *c.vertices.begin())) > 0 ||
                           side(position(m, *std::next(c.vertices.begin()))) > 0;
        double a = 0;
        for (int t : c.triangles)
            a += triangleArea(position(m, m.getTriangles()[t][0]), position(m, m.getTriangles()[t][1]),
                              position(m, m.getTriangles()[t][2]));
        // Vertices on the cut lie on the plane only to within rounding, hence the small slack on
        // both sides.
        for (int v : c.vertices) {
            if (above) EXPECT_GT(side(position(m, v)), -1e-5);
            else EXPECT_LT(side(position(m, v)), 1e-5);
        }
        EXPECT_NEAR(a, above ? expectedAbove : expectedBelow, 1e-4);
    }
    // Both rims run along the same curve, so they must agree with each other and with the section
    // measured before the cut.
    EXPECT_NEAR(lengths[0], lengths[1], 1e-5);
    EXPECT_NEAR(lengths[0], sectionLength, 1e-4);
}

// Gives each test a fresh grid of 25 vertices and 32 triangles, wholly selected, with its
// adjacency built after the mesh is complete.
struct GridCut : ::testing::Test {
    CompactMesh m = compacttest::makeGrid(4, 4);
    MeshAdjTris adj;
    GridCut() {
        selectAll(m);
        meshAdjTris(m, adj);
    }
};

// The curve spans only x = 0.2 to 3.8. Unless the cut carries both ends on to x = 0 and x = 4, the
// grid stays in one piece and the count of two parts fails.
TEST_F(GridCut, ACurveAcrossTheRegionIsExtendedToItsBorderAndSplitsIt) {
    // Both ends stop inside faces next to the border.
    std::deque<Coords> curves{along(m, {{0.2, 1.3, 0}, {3.8, 1.3, 0}})};
    CompactMeshCutResult const r = meshCut(m, adj, curves, 1e-6);
    ASSERT_EQ(r.getStatus(), CompactMeshCutResult::eSuccess);
    std::vector<Component> parts = components(m);
    ASSERT_EQ(parts.size(), 2u);
    for (Component const& c : parts) {
        EXPECT_EQ(boundaryLoops(m, c.triangles).size(), 1u);
        bool const below = position(m, *c.vertices.begin()).y < 1.3;
        for (int v : c.vertices) {
            if (below) EXPECT_LE(position(m, v).y, 1.3 + 1e-6);
            else EXPECT_GE(position(m, v).y, 1.3 - 1e-6);
        }
    }
}

TEST_F(GridCut, FailuresReportWhereAndLeaveTheMeshAsItWas) {
    struct Case {
        char const* name;
        std::deque<Coords> curves;
        CompactMeshCutResult::Status status;
        Point problem;
    };
    // The first curve ends in inner cells, away from the border. The loop in one face is reported
    // at that face's centroid: corners (1, 1), (2, 1) and (2, 2) average to (5/3, 4/3). The
    // teardrop is reported at its first location after the vertex. Index 99 is past the grid's 32
    // triangles.
    std::vector<Case> cases{
        {"both ends inside", {along(m, {{1.5, 1.2, 0}, {2.5, 1.2, 0}})}, CompactMeshCutResult::eNoIntersection, {}},
        {"loop in one face",
         {along(m, {{1.5, 1.1, 0}, {1.9, 1.1, 0}, {1.9, 1.5, 0}, {1.5, 1.1, 0}})},
         CompactMeshCutResult::eInsideFace,
         {5.0 / 3.0, 4.0 / 3.0, 0}},
        // A loop from a vertex through one face back to it cannot be cut: nothing is merged.
        {"teardrop",
         {along(m, {{2, 2, 0}, {2.6, 2.2, 0}, {2.8, 2.5, 0}, {2, 2, 0}})},
         CompactMeshCutResult::eNotOpened,
         {2.6, 2.2, 0}},
        {"no triangle", {{MeshCoord(), locate(m, Point(1.5, 1.2, 0))}}, CompactMeshCutResult::eNothingToCut, {}},
        {"beyond the mesh",
         {{MeshCoord(99, 1, 0, 0), locate(m, Point(1.5, 1.2, 0))}},
         CompactMeshCutResult::eNothingToCut,
         {}},
    };
    // The cases run one after another on the same mesh and adjacency, which works only because
    // each refused cut leaves the mesh unchanged.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> const before = state(m);
        CompactMeshCutResult const r = meshCut(m, adj, c.curves, 1e-6);
        EXPECT_EQ(r.getStatus(), c.status);
        EXPECT_TRUE(vxLinear::equivalent(r.getProblemPoint(), c.problem, 1e-9));
        EXPECT_EQ(state(m), before);
    }
}

TEST_F(GridCut, ALocationOutsideTheSelectedRegionIsRefusedWithItsPosition) {
    // Only the left half is selected; the curve runs on into the right half.
    m.getSelectedTriangles().clearBits();
    m.getSelectedVertices().clearBits();
    for (int t = 0; t < m.getNumTriangles(); ++t) {
        MeshTriangle const& tri = m.getTriangles()[t];
        bool left = true;
        // A triangle counts as left only if all three corners have x <= 2, which selects the 16
        // triangles of the first two columns. The vertices on x = 2 are selected too, although
        // unselected triangles share them.
        for (int k = 0; k < 3; ++k) left = left && position(m, tri[k]).x <= 2;
        if (!left) continue;
        m.getSelectedTriangles().setBit(t);
        for (int k = 0; k < 3; ++k) m.getSelectedVertices().setBit(tri[k]);
    }
    // The crossing at (2, 1.3) is still inside the region, because locate() finds the
    // lower-numbered left triangle first. The next crossing, on the diagonal at (2.3, 1.3), is
    // therefore the first one refused.
    std::deque<Coords> curves{along(m, {{0, 1.3, 0}, {3.5, 1.3, 0}})};
    std::vector<double> const before = state(m);
    CompactMeshCutResult const r = meshCut(m, adj, curves, 1e-6);
    EXPECT_EQ(r.getStatus(), CompactMeshCutResult::eNothingToCut);
    // The first location off the region: where the curve crosses the diagonal of cell (2, 1).
    EXPECT_TRUE(vxLinear::equivalent(r.getProblemPoint(), Point(2.3, 1.3, 0), 1e-6));
    EXPECT_EQ(state(m), before);
}

} // namespace

namespace {

// Random polylines, open and closed, crossing themselves, over a grid with jittered inner
// vertices: every cut either succeeds, keeping the area and leaving no degenerate index, or fails
// and changes nothing.
TEST(CompactMeshCut, RandomCurvesEitherCutCleanlyOrLeaveTheMeshAlone) {
    // The fixed seed lets a failing round be repeated with the same build, and the trace names the
    // round.
    std::mt19937 rng(2718);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int succeeded = 0;
    for (int round = 0; round < 1000; ++round) {
        SCOPED_TRACE(round);
        CompactMesh m = compacttest::makeGrid(6, 6);
        for (int v = 0; v < m.getNumVertices(); ++v) {
            MeshVertex& p = m.getVertices()[v];
            // Border vertices stay put so the outline remains the 6 by 6 square. Inner ones move
            // by at most 0.15 in x and y, too little to turn a triangle over, and z stays 0 as
            // locate() requires.
            if (p.x > 0 && p.x < 6 && p.y > 0 && p.y < 6) {
                p.x += float(0.3 * (unit(rng) - 0.5));
                p.y += float(0.3 * (unit(rng) - 0.5));
            }
        }
        selectAll(m);
        MeshAdjTris adj;
        meshAdjTris(m, adj);
        double areaBefore = 0;
        for (int t = 0; t < m.getNumTriangles(); ++t)
            areaBefore += triangleArea(position(m, m.getTriangles()[t][0]), position(m, m.getTriangles()[t][1]),
                                       position(m, m.getTriangles()[t][2]));
        std::vector<Point> corners;
        bool const closed = round % 2 == 1;
        // Open curves get 2 to 5 corners. Closed ones get 3 to 6, and then their first corner
        // again to close them.
        int const n = (closed ? 3 : 2) + int(unit(rng) * 4);
        for (int k = 0; k < n; ++k) corners.emplace_back(0.2 + 5.6 * unit(rng), 0.2 + 5.6 * unit(rng), 0);
        if (closed) corners.push_back(corners.front());
        else {
            // Running from border to border makes every open curve separate the grid, which the
            // check for at least two parts below relies on.
            corners.front().x = 0;  // from the left border ...
            corners.back().x = 6;   // ... to the right one
        }
        std::deque<Coords> curves{along(m, corners)};
        std::vector<double> const before = state(m);
        CompactMeshCutResult const r = meshCut(m, adj, curves, 1e-5);
        // A polygon that turns inside a face where other parts of it cross both arms cannot be
        // cut there; anything else can.
        EXPECT_TRUE(r.getStatus() == CompactMeshCutResult::eSuccess ||
                    r.getStatus() == CompactMeshCutResult::eInsideFace);
        if (!r) {
            EXPECT_EQ(state(m), before);
            continue;
        }
        ++succeeded;
        double areaAfter = 0;
        for (int t = 0; t < m.getNumTriangles(); ++t) {
            MeshTriangle const& tri = m.getTriangles()[t];
            // Asserts rather than expects, because the area below reads positions through these
            // indices.
            for (int k = 0; k < 3; ++k) ASSERT_TRUE(tri[k] >= 0 && tri[k] < m.getNumVertices());
            EXPECT_TRUE(tri[0] != tri[1] && tri[1] != tri[2] && tri[2] != tri[0]);
            areaAfter += triangleArea(position(m, tri[0]), position(m, tri[1]), position(m, tri[2]));
        }
        EXPECT_NEAR(areaAfter, areaBefore, 1e-4);
        EXPECT_GE(components(m).size(), 2u);
    }
    // Keeps the test from passing when nearly every curve is refused, since a refusal alone is
    // accepted above.
    EXPECT_GT(succeeded, 800);
}

} // namespace
