#include "lattix/Frustum.h"

namespace vxGeom {

namespace {
constexpr int kFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
}

Frustum::Frustum(vxLinear::Point const (&c)[8]) {
    for (int i = 0; i < 8; ++i) corners[i] = c[i];
    updatePlanes();
}

void Frustum::updatePlanes() {
    vxLinear::Point centre;
    for (auto const& c : corners) centre += c;
    centre /= 8.0;
    for (int f = 0; f < 6; ++f) {
        vxLinear::Point const& a = corners[kFaces[f][0]];
        vxLinear::Point const& b = corners[kFaces[f][1]];
        vxLinear::Point const& c = corners[kFaces[f][2]];
        vxLinear::Point const& d = corners[kFaces[f][3]];
        // The diagonals' cross product: the face's normal even when two neighbouring corners
        // coincide (a side face of a pyramid).
        vxLinear::Vector n = vxLinear::cross(c - a, d - b);
        // Away from the centre: the centre lies on the negative side.
        if (vxLinear::dot(centre - a, n) > 0.0) n = -n;
        m_planes[f] = vxLinear::Plane(a, vxLinear::Normal(n));
    }
}

vxLinear::Point Frustum::nearCenter() const {
    return (corners[0] + corners[1] + corners[2] + corners[3]) / 4.0;
}

vxLinear::Point Frustum::farCenter() const {
    return (corners[4] + corners[5] + corners[6] + corners[7]) / 4.0;
}

vxLinear::Vector Frustum::getVector() const { return (farCenter() - nearCenter()).normalized(); }

} // namespace vxGeom
