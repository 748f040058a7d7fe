#include "formwork/editing/MeshStitchSeam.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bedrock/Geometry.h"

namespace vxGeom {

namespace {

using vxLinear::Point;

// Two directions whose angle plus this margin exceeds a right angle are too far apart to zip.
constexpr double angleMargin = 0.0872664626; // 5 degrees

TopoMeshEdge leavingEdge(TopoMeshVertex v) {
    TopoMeshEdge prev, next;
    TopoMeshBoundaryIterator::getPrevNextEdges(v, prev, next);
    return next;
}

TopoMeshEdge arrivingEdge(TopoMeshVertex v) {
    TopoMeshEdge prev, next;
    TopoMeshBoundaryIterator::getPrevNextEdges(v, prev, next);
    return prev;
}

// The next vertex along the boundary (forward: in boundary order), or null off the boundary.
TopoMeshVertex step(TopoMeshVertex v, bool forward) {
    if (!v) return {};
    TopoMeshEdge const e = forward ? leavingEdge(v) : arrivingEdge(v);
    if (!e) return {};
    return forward ? e->destination() : e->origin();
}

// The number of steps from `from` to `to` along the boundary, at most `cap`; -1 when `to` is not
// met within them (or the walk leaves the boundary).
int stepsBetween(TopoMeshVertex from, TopoMeshVertex to, bool forward, int cap) {
    TopoMeshVertex v = from;
    for (int n = 0; n <= cap; ++n) {
        if (v == to) return n;
        v = step(v, forward);
        if (!v) return -1;
    }
    return -1;
}

// The number of edges of v's boundary loop; -1 when v is not on the boundary or the walk does
// not come back to v (a loop through a vertex with several fans).
int loopLength(TopoMesh const& mesh, TopoMeshVertex v) {
    TopoMeshVertex const next = step(v, true);
    if (!next) return -1;
    int const rest = stepsBetween(next, v, true, mesh.numEdges());
    return rest < 0 ? -1 : rest + 1;
}

bool onLoopOf(TopoMeshVertex v, TopoMeshVertex start, int length) {
    return stepsBetween(start, v, true, length - 1) >= 0;
}

// The vertex of the loop of `start` nearest to p, scanning `length` vertices forward from it
// (the first of equal distances).
TopoMeshVertex nearestOnLoop(TopoMeshVertex start, int length, Point const& p) {
    TopoMeshVertex best = start, v = start;
    double bestDistance = vxLinear::distance2(start->point(), p);
    for (int i = 1; i < length; ++i) {
        v = step(v, true);
        double const d = vxLinear::distance2(v->point(), p);
        if (d < bestDistance) {
            bestDistance = d;
            best = v;
        }
    }
    return best;
}

// Whether contracting the boundary half-edge e, which ends with `moving` standing where `target`
// stood, keeps the boundary's course and the surface sound: the triangle's third corner must be an
// inner vertex that keeps at least three neighbours (a boundary corner would be pinched onto the
// boundary, a corner of three neighbours folded flat), and no other triangle around `moving` may
// flip or flatten when `moving` takes `target`'s place.
bool contractible(TopoMeshEdge e, TopoMeshVertex moving, TopoMeshVertex target) {
    TopoMeshVertex const third = e->prev()->origin();
    if (third->onBoundary() || third->valence() <= 3) return false;
    Point const from = moving->point(), to = target->point();
    TopoMeshEdgeVertexIterator around(moving);
    around.resetFirstEdge();
    for (; around.valid(); around.next()) {
        TopoMeshEdge const h = around.get(); // moving -> b in the triangle (moving, b, c)
        Point const b = h->destination()->point(), c = h->prev()->origin()->point();
        if (h->destination() == target || h->prev()->origin() == target) continue;
        vxLinear::Vector const before = vxLinear::cross(b - from, c - from);
        vxLinear::Vector const after = vxLinear::cross(b - to, c - to);
        if (!(vxLinear::dot(before, after) > 1e-3 * before.length2())) return false;
    }
    return true;
}

} // namespace

TopoMeshVertex meshSplitEdge(TopoMesh& mesh, TopoMeshEdge e, Point const& p) {
    if (!e) return {};
    TopoMeshFace const face = e->face();
    TopoMeshVertex const opposite = e->prev()->origin();
    TopoMeshFace const across = e->twin() ? e->twin()->face() : TopoMeshFace();
    TopoMeshVertex const oppositeAcross = e->twin() ? e->twin()->prev()->origin() : TopoMeshVertex();
    TopoMeshVertex const v = mesh.subdivideEdge(e, p);
    mesh.subdivideFace(face, v, opposite);
    if (across) mesh.subdivideFace(across, v, oppositeAcross);
    return v;
}

class MeshStitchSeamImpl : public vx::ImplBase {
  public:
    MeshStitchSeamImpl(TopoMesh& mesh, MeshStitchSeam::VertexRemovedSignal& removed)
        : m_mesh(mesh), m_removed(removed) {}

