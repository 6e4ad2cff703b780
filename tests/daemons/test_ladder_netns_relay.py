"""A backup between two home hosts that cannot meet directly, carried by a relay host: home A
sits behind a port-preserving nftables NAT box that answers an unsolicited SYN with a reset
(NAT type 3), home B behind one that picks a random source port for every flow (type 2),
neither with a UPnP gateway, so neither end can be reached; the backup names no relay: its
connectors give up at once, and the group server fails it and hands the pair a relay task
through the group's relay host, whose taskwright runs bridgewright on a public address of the
"internet" namespace and reports it open (type 4: it waits for both homes, which open toward
it). The restore names the relay (VIA). The types are those
the NAT test measures for these kinds (test_nattest_netns). Real
taskwrights, linkwrights, bridgewright, filewright and vaultwright run inside the namespaces;
the stand-ins run in the "internet" namespace (reached through a DNAT to its loopback).

The installed hosts name the stand-ins at 127.0.0.1: inside each host's namespace a NAT rule
sends those connections on to the stand-ins' namespace, so they leave through the home's box
as any other flow; the group daemon then gives each host the rendezvous server at the address
its connection was sent to there. Checked: the direct backup fails saying why and naming the
relay task, which ends done, the relay carried it, the two homes never met directly, the storage's used space equals its block files, and the tree restored through
the relay is the source's; each task is done within two minutes. The rung used and the time
are printed.

Beside it, in an "internet" of its own, a relay task toward UPnP homes: both homes behind
random-port boxes with miniupnpd (type 8), the relay open (type 4), the backup naming the relay
(VIA). The relay, reached directly, waits on both legs and each home opens toward it rather
than waiting behind its gateway's mapping; done within two minutes, and no forwarding of
either home is left on its gateway afterwards.

Beside those, each in an "internet" of its own, with the relay host in the group and none
named:
- a gateway that grants mappings but drops every packet it forwards (nftables), B's type
  measured while it worked (8), A behind a port-preserving box (1): B's connector gives up the
  mapping that carried nothing after the attempts aimed at it, the pair is handed to the relay,
  B opens its leg toward the relay itself; done within 90 s, no forwarding left;
- two hosts whose NAT types are not measured yet (0) handed a task at once, as a user's first
  backup right after installing (A port-preserving, B random ports: only a relay joins them):
  the rendezvous server hands it once both NAT tests have measured the types; done within 90 s.

Needs root, `ip` and `nft` (and miniupnpd for the UPnP parts, skipped without it); exits 77
(skipped) with the reason otherwise.
"""

import os
import re
import sys
import threading
import time

import netns  # noqa: E402
from kelnotest import waits, wait_for  # noqa: E402
from nsscene import (NsRoad, forward_nothing, forwardings, reach_servers,  # noqa: E402
                     relay_road, run_scene)
from roadscene import (A, B, R, check, check_task_ended, make_tree, same_tree,  # noqa: E402
                       settled_used)
from rungs import rung_taken, rungs_taken  # noqa: E402


def upnp_homes(ns, keep):
    """A relay task (the relay named) between two UPnP homes."""
    net = netns.internet(ns, "nu")
    ha = netns.home(ns, net, 1, "ua", random_ports=True)
    hb = netns.home(ns, net, 2, "ub", random_ports=True)
    relay = netns.open_host(ns, net, 3, "ur")
    hosts = {A: (ha["home"], "11.71.1.254", 8), B: (hb["home"], "11.71.2.254", 8),
             R: (relay, "11.71.3.254", 4)}
    start = time.monotonic()
    sc, src = relay_road(ns, keep, net, hosts, make_tree,
                         gateways=[(x["box"], x["wan"], x["lan"]) for x in (ha, hb)])
    did = sc.task("backup", 7, "%d:%s" % (A, src), 302, "VIA=%d" % R)
    state = sc.wait_state(did, 120)
    secs = time.monotonic() - start
    lr, la, lb = sc.text(R, "bridgewright"), sc.text(A, "linkwright"), sc.text(B, "linkwright")
    print("[UPnP homes, open relay] rung: %s, backup %s after %.1f s"
          % (rung_taken(lr), state, secs), flush=True)
    check(state == "done", "the relayed backup between UPnP homes ends done: %s\n%s\n%s"
          % (sc.show(did), la[-2000:], lr[-2000:]))
    check(secs < 120, "within two minutes: %.1f s" % secs)
    check_task_ended(sc, did, (A, B, R), "[UPnP homes] ")
    # The open relay waits on both legs and each home opens toward it: no home waits behind
    # a mapping that may carry nothing.
    check(rungs_taken(lr) == ["wait", "wait", "relay"],
          "the relay's legs: %s" % rungs_taken(lr))
    check(rung_taken(la) == "active open" and rung_taken(lb) == "active open",
          "A and B open toward the relay: %s, %s" % (rung_taken(la), rung_taken(lb)))
    check("gateway" not in lr.lower() and "gateway maps" not in lb,
          "no gateway was asked for a mapping")
    for x, home in ((ha, "192.168.1.10"), (hb, "192.168.2.10")):
        check(wait_for(lambda: home not in forwardings(x["box"]), 20),
              "no forwarding to %s left:\n%s" % (home, forwardings(x["box"])))


