#!/usr/bin/env bash
# The time of a DOS program that prints 100,000 lines (INT 21h 09h, 36 bytes each) run by
# corvane-dos into a pipe, against the same program in an 80 x 25 terminal: a pseudo-terminal
# whose output is thrown away (script), and tmux, a terminal emulator that draws every frame.
# Prints the median wall time of RUNS runs of each. Needs nasm, script (util-linux) and, for the
# last figure, tmux.
#
#     benchmarks/dos_batch.sh [CORVANE_DOS] [RUNS]     # default build/corvane-dos, 5 runs
set -euo pipefail
dos=$(realpath "${1:-build/corvane-dos}")
runs=${2:-5}
work=$(mktemp -d)
socket=${TMUX_SOCKET:-dos-batch-bench-$$}  # a tmux server of its own
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"

cat > lines.asm <<'ASM'
; Prints "Line 000000: the quick brown fox" and CR LF 100,000 times, counting in the text.
org 100h
  mov bp, 100
outer:
  mov si, 1000
inner:
  mov dx, line
  mov ah, 09h
  int 21h
  mov bx, digits_end - 1
next:
  inc byte [bx]
  cmp byte [bx], '9'
  jbe counted
  mov byte [bx], '0'
  dec bx
  jmp next
counted:
  dec si
  jnz inner
  dec bp
  jnz outer
  mov ax, 4C00h
  int 21h
line db 'Line '
digits db '000000'
digits_end db ': the quick brown fox', 13, 10, '$'
ASM
nasm -f bin lines.asm -o LINES.COM

# The median of the numbers on stdin, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
milliseconds() {  # runs "$@", prints its wall time in ms
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

pipe_run() { "$dos" LINES.COM | cat > /dev/null; }
pty_run() {
  TERM=xterm-256color script -qfec "stty cols 80 rows 25; '$dos' LINES.COM" /dev/null > /dev/null
}
tmux_run() {
  rm -f done
  tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 \
    "TERM=xterm-256color '$dos' LINES.COM; touch done"
  while [ ! -e done ]; do sleep 0.01; done
  tmux -L "$socket" kill-server 2>/dev/null || true
}

lines=$("$dos" LINES.COM | wc -l)
[ "$lines" = 100000 ] || { echo "the pipe gave $lines lines, not 100000" >&2; exit 1; }

printf '%-44s %10s\n' "100,000 lines ($runs runs, median)" "ms"
for kind in pipe pty tmux; do
  case $kind in
    pipe) label="into a pipe (corvane-dos LINES.COM | cat)" ;;
    pty) label="in a pseudo-terminal, output discarded" ;;
    tmux) label="in tmux 80 x 25 (drawn)" ;;
  esac
  if [ "$kind" = tmux ] && ! command -v tmux > /dev/null; then
    printf '%-44s %10s\n' "$label" "no tmux"
    continue
  fi
  time=$(for _ in $(seq "$runs"); do milliseconds "${kind}_run"; done | median)
  printf '%-44s %10s\n' "$label" "$time"
done
