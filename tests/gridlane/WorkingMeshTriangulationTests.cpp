// Triangulation of working-mesh faces and cutting the mesh open along edges.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ElementAttributeSlots.h"
#include "LogCapture.h"
#include "MeshUtilities.h"
#include "WorkingMeshTriangulation.h"
#include "formwork/topology/MeshTwin.h"
#include "formwork/TopoTestMeshes.h"
#include "lattix/TopoMesh.h"

namespace {

using topotest::addGrid;
using topotest::snapshot;
using topotest::twinByReference;
using topotest::valid;
using vxGeom::BitVector;
using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;

using Polygon = std::vector<Point>;

// Signed area of a polygon in the z = 0 plane (positive counter-clockwise).
double signedArea(Polygon const& p) {
    double a = 0.0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        Point const& u = p[i];
        Point const& v = p[(i + 1) % p.size()];
        // Each side adds the cross product of its two ends, and the modulo closes the last corner
        // back to the first. The unit square from the origin gives 0 + 1 + 1 + 0 = 2, halved to 1;
        // walked the other way it gives -1. The z coordinates are ignored.
        a += u.x * v.y - v.x * u.y;
    }
    return a / 2.0;
}

// The points come in the face's own corner order, so signedArea of the result also tells which way
// the face turns.
Polygon facePoints(TopoMeshFace f) {
    Polygon p;
    for (TopoMeshVertex v : faceVertices(f)) p.push_back(v->point());
    return p;
}

// Allocates a new vertex for every point, so two polygons added to one mesh never share corners
// even where their points coincide. When corners is given, its entry k is the vertex of points[k],
// which lets a test name corners by their place in the polygon.
TopoMeshFace addPolygon(TopoMesh& m, Polygon const& points, std::vector<TopoMeshVertex>* corners = nullptr) {
    vx::vector<TopoMeshVertex> v;
    for (Point const& p : points) v.push_back(m.allocVertex(p));
    if (corners) corners->assign(v.begin(), v.end());
    return m.allocFace(v);
}

// The polygon with a notch from the top: corner 3 is reflex. Diagonals 0-3 and 1-3 run inside,
// 0-2, 1-4 and 2-4 cross the notch.
Polygon const notchedPentagon{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {2, 1, 0}, {0, 4, 0}};

// A star of n points at alternating radii 1 and 0.4: every inner point is reflex.
Polygon star(int points) {
    // The angle rises with k, so the star runs counter-clockwise. It has twice as many corners as
    // points: star(5) has 10 corners and needs 8 triangles.
    Polygon p;
    for (int k = 0; k < 2 * points; ++k) {
        double const angle = M_PI * k / points;
        double const r = (k % 2) ? 0.4 : 1.0;
        p.emplace_back(r * std::cos(angle), r * std::sin(angle), 0.0);
    }
    return p;
}

// A comb: teeth pointing up from a bar, several reflex corners in a row.
Polygon comb(int teeth) {
    // The bar is 2 * teeth - 1 long, leaving one unit for each tooth and one for each gap. comb(4)
    // has a bar from 0 to 7 and teeth starting at x = 6, 4, 2 and 0; with its gaps that makes 4 *
    // teeth = 16 corners.
    Polygon p{{0, 0, 0}, {double(2 * teeth - 1), 0, 0}};
    for (int t = teeth - 1; t >= 0; --t) {
        double const x = 2.0 * t;
        p.emplace_back(x + 1, 3, 0);
        p.emplace_back(x, 3, 0);
        // The leftmost tooth has no gap after it: the polygon closes from (0, 3) down to (0, 0). A
        // gap there would put a corner at x = -1, outside the bar.
        if (t > 0) {
            p.emplace_back(x, 1, 0);
            p.emplace_back(x - 1, 1, 0);
        }
    }
    return p;
}

// Every triangle of the triples turns the polygon's way, and together they cover its area exactly:
// no triangle lies (partly) outside a planar polygon.
::testing::AssertionResult coversPolygon(Polygon const& p, vx::vector<int> const& triples) {
    // A polygon of n corners falls into n - 2 triangles, so a pentagon needs 9 indices. Checking
    // this first also guarantees that the loop below reads whole triples.
    if (triples.size() != 3 * (p.size() - 2))
        return ::testing::AssertionFailure() << triples.size() / 3 << " triangles for " << p.size() << " corners";
    double const total = signedArea(p);
    double sum = 0.0;
    for (std::size_t i = 0; i < triples.size(); i += 3) {
        double const a = signedArea({p[std::size_t(triples[i])], p[std::size_t(triples[i + 1])],
                                     p[std::size_t(triples[i + 2])]});
        // Comparing signs through the product lets the same check serve clockwise polygons, whose
        // total is negative. A triangle of zero area gives a product of zero and is refused too.
        if (a * total <= 0.0)
            return ::testing::AssertionFailure() << "triangle (" << triples[i] << ", " << triples[i + 1] << ", "
                                                 << triples[i + 2] << ") turns the wrong way";
        sum += a;
    }
    // The tolerance is relative to the polygon's size, and fabs keeps it positive for clockwise
    // polygons.
    if (std::fabs(sum - total) > 1e-9 * std::fabs(total))
        return ::testing::AssertionFailure() << "triangles cover " << sum << " of " << total;
    return ::testing::AssertionSuccess();
}

