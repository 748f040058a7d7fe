#include "EdgeSubdivision.h"
#include "MeshWalks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>

#include "Cancel.h"
#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "Log.h"
#include "MeshUtilities.h"
#include "PrincipalDirections.h"
#include "TopoMeshRemesher.h"
#include "VertexOrigin.h"
#include "WorkingMeshTriangulation.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshEdgeVertexIterator;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;

OriginMultiEdge::~OriginMultiEdge() {
    for (VertexOriginList* list : originLists) delete list;
}

namespace {

// Levels that the length rule had to cut at kMaxLengthSubdLevel since the splitter last reported.
int g_cappedLengthLevels = 0;

void clearEdgeVisited(TopoMesh& mesh) {
    for (TopoMeshEdge e : mesh.edges()) setEdgeVisited(e, false);
}

// Calls visit once per undirected edge (the first half-edge met), through the edge visited marks,
// which it clears first and leaves set.
template <class F> void forEachEdgeOnce(TopoMesh& mesh, F&& visit) {
    clearEdgeVisited(mesh);
    for (TopoMeshEdge e : mesh.edges()) {
        if (isEdgeVisited(e)) continue;
        visit(e);
        setEdgeVisited(e, true);
    }
}

bool hasCurveOrBoundary(TopoMeshEdge h) { return getEdgeCurveType(h) != 0 || !h->twin(); }

// The level the caller's rule gives e (modes 0 and 1), lowered by reduction.
int levelFromRule(TopoMeshEdge e, int mode, tess::EdgeLevelCallback rule, int reduction) {
    if (rule) rule(e, mode);
    int level = getEdgeSubdLevel(e);
    if (reduction > 0 && level > 0) {
        level = std::max(level - reduction, 0);
        setEdgeSubdLevel(e, level);
    }
    return level;
}

int levelOf(TopoMeshEdge e, int mode, float L, tess::EdgeLevelCallback rule, int reduction) {
    return mode == 2 ? tess::edgeSubdLevelByLength(e, L, reduction) : levelFromRule(e, mode, rule, reduction);
}

// The edge levels of every face, face after face (levels above 64 count as 64), with the first
// entry of each face in starts.
struct FaceLevels {
    vx::vector<unsigned char> levels;
    vx::vector<std::size_t> starts;
    int top = 0;
};
FaceLevels collectFaceLevels(TopoMesh& mesh) {
    FaceLevels out;
    out.starts.reserve(static_cast<std::size_t>(mesh.numFaces()) + 1);
    for (TopoMeshFace f : mesh.faces()) {
        out.starts.push_back(out.levels.size());
        forEachFaceEdge(f, [&](TopoMeshEdge h) {
            int const level = std::clamp(getEdgeSubdLevel(h), 0, 64);
            out.top = std::max(out.top, level);
            out.levels.push_back(static_cast<unsigned char>(level));
        });
    }
    out.starts.push_back(out.levels.size());
    return out;
}

// The face count the levels lead to, about: a face becomes some 4^m triangles for m the mean level
// of its edges (exact when all its edges have one level, close when only some are split), as far
// as the rounds go.
double estimatedFaceCount(FaceLevels const& faces, int maxRounds, int reduction) {
    double total = 0.0;
    for (std::size_t f = 0; f + 1 < faces.starts.size(); ++f) {
        std::size_t const first = faces.starts[f], last = faces.starts[f + 1];
        if (first == last) continue;
        double sum = 0.0;
        for (std::size_t i = first; i < last; ++i) sum += std::max(int(faces.levels[i]) - reduction, 0);
        double const mean = std::min(sum / double(last - first), double(maxRounds));
        total += std::exp2(2.0 * mean);
    }
    return total;
}

// True when v has exactly two outgoing half-edges (its valence is 2), found without walking the
// whole fan.
bool hasValenceTwo(TopoMeshVertex v) {
    TopoMeshEdge const start = v->edge();
    if (!start) return false;
    TopoMeshEdge const second = start->prev()->twin();
    if (!second || second == start) return false;
    TopoMeshEdge const third = second->prev()->twin();
    return !third || third == start;
}

} // namespace

