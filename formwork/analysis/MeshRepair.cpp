/*
 * Mends a mesh by asking its validity tests in a fixed order and acting on the first one that
 * fails, one change at a time. The decision whether a step is worthwhile and the step itself read
 * the same cached test results, which are dropped after each change so that the next round tests
 * the altered mesh. An orientation attempt spans two steps: a failure leaves a remembered region,
 * and the following step deletes it and clears the way for another attempt.
 */
#include "formwork/analysis/MeshRepair.h"

#include <utility>

#include "formwork/analysis/MeshDeleteSelected.h"
#include "formwork/analysis/MeshDuplicateTris.h"
#include "formwork/analysis/MeshManifold.h"
#include "formwork/analysis/MeshOrient.h"

namespace vxGeom {

MeshRepair::MeshRepair(CompactMesh& mesh) : m_mesh(mesh), m_characteristics(new MeshCharacteristics(mesh)) {}

bool MeshRepair::setCharacteristics(vx::Reference<MeshCharacteristics> characteristics) {
    // The test results name triangles by index, so results from another mesh would make the steps
    // delete unrelated triangles.
    if (!characteristics || &characteristics->getMesh() != &m_mesh) return false;
    m_characteristics = std::move(characteristics);
    return true;
}

void MeshRepair::checkGoodAngles(bool on) {
    m_goodAnglesEnabled = on;
    if (!on) m_characteristics->reset(MeshCharacteristics::GoodAngles);
}

void MeshRepair::checkSelfIntersection(bool on) {
    m_selfIntersectionEnabled = on;
    if (!on) m_characteristics->reset(MeshCharacteristics::NonIntersecting);
}

// The tests stop at the first failure, so later ones run only when the earlier ones pass, and the
// two optional ones only when switched on.
bool MeshRepair::needsRepair() {
    MeshCharacteristics& c = *m_characteristics;
    return !c.checkGoodTriangles() || !c.checkManifold() || !c.checkOriented() ||
           (m_selfIntersectionEnabled && !c.checkNonIntersecting()) ||
           (m_goodAnglesEnabled && !c.checkGoodAngles(m_minGoodAngle));
}

// Bad triangles and non-manifold parts always count as repairable, even if a step then finds
// nothing to change. Winding that is wrong counts until an attempt has failed; after that it
// depends on the remembered region.
bool MeshRepair::canRepair() {
    MeshCharacteristics& c = *m_characteristics;
    if (!c.checkGoodTriangles() || !c.checkManifold()) return true;
    if (c.checkOriented()) {
        if (m_selfIntersectionEnabled && !c.checkNonIntersecting()) return true;
        return m_goodAnglesEnabled && !c.checkGoodAngles(m_minGoodAngle);
    }
    return m_orientationTried ? isMobiusStripRemovable() : true;
}

bool MeshRepair::hasMobiusStrip() { return m_orientationTried && !m_characteristics->checkOriented(); }

bool MeshRepair::isMobiusStripRemovable() const {
    int const n = m_mobiusStrip.count();
    return n > 0 && n < m_mesh.getNumTriangles();
}

void MeshRepair::selectMobiusStrip() {
    m_mesh.clearSelection();
    // Works on a copy because the remembered region is still needed by the step that deletes it.
    // The resize makes an empty region into a full-length selection with nothing selected.
    BitVector strip(m_mobiusStrip);
    strip.resize(m_mesh.getNumTriangles());
    m_mesh.getSelectedTriangles().swap(strip);
    meshSelectVerticesFromTriangles(m_mesh);
}

bool MeshRepair::deleteTriangles(BitVector const& triangles) {
    int const before = m_mesh.getNumTriangles();
    meshDeleteTriangles(m_mesh, triangles);
    return m_mesh.getNumTriangles() != before;
}

// Performs the first repair that applies. The branches follow the order of needsRepair(), and each
// one uses the result of the test that has just failed.
MeshRepair::Outcome MeshRepair::step() {
    MeshCharacteristics& c = *m_characteristics;
    bool changed = false;
    if (!c.checkGoodTriangles()) {
        vx::Reference<MeshAdjTris> const adjacency = c.getCache().getAdjTris(m_mesh);
        int const before = m_mesh.getNumTriangles();
        meshRemoveDuplicateTris(m_mesh, *adjacency, c.getDuplicateTrisResult());
        changed = m_mesh.getNumTriangles() != before;
    } else if (!c.checkManifold()) {
        vx::Reference<MeshAdjTris> const adjacency = c.getCache().getAdjTris(m_mesh);
        int const vertices = m_mesh.getNumVertices(), triangles = m_mesh.getNumTriangles();
        meshMakeManifold(m_mesh, *adjacency, c.getManifoldResult());
        // A split adds vertices and a deletion removes triangles, so both counts are compared.
        changed = m_mesh.getNumVertices() != vertices || m_mesh.getNumTriangles() != triangles;
    } else if (!c.checkOriented()) {
        if (m_orientationTried) {
            if (!isMobiusStripRemovable()) return Outcome::Nothing;
            // The region is taken out before the deletion, since its indices mean nothing once the
            // triangles are renumbered. Clearing the flag allows a fresh attempt on what remains.
            BitVector const strip = std::move(m_mobiusStrip);
            m_mobiusStrip = BitVector();
            m_orientationTried = false;
            changed = deleteTriangles(strip);
        } else {
            vx::Reference<MeshAdjTris> const adjacency = c.getCache().getAdjTris(m_mesh);
            MeshOrient orient(m_mesh, *adjacency);
            m_orientationTried = true;
            if (!orient.orient()) {
                // The mesh is as it was; remember the region around the conflict for the next step.
                m_mobiusStrip = orient.getAffectedTriangles();
                // Deleting a region that covers the mesh would leave nothing, so it is forgotten;
                // canRepair() then answers false and the loop in repairAll() ends.
                if (m_mobiusStrip.count() >= m_mesh.getNumTriangles()) m_mobiusStrip = BitVector();
                // The mesh is unchanged, so the cached tests stay valid. The separate outcome lets
                // repairAll() go on to the deletion without counting this step as a change.
                return Outcome::OrientationFailed;
            }
            changed = true;
        }
    } else if (m_selfIntersectionEnabled && !c.checkNonIntersecting()) {
        BitVector const crossing = c.getIntersectingTriangles();
        changed = deleteTriangles(crossing);
    } else if (m_goodAnglesEnabled && !c.checkGoodAngles(m_minGoodAngle)) {
        vx::Reference<MeshAdjTris> const adjacency = c.getCache().getAdjTris(m_mesh);
        vx::vector<int> folded;
        c.getGoodAnglesResult().getAdjacentTriangles(m_mesh, *adjacency, folded);
        BitVector bits(m_mesh.getNumTriangles());
        // A triangle listed for more than one fold simply sets the same bit again.
        for (int t : folded) bits.setBit(t);
        changed = deleteTriangles(bits);
    }
    if (!changed) return Outcome::Nothing;
    c.reset(MeshCharacteristics::AllTests);
    return Outcome::Changed;
}

bool MeshRepair::repairOnce() { return canRepair() && step() == Outcome::Changed; }

bool MeshRepair::repairAll(bool* repaired) {
    bool any = false;
    while (canRepair()) {
        Outcome const outcome = step();
        // A step without effect would meet the same failure again, so stopping here prevents an
        // endless loop.
        if (outcome == Outcome::Nothing) break;
        any = any || outcome == Outcome::Changed;
    }
    if (repaired) *repaired = !needsRepair();
    return any;
}

} // namespace vxGeom
