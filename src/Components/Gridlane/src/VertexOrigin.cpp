/*
 * Keeps, for vertices of the working mesh, heap-allocated lists of origin records that tie them to
 * input faces, and rebuilds those lists as vertices are inserted or moved. The setters read the
 * neighbours' lists, build a fresh list and hand it to replaceVertexOriginList, which stores it on
 * the vertex and frees the old one. Some setters first check a process-wide switch, others work
 * regardless of it. Separately, InputTriangles collects triangle corner positions from the records
 * of a mesh, and followPosition uses that table to slide records along their own faces towards a
 * new position.
 */
#include "VertexOrigin.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <memory>
#include <tuple>

#include "Diagnostics.h"
#include "Log.h"
#include "formwork/spatial/Predicates.h"

namespace {

// Plain loads and stores: the flag is only read and written on the pipeline's thread, the atomic
// merely keeps a stray reader elsewhere well defined.
std::atomic<bool> g_vertexOriginInfo{false};

VertexOrigin blend(VertexOrigin const& s, VertexOrigin const& r, float t) {
    // The weight of s is computed in single precision; both products and their sum in double.
    double const ws = double(1.0f - t);
    double const wr = double(t);
    VertexOrigin o;
    o.point.face = s.point.face;
    o.point.u = ws * s.point.u + wr * r.point.u;
    o.point.v = ws * s.point.v + wr * r.point.v;
    o.point.x = ws * s.point.x + wr * r.point.x;
    o.point.y = ws * s.point.y + wr * r.point.y;
    o.point.z = ws * s.point.z + wr * r.point.z;
    o.marked = s.marked && r.marked;
    return o;
}

// The result points into the list, so it is valid only until that list is changed or freed.
VertexOrigin const* firstOnFace(VertexOriginList const& list, int face) {
    for (VertexOrigin const& r : list)
        if (r.point.face == face) return &r;
    return nullptr;
}

// The caller owns the returned list; here it is passed straight on to replaceVertexOriginList.
VertexOriginList* singleRecord(int face, double u, double v, vxLinear::Point const& position) {
    return new VertexOriginList(1, originRecord(face, u, v, position));
}

// Reports a vertex that does not lie on the segment it is said to split.
void reportNotOnSegment(vxGeom::TopoMeshVertex v, vxGeom::TopoMeshVertex a, vxGeom::TopoMeshVertex b) {
    // The two single points are overwritten by each report, so they describe the latest one, while
    // b's position is appended to those already gathered.
    DiagnosticRecord* const record = DiagnosticRecord::instance();
    record->problemPoint = v->point();
    record->endPoint = a->point();
    record->regionPoints.push_back(b->point());
    logMessage("setVertexOrigin should input colinear vertices!\n");
}

} // namespace

// The marked flag is not set here and keeps its default of false.
VertexOrigin originRecord(int face, double u, double v, vxLinear::Point const& at) {
    VertexOrigin o;
    o.point.face = face;
    o.point.u = u;
    o.point.v = v;
    o.point.x = at.x;
    o.point.y = at.y;
    o.point.z = at.z;
    return o;
}

// Relaxed order is enough because the flag does not announce any other data to the reader.
void enableVertexOriginInfo() { g_vertexOriginInfo.store(true, std::memory_order_relaxed); }
void disableVertexOriginInfo() { g_vertexOriginInfo.store(false, std::memory_order_relaxed); }
bool isVertexOriginInfoEnabled() { return g_vertexOriginInfo.load(std::memory_order_relaxed); }

void replaceVertexOriginList(vxGeom::TopoMeshVertex v, VertexOriginList* list) {
    if (!v) {
        // Ownership of the list passes to this function in every case, so without a vertex to hold
        // it the list has to be freed here or it would leak.
        delete list;
        return;
    }
    VertexOriginList* const old = getVertexOriginList(v);
    // The slot is redirected before the old list is deleted, so the vertex does not point at freed
    // memory in between. Passing the list v already holds changes nothing.
    setVertexOriginList(v, list);
    if (old != list) delete old;
}

void freeVertexOriginList(vxGeom::TopoMeshVertex v) {
    if (v) replaceVertexOriginList(v, nullptr);
}

