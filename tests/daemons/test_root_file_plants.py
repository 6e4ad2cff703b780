"""The root programs' own files in folders that a local user owns or a member may write, as a
table: at each name a root worker opens there, the user plants a link and a hard link to a file
of root's elsewhere (0600, "secret"), a FIFO and a folder, and the worker does its task.

The names: the receipt's partial file (.NAME.GROUP.kelno-part) and its final name
(DORV_RCV_FILE into the user's folder), the restore's target (DORV_RST_EXEC into the user's
folder), a worker's log file (log/filewright.lg1, the log folder the user's to write as the
group's members may), the storage worker's counting marker in a storage in the user's folder
(backup/.incoming/.counting.GROUP.STORAGE.PID), the connectors' state files in conf/ that
the administering group's members may write (conf/ep, conf/upnpleft), and the service's pid
file, status file's temporary file and event log (temp/dorvserv.pid, temp/dorvserv.status.tmp,
log/Kelno.events). Checked at each: root's file keeps its content,
mode, owner and times; nothing waits on the FIFO (every call is bounded); the task does what it
does without the plant (received or restored with the right content, the user's, 0600; the log
a regular file of one link, root's, that holds the worker's lines), except where a folder sits
at the final name (the file cannot take it: the receipt fails and nothing else changes).

Beside the table: a temporary file that a dead restore left in the user's folder
(".NAME.kelno-PID", a process that no longer runs) is removed by the next restore into that
folder, one of a running process is left; and a restore killed mid-file leaves its temporary
file the user's, not root's.

The hard link is made by root (the kernel lets a user link only their own files unless
fs.protected_hardlinks is 0, which this test never changes): the check on the descriptor holds
whoever made it."""
import os
import pwd
import signal
import stat
import subprocess
import sys
import threading

from kelnotest import check, verdict, wait_for  # noqa: E402
import workerscene as ws  # noqa: E402
from rstscene import Chain, make_file  # noqa: E402
from xferscene import GROUP, Pair, bounded_call, md5, partial_of, put  # noqa: E402

FW_ID, SN_ID, GD2_ID = 111, 222, 8
PLANTS = ("link", "hard link", "FIFO", "folder")
PAST = 1500000000


class Secret:
    """A file of root's outside the user's folders that a plant points at."""

    def __init__(self, root, name):
        self.path = os.path.join(root, "system", name)
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        with open(self.path, "wb") as f:
            f.write(b"root's own file " + name.encode())
        os.chmod(self.path, 0o600)
        os.utime(self.path, (PAST - 5000, PAST - 5000))
        self.before = self.state()

    def state(self):
        st = os.stat(self.path)
        return (open(self.path, "rb").read(), stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid,
                int(st.st_mtime))

    def intact(self):
        return self.state() == self.before


def plant(kind, path, secret, user):
    """The user's plant at path (the hard link made by root, see above)."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if kind == "link":
        os.symlink(secret.path, path)
        os.lchown(path, *user)
        os.utime(path, (PAST - 5000, PAST - 5000), follow_symlinks=False)
    elif kind == "hard link":
        os.link(secret.path, path)
    elif kind == "FIFO":
        os.mkfifo(path, 0o666)
        os.chown(path, *user)
        os.utime(path, (PAST - 5000, PAST - 5000))
    else:
        os.mkdir(path)
        os.chown(path, *user)
        os.utime(path, (PAST - 5000, PAST - 5000))


def user_folder(root, name, user):
    path = os.path.join(root, "home", name)
    os.makedirs(path)
    os.chown(path, *user)
    return path


def user_dirs(folder, below, user):
    """The folders from folder down to below (made), each the user's."""
    os.makedirs(below, exist_ok=True)
    path = below
    while path.startswith(folder + "/"):
        os.chown(path, *user)
        path = os.path.dirname(path)


