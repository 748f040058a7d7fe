/*
 * Runs a flip as one re-executable command whose stored state decides what the next Execute does.
 * Mirror modes go through Flip once, then alternate between Undo and Redo, which swap originals
 * and copies by executing two delete operations. Between runs the swapped objects are known only
 * by string ID, so the order of renaming and deleting matters: an object must be in the scene to
 * be found. In-place modes skip that machinery and transform the targets directly. Serialize
 * carries state, matrix, deletions and names or targets from one execution to the next.
 */
#include "FlipOperation.h"

#include <QCoreApplication>

#include "FlipGeometry.h"
#include "kelvane/Group.h"

using namespace kelvane;

namespace {

QString tr(char const* text) { return QCoreApplication::translate("FlipOperation", text); }

bool modeInRange(int mode) { return mode >= 0 && mode <= 7; }
bool inPlaceMode(int mode) { return mode == 6 || mode == 7; }

// Every count in a stored form is followed by at least four bytes per item.
bool countFits(Stream& s, std::int32_t count) {
    // The product is taken in 64 bits, so a huge count cannot wrap past the test: 3 items need 12
    // bytes left, and 0x40000000 items need 4 GiB instead of wrapping to 0.
    if (count >= 0 && static_cast<std::int64_t>(count) * 4 <= s.BytesLeft()) return true;
    s.Fail();
    return false;
}

// M^-1 * T * M: the transformation that puts a copy mirrored in object space by M where the
// original, mirrored in world space by M, would be.
Matrix conjugated(Matrix const& t, Matrix const& m) { return m.Inverse() * t * m; }

DeleteGeometryOperation* makeDeleteOperation() {
    Application* kernel = Kernel();
    return kernel ? static_cast<DeleteGeometryOperation*>(kernel->CreateClassInstance(DeleteGeometryOperation::StaticClass()))
                  : nullptr;
}

// A name that finds no object is skipped, so one missing curve or geometry does not stop the rest
// of a swap.
void rename(QString const& from, QString const& to) {
    if (Node* node = FindNodeByStringID(from)) node->SetStringID(to);
}

}  // namespace

// Geometries are searched before curves and the first match wins, so callers free a name before
// giving it to another object. Only objects listed in the scene can be found.
Node* FindNodeByStringID(QString const& id) {
    Application* kernel = Kernel();
    if (!kernel) return nullptr;
    Scene const* scene = kernel->Scene();
    for (int i = 0; i < scene->GeometryCount(); ++i)
        if (scene->GetGeometry(i)->StringID() == id) return scene->GetGeometry(i);
    for (int i = 0; i < scene->CurveCount(); ++i)
        if (scene->Curve(i)->StringID() == id) return scene->Curve(i);
    return nullptr;
}

// Modes 6 and 7 leave the local flag off, which makes FlipInPlace adjust the transformation too.
// Without a kernel no delete operation is made, and Execute refuses to run.
FlipOperation::FlipOperation(int mode)
    : m_matrix(MatrixOfMode(mode)), m_local(mode >= 3 && mode <= 5), m_mode(mode),
      m_deleteOriginals(makeDeleteOperation()), m_deleteCopies(makeDeleteOperation()) {}

FlipOperation::~FlipOperation() = default;

Matrix FlipOperation::MatrixOfMode(int mode) {
    Matrix m;
    switch (mode) {
    case 0:
    case 3: m(0, 0) = -1.0f; break;
    case 1:
    case 4: m(1, 1) = -1.0f; break;
    case 2:
    case 5: m(2, 2) = -1.0f; break;
    case 6:
        // With row vectors this sends (x, y, z) to (x, -z, y), so (1, 2, 3) becomes (1, -3, 2);
        // mode 7 sends that back to (1, 2, 3).
        m(1, 1) = m(2, 2) = 0.0f;
        m(1, 2) = 1.0f;
        m(2, 1) = -1.0f;
        break;
    case 7:
        m(1, 1) = m(2, 2) = 0.0f;
        m(1, 2) = -1.0f;
        m(2, 1) = 1.0f;
        break;
    default: break;
    }
    return m;
}

Geometry* FlipOperation::Target(int i) const {
    return i >= 0 && i < TargetCount() ? static_cast<Geometry*>(m_targets[i].Get()) : nullptr;
}