void freeAllVertexOriginLists(vxGeom::TopoMesh& mesh) {
    // Each slot becomes null as its list is freed, so a second pass over the same mesh finds
    // nothing to free.
    for (vxGeom::TopoMeshVertex v : mesh.vertices()) freeVertexOriginList(v);
}

void setVertexOrigin(vxGeom::TopoMeshVertex v, vxGeom::TopoMeshVertex a, vxGeom::TopoMeshVertex b) {
    if (!v || !a || !b) return;
    VertexOriginList const* const listA = getVertexOriginList(a);
    VertexOriginList const* const listB = getVertexOriginList(b);
    // A missing list means unknown origin, and v then keeps what it had. An empty list passes this
    // test and leads to an empty result.
    if (!listA || !listB) return;

    vxLinear::Point const& pv = v->point();
    vxLinear::Point const& pa = a->point();
    vxLinear::Point const& pb = b->point();

    // v should lie on the segment from a to b; say so when it does not, and go on.
    vxLinear::Vector va = pv - pa;
    vxLinear::Vector vb = pb - pa;
    double const lengthVA = va.length();
    double const lengthVB = vb.length();
    // When v practically coincides with a, the direction from a to v means nothing, so the check
    // is skipped.
    if (lengthVA >= 1e-6) {
        if (lengthVB < 1e-6) {
            logMessage("vb.length() = %lf\n", lengthVB);
            reportNotOnSegment(v, a, b);
        } else {
            va.normalize();
            vb.normalize();
            // Both vectors have unit length here, so d is the cosine of the angle between them,
            // and 1 means the same direction.
            double const d = vxLinear::dot(va, vb);
            // The tolerance on the cosine admits an angle of about one degree, and v may overshoot
            // b by at most 1e-6. The condition is negated as a whole so that a NaN also counts as
            // a failure.
            if (!(std::fabs(d - 1.0) < 0.0001523 && lengthVA <= lengthVB + 1e-6)) {
                // Rounding can push the dot product of unit vectors slightly outside -1 to 1,
                // where acos would return NaN, hence the clamp.
                logMessage("angle = %lf\n", std::acos(std::clamp(d, -1.0, 1.0)));
                reportNotOnSegment(v, a, b);
            }
        }
    }

    // The new list is finished before v's old one is freed, so v may be the same vertex as a or b.
    // The unique_ptr frees the partial list if an allocation throws.
    auto list = std::make_unique<VertexOriginList>();
    double const lengthAB = (pa - pb).length();
    // A ratio of distances cannot be negative, so a v that lies behind a is still blended towards
    // b. A v beyond b gives a ratio above 1.
    double const ratio = lengthAB > 0.0 ? (pa - pv).length() / lengthAB : 0.0;
    // Both tests are written as negations so that NaN lengths take this branch too. The upper
    // bound keeps the conversion to float below within range.
    if (!(lengthAB > 0.0) || !(ratio <= double(FLT_MAX))) {
        // a and b at one place (or v immeasurably far from so short a segment): there is no
        // segment to place v on, and v takes a's records.
        *list = *listA;
    } else {
        float const t = float(ratio);
        // The pairing is a full product: two records of a and three of b on one face give six
        // blended records. Faces found in only one of the lists drop out.
        for (VertexOrigin const& s : *listA)
            for (VertexOrigin const& r : *listB)
                if (r.point.face == s.point.face) list->push_back(blend(s, r, t));
    }
    replaceVertexOriginList(v, list.release());
}

void setVertexOriginIfEnabled(vxGeom::TopoMeshVertex v, vxGeom::TopoMeshVertex a, vxGeom::TopoMeshVertex b) {
    if (isVertexOriginInfoEnabled()) setVertexOrigin(v, a, b);
}

