#include "Tess/LargeFaceCutting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "ElementAttributeSlots.h"
#include "Log.h"
#include "MeshUtilities.h"
#include "Tess/EdgeSubdivision.h"
#include "Tess/PlaneGeometry.h"
#include "WorkingMeshTriangulation.h"

using vxGeom::BlindData;
using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;
using tess::plane::cross2;
using tess::plane::kFlatFaceDeviation;
using tess::plane::Point2;
using tess::plane::segmentsMeet;

namespace {

// How far (degrees) a face normal of a flat fan may lean from the fan's mean normal.
constexpr double kFlatFanDegrees = 3.0;
// How many chords one look at a face tries, and the least share of its area each part keeps.
constexpr int kChordTries = 4;
constexpr double kLeastAreaShare = 0.1;

// Even-odd test of p against the closed polygon q.
bool insidePolygon(vx::vector<Point2> const& q, Point2 const& p) {
    bool inside = false;
    std::size_t const m = q.size();
    for (std::size_t k = 0, l = m - 1; k < m; l = k++) {
        if ((q[k].y > p.y) != (q[l].y > p.y)) {
            double const x = q[l].x + (p.y - q[l].y) * (q[k].x - q[l].x) / (q[k].y - q[l].y);
            if (p.x < x) inside = !inside;
        }
    }
    return inside;
}

// The chord of a face that cutLargeFaces takes: the half-edges leaving its two ends.
struct Chord {
    TopoMeshEdge from;
    TopoMeshEdge to;
};

enum class CutVerdict { Small, Cut, Refused };

// Decides whether f is wide against length and, when it is, finds a chord across the middle of its
// main axis that stays inside it.
CutVerdict findChord(TopoMeshFace f, double length, Chord& chord) {
    vx::vector<TopoMeshEdge> half;
    TopoMeshEdge h = f->edge();
    do {
        half.push_back(h);
        h = h->next();
    } while (h != f->edge());
    std::size_t const m = half.size();
    if (m < 4) return CutVerdict::Small;

    // The face's plane by Newell's rule, through the mean of its corners.
    vx::vector<Point> corners(m);
    for (std::size_t k = 0; k < m; ++k) corners[k] = half[k]->origin()->point();
    tess::plane::Frame frame;
    if (!tess::plane::frameOf(corners, frame)) return CutVerdict::Refused;
    double const twiceArea = frame.twiceArea;

    vx::vector<Point2> q(m);
    double offPlane = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
        q[k] = frame.project(corners[k]);
        offPlane = std::max(offPlane, frame.offPlane(corners[k]));
    }

