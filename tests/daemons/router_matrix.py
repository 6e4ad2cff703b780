"""The router matrix, run by hand (not part of `make check`): one backup task for each pair of
home kinds between two hosts A (the initiator) and B (the storage), with a relay host R of the
group on a public address and no relay named, each pair in its own namespaces with the real
taskwrights, connectors, workers and the stand-ins. Every host measures its NAT type at its
start (its group is its default one) and the task is handed once the three have measured it,
save where a case says otherwise. The pairs:

- the nine router kinds, each as A and as B against each (81 pairs): a port-keeping or a
  random-port box, dropping or resetting what comes unasked, with miniupnpd or without (eight),
  and a host on the "internet" itself;
- two homes behind one carrier's box (one public address): random ports both ways, and a
  port-keeping carrier;
- two hosts on one home network, for each of the eight box kinds;
- a gateway that maps but never forwards (B's, its type measured while it worked);
- a port held by another device: another host of B's home has B's gateway forward the task's
  port to itself before the task;
- a first task handed as the NAT tests start.

Each pair prints one line: the kinds, the rung that carried the task (a relay task's "relay"),
the seconds from the task to its end (its relay task's end when it was handed on) beside the
goals (every pair within 60 s, most within 30 s: "over 60" or "over 30" where it missed one),
done or failed (with the reason), and whether a forwarding of either host was left on a
gateway. The last lines: the count done within each goal and within the wait of 90 s, the
median and the worst time.

    router_matrix.py [-j PARALLEL] [NAME ...]     (names: as printed, or a part of one)

Needs root, `ip`, `nft` and miniupnpd. Each pair runs in a process of its own (this program
with --pair), so that its namespaces carry that process's id.
"""

import os
import statistics
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import netns  # noqa: E402
from kelnotest import wait_for  # noqa: E402
from nsscene import forward_nothing, forwardings, relay_road, run_scene  # noqa: E402
from roadscene import A, B, R, make_tree  # noqa: E402
from rungs import RUNGS, pair_rung, rung_taken  # noqa: E402
from upnpgw import probe  # noqa: E402

# How long a pair is waited for; the goals its time is printed beside.
BOUND = 90
GOALS = (60, 30)
# The task port of B's connector (the taskwrights' port + 1), and the other device of B's home
# that holds it in the port-held pair.
TASK_PORT = 20001
OTHER = "192.168.2.11"

# name: (random ports, what comes unasked, miniupnpd); None: a host on the "internet".
KINDS = {
    "keep-drop": (False, "drop", False),
    "keep-reset": (False, "reset", False),
    "rand-drop": (True, "drop", False),
    "rand-reset": (True, "reset", False),
    "keep-drop-upnp": (False, "drop", True),
    "keep-reset-upnp": (False, "reset", True),
    "rand-drop-upnp": (True, "drop", True),
    "rand-reset-upnp": (True, "reset", True),
    "open": None,
}

def cases():
    out = ["%s/%s" % (a, b) for a in KINDS for b in KINDS]
    out += ["carrier-rand/A-B", "carrier-rand/B-A", "carrier-keep/A-B"]
    out += ["lan:%s" % k for k in KINDS if KINDS[k]]
    out += ["dead-forwarding", "port-held", "first-task-unmeasured"]
    return out


def place(ns, net, n, kind, short):
    """A host of that kind as the n-th of the internet net: (its namespace, the address of its
    way to the stand-ins, its gateway (box, wan, lan) or None, its box's dict)."""
    if KINDS[kind] is None:
        return netns.open_host(ns, net, n, "o" + short), "11.71.%d.254" % n, None, None
    random_ports, unsolicited, upnp = KINDS[kind]
    h = netns.home(ns, net, n, short, random_ports, unsolicited)
    gw = (h["box"], h["wan"], h["lan"]) if upnp else None
    return h["home"], "11.71.%d.254" % n, gw, h


