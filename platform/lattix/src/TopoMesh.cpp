// Half-edge mesh: record storage, building, queries, checking and the iterators. The editing
// operations are in TopoMeshEdit.cpp.

#include "lattix/TopoMesh.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "TopoMeshKernel.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TOPO_POISON(p, n) __asan_poison_memory_region((p), (n))
#define TOPO_UNPOISON(p, n) __asan_unpoison_memory_region((p), (n))
#else
// The casts to void keep both arguments used, so callers compile the same way with and without the
// sanitizer.
#define TOPO_POISON(p, n) ((void)(p), (void)(n))
#define TOPO_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace vxGeom {

namespace detail {

// Chunks double from 64 records up to this many, so small meshes stay small and big ones make
// few allocations; the last chunk, partly used, costs at most this many records (under a
// megabyte of half-edges) beyond what the mesh holds.
constexpr std::size_t kMaxChunkRecords = std::size_t(1) << 12;

template <class Rec> TopoRecordPool<Rec>::~TopoRecordPool() { clear(); }

// Records stay where they are in their chunks, so pointers to them remain valid and now belong to
// the other pool. A new member must be added here as well, or the two pools end up mixed.
template <class Rec> void TopoRecordPool<Rec>::swap(TopoRecordPool& o) noexcept {
    std::swap(m_chunks, o.m_chunks);
    std::swap(m_chunkSizes, o.m_chunkSizes);
    std::swap(m_free, o.m_free);
    std::swap(m_cursor, o.m_cursor);
    std::swap(m_left, o.m_left);
    std::swap(m_nextChunk, o.m_nextChunk);
    std::swap(m_head, o.m_head);
    std::swap(m_tail, o.m_tail);
    std::swap(m_size, o.m_size);
    std::swap(m_nextSerial, o.m_nextSerial);
}

template <class Rec> void TopoRecordPool<Rec>::grow() {
    std::size_t const n = m_nextChunk;
    // Both reserves come before malloc so that the push_backs below need no allocation of their
    // own; a failure there would leak the new chunk.
    m_chunks.reserve(m_chunks.size() + 1);
    m_chunkSizes.reserve(m_chunkSizes.size() + 1);
    void* mem = std::malloc(n * sizeof(Rec));
    if (!mem) throw std::bad_alloc();
    m_chunks.push_back(mem);
    m_chunkSizes.push_back(n);
    // Memory not handed out yet is out of bounds for the sanitizer as well.
    TOPO_POISON(mem, n * sizeof(Rec));
    // Overwriting the cursor loses nothing, because allocate calls grow only when m_left is 0.
    m_cursor = static_cast<Rec*>(mem);
    m_left = n;
    // Chunk sizes run 64, 128, 256 and so on up to 4096, then stay there.
    m_nextChunk = std::min(n * 2, kMaxChunkRecords);
}

// Reuses the record released last, or else takes the next unused one of the current chunk. Either
// way the record goes to the tail of the list, so list order is creation order even when the
// memory is old.
template <class Rec> Rec* TopoRecordPool<Rec>::allocate() {
    Rec* r;
    if (!m_free.empty()) {
        r = m_free.back();
        m_free.pop_back();
    } else {
        if (m_left == 0) grow();
        r = m_cursor++;
        --m_left;
    }
    TOPO_UNPOISON(r, sizeof(Rec));
    r = ::new (static_cast<void*>(r)) Rec(); // null links, zeroed slots
    // Reused memory gets a fresh serial, so a serial tells records apart where an address cannot.
    // validate relies on serials growing along the list.
    r->m_serial = m_nextSerial++;
    r->m_listPrev = m_tail;
    if (m_tail)
        m_tail->m_listNext = r;
    else
        m_head = r;
    m_tail = r;
    ++m_size;
    return r;
}

// Takes r out of the list and keeps its memory for the next allocate. The record must belong to
// this pool and must not have been released already; links from other records to r are the
// caller's business.
template <class Rec> void TopoRecordPool<Rec>::release(Rec* r) {
    // Done first because it may have to allocate: if that fails, the list is still unchanged.
    m_free.push_back(r);
    if (r->m_listPrev)
        r->m_listPrev->m_listNext = r->m_listNext;
    else
        m_head = r->m_listNext;
    if (r->m_listNext)
        r->m_listNext->m_listPrev = r->m_listPrev;
    else
        m_tail = r->m_listPrev;
    --m_size;
    // Destroying and poisoning must come last, since the unlinking above reads the links of r.
    r->~Rec();
    TOPO_POISON(r, sizeof(Rec));
}

// Frees the chunks whole without running the destructors of live records, so a record type must
// not own resources. m_nextSerial is not reset: records made afterwards still get higher serials
// than those before.
template <class Rec> void TopoRecordPool<Rec>::clear() {
    for (std::size_t i = 0; i < m_chunks.size(); ++i) {
        // The region is unpoisoned before it goes back to the heap, which may hand the same bytes
        // to unrelated code.
        TOPO_UNPOISON(m_chunks[i], m_chunkSizes[i] * sizeof(Rec));
        std::free(m_chunks[i]);
    }
    m_chunks.clear();
    m_chunkSizes.clear();
    m_free.clear();
    m_cursor = nullptr;
    m_left = 0;
    m_nextChunk = 64;
    m_head = m_tail = nullptr;
    m_size = 0;
}

// The member templates are defined in this source file, so other sources link against these
// instantiations. A further record type needs its own line here.
template class TopoRecordPool<TopoMeshVertexRecord>;
template class TopoRecordPool<TopoMeshEdgeRecord>;
template class TopoRecordPool<TopoMeshFaceRecord>;

} // namespace detail

