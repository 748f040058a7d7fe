#include "OriginFollowing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

#include "ElementAttributeSlots.h"

namespace Gridlane {

namespace {

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;
using Corners = std::array<Point, 3>;

VertexOrigin const* recordOn(VertexOriginList const& list, int face) {
    for (VertexOrigin const& o : list)
        if (o.point.face == face) return &o;
    return nullptr;
}

Point positionOf(VertexOrigin const& o) { return Point(o.point.x, o.point.y, o.point.z); }

bool finitePoint(Point const& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The nearest point of triangle c to p, as local coordinates (u along c1 - c0, v along c2 - c0)
// and where it lies: inside (corners -1), on the side from corner ka to kb at t from ka, or at
// corner ka (t 0, kb -1).
struct Nearest {
    double u = 0.0, v = 0.0;
    int ka = -1, kb = -1;
    double t = 0.0;
    Point at;
};

Nearest nearestOnTriangle(Point const& p, Corners const& c) {
    // The regions of the closest point, from the signs of the projections on the sides.
    Nearest n;
    Vector const ab = c[1] - c[0], ac = c[2] - c[0], ap = p - c[0];
    double const d1 = vxLinear::dot(ab, ap), d2 = vxLinear::dot(ac, ap);
    auto corner = [&](int k) {
        n.ka = k;
        InputTriangles::cornerCoordinates(k, n.u, n.v);
        n.at = c[std::size_t(k)];
        return n;
    };
    auto side = [&](int ka, int kb, double t) {
        n.ka = ka;
        n.kb = kb;
        n.t = t;
        double ua, va, ub, vb;
        InputTriangles::cornerCoordinates(ka, ua, va);
        InputTriangles::cornerCoordinates(kb, ub, vb);
        n.u = (1.0 - t) * ua + t * ub;
        n.v = (1.0 - t) * va + t * vb;
        n.at = c[std::size_t(ka)] + (c[std::size_t(kb)] - c[std::size_t(ka)]) * t;
        return n;
    };
    if (d1 <= 0.0 && d2 <= 0.0) return corner(0);
    Vector const bp = p - c[1];
    double const d3 = vxLinear::dot(ab, bp), d4 = vxLinear::dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3) return corner(1);
    double const vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) return side(0, 1, d1 / (d1 - d3));
    Vector const cp = p - c[2];
    double const d5 = vxLinear::dot(ab, cp), d6 = vxLinear::dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6) return corner(2);
    double const vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return side(0, 2, d2 / (d2 - d6));
    double const va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && d4 - d3 >= 0.0 && d5 - d6 >= 0.0) return side(1, 2, (d4 - d3) / ((d4 - d3) + (d5 - d6)));
    double const sum = va + vb + vc;
    n.u = vb / sum;
    n.v = vc / sum;
    n.at = c[0] + ab * n.u + ac * n.v;
    return n;
}

// The corner of c at point q, or -1.
int cornerAtPoint(Corners const& c, Point const& q) {
    for (int k = 0; k < 3; ++k)
        if (c[std::size_t(k)] == q) return k;
    return -1;
}

// Whether faces a and b share a side: its corners in a (ka, in a's order) and in b (kb, the same
// points).
bool sideShared(Corners const& a, Corners const& b, int (&ka)[2], int (&kb)[2]) {
    int shared = 0;
    for (int i = 0; i < 3; ++i) {
        int const j = cornerAtPoint(b, a[std::size_t(i)]);
        if (j < 0) continue;
        if (shared == 2) return false;
        ka[shared] = i;
        kb[shared] = j;
        ++shared;
    }
    return shared == 2;
}

