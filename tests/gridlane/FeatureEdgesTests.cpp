// Feature edges, feature vertices and crosses, and the curve segments of the feature network with
// their count line in the log.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "FeatureEdges.h"
#include "LogCapture.h"
#include "formwork/TopoTestMeshes.h"
#include "lattix/TopoMesh.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshVertex;

namespace {

// A twinned mesh whose vertices are addressed by (i, j): a triangulated grid of unit cells (with
// its boundary) or a torus (closed, every vertex of valence 6, indices wrapping around).
struct Surface {
    TopoMesh mesh;
    std::vector<TopoMeshVertex> v;
    // Counts of vertices, not cells, in each direction. nu is also the row stride that at() uses,
    // so both must match the order of v.
    int nu = 0, nv = 0;
    bool wraps = false;

    static std::unique_ptr<Surface> grid(int nx, int ny) {
        auto s = std::make_unique<Surface>();
        topotest::Grid const g = topotest::addGrid(s->mesh, nx, ny, true);
        s->v = g.v;
        // A row of nx cells has nx + 1 vertices, so grid(2, 2) holds 3 by 3 of them and (2, 2) is
        // its far corner.
        s->nu = nx + 1;
        s->nv = ny + 1;
        topotest::twinByReference(s->mesh);
        return s;
    }
    static std::unique_ptr<Surface> torus(int nu, int nv) {
        auto s = std::make_unique<Surface>();
        topotest::addTorus(s->mesh, nu, nv);
        topotest::twinByReference(s->mesh);
        // The vertices are taken in the mesh's own order. at() finds the right one only if that
        // order runs row by row with i fastest, so a change to how the torus is built must keep
        // it.
        for (TopoMeshVertex x : s->mesh.vertices()) s->v.push_back(x);
        s->nu = nu;
        s->nv = nv;
        s->wraps = true;
        return s;
    }
    TopoMeshVertex at(int i, int j) const {
        if (wraps) {
            // The remainder of a negative number is negative in C++, hence the second step: with
            // nu = 8, i = -1 gives -1, then 7, and i = 8 gives 0.
            i = (i % nu + nu) % nu;
            j = (j % nv + nv) % nv;
        }
        // A grid does not wrap, so the caller must keep i below nu and j below nv. Too large an i
        // would silently land in the next row.
        return v[static_cast<std::size_t>(j * nu + i)];
    }
    // Writes a curve type along the polyline through the given vertices (each step one edge).
    void curve(std::vector<std::pair<int, int>> const& path, int type) {
        // Written as k + 1 < size so that an empty path does nothing; size() - 1 would wrap around
        // to a huge unsigned value.
        for (std::size_t k = 0; k + 1 < path.size(); ++k) {
            TopoMeshEdge const e = getEdge(at(path[k].first, path[k].second), at(path[k + 1].first, path[k + 1].second));
            // ASSERT_TRUE returns from the function it stands in, so it needs a void function and
            // leaves only curve(), not the calling test. Steps before the missing edge keep the
            // type already written.
            ASSERT_TRUE(e) << "no edge at step " << k;
            setEdgeCurveType(e, type);
        }
    }
};

// The result is compared with the captured log as a whole string, so wording, indentation and line
// breaks all have to match what is logged. The total is passed in, not summed here.
std::string countLine(int total, int closed, int isolated, int oneCross, int twoCrosses) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "mesh has %d curve segment\n     %d closed curve segment\n     %d isolated curve segment\n     %d curve "
                  "segment from feature cross to non-feature-cross\n     %d curve segment from feature cross to "
                  "feature cross\n",
                  total, closed, isolated, oneCross, twoCrosses);
    return text;
}

bool anyEdgeMarked(TopoMesh const& m) {
    for (TopoMeshEdge e : m.edges())
        if (isEdgeVisited(e)) return true;
    return false;
}

