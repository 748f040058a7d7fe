/*
 * Extrudes faces by copying them, moving the copies by a transform and closing the gap between old
 * and new rim with quads. extrudeFace handles one face; ExtrudeTopoFace handles a connected set,
 * which expandRegion checks while finding a first rim loop before the remaining loops are
 * collected. Both make the same distinction: a piece with neighbours is deleted and replaced by
 * its copy, while a free-standing piece stays and its copy is wound the other way. Rim data is
 * therefore gathered before deletion begins.
 */
#include "formwork/editing/MeshExtrude.h"

#include <algorithm>
#include <deque>
#include <type_traits>

#include "formwork/topology/MeshTwin.h"

namespace vxGeom {

namespace {

bool isBorder(TopoMeshEdge h, vx::hash_set<TopoMeshFace> const& set) {
    return !h->twin() || !set.count(h->twin()->face());
}

// The boundary loop of `region` through its border half-edge `start`, appended to `loop`: from
// each edge the next one leaves its destination, found by rotating from next(edge) across the
// region's inner edges. False (nothing appended) when the walk, or one rotation, takes more than
// `cap` steps without closing.
bool walkLoop(vx::hash_set<TopoMeshFace> const& region, TopoMeshEdge start, std::size_t cap,
              vx::vector<TopoMeshEdge>& loop) {
    vx::vector<TopoMeshEdge> walked;
    TopoMeshEdge e = start;
    do {
        // A loop cannot have more edges than the region has half-edges, so passing the cap means
        // the walk will not come back to start.
        if (walked.size() > cap) return false;
        walked.push_back(e);
        TopoMeshEdge q = e->next();
        std::size_t turns = 0;
        while (!isBorder(q, region)) {
            if (++turns > cap) return false;
            q = q->twin()->next();
        }
        e = q;
    } while (e != start);
    loop.insert(loop.end(), walked.begin(), walked.end());
    return true;
}

std::size_t halfEdgeCount(vx::hash_set<TopoMeshFace> const& faces) {
    std::size_t n = 0;
    for (TopoMeshFace f : faces) n += std::size_t(f->numVertices());
    return n;
}

vx::vector<TopoMeshVertex> cornersOf(TopoMeshFace f) {
    vx::vector<TopoMeshVertex> c;
    TopoMeshEdge h = f->edge();
    do {
        c.push_back(h->origin());
        h = h->next();
    } while (h != f->edge());
    return c;
}

// The attribute slots of a record that another one replaces.
template <class Handle> void takeSlots(Handle from, Handle to) {
    if (!from || !to) return;
    for (int k = 0; k < std::remove_reference_t<decltype(*from)>::numSlots; ++k) to->data(k) = from->data(k);
}

} // namespace

TopoMeshFace extrudeFace(TopoMesh& mesh, TopoMeshFace face, vxLinear::AffineMatrix const& transform) {
    if (!face) return {};
    vx::vector<TopoMeshVertex> const c = cornersOf(face);
    // One neighbour across any side is enough to count as joined.
    bool joined = false;
    for (TopoMeshEdge h = face->edge();;) {
        joined = joined || bool(h->twin());
        h = h->next();
        if (h == face->edge()) break;
    }
    std::size_t const n = c.size();
    vx::vector<TopoMeshVertex> w(n);
    for (std::size_t i = 0; i < n; ++i) w[i] = mesh.allocVertex(c[i]->point() * transform);
    // A joined face is replaced by its copy, which takes over its attribute slots.
    BlindData slots[TopoMeshFaceRecord::numSlots];
    // Saved now because deleteFace takes the record away before the copy exists.
    for (int k = 0; k < TopoMeshFaceRecord::numSlots; ++k) slots[k] = face->data(k);
    if (!joined) {
        // The face stays, so each quad runs along its side in the opposite direction, from c[i+1]
        // to c[i], as two neighbouring faces must.
        for (std::size_t i = 0; i < n; ++i) mesh.allocQuad(c[(i + 1) % n], c[i], w[i], w[(i + 1) % n]);
        // Reversed only after the quads are built, since they pair w[i] with c[i]. The copy then
        // runs against the quads' outer sides.
        std::reverse(w.begin(), w.end());
    } else {
        // The face goes first because the quads take over its half-edge directions, c[i] to
        // c[i+1], towards the neighbours.
        mesh.deleteFace(face);
        for (std::size_t i = 0; i < n; ++i) mesh.allocQuad(c[i], c[(i + 1) % n], w[(i + 1) % n], w[i]);
    }
    TopoMeshFace const copy = mesh.allocFace(w);
    if (joined && copy)
        for (int k = 0; k < TopoMeshFaceRecord::numSlots; ++k) copy->data(k) = slots[k];
    mesh.modified(TopoMeshModification{&mesh, TopoMeshModification::Connectivity});
    return copy;
}

// Floods from an arbitrary face of the set across its inner edges. It fails for an empty set, a
// set without a border such as a closed surface, and a set in several parts, where the flood
// reaches fewer faces than were given. On failure region and boundary may already hold entries.
bool expandRegion(TopoMesh& mesh, vx::hash_set<TopoMeshFace> const& faces, vx::hash_set<TopoMeshFace>& region,
                  vx::vector<TopoMeshEdge>& boundary) {
    (void)mesh;
    region.clear();
    if (faces.empty()) return false;
    std::deque<TopoMeshFace> queue{*faces.begin()};
    TopoMeshEdge start;
    while (!queue.empty()) {
        TopoMeshFace const f = queue.front();
        queue.pop_front();
        // A face can be queued from several neighbours before its turn comes; the repeats are
        // dropped here.
        if (!region.insert(f).second) continue;
        TopoMeshEdge h = f->edge();
        do {
            if (isBorder(h, faces)) {
                if (!start) start = h;
            } else if (!region.count(h->twin()->face())) {
                queue.push_back(h->twin()->face());
            }
            h = h->next();
        } while (h != f->edge());
    }
    if (!start) return false;
    if (!walkLoop(region, start, halfEdgeCount(region), boundary)) return false;
    return region.size() == faces.size();
}

// ---------------------------------------------------------------------------------------------
class ExtrudeTopoFaceImpl : public vx::ImplBase {
  public:
    explicit ExtrudeTopoFaceImpl(TopoMesh& m) : mesh(&m) {}

