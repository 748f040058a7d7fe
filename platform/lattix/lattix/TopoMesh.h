#pragma once
// TopoMesh: the half-edge mesh.
//
// A mesh is three lists of records: vertices, half-edges and faces. A half-edge runs from its
// origin to its destination (the origin of its next half-edge); the half-edges of a face form a
// closed loop through next and prev; a half-edge and its twin run between the same two vertices
// in opposite directions, and a half-edge without twin lies on the boundary. Every vertex that
// has half-edges keeps one outgoing half-edge as its own edge; a vertex without one is isolated.
//
// Handles (TopoMeshVertex, TopoMeshEdge, TopoMeshFace) are record pointers passed by value; the
// null handle means "none". They compare equal by identity and ORDER BY CREATION: every record
// carries a serial number, counted per mesh and per kind from 1 in allocation order, so ordered
// containers of handles iterate in the same order on every run, whatever memory the records got.
//
// Records live in chunked pools: their addresses never move while they exist. A removed record is
// freed at once and its memory may serve a later record; a handle to a removed record must not be
// used again (builds with AddressSanitizer catch it). Each list is kept in allocation order: a new
// record goes to the end of its list, a walk in progress reaches records appended while it runs,
// and removing a record keeps the order of the others. A walk must not step on from a record that
// was removed during the walk.
//
// The own-edge rule, kept by every operation: a vertex whose fan of outgoing half-edges has one
// without twin keeps THAT half-edge as its own edge (the fan's first edge when rotating forward);
// a vertex in a closed fan keeps any of its outgoing half-edges. Rotating FORWARD around a vertex
// goes from an outgoing half-edge h to twin(prev(h)); rotating BACKWARD goes to next(twin(h)).
// The fan operations assume manifold vertices (one fan per vertex); a vertex with several fans
// keeps its own edge in one of them and only that fan is seen from the vertex.
//
// Every record has BlindData attribute slots (18 per vertex, 16 per half-edge, 13 per face),
// zeroed when the record is allocated and kept in split form (the value words, then one kind byte
// per slot; BlindData.h), so that a slot takes 9 bytes of the record instead of 16. The mesh never
// looks at them and never frees what a pointer slot points to.
//
// Editing operations check their preconditions first: an operation that refuses (null or false
// result) leaves the mesh exactly as it was. None of them announces the change; the caller calls
// modified() once per logical edit.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "bedrock/Signals.h"
#include "lattix/BlindData.h"

namespace vxGeom {

class TopoMesh;
class TopoMeshVertexRecord;
class TopoMeshEdgeRecord;
class TopoMeshFaceRecord;
struct TopoMeshKernel;
namespace detail {
template <class Rec> class TopoRecordPool;
}

// ---------------------------------------------------------------------------------------------
// Handle to a mesh record. Equality is identity; the order is the records' creation order (the
// null handle first), so vx::less and std::less sort handles by creation.
template <class Rec> class TopoHandle {
  public:
    constexpr TopoHandle() = default;
    constexpr TopoHandle(std::nullptr_t) {}
    explicit constexpr TopoHandle(Rec* record) : m_rec(record) {}

    Rec* get() const { return m_rec; }
    Rec* operator->() const { return m_rec; }
    Rec& operator*() const { return *m_rec; }
    explicit operator bool() const { return m_rec != nullptr; }

    // The record's creation serial; 0 for the null handle.
    std::uint64_t serial() const { return m_rec ? m_rec->serial() : 0; }

    friend bool operator==(TopoHandle a, TopoHandle b) { return a.m_rec == b.m_rec; }
    friend bool operator<(TopoHandle a, TopoHandle b) { return a.serial() < b.serial(); }
    friend bool operator>(TopoHandle a, TopoHandle b) { return b < a; }
    friend bool operator<=(TopoHandle a, TopoHandle b) { return !(b < a); }
    friend bool operator>=(TopoHandle a, TopoHandle b) { return !(a < b); }

    // The records' static queries, callable through the handle type: TopoMeshFace::adjacent(f,
    // g), TopoMeshFace::adjacent(f, v), TopoMeshFace::centroid(f), TopoMeshVertex::adjacent(a, b).
    template <class R = Rec, class... Args> static auto adjacent(Args... args) -> decltype(R::adjacent(args...)) {
        return R::adjacent(args...);
    }
    template <class R = Rec, class... Args> static auto centroid(Args... args) -> decltype(R::centroid(args...)) {
        return R::centroid(args...);
    }

  private:
    Rec* m_rec = nullptr;
};

using TopoMeshVertex = TopoHandle<TopoMeshVertexRecord>;
using TopoMeshEdge = TopoHandle<TopoMeshEdgeRecord>;
using TopoMeshFace = TopoHandle<TopoMeshFaceRecord>;

// ---------------------------------------------------------------------------------------------
// Records. Their links are read through these methods; only TopoMesh changes them.

class TopoMeshVertexRecord {
  public:
    static constexpr int numSlots = 18;