// The chain is connected in its order. Open: edge k joins vertices k and k + 1. Closed: the start
// edge comes first and joins the last vertex to the first, then edge k joins vertices k - 1 and k.
::testing::AssertionResult chained(CurveSegment const& s) {
    std::size_t const n = s.edges.size();
    // A closed chain has as many vertices as edges, 12 and 12 around a 3 by 3 grid, while an open
    // one has one more, such as 5 for 4 edges. Checking this first keeps the indexing below in
    // range.
    if (s.vertices.size() != (s.closed ? n : n + 1))
        return ::testing::AssertionFailure() << s.vertices.size() << " vertices for " << n << " edges";
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t const m = s.vertices.size();
        // Adding m before subtracting 1 keeps the unsigned index from wrapping below zero: for k =
        // 0 and m = 12 it gives 11, the last vertex, which the start edge joins to the first.
        TopoMeshVertex const p = s.closed ? s.vertices[(k + m - 1) % m] : s.vertices[k];
        TopoMeshVertex const q = s.closed ? s.vertices[k] : s.vertices[k + 1];
        TopoMeshEdge const e = s.edges[k];
        // Either direction is accepted, because a stored half-edge may run against the order of
        // the chain.
        if (!((e->origin() == p && e->destination() == q) || (e->origin() == q && e->destination() == p)))
            return ::testing::AssertionFailure() << "edge " << k << " does not join its vertices";
    }
    double length = 0;
    for (TopoMeshEdge e : s.edges) length += edgeLength(e);
    // The sum is compared with a tolerance, since adding the same lengths in another order can
    // change the last digits.
    if (std::fabs(length - s.length) > 1e-12) return ::testing::AssertionFailure() << "length " << s.length;
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(FeatureEdges, EdgeTest) {
    auto s = Surface::grid(2, 2);
    TopoMeshEdge const border = getEdge(s->at(0, 0), s->at(1, 0));
    TopoMeshEdge const inner = getEdge(s->at(1, 0), s->at(1, 1));
    // The two edges must really be of different kinds: a boundary edge has no twin, an inner one
    // has. Otherwise the checks below would not separate the two reasons for being a feature.
    ASSERT_TRUE(border && !border->twin() && inner && inner->twin());
    EXPECT_TRUE(isFeatureEdge(border));
    struct Case {
        int type;
        bool feature;
    };
    // Only 2 and 3 make an inner edge a feature here; 0, 1 and -1 do not. The cases write to the
    // same edge in turn, so going from 3 to -1 also shows that the state can be taken back.
    Case const cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {-1, false}};
    for (Case const& c : cases) {
        setEdgeCurveType(inner, c.type);
        EXPECT_EQ(isFeatureEdge(inner), c.feature) << c.type;
        // The type is written through one half-edge and must be seen from the other as well.
        EXPECT_EQ(isFeatureEdge(inner->twin()), c.feature) << c.type;
    }
}

TEST(FeatureEdges, HasFeatureEdges) {
    auto torus = Surface::torus(6, 6);
    EXPECT_FALSE(hasFeatureEdges(torus->mesh));
    torus->curve({{0, 0}, {1, 0}, {2, 0}}, 1); // a flow curve is no feature
    EXPECT_FALSE(hasFeatureEdges(torus->mesh));
    // One marked edge in the whole mesh is enough to turn the answer.
    torus->curve({{3, 3}, {3, 4}}, 2);
    EXPECT_TRUE(hasFeatureEdges(torus->mesh));
    EXPECT_TRUE(hasFeatureEdges(Surface::grid(1, 1)->mesh)); // the boundary
}

