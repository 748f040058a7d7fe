/*
 * Collapses the edges of a triangle mesh cheapest first until a wanted face count is reached.
 * Reducer::run gives vertices their quadrics and edges their costs, keeps the edges in EdgeQueue,
 * and puts the cheapest one through plan, valid and folds before collapsing it and re-costing the
 * edges around the merged vertex. The working state lives in the mesh's own attribute slots, so
 * quadrics, feature flags and kept counts must be written before the first cost is taken. Keys in
 * the queue name live edges, so an edge has to leave the queue before a collapse can delete it.
 */
#include "formwork/editing/MeshReduceEdgeCollapse.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "bedrock/Containers.h"
#include "bedrock/Matrix.h"

namespace vxGeom {

namespace {

using vxLinear::Point;
using vxLinear::ProjMatrix;
using vxLinear::Vector;

// Marks an edge that may not collapse now; run stops when such a key reaches the top.
constexpr double maxCost = std::numeric_limits<double>::max();
constexpr int costSlot = 0, queuedSlot = 1, heapSlot = 2, featureSlot = 3;
// Vertex slots 0 to 15 hold the quadric's matrix, so the vertex's other data starts at 16.
constexpr int markSlot = 16, keptSlot = 17;

// An entry of the queue: equal costs leave in insertion order.
struct Key {
    double cost;
    std::uint64_t order;
    TopoMeshEdge edge;
    bool operator<(Key const& o) const { return cost < o.cost || (cost == o.cost && order < o.order); }
};

// A binary min-heap of keys that knows where each edge's key sits (in the edge's heap slot, on
// both halves), so a key can be taken out from the middle.
class EdgeQueue {
  public:
    bool empty() const { return m_heap.empty(); }
    Key const& top() const { return m_heap.front(); }
    void reserve(std::size_t n) { m_heap.reserve(n); }
    void push(Key const& k) {
        m_heap.push_back(k);
        up(m_heap.size() - 1);
    }
    void erase(TopoMeshEdge h) {
        std::size_t const i = std::size_t(h->data(heapSlot).asInt());
        assert(i < m_heap.size());
        // The last key fills the gap. It may come from another branch and be smaller than its new
        // parent, so both directions are possible: in costs 1, 10, 2, 11, 12, 3, erasing the 11
        // puts the 3 below the 10, and it has to rise.
        std::size_t const last = m_heap.size() - 1;
        if (i != last) {
            m_heap[i] = m_heap[last];
            m_heap.pop_back();
            place(i);
            if (i > 0 && m_heap[i] < m_heap[(i - 1) / 2])
                up(i);
            else
                down(i);
        } else {
            m_heap.pop_back();
        }
    }

  private:
    void place(std::size_t i) {
        TopoMeshEdge const e = m_heap[i].edge;
        // Both halves get the index, so erase works whichever half the caller holds.
        BlindData const at{static_cast<int>(i)};
        e->data(heapSlot) = at;
        if (e->twin()) e->twin()->data(heapSlot) = at;
    }
    void up(std::size_t i) {
        Key const k = m_heap[i];
        while (i > 0) {
            std::size_t const parent = (i - 1) / 2;
            if (!(k < m_heap[parent])) break;
            m_heap[i] = m_heap[parent];
            place(i);
            i = parent;
        }
        m_heap[i] = k;
        place(i);
    }
    void down(std::size_t i) {
        Key const k = m_heap[i];
        std::size_t const n = m_heap.size();
        for (;;) {
            std::size_t c = 2 * i + 1;
            if (c >= n) break;
            if (c + 1 < n && m_heap[c + 1] < m_heap[c]) ++c;
            if (!(m_heap[c] < k)) break;
            m_heap[i] = m_heap[c];
            place(i);
            i = c;
        }
        m_heap[i] = k;
        place(i);
    }

