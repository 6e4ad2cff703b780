"""The demo's backup scenes on the road of a task through the system's own programs: the
stand-ins and hosts installed by `standin admin host install`, their taskwrights, the real
linkwright and bridgewright, and the real workers (filewright and vaultwright, carewright and
probewright: every program of ours, only the outside device worker stays a stub); the tasks are
set by `standin admin` lines only. First directly between hosts 501 and 502 (FOLDER/road), then
through the relay host 503 (FOLDER/road-relay): a backup of road*/host501/data/Documents onto
storage 302 of host 502 (its path road*/store502); one file of the folder changes and a second
backup sends only that file; then a restore into road*/restored. Printed per scene: the rung
that connected, each task's end state from the stand-in, the blocks each backup sent, the
storage's used space, the times of the tasks, and `yb_probe tree-compare`.

With --source SOURCE, a single direct scene backs up that folder of your own instead (left
unchanged: the second backup then sends nothing) and restores it into FOLDER/road/restored.

FOLDER may not lie in SOURCE, nor SOURCE in FOLDER (exit 2, the reason said).

Usage: demo_road.py [--source SOURCE] FOLDER (KELNO_BIN names the programs' folder)."""

import os
import shutil
import stat
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
if not os.path.isdir(os.environ.get("KELNO_BIN", "")):
    sys.exit("demo_road.py: KELNO_BIN must name the built programs' folder (build/bin after "
             "`make build`)")
# The shared test modules, as ctest gives them to the tests on PYTHONPATH.
for _dir in ("support", "standin", "net", "daemons", "kelnoinstall"):
    sys.path.insert(0, os.path.join(HERE, "..", "tests", _dir))
from roadscene import A, B, BIN, R, RoadScene, make_tree, settled_used  # noqa: E402
from rungs import pair_rung, rung_taken  # noqa: E402


# A scene folder this script made holds the demo's mark, as the demo's own folder does: a later
# run removes such a folder and starts anew, and refuses to touch one without it.
MARK = ".kelno-demo"
# filewright's code for a component it does not back up (a symbolic link, a fifo, a socket or
# a device), in the second field of its answer.
SKIPPED = 27


def say(text):
    print("  " + text, flush=True)


def fresh(root):
    """Makes root an empty folder of this script's own: a scene left by an earlier run (its
    mark inside) is removed; any other existing folder is refused, never emptied."""
    if os.path.lexists(root):
        if os.path.islink(root) or not os.path.isfile(os.path.join(root, MARK)):
            raise SystemExit("%s exists and was not made by this script: name another folder"
                             % root)
        shutil.rmtree(root)
        say("%s: the scene of an earlier run removed" % root)
    os.makedirs(root)
    open(os.path.join(root, MARK), "w").close()


def survey(src):
    """The source's regular files, folders and the entries the backup skips (links, fifos,
    sockets, devices: paths relative to src), found without following links."""
    files, folders, skipped = 0, 1, []
    for d, dirs, names in os.walk(src):
        for n in dirs + names:
            mode = os.lstat(os.path.join(d, n)).st_mode
            if stat.S_ISDIR(mode):
                folders += 1
            elif stat.S_ISREG(mode):
                files += 1
            else:
                skipped.append(os.path.relpath(os.path.join(d, n), src))
    return files, folders, sorted(skipped)


def rung(sc, relayed):
    """The rung of the ladder that joined the two ends, from the line each connector logs when
    it connects."""
    if relayed:
        return "%s (bridgewright on %d)" % (rung_taken(sc.text(R, "bridgewright")), R)
    return pair_rung(sc.text(A, "linkwright"), sc.text(B, "linkwright"))


def run_task(sc, what, *args):
    tid = sc.task(*args)
    say("standin admin task %s -> task %s" % (" ".join(map(str, args)), tid))
    start = time.monotonic()
    state = sc.wait_state(tid, 300)
    seconds = time.monotonic() - start
    settings, answers = sc.show(tid)
    # An ANSWER line: "ANSWER N ELEMENT i4:STATUS\ti4:CODE\ts:TEXT".
    fields = [a.split(" ", 3)[-1].split("\t") for a in answers]
    stored = sum(1 for f in fields if f[0] == "i4:0")
    skipped = sum(1 for f in fields if f[0] != "i4:0" and f[1:2] == ["i4:%d" % SKIPPED])
    failed = len(fields) - stored - skipped
    say("%s: task %s %s in %.1f s (%d ANSWER lines: %d succeeded, %d skipped, %d failed)"
        % (what, tid, state, seconds, len(answers), stored, skipped, failed))
    if state != "done":
        raise SystemExit("  the %s did not end done: %s" % (what, settings))
    return stored  # for a backup, the blocks it stored


