/*
 * Cuts the selected part of a triangle mesh by way of a half-edge copy. A short-lived object
 * extracts the copy, carries the curve locations onto it, builds and trims a network from them,
 * cuts along it and merges the outcome back. The order matters: each failure returns before the
 * merge, the step that writes to the input mesh.
 */
#include "formwork/editing/CompactMeshCut.h"

#include "bedrock/Signals.h"
#include "formwork/editing/MeshConvertRep.h"
#include "formwork/editing/MeshCurveTopology.h"

namespace vxGeom {

namespace {

// The operation object: the region's half-edge copy and the tolerance.
class CompactMeshCut {
  public:
    CompactMeshCut(CompactMesh& mesh, MeshAdjTris const& adjacency, double tolerance)
        : m_rep(mesh, adjacency), m_mesh(&mesh), m_tolerance(tolerance) {}

    CompactMeshCutResult run(std::deque<std::deque<MeshCoord>> const& curves);

  private:
    void removeVertex(TopoMeshVertex v) { m_rep.removeVertex(v); }

    MeshModifyRep m_rep;
    CompactMesh* m_mesh;
    double m_tolerance;
};

CompactMeshCutResult CompactMeshCut::run(std::deque<std::deque<MeshCoord>> const& curves) {
    CompactMeshCutResult result;
    TopoMesh& topo = m_rep.extract();

    // Pieces of all curves gather in this one list, so the topology below is built from them
    // together.
    MeshCurveTopology::CurveList network;
    std::deque<TopoMeshCoord> coords;
    for (std::deque<MeshCoord> const& curve : curves) {
        coords.clear();
        for (MeshCoord const& c : curve) {
            TopoMeshCoord const carried = m_rep.copy(c);
            if (!carried.face) {
                // A location off the region would become a point on nothing.
                result.setError(CompactMeshCutResult::eNothingToCut, c.evaluate(*m_mesh));
                return result;
            }
            coords.push_back(carried);
        }
        MeshCurveTopology::convert(network, coords, m_tolerance);
    }
    MeshCurveTopology::extend(network, m_tolerance);
    MeshCurveTopology topology(topo, network, m_tolerance);
    topology.trimInteriorEndPoints();
    // Tested after trimming, because trimming can remove the last points of a network that had
    // some.
    if (topology.getIPoints().empty()) {
        result.setError(CompactMeshCutResult::eNoIntersection);
        return result;
    }

    // While cutting, vertices reported through this signal go to m_rep, which keeps its own
    // records in step with topo before the merge.
    vxRTB::SignalArg<TopoMeshVertex> removed;
    removed.addCallback(
        new vxRTB::FunctionArgMember<CompactMeshCut, TopoMeshVertex>(this, &CompactMeshCut::removeVertex));
    TopoMeshCutResult const cut = meshCut(topo, topology, &removed);
    if (!cut) {
        result.setError(cut.getStatus(), cut.getProblemPoint().evaluate());
        return result;
    }
    // topo refers to the mesh held by m_rep, so the merge picks up the cut made through it.
    m_rep.merge();
    return result;
}

} // namespace

CompactMeshCutResult meshCut(CompactMesh& mesh, MeshAdjTris const& adjacency,
                             std::deque<std::deque<MeshCoord>> const& curves, double tolerance) {
    return CompactMeshCut(mesh, adjacency, tolerance).run(curves);
}

} // namespace vxGeom
