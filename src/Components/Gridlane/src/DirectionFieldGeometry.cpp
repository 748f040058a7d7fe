/*
 * Computes geometric measures on a half-edge mesh: tangent frames, angles, areas, gradients,
 * normals, a ray test and the gathering of neighbourhoods. Degenerate input is answered with fixed
 * fallback values, such as zero vectors or capped numbers, so callers have to know these. The face
 * normal is the base for the vertex and edge normals and for the midpoint gradients. The gathering
 * functions avoid duplicates through visited marks stored on the mesh elements; these marks are
 * shared state and must be clear before a gathering starts.
 */
#include "DirectionFieldGeometry.h"
#include "MeshWalks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "ElementAttributeSlots.h"

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Normal;
using vxLinear::Point;
using vxLinear::Vector;
using vxLinear::Vector2;

namespace {

// True when the loop of the face's first half-edge closes after exactly three half-edges.
bool isTriangleLoop(TopoMeshEdge e0) { return e0 && e0->next()->next()->next() == e0 && e0->next() != e0; }

// Fewer than three half-edges in the loop of e0 (including a null start).
bool hasFewerThanThreeEdges(TopoMeshEdge e0) {
    // Callers pass a null handle for a missing face, so this one test covers that case too.
    if (!e0) return true;
    TopoMeshEdge const e1 = e0->next();
    return e1 == e0 || e1->next() == e0;
}

Vector unitOrSelf(Vector v) {
    v.normalize();
    return v;
}

// The unit normal n of the plane of p0, p1, p2 (from the normalised sides) and the doubled signed
// area D = n . ((p1 - p0) x (p2 - p0)).
void planeOf(Point const& p0, Point const& p1, Point const& p2, Vector& n, double& D) {
    // The direction comes from unit sides, the size from the full ones. For (0,0,0), (2,0,0),
    // (0,3,0) this gives n = (0,0,1) and D = 6, twice the area of 3.
    Vector const a = p1 - p0, b = p2 - p0;
    n = unitOrSelf(vxLinear::cross(unitOrSelf(a), unitOrSelf(b)));
    D = vxLinear::dot(n, vxLinear::cross(a, b));
}

Normal zeroNormal() { return Normal(0.0, 0.0, 0.0); }

// Newell's area vector of a face loop: its direction is the loop's orientation.
Vector loopAreaVector(TopoMeshFace f) {
    // Each edge adds its share, so the sum does not depend on one corner and also works for
    // non-convex loops. The unit square (0,0), (1,0), (1,1), (0,1) gives z = 2, twice its area,
    // and a positive sign for its counterclockwise order.
    Vector sum;
    forEachFaceEdge(f, [&](TopoMeshEdge h) {
        Point const& a = h->origin()->point();
        Point const& b = h->destination()->point();
        sum.x += (a.y - b.y) * (a.z + b.z);
        sum.y += (a.z - b.z) * (a.x + b.x);
        sum.z += (a.x - b.x) * (a.y + b.y);
    });
    return sum;
}

} // namespace

// =============================================================================================
// Vectors, frames and the four-direction representation

Vector perpendicularVector(Vector const& v) {
    // Drops the component of smallest size and swaps the other two with one sign changed, so the
    // dot product with v is zero and the result is not zero unless v is. Example: (0.6, 0, 0.8)
    // gives (0.8, 0, -0.6). The result is not normalised; its length is that of v without the
    // dropped component. Near ties go to the lower index, apart from the 1e-30 margin.
    double const ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    int smallest = 0;
    double magnitude = ax;
    if (ax - 1e-30 > ay) {
        smallest = 1;
        magnitude = ay;
    }
    if (az < magnitude - 1e-30) smallest = 2;
    switch (smallest) {
    case 0:
        return {0.0, -v.z, v.y};
    case 1:
        return {v.z, 0.0, -v.x};
    default:
        return {-v.y, v.x, 0.0};
    }
}

