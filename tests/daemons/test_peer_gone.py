"""A worker whose peer host went away before the worker's first request to it: the task's
answer says that the connection with that host ended, not that a service could not be started.
One row a road on which a worker starts its peer's service at its first request: a backup and
a restore (filewright onto the storage node) and a migration (the source storage node onto the
destination's). The peer's connector, which holds the peer session until its service is asked
for, is killed with signal 9, then the group daemon's request is sent."""
import os
import signal

from kelnotest import check  # noqa: E402
import workerscene as ws  # noqa: E402
from rstscene import GROUP, STORAGE, Chain  # noqa: E402

GONE = "ended: the host went away or the network between the hosts broke"


def backup(scene, hosts, chain, path):
    return ws.values(chain.gd.call("DORV_BKP_EXEC", "u4:%d" % STORAGE, "s:" + path, "u4:7",
                                   "u2:3", "u4:0")[-1])


def restore(scene, hosts, chain, path):
    folder = os.path.join(scene.root, "restored")
    os.makedirs(folder, exist_ok=True)
    return chain.restore([{"STORAGEID": STORAGE, "MODE_TIME": 1500000000, "CPNTTYPE": 1,
                           "CPNTNAME": path, "REDIR_PATH": folder, "CONTENT_SNID": 7,
                           "STAT_SNID": 8}])


def migrate(scene, hosts, chain, path):
    return ws.values(chain.gd.call("DORV_MIG_BLOCK", "l:;SRC_STORAGEID=%d,DST_STORAGEID=%d,"
                                   "SRC_SNID=7,DST_SNID=8" % (STORAGE, STORAGE + 1))[-1])


class Pair:
    """The source storage node (mode 0, the destination's session handed over) and the
    destination (mode 1), with the group daemon's session: the chain of a migration."""

    def __init__(self, scene, hosts):
        self.sn = ws.Worker(scene, hosts["sn"], "vaultwright", GROUP, 1)
        self.fw = ws.Worker(scene, hosts["fw"], "vaultwright", GROUP, 0, peer=self.sn)
        self.gd = ws.Session(scene, hosts["gd"], self.fw, "serv_sn")
        check(self.gd.ready, "group daemon session ready")


# road, its chain, its request, the peer named in the answer
ROADS = (("backup", Chain, backup, "the storage host"),
         ("restore", Chain, restore, "the storage host"),
         ("migration", Pair, migrate, "the destination storage's host"))


def main(scene):
    hosts = {"fw": scene.host(101), "sn": scene.host(202), "gd": scene.host(9)}
    hosts["fw"].storage_set(STORAGE, GROUP, 1 << 30, 0)
    hosts["sn"].storage_set(STORAGE, GROUP, 1 << 30, 0)
    hosts["sn"].storage_set(STORAGE + 1, GROUP, 1 << 30, 0)
    path = os.path.join(scene.root, "file")
    with open(path, "wb") as f:
        f.write(b"x" * 5000)
    os.makedirs(os.path.dirname(hosts["fw"].block_path(GROUP, STORAGE, 7)), exist_ok=True)
    with open(hosts["fw"].block_path(GROUP, STORAGE, 7), "wb") as f:
        f.write(b"y" * 100)
    for road, chain_of, request, peer in ROADS:
        chain = chain_of(scene, hosts)
        # The peer's connector holds the session until the service is asked for.
        os.kill(chain.sn.proc.pid, signal.SIGKILL)
        chain.sn.proc.wait(30)
        v = request(scene, hosts, chain, path)
        text = v[-1] if isinstance(v, list) and v else v
        check(isinstance(text, str) and text.endswith("The connection with %s %s" % (peer, GONE))
              and "Can't start service" not in text,
              "%s: the answer says the peer host went away: %r" % (road, v))
        check(chain.gd.close() == 0 and chain.fw.finish() == 0,
              "%s: the worker ends with its session: %r" % (road, chain.fw.lines))


ws.run(main)
