"""Helpers shared by the Python-driven tests: recorded checks, the closing verdict and free
loopback ports. Importing it makes SIGTERM and SIGHUP end the test as SystemExit does, so that
its temporary folders are removed.

ctest puts tests/support and the folders of the shared scenes (standin, net, daemons,
kelnoinstall) on every Python test's PYTHONPATH (kelno_pytest in CMakeLists.txt); a test run by
hand needs the same:
    PYTHONPATH=tests/support:tests/standin:tests/net:tests/daemons:tests/kelnoinstall
"""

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


def free_port():
    """A TCP port on 127.0.0.1 that is free now."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_for(cond, seconds=10):
    """Polls cond until it holds (True) or the seconds pass (False)."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if cond():
            return True
        time.sleep(0.02)
    return bool(cond())


def tab_lines(path):
    """The tab-separated lines of a record file (a stub's .runs), [] when it does not exist."""
    try:
        with open(path) as f:
            return [line.rstrip("\n").split("\t") for line in f]
    except FileNotFoundError:
        return []


def verdict():
    """Prints the count of failures, or "ok", and returns the exit code of the test."""
    if FAILURES:
        print("%d failure(s)" % len(FAILURES))
        return 1
    print("ok")
    return 0
