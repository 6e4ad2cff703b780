"""The day's share of the road's fault sweep (scripts/fault-sweep runs it whole): one system
call, in each worker that makes it on a backup and a restore, at the day's points (every
DAY_STRIDE-th from an offset that turns each time the call comes round, DAY_POINTS of them at
most: tests/daemons/faultsweep.py), each run judged sound. The call changes each day, so that
the checks go over every call of the road in eleven days, and every point of the first
DAY_STRIDE * DAY_POINTS of each in DAY_STRIDE times as many; KELNO_SWEEP_CALL names another
call (at the day's points)."""

import datetime
import os
import sys

import faultsweep  # noqa: E402
from kelnotest import check, verdict  # noqa: E402

# The shares of consecutive days reach every point of every call up to the budget's reach.
start = datetime.date.today()
reached = {}
for d in range(len(faultsweep.CALLS) * faultsweep.DAY_STRIDE):
    c, f, s = faultsweep.day_share(start + datetime.timedelta(days=d))
    reached.setdefault(c, set()).update(range(f, f + s * faultsweep.DAY_POINTS, s))
want = set(range(1, faultsweep.DAY_STRIDE * faultsweep.DAY_POINTS + 1))
check(sorted(reached) == sorted(c for c, _ in faultsweep.CALLS) and
      all(points == want for points in reached.values()),
      "the days' shares reach every point of every call: %s" % reached)

call, first, stride = faultsweep.day_share()
call = os.environ.get("KELNO_SWEEP_CALL") or call
print("the call of the day: %s, points %d, %d, ... (%d at most)"
      % (call, first, first + stride, faultsweep.DAY_POINTS), flush=True)
summaries = faultsweep.judged(faultsweep.sweep_calls([call], faultsweep.DAY_POINTS,
                                                     first=first, stride=stride))
for s in summaries:
    print(faultsweep.line(s), flush=True)
    check(s["points"] >= 1, "%s in %s: a point was tried" % (call, s["program"]))
sys.exit(verdict())
