/*
 * Registers the UV generator node as a class that can be created by its descriptor, and stores its
 * settings.
 */
#include "hostplugins/Seamfree.h"

namespace seamfree {

namespace {

kelvane::ClassDesc const uvGeneratorClass(kelvane::TreeNode::StaticClass(), kelvane::TreeNode::StaticClass(),
                                          "UVGeneratorNode", "UV Generator", &kelvane::CreateNodes<UVGeneratorNode>, 0, 0);

}  // namespace

kelvane::ClassDesc const* UVGeneratorNode::StaticClass() { return &uvGeneratorClass; }
kelvane::ClassDesc const* UVGeneratorNode::RuntimeClass() const { return StaticClass(); }

void UVGeneratorNode::Serialize(kelvane::Stream& s) {
    TreeNode::Serialize(s);
    // Loading and storing share this order, so changing it would make existing data unreadable.
    s.TransferValue(m_method);
    s.TransferValue(m_islands);
    if (s.IsStoring()) s << m_seams;
    else s >> m_seams;
}

}  // namespace seamfree
