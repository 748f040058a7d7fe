/*
 * Transforms coordinates in place, in packed float arrays and in three kinds of mesh. The float
 * forms run a small functor over the array through transformArray, which picks the shared pool or
 * a single thread by element count; the topological forms set one vertex at a time and keep a set
 * of those already moved where a list may reach a vertex twice. Mesh forms finish the numbers and
 * mark what changed before they send the notice. The float forms skip a near-identity transform
 * altogether, while the topological ones have no such test and notify regardless.
 */
#include "formwork/editing/MeshTransform.h"

#include <cmath>
#include <cstddef>

#include "bedrock/ThreadPool.h"
#include "bedrock/Tolerance.h"
#include "formwork/analysis/MeshVertexUtilities.h"

namespace vxGeom {

namespace {

// Arrays of this many elements and more are split over the shared pool.
constexpr int poolThreshold = 10000;

// Applies `op(element)` to every element of an array of n elements of `width` floats, each thread
// of the pool taking one contiguous block.
template <int width, class Op> class ArrayTransformAlg : public vxUtil::ThreadedAlg {
  public:
    // The functor is held by reference and shared by the threads, so it must outlive the run and
    // write to nothing but the element it is given.
    ArrayTransformAlg(float* data, int n, Op const& op) : m_data(data), m_n(n), m_op(op) {}
    void run(int thread, int numThreads) override {
        int const end = getEndIndex(thread, numThreads, m_n);
        // The offset is computed as ptrdiff_t because width * i in int would overflow from element
        // 715,827,883 on when width is 3.
        for (int i = getBeginIndex(thread, numThreads, m_n); i < end; ++i)
            m_op(m_data + static_cast<std::ptrdiff_t>(width) * i);
    }

  private:
    float* m_data;
    int m_n;
    Op const& m_op;
};

// n counts elements, not floats: 10,000 points (30,000 floats) go to the shared pool, 9,999 do
// not.
template <int width, class Op> void transformArray(float* data, int n, Op const& op) {
    if (!data || n < 1) return;
    ArrayTransformAlg<width, Op> alg(data, n, op);
    (n >= poolThreshold ? vxUtil::ThreadPool::get() : vxUtil::ThreadPool::getSingleThreadedPool()).run(alg);
}

// The float transform of points (with the translation) or of vectors (without).
void transformFloats(float* xyz, int n, vxLinear::AffineMatrixFlt const& m, bool translate) {
    if (translate) {
        transformArray<3>(xyz, n, [&m](float* p) {
            // The result is completed in q before p is written, since each output coordinate can
            // depend on all three inputs.
            vxLinear::PointFlt const q = m.transform(vxLinear::PointFlt(p[0], p[1], p[2]));
            p[0] = q.x, p[1] = q.y, p[2] = q.z;
        });
    } else {
        transformArray<3>(xyz, n, [&m](float* p) {
            vxLinear::VectorFlt const q = m.transform(vxLinear::VectorFlt(p[0], p[1], p[2]));
            p[0] = q.x, p[1] = q.y, p[2] = q.z;
        });
    }
}

// A matrix within the tolerance counts as no change at all, so a series of such tiny steps adds up
// to nothing.
bool isIdentity(vxLinear::AffineMatrixFlt const& m) {
    return vxLinear::equivalent(m, vxLinear::AffineMatrixFlt::Identity, vxLinear::epsilonTolFlt);
}

// The order is part of the test: a transform of order 0 with unit scales and zero offsets, such as
// changeOfBasis2d gives for a rectangle onto itself, is still applied and announced.
bool isIdentity(vxUtil::Transform2d const& t) {
    float const tol = vxLinear::epsilonTolFlt;
    return t.order == 1 && std::fabs(t.sx - 1.0f) <= tol && std::fabs(t.sy - 1.0f) <= tol && std::fabs(t.tx) <= tol &&
           std::fabs(t.ty) <= tol;
}

// The positions (and normals) of a point mesh, then the notice.
void transformPointMesh(PointMesh& mesh, vxLinear::AffineMatrixFlt const& matrix, MeshModification& mod) {
    if (isIdentity(matrix)) return;
    // The cast relies on a MeshVertex being three packed floats; the same holds for the normals
    // below, of which there is one per vertex.
    meshTransform(reinterpret_cast<float*>(mesh.getVertices()), mesh.getNumVertices(), matrix);
    if (MeshNormal* normals = mesh.getNormals()) {
        meshTransformNormals(reinterpret_cast<float*>(normals), mesh.getNumVertices(), matrix);
        mod.normalsModified();
    }
    mesh.modified(mod);
}

void transformVertex(TopoMesh& mesh, TopoMeshVertex v, vxLinear::AffineMatrix const& matrix,
                     vx::hash_set<TopoMeshVertex>& done) {
    // The insertion succeeds once per vertex. Without it, a corner shared by two listed faces
    // would be moved twice, so a shift by 1 would carry it by 2.
    if (v && done.insert(v).second) mesh.setPoint(v, v->point() * matrix);
}

void transformEdge(TopoMesh& mesh, TopoMeshEdge e, vxLinear::AffineMatrix const& matrix,
                   vx::hash_set<TopoMeshVertex>& done) {
    transformVertex(mesh, e->origin(), matrix, done);
    transformVertex(mesh, e->next()->origin(), matrix, done);
}

} // namespace

void meshTransform(float* points, int n, vxLinear::AffineMatrixFlt const& matrix) {
    if (!isIdentity(matrix)) transformFloats(points, n, matrix, true);
}

void meshTransformNormals(float* normals, int n, vxLinear::AffineMatrixFlt const& matrix) {
    if (!normals || n < 1) return;
    // Worked example: a scale of (2,1,1) has the normal matrix (0.5,1,1). The normal (1,1,0)
    // becomes (0.5,1,0), still perpendicular to the tangent (1,-1,0), which becomes (2,-1,0). The
    // length has changed, hence the normalising at the end. Translation is left out because
    // normals are directions.
    vxLinear::AffineMatrix normalMatrix;
    static_cast<vxLinear::AffineMatrix>(matrix).normalMatrix(normalMatrix);
    transformFloats(normals, n, vxLinear::AffineMatrixFlt(normalMatrix), false);
    meshNormalize(normals, n);
}

void meshTransform(PointMesh& mesh, vxLinear::AffineMatrixFlt const& matrix) {
    MeshModification mod(mesh, MeshModification::PositionsChanged);
    transformPointMesh(mesh, matrix, mod);
}

void meshTransform(CompactMesh& mesh, vxLinear::AffineMatrixFlt const& matrix) {
    // This must come before the triangle normals are touched: transformPointMesh sends the only
    // notice and returns without it for an identity, so normals changed here would go unannounced.
    if (isIdentity(matrix)) return;
    MeshModification mod(mesh, MeshModification::PositionsChanged);
    if (MeshNormal* normals = mesh.getTriangleNormals()) {
        meshTransformNormals(reinterpret_cast<float*>(normals), mesh.getNumTriangles(), matrix);
        mod.triangleNormalsModified();
    }
    transformPointMesh(mesh, matrix, mod);
}

void meshTransform(TopoMesh& mesh, vxLinear::AffineMatrix const& matrix) {
    for (TopoMeshVertex v : mesh.vertices()) mesh.setPoint(v, v->point() * matrix);
    mesh.modified(TopoMeshModification{&mesh, TopoMeshModification::Positions});
}

void meshTransform(TopoMesh& mesh, vx::vector<TopoMeshEntity> const& entities, vxLinear::AffineMatrix const& matrix) {
    // The two sets do different work: handled only saves walking a repeated entity again, while
    // done is what keeps a vertex shared by different entities from being transformed twice.
    vx::hash_set<TopoMeshEntity> handled;
    vx::hash_set<TopoMeshVertex> done;
    for (TopoMeshEntity const& entity : entities) {
        if (entity.isNull() || !handled.insert(entity).second) continue;
        switch (entity.kind()) {
        case TopoMeshEntity::Vertex:
            transformVertex(mesh, entity.vertex(), matrix, done);
            break;
        case TopoMeshEntity::Edge:
            transformEdge(mesh, entity.edge(), matrix, done);
            break;
        case TopoMeshEntity::Face: {
            TopoMeshEdge const first = entity.face()->edge();
            TopoMeshEdge e = first;
            do {
                // Neighbouring half-edges share an end, so a triangle asks for six vertex moves
                // and done lets at most three through.
                transformEdge(mesh, e, matrix, done);
                e = e->next();
            } while (e && e != first);
            break;
        }
        }
    }
    mesh.modified(TopoMeshModification{&mesh, TopoMeshModification::Positions});
}

void meshTransform2d(float* pairs, int n, vxUtil::Transform2d const& transform) {
    if (isIdentity(transform)) return;
    transformArray<2>(pairs, n, [&transform](float* p) { transform.apply(p[0], p[1]); });
}

void meshTransform2d(PointMesh& mesh, vxString::CString const& name, vxUtil::Transform2d const& transform) {
    if (isIdentity(transform)) return;
    MeshModification mod(mesh, MeshModification::AttributesChanged);
    MeshAttributes* attr = mesh.getAttributes(name);
    if (!attr || attr->getNumComponents() != 2) return;
    meshTransform2d(attr->getData(), mesh.getNumVertices(), transform);
    if (name == PointMesh::UVsName) mod.uvsModified();
    else mod.vertexAttribsModified(name);
    mesh.modified(mod);
}

// Example: from (1,2)-(3,6) to (10,0)-(14,1) gives sx = 4/2 = 2, sy = 1/4 = 0.25, tx = 10 - 2 = 8
// and ty = 0 - 0.5 = -0.5; the corner (3,6) then lands on (14,1).
std::optional<vxUtil::Transform2d> changeOfBasis2d(vxLinear::Range2d const& from, vxLinear::Range2d const& to) {
    if (from.isEmpty() || to.isEmpty()) return std::nullopt;
    vxLinear::Vector2 const fs = from.size(), ts = to.size();
    // Written as a negated comparison so that a NaN size is refused along with zero.
    if (!(fs.x > 0.0) || !(fs.y > 0.0)) return std::nullopt;
    vxUtil::Transform2d t;
    t.sx = float(ts.x / fs.x);
    t.sy = float(ts.y / fs.y);
    // The offset uses the scale already rounded to float, the one that will be applied, so the low
    // corner still lands on its target.
    t.tx = float(to.lo.x - double(t.sx) * from.lo.x);
    t.ty = float(to.lo.y - double(t.sy) * from.lo.y);
    t.order = 0;
    // A very thin source can overflow float: a ratio of 1e40 is beyond its range and is refused
    // here.
    if (!std::isfinite(t.sx) || !std::isfinite(t.sy) || !std::isfinite(t.tx) || !std::isfinite(t.ty))
        return std::nullopt;
    return t;
}

} // namespace vxGeom
