#include "MSC/MSCPersistenceSimplification.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "FeatureEdges.h"
#include "Log.h"
#include "Parameters.h"
#include "PrincipalDirections.h"
#include "WaveScalarField.h"
#include "MSC/MSCBoundaryRepair.h"
#include "MSC/MSCBuildMSCTopology.h"
#include "MSC/MSCFixMissingPaths.h"
#include "MSC/MSCLocalTransformation.h"

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Vector;

namespace Gridlane {

namespace {

constexpr char const* kFile = mscfile::kPersistence;
constexpr char const* kDriver = "Gridlane::PersistenceSimplification";

[[noreturn]] void failAt(MSCImp& complex, TopoMeshVertex v, char const* function, int line, char const* message) {
    throwAtVertex(complex, v, function, kFile, line, message);
}

int valence(MSCNode const* node) { return node ? int(node->arcs().size()) : 0; }

bool isExtremumNode(MSCNode const* node) {
    return node && (node->type() == MSCNode::eMaximum || node->type() == MSCNode::eMinimum);
}

// The node's arcs in fan order. Inside a candidate collection a fan sorted earlier in the same
// collection is taken as it stands (nothing has changed it since); outside one it is sorted again.
vx::vector<MSCArc*> arcsInFanOrder(MSCImp& complex, MSCNode* node) {
    std::uint64_t const collection = complex.m_fanCollection;
    if (collection == 0 || node->m_fanSortedIn != collection) {
        node->sortArcs();
        node->m_fanSortedIn = collection;
    }
    return vx::vector<MSCArc*>(node->arcs().begin(), node->arcs().end());
}

// A candidate collection, from construction to destruction: opens one on the complex unless one
// is running already (a collection inside another belongs to the outer one). The rules read the
// same saddle's fan up to five times in one collection: it is sorted at the first reading only.
class FanCollection {
  public:
    explicit FanCollection(MSCImp& complex) : m_complex(complex), m_outer(complex.m_fanCollection != 0) {
        if (!m_outer) complex.m_fanCollection = ++complex.m_fanCollections;
    }
    ~FanCollection() {
        if (!m_outer) m_complex.m_fanCollection = 0;
    }
    FanCollection(FanCollection const&) = delete;
    FanCollection& operator=(FanCollection const&) = delete;
    std::uint64_t id() const { return m_complex.m_fanCollection; }

  private:
    MSCImp& m_complex;
    bool m_outer;
};

// A junction node at v, listed and registered, without arcs.
MSCNode* newJunction(MSCImp& complex, TopoMeshVertex v) {
    auto* node = new MSCNode(MSCNode::eJunction, v);
    complex.listNode(node);
    return node;
}

void endArcAt(MSCArc* arc, MSCNode* node) {
    arc->setNode(1, node);
    node->addArcUnique(arc);
}

// Appends v to the arc (joined to its last vertex by an edge) and registers the arc at v.
void extendArc(MSCImp& complex, MSCArc* arc, TopoMeshVertex v) {
    arc->addVertex(complex, v);
    complex.addVertexArc(v, arc);
}

// The saddle's entry in the sorted star list goes.
void removeSaddleEntry(vx::list<VertexStar>& saddles, TopoMeshVertex v) {
    saddles.remove_if([v](VertexStar const& s) { return s.vertex() == v; });
}

bool stopsPass(int kind, SimplificationCandidate const& c) {
    double const value = c.value;
    if (kind == eSimplifyByWave) {
        if (c.arc->isAscending()) return value > 0.05;
        return value < -0.05;
    }
    if (kind == eSimplifyValenceTwo) return value > 0.3;
    return false;
}

// While a pass runs, every arc freed anywhere in the complex loses its candidates and is noted by
// its creation serial: an arc made later may take a freed arc's address, so an address alone does
// not tell whether the arc it was taken from is still there.
class FreedArcWatch {
  public:
    FreedArcWatch(MSCImp& complex, CandidateList& list) : m_complex(complex), m_previous(complex.m_arcFreed) {
        complex.m_arcFreed = [this, &list](MSCArc* a) {
            list.erase(a);
            m_freed.insert(a->serial());
            if (m_previous) m_previous(a);
        };
    }
    ~FreedArcWatch() { m_complex.m_arcFreed = m_previous; }
    FreedArcWatch(FreedArcWatch const&) = delete;
    FreedArcWatch& operator=(FreedArcWatch const&) = delete;
    // Forget what was freed (call when no serial from before is held any more).
    void reset() { m_freed.clear(); }
    // Whether the arc of this serial (taken while the arc was there) has been freed since.
    bool freed(std::uint64_t serial) const { return m_freed.count(serial) != 0; }