Vector2 toTangentPlane(Vector const& v, Normal const& n) {
    Vector const nv = n.asVector();
    // fromTangentPlane builds the same e1 and e2 from the normal alone, so coordinates have a
    // meaning only together with the normal they were made with. A change to the frame must be
    // made in both functions.
    Vector const e1 = perpendicularVector(nv);
    Vector const e2 = vxLinear::cross(nv, e1);
    return {vxLinear::dot(v, e1), vxLinear::dot(v, e2)};
}

Vector fromTangentPlane(Vector2 const& c, Normal const& n) {
    Vector const nv = n.asVector();
    Vector const e1 = perpendicularVector(nv);
    Vector const e2 = vxLinear::cross(nv, e1);
    return e1 * c.x + e2 * c.y;
}

// The result lies between -pi and pi, and a vector of almost no length gets 0.
double angleOf(Vector2 const& v) {
    double const length = v.length();
    if (length <= 1e-30) return 0.0;
    // Rounding can push the quotient slightly past 1, where acos would return NaN.
    double const c = std::clamp(v.x / length, -1.0, 1.0);
    double const a = std::acos(c);
    // acos covers only the upper half plane, so the sign of y picks the half: (0, -2) gives -pi/2.
    return v.y < -1e-30 ? -a : a;
}

// Treats v as a complex number: the length is raised to p and the angle multiplied by p. With p =
// 4, (1, 0) and (0, 1) both give (1, 0) up to rounding, so four directions a quarter turn apart
// become one value.
Vector2 complexPower(Vector2 const& v, double p) {
    double const length = v.length();
    double const a = std::pow(length, p);
    // Where the angle carries no weight or cannot be computed, it is taken as 0: length 0.05 with
    // p = 4 gives (6.25e-6, 0).
    if (a < 1e-5 || !(length > 0.0) || !std::isfinite(length)) return {a, 0.0};
    double const t = angleOf(v / length);
    return {a * std::cos(p * t), a * std::sin(p * t)};
}

int alignCrossDirections(Normal const& ref, Normal const& /*unused*/, Normal const& d1, Normal const& d2,
                         Normal& out1, Normal& out2) {
    // The columns are the four quarter turns of the pair (d1, d2), so second[k] is turned along
    // with first[k]. The answer is 0 for the pair unchanged, 1 for both reversed and 2 for the two
    // swapped. The directions are copied here before out1 and out2 are written, so the outputs may
    // be the same objects as the inputs.
    Normal const first[4] = {d1, d2, -d1, -d2};
    Normal const second[4] = {d2, -d1, -d2, d1};
    int const answer[4] = {0, 2, 1, 2};
    int best = 0;
    float bestDot = float(vxLinear::dot(ref, first[0]));
    for (int k = 1; k < 4; ++k) {
        float const d = float(vxLinear::dot(ref, first[k]));
        // A later candidate must win by a clear margin; on near ties the earlier one stays, which
        // keeps small rounding differences from flipping the choice.
        if (d > bestDot + 1e-4f) {
            best = k;
            bestDot = d;
        }
    }
    out1 = first[best];
    out2 = second[best];
    return answer[best];
}

// =============================================================================================
// Triangle and corner measures

double cornerCotangent(Point const& a, Point const& b, Point const& c) {
    Vector u = b - a, w = c - a;
    // Measures the corner at a. A side shorter than 1e-6 leaves no usable angle, and the upper cap
    // is returned.
    if (u.length2() < 1e-12 || w.length2() < 1e-12) return 1e7;
    u.normalize();
    w.normalize();
    double cosine = vxLinear::dot(u, w);
    // Cosines this close to 1 or -1 are snapped, which makes the sine 0 and leads to the capped
    // values at the end. Just outside the snap the sine is about 0.0014, so the quotient stays
    // near 707 in size at most.
    if (cosine - 1.0 > -1e-6) cosine = 1.0;
    if (cosine + 1.0 < 1e-6) cosine = -1.0;
    double const sine = std::sqrt(float(1.0 - cosine * cosine));
    if (sine >= 1e-6) return cosine / sine;
    return cosine < 0.0 ? -1e7 : 1e7;
}

