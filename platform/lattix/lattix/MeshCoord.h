#pragma once
// A point on a triangle mesh: a triangle index and three barycentric weights, weight k belonging to
// corner k of the triangle. The invalid coordinate (nothing found) has triangle -1 and zero weights.

#include "lattix/CompactMesh.h"
#include "lattix/MeshTypes.h"

namespace vxGeom {

class MeshCoord {
  public:
    double weights[3] = {0.0, 0.0, 0.0};
    int triangle = -1;

    MeshCoord() = default;
    MeshCoord(int tri, double w0, double w1, double w2) : weights{w0, w1, w2}, triangle(tri) {}

    bool valid() const { return triangle >= 0; }
    void invalidate() { *this = MeshCoord(); }

    // The weighted sum of the triangle's corner positions, in double precision. Unchecked: the
    // coordinate must be valid and its triangle's corners must index `vertices`.
    vxLinear::Point evaluate(MeshVertex const* vertices, MeshTriangle const* triangles) const {
        MeshTriangle const& t = triangles[triangle];
        vxLinear::Point const a = vertices[t[0]].asPoint();
        vxLinear::Point const b = vertices[t[1]].asPoint();
        vxLinear::Point const c = vertices[t[2]].asPoint();
        return {weights[0] * a.x + weights[1] * b.x + weights[2] * c.x,
                weights[0] * a.y + weights[1] * b.y + weights[2] * c.y,
                weights[0] * a.z + weights[1] * b.z + weights[2] * c.z};
    }
    // The same on a mesh, checked: the origin when the coordinate is invalid or its triangle or a
    // corner lies outside the mesh.
    vxLinear::Point evaluate(CompactMesh const& mesh) const {
        if (triangle < 0 || triangle >= mesh.getNumTriangles()) return {};
        MeshTriangle const& t = mesh.getTriangles()[triangle];
        for (int k = 0; k < 3; ++k)
            if (t[k] < 0 || t[k] >= mesh.getNumVertices()) return {};
        return evaluate(mesh.getVertices(), mesh.getTriangles());
    }

    bool operator==(MeshCoord const& o) const {
        return triangle == o.triangle && weights[0] == o.weights[0] && weights[1] == o.weights[1] &&
               weights[2] == o.weights[2];
    }
};

} // namespace vxGeom
