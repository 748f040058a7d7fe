// What the framework offers for replacing geometries: undoable deletion that keeps the nodes alive,
// operations owned by the kernel, polygon fans and their subdivision, mirroring that reverses
// faces, subdivision settings, and the transformation node.
#include <gtest/gtest.h>

#include "kelvane/DeleteGeometryOperation.h"
#include "kelvane/GeometryProperty.h"
#include "kelvane/Group.h"
#include "kelvane/Kelvane.h"
#include "kelvane_support/KelvaneTestSupport.h"

using namespace kelvane;

namespace {

bool inScene(Scene& scene, TreeNode const* node) {
    for (; node; node = node->Parent())
        if (node == scene.RootNode()) return true;
    return false;
}

// One pentagon as a fan of three triangles, then a plain triangle.
SubdivisionLevel* fanLevel() {
    auto* level = new SubdivisionLevel;
    level->SetVertexCount(8);
    Vector const p[8] = {{0, 0, 0}, {2, 0, 0}, {3, 2, 0}, {1, 3, 0}, {-1, 2, 0}, {5, 0, 0}, {7, 0, 0}, {6, 2, 0}};
    for (std::uint32_t v = 0; v < 8; ++v) level->SetVertexPosition(v, p[v]);
    Topology& t = level->GetTopology();
    t.SetFaceCount(4);
    std::uint32_t const tris[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {5, 6, 7}};
    for (int f = 0; f < 4; ++f)
        for (int c = 0; c < 3; ++c) t.SetIndex(f, c, tris[f][c]);
    t.SetFakeTriangle(1, true);
    t.SetFakeTriangle(2, true);
    return level;
}

}  // namespace

TEST(GeometryDeletion, AlternatesDeleteAndRestoreKeepingNodesAlive) {
    Application kernel;
    Scene& scene = *kernel.Scene();
    Geometry* first = kelvanetest::addGrid(scene, 1);
    Geometry* g = kelvanetest::addGrid(scene, 1);
    Geometry* last = kelvanetest::addGrid(scene, 1);
    auto* curve = new KelvaneCurve;
    curve->SetGeometry(g);
    scene.AddCurve(curve, 0);
    scene.SetActiveGeometry(g);
    scene.SetSelected(g, true);

    auto* op = static_cast<DeleteGeometryOperation*>(kernel.CreateClassInstance(DeleteGeometryOperation::StaticClass()));
    ASSERT_TRUE(op->AddGeometry(g));
    EXPECT_FALSE(op->AddGeometry(g));  // kept once
    EXPECT_FALSE(op->AddGeometry(nullptr));
    EXPECT_EQ(op->GeometryCount(), 1);

    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(op->Execute());
        EXPECT_FALSE(inScene(scene, g));
        EXPECT_FALSE(inScene(scene, curve));  // the curve drawn on it goes with it
        EXPECT_EQ(g->Parent(), kernel.DeletedNodes());
        EXPECT_EQ(scene.GeometryCount(), 2);
        EXPECT_EQ(scene.ActiveGeometry(), nullptr);
        EXPECT_EQ(scene.SelectedGeometryCount(), 0);
        ASSERT_TRUE(op->Execute());
        ASSERT_EQ(scene.GeometryCount(), 3);
        EXPECT_EQ(scene.GetGeometry(0), first);  // back in its place
        EXPECT_EQ(scene.GetGeometry(1), g);
        EXPECT_EQ(scene.GetGeometry(2), last);
        EXPECT_EQ(scene.Curve(0), curve);
        EXPECT_EQ(scene.ActiveGeometry(), g);
    }

    // Re-created from its stored form, it goes on where the first one stopped.
    ASSERT_TRUE(op->Execute());
    Stream out;
    op->Serialize(out);
    DeleteGeometryOperation again;
    Stream in(out.Bytes());
    again.Serialize(in);
    EXPECT_FALSE(in.Failed());
    EXPECT_EQ(again.ExecutionCount(), 5);
    EXPECT_TRUE(again.Holds(g));
    ASSERT_TRUE(again.Execute());
    EXPECT_EQ(scene.GetGeometry(1), g);
    EXPECT_TRUE(inScene(scene, curve));

    // A damaged count fails the stream and leaves an empty list.
    Stream damaged;
    damaged.WriteInt(0);
    damaged.WriteInt(1000000);
    DeleteGeometryOperation broken;
    Stream bad(damaged.Bytes());
    broken.Serialize(bad);
    EXPECT_TRUE(bad.Failed());
    EXPECT_EQ(broken.GeometryCount(), 0);
    // The kernel destroys the operation it made; the deleted nodes die with it (LeakSanitizer).
}

TEST(GeometryDeletion, OperationsMadeByTheKernelAreItsOwn) {
    auto kernel = std::make_unique<Application>();
    Node* op = kernel->CreateClassInstance(DeleteGeometryOperation::StaticClass());
    Node* other = kernel->CreateClassInstance(DeleteGeometryOperation::StaticClass());
    std::uint32_t const id = op->KernelID();
    delete other;  // a caller may still destroy one early
    Node* node = kernel->CreateClassInstance(TreeNode::StaticClass());
    delete node;   // other objects are the caller's
    kernel.reset();
    EXPECT_EQ(Node::ByKernelID(id), nullptr);
}