def owned_file(path, user, mode, data):
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return False
    return (stat.S_ISREG(st.st_mode) and st.st_nlink == 1 and (st.st_uid, st.st_gid) == user and
            stat.S_IMODE(st.st_mode) == mode and open(path, "rb").read() == data)


def receipts(pair, root, user):
    data = b"a photo a peer sends, " * 300
    src = os.path.join(root, "b-files", "photo.jpg")
    put(src, data)
    element = {"SRC_PATH": src, "SIZE": len(data), "CHECKSUM": md5(data)}
    for where in ("partial", "final"):
        for kind in PLANTS:
            what = "receipt, %s at the %s name" % (kind, where)
            folder = user_folder(root, "rcv-%s-%s" % (where, kind.replace(" ", "-")), user)
            target = os.path.join(folder, "photo.jpg")
            secret = Secret(root, "rcv-%s-%s" % (where, kind.replace(" ", "-")))
            plant(kind, partial_of(target) if where == "partial" else target, secret, user)
            v = pair.rcv([dict(element, DST_PATH=folder)])
            got = [(e.get("RESULT"), e.get("ERR_CODE")) for e in v[1]] if v and v[0] == 0 else v
            check(secret.intact(), "%s: root's file untouched" % what)
            if where == "final" and kind == "folder":
                check(got == [("0", "10")] and os.path.isdir(target),
                      "%s: the file cannot take the folder's name: %r" % (what, got))
                continue
            check(got == [("1", "0")] and owned_file(target, user, 0o600, data) and
                  not os.path.lexists(partial_of(target)),
                  "%s: received, the user's, 0600: %r" % (what, got))


def restores(chain, root, user):
    src = os.path.join(root, "src", "notes.txt")
    data = b"notes backed up\n" * 500
    make_file(src, data, PAST)
    os.chmod(src, 0o640)
    chain.backup(src, 500, 2)
    mode_time = chain.backup(src, 501, 1).get("MODE_TIME", "0")
    for kind in PLANTS:
        what = "restore, %s at the target" % kind
        folder = user_folder(root, "rst-%s" % kind.replace(" ", "-"), user)
        target = folder + src
        secret = Secret(root, "rst-%s" % kind.replace(" ", "-"))
        user_dirs(folder, os.path.dirname(target), user)
        plant(kind, target, secret, user)
        v = chain.restore([{"STORAGEID": 300, "CPNTNAME": src, "CPNTTYPE": 1, "CONTENT_SNID": 500,
                            "STAT_SNID": 501, "MODE_TIME": mode_time, "REDIR_PATH": folder}])
        got = [(e.get("RESULT"), e.get("ERR_CODE")) for e in v[1]] if v and v[0] == 0 else v
        check(secret.intact(), "%s: root's file untouched: %r" % (what, secret.state()[1:]))
        if kind == "folder":
            check(got and got[0][0] == "0" and os.path.isdir(target),
                  "%s: the file cannot take the folder's name: %r" % (what, got))
            continue
        st = os.lstat(target)
        check(got == [("1", "0")] and owned_file(target, user, 0o640, data) and
              int(st.st_mtime) == PAST, "%s: restored, the user's, its mode and time: %r %r"
              % (what, got, (oct(stat.S_IMODE(st.st_mode)), st.st_uid, int(st.st_mtime))))
        check([n for n in os.listdir(os.path.dirname(target)) if ".kelno-" in n] == [],
              "%s: no temporary file left" % what)


