#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over every source file of src/ (a compile
# database in build-tidy/); fails on any finding. Usage: scripts/tidy.sh [FILE...]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-tidy -DCORVANE_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
if [ $# -eq 0 ]; then
  mapfile -t files < <(git ls-files 'src/*.cc' 'src/*.c')
else
  files=("$@")
fi
printf '%s\n' "${files[@]}" |
  xargs -P"$(nproc)" -n4 clang-tidy -p build-tidy --quiet 2>/dev/null
