"""Strangers who come back at every listening port of a real relayed task: the scene of the
relayed backup (hosts 501 and 502 behind routers the ladder cannot join, 503's bridgewright
relays the real filewright and vaultwright), and as soon as any connector of the task listens on
a port (the linkwrights' simultaneous and passive opens, each leg of the bridgewright), a crowd
of strangers from other addresses connects to it: each sends the header of a TLS record, then a
byte of it every half second, and connects again whenever it is closed, for the whole task (see
strangers.py). Three backups, with the crowd from two addresses, then from eight, then from
the hosts' own addresses (where the connectors expect their peers). The
connectors take their peers in spite of them: the relay runs within 10 s of the first listening
connector of each task (without strangers it takes about as long; the time before that goes to
the hosts' turns, which the strangers cannot reach), and each backup ends done with every block
stored
(before: the strangers kept the places and the queue, and the workers started after 17 s from
two addresses; the crowd at the hosts' own addresses kept the relay from running for 150 s)."""

import os
import socket
import sys
import threading
import time

from roadscene import A, B, R, RoadScene, check, make_tree, settled_used, verdict  # noqa
from strangers import Crowd

sc = RoadScene()
sc.setup((A, B, R), {A: ["PUBLIC_IP=127.0.0.2", "NP=1"], B: ["PUBLIC_IP=127.0.0.3", "NP=1"],
                     R: ["PUBLIC_IP=127.0.0.4", "NP=1"]})
sc.storage(302, B)
src = make_tree(os.path.join(sc.app(A), "data", "Documents"), big=100000)
for h in (A, B, R):
    sc.install(h)
for h in (R, B, A):
    sc.start_tw(h)
# The connectors' ports: each taskwright's port + 1, and the next ones of their bind range. Only
# the next one is held for the scene: another program (a stand-in of this scene, another test's
# server) may listen on the others, and the crowd goes only to the sockets that a connector of
# the scene holds.
watched = {p for h in (A, B, R) for p in range(sc.tw_ports[h] + 1, sc.tw_ports[h] + 4)}


def decoy_listener():
    """Another program's listener in the watched range (the rendezvous stand-in's port once fell
    there), on the last port of a linkwright's range (it takes the first): None when neither is
    free."""
    for port in (sc.tw_ports[A] + 3, sc.tw_ports[B] + 3):
        s = socket.socket()
        try:
            s.bind(("127.0.0.1", port))
            s.listen(64)
            s.setblocking(False)
            return s
        except OSError:
            s.close()
    return None


decoy = decoy_listener()
# Listening sockets (inodes) on watched ports, told apart once each: a connector's (the task it
# serves), another program's.
ours, foreign = {}, set()


def connector_sockets():
    """The sockets (inode -> the task named on the command line) that the taskwrights'
    children, the connectors, hold. Read from the taskwrights' lists of children, so that a
    listener is told apart in a few milliseconds, before its connector meets its peer."""
    out = {}
    for tw in sc.tws.values():
        try:
            threads = os.listdir("/proc/%d/task" % tw.pid)
        except OSError:
            continue
        for t in threads:
            try:
                with open("/proc/%d/task/%s/children" % (tw.pid, t)) as f:
                    children = f.read().split()
            except OSError:
                continue
            for pid in children:
                try:
                    with open("/proc/%s/cmdline" % pid, "rb") as f:
                        argv = f.read().split(b"\0")
                    task = argv[4].decode() if len(argv) > 4 else None
                    for fd in os.listdir("/proc/%s/fd" % pid):
                        link = os.readlink("/proc/%s/fd/%s" % (pid, fd))
                        if link.startswith("socket:["):
                            out[int(link[8:-1])] = task
                except (OSError, ValueError):
                    pass
    return out


