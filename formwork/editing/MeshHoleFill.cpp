#include "formwork/editing/MeshHoleFill.h"

#include <algorithm>
#include <cmath>

#include "bedrock/Ordering.h"
#include "bedrock/Tolerance.h"
#include "lattix/DebugChannel.h"
#include "formwork/analysis/SMPSort.h"
#include "formwork/editing/MeshConvertRep.h"
#include "formwork/planar/ConjugateGradient.h"
#include "formwork/planar/SparseCholesky.h"
#include "formwork/topology/MeshEdgeSwapper.h"
#include "formwork/topology/MeshTwin.h"
#include "formwork/topology/TriangulatePolygon.h"

namespace vxGeom {

namespace {

using vxLinear::Point;

constexpr int maxRefinePasses = 64;

// Orders loop positions by the position of their vertex: x, then y, then z.
struct PointLess {
    Point const* points;
    bool operator()(std::int32_t a, std::int32_t b) const {
        Point const& p = points[a];
        Point const& q = points[b];
        if (p.x != q.x) return p.x < q.x;
        if (p.y != q.y) return p.y < q.y;
        return p.z < q.z;
    }
};

// The triangles of the region: those with at least two corners in `vertices` (the loop
// vertices), grown twice by the triangles sharing a vertex; `vertices` gains every corner.
void chooseRegion(CompactMesh const& mesh, MeshAdjTris const& adj, BitVector& vertices, BitVector& triangles) {
    int const numTris = mesh.getNumTriangles();
    MeshTriangle const* tris = mesh.getTriangles();
    triangles.resize(numTris);
    for (int t = 0; t < numTris; ++t) {
        int n = 0;
        for (int c : tris[t].v) n += vertices.testBit(c) ? 1 : 0;
        if (n >= 2) triangles.setBit(t);
    }
    BitVector corners(mesh.getNumVertices());
    for (int t = 0; t < numTris; ++t)
        if (triangles.testBit(t))
            for (int c : tris[t].v) corners.setBit(c);
    meshGrowRegion(mesh, adj, corners, triangles, 2);
    for (int v = 0; v < corners.size(); ++v)
        if (corners.testBit(v)) vertices.setBit(v);
}

class HoleFiller {
  public:
    HoleFiller(CompactMesh& mesh, MeshAdjTris const& adjTris, MeshAdjVertices const& adjVertices,
               MeshModifyRep& rep, TopoMesh& topo)
        : m_mesh(mesh), m_adjTris(adjTris), m_adjVertices(adjVertices), m_rep(rep), m_topo(topo) {
        m_swapper.getVetoSignal().addCallback(
            new vxRTB::Function2ArgsGlobal<TopoMeshEdge, bool&>(&MeshEdgeSwapper::minimizeOppositeAngleSum));
    }

    // Fills one loop; false when it is skipped or cancelled (cancelled() tells which).
    bool fill(int const* loop, int length, HoleQuality quality, vxUtil::Progress& hole, double wTri, double wRest);
    bool cancelled() const { return m_cancelled; }

  private:
    bool cleanLoop(vx::vector<int>& loop);
    bool removeSpike(TopoMeshVertex v);
    void refine(vx::vector<int> const& loop, vxUtil::Progress& child);
    bool refinePass();
    int swapRepeatedly();
    void fair(vxUtil::Progress& progress, vxUtil::Progress& child);