    TopoMeshVertexRecord(TopoMeshVertexRecord const&) = delete;
    TopoMeshVertexRecord& operator=(TopoMeshVertexRecord const&) = delete;

    vxLinear::Point const& point() const { return m_point; }
    // The vertex's own outgoing half-edge; null for an isolated vertex.
    TopoMeshEdge edge() const;
    // True when the vertex has an own edge and it has no twin (by the own-edge rule, when the
    // vertex's fan is open).
    bool onBoundary() const;
    // The number of outgoing half-edges met rotating forward from the own edge. A boundary vertex
    // has one neighbour more than its valence.
    int valence() const;
    // A face around this vertex that has `other` as a corner (the first one met rotating forward
    // from the fan's first edge), or null.
    TopoMeshFace adjacent(TopoMeshVertex other) const;
    static TopoMeshFace adjacent(TopoMeshVertex a, TopoMeshVertex b);
    TopoMeshVertex nextInList() const { return TopoMeshVertex(m_listNext); }
    std::uint64_t serial() const { return m_serial; }

    BlindDataRef data(int slot) {
        assert(slot >= 0 && slot < numSlots);
        return m_data.at(slot);
    }
    BlindData data(int slot) const {
        assert(slot >= 0 && slot < numSlots);
        return m_data.get(slot);
    }

  private:
    friend class TopoMesh;
    friend class TopoMeshEdgeRecord;
    friend class TopoMeshFaceRecord;
    friend struct TopoMeshKernel;
    template <class> friend class detail::TopoRecordPool;
    TopoMeshVertexRecord() = default;

    vxLinear::Point m_point;
    TopoMeshEdgeRecord* m_edge = nullptr;
    TopoMeshVertexRecord* m_listNext = nullptr;
    TopoMeshVertexRecord* m_listPrev = nullptr;
    std::uint64_t m_serial = 0;
    BlindDataSlots<numSlots> m_data;
};

class TopoMeshEdgeRecord {
  public:
    static constexpr int numSlots = 16;

    TopoMeshEdgeRecord(TopoMeshEdgeRecord const&) = delete;
    TopoMeshEdgeRecord& operator=(TopoMeshEdgeRecord const&) = delete;

    TopoMeshVertex origin() const { return TopoMeshVertex(m_origin); }
    // The origin of the next half-edge of the face loop.
    TopoMeshVertex destination() const { return TopoMeshVertex(m_next->m_origin); }
    TopoMeshEdge next() const { return TopoMeshEdge(m_next); }
    TopoMeshEdge prev() const { return TopoMeshEdge(m_prev); }
    // Null on the boundary.
    TopoMeshEdge twin() const { return TopoMeshEdge(m_twin); }
    TopoMeshFace face() const;
    // Destination position minus origin position.
    vxLinear::Vector vector() const { return m_next->m_origin->m_point - m_origin->m_point; }
    TopoMeshEdge nextInList() const { return TopoMeshEdge(m_listNext); }
    std::uint64_t serial() const { return m_serial; }

    BlindDataRef data(int slot) {
        assert(slot >= 0 && slot < numSlots);
        return m_data.at(slot);
    }
    BlindData data(int slot) const {
        assert(slot >= 0 && slot < numSlots);
        return m_data.get(slot);
    }

