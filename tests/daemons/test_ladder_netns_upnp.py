"""A home gateway without secure mode (miniupnpd with secure_mode=no, as many routers ship: any
client may map to, and delete the mappings of, any host of the home) where another host of B's
home already forwards B's task port to itself. The real linkwrights of a task's two ends, each
behind a random-port box with miniupnpd (type 8), meet across the "internet" namespace:
B's gateway refuses the task's port (718), B takes the next port that A's ladder aims at
(+1000) and waits behind it, telling the rendezvous server; A, asking after a span that met no
one, aims there and connects in its first or second attempt, within 60 s; afterwards the
other host's mapping is the same as before, and B's own is gone.

Then a gateway that restarts mid-task (a router's reboot: killed, started again on a new HTTP
port, its forwardings kept): B's connector, removing its mapping at the task's end, cannot
reach the gateway where it found it, finds it again and removes its mapping there; no
forwarding of B is left.

A gateway down when the task ends: B's gateway is stopped once B's mapping is made (its
forwarding stays on the box) and started again only after both connectors ended; B's
connector could not remove its mapping and records it; the next task's connector, reaching the
gateway again, removes it there: no forwarding of either host is left after the next task.

Each program of the road that can hold a gateway's mapping (a connector, a relay's leg, the task
daemon's NAT test in a WAIT) told to stop while it waits behind its mapping (its host's task daemon stopped, as when the service
stops): it removes the mapping before it ends, within YB_WAIT_UNMAP_ON_STOP; none is left; its
peer, told by the rendezvous server that the pairing is over, ends within its attempt.

Needs root, `ip`, `nft` and miniupnpd; exits 77 (skipped) with the reason otherwise.
"""

import os
import signal
import sys
import threading
import time

import netns  # noqa: E402
from kelnotest import wait_for, waits  # noqa: E402
from linkscene import A, B, R, check  # noqa: E402
from nsscene import (PORT_B, TW_PORT, forward_nothing, forwardings, relay_road,  # noqa: E402
                     rung_of, run_pair, run_scene)
from roadscene import make_tree  # noqa: E402
from upnpgw import probe  # noqa: E402

OTHER = "192.168.2.11"


def mappings(box):
    """The gateway's forwardings: its NAT chain on the box."""
    return netns.run("ip", "netns", "exec", box, "nft", "list", "chain", "inet", "filter",
                     "prerouting_miniupnpd").stdout


def restarted_gateway(ns):
    s = netns.two_homes(ns, "drop", random_ports=True)
    s["scene"] = ns
    restarted = []

    def prepare(sc):
        def restart():
            # Once B's mapping is made, B's gateway restarts on a new HTTP port.
            if not wait_for(lambda: "The gateway maps its port" in sc.text(B, "linkwright"), 60):
                return
            old = sc.gateways["boxB"]
            old.send_signal(signal.SIGKILL)
            old.wait()
            sc.gateways["boxB"] = netns.start_miniupnpd(ns, s["boxB"], s["wan_b"], s["lan_b"],
                                                        sc.root)
            restarted.append(True)

        threading.Thread(target=restart, daemon=True).start()

    def judge(sc, logs, secs):
        check(restarted, "B's gateway restarted mid-task")
        check(wait_for(lambda: "192.168.2.10" not in mappings(s["boxB"]), 10),
              "no forwarding of B left:\n" + mappings(s["boxB"]))
        check("searching for it again" in logs[B] and "may still be forwarded" not in logs[B],
              "B finds the restarted gateway again:\n" + logs[B][-1500:])

    logs, secs = run_pair(s, (8, 8), gateway=True, prepare=prepare, judge=judge)
    print("[a gateway restarted mid-task] rung: %s after %.1f s" % (rung_of(logs), secs),
          flush=True)
    check(rung_of(logs) == "UPnP mapping", "A reaches B through B's mapping")


def after_mapping(sc, then):
    """Runs then() on a thread of its own once B's connector has logged its mapping."""
    def watch():
        if wait_for(lambda: "The gateway maps its port" in sc.text(B, "linkwright"), 60):
            then()

    threading.Thread(target=watch, daemon=True).start()