    // The main axis: the principal direction of the outline's second moments, by side length.
    double total = 0.0, mx = 0.0, my = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
        Point2 const& a = q[k];
        Point2 const& b = q[(k + 1) % m];
        double const l = std::hypot(b.x - a.x, b.y - a.y);
        total += l;
        mx += l * 0.5 * (a.x + b.x);
        my += l * 0.5 * (a.y + b.y);
    }
    if (!(total > 0.0)) return CutVerdict::Refused;
    mx /= total;
    my /= total;
    double sxx = 0.0, sxy = 0.0, syy = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
        Point2 const& a = q[k];
        Point2 const& b = q[(k + 1) % m];
        double const l = std::hypot(b.x - a.x, b.y - a.y);
        double const x = 0.5 * (a.x + b.x) - mx, y = 0.5 * (a.y + b.y) - my;
        sxx += l * x * x;
        sxy += l * x * y;
        syy += l * y * y;
    }
    double const angle = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
    Point2 const axis{std::cos(angle), std::sin(angle)};
    Point2 const across{-axis.y, axis.x};

    vx::vector<double> t(m);
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    double loAcross = HUGE_VAL, hiAcross = -HUGE_VAL;
    for (std::size_t k = 0; k < m; ++k) {
        t[k] = q[k].x * axis.x + q[k].y * axis.y;
        double const s = q[k].x * across.x + q[k].y * across.y;
        lo = std::min(lo, t[k]);
        hi = std::max(hi, t[k]);
        loAcross = std::min(loAcross, s);
        hiAcross = std::max(hiAcross, s);
    }
    if (!(hi - lo > tess::kPieceWidthFactor * length)) return CutVerdict::Small;
    if (offPlane > kFlatFaceDeviation * std::max(hi - lo, hiAcross - loAcross)) return CutVerdict::Refused;

    // Where the outline crosses the middle line: the corner of each crossing side nearer to it.
    double const mid = 0.5 * (lo + hi);
    struct Crossing {
        double s;
        std::size_t corner;
    };
    vx::vector<Crossing> crossings;
    for (std::size_t k = 0; k < m; ++k) {
        std::size_t const l = (k + 1) % m;
        if ((t[k] >= mid) == (t[l] >= mid)) continue;
        double const w = (mid - t[k]) / (t[l] - t[k]);
        double const sk = q[k].x * across.x + q[k].y * across.y;
        double const sl = q[l].x * across.x + q[l].y * across.y;
        crossings.push_back({sk + w * (sl - sk), std::abs(t[k] - mid) <= std::abs(t[l] - mid) ? k : l});
    }
    std::sort(crossings.begin(), crossings.end(), [](Crossing const& a, Crossing const& b) { return a.s < b.s; });

    // Between the first and second crossing, the third and fourth, ... the line runs inside. The
    // longest of these runs are tried, a few at most, so that one look stays O(m).
    vx::vector<std::size_t> runs;
    for (std::size_t c = 0; c + 1 < crossings.size(); c += 2) runs.push_back(c);
    std::sort(runs.begin(), runs.end(), [&](std::size_t x, std::size_t y) {
        double const lx = crossings[x + 1].s - crossings[x].s, ly = crossings[y + 1].s - crossings[y].s;
        return lx > ly || (lx == ly && x < y);
    });
    if (runs.size() > std::size_t(kChordTries)) runs.resize(std::size_t(kChordTries));
    double const area = 0.5 * twiceArea;
    for (std::size_t c : runs) {
        std::size_t const i = crossings[c].corner, j = crossings[c + 1].corner;
        std::size_t const gap = (j + m - i) % m;
        if (i == j || gap == 1 || gap == m - 1) continue;
        // Both parts keep a fair share of the area: cutting off the tip of one spike of a jagged
        // outline after another would cost O(m) a cut for very little.
        double part = 0.0; // twice the signed area of corners i ... j closed by the chord
        for (std::size_t k = i; k != j; k = (k + 1) % m) part += cross2(Point2{0.0, 0.0}, q[k], q[(k + 1) % m]);
        part += cross2(Point2{0.0, 0.0}, q[j], q[i]);
        double const share = std::abs(0.5 * part) / area;
        if (!(share >= kLeastAreaShare && share <= 1.0 - kLeastAreaShare)) continue;
        Point2 const& a = q[i];
        Point2 const& b = q[j];
        bool clear = true;
        for (std::size_t k = 0; k < m && clear; ++k) {
            std::size_t const l = (k + 1) % m;
            if (k == i || k == j || l == i || l == j) continue;
            if (segmentsMeet(a, b, q[k], q[l])) clear = false;
        }
        // The sides at the chord's own ends meet it only at those ends unless they run along it.
        for (std::size_t end : {i, j}) {
            for (std::size_t other : {(end + 1) % m, (end + m - 1) % m}) {
                Point2 const& o = end == i ? b : a;
                if (clear && cross2(q[end], o, q[other]) == 0.0 &&
                    (q[other].x - q[end].x) * (o.x - q[end].x) + (q[other].y - q[end].y) * (o.y - q[end].y) > 0.0)
                    clear = false;
            }
        }
        if (!clear || !insidePolygon(q, Point2{0.5 * (a.x + b.x), 0.5 * (a.y + b.y)})) continue;
        chord = {half[i], half[j]};
        return CutVerdict::Cut;
    }
    return CutVerdict::Refused;
}

// Splits e into equal pieces at most length long through new vertices (tess::subdivideEdge).
void splitIntoPieces(TopoMesh& mesh, TopoMeshEdge e, double length) {
    Point const a = e->origin()->point();
    Point const b = e->destination()->point();
    int const pieces = int(std::ceil(vxLinear::distance(a, b) / length));
    TopoMeshEdge r = e;
    for (int i = 1; i < pieces; ++i) {
        if (!tess::subdivideEdge(mesh, r, vxLinear::lerp(a, b, double(i) / pieces))) break;
        r = r->next();
    }
}

