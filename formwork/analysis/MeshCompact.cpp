/*
 * Merges equal vertices by sorting vertex indices so that candidates become neighbours, then
 * walking the sorted order once to number the groups. The resulting old-to-new map first moves the
 * per-vertex arrays, then rewrites strips, fans and triangle corners. A single modification
 * notice, filled along the way, is handed to the mesh after the last index is rewritten. The
 * shorter overloads supply a default equality test or a throwaway map and end in the same
 * function.
 */
#include "formwork/analysis/MeshCompact.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "bedrock/StopWatch.h"
#include "formwork/analysis/SMPSort.h"
#include "formwork/analysis/VertexArrays.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

namespace {

class DefaultMeshVertexEqualityChecker : public IMeshVertexEqualityChecker {
  public:
    bool equal(MeshVertex const& a, MeshVertex const& b) override { return a.x == b.x && a.y == b.y && a.z == b.z; }
};

// A total order on floats for sorting: numbers in their usual order (+0 and -0 equivalent), every
// NaN after every number and equivalent to every other NaN. Returns -1, 0 or 1.
inline int compareFloat(float a, float b) {
    // NaN needs its own step: under plain < it would be equivalent to 1 and to 2 although those
    // differ, and a sort cannot work with such an order.
    bool const na = std::isnan(a), nb = std::isnan(b);
    if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Orders vertex indices by position, then (optionally) normal and texture coordinate, then index.
class VertexOrder {
  public:
    VertexOrder(MeshVertex const* v, MeshNormal const* n, MeshUV const* uv) : m_v(v), m_n(n), m_uv(uv) {}
    bool operator()(int i, int j) const {
        MeshVertex const& a = m_v[i];
        MeshVertex const& b = m_v[j];
        // The first coordinate that differs decides. For (1, 2, 0) and (1, 3, -5), x gives 0 and y
        // gives -1, so the first sorts ahead and z is never compared.
        if (int c = compareFloat(a.x, b.x)) return c < 0;
        if (int c = compareFloat(a.y, b.y)) return c < 0;
        if (int c = compareFloat(a.z, b.z)) return c < 0;
        if (m_n) {
            if (int c = compareFloat(m_n[i].x, m_n[j].x)) return c < 0;
            if (int c = compareFloat(m_n[i].y, m_n[j].y)) return c < 0;
            if (int c = compareFloat(m_n[i].z, m_n[j].z)) return c < 0;
        }
        if (m_uv) {
            if (int c = compareFloat(m_uv[i].u, m_uv[j].u)) return c < 0;
            if (int c = compareFloat(m_uv[i].v, m_uv[j].v)) return c < 0;
        }
        // Ties by index: a total order, so the result does not depend on how the sort runs.
        return i < j;
    }

  private:
    MeshVertex const* m_v;
    MeshNormal const* m_n;
    MeshUV const* m_uv;
};

// Rewrites the indices in place. A value outside the map's domain, such as a negative one, stays
// as it is.
void mapSequence(MeshSequence& seq, Remap const& map) {
    int* p = seq.indices.data();
    for (int i = 0; i < seq.numIndices(); ++i)
        if (p[i] >= 0 && p[i] < map.getDomainSize()) p[i] = map(p[i]);
}

} // namespace

void meshCompact(CompactMesh& mesh, vxUtil::Progress& progress, Remap& vertexMap,
                 IMeshVertexEqualityChecker& checker) {
    int const n = mesh.getNumVertices();
    debugChannel().print("meshCompact: %d vertices, %d triangles\n", n, mesh.getNumTriangles());
    vxOS::StopWatch watch;
    // An empty mesh leaves here with an empty map; the walk below reads order[0] and needs at
    // least one vertex.
    if (n <= 0) {
        vertexMap.resize(0, 0);
        return;
    }

    bool const useNormals = mesh.hasNormals() && !mesh.getNormalsComputed();
    bool const useUVs = useNormals && mesh.hasUVs();
    MeshVertex const* v = mesh.getVertices();
    // A null pointer is how both the sort order and the walk learn that an attribute takes no
    // part.
    MeshNormal const* normals = useNormals ? mesh.getNormals() : nullptr;
    MeshUV const* uvs = useUVs ? mesh.getUVs() : nullptr;

    // The number of groups is not known yet, so the range starts at its upper bound n and is
    // narrowed after the walk.
    Remap map(n, n);
    std::vector<std::int32_t> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);

