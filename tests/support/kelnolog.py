"""A program's log as the tests read it. The log layer (common/yb_log.cpp) writes
APP/log/NAME.lg1 until it is full, then NAME.lg2, then starts the older of the two again from
empty, and every process of that program under APP writes the same pair. The newer file is the
one written last: the text of the log is the older file followed by the newer, and what was
logged since a moment is what each file gained since then, a file started again counting whole.

    log = Log(app, "linkwright")
    mark = log.mark()
    ...
    log.since(mark)                       # the text logged after the mark
    wait_logged(scene, [log], "Attempt 2", seconds, mark=...)

A wait on a log line is bounded: on timeout, `wait_logged` with `end=True` prints what each
program of the scene last logged, ends the scene's processes and the test (exit 1), so that
nothing it started is left running and the reason sits beside the failure."""

import os
import signal
import sys

import kelnotest
from kelnoproc import procs, signal_all

# The bytes of a file's start kept in a mark: a file started again since holds other first
# bytes (each line starts with its time, program and process id).
_HEAD = 256


def _stat(path):
    try:
        return os.stat(path)
    except FileNotFoundError:
        return None


def _read(path, start=0):
    try:
        with open(path, "rb") as f:
            f.seek(start)
            return f.read()
    except FileNotFoundError:
        return b""


class Mark:
    """Where a log's two files stood: per file its size and first bytes."""

    def __init__(self, files):
        self.files = files  # suffix -> (size, head) or None when the file did not exist


class Log:
    """The log of the program NAME of the application folder APP."""

    SUFFIXES = ("lg1", "lg2")

    def __init__(self, app, name):
        self.app, self.name = app, name

    def path(self, suffix):
        return os.path.join(self.app, "log", "%s.%s" % (self.name, suffix))

    def _order(self):
        """The files that exist, older first (by modification time; on a tie the writer takes
        .lg2, so .lg2 counts as the newer)."""
        found = []
        for i, suffix in enumerate(self.SUFFIXES):
            st = _stat(self.path(suffix))
            if st is not None:
                found.append((st.st_mtime_ns, i, suffix))
        return [suffix for _, _, suffix in sorted(found)]

    def text(self):
        """The whole log that is left, older file first."""
        return b"".join(_read(self.path(s)) for s in self._order()).decode(errors="replace")

    def mark(self):
        """Where the log stands now."""
        files = {}
        for suffix in self.SUFFIXES:
            data = _read(self.path(suffix))
            files[suffix] = (len(data), data[:_HEAD]) if _stat(self.path(suffix)) else None
        return Mark(files)

    def since(self, mark):
        """The text logged after the mark: what each file gained, a file started again (shorter
        than it was, or other first bytes) whole; older file first."""
        out = []
        for suffix in self._order():
            data = _read(self.path(suffix))
            then = mark.files.get(suffix) if mark else None
            if then is not None and len(data) >= then[0] and \
                    data[:min(_HEAD, then[0])] == then[1][:min(_HEAD, then[0])]:
                data = data[then[0]:]
            out.append(data)
        return b"".join(out).decode(errors="replace")

    def tail(self, lines=15):
        return "\n".join(self.text().splitlines()[-lines:])


def logs_of(root):
    """Every program log under a scene's folder: Log objects, by application folder and name."""
    found = {}
    for dirpath, dirs, files in os.walk(root):
        if os.path.basename(dirpath) != "log":
            continue
        for name in files:
            base, dot, suffix = name.rpartition(".")
            if dot and suffix in Log.SUFFIXES:
                found[(os.path.dirname(dirpath), base)] = Log(os.path.dirname(dirpath), base)
    return [found[k] for k in sorted(found)]


def last_logged(root, lines=15):
    """What each program under the folder last logged, as text to print."""
    return "".join("--- %s %s\n%s\n" % (os.path.relpath(log.app, root), log.name,
                                        log.tail(lines)) for log in logs_of(root))


def scene_pids(root):
    """The live processes run for an application folder under root (their KELNODIR)."""
    want = ("KELNODIR=" + root).encode()
    return [pid for pid, _ in procs(lambda pid, env: any(e.startswith(want) for e in env),
                                    "environ")]


def end_scene(scene, why):
    """Prints why and what each program of the scene last logged, then ends every process of
    the scene: those it started (scene.stop) and those its hosts' programs started (found by
    their application folder). The failure is recorded (kelnotest.FAILURES)."""
    kelnotest.FAILURES.append(why)
    print("FAIL: %s\n%s" % (why, last_logged(scene.root)), flush=True)
    signal_all(scene_pids(scene.root), signal.SIGKILL)
    scene.stop()


def wait_logged(scene, logs, text, seconds, marks=None, end=True):
    """Waits until each of the logs holds text (after its mark in marks, a list beside logs,
    when given), `seconds` at most (a bound taken from the programs' named waits). True when
    it came. On timeout with end, ends the scene (end_scene) and the test; else False."""
    marks = marks or [None] * len(logs)

    def seen():
        return all(text in (log.since(m) if m else log.text()) for log, m in zip(logs, marks))

    if kelnotest.wait_for(seen, seconds):
        return True
    if not end:
        return False
    end_scene(scene, "%r not logged by %s within %d s" % (
        text, ", ".join("%s %s" % (os.path.basename(log.app), log.name) for log in logs),
        seconds))
    sys.exit(1)
