/*
 * Works out which boundary loops of a line mesh run alongside each other within a given distance,
 * and along which stretches. The constructor checks the indices and builds vertex-to-loop tables;
 * compute then derives proximity regions from the close-line table, matches regions of two loops
 * as twins, and goes on to select pairs, build the graph and orient the loops. The regions live in
 * one std::list per loop, so the twin pointers between them survive the removal of other regions.
 * Edges, counts and the edge iterator read these lists and are meant for use after compute.
 */
#include "formwork/spatial/MeshLineTopology.h"

#include <algorithm>
#include <cfloat>

#include "formwork/spatial/MeshLineTopologyImpl.h"
#include "formwork/spatial/VisitStamps.h"

namespace vxGeom {

using vxUtil::CircularRange;
using Impl = MeshLineTopology::TopologyImpl;
using Region = MeshLineTopology::ProximityRegion;

// ---------------------------------------------------------------------------------------------
// Tables

MeshLineTopology::TopologyImpl::TopologyImpl(CompactMesh const& lineMesh) : m_mesh(&lineMesh) {
    // Index checks come first, because the tables and the close-line search index arrays by these
    // values without checking again. Bad input clears m_validInput, and compute then stops early.
    MeshSequence const& strips = lineMesh.getLineStrips();
    int const numVertices = lineMesh.getNumVertices();
    for (int b = 0; b < strips.size(); ++b) {
        int const* s = strips.getSequence(b);
        for (int k = 0; k < strips.getLength(b); ++k)
            if (s[k] < 0 || s[k] >= numVertices) m_validInput = false;
    }
    for (int l = 0; l < lineMesh.getNumLines(); ++l)
        for (int e = 0; e < 2; ++e) {
            int const v = lineMesh.getLines()[l][e];
            if (v < 0 || v >= numVertices) m_validInput = false;
        }
    // A mesh with strips but no lines gets a private copy with lines added: the strip 4, 7, 9
    // yields 4-7, 7-9 and 9-4. A strip of one vertex is passed over, since its closing line would
    // join the vertex to itself.
    if (m_validInput && !lineMesh.hasLines() && !strips.empty()) {
        // The boundaries are closed loops: their segments include the one back to the start.
        m_ownMesh.copyVertices(lineMesh.getVertices(), numVertices);
        m_ownMesh.getLineStrips() = strips;
        std::vector<MeshLine> lines;
        for (int b = 0; b < strips.size(); ++b) {
            int const* s = strips.getSequence(b);
            int const n = strips.getLength(b);
            if (n < 2) continue;
            for (int k = 0; k < n; ++k) lines.emplace_back(s[k], s[(k + 1) % n]);
        }
        m_ownMesh.setNumLines(static_cast<int>(lines.size()));
        std::copy(lines.begin(), lines.end(), m_ownMesh.getLines());
        m_mesh = &m_ownMesh;
    }
    // These pointers refer to the caller's mesh unless the private copy was made, so that mesh
    // must stay alive and unchanged.
    m_vertices = m_mesh->getVertices();
    m_lines = m_mesh->getLines();
    m_numVertices = m_mesh->getNumVertices();
    m_boundaryOf.assign(static_cast<std::size_t>(m_numVertices), -1);
    m_positionOf.assign(static_cast<std::size_t>(m_numVertices), -1);
    MeshSequence const& own = m_mesh->getLineStrips();
    for (int b = 0; b < own.size(); ++b) {
        // Invalid input gives every loop length 0, which keeps the writes below from using a bad
        // vertex index and leaves both tables at -1.
        int const n = m_validInput ? own.getLength(b) : 0;
        int const* s = own.getSequence(b);
        m_lengths.push_back(n);
        m_strips.push_back(s);
        for (int k = 0; k < n; ++k) {
            // A vertex that occurs more than once keeps the loop and position written last.
            m_boundaryOf[static_cast<std::size_t>(s[k])] = b;
            m_positionOf[static_cast<std::size_t>(s[k])] = k;
        }
    }
    m_orientation.resize(numBoundaries());
}

// Picks among the end points of the lines close to v and returns -1 when none lies on b. The
// result may be further away than the tolerance: a line of length 10 passing 0.5 from v at its
// middle is close, yet its ends are about 5 away.
int MeshLineTopology::TopologyImpl::nearestVertexOnBoundary(int v, int b) const {
    int const n = m_proximity->numLines(v);
    int const* close = m_proximity->lineIndices(v);
    vxLinear::Point const p = position(v);
    int best = -1;
    double bestDistance2 = DBL_MAX;
    for (int i = 0; i < n; ++i) {
        MeshLine const& line = m_lines[close[i]];
        if (boundaryOf(line[0]) != b) continue;
        for (int e = 0; e < 2; ++e) {
            if (boundaryOf(line[e]) != b) continue;
            double const d2 = vxLinear::distance2(p, position(line[e]));
            // The strict comparison keeps the first candidate on a tie, so the result follows the
            // order of the close-line table.
            if (d2 < bestDistance2) {
                bestDistance2 = d2;
                best = line[e];
            }
        }
    }
    return best;
}

// Reads cum as the length from position 0 to each position, with the whole loop as last entry. For
// cum = 0, 1, 3, 6, 10 the range from 3 through 0 to 1 is 10 - 6 + 1 = 5. A range of one position
// has length 0.
double MeshLineTopology::TopologyImpl::rangeLength(int b, CircularRange const& r) const {
    std::vector<double> const& cum = m_cumulative[static_cast<std::size_t>(b)];
    if (r.isEmpty() || cum.empty()) return 0.0;
    double const total = cum.back();
    if (r.isFull()) return total;
    if (r.start() <= r.end()) return cum[static_cast<std::size_t>(r.end())] - cum[static_cast<std::size_t>(r.start())];
    return total - cum[static_cast<std::size_t>(r.start())] + cum[static_cast<std::size_t>(r.end())];
}

// ---------------------------------------------------------------------------------------------
// Proximity regions

namespace {

// a takes o in when both join the same two boundaries and their domains overlap or touch. The
// ranges are only collected here; canonicalRanges joins them once the list is complete.
bool absorb(Impl::Region& a, Impl::Region const& o) {
    // The domain merge comes last in the condition because it already widens a.domain when it
    // succeeds; regions of other loops must be ruled out before it.
    if (a.bnd1 != o.bnd1 || a.bnd2 != o.bnd2 || !a.domain.merge(o.domain)) return false;
    a.ranges.insert(a.ranges.end(), o.ranges.begin(), o.ranges.end());
    return true;
}

// Replaces the ranges (all on one loop) by the maximal runs of the positions they cover, ranges
// that overlap or touch joined (what merging them one by one gives), in order of start; a union
// covering the whole loop is the full range. Sorting makes it O(k log k) for k ranges.
void canonicalRanges(std::vector<CircularRange>& ranges) {
    // Example on a loop of 10: 8..1, 2..3 and 5..5 are cut into 0..1, 2..3, 5..5 and 8..9, joined
    // to the runs 0..3, 5..5 and 8..9, and closed across the end to give 5..5 and 8..3.
    if (ranges.size() < 2) return;
    int const n = ranges.front().size();
    // Linear pieces [lo, hi] of 0 .. n - 1 (a wrapping range gives two).
    std::vector<std::pair<int, int>> pieces;
    for (CircularRange const& r : ranges) {
        if (r.isEmpty()) continue;
        if (r.start() <= r.end()) {
            pieces.emplace_back(r.start(), r.end());
        } else {
            pieces.emplace_back(r.start(), n - 1);
            pieces.emplace_back(0, r.end());
        }
    }
    std::sort(pieces.begin(), pieces.end());
    std::vector<std::pair<int, int>> runs;
    for (auto const& p : pieces) {
        // The + 1 joins runs that merely touch, such as 0..1 and 2..3. The maximum matters when a
        // piece lies inside the current run, which must not shrink.
        if (!runs.empty() && p.first <= runs.back().second + 1) runs.back().second = std::max(runs.back().second, p.second);
        else runs.push_back(p);
    }
    ranges.clear();
    if (runs.size() == 1 && runs.front().first == 0 && runs.front().second == n - 1) {
        ranges.push_back(CircularRange::full(n));
        return;
    }
    // A run through position n - 1 continues into the run from 0.
    bool const wraps = runs.size() > 1 && runs.front().first == 0 && runs.back().second == n - 1;
    // The two runs that meet at the loop's start are left out here and added below as one range.
    // It begins where the last run began, so the order by start still holds.
    std::size_t const first = wraps ? 1 : 0, last = wraps ? runs.size() - 1 : runs.size();
    for (std::size_t i = first; i < last; ++i) ranges.emplace_back(runs[i].first, runs[i].second, n);
    if (wraps) ranges.emplace_back(runs.back().first, runs.front().second, n);
}

// findRegions delivers positions in ascending order, so a region continuing the current stretch
// fits onto the last one in the list; otherwise it opens a new entry.
void addJoined(Impl::RegionList& list, Impl::Region&& region) {
    if (list.empty() || !absorb(list.back(), region)) {
        list.push_back(std::move(region));
        return;
    }
    // A stretch through position 0 grows back into the list's first region.
    if (list.size() > 1 && absorb(list.back(), list.front())) list.pop_front();
}

} // namespace

// For each position on loop i, every nearby loop j contributes a region of a single position: if
// position 4 is nearest to position 7 of j, the domain is 4..4 and the range 7..7. Regions are
// gathered in a separate list per j, so that stretches facing different loops do not interrupt
// each other.
void MeshLineTopology::TopologyImpl::findRegions() {
    int const B = numBoundaries();
    m_regions.assign(static_cast<std::size_t>(B), RegionList());
    VisitStamps stamps(B);
    std::vector<RegionList> pending(static_cast<std::size_t>(B));
    for (int i = 0; i < B; ++i) {
        int const n = length(i);
        for (int p = 0; p < n; ++p) {
            int const e = vertexAt(i, p);
            stamps.advance();
            // Marking the loop itself keeps it from being paired with itself where it folds back;
            // the marks also limit each position to one region per neighbouring loop.
            stamps.mark(i);
            int const numClose = m_proximity->numLines(e);
            int const* close = m_proximity->lineIndices(e);
            for (int c = 0; c < numClose; ++c) {
                int const j = boundaryOf(m_lines[close[c]][0]);
                if (j < 0 || !stamps.testAndMark(j)) continue;
                int const w = nearestVertexOnBoundary(e, j);
                if (w < 0) continue;
                Region region;
                region.bnd1 = i;
                region.bnd2 = j;
                region.domain = CircularRange(p, p, n);
                region.ranges.emplace_back(positionOf(w), positionOf(w), length(j));
                addJoined(pending[static_cast<std::size_t>(j)], std::move(region));
            }
        }
        RegionList& list = m_regions[static_cast<std::size_t>(i)];
        // Splicing moves the nodes without copying and leaves the pending lists empty for the next
        // loop. The result is grouped by neighbouring loop in ascending order.
        for (RegionList& l : pending) list.splice(list.end(), l);
        for (Region& r : list) {
            canonicalRanges(r.ranges);
            normaliseRanges(r);
        }
    }
}

// Closes gaps between the matched ranges on bnd2 when each vertex in the gap has its nearest
// vertex on bnd1 inside the domain. This matters for pairing, as twinTest accepts regions with
// exactly one range.
void MeshLineTopology::TopologyImpl::normaliseRanges(Region& r) const {
    std::vector<CircularRange>& ranges = r.ranges;
    if (ranges.size() < 2) return;
    std::sort(ranges.begin(), ranges.end());
    int const nb = length(r.bnd2);
    std::vector<CircularRange> out;
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        vxUtil::merge(out, ranges[k]);
        // The modulo makes the last range look ahead to the first, so the gap through the loop's
        // start is examined too. On a loop of 10, ranges 2..3 and 6..6 have the gaps 4..5 and
        // 7..1.
        CircularRange const& following = ranges[(k + 1) % ranges.size()];
        CircularRange const gap(ranges[k].end() + 1, following.start() - 1, nb);
        bool bridged = true;
        for (int s = 0; s < gap.count() && bridged; ++s) {
            int const w = nearestVertexOnBoundary(vertexAt(r.bnd2, (gap.start() + s) % nb), r.bnd1);
            bridged = w >= 0 && r.domain.contains(positionOf(w));
        }
        if (bridged) vxUtil::merge(out, gap);
    }
    ranges.swap(out);
}

