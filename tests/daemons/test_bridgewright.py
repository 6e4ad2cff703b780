"""A backup task from A (501) to B (502) through the relay R (503), with three public addresses and
NAT type 1 everywhere, through the three taskwrights: R's bridgewright meets B (first leg, mode
2) and then A (second leg, mode 1) and reports the task running; the workers' exchange crosses
R through both hand-overs, each stub's session socket ending at R's task port; R ends normally
and its relay slot is freed. Then A's connector a stub that never looks up: R's second lookup
fails once the rendezvous server's pairing wait is over, R ends with status 0 and closes its
first connection. Last, `yb_probe relay-end` ends through a bridgewright: 64 MiB arrive intact.
The scenes keep the system's pairing wait: a shorter one could also end B's lookup before a busy
machine brings R, the first leg unmet."""

import array
import hashlib
import os
import re
import subprocess
import sys

from kelnotest import waits
from linkscene import (A, B, BIN, R, RV, STUB, check, held_port, relay_scene,  # noqa
                       verdict, wait_for)

sc, tid = relay_scene()
m = sc.mark()
for h in (R, B, A):
    sc.start_tw(h)
check(wait_for(lambda: len(sc.runs(A, "filewright")) >= 1 and len(sc.runs(B, "vaultwright")) >= 1,
               90), "both workers started through the relay")
check(sc.ended(R, "bridgewright") and sc.ended(A) and sc.ended(B), "the three connectors ended")
lr = sc.text(R, "bridgewright")
check(re.search(r"finish \[L\d+\]: Normal end", lr) and
      not re.search(r"finish \[L\d+\]: Bad end", lr), "R: normal end\n" + lr[-1500:])
check(["u4:7", "u4:%d" % R, "u4:%s" % tid] in sc.sent("RDVS_TASK_RUNNING", since=m),
      "RDVS_TASK_RUNNING from R: %s" % sc.sent("RDVS_TASK_RUNNING", since=m))
legs = [r[3] for r in sc.requests("RDVS_PEER_INFO") if r[2] == str(R)]
check(len(legs) == 2 and "MODE=2" in legs[0] and "MODE=1" in legs[1],
      "R's lookups: mode 2 then mode 1: %s" % legs)
check(sc.sent("START_TASK", since=m) == [["u4:%s" % tid, "i4:%s" % sc.ticket(tid), "u4:%d" % B]],
      "START_TASK from A with B as final host")
peer_info = [t for t in sc.trans(A, "filewright") if t[1] == "PEER_STUB_INFO"]
check(len(peer_info) == 1 and "l:ARG0=vaultwright,ARG1=7,ARG2=1" in peer_info[0],
      "A's stub reaches B's stub across R: %s" % peer_info)
# The ports R's legs used (its task port, or the next one when its first leg still held it).
r_ports = set(re.findall(r"Attempt \d+: local port (\d+)", lr))
sock_a = [t[2] for t in sc.trans(A, "filewright", "sockets") if t[1] == "SOCKET1"]
sock_b = [t[2] for t in sc.trans(B, "vaultwright", "sockets") if t[1] == "SOCKET1"]
check(len(sock_a) == 1 and sock_a[0].rpartition(":")[2] in r_ports and
      len(sock_b) == 1 and sock_b[0].rpartition(":")[2] in r_ports,
      "both stubs' sessions end at R's ports %s: %s %s" % (r_ports, sock_a, sock_b))
check(sc.gone(R) == 1, "R's taskwright saw bridgewright end and freed its relay slot")
sc.stop_all()

# ---- A's connector never looks up: R's second leg fails ----------------------------------------
sc2, _ = relay_scene()
sc2.link(os.path.join(sc2.app(A), "bin", "linkwright"), STUB)
for h in (R, B, A):
    sc2.start_tw(h)
check(sc2.ended(R, "bridgewright", bound=waits()["YB_WAIT_PAIRING"] + 90), "R ended")
lr = sc2.text(R, "bridgewright")
check("Can't send peer info to the rdvs" in lr and re.search(r"finish \[L\d+\]: Bad end", lr),
      "R: the second lookup fails, bad end\n" + lr[-1500:])
check(sc2.ended(B), "B's linkwright ends once R closed the first connection")
check(sc2.runs(B, "vaultwright") == [], "no worker on B")
sc2.stop_all()

# ---- relay-end pair through a bridgewright --------------------------------------------------
sc3, tid3 = relay_scene()
sc3.register_other(A, 7, tid3)
sc3.register_other(B, 7, tid3)
sc3.start_tw(R)
# B, played by a probe, takes its end first: the group server hands R its relay end then.
check(sc3.take_other(B, 7, (tid3,)), "B took its end of the task")
PROBE = os.path.join(BIN, "yb_probe")
RP3 = sc3.ports["rendezvous"]


def end(role, host):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("KELNO", "PSESS"))}
    env["KELNODIR"] = sc3.app(host)
    return subprocess.Popen([PROBE, "relay-end", role, sc3.app(host), str(RV), "127.0.0.1",
                             str(RP3), "7", str(host), tid3, str(held_port(shared=True)), "--bytes",
                             str(64 << 20)],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


recv = end("recv", B)
send = end("send", A)
so, se = send.communicate(timeout=240)
ro, re_ = recv.communicate(timeout=240)
check(send.returncode == 0 and so.splitlines() == ["connected %d" % R, "sent %d" % (64 << 20)],
      "sender: %r %s" % (so, se[-500:]))
rl = ro.splitlines()
# The sender's bytes are its 8-byte word indexes, little-endian.
digest = hashlib.sha1()
for chunk in range(64):
    digest.update(array.array("Q", range(chunk << 17, (chunk + 1) << 17)).tobytes())
check(recv.returncode == 0 and len(rl) == 2 and rl[0] == "connected %d" % R and
      rl[1].split()[:3] == ["received", str(64 << 20), digest.hexdigest()],
      "receiver: %r %s" % (ro, re_[-500:]))
check(sc3.ended(R, "bridgewright") and
      re.search(r"finish \[L\d+\]: Normal end", sc3.text(R, "bridgewright")),
      "the bridgewright ends normally after the pair")
sc3.stop_all()
sys.exit(verdict())
