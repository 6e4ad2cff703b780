"""A file whose transfer takes well over the no-progress deadline of a value (YB_WAIT_VALUE, read
from its header), on the road (taskwrights, linkwrights, the real filewright and
vaultwright): host 501's filewright sends to the storage at 2 Mbit/s (KELNO_UPLOAD_SPEED), the
tree's big file sized to take the deadline and 10 s more at that speed, while the
stand-in's driver hears nothing from its worker but keep-alives. The backup ends done with every block answered,
the storage's used space equals its block files; then one small file changes and a second
backup sends only that file's two blocks; the restore that follows gives back the changed
tree (bytes, sizes, times), the unchanged files from the first backup's blocks."""

import os
import subprocess
import sys

from kelnotest import waits  # noqa: E402
from roadscene import (A, B, BIN, PAST, check, limited_backup, same_tree,  # noqa
                       settled_used, verdict)

DEADLINE = waits()["YB_WAIT_VALUE"]
KBIT = 2048  # 256 KiB/s
BIG = (DEADLINE + 10) * KBIT * 1024 // 8  # the deadline and 10 s more at that speed

sc, src, tid, state, took, answers = limited_backup(BIG, KBIT, 300)
check(state == "done", "the backup ends done after %.1f s: %s" % (took, sc.show(tid)))
check(took > DEADLINE + 5, "the big file's transfer took well over the %d s deadline: %.1f s"
      % (DEADLINE, took))
# Four folders and four files: a block each folder, two each file.
check(len(answers) == 12 and all("DORV_BKP_EXEC i4:0\t" in a for a in answers),
      "one successful answer per block: %s" % answers)
store = os.path.join(sc.root, "store%d" % B)
used, size, count = settled_used(sc, B, 302, store)
check(count == 12 and used == size and size > BIG,
      "used space %s = %d bytes of %d block files" % (used, size, count))

# Changed in place: its folder keeps its time.
notes = os.path.join(src, "notes.txt")
with open(notes, "wb") as f:
    f.write(b"a file to back up, changed since\n")
os.utime(notes, (PAST + 5000, PAST + 5000))
tid2 = sc.task("backup", 7, "%d:%s" % (A, src), 302)
check(sc.wait_state(tid2, 120) == "done", "the second backup ends done: %s" % (sc.show(tid2),))
answers2 = sc.show(tid2)[1]
check(len(answers2) == 2, "only the changed file's two blocks were sent: %s" % answers2)
used2, size2, count2 = settled_used(sc, B, 302, store)
check(count2 == 14 and used2 == size2, "used space %s = %d bytes of %d block files"
      % (used2, size2, count2))

redir = os.path.join(sc.root, "restored")
os.mkdir(redir)
rid = sc.task("restore", 7, A, 302, "REDIR=" + redir)
check(sc.wait_state(rid, 120) == "done", "the restore ends done: %s" % (sc.show(rid),))
diff = same_tree(src, redir + src)
check(diff is None, "the restored tree is the changed source: %s" % diff)
r = subprocess.run([os.path.join(BIN, "yb_probe"), "tree-compare", src, redir + src],
                   capture_output=True, text=True, timeout=60)
check(r.stdout.strip() == "identical 4 files 4 folders", "tree-compare: %r" % r.stdout)
sc.stop_all()
sc.stop()
sys.exit(verdict())
