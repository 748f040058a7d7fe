/*
 * The channel is constructed on the first call and shared by later callers.
 */
#include "lattix/DebugChannel.h"

namespace vxGeom {

vxOS::DebugChannel& debugChannel() {
    static vxOS::DebugChannel channel;
    return channel;
}

} // namespace vxGeom
