#pragma once
// The validity tests of one triangle mesh, with their answers and findings kept until reset.
//
// Six yes-or-no tests, numbered by bit:
//   1     good triangles: no duplicate and no degenerate triangle
//   2     manifold: no edge on more than two triangles and no pinched vertex
//   4     oriented: every two adjacent triangles agree on their winding
//   8     non-intersecting: no two triangles cut through each other
//   0x10  good dihedral angles: no edge whose dihedral angle is at or below the requested angle
//   0x20  topologically good triangles: no duplicate triangle and no repeated corner index
// A test runs at the first question and its answer stands until reset() forgets it; the dihedral
// test also runs again when another angle is asked for. The object does not watch the mesh: whoever
// changes the mesh resets the tests it affects.

#include "bedrock/Containers.h"
#include "formwork/analysis/MeshDuplicateTris.h"
#include "formwork/analysis/MeshManifold.h"
#include "formwork/spatial/MeshCache.h"
#include "lattix/BitVector.h"
#include "lattix/CompactMesh.h"

namespace vxGeom {

class GL_EXPORT MeshCharacteristics : public vx::RefCounted {
  public:
    enum Test : int {
        GoodTriangles = 1,
        Manifold = 2,
        Oriented = 4,
        NonIntersecting = 8,
        GoodAngles = 0x10,
        TopoGoodTriangles = 0x20,
        AllTests = 0x3f
    };

    // Holds the mesh by reference (it must outlive this object) and a cache of its own; no test
    // performed; both angles 15 degrees.
    explicit MeshCharacteristics(CompactMesh const& mesh);
    // The object owns its cache and findings: it is shared through vx::Reference, never copied.
    MeshCharacteristics(MeshCharacteristics const&) = delete;
    MeshCharacteristics& operator=(MeshCharacteristics const&) = delete;
    ~MeshCharacteristics() override;

    CompactMesh const& getMesh() const { return m_mesh; }

    // Uses `cache` (not owned; it must outlive this object) instead of the current one, deleting the
    // cache this object owned.
    void setCache(MeshCache& cache);
    MeshCache& getCache() { return *m_cache; }

    bool checkGoodTriangles() { return check(GoodTriangles) != 0; }
    bool checkManifold() { return check(Manifold) != 0; }
    bool checkOriented() { return check(Oriented) != 0; }
    bool checkNonIntersecting() { return check(NonIntersecting) != 0; }
    bool checkTopoGoodTriangles() { return check(TopoGoodTriangles) != 0; }
    // Angle in degrees: passes when no edge between two consistently wound triangles has a dihedral
    // angle at or below it.
    bool checkGoodAngles(double angle);

    // Forgets the given tests and their findings. Tests 1 and 0x20 come from one search: forgetting
    // either forgets both.
    void reset(int flags);

    int getTestsPerformed() const { return m_testsPerformed; }
    int getTestsPassed() const { return m_testsPassed; }

    // Findings. Each describes the mesh as its test last saw it and is empty while the test has not
    // run since the last reset.
    MeshManifoldResult const& getManifoldResult() const { return m_manifold; }
    MeshDuplicateTrisResult const& getDuplicateTrisResult() const { return m_duplicates; }
    MeshDihedralAnglesResult const& getGoodAnglesResult() const { return m_angles; }
    // One bit per triangle, set on both triangles of every crossing pair; size 0 when none cross.
    BitVector const& getIntersectingTriangles() const { return m_intersecting; }
    int getNumNonManifoldVertices() const { return m_manifold.badVertexAdj.count(); }
    int getNumNonManifoldEdges() const { return static_cast<int>(m_manifold.badEdgeAdj.size()); }
    int getNumFoldedTriangles() const { return 2 * static_cast<int>(m_angles.foldedEdges.size()); }
    // The number of distinct triangles in the three duplicate and degenerate lists (counted once
    // per result).
    int getNumBadTriangles();

  private:
    // Runs the requested tests that are not cached; returns flags & testsPassed.
    int check(int flags);
    void setPassed(int bit, bool passed);
    void runDuplicates();

    CompactMesh const& m_mesh;
    MeshCache* m_cache;
    bool m_ownsCache;
    int m_testsPassed = 0;
    int m_testsPerformed = 0;
    double m_testedGoodAngle = 15.0;
    double m_goodAngle = 15.0;
    MeshManifoldResult m_manifold;
    MeshDuplicateTrisResult m_duplicates;
    MeshDihedralAnglesResult m_angles;
    BitVector m_intersecting;
    int m_numBadTriangles = -1;
};

} // namespace vxGeom
