// The library's identity; each algorithm family has its own source file beside this one.
namespace vxGeom {
GL_EXPORT char const* formworkVersion() { return "0.1.0"; }
} // namespace vxGeom