TEST(FeatureEdges, VerticesCrossesAndEdgesAround) {
    // A 4 by 4 grid with a curve from the boundary vertex (2, 0) up to (2, 2).
    auto s = Surface::grid(4, 4);
    s->curve({{2, 0}, {2, 1}, {2, 2}}, 2);
    struct Case {
        char const* what;
        int i, j;
        bool feature, cross;
        int around;
    };
    // A cross appears here only where three feature edges meet: (2, 0) has two boundary edges plus
    // the first edge of the curve. The corner has two and stays an ordinary feature vertex in
    // spite of its bend.
    Case const cases[] = {
        {"boundary vertex", 1, 0, true, false, 2},
        {"corner", 0, 0, true, false, 2},
        {"boundary end of the curve", 2, 0, true, true, 3},
        {"inside the curve", 2, 1, true, false, 2},
        {"inner end of the curve", 2, 2, true, false, 1},
        {"off the curve", 1, 1, false, false, 0},
    };
    for (Case const& c : cases) {
        TopoMeshVertex const v = s->at(c.i, c.j);
        EXPECT_EQ(isFeatureVertex(v), c.feature) << c.what;
        EXPECT_EQ(isFeatureCross(v), c.cross) << c.what;
        // A null edge as the second argument leaves nothing out, so the list holds the full number
        // of feature edges at v.
        vx::vector<TopoMeshEdge> all;
        EXPECT_EQ(featureEdgesAround(v, TopoMeshEdge(), all), c.cross) << c.what;
        EXPECT_EQ(int(all.size()), c.around) << c.what;
        for (TopoMeshEdge e : all) EXPECT_TRUE(isFeatureEdge(e)) << c.what;
        // Leaving one out by either half-edge: the rest remain, the answer counts all.
        for (TopoMeshEdge from : all) {
            for (TopoMeshEdge half : {from, from->twin()}) {
                // A boundary edge has no twin, so the second entry of the pair can be null.
                // Passing it on would leave nothing out and the expected count of one less would
                // fail.
                if (!half) continue;
                vx::vector<TopoMeshEdge> rest;
                // At (2, 0) only two edges remain in the list, yet the answer is still true
                // because the left-out edge counts for the cross.
                EXPECT_EQ(featureEdgesAround(v, half, rest), c.cross) << c.what;
                EXPECT_EQ(int(rest.size()), c.around - 1) << c.what;
                for (TopoMeshEdge e : rest) EXPECT_TRUE(e != from && e != from->twin()) << c.what;
            }
        }
    }
    // Appends to what the vector holds.
    vx::vector<TopoMeshEdge> out{TopoMeshEdge()};
    // The vector starts with one null edge and the vertex has three feature edges, so four entries
    // show that the first was kept.
    featureEdgesAround(s->at(2, 0), TopoMeshEdge(), out);
    EXPECT_EQ(out.size(), 4u);
}

TEST(FeatureEdges, CurveSegmentType) {
    struct Case {
        bool closed, starts, ends;
        int type;
    };
    // Closed takes precedence, so the cross flags do not matter in the first two rows. For open
    // segments the type is 1 plus the number of ends at a cross, whichever end that is.
    Case const cases[] = {
        {true, false, false, 0}, {true, true, true, 0},   {false, false, false, 1},
        {false, true, false, 2}, {false, false, true, 2}, {false, true, true, 3},
    };
    for (Case const& c : cases) {
        CurveSegment s;
        s.closed = c.closed;
        s.startsAtCross = c.starts;
        s.endsAtCross = c.ends;
        EXPECT_EQ(s.type(), c.type);
    }
    // Constructing from an edge traces nothing: the lists stay empty until trace() runs.
    CurveSegment fresh(TopoMeshEdge{});
    EXPECT_FALSE(fresh.closed || fresh.startsAtCross || fresh.endsAtCross);
    EXPECT_TRUE(fresh.edges.empty() && fresh.vertices.empty());
}

