#!/usr/bin/env python3
"""Stress runs of the real program: DTMF.DAT and the terminal under signals,
faults, a second writer and odd input. Prints one line of figures per scenario.

    tools/stress.py BINARY [scenario ...]

Scenarios: kill, writers, faults, urandom, stop, longline (all by default).
Runs as root where a small tmpfs must be mounted (faults); the others need no
privileges. Every run works in a fresh folder under /tmp.
"""
import fcntl
import os
import random
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time

RECORD = re.compile(rb"[0-9*#abcd]{1,29} *[0-9]{2}:[0-9]{2}:[0-9]{2} {12}[0-9]{2}-[0-9]{2}-[0-9]{4}\r\n")
# Each answer is typed once the screen it answers shows, as a user would.
DIALOGUE = [(b"WHAT THIS PROGRAM IS ABOUT", b" "), (b"RIGHT TO DISTRIBUTE", b" "), (b"Type <Y> for Yes", b"y"),
            (b"Glad you agree!", b" "), (b"COMMERICAL", b" "), (b"to enter if NOT listed", b"2\r"),
            (b"on the screen as shown:", b" ")]
CALL = "tone 5\nidle x4\n"  # one key, then enough idle reads for a delay of 2
FAST_DELAY = b"2\r"


SCRIPTS = tempfile.mkdtemp(prefix="tonalog-stress-scripts-")


def script(folder, calls):
    """A script of `calls` short calls, kept apart from `folder` (which may be a full disk)."""
    path = os.path.join(SCRIPTS, "calls-%d.script" % calls)
    with open(path, "w") as f:
        f.write(CALL * calls)
    return path


def whole_records(data):
    """The number of records when `data` is nothing but whole records, else None."""
    at, count = 0, 0
    while at < len(data):
        m = RECORD.match(data, at)
        if not m:
            return None
        at, count = m.end(), count + 1
    return count


class Pty:
    """The program on an 80x25 pseudo-terminal; its output collected as it comes.
    With `own_group` the program runs in a process group of its own under a
    waiting parent in the same session, as a shell's job would, so that a
    job-control stop really stops it."""

    def __init__(self, argv, cwd, own_group=False, limits=None):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, b"\x19\x00\x50\x00\x00\x00\x00\x00")
        self.before = termios.tcgetattr(slave)
        pid_pipe = os.pipe()
        child = os.fork()
        if child == 0:
            os.close(master)
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            os.chdir(cwd)
            if limits:
                limits()
            if own_group:
                job = os.fork()
                if job != 0:
                    os.write(pid_pipe[1], str(job).encode())
                    os.setpgid(job, job)
                    os.tcsetpgrp(0, job)
                    os.waitpid(job, os.WUNTRACED if False else 0)
                    os._exit(0)
                os.setpgid(0, 0)
            else:
                os.write(pid_pipe[1], str(os.getpid()).encode())
            os.execv(argv[0], argv)
        os.close(pid_pipe[1])
        self.pid = int(os.read(pid_pipe[0], 32))
        os.close(pid_pipe[0])
        self.child = child
        self.master, self.slave = master, slave
        self.output = bytearray()
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.output += data

    def send(self, data):
        os.write(self.master, data)

    def text(self):
        with self.lock:
            return bytes(self.output)

    def wait_for(self, needle, seconds=30):
        end = time.time() + seconds
        while time.time() < end:
            if needle in self.text():
                return True
            time.sleep(0.01)
        return False

    def termios_now(self):
        return termios.tcgetattr(self.slave)

    def wait_exit(self, seconds=30):
        end = time.time() + seconds
        while time.time() < end:
            pid, status = os.waitpid(self.child, os.WNOHANG)
            if pid:
                return status
            time.sleep(0.005)
        return None

    def press_until_exit(self, seconds=10):
        """Types a key every 200 ms (the wait for a key first empties the queue) until the run ends."""
        end = time.time() + seconds
        while time.time() < end:
            status = self.wait_exit(0.2)
            if status is not None:
                return status
            self.send(b"k")
        return None

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            os.waitpid(self.child, 0)
        except ChildProcessError:
            pass
        time.sleep(0.05)
        os.close(self.master)
        os.close(self.slave)


def eventually(condition, seconds=2):
    """Whether `condition` holds within `seconds` (the reader thread may lag behind the program)."""
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return True
        time.sleep(0.01)
    return condition()


def terminal_given_back(out):
    """Cursor shown, auto-wrap on, whole-screen scroll region, after the last setting of each."""
    def after(on, off):
        return out.rfind(on) > out.rfind(off)
    return after(b"\x1b[?25h", b"\x1b[?25l") and after(b"\x1b[?7h", b"\x1b[?7l") and after(b"\x1b[r", b"\x1b[1;24r")


