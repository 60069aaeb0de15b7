#!/usr/bin/env python3
"""Start-up time, peak memory and bytes per key of a file manager on a real terminal, in a private
tmux server at 80 x 25, beside Midnight Commander (mc) as a peer.

Start-up: the time from starting the program to the first full screen in a directory of 800
entries, the program and `mc -u` (a fresh HOME for every run) interleaved in random order over
the rounds asked for; a run ends at the first capture of the pane, polled about every
millisecond through one persistent control-mode client (tmux -C), whose last row holds the
program's command menu or mc's key bar. Peak memory is VmHWM in /proc/PID/status at that moment.

Bytes: for start-up and four like actions in a directory of 800 entries (one line down, one page
down, to the end of the list, marking an entry: in mc Down, PgDn, End and Insert, in Duodir Down,
PgDn, Ctrl-End and F9) it prints the bytes sent
(tmux pipe-pane; a key's bytes are all that arrives until 0.3 s of quiet), the write calls to
the terminal (strace -f -e trace=write) and the least bytes the same screen change needs. The
least is computed from the screens before and after (capture-pane -e): for each run of changed
cells the shortest cursor move from where the cursor was, one colour sequence per colour change
(setaf / setab of the same terminfo entry), the glyphs' UTF-8 bytes, then the final cursor move.
Without strace the write calls print as skipped.

mc is measured the same way when it is installed; else its figures print as skipped. Last come
the ratios to mc's against the goals, each met or not met. The exit status is 0 whenever the
figures could be taken, whatever they are.

Usage: screen_bytes_bench.py [--rounds N] [--quick] DUODIR_BINARY [TERM]
  --quick  3 rounds and no strace run: a smoke run of a few seconds
"""
import argparse
import os
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

QUIET_S = 0.3
# Each row: its label, then the tmux key that does it in Duodir and the one that does the same
# in mc: one line down, one page down, to the end of the list, mark the entry and go on. Only
# actions both programs have a key for are rows (Duodir's sort keys have no like key in mc).
KEYS = [("Down", "Down", "Down"), ("PgDn", "NPage", "NPage"), ("end of list", "C-End", "End"),
        ("mark", "F9", "IC")]
ENTRIES = 800
ROUNDS = 20
QUICK_ROUNDS = 3
POLL_S = 0.001
FIRST_SCREEN_TIMEOUT_S = 10.0

# The last screen row once the first full screen is up: the command menu, or mc's key bar.
DUODIR_READY = re.compile(r"^cLearmarks .*Quit\s*$")
MC_READY = re.compile(r"^\s*1Help .*10Quit")

