/*
 * Finds where the tangent planes of a mesh, evaluated at the viewer, change sign. Construction
 * turns positions and normals into one plane per vertex. Each compute call packs an eye or
 * direction into four floats, classes the corners of every triangle as -1, 0 or 1 and emits
 * segments according to the sign pattern. Segment ends go either to a point buffer that becomes a
 * line mesh or to the caller's deque. The planes persist between calls while triangles and
 * positions are read from the mesh again, so the two must still agree.
 */
#include "formwork/analysis/MeshSilhouette.h"

#include <vector>

#include "formwork/analysis/MeshOrient.h"
#include "formwork/topology/AdjacencyTables.h"
#include "lattix/BitVector.h"

namespace vxGeom {

namespace {

// One plane per vertex: (nx, ny, nz, w) with w = -(n . p).
class DualMesh {
  public:
    explicit DualMesh(CompactMesh const& mesh) {
        int const n = mesh.getNumVertices();
        // An empty mesh leaves m_planes empty, which makes compute return before it reads any
        // plane.
        if (n == 0) return;
        MeshNormal const* normals = mesh.getNormals();
        std::vector<MeshNormal> computed;
        if (!normals) {
            computed.resize(static_cast<std::size_t>(n));
            meshComputeNormals(mesh, computed.data());
            normals = computed.data();
        }
        MeshVertex const* p = mesh.getVertices();
        m_planes.resize(4 * static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) {
            float* q = m_planes.data() + 4 * static_cast<std::size_t>(k);
            q[0] = normals[k].x;
            q[1] = normals[k].y;
            q[2] = normals[k].z;
            // This offset makes value() yield n . (e - p) for a viewer (e, 1). With n = (0, 0, 1)
            // and p = (0, 0, 2) it is -2, so an eye at height 5 gives 3.
            q[3] = -(p[k].x * q[0] + p[k].y * q[1] + p[k].z * q[2]);
        }
    }
    virtual ~DualMesh() = default;

    // plane(k) . viewer, in single precision.
    float value(int k, float const viewer[4]) const {
        float const* q = m_planes.data() + 4 * static_cast<std::size_t>(k);
        return q[0] * viewer[0] + q[1] * viewer[1] + q[2] * viewer[2] + q[3] * viewer[3];
    }
    bool empty() const { return m_planes.empty(); }

  private:
    std::vector<float> m_planes;
};

// A segment end on a triangle: corner a with weight q and corner b with weight 1 - q (a == b,
// q == 1 for a corner).
struct End {
    // Corner numbers 0 to 2 within the triangle, not vertex indices.
    int a, b;
    double q;
};

} // namespace

class MeshSilhouetteImpl : public vx::ImplBase {
  public:
    MeshSilhouetteImpl(CompactMesh const& mesh, float eps) : m_mesh(mesh), m_dual(mesh), m_eps(eps) {}

    // Runs one compute; segments go to m_segments, or as surface points to `out` (cleared first)
    // when it is given. Returns the segment list.
    vx::vector<vxLinear::PointFlt> const& run(float const viewer[4], std::deque<MeshCoord>* out) {
        if (out) out->clear();
        m_out = out;
        // compute empties m_segments even when the points go to out, so the returned list is then
        // empty. Otherwise its contents last until the next run.
        compute(viewer);
        m_out = nullptr;
        return m_segments;
    }

    vx::vector<vxLinear::PointFlt> m_segments;
    std::deque<MeshCoord>* m_out = nullptr;
    CompactMesh const& m_mesh;
    DualMesh m_dual;
    float m_eps;
    MeshAdjTris const* m_adjacency = nullptr;
    vx::list<int>* m_zeroList = nullptr;

