/*
 * Answers the yes-or-no validity tests of one mesh on demand and remembers each answer. Every
 * question goes through check(), which runs the requested tests whose bit is missing from the
 * performed mask, keeps their findings and sets the passed mask. Adjacency and octrees come from
 * the mesh cache, so several tests can share them. reset() clears both masks and the findings,
 * after which the next question computes again.
 */
#include "formwork/analysis/MeshCharacteristics.h"

#include <deque>

#include "bedrock/Progress.h"
#include "formwork/analysis/MeshOrient.h"
#include "formwork/spatial/MeshIntersect.h"

namespace vxGeom {

MeshCharacteristics::MeshCharacteristics(CompactMesh const& mesh)
    : m_mesh(mesh), m_cache(new SimpleMeshCache), m_ownsCache(true) {}

// The findings go first, then the cache, which is deleted only while this object still owns it.
MeshCharacteristics::~MeshCharacteristics() {
    reset(AllTests);
    if (m_ownsCache) delete m_cache;
}

void MeshCharacteristics::setCache(MeshCache& cache) {
    // Setting the current cache again must stop here: going on would delete an owned cache and
    // then keep a pointer to it.
    if (&cache == m_cache) return;
    if (m_ownsCache) delete m_cache;
    m_cache = &cache;
    m_ownsCache = false;
}

bool MeshCharacteristics::checkGoodAngles(double angle) {
    // The angle is stored before the question, because check() compares it with the last tested
    // angle to decide whether the old answer still holds.
    m_goodAngle = angle;
    return check(GoodAngles) != 0;
}

void MeshCharacteristics::setPassed(int bit, bool passed) {
    if (passed) m_testsPassed |= bit;
    else m_testsPassed &= ~bit;
}

// Tests 1 and 0x20 are two readings of one search, so both are answered (and later forgotten)
// together.
void MeshCharacteristics::runDuplicates() {
    m_duplicates = MeshDuplicateTrisResult();
    bool const found = meshDuplicateTris(m_mesh, m_duplicates);
    // -1 marks the count as not yet worked out; getNumBadTriangles() fills it in when first asked.
    // With nothing found it is known to be 0.
    m_numBadTriangles = found ? -1 : 0;
    setPassed(GoodTriangles, !found);
    setPassed(TopoGoodTriangles, m_duplicates.duplicateTris.empty() && m_duplicates.topoDegenerateTris.empty());
    m_testsPerformed |= GoodTriangles | TopoGoodTriangles;
}

int MeshCharacteristics::check(int flags) {
    int const todo = flags & ~m_testsPerformed;
    if (todo & Manifold) {
        m_manifold = MeshManifoldResult();
        vx::Reference<MeshAdjTris> const adjacency = m_cache->getAdjTris(m_mesh);
        meshManifold(m_mesh, *adjacency, m_manifold);
        setPassed(Manifold, m_manifold.isManifold());
        m_testsPerformed |= Manifold;
    }
    if (todo & Oriented) {
        vx::Reference<MeshAdjTris> const adjacency = m_cache->getAdjTris(m_mesh);
        setPassed(Oriented, meshOriented(m_mesh, *adjacency));
        m_testsPerformed |= Oriented;
    }
    if (todo & (GoodTriangles | TopoGoodTriangles)) runDuplicates();
    if (todo & NonIntersecting) {
        m_intersecting.resize(0);
        std::deque<MeshIntersectPair> pairs;
        // Fewer than two triangles can form no pair, so no octree is requested and the test passes
        // with an empty list.
        if (m_mesh.getNumTriangles() > 1) {
            vx::Reference<Octree> const octree = m_cache->getOctree(m_mesh, -1);
            vx::Reference<OctreeTris> const octreeTris = m_cache->getOctreeTris(m_mesh);
            MeshIntersect intersect(m_mesh, *octree, *octreeTris);
            vxUtil::Progress progress;
            intersect.selfIntersect(progress, pairs);
        }
        if (!pairs.empty()) {
            m_intersecting.resize(m_mesh.getNumTriangles());
            for (MeshIntersectPair const& p : pairs) {
                // Both records of a crossing come in the list, one per triangle.
                int const t = p.start.triangle;
                if (t >= 0 && t < m_intersecting.size()) m_intersecting.setBit(t);
            }
        }
        setPassed(NonIntersecting, pairs.empty());
        m_testsPerformed |= NonIntersecting;
    }
    if ((flags & GoodAngles) && (!(m_testsPerformed & GoodAngles) || m_testedGoodAngle != m_goodAngle)) {
        m_angles = MeshDihedralAnglesResult();
        vx::Reference<MeshAdjTris> const adjacency = m_cache->getAdjTris(m_mesh);
        meshFindAnglesLessThan(m_mesh, *adjacency, m_goodAngle, m_angles);
        setPassed(GoodAngles, m_angles.foldedEdges.empty());
        m_testedGoodAngle = m_goodAngle;
        m_testsPerformed |= GoodAngles;
    }
    return flags & m_testsPassed;
}

void MeshCharacteristics::reset(int flags) {
    if (flags & (GoodTriangles | TopoGoodTriangles)) {
        // The mask is widened before the bits are cleared below, so the two tests never end up
        // with one remembered and the other forgotten.
        flags |= GoodTriangles | TopoGoodTriangles;
        m_duplicates = MeshDuplicateTrisResult();
        m_numBadTriangles = -1;
    }
    if (flags & Manifold) m_manifold = MeshManifoldResult();
    if (flags & NonIntersecting) m_intersecting.resize(0);
    if (flags & GoodAngles) m_angles = MeshDihedralAnglesResult();
    m_testsPassed &= ~flags;
    m_testsPerformed &= ~flags;
}

int MeshCharacteristics::getNumBadTriangles() {
    if (m_numBadTriangles < 0) {
        vx::vector<int> bad;
        m_duplicates.getBadTriangles(m_mesh, bad);
        m_numBadTriangles = static_cast<int>(bad.size());
    }
    return m_numBadTriangles;
}

} // namespace vxGeom