bool isSlimTriangle(TopoMeshFace f) {
    if (!f || !f->edge()) return true;
    TopoMeshEdge const e0 = f->edge(), e1 = e0->next(), e2 = e1->next();
    double const l[3] = {e0->vector().length(), e1->vector().length(), e2->vector().length()};
    double const longest = std::max({l[0], l[1], l[2]});
    double const shortest = std::min({l[0], l[1], l[2]});
    // A longest side below 1e-6 is caught before the division. Sides 1, 1 and 0.09 count as slim,
    // since 0.09 is below a tenth.
    if (longest < 1e-6 || shortest / longest < 0.1) return true;
    Point const p[3] = {e0->origin()->point(), e1->origin()->point(), e2->origin()->point()};
    double largest = 0.0;
    for (int k = 0; k < 3; ++k) {
        Vector const u = unitOrSelf(p[(k + 1) % 3] - p[k]);
        Vector const w = unitOrSelf(p[(k + 2) % 3] - p[k]);
        // The absolute value makes a corner close to 180 degrees count like one close to 0.
        largest = std::max(largest, std::fabs(vxLinear::dot(u, w)));
    }
    // A cosine of this size belongs to an angle of about 10 degrees, so a corner below 10 or above
    // 170 degrees makes the triangle slim.
    return largest > 0.984808;
}

float triFaceArea(TopoMeshFace f) {
    TopoMeshEdge const e0 = f ? f->edge() : TopoMeshEdge();
    // A negative area marks a missing face or one with too few edges, which keeps it apart from
    // the 0 of a degenerate triangle.
    if (hasFewerThanThreeEdges(e0)) return -1.0f;
    TopoMeshEdge const e1 = e0->next(), e2 = e1->next();
    double const a = e0->vector().length(), b = e1->vector().length(), c = e2->vector().length();
    if (a < 1e-6 || b < 1e-6 || c < 1e-6) return 0.0f;
    // Heron's formula on the three side lengths: 3, 4, 5 give s = 6, h = 6 * 3 * 2 * 1 = 36 and an
    // area of 6.
    double const s = (a + b + c) / 2.0;
    double const h = s * (s - a) * (s - b) * (s - c);
    // For nearly collinear corners rounding can make h slightly negative, which must not reach the
    // square root.
    if (h < 1e-12) return 0.0f;
    return std::sqrt(float(h));
}

double faceCurl(TopoMeshFace f, Normal const& e1, Normal const& e2, Vector const& f0, Vector const& f1,
                Vector const& f2) {
    if (hasFewerThanThreeEdges(f ? f->edge() : TopoMeshEdge())) return 0.0;
    // f0, f1 and f2 belong to the half-edges in loop order, starting at f->edge().
    Vector const* const field[3] = {&f0, &f1, &f2};
    TopoMeshEdge h = f->edge();
    double sum = 0.0;
    for (int k = 0; k < 3; ++k, h = h->next()) {
        Vector const E = h->vector();
        double const x = vxLinear::dot(E, e1), y = vxLinear::dot(E, e2);
        // Adds up the field along the edges. The field vectors already hold coordinates along e1
        // and e2, so the edge is converted to the same frame first. In a triangle the same vector
        // on all three edges gives about 0, because the edges close.
        sum += x * field[k]->x + y * field[k]->y + 0.0 * field[k]->z;
    }
    double area = triFaceArea(f);
    // A tiny area is replaced so that the quotient stays finite.
    if (std::fabs(area) < 1e-6) area = 1e-6;
    return sum / area;
}

