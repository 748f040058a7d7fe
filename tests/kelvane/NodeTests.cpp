// Nodes, attributes, connections, events, tree nodes and streams of the framework.
#include <gtest/gtest.h>

#include "kelvane_support/KelvaneTestSupport.h"

using namespace kelvane;

namespace {

// Records every event its attributes deliver.
class Listener : public TreeNode {
  public:
    // The recorded ID is that of the listener's own attribute, not of the source that caused the
    // event.
    void OnNodeEvent(Attribute& a, int type) override { events.push_back(a.ID()); }
    std::vector<QString> events;
    AttributeInstance<int> Count{this, "Count", 0};
    AttributePointer<Geometry> Target{this, "Target"};
    EventGate Gate{this, "Gate"};
};

}  // namespace

TEST(Matrix, RowVectorsAndProductOrder) {
    // Exchanging rows 1 and 2 with a sign: [x, y, z] * M = (x, -z, y) only for row vectors.
    Matrix m;
    // Only four entries are written, so the rest must come from a default matrix that is the
    // identity. Row 1 becomes (0, 0, 1) and row 2 (0, -1, 0), which sends (1, 2, 3) to (1, -3, 2).
    m(1, 1) = 0, m(2, 2) = 0, m(1, 2) = 1, m(2, 1) = -1;
    EXPECT_EQ(m.Transform({1, 2, 3}, 1), Vector(1, -3, 2));
    // A product applies its left factor first.
    Matrix const t = Matrix::Translation({10, 0, 0});
    EXPECT_EQ((t * m).Transform({0, 0, 0}, 1), Vector(10, 0, 0));
    // Here m acts first and turns (0, 1, 0) into (0, 0, 1); the translation then adds 10 to x.
    EXPECT_EQ((m * t).Transform({0, 1, 0}, 1), Vector(10, 0, 1));
    // w = 0 ignores the translation; the inverse undoes the product.
    EXPECT_EQ(t.Transform({1, 1, 1}, 0), Vector(1, 1, 1));
    Matrix const both = m * t;
    EXPECT_EQ((both * both.Inverse()).Transform({4, 5, 6}, 1), Vector(4, 5, 6));
    Matrix singular = Matrix::Scaling({1, 0, 1});
    // A zero scale on y cannot be inverted. Invert reports that and leaves the matrix as it was,
    // so no half-computed values remain.
    EXPECT_FALSE(singular.Invert());
    EXPECT_EQ(singular, Matrix::Scaling({1, 0, 1}));
}

TEST(Attributes, ConnectedAttributesFollowTheirSourceAndHearItsEvents) {
    Listener source, follower;
    ASSERT_TRUE(follower.Count.Connect(&source.Count, false));
    source.Count.SetValue(7);
    EXPECT_EQ(follower.Count.Value(), 7);
    // A single entry means that the new value was announced once and that connecting with false
    // announced nothing.
    EXPECT_EQ(follower.events, std::vector<QString>{"Count"});
    // Setting the follower sets the source.
    follower.Count.SetValue(9);
    EXPECT_EQ(source.Count.Value(), 9);
    // Gates: firing the source reaches the follower's owner; a value attribute cannot follow a gate.
    ASSERT_TRUE(follower.Gate.Connect(&source.Gate, false));
    follower.events.clear();
    source.Gate.Fire();
    EXPECT_EQ(follower.events, std::vector<QString>{"Gate"});
    EXPECT_FALSE(follower.Count.Connect(&source.Gate));
    // No loops.
    EXPECT_FALSE(source.Count.Connect(&follower.Count));
}

