// The edge swapper, its veto rules and the swap passes.

#include "formwork/topology/MeshEdgeSwapper.h"

#include <cmath>

#include "bedrock/Geometry.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

namespace {

using vxLinear::Normal;
using vxLinear::Point;

// The corners of the two triangles at e = o->d and their positions: a opposite e in e's face, b
// opposite e in the twin's face.
struct EdgeCorners {
    TopoMeshVertex o, d, a, b;
    Point O, D, A, B;
};

// False for a null or twinless half-edge.
bool cornersOf(TopoMeshEdge e, EdgeCorners& q) {
    if (!e || !e->twin()) return false;
    q.o = e->origin();
    q.d = e->next()->origin();
    q.a = e->prev()->origin();
    q.b = e->twin()->prev()->origin();
    q.O = q.o->point();
    q.D = q.d->point();
    q.A = q.a->point();
    q.B = q.b->point();
    return true;
}

// Unit normal of the triangle (P, Q, R); not valid when the triangle is degenerate.
Normal triangleNormal(Point const& p, Point const& q, Point const& r) { return Normal(vxLinear::cross(q - p, r - p)); }

// The angle at corner c between the directions to p and q.
double cornerAngle(Point const& c, Point const& p, Point const& q) {
    return vxLinear::angle(Normal(p - c), Normal(q - c));
}

// The signed fold angle across P-Q between the triangles (P, Q, R) and (Q, P, S): the angle between
// their unit normals, negative when S lies above the plane of (P, Q, R). False when a triangle is
// degenerate.
bool foldAngle(Point const& p, Point const& q, Point const& r, Point const& s, double& theta) {
    Normal const nPQR = triangleNormal(p, q, r);
    Normal const nQPS = triangleNormal(q, p, s);
    if (!nPQR.isValid() || !nQPS.isValid()) return false;
    theta = vxLinear::angle(nPQR, nQPS);
    if (vxLinear::isAbove(s, vxLinear::Plane(p, nPQR), vxLinear::epsilonTol)) theta = -theta;
    return true;
}

constexpr double halfPi = 1.5707963267948966;
constexpr double featureTolerance = 0.04363323129985824; // 2.5 degrees

void announce(TopoMesh& mesh, int swaps) {
    if (swaps > 0) mesh.modified(TopoMeshModification{&mesh, TopoMeshModification::Connectivity});
}

int trySwap(TopoMesh& mesh, TopoMeshEdge e, MeshEdgeSwapper& swapper) {
    if (!e || !e->twin()) return 0;
    return swapper.shouldSwap(e) && mesh.swapEdge(e) ? 1 : 0;
}

int passAll(TopoMesh& mesh, MeshEdgeSwapper& swapper) {
    int swaps = 0;
    for (TopoMeshEdge h = mesh.firstEdge(); h; h = h->nextInList()) {
        TopoMeshEdge const t = h->twin();
        if (t && h < t) swaps += trySwap(mesh, h, swapper);
    }
    return swaps;
}

template <class Edges> int passOver(TopoMesh& mesh, Edges const& edges, MeshEdgeSwapper& swapper) {
    int swaps = 0;
    for (TopoMeshEdge e : edges) swaps += trySwap(mesh, e, swapper);
    return swaps;
}

// Runs pass() until it swaps nothing or the pass limit is reached; returns the total.
template <class Pass> int repeatPasses(Pass&& pass) {
    int total = 0;
    for (int passes = 1;; ++passes) {
        int const swaps = pass();
        total += swaps;
        if (swaps == 0) break;
        if (passes == meshSwapEdgesMaxPasses) {
            debugChannel().print("meshSwapEdgesRepeatedly: stopped after %d passes, %d swaps\n", passes, total);
            break;
        }
    }
    return total;
}

} // namespace

// ---------------------------------------------------------------------------------------------

MeshEdgeSwapper::MeshEdgeSwapper() = default;

MeshEdgeSwapper::~MeshEdgeSwapper() { clearVetoSignal(); }

