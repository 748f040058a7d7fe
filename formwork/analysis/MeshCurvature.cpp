/*
 * Estimates curvature in phases that run one after another on the thread pool, each reading what
 * the earlier ones wrote. Cotangents of all triangle corners come first, then a value for each
 * vertex with a closed fan, then two averaging passes that carry those values to the boundary. The
 * phases share one input record and write straight into the caller's output array. Within a phase,
 * each thread handles its own index range, and no vertex is read while another thread may be
 * writing it, so no locks are used.
 */
#include "formwork/analysis/MeshCurvature.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bedrock/StopWatch.h"
#include "bedrock/ThreadPool.h"
#include "bedrock/Tolerance.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

namespace {

using vxLinear::Vector;

// Widening to double before subtracting keeps the edge vectors from losing further digits to float
// rounding.
inline Vector vec(MeshVertex const& p) { return {double(p.x), double(p.y), double(p.z)}; }

// The cotangent of the angle between a and b; 0 when the two span no area.
inline double cotangent(double dotAB, double lenA2, double lenB2) {
    // Squared lengths times each other minus the squared dot product is the squared length of the
    // cross product. For (1, 0) and (1, 1) that is 1 * 2 - 1 = 1, giving a cotangent of 1, the 45
    // degree angle. The negated test below also turns away NaN and values that rounding made
    // negative.
    double const s2 = lenA2 * lenB2 - dotAB * dotAB;
    if (!(s2 > 0.0)) return 0.0;
    return dotAB / std::sqrt(s2);
}

// Cotangents of the interior angles at corners 0, 1, 2 of every triangle.
class ComputeCotangents : public vxUtil::ThreadedAlg {
  public:
    // The result is allocated here at three slots per triangle, so the threads only fill separate
    // slots and never resize it.
    ComputeCotangents(CompactMesh const& mesh, MeshVertex const* positions)
        : m_mesh(mesh), m_positions(positions), m_cot(3 * static_cast<std::size_t>(mesh.getNumTriangles())) {}

    void run(int thread, int numThreads) override {
        int const n = m_mesh.getNumTriangles();
        MeshTriangle const* tris = m_mesh.getTriangles();
        for (int t = getBeginIndex(thread, numThreads, n); t < getEndIndex(thread, numThreads, n); ++t) {
            Vector const p0 = vec(m_positions[tris[t][0]]), p1 = vec(m_positions[tris[t][1]]), p2 = vec(m_positions[tris[t][2]]);
            // The edges run around the triangle, so at each corner one points in and one points
            // out. Negating their dot product gives that of the two edges leaving the corner. For
            // (0,0), (1,0), (0,1) the cotangents come out as 0, 1, 1.
            Vector const a = p1 - p0, b = p2 - p1, c = p0 - p2;
            double const aa = vxLinear::dot(a, a), bb = vxLinear::dot(b, b), cc = vxLinear::dot(c, c);
            double* out = m_cot.data() + 3 * static_cast<std::size_t>(t);
            out[0] = cotangent(-vxLinear::dot(c, a), cc, aa);
            out[1] = cotangent(-vxLinear::dot(b, a), bb, aa);
            out[2] = cotangent(-vxLinear::dot(b, c), cc, bb);
        }
    }

    std::vector<double> const& cotangents() const { return m_cot; }

  private:
    CompactMesh const& m_mesh;
    MeshVertex const* m_positions;
    std::vector<double> m_cot;
};

// What the two vertex phases share.
struct CurvatureInput {
    CompactMesh const& mesh;
    MeshVertex const* positions;
    MeshNormal const* normals; // null: signed by the winding
    MeshAdjTris const& adjTris;
    MeshAdjVertices const& adjVertices;
    std::vector<double> const& cot;
    float* out;

