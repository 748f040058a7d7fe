#include "LayoutBorderCorners.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <queue>
#include <utility>

#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "ProcessMSC.h"
#include "UntangleQuads.h"
#include "VertexOrigin.h"

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;

namespace Gridlane {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }
int mod(int i, int n) { return ((i % n) + n) % n; }

// The two patches sharing a side, as the hexagon they make: patch p's side s (corner s to s + 1)
// is patch q's side t, walked the other way.
struct Pair {
    int p = -1, s = -1, q = -1, t = -1;
    std::array<int, 6> node{};                               // h0 .. h5
    std::array<vx::vector<TopoMeshVertex> const*, 6> chain{}; // h_i -> h_i+1
    std::array<MSCArc const*, 6> arc{};
};

// The vertex's index into the layout's vertex tables of `count` entries, or -1.
int layoutIndex(TopoMeshVertex v, std::size_t count) {
    int const i = getVertexIndex(v);
    return i >= 0 && at(i) < count ? i : -1;
}

bool sameReversed(vx::vector<TopoMeshVertex> const& a, vx::vector<TopoMeshVertex> const& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.rbegin());
}

// The patch across side s of patch p, or false when the side lies on the border (or its patch
// touches itself there).
bool pairAcross(MSCResult const& layout, int p, int s, Pair& pair) {
    MSCResult::Patch const& P = layout.patches[at(p)];
    int const from = P.corner[s], to = P.corner[(s + 1) % 4];
    if (from < 0 || to < 0) return false;
    for (int q : layout.nodePatches[at(to)]) {
        if (q == p) continue;
        MSCResult::Patch const& Q = layout.patches[at(q)];
        for (int t = 0; t < 4; ++t) {
            if (Q.corner[t] != to || Q.corner[(t + 1) % 4] != from || !sameReversed(P.side[s], Q.side[t])) continue;
            pair.p = p;
            pair.s = s;
            pair.q = q;
            pair.t = t;
            for (int i = 0; i < 3; ++i) {
                int const k = (s + 1 + i) % 4, l = (t + 1 + i) % 4;
                pair.node[at(i)] = P.corner[k];
                pair.chain[at(i)] = &P.side[k];
                pair.arc[at(i)] = P.sourceArc[k];
                pair.node[at(3 + i)] = Q.corner[l];
                pair.chain[at(3 + i)] = &Q.side[l];
                pair.arc[at(3 + i)] = Q.sourceArc[l];
            }
            return true;
        }
    }
    return false;
}

vxLinear::Point nodePoint(MSCResult const& layout, int node) { return layout.nodes[at(node)].vertex->point(); }

// Cuts the pair along a new side from h_a to h_a+3 (a = 1 or 2). False, the layout untouched, when
// no path of working edges runs inside the two patches between the two nodes or one of the new
// patches would have no vertex inside.
// Gives `corner` an inside neighbour when it has none: the edge opposite it in a fan triangle
// whose other two corners lie on the pair's sides, when the face beyond that edge is inside, is
// split. The layout's vertex tables grow by the new vertex.
void makeInsideNeighbour(MSCResult& layout, Pair const& pair, TopoMeshVertex corner, WorkingEdgeSplit const& splitEdge) {
    if (!splitEdge) return;
    std::size_t const count = layout.vertexPatch.size();
    auto indexOf = [count](TopoMeshVertex v) { return layoutIndex(v, count); };
    auto onSide = [&](TopoMeshVertex v) {
        for (auto const* chain : pair.chain)
            if (std::find(chain->begin(), chain->end(), v) != chain->end()) return true;
        return false;
    };
    auto inside = [&](TopoMeshVertex v) {
        int const i = indexOf(v);
        if (i < 0 || !layout.vertexListed[at(i)] || v->onBoundary() || onSide(v)) return false;
        return layout.vertexPatch[at(i)] == pair.p || layout.vertexPatch[at(i)] == pair.q;
    };
    vx::vector<TopoMeshVertex> ring;
    vx::vector<TopoMeshEdge> ringEdges;
    oneRing(corner, ring, ringEdges);
    for (TopoMeshVertex y : ring)
        if (inside(y)) return;
    auto third = [](TopoMeshEdge h) { return h && h->face() && h->face()->numVertices() == 3 ? h->prev()->origin() : TopoMeshVertex(); };
    for (TopoMeshVertex x : ring) {
        if (!onSide(x)) continue;
        for (TopoMeshVertex y : ring) {
            if (y == x || !onSide(y)) continue;
            TopoMeshEdge const e = vxGeom::TopoMesh::findEdge(x, y);
            if (!e || !e->twin() || third(e) != corner) continue;
            TopoMeshVertex const beyond = third(e->twin());
            if (!beyond || !inside(beyond)) continue;
            int const patch = layout.vertexPatch[at(indexOf(beyond))];
            TopoMeshVertex const w = splitEdge(e);
            if (!w) return;
            setVertexIndex(w, int(count));
            layout.vertexPatch.push_back(patch);
            layout.vertexListed.push_back(1);
            if (!layout.vertexIsNode.empty()) layout.vertexIsNode.push_back(0);
            return;
        }
    }
}

// Where the layout's vertices lie about a pair (1 on the hexagon's sides, 2 inside the two
// patches, 0 elsewhere), and the working vertices by layout index.
struct PairVertices {
    vx::vector<std::uint8_t> where;
    vx::vector<TopoMeshVertex> byIndex;
};

