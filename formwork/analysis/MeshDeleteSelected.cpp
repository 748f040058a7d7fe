/*
 * Removes triangles, and vertices that nothing uses any more, from a compact mesh by building
 * old-to-new index maps and applying them to its arrays. The member operator is the core and works
 * by the selections stored in the mesh. The free functions swap the caller's selections out, put
 * private ones in, run the operator and carry the caller's bits over to the new numbering. When
 * only loose vertices go, a separate path remaps the vertex arrays and corners itself.
 */
#include "formwork/analysis/MeshDeleteSelected.h"

#include <algorithm>

#include "bedrock/StopWatch.h"
#include "formwork/analysis/MeshSelect.h"
#include "formwork/analysis/VertexArrays.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

namespace {

// Bit i of `bits` for i below n, clear beyond the bit set's size, in a bit set of exactly n bits.
BitVector fitted(BitVector const& bits, int n) {
    BitVector out(bits);
    out.resize(n);
    return out;
}

// Selection bits carried across a deletion: survivors keep theirs.
BitVector remapped(BitVector const& bits, Remap const& map) {
    BitVector out;
    // An empty selection stays empty. Otherwise, with element 2 of 5 deleted the map reads 0, 1,
    // -1, 2, 3, so bits 1 and 3 come back as bits 1 and 2 in a set of 4.
    if (bits.empty()) return out;
    out.resize(map.getRangeSize());
    int const end = std::min(bits.size(), map.getDomainSize());
    for (int i = 0; i < end; ++i)
        if (bits.testBit(i) && map.get(i) >= 0) out.setBit(map.get(i));
    return out;
}

// Deletes on private selections: `own` triangles and, when `vertices` is given, those vertices
// (else the corners of the deleted triangles) that no remaining triangle uses. The caller's
// selections come back remapped. Needs at least one triangle set in `own`.
vx::Reference<Remap> deletePrivately(CompactMesh& mesh, BitVector own, BitVector const* vertices) {
    Remap triangleMap;
    // Built before `own` is swapped away, because the deletion below hands back only its vertex
    // map and the caller's triangle bits need a map too.
    triangleMap.setDeleteMap(own);
    BitVector callerVertices, callerTriangles;
    // Leaves the mesh with empty selections, so the caller's own bits cannot add anything to the
    // deletion.
    callerVertices.swap(mesh.getSelectedVertices());
    callerTriangles.swap(mesh.getSelectedTriangles());
    mesh.getSelectedTriangles().swap(own);
    if (vertices) {
        BitVector v = fitted(*vertices, mesh.getNumVertices());
        mesh.getSelectedVertices().swap(v);
    } else {
        meshSelectVerticesFromTriangles(mesh);
    }
    MeshDeleteSelected del(mesh);
    del();
    vx::Reference<Remap> vertexMap = del.getVertexMap();
    BitVector v = remapped(callerVertices, *vertexMap);
    BitVector t = remapped(callerTriangles, triangleMap);
    // Put back only now because the deletion empties both selections; observers see them empty
    // during its notice.
    mesh.getSelectedVertices().swap(v);
    mesh.getSelectedTriangles().swap(t);
    return vertexMap;
}

} // namespace

vx::Reference<Remap> meshDeleteTriangles(CompactMesh& mesh, BitVector const& triangles) {
    BitVector own = fitted(triangles, mesh.getNumTriangles());
    if (own.count() == 0) return {};
    return deletePrivately(mesh, std::move(own), nullptr);
}

vx::Reference<Remap> meshDeleteElements(CompactMesh& mesh, BitVector const& triangles, BitVector const& vertices) {
    BitVector own = fitted(triangles, mesh.getNumTriangles());
    if (own.count() > 0) return deletePrivately(mesh, std::move(own), &vertices);

    // No triangle goes: only the listed vertices that no triangle uses.
    int const numVerts = mesh.getNumVertices();
    BitVector gone = fitted(vertices, numVerts);
    MeshTriangle const* tris = mesh.getTriangles();
    // A listed vertex goes only if no triangle mentions it: with 4 and 6 listed and a triangle (1,
    // 4, 5), just 6 is deleted.
    for (int t = 0; t < mesh.getNumTriangles(); ++t)
        for (int c : tris[t].v)
            if (c >= 0 && c < numVerts) gone.clearBit(c);
    vx::Reference<Remap> vertexMap(new Remap);
    vertexMap->setDeleteMap(gone);
    if (gone.count() == 0) return vertexMap;
    BitVector callerVertices = remapped(mesh.getSelectedVertices(), *vertexMap);
    meshRemapVertexArrays(mesh, *vertexMap);
    MeshTriangle* wtris = mesh.getTriangles();
    // `numVerts` is still the count from before the deletion, which is the range the map covers;
    // corners outside it become -1.
    for (int t = 0; t < mesh.getNumTriangles(); ++t)
        for (int& c : wtris[t].v) c = (c >= 0 && c < numVerts) ? vertexMap->get(c) : -1;
    mesh.getSelectedVertices().swap(callerVertices);
    // The triangle map stays empty because triangles keep their numbers; their selection needs no
    // change either.
    MeshModification mod(mesh, MeshModification::IndicesChanged, MeshRemap(vertexMap, {}));
    mod.normalsValid().uvsValid().colorsValid();
    mesh.modified(mod);
    return vertexMap;
}

