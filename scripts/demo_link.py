"""The demo's connector scenes: two hosts whose linkwrights meet directly for a backup task set
by `standin admin`, then the same through a relay host's bridgewright. The scenes are the
connector tests' own (tests/daemons/linkscene.py): the stand-ins, hosts installed by
`standin admin host install`, their taskwrights, the real linkwright and bridgewright, and
stubwright under every worker's name. Each step is printed as it happens, up to the workers'
start; the workers are stubs here (they record their start, their sessions and the peer's
answer).

Usage: demo_link.py FOLDER (KELNO_BIN names the programs' folder)."""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "daemons"))
from linkscene import A, B, R, backup_scene, relay_scene, wait_for  # noqa: E402


def say(text):
    print("  " + text, flush=True)


def log_line(sc, host, name, pattern):
    """The message of the first line of the connector's log that matches, without its prefix."""
    for line in sc.text(host, name).splitlines():
        if re.search(pattern, line):
            return line.split(": ", 1)[-1].strip() if "]: " in line else line.strip()
    return None


def step(sc, what, host, name, pattern, seconds=60):
    """Waits for a line of the connector's log and prints it."""
    found = wait_for(lambda: log_line(sc, host, name, pattern) is not None, seconds)
    if not found:
        raise SystemExit("  %s: %s did not log /%s/ in time" % (what, name, pattern))
    say("%s %s: %s" % (what, name, log_line(sc, host, name, pattern)))


def request(sc, name, host, since, seconds=60):
    """Waits for a request the stand-ins recorded from that host and prints it."""
    if not wait_for(lambda: sc.sent(name, host, since), seconds):
        raise SystemExit("  no %s from host %d" % (name, host))
    say("the stand-in got %s from %d: %s" % (name, host, " ".join(sc.sent(name, host, since)[0])))


def worker(sc, host, name, seconds=60):
    """Waits for the stub worker's start and prints its argument vector and its sessions."""
    if not wait_for(lambda: sc.runs(host, name), seconds):
        raise SystemExit("  no %s on %d" % (name, host))
    argv = " ".join(sc.runs(host, name)[0][1:])
    wait_for(lambda: sc.trans(host, name, "sockets"), 10)
    socks = [t[2] for t in sc.trans(host, name, "sockets")]
    say("%d started the worker `%s` (a stub), its peer session from %s" %
        (host, argv, socks[0] if socks else "?"))


def peer_info(sc, host, what):
    """Waits for the worker stub's record of its peer's STUB_INFO and prints it."""
    def found():
        return [t for t in sc.trans(host, "filewright") if t[1] == "PEER_STUB_INFO"]
    if not wait_for(found, 30):
        raise SystemExit("  no answer from the peer's worker")
    say("%s: %s" % (what, " ".join(found()[0][2:4])))


def ended(sc, hosts, name, what):
    """Waits for the hosts' connectors to end and prints how."""
    for h in hosts:
        if not sc.ended(h, name):
            raise SystemExit("  %s on %d did not end" % (name, h))
    how = [log_line(sc, h, name, r"(normal_end|bad_end|finish) \[L\d+[,\]]") for h in hosts]
    say("%s ended once the workers were done: %s" % (what, ", ".join(
        "%d %s" % (h, x) for h, x in zip(hosts, how))))


def scene_header(sc, tid, hosts):
    say("standin admin: hosts %s in group 7, storage 302 on %d, task backup 7 %d:%s/data 302%s"
        " -> task %s (ticket %s)" % (", ".join(map(str, hosts)), B, A, sc.root,
                                     " VIA=%d" % R if R in hosts else "", tid, sc.ticket(tid)))
    say("installed by standin admin host install under %s: the real linkwright and "
        "bridgewright in each bin/, conf/dorv.conf naming LOCAL_IP_ADDRESS 127.0.0.1 and the "
        "scene's UPnP gateway" % sc.root)


def direct(root):
    sc, tid, _ = backup_scene(root=root)
    print("  -- directly: %d and %d share a public address" % (A, B), flush=True)
    scene_header(sc, tid, (A, B))
    m = sc.mark()
    for h in (B, A):
        sc.start_tw(h)
    say("taskwrights of %d and %d started for group 7" % (B, A))
    step(sc, "%d" % B, B, "linkwright", r"Same public address")
    step(sc, "%d" % A, A, "linkwright", r"Same public address")
    step(sc, "%d" % A, A, "linkwright", r"Connection opened with peer")
    request(sc, "RDVS_TASK_RUNNING", A, m)
    request(sc, "START_TASK", A, m)
    step(sc, "%d" % A, A, "linkwright", r"treat_services.*forkserv2 successfull")
    worker(sc, A, "filewright")
    step(sc, "%d" % B, B, "linkwright", r"treat_services.*forkserv successfull")
    worker(sc, B, "vaultwright")
    peer_info(sc, A, "%d's worker asked %d for serv_sn and got its STUB_INFO" % (A, B))
    ended(sc, (A, B), "linkwright", "both linkwrights")
    sc.stop_all()
    sc.stop()


def relayed(root):
    sc, tid = relay_scene(root=root)
    print("  -- through the relay host %d: public addresses 127.0.0.2, .3 and .4, NAT type 1"
          % R, flush=True)
    scene_header(sc, tid, (A, B, R))
    m = sc.mark()
    for h in (R, B, A):
        sc.start_tw(h)
    say("taskwrights of %d, %d and %d started for group 7" % (R, B, A))
    step(sc, "%d" % R, R, "bridgewright", r"open from \d+ to 127\.0\.0\.3:")
    step(sc, "%d" % B, B, "linkwright", r"open from \d+ to 127\.0\.0\.4:")
    step(sc, "%d" % R, R, "bridgewright", r"Connection opened with peer")
    request(sc, "RDVS_TASK_RUNNING", R, m)
    step(sc, "%d" % R, R, "bridgewright", r"open from \d+ to 127\.0\.0\.2:")
    step(sc, "%d" % A, A, "linkwright", r"open from \d+ to 127\.0\.0\.4:")
    step(sc, "%d" % A, A, "linkwright", r"Connection opened with peer")
    request(sc, "START_TASK", A, m)
    step(sc, "%d" % R, R, "bridgewright", r"Relaying task")
    legs = [r[3] for r in sc.requests("RDVS_PEER_INFO") if r[2] == str(R)]
    say("%d's two lookups at the rendezvous server: %s" % (R, ", ".join(
        "MODE=" + (re.search(r"MODE=(\d+)", leg) or ["", "?"])[1] for leg in legs)))
    worker(sc, A, "filewright", 90)
    worker(sc, B, "vaultwright", 90)
    peer_info(sc, A, "%d's worker reached %d's across %d" % (A, B, R))
    ended(sc, (R,), "bridgewright", "the relay's bridgewright")
    ended(sc, (A, B), "linkwright", "both linkwrights")
    sc.stop_all()
    sc.stop()


def main():
    if len(sys.argv) != 2:
        print(__doc__.rsplit("\n\n", 1)[-1], file=sys.stderr)
        return 2
    root = sys.argv[1]
    direct(os.path.join(root, "direct"))
    relayed(os.path.join(root, "relay"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
