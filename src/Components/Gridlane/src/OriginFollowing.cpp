#include "OriginFollowing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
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

// The faces round an input vertex o in the order they run round it: face i's sector runs from
// spoke i (its side from o to the corner after o) to spoke i + 1 (to the corner before o), spoke m
// closing a fan that does not go all the way round (at the boundary). Each face's angle at o, and
// the unit direction and length of every spoke.
struct Fan {
    Point o;
    bool closed = false;
    vx::vector<int> faces, ko; // the faces and o's corner in each
    vx::vector<double> angle;
    vx::vector<Vector> spoke;
    vx::vector<double> spokeLength;
    double total = 0.0;

    int size() const { return static_cast<int>(faces.size()); }
    int at(int face) const {
        auto const it = std::find(faces.begin(), faces.end(), face);
        return it == faces.end() ? -1 : static_cast<int>(it - faces.begin());
    }
};

// One side of a triangle laid out round a fan: the angle at o from its first end to its second
// (positive the way the faces run), the ends' distances from o, and the spokes it crosses in order
// from the first end, each at its angle from the first end. A side whose ends share a face crosses
// none. A side whose ends lie a half turn or more apart round o either way has no straight line in
// the unfolded fan: it runs through o itself, straight from each end on that end's face (the
// shortest way between them on the surface), and crosses no spoke.
struct FanSide {
    double delta = 0.0, ra = 0.0, rb = 0.0;
    bool hinge = false;  // crosses one input edge, cut where two faces unfolded about it put it
    bool centre = false; // runs through o
    vx::vector<int> spokes;
    vx::vector<double> psi;
};

