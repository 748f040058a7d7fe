// Adjacency tables of an indexed triangle mesh.

#include "formwork/topology/AdjacencyTables.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "bedrock/StopWatch.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

namespace {

inline bool inRange(int v, int n) { return static_cast<unsigned>(v) < static_cast<unsigned>(n); }

// How far ahead the walks fetch the records they will read next.
constexpr int prefetchVertices = 2;
constexpr int prefetchTriangles = 8;

// The triangles as three packed ints each (the record layout is fixed); null without triangles.
inline int const* packedCorners(CompactMesh const& mesh) { return reinterpret_cast<int const*>(mesh.getTriangles()); }

// The triangles of every vertex in increasing triangle order, by a counting sort: offsets gets
// numVertices + 1 entries (set v is members[offsets[v] .. offsets[v + 1] - 1]). Corners outside
// the vertex range are left out.
void vertexTriangleSets(CompactMesh const& mesh, Array<int>& offsets, Array<int>& members) {
    int const numVertices = mesh.getNumVertices();
    int const numTriangles = mesh.getNumTriangles();
    int const* corners = packedCorners(mesh);
    long long const numCorners = 3LL * numTriangles;

    offsets.clear();
    offsets.resize(numVertices + 1);
    int* off = offsets.data();
    int total = 0;
    for (long long k = 0; k < numCorners; ++k) {
        int const v = corners[k];
        if (inRange(v, numVertices)) {
            ++off[v + 1];
            ++total;
        }
    }
    for (int v = 0; v < numVertices; ++v) off[v + 1] += off[v];

    members.clear();
    members.resize(total);
    int* out = members.data();
    // off[v] serves as the write cursor of set v; afterwards it holds the start of set v + 1.
    for (int t = 0; t < numTriangles; ++t) {
        if (t + prefetchTriangles < numTriangles) {
            int const* ca = corners + 3 * static_cast<long long>(t + prefetchTriangles);
            for (int j = 0; j < 3; ++j) {
                if (inRange(ca[j], numVertices)) __builtin_prefetch(out + off[ca[j]], 1);
            }
        }
        int const* c = corners + 3 * static_cast<long long>(t);
        for (int j = 0; j < 3; ++j) {
            int const v = c[j];
            if (inRange(v, numVertices)) out[off[v]++] = t;
        }
    }
    if (numVertices > 0) std::memmove(off + 1, off, sizeof(int) * static_cast<std::size_t>(numVertices));
    off[0] = 0;
}

} // namespace

void meshAdjTris(CompactMesh const& mesh, MeshAdjTris& adjTris) {
    vxOS::StopWatch watch;
    Array<int> offsets, members;
    vertexTriangleSets(mesh, offsets, members);
    ArrayOfSets sets;
    sets.swapArrays(offsets, members);
    MeshAdjTris table(sets);
    adjTris.swap(table);
    debugChannel().print("MeshAdjTris: %d vertices %d triangles %f\n", mesh.getNumVertices(), mesh.getNumTriangles(),
                         watch.stop());
}