def listening():
    """The watched ports on which an IPv4 socket of a connector listens: port -> its task."""
    found = {}
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            port = int(fields[1].rsplit(":", 1)[1], 16)
            inode = int(fields[9])
            if fields[3] == "0A" and port in watched and inode not in foreign:
                found[inode] = port
    if not set(found) <= set(ours):
        mine = connector_sockets()
        for inode in found:
            if inode in mine:
                ours[inode] = mine[inode]
            else:
                foreign.add(inode)
    return {port: ours[inode] for inode, port in found.items() if inode in ours}


def relayed_backup(tree, addresses, per_address):
    """A relayed backup of tree with the crowd at every port that listens during it."""
    crowd = Crowd(addresses, per_address)
    stop = threading.Event()
    attacked = set()
    listened = {}  # task -> when a connector of it first listened

    def watch():
        while not stop.is_set():
            for port, task in listening().items():
                listened.setdefault(task, time.monotonic())
                if port not in attacked:
                    attacked.add(port)
                    crowd.add_port(port)
            time.sleep(0.005)

    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()
    try:
        start = time.monotonic()
        tid = sc.task("backup", 7, "%d:%s" % (A, tree), 302, "VIA=%d" % R)
        running = None
        while time.monotonic() - start < 120 and running is None:
            if ["u4:7", "u4:%d" % R, "u4:%s" % tid] in sc.sent("RDVS_TASK_RUNNING"):
                running = time.monotonic()
            time.sleep(0.05)
        state = sc.wait_state(tid)
    finally:
        stop.set()
        watcher.join()
        crowd.stop()
    # The strangers can hold the task from the moment a connector of it listens: before that,
    # its time goes to the hosts' turns (the previous task's connectors ending, a check of the
    # storage first, the hosts' polls), which a busy machine lengthens. A task none of whose
    # connectors was seen listening met no stranger, and proves nothing.
    listen = listened.get(str(tid))
    after = max(0.0, running - listen) if running and listen else None
    print("from %d addresses: the relay ran %s s after the task, %s s after its first "
          "connector listened; strangers at ports %s, %d connections, %d renewed"
          % (len(addresses), running and round(running - start, 1), after and round(after, 1),
             sorted(attacked), crowd.connected, crowd.renewed), flush=True)
    check(len(attacked) >= 2 and crowd.renewed > 0,
          "the strangers reached the task's listening ports and came back when closed: %s, %d"
          % (sorted(attacked), crowd.renewed))
    check(listen is not None, "a connector of task %s was seen listening" % tid)
    check(after is not None and after < 10,
          "the relay runs within 10 s of the task's first listening connector in spite of "
          "strangers from %d addresses (%s s)" % (len(addresses), after))
    check(state == "done", "the relayed backup ends done: %s" % sc.told(tid))


try:
    # Enough connections to hold every place of an open (16 per address at most) and wait in
    # its listening queue after them.
    relayed_backup(src, ["127.0.0.%d" % (10 + i) for i in range(2)], 48)
    used, size, count = settled_used(sc, B, 302, os.path.join(sc.root, "store%d" % B))
    check(count == 12 and used == size, "used space %s = %d bytes of %d block files"
          % (used, size, count))
    src2 = make_tree(os.path.join(sc.app(A), "data", "Pictures"), big=100000)
    relayed_backup(src2, ["127.0.0.%d" % (20 + i) for i in range(8)], 12)
    # Strangers who share the hosts' own addresses (the loopback address the connectors come
    # from and their public addresses), as behind a carrier's NAT: about thirty from each.
    src3 = make_tree(os.path.join(sc.app(A), "data", "Music"), big=100000)
    relayed_backup(src3, ["127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"], 30)
    check("Relaying task" in sc.text(R, "bridgewright"), "503's bridgewright relayed the tasks")
    if decoy:
        came = 0
        try:
            while True:
                decoy.accept()[0].close()
                came += 1
        except BlockingIOError:
            pass
        check(came == 0, "the strangers left another program's listener at port %d alone: %d came"
              % (decoy.getsockname()[1], came))
    else:
        print("no free port in the watched range for another program's listener")
finally:
    sc.stop_all()
    sc.stop()
sys.exit(verdict())
