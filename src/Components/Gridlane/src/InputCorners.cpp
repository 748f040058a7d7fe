#include "InputCorners.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "ElementAttributeSlots.h"
#include "UntangleQuads.h"
#include "formwork/spatial/Predicates.h"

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

InputNearest::InputNearest(InputTriangles const& input) : m_input(input) {
    int const faces = input.faceCount();
    double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    int known = 0;
    double extent = 0.0;
    for (int f = 0; f < faces; ++f) {
        std::array<Point, 3> const* c = input.corners(f);
        if (!c) continue;
        for (Point const& q : *c) {
            double const x[3] = {q.x, q.y, q.z};
            for (int a = 0; a < 3; ++a) {
                low[a] = known == 0 ? x[a] : std::min(low[a], x[a]);
                high[a] = known == 0 ? x[a] : std::max(high[a], x[a]);
            }
            ++known;
        }
        extent += std::max({((*c)[1] - (*c)[0]).length(), ((*c)[2] - (*c)[1]).length(), ((*c)[0] - (*c)[2]).length()});
    }
    if (known == 0) return;
    // Cells about twice the mean longest side of a triangle, at most 128 a side.
    double cell = 2.0 * extent / (known / 3);
    for (int a = 0; a < 3; ++a) cell = std::max(cell, (high[a] - low[a]) / 128.0);
    if (!(cell > 0.0) || !std::isfinite(cell)) return;
    m_cell = cell;
    m_low = Point(low[0], low[1], low[2]);
    for (int a = 0; a < 3; ++a) m_size[a] = std::max(1, int(std::floor((high[a] - low[a]) / cell)) + 1);
    std::size_t const cells = std::size_t(m_size[0]) * std::size_t(m_size[1]) * std::size_t(m_size[2]);
    vx::vector<int> count(cells + 1, 0);
    auto range = [&](std::array<Point, 3> const& c, int from[3], int to[3]) {
        for (int a = 0; a < 3; ++a) {
            double lo = 0.0, hi = 0.0;
            for (int k = 0; k < 3; ++k) {
                double const x = a == 0 ? c[std::size_t(k)].x : a == 1 ? c[std::size_t(k)].y : c[std::size_t(k)].z;
                lo = k == 0 ? x : std::min(lo, x);
                hi = k == 0 ? x : std::max(hi, x);
            }
            double const base = a == 0 ? m_low.x : a == 1 ? m_low.y : m_low.z;
            from[a] = std::clamp(int(std::floor((lo - base) / m_cell)), 0, m_size[a] - 1);
            to[a] = std::clamp(int(std::floor((hi - base) / m_cell)), 0, m_size[a] - 1);
        }
    };
    auto index = [&](int i, int j, int k) { return (std::size_t(k) * std::size_t(m_size[1]) + std::size_t(j)) * std::size_t(m_size[0]) + std::size_t(i); };
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            m_start.assign(cells + 1, 0);
            for (std::size_t c = 0; c < cells; ++c) m_start[c + 1] = m_start[c] + count[c];
            m_faces.assign(std::size_t(m_start[cells]), -1);
            std::fill(count.begin(), count.end(), 0);
        }
        for (int f = 0; f < faces; ++f) {
            std::array<Point, 3> const* c = input.corners(f);
            if (!c) continue;
            int from[3], to[3];
            range(*c, from, to);
            for (int k = from[2]; k <= to[2]; ++k)
                for (int j = from[1]; j <= to[1]; ++j)
                    for (int i = from[0]; i <= to[0]; ++i) {
                        std::size_t const at = index(i, j, k);
                        if (pass == 1) m_faces[std::size_t(m_start[at] + count[at])] = f;
                        ++count[at];
                    }
        }
    }
}

bool InputNearest::nearest(Point const& p, double reach, Point& out) const {
    if (!(m_cell > 0.0) || !(reach >= 0.0) || !std::isfinite(reach)) return false;
    double const x[3] = {p.x, p.y, p.z}, base[3] = {m_low.x, m_low.y, m_low.z};
    int from[3], to[3];
    for (int a = 0; a < 3; ++a) {
        double const lo = std::floor((x[a] - reach - base[a]) / m_cell), hi = std::floor((x[a] + reach - base[a]) / m_cell);
        if (!(hi >= 0.0) || !(lo <= double(m_size[a] - 1))) return false;
        from[a] = int(std::max(lo, 0.0));
        to[a] = int(std::min(hi, double(m_size[a] - 1)));
    }
    double best = reach * reach;
    bool found = false;
    for (int k = from[2]; k <= to[2]; ++k)
        for (int j = from[1]; j <= to[1]; ++j)
            for (int i = from[0]; i <= to[0]; ++i) {
                std::size_t const at = (std::size_t(k) * std::size_t(m_size[1]) + std::size_t(j)) * std::size_t(m_size[0]) + std::size_t(i);
                for (int e = m_start[at]; e < m_start[at + 1]; ++e) {
                    std::array<Point, 3> const& c = *m_input.corners(m_faces[std::size_t(e)]);
                    Point const q = vxGeom::closestPointOnTriangle(p, c[0], c[1], c[2]);
                    double const d2 = (q - p).length2();
                    if (d2 <= best) {
                        if (found && d2 == best) continue; // the first in cell order on a tie
                        best = d2;
                        out = q;
                        found = true;
                    }
                }
            }
    return found;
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
