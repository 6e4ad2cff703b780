"""Two home hosts, each behind its own NAT box (nftables masquerade), reach each other across an
"internet" namespace, with the connection layer's opens as the ladder uses them.

    homeA 192.168.1.10 -- boxA 192.168.1.1 | 11.71.1.1 -- net -- 11.71.2.1 | 192.168.2.1 boxB -- homeB 192.168.2.10

Cases, each bounded and printed with its rung and time:
- port-preserving NAT, routers that drop unsolicited packets: a simultaneous open from both
  hosts' port 40000 to the other box's public address connects;
- port-preserving NAT, routers that answer an unsolicited SYN with a reset, one host starting
  3 s after the other: the early SYNs are reset, the open tries again within its bound, and
  either connects (when two SYNs cross within a round trip) or both ends give up by the bound,
  leaving the time to the next rung;
- random-port NAT on both boxes, miniupnpd on each: host A maps its port with the gateway
  client (the internal client is the address of its interface toward the gateway) and waits;
  host B opens actively to A's box and connects.
The bounded open also ends in time where nothing can connect (random-port NAT, no gateway).

Every namespace is named with the test's process id and removed at the end, also after a
failure; no packet leaves the namespaces. Needs root, `ip`, `nft` and miniupnpd; exits 77
(skipped) with the reason otherwise.
"""

import os
import subprocess
import sys
import tempfile
import time

from kelnotest import check, verdict  # noqa: E402
import netns  # noqa: E402
from upnpgw import BIN, probe  # noqa: E402

PROBE = os.path.join(BIN, "yb_probe")
PORT = 40000
BOUND = 12


def p2p(scene, ns, peer_ip, text, active=False, peer_port=PORT):
    args = [PROBE, "conn-p2p", str(PORT), str(peer_port), "7", text, peer_ip, str(BOUND)]
    if active:
        args.append("active")
    return scene.spawn(ns, args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def finish(proc, limit):
    try:
        out, err = proc.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
    return proc.returncode, out.splitlines(), err


def simultaneous(unsolicited, delay, must_meet):
    scene = netns.Scene()
    try:
        s = netns.two_homes(scene, unsolicited, random_ports=False)
        start = time.monotonic()
        a = p2p(scene, s["homeA"], "11.71.2.1", "from-a")
        time.sleep(delay)
        b = p2p(scene, s["homeB"], "11.71.1.1", "from-b")
        ra, out_a, err_a = finish(a, BOUND + 40)
        rb, out_b, err_b = finish(b, BOUND + 40)
        secs = time.monotonic() - start
        name = "%s routers%s" % (unsolicited, ", one end 3 s late" if delay else "")
        met = ra == 0 and "got from-b" in out_a and rb == 0 and "got from-a" in out_b
        print("[%s] rung: simultaneous open, %s after %.1f s"
              % (name, "connected" if met else "given up", secs), flush=True)
        if must_meet or met:
            check(ra == 0 and "got from-b" in out_a, "%s: A %d %s %s" % (name, ra, out_a,
                                                                         err_a[-600:]))
            check(rb == 0 and "got from-a" in out_b, "%s: B %d %s %s" % (name, rb, out_b,
                                                                         err_b[-600:]))
        else:
            # A router that resets each unsolicited SYN also closes its own host's entry with
            # the reset that comes back: the SYNs meet only if they cross within one round
            # trip. Otherwise both ends give up by their bound, for the next rung.
            check("open failed" in out_a and "open failed" in out_b,
                  "%s: both ends give up cleanly: %s %s" % (name, out_a, out_b))
        check(secs < BOUND + delay + 10, "%s: within the bound (%.1f s)" % (name, secs))
    finally:
        scene.close()
    check(not scene.left(), "namespaces removed: %r" % scene.left())


def through_gateway():
    scene = netns.Scene()
    try:
        s = netns.two_homes(scene, "drop", random_ports=True)
        with tempfile.TemporaryDirectory() as work:
            for box, wan, lan in (("boxA", "wan_a", "lan_a"), ("boxB", "wan_b", "lan_b")):
                netns.start_miniupnpd(scene, s[box], s[wan], s[lan], work)
            start = time.monotonic()
            in_a = scene.exec_prefix(s["homeA"])
            rc, out, err, _ = probe(["upnp-add", "Kelno", "11.71.2.1", "-", str(PORT),
                                     str(PORT), "TCP"], prefix=in_a)
            check(rc == 0 and out == ["client=192.168.1.10", "ok"],
                  "gateway: A maps its port to its home address: %s %s" % (out, err[-600:]))
            echo = scene.spawn(s["homeA"], [PROBE, "conn-echo", str(PORT), "7", "1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            echo.stdout.readline()
            b = p2p(scene, s["homeB"], "11.71.1.1", "via-mapping", active=True)
            rb, out_b, err_b = finish(b, BOUND + 40)
            secs = time.monotonic() - start
            print("[random-port NAT, miniupnpd] rung: UPnP mapping, %.1f s" % secs, flush=True)
            check(rb == 0 and "got via-mapping" in out_b,
                  "gateway: B reaches A through the mapping: %d %s %s"
                  % (rb, out_b, err_b[-600:]))

            # Without the mapping nothing crosses two random-port NATs: the bounded open ends
            # by its bound (the relay's turn), it does not hang.
            rc, out, err, _ = probe(["upnp-remove", "11.71.2.1", str(PORT), "TCP"],
                                    prefix=in_a)
            check(rc == 0, "gateway: the mapping is removed: %s" % out)
            rules = netns.run("ip", "netns", "exec", s["boxA"], "nft", "list", "chain", "inet",
                              "filter", "prerouting_miniupnpd").stdout
            check("192.168.1.10" not in rules, "gateway: no forwarding left:\n" + rules)
            start = time.monotonic()
            b = p2p(scene, s["homeB"], "11.71.1.1", "nobody", peer_port=PORT + 1)
            rb, out_b, _ = finish(b, BOUND + 40)
            secs = time.monotonic() - start
            print("[random-port NAT, no mapping] no direct rung, gave up after %.1f s" % secs,
                  flush=True)
            check(rb != 0 and "open failed" in out_b, "no mapping: the open fails: %s" % out_b)
            check(secs < BOUND + 8, "no mapping: within the bound (%.1f s)" % secs)
    finally:
        scene.close()
    check(not scene.left(), "namespaces removed: %r" % scene.left())


def main():
    reason = netns.skip_reason(need_nft=True, need_miniupnpd=True)
    if reason:
        print("skipped:", reason)
        return netns.SKIPPED
    simultaneous("drop", 0, must_meet=True)
    simultaneous("reset", 3, must_meet=False)
    through_gateway()
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