  private:
    void compute(float const viewer[4]);
    // The limits belong to the band: f equal to m_eps gives 0. A NaN fails both comparisons and
    // gives 0 as well.
    int sign(float f) const { return f > m_eps ? 1 : (f < -m_eps ? -1 : 0); }
    void emit(int t, End const& e0, End const& e1);
};

void MeshSilhouetteImpl::emit(int t, End const& e0, End const& e1) {
    MeshTriangle const& tri = m_mesh.getTriangles()[t];
    for (End const& e : {e0, e1}) {
        if (m_out) {
            double w[3] = {0.0, 0.0, 0.0};
            // Adding instead of assigning matters for a corner end: with a == b and q == 1 the
            // second line adds 0 and keeps the weight of 1.
            w[e.a] += e.q;
            w[e.b] += 1.0 - e.q;
            m_out->push_back(MeshCoord(t, w[0], w[1], w[2]));
            continue;
        }
        MeshVertex const& pa = m_mesh.getVertices()[tri[e.a]];
        MeshVertex const& pb = m_mesh.getVertices()[tri[e.b]];
        float const q = float(e.q);
        m_segments.emplace_back(q * pa.x + (1.0f - q) * pb.x, q * pa.y + (1.0f - q) * pb.y,
                                q * pa.z + (1.0f - q) * pb.z);
    }
}

void MeshSilhouetteImpl::compute(float const viewer[4]) {
    m_segments.clear();
    int const numTris = m_mesh.getNumTriangles();
    if (m_dual.empty() || numTris == 0) return;
    MeshTriangle const* tris = m_mesh.getTriangles();
    BitVector done(numTris);
    for (int t = 0; t < numTris; ++t) {
        float f[3];
        int s[3], d[3];
        for (int k = 0; k < 3; ++k) {
            f[k] = m_dual.value(tris[t][k], viewer);
            s[k] = sign(f[k]);
        }
        // J counts the edges that jump straight between -1 and 1. It cannot reach 3, because two
        // signs cannot alternate around three corners. Patterns that no branch below takes, such
        // as (1, 1, 0) or (1, 1, 1), emit nothing.
        int J = 0;
        for (int k = 0; k < 3; ++k) {
            d[k] = s[(k + 1) % 3] - s[k];
            J += (d[k] == 2 || d[k] == -2) ? 1 : 0;
        }
        int const S = s[0] + s[1] + s[2];
        // The crossing on the edge from corner a to corner b.
        auto X = [&](int a, int b) { return End{a, b, double(f[b]) / (double(f[b]) - double(f[a]))}; };
        auto C = [](int c) { return End{c, c, 1.0}; };
        if (J == 1) {
            // One edge m is crossed and the corner c facing it is in the band. For f = (-1, 3, 0)
            // and a small eps, m = 0 and c = 2; X(0, 1) weights corner 0 by 3 / (3 + 1) = 0.75,
            // and 0.75 * -1 + 0.25 * 3 = 0.
            int const m = (d[2] == 2 || d[2] == -2) ? 2 : ((d[1] == 2 || d[1] == -2) ? 1 : 0);
            int const c = (m + 2) % 3;
            // The order of the ends keeps the positive corner on the left when the corners run
            // counterclockwise.
            if (s[m] == -1) emit(t, C(c), X(m, (m + 1) % 3));
            else emit(t, X(m, (m + 1) % 3), C(c));
        } else if (J == 2) {
            // Corner o has the opposite sign to m and i, so the segment cuts it off. Signs (1, -1,
            // -1) give d = (-2, 0, 2), hence m = 1, i = 2, o = 0.
            int const m = d[2] == 0 ? 2 : (d[1] == 0 ? 1 : 0);
            int const i = (m + 1) % 3, o = (m + 2) % 3;
            if (s[i] == -1) emit(t, X(m, o), X(o, i));
            else emit(t, X(i, o), X(o, m));
        } else if (J == 0 && S == 0) {
            // All three corners are in the band here, since a 1 together with a -1 would have made
            // a jump.
            if (m_zeroList) m_zeroList->push_back(t);
            else
                for (int k = 0; k < 3; ++k) emit(t, C(k), C((k + 1) % 3));
        } else if (J == 0 && (S == 1 || S == -1)) {
            // Two corners are in the band and l is where their edge starts. Signs (0, 0, 1) give d
            // = (0, 1, -1), so l = 0 and outside = 2.
            int const l = d[1] == 0 ? 1 : (d[2] == 0 ? 2 : 0);
            int const outside = (l + 2) % 3;
            if (!done.testAndSetBit(t)) continue;
            if (m_adjacency) {
                int other = -1, otherCorner = -1;
                if (!getSharedEdgeAdjacentTriangle(t, l, tris, *m_adjacency, other, otherCorner)) continue;
                // Marking the neighbour keeps it from handling the same edge again on its own
                // turn.
                if (!done.testAndSetBit(other)) continue;
                int const opposite = tris[other][(otherCorner + 2) % 3];
                int const cls = sign(m_dual.value(opposite, viewer));
                // The edge is kept only if the corners facing it have signs 1 and -1. Equal signs
                // mean the value touches zero without changing side, and 0 means the neighbour is
                // entirely in the band.
                if (cls == 0 || cls == s[outside]) continue;
            }
            if (s[outside] == -1) emit(t, C((l + 1) % 3), C(l));
            else emit(t, C(l), C((l + 1) % 3));
        }
    }
}

// ---------------------------------------------------------------------------------------------
MeshSilhouette::MeshSilhouette(CompactMesh const& mesh, float eps)
    : m_impl(new MeshSilhouetteImpl(mesh, eps)), m_owns(true) {}

// Both objects use one m_impl, so a setter called on the alias also changes the original.
MeshSilhouette::MeshSilhouette(MeshSilhouette const& o) : m_impl(o.m_impl), m_owns(false) {}

MeshSilhouette::~MeshSilhouette() {
    if (m_owns) delete m_impl;
}

void MeshSilhouette::setZeroCrossingTriangleList(vx::list<int>* triangles) { m_impl->m_zeroList = triangles; }

void MeshSilhouette::setAdjacentTrianglesForDuplicateEdgeDetection(MeshAdjTris const& adjacency) {
    // Only the address is kept, so the adjacency must outlive every later compute.
    m_impl->m_adjacency = &adjacency;
}

namespace {

// Each pair of points becomes its own strip: 4 points give indices 0 to 3 and two lengths of 2.
// Ends where segments meet are not merged.
vx::Reference<CompactMesh> segmentsToLineMesh(vx::vector<vxLinear::PointFlt> const& points) {
    vx::Reference<CompactMesh> mesh(new CompactMesh());
    int const n = static_cast<int>(points.size());
    if (n == 0) return mesh;
    std::vector<MeshVertex> vertices;
    vertices.reserve(points.size());
    for (vxLinear::PointFlt const& p : points) vertices.emplace_back(p);
    mesh->copyVertices(vertices.data(), n);
    MeshSequence& strips = mesh->getLineStrips();
    strips.indices.resize(n);
    strips.lengths.resize(n / 2);
    for (int k = 0; k < n; ++k) strips.indices[k] = k;
    for (int s = 0; s < n / 2; ++s) strips.lengths[s] = 2;
    strips.resetStarts();
    return mesh;
}

} // namespace

vx::Reference<CompactMesh> MeshSilhouette::computePersp(vxLinear::PointFlt const& eye) {
    float const viewer[4] = {eye.x, eye.y, eye.z, 1.0f};
    return segmentsToLineMesh(m_impl->run(viewer, nullptr));
}

vx::Reference<CompactMesh> MeshSilhouette::computeOrtho(vxLinear::VectorFlt const& direction) {
    // A last component of 0 cancels the plane offset and leaves n . d, whereas the 1 used for an
    // eye keeps it.
    float const viewer[4] = {direction.x, direction.y, direction.z, 0.0f};
    return segmentsToLineMesh(m_impl->run(viewer, nullptr));
}

void MeshSilhouette::computePerspOnMesh(vxLinear::PointFlt const& eye, std::deque<MeshCoord>& out) {
    float const viewer[4] = {eye.x, eye.y, eye.z, 1.0f};
    m_impl->run(viewer, &out);
}

void MeshSilhouette::computeOrthoOnMesh(vxLinear::VectorFlt const& direction, std::deque<MeshCoord>& out) {
    float const viewer[4] = {direction.x, direction.y, direction.z, 0.0f};
    m_impl->run(viewer, &out);
}

} // namespace vxGeom
