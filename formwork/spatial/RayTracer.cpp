/*
 * Traces rays through an octree of triangles, either one ray or a packet of four that share an
 * origin and run in SSE lanes. In both paths an iterator hands out leaves, the triangles listed in
 * a leaf are tested, and nearer hits tighten the distance that later boxes have to beat. Visit
 * stamps spare a triangle listed in several leaves a second full test within one query. The single
 * tracer keeps its result in itself, while the packet tracer leaves it in the QuadRay. Iterator
 * and stamps are reused between queries, so a tracer runs one query at a time.
 */
#include "formwork/spatial/RayTracer.h"

#include <atomic>
#include <cfloat>
#include <cmath>

namespace vxGeom {

namespace {

// Lane constants. The cull distance is process-wide and written only between traces.
std::atomic<float> g_quadCullDistance{vxLinear::epsilonTolFlt};

inline __m128 absMask() { return _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)); }
inline __m128 signMask() { return _mm_castsi128_ps(_mm_set1_epi32(int(0x80000000u))); }

// Relative slack of the packet's slab test.
constexpr float kSlabSlack = 4.0f * FLT_EPSILON;

// A lane whose direction component is 0 runs parallel to the slab: it is inside the slab for every
// t when its origin lies in it (closed), and never otherwise; the products 0 * infinity of the
// plain slab would give NaN there.
inline __m128 parallelInside(__m128 d, __m128 o, float lo, float hi, __m128& parallel) {
    parallel = _mm_cmpeq_ps(d, _mm_setzero_ps());
    return _mm_and_ps(_mm_cmpge_ps(o, _mm_set1_ps(lo)), _mm_cmple_ps(o, _mm_set1_ps(hi)));
}
// Selects bit by bit, so each lane of the mask must be all ones or all zeros, as the SSE
// comparisons produce.
inline __m128 blend(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

// A parallel lane inside the slab gets -FLT_MAX here and FLT_MAX from slabFar, which leaves the
// decision to the other axes. Outside the slab the two swap, so near exceeds far and the lane
// fails whatever the other axes give.
inline __m128 slabNear(__m128 t1, __m128 t2, __m128 d, __m128 o, float lo, float hi) {
    __m128 parallel;
    __m128 const inside = parallelInside(d, o, lo, hi, parallel);
    __m128 const whenParallel = blend(inside, _mm_set1_ps(-FLT_MAX), _mm_set1_ps(FLT_MAX));
    return blend(parallel, whenParallel, _mm_min_ps(t1, t2));
}
inline __m128 slabFar(__m128 t1, __m128 t2, __m128 d, __m128 o, float lo, float hi) {
    __m128 parallel;
    __m128 const inside = parallelInside(d, o, lo, hi, parallel);
    __m128 const whenParallel = blend(inside, _mm_set1_ps(FLT_MAX), _mm_set1_ps(-FLT_MAX));
    return blend(parallel, whenParallel, _mm_max_ps(t1, t2));
}

inline float l1(float x, float y, float z) { return std::fabs(x) + std::fabs(y) + std::fabs(z); }

// A single-precision look at the ray against triangle t that is sure of its misses: true when the
// crossing lies outside the triangle by more than a bound on the rounding of every product taken
// (so the double-precision test would miss too). Undecided cases (nearly parallel rays, crossings
// near an edge) answer false and go to the exact test.
inline bool surelyMisses(float const o[3], float const d[3], float const dl1, MeshVertex const& a, MeshVertex const& b,
                         MeshVertex const& c) {
    float const e1x = b.x - a.x, e1y = b.y - a.y, e1z = b.z - a.z;
    float const e2x = c.x - a.x, e2y = c.y - a.y, e2z = c.z - a.z;
    float const px = d[1] * e2z - d[2] * e2y, py = d[2] * e2x - d[0] * e2z, pz = d[0] * e2y - d[1] * e2x;
    float const det = e1x * px + e1y * py + e1z * pz;
    float const sx = o[0] - a.x, sy = o[1] - a.y, sz = o[2] - a.z;
    // u and v stay multiplied by det, which saves the division. The distance along the ray is not
    // looked at, so a triangle behind the origin is not a sure miss on that account.
    float const u = sx * px + sy * py + sz * pz;
    float const qx = sy * e1z - sz * e1y, qy = sz * e1x - sx * e1z, qz = sx * e1y - sy * e1x;
    float const v = d[0] * qx + d[1] * qy + d[2] * qz;
    // Rounding bounds: a few ulps of the largest terms each value is built from.
    constexpr float k = 32.0f * FLT_EPSILON;
    float const s1 = l1(sx, sy, sz), e1n = l1(e1x, e1y, e1z), e2n = l1(e2x, e2y, e2z);
    float const errDet = k * e1n * dl1 * e2n;
    float const errU = k * s1 * dl1 * e2n;
    float const errV = k * s1 * dl1 * e1n;
    // Unless det clears twice its own error its sign is uncertain, and the comparisons below
    // depend on that sign. The negated form sends NaN to the exact test too.
    if (!(std::fabs(det) > 2.0f * errDet)) return false;
    float const tol = errU + errV + errDet;
    // For a = (0, 0, 0), b = (1, 0, 0), c = (0, 1, 0), origin (2, 0.25, 1) and direction (0, 0,
    // -1), det = 1, u = 2 and v = 0.25; 2.25 exceeds 1 by far more than tol, a sure miss. A
    // negative det mirrors the comparisons.
    if (det > 0.0f) return u < -errU || v < -errV || u + v > det + tol;
    return u > errU || v > errV || u + v < det - tol;
}

} // namespace

