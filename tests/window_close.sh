#!/usr/bin/env bash
# Closes a terminal window with the editor in it, RUNS times (default 100), in a real terminal
# (tmux on a server of its own): an interactive bash in the window runs the editor on a text of
# about 59 KB, two characters are typed, then the tmux server is killed, which closes the window
# as a desktop terminal does. Every run must leave the file as it was and beside it exactly one
# recovery file, FILE.save, with the whole text and both characters. The in-suite version of
# this check is FaultTest.ClosingTheWindowKeepsTheWholeText (a pseudo-terminal of the test's own).
#
#     tests/window_close.sh [CORVANE [RUNS]]      # CORVANE: build/corvane unless given
set -euo pipefail
corvane=$(realpath "${1:-$(dirname "$0")/../build/corvane}")
runs=${2:-100}
command -v tmux >/dev/null || {
  echo "window_close.sh: tmux is not installed" >&2
  exit 2
}
socket="corvane-window-close-$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
# Waits up to 5 s for text in the window.
wait_for() {
  for _ in $(seq 100); do
    tmux_ capture-pane -p 2>/dev/null | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  return 1
}

exact=0
failures=0
for ((run = 1; run <= runs; run++)); do
  dir=$(mktemp -d)
  home=$(mktemp -d)
  line=10
  text=""
  while ((${#text} < 59000)); do
    text+="$line PRINT \"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG\""$'\r\n'
    line=$((line + 10))
  done
  printf '%s' "$text" >"$dir/w.bas"
  tmux_ new-session -d -x 100 -y 30 \
    "cd '$dir' && HOME='$home' PS1='$ ' exec bash --norc --noprofile -i"
  wait_for '$ ' || true
  tmux_ send-keys "'$corvane' w.bas" Enter
  problem=""
  wait_for 'THE QUICK' || problem="the editor did not show the text"
  tmux_ send-keys "ab"
  [[ -n $problem ]] || wait_for 'ab10 PRINT' || problem="the typed keys did not show"
  tmux_ kill-server
  # The editor is no child of this script: wait for the file to settle.
  for _ in $(seq 100); do
    pgrep -f -- "^$corvane w.bas\$" >/dev/null 2>&1 || break
    sleep 0.05
  done
  if [[ -z $problem ]]; then
    names=$(cd "$dir" && ls -A | tr '\n' ' ')
    if [[ $names != "w.bas w.bas.save " ]]; then
      problem="the directory holds: $names"
    elif ! cmp -s "$dir/w.bas.save" <(printf 'ab%s\x1a' "$text"); then
      problem="w.bas.save holds $(stat -c %s "$dir/w.bas.save") bytes, not $((${#text} + 3))"
    fi
  fi
  if [[ -z $problem ]]; then
    exact=$((exact + 1))
  else
    failures=$((failures + 1))
    echo "run $run: $problem"
  fi
  rm -rf "$dir" "$home"
done
echo "$exact of $runs window closes left the whole text in the recovery file"
((failures == 0))