void barycentricGradients(Point const& p0, Point const& p1, Point const& p2, Vector& g0, Vector& g1, Vector& g2) {
    Vector n;
    double D = 0.0;
    planeOf(p0, p1, p2, n, D);
    // D is twice the area; below this limit all three results are zero vectors instead of very
    // large ones.
    if (std::fabs(D) < 1e-6) {
        g0 = g1 = g2 = Vector();
        return;
    }
    // Each vector is built from the side opposite its point. The three sides close, so g0, g1 and
    // g2 add up to zero apart from rounding.
    g0 = vxLinear::cross(p2 - p1, n) / D;
    g1 = vxLinear::cross(p0 - p2, n) / D;
    g2 = vxLinear::cross(p1 - p0, n) / D;
}

void midpointBasisGradients(TopoMeshFace f, Normal const& e1, Normal const& e2, Vector& g0, Vector& g1,
                            Vector& g2) {
    // Set first, so that each early return leaves zero vectors behind.
    g0 = g1 = g2 = Vector();
    if (hasFewerThanThreeEdges(f ? f->edge() : TopoMeshEdge())) return;
    TopoMeshEdge const h0 = f->edge();
    Point const P0 = h0->origin()->point(), P1 = h0->next()->origin()->point(),
                P2 = h0->next()->next()->origin()->point();
    // The midpoints of half-edges 1, 2 and 0.
    Point const M[3] = {P1 + (P2 - P1) / 2.0, P0 + (P2 - P0) / 2.0, P1 + (P0 - P1) / 2.0};
    Vector const n = robustFaceNormal(f).asVector();
    // Twice the area of the triangle of midpoints, a quarter of that of the whole face: legs of 2
    // and 2 give 4 for the face and C = 1.
    double const C = vxLinear::dot(n, vxLinear::cross(M[1] - M[0], M[2] - M[0]));
    if (std::fabs(C) < 1e-5) return;
    Vector* const g[3] = {&g0, &g1, &g2};
    for (int i = 0; i < 3; ++i) {
        // The side from M[i] to M[i + 1] lies opposite the third midpoint, which is that of
        // half-edge i, so g[i] belongs to half-edge i. The result is stored as coordinates along
        // e1 and e2 with a zero third entry.
        Vector const q = vxLinear::cross(M[(i + 1) % 3] - M[i], n);
        *g[i] = Vector(vxLinear::dot(q, e1), vxLinear::dot(q, e2), 0.0) / C;
    }
}

Vector waveGradient(TopoMeshFace f) {
    if (hasFewerThanThreeEdges(f ? f->edge() : TopoMeshEdge())) return {};
    TopoMeshEdge const h0 = f->edge(), h1 = h0->next(), h2 = h1->next();
    Point const P0 = h0->origin()->point(), P1 = h1->origin()->point(), P2 = h2->origin()->point();
    double const w0 = getVertexWaveValue(h0->origin()), w1 = getVertexWaveValue(h1->origin()),
                 w2 = getVertexWaveValue(h2->origin());
    Vector n;
    double D = 0.0;
    planeOf(P0, P1, P2, n, D);
    if (std::fabs(D) < 1e-6) return {};
    // The last term has its factors and its difference both reversed, which cancels out, so it
    // follows the pattern of the first two. Equal values at the three corners give zero apart from
    // rounding, as the sides close.
    Vector const sum = w0 * vxLinear::cross(n, P1 - P2) + w1 * vxLinear::cross(n, P2 - P0) +
                       w2 * vxLinear::cross(P1 - P0, n);
    return sum / D;
}

// =============================================================================================
// Normals