void setVertexOriginFromThree(vxGeom::TopoMeshVertex v, vxGeom::TopoMeshVertex a, vxGeom::TopoMeshVertex b,
                              vxGeom::TopoMeshVertex c) {
    if (!v || !a || !b || !c) return;
    VertexOriginList const* const listA = getVertexOriginList(a);
    VertexOriginList const* const listB = getVertexOriginList(b);
    VertexOriginList const* const listC = getVertexOriginList(c);
    if (!listA || !listB || !listC || listA->empty() || listB->empty() || listC->empty()) return;
    // The order of a's list decides which common face is used when there are several.
    for (VertexOrigin const& ra : *listA) {
        VertexOrigin const* const rb = firstOnFace(*listB, ra.point.face);
        VertexOrigin const* const rc = firstOnFace(*listC, ra.point.face);
        if (!rb || !rc) continue;
        VertexOrigin o;
        o.point.face = ra.point.face;
        o.point.u = (rb->point.u + ra.point.u + rc->point.u) / 3.0;
        o.point.v = (rb->point.v + ra.point.v + rc->point.v) / 3.0;
        o.point.x = (rb->point.x + ra.point.x + rc->point.x) / 3.0;
        o.point.y = (rb->point.y + ra.point.y + rc->point.y) / 3.0;
        o.point.z = (rb->point.z + ra.point.z + rc->point.z) / 3.0;
        o.marked = false;
        replaceVertexOriginList(v, new VertexOriginList(1, o));
        // Returning at once is required as well as sufficient: if v is also a, the list being
        // iterated has just been freed.
        return;
    }
}

void setVertexOriginRecord(vxGeom::TopoMeshVertex v, int face, vxLinear::Vector const& uv,
                           vxLinear::Point const& position) {
    if (!v || !isVertexOriginInfoEnabled()) return;
    replaceVertexOriginList(v, singleRecord(face, uv.x, uv.y, position));
}

void setVertexOriginBetweenVertexAndPoint(vxGeom::TopoMeshVertex v, vxGeom::TopoMeshVertex w, int face,
                                          vxLinear::Vector const& uv, vxLinear::Point const& position, double t) {
    if (!v || !w || !isVertexOriginInfoEnabled()) return;
    // With t = 0 the new record equals w's record in place and coordinates, with t = 1 it equals
    // the given point. Values outside that range extrapolate.
    VertexOriginList const* const listW = getVertexOriginList(w);
    if (!listW) return;
    VertexOrigin const* const r = firstOnFace(*listW, face);
    if (!r) return;
    double const s = 1.0 - t;
    vxLinear::Point const blended(s * r->point.x + t * position.x, s * r->point.y + t * position.y,
                                  s * r->point.z + t * position.z);
    // The new record is complete before v's old list is freed, so v and w may be the same vertex
    // although r points into w's list.
    replaceVertexOriginList(v, singleRecord(face, s * r->point.u + t * uv.x, s * r->point.v + t * uv.y, blended));
}

void setVertexOriginBetweenPointAndVertex(vxGeom::TopoMeshVertex v, int face, vxLinear::Vector const& uv,
                                          vxLinear::Point const& position, vxGeom::TopoMeshVertex w, double t) {
    // Here t runs from the point to the vertex, the reverse of the function called. At t = 0.25 it
    // passes 0.75, so the point weighs three quarters and w one quarter.
    setVertexOriginBetweenVertexAndPoint(v, w, face, uv, position, 1.0 - t);
}

void setVertexOriginBetweenPoints(vxGeom::TopoMeshVertex v, int face, vxLinear::Vector const& uv1,
                                  vxLinear::Point const& position1, vxLinear::Vector const& uv2,
                                  vxLinear::Point const& position2, double t) {
    double const s = 1.0 - t;
    // The z component of uv is blended along with the others, but the record takes only x and y.
    setVertexOriginRecord(v, face, vxLinear::Vector(s * uv1.x + t * uv2.x, s * uv1.y + t * uv2.y, s * uv1.z + t * uv2.z),
                          vxLinear::Point(s * position1.x + t * position2.x, s * position1.y + t * position2.y,
                                          s * position1.z + t * position2.z));
}

bool originSurfacePosition(vxGeom::TopoMeshVertex v, void (*callback)(Gridlane::SurfacePoint, double&, double&, double&),
                           vxLinear::Point& out) {
    VertexOriginList const* list = getVertexOriginList(v);
    if (!list || list->empty()) return false;
    // A vertex on an edge or corner has several records, and the first one stands for all of them.
    Gridlane::SurfacePoint const& origin = list->front().point;
    if (callback)
        callback(origin, out.x, out.y, out.z);
    else
        out = vxLinear::Point(origin.x, origin.y, origin.z);
    return true;
}

