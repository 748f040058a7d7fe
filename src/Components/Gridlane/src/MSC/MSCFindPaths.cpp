#include "MSC/MSCFindPaths.h"

#include <algorithm>

#include "Cancel.h"
#include "MSC/MSCClassifyVertices.h"

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Vector;

namespace Gridlane {

namespace {

// The vertices of opposite-direction paths beside which the current path was diverted.
vx::vector<TopoMeshVertex>& crossingList() {
    static vx::vector<TopoMeshVertex> list;
    return list;
}

bool inCrossingList(TopoMeshVertex v) {
    vx::vector<TopoMeshVertex> const& list = crossingList();
    return std::find(list.begin(), list.end(), v) != list.end();
}

// compareWaveValue's answer when q lies beyond p in the path's direction.
int beyond(bool ascending) { return ascending ? -1 : 1; }

// q lies on an arc that starts at another vertex than the current arc.
bool onForeignArc(MSCImp const& c, TopoMeshVertex q, MSCArc const* arc) {
    MSCArc const* qa = c.getVertexArc(q);
    return qa && qa->firstVertex() != arc->firstVertex();
}

// The one-ring of a vertex, gathered once per step.
struct Ring {
    vx::vector<TopoMeshVertex> n;
    vx::vector<TopoMeshEdge> spokes;
    explicit Ring(TopoMeshVertex v) { oneRing(v, n, spokes); }
};

TopoMeshVertex NextBoundaryPathVertex(MSCImp& c, TopoMeshVertex v, bool ascending) {
    int const oldType = c.getVertexType(v);
    VertexStar* const oldStar = getVertexStar(v);
    // The temporary star is built with an empty slot, so v's own star (if any) is left alone.
    setVertexStar(v, nullptr);
    VertexStar* const tmp = buildVertexStar(c, v);
    c.setVertexType(v, oldType);
    setVertexStar(v, oldStar);
    TopoMeshVertex d;
    if (!tmp->wedges().empty()) {
        if (tmp->wedges().front().ascending() == ascending) d = tmp->wedges().front().deepest();
        if (tmp->wedges().back().ascending() == ascending) d = tmp->wedges().back().deepest();
    }
    delete tmp;
    if (d && ClassifyStep(c, v, d, ascending) == eStepFree) return d;
    // No boundary wedge of the path's direction leads on: v becomes the path's extremum.
    c.setVertexType(v, ascending ? eMaximum : eMinimum);
    return v;
}

// The single extremum of the path's kind among the ring neighbours; null when there are none or
// several, or when stepping onto it would join the saddle to that extremum a second time (two arcs
// of one saddle to one extremum would enclose a cell with two corners).
TopoMeshVertex FindSingleExtremumNeighbour(MSCImp& c, TopoMeshVertex v, Ring const& ring, MSCArc* arc,
                                           bool ascending) {
    TopoMeshVertex found;
    int count = 0;
    for (TopoMeshVertex q : ring.n)
        if (ascending ? c.isMaximum(q) : c.isMinimum(q)) {
            found = q;
            ++count;
        }
    if (count != 1 || WouldRepeatConnection(c, v, found, arc)) return {};
    return found;
}

TopoMeshVertex StepBesideSaddle(MSCImp& c, TopoMeshVertex v, Ring const& ring, MSCArc* arc, bool ascending) {
    if (arc->vertices().size() <= 2) return {};
    for (TopoMeshVertex S : ring.n) {
        if (!c.isSaddle(S) || S == arc->firstVertex()) continue;
        VertexStar const* star = getVertexStar(S);
        if (!star || star->wedges().empty()) continue;
        Ring const sr(S);
        int const n = int(sr.n.size());
        int const r = ringIndex(sr.n, v);
        if (r < 0) continue;
        int const K = int(star->wedges().size());
        vx::vector<int> e(std::size_t(K), -1);
        bool missing = false;
        for (int k = 0; k < K; ++k) {
            e[std::size_t(k)] = ringIndex(sr.n, star->wedges()[std::size_t(k)].deepest());
            if (e[std::size_t(k)] < 0) missing = true;
        }
        if (missing) continue; // a saddle whose deepest is no longer its neighbour is skipped
        bool const boundary = S->onBoundary();
        for (int k = 0; k < K; ++k) {
            int const from = e[std::size_t(k)], to = e[std::size_t((k + 1) % K)];
            // A boundary saddle's ring does not close: no interval runs across its open side.
            if (boundary && to <= from) continue;
            bool inside = false;
            for (int i = wrapIndex(from + 1, n), guard = 0; i != to && guard < n; i = wrapIndex(i + 1, n), ++guard)
                if (i == r) {
                    inside = true;
                    break;
                }
            if (!inside) continue;
            int const ci = star->wedges()[std::size_t(k)].ascending() == ascending ? r - 1 : r + 1;
            if (boundary && (ci < 0 || ci >= n)) return {};
            TopoMeshVertex const candidate = sr.n[std::size_t(wrapIndex(ci, n))];
            if (ClassifyStep(c, v, candidate, ascending) != eStepFree) break;
            if (WouldRepeatConnection(c, v, candidate, arc)) break;
            return candidate;
        }
    }
    return {};
}

TopoMeshVertex FindSteepestNeighbour(MSCImp& c, TopoMeshVertex v, Ring const& ring, MSCArc* arc, bool ascending,
                                     bool& flag, TopoMeshVertex& crossing) {
    TopoMeshVertex best = v;
    crossing = v;
    for (TopoMeshVertex q : ring.n) {
        int const k = ClassifyStep(c, v, q, ascending);
        if (compareWaveValue(best, q) == beyond(ascending) && k == eStepFree) {
            if (!WouldRepeatConnection(c, v, q, arc)) best = q;
        } else if (k == eStepOtherDirectionPath && !c.getVertexNode(q) &&
                   compareWaveValue(crossing, q) == beyond(ascending) && onForeignArc(c, q, arc) &&
                   !inCrossingList(q)) {
            flag = true;
            crossing = q;
        }
    }
    return best == v ? TopoMeshVertex() : best;
}

TopoMeshVertex FindArcToJoin(MSCImp& c, TopoMeshVertex v, Ring const& ring, MSCArc* arc, bool ascending) {
    float bestValue = ascending ? -1e6f : 1e6f;
    TopoMeshVertex best;
    for (TopoMeshVertex q : ring.n) {
        if (c.isSaddle(q)) continue;
        MSCArc const* qa = c.getVertexArc(q);
        if (!qa || qa->type() != arc->type()) continue;
        if (WouldRepeatConnection(c, v, q, arc)) continue;
        float const value = getVertexWaveValue(q);
        if (ascending ? value > bestValue : value < bestValue) {
            bestValue = value;
            best = q;
        }
    }
    return best;
}

TopoMeshVertex FindStraightestNeighbour(MSCImp& c, TopoMeshVertex v, Ring const& ring, MSCArc* arc, bool ascending,
                                        bool& flag, TopoMeshVertex& crossing) {
    vx::vector<TopoMeshVertex> const& path = arc->vertices();
    if (path.size() < 2) return {};
    Vector u = path[path.size() - 2]->point() - v->point();
    u.normalize();
    float bestValue = 2.0f, crossingValue = 2.0f;
    TopoMeshVertex result;
    for (TopoMeshVertex q : ring.n) {
        int const k = ClassifyStep(c, v, q, ascending);
        Vector d = q->point() - v->point();
        d.normalize();
        float const value = float(vxLinear::dot(u, d));
        if (value < bestValue && k == eStepFree && !WouldRepeatConnection(c, v, q, arc)) {
            result = q;
            bestValue = value;
        }
        if (k == eStepOtherDirectionPath && value < crossingValue && !c.getVertexNode(q) && onForeignArc(c, q, arc) &&
            !inCrossingList(q)) {
            flag = true;
            crossing = q;
            crossingValue = value;
        }
    }
    return result;
}

// Diverts the path beside the crossing candidate cv (a vertex of an opposite-direction path and a
// ring neighbour of the interior vertex v): an edge of the fan next to cv, on the side the path
// comes from, is split at its midpoint and the new vertex is the next step. Null when neither
// edge on that side is free.
TopoMeshVertex SplitBesideCrossedArc(MSCImp& c, TopoMeshVertex v, TopoMeshVertex cv, bool ascending) {
    vx::vector<TopoMeshFace> faces;
    vx::vector<TopoMeshEdge> opposite;
    faceFan(v, faces, opposite);
    Ring const ring(v);
    int const i = ringIndex(ring.n, cv);
    int const m = int(faces.size());
    MSCArc const* crossed = c.getVertexArc(cv);
    int const at = crossed ? crossed->indexOf(cv) : -1;
    if (i < 0 || m == 0 || at <= 0 || at + 1 >= int(crossed->vertices().size())) return {};

    Vector normal(0, 0, 0);
    for (TopoMeshFace f : faces) {
        TopoMeshEdge const h = f->edge();
        Vector fn = vxLinear::cross(h->next()->origin()->point() - h->origin()->point(),
                                    h->prev()->origin()->point() - h->origin()->point());
        fn.normalize();
        normal += fn;
    }
    normal.normalize();
    auto tangent = [&](vxLinear::Point const& to) {
        Vector x = to - cv->point();
        x.normalize();
        x -= normal * vxLinear::dot(x, normal);
        return x;
    };
    Vector const a = tangent(crossed->vertices()[std::size_t(at - 1)]->point());
    Vector const b = tangent(crossed->vertices()[std::size_t(at + 1)]->point());
    Vector const w = tangent(v->point());
    float const eps = 1e-6f;
    float const X = float(vxLinear::dot(normal, vxLinear::cross(a, b)));
    float const Y = float(vxLinear::dot(normal, vxLinear::cross(a, w)));
    float const Z = float(vxLinear::dot(normal, vxLinear::cross(b, w)));
    bool const preceding = (X >= -eps && Y < -eps) || (X >= -eps && Y >= -eps && Z >= -eps) ||
                           (X < -eps && Y < -eps && Z >= -eps);
    int const tries[2] = {preceding ? i - 1 : i, preceding ? i - 2 : i + 1};
    for (int t : tries) {
        int const k = wrapIndex(t, m);
        TopoMeshEdge const h = opposite[std::size_t(k)];
        if (!c.isEdgeFreeForPath(h, ascending, false)) continue;
        vxLinear::Point const p = h->origin()->point() + 0.5 * (h->destination()->point() - h->origin()->point());
        TopoMeshVertex split;
        splitEdge(split, c, faces[std::size_t(k)], h, p);
        crossingList().push_back(cv);
        return split;
    }
    return {};
}

} // namespace

int ClassifyStep(MSCImp& c, TopoMeshVertex p, TopoMeshVertex q, bool ascending) {
    MSCArc const* pa = c.getVertexArc(p);
    MSCArc const* qa = c.getVertexArc(q);
    if (pa && qa && pa == qa) return eStepSameArc;
    int const t = c.getVertexType(q);
    if (t == eSaddle) return eStepSaddle;
    if (t == (ascending ? eMinimum : eMaximum)) return eStepOtherExtremum;
    if (qa && qa->isAscending() != ascending) return eStepOtherDirectionPath;
    if (t == (ascending ? eDescendingSaddleDeepest : eAscendingSaddleDeepest)) return eStepOtherDeepest;
    return eStepFree;
}

bool WouldRepeatConnection(MSCImp& c, TopoMeshVertex, TopoMeshVertex q, MSCArc* arc) {
    MSCArc* qa = c.getVertexArc(q);
    MSCNode* node = c.getVertexNode(q);
    if (!qa && !node) return false;
    MSCArc* other = nullptr;
    if (node && node->type() == MSCNode::eJunction) {
        // At a junction the arcs meeting there are followed to their final end, as at an arc.
        if (node->arcs().empty()) return false;
        other = node->arcs().front();
    } else if (qa) {
        other = qa;
    } else {
        if (node->arcs().empty()) return false;
        other = node->arcs().front();
    }
    return other == arc || arc->sharesConnection(c, other);
}

TopoMeshVertex FindNextPathVertex(MSCImp& c, TopoMeshVertex v, int j, MSCArc* arc, bool ascending,
                                  bool useStraightFallback) {
    if (c.isSaddle(v)) {
        VertexStar const* star = getVertexStar(v);
        if (!star || j < 0 || std::size_t(j) >= star->wedges().size()) return {};
        TopoMeshVertex const d = star->wedges()[std::size_t(j)].deepest();
        // The wedge's first step is fixed; when its deepest already lies on a path to an extremum
        // this saddle reaches, the wedge has no way on (a second arc to one extremum would enclose
        // a cell with two corners); the missing-path repair takes the wedge up.
        if (WouldRepeatConnection(c, v, d, arc)) return {};
        return d;
    }
    if (v->onBoundary()) return NextBoundaryPathVertex(c, v, ascending);
    Ring const ring(v);
    if (TopoMeshVertex r = StepBesideSaddle(c, v, ring, arc, ascending)) return r;
    if (TopoMeshVertex r = FindSingleExtremumNeighbour(c, v, ring, arc, ascending)) return r;
    bool flag = false;
    TopoMeshVertex crossing;
    if (TopoMeshVertex r = FindSteepestNeighbour(c, v, ring, arc, ascending, flag, crossing)) return r;
    if (TopoMeshVertex r = FindArcToJoin(c, v, ring, arc, ascending)) return r;
    if (!useStraightFallback) return flag ? SplitBesideCrossedArc(c, v, crossing, ascending) : TopoMeshVertex();
    if (flag) return SplitBesideCrossedArc(c, v, crossing, ascending);
    TopoMeshVertex const straight = FindStraightestNeighbour(c, v, ring, arc, ascending, flag, crossing);
    if (flag)
        if (TopoMeshVertex r = SplitBesideCrossedArc(c, v, crossing, ascending)) return r;
    return straight;
}

bool TraceSinglePathStep(MSCImp& c, TopoMeshVertex& v, MSCArc* arc, bool ascending, bool findNext,
                         bool useStraightFallback) {
    if (arc->lastVertex() != v) arc->addVertex(c, v);
    int const t = c.getVertexType(v);
    if (t == eRegular || t == eAscendingSaddleDeepest || t == eDescendingSaddleDeepest) {
        MSCNode* node = c.getVertexNode(v);
        bool const taken = node || c.getVertexArc(v);
        if (!taken) {
            c.addVertexArc(v, arc);
            if (findNext) v = FindNextPathVertex(c, v, 0, arc, ascending, useStraightFallback);
            return false;
        }
        if (node) {
            c.addVertexArc(v, arc);
            arc->setNode(1, node);
            node->addArcUnique(arc);
        } else {
            c.createNode(v, MSCNode::eJunction, arc);
        }
        return true;
    }
    if (t == eMaximum || t == eMinimum) {
        // Only the path's own extremum ends it: an ascending path never ends at a minimum.
        if ((t == eMaximum) != ascending) {
            v = TopoMeshVertex();
            return false;
        }
        c.createNode(v, t == eMaximum ? MSCNode::eMaximum : MSCNode::eMinimum, arc);
        return true;
    }
    throwAtVertex(c, v, "Gridlane::TraceSinglePathStep", mscfile::kFindPaths, __LINE__, "Trace to a wrong vertex!");
}

MSCArc* TraceSinglePath(MSCImp& c, TopoMeshVertex s, int j, bool ascending, bool deleteOnFailure,
                        bool useStraightFallback) {
    crossingList().clear();
    c.createNode(s, MSCNode::eSaddle, nullptr);
    MSCArc* arc = c.createArc(s, ascending, true);
    TopoMeshVertex v = FindNextPathVertex(c, s, j, arc, ascending, useStraightFallback);
    // A path never steps on its own vertices, so it is shorter than the vertex count; the splits
    // beside crossed arcs add at most a few vertices per crossing.
    long const bound = 4L * long(c.mesh()->numVertices()) + 64;
    for (long steps = 0; v && steps < bound; ++steps)
        if (TraceSinglePathStep(c, v, arc, ascending, true, useStraightFallback)) return arc;
    if (!deleteOnFailure) return arc;
    c.deleteArc(arc, false, false, false);
    return nullptr;
}

namespace {

void traceWedges(MSCImp& c, VertexStar const& entry, bool ascending) {
    TopoMeshVertex const s = entry.vertex();
    for (int j = 0; j < int(entry.wedges().size()); ++j) {
        Wedge const& w = entry.wedges()[std::size_t(j)];
        if (w.ascending() != ascending) continue;
        if (c.isWedgeTraced(s, &entry, j)) continue;
        if (s->onBoundary() && w.deepest()->onBoundary()) continue; // boundary paths come later
        TraceSinglePath(c, s, j, ascending, true, false);
    }
}

} // namespace

void TraceAscendingPaths(MSCImp& c, vx::list<VertexStar>& saddles) {
    for (VertexStar const& entry : saddles) {
        if (cancelRequested()) return;
        traceWedges(c, entry, true);
    }
}

void TraceDescendingPaths(MSCImp& c, vx::list<VertexStar>& saddles) {
    saddles.reverse();
    for (VertexStar const& entry : saddles) {
        if (cancelRequested()) return;
        VertexStar const copy = entry;
        traceWedges(c, copy, false);
    }
}

void TraceMSCPaths(MSCImp& c, vx::list<VertexStar>& saddles) {
    TraceAscendingPaths(c, saddles);
    TraceDescendingPaths(c, saddles);
}

} // namespace Gridlane