DeleteGeometryOperation* FlipOperation::DeleteOriginals() const {
    return static_cast<DeleteGeometryOperation*>(m_deleteOriginals.Get());
}
DeleteGeometryOperation* FlipOperation::DeleteCopies() const {
    return static_cast<DeleteGeometryOperation*>(m_deleteCopies.Get());
}

bool FlipOperation::AcceptTarget(Geometry* geometry) {
    if (!geometry) return false;
    QString const id = geometry->StringID();
    if (id.endsWith("(flattened)") || id.startsWith("stencil canvas") || geometry->Locked()) return false;
    for (NodeLink const& t : m_targets)
        if (t.Get() == geometry) return false;
    m_targets.emplace_back(geometry);
    return true;
}

bool FlipOperation::CollectTargets() {
    m_targets.clear();
    Application* kernel = Kernel();
    if (!kernel) return false;
    Scene const* scene = kernel->Scene();
    for (int i = 0; i < scene->SelectedGeometryCount(); ++i) AcceptTarget(scene->SelectedGeometry(i));
    // The active geometry passes the same tests as a selected one, so a locked one leaves the list
    // empty.
    if (m_targets.empty() && scene->ActiveGeometry()) AcceptTarget(scene->ActiveGeometry());
    return !m_targets.empty();
}

bool FlipOperation::Execute() {
    if (!Kernel() || m_refused || !DeleteOriginals() || !DeleteCopies()) return false;
    if (inPlaceMode(m_mode)) {
        FlipInPlace();
        return true;
    }
    switch (m_state) {
    case stateNew: Flip(); break;
    case stateFlipped: Undo(); break;
    default: Redo(); break;
    }
    // A mirror matrix is its own inverse, so the value stays the same for these modes, and neither
    // Undo nor Redo reads it.
    m_matrix.Invert();
    Finish();
    return true;
}

void FlipOperation::FlipInPlace() {
    for (NodeLink const& link : m_targets) {
        auto* g = static_cast<Geometry*>(link.Get());
        if (!g) continue;
        g->ApplyMatrix(m_matrix);
        // The vertices already went through M, so the conjugated transformation gives p * M * M^-1
        // * T * M = p * T * M: the object turns as a whole in world space, wherever it was placed.
        if (!m_local) {
            kelvane::Transformation* t = GroupNode::Transformation(g);
            t->SetMatrix(conjugated(t->Matrix(), m_matrix));
        }
    }
    // The state never changes in these modes; the inverted matrix alone makes the next execution
    // turn the targets back.
    m_matrix.Invert();
    Finish();
}

void FlipOperation::Flip() {
    std::vector<FlipRenameRecord> records;
    for (NodeLink const& link : m_targets) {
        auto* target = static_cast<Geometry*>(link.Get());
        if (!target || !target->BaseLevel()) continue;
        Matrix const t = GroupNode::Transformation(target)->Matrix();
        // Records pile up over all targets; this index limits the curve update below to the curves
        // of the current one.
        std::size_t const firstRecord = records.size();
        Geometry* copy = BuildFlippedGeometry(target, m_matrix, records);
        if (!copy) continue;
        DeleteOriginals()->AddGeometry(target);
        if (m_local) continue;
        // For example, an original moved by 5 along X and flipped in mode 0 gives a copy moved by
        // -5 along X.
        GroupNode::Transformation(copy)->SetMatrix(conjugated(t, m_matrix));
        // The copy's curves took their world positions while it was still placed like the original.
        for (std::size_t r = firstRecord; r < records.size(); ++r)
            if (auto* curve = dynamic_cast<KelvaneCurve*>(records[r].flipped))
                for (int i = 0; i < curve->PointCount(); ++i) curve->SetPointPosition(i, curve->Point(i).surface.WorldPosition());
    }
    // The original gives up its ID before the copy takes it: "Ball" becomes "Ball_original" and
    // the copy becomes "Ball".
    for (FlipRenameRecord const& r : records) {
        r.original->SetStringID(r.id + "_original");
        r.flipped->SetStringID(r.id);
        m_names << r.id;
    }
    DeleteOriginals()->Execute();
    m_state = stateFlipped;
}