TEST(Attributes, PointersTellDirectFromConnectedAndClearWhenTheNodeDies) {
    Listener owner, other;
    // The attribute only points at the geometry and does not own it, so the test deletes it
    // itself.
    auto* g = new Geometry;
    owner.Target.SetValue(g);
    EXPECT_TRUE(owner.Target.PointsDirectly());
    ASSERT_TRUE(other.Target.Connect(&owner.Target, false));
    // The follower sees the same node through its link, so it has a value without pointing
    // directly.
    EXPECT_FALSE(other.Target.PointsDirectly());
    EXPECT_EQ(other.Target.Value(), g);
    owner.events.clear();
    other.events.clear();
    delete g;
    EXPECT_EQ(owner.Target.Value(), nullptr);
    EXPECT_EQ(other.Target.Value(), nullptr);
    // Both lists were emptied just before the delete, so each holder hears of the node's death
    // exactly once.
    EXPECT_EQ(owner.events, std::vector<QString>{"Target"});
    EXPECT_EQ(other.events, std::vector<QString>{"Target"});
}

TEST(Attributes, ALinkDiesWithEitherEnd) {
    auto source = std::make_unique<Listener>();
    auto follower = std::make_unique<Listener>();
    ASSERT_TRUE(follower->Gate.Connect(&source->Gate, false));
    follower.reset();
    // The dying follower must take itself off the source's target list, or the Fire below would
    // reach a destroyed attribute.
    EXPECT_TRUE(source->Gate.Targets().empty());
    source->Gate.Fire();  // nobody left to hear it

    follower = std::make_unique<Listener>();
    ASSERT_TRUE(follower->Count.Connect(&source->Count, false));
    source->Count.SetValue(5, false);
    source.reset();
    EXPECT_EQ(follower->Count.Source(), nullptr);
    // With the source gone the follower falls back on its own value, the 0 from its constructor,
    // and not the source's 5.
    EXPECT_EQ(follower->Count.Value(), 0);
}

TEST(Attributes, RunTimeAndStringAttributes) {
    Node n;
    n.SetAttributeValue("isptexdisabled", "true");
    EXPECT_EQ(n.AttributeValue("isptexdisabled"), "true");
    // AddAttribute returns a general attribute, so the cast also checks that attributeInt produced
    // an int instance.
    auto* version = dynamic_cast<AttributeInstance<int>*>(n.AddAttribute("Version", attributeInt));
    ASSERT_NE(version, nullptr);
    // A name already in use gives null, not the existing attribute, so callers must check the
    // result.
    EXPECT_EQ(n.AddAttribute("Version", attributeInt), nullptr);
    EXPECT_FALSE(version->SetValueFromString("seven"));
    EXPECT_TRUE(version->SetValueFromString("7"));
    EXPECT_EQ(n.AttributeValue("Version"), "7");
    EXPECT_EQ(n.AttributeValue("missing"), "");
}

TEST(TreeNodes, OwnershipOrderAndLookupByClass) {
    auto root = std::make_unique<TreeNode>();
    auto* a = new Geometry;
    auto* b = new KelvaneCurve;
    auto* c = new Geometry;
    root->AddChild(a, false);
    root->AddChild(b, false);
    root->AddChild(c, false);
    // The index counts only children of the asked class: in a, b, c the curve b is skipped and c
    // is number 1.
    EXPECT_EQ(root->ChildByClass(Geometry::StaticClass(), 1), c);
    EXPECT_EQ(root->ChildByClass(Geometry::StaticClass(), 2), nullptr);
    EXPECT_TRUE(root->MoveChild(c, a));
    // MoveChild puts c directly behind a, so the order is now a, c, b.
    EXPECT_EQ(root->Child(1), c);
    // Passing true makes the missing child and attaches it to the root.
    TreeNode* made = root->ChildByClass(SelectionSet::StaticClass(), true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Parent(), root.get());
    EXPECT_EQ(root->DeleteChildByClass(Geometry::StaticClass()), 2);
    // The call above destroyed a and c, so neither pointer may be used from here on; b and the new
    // selection set remain.
    EXPECT_EQ(root->ChildCount(), 2);
    // A child deleted directly has to detach itself, otherwise the root would later delete it a
    // second time.
    delete b;  // leaves its parent
    EXPECT_EQ(root->ChildCount(), 1);
}