// How three corners' records lay a triangle out on the input surface.
struct Plan {
    enum Layout { eNone, eShared, eSplit } layout = eNone;
    double area = 0.0;     // signed, the way round of the input faces (0 where not known)
    double longest2 = 0.0; // the longest side squared, in the layout
    // eSplit: the two faces (f1 < f2), the edge between them from e0 (its corners in each face),
    // and each corner's side of it (+1 on f1 alone, -1 on f2 alone, 0 on both), distance from the
    // edge's line in the unfolded plane (s, negative on f2) and place along it (t).
    int f1 = -1, f2 = -1;
    int k1[2] = {-1, -1}, k2[2] = {-1, -1};
    Point e0;
    Vector along;
    double length = 0.0;
    int side[3] = {0, 0, 0};
    double s[3] = {0.0, 0.0, 0.0}, t[3] = {0.0, 0.0, 0.0};
};

Vector unitNormal(Corners const& c) {
    Vector n = vxLinear::cross(c[1] - c[0], c[2] - c[0]);
    double const l = n.length();
    return l > 0.0 ? n / l : Vector(0.0, 0.0, 0.0);
}

// How many pairs (a face of `a`, another face of `b`) share a side of the input.
int adjacentPairs(VertexOriginList const& a, VertexOriginList const& b, InputTriangles const& input) {
    int count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        int const fa = a[i].point.face;
        if (recordOn(a, fa) != &a[i]) continue; // each face once
        Corners const* ca = input.corners(fa);
        if (!ca) continue;
        for (std::size_t j = 0; j < b.size(); ++j) {
            int const fb = b[j].point.face;
            if (fb == fa || recordOn(b, fb) != &b[j]) continue;
            Corners const* cb = input.corners(fb);
            int ka[2], kb[2];
            if (cb && sideShared(*ca, *cb, ka, kb)) ++count;
        }
    }
    return count;
}

