/*
 * Works on triangles given as index triples into a vertex array: boxes, closest points, normals,
 * unique edges, polygon fans and triangle strips. Most functions are independent and do not check
 * the indices. The strip builder is the stateful part: computeStrips takes the first triangle not
 * yet used, lets walk try a strip across each of its edges, keeps the longest and marks its
 * triangles as placed. The finished strips replace those of the mesh, and one notice follows.
 */
#include "formwork/editing/TriangleUtilities.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "bedrock/StopWatch.h"
#include "formwork/spatial/Predicates.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

void meshTriBoundingBox(MeshVertex const* vertices, MeshTriangle const& triangle, BoundingBox& box) {
    MeshVertex const& a = vertices[triangle[0]];
    MeshVertex const& b = vertices[triangle[1]];
    MeshVertex const& c = vertices[triangle[2]];
    box = BoundingBox(std::min(a.x, std::min(b.x, c.x)), std::min(a.y, std::min(b.y, c.y)),
                      std::min(a.z, std::min(b.z, c.z)), std::max(a.x, std::max(b.x, c.x)),
                      std::max(a.y, std::max(b.y, c.y)), std::max(a.z, std::max(b.z, c.z)));
}

void meshTriBoundingBoxes(MeshVertex const* vertices, MeshTriangle const* triangles, int n, BoundingBox* out) {
    vxOS::StopWatch watch;
    for (int i = 0; i < n; ++i) meshTriBoundingBox(vertices, triangles[i], out[i]);
    debugChannel().print("meshTriBoundingBoxes: %d triangles, %f s\n", n, watch.stop());
}

MeshCoord meshTriClosestPt(float const* vertices, int const* triangles, int triangle, vxLinear::Point const& p) {
    MeshCoord c;
    // The packed arrays are viewed as vertex and triangle records, so triangle is the number of a
    // triangle, not an offset into the ints.
    c.project(reinterpret_cast<MeshVertex const*>(vertices), reinterpret_cast<MeshTriangle const*>(triangles), triangle, p);
    return c;
}

vxLinear::Normal meshTriNormal(float const* vertices, int const* corners) {
    auto corner = [&](int k) {
        // The index is widened before it is multiplied by 3, which would overflow int for large
        // vertex numbers. The coordinates become double so that triNormal starts from them in that
        // precision.
        float const* p = vertices + 3 * static_cast<long long>(corners[k]);
        return vxLinear::Point(double(p[0]), double(p[1]), double(p[2]));
    };
    return triNormal(corner(0), corner(1), corner(2));
}

} // namespace vxGeom

namespace vxGeom {

void meshTrianglesAsLines(CompactMesh const& mesh, int& count, std::unique_ptr<int[]>& pairs) {
    int const n = mesh.getNumTriangles();
    count = 0;
    pairs.reset();
    if (n <= 0) return;
    std::size_t const total = 3 * static_cast<std::size_t>(n);
    // Sized for the worst case, in which no edge is shared. Triangles (0,1,2) and (2,1,3) have six
    // sides but five distinct edges: 12 ints are allocated, count is 5 and the last two ints are
    // zero. Readers must go by count.
    pairs.reset(new int[2 * total]);
    std::vector<std::pair<int, int>> list;
    list.reserve(total);
    MeshTriangle const* tris = mesh.getTriangles();
    for (int t = 0; t < n; ++t)
        for (int k = 0; k < 3; ++k) {
            int const a = tris[t].v[k], b = tris[t].v[(k + 1) % 3];
            // Putting the smaller index first makes the two directions of a shared edge equal, so
            // that sorting brings them together and unique drops one.
            list.emplace_back(std::min(a, b), std::max(a, b));
        }
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    for (std::size_t i = 0; i < list.size(); ++i) {
        pairs[2 * i] = list[i].first;
        pairs[2 * i + 1] = list[i].second;
    }
    std::fill(pairs.get() + 2 * list.size(), pairs.get() + 2 * total, 0);
    count = static_cast<int>(list.size());
}

namespace {

void triangulate(CompactMesh& mesh, Remap* map) {
    // A mesh that already has triangles is left alone, and so is the map, which then keeps its
    // earlier contents.
    if (mesh.getNumTriangles() > 0 || !mesh.hasPolygons()) return;
    int const numPolys = mesh.getNumPolygons();
    int const* counts = mesh.getPolygonCounts();
    int const* corners = mesh.getPolygonCorners();
    std::vector<int> flat;
    std::vector<int> source;
    int at = 0;
    for (int i = 0; i < numPolys; ++i) {
        int const k = counts[i];
        // Fans out from the first corner: a pentagon 0 1 2 3 4 gives (0,1,2), (0,2,3) and (0,3,4).
        // A polygon of fewer than three corners gives none, but its corners are still stepped over
        // below.
        for (int j = 1; j + 1 < k; ++j) {
            flat.insert(flat.end(), {corners[at], corners[at + j], corners[at + j + 1]});
            source.push_back(i);
        }
        at += k;
    }
    int const numTris = static_cast<int>(source.size());
    if (map) {
        map->resize(numTris, numPolys);
        for (int t = 0; t < numTris; ++t) map->set(t, source[static_cast<std::size_t>(t)]);
    }
    mesh.copyTriangles(flat.data(), numTris);
}

} // namespace

void meshTriangulate(CompactMesh& mesh) { triangulate(mesh, nullptr); }
void meshTriangulate(CompactMesh& mesh, Remap& polygonOfTriangle) { triangulate(mesh, &polygonOfTriangle); }

// Refers to the mesh and the adjacency without owning them, so both must outlive the MeshTriStrip.
struct MeshTriStrip::Impl {
    CompactMesh& mesh;
    MeshAdjTris const& adjacency;
    BitVector placed;
    // One mark per triangle, equal to stamp when the current trial walk has used it. Trials must
    // not touch placed, because two of the three may be thrown away.
    std::vector<unsigned> stamps;
    unsigned stamp = 1;