TEST(Streams, RoundTripAndTruncation) {
    Geometry g;
    g.SetStringID("plane");
    g.SetAttributeValue("isptexdisabled", "true");
    Stream out;
    out.WriteInt(-5);
    out << QString("Tiling plane");
    out.WriteNode(&g);
    out.WriteNode(nullptr);
    g.Serialize(out);

    Stream in(out.Bytes());
    EXPECT_EQ(in.ReadInt(), -5);
    QString text;
    in >> text;
    EXPECT_EQ(text, "Tiling plane");
    // WriteNode stores a reference and not the contents, so the very same node comes back;
    // Serialize is what writes the contents.
    EXPECT_EQ(in.ReadNode(), &g);
    EXPECT_EQ(in.ReadNode(), nullptr);
    Geometry copy;
    copy.Serialize(in);
    EXPECT_EQ(copy.StringID(), "plane");
    EXPECT_EQ(copy.AttributeValue("isptexdisabled"), "true");
    EXPECT_FALSE(in.Failed());
    // Nothing left over shows that the copy read exactly as much as the original wrote.
    EXPECT_EQ(in.BytesLeft(), 0);
    // Reading past the end yields 0, which is also a valid value, so only Failed tells the two
    // apart.
    EXPECT_EQ(in.ReadInt(), 0);
    EXPECT_TRUE(in.Failed());

    // A text whose length runs past the end fails instead of reading on.
    Stream bad;
    // The lone integer is taken as the length of a text, with none of its 1000 units following.
    bad.WriteInt(1000);
    Stream badIn(bad.Bytes());
    badIn >> text;
    EXPECT_TRUE(badIn.Failed());
    // The variable still held "Tiling plane", so a failed read has to clear it and not leave the
    // old text.
    EXPECT_TRUE(text.isEmpty());
}

TEST(Streams, NodePointersToDeadNodesReadAsNone) {
    auto* g = new Geometry;
    Stream out;
    out.WriteNode(g);
    delete g;
    Stream in(out.Bytes());
    // The node died after it was written, so the reader has to find out whether it still exists
    // before handing out a pointer.
    EXPECT_EQ(in.ReadNode(), nullptr);
}

TEST(Streams, ClassVersionsDefaultToTheDescriptors) {
    ClassDesc const desc(Node::StaticClass(), Node::StaticClass(), "Versioned", "Versioned", nullptr, 0, 2);
    Stream s;
    EXPECT_EQ(s.ClassVersion(&desc), 2);
    // An explicit 0 must count as set and not fall back to the descriptor's 2.
    s.SetClassVersion(&desc, 0);
    EXPECT_EQ(s.ClassVersion(&desc), 0);
    EXPECT_EQ(ClassDesc::Find("Versioned"), &desc);
}

TEST(Nodes, DuplicateCopiesTheStoredFormAndNodesAreListed) {
    Application kernel;
    Geometry* g = kelvanetest::addGrid(*kernel.Scene(), 2);
    SubdivisionLevel* level = g->BaseLevel();
    level->SetStringID("base");
    // The caller owns the duplicate, hence the unique_ptr.
    std::unique_ptr<Node> copy(level->Duplicate());
    auto* dup = dynamic_cast<SubdivisionLevel*>(copy.get());
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->StringID(), "base");
    EXPECT_EQ(dup->VertexCount(), 9);
    EXPECT_EQ(dup->FaceCount(), 4);
    EXPECT_EQ(dup->VertexPosition(8), Vector(2, 2, 0));
    // Face 3 is row 1, column 1 of the grid, and its corner 2 is vertex (1 + 1) * 3 + 1 + 1 = 8.
    EXPECT_EQ(dup->GetTopology().QuadIndex(3, 2), 8u);
    bool found = false;
    for (Node* n = Node::First(); n; n = n->Next()) found = found || n == dup;
    EXPECT_TRUE(found);
    EXPECT_EQ(Node::ByKernelID(dup->KernelID()), dup);
}