// ---------------------------------------------------------------------------------------------
QuadRay::QuadRay(vxLinear::PointFlt const& origin, vxLinear::VectorFlt const& d0, vxLinear::VectorFlt const& d1,
                 vxLinear::VectorFlt const& d2, vxLinear::VectorFlt const& d3, bool findNearest)
    : m_findNearest(findNearest) {
    m_meanDirection = (((d0 + d1) + d2) + d3) * 0.25f;
    m_origin = _mm_setr_ps(origin.x, origin.y, origin.z, 0.0f);
    m_ox = _mm_set1_ps(origin.x);
    m_oy = _mm_set1_ps(origin.y);
    m_oz = _mm_set1_ps(origin.z);
    m_dx = _mm_setr_ps(d0.x, d1.x, d2.x, d3.x);
    m_dy = _mm_setr_ps(d0.y, d1.y, d2.y, d3.y);
    m_dz = _mm_setr_ps(d0.z, d1.z, d2.z, d3.z);
    // Exact reciprocals (a zero component gives an infinity): no estimate error to reject a box
    // that a ray crosses at a grazing angle.
    __m128 const one = _mm_set1_ps(1.0f);
    m_rx = _mm_div_ps(one, m_dx);
    m_ry = _mm_div_ps(one, m_dy);
    m_rz = _mm_div_ps(one, m_dz);
    m_tNearest = _mm_set1_ps(FLT_MAX);
}

void QuadRay::setBackfaceCullDistance(float distance) { g_quadCullDistance.store(distance, std::memory_order_relaxed); }

// i is the lane, 0 to 3, in the order of the constructor's directions. The value counts lengths of
// that ray's direction vector, which is not normalised here, and stays FLT_MAX for a ray without a
// hit.
float QuadRay::triIntersectionRayParam(int i) const {
    alignas(16) float t[4];
    _mm_store_ps(t, m_tNearest);
    return t[i];
}

void QuadRay::intersect(BoundingBox const& box, vxUtil::BitField32& lanes) const {
    // Elements 0 to 2 of the box are used as its low corner and 3 to 5 as its high one. A ray from
    // x = 0 with dx = 2 meets the slab from 2 to 4 at t = 1 and t = 2.
    __m128 const tx1 = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(box[0]), m_ox), m_rx);
    __m128 const tx2 = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(box[3]), m_ox), m_rx);
    __m128 const ty1 = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(box[1]), m_oy), m_ry);
    __m128 const ty2 = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(box[4]), m_oy), m_ry);
    __m128 const tz1 = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(box[2]), m_oz), m_rz);
    __m128 const tz2 = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(box[5]), m_oz), m_rz);
    __m128 const nearT = _mm_max_ps(_mm_max_ps(slabNear(tx1, tx2, m_dx, m_ox, box[0], box[3]),
                                               slabNear(ty1, ty2, m_dy, m_oy, box[1], box[4])),
                                    slabNear(tz1, tz2, m_dz, m_oz, box[2], box[5]));
    __m128 const farT = _mm_min_ps(_mm_min_ps(slabFar(tx1, tx2, m_dx, m_ox, box[0], box[3]),
                                              slabFar(ty1, ty2, m_dy, m_oy, box[1], box[4])),
                                   slabFar(tz1, tz2, m_dz, m_oz, box[2], box[5]));
    __m128 const slack = _mm_set1_ps(kSlabSlack);
    // Both ends move outwards by a share of their size. A box passed needlessly only costs extra
    // triangle tests, while one dropped through rounding could lose a hit.
    __m128 const nearS = _mm_sub_ps(nearT, _mm_mul_ps(_mm_and_ps(nearT, absMask()), slack));
    __m128 const farS = _mm_add_ps(farT, _mm_mul_ps(_mm_and_ps(farT, absMask()), slack));
    // Besides overlapping, the box must reach beyond t = 0, which drops boxes behind the origin,
    // and begin before the lane's nearest hit.
    __m128 const pass = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(nearS, farS), _mm_cmpgt_ps(farS, _mm_setzero_ps())),
                                   _mm_cmplt_ps(nearS, m_tNearest));
    int mask = _mm_movemask_ps(pass);
    // When any hit will do, a lane that has one needs no more boxes; in nearest mode it stays in,
    // limited by m_tNearest.
    if (!m_findNearest) mask &= ~m_hitMask;
    lanes.setBits(static_cast<std::uint32_t>(mask));
}

