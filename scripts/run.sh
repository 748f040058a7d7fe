#!/usr/bin/env bash
# Installs what is missing, builds the project and runs the main job on a bundled mesh.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRIDLANE_BUILD_TESTS=OFF -DGRIDLANE_BUILD_BENCH=OFF
cmake --build build-release -j "$(nproc)"

# The assembly of the solves runs on OpenMP threads, the sparse factorizations on one thread. On a
# shared machine, set OMP_NUM_THREADS to the cores that can be spared (and OMP_WAIT_POLICY=passive
# when the machine is much busier than that).

mesh=${1:-examples/bunny.obj}
out=${2:-build-release/bunny-remeshed.obj}
./build-release/bin/gridlane-remesh "$mesh" "$out" --mapping "${out%.obj}.map"
