#include "formwork/analysis/MeshMeasures.h"

#include <cfloat>
#include <cmath>
#include <cstddef>

#include "bedrock/StopWatch.h"
#include "bedrock/ThreadPool.h"
#include "bedrock/Tolerance.h"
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

// Area of a placed mesh. The triangles are summed in fixed blocks, each into its own partial sum,
// and the blocks are added in order afterwards, so the result is the same on any number of
// threads.
class MeshAreaAlg : public vxUtil::ThreadedAlg {
  public:
    static constexpr int blockSize = 1024;

    MeshAreaAlg(CompactMesh const& mesh, vxLinear::AffineMatrixFlt const& transform, MeshChannel channel)
        : m_transform(static_cast<vxLinear::AffineMatrix>(transform)), m_channel(channel),
          m_tris(mesh.getTriangles()), m_vertices(mesh.getVertices()), m_numTris(mesh.getNumTriangles()),
          m_uvs(channel == mcUVs ? mesh.getUVs() : nullptr),
          m_blocks(static_cast<std::size_t>((m_numTris + blockSize - 1) / blockSize), 0.0) {}

    void run(int thread, int numThreads) override {
        int const numBlocks = static_cast<int>(m_blocks.size());
        int const end = getEndIndex(thread, numThreads, numBlocks);
        for (int b = getBeginIndex(thread, numThreads, numBlocks); b < end; ++b)
            m_blocks[static_cast<std::size_t>(b)] = 0.5 * blockSum(b * blockSize, std::min(m_numTris, (b + 1) * blockSize));
    }

    double result() const {
        double sum = 0.0;
        for (double b : m_blocks) sum += b;
        return sum;
    }

  private:
    double blockSum(int begin, int end) const {
        double sum = 0.0;
        if (m_channel == mcPositions) {
            for (int t = begin; t < end; ++t) {
                vxLinear::Point const p0 = m_vertices[m_tris[t][0]].asPoint();
                vxLinear::Vector const e1 = m_transform.transform(m_vertices[m_tris[t][1]].asPoint() - p0);
                vxLinear::Vector const e2 = m_transform.transform(m_vertices[m_tris[t][2]].asPoint() - p0);
                sum += vxLinear::cross(e1, e2).length();
            }
        } else {
            for (int t = begin; t < end; ++t) {
                MeshUV const& a = m_uvs[m_tris[t][0]];
                MeshUV const& b = m_uvs[m_tris[t][1]];
                MeshUV const& c = m_uvs[m_tris[t][2]];
                float const twice = (c.v - a.v) * (b.u - a.u) - (b.v - a.v) * (c.u - a.u);
                sum += double(std::fabs(twice));
            }
        }
        return sum;
    }

    vxLinear::AffineMatrix m_transform;
    MeshChannel m_channel;
    MeshTriangle const* m_tris;
    MeshVertex const* m_vertices;
    int m_numTris;
    MeshUV const* m_uvs;
    vx::vector<double> m_blocks;
};

// The square root of the largest squared edge length over all triangle edges, in single
// precision, on `dim` floats per vertex.
template <int dim> double longestEdge(CompactMesh const& mesh, float const* coords) {
    MeshTriangle const* tris = mesh.getTriangles();
    float best = 0.0f;
    for (int t = 0; t < mesh.getNumTriangles(); ++t) {
        for (int k = 0; k < 3; ++k) {
            float const* a = coords + static_cast<std::ptrdiff_t>(dim) * tris[t][k];
            float const* b = coords + static_cast<std::ptrdiff_t>(dim) * tris[t][(k + 1) % 3];
            float l2 = 0.0f;
            for (int i = 0; i < dim; ++i) l2 += (a[i] - b[i]) * (a[i] - b[i]);
            if (l2 > best) best = l2;
        }
    }
    return double(std::sqrt(best));
}

} // namespace

float meshArea(MeshPlacement const& placement, MeshChannel channel) {
    CompactMesh const* mesh = placement.mesh;
    if (!mesh || (channel != mcPositions && channel != mcUVs)) return 0.0f;
    if (channel == mcUVs && !mesh->hasUVs()) return 0.0f;
    MeshAreaAlg alg(*mesh, placement.transform, channel);
    vxUtil::ThreadPool::get().run(alg);
    return float(alg.result());
}

float meshArea(CompactMesh const& mesh, MeshChannel channel) {
    return meshArea(MeshPlacement{vxLinear::AffineMatrixFlt::Identity, &mesh}, channel);
}

float meshArea(vx::list<MeshPlacement> const& placements, MeshChannel channel, vx::vector<float>& shares) {
    shares.clear();
    if (channel != mcPositions && channel != mcUVs && channel != mcSTs) return 0.0f;
    float total = 0.0f;
    for (MeshPlacement const& p : placements) {
        shares.push_back(meshArea(p, channel));
        total += shares.back();
    }
    if (!(std::fabs(total) >= vxLinear::epsilonTolFlt)) return 0.0f;
    float const inv = 1.0f / total;
    for (float& s : shares) s *= inv;
    return total;
}

void meshBoundingBox(PointMesh const& mesh, BoundingBox& box) { meshBoundingBox(mesh, nullptr, box); }

void meshBoundingBox(PointMesh const& mesh, BitVector const* vertices, BoundingBox& box) {
    vxOS::StopWatch watch;
    BoundingBoxAlg alg(mesh.getVertices(), mesh.getNumVertices(), vertices);
    vxUtil::ThreadPool::get().run(alg);
    box = alg.result();
    debugChannel().print("meshBoundingBox: %d vertices  %f s\n", mesh.getNumVertices(), watch.stop());
}

void meshBoundingBox(PointMesh const& mesh, double* const minimum, double* const maximum) {
    BoundingBox box;
    meshBoundingBox(mesh, nullptr, box);
    for (int i = 0; i < 3; ++i) {
        minimum[i] = double(box[i]);
        maximum[i] = double(box[i + 3]);
    }
}

void arrangementBoundingBox(vx::list<MeshPlacement> const& placements, BoundingBox& box) {
    vxOS::StopWatch watch;
    box.setInvalid();
    for (MeshPlacement const& p : placements) {
        if (!p.mesh) continue;
        BoundingBox b;
        meshBoundingBox(*p.mesh, b);
        b.transform(static_cast<vxLinear::AffineMatrix>(p.transform));
        box.extend(b);
    }
    debugChannel().print("arrangementBoundingBox: %d meshes  %f s\n", static_cast<int>(placements.size()), watch.stop());
}

double meshLongestEdge(CompactMesh const& mesh) {
    return longestEdge<3>(mesh, reinterpret_cast<float const*>(mesh.getVertices()));
}

double meshLongestEdge2D(CompactMesh const& mesh, float const* uv) { return uv ? longestEdge<2>(mesh, uv) : 0.0; }

} // namespace vxGeom
