// A small plug-in for the framework's loader tests: one node class, one menu item, and an
// initializer that counts its runs in the scene.
#include "kelvane/Kelvane.h"

namespace {

class SampleNode : public kelvane::TreeNode {
  public:
    static kelvane::ClassDesc const* StaticClass();
    kelvane::ClassDesc const* RuntimeClass() const override { return StaticClass(); }
};

// The descriptor ties the class name to its factory, which lets CreateClassInstance build the
// node, and gives the class version 3.
kelvane::ClassDesc const sampleDesc(kelvane::TreeNode::StaticClass(), kelvane::TreeNode::StaticClass(), "SampleNode",
                                    "Sample Node", &kelvane::CreateNodes<SampleNode>, 0, 3);
kelvane::ClassDesc const* SampleNode::StaticClass() { return &sampleDesc; }

// Runs when the menu item is chosen: makes a node through the kernel and hangs it under the
// scene's root.
void sampleCommand() {
    auto* node = static_cast<SampleNode*>(kelvane::Kernel()->CreateClassInstance(SampleNode::StaticClass()));
    kelvane::Kernel()->Scene()->RootNode()->AddChild(node, false);
    kelvane::Kernel()->Interface()->HUDMessageShow("sample", 1);
}

void initializeSample() {
    kelvane::Scene* scene = kelvane::Kernel()->Scene();
    // The count lives in the scene as text. Before the first run toInt finds no number and gives
    // 0, so that run stores "1".
    scene->SetAttributeValue("sampleinit", QString::number(scene->AttributeValue("sampleinit").toInt() + 1));
    int none = -1;
    kelvane::Kernel()->Interface()->AddCallbackMenuItem(kelvane::Interface::menuCreate, "", "Sample", &sampleCommand,
                                                        "Sample Item", none, none, false, 0);
}

// Constructing this static object as the library loads hands the framework the initializer to
// call.
kelvane::Plugin const samplePlugin("Sample", "Loader test plug-in", "Tests", "", __DATE__ " " __TIME__,
                                   &initializeSample);

}  // namespace
