"""The day's share of the road's fault sweep (scripts/fault-sweep runs it whole): every point of
one system call, in each worker that makes it on a backup and a restore, each run judged sound
(tests/daemons/faultsweep.py). The call changes each day, so that the checks go over every call
of the road in eleven days; KELNO_SWEEP_CALL names another."""

import os
import sys

import faultsweep  # noqa: E402
from kelnotest import check, verdict  # noqa: E402

call = os.environ.get("KELNO_SWEEP_CALL") or faultsweep.call_of_the_day()
print("the call of the day: %s" % call, flush=True)
summaries = faultsweep.judged(faultsweep.sweep_calls([call]))
for s in summaries:
    print(faultsweep.line(s), flush=True)
    check(s["points"] >= 1, "%s in %s: a point was tried" % (call, s["program"]))
sys.exit(verdict())
