"""linkwright run directly: its command line (10, 11 and 13 words, too few, mode 2), the local
tasks of mode 3 (START_TASK without FINAL_HOSTID, the worker of each service from bin or, with
KELNO_DEBUG, bin_debug, gadgetwright, an unknown service, a refused START_TASK without
RDVS_TASK_CANCEL) and the termination request before and after the worker's start."""

import os
import signal
import subprocess
import sys

from linkscene import (A, B, GD, LINKWRIGHT, RV, LinkScene, check, held_port, run_link,  # noqa
                       verdict, wait_for)

sc = LinkScene()
sc.setup((A, B))
sc.storage(302, B)
app = sc.install(A, link_prefs={"KELNO_DEBUG": "1"})
# With KELNO_DEBUG the storage worker and the maintenance worker come from bin_debug only.
for gone in ("bin/vaultwright", "bin/carewright", "bin_debug/filewright",
             "bin_debug/probewright", "bin_debug/gadgetwright"):
    os.unlink(os.path.join(app, gone))
GP, RP = sc.ports["group"], sc.ports["rendezvous"]
grpd = ["127.0.0.1", GP, GD]
rdvs = ["127.0.0.1", RP, RV]


def local(service):
    tid = sc.task("local", 7, A, 101, service)
    return tid, sc.ticket(tid)


def link(tid, ticket, mode, *more, env=None):
    return run_link(app, held_port(shared=True), 7, A, tid, ticket, mode, *grpd, *more,
                    env_extra=env)


def lines_of(name):
    return [r[1:] for r in sc.runs(A, name)]


# ---- the command line ----------------------------------------------------------------------
rc, out = run_link(app, 5001, 7, A)
check(rc == 1 and out.startswith("usage: linkwright"), "too few words: usage, exit 1 (%d)" % rc)
m = sc.mark()
rc, _ = link(1, 1, 0)
check(rc == 0, "10 words in mode 0: no rendezvous address, the lookup fails, exit 0 (%d)" % rc)
rc, _ = link(1, 1, 0, "127.0.0.1")
check(rc == 0, "11 words: run without rendezvous address, exit 0 (%d)" % rc)
check(sc.sent("RDVS_PEER_INFO", since=m) == [], "10 or 11 words: nothing asked of the rendezvous")
log = sc.text(A, "linkwright")
check(log.count("Can't get peer info from the rdvs") == 2, "the lookup's message, twice")
check("argv[10] : 127.0.0.1" in log, "11 words: every word logged")
rc, _ = link(1, 1, 2, *rdvs)
check(rc == 0 and "Unknown mode (2)" in sc.text(A, "linkwright"), "mode 2 refused, exit 0 (%d)" % rc)

# ---- local tasks -------------------------------------------------------------------------------
m = sc.mark()
cases = [("serv_sn", "vaultwright", ["vaultwright", "7", "3"]),
         ("serv_fs", "filewright", ["filewright", "7", "3"]),
         ("serv_scan", "probewright", ["probewright", "7"]),
         ("serv_mt", "carewright", ["carewright", "7"]),
         ("serv_dev", "gadgetwright", ["gadgetwright", "7"])]
for service, program, argv in cases:
    tid, ticket = local(service)
    rc, _ = link(tid, ticket, 3)
    check(rc == 1, "%s: normal end, exit 1 (%d)" % (service, rc))
    check(lines_of(program) == [argv], "%s: %s started: %s" % (service, argv, lines_of(program)))
    check(sc.sent("START_TASK", since=m)[-1:] == [["u4:%s" % tid, "i4:%s" % ticket]],
          "%s: START_TASK without FINAL_HOSTID: %s" % (service, sc.sent("START_TASK", since=m)))
log = sc.text(A, "linkwright")
check(log.count("forkserv successfull call") == len(cases) and "forkserv2 successfull" not in log,
      "one session handed to each worker")
sockets = [t for t in sc.trans(A, "vaultwright", "sockets") if t[1] == "SOCKET1"]
check(len(sockets) == 1 and sockets[0][2] == "127.0.0.1:%d" % GP,
      "vaultwright's session is the group daemon's: %s" % sockets)

tid, ticket = local("serv_bogus")
rc, _ = link(tid, ticket, 3)
check(rc == 1 and "Unknown service serv_bogus" in sc.text(A, "linkwright"),
      "an unknown service: normal end (%d)" % rc)
check("No more child" in sc.text(A, "linkwright").split("Unknown service serv_bogus")[-1],
      "an unknown service: no worker to wait for")

m = sc.mark()
tid, ticket = local("serv_sn")
rc, _ = link(tid, int(ticket) + 1, 3, *rdvs)
log = sc.text(A, "linkwright")
check(rc == 1 and "Got INVALID_TASK error" in log, "START_TASK refused: normal end (%d)" % rc)
check("Sending sig:2, got errno" in log, "the parent is not told: signal 2 fails")
check(sc.sent("RDVS_TASK_CANCEL", since=m) == [], "mode 3: no RDVS_TASK_CANCEL")

# ---- termination -------------------------------------------------------------------------------
env = {k: v for k, v in os.environ.items() if not k.startswith(("KELNO", "PSESS"))}
env["KELNODIR"] = app


def started(args, extra=None):
    e = dict(env)
    e.update(extra or {})
    return subprocess.Popen(["linkwright"] + [str(a) for a in args], executable=LINKWRIGHT,
                            env=e, stdout=subprocess.DEVNULL)


# Before the worker: the server end of a task whose partner never comes.
tid = sc.task("backup", 7, "%d:%s" % (A, sc.root), 302)
m = sc.mark()
p = started([held_port(shared=True), 7, A, tid, sc.ticket(tid), 0, *grpd, *rdvs])
# Its handlers are set before it asks the rendezvous for its peer: the request says they are.
check(wait_for(lambda: sc.sent("RDVS_PEER_INFO", host=A, since=m), 30),
      "the server end asks for its peer")
p.send_signal(signal.SIGTERM)
rc = p.wait(timeout=30)
check(rc == 0 and "Getting termination before forking a child" in sc.text(A, "linkwright"),
      "signal 15 before the worker: exit 0 (%d)" % rc)

# With a worker: the worker gets signal 15.
tid, ticket = local("serv_sn")
p = started([held_port(shared=True), 7, A, tid, ticket, 3, *grpd], {"KELNO_STUB_WORKER_HOLD": "1"})
check(wait_for(lambda: len(sc.runs(A, "vaultwright")) >= 2, 30), "the holding worker started")
pid = sc.runs(A, "vaultwright")[-1][0]
# The hand-over gives the new worker its time before the worker's pid is kept.
check(wait_for(lambda: "forkserv successfull call (childpid=%s)" % pid in
               sc.text(A, "linkwright"), 30), "the worker's start noted")
p.send_signal(signal.SIGTERM)
rc = p.wait(timeout=30)
check(rc == 0, "signal 15 with a worker: exit 0 (%d)" % rc)
check(wait_for(lambda: [pid, "15"] in sc.signals(A, "vaultwright"), 20),
      "the worker recorded signal 15: %s" % sc.signals(A, "vaultwright"))
check("Sending SIGTERM to child (pid=%s)" % pid in sc.text(A, "linkwright"),
      "logged\n" + sc.text(A, "linkwright")[-3000:])
sys.exit(verdict())