    // Six triangles closed around a vertex have six neighbours, while an open fan of three has
    // four. An isolated vertex has 0 of both and counts as interior; value() then gives it 0.
    bool interior(int v) const {
        return adjVertices.numNeighbours(v) == adjTris.numTris(v);
    }
};

// Answers 2 when v is not in the triangle at all, so a caller that is not certain must check for
// itself.
int cornerOf(MeshTriangle const& t, int v) { return t[0] == v ? 0 : (t[1] == v ? 1 : 2); }

class InteriorCurvature : public vxUtil::ThreadedAlg {
  public:
    InteriorCurvature(CurvatureInput const& in, MeshCurvature kind) : m_in(in), m_kind(kind) {}

    void run(int thread, int numThreads) override {
        int const n = m_in.mesh.getNumVertices();
        // One scratch list per thread, reused from vertex to vertex to save allocations.
        std::vector<int> fan;
        for (int v = getBeginIndex(thread, numThreads, n); v < getEndIndex(thread, numThreads, n); ++v)
            m_in.out[v] = float(value(v, fan));
    }

  private:
    // Works out one vertex in three steps: put its triangles in fan order, sum angles, areas and
    // cotangent-weighted edges around the fan, then turn the sums into the requested curvature.
    double value(int i, std::vector<int>& fan) const {
        // Boundary vertices get 0 here, which the later passes overwrite.
        if (!m_in.interior(i) || m_in.adjVertices.numNeighbours(i) < 2) return 0.0;
        MeshTriangle const* tris = m_in.mesh.getTriangles();
        MeshVertex const* pos = m_in.positions;
        double const* cot = m_in.cot.data();
        int const count = m_in.adjTris.numTris(i);
        // The triangle list is copied because it is about to be reordered, and the adjacency is
        // shared by all threads.
        fan.assign(m_in.adjTris.triIndices(i), m_in.adjTris.triIndices(i) + count);
        // Fan order: each next triangle holds the directed edge from i to the corner before i.
        for (int k = 0; k + 1 < count; ++k) {
            MeshTriangle const& t = tris[fan[static_cast<std::size_t>(k)]];
            // For triangles (i,a,b), (i,c,a), (i,b,c) the first has b before i; the third has b
            // after i and is swapped into second place. If no triangle fits, the order stays as it
            // is and the weight loop copes with the gap.
            int const before = t[(cornerOf(t, i) + 2) % 3];
            for (int j = k + 1; j < count; ++j) {
                MeshTriangle const& g = tris[fan[static_cast<std::size_t>(j)]];
                if (g[(cornerOf(g, i) + 1) % 3] == before) {
                    std::swap(fan[static_cast<std::size_t>(k + 1)], fan[static_cast<std::size_t>(j)]);
                    break;
                }
            }
        }

        Vector const x = vec(pos[i]);
        double angleSum = 0.0, area = 0.0;
        Vector K(0, 0, 0), windingNormal(0, 0, 0);
        for (int k = 0; k < count; ++k) {
            int const f = fan[static_cast<std::size_t>(k)];
            // The modulo pairs the last triangle with the first, which closes the fan.
            int const g = fan[static_cast<std::size_t>((k + 1) % count)];
            MeshTriangle const& tf = tris[f];
            int const c = cornerOf(tf, i);
            int const m = tf[(c + 1) % 3], P = tf[(c + 2) % 3];
            Vector const u = x - vec(pos[m]), w = x - vec(pos[P]);
            Vector const cr = vxLinear::cross(vec(pos[m]) - x, vec(pos[P]) - x);
            double const crossLength = cr.length();
            // The cross product is as long as twice the triangle's area, so larger triangles weigh
            // more in this fallback normal.
            windingNormal += cr;
            if (crossLength > 0.0) {
                double const cosAngle = vxLinear::dot(u, w) / std::sqrt(vxLinear::dot(u, u) * vxLinear::dot(w, w));
                // Rounding can push the cosine slightly past 1 or -1, where acos would return NaN
                // and spoil the whole sum.
                angleSum += std::acos(std::clamp(cosAngle, -1.0, 1.0));
            }
            MeshTriangle const& tg = tris[g];
            int const afterP = (cornerOf(tg, P) + 1) % 3;
            // The edge from i to P lies between f and g. Its weight is the sum of the cotangents
            // opposite it: at m in f, and at the corner after P in g. When g does not hold P, as
            // with inconsistent winding, its share is 0.
            double const alpha = cot[3 * static_cast<std::size_t>(f) + static_cast<std::size_t>((c + 1) % 3)];
            double const beta = tg[0] == P || tg[1] == P || tg[2] == P ? cot[3 * static_cast<std::size_t>(g) + static_cast<std::size_t>(afterP)] : 0.0;
            K += w * (alpha + beta);

            // Mixed area of f around i.
            if (!(crossLength > 0.0)) continue;
            // A negative cotangent marks an obtuse angle. Obtuse at i, the triangle gives half its
            // area; obtuse elsewhere, a quarter; otherwise its Voronoi part. With a right angle at
            // i and both legs 1, that part is (1 + 1) / 8 = 0.25, half of the area 0.5.
            double const cotC = cot[3 * static_cast<std::size_t>(f) + static_cast<std::size_t>(c)];
            double const cot1 = cot[3 * static_cast<std::size_t>(f) + static_cast<std::size_t>((c + 1) % 3)];
            double const cot2 = cot[3 * static_cast<std::size_t>(f) + static_cast<std::size_t>((c + 2) % 3)];
            if (cotC < 0.0) area += crossLength * 0.25;
            else if (cot1 < 0.0 || cot2 < 0.0) area += crossLength * 0.125;
            else area += (vxLinear::dot(u, u) * cot2 + vxLinear::dot(w, w) * cot1) * 0.125;
        }
        // A fan without area would make the divisions below meaningless.
        if (!(area > 0.0)) return 0.0;

        double H = 0.0, G = 0.0;
        if (m_kind != MeshCurvatureGaussian) {
            H = K.length();
            Vector const normal = m_in.normals ? m_in.normals[i].asVector() : windingNormal;
            // K points from the neighbours towards the vertex, so it agrees with an outward normal
            // on a convex region. When K is nearly zero its direction is mostly rounding noise,
            // and the sign is left positive.
            if (H >= vxLinear::epsilonTol && vxLinear::dot(normal, K) < 0.0) H = -H;
            H /= 4.0 * area;
        }
        // The angle missing from a full turn, spread over the area. A flat fan gives 0; a cube
        // corner, with three right angles, lacks a quarter turn.
        if (m_kind != MeshCurvatureMean) G = (6.283185307179586 - angleSum) / area;
        switch (m_kind) {
        case MeshCurvatureMean: return H;
        case MeshCurvatureGaussian: return G;
        case MeshCurvatureMinPrincipal:
        case MeshCurvatureMaxPrincipal: {
            // H * H can fall below G in these discrete estimates, and the absolute value keeps the
            // root real. For H = -1 and G = 0, d is 1 and the pair is 0 and -2; the swap puts -2
            // first, as the one of larger magnitude.
            double const d = std::sqrt(std::fabs(H * H - G));
            double k1 = H + d, k2 = 2.0 * H - k1;
            if (std::fabs(k2) > std::fabs(k1)) std::swap(k1, k2);
            return m_kind == MeshCurvatureMaxPrincipal ? k1 : k2;
        }
        }
        return 0.0;
    }