PairVertices pairVertices(MSCResult const& layout, vxGeom::TopoMesh& mesh, Pair const& pair) {
    std::size_t const count = layout.vertexPatch.size();
    PairVertices result{vx::vector<std::uint8_t>(count, 0), vx::vector<TopoMeshVertex>(count)};
    for (TopoMeshVertex v : mesh.vertices()) {
        int const i = layoutIndex(v, count);
        if (i < 0) continue;
        result.byIndex[at(i)] = v;
        if (!layout.vertexListed[at(i)] || v->onBoundary()) continue;
        int const patch = layout.vertexPatch[at(i)];
        if (patch == pair.p || patch == pair.q) result.where[at(i)] = 2;
    }
    for (auto const* chain : pair.chain)
        for (TopoMeshVertex v : *chain)
            if (int const i = layoutIndex(v, count); i >= 0) result.where[at(i)] = 1;
    return result;
}

bool turnPair(MSCResult& layout, vxGeom::TopoMesh& mesh, Pair const& pair, int a, WorkingEdgeSplit const& splitEdge) {
    // A shared side of one edge keeps the two insides apart: its edge is split, in both patches'
    // chains, so that the new side can cross from one to the other.
    {
        vx::vector<TopoMeshVertex>& mine = layout.patches[at(pair.p)].side[pair.s];
        vx::vector<TopoMeshVertex>& theirs = layout.patches[at(pair.q)].side[pair.t];
        if (mine.size() == 2 && splitEdge) {
            TopoMeshEdge const e = vxGeom::TopoMesh::findEdge(mine[0], mine[1]);
            TopoMeshVertex const w = e ? splitEdge(e) : TopoMeshVertex();
            if (!w) return false;
            setVertexIndex(w, int(layout.vertexPatch.size()));
            layout.vertexPatch.push_back(pair.p);
            layout.vertexListed.push_back(1);
            if (!layout.vertexIsNode.empty()) layout.vertexIsNode.push_back(0);
            mine.insert(mine.begin() + 1, w);
            theirs.insert(theirs.begin() + 1, w);
        }
    }
    makeInsideNeighbour(layout, pair, layout.nodes[at(pair.node[at(a)])].vertex, splitEdge);
    makeInsideNeighbour(layout, pair, layout.nodes[at(pair.node[at(mod(a + 3, 6))])].vertex, splitEdge);
    std::size_t const count = layout.vertexPatch.size();
    auto indexOf = [count](TopoMeshVertex v) { return layoutIndex(v, count); };
    auto [where, byIndex] = pairVertices(layout, mesh, pair);

    TopoMeshVertex const start = layout.nodes[at(pair.node[at(a)])].vertex;
    TopoMeshVertex const end = layout.nodes[at(pair.node[at(mod(a + 3, 6))])].vertex;
    int const startIndex = indexOf(start), endIndex = indexOf(end);
    if (startIndex < 0 || endIndex < 0) return false;

    // Shortest path by edge length; ties by vertex index, so the path does not depend on addresses.
    vx::vector<double> distance(count, std::numeric_limits<double>::infinity());
    vx::vector<TopoMeshVertex> from(count);
    using Entry = std::pair<double, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    distance[at(startIndex)] = 0.0;
    queue.push({0.0, startIndex});
    vx::vector<TopoMeshVertex> ring;
    vx::vector<TopoMeshEdge> ringEdges;
    while (!queue.empty()) {
        auto const [d, i] = queue.top();
        queue.pop();
        if (d > distance[at(i)]) continue;
        if (i == endIndex) break;
        TopoMeshVertex const v = byIndex[at(i)];
        ring.clear();
        ringEdges.clear();
        oneRing(v, ring, ringEdges);
        for (TopoMeshVertex y : ring) {
            int const j = indexOf(y);
            if (j < 0) continue;
            // Inside only; the far node is reached from inside (not along a side, nor straight
            // from the start, whose edge could run outside the pair).
            bool const reachable = where[at(j)] == 2 || (j == endIndex && i != startIndex);
            if (!reachable) continue;
            double const e = d + (y->point() - v->point()).length();
            if (e < distance[at(j)]) {
                distance[at(j)] = e;
                from[at(j)] = v;
                queue.push({e, j});
            }
        }
    }
    if (!(distance[at(endIndex)] < std::numeric_limits<double>::infinity())) return false;
    vx::vector<TopoMeshVertex> path; // start -> end
    for (TopoMeshVertex v = end; v; v = v == start ? TopoMeshVertex() : from[at(indexOf(v))]) path.push_back(v);
    std::reverse(path.begin(), path.end());
    if (path.size() < 3 || path.front() != start) return false;

    // The vertices inside, by the side of the path they lie on: 1 for the patch of h_a .. h_a+3,
    // 2 for the other one. A working edge does not cross the path, so a vertex next to a side's
    // inner vertex lies on that side's patch.
    vx::vector<std::uint8_t> side(count, 0);
    for (std::size_t k = 1; k + 1 < path.size(); ++k) where[at(indexOf(path[k]))] = 3;
    vx::vector<TopoMeshVertex> front;
    for (int c = 0; c < 6; ++c) {
        std::uint8_t const label = mod(c - a, 6) < 3 ? 1 : 2;
        vx::vector<TopoMeshVertex> const& chain = *pair.chain[at(c)];
        for (std::size_t k = 1; k + 1 < chain.size(); ++k) {
            ring.clear();
            ringEdges.clear();
            oneRing(chain[k], ring, ringEdges);
            for (TopoMeshVertex y : ring) {
                int const j = indexOf(y);
                if (j < 0 || where[at(j)] != 2) continue;
                if (side[at(j)] != 0 && side[at(j)] != label) return false;
                if (side[at(j)] == 0) {
                    side[at(j)] = label;
                    front.push_back(y);
                }
            }
        }
    }
    while (!front.empty()) {
        TopoMeshVertex const v = front.back();
        front.pop_back();
        std::uint8_t const label = side[at(indexOf(v))];
        ring.clear();
        ringEdges.clear();
        oneRing(v, ring, ringEdges);
        for (TopoMeshVertex y : ring) {
            int const j = indexOf(y);
            if (j < 0 || where[at(j)] != 2) continue;
            if (side[at(j)] != 0 && side[at(j)] != label) return false; // the path does not separate
            if (side[at(j)] == 0) {
                side[at(j)] = label;
                front.push_back(y);
            }
        }
    }
    int inside[3] = {0, 0, 0};
    for (std::size_t i = 0; i < count; ++i)
        if (where[i] == 2) ++inside[side[i]];
    if (inside[1] == 0 || inside[2] == 0) return false;

    // The two new patches in the old ones' slots.
    MSCResult::Patch first, second;
    vx::vector<TopoMeshVertex> const reversed(path.rbegin(), path.rend());
    for (int k = 0; k < 3; ++k) {
        int const c = mod(a + k, 6), d = mod(a + 3 + k, 6);
        first.corner[k] = pair.node[at(c)];
        first.side[k] = *pair.chain[at(c)];
        first.sourceArc[k] = pair.arc[at(c)];
        second.corner[k] = pair.node[at(d)];
        second.side[k] = *pair.chain[at(d)];
        second.sourceArc[k] = pair.arc[at(d)];
    }
    first.corner[3] = pair.node[at(mod(a + 3, 6))];
    first.side[3] = reversed;
    second.corner[3] = pair.node[at(a)];
    second.side[3] = path;

    int const patchOf[3] = {-1, pair.p, pair.q};
    for (std::size_t i = 0; i < count; ++i) {
        if (where[i] == 2) layout.vertexPatch[i] = side[i] ? patchOf[side[i]] : pair.p;
        if (where[i] == 3) layout.vertexPatch[i] = pair.q;
    }
    for (int c = 0; c < 6; ++c) {
        int const owner = mod(c - a, 6) < 3 ? pair.p : pair.q;
        for (TopoMeshVertex v : *pair.chain[at(c)]) {
            int const i = indexOf(v);
            if (i >= 0 && (layout.vertexPatch[at(i)] == pair.p || layout.vertexPatch[at(i)] == pair.q))
                layout.vertexPatch[at(i)] = owner;
        }
    }
    for (std::size_t k = 1; k + 1 < path.size(); ++k) layout.vertexListed[at(indexOf(path[k]))] = 1;
    layout.patches[at(pair.p)] = std::move(first);
    layout.patches[at(pair.q)] = std::move(second);
    layout.updateNodePatches();
    return true;
}

