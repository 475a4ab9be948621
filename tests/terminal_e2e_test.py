#!/usr/bin/env python3
"""The batch mode on a real terminal, end to end: tavir run by a shell on a
pseudo-terminal, as a user runs it.

- `tavir ... | reader`, where the reader takes the terminal the way less
  does (its own mode, a blocking read of one key): the reader gets the key
  typed for it, and the terminal's mode afterwards is the mode before.
- A run killed with SIGKILL while it reads keys leaves its key mode behind;
  an interactive dash started next on that terminal still reads the commands
  typed to it (a mode that read as the end of input would end it at once).
- Standard input that is a file or a pipe is never read: `{ tavir ...; cat;
  } < list` shows the whole list, `while read f; do tavir ...; done < list`
  makes every file, and an Esc piped in stops nothing.
- A refusal shows once when standard output and standard error are the
  terminal (the line that names the file); with standard error elsewhere the
  terminal shows the console line and the file gets the other.
- On a terminal narrower than the files' names every progress step of a
  mask run stays shorter than the terminal (the start of the name cut), so
  that "\r" returns to the start of the same line.

No step sleeps: each waits for a marker on the terminal or for the terminal's
mode to change, with a deadline, so a fault fails in seconds instead of
hanging.

Usage: terminal_e2e_test.py TAVIR   (exit 0 passed, 1 failed)
"""
import fcntl
import os
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time

DEADLINE_S = 20