using K = TopoMeshKernel;
using V = TopoMeshKernel::V;
using E = TopoMeshKernel::E;
using F = TopoMeshKernel::F;

// ---------------------------------------------------------------------------------------------
// Life cycle

TopoMesh::TopoMesh() = default;
TopoMesh::~TopoMesh() = default;

// The signal moves together with the records, so listeners registered on o hear about this mesh
// from now on.
TopoMesh::TopoMesh(TopoMesh&& o) noexcept
    : m_vertices(std::move(o.m_vertices)), m_edges(std::move(o.m_edges)), m_faces(std::move(o.m_faces)),
      m_modified(std::move(o.m_modified)) {}

TopoMesh& TopoMesh::operator=(TopoMesh&& o) noexcept {
    if (this != &o) {
        m_vertices = std::move(o.m_vertices);
        m_edges = std::move(o.m_edges);
        m_faces = std::move(o.m_faces);
        m_modified = std::move(o.m_modified);
    }
    return *this;
}

// Frees every record, which leaves all handles into the mesh dangling. Listeners stay registered,
// and no notice is sent from here.
void TopoMesh::clear() {
    m_faces.clear();
    m_edges.clear();
    m_vertices.clear();
}

// ---------------------------------------------------------------------------------------------
// Building

TopoMeshVertex TopoMesh::allocVertex(vxLinear::Point const& p) { return TopoMeshVertex(K::newVertex(*this, p)); }

TopoMeshFace TopoMesh::allocFace(vx::vector<TopoMeshVertex> const& corners) {
    return allocFace(corners.data(), static_cast<int>(corners.size()));
}

// Makes one half-edge per corner, each starting at its corner, and links them into a loop in the
// given order. No twins are paired here; the caller does that with setTwins. Bad input gives a
// null face.
TopoMeshFace TopoMesh::allocFace(TopoMeshVertex const* corners, int count) {
    if (!corners || count < 3) return {};
    // All corners are checked before the first record is made, so a refusal leaves no half-built
    // face behind.
    for (int k = 0; k < count; ++k) {
        if (!corners[k]) return {};
        // The modulo also compares the last corner with the first: a, b, c, a is refused at k = 3.
        // A vertex repeated further apart is not detected.
        if (corners[k] == corners[(k + 1) % count]) return {};
    }
    F* f = K::newFace(*this);
    E* first = nullptr;
    E* last = nullptr;
    for (int k = 0; k < count; ++k) {
        V* c = corners[k].get();
        E* h = K::newEdge(*this, c, f);
        if (last)
            K::link(last, h);
        else
            first = h;
        last = h;
        // A vertex already in use keeps its own edge; setTwins puts the own edge right once fans
        // are joined.
        if (!c->m_edge) c->m_edge = h;
    }
    // The loop above links only consecutive half-edges, so the ring is closed here.
    K::link(last, first);
    f->m_edge = first;
    return TopoMeshFace(f);
}

