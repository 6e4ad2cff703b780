"""The connection ladder between two linkwrights run directly (A initiator, B server), the
public addresses 127.0.0.2 and 127.0.0.3 set by the scene, as a table of NAT profiles: both not
open meet by simultaneous open; both open: A opens actively while B waits, asking no gateway (an
open host needs no mapping); A open and B not: A waits, B opens simultaneously; B reached
through its gateway (type 8), which refuses every port: B asks for its port and the next ones,
deletes no mapping it did not make, and its ladder ends. Then B's private port closed: A's attempt 2 (the emergency port) succeeds. The
emergency port file: PUBLIC_PORT 40123 writes A's conf/ep once, a later value leaves it; a
profile with bit 0x0800 writes nothing. And the ladder's attempt order by `yb_probe ladder`."""

import os
import subprocess
import sys
import threading
import time

from kelnolog import Log  # noqa: E402
from kelnotest import waits  # noqa: E402
from linkscene import (A, B, BIN, GD, LINKWRIGHT, RV, LinkScene, check, held_port,  # noqa
                       verdict, wait_for)

# A linkwright's slot of the ladder: its short connection wait.
SLOT = waits()["YB_WAIT_CONN_SHORT"]

# ---- attempt order -----------------------------------------------------------------------------
PROBE = os.path.join(BIN, "yb_probe")


def ladder(*args):
    out = subprocess.run([PROBE, "ladder", *map(str, args)], capture_output=True, text=True)
    return [tuple(map(int, line.split())) for line in out.stdout.splitlines()]


L, P, E = 5001, 6001, 7001
check(ladder(0, L, P, E) == [(L, P), (L, E), (L, P), (L + 1000, P + 1000), (L + 2000, P + 2000),
                             (L + 3000, P + 3000), (L, E), (L, E + 1), (L, E + 2), (L, E - 1),
                             (L, E - 2)], "initiator's ladder: %s" % ladder(0, L, P, E))
check(ladder(1, L, P, E)[:3] == [(L, P), (L, P), (L, E)], "server: P once more before E")
check(ladder(1, L, P, 0) == ladder(1, L, P, P) and ladder(0, L, P, 0)[6:] ==
      [(L, P), (L, P + 1), (L, P + 2), (L, P - 1), (L, P - 2)], "no emergency port: E = P")


def rung(np, peer, waits):
    out = subprocess.run([PROBE, "rung", str(np), str(peer), str(waits)], capture_output=True,
                         text=True)
    return out.stdout.strip()


# The rung of each pair of NAT types as the NAT test measures them (1 ports kept, unsolicited
# dropped; 3 ports kept, SYN reset; 2 new ports; 4 reached directly; 8 through the mapping),
# from this end (waiting when both are open, or not); each pair's two ends must agree: one
# waits while the other opens, or both open at once.
RUNGS = [
    (1, 1, 0, "simultaneous open"), (1, 3, 0, "simultaneous open"), (3, 3, 0, "none"),
    (2, 1, 0, "none"), (2, 2, 1, "none"), (1, 2, 0, "none"),
    (2, 8, 0, "simultaneous open"), (8, 2, 1, "wait"), (8, 2, 0, "wait"),
    (3, 4, 0, "simultaneous open"), (4, 3, 0, "wait"),
    (8, 8, 1, "wait"), (8, 8, 0, "active open"),
    # One reached directly, the other only through a mapping: the direct one waits.
    (4, 8, 0, "wait"), (8, 4, 1, "active open"),
    # The high byte (port behaviour) does not count; an unmeasured profile (0xFFFF) is open.
    (0x0103, 0x0803, 0, "none"), (0xFFFF, 0xFFFF, 1, "wait"), (0, 0, 0, "simultaneous open"),
]
for np, peer, waits, want in RUNGS:
    check(rung(np, peer, waits) == want, "rung of 0x%04X toward 0x%04X (waits %d): %s, want %s"
          % (np, peer, waits, rung(np, peer, waits), want))

