"""probewright through the connector's hand-over (serv_scan, local mode): DORV_NAV of a folder
with an extension filter, of a file, of a missing path and with wrong values; DORV_SCAN of a
tree (intermediate lists first) and of a path no plug-in takes; and the machine-wide semaphore:
a second probewright acknowledges its service only once the first has exited."""

import os
import select
import subprocess
import sys

from workerscene import Scene, Session, Worker, syscall_fault, values  # noqa: E402
from kelnotest import check, verdict  # noqa: E402

G = 26
scene = Scene()
node = scene.host(20)
client = scene.host(10)


def touch(path, data=b"x"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def list_props(row, index=1):
    return dict(row["v"][index][1]["p"])


try:
    photos = os.path.join(scene.root, "photos")
    os.makedirs(os.path.join(photos, "2008"))
    touch(os.path.join(photos, "a.jpg"))
    touch(os.path.join(photos, "b.txt"))
    tree = os.path.join(scene.root, "tree")
    for sub in ("x", "x/y", "z"):
        for n in range(3):
            touch(os.path.join(tree, sub, "f%d.dat" % n), b"d" * (n + 1))

    w = Worker(scene, node, "probewright", G, 3)
    s = Session(scene, client, w, "serv_scan")
    check(s.ready, "probewright acknowledged its service")

    rows = s.call("DORV_NAV", "s:" + photos, "s:jpg")
    want = [{"NAME": n, "TYPE": "D" if n == "2008" else "F"} for n in os.listdir(photos)
            if n != "b.txt"]
    check([values(r) for r in rows] ==
          [[0, want, "You have successfully scan directory '%s'" % photos]] and
          list_props(rows[0]) == {"CPNTNAME": photos}, "folder with a filter: %s" % rows)
    a = os.path.join(photos, "a.jpg")
    rows = s.call("DORV_NAV", "s:" + a)
    check([values(r) for r in rows] == [[0, [{"NAME": a, "TYPE": "F"}],
                                         "You have successfully scan file '%s'" % a]] and
          list_props(rows[0]) == {"CPNTNAME": a}, "a file: %s" % rows)
    missing = os.path.join(photos, "none")
    long_name = "/" + "n" * 1100
    cases = [
        ("missing path", s.call("DORV_NAV", "s:" + missing),
         [[5, 4, "'%s' doesn't exist" % missing]]),
        ("message cut", s.call("DORV_NAV", "s:" + long_name),
         [[5, 4, ("'%s' doesn't exist" % long_name)[:1023]]]),
        ("three values", s.call("DORV_NAV", "s:" + photos, "s:jpg", "s:x"),
         [[1, 0, "Bad number of arguments"]]),
        ("no value", s.call("DORV_NAV"), [[1, 0, "Bad number of arguments"]]),
        ("not a text", s.call("DORV_NAV", "u4:1"), [[2, 3, "Bad type of arguments"]]),
        ("filter not a text", s.call("DORV_NAV", "s:" + os.path.join(photos, "2008"), "u4:1"),
         [[0, [], "You have successfully scan directory '%s'" % os.path.join(photos, "2008")]]),
        ("relative path", s.call("DORV_SCAN", "s:photos"), [[5, 27, "Unknown plugin type"]]),
        ("scan without value", s.call("DORV_SCAN"), [[1, 0, "Bad number of arguments"]]),
        ("scan, options not a list", s.call("DORV_SCAN", "s:" + tree, "s:x"),
         [[2, 3, "Bad type of arguments"]]),
        ("scan of a missing path", s.call("DORV_SCAN", "s:" + missing),
         [[5, 4, "Error scanning file"]]),
    ]
    for name, got, want in cases:
        got = [values(r) if isinstance(r, dict) else r for r in got]
        check(got == want, "%s: %s" % (name, str(got)[:300]))

    # A tree: the plug-in's intermediate lists come first, then the last part.
    rows = s.call("DORV_SCAN", "s:" + tree)
    inter = [values(r) for r in rows[:-1]]
    check(len(rows) >= 2 and all(not r["last"] for r in rows[:-1]) and rows[-1]["last"] and
          all(v[0] == 0 and v[2] == "Intermediate list" for v in inter),
          "intermediate lists before the answer: %s" % [r["last"] for r in rows])
    files = [e["FILENAME"] for r in rows for e in (values(r)[1] or [])
             if e.get("CPNT_TYPE") == "3"]
    check(values(rows[-1])[0] == 0 and sorted(files) == sorted(["f0.dat", "f1.dat", "f2.dat"] * 3),
          "every file scanned once: %s" % sorted(files))

    # A second probewright waits for the semaphore before its acknowledgement.
    w2 = Worker(scene, node, "probewright", G, 3)
    p2 = subprocess.Popen(
        [os.path.join(os.environ["KELNO_BIN"], "yb_probe"), "trans-session", "127.0.0.1",
         str(w2.port), "serv_scan", "--tls", client.sec, "--peer-hostid", str(node.hostid)],
        env=client.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    scene.procs.append(p2)
    check(w2.worker_pid(), "the second probewright started")
    early, _, _ = select.select([p2.stdout], [], [], 1.5)
    check(not early, "no acknowledgement while the first one serves")
    s.close()
    check(w.finish() == 0, "the first probewright ended with status 0")
    check(p2.stdout.readline().strip() == "ready", "the second one acknowledges after the first")
    p2.stdin.write("call\tDORV_NAV\t1\ts:%s\n" % a)
    p2.stdin.close()
    check('"F"' in p2.stdout.readline(), "and serves")
    p2.wait(timeout=30)
    check(w2.finish() == 0, "the second probewright ended with status 0")

    # A file whose read fails while its checksum is computed (EIO, once, through the test
    # tools' preloaded fault) stays in the index, described without a checksum (its backup
    # reads it again and reports what fails), never with the digest of a part or left out.
    env = syscall_fault("read:1:EIO:f2.dat:probewright")
    if env:
        w3 = Worker(scene, node, "probewright", G, 3, env=env)
        s3 = Session(scene, client, w3, "serv_scan")
        rows = s3.call("DORV_SCAN", "s:" + tree)
        f2 = [e for r in rows for e in (values(r)[1] or []) if e.get("FILENAME") == "f2.dat"]
        check(values(rows[-1])[0] == 0 and len(f2) == 3
              and sorted("CHECKSUM" in e for e in f2) == [False, True, True],
              "the unread file is indexed without a checksum: %s" % f2)
        s3.close()
        check(w3.finish() == 0, "the third probewright ended with status 0")
    else:
        print("skipped the read fault: no preloaded library under the sanitizers")
finally:
    scene.stop()

sys.exit(verdict())