TEST(Subdivision, PolygonFansGiveOneQuadPerCornerInCornerOrder) {
    Application kernel;
    auto* g = new Geometry;
    SubdivisionLevel* base = fanLevel();
    g->AddLevel(base, false);
    kernel.Scene()->AddGeometry(g, false);
    EXPECT_TRUE(base->GetTopology().HasPolygons());
    SubdivisionLevel* l1 = base->Subdivide(1, 2, 3, 4, 5, 6, 7);
    ASSERT_NE(l1, nullptr);
    ASSERT_EQ(l1->FaceCount(), 5 + 3);
    std::uint32_t const pentagon[5] = {0, 1, 2, 3, 4};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(l1->GetTopology().Index(k, 0), pentagon[k]);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(l1->GetTopology().Index(5 + k, 0), std::uint32_t(5 + k));
    // The pentagon's centre is shared by its five quads; the diagonals of the fan made no vertex.
    EXPECT_EQ(l1->GetTopology().Index(0, 2), l1->GetTopology().Index(4, 2));
    EXPECT_EQ(l1->VertexCount(), 8 + 5 + 3 + 2);  // corners, edge midpoints, centres
    // The settings land in bytes 2, 4, 5, 7, 8, 9, 6.
    std::uint8_t const* b = l1->Settings().bytes;
    EXPECT_EQ((std::vector<int>{b[2], b[4], b[5], b[7], b[8], b[9], b[6], b[0], b[1], b[3]}),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 0, 0, 0}));
}

TEST(Mirroring, NegativeDeterminantReversesEveryFaceKeepingCornerZero) {
    Application kernel;
    auto* g = new Geometry;
    SubdivisionLevel* base = fanLevel();
    base->GetTopology().SetFaceSelected(2, true);
    g->AddLevel(base, false);
    kernel.Scene()->AddGeometry(g, false);
    g->ApplyMatrix(Matrix::Scaling({-1, 1, 1}));
    Topology const& t = base->GetTopology();
    // The pentagon 0 1 2 3 4 becomes 0 4 3 2 1, still a fan from corner 0; the triangle 5 7 6.
    std::uint32_t const want[4][3] = {{0, 4, 3}, {0, 3, 2}, {0, 2, 1}, {5, 7, 6}};
    for (int f = 0; f < 4; ++f)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(t.Index(f, c), want[f][c]) << f << " " << c;
    EXPECT_FALSE(t.IsFakeTriangle(0));
    EXPECT_TRUE(t.IsFakeTriangle(1) && t.IsFakeTriangle(2));
    EXPECT_TRUE(t.IsFaceSelected(0));  // the selected triangle moved with its corners
    EXPECT_EQ(base->VertexPosition(1), Vector(-2, 0, 0));

    // A rotation keeps the faces as they are.
    Geometry* grid = kelvanetest::addGrid(*kernel.Scene(), 1);
    Matrix turn;
    turn(0, 0) = turn(1, 1) = 0;
    turn(0, 1) = 1;
    turn(1, 0) = -1;
    grid->ApplyMatrix(turn);
    EXPECT_EQ(grid->BaseLevel()->GetTopology().Index(0, 1), 1u);
}

TEST(Placement, TransformationNodeFollowsItsGeometryAndPlacesACopy) {
    Application kernel;
    Geometry* g = kelvanetest::addGrid(*kernel.Scene(), 1);
    g->SetName("Torso");
    g->SetActiveLayer(g->AddLayer("Wrinkles"));
    Transformation* t = GroupNode::Transformation(g);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(GroupNode::Transformation(g), t);
    EXPECT_EQ(g->LevelCount(), 1);  // not a level
    t->SetMatrix(Matrix::Translation({1, 2, 3}));
    EXPECT_EQ(g->Transformation(), Matrix::Translation({1, 2, 3}));

    auto* copy = new Geometry;
    copy->AddLevel(static_cast<SubdivisionLevel*>(g->BaseLevel()->Duplicate()), false);
    GeometryProperty::Read(*g).Write(*copy);
    auto* placed = static_cast<Transformation*>(t->Duplicate());
    EXPECT_EQ(placed->Placed(), nullptr);
    EXPECT_EQ(placed->Matrix(), Matrix::Translation({1, 2, 3}));
    GroupNode::AddToScene(*kernel.Scene(), copy, placed);
    EXPECT_EQ(copy->Transformation(), Matrix::Translation({1, 2, 3}));
    EXPECT_EQ(GroupNode::Transformation(copy), placed);
    EXPECT_EQ(kernel.Scene()->GeometryCount(), 2);
    EXPECT_EQ(copy->Name(), "Torso");
    ASSERT_EQ(copy->LayerCount(), 1);
    EXPECT_EQ(copy->LayerName(0), "Wrinkles");
    EXPECT_EQ(copy->ActiveLayerIndex(), 0);
    EXPECT_NE(copy->BaseLevel()->CurrentLayerData(), nullptr);
}
