#!/usr/bin/env bash
# Sets up what is missing, builds the programs into build/ (corvane, corvane-dos, corvane-call,
# corvane-image and the client library) and starts the editor:
#   ./run.sh [FILE [PARAMETERS...]]
set -euo pipefail
cd "$(dirname "$0")"
here=$PWD
scripts/setup.sh run
cmake -S . -B build -DCORVANE_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
cd "$OLDPWD"
exec "$here/build/corvane" "$@"