    bool stitch(TopoMeshVertex a1, TopoMeshVertex a2, TopoMeshVertex b1, TopoMeshVertex b2, double tolerance,
                bool glue);
    bool stitchCircular(TopoMeshVertex a, TopoMeshVertex b, double tolerance, bool glue);
    bool preservedA() const { return m_preservedA; }
    bool changedMesh() const { return m_changed; }

  private:
    // Walking state of one zip pass: F from f1 to f2 in boundary order, S from s1 to s2 against
    // it, the current vertex of each and the last matched position.
    struct Zip {
        TopoMeshVertex f1, f2, s1, s2;
        TopoMeshVertex f, s;
        Point last;
    };

    bool zip(TopoMeshVertex f1, TopoMeshVertex f2, TopoMeshVertex s1, TopoMeshVertex s2, double tolerance);
    void insertOnF(Zip& z, Point const& x);
    void insertOnS(Zip& z, Point const& x);
    // Contracts the shorter of the two current edges when their directions are too far apart;
    // false when nothing was contracted.
    bool contractShorter(Zip& z);
    bool glue(TopoMeshVertex f1, TopoMeshVertex f2, TopoMeshVertex s1, TopoMeshVertex s2);
    // Splits the inner edge of every ear from `from` to `to` (both included) in boundary order.
    void splitEars(TopoMeshVertex from, TopoMeshVertex to);
    void announce() {
        m_changed = true;
        m_mesh.modified(TopoMeshModification{&m_mesh, TopoMeshModification::Connectivity});
    }