void QuadRay::intersect(MeshTriangle const& triangle, MeshVertex const* vertices) {
    MeshVertex const& a = vertices[triangle[0]];
    MeshVertex const& b = vertices[triangle[1]];
    MeshVertex const& c = vertices[triangle[2]];
    // Shared by the four rays: the edges, s = origin - a and q = s x e1 (three floats each; no
    // read beyond the last vertex).
    float const e1x = b.x - a.x, e1y = b.y - a.y, e1z = b.z - a.z;
    float const e2x = c.x - a.x, e2y = c.y - a.y, e2z = c.z - a.z;
    alignas(16) float o[4];
    _mm_store_ps(o, m_origin);
    float const sx = o[0] - a.x, sy = o[1] - a.y, sz = o[2] - a.z;
    float const qx = sy * e1z - sz * e1y, qy = sz * e1x - sx * e1z, qz = sx * e1y - sy * e1x;

    __m128 const E2x = _mm_set1_ps(e2x), E2y = _mm_set1_ps(e2y), E2z = _mm_set1_ps(e2z);
    // p = dir x e2, det = e1 . p
    __m128 const px = _mm_sub_ps(_mm_mul_ps(m_dy, E2z), _mm_mul_ps(m_dz, E2y));
    __m128 const py = _mm_sub_ps(_mm_mul_ps(m_dz, E2x), _mm_mul_ps(m_dx, E2z));
    __m128 const pz = _mm_sub_ps(_mm_mul_ps(m_dx, E2y), _mm_mul_ps(m_dy, E2x));
    __m128 const det = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(e1x), px), _mm_mul_ps(_mm_set1_ps(e1y), py)),
                                  _mm_mul_ps(_mm_set1_ps(e1z), pz));
    __m128 const eps = _mm_set1_ps(vxLinear::epsilonTolFlt);
    __m128 const absDet = _mm_and_ps(det, absMask());
    __m128 valid = _mm_cmpge_ps(absDet, eps);
    if (_mm_movemask_ps(valid) == 0) return;

    // The sign of det is moved onto u, v and w, so both facings share one set of comparisons
    // against absDet. A det of -2 with a raw u of -0.5 becomes 0.5 against 2, a weight of 0.25.
    __m128 const sign = _mm_and_ps(det, signMask());
    __m128 const u = _mm_xor_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(sx), px), _mm_mul_ps(_mm_set1_ps(sy), py)),
                                           _mm_mul_ps(_mm_set1_ps(sz), pz)),
                                sign);
    valid = _mm_and_ps(valid, _mm_and_ps(_mm_cmpge_ps(u, _mm_setzero_ps()), _mm_cmple_ps(u, absDet)));
    if (_mm_movemask_ps(valid) == 0) return;
    __m128 const v = _mm_xor_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(m_dx, _mm_set1_ps(qx)), _mm_mul_ps(m_dy, _mm_set1_ps(qy))),
                                           _mm_mul_ps(m_dz, _mm_set1_ps(qz))),
                                sign);
    valid = _mm_and_ps(valid, _mm_and_ps(_mm_cmpge_ps(v, _mm_setzero_ps()), _mm_cmple_ps(_mm_add_ps(u, v), absDet)));
    if (_mm_movemask_ps(valid) == 0) return;

    // No ray direction enters w, so one scalar serves the four lanes and only the divisor differs.
    float const w = e2x * qx + e2y * qy + e2z * qz;
    __m128 const sw = _mm_xor_ps(_mm_set1_ps(w), sign);
    valid = _mm_and_ps(valid, _mm_cmpge_ps(sw, _mm_setzero_ps()));
    if (_mm_movemask_ps(valid) == 0) return;

    __m128 const t = _mm_div_ps(_mm_set1_ps(w), det);
    // det is positive when the ray runs against cross(e1, e2). A front hit needs only t above eps,
    // while a hit from behind must also reach the cull distance: with 0.5 set, one at t = 0.3 is
    // ignored.
    __m128 const front = _mm_cmpge_ps(det, eps);
    __m128 const farEnough = _mm_cmpge_ps(t, _mm_set1_ps(g_quadCullDistance.load(std::memory_order_relaxed)));
    __m128 const hit = _mm_and_ps(_mm_and_ps(valid, _mm_cmpgt_ps(t, eps)), _mm_or_ps(front, farEnough));
    int const mask = _mm_movemask_ps(hit);
    if (mask == 0) return;
    // Hits that are not nearer enter the mask too, since it records which rays have hit anything.
    m_hitMask |= mask;
    __m128 const nearer = _mm_and_ps(hit, _mm_cmplt_ps(t, m_tNearest));
    m_tNearest = _mm_or_ps(_mm_and_ps(nearer, t), _mm_andnot_ps(nearer, m_tNearest));
}