// Splits, once, every working edge between two triangles inside the pair (a triangle with a
// vertex inside the two patches lies inside them), except edges along the patches' sides, so that
// a pair a few working vertices wide gets a path for its new side and a vertex inside each new
// patch. The new vertices join the pair. Answers the splits made.
int refinePairInside(MSCResult& layout, vxGeom::TopoMesh& mesh, Pair const& pair, WorkingEdgeSplit const& splitEdge) {
    if (!splitEdge) return 0;
    std::size_t const count = layout.vertexPatch.size();
    auto indexOf = [count](TopoMeshVertex v) { return layoutIndex(v, count); };
    auto const [where, byIndex] = pairVertices(layout, mesh, pair);
    vx::vector<std::pair<int, int>> sideEdges;
    for (auto const* chain : pair.chain)
        for (std::size_t k = 0; k + 1 < chain->size(); ++k) {
            int const i = indexOf((*chain)[k]), j = indexOf((*chain)[k + 1]);
            if (i >= 0 && j >= 0) sideEdges.emplace_back(std::min(i, j), std::max(i, j));
        }
    std::sort(sideEdges.begin(), sideEdges.end());
    auto insideFace = [&](TopoMeshEdge h) {
        if (!h || !h->face() || h->face()->numVertices() != 3) return false;
        for (TopoMeshVertex c : {h->origin(), h->destination(), h->prev()->origin()})
            if (int const i = indexOf(c); i >= 0 && where[at(i)] == 2) return true;
        return false;
    };
    vx::vector<TopoMeshEdge> edges;
    vx::vector<int> owner;
    vx::vector<TopoMeshVertex> ring;
    vx::vector<TopoMeshEdge> ringEdges;
    for (std::size_t i = 0; i < count; ++i) {
        if (!byIndex[i] || where[i] == 0) continue;
        ring.clear();
        ringEdges.clear();
        oneRing(byIndex[i], ring, ringEdges);
        for (TopoMeshVertex y : ring) {
            int const j = indexOf(y);
            if (j <= int(i) || where[at(j)] == 0) continue;
            if (std::binary_search(sideEdges.begin(), sideEdges.end(), std::make_pair(int(i), j))) continue;
            TopoMeshEdge const e = vxGeom::TopoMesh::findEdge(byIndex[i], y);
            if (!e || !e->twin() || !insideFace(e) || !insideFace(e->twin())) continue;
            edges.push_back(e);
            owner.push_back(layout.vertexPatch[where[i] == 2 ? i : at(j)]);
        }
    }
    int made = 0;
    for (std::size_t k = 0; k < edges.size(); ++k) {
        TopoMeshVertex const w = splitEdge(edges[k]);
        if (!w) continue;
        setVertexIndex(w, int(layout.vertexPatch.size()));
        layout.vertexPatch.push_back(owner[k] == pair.p || owner[k] == pair.q ? owner[k] : pair.p);
        layout.vertexListed.push_back(1);
        if (!layout.vertexIsNode.empty()) layout.vertexIsNode.push_back(0);
        ++made;
    }
    return made;
}