    void clear() {
        rimEdges.clear();
        regionVertices.clear();
        copyMap.clear();
        rimMap.clear();
        rimVertices.clear();
        loopStarts.clear();
    }

    // Every rim loop of the region: the one expandRegion walked, then one through each border
    // half-edge not yet on a loop. loopStarts marks where each loop begins in rimEdges.
    bool collectRim(vx::hash_set<TopoMeshFace> const& region, vx::vector<TopoMeshFace> const& ordered) {
        // With a first loop of 4 edges and a second of 3, loopStarts ends as 0, 4, 7: the closing
        // entry lets each loop be read as the range between two neighbours.
        loopStarts.push_back(0);
        vx::hash_set<TopoMeshEdge> onLoop(rimEdges.begin(), rimEdges.end());
        std::size_t const cap = halfEdgeCount(region);
        for (TopoMeshFace f : ordered) {
            TopoMeshEdge h = f->edge();
            do {
                if (isBorder(h, region) && !onLoop.count(h)) {
                    std::size_t const from = rimEdges.size();
                    if (!walkLoop(region, h, cap, rimEdges)) return false;
                    loopStarts.push_back(from);
                    onLoop.insert(rimEdges.begin() + std::ptrdiff_t(from), rimEdges.end());
                }
                h = h->next();
            } while (h != f->edge());
        }
        loopStarts.push_back(rimEdges.size());
        return true;
    }