def bmp24(width, height, seed):
    """An uncompressed bottom-up 24-bit BMP with the 40-byte header."""
    row = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for y in range(height):
        line = bytearray()
        for x in range(width):
            line += bytes(((x * 7 + seed) & 255, (y * 5 + seed) & 255, (x + y + seed) & 255))
        pixels += line + bytes(row - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + bytes(pixels)


class Terminal:
    """A pseudo-terminal; programs are started on it as session leaders with
    it as their controlling terminal, in the foreground."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.seen = b""
        self.before = b""

    def start(self, argv, cwd, stderr_path=None):
        pid = os.fork()
        if pid == 0:
            try:
                os.chdir(cwd)
                os.close(self.master)
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(self.slave, fd)
                if stderr_path:
                    err = os.open(stderr_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                    os.dup2(err, 2)
                os.execvp(argv[0], argv)
            finally:
                os._exit(127)
        return pid

    def mode(self):
        return termios.tcgetattr(self.slave)

    def type(self, data):
        os.write(self.master, data)

    def expect(self, marker):
        """Reads the terminal until `marker` shows; False at the deadline."""
        end = time.monotonic() + DEADLINE_S
        while marker not in self.seen:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                return False
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return False
            if not chunk:
                return False
            self.seen += chunk
        at = self.seen.index(marker)
        self.before = self.seen[:at]  # what came before the marker
        self.seen = self.seen[at + len(marker):]
        return True

    def drain(self):
        while select.select([self.master], [], [], 0)[0]:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return
            if not chunk:
                return
            self.seen += chunk

    def wait(self, pid):
        """The exit status, or -signal; reads the terminal meanwhile so that
        the program never blocks on a full terminal."""
        end = time.monotonic() + DEADLINE_S
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done == pid:
                self.drain()
                return os.waitstatus_to_exitcode(status)
            if time.monotonic() > end:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                return None
            select.select([self.master], [], [], 0.05)
            self.drain()


failures = []


def check(what, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else ": " + detail))
    if not ok:
        failures.append(what)


def many_files(dir_path, count, width, height):
    """`count` names of one image (hard links: no room taken)."""
    first = os.path.join(dir_path, "p0000.bmp")
    with open(first, "wb") as f:
        f.write(bmp24(width, height, 3))
    for i in range(1, count):
        os.link(first, os.path.join(dir_path, "p%04d.bmp" % i))


def less_like_reader(tavir, work):
    """`tavir ... | reader`, the reader taking the terminal as less does: its
    own mode, then (once tavir's progress flows) a blocking read of one key.
    A reader whose read sees an end of input gives up, as less does."""
    d = os.path.join(work, "pipe")
    os.mkdir(d)
    many_files(d, 2000, 16, 16)
    script = r"""
before=$(stty -g)
reader() {
  saved=$(stty -g </dev/tty)
  stty -icanon -echo min 1 time 0 </dev/tty
  dd bs=1 count=40 of=/dev/null 2>/dev/null
  echo "<waiting>" >/dev/tty
  key=$(dd bs=1 count=1 </dev/tty 2>/dev/null)
  echo "<got:$key>" >/dev/tty
  [ -n "$key" ] && cat >/dev/null
  stty "$saved" </dev/tty
}
"$TAVIR" /21 '*.bmp' x | reader
[ "$before" = "$(stty -g)" ] && echo "<mode:same>" || echo "<mode:changed>"
"""
    t = Terminal()
    os.environ["TAVIR"] = tavir
    pid = t.start(["sh", "-c", script], d)
    check("the reader waits for its key", t.expect(b"<waiting>"))
    t.type(b"q")
    check("the reader gets the key typed for it", t.expect(b"<got:q>"), repr(t.seen[-200:]))
    check("the terminal's mode afterwards is the mode before", t.expect(b"<mode:same>"), repr(t.seen[-200:]))
    check("the shell ends normally", t.wait(pid) == 0)
    check("every file was made", all(os.path.exists(os.path.join(d, "p%04d.dib" % i)) for i in range(2000)))


def killed_run(tavir, work):
    """SIGKILL while tavir reads keys; then an interactive dash on the same terminal."""
    d = os.path.join(work, "kill")
    os.mkdir(d)
    many_files(d, 40, 1024, 1024)
    t = Terminal()
    before = t.mode()
    pid = t.start([tavir, "/21", "*.bmp", "x"], d, os.path.join(work, "kill.err"))
    end = time.monotonic() + DEADLINE_S
    while t.mode()[3] & termios.ICANON and time.monotonic() < end:
        select.select([t.master], [], [], 0.01)
        t.drain()
    check("the run takes the key mode", not t.mode()[3] & termios.ICANON)
    os.kill(pid, signal.SIGKILL)
    check("the run ends by SIGKILL", t.wait(pid) == -signal.SIGKILL)
    left = t.mode()
    check("the mode left behind has reads wait for a byte (VMIN 1, VTIME 0)",
          left[6][termios.VMIN] == 1 and left[6][termios.VTIME] == 0, repr(left[6][:8]))
    check("the mode left behind differs from the mode before only by key reading",
          left[0] == before[0] and left[1] == before[1] and left[2] == before[2])
    if shutil.which("dash"):
        env_shell = ["env", "-i", "PS1=$ ", "dash", "-i"]
        shell = t.start(env_shell, d)
        check("dash shows its prompt", t.expect(b"$ "))
        t.type(b"echo alive-$((40+2))\r")  # Enter, as a terminal sends it
        check("dash reads the command typed to it", t.expect(b"alive-42"), repr(t.seen[-200:]))
        t.type(b"exit\r")
        check("dash ends by its exit command", t.wait(shell) == 0)
    else:
        print("skip dash is not installed")


def input_left_unread(tavir, work):
    """Standard input that is no terminal is never read, output on the terminal."""
    d = os.path.join(work, "stdin")
    os.mkdir(d)
    names = ["a.bmp", "b.bmp", "c.bmp"]
    for i, n in enumerate(names):
        with open(os.path.join(d, n), "wb") as f:
            f.write(bmp24(8, 6, i))
    with open(os.path.join(d, "list"), "w") as f:
        f.write("".join(n + "\n" for n in names))
    os.environ["TAVIR"] = tavir
    script = r"""
{ "$TAVIR" /21 a.bmp first.bmp >/dev/tty; cat; } < list | tr '\n' ' ' | sed 's/^/<rest:/; s/$/>/'
echo
while read f; do "$TAVIR" /21 "$f" "${f%.bmp}.small.bmp" >/dev/null; done < list
printf '\033' | "$TAVIR" /21 a.bmp piped.bmp; echo "<piped:$?>"
"""
    t = Terminal()
    pid = t.start(["sh", "-c", script], d)
    check("a file on standard input is left unread", t.expect(b"<rest:a.bmp b.bmp c.bmp >"), repr(t.seen[-200:]))
    check("an Esc piped in stops nothing", t.expect(b"<piped:0>"), repr(t.seen[-200:]))
    check("the shell ends normally", t.wait(pid) == 0)
    for n in names:
        small = os.path.join(d, n.replace(".bmp", ".small.bmp"))
        check("the loop made " + os.path.basename(small), os.path.exists(small))
    check("the piped run made its whole target",
          os.path.exists(os.path.join(d, "piped.bmp")) and os.path.getsize(os.path.join(d, "piped.bmp")) == 54 + 12 * 3)


def refusal_once(tavir, work):
    """A refused file with standard output and standard error on the terminal."""
    d = os.path.join(work, "refusal")
    os.mkdir(d)
    with open(os.path.join(d, "bad.bmp"), "wb") as f:
        f.write(b"BM" + bytes(60))
    os.environ["TAVIR"] = tavir
    t = Terminal()
    pid = t.start(["sh", "-c", '"$TAVIR" /21 bad.bmp x; echo "<one:$?>"; "$TAVIR" /21 bad.bmp x 2>err; echo "<two:$?>"'], d)
    check("the first run ends", t.expect(b"<one:1>"))
    first = t.before
    check("the second run ends", t.expect(b"<two:1>"))
    second = t.before
    check("the shell ends normally", t.wait(pid) == 0)
    check("one terminal: the refusal shows once, naming the file",
          first.count(b"Bad file data or format") == 1 and b"tavir: bad.bmp: Bad file data or format" in first, repr(first))
    check("standard error elsewhere: the terminal shows the console line",
          second.count(b"Bad file data or format") == 1 and b"tavir:" not in second, repr(second))
    with open(os.path.join(d, "err"), "rb") as f:
        check("standard error elsewhere: the file gets the line that names the file",
              f.read() == b"tavir: bad.bmp: Bad file data or format\n")


def narrow_terminal(tavir, work):
    """A mask run over long names on a terminal of 40 columns."""
    d = os.path.join(work, "narrow")
    os.mkdir(d)
    image = bmp24(8, 200, 5)  # a hundred target rows: a hundred steps
    names = ["%s_%d.bmp" % ("n" * 100, i) for i in range(3)] + ["фото_" * 12 + "1.bmp"]
    for name in names:
        with open(os.path.join(d, name), "wb") as f:
            f.write(image)
    os.environ["TAVIR"] = tavir
    for jobs in ("--jobs=1", "--jobs=3"):
        t = Terminal()
        fcntl.ioctl(t.master, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 40, 0, 0))
        pid = t.start(["sh", "-c", '"$TAVIR" %s /21 "*.bmp" x; echo "<done:$?>"' % jobs], d)
        check(jobs + " on 40 columns: the run ends", t.expect(b"<done:0>"))
        shown = t.before.decode("utf-8", "replace")
        check(jobs + " on 40 columns: the shell ends normally", t.wait(pid) == 0)
        steps = [s for s in shown.replace("\r\n", "\n").replace("\n", "\r").split("\r") if s.strip()]
        check(jobs + " on 40 columns: every step is shorter than the terminal",
              len(steps) >= 4 and all(len(s) < 40 for s in steps), repr(max(steps, key=len, default="")))
        check(jobs + " on 40 columns: each file's steps keep the end of its name and the percentage",
              all(s.startswith("~") and s.rstrip().endswith("%") for s in steps)
              and all(any(s.rstrip().rsplit(" ", 1)[0].endswith(n[-12:]) for s in steps) for n in names),
              repr(steps[:3]))
        for name in names:
            os.remove(os.path.join(d, name[:-4] + ".dib"))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    tavir = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="tvterm")
    try:
        less_like_reader(tavir, work)
        killed_run(tavir, work)
        input_left_unread(tavir, work)
        refusal_once(tavir, work)
        narrow_terminal(tavir, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
