#pragma once
// The undoable flip command.
//
// Modes 0 to 5 mirror about the world X, Y, Z axes (0-2) or the geometry's own (3-5): each target
// is replaced by a mirrored copy (FlipGeometry.h) and deleted, and the copy takes the original's
// string ID (the original becomes ID + "_original"). Undo restores the originals and deletes the
// copies (renamed ID + "_flipped"), redo the other way round; when the geometry taken out was the
// active one, the one put back under its name becomes active. The two deletions are host
// DeleteGeometryOperations that the kernel owns. Modes 6 and 7 convert between Y-up and Z-up in
// place; every later execution applies the inverse of the previous one.
//
// The kernel runs the operation (Application::DoOperation), keeps its stored form and re-creates
// it for each undo and redo; the stored form is what tells the next execution what to do.

#include <QString>
#include <QStringList>

#include <vector>

#include "kelvane/DeleteGeometryOperation.h"
#include "kelvane/Kelvane.h"

// One object renamed by the flip: the original's string ID, the original and its flipped copy
// (a geometry or a curve).
struct FlipRenameRecord {
    QString id;
    kelvane::Node* original = nullptr;
    kelvane::Node* flipped = nullptr;
};

class GL_EXPORT FlipOperation : public kelvane::Operation {
  public:
    enum State { stateNew = 0, stateFlipped = 1, stateUndone = 2 };

    // The lists start empty, the state is 0, the local flag is set for modes 3 to 5 and the
    // matrix follows the mode (a mode outside 0..7 gives the identity). The two delete operations
    // are made through the kernel, which owns them.
    explicit FlipOperation(int mode = 0);
    ~FlipOperation() override;

    static kelvane::ClassDesc const* StaticClass();
    kelvane::ClassDesc const* RuntimeClass() const override;

    // The matrix of a mode (row vectors: a point becomes [p, 1] * M).
    static kelvane::Matrix MatrixOfMode(int mode);

    // Adds the geometry to the targets unless it is none, its string ID ends with "(flattened)" or
    // starts with "stencil canvas", it is locked, or it is a target already. Answers whether it was
    // added.
    bool AcceptTarget(kelvane::Geometry* geometry);
    // Offers the scene's selected geometries, else (when none was accepted) the active geometry.
    // Answers whether there are targets.
    bool CollectTargets();

    // Flips, undoes or redoes (see above). False, and nothing happens, without a kernel or when the
    // stored form it was given was out of range.
    bool Execute() override;
    // State, mode, matrix (16 floats, row by row), local flag; in state 1 the delete-originals and
    // then the delete-copies operation's forms, in state 2 the other way round; then for modes 6
    // and 7 the targets (count, node pointers), for the others the names (count, texts). Loading
    // refuses a state outside 0..2 or a mode outside 0..7 and bounds every count by the bytes left.
    void Serialize(kelvane::Stream& s) override;

    int Mode() const { return m_mode; }
    int GetState() const { return m_state; }
    bool IsLocal() const { return m_local; }
    bool Refused() const { return m_refused; }
    kelvane::Matrix GetMatrix() const { return m_matrix; }
    int TargetCount() const { return static_cast<int>(m_targets.size()); }
    kelvane::Geometry* Target(int i) const;
    QStringList const& Names() const { return m_names; }
    kelvane::DeleteGeometryOperation* DeleteOriginals() const;
    kelvane::DeleteGeometryOperation* DeleteCopies() const;

  private:
    void FlipInPlace();
    void Flip();
    void Undo();
    void Redo();
    QString ActiveName() const;
    void HandOverActive(QString const& name);
    void Finish();

    std::vector<kelvane::NodeLink> m_targets;
    QStringList m_names;
    kelvane::Matrix m_matrix;
    bool m_local = false;
    std::int32_t m_state = stateNew;
    std::int32_t m_mode = 0;
    kelvane::NodeLink m_deleteOriginals;
    kelvane::NodeLink m_deleteCopies;
    bool m_refused = false;
};

// The scene's first geometry, else its first curve, whose string ID is `id`; none without one.
GL_EXPORT kelvane::Node* FindNodeByStringID(QString const& id);
