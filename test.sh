#!/usr/bin/env bash
# Sets up what is missing, then builds and runs every test twice: in a normal build (build/)
# and under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/). A compiler warning
# fails the build; the normal build compiles the benchmarks too (they are run by hand).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh test
jobs=$(nproc)

cmake -S . -B build -DCORVANE_TESTS=ON -DCORVANE_BENCHMARKS=ON -DCORVANE_WERROR=ON
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

cmake -S . -B build-asan -DCORVANE_TESTS=ON -DCORVANE_WERROR=ON -DCORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$PWD/../scripts/lsan.supp" ctest --output-on-failure -j"$jobs")