    progress.subPhase(0.8);
    vxUtil::SMPSort(order.data(), order.data() + n, VertexOrder(v, normals, uvs));
    debugChannel().print("  sorted vertices: %f s\n", watch.clear());

    progress.subPhase(0.2);
    // d counts the groups so far and rep is the first vertex of the current one. If the sorted
    // order is 2, 0, 1 and only 0 equals 2, the map becomes 2 to 0, 0 to 0, 1 to 1, and d ends at
    // 2.
    int d = 1;
    int rep = order[0];
    map.set(rep, 0);
    for (std::size_t k = 1; k < order.size(); ++k) {
        int const i = order[k];
        // Comparing with rep, not with the previous vertex, keeps a tolerance from creeping. With
        // a tolerance of 1 and x at 0, 0.8 and 1.6, the second joins the first, but the third is
        // measured from 0 and starts a new group.
        bool same = checker.equal(v[rep], v[i]);
        if (same && normals)
            same = normals[i].x == normals[rep].x && normals[i].y == normals[rep].y && normals[i].z == normals[rep].z;
        if (same && uvs) same = uvs[i].u == uvs[rep].u && uvs[i].v == uvs[rep].v;
        if (same) {
            map.set(i, d - 1);
        } else {
            map.set(i, d++);
            rep = i;
        }
    }
    debugChannel().print("  initialized remap: %f s\n", watch.clear());

    // Every vertex is alone in its group, so the map would only reorder the vertices. It is
    // dropped for the identity.
    if (d == n) {
        vertexMap.resize(n, n);
        vertexMap.setSequential();
        return;
    }
    map.setRangeSize(d);

    // Every allocation happens in meshRemapVertexArrays before it touches the mesh; what follows
    // rewrites indices in place.
    meshRemapVertexArrays(mesh, map);
    debugChannel().print("  remapped vertices: %f s\n", watch.clear());

    // The notice gets its own copy of the map, because the local one is swapped out to the caller
    // below.
    auto shared = vx::Reference<Remap>(new Remap(map));
    MeshModification mod(mesh, MeshModification::IndicesChanged, MeshRemap(shared, nullptr));
    if (mesh.hasNormals()) {
        mod.normalsModified();
        debugChannel().print("  remapped normals: %f s\n", watch.clear());
    }
    if (mesh.hasUVs()) mod.uvsModified();
    if (mesh.hasColors()) mod.colorsModified();
    for (int a = 0; a < mesh.getNumAttributes(); ++a) {
        MeshAttributes const* attr = mesh.getAttributes(a);
        vxString::CString const& name = attr->getName();
        // The four standard arrays have their own notices above, so only the remaining attributes
        // are reported by name.
        if (name != PointMesh::VerticesName && name != PointMesh::NormalsName && name != PointMesh::UVsName &&
            name != PointMesh::ColorsName)
            mod.vertexAttribsModified(name);
    }
    if (!mesh.getStrips().empty()) {
        mapSequence(mesh.getStrips(), map);
        mod.stripsAndFansModified();
    }
    if (!mesh.getFans().empty()) {
        mapSequence(mesh.getFans(), map);
        mod.stripsAndFansModified();
    }
    // n was read before the arrays were remapped, so it still bounds the old corner indices. A
    // triangle whose corners 3 and 5 were welded now names the same vertex twice.
    MeshTriangle* tris = mesh.getTriangles();
    for (int t = 0; t < mesh.getNumTriangles(); ++t)
        for (int& c : tris[t].v)
            if (c >= 0 && c < n) c = map(c);

    // The swap must follow the last lookup, since map then holds whatever the caller passed in.
    vertexMap.swap(map);
    mesh.modified(mod);
    debugChannel().print("  remapped triangles: %f s\n", watch.clear());
}

void meshCompact(CompactMesh& mesh, vxUtil::Progress& progress, Remap& vertexMap) {
    DefaultMeshVertexEqualityChecker checker;
    meshCompact(mesh, progress, vertexMap, checker);
}

void meshCompact(CompactMesh& mesh, vxUtil::Progress& progress) {
    Remap map;
    meshCompact(mesh, progress, map);
}

} // namespace vxGeom
