#pragma once
// Line meshes generated in code for the line proximity and line topology tests and benchmarks:
// closed loops given as point lists, one line strip and one closed ring of segments per loop.

#include <cmath>
#include <vector>

#include "bedrock/Linear.h"
#include "lattix/CompactMesh.h"

namespace spatialtest {

using Loop = std::vector<vxLinear::Point>;

// One strip per loop (vertices numbered loop after loop) and the segments of each loop, closing
// segment included, in loop order.
inline vxGeom::CompactMesh makeLineMesh(std::vector<Loop> const& loops) {
    vxGeom::CompactMesh mesh;
    std::vector<vxGeom::MeshVertex> vertices;
    std::vector<std::vector<int>> strips;
    std::vector<vxGeom::MeshLine> lines;
    for (Loop const& loop : loops) {
        int const first = static_cast<int>(vertices.size());
        int const n = static_cast<int>(loop.size());
        std::vector<int> strip;
        for (int k = 0; k < n; ++k) {
            vertices.emplace_back(loop[static_cast<std::size_t>(k)]);
            strip.push_back(first + k);
        }
        for (int k = 0; k < n && n > 1; ++k) lines.emplace_back(first + k, first + (k + 1) % n);
        strips.push_back(strip);
    }
    mesh.copyVertices(vertices.data(), static_cast<int>(vertices.size()));
    mesh.getLineStrips().assign(strips);
    mesh.setNumLines(static_cast<int>(lines.size()));
    for (std::size_t i = 0; i < lines.size(); ++i) mesh.getLines()[i] = lines[i];
    return mesh;
}

// A circle of radius r about the z axis at height z, n samples counter-clockwise from angle phase
// (clockwise when cw).
inline Loop makeCircle(double r, int n, bool cw = false, double phase = 0.0, double z = 0.0) {
    Loop loop;
    for (int k = 0; k < n; ++k) {
        double const a = phase + (cw ? -1.0 : 1.0) * 2.0 * M_PI * k / n;
        loop.emplace_back(r * std::cos(a), r * std::sin(a), z);
    }
    return loop;
}

// The boundary of the rectangle [x0, x1] x [y0, y1] in the plane z = 0, sampled every `step`
// (about), counter-clockwise from (x0, y0) (clockwise when cw).
inline Loop makeRectangle(double x0, double y0, double x1, double y1, double step, bool cw = false) {
    vxLinear::Point const corners[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
    Loop loop;
    for (int s = 0; s < 4; ++s) {
        vxLinear::Point const a = corners[s], b = corners[(s + 1) % 4];
        int const m = std::max(1, static_cast<int>(std::lround(vxLinear::distance(a, b) / step)));
        for (int k = 0; k < m; ++k) loop.push_back(vxLinear::lerp(a, b, double(k) / m));
    }
    if (cw) std::reverse(loop.begin() + 1, loop.end());
    return loop;
}

} // namespace spatialtest
