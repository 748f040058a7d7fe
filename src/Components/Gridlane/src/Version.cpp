// The engine library's identity; the engine's stages live in the sources beside this one.
namespace Gridlane {
GL_EXPORT char const* version() { return "0.1.0"; }
} // namespace Gridlane