// Every face is a triangle turning counter-clockwise about z, and the triangles cover area.
::testing::AssertionResult planarTrianglesCover(TopoMesh const& m, double area) {
    // Unlike coversPolygon this demands positive areas outright, so it suits only meshes built
    // counter-clockwise, with a positive area to compare against. A mesh without faces sums to 0
    // and fails.
    double sum = 0.0;
    for (TopoMeshFace f : m.faces()) {
        if (f->numVertices() != 3) return ::testing::AssertionFailure() << "a face of " << f->numVertices() << " corners";
        double const a = signedArea(facePoints(f));
        if (a <= 0.0) return ::testing::AssertionFailure() << "a triangle turns the wrong way (area " << a << ")";
        sum += a;
    }
    if (std::fabs(sum - area) > 1e-9 * area) return ::testing::AssertionFailure() << "triangles cover " << sum << " of " << area;
    return ::testing::AssertionSuccess();
}

// Counts half-edges, one for each boundary side. Tests compare the count before and after an
// operation: a rise means that a half-edge was left without its partner.
int countTwinless(TopoMesh const& m) {
    int n = 0;
    for (TopoMeshEdge h : m.edges())
        if (!h->twin()) ++n;
    return n;
}

// Putting the lower serial first gives a half-edge and its twin the same key, so a set of these
// keys counts edges whichever half was reported.
std::pair<std::uint64_t, std::uint64_t> undirected(TopoMeshEdge e) {
    auto const a = e->origin().serial(), b = e->destination().serial();
    return {std::min(a, b), std::max(a, b)};
}

// Whether e runs between a and b, either way.
bool joins(TopoMeshEdge e, TopoMeshVertex a, TopoMeshVertex b) {
    return e && ((e->origin() == a && e->destination() == b) || (e->origin() == b && e->destination() == a));
}

// Sorting each triple drops its starting corner and its turning sense, so (3, 0, 1) and (0, 1, 3)
// count as one triangle. Duplicates merge in the set, which is why callers check the number of
// triples separately.
std::set<std::array<int, 3>> triangleSet(vx::vector<int> const& triples) {
    std::set<std::array<int, 3>> s;
    for (std::size_t i = 0; i + 2 < triples.size(); i += 3) {
        std::array<int, 3> t{triples[i], triples[i + 1], triples[i + 2]};
        std::sort(t.begin(), t.end());
        s.insert(t);
    }
    return s;
}

// The smallest corner angle (radians) of the mesh's triangles.
double smallestAngle(TopoMesh const& m) {
    // Pi is the starting value because no triangle corner can exceed it; a mesh without faces
    // returns it unchanged. Only the first three corners of a face are read, so the mesh must
    // already be triangulated.
    double smallest = M_PI;
    for (TopoMeshFace f : m.faces()) {
        Polygon const p = facePoints(f);
        for (std::size_t k = 0; k < 3; ++k) {
            Vector const u = (p[(k + 1) % 3] - p[k]).normalized(), w = (p[(k + 2) % 3] - p[k]).normalized();
            // Rounding can push the dot product of two unit vectors just past 1, where acos would
            // return NaN; the clamp prevents that.
            smallest = std::min(smallest, std::acos(std::clamp(vxLinear::dot(u, w), -1.0, 1.0)));
        }
    }
    return smallest;
}

// ---------------------------------------------------------------------------------------------
// Forbidden pairs and the triangles of one polygon

TEST(WorkingMeshTriangulationPairs, ConvexPolygonsForbidNothing) {
    Polygon const cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
        {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {2, 2, 0}, {0, 2, 0}, {-1, 1, 0}},
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0.3}, {0, 1, 0}}, // bent, still convex seen along its normal
    };
    for (Polygon const& p : cases) {
        BitVector forbidden;
        markForbiddenFacePairs(p, forbidden);
        // The table holds one bit per ordered pair of corners, with pair (a, b) at a * n + b, so a
        // square needs 16 bits and a hexagon 36.
        EXPECT_EQ(forbidden.size(), int(p.size() * p.size()));
        EXPECT_EQ(forbidden.count(), 0);
    }
}