// ---------------------------------------------------------------------------------------------
RayTracer::RayTracer(Octree const& octree, OctreeTris const& tris, CompactMesh const* mesh)
    : m_it(octree), m_stamps(mesh->getNumTriangles()), m_tris(tris), m_mesh(mesh), m_distance(double(FLT_MAX)) {}

RayTracer::~RayTracer() = default;

// Returns true when this leaf changed the result: on the first hit when any will do, otherwise on
// a hit nearer than those before. Triangles are tested whole, not cut to the leaf, so a hit may
// lie outside it and nearest mode cannot stop at the first leaf with a hit.
bool RayTracer::intersectVoxel(Ray const& ray, int leaf) {
    MeshVertex const* vertices = m_mesh->getVertices();
    MeshTriangle const* triangles = m_mesh->getTriangles();
    int const* tris = m_tris.firstTri(leaf);
    int const n = m_tris.numTris(leaf);
    float const o[3] = {ray.origin().x, ray.origin().y, ray.origin().z};
    float const d[3] = {float(ray.direction().x), float(ray.direction().y), float(ray.direction().z)};
    // The direction's rounding to float is covered by the bound's margin (relative 2^-24 per
    // component against 32 ulps).
    float const dl1 = l1(d[0], d[1], d[2]);
    bool improved = false;
    for (int k = 0; k < n; ++k) {
        int const t = tris[k];
        MeshTriangle const& tri = triangles[t];
        // A sure miss is a miss in every leaf that lists the triangle: only the others need the
        // visit mark that keeps the exact test to once per query.
        if (surelyMisses(o, d, dl1, vertices[tri[0]], vertices[tri[1]], vertices[tri[2]])) continue;
        if (!m_stamps.testAndMark(t)) continue;
        if (!ray.intersects(tri, vertices)) continue;
        if (!m_findNearest) {
            m_distance = ray.triIntersectionRayParam();
            m_triangle = t;
            return true;
        }
        if (ray.triIntersectionRayParam() < m_distance) {
            m_distance = ray.triIntersectionRayParam();
            m_triangle = t;
            improved = true;
        }
    }
    return improved;
}

bool RayTracer::intersect(vxLinear::PointFlt const& origin, vxLinear::Vector const& dir) {
    Ray const ray(origin, dir);
    // A query without a hit leaves exactly these two values behind.
    m_distance = double(FLT_MAX);
    m_triangle = -1;
    m_stamps.ensureSize(m_mesh->getNumTriangles());
    int const numLeaves = m_tris.getNumLeaves();
    bool hit = false;
    for (m_it.reset(ray); m_it.valid(); m_it.next()) {
        OctreeIterator const leaf = m_it.get();
        if (leaf.getLeafIndex() >= numLeaves) continue;
        if (hit) {
            // Leaves that lie wholly beyond the nearest hit cannot hold a nearer one.
            float const far = float(m_distance) * (1.0f + 4.0f * FLT_EPSILON);
            if (!m_it.getSlabs().crosses(leaf.getBox(), 0.0f, far)) continue;
        }
        if (!intersectVoxel(ray, leaf.getLeafIndex())) continue;
        hit = true;
        if (!m_findNearest) break;
        // Limits the rest of the walk to the new distance, widened slightly because narrowing a
        // double to float may round it down.
        m_it.setFar(float(m_distance) * (1.0f + 4.0f * FLT_EPSILON));
    }
    // Retires this query's marks. Each way out of the loop has to reach this line, or the next
    // query would skip triangles that are still marked.
    m_stamps.advance();
    return hit;
}

