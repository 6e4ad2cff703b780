"""Backup execution through both ends of a handed-over peer connection: yb_probe hand-worker
starts vaultwright in mode 1 (the storage node) and filewright in mode 0, whose peer session
goes to that node; yb_probe trans-session plays the group daemon and sends DORV_BKP_EXEC.

Checked: each stored block is byte for byte the stream that yb_probe stream-write makes of the
component (in clear and encrypted), the answers (result, list, message) and their figures,
CHECKSUM_LIMIT 1000 over files of 999 and 1000 bytes, a flag-1 file whose time moved, a
missing path, the node's own failure passed on, "serv_sn" asked once, the used space of the
storage, and a host whose key cannot be had answering (5, 14) with no block sent. Every process
ends with the session."""
import hashlib
import json
import os
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "net"))
from kelnotest import check, free_port, verdict  # noqa: E402
import pki  # noqa: E402

BIN = os.environ["KELNO_BIN"]
PROBE = os.path.join(BIN, "yb_probe")
GROUP, STORAGE, SMALL = 26, 300, 301
FW_ID, SN_ID, GD_ID = 101, 202, 9
PROCS = []


def env_for(app, **prefs):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("CLIENT_", "CHECKSUM_", "KELNO_UPLOAD", "KELNO_DOWNLOAD"))}
    env.update(KELNODIR=app, **{k: str(v) for k, v in prefs.items()})
    return env


def start(args, env, stdin=False):
    p = subprocess.Popen([PROBE, *args], env=env, text=True, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL,
                         stdin=subprocess.PIPE if stdin else subprocess.DEVNULL)
    PROCS.append(p)
    return p


def probe(env, *args):
    r = subprocess.run([PROBE, *args], env=env, capture_output=True, text=True, timeout=60)
    return r.returncode, r.stdout.splitlines()


class Chain:
    """The node's hand-worker, filewright's hand-worker and the group daemon's session."""

    def __init__(self, apps, fw_prefs):
        self.sn_env = env_for(apps["sn"], CLIENT_HOSTID=SN_ID)
        self.fw_env = env_for(apps["fw"], CLIENT_HOSTID=FW_ID, **fw_prefs)
        psn, pfw = free_port(), free_port()
        self.sn = start(["hand-worker", str(psn), "vaultwright", str(GROUP), "1", "--tls",
                         os.path.join(apps["sn"], "security")], self.sn_env)
        check(self.sn.stdout.readline().strip() == "ready %d" % psn, "node hand-worker ready")
        self.fw = start(["hand-worker", str(pfw), "filewright", str(GROUP), "0", "--tls",
                         os.path.join(apps["fw"], "security"), "--peer",
                         "127.0.0.1:%d:%d" % (psn, SN_ID)], self.fw_env)
        check(self.fw.stdout.readline().strip() == "ready %d" % pfw, "filewright hand-worker ready")
        self.gd = start(["trans-session", "127.0.0.1", str(pfw), "serv_fs", "--tls",
                         os.path.join(apps["gd"], "security"), "--peer-hostid", str(FW_ID)],
                        env_for(apps["gd"]), stdin=True)
        check(self.gd.stdout.readline().strip() == "ready", "group daemon session ready")

    def bkp_exec(self, storage, path, snid, flag, when):
        self.gd.stdin.write("call\tDORV_BKP_EXEC\t1\tu4:%d\ts:%s\tu4:%d\tu2:%d\tu4:%d\n"
                            % (storage, path, snid, flag, when))
        self.gd.stdin.flush()
        row = json.loads(self.gd.stdout.readline())
        check(row["last"] == 1, "one answer row with the last flag")
        return row["v"]

    def end(self):
        """Closes the daemon's session; every process must then end by itself."""
        self.gd.stdin.close()
        code = self.gd.wait(timeout=60)
        fw_lines = self.fw.stdout.read().splitlines()
        sn_lines = self.sn.stdout.read().splitlines()
        self.fw.wait(timeout=60)
        self.sn.wait(timeout=60)
        check(code == 0, "group daemon session ends cleanly")
        return fw_lines, sn_lines