    // Refinement and the swap passes revisit every face and edge of the patch in every pass, while
    // most of them stay as they were: a split test or a swap rule that failed stays failed as
    // long as the faces it looked at keep their corners (positions and desired lengths never
    // change here). So each face carries the stamp of its last change (face slot 0, given on
    // first sight) and the stamp at which it last failed the split test (face slot 1); and the
    // swappable edges that must be looked at again (new, or a face of theirs changed since the
    // rule last vetoed them) are marked in a bit set over their places in the list. A half-edge
    // keeps the number of the hole whose list holds it in slot 2 and its place there in slot 3
    // (-1 until the list is put in order). Skipping only what failed before leaves every decision,
    // and so the result, as it was. (The topological mesh is this call's own copy, so its slots
    // are free.)
    unsigned stampOf(TopoMeshFace f) {
        unsigned s = f->data(0).asUnsigned();
        if (s == 0) f->data(0) = BlindData(s = ++m_stamp);
        return s;
    }
    bool swappable(TopoMeshEdge e) const { return e && e->data(2).asInt() == m_hole; }
    void addSwappable(TopoMeshEdge e) {
        e->data(2) = BlindData(m_hole);
        e->data(3) = BlindData(-1);
        m_swappable.push_back(e);
    }
    // Places the list's entries from `first` on and marks them to be looked at.
    void placeSwappable(std::size_t first) {
        m_pending.resize((m_swappable.size() + 63) / 64, 0);
        for (std::size_t i = first; i < m_swappable.size(); ++i) {
            m_swappable[i]->data(3) = BlindData(int(i));
            mark(i);
        }
    }
    void mark(std::size_t place) { m_pending[place / 64] |= std::uint64_t(1) << (place % 64); }
    void markEdge(TopoMeshEdge e) {
        if (!swappable(e)) return;
        if (int const place = e->data(3).asInt(); place >= 0) mark(std::size_t(place));
    }
    // The face changed: a new stamp, and its edges are to be looked at again.
    void changed(TopoMeshFace f) {
        if (!f) return;
        f->data(0) = BlindData(++m_stamp);
        TopoMeshEdge h = f->edge();
        do {
            markEdge(h);
            markEdge(h->twin());
            h = h->next();
        } while (h != f->edge());
    }
    // The first marked place at or after `from`, or the list's size.
    std::size_t nextMarked(std::size_t from) const {
        std::size_t w = from / 64;
        if (w >= m_pending.size()) return m_swappable.size();
        std::uint64_t bits = m_pending[w] & (~std::uint64_t(0) << (from % 64));
        while (bits == 0) {
            if (++w == m_pending.size()) return m_swappable.size();
            bits = m_pending[w];
        }
        return std::min(m_swappable.size(), w * 64 + std::size_t(__builtin_ctzll(bits)));
    }

    CompactMesh& m_mesh;
    MeshAdjTris const& m_adjTris;
    MeshAdjVertices const& m_adjVertices;
    MeshModifyRep& m_rep;
    TopoMesh& m_topo;
    MeshEdgeSwapper m_swapper;
    bool m_cancelled = false;
    unsigned m_stamp = 0;
    int m_hole = 0; // the number of the current refinement, from 1

    vx::hash_set<TopoMeshEdge> m_preFill;
    vx::vector<TopoMeshFace> m_patch;
    // One half-edge of every interior edge of the patch, in creation order, and the places to
    // look at again.
    vx::vector<TopoMeshEdge> m_swappable;
    vx::vector<std::uint64_t> m_pending;
    vx::hash_map<TopoMeshVertex, double> m_sigma;
    vx::vector<TopoMeshVertex> m_created;
};

bool HoleFiller::removeSpike(TopoMeshVertex v) {
    if (!v || v->valence() != 1) return true;
    TopoMeshEdge const h = v->edge();
    if (h->destination()->valence() == 1 || h->next()->destination()->valence() == 1) return false;
    m_rep.removeVertex(v);
    m_topo.deleteVertex(v);
    return true;
}

bool HoleFiller::cleanLoop(vx::vector<int>& loop) {
    int const n = int(loop.size());
    vx::vector<Point> points(static_cast<std::size_t>(n));
    vx::vector<TopoMeshVertex> verts(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        verts[std::size_t(i)] = m_rep.getTopoMeshVertex(loop[std::size_t(i)]);
        if (verts[std::size_t(i)]) points[std::size_t(i)] = verts[std::size_t(i)]->point();
    }
    vxUtil::Ordering order(n);
    vxUtil::SMPSort(order.data(), order.data() + n, PointLess{points.data()});
    vx::vector<int> removed;
    int p = n > 0 ? order[0] : -1;
    for (int k = 1; k < n; ++k) {
        int const c = order[k];
        if (!vxLinear::equivalent(points[std::size_t(p)], points[std::size_t(c)], vxLinear::epsilonTol)) {
            p = c;
            continue;
        }
        bool const cSpike = verts[std::size_t(c)] && verts[std::size_t(c)]->valence() == 1;
        if (!removeSpike(verts[std::size_t(c)])) return false;
        if (cSpike) removed.push_back(c);
        bool const pSpike = verts[std::size_t(p)] && verts[std::size_t(p)]->valence() == 1;
        if (!removeSpike(verts[std::size_t(p)])) return false;
        if (pSpike) removed.push_back(p);
        if (cSpike && pSpike) {
            if (++k < n) p = order[k];
        } else if (cSpike) {
            // p stays.
        } else {
            p = c;
        }
    }
    std::sort(removed.begin(), removed.end());
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) loop.erase(loop.begin() + *it);
    return true;
}

bool HoleFiller::fill(int const* loopIndices, int length, HoleQuality quality, vxUtil::Progress& hole, double wTri,
                      double wRest) {
    vx::vector<int> loop(loopIndices, loopIndices + length);
    if (!cleanLoop(loop)) return false;
    int const n = int(loop.size());
    vx::vector<TopoMeshVertex> verts;
    vx::vector<Point> points;
    vx::hash_map<TopoMeshVertex, int> position;
    for (int i = 0; i < n; ++i) {
        TopoMeshVertex const v = m_rep.getTopoMeshVertex(loop[std::size_t(i)]);
        if (!v) return false;
        verts.push_back(v);
        points.push_back(Point(m_mesh.getVertices()[loop[std::size_t(i)]].asPoint()));
        position[v] = i;
    }
    if (n < 3) return false;

    m_preFill.clear();
    for (TopoMeshEdge e : m_topo.edges()) m_preFill.insert(e);

    BitVector forbidden(n * n);
    for (int i = 0; i < n; ++i)
        for (TopoMeshEdgeVertexIterator it(verts[std::size_t(i)]); it.valid(); it.next()) {
            TopoMeshEdge const h = it.get();
            if (!h->twin() || !h->destination()->onBoundary()) continue;
            auto const j = position.find(h->destination());
            if (j != position.end()) forbidden.setBit(i * n + j->second);
        }

    vx::vector<int> triangles;
    {
        vxUtil::Progress child;
        hole.subPhase(wTri, child);
        triangulatePolygon(points, triangles, &forbidden, &child);
        if (hole.cancelled()) {
            m_cancelled = true;
            return false;
        }
        for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
            TopoMeshVertex const a = verts[std::size_t(triangles[t])], b = verts[std::size_t(triangles[t + 1])],
                                 c = verts[std::size_t(triangles[t + 2])];
            if (TopoMesh::findEdge(b, a) || TopoMesh::findEdge(a, c) || TopoMesh::findEdge(c, b)) return false;
        }
        m_patch.clear();
        for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
            TopoMeshFace const f = m_topo.allocTriangle(verts[std::size_t(triangles[t + 1])], verts[std::size_t(triangles[t])],
                                                        verts[std::size_t(triangles[t + 2])]);
            if (f) m_patch.push_back(f);
        }
        meshTwin(m_topo);
        child.set(1.0);
    }
    if (quality == HoleTriangulate) return true;

    vxUtil::Progress child;
    hole.subPhase(wRest, child);
    m_created.clear();
    refine(loop, child);
    if (hole.cancelled()) {
        m_cancelled = true;
        return false;
    }
    if (quality != HoleRefine) {
        fair(hole, child);
        if (hole.cancelled()) {
            m_cancelled = true;
            return false;
        }
    }
    child.set(1.0);
    return true;
}

