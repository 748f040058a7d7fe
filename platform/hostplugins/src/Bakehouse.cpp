/*
 * Registers the Mapping class and supplies base versions of its preparation and cleanup that just
 * log the call.
 */
#include "hostplugins/Bakehouse.h"

#include "hostplugins/CallLog.h"

namespace bakehousemodules {

namespace {

// The null factory makes the class abstract: CanCreate answers false.
kelvane::ClassDesc const mappingClass(kelvane::TreeNode::StaticClass(), kelvane::TreeNode::StaticClass(), "Mapping",
                                      "Mapping", nullptr, 0, 0);

}  // namespace

void TargetLocation::Fill(kelvane::Mesh* mesh, std::uint32_t face, float x, float y, float weight) {
    SurfacePoint::Fill(mesh, face, x, y);
    m_weight = weight;
}

kelvane::ClassDesc const* Mapping::StaticClass() { return &mappingClass; }
kelvane::ClassDesc const* Mapping::RuntimeClass() const { return StaticClass(); }

// Logs the runtime class, so a derived mapping that overrides RuntimeClass appears under its own
// name.
void Mapping::Prepare() { hostplugins::CallLog() << "Mapping::Prepare " + RuntimeClass()->Name(); }
void Mapping::CleanUp() { hostplugins::CallLog() << "Mapping::CleanUp " + RuntimeClass()->Name(); }

}  // namespace bakehousemodules
