# Outside libraries, found once for the whole tree. Everything here comes from Debian packages
# that scripts/setup.sh installs.
find_package(Threads REQUIRED)
find_package(OpenMP REQUIRED COMPONENTS CXX)
find_package(PkgConfig REQUIRED)

# Dense linear algebra: LAPACKE over OpenBLAS (OpenMP build).
pkg_check_modules(LAPACKE REQUIRED IMPORTED_TARGET lapacke)
pkg_check_modules(OPENBLAS REQUIRED IMPORTED_TARGET openblas)
add_library(deps_lapack INTERFACE)
target_link_libraries(deps_lapack INTERFACE PkgConfig::LAPACKE PkgConfig::OPENBLAS)

# Sparse direct solvers: SuiteSparse (CHOLMOD, UMFPACK).
find_path(SUITESPARSE_INCLUDE_DIR cholmod.h PATH_SUFFIXES suitesparse REQUIRED)
find_library(CHOLMOD_LIBRARY cholmod REQUIRED)
find_library(UMFPACK_LIBRARY umfpack REQUIRED)
find_library(SUITESPARSECONFIG_LIBRARY suitesparseconfig REQUIRED)
add_library(deps_suitesparse INTERFACE)
target_include_directories(deps_suitesparse SYSTEM INTERFACE ${SUITESPARSE_INCLUDE_DIR})
target_link_libraries(deps_suitesparse INTERFACE
  ${UMFPACK_LIBRARY} ${CHOLMOD_LIBRARY} ${SUITESPARSECONFIG_LIBRARY} deps_lapack)

if(GRIDLANE_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(GRIDLANE_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