def dead_temporaries(chain, root, user):
    """A dead restore's temporary file goes with the next restore into its folder."""
    src = os.path.join(root, "src", "notes.txt")
    folder = user_folder(root, "rst-dead", user)
    target_dir = os.path.dirname(folder + src)
    user_dirs(folder, target_dir, user)
    ended = subprocess.Popen(["true"])
    ended.wait()
    dead = os.path.join(target_dir, ".notes.txt.kelno-%d" % ended.pid)
    alive = os.path.join(target_dir, ".other.kelno-%d" % os.getpid())
    for p in (dead, alive):
        put(p, b"left by a restore")
        os.chmod(p, 0o600)
    v = chain.restore([{"STORAGEID": 300, "CPNTNAME": src, "CPNTTYPE": 1, "CONTENT_SNID": 500,
                        "STAT_SNID": 501, "MODE_TIME": "0", "REDIR_PATH": folder}])
    check(v and v[0] == 0 and v[1][0].get("RESULT") == "1", "restore beside leftovers: %r" % v)
    check(not os.path.exists(dead) and os.path.exists(alive),
          "the dead restore's temporary file removed, a running one's kept: %r"
          % os.listdir(target_dir))


def killed_restore(scene, hosts, root, user):
    """A restore killed mid-file leaves its temporary file the user's."""
    chain = Chain(scene, hosts)
    src = os.path.join(root, "src", "big.bin")
    put(src, os.urandom(1 << 20) * 96)
    chain.backup(src, 600, 2)
    folder = user_folder(root, "rst-killed", user)
    target_dir = os.path.dirname(folder + src)
    pid = chain.fw.worker_pid()
    temp = os.path.join(target_dir, ".big.bin.kelno-%d" % pid)
    seen = []

    def kill_when_seen():
        if wait_for(lambda: os.path.exists(temp) and os.path.getsize(temp) > 0, 60):
            st = os.lstat(temp)
            seen.append((st.st_uid, st.st_gid))
            os.kill(pid, signal.SIGKILL)

    t = threading.Thread(target=kill_when_seen)
    t.start()
    path = os.path.join(root, "killed-list")
    ws.write_list(path, [{"STORAGEID": 300, "CPNTNAME": src, "CPNTTYPE": 1, "CONTENT_SNID": 600,
                          "MODE_TIME": "0", "REDIR_PATH": folder}])
    bounded_call(chain.gd, "DORV_RST_EXEC", "L:" + path)
    t.join()
    check(seen == [user], "the temporary file is the user's from its first bytes: %r" % seen)
    check(os.path.exists(temp) and (os.lstat(temp).st_uid, os.lstat(temp).st_gid) == user,
          "the killed restore left it, the user's")


def logs(scene, root, user):
    """A worker's log file in a log folder the user may write."""
    for i, kind in enumerate(PLANTS):
        host = scene.host(400 + i)
        logdir = os.path.join(host.app, "log")
        os.chown(logdir, *user)
        secret = Secret(root, "log-%d" % i)
        lg1 = os.path.join(logdir, "filewright.lg1")
        plant(kind, lg1, secret, user)
        host.conf("client", FILEWRIGHT_LOGLEVEL=3)
        peer = scene.host(450 + i)
        s = ws.Worker(scene, host, "filewright", GROUP, 1)
        session = ws.Session(scene, peer, s, "serv_fs")
        check(session.ready, "log, %s: a session served" % kind)
        session.close()
        s.finish()
        st = os.lstat(lg1)
        check(secret.intact(), "log, %s: root's file untouched" % kind)
        check(stat.S_ISREG(st.st_mode) and st.st_nlink == 1 and st.st_uid == 0 and
              "Initialise log" in open(lg1, errors="replace").read(),
              "log, %s: the worker's own log file, root's, one link" % kind)


