/*
 * Finds the nearest ray hit in two passes. The first projects the vertices, stores a code byte for
 * each and ends the search when the whole mesh lies beyond one side of the rectangle. The second
 * walks the triangles, drops those whose codes rule them out and hands the rest to testTriangle,
 * so the codes must be complete before it starts. The single-ray forms share pick and differ in
 * iterator, stride and rectangle; the many-ray form walks the strips once and keeps one BestHit
 * per ray. meshRayClosestPt uses neither pass and relies on the octree search instead.
 */
#include "formwork/spatial/ScreenPick.h"

#include <cfloat>
#include <memory>

#include "bedrock/ThreadPool.h"
#include "formwork/spatial/IndexIterators.h"
#include "formwork/spatial/MeshClosestPoint.h"
#include "formwork/spatial/RayTriangle.h"

namespace vxGeom {

namespace {

constexpr int kPoolThreshold = 9999;

// The count decides, separately for vertices and triangles: 9999 items still run on the
// single-threaded pool, 10000 go to the shared one.
vxUtil::ThreadPool& poolFor(int n) {
    return n > kPoolThreshold ? vxUtil::ThreadPool::get() : vxUtil::ThreadPool::getSingleThreadedPool();
}

struct Rect {
    float xmin, xmax, ymin, ymax;
};

// The rectangle code of a point: 1 left, 2 right, 4 below, 8 above, 0 inside (or behind the
// viewer).
inline unsigned char rectCode(vxLinear::ProjMatrixFlt const& m, float const* p, Rect const& r) {
    float const x = p[0], y = p[1], z = p[2];
    // The point is taken as a row vector with fourth component 1, so elements 12 to 15 hold the
    // translation.
    float const w = x * m.e[3] + y * m.e[7] + z * m.e[11] + m.e[15];
    // Written as a negation so that a NaN w also yields 0, which keeps the triangles at this
    // vertex in the test.
    if (!(w > 0.0f)) return 0;
    float const inv = 1.0f / w;
    float const sx = (x * m.e[0] + y * m.e[4] + z * m.e[8] + m.e[12]) * inv;
    float const sy = (x * m.e[1] + y * m.e[5] + z * m.e[9] + m.e[13]) * inv;
    unsigned char code = 0;
    // The comparisons are strict, so a point on the border counts as inside. One horizontal and
    // one vertical bit can combine: left of and above the rectangle gives 1 + 8 = 9.
    if (sx < r.xmin) code = 1;
    else if (sx > r.xmax) code = 2;
    if (sy < r.ymin) code |= 4;
    else if (sy > r.ymax) code |= 8;
    return code;
}

// Fills the code array in parallel and ANDs the codes along the way, so a mesh wholly beyond one
// side is recognised without a second walk. The matrix is held by reference, and the points and
// codes belong to the caller; all must outlive the run.
class MeshProjectToScreen : public vxUtil::ThreadedAlg {
  public:
    MeshProjectToScreen(vxLinear::ProjMatrixFlt const& m, float const* points, int n, int stride, Rect const& r,
                        unsigned char* codes)
        : m_matrix(m), m_points(points), m_n(n), m_stride(stride), m_rect(r), m_codes(codes) {}

    // 255 is the neutral value for AND, so the slot of a thread that gets no vertices does not
    // affect the result.
    void initialize(int numThreads) override { m_accum.assign(static_cast<std::size_t>(std::max(numThreads, 1)), 255); }
    void run(int thread, int numThreads) override {
        unsigned char acc = 255;
        int const end = getEndIndex(thread, numThreads, m_n);
        for (int i = getBeginIndex(thread, numThreads, m_n); i < end; ++i) {
            // The product is formed in 64 bits: vertex 800000000 at stride 3 starts at float
            // 2400000000, past the int range.
            unsigned char const c = rectCode(m_matrix, m_points + static_cast<long long>(i) * m_stride, m_rect);
            m_codes[i] = c;
            acc &= c;
        }
        // The running value stays in a local and is stored once, so threads don't keep writing to
        // neighbouring bytes of m_accum.
        m_accum[static_cast<std::size_t>(thread)] = acc;
    }
    void finalize() override {
        unsigned char all = 255;
        for (unsigned char a : m_accum) all &= a;
        // Without vertices the AND would still be 255 and look like a common side, hence the check
        // on m_n.
        m_allBeyond = m_n > 0 && all != 0;
    }
    // Every vertex lies beyond one and the same side of the rectangle.
    bool allBeyond() const { return m_allBeyond; }