TopoMeshFace TopoMesh::allocTriangle(TopoMeshVertex a, TopoMeshVertex b, TopoMeshVertex c) {
    TopoMeshVertex const corners[3] = {a, b, c};
    return allocFace(corners, 3);
}

TopoMeshFace TopoMesh::allocQuad(TopoMeshVertex a, TopoMeshVertex b, TopoMeshVertex c, TopoMeshVertex d) {
    TopoMeshVertex const corners[4] = {a, b, c, d};
    return allocFace(corners, 4);
}

// Makes two half-edges twins of each other. If one of them is null, the other loses its twin and
// becomes a boundary half-edge. That the two run between the same vertices in opposite directions
// is not checked here, only in validate.
void TopoMesh::setTwins(TopoMeshEdge e1, TopoMeshEdge e2) {
    E* a = e1.get();
    E* b = e2.get();
    if ((!a && !b) || a == b) return;
    V* touched[2] = {nullptr, nullptr};
    int numTouched = 0;
    // A former partner other than the new one is left without twin.
    auto detach = [&](E* h) {
        // Partners that are already a and b are skipped, so pairing the same two again detaches
        // nothing. If a was paired with x and b with y, then x and y both lose their twin and
        // their origins are remembered.
        if (h && h->m_twin && h->m_twin != a && h->m_twin != b) {
            E* old = h->m_twin;
            old->m_twin = nullptr;
            touched[numTouched++] = old->m_origin;
        }
    };
    detach(a);
    detach(b);
    if (a) a->m_twin = b;
    if (b) b->m_twin = a;
    // Own edges are fixed only after all twin links are final, because the rule depends on which
    // half-edges have a twin. The origins of detached partners need it too, as their fans have
    // been opened.
    if (a) K::fixOwnEdge(a->m_origin);
    if (b) K::fixOwnEdge(b->m_origin);
    for (int i = 0; i < numTouched; ++i) K::fixOwnEdge(touched[i]);
}

TopoMeshEdge TopoMesh::findEdge(TopoMeshVertex a, TopoMeshVertex b) {
    return TopoMeshEdge(K::findEdge(a.get(), b.get()));
}

// Only the position changes and no notice is sent; a null vertex is ignored.
void TopoMesh::setPoint(TopoMeshVertex v, vxLinear::Point const& p) {
    if (v) v->m_point = p;
}

// ---------------------------------------------------------------------------------------------
// Notices

void TopoMesh::modified(TopoMeshModification const& m) {
    // Until somebody has asked for the signal there is none, and a notice costs just this test.
    if (m_modified) (*m_modified)(m);
}

// Creates the signal on the first request.
TopoMesh::ModifiedSignal& TopoMesh::modifiedSignal() {
    if (!m_modified) m_modified = std::make_unique<ModifiedSignal>();
    return *m_modified;
}

// ---------------------------------------------------------------------------------------------
// Checking

namespace {

// Walks one record list, checking its links, its count and that serials increase; collects the
// records into `seen`.
template <class Rec>
bool checkList(Rec const* first, int count, char const* kind, std::unordered_set<Rec const*>& seen, std::string& why) {
    seen.reserve(static_cast<std::size_t>(count));
    // Starting from 0 means that the first serial must be at least 1. The strict comparison below
    // also rules out two records with equal serials.
    std::uint64_t lastSerial = 0;
    int n = 0;
    for (Rec const* r = first; r; r = r->nextInList().get()) {
        // The count bounds the walk, so a list linked into a ring fails instead of running
        // forever: with a count of 3 it stops at the fourth record.
        if (++n > count) {
            why = std::string(kind) + " list is longer than its count";
            return false;
        }
        if (r->serial() <= lastSerial) {
            why = std::string(kind) + " list is not in creation order";
            return false;
        }
        lastSerial = r->serial();
        seen.insert(r);
    }
    if (n != count) {
        why = std::string(kind) + " list is shorter than its count";
        return false;
    }
    return true;
}

} // namespace

