"""A relayed task whose ends both fall silent once connected (two `yb_probe relay-end --hold`
through R's bridgewright, RELAY_IDLE_WAIT 3 in R's preferences): bridgewright closes both legs
after 3 s without a packet, ends, and R's taskwright frees the relay slot."""

import os
import re
import subprocess
import sys
import time

from linkscene import A, B, BIN, R, RV, check, held_port, relay_scene, verdict  # noqa

sc, tid = relay_scene()
with open(os.path.join(sc.app(R), "conf", "dorv.conf"), "a") as f:
    f.write("RELAY_IDLE_WAIT 3\n")
sc.register_other(A, 7, tid)
sc.register_other(B, 7, tid)
sc.start_tw(R)
# B, played by a probe, takes its end first: the group server hands R its relay end then.
check(sc.take_other(B, 7, (tid,)), "B took its end of the task")
PROBE = os.path.join(BIN, "yb_probe")


def end(role, host):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("KELNO", "PSESS"))}
    env["KELNODIR"] = sc.app(host)
    return subprocess.Popen([PROBE, "relay-end", role, sc.app(host), str(RV), "127.0.0.1",
                             str(sc.ports["rendezvous"]), "7", str(host), tid,
                             str(held_port(shared=True)),
                             "--hold"],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


try:
    start = time.monotonic()
    ends = [end("recv", B), end("send", A)]
    outs = [p.communicate(timeout=200) for p in ends]
    took = time.monotonic() - start
    for (out, err), who in zip(outs, ("B", "A")):
        check(out.splitlines() == ["connected %d" % R, "closed"],
              "%s: connected through R, then closed by it: %r %s" % (who, out, err[-300:]))
    check(took < 90, "the silent ends were let go in %.0f s" % took)
    check(sc.ended(R, "bridgewright"), "R's taskwright saw bridgewright end: its slot is free")
    lr = sc.text(R, "bridgewright")
    check("No data for 3 s on the relayed connections" in lr and
          re.search(r"finish \[L\d+\]: Normal end", lr),
          "bridgewright ended on the idle bound\n" + lr[-1500:])
finally:
    sc.stop_all()
sys.exit(verdict())
