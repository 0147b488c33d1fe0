#!/usr/bin/env python3
"""Stress runs of the real program: DTMF.DAT and the terminal under signals,
faults, a second writer and odd input. Prints one line of figures per scenario.

    tools/stress.py BINARY [scenario ...]

Scenarios: kill, writers, faults, urandom, stop, longline, shared, stalled,
alarm, csvstarts, decodeterm, deepdir (all by default).
Runs as root where a small tmpfs must be mounted (faults); the others need no
privileges. Every run works in a fresh folder under /tmp. decodeterm needs a
C compiler (cc) for its write-delaying shim, and dtmfgen beside BINARY.
"""
import fcntl
import os
import random
import re
import resource
import json
import select
import shutil
import struct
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
            try:  # a child never returns into the script (whose cleanup would run twice)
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
                        try:
                            os.setpgid(job, job)  # refused once the job has made itself a group and run
                        except OSError:
                            pass
                        os.tcsetpgrp(0, job)
                        os.waitpid(job, 0)
                        os._exit(0)
                    os.setpgid(0, 0)
                else:
                    os.write(pid_pipe[1], str(os.getpid()).encode())
                os.execv(argv[0], argv)
            finally:
                os._exit(127)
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


def unattended(binary, folder, script_path, out, extra=(), delay="2", pace="max"):
    """An unattended run on `script_path`, its records echoed to `out` (a descriptor or file)."""
    return subprocess.Popen([binary, "--unattended", "--port", "2", "--delay", delay, "--pace", pace,
                             "--receiver", "script:" + script_path, *extra], cwd=folder,
                            stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE)


def messages(err):
    """What a run said on standard error, less its start line."""
    text = err.decode(errors="replace") if isinstance(err, bytes) else err
    return [line for line in text.strip().splitlines() if not line.startswith("tonalog: listening to ")]


def process_state(pid):
    try:
        return open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return "?"


def shared(binary, trials=5, stopped_for=7.0):
    """A dialogue at --pace max and an unattended run write one DTMF.DAT; the dialogue is stopped
    (SIGTSTP, as a shell's job) at a random moment for longer than a writer waits for the lock,
    then continued. Both writers' calls must all be in the file, whole."""
    kept, details = 0, []
    for trial in range(trials):
        folder = tempfile.mkdtemp(prefix="tonalog-stress-")
        pty = Pty([binary, "--pace", "max", "--receiver", "script:" + script(folder, 100000)], folder,
                  own_group=True)
        pass_dialogue(pty, FAST_DELAY)
        echo = open(os.path.join(SCRIPTS, "shared-echo.txt"), "wb")
        other = unattended(binary, folder, script(folder, 100000), echo)
        time.sleep(random.uniform(0.3, 1.0))
        os.kill(pty.pid, signal.SIGTSTP)
        stopped = eventually(lambda: process_state(pty.pid) == "T", 5)
        path = os.path.join(folder, "DTMF.DAT")
        before = os.path.getsize(path)
        time.sleep(stopped_for)
        grew = os.path.getsize(path) - before
        os.kill(pty.pid, signal.SIGCONT)
        time.sleep(0.5)
        other.send_signal(signal.SIGTERM)
        _, err = other.communicate(timeout=30)
        echo.close()
        pty.send(b"x")
        pty.wait_for(b"Calls Logged", 10)
        m = re.search(rb"You had +(\d+) +Calls", pty.text())
        dialogue_calls = int(m.group(1)) if m else None
        other_calls = open(echo.name, "rb").read().count(b"\n")
        records = whole_records(open(path, "rb").read())
        ok = (stopped and other.returncode == 0 and b"Permission denied" not in err and
              dialogue_calls is not None and records == dialogue_calls + other_calls)
        kept += ok
        details.append(f"{'kept' if ok else 'LOST'}: {records} records = {dialogue_calls} + {other_calls}, "
                       f"other writer exit {other.returncode}, log grew {grew // 61} records while stopped")
        pty.close()
        shutil.rmtree(folder)
    print(f"shared: {trials} stops of a dialogue sharing DTMF.DAT, {stopped_for:.0f} s each: {kept}/{trials} "
          f"kept both writers' calls whole; " + "; ".join(details))