def pass_dialogue(pty, delay):
    for text, keys in DIALOGUE + [(b"Enter a time delay", delay)]:
        pty.wait_for(text, 10)
        pty.send(keys)
    pty.wait_for(b"DATE", 10)


def start_decoding(binary, folder, calls, delay=FAST_DELAY, **kwargs):
    pty = Pty([binary, "--receiver", "script:" + script(folder, calls)], folder, **kwargs)
    pass_dialogue(pty, delay)
    return pty


def kill(binary, runs=100):
    runs = int(os.environ.get("STRESS_RUNS", runs))
    signals = [signal.SIGKILL, signal.SIGTERM, signal.SIGHUP, signal.SIGINT]
    torn, not_restored, records, failed = 0, 0, 0, []
    start = time.time()
    for i in range(runs):
        folder = tempfile.mkdtemp(prefix="tonalog-stress-")
        sig = signals[i % 4]
        pty = start_decoding(binary, folder, 100000)
        time.sleep(random.uniform(0.3, 1.5))
        os.kill(pty.pid, sig)
        status = pty.press_until_exit() if sig == signal.SIGINT else pty.wait_exit(10)
        data = open(os.path.join(folder, "DTMF.DAT"), "rb").read() if os.path.exists(
            os.path.join(folder, "DTMF.DAT")) else b""
        count = whole_records(data)
        if count is None:
            torn += 1
        else:
            records += count
        if sig != signal.SIGKILL:
            if status is None or not eventually(
                    lambda: pty.termios_now() == pty.before and terminal_given_back(pty.text())):
                not_restored += 1
                failed.append(signal.Signals(sig).name + ("" if status is not None else " (did not end)"))
        pty.close()
        shutil.rmtree(folder)
    print(f"kill: {runs} runs ({runs // 4} each of KILL, TERM, HUP, INT), {records} records in all, "
          f"{torn} files with a torn record, {not_restored} catchable runs with the terminal not restored {failed}, "
          f"{time.time() - start:.0f} s")


def redirected(binary, folder, calls, transcript):
    """The program with its dialogue answered on a pipe and its screen as a transcript in a file."""
    answers = b"  y  2\n 2\n"  # the pages, port 2, a key at the sample screen, a delay of 2
    process = subprocess.Popen([binary, "--receiver", "script:" + script(folder, calls)], cwd=folder,
                               stdin=subprocess.PIPE, stdout=open(transcript, "wb"), stderr=subprocess.DEVNULL)
    process.stdin.write(answers)
    process.stdin.flush()
    return process


def writers(binary, each=10000):
    folder = tempfile.mkdtemp(prefix="tonalog-stress-")
    start = time.time()
    transcripts = [os.path.join(SCRIPTS, "transcript-%d.txt" % i) for i in range(2)]
    procs = [redirected(binary, folder, each, t) for t in transcripts]
    path = os.path.join(folder, "DTMF.DAT")
    while time.time() - start < 600:
        size = os.path.getsize(path) if os.path.exists(path) else 0
        if size >= 2 * each * 61 or any(p.poll() is not None for p in procs):
            break
        time.sleep(0.2)
    logging = time.time() - start
    summaries = []
    for p, transcript in zip(procs, transcripts):
        p.communicate(b"x\n", timeout=60)
        m = re.search(rb"You had +(\d+) +Calls", open(transcript, "rb").read())
        summaries.append(int(m.group(1)) if m else None)
    data = open(path, "rb").read() if os.path.exists(path) else b""
    print(f"writers: 2 x {each} calls -> {whole_records(data)} whole records "
          f"({len(data)} bytes), summaries {summaries}, {logging:.0f} s")
    shutil.rmtree(folder)


def fault_run(binary, folder, message, limits=None):
    old = b"".join(b"%d" % (i % 10) + b" " * 28 + b"01:02:03" + b" " * 12 + b"04-05-2006\r\n" for i in range(3))
    path = os.path.join(folder, "DTMF.DAT")
    if not os.path.exists(path):
        open(path, "wb").write(old)
    before = open(path, "rb").read()
    pty = start_decoding(binary, folder, 100000, limits=limits)
    shown = pty.wait_for(message.encode(), 60)
    status = pty.press_until_exit()
    data = open(path, "rb").read()
    result = {
        "message": shown,
        "earlier records kept": data.startswith(before),
        "whole records": whole_records(data) is not None,
        "added": (len(data) - len(before)) // 61,
        "ended": status is not None and os.WIFEXITED(status),
        "terminal": pty.termios_now() == pty.before and terminal_given_back(pty.text()),
    }
    pty.close()
    return result


