#pragma once
// The closed curve where a plane crosses a closed triangle mesh, as surface locations: the
// sphere-cutting test and benchmark cut along it.

#include <algorithm>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "lattix/CompactMesh.h"
#include "lattix/MeshCoord.h"

namespace curvecut {

using vxGeom::CompactMesh;
using vxGeom::MeshCoord;
using vxGeom::MeshTriangle;
using vxLinear::Vector;

// The closed polyline where the plane n.x = d crosses the mesh, as one location per edge
// crossing (the last repeating the first), walking from triangle to triangle; `length` receives
// its length. The plane must cross the mesh once and pass no vertex.
inline std::deque<MeshCoord> planeSection(CompactMesh const& m, Vector const& n, double d, double& length) {
    auto const side = [&](int v) { return vxLinear::dot(n, Vector(m.getVertices()[v].asPoint())) - d; };
    MeshTriangle const* tris = m.getTriangles();
    std::map<std::pair<int, int>, std::vector<int>> crossed;
    auto const key = [&](int t, int k) {
        int const a = tris[t][k], b = tris[t][(k + 1) % 3];
        return std::make_pair(std::min(a, b), std::max(a, b));
    };
    auto const crosses = [&](int t, int k) { return (side(tris[t][k]) < 0) != (side(tris[t][(k + 1) % 3]) < 0); };
    for (int t = 0; t < m.getNumTriangles(); ++t)
        for (int k = 0; k < 3; ++k)
            if (crosses(t, k)) crossed[key(t, k)].push_back(t);
    auto const at = [&](int t, int k) {
        double const sa = side(tris[t][k]), sb = side(tris[t][(k + 1) % 3]);
        double w[3] = {0, 0, 0};
        w[k] = sb / (sb - sa);
        w[(k + 1) % 3] = sa / (sa - sb);
        return MeshCoord(t, w[0], w[1], w[2]);
    };
    int t0 = -1;
    for (int t = 0; t < m.getNumTriangles() && t0 < 0; ++t)
        for (int k = 0; k < 3; ++k)
            if (crosses(t, k)) t0 = t;
    std::deque<MeshCoord> out;
    int entry = 0;
    while (!crosses(t0, entry)) ++entry;
    out.push_back(at(t0, entry));
    int t = t0;
    for (int steps = 0; steps < m.getNumTriangles(); ++steps) {
        int exit = 0;
        while (exit == entry || !crosses(t, exit)) ++exit;
        out.push_back(at(t, exit));
        std::vector<int> const& pair = crossed.at(key(t, exit));
        int const next = pair[0] == t ? pair[1] : pair[0];
        if (next == t0) break;
        entry = 0;
        while (key(next, entry) != key(t, exit)) ++entry;
        t = next;
    }
    length = 0;
    for (std::size_t i = 1; i < out.size(); ++i)
        length += (out[i].evaluate(m) - out[i - 1].evaluate(m)).length();
    return out;
}

} // namespace curvecut
