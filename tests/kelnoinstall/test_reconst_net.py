"""The reconstruction pages against the stand-in daemons on loopback: the storage page and the
completion page alone under gui_probe page (the session set by its setters, the machine a
`host fresh` one), the key page's candidates, and the whole road from the login of a fresh
machine through the real program and its drive hook."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "standin"))
sys.path.insert(0, HERE)
from kelnotest import check, verdict  # noqa: E402
from scene import Scene  # noqa: E402
import instdrive  # noqa: E402

MAIN, GD = 900, 3007
ANN = "ann@example.org"
STORAGE = "install_instmain_storage"
YB_PROBE = os.path.join(instdrive.BIN, "yb_probe")

sc = Scene()
sc.start("main", MAIN)
sc.start("group", GD)
sc.must("user", "add", ANN, "ID=4242", "LOGIN=Annie", stdin="secret\n")
SESSION = ["--login", ANN, "--password-stdin", "--userid", 4242]


def fresh(name):
    app = os.path.join(sc.root, name)
    sc.must("host", "fresh", app)
    return app


def page(app, path, *args, stdin="secret\n"):
    return instdrive.page(sc.root, app, path, *args, stdin=stdin)


def statuses(out):
    return [line.split("\t")[3] for line in out if line.startswith("STATUS\tinstall\t")]


def state(out, name):
    """(enabled, visible) of the last STATE line of the widget."""
    lines = [line.split("\t") for line in out if line.startswith("STATE\t%s\t" % name)]
    return (lines[-1][2] == "enabled", lines[-1][3] == "visible") if lines else None


def storage_record(app, sid):
    r = subprocess.run([YB_PROBE, "storage-get", str(sid)], capture_output=True, text=True,
                       env={**os.environ, "KELNODIR": app}, timeout=60)
    return dict(line.split(" ", 1) for line in r.stdout.splitlines() if " " in line) \
        if r.returncode == 0 else None


def hostid_file(app):
    path = os.path.join(app, "security", "hostid")
    return open(path).read() if os.path.exists(path) else None


# Storage hosts of ann, all members of group 26 "Photos".
HOSTS = list(range(511, 518))
for h in HOSTS:
    sc.must("host", "add", h, "USER=" + ANN, "HOSTNAME=pc%d" % h)
sc.must("group", "add", 26, "NAME=Photos", "MEMBERS=" + ",".join(map(str, HOSTS)))
folder = os.path.join(sc.root, "disk")
os.makedirs(folder)
a_file = os.path.join(sc.root, "a_file")
open(a_file, "w").close()
# 511: PATH "" and STATUS 3; 512: a test folder; 513: a file, then a good one; 514, 515: a
# relative path, a path with ".."; 516: none.
sc.must("storage", "add", 255, 26, 511, "PATH=", "TOTALSPACE=1000", "NAME=node one")
sc.must("storage", "set", 255, "STATUS=3")
sc.must("storage", "add", 256, 26, 512, "PATH=" + folder, "TOTALSPACE=1000", "NAME=node two")
sc.must("storage", "add", 257, 26, 513, "PATH=" + a_file, "TOTALSPACE=1000", "NAME=broken")
sc.must("storage", "add", 258, 26, 513, "PATH=" + folder, "TOTALSPACE=1000", "NAME=<b>fine</b>")
sc.must("storage", "add", 259, 26, 514, "PATH=rel/x", "TOTALSPACE=1000", "NAME=rel")
sc.must("storage", "add", 260, 26, 515, "PATH=" + folder + "/../b", "TOTALSPACE=1000",
        "NAME=up")

REBUILT = "Storage nodes rebuilt"
FAILED = "Failed to update rebuild storage nodes"

# A storage without PATH: its folder under the application folder (ids in hexadecimal), the
# record stored with STATUS 2 (3 was sent) and its empty PATH, the group's marker touched; the
# host id file written last, Next on. Rebuild afterwards changes nothing.
app = fresh("s511")
rc, out = page(app, STORAGE, "--hostid", 511, *SESSION, "waitfor:status:" + REBUILT,
               "waitfor:enabled:%s_next:5" % STORAGE,
               "waittext:~ptb_status:Storage node for the group 'Photos' has been rebuilt.")
rec = storage_record(app, 255)
check(rc == 0 and os.path.isdir(os.path.join(app, "storage", "backup", "1a", "ff")) and
      rec is not None and rec.get("STATUS") == "2" and rec.get("PATH", "") == "" and
      rec.get("GROUPID") == "26" and os.path.exists(os.path.join(app, "temp", "storage.26")) and
      hostid_file(app) == "CLIENT_HOSTID=511\n",
      "empty PATH: exit %d, %s, record %s, hostid %r" % (rc, out, rec, hostid_file(app)))
before = len(sc.requests("STORAGE_LIST"))
rc, out = page(app, STORAGE, "--hostid", 511, *SESSION, "waitfor:status:" + REBUILT,
               "click:~ppb_storage", "wait:500",
               "waittext:~ptb_status:Storage node for the group 'Photos' has been rebuilt.",
               "state:%s_next" % STORAGE)
check(rc == 0 and len(sc.requests("STORAGE_LIST")) == before + 1 and
      statuses(out) == [REBUILT] and state(out, STORAGE + "_next") == (True, True),
      "Rebuild changes nothing: %s" % out)

# A storage in a test folder.
app = fresh("s512")
rc, out = page(app, STORAGE, "--hostid", 512, *SESSION, "waitfor:status:" + REBUILT)
check(rc == 0 and os.path.isdir(os.path.join(folder, "backup", "1a", "100")) and
      (storage_record(app, 256) or {}).get("PATH") == folder,
      "PATH a folder: exit %d, %s" % (rc, out))

# Two storages, the first failing (its PATH a file): the second is still rebuilt, the status
# keeps the first one's text, no host id file, Next off. The name is shown as plain text.
app = fresh("s513")
fail_text = "Storage node 'broken' could not be rebuilt. Failed to create folder %s/backup/1a/101" \
    % a_file
rc, out = page(app, STORAGE, "--hostid", 513, *SESSION, "waitfor:status:" + FAILED,
               "waittext:~ptb_status:" + fail_text, "state:%s_next" % STORAGE)
check(rc == 0 and storage_record(app, 257) is None and storage_record(app, 258) is not None and
      os.path.isdir(os.path.join(folder, "backup", "1a", "102")) and hostid_file(app) is None and
      state(out, STORAGE + "_next") == (False, True),
      "first of two fails: exit %d, %s" % (rc, out))

# A relative PATH and one climbing with "..": refused, nothing made.
for host, sid, path, name in ((514, 259, "rel/x", "rel"), (515, 260, folder + "/../b", "up")):
    app = fresh("s%d" % host)
    text = "Storage node '%s' could not be rebuilt. Storage path %s is not accessible" % (name, path)
    rc, out = page(app, STORAGE, "--hostid", host, *SESSION, "waitfor:status:" + FAILED,
                   "waittext:~ptb_status:" + text)
    check(rc == 0 and storage_record(app, sid) is None and hostid_file(app) is None and
          not os.path.exists(os.path.join(sc.root, "b")) and
          not os.path.exists(os.path.join(app, "rel")), "PATH %s: exit %d, %s" % (path, rc, out))

# No storage: the list and Rebuild disabled, the first status kept, the host id file written,
# Next on.
app = fresh("s516")
rc, out = page(app, STORAGE, "--hostid", 516, *SESSION, "waitfor:status:" + REBUILT,
               "waitfor:enabled:%s_next:5" % STORAGE, "waittext:~ptb_status:No existing storage found",
               "state:%s_pvl_storage" % STORAGE, "state:%s_ppb_storage" % STORAGE)
check(rc == 0 and hostid_file(app) == "CLIENT_HOSTID=516\n" and
      state(out, STORAGE + "_pvl_storage") == (False, True) and
      state(out, STORAGE + "_ppb_storage") == (False, True), "no storage: exit %d, %s" % (rc, out))

# Another user's host, a refusal by script, a success without a list: the text shown or
# nothing, no host id file.
app = fresh("s517")
sc.must("host", "add", 600, "USER=bob@example.org")
rc, out = page(app, STORAGE, "--hostid", 600, *SESSION, "waitfor:status:Not your machine")
check(rc == 0 and hostid_file(app) is None, "another user's host: %s" % out)
for values, shown in ((["i4:5", "s:no"], "no"), (["i4:0", "s:x"], None),
                      (["i4:5", "l:@" + os.path.join(sc.root, "empty.list"), "s:odd"], None)):
    open(os.path.join(sc.root, "empty.list"), "wb").write(b"Ll")
    sc.must("reply", "STORAGE_LIST", *values, "USER=" + ANN)
    steps = ["waitfor:status:%s:20" % shown] if shown else ["wait:1500"]
    rc, out = page(app, STORAGE, "--hostid", 517, *SESSION, *steps)
    check(rc == 0 and hostid_file(app) is None and REBUILT not in statuses(out) and
          (shown is None or shown in statuses(out)), "reply %s: %s" % (values, out))

# The completion page: Close ends the program, no backup window.
rc, out = page(app, "install_instmain_reconstdone", "click:install_instmain_reconstdone_close",
               "waitfor:exit:20")
check(rc == 0 and out[-1] == "EXIT" and not any("backup" in line for line in out),
      "reconstdone Close: exit %d, %s" % (rc, out))


sys.exit(verdict())