void meshAdjVertices(CompactMesh const& mesh, MeshAdjTris const& adjTris, MeshAdjVertices& adjVertices) {
    vxOS::StopWatch watch;
    int const numVertices = mesh.getNumVertices();
    int const numTriangles = mesh.getNumTriangles();
    int const* corners = packedCorners(mesh);
    int const tableVertices = std::min(numVertices, adjTris.numVertices());
    int const* setOffsets = adjTris.getSets().getOffsets();
    int const* setMembers = adjTris.getSets().getMembers();

    // The last vertex visit that met each vertex: visiting v stamps v + 1, so no clearing is needed
    // between visits (the stamps stay below the int range).
    std::unique_ptr<int[]> stamp(new int[static_cast<std::size_t>(numVertices) + 1]());
    std::unique_ptr<int[]> offsets(new int[static_cast<std::size_t>(numVertices) + 1]);

    // The blocks are written in one walk into a buffer that grows when a vertex could overflow it
    // (at most three new neighbours per triangle), then copied to an array of the exact size.
    std::size_t capacity = static_cast<std::size_t>(numVertices) + 3u * static_cast<std::size_t>(numTriangles) +
                           static_cast<std::size_t>(numTriangles) / 4u + 16u;
    std::unique_ptr<int[]> buffer(new int[capacity]);
    std::size_t used = 0;
    int maxCount = 0;

    auto const trianglesOf = [&](int v, int& numTris) -> int const* {
        numTris = v < tableVertices ? setOffsets[v + 1] - setOffsets[v] : 0;
        return v < tableVertices ? setMembers + setOffsets[v] : nullptr;
    };
    for (int v = 0; v < numVertices; ++v) {
        // The triangles of a vertex a little ahead are fetched early: in a mesh whose numbering is
        // scattered every one of them is a cache miss.
        if (v + prefetchVertices < numVertices) {
            int ahead = 0;
            int const* aheadTris = trianglesOf(v + prefetchVertices, ahead);
            for (int k = 0; k < ahead; ++k) {
                if (inRange(aheadTris[k], numTriangles))
                    __builtin_prefetch(corners + 3 * static_cast<long long>(aheadTris[k]));
            }
        }
        int numTris = 0;
        int const* tris = trianglesOf(v, numTris);
        std::size_t const need = used + 1u + 3u * static_cast<std::size_t>(numTris);
        if (need > capacity) {
            std::size_t const grown = std::max(need, capacity * 2u);
            std::unique_ptr<int[]> bigger(new int[grown]);
            std::memcpy(bigger.get(), buffer.get(), used * sizeof(int));
            buffer.swap(bigger);
            capacity = grown;
        }
        int const mark = v + 1;
        stamp[v] = mark;
        offsets[v] = static_cast<int>(used);
        int* block = buffer.get() + used + 1;
        int count = 0;
        for (int k = 0; k < numTris; ++k) {
            int const t = tris[k];
            if (!inRange(t, numTriangles)) continue;
            int const* c = corners + 3 * static_cast<long long>(t);
            for (int j = 0; j < 3; ++j) {
                int const w = c[j];
                if (inRange(w, numVertices) && stamp[w] != mark) {
                    stamp[w] = mark;
                    block[count++] = w;
                }
            }
        }
        block[-1] = count;
        used += 1u + static_cast<std::size_t>(count);
        maxCount = std::max(maxCount, count);
    }

    int* data = new int[used > 0 ? used : 1];
    if (used > 0) std::memcpy(data, buffer.get(), used * sizeof(int));
    buffer.reset();
    MeshAdjVertices table(numVertices, maxCount, offsets.release(), data);
    adjVertices.swap(table);
    debugChannel().print("MeshAdjVertices: %d vertices, %d triangles: %f s\n", numVertices, numTriangles, watch.stop());
}