// ---------------------------------------------------------------------------------------------
// Twins

bool MeshLineTopology::TopologyImpl::twinTest(Region const& r, Region const& q) const {
    // Two regions match when each one's range lies within the other's domain, so that both sides
    // describe the same stretch. Several ranges would mean an interrupted match and are refused,
    // as is a full loop against a partial one.
    if (r.ranges.size() != 1 || q.ranges.size() != 1) return false;
    if (!r.domain.contains(q.ranges.front()) || !q.domain.contains(r.ranges.front())) return false;
    return r.domain.isFull() == q.domain.isFull();
}

void MeshLineTopology::TopologyImpl::pair(Region& r, Region& q) const {
    r.twin = &q;
    q.twin = &r;
    r.paired = q.paired = true;
    // Direction vote: each step along the matched range of bnd2 against the step from its nearest
    // vertex on bnd1 (steps without a nearest vertex do not vote, nor do steps at right angles,
    // which zigzag boundaries along a grid have in numbers).
    int vote = 0;
    int const n1 = length(r.bnd1);
    for (CircularRange const& range : r.ranges) {
        if (range.start() < 0) continue;
        int const size = range.size();
        for (int a = range.start(); a != range.end(); a = (a + 1) % size) {
            int const wa = vertexAt(r.bnd2, a);
            int const wb = vertexAt(r.bnd2, (a + 1) % size);
            int const u = nearestVertexOnBoundary(wa, r.bnd1);
            if (u < 0) continue;
            int const k = positionOf(u);
            // At the end of the domain the next vertex of bnd1 lies outside the matched stretch,
            // so its direction must not count.
            if (!r.domain.contains(k) || k == r.domain.end()) continue;
            int const u1 = vertexAt(r.bnd1, (k + 1) % n1);
            double const d = vxLinear::dot(position(u1) - position(u), position(wb) - position(wa));
            if (d != 0.0) vote += d < 0.0 ? -1 : 1;
        }
    }
    // The flag is set when the loops mostly run the same way: five opposed steps and one parallel
    // give -4 and leave it false. A tie, or a range of one position, which has no step to vote,
    // also leaves it false.
    r.twinReversed = q.twinReversed = vote > 0;
}

