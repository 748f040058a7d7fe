#include "formwork/spatial/MeshCoordInterpolate.h"

#include "bedrock/Containers.h"
#include "formwork/topology/MeshTwin.h"
#include "lattix/TopoMesh.h"
#include "lattix/TopoMeshCoord.h"

namespace vxGeom {

namespace {

// Whether c names a triangle of the mesh whose corners and the adjacency know.
bool usable(CompactMesh const& mesh, MeshAdjTris const& adjacency, MeshCoord const& c) {
    if (c.triangle < 0 || c.triangle >= mesh.getNumTriangles()) return false;
    MeshTriangle const& t = mesh.getTriangles()[c.triangle];
    for (int k = 0; k < 3; ++k)
        if (t[k] < 0 || t[k] >= mesh.getNumVertices() || t[k] >= adjacency.numVertices()) return false;
    return true;
}

// The half-edge copy of the triangles around a few corners, with the maps back to the mesh.
class LocalPatch {
  public:
    LocalPatch(CompactMesh const& mesh, MeshAdjTris const& adjacency) : m_mesh(mesh), m_adjacency(adjacency) {}

    // Enters every triangle incident to a corner of triangle t.
    void collect(int t) {
        MeshTriangle const& tri = m_mesh.getTriangles()[t];
        for (int k = 0; k < 3; ++k) {
            int const v = tri[k];
            int const* around = m_adjacency.triIndices(v);
            for (int i = 0, n = m_adjacency.numTris(v); i < n; ++i)
                if (around[i] >= 0 && around[i] < m_mesh.getNumTriangles()) m_faces.emplace(around[i], TopoMeshFace());
        }
    }

    // Builds the patch's faces in ascending triangle order and twins them.
    void build() {
        MeshVertex const* vertices = m_mesh.getVertices();
        for (auto& [t, face] : m_faces) {
            MeshTriangle const& tri = m_mesh.getTriangles()[t];
            TopoMeshVertex corners[3];
            for (int k = 0; k < 3; ++k) {
                TopoMeshVertex& v = m_vertices[tri[k]];
                if (!v) v = m_topo.allocVertex(vertices[tri[k]].asPoint());
                corners[k] = v;
            }
            face = m_topo.allocTriangle(corners[0], corners[1], corners[2]);
        }
        meshTwin(m_topo);
    }

    // The location c as a classified point of the patch.
    TopoMeshPoint point(MeshCoord const& c, double tolerance) const {
        auto const it = m_faces.find(c.triangle);
        TopoMeshCoord const coord(it != m_faces.end() ? it->second : TopoMeshFace(), c.weights[0], c.weights[1],
                                  c.weights[2]);
        return TopoMeshPoint(coord, tolerance);
    }

    // The triangle a face was made from, or -1.
    int triangleOf(TopoMeshFace f) const {
        if (!f) return -1;
        for (auto const& [t, face] : m_faces)
            if (face == f) return t;
        return -1;
    }

  private:
    CompactMesh const& m_mesh;
    MeshAdjTris const& m_adjacency;
    TopoMesh m_topo;
    vx::map<int, TopoMeshVertex> m_vertices;
    vx::map<int, TopoMeshFace> m_faces;
};

} // namespace

MeshCoord meshCoordInterpolate(CompactMesh const& mesh, MeshAdjTris const& adjacency, double a, MeshCoord const& c1,
                               double b, MeshCoord const& c2, double tolerance) {
    MeshCoord result;
    if (!usable(mesh, adjacency, c1) || !usable(mesh, adjacency, c2)) return result;
    MeshVertex const* vertices = mesh.getVertices();
    MeshTriangle const* triangles = mesh.getTriangles();
    vxLinear::Point const p1 = c1.evaluate(vertices, triangles);
    vxLinear::Point const p2 = c2.evaluate(vertices, triangles);
    vxLinear::Point const r(a * p1.x + b * p2.x, a * p1.y + b * p2.y, a * p1.z + b * p2.z);

    LocalPatch patch(mesh, adjacency);
    patch.collect(c1.triangle);
    patch.collect(c2.triangle);
    patch.build();
    TopoMeshPoint const q1 = patch.point(c1, tolerance);
    TopoMeshPoint const q2 = patch.point(c2, tolerance);
    int const shared = patch.triangleOf(q1.adjacent(q2));
    if (shared >= 0) result.setFromPoint(vertices, triangles, shared, r);
    return result;
}

} // namespace vxGeom
