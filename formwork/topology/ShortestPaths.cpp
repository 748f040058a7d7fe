// Single-source shortest paths along mesh edges.

#include "formwork/topology/ShortestPaths.h"

#include <algorithm>
#include <cfloat>

namespace vxGeom {

namespace {

// Computes shortest edge paths from one vertex by settling vertices in order of distance. The
// function fills both outputs with the unreachable values, then loads all vertices into a heap
// with the source at 0. Each round copies the top entry to the outputs, pops it and lowers the
// entries of neighbours still in the heap. The heap's position table links a vertex to its entry,
// so an entry must be changed before update() is called to restore the order.
inline bool inRange(int v, int n) { return static_cast<unsigned>(v) < static_cast<unsigned>(n); }

struct HeapEntry {
    int vertex = -1;
    double distance = DBL_MAX;
    int predecessor = -1;
};

// A min-heap on distance in array form (children of i at 2i + 1 and 2i + 2) that keeps the heap
// position of every vertex, -1 once the vertex has left the heap.
class DistanceHeap {
  public:
    DistanceHeap(int numVertices, int source) : m_entries(numVertices), m_position(numVertices) {
        for (int v = 0; v < numVertices; ++v) m_entries[v].vertex = v;
        if (inRange(source, numVertices)) m_entries[source].distance = 0.0;
        if (numVertices > 1) {
            std::make_heap(m_entries.begin(), m_entries.end(),
                           [](HeapEntry const& a, HeapEntry const& b) { return a.distance > b.distance; });
        }
        m_size = numVertices;
        // std::make_heap moves entries without touching the position table, so positions can only
        // be recorded once it is done.
        for (int i = 0; i < numVertices; ++i) m_position[m_entries[i].vertex] = i;
    }

    bool empty() const { return m_size == 0; }
    HeapEntry const& top() const { return m_entries[0]; }
    bool settled(int v) const { return m_position[v] < 0; }
    // Valid only while v is in the heap: a settled vertex has position -1, which would index
    // before the array.
    HeapEntry& entryOf(int v) { return m_entries[m_position[v]]; }

    void pop() {
        int const last = m_size - 1;
        swapEntries(0, last);
        // Must follow the swap, which writes a position for both entries, even when the heap holds
        // one entry and swaps it with itself.
        m_position[m_entries[last].vertex] = -1;
        --m_size;
        if (m_size > 0) siftDown(0);
    }

    // Restores the heap after the distance of vertex v was lowered.
    void update(int v) {
        int const i = m_position[v];
        if (i > 0 && m_entries[(i - 1) / 2].distance >= m_entries[i].distance) siftUp(i);
        // After a sift up, slot i holds the former parent rather than v. Ties count as qualifying,
        // so an equal child also moves up; the heap stays valid, but equal distances may pop in
        // another order.
        if (childQualifies(i)) siftDown(i);
    }

  private:
    void swapEntries(int i, int j) {
        std::swap(m_entries[i], m_entries[j]);
        m_position[m_entries[i].vertex] = i;
        m_position[m_entries[j].vertex] = j;
    }
    bool childQualifies(int i) const {
        int const l = 2 * i + 1;
        int const r = l + 1;
        double const d = m_entries[i].distance;
        return (l < m_size && m_entries[l].distance <= d) || (r < m_size && m_entries[r].distance <= d);
    }
    void siftDown(int i) {
        for (;;) {
            int const l = 2 * i + 1;
            int const r = l + 1;
            double const d = m_entries[i].distance;
            bool const lq = l < m_size && m_entries[l].distance <= d;
            bool const rq = r < m_size && m_entries[r].distance <= d;
            if (!lq && !rq) return;
            int child;
            // The smaller child must rise to stay above its sibling; on a tie, such as 4 and 4
            // under 5, the left one does.
            if (lq && rq)
                child = m_entries[r].distance < m_entries[l].distance ? r : l;
            else
                child = lq ? l : r;
            swapEntries(i, child);
            i = child;
        }
    }
    void siftUp(int i) {
        while (i > 0) {
            int const parent = (i - 1) / 2;
            if (!(m_entries[parent].distance >= m_entries[i].distance)) return;
            swapEntries(parent, i);
            i = parent;
        }
    }

    Array<HeapEntry> m_entries;
    Array<int> m_position;
    int m_size = 0;
};

} // namespace

void meshSingleSourceShortestPath(CompactMesh const& mesh, MeshAdjVertices const& adjVertices, int source,
                                  Array<double>& distances, Array<int>& predecessors) {
    int const numVertices = mesh.getNumVertices();
    distances.resize(numVertices);
    predecessors.resize(numVertices);
    distances.fill(DBL_MAX);
    predecessors.fill(-1);
    if (!inRange(source, numVertices)) return;

    MeshVertex const* positions = mesh.getVertices();
    int const tableVertices = adjVertices.numVertices();
    DistanceHeap heap(numVertices, source);
    while (!heap.empty()) {
        // A copy, because pop() overwrites slot 0, which top() refers to.
        HeapEntry const current = heap.top();
        int const c = current.vertex;
        distances[c] = current.distance;
        predecessors[c] = current.predecessor;
        heap.pop();
        // Every vertex still in the heap is out of reach: they keep DBL_MAX and -1.
        if (current.distance == DBL_MAX) break;
        // The neighbour table may cover fewer vertices than the mesh; a vertex beyond it keeps its
        // distance but leads nowhere.
        if (c >= tableVertices) continue;
        vxLinear::Point const pc = positions[c].asPoint();
        int const n = adjVertices.numNeighbours(c);
        int const* neighbours = adjVertices.neighbours(c);
        for (int k = 0; k < n; ++k) {
            int const w = neighbours[k];
            // The range test comes first because settled() indexes by w; a w of -1 turns into a
            // huge unsigned value and fails it.
            if (!inRange(w, numVertices) || heap.settled(w)) continue;
            double const d = current.distance + vxLinear::distance(pc, positions[w].asPoint());
            HeapEntry& entry = heap.entryOf(w);
            // Strict, so the first of equal paths stays: with 5 stored, 2 + 3 changes nothing,
            // while 2 + 2.5 lowers it to 4.5.
            if (entry.distance > d) {
                entry.distance = d;
                entry.predecessor = c;
                heap.update(w);
            }
        }
    }
}

} // namespace vxGeom
