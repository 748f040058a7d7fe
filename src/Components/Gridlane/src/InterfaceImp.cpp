#include "InterfaceImp.h"

#include <utility>

#include "InputAssembly.h"

namespace Gridlane {
// The interfaces of the later pipeline pieces own nothing themselves; their destructors are here.
MSC::~MSC() = default;
vxGeom::TopoMeshVertex MSC::nodeVertex(MSCNode const*) const { return {}; }
void MSC::cellNodes(int, vx::vector<MSCNode const*>& out) const { out.clear(); }
void MSC::cellArcs(int, vx::vector<MSCArc const*>& out) const { out.clear(); }
vx::vector<vxGeom::TopoMeshVertex> const& MSC::cellVertices(int) const {
    static vx::vector<vxGeom::TopoMeshVertex> const none;
    return none;
}
vx::vector<vxGeom::TopoMeshVertex> const& MSC::arcVertices(MSCArc const*) const {
    static vx::vector<vxGeom::TopoMeshVertex> const none;
    return none;
}
PatchLayout::~PatchLayout() = default;
ParameterizationSteps::~ParameterizationSteps() = default;

bool ParameterizationSteps::nodePositions(PatchLayout const&, vx::vector<vxLinear::Point>&) const { return false; }
bool ParameterizationSteps::nodeVertices(PatchLayout const&, vx::vector<vxGeom::TopoMeshVertex>&) const { return false; }
} // namespace Gridlane

InterfaceImp::InterfaceImp() : hooks(builtInStageHooks()), phases(PhaseTable::standard()) {
    modelName[0] = '\0';
    if (hooks.createParameterization) parameterization = hooks.createParameterization(this);
}

InterfaceImp::~InterfaceImp() {
    delete parameterization;
    parameterization = nullptr;
    delete complex; // frees its quasi-dual too
    complex = nullptr;
    delete layout;
    layout = nullptr;
    destroyWorkingMesh(mesh); // the vertices' origin lists first, then the mesh
}

void InterfaceImp::buildInputMesh() {
    if (mesh) return;
    AssembledInputMesh built;
    // A refused input is logged by the assembly and leaves the arrays as they were; the caller
    // sees the missing mesh.
    if (!assembleInputMesh(vertices, vertexMarked, faces, bounds, built)) return;
    characteristicSize = built.characteristicSize;
    bounds = built.bounds; // the stages scale with the used vertices' box
    compactionMap = std::move(built.inputToWorking);
    mesh = built.mesh.release();
    numAssembledVertices = mesh->numVertices();
    firstAssembledSerial = numAssembledVertices > 0 ? mesh->firstVertex().serial() : 0;
}