TEST(WorkingMeshTriangulationPairs, DiagonalsLeavingAtAReflexCornerAreForbiddenBothWays) {
    // The notched pentagon, started at every corner and walked either way round.
    for (int rotation = 0; rotation < 5; ++rotation) {
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "rotation " << rotation << (reversed ? ", clockwise" : ""));
            // position[k]: where corner k of the notched pentagon sits in the polygon handed over.
            Polygon p(5);
            int position[5];
            for (int k = 0; k < 5; ++k) {
                // Adding 5 before subtracting k keeps the remainder non-negative. With rotation 2,
                // corner 3 lands at position 0 going forward and at position 4 when reversed.
                int const at = reversed ? (5 - k + rotation) % 5 : (k + rotation) % 5;
                position[k] = at;
                p[std::size_t(at)] = notchedPentagon[std::size_t(k)];
            }
            BitVector forbidden;
            markForbiddenFacePairs(p, forbidden);
            // Takes corner numbers of the notched pentagon and looks up the bit where rotation and
            // direction have moved them, so one table of expected pairs serves all ten
            // arrangements.
            auto bit = [&](int a, int b) { return forbidden.testBit(position[a] * 5 + position[b]); };
            struct Pair {
                int a, b;
                bool forbidden;
            };
            Pair const pairs[] = {{0, 2, true}, {1, 4, true}, {2, 4, true}, {0, 3, false}, {1, 3, false}};
            for (Pair const& q : pairs) {
                EXPECT_EQ(bit(q.a, q.b), q.forbidden) << q.a << "-" << q.b;
                EXPECT_EQ(bit(q.b, q.a), q.forbidden) << q.b << "-" << q.a;
            }
            // Three forbidden diagonals, each in both directions, make 6 bits. The pairs above
            // cover all five diagonals, so this total also shows that no side of the polygon and
            // no corner paired with itself is marked.
            EXPECT_EQ(forbidden.count(), 6);

            vx::vector<int> const triples = triangulateFacePoints(p);
            EXPECT_TRUE(coversPolygon(p, triples));
            std::set<std::array<int, 3>> want;
            // With 0-3 and 1-3 as the only diagonals allowed, just one triangulation remains. Its
            // triangles are moved to the handed-over positions and sorted, the form in which
            // triangleSet keeps them.
            for (std::array<int, 3> t : {std::array<int, 3>{0, 1, 3}, {1, 2, 3}, {0, 3, 4}}) {
                for (int& c : t) c = position[c];
                std::sort(t.begin(), t.end());
                want.insert(t);
            }
            EXPECT_EQ(triangleSet(triples), want);
        }
    }
}