def service(root, user):
    """The service's own files in temp/ and log/ (the administering group's to write): its pid
    file (locked, then emptied and written), its status file's temporary file and its event
    log, a plant at each of the three names at once, for each kind of plant."""
    dorvserv = os.path.join(ws.BIN, "dorvserv")
    stub = os.path.join(ws.BIN, "stubwright")
    names = (("temp", "dorvserv.pid"), ("temp", "dorvserv.status.tmp"), ("log", "Kelno.events"))
    for kind in PLANTS:
        base = os.path.join(root, "svc-%s" % kind.replace(" ", "-"))
        app = os.path.join(base, "app")
        os.makedirs(os.path.join(app, "bin"))
        os.symlink(stub, os.path.join(app, "bin", "launchwright"))
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("KELNO_DEBUG", "KELNO_STUB", "TASKWRIGHT_"))}
        env.update(KELNODIR=app, KELNO_SERVICE_DIR=os.path.join(base, "service"))

        def run(*args):
            return subprocess.run([dorvserv, *args], env=env, capture_output=True, text=True,
                                  timeout=120)

        secrets = []
        for i, (folder, name) in enumerate(names):
            os.makedirs(os.path.join(app, folder), exist_ok=True)
            os.chown(os.path.join(app, folder), *user)
            secret = Secret(root, "svc-%s-%d" % (kind.replace(" ", "-"), i))
            plant(kind, os.path.join(app, folder, name), secret, user)
            secrets.append(secret)
        run("-install")
        r = run("-start")
        events = os.path.join(app, "log", "Kelno.events")
        started = wait_for(lambda: os.path.isfile(events) and
                           " Kelno information 1 " in open(events, errors="replace").read(), 60)
        status = {}
        try:
            with open(os.path.join(app, "temp", "dorvserv.status")) as f:
                status = dict(line.split("=", 1) for line in f.read().split())
        except (OSError, ValueError):
            pass
        pid = int(status.get("PID", "0") or 0)
        check(r.returncode == 0 and started, "service, %s: started, its event written: %r"
              % (kind, r.stdout[-80:]))
        for (folder, name), secret in zip(names, secrets):
            check(secret.intact(), "service, %s at %s/%s: root's file untouched" % (kind, folder,
                                                                                      name))
        for folder, name in (("temp", "dorvserv.pid"), ("log", "Kelno.events")):
            path = os.path.join(app, folder, name)
            st = os.lstat(path)
            check(stat.S_ISREG(st.st_mode) and st.st_nlink == 1 and st.st_uid == 0,
                  "service, %s at %s/%s: the service's own file, root's, one link"
                  % (kind, folder, name))
        check(open(os.path.join(app, "temp", "dorvserv.pid")).read().strip() == str(pid) and
              pid > 0, "service, %s: its pid written in its own pid file" % kind)
        run("-stop")
        check(wait_for(lambda: not alive(pid, dorvserv), 30), "service, %s: stopped" % kind)
        # What the service started, by pid: the stub launchwrights.
        runs = os.path.join(app, "temp", "launchwright.runs")
        for line in (open(runs).read().splitlines() if os.path.exists(runs) else []):
            stub_pid = int(line.split("\t")[0])
            if alive(stub_pid, stub):
                os.kill(stub_pid, signal.SIGKILL)


def alive(pid, program):
    try:
        return pid > 0 and os.path.realpath("/proc/%d/exe" % pid) == os.path.realpath(program)
    except OSError:
        return False


def markers(scene, root, user):
    """The storage worker's counting marker in a storage that sits in the user's folder
    (backup/.incoming/.counting.GROUP.STORAGE.PID): the first block it receives makes it."""
    node, peer = scene.host(520), scene.host(530)
    for i, kind in enumerate(PLANTS):
        what = "counting marker, %s" % kind
        sid = 320 + i
        folder = user_folder(root, "store-%s" % kind.replace(" ", "-"), user)
        incoming = os.path.join(folder, "backup", ".incoming")
        user_dirs(folder, incoming, user)
        node.storage_set(sid, GROUP, 100 << 20, 0, folder)
        w = ws.Worker(scene, node, "vaultwright", GROUP, 1)
        session = ws.Session(scene, peer, w, "serv_sn")
        pid = w.worker_pid()
        check(session.ready and pid, "%s: the worker serves" % what)
        secret = Secret(root, "marker-%s" % kind.replace(" ", "-"))
        marker = os.path.join(incoming, ".counting.%x.%x.%d" % (GROUP, sid, pid))
        plant(kind, marker, secret, user)
        # The worker would wait for good on a FIFO opened plainly: the session is bounded.
        timer = threading.Timer(60, session.proc.kill)
        timer.start()
        try:
            session.cmd("send", "DORV_BKP_FILE", 1, 0, "u4:%d" % sid, "u4:7")
            session.line()
            session.cmd("write", 1, "b:" + b"a block".hex())
            session.line()
            session.cmd("readall")
            got = [ws.values(r) for r in session.rows()]
        finally:
            timer.cancel()
        check(got == [[0, "Got correctly saved the file"]], "%s: the block saved: %r" % (what, got))
        check(secret.intact(), "%s: root's file untouched" % what)
        st = os.lstat(marker) if os.path.lexists(marker) else None
        check(st is not None and stat.S_ISREG(st.st_mode) and st.st_nlink == 1 and
              st.st_uid == 0, "%s: the worker's own marker, root's, one link" % what)
        session.close()
        w.finish()