// The refinement is for a pair a few working vertices wide: one with no more vertices inside than
// kThinPairInsidePerSideEdge times the working edges of its six sides. A wider pair that finds no
// way for its new side has no use for finer edges (its sides do not come closer), and each
// refinement makes about four times as many vertices inside while its sides only double: so a
// pair is refined a few times at most before its turn is given up.
constexpr std::size_t kThinPairInsidePerSideEdge = 16;
bool isThinPair(MSCResult const& layout, vxGeom::TopoMesh& mesh, Pair const& pair) {
    std::size_t rim = 0;
    for (auto const* chain : pair.chain) rim += chain->empty() ? 0 : chain->size() - 1;
    vx::vector<std::uint8_t> const where = pairVertices(layout, mesh, pair).where;
    std::size_t const inside = std::size_t(std::count(where.begin(), where.end(), std::uint8_t(2)));
    return inside <= kThinPairInsidePerSideEdge * rim;
}

// turnPair, and where no path runs for the new side or a new patch would have no vertex inside,
// the same once more after the inside of a thin pair has been refined.
bool turnPairRefining(MSCResult& layout, vxGeom::TopoMesh& mesh, Pair const& pair, int a, WorkingEdgeSplit const& splitEdge) {
    if (turnPair(layout, mesh, pair, a, splitEdge)) return true;
    if (!splitEdge || !isThinPair(layout, mesh, pair)) return false;
    return refinePairInside(layout, mesh, pair, splitEdge) > 0 && turnPair(layout, mesh, pair, a, splitEdge);
}

// Corner k of the quad of nodes `corner`, judged at the node vertices.
double cornerValue(MSCResult const& layout, int const* corner, int k) {
    vxLinear::Point q[4];
    for (int i = 0; i < 4; ++i) {
        if (corner[i] < 0) return 1.0;
        q[i] = nodePoint(layout, corner[i]);
    }
    return quadCornerJacobian(q, k);
}

// Corner k of patch p, judged at the node vertices.
double cornerValue(MSCResult const& layout, int p, int k) { return cornerValue(layout, layout.patches[at(p)].corner, k); }

bool isReflexBorderCorner(MSCResult const& layout, int p, int k) {
    int const n = layout.patches[at(p)].corner[k];
    return n >= 0 && layout.nodes[at(n)].valence == 1 && isBorderNode(layout, n) &&
           cornerValue(layout, p, k) < kReflexBorderCorner;
}

// The angle of the surface at a vertex: the sum of its faces' corners there (pi on a straight
// border, more where the border bends into the surface).
double surfaceAngle(TopoMeshVertex v) {
    double sum = 0.0;
    vxGeom::TopoMeshEdgeVertexIterator it(v);
    for (TopoMeshEdge h = it.get(); h; h = it.next()) {
        if (!h->face()) continue;
        vxLinear::Vector const a = h->destination()->point() - v->point();
        vxLinear::Vector const b = h->prev()->origin()->point() - v->point();
        double const la = a.length(), lb = b.length();
        if (la > 0.0 && lb > 0.0) sum += std::acos(std::clamp(vxLinear::dot(a, b) / (la * lb), -1.0, 1.0));
    }
    return sum;
}

// The angle of the border at a border node at the scale of its patches: pi less the border's
// turning from the middle of one of the node's border sides through the node to the middle of the
// other (the turning at each border vertex is pi less the surface's angle there). -1 when the node
// does not have two border sides.
double borderAngleAt(MSCResult const& layout, int n) {
    TopoMeshVertex const node = layout.nodes[at(n)].vertex;
    int sides = 0;
    double turning = std::numbers::pi - surfaceAngle(node);
    for (int p : layout.nodePatches[at(n)]) {
        MSCResult::Patch const& P = layout.patches[at(p)];
        for (int s = 0; s < 4; ++s) {
            vx::vector<TopoMeshVertex> const& chain = P.side[s];
            bool const starts = P.corner[s] == n, ends = P.corner[(s + 1) % 4] == n;
            if ((!starts && !ends) || chain.size() < 2) continue;
            auto const onBorder = [](TopoMeshVertex v) { return v && v->onBoundary(); };
            if (!std::all_of(chain.begin(), chain.end(), onBorder)) continue;
            Pair across;
            if (pairAcross(layout, p, s, across)) continue;
            ++sides;
            // The chain's half next to the node, the node left out.
            std::size_t const half = chain.size() / 2;
            for (std::size_t i = 1; i < half; ++i)
                turning += std::numbers::pi - surfaceAngle(starts ? chain[i] : chain[chain.size() - 1 - i]);
        }
    }
    return sides == 2 ? std::numbers::pi - turning : -1.0;
}

// A border node of three patches or more with a thin corner among them, where the border runs on
// nearly straight or bends away from the surface (where it bends into the surface, at a small
// hole, three patches or more are its due).
bool isCrowdedBorderNode(MSCResult const& layout, int n) {
    if (layout.nodes[at(n)].valence < 3 || !isBorderNode(layout, n)) return false;
    double const rim = borderAngleAt(layout, n);
    if (rim < 0.0 || rim > kCrowdedBorderAngleMost) return false;
    double least = 1.0;
    for (int p : layout.nodePatches[at(n)])
        for (int k = 0; k < 4; ++k)
            if (layout.patches[at(p)].corner[k] == n) least = std::min(least, cornerValue(layout, p, k));
    return least < kThinBorderCorner;
}

