#include "formwork/editing/TriangleUtilities.h"

#include <algorithm>

#include "bedrock/StopWatch.h"
#include "formwork/spatial/Predicates.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

void meshTriBoundingBox(MeshVertex const* vertices, MeshTriangle const& triangle, BoundingBox& box) {
    MeshVertex const& a = vertices[triangle[0]];
    MeshVertex const& b = vertices[triangle[1]];
    MeshVertex const& c = vertices[triangle[2]];
    box = BoundingBox(std::min(a.x, std::min(b.x, c.x)), std::min(a.y, std::min(b.y, c.y)),
                      std::min(a.z, std::min(b.z, c.z)), std::max(a.x, std::max(b.x, c.x)),
                      std::max(a.y, std::max(b.y, c.y)), std::max(a.z, std::max(b.z, c.z)));
}

void meshTriBoundingBoxes(MeshVertex const* vertices, MeshTriangle const* triangles, int n, BoundingBox* out) {
    vxOS::StopWatch watch;
    for (int i = 0; i < n; ++i) meshTriBoundingBox(vertices, triangles[i], out[i]);
    debugChannel().print("meshTriBoundingBoxes: %d triangles, %f s\n", n, watch.stop());
}

MeshCoord meshTriClosestPt(float const* vertices, int const* triangles, int triangle, vxLinear::Point const& p) {
    MeshCoord c;
    c.project(reinterpret_cast<MeshVertex const*>(vertices), reinterpret_cast<MeshTriangle const*>(triangles), triangle, p);
    return c;
}

vxLinear::Normal meshTriNormal(float const* vertices, int const* corners) {
    auto corner = [&](int k) {
        float const* p = vertices + 3 * static_cast<long long>(corners[k]);
        return vxLinear::Point(double(p[0]), double(p[1]), double(p[2]));
    };
    return triNormal(corner(0), corner(1), corner(2));
}

} // namespace vxGeom
