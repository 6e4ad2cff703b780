"""Two homes behind one carrier-grade NAT: each home host sits behind its own port-preserving
box, both boxes behind the carrier's box, which keeps ports too and gives both homes one public
address but never loops a flow toward that address back inside. A relay host of the group
sits on a public address of the "internet" namespace; the backup names no relay.

The real connectors of the direct task see the same public address and try each other's
private address first (one short open, which the other home's box cannot be reached at),
then make one short try toward the shared public address, which the carrier does not loop
back, and give up, each saying so to the rendezvous server: the group server fails the task at
once and hands the pair a relay task through the relay host, which ends done. All within two
minutes.

Needs root, `ip` and `nft`; exits 77 (skipped) with the reason otherwise.
"""

import sys
import time

import netns  # noqa: E402
from nsscene import relay_road, run_scene  # noqa: E402
from roadscene import A, B, R, check, check_task_ended, make_tree  # noqa: E402
from rungs import rung_taken  # noqa: E402
from kelnolog import Log  # noqa: E402
from twscene import GD, MAIN, RV  # noqa: E402


def stamp(line):
    """The seconds of a log line's time (its first two words)."""
    return time.mktime(time.strptime(" ".join(line.split()[:2]), "%Y/%m/%d %H:%M:%S"))


def scene(ns, keep):
    s = netns.carrier_homes(ns, random_ports=False)
    relay = netns.open_host(ns, s["net"], 3, "rl")
    # Both homes measure type 1 behind the two port-keeping boxes.
    hosts = {A: (s["homeA"], "11.71.1.254", 1), B: (s["homeB"], "11.71.1.254", 1),
             R: (relay, "11.71.3.254", 4)}
    start = time.monotonic()
    sc, src = relay_road(ns, keep, s["net"], hosts, make_tree)
    did = sc.task("backup", 7, "%d:%s" % (A, src), 302)
    check(sc.wait_state(did, 110) == "failed", "the direct backup fails: %s" % (sc.show(did),))
    failed_at = time.monotonic()
    direct = failed_at - start
    kv = sc.show(did)[0]
    tid = kv.get("RELAY_TASK")
    check(tid and "handed to relay host %d" % R in kv.get("REASON", ""),
          "it names the relay task: %s" % kv)
    state = sc.wait_state(tid, 110) if tid else None
    secs = time.monotonic() - start
    la, lr = sc.text(A, "linkwright"), sc.text(R, "bridgewright")
    print("[two port-keeping homes behind one carrier NAT, relay in the group] direct failed "
          "after %.1f s; rung: %s, backup %s after %.1f s"
          % (direct, rung_taken(lr), state, secs), flush=True)
    for h, peer in ((A, "192.168.2.10"), (B, "192.168.1.10")):
        log = sc.text(h, "linkwright")
        check("Same public address 11.71.1.1: the peer's private address %s" % peer in log,
              "%d tries the peer's private address first:\n%s" % (h, log[-1500:]))
        # Both ends give up together: the later one may hear first that the other did.
        check(("The shared public address did not carry the open" in log or
               "The rendezvous server ended the pairing" in log) and
              "Attempt 2" not in log, "%d: one try toward the shared address:\n%s"
              % (h, log[-1500:]))
    # An end that gave up says so: its peer is told at once, and the pair is handed to the relay
    # as soon as both have left, not after the time a pair that met takes to report the task
    # running (five seconds).
    server = "".join(Log(sc.app(h), "standin").text() for h in (MAIN, GD, RV))
    gave_up = [stamp(ln) for ln in server.splitlines()
               if "task %s gave up its ladder" % did in ln or
               ("task %s: its peer's connector gave up" % did in ln)]
    failed = [stamp(ln) for ln in server.splitlines()
              if "Task %s failed before it started" % did in ln]
    check(gave_up and failed and failed[0] - max(gave_up) <= 2,
          "the relay is handed once both ends gave up: %s, %s" % (gave_up, failed))
    check(state == "done", "the relayed backup ends done: %s\n%s\n%s"
          % (sc.show(tid) if tid else None, la[-2000:], lr[-2000:]))
    check(rung_taken(lr) == "relay", "the relay joined the homes")
    check(secs < 120, "done within two minutes: %.1f s" % secs)
    # After the relay task's time was taken, each task's processes from its own end.
    check_task_ended(sc, did, (A, B), "the direct backup: ", failed_at)
    if tid:
        check_task_ended(sc, tid, (A, B, R), "the relayed backup: ")


if __name__ == "__main__":
    sys.exit(run_scene(scene))