# Each goal: a figure's label, the ratio of ours to mc's it may reach at most.
GOALS = [("start-up time", 0.4), ("start-up bytes", 0.85), ("Down bytes", 0.25),
         ("PgDn bytes", 0.8), ("peak memory", 0.5)]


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
        # A private server on a socket in a folder of its own, removed with the server.
        self.socket_dir = tempfile.mkdtemp(prefix="duodir-bench-tmux-")
        self.socket = os.path.join(self.socket_dir, "socket")
        self.env = {"PATH": "/usr/bin:/bin", "HOME": workdir, "TMPDIR": workdir, "LANG": "C.UTF-8",
                    "TERM": "xterm-256color"}
        self.run("-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", "sh", ";",
                 "set", "-g", "default-terminal", term, ";", "set", "-g", "status", "off")
        # The first pane was made before the option: a new window has the terminal type asked for.
        self.run("new-window", "-k", "-t", "0", "sh")
        self.run("set", "-g", "remain-on-exit", "on")

    def run(self, *args):
        return subprocess.run(["tmux", "-S", self.socket] + list(args), capture_output=True, text=True,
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
        shutil.rmtree(self.socket_dir, ignore_errors=True)


class ControlClient:
    """One persistent tmux client in control mode (tmux -C) on the server of a Tmux: a command
    goes in as a line and its reply comes back between %begin and %end, so a poll costs no
    process start. The window keeps 80 x 25 whatever size the client has."""

    def __init__(self, tmux):
        tmux.run("set", "-g", "window-size", "manual", ";", "set", "-g", "default-size", "80x25", ";",
                 "resize-window", "-t", "0", "-x", "80", "-y", "25")
        # The pane's output would come as %output lines in between the replies. Turned off as
        # the client attaches: set by a later command, tmux 3.3 may hold that command's reply
        # for good behind output it had queued already.
        self.proc = subprocess.Popen(["tmux", "-S", tmux.socket, "-C", "attach-session", "-f", "no-output", "-t", "0"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=tmux.env)

    def command(self, line):
        """The lines of the command's reply. Blocks whose flags are not 1 (the attach itself)
        and notifications outside blocks are not replies to this client's commands."""
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()
        body = None
        while True:
            raw = self.proc.stdout.readline()
            if not raw:
                raise RuntimeError("tmux control client ended at: " + line)
            text = raw.decode("utf-8", "replace").rstrip("\n")
            if body is None:
                fields = text.split()
                if fields[:1] == ["%begin"] and fields[3:4] == ["1"]:
                    body = []
            elif text.startswith("%end ") or text.startswith("%error "):
                if text.startswith("%error "):
                    raise RuntimeError("tmux: %s: %s" % (line, " ".join(body)))
                return body
            else:
                body.append(text)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=5)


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
    """Start-up and each key of one program (keys: (label, tmux key) pairs): a list of (label,
    bytes, writes, least). Bytes and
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


def measure(command, term, directory, keys, traced):
    """(label, bytes, write calls or None, least) for start-up and each key."""
    plain = run_keys(command, term, directory, keys, traced=False)
    if not traced:
        return [(label, sent, None, least) for label, sent, _, least in plain]
    traced = run_keys(command, term, directory, keys, traced=True)
    return [(label, sent, writes, least) for (label, sent, _, least), (_, _, writes, _) in zip(plain, traced)]


# ---- start-up time and peak memory ------------------------------------------------------------

def peak_memory_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM for process %d" % pid)


def quote(word):
    return "'" + word.replace("'", "'\\''") + "'"


def end_program(client, pid):
    """Ends the pane's program and waits until the pane is dead, so that no exit overlaps the
    next run. A signal goes only to a pane still alive, so never to a process id reused since."""

    def dead():
        return client.command("display-message -p -t 0 '#{pane_dead}'") == ["1"]

    for sig, wait_s in ((signal.SIGTERM, 2.0), (signal.SIGKILL, 5.0)):
        if dead():
            return
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass
        deadline = time.perf_counter() + wait_s
        while time.perf_counter() < deadline:
            if dead():
                return
            time.sleep(0.005)
    raise RuntimeError("process %d does not end" % pid)


def start_once(client, command, ready, directory, home):
    """Starts command in the pane with HOME set to home: (seconds to the first capture whose
    last row matches ready, VmHWM in kB at that moment)."""
    argv = ["/usr/bin/env", "HOME=" + home] + command
    start = time.perf_counter()
    client.command("respawn-pane -k -t 0 -c %s %s" % (quote(directory), " ".join(quote(a) for a in argv)))
    pid = int(client.command("display-message -p -t 0 '#{pane_pid}'")[0])
    next_poll = start
    try:
        while True:
            row = client.command("capture-pane -p -t 0 -S 24 -E 24")
            seen = time.perf_counter()
            if row and ready.search(row[0]):
                return seen - start, peak_memory_kb(pid)
            if seen - start > FIRST_SCREEN_TIMEOUT_S:
                raise RuntimeError("%s: no first full screen in %.0f s; last row: %r"
                                   % (command[0], FIRST_SCREEN_TIMEOUT_S, row[0] if row else ""))
            next_poll += POLL_S
            delay = next_poll - time.perf_counter()
            if delay > 0:
                time.sleep(delay)
    finally:
        end_program(client, pid)


def measure_start_up(programs, term, directory, rounds):
    """programs: name -> (command, ready). Each round runs every program once, in a random
    order, after one round that is not counted (it fills the caches). Returns name -> list of
    (seconds, VmHWM kB)."""
    work = tempfile.mkdtemp(prefix="start-bench-")
    tmux = Tmux(term, work)
    results = {name: [] for name in programs}
    client = None
    try:
        client = ControlClient(tmux)
        for round_number in range(rounds + 1):
            order = list(programs)
            random.shuffle(order)
            for name in order:
                command, ready = programs[name]
                home = tempfile.mkdtemp(prefix="home-", dir=work)
                figure = start_once(client, command, ready, directory, home)
                if round_number > 0:
                    results[name].append(figure)
                shutil.rmtree(home, ignore_errors=True)
    finally:
        if client:
            client.close()
        tmux.kill()
        shutil.rmtree(work, ignore_errors=True)
    return results


# ---- report -----------------------------------------------------------------------------------

def spread(values):
    """Median, quartiles and extremes of values."""
    q1, _, q3 = statistics.quantiles(values, n=4, method="inclusive") if len(values) > 1 else values * 3
    return statistics.median(values), q1, q3, min(values), max(values)


def print_start_up(term, rounds, start_up, skipped):
    print("start-up to the first full screen at 80 x 25 on %s, %d entries, %d rounds in random order"
          % (term, ENTRIES, rounds))
    print("%-7s %9s %15s %15s %12s" % ("", "median ms", "quartiles", "min - max", "VmHWM kB"))
    for name in ("duodir", "mc"):
        if name not in start_up:
            print("%-7s %9s   (%s)" % (name, "skipped", skipped))
            continue
        median, q1, q3, low, high = spread([t * 1000 for t, _ in start_up[name]])
        memory = statistics.median([kb for _, kb in start_up[name]])
        print("%-7s %9.1f %15s %15s %12d" % (name, median, "%.1f - %.1f" % (q1, q3),
                                               "%.1f - %.1f" % (low, high), memory))


def print_bytes(term, ours, theirs, skipped):
    print("screen bytes at 80 x 25 on %s, %d entries (bytes / write calls / least bytes)" % (term, ENTRIES))
    print("%-11s %8s %7s %7s %7s   %8s %7s" % ("", "duodir", "writes", "least", "ratio", "mc", "writes"))

    def calls(writes):
        return "-" if writes is None else str(writes)

    for i, (label, sent, writes, least) in enumerate(ours):
        ratio = "%.2f" % (sent / least) if least else "-"
        if theirs:
            _, msent, mwrites, _ = theirs[i]
            peer = "%8d %7s" % (msent, calls(mwrites))
        else:
            peer = "%8s %7s" % ("skipped", "")
        print("%-11s %8d %7s %7d %7s   %s" % (label, sent, calls(writes), least, ratio, peer))
    if ours[0][2] is None:
        print("write calls: %s" % skipped)


def goal_ratios(start_up, ours, theirs):
    """Label -> ratio of ours to mc's for each goal."""
    sent = {label: b for label, b, _, _ in ours}
    peer_sent = {label: b for label, b, _, _ in theirs}

    def median_of(name, index):
        return statistics.median([figure[index] for figure in start_up[name]])

    pairs = {"start-up time": (median_of("duodir", 0), median_of("mc", 0)),
             "start-up bytes": (sent["start-up"], peer_sent["start-up"]),
             "Down bytes": (sent["Down"], peer_sent["Down"]),
             "PgDn bytes": (sent["PgDn"], peer_sent["PgDn"]),
             "peak memory": (median_of("duodir", 1), median_of("mc", 1))}
    return {label: (a / b if b else None) for label, (a, b) in pairs.items()}


def print_goals(ratios, skipped):
    print("duodir / mc against the goals")
    for label, goal in GOALS:
        if ratios is None:
            print("  %-15s skipped (%s)" % (label, skipped))
        elif ratios[label] is None:
            print("  %-15s -     (mc's figure is 0)" % label)
        else:
            verdict = "met" if ratios[label] <= goal else "not met"
            print("  %-15s %5.2f (goal <= %.2f) %s" % (label, ratios[label], goal, verdict))


def parse_arguments():
    parser = argparse.ArgumentParser(usage=__doc__.split("Usage: ")[1].split("\n")[0])
    parser.add_argument("duodir")
    parser.add_argument("term", nargs="?", default="tmux-256color")
    parser.add_argument("--rounds", type=int, default=None)
    parser.add_argument("--quick", action="store_true")
    arguments = parser.parse_args()
    if arguments.rounds is None:
        arguments.rounds = QUICK_ROUNDS if arguments.quick else ROUNDS
    if arguments.rounds < 1:
        parser.error("--rounds must be at least 1")
    return arguments


def main():
    arguments = parse_arguments()
    duodir = os.path.abspath(arguments.duodir)
    term = arguments.term
    for tool in ("tmux", "infocmp", "tput"):
        if not shutil.which(tool):
            print("screen benchmark: skipped (%s is not installed; make deps)" % tool)
            return 0
    traced = not arguments.quick and shutil.which("strace") is not None
    writes_skipped = "skipped (%s)" % ("--quick" if arguments.quick else "strace is not installed; make bench-deps")
    mc = shutil.which("mc")
    peer_skipped = "mc is not installed; make bench-deps"
    programs = {"duodir": ([duodir], DUODIR_READY)}
    if mc:
        programs["mc"] = ([mc, "-u"], MC_READY)
    root = tempfile.mkdtemp(prefix="screen-bench-dir-")
    directory = os.path.join(root, "dir")
    make_directory(directory)
    try:
        start_up = measure_start_up(programs, term, directory, arguments.rounds)
        ours = measure([duodir], term, directory, [(label, key) for label, key, _ in KEYS], traced)
        theirs = measure([mc, "-u"], term, directory, [(label, key) for label, _, key in KEYS], traced) if mc else None
    except RuntimeError as error:
        print("screen benchmark: %s" % error, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print_start_up(term, arguments.rounds, start_up, peer_skipped)
    print()
    print_bytes(term, ours, theirs, writes_skipped)
    print()
    print_goals(goal_ratios(start_up, ours, theirs) if mc else None, peer_skipped)
    return 0


if __name__ == "__main__":
    sys.exit(main())
