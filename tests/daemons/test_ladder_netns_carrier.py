"""Two homes behind one carrier-grade NAT: each home host sits behind its own port-preserving
box, both boxes behind the carrier's box, which picks a random port for every flow and gives
both homes one public address. The real linkwrights of a task's two ends see the same public
address and try each other's private address first, which the other home's box cannot be
reached at. Each of those three opens gets the bound of any ladder attempt (one 30 s slot),
then the ladder goes on toward the public address; with the NAT type the homes measure behind
the carrier (2: new ports) no direct open can meet, so both ends give up right after the
private attempts instead of minutes later (such tasks go through a relay:
test_ladder_netns_relay).

Needs root, `ip` and `nft`; exits 77 (skipped) with the reason otherwise.
"""

import sys

import netns  # noqa: E402
from linkscene import A, B, check  # noqa: E402
from nsscene import run_pair, run_scene  # noqa: E402


def scene(ns, keep):
    s = netns.carrier_homes(ns)
    s.update(scene=ns, server_a="11.71.1.254", server_b="11.71.1.254")
    logs, secs = run_pair(s, (2, 2))
    print("[two homes behind one carrier NAT] not connected, both ends done after %.1f s"
          % secs, flush=True)
    for h, peer in ((A, "192.168.2.10"), (B, "192.168.1.10")):
        log = logs[h]
        check("Same public address 11.71.1.1: the peer's private address %s" % peer in log,
              "%d tries the peer's private address first:\n%s" % (h, log[-1500:]))
        check("did not answer: the ladder goes on" in log and
              "No attempt left that can reach the peer" in log,
              "%d goes on with the ladder, which has nothing to try:\n%s" % (h, log[-1500:]))
        check("Connection opened with peer" not in log, "%d: no connection" % h)
    # Three slots of 30 s, and not one more.
    check(85 < secs < 125, "the private attempts bounded like the ladder's: %.1f s" % secs)


if __name__ == "__main__":
    sys.exit(run_scene(scene))