    TopoMesh* mesh;
    vx::vector<TopoMeshEdge> rimEdges;
    vx::set<TopoMeshVertex> regionVertices;
    vx::map<TopoMeshVertex, TopoMeshVertex> copyMap;
    vx::map<TopoMeshVertex, TopoMeshVertex> rimMap;
    // Entry i is the origin of rimEdges[i], noted down so that the quads can be built after the
    // faces are deleted.
    vx::vector<TopoMeshVertex> rimVertices;
    vx::vector<std::size_t> loopStarts;
};

ExtrudeTopoFace::ExtrudeTopoFace(TopoMesh& mesh) : m_impl(new ExtrudeTopoFaceImpl(mesh)), m_owns(true) {}
// A copy shares the original's working state without owning it, so the original must outlive its
// copies.
ExtrudeTopoFace::ExtrudeTopoFace(ExtrudeTopoFace const& other) : m_impl(other.m_impl), m_owns(false) {}
ExtrudeTopoFace::~ExtrudeTopoFace() {
    if (m_owns) delete m_impl;
}

bool ExtrudeTopoFace::operator()(vx::hash_set<TopoMeshFace>& faces, vx::hash_set<TopoMeshFace>& newFaces,
                                 vxLinear::AffineMatrix const& transform) {
    ExtrudeTopoFaceImpl& s = *m_impl;
    TopoMesh& mesh = *s.mesh;
    s.clear();
    newFaces.clear();
    vx::hash_set<TopoMeshFace> region;
    if (!expandRegion(mesh, faces, region, s.rimEdges)) {
        s.clear();
        return false;
    }
    vx::vector<TopoMeshFace> ordered(faces.begin(), faces.end());
    // The hash set has no dependable order, so sorting by handle decides the order in which copies
    // are created.
    std::sort(ordered.begin(), ordered.end());
    if (!s.collectRim(region, ordered)) {
        s.clear();
        return false;
    }
    bool joined = false;
    for (TopoMeshEdge e : s.rimEdges) {
        joined = joined || bool(e->twin());
        s.rimVertices.push_back(e->origin());
    }

    for (TopoMeshFace f : ordered)
        for (TopoMeshVertex v : cornersOf(f)) s.regionVertices.insert(v);
    // Copies start at the original positions and are moved only once the faces and quads exist.
    for (TopoMeshVertex v : s.regionVertices) s.copyMap[v] = mesh.allocVertex(v->point());
    for (TopoMeshVertex v : s.rimVertices) s.rimMap[v] = s.copyMap.at(v);
    for (TopoMeshFace f : ordered) {
        vx::vector<TopoMeshVertex> c = cornersOf(f);
        for (TopoMeshVertex& v : c) v = s.copyMap.at(v);
        // As in extrudeFace, a free-standing region stays, so its copy must face the other way.
        if (!joined) std::reverse(c.begin(), c.end());
        TopoMeshFace const g = mesh.allocFace(c);
        if (!g) continue;
        newFaces.insert(g);
        // A joined region is replaced by its copy, which takes over the faces' attribute slots.
        if (joined) takeSlots(f, g);
    }
    if (joined) {
        // Deletion waits until the slots have been copied, and comes before the quads that take
        // over the rim directions. The caller's set is emptied because its handles no longer name
        // faces.
        for (TopoMeshFace f : ordered) mesh.deleteFace(f);
        faces.clear();
    }
    for (std::size_t l = 0; l + 1 < s.loopStarts.size(); ++l) {
        std::size_t const from = s.loopStarts[l], to = s.loopStarts[l + 1], k = to - from;
        for (std::size_t i = 0; i < k; ++i) {
            // The index wraps within its own loop: in a loop of 4 starting at 3, the last edge
            // joins entries 6 and 3, not 6 and 7.
            TopoMeshVertex const a = s.rimVertices[from + i], b = s.rimVertices[from + (i + 1) % k];
            if (joined)
                mesh.allocQuad(a, b, s.rimMap.at(b), s.rimMap.at(a));
            else
                mesh.allocQuad(b, a, s.rimMap.at(a), s.rimMap.at(b));
        }
    }
    for (auto const& entry : s.copyMap) mesh.setPoint(entry.second, entry.second->point() * transform);
    // Inner vertices of a joined region are left without faces: their copies take their place.
    if (joined)
        for (TopoMeshVertex v : s.regionVertices)
            if (!v->edge()) {
                takeSlots(v, s.copyMap.at(v));
                mesh.deleteVertex(v);
            }
    meshTwin(mesh);
    // The working state names deleted records now; it serves no later call.
    s.clear();
    return true;
}

} // namespace vxGeom
