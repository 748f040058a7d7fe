#!/usr/bin/env bash
# Installs what is missing, builds the project and runs the main job on a bundled mesh.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRIDLANE_BUILD_TESTS=OFF -DGRIDLANE_BUILD_BENCH=OFF
cmake --build build-release -j "$(nproc)"

# The solves run on OpenMP threads. The runtime's default waiting (a short spin, then sleep) suits
# the sparse factorization's many short parallel loops: passive waiting makes the wave solve about
# twice as slow. On a shared machine, set OMP_NUM_THREADS to the cores that can be spared.

mesh=${1:-examples/bunny.obj}
out=${2:-build-release/bunny-remeshed.obj}
./build-release/bin/gridlane-remesh "$mesh" "$out"