// The name of the swapped pair whose geometry under that name is active now ("" for none).
QString FlipOperation::ActiveName() const {
    Geometry const* active = Kernel()->Scene()->ActiveGeometry();
    if (!active) return {};
    for (QString const& name : m_names)
        if (FindNodeByStringID(name) == active) return name;
    return {};
}

// After a swap the geometry that took the name of the active one becomes active in its place, as
// the host does when an operation replaces the active mesh.
void FlipOperation::HandOverActive(QString const& name) {
    if (name.isEmpty()) return;
    Scene* scene = Kernel()->Scene();
    if (scene->ActiveGeometry()) return;
    if (auto* g = dynamic_cast<Geometry*>(FindNodeByStringID(name))) scene->SetActiveGeometry(g);
}

void FlipOperation::Undo() {
    // Read before any renaming, because the lookup goes by the plain name that the loop below
    // takes away.
    QString const active = ActiveName();
    for (QString const& name : m_names) {
        Node* flipped = FindNodeByStringID(name);
        if (!flipped) continue;
        // The Holds test keeps a second undo from adding the same copy again. Curves fail the cast
        // and are only renamed.
        if (auto* g = dynamic_cast<Geometry*>(flipped); g && !DeleteCopies()->Holds(g)) DeleteCopies()->AddGeometry(g);
        flipped->SetStringID(name + "_flipped");
    }
    DeleteOriginals()->Execute();  // restores the originals
    DeleteCopies()->Execute();
    // The originals can be renamed only now, since they had to be back in the scene to be found.
    for (QString const& name : m_names) rename(name + "_original", name);
    HandOverActive(active);
    m_state = stateUndone;
}

void FlipOperation::Redo() {
    QString const active = ActiveName();
    // The originals must be renamed while still in the scene; this also frees the plain names for
    // the copies, which return as "_flipped".
    for (QString const& name : m_names) rename(name, name + "_original");
    DeleteCopies()->Execute();  // restores the copies
    DeleteOriginals()->Execute();
    for (QString const& name : m_names) rename(name + "_flipped", name);
    HandOverActive(active);
    m_state = stateFlipped;
}

void FlipOperation::Finish() {
    Application* kernel = Kernel();
    kernel->Redraw();
    kernel->Interface()->RefreshUI();
    kernel->Interface()->HUDMessageShow(tr("Flip successfully"), 1);
}

void FlipOperation::Serialize(Stream& s) {
    s.TransferValue(m_state);
    s.TransferValue(m_mode);
    if (s.IsLoading()) {
        // State and mode are checked before anything else is read, because both choose the layout
        // of what follows. A refused operation stores just these two values and Execute returns
        // false.
        m_refused = s.Failed() || m_state < stateNew || m_state > stateUndone || !modeInRange(m_mode);
        if (m_refused) return;
    } else if (m_refused) {
        return;
    }
    s.Transfer(m_matrix.Data(), 64);
    s.TransferValue(m_local);

    // The operation that currently keeps objects out of the scene goes first: the originals' after
    // a flip or redo, the copies' after an undo. Loading picks the same order because the state
    // has already been read.
    DeleteGeometryOperation* first = m_state == stateUndone ? DeleteCopies() : DeleteOriginals();
    DeleteGeometryOperation* second = m_state == stateUndone ? DeleteOriginals() : DeleteCopies();
    if (m_state != stateNew && first && second) {
        first->Serialize(s);
        second->Serialize(s);
    }

    if (inPlaceMode(m_mode)) {
        if (s.IsStoring()) {
            s.WriteInt(TargetCount());
            for (NodeLink const& t : m_targets) s.WriteNode(t.Get());
            return;
        }
        m_targets.clear();
        std::int32_t const count = s.ReadInt();
        if (!countFits(s, count)) return;
        for (std::int32_t i = 0; i < count; ++i) {
            auto* g = dynamic_cast<Geometry*>(s.ReadNode());
            if (!g) break;
            m_targets.emplace_back(g);
        }
        return;
    }
    if (s.IsStoring()) {
        s.WriteInt(static_cast<std::int32_t>(m_names.size()));
        for (QString const& name : m_names) s << name;
        return;
    }
    m_names.clear();
    std::int32_t const count = s.ReadInt();
    if (!countFits(s, count)) return;
    for (std::int32_t i = 0; i < count && !s.Failed(); ++i) {
        QString name;
        s >> name;
        if (!s.Failed()) m_names << name;
    }
}