    CurvatureInput const& m_in;
    MeshCurvature m_kind;
};

// One pass over the boundary vertices: pass 0 gives the vertices whose neighbour count is not 2
// the mean of their interior neighbours; pass 1 gives those with at most 2 neighbours the mean of
// their neighbours that have more than 2.
class BoundaryCurvature : public vxUtil::ThreadedAlg {
  public:
    BoundaryCurvature(CurvatureInput const& in, int pass) : m_in(in), m_pass(pass) {}

    void run(int thread, int numThreads) override {
        int const n = m_in.mesh.getNumVertices();
        MeshAdjVertices const& adj = m_in.adjVertices;
        for (int v = getBeginIndex(thread, numThreads, n); v < getEndIndex(thread, numThreads, n); ++v) {
            // Interior values are final by now and are only read.
            if (m_in.interior(v)) continue;
            int const k = adj.numNeighbours(v);
            // Pass 0 reads interior vertices and writes boundary ones. Pass 1 writes vertices with
            // at most 2 neighbours and reads those with more, so neither pass reads a value it is
            // also writing.
            if (m_pass == 0 ? k == 2 : k > 2) continue;
            double sum = 0.0;
            int used = 0;
            for (int j = 0; j < k; ++j) {
                int const u = adj.neighbours(v)[j];
                if (m_pass == 0 ? !m_in.interior(u) : adj.numNeighbours(u) <= 2) continue;
                sum += m_in.out[u];
                ++used;
            }
            m_in.out[v] = used > 0 ? float(sum / used) : 0.0f;
        }
    }