Plan planTriangle(VertexOriginList const* const (&list)[3], InputTriangles const& input) {
    Plan plan;
    for (int k = 0; k < 3; ++k)
        if (!list[k] || list[k]->empty()) return plan;
    // A face all three share: the triangle lies on it.
    for (VertexOrigin const& r : *list[0]) {
        VertexOrigin const* const b = recordOn(*list[1], r.point.face);
        VertexOrigin const* const c = recordOn(*list[2], r.point.face);
        if (!b || !c) continue;
        Point const p[3] = {positionOf(r), positionOf(*b), positionOf(*c)};
        plan.layout = Plan::eShared;
        for (int k = 0; k < 3; ++k) plan.longest2 = std::max(plan.longest2, (p[(k + 1) % 3] - p[k]).length2());
        if (Corners const* corners = input.corners(r.point.face))
            plan.area = 0.5 * vxLinear::dot(vxLinear::cross(p[1] - p[0], p[2] - p[0]), unitNormal(*corners));
        return plan;
    }
    // Two faces across a side of the input that every corner lies on, the first pair in the order
    // the faces appear.
    vx::vector<int> faces;
    for (int k = 0; k < 3; ++k)
        for (VertexOrigin const& r : *list[k])
            if (std::find(faces.begin(), faces.end(), r.point.face) == faces.end()) faces.push_back(r.point.face);
    bool found = false;
    for (std::size_t i = 0; i < faces.size() && !found; ++i)
        for (std::size_t j = 0; j < faces.size() && !found; ++j) {
            int const a = faces[i], b = faces[j];
            if (a == b) continue;
            bool every = true;
            for (int k = 0; k < 3 && every; ++k) every = recordOn(*list[k], a) || recordOn(*list[k], b);
            if (!every) continue;
            int const lo = std::min(a, b), hi = std::max(a, b);
            Corners const* c1 = input.corners(lo);
            Corners const* c2 = input.corners(hi);
            if (!c1 || !c2 || !sideShared(*c1, *c2, plan.k1, plan.k2)) continue;
            plan.f1 = lo;
            plan.f2 = hi;
            found = true;
        }
    if (!found) return plan;
    Corners const& c1 = *input.corners(plan.f1);
    Corners const& c2 = *input.corners(plan.f2);
    plan.e0 = c1[std::size_t(plan.k1[0])];
    Vector along = c1[std::size_t(plan.k1[1])] - plan.e0;
    plan.length = along.length();
    if (!(plan.length > 0.0)) return plan;
    plan.along = along / plan.length;
    // The unit directions from the edge towards each face's third corner, in its plane.
    auto inward = [&](Corners const& c, int const (&k)[2], Vector& n) {
        Vector const apex = c[std::size_t(3 - k[0] - k[1])] - plan.e0;
        n = apex - plan.along * vxLinear::dot(apex, plan.along);
        double const l = n.length();
        if (!(l > 1e-9 * plan.length)) return false;
        n = n / l;
        return true;
    };
    Vector n1, n2;
    if (!inward(c1, plan.k1, n1) || !inward(c2, plan.k2, n2)) return plan;
    for (int k = 0; k < 3; ++k) {
        VertexOrigin const* const r1 = recordOn(*list[k], plan.f1);
        VertexOrigin const* const r2 = recordOn(*list[k], plan.f2);
        Vector const d = positionOf(r1 ? *r1 : *r2) - plan.e0;
        plan.t[k] = vxLinear::dot(d, plan.along);
        plan.side[k] = r1 && r2 ? 0 : (r1 ? 1 : -1);
        plan.s[k] = plan.side[k] == 0 ? 0.0 : plan.side[k] * std::max(vxLinear::dot(d, plan.side[k] > 0 ? n1 : n2), 0.0);
    }
    double const developed =
        0.5 * ((plan.t[1] - plan.t[0]) * (plan.s[2] - plan.s[0]) - (plan.s[1] - plan.s[0]) * (plan.t[2] - plan.t[0]));
    plan.area = vxLinear::dot(vxLinear::cross(plan.along, n1), unitNormal(c1)) > 0.0 ? developed : -developed;
    for (int k = 0; k < 3; ++k) {
        int const l = (k + 1) % 3;
        double const dt = plan.t[l] - plan.t[k], ds = plan.s[l] - plan.s[k];
        plan.longest2 = std::max(plan.longest2, dt * dt + ds * ds);
        if (plan.side[k] * plan.side[l] != -1) continue;
        // A side that crosses the edge: its ends share no face (else it lies on that one), the two
        // faces are the only pair across a side of the input that its ends lie on (else another
        // triangle could unfold it elsewhere), and it meets the edge's line on the edge.
        for (VertexOrigin const& r : *list[k])
            if (recordOn(*list[l], r.point.face)) return plan;
        if (adjacentPairs(*list[k], *list[l], input) != 1) return plan;
        double const gap = plan.s[k] - plan.s[l];
        if (!(std::fabs(gap) > 0.0)) return plan;
        double const at = plan.t[k] + plan.s[k] / gap * (plan.t[l] - plan.t[k]);
        if (!(at >= -1e-9 * plan.length && at <= plan.length * (1.0 + 1e-9))) return plan;
    }
    plan.layout = Plan::eSplit;
    return plan;
}

bool sameRecords(VertexOriginList const& a, VertexOriginList const& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        SurfacePoint const &p = a[i].point, &q = b[i].point;
        if (p.face != q.face || p.u != q.u || p.v != q.v || p.x != q.x || p.y != q.y || p.z != q.z) return false;
    }
    return true;
}

// The three corners of a triangle of the working mesh; false for a face of another size.
bool triangleCorners(TopoMeshFace face, TopoMeshVertex (&corner)[3]) {
    TopoMeshEdge e = face->edge();
    if (!e) return false;
    for (int k = 0; k < 3; ++k) {
        corner[k] = e->origin();
        e = e->next();
    }
    return e == face->edge();
}

// The shares of the way to the nearest point a vertex goes: all of it, and where a triangle does
// not fit, half, a quarter, then none.
constexpr int kSteps = 3;
constexpr double kShare[kSteps] = {1.0, 0.5, 0.25};