void MeshLineTopology::TopologyImpl::pairTwins() {
    for (int i = 0; i < numBoundaries(); ++i) {
        RegionList& list = m_regions[static_cast<std::size_t>(i)];
        for (Region& r : list) {
            if (r.paired) continue;
            // The first unpaired match wins. findRegions creates no region from a loop to itself,
            // so this is a different list from the one being walked.
            for (Region& q : m_regions[static_cast<std::size_t>(r.bnd2)]) {
                if (q.bnd2 == r.bnd1 && !q.paired && twinTest(r, q)) {
                    pair(r, q);
                    break;
                }
            }
        }
        // What is still unpaired here can go: twinTest gives the same answer with its arguments
        // swapped, so a later loop would not find a match either.
        list.remove_if([](Region const& r) { return !r.paired; });
    }
}

// Removes a region and its twin from the lists of their own first loops, found by address. The
// twin is read before r is erased, and both pointers are dead afterwards.
void MeshLineTopology::TopologyImpl::removePair(Region* r) {
    Region* twin = r->twin;
    auto eraseFrom = [this](Region* x) {
        RegionList& list = m_regions[static_cast<std::size_t>(x->bnd1)];
        for (auto it = list.begin(); it != list.end(); ++it)
            if (&*it == x) {
                list.erase(it);
                return;
            }
    };
    eraseFrom(r);
    if (twin && twin != r) eraseFrom(twin);
}

