#!/usr/bin/env bash
# ./run.sh builds every program the README names, not the editor alone: run on a copy of the
# script with the set-up, cmake and the editor stood in for, it must build the whole project (or
# name all four programs) and start the editor with the words it was given.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/tree/build" "$work/bin"
cp "$source_dir/run.sh" "$work/tree/"
printf '#!/bin/sh\nexit 0\n' > "$work/tree/scripts/setup.sh"
printf '#!/bin/sh\necho "$@" > "%s/started"\n' "$work" > "$work/tree/build/corvane"
printf '#!/bin/sh\necho "$@" >> "%s/cmake.log"\n' "$work" > "$work/bin/cmake"
chmod +x "$work/tree/scripts/setup.sh" "$work/tree/build/corvane" "$work/bin/cmake"

(cd "$work" && PATH="$work/bin:$PATH" "$work/tree/run.sh" prog.bas /a)

build=$(grep -- '--build' "$work/cmake.log")
if [[ $build == *--target* ]]; then
  for program in corvane corvane-dos corvane-call corvane-image; do
    if ! grep -Eq -- "--target( [^ ]+)* $program( |$)" <<<"$build"; then
      echo "run.sh does not build $program: cmake $build"
      exit 1
    fi
  done
fi
[ "$(cat "$work/started")" = "prog.bas /a" ] || { echo "the editor was not started as asked"; exit 1; }
echo "run.sh builds: cmake $build"