Normal robustFaceNormal(TopoMeshFace f) {
    TopoMeshEdge const first = f ? f->edge() : TopoMeshEdge();
    if (!first) return zeroNormal();

    if (isTriangleLoop(first)) {
        TopoMeshEdge const h[3] = {first, first->next(), first->next()->next()};
        Vector const E[3] = {h[0]->vector(), h[1]->vector(), h[2]->vector()};
        double const l[3] = {E[0].length(), E[1].length(), E[2].length()};
        // The normal is taken from the longest and the shortest side. If the shortest is long
        // enough to have a usable direction, so are the other two.
        int L = 0;
        for (int k = 1; k < 3; ++k)
            if (l[k] > l[L]) L = k;
        int const o1 = (L + 1) % 3, o2 = (L + 2) % 3;
        // The first of equal minima in index order.
        int const S = (o1 < o2) ? (l[o2] < l[o1] ? o2 : o1) : (l[o1] < l[o2] ? o1 : o2);
        if (l[S] >= 1e-6) {
            Normal const N(vxLinear::cross(unitOrSelf(E[L]), unitOrSelf(E[S])));
            // The cross product follows the loop only when S comes directly after L. When S comes
            // before L the factors are in reverse order, and the sign is turned back.
            return S == (L + 1) % 3 ? N : -N;
        }
        // A sliver: borrow the normal of a sound neighbour. A neighbour that qualifies has every
        // side above 1e-5 and so never borrows in turn.
        for (int k = 0; k < 3; ++k) {
            TopoMeshEdge const t = h[k]->twin();
            if (!t || !t->face()) continue;
            TopoMeshEdge const g0 = t->face()->edge();
            if (!g0) continue;
            TopoMeshEdge const g1 = g0->next(), g2 = g1->next();
            if (g0->vector().length() > 1e-5 && g1->vector().length() > 1e-5 && g2->vector().length() > 1e-5)
                return robustFaceNormal(t->face());
        }
        return zeroNormal();
    }

    Vector best;
    double bestLength2 = 0.0;
    forEachFaceEdge(f, [&](TopoMeshEdge h) {
        Point const& p = h->origin()->point();
        Vector const u = h->destination()->point() - p;
        Vector const w = h->prev()->origin()->point() - p;
        // This return leaves out one corner whose sides are too short and goes on with the next.
        if (u.length() < 1e-5 || w.length() < 1e-5) return;
        Vector const t = vxLinear::cross(unitOrSelf(u), unitOrSelf(w));
        // For unit sides the length of t is the sine of the corner, so the corner nearest to a
        // right angle wins: 90 degrees scores 1, 30 degrees 0.25.
        if (t.length2() > bestLength2) {
            best = t;
            bestLength2 = t.length2();
        }
    });
    if (bestLength2 <= 0.0) return zeroNormal();
    // A reflex corner of a non-convex face turns the other way than the face: follow the loop.
    if (vxLinear::dot(best, loopAreaVector(f)) < 0.0) best = -best;
    return Normal(best);
}

Normal vertexNormal(TopoMeshVertex v) {
    Vector sum;
    // Each face counts the same whatever its size, unlike in edgeNormal, which weights by area.
    forEachOutgoing(v, [&](TopoMeshEdge h) { sum += robustFaceNormal(h->face()).asVector(); });
    return Normal(sum);
}

Normal edgeNormal(TopoMeshEdge e) {
    if (!e) return zeroNormal();
    Normal const nA = robustFaceNormal(e->face());
    double const areaA = triFaceArea(e->face());
    // At the rim there is no second face; using the first one twice changes the length of the sum
    // but not its direction.
    Normal nB = nA;
    double areaB = areaA;
    if (TopoMeshEdge const t = e->twin()) {
        nB = robustFaceNormal(t->face());
        areaB = triFaceArea(t->face());
    }
    return Normal(areaA * nA + areaB * nB);
}

// =============================================================================================
// Ray test