def build(ns, name):
    """The pair's network: (net, {A: (ns, server), B: ..., R: ...}, gateways, dead box wan or
    None, measure first, the namespace of a device that holds B's task port or None)."""
    # The carrier's scene makes its own "internet".
    net = None if name.startswith("carrier") else netns.internet(ns)
    where, gateways, dead, measured, holder = {}, [], None, True, None
    if "/" in name and not name.startswith("carrier"):
        ka, kb = name.split("/")
        for h, n, k, short in ((A, 1, ka, "a"), (B, 2, kb, "b")):
            home, server, gw, _ = place(ns, net, n, k, short)
            where[h] = (home, server)
            if gw:
                gateways.append(gw)
    elif name.startswith("carrier"):
        s = netns.carrier_homes(ns, random_ports=name.startswith("carrier-rand"))
        net = s["net"]
        first, second = (A, B) if name.endswith("A-B") else (B, A)
        where[first] = (s["homeA"], "11.71.1.254")
        where[second] = (s["homeB"], "11.71.1.254")
    elif name.startswith("lan:"):
        kind = name[4:]
        random_ports, unsolicited, upnp = KINDS[kind]
        h = netns.home(ns, net, 1, "a", random_ports, unsolicited)
        other, bridge = netns.lan_host(ns, h["box"], h["lan"], "192.168.1.1/24",
                                       "192.168.1.11/24", "hb")
        where[A] = (h["home"], "11.71.1.254")
        where[B] = (other, "11.71.1.254")
        if upnp:
            gateways.append((h["box"], h["wan"], bridge))
    elif name == "dead-forwarding":
        ha = netns.home(ns, net, 1, "a")
        hb = netns.home(ns, net, 2, "b", random_ports=True)
        where[A], where[B] = (ha["home"], "11.71.1.254"), (hb["home"], "11.71.2.254")
        gateways.append((hb["box"], hb["wan"], hb["lan"]))
        dead = (hb["box"], hb["wan"])
    elif name == "port-held":
        ha = netns.home(ns, net, 1, "a", True)
        hb = netns.home(ns, net, 2, "b", True)
        holder, lan_b = netns.lan_host(ns, hb["box"], hb["lan"], "192.168.2.1/24",
                                       OTHER + "/24", "oc")
        where[A], where[B] = (ha["home"], "11.71.1.254"), (hb["home"], "11.71.2.254")
        gateways += [(ha["box"], ha["wan"], ha["lan"]), (hb["box"], hb["wan"], lan_b)]
    elif name == "first-task-unmeasured":
        ha = netns.home(ns, net, 1, "a")
        hb = netns.home(ns, net, 2, "b", random_ports=True)
        where[A], where[B] = (ha["home"], "11.71.1.254"), (hb["home"], "11.71.2.254")
        measured = False
    else:
        raise SystemExit("no such pair: " + name)
    where[R] = (netns.open_host(ns, net, 3, "rl"), "11.71.3.254")
    return net, where, gateways, dead, measured, holder


