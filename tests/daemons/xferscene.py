"""The file-transfer tests' scene: host A (the receiver) runs filewright in mode 0 with its peer
session to host B (the sender), whose filewright the hand-over starts in mode 1 when A starts
"serv_fs" on it; yb_probe trans-session plays the group daemon on A. Helpers write the
request lists and bound every call in time."""
import hashlib
import os
import threading

from kelnolog import Log
from kelnotest import check
import workerscene as ws

GROUP = 26
A_ID, B_ID, GD_ID = 301, 302, 9
CALL_SECONDS = 60  # a call that has not answered by then failed (its session is killed)


write_list = ws.write_list


def md5(data):
    return hashlib.md5(data).hexdigest()


def md5_file(path):
    h = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 22), b""):
            h.update(block)
    return h.hexdigest()


def put(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def partial_of(path, group=GROUP):
    """Where the receiver keeps a file until it is whole and checked (and a broken transfer
    leaves it to be resumed by a receipt for the same group)."""
    folder, name = os.path.split(path)
    return os.path.join(folder, ".%s.%d.kelno-part" % (name, group))


def pattern(n, seed=0):
    """n bytes that differ from one chunk to the next."""
    block = bytes((i * 7 + seed) % 251 for i in range(251))
    return (block * (n // 251 + 1))[:n]


def bounded_call(session, name, *args, version=1, seconds=CALL_SECONDS):
    """The answer rows of a call; the session is killed (and the rows cut short) when it takes
    longer than seconds."""
    timer = threading.Timer(seconds, session.proc.kill)
    timer.start()
    try:
        return session.call(name, *args, version=version)
    finally:
        timer.cancel()


SHARED = ("b-files", "b-photos")


def share(host, root, extra=(), group=GROUP):
    """host shares the test folders root/b-files and root/b-photos with its peers of group: album
    folders of its album.inf (a peer is sent nothing else), after the records of extra."""
    records = [{"ALBUMMGT_ALBUMID": str(9000 + i), "ALBUM_GROUPID": group, "ALBUM_ID": str(9000 + i),
                "ALBUMMGT_PATHNAME": root, "ALBUM_NAME": name} for i, name in enumerate(SHARED)]
    write_list(os.path.join(host.app, "conf", "album.inf"), list(extra) + records)


class Pair:
    """B's filewright (mode 1) behind A's (mode 0), and the group daemon's session on A, for a
    task of group."""

    def __init__(self, scene, hosts, b_prefs=None, b_level=7, group=GROUP, a_env=None):
        self.scene = scene
        self.a, self.b, self.gd_host = hosts["a"], hosts["b"], hosts["gd"]
        self.a.conf("client", FILEWRIGHT_LOGLEVEL=3)
        self.b.conf("client", FILEWRIGHT_LOGLEVEL=b_level, **(b_prefs or {}))
        share(self.b, scene.root, group=group)
        self.bw = ws.Worker(scene, self.b, "filewright", group, 1)
        self.aw = ws.Worker(scene, self.a, "filewright", group, 0, peer=self.bw, env=a_env)
        self.gd = ws.Session(scene, self.gd_host, self.aw, "serv_fs")
        check(self.gd.ready, "group daemon session ready")
        self.lists = 0

    def request(self, name, elements, props=None, seconds=CALL_SECONDS):
        """The answer's values: [0, [element dicts], text], [5, code, text], or the raw rows."""
        self.lists += 1
        path = os.path.join(self.scene.root, "list%d" % self.lists)
        write_list(path, elements, props)
        rows = bounded_call(self.gd, name, "L:" + path, seconds=seconds)
        if len(rows) != 1 or not isinstance(rows[0], dict) or rows[0]["last"] != 1:
            return rows
        return ws.values(rows[0])

    def rcv(self, elements, seconds=CALL_SECONDS):
        return self.request("DORV_RCV_FILE", elements, seconds=seconds)

    def album(self, props, elements, seconds=CALL_SECONDS):
        return self.request("DORV_RCV_ALBUM_FILE", elements, props, seconds)

    def b_log(self):
        return self.b.log("filewright")

    def b_mark(self):
        """Where B's filewright log stands now (for b_since)."""
        return Log(self.b.app, "filewright").mark()

    def b_since(self, mark):
        """What B's filewright logged since the mark."""
        return Log(self.b.app, "filewright").since(mark)

    def snd_requests(self):
        """DORV_SND_FILE requests B's filewright has served so far."""
        return self.b_log().count("Got transaction: DORV_SND_FILE")

    def end(self):
        check(self.gd.close() == 0, "group daemon session ends cleanly")
        check(self.aw.finish() == 0, "A's filewright ends: %r" % self.aw.lines)
        self.bw.finish()


def hosts(scene):
    return {"a": scene.host(A_ID), "b": scene.host(B_ID), "gd": scene.host(GD_ID)}


def outcomes(v):
    """(RESULT, ERR_CODE) of each element of an answer."""
    if not v or v[0] != 0:
        return v
    return [(e.get("RESULT"), e.get("ERR_CODE")) for e in v[1]]


def read_list(path):
    """The elements of a record-list file as dicts ([] when the file is missing)."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return []
    out, i = [], 1
    while i < len(data) and data[i:i + 1] != b"l":
        tag = data[i:i + 1]
        i += 1
        if tag == b"I":
            out.append({})
        elif tag == b"P":
            name_end = data.index(b"\0", i)
            value_end = data.index(b"\0", name_end + 1)
            if out:
                out[-1][data[i:name_end].decode()] = data[name_end + 1:value_end].decode()
            i = value_end + 1
    return out


def received_for(host, rel, group=GROUP):
    """Records, as filewright does at receipt, that received_files/rel of host (a Host, or its
    application folder) was received for group (only a peer of that group is sent it)."""
    folder = os.path.join(getattr(host, "app", host), "conf", "received")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    with open(os.path.join(folder, md5(rel.encode())), "w") as f:
        f.write("%d\n%s\n" % (int(group), rel))


def data_of(rows):
    if not rows or not all(isinstance(r, dict) and len(r["v"]) == 1 and r["v"][0][0] == "b"
                           for r in rows):
        return None
    return b"".join(bytes.fromhex(r["v"][0][1]) for r in rows)


class Served:
    """A session of a peer host (client) to host's filewright serving a task of group."""

    def __init__(self, scene, host, client, mode, group=GROUP):
        self.worker = ws.Worker(scene, host, "filewright", group, mode)
        self.s = ws.Session(scene, client, self.worker, "serv_fs")
        check(self.s.ready, "session to filewright in mode %d ready" % mode)
        self.root, self.lists = scene.root, 0

    def v1(self, path):
        return bounded_call(self.s, "DORV_SND_FILE", "s:" + path, "u4:1")

    def v2(self, props):
        self.lists += 1
        lst = os.path.join(self.root, "peer-list%d-%d" % (id(self), self.lists))
        write_list(lst, [], props)
        return bounded_call(self.s, "DORV_SND_FILE", "L:" + lst, version=2)

    def end(self):
        check(self.s.close() == 0, "session ends cleanly")
        check(self.worker.finish() == 0, "filewright ends: %r" % self.worker.lines)


def refused_v1(rows):
    return (len(rows) == 1 and isinstance(rows[0], dict)
            and [k for k, _ in rows[0]["v"]] == ["i4", "i4", "s"]
            and rows[0]["v"][1][1] == 4)


