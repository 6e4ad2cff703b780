"""Backup execution through both ends of a handed-over peer connection: yb_probe hand-worker
starts vaultwright in mode 1 (the storage node) and filewright in mode 0, whose peer session
goes to that node; yb_probe trans-session plays the group daemon and sends DORV_BKP_EXEC.

Checked: each stored block is byte for byte the stream that yb_probe stream-write makes of the
component (in clear and encrypted), the answers (result, list, message) and their figures,
CHECKSUM_LIMIT 1000 over files of 999 and 1000 bytes, a flag-1 file whose time moved, a
missing path, the node's own failure passed on with its text (and a backup after it), a file
of three chunks, "serv_sn" asked once, the used space of the storage, a host whose key cannot be
had answering (5, 14) with no block sent, and a tree with a file that cannot be read, a link
and a fifo: each of those answered with its code and its reason, nothing stored for it, and the
components after them backed up; a moved file whose checksum cannot be had (a read error, too
many open files: a preloaded fault) answered with the reason and nothing stored. Every process
ends with the session."""
import hashlib
import os
import subprocess
import sys

from kelnotest import check, verdict  # noqa: E402
import workerscene as ws  # noqa: E402

GROUP, STORAGE, SMALL = 26, 300, 301
FW_ID, SN_ID, GD_ID = 101, 202, 9


class Chain:
    """The node's hand-worker (mode 1), filewright's (mode 0, its peer session to the node) and
    the group daemon's session; filewright's preferences in its conf/client.conf."""

    def __init__(self, scene, hosts, prefs, prefix=None, env=None):
        self.sn_host = hosts["sn"]
        hosts["fw"].conf("client", **prefs)
        self.sn = ws.Worker(scene, hosts["sn"], "vaultwright", GROUP, 1)
        self.fw = ws.Worker(scene, hosts["fw"], "filewright", GROUP, 0, peer=self.sn,
                            prefix=prefix, env=env)
        self.gd = ws.Session(scene, hosts["gd"], self.fw, "serv_fs")
        check(self.gd.ready, "group daemon session ready")

    def bkp_exec(self, storage, path, snid, flag, when):
        rows = self.gd.call("DORV_BKP_EXEC", "u4:%d" % storage, "s:" + path, "u4:%d" % snid,
                            "u2:%d" % flag, "u4:%d" % when)
        check(len(rows) == 1 and isinstance(rows[0], dict) and rows[0]["last"] == 1,
              "one answer row with the last flag: %r" % rows)
        return rows[-1]["v"] if rows and isinstance(rows[-1], dict) else rows

    def end(self):
        """Closes the daemon's session; every process must then end by itself."""
        check(self.gd.close() == 0, "group daemon session ends cleanly")
        fw_status, sn_status = self.fw.finish(), self.sn.finish()
        return fw_status, self.fw.lines, sn_status, self.sn.lines


def stream_of(root, path, flag, key=None):
    out = os.path.join(root, "expected")
    r = subprocess.run([ws.PROBE, "stream-write", path, str(flag), out]
                       + (["--key", key] if key else []), capture_output=True, text=True,
                       timeout=60)
    check(r.returncode == 0, "stream-write %s: %r" % (path, r.stdout))
    with open(out, "rb") as f:
        return f.read()


def block(host, snid):
    try:
        with open(host.block_path(GROUP, STORAGE, snid), "rb") as f:
            return f.read()
    except OSError:
        return None


def used_space(host):
    return int(host.storage(STORAGE).get("USEDSPACE", "-1"))


def success(v):
    """The properties of a success answer (its values v, read by name) and its message, or None
    with the failure."""
    a = ws.answer({"v": v} if isinstance(v, list) else v)
    if a["RESULT"] == 0 and a.get("LIST") is not None and "MESSAGE" in a:
        return dict(a["LIST"]["p"]), a["MESSAGE"]
    return None, v


