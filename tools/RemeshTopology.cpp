/*
 * Counts the vertices, edges, faces and boundary loops of a polygon mesh, and describes in words
 * the first place where it is not an oriented manifold. Faces are split into directed half-edges,
 * sorted so that opposite and repeated ones can be found by binary search. The edge checks must
 * pass before the fans around vertices are joined, and both before boundary loops are walked,
 * since each step relies on the uniqueness proved earlier. The final comparison works on two such
 * measurements.
 */
#include "RemeshTopology.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <numeric>

#include "Interface.h"

namespace {

// The order ignores the face, so two faces running along the same directed edge compare equal and
// become neighbours after sorting.
struct HalfEdge {
    int from;
    int to;
    int face;
    bool operator<(HalfEdge const& o) const { return from != o.from ? from < o.from : to < o.to; }
};

// Union-find lookup that shortens the path as it climbs, pointing each visited entry at its
// grandparent.
int findRoot(std::vector<int>& parent, int x) {
    while (parent[std::size_t(x)] != x) x = parent[std::size_t(x)] = parent[std::size_t(parent[std::size_t(x)])];
    return x;
}

// The arguments are long, so the format may use only %ld, at most four times; text beyond 255
// characters is cut off.
std::string line(char const* format, long a, long b, long c = 0, long d = 0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

} // namespace

// Every corner must lie in 0 to numVertices - 1, because corners index arrays here unchecked. Once
// nonManifold is set the function returns early, and edges and boundaryLoops may be incomplete.
MeshTopology measureTopology(std::vector<std::vector<int>> const& faces, int numVertices) {
    MeshTopology t;
    std::size_t const n = std::size_t(std::max(numVertices, 0));
    t.faces = long(faces.size());

    std::vector<HalfEdge> halves;
    std::vector<int> cornersAt(n + 1, 0);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        std::vector<int> const& c = faces[f];
        for (std::size_t k = 0; k < c.size(); ++k) {
            halves.push_back({c[k], c[(k + 1) % c.size()], int(f)});
            // Counted one slot up, so that the later running sum turns cornersAt[v] into the start
            // of v's corners and cornersAt[v + 1] into their end.
            ++cornersAt[std::size_t(c[k]) + 1];
        }
    }
    // Vertices that no face uses are left out; they would otherwise raise the Euler
    // characteristic.
    for (std::size_t v = 0; v < n; ++v) t.vertices += cornersAt[v + 1] > 0 ? 1 : 0;
    std::sort(halves.begin(), halves.end());

    auto twinOf = [&](HalfEdge const& h) {
        auto const it = std::lower_bound(halves.begin(), halves.end(), HalfEdge{h.to, h.from, 0});
        return it != halves.end() && it->from == h.to && it->to == h.from;
    };
    std::vector<int> boundaryOut(n, -1); // a vertex's outgoing boundary half-edge
    for (std::size_t i = 0; i < halves.size(); ++i) {
        HalfEdge const& h = halves[i];
        if (h.from == h.to) {
            t.nonManifold = line("face %ld uses vertex %ld twice", h.face + 1L, h.from + 1L);
        } else if (i > 0 && !(halves[i - 1] < h)) {
            t.nonManifold = line("faces %ld and %ld both run along the edge from vertex %ld to vertex %ld",
                                 halves[i - 1].face + 1L, h.face + 1L, h.from + 1L, h.to + 1L);
        }
        if (!t.nonManifold.empty()) return t;
        bool const twinned = twinOf(h);
        // A shared edge is counted from its lower-numbered end only, a boundary edge from its
        // single half-edge. A cube has 24 half-edges, all twinned, giving 12 edges.
        if (!twinned || h.from < h.to) ++t.edges;
        if (twinned) continue;
        if (boundaryOut[std::size_t(h.from)] >= 0) {
            t.nonManifold = line("vertex %ld has two boundary gaps (a pinched vertex)", h.from + 1L, 0);
            return t;
        }
        boundaryOut[std::size_t(h.from)] = int(i);
    }