  private:
    friend class TopoMesh;
    friend class TopoMeshVertexRecord;
    friend class TopoMeshFaceRecord;
    friend struct TopoMeshKernel;
    template <class> friend class detail::TopoRecordPool;
    TopoMeshEdgeRecord() = default;

    TopoMeshVertexRecord* m_origin = nullptr;
    TopoMeshEdgeRecord* m_next = nullptr;
    TopoMeshEdgeRecord* m_prev = nullptr;
    TopoMeshEdgeRecord* m_twin = nullptr;
    TopoMeshFaceRecord* m_face = nullptr;
    TopoMeshEdgeRecord* m_listNext = nullptr;
    TopoMeshEdgeRecord* m_listPrev = nullptr;
    std::uint64_t m_serial = 0;
    BlindDataSlots<numSlots> m_data;
};

class TopoMeshFaceRecord {
  public:
    static constexpr int numSlots = 13;

    TopoMeshFaceRecord(TopoMeshFaceRecord const&) = delete;
    TopoMeshFaceRecord& operator=(TopoMeshFaceRecord const&) = delete;

    // The first half-edge of the loop; corner k is the origin of the k-th half-edge from it.
    TopoMeshEdge edge() const { return TopoMeshEdge(m_edge); }
    // The length of the loop.
    int numVertices() const;
    // The half-edge of this face that leaves corner v (the first one from edge()), or null.
    TopoMeshEdge adjacent(TopoMeshVertex v) const;
    // A half-edge of this face whose twin lies in g (the first one from edge()), or null.
    TopoMeshEdge adjacent(TopoMeshFace g) const;
    static TopoMeshEdge adjacent(TopoMeshFace f, TopoMeshFace g);
    static TopoMeshEdge adjacent(TopoMeshFace f, TopoMeshVertex v);
    // The mean of the corner positions.
    vxLinear::Point centroid() const;
    static vxLinear::Point centroid(TopoMeshFace f) { return f->centroid(); }
    TopoMeshFace nextInList() const { return TopoMeshFace(m_listNext); }
    std::uint64_t serial() const { return m_serial; }

    BlindDataRef data(int slot) {
        assert(slot >= 0 && slot < numSlots);
        return m_data.at(slot);
    }
    BlindData data(int slot) const {
        assert(slot >= 0 && slot < numSlots);
        return m_data.get(slot);
    }

  private:
    friend class TopoMesh;
    friend struct TopoMeshKernel;
    template <class> friend class detail::TopoRecordPool;
    TopoMeshFaceRecord() = default;