def scene_backup(scene, hosts, tree, key):
    """In clear (CLIENT_NOCRYPT 1) or with the host's key file: blocks equal stream-write."""
    root = scene.root
    prefs = {"CHECKSUM_LIMIT": 1000}
    if key:
        with open(os.path.join(hosts["fw"].sec, "client_key.pem"), "wb") as f:
            f.write(key)
        keyfile = os.path.join(root, "keyfile")
        with open(keyfile, "wb") as f:
            f.write(key)
    else:
        prefs["CLIENT_NOCRYPT"] = "1"
        keyfile = None
    chain = Chain(scene, hosts, prefs)
    base = 1000 if key else 2000
    cases = [  # name, path, flag, time (None: the one of the answer before), checksum
        ("folder", tree["folder"], 1, 0, None),
        ("999 bytes", tree["f999"], 3, 0, "none"),
        ("1000 bytes", tree["f1000"], 2, 0, "content"),
        ("flag 1, moved time", tree["f1000"], 1, 5, "content"),
        ("flag 1, same time", tree["f1000"], 1, None, "none"),
        ("empty file", tree["empty"], 3, 0, "none"),  # under the limit
        ("three chunks", tree["big"], 3, 0, "content"),
    ]
    total = used_space(chain.sn_host)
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
        stored = block(chain.sn_host, snid)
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

    # A missing component, and the node's own failure (a storage without room) passed on.
    v = chain.bkp_exec(STORAGE, os.path.join(root, "missing"), base + 50, 3, 0)
    check(v == [["i4", 5], ["i4", 4],
                ["s", "The component '%s' doesn't exist" % os.path.join(root, "missing")]],
          "missing path: %r" % v)
    v = chain.bkp_exec(SMALL, tree["f1000"], base + 51, 3, 0)
    check(v[:2] == [["i4", 5], ["i4", 8]] and v[2][1].startswith(
        "The backup of component '%s' has failed: the storage node refused it (" % tree["f1000"]),
          "node's failure passed on with its text: %r" % v)
    check(block(chain.sn_host, base + 51) is None, "no block after the node's failure")
    # A bad content flag is refused before anything is sent.
    v = chain.bkp_exec(STORAGE, tree["f999"], base + 52, 9, 0)
    check(v[:2] == [["i4", 5], ["i4", 3]], "flag 9 refused: %r" % v)
    # The peer session stayed in step: the next component goes through.
    props, _ = success(chain.bkp_exec(STORAGE, tree["f999"], base + 53, 2, 0))
    check(props is not None and block(chain.sn_host, base + 53) == stream_of(
        root, tree["f999"], 2, keyfile), "a backup after the failures: %r" % props)

    total += len(block(chain.sn_host, base + 53) or b"")
    fw_status, fw_lines, sn_status, sn_lines = chain.end()
    # The node counts the space in memory and has saved all of it when it ends.
    check(used_space(chain.sn_host) == total, "used space is the blocks' sizes: %d, %d"
          % (used_space(chain.sn_host), total))
    check(fw_status == 0 and "service serv_fs" in fw_lines,
          "filewright served and ended: %r" % fw_lines)
    check(sn_status == 0 and sn_lines.count("service serv_sn") == 1,
          "serv_sn asked once, vaultwright ended: %r" % sn_lines)


def scene_unusable_key(scene, hosts, tree):
    """A key name that is no single file name: no clear stream, (5, 14), no block."""
    chain = Chain(scene, hosts, {"CLIENT_CRYPTKEY_FILE": "../outside"})
    v = chain.bkp_exec(STORAGE, tree["f999"], 3000, 3, 0)
    check(v == [["i4", 5], ["i4", 14],
                ["s", "The backup of component '%s' has failed: this host's data key cannot be "
                 "used" % tree["f999"]]], "unusable key: %r" % v)
    check(block(chain.sn_host, 3000) is None, "no block without a key")
    chain.end()


