"""Helpers shared by the Python-driven tests: recorded checks, the closing verdict, held
loopback ports and the port a server reports. Importing it makes SIGTERM and SIGHUP end the
test as SystemExit does, so that its temporary folders are removed.

ctest puts tests/support and the folders of the shared scenes (standin, net, daemons,
kelnoinstall) on every Python test's PYTHONPATH (kelno_pytest in CMakeLists.txt); a test run by
hand needs the same:
    PYTHONPATH=tests/support:tests/standin:tests/net:tests/daemons:tests/kelnoinstall
"""

import os
import re
import signal
import socket
import time

FAILURES = []


def _stop(sig, _frame):
    # A test stopped by the driver (SIGTERM, SIGHUP) ends as after an exception, so that its
    # temporary folders (tempfile's, removed on the way out) do not stay behind.
    raise SystemExit(128 + sig)


for _sig in (signal.SIGTERM, signal.SIGHUP):
    if signal.getsignal(_sig) == signal.SIG_DFL:
        signal.signal(_sig, _stop)


def check(cond, what):
    """Records a failed condition (printed at once, so that it sits beside the program's own
    output) and returns the condition."""
    if not cond:
        FAILURES.append(what)
        print("FAIL:", what, flush=True)
    return cond


_HELD = []  # sockets that hold the ports held_port handed out, for the life of the test


def held_port(shared=False, count=1):
    """A TCP port held for the rest of the test by a socket bound to every local address that
    never listens: connections to it are refused, and no other program (another test under
    ctest -j) can take it in the meantime. Each port is bound alone, so that a port any socket
    has bound (another test's hold too) is never held; a shared hold then sets SO_REUSEADDR and
    SO_REUSEPORT, so that a program under test that binds the port itself with SO_REUSEADDR can
    still do so (the connection layer's local ports). With count, that many consecutive ports
    are held, the first one returned."""
    for _ in range(50):
        socks = []
        try:
            for i in range(count):
                s = socket.socket()
                socks.append(s)
                s.bind(("", socks[0].getsockname()[1] + i if i else 0))
                if shared:
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        except OSError:
            for s in socks:
                s.close()
            continue
        _HELD.extend(socks)
        return socks[0].getsockname()[1]
    raise RuntimeError("no %d consecutive loopback ports to hold" % count)


def ready_port(line):
    """The port that a server's "ready PORT" (or "READY PORT") line names (a server started on
    port 0 reports the one the system picked); None for any other line."""
    words = (line.decode() if isinstance(line, bytes) else line).split()
    if len(words) == 2 and words[0].lower() == "ready" and words[1].isdigit():
        return int(words[1])
    return None


def wait_for(cond, seconds=10, pause=0.02):
    """Polls cond until it holds (True) or the seconds pass (False), every pause seconds (a
    condition that starts a process, such as a look at the stand-in's database, asks for a
    longer pause: on a busy machine its polls would take the processor from the programs
    under test)."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if cond():
            return True
        time.sleep(pause)
    return bool(cond())


def tab_lines(path):
    """The tab-separated lines of a record file (a stub's .runs), [] when it does not exist."""
    try:
        with open(path) as f:
            return [line.rstrip("\n").split("\t") for line in f]
    except FileNotFoundError:
        return []


def gui_env(base=None, **extra):
    """The environment of a Qt program under test (gui_probe, the windows): base (os.environ
    by default) with the offscreen platform and the leak checker's suppressions of Qt's own
    allocations (tests/gui/lsan.supp), then the extra entries."""
    env = dict(os.environ if base is None else base)
    env["QT_QPA_PLATFORM"] = "offscreen"
    env["LSAN_OPTIONS"] = "suppressions=%s:print_suppressions=0" % os.path.join(
        os.environ.get("KELNO_SOURCE", "."), "tests", "gui", "lsan.supp")
    env.update(extra)
    return env


_WAITS = None


def waits():
    """The named time limits of the programs, in seconds, read once from common/yb_waits.h
    (their one home): {"YB_WAIT_VALUE": 30, ...}. A scene sizes itself from them, so that it
    tests the bound the programs are built with."""
    global _WAITS
    if _WAITS is None:
        header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common",
                              "yb_waits.h")
        with open(header) as f:
            text = f.read()
        _WAITS = {}
        for name, expr in re.findall(r"^\s*(YB_WAIT_\w+)\s*=\s*([0-9 *]+),", text, re.M):
            value = 1
            for factor in expr.split("*"):
                value *= int(factor)
            _WAITS[name] = value
        if "YB_WAIT_VALUE" not in _WAITS:
            raise RuntimeError("no YB_WAIT_VALUE in " + header)
    return _WAITS


def verdict():
    """Prints the count of failures, or "ok", and returns the exit code of the test."""
    if FAILURES:
        print("%d failure(s)" % len(FAILURES))
        return 1
    print("ok")
    return 0