def gateway_down(ns):
    s = netns.two_homes(ns, "drop", random_ports=True)
    s["scene"] = ns
    stopped = []

    def prepare(sc):
        def stop():
            p = sc.gateways.pop("boxB")
            p.send_signal(signal.SIGKILL)
            p.wait()
            stopped.append(True)

        after_mapping(sc, stop)

    def between(sc, logs):
        check(stopped, "B's gateway was stopped mid-task")
        check("may still be forwarded" in logs[B] and
              os.path.exists(os.path.join(sc.app(B), "conf", "upnpleft")),
              "B's connector could not remove its mapping and recorded it:\n" + logs[B][-1500:])
        check("192.168.2.10" in mappings(s["boxB"]), "the forwarding stayed on the box")
        sc.gateways["boxB"] = netns.start_miniupnpd(ns, s["boxB"], s["wan_b"], s["lan_b"],
                                                    sc.root)

    def judge(sc, logs, secs):
        check("left on the gateway" in logs[B], "the next task's connector removed it:\n" +
              logs[B][-1500:])
        check(not os.path.exists(os.path.join(sc.app(B), "conf", "upnpleft")),
              "the record is cleared")

    logs, secs = run_pair(s, (8, 8), gateway=True, prepare=prepare, judge=judge,
                          between=between)
    print("[a gateway down at the task's end] next task: %s after %.1f s"
          % (rung_of(logs), secs), flush=True)


# The programs of the road that can hold a gateway's mapping, each waiting behind one when its
# host's task daemon is stopped (the service stopping, which tells its children to stop): the
# label, the program, its host (behind a random-port box with miniupnpd), its peer on that leg,
# the hosts' NAT profiles (1: a port-keeping box; else random ports; 0: measured by the NAT
# test at start), the relay the task names (False: no task).
STOPPED = [
    ("a connector", "linkwright", B, A, {A: 2, B: 8}, None),
    ("a relay's leg", "bridgewright", R, B, {A: 1, B: 2, R: 8}, R),
    # The NAT test's WAIT behind the mapping, whose partner's connection the box never forwards.
    ("a NAT test", "taskwright", B, None, {A: 0, B: 0}, False),
]


def stopped_behind_mapping(ns, row):
    """No forwarding of the program's host is left YB_WAIT_UNMAP_ON_STOP (and its task daemon's
    own end) after the stop, the program saying it removed it; a connector has ended by then,
    the task daemon once its NAT command in progress has; the connector's peer, told by the
    rendezvous server that the pairing is over, ends within one attempt's slot."""
    label, program, host, peer, nps, via = row
    net = netns.internet(ns)
    hosts, box = {}, None
    for n, h in enumerate(sorted(nps), 1):
        home = netns.home(ns, net, n, str(n), random_ports=nps[h] != 1)
        hosts[h] = (home["home"], "11.71.%d.254" % n, nps[h])
        if h == host:
            box = home
    home = "192.168.%d.10" % (sorted(nps).index(host) + 1)
    roads = []
    try:
        if via is False:
            forward_nothing(box["box"], box["wan"])
        sc, src = relay_road(ns, lambda road: roads.append(road) or road, net, hosts,
                             make_tree, gateways=[(box["box"], box["wan"], box["lan"])],
                             nat_test=via is False)
        if via is False:
            mapped = wait_for(lambda: home in forwardings(box["box"]), 60)
        else:
            # The peer aims at a port the gateway does not map (the host's private port named
            # wrong): the program waits behind its mapping until it is stopped.
            sc.must("host", "set", host, "PRIVATE_PORT=%d" % (TW_PORT + 8))
            sc.task("backup", 7, "%d:%s" % (A, src), 302, *(["VIA=%d" % via] if via else []))
            mapped = wait_for(lambda: "The gateway maps its port" in sc.text(host, program), 90)
        check(mapped, "[%s] %s maps its port:\n%s" % (label, program,
                                                       sc.text(host, program)[-1500:]))
        if not mapped:
            return
        pids = sc.pids(host, program)
        peer_pids = sc.pids(peer, "linkwright") if peer else []

        def alive(h, name, of):
            return [p for p in sc.pids(h, name) if p in of]

        start = time.monotonic()
        sc.tws[host].send_signal(signal.SIGTERM)
        bound = waits()["YB_WAIT_UNMAP_ON_STOP"] + 5
        removed = wait_for(lambda: home not in forwardings(box["box"]), bound)
        secs = time.monotonic() - start
        # A connector ends with its removal; the task daemon once its NAT command in progress
        # has ended (its TIMEOUT), beyond which nothing is waited for.
        ended = wait_for(lambda: not alive(host, program, pids), bound - secs) or \
            (program == "taskwright" and sc.stop_tw(sc.tws[host]) is not None)
        print("[%s stopped behind its mapping] mapping removed %.1f s after the stop, %s ended "
              "%.1f s after" % (label, secs, program, time.monotonic() - start), flush=True)
        log = sc.text(host, program)
        check(removed, "[%s] no forwarding to %s left %d s after the stop:\n%s"
              % (label, home, bound, forwardings(box["box"])))
        check(ended, "[%s] %s ends after the stop" % (label, program))
        check("Stopping: removing the port mapping" in log,
              "[%s] %s removed its mapping on the stop:\n%s" % (label, program, log[-1500:]))
        slot = waits()["YB_WAIT_CONN_SHORT"]
        if peer:
            check(wait_for(lambda: not alive(peer, "linkwright", peer_pids),
                           max(1, slot - secs)),
                  "[%s] the peer's connector, told the pairing is over, ends within %d s"
                  % (label, slot))
    finally:
        for road in roads:
            road.stop_all()
            road.stop()
        ns.close()


