#!/usr/bin/env bash
# A DOS program that computes: a loop of about 300 million ALU and branch instructions
# (add, xor, dec, jnz), run by corvane-dos on each CPU core and, when installed, by DOSBox with
# its dynamic core at cycles=max without a window (SDL_VIDEODRIVER=dummy), in the same run.
# Each time is the whole run, the median of --runs rounds; a program that ends at once is timed
# the same way, and the loop's speed is taken over the difference.
#
#   benchmarks/dos_loop.sh [--runs N] [--corvane-dos PATH]   (default: build-bench/corvane-dos)
set -euo pipefail
runs=3
corvane_dos=build-bench/corvane-dos
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --corvane-dos) corvane_dos=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--corvane-dos PATH]" >&2; exit 2 ;;
  esac
done
corvane_dos=$(realpath "$corvane_dos")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# 1144 rounds of 65,535 x 4 instructions and 3 more: 299,904,472 instructions.
cat > "$dir/loop.asm" <<'EOF'
org 100h
  mov dx, 1144
outer:
  mov cx, 0FFFFh
inner:
  add ax, bx
  xor si, ax
  dec cx
  jnz inner
  dec dx
  jnz outer
  mov ax, 4C00h
  int 21h
EOF
printf 'org 100h\n  mov ax, 4C00h\n  int 21h\n' > "$dir/end.asm"
nasm -f bin -o "$dir/LOOP.COM" "$dir/loop.asm"
nasm -f bin -o "$dir/END.COM" "$dir/end.asm"
instructions=299904472

# The wall time of a command, in seconds.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# corvane-dos wants a terminal: script(1) gives it a pseudo-terminal.
corvane() {  # core program
  (cd "$dir" && CORVANE_DOS_CPU=$1 script -qfec "$corvane_dos $2" /dev/null < /dev/null)
}
cat > "$dir/dosbox.conf" <<'EOF'
[sdl]
fullscreen=false
[cpu]
core=dynamic
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
EOF
dosbox_run() {  # program
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy dosbox -conf "$dir/dosbox.conf" \
    -c "mount c $dir" -c "c:" -c "$1" -c "exit"
}

row() {  # name, function, arguments...
  local name=$1 loop=() end=() l e
  shift
  for _ in $(seq "$runs"); do
    loop+=("$(seconds "$@" LOOP.COM)")
    end+=("$(seconds "$@" END.COM)")
  done
  l=$(printf '%s\n' "${loop[@]}" | median)
  e=$(printf '%s\n' "${end[@]}" | median)
  printf '%-26s %10.2f %10.2f %12.0f\n' "$name" "$l" "$e" \
    "$(echo "$instructions / ($l - $e) / 1000000" | bc -l)"
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-26s %10s %10s %12s\n' "" "loop s" "start s" "M instr/s"
row "corvane-dos, unicorn" corvane unicorn
row "corvane-dos, x86emu" corvane x86emu
if command -v dosbox > /dev/null; then
  row "DOSBox, dynamic, max" dosbox_run
fi
