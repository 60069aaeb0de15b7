#!/usr/bin/env python3
"""Bytes a file manager sends to a real terminal, per key, in a private tmux server at 80 x 25.

For start-up, Down, PgDn, End, F9 and F8 in a directory of 800 entries it prints the bytes sent
(tmux pipe-pane; a key's bytes are all that arrives until 0.3 s of quiet), the write calls to
the terminal (strace -f -e trace=write) and the least bytes the same screen change needs. The
least is computed from the screens before and after (capture-pane -e): for each run of changed
cells the shortest cursor move from where the cursor was, one colour sequence per colour change
(setaf / setab of the same terminfo entry), the glyphs' UTF-8 bytes, then the final cursor move.
Midnight Commander (mc) is measured the same way when it is installed; else its figures print
as skipped.

Usage: screen_bytes_bench.py DUODIR_BINARY [TERM]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

QUIET_S = 0.3
KEYS = [("Down", "Down"), ("PgDn", "NPage"), ("End", "End"), ("F9", "F9"), ("F8", "F8")]
ENTRIES = 800


def make_directory(root):
    os.makedirs(root)
    for i in range(ENTRIES):
        if i % 40 == 0:
            os.mkdir(os.path.join(root, "dir%03d" % i))
            continue
        ext = ("txt", "c", "h", "html", "dat")[i % 5]
        with open(os.path.join(root, "file%03d.%s" % (i, ext)), "w") as f:
            f.write("x" * (i * 37 % 5000))


# ---- terminfo ---------------------------------------------------------------------------------

def tparm(term, name, *params):
    r = subprocess.run(["tput", "-T", term, name] + [str(p) for p in params], capture_output=True)
    return r.stdout if r.returncode == 0 else None


class Caps:
    """Lengths of the terminfo sequences the least computation may use."""

    def __init__(self, term):
        self.term = term
        self.cache = {}
        self.fixed = {n: tparm(term, n) for n in ("cuf1", "cub1", "cud1", "cuu1", "cr", "home",
                                                   "civis", "cnorm", "sgr0", "bold", "rev")}

    def param(self, name, *args):
        key = (name,) + args
        if key not in self.cache:
            self.cache[key] = tparm(self.term, name, *args)
        return self.cache[key]

    def length(self, name, *args):
        s = self.fixed.get(name) if not args else self.param(name, *args)
        return len(s) if s else None

    def move(self, fr, fc, tr, tc):
        """The shortest move from (fr, fc) to (tr, tc); fc = None when the column is unknown."""
        if fc == tc and fr == tr:
            return 0
        options = [self.length("cup", tr, tc)]
        if tr == 0 and tc == 0:
            options.append(self.length("home"))
        if fr == tr:
            options.append(self.length("hpa", tc))
            if tc == 0:
                options.append(self.length("cr"))
            if fc is not None and tc > fc:
                options.append(self.length("cuf", tc - fc))
                if tc - fc == 1:
                    options.append(self.length("cuf1"))
            if fc is not None and tc < fc:
                options.append(self.length("cub", fc - tc))
                if fc - tc == 1:
                    options.append(self.length("cub1"))
        elif fc == tc:
            if tr > fr:
                options.append(self.length("cud", tr - fr))
                if tr - fr == 1:
                    options.append(self.length("cud1"))
            else:
                options.append(self.length("cuu", fr - tr))
                if fr - tr == 1:
                    options.append(self.length("cuu1"))
        if tc == 0 and tr > fr and self.length("cr") and self.length("cud1") and tr - fr == 1:
            options.append(self.length("cr") + self.length("cud1"))
        return min(o for o in options if o is not None)


# ---- screens ----------------------------------------------------------------------------------

SGR = re.compile(r"\x1b\[([0-9;]*)m")


def parse_capture(text, cols, rows):
    """Cells (glyph, fg, bg, bold, reverse) of capture-pane -e -N output; colours as tmux
    names them: None for the default, an int for a palette index."""
    cells = []
    fg = bg = None
    bold = rev = False
    lines = text.split("\n")[:rows]
    for line in lines:
        row = []
        i = 0
        while i < len(line):
            m = SGR.match(line, i)
            if m:
                params = [int(p) if p else 0 for p in m.group(1).split(";")] if m.group(1) else [0]
                k = 0
                while k < len(params):
                    p = params[k]
                    if p == 0:
                        fg = bg = None
                        bold = rev = False
                    elif p == 1:
                        bold = True
                    elif p == 22:
                        bold = False
                    elif p == 7:
                        rev = True
                    elif p == 27:
                        rev = False
                    elif 30 <= p <= 37:
                        fg = p - 30
                    elif 90 <= p <= 97:
                        fg = p - 90 + 8
                    elif p == 39:
                        fg = None
                    elif 40 <= p <= 47:
                        bg = p - 40
                    elif 100 <= p <= 107:
                        bg = p - 100 + 8
                    elif p == 49:
                        bg = None
                    elif p in (38, 48) and k + 2 < len(params) and params[k + 1] == 5:
                        if p == 38:
                            fg = params[k + 2]
                        else:
                            bg = params[k + 2]
                        k += 2
                    k += 1
                i = m.end()
                continue
            if line[i] == "\x1b":  # another sequence: skip it
                i += 1
                continue
            row.append((line[i], fg, bg, bold, rev))
            i += 1
        while len(row) < cols:
            row.append((" ", None, None, False, False))
        cells.append(row[:cols])
    while len(cells) < rows:
        cells.append([(" ", None, None, False, False)] * cols)
    return cells


def least_bytes(caps, before, after, cursor_before, cursor_after, shown_before, shown_after):
    cr, cc = cursor_before
    fg = bg = None
    bold = rev = False
    total = 0
    for r, (old, new) in enumerate(zip(before, after)):
        c = 0
        while c < len(new):
            if old[c] == new[c]:
                c += 1
                continue
            total += caps.move(cr, cc, r, c)
            while c < len(new) and old[c] != new[c]:
                glyph, nfg, nbg, nbold, nrev = new[c]
                if (bold and not nbold) or (rev and not nrev):
                    total += caps.length("sgr0")
                    fg = bg = None
                    bold = rev = False
                if nbold and not bold:
                    total += caps.length("bold")
                if nrev and not rev:
                    total += caps.length("rev")
                if nfg != fg:
                    total += len(caps.param("setaf", nfg) or b"") if nfg is not None else len(b"\x1b[39m")
                if nbg != bg:
                    total += len(caps.param("setab", nbg) or b"") if nbg is not None else len(b"\x1b[49m")
                fg, bg, bold, rev = nfg, nbg, nbold, nrev
                total += len(glyph.encode("utf-8"))
                c += 1
            cr, cc = r, (c if c < len(new) else None)
    total += caps.move(cr, cc, cursor_after[0], cursor_after[1])
    if shown_before != shown_after:
        total += caps.length("cnorm" if shown_after else "civis")
    return total


# ---- tmux -------------------------------------------------------------------------------------

class Tmux:
    servers = 0

    def __init__(self, term, workdir):
        Tmux.servers += 1
        self.socket = "bench-%d-%d" % (os.getpid(), Tmux.servers)
        self.env = {"PATH": "/usr/bin:/bin", "HOME": workdir, "LANG": "C.UTF-8", "TERM": "xterm-256color"}
        self.run("-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", "sh", ";",
                 "set", "-g", "default-terminal", term, ";", "set", "-g", "status", "off")
        # The first pane was made before the option: a new window has the terminal type asked for.
        self.run("new-window", "-k", "-t", "0", "sh")
        self.run("set", "-g", "remain-on-exit", "on")

    def run(self, *args):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), capture_output=True, text=True,
                              env=self.env).stdout

    def keys(self, *keys):
        self.run("send-keys", "-t", "0", *keys)

    def line(self, text):
        self.run("send-keys", "-t", "0", "-l", text)
        self.run("send-keys", "-t", "0", "Enter")

    def capture(self):
        return parse_capture(self.run("capture-pane", "-p", "-e", "-N", "-t", "0"), 80, 25)

    def cursor(self):
        x, y, flag = self.run("display-message", "-p", "-t", "0", "#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        return (int(y), int(x)), flag == "1"

    def kill(self):
        self.run("kill-server")


def wait_quiet(path, since, timeout=6.0):
    """Waits until the file has grown past since and then stayed still for QUIET_S."""
    start = time.time()
    last_size, last_change = since, time.time()
    while time.time() - start < timeout:
        time.sleep(0.02)
        size = os.path.getsize(path) if os.path.exists(path) else 0
        if size != last_size:
            last_size, last_change = size, time.time()
        elif size > since and time.time() - last_change >= QUIET_S:
            break
    return last_size


def tty_writes(trace):
    try:
        with open(trace) as f:
            return sum(1 for line in f if re.search(r"write\(\d+</dev/pts/", line))
    except OSError:
        return 0


def run_keys(command, term, directory, keys, traced):
    """Start-up and each key of one program: a list of (label, bytes, writes, least). Bytes and
    least come from a plain run; write calls from a run under strace (traced), which is slower
    and so may split a screen differently."""
    work = tempfile.mkdtemp(prefix="screen-bench-")
    tmux = Tmux(term, work)
    caps = Caps(term)
    results = []
    try:
        pipe = os.path.join(work, "pane.bytes")
        trace = os.path.join(work, "writes.trace")
        tmux.line("cd '%s' && clear" % directory)
        time.sleep(0.5)
        before = tmux.capture()
        cursor, shown = tmux.cursor()
        strace = ["strace", "-f", "-qq", "-y", "-e", "trace=write", "-o", trace] if traced else []
        # The program starts once the shell's echo of the line has gone by and the pipe is on.
        tmux.line("sleep 0.5; " + " ".join(strace + command))
        time.sleep(0.2)
        tmux.run("pipe-pane", "-o", "-t", "0", "cat >> '%s'" % pipe)
        size = wait_quiet(pipe, 0)
        after = tmux.capture()
        cursor_after, shown_after = tmux.cursor()
        results.append(("start-up", size, tty_writes(trace),
                        least_bytes(caps, before, after, cursor, cursor_after, shown, shown_after)))
        for label, key in keys:
            before, (cursor, shown) = after, (cursor_after, shown_after)
            writes = tty_writes(trace)
            tmux.keys(key)
            new_size = wait_quiet(pipe, size, timeout=3.0)
            after = tmux.capture()
            cursor_after, shown_after = tmux.cursor()
            least = least_bytes(caps, before, after, cursor, cursor_after, shown, shown_after)
            results.append((label, new_size - size, tty_writes(trace) - writes, least))
            size = new_size
    finally:
        tmux.kill()
        shutil.rmtree(work, ignore_errors=True)
    return results


def measure(command, term, directory, keys):
    plain = run_keys(command, term, directory, keys, traced=False)
    traced = run_keys(command, term, directory, keys, traced=True)
    return [(label, sent, writes, least) for (label, sent, _, least), (_, _, writes, _) in zip(plain, traced)]


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    duodir = os.path.abspath(sys.argv[1])
    term = sys.argv[2] if len(sys.argv) > 2 else "tmux-256color"
    for tool in ("tmux", "strace", "infocmp", "tput"):
        if not shutil.which(tool):
            print("screen bytes: skipped (%s is not installed; make bench-deps)" % tool)
            return 0
    root = tempfile.mkdtemp(prefix="screen-bench-dir-")
    directory = os.path.join(root, "dir")
    make_directory(directory)
    try:
        ours = measure([duodir], term, directory, KEYS)
        mc = shutil.which("mc")
        theirs = measure([mc, "-u"], term, directory, KEYS) if mc else None
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("screen bytes at 80 x 25 on %s, %d entries (bytes / write calls / least bytes)" % (term, ENTRIES))
    print("%-9s %8s %7s %7s %7s   %8s %7s" % ("", "duodir", "writes", "least", "ratio", "mc", "writes"))
    for i, (label, sent, writes, least) in enumerate(ours):
        ratio = "%.2f" % (sent / least) if least else "-"
        if theirs:
            _, msent, mwrites, _ = theirs[i]
            peer = "%8d %7d" % (msent, mwrites)
        else:
            peer = "%8s %7s" % ("skipped", "")
        print("%-9s %8d %7d %7d %7s   %s" % (label, sent, writes, least, ratio, peer))
    if theirs and theirs[0][1]:
        print("start-up bytes / mc's: %.2f (goal <= 0.85)" % (ours[0][1] / theirs[0][1]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