// Checks run from the lists to the half-edges, then the faces, then the vertices, and later ones
// build on what earlier ones have proved. The first failure ends the work; its message goes to why
// if that is given, and why is left alone on success.
bool TopoMesh::validate(std::string* why) const {
    std::string reason;
    auto fail = [&](std::string msg) {
        if (why) *why = std::move(msg);
        return false;
    };

    std::unordered_set<V const*> vs;
    std::unordered_set<E const*> es;
    std::unordered_set<F const*> fs;
    if (!checkList(m_vertices.first(), numVertices(), "vertex", vs, reason)) return fail(reason);
    if (!checkList(m_edges.first(), numEdges(), "half-edge", es, reason)) return fail(reason);
    if (!checkList(m_faces.first(), numFaces(), "face", fs, reason)) return fail(reason);

    // Backward list links.
    {
        // These walks end because checkList has just proved that the forward links do.
        V const* p = nullptr;
        for (V const* v = m_vertices.first(); v; p = v, v = v->m_listNext)
            if (v->m_listPrev != p) return fail("vertex list links are not symmetric");
        E const* q = nullptr;
        for (E const* h = m_edges.first(); h; q = h, h = h->m_listNext)
            if (h->m_listPrev != q) return fail("half-edge list links are not symmetric");
        F const* r = nullptr;
        for (F const* f = m_faces.first(); f; r = f, f = f->m_listNext)
            if (f->m_listPrev != r) return fail("face list links are not symmetric");
    }

    // Names the record in a failure message (built only on failure).
    auto bad = [&](char const* kind, std::uint64_t serial, char const* what) {
        return fail(std::string(kind) + " #" + std::to_string(serial) + what);
    };

    // Vertices that are the origin of some half-edge; used below to find those that wrongly have
    // no own edge.
    std::unordered_map<V const*, int> outgoing;
    outgoing.reserve(static_cast<std::size_t>(numVertices()));
    for (E const* h = m_edges.first(); h; h = h->m_listNext) {
        std::uint64_t const id = h->m_serial;
        if (!vs.count(h->m_origin)) return bad("half-edge", id, " starts at a vertex outside the mesh");
        // Membership is looked up by address, so next and prev are known to be live records before
        // the following checks read through them.
        if (!es.count(h->m_next) || !es.count(h->m_prev))
            return bad("half-edge", id, " links to a half-edge outside the mesh");
        if (h->m_next->m_prev != h || h->m_prev->m_next != h)
            return bad("half-edge", id, ": next and prev are not inverse");
        if (!fs.count(h->m_face)) return bad("half-edge", id, " lies in a face outside the mesh");
        // Comparing neighbours is enough: if no step changes the face, the whole loop lies in one
        // face.
        if (h->m_next->m_face != h->m_face) return bad("half-edge", id, ": its loop crosses faces");
        if (E const* t = h->m_twin) {
            if (!es.count(t)) return bad("half-edge", id, " has a twin outside the mesh");
            if (t == h) return bad("half-edge", id, " is its own twin");
            if (t->m_twin != h) return bad("half-edge", id, ": twins are not symmetric");
            if (t->m_origin != K::dest(h) || K::dest(t) != h->m_origin)
                return bad("half-edge", id, ": twins do not run opposite");
        }
        ++outgoing[h->m_origin];
    }

    std::size_t inLoops = 0;
    for (F const* f = m_faces.first(); f; f = f->m_listNext) {
        std::uint64_t const id = f->m_serial;
        // A null first half-edge fails here too, since the set holds no null.
        if (!es.count(f->m_edge)) return bad("face", id, " has no first half-edge in the mesh");
        if (f->m_edge->m_face != f) return bad("face", id, ": its first half-edge lies in another face");
        int n = 0;
        E const* h = f->m_edge;
        do {
            if (++n > numEdges()) return bad("face", id, ": its loop does not close");
            h = h->m_next;
        } while (h != f->m_edge);
        if (n < 3) return bad("face", id, " has fewer than 3 corners");
        inLoops += static_cast<std::size_t>(n);
    }
    // Catches a face with a second, separate loop. Two loops of 3 naming the same face pass the
    // half-edge checks, but only the loop at its first half-edge is counted: 3 against 6.
    if (inLoops != static_cast<std::size_t>(numEdges())) return fail("some half-edges lie in no face loop");

    for (V const* v = m_vertices.first(); v; v = v->m_listNext) {
        std::uint64_t const id = v->m_serial;
        E const* own = v->m_edge;
        if (!own) {
            // An isolated vertex is valid, but only if no half-edge starts at it.
            if (outgoing.count(v)) return bad("vertex", id, " has outgoing half-edges but no own edge");
            continue;
        }
        if (!es.count(own)) return bad("vertex", id, ": its own edge is not in the mesh");
        if (own->m_origin != v) return bad("vertex", id, ": its own edge leaves another vertex");
        // Own-edge rule: rotating backward from a twinned own edge must come back to it without
        // meeting a half-edge without twin.
        E const* h = own;
        int steps = 0;
        while (h->m_twin) {
            // The twin arrives at v, so the half-edge after it leaves v again: one step around the
            // fan.
            h = h->m_twin->m_next;
            if (h == own) break;
            if (++steps > numEdges()) return bad("vertex", id, ": its fan does not close");
        }
        // An own edge without twin skips the loop and passes at once. If the walk ended at another
        // half-edge, the own edge was not the first of its open fan. Only the own edge's fan is
        // walked, not a second fan at the same vertex.
        if (!h->m_twin && h != own) return bad("vertex", id, ": its own edge is not the boundary half-edge of its fan");
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Boundary iterator

void TopoMeshBoundaryIterator::reset(TopoMeshVertex v, bool forward) {
    m_forward = forward;
    m_started = false;
    m_current = {};
    TopoMeshEdge prev, next;
    // Forward starts with the boundary half-edge leaving v, backward with the one arriving at it.
    // A vertex off the boundary leaves m_first null, and the iteration is empty.
    m_first = getPrevNextEdges(v, prev, next) ? (forward ? next : prev) : TopoMeshEdge();
}

void TopoMeshBoundaryIterator::reset(TopoMeshEdge e, bool forward) {
    m_forward = forward;
    m_started = false;
    m_current = {};
    // A half-edge with a twin is not on the boundary and gives an empty iteration.
    m_first = (e && !e->twin()) ? e : TopoMeshEdge();
}

// The first call after a reset returns the start itself, each later one the next boundary
// half-edge in the chosen direction. The walk does not stop after a full round, so the caller has
// to compare with the first half-edge.
TopoMeshEdge TopoMeshBoundaryIterator::nextEdge() {
    if (!m_started) {
        m_started = true;
        m_current = m_first;
        return m_current;
    }
    // Once the walk has run out it stays so until the next reset.
    if (!m_current) return {};
    TopoMeshEdge h;
    if (m_forward) {
        // Rotate backward around the destination from the half-edge that follows in the face.
        TopoMeshEdge const start = m_current->next();
        h = start;
        // In a single triangle the following half-edge has no twin and is returned directly.
        // Otherwise each step crosses into the neighbouring face until a half-edge without twin
        // turns up.
        while (h->twin()) {
            h = h->twin()->next();
            // Back at the start, the fan is closed all round and has no boundary half-edge to
            // continue with.
            if (h == start) {
                h = {};
                break;
            }
        }
    } else {
        // Rotate around the origin over the half-edges arriving at it.
        TopoMeshEdge const start = m_current->prev();
        h = start;
        // Mirror image of the forward case: the twin leaves the origin, and the half-edge before
        // it arrives there again.
        while (h->twin()) {
            h = h->twin()->prev();
            if (h == start) {
                h = {};
                break;
            }
        }
    }
    m_current = h;
    return m_current;
}

bool TopoMeshBoundaryIterator::getPrevNextEdges(TopoMeshVertex v, TopoMeshEdge& prev, TopoMeshEdge& next) {
    prev = next = {};
    if (!v) return false;
    TopoMeshEdge const start(K::fanStart(v.get()));
    // By the own-edge rule an open fan starts at its half-edge without twin, so a start with a
    // twin means that v is not on the boundary.
    if (!start || start->twin()) return false;
    // Rotate forward to the last outgoing half-edge; the one before it in its face arrives at v.
    TopoMeshEdge h = start;
    while (TopoMeshEdge t = h->prev()->twin()) h = t;
    // The loop above ended because h->prev() has no twin, so both results are boundary half-edges.
    next = start;
    prev = h->prev();
    return true;
}

} // namespace vxGeom
