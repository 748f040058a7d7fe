# What `cmake --install` puts into a prefix, for programs that embed the engine and Formwork:
#
#   bin/gridlane-remesh                      the command-line host
#   lib/libgridlane.so, libformwork.so,      the engine, Formwork and the two platform layers
#       liblattix.so, libbedrock.so          they stand on; they find each other next to them
#   include/gridlane/...                     the engine's public headers: the exported interface
#                                            (Interface.h, with the mapping), the solver framework
#                                            (Solver.h, Equation.h) and the exported mesh functions
#                                            (feature-curve points and cutting, mesh utilities)
#   include/formwork/<family>/...            Formwork's exported families, as in the source tree
#   include/bedrock/..., include/lattix/...  the platform layers' headers
#   lib/cmake/Gridlane/                      the CMake package: Gridlane::gridlane,
#                                            Gridlane::formwork, Gridlane::lattix,
#                                            Gridlane::bedrock, Gridlane::gridlane-remesh
#   lib/pkgconfig/gridlane.pc                the same for pkg-config
#
# The prefix can be moved as a whole: the libraries and the host find their siblings relative to
# themselves, and the package locates itself. The plug-ins and the host framework stand-in are
# loaded by a host, not linked by programs, and are not installed.
#
# Included by the top-level CMakeLists.txt after every target exists; it only adds properties and
# rules to the targets, so the folders that define them stay as they are.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(GRIDLANE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Gridlane CACHE STRING
  "Where the CMake package of the libraries is installed, relative to the prefix")
mark_as_advanced(GRIDLANE_INSTALL_CMAKEDIR)

set(_gridlane_libraries bedrock lattix formwork gridlane)

# Include folders and link items that name the build tree hold there only; the installed targets
# include <prefix>/include instead.
function(_gridlane_build_only_interface target)
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set(wrapped "")
  foreach(dir IN LISTS dirs)
    if(dir AND NOT dir MATCHES "^\\$<")
      list(APPEND wrapped "$<BUILD_INTERFACE:${dir}>")
    elseif(dir)
      list(APPEND wrapped "${dir}")
    endif()
  endforeach()
  list(APPEND wrapped "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${wrapped}")

  # The project's own warning and sanitizer flags (project_options) are not for consumers.
  get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  if(links)
    list(TRANSFORM links REPLACE "^project_options$" "$<BUILD_INTERFACE:project_options>")
    set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${links}")
  endif()
endfunction()

foreach(target IN LISTS _gridlane_libraries)
  _gridlane_build_only_interface(${target})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
endforeach()
set_target_properties(gridlane-remesh PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

# The headers are C++20.
target_compile_features(bedrock PUBLIC cxx_std_20)
# Every public declaration is marked by GL_EXPORT, which the project defines for all its sources;
# programs that include the installed headers get the same definition from the targets.
target_compile_definitions(bedrock INTERFACE
  "$<INSTALL_INTERFACE:GL_EXPORT=__attribute__((visibility(\"default\")))>")
# Libraries built with the sanitizers need their runtime in the program that loads them.
if(GRIDLANE_SANITIZE)
  target_link_options(bedrock INTERFACE "$<INSTALL_INTERFACE:-fsanitize=address,undefined>")
endif()

install(TARGETS ${_gridlane_libraries} gridlane-remesh EXPORT GridlaneTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# ---- headers

install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/bedrock/bedrock ${PROJECT_SOURCE_DIR}/platform/lattix/lattix
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
# Formwork: every family's header, but the two that only its own sources share.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/formwork DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h"
  PATTERN "MeshLineTopologyImpl.h" EXCLUDE
  PATTERN "MeshFileSupport.h" EXCLUDE)

# The engine's public headers and every engine header they include (found here, so that an
# include added to one of them is installed with it). They keep their places relative to the
# engine's source folder and include each other by those relative names.
set(_gridlane_public_headers
  Interface.h            # Gridlane::Interface, Gridlane::Parameters, Gridlane::Mapping
  Solver.h Equation.h SolverErrors.h                        # the solver framework
  CutMeshAlongCurves.h FeatureCurvePoints.h MeshUtilities.h  # exported mesh functions
)
function(_gridlane_header_closure root seeds out)
  set(todo ${seeds})
  set(found "")
  while(todo)
    list(POP_FRONT todo header)
    if(header IN_LIST found OR NOT EXISTS ${root}/${header})
      continue()
    endif()
    list(APPEND found ${header})
    get_filename_component(dir ${header} DIRECTORY)
    file(STRINGS ${root}/${header} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" name "${line}")
      # Beside the including header first, then from the engine's source folder; installed, the
      # second works only for headers in the top folder (include/gridlane is not searched).
      if(dir AND EXISTS ${root}/${dir}/${name})
        set(name ${dir}/${name})
      elseif(dir AND EXISTS ${root}/${name})
        message(WARNING "${header} includes \"${name}\" from the engine's top folder, which the installed "
          "headers cannot find: include it by a path relative to ${header}")
      endif()
      cmake_path(NORMAL_PATH name)
      list(APPEND todo ${name})
    endforeach()
  endwhile()
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(_gridlane_engine_src ${PROJECT_SOURCE_DIR}/src/Components/Gridlane/src)
_gridlane_header_closure(${_gridlane_engine_src} "${_gridlane_public_headers}" _gridlane_installed_headers)
# Rerun the scan when one of them changes.
list(TRANSFORM _gridlane_installed_headers PREPEND ${_gridlane_engine_src}/ OUTPUT_VARIABLE _gridlane_scanned)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_gridlane_scanned})
foreach(header IN LISTS _gridlane_installed_headers)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${_gridlane_engine_src}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/gridlane/${dir})
endforeach()

# ---- the CMake package

install(EXPORT GridlaneTargets NAMESPACE Gridlane:: DESTINATION ${GRIDLANE_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/GridlaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/GridlaneConfig.cmake INSTALL_DESTINATION ${GRIDLANE_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/GridlaneConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/GridlaneConfig.cmake ${PROJECT_BINARY_DIR}/GridlaneConfigVersion.cmake
  DESTINATION ${GRIDLANE_INSTALL_CMAKEDIR})

# ---- pkg-config

file(RELATIVE_PATH GRIDLANE_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" GRIDLANE_PC_TO_PREFIX "${GRIDLANE_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/gridlane.pc.in ${PROJECT_BINARY_DIR}/gridlane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/gridlane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
