#pragma once
// The geometry library's debug channel: every timing and size line of the mesh algorithms goes
// here. One channel for the whole process; with no sink installed its lines are dropped.

#include "bedrock/DebugChannel.h"

namespace vxGeom {

GL_EXPORT vxOS::DebugChannel& debugChannel();

} // namespace vxGeom