    TopoMesh& m_mesh;
    MeshStitchSeam::VertexRemovedSignal& m_removed;
    bool m_preservedA = true;
    bool m_changed = false;
};

void MeshStitchSeamImpl::insertOnF(Zip& z, Point const& x) {
    meshSplitEdge(m_mesh, arrivingEdge(z.f), x);
    m_mesh.setPoint(z.s, x);
    z.s = step(z.s, false);
    z.last = x;
}

void MeshStitchSeamImpl::insertOnS(Zip& z, Point const& x) {
    meshSplitEdge(m_mesh, leavingEdge(z.s), x);
    z.f = step(z.f, true);
    z.last = x;
}

bool MeshStitchSeamImpl::contractShorter(Zip& z) {
    TopoMeshEdge const fEdge = arrivingEdge(z.f); // previous F vertex -> current
    TopoMeshEdge const sEdge = leavingEdge(z.s);  // current S vertex -> previous (S runs backwards)
    vxLinear::Vector const fDir = fEdge->vector();
    vxLinear::Vector const sDir = -sEdge->vector();
    if (vxLinear::angle(fDir, sDir) + angleMargin <= M_PI / 2) return false;
    if (sDir.length2() > fDir.length2()) {
        // F's edge: the earlier vertex goes, the current one takes its place. F's start stays.
        TopoMeshVertex const earlier = fEdge->origin();
        if (earlier == z.f1 || !contractible(fEdge, z.f, earlier)) return false;
        Point const at = earlier->point();
        TopoMeshVertex const next = step(z.f, true);
        TopoMeshVertex const kept = m_mesh.contractEdge(fEdge);
        if (!kept) return false;
        m_mesh.setPoint(kept, at);
        z.f = next;
        return true;
    }
    // S's edge: the current vertex goes into the matched one before it.
    if (z.s == z.s2 || !contractible(sEdge, z.s, sEdge->destination())) return false;
    TopoMeshVertex const next = step(z.s, false);
    if (!m_mesh.contractEdge(sEdge)) return false;
    z.s = next;
    return true;
}

bool MeshStitchSeamImpl::zip(TopoMeshVertex f1, TopoMeshVertex f2, TopoMeshVertex s1, TopoMeshVertex s2,
                             double tolerance) {
    int const nF = stepsBetween(f1, f2, true, m_mesh.numEdges());
    int const nS = stepsBetween(s1, s2, false, m_mesh.numEdges());
    if (nF <= 0 || nS <= 0) return false;
    m_mesh.setPoint(s1, f1->point());
    m_mesh.setPoint(s2, f2->point());
    // The last match is the chains' start: every step below moves F or S on by one vertex, so the
    // pass ends within nF + nS steps.
    Zip z{f1, f2, s1, s2, step(f1, true), step(s1, false), f1->point()};
    int sLeft = -1; // S vertices before s2 once F has arrived
    for (int steps = 0; !(z.f == f2 && z.s == s2); ++steps) {
        if (steps > nF + nS || !z.f || !z.s) return false;
        Point const pf = z.f->point();
        Point const ps = z.s->point();
        if (z.f == f2) {
            // F has arrived: the S vertices left are spread evenly over F's last piece (halving it
            // for each would crowd them onto F's end).
            if (sLeft < 0) sLeft = stepsBetween(z.s, s2, false, nS);
            insertOnF(z, vxLinear::lerp(z.last, pf, 1.0 / double(std::max(sLeft, 1) + 1)));
            --sLeft;
            continue;
        }
        if (z.s == s2) {
            insertOnS(z, pf);
            continue;
        }
        if (contractShorter(z)) continue;
        vxLinear::ParamLine const edge = vxLinear::ParamLine::through(arrivingEdge(z.f)->origin()->point(), pf);
        double const t = vxLinear::projectParam(ps, edge);
        if (t < 0.0 || std::fabs(t) < tolerance) {
            insertOnF(z, vxLinear::lerp(z.last, pf, 0.5));
        } else if (std::fabs(t - 1.0) < tolerance) {
            m_mesh.setPoint(z.s, pf);
            z.f = step(z.f, true);
            z.s = step(z.s, false);
            z.last = pf;
        } else if (t < 1.0) {
            insertOnF(z, edge.eval(t));
        } else {
            insertOnS(z, pf);
        }
    }
    return true;
}

void MeshStitchSeamImpl::splitEars(TopoMeshVertex from, TopoMeshVertex to) {
    // An ear is a boundary vertex whose fan is one triangle: its two neighbours along the boundary
    // are joined by the triangle's inner edge. Two ears glued onto each other would fold two
    // triangles together, so each inner edge gets a vertex at its middle first (the surface keeps
    // its shape).
    int const cap = m_mesh.numEdges();
    TopoMeshVertex v = from;
    for (int n = 0; v && n <= cap; ++n) {
        TopoMeshEdge const out = leavingEdge(v), in = arrivingEdge(v);
        if (out && in && out->face() == in->face() && out->next()->next() == in) {
            TopoMeshEdge const inner = out->next();
            if (inner->twin())
                meshSplitEdge(m_mesh, inner, vxLinear::lerp(inner->origin()->point(), inner->destination()->point(), 0.5));
        }
        if (v == to) break;
        v = step(v, true);
    }
}

bool MeshStitchSeamImpl::glue(TopoMeshVertex f1, TopoMeshVertex f2, TopoMeshVertex s1, TopoMeshVertex s2) {
    std::vector<TopoMeshEdge> fEdges, sEdges;
    int const cap = m_mesh.numEdges();
    for (TopoMeshVertex v = f1; v != f2; v = fEdges.back()->destination()) {
        TopoMeshEdge const e = leavingEdge(v);
        if (!e || static_cast<int>(fEdges.size()) >= cap) return false;
        fEdges.push_back(e);
    }
    for (TopoMeshVertex v = s1; v != s2; v = sEdges.back()->origin()) {
        TopoMeshEdge const e = arrivingEdge(v);
        if (!e || static_cast<int>(sEdges.size()) >= cap) return false;
        sEdges.push_back(e);
    }
    if (fEdges.size() != sEdges.size()) return false;
    for (std::size_t i = 0; i < fEdges.size(); ++i) {
        TopoMeshEdge const keep = fEdges[i], other = sEdges[i];
        // The merge before may have closed this pair already (a seam joined at both ends).
        if (keep->twin() == other) continue;
        // Half-edge records survive the merges: their ends are read as they are now.
        if (other->destination() != keep->origin()) m_removed(other->destination());
        if (other->origin() != keep->destination()) m_removed(other->origin());
        if (!m_mesh.mergeVertices(keep, other)) return false;
    }
    return true;
}

bool MeshStitchSeamImpl::stitch(TopoMeshVertex a1, TopoMeshVertex a2, TopoMeshVertex b1, TopoMeshVertex b2,
                                double tolerance, bool glue) {
    m_changed = false;
    if (!a1 || !a2 || !b1 || !b2) return false;
    int const loopA = loopLength(m_mesh, a1);
    int const loopB = loopLength(m_mesh, b1);
    if (loopA < 0 || loopB < 0) return false;
    int const nA = stepsBetween(a1, a2, true, loopA - 1);
    int const nB = stepsBetween(b1, b2, false, loopB - 1);
    if (nA <= 0 || nB <= 0) return false;
    // The two chains must not share an edge.
    std::unordered_set<TopoMeshEdge> chainA;
    for (TopoMeshVertex v = a1; v != a2; v = step(v, true)) chainA.insert(leavingEdge(v));
    for (TopoMeshVertex v = b1; v != b2; v = step(v, false))
        if (chainA.count(arrivingEdge(v))) return false;

    m_preservedA = nA >= nB;
    TopoMeshVertex f1 = a1, f2 = a2, s1 = b1, s2 = b2;
    if (!m_preservedA) {
        f1 = b2;
        f2 = b1;
        s1 = a2;
        s2 = a1;
    }
    // Ears at the chains' ends glue onto vertices that stay where they are: only inner ones count.
    if (nA > 1) splitEars(step(a1, true), step(a2, false));
    if (nB > 1) splitEars(step(b2, true), step(b1, false));
    bool const ok = zip(f1, f2, s1, s2, tolerance) && (!glue || this->glue(f1, f2, s1, s2));
    announce();
    return ok;
}

bool MeshStitchSeamImpl::stitchCircular(TopoMeshVertex a, TopoMeshVertex b, double tolerance, bool glue) {
    m_changed = false;
    if (!a || !b) return false;
    int nA = loopLength(m_mesh, a);
    int nB = loopLength(m_mesh, b);
    if (nA < 0 || nB < 0 || onLoopOf(b, a, nA)) return false;
    m_preservedA = nA >= nB;
    if (!m_preservedA) {
        std::swap(a, b);
        std::swap(nA, nB);
    }
    int const half = nA / 2;
    if (half < 1) return false;
    TopoMeshVertex m = a;
    for (int i = 0; i < half; ++i) m = step(m, true);
    TopoMeshVertex const bStart = nearestOnLoop(b, nB, a->point());
    TopoMeshVertex const mFacing = nearestOnLoop(bStart, nB, m->point());
    if (mFacing == bStart) return false;

    // One half of each loop, then the other halves with the roles swapped; after the first gluing
    // bStart and mFacing are a and m, and the rest of the seam runs from m to a on both sides.
    splitEars(a, step(a, false));
    splitEars(bStart, step(bStart, false));
    bool ok = zip(a, m, bStart, mFacing, tolerance) && zip(bStart, mFacing, a, m, tolerance);
    if (ok && glue) ok = this->glue(a, m, bStart, mFacing) && this->glue(m, a, m, a);
    announce();
    return ok;
}

// ---------------------------------------------------------------------------------------------
MeshStitchSeam::MeshStitchSeam(TopoMesh& mesh) : m_impl(std::make_unique<MeshStitchSeamImpl>(mesh, m_vertexRemoved)) {}

MeshStitchSeam::~MeshStitchSeam() = default;

bool MeshStitchSeam::stitch(TopoMeshVertex a1, TopoMeshVertex a2, TopoMeshVertex b1, TopoMeshVertex b2,
                            double tolerance, bool glue) {
    return m_impl->stitch(a1, a2, b1, b2, tolerance, glue);
}

bool MeshStitchSeam::stitchCircular(TopoMeshVertex a, TopoMeshVertex b, double tolerance, bool glue) {
    return m_impl->stitchCircular(a, b, tolerance, glue);
}

bool MeshStitchSeam::preservedA() const { return m_impl->preservedA(); }

bool MeshStitchSeam::changedMesh() const { return m_impl->changedMesh(); }

} // namespace vxGeom
