#!/bin/sh
# A transfer program for Corvane on Linux that stands in for the pocket computer: a directory
# plays its drive, $POCKET_DIR (default ~/pocket). Put it beside the BASIC files as FT.COM,
# executable (chmod +x FT.COM).
#
# Corvane runs it in the directory of the DOS current directory:
#   FT.COM /T NAME.COM   (F7) send the compiled program: copy it into the directory
#   FT.COM /R NAME.EXT   (F8) receive the source file: copy it from the directory into this one
# Names are matched without regard to case, as DOS names are; a file keeps its spelling.

pocket=${POCKET_DIR:-$HOME/pocket}

if [ $# -ne 2 ] || { [ "$1" != /T ] && [ "$1" != /R ]; }; then
  echo "Usage: FT.COM /T FILE | /R FILE"
  exit 2
fi
if [ ! -d "$pocket" ]; then
  echo "FT.COM: no pocket computer at $pocket (mkdir -p $pocket, or set POCKET_DIR)"
  exit 1
fi

# The file of that name in directory $1, matched without regard to case; empty when none.
find_file() {
  find "$1" -mindepth 1 -maxdepth 1 -type f -iname "$2" 2>/dev/null | LC_ALL=C sort | head -n 1
}

name=$2
case $name in
  */* | *\\*)
    echo "FT.COM: $name: a file of this directory is wanted"
    exit 2
    ;;
esac
if [ "$1" = /T ]; then
  from=$(find_file . "$name")
  to=$(find_file "$pocket" "$name")
  [ -n "$to" ] || to=$pocket/$name
  if [ -z "$from" ]; then
    echo "FT.COM: $name is not here (compile it first with F9)"
    exit 1
  fi
  cp -- "$from" "$to" || exit 1
  echo "Sent $name to $pocket"
else
  from=$(find_file "$pocket" "$name")
  if [ -z "$from" ]; then
    echo "FT.COM: $name is not on the pocket computer ($pocket)"
    exit 1
  fi
  cp -- "$from" "./$name" || exit 1
  echo "Received $name from $pocket"
fi
