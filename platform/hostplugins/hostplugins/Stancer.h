#pragma once
// Stand-in of the Stancer plug-in's skeletons: a Skeleton is a tree node on which a posing
// operation may be in progress; PosingOperation::Finalize ends it.

#include "kelvane/Kelvane.h"

namespace stancer {

class GL_EXPORT Skeleton : public kelvane::TreeNode {
  public:
    static kelvane::ClassDesc const* StaticClass();
    kelvane::ClassDesc const* RuntimeClass() const override;

    bool Posing() const { return m_posing; }
    void BeginPosing() { m_posing = true; }

  private:
    friend class PosingOperation;
    bool m_posing = false;
};

class GL_EXPORT PosingOperation {
  public:
    // Ends the posing in progress on `skeleton` (logged with the skeleton's string ID and the
    // flag); false when none was in progress.
    static bool Finalize(Skeleton* skeleton, bool cancel);
};

}  // namespace stancer
