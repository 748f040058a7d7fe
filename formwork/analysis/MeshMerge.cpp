/*
 * Welds the vertices of placed meshes into a destination mesh and appends their triangles, using a
 * k-d tree over the merged positions. Passes run over one source list that starts with the
 * destination itself: insert positions, look up a merged index per vertex, remap the destination's
 * arrays, fill in source attributes, then rewrite triangles. The first two passes read the
 * destination's old positions, so its arrays may be resized only after them.
 */
#include "formwork/analysis/MeshMerge.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "bedrock/StopWatch.h"
#include "formwork/analysis/VertexArrays.h"
#include "lattix/DebugChannel.h"
#include "lattix/KDTree.h"
#include "lattix/Remap.h"

namespace vxGeom {

class MeshMergeImpl : public vx::ImplBase {
  public:
    MeshMergeImpl(CompactMesh& destination, vx::list<MeshPlacement> const& placements, float tolerance)
        : dest(destination), placements(placements), tolerance(tolerance) {
        totalVertices = dest.getNumVertices();
        totalTriangles = dest.getNumTriangles();
        // Null placements add nothing here and are skipped again when merge builds its sources.
        // Both loops must see the same list, because totalTriangles sizes the triangle array that
        // merge fills.
        for (MeshPlacement const& p : placements) {
            if (!p.mesh) continue;
            totalVertices += p.mesh->getNumVertices();
            totalTriangles += p.mesh->getNumTriangles();
        }
    }

    void merge(vxUtil::Progress& progress);

    CompactMesh& dest;
    vx::list<MeshPlacement> const& placements;
    float tolerance;
    int totalVertices = 0;
    int totalTriangles = 0;
    vx::list<vx::vector<int>> renumbering;
    bool done = false;

  private:
    struct Source {
        CompactMesh const* mesh;
        vxLinear::AffineMatrixFlt transform;
        bool identity;
    };
    vxLinear::PointFlt place(Source const& s, int i) const {
        vxLinear::PointFlt const p = s.mesh->getVertices()[i].asPointFlt();
        return s.identity ? p : s.transform.transform(p);
    }
    // The box test is per axis, not by distance: with tolerance 1, an offset of (0.9, 0.9, 0.9) is
    // a hit although the points lie about 1.56 apart.
    bool search(vxLinear::PointFlt const& p, vx::vector<int>& hits) const {
        vxLinear::PointFlt const lo(p.x - tolerance, p.y - tolerance, p.z - tolerance);
        vxLinear::PointFlt const hi(p.x + tolerance, p.y + tolerance, p.z + tolerance);
        return tree.searchAll(lo, hi, hits);
    }
    void insert(Source const& s, vxUtil::Progress& child);
    void renumber(Source const& s, vx::vector<int>& out, vxUtil::Progress& child);
    void carrySourceData(vx::vector<Source> const& sources, int numDestVertices);