# ---- the scene ---------------------------------------------------------------------------------
# The passive end gets a head start: it maps its port before the active end's quick attempts.
sc = LinkScene(pair_delay=4000)
sc.setup((A, B), {A: ["PUBLIC_IP=127.0.0.2"], B: ["PUBLIC_IP=127.0.0.3"]})
sc.storage(302, B)
apps = {h: sc.install(h) for h in (A, B)}
GP, RP = sc.ports["group"], sc.ports["rendezvous"]


def ep(host):
    path = os.path.join(apps[host], "conf", "ep")
    return open(path).read().strip() if os.path.exists(path) else None


def meet(np_a, np_b, settings_a=(), settings_b=()):
    """One backup task between A and B; their exit codes, logs of this run and ports."""
    sc.must("host", "set", A, "NP=%d" % np_a, *settings_a)
    sc.must("host", "set", B, "NP=%d" % np_b, *settings_b)
    tid = sc.task("backup", 7, "%d:%s" % (A, sc.root), 302)
    ports = {A: held_port(shared=True), B: held_port(shared=True)}
    marks = {h: Log(apps[h], "linkwright").mark() for h in (A, B)}
    rcs = {}

    def run(h, mode):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("KELNO", "PSESS"))}
        env["KELNODIR"] = apps[h]
        args = [ports[h], 7, h, tid, sc.ticket(tid), mode, "127.0.0.1", GP, GD, "127.0.0.1", RP,
                RV]
        p = subprocess.run(["linkwright"] + list(map(str, args)), executable=LINKWRIGHT,
                           env=env, capture_output=True, timeout=200)
        rcs[h] = p.returncode

    threads = [threading.Thread(target=run, args=(B, 1)), threading.Thread(target=run, args=(A, 0))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    logs = {h: Log(apps[h], "linkwright").since(marks[h]) for h in (A, B)}
    return rcs, logs, ports


# Both not open, A with PUBLIC_PORT 40123 (the emergency port it keeps), B with bit 0x0800.
rcs, logs, ports = meet(0x0001, 0x0801, ["PUBLIC_PORT=40123"], ["PUBLIC_PORT=40125"])
check("Connection opened with peer" in logs[A], "0x0001/0x0001: connected\n" + logs[A][-2000:])
check("Simultaneous open" in logs[A] and "Simultaneous open" in logs[B] and
      "Active open" not in logs[A] + logs[B], "0x0001/0x0001: simultaneous open on both sides")
check("Same public address" not in logs[A], "different public addresses: the ladder")
# The rendezvous stand-in does not hand the task to a direct run: the notification fails.
check(rcs[A] == 0 and "Failed to notify RDVS for peer connection" in logs[A],
      "A: the refused notification is a failure (%s)" % rcs)
check(rcs[B] == 1, "B: the session ended, normal end (%s)" % rcs)
check(ep(A) == "40123", "PUBLIC_PORT 40123 stored as A's emergency port: %s" % ep(A))
check(ep(B) is None, "bit 0x0800: B stores nothing")

# Both open: A opens actively, B waits.
gw_before = len(sc.gateway_actions())
rcs, logs, ports = meet(0x0004, 0x0004, ["PUBLIC_PORT=40124"])
check("Connection opened with peer" in logs[A], "0x0004/0x0004: connected")
check("Active open" in logs[A] and "Waiting for the peer on port %d" % ports[B] in logs[B],
      "0x0004/0x0004: A active, B waits on its task port")
check(ep(A) == "40123", "a stored emergency port is kept: %s" % ep(A))
# An open host (type 4) needs no mapping: B searches for no gateway before it waits.
check(sc.gateway_actions()[gw_before:] == [] and "gateway" not in logs[B].lower(),
      "0x0004: no gateway asked: %s" % sc.gateway_actions()[gw_before:])

# A open, B not: A waits (asking no gateway), B opens simultaneously.
gw_before = len(sc.gateway_actions())
rcs, logs, ports = meet(0x0004, 0x0001)
check("Connection opened with peer" in logs[A], "0x0004/0x0001: connected")
check("Waiting for the peer on port %d" % ports[A] in logs[A] and "Simultaneous open" in logs[B],
      "0x0004/0x0001: A waits, B simultaneous")
check("Rung taken: wait" in logs[A] and "Rung taken: simultaneous open" in logs[B],
      "each end names its rung:\n" + logs[A][-800:])
check(sc.gateway_actions()[gw_before:] == [], "A asks no gateway")

# Both reached through their gateways' mappings (type 8): B, the server, waits and asks the
# test gateway once per ladder for its port, then for the ports A aims at later (+1000, +2000,
# +3000); the gateway refuses each (a loopback client, as a real one does: 718, held for
# another client), so no port leads to B and its ladder ends at once, deleting nothing since
# no mapping is its own. (An open A would wait itself, and B open toward it.)
gw_before = len(sc.gateway_actions())
rcs, logs, ports = meet(0x0008, 0x0008)
acts = sc.gateway_actions()[gw_before:]
names = [a for a, _ in acts]
add = [d for a, d in acts if a == "AddPortMapping"]
check("Connection opened with peer" not in logs[A] and
      "No port of the gateway leads here" in logs[B], "0x0008/0x0008: no port leads to B")
check("DeletePortMapping" not in names and len(add) == 4, "B asks for 4 ports: %s" % names)
check(add and b"<NewRemoteHost>127.0.0.2</NewRemoteHost>" in add[0] and
      b"<NewPortMappingDescription>Kelno</NewPortMappingDescription>" in add[0] and
      all(("<NewExternalPort>%d</NewExternalPort>" % (ports[B] + k * 1000)).encode() in a and
          ("<NewInternalPort>%d</NewInternalPort>" % ports[B]).encode() in a
          for k, a in enumerate(add)),
      "the mappings: Kelno, remote 127.0.0.2, B's port and the next ones A aims at: %r"
      % (add[:1],))

# B's private port closed: attempt 2 reaches B's emergency port, which is B's task port.
closed = held_port()
port_b = held_port(shared=True)
with open(os.path.join(apps[B], "conf", "ep"), "w") as f:
    f.write(str(port_b))
sc.must("host", "set", B, "PRIVATE_PORT=%d" % closed)
sc.must("host", "set", A, "NP=4")
sc.must("host", "set", B, "NP=4")
tid = sc.task("backup", 7, "%d:%s" % (A, sc.root), 302)
marks = {h: Log(apps[h], "linkwright").mark() for h in (A, B)}
procs = {}
started = time.monotonic()
for h, mode, port in ((B, 1, port_b), (A, 0, held_port(shared=True))):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("KELNO", "PSESS"))}
    env["KELNODIR"] = apps[h]
    args = [port, 7, h, tid, sc.ticket(tid), mode, "127.0.0.1", GP, GD, "127.0.0.1", RP, RV]
    procs[h] = subprocess.Popen(["linkwright"] + list(map(str, args)), executable=LINKWRIGHT,
                                env=env, stdout=subprocess.DEVNULL)
for p in procs.values():
    p.wait(timeout=150)
took = time.monotonic() - started
la = Log(apps[A], "linkwright").since(marks[A])
# Attempt 1 is tried again until its slot ends (a router resetting the SYNs of an end that came
# early must not use up the ladder), and attempt 2 runs in the next slot on both ends (a
# linkwright's slot is its short connection wait).
check(SLOT - 2 <= took < 2.5 * SLOT, "attempt 2 in the second slot of %d s: %.1f s" % (SLOT, took))
check("Attempt 1: local port" in la and ":%d" % closed in la.split("Attempt 2")[0],
      "attempt 1 to the closed private port")
check("Attempt 2" in la and "Attempt 3" not in la and "Connection opened with peer" in la,
      "attempt 2 (the emergency port) succeeds:\n" + la[-1500:])
sys.exit(verdict())
