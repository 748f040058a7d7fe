// Arcs and nodes of the complex and the operations that create, cut and delete them.

#include <algorithm>
#include <atomic>
#include <utility>

#include "MSC/MSCImp.h"

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshVertex;

namespace Gridlane {

namespace {

bool listHas(vx::list<MSCArc*> const& list, MSCArc const* arc) {
    return std::find(list.begin(), list.end(), arc) != list.end();
}

// The arc's natural end: a maximum for an ascending arc, a minimum for a descending one.
bool isNaturalEnd(MSCArc const* arc, MSCNode const* node) {
    return node->type() == (arc->isAscending() ? MSCNode::eMaximum : MSCNode::eMinimum);
}

// Another arc of the node ends at it.
bool anotherArcEndsAt(MSCNode const* node, MSCArc const* except) {
    // An arc counts as arriving when the node is its second end, node(1); arcs that start here do
    // not count. deleteArc and truncateArc use this to decide whether a junction still has a
    // feeder once `except` is gone.
    for (MSCArc const* a : node->arcs())
        if (a != except && a->node(1) == node) return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Nodes

MSCArc* MSCNode::addArcUnique(MSCArc* arc) {
    // Answers the entry already in the list, or null when the arc was appended, so null means
    // "newly added".
    auto it = std::find(m_arcs.begin(), m_arcs.end(), arc);
    if (it != m_arcs.end()) return *it;
    m_arcs.push_back(arc);
    return nullptr;
}

bool MSCNode::hasArc(MSCArc const* arc) const { return listHas(m_arcs, arc); }

void MSCNode::removeArc(MSCArc const* arc) { m_arcs.remove(const_cast<MSCArc*>(arc)); }

// Puts newArc at the end of the node that oldArc held: the start when oldArc starts there,
// otherwise the far end, also when oldArc is null. In place, newArc takes over oldArc's position
// in the node's list. Without that it is appended and oldArc's entry stays. oldArc's own node
// pointers are not touched.
void MSCNode::replaceArc(MSCNode* node, MSCArc* oldArc, MSCArc* newArc, bool inPlace) {
    bool overwritten = false;
    if (inPlace) {
        auto it = std::find(node->m_arcs.begin(), node->m_arcs.end(), oldArc);
        if (it != node->m_arcs.end()) {
            *it = newArc;
            overwritten = true;
        }
    }
    if (oldArc && oldArc->node(0) == node)
        newArc->setNode(0, node);
    else
        newArc->setNode(1, node);
    if (!overwritten) node->addArcUnique(newArc);
}

// Serials start at 1 and are shared by all threads. Only uniqueness matters, not ordering against
// other memory, so a relaxed increment is enough.
std::uint64_t nextRecordSerial() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Orders the arcs by where their second vertex lies in the one-ring of the node's vertex, so that
// neighbours in the list leave the node next to each other.
void MSCNode::sortArcs() {
    if (m_arcs.size() < 2) return;
    // The candidate collections sort the arcs of every node, again and again: the one-ring and the
    // keys go into scratch of the calling thread, each arc's place in the ring is looked up once,
    // and a list already in order is left as it is.
    using Place = std::pair<int, vx::list<MSCArc*>::iterator>;
    thread_local vx::vector<TopoMeshVertex> ring;
    thread_local vx::vector<TopoMeshEdge> spokes;
    thread_local vx::vector<Place> places;
    // The scratch keeps its contents between calls. `places` would still hold iterators into
    // another node's list, so all three are emptied before use.
    ring.clear();
    spokes.clear();
    places.clear();
    oneRing(m_vertex, ring, spokes);
    for (auto it = m_arcs.begin(); it != m_arcs.end(); ++it) {
        MSCArc const* a = *it;
        // An arc with no second vertex keeps -1 and sorts to the front; one whose second vertex is
        // not in the ring gets the ring's size and sorts to the back. With a ring of 6 and arcs at
        // places 4, 1 and none, the keys are 4, 1, -1 and the order becomes third, second, first.
        int position = -1;
        if (a->vertices().size() >= 2) {
            auto const found = std::find(ring.begin(), ring.end(), a->vertices()[1]);
            position = found == ring.end() ? int(ring.size()) : int(found - ring.begin());
        }
        places.emplace_back(position, it);
    }
    auto const before = [](Place const& x, Place const& y) { return x.first < y.first; };
    if (std::is_sorted(places.begin(), places.end(), before)) return;
    // Stable, as the list's own merge sort: arcs at the same place keep their order. The nodes are
    // moved, not their values, so iterators into the list keep their arcs.
    std::stable_sort(places.begin(), places.end(), before);
    // Moving each arc to the back in sorted order leaves the whole list sorted after one pass,
    // without allocating.
    for (Place const& p : places) m_arcs.splice(m_arcs.end(), m_arcs, p.second);
}

// ---------------------------------------------------------------------------------------------
// Arcs

int MSCArc::indexOf(TopoMeshVertex v) const {
    // The first occurrence counts when the arc passes a vertex twice, as a closed loop does; -1
    // means the arc does not hold v.
    auto it = std::find(m_vertices.begin(), m_vertices.end(), v);
    return it == m_vertices.end() ? -1 : int(it - m_vertices.begin());
}

// Keeps one edge fewer than vertices: edge k joins vertices k and k + 1, which the cutting code
// relies on. The edge is registered with the complex here but the vertex is not, so callers pair
// this with addVertexArc. The check comes before any change, so a vertex that is not a neighbour
// leaves the arc as it was.
void MSCArc::addVertex(MSCImp& complex, TopoMeshVertex v) {
    if (!m_vertices.empty()) {
        TopoMeshEdge const e = getEdge(m_vertices.back(), v);
        if (!e)
            throwAtVertex(complex, m_vertices.back(), "Gridlane::MSCArc::addVertex", mscfile::kArc, 140,
                          "Two vertices are not from one edge!\n");
        m_edges.push_back(e);
        complex.addEdgeArc(e, this);
    }
    m_vertices.push_back(v);
}

// Follows the arc across junctions, taking one continuation at each, and answers the vertex of the
// last node reached, or null when the last arc is open. It also rewrites m_length with the summed
// length of this arc and its continuations, even when `collect` is false; only m_chain depends on
// `collect`.
TopoMeshVertex MSCArc::finalEnd(bool collect) {
    vx::vector<MSCArc*> chain;
    vx::vector<MSCNode const*> junctions;
    MSCArc* current = this;
    for (;;) {
        MSCNode* const junction = current->node(1);
        if (!junction || junction->type() != MSCNode::eJunction || junction->arcs().empty()) break;
        // Arcs can lead round in a circle through junctions; a junction met a second time ends the
        // walk.
        if (std::find(junctions.begin(), junctions.end(), junction) != junctions.end()) break;
        junctions.push_back(junction);
        MSCArc* next = nullptr;
        for (MSCArc* a : junction->arcs()) {
            // A continuation starts at the junction. Loops back to the same junction and arcs
            // returning to the start of the current arc are passed over; the first arc left in
            // list order is taken.
            if (a->node(0) == junction && a->node(1) != junction && a->node(1) != current->node(0)) {
                next = a;
                break;
            }
        }
        if (!next || next == this || std::find(chain.begin(), chain.end(), next) != chain.end()) break;
        chain.push_back(next);
        current = next;
    }
    double length = 0.0;
    for (TopoMeshEdge e : m_edges) length += edgeLength(e);
    for (MSCArc const* a : chain)
        for (TopoMeshEdge e : a->edges()) length += edgeLength(e);
    m_length = length;
    if (collect) m_chain = chain;
    MSCNode const* end = current->node(1);
    return end ? end->vertex() : TopoMeshVertex();
}

// Collects the saddles from which flow reaches this arc. With followChain it first goes to the
// final end and searches back along every arc of that node; without it, it searches back from the
// arc's own start. `seen` is shared by the whole recursion, so each non-saddle node is expanded
// once and cycles end.
void MSCArc::originSaddlesInto(MSCImp& complex, bool followChain, vx::vector<MSCNode const*>& seen,
                               vx::list<TopoMeshVertex>& out) {
    if (followChain) {
        TopoMeshVertex const end = finalEnd(false);
        if (end) {
            MSCNode* const node = complex.getVertexNode(end);
            if (node) {
                if (std::find(seen.begin(), seen.end(), node) != seen.end()) return;
                seen.push_back(node);
                // Copy: the walk below does not change the list, but the arcs may share nodes.
                vx::vector<MSCArc*> const arcs(node->arcs().begin(), node->arcs().end());
                for (MSCArc* a : arcs) a->originSaddlesInto(complex, false, seen, out);
                return;
            }
        }
    }
    MSCNode const* start = node(0);
    if (!start) return;
    // Saddles end the search and are not entered in `seen`, so one that is reached along two arcs
    // appears twice in `out`.
    if (start->type() == MSCNode::eSaddle) {
        out.push_back(start->vertex());
        return;
    }
    if (std::find(seen.begin(), seen.end(), start) != seen.end()) return;
    seen.push_back(start);
    vx::vector<MSCArc*> const arcs(start->arcs().begin(), start->arcs().end());
    // At a start that is no saddle the search continues upstream, through arcs ending there. Those
    // coming from this arc's own far end are left out, as they would lead straight back.
    for (MSCArc* a : arcs)
        if (a->node(1) == start && a->node(0) != node(1)) a->originSaddlesInto(complex, false, seen, out);
}

vx::list<TopoMeshVertex> MSCArc::originSaddles(MSCImp& complex, bool followChain) {
    vx::list<TopoMeshVertex> out;
    vx::vector<MSCNode const*> seen;
    originSaddlesInto(complex, followChain, seen, out);
    return out;
}

// True when both arcs finish at the same place and have an origin saddle in common. Both calls of
// finalEnd also refresh the stored lengths of the two arcs.
bool MSCArc::sharesConnection(MSCImp& complex, MSCArc* other) {
    vx::list<TopoMeshVertex> const mine = originSaddles(complex, true);
    vx::list<TopoMeshVertex> const theirs = other->originSaddles(complex, true);
    TopoMeshVertex const e = finalEnd(false);
    TopoMeshVertex const f = other->finalEnd(false);
    // Equal ends include two open ones. An open end of this arc also matches a closed end of the
    // other, but not the reverse, so the order of the two arcs matters.
    if (!(e == f || (!e && f))) return false;
    for (TopoMeshVertex s : mine)
        if (std::find(theirs.begin(), theirs.end(), s) != theirs.end()) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Creating arcs

MSCArc* MSCImp::createArc(TopoMeshVertex start, bool ascending, bool addToList) {
    // The node must exist before the arc: it becomes node(0) and lists the arc. The new arc holds
    // only its start vertex and is open, with no node(1).
    MSCNode* const node = getVertexNode(start);
    if (!node)
        throwAtVertex(*this, start, "Gridlane::MSCImp::createArc", mscfile::kArc, __LINE__,
                      "An arc must start at a node");
    MSCArc* arc = new MSCArc(ascending ? MSCArc::eAscending : MSCArc::eDescending);
    arc->setNode(0, node);
    node->m_arcs.push_back(arc);
    arc->m_vertices.push_back(start);
    // An arc left out of the complex's list is still registered at its node and vertex. m_inList
    // records the difference, so that unlistArc does not use a position that was not set.
    if (addToList) {
        arc->m_listPosition = m_arcs.insert(m_arcs.end(), arc);
        arc->m_inList = true;
    }
    addVertexArc(start, arc);
    return arc;
}

MSCArc* MSCImp::createArcFromPath(TopoMeshVertex start, vx::vector<TopoMeshVertex> const& path, int from, int to,
                                  bool ascending, bool addToList) {
    MSCArc* arc = createArc(start, ascending, addToList);
    // path[from] stands for the start vertex, which createArc has already stored, so copying
    // begins one later and stops before `to`. With from = 2 and to = 5 the arc gets the start,
    // path[3] and path[4]. The end stays open; the caller sets node(1).
    int const last = std::min(to, int(path.size()));
    for (int i = std::max(from + 1, 0); i < last; ++i) {
        arc->addVertex(*this, path[std::size_t(i)]);
        addVertexArc(path[std::size_t(i)], arc);
    }
    return arc;
}

MSCArc* MSCImp::createArcAlongLoop(TopoMeshVertex start, vx::vector<TopoMeshVertex> const& loop, int from, int stop,
                                   int step, bool ascending, bool addToList) {
    // Walks from the place after `from` up to but not including `stop`, wrapping round. In a loop
    // of 5 with from = 3, stop = 1 and step = 1 it adds places 4 and 0. If `stop` equals `from`
    // the other four are added; if it is not a place of the loop, all five are, ending at `from`
    // again.
    MSCArc* arc = createArc(start, ascending, addToList);
    int const n = int(loop.size());
    if (n == 0 || step == 0) return arc;
    // At most one turn of the loop, whether or not stop lies on it.
    int i = wrapIndex(from, n);
    for (int guard = 0; guard < n; ++guard) {
        i = wrapIndex(i + step, n);
        if (i == stop) break;
        arc->addVertex(*this, loop[std::size_t(i)]);
        addVertexArc(loop[std::size_t(i)], arc);
    }
    return arc;
}

void MSCImp::extendArcAlongPath(MSCArc* arc, vx::vector<TopoMeshVertex> const& path, int from, int to,
                                bool backwards) {
    // Forwards this appends places from to to - 1, backwards from - 1 down to `to`: 2, 3, 4 for
    // (2, 5) and 4, 3, 2 for (5, 2). Unlike in createArcFromPath, the first place is appended too,
    // so it must be a neighbour of the arc's last vertex.
    if (from == to || path.empty()) return;
    int const n = int(path.size());
    TopoMeshVertex last;
    if (!backwards) {
        for (int i = std::max(from, 0); i < std::min(to, n); ++i) {
            arc->addVertex(*this, path[std::size_t(i)]);
            addVertexArc(path[std::size_t(i)], arc);
            last = path[std::size_t(i)];
        }
    } else {
        for (int i = std::min(from - 1, n - 1); i >= std::max(to, 0); --i) {
            arc->addVertex(*this, path[std::size_t(i)]);
            addVertexArc(path[std::size_t(i)], arc);
            last = path[std::size_t(i)];
        }
    }
    // Nothing was appended, so the arc keeps the end it had. Otherwise a node at the last vertex
    // becomes its end; without one, node(1) is left unchanged.
    if (!last) return;
    if (MSCNode* node = getVertexNode(last)) {
        arc->setNode(1, node);
        node->addArcUnique(arc);
    }
}

// ---------------------------------------------------------------------------------------------
// Nodes

MSCNode* MSCImp::createNode(TopoMeshVertex v, int type, MSCArc* arc) {
    // A vertex carries one node: an existing one is returned with its own type and `type` is
    // ignored. The given arc is made to end there either way.
    if (MSCNode* existing = getVertexNode(v)) {
        if (arc) {
            addVertexArc(v, arc);
            arc->setNode(1, existing);
            existing->addArcUnique(arc);
        }
        return existing;
    }
    MSCNode* node = nullptr;
    if (type == MSCNode::eJunction) {
        // The junction splits the arc through v (registered before the given arc is) in two.
        MSCArc* const through = getVertexArc(v);
        int const i = through ? through->indexOf(v) : -1;
        if (!through || i < 0)
            throwAtVertex(*this, v, "Gridlane::MSCImp::createNode", mscfile::kArc, __LINE__,
                          "A junction needs an arc through its vertex");
        node = new MSCNode(type, v);
        // Saved because the next line overwrites it; the second half of the split arc takes over
        // this end below.
        MSCNode* const oldEnd = through->node(1);
        through->setNode(1, node);
        node->addArcUnique(through);
        // Must precede createArcFromPath, which refuses to start an arc at a vertex without a
        // node.
        setVertexNode(v, node);
        int const count = int(through->vertices().size());
        // The tail is unregistered from `through` and then registered again for the new arc. v
        // itself stays registered for both, since one ends and the other starts there.
        for (int k = i + 1; k < count; ++k) {
            removeVertexArc(through->vertices()[std::size_t(k)], through);
            removeEdgeArc(through->edges()[std::size_t(k - 1)], through);
        }
        MSCArc* const rest = createArcFromPath(v, through->vertices(), i, count, through->isAscending(), true);
        // Shortened only now, because the new arc was copied from these vertices. With 6 vertices
        // and v at place 2, `through` keeps vertices 0 to 2 and 2 edges, and the rest gets
        // vertices 2 to 5 and 3 edges.
        through->m_vertices.resize(std::size_t(i + 1));
        through->m_edges.resize(std::size_t(i));
        // An open arc gives an open continuation.
        if (oldEnd) MSCNode::replaceArc(oldEnd, through, rest, true);
    } else {
        node = new MSCNode(type, v);
    }
    listNode(node);
    if (arc) {
        addVertexArc(v, arc);
        arc->setNode(1, node);
        node->addArcUnique(arc);
    }
    return node;
}

void MSCImp::unlistArc(MSCArc* arc) {
    // The stored position is valid only while the arc is listed; the flag makes a second call
    // harmless.
    if (!arc->m_inList) return;
    m_arcs.erase(arc->m_listPosition);
    arc->m_inList = false;
}

void MSCImp::listNode(MSCNode* node) {
    node->m_listPosition = m_nodes.insert(m_nodes.end(), node);
    node->m_inList = true;
    setVertexNode(node->vertex(), node);
}

void MSCImp::freeNode(MSCNode* node) {
    unlistNode(node);
    // The vertex may already belong to another node, whose entry must survive. The arcs are not
    // looked at: whoever frees a node has to detach them first, and the vertex type is left to the
    // caller.
    if (getVertexNode(node->vertex()) == node) setVertexNode(node->vertex(), nullptr);
    delete node;
}

void MSCImp::unlistNode(MSCNode* node) {
    if (!node->m_inList) return;
    m_nodes.erase(node->m_listPosition);
    node->m_inList = false;
}

// ---------------------------------------------------------------------------------------------
// Deleting and cutting arcs

void MSCImp::deleteArc(MSCArc* arc, bool updateDeepests, bool deleteEmptyEnd, bool deferred) {
    // Undoes every registration of the arc, at its vertices, edges and both nodes, then frees it.
    // With `deferred` the arc and emptied end nodes are only marked as removed and stay allocated
    // and listed, so pointers to them remain usable. The start node is kept even when this was its
    // last arc.
    for (TopoMeshVertex v : arc->vertices()) removeVertexArc(v, arc);
    if (updateDeepests) updateDeepestTypes(arc);
    for (TopoMeshEdge e : arc->edges()) removeEdgeArc(e, arc);
    if (MSCNode* start = arc->node(0)) start->removeArc(arc);
    if (MSCNode* end = arc->node(1)) {
        end->removeArc(arc);
        if (isNaturalEnd(arc, end)) {
            if (deleteEmptyEnd && end->arcs().empty()) {
                if (deferred) {
                    end->m_removed = true;
                } else {
                    // The vertex is read before freeNode deletes the node. It then becomes
                    // regular, and is typed again in case a neighbouring saddle still has it as a
                    // deepest vertex.
                    TopoMeshVertex const v = end->vertex();
                    freeNode(end);
                    setVertexType(v, eRegular);
                    updateVertexType(v, TopoMeshEdge());
                }
            }
        } else if (end->type() == MSCNode::eJunction && !anotherArcEndsAt(end, arc)) {
            // Nothing else arrives at the junction: the continuation goes too.
            if (!end->arcs().empty()) deleteArc(end->arcs().back(), false, deleteEmptyEnd, deferred);
            // One continuation was deleted above, which may pass on through further junctions. The
            // junction goes only if that emptied it; with other arcs left it remains.
            if (end->arcs().empty()) {
                if (deferred)
                    end->m_removed = true;
                else
                    freeNode(end);
            }
        }
        // Any other end node is only detached.
    }
    if (deferred) {
        arc->m_removed = true;
    } else {
        unlistArc(arc);
        // The hook runs before the delete, so it still receives a valid arc.
        if (m_arcFreed) m_arcFreed(arc);
        delete arc;
    }
}

void MSCImp::truncateArc(MSCArc* arc, int keep, bool deleteEmptyEnd) {
    if (keep < 1)
        throwAtVertex(*this, arc->firstVertex(), "Gridlane::MSCImp::truncateArc", mscfile::kArc, __LINE__,
                      "An arc keeps at least its first vertex");
    int const count = int(arc->vertices().size());
    // Nothing to cut: the arc also keeps its end node.
    if (keep >= count) return;
    for (int k = keep; k < count; ++k) removeVertexArc(arc->vertices()[std::size_t(k)], arc);
    // Edge k joins vertices k and k + 1, so the first edge to go is keep - 1. Keeping 3 of 6
    // vertices drops vertices 3 to 5 and edges 2 to 4, leaving 2 edges.
    for (int k = keep - 1; k < int(arc->edges().size()); ++k) removeEdgeArc(arc->edges()[std::size_t(k)], arc);
    if (MSCNode* end = arc->node(1)) {
        end->removeArc(arc);
        if (isNaturalEnd(arc, end)) {
            if (deleteEmptyEnd && end->arcs().empty()) freeNode(end);
        } else if (end->type() == MSCNode::eJunction && !anotherArcEndsAt(end, arc)) {
            if (!end->arcs().empty()) deleteArc(end->arcs().back(), false, true, false);
            if (end->arcs().empty()) freeNode(end);
        }
    }
    arc->m_vertices.resize(std::size_t(keep));
    arc->m_edges.resize(std::size_t(keep - 1));
    // The shortened arc is open; a caller that wants an end extends it or attaches a node.
    arc->setNode(1, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Vertex types

void MSCImp::updateVertexType(TopoMeshVertex v, TopoMeshEdge excluded) {
    // Types v from the saddles around it: regular unless a wedge of some neighbouring saddle has v
    // as its deepest vertex. The saddle across `excluded` is ignored, in whichever direction the
    // spoke is stored; a null edge excludes none. The previous type is overwritten whatever it
    // was.
    TopoMeshEdge const excludedTwin = excluded ? excluded->twin() : TopoMeshEdge();
    vx::vector<TopoMeshVertex> ring;
    vx::vector<TopoMeshEdge> spokes;
    oneRing(v, ring, spokes);
    int type = eRegular;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        TopoMeshVertex const n = ring[k];
        if (!isSaddle(n)) continue;
        if (excluded && (spokes[k] == excluded || spokes[k] == excludedTwin)) continue;
        VertexStar const* star = getVertexStar(n);
        if (!star) continue;
        for (Wedge const& w : star->wedges()) {
            // The break leaves only this saddle's wedges. If several saddles claim v, the last one
            // in ring order decides between ascending and descending.
            if (w.deepest() == v) {
                type = w.ascending() ? eAscendingSaddleDeepest : eDescendingSaddleDeepest;
                break;
            }
        }
    }
    setVertexType(v, type);
}

void MSCImp::updateDeepestTypes(MSCArc* arc) {
    vx::vector<TopoMeshVertex> const& vs = arc->vertices();
    bool const fromSaddle = arc->node(0) && arc->node(0)->type() == MSCNode::eSaddle;
    for (std::size_t i = 1; i < vs.size(); ++i) {
        if (!isSaddleDeepest(vs[i])) continue;
        TopoMeshEdge excluded;
        // The arc's own saddle must not keep the first vertex as a deepest one when the arc is
        // going away. Another saddle beside that vertex still can.
        if (i == 1 && fromSaddle) excluded = getEdge(vs[0], vs[1]);
        updateVertexType(vs[i], excluded);
    }
}

bool MSCImp::isArcMeetingVertex(TopoMeshVertex v, bool byArcs) {
    // Without byArcs the answer is simply whether a junction node exists. With it, the arcs
    // themselves are compared, so a meeting is found before any junction has been made there.
    if (!byArcs) {
        MSCNode const* node = getVertexNode(v);
        return node && node->type() == MSCNode::eJunction;
    }
    if (getVertexArcs(v).size() < 2 || isSaddle(v) || isMaximum(v) || isMinimum(v)) return false;
    vx::vector<TopoMeshVertex> ring;
    vx::vector<TopoMeshEdge> spokes;
    oneRing(v, ring, spokes);
    int first = -1;
    for (TopoMeshEdge e : spokes) {
        // Arcs that merely run together cover each spoke they use equally often: counts 2 and 2
        // are no meeting. Counts 1, 1 and 2 are, as two arcs join into a shared stretch.
        if (!EdgeOnArc(*this, e)) continue;
        int const count = int(getEdgeArcs(e).size());
        if (first < 0)
            first = count;
        else if (count != first)
            return true;
    }
    // Reached when all used spokes agree, or when none is used; in the second case the vertex has
    // two or more arcs but no arc edge, and counts as a meeting.
    return first < 0;
}

} // namespace Gridlane

// Makes w the deepest vertex of every wedge of saddle s that had d, and gives w the matching type.
// d loses its type only if it is no extremum and no neighbouring saddle names it any more.
void VertexStar::replaceDeepest(Gridlane::MSCImp& complex, TopoMeshVertex s, TopoMeshVertex d, TopoMeshVertex w) {
    VertexStar* const star = getVertexStar(s);
    if (!star) return;
    bool const dIsExtremum = complex.isMaximum(d) || complex.isMinimum(d);
    for (Wedge& wedge : star->wedges()) {
        if (wedge.deepest() != d) continue;
        wedge.m_deepest = w;
        complex.setVertexType(w, wedge.ascending() ? Gridlane::eAscendingSaddleDeepest
                                                   : Gridlane::eDescendingSaddleDeepest);
        auto it = std::find(wedge.m_vertices.begin(), wedge.m_vertices.end(), d);
        if (it != wedge.m_vertices.end()) *it = w;
        if (dIsExtremum) continue;
        // d stays a deepest only while some saddle next to it keeps it as one.
        vx::vector<TopoMeshVertex> ring;
        vx::vector<TopoMeshEdge> spokes;
        oneRing(d, ring, spokes);
        bool stillDeepest = false;
        for (TopoMeshVertex n : ring) {
            // s is among these neighbours. While a second wedge of s still names d, d keeps its
            // type; the pass that replaces that wedge checks again.
            VertexStar const* ns = complex.isSaddle(n) ? getVertexStar(n) : nullptr;
            if (!ns) continue;
            for (Wedge const& other : ns->wedges())
                if (other.deepest() == d) stillDeepest = true;
        }
        if (!stillDeepest) complex.setVertexType(d, Gridlane::eRegular);
    }
}

namespace Gridlane {

namespace {

// The vertex becomes a plain vertex of the complex again: no node, no star, re-typed from the
// saddles next to it.
void releaseVertex(MSCImp& c, TopoMeshVertex v) {
    // Only the vertex's entry is cleared; deleting the node is left to the caller. The star is
    // owned by the vertex and is deleted here.
    c.setVertexNode(v, nullptr);
    if (VertexStar* star = getVertexStar(v)) {
        delete star;
        setVertexStar(v, nullptr);
    }
    c.setVertexType(v, eRegular);
    c.updateVertexType(v, TopoMeshEdge());
}

} // namespace

void RemoveSaddleArcs(MSCImp& c, vx::vector<MSCArc*> const& arcs) {
    if (arcs.empty()) return;
    // Read before the loop, which frees the arcs. The arcs are expected to start at one common
    // saddle, each given once; the saddle is released only when no other arc remains at it.
    MSCNode* const saddle = arcs.front()->node(0);
    for (MSCArc* a : arcs) c.deleteArc(a, false, true, false);
    if (!saddle || !saddle->arcs().empty()) return;
    TopoMeshVertex const v = saddle->vertex();
    c.getVertexArcs(v).clear();
    releaseVertex(c, v);
    c.unlistNode(saddle);
    delete saddle;
}

void RemoveIsolatedNodes(MSCImp& c) {
    // Collected first, because unlisting a node erases it from the list being walked.
    vx::vector<MSCNode*> isolated;
    for (MSCNode* n : c.nodes())
        if (n->arcs().empty()) isolated.push_back(n);
    for (MSCNode* n : isolated) {
        c.unlistNode(n);
        if (c.getVertexNode(n->vertex()) == n) releaseVertex(c, n->vertex());
        delete n;
    }
}

// Moves an extremum to the neighbouring vertex t and takes its arcs along. True means the node was
// absorbed and deleted, so the caller's pointer is dead; false means the same node now sits at t.
// All checks come before the first write, so a failure leaves the complex unchanged.
bool MSCImp::moveNode(MSCNode* node, TopoMeshVertex t) {
    static char const* const kFunction = "Gridlane::MSCImp::moveNode";
    TopoMeshVertex const s = node ? node->vertex() : TopoMeshVertex();
    auto fail = [&](TopoMeshVertex at, int line, char const* format, int a = 0, int b = 0) {
        if (at) setProblemPoint(at->point());
        throwGridlaneError(kFunction, mscfile::kImp, line, format, a, b);
    };
    if (!node || std::find(m_nodes.begin(), m_nodes.end(), node) == m_nodes.end())
        fail(s, 1094, "Error!node type = %d, vertex index = %d\n", node ? node->type() : 0, getVertexTableIndex(s));
    bool const maximum = node->type() == MSCNode::eMaximum;
    if (!maximum && node->type() != MSCNode::eMinimum) fail(s, 1101, "Error!node type = %d\n", node->type());
    if (node->arcs().empty()) fail(s, 1108, "Error!\n");
    bool const freeTarget = !isOppositeEndOrSaddle(t, maximum);
    if (!freeTarget && !isSaddleDeepest(t)) fail(t, 1121, "Error!\n");
    int const oldType = getVertexType(s);
    if (oldType != eMaximum && oldType != eMinimum) fail(s, 1140, "Error!\n");
    if (!getEdge(s, t)) fail(t, 1121, "Error!\n"); // the arcs can only grow by one edge
    MSCNode* const other = getVertexNode(t);
    MSCArc* const through = other ? nullptr : getVertexArc(t);
    int const kind = maximum ? MSCArc::eAscending : MSCArc::eDescending;
    // An arc through t that already ends at this node is one of the node's own and needs no
    // continuation.
    if (through && through->node(1) != node) {
        // The arcs continue along the arc through t: it must be one of their kind and hold t.
        if (through->type() != kind || through->indexOf(t) < 0) fail(t, 1242, "Error!\n");
    }

    // Everything checked: write.
    if (!freeTarget) setVertexType(t, eRegular);
    setVertexNode(s, nullptr);
    setVertexType(s, eRegular);
    updateVertexType(s, TopoMeshEdge());
    // A copy, since the node is deleted in two of the three cases below while its arcs live on.
    vx::vector<MSCArc*> const arcs(node->arcs().begin(), node->arcs().end());
    auto appendT = [&](MSCArc* a) {
        a->addVertex(*this, t);
        addVertexArc(t, a);
    };
    // t already has a node: the arcs grow by one edge and end there. Its entry at s was cleared
    // above, so the node only has to be unlisted and deleted.
    if (other) {
        unlistNode(node);
        for (MSCArc* a : arcs) {
            appendT(a);
            a->setNode(1, other);
            other->addArcUnique(a);
        }
        delete node;
        return true;
    }
    if (!through || through->node(1) == node) {
        node->m_vertex = t;
        setVertexNode(t, node);
        setVertexType(t, oldType);
        for (MSCArc* a : arcs) {
            // An arc ending ..., t, x, s is cut after t, while one that misses t grows from s to
            // t. With t at place 3 of 6, 4 vertices and 3 edges stay. node(1) needs no change
            // because the node itself has moved.
            int const at = a->indexOf(t);
            if (at < 0) {
                appendT(a);
                continue;
            }
            // The arc already runs through t: it is cut back right after t.
            int const count = int(a->vertices().size());
            for (int k = at + 1; k < count; ++k) removeVertexArc(a->vertices()[std::size_t(k)], a);
            for (int k = at; k < int(a->edges().size()); ++k) removeEdgeArc(a->edges()[std::size_t(k)], a);
            a->m_vertices.resize(std::size_t(at + 1));
            a->m_edges.resize(std::size_t(at));
        }
        return false;
    }
    unlistNode(node);
    int const from = through->indexOf(t);
    MSCNode* const end = through->node(1);
    // t lies inside another arc: each arc gets t and then a copy of that arc's remaining vertices.
    // With t at place 4 of 7, these are places 5 and 6. The arcs share its end, or stay open if it
    // has none.
    for (MSCArc* a : arcs) {
        appendT(a);
        for (int k = from + 1; k < int(through->vertices().size()); ++k) {
            a->addVertex(*this, through->vertices()[std::size_t(k)]);
            addVertexArc(through->vertices()[std::size_t(k)], a);
        }
        a->setNode(1, end);
        if (end) end->addArcUnique(a);
    }
    delete node;
    return true;
}

} // namespace Gridlane
