"""A backup under the lowest upload limits the setting allows, on the road (taskwrights,
linkwrights, the real filewright and vaultwright): host 501's filewright sends at 16 kbit/s
(KELNO_UPLOAD_SPEED), at which one 64 KiB chunk of the stream takes longer than the no-progress
bound of the storage's worker (YB_WAIT_VALUE, read from common/yb_waits.h). A sender that handed
over a whole chunk and then waited out the limit for it left the receiver that long without a
byte, and the task failed; the limit must slow the task down, never fail it. The backup ends
done with every block answered, and a restore gives the tree back."""

import os
import sys

from roadscene import A, check, limited_backup, same_tree, verdict  # noqa: E402
from kelnotest import waits  # noqa: E402

CHUNK = 65408  # the backup stream's chunk of file content (BK_CHUNK)
BOUND = waits()["YB_WAIT_VALUE"]
# 16 kbit/s, or lower when the bound grows past what a chunk takes at 16 kbit/s (the setting's
# kbit are 1024 bits).
KBIT = min(16, CHUNK * 8 // 1024 // (BOUND + 1))
RATE = KBIT * 1024 // 8
check(CHUNK / RATE > BOUND, "a chunk at %d kbit/s (%.0f s) outlasts the %d s bound"
      % (KBIT, CHUNK / RATE, BOUND))
# Two chunks and a part: a packet that waits for a whole chunk comes after the first.
BIG = 2 * CHUNK + 4096

sc, src, tid, state, took, answers = limited_backup(BIG, KBIT, 2 * BIG // RATE + 60)
print("backup at %d kbit/s: %s after %.1f s" % (KBIT, state, took), flush=True)
check(state == "done", "the backup at %d kbit/s ends done after %.1f s: %s"
      % (KBIT, took, sc.show(tid)))
check(took > BIG / RATE * 0.8, "the limit held: %.1f s for %d bytes" % (took, BIG))
# Four folders and four files: a block each folder, two each file.
check(len(answers) == 12 and all("DORV_BKP_EXEC i4:0\t" in a for a in answers),
      "one successful answer per block: %s" % answers)

redir = os.path.join(sc.root, "restored")
os.mkdir(redir)
rid = sc.task("restore", 7, A, 302, "REDIR=" + redir)
check(sc.wait_state(rid, 120) == "done", "the restore ends done: %s" % (sc.show(rid),))
diff = same_tree(src, redir + src)
check(diff is None, "the restored tree is the source: %s" % diff)
sc.stop_all()
sc.stop()
sys.exit(verdict())
