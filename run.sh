#!/usr/bin/env bash
# Sets up what is missing, builds into build/ and starts the editor:
#   ./run.sh [FILE [PARAMETERS...]]
set -euo pipefail
cd "$(dirname "$0")"
here=$PWD
scripts/setup.sh run
cmake -S . -B build -DCORVANE_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target corvane >/dev/null
cd "$OLDPWD"
exec "$here/build/corvane" "$@"