namespace tess {

// =============================================================================================
// Single splits

TopoMeshVertex subdivideEdge(TopoMesh& mesh, TopoMeshEdge e, Point const& p) {
    if (!e) return {};
    TopoMeshVertex const a = e->origin();
    TopoMeshVertex const b = e->destination();
    bool const swappable = isEdgeSwappable(e);
    int const curveType = getEdgeCurveType(e);
    TopoMeshVertex const v = mesh.subdivideEdge(e, p);
    if (!v) return v;
    TopoMeshEdge const next = e->next();
    for (TopoMeshEdge piece : {e, next}) {
        setEdgeSwappable(piece, swappable);
        setEdgeCurveType(piece, curveType);
        setEdgeLabel(piece, -1);
    }
    setVertexOriginIfEnabled(v, a, b);
    return v;
}

void splitEdgeEvenly(TopoMesh& mesh, TopoMeshEdge e, int count, vx::vector<NewVertex>& newVertices, int mode, int n,
                     NewVertexCallback vertexCallback) {
    if (!e || count < 2) return;
    TopoMeshVertex const a = e->origin();
    TopoMeshVertex const b = e->destination();
    Point const pa = a->point();
    Vector const d = b->point() - pa;
    bool const boundary = !e->twin();
    TopoMeshEdge r = e;
    for (int i = 1; i < count; ++i) {
        Point const p = pa + d * (double(i) / double(count));
        int const curveType = getEdgeCurveType(r);
        TopoMeshVertex const v = subdivideEdge(mesh, r, p);
        if (!v) return;
        setVertexNew(v, true);
        setVertexCorner(v, false);
        newVertices.push_back(NewVertex{v, b, a, curveType != 0 || boundary});
        if (mode != 2 && vertexCallback) vertexCallback(newVertices.back(), n);
        r = r->next();
    }
}

// =============================================================================================
// Levels

long long faceBudgetOf(TopoMesh const& mesh) {
    return std::max<long long>(kTessellationFaceBudget, 2LL * mesh.numFaces());
}

int levelReductionForBudget(TopoMesh& mesh, int maxRounds, long long budget, double& estimate) {
    FaceLevels const faces = collectFaceLevels(mesh);
    estimate = estimatedFaceCount(faces, maxRounds, 0);
    int reduction = 0;
    while (estimate > double(budget) && reduction < faces.top) {
        ++reduction;
        estimate = estimatedFaceCount(faces, maxRounds, reduction);
    }
    return reduction;
}

bool faceHasNoPendingLevels(TopoMeshFace f) {
    bool none = true;
    forEachFaceEdge(f, [&](TopoMeshEdge h) { none = none && getEdgeSubdLevel(h) == 0; });
    return none;
}

int edgeSubdLevelByLength(TopoMeshEdge e, float L, int reduction) {
    int level = 0;
    double const len = edgeLength(e);
    // A target that is not a positive finite length asks for no split; neither does a degenerate
    // or broken edge.
    if (L > 0.0f && std::isfinite(L) && len > 1e-10 && std::isfinite(len)) {
        float r = static_cast<float>(double(L) / len);
        while (r <= 1.0f && level < kMaxLengthSubdLevel) {
            ++level;
            r = 2.0f * r;
        }
        if (r <= 1.0f) ++g_cappedLengthLevels;
    }
    level = std::max(level - std::max(reduction, 0), 0);
    if (OriginMultiEdge const* record = getEdgeOriginMultiEdge(e)) {
        // Enough halvings to put back every vertex of the chain.
        int k = static_cast<int>(record->points.size()) + 1;
        int j = 0;
        while (k >= 2) {
            ++j;
            k = static_cast<int>(k * 0.5);
        }
        level = std::max(level, j);
    }
    setEdgeSubdLevel(e, level);
    return level;
}

void assignEdgeSubdLevels(TopoMesh& mesh, int mode, float L, EdgeLevelCallback edgeCallback, int reduction) {
    for (TopoMeshEdge e : mesh.edges()) {
        setEdgeVisited(e, false);
        setEdgeSubdLevel(e, 0);
    }
    if (mode == 2) {
        for (TopoMeshEdge e : mesh.edges()) {
            if (isEdgeVisited(e)) continue;
            levelOf(e, mode, L, edgeCallback, reduction);
            setEdgeVisited(e, true);
        }
        return;
    }
    // The rule gives every half-edge its own level, reading the mesh only: the half-edges go on the
    // OpenMP threads (an error of the rule leaves with the first such half-edge in list order).
    vx::vector<TopoMeshEdge> const halves = meshEdgeList(mesh);
    runParallelLoop(static_cast<int>(halves.size()), ParallelSchedule::Static, [&](int k) {
        TopoMeshEdge const e = halves[static_cast<std::size_t>(k)];
        levelOf(e, mode, L, edgeCallback, reduction);
        setEdgeVisited(e, true);
    }, kSerialElementLoop);

    // The length of the pieces each edge will be cut into.
    forEachEdgeOnce(mesh, [](TopoMeshEdge e) {
        float s = static_cast<float>(edgeLength(e));
        int const halvings = std::min(getEdgeSubdLevel(e), 10);
        for (int i = 0; i < halvings; ++i) s = s / 2.0f;
        setEdgeSubdLength(e, double(s));
    });

    // Raise an edge towards its neighbours' levels while its pieces would stay more than three
    // times longer than the shortest neighbouring piece. Levels raised earlier in the pass are
    // seen by later edges; the sub-lengths are not updated.
    forEachEdgeOnce(mesh, [](TopoMeshEdge e) {
        TopoMeshEdge neighbours[4];
        int count = 0;
        neighbours[count++] = e->prev();
        neighbours[count++] = e->next();
        if (TopoMeshEdge const t = e->twin()) {
            neighbours[count++] = t->prev();
            neighbours[count++] = t->next();
        }
        int maxLevel = INT_MIN;
        float minSub = 0.0f;
        for (int i = 0; i < count; ++i) {
            maxLevel = std::max(maxLevel, getEdgeSubdLevel(neighbours[i]));
            float const sub = static_cast<float>(getEdgeSubdLength(neighbours[i]));
            minSub = i == 0 ? sub : std::min(minSub, sub);
        }
        double d = getEdgeSubdLength(e);
        int j = getEdgeSubdLevel(e);
        float const limit = 3.0f * minSub;
        while (d > double(limit) && j < maxLevel) {
            d = d / 2.0;
            ++j;
        }
        setEdgeSubdLevel(e, j);
    });
}

bool isEdgeReadyToSplit(TopoMeshEdge e) {
    if (getEdgeOriginMultiEdge(e)) return true;
    int const level = getEdgeSubdLevel(e);
    if (level <= 0) return false;
    auto blocks = [level](TopoMeshFace f) {
        bool higher = false;
        forEachFaceEdge(f, [&](TopoMeshEdge h) { higher = higher || getEdgeSubdLevel(h) > level + 1; });
        return higher;
    };
    if (blocks(e->face())) return false;
    if (TopoMeshEdge const t = e->twin(); t && blocks(t->face())) return false;
    return true;
}

// =============================================================================================
// Triangulation passes

bool isConvexFace(TopoMeshFace f) {
    Vector const N = faceNormal(f);
    bool convex = true;
    forEachFaceEdge(f, [&](TopoMeshEdge h) {
        if (!convex) return;
        Point const P = h->origin()->point();
        Vector const u = h->next()->origin()->point() - P;
        Vector const w = h->prev()->origin()->point() - P;
        if (u.length() < 1e-10 || w.length() < 1e-10) return;
        Vector c = vxLinear::cross(u.normalized(), w.normalized());
        if (c.length() < 1e-10) return;
        c.normalize();
        if (vxLinear::dot(c, N) < -0.5) convex = false;
    });
    return convex;
}

void triangulateFaces(TopoMesh& mesh, bool keepConvexQuads, vx::vector<TopoMeshEdge>& out) {
    std::size_t const first = out.size();
    vx::vector<TopoMeshEdge> added;
    for (TopoMeshFace f : mesh.faces()) {
        int const corners = f->numVertices();
        if (corners <= 3) continue;
        if (keepConvexQuads && corners == 4 && isConvexFace(f)) continue;
        added.clear();
        triangulateConvexPolygon(mesh, f, added);
        out.insert(out.end(), added.begin(), added.end());
    }
    for (std::size_t i = first; i < out.size(); ++i) initializeEdgeMetadata(out[i]);
}

// =============================================================================================
// Valence-2 chains

namespace {

// One corner of a face loop as the chain collapse sees it.
struct LoopCorner {
    TopoMeshEdge edge;     // the half-edge leaving the corner
    TopoMeshVertex vertex; // the corner
    double turn;           // unit direction of edge . unit direction of the half-edge before it
};

} // namespace

int collapseValenceTwoChains(TopoMesh& mesh) {
    clearEdgeVisited(mesh);
    for (TopoMeshFace f : mesh.faces()) setFaceVisited(f, false);
    for (TopoMeshEdge e : mesh.edges()) {
        if (isEdgeVisited(e)) continue;
        // A record left from an earlier run no longer matches the mesh: free it.
        if (OriginMultiEdge* stale = getEdgeOriginMultiEdge(e)) {
            setEdgeOriginMultiEdge(e, nullptr);
            delete stale;
        }
        if (TopoMeshEdge const t = e->twin()) {
            if (hasValenceTwo(e->origin()) || hasValenceTwo(e->destination())) {
                setFaceVisited(e->face(), true);
                setFaceVisited(t->face(), true);
            }
        }
        setEdgeVisited(e, true);
    }

    int removedTotal = 0;
    vx::vector<LoopCorner> loop;
    vx::vector<int> starts;
    vx::vector<TopoMeshVertex> removal;
    vx::vector<int> positions;
    vx::vector<char> removedAt;
    for (TopoMeshFace f : mesh.faces()) {
        if (!isFaceVisited(f)) continue;

        loop.clear();
        forEachFaceEdge(f, [&](TopoMeshEdge h) {
            Vector const out = h->vector().normalized();
            Vector const in = h->prev()->vector().normalized();
            loop.push_back(LoopCorner{h, h->origin(), vxLinear::dot(out, in)});
        });
        int const m = static_cast<int>(loop.size());
        // Positions whose vertex an earlier chain of this face removed (their half-edges are gone).
        removedAt.assign(static_cast<std::size_t>(m), 0);

        // A chain starts at a half-edge into an (effective) valence-2 vertex from a vertex that is
        // not one, or that turns.
        starts.clear();
        for (int j = 0; j < m; ++j) {
            TopoMeshEdge const h = loop[j].edge;
            int const in = h->origin()->valence() + ((!h->twin() || !h->prev()->twin()) ? 1 : 0);
            int const out = h->destination()->valence() + ((!h->twin() || !h->next()->twin()) ? 1 : 0);
            if (out == 2 && (in != 2 || loop[j].turn < 0.866)) starts.push_back(j);
        }

        for (int j : starts) {
            if (removedAt[j] || removedAt[(j + 1) % m]) continue;
            TopoMeshEdge const h = loop[j].edge;
            // An edge that stands for a collapsed chain already is not absorbed again: its record
            // (and the vertices it keeps) would be lost with it.
            if (!h->twin() || getEdgeOriginMultiEdge(h)) continue;
            TopoMeshVertex const start = loop[j].vertex;

            OriginMultiEdge* record = new OriginMultiEdge;
            record->curveTypes.push_back(getEdgeCurveType(h));
            removal.clear();
            positions.clear();
            int d = (j + 1) % m;
            TopoMeshVertex w = loop[d].vertex;
            while (d != j && !removedAt[d] && w->valence() == 2 && loop[d].turn > 0.866 && !getEdgeOriginMultiEdge(loop[d].edge)) {
                record->points.push_back(w->point());
                record->curveTypes.push_back(getEdgeCurveType(loop[d].edge));
                removal.push_back(w);
                positions.push_back(d);
                d = (d + 1) % m;
                w = loop[d].vertex;
            }

            // The chain must not end where an edge joins its ends already: keep its last vertex.
            if (!record->points.empty() && (TopoMesh::findEdge(start, w) || TopoMesh::findEdge(w, start))) {
                w = removal.back();
                removal.pop_back();
                positions.pop_back();
                record->points.pop_back();
                record->curveTypes.pop_back();
            }
            if (record->points.empty()) {
                delete record;
                continue;
            }

            // Remove the vertices in chain order; the record takes over their origin lists. A
            // removal the mesh refuses ends the chain at that vertex.
            record->start = start;
            std::size_t done = 0;
            for (; done < removal.size(); ++done) {
                VertexOriginList* const list = getVertexOriginList(removal[done]);
                if (!mesh.deleteValenceTwoVertex(removal[done])) break;
                record->originLists.push_back(list);
                removedAt[static_cast<std::size_t>(positions[done])] = 1;
            }
            if (done < removal.size()) {
                w = removal[done];
                record->points.resize(done);
                record->curveTypes.resize(done + 1);
            }
            if (done == 0) {
                delete record;
                continue;
            }
            removedTotal += static_cast<int>(done);

            // The half-edge into the first removed vertex now runs from start to w.
            TopoMeshEdge edge = h->destination() == w ? h : TopoMesh::findEdge(start, w);
            if (!edge) {
                logMessage("collapseValenceTwoChains: the edge of a collapsed chain cannot be found; %d vertices "
                           "are lost\n",
                           static_cast<int>(done));
                delete record;
                continue;
            }
            setEdgeOriginMultiEdge(edge, record);
            setEdgeCurveType(edge, record->curveTypes[0]);
        }
    }
    return removedTotal;
}

void splitOriginMultiEdge(TopoMesh& mesh, TopoMeshEdge e) {
    OriginMultiEdge* const q = e ? getEdgeOriginMultiEdge(e) : nullptr;
    if (!q) return;
    TopoMeshEdge p;
    if (q->start == e->origin())
        p = e;
    else if (e->twin() && q->start == e->destination())
        p = e->twin();
    int const k = static_cast<int>(q->points.size());
    if (!p || k == 0) {
        setEdgeOriginMultiEdge(e, nullptr);
        delete q;
        return;
    }

    int const m = static_cast<int>(k * 0.5);
    bool const swappable = isEdgeSwappable(p);
    TopoMeshVertex const v = mesh.subdivideEdge(p, q->points[m]);
    if (!v) return;
    setVertexNew(v, true);
    setVertexCorner(v, false);
    replaceVertexOriginList(v, q->originLists[m]);
    q->originLists[m] = nullptr;

    TopoMeshEdge const next = p->next();
    setEdgeCurveType(p, q->curveTypes[0]);
    setEdgeCurveType(next, q->curveTypes[m + 1]);
    setEdgeLabel(p, -1);
    setEdgeLabel(next, -1);
    // Both halves of both pieces keep the edge's swappable flag, as in every other split.
    setEdgeSwappable(p, swappable);
    setEdgeSwappable(next, swappable);

    OriginMultiEdge* first = nullptr;
    if (m >= 1) {
        first = new OriginMultiEdge;
        first->start = q->start;
        for (int i = 0; i < m; ++i) {
            first->points.push_back(q->points[i]);
            first->originLists.push_back(q->originLists[i]);
            q->originLists[i] = nullptr;
        }
        first->curveTypes.assign(q->curveTypes.begin(), q->curveTypes.begin() + (m + 1));
    }
    OriginMultiEdge* second = nullptr;
    if (m + 1 < k) {
        second = new OriginMultiEdge;
        second->start = v;
        for (int i = m + 1; i < k; ++i) {
            second->points.push_back(q->points[i]);
            second->originLists.push_back(q->originLists[i]);
            q->originLists[i] = nullptr;
        }
        second->curveTypes.assign(q->curveTypes.begin() + (m + 1), q->curveTypes.end());
    }
    setEdgeOriginMultiEdge(p, first);
    setEdgeOriginMultiEdge(next, second);
    delete q;
}

int splitAllOriginMultiEdges(TopoMesh& mesh) {
    int const before = mesh.numVertices();
    // Each split leaves the halves' records on the half-edge it was given (or on its twin), or on
    // half-edges appended behind the walk, so one walk finds them all.
    for (TopoMeshEdge e : mesh.edges()) {
        while (getEdgeOriginMultiEdge(e)) splitOriginMultiEdge(mesh, e);
    }
    return mesh.numVertices() - before;
}

// =============================================================================================
// Templates

void retriangulateSplitFaces(TopoMesh& mesh, vx::vector<TopoMeshFace>& faces, vx::vector<TopoMeshEdge>& added,
                             int& nonTriangles, vx::vector<NewVertex>& newVertices, int mode, int n,
                             NewVertexCallback vertexCallback) {
    int numLevel0Quad = 0, num34 = 0, num35 = 0, num36 = 0, num45 = 0, num46 = 0, num47 = 0, num48 = 0;
    std::size_t const addedBefore = added.size();
    vx::vector<TopoMeshVertex> corners;
    vx::vector<int> fresh;
    vx::vector<TopoMeshEdge> local;
    vx::vector<TopoMeshEdge> scratch;
    vx::vector<TopoMeshFace> produced;

    for (std::size_t fi = 0; fi < faces.size(); ++fi) {
        TopoMeshFace const f = faces[fi];
        int const e = f->numVertices();
        if (e < 4) continue;
        int const O = getFaceOriginalSize(f);

        if (O == 4 && e == 4) {
            // A quad without pending levels becomes two triangles.
            if (!faceHasNoPendingLevels(f)) continue;
            scratch.clear();
            triangulateConvexPolygon(mesh, f, scratch);
            for (TopoMeshEdge h : scratch) {
                for (TopoMeshEdge side : {h, h->twin()}) {
                    if (!side) continue;
                    setFaceOriginalSize(side->face(), 3);
                    setFaceVisited(side->face(), false);
                }
                added.push_back(h);
            }
            ++numLevel0Quad;
            --nonTriangles;
            continue;
        }

        corners.clear();
        fresh.clear();
        forEachFaceEdge(f, [&](TopoMeshEdge h) {
            if (isVertexNew(h->origin())) fresh.push_back(static_cast<int>(corners.size()));
            corners.push_back(h->origin());
        });
        auto at = [&](int position) { return corners[static_cast<std::size_t>(((position % e) + e) % e)]; };
        local.clear();
        bool complete = true;
        auto join = [&](TopoMeshVertex x, TopoMeshVertex y) {
            TopoMeshEdge const h = complete ? addEdge(mesh, x, y) : TopoMeshEdge();
            if (h) {
                local.push_back(h);
                added.push_back(h);
            } else {
                complete = false;
            }
            return h;
        };
        int const k = static_cast<int>(fresh.size());
        int delta = 0;
        bool applied = true;

        if (O == 4 && e == 5 && k == 1) {
            int const m0 = fresh[0];
            join(at(m0), at(m0 + 2));
            join(at(m0), at(m0 + 3));
            ++num45;
            delta = -1;
        } else if (O == 4 && e == 6 && k == 2) {
            int const m0 = fresh[0], m1 = fresh[1];
            ++num46;
            if (m1 == (m0 + 2) % 6 || m0 == (m1 + 2) % 6) {
                int const p = m1 == (m0 + 2) % 6 ? m0 : m1;
                int const q = p + 2;
                join(at(p), at(p + 4));
                join(at(q), at(p + 4));
                delta = 0;
            } else {
                join(at(m0), at(m1));
                delta = 1;
            }
        } else if (O == 4 && e == 7 && k == 3) {
            int c = -1;
            for (int j = 0; j < 3 && c < 0; ++j)
                if ((fresh[j] + 3) % 7 == fresh[(j + 1) % 3]) c = j;
            if (c < 0) {
                applied = false; // no side between two new vertices is left whole: keep the face
            } else {
                int const i = (c + 1) % 3, kk = (c + 2) % 3;
                join(at(fresh[i]), at(fresh[c]));
                join(at(fresh[i]), at(fresh[kk]));
                ++num47;
                delta = 1;
            }
        } else if (O == 4 && e == 8 && k == 4) {
            TopoMeshVertex const a = at(fresh[0]);
            TopoMeshVertex const b = at(fresh[2]);
            TopoMeshEdge const diagonal = join(a, b);
            if (diagonal) {
                TopoMeshVertex const from = diagonal->origin();
                TopoMeshVertex const to = diagonal->destination();
                Point const mid = from->point() + (to->point() - from->point()) * 0.5;
                bool const onFeature = getEdgeCurveType(diagonal) != 0 || !diagonal->twin();
                TopoMeshVertex const x = subdivideEdge(mesh, diagonal, mid);
                if (x) {
                    newVertices.push_back(NewVertex{x, to, from, onFeature});
                    if (mode != 2 && vertexCallback) vertexCallback(newVertices.back(), n);
                    TopoMeshEdge const half = diagonal->next();
                    local.push_back(half);
                    added.push_back(half);
                    join(x, at(fresh[1]));
                    join(x, at(fresh[3]));
                } else {
                    complete = false;
                }
            }
            ++num48;
            delta = 3;
        } else if (O == 3 && e == 4 && k == 1) {
            join(at(fresh[0]), at(fresh[0] + 2));
            ++num34;
            delta = 0;
        } else if (O == 3 && e == 5 && k == 2) {
            join(at(fresh[0]), at(fresh[1]));
            ++num35;
            delta = 1;
        } else if (O == 3 && e == 6 && k == 3) {
            join(at(fresh[0]), at(fresh[1]));
            join(at(fresh[1]), at(fresh[2]));
            join(at(fresh[2]), at(fresh[0]));
            ++num36;
            delta = 0;
        } else {
            applied = false; // other shapes are left as they are
        }
        if (!applied) continue;
        if (!complete) {
            logMessage("retriangulateSplitFaces: a face of %d corners (originally %d) could not be cut as planned\n",
                       e, O);
        } else {
            nonTriangles += delta;
        }

        // The faces the template produced: the pieces of f, every one of them along a new edge.
        produced.clear();
        for (TopoMeshEdge h : local) {
            for (TopoMeshEdge side : {h, h->twin()}) {
                if (side && std::find(produced.begin(), produced.end(), side->face()) == produced.end())
                    produced.push_back(side->face());
            }
        }
        for (TopoMeshFace g : produced) {
            int const size = g->numVertices();
            setFaceOriginalSize(g, size);
            setFaceVisited(g, false);
            if (size == 4 && faceHasNoPendingLevels(g)) faces.push_back(g);
        }
    }

    for (std::size_t i = addedBefore; i < added.size(); ++i) initializeEdgeMetadata(added[i]);
    logMessage("numLevel0Quad = %d, numNonTriangle = %d, num34 = %d, num35 = %d, num36 = %d, num45 = %d, num46 = %d, "
               "num47 = %d, num48 = %d\n",
               numLevel0Quad, nonTriangles, num34, num35, num36, num45, num46, num47, num48);
}

// =============================================================================================
// Relaxation weights

void assignRelaxWeights(TopoMesh& mesh, float size) {
    float const limit = size * 0.02f;
    int index = 0;
    for (TopoMeshVertex v : mesh.vertices()) setVertexIndex(v, index++);

    // Each vertex's curve and boundary half-edges counted on the OpenMP threads; the weights and
    // the seeds in mesh order on this one.
    vx::vector<TopoMeshVertex> const vertices = meshVertexList(mesh);
    vx::vector<int> counts(vertices.size(), 0);
    runParallelLoop(static_cast<int>(vertices.size()), ParallelSchedule::Static, [&](int k) {
        thread_local vx::vector<TopoMeshVertex> neighbours;
        thread_local vx::vector<TopoMeshEdge> ring;
        neighbours.clear();
        ring.clear();
        oneRing(vertices[static_cast<std::size_t>(k)], neighbours, ring);
        int count = 0;
        for (TopoMeshEdge h : ring) count += hasCurveOrBoundary(h) ? 1 : 0;
        counts[static_cast<std::size_t>(k)] = count;
    }, kSerialElementLoop);
    vx::vector<TopoMeshVertex> seeds;
    for (std::size_t k = 0; k < vertices.size(); ++k) {
        int const count = counts[k];
        setVertexRelaxWeight(vertices[k], count == 0 ? 1.0f : 0.0f);
        if (count == 1) seeds.push_back(vertices[k]); // the free end of a curve
    }

    // Vertices near a curve end move less, in proportion to their distance from it.
    vx::vector<int> mark(static_cast<std::size_t>(index), -1);
    vx::vector<TopoMeshVertex> queue;
    for (TopoMeshVertex s : seeds) {
        int const sn = getVertexIndex(s);
        mark[static_cast<std::size_t>(sn)] = sn;
        queue.clear();
        queue.push_back(s);
        for (std::size_t qi = 0; qi < queue.size(); ++qi) {
            TopoMeshEdgeVertexIterator it(queue[qi]);
            for (TopoMeshEdge h = it.get(); h; h = it.next()) {
                TopoMeshVertex const w = h->destination();
                int const wi = getVertexIndex(w);
                if (wi < 0 || wi >= index || mark[static_cast<std::size_t>(wi)] == sn) continue;
                double const delta = vxLinear::distance(w->point(), s->point());
                if (!(delta < double(limit))) continue;
                float const weight = static_cast<float>(delta / double(limit));
                setVertexRelaxWeight(w, std::min(getVertexRelaxWeight(w), weight));
                mark[static_cast<std::size_t>(wi)] = sn;
                queue.push_back(w);
            }
        }
    }
}

// =============================================================================================
// The splitter

void splitLongEdgesByEdgeSubdLevel(TopoMesh& mesh, int mode, double length, bool relax, float relaxStrength,
                                   vx::vector<NewVertex>& newVertices, int n, EdgeLevelCallback edgeCallback,
                                   NewVertexCallback vertexCallback, float size) {
    g_cappedLengthLevels = 0;
    // Records exist only where the length mode collapsed chains.
    bool const records = mode == 2 && collapseValenceTwoChains(mesh) > 0;
    {
        vx::vector<TopoMeshEdge> first;
        triangulateFaces(mesh, true, first);
    }

    float const L = static_cast<float>(length);
    int const maxRounds = mode == 2 ? kMaxLengthModeRounds : kMaxWaveModeRounds;
    assignEdgeSubdLevels(mesh, mode, L, edgeCallback, 0);

    // Keep the result within the face budget: lower every level by the same amount.
    long long const budget = faceBudgetOf(mesh);
    double estimate = 0.0;
    int const reduction = levelReductionForBudget(mesh, maxRounds, budget, estimate);
    if (reduction > 0) {
        logMessage("tess subdivision: the edge levels would make about %.0f faces, more than %lld; every level is "
                   "lowered by %d\n",
                   estimatedFaceCount(collectFaceLevels(mesh), maxRounds, 0), budget, reduction);
        assignEdgeSubdLevels(mesh, mode, L, edgeCallback, reduction);
    }

    for (TopoMeshVertex v : mesh.vertices()) setVertexNew(v, false);
    vx::vector<TopoMeshEdge> queue;
    queue.reserve(2 * static_cast<std::size_t>(mesh.numEdges()));
    forEachEdgeOnce(mesh, [&](TopoMeshEdge e) {
        if (getEdgeSubdLevel(e) > 0) queue.push_back(e);
    });

    int nonTriangles = 0;
    for (TopoMeshFace f : mesh.faces()) {
        int const corners = f->numVertices();
        setFaceVisited(f, false);
        setFaceOriginalSize(f, corners);
        if (corners > 3) ++nonTriangles;
    }

    vx::vector<TopoMeshVertex> inserted;      // A
    vx::vector<TopoMeshEdge> added;           // B
    vx::vector<TopoMeshFace> touched;         // C
    vx::vector<char> ready;
    std::size_t index = 0;
    std::size_t end = queue.size();
    int edgeCount = mesh.numEdges();
    int round = 0;
    for (;;) {
        if (index >= end || cancelRequested()) break;
        if (round >= maxRounds) {
            logMessage("tess subdivision: stopped after %d rounds with %d edges still to split\n", round,
                       static_cast<int>(end - index));
            break;
        }
        float const fraction =
            static_cast<float>(2 * (end - index)) / static_cast<float>(std::max(edgeCount, 1));
        if (!(fraction >= 0.001f)) break;

        inserted.clear();
        added.clear();
        touched.clear();
        ready.assign(end - index, 0);
        for (std::size_t i = index; i < end; ++i) ready[i - index] = isEdgeReadyToSplit(queue[i]) ? 1 : 0;

        for (std::size_t i = index; i < end; ++i) {
            TopoMeshEdge const e = queue[i];
            if (getEdgeSubdLevel(e) <= 0 && !getEdgeOriginMultiEdge(e)) continue;
            if (!ready[i - index]) {
                queue.push_back(e); // waits for the next round
                continue;
            }
            for (TopoMeshEdge side : {e, e->twin()}) {
                if (!side || isFaceVisited(side->face())) continue;
                setFaceVisited(side->face(), true);
                touched.push_back(side->face());
            }
            int const vertexCount = mesh.numVertices();
            if (mode == 2 && getEdgeOriginMultiEdge(e)) {
                splitOriginMultiEdge(mesh, e);
                if (mesh.numVertices() == vertexCount) {
                    // The record was dropped without a split: e goes on as a plain edge.
                    if (edgeSubdLevelByLength(e, L, reduction) > 0) queue.push_back(e);
                    continue;
                }
                edgeSubdLevelByLength(e, L, reduction);
                edgeSubdLevelByLength(e->next(), L, reduction);
            } else {
                int const level = getEdgeSubdLevel(e);
                splitEdgeEvenly(mesh, e, 2, newVertices, mode, n, vertexCallback);
                if (mesh.numVertices() == vertexCount) continue;
                setEdgeSubdLevel(e, level - 1);
                setEdgeSubdLevel(e->next(), level - 1);
            }
            if (getEdgeSubdLevel(e) > 0) queue.push_back(e);
            if (getEdgeSubdLevel(e->next()) > 0) queue.push_back(e->next());
            inserted.push_back(e->next()->origin());
        }

        retriangulateSplitFaces(mesh, touched, added, nonTriangles, newVertices, mode, n, vertexCallback);
        for (TopoMeshFace f : touched) setFaceVisited(f, false);

        if (mode == 2 && nonTriangles == 0) swapEdge(mesh);
        if (mode == 2 && relax) {
            assignRelaxWeights(mesh, size);
            // The records are the input points that the swaps, the coarsening of the complex, the
            // cell coordinates, the export and the mapping read; the relaxed positions are what
            // the fields see. The plain weighted average has no hold on the surface: on long,
            // uneven input faces (a flat cap of slivers) the first, strong sweeps carried vertices
            // up to three final quads away from their records, each later split handing the drift
            // on to its new vertex, and the working mesh then turned over against its records.
            // So no sweep takes a vertex farther than a little more than one target length from
            // its record; where the input's faces are even the drift stays inside that and
            // nothing changes.
            tess::relax(mesh, fraction * relaxStrength, kRelaxReachInLengths * double(L));
        }
        for (TopoMeshEdge e : added)
            if (levelOf(e, mode, L, edgeCallback, reduction) > 0) queue.push_back(e);
        for (TopoMeshVertex v : inserted) setVertexNew(v, false);

        ++round;
        index = end;
        end = queue.size();
        edgeCount = mesh.numEdges();
        logMessage("In tess subdivision level %d, face count %d\n", round, mesh.numFaces());
    }

    // Chains the rounds did not finish are split back, so no vertex of the input is lost.
    vx::hash_set<OriginMultiEdge const*> left;
    if (records)
        for (TopoMeshEdge e : mesh.edges())
            if (OriginMultiEdge const* record = getEdgeOriginMultiEdge(e)) left.insert(record);
    if (!left.empty()) {
        int const restored = splitAllOriginMultiEdges(mesh);
        logMessage("tess subdivision: the rounds ended with %d collapsed chains left; %d vertices were put back\n",
                   static_cast<int>(left.size()), restored);
    }
    if (g_cappedLengthLevels > 0)
        logMessage("tess subdivision: %d edge levels were capped at %d\n", g_cappedLengthLevels, kMaxLengthSubdLevel);

    {
        vx::vector<TopoMeshEdge> last;
        triangulateFaces(mesh, false, last);
    }
    if (records)
        for (TopoMeshEdge e : mesh.edges())
            if (getEdgeOriginMultiEdge(e)) logMessage("Still has OriginMultiEdge\n");
}

void splitLongEdges(TopoMesh& mesh, double length, bool relax, float relaxStrength, float size) {
    vx::vector<NewVertex> dropped;
    splitLongEdgesByEdgeSubdLevel(mesh, 2, length, relax, relaxStrength, dropped, 4, nullptr, nullptr, size);
}

} // namespace tess