// ---- records that follow the working mesh

InputTriangles::InputTriangles(vxGeom::TopoMesh const& mesh) {
    for (vxGeom::TopoMeshVertex v : mesh.vertices()) {
        VertexOriginList const* list = getVertexOriginList(v);
        if (!list) continue;
        for (VertexOrigin const& o : *list) {
            Gridlane::SurfacePoint const& r = o.point;
            // One record of another layout voids the whole table. The far corner of a unit square
            // has u + v = 2 and trips the first test, while points on a triangle's long side have
            // a sum of 1 and pass.
            if (r.u + r.v > 1.5 || r.u < -0.25 || r.v < -0.25) {
                m_corners.clear();
                m_found.clear();
                return;
            }
            // Records that are not at a corner, such as one at (0.5, 0), say nothing about corner
            // positions and are skipped.
            int const k = cornerAt(r.u, r.v);
            if (k < 0 || r.face < 0) continue;
            std::size_t const f = static_cast<std::size_t>(r.face);
            // Both arrays grow together and are indexed by face. Faces skipped over get a zero
            // mask, meaning that no corner is known.
            if (f >= m_corners.size()) {
                m_corners.resize(f + 1);
                m_found.resize(f + 1, 0);
            }
            // If several records name the same corner of a face, the last one read wins.
            m_corners[f][static_cast<std::size_t>(k)] = vxLinear::Point(r.x, r.y, r.z);
            m_found[f] = static_cast<std::uint8_t>(m_found[f] | (1u << k));
        }
    }
    for (std::size_t f = 0; f < m_found.size(); ++f) {
        // Bits 0, 1 and 2 stand for the three corners, so 7 means all were found. A partly known
        // face stays out of the point index.
        if (m_found[f] != 7) continue;
        for (vxLinear::Point const& c : m_corners[f]) m_byPoint.push_back(CornerOf{c.x, c.y, c.z, static_cast<int>(f)});
    }
    // facesAt depends on this order: position first for its binary search, then face so that
    // repeated faces are neighbours.
    std::sort(m_byPoint.begin(), m_byPoint.end(), [](CornerOf const& a, CornerOf const& b) {
        return std::tie(a.x, a.y, a.z, a.face) < std::tie(b.x, b.y, b.z, b.face);
    });
}

vx::vector<int> InputTriangles::facesAt(vxLinear::Point const& p) const {
    vx::vector<int> faces;
    // The comparison leaves out the face, so every entry at the position falls into one range
    // whatever face the key carries.
    auto const before = [](CornerOf const& a, CornerOf const& b) { return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z); };
    CornerOf const key{p.x, p.y, p.z, 0};
    auto const range = std::equal_range(m_byPoint.begin(), m_byPoint.end(), key, before);
    for (auto it = range.first; it != range.second; ++it)
        if (faces.empty() || faces.back() != it->face) faces.push_back(it->face);
    return faces;
}

int InputTriangles::cornerAt(double u, double v) {
    // The comparisons are exact, so only coordinates stored as exactly 0 and 1 count as corners; a
    // value off by rounding gives -1.
    if (v == 0.0 && (u == 0.0 || u == 1.0)) return u == 0.0 ? 0 : 1;
    return u == 0.0 && v == 1.0 ? 2 : -1;
}

void InputTriangles::cornerCoordinates(int k, double& u, double& v) {
    u = k == 1 ? 1.0 : 0.0;
    v = k == 2 ? 1.0 : 0.0;
}

std::array<vxLinear::Point, 3> const* InputTriangles::corners(int face) const {
    if (face < 0 || static_cast<std::size_t>(face) >= m_found.size() || m_found[static_cast<std::size_t>(face)] != 7)
        return nullptr;
    return &m_corners[static_cast<std::size_t>(face)];
}

