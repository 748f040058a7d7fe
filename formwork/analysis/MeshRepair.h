#pragma once
// Step-by-step repair of a triangle mesh driven by its validity tests (MeshCharacteristics).
//
// Each step asks the tests for the most urgent failure and mends what that test found:
//   1. bad triangles (duplicates, repeated corners, corners at one position): all deleted at once;
//   2. non-manifold parts: one step of meshMakeManifold (surplus triangles on over-shared edges
//      deleted, or pinched vertices split);
//   3. inconsistent winding: one orientation attempt; when the mesh cannot be oriented (a Moebius
//      strip) the region around the conflict is remembered, and the next step deletes it (unless
//      it is empty or the whole mesh), after which orientation is tried again;
//   4. when switched on, self-intersections: both triangles of every crossing pair are deleted
//      (no attempt is made to tell which of the two is in the wrong place);
//   5. when switched on, sharp folds: the triangles on every edge whose dihedral angle is at or
//      below the minimum good angle are deleted.
// After every change all cached tests are forgotten, so the next step sees the mesh as it is.
//
// Deletions work on a private selection: the caller's vertex and triangle selections are never
// deleted, and come back holding the surviving elements at their new indices (selectMobiusStrip
// is the one operation that replaces them). Vertices keep every per-vertex value; a vertex split
// from a pinched one copies all of them. Deleted triangles take along those of their corners that
// nothing else uses.
//
// Single-threaded, except where the tests use the thread pool; nobody else may use the mesh while
// a step runs. Changes made to the mesh by anyone else must be followed by a reset of the
// characteristics (getCharacteristics()->reset(MeshCharacteristics::AllTests)).

#include "bedrock/Containers.h"
#include "formwork/analysis/MeshCharacteristics.h"
#include "lattix/BitVector.h"
#include "lattix/CompactMesh.h"

namespace vxGeom {

class GL_EXPORT MeshRepair {
  public:
    // Holds the mesh by reference (it must outlive this object) and new characteristics of it.
    // Self-intersection and fold repair are off; the minimum good angle is kDefaultMinGoodAngle.
    explicit MeshRepair(CompactMesh& mesh);
    // Shares the characteristics; copies the switches, the angle and the remembered strip.
    MeshRepair(MeshRepair const&) = default;
    MeshRepair& operator=(MeshRepair const&) = delete;
    ~MeshRepair() = default;

    vx::Reference<MeshCharacteristics> getCharacteristics() const { return m_characteristics; }
    // Replaces the characteristics by those given (the reference moves in). Refused (false, nothing
    // changed) for a null reference or characteristics of another mesh.
    bool setCharacteristics(vx::Reference<MeshCharacteristics> characteristics);

    // The default minimum good angle, in degrees like every angle of this class: only edges folded
    // almost completely back onto themselves (a dihedral angle of about 1.57 degrees or less) count
    // as folds, so right-angled edges of boxes and CAD parts are never taken for folds. (The value
    // is that of pi / 2, but it is a number of degrees, not a right angle.)
    static constexpr double kDefaultMinGoodAngle = 1.5707963267948966;

    // The dihedral angle, in degrees, at or below which an edge counts as a sharp fold.
    void setMinGoodAngle(double angle) { m_minGoodAngle = angle; }
    double getMinGoodAngle() const { return m_minGoodAngle; }
    // Switches fold repair on or off; switching it off forgets the cached dihedral test.
    void checkGoodAngles(bool on);
    // Switches self-intersection repair on or off; switching it off forgets the cached test. The
    // repair deletes both triangles of every crossing pair, which leaves holes where the surface
    // crossed itself.
    void checkSelfIntersection(bool on);

    // Whether any test that takes part fails.
    bool needsRepair();
    // Whether a step can still do something: some test that takes part fails, and it is not only a
    // winding that one orientation attempt could not fix and whose region cannot be deleted.
    bool canRepair();
    // An orientation attempt has failed and the mesh is still not oriented.
    bool hasMobiusStrip();
    // The region left by the failed orientation holds at least one triangle and not all of them.
    bool isMobiusStripRemovable() const;
    // The region left by the failed orientation (empty when none, or when it covered the mesh).
    BitVector const& getMobiusStrip() const { return m_mobiusStrip; }
    // Replaces the mesh's selections by the region: its triangles and all their corners.
    void selectMobiusStrip();

    // One step when canRepair(); returns whether it changed the mesh (false when nothing could be
    // done, and when the orientation attempt failed).
    bool repairOnce();
    // Steps while canRepair() holds and steps make progress. Returns whether any step changed the
    // mesh; stores through `repaired`, when given, whether no repair is needed any more.
    bool repairAll(bool* repaired = nullptr);

  private:
    enum class Outcome { Changed, OrientationFailed, Nothing };
    Outcome step();
    bool deleteTriangles(BitVector const& triangles);

    CompactMesh& m_mesh;
    vx::Reference<MeshCharacteristics> m_characteristics;
    bool m_goodAnglesEnabled = false;
    double m_minGoodAngle = kDefaultMinGoodAngle;
    bool m_selfIntersectionEnabled = false;
    bool m_orientationTried = false;
    BitVector m_mobiusStrip;
};

} // namespace vxGeom
