"""A busy storage host's logs at the programs' default levels keep what explains its tasks: two
backups of host 501 onto storage 302 of host 502 (a small tree, then one of 200 files more) on
the road, every program at its default level. What each of 502's program logs gained is split
into a task's part and a block's part; two busy minutes of a storage host (BUSY_TASKS tasks and
BUSY_BLOCKS blocks a minute: three slots of short tasks, several hosts' blocks a second) must
fit in each log's two files. No packet trace is written, and every line of a connector names
its task, so that the lines of concurrent tasks can be told apart."""

import collections
import os
import re
import sys

from roadscene import A, B, RoadScene, check, verdict, wait_for  # noqa: E402

# A minute of a busy storage host: three slots, each taking a task every 15 seconds, and 60
# blocks a second (a family's group backing up at 300 blocks a second onto five storages).
BUSY_TASKS = 12
BUSY_BLOCKS = 3600
MINUTES = 2
# What a program's log keeps: its two files of YB_LOG_MAXSIZE bytes (the default).
KEPT = 2 * 100000


def logs(host):
    """Bytes of each program's log of the host, both files together."""
    folder = os.path.join(sc.app(host), "log")
    out = {}
    for name in os.listdir(folder) if os.path.isdir(folder) else ():
        m = re.match(r"(.+)\.lg[12]$", name)
        if m:
            out[m.group(1)] = out.get(m.group(1), 0) + os.path.getsize(os.path.join(folder, name))
    return out


def tree(root, files):
    os.makedirs(root, exist_ok=True)
    for i in range(files):
        with open(os.path.join(root, "f%04d.txt" % i), "wb") as f:
            f.write(os.urandom(500))
    return root


def backup(src):
    """Runs one backup of src onto 302 and waits until 502's connector of it has ended: its
    task id and blocks (the folder's and two a file)."""
    tid = sc.task("backup", 7, "%d:%s" % (A, src), 302)
    check(sc.wait_state(tid, 300) == "done", "backup of %s done: %s" % (src, sc.show(tid)))
    end = re.compile(r"task=%s \S+ \[L\d+(,F\d+)?\]: (Normal|Bad) end" % tid)
    check(wait_for(lambda: end.search(sc.text(B, "linkwright")), 90),
          "502's connector of task %s ended" % tid)
    return tid, 1 + 2 * len(os.listdir(src))


sc = RoadScene(default_logs=True)
sc.setup((A, B))
sc.storage(302, B)
for h in (A, B):
    # Every program at its default level: the scene's taskwright level set aside too.
    sc.install(h, {"TASKWRIGHT_LOGLEVEL": None})
for h in (B, A):
    sc.start_tw(h)

small = tree(os.path.join(sc.app(A), "data", "small"), 10)
large = tree(os.path.join(sc.app(A), "data", "large"), 210)
before = logs(B)
tid1, blocks1 = backup(small)
middle = logs(B)
tid2, blocks2 = backup(large)
after = logs(B)
sc.stop_all()

for name in sorted(set(after) | set(before)):
    first = middle.get(name, 0) - before.get(name, 0)
    second = after.get(name, 0) - middle.get(name, 0)
    per_block = max(0.0, (second - first) / (blocks2 - blocks1))
    per_task = max(0, first - per_block * blocks1)
    busy = MINUTES * (BUSY_TASKS * per_task + BUSY_BLOCKS * per_block)
    if not check(busy <= KEPT, "%s: %d bytes a task, %.1f a block: %d minutes of a busy storage "
                 "host take %d bytes of the %d its log keeps" % (name, per_task, per_block,
                                                                 MINUTES, busy, KEPT)):
        # The sites that wrote most, to say what fills the log.
        sites = re.findall(r"^\S+ \S+ +\S+ \d+ \(\d+\) (?:task=\d+ )?(\S+ \[L\d+)",
                           sc.text(B, name), re.M)
        print("  %s" % collections.Counter(sites).most_common(8))

link = sc.text(B, "linkwright")
check("seq_num=" not in link, "no packet trace in 502's connector log")
# Every line of a connector after its start names its task: one task a process.
tagged = {}
for m in re.finditer(r"^\S+ \S+ +linkwright (\d+) \(\d+\) (\S+) ", link, re.M):
    tagged.setdefault(m.group(1), set()).add(m.group(2))
# (502 also runs its storage's check before the second backup: a local task of its own.)
check(len(tagged) >= 2 and all(len(t) == 1 for t in tagged.values()) and
      {"task=%s" % tid1, "task=%s" % tid2} <= {t for tags in tagged.values() for t in tags},
      "each connector's lines name its task: %s" % tagged)
sc.stop()
sys.exit(verdict())