// The point at `share` of the way from `from` to `to` (to's faces are among from's): a record on
// every face of `to` that `from` has, blended; `from` itself where they have none in common.
VertexOriginList between(VertexOriginList const& from, VertexOriginList const& to, double share) {
    if (share == 1.0) return to;
    VertexOriginList list;
    for (VertexOrigin const& b : to) {
        VertexOrigin const* const a = recordOn(from, b.point.face);
        if (!a) continue;
        VertexOrigin o = b;
        auto mix = [share](double x, double y) { return (1.0 - share) * x + share * y; };
        o.point.u = mix(a->point.u, b.point.u);
        o.point.v = mix(a->point.v, b.point.v);
        o.point.x = mix(a->point.x, b.point.x);
        o.point.y = mix(a->point.y, b.point.y);
        o.point.z = mix(a->point.z, b.point.z);
        list.push_back(o);
    }
    return list.empty() ? from : list;
}

} // namespace

VertexOriginList nearestOnTheirFaces(VertexOriginList const& records, Point const& p, InputTriangles const& input) {
    if (records.empty() || !finitePoint(p)) return followPosition(records, p, input);
    vx::vector<int> faces;
    for (VertexOrigin const& o : records)
        if (std::find(faces.begin(), faces.end(), o.point.face) == faces.end()) faces.push_back(o.point.face);
    // Inside one face the records can only follow inside it.
    if (faces.size() == 1) return followPosition(records, p, input);
    std::size_t best = 0;
    double bestDistance = HUGE_VAL;
    Nearest nearest;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        Corners const* c = input.corners(faces[i]);
        if (!c) return followPosition(records, p, input);
        Vector const e1 = (*c)[1] - (*c)[0], e2 = (*c)[2] - (*c)[0];
        double const d11 = vxLinear::dot(e1, e1), d12 = vxLinear::dot(e1, e2), d22 = vxLinear::dot(e2, e2);
        // A face of (next to) no area has no coordinates to solve for.
        if (!(d11 * d22 - d12 * d12 > 1e-12 * d11 * d22)) return followPosition(records, p, input);
        Nearest const n = nearestOnTriangle(p, *c);
        double const distance = (n.at - p).length2();
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
            nearest = n;
        }
    }
    if (!std::isfinite(bestDistance)) return followPosition(records, p, input);
    Corners const& winner = *input.corners(faces[best]);
    VertexOriginList moved;
    for (int face : faces) {
        VertexOrigin o = *recordOn(records, face);
        double u = 0.0, v = 0.0;
        if (face == faces[best]) {
            u = nearest.u;
            v = nearest.v;
        } else {
            // Another face holds the point only where it lies on a side or at a corner they share.
            Corners const& c = *input.corners(face);
            if (nearest.ka < 0) continue;
            int const ka = cornerAtPoint(c, winner[std::size_t(nearest.ka)]);
            if (ka < 0) continue;
            double ua, va;
            InputTriangles::cornerCoordinates(ka, ua, va);
            if (nearest.kb < 0) {
                u = ua;
                v = va;
            } else {
                int const kb = cornerAtPoint(c, winner[std::size_t(nearest.kb)]);
                if (kb < 0) continue;
                double ub, vb;
                InputTriangles::cornerCoordinates(kb, ub, vb);
                u = (1.0 - nearest.t) * ua + nearest.t * ub;
                v = (1.0 - nearest.t) * va + nearest.t * vb;
            }
        }
        o.point.u = u;
        o.point.v = v;
        o.point.x = nearest.at.x;
        o.point.y = nearest.at.y;
        o.point.z = nearest.at.z;
        moved.push_back(o);
    }
    return moved;
}

