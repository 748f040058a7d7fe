// Ear clipping in the plane of the polygon's Newell normal. The corners live in a ring of
// prev / next links; a priority queue holds the ears by shape, each entry stamped with its corner's
// version so that entries made stale by a neighbour's clip are passed over. Only corners that are
// not convex can lie inside an ear, so only they are tested, and they are kept in a uniform grid
// over the polygon's box: an ear looks only at the grid cells its box covers. Cutting a true ear
// never turns a convex corner reflex, so the grid mostly empties as the clipping goes on.

#include "formwork/topology/TriangulatePolygonEars.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <queue>
#include <vector>

namespace vxGeom {

namespace {

using vxLinear::Point;
using vxLinear::Vector;

struct Flat {
    double x, y;
};

// Twice the signed area of (a, b, c): positive when they turn counter-clockwise.
double orient(Flat const& a, Flat const& b, Flat const& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

double squaredDistance(Flat const& a, Flat const& b) {
    double const dx = b.x - a.x, dy = b.y - a.y;
    return dx * dx + dy * dy;
}

class EarClipper {
  public:
    explicit EarClipper(vx::vector<Point> const& polygon) : m_n(int(polygon.size())) {
        project(polygon);
        m_prev.resize(std::size_t(m_n));
        m_next.resize(std::size_t(m_n));
        m_stamp.assign(std::size_t(m_n), 0);
        m_alive.assign(std::size_t(m_n), 1);
        m_blocking.assign(std::size_t(m_n), 0);
        for (int k = 0; k < m_n; ++k) {
            m_prev[std::size_t(k)] = (k + m_n - 1) % m_n;
            m_next[std::size_t(k)] = (k + 1) % m_n;
        }
        int blockers = 0;
        for (int k = 0; k < m_n; ++k)
            if (!convex(k)) {
                m_blocking[std::size_t(k)] = 1;
                ++blockers;
            }
        makeGrid(blockers);
        for (int k = 0; k < m_n; ++k)
            if (m_blocking[std::size_t(k)]) addBlocker(k);
        for (int k = 0; k < m_n; ++k) offer(k);
    }

    void run(vx::vector<int>& triangles) {
        triangles.reserve(std::size_t(3) * std::size_t(m_n - 2));
        int left = m_n;
        int any = 0; // some corner still in the ring
        while (left > 3) {
            int const k = nextEar(any);
            int const p = m_prev[std::size_t(k)], q = m_next[std::size_t(k)];
            emit(triangles, p, k, q);
            m_alive[std::size_t(k)] = 0;
            m_next[std::size_t(p)] = q;
            m_prev[std::size_t(q)] = p;
            any = p;
            --left;
            for (int c : {p, q}) {
                // A corner clipped without being an ear (see nextEar) may leave a neighbour reflex.
                bool const isConvex = convex(c);
                if (m_blocking[std::size_t(c)] == isConvex) {
                    m_blocking[std::size_t(c)] = !isConvex;
                    if (!isConvex) addBlocker(c);
                }
                ++m_stamp[std::size_t(c)];
                offer(c);
            }
        }
        emit(triangles, m_prev[std::size_t(any)], any, m_next[std::size_t(any)]);
    }

  private:
    struct Ear {
        double quality;
        int corner;
        int stamp;
        bool operator<(Ear const& o) const { return quality < o.quality || (quality == o.quality && corner > o.corner); }
    };

    // The corners in the plane through P0 orthogonal to the Newell normal, turning counter-
    // clockwise about it; the tolerance of the turn tests scales with the polygon's size.
    void project(vx::vector<Point> const& polygon) {
        Vector normal;
        double extent = 0.0;
        for (int k = 0; k < m_n; ++k) {
            Point const& a = polygon[std::size_t(k)];
            Point const& b = polygon[std::size_t((k + 1) % m_n)];
            normal.x += (a.y - b.y) * (a.z + b.z);
            normal.y += (a.z - b.z) * (a.x + b.x);
            normal.z += (a.x - b.x) * (a.y + b.y);
            extent = std::max(extent, (a - polygon[0]).length());
        }
        if (!(normal.length() > 0.0)) normal = Vector(0.0, 0.0, 1.0);
        normal.normalize();
        // Any direction in the plane, then the one a quarter turn on.
        Vector u = std::fabs(normal.x) < 0.9 ? vxLinear::cross(normal, Vector(1.0, 0.0, 0.0))
                                            : vxLinear::cross(normal, Vector(0.0, 1.0, 0.0));
        u.normalize();
        Vector const v = vxLinear::cross(normal, u);
        m_flat.reserve(std::size_t(m_n));
        for (Point const& p : polygon) {
            Vector const d = p - polygon[0];
            m_flat.push_back({vxLinear::dot(d, u), vxLinear::dot(d, v)});
        }
        m_tolerance = 1e-12 * extent * extent;
    }

    Flat const& at(int k) const { return m_flat[std::size_t(k)]; }

    bool convex(int k) const {
        return orient(at(m_prev[std::size_t(k)]), at(k), at(m_next[std::size_t(k)])) > m_tolerance;
    }

    // The ear's shape: its area over the sum of its squared sides (largest for an equilateral one).
    double quality(int k) const {
        Flat const& a = at(m_prev[std::size_t(k)]);
        Flat const& b = at(k);
        Flat const& c = at(m_next[std::size_t(k)]);
        double const sides = squaredDistance(a, b) + squaredDistance(b, c) + squaredDistance(c, a);
        return sides > 0.0 ? orient(a, b, c) / sides : 0.0;
    }

    // The grid: about one blocking corner per cell to begin with, square cells over the box.
    void makeGrid(int blockers) {
        double lo[2] = {0.0, 0.0}, hi[2] = {0.0, 0.0};
        for (Flat const& p : m_flat) {
            lo[0] = std::min(lo[0], p.x), hi[0] = std::max(hi[0], p.x);
            lo[1] = std::min(lo[1], p.y), hi[1] = std::max(hi[1], p.y);
        }
        m_gridLo = {lo[0], lo[1]};
        double const w = hi[0] - lo[0], h = hi[1] - lo[1];
        double const area = std::max(w * h, 1e-300);
        double cell = std::sqrt(area / double(std::max(blockers, 1)));
        if (!(cell > 0.0) || !std::isfinite(cell)) cell = std::max({w, h, 1e-300});
        auto cellsAlong = [&](double extent) {
            return int(std::clamp(std::ceil(extent / cell), 1.0, double(kMaxCellsAlong)));
        };
        m_cellsX = cellsAlong(w);
        m_cellsY = cellsAlong(h);
        m_cellW = std::max(w / m_cellsX, 1e-300);
        m_cellH = std::max(h / m_cellsY, 1e-300);
        m_cells.assign(std::size_t(m_cellsX) * std::size_t(m_cellsY), {});
        m_inGrid.assign(std::size_t(m_n), 0);
    }

    int column(double x) const { return std::clamp(int((x - m_gridLo.x) / m_cellW), 0, m_cellsX - 1); }
    int row(double y) const { return std::clamp(int((y - m_gridLo.y) / m_cellH), 0, m_cellsY - 1); }

    void addBlocker(int k) {
        m_blockers.push_back(k);
        if (m_inGrid[std::size_t(k)]) return;
        m_inGrid[std::size_t(k)] = 1;
        m_cells[std::size_t(row(at(k).y)) * std::size_t(m_cellsX) + std::size_t(column(at(k).x))].push_back(k);
    }

    // Whether corner j lies in the ear (a, b, c) of corner k (p and q its neighbours) or on its
    // sides; corners at the very position of one of the ear's own are passed over.
    bool blocks(int j, int p, int k, int q, Flat const& a, Flat const& b, Flat const& c) const {
        if (j == p || j == k || j == q) return false;
        Flat const& x = at(j);
        if ((x.x == a.x && x.y == a.y) || (x.x == b.x && x.y == b.y) || (x.x == c.x && x.y == c.y)) return false;
        return orient(a, b, x) >= -m_tolerance && orient(b, c, x) >= -m_tolerance && orient(c, a, x) >= -m_tolerance;
    }

    // Whether a corner of the blocker lists is still one: not cut and not turned convex.
    bool stillBlocking(int j) const { return m_alive[std::size_t(j)] && m_blocking[std::size_t(j)]; }

    // k is convex and no other corner that is not convex lies in its triangle or on its sides
    // (corners at the very position of one of the triangle's own are passed over).
    bool isEar(int k) {
        if (!convex(k)) return false;
        int const p = m_prev[std::size_t(k)], q = m_next[std::size_t(k)];
        Flat const& a = at(p);
        Flat const& b = at(k);
        Flat const& c = at(q);
        // The triangle's box, widened by the tolerance of the turn tests.
        double const slack = std::sqrt(m_tolerance);
        int const c0 = column(std::min({a.x, b.x, c.x}) - slack), c1 = column(std::max({a.x, b.x, c.x}) + slack);
        int const r0 = row(std::min({a.y, b.y, c.y}) - slack), r1 = row(std::max({a.y, b.y, c.y}) + slack);
        std::size_t const cellsCovered = std::size_t(c1 - c0 + 1) * std::size_t(r1 - r0 + 1);
        // A large ear (late in the clipping, when few blockers are left) asks the list instead of
        // walking cells that are mostly empty.
        if (cellsCovered > m_blockers.size()) {
            std::size_t kept = 0;
            bool ear = true;
            for (std::size_t i = 0; i < m_blockers.size(); ++i) {
                int const j = m_blockers[i];
                if (!stillBlocking(j)) continue;
                m_blockers[kept++] = j;
                if (ear && blocks(j, p, k, q, a, b, c)) ear = false;
            }
            m_blockers.resize(kept);
            return ear;
        }
        for (int r = r0; r <= r1; ++r) {
            // Only the cells of this row that the triangle reaches: its x-range within the row's
            // band (its corners in the band and its sides' crossings of the band's two lines).
            double const y0 = m_gridLo.y + r * m_cellH - slack, y1 = m_gridLo.y + (r + 1) * m_cellH + slack;
            double xlo = DBL_MAX, xhi = -DBL_MAX;
            Flat const* corner[3] = {&a, &b, &c};
            for (int e = 0; e < 3; ++e) {
                Flat const& u = *corner[e];
                Flat const& w = *corner[(e + 1) % 3];
                if (u.y >= y0 && u.y <= y1) xlo = std::min(xlo, u.x), xhi = std::max(xhi, u.x);
                for (double yy : {y0, y1})
                    if ((u.y - yy) * (w.y - yy) <= 0.0 && u.y != w.y) {
                        double const x = u.x + (yy - u.y) * (w.x - u.x) / (w.y - u.y);
                        xlo = std::min(xlo, x), xhi = std::max(xhi, x);
                    }
            }
            if (xlo > xhi) continue;
            int const from = std::max(c0, column(xlo - slack)), to = std::min(c1, column(xhi + slack));
            for (int col = from; col <= to; ++col) {
                std::vector<int>& cell = m_cells[std::size_t(r) * std::size_t(m_cellsX) + std::size_t(col)];
                std::size_t kept = 0;
                bool ear = true;
                for (std::size_t i = 0; i < cell.size(); ++i) {
                    int const j = cell[i];
                    // The cells drop the corners that were cut or turned convex as they are walked.
                    if (!stillBlocking(j)) {
                        m_inGrid[std::size_t(j)] = 0;
                        continue;
                    }
                    cell[kept++] = j;
                    if (ear && blocks(j, p, k, q, a, b, c)) ear = false;
                }
                cell.resize(kept);
                if (!ear) return false;
            }
        }
        return true;
    }

    void offer(int k) {
        if (isEar(k)) m_ears.push({quality(k), k, m_stamp[std::size_t(k)]});
    }

    // The best ear left; without one, the best convex corner, or else a corner of the ring.
    int nextEar(int any) {
        while (!m_ears.empty()) {
            Ear const e = m_ears.top();
            m_ears.pop();
            if (m_alive[std::size_t(e.corner)] && e.stamp == m_stamp[std::size_t(e.corner)]) return e.corner;
        }
        int best = -1;
        double bestQuality = 0.0;
        int k = any;
        do {
            if (convex(k) && (best < 0 || quality(k) > bestQuality)) {
                best = k;
                bestQuality = quality(k);
            }
            k = m_next[std::size_t(k)];
        } while (k != any);
        return best >= 0 ? best : any;
    }

    // The triangle (a, b, c), corners in ring order, starting at its smallest index.
    static void emit(vx::vector<int>& triangles, int a, int b, int c) {
        if (b < a && b < c) {
            triangles.insert(triangles.end(), {b, c, a});
        } else if (c < a && c < b) {
            triangles.insert(triangles.end(), {c, a, b});
        } else {
            triangles.insert(triangles.end(), {a, b, c});
        }
    }

    int m_n;
    std::vector<Flat> m_flat;
    double m_tolerance = 0.0;
    std::vector<int> m_prev, m_next, m_stamp;
    std::vector<char> m_alive, m_blocking;
    // Corners that may lie inside an ear (supersets, cleaned as walked): all of them, and by grid
    // cell.
    static constexpr int kMaxCellsAlong = 2048;
    std::vector<int> m_blockers;
    std::vector<std::vector<int>> m_cells;
    std::vector<char> m_inGrid;
    Flat m_gridLo{0.0, 0.0};
    double m_cellW = 1.0, m_cellH = 1.0;
    int m_cellsX = 1, m_cellsY = 1;
    std::priority_queue<Ear> m_ears;
};

} // namespace

void triangulatePolygonByEars(vx::vector<Point> const& polygon, vx::vector<int>& triangles) {
    triangles.clear();
    if (polygon.size() < 3) return;
    EarClipper(polygon).run(triangles);
}

} // namespace vxGeom