TEST(FeatureEdges, CollectCurveSegmentsCounts) {
    struct Case {
        char const* what;
        std::function<std::unique_ptr<Surface>()> build;
        int counts[4]; // by type 0, 1, 2, 3
        int edges;     // over all segments
    };
    Case const cases[] = {
        {"closed surface without curves", [] { return Surface::torus(8, 8); }, {0, 0, 0, 0}, 0},
        {"closed surface with a flow curve",
         [] {
             auto s = Surface::torus(8, 8);
             // Nine points make eight edges, as (8, 2) wraps to (0, 2) and closes the loop. Type 1
             // is no feature, so even a full loop yields no segment.
             s->curve({{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 2}}, 1);
             return s;
         },
         {0, 0, 0, 0}, 0},
        {"closed surface cut along one closed curve",
         [] {
             auto s = Surface::torus(8, 8);
             s->curve({{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 2}}, 2);
             return s;
         },
         {1, 0, 0, 0}, 8},
        {"one lone feature edge",
         [] {
             auto s = Surface::torus(8, 8);
             s->curve({{3, 3}, {4, 3}}, 3);
             return s;
         },
         {0, 1, 0, 0}, 1},
        {"boundary loop of a disc", [] { return Surface::grid(3, 3); }, {1, 0, 0, 0}, 12},
        {"curve from the boundary to an inner end",
         [] {
             auto s = Surface::grid(4, 4);
             // The curve makes (2, 0) a cross, so the boundary is no longer a closed segment: its
             // 16 edges leave the cross and return to it, which is type 3. The curve itself gives
             // 2 edges of type 2, hence 18 in all.
             s->curve({{2, 0}, {2, 1}, {2, 2}}, 2);
             return s;
         },
         {0, 0, 1, 1}, 18},
        {"two curves crossing inside",
         [] {
             auto s = Surface::torus(8, 8);
             s->curve({{2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}}, 2);
             // Both curves pass through (4, 4), where four feature edges meet. Each is cut there,
             // leaving four arms of two edges from the cross to a free end.
             s->curve({{4, 2}, {4, 3}, {4, 4}, {4, 5}, {4, 6}}, 2);
             return s;
         },
         {0, 0, 4, 0}, 8},
        {"two crosses joined by a curve",
         [] {
             auto s = Surface::torus(10, 10);
             // The crosses lie at (3, 5) and (6, 5). Three edges between them form the one segment
             // of type 3, and six single-edge arms end freely, so 3 + 6 = 9 edges.
             s->curve({{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}}, 2);
             s->curve({{3, 4}, {3, 5}, {3, 6}}, 2);
             s->curve({{6, 4}, {6, 5}, {6, 6}}, 2);
             return s;
         },
         {0, 0, 6, 1}, 9},
    };
    for (Case const& c : cases) {
        auto s = c.build();
        // Created anew for each case and before the call, because the text below must hold the
        // count line of this one call alone.
        LogCapture log;
        vx::vector<CurveSegment> segments{CurveSegment()}; // cleared first
        int const total = c.counts[0] + c.counts[1] + c.counts[2] + c.counts[3];
        EXPECT_EQ(collectCurveSegments(s->mesh, segments), total > 0) << c.what;
        // The line is expected even when nothing is found, with zeros throughout.
        EXPECT_EQ(LogCapture::text(), countLine(total, c.counts[0], c.counts[1], c.counts[2], c.counts[3])) << c.what;
        ASSERT_EQ(int(segments.size()), total) << c.what;
        int byType[4] = {0, 0, 0, 0};
        std::set<std::pair<std::uint64_t, std::uint64_t>> taken;
        int edges = 0;
        for (CurveSegment const& seg : segments) {
            ++byType[seg.type()];
            EXPECT_TRUE(chained(seg)) << c.what;
            EXPECT_NE(std::find(seg.edges.begin(), seg.edges.end(), seg.startEdge), seg.edges.end()) << c.what;
            if (seg.closed) { EXPECT_EQ(seg.edges.front(), seg.startEdge) << c.what; }
            for (TopoMeshEdge e : seg.edges) {
                EXPECT_TRUE(isFeatureEdge(e)) << c.what;
                auto const ends = topotest::ends(e);
                // The ends are sorted into smaller and larger, so a half-edge and its twin give
                // the same key. insert() reports false for a key already present, which means an
                // edge was taken twice.
                EXPECT_TRUE(taken.insert({std::min(ends.first, ends.second), std::max(ends.first, ends.second)}).second)
                    << c.what << ": an edge in two segments";
                ++edges;
            }
        }
        for (int t = 0; t < 4; ++t) EXPECT_EQ(byType[t], c.counts[t]) << c.what << " type " << t;
        // Since each edge is a feature and none repeats, reaching the expected total shows that no
        // feature edge was left out.
        EXPECT_EQ(edges, c.edges) << c.what;
        // trace() leaves its edges marked, so the collection has to clear the marks before it
        // returns.
        EXPECT_FALSE(anyEdgeMarked(s->mesh)) << c.what;
    }
}

TEST(FeatureEdges, SegmentEndsAndCrossFlags) {
    auto s = Surface::torus(8, 8);
    s->curve({{2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}}, 2);
    s->curve({{4, 2}, {4, 3}, {4, 4}, {4, 5}, {4, 6}}, 2);
    vx::vector<CurveSegment> segments;
    LogCapture log;
    ASSERT_TRUE(collectCurveSegments(s->mesh, segments));
    ASSERT_EQ(segments.size(), 4u);
    std::set<TopoMeshVertex> freeEnds;
    for (CurveSegment const& seg : segments) {
        ASSERT_EQ(seg.edges.size(), 2u);
        // The cross end of the chain is the end whose walk met the cross.
        TopoMeshVertex const crossEnd = seg.startsAtCross ? seg.vertices.front() : seg.vertices.back();
        TopoMeshVertex const freeEnd = seg.startsAtCross ? seg.vertices.back() : seg.vertices.front();
        // Exactly one end lies at the cross, but which one depends on the direction of the start
        // edge, so the test accepts both orders.
        EXPECT_NE(seg.startsAtCross, seg.endsAtCross);
        EXPECT_EQ(crossEnd, s->at(4, 4));
        EXPECT_TRUE(isFeatureCross(crossEnd));
        freeEnds.insert(freeEnd);
        EXPECT_TRUE(chained(seg));
    }
    // Four segments and four different free ends: each arm was found once.
    EXPECT_EQ(freeEnds, (std::set<TopoMeshVertex>{s->at(2, 4), s->at(6, 4), s->at(4, 2), s->at(4, 6)}));
}

