#!/usr/bin/env bash
# Runs the command-line host on a list of inputs and prints one Markdown table of the results'
# quality (bench's remesh-quality) with each run's time and peak memory (/usr/bin/time -v).
#
#   scripts/quality_table.sh [-b BUILD_DIR] [-w WORK_DIR] [-j RUNS_AT_ONCE] [RUNS_FILE]
#
# A runs file holds one run per line, INPUT TARGET [HOST OPTIONS...]; INPUT is an OBJ file or one
# of the shapes that bench's MakeShape generates (torus, cube, disc, cylinder); blank lines and
# lines starting with '#' are skipped. Without a runs file the runs are the bunny at 1000 and 3000
# faces and, at 1000 faces, the torus, the cube with --crease 45, the disc and the cylinder.
# Runs with --crease or --curves also get the feature normal figure.
#
# BUILD_DIR (default build) must be configured with the benchmarks (GRIDLANE_BUILD_BENCH, the
# default); the host, remesh-quality and MakeShape are built there first if needed. WORK_DIR
# (default BUILD_DIR/quality) keeps the generated inputs and, per run, the remesh, the engine's
# log, the host's messages, the time report and the quality report. At most RUNS_AT_ONCE runs
# (default 2) go at once; each host runs with OMP_NUM_THREADS (default 2) threads (set
# OMP_WAIT_POLICY=passive on a machine busier than its cores). Only the table goes to standard
# output; the status is 1 when a run has no report (its row says why).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
work=
parallel=2
while getopts "b:w:j:h" opt; do
  case $opt in
    b) build=$OPTARG ;;
    w) work=$OPTARG ;;
    j) parallel=$OPTARG ;;
    *) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
runs_file=${1:-}
work=${work:-$build/quality}

if ! [[ $parallel =~ ^[1-9][0-9]*$ ]]; then
  echo "quality_table: -j needs a positive number of runs" >&2
  exit 2
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "quality_table: $build is not a configured build folder (cmake -S . -B $build -G Ninja)" >&2
  exit 1
fi
if [ -n "$runs_file" ] && [ ! -r "$runs_file" ]; then
  echo "quality_table: cannot read the runs file $runs_file" >&2
  exit 1
fi
for tool in /usr/bin/time jq; do
  command -v "$tool" >/dev/null || { echo "quality_table: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

cmake --build "$build" -j "${BUILD_JOBS:-4}" --target gridlane-remesh remesh-quality MakeShape >&2
host=$build/bin/gridlane-remesh
quality=$build/bin/remesh-quality
make_shape=$build/bin/MakeShape
mkdir -p "$work"

export OMP_NUM_THREADS=${OMP_NUM_THREADS:-2}

runs=()
if [ -n "$runs_file" ]; then
  while IFS= read -r line || [ -n "$line" ]; do
    [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
    runs+=("$line")
  done <"$runs_file"
else
  runs=(
    "examples/bunny.obj 1000"
    "examples/bunny.obj 3000"
    "torus 1000"
    "cube 1000 --crease 45"
    "disc 1000"
    "cylinder 1000"
  )
fi

# The OBJ file of a run's input: a generated shape (made once) or the file itself.
input_file() {
  case $1 in
    torus | cube | disc | cylinder)
      [ -f "$work/$1.obj" ] || "$make_shape" "$1" "$work/$1.obj" >&2
      echo "$work/$1.obj" ;;
    *) echo "$1" ;;
  esac
}

# Runs number $1: the host under /usr/bin/time, then the report on its result.
run_one() {
  local i=$1
  local -a words
  read -r -a words <<<"${runs[$i]}"
  local input=${inputs[$i]} target=${words[1]:-}
  local -a options=("${words[@]:2}")
  local base=$work/run$i
  rm -f "$base".*
  local features=()
  [[ " ${options[*]} " =~ \ --(crease|curves)[\ =] ]] && features=(--features)
  echo "quality_table: run $i: ${runs[$i]}" >&2
  if /usr/bin/time -v -o "$base.time" "$host" -q --faces "$target" --log "$base.log" "${options[@]}" \
      "$input" "$base.obj" >"$base.out" 2>"$base.err"; then
    "$quality" "$input" "$base.obj" --target "$target" "${features[@]}" --json >"$base.json" 2>>"$base.err" || true
  else
    echo "$?" >"$base.failed"
  fi
}

# A number with $2 decimals, or a dash for a figure that was not measured.
num() {
  if [ -z "$1" ] || [ "$1" = null ]; then echo "–"; else printf "%.${2}f" "$1"; fi
}

# The row of run $1.
row() {
  local i=$1 base=$work/run$1
  local -a words
  read -r -a words <<<"${runs[$i]}"
  local label="${words[0]##*/}"
  [ ${#words[@]} -gt 2 ] && label="$label ${words[*]:2}"
  local seconds="" memory=""
  if [ -f "$base.time" ]; then
    seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
                 for (k = 1; k <= n; ++k) s = s * 60 + t[k]; print s }' "$base.time")
    memory=$(awk -F': ' '/Maximum resident set size/ { print $2 / 1024 }' "$base.time")
  fi
  local cost
  cost="$(num "$seconds" 1) | $(num "$memory" 0)"
  if [ -f "$base.failed" ] || [ ! -s "$base.json" ]; then
    local why
    why=$(grep -v '^$' "$base.err" 2>/dev/null | tail -n 1 | tr '|' '/')
    [ -f "$base.failed" ] && why="host failed (status $(cat "$base.failed")): $why"
    echo "| $label | ${words[1]:-} | ${why:-no report} | | | | | | | | | | $cost |"
    return
  fi
  local j=$base.json
  local -a f
  mapfile -t f < <(jq -r '.faces, .face_difference_percent, .quad_percent, .min_jacobian, .p1_jacobian,
      .folded_quads, .irregular_vertices, .angle_deviation_degrees, .edge_length_cv, .hausdorff_percent,
      .feature_normal_p95_degrees' "$j")
  printf '| %s | %s | %s (%s%%) | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' \
    "$label" "${words[1]}" "${f[0]}" "$(printf '%+.1f' "${f[1]}")" "$(num "${f[2]}" 1)" "$(num "${f[3]}" 3)" \
    "$(num "${f[4]}" 3)" "${f[5]}" "${f[6]}" "$(num "${f[7]}" 2)" "$(num "${f[8]}" 3)" "$(num "${f[9]}" 2)" \
    "$(num "${f[10]}" 1)" "$cost"
}

# The generated inputs are made before the runs start, each once.
inputs=()
for i in "${!runs[@]}"; do
  read -r -a words <<<"${runs[$i]}"
  inputs[$i]=$(input_file "${words[0]}")
done

for i in "${!runs[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_one "$i" &
done
wait

echo "| input | target | faces (vs target) | quads % | min Jacobian | p1 Jacobian | folded | irregular | angle dev. (°) | edge CV | Hausdorff % | feature normal p95 (°) | time (s) | peak memory (MB) |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
failed=0
for i in "${!runs[@]}"; do
  row "$i"
  [ -s "$work/run$i.json" ] || failed=1
done
exit $failed