    KDTree tree;
    vx::vector<MeshVertex> merged;
};

void MeshMergeImpl::insert(Source const& s, vxUtil::Progress& child) {
    int const n = s.mesh->getNumVertices();
    vx::vector<int> hits;
    // With 250 vertices the first round takes 0, 100 and 200, the next 1, 101 and 201. The order
    // decides which positions survive the weld and what indices they get, so changing it changes
    // the result.
    for (int k = 0; k < 100; ++k) {
        for (int i = k; i < n; i += 100) {
            vxLinear::PointFlt const p = place(s, i);
            if (search(p, hits)) continue;
            tree.insert(p, int(merged.size()));
            merged.emplace_back(p);
        }
        child.set(double(k + 1) / 100.0);
    }
}

void MeshMergeImpl::renumber(Source const& s, vx::vector<int>& out, vxUtil::Progress& child) {
    int const n = s.mesh->getNumVertices();
    out.assign(std::size_t(n), -1);
    vx::vector<int> hits;
    int const step = std::max(1, n / 100);
    for (int i = 0; i < n; ++i) {
        bool const found = search(place(s, i), hits);
        // Every vertex was searched for, and inserted when nothing was near, so the search
        // cannot come back empty.
        assert(found);
        // Several merged vertices can lie near one vertex. With tolerance 1 and merged x positions
        // 0 and 1.8 at indices 0 and 1, a vertex at 0.9 hits both and takes index 0.
        out[std::size_t(i)] = found ? *std::min_element(hits.begin(), hits.end()) : -1;
        if (n >= 100 && (i + 1) % step == 0) child.set(double(i + 1) / n);
    }
    child.set(1.0);
}

void MeshMergeImpl::carrySourceData(vx::vector<Source> const& sources, int numDestVertices) {
    // Merged vertices reached by a destination vertex already hold its values.
    BitVector filled(int(merged.size()));
    for (int i = 0; i < numDestVertices; ++i) filled.setBit(renumbering.front()[std::size_t(i)]);
    auto list = renumbering.begin();
    for (std::size_t s = 1; s < sources.size(); ++s) {
        ++list;
        CompactMesh const& src = *sources[s].mesh;
        for (int i = 0; i < src.getNumVertices(); ++i) {
            int const j = (*list)[std::size_t(i)];
            // The first source vertex to arrive claims the merged vertex, even if its mesh lacks
            // some of the arrays; later vertices do not fill those gaps.
            if (j < 0 || !filled.testAndSetBit(j)) continue;
            for (int a = 1; a < dest.getNumAttributes(); ++a) {
                MeshAttributes* to = dest.getAttributes(a);
                MeshAttributes const* from = src.getAttributes(to->getName());
                if (!from || from->getNumComponents() != to->getNumComponents()) continue;
                std::copy_n(from->element(i), to->getNumComponents(), to->element(j));
            }
            // A transform may scale, so the turned normal is divided by its length. A zero length
            // would divide by zero; it is skipped and leaves the value already there.
            if (MeshNormal* normals = dest.getNormals(); normals && src.hasNormals() && !sources[s].identity) {
                MeshNormal const n = src.getNormals()[i];
                vxLinear::VectorFlt const t = sources[s].transform.transform(vxLinear::VectorFlt(n.x, n.y, n.z));
                float const len = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
                if (len > 0.0f) normals[j] = MeshNormal(t.x / len, t.y / len, t.z / len);
            }
        }
    }
}

void MeshMergeImpl::merge(vxUtil::Progress& progress) {
    debugChannel().print("MeshMerge:  %d source meshes\n", int(placements.size()));
    vxOS::StopWatch watch;
    int const destTriangles = dest.getNumTriangles();
    int const destVertices = dest.getNumVertices();

    vx::vector<Source> sources;
    sources.push_back({&dest, vxLinear::AffineMatrixFlt::identity(), true});
    for (MeshPlacement const& p : placements)
        if (p.mesh) sources.push_back({p.mesh, p.transform, equivalent(p.transform, vxLinear::AffineMatrixFlt::identity())});

    // Vertices.
    tree = KDTree(totalVertices);
    merged.clear();
    merged.reserve(std::size_t(totalVertices));
    // Insertion weighs 3 and lookup 2 per vertex, hence the factor 5. With 100 destination and 300
    // source vertices the total is 2000, so inserting the destination gets 0.15 of the progress.
    // The max avoids dividing by zero without vertices.
    double const total = 5.0 * std::max(1, totalVertices);
    vxOS::StopWatch step;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        vxUtil::Progress child;
        progress.subPhase(sources[s].mesh->getNumVertices() * 3.0 / total, child);
        insert(sources[s], child);
        debugChannel().print(s == 0 ? "    mergeVertices: inserted dest: %g s\n" : "    mergeVertices:  insert a src: %g s\n",
                             step.clear());
    }
    for (std::size_t s = 0; s < sources.size(); ++s) {
        vxUtil::Progress child;
        progress.subPhase(sources[s].mesh->getNumVertices() * 2.0 / total, child);
        renumbering.emplace_back();
        renumber(sources[s], renumbering.back(), child);
        debugChannel().print(s == 0 ? "    mergeVertices:  remapped dest: %g s\n" : "    mergeVertices:  remapped a src: %g s\n",
                             step.clear());
    }
    // The destination's arrays follow their vertices, then take the merged positions.
    int const numMerged = int(merged.size());
    Remap destMap(destVertices, numMerged);
    for (int i = 0; i < destVertices; ++i) destMap.set(i, renumbering.front()[std::size_t(i)]);
    meshRemapVertexArrays(dest, destMap);
    std::copy(merged.begin(), merged.end(), dest.getVertices());
    carrySourceData(sources, destVertices);
    debugChannel().print("  mergeVertices: %f s\n", watch.clear());

    // Triangles.
    dest.setNumTriangles(totalTriangles);
    // Fetched after the resize, which may move the array. The destination's triangles still hold
    // their old vertex numbers here and are renumbered in place.
    MeshTriangle* tris = dest.getTriangles();
    auto list = renumbering.begin();
    for (int t = 0; t < destTriangles; ++t)
        for (int& c : tris[t].v) c = (*list)[std::size_t(c)];
    // The slot runs on across the sources: with 10 destination triangles and sources of 4 and 6,
    // they land in slots 10 to 13 and 14 to 19.
    int next = destTriangles;
    for (std::size_t s = 1; s < sources.size(); ++s) {
        ++list;
        CompactMesh const& src = *sources[s].mesh;
        MeshTriangle const* st = src.getTriangles();
        for (int t = 0; t < src.getNumTriangles(); ++t, ++next)
            for (int k = 0; k < 3; ++k) tris[next].v[k] = (*list)[std::size_t(st[t].v[k])];
    }
    debugChannel().print("  mergeTriangles: %f s\n", watch.clear());
    renumbering.clear();
    merged.clear();
    dest.modified(MeshModification(dest, MeshModification::IndicesChanged));
}

MeshMerge::MeshMerge(CompactMesh& destination, vx::list<MeshPlacement> const& placements, float tolerance)
    : m_impl(new MeshMergeImpl(destination, placements, tolerance)), m_owns(true) {}

MeshMerge::~MeshMerge() {
    if (m_owns) delete m_impl;
}

// The flag is set before the work starts, so a merge that exits by an exception is not repeated by
// a later call.
void MeshMerge::merge(vxUtil::Progress& progress) {
    if (m_impl->done) return;
    m_impl->done = true;
    m_impl->merge(progress);
}

} // namespace vxGeom
