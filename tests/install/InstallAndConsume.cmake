# Installs the build into a scratch prefix, moves the prefix elsewhere, and builds and runs two
# projects of their own against the moved prefix through find_package(Gridlane): the consumer
# example (a remesh to the final phase that must give quads), and one translation unit that
# includes every installed header; then the example once more through pkg-config. Also checks that nothing installed leans on the build tree.
#
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX_COMPILER=...
#         [-DMAKE_PROGRAM=...] [-DBUILD_TYPE=...] [-DSANITIZE=ON] -P InstallAndConsume.cmake

foreach(var BUILD_DIR SOURCE_DIR WORK_DIR GENERATOR CXX_COMPILER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${line}\n${out}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(first ${WORK_DIR}/prefix)
set(prefix ${WORK_DIR}/moved/prefix)

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${first})
file(MAKE_DIRECTORY ${WORK_DIR}/moved)
file(RENAME ${first} ${prefix})

# A moved prefix must not lean on the build tree nor on where it was first installed: no text file
# names those places, and the programs and libraries find their libraries relative to themselves.
set(build_time_paths "")
foreach(path ${BUILD_DIR} ${SOURCE_DIR} ${first})
  string(REGEX REPLACE "([][+.*?()^$|\\])" "\\\\\\1" path "${path}")
  list(APPEND build_time_paths "${path}")
endforeach()
list(JOIN build_time_paths "|" build_time_paths)
file(GLOB_RECURSE texts ${prefix}/*.cmake ${prefix}/*.pc ${prefix}/*.h)
foreach(file IN LISTS texts)
  file(STRINGS ${file} leaks REGEX "${build_time_paths}")
  if(leaks)
    list(GET leaks 0 leak)
    message(FATAL_ERROR "${file} names a build-time path: ${leak}")
  endif()
endforeach()
find_program(READELF readelf REQUIRED)
file(GLOB binaries ${prefix}/bin/* ${prefix}/lib*/*.so*)
foreach(file IN LISTS binaries)
  run(${READELF} -d ${file})
  if(last_output MATCHES "${build_time_paths}")
    message(FATAL_ERROR "${file} looks for libraries in a build-time path:\n${last_output}")
  endif()
endforeach()

set(configure_args -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${prefix})
if(BUILD_TYPE)
  list(APPEND configure_args -DCMAKE_BUILD_TYPE=${BUILD_TYPE})
endif()
if(MAKE_PROGRAM)
  list(APPEND configure_args -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()

# Every installed header on its own terms: one file that includes them all.
set(headers_project ${WORK_DIR}/headers)
file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/*.h)
set(all "")
foreach(header IN LISTS headers)
  string(APPEND all "#include <${header}>\n")
endforeach()
file(WRITE ${headers_project}/AllHeaders.cpp "${all}int main() { return 0; }\n")
file(WRITE ${headers_project}/CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.25)
project(GridlaneHeaders LANGUAGES CXX)
find_package(Gridlane 0.1 REQUIRED)
add_executable(all-headers AllHeaders.cpp)
target_link_libraries(all-headers PRIVATE Gridlane::gridlane Gridlane::formwork)
]=])
run(${CMAKE_COMMAND} -S ${headers_project} -B ${headers_project}/build ${configure_args})
run(${CMAKE_COMMAND} --build ${headers_project}/build)

# The example as a user builds it, outside the tree.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/consumer -B ${WORK_DIR}/consumer ${configure_args})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/remesh-grid)
message(STATUS "remesh-grid: ${last_output}")

# The same program through pkg-config, as a build without CMake does it. A sanitizer build's
# libraries want the sanitizer runtime first in the program, which only the CMake package says.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG AND NOT SANITIZE)
  file(GLOB_RECURSE pc ${prefix}/gridlane.pc)
  get_filename_component(pcdir "${pc}" DIRECTORY)
  get_filename_component(libdir "${pcdir}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pcdir})
  run(${PKG_CONFIG} --cflags --libs gridlane)
  separate_arguments(flags UNIX_COMMAND "${last_output}")
  run(${CXX_COMPILER} ${SOURCE_DIR}/examples/consumer/RemeshGrid.cpp ${flags} -o ${WORK_DIR}/remesh-grid-pc)
  set(ENV{LD_LIBRARY_PATH} ${libdir})
  run(${WORK_DIR}/remesh-grid-pc)
endif()
