# Flags shared by every target of the project.
#
# Floating-point contraction stays off and fast-math is never used: several algorithms rely on
# the exact rounding of separate multiplies and adds, in float and in double.
add_library(project_options INTERFACE)
target_compile_options(project_options INTERFACE
  -Wall -Wextra -Wno-unused-parameter
  -ffp-contract=off -fno-fast-math
  # __FILE__ (in error records and assertions) names sources relative to the repository, never by
  # the build machine's absolute path.
  -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=
)
if(GRIDLANE_SANITIZE)
  target_compile_options(project_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(project_options INTERFACE -fsanitize=address,undefined)
endif()

# Marks a public symbol of one of our shared libraries.
add_compile_definitions(GL_EXPORT=__attribute__\(\(visibility\(\"default\"\)\)\))