def stream_of(root, path, flag, key=None):
    out = os.path.join(root, "expected")
    code, lines = probe(os.environ, "stream-write", path, str(flag), out,
                        *(["--key", key] if key else []))
    check(code == 0, "stream-write %s: %r" % (path, lines))
    with open(out, "rb") as f:
        return f.read()


def block(env, snid):
    code, lines = probe(env, "block-path", str(GROUP), str(STORAGE), str(snid))
    try:
        with open(lines[0], "rb") as f:
            return f.read()
    except (OSError, IndexError):
        return None


def used_space(env, storage=STORAGE):
    code, lines = probe(env, "storage-get", str(storage))
    fields = dict(line.split(" ", 1) for line in lines if " " in line)
    return int(fields.get("USEDSPACE", "-1"))


def success(v):
    """The properties of a success answer, or None with the failure."""
    if len(v) == 3 and v[0] == ["i4", 0] and v[1][0] == "l" and v[2][0] == "s":
        return dict(v[1][1]["p"]), v[2][1]
    return None, v


def scene_backup(root, apps, tree, key):
    """In clear (CLIENT_NOCRYPT 1) or with the host's key file: blocks equal stream-write."""
    prefs = {"CHECKSUM_LIMIT": 1000}
    if key:
        with open(os.path.join(apps["fw"], "security", "client_key.pem"), "wb") as f:
            f.write(key)
        keyfile = os.path.join(root, "keyfile")
        with open(keyfile, "wb") as f:
            f.write(key)
    else:
        prefs["CLIENT_NOCRYPT"] = "1"
        keyfile = None
    chain = Chain(apps, prefs)
    base = 1000 if key else 2000
    cases = [  # name, path, flag, time (None: the one of the answer before), checksum
        ("folder", tree["folder"], 1, 0, None),
        ("999 bytes", tree["f999"], 3, 0, "none"),
        ("1000 bytes", tree["f1000"], 2, 0, "content"),
        ("flag 1, moved time", tree["f1000"], 1, 5, "content"),
        ("flag 1, same time", tree["f1000"], 1, None, "none"),
        ("empty file", tree["empty"], 3, 0, "none"),  # under the limit
    ]
    total = used_space(chain.sn_env)
    mode_time = 0
    for i, (name, path, flag, when, want_sum) in enumerate(cases):
        snid = base + i
        when = mode_time if when is None else when
        # A path given with doubled separators is stored and quoted in its single form.
        v = chain.bkp_exec(STORAGE, path.replace("/", "//", 1), snid, flag, when)
        props, message = success(v)
        if not check(props is not None, "%s: success answer: %r" % (name, v)):
            continue
        check(message == "The component '%s' has been correctly backed up" % path,
              "%s: message %r" % (name, message))
        stored = block(chain.sn_env, snid)
        expected = stream_of(root, path, flag, keyfile)
        check(stored == expected, "%s: block equals the stream (%r)" % (name, stored and len(stored)))
        total += len(expected)
        size = os.path.getsize(path) if os.path.isfile(path) else 0
        check(props.get("DATASIZE") == str(len(expected)) and props.get("FILESIZE") == str(size)
              and props.get("CPNT_INODE") == "0" and props.get("DEVID") == "0",
              "%s: figures %r" % (name, props))
        # The later of the write and creation times: the write time for what was just made.
        mode_time = int(props.get("MODE_TIME", "0"))
        check(mode_time == int(os.stat(path).st_mtime), "%s: MODE_TIME %d" % (name, mode_time))
        if want_sum == "content":
            with open(path, "rb") as f:
                want = hashlib.md5(f.read()).hexdigest()
            check(props.get("CHECKSUM") == want, "%s: CHECKSUM %r" % (name, props))
        else:
            check("CHECKSUM" not in props, "%s: no CHECKSUM: %r" % (name, props))
    check(used_space(chain.sn_env) == total, "used space is the blocks' sizes: %d, %d"
          % (used_space(chain.sn_env), total))

    # A missing component, and the node's own failure (a storage without room) passed on.
    v = chain.bkp_exec(STORAGE, os.path.join(root, "missing"), base + 50, 3, 0)
    check(v == [["i4", 5], ["i4", 4],
                ["s", "The component '%s' doesn't exist" % os.path.join(root, "missing")]],
          "missing path: %r" % v)
    v = chain.bkp_exec(SMALL, tree["f1000"], base + 51, 3, 0)
    check(v[:2] == [["i4", 5], ["i4", 8]]
          and v[2] == ["s", "The backup of component '%s' has failed" % tree["f1000"]],
          "node's failure passed on: %r" % v)
    check(block(chain.sn_env, base + 51) is None, "no block after the node's failure")
    # A bad content flag is refused before anything is sent.
    v = chain.bkp_exec(STORAGE, tree["f999"], base + 52, 9, 0)
    check(v[:2] == [["i4", 5], ["i4", 3]], "flag 9 refused: %r" % v)

    fw_lines, sn_lines = chain.end()
    check(fw_lines[:1] == ["service serv_fs"] and fw_lines[-1:] == ["exit 0"],
          "filewright served and ended: %r" % fw_lines)
    check(sn_lines.count("service serv_sn") == 1 and sn_lines[-1:] == ["exit 0"],
          "serv_sn asked once, vaultwright ended: %r" % sn_lines)