    vx::vector<Key> m_heap;
};

// The symmetric quadric, kept as its ten distinct entries while summing.
struct Quadric {
    // Example: the plane z = 1 gives cc = 1, cd = -1, dd = 1, and a point at z = 3 then has the
    // error 9 - 6 + 1 = 4, its squared distance.
    double q[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; // aa ab ac ad bb bc bd cc cd dd

    void addPlane(double a, double b, double c, double d) {
        q[0] += a * a; q[1] += a * b; q[2] += a * c; q[3] += a * d;
        q[4] += b * b; q[5] += b * c; q[6] += b * d;
        q[7] += c * c; q[8] += c * d;
        q[9] += d * d;
    }
    void addPlane(Vector const& n, Point const& p) { addPlane(n.x, n.y, n.z, -(n.x * p.x + n.y * p.y + n.z * p.z)); }
    double error(Point const& p) const {
        double const x = p.x, y = p.y, z = p.z;
        return q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y + 2 * q[5] * y * z +
               2 * q[6] * y + q[7] * z * z + 2 * q[8] * z + q[9];
    }
    ProjMatrix matrix() const {
        ProjMatrix m;
        double const e[16] = {q[0], q[1], q[2], q[3], q[1], q[4], q[5], q[6], q[2], q[5], q[7], q[8], q[3], q[6], q[8], q[9]};
        for (int i = 0; i < 16; ++i) m.e[i] = e[i];
        return m;
    }
    static Quadric fromMatrix(ProjMatrix const& m) {
        Quadric r;
        // The upper triangle of the 4 by 4 matrix, row by row, in the order of q.
        int const idx[10] = {0, 1, 2, 3, 5, 6, 7, 10, 11, 15};
        for (int i = 0; i < 10; ++i) r.q[i] = m.e[idx[i]];
        return r;
    }
    Quadric operator+(Quadric const& o) const {
        Quadric r;
        for (int i = 0; i < 10; ++i) r.q[i] = q[i] + o.q[i];
        return r;
    }
};

Quadric loadQuadric(TopoMeshVertex v) {
    ProjMatrix m;
    for (int i = 0; i < 16; ++i) m.e[i] = v->data(i).asDouble();
    return Quadric::fromMatrix(m);
}
void storeQuadric(TopoMeshVertex v, Quadric const& q) {
    ProjMatrix const m = q.matrix();
    for (int i = 0; i < 16; ++i) v->data(i) = BlindData(m.e[i]);
}

// The unit normal of (p0, p1, p2); false for a triangle without area.
bool unitNormal(Point const& p0, Point const& p1, Point const& p2, Vector& n) {
    Vector const c = cross(p1 - p0, p2 - p0);
    double const len = c.length();
    // The negated comparison also turns away a NaN length, which `len <= 0.0` would let through.
    if (!(len > 0.0) || !std::isfinite(len)) return false;
    n = c / len;
    return true;
}

// A collapse as it would be made: the half-edge whose origin goes, and where the merged vertex
// lands.
struct Plan {
    TopoMeshEdge edge;
    Point position;
    Quadric quadric;
};

class Reducer {
  public:
    Reducer(TopoMesh& mesh, EdgeCollapseOptions const& options) : m_mesh(mesh), m_options(options) {}
    void run(double fraction, vxUtil::Progress& progress);

  private:
    void computeQuadric(TopoMeshVertex v);
    void markFeatures();
    bool keptEdge(TopoMeshEdge h) const;
    int keptEdges(TopoMeshVertex v, TopoMeshEdge* first, TopoMeshEdge* second) const;
    bool removable(TopoMeshVertex v) const;
    bool plan(TopoMeshEdge h, Plan& out);
    bool valid(TopoMeshEdge h);
    bool folds(TopoMeshVertex v, TopoMeshVertex other, Point const& p) const;
    void position(Quadric const& q, TopoMeshEdge h, Point& p) const;
    double cost(TopoMeshEdge h);
    void enqueue(TopoMeshEdge h, double c);
    void dequeue(TopoMeshEdge h);
    template <class F> static void forEachEdge(TopoMeshVertex v, F f);