// Cuts f along the chord through new vertices at most length apart; returns the chord's half-edge
// in f (its twin lies in the new face), or null when the mesh refuses.
TopoMeshEdge cutAlong(TopoMesh& mesh, Chord const& chord, double length) {
    TopoMeshEdge const e = mesh.splitFace(chord.from, chord.to);
    if (!e) return e;
    initializeEdgeMetadata(e);
    splitIntoPieces(mesh, e, length);
    return e;
}

// The outgoing half-edges of an inner vertex, rotating forward from its own edge; empty when the
// fan is open or broken.
vx::vector<TopoMeshEdge> closedFan(TopoMeshVertex v) {
    vx::vector<TopoMeshEdge> fan;
    TopoMeshEdge const first = v->edge();
    if (!first) return fan;
    TopoMeshEdge h = first;
    int const limit = v->valence() + 1;
    do {
        fan.push_back(h);
        TopoMeshEdge const back = h->prev()->twin();
        if (!back) return {};
        h = back;
    } while (h != first && int(fan.size()) <= limit);
    if (h != first) return {};
    return fan;
}

// The attributes of one half-edge, kept across the rebuild of its face.
using EdgeSlots = std::array<BlindData, vxGeom::TopoMeshEdgeRecord::numSlots>;

EdgeSlots slotsOf(TopoMeshEdge e) {
    EdgeSlots s;
    for (int i = 0; i < int(s.size()); ++i) s[std::size_t(i)] = e->data(i);
    return s;
}

double triangleArea(Point const& a, Point const& b, Point const& c) {
    return 0.5 * vxLinear::cross(b - a, c - a).length();
}

// The vertices a guideline of length asks for on a flat area.
double verticesForArea(double area, double length) { return area / (0.5 * length * length); }

// length > 0: the fan opens only when its spokes' splits would add more than wasteLimit vertices
// beyond its area's share (see openFlatFans).
// The fan's input triangles (hub, ring i, ring i + 1) whose corners have records on one input face,
// kept before the fan opens; swept[i] is the angle at the hub before triangle i.
tess::OpenedFan keptFan(TopoMeshVertex hub, vx::vector<TopoMeshVertex> const& ring, vx::vector<double> const& swept,
                        Vector const& mean) {
    tess::OpenedFan kept;
    std::size_t const k = ring.size();
    kept.hub = hub->point();
    kept.normal = mean;
    Vector axis = ring[0]->point() - kept.hub;
    axis = axis - vxLinear::dot(axis, mean) * mean;
    kept.axis = axis.normalized();
    kept.across = vxLinear::cross(mean, kept.axis);
    // The turning sense of the ring about the mean normal.
    if (vxLinear::dot(vxLinear::cross(ring[0]->point() - kept.hub, ring[1 % k]->point() - kept.hub), mean) < 0.0)
        kept.across = -kept.across;
    VertexOriginList const* const hubRecords = getVertexOriginList(hub);
    for (std::size_t i = 0; i < k; ++i) {
        TopoMeshVertex const b = ring[i], c = ring[(i + 1) % k];
        kept.reach = std::max(kept.reach, vxLinear::distance(kept.hub, b->point()));
        VertexOriginList const* const lb = getVertexOriginList(b);
        VertexOriginList const* const lc = getVertexOriginList(c);
        if (!hubRecords || !lb || !lc) continue;
        for (VertexOrigin const& ra : *hubRecords) {
            auto on = [&ra](VertexOriginList const& list) -> VertexOrigin const* {
                for (VertexOrigin const& r : list)
                    if (r.point.face == ra.point.face) return &r;
                return nullptr;
            };
            VertexOrigin const* const rb = on(*lb);
            VertexOrigin const* const rc = rb ? on(*lc) : nullptr;
            if (!rc) continue;
            tess::OpenedFan::Triangle t;
            t.corner[0] = kept.hub;
            t.corner[1] = b->point();
            t.corner[2] = c->point();
            t.record[0] = ra;
            t.record[1] = *rb;
            t.record[2] = *rc;
            t.startAngle = swept[i];
            kept.triangles.push_back(t);
            break;
        }
    }
    return kept;
}

