/*
 * Finds the grid samples covered by a triangle in the unit square. scanTriangle rejects triangles
 * that cannot touch the square, reduces the rest to a clamped rectangle of rows and columns, and
 * hands each row to scanSpan, which tests samples one by one and reports hits through the point
 * callback. The callbacks must be set before scanning.
 */
#include "formwork/spatial/MeshScanConverter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "formwork/spatial/Predicates.h"

namespace vxGeom {

namespace {

// Lower first by y, then by x.
bool higher(MeshVertex const& p, MeshVertex const& q) { return p.y > q.y || (p.y == q.y && p.x > q.x); }

} // namespace

MeshScanConverter::MeshScanConverter(int width, int height, float border)
    : m_columns(width, border), m_rows(height, border) {}

int MeshScanConverter::scanTriangle(MeshVertex const& a, MeshVertex const& b, MeshVertex const& c) {
    if (!isValid() || !m_pointFn) return 0;
    MeshVertex s[3] = {a, b, c};
    // Three compare-and-swap steps fully sort three corners, so s[0].y and s[2].y are the lowest
    // and highest y used below. The original a, b, c stay unsorted, which keeps the reported
    // weights tied to the caller's corner order.
    if (higher(s[0], s[1])) std::swap(s[0], s[1]);
    if (higher(s[1], s[2])) std::swap(s[1], s[2]);
    if (higher(s[0], s[1])) std::swap(s[0], s[1]);
    float const minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    if (s[0].y > 1.0f || s[2].y < 0.0f || minX > 1.0f || maxX < 0.0f) return 0;
    for (int i = 0; i < 3; ++i) {
        m_sorted[2 * i] = s[i].x;
        m_sorted[2 * i + 1] = s[i].y;
    }

    // The sample rectangle that can hold the triangle: positions turned into (fractional) sample
    // indices through the grid's own step and offset, widened outward to whole samples.
    int const firstRow = std::max(0, int(std::floor(m_rows.index(s[0].y))));
    int const lastRow = std::min(m_rows.last, int(std::ceil(m_rows.index(s[2].y))));
    // With 5 columns and border 0 the step is 0.25: minX 0.3 gives index 1.2 and first column 1,
    // maxX 0.6 gives 2.4 and last column 3.
    int const firstColumn = std::max(0, int(std::floor(m_columns.index(minX))));
    int const lastColumn = std::min(m_columns.last, int(std::ceil(m_columns.index(maxX))));
    if (m_triangleFn) m_triangleFn(m_triangleUser, lastColumn - firstColumn + 1, lastRow - firstRow + 1);

    int count = 0;
    for (int row = firstRow; row <= lastRow; ++row) count += scanSpan(a, b, c, firstColumn, lastColumn, row);
    return count;
}

int MeshScanConverter::scanSpan(MeshVertex const& a, MeshVertex const& b, MeshVertex const& c, int first, int last,
                                int row) {
    vxLinear::Point2Flt const pa(a.x, a.y), pb(b.x, b.y), pc(c.x, c.y);
    float const v = sampleV(row);
    int count = 0;
    for (int i = first; i <= last; ++i) {
        float s = 0.0f, t = 0.0f;   // s along c - a, t along b - a
        if (isPointInTriangleDefinitive(vxLinear::Point2Flt(sampleU(i), v), pa, pb, pc, s, t)) {
            // The weights are swapped on purpose: t belongs to b and s to c, and the callback
            // expects the weight of b first.
            m_pointFn(m_pointUser, i, row, t, s);
            ++count;
        } else if (count > 0) {
            // A triangle is convex, so its samples in one row form a single run; the first miss
            // after a hit ends the row.
            break;
        }
    }
    return count;
}

} // namespace vxGeom
