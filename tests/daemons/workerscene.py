"""A scene for the workers' tests: hosts with their application folders (test PKI, host id),
the connector played by `yb_probe hand-worker`, the requester by `yb_probe trans-session`, and
the storage records by `yb_probe storage-set/-get`. Every process started is ended by stop()."""

import json
import os
import signal
import subprocess
import sys
import time

from kelnolog import Log  # noqa: E402
from kelnotest import held_port, ready_port, verdict, wait_for  # noqa: E402,F401
from pki import Pki  # noqa: E402
from scene import SceneFolder  # noqa: E402

BIN = os.environ["KELNO_BIN"]
PROBE = os.path.join(BIN, "yb_probe")


def file_fault(op, n, err, prefix):
    """The environment that makes the n-th write, fsync, rename or syncfs of a file under prefix
    fail with err (ENOSPC, EIO, EDQUOT, or "short" for a short write) in a program of ours,
    through the file layer's own hook (KELNO_FAULT, the fault seams' one format)."""
    return {"KELNO_FAULT": "%s:%d:%s:%s" % (op, n, err, prefix)}


def syscall_fault(spec):
    """The environment that preloads the test tools' syscall_fault library with the fault spec
    ("read|open:n:ERRNAME:fragment[:program]", the fault seams' one format, see
    syscall_fault.cpp); None in the sanitizer build, whose programs refuse a library loaded before
    the sanitizers' runtime."""
    if os.environ.get("KELNO_SANITIZED"):
        return None
    return {"LD_PRELOAD": os.path.join(BIN, "kelno_syscall_fault.so"), "KELNO_FAULT": spec}


class Host:
    def __init__(self, scene, hostid):
        self.hostid = hostid
        self.app = os.path.join(scene.root, "host%d" % hostid)
        for sub in ("conf", "temp", "log"):
            os.makedirs(os.path.join(self.app, sub), exist_ok=True)
        self.sec = scene.pki.install_host(self.app, str(hostid))
        with open(os.path.join(self.sec, "hostid"), "w") as f:
            f.write("CLIENT_HOSTID=%d\n" % hostid)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("PSESS")}
        self.env["KELNODIR"] = self.app
        self.env["YB_PROBE_LEVEL"] = "0"

    def conf(self, name, **prefs):
        with open(os.path.join(self.app, "conf", name + ".conf"), "w") as f:
            for k, v in prefs.items():
                f.write("%s=%s\n" % (k, v))

    def probe(self, *args, check=True):
        r = subprocess.run([PROBE, *map(str, args)], env=self.env, capture_output=True,
                           text=True, timeout=60)
        if check and r.returncode != 0:
            raise RuntimeError("yb_probe %s: %s %s" % (args, r.stdout, r.stderr))
        return r

    def storage_set(self, sid, gid, total, used, path=""):
        self.probe("storage-set", sid, gid, total, used, path)

    def storage(self, sid):
        out = self.probe("storage-get", sid).stdout
        rec = {}
        for line in out.splitlines():
            k, _, v = line.partition(" ")
            rec[k] = v
        return rec

    def block_path(self, gid, sid, snid):
        return self.probe("block-path", gid, sid, snid).stdout.strip()

    def log(self, name):
        """The program's log, older file first."""
        return Log(self.app, name).text()


class Worker:
    """A hand-worker: the connector of one task, on a port it picks and reports."""

    def __init__(self, scene, host, program, groupid, mode, peer=None, prefix=None, env=None):
        self.host = host
        args = [PROBE, "hand-worker", "0", program, str(groupid), str(mode),
                "--tls", host.sec]
        if peer:
            args += ["--peer", "127.0.0.1:%d:%d" % (peer.port, peer.host.hostid)]
        self.proc = subprocess.Popen((prefix or []) + args, env=dict(host.env, **(env or {})),
                                     stdout=subprocess.PIPE, text=True)
        scene.procs.append(self.proc)
        self.lines = []
        line = self.next_line()
        self.port = ready_port(line)
        if self.port is None:
            raise RuntimeError("hand-worker did not start: %r" % line)
        self.pid = None

    def next_line(self):
        line = self.proc.stdout.readline().strip()
        self.lines.append(line)
        return line

    def worker_pid(self):
        """Reads up to the "worker PID" line; None when the hand-worker refused."""
        while self.pid is None:
            line = self.next_line()
            if not line:
                return None
            if line.startswith("worker "):
                self.pid = int(line.split()[1])
        return self.pid

    def finish(self, timeout=30):
        """The worker's exit status (from "exit N"), or None."""
        out, _ = self.proc.communicate(timeout=timeout)
        self.lines += out.split("\n")
        for line in self.lines:
            if line.startswith("exit "):
                return int(line.split()[1])
        return None