FollowedOrigins::FollowedOrigins(vxGeom::TopoMesh const& mesh, InputTriangles const& input) {
    std::size_t count = 0;
    for (TopoMeshVertex v : mesh.vertices()) m_index.emplace(v, count++);
    m_lists.resize(count);
    m_has.assign(count, 0);
    vx::vector<VertexOriginList> before(count);
    vx::vector<std::uint8_t> left(count, 0);
    vx::vector<VertexOriginList> target(count);
    vx::vector<int> step(count, 0);
    for (TopoMeshVertex v : mesh.vertices()) {
        std::size_t const i = m_index.at(v);
        VertexOriginList const* list = getVertexOriginList(v);
        if (!list) continue;
        m_has[i] = 1;
        before[i] = followPosition(*list, v->point(), input);
        target[i] = nearestOnTheirFaces(*list, v->point(), input);
        m_lists[i] = target[i];
        left[i] = sameRecords(m_lists[i], before[i]) ? 0 : 1;
    }

    // The triangles whose corners shared a face before, with their area on it then.
    struct Watched {
        std::size_t corner[3];
        double area;
    };
    vx::vector<Watched> watched;
    for (TopoMeshFace f : mesh.faces()) {
        TopoMeshVertex corner[3];
        if (!triangleCorners(f, corner)) continue;
        Watched w{};
        bool known = true;
        for (int k = 0; k < 3 && known; ++k) {
            auto const it = m_index.find(corner[k]);
            known = it != m_index.end() && m_has[it->second];
            if (known) w.corner[k] = it->second;
        }
        if (!known) continue;
        VertexOriginList const* const lists[3] = {&before[w.corner[0]], &before[w.corner[1]], &before[w.corner[2]]};
        Plan const plan = planTriangle(lists, input);
        if (plan.layout != Plan::eShared) continue;
        w.area = plan.area;
        watched.push_back(w);
    }
    // A triangle the moved records cannot lay out, or lay out turned over or flat where it was not,
    // takes its moved corners a step back towards where followPosition puts them (half the way,
    // a quarter, then all of it); that can undo a neighbour's layout, so this goes round until
    // nothing changes (a corner never goes forward again).
    for (bool changed = true; changed;) {
        changed = false;
        for (Watched const& w : watched) {
            if (!left[w.corner[0]] && !left[w.corner[1]] && !left[w.corner[2]]) continue;
            VertexOriginList const* const lists[3] = {&m_lists[w.corner[0]], &m_lists[w.corner[1]], &m_lists[w.corner[2]]};
            Plan const plan = planTriangle(lists, input);
            bool fits = plan.layout != Plan::eNone;
            if (fits && w.area != 0.0)
                fits = (plan.area > 0.0) == (w.area > 0.0) && std::fabs(plan.area) > 1e-9 * plan.longest2;
            if (fits) continue;
            for (std::size_t const c : w.corner)
                if (left[c]) {
                    ++step[c];
                    m_lists[c] = step[c] < kSteps ? between(before[c], target[c], kShare[step[c]]) : before[c];
                    left[c] = step[c] < kSteps ? 1 : 0;
                    changed = true;
                }
        }
    }
    m_left = static_cast<int>(std::count(left.begin(), left.end(), std::uint8_t(1)));
}

VertexOriginList const* FollowedOrigins::of(TopoMeshVertex v) const {
    auto const it = m_index.find(v);
    if (it == m_index.end() || !m_has[it->second]) return nullptr;
    return &m_lists[it->second];
}

