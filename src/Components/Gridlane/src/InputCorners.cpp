#include "InputCorners.h"

#include <algorithm>
#include <cmath>

#include "ElementAttributeSlots.h"
#include "UntangleQuads.h"

using vxLinear::Point;

namespace {

// A move is refused when a quad at the vertex would end with a smallest corner value below the
// one it had less an allowance, unless it stays at kGoodCorner or above: the allowance is kCornerDrop
// for a quad at kGoodCorner, falling to none for one at kPoorCorner or below, so that the poorest
// quads of the mesh lose nothing.
constexpr double kCornerDrop = 0.05;
constexpr double kGoodCorner = 0.9;
constexpr double kPoorCorner = 0.6;

bool keepsItsCorners(double before, double after) {
    if (!(after > 0.0)) return false;
    if (after >= kGoodCorner) return true;
    double const allowance = kCornerDrop * std::clamp((before - kPoorCorner) / (kGoodCorner - kPoorCorner), 0.0, 1.0);
    return after >= before - allowance;
}
// A target farther than this many mean quad edges from the vertex is not taken.
constexpr double kFarthestMove = 2.0;

double smallestCorner(vx::vector<Point> const& positions, vx::vector<int> const& face) {
    Point p[4];
    for (int k = 0; k < 4; ++k) p[k] = positions[std::size_t(face[std::size_t(k)])];
    double worst = 1.0;
    for (int k = 0; k < 4; ++k) worst = std::min(worst, quadCornerJacobian(p, k));
    return worst;
}

} // namespace

bool inputPointOf(vxGeom::TopoMeshVertex v, InputTriangles const& input, Point& out) {
    if (!v) return false;
    VertexOriginList const* records = getVertexOriginList(v);
    if (!records || records->empty()) return false;
    VertexOriginList const followed = followPosition(*records, v->point(), input);
    Gridlane::SurfacePoint const& r = followed.front().point;
    out = Point(r.x, r.y, r.z);
    return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
}

bool isOnWorkingCurve(vxGeom::TopoMeshVertex v) {
    if (!v || !v->edge()) return true;
    if (v->onBoundary()) return true;
    vxGeom::TopoMeshEdgeVertexIterator it(v);
    for (vxGeom::TopoMeshEdge h = it.get(); h; h = it.next())
        if (!h->twin() || getEdgeCurveType(h) != 0) return true;
    return false;
}

int moveCornersOntoInput(vx::vector<Point>& positions, vx::vector<vx::vector<int>> const& faces,
                         vx::vector<InputCornerTarget> const& targets, double fraction) {
    std::size_t const n = positions.size();
    if (targets.size() != n) return 0;
    // The quads at each vertex, in face order.
    vx::vector<vx::vector<int>> quadsAt(n);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        if (faces[f].size() != 4) return 0;
        for (int i : faces[f]) {
            if (i < 0 || std::size_t(i) >= n) return 0;
            vx::vector<int>& at = quadsAt[std::size_t(i)];
            if (at.empty() || at.back() != int(f)) at.push_back(int(f));
        }
    }
    int moved = 0;
    vx::vector<double> before;
    for (std::size_t i = 0; i < n; ++i) {
        if (!targets[i].movable || quadsAt[i].empty()) continue;
        Point const start = positions[i];
        Point const target = targets[i].at;
        // The mean length of the quad edges at the vertex.
        double edges = 0.0;
        int count = 0;
        for (int f : quadsAt[i]) {
            vx::vector<int> const& q = faces[std::size_t(f)];
            for (int k = 0; k < 4; ++k)
                if (std::size_t(q[std::size_t(k)]) == i) {
                    edges += (positions[std::size_t(q[std::size_t((k + 1) % 4)])] - start).length();
                    edges += (positions[std::size_t(q[std::size_t((k + 3) % 4)])] - start).length();
                    count += 2;
                }
        }
        double const mean = count > 0 ? edges / count : 0.0;
        double const distance = (target - start).length();
        if (!(mean > 0.0) || !(distance > fraction * mean) || distance > kFarthestMove * mean) continue;
        before.clear();
        for (int f : quadsAt[i]) before.push_back(smallestCorner(positions, faces[std::size_t(f)]));
        for (double share : {1.0, 0.5, 0.25}) {
            positions[i] = start + share * (target - start);
            bool fine = true;
            for (std::size_t j = 0; j < quadsAt[i].size() && fine; ++j) {
                double const after = smallestCorner(positions, faces[std::size_t(quadsAt[i][j])]);
                fine = keepsItsCorners(before[j], after);
            }
            if (fine) break;
            positions[i] = start;
        }
        if (!(positions[i] == start)) ++moved;
    }
    return moved;
}
