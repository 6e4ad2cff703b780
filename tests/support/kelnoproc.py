"""The processes of the machine as the tests find and signal them: a walk of /proc with a
test's own choice of which to keep, and a signal sent to a list of pids of which some may have
ended already.

    for pid, argv in procs(lambda pid, argv: b"--session-child" in argv):
        ...
    signal_all(pids, signal.SIGKILL)

Importing it changes nothing in the process (no signal handlers), so that any scene helper
may use it."""

import os

# The parts of /proc/PID that hold NUL-separated fields; any other part comes as its bytes.
_SPLIT = ("cmdline", "environ")


def procs(match=None, *parts):
    """The live processes of the machine but this one, walked in /proc: (pid, then the contents
    of each of parts, "cmdline" when none is named) for each that match(pid, *contents)
    accepts (every one without match). cmdline and environ come split at their NULs, as the
    bytes between them; another part (stat) as its bytes. A process that ends during the walk,
    or whose parts may not be read, is passed over."""
    parts = parts or ("cmdline",)
    me = os.getpid()
    for d in os.listdir("/proc"):
        if not d.isdigit() or int(d) == me:
            continue
        got = []
        try:
            for part in parts:
                with open("/proc/%s/%s" % (d, part), "rb") as f:
                    data = f.read()
                got.append(data.split(b"\0") if part in _SPLIT else data)
        except OSError:
            continue
        if match is None or match(int(d), *got):
            yield (int(d), *got)


def signal_all(pids, sig):
    """Sends sig to each of pids; one that has ended already is passed over."""
    for pid in pids:
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass
