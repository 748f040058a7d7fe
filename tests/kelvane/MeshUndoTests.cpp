// Meshes, subdivision levels, layers, mesh changes and the undo history with operations.
#include <gtest/gtest.h>

#include "kelvane_support/KelvaneTestSupport.h"

using namespace kelvane;

namespace {

// Hears a mesh's change gate and remembers what the scene said about undo at that moment.
class ChangeListener : public Node {
  public:
    // Making the mesh's gate the source of Modified is what routes each of its firings into
    // OnNodeEvent below.
    explicit ChangeListener(Mesh* mesh) { Modified.Connect(&mesh->MeshChanged, false); }
    void OnNodeEvent(Attribute& a, int type) override {
        if (&a != &Modified) return;
        // The flag is read before the reaction runs, so a nested change started by the reaction
        // appends its own entry after this one.
        undoFlags.push_back(Kernel()->Scene()->AttributeValue("undoinprogress"));
        if (reaction) reaction();
    }
    EventGate Modified{this, "Modified"};
    std::vector<QString> undoFlags;
    std::function<void()> reaction;
};

// Moves vertex v by d as one undoable step. The vertex is added to the change before it is moved,
// and Finish closes the change; its first argument decides whether the step enters the undo
// history.
void moveVertex(Mesh& mesh, std::uint32_t v, Vector const& d) {
    MeshChange* change = mesh.StartChange();
    change->Add(v, 0);
    mesh.AddVertexPosition(v, d);
    change->Finish(true, true);
}

// Hides or shows a geometry found by string ID; the stored form says which to do next.
class ToggleOperation : public Operation {
  public:
    static ClassDesc const* StaticClass();
    ClassDesc const* RuntimeClass() const override { return StaticClass(); }
    bool Execute() override {
        ++s_executions;
        Scene* scene = Kernel()->Scene();
        for (int i = 0; i < scene->GeometryCount(); ++i)
            if (scene->GetGeometry(i)->StringID() == target) scene->GetGeometry(i)->SetVisible(!hide);
        // Flipping the flag after each run makes the operation its own inverse: a run with hide
        // true hides the target and leaves false behind, so the next run shows it again.
        hide = !hide;
        return true;
    }
    // One function serves both directions, so hide and target must keep the same order when stored
    // and when read.
    void Serialize(Stream& s) override {
        s.TransferValue(hide);
        if (s.IsStoring()) s << target;
        else s >> target;
    }
    bool hide = true;
    QString target;
    // Static because undo and redo run on freshly created operations; a counter in the object
    // would be lost with each of them.
    static int s_executions;
};
int ToggleOperation::s_executions = 0;
// The descriptor carries the factory through which an operation can be created again from its
// class alone.
ClassDesc const toggleDesc(Operation::StaticClass(), Operation::StaticClass(), "ToggleOperation", "Toggle",
                           &CreateNodes<ToggleOperation>, 0, 0);
ClassDesc const* ToggleOperation::StaticClass() { return &toggleDesc; }

}  // namespace

TEST(MeshChanges, UndoAndRedoRestoreBitExactAndFlagTheScene) {
    Application kernel;
    Geometry* g = kelvanetest::addGrid(*kernel.Scene(), 3, 0.1f);
    SubdivisionLevel* level = g->BaseLevel();
    std::vector<Vector> const start = [&] {
        std::vector<Vector> p;
        for (int v = 0; v < level->VertexCount(); ++v) p.push_back(level->VertexPosition(v));
        return p;
    }();
    ChangeListener listener(level);
    // Steps such as 0.1 and 0.3 have no exact binary form, so undoing by subtraction could leave a
    // rounding error in the comparison with start.
    moveVertex(*level, 5, {0.1f, 0.3f, 0.7f});
    moveVertex(*level, 6, {0.0f, 0.0f, 1.0f});
    Vector const moved5 = level->VertexPosition(5);
    EXPECT_EQ(kernel.UndoCount(), 2);

    EXPECT_EQ(kernel.Undo(), Result::Ok);
    EXPECT_EQ(kernel.Undo(), Result::Ok);
    // Only two steps were recorded; this third call changes nothing and, as the flag list below
    // shows, announces nothing.
    EXPECT_EQ(kernel.Undo(), Result::NothingToDo);
    for (int v = 0; v < level->VertexCount(); ++v) EXPECT_EQ(level->VertexPosition(v), start[v]) << v;
    // Redo starts with the step undone last, which is the older one: vertex 5 moves again while
    // vertex 6 stays at its start.
    EXPECT_EQ(kernel.Redo(), Result::Ok);
    EXPECT_EQ(level->VertexPosition(5), moved5);
    EXPECT_EQ(level->VertexPosition(6), start[6]);
    // Two edits give two "false" entries, then two undos and one redo give three "true" ones.
    EXPECT_EQ(listener.undoFlags, (std::vector<QString>{"false", "false", "true", "true", "true"}));
    EXPECT_EQ(kernel.Scene()->AttributeValue("undoinprogress"), "false");
}

TEST(MeshChanges, AChangeMadeWhileAnotherIsAnnouncedJoinsItsUndoStep) {
    Application kernel;
    Geometry* g = kelvanetest::addGrid(*kernel.Scene(), 2);
    SubdivisionLevel* level = g->BaseLevel();
    ChangeListener listener(level);
    bool reacting = false;
    listener.reaction = [&] {
        // Two guards: reacting stops the echo's own announcement from starting another echo
        // without end, and UndoInProgress keeps the listener from editing again while Undo or Redo
        // replays the old edits.
        if (reacting || kernel.UndoInProgress()) return;
        reacting = true;
        moveVertex(*level, 0, {0, 0, 5});  // the edit's echo
        reacting = false;
    };
    moveVertex(*level, 4, {0, 0, 1});
    EXPECT_EQ(level->VertexPosition(0), Vector(0, 0, 5));
    // The echo ran start to finish inside the outer Finish, yet the history holds a single step
    // that covers both vertices.
    EXPECT_EQ(kernel.UndoCount(), 1);
    kernel.Undo();
    EXPECT_EQ(level->VertexPosition(0), Vector(0, 0, 0));
    // With n = 2 a row has three vertices, so index 4 is row 1, column 1, which rests at (1, 1,
    // 0).
    EXPECT_EQ(level->VertexPosition(4), Vector(1, 1, 0));
    kernel.Redo();
    EXPECT_EQ(level->VertexPosition(0), Vector(0, 0, 5));
    EXPECT_EQ(level->VertexPosition(4), Vector(1, 1, 1));
}

TEST(MeshChanges, TheEchoOfAnUnrecordedChangeIsAStepOfItsOwn) {
    Application kernel;
    Geometry* g = kelvanetest::addGrid(*kernel.Scene(), 2);
    SubdivisionLevel* level = g->BaseLevel();
    moveVertex(*level, 8, {0, 0, 1});  // an earlier, unrelated step
    ChangeListener listener(level);
    bool reacting = false;
    listener.reaction = [&] {
        if (reacting || kernel.UndoInProgress()) return;
        reacting = true;
        moveVertex(*level, 0, {0, 0, 5});
        reacting = false;
    };
    MeshChange* change = level->StartChange();
    change->Add(4, 0);
    level->AddVertexPosition(4, {0, 0, 1});
    change->Finish(false, true);  // not undoable
    // The two steps are the move of vertex 8 and the echo. The echo has no recorded outer step to
    // join, and it must not slip into the older one either.
    EXPECT_EQ(kernel.UndoCount(), 2);
    kernel.Undo();
    EXPECT_EQ(level->VertexPosition(0), Vector(0, 0, 0));
    EXPECT_EQ(level->VertexPosition(8), Vector(2, 2, 1));  // the earlier step stays
    // The unrecorded move is outside the history, so vertex 4 keeps its z of 1 after the undo.
    EXPECT_EQ(level->VertexPosition(4), Vector(1, 1, 1));
}

TEST(MeshChanges, LayerEntriesAreUndoneToo) {
    Application kernel;
    Geometry* g = kelvanetest::addGrid(*kernel.Scene(), 2);
    SubdivisionLevel* level = g->BaseLevel();
    EXPECT_EQ(level->CurrentLayerData(), nullptr);
    // AddLayer's result goes straight in as the active index; for the first layer that is 0, as
    // the LayerData call below confirms.
    g->SetActiveLayer(g->AddLayer("Layer 1"));
    LayerMeshData* layer = level->CurrentLayerData();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer, g->LayerData(0, level));
    EXPECT_EQ(layer->Find(3, false), -1);

    MeshChange* change = level->StartChange();
    change->Add(3, 0);
    // With true, Find makes the missing entry and returns its index; with false it only looks and
    // answers -1.
    layer->SetEntry(layer->Find(3, true), 3, {1, 2, 3}, false);
    change->Finish(true, true);
    kernel.Undo();
    // Undo takes the entry away altogether instead of leaving one with a zero vector.
    EXPECT_EQ(layer->Find(3, false), -1);
    kernel.Redo();
    ASSERT_GE(layer->Find(3, false), 0);
    EXPECT_EQ(layer->EntryVector(layer->Find(3, false)), Vector(1, 2, 3));
    // An index of -1 means no active layer, which brings back the null layer data seen at the
    // start.
    g->SetActiveLayer(-1);
    EXPECT_EQ(level->CurrentLayerData(), nullptr);
}

TEST(Operations, UndoAndRedoRecreateTheOperationFromItsStoredForm) {
    Application kernel;
    Geometry* g = kelvanetest::addGrid(*kernel.Scene(), 1);
    g->SetStringID("cube");
    int const before = ToggleOperation::s_executions;
    {
        // The operation is gone before Undo is called, so the history cannot work through a
        // pointer to it and has to rebuild it from what Serialize wrote.
        ToggleOperation op;  // on the stack, as commands build them
        op.target = "cube";
        EXPECT_TRUE(kernel.DoOperation(&op, false));
    }
    EXPECT_FALSE(g->Visible());
    EXPECT_EQ(kernel.Undo(), Result::Ok);
    // The first run left hide false, so the recreated operation shows the geometry. Redo in turn
    // needs the flag as the undo run left it.
    EXPECT_TRUE(g->Visible());
    EXPECT_EQ(kernel.Redo(), Result::Ok);
    EXPECT_FALSE(g->Visible());
    // DoOperation, Undo and Redo run it once each. The difference is taken because the static
    // counter survives from earlier runs in the same process.
    EXPECT_EQ(ToggleOperation::s_executions - before, 3);
    EXPECT_EQ(kernel.UndoCount(), 1);
    int posted = 0;
    struct Counter : Node {
        int* n;
        EventGate gate{this, "g"};
        void OnNodeEvent(Attribute&, int) override { ++*n; }
    } counter;
    // The pointer is set before the gate is connected, since the handler writes through it on the
    // first event.
    counter.n = &posted;
    counter.gate.Connect(&kernel.PostUndoRedo(), false);
    kernel.Undo();
    EXPECT_EQ(posted, 1);
}

TEST(Subdivision, ChildrenOfABaseFaceAreConsecutiveAndNumberedByTheirDigit) {
    Application kernel;
    Geometry* g = kelvanetest::addGrid(*kernel.Scene(), 2, 2.0f);
    SubdivisionLevel* base = g->BaseLevel();
    SubdivisionLevel* l1 = base->Subdivide();
    ASSERT_NE(l1, nullptr);
    EXPECT_EQ(base->Subdivide(), nullptr);  // only the finest level subdivides
    SubdivisionLevel* l2 = l1->Subdivide();
    ASSERT_NE(l2, nullptr);
    EXPECT_EQ(g->LevelCount(), 3);
    EXPECT_EQ(l2->Index(), 2);
    EXPECT_EQ(l2->NextCoarser(), l1);
    // Each step splits a face into four: 4, 16, 64. The grid goes from 2 to 4 to 8 quads a side,
    // giving 5 * 5 = 25 and 9 * 9 = 81 vertices.
    EXPECT_EQ(l1->FaceCount(), 16);
    EXPECT_EQ(l2->FaceCount(), 64);
    EXPECT_EQ(l1->VertexCount(), 25);
    EXPECT_EQ(l2->VertexCount(), 81);
    // Old vertices keep their indices; child 4f + d of face f holds corner {0, 1, 3, 2}[d] of f.
    int const cornerOfDigit[4] = {0, 1, 3, 2};
    for (int f = 0; f < 4; ++f)
        for (int d = 0; d < 4; ++d)
            EXPECT_EQ(l1->GetTopology().QuadIndex(4 * f + d, 0), base->GetTopology().QuadIndex(f, cornerOfDigit[d]));
    // Face 3 (row 1, column 1) covers [2,4]^2; its 16 level-2 faces are 48..63 and stay inside.
    for (int f = 48; f < 64; ++f)
        for (int c = 0; c < 4; ++c) {
            // Applying 4f + d twice gives the range: face 3 has children 12 to 15, and theirs run
            // from 4 * 12 = 48 to 4 * 15 + 3 = 63.
            Vector const p = l2->VertexPosition(l2->GetTopology().QuadIndex(f, c));
            EXPECT_TRUE(p.x >= 2 && p.x <= 4 && p.y >= 2 && p.y <= 4) << f;
        }
    // A coarser level takes its vertices back from the finer one.
    l1->SetVertexPosition(4, {9, 9, 9});
    EXPECT_TRUE(base->Update(true));
    // Index 4 names the same vertex on both levels because subdivision keeps the old indices, so
    // base shows exactly what was set on l1.
    EXPECT_EQ(base->VertexPosition(4), Vector(9, 9, 9));
}