// ---------------------------------------------------------------------------------------------
// Public classes

void MeshLineTopology::Vertex::addVertexPoint(vxLinear::Point const& p) {
    // Keeps a running mean without storing the points: x values 0, 3, 6 give 0, then 1.5, then 2/3
    // * 1.5 + 1/3 * 6 = 3. The first point replaces the initial position.
    int const n = ++m_numPositions;
    if (n == 1) {
        m_position = p;
        return;
    }
    double const w = 1.0 / n;
    m_position = vxLinear::Point((1.0 - w) * m_position.x + w * p.x, (1.0 - w) * m_position.y + w * p.y,
                                 (1.0 - w) * m_position.z + w * p.z);
}

// Follows the region links past regions without an edge. If no other region supplies one, it
// returns its own region's edge, which is how a caller recognises a loop with a single edge.
vx::Reference<MeshLineTopology::Edge> MeshLineTopology::Edge::getNextOnBoundary() const {
    for (ProximityRegion const* r = m_region->next; r && r != m_region; r = r->next)
        if (r->edge) return r->edge;
    return m_region->edge;
}

vx::Reference<MeshLineTopology::Edge> MeshLineTopology::Edge::getPrevOnBoundary() const {
    for (ProximityRegion const* r = m_region->prev; r && r != m_region; r = r->prev)
        if (r->edge) return r->edge;
    return m_region->edge;
}

MeshLineTopology::TopologyAlg::TopologyAlg(CompactMesh const& lineMesh)
    : m_impl(new TopologyImpl(lineMesh)), m_owns(true) {}

// The copy shares the implementation without owning it, so it must not outlive the original, and a
// compute through either shows in both.
MeshLineTopology::TopologyAlg::TopologyAlg(TopologyAlg const& o) : m_impl(o.m_impl), m_owns(false) {}

MeshLineTopology::TopologyAlg::~TopologyAlg() {
    if (m_owns) delete m_impl;
}