void meshSelectVerticesFromTriangles(CompactMesh& mesh) {
    meshSelectCorners(mesh, mesh.getSelectedTriangles(), mesh.getSelectedVertices());
}

void MeshDeleteSelected::operator()(MeshAdjTris const& /*adjacency*/, vx::vector<int> const& triangles) {
    int const numTris = m_mesh.getNumTriangles();
    m_mesh.getSelectedVertices().resize(m_mesh.getNumVertices());
    BitVector& tsel = m_mesh.getSelectedTriangles();
    tsel.resize(numTris);
    for (int t : triangles)
        if (t >= 0 && t < numTris) tsel.setBit(t);
    meshSelectVerticesFromTriangles(m_mesh);
    (*this)();
}

void MeshDeleteSelected::operator()() {
    int const numTris = m_mesh.getNumTriangles();
    int const numVerts = m_mesh.getNumVertices();
    BitVector const triDeleted = fitted(m_mesh.getSelectedTriangles(), numTris);
    // Leaves the selections as they are and keeps the vertex map of an earlier deletion.
    if (triDeleted.count() == 0) return;

    vxOS::StopWatch watch;
    BitVector const& vsel = m_mesh.getSelectedVertices();
    // Starts from every selected vertex and takes back each corner of a remaining triangle. With
    // (0, 1, 2) deleted, (2, 1, 3) kept and 0, 1 and 2 selected, only vertex 0 goes.
    BitVector vertDeleted = fitted(vsel, numVerts);
    MeshTriangle* tris = m_mesh.getTriangles();
    for (int t = 0; t < numTris; ++t) {
        if (triDeleted.testBit(t)) continue;
        for (int c : tris[t].v)
            if (c >= 0 && c < numVerts) vertDeleted.clearBit(c);
    }
    if (triDeleted.count() == numTris)
        debugChannel().print("meshDeleteSelected:  deleting all vertices(%d) and triangles(%d)\n", numVerts, numTris);
    else
        debugChannel().print("meshDeleteSelected:  vertices %d(%d)  triangles %d(%d)\n", vsel.count(), numVerts,
                             triDeleted.count(), numTris);

    // Everything that allocates comes first.
    vx::Reference<Remap> vertexMap(new Remap);
    vertexMap->setDeleteMap(vertDeleted);
    vx::Reference<Remap> triangleMap(new Remap);
    triangleMap->setDeleteMap(triDeleted);

    meshRemapVertexArrays(m_mesh, *vertexMap);
    debugChannel().print("  delete vertices: %f s\n", watch.clear());

    // Triangles and their normals in place: a survivor's new index never exceeds its old one.
    MeshNormal* triNormals = m_mesh.getTriangleNormals();
    Remap const& tmap = *triangleMap;
    Remap const& vmap = *vertexMap;
    for (int t = 0; t < numTris; ++t) {
        int const u = tmap(t);
        if (u < 0) continue;
        MeshTriangle tri = tris[t];
        for (int& c : tri.v) c = (c >= 0 && c < numVerts) ? vmap(c) : -1;
        tris[u] = tri;
        if (triNormals) triNormals[u] = triNormals[t];
    }
    m_mesh.setNumTriangles(tmap.getRangeSize());
    debugChannel().print("  delete triangles: %f s\n", watch.clear());

    // The old bits would mark the wrong elements under the new numbering, so they are dropped
    // before the observers are told.
    m_mesh.getSelectedVertices().resize(0);
    m_mesh.getSelectedTriangles().resize(0);
    m_vertexMap = vertexMap;

    MeshModification mod(m_mesh, MeshModification::IndicesChanged, MeshRemap(vertexMap, triangleMap));
    mod.normalsValid().uvsValid().colorsValid();
    m_mesh.modified(mod);
}

} // namespace vxGeom