def relayed_within(sc, did, start, label, logs):
    """The direct task did (created at start) fails and the relay task it names is done within
    90 s of start; the relay task's id."""
    check(sc.wait_state(did, 90) == "failed", "%s: the direct task fails: %s"
          % (label, sc.show(did)))
    failed_at = time.monotonic()
    kv = sc.show(did)[0]
    tid = kv.get("RELAY_TASK")
    check(tid and "handed to relay host %d" % R in kv.get("REASON", ""),
          "%s: handed to the relay: %s" % (label, kv))
    left = max(1.0, 90 - (time.monotonic() - start))
    state = sc.wait_state(tid, left) if tid else None
    secs = time.monotonic() - start
    print("[%s] relay task %s after %.1f s" % (label, state, secs), flush=True)
    check(state == "done" and secs <= 90, "%s: the relay task is done within 90 s: %s after "
          "%.1f s\n%s" % (label, sc.show(tid) if tid else None, secs,
                          "\n".join(log[-1500:] for log in logs())))
    # Once the relay task's time is taken: the direct task's and the relay task's processes.
    check_task_ended(sc, did, (A, B), "[%s, direct] " % label, failed_at)
    if tid:
        check_task_ended(sc, tid, (A, B, R), "[%s] " % label)
    return tid


def dead_forwarding(ns, keep):
    """A gateway that maps but never forwards."""
    net = netns.internet(ns, "nd")
    ha = netns.home(ns, net, 1, "da")
    hb = netns.home(ns, net, 2, "db", random_ports=True)
    relay = netns.open_host(ns, net, 3, "dr")
    forward_nothing(hb["box"], hb["wan"])
    hosts = {A: (ha["home"], "11.71.1.254", 1), B: (hb["home"], "11.71.2.254", 8),
             R: (relay, "11.71.3.254", 4)}
    sc, src = relay_road(ns, keep, net, hosts, make_tree,
                         gateways=[(hb["box"], hb["wan"], hb["lan"])])
    check(wait_for(lambda: all(sc.sent("RDVS_PEER_REGISTER", h) for h in hosts), 60),
          "the hosts registered as peers")
    start = time.monotonic()
    did = sc.task("backup", 7, "%d:%s" % (A, src), 302)
    lb = lambda: sc.text(B, "linkwright")  # noqa: E731
    relayed_within(sc, did, start, "a gateway that maps but never forwards",
                   lambda: (lb(), sc.text(A, "linkwright"), sc.text(R, "bridgewright")))
    check("carried nothing in the attempt aimed at it" in lb() and
          "measured again" in lb(), "B gave up the dead mapping and asked for a new NAT test")
    check(rung_taken(lb()) == "active open", "B opened its leg toward the relay: %s"
          % rung_taken(lb()))
    check(wait_for(lambda: "192.168.2.10" not in forwardings(hb["box"]), 20),
          "no forwarding to B left:\n%s" % forwardings(hb["box"]))


def unmeasured(ns, keep):
    """A first task handed before the NAT tests end."""
    net = netns.internet(ns, "nm")
    ha = netns.home(ns, net, 1, "ma")
    hb = netns.home(ns, net, 2, "mb", random_ports=True)
    relay = netns.open_host(ns, net, 3, "mr")
    hosts = {A: (ha["home"], "11.71.1.254", 0), B: (hb["home"], "11.71.2.254", 0),
             R: (relay, "11.71.3.254", 4)}
    sc, src = relay_road(ns, keep, net, hosts, make_tree, nat_test=True)
    # The task comes at once, as the taskwrights start their NAT tests; its time counts from
    # then, as the user's first backup's would (the scene's own setup, installing the hosts and
    # starting their programs, took 10-20 s of it on a loaded machine).
    start = time.monotonic()
    did = sc.task("backup", 7, "%d:%s" % (A, src), 302)
    relayed_within(sc, did, start, "a first task before the NAT tests end",
                   lambda: (sc.text(A, "linkwright"), sc.log(A), sc.text(B, "linkwright")))
    why = sc.show(did)[0].get("REASON", "")
    check("NAT types 1 and 2" in why, "the pair was handed with its measured types: %s" % why)


