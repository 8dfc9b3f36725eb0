#!/usr/bin/env python3
"""The latency from a key written to corvane-dos's terminal to the DOS program's own INT 09h:
the program's handler ends the program at the first scan code, and the time from the write to
the end of the process is taken (an upper bound: the end of the run is in it). The program
waits for the key in INT 16h ("wait") or runs a busy loop ("busy").
Usage: benchmarks/dos_key_latency.py build/corvane-dos [RUNS] (needs nasm)"""
import os, pty, select, shutil, statistics, subprocess, sys, tempfile, time

def once(binary, program_dir, mode):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(program_dir)
        os.environ["TERM"] = "xterm-256color"
        args = [binary, "KEYLAT.COM"] + (["wait"] if mode == "wait" else [])
        os.execv(binary, args)
    out = b""
    while b"ready" not in out:
        r, _, _ = select.select([fd], [], [], 5)
        if not r:
            raise RuntimeError("no prompt")
        out += os.read(fd, 4096)
    time.sleep(0.2)  # the program is in its wait or loop
    start = time.monotonic()
    os.write(fd, b"x")
    while True:
        r, _, _ = select.select([fd], [], [], 0.001)
        if r:
            try:
                os.read(fd, 65536)
            except OSError:
                pass
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
    elapsed = (time.monotonic() - start) * 1000
    os.close(fd)
    if os.WEXITSTATUS(status) != 42:
        raise RuntimeError("exit status %d" % os.WEXITSTATUS(status))
    return elapsed

def main():
    binary = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    d = tempfile.mkdtemp()
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dos_key_latency.asm")
    subprocess.run(["nasm", "-f", "bin", source, "-o", os.path.join(d, "KEYLAT.COM")], check=True)
    for mode in ("wait", "busy"):
        times = [once(binary, d, mode) for _ in range(runs)]
        print("%s: median %.2f ms, max %.2f ms over %d runs" %
              (mode, statistics.median(times), max(times), runs))
    shutil.rmtree(d)

main()
