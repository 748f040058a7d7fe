/*
 * Rewrites the strips and fans of a mesh to point at new vertices numbered in the order they are
 * first needed, using a simulated vertex cache to decide when a vertex must be duplicated. The
 * walk fills one table from new to old indices, and everything after it is driven by that table:
 * loose triangles, per-vertex arrays and selection. All work in the old numbering has to be done
 * before the walk, because it overwrites the strip and fan indices in place. The mesh is told of
 * the change last.
 */
#include "formwork/analysis/MeshRemapStripsAndFans.h"

#include <algorithm>
#include <array>
#include <vector>

#include "bedrock/StopWatch.h"
#include "formwork/analysis/VertexArrays.h"
#include "lattix/DebugChannel.h"
#include "lattix/Remap.h"

namespace vxGeom {

namespace {

// A triangle turned so that its smallest index comes first (winding kept).
std::array<int, 3> canonical(MeshTriangle const& t) {
    // (5, 2, 7) becomes (2, 7, 5), while the opposite winding (7, 2, 5) becomes (2, 5, 7), so
    // equal results mean the same corners in the same winding.
    int const k = t[0] <= t[1] && t[0] <= t[2] ? 0 : (t[1] <= t[2] ? 1 : 2);
    return {t[k], t[(k + 1) % 3], t[(k + 2) % 3]};
}

// A sequence of n points yields n - 2 triangles, and none when it has fewer than three points.
template <class F> void forEachSequenceTriangle(MeshSequence const& s, bool fan, F&& f) {
    for (int i = 0; i < s.size(); ++i) {
        int const* p = s.getSequence(i);
        for (int j = 2; j < s.getLength(i); ++j) f(fan ? fanTriangle(p, j) : stripTriangle(p, j));
    }
}

} // namespace

bool meshRemapStripsAndFans(CompactMesh& mesh, int cacheSize) {
    vxOS::StopWatch watch;
    int const V = mesh.getNumVertices();
    MeshSequence& strips = mesh.getStrips();
    MeshSequence& fans = mesh.getFans();
    // Every point is checked before anything is written, which is what lets a refusal leave the
    // mesh as it was. The walk later uses these values as indices.
    for (MeshSequence const* s : {&strips, &fans})
        for (int i : s->indices)
            if (i < 0 || i >= V) return false;
    cacheSize = std::max(cacheSize, 0);

    // The triangles no strip or fan holds, in their old numbering.
    std::vector<std::array<int, 3>> covered;
    forEachSequenceTriangle(strips, false, [&](MeshTriangle const& t) { covered.push_back(canonical(t)); });
    forEachSequenceTriangle(fans, true, [&](MeshTriangle const& t) { covered.push_back(canonical(t)); });
    // Sorted order is what the binary search below relies on.
    std::sort(covered.begin(), covered.end());
    std::vector<MeshTriangle> loose;
    for (int t = 0; t < mesh.getNumTriangles(); ++t) {
        MeshTriangle const& tri = mesh.getTriangles()[t];
        // Triangles with a corner outside the vertices are dropped here, since the corners of
        // loose triangles index `latest` further down.
        if (tri[0] < 0 || tri[1] < 0 || tri[2] < 0 || tri[0] >= V || tri[1] >= V || tri[2] >= V) continue;
        if (!std::binary_search(covered.begin(), covered.end(), canonical(tri))) loose.push_back(tri);
    }

    // The walk: new-to-old table and the FIFO cache of old indices.
    std::vector<int> table;
    table.reserve(static_cast<std::size_t>(strips.numIndices() + fans.numIndices()));
    std::vector<int> cache(static_cast<std::size_t>(cacheSize), -1);
    std::size_t writeAt = 0;
    // Returns the new index for old vertex v. A hit does not touch the cache, so age counts from
    // issue, not from last use. For points 0 1 2 0 and a cache of 2, vertex 0 has been pushed out
    // by 2 and is issued again as 3; with a cache of 3 it is still there and 0 is returned. The
    // backward search finds the newest copy first.
    auto issue = [&](int v) {
        if (cacheSize > 0 && std::find(cache.begin(), cache.end(), v) != cache.end())
            for (int k = static_cast<int>(table.size()) - 1; k >= 0; --k)
                if (table[static_cast<std::size_t>(k)] == v) return k;
        table.push_back(v);
        if (cacheSize > 0) {
            cache[writeAt] = v;
            writeAt = (writeAt + 1) % cache.size();
        }
        return static_cast<int>(table.size()) - 1;
    };
    for (MeshSequence* s : {&strips, &fans})
        for (int& i : s->indices) i = issue(i);

    // Loose triangles use the most recent copy of each corner, or a new one.
    std::vector<int> latest(static_cast<std::size_t>(V), -1);
    // Later copies overwrite earlier ones, which leaves the most recent in each entry; -1 marks a
    // vertex the walk never used.
    for (std::size_t k = 0; k < table.size(); ++k) latest[static_cast<std::size_t>(table[k])] = static_cast<int>(k);
    for (MeshTriangle& t : loose)
        for (int c = 0; c < 3; ++c) {
            int& copy = latest[static_cast<std::size_t>(t[c])];
            if (copy < 0) {
                copy = static_cast<int>(table.size());
                table.push_back(t[c]);
            }
            t[c] = copy;
        }
    int const N = static_cast<int>(table.size());

    // Triangles: strips, fans, then the loose ones.
    std::vector<MeshTriangle> triangles;
    // The sequences now hold new indices, so these triangles come out in the new numbering, as the
    // loose ones already are.
    forEachSequenceTriangle(strips, false, [&](MeshTriangle const& t) { triangles.push_back(t); });
    forEachSequenceTriangle(fans, true, [&](MeshTriangle const& t) { triangles.push_back(t); });
    triangles.insert(triangles.end(), loose.begin(), loose.end());

    // Per-vertex arrays: the copies are appended after the old vertices, then the old ones go.
    BitVector const oldSelection = mesh.getSelectedVertices();
    // Copies need their sources still in place, so both sets exist for a while. With V = 4 and N =
    // 6 the copies take slots 4 to 9, and the map then brings them down to 0 to 5.
    mesh.setNumVertices(V + N);
    for (int k = 0; k < N; ++k) meshCopyVertexData(mesh, table[static_cast<std::size_t>(k)], V + k);
    Remap map(V + N, N);
    for (int k = 0; k < N; ++k) map.set(V + k, k);
    meshRemapVertexArrays(mesh, map);
    BitVector& selection = mesh.getSelectedVertices();
    // Passing through size 0 discards the bits of the old numbering. Every copy of a selected
    // vertex is then selected.
    selection.resize(0);
    selection.resize(N);
    for (int k = 0; k < N; ++k) {
        int const old = table[static_cast<std::size_t>(k)];
        if (old < oldSelection.size() && oldSelection.testBit(old)) selection.setBit(k);
    }
    mesh.copyTriangles(triangles.data(), static_cast<int>(triangles.size()));
    strips.resetStarts();
    fans.resetStarts();

    MeshModification mod(mesh, MeshModification::IndicesChanged);
    mod.stripsAndFansModified();
    if (mesh.hasNormals()) mod.normalsModified();
    if (mesh.hasUVs()) mod.uvsModified();
    mesh.modified(mod);
    debugChannel().print("meshRemapStripsAndFans: vertex increased %f, %f s\n", V > 0 ? double(N) / V : 0.0,
                         watch.stop());
    return true;
}

} // namespace vxGeom
