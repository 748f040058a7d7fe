// Half-edge twinning and the topological mesh check.

#include "formwork/topology/MeshTwin.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

#include "bedrock/StopWatch.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

namespace {

// ---------------------------------------------------------------------------------------------
// Twinning

// A twinless half-edge and its vertex pair, lower vertex first in handle order. The pair packs
// the two vertices' serials, counted from the serial of the mesh's first vertex, lower one in the
// high word: equal pairs mean the same two vertices whichever way the half-edges run, and pairs
// order like (lower, higher).
struct TwinKey {
    std::uint64_t pair;
    TopoMeshEdgeRecord* edge;
    std::uint32_t lower() const { return std::uint32_t(pair >> 32); }
};

// The same key with whole serials.
struct WideTwinKey {
    std::uint64_t lower;
    std::uint64_t higher;
    TopoMeshEdgeRecord* edge;
};

// Calls visit(h) for every half-edge without twin, faces in mesh order, each face's loop from
// its first half-edge.
template <class Visit> void forEachTwinless(TopoMesh const& mesh, Visit&& visit) {
    for (TopoMeshFace f = mesh.firstFace(); f; f = f->nextInList()) {
        TopoMeshEdge const first = f->edge();
        TopoMeshEdge h = first;
        if (!h) continue;
        do {
            if (!h->twin()) visit(h);
            h = h->next();
        } while (h != first);
    }
}

// Collects the packed keys; false (keys incomplete) when a serial does not fit. maxLower is the
// largest packed lower serial met. The walk is bound by memory latency: while one face is read,
// the corners of the next one are fetched ahead.
bool collectPacked(TopoMesh const& mesh, vx::vector<TwinKey>& keys, std::uint32_t& maxLower) {
    std::uint64_t const base = mesh.firstVertex().serial();
    bool fits = true;
    maxLower = 0;
    TopoMeshFace f = mesh.firstFace();
    while (f) {
        TopoMeshFace const g = f->nextInList();
        if (g && g->edge()) {
            TopoMeshEdge const e = g->edge();
            __builtin_prefetch(e->origin().get());
            __builtin_prefetch(e->next()->origin().get());
            __builtin_prefetch(e->prev()->origin().get());
        }
        TopoMeshEdge const first = f->edge();
        if (first) {
            std::uint64_t const firstSerial = first->origin().serial() - base;
            std::uint64_t from = firstSerial;
            TopoMeshEdge h = first;
            do {
                TopoMeshEdge const n = h->next();
                std::uint64_t const to = n == first ? firstSerial : n->origin().serial() - base;
                if (!h->twin()) {
                    std::uint64_t const a = std::min(from, to), b = std::max(from, to);
                    if (b > UINT32_MAX) fits = false;
                    maxLower = std::max(maxLower, std::uint32_t(a));
                    keys.push_back(TwinKey{(a << 32) | (b & UINT32_MAX), h.get()});
                }
                from = to;
                h = n;
            } while (h != first);
        }
        f = g;
    }
    return fits;
}

// Links each two neighbouring keys of [first, last) with equal pairs, two by two; returns whether
// anything was linked.
template <class Key, class Same> bool pairNeighbours(TopoMesh& mesh, Key const* first, Key const* last, Same same) {
    bool linked = false;
    while (last - first >= 2) {
        if (same(first[0], first[1])) {
            mesh.setTwins(TopoMeshEdge(first[0].edge), TopoMeshEdge(first[1].edge));
            linked = true;
            first += 2;
        } else {
            first += 1;
        }
    }
    return linked;
}

bool samePair(TwinKey const& a, TwinKey const& b) { return a.pair == b.pair; }

// Stable sort of a few keys by pair.
void insertionSort(TwinKey* first, TwinKey* last) {
    for (TwinKey* i = first + 1; i < last; ++i) {
        TwinKey const k = *i;
        TwinKey* j = i;
        for (; j > first && j[-1].pair > k.pair; --j) *j = j[-1];
        *j = k;
    }
}

// Whether the counting sort suits keys whose lower serials run up to maxLower: its table of
// counts must not outgrow the keys.
bool countingSortFits(std::size_t numKeys, std::uint32_t maxLower) {
    return std::size_t(maxLower) < 2 * numKeys + 1024;
}

// Sorts the keys by pair, keys of equal pair keeping their order, and links them. The keys are
// distributed by lower vertex (a counting sort over the lower serials), then each vertex's few
// keys are sorted by higher vertex.
bool sortAndPair(TopoMesh& mesh, vx::vector<TwinKey>& keys, std::uint32_t maxLower) {
    std::size_t const n = keys.size();
    std::size_t const range = std::size_t(maxLower) + 1;
    // end[v] ends up as the end of vertex v's bucket.
    vx::vector<std::uint32_t> end(range + 1, 0);
    for (TwinKey const& k : keys) ++end[std::size_t(k.lower()) + 1];
    for (std::size_t v = 1; v <= range; ++v) end[v] += end[v - 1];
    auto const sorted = std::make_unique_for_overwrite<TwinKey[]>(n);
    for (TwinKey const& k : keys) sorted[end[k.lower()]++] = k;
    vx::vector<TwinKey>().swap(keys);

    bool linked = false;
    TwinKey* first = sorted.get();
    // Linking touches the half-edges and their origins all over the mesh: the records of the keys
    // up to 24 places ahead are fetched while these are linked, their origins 12 places ahead.
    std::size_t ahead = 0;
    for (std::size_t v = 0; v < range; ++v) {
        TwinKey* const last = sorted.get() + end[v];
        for (std::size_t const until = std::min(std::size_t(end[v]) + 24, n); ahead < until; ++ahead) {
            __builtin_prefetch(sorted[ahead].edge);
            if (ahead >= 12) __builtin_prefetch(TopoMeshEdge(sorted[ahead - 12].edge)->origin().get());
        }
        if (last - first >= 2) {
            if (last - first <= 16)
                insertionSort(first, last);
            else
                std::stable_sort(first, last, [](TwinKey const& a, TwinKey const& b) { return a.pair < b.pair; });
            linked |= pairNeighbours(mesh, first, last, samePair);
        }
        first = last;
    }
    return linked;
}

// The same by a plain stable sort of whole serials, for meshes whose vertex serials lie too far
// apart for the counting sort.
bool twinWide(TopoMesh& mesh) {
    vx::vector<WideTwinKey> keys;
    keys.reserve(std::size_t(mesh.numEdges()));
    forEachTwinless(mesh, [&](TopoMeshEdge h) {
        std::uint64_t a = h->origin().serial();
        std::uint64_t b = h->next()->origin().serial();
        if (a > b) std::swap(a, b);
        keys.push_back(WideTwinKey{a, b, h.get()});
    });
    std::stable_sort(keys.begin(), keys.end(), [](WideTwinKey const& a, WideTwinKey const& b) {
        return a.lower != b.lower ? a.lower < b.lower : a.higher < b.higher;
    });
    return pairNeighbours(mesh, keys.data(), keys.data() + keys.size(), [](WideTwinKey const& a, WideTwinKey const& b) {
        return a.lower == b.lower && a.higher == b.higher;
    });
}

// ---------------------------------------------------------------------------------------------
// Checks

// The half-edges of f's loop; false when the loop does not close within `limit` steps.
bool faceLoop(TopoMeshFace f, int limit, vx::vector<TopoMeshEdge>& loop) {
    loop.clear();
    TopoMeshEdge const first = f->edge();
    if (!first) return false;
    TopoMeshEdge h = first;
    do {
        if (int(loop.size()) >= limit) return false;
        loop.push_back(h);
        h = h->next();
    } while (h && h != first);
    return bool(h);
}

// Calls visit(h) for every outgoing half-edge met by the vertex edge iterator from v's own edge;
// false when the walk does not end within `limit` steps.
template <class Visit> bool walkFan(TopoMeshVertex v, int limit, Visit&& visit) {
    int steps = 0;
    for (TopoMeshEdgeVertexIterator it(v); it.valid(); it.next()) {
        if (++steps > limit) return false;
        visit(it.get());
    }
    return true;
}

bool cornerAnglesOk(TopoMesh const& mesh, int limit) {
    vx::vector<TopoMeshEdge> loop;
    for (TopoMeshFace f : mesh.faces()) {
        if (!faceLoop(f, limit, loop)) return false;
        for (TopoMeshEdge h : loop) {
            vxLinear::Point const& o = h->origin()->point();
            vxLinear::Normal const a(h->next()->origin()->point() - o);
            vxLinear::Normal const b(h->prev()->origin()->point() - o);
            if (std::fabs(vxLinear::dot(a, b) - 1.0) < vxLinear::epsilonTol) return false;
        }
    }
    return true;
}

bool directedEdgesOk(TopoMesh const& mesh, int limit) {
    vx::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
    pairs.reserve(std::size_t(mesh.numEdges()));
    vx::vector<TopoMeshEdge> loop;
    for (TopoMeshFace f : mesh.faces()) {
        if (!faceLoop(f, limit, loop)) return false;
        for (TopoMeshEdge h : loop) pairs.emplace_back(h->origin().serial(), h->next()->origin().serial());
    }
    std::sort(pairs.begin(), pairs.end());
    return std::adjacent_find(pairs.begin(), pairs.end()) == pairs.end();
}

bool faceLoopsOk(TopoMesh const& mesh, int limit) {
    vx::vector<TopoMeshEdge> loop;
    vx::vector<std::uint64_t> corners;
    for (TopoMeshFace f : mesh.faces()) {
        if (!faceLoop(f, limit, loop)) return false;
        corners.clear();
        for (TopoMeshEdge h : loop) {
            if (h->face() != f) return false;
            corners.push_back(h->origin().serial());
        }
        std::sort(corners.begin(), corners.end());
        if (std::unique(corners.begin(), corners.end()) != corners.end()) return false;
        if (int(corners.size()) != f->numVertices()) return false;
    }
    return true;
}

// Every two faces F and G that share a corner v must both be met walking around v. For each
// vertex that is a corner of two or more faces, that is: every such face lies on v's fan.
bool vertexFansOk(TopoMesh const& mesh, int limit) {
    struct Corner {
        std::uint64_t vertexSerial;
        std::uint64_t faceSerial;
        TopoMeshVertex vertex;
        TopoMeshFace face;
    };
    vx::vector<Corner> corners;
    corners.reserve(std::size_t(mesh.numEdges()));
    vx::vector<TopoMeshEdge> loop;
    for (TopoMeshFace f : mesh.faces()) {
        if (!faceLoop(f, limit, loop)) return false;
        for (TopoMeshEdge h : loop) corners.push_back(Corner{h->origin().serial(), f.serial(), h->origin(), f});
    }
    std::sort(corners.begin(), corners.end(), [](Corner const& a, Corner const& b) {
        return a.vertexSerial != b.vertexSerial ? a.vertexSerial < b.vertexSerial : a.faceSerial < b.faceSerial;
    });
    corners.erase(std::unique(corners.begin(), corners.end(),
                              [](Corner const& a, Corner const& b) {
                                  return a.vertexSerial == b.vertexSerial && a.faceSerial == b.faceSerial;
                              }),
                  corners.end());
    vx::vector<std::uint64_t> fan;
    std::size_t i = 0;
    while (i < corners.size()) {
        std::size_t end = i + 1;
        while (end < corners.size() && corners[end].vertexSerial == corners[i].vertexSerial) ++end;
        if (end - i >= 2) {
            fan.clear();
            if (!walkFan(corners[i].vertex, limit, [&](TopoMeshEdge h) { fan.push_back(h->face().serial()); }))
                return false;
            std::sort(fan.begin(), fan.end());
            for (std::size_t k = i; k < end; ++k)
                if (!std::binary_search(fan.begin(), fan.end(), corners[k].faceSerial)) return false;
        }
        i = end;
    }
    return true;
}

bool vertexValencesOk(TopoMesh const& mesh, int limit) {
    vx::hash_map<TopoMeshVertex, int> outgoing;
    vx::vector<TopoMeshEdge> loop;
    for (TopoMeshFace f : mesh.faces()) {
        if (!faceLoop(f, limit, loop)) return false;
        for (TopoMeshEdge h : loop) ++outgoing[h->origin()];
    }
    for (TopoMeshVertex v : mesh.vertices()) {
        int walked = 0;
        if (!walkFan(v, limit, [&](TopoMeshEdge) { ++walked; })) return false;
        auto const it = outgoing.find(v);
        if (walked != (it == outgoing.end() ? 0 : it->second)) return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------

void meshTwin(TopoMesh& mesh) {
    vxOS::StopWatch watch;
    bool linked = false;
    {
        vx::vector<TwinKey> keys;
        keys.reserve(std::size_t(mesh.numEdges()));
        std::uint32_t maxLower = 0;
        if (collectPacked(mesh, keys, maxLower) && countingSortFits(keys.size(), maxLower)) {
            linked = sortAndPair(mesh, keys, maxLower);
        } else {
            vx::vector<TwinKey>().swap(keys);
            linked = twinWide(mesh);
        }
    }
    if (linked) mesh.modified(TopoMeshModification{&mesh, TopoMeshModification::Connectivity});
    double const seconds = watch.stop();
    debugChannel().print("meshTwin: %d vertices: %f s\n", mesh.numVertices(), seconds);
}

// ---------------------------------------------------------------------------------------------

MeshVerify::Info::Info()
    : checkCornerAngles(true), checkDirectedEdges(true), checkFaceLoops(true), checkVertexFans(true),
      checkVertexValences(true) {}

MeshVerify::Info& MeshVerify::Info::operator=(Info const& o) {
    checkCornerAngles = o.checkCornerAngles;
    checkDirectedEdges = o.checkDirectedEdges;
    checkFaceLoops = o.checkFaceLoops;
    checkVertexFans = o.checkVertexFans;
    checkVertexValences = o.checkVertexValences;
    return *this;
}

MeshVerify& MeshVerify::operator=(MeshVerify const&) { return *this; }

bool MeshVerify::operator()(TopoMesh& mesh, Info const& info) {
    // No walk in a sound mesh is longer than the number of half-edges; a longer one means broken
    // links and fails the check that makes it.
    int const limit = mesh.numEdges() + 1;
    if (info.checkCornerAngles && !cornerAnglesOk(mesh, limit)) return false;
    if (info.checkDirectedEdges && !directedEdgesOk(mesh, limit)) return false;
    if (info.checkFaceLoops && !faceLoopsOk(mesh, limit)) return false;
    if (info.checkVertexFans && !vertexFansOk(mesh, limit)) return false;
    if (info.checkVertexValences && !vertexValencesOk(mesh, limit)) return false;
    return true;
}

void meshVerify(CompactMesh const&) {}

} // namespace vxGeom