bool openFan(TopoMesh& mesh, TopoMeshVertex hub, double length, double wasteLimit, tess::OpenedFans* opened) {
    vx::vector<TopoMeshEdge> const fan = closedFan(hub);
    std::size_t const k = fan.size();
    if (int(k) <= tess::kFlatFanEdges) return false;
    if (length > 0.0) {
        double splits = 0.0, area = 0.0;
        for (TopoMeshEdge h : fan) {
            splits += std::max(0.0, std::ceil(edgeLength(h) / length) - 1.0);
            area += triangleArea(hub->point(), h->destination()->point(), h->next()->destination()->point());
        }
        if (!(splits - verticesForArea(area, length) > wasteLimit)) return false;
    }

    // Plain triangles in one plane, each outer neighbour once.
    Vector mean;
    vx::vector<Vector> normals(k);
    vx::vector<TopoMeshVertex> ring(k);
    for (std::size_t i = 0; i < k; ++i) {
        TopoMeshEdge const h = fan[i];
        if (h->face()->numVertices() != 3 || getEdgeCurveType(h) != 0 || getEdgeOriginMultiEdge(h) ||
            getEdgeOriginMultiEdge(h->next()))
            return false;
        if (TopoMeshEdge const t = h->next()->twin())
            if (t->face() == h->face()) return false;
        normals[i] = faceNormal(h->face()).normalized();
        mean += normals[i];
        ring[i] = h->destination();
    }
    double const meanLength = mean.length();
    if (!(meanLength > 0.0)) return false;
    mean = mean / meanLength;
    double const flat = std::cos(kFlatFanDegrees * std::numbers::pi / 180.0);
    for (Vector const& n : normals)
        if (!(vxLinear::dot(n, mean) >= flat)) return false;
    {
        vx::vector<TopoMeshVertex> sorted(ring);
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return false;
        // An outer side's twin must lie outside the fan.
        for (std::size_t i = 0; i < k; ++i)
            if (TopoMeshEdge const t = fan[i]->next()->twin())
                if (t->destination() == hub || t->next()->destination() == hub) return false;
    }

    // Wedges of consecutive triangles, as few as span at most the wedge angle at the hub each, of
    // about equal angles (a thin last wedge would be a sliver across the whole fan).
    vx::vector<double> swept(k + 1, 0.0); // the angle swept at the hub before triangle i
    for (std::size_t i = 0; i < k; ++i) {
        Vector const a = (ring[i]->point() - hub->point()).normalized();
        Vector const b = (ring[(i + 1) % k]->point() - hub->point()).normalized();
        swept[i + 1] = swept[i] + std::acos(std::clamp(vxLinear::dot(a, b), -1.0, 1.0));
    }
    double const limit = tess::kFanWedgeDegrees * std::numbers::pi / 180.0;
    int const count = int(std::ceil(swept[k] / limit));
    if (count < 3 || std::size_t(count) > k) return false;
    vx::vector<std::size_t> starts{0};
    for (std::size_t i = 1; i < k && int(starts.size()) < count; ++i)
        if (swept[i] >= swept[k] * double(starts.size()) / double(count)) starts.push_back(i);
    if (int(starts.size()) != count) return false;
    if (opened) {
        tess::OpenedFan kept = keptFan(hub, ring, swept, mean);
        if (!kept.triangles.empty()) opened->push_back(std::move(kept));
    }

    // Keep the outer sides' attributes and twins, then rebuild the fan as wedges.
    vx::vector<EdgeSlots> outerSlots(k);
    vx::vector<TopoMeshEdge> outerTwins(k);
    vx::vector<TopoMeshFace> faces(k);
    for (std::size_t i = 0; i < k; ++i) {
        outerSlots[i] = slotsOf(fan[i]->next());
        outerTwins[i] = fan[i]->next()->twin();
        faces[i] = fan[i]->face();
    }
    for (TopoMeshFace f : faces) mesh.deleteFace(f);

    vx::vector<TopoMeshFace> wedges;
    for (std::size_t w = 0; w < starts.size(); ++w) {
        std::size_t const first = starts[w];
        std::size_t const last = w + 1 < starts.size() ? starts[w + 1] : k; // ring index of its closing spoke
        vx::vector<TopoMeshVertex> corners{hub};
        for (std::size_t i = first; i <= last; ++i) corners.push_back(ring[i % k]);
        wedges.push_back(mesh.allocFace(corners));
    }
    for (std::size_t w = 0; w < wedges.size(); ++w) {
        TopoMeshEdge h = wedges[w]->edge(); // hub -> first ring vertex
        initializeEdgeMetadata(h);
        for (std::size_t i = starts[w];; ++i) {
            h = h->next();
            if (h->destination() == hub) break;
            for (int s = 0; s < int(outerSlots[i].size()); ++s) h->data(s) = outerSlots[i][std::size_t(s)];
            if (outerTwins[i]) mesh.setTwins(h, outerTwins[i]);
        }
        initializeEdgeMetadata(h); // last ring vertex -> hub
        TopoMeshEdge const next = wedges[(w + 1) % wedges.size()]->edge();
        mesh.setTwins(h, next);
        initializeEdgeMetadata(h);
    }
    return true;
}

} // namespace

