"""No scene shortens a wait of the system that it does not test. A scene that ends a system
wait early to run fast fails on a busy machine where the system would not: it keeps the
system's named wait (common/yb_waits.h, through kelnotest.waits() or a helper's default) and
ends as soon as the event comes. Each row names a wait, the forms that would give it a figure
of the scene's own, and the scenes where that wait is what they test; the forms are checked
on a sample first, so that a row whose pattern matches nothing cannot pass unseen."""
import os
import re

from kelnotest import check, verdict

ROOT = os.environ.get("KELNO_SOURCE", os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", ".."))

# (the wait, its forms with a figure of the scene's own, samples the forms must match,
#  {the scenes that test that wait: why}).
ROWS = [
    ("the rendezvous server's pairing wait (YB_WAIT_PAIRING)",
     [r'"--pair-wait",\s*"?\d', r"\bpair_wait\s*=\s*\d",
      r"\b(relay_scene|LinkScene)\(\s*\d"],
     ['sc.start("rendezvous", RV, "--pair-wait", "2")', "LinkScene(pair_wait=30)",
      'start("rendezvous", 902, "--pair-wait", 20)', "relay_scene(2)", "LinkScene(30)"],
     {"tests/standin/test_pairing.py": "a lone end is refused once the wait is over"}),
    ("the end of an ended task's workers and connectors (faultroad.GONE_BOUND: the peer idle "
     "wait and the close exchange)",
     [r"\bworkers_gone\(\s*\d+\s*[,)]"],
     ["road.workers_gone(60)", "road.workers_gone(90, within=5)"],
     {}),
    ("a task's end after a fault of a system call (faultroad.FAULT_END_BOUND: three no-progress "
     "bounds and a connection's long wait)",
     [r"(?m)^END_BOUND\s*=\s*\d+\s*$"],
     ["END_BOUND = 120"],
     {}),
]


def scenes():
    """The Python files of the tests and the scripts, by their path from the source root."""
    for top in ("tests", "scripts"):
        for folder, dirs, names in os.walk(os.path.join(ROOT, top)):
            dirs[:] = [d for d in dirs if d != "__pycache__"]
            for name in names:
                path = os.path.join(folder, name)
                if name.endswith(".py") or (top == "scripts" and _is_python(path)):
                    yield os.path.relpath(path, ROOT)


def _is_python(path):
    """A script whose first line runs Python."""
    try:
        with open(path, "rb") as f:
            first = f.readline()
    except OSError:
        return False
    return first.startswith(b"#!") and b"python" in first


SELF = os.path.relpath(os.path.abspath(__file__), os.path.abspath(ROOT))
files = sorted(set(scenes()) - {SELF})
check(len(files) > 50, "the scenes are found under %s: %d files" % (ROOT, len(files)))
texts = {}
for rel in files:
    with open(os.path.join(ROOT, rel), errors="replace") as f:
        texts[rel] = f.read()

for wait, forms, samples, tested in ROWS:
    for sample in samples:
        check(any(re.search(p, sample) for p in forms), "%s: the forms catch %r" % (wait, sample))
    found = {}
    for rel, text in texts.items():
        for p in forms:
            for m in re.finditer(p, text):
                line = text.count("\n", 0, m.start()) + 1
                found.setdefault(rel, []).append(line)
    shortened = {rel: lines for rel, lines in found.items() if rel not in tested}
    check(not shortened, "%s: no scene gives it a figure of its own unless it tests it: %s"
          % (wait, "; ".join("%s line %s" % (rel, ",".join(map(str, sorted(lines))))
                             for rel, lines in sorted(shortened.items()))))
    for rel, why in tested.items():
        check(rel in found, "%s: %s still shortens it (%s)" % (wait, rel, why))

raise SystemExit(verdict())