bool rayHitsOppositeEdge(TopoMeshVertex /*unused*/, TopoMeshEdge e, Vector const& d, Point& hit) {
    // The ray starts at C, the origin of the half-edge before e, and not at the vertex passed in.
    // For a triangle, e must therefore be the side opposite the wanted corner.
    if (!e) return false;
    Point const A = e->origin()->point(), B = e->destination()->point(), C = e->prev()->origin()->point();
    if (d.length2() < 1e-12) return false;
    Vector const c1 = vxLinear::cross(B - A, d);
    double const c1Length2 = c1.length2();
    // The cross product vanishes when d runs along the edge, and there is then no single crossing
    // point.
    if (c1Length2 < 1e-12) return false;
    // Finds the t for which A + t * (B - A) lies on the line through C along d. With C = (0,0,0),
    // A = (1,-1,0), B = (1,1,0) and d = (1,0,0), t is 0.5 and the hit is (1,0,0).
    double const t = -vxLinear::dot(vxLinear::cross(A - C, d), c1) / c1Length2;
    // Written as a negation so that a NaN is turned down too.
    if (!(t >= 0.0 && t <= 1.0)) return false;
    hit = A + t * (B - A);
    // The line also extends behind C, and hits there are refused. hit has been written by then, so
    // it may have changed even when the result is false.
    return vxLinear::dot(hit - C, d) > 1e-6;
}

// =============================================================================================
// Adjacency and gathering

TopoMeshEdge edgeBetween(TopoMeshVertex a, TopoMeshVertex b) {
    if (!a || !b || a == b) return {};
    TopoMeshFace const shared = TopoMeshVertex::adjacent(a, b);
    if (!shared) return {};
    // The result may run from a to b or from b to a, whichever the shared face holds, so callers
    // that need a direction must check it.
    if (TopoMeshEdge const h = shared->adjacent(a); h && h->destination() == b) return h;
    if (TopoMeshEdge const h = shared->adjacent(b); h && h->destination() == a) return h;
    // a and b are not neighbours in that face (opposite corners of a polygon) but may still be
    // joined in another one.
    TopoMeshEdge found;
    // The walk cannot be stopped from inside, so the test on found keeps the first match.
    forEachOutgoing(a, [&](TopoMeshEdge h) {
        if (!found && h->destination() == b) found = h;
    });
    if (!found)
        forEachOutgoing(b, [&](TopoMeshEdge h) {
            if (!found && h->destination() == a) found = h;
        });
    return found;
}

void oneRing(TopoMeshVertex v, vx::vector<TopoMeshVertex>& neighbours, vx::vector<TopoMeshEdge>& edges) {
    TopoMeshEdge const last = forEachOutgoing(v, [&](TopoMeshEdge h) {
        edges.push_back(h);
        neighbours.push_back(h->destination());
    });
    // At a rim vertex the last neighbour is reached only by a half-edge running towards v: two
    // faces give two outgoing half-edges but three neighbours. The test relies on v->edge() being
    // the half-edge without a twin there. Entry k of edges still leads to entry k of neighbours,
    // though the extra edge points the other way.
    if (last && !v->edge()->twin()) {
        TopoMeshEdge const p = last->prev();
        edges.push_back(p);
        neighbours.push_back(p->origin());
    }
}

void faceFan(TopoMeshVertex v, vx::vector<TopoMeshFace>& faces, vx::vector<TopoMeshEdge>& edges) {
    forEachOutgoing(v, [&](TopoMeshEdge h) {
        faces.push_back(h->face());
        // In a triangle the half-edge after h is the side opposite v, so faces and edges run
        // parallel as face and opposite side.
        edges.push_back(h->next());
    });
}

