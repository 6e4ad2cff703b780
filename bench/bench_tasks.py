#!/usr/bin/env python3
"""Tasks per second: N local tasks (200 unless KELNO_BENCH_TASKS says otherwise) in one task
list of host 501, each through its taskwright, a real linkwright (mode 3), START_TASK at the
stand-in group daemon and a stub worker's acknowledgement (gadgetwright, service serv_dev),
beside spawning and reaping the same stub N times from here, in the same run. The scene is the
connector tests' (tests/daemons/linkscene.py). The task figure runs from the taskwright's start
to the N-th worker's start, so it includes the taskwright's start and its first task list.
Nothing is asserted. Needs KELNO_BIN (the built programs)."""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The shared test modules, as ctest gives them to the tests on PYTHONPATH.
for _dir in ("support", "standin", "net", "daemons", "kelnoinstall"):
    sys.path.insert(0, os.path.join(HERE, "..", "tests", _dir))
from linkscene import A, STUB, LinkScene, wait_for  # noqa: E402


def tasks(count):
    """Seconds for `count` local tasks through taskwright and linkwright."""
    sc = LinkScene()
    sc.setup((A,))
    for _ in range(count):
        sc.task("local", 7, A, 101, "serv_dev")
    # One task list for them all: no second fetch while they run.
    # taskwright at its usual log level.
    sc.install(A, {"TASKWRIGHT_TASKLIST_FREQUENCY": "600", "TASKWRIGHT_LOGLEVEL": None})
    start = time.monotonic()
    sc.start_tw(A)
    done = wait_for(lambda: len(sc.runs(A, "gadgetwright")) >= count, 600)
    seconds = time.monotonic() - start
    acks = len(sc.runs(A, "gadgetwright"))
    started = len(sc.sent("START_TASK"))
    sc.stop_all()
    sc.stop()
    if not done:
        raise SystemExit("only %d of %d tasks reached their worker in time" % (acks, count))
    return seconds, started, acks


def spawns(count):
    """Seconds for spawning and reaping the stub `count` times (it finds release.all at once)."""
    with tempfile.TemporaryDirectory() as d:
        open(os.path.join(d, "release.all"), "w").close()
        env = {k: v for k, v in os.environ.items() if not k.startswith(("KELNO", "PSESS"))}
        env["KELNO_STUB_DIR"] = d
        env["KELNODIR"] = d
        start = time.monotonic()
        for _ in range(count):
            subprocess.run(["gadgetwright", "7"], executable=STUB, env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return time.monotonic() - start


def main():
    count = int(os.environ.get("KELNO_BENCH_TASKS", "200"))
    base = spawns(count)
    seconds, started, acks = tasks(count)
    print("%d local tasks (taskwright, linkwright, START_TASK, stub worker): %.3g s, %.3g tasks/s "
          "(START_TASK %d, workers %d)" % (count, seconds, count / seconds, started, acks))
    print("baseline, the stub spawned and reaped %d times: %.3g s, %.3g spawns/s" %
          (count, base, count / base))
    print("ratio tasks/spawns: %.3g" % (base / seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
