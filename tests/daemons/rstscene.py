"""The restore tests' scene: vaultwright in mode 1 (the storage node), filewright in mode 0
with its peer session to it and the host's data key, and the group daemon's session
(yb_probe trans-session) that sends DORV_BKP_EXEC and DORV_RST_EXEC; blocks put in place as a
backup would have stored them (yb_probe stream-write)."""
import os
import subprocess

from kelnotest import check
import workerscene as ws

GROUP, STORAGE = 26, 300
KEY = bytes(range(16))


write_list = ws.write_list


class Chain:
    def __init__(self, scene, hosts, prefix=None, prefs=None, session=True, env=None):
        self.root = scene.root
        hosts["fw"].conf("client", **(prefs or {}))
        self.sn_host = hosts["sn"]
        with open(os.path.join(hosts["fw"].sec, "client_key.pem"), "wb") as f:
            f.write(KEY)
        self.keyfile = os.path.join(self.root, "key-%s" % KEY.hex())
        with open(self.keyfile, "wb") as f:
            f.write(KEY)
        self.sn = ws.Worker(scene, hosts["sn"], "vaultwright", GROUP, 1)
        self.fw = ws.Worker(scene, hosts["fw"], "filewright", GROUP, 0, peer=self.sn,
                            prefix=prefix, env=env)
        # Without a session here the group daemon's side is another program's (standin drive).
        self.gd = ws.Session(scene, hosts["gd"], self.fw, "serv_fs") if session else None
        check(not session or self.gd.ready, "group daemon session ready")
        self.lists = 0

    def backup(self, path, snid, flag):
        rows = self.gd.call("DORV_BKP_EXEC", "u4:%d" % STORAGE, "s:" + path, "u4:%d" % snid,
                            "u2:%d" % flag, "u4:0")
        a = ws.answer(rows[-1] if rows else rows)
        ok = a["RESULT"] == 0 and a.get("LIST") is not None
        check(ok, "backup of %s flag %d: %r" % (path, flag, rows[-1:] or rows))
        return dict(a["LIST"]["p"]) if ok else {}

    def restore(self, elements):
        """The answer's values: [0, [element dicts], message] or [5, code, message]."""
        self.lists += 1
        path = os.path.join(self.root, "list%d" % self.lists)
        write_list(path, elements)
        rows = self.gd.call("DORV_RST_EXEC", "L:" + path)
        check(len(rows) == 1 and isinstance(rows[0], dict) and rows[0]["last"] == 1,
              "one answer row: %r" % rows)
        return ws.values(rows[-1]) if rows and isinstance(rows[-1], dict) else [None]

    def block_path(self, snid):
        return self.sn_host.block_path(GROUP, STORAGE, snid)

    def put_block(self, snid, source, flag, key=KEY, times=None):
        """Stores the stream of source as block snid, as a backup would have; times (access,
        write, creation) in place of the source's."""
        out = self.block_path(snid)
        os.makedirs(os.path.dirname(out), exist_ok=True)
        args = [ws.PROBE, "stream-write", source, str(flag), out]
        if times:
            args += ["--times"] + [str(t) for t in times]
        if key is not None:
            keyfile = os.path.join(self.root, "key-%s" % key.hex())
            with open(keyfile, "wb") as f:
                f.write(key)
            args += ["--key", keyfile]
        r = subprocess.run(args, capture_output=True, text=True, timeout=60)
        check(r.returncode == 0, "stream-write %s: %r" % (source, r.stdout))

    def end(self):
        if self.gd:
            check(self.gd.close() == 0, "group daemon session ends cleanly")
        check(self.fw.finish() == 0, "filewright ends: %r" % self.fw.lines)
        check(self.sn.finish() == 0, "vaultwright ends: %r" % self.sn.lines)


def make_file(path, data, mtime, atime=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (atime if atime is not None else mtime + 7, mtime))
