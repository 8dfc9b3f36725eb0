#!/usr/bin/env bash
# Fails when a C or C++ file of the tree differs from what clang-format (the repository's
# .clang-format) makes of it, and lists those files. With --fix, formats them in place.
# The period C of the DOS test programs is left as written (tests/dos/programs/.clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.c' '*.cc' '*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run -Werror "${files[@]}" 2>/dev/null; then
  echo "Not formatted (run scripts/check-format.sh --fix):" >&2
  for file in "${files[@]}"; do
    clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || echo "  $file" >&2
  done
  exit 1
fi