// ---------------------------------------------------------------------------------------------
OctreeQuadRayIntersectIt::OctreeQuadRayIntersectIt(Octree const& octree) : m_octree(octree) {
    // Replacing a node by its eight children adds at most seven entries per level, so three levels
    // below the root need at most 22 of 25 slots. push relies on this and does not check the size.
    m_stack.resize(8 * octree.getDepth() + 1);
}

OctreeQuadRayIntersectIt::OctreeQuadRayIntersectIt(Octree const& octree, QuadRay& packet)
    : OctreeQuadRayIntersectIt(octree) {
    reset(packet, false);
}

void OctreeQuadRayIntersectIt::push(int node) {
    vxUtil::BitField32 lanes;
    m_packet->intersect(m_octree.node(node).box, lanes);
    if (lanes.any()) m_stack[m_top++] = Entry{node, int(lanes.bits())};
}

// Keeps the packet's address, so the packet must outlive the walk. push reads m_packet and next
// reads m_order, so both are set before the root goes on the stack.
void OctreeQuadRayIntersectIt::reset(QuadRay& packet, bool useDirectionOrder) {
    m_packet = &packet;
    if (useDirectionOrder) {
        vxLinear::VectorFlt const& d = packet.meanDirection();
        Octree::getNodeOrdering(vxLinear::Vector(d.x, d.y, d.z), m_order);
    } else {
        for (int i = 0; i < 8; ++i) m_order[i] = i;
    }
    m_top = 0;
    if (m_octree.getNumNodes() == 0) return;
    push(0);
    // An inner root is expanded until a leaf is on top. A root that is itself a leaf is already
    // the first result, and next would discard it.
    if (m_top > 0 && m_octree.node(m_stack[0].node).firstChild >= 0) next();
}

OctreeIterator OctreeQuadRayIntersectIt::get() const {
    return m_top > 0 ? OctreeIterator(&m_octree, m_stack[m_top - 1].node) : OctreeIterator();
}

void OctreeQuadRayIntersectIt::next() {
    // Between calls the top entry is the leaf that get returns, and it is removed first. When
    // reset calls, the top is an inner root and stays for the loop to expand.
    if (m_top > 0 && m_octree.node(m_stack[m_top - 1].node).firstChild < 0) --m_top;
    while (m_top > 0) {
        int const first = m_octree.node(m_stack[m_top - 1].node).firstChild;
        if (first < 0) return;
        --m_top;
        // Pushed in reverse so that child m_order[0] ends on top and its subtree is walked before
        // its siblings. A child that no lane crosses is not pushed, which prunes everything below
        // it.
        for (int n = 7; n >= 0; --n) push(first + m_order[n]);
    }
}

// ---------------------------------------------------------------------------------------------
QuadRayTracer::QuadRayTracer(Octree const& octree, OctreeTris const& tris, CompactMesh const* mesh)
    : m_it(octree), m_stamps(mesh->getNumTriangles()), m_tris(tris), m_mesh(mesh) {}

QuadRayTracer::~QuadRayTracer() = default;

void QuadRayTracer::intersectVoxel(QuadRay& packet, int leaf) {
    MeshVertex const* vertices = m_mesh->getVertices();
    MeshTriangle const* triangles = m_mesh->getTriangles();
    int const* tris = m_tris.firstTri(leaf);
    int const n = m_tris.numTris(leaf);
    for (int k = 0; k < n; ++k) {
        int const t = tris[k];
        // One mark stands for the whole packet. That holds because packet.intersect tests the four
        // rays against the triangle, even those that miss this leaf; testing only the leaf's own
        // lanes would lose their hits when the triangle turns up again.
        if (!m_stamps.testAndMark(t)) continue;
        packet.intersect(triangles[t], vertices);
        if (packet.allRaysTerminated()) return;
    }
}

// Nothing here clears the packet's earlier hits, so a packet sent through several tracers carries
// its nearest distances from one to the next.
void QuadRayTracer::intersect(QuadRay& packet) {
    m_stamps.ensureSize(m_mesh->getNumTriangles());
    int const numLeaves = m_tris.getNumLeaves();
    for (m_it.reset(packet, true); m_it.valid(); m_it.next()) {
        OctreeIterator const leaf = m_it.get();
        if (leaf.getLeafIndex() >= numLeaves) continue;
        // The packet may have found nearer hits since the leaf was pushed.
        vxUtil::BitField32 lanes;
        packet.intersect(leaf.getBox(), lanes);
        if (!lanes.any()) continue;
        intersectVoxel(packet, leaf.getLeafIndex());
        // Leaves the loop instead of returning, so that the stamps are still advanced.
        if (packet.allRaysTerminated()) break;
    }
    m_stamps.advance();
}

} // namespace vxGeom