int splitAcrossInputEdges(MappingImp::CellMap& map, InputTriangles const& input) {
    using MapVertex = MappingImp::MapVertex;
    using MapTriangle = MappingImp::MapTriangle;
    // The point where each map edge (lower index first) was cut.
    std::map<std::pair<int, int>, int> cuts;
    int cut = 0;
    std::size_t const listed = map.triangles.size();
    for (std::size_t i = 0; i < listed; ++i) {
        MapTriangle const whole = map.triangles[i];
        int const count = static_cast<int>(map.vertices.size());
        if (std::any_of(std::begin(whole.index), std::end(whole.index), [count](int j) { return j < 0 || j >= count; }))
            continue;
        VertexOriginList const* const lists[3] = {&map.vertices[std::size_t(whole.index[0])].origins,
                                                  &map.vertices[std::size_t(whole.index[1])].origins,
                                                  &map.vertices[std::size_t(whole.index[2])].origins};
        Plan const plan = planTriangle(lists, input);
        if (plan.layout != Plan::eSplit) continue;
        // The point of corner k's side to corner l on the edge, the same from either triangle on the
        // side: taken from its ends in the order of their positions.
        auto cutOf = [&](int k, int l) {
            int a = whole.index[k], b = whole.index[l];
            std::pair<int, int> const key(std::min(a, b), std::max(a, b));
            if (auto const it = cuts.find(key); it != cuts.end()) return it->second;
            double sa = plan.s[k], sb = plan.s[l], ta = plan.t[k], tb = plan.t[l];
            MapVertex const& va = map.vertices[std::size_t(a)];
            MapVertex const& vb = map.vertices[std::size_t(b)];
            if (std::tie(vb.x, vb.y, vb.z) < std::tie(va.x, va.y, va.z)) {
                std::swap(a, b);
                std::swap(sa, sb);
                std::swap(ta, tb);
            }
            MapVertex const& from = map.vertices[std::size_t(a)];
            MapVertex const& to = map.vertices[std::size_t(b)];
            double const w = sa / (sa - sb);
            double const along = std::clamp(ta + w * (tb - ta), 0.0, plan.length);
            double const f = along / plan.length;
            Point const at = plan.e0 + plan.along * along;
            MapVertex m;
            m.u = from.u == to.u ? from.u : static_cast<float>((1.0 - w) * from.u + w * to.u);
            m.v = from.v == to.v ? from.v : static_cast<float>((1.0 - w) * from.v + w * to.v);
            m.x = (1.0 - w) * from.x + w * to.x;
            m.y = (1.0 - w) * from.y + w * to.y;
            m.z = (1.0 - w) * from.z + w * to.z;
            m.fillOrder = map.vertices.back().fillOrder;
            for (int face : {plan.f1, plan.f2}) {
                int const(&k2)[2] = face == plan.f1 ? plan.k1 : plan.k2;
                double ua, va2, ub, vb2;
                InputTriangles::cornerCoordinates(k2[0], ua, va2);
                InputTriangles::cornerCoordinates(k2[1], ub, vb2);
                VertexOrigin o;
                o.point.face = face;
                o.point.u = (1.0 - f) * ua + f * ub;
                o.point.v = (1.0 - f) * va2 + f * vb2;
                o.point.x = at.x;
                o.point.y = at.y;
                o.point.z = at.z;
                m.origins.push_back(o);
            }
            int const index = static_cast<int>(map.vertices.size());
            map.vertices.push_back(std::move(m));
            cuts.emplace(key, index);
            return index;
        };
        vx::vector<MapTriangle> parts;
        auto part = [&parts](int a, int b, int c) {
            MapTriangle t;
            t.index[0] = a;
            t.index[1] = b;
            t.index[2] = c;
            parts.push_back(t);
        };
        int on = -1; // the corner on the edge, if one is
        for (int k = 0; k < 3; ++k)
            if (plan.side[k] == 0) on = k;
        if (on >= 0) {
            // The other two lie on either side: one cut, two parts.
            int const a = (on + 1) % 3, b = (on + 2) % 3;
            int const x = cutOf(a, b);
            part(whole.index[on], whole.index[a], x);
            part(whole.index[on], x, whole.index[b]);
        } else {
            // One corner alone on its side: a triangle there, the quad beyond in two.
            int const lone = plan.side[0] == plan.side[1] ? 2 : (plan.side[0] == plan.side[2] ? 1 : 0);
            int const a = (lone + 1) % 3, b = (lone + 2) % 3;
            int const x1 = cutOf(lone, a), x2 = cutOf(b, lone);
            part(whole.index[lone], x1, x2);
            part(x1, whole.index[a], whole.index[b]);
            part(x1, whole.index[b], x2);
        }
        map.triangles[i] = parts[0];
        for (std::size_t j = 1; j < parts.size(); ++j) map.triangles.push_back(parts[j]);
        ++cut;
    }
    return cut;
}

} // namespace Gridlane
