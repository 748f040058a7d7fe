#include "formwork/analysis/MeshMeasures.h"

#include <cmath>

#include "bedrock/StopWatch.h"
#include "bedrock/ThreadPool.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

namespace {

class BoundingBoxAlg : public vxUtil::ThreadedAlg {
  public:
    BoundingBoxAlg(MeshVertex const* vertices, int n, BitVector const* bits)
        : m_vertices(vertices), m_n(n), m_bits(bits) {}

    void initialize(int numThreads) override { m_boxes.assign(static_cast<std::size_t>(numThreads), BoundingBox()); }
    void run(int thread, int numThreads) override {
        BoundingBox box;
        int const end = getEndIndex(thread, numThreads, m_n);
        int const bitEnd = m_bits ? m_bits->size() : 0;
        for (int i = getBeginIndex(thread, numThreads, m_n); i < end; ++i) {
            if (m_bits && (i >= bitEnd || !m_bits->testBit(i))) continue;
            box.extend(m_vertices[i].x, m_vertices[i].y, m_vertices[i].z);
        }
        m_boxes[static_cast<std::size_t>(thread)] = box;
    }

    BoundingBox result() const {
        BoundingBox box;
        for (BoundingBox const& b : m_boxes) box.extend(b);
        return box;
    }

  private:
    MeshVertex const* m_vertices;
    int m_n;
    BitVector const* m_bits;
    vx::vector<BoundingBox> m_boxes;
};

} // namespace

void meshBoundingBox(PointMesh const& mesh, BoundingBox& box) { meshBoundingBox(mesh, nullptr, box); }

void meshBoundingBox(PointMesh const& mesh, BitVector const* vertices, BoundingBox& box) {
    vxOS::StopWatch watch;
    BoundingBoxAlg alg(mesh.getVertices(), mesh.getNumVertices(), vertices);
    vxUtil::ThreadPool::get().run(alg);
    box = alg.result();
    debugChannel().print("meshBoundingBox: %d vertices  %f s\n", mesh.getNumVertices(), watch.stop());
}

double meshLongestEdge(CompactMesh const& mesh) {
    MeshVertex const* v = mesh.getVertices();
    MeshTriangle const* tris = mesh.getTriangles();
    float best = 0.0f;
    for (int t = 0; t < mesh.getNumTriangles(); ++t) {
        for (int k = 0; k < 3; ++k) {
            MeshVertex const& a = v[tris[t][k]];
            MeshVertex const& b = v[tris[t][(k + 1) % 3]];
            float const dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
            float const l2 = dx * dx + dy * dy + dz * dz;
            if (l2 > best) best = l2;
        }
    }
    return double(std::sqrt(best));
}

} // namespace vxGeom