def stalled(binary, runs=3, wanted=5000):
    """An unattended run whose standard output is a pipe nobody reads: the log must go on growing
    far past what the pipe holds, and SIGTERM must end the run within a second."""
    for _ in range(runs):
        folder = tempfile.mkdtemp(prefix="tonalog-stress-")
        reader, writer = os.pipe()
        run = unattended(binary, folder, script(folder, 2 * wanted), writer, ["--log", "calls.log"])
        os.close(writer)
        path = os.path.join(folder, "calls.log")
        started = time.time()
        while time.time() - started < 120 and (not os.path.exists(path) or os.path.getsize(path) < wanted * 61):
            time.sleep(0.05)
        logged = os.path.getsize(path) // 61 if os.path.exists(path) else 0
        stop_sent = time.time()
        run.send_signal(signal.SIGTERM)
        try:
            run.wait(timeout=10)
        except subprocess.TimeoutExpired:
            run.kill()
            run.wait()
        ended_after = time.time() - stop_sent
        shown = b""
        while True:
            chunk = os.read(reader, 65536)
            if not chunk:
                break
            shown += chunk
        os.close(reader)
        err = messages(run.stderr.read())
        lines = shown.count(b"\n")
        whole = all(RECORD.fullmatch(line + b"\r\n") for line in shown.split(b"\n")[:-1]) and shown.endswith(b"\n")
        print(f"stalled: {logged} records logged in {stop_sent - started:.1f} s while nobody read standard "
              f"output (its pipe holds about 1092); SIGTERM ended the run in {ended_after * 1000:.0f} ms, "
              f"status {run.returncode}; standard output held {lines} lines, all whole: {whole}; "
              f"standard error: {err}")
        shutil.rmtree(folder)


def syscall_now(pid):
    """The number of the system call `pid` is blocked in, or None."""
    try:
        return int(open(f"/proc/{pid}/syscall").read().split()[0])
    except (OSError, ValueError, IndexError):
        return None


