"""RDVS_PEER_INFO pairing at the stand-in rendezvous servers of one scene (one database): two
ends of a task get each other's addresses and observed ports; a relay joins three hosts
(its leg "2" pairs with the server host, its leg "1" with the initiator); a lone end is
refused after the pairing wait; RDVS_PEER_PORT's refusals. Each case runs twice: every end on a rendezvous process of its
own (ends meet through the database), then every end on ONE process, which serves each
session on its own thread, so an end that waits holds up none of the others."""

import sys

from kelnotest import check, verdict, waits  # noqa: E402
from scene import Scene, props  # noqa: E402

sc = Scene()
RV = 902
for h, extra in [(501, ["NP=264"]), (502, []), (503, ["PUBLIC_IP=10.9.8.7"])]:
    sc.must("host", "add", h, *extra)
sc.must("group", "add", 7, "NAME=Seven", "MEMBERS=501,502,503")
sc.must("storage", "add", 11, 7, 502, "PATH=" + sc.root, "TOTALSPACE=100")
SPREAD, ONE = "a process per end", "one process"
direct = {how: sc.must("task", "backup", 7, "501:/data", 11)[0] for how in (SPREAD, ONE)}
relayed = {how: sc.must("task", "backup", 7, "501:/data", 11, "VIA=503")[0] for how in (SPREAD, ONE)}
lone = sc.must("task", "backup", 7, "501:/data", 11)[0]
# The servers keep the system's pairing wait (YB_WAIT_PAIRING): the ends of a case come at once,
# and a busy machine may bring the second one late. Only the lone end below waits a shortened
# wait, which is what it tests.
ports = [sc.start("rendezvous", RV, "--pair-delay", "200") for _ in range(4)]
# An end's answer: the pairing wait, then the server's answer.
ANSWER_BOUND = waits()["YB_WAIT_PAIRING"] + waits()["YB_WAIT_SERVER"]
# The rendezvous port of the n-th end of a case.
port_of = {SPREAD: lambda n: ports[n], ONE: lambda n: ports[0]}


def end(port, host, task, local_port, emergency=0, mode=None):
    req = "l:EMERGENCY_PORT=%d,GROUPID=7,HOSTID=%d,IPADDR=127.0.0.1,LOCAL_PORT=%d,TASKID=%s" % (
        emergency, host, local_port, task)
    if mode:
        req += ",MODE=%s" % mode
    return sc.spawn_call(port, "serv_rdvs_connected", "RDVS_PEER_INFO", host, RV, req)


def answer(proc):
    out, _ = proc.communicate(timeout=ANSWER_BOUND)
    rows = [line.split("\t") for line in out.splitlines()]
    if len(rows) != 1 or rows[0][0] != "i4:0":
        return None
    return props(rows[0][1])[0]


# Two ends: each gets the other's private and observed address, host id and emergency port.
for how in (SPREAD, ONE):
    a = end(port_of[how](0), 501, direct[how], 4001, emergency=7001)
    b = end(port_of[how](1), 502, direct[how], 4002)
    ia, ib = answer(a), answer(b)
    check(ia is not None and ib is not None, "%s: both ends answered" % how)
    if not (ia and ib):
        continue
    check(ia["PEER_PRIVATE_IP"] == "127.0.0.1" and ia["PEER_PRIVATE_PORT"] == "4002" and
          ia["PEER_HOSTID"] == "502" and ia["FINAL_HOSTID"] == "502" and
          ia["PEER_EMERGENCY_PORT"] == "0" and ia["NAT_PROFILE"] == "264" and
          ia["PEER_NAT_PROFILE"] == "65535", "%s: initiator's answer: %s" % (how, ia))
    check(ib["PEER_PRIVATE_PORT"] == "4001" and ib["PEER_HOSTID"] == "501" and
          ib["FINAL_HOSTID"] == "501" and ib["PEER_EMERGENCY_PORT"] == "7001",
          "%s: server host's answer: %s" % (how, ib))
    # Observed addresses: each end's PUBLIC_PORT is the port the other sees as PEER_PUBLIC_PORT.
    check(ia["PUBLIC_PORT"] == ib["PEER_PUBLIC_PORT"] and ib["PUBLIC_PORT"] == ia["PEER_PUBLIC_PORT"]
          and ia["PUBLIC_PORT"] != ib["PUBLIC_PORT"] and ia["PUBLIC_IP"] == "127.0.0.1",
          "%s: observed ports exchanged: %s / %s" % (how, ia, ib))

