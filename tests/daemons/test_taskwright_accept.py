"""taskwright's task acceptance against the stand-ins: the free slots in the profile P sent
with RDVS_TASK_TOEXEC (never below 0), the loop frequency from the rendezvous server, and the
connectors started within SERVER_PARALLELISM (the exact vector, RDVS_TASK_REJECT for the task
with no room, started once the first connector ended)."""

import os
import re
import sys

from twscene import (GD, RV, TwScene, check, profile_of, verdict, wait_for,  # noqa: E402
                     write_list)

sc = TwScene()
OTHER = 502
hosts = [501, 502, 509, 513]
for h in hosts:
    sc.must("host", "add", h)
sc.must("group", "add", 7, "NAME=Seven", "MEMBERS=" + ",".join(map(str, hosts)), "DEFAULT=501")
sc.storage(309, 509)
sc.storage(313, 513)
sc.roles()
GP, RP = sc.ports["group"], sc.ports["rendezvous"]

# ---- free slots, their floor at 0, the loop frequency ---------------------------------------------
sc.install(513)
pref513 = os.path.join(sc.app(513), "conf", "kelno.pref")
write_list(pref513, {"SERVER_PARALLELISM": 2, "RELAY_PARALLELISM": 1})
server_task = sc.backup(OTHER, 313)
sc.register_other(OTHER, 7, server_task)
m = sc.mark()
p = sc.run(513, 7)
check(wait_for(lambda: len(sc.runs(513, "linkwright")) >= 1), "513: the server task starts")
m2 = sc.mark()
check(wait_for(lambda: len(sc.toexec(513, m2)) >= 1), "513: a pass after the start")
ps = [(profile_of(a) >> 16) & 0xFFFF for a in sc.toexec(513, m2)]
check(ps and ps[-1] == 0x0101, "limits 2 and 1, one server task running: free 1 and 1: %s"
      % ["0x%04X" % x for x in ps])
write_list(pref513, {"SERVER_PARALLELISM": 0, "RELAY_PARALLELISM": 1})
check(wait_for(lambda: any((profile_of(a) >> 16) & 0xFF == 0 for a in sc.toexec(513, m2))),
      "the limit under the running count: 0 free: %s" %
      ["0x%08X" % profile_of(a) for a in sc.toexec(513, m2)])
check(all((profile_of(a) >> 16) & 0xFF in (0, 1) for a in sc.toexec(513, m2)), "never 255")
sc.must("host", "set", 513, "CYCLE=2")
check(sc.wait_log(513, "sleeping for 2 seconds"), "CYCLE 2: sleeping for 2 seconds")
sc.must("host", "set", 513, "CYCLE=-1")
n = sc.log_count(513, "sleeping for 1 seconds")
check(sc.wait_log(513, "sleeping for 1 seconds", n + 1), "CYCLE -1: the preference again")
sc.stop_tw(p)

# ---- acceptance: SERVER_PARALLELISM 1 and two mode-1 tasks ---------------------------------------
sc.must("host", "set", 509, "HAND_ALL=1")
# Level 9: the connector's whole command line is logged.
sc.install(509, {"TASKWRIGHT_LOGLEVEL": "9"})
write_list(os.path.join(sc.app(509), "conf", "kelno.pref"), {"SERVER_PARALLELISM": 1})
t1, t2 = sc.backup(OTHER, 309), sc.backup(OTHER, 309)
sc.register_other(OTHER, 7, t1, t2)
m = sc.mark()
p = sc.run(509, 7)
check(wait_for(lambda: len(sc.sent("RDVS_TASK_REJECT", 509, m)) >= 1), "509: a rejection")
# The ticket reaches the connector through its environment, which only its owner reads; its
# word on the command line (readable by every local user in /proc) is 0.
check(sc.vectors(509) == [["linkwright", str(sc.tw_ports[509] + 1), "7", "509", t1, "0", "1", "127.0.0.1",
                        str(GP), str(GD), "127.0.0.1", str(RP), str(RV)]],
      "the first connector's exact vector: %s" % sc.vectors(509))
pid1 = sc.runs(509, "linkwright")[0][0]
with open("/proc/%s/environ" % pid1, "rb") as f:
    environ = f.read().split(b"\0")
with open("/proc/%s/cmdline" % pid1, "rb") as f:
    cmdline = f.read().split(b"\0")
# Asked once: each ask is a stand-in run (the log's message below looks at every line).
ticket1 = sc.ticket(t1)
check(("KELNO_TASK_TICKET=%s" % ticket1).encode() in environ and
      ticket1.encode() not in cmdline,
      "the ticket is in the connector's environment, not its command line: %s" % cmdline)
log509 = ""
for suffix in ("lg2", "lg1"):
    path = os.path.join(sc.app(509), "log", "taskwright." + suffix)
    if os.path.exists(path):
        with open(path, errors="replace") as f:
            log509 += f.read()
check("Attempting to fork process" in log509 and
      not re.search(r"\b%s\b" % ticket1, log509),
      "the ticket is not in taskwright's log: %s" %
      [x for x in log509.splitlines() if ticket1 in x][:5])
check(sc.sent("RDVS_TASK_REJECT", 509, m)[0] == ["u4:7", "u4:509", "u4:%s" % t2, "u4:1"],
      "RDVS_TASK_REJECT of the second: %s" % sc.sent("RDVS_TASK_REJECT", 509, m)[:1])
sc.release(509, sc.runs(509, "linkwright")[0][0])
check(wait_for(lambda: len(sc.runs(509, "linkwright")) >= 2), "the second starts once the first ended")
check([v[4] for v in sc.vectors(509)] == [t1, t2], "then the second task: %s" % sc.vectors(509))
sc.stop_tw(p)

sys.exit(verdict())
