"""The connection of a backup cut for longer than the no-progress deadline, on the road: hosts
501 and 502 each behind its own nftables NAT box, the stand-ins in the "internet" namespace
between them, real taskwrights, linkwrights, filewright and vaultwright inside the namespaces
(as in test_ladder_netns_relay.py). While a block arrives, every packet between 501's home and
502's public address is dropped, both ways; 501 still reaches the group server. Checked: the
task ends failed, the cut block is never answered as stored, the source's worker gives the
block up at the bound and its failure answer reaches the task's driver (which waits for its
worker as long as the worker lives) and is recorded, the workers and connectors of both hosts
end within the deadline and a margin, and with the link back the next backup (the storage host
serves one task at a time) and a restore run, with no partial block left (faultroad.py). The
times are printed.

Needs root, `ip` and `nft`; exits 77 (skipped) with the reason otherwise."""

import sys
import time

import netns  # noqa: E402
from kelnotest import waits  # noqa: E402
from faultroad import A, B, FaultRoad, check  # noqa: E402
from nsscene import NsRoad, reach_servers, run_scene  # noqa: E402

# The deadline of a peer that stops moving (the programs' own), and what a worker may take
# beyond it to notice, answer and end.
DEADLINE, MARGIN = waits()["YB_WAIT_VALUE"], 15


def cut(home, peer, on):
    """Drops every packet between namespace home and address peer, both ways (on), or lets
    them through again."""
    if on:
        rules = ("table inet cut {\n"
                 " chain out { type filter hook output priority 0; ip daddr %s drop; }\n"
                 " chain in { type filter hook input priority 0; ip saddr %s drop; }\n}\n"
                 % (peer, peer))
        netns.run("ip", "netns", "exec", home, "nft", "-f", "-", input=rules)
    else:
        netns.run("ip", "netns", "exec", home, "nft", "delete", "table", "inet", "cut")


def scene(ns, keep):
    s = netns.two_homes(ns, "drop", random_ports=False)
    sc = keep(NsRoad(s["net"], {A: s["homeA"], B: s["homeB"]}))
    road = FaultRoad(sc, settings={h: ["NP=1"] for h in (A, B)})

    def installed(h):
        sc.write(h, "conf/dorv.conf", "LINKWRIGHT_LOGLEVEL 5\n")
        sc.write(h, "conf/user.conf", "")

    servers = {A: "11.71.1.254", B: "11.71.2.254"}
    road.start(installed)
    ports = [sc.ports[k] for k in ("main", "group", "rendezvous")]
    netns.serve_loopback(ns, s["net"], ports)
    for h in (A, B):
        reach_servers(s["homeA" if h == A else "homeB"], servers[h], ports)

    # 100 kB/s: the cut lands a few seconds into a block of a minute.
    road.slow(True, 800)
    tid = road.backup()
    check(road.mid_block(150), "a block is arriving")
    cut(s["homeA"], "11.71.2.1", True)
    start = time.monotonic()
    state = sc.wait_state(tid, DEADLINE + 90)
    failed_after = time.monotonic() - start
    gone_after = failed_after + road.workers_gone(DEADLINE + 90,
                                                  max(DEADLINE + MARGIN - failed_after, 1))
    print("[cut] task %s after %.1f s, workers and connectors gone after %.1f s"
          % (state, failed_after, gone_after), flush=True)
    _, answers = sc.show(tid)
    check(state == "failed", "cut: the task ends failed: %s" % (sc.show(tid),))
    # The big file's block is never answered as stored; the source's worker answers its
    # failure (code 5, a connection error, which names no file) to the driver, which still
    # waits for it, and the answer is recorded.
    big = [a for a in answers if "big.raw" in a]
    check(all(" i4:5\t" in a for a in big), "cut: no success for the cut block: %s" % big)
    check(any(" i4:5\t" in a for a in answers),
          "cut: the worker's failure answer is recorded: %s" % answers)
    # The source's worker gave the block up on its own: its write or its wait for the
    # storage's answer failed at the bound.
    fw = sc.text(A, "filewright")
    check("Error waiting for the return" in fw or "Can't send data to sn" in fw,
          "cut: filewright gave the block up: %s" % fw[-2000:])
    cut(s["homeA"], "11.71.2.1", False)
    road.judge_left("cut")
    road.after("cut", 150)


if __name__ == "__main__":
    sys.exit(run_scene(scene))
