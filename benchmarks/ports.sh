#!/usr/bin/env bash
# The serial and parallel ports measured with corvane-dos and peers in Python:
#  - COM1 wired to a pseudo-terminal, a DOS program polling the UART at 115,200 baud with the
#    FIFO on: 256 KiB sent, then 256 KiB received, the peer timing the first to the last byte
#    (the line itself would carry 11,520 bytes a second);
#  - LPT1 wired to a peer on a Unix socket: the cost of one register access, a program's
#    262,144 writes of the data register (one message each) and 262,144 reads of the status
#    register, each against the same loop without the access.
# Prints the median of RUNS runs of each. Needs nasm and python3.
#
#     benchmarks/ports.sh [CORVANE_DOS] [RUNS]     # default build/corvane-dos, 3 runs
set -euo pipefail
dos=$(realpath "${1:-build/corvane-dos}")
runs=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > serial.asm <<'ASM'
; S in the tail: sends 256 KiB on COM1; R: receives 256 KiB. 115,200 baud, 8N1, FIFO on.
org 100h
  mov dx, 3FBh
  mov al, 80h
  out dx, al
  mov dx, 3F8h
  mov al, 1
  out dx, al
  inc dx
  xor al, al
  out dx, al
  mov dx, 3FBh
  mov al, 3
  out dx, al
  mov dx, 3FAh
  mov al, 0C7h
  out dx, al
  mov dx, 3FCh
  mov al, 03h
  out dx, al
  mov bp, 4                     ; 4 x 64 KiB
  xor si, si
  cmp byte [82h], 'R'
  je receive
send:
  mov dx, 3FDh
.wait:
  in al, dx
  test al, 20h
  jz .wait
  mov dx, 3F8h
  mov ax, si
  out dx, al
  inc si
  jnz send
  dec bp
  jnz send
  jmp done
receive:
  mov dx, 3FDh
.wait:
  in al, dx
  test al, 1
  jz .wait
  mov dx, 3F8h
  in al, dx
  inc si
  jnz receive
  dec bp
  jnz receive
done:
  mov ax, 4C00h
  int 21h
ASM
cat > parallel.asm <<'ASM'
; W in the tail: 262,144 writes of LPT1's data register; R: reads of its status; anything
; else: the same loop without the access.
org 100h
  mov bl, [82h]
  mov bp, 4
  xor cx, cx
  mov dx, 378h
  cmp bl, 'W'
  je write
  cmp bl, 'R'
  je read
empty:
  nop
  loop empty
  dec bp
  jnz empty
  jmp done
write:
  out dx, al
  loop write
  dec bp
  jnz write
  jmp done
read:
  inc dx
.loop:
  in al, dx
  loop .loop
  dec bp
  jnz .loop
done:
  mov ax, 4C00h
  int 21h
ASM
nasm -f bin serial.asm -o SERIAL.COM
nasm -f bin parallel.asm -o PARALLEL.COM

cat > serial_peer.py <<'PY'
# argv: the file corvane-dos writes its stderr to, S (the program sends) or R.
import os, re, select, sys, time, tty
name = None
while name is None:
    m = re.search(r"(/dev/pts/\d+)", open(sys.argv[1]).read())
    if m: name = m.group(1)
    else: time.sleep(0.005)
fd = os.open(name, os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
total = 4 * 65536
if sys.argv[2] == "S":
    got, first = 0, None
    while got < total:
        select.select([fd], [], [], 5)
        data = os.read(fd, 65536)
        if not data: break
        if first is None: first = time.monotonic()
        got += len(data)
    last = time.monotonic()
else:
    block = bytes(range(256)) * 16
    sent, first = 0, time.monotonic()
    while sent < total:
        select.select([], [fd], [], 5)
        sent += os.write(fd, block[: min(len(block), total - sent)])
    # the program ends when it has read the last byte; its end is timed by the caller
    last = time.monotonic()
print(f"{total / (last - first):.0f}")
PY

cat > parallel_peer.py <<'PY'
# Listens on argv[1]; takes the messages and says nothing back.
import os, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(sys.argv[1]); s.listen(1)
open(sys.argv[1] + ".ready", "w").close()
c, _ = s.accept()
while c.recv(65536): pass
PY

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

serial_run() {  # S or R: prints bytes per second
  rm -f err.txt; : > err.txt
  python3 serial_peer.py err.txt "$1" > peer.txt &
  local peer=$!
  local start end
  start=$(date +%s.%N)
  CORVANE_COM1=pty "$dos" --batch --no-screen SERIAL.COM "$1" < /dev/null > /dev/null 2> err.txt
  end=$(date +%s.%N)
  wait "$peer"
  if [ "$1" = S ]; then cat peer.txt; else
    python3 -c "print(f'{4 * 65536 / ($end - $start):.0f}')"; fi
}

parallel_run() {  # W, R or 0: prints the program's seconds
  rm -f peer.sock peer.sock.ready
  python3 parallel_peer.py "$PWD/peer.sock" &
  local peer=$!
  while [ ! -e peer.sock.ready ]; do sleep 0.01; done
  local start end
  start=$(date +%s.%N)
  CORVANE_LPT1="unix:$PWD/peer.sock" "$dos" --batch --no-screen PARALLEL.COM "$1" \
    < /dev/null > /dev/null
  end=$(date +%s.%N)
  wait "$peer"
  python3 -c "print($end - $start)"
}

echo "COM1 on a pseudo-terminal at 115,200 baud (the line: 11,520 bytes/s):"
echo "  sent by the program:     $(for _ in $(seq "$runs"); do serial_run S; done | median) bytes/s"
echo "  received by the program: $(for _ in $(seq "$runs"); do serial_run R; done | median) bytes/s (wall time of the run)"
empty=$(for _ in $(seq "$runs"); do parallel_run 0; done | median)
write=$(for _ in $(seq "$runs"); do parallel_run W; done | median)
read=$(for _ in $(seq "$runs"); do parallel_run R; done | median)
python3 - "$empty" "$write" "$read" <<'PY'
import sys
empty, write, read = map(float, sys.argv[1:])
n = 4 * 65536
print("LPT1 on a socket peer, per register access:")
print(f"  data register write (a message): {(write - empty) / n * 1e6:.2f} us")
print(f"  status register read:            {(read - empty) / n * 1e6:.2f} us")
PY