namespace {

// The mark replaces a search through out. Anything marked beforehand is skipped as if it had been
// taken already, which is why leftover marks would leave holes in a later gathering.
void takeVertex(TopoMeshVertex v, vx::vector<TopoMeshVertex>& out) {
    if (isVertexVisited(v)) return;
    out.push_back(v);
    setVertexVisited(v, true);
}
void takeEdge(TopoMeshEdge e, vx::vector<TopoMeshEdge>& out) {
    if (isEdgeVisited(e)) return;
    out.push_back(e);
    setEdgeVisited(e, true);
}
void takeFace(TopoMeshFace f, vx::vector<TopoMeshFace>& out) {
    if (isFaceVisited(f)) return;
    out.push_back(f);
    setFaceVisited(f, true);
}

// The sizes of the three output vectors when a gathering starts; the marks of everything appended
// after them are cleared when it ends.
struct GatherStart {
    std::size_t vertices, edges, faces;
    GatherStart(vx::vector<TopoMeshVertex> const& v, vx::vector<TopoMeshEdge> const& e,
                vx::vector<TopoMeshFace> const& f)
        : vertices(v.size()), edges(e.size()), faces(f.size()) {}
    void clearMarks(vx::vector<TopoMeshVertex> const& v, vx::vector<TopoMeshEdge> const& e,
                    vx::vector<TopoMeshFace> const& f) const {
        // Starts at the old sizes, so the marks of elements the caller already had in the vectors
        // are not touched. Such elements can be appended again if they were not marked.
        for (std::size_t k = vertices; k < v.size(); ++k) setVertexVisited(v[k], false);
        for (std::size_t k = edges; k < e.size(); ++k) setEdgeVisited(e[k], false);
        for (std::size_t k = faces; k < f.size(); ++k) setFaceVisited(f[k], false);
    }
};

} // namespace

// Leaves its marks set, so that successive calls on the same vectors add each element once;
// clearing them is up to the caller. v is not appended by its own ring, but it is by the ring of a
// neighbour.
void gatherOneRing(TopoMeshVertex v, vx::vector<TopoMeshVertex>& vertices, vx::vector<TopoMeshEdge>& edges,
                   vx::vector<TopoMeshFace>& faces) {
    TopoMeshEdge const last = forEachOutgoing(v, [&](TopoMeshEdge h) {
        takeVertex(h->destination(), vertices);
        takeEdge(h, edges);
        takeEdge(h->next(), edges);
        takeFace(h->face(), faces);
    });
    if (last && !v->edge()->twin()) {
        TopoMeshEdge const p = last->prev();
        takeVertex(p->origin(), vertices);
        takeEdge(p, edges);
    }
}

// Both walks expand their queue in order; every vertex that the gathering appends is considered
// once, right after the gathering that appended it.
void collectRings(TopoMeshVertex seed, int rings, vx::vector<TopoMeshVertex>& vertices,
                  vx::vector<TopoMeshEdge>& edges, vx::vector<TopoMeshFace>& faces) {
    if (!seed) return;
    GatherStart const start(vertices, edges, faces);
    vx::vector<std::pair<TopoMeshVertex, int>> queue{{seed, 0}};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        // Copied out of the queue, because emplace_back below may move the queue's storage and a
        // reference would then dangle.
        auto const [v, level] = queue[i];
        std::size_t const before = vertices.size();
        gatherOneRing(v, vertices, edges, faces);
        // With rings = 1 only the ring of the seed is gathered; with 2 its neighbours are expanded
        // as well. Values below 1 still give the first ring.
        if (level + 1 < rings)
            for (std::size_t k = before; k < vertices.size(); ++k) queue.emplace_back(vertices[k], level + 1);
    }
    // Without this the next gathering would skip everything found here.
    start.clearMarks(vertices, edges, faces);
}

void collectWithinRadius(TopoMeshVertex seed, float radius, vx::vector<TopoMeshVertex>& vertices,
                         vx::vector<TopoMeshEdge>& edges, vx::vector<TopoMeshFace>& faces) {
    if (!seed) return;
    GatherStart const start(vertices, edges, faces);
    Point const centre = seed->point();
    double const limit = radius;
    vx::vector<TopoMeshVertex> queue{seed};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        std::size_t const before = vertices.size();
        gatherOneRing(queue[i], vertices, edges, faces);
        // The radius limits which vertices are expanded, not which are returned. With radius 2 a
        // vertex at distance 2.5 stays in the result, but the walk does not go on from it. Areas
        // inside the radius that can be reached only through such vertices are therefore not
        // found.
        for (std::size_t k = before; k < vertices.size(); ++k)
            if (vxLinear::distance(vertices[k]->point(), centre) < limit) queue.push_back(vertices[k]);
    }
    start.clearMarks(vertices, edges, faces);
}
