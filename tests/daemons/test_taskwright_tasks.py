"""taskwright's task list and rendezvous registration against the stand-ins: local tasks (one
per type for scan types, any number of type 101), a list of another group, an unavailable host,
the storage bits of the profile P sent with RDVS_TASK_TOEXEC, and the connectors of a relay task
and of an initiator task (exact argument vectors)."""

import os
import sys

from twscene import (GD, RV, TwScene, check, grpd_cache, profile_of, verdict,  # noqa: E402
                     wait_for, write_list)

sc = TwScene()
OTHER, STORE = 502, 503
hosts = [501, 502, 503, 504, 506, 507, 508, 510, 512]
for h in hosts:
    sc.must("host", "add", h, *(["STATE=unavailable"] if h == 504 else []))
sc.must("group", "add", 7, "NAME=Seven", "MEMBERS=" + ",".join(map(str, hosts)), "DEFAULT=501")
sc.must("group", "add", 8, "NAME=Eight", "MEMBERS=502")
sc.storage(303, STORE)
sc.storage(307, 507, FULL=1)
sc.storage(308, 508, FULL=1)
sc.storage(318, 508)
sc.storage(312, 512)
sc.roles()
GP, RP = sc.ports["group"], sc.ports["rendezvous"]

# ---- local tasks: two of type 88 start one and register the other, two of type 101 both ----------
t88 = [sc.task("local", 7, 501, 88, "serv_scan") for _ in range(2)]
t101 = [sc.task("local", 7, 501, 101, "serv_album") for _ in range(2)]
sc.install(501, {"TASKWRIGHT_TASKLIST_FREQUENCY": "300"})
# A list of another group: host 506 runs for group 8, the group daemon answers with group 7.
sc.task("local", 7, 506, 101, "serv_album")
sc.install(506)
with open(os.path.join(sc.app(506), "security", "groupid.8"), "w") as f:
    f.write(grpd_cache(GP))
# An unavailable host.
sc.install(504)
# P and the storages: an available full storage; the first readable one is full, the second is not.
sc.install(507)
sc.install(508)
# A relay task and an initiator task with SERVER_PARALLELISM 0.
relay_task = sc.backup(OTHER, 303, via=510)
sc.install(510)
init_task = sc.backup(512, 303)
sc.install(512)
write_list(os.path.join(sc.app(512), "conf", "kelno.pref"), {"SERVER_PARALLELISM": 0})
sc.register_other(OTHER, 7, relay_task, init_task)
sc.register_other(STORE, 7, relay_task, init_task)

m = sc.mark()
procs = {h: sc.run(h, 8 if h == 506 else 7) for h in (501, 504, 506, 507, 508, 510, 512)}

check(wait_for(lambda: len(sc.runs(501, "linkwright")) >= 3), "local tasks started")
check(wait_for(lambda: len(sc.toexec(501, m)) >= 2), "host 501 runs its loop")
runs = sc.vectors(501)
started = sorted(v[4] for v in runs)
check(started == sorted([t88[0]] + t101), "one type-88 and both type-101 started: %s" % runs)
check(all(v == ["linkwright", str(sc.tw_ports[501] + 1), "7", "501", v[4], "0", "3", "127.0.0.1", str(GP),
                str(GD)] for v in runs), "local tasks: 10 texts: %s" % runs)
check("A scan task is already running wait %s" % t88[1] in sc.log(501), "the second 88 is held")
regs = sc.sent("RDVS_TASK_REGISTER", 501, m)
check(regs and "TASKID=%s" % t88[1] in regs[0][2] and "TASKID=%s" % t88[0] not in regs[0][2],
      "the held task is registered, the started ones are not: %s" % regs[:1])

check(wait_for(lambda: len(sc.toexec(506, m)) >= 1 or sc.log_count(506, "sleeping for") >= 2),
      "host 506 runs its loop")
check("Got received task lsit with WRONG groupid 7!=8" in sc.log(506), "506: the wrong group logged")
check(sc.runs(506, "linkwright") == [] and sc.sent("RDVS_TASK_REGISTER", 506, m) == [],
      "a list of another group: nothing started, nothing registered")

check(sc.wait_log(504, "Host is still not available", 2), "504: Host is still not available")
check(sc.sent("RDVS_TASK_TOEXEC", 504, m) == [] and sc.sent("RDVS_TASK_REGISTER", 504, m) == [],
      "an unavailable host sends no TOEXEC")
sc.must("host", "set", 504, "STATE=ok")
check(wait_for(lambda: len(sc.toexec(504, m)) >= 1), "a later list makes the host available again")

for h, label in ((507, "an available full storage"), (508, "the first readable storage is full")):
    check(wait_for(lambda: len(sc.toexec(h, m)) >= 1), "%d runs its loop" % h)
    ps = [profile_of(a) for a in sc.toexec(h, m)]
    check(ps and all(p & 0x1A == 0 and p & 0x4 for p in ps),
          "%s: P without 0x1A, with 0x4: %s" % (label, ["0x%08X" % p for p in ps]))

# The storage host takes its end of both tasks once the relay and the initiator registered them:
# the group server hands them theirs then.
check(sc.take_other(STORE, 7, (relay_task, init_task)), "the storage host took both tasks")
check(wait_for(lambda: len(sc.runs(510, "bridgewright")) >= 1), "the relay task starts bridgewright")
check(sc.vectors(510, "bridgewright") ==
      [["bridgewright", str(sc.tw_ports[510] + 1), "7", "510", relay_task, "0", "2", "127.0.0.1",
        str(GP), str(GD), "127.0.0.1", str(RP), str(RV)]],
      "bridgewright with 13 texts: %s" % sc.vectors(510, "bridgewright"))
check(wait_for(lambda: len(sc.runs(512, "linkwright")) >= 1),
      "a mode-0 task runs with SERVER_PARALLELISM 0")
check([v[4:7] for v in sc.vectors(512)] == [[init_task, "0", "0"]],
      "mode 0: %s" % sc.vectors(512))
for p in procs.values():
    sc.stop_tw(p)

sys.exit(verdict())
