#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), through sudo when not
# root. Usage: scripts/setup.sh [run|test]
set -euo pipefail

# Build: the compiler, the terminal library, the DOS machine's two x86 cores (libx86emu and
# Unicorn), sound, images.
run_packages=(cmake make g++ pkg-config libvterm-dev libncurses-dev libx86emu-dev libunicorn-dev
  libasound2-dev libsixel-dev libpng-dev)
# Tests: GoogleTest, the assembler and the 8086 C compiler for the DOS test programs, clang for
# the fuzz targets, the benchmark library, jstar (joe) as the terminal benchmark's peer, a sixel
# terminal (xterm) on a virtual X server (Xvfb) to look at the graphics shown, and yabasic for
# the example compiler script; clang-format and clang-tidy for the formatting check and the lint;
# DOSBox, which the DOS machine's differential test runs the same programs on; tmux, the host
# output benchmark's peer; python3 for the include graph's check.
test_packages=(libgtest-dev libgmock-dev googletest nasm bcc bin86 elks-libc clang
  libclang-rt-14-dev libbenchmark-dev joe xterm xvfb yabasic clang-format clang-tidy dosbox tmux
  python3)

wanted=("${run_packages[@]}")
if [ "${1:-run}" = test ]; then wanted+=("${test_packages[@]}"); fi

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