def scene(ns, keep):
    # The other cases, each in namespaces of its own, run beside the main one.
    threads = []
    cases = [("r", restarted_gateway), ("d", gateway_down)]
    cases += [("s%d" % i, lambda ns, row=row: stopped_behind_mapping(ns, row))
              for i, row in enumerate(STOPPED)]
    for tag, case in cases:
        def run(tag=tag, case=case):
            try:
                case(netns.Scene(tag="%s%d" % (tag, os.getpid())))
            except Exception as e:  # a broken case fails the scene, the others go on
                check(False, "the case %s raised %r" % (case.__name__, e))

        threads.append(threading.Thread(target=run))
        threads[-1].start()
    try:
        port_held(ns)
    finally:
        for t in threads:
            t.join()


def port_held(ns):
    s = netns.two_homes(ns, "drop", random_ports=True)
    other, s["lan_b"] = netns.lan_host(ns, s["boxB"], s["lan_b"], "192.168.2.1/24",
                                       OTHER + "/24", "oc")
    s["scene"] = ns
    held = "%s:%d" % (OTHER, PORT_B)

    def prepare(sc):
        # The other host forwards B's task port to itself, for A's public address as B would.
        rc, out, err, _ = probe(["upnp-add", "Game", "11.71.1.1", "-", str(PORT_B),
                                 str(PORT_B), "TCP"], prefix=ns.exec_prefix(other))
        check(rc == 0 and "client=" + OTHER in out, "the other host maps port %d: %s %s"
              % (PORT_B, out, err[-300:]))

    def judge(sc, logs, secs):
        rules = mappings(s["boxB"])
        check(held in rules, "the other host's mapping is intact:\n" + rules)
        check("192.168.2.10" not in rules, "B's own mapping is removed:\n" + rules)

    logs, secs = run_pair(s, (8, 8), gateway=True, secure=False, prepare=prepare, judge=judge)
    met = "Connection opened with peer" in logs[A]
    print("[port held by another host, no secure mode] rung: %s, %s after %.1f s"
          % (rung_of(logs), "connected" if met else "not connected", secs), flush=True)
    check(met and rung_of(logs) == "UPnP mapping",
          "A reaches B through B's mapping:\n%s\n%s" % (logs[A][-1500:], logs[B][-1500:]))
    check("The gateway refused its port %d" % PORT_B in logs[B] and
          "The gateway maps its port %d" % (PORT_B + 1000) in logs[B],
          "B takes the next port A aims at:\n" + logs[B][-1500:])
    check("The rendezvous server takes port %d for the peer" % (PORT_B + 1000) in logs[B],
          "B tells the port it waits behind:\n" + logs[B][-1500:])
    check("The peer waits behind its gateway's port %d" % (PORT_B + 1000) in logs[A] and
          "Attempt 3" not in logs[A], "A hears of it and connects in its first or second "
          "attempt:\n" + logs[A][-1500:])
    check(secs < 60, "within 60 s: %.1f s" % secs)


if __name__ == "__main__":
    sys.exit(run_scene(scene, need_miniupnpd=True))