def alarm(binary, runs=5):
    """Another holder keeps the log's lock while an unattended run tags a call; SIGALRM (a break)
    comes during the run's wait, the lock is let go a second later: the call must be written and
    the run must end with status 0."""
    results = []
    flock = struct.pack("hh4xqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)
    for _ in range(runs):
        folder = tempfile.mkdtemp(prefix="tonalog-stress-")
        path = os.path.join(folder, "DTMF.DAT")
        open(path, "wb").close()
        calls = os.path.join(SCRIPTS, "one-late-call.script")
        with open(calls, "w") as f:
            f.write("idle x10000\ntone 5\nidle x4\nidle\n")  # one call after a second at the default pace
        run = unattended(binary, folder, calls, subprocess.PIPE, delay="2", pace="10000")
        time.sleep(0.4)  # its check of the log at the start is done
        holder = os.open(path, os.O_RDWR)
        fcntl.fcntl(holder, fcntl.F_OFD_SETLK, flock)
        waiting = eventually(lambda: syscall_now(run.pid) == 72, 5)  # fcntl: waiting for the lock
        os.kill(run.pid, signal.SIGALRM)
        time.sleep(1.0)
        alive_after_alarm = run.poll() is None
        os.close(holder)  # the lock goes with it
        try:
            out, err = run.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            run.kill()
            out, err = run.communicate()
        data = open(path, "rb").read()
        results.append((waiting, alive_after_alarm, run.returncode, whole_records(data), messages(err)))
        shutil.rmtree(folder)
    good = sum(1 for w, a, code, n, e in results if w and a and code == 0 and n == 1)
    print(f"alarm: {runs} runs with SIGALRM during the wait for a held lock: {good}/{runs} wrote the call and "
          f"exited 0; (waiting seen, alive after the alarm, status, records, stderr): {results}")


def csvstarts(binary, trials=40):
    """Two batch decodings start at once on one new csv log: one header row each time."""
    recording = os.path.join(SCRIPTS, "calls.wav")
    if not os.path.exists(recording):
        subprocess.check_call([os.path.join(os.path.dirname(binary), "dtmfgen"), "-o", recording, "--gap", "3000",
                               "555-0123", "*#ABCD"], stdout=subprocess.DEVNULL)
    one_header = 0
    for _ in range(trials):
        folder = tempfile.mkdtemp(prefix="tonalog-stress-")
        runs = [subprocess.Popen([binary, "--decode", "--format", "csv", "--log", "calls.csv", recording],
                                 cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                for _ in range(2)]
        for r in runs:
            r.wait()
        text = open(os.path.join(folder, "calls.csv"), "rb").read()
        one_header += text.count(b"start,end,keys") == 1 and text.count(b"\r\n") == 5
        shutil.rmtree(folder)
    print(f"csvstarts: {trials} trials of two --decode --format csv runs starting on one new log: "
          f"{one_header}/{trials} with exactly one header row and all four calls")


SLOW_WRITE = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <unistd.h>
/* Every write to a file other than the standard ones returns 2 ms late. */
ssize_t write(int fd, const void* bytes, size_t size) {
  static ssize_t (*real)(int, const void*, size_t);
  if (!real) real = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  ssize_t written = real(fd, bytes, size);
  if (fd > 2) usleep(2000);
  return written;
}
"""


def decodeterm(binary, runs=300):
    """--decode --format jsonl --log with every write delayed (so a record of several 512-byte
    writes takes a while), stopped by SIGTERM at a random moment: only whole lines may be left."""
    shim = os.path.join(SCRIPTS, "slowwrite.so")
    source = os.path.join(SCRIPTS, "slowwrite.c")
    open(source, "w").write(SLOW_WRITE)
    if subprocess.call(["cc", "-shared", "-fPIC", "-o", shim, source, "-ldl"]) != 0:
        print("decodeterm: no C compiler for the write-delaying shim")
        return
    recording = os.path.join(SCRIPTS, "long-calls.wav")
    subprocess.check_call([os.path.join(os.path.dirname(binary), "dtmfgen"), "-o", recording, "--gap", "2500"] +
                          ["1234567890*#ABCD"] * 40, stdout=subprocess.DEVNULL)
    environment = dict(os.environ, LD_PRELOAD=shim)
    torn, statuses, lines = 0, {}, 0
    for _ in range(runs):
        folder = tempfile.mkdtemp(prefix="tonalog-stress-")
        run = subprocess.Popen([binary, "--decode", "--format", "jsonl", "--log", "calls.jsonl", recording],
                               cwd=folder, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(random.uniform(0.02, 0.4))
        run.send_signal(signal.SIGTERM)
        run.wait()
        key = "killed by SIGTERM" if run.returncode == -signal.SIGTERM else f"status {run.returncode}"
        statuses[key] = statuses.get(key, 0) + 1
        path = os.path.join(folder, "calls.jsonl")
        data = open(path, "rb").read() if os.path.exists(path) else b""
        try:
            if data and not data.endswith(b"\n"):
                raise ValueError("no line end")
            for line in data.splitlines():
                json.loads(line)
            lines += data.count(b"\n")
        except ValueError:
            torn += 1
        shutil.rmtree(folder)
    print(f"decodeterm: {runs} SIGTERMs to --decode --format jsonl --log with every write 2 ms late: "
          f"{torn} logs with a torn line, {lines} whole lines in all, endings {statuses}")


def deepdir(binary, length=4444):
    """A current directory longer than PATH_MAX: an unattended run and a batch decoding log there."""
    top = tempfile.mkdtemp(prefix="tonalog-stress-")
    os.chdir(top)
    part = "d" * 200
    depth = 0
    here_length = len(top)
    while here_length < length:
        os.mkdir(part)
        os.chdir(part)
        depth += 1
        here_length += len(part) + 1
    calls = script(".", 3)
    run = unattended(binary, ".", calls, subprocess.PIPE, delay="2", pace="max")
    time.sleep(1.0)
    run.send_signal(signal.SIGTERM)
    out, err = run.communicate(timeout=10)
    data = open("DTMF.DAT", "rb").read() if os.path.exists("DTMF.DAT") else b""
    print(f"deepdir: an unattended run in a current directory of {here_length} bytes: status {run.returncode}, "
          f"{whole_records(data)} records in DTMF.DAT, messages {messages(err)}")
    for _ in range(depth):
        for name in os.listdir("."):
            if name != part:
                os.remove(name)
        os.chdir("..")
        os.rmdir(part)
    os.chdir("/")
    shutil.rmtree(top)


def main():
    binary = os.path.abspath(sys.argv[1])
    chosen = sys.argv[2:] or ["kill", "writers", "faults", "urandom", "stop", "longline", "shared", "stalled",
                              "alarm", "csvstarts", "decodeterm", "deepdir"]
    try:
        for name in chosen:
            globals()[name](binary)
    finally:
        shutil.rmtree(SCRIPTS)


if __name__ == "__main__":
    main()