// Works once per implementation: a second call returns false even if the first succeeded, and a
// call on invalid input uses up the attempt as well.
bool MeshLineTopology::TopologyAlg::compute(double distance) {
    TopologyImpl& impl = *m_impl;
    if (impl.m_computed) return false;
    impl.m_computed = true;
    impl.m_distance = distance;
    if (!impl.m_validInput) return false;
    vx::Reference<Octree> octree = impl.m_cache.getOctree(*impl.m_mesh, 32);
    vx::Reference<OctreeLines> octreeLines = impl.m_cache.getOctreeLines(*impl.m_mesh);
    // The proximity object holds the octree and its line lists by pointer but walks them in its
    // own compute; later lookups read the finished table.
    impl.m_proximity = std::make_unique<MeshLineProximity>(*impl.m_mesh, *octree, *octreeLines);
    impl.m_proximity->compute(distance);
    // The order is fixed: twinTest needs the final ranges, and pairing stores region addresses, so
    // the lists must be complete first.
    impl.findRegions();
    impl.pairTwins();
    impl.selectPairs();
    impl.buildGraph();
    return impl.orient();
}

int MeshLineTopology::TopologyAlg::getNumBoundaries() const { return m_impl->numBoundaries(); }

BitVector const& MeshLineTopology::TopologyAlg::getOrientation() const { return m_impl->m_orientation; }

vx::Reference<MeshLineTopology::Edge> MeshLineTopology::TopologyAlg::getFirstEdgeOnBoundary(int boundary) const {
    if (boundary < 0 || boundary >= static_cast<int>(m_impl->m_regions.size())) return nullptr;
    auto const& list = m_impl->m_regions[static_cast<std::size_t>(boundary)];
    for (Region const& r : list)
        if (r.edge) return r.edge;
    return nullptr;
}

int MeshLineTopology::TopologyAlg::getNumEdges() {
    // The count is taken at the first call and kept, so call this after compute. It counts regions
    // that hold an edge; twins that both hold one count twice.
    if (m_impl->m_numEdges < 0) {
        int n = 0;
        for (auto const& list : m_impl->m_regions)
            for (Region const& r : list) n += r.edge ? 1 : 0;
        m_impl->m_numEdges = n;
    }
    return m_impl->m_numEdges;
}

int MeshLineTopology::TopologyAlg::getNumVertices() {
    if (m_impl->m_numGraphVertices < 0) {
        vx::hash_set<Vertex const*> seen;
        for (auto const& list : m_impl->m_regions)
            for (Region const& r : list) {
                // Vertices are counted once by address, since neighbouring regions can share one.
                // Circular regions are left out.
                if (r.circular || !r.edge) continue;
                if (r.firstVertex) seen.insert(r.firstVertex.get());
                if (r.secondVertex) seen.insert(r.secondVertex.get());
            }
        m_impl->m_numGraphVertices = static_cast<int>(seen.size());
    }
    return m_impl->m_numGraphVertices;
}

int MeshLineTopology::TopologyAlg::getBoundaryOf(int vertex) const { return m_impl->boundaryOf(vertex); }
int MeshLineTopology::TopologyAlg::getPositionOf(int vertex) const { return m_impl->positionOf(vertex); }

std::list<MeshLineTopology::ProximityRegion> const& MeshLineTopology::TopologyAlg::getRegions(int boundary) const {
    // The shared empty list gives the returned reference something lasting to refer to when the
    // index is out of range.
    static std::list<ProximityRegion> const none;
    if (boundary < 0 || boundary >= static_cast<int>(m_impl->m_regions.size())) return none;
    return m_impl->m_regions[static_cast<std::size_t>(boundary)];
}

MeshLineTopology::EdgeIterator::EdgeIterator(TopologyAlg const& topology)
    : m_topology(&topology), m_numBoundaries(topology.getNumBoundaries()) {
    seekBoundary(0);
}

// Moves to the first loop from b onward that has an edge and remembers that edge as the end mark.
// With none left, both references become null.
void MeshLineTopology::EdgeIterator::seekBoundary(int b) {
    for (m_boundary = b; m_boundary < m_numBoundaries; ++m_boundary) {
        m_first = m_topology->getFirstEdgeOnBoundary(m_boundary);
        if (m_first) {
            m_edge = m_first;
            return;
        }
    }
    m_first = nullptr;
    m_edge = nullptr;
}

void MeshLineTopology::EdgeIterator::next() {
    if (!valid()) return;
    vx::Reference<Edge> n = m_edge->getNextOnBoundary();
    // Coming back to the first edge means the loop is done. A loop with a single edge gets here at
    // once, as that edge is its own successor.
    if (n.get() == m_first.get()) seekBoundary(m_boundary + 1);
    else m_edge = n;
}

} // namespace vxGeom
