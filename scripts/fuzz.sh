#!/usr/bin/env bash
# Builds the fuzz programs with clang (address and undefined-behaviour sanitizers, in
# build-fuzz/) and runs each of them for SECONDS (default 60), all at once, from its seed
# corpus in fuzz/corpus/NAME; the corpus grown in the run stays in build-fuzz/corpus/NAME.
# Prints per program the executions, the coverage before and after (new coverage) and the
# corpus size. A crash or a broken invariant leaves its input in build-fuzz/crashes/NAME/ and
# makes the script fail. Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/setup.sh test
jobs=$(nproc)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCORVANE_FUZZ=ON -DCORVANE_TESTS=OFF -DCORVANE_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$jobs" >/dev/null

# Program, largest input it is given.
targets=(key_decoder:256 text_file:8192 edit_loop:4096 service_frame:4096 image_file:8192
  dos_machine:832 core_difference:1024)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp

pids=()
for entry in "${targets[@]}"; do
  name=${entry%%:*} max_len=${entry##*:}
  mkdir -p "build-fuzz/corpus/$name" "build-fuzz/crashes/$name"
  build-fuzz/fuzz/"fuzz_$name" -max_total_time="$seconds" -max_len="$max_len" -timeout=20 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/$name/" \
    "build-fuzz/corpus/$name" "fuzz/corpus/$name" >"build-fuzz/$name.log" 2>&1 &
  pids+=($!)
done

failed=0 crashed=0
for i in "${!targets[@]}"; do
  name=${targets[$i]%%:*}
  status=0
  wait "${pids[$i]}" || status=$?
  log="build-fuzz/$name.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  start=$(sed -n 's/.*INITED cov: \([0-9]*\).*/\1/p' "$log" | head -1)
  end=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  corpus=$(find "build-fuzz/corpus/$name" -type f | wc -l)
  printf '%-12s %10s executions in %s s, coverage %s -> %s (+%s), corpus %s inputs\n' \
    "$name" "${execs:-?}" "$seconds" "${start:-?}" "${end:-?}" \
    "$(( ${end:-0} - ${start:-0} ))" "$corpus"
  if [ "$status" -ne 0 ]; then
    failed=1
    crashed=$((crashed + 1))
    echo "  $name FAILED (status $status); input and log:" >&2
    ls "build-fuzz/crashes/$name" >&2
    grep -E 'ERROR|invariant broken|SUMMARY' "$log" | head -5 >&2
  fi
done
echo "fuzz: $(( ${#targets[@]} - crashed )) passed, $crashed failed"
exit "$failed"