# Drops a share of the packets that the "internet" forwards to or from the relay host: the
# relay's two legs lose them, the hosts' talk with the stand-ins (in that namespace itself)
# does not.
LOSS = """table inet loss {
 chain forward { type filter hook forward priority 0; policy accept;
  ip saddr %(relay)s numgen random mod 100 < %(pct)d drop;
  ip daddr %(relay)s numgen random mod 100 < %(pct)d drop; }
}
"""


def lossy_relay(ns, keep):
    """A relayed task (the relay named) across legs that lose 20 % of their packets each
    way: it ends, done or failed with a reason, and none of its processes outlives it."""
    net = netns.internet(ns, "nl")
    ha = netns.home(ns, net, 1, "la")
    hb = netns.home(ns, net, 2, "lb", random_ports=True)
    relay = netns.open_host(ns, net, 3, "lr")
    netns.run("ip", "netns", "exec", net, "nft", "-f", "-",
              input=LOSS % {"relay": "11.71.3.1", "pct": 20})
    hosts = {A: (ha["home"], "11.71.1.254", 1), B: (hb["home"], "11.71.2.254", 2),
             R: (relay, "11.71.3.254", 4)}
    sc, src = relay_road(ns, keep, net, hosts, lambda root: make_tree(root, big=60000))
    start = time.monotonic()
    tid = sc.task("backup", 7, "%d:%s" % (A, src), 302, "VIA=%d" % R)
    state = sc.wait_state(tid, 120)
    secs = time.monotonic() - start
    kv = sc.show(tid)[0]
    print("[20 %% loss on the relay's legs] backup %s after %.1f s%s"
          % (state, secs, (": " + kv.get("REASON", "")) if state == "failed" else ""),
          flush=True)
    check(state == "done" or (state == "failed" and kv.get("REASON")),
          "the lossy relayed backup ends, done or failed with a reason: %s\n%s\n%s"
          % (kv, sc.text(A, "linkwright")[-2000:], sc.text(R, "bridgewright")[-2000:]))
    if state in ("done", "failed"):
        secs = check_task_ended(sc, tid, (A, B, R), "[20 % loss] ")
        print("[20 %% loss on the relay's legs] its processes ended %.1f s after" % secs,
              flush=True)


def store_bytes(sc, host):
    """The bytes the host's storage folder holds (the incoming block included, written as it
    arrives)."""
    total = 0
    for dirpath, _, files in os.walk(os.path.join(sc.root, "store%d" % host)):
        for name in files:
            try:
                total += os.lstat(os.path.join(dirpath, name)).st_size
            except OSError:
                pass
    return total


def slow_link(ns_name, rate="16mbit"):
    """The host's way out (its one link) sends at `rate`: a relayed transfer of some megabytes
    lasts seconds."""
    links = netns.run("ip", "-n", ns_name, "-o", "link", "show").stdout.splitlines()
    dev = [x.split(":")[1].strip().split("@")[0] for x in links if x.count(":") >= 2]
    dev = [d for d in dev if d != "lo"][0]
    netns.run("ip", "netns", "exec", ns_name, "tc", "qdisc", "add", "dev", dev, "root", "tbf",
              "rate", rate, "burst", "32kb", "latency", "400ms")


def readdress(box, wan, old, new, gateway):
    """The box's internet side takes a new address, as a router that reconnects gets one from
    its carrier: the flows it masqueraded with the old one are gone with it."""
    netns.run("ip", "netns", "exec", box, "sysctl", "-qw",
              "net.ipv4.conf.%s.promote_secondaries=1" % wan)
    netns.run("ip", "-n", box, "addr", "add", new + "/24", "dev", wan)
    netns.run("ip", "-n", box, "addr", "del", old + "/24", "dev", wan)
    netns.run("ip", "-n", box, "route", "replace", "default", "via", gateway)


