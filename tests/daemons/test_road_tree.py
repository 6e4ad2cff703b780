"""A user's real tree on the road (taskwrights, linkwrights, the real filewright and
vaultwright, tasks from `standin admin` only): some 2,400 files in nested folders, names with
spaces and non-ASCII letters, an empty file, files of several modes, a symbolic link and a file
that filewright cannot read. filewright runs as root: host 501's bin/filewright is a wrapper
that starts the real program without the capabilities that let root read any file, so the
mode-000 file is unreadable to it as to its owner.

Judged as the user sees it: the link is reported skipped with its reason, the unreadable file
failed with "Permission denied" in its answer (the backup then ends failed), every other
component is answered stored; the storage's used space equals its block files and no partial
block is left under .incoming; the restore gives back every backed-up file and folder identical
(bytes, times, modes), the link and the unreadable file only missing. Once the file can be
read, a second backup sends only its two blocks (and the link again, skipped) and ends done."""

import os
import random
import subprocess
import sys

from roadscene import (A, B, BIN, PAST, RoadScene, check, settled_used,  # noqa
                       verdict)

TOPS = ["Photos été %d", "Übungen %d", "日本 写真 %d", "notes de réunion %d"]
SUBS = ["2019 März", "brouillons", "家族", "a b c", "Zoë", "plain"]
FILES_PER_SUB = 50
MODES = [0o644, 0o600, 0o755, 0o640, 0o444]


def make_tree(root):
    """The tree; the paths of the link and of the unreadable file, and the counts of its files
    and folders (the link not counted)."""
    rng = random.Random(85)
    folders, files = [root], []
    for t in range(8):
        top = os.path.join(root, TOPS[t % len(TOPS)] % t)
        folders.append(top)
        for sub in SUBS:
            folders.append(os.path.join(top, sub))
            for i in range(FILES_PER_SUB):
                files.append(os.path.join(top, sub, "fichier %03d ü.txt" % i if i % 3 else
                                          "写真_%03d.raw" % i))
    folders.append(os.path.join(root, "deep"))
    for d in range(1, 12):
        folders.append(os.path.join(folders[-1], "niveau %d" % d))
    files.append(os.path.join(folders[-1], "au fond.txt"))
    for d in folders:
        os.makedirs(d, exist_ok=True)
    for i, p in enumerate(files):
        size = rng.choice([0, 1, 100, 2000, 5000, 70000]) if i % 97 else 300000
        with open(p, "wb") as f:
            f.write(rng.randbytes(size))
        os.chmod(p, MODES[i % len(MODES)])
    empty = os.path.join(root, "vide")
    open(empty, "wb").close()
    files.append(empty)
    link = os.path.join(root, TOPS[0] % 0, "lien vers l'été")
    os.symlink(files[0], link)
    secret = os.path.join(root, "secret ü.txt")
    with open(secret, "wb") as f:
        f.write(b"nobody reads this\n")
    os.chmod(secret, 0)
    files.append(secret)
    for i, p in enumerate(files):
        os.utime(p, (PAST + i, PAST + i))
    # The folders' times last, deepest first: creating their entries changed them.
    for i, d in enumerate(sorted(folders, key=len, reverse=True)):
        os.chmod(d, 0o750 if i % 4 == 0 else 0o755)
        os.utime(d, (PAST - 10 * i, PAST - 10 * i))
    return link, secret, len(files), len(folders)


def without_capabilities(app):
    """host's bin/filewright (and bin_debug/filewright), as linkwright starts it: a wrapper
    that runs the real filewright without CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH."""
    for d in ("bin", "bin_debug"):
        path = os.path.join(app, d, "filewright")
        if os.path.lexists(path):
            os.unlink(path)
        with open(path, "w") as f:
            f.write("#!/bin/sh\nexec setpriv --bounding-set=-dac_override,-dac_read_search "
                    "-- %s \"$@\"\n" % os.path.join(BIN, "filewright"))
        os.chmod(path, 0o755)


sc = RoadScene()
sc.setup((A, B))
sc.storage(302, B)
src = os.path.join(sc.app(A), "data", "Documents")
link, secret, nfiles, nfolders = make_tree(src)
sc.install(A)
if os.geteuid() == 0:
    without_capabilities(sc.app(A))
sc.install(B)
for h in (B, A):
    sc.start_tw(h)

tid = sc.task("backup", 7, "%d:%s" % (A, src), 302)
check(sc.wait_state(tid, 900) == "failed", "the backup with an unreadable file ends failed: %s"
      % (sc.show(tid)[0],))
answers = [a.split(" ", 3)[3] for a in sc.show(tid)[1]]
skipped = "i4:5\ti4:27\ts:The component '%s' is a symbolic link: links are not backed up" % link
failed = ("i4:5\ti4:4\ts:The backup of component '%s' has failed: the file cannot be read "
          "(Permission denied)" % secret)
stored = [a for a in answers if a.startswith("i4:0\t")]
check(answers.count(skipped) == 1, "the link is reported skipped with its reason")
check(answers.count(failed) == 1, "the unreadable file failed with its reason")
# Every other component stored: a block per folder, two per readable file.
blocks = nfolders + 2 * (nfiles - 1)
check(len(stored) == blocks and len(answers) == blocks + 2,
      "%d stored blocks of %d answers (%d folders, %d files): %s"
      % (len(stored), len(answers), nfolders, nfiles,
         [a for a in answers if not a.startswith("i4:0\t")][:5]))
check("is a symbolic link: not backed up" in sc.text(A, "filewright"),
      "filewright logs the link")
store = os.path.join(sc.root, "store%d" % B)
used, size, count = settled_used(sc, B, 302, store)
check(count == blocks and used == size, "used space %s = %d bytes of %d block files"
      % (used, size, count))
incoming = [os.path.join(d, n) for d, _, names in os.walk(store) if ".incoming" in d
            for n in names]
check(incoming == [], "no partial block: %s" % incoming[:3])

redir = os.path.join(sc.root, "restored")
os.mkdir(redir)
rid = sc.task("restore", 7, A, 302, "REDIR=" + redir)
check(sc.wait_state(rid, 900) == "done", "the restore ends done: %s" % (sc.show(rid)[0],))
r = subprocess.run([os.path.join(BIN, "yb_probe"), "tree-compare", src, redir + src],
                   capture_output=True, text=True, timeout=120)
rel = lambda p: os.path.relpath(p, src)  # noqa: E731
check(sorted(r.stdout.splitlines()) == sorted(["differs %s type" % rel(link),
                                               "differs %s type" % rel(secret), "differs 2"]),
      "every backed-up file restored identical, only the link and the unreadable file "
      "missing: %r" % r.stdout[-2000:])

# Readable now: the next backup sends its two blocks, the link again, nothing else.
os.chmod(secret, 0o600)
tid2 = sc.task("backup", 7, "%d:%s" % (A, src), 302)
check(sc.wait_state(tid2, 300) == "done", "with only a link left out the backup ends done: %s"
      % (sc.show(tid2),))
answers2 = [a.split(" ", 3)[3] for a in sc.show(tid2)[1]]
check(len(answers2) == 3 and answers2.count(skipped) == 1 and
      sum(a.startswith("i4:0\t") for a in answers2) == 2,
      "the file's two blocks and the skipped link: %s" % answers2)
used2, size2, count2 = settled_used(sc, B, 302, store)
check(count2 == blocks + 2 and used2 == size2, "used space %s = %d bytes of %d block files"
      % (used2, size2, count2))
sc.stop_all()
sc.stop()
sys.exit(verdict())
