/*
 * Registers the skeleton class and ends posing operations, logging each call that is given a
 * skeleton.
 */
#include "hostplugins/Stancer.h"

#include "hostplugins/CallLog.h"

namespace stancer {

namespace {

kelvane::ClassDesc const skeletonClass(kelvane::TreeNode::StaticClass(), kelvane::TreeNode::StaticClass(), "Skeleton",
                                       "Skeleton", &kelvane::CreateNodes<Skeleton>, 0, 0);

}  // namespace

kelvane::ClassDesc const* Skeleton::StaticClass() { return &skeletonClass; }
kelvane::ClassDesc const* Skeleton::RuntimeClass() const { return StaticClass(); }

bool PosingOperation::Finalize(Skeleton* skeleton, bool cancel) {
    if (!skeleton) return false;
    hostplugins::CallLog() << QString("PosingOperation::Finalize %1 %2").arg(skeleton->StringID(), cancel ? "true" : "false");
    // The old state is read before it is cleared, so a second call in a row returns false. The
    // cancel flag affects nothing but the log line.
    bool const was = skeleton->m_posing;
    skeleton->m_posing = false;
    return was;
}

}  // namespace stancer