def scene_unusable_key(root, apps, tree):
    """A key name that is no single file name: no clear stream, (5, 14), no block."""
    chain = Chain(apps, {"CLIENT_CRYPTKEY_FILE": "../outside"})
    v = chain.bkp_exec(STORAGE, tree["f999"], 3000, 3, 0)
    check(v == [["i4", 5], ["i4", 14],
                ["s", "The backup of component '%s' has failed" % tree["f999"]]],
          "unusable key: %r" % v)
    check(block(chain.sn_env, 3000) is None, "no block without a key")
    chain.end()


def main(root):
    ca = pki.Pki(os.path.join(root, "pki"))
    apps = {name: os.path.join(root, name) for name in ("fw", "sn", "gd")}
    for name, cn in (("fw", FW_ID), ("sn", SN_ID), ("gd", GD_ID)):
        ca.install_host(apps[name], str(cn))
        for folder in ("conf", "temp"):
            os.makedirs(os.path.join(apps[name], folder))
    store = os.path.join(root, "store")
    sn_env = env_for(apps["sn"])
    for sid, total in ((STORAGE, 100 * 1024 * 1024 * 1024), (SMALL, 1000)):
        code, _ = probe(sn_env, "storage-set", str(sid), str(GROUP), str(total), "0", store)
        check(code == 0, "storage %d set" % sid)
    tree = {"folder": os.path.join(root, "tree")}
    os.mkdir(tree["folder"])
    for name, size in (("f999", 999), ("f1000", 1000), ("empty", 0)):
        tree[name] = os.path.join(tree["folder"], name)
        with open(tree[name], "wb") as f:
            f.write(bytes((i * 13 + size) & 0xFF for i in range(size)))
        # An access time after the write time is not moved by the reads (relatime), so the
        # streams made before and after a backup carry the same one.
        st = os.stat(tree[name])
        os.utime(tree[name], (st.st_mtime + 100, st.st_mtime))
    scene_backup(root, apps, tree, None)
    scene_backup(root, apps, tree, bytes(range(16)) + b"ignored tail")
    scene_unusable_key(root, apps, tree)


with tempfile.TemporaryDirectory() as tmp:
    try:
        main(tmp)
    finally:
        for p in PROCS:
            if p.poll() is None:
                p.send_signal(signal.SIGKILL)
                p.wait()
sys.exit(verdict())