// How three corners' records lay a triangle out on the input surface.
struct Plan {
    enum Layout { eNone, eShared, eSplit, eFan } layout = eNone;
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
    // eFan: the faces round o, side k from corner k to corner k + 1, and whether o lies inside
    // the triangle (then with these weights of the corners).
    Fan fan;
    FanSide sides[3];
    bool inside = false;
    double weight[3] = {0.0, 0.0, 0.0};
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

// The layouts on one face or on two faces across an input edge.
Plan planSharedOrSplit(VertexOriginList const* const (&list)[3], InputTriangles const& input) {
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

// Whether two lists have a record on one face.
bool shareAFace(VertexOriginList const& a, VertexOriginList const& b) {
    for (VertexOrigin const& r : a)
        if (recordOn(b, r.point.face)) return true;
    return false;
}

// The corners of a's faces that are corners of b's faces too, each point once, in the order of a's
// records and their corners.
vx::vector<Point> commonCorners(VertexOriginList const& a, VertexOriginList const& b, InputTriangles const& input) {
    vx::vector<Point> points;
    for (VertexOrigin const& ra : a) {
        Corners const* ca = input.corners(ra.point.face);
        if (!ca) continue;
        for (Point const& q : *ca) {
            if (std::find(points.begin(), points.end(), q) != points.end()) continue;
            bool const inB = std::any_of(b.begin(), b.end(), [&](VertexOrigin const& rb) {
                Corners const* cb = input.corners(rb.point.face);
                return cb && cornerAtPoint(*cb, q) >= 0;
            });
            if (inB) points.push_back(q);
        }
    }
    return points;
}

// A fan of more faces than this is not laid out (far beyond the valence of a sane input vertex).
constexpr int kMostFanFaces = 64;

// The faces round o, ordered as they run; false where o has no known face, a face or spoke of no
// length or angle, or faces that do not make one strip round o turned one way.
bool fanAround(Point const& o, InputTriangles const& input, Fan& fan) {
    vx::vector<int> const faces = input.facesAt(o);
    int const m = static_cast<int>(faces.size());
    if (m == 0 || m > kMostFanFaces) return false;
    vx::vector<Point> after(static_cast<std::size_t>(m)), before(static_cast<std::size_t>(m));
    vx::vector<int> ko(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) {
        Corners const& c = *input.corners(faces[std::size_t(i)]);
        int const k = cornerAtPoint(c, o);
        if (k < 0) return false;
        ko[std::size_t(i)] = k;
        after[std::size_t(i)] = c[std::size_t((k + 1) % 3)];
        before[std::size_t(i)] = c[std::size_t((k + 2) % 3)];
    }
    // next[i]: the face whose sector starts where face i's ends.
    vx::vector<int> next(static_cast<std::size_t>(m), -1), previous(static_cast<std::size_t>(m), -1);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) {
            if (i == j || !(after[std::size_t(j)] == before[std::size_t(i)])) continue;
            if (next[std::size_t(i)] >= 0 || previous[std::size_t(j)] >= 0) return false;
            next[std::size_t(i)] = j;
            previous[std::size_t(j)] = i;
        }
    int start = 0, starts = 0;
    for (int i = 0; i < m; ++i)
        if (previous[std::size_t(i)] < 0) {
            start = i;
            ++starts;
        }
    if (starts > 1) return false;
    fan = Fan();
    fan.o = o;
    fan.closed = starts == 0;
    vx::vector<std::uint8_t> seen(static_cast<std::size_t>(m), 0);
    for (int i = start, n = 0; n < m; ++n) {
        if (i < 0 || seen[std::size_t(i)]) return false;
        seen[std::size_t(i)] = 1;
        Vector const p = after[std::size_t(i)] - o, q = before[std::size_t(i)] - o;
        double const lp = p.length(), lq = q.length();
        double const angle = std::atan2(vxLinear::cross(p, q).length(), vxLinear::dot(p, q));
        if (!(lp > 0.0 && lq > 0.0 && angle > 1e-9)) return false;
        fan.faces.push_back(faces[std::size_t(i)]);
        fan.ko.push_back(ko[std::size_t(i)]);
        fan.angle.push_back(angle);
        fan.spoke.push_back(p / lp);
        fan.spokeLength.push_back(lp);
        fan.total += angle;
        if (!fan.closed && n == m - 1) {
            fan.spoke.push_back(q / lq);
            fan.spokeLength.push_back(lq);
        }
        i = next[std::size_t(i)];
        if (n == m - 1 && i != (fan.closed ? start : -1)) return false;
    }
    return true;
}

// Where record r (on fan face i) lies round o: its distance from o and its angle from spoke i.
void fanPlace(Fan const& fan, int i, VertexOrigin const& r, double& distance, double& alpha) {
    Vector const d = positionOf(r) - fan.o;
    distance = d.length();
    Vector const& spoke = fan.spoke[std::size_t(i)];
    alpha = std::clamp(std::atan2(vxLinear::cross(spoke, d).length(), vxLinear::dot(spoke, d)), 0.0,
                       fan.angle[std::size_t(i)]);
}

// Which faces of the fan a list has records on.
vx::vector<std::uint8_t> fanFacesOf(Fan const& fan, VertexOriginList const& list) {
    vx::vector<std::uint8_t> on(std::size_t(fan.size()), 0);
    for (VertexOrigin const& r : list)
        if (int const i = fan.at(r.point.face); i >= 0) on[std::size_t(i)] = 1;
    return on;
}

// The side from a to b laid out round the fan: through their common face where they share one,
// else the way round o that turns through the smaller angle (across one spoke only where `hinge`);
// where that is a half turn or more, through o (not for a hinge). False where an end has no face
// of the fan, or no way fits.
bool fanSide(Fan const& fan, VertexOriginList const& a, VertexOriginList const& b, bool hinge, FanSide& side) {
    int const m = fan.size();
    vx::vector<std::uint8_t> const onA = fanFacesOf(fan, a), onB = fanFacesOf(fan, b);
    int first = -1;
    for (int i = 0; i < m && first < 0; ++i)
        if (onA[std::size_t(i)]) first = i;
    if (first < 0 || std::find(onB.begin(), onB.end(), std::uint8_t(1)) == onB.end()) return false;
    for (int i = 0; i < m; ++i)
        if (onA[std::size_t(i)] && onB[std::size_t(i)]) {
            FanSide shared;
            double aa = 0.0, ab = 0.0;
            fanPlace(fan, i, *recordOn(a, fan.faces[std::size_t(i)]), shared.ra, aa);
            fanPlace(fan, i, *recordOn(b, fan.faces[std::size_t(i)]), shared.rb, ab);
            shared.delta = ab - aa;
            side = shared;
            return true;
        }
    auto step = [&](int i, int way) {
        int const j = i + way;
        if (fan.closed) return (j + m) % m;
        return j >= 0 && j < m ? j : -1;
    };
    bool found = false;
    for (int way : {1, -1}) {
        // From the last face of a that way, through the faces of neither, to one of b.
        int i = first;
        for (int n = 0; n < m; ++n) {
            int const j = step(i, way);
            if (j < 0 || !onA[std::size_t(j)] || j == first) break;
            i = j;
        }
        FanSide walk;
        double alpha = 0.0;
        fanPlace(fan, i, *recordOn(a, fan.faces[std::size_t(i)]), walk.ra, alpha);
        double turned = way > 0 ? fan.angle[std::size_t(i)] - alpha : alpha;
        bool reached = false;
        for (int n = 0; n < m && !reached; ++n) {
            int const j = step(i, way);
            if (j < 0 || onA[std::size_t(j)]) break;
            walk.spokes.push_back(way > 0 ? j : i);
            walk.psi.push_back(way * turned);
            i = j;
            if (onB[std::size_t(i)]) {
                double beta = 0.0;
                fanPlace(fan, i, *recordOn(b, fan.faces[std::size_t(i)]), walk.rb, beta);
                walk.delta = way * (turned + (way > 0 ? beta : fan.angle[std::size_t(i)] - beta));
                reached = true;
            } else {
                turned += fan.angle[std::size_t(i)];
            }
        }
        if (!reached || (hinge && walk.spokes.size() != 1)) continue;
        if (!found || std::fabs(walk.delta) < std::fabs(side.delta)) side = walk;
        found = true;
    }
    side.hinge = hinge;
    if (!found) return false;
    if (std::fabs(side.delta) < std::numbers::pi * (1.0 - 1e-6)) return true;
    if (hinge) return false;
    side.centre = true;
    side.spokes.clear();
    side.psi.clear();
    return true;
}

// Where the side crosses its n-th spoke: the share of the way from its first end (w) and the
// distance from o along the spoke (r); false where it passes the spoke beyond its far end.
bool fanCrossing(Fan const& fan, FanSide const& side, std::size_t n, double& w, double& r) {
    double const psi = side.psi[n];
    double const ca = side.ra * std::sin(psi), cb = side.rb * std::sin(psi - side.delta);
    if (!(std::fabs(ca - cb) > 0.0)) return false;
    w = std::clamp(ca / (ca - cb), 0.0, 1.0);
    double const x = side.ra + w * (side.rb * std::cos(side.delta) - side.ra), y = w * side.rb * std::sin(side.delta);
    r = std::sqrt(x * x + y * y);
    return std::isfinite(r) && r <= fan.spokeLength[std::size_t(side.spokes[n])] * (1.0 + 1e-9);
}

// The layout of a triangle whose corners lie on faces round one input vertex o (and share no face,
// nor lie on two faces across an input edge): the fan's faces unfolded about o, each side turning
// round o by less than a half turn, and o either outside the triangle (the sides' turns add up to
// nothing), inside it (to once round a fan that closes, every side turning the same way), on a
// side that runs through o (the other two turning the same way), or at a
// corner that has a record on every face round o (its sides then lie on the faces of their other
// ends, and the area is that of the side across it as seen from o). A side
// whose ends lie on faces next to each other is cut where the two faces unfolded about their edge
// put it, as a triangle laid out on those two faces cuts it; a side across more faces has one vertex
// of the input that all its ends' faces have, and that must be o.
Plan planFan(VertexOriginList const* const (&list)[3], InputTriangles const& input) {
    Plan plan;
    bool centred = false;
    Point o;
    bool hinge[3] = {false, false, false};
    for (int k = 0; k < 3; ++k) {
        VertexOriginList const& a = *list[k];
        VertexOriginList const& b = *list[(k + 1) % 3];
        if (shareAFace(a, b)) continue;
        int const pairs = adjacentPairs(a, b, input);
        if (pairs > 1) return plan;
        hinge[k] = pairs == 1;
        if (hinge[k]) continue;
        vx::vector<Point> const common = commonCorners(a, b, input);
        if (common.size() != 1 || (centred && !(common.front() == o))) return plan;
        o = common.front();
        centred = true;
    }
    if (!centred) {
        // A vertex of the input that a face of every corner has.
        for (VertexOrigin const& r : *list[0]) {
            Corners const* c = input.corners(r.point.face);
            if (!c) continue;
            for (Point const& q : *c) {
                bool every = true;
                for (int k = 1; k < 3 && every; ++k)
                    every = std::any_of(list[k]->begin(), list[k]->end(), [&](VertexOrigin const& x) {
                        Corners const* cx = input.corners(x.point.face);
                        return cx && cornerAtPoint(*cx, q) >= 0;
                    });
                if (every) {
                    o = q;
                    centred = true;
                    break;
                }
            }
            if (centred) break;
        }
    }
    if (!centred || !fanAround(o, input, plan.fan)) return plan;
    Fan const& fan = plan.fan;
    for (int k = 0; k < 3; ++k) {
        if (!fanSide(fan, *list[k], *list[(k + 1) % 3], hinge[k], plan.sides[k])) return plan;
        FanSide const& side = plan.sides[k];
        for (std::size_t n = 0; n < side.spokes.size(); ++n) {
            double w = 0.0, r = 0.0;
            if (!fanCrossing(fan, side, n, w, r)) return plan;
        }
    }
    double r[3], d[3];
    for (int k = 0; k < 3; ++k) {
        r[k] = plan.sides[k].ra;
        d[k] = plan.sides[k].delta;
    }
    // A corner may lie at o itself where it has a record on every face round it (an input vertex
    // the records kept): its sides run out from o on the faces of their other ends.
    double longestSpoke = 0.0;
    for (double l : fan.spokeLength) longestSpoke = std::max(longestSpoke, l);
    int atCentre = -1;
    for (int k = 0; k < 3; ++k) {
        if (r[k] > 1e-9 * longestSpoke) continue;
        vx::vector<std::uint8_t> const on = fanFacesOf(fan, *list[k]);
        if (atCentre >= 0 || std::find(on.begin(), on.end(), std::uint8_t(0)) != on.end()) return plan;
        atCentre = k;
    }
    // A side through o (at most one, and not with a corner at o) puts o on the triangle's border:
    // the other two sides must turn round o the same way, and the triangle is the wedge at o they
    // sweep, each side and o making a triangle of the unfolded fan.
    int through = -1;
    for (int k = 0; k < 3; ++k) {
        if (!plan.sides[k].centre) continue;
        if (through >= 0 || atCentre >= 0) return plan;
        through = k;
    }
    if (through >= 0) {
        int const k = (through + 1) % 3, l = (through + 2) % 3;
        if (!((d[k] > 0.0 && d[l] > 0.0) || (d[k] < 0.0 && d[l] < 0.0))) return plan;
        double const halves = r[through] + r[k];
        plan.longest2 = halves * halves;
        for (int j : {k, l}) {
            int const n = (j + 1) % 3;
            plan.area += 0.5 * r[j] * r[n] * std::sin(d[j]);
            plan.longest2 = std::max(plan.longest2, r[j] * r[j] + r[n] * r[n] - 2.0 * r[j] * r[n] * std::cos(d[j]));
        }
        plan.layout = Plan::eFan;
        return plan;
    }
    if (atCentre >= 0) {
        int const k = (atCentre + 1) % 3, l = (atCentre + 2) % 3;
        plan.area = 0.5 * r[k] * r[l] * std::sin(d[k]);
        plan.longest2 = std::max({r[k] * r[k], r[l] * r[l], r[k] * r[k] + r[l] * r[l] - 2.0 * r[k] * r[l] * std::cos(d[k])});
        plan.layout = Plan::eFan;
        return plan;
    }
    double const turned = d[0] + d[1] + d[2];
    if (std::fabs(turned) <= 1e-6) {
        // o outside: corner 0 on the first axis, the others at their turns from it.
        double const x1 = r[1] * std::cos(d[0]) - r[0], y1 = r[1] * std::sin(d[0]);
        double const x2 = r[2] * std::cos(d[2]) - r[0], y2 = -r[2] * std::sin(d[2]);
        plan.area = 0.5 * (x1 * y2 - y1 * x2);
    } else {
        bool const sameWay = (d[0] > 0.0) == (d[1] > 0.0) && (d[1] > 0.0) == (d[2] > 0.0);
        if (!fan.closed || !sameWay || std::fabs(std::fabs(turned) - fan.total) > 1e-6) return plan;
        plan.inside = true;
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) {
            int const l = (k + 1) % 3, n = (k + 2) % 3;
            plan.area += 0.5 * r[k] * r[l] * std::sin(d[k]);
            plan.weight[n] = r[k] * r[l] * std::fabs(std::sin(d[k])); // o's weight of the corner across the side
            sum += plan.weight[n];
        }
        if (!(sum > 0.0)) return plan;
        for (double& w : plan.weight) w /= sum;
    }
    for (int k = 0; k < 3; ++k) {
        int const l = (k + 1) % 3;
        plan.longest2 = std::max(plan.longest2, r[k] * r[k] + r[l] * r[l] - 2.0 * r[k] * r[l] * std::cos(d[k]));
    }
    plan.layout = Plan::eFan;
    return plan;
}

