#include "formwork/planar/LineScanConverter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace vxGeom {

LineScanConverter::LineScanConverter(int width, int height, float border, PixelFn fn, void* user)
    : m_fn(fn), m_user(user) {
    float const columnSpan = float(width - 1) + 2.0f * border;
    float const rowSpan = float(height - 1) + 2.0f * border;
    m_valid = width >= 1 && height >= 1 && columnSpan > 0.0f && rowSpan > 0.0f && std::isfinite(columnSpan) &&
              std::isfinite(rowSpan);
    if (!m_valid) return;
    m_lastColumn = width - 1;
    m_lastRow = height - 1;
    m_sx = 1.0f / columnSpan;
    m_sy = 1.0f / rowSpan;
    m_ox = m_sx * border;
    m_oy = m_sy * border;
}

int LineScanConverter::scanLine(MeshVertex const& a, MeshVertex const& b) {
    if (!isValid()) return 0;
    vxLinear::Point const pa(a.x, a.y, 0.0), pb(b.x, b.y, 0.0);
    m_segment = vxLinear::ParamLine::through(pa, pb);

    // Pixel index of a coordinate, rounded away from the other end so the span widens outward;
    // equal coordinates (a zero-length, vertical or horizontal segment) take the nearest pixel.
    auto span = [](float from, float to, float step, float offset, int last, int& i0, int& i1) {
        float const f0 = (from - offset) / step, f1 = (to - offset) / step;
        double const r0 = from < to ? std::floor(f0) : (from > to ? std::ceil(f0) : std::round(f0));
        double const r1 = from < to ? std::ceil(f1) : (from > to ? std::floor(f1) : std::round(f1));
        i0 = int(std::clamp(r0, 0.0, double(last)));
        i1 = int(std::clamp(r1, 0.0, double(last)));
    };
    int x0, x1, y0, y1;
    span(a.x, b.x, m_sx, m_ox, m_lastColumn, x0, x1);
    span(a.y, b.y, m_sy, m_oy, m_lastRow, y0, y1);
    return bresenhams(x0, y0, x1, y1);
}

int LineScanConverter::bresenhams(int x0, int y0, int x1, int y1) {
    bool const steep = std::abs(y1 - y0) > std::abs(x1 - x0);
    // Major and minor coordinates of both ends.
    int ma0 = steep ? y0 : x0, mi0 = steep ? x0 : y0;
    int ma1 = steep ? y1 : x1, mi1 = steep ? x1 : y1;
    bool reversed = false;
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
        vxLinear::Point const p(column * m_sx + m_ox, row * m_sy + m_oy, 0.0);
        double const t = double(float(std::clamp(vxLinear::projectParam(p, m_segment), 0.0, 1.0)));
        m_fn(m_user, column, row, t, reversed);
        e += 2 * dm;
        if (e >= dM) {
            minor += step;
            e -= 2 * dM;
        }
    }
    return dM + 1;
}

} // namespace vxGeom