void HoleFiller::refine(vx::vector<int> const& loop, vxUtil::Progress& /*child*/) {
    // Desired edge lengths of the loop vertices: the mean length of their edges in the mesh, at
    // least the mean length of the loop's own edges.
    MeshVertex const* mv = m_mesh.getVertices();
    double floor = 0.0;
    for (std::size_t i = 0; i < loop.size(); ++i)
        floor += vxLinear::distance(mv[loop[i]].asPoint(), mv[loop[(i + 1) % loop.size()]].asPoint());
    floor /= double(std::max<std::size_t>(1, loop.size()));
    m_sigma.clear();
    for (int idx : loop) {
        double s = 0.0;
        int const k = idx < m_adjVertices.numVertices() ? m_adjVertices.numNeighbours(idx) : 0;
        int const* nb = k > 0 ? m_adjVertices.neighbours(idx) : nullptr;
        for (int j = 0; j < k; ++j) s += vxLinear::distance(mv[idx].asPoint(), mv[nb[j]].asPoint());
        if (k > 0) s /= k;
        m_sigma[m_rep.getTopoMeshVertex(idx)] = std::max(s, floor);
    }
    ++m_hole;
    m_swappable.clear();
    for (TopoMeshFace f : m_patch) {
        TopoMeshEdge h = f->edge();
        do {
            TopoMeshEdge const t = h->twin();
            if (t && !m_preFill.count(h) && !m_preFill.count(t) && !swappable(t)) addSwappable(h);
            h = h->next();
        } while (h != f->edge());
    }
    std::sort(m_swappable.begin(), m_swappable.end(), vx::less<TopoMeshEdge>());
    m_pending.clear();
    placeSwappable(0);
    for (int pass = 0; pass < maxRefinePasses; ++pass) {
        std::size_t const before = m_swappable.size();
        if (!refinePass()) break;
        // The half-edges added in the pass are newer than every one before them.
        std::sort(m_swappable.begin() + std::ptrdiff_t(before), m_swappable.end(), vx::less<TopoMeshEdge>());
        placeSwappable(before);
        swapRepeatedly();
    }
}