// The six corners of the pair's hexagon are six different nodes.
bool distinctNodes(std::array<int, 6> const& node) {
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < i; ++j)
            if (node[at(j)] == node[at(i)]) return false;
    return true;
}
bool distinctNodes(Pair const& pair) { return distinctNodes(pair.node); }

// The hexagon of the nodes `node`, with the patch counts `valence` gives and the nodes for which
// `fixed` holds as its border nodes.
template <class Valence>
std::array<HexagonCorner, 6> hexagonOf(MSCResult const& layout, std::array<int, 6> const& node, Valence const& valence,
                                       NodeTest const& fixed) {
    std::array<HexagonCorner, 6> hexagon;
    for (int i = 0; i < 6; ++i) {
        hexagon[at(i)].position = nodePoint(layout, node[at(i)]);
        hexagon[at(i)].valence = valence(node[at(i)]);
        hexagon[at(i)].border = fixed(layout, node[at(i)]);
    }
    return hexagon;
}

// The pair's hexagon, with the nodes for which `fixed` holds as its border nodes.
std::array<HexagonCorner, 6> hexagonOf(MSCResult const& layout, Pair const& pair, NodeTest const& fixed) {
    return hexagonOf(layout, pair.node, [&layout](int n) { return layout.nodes[at(n)].valence; }, fixed);
}

// A turn of a patch pair that pays.
struct TurnOption {
    Pair pair;
    SideTurnChoice choice;
    int gaining;
};

// Takes the best of the turns: fewer irregular nodes first, then better corners (equal ones in
// the order they were found); the next one when no path runs for it. False when none runs.
bool takeBestTurn(MSCResult& layout, vxGeom::TopoMesh& mesh, vx::vector<TurnOption>& options,
                  WorkingEdgeSplit const& splitEdge) {
    std::stable_sort(options.begin(), options.end(), [](TurnOption const& x, TurnOption const& y) {
        if (x.choice.irregular != y.choice.irregular) return x.choice.irregular < y.choice.irregular;
        return x.choice.after > y.choice.after;
    });
    for (TurnOption const& o : options)
        if (turnPairRefining(layout, mesh, o.pair, o.gaining, splitEdge)) return true;
    return false;
}

} // namespace

TopoMeshVertex splitWorkingEdgeAtMidpoint(vxGeom::TopoMesh& mesh, TopoMeshEdge e) {
    if (!e || !e->face() || e->face()->numVertices() != 3) return {};
    TopoMeshEdge const t = e->twin();
    if (t && (!t->face() || t->face()->numVertices() != 3)) return {};
    TopoMeshVertex const a = e->origin(), b = e->destination();
    TopoMeshVertex const o = e->prev()->origin();
    TopoMeshVertex const o2 = t ? t->prev()->origin() : TopoMeshVertex();
    TopoMeshFace const f = e->face();
    TopoMeshFace const g = t ? t->face() : TopoMeshFace();
    int const curveType = getEdgeCurveType(e);
    bool const swappable = isEdgeSwappable(e);
    double kmax = 0.0, kmin = 0.0;
    getEdgeWaveLengths(e, kmax, kmin);
    TopoMeshVertex const w = mesh.subdivideEdge(e, a->point() + 0.5 * (b->point() - a->point()));
    if (!w) return {};
    setVertexCorner(w, false);
    setVertexBridge(w, isVertexBridge(a) && isVertexBridge(b));
    setVertexWaveValue(w, 0.5f * (getVertexWaveValue(a) + getVertexWaveValue(b)));
    TopoMeshEdge const diagonal = mesh.subdivideFace(f, o, w);
    TopoMeshEdge const diagonal2 = g ? mesh.subdivideFace(g, w, o2) : TopoMeshEdge();
    for (TopoMeshEdge half : {vxGeom::TopoMesh::findEdge(a, w), vxGeom::TopoMesh::findEdge(w, b)}) {
        if (!half) continue;
        setEdgeCurveType(half, curveType);
        setEdgeSwappable(half, swappable);
        setEdgeWaveLengths(half, kmax, kmin);
    }
    for (TopoMeshEdge d : {diagonal, diagonal2}) {
        if (!d) continue;
        setEdgeCurveType(d, 0);
        setEdgeSwappable(d, true);
        setEdgeWaveLengths(d, kmax, kmin);
    }
    setVertexOrigin(w, a, b);
    return w;
}