Plan planTriangle(VertexOriginList const* const (&list)[3], InputTriangles const& input) {
    Plan plan = planSharedOrSplit(list, input);
    if (plan.layout != Plan::eNone) return plan;
    for (int k = 0; k < 3; ++k)
        if (!list[k] || list[k]->empty()) return plan;
    return planFan(list, input);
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
    std::size_t const own = faces.size();
    auto usable = [&input](int face) {
        Corners const* c = input.corners(face);
        if (!c) return false;
        Vector const e1 = (*c)[1] - (*c)[0], e2 = (*c)[2] - (*c)[0];
        double const d11 = vxLinear::dot(e1, e1), d12 = vxLinear::dot(e1, e2), d22 = vxLinear::dot(e2, e2);
        // A face of (next to) no area has no coordinates to solve for.
        return d11 * d22 - d12 * d12 > 1e-12 * d11 * d22;
    };
    for (int face : faces)
        if (!usable(face)) return followPosition(records, p, input);
    // On an input edge the records may also leave for a face round either end of it (one the
    // smoothing slid the vertex onto past the edge's two faces).
    if (own == 2)
        for (std::size_t i = 0; i < own; ++i)
            for (Point const& corner : *input.corners(faces[i]))
                for (int face : input.facesAt(corner))
                    if (std::find(faces.begin(), faces.end(), face) == faces.end() && usable(face)) faces.push_back(face);
    std::size_t best = 0;
    double bestDistance = HUGE_VAL;
    Nearest nearest;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        Nearest const n = nearestOnTriangle(p, *input.corners(faces[i]));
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
        VertexOrigin o;
        if (VertexOrigin const* r = recordOn(records, face)) o = *r;
        o.point.face = face;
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
        // A triangle flat on its face (but not all at one point) has no way round of its own: it
        // is to come out turned the way the input faces run.
        w.area = plan.area == 0.0 || std::fabs(plan.area) > 1e-9 * plan.longest2 ? plan.area : 1.0;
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

namespace {

using MapVertex = MappingImp::MapVertex;
using MapTriangle = MappingImp::MapTriangle;

// A record on input face `face` at share f of the way along its side from corner ka to corner kb,
// standing for the point `at`.
VertexOrigin recordAlongASide(int face, int ka, int kb, double f, Point const& at) {
    double ua, va, ub, vb;
    InputTriangles::cornerCoordinates(ka, ua, va);
    InputTriangles::cornerCoordinates(kb, ub, vb);
    return originRecord(face, (1.0 - f) * ua + f * ub, (1.0 - f) * va + f * vb, at);
}

// A new map vertex at share w of the way from a to b (its square coordinates kept exact where the
// two ends agree), without records, in the fill order of the map's last vertex.
MapVertex mapVertexBetween(MappingImp::CellMap const& map, MapVertex const& a, MapVertex const& b, double w) {
    MapVertex m;
    m.u = a.u == b.u ? a.u : static_cast<float>((1.0 - w) * a.u + w * b.u);
    m.v = a.v == b.v ? a.v : static_cast<float>((1.0 - w) * a.v + w * b.v);
    m.x = (1.0 - w) * a.x + w * b.x;
    m.y = (1.0 - w) * a.y + w * b.y;
    m.z = (1.0 - w) * a.z + w * b.z;
    m.fillOrder = map.vertices.back().fillOrder;
    return m;
}

// The point where the map edge from a to b (corners of a triangle laid out across the edge of
// `plan`, at sa, ta and sb, tb of it) crosses that edge, added to the map: the same from either
// triangle on the map edge, taken from its ends in the order of their positions.
int cutOnTheEdge(MappingImp::CellMap& map, Plan const& plan, int a, int b, double sa, double ta, double sb, double tb) {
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
    MapVertex m = mapVertexBetween(map, from, to, w);
    for (int face : {plan.f1, plan.f2}) {
        int const(&k2)[2] = face == plan.f1 ? plan.k1 : plan.k2;
        m.origins.push_back(recordAlongASide(face, k2[0], k2[1], f, at));
    }
    int const index = static_cast<int>(map.vertices.size());
    map.vertices.push_back(std::move(m));
    return index;
}

// The map vertex at share w of the way from map vertex `from` to `to`, on spoke j of the fan at
// distance r from its centre, with a record on each face of the spoke (in the order of the faces).
MapVertex onASpoke(MappingImp::CellMap const& map, int from, int to, double w, Fan const& fan, int j, double r) {
    MapVertex m = mapVertexBetween(map, map.vertices[std::size_t(from)], map.vertices[std::size_t(to)], w);
    int const n = fan.size();
    double const f = std::clamp(r / fan.spokeLength[std::size_t(j)], 0.0, 1.0);
    Point const at = fan.o + fan.spoke[std::size_t(j)] * (f * fan.spokeLength[std::size_t(j)]);
    // Spoke j starts face j and ends the face before it.
    std::pair<int, int> faces[2];
    int count = 0;
    if (j < n) faces[count++] = {j, (fan.ko[std::size_t(j)] + 1) % 3};
    if (int const before = fan.closed ? (j + n - 1) % n : j - 1; before >= 0 && before < n)
        faces[count++] = {before, (fan.ko[std::size_t(before)] + 2) % 3};
    if (count == 2 && fan.faces[std::size_t(faces[1].first)] < fan.faces[std::size_t(faces[0].first)])
        std::swap(faces[0], faces[1]);
    for (int c = 0; c < count; ++c) {
        int const i = faces[c].first;
        m.origins.push_back(recordAlongASide(fan.faces[std::size_t(i)], fan.ko[std::size_t(i)], faces[c].second, f, at));
    }
    return m;
}

// A record at o on every face of the fan, in increasing order of the faces.
VertexOriginList recordsAtTheCentre(Fan const& fan) {
    vx::vector<int> order(fan.faces.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(), [&](int x, int y) { return fan.faces[std::size_t(x)] < fan.faces[std::size_t(y)]; });
    VertexOriginList records;
    for (int i : order) {
        VertexOrigin o;
        o.point.face = fan.faces[std::size_t(i)];
        InputTriangles::cornerCoordinates(fan.ko[std::size_t(i)], o.point.u, o.point.v);
        o.point.x = fan.o.x;
        o.point.y = fan.o.y;
        o.point.z = fan.o.z;
        records.push_back(o);
    }
    return records;
}

// The points where each map edge (lower index first) was cut, in order from its lower index, and
// whether it was cut at the centre of a fan (running through it).
struct Cut {
    vx::vector<int> points;
    bool atCentre = false;
};
using Cuts = std::map<std::pair<int, int>, Cut>;

// Cuts a triangle laid out round a fan (planFan) along the spokes it crosses, and at the fan's
// centre where that lies inside it or on a side that runs through it (that side is cut there, at
// the share of its length the first end's half has); the parts, one or more on each face of the
// fan it covers, take its place. False, nothing changed, where a side's cut cannot be made as the
// plan has it.
bool cutRoundAFan(MappingImp::CellMap& map, std::size_t t, Plan const& plan, Cuts& cuts, InputTriangles const& input) {
    MapTriangle const whole = map.triangles[t];
    Fan const& fan = plan.fan;
    // Each side's cuts, from its ends in the order of their positions (so the same from either
    // triangle on it): first all worked out, then made.
    struct Pending {
        bool made = false;
        vx::vector<int> indices; // made: in order from the key's first end
        int from = -1, to = -1;
        Plan hinge;
        FanSide side;
        vx::vector<double> w, r;
    };
    Pending pending[3];
    auto isCut = [&plan](int k) { return plan.sides[k].centre || !plan.sides[k].spokes.empty(); };
    for (int k = 0; k < 3; ++k) {
        if (!isCut(k)) continue;
        Pending& p = pending[k];
        int const a = whole.index[k], b = whole.index[(k + 1) % 3];
        std::pair<int, int> const key(std::min(a, b), std::max(a, b));
        if (auto const it = cuts.find(key); it != cuts.end()) {
            if (it->second.atCentre != plan.sides[k].centre) return false;
            if (it->second.points.size() != (plan.sides[k].centre ? 1 : plan.sides[k].spokes.size())) return false;
            p.made = true;
            p.indices = it->second.points;
            continue;
        }
        p.from = a;
        p.to = b;
        MapVertex const& va = map.vertices[std::size_t(a)];
        MapVertex const& vb = map.vertices[std::size_t(b)];
        if (std::tie(vb.x, vb.y, vb.z) < std::tie(va.x, va.y, va.z)) std::swap(p.from, p.to);
        VertexOriginList const& from = map.vertices[std::size_t(p.from)].origins;
        VertexOriginList const& to = map.vertices[std::size_t(p.to)].origins;
        if (plan.sides[k].hinge) {
            // As a triangle laid out on the edge's two faces would cut it.
            VertexOriginList const* const ends[3] = {&from, &to, &to};
            p.hinge = planSharedOrSplit(ends, input);
            if (p.hinge.layout != Plan::eSplit || p.hinge.side[0] * p.hinge.side[1] != -1) return false;
            continue;
        }
        if (!fanSide(fan, from, to, false, p.side) || p.side.centre != plan.sides[k].centre ||
            p.side.spokes.size() != plan.sides[k].spokes.size())
            return false;
        if (p.side.centre && !(p.side.ra + p.side.rb > 0.0)) return false;
        for (std::size_t n = 0; n < p.side.spokes.size(); ++n) {
            double w = 0.0, r = 0.0;
            if (!fanCrossing(fan, p.side, n, w, r)) return false;
            p.w.push_back(w);
            p.r.push_back(r);
        }
    }
    // The ring round the triangle: each corner, then the cuts of the side from it.
    vx::vector<int> ring;
    std::size_t hubAt = 0; // where in the ring the cut at o of a side through it is (0: none)
    for (int k = 0; k < 3; ++k) {
        ring.push_back(whole.index[k]);
        Pending& p = pending[k];
        if (!isCut(k)) continue;
        int const a = whole.index[k], b = whole.index[(k + 1) % 3];
        std::pair<int, int> const key(std::min(a, b), std::max(a, b));
        if (!p.made) {
            vx::vector<int> made;
            if (plan.sides[k].centre) {
                MapVertex m = mapVertexBetween(map, map.vertices[std::size_t(p.from)], map.vertices[std::size_t(p.to)],
                                               p.side.ra / (p.side.ra + p.side.rb));
                m.origins = recordsAtTheCentre(fan);
                made.push_back(static_cast<int>(map.vertices.size()));
                map.vertices.push_back(std::move(m));
            } else if (plan.sides[k].hinge) {
                made.push_back(cutOnTheEdge(map, p.hinge, p.from, p.to, p.hinge.s[0], p.hinge.t[0], p.hinge.s[1], p.hinge.t[1]));
            } else {
                for (std::size_t n = 0; n < p.side.spokes.size(); ++n) {
                    MapVertex m = onASpoke(map, p.from, p.to, p.w[n], fan, p.side.spokes[n], p.r[n]);
                    made.push_back(static_cast<int>(map.vertices.size()));
                    map.vertices.push_back(std::move(m));
                }
                if (p.from != key.first) std::reverse(made.begin(), made.end());
            }
            cuts.emplace(key, Cut{made, plan.sides[k].centre});
            p.indices = made;
        }
        if (plan.sides[k].centre) hubAt = ring.size();
        if (a == key.first)
            ring.insert(ring.end(), p.indices.begin(), p.indices.end());
        else
            ring.insert(ring.end(), p.indices.rbegin(), p.indices.rend());
    }
    int centre = -1;
    if (plan.inside) {
        MapVertex c;
        double u = 0.0, v = 0.0;
        for (int k = 0; k < 3; ++k) {
            MapVertex const& corner = map.vertices[std::size_t(whole.index[k])];
            u += plan.weight[k] * corner.u;
            v += plan.weight[k] * corner.v;
            c.x += plan.weight[k] * corner.x;
            c.y += plan.weight[k] * corner.y;
            c.z += plan.weight[k] * corner.z;
        }
        c.u = static_cast<float>(u);
        c.v = static_cast<float>(v);
        c.fillOrder = map.vertices.back().fillOrder;
        c.origins = recordsAtTheCentre(fan);
        centre = static_cast<int>(map.vertices.size());
        map.vertices.push_back(std::move(c));
    }
    // Each face's part: the points of the ring on it, in the ring's order (and the centre).
    vx::vector<MapTriangle> parts;
    auto part = [&parts](int a, int b, int c) { parts.push_back(MapTriangle{{a, b, c}}); };
    if (hubAt > 0) {
        // o on the border: the rest of the ring, from the point after o round to the one before
        // it, runs round o one way; on each face a run of it and o make a fan about o.
        int const hub = ring[hubAt];
        vx::vector<int> path(ring.begin() + std::ptrdiff_t(hubAt) + 1, ring.end());
        path.insert(path.end(), ring.begin(), ring.begin() + std::ptrdiff_t(hubAt));
        for (int face : fan.faces) {
            vx::vector<int> polygon;
            bool ended = false;
            for (int j : path) {
                if (!recordOn(map.vertices[std::size_t(j)].origins, face)) {
                    ended = !polygon.empty();
                    continue;
                }
                if (ended) return false; // the way round o comes back to the face
                polygon.push_back(j);
            }
            for (std::size_t j = 0; j + 1 < polygon.size(); ++j) part(polygon[j], polygon[j + 1], hub);
        }
        if (parts.empty()) return false;
        map.triangles[t] = parts[0];
        for (std::size_t j = 1; j < parts.size(); ++j) map.triangles.push_back(parts[j]);
        return true;
    }
    std::size_t const n = ring.size();
    for (int face : fan.faces) {
        vx::vector<std::uint8_t> on(n, 0);
        for (std::size_t j = 0; j < n; ++j)
            on[j] = recordOn(map.vertices[std::size_t(ring[j])].origins, face) ? 1 : 0;
        std::size_t start = n;
        for (std::size_t j = 0; j < n && start == n; ++j)
            if (on[j] && !on[(j + n - 1) % n]) start = j;
        if (start == n) continue; // on none of it (or on all, which a triangle of this layout is not)
        vx::vector<int> polygon;
        for (std::size_t j = 0; j < n; ++j)
            if (on[(start + j) % n]) polygon.push_back(ring[(start + j) % n]);
        if (centre >= 0) {
            for (std::size_t j = 0; j + 1 < polygon.size(); ++j) part(polygon[j], polygon[j + 1], centre);
        } else {
            for (std::size_t j = 1; j + 1 < polygon.size(); ++j) part(polygon[0], polygon[j], polygon[j + 1]);
        }
    }
    if (parts.empty()) return false;
    map.triangles[t] = parts[0];
    for (std::size_t j = 1; j < parts.size(); ++j) map.triangles.push_back(parts[j]);
    return true;
}

} // namespace

int splitAcrossInputEdges(MappingImp::CellMap& map, InputTriangles const& input) {
    Cuts cuts;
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
        if (plan.layout == Plan::eFan) {
            if (cutRoundAFan(map, i, plan, cuts, input)) ++cut;
            continue;
        }
        if (plan.layout != Plan::eSplit) continue;
        auto cutOf = [&](int k, int l) {
            int const a = whole.index[k], b = whole.index[l];
            std::pair<int, int> const key(std::min(a, b), std::max(a, b));
            if (auto const it = cuts.find(key); it != cuts.end() && !it->second.points.empty()) return it->second.points.front();
            int const index = cutOnTheEdge(map, plan, a, b, plan.s[k], plan.t[k], plan.s[l], plan.t[l]);
            cuts[key] = Cut{vx::vector<int>{index}, false};
            return index;
        };
        vx::vector<MapTriangle> parts;
        auto part = [&parts](int a, int b, int c) { parts.push_back(MapTriangle{{a, b, c}}); };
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