    // The corners around each vertex make one fan: the corner leaving v towards w in one face and
    // the corner arriving at v from w in the face across that edge are neighbours.
    std::partial_sum(cornersAt.begin(), cornersAt.end(), cornersAt.begin());
    struct Corner {
        int prev;
        int next;
    };
    std::vector<Corner> corners(static_cast<std::size_t>(cornersAt[n]));
    std::vector<int> fill(cornersAt.begin(), cornersAt.end() - 1);
    for (std::vector<int> const& c : faces)
        for (std::size_t k = 0; k < c.size(); ++k)
            corners[std::size_t(fill[std::size_t(c[k])]++)] = {c[(k + c.size() - 1) % c.size()], c[(k + 1) % c.size()]};
    std::vector<int> parent;
    for (std::size_t v = 0; v < n; ++v) {
        int const first = cornersAt[v], count = cornersAt[v + 1] - first;
        if (count <= 1) continue;
        parent.resize(std::size_t(count));
        std::iota(parent.begin(), parent.end(), 0);
        std::vector<std::pair<int, int>> byPrev; // (previous vertex, corner)
        for (int k = 0; k < count; ++k) byPrev.push_back({corners[std::size_t(first + k)].prev, k});
        std::sort(byPrev.begin(), byPrev.end());
        // Each join removes one fan. Two cones of three faces touching at their tips start at 6,
        // and four joins leave 2, which is refused.
        int fans = count;
        for (int k = 0; k < count; ++k) {
            int const next = corners[std::size_t(first + k)].next;
            // Corner numbers start at 0, so -1 sorts before them all and the search lands on the
            // corner whose previous vertex is next.
            auto const it = std::lower_bound(byPrev.begin(), byPrev.end(), std::pair<int, int>{next, -1});
            if (it == byPrev.end() || it->first != next) continue;
            int const a = findRoot(parent, k), b = findRoot(parent, it->second);
            if (a != b) {
                parent[std::size_t(a)] = b;
                --fans;
            }
        }
        if (fans != 1) {
            t.nonManifold = line("the faces around vertex %ld make %ld separate fans", long(v) + 1, fans);
            return t;
        }
    }

    // Boundary loops: from each boundary half-edge the loop goes on at the outgoing boundary
    // half-edge of its end, which is unique on a manifold.
    std::vector<bool> walked(halves.size(), false);
    for (std::size_t v = 0; v < n; ++v) {
        int h = boundaryOut[v];
        if (h < 0 || walked[std::size_t(h)]) continue;
        ++t.boundaryLoops;
        while (h >= 0 && !walked[std::size_t(h)]) {
            walked[std::size_t(h)] = true;
            h = boundaryOut[std::size_t(halves[std::size_t(h)].to)];
        }
    }
    return t;
}

MeshTopology measureTopology(Gridlane::Interface const& engine) {
    std::vector<std::vector<int>> faces(std::size_t(std::max(engine.getNumFaces(), 0)));
    int const numVertices = engine.getNumVertices();
    for (std::size_t f = 0; f < faces.size(); ++f) {
        int const size = engine.getFaceSize(int(f));
        for (int k = 0; k < size; ++k) {
            int const v = engine.getFaceCorner(int(f), k);
            // Checked here because the overload called below indexes by vertex without checking.
            if (v < 0 || v >= numVertices) {
                MeshTopology broken;
                broken.faces = long(faces.size());
                broken.nonManifold = line("face %ld names vertex %ld, which does not exist", long(f) + 1, v + 1L);
                return broken;
            }
            faces[f].push_back(v);
        }
    }
    return measureTopology(faces, numVertices);
}

bool keepsTopology(MeshTopology const& input, MeshTopology const& result, std::string& error) {
    if (!result.manifold()) {
        error = "the result is not a manifold surface: " + result.nonManifold;
        return false;
    }
    if (result.eulerCharacteristic() == input.eulerCharacteristic() && result.boundaryLoops == input.boundaryLoops)
        return true;
    error = line("the result does not keep the input's topology: Euler characteristic %ld and %ld boundary loops, "
                 "the input has %ld and %ld",
                 result.eulerCharacteristic(), result.boundaryLoops, input.eulerCharacteristic(), input.boundaryLoops);
    return false;
}