def faults(binary):
    folder = tempfile.mkdtemp(prefix="tonalog-stress-")
    disk = os.path.join(folder, "disk")
    os.mkdir(disk)
    if subprocess.call(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk]) == 0:
        try:
            print("faults: disk full (64 KiB tmpfs):", fault_run(binary, disk, "Disk full in DTMF.DAT"))
        finally:
            subprocess.call(["umount", disk])
    else:
        print("faults: disk full: no tmpfs could be mounted (needs root)")

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))
    efbig = os.path.join(folder, "efbig")
    os.mkdir(efbig)
    print("faults: file-size limit (ulimit -f of 20000 bytes):", fault_run(binary, efbig, "Disk full in DTMF.DAT",
                                                                       limits=limit))
    shutil.rmtree(folder)


def urandom(binary, runs=20):
    times = []
    for source in ("/dev/urandom", "/dev/zero"):
        for _ in range(runs):
            folder = tempfile.mkdtemp(prefix="tonalog-stress-")
            with open(source, "rb") as stdin:
                p = subprocess.Popen([binary, "--receiver", "script:" + script(folder, 10)], cwd=folder,
                                     stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.3)
            if p.poll() is not None:  # random bytes can decline the terms: the run ended by itself
                times.append((source, "by itself"))
                shutil.rmtree(folder)
                continue
            started = time.time()
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(timeout=5)
                times.append((source, time.time() - started))
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
                times.append((source, None))
            shutil.rmtree(folder)
        mine = [t for s, t in times if s == source]
        by_itself = mine.count("by itself")
        signalled = [t for t in mine if t != "by itself"]
        ended = [t for t in signalled if t is not None and t < 1.0]
        worst = max((t for t in signalled if t is not None), default=0.0)
        print(f"urandom: SIGTERM with <{source}: {len(ended)}/{len(signalled)} signalled runs ended within 1 s "
              f"(slowest {worst * 1000:.0f} ms), {by_itself} of {runs} had ended by themselves before the signal")


def stop(binary, cycles=20, calls=400):
    folder = tempfile.mkdtemp(prefix="tonalog-stress-")
    path = os.path.join(folder, "calls.script")
    with open(path, "w") as f:
        f.write("tone 5\nidle x20000\n" * calls)
    pty = Pty([binary, "--receiver", "script:" + path], folder, own_group=True)
    pass_dialogue(pty, b"2000\r")
    raw = None
    wrong = 0
    for _ in range(cycles):
        time.sleep(random.uniform(0.05, 0.3))
        raw = pty.termios_now()
        mark = len(pty.text())
        os.kill(pty.pid, signal.SIGTSTP)
        state = ""
        for _ in range(200):
            state = open(f"/proc/{pty.pid}/stat").read().split()[2]
            if state == "T":
                break
            time.sleep(0.005)
        given_back = eventually(lambda: pty.termios_now() == pty.before and terminal_given_back(pty.text()[mark:]))
        os.kill(pty.pid, signal.SIGCONT)
        taken = eventually(lambda: pty.termios_now() == raw and b"\x1b[2J" in pty.text()[mark:])
        if state != "T" or not given_back or not taken:
            wrong += 1
    datafile = os.path.join(folder, "DTMF.DAT")
    deadline = time.time() + 300
    while time.time() < deadline and (not os.path.exists(datafile) or os.path.getsize(datafile) < calls * 61):
        time.sleep(0.2)
    pty.send(b"x")
    pty.wait_for(b"Calls Logged", 10)
    m = re.search(rb"You had +(\d+) +Calls", pty.text())
    data = open(datafile, "rb").read()
    print(f"stop: {cycles} stop/continue cycles, {wrong} with the terminal wrong; {calls} calls in the script, "
          f"{whole_records(data)} records, summary {int(m.group(1)) if m else None}")
    pty.close()
    shutil.rmtree(folder)


def longline(binary):
    """A line of `size` characters on redirected input: time and the program's own peak memory
    (as /usr/bin/time measures it, which a forked Python would inflate)."""
    for size in (1_000_000, 5_000_000, 10_000_000):
        folder = tempfile.mkdtemp(prefix="tonalog-stress-")
        line = os.path.join(folder, "line.txt")
        with open(line, "wb") as f:
            f.write(b"  y  2\n")  # the pages, then the port menu's line input gets the long line
            for _ in range(size // 100_000):
                f.write(b"7" * 100_000)
            f.write(b"\n")
        started = time.time()
        with open(line, "rb") as stdin:
            run = subprocess.run(["/usr/bin/time", "-f", "%M", binary, "--receiver", "script:" + script(folder, 1)],
                                 cwd=folder, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        peak = run.stderr.split()[-1].decode() if run.stderr.split() else "?"
        print(f"longline: {size} characters on one line: {time.time() - started:.2f} s, peak memory {peak} KB")
        shutil.rmtree(folder)


def main():
    binary = os.path.abspath(sys.argv[1])
    chosen = sys.argv[2:] or ["kill", "writers", "faults", "urandom", "stop", "longline"]
    try:
        for name in chosen:
            globals()[name](binary)
    finally:
        shutil.rmtree(SCRIPTS)


if __name__ == "__main__":
    main()
