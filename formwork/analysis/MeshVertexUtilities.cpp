/*
 * Interpolates, bounds, normalises and projects per-vertex data. The normalising and projecting
 * functions wrap their loop in a small algorithm object and hand it to the shared thread pool,
 * where each thread works through its own index range; the interpolation and box functions run on
 * the calling thread. The algorithm objects borrow the arrays they work on, so those must stay
 * alive until the pool's run is over.
 */
#include "formwork/analysis/MeshVertexUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "bedrock/StopWatch.h"
#include "bedrock/ThreadPool.h"
#include "bedrock/Tolerance.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

namespace {

class MeshNormalize : public vxUtil::ThreadedAlg {
  public:
    MeshNormalize(float* xyz, int n) : m_xyz(xyz), m_n(n) {}
    void run(int thread, int numThreads) override {
        int const end = getEndIndex(thread, numThreads, m_n);
        for (int i = getBeginIndex(thread, numThreads, m_n); i < end; ++i) {
            float* p = m_xyz + 3 * static_cast<std::ptrdiff_t>(i);
            // Summing in double keeps the squares of large floats from overflowing. A triple such
            // as (3, 0, 4) gives 25 and becomes (0.6, 0, 0.8).
            double const l2 = double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2];
            if (l2 > vxLinear::epsilon2Tol) {
                double const inv = 1.0 / std::sqrt(l2);
                p[0] = float(p[0] * inv);
                p[1] = float(p[1] * inv);
                p[2] = float(p[2] * inv);
            } else {
                // A NaN component also ends up here, because the comparison above is then false.
                p[0] = 0.0f;
                p[1] = 0.0f;
                p[2] = 1.0f;
            }
        }
    }

  private:
    float* m_xyz;
    int m_n;
};

class MeshOrthoProj : public vxUtil::ThreadedAlg {
  public:
    MeshOrthoProj(MeshVertex const* v, int n, vxLinear::AffineMatrixFlt const& m, float* out)
        : m_v(v), m_n(n), m_m(m), m_out(out) {}
    void run(int thread, int numThreads) override {
        float const* e = m_m.e;
        int const end = getEndIndex(thread, numThreads, m_n);
        for (int i = getBeginIndex(thread, numThreads, m_n); i < end; ++i) {
            MeshVertex const& p = m_v[i];
            // The vertex is a row vector, with the translation in e[9] and e[10]; the third output
            // column is not computed. Vertex i fills slots 2i and 2i + 1, so threads with separate
            // ranges never write the same float.
            m_out[2 * static_cast<std::ptrdiff_t>(i)] = p.x * e[0] + p.y * e[3] + p.z * e[6] + e[9];
            m_out[2 * static_cast<std::ptrdiff_t>(i) + 1] = p.x * e[1] + p.y * e[4] + p.z * e[7] + e[10];
        }
    }

  private:
    MeshVertex const* m_v;
    int m_n;
    vxLinear::AffineMatrixFlt m_m;
    float* m_out;
};

} // namespace

bool meshInterpolate(MeshAttributes const& source, int i0, int i1, int i2, float u, float v,
                     MeshAttributes& destination, int j) {
    int const n = source.getNumElements();
    if (i0 < 0 || i1 < 0 || i2 < 0 || i0 >= n || i1 >= n || i2 >= n || j < 0 || j >= destination.getNumElements())
        return false;
    // Components that only the destination has keep their old values.
    int const c = std::min(source.getNumComponents(), destination.getNumComponents());
    // The weights are not clamped: u = v = 0.25 gives w = 0.5, while u + v above 1 makes w
    // negative and extrapolates.
    float const w = 1.0f - u - v;
    float const* a = source.element(i0);
    float const* b = source.element(i1);
    float const* d = source.element(i2);
    float* out = destination.element(j);
    for (int k = 0; k < c; ++k) out[k] = w * a[k] + u * b[k] + v * d[k];
    return true;
}

void meshInterpolate(CompactMesh const& mesh, int triangle, float u, float v, MeshUV& uv) {
    // Set first, so that each early return below leaves (0, 0) in uv.
    uv = MeshUV(0.0f, 0.0f);
    MeshUV const* uvs = mesh.getUVs();
    if (!uvs || triangle < 0 || triangle >= mesh.getNumTriangles()) return;
    MeshTriangle const& t = mesh.getTriangles()[triangle];
    for (int c : t.v)
        if (c < 0 || c >= mesh.getNumVertices()) return;
    float const w = 1.0f - u - v;
    uv = MeshUV(w * uvs[t.v[0]].u + u * uvs[t.v[1]].u + v * uvs[t.v[2]].u,
                w * uvs[t.v[0]].v + u * uvs[t.v[1]].v + v * uvs[t.v[2]].v);
}

void meshComputeNeighbourBBoxes(CompactMesh const& mesh, MeshAdjTris const& adjacency, BoundingBox* boxes) {
    int const numVerts = mesh.getNumVertices();
    MeshVertex const* v = mesh.getVertices();
    MeshTriangle const* tris = mesh.getTriangles();
    for (int i = 0; i < numVerts; ++i) {
        BoundingBox box;
        // Vertices beyond the adjacency table still get a box, the empty one, so every entry of
        // boxes is written.
        if (i < adjacency.numVertices()) {
            int const n = adjacency.numTris(i);
            // These triangle numbers index the mesh without a range check, which is why the
            // adjacency must match it; only the corners are checked.
            int const* around = adjacency.triIndices(i);
            for (int k = 0; k < n; ++k)
                for (int c : tris[around[k]].v)
                    if (c >= 0 && c < numVerts) box.extend(v[c].x, v[c].y, v[c].z);
        }
        boxes[i] = box;
    }
}

void meshNormalize(float* xyz, int n) {
    if (!xyz || n <= 0) return;
    MeshNormalize alg(xyz, n);
    vxUtil::ThreadPool::get().run(alg);
}

void meshNormalize(PointMesh& mesh) {
    MeshNormal* normals = mesh.getNormals();
    if (!normals) return;
    // The cast relies on MeshNormal being exactly three consecutive floats.
    meshNormalize(reinterpret_cast<float*>(normals), mesh.getNumVertices());
    // The notice goes out after the normals are written, so whoever reacts to it reads the new
    // values.
    MeshModification mod(mesh, MeshModification::AttributesChanged);
    mod.normalsModified();
    mesh.modified(mod);
}

std::unique_ptr<float[]> meshOrthoProj(CompactMesh const& mesh, vxLinear::AffineMatrixFlt const& transform) {
    vxOS::StopWatch watch;
    int const n = mesh.getNumVertices();
    // The array starts uninitialised and is filled by the pool run; a count of zero gives an empty
    // array, not a null pointer.
    std::unique_ptr<float[]> out(new float[2 * static_cast<std::size_t>(n > 0 ? n : 0)]);
    MeshOrthoProj alg(mesh.getVertices(), n, transform, out.get());
    vxUtil::ThreadPool::get().run(alg);
    debugChannel().print("meshOrthoProj: vertices %d: %f s\n", n, watch.stop());
    return out;
}

} // namespace vxGeom