def readdressed_leg(ns, keep):
    """A relayed backup between two random-port homes, the relay named: once some megabytes
    went through the relay, B's box takes a new public address. The task ends with its reason,
    the relay gives up the leg it can no longer move within its bound (RELAY_IDLE_WAIT) and
    ends both, and the pair's next relayed backup is done."""
    net = netns.internet(ns, "na")
    ha = netns.home(ns, net, 1, "aa", random_ports=True)
    hb = netns.home(ns, net, 2, "ab", random_ports=True)
    relay = netns.open_host(ns, net, 3, "ar")
    hosts = {A: (ha["home"], "11.71.1.254", 2), B: (hb["home"], "11.71.2.254", 2),
             R: (relay, "11.71.3.254", 4)}
    big = 24 << 20
    sc, src = relay_road(ns, keep, net, hosts, lambda root: make_tree(root, big=big))
    slow_link(relay)
    label = "a relay leg re-addressed"
    tid = sc.task("backup", 7, "%d:%s" % (A, src), 302, "VIA=%d" % R)
    moving = wait_for(lambda: "Relaying task" in sc.text(R, "bridgewright") and
                      store_bytes(sc, B) >= 3 << 20, 120)
    check(moving, "%s: the relayed transfer is under way: %d bytes stored\n%s"
          % (label, store_bytes(sc, B), sc.text(R, "bridgewright")[-1500:]))
    check(sc.state(tid) not in ("done", "failed"), "%s: still running when B's address changes: %s"
          % (label, sc.show(tid)))
    readdress(hb["box"], hb["wan"], "11.71.2.1", "11.71.2.2", "11.71.2.254")
    moved_at = time.monotonic()
    bound = waits()["YB_WAIT_RELAY_IDLE"]
    state = sc.wait_state(tid, 180)
    ended_at = time.monotonic()
    kv = sc.show(tid)[0]
    print("[%s] backup %s %.1f s after the change: %s" % (label, state, time.monotonic() - moved_at,
                                                        kv.get("REASON", "")), flush=True)
    check(state == "failed" and kv.get("REASON"), "%s: the task ends with its reason: %s"
          % (label, kv))
    # The relay lets both legs go within its bound of the last bytes its leg toward B took
    # (the kernel's buffers take some after the change): it outlives the failed task by no
    # more than that bound.
    gone = wait_for(lambda: not sc.pids(R, "bridgewright"),
                    max(1.0, bound + 5 - (time.monotonic() - ended_at)))
    lr = sc.text(R, "bridgewright")
    print("[%s] the relay ended %.1f s after the change, %.1f s after the task (its bound %d s)"
          % (label, time.monotonic() - moved_at, time.monotonic() - ended_at, bound), flush=True)
    check(gone, "%s: the relay outlived the task by its bound of %d s at most: %r\n%s"
          % (label, bound, sc.pids(R, "bridgewright"), lr[-2000:]))
    check("could not be moved" in lr or "No data for" in lr,
          "%s: the relay says why it ended\n%s" % (label, lr[-2000:]))
    if state in ("done", "failed"):
        check_task_ended(sc, tid, (A, B, R), "[%s] " % label)
    # The relay's slot is free again: the pair's next relayed backup goes through B's new address.
    start = time.monotonic()
    nid = sc.task("backup", 7, "%d:%s" % (A, src), 302, "VIA=%d" % R)
    state = sc.wait_state(nid, 120)
    print("[%s] the next relayed backup %s after %.1f s" % (label, state, time.monotonic() - start),
          flush=True)
    check(state == "done", "%s: the next relayed backup is done: %s\n%s"
          % (label, sc.show(nid), sc.text(R, "bridgewright")[-1500:]))
    check("11.71.2.2" in sc.text(R, "bridgewright"), "%s: the relay met B at its new address" % label)


def scene(ns, keep):
    parts = [lossy_relay, readdressed_leg]
    if not netns.skip_reason(need_nft=True, need_miniupnpd=True):
        parts += [upnp_homes, dead_forwarding]
    parts.append(unmeasured)
    threads = []
    for part in parts:
        def run(part=part):
            try:
                part(ns, keep)
            except Exception as e:  # a broken part fails the scene, the others go on
                check(False, "the part %s raised %r" % (part.__name__, e))

        threads.append(threading.Thread(target=run))
        threads[-1].start()
    try:
        direct(ns, keep)
    finally:
        for t in threads:
            t.join()