void meshTriAdjTris(CompactMesh const& mesh, MeshTriAdjTris& triAdjTris) {
    vxOS::StopWatch watch;
    int const numVertices = mesh.getNumVertices();
    int const numTriangles = mesh.getNumTriangles();
    int const* corners = packedCorners(mesh);

    // Every side keyed by its vertex pair (lo, hi), lo the smaller, is filed under lo by a counting
    // sort that keeps the order of triangles and of sides within a triangle. The sides on one pair
    // are then the entries of lo's bucket with that hi, in the order of a stable sort of all sides
    // by their pair; a triangle's neighbours across a side are those entries but itself.
    struct SideEntry {
        int hi;
        int tri;
    };
    Array<int> bucketOffsets(numVertices + 1);
    int* off = bucketOffsets.data();
    int numSides = 0;
    for (int t = 0; t < numTriangles; ++t) {
        int const* ct = corners + 3 * static_cast<long long>(t);
        for (int s = 0; s < 3; ++s) {
            int const a = ct[s], b = ct[s == 2 ? 0 : s + 1];
            if (inRange(a, numVertices) && inRange(b, numVertices)) {
                ++off[std::min(a, b) + 1];
                ++numSides;
            }
        }
    }
    for (int v = 0; v < numVertices; ++v) off[v + 1] += off[v];
    std::unique_ptr<SideEntry[]> entries(new SideEntry[numSides > 0 ? numSides : 1]);
    for (int t = 0; t < numTriangles; ++t) {
        if (t + prefetchTriangles < numTriangles) {
            int const* ca = corners + 3 * static_cast<long long>(t + prefetchTriangles);
            for (int s = 0; s < 3; ++s) {
                int const lo = std::min(ca[s], ca[s == 2 ? 0 : s + 1]);
                if (inRange(lo, numVertices)) __builtin_prefetch(entries.get() + off[lo], 1);
            }
        }
        int const* ct = corners + 3 * static_cast<long long>(t);
        for (int s = 0; s < 3; ++s) {
            int const a = ct[s], b = ct[s == 2 ? 0 : s + 1];
            if (inRange(a, numVertices) && inRange(b, numVertices)) {
                entries[off[std::min(a, b)]++] = {std::max(a, b), t};
            }
        }
    }
    if (numVertices > 0) std::memmove(off + 1, off, sizeof(int) * static_cast<std::size_t>(numVertices));
    off[0] = 0;

    // The neighbours are written into a buffer that is grown, when needed, to hold every entry of
    // the three buckets a triangle looks at.
    Array<int> offsets(numTriangles + 1);
    Array<int> members(numSides + 16);
    int written = 0;
    for (int t = 0; t < numTriangles; ++t) {
        if (t + prefetchTriangles < numTriangles) {
            int const* ca = corners + 3 * static_cast<long long>(t + prefetchTriangles);
            for (int s = 0; s < 3; ++s) {
                int const lo = std::min(ca[s], ca[s == 2 ? 0 : s + 1]);
                if (inRange(lo, numVertices)) __builtin_prefetch(entries.get() + off[lo]);
            }
        }
        offsets[t] = written;
        int const* ct = corners + 3 * static_cast<long long>(t);
        int lo[3], hi[3], room = 0;
        for (int s = 0; s < 3; ++s) {
            int const a = ct[s], b = ct[s == 2 ? 0 : s + 1];
            lo[s] = std::min(a, b);
            hi[s] = std::max(a, b);
            // A side with an end outside the mesh looks at an empty bucket.
            if (!inRange(a, numVertices) || !inRange(b, numVertices))
                lo[s] = -1;
            else
                room += off[lo[s] + 1] - off[lo[s]];
        }
        if (written + room > members.size()) members.resize(std::max(written + room, 2 * members.size()));
        int* out = members.data();
        for (int s = 0; s < 3; ++s) {
            if (lo[s] < 0) continue;
            int const h = hi[s];
            for (SideEntry const *e = entries.get() + off[lo[s]], *end = entries.get() + off[lo[s] + 1]; e != end;
                 ++e) {
                if (e->hi == h && e->tri != t) out[written++] = e->tri;
            }
        }
    }
    members.resize(written);
    offsets[numTriangles] = written;

    ArrayOfSets sets;
    sets.swapArrays(offsets, members);
    MeshTriAdjTris table(sets);
    triAdjTris.swap(table);
    debugChannel().print("MeshTriAdjTris: %d vertices %d triangles %f\n", numVertices, numTriangles, watch.stop());
}

void sortAdjTris(int vertex, int count, int const* tris, MeshTriangle const* triangles, vx::vector<int>& out) {
    if (count <= 0 || !tris) {
        out.clear();
        return;
    }
    out.assign(tris, tris + count);
    if (!triangles) return;
    for (int i = 0; i + 1 < count; ++i) {
        MeshTriangle const& t = triangles[out[static_cast<std::size_t>(i)]];
        int corner = -1;
        for (int j = 0; j < 3; ++j) {
            if (t[j] == vertex) {
                corner = j;
                break;
            }
        }
        if (corner < 0) continue;
        int const before = t[(corner + 2) % 3];
        // The neighbour across (before, vertex) with the same orientation has the side vertex -> before.
        for (int k = i + 1; k < count; ++k) {
            MeshTriangle const& u = triangles[out[static_cast<std::size_t>(k)]];
            bool const across = (u[0] == vertex && u[1] == before) || (u[1] == vertex && u[2] == before) ||
                                (u[2] == vertex && u[0] == before);
            if (across) {
                std::swap(out[static_cast<std::size_t>(i + 1)], out[static_cast<std::size_t>(k)]);
                break;
            }
        }
    }
}

bool getSharedEdgeAdjacentTriangle(int const& tri, int corner, MeshTriangle const* triangles,
                                   MeshAdjTris const& adjTris, int& otherTri, int& otherCorner) {
    otherCorner = -1;
    if (!triangles || tri < 0 || corner < 0 || corner > 2) return false;
    int const s = triangles[tri][corner];
    int const e = triangles[tri][(corner + 1) % 3];
    if (!inRange(s, adjTris.numVertices())) return false;
    int const n = adjTris.numTris(s);
    int const* around = adjTris.triIndices(s);
    for (int k = 0; k < n; ++k) {
        int const u = around[k];
        if (u == tri) continue;
        for (int c = 0; c < 3; ++c) {
            if (triangles[u][c] == e) {
                otherTri = u;
                otherCorner = c;
                return true;
            }
        }
    }
    return false;
}

} // namespace vxGeom
