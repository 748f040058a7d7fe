// The graph of the line topology (Edges, Vertices, Points) and the orientation of its boundaries.

#include <algorithm>
#include <cfloat>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "formwork/spatial/MeshLineTopologyImpl.h"

namespace vxGeom {

using vxUtil::CircularRange;

namespace {

using Region = MeshLineTopology::TopologyImpl::Region;
using Edge = MeshLineTopology::Edge;
using GraphVertex = MeshLineTopology::Vertex;
using GraphPoint = MeshLineTopology::Point;

// Classes of slots (references) that must end up referring to one object: joining two slots moves
// the second's class into the first's and points every moved slot at the first's object.
template <class T> class SlotUnion {
  public:
    void join(vx::Reference<T>* a, vx::Reference<T>* b) {
        int const ca = classOf(a), cb = classOf(b);
        if (ca == cb) return;
        std::vector<vx::Reference<T>*>& into = m_classes[static_cast<std::size_t>(ca)];
        for (vx::Reference<T>* slot : m_classes[static_cast<std::size_t>(cb)]) {
            *slot = *a;
            m_classOf[slot] = ca;
            into.push_back(slot);
        }
        m_classes[static_cast<std::size_t>(cb)].clear();
    }

  private:
    int classOf(vx::Reference<T>* slot) {
        auto it = m_classOf.find(slot);
        if (it != m_classOf.end()) return it->second;
        int const c = static_cast<int>(m_classes.size());
        m_classes.push_back({slot});
        m_classOf.emplace(slot, c);
        return c;
    }

    std::unordered_map<vx::Reference<T>*, int> m_classOf;
    std::vector<std::vector<vx::Reference<T>*>> m_classes;
};

// Combines a candidate range into a Vertex's range on one boundary: their overlap when they
// overlap, else the shorter bridge between them.
void combineRange(CircularRange& s, CircularRange const& c) {
    if (s.isEmpty()) {
        s = c;
        return;
    }
    if (s.overlaps(c)) {
        s.intersect(c);
        return;
    }
    CircularRange const a(s.end(), c.start(), s.size());
    CircularRange const b(c.end(), s.start(), s.size());
    s = a.count() < b.count() ? a : b;
}

} // namespace

void MeshLineTopology::TopologyImpl::buildGraph() {
    double const d = m_distance;
    auto forEachRegion = [this](auto&& f) {
        for (RegionList& list : m_regions)
            for (Region& r : list) f(r);
    };

    // Edges and vertices.
    SlotUnion<GraphVertex> vertexSlots;
    forEachRegion([&](Region& r) {
        if (r.edge) return;
        Region& t = *r.twin;
        for (Region* x : {&r, &t}) {
            x->edge = vx::makeReference<Edge>(x);
            *x->edge->getSecondPointPtr() = vx::makeReference<GraphPoint>();
            *x->edge->getFirstPointPtr() =
                x->circular ? x->edge->getSecondPoint() : vx::makeReference<GraphPoint>();
            if (x->circular) continue;
            x->firstVertex = vx::makeReference<GraphVertex>(x);
            x->secondVertex = vx::makeReference<GraphVertex>(x);
        }
        if (r.circular) return;
        if (r.twinReversed) {
            vertexSlots.join(&r.firstVertex, &t.firstVertex);
            vertexSlots.join(&r.secondVertex, &t.secondVertex);
        } else {
            vertexSlots.join(&r.firstVertex, &t.secondVertex);
            vertexSlots.join(&r.secondVertex, &t.firstVertex);
        }
    });

    // Joins along a boundary: consecutive pairs whose claimed halves overlap or lie closer than d.
    forEachRegion([&](Region& p) {
        Region* q = p.next;
        if (p.circular || !q || q == &p) return;
        CircularRange const A = p.twin->ranges.front().secondHalf();
        CircularRange const B = q->twin->ranges.front().firstHalf();
        if (A.overlaps(B)) {
            vertexSlots.join(&p.secondVertex, &q->firstVertex);
            return;
        }
        CircularRange const gap(A.end(), B.start(), length(p.bnd1));
        if (d > rangeLength(p.bnd1, gap)) vertexSlots.join(&p.secondVertex, &q->firstVertex);
    });

    // Shared Points where consecutive Edges meet at one Vertex.
    SlotUnion<GraphPoint> pointSlots;
    forEachRegion([&](Region& p) {
        Region* q = p.next;
        if (p.circular || !q || q == &p) return;
        if (p.secondVertex.get() == q->firstVertex.get())
            pointSlots.join(p.edge->getSecondPointPtr(), q->edge->getFirstPointPtr());
    });

    // Point placement. The regions at each Vertex, in walk order.
    std::unordered_map<GraphVertex const*, std::vector<Region*>> regionsAt;
    std::vector<GraphVertex const*> vertexOrder;
    forEachRegion([&](Region& r) {
        if (r.circular) return;
        for (GraphVertex const* v : {r.firstVertex.get(), r.secondVertex.get()}) {
            std::vector<Region*>& at = regionsAt[v];
            if (at.empty()) vertexOrder.push_back(v);
            if (std::find(at.begin(), at.end(), &r) == at.end()) at.push_back(&r);
        }
    });
    // The range of each Vertex on each boundary that meets there.
    std::unordered_map<GraphVertex const*, std::map<int, CircularRange>> vertexRanges;
    for (GraphVertex const* v : vertexOrder)
        for (Region* r : regionsAt[v]) {
            CircularRange const c = r->firstVertex.get() == v ? r->domain.firstHalf() : r->domain.secondHalf();
            auto [it, fresh] = vertexRanges[v].try_emplace(r->bnd1, CircularRange());
            (void)fresh;
            combineRange(it->second, c);
        }

    std::unordered_set<GraphPoint const*> placed;
    forEachRegion([&](Region& r) {
        if (r.circular) {
            r.edge->getSecondPoint()->boundary = r.bnd1;
            r.edge->getSecondPoint()->position = 0;
            return;
        }
        for (int end = 0; end < 2; ++end) {
            vx::Reference<GraphPoint> point = end == 0 ? r.edge->getFirstPoint() : r.edge->getSecondPoint();
            if (!placed.insert(point.get()).second) continue;
            GraphVertex const* v = end == 0 ? r.firstVertex.get() : r.secondVertex.get();
            std::vector<Region*> const& at = regionsAt[v];
            point->boundary = r.bnd1;
            if (at.size() / 2 == 1) {
                // A plain end: the nearest vertex of this boundary to the matching end on bnd2.
                int k;
                if (end == 0) k = r.twinReversed ? r.ranges.front().start() : r.ranges.back().end();
                else k = r.twinReversed ? r.ranges.back().end() : r.ranges.front().start();
                int const u = nearestVertexOnBoundary(vertexAt(r.bnd2, k), r.bnd1);
                point->position = u >= 0 ? positionOf(u) : -1;
                continue;
            }
            // A junction: the position of the Vertex's range nearest to every other boundary there.
            std::set<int> others;
            for (Region const* x : at)
                if (x->bnd1 != r.bnd1) others.insert(x->bnd1);
            CircularRange const R = vertexRanges[v][r.bnd1];
            int bestPosition = -1;
            double bestCost = DBL_MAX;
            for (int s = 0; s < R.count(); ++s) {
                int const k = (R.start() + s) % R.size();
                int const w = vertexAt(r.bnd1, k);
                double cost = 0.0;
                for (int b : others) {
                    int const u = nearestVertexOnBoundary(w, b);
                    cost += u < 0 ? 2.0 * d : vxLinear::distance2(position(w), position(u));
                }
                if (cost < bestCost) {
                    bestCost = cost;
                    bestPosition = k;
                }
            }
            point->position = bestPosition;
        }
    });

    // Vertex positions: the mean of every placed Edge end meeting there.
    forEachRegion([&](Region& r) {
        if (r.circular) return;
        int const first = r.edge->getFirstPoint()->position;
        int const second = r.edge->getSecondPoint()->position;
        if (first >= 0) r.firstVertex->addEdgePoint(position(vertexAt(r.bnd1, first)));
        if (second >= 0) r.secondVertex->addEdgePoint(position(vertexAt(r.bnd1, second)));
    });
}

bool MeshLineTopology::TopologyImpl::orient() {
    int const B = numBoundaries();
    m_orientation.resize(B);
    m_orientation.clearBits();
    if (B == 1) return true;

    // The pairs of boundaries, each with the direction relation its regions agree on.
    std::map<std::pair<int, int>, bool> relation;
    for (RegionList const& list : m_regions)
        for (Region const& r : list) {
            auto [it, fresh] = relation.try_emplace({r.bnd1, r.bnd2}, r.twinReversed);
            if (!fresh && it->second != r.twinReversed) return false;
        }

    std::vector<bool> visited(static_cast<std::size_t>(B), false);
    std::deque<int> queue;
    for (int i = 0; i < B; ++i) {
        if (visited[static_cast<std::size_t>(i)]) continue;
        visited[static_cast<std::size_t>(i)] = true;
        queue.push_back(i);
        while (!queue.empty()) {
            int const b = queue.front();
            queue.pop_front();
            for (auto it = relation.lower_bound({b, -1}); it != relation.end() && it->first.first == b; ++it) {
                int const c = it->first.second;
                // Same direction: one of the two must be reversed.
                bool const wanted = it->second ? !m_orientation.testBit(b) : m_orientation.testBit(b);
                if (visited[static_cast<std::size_t>(c)]) {
                    if (m_orientation.testBit(c) != wanted) return false;
                    continue;
                }
                m_orientation.setBit(c, wanted);
                visited[static_cast<std::size_t>(c)] = true;
                queue.push_back(c);
            }
        }
    }
    if (m_orientation.count() > B / 2)
        for (int i = 0; i < B; ++i) m_orientation.setBit(i, !m_orientation.testBit(i));
    return true;
}

} // namespace vxGeom