    TopoMesh& m_mesh;
    EdgeCollapseOptions m_options;
    bool m_keeping = false;
    EdgeQueue m_queue;
    std::uint64_t m_order = 0;
    std::uint32_t m_stamp = 0;
};

// Calls f once for each edge at v: the half-edges leaving v, and an incoming half without a twin,
// since no outgoing half stands for that edge.
template <class F> void Reducer::forEachEdge(TopoMeshVertex v, F f) {
    for (TopoMeshEdgeVertexIterator it(v); it.valid(); it.next()) {
        TopoMeshEdge const h = it.get();
        f(h);
        if (!h->prev()->twin()) f(h->prev());
    }
}

void Reducer::computeQuadric(TopoMeshVertex v) {
    Quadric q;
    for (TopoMeshEdgeVertexIterator it(v); it.valid(); it.next()) {
        TopoMeshEdge const h = it.get();
        // Starting from the face's own first edge makes its three corners compute the identical
        // plane, whichever of them is being handled.
        TopoMeshEdge const f = h->face()->edge();
        Point const& p0 = f->origin()->point();
        Vector n;
        // A face without area has no plane: it adds nothing rather than NaN.
        if (!unitNormal(p0, f->next()->origin()->point(), f->next()->next()->origin()->point(), n)) continue;
        q.addPlane(n, p0);
        // A boundary edge adds a wall through itself, upright on the face, so that sliding the
        // outline sideways costs something. The normal keeps the edge's length: for an edge of
        // length 2, a point 3 away from the wall adds (2 * 3)^2 = 36.
        if (!h->twin()) q.addPlane(cross(h->vector(), n), v->point());
        if (!h->prev()->twin()) q.addPlane(cross(n, h->prev()->origin()->point() - v->point()), v->point());
    }
    storeQuadric(v, q);
}

void Reducer::markFeatures() {
    double const cosLimit = std::cos(m_options.featureAngle);
    for (TopoMeshEdge e : m_mesh.edges()) {
        bool feature = false;
        if (m_options.featureAngle > 0.0 && e->twin()) {
            Vector n1, n2;
            TopoMeshEdge const f = e->face()->edge(), g = e->twin()->face()->edge();
            bool const ok1 = unitNormal(f->origin()->point(), f->next()->origin()->point(), f->prev()->origin()->point(), n1);
            bool const ok2 = unitNormal(g->origin()->point(), g->next()->origin()->point(), g->prev()->origin()->point(), n2);
            // The dot product falls as the crease sharpens. With a limit of 0.5 the cosine is
            // 0.878: a right-angled crease (0) is a feature, a bend of 0.2 (0.98) is not. A face
            // without area has no normal and so makes no feature.
            feature = ok1 && ok2 && dot(n1, n2) < cosLimit;
        }
        e->data(featureSlot) = BlindData(feature);
    }
}

bool Reducer::keptEdge(TopoMeshEdge h) const {
    // A boundary edge answers by the option alone, whatever its feature flag says.
    if (!h->twin()) return m_options.keepBoundary;
    return h->data(featureSlot).asBool();
}

// The number of kept edges at v, the first two of them (outgoing, or the incoming boundary edge).
int Reducer::keptEdges(TopoMeshVertex v, TopoMeshEdge* first, TopoMeshEdge* second) const {
    int n = 0;
    auto note = [&](TopoMeshEdge e) {
        if (!keptEdge(e)) return;
        // The outputs are written only when such an edge is found, so they may be read only as far
        // as the returned count allows.
        if (n == 0) *first = e;
        if (n == 1) *second = e;
        ++n;
    };
    for (TopoMeshEdgeVertexIterator it(v); it.valid(); it.next()) {
        TopoMeshEdge const h = it.get();
        note(h);
        if (!h->prev()->twin()) note(h->prev());
    }
    return n;
}

// A vertex on a kept line that may go: inside the line, where the line runs on almost straight.
bool Reducer::removable(TopoMeshVertex v) const {
    TopoMeshEdge e1, e2;
    // One kept edge means the end of a line, three or more a junction; both have to stay.
    if (keptEdges(v, &e1, &e2) != 2) return false;
    auto away = [v](TopoMeshEdge e) { return (e->origin() == v ? e->destination() : e->origin())->point() - v->point(); };
    // Both directions point away from v, so a straight line gives -1. With the default corner
    // angle of 30 degrees the limit is -0.866: a turn of 20 degrees gives -0.94 and v may go, a
    // turn of 40 gives -0.77 and v is a corner.
    Vector d1 = away(e1), d2 = away(e2);
    double const l1 = d1.length(), l2 = d2.length();
    // An edge of length zero has no direction and cannot show a corner.
    if (!(l1 > 0.0) || !(l2 > 0.0)) return true;
    // The line turns by the angle between d2 and the continuation of d1.
    return dot(d1, d2) / (l1 * l2) <= -std::cos(m_options.cornerAngle);
}

// Chooses the direction and position of collapsing h's edge. False when the kept lines forbid it.
bool Reducer::plan(TopoMeshEdge h, Plan& out) {
    out.quadric = loadQuadric(h->origin()) + loadQuadric(h->destination());
    if (m_keeping) {
        bool const ka = h->origin()->data(keptSlot).asInt() > 0;
        bool const kb = h->destination()->data(keptSlot).asInt() > 0;
        if (ka || kb) {
            TopoMeshEdge edge;
            if (ka && kb) {
                // Both ends lie on kept lines, but the edge between them does not: collapsing it
                // would pull one line onto the other.
                if (!keptEdge(h)) return false;
                if (removable(h->origin()))
                    edge = h;
                else if (removable(h->destination()) && h->twin())
                    edge = h->twin();
                else
                    return false;
            } else {
                // Only one end is kept, so the half-edge is turned to make the free end its
                // origin, the one that goes.
                edge = ka ? h->twin() : h;
                if (!edge) return false;
            }
            out.edge = edge;
            // The surviving end keeps its exact position, so the kept line does not drift,
            // whatever the quadric would prefer.
            out.position = edge->destination()->point();
            return true;
        }
    }
    if (m_options.keepPositions) {
        // The end with the smaller error stays where it is.
        bool const keepOrigin = out.quadric.error(h->origin()->point()) < out.quadric.error(h->destination()->point());
        out.edge = keepOrigin && h->twin() ? h->twin() : h;
        out.position = out.edge->destination()->point();
        return true;
    }
    out.edge = h;
    position(out.quadric, h, out.position);
    return true;
}

bool Reducer::valid(TopoMeshEdge h) {
    TopoMeshVertex const a = h->origin(), b = h->destination();
    TopoMeshVertex const c = h->prev()->origin();
    TopoMeshEdge const t = h->twin();
    TopoMeshVertex const d = t ? t->prev()->origin() : TopoMeshVertex();
    // Across an inner edge, joining two boundary vertices would pinch the surface to a single
    // point there.
    if (t && a->onBoundary() && b->onBoundary() && c->valence() > 1 && d->valence() > 1) return false;
    // The link condition: the ends share no neighbour besides the opposite corners.
    ++m_stamp;
    // The counter has wrapped to 0, the value of untouched marks. Old marks could now match new
    // stamps, so all are cleared and counting restarts at 1.
    if (m_stamp == 0) {
        for (TopoMeshVertex v : m_mesh.vertices()) v->data(markSlot) = BlindData(0u);
        m_stamp = 1;
    }
    BlindData const mark(m_stamp);
    auto skip = [&](TopoMeshVertex v) { return v == b || v == c || v == d; };
    for (TopoMeshEdgeVertexIterator it(a); it.valid(); it.next()) {
        TopoMeshEdge const e = it.get();
        // Taking both other corners of each face also reaches the last neighbour at a boundary, to
        // which no half-edge leads from the vertex.
        for (TopoMeshVertex v : {e->destination(), e->prev()->origin()})
            if (!skip(v)) v->data(markSlot) = mark;
    }
    // A marked vertex reached again from b is a neighbour of both ends without being an opposite
    // corner; the collapse would lay its two edges on each other.
    for (TopoMeshEdgeVertexIterator it(b); it.valid(); it.next()) {
        TopoMeshEdge const e = it.get();
        for (TopoMeshVertex v : {e->destination(), e->prev()->origin()})
            if (v != a && !skip(v) && v->data(markSlot).asUnsigned() == m_stamp) return false;
    }
    return true;
}

// Whether moving v to p turns a face around v that does not hold `other` by more than a right
// angle, or leaves it without area.
bool Reducer::folds(TopoMeshVertex v, TopoMeshVertex other, Point const& p) const {
    for (TopoMeshEdgeVertexIterator it(v); it.valid(); it.next()) {
        TopoMeshEdge const h = it.get();
        Point const& q1 = h->destination()->point();
        Point const& q2 = h->prev()->origin()->point();
        // Faces holding both ends vanish in the collapse, so their turning does not matter.
        if (h->destination() == other || h->prev()->origin() == other) continue;
        Vector before, after;
        // A face that has no area already has no direction to lose, so it cannot block the move.
        if (!unitNormal(v->point(), q1, q2, before)) continue;
        if (!unitNormal(p, q1, q2, after)) return true;
        // The limit sits just short of a right angle: 1e-3 is the cosine of about 89.94 degrees.
        if (dot(before, after) < 1e-3) return true;
    }
    return false;
}

void Reducer::position(Quadric const& q, TopoMeshEdge h, Point& p) const {
    // With the last row set to 0 0 0 1, the matrix states that the error's gradient is zero, and
    // the last column of its inverse is the point solving it. For the planes x = 1, y = 2 and z =
    // 3 that column starts with 1, 2, 3.
    ProjMatrix m = q.matrix();
    m(3, 0) = 0.0;
    m(3, 1) = 0.0;
    m(3, 2) = 0.0;
    m(3, 3) = 1.0;
    Point const& a = h->origin()->point();
    Point const& b = h->destination()->point();
    Point const mid = a + (b - a) * 0.5;
    if (m.invertFast()) {
        p = Point(m(0, 3), m(1, 3), m(2, 3));
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) &&
            (p - mid).length2() <= (b - a).length2())
            return;
    }
    // Singular (a flat or straight neighbourhood) or too far away: the best of the midpoint and
    // the two ends by the summed quadric itself.
    double const em = q.error(mid), eb = q.error(b), ea = q.error(a);
    if (em <= eb && em <= ea)
        p = mid;
    else if (eb <= em && eb <= ea)
        p = b;
    else
        p = a;
}

double Reducer::cost(TopoMeshEdge h) {
    Plan p;
    // folds is not asked here; run asks it only when the edge reaches the top, so a finite cost is
    // no promise that the collapse will be made.
    if (!plan(h, p) || !valid(p.edge)) return maxCost;
    double const e = p.quadric.error(p.position);
    // Rounding can push a tiny error below zero. A NaN must not get into the heap, where its
    // comparisons would break the order.
    return std::isfinite(e) ? std::max(0.0, e) : maxCost;
}

void Reducer::enqueue(TopoMeshEdge h, double c) {
    // The edge must not be queued already: a second key would take over the heap slot, and the
    // first could no longer be found.
    for (TopoMeshEdge e : {h, h->twin()}) {
        if (!e) continue;
        e->data(costSlot) = BlindData(c);
        e->data(queuedSlot) = BlindData(true);
    }
    m_queue.push(Key{c, m_order++, h});
}

void Reducer::dequeue(TopoMeshEdge h) {
    // Makes repeated calls harmless, which run relies on when its list names an edge twice or by
    // both halves.
    if (!h->data(queuedSlot).asBool()) return;
    m_queue.erase(h);
    for (TopoMeshEdge e : {h, h->twin()})
        if (e) e->data(queuedSlot) = BlindData(false);
}

void Reducer::run(double fraction, vxUtil::Progress& progress) {
    for (TopoMeshFace f : m_mesh.faces())
        if (f->numVertices() != 3) return;
    int const initial = m_mesh.numFaces();
    double const wanted = std::floor(double(initial) * fraction);
    // At least one face is asked for and at most the initial count: 1000 faces at 0.25 give 250,
    // 10 faces at 0.05 give 1, and a fraction above 1 collapses nothing.
    int const target = wanted < 1.0 ? 1 : (wanted > initial ? initial : int(wanted));

    m_keeping = m_options.keepBoundary || m_options.featureAngle > 0.0;
    markFeatures();
    TopoMeshEdge e1, e2;
    for (TopoMeshVertex v : m_mesh.vertices()) {
        computeQuadric(v);
        v->data(markSlot) = BlindData(0u);
        v->data(keptSlot) = BlindData(m_keeping ? keptEdges(v, &e1, &e2) : 0);
    }
    m_queue.reserve(std::size_t(m_mesh.numEdges() / 2 + 16));
    // The slots may hold anything on entry. All flags are cleared first, because enqueue sets them
    // on both halves and the next loop uses them to queue each edge once.
    for (TopoMeshEdge e : m_mesh.edges()) e->data(queuedSlot) = BlindData(false);
    for (TopoMeshEdge e : m_mesh.edges())
        if (!e->data(queuedSlot).asBool()) enqueue(e, cost(e));
    if (m_mesh.numFaces() <= target) return;

    vx::vector<TopoMeshEdge> around;
    long collapses = 0;
    while (m_mesh.numFaces() > target && !m_queue.empty()) {
        Key const top = m_queue.top();
        // The smallest cost is the largest possible one, so no edge left in the queue can
        // collapse.
        if (top.cost == maxCost) break;
        Plan pl;
        // Keys carry no plan, so it is made again here, and valid is asked again because collapses
        // nearby may have changed the neighbours since the edge was costed.
        bool const ok = plan(top.edge, pl);
        TopoMeshEdge const h = pl.edge;
        TopoMeshVertex const a = ok ? h->origin() : TopoMeshVertex(), b = ok ? h->destination() : TopoMeshVertex();
        Point const p = pl.position;
        if (!ok || !valid(h) || folds(a, b, p) || folds(b, a, p)) {
            dequeue(top.edge);
            // Putting the edge back, rather than dropping it, lets a later collapse at one of its
            // ends find it and give it a new cost.
            enqueue(top.edge, maxCost);
            continue;
        }
        // Feature flags of the two outer edge pairs that merge into one edge each.
        TopoMeshVertex const x = h->prev()->origin();
        TopoMeshVertex const y = h->twin() ? h->twin()->prev()->origin() : TopoMeshVertex();
        // Read before the collapse, as only one edge of each pair remains; if either was a
        // feature, the merged edge has to be one too.
        bool const fx = h->prev()->data(featureSlot).asBool() || h->next()->data(featureSlot).asBool();
        bool const fy = y && (h->twin()->prev()->data(featureSlot).asBool() || h->twin()->next()->data(featureSlot).asBool());
        around.clear();
        forEachEdge(a, [&](TopoMeshEdge e) { around.push_back(e); });
        forEachEdge(b, [&](TopoMeshEdge e) { around.push_back(e); });
        // The queue finds keys through slots on the edges, so they must be taken out while these
        // edges still exist.
        for (TopoMeshEdge e : around) dequeue(e);
        TopoMeshVertex const n = m_mesh.collapseEdge(h);
        if (!n) {
            // Refused: nothing changed; put the edges back, this one at the largest cost.
            for (TopoMeshEdge e : around)
                if (!e->data(queuedSlot).asBool() && e != h && e != h->twin()) enqueue(e, cost(e));
            enqueue(h, maxCost);
            continue;
        }
        // The sum stands for all planes gathered at both ends so far; it and the new position must
        // be in place before the edges at n are costed.
        storeQuadric(n, pl.quadric);
        m_mesh.setPoint(n, p);
        for (auto [corner, feature] : {std::pair{x, fx}, std::pair{y, fy}}) {
            if (!corner || !feature) continue;
            for (TopoMeshEdge e : {TopoMesh::findEdge(n, corner), TopoMesh::findEdge(corner, n)})
                if (e) e->data(featureSlot) = BlindData(true);
        }
        // Counts come after the feature flags they are made from and before the costs below, since
        // plan reads them. The corners x and y are included because two of their edges became one.
        if (m_keeping)
            for (TopoMeshVertex v : {n, x, y})
                if (v) v->data(keptSlot) = BlindData(keptEdges(v, &e1, &e2));
        forEachEdge(n, [&](TopoMeshEdge e) {
            if (!e->data(queuedSlot).asBool()) enqueue(e, cost(e));
        });
        if (++collapses % 1000 == 0) {
            if (progress.cancelled()) break;
            progress.set(double(initial - m_mesh.numFaces()) / double(initial - target));
        }
    }
    if (!progress.cancelled()) progress.set(1.0);
    // Also reached after a cancel, since the collapses made until then stay in the mesh.
    m_mesh.modified(TopoMeshModification{&m_mesh, TopoMeshModification::Connectivity});
}

} // namespace

// The default options keep nothing, so m_keeping stays false and plan leaves the merged vertex
// free to move to the point of least error.
void meshReduceByEdgeCollapse(TopoMesh& mesh, double fraction, vxUtil::Progress& progress) {
    Reducer(mesh, EdgeCollapseOptions()).run(fraction, progress);
}

void meshReduceByEdgeCollapse(TopoMesh& mesh, double fraction, vxUtil::Progress& progress,
                              EdgeCollapseOptions const& options) {
    Reducer(mesh, options).run(fraction, progress);
}

} // namespace vxGeom
