/*
 * Tests points, lines and triangles against a clip volume in homogeneous coordinates, where X, Y
 * and Z must each lie between -W and W. Vertices are projected once into an array with a six-bit
 * outcode each, and the combined outcodes settle many inputs before single segments or triangles
 * are examined. Without a callback the evaluators stop at the first visible piece; with one they
 * go on and report pieces to it. Lines are decided by plane crossings, triangles by cutting a
 * polygon in clipTriangle. The per-segment and per-triangle methods index the member vertex array,
 * so it must be filled first.
 */
#include "formwork/spatial/Clip.h"

#include <algorithm>

namespace vxGeom {

namespace Clip {

namespace {

// The plane pair bits of each axis and the negative plane's bit.
constexpr int axisFaces[3] = {3, 12, 48};
// These must match the bits outcode sets: each axis owns two neighbouring bits, the lower one for
// its negative plane.
constexpr int negativeBit[3] = {1, 4, 16};

// Number of axes whose slab the outcode leaves (0 inside, 1 face region, 2 edge, 3 corner) and the
// plane pairs of those axes.
int regionKind(int code, int& faces) {
    // Code 9 (1 + 8, beyond negative X and positive Y) gives kind 2 and faces 15.
    int kind = 0;
    faces = 0;
    for (int a = 0; a < 3; ++a)
        if (code & axisFaces[a]) {
            ++kind;
            faces |= axisFaces[a];
        }
    // For a corner all three axes have to be tried, so the pairs carry no information.
    if (kind == 3) faces = 0;
    return kind;
}

// The point is taken with w = 1, and e[12] to e[15] hold the constant terms. There is no division
// by W, so points with zero or negative W can still be classified and interpolated.
Vertex project(float x, float y, float z, vxLinear::ProjMatrixFlt const& m) {
    float const* e = m.e;
    Vertex v;
    v.X = x * e[0] + y * e[4] + z * e[8] + e[12];
    v.Y = x * e[1] + y * e[5] + z * e[9] + e[13];
    v.Z = x * e[2] + y * e[6] + z * e[10] + e[14];
    v.W = x * e[3] + y * e[7] + z * e[11] + e[15];
    v.outcode = outcode(v.X, v.Y, v.Z, v.W);
    return v;
}

float coordinate(Vertex const& v, int axis) { return axis == 0 ? v.X : (axis == 1 ? v.Y : v.Z); }

HPoint widen(Vertex const& v) { return HPoint{double(v.X), double(v.Y), double(v.Z), double(v.W)}; }

} // namespace

int outcode(float X, float Y, float Z, float W) {
    int code = 0;
    // Strict comparisons make a point on a plane count as inside. The else keeps at most one bit
    // per axis even for negative W, where both conditions can hold; such a point always gets a
    // code other than 0.
    if (X < -W) code |= 1;
    else if (X > W) code |= 2;
    if (Y < -W) code |= 4;
    else if (Y > W) code |= 8;
    if (Z < -W) code |= 16;
    else if (Z > W) code |= 32;
    return code;
}

// The AND of all outcodes keeps only planes that every point is beyond. Crossing therefore means
// just that no single plane rejects the whole set; it does not prove that anything between the
// points is visible.
Result clipVertices(float const* points, int count, vxLinear::ProjMatrixFlt const& matrix) {
    if (count <= 0) return Outside;
    int all = ~0;
    for (int i = 0; i < count; ++i) {
        int const code = project(points[3 * i], points[3 * i + 1], points[3 * i + 2], matrix).outcode;
        if (code == 0) return Inside;
        all &= code;
    }
    return all != 0 ? Outside : Crossing;
}

Result clipVertices(PointMesh const& mesh, vxLinear::ProjMatrixFlt const& matrix) {
    // The cast relies on the vertices being stored as three consecutive floats each.
    return clipVertices(reinterpret_cast<float const*>(mesh.getVertices()), mesh.getNumVertices(), matrix);
}

Result projectVertices(float const* points, int count, vxLinear::ProjMatrixFlt const& matrix, vx::vector<Vertex>& out,
                       bool stopAtInside) {
    out.resize(static_cast<std::size_t>(std::max(count, 0)));
    int all = ~0;
    bool inside = false;
    for (int i = 0; i < count; ++i) {
        Vertex const v = project(points[3 * i], points[3 * i + 1], points[3 * i + 2], matrix);
        out[static_cast<std::size_t>(i)] = v;
        all &= v.outcode;
        if (v.outcode == 0) {
            inside = true;
            if (stopAtInside) {
                // The array is emptied on this early exit, so a caller that asked to stop must not
                // index it after Inside.
                out.clear();
                return Inside;
            }
        }
    }
    if (inside) return Inside;
    // An empty input ends as Outside, because all then still has every bit set.
    return count > 0 && all == 0 ? Crossing : Outside;
}

Result projectVertices(PointMesh const& mesh, vxLinear::ProjMatrixFlt const& matrix, vx::vector<Vertex>& out,
                       bool stopAtInside) {
    return projectVertices(reinterpret_cast<float const*>(mesh.getVertices()), mesh.getNumVertices(), matrix, out,
                           stopAtInside);
}

bool evaluatePoint(float x, float y, float z, vxLinear::ProjMatrixFlt const& matrix) {
    float const p[3] = {x, y, z};
    // For a single point Crossing cannot occur: its code is either 0 (Inside) or itself the
    // nonzero AND (Outside).
    return clipVertices(p, 1, matrix) == Inside;
}

// ---------------------------------------------------------------------------------------------
void LineAlgorithm::setLineFunc(LineFunc func, void* user) {
    m_func = func;
    m_user = user;
    m_segment = -1;
}

bool LineAlgorithm::evaluateStrip(float const* points, int count, vxLinear::ProjMatrixFlt const& matrix) {
    // Stopping early is allowed only without a callback, which needs every vertex projected.
    Result const r = projectVertices(points, count, matrix, m_vertices, m_func == nullptr);
    if (r == Outside) return false;
    if (!m_func && r == Inside) return true;
    bool visible = false;
    for (int i = 1; i < count; ++i) {
        // Set before the call, so that the index is current while the callback runs.
        m_segment = i - 1;
        // evaluateSegment stands first so that it runs even when visible is already true; swapped,
        // the short circuit would skip later segments and their callbacks.
        visible = evaluateSegment(i - 1, i) || visible;
        if (visible && !m_func) break;
    }
    return visible;
}

bool LineAlgorithm::evaluateSegments(float const* points, int count, vxLinear::ProjMatrixFlt const& matrix) {
    Result const r = projectVertices(points, count, matrix, m_vertices, m_func == nullptr);
    if (r == Outside) return false;
    if (!m_func && r == Inside) return true;
    bool visible = false;
    // Points are taken in separate pairs (0,1), (2,3) and so on; with five points the last one has
    // no partner and is ignored.
    for (int i = 1; i < count; i += 2) {
        visible = evaluateSegment(i - 1, i) || visible;
        if (visible && !m_func) break;
    }
    return visible;
}

bool LineAlgorithm::evaluateMesh(CompactMesh const& mesh, vxLinear::ProjMatrixFlt const& matrix) {
    Result const r = projectVertices(mesh, matrix, m_vertices, m_func == nullptr);
    if (r == Outside) return false;
    if (!m_func && r == Inside) return true;
    int const n = mesh.getNumVertices();
    bool visible = false;
    for (int t = 0; t < mesh.getNumTriangles(); ++t) {
        MeshTriangle const& tri = mesh.getTriangles()[t];
        // A triangle with an index outside the vertex array is skipped, as evaluateSegment does
        // not check its indices.
        if (tri[0] < 0 || tri[1] < 0 || tri[2] < 0 || tri[0] >= n || tri[1] >= n || tri[2] >= n) continue;
        bool const edge = evaluateSegment(tri[0], tri[1]) || evaluateSegment(tri[1], tri[2]) ||
                          evaluateSegment(tri[2], tri[0]);
        visible = visible || edge;
        if (visible && !m_func) break;
    }
    return visible;
}

bool LineAlgorithm::evaluateSegment(int i, int j) {
    Vertex const& p = m_vertices[static_cast<std::size_t>(i)];
    Vertex const& q = m_vertices[static_cast<std::size_t>(j)];
    int const a = p.outcode, b = q.outcode;
    // A shared bit means both ends are beyond the same plane, and so is everything between them.
    if (a & b) return false;
    bool visible;
    if (a == 0 || b == 0) {
        visible = true; // an end inside
    } else {
        int fa, fb;
        int const ka = regionKind(a, fa), kb = regionKind(b, fb);
        // The ends share no bit, so equal pairs mean opposite sides of one axis, such as codes 1
        // and 2, with the other two axes in range: the segment passes through the volume. With a
        // callback the normal path is taken so that the segment gets reported.
        if (!m_func && ka == 1 && kb == 1 && fa == fb) return true;
        // The end that leaves the fewest axes is tested, since the segment can enter only through
        // a plane that end is beyond. That end is passed first because intersects takes the
        // plane's sign from its first argument.
        if (ka == 1) visible = intersectsFace(p, q, fa);
        else if (kb == 1) visible = intersectsFace(q, p, fb);
        else if (ka == 2) visible = intersectsEdge(p, q, fa);
        else if (kb == 2) visible = intersectsEdge(q, p, fb);
        else visible = intersectsCorner(p, q);
    }
    // The callback receives the whole segment in its original direction, not the part cut to the
    // volume.
    if (visible && m_func) m_func(m_user, widen(p), widen(q));
    return visible;
}

// Finds where the segment meets the plane coordinate = s * W and checks the other two coordinates
// there. The first vertex must be beyond a plane of this axis. For X from -2 to 2 with W = 1, s is
// -1, d is -4 and t is 0.25, which is X = -1.
bool LineAlgorithm::intersects(Vertex const& p, Vertex const& q, int axis) const {
    float const s = (p.outcode & negativeBit[axis]) ? -1.0f : 1.0f;
    float const pc = coordinate(p, axis), qc = coordinate(q, axis);
    float const d = (pc - qc) - s * (p.W - q.W);
    // Both ends are equally far from the plane, so the segment never reaches it, and the division
    // below would fail.
    if (d == 0.0f) return false;
    float const t = (pc - s * p.W) / d;
    int const a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
    float const f = (1.0f - t) * coordinate(p, a1) + t * coordinate(q, a1);
    float const g = (1.0f - t) * coordinate(p, a2) + t * coordinate(q, a2);
    // The slight widening lets a crossing right on an edge of the volume pass the strict
    // comparisons below. A w of zero or less can satisfy none of them.
    float const w = ((1.0f - t) * p.W + t * q.W) * 1.000001f;
    return -w < f && f < w && -w < g && g < w;
}

bool LineAlgorithm::intersectsFace(Vertex const& p, Vertex const& q, int faces) const {
    return intersects(p, q, faces == 3 ? 0 : (faces == 12 ? 1 : 2));
}

bool LineAlgorithm::intersectsEdge(Vertex const& p, Vertex const& q, int faces) const {
    // 15 is the X and Y pairs, 60 the Y and Z pairs; the remaining case, 51, is X and Z.
    if (faces == 15) return intersects(p, q, 0) || intersects(p, q, 1);
    if (faces == 60) return intersects(p, q, 1) || intersects(p, q, 2);
    return intersects(p, q, 0) || intersects(p, q, 2);
}

bool LineAlgorithm::intersectsCorner(Vertex const& p, Vertex const& q) const {
    return intersects(p, q, 0) || intersects(p, q, 1) || intersects(p, q, 2);
}

// ---------------------------------------------------------------------------------------------
void TriangleAlgorithm::setTriangleFunc(TriangleFunc func, void* user) {
    m_func = func;
    m_user = user;
}

bool TriangleAlgorithm::cullFace(vxLinear::PointFlt const& a, vxLinear::PointFlt const& b, vxLinear::PointFlt const& c) {
    // This is twice the signed area in the xy plane, z ignored: (0,0), (1,0), (0,1) gives 1,
    // counterclockwise. Zero area also counts as counterclockwise.
    float const s = (c.x - b.x) * (a.y - b.y) - (c.y - b.y) * (a.x - b.x);
    bool const ccw = s >= 0.0f;
    m_frontFacing = m_clockwiseFront ? !ccw : ccw;
    // Kept in a member because evaluateTriangle reads it after the callback: a callback that calls
    // cullFace thereby decides whether its triangle counts as visible.
    m_culled = (m_cullFront && m_frontFacing) || (m_cullBack && !m_frontFacing);
    return m_culled;
}

bool TriangleAlgorithm::evaluateMesh(CompactMesh const& mesh, vxLinear::ProjMatrixFlt const& matrix) {
    if (mesh.getNumVertices() < 3) return false;
    BitVector const* selected = m_selectedOnly ? &mesh.getSelectedTriangles() : nullptr;
    Result const r = projectVertices(mesh, matrix, m_vertices, m_func == nullptr);
    if (r == Outside) return false;
    if (!m_func && r == Inside) return true;
    m_meshUVs = mesh.getUVs();
    // Bits 0 to 3 select X, Y, Z and W for interpolation; 0x180 adds bits 7 and 8, the slots where
    // evaluateTriangle stores u and v.
    m_mask = m_meshUVs ? 15 | 0x180 : 15;
    // Cleared of any stop that a callback requested during an earlier call.
    m_continue = true;
    m_triangle = 0;
    int const numTris = mesh.getNumTriangles();
    if (numTris == 0) return false;
    int const n = mesh.getNumVertices();
    bool visible = false;
    for (; m_triangle < numTris && m_continue; ++m_triangle) {
        // The selection may be shorter than the triangle list; triangles past its end count as not
        // selected.
        if (selected && (m_triangle >= selected->size() || !selected->testBit(m_triangle))) continue;
        MeshTriangle const& t = mesh.getTriangles()[m_triangle];
        if (t[0] < 0 || t[1] < 0 || t[2] < 0 || t[0] >= n || t[1] >= n || t[2] >= n) continue;
        visible = evaluateTriangle(t[0], t[1], t[2]) || visible;
        if (visible && !m_func) break;
    }
    return visible;
}

bool TriangleAlgorithm::evaluateTriangle(int i, int j, int k) {
    int const idx[3] = {i, j, k};
    Vertex const* v[3] = {&m_vertices[static_cast<std::size_t>(i)], &m_vertices[static_cast<std::size_t>(j)],
                          &m_vertices[static_cast<std::size_t>(k)]};
    if (v[0]->outcode & v[1]->outcode & v[2]->outcode) return false;
    ClipBox const box;
    ClipPolygon poly;
    poly.count = 3;
    poly.mask = m_mask;
    for (int c = 0; c < 3; ++c) {
        double* x = poly.v[c].c;
        x[0] = v[c]->X;
        x[1] = v[c]->Y;
        x[2] = v[c]->Z;
        x[3] = v[c]->W;
        if (m_meshUVs) {
            x[7] = m_meshUVs[idx[c]].u;
            x[8] = m_meshUVs[idx[c]].v;
        }
    }
    if (clipTriangle(poly, box) == IntersectionOutside) return false;
    if (m_func) {
        auto hp = [&](int c) { return HPoint{poly.v[c].c[0], poly.v[c].c[1], poly.v[c].c[2], poly.v[c].c[3]}; };
        auto uv = [&](int c) { return MeshUV(float(poly.v[c].c[7]), float(poly.v[c].c[8])); };
        // The clipped polygon is handed over as a fan around vertex 0: five vertices give (0,1,2),
        // (0,2,3) and (0,3,4).
        for (int f = 1; f + 1 < poly.count && m_continue; ++f) {
            // The UVs are stored before the call, in the same order as the three points passed to
            // it.
            m_uvs[0] = uv(0);
            m_uvs[1] = uv(f);
            m_uvs[2] = uv(f + 1);
            // A false return ends this fan and also the triangle loop in evaluateMesh.
            m_continue = m_func(m_user, hp(0), hp(f), hp(f + 1));
        }
    }
    return !m_culled;
}

} // namespace Clip

// ---------------------------------------------------------------------------------------------
IntersectionResult clipTriangle(ClipPolygon& polygon, ClipBox const& box) {
    // Planes: coordinate, sign and bound (inside when sign * coordinate - bound * W <= 0).
    struct Plane {
        int k;
        double s, b;
    };
    Plane const planes[6] = {{0, -1, -box.minX}, {0, 1, box.maxX}, {1, -1, -box.minY},
                             {1, 1, box.maxY},   {2, -1, -box.minZ}, {2, 1, box.maxZ}};
    // Positive means outside. For a minX of -1 the value is -X - W, so X = -2 with W = 1 gives 1.
    // Multiplying the bound by W avoids a division.
    auto value = [](ClipVert const& v, Plane const& p) { return p.s * v.c[p.k] - p.b * v.c[3]; };
    int counts[6] = {0, 0, 0, 0, 0, 0};
    bool any = false;
    for (int i = 0; i < polygon.count; ++i)
        for (int p = 0; p < 6; ++p)
            if (value(polygon.v[i], planes[p]) > 0.0) {
                ++counts[p];
                any = true;
            }
    // Nothing to cut: the polygon stays as it was given.
    if (!any) return IntersectionInside;
    for (int p = 0; p < 6; ++p)
        if (counts[p] == polygon.count) {
            polygon.count = 0;
            return IntersectionOutside;
        }

    ClipPolygon scratch;
    scratch.mask = polygon.mask;
    ClipPolygon* in = &polygon;
    ClipPolygon* out = &scratch;
    for (int p = 0; p < 6; ++p) {
        // Cutting only creates points between existing ones, so a plane that had no vertex outside
        // at the start needs no pass later either.
        if (counts[p] == 0) continue;
        out->count = 0;
        int const n = in->count;
        for (int i = 0; i < n; ++i) {
            // The index wraps, so the first vertex is paired with the last and the closing edge is
            // cut too.
            ClipVert const& prev = in->v[(i + n - 1) % n];
            ClipVert const& cur = in->v[i];
            double const ep = value(prev, planes[p]), e = value(cur, planes[p]);
            if ((ep <= 0.0) != (e <= 0.0) && out->count < ClipPolygon::maxVertices) {
                ClipVert& x = out->v[out->count++];
                // Components outside the mask keep prev's values; only the selected ones are
                // interpolated below.
                x = prev;
                // The two values lie on different sides, so the divisor cannot be 0. With ep = 1
                // and e = -3, t is 0.25.
                double const t = ep / (ep - e);
                for (int k = 0; k < 16; ++k)
                    if (polygon.mask & (1 << k)) x.c[k] = prev.c[k] + t * (cur.c[k] - prev.c[k]);
            }
            // Added after the crossing point, which preserves the polygon's winding order.
            if (e <= 0.0 && out->count < ClipPolygon::maxVertices) out->v[out->count++] = cur;
        }
        // Can happen although no single plane had every vertex outside, for instance when a
        // triangle passes by a corner of the box.
        if (out->count == 0) {
            polygon.count = 0;
            return IntersectionOutside;
        }
        std::swap(in, out);
    }
    // Each cut swaps the two buffers, so after an odd number of cuts the result sits in scratch
    // and has to be copied back.
    if (in != &polygon) {
        polygon.count = in->count;
        std::copy(in->v, in->v + in->count, polygon.v);
    }
    return IntersectionClipped;
}

} // namespace vxGeom
