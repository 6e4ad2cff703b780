"""The README's own-folder road (scripts/demo_road.py --source): a folder with a link and a
non-ASCII name is backed up and restored, the link reported as skipped and not counted as a
file, a block or a difference; a second run on the same folder starts anew; a folder that the
script did not make is refused and left as it is, and so is a scene folder in the folder to back
up (or that folder in the scene's)."""
import os
import subprocess
import sys
import tempfile

from kelnotest import check, verdict  # noqa: E402

ROAD = os.path.join(os.environ["KELNO_SOURCE"], "scripts", "demo_road.py")


def run(src, work):
    return subprocess.run([sys.executable, ROAD, "--source", src, work], capture_output=True,
                          text=True, timeout=600)


with tempfile.TemporaryDirectory(prefix="kelno-test-") as tmp:
    src = os.path.join(tmp, "Documents")
    os.makedirs(os.path.join(src, "Été"))
    for name, data in (("notes.txt", b"notes\n"), ("Été/photo é.bin", os.urandom(70000))):
        with open(os.path.join(src, name), "wb") as f:
            f.write(data)
    os.symlink("notes.txt", os.path.join(src, "link"))
    work = os.path.join(tmp, "try")

    for attempt in ("first", "second"):
        r = run(src, work)
        out = r.stdout
        check(r.returncode == 0, "%s run exits 0: %d %s %s"
              % (attempt, r.returncode, out[-1500:], r.stderr[-1500:]))
        check("not backed up (links and other special files): link" in out,
              "%s run names the link as not backed up: %r" % (attempt, out[-1500:]))
        # Two folders and two files: a block per folder, two per file, and the link skipped.
        check("6 succeeded, 1 skipped, 0 failed" in out, "%s run counts blocks: %r"
              % (attempt, out[-1500:]))
        check("blocks sent: 6 by the first backup (2 folders and 2 files)" in out,
              "%s run counts the link as no file and no block" % attempt)
        check("identical but for the 1 entries not backed up" in out,
              "%s run's compare: %r" % (attempt, out[-600:]))
    check("the scene of an earlier run removed" in out, "the second run starts anew")

    # A road folder that the script did not make: refused, its content kept.
    other = os.path.join(tmp, "other")
    os.makedirs(os.path.join(other, "road"))
    keep = os.path.join(other, "road", "keep")
    open(keep, "w").close()
    r = run(src, other)
    check(r.returncode != 0 and "was not made by this script" in r.stderr
          and os.path.exists(keep), "a foreign folder is refused and kept: %d %r"
          % (r.returncode, r.stderr[-300:]))

    # A scene folder inside the folder to back up, or the other way round: refused with the
    # reason before anything is made.
    for label, scene_dir, source in (("scene in the source", os.path.join(src, "scene"), src),
                                     ("source in the scene", tmp, src)):
        r = run(source, scene_dir)
        check(r.returncode == 2 and "lie one in the other" in r.stderr and
              not os.path.exists(os.path.join(src, "scene")),
              "%s: refused with the reason: %d %r" % (label, r.returncode, r.stderr[-300:]))

    # A mistyped folder to back up (missing, or a file): refused with the reason, not only the
    # usage line.
    for label, source, why in (("a missing folder", os.path.join(tmp, "Documens"), "does not exist"),
                               ("a file", keep, "is not a folder")):
        r = run(source, os.path.join(tmp, "mistyped"))
        check(r.returncode == 2 and source in r.stderr and why in r.stderr and
              not os.path.exists(os.path.join(tmp, "mistyped")),
              "%s to back up: refused with the reason: %d %r" % (label, r.returncode, r.stderr))

sys.exit(verdict())