class Session:
    """A trans-session to a worker: commands written one at a time, JSON rows parsed."""

    def __init__(self, scene, client, worker, service):
        self.proc = subprocess.Popen(
            [PROBE, "trans-session", "127.0.0.1", str(worker.port), service, "--tls", client.sec,
             "--peer-hostid", str(worker.host.hostid)],
            env=client.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        scene.procs.append(self.proc)
        self.ready = self.proc.stdout.readline().strip() == "ready"

    def cmd(self, *words):
        self.proc.stdin.write("\t".join(map(str, words)) + "\n")
        self.proc.stdin.flush()

    def line(self):
        line = self.proc.stdout.readline()
        if not line:
            return None
        line = line.strip()
        return json.loads(line) if line.startswith("{") else line

    def rows(self):
        """Answer rows up to the last one (after a readall or call); stops at an error."""
        out = []
        while True:
            r = self.line()
            if not isinstance(r, dict):
                if r is not None:
                    out.append(r)
                return out
            out.append(r)
            if r["last"]:
                return out

    def call(self, name, *args, version=1):
        self.cmd("call", name, version, *args)
        return self.rows()

    def close(self, timeout=30):
        self.proc.stdin.close()
        return self.proc.wait(timeout=timeout)


def values(row):
    """The plain values of an answer row: numbers, texts, hex, and lists as lists of dicts. The
    error line that ends rows() when the session fails (the worker gone) comes back as it is, so
    that a comparison with the expected values fails naming it."""
    if not isinstance(row, dict):
        return row
    out = []
    for kind, v in row["v"]:
        if kind == "l":
            out.append(None if v is None else [dict(e) for e in v["e"]])
        else:
            out.append(v)
    return out


def store_block(session, storageid, snid, path):
    """One DORV_BKP_FILE of the file at path as block snid of the storage, on a "serv_sn"
    session: the answer's rows as values."""
    session.cmd("send", "DORV_BKP_FILE", 1, 0, "u4:%d" % storageid, "u4:%d" % snid)
    session.line()
    session.cmd("sendfile", path, 65408)
    session.line()
    session.cmd("readall")
    rows = [values(r) for r in session.rows()]
    session.cmd("close")
    session.line()
    return rows


def answer(row):
    """A worker's final answer row read by field name, as the programs read one
    (yb_trans_read_answer): RESULT (the first value); a success (RESULT 0) has its LIST (the
    first list value, as received: {"p": list properties, "e": elements}) and its MESSAGE (the
    last text); a failure its CODE (the second value of three) and MESSAGE. Values a newer
    worker adds behind these are left unread. A row that is no answer (the error line of
    rows()) gives {"RESULT": None, "ROW": row}."""
    if not isinstance(row, dict) or not row.get("v") or row["v"][0][0] not in ("i4", "u4"):
        return {"RESULT": None, "ROW": row}
    v = row["v"]
    out = {"RESULT": v[0][1]}
    texts = [x for kind, x in v if kind == "s"]
    if texts:
        out["MESSAGE"] = texts[-1]
    if out["RESULT"] == 0:
        lists = [x for kind, x in v if kind == "l"]
        if lists:
            out["LIST"] = lists[0]
    elif len(v) == 3 and v[1][0] in ("i4", "u4"):
        out["CODE"] = v[1][1]
    return out


def write_list(path, elements, props=None):
    """A record-list file: list-level properties, then one element per dict."""
    out = bytearray(b"L")
    for k, v in (props or {}).items():
        out += b"P" + k.encode() + b"\0" + str(v).encode() + b"\0"
    for e in elements:
        out += b"I"
        for k, v in e.items():
            out += b"P" + k.encode() + b"\0" + str(v).encode() + b"\0"
    out += b"l"
    with open(path, "wb") as f:
        f.write(out)


def run(main):
    """Runs main(scene) in a scene of its own, stops what it started and exits with the
    verdict."""
    scene = Scene()
    try:
        main(scene)
    finally:
        scene.stop()
    sys.exit(verdict())


def send_partial_block(session, host, gid, sid, snid, piece_hex):
    """Starts DORV_BKP_FILE of block (sid, snid) and sends one piece that is not the last; returns
    the block's reception file once it holds the piece (waits up to 20 s)."""
    session.cmd("send", "DORV_BKP_FILE", 1, 0, "u4:%d" % sid, "u4:%d" % snid)
    session.line()
    session.cmd("write", 0, "b:" + piece_hex)
    session.line()
    inc = os.path.join(host.app, "storage", "backup", ".incoming", "%x.%x.%d" % (gid, sid, snid))
    wait_for(lambda: os.path.exists(inc) and os.path.getsize(inc) == len(piece_hex) // 2, 20)
    return inc


class Scene:
    def __init__(self):
        # Removed at the end, kept when the test failed (for its programs' logs).
        self.tmp = SceneFolder()
        self.root = self.tmp.name
        self.pki = Pki(os.path.join(self.root, "pki"))
        self.procs = []

    def host(self, hostid):
        return Host(self, hostid)

    def stop(self):
        for p in self.procs:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        end = time.time() + 10
        for p in self.procs:
            try:
                p.wait(timeout=max(0.1, end - time.time()))
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