def scene(root, relayed, source=None):
    fresh(root)
    sc = RoadScene(root=root, default_logs=True)
    hosts = (A, B, R) if relayed else (A, B)
    settings = {A: ["PUBLIC_IP=127.0.0.2", "NP=1"], B: ["PUBLIC_IP=127.0.0.3", "NP=1"],
                R: ["PUBLIC_IP=127.0.0.4", "NP=1"]} if relayed else None
    sc.setup(hosts, settings)
    sc.storage(302, B)
    src = (os.path.abspath(source) if source else
           make_tree(os.path.join(sc.app(A), "data", "Documents"), 3 * 1024 * 1024))
    for h in hosts:
        sc.install(h)
    say("standin admin: hosts %s in group 7%s, storage 302 on %d (%s); installed under %s"
        % (", ".join(map(str, hosts)), ", public addresses 127.0.0.2, .3, .4, NAT type 1"
           if relayed else " (one public address)", B, os.path.join(root, "store%d" % B), root))
    files, folders, skipped = survey(src)
    say("the folder %s: %d files%s" % (src, files, "" if source else
                                       ", 3 MiB of random bytes among them"))
    if skipped:
        say("not backed up (links and other special files): %s" % ", ".join(skipped))
    for h in (R, B, A) if relayed else (B, A):
        sc.start_tw(h)
    say("taskwrights of %s started for group 7" % ", ".join(map(str, hosts)))
    via = ["VIA=%d" % R] if relayed else []
    first = run_task(sc, "backup", "backup", 7, "%d:%s" % (A, src), 302, *via)
    say("rung that connected: %s" % rung(sc, relayed))
    for h, worker in ((A, "filewright"), (B, "vaultwright")):
        lines = [x for x in sc.text(h, "linkwright").splitlines() if "starting the worker" in x]
        say("%d's linkwright log: %s" % (h, lines[0].split(": ", 1)[-1] if lines else "?"))
    used, size, count = settled_used(sc, B, 302, os.path.join(root, "store%d" % B))
    say("storage 302's used space: %s bytes (its %d block files: %d bytes)"
        % (used, count, size))
    # The group daemon sends only what changed since the last backup (size or time). A folder
    # of the user's own is never changed.
    if not source:
        changed = os.path.join(src, "notes.txt")
        with open(changed, "ab") as f:
            f.write(b"A line added after the first backup.\n")
        say("%s changed (a line added)" % changed)
    second = run_task(sc, "second backup", "backup", 7, "%d:%s" % (A, src), 302, *via)
    say("blocks sent: %d by the first backup (%d folders and %d files), %d by the second %s"
        % (first, folders, files, second,
           "(nothing changed)" if source else "(the changed file: content and times)"))
    used, size, count = settled_used(sc, B, 302, os.path.join(root, "store%d" % B))
    say("storage 302's used space: %s bytes (its %d block files: %d bytes)"
        % (used, count, size))
    redir = os.path.join(root, "restored")
    os.makedirs(redir, exist_ok=True)
    run_task(sc, "restore", "restore", 7, A, 302, "REDIR=" + redir, *via)
    r = subprocess.run([os.path.join(BIN, "yb_probe"), "tree-compare", src, redir + src],
                       capture_output=True, text=True, timeout=120)
    # An entry the backup skipped is missing from the copy ("differs PATH type"), as the
    # backup said: only another difference fails the run.
    lines = r.stdout.splitlines()
    expected = {"differs %s type" % p for p in skipped}
    others = [x for x in lines if x.startswith("differs ") and len(x.split(" ")) > 2
              and x not in expected]
    ok = r.returncode in (0, 1) and not others
    if r.returncode == 1 and ok:
        summary = "identical but for the %d entries not backed up" % len(skipped)
    else:
        summary = "; ".join(others) or r.stdout.strip() or r.stderr.strip()
    say("compare %s with %s: %s" % (src, redir + src, summary))
    sc.stop_all()
    sc.stop()
    return ok


def main():
    args = sys.argv[1:]
    source = None
    if len(args) == 3 and args[0] == "--source":
        source, args = args[1], args[2:]
    if len(args) != 1:
        print(__doc__.rsplit("\n\n", 1)[-1], file=sys.stderr)
        return 2
    if source is not None and not os.path.isdir(source):
        print("demo_road.py: the folder to back up %s %s" % (
            source, "is not a folder" if os.path.exists(source) else "does not exist"),
            file=sys.stderr)
        return 2
    sys.argv[1:] = args
    if source:
        # The scene (the stores, the hosts' folders, the restored copy) must not lie in the
        # folder it backs up, nor that folder in the scene: each backup would take the blocks
        # the one before stored, and never come to "nothing changed".
        scene_dir, src = os.path.realpath(args[0]), os.path.realpath(source)
        if os.path.commonpath([scene_dir, src]) in (scene_dir, src):
            print("demo_road.py: the scene folder %s and the folder to back up %s lie one in "
                  "the other: the backup would take the scene's own files; name a scene folder "
                  "outside %s" % (args[0], source, source), file=sys.stderr)
            return 2
        return 0 if scene(os.path.join(args[0], "road"), False, source) else 1
    print("  -- directly: hosts %d and %d" % (A, B), flush=True)
    ok = scene(os.path.join(sys.argv[1], "road"), False)
    print("  -- through the relay host %d" % R, flush=True)
    ok = scene(os.path.join(sys.argv[1], "road-relay"), True) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