namespace tess {

int openFlatFans(TopoMesh& mesh, double length) {
    OpenedFans unused;
    return openFlatFans(mesh, length, unused);
}

int openFlatFans(TopoMesh& mesh, double length, OpenedFans& opened) {
    vx::vector<TopoMeshVertex> hubs;
    for (TopoMeshVertex v : mesh.vertices())
        if (!v->onBoundary() && v->valence() > kFlatFanEdges) hubs.push_back(v);
    if (hubs.empty()) return 0;
    if (!(length > 0.0) || !std::isfinite(length)) length = 0.0;
    double wasteLimit = 0.0;
    if (length > 0.0) {
        double area = 0.0;
        for (TopoMeshFace f : mesh.faces()) {
            TopoMeshEdge const first = f->edge();
            if (!first) continue;
            Point const o = first->origin()->point();
            for (TopoMeshEdge h = first->next(); h->next() != first; h = h->next())
                area += triangleArea(o, h->origin()->point(), h->destination()->point());
        }
        wasteLimit = kFanWasteShare * verticesForArea(area, length);
    }
    int count = 0;
    for (TopoMeshVertex v : hubs)
        if (openFan(mesh, v, length, wasteLimit, &opened)) ++count;
    if (count > 0) logMessage("tessellation: %d flat fans opened into wedges\n", count);
    return count;
}

int cutLargeFaces(TopoMesh& mesh, double length) {
    if (!(length > 0.0) || !std::isfinite(length)) return 0;
    struct Piece {
        TopoMeshFace face;
        bool cut; // a piece of a face that was cut
    };
    vx::vector<Piece> stack;
    for (TopoMeshFace f : mesh.faces())
        if (f->numVertices() > kLargeFaceCorners) stack.push_back({f, false});
    if (stack.empty()) return 0;
    // The inner sides of a face to be cut get corners at most length apart first, so that every
    // chord can end near the middle line (a wedge's long spoke would otherwise draw them all to
    // its ends). The faces across those sides gain the corners too and are triangulated by the
    // splitter like every polygon. Outline sides are left to the splitter and its face budget.
    for (Piece const& p : stack) {
        Chord unused;
        if (findChord(p.face, length, unused) != CutVerdict::Cut) continue;
        vx::vector<TopoMeshEdge> sides;
        TopoMeshEdge h = p.face->edge();
        do {
            sides.push_back(h);
            h = h->next();
        } while (h != p.face->edge());
        for (TopoMeshEdge side : sides)
            if (side->twin()) splitIntoPieces(mesh, side, length);
    }
    // Last in, first out: the pieces of one face are finished before the next face starts.
    std::reverse(stack.begin(), stack.end());

    int chords = 0;
    vx::vector<TopoMeshFace> pieces;
    while (!stack.empty()) {
        Piece const p = stack.back();
        stack.pop_back();
        Chord chord;
        CutVerdict const verdict = findChord(p.face, length, chord);
        TopoMeshEdge const e = verdict == CutVerdict::Cut ? cutAlong(mesh, chord, length) : TopoMeshEdge();
        if (!e) {
            if (p.cut) pieces.push_back(p.face);
            continue;
        }
        ++chords;
        stack.push_back({e->twin()->face(), true});
        stack.push_back({e->face(), true});
    }

    vx::vector<TopoMeshEdge> added;
    for (TopoMeshFace f : pieces) {
        vx::vector<TopoMeshEdge> out;
        triangulateConvexPolygon(mesh, f, out);
        added.insert(added.end(), out.begin(), out.end());
    }
    for (TopoMeshEdge e : added) initializeEdgeMetadata(e);
    if (chords > 0) logMessage("tessellation: large faces cut along %d chords into %d pieces\n", chords, int(pieces.size()));
    return chords;
}

int restoreOpenedFanOrigins(TopoMesh& mesh, OpenedFans const& opened) {
    if (opened.empty()) return 0;
    // How far (in weights) a point may lie outside the triangle it is given, and how far off the
    // fan's plane against its distance from the hub (the wedges were flat within kFlatFanDegrees).
    constexpr double kWeightSlack = 1e-6;
    double const offPlane = std::sin(2.0 * kFlatFanDegrees * std::numbers::pi / 180.0);
    auto weights = [](OpenedFan::Triangle const& t, Point const& p, double (&w)[3]) {
        Vector const n = vxLinear::cross(t.corner[1] - t.corner[0], t.corner[2] - t.corner[0]);
        double const nn = vxLinear::dot(n, n);
        if (!(nn > 0.0)) return false;
        w[0] = vxLinear::dot(vxLinear::cross(t.corner[1] - p, t.corner[2] - p), n) / nn;
        w[1] = vxLinear::dot(vxLinear::cross(t.corner[2] - p, t.corner[0] - p), n) / nn;
        w[2] = 1.0 - w[0] - w[1];
        return true;
    };
    int given = 0;
    for (TopoMeshVertex v : mesh.vertices()) {
        VertexOriginList const* const list = getVertexOriginList(v);
        if (list && !list->empty()) continue;
        Point const p = v->point();
        for (OpenedFan const& fan : opened) {
            Vector const d = p - fan.hub;
            double const r = d.length();
            if (!(r <= fan.reach) || std::abs(vxLinear::dot(d, fan.normal)) > offPlane * r) continue;
            double angle = std::atan2(vxLinear::dot(d, fan.across), vxLinear::dot(d, fan.axis));
            if (angle < 0.0) angle += 2.0 * std::numbers::pi;
            // The triangle that starts last before the angle, and its two neighbours: the one that
            // holds the point deepest.
            auto const after = std::upper_bound(fan.triangles.begin(), fan.triangles.end(), angle,
                                                [](double a, OpenedFan::Triangle const& t) { return a < t.startAngle; });
            std::size_t const m = fan.triangles.size();
            std::size_t const at = after == fan.triangles.begin() ? m - 1 : std::size_t(after - fan.triangles.begin()) - 1;
            OpenedFan::Triangle const* best = nullptr;
            double bestWeights[3] = {0.0, 0.0, 0.0};
            double bestLeast = -kWeightSlack;
            for (std::size_t step : {m - 1, std::size_t(0), std::size_t(1)}) {
                OpenedFan::Triangle const& t = fan.triangles[(at + step) % m];
                double w[3];
                if (!weights(t, p, w)) continue;
                double const least = std::min({w[0], w[1], w[2]});
                if (least >= bestLeast) {
                    bestLeast = least;
                    best = &t;
                    std::copy(std::begin(w), std::end(w), bestWeights);
                }
            }
            if (!best) continue;
            VertexOrigin o;
            o.point.face = best->record[0].point.face;
            auto blend = [&](double Gridlane::SurfacePoint::*field) {
                return bestWeights[0] * (best->record[0].point.*field) + bestWeights[1] * (best->record[1].point.*field) +
                       bestWeights[2] * (best->record[2].point.*field);
            };
            o.point.u = blend(&Gridlane::SurfacePoint::u);
            o.point.v = blend(&Gridlane::SurfacePoint::v);
            o.point.x = blend(&Gridlane::SurfacePoint::x);
            o.point.y = blend(&Gridlane::SurfacePoint::y);
            o.point.z = blend(&Gridlane::SurfacePoint::z);
            o.marked = best->record[0].marked && best->record[1].marked && best->record[2].marked;
            replaceVertexOriginList(v, new VertexOriginList(1, o));
            ++given;
            break;
        }
    }
    if (given > 0) logMessage("tessellation: %d vertices inside opened fans given origin records\n", given);
    return given;
}

} // namespace tess
