"""One-byte strangers at every listening port of a real relayed task: the scene of the relayed
backup (hosts 501 and 502 behind routers the ladder cannot join, 503's bridgewright relays the
real filewright and vaultwright), and as soon as any connector of the task listens on a port
(the linkwrights' simultaneous and passive opens, each leg of the bridgewright), 64 strangers
from another address connect to it and send one byte each, then nothing. The connectors take
their peers in spite of them: the relay runs within 10 s of the task's start (without
strangers it takes about as long), and the backup ends done with every block stored."""

import os
import socket
import sys
import threading
import time

from roadscene import A, B, R, RoadScene, check, make_tree, settled_used, verdict  # noqa

STRANGERS = int(os.environ.get("KELNO_TEST_STRANGERS", "64"))
FROM = "127.0.0.9"

sc = RoadScene()
sc.setup((A, B, R), {A: ["PUBLIC_IP=127.0.0.2", "NP=1"], B: ["PUBLIC_IP=127.0.0.3", "NP=1"],
                     R: ["PUBLIC_IP=127.0.0.4", "NP=1"]})
sc.storage(302, B)
src = make_tree(os.path.join(sc.app(A), "data", "Documents"), big=100000)
for h in (A, B, R):
    sc.install(h)
for h in (R, B, A):
    sc.start_tw(h)
# The connectors' ports: each taskwright's port + 1, and the next ones of their bind range.
watched = {p for h in (A, B, R) for p in range(sc.tw_ports[h] + 1, sc.tw_ports[h] + 4)}


def listening():
    """(port, inode) of every IPv4 socket that listens on a watched port."""
    out = set()
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            port = int(fields[1].rsplit(":", 1)[1], 16)
            if fields[3] == "0A" and port in watched:
                out.add((port, fields[9]))
    return out


stop = threading.Event()
held = []
attacked = []


def strangers(port):
    """STRANGERS connections from another address, one byte each, kept open."""
    socks = []
    for _ in range(STRANGERS):
        s = socket.socket()
        s.setblocking(False)
        s.bind((FROM, 0))
        try:
            s.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        except OSError:
            s.close()
            continue
        socks.append(s)
    held.extend(socks)
    end = time.monotonic() + 10
    pending = list(socks)
    while pending and time.monotonic() < end and not stop.is_set():
        for s in list(pending):
            try:
                if s.send(b"\x16") == 1:
                    pending.remove(s)
            except BlockingIOError:
                pass
            except OSError:
                pending.remove(s)
        time.sleep(0.01)


def watch():
    seen = set()
    while not stop.is_set():
        for port, inode in listening() - seen:
            seen.add((port, inode))
            attacked.append(port)
            threading.Thread(target=strangers, args=(port,), daemon=True).start()
        time.sleep(0.005)


watcher = threading.Thread(target=watch, daemon=True)
watcher.start()
try:
    start = time.monotonic()
    tid = sc.task("backup", 7, "%d:%s" % (A, src), 302, "VIA=%d" % R)
    running = None
    while time.monotonic() - start < 120 and running is None:
        if ["u4:7", "u4:%d" % R, "u4:%s" % tid] in sc.sent("RDVS_TASK_RUNNING"):
            running = time.monotonic() - start
        time.sleep(0.05)
    print("the relay ran after %s s; strangers at ports %s" % (running, sorted(set(attacked))))
    check(STRANGERS == 0 or len(set(attacked)) >= 2,
          "the strangers reached the task's listening ports: %s" % attacked)
    check(running is not None and running < 10,
          "the relay runs within 10 s of the task in spite of the strangers (%s s)" % running)
    check(sc.wait_state(tid) == "done", "the relayed backup ends done: %s" % (sc.show(tid),))
    check("Relaying task" in sc.text(R, "bridgewright"), "503's bridgewright relayed the task")
    used, size, count = settled_used(sc, B, 302, os.path.join(sc.root, "store%d" % B))
    check(count == 12 and used == size, "used space %s = %d bytes of %d block files"
          % (used, size, count))
finally:
    stop.set()
    watcher.join()
    for s in held:
        s.close()
    sc.stop_all()
    sc.stop()
sys.exit(verdict())