def pair(name):
    """Runs one pair; prints its line."""
    result = {}

    def body(ns, keep):
        net, where, gateways, dead, measured, holder = build(ns, name)
        hosts = {h: (v[0], v[1], 0) for h, v in where.items()}
        sc, src = relay_road(ns, keep, net, hosts, make_tree, gateways=gateways, nat_test=True)
        if measured:
            if not wait_for(lambda: all("My nat type is" in sc.log(h) for h in hosts), 90):
                result.update(state="failed", why="NAT tests not ended in 90 s", secs=0.0)
                return
        types = [sc.log(h).split("My nat type is ", 1)[1].split()[0]
                 if "My nat type is" in sc.log(h) else "?" for h in (A, B)]
        if dead:
            forward_nothing(*dead)
        if holder:
            # The other device has B's gateway forward B's task port to itself, for A's public
            # address as B would ask.
            rc, out, err, _ = probe(["upnp-add", "Game", "11.71.1.1", "-", str(TASK_PORT),
                                     str(TASK_PORT), "TCP"], prefix=ns.exec_prefix(holder))
            if rc != 0 or "client=" + OTHER not in out:
                result.update(state="failed", why="the other device could not map %d: %s %s"
                              % (TASK_PORT, out, err[-200:]), secs=0.0)
                return
        start = time.monotonic()
        did = sc.task("backup", 7, "%d:%s" % (A, src), 302)
        state = sc.wait_state(did, BOUND)
        tid, why = did, sc.show(did)[0].get("REASON", "")
        relay_id = sc.show(did)[0].get("RELAY_TASK")
        if state == "failed" and relay_id:
            tid = relay_id
            state = sc.wait_state(tid, max(1.0, BOUND - (time.monotonic() - start)))
            why = sc.show(tid)[0].get("REASON", "")
        secs = time.monotonic() - start
        if tid == did:
            rung = pair_rung(sc.text(A, "linkwright"), sc.text(B, "linkwright"))
        else:
            rung = "relay" if rung_taken(sc.text(R, "bridgewright")) == RUNGS["relay"] else \
                rung_taken(sc.text(R, "bridgewright"))
        # What a gateway still forwards to A or B once the task's connectors have ended.
        wait_for(lambda: not sc.task_processes(did, (A, B, R)) and
                 not sc.task_processes(tid, (A, B, R)), 30)
        homes = ("192.168.1.10", "192.168.1.11", "192.168.2.10")
        left = [box for box, _, _ in gateways
                if not wait_for(lambda box=box: not any(a in forwardings(box) for a in homes),
                                10)]
        result.update(state=state or "running", why=why, secs=secs, rung=rung,
                      types="/".join(types), left=left)

    status = run_scene(body, need_miniupnpd=True)
    if status == netns.SKIPPED:
        return status
    r = result
    missed = [g for g in GOALS if r.get("secs", 0.0) > g]
    print("PAIR %-34s types %-7s rung %-18s %6.1f s %-8s %-7s gateway %s%s" % (
        name, r.get("types", "?"), r.get("rung", "-"), r.get("secs", 0.0),
        "over %d" % missed[0] if missed else "", r.get("state", "error"),
        "LEFT " + ",".join(r["left"]) if r.get("left") else "clean",
        "" if r.get("state") == "done" else "  (%s)" % r.get("why", "the pair's scene broke")),
        flush=True)
    return 0


def main(argv):
    if argv[:1] == ["--pair"]:
        return pair(argv[1])
    jobs = 6
    if argv[:1] == ["-j"]:
        jobs, argv = int(argv[1]), argv[2:]
    names = [n for n in cases() if not argv or any(a in n for a in argv)]
    me = os.path.abspath(__file__)

    def one(name):
        p = subprocess.run([sys.executable, me, "--pair", name], capture_output=True,
                           text=True, timeout=600)
        lines = [ln for ln in p.stdout.splitlines() if ln.startswith("PAIR ")]
        line = lines[-1] if lines else "PAIR %-34s no result (exit %d): %s" % (
            name, p.returncode, (p.stdout + p.stderr).strip().splitlines()[-1:])
        print(line, flush=True)
        return line

    start = time.monotonic()
    with ThreadPoolExecutor(jobs) as pool:
        lines = list(pool.map(one, names))
    secs = []
    for line in lines:
        parts = line.split()
        if " done " in line and "s" in parts:
            secs.append(float(parts[parts.index("s") - 1]))
    within = [s for s in secs if s <= BOUND]
    for goal in GOALS:
        print("%d of %d pairs done within %d s (the goal)"
              % (sum(s <= goal for s in secs), len(names), goal))
    print("%d of %d pairs done within %d s; median %.1f s, worst %.1f s; %d left a forwarding; "
          "%.0f s in all" % (len(within), len(names), BOUND,
                             statistics.median(secs) if secs else 0, max(secs) if secs else 0,
                             sum("LEFT" in ln for ln in lines), time.monotonic() - start))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