  private:
    MSCImp& m_complex;
    std::function<void(MSCArc*)> m_previous;
    std::unordered_set<std::uint64_t> m_freed;
};

// An arc held across steps that may free it, with the serial it had when it was taken.
struct HeldArc {
    MSCArc* arc;
    std::uint64_t serial;
};

} // namespace

void ReleaseSaddleVertex(MSCImp& complex, TopoMeshVertex v) {
    vx::vector<TopoMeshVertex> deepests;
    if (VertexStar* star = getVertexStar(v)) {
        for (Wedge const& w : star->wedges())
            if (w.deepest()) deepests.push_back(w.deepest());
        delete star;
        setVertexStar(v, nullptr);
    }
    bool const constrained = isVertexVisited(v);
    complex.resetVertex(v, false);
    setVertexVisited(v, constrained); // the constrained mark lives for the whole call
    for (TopoMeshVertex d : deepests)
        if (complex.isSaddleDeepest(d)) complex.updateVertexType(d, TopoMeshEdge());
}

// ---------------------------------------------------------------------------------------------
// Candidates

SimplificationCandidate makeCandidate(MSCArc* arc, int kind) {
    SimplificationCandidate c;
    c.arc = arc;
    MSCNode const* const end = arc ? arc->node(1) : nullptr;
    switch (kind) {
    case eSimplifyByWave:
        c.value = end ? getVertexWaveValue(end->vertex()) : 0.0f;
        break;
    case eSimplifyValenceOne:
        c.value = end && valence(end) == 1 ? 0.0f : 1.0f;
        break;
    case eSimplifyValenceTwo:
        c.value = end && valence(end) == 2 ? 0.0f : 1.0f;
        break;
    case eSimplifyCloseCriticals:
    case eSimplifySingular3454:
    case eSimplifySingular3445:
    case eSimplifySingular3355:
    case eSimplifySingular3455:
    case eSimplifyBadBoundary:
        c.value = end ? float(valence(end)) : 0.0f;
        break;
    default:
        c.value = 0.0f;
    }
    return c;
}

void CandidateList::push_back(SimplificationCandidate const& c) {
    m_entries.emplace(Key{c.value, m_order++}, Entry{c, m_generation[c.arc]});
}

void CandidateList::erase(MSCArc const* arc) {
    auto const it = m_generation.find(arc);
    if (it != m_generation.end()) ++it->second;
}

void CandidateList::clear() {
    m_entries.clear();
    m_generation.clear();
}

bool CandidateList::live(Entry const& e) const {
    auto const it = m_generation.find(e.candidate.arc);
    return it != m_generation.end() && it->second == e.generation;
}

bool CandidateList::empty() {
    while (!m_entries.empty() && !live(m_entries.begin()->second)) m_entries.erase(m_entries.begin());
    return m_entries.empty();
}

SimplificationCandidate CandidateList::front() {
    empty();
    return m_entries.begin()->second.candidate;
}

vx::vector<SimplificationCandidate> CandidateList::entries() const {
    vx::vector<SimplificationCandidate> out;
    for (auto const& [key, e] : m_entries)
        if (live(e)) out.push_back(e.candidate);
    return out;
}

void MarkConstrainedVertices(MSCImp& complex) {
    for (TopoMeshVertex v : complex.mesh()->vertices()) setVertexVisited(v, false);
    for (TopoMeshEdge e : complex.mesh()->edges()) {
        if (e->twin() && getEdgeCurveType(e) <= 1) continue;
        setVertexVisited(e->origin(), true);
        setVertexVisited(e->destination(), true);
    }
}

namespace {

// Whether collectSaddleCandidates reads the saddle's arcs (in fan order) for this kind.
bool readsSaddleFan(MSCNode const* saddle, int kind) {
    if (!saddle || saddle->type() != MSCNode::eSaddle) return false;
    bool const anyValence = kind == eSimplifyValenceOne || kind == eSimplifyValenceTwo || kind == eSimplifyBadBoundary;
    return anyValence || valence(saddle) == 4;
}

} // namespace

void MSCImp::collectSaddleCandidates(MSCNode* saddle, CandidateList& list, int kind, bool fanSorted) {
    if (!readsSaddleFan(saddle, kind)) return;
    FanCollection const collection(*this);
    if (fanSorted) saddle->m_fanSortedIn = collection.id();
    vx::vector<MSCArc*> const arcs = arcsInFanOrder(*this, saddle);
    // Every arc must end at the extremum of its own kind: cancelling a saddle that has one running to
    // the other kind would reroute arcs onto an extremum they cannot end at.
    for (MSCArc* a : arcs)
        if (!isExtremumNode(a->node(1)) || (a->node(1)->type() == MSCNode::eMaximum) != a->isAscending()) return;
    int const n = int(arcs.size());
    bool const saddleOnBoundary = saddle->vertex()->onBoundary();
    for (int j = 0; j < n; ++j) {
        MSCArc* const a = arcs[std::size_t(j)];
        MSCNode* const e = a->node(1);
        bool const endOnBoundary = e->vertex()->onBoundary();
        bool accepted = false;
        if (kind == eSimplifyValenceOne) {
            accepted = valence(e) == 1 && !endOnBoundary;
        } else if (kind == eSimplifyValenceTwo) {
            accepted = valence(e) == 2 && !saddleOnBoundary && !endOnBoundary;
        } else {
            accepted = valence(e) != 1 && (n != 4 || valence(arcs[std::size_t((j + 2) % 4)]->node(1)) != 1);
            if (kind != eSimplifyBadBoundary) accepted = accepted && !saddleOnBoundary && !endOnBoundary;
        }
        if (!accepted) continue;
        if (kind == eSimplifyByWave || kind == eSimplifyValenceOne) {
            list.push_back(makeCandidate(a, kind));
        } else {
            SimplificationCandidate const c = classifyCandidate(a, kind);
            if (c.arc) list.push_back(c);
        }
    }
}

bool MSCImp::collectAllCandidates(CandidateList& list, int kind) {
    list.clear();
    FanCollection const collection(*this);
    vx::vector<MSCNode*> const saddles = [&] {
        vx::vector<MSCNode*> out;
        for (MSCNode* n : m_nodes)
            if (n->type() == MSCNode::eSaddle) out.push_back(n);
        return out;
    }();
    // The fans first, on the OpenMP threads: each sort walks its saddle's one-ring and moves only
    // that saddle's own arc list, and nothing else changes the complex while the candidates are
    // collected, so every saddle gets the order it would get at its turn (the rules that read
    // another saddle's fan sort it first, which then changes nothing). The candidates are
    // collected in saddle order on this thread.
    vx::vector<MSCNode*> fans;
    fans.reserve(saddles.size());
    for (MSCNode* s : saddles)
        if (readsSaddleFan(s, kind)) fans.push_back(s);
    std::uint64_t const id = collection.id();
    runParallelLoop(
        static_cast<int>(fans.size()), ParallelSchedule::Static,
        [&](int i) {
            MSCNode* const s = fans[static_cast<std::size_t>(i)];
            s->sortArcs();
            s->m_fanSortedIn = id;
        },
        kSerialElementLoop);
    for (MSCNode* s : saddles) collectSaddleCandidates(s, list, kind, true);
    return !list.empty();
}

void MSCImp::updateCandidatesOfArc(CandidateList& list, MSCArc* arc, int kind) {
    eraseCandidates(list, arc);
    auto interiorEnds = [](MSCArc const* a) {
        return a->node(0) && a->node(1) && !a->node(0)->vertex()->onBoundary() && !a->node(1)->vertex()->onBoundary();
    };
    MSCNode* const start = arc->node(0);
    if (start && start->type() == MSCNode::eJunction) {
        // Resolving the junction deletes the arcs that meet there: none of them may stay listed.
        for (MSCArc* a : start->arcs()) eraseCandidates(list, a);
        vx::vector<MSCArc*> made;
        ExtendPathsThroughJunction(*this, start, made, false);
        for (MSCArc* a : made) {
            if (kind == eSimplifyByWave) {
                if (interiorEnds(a)) list.push_back(makeCandidate(a, kind));
            } else if (kind >= eSimplifyValenceTwo) {
                collectSaddleCandidates(a->node(0), list, kind);
            }
        }
        return;
    }
    if (kind == eSimplifyByWave) {
        if (interiorEnds(arc)) list.push_back(makeCandidate(arc, kind));
    } else if (kind >= eSimplifyValenceTwo) {
        collectSaddleCandidates(start, list, kind);
    }
}

void MSCImp::deleteSaddleAndArcs(CandidateList& list, MSCNode* saddle) {
    vx::vector<MSCArc*> const arcs(saddle->arcs().begin(), saddle->arcs().end());
    vx::vector<TopoMeshVertex> farEnds;
    for (MSCArc* a : arcs) {
        if (a->node(1)) farEnds.push_back(a->node(1)->vertex());
        eraseCandidates(list, a);
        deleteArc(a, false, true, false);
    }
    ReleaseSaddleVertex(*this, saddle->vertex());
    freeNode(saddle);
    for (TopoMeshVertex far : farEnds) {
        MSCNode* const node = getVertexNode(far);
        if (!node) continue;
        vx::vector<MSCNode*> others;
        for (MSCArc* a : node->arcs())
            if (a->node(0) && a->node(0)->type() == MSCNode::eSaddle) others.push_back(a->node(0));
        removeDuplicates(others);
        for (MSCNode* s : others) collectSaddleCandidates(s, list, eSimplifyValenceOne);
    }
}

void MSCImp::deleteSaddleArcs(CandidateList& list, MSCNode* saddle, MSCNode* removed, int kind) {
    vx::vector<MSCArc*> const arcs(saddle->arcs().begin(), saddle->arcs().end());
    for (MSCArc* a : arcs) {
        TopoMeshVertex const far = a->finalEnd(false);
        bool const toRemoved = removed && far == removed->vertex();
        eraseCandidates(list, a);
        deleteArc(a, false, true, false);
        if (kind < eSimplifyValenceTwo || toRemoved || !far) continue;
        MSCNode* const node = getVertexNode(far);
        if (!node) continue;
        vx::vector<MSCNode*> others;
        for (MSCArc* b : node->arcs())
            if (b->node(0) && b->node(0) != saddle && b->node(0)->type() == MSCNode::eSaddle) others.push_back(b->node(0));
        removeDuplicates(others);
        for (MSCNode* s : others) collectSaddleCandidates(s, list, kind);
    }
    ReleaseSaddleVertex(*this, saddle->vertex());
}

// ---------------------------------------------------------------------------------------------
// Cancellation

void PrepareSimplificationOrDeleteSaddleArcs(MSCImp& complex, MSCNode* saddle, MSCNode* removed, CandidateList& list,
                                             int kind) {
    complex.deleteSaddleArcs(list, saddle, removed, kind);
}

void CreateJunctionAndUpdateEndArcs(MSCImp& complex, vx::vector<MSCArc*>& endArcs, CandidateList& list,
                                    TopoMeshVertex removedVertex, TopoMeshVertex saddleVertex, MSCNode* removed,
                                    bool ascending, int kind, vx::vector<TopoMeshVertex> const& aPath) {
    static char const* const kFunction = "Gridlane::CreateJunctionAndUpdateEndArcs";
    (void)kind; // the boundary cases that keep the removed node come with the boundary repairs
    // 1-2. Remember the paths, then cut every end arc back to its first two vertices.
    vx::map<MSCArc*, vx::vector<TopoMeshVertex>> paths;
    bool anyTwo = false;
    for (MSCArc* a : endArcs) {
        paths[a] = a->vertices();
        if (a->vertices().size() == 2) anyTwo = true;
    }
    for (MSCArc* a : endArcs) {
        eraseCandidates(list, a);
        complex.truncateArc(a, 2, true);
    }
    // truncateArc drops the removed extremum's node with its last arc; a two-vertex arc keeps it.
    MSCNode* removedNode = complex.getVertexNode(removedVertex);
    if (removedNode && removedNode != removed) removedNode = nullptr;
    // 3.
    if (!anyTwo) {
        if (removedNode) {
            complex.setProblemPoint(saddleVertex->point());
            throwGridlaneError(kFunction, kFile, __LINE__, "Error!saddle index = %d\n",
                               getVertexTableIndex(saddleVertex));
        }
        complex.setVertexType(removedVertex, eRegular);
    }

    auto takeOff = [&](MSCArc* a) { endArcs.erase(std::remove(endArcs.begin(), endArcs.end(), a), endArcs.end()); };
    // The end arcs whose last vertex is v (open, or ending at the removed extremum's node).
    auto endingAt = [&](TopoMeshVertex v) {
        vx::vector<MSCArc*> out;
        for (MSCArc* a : endArcs)
            if (a->lastVertex() == v && (!a->node(1) || a->node(1) == removedNode)) out.push_back(a);
        return out;
    };

    // An arc cut back onto an extremum of its own kind (not the removed one) simply ends there.
    for (MSCArc* a : vx::vector<MSCArc*>(endArcs)) {
        MSCNode* const node = complex.getVertexNode(a->lastVertex());
        if (a->node(1) || !node || node == removedNode || !isExtremumNode(node) ||
            (node->type() == MSCNode::eMaximum) != ascending)
            continue;
        endArcAt(a, node);
        takeOff(a);
    }

    // 4. Join the end arcs where they meet.
    std::size_t const rounds = 4 * endArcs.size() + 4;
    for (std::size_t round = 0; round < rounds; ++round) {
        MSCArc* chosen = nullptr;
        for (MSCArc* a : endArcs) {
            TopoMeshVertex const q = a->lastVertex();
            if (a->node(1) && a->node(1) != removedNode) continue;
            // A node other than the removed extremum at q is left to the rerouting.
            if ((q == removedVertex && removedNode) || (!complex.getVertexNode(q) && endingAt(q).size() > 1)) {
                chosen = a;
                break;
            }
        }
        if (!chosen) break;
        TopoMeshVertex const q = chosen->lastVertex();
        MSCNode* const qNode = complex.getVertexNode(q);
        if (qNode && q == removedVertex && removedNode) {
            // Along the cancelled arc, back toward the saddle, while its vertices lie on arcs.
            TopoMeshVertex current = q;
            int k = int(aPath.size()) - 2;
            bool moved = false;
            while (k >= 0 && VertexOnArc(complex, aPath[std::size_t(k)])) {
                TopoMeshVertex const w = aPath[std::size_t(k)];
                if (!getEdge(current, w)) break;
                for (MSCArc* a : endingAt(current)) {
                    if (MSCNode* end = a->node(1)) {
                        end->removeArc(a);
                        a->setNode(1, nullptr);
                    }
                    extendArc(complex, a, w);
                }
                current = w;
                moved = true;
                --k;
            }
            if (k < 0) failAt(complex, q, kFunction, __LINE__, "Error!\n");
            MSCNode* junction = nullptr;
            if (moved) {
                // The removed extremum's node goes; the arcs meet at a junction further back.
                for (MSCArc* a : vx::vector<MSCArc*>(removedNode->arcs().begin(), removedNode->arcs().end()))
                    if (a->node(1) == removedNode) a->setNode(1, nullptr);
                complex.freeNode(removedNode);
                removedNode = nullptr;
                if (complex.getVertexNode(current)) failAt(complex, current, kFunction, __LINE__, "Error!\n");
                junction = newJunction(complex, current);
                complex.setVertexType(current, eRegular);
            } else {
                junction = removedNode;
                junction->m_type = MSCNode::eJunction;
                removedNode = nullptr;
            }
            for (MSCArc* a : endingAt(current)) {
                if (a->node(1) && a->node(1) != junction) {
                    for (TopoMeshVertex v : a->vertices()) complex.appendProblemPath(v->point());
                    failAt(complex, current, kFunction, __LINE__, "Error!\n");
                }
                endArcAt(a, junction);
                takeOff(a);
            }
            complex.setVertexType(removedVertex, ascending ? eAscendingSaddleDeepest : eDescendingSaddleDeepest);
            MSCArc* const fresh = complex.createArc(current, ascending, true);
            extendArc(complex, fresh, aPath[std::size_t(k)]);
            endArcs.push_back(fresh);
            paths[fresh] = {current, aPath[std::size_t(k)]};
            continue;
        }
        // Several arcs end at q without a node: follow the remembered path of the last of them.
        TopoMeshVertex current = q;
        vx::vector<MSCArc*> here = endingAt(current);
        for (std::size_t step = 0; step < 1024 && !here.empty(); ++step) {
            vx::vector<TopoMeshVertex> const& path = paths[here.back()];
            int const at = int(std::find(path.begin(), path.end(), current) - path.begin());
            if (at + 1 >= int(path.size())) break;
            TopoMeshVertex const s = path[std::size_t(at + 1)];
            if (!getEdge(current, s)) break;
            if (!VertexOnArc(complex, s)) {
                MSCNode* const junction = newJunction(complex, current);
                for (MSCArc* a : here) {
                    endArcAt(a, junction);
                    takeOff(a);
                }
                MSCArc* const fresh = complex.createArc(current, ascending, true);
                extendArc(complex, fresh, s);
                endArcs.push_back(fresh);
                paths[fresh] = vx::vector<TopoMeshVertex>(path.begin() + at, path.end());
                break;
            }
            if (MSCNode* const node = complex.getVertexNode(s)) {
                for (MSCArc* a : here) {
                    extendArc(complex, a, s);
                    endArcAt(a, node);
                    takeOff(a);
                }
                break;
            }
            for (MSCArc* a : here) {
                extendArc(complex, a, s);
                paths[a] = path;
            }
            current = s;
            if (complex.getVertexArcs(s).size() <= 1) break;
        }
        if (endingAt(q).size() > 1 && std::find(endArcs.begin(), endArcs.end(), chosen) != endArcs.end() &&
            chosen->lastVertex() == q)
            break; // nothing could be joined there: leave the rest to the rerouting
    }
}

bool InitializeSimplification(MSCImp& complex, SimplificationCandidate const& candidate, CandidateList& list,
                              vx::vector<MSCArc*>& endArcs, TopoMeshVertex& target, int kind) {
    endArcs.clear();
    target = TopoMeshVertex();
    MSCArc* const a = candidate.arc;
    MSCNode* const s = a->node(0);
    MSCNode* const e = a->node(1);
    if (!s || !e) return false;
    bool const ascending = a->isAscending();

    // 1. Kind 2 at a saddle other than a four-arc one or a three-arc boundary one: the valence-two
    // extremum's arcs go.
    if (kind == eSimplifyValenceTwo && valence(s) != 4 && !(s->vertex()->onBoundary() && valence(s) == 3) &&
        valence(e) == 2) {
        if (s->vertex()->onBoundary()) return false;
        vx::vector<MSCArc*> const two(e->arcs().begin(), e->arcs().end());
        for (MSCArc* b : two) eraseCandidates(list, b);
        for (MSCArc* b : two) complex.deleteArc(b, false, true, false);
        return false;
    }

    // 2. The target: another end of the saddle of the type a reaches (the last one wins).
    int const reached = ascending ? MSCNode::eMaximum : MSCNode::eMinimum;
    TopoMeshVertex const saddleVertex = s->vertex();
    TopoMeshVertex const removedVertex = e->vertex();
    vx::vector<TopoMeshVertex> const aPath = a->vertices();
    for (MSCArc* b : s->arcs()) {
        MSCNode* const end = b->node(1);
        if (end && end != e && end->type() == reached) target = end->vertex();
    }
    if (!target) {
        if (kind != eSimplifyBadBoundary) return false;
        target = removedVertex;
    }

    if (kind == eSimplifyBadBoundary && int(candidate.value + 0.1f) != 1) {
        // The boundary cases repair by themselves; case 3 leaves the candidate arc to reroute.
        return CancelBadBoundary(complex, candidate, list, endArcs, target);
    }

    if (valence(e) > 1) {
        // 3. The arcs into e from elsewhere are to be rerouted.
        for (MSCArc* b : e->arcs())
            if (b->node(0) != s) endArcs.push_back(b);
        if (kind == eSimplifyByWave && complex.getVertexArcs(target).size() == 1) {
            endArcs.clear();
            return false;
        }
    } else {
        // 4. e has only a.
        if (kind == eSimplifyValenceOne) {
            if (!saddleVertex->onBoundary()) {
                complex.deleteSaddleAndArcs(list, s);
            } else if (valence(s) == 4) {
                vx::vector<MSCArc*> const arcs = arcsInFanOrder(complex, s);
                for (MSCArc* b : arcs) {
                    if (b->vertices().size() < 2 || b->vertices()[1]->onBoundary()) continue;
                    eraseCandidates(list, b);
                    complex.deleteArc(b, false, true, false);
                }
                if (VertexStar* star = getVertexStar(saddleVertex); star && star->wedges().size() == 4) {
                    vx::vector<Wedge> kept{star->wedges()[0], star->wedges()[3]};
                    star->wedges().swap(kept);
                }
            } else if (valence(s) == 3) {
                vx::vector<MSCArc*> const arcs = arcsInFanOrder(complex, s);
                TopoMeshVertex const from = arcs.front()->node(1) ? arcs.front()->node(1)->vertex() : TopoMeshVertex();
                TopoMeshVertex const to = arcs.back()->node(1) ? arcs.back()->node(1)->vertex() : TopoMeshVertex();
                complex.deleteSaddleAndArcs(list, s);
                MSCNode* const moving = from ? complex.getVertexNode(from) : nullptr;
                if (moving && to && from != to) MergeNodesOnBoundary(complex, moving, to, true);
            } else {
                logMessage("Case not dealed with!\n");
            }
        }
        return false;
    }

    // 5. The saddle's arcs go (a with them).
    PrepareSimplificationOrDeleteSaddleArcs(complex, s, e, list, kind);
    // 6.
    CreateJunctionAndUpdateEndArcs(complex, endArcs, list, removedVertex, saddleVertex, e, ascending, kind, aPath);
    if (!complex.getVertexNode(target) && !endArcs.empty())
        complex.createNode(target, ascending ? MSCNode::eMaximum : MSCNode::eMinimum, nullptr);
    complex.freeNode(s);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Boundary moves

void MergeNodesOnBoundary(MSCImp& complex, MSCNode* node, TopoMeshVertex target, bool forward) {
    static char const* const kFunction = "Gridlane::MergeNodesOnBoundary";
    if (!node || !target || !node->vertex())
        throwGridlaneError(kFunction, kFile, __LINE__, "The precondition of MergeNodesOnBoundary is not valid!\n");
    if (!isExtremumNode(node)) {
        complex.setProblemPoint(target->point());
        throwGridlaneError(kFunction, kFile, __LINE__, "Can't merge saddle node!from->type() = %d\n", node->type());
    }
    // At most once round the node's boundary loop.
    vx::vector<TopoMeshVertex> loop;
    CollectBoundaryLoopVertices(node->vertex(), loop, TopoMeshVertex());
    TopoMeshVertex const start = node->vertex();
    for (std::size_t step = 0; step < loop.size(); ++step) {
        vx::vector<TopoMeshVertex> ring;
        vx::vector<TopoMeshEdge> spokes;
        oneRing(node->vertex(), ring, spokes);
        if (ring.empty()) break;
        TopoMeshVertex const next = forward ? ring.back() : ring.front();
        // An extremum the repair left without arcs is gone in all but name (the repair drops such
        // nodes when it ends): the walk passes over it. Only a node of the moved kind at the
        // target stays, for the move to merge into.
        if (MSCNode* const empty = complex.getVertexNode(next);
            empty && empty != node && empty->arcs().empty() && isExtremumNode(empty) &&
            (next != target || empty->type() != node->type())) {
            complex.freeNode(empty);
            complex.setVertexType(next, eRegular);
            complex.updateVertexType(next, TopoMeshEdge());
        }
        if (complex.moveNode(node, next)) return; // merged (and freed)
        if (next == target) return;
    }
    complex.setProblemPoint(start->point());
    complex.setProblemEndPoint(target->point());
    throwGridlaneError(kFunction, kFile, __LINE__, "Error!\n");
}

// ---------------------------------------------------------------------------------------------
// Candidate rules

namespace {

// The extrema along the feature curve through v (in curve order) and whether it is closed.
struct CurveExtrema {
    vx::vector<TopoMeshVertex> vertices;
    bool closed = false;
};

CurveExtrema extremaAlongCurve(MSCImp& complex, TopoMeshVertex v) {
    CurveExtrema out;
    vx::vector<TopoMeshEdge> edges;
    featureEdgesAround(v, TopoMeshEdge(), edges);
    if (edges.empty()) return out;
    CurveSegment segment(edges.front());
    setEdgeVisited(edges.front(), true);
    segment.trace();
    for (TopoMeshEdge e : segment.edges) setEdgeVisited(e, false);
    setEdgeVisited(edges.front(), false);
    out.closed = segment.closed;
    for (TopoMeshVertex w : segment.vertices)
        if (complex.isMaximum(w) || complex.isMinimum(w)) out.vertices.push_back(w);
    return out;
}

void computeFlags(MSCImp& complex, SaddleInfo& info, int kind) {
    TopoMeshVertex const q = info.candidate->node(1)->vertex();
    TopoMeshVertex const r = info.opposite->node(1)->vertex();
    if (!isVertexVisited(q)) {
        info.removable = true;
        return;
    }
    if (!isVertexVisited(r)) return;
    vx::vector<TopoMeshEdge> around;
    if (featureEdgesAround(q, TopoMeshEdge(), around)) return; // a cross of curves
    // A constrained vertex without feature edges has no curve to follow.
    if (around.empty()) return;
    CurveExtrema const curve = extremaAlongCurve(complex, q);
    int const n = int(curve.vertices.size());
    int const j = int(std::find(curve.vertices.begin(), curve.vertices.end(), q) - curve.vertices.begin());
    if (j >= n) return;
    auto typeOf = [&](int i) { return complex.getVertexType(curve.vertices[std::size_t(i)]); };
    int const own = complex.getVertexType(q);
    auto judge = [&](int before, int after) {
        info.removable = !(typeOf(before) != own && typeOf(after) != own);
        if (kind == eSimplifyCloseCriticals)
            info.adjacentOnCurve = curve.vertices[std::size_t(before)] == r || curve.vertices[std::size_t(after)] == r;
    };
    if (curve.closed) {
        if (n < 2) {
            info.removable = true;
            return;
        }
        judge(wrapIndex(j - 1, n), wrapIndex(j + 1, n));
    } else if (j > 0 && j < n - 1) {
        judge(j - 1, j + 1);
    } else {
        info.removable = true;
        if (kind == eSimplifyCloseCriticals && n > 1)
            info.adjacentOnCurve = (j == 0 && curve.vertices[1] == r) || (j == n - 1 && curve.vertices[std::size_t(n - 2)] == r);
    }
}

} // namespace

int getSaddleInfo(MSCImp& complex, MSCArc* arc, MSCNode* saddle, vx::vector<MSCArc*>& arcs, SaddleInfo& info,
                  int kind) {
    info = SaddleInfo();
    arcs = arcsInFanOrder(complex, saddle);
    int const n = int(arcs.size());
    int const i = int(std::find(arcs.begin(), arcs.end(), arc) - arcs.begin());
    if (i >= n) return 0;
    auto end = [](MSCArc const* a) { return a ? a->node(1) : nullptr; };
    if (n == 4) {
        info.candidate = arcs[std::size_t(i)];
        info.opposite = arcs[std::size_t((i + 2) % 4)];
        info.next = arcs[std::size_t((i + 1) % 4)];
        info.previous = arcs[std::size_t((i + 3) % 4)];
        if (!end(info.candidate) || !end(info.opposite) || !end(info.next) || !end(info.previous)) return 0;
        if (info.candidate->type() != info.opposite->type()) {
            complex.setProblemPoint(end(info.candidate)->vertex()->point());
            complex.setProblemEndPoint(end(info.opposite)->vertex()->point());
        }
        computeFlags(complex, info, kind);
        bool const ok = (end(info.candidate) != end(info.opposite) || kind == eSimplifyValenceTwo) &&
                        (end(info.next) != end(info.previous) || kind == eSimplifyValenceTwo);
        if (!ok) return 0;
        info.Bq = valence(end(info.candidate));
        info.Br = valence(end(info.opposite));
        info.Bs = valence(end(info.next));
        info.Bp = valence(end(info.previous));
        return 1;
    }
    if (n == 3 && saddle->vertex()->onBoundary()) {
        if (i != 1) return 0;
        info.candidate = arcs[1];
        info.opposite = arcs[0];
        info.next = arcs[2];
        if (!end(info.candidate) || !end(info.opposite) || !end(info.next)) return 0;
        if (end(info.opposite) == end(info.next)) return 0;
        for (MSCArc const* a : {info.candidate, info.opposite, info.next})
            if (end(a)->type() == MSCNode::eJunction) failAt(complex, saddle->vertex(), "Gridlane::getSaddleInfo", __LINE__, "Error!\n");
        info.Bq = valence(end(info.candidate));
        info.Br = valence(end(info.opposite));
        info.Bs = valence(end(info.next));
        return 1;
    }
    if (kind == eSimplifyValenceTwo && valence(end(arc)) == 2) {
        info.candidate = arc;
        info.Bq = 2;
        return 1;
    }
    return 0;
}

bool closeCriticalsShapeTest(CloseCriticalsShape const& shape) {
    for (MSCArc* a : shape.arcs)
        if (!a) return false;
    double lengths[4];
    for (int k = 0; k < 4; ++k) {
        shape.arcs[k]->finalEnd(false);
        lengths[k] = shape.arcs[k]->m_length;
    }
    // candidate, next, opposite, previous
    double const L = lengths[0] + lengths[2];
    double const M = lengths[1] + lengths[3];
    if (!(M > 0.0)) return L <= 0.0;
    double const ratio = L / M;
    if (ratio < 0.4) return true;
    if (ratio > 1.0) return false;
    TopoMeshVertex const q = shape.ends[0];
    TopoMeshVertex const r = shape.ends[2];
    Vector d = q->point() - r->point();
    double const length = d.length();
    if (length < 1e-5) return true;
    d = d / length;
    Vector kmax, kmin;
    getVertexDirectionVectors(q, kmax, kmin);
    double const c = kCloseCriticalsAlignment;
    if (std::fabs(dot(d, kmax)) > c && 0.2 * getVertexKmaxWaveLength(q) > c * L) return true;
    if (std::fabs(dot(d, kmin)) > c && 0.2 * getVertexKminWaveLength(q) > c * L) return true;
    return false;
}

SimplificationCandidate MSCImp::classifyCandidate(MSCArc* arc, int kind) {
    if (kind == eSimplifyBadBoundary) return classifyBoundaryCandidate(arc);
    if (kind == eSimplifyPinchedSaddle) return classifyPinchedSaddleCandidate(arc);
    return classifyInteriorCandidate(arc, kind);
}

SimplificationCandidate MSCImp::classifyPinchedSaddleCandidate(MSCArc* arc) {
    SimplificationCandidate none;
    MSCNode* const s = arc ? arc->node(0) : nullptr;
    if (!s || s->type() != MSCNode::eSaddle || valence(s) != 4 || s->vertex()->onBoundary()) return none;
    vx::vector<MSCArc*> const arcs = arcsInFanOrder(*this, s);
    int const j = int(std::find(arcs.begin(), arcs.end(), arc) - arcs.begin());
    if (j >= 4) return none;
    MSCNode* end[4];
    for (int k = 0; k < 4; ++k) {
        end[k] = arcs[std::size_t((j + k) % 4)]->node(1);
        if (!isExtremumNode(end[k]) || end[k]->vertex()->onBoundary()) return none;
    }
    // The arcs beside this one meet again at one extremum; this one and its opposite do not, so
    // the opposite end takes over this end's arcs.
    if (end[1] != end[3] || end[0] == end[2] || valence(end[0]) < 2) return none;
    SimplificationCandidate c;
    c.arc = arc;
    c.value = std::fabs(getVertexWaveValue(end[0]->vertex()) - getVertexWaveValue(s->vertex()));
    return c;
}

namespace {

// The first saddle other than s with an arc to both ends; null when there is none.
MSCNode* secondSaddle(MSCNode const* s, MSCNode* opposite, MSCNode* side) {
    for (MSCArc* a : opposite->arcs()) {
        MSCNode* const t = a->node(0);
        if (!t || t == s || t->type() != MSCNode::eSaddle) continue;
        for (MSCArc* b : t->arcs())
            if (b->node(1) == side) return t;
    }
    return nullptr;
}

int endValence(vx::vector<MSCArc*> const& arcs, int k) {
    MSCArc const* const a = arcs[std::size_t(wrapIndex(k, int(arcs.size())))];
    return valence(a->node(1));
}

int indexOfArcTo(vx::vector<MSCArc*> const& arcs, MSCNode const* end) {
    for (std::size_t k = 0; k < arcs.size(); ++k)
        if (arcs[k]->node(1) == end) return int(k);
    return -1;
}

} // namespace

bool readSaddleInfo(MSCImp& complex, MSCArc* arc, SaddleInfo& info, int kind) {
    MSCNode* const s = arc ? arc->node(0) : nullptr;
    if (!s) return false;
    vx::vector<MSCArc*> arcs;
    return getSaddleInfo(complex, arc, s, arcs, info, kind) != 0;
}

SimplificationCandidate MSCImp::classifyInteriorCandidate(MSCArc* arc, int kind) {
    SimplificationCandidate none;
    SaddleInfo info;
    if (!readSaddleInfo(*this, arc, info, kind)) return none;
    MSCNode* const s = arc->node(0);
    if (kind == eSimplifyValenceTwo) {
        if (info.Bq != 2) return none;
        SimplificationCandidate c;
        c.arc = info.candidate;
        c.value = 0.0f;
        return c;
    }
    if (!info.removable || !info.previous) return none;
    int const Bq = info.Bq, Br = info.Br, Bs = info.Bs, Bp = info.Bp;
    bool accepted = false;
    switch (kind) {
    case eSimplifyCloseCriticals: {
        CloseCriticalsShape shape;
        MSCArc* const four[4] = {info.candidate, info.next, info.opposite, info.previous};
        for (int k = 0; k < 4; ++k) {
            shape.arcs[k] = four[k];
            shape.ends[k] = four[k]->node(1)->vertex();
        }
        accepted = info.adjacentOnCurve || closeCriticalsShapeTest(shape);
        break;
    }
    case eSimplifySingular3454: {
        if (Bq != 3 || Br != 4 || !((Bs == 5 && Bp == 4) || (Bs == 4 && Bp == 5))) break;
        MSCNode* const side = Bs == 4 ? info.next->node(1) : info.previous->node(1);
        MSCNode* const t = secondSaddle(s, info.opposite->node(1), side);
        if (!t) break;
        vx::vector<MSCArc*> const tArcs = arcsInFanOrder(*this, t);
        if (tArcs.size() <= 3) break;
        int three = 0, five = 0, fours = 0;
        for (MSCArc* b : tArcs) {
            int const v = valence(b->node(1));
            three += v == 3;
            five += v == 5;
            fours += v == 4;
        }
        if (three != 1 || five != 1 || fours != 2) break;
        int const w = indexOfArcTo(tArcs, info.opposite->node(1));
        if (w < 0) break;
        accepted = endValence(tArcs, Bs == 4 ? w + 3 : w + 1) == 3;
        break;
    }
    case eSimplifySingular3445: {
        if (Bq != 2 || Br != 4 || Bs != 4 || Bp != 5) break;
        MSCNode* const t = secondSaddle(s, info.opposite->node(1), info.next->node(1));
        if (!t) break;
        vx::vector<MSCArc*> const tArcs = arcsInFanOrder(*this, t);
        if (tArcs.size() < 4) break;
        int const m = indexOfArcTo(tArcs, info.opposite->node(1));
        if (m < 0) break;
        accepted = endValence(tArcs, m + 1) == 4 && endValence(tArcs, m + 2) == 5 && endValence(tArcs, m + 3) == 3;
        break;
    }
    case eSimplifySingular3355: {
        bool const pair = (Bq == 2 && Br == 3) || (Bq == 3 && Br == 2) || (Bq == 3 && Br == 3);
        if (pair && Bs >= 5 && Bp >= 5) {
            accepted = true;
            break;
        }
        if (Bq != 3 || Br != 3) break;
        if (info.candidate->node(1)->vertex()->onBoundary() || info.opposite->node(1)->vertex()->onBoundary()) break;
        bool const nextOn = info.next->node(1)->vertex()->onBoundary();
        bool const previousOn = info.previous->node(1)->vertex()->onBoundary();
        accepted = (nextOn && previousOn && Bs >= 4 && Bp >= 4) || (nextOn && Bs >= 4 && Bp >= 5) ||
                   (previousOn && Bp >= 4 && Bs >= 5);
        break;
    }
    default:
        break;
    }
    if (!accepted) return none;
    return makeCandidate(info.candidate, kind);
}

// ---------------------------------------------------------------------------------------------
// The passes

vx::vector<MSCArc*> OpenArcsAtDeadJunctions(MSCImp& complex, vx::vector<MSCNode*> const& junctions) {
    vx::vector<MSCArc*> opened;
    for (MSCNode* j : junctions) {
        if (j->type() != MSCNode::eJunction) continue;
        bool const leads =
            std::any_of(j->arcs().begin(), j->arcs().end(), [j](MSCArc const* x) { return x->node(0) == j; });
        if (leads) continue;
        vx::vector<MSCArc*> const ending(j->arcs().begin(), j->arcs().end());
        for (MSCArc* x : ending) {
            if (x->node(1) != j) continue;
            j->removeArc(x);
            x->setNode(1, nullptr);
            opened.push_back(x);
        }
        if (!j->arcs().empty()) continue;
        TopoMeshVertex const v = j->vertex();
        complex.freeNode(j);
        complex.setVertexType(v, eRegular);
        complex.updateVertexType(v, TopoMeshEdge());
    }
    return opened;
}

void PersistenceSimplification(MSCImp& complex, vx::list<VertexStar>& saddles, int kind) {
    if (kind == eSimplifyCloseCriticals)
        for (TopoMeshEdge e : complex.mesh()->edges()) setEdgeVisited(e, false);
    CandidateList list;
    FreedArcWatch watch(complex, list);
    if (!complex.collectAllCandidates(list, kind)) return;
    // Every step cancels a saddle or drops a candidate; candidates come back only after a cancel.
    std::size_t const limit = 64 * (complex.arcs().size() + list.size()) + 1024;
    for (std::size_t step = 0; step < limit && !list.empty(); ++step) {
        SimplificationCandidate candidate = list.front();
        MSCArc* const a = candidate.arc;
        // The list holds no freed arc; one that no longer runs from a saddle to an extremum is stale.
        if (!a->node(0) || a->node(0)->type() != MSCNode::eSaddle || !isExtremumNode(a->node(1))) {
            eraseCandidates(list, a);
            continue;
        }
        if (stopsPass(kind, candidate)) break;
        if (kind >= eSimplifyValenceTwo) {
            SimplificationCandidate const again = complex.classifyCandidate(a, kind);
            if (!again.arc) {
                eraseCandidates(list, a);
                continue;
            }
            candidate = again;
        }
        MSCNode* const s = a->node(0);
        // Earlier repairs may have taken corners from the loops since the candidate was listed.
        if (kind == eSimplifyBadBoundary && !RepairKeepsLayoutCornersOnLoops(complex, s)) {
            eraseCandidates(list, a);
            continue;
        }
        if (kind != eSimplifyValenceOne && kind != eSimplifyBadBoundary) {
            bool weakBoundaryEnd = false;
            for (MSCArc* b : s->arcs()) {
                MSCNode const* const end = b->node(1);
                if (end && end->vertex()->onBoundary() && valence(end) < 3) weakBoundaryEnd = true;
            }
            if (weakBoundaryEnd) {
                eraseCandidates(list, a);
                continue;
            }
        }
        TopoMeshVertex const saddleVertex = s->vertex();
        vx::vector<MSCArc*> endArcs;
        TopoMeshVertex target;
        watch.reset();
        bool const cancelled = InitializeSimplification(complex, candidate, list, endArcs, target, kind);
        if (!cancelled) {
            eraseCandidates(list, a);
            continue;
        }
        // (Boundary case 3 keeps its saddle.)
        if (MSCNode const* still = complex.getVertexNode(saddleVertex); !still || still->type() != MSCNode::eSaddle)
            removeSaddleEntry(saddles, saddleVertex);

        // Reroute the end arcs to the target, in sweeps.
        int const boundaryMode = 0;
        vx::vector<HeldArc> rest;
        for (MSCArc* b : endArcs)
            if (!b->node(1)) rest.push_back({b, b->serial()});
        while (!rest.empty()) {
            vx::vector<HeldArc> kept;
            for (HeldArc const& held : rest) {
                if (watch.freed(held.serial)) continue;
                MSCArc* const b = held.arc;
                if (b->node(1)) continue;
                TopoMeshEdge const last = b->edges().empty() ? TopoMeshEdge() : b->edges().back();
                TopoMeshFace seed = last ? last->face() : TopoMeshFace();
                if (!seed && last && last->twin()) seed = last->twin()->face();
                vx::vector<TopoMeshVertex> V;
                vx::vector<TopoMeshFace> F;
                vx::vector<TopoMeshEdge> E;
                vx::vector<MSCArc*> A;
                collectRegion(complex, seed, nullptr, V, F, E, true, b->isAscending(), boundaryMode);
                collectRegionArcs(complex, F, A);
                TopoMeshVertex const second = b->vertices().size() > 1 ? b->vertices()[1] : b->lastVertex();
                V.push_back(target);
                V.push_back(b->lastVertex());
                // An arc met on the way is followed to its end: a junction there would hide the
                // saddles behind it from every later collection (their ends must be extrema).
                bool const joined = seed && ConnectAlongRegionPath(complex, seed, b->lastVertex(), target, b, V, {}, {}, A, 1);
                if (joined) {
                    // (Resolving a junction deletes only arcs that end there, none of the open
                    // ones still to reroute.)
                    complex.updateCandidatesOfArc(list, b, kind);
                    continue;
                }
                if (second->onBoundary() || kept.size() + 1 == rest.size()) {
                    complex.setProblemPoint(second->point());
                    complex.setProblemEndPoint(target->point());
                }
                kept.push_back(held);
            }
            if (kept.empty()) break;
            if (kept.size() == rest.size()) {
                // No way through for these (regions cut off by feature curves, a start on the
                // boundary): failing the whole stage would lose every cancellation so far, and an
                // open arc must not stay. They go; the cell repairs deal with their saddles.
                complex.setProblemPoint(target->point());
                vx::vector<MSCNode*> junctions;
                for (HeldArc const& held : kept) {
                    if (watch.freed(held.serial)) continue;
                    MSCArc* const b = held.arc;
                    for (TopoMeshVertex v : b->vertices()) {
                        complex.appendProblemPath(v->point());
                        MSCNode* const n = complex.getVertexNode(v);
                        if (n && n->type() == MSCNode::eJunction &&
                            std::find(junctions.begin(), junctions.end(), n) == junctions.end())
                            junctions.push_back(n);
                    }
                    logMessage("## A separatrix found no way to its new end after a cancellation; removed\n");
                    eraseCandidates(list, b);
                    complex.deleteArc(b, false, true, false);
                }
                // Arcs of other saddles that joined a removed one on its way ran on along it: they
                // now end at a junction that leads nowhere. They were bound for the same end, so
                // they get the same chance to reach the target, and go too where they find none.
                vx::vector<HeldArc> stranded;
                for (MSCArc* x : OpenArcsAtDeadJunctions(complex, junctions)) stranded.push_back({x, x->serial()});
                if (stranded.empty()) break;
                logMessage("## %d separatrices that ran on along a removed one look for its end again\n",
                           int(stranded.size()));
                rest.swap(stranded);
                continue;
            }
            rest.swap(kept);
        }
        if (MSCNode* const t = complex.getVertexNode(target); t && t->arcs().empty()) {
            complex.freeNode(t);
            complex.setVertexType(target, eRegular);
            complex.updateVertexType(target, TopoMeshEdge());
        }
        if (list.empty()) break;
    }
}

void PersistenceSimplification(MSCImp& complex, vx::list<VertexStar>& saddles, int mode,
                               Parameters const& parameters) {
    MarkConstrainedVertices(complex);
    // The constrained mark is borrowed for the call: it is cleared again however the call ends.
    struct ClearMarks {
        MSCImp& complex;
        ~ClearMarks() {
            for (TopoMeshVertex v : complex.mesh()->vertices()) setVertexVisited(v, false);
        }
    } const clearMarks{complex};
    switch (mode) {
    case 0:
        PersistenceSimplification(complex, saddles, eSimplifyByWave);
        return;
    case 2:
        PersistenceSimplification(complex, saddles, eSimplifyCloseCriticals);
        return;
    case 4:
        PersistenceSimplification(complex, saddles, eSimplifySingular3454);
        return;
    case 5:
        PersistenceSimplification(complex, saddles, eSimplifySingular3445);
        return;
    case 6:
        PersistenceSimplification(complex, saddles, eSimplifySingular3355);
        return;
    case 7:
        PersistenceSimplification(complex, saddles, eSimplifySingular3455);
        return;
    case 8:
    case 9:
    case 10:
        break;
    default:
        return; // modes 1 and 3 run nothing
    }
    bool const flag = mode == 10 && parameters.fixBoundaryPass;
    int const last = std::min(mode, 9);
    int const kinds[10] = {eSimplifyByWave, flag ? eSimplifyBadBoundary : -1, eSimplifyCloseCriticals, -1,
                           eSimplifySingular3454, eSimplifySingular3445, eSimplifySingular3355, eSimplifySingular3455,
                           eSimplifyValenceOne, eSimplifyValenceTwo};
    // Until a repetition removes nothing; removing arcs without removing a node can go round in
    // circles, so a repetition must also remove nodes, and there is a cap.
    constexpr int kMaxRepetitions = 100;
    for (int repetition = 0; repetition < kMaxRepetitions; ++repetition) {
        std::size_t const arcsBefore = complex.arcs().size();
        std::size_t const nodesBefore = complex.nodes().size();
        for (int i = 0; i <= last; ++i)
            if (kinds[i] >= 0) PersistenceSimplification(complex, saddles, kinds[i]);
        if (mode == 10) PersistenceSimplification(complex, saddles, eSimplifyPinchedSaddle);
        if (complex.arcs().size() == arcsBefore || complex.nodes().size() >= nodesBefore) break;
        if (repetition + 1 == kMaxRepetitions)
            logMessage("## Persistence simplification (mode %d): stopped after %d repetitions\n", mode, kMaxRepetitions);
    }
    if (!flag) ImproveQuality(complex, 2);
    CheckRemainingNodes(complex, mode);
}

void CheckRemainingNodes(MSCImp& complex, int mode) {
    for (MSCNode* node : complex.nodes()) {
        if (node->type() == MSCNode::eSaddle) continue;
        TopoMeshVertex const v = node->vertex();
        if (valence(node) == 1) {
            // Only the boundary pass may remove a boundary extremum of valence one.
            if (mode < 10 && v->onBoundary()) continue;
            complex.setProblemPoint(v->point());
            for (TopoMeshVertex w : node->arcs().front()->vertices()) complex.appendProblemPath(w->point());
            throwGridlaneError(kDriver, kFile, __LINE__, "Still has valence one node!%d\n", mode);
        }
        if (mode >= 9 && valence(node) == 2 && !v->onBoundary() &&
            std::none_of(node->arcs().begin(), node->arcs().end(), [](MSCArc const* a) { return a->m_oneSided; })) {
            // Such a node makes a layout node of valence two, which the layout's own clean-up
            // merges away where it can: worth a line in the log, not the loss of the whole run
            // (the feature curves of CAD parts leave some that no pass may remove).
            complex.setProblemPoint(v->point());
            logMessage("Still has valence 2 node!%d\n", mode);
        }
    }
}

} // namespace Gridlane
