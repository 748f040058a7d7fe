/*
 * Maps a segment's ends to pixel indices, then visits one pixel per step along the longer axis and
 * reports each through the callback. scanLine must store the segment before the walk, because the
 * walk projects each pixel centre back onto it to get the parameter. Indices are clamped per axis,
 * so a segment outside the grid still visits border pixels.
 */
#include "formwork/planar/LineScanConverter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace vxGeom {

LineScanConverter::LineScanConverter(int width, int height, float border, PixelFn fn, void* user)
    : m_columns(width, border), m_rows(height, border), m_fn(fn), m_user(user) {}

int LineScanConverter::scanLine(MeshVertex const& a, MeshVertex const& b) {
    if (!isValid()) return 0;
    vxLinear::Point const pa(a.x, a.y, 0.0), pb(b.x, b.y, 0.0);
    m_segment = vxLinear::ParamLine::through(pa, pb);

    // Pixel index of a coordinate, rounded away from the other end so the span widens outward;
    // equal coordinates (a zero-length, vertical or horizontal segment) take the nearest pixel.
    auto span = [](float from, float to, SampleAxis const& axis, int& i0, int& i1) {
        // Fractional indices 1.2 to 3.4 give pixels 1 to 4, and the opposite direction gives 4 to
        // 1.
        float const f0 = axis.index(from), f1 = axis.index(to);
        double const r0 = from < to ? std::floor(f0) : (from > to ? std::ceil(f0) : std::round(f0));
        double const r1 = from < to ? std::ceil(f1) : (from > to ? std::floor(f1) : std::round(f1));
        // Clamping comes before the cast, as converting an out-of-range double to int is
        // undefined.
        i0 = int(std::clamp(r0, 0.0, double(axis.last)));
        i1 = int(std::clamp(r1, 0.0, double(axis.last)));
    };
    int x0, x1, y0, y1;
    span(a.x, b.x, m_columns, x0, x1);
    span(a.y, b.y, m_rows, y0, y1);
    return bresenhams(x0, y0, x1, y1);
}

int LineScanConverter::bresenhams(int x0, int y0, int x1, int y1) {
    bool const steep = std::abs(y1 - y0) > std::abs(x1 - x0);
    // Major and minor coordinates of both ends.
    int ma0 = steep ? y0 : x0, mi0 = steep ? x0 : y0;
    int ma1 = steep ? y1 : x1, mi1 = steep ? x1 : y1;
    bool reversed = false;
    // The walk needs an increasing major coordinate. Only the pixel ends swap, not m_segment, so t
    // still runs from a to b and falls during a reversed walk.
    if (ma0 > ma1) {
        std::swap(ma0, ma1);
        std::swap(mi0, mi1);
        reversed = true;
    }
    int const dM = ma1 - ma0, dm = std::abs(mi1 - mi0);
    int const step = mi0 < mi1 ? 1 : -1;
    int e = 0;
    int minor = mi0;
    for (int major = ma0; major <= ma1; ++major) {
        int const column = steep ? minor : major, row = steep ? major : minor;
        vxLinear::Point const p(m_columns.position(column), m_rows.position(row), 0.0);
        // Outward rounding can put a pixel beyond the segment's ends, hence the clamp.
        double const t = double(float(std::clamp(vxLinear::projectParam(p, m_segment), 0.0, 1.0)));
        m_fn(m_user, column, row, t, reversed);
        // Integer error term: the minor coordinate moves once half a pixel has built up. From
        // (0,0) to (5,2), the rows are 0, 0, 1, 1, 2, 2.
        e += 2 * dm;
        if (e >= dM) {
            minor += step;
            e -= 2 * dM;
        }
    }
    return dM + 1;
}

} // namespace vxGeom
