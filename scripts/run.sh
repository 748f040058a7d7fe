#!/usr/bin/env bash
# Installs what is missing, builds the project and runs the main job on a bundled mesh.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRIDLANE_BUILD_TESTS=OFF -DGRIDLANE_BUILD_BENCH=OFF
cmake --build build-release -j "$(nproc)"

# The solves run on OpenMP and OpenBLAS threads; passive waiting keeps them from spinning when the
# machine is shared.
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}

mesh=${1:-examples/bunny.obj}
out=${2:-build-release/bunny-remeshed.obj}
./build-release/bin/gridlane-remesh "$mesh" "$out"
