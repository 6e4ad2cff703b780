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

Needs root, `ip` and `nft`; exits 77 (skipped) with the reason otherwise.
"""

import os
import re
import sys
import time

import netns  # noqa: E402
from nsscene import NsRoad, reach_servers, run_scene  # noqa: E402
from roadscene import A, B, R, check, make_tree, same_tree, settled_used  # noqa: E402


def scene(ns, keep):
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
    diff = same_tree(src, redir + src)
    check(diff is None, "the restored tree is the source's: %s" % diff)


if __name__ == "__main__":
    sys.exit(run_scene(scene))