TEST(FeatureEdges, TraceClosedLoopAndRetrace) {
    auto s = Surface::grid(3, 3);
    TopoMeshEdge const start = getEdge(s->at(1, 0), s->at(2, 0));
    ASSERT_TRUE(start && !start->twin());
    setEdgeVisited(start, true);
    CurveSegment seg(start);
    EXPECT_TRUE(seg.trace());
    EXPECT_TRUE(seg.closed);
    EXPECT_EQ(seg.type(), 0);
    EXPECT_EQ(seg.edges.size(), 12u);
    EXPECT_EQ(seg.vertices.size(), 12u);
    EXPECT_EQ(seg.edges.front(), start);
    // The chain leaves from the start edge's origin, goes round the boundary and reaches its
    // destination last. The start edge then joins the last vertex to the first.
    EXPECT_EQ(seg.vertices.front(), start->origin());
    EXPECT_EQ(seg.vertices.back(), start->destination());
    EXPECT_TRUE(chained(seg));
    EXPECT_DOUBLE_EQ(seg.length, 12.0);
    // Every edge taken stays marked.
    for (TopoMeshEdge e : seg.edges) EXPECT_TRUE(isEdgeVisited(e));

    // Tracing the same record again (marks cleared) gives the same record, not doubled lists.
    for (TopoMeshEdge e : s->mesh.edges()) setEdgeVisited(e, false);
    // Marks are put back to the state before the first trace, with the start edge alone marked, so
    // that the two runs can be compared.
    setEdgeVisited(start, true);
    // Both lists are copied before trace() refills them in the same record.
    vx::vector<TopoMeshEdge> const edges = seg.edges;
    vx::vector<TopoMeshVertex> const vertices = seg.vertices;
    EXPECT_TRUE(seg.trace());
    EXPECT_EQ(seg.edges, edges);
    EXPECT_EQ(seg.vertices, vertices);
    EXPECT_DOUBLE_EQ(seg.length, 12.0);

    // An unmarked start edge still closes the loop once.
    for (TopoMeshEdge e : s->mesh.edges()) setEdgeVisited(e, false);
    CurveSegment unmarked(start);
    unmarked.trace();
    EXPECT_TRUE(unmarked.closed);
    // Twelve and not thirteen: the start edge must not be added again when the walk comes back to
    // it.
    EXPECT_EQ(unmarked.edges.size(), 12u);
}

TEST(FeatureEdges, OpenTraceRunsFromEndToEnd) {
    // A straight curve of four edges on a torus, traced from its second edge.
    auto s = Surface::torus(8, 8);
    s->curve({{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}}, 2);
    TopoMeshEdge const start = getEdge(s->at(2, 3), s->at(3, 3));
    setEdgeVisited(start, true);
    CurveSegment seg(start);
    seg.trace();
    EXPECT_FALSE(seg.closed);
    EXPECT_EQ(seg.type(), 1);
    ASSERT_EQ(seg.edges.size(), 4u);
    EXPECT_TRUE(chained(seg));
    // The first walk, from the start edge's origin, comes first, reversed.
    EXPECT_EQ(seg.edges[start->origin() == s->at(2, 3) ? 1 : 2], start);
    std::vector<TopoMeshVertex> const line{s->at(1, 3), s->at(2, 3), s->at(3, 3), s->at(4, 3), s->at(5, 3)};
    std::vector<TopoMeshVertex> const got(seg.vertices.begin(), seg.vertices.end());
    if (start->origin() == s->at(2, 3)) {
        EXPECT_EQ(got, line);
    } else {
        // With the start edge pointing the other way the same line is listed from (5, 3) down to
        // (1, 3).
        EXPECT_EQ(got, std::vector<TopoMeshVertex>(line.rbegin(), line.rend()));
    }
}
