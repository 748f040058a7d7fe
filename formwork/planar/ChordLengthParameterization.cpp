/*
 * Lays texture coordinates over a grid of vertices and converts between even spacing and spacing
 * by 3D edge length. Measuring comes first: it fills one table of running lengths along the rows
 * and one along the columns, and both mapping directions return false until that has succeeded.
 * The forward map blends table entries over the grid cell that holds a coordinate. The inverse map
 * draws each cell as two triangles in chord-length space and recovers the even coordinates in a
 * callback, which gets its target and corner values through members, so two inversions must not
 * overlap on one object.
 */
#include "formwork/planar/ChordLengthParameterization.h"

#include <cfloat>
#include <cmath>

#include "bedrock/Tolerance.h"
#include "formwork/spatial/MeshScanConverter.h"

namespace vxGeom {

namespace {

// The float nearest a range end, moved inside the range when rounding took it outside.
float lowerInside(double v) {
    float f = float(v);
    // Conversion to float rounds to nearest and can land below v; one step up brings the result
    // back into the range.
    if (double(f) < v) f = std::nextafterf(f, FLT_MAX);
    return f;
}
float upperInside(double v) {
    float f = float(v);
    if (double(f) > v) f = std::nextafterf(f, -FLT_MAX);
    return f;
}

float edgeLength(MeshVertex const* v, int a, int b) { return float((v[a].asPoint() - v[b].asPoint()).length()); }

bool isTexCoords(MeshAttributes const& a) { return a.getNumComponents() == 2 && a.getNumElements() > 0; }

} // namespace

bool createUniformParameterization(GridMesh& mesh, vxString::CString const& name, vxLinear::Range2d const& range,
                                   double border) {
    int const C = mesh.getNumColumns(), R = mesh.getNumRows();
    if (C < 2 || R < 2) return false;
    float const umin = lowerInside(range.lo.x), umax = upperInside(range.hi.x);
    float const vmin = lowerInside(range.lo.y), vmax = upperInside(range.hi.y);
    MeshAttributes* uv = mesh.allocAttributes(name, 2);
    if (!uv) return false;
    // The range is divided into the grid's own cells plus border cells on both sides. With 5
    // columns, border 1 and a range of 0 to 1, a cell is 1 / (4 + 2), so the columns run from
    // about 0.167 to 0.833.
    float const insetU = float((double(umax) - double(umin)) / (C - 1 + 2.0 * border) * border);
    float const insetV = float((double(vmax) - double(vmin)) / (R - 1 + 2.0 * border) * border);
    float const ulow = umin + insetU, uhigh = umax - insetU, vlow = vmin + insetV, vhigh = vmax - insetV;
    for (int r = 0; r < R; ++r) {
        float const fv = float(r) / float(R - 1);
        for (int c = 0; c < C; ++c) {
            float const fu = float(c) / float(C - 1);
            float* e = uv->element(mesh.index(r, c));
            e[0] = (1.0f - fu) * ulow + fu * uhigh;
            e[1] = (1.0f - fv) * vlow + fv * vhigh;
        }
    }
    return true;
}

bool ChordLengthParameterization::measureChordLengths(GridMesh const& mesh, vxLinear::Range2d const& range) {
    int const C = mesh.getNumColumns(), R = mesh.getNumRows();
    // Cleared before the size check, so a refused grid also discards an earlier measurement and
    // isMeasured() turns false.
    m_columns = m_rows = 0;
    m_rowParams.clear();
    m_columnParams.clear();
    if (C < 2 || R < 2) return false;
    m_columns = C;
    m_rows = R;
    m_umin = float(range.lo.x);
    m_umax = float(range.hi.x);
    m_vmin = float(range.lo.y);
    m_vmax = float(range.hi.y);
    m_rowParams.assign(std::size_t(R) * std::size_t(C), 0.0f);
    m_columnParams.assign(std::size_t(C) * std::size_t(R), 0.0f);
    MeshVertex const* v = mesh.getVertices();

    // Cumulative lengths along one line of n vertices, normalised when the line has length.
    auto measure = [&](float* params, int n, auto vertexAt) {
        params[0] = 0.0f;
        for (int k = 1; k < n; ++k) params[k] = params[k - 1] + edgeLength(v, vertexAt(k), vertexAt(k - 1));
        float const total = params[n - 1];
        // A line of almost no length keeps its raw sums, which avoids dividing by zero. Otherwise
        // the last entry becomes 1: edges of length 1 and 3 give 0, 0.25, 1.
        if (std::fabs(total) >= vxLinear::epsilonTolFlt) {
            float const inv = 1.0f / total;
            for (int k = 1; k < n; ++k) params[k] *= inv;
        }
    };
    for (int r = 0; r < R; ++r) measure(&m_rowParams[std::size_t(r * C)], C, [&](int c) { return mesh.index(r, c); });
    // This table is stored column after column, so its index is c * R + r, the order columnParam()
    // relies on.
    for (int c = 0; c < C; ++c) measure(&m_columnParams[std::size_t(c * R)], R, [&](int r) { return mesh.index(r, c); });
    return true;
}

bool ChordLengthParameterization::createChordLengthMapping(MeshAttributes const& uniform, MeshAttributes& chord) const {
    if (!isMeasured() || !isTexCoords(uniform) || !isTexCoords(chord) ||
        uniform.getNumElements() != chord.getNumElements())
        return false;
    int const n = uniform.getNumElements();
    // A range without width or height has no cells to interpolate in and would lead to divisions
    // by zero, so the coordinates are copied as they are.
    if (m_umax == m_umin || m_vmax == m_vmin) {
        for (int i = 0; i < n; ++i) {
            chord.element(i)[0] = uniform.element(i)[0];
            chord.element(i)[1] = uniform.element(i)[1];
        }
        return true;
    }
    int const C = m_columns, R = m_rows;
    float const du = m_umax - m_umin, dv = m_vmax - m_vmin;
    float const e = du / float(C - 1), d = dv / float(R - 1);
    for (int i = 0; i < n; ++i) {
        float const u = uniform.element(i)[0], v = uniform.element(i)[1];
        float* out = chord.element(i);
        // Written as a negated "inside" test so that a NaN coordinate also lands here and never
        // reaches the conversion to int below.
        if (!(u >= m_umin && u <= m_umax && v >= m_vmin && v <= m_vmax)) {
            out[0] = (u - m_umin) / du;
            out[1] = (v - m_vmin) / dv;
            continue;
        }
        float m = u - m_umin, nn = v - m_vmin;
        int t = int(m / e);
        // A coordinate on the upper end gives t = C - 1, which has no column to its right. It is
        // moved to the last cell, with m set to the full width so that the weight falls on that
        // cell's far side.
        if (t >= C - 1) {
            t = C - 2;
            m = du;
        }
        int s = int(nn / d);
        if (s >= R - 1) {
            s = R - 2;
            nn = dv;
        }
        // Bilinear weights, with the division by the cell area d * e done once, in the u factors.
        // For e = 0.5, d = 0.25, m = 0.6 and nn = 0.1, the cell is t = 1, s = 0; wu is 3.2 and
        // 0.8, wv is 0.15 and 0.1, and the four products 0.48, 0.32, 0.12 and 0.08 add up to 1.
        float const wu0 = (e - std::fabs(m - float(t) * e)) / (d * e);
        float const wu1 = (e - std::fabs(m - float(t + 1) * e)) / (d * e);
        float const wv0 = d - std::fabs(nn - float(s) * d);
        float const wv1 = d - std::fabs(nn - float(s + 1) * d);
        out[0] = wv0 * wu0 * rowParam(s, t) + wv1 * wu0 * rowParam(s + 1, t) + wv0 * wu1 * rowParam(s, t + 1) +
                 wv1 * wu1 * rowParam(s + 1, t + 1);
        out[1] = wv0 * wu0 * columnParam(s, t) + wv1 * wu0 * columnParam(s + 1, t) + wv0 * wu1 * columnParam(s, t + 1) +
                 wv1 * wu1 * columnParam(s + 1, t + 1);
    }
    return true;
}

bool ChordLengthParameterization::invertChordLengthMapping(int width, int height, float border, MeshAttributes& out) {
    if (!isMeasured() || width < 1 || height < 1) return false;
    // Widened before multiplying, so a large raster cannot overflow int and pass the check.
    if (out.getNumComponents() != 2 || (long long)out.getNumElements() < (long long)width * height) return false;
    MeshScanConverter scan(width, height, border);
    if (!scan.isValid()) return false;
    scan.setPointSampleCB(&ChordLengthParameterization::pointSamplerCB, this);
    m_target = &out;
    m_rasterWidth = width;

    float const A = (m_umax - m_umin) / float(m_columns - 1), B = (m_vmax - m_vmin) / float(m_rows - 1);
    // Returns the vertex in chord-length space and, as a side effect, stores its even coordinates
    // in slot k. The slot must match the vertex's position in the scanTriangle call, because
    // pointSampler() weights the slots in that order.
    auto corner = [&](int k, int r, int c) {
        m_cornerU[k] = m_umin + float(c) * A;
        m_cornerV[k] = m_vmin + float(r) * B;
        return MeshVertex(rowParam(r, c), columnParam(r, c), 1.0f);
    };
    for (int r = 1; r < m_rows; ++r) {
        for (int c = 1; c < m_columns; ++c) {
            MeshVertex const a = corner(0, r - 1, c - 1), b = corner(1, r, c - 1), d = corner(2, r - 1, c);
            scan.scanTriangle(a, b, d);
            // The second triangle shares the last two corners (and their coordinates).
            scan.scanTriangle(corner(0, r, c), b, d);
        }
    }
    m_target = nullptr;
    return true;
}

void ChordLengthParameterization::pointSamplerCB(void* self, int x, int y, float a, float b) {
    static_cast<ChordLengthParameterization*>(self)->pointSampler(x, y, a, b);
}

void ChordLengthParameterization::pointSampler(int x, int y, float a, float b) {
    // Samples are stored row by row. The index is not checked here, so x and y must lie within the
    // raster whose size was compared with the target's element count.
    float* e = m_target->element(x + y * m_rasterWidth);
    // a and b are the weights of corners 1 and 2; corner 0 takes the rest, so the weights sum to
    // 1.
    float const w0 = 1.0f - a - b;
    e[0] = w0 * m_cornerU[0] + a * m_cornerU[1] + b * m_cornerU[2];
    e[1] = w0 * m_cornerV[0] + a * m_cornerV[1] + b * m_cornerV[2];
}

// Works straight from the mesh, without a prior measurement, and leaves the sums unnormalised. A
// grid with a single column has no row edges, so longestRow stays 0, and likewise longestColumn
// for a single row.
void measureMaximumChordLengths(GridMesh const& mesh, float& longestRow, float& longestColumn) {
    longestRow = longestColumn = 0.0f;
    int const C = mesh.getNumColumns(), R = mesh.getNumRows();
    MeshVertex const* v = mesh.getVertices();
    for (int r = 0; r < R; ++r) {
        float sum = 0.0f;
        for (int c = 1; c < C; ++c) sum += edgeLength(v, mesh.index(r, c), mesh.index(r, c - 1));
        if (sum > longestRow) longestRow = sum;
    }
    for (int c = 0; c < C; ++c) {
        float sum = 0.0f;
        for (int r = 1; r < R; ++r) sum += edgeLength(v, mesh.index(r, c), mesh.index(r - 1, c));
        if (sum > longestColumn) longestColumn = sum;
    }
}

} // namespace vxGeom