def scene_unreadable_and_link(scene, hosts, root):
    """A tree as a group daemon walks it, with a file the worker cannot open, a link, a fifo and
    a folder swapped for a link on a component's path.
    Root reads a file of mode 000, so filewright runs here without the capabilities that let
    root pass the permission bits, as a worker meets a file on a network file system or one a
    security module guards."""
    folder = os.path.join(root, "odd")
    os.mkdir(folder)
    paths = {name: os.path.join(folder, name) for name in ("a", "secret", "link", "fifo", "z")}
    for name in ("a", "secret", "z"):
        with open(paths[name], "wb") as f:
            f.write(name.encode() * 100)
    os.chmod(paths["secret"], 0)
    os.symlink(paths["a"], paths["link"])
    os.mkfifo(paths["fifo"])
    drop = ["setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"]
    chain = Chain(scene, hosts, {"CLIENT_NOCRYPT": "1"}, prefix=drop if os.geteuid() == 0 else None)
    cases = [  # name, flag, code (0: stored), message
        ("folder", 1, 0, None),
        ("a", 3, 0, None),
        ("secret", 3, 4, "The backup of component '%s' has failed: the file cannot be read "
                         "(Permission denied)"),
        ("secret", 1, 0, None),  # its times and mode need no read
        ("link", 3, 27, "The component '%s' is a symbolic link: links are not backed up"),
        ("fifo", 3, 27, "The component '%s' is not a regular file or a folder: it is not backed "
                        "up"),
        ("z", 3, 0, None),
    ]
    for i, (name, flag, code, message) in enumerate(cases):
        path = folder if name == "folder" else paths[name]
        snid = 4000 + i
        st = os.lstat(path)
        v = chain.bkp_exec(STORAGE, path, snid, flag, int(max(st.st_mtime, st.st_ctime)))
        if code == 0:
            check(success(v)[0] is not None and block(chain.sn_host, snid) is not None,
                  "%s flag %d: stored: %r" % (name, flag, v))
        else:
            check(v == [["i4", 5], ["i4", code], ["s", message % path]]
                  and block(chain.sn_host, snid) is None, "%s: refused with its reason: %r"
                  % (name, v))
    # A folder on a component's path that a local user swapped for a link (to a folder of
    # root's): the component is refused, nothing of what the link names is read or stored.
    system = os.path.join(root, "system")
    os.mkdir(system, 0o700)
    with open(os.path.join(system, "f"), "wb") as f:
        f.write(b"root's own bytes")
    os.symlink(system, os.path.join(folder, "swapped"))
    for i, flag in enumerate((3, 1)):
        path = os.path.join(folder, "swapped", "f")
        v = chain.bkp_exec(STORAGE, path, 4100 + i, flag, 0)
        check(v[:2] == [["i4", 5], ["i4", 4]] and block(chain.sn_host, 4100 + i) is None,
              "flag %d through a swapped folder: refused: %r" % (flag, v))
    chain.end()
    log = hosts["fw"].log("filewright")
    check("'%s' is a symbolic link: not backed up" % paths["link"] in log
          and "Can't open '%s': Permission denied" % paths["secret"] in log,
          "the log names the link and the unreadable file")


def scene_checksum_faults(scene, hosts, tree):
    """The times-and-mode block of a file whose time moved since its scan carries the file's
    MD5: a read of it that fails (EIO), or its open (too many open files), through the test
    tools' preloaded fault, fails the component with the reason after the fixed text, and
    nothing is stored for it (the checksum is computed before the block goes)."""
    for i, (spec, reason) in enumerate((("read:1:EIO:f1000:filewright", "Input/output error"),
                                        ("open:1:EMFILE:f1000:filewright",
                                         "Too many open files"))):
        env = ws.syscall_fault(spec)
        if not env:
            print("skipped the checksum faults: no preloaded library under the sanitizers")
            return
        chain = Chain(scene, hosts, {}, env=env)
        snid = 4200 + i
        v = chain.bkp_exec(STORAGE, tree["f1000"], snid, 1, 5)
        check(v == [["i4", 5], ["i4", 16],
                    ["s", "CAN'T compute checksum on '%s': %s" % (tree["f1000"], reason)]]
              and block(chain.sn_host, snid) is None, "%s: refused with its reason: %r"
              % (spec, v))
        chain.end()


def main(scene):
    root = scene.root
    hosts = {"fw": scene.host(FW_ID), "sn": scene.host(SN_ID), "gd": scene.host(GD_ID)}
    store = os.path.join(root, "store")
    hosts["sn"].storage_set(STORAGE, GROUP, 100 * 1024 * 1024 * 1024, 0, store)
    hosts["sn"].storage_set(SMALL, GROUP, 1000, 0, store)
    tree = {"folder": os.path.join(root, "tree")}
    os.mkdir(tree["folder"])
    for name, size in (("f999", 999), ("f1000", 1000), ("empty", 0), ("big", 2 * 65408 + 77)):
        tree[name] = os.path.join(tree["folder"], name)
        with open(tree[name], "wb") as f:
            f.write(bytes((i * 13 + size) & 0xFF for i in range(size)))
        # An access time after the write time is not moved by the reads (relatime), so the
        # streams made before and after a backup carry the same one.
        st = os.stat(tree[name])
        os.utime(tree[name], (st.st_mtime + 100, st.st_mtime))
    scene_backup(scene, hosts, tree, None)
    scene_backup(scene, hosts, tree, bytes(range(16)) + b"ignored tail")
    scene_unusable_key(scene, hosts, tree)
    scene_checksum_faults(scene, hosts, tree)
    scene_unreadable_and_link(scene, hosts, root)


SCENE = ws.Scene()
try:
    main(SCENE)
finally:
    SCENE.stop()
sys.exit(verdict())