    TopoMeshEdgeRecord* m_edge = nullptr;
    TopoMeshFaceRecord* m_listNext = nullptr;
    TopoMeshFaceRecord* m_listPrev = nullptr;
    std::uint64_t m_serial = 0;
    BlindDataSlots<numSlots> m_data;
};

inline TopoMeshEdge TopoMeshVertexRecord::edge() const { return TopoMeshEdge(m_edge); }
inline bool TopoMeshVertexRecord::onBoundary() const { return m_edge && !m_edge->m_twin; }
inline int TopoMeshVertexRecord::valence() const {
    TopoMeshEdgeRecord const* start = m_edge;
    if (!start) return 0;
    int n = 0;
    TopoMeshEdgeRecord const* h = start;
    do {
        ++n;
        h = h->m_prev->m_twin;
    } while (h && h != start);
    return n;
}

inline TopoMeshFace TopoMeshEdgeRecord::face() const { return TopoMeshFace(m_face); }

inline int TopoMeshFaceRecord::numVertices() const {
    int n = 0;
    TopoMeshEdgeRecord const* h = m_edge;
    if (!h) return 0;
    do {
        ++n;
        h = h->m_next;
    } while (h != m_edge);
    return n;
}
inline TopoMeshEdge TopoMeshFaceRecord::adjacent(TopoMeshVertex v) const {
    TopoMeshEdgeRecord* h = m_edge;
    if (!h || !v) return {};
    do {
        if (h->m_origin == v.get()) return TopoMeshEdge(h);
        h = h->m_next;
    } while (h != m_edge);
    return {};
}
inline TopoMeshEdge TopoMeshFaceRecord::adjacent(TopoMeshFace g) const {
    TopoMeshEdgeRecord* h = m_edge;
    if (!h || !g) return {};
    do {
        if (h->m_twin && h->m_twin->m_face == g.get()) return TopoMeshEdge(h);
        h = h->m_next;
    } while (h != m_edge);
    return {};
}
inline TopoMeshEdge TopoMeshFaceRecord::adjacent(TopoMeshFace f, TopoMeshFace g) {
    return f ? f->adjacent(g) : TopoMeshEdge();
}

inline TopoMeshEdge TopoMeshFaceRecord::adjacent(TopoMeshFace f, TopoMeshVertex v) {
    return f ? f->adjacent(v) : TopoMeshEdge();
}
inline vxLinear::Point TopoMeshFaceRecord::centroid() const {
    vxLinear::Point sum;
    int n = 0;
    TopoMeshEdgeRecord const* h = m_edge;
    do {
        sum += h->m_origin->m_point;
        ++n;
        h = h->m_next;
    } while (h != m_edge);
    return sum / double(n);
}

inline TopoMeshFace TopoMeshVertexRecord::adjacent(TopoMeshVertex other) const {
    TopoMeshEdgeRecord* start = m_edge;
    if (!start || !other) return {};
    // From the fan's first edge, so that every face around the vertex is met.
    TopoMeshEdgeRecord* h = start;
    while (h->m_twin) {
        TopoMeshEdgeRecord* b = h->m_twin->m_next;
        if (b == start) break;
        h = b;
    }
    if (!h->m_twin) start = h;
    h = start;
    do {
        if (h->m_face->adjacent(other)) return TopoMeshFace(h->m_face);
        h = h->m_prev->m_twin;
    } while (h && h != start);
    return {};
}
inline TopoMeshFace TopoMeshVertexRecord::adjacent(TopoMeshVertex a, TopoMeshVertex b) {
    return a ? a->adjacent(b) : TopoMeshFace();
}

// ---------------------------------------------------------------------------------------------
// Change notice: the mesh and what changed.
struct TopoMeshModification {
    enum : int { Positions = 0, Connectivity = 1, Attributes = 2 };
    TopoMesh* mesh = nullptr;
    int type = Connectivity;
};

namespace detail {

// Chunked record storage with a free list and the record list in allocation order. Allocation
// constructs a fresh record (null links, zeroed slots) and appends it to the list; release
// unlinks it, keeping the order of the others, and frees its memory for reuse.
template <class Rec> class TopoRecordPool {
  public:
    TopoRecordPool() = default;
    ~TopoRecordPool();
    TopoRecordPool(TopoRecordPool const&) = delete;
    TopoRecordPool& operator=(TopoRecordPool const&) = delete;
    TopoRecordPool(TopoRecordPool&& o) noexcept { swap(o); }
    TopoRecordPool& operator=(TopoRecordPool&& o) noexcept {
        TopoRecordPool(std::move(o)).swap(*this);
        return *this;
    }

    Rec* allocate();
    void release(Rec* r);
    // Frees every record. Serial numbers keep counting.
    void clear();

    Rec* first() const { return m_head; }
    int size() const { return m_size; }

  private:
    void grow();
    void swap(TopoRecordPool& o) noexcept;

    std::vector<void*> m_chunks;
    std::vector<std::size_t> m_chunkSizes;
    std::vector<Rec*> m_free;
    Rec* m_cursor = nullptr;
    std::size_t m_left = 0;
    std::size_t m_nextChunk = 64;
    Rec* m_head = nullptr;
    Rec* m_tail = nullptr;
    int m_size = 0;
    std::uint64_t m_nextSerial = 1;
};

} // namespace detail

// A list of a mesh's records, for range-for. The walk follows nextInList, so it reaches records
// appended while it runs.
template <class Handle> class TopoListRange {
  public:
    class iterator {
      public:
        using value_type = Handle;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(Handle h) : m_h(h) {}
        Handle operator*() const { return m_h; }
        iterator& operator++() {
            m_h = m_h->nextInList();
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(iterator const& o) const { return m_h == o.m_h; }

      private:
        Handle m_h;
    };
    explicit TopoListRange(Handle first) : m_first(first) {}
    iterator begin() const { return iterator(m_first); }
    iterator end() const { return iterator(); }

  private:
    Handle m_first;
};

// ---------------------------------------------------------------------------------------------
class GL_EXPORT TopoMesh {
  public:
    using ModifiedSignal = vxRTB::Signal1Args<TopoMeshModification const&>;

    TopoMesh();
    ~TopoMesh();
    TopoMesh(TopoMesh const&) = delete;
    TopoMesh& operator=(TopoMesh const&) = delete;
    // Moving takes the records (handles stay valid) and the connected observers along; the
    // moved-from mesh is empty.
    TopoMesh(TopoMesh&& o) noexcept;
    TopoMesh& operator=(TopoMesh&& o) noexcept;

    // ---- lists
    int numVertices() const { return m_vertices.size(); }
    // Counts half-edges.
    int numEdges() const { return m_edges.size(); }
    int numFaces() const { return m_faces.size(); }
    TopoMeshVertex firstVertex() const { return TopoMeshVertex(m_vertices.first()); }
    TopoMeshEdge firstEdge() const { return TopoMeshEdge(m_edges.first()); }
    TopoMeshFace firstFace() const { return TopoMeshFace(m_faces.first()); }
    TopoListRange<TopoMeshVertex> vertices() const { return TopoListRange<TopoMeshVertex>(firstVertex()); }
    TopoListRange<TopoMeshEdge> edges() const { return TopoListRange<TopoMeshEdge>(firstEdge()); }
    TopoListRange<TopoMeshFace> faces() const { return TopoListRange<TopoMeshFace>(firstFace()); }
    // Frees every record. Serial numbers keep counting, so later records still sort after
    // earlier ones.
    void clear();

    // ---- building
    TopoMeshVertex allocVertex(vxLinear::Point const& p);
    // A face over the corners in order: half-edge k leaves corner k, the face's first half-edge
    // leaves corner 0, the half-edges are appended to the list in that order and have no twins.
    // A corner without an own edge takes the half-edge leaving it. Refuses (null) fewer than 3
    // corners, a null corner, and two consecutive equal corners (the last and the first too).
    // The corners must be vertices of this mesh.
    TopoMeshFace allocFace(vx::vector<TopoMeshVertex> const& corners);
    TopoMeshFace allocFace(TopoMeshVertex const* corners, int count);
    TopoMeshFace allocTriangle(TopoMeshVertex a, TopoMeshVertex b, TopoMeshVertex c);
    TopoMeshFace allocQuad(TopoMeshVertex a, TopoMeshVertex b, TopoMeshVertex c, TopoMeshVertex d);
    // Makes e1 and e2 twins, without checking their directions. A null side unlinks: setTwins(e,
    // null) leaves e and its former twin without twins. Former partners of e1 and e2 lose their
    // twin. A half-edge cannot be its own twin: setTwins(e, e) does nothing. The own-edge rule is
    // restored at every origin involved.
    void setTwins(TopoMeshEdge e1, TopoMeshEdge e2);
    // The half-edge from a to b in a's fan, or null.
    static TopoMeshEdge findEdge(TopoMeshVertex a, TopoMeshVertex b);
    void setPoint(TopoMeshVertex v, vxLinear::Point const& p);

    // ---- editing (see the header comment: refusals change nothing, no notices sent)

    // Splits e = a->b at p and returns the new vertex v. e keeps its record, origin and list
    // place and now ends at v; a new half-edge v->b follows it in its face. With a twin t = b->a,
    // t ends at v and a new v->a follows it; e pairs with v->a and v->b with t. New half-edges
    // are appended as v->b, then v->a; v's own edge is v->b. Faces gain a corner. Null e: null.
    TopoMeshVertex subdivideEdge(TopoMeshEdge e, vxLinear::Point const& p);

    // Cuts f along a new edge between its corners a and b (their first occurrences from f's
    // first half-edge). A new face takes f's walk from a to b closed by a new b->a; f keeps the
    // walk from b to a closed by a new a->b, which is returned. The new half-edges are appended
    // a->b, then b->a; the new face is appended; its first half-edge is the one leaving a; f's
    // first half-edge stays unless it went to the new face, then it becomes a->b. Refuses a or b
    // not a corner, a == b, and a and b neighbours on the loop.
    TopoMeshEdge subdivideFace(TopoMeshFace f, TopoMeshVertex a, TopoMeshVertex b);
    // The same cut along a path s -> v1 -> ... -> vk -> t through new vertices at the given
    // points (appended in path order, and to newVertices when given). The new face takes f's
    // walk from s to t closed by the path back to s; f keeps the walk from t to s closed by the
    // path from s to t, whose first half-edge is returned. The path's half-edges are appended
    // segment by segment, the one along the path before its twin. With an empty path this is
    // subdivideFace(f, s, t); with points, s and t may be neighbours on the loop. Refuses s or t
    // not a corner, s == t, and neighbours without points.
    TopoMeshEdge subdivideFace(TopoMeshFace f, TopoMeshVertex s, TopoMeshVertex t,
                               vx::vector<vxLinear::Point> const& path,
                               vx::vector<TopoMeshVertex>* newVertices = nullptr);
    // The same cut with the corners given as half-edges h1, h2 of one face: the new face takes
    // h1 ... prev(h2) closed by origin(h2)->origin(h1); the face keeps h2 ... prev(h1) closed by
    // the returned origin(h1)->origin(h2). After splitFace(h, next(next(h))) h lies in the
    // cut-off triangle and prev(h) is the new diagonal. Refuses half-edges of different faces,
    // equal ones and neighbours.
    TopoMeshEdge splitFace(TopoMeshEdge h1, TopoMeshEdge h2);
    // Adds a vertex v at p inside f joined to both ends of its half-edge e = A->B: a new face
    // (e, B->v, v->A) is cut off and f keeps its loop with e replaced by A->v, v->B. New
    // half-edges are appended A->v, v->B, B->v, v->A; v's own edge is v->B; when e was f's first
    // half-edge, A->v takes its place. Refuses e not in f.
    TopoMeshVertex subdivideFace(TopoMeshFace f, TopoMeshEdge e, vxLinear::Point const& p);
    // Adds a vertex v at p joined to every corner of f (a fan of triangles). With c0 the origin
    // of f's first half-edge, f keeps (c0->c1, c1->v, v->c0); the other triangles are new faces
    // appended in loop order; spokes are appended corner by corner, ci->v then v->ci; v's own
    // edge is v->c0.
    TopoMeshVertex subdivideFace(TopoMeshFace f, vxLinear::Point const& p);

    // Removes e's origin v into its destination n, which keeps its record and position, and
    // returns n (null when refused). With F = (v->n, n->x, x->v) and, when e has a twin,
    // G = (n->v, v->y, y->n), both faces and e and its twin go. The merged edges keep the records
    // of v's edges: x->v takes the place of the twin of n->x in its face (ending at n now) and its
    // twin v->x starts at n; v->y takes the place of the twin of y->n and its twin y->v ends at
    // n; n->x, y->n and their twins are removed. Where n->x (y->n) has no twin, x->v (v->y) goes
    // too and its twin becomes a boundary half-edge. So twin(prev(e)) and twin(next(twin(e))),
    // when they exist, are half-edges of the surviving edges. Every other outgoing half-edge of v
    // now starts at n. A vertex left without half-edges (the tip of a lone triangle) stays as an
    // isolated vertex. Refuses: a face at e that is not a triangle; x == y; a common neighbour of
    // v and n other than x and y (the link condition); another face holding both v and n; the
    // triangles (v, x, y) and (n, x, y) both existing (the collapse would fold two faces onto each
    // other); an inner edge both of whose ends lie on the boundary, unless x or y is the tip of a
    // triangle hanging on the boundary by e alone (the collapse would pinch the surface).
    TopoMeshVertex collapseEdge(TopoMeshEdge e);
    // The same operation: removes e's first vertex and returns the second.
    TopoMeshVertex contractEdge(TopoMeshEdge e) { return collapseEdge(e); }

    // Turns e = a->b (twin t = b->a, faces F = (a->b, b->c, c->a), G = (b->a, a->d, d->b)) to the
    // other diagonal: e becomes d->c in F = (d->c, c->a, a->d), t becomes c->d in G = (c->d, d->b,
    // b->c); both keep their records and list places; F's first half-edge is e, G's is t.
    // Refuses: no twin, a face not a triangle, c == d, an existing edge c-d.
    bool swapEdge(TopoMeshEdge e);

    // Removes a vertex v with exactly two distinct neighbours u and w (an inner vertex of two
    // faces, or a boundary vertex of one face), joining its two edges: in the face of v's own
    // edge v->w, the record u->v now runs u->w (v->w removed); in the other face the record w->v
    // now runs w->u (v->u removed); the two survivors are twins. findEdge(u, w) then gives the
    // merged edge. Refuses when v does not qualify, a face would drop below 3 corners, or u and w
    // are joined already.
    bool deleteValenceTwoVertex(TopoMeshVertex v);

    // Cutting. The named inner half-edges lose their twins; every vertex on the cut whose fan
    // fell apart is split: the fan that holds the vertex's own edge stays, every other fan goes
    // to a new vertex at the same position (appended to the list). Half-edge records are kept,
    // so for r = prev(p) and s = prev(twin(p)) taken before, next(r) and next(s) are the two sides
    // of the cut.
    //
    // splitEdge(p): cuts p = A->B. Refuses p without twin.
    bool splitEdge(TopoMeshEdge p);
    // splitVertex(A, p): cuts p, which leaves the boundary vertex A, and returns A's new vertex.
    // Refuses p not leaving A, p without twin, and A not on the boundary (no vertex would
    // appear).
    TopoMeshVertex splitVertex(TopoMeshVertex a, TopoMeshEdge p);
    // splitVertex(in, out): cuts the path in, out through V = destination(in) = origin(out) and
    // returns V's new vertex (for a boundary V, whose fan falls into three, the first new one
    // met rotating forward from V's own edge). Refuses a broken path, a half-edge without twin,
    // and out == twin(in).
    TopoMeshVertex splitVertex(TopoMeshEdge in, TopoMeshEdge out);

    // Deletes v: an isolated vertex goes alone; a vertex in exactly one triangle takes that
    // triangle along (the opposite edge becomes a boundary edge of the other side, vertices
    // left without faces stay as isolated vertices); an inner vertex of valence 3 whose three
    // faces are triangles leaves ONE new triangle (a new face record, appended) made of the three
    // outer half-edges (records and twins kept), whose first half-edge is the outer one of the
    // face of v's own edge. Refuses every other vertex.
    bool deleteVertex(TopoMeshVertex v);
    // Removes f and its half-edges; their twins become boundary half-edges; corners left
    // without half-edges stay as isolated vertices. Deleting a face from the middle of a
    // boundary vertex's fan leaves that vertex with two fans (its own edge in one of them).
    bool deleteFace(TopoMeshFace f);

    // Glues two boundary half-edges: keep = u->u2 and other = w2->w, where w faces u and w2
    // faces u2. w is merged into u and w2 into u2 (their outgoing half-edges move over, the
    // merged vertices are removed; "keep"'s vertices survive with their positions and slots),
    // then keep and other become twins. Ends already merged (w == u, w2 == u2) are fine, as
    // when a seam is glued pair by pair. Where a merged vertex and the one it goes into already
    // share a neighbour through boundary half-edges running opposite ways (the last step of a
    // seam closed at both ends), those two become twins as well. Refuses: a half-edge with a
    // twin, keep == other, a merge that would join u and u2 (w == u2 or w2 == u), and a merge
    // that would otherwise give two edges between one pair of vertices or a face two equal
    // corners.
    bool mergeVertices(TopoMeshEdge keep, TopoMeshEdge other);

    // ---- notices
    void modified(TopoMeshModification const& m);
    ModifiedSignal& modifiedSignal();

    // ---- checking
    // Checks every link: list links and counts, serials increasing along each list, loops closed
    // within one face (at least 3 half-edges, each in exactly one loop), face edges in their
    // faces, twins symmetric and opposite, own edges leaving their vertices, no half-edge leaving
    // a vertex without own edge, the own-edge rule, and no link to a record outside the lists.
    // On failure, why (when given) tells the first problem found.
    bool validate(std::string* why = nullptr) const;

  private:
    friend struct TopoMeshKernel;

    detail::TopoRecordPool<TopoMeshVertexRecord> m_vertices;
    detail::TopoRecordPool<TopoMeshEdgeRecord> m_edges;
    detail::TopoRecordPool<TopoMeshFaceRecord> m_faces;
    std::unique_ptr<ModifiedSignal> m_modified;
};

// ---------------------------------------------------------------------------------------------
// The outgoing half-edges of a vertex, rotating forward (h to twin(prev(h))) from its own edge
// until none is left or the walk is back at its start. Under the own-edge rule the own edge of a
// boundary vertex is its boundary half-edge, so the walk covers the whole fan. Reading only:
// iterators may run concurrently on one mesh.
class TopoMeshEdgeVertexIterator {
  public:
    TopoMeshEdgeVertexIterator() = default;
    explicit TopoMeshEdgeVertexIterator(TopoMeshVertex v) { reset(v); }

    // Starts at v's own edge (nothing for an isolated vertex).
    void reset(TopoMeshVertex v) { m_start = m_current = v ? v->edge() : TopoMeshEdge(); }
    // Restarts at the first edge of the fan: for a boundary vertex its outgoing boundary
    // half-edge, found rotating backward from the current start; otherwise the start stays.
    void resetFirstEdge() {
        TopoMeshEdge h = m_start;
        if (h) {
            while (h->twin()) {
                TopoMeshEdge b = h->twin()->next();
                if (b == m_start) {
                    h = m_start;
                    break;
                }
                h = b;
            }
        }
        m_start = m_current = h;
    }
    // Moves on and returns the new current half-edge (null at the end).
    TopoMeshEdge next() {
        if (m_current) {
            TopoMeshEdge t = m_current->prev()->twin();
            m_current = (t && t != m_start) ? t : TopoMeshEdge();
        }
        return m_current;
    }
    TopoMeshEdge get() const { return m_current; }
    TopoMeshEdge operator*() const { return m_current; }
    bool valid() const { return bool(m_current); }

  private:
    TopoMeshEdge m_start;
    TopoMeshEdge m_current;
};

// Walks a boundary loop along its half-edges without twin. The direction flag is FORWARD when
// true: after a boundary half-edge g comes the boundary half-edge leaving g's destination
// (next(g), rotated backward while it has a twin); when false the walk runs against the loop:
// after g comes the boundary half-edge arriving at g's origin. nextEdge() first returns the
// start edge; the walk is cyclic and returns the start edge again after a full loop, so callers
// stop when they see it. It returns null when there is nothing to walk (a start vertex that is
// not on the boundary, a start half-edge with a twin) or the loop is broken. Reading only.
class GL_EXPORT TopoMeshBoundaryIterator {
  public:
    TopoMeshBoundaryIterator() = default;
    explicit TopoMeshBoundaryIterator(TopoMeshVertex v, bool forward = true) { reset(v, forward); }
    explicit TopoMeshBoundaryIterator(TopoMeshEdge e, bool forward = true) { reset(e, forward); }

    // Starts at v's boundary half-edge of the walking direction: leaving v when forward,
    // arriving at v otherwise.
    void reset(TopoMeshVertex v, bool forward = true);
    // Starts at the boundary half-edge e.
    void reset(TopoMeshEdge e, bool forward = true);
    TopoMeshEdge nextEdge();
    // The edge last returned by nextEdge (null before the first call).
    TopoMeshEdge current() const { return m_current; }
    TopoMeshEdge first() const { return m_first; }
    bool forward() const { return m_forward; }

    // The boundary half-edges at v: prev arrives at v, next leaves it. False, both null, when v
    // is not on the boundary.
    static bool getPrevNextEdges(TopoMeshVertex v, TopoMeshEdge& prev, TopoMeshEdge& next);

  private:
    TopoMeshEdge m_first;
    TopoMeshEdge m_current;
    bool m_forward = true;
    bool m_started = false;
};

} // namespace vxGeom

template <class Rec> struct std::hash<vxGeom::TopoHandle<Rec>> {
    std::size_t operator()(vxGeom::TopoHandle<Rec> h) const noexcept { return std::hash<std::uint64_t>()(h.serial()); }
};