namespace {

// The smallest corners of a patch pair (before) and of the pair turned to give hexagon corner a
// and a + 3 a patch (after), apart for border and interior nodes, and the interior nodes the
// turn makes irregular (less those it mends). The corners at border nodes decide: those nodes
// stay where they are, while an interior node is placed again by the cell coordinates (and the
// final untangling), so its corner here only has to be far from folded.
struct TurnJudgement {
    double beforeBorder = 1.0, beforeInterior = 1.0;
    double afterBorder = 1.0, afterInterior = 1.0;
    int irregular = 0;
    bool losersKeepEnough = false; // h0 and h3 keep at least three patches inside, one on the border
};

TurnJudgement judgeTurn(std::array<HexagonCorner, 6> const& h, int a) {
    auto least = [&](std::array<int, 4> const& q, double& border, double& interior) {
        vxLinear::Point p[4];
        for (int i = 0; i < 4; ++i) p[i] = h[at(q[at(i)])].position;
        for (int i = 0; i < 4; ++i) {
            double& to = h[at(q[at(i)])].border ? border : interior;
            to = std::min(to, quadCornerJacobian(p, i));
        }
    };
    TurnJudgement j;
    least({0, 1, 2, 3}, j.beforeBorder, j.beforeInterior);
    least({3, 4, 5, 0}, j.beforeBorder, j.beforeInterior);
    least({a, a + 1, a + 2, mod(a + 3, 6)}, j.afterBorder, j.afterInterior);
    least({mod(a + 3, 6), mod(a + 4, 6), mod(a + 5, 6), a}, j.afterBorder, j.afterInterior);
    auto irregular = [](HexagonCorner const& c, int valence) { return !c.border && valence != 4 ? 1 : 0; };
    for (int i = 0; i < 6; ++i) {
        int const change = (i == a || i == mod(a + 3, 6)) ? 1 : (i == 0 || i == 3) ? -1 : 0;
        j.irregular += irregular(h[at(i)], h[at(i)].valence + change) - irregular(h[at(i)], h[at(i)].valence);
    }
    j.losersKeepEnough = true;
    for (int losing : {0, 3}) {
        HexagonCorner const& c = h[at(losing)];
        if (c.valence - 1 < (c.border ? 1 : 3)) j.losersKeepEnough = false;
    }
    return j;
}

} // namespace

SideTurnChoice chooseSideTurn(std::array<HexagonCorner, 6> const& h, int gaining, double interiorLeast) {
    SideTurnChoice choice;
    if (gaining != 1 && gaining != 2) {
        choice.before = judgeTurn(h, 1).beforeBorder;
        return choice;
    }
    TurnJudgement const j = judgeTurn(h, gaining);
    choice.before = j.beforeBorder;
    choice.after = j.afterBorder;
    choice.irregular = j.irregular;
    if (!j.losersKeepEnough) return choice;
    if (choice.after >= turnedCornerLeast(choice.before) && choice.after > choice.before && j.afterInterior >= interiorLeast)
        choice.turn = gaining == 1 ? SideTurn::eFirst : SideTurn::eSecond;
    return choice;
}

SideTurnChoice chooseCrowdedBorderTurn(std::array<HexagonCorner, 6> const& h, int gaining) {
    SideTurnChoice choice;
    if (gaining != 1 && gaining != 2) return choice;
    TurnJudgement const j = judgeTurn(h, gaining);
    choice.before = j.beforeBorder;
    choice.after = j.afterBorder;
    choice.irregular = j.irregular;
    bool crowded = false;
    for (int losing : {0, 3}) crowded |= h[at(losing)].border && h[at(losing)].valence >= 3;
    if (!crowded || !j.losersKeepEnough || choice.before >= kThinBorderCorner) return choice;
    if (choice.irregular > kCrowdedTurnIrregularMost) return choice;
    if (choice.after >= kTurnedCornerLeast && choice.after > choice.before && j.afterInterior >= kTurnedInteriorLeast)
        choice.turn = gaining == 1 ? SideTurn::eFirst : SideTurn::eSecond;
    return choice;
}

bool isBorderNode(MSCResult const& layout, int node) {
    TopoMeshVertex const v = layout.nodes[at(node)].vertex;
    return v && v->onBoundary();
}

int countPatchCorners(MSCResult const& layout, CornerTest const& test) {
    if (layout.status != 0) return 0;
    int count = 0;
    for (int p = 0; p < int(layout.patches.size()); ++p)
        for (int k = 0; k < 4; ++k) count += test(layout, p, k) ? 1 : 0;
    return count;
}

int countReflexBorderCorners(MSCResult const& layout) { return countPatchCorners(layout, isReflexBorderCorner); }

namespace {

// Turns tried on the patches' corners alone, before any is made on the layout: the patches the
// trial has changed (their corners and sides; a side the trial made has no chain yet) and the
// nodes' patch counts after them.
class TurnTrial {
public:
    explicit TurnTrial(MSCResult const& layout) : layout_(layout) {}

    std::array<int, 4> corners(int p) const {
        if (Changed const* c = find(p)) return c->corner;
        int const* const c = layout_.patches[at(p)].corner;
        return {c[0], c[1], c[2], c[3]};
    }
    vx::vector<TopoMeshVertex> const* side(int p, int s) const {
        if (Changed const* c = find(p)) return c->side[at(s)];
        return &layout_.patches[at(p)].side[s];
    }
    int valence(int node) const {
        int v = layout_.nodes[at(node)].valence;
        for (auto const& [n, d] : valenceChange_)
            if (n == node) v += d;
        return v;
    }

    // The patch across side s of patch p, as pairAcross (the hexagon's nodes and sides); false on
    // the border, or when two patches would answer.
    bool across(int p, int s, std::array<int, 6>& node, int& q, int& t, std::array<vx::vector<TopoMeshVertex> const*, 6>& sides) const {
        std::array<int, 4> const P = corners(p);
        int const from = P[at(s)], to = P[at((s + 1) % 4)];
        if (from < 0 || to < 0) return false;
        vx::vector<int> candidates = layout_.nodePatches[at(to)];
        for (Changed const& c : changed_) candidates.push_back(c.patch);
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        q = -1;
        for (int r : candidates) {
            if (r == p) continue;
            std::array<int, 4> const Q = corners(r);
            for (int u = 0; u < 4; ++u) {
                if (Q[at(u)] != to || Q[at((u + 1) % 4)] != from) continue;
                if (q >= 0) return false;
                q = r;
                t = u;
            }
        }
        if (q < 0) return false;
        std::array<int, 4> const Q = corners(q);
        for (int i = 0; i < 3; ++i) {
            node[at(i)] = P[at((s + 1 + i) % 4)];
            sides[at(i)] = side(p, (s + 1 + i) % 4);
            node[at(3 + i)] = Q[at((t + 1 + i) % 4)];
            sides[at(3 + i)] = side(q, (t + 1 + i) % 4);
        }
        return true;
    }