def state_files(root, user):
    """The connectors' state files in conf/ (the folder the administering group's members may
    write): the emergency port (conf/ep) and the record of the gateway's mappings left
    (conf/upnpleft), written by root as the connectors write them (yb_probe state-files)."""
    probe = os.path.join(ws.BIN, "yb_probe")
    for kind in PLANTS:
        app = os.path.join(root, "conf-%s" % kind.replace(" ", "-"))
        for folder in ("conf", "temp"):
            os.makedirs(os.path.join(app, folder))
        os.chown(os.path.join(app, "conf"), *user)
        secrets = {}
        for name in ("ep", "upnpleft"):
            secrets[name] = Secret(root, "conf-%s-%s" % (kind.replace(" ", "-"), name))
            plant(kind, os.path.join(app, "conf", name), secrets[name], user)
        env = dict(os.environ, KELNODIR=app)
        try:
            r = subprocess.run([probe, "state-files", "47000"], env=env, capture_output=True,
                               text=True, timeout=60)
            out = r.stdout.strip()
        except subprocess.TimeoutExpired:
            out = "waited"
        for name, secret in secrets.items():
            what = "conf/%s, %s" % (name, kind)
            path = os.path.join(app, "conf", name)
            check(secret.intact(), "%s: root's file untouched" % what)
            if kind == "folder":
                check(out != "waited" and os.path.isdir(path),
                      "%s: the file cannot take the folder's name: %r" % (what, out))
                continue
            st = os.lstat(path)
            check(out == "ep=1 upnpleft=1" and stat.S_ISREG(st.st_mode) and st.st_nlink == 1 and
                  st.st_uid == 0 and "47000" in open(path).read() and
                  "root's own file" not in open(path).read(),
                  "%s: written, root's own file of one link: %r" % (what, out))


def main(scene):
    if os.geteuid() != 0:
        print("SKIP: the plants need root and an unprivileged user")
        sys.exit(77)
    root = scene.root
    os.chmod(root, 0o755)
    nobody = pwd.getpwnam("nobody")
    user = (nobody.pw_uid, nobody.pw_gid)
    os.makedirs(os.path.join(root, "home"))
    pair = Pair(scene, {"a": scene.host(301), "b": scene.host(302), "gd": scene.host(9)})
    receipts(pair, root, user)
    pair.end()
    hosts = {"fw": scene.host(FW_ID), "sn": scene.host(SN_ID), "gd": scene.host(GD2_ID)}
    hosts["sn"].storage_set(300, GROUP, 100 * 1024 * 1024 * 1024, 0, os.path.join(root, "store"))
    chain = Chain(scene, hosts)
    restores(chain, root, user)
    dead_temporaries(chain, root, user)
    chain.end()
    killed_restore(scene, hosts, root, user)
    logs(scene, root, user)
    markers(scene, root, user)
    state_files(root, user)
    service(root, user)


SCENE = ws.Scene()
try:
    main(SCENE)
finally:
    SCENE.stop()
sys.exit(verdict())