// Swap passes over the swappable list until one swaps nothing (as meshSwapEdgesRepeatedly over
// the same edges), skipping the edges whose veto still stands.
int HoleFiller::swapRepeatedly() {
    int total = 0;
    for (int passes = 1;; ++passes) {
        int swaps = 0;
        // In list order, as a pass over every edge would meet them; a place marked again behind
        // the walk waits for the next pass.
        for (std::size_t i = nextMarked(0); i < m_swappable.size(); i = nextMarked(i + 1)) {
            m_pending[i / 64] &= ~(std::uint64_t(1) << (i % 64));
            TopoMeshEdge const e = m_swappable[i];
            if (!e || !e->twin() || !m_swapper.shouldSwap(e)) continue;
            if (m_topo.swapEdge(e)) {
                ++swaps;
                changed(e->face());
                changed(e->twin()->face());
            } else {
                mark(i); // refused: asked again in the next pass
            }
        }
        total += swaps;
        if (swaps == 0) break;
        if (passes == meshSwapEdgesMaxPasses) {
            debugChannel().print("meshSwapEdgesRepeatedly: stopped after %d passes, %d swaps\n", passes, total);
            break;
        }
    }
    if (total > 0) m_topo.modified(TopoMeshModification{&m_topo, TopoMeshModification::Connectivity});
    return total;
}

bool HoleFiller::refinePass() {
    double const alpha = std::sqrt(2.0);
    vx::vector<TopoMeshFace> next;
    next.reserve(m_patch.size());
    bool split = false;
    for (TopoMeshFace f : m_patch) {
        unsigned const stamp = stampOf(f);
        if (f->data(1).asUnsigned() == stamp) {
            next.push_back(f); // failed on these corners before
            continue;
        }
        Point const c = f->centroid();
        TopoMeshEdge const e0 = f->edge(), e1 = e0->next(), e2 = e1->next();
        double sc = 0.0;
        for (TopoMeshEdge e : {e0, e1, e2}) sc += m_sigma[e->origin()];
        sc /= 3.0;
        bool go = true;
        for (TopoMeshEdge e : {e0, e1, e2}) {
            double const d = alpha * vxLinear::distance(c, e->origin()->point());
            if (!(d > m_sigma[e->origin()] && d > sc)) go = false;
        }
        if (!go) {
            f->data(1) = BlindData(stamp);
            next.push_back(f);
            continue;
        }
        TopoMeshVertex const w = m_topo.subdivideFace(f, c);
        m_sigma[w] = sc;
        m_created.push_back(w);
        for (TopoMeshEdgeVertexIterator it(w); it.valid(); it.next()) {
            addSwappable(it.get());
            next.push_back(it.get()->face());
            changed(it.get()->face());
        }
        for (TopoMeshEdge e : {e0, e1, e2}) {
            if (!swappable(e)) continue;
            bool veto = false;
            MeshEdgeSwapper::minimizeOppositeAngleSum(e, veto);
            if (!veto && m_topo.swapEdge(e)) {
                changed(e->face());
                changed(e->twin()->face());
            }
        }
        split = true;
    }
    m_patch.swap(next);
    return split;
}