# A relay: four legs, three hosts. The relay's PUBLIC_IP setting overrides what is observed.
for how in (SPREAD, ONE):
    t, at = relayed[how], port_of[how]
    legs = {"I": end(at(0), 501, t, 4101), "S": end(at(1), 502, t, 4102),
            "R2": end(at(2), 503, t, 4132, mode="2"), "R1": end(at(3), 503, t, 4131, mode="1")}
    got = {k: answer(p) for k, p in legs.items()}
    check(all(got.values()), "%s: all four legs answered: %s" % (how, got))
    if not all(got.values()):
        continue
    check(got["I"]["PEER_HOSTID"] == "503" and got["I"]["PEER_PRIVATE_PORT"] == "4131" and
          got["I"]["FINAL_HOSTID"] == "502" and got["I"]["PEER_PUBLIC_IP"] == "10.9.8.7",
          "%s: the initiator meets the relay's leg 1, final host the server: %s" % (how, got["I"]))
    check(got["S"]["PEER_HOSTID"] == "503" and got["S"]["PEER_PRIVATE_PORT"] == "4132" and
          got["S"]["FINAL_HOSTID"] == "501", "%s: the server host meets leg 2: %s" % (how, got["S"]))
    check(got["R2"]["PEER_HOSTID"] == "502" and got["R2"]["PEER_PRIVATE_PORT"] == "4102" and
          got["R2"]["PUBLIC_IP"] == "10.9.8.7", "%s: leg 2 meets the server host: %s" % (how, got["R2"]))
    check(got["R1"]["PEER_HOSTID"] == "501" and got["R1"]["PEER_PRIVATE_PORT"] == "4101",
          "%s: leg 1 meets the initiator: %s" % (how, got["R1"]))

# A host with no end of the task, and a lone end that waits in vain.
p = end(ports[0], 503, direct[SPREAD], 4200)
out, _ = p.communicate(timeout=ANSWER_BOUND)
check(out.startswith("i4:5\t"), "a host outside the task is refused: %s" % out)
# The pairing wait is what this case tests: shortened, so that the lone end is refused soon.
short = sc.start("rendezvous", RV, "--pair-wait", "1")
out, _ = end(short, 501, lone, 4300).communicate(timeout=30)
check(out == "i4:5\ts:The peer did not come\n", "a lone end times out: %r" % out)

# RDVS_PEER_PORT (an end waiting behind another port than its task's tells it; port 0 asks for
# the partner's): only an end of the task, a port of 1-65535, and only a pairing in progress
# (every end above has left its pairing: nothing is taken, nothing given).
def peer_port(host, task, leg, port):
    rows = sc.call(ports[0], "serv_rdvs_connected", "RDVS_PEER_PORT", host, RV, "u4:7",
                   "u4:%d" % host, "u4:%s" % task, "i4:%d" % leg, "i4:%d" % port)
    return rows[0] if rows else None


for label, args, want in [
        ("a host outside the task", (503, direct[SPREAD], 0, 0), "This host has no end"),
        ("a relay's leg named wrong", (503, relayed[SPREAD], 3, 0), "This host has no end"),
        ("a port above 65535", (502, direct[SPREAD], 0, 70000), "Bad arguments"),
        ("a port below 0", (502, direct[SPREAD], 0, -1), "Bad arguments"),
        ("a port told after the pairing", (502, direct[SPREAD], 0, 21001), "No pairing"),
        ("an ask after the pairing", (501, direct[SPREAD], 0, 0), None),
        ("a relay's leg asking", (503, relayed[SPREAD], 1, 0), None)]:
    row = peer_port(*args)
    if want:
        check(row and row[0] == "i4:5" and want in row[-1], "%s is refused: %s" % (label, row))
    else:
        check(row == ["i4:0", "i4:0", "s:Peer port"], "%s gets no port: %s" % (label, row))

sys.exit(verdict())