VertexOriginList followPosition(VertexOriginList const& records, vxLinear::Point const& p, InputTriangles const& input) {
    // A non-finite position cannot be projected, so the records are returned unchanged.
    if (records.empty() || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return records;
    int faces[2] = {-1, -1};
    int count = 0;
    for (VertexOrigin const& o : records) {
        if (o.point.face == faces[0] || o.point.face == faces[1]) continue;
        // Reaching a third distinct face means the vertex is pinned, and its records are kept.
        if (count == 2) return records;
        faces[count++] = o.point.face;
    }
    std::array<vxLinear::Point, 3> const* c0 = input.corners(faces[0]);
    std::array<vxLinear::Point, 3> const* c1 = count == 2 ? input.corners(faces[1]) : nullptr;
    if (!c0 || (count == 2 && !c1)) return records;
    VertexOriginList moved = records;
    // Only the coordinates and the position are rewritten; the face and the marked flag stay as
    // copied.
    auto place = [](VertexOrigin& o, double u, double v, vxLinear::Point const& at) {
        o.point.u = u;
        o.point.v = v;
        o.point.x = at.x;
        o.point.y = at.y;
        o.point.z = at.z;
    };
    if (count == 1) {
        std::array<vxLinear::Point, 3> const& c = *c0;
        vxLinear::Vector const e1 = c[1] - c[0], e2 = c[2] - c[0];
        // These are the entries of the normal equations for w = u e1 + v e2. For corners (0,0,0),
        // (2,0,0), (0,1,0) and p = (1,0.25,3) the nearest point is (1,0.25,0), so d11 = 4, d12 =
        // 0, d22 = 1, b1 = 2 and b2 = 0.25, which gives u = 0.5 and v = 0.25.
        double const d11 = vxLinear::dot(e1, e1), d12 = vxLinear::dot(e1, e2), d22 = vxLinear::dot(e2, e2);
        double const det = d11 * d22 - d12 * d12;
        // A face of (next to) no area has no coordinates to solve for.
        if (!(det > 1e-12 * d11 * d22)) return records;
        vxLinear::Vector const w = vxGeom::closestPointOnTriangle(p, c[0], c[1], c[2]) - c[0];
        double const b1 = vxLinear::dot(e1, w), b2 = vxLinear::dot(e2, w);
        double u = std::clamp((d22 * b1 - d12 * b2) / det, 0.0, 1.0);
        double v = std::clamp((d11 * b2 - d12 * b1) / det, 0.0, 1.0);
        // Rounding can leave a point of the long side slightly outside; dividing by the sum puts
        // it back on u + v = 1.
        if (u + v > 1.0) {
            double const sum = u + v;
            u /= sum;
            v /= sum;
        }
        // The position is recomputed from the final u and v, so the record's coordinates and place
        // agree.
        vxLinear::Point const at = c[0] + e1 * u + e2 * v;
        for (VertexOrigin& o : moved) place(o, u, v, at);
        return moved;
    }
    // Two faces: the edge they share, by the corners they have in common.
    int k0[2] = {-1, -1}, k1[2] = {-1, -1};
    int shared = 0;
    // Corners match only when their coordinates are exactly equal. A third match, as with two
    // faces on the same corners, leaves no single edge to follow, and neither do fewer than two.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if ((*c0)[std::size_t(i)] == (*c1)[std::size_t(j)]) {
                if (shared == 2) return records;
                k0[shared] = i;
                k1[shared] = j;
                ++shared;
            }
    if (shared != 2) return records;
    vxLinear::Point const a = (*c0)[std::size_t(k0[0])], b = (*c0)[std::size_t(k0[1])];
    vxLinear::Vector const ab = b - a;
    double const length2 = vxLinear::dot(ab, ab);
    if (!(length2 > 0.0)) return records;
    // The projection onto the edge is clamped to its ends, so a vertex cannot slide past a corner
    // of the input.
    double const t = std::clamp(vxLinear::dot(p - a, ab) / length2, 0.0, 1.0);
    vxLinear::Point const at = a + ab * t;
    for (VertexOrigin& o : moved) {
        // The same edge has different corner numbers in each face. With t = 0.25, a face that sees
        // it from corner 0 to 1 gets (0.25, 0), and one that sees it from corner 2 to 0 gets (0,
        // 0.75). Both records share the position at.
        int const* k = o.point.face == faces[0] ? k0 : k1;
        double ua, va, ub, vb;
        InputTriangles::cornerCoordinates(k[0], ua, va);
        InputTriangles::cornerCoordinates(k[1], ub, vb);
        place(o, (1.0 - t) * ua + t * ub, (1.0 - t) * va + t * vb, at);
    }
    return moved;
}