    // The turn of turnPair: the patch of h_a .. h_a+3 in p's slot, the other in q's.
    void turn(int p, int q, std::array<int, 6> const& node, std::array<vx::vector<TopoMeshVertex> const*, 6> const& sides, int a) {
        Changed first{p, {}, {}}, second{q, {}, {}};
        for (int k = 0; k < 3; ++k) {
            first.corner[at(k)] = node[at(mod(a + k, 6))];
            first.side[at(k)] = sides[at(mod(a + k, 6))];
            second.corner[at(k)] = node[at(mod(a + 3 + k, 6))];
            second.side[at(k)] = sides[at(mod(a + 3 + k, 6))];
        }
        first.corner[3] = node[at(mod(a + 3, 6))];
        second.corner[3] = node[at(a)];
        set(first);
        set(second);
        for (int gaining : {a, mod(a + 3, 6)}) valenceChange_.push_back({node[at(gaining)], 1});
        for (int losing : {0, 3}) valenceChange_.push_back({node[at(losing)], -1});
    }

    // Corner k of patch p, judged at the node vertices.
    double cornerValue(int p, int k) const { return Gridlane::cornerValue(layout_, corners(p).data(), k); }

private:
    struct Changed {
        int patch;
        std::array<int, 4> corner;
        std::array<vx::vector<TopoMeshVertex> const*, 4> side;
    };
    Changed const* find(int p) const {
        for (Changed const& c : changed_)
            if (c.patch == p) return &c;
        return nullptr;
    }
    void set(Changed const& c) {
        for (Changed& d : changed_)
            if (d.patch == c.patch) {
                d = c;
                return;
            }
        changed_.push_back(c);
    }

    MSCResult const& layout_;
    vx::vector<Changed> changed_;
    vx::vector<std::pair<int, int>> valenceChange_;
};

// One turn of a chain: patch p's side s is cut across, hexagon corner `gaining` gains a patch;
// `node` is the hexagon the trial saw.
struct ChainStep {
    int p = -1, s = -1, gaining = 0;
    std::array<int, 6> node{};
};

struct TurnChain {
    vx::vector<ChainStep> steps;
    int irregular = 0;
};

// A chain of turns from the corner to mend at corner k of patch p that hands it along the fixed
// nodes, turn by turn the same way round, until it ends at a node where it is clearly unfolded (a
// node with a patch too many, or where the curve or border bends towards the patch). `first` is the
// side away from the corner across which the chain starts (k + 1 or k + 2). Every turn keeps the
// corners at the other fixed nodes of its pair clearly unfolded and those at the others above
// `interiorLeast`. False when no such chain of at most kTurnChainStepsMost turns runs.
bool findTurnChain(MSCResult const& layout, int p, int k, int first, NodeTest const& fixed, SideTest const& uncut,
                   double interiorLeast, TurnChain& chain) {
    TurnTrial trial(layout);
    chain = {};
    double const least = turnedCornerLeast(patchCornerValue(layout, p, k));
    // Across side k + 1 the corner is the hexagon's h2 and hands its trouble to h3 (the next
    // corner of its patch); across side k + 2 it is h1 and hands it to h0 (the previous corner).
    bool const forward = first == (k + 1) % 4;
    int const gaining = forward ? 2 : 1;
    for (int step = 0; step < kTurnChainStepsMost; ++step) {
        int const s = forward ? (k + 1) % 4 : (k + 2) % 4;
        if (vx::vector<TopoMeshVertex> const* side = trial.side(p, s); side && uncut && uncut(*side)) return false;
        std::array<int, 6> node{};
        std::array<vx::vector<TopoMeshVertex> const*, 6> sides{};
        int q = -1, t = -1;
        if (!trial.across(p, s, node, q, t, sides) || !distinctNodes(node)) return false;
        auto const valence = [&trial](int n) { return trial.valence(n); };
        TurnJudgement const judged = judgeTurn(hexagonOf(layout, node, valence, fixed), gaining);
        if (!judged.losersKeepEnough || judged.afterInterior < interiorLeast) return false;
        chain.irregular += judged.irregular;
        chain.steps.push_back({p, s, gaining, node});
        trial.turn(p, q, node, sides, gaining);
        // The node that lost a patch, and where it is a corner now.
        int const handed = node[at(forward ? 3 : 0)];
        int const slot = forward ? p : q, corner = forward ? 1 : 2;
        double handedValue = 1.0, others = 1.0;
        for (int r : {p, q})
            for (int c = 0; c < 4; ++c) {
                int const n = trial.corners(r)[at(c)];
                if (!fixed(layout, n)) continue;
                double const v = trial.cornerValue(r, c);
                if (r == slot && c == corner) handedValue = v;
                else others = std::min(others, v);
            }
        if (others < least) return false;
        if (!fixed(layout, handed) || handedValue >= least) return true;
        p = slot;
        k = corner;
    }
    return false;
}

// Makes the chain's turns on the layout, as far as each finds its pair as the trial saw it and a
// path for its new side. Answers the turns made.
int makeTurnChain(MSCResult& layout, vxGeom::TopoMesh& mesh, TurnChain const& chain, WorkingEdgeSplit const& splitEdge) {
    int made = 0;
    for (ChainStep const& step : chain.steps) {
        Pair pair;
        if (!pairAcross(layout, step.p, step.s, pair) || pair.node != step.node) break;
        if (!turnPairRefining(layout, mesh, pair, step.gaining, splitEdge)) break;
        ++made;
    }
    return made;
}

} // namespace