  private:
    CurvatureInput const& m_in;
    int m_pass;
};

} // namespace

void meshCurvature(CompactMesh const& mesh, MeshAdjTris const& adjTris, MeshAdjVertices const& adjVertices,
                   vxLinear::AffineMatrixFlt const& transform, MeshCurvature kind, float* out) {
    int const numVertices = mesh.getNumVertices();
    debugChannel().print("meshCurvature:  vertices %d  triangles %d\n", numVertices, mesh.getNumTriangles());
    vxOS::StopWatch watch;
    if (numVertices == 0) return;
    // A bad kind or an adjacency of another size is answered with zeros before any adjacency list
    // is read.
    if (kind < MeshCurvatureMean || kind > MeshCurvatureMaxPrincipal || adjTris.numVertices() != numVertices ||
        adjVertices.numVertices() != numVertices) {
        std::fill(out, out + numVertices, 0.0f);
        return;
    }

    MeshVertex const* positions = mesh.getVertices();
    MeshNormal const* normals = mesh.getNormals();
    std::vector<MeshVertex> placedPositions;
    std::vector<MeshNormal> placedNormals;
    // For a transform that is practically the identity, the mesh's own arrays are used directly;
    // otherwise copies are transformed and the mesh stays unchanged.
    if (!vxLinear::equivalent(transform, vxLinear::AffineMatrixFlt::Identity, vxLinear::epsilonTolFlt)) {
        placedPositions.assign(positions, positions + numVertices);
        transform.transformPoints(reinterpret_cast<float*>(placedPositions.data()), numVertices);
        positions = placedPositions.data();
        vxLinear::AffineMatrix normalMatrix;
        if (normals && vxLinear::AffineMatrix(transform).normalMatrix(normalMatrix)) {
            placedNormals.resize(static_cast<std::size_t>(numVertices));
            for (int v = 0; v < numVertices; ++v) {
                // The transformed normals are not scaled back to unit length, since only the sign
                // of their dot product with K is used.
                Vector const n = normalMatrix.transform(normals[v].asVector());
                placedNormals[static_cast<std::size_t>(v)] = MeshNormal(float(n.x), float(n.y), float(n.z));
            }
            normals = placedNormals.data();
        } else {
            // Reached without normals or when no normal matrix can be formed; the winding then
            // decides the sign.
            normals = nullptr;
        }
    }

    vxUtil::ThreadPool& pool = vxUtil::ThreadPool::get();
    ComputeCotangents cotangents(mesh, positions);
    pool.run(cotangents);
    debugChannel().print(" cotangents computed in: %f s\n", watch.clear());

    CurvatureInput const in{mesh, positions, normals, adjTris, adjVertices, cotangents.cotangents(), out};
    InteriorCurvature interior(in, kind);
    pool.run(interior);
    debugChannel().print("  interior curvature computed: %f s\n", watch.clear());

    // The second pass must wait for the first: a boundary vertex with two neighbours may take its
    // value from boundary vertices that the first pass has just filled.
    BoundaryCurvature first(in, 0), second(in, 1);
    pool.run(first);
    pool.run(second);
    debugChannel().print("  boundary curvature computed: %f s\n", watch.stop());
}

} // namespace vxGeom