MeshEdgeSwapper::VetoSignal& MeshEdgeSwapper::getVetoSignal() {
    if (!m_signal) m_signal = std::make_unique<VetoSignal>();
    return *m_signal;
}

void MeshEdgeSwapper::clearVetoSignal() { m_signal.reset(); }

bool MeshEdgeSwapper::shouldSwap(TopoMeshEdge e) {
    if (!m_signal || !m_signal->isConnected()) return false;
    if (!e || !e->twin()) return false;
    bool veto = false;
    (*m_signal)(e, veto);
    return !veto;
}

void MeshEdgeSwapper::preserveBoundary(TopoMeshEdge e, bool& veto) {
    EdgeCorners q;
    if (!cornersOf(e, q)) {
        veto = true;
        return;
    }
    if ((q.o->onBoundary() && q.d->onBoundary()) || (q.a->onBoundary() && q.b->onBoundary())) veto = true;
}

void MeshEdgeSwapper::minimizeOppositeAngleSum(TopoMeshEdge e, bool& veto) {
    EdgeCorners q;
    if (!cornersOf(e, q)) {
        veto = true;
        return;
    }
    double const alpha = cornerAngle(q.A, q.O, q.D);
    double const beta = cornerAngle(q.B, q.O, q.D);
    double const gamma = cornerAngle(q.D, q.A, q.B);
    double const delta = cornerAngle(q.O, q.A, q.B);
    if (alpha + beta <= gamma + delta) veto = true;
}

void MeshEdgeSwapper::preventFoldover(TopoMeshEdge e, bool& veto) {
    EdgeCorners q;
    if (!cornersOf(e, q)) {
        veto = true;
        return;
    }
    Normal const n1 = triangleNormal(q.D, q.A, q.B);
    Normal const n2 = triangleNormal(q.O, q.B, q.A);
    if (!n1.isValid() || !n2.isValid() || vxLinear::angle(n1, n2) > halfPi) veto = true;
}

void MeshEdgeSwapper::preserveFeatures(TopoMeshEdge e, bool& veto) {
    EdgeCorners q;
    if (!cornersOf(e, q)) {
        veto = true;
        return;
    }
    double before = 0.0, after = 0.0;
    if (!foldAngle(q.O, q.D, q.A, q.B, before) || !foldAngle(q.B, q.A, q.O, q.D, after) ||
        std::fabs(before - after) >= featureTolerance)
        veto = true;
}

// ---------------------------------------------------------------------------------------------

int meshSwapEdgesOnce(TopoMesh& mesh, MeshEdgeSwapper& swapper) {
    int const swaps = passAll(mesh, swapper);
    announce(mesh, swaps);
    return swaps;
}

int meshSwapEdgesOnce(TopoMesh& mesh, vx::vector<TopoMeshEdge> const& edges, MeshEdgeSwapper& swapper) {
    int const swaps = passOver(mesh, edges, swapper);
    announce(mesh, swaps);
    return swaps;
}

int meshSwapEdgesOnce(TopoMesh& mesh, vx::set<TopoMeshEdge, vx::less<TopoMeshEdge>> const& edges,
                      MeshEdgeSwapper& swapper) {
    int const swaps = passOver(mesh, edges, swapper);
    announce(mesh, swaps);
    return swaps;
}

int meshSwapEdgesRepeatedly(TopoMesh& mesh, MeshEdgeSwapper& swapper) {
    int const total = repeatPasses([&] { return passAll(mesh, swapper); });
    announce(mesh, total);
    return total;
}

int meshSwapEdgesRepeatedly(TopoMesh& mesh, vx::vector<TopoMeshEdge> const& edges, MeshEdgeSwapper& swapper) {
    int const total = repeatPasses([&] { return passOver(mesh, edges, swapper); });
    announce(mesh, total);
    return total;
}

int meshSwapEdgesRepeatedly(TopoMesh& mesh, vx::set<TopoMeshEdge, vx::less<TopoMeshEdge>> const& edges,
                            MeshEdgeSwapper& swapper) {
    int const total = repeatPasses([&] { return passOver(mesh, edges, swapper); });
    announce(mesh, total);
    return total;
}

} // namespace vxGeom