int turnSidesAtCorners(MSCResult& layout, vxGeom::TopoMesh& mesh, WorkingEdgeSplit const& splitEdge, CornerTest const& mend,
                       NodeTest const& fixed, SideTest const& uncut, double interiorLeast) {
    if (layout.status != 0) return 0;
    int turned = 0;
    // Every turn leaves its two patches with corners at fixed nodes of at least kReflexBorderCorner
    // and takes the corner to mend away, so no turn makes a new one; the passes end. The chains'
    // turns hand a corner on, one pass of them once single turns are done.
    bool chained = false;
    for (bool again = true; again;) {
        again = false;
        for (int p = 0; p < int(layout.patches.size()); ++p)
            for (int k = 0; k < 4; ++k) {
                if (!mend(layout, p, k)) continue;
                // The two sides away from the corner: k + 1 -> k + 2 and k + 2 -> k + 3. Across the
                // first the corner is h2 of the hexagon, across the second h1.
                vx::vector<TurnOption> options;
                for (int s : {(k + 1) % 4, (k + 2) % 4}) {
                    Pair pair;
                    if ((uncut && uncut(layout.patches[at(p)].side[s])) || !pairAcross(layout, p, s, pair)) continue;
                    int const gaining = s == (k + 1) % 4 ? 2 : 1;
                    if (!distinctNodes(pair)) continue;
                    SideTurnChoice const choice = chooseSideTurn(hexagonOf(layout, pair, fixed), gaining, interiorLeast);
                    if (choice.turn != SideTurn::eKeep) options.push_back({pair, choice, gaining});
                }
                if (takeBestTurn(layout, mesh, options, splitEdge)) {
                    ++turned;
                    again = true;
                }
            }
        if (again || chained) continue;
        // Where no single turn pays, the corner's trouble can be handed along the fixed nodes
        // until it meets a node that has a patch to spare: once for every corner left, the
        // shortest chain that adds the fewest irregular nodes.
        chained = true;
        for (int p = 0; p < int(layout.patches.size()); ++p)
            for (int k = 0; k < 4; ++k) {
                if (!mend(layout, p, k)) continue;
                TurnChain best;
                for (int first : {(k + 1) % 4, (k + 2) % 4}) {
                    TurnChain chain;
                    if (!findTurnChain(layout, p, k, first, fixed, uncut, interiorLeast, chain)) continue;
                    bool const better = best.steps.empty() || chain.irregular < best.irregular ||
                                        (chain.irregular == best.irregular && chain.steps.size() < best.steps.size());
                    if (better) best = std::move(chain);
                }
                if (best.steps.empty()) continue;
                if (int const made = makeTurnChain(layout, mesh, best, splitEdge); made > 0) {
                    turned += made;
                    again = true;
                }
            }
    }
    return turned;
}

int turnSidesAtReflexBorderCorners(MSCResult& layout, vxGeom::TopoMesh& mesh, WorkingEdgeSplit const& splitEdge) {
    return turnSidesAtCorners(layout, mesh, splitEdge, isReflexBorderCorner, isBorderNode);
}

double patchCornerValue(MSCResult const& layout, int p, int k) { return cornerValue(layout, p, k); }

int countCrowdedBorderNodes(MSCResult const& layout) {
    if (layout.status != 0) return 0;
    int crowded = 0;
    for (int n = 0; n < int(layout.nodes.size()); ++n) crowded += isCrowdedBorderNode(layout, n) ? 1 : 0;
    return crowded;
}

int turnSidesAtCrowdedBorderNodes(MSCResult& layout, vxGeom::TopoMesh& mesh, WorkingEdgeSplit const& splitEdge) {
    if (layout.status != 0) return 0;
    int turned = 0;
    // A turn takes a patch from the crowded node and may give one to a border node of the pair
    // (whose corners it judges, so that node is not left crowded with thin corners); the passes
    // are bounded all the same.
    for (int pass = 0; pass < kCrowdedBorderPasses; ++pass) {
        bool again = false;
        for (int n = 0; n < int(layout.nodes.size()); ++n) {
            if (!isCrowdedBorderNode(layout, n)) continue;
            vx::vector<TurnOption> options;
            // Every side through the node between two of its patches, seen from the patch that
            // runs it away from the node (each such side once).
            vx::vector<int> patches = layout.nodePatches[at(n)];
            patches.erase(std::unique(patches.begin(), patches.end()), patches.end());
            for (int p : patches)
                for (int k = 0; k < 4; ++k) {
                    if (layout.patches[at(p)].corner[k] != n) continue;
                    Pair pair;
                    if (!pairAcross(layout, p, k, pair) || !distinctNodes(pair)) continue;
                    std::array<HexagonCorner, 6> const hexagon = hexagonOf(layout, pair, isBorderNode);
                    for (int gaining : {1, 2}) {
                        SideTurnChoice const choice = chooseCrowdedBorderTurn(hexagon, gaining);
                        if (choice.turn != SideTurn::eKeep) options.push_back({pair, choice, gaining});
                    }
                }
            if (takeBestTurn(layout, mesh, options, splitEdge)) {
                ++turned;
                again = true;
            }
        }
        if (!again) break;
    }
    return turned;
}

} // namespace Gridlane