def direct(ns, keep):
    net = netns.internet(ns)
    home_a = netns.home(ns, net, 1, "a", unsolicited="reset")
    home_b = netns.home(ns, net, 2, "b", random_ports=True)
    relay = netns.open_host(ns, net, 3, "rl")
    s = {"net": net, "homeA": home_a["home"], "homeB": home_b["home"]}
    where = {A: s["homeA"], B: s["homeB"], R: relay}
    sc = keep(NsRoad(s["net"], where))
    # No address is given to any host.
    sc.setup((A, B, R), {A: ["NP=3"], B: ["NP=2"], R: ["NP=4"]})
    sc.storage(302, B)
    src = make_tree(os.path.join(sc.app(A), "data", "Documents"))
    did = sc.task("backup", 7, "%d:%s" % (A, src), 302)
    for h in (A, B, R):
        sc.install(h)
        sc.write(h, "conf/dorv.conf", "LINKWRIGHT_LOGLEVEL 5\nBRIDGEWRIGHT_LOGLEVEL 5\n")
        sc.write(h, "conf/user.conf", "")
    ports = [sc.ports[k] for k in ("main", "group", "rendezvous")]
    netns.serve_loopback(ns, s["net"], ports)
    for h, server in ((A, "11.71.1.254"), (B, "11.71.2.254"), (R, "11.71.3.254")):
        reach_servers(where[h], server, ports)
    start = time.monotonic()
    for h in (R, B, A):
        sc.start_tw(h)
    check(sc.wait_state(did, 90) == "failed", "the direct backup fails: %s" % (sc.show(did),))
    failed_at = time.monotonic()
    kv = sc.show(did)[0]
    tid = kv.get("RELAY_TASK")
    check(tid and "could not meet directly" in kv.get("REASON", "") and
          "handed to relay host %d" % R in kv.get("REASON", ""),
          "it says why and names the relay task: %s" % kv)
    state = sc.wait_state(tid, 150) if tid else None
    secs = time.monotonic() - start
    lr, la = sc.text(R, "bridgewright"), sc.text(A, "linkwright")
    relayed = "Relaying task" in lr
    print("[resetting and random-port NAT, open relay] rung: %s, backup %s after %.1f s"
          % ("relay through host %d" % R if relayed else "?", state, secs), flush=True)
    check(state == "done", "the relayed backup ends done: %s\n%s\n%s"
          % (sc.show(tid), la[-2500:], lr[-2500:]))
    check(relayed, "%d's bridgewright relayed the task" % R)
    check(secs < 120, "the relayed backup is done within two minutes: %.1f s" % secs)
    check_task_ended(sc, did, (A, B), "[direct] ", failed_at)
    if tid:
        check_task_ended(sc, tid, (A, B, R), "[relayed backup] ")
    # The relay is open: it waits for each home, which opens toward it; no gateway needed.
    check("Waiting for the peer" in lr, "the relay waited for the homes")
    # Each host was given the rendezvous server at the address its connection to the
    # group daemon was sent to (its box's way to the servers), not the stand-ins' loopback.
    for h in (A, B, R):
        server = {A: "11.71.1.254", B: "11.71.2.254", R: "11.71.3.254"}[h]
        check("Got RDV server info (ip:%s," % server in sc.text(h, "taskwright"),
              "%d reaches the rendezvous server at %s" % (h, server))
    check(not re.search(r"finish \[L\d+\]: Bad end", lr), "%d did not end badly" % R)
    check("Same public address" not in la, "the two homes never met directly")
    # The relay saw the homes through their boxes' public addresses.
    check("11.71.1.1" in lr and "11.71.2.1" in lr, "the relay meets both boxes")
    used, size, count = settled_used(sc, B, 302, os.path.join(sc.root, "store%d" % B))
    check(count > 0 and used == size, "used space %s = %d bytes of %d block files"
          % (used, size, count))
    redir = os.path.join(sc.root, "restored")
    os.mkdir(redir)
    start = time.monotonic()
    rid = sc.task("restore", 7, A, 302, "REDIR=" + redir, "VIA=%d" % R)
    state = sc.wait_state(rid, 150)
    print("[resetting and random-port NAT, open relay] restore %s after %.1f s"
          % (state, time.monotonic() - start), flush=True)
    check(state == "done", "the relayed restore ends done: %s" % (sc.show(rid),))
    check_task_ended(sc, rid, (A, B, R), "[relayed restore] ")
    diff = same_tree(src, redir + src)
    check(diff is None, "the restored tree is the source's: %s" % diff)


if __name__ == "__main__":
    sys.exit(run_scene(scene))