void HoleFiller::fair(vxUtil::Progress& progress, vxUtil::Progress& child) {
    int const k = int(m_created.size());
    if (k == 0) return;
    // The unknowns carry their number in vertex slot 1, marked by the refinement's number in
    // slot 0.
    for (int j = 0; j < k; ++j) {
        m_created[std::size_t(j)]->data(0) = BlindData(m_hole);
        m_created[std::size_t(j)]->data(1) = BlindData(j);
    }
    auto unknown = [this](TopoMeshVertex v) { return v->data(0).asInt() == m_hole ? v->data(1).asInt() : -1; };
    auto neighbours = [](TopoMeshVertex v, vx::vector<TopoMeshVertex>& out) {
        out.clear();
        for (TopoMeshEdgeVertexIterator it(v); it.valid(); it.next()) {
            TopoMeshVertex const u = it.get()->destination();
            if (!u->onBoundary()) out.push_back(u);
        }
    };
    // The three coordinates share one matrix: A is k x k, coordinate c of the right-hand side
    // and of the solution stands at c * k + j.
    SparseMatrix A(k);
    vx::vector<double> b(std::size_t(3) * std::size_t(k), 0.0);
    vx::vector<TopoMeshVertex> nw, ns;
    // Adds coefficient * p(u) to equation j: into A for an unknown, out of b for a fixed vertex.
    auto term = [&](int j, TopoMeshVertex u, double coefficient) {
        if (int const m = unknown(u); m >= 0) {
            A.addToElement(j, m, coefficient);
            return;
        }
        for (int c = 0; c < 3; ++c) b[std::size_t(c) * std::size_t(k) + std::size_t(j)] -= coefficient * u->point()[c];
    };
    for (int j = 0; j < k; ++j) {
        TopoMeshVertex const w = m_created[std::size_t(j)];
        neighbours(w, nw);
        double const dw = double(nw.size());
        for (TopoMeshVertex s : nw) {
            neighbours(s, ns);
            for (TopoMeshVertex t : ns) term(j, t, 1.0);
            term(j, s, -double(ns.size()) - dw);
        }
        term(j, w, dw * dw);
    }
    if (progress.cancelled()) return;

    // The system is the square of the umbrella operator restricted to the unknowns: symmetric,
    // and positive definite as long as every piece of the patch touches a fixed vertex. A sparse
    // Cholesky factorization solves it at once, to rounding; the stepped conjugate gradients
    // remain for a system that is not (a patch torn by non-manifold edges).
    vx::vector<double> x(b.size());
    if (A.isSymmetric() && sparseCholeskySolve(A, b.data(), 3, x.data())) {
        for (int j = 0; j < k; ++j)
            m_topo.setPoint(m_created[std::size_t(j)],
                            Point(x[std::size_t(j)], x[std::size_t(k + j)], x[std::size_t(2 * k + j)]));
        child.set(1.0);
        return;
    }
    ConjugateGradient cg(3 * k);
    NVector b3(3 * k), x0(3 * k);
    for (int j = 0; j < k; ++j)
        for (int c = 0; c < 3; ++c) {
            for (SparseElement const& e : A.row(j)) cg.A().addToElement(3 * j + c, 3 * e.column + c, e.value);
            b3[3 * j + c] = b[std::size_t(c) * std::size_t(k) + std::size_t(j)];
            x0[3 * j + c] = m_created[std::size_t(j)]->point()[c];
        }
    if (!cg.initIncompleteCholeskyPreconditioner()) cg.initDiagonalPreconditioner();
    cg.initialize(b3, x0);
    for (int it = 0; it < 3 * k; ++it) {
        if (cg.iterate(vxLinear::epsilonTol, vxLinear::epsilonTol).isDone()) break;
        if (it % 100 == 0) {
            if (progress.cancelled()) return;
            child.set(double(it + 1) / (3.0 * k));
        }
    }
    NVector const& xs = cg.x();
    for (int j = 0; j < k; ++j) m_topo.setPoint(m_created[std::size_t(j)], Point(xs[3 * j], xs[3 * j + 1], xs[3 * j + 2]));
}

} // namespace

int meshHoleFill(CompactMesh& mesh, MeshAdjTris const& adjTris, MeshAdjVertices const& adjVertices,
                 MeshBoundaries const& boundaries, vx::list<int> const& loops, HoleQuality quality,
                 vxUtil::Progress& progress) {
    if (loops.empty()) return 0;
    BitVector vertices(mesh.getNumVertices());
    long total = 0;
    for (int l : loops) {
        if (l < 0 || l >= boundaries.size()) continue;
        for (int const* v = boundaries.getStart(l); v != boundaries.getEnd(l); ++v)
            if (*v >= 0 && *v < mesh.getNumVertices()) vertices.setBit(*v);
        total += boundaries.getLength(l);
    }
    if (total == 0) return 0;
    BitVector triangles;
    chooseRegion(mesh, adjTris, vertices, triangles);
    MeshModifyRep rep(mesh, triangles, vertices, adjTris);
    TopoMesh& topo = rep.extract();
    HoleFiller filler(mesh, adjTris, adjVertices, rep, topo);
    double const wTri = quality == HoleTriangulate ? 1.0 : (quality == HoleRefine ? 0.95 : 0.85);
    double const wRest = 1.0 - wTri;

    int filled = 0, k = 0;
    int const listed = int(loops.size());
    for (int l : loops) {
        ++k;
        if (l < 0 || l >= boundaries.size()) continue;
        int const length = boundaries.getLength(l);
        vxUtil::Progress hole;
        progress.subPhase(double(length) / double(total), hole);
        progress.setCaption(vxString::CString::format("Filling hole %d of %d", k, listed));
        bool const ok = filler.fill(boundaries.getStart(l), length, quality, hole, wTri, wRest);
        if (filler.cancelled() || progress.cancelled()) return 0;
        if (ok) ++filled;
    }
    if (filled > 0) rep.merge();
    return filled;
}

} // namespace vxGeom