TEST(WorkingMeshTriangulationPairs, StraightCornerLosesItsEarOnly) {
    // Corner 1 of the base polygon has two sides in line; started at every corner, so the
    // straight corner takes every position, the first included.
    Polygon const base{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
    int const n = 5;
    for (int rotation = 0; rotation < n; ++rotation) {
        Polygon p(base.size());
        for (int i = 0; i < n; ++i) p[std::size_t(i)] = base[std::size_t((i + rotation) % n)];
        // Since p[i] is base[(i + rotation) % n], base corner 1 ends up at this index. For
        // rotation 3 it is (1 - 3 + 5) % 5 = 3, and p[3] is indeed base[6 % 5].
        int const k = (1 - rotation + n) % n;
        SCOPED_TRACE(::testing::Message() << "straight corner " << k);
        BitVector forbidden;
        markForbiddenFacePairs(p, forbidden);
        int const before = (k + n - 1) % n, after = (k + 1) % n;
        // The two directions of a diagonal have separate bits. For k = 1 the ear (0, 1, 2) would
        // close with 2 to 0, bit 10, which is set; the rest of the polygon would use 0 to 2, bit
        // 2, which stays clear.
        EXPECT_TRUE(forbidden.testBit(after * n + before)) << "the ear's closing side is forbidden";
        EXPECT_FALSE(forbidden.testBit(before * n + after)) << "the other side of that diagonal stays allowed";
        vx::vector<int> const triples = triangulateFacePoints(p);
        std::array<int, 3> ear{before, k, after};
        std::sort(ear.begin(), ear.end());
        EXPECT_EQ(triangleSet(triples).count(ear), 0u);
        // Three triangles are still expected: the straight corner counts as a full corner and must
        // belong to triangles that have area, not to its own flat ear.
        EXPECT_EQ(triples.size(), 9u);
    }
}

TEST(WorkingMeshTriangulationPairs, NonConvexPolygonsAreCoveredExactly) {
    struct Case {
        char const* what;
        Polygon p;
    };
    Case const cases[] = {
        {"L shape", {{0, 0, 0}, {3, 0, 0}, {3, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}}},
        {"U shape", {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {2, 3, 0}, {2, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}}},
        {"star of 5", star(5)},
        {"star of 9", star(9)},
        {"comb of 4", comb(4)},
        {"dart", {{0, 0, 0}, {3, 1, 0}, {0, 2, 0}, {1, 1, 0}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(coversPolygon(c.p, triangulateFacePoints(c.p)));
        // The same outline walked clockwise must be covered as well; coversPolygon then compares
        // against a negative total.
        Polygon reversed(c.p.rbegin(), c.p.rend());
        EXPECT_TRUE(coversPolygon(reversed, triangulateFacePoints(reversed)));
    }
}

// ---------------------------------------------------------------------------------------------
// One face of the mesh

TEST(WorkingMeshTriangulationFace, TriangleIsLeftAlone) {
    TopoMesh m;
    TopoMeshFace const f = addPolygon(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    std::string const before = snapshot(m);
    EXPECT_TRUE(triangulatePolygon(m, f).empty());
    TopoMeshEdge const sentinel = f->edge();
    // The list starts with an entry in it, so the test can tell that a triangle leaves the
    // caller's list untouched, neither cleared nor extended.
    vx::vector<TopoMeshEdge> out{sentinel};
    EXPECT_TRUE(triangulateConvexPolygon(m, f, out));
    EXPECT_EQ(out, vx::vector<TopoMeshEdge>{sentinel});
    EXPECT_EQ(snapshot(m), before);
}

TEST(WorkingMeshTriangulationFace, NonConvexFaceGetsItsInnerDiagonals) {
    TopoMesh m;
    std::vector<TopoMeshVertex> v;
    TopoMeshFace const f = addPolygon(m, notchedPentagon, &v);
    vx::vector<TopoMeshEdge> const added = triangulatePolygon(m, f);
    EXPECT_TRUE(valid(m));
    // A pentagon needs 5 - 3 = 2 diagonals. Which half of each is returned does not matter,
    // because the comparison below goes through undirected keys.
    ASSERT_EQ(added.size(), 2u);
    std::set<std::pair<std::uint64_t, std::uint64_t>> got, want;
    for (TopoMeshEdge e : added) {
        EXPECT_TRUE(e->twin());
        EXPECT_EQ(getEdgeLabel(e), -1); // added through addEdge, with its defaults
        EXPECT_TRUE(isEdgeSwappable(e));
        got.insert(undirected(e));
    }
    want.insert(undirected(TopoMesh::findEdge(v[0], v[3])));
    want.insert(undirected(TopoMesh::findEdge(v[1], v[3])));
    EXPECT_EQ(got, want);
    EXPECT_TRUE(planarTrianglesCover(m, signedArea(notchedPentagon)));
}

TEST(WorkingMeshTriangulationFace, ConvexPolygonFlipsToRounderTriangles) {
    // A flat convex octagon: every triangulation covers it, so the polygon triangulation picks by
    // its tie rule; the flips then round the triangles off.
    Polygon octagon;
    // The circle is stretched to 4 by 1, so the choice of diagonals changes the smallest angle
    // noticeably and the flips have something to improve.
    for (int k = 0; k < 8; ++k) {
        double const angle = 2.0 * M_PI * k / 8;
        octagon.emplace_back(4.0 * std::cos(angle), std::sin(angle), 0.0);
    }
    TopoMesh plain;
    // This mesh gets the polygon triangulation without flips and supplies the angle that the
    // flipped mesh has to beat.
    triangulatePolygon(plain, addPolygon(plain, octagon));
    double const plainAngle = smallestAngle(plain);

    TopoMesh m;
    TopoMeshFace const f = addPolygon(m, octagon);
    // The list again starts with a boundary edge, but here there is work to do: ending with
    // exactly 8 - 3 = 5 edges, all with twins, shows that the old entry has been replaced.
    vx::vector<TopoMeshEdge> out{f->edge()};
    EXPECT_TRUE(triangulateConvexPolygon(m, f, out));
    EXPECT_TRUE(valid(m));
    EXPECT_EQ(out.size(), 5u);
    EXPECT_TRUE(planarTrianglesCover(m, signedArea(octagon)));
    for (TopoMeshEdge e : out) {
        ASSERT_TRUE(e->twin());
        EXPECT_EQ(getEdgeLabel(e), -1);
        EXPECT_EQ(getEdgeLabel(e->twin()), -1);
        EXPECT_FALSE(flipImprovesMinAngle(m, e)) << "no flip left that would help";
    }
    // The margin, in radians, keeps a mere rounding difference from passing as an improvement.
    EXPECT_GT(smallestAngle(m), plainAngle + 1e-3);
}

TEST(WorkingMeshTriangulationFace, QuadWithoutDiagonalsTakesTheInnerOne) {
    struct Case {
        char const* what;
        Polygon p;
        int from, to; // the diagonal expected, as corners
    };
    // A dart can only be cut through its notch. In the first, 0-2 runs along x = 0 outside the
    // shape, leaving 1-3; the second is the same dart started one corner earlier, so the answer
    // becomes 0-2. For the square either diagonal will do, marked by -1.
    Case const cases[] = {
        {"dart with the notch at corner 3", {{0, 0, 0}, {3, 1, 0}, {0, 2, 0}, {1, 1, 0}}, 1, 3},
        {"dart with the notch at corner 0", {{1, 1, 0}, {0, 0, 0}, {3, 1, 0}, {0, 2, 0}}, 0, 2},
        {"square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, -1, -1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        TopoMesh m;
        std::vector<TopoMeshVertex> v;
        TopoMeshFace const f = addPolygon(m, c.p, &v);
        TopoMeshEdge const e = triangulateQuad(m, f);
        ASSERT_TRUE(e);
        EXPECT_TRUE(valid(m));
        EXPECT_EQ(m.numFaces(), 2);
        EXPECT_TRUE(planarTrianglesCover(m, signedArea(c.p)));
        if (c.from >= 0) {
            EXPECT_TRUE(joins(e, v[std::size_t(c.from)], v[std::size_t(c.to)]));
        } else {
            EXPECT_TRUE(joins(e, v[0], v[2]) || joins(e, v[1], v[3]));
        }
    }
}

// A quad Q = (c0, c1, c2, c3) closed into a pillow by two back triangles that meet along one of
// Q's diagonals: along c0-c2, or along c1-c3.
struct Pillow {
    TopoMesh mesh;
    std::vector<TopoMeshVertex> c;
    TopoMeshFace quad;
    explicit Pillow(bool backAlong02) {
        quad = addPolygon(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, &c);
        if (backAlong02) {
            // The back triangles run along the quad's sides the opposite way, c1 to c0 against c0
            // to c1, so that meshTwin can pair every half-edge and the pillow is closed.
            mesh.allocTriangle(c[1], c[0], c[2]);
            mesh.allocTriangle(c[3], c[2], c[0]);
        } else {
            mesh.allocTriangle(c[0], c[3], c[1]);
            mesh.allocTriangle(c[2], c[1], c[3]);
        }
        vxGeom::meshTwin(mesh);
    }
};

TEST(WorkingMeshTriangulationFace, QuadWithOneDiagonalElsewhereTakesTheOther) {
    for (bool along02 : {true, false}) {
        SCOPED_TRACE(along02 ? "c0-c2 exists" : "c1-c3 exists");
        Pillow p(along02);
        ASSERT_TRUE(valid(p.mesh));
        ASSERT_EQ(countTwinless(p.mesh), 0);
        TopoMeshEdge const e = triangulateQuad(p.mesh, p.quad);
        ASSERT_TRUE(e);
        EXPECT_TRUE(valid(p.mesh));
        EXPECT_EQ(countTwinless(p.mesh), 0);
        // The new edge must take the diagonal that the back does not use; the other would join two
        // corners that already share an edge.
        EXPECT_EQ(e->origin(), along02 ? p.c[1] : p.c[0]);
        EXPECT_EQ(e->destination(), along02 ? p.c[3] : p.c[2]);
        // The original face handle stays usable: it becomes one of the two triangles and only one
        // face is added, giving 4 with the two at the back.
        EXPECT_EQ(p.quad->numVertices(), 3);
        EXPECT_EQ(p.mesh.numFaces(), 4);
    }
}

// A quad whose two diagonals exist already elsewhere: a triangle on each diagonal, built first so
// that the quad's corners find them from their own edges.
struct BowTie {
    TopoMesh mesh;
    std::vector<TopoMeshVertex> c;
    TopoMeshFace quad;
    BowTie() {
        for (Point const& p : {Point(0, 0, 0), Point(1, 0, 0), Point(1, 1, 0), Point(0, 1, 0)})
            c.push_back(mesh.allocVertex(p));
        mesh.allocTriangle(c[0], c[2], mesh.allocVertex(Point(0.5, 0.5, 2)));
        mesh.allocTriangle(c[1], c[3], mesh.allocVertex(Point(0.5, 0.5, -2)));
        quad = mesh.allocQuad(c[0], c[1], c[2], c[3]);
    }
};

TEST(WorkingMeshTriangulationFace, QuadWithBothDiagonalsElsewhereStaysAQuad) {
    BowTie b;
    ASSERT_TRUE(valid(b.mesh));
    std::string const before = snapshot(b.mesh);
    // A refusal returns a null edge and must leave the mesh as it was, which the snapshots
    // compare.
    EXPECT_FALSE(triangulateQuad(b.mesh, b.quad));
    EXPECT_EQ(snapshot(b.mesh), before);

    // Not quads at all.
    TopoMesh m;
    EXPECT_FALSE(triangulateQuad(m, addPolygon(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})));
    EXPECT_FALSE(triangulateQuad(m, addPolygon(m, notchedPentagon)));
    // One face for each addPolygon call: neither the triangle nor the pentagon was split.
    EXPECT_EQ(m.numFaces(), 2);
}

// ---------------------------------------------------------------------------------------------
// The whole mesh

// A strip of faces side by side in the z = 0 plane, all counter-clockwise: a square, two
// triangles, a notched pentagon, a convex pentagon, a dart and a triangle; beside them a U-shaped
// octagon.
struct MixedStrip {
    TopoMesh mesh;
    double area = 0.0;
    int expectedNewEdges = 0;
    int expectedTriangles = 0;
    void add(Polygon const& p) {
        vx::vector<TopoMeshVertex> v;
        for (Point const& q : p) v.push_back(vertex(q));
        // A failing ASSERT only leaves the function it stands in, and that function must return
        // void. So add returns nothing, and the constructor would go on to the next polygon.
        ASSERT_TRUE(mesh.allocFace(v));
        area += signedArea(p);
        // A polygon of n corners gains n - 3 edges and becomes n - 2 triangles. Over the eight
        // polygons below this adds up to 11 edges and 19 triangles.
        expectedNewEdges += int(p.size()) - 3;
        expectedTriangles += int(p.size()) - 2;
    }
    // Returns the vertex already at this point, so neighbouring polygons share corners and
    // meshTwin finds sides to pair. The comparison is exact, which works because shared corners
    // are written with the same literals.
    TopoMeshVertex vertex(Point const& q) {
        for (TopoMeshVertex v : mesh.vertices())
            if (v->point() == q) return v;
        return mesh.allocVertex(q);
    }
    MixedStrip() {
        add({{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 2, 0}});
        add({{1, 0, 0}, {2, 0, 0}, {1, 2, 0}});
        add({{2, 0, 0}, {2, 2, 0}, {1, 2, 0}});
        add({{2, 0, 0}, {4, 0, 0}, {4, 2, 0}, {3, 0.5, 0}, {2, 2, 0}});
        add({{4, 0, 0}, {5, -0.5, 0}, {6, 0, 0}, {6, 2, 0}, {4, 2, 0}});
        // The triangle added next fills this dart's notch and has the side from (6, 0) to (6, 2).
        // The dart's outer diagonal would join the same two corners, so only the inner one is
        // possible.
        add({{6, 0, 0}, {8, 1, 0}, {6, 2, 0}, {7, 1, 0}});
        add({{6, 0, 0}, {7, 1, 0}, {6, 2, 0}});
        add({{9, 0, 0}, {12, 0, 0}, {12, 3, 0}, {11, 3, 0}, {11, 1, 0}, {10, 1, 0}, {10, 3, 0}, {9, 3, 0}});
        vxGeom::meshTwin(mesh);
    }
};

TEST(WorkingMeshTriangulationMesh, MixedFacesBecomeTwinnedTriangles) {
    MixedStrip s;
    ASSERT_TRUE(valid(s.mesh));
    int const boundary = countTwinless(s.mesh);
    int const halfEdges = s.mesh.numEdges();

    // The capture has to be alive before triangulate runs, as the test ends by expecting that
    // these ordinary faces cause no log call at all.
    LogCapture log;
    vx::vector<TopoMeshEdge> out;
    triangulate(s.mesh, out);
    EXPECT_TRUE(valid(s.mesh));
    EXPECT_EQ(s.mesh.numFaces(), s.expectedTriangles);
    EXPECT_TRUE(planarTrianglesCover(s.mesh, s.area));
    EXPECT_EQ(countTwinless(s.mesh), boundary) << "every new edge is an inner edge with both halves";
    // numEdges counts half-edges, so each new diagonal adds two: 22 for the strip's 11.
    EXPECT_EQ(s.mesh.numEdges(), halfEdges + 2 * s.expectedNewEdges);
    ASSERT_EQ(int(out.size()), s.expectedNewEdges);
    std::set<std::pair<std::uint64_t, std::uint64_t>> distinct;
    for (TopoMeshEdge e : out) {
        EXPECT_TRUE(e->twin());
        distinct.insert(undirected(e));
    }
    EXPECT_EQ(int(distinct.size()), s.expectedNewEdges);
    EXPECT_EQ(LogCapture::calls(), 0) << LogCapture::text();
}

TEST(WorkingMeshTriangulationMesh, BentAndClosedMeshes) {
    // The mixed strip rolled onto a cylinder (non-planar faces).
    MixedStrip s;
    for (TopoMeshVertex v : s.mesh.vertices()) {
        Point const p = v->point();
        // x from 0 to 12 maps to half a turn at radius 4, so the strip's ends do not meet. Only
        // points move, so the face, edge and boundary counts must come out as for the flat strip;
        // the area check is dropped because it needs the z = 0 plane.
        double const angle = p.x / 12.0 * M_PI;
        s.mesh.setPoint(v, Point(std::cos(angle) * 4.0, p.y, std::sin(angle) * 4.0));
    }
    int const boundary = countTwinless(s.mesh);
    vx::vector<TopoMeshEdge> out;
    triangulate(s.mesh, out);
    EXPECT_TRUE(valid(s.mesh));
    EXPECT_EQ(s.mesh.numFaces(), s.expectedTriangles);
    EXPECT_EQ(countTwinless(s.mesh), boundary);
    EXPECT_EQ(int(out.size()), s.expectedNewEdges);

    // A closed cube of quads.
    TopoMesh cube;
    std::vector<TopoMeshVertex> v;
    // The three bits of k are the x, y and z coordinates: corner 5 is (1, 0, 1).
    for (int k = 0; k < 8; ++k) v.push_back(cube.allocVertex(Point(k & 1, (k >> 1) & 1, (k >> 2) & 1)));
    // All six quads turn the same way seen from outside, so each shared side is walked in opposite
    // directions by its two faces: 0 to 2 in the first, 2 to 0 in the fifth. Pairing the halves
    // depends on this.
    int const quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (auto const& q : quads) cube.allocQuad(v[q[0]], v[q[1]], v[q[2]], v[q[3]]);
    vxGeom::meshTwin(cube);
    ASSERT_EQ(countTwinless(cube), 0);
    out.clear();
    triangulate(cube, out);
    EXPECT_TRUE(valid(cube));
    EXPECT_EQ(cube.numFaces(), 12);
    EXPECT_EQ(countTwinless(cube), 0);
    EXPECT_EQ(out.size(), 6u);
    for (TopoMeshFace f : cube.faces()) EXPECT_EQ(f->numVertices(), 3);
}

TEST(WorkingMeshTriangulationMesh, LargeNonConvexFaces) {
    struct Case {
        char const* what;
        Polygon p;
    };
    // star(20) has 40 corners and needs 37 diagonals; comb(12) has 48 and needs 45.
    Case const cases[] = {{"star of 20", star(20)}, {"comb of 12", comb(12)}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        TopoMesh m;
        addPolygon(m, c.p);
        vx::vector<TopoMeshEdge> out;
        triangulate(m, out);
        EXPECT_TRUE(valid(m));
        EXPECT_EQ(out.size(), c.p.size() - 3);
        EXPECT_TRUE(planarTrianglesCover(m, signedArea(c.p)));
    }
}

TEST(WorkingMeshTriangulationMesh, QuadWithBothDiagonalsElsewhereIsCutAtItsFirstCorner) {
    BowTie b;
    vx::vector<TopoMeshEdge> out;
    // triangulateQuad refuses this quad, but the whole-mesh pass must leave nothing but triangles,
    // so it accepts a second edge between c0 and c2.
    triangulate(b.mesh, out);
    EXPECT_TRUE(valid(b.mesh));
    for (TopoMeshFace f : b.mesh.faces()) EXPECT_EQ(f->numVertices(), 3);
    ASSERT_EQ(out.size(), 1u);
    // The cut-off triangle (c0, c1, c2) holds the new diagonal c2->c0.
    EXPECT_EQ(out[0]->origin(), b.c[2]);
    EXPECT_EQ(out[0]->destination(), b.c[0]);
    // The reported half must lie on the side of c1, in the cut-off triangle, and not in the
    // remaining triangle with c3.
    EXPECT_TRUE(TopoMeshFace::adjacent(out[0]->face(), b.c[1]));
    EXPECT_TRUE(out[0]->twin());
}

// ---------------------------------------------------------------------------------------------
// Cutting along edges

struct CutGrid {
    TopoMesh mesh;
    topotest::Grid g;
    CutGrid(int nx, int ny) {
        g = addGrid(mesh, nx, ny, false);
        twinByReference(mesh);
    }
    // The listed half-edges along the grid path, each from one point to the next.
    vx::list<TopoMeshEdge> path(std::vector<std::pair<int, int>> const& points) const {
        // Consecutive points must be neighbours on the grid. Writing the bound as k + 1 < size
        // avoids unsigned wrap-around, so an empty or single-point path gives an empty list.
        vx::list<TopoMeshEdge> edges;
        for (std::size_t k = 0; k + 1 < points.size(); ++k)
            edges.push_back(TopoMesh::findEdge(g.at(points[k].first, points[k].second),
                                               g.at(points[k + 1].first, points[k + 1].second)));
        return edges;
    }
};

// Tests use this count of the faces collected from start to tell whether a cut has really parted
// the mesh.
int componentSize(TopoMesh& m, TopoMeshFace start) {
    vx::list<TopoMeshFace> faces;
    enumerateCollectionFaces(m, start, faces);
    return int(faces.size());
}

TEST(WorkingMeshTriangulationCut, LoneInnerEdgeStaysUncut) {
    CutGrid c(3, 3);
    vx::list<TopoMeshEdge> edges = c.path({{1, 1}, {2, 1}});
    std::string const before = snapshot(c.mesh);
    // The output starts with an entry to show that splitEdges empties it even when it cuts
    // nothing. Both ends of this edge are interior, and a single edge like that is left whole.
    vx::list<TopoMeshEdge> out{edges.front()};
    tess::splitEdges(c.mesh, edges, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(snapshot(c.mesh), before);
}

TEST(WorkingMeshTriangulationCut, EdgeBetweenBoundaryVerticesIsCutAlone) {
    CutGrid c(2, 1);
    vx::list<TopoMeshEdge> edges = c.path({{1, 0}, {1, 1}});
    TopoMeshEdge const p = edges.front();
    int const vertices = c.mesh.numVertices();
    vx::list<TopoMeshEdge> out;
    tess::splitEdges(c.mesh, edges, out);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(p->twin());
    EXPECT_TRUE(valid(c.mesh));
    // Both ends are on the boundary, so each falls into two vertices and the two cells come apart,
    // one face each. Although the edge is cut, it is not reported in out.
    EXPECT_EQ(c.mesh.numVertices(), vertices + 2);
    EXPECT_EQ(componentSize(c.mesh, p->face()), 1);
}

TEST(WorkingMeshTriangulationCut, EdgeFromTheBoundaryIsCutFromThatEnd) {
    for (bool fromOrigin : {true, false}) {
        SCOPED_TRACE(fromOrigin ? "origin on the boundary" : "end on the boundary");
        CutGrid c(2, 2);
        vx::list<TopoMeshEdge> edges = fromOrigin ? c.path({{1, 0}, {1, 1}}) : c.path({{1, 1}, {1, 0}});
        // The twin has to be fetched before the cut, because afterwards p->twin() is null and the
        // other side could not be reached from p.
        TopoMeshEdge const p = edges.front(), q = p->twin();
        int const vertices = c.mesh.numVertices();
        vx::list<TopoMeshEdge> out;
        tess::splitEdges(c.mesh, edges, out);
        EXPECT_TRUE(valid(c.mesh));
        EXPECT_FALSE(p->twin());
        EXPECT_FALSE(q->twin());
        // Only the boundary end is doubled; the inner end, the centre of the grid, still holds
        // both sides together.
        EXPECT_EQ(c.mesh.numVertices(), vertices + 1);
        // The listed half comes before its former twin, whichever end of the edge was on the
        // boundary.
        EXPECT_EQ(out, (vx::list<TopoMeshEdge>{p, q}));
    }
}

TEST(WorkingMeshTriangulationCut, ChainAcrossTheMeshSeparatesIt) {
    CutGrid c(3, 3);
    vx::list<TopoMeshEdge> edges = c.path({{1, 0}, {1, 1}, {1, 2}, {1, 3}});
    std::vector<TopoMeshEdge> const listed(edges.begin(), edges.end());
    std::vector<TopoMeshEdge> twins;
    for (TopoMeshEdge e : listed) twins.push_back(e->twin());
    int const vertices = c.mesh.numVertices();
    vx::list<TopoMeshEdge> out;
    tess::splitEdges(c.mesh, edges, out);
    EXPECT_TRUE(valid(c.mesh));
    for (TopoMeshEdge e : listed) EXPECT_FALSE(e->twin());
    // All four vertices on the line x = 1 are doubled, the two inner ones included, taking the
    // grid from 16 vertices to 20. The column of 3 cells on the left then separates from the other
    // 6.
    EXPECT_EQ(c.mesh.numVertices(), vertices + 4);
    EXPECT_EQ(componentSize(c.mesh, listed[0]->face()), 3);
    EXPECT_EQ(componentSize(c.mesh, twins[0]->face()), 6);
    // Cut from the boundary inward; the last edge ends on the (new) boundary at both ends and adds
    // nothing.
    EXPECT_EQ(out, (vx::list<TopoMeshEdge>{listed[0], twins[0], listed[1], twins[1]}));
}

TEST(WorkingMeshTriangulationCut, InnerChainOpensASlit) {
    CutGrid c(4, 4);
    // No point of this chain is on the boundary, yet unlike a lone inner edge it can be cut,
    // because its two edges meet at a middle vertex that can be split.
    vx::list<TopoMeshEdge> edges = c.path({{1, 2}, {2, 2}, {3, 2}});
    std::vector<TopoMeshEdge> const listed(edges.begin(), edges.end());
    std::vector<TopoMeshEdge> twins;
    for (TopoMeshEdge e : listed) twins.push_back(e->twin());
    int const vertices = c.mesh.numVertices();
    vx::list<TopoMeshEdge> out;
    tess::splitEdges(c.mesh, edges, out);
    EXPECT_TRUE(valid(c.mesh));
    EXPECT_EQ(c.mesh.numVertices(), vertices + 1) << "only the middle vertex falls apart";
    EXPECT_EQ(out, (vx::list<TopoMeshEdge>{listed[0], twins[0], listed[1], twins[1]}));
    vx::list<TopoMeshEdge> slit;
    traceBorder(listed[0], slit);
    // The border of the slit has both halves of both edges, hence 4. The chain's end vertices stay
    // whole, so all 16 cells remain connected around it.
    EXPECT_EQ(slit.size(), 4u);
    EXPECT_EQ(componentSize(c.mesh, listed[0]->face()), 16);
}

} // namespace