  private:
    vxLinear::ProjMatrixFlt const& m_matrix;
    float const* m_points;
    int m_n;
    int m_stride;
    Rect m_rect;
    unsigned char* m_codes;
    vx::vector<unsigned char> m_accum;
    bool m_allBeyond = false;
};

// The corners must share a side. Codes 5, 1 and 9 have the left bit in common and are skipped; 1,
// 2 and 4 have none, and such a triangle may still cross the rectangle, so it is tested.
inline bool skipTriangle(unsigned char a, unsigned char b, unsigned char c) { return ((a & b & c) & 15) != 0; }

// The nearest hit so far, with the weights of the triangle's three corners. The starting distance
// DBL_MAX lets any nearer hit replace it, and triangle -1 means no hit.
struct BestHit {
    double distance = DBL_MAX;
    double w[3] = {0.0, 0.0, 0.0};
    int triangle = -1;
};

// Tests the ray against triangle (a, b, c) number t and keeps it in best when nearer.
inline void testTriangle(float const* points, int stride, int a, int b, int c, int t, vxLinear::Line const& ray,
                         BestHit& best) {
    double const dir[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    float const origin[3] = {float(ray.origin.x), float(ray.origin.y), float(ray.origin.z)};
    double rt, u, v;
    if (!intersectRayTriangle(dir, origin, points + static_cast<long long>(a) * stride,
                              points + static_cast<long long>(b) * stride, points + static_cast<long long>(c) * stride,
                              rt, u, v))
        return;
    // The strict comparison keeps the earlier triangle when two are equally far, as on a shared
    // edge. Hits behind the origin or closer than epsilonTol are dropped.
    if (rt < best.distance && rt >= vxLinear::epsilonTol) {
        best.distance = rt;
        // The weights add up to 1: u = 0.25 and v = 0.5 leave 0.25 for corner a.
        best.w[0] = 1.0 - u - v;
        best.w[1] = u;
        best.w[2] = v;
        best.triangle = t;
    }
}

// Second pass: splits the triangle numbers among the threads, each of which writes to its own
// BestHit, so no locking is needed until finalize merges them. The codes and the ray are borrowed
// and must stay alive during the run.
template <class Iterator> class MeshClickIntersect : public vxUtil::ThreadedAlg {
  public:
    MeshClickIntersect(float const* points, int stride, vx::Reference<Iterator> it, unsigned char const* codes,
                       vxLinear::Line const& ray)
        : m_points(points), m_stride(stride), m_it(std::move(it)), m_codes(codes), m_ray(ray) {}

    void initialize(int numThreads) override { m_threads.assign(static_cast<std::size_t>(std::max(numThreads, 1)), BestHit()); }
    void run(int thread, int numThreads) override {
        int const n = m_it->numTri();
        int const begin = getBeginIndex(thread, numThreads, n);
        int const end = getEndIndex(thread, numThreads, n);
        if (begin >= end) return;
        // An iterator carries a position, so each thread walks its own clone, moved to the first
        // triangle of its range.
        vx::Reference<Iterator> it = m_it->clone();
        it->seek(begin);
        BestHit& best = m_threads[static_cast<std::size_t>(thread)];
        // t and the iterator must advance together, also for skipped triangles, because t is the
        // number reported for a hit.
        for (int t = begin; t < end && it->valid(); ++t, it->next()) {
            int a, b, c;
            it->get(a, b, c);
            if (skipTriangle(m_codes[a], m_codes[b], m_codes[c])) continue;
            testTriangle(m_points, m_stride, a, b, c, t, m_ray, best);
        }
    }
    void finalize() override {
        // Slots are merged in thread order with a strict comparison, so on a tie the lower
        // thread's hit stays.
        for (BestHit const& h : m_threads)
            if (h.triangle >= 0 && h.distance < m_best.distance) m_best = h;
    }
    BestHit const& best() const { return m_best; }

  private:
    float const* m_points;
    int m_stride;
    vx::Reference<Iterator> m_it;
    unsigned char const* m_codes;
    vxLinear::Line const& m_ray;
    BestHit m_best;
    vx::vector<BestHit> m_threads;
};

MeshCoord toCoord(BestHit const& h) {
    return h.triangle < 0 ? MeshCoord() : MeshCoord(h.triangle, h.w[0], h.w[1], h.w[2]);
}

// For x = 10, y = 20 and radius 3 the rectangle is 7 to 13 by 17 to 23, in the same units as the
// projected points.
Rect rectAround(int x, int y, int radius) {
    return Rect{float(x - radius), float(x + radius), float(y - radius), float(y + radius)};
}

template <class Iterator>
BestHit pick(float const* points, int numVertices, int stride, vx::Reference<Iterator> it,
             vxLinear::ProjMatrixFlt const& matrix, Rect const& rect, vxLinear::Line const& ray) {
    // At least one byte is allocated, even for a mesh without vertices.
    std::unique_ptr<unsigned char[]> codes(new unsigned char[static_cast<std::size_t>(std::max(numVertices, 1))]);
    MeshProjectToScreen project(matrix, points, numVertices, stride, rect, codes.get());
    poolFor(numVertices).run(project);
    if (project.allBeyond()) return BestHit();
    // The count is read here because the next statement moves the iterator away.
    int const n = it->numTri();
    MeshClickIntersect<Iterator> click(points, stride, std::move(it), codes.get(), ray);
    poolFor(n).run(click);
    return click.best();
}

} // namespace

MeshCoord meshRayIntersectScreen(float const* points, int numVertices, int const* triangles, int numTriangles,
                                 vxLinear::ProjMatrixFlt const& matrix, int x, int y, int radius,
                                 vxLinear::Line const& ray) {
    vx::Reference<RawTriIterator> it(new RawTriIterator(numTriangles, triangles));
    return toCoord(pick(points, numVertices, 3, std::move(it), matrix, rectAround(x, y, radius), ray));
}

MeshCoord meshRayIntersectScreen(float const* points, int numVertices, int stride, MeshSequenceShort const& strips,
                                 vxLinear::ProjMatrixFlt const& matrix, int x, int y, int radius,
                                 vxLinear::Line const& ray, double& distance) {
    vx::Reference<ShortTriStripIterator> it(new ShortTriStripIterator(strips));
    BestHit const best = pick(points, numVertices, stride, std::move(it), matrix, rectAround(x, y, radius), ray);
    // After a miss this is still DBL_MAX, the starting value of BestHit.
    distance = best.distance;
    return toCoord(best);
}

MeshCoord meshRayIntersectScreen(CompactMesh const& mesh, vxLinear::ProjMatrixFlt const& matrix, int x, int y,
                                 int radius, vxLinear::Line const& ray) {
    // The casts read vertices as three packed floats and triangles as three packed ints, matching
    // the stride of 3 used by the raw form.
    return meshRayIntersectScreen(reinterpret_cast<float const*>(mesh.getVertices()), mesh.getNumVertices(),
                                  reinterpret_cast<int const*>(mesh.getTriangles()), mesh.getNumTriangles(), matrix, x,
                                  y, radius, ray);
}

MeshCoord meshRayIntersectScreen(float const* points, int numVertices, int const* triangles, int numTriangles,
                                 vxLinear::ProjMatrixFlt const& matrix, vxLinear::Line const& ray) {
    // Centre (0, 0) with radius 1 gives the rectangle [-1, 1] x [-1, 1].
    return meshRayIntersectScreen(points, numVertices, triangles, numTriangles, matrix, 0, 0, 1, ray);
}

MeshCoord meshRayIntersectScreen(CompactMesh const& mesh, vxLinear::ProjMatrixFlt const& matrix,
                                 vxLinear::Line const& ray) {
    return meshRayIntersectScreen(mesh, matrix, 0, 0, 1, ray);
}

void meshRayIntersectScreen(float const* points, int numVertices, int stride, MeshSequenceShort const& strips,
                            vxLinear::ProjMatrixFlt const& matrix, float xmin, float xmax, float ymin, float ymax,
                            vx::vector<vxLinear::Line> const& rays, vx::vector<double>& distances,
                            vx::vector<MeshCoord>& coordinates) {
    // Both outputs are filled with misses first, so the early return below leaves one valid entry
    // per ray.
    distances.assign(rays.size(), DBL_MAX);
    coordinates.assign(rays.size(), MeshCoord());
    std::unique_ptr<unsigned char[]> codes(new unsigned char[static_cast<std::size_t>(std::max(numVertices, 1))]);
    MeshProjectToScreen project(matrix, points, numVertices, stride, Rect{xmin, xmax, ymin, ymax}, codes.get());
    poolFor(numVertices).run(project);
    if (project.allBeyond()) return;
    vx::vector<BestHit> best(rays.size());
    int t = 0;
    // The strips are decoded once, with the rays in the inner loop, so a triangle skipped by its
    // codes costs nothing per ray. t counts the skipped ones too.
    for (ShortTriStripIterator it(strips); it.valid(); it.next(), ++t) {
        int a, b, c;
        it.get(a, b, c);
        if (skipTriangle(codes[a], codes[b], codes[c])) continue;
        for (std::size_t r = 0; r < rays.size(); ++r)
            if (rays[r].isValid()) testTriangle(points, stride, a, b, c, t, rays[r], best[r]);
    }
    for (std::size_t r = 0; r < rays.size(); ++r) {
        distances[r] = best[r].distance;
        coordinates[r] = toCoord(best[r]);
    }
}

MeshCoord meshRayClosestPt(CompactMesh const& mesh, double edgeLength, Octree const& octree, MeshAdjTris const& adjTris,
                           vxLinear::Line const& ray, vxLinear::Point const& p) {
    MeshCoord result;
    // Without a direction there is no line to project p onto, so the default coordinate is
    // returned.
    if (!ray.isValid()) return result;
    // The foot of p on the ray's line: where the plane through p across the ray meets it.
    vxLinear::Point const foot = vxLinear::project(p, ray);
    meshClosestPoint(mesh, octree, adjTris, foot, edgeLength, DBL_MAX, nullptr, &result);
    return result;
}

} // namespace vxGeom