    Impl(CompactMesh& m, MeshAdjTris const& a) : mesh(m), adjacency(a), placed(m.getNumTriangles()) {}

    struct Walk {
        std::vector<int> points;
        std::vector<int> tris;
    };

    // Grows a trial strip from triangle t, which must not be placed yet, across its edge e. The
    // opposite corner goes first so that e joins the last two points: for (4,7,9) and e = 0 the
    // strip starts 9, 4, 7.
    void walk(int t, int e, int maxPoints, Walk& w) {
        MeshTriangle const* tris = mesh.getTriangles();
        int const numAdj = adjacency.numVertices();
        w.points.clear();
        w.tris.clear();
        MeshTriangle const& r = tris[t];
        w.points.insert(w.points.end(), {r.v[(e + 2) % 3], r.v[e], r.v[(e + 1) % 3]});
        w.tris.push_back(t);
        stamps[static_cast<std::size_t>(t)] = stamp;
        int cur = t, edge = e;
        while (static_cast<int>(w.points.size()) < maxPoints) {
            int const a = tris[cur].v[edge], b = tris[cur].v[(edge + 1) % 3];
            if (a < 0 || a >= numAdj) break;
            int next = -1, k = 0;
            int const n = adjacency.numTris(a);
            int const* around = adjacency.triIndices(a);
            for (int i = 0; i < n && next < 0; ++i) {
                MeshTriangle const& s = tris[around[i]];
                for (int j = 0; j < 3; ++j)
                    if (s.v[j] == b && s.v[(j + 1) % 3] == a) {
                        next = around[i];
                        k = j;
                        break;
                    }
            }
            // Stops at a border, at a triangle of an earlier strip, or where the walk would enter
            // its own path again.
            if (next < 0 || placed.testBit(next) || stamps[static_cast<std::size_t>(next)] == stamp) break;
            w.points.push_back(tris[next].v[(k + 2) % 3]);
            w.tris.push_back(next);
            stamps[static_cast<std::size_t>(next)] = stamp;
            cur = next;
            // The next edge must join the last two points of the strip. Winding alternates along a
            // strip, so the new point is the end of that edge when the count is odd and its start
            // when it is even.
            edge = (w.points.size() % 2 == 1) ? (k + 1) % 3 : (k + 2) % 3;
        }
        // Raising the stamp voids the old marks without clearing the array. When it wraps to 0,
        // the marks are reset so that old ones cannot match again.
        if (++stamp == 0) {
            std::fill(stamps.begin(), stamps.end(), 0u);
            stamp = 1;
        }
    }
};

MeshTriStrip::MeshTriStrip(CompactMesh& mesh, MeshAdjTris const& adjacency) : m_impl(new Impl(mesh, adjacency)) {}
MeshTriStrip::~MeshTriStrip() = default;

void MeshTriStrip::computeStrips(int maxPoints, bool join) {
    vxOS::StopWatch watch;
    Impl& impl = *m_impl;
    CompactMesh& mesh = impl.mesh;
    int const numTris = mesh.getNumTriangles();
    int const m = std::max(3, maxPoints);
    impl.placed.resize(numTris);
    impl.placed.clearBits();
    impl.stamps.assign(static_cast<std::size_t>(numTris), 0u);
    impl.stamp = 1;

    std::vector<std::vector<int>> strips;
    Impl::Walk walks[3];
    int start = 0;
    // At least the start triangle is placed in each round, so the loop ends; start can keep moving
    // forward because no bit is cleared on the way.
    while (impl.placed.count() < numTris) {
        while (impl.placed.testBit(start)) ++start;
        int best = 0;
        std::size_t bestLength = 0;
        for (int e = 0; e < 3; ++e) {
            impl.walk(start, e, m, walks[e]);
            // The strict comparison keeps the lowest edge number on a tie.
            if (walks[e].points.size() > bestLength) {
                bestLength = walks[e].points.size();
                best = e;
            }
            if (static_cast<int>(bestLength) >= m) break;
        }
        Impl::Walk const& w = walks[best];
        for (int t : w.tris) impl.placed.setBit(t);
        // When joining, maxPoints limits each piece, not the joined strip.
        if (!join || strips.empty()) {
            strips.push_back(w.points);
        } else {
            std::vector<int>& s = strips.front();
            // The repeated points give triangles without area, and the new piece must begin at an
            // even position to keep its winding. After a b c (odd), d e f is joined as a b c c d d
            // d e f, with the piece starting at position 6; an even strip needs one d fewer.
            bool const odd = s.size() % 2 == 1;
            int const last = s.back();
            s.push_back(last);
            s.push_back(w.points.front());
            if (odd) s.push_back(w.points.front());
            s.insert(s.end(), w.points.begin(), w.points.end());
        }
    }
    std::size_t points = 0;
    for (auto const& s : strips) points += s.size();
    mesh.getStrips().assign(strips);
    mesh.getFans().clear();
    MeshModification mod(mesh, MeshModification::AttributesChanged);
    mod.stripsAndFansModified();
    mesh.modified(mod);
    // Two points per vertex gives 1: 100 vertices and 200 strip points. The test avoids dividing
    // by zero on a mesh without triangles.
    double const compactness = points ? 2.0 * mesh.getNumVertices() / double(points) : 1.0;
    debugChannel().print("MeshTriStrip: triangles(%d) compactness(%f): %f s\n", numTris, compactness, watch.stop());
}

} // namespace vxGeom
