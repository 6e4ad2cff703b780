"""The reconstruction pages against the stand-in daemons on loopback: the storage page and the
completion page alone under gui_probe page (the session set by its setters, the machine a
`host fresh` one), the key page's candidates, and the whole road from the login of a fresh
machine through the real program and its drive hook."""

import os
import sqlite3
import subprocess
import sys

from kelnotest import check, verdict  # noqa: E402
from scene import Scene  # noqa: E402
import instdrive  # noqa: E402
import pages  # noqa: E402

MAIN, GD = 900, 3007
ANN = "ann@example.org"
STORAGE = pages.inst_storage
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
               "waitfor:enabled:%s_next:30" % STORAGE,
               "waittext:~ptb_status:Storage node for the group 'Photos' has been rebuilt.")
rec = storage_record(app, 255)
check(rc == 0 and os.path.isdir(os.path.join(app, "storage", "backup", "1a", "ff")) and
      rec is not None and rec.get("STATUS") == "2" and rec.get("PATH", "") == "" and
      rec.get("GROUPID") == "26" and os.path.exists(os.path.join(app, "temp", "storage.26")) and
      hostid_file(app) == "CLIENT_HOSTID=511\n",
      "empty PATH: exit %d, %s, record %s, hostid %r" % (rc, out, rec, hostid_file(app)))
before = len(sc.requests("STORAGE_LIST"))
rc, out = page(app, STORAGE, "--hostid", 511, *SESSION, "waitfor:status:" + REBUILT,
               "click:~ppb_storage", "waitfor:answered",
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
               "waitfor:enabled:%s_next:30" % STORAGE, "waittext:~ptb_status:No existing storage found",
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
    # Once the page is open (its opening events come after the first step), the reply handled.
    steps = ["waitpage:" + STORAGE] + (["waitfor:status:%s:20" % shown] if shown else []) + [
        "waitfor:answered"]
    rc, out = page(app, STORAGE, "--hostid", 517, *SESSION, *steps)
    check(rc == 0 and hostid_file(app) is None and REBUILT not in statuses(out) and
          (shown is None or shown in statuses(out)), "reply %s: %s" % (values, out))

# The completion page: Close ends the program, no backup window.
rc, out = page(app, pages.inst_reconstdone, ("click:" + pages.inst_reconstdone + "_close"),
               "waitfor:exit:20")
check(rc == 0 and out[-1] == "EXIT" and not any("backup" in line for line in out),
      "reconstdone Close: exit %d, %s" % (rc, out))

# The key page. Keys and reference texts come from gui_probe key.
KEY = pages.inst_key
GUI_PROBE = instdrive.GUI_PROBE


def probe_key(*args):
    r = subprocess.run([GUI_PROBE, "key", *args], capture_output=True, text=True, timeout=60)
    return r.returncode, r.stdout.strip().split("\t")[-1]


_, KEYHEX = probe_key("derive", "secret")
_, WRONGHEX = probe_key("derive", "not the phrase")
_, REF = probe_key("ref", KEYHEX)
sc.must("host", "add", 521, "USER=" + ANN, "ENCRYPTREF=" + REF)
sc.must("host", "add", 522, "USER=" + ANN, "ENCRYPTREF=" + REF, "ENCRYPTKEY=" + KEYHEX)
sc.must("host", "add", 523, "USER=" + ANN)


def key_file(app):
    return os.path.join(app, "security", "client_key.pem")


def key_page(app, host, *steps, level=None):
    """gui_probe page KEY; with level, the log (its standard error) at that level as well."""
    if not level:
        return instdrive.page(sc.root, app, KEY, "--hostid", host, *SESSION, *steps,
                              stdin="secret\n")
    r = subprocess.run([GUI_PROBE, "page", KEY, "--app", app, "--hostid", str(host),
                        *map(str, SESSION), *steps], input="secret\n", capture_output=True,
                       text=True, env=instdrive.environment(app, {"YB_PROBE_LEVEL": str(level)}),
                       timeout=120, cwd=sc.root)
    return r.returncode, r.stdout.splitlines(), r.stderr


NEW_ROAD = "create a new key below."
NEW_KEY_ROAD = "To back up from this machine, " + NEW_ROAD
ASK = ("Local key does not exist or does not correspond to the original. Please insert the "
       "passphrase then press the 'check' button")
NEXT_ON = "waitfor:enabled:%s_next:30" % KEY
NO_KEY = "No encryption key restored: this machine cannot back up until its key is restored"
NEW_DONE = ("A new key has been created for this machine. The files backed up with the original "
            "key can no longer be restored.")


def shown(out, suffix):
    """Whether the widget was visible, for each STATE line of the widget named ...suffix."""
    return [line.split("\t")[3] == "visible" for line in out
            if line.startswith("STATE\t") and line.split("\t")[1].endswith(suffix)]


def host_setting(host, name):
    db = sqlite3.connect(sc.db)
    row = db.execute("SELECT value FROM host_settings WHERE host = ? AND name = ?",
                     (host, name)).fetchone()
    db.close()
    return row[0] if row else None


# The right key in a 128-byte local file: proven, nothing written.
app = fresh("k1")
local = bytes.fromhex(KEYHEX) + bytes(range(112))
with open(key_file(app), "wb") as f:
    f.write(local)
rc, out = key_page(app, 521, "waitfor:status:Local key is valid", NEXT_ON,
                   "waittext:~ptb_status:Local key does exist and does correspond to the original.",
                   "state:%s_ple_phrase" % KEY)
check(rc == 0 and open(key_file(app), "rb").read() == local and
      state(out, KEY + "_ple_phrase") == (True, False), "local key: exit %d, %s" % (rc, out))

# A wrong local key and the server's copy: the copy replaces the file.
app = fresh("k2")
with open(key_file(app), "wb") as f:
    f.write(bytes.fromhex(WRONGHEX))
rc, out = key_page(app, 522, "waitfor:status:Saved key is valid", NEXT_ON,
                   "waittext:~ptb_status:Saved key does correspond to the original.")
check(rc == 0 and open(key_file(app), "rb").read() == bytes.fromhex(KEYHEX),
      "server's copy: exit %d, %s" % (rc, out))

# Neither: the pass phrase row (the key value field stays hidden), an empty pass phrase does
# nothing, a wrong one is refused, "secret" writes the 16 key bytes. The log at level 9 holds
# no key digits, no reference and no pass phrase.
app = fresh("k3")
rc, out, logs = key_page(app, 521, "waittext:~ptb_status:" + ASK, NEXT_ON, "state:%s_ple_phrase" % KEY,
                   "state:%s_ple_key" % KEY, "click:~ppb_key", "waitfor:idle",
                   "waittext:~ptb_status:" + ASK, "type:~ple_phrase:wrong words", "click:~ppb_key",
                   "waittext:~ptb_status:Current key does not correspond to the original. Please "
                   "insert the correct passphrase then press the 'check' button",
                   "call:~ple_phrase:clear", "type:~ple_phrase:secret", "click:~ppb_key",
                   "waittext:~ptb_status:Current key does correspond to the original.", level=9)
check(rc == 0 and os.path.exists(key_file(app)) and
      open(key_file(app), "rb").read() == bytes.fromhex(KEYHEX) and
      "STATE\t%s_ple_key\tenabled\thidden" % KEY in out, "pass phrase: exit %d, %s" % (rc, out))
# "secret" alone is a word of other traces ("the sessions cache secret"): the pass phrase is
# looked for as a traced value.
leaked = [w for w in (KEYHEX, REF[:40], "wrong words", "'secret'", "=secret", ": secret\n")
          if w in logs]
check("HOST_GETINFO" in logs and not leaked,
      "the level-9 log holds no secret (%d bytes): %s" % (len(logs), [
          logs[max(0, logs.find(w) - 300):logs.find(w) + 60] for w in leaked]))

# A record without ENCRYPTREF: no status, the row hidden, Next on. The first Next without a
# proven key stays on the page, warns that the machine cannot back up and opens the new-key
# box, the only road to a key that proves; a second Next goes on without a key.
app = fresh("k4")
rc, out = key_page(app, 523, "waitfor:idle", NEXT_ON, "waittext:~ptb_status:",
                   "state:%s_ple_phrase" % KEY, "state:~pgb_new", "click:%s_next" % KEY,
                   "waitfor:status:" + NO_KEY, "waittext:~ptb_status:" + NEW_KEY_ROAD,
                   "state:~pgb_new", "state:%s_ple_phrase" % KEY)
check(rc == 0 and state(out, KEY + "_ple_phrase") == (True, False) and
      shown(out, "pgb_new") == [False, True] and not os.path.exists(key_file(app)),
      "no reference: exit %d, %s" % (rc, out))

# A reference and no key proven: Next says exactly what gives the machine a key.
app = fresh("k5")
rc, out = key_page(app, 521, "waittext:~ptb_status:" + ASK, NEXT_ON, "click:%s_next" % KEY,
                   "waittext:~ptb_status:To back up from this machine, type the pass phrase of its "
                   "original key above and press the 'check' button; or put the original key file "
                   "at %s and start the installation again; or %s" % (key_file(app), NEW_ROAD))
check(rc == 0, "no key proven: the roads to a key are told: exit %d, %s" % (rc, out[-3:]))

# A new key when none proves (a wrong key in the local file, no server copy): an empty pair of
# fields and two different pass phrases are refused and send nothing; the same one twice
# registers the new key's reference with the host's record (HOST_MODIFY), writes the new key
# to the key file and keeps the old file aside; Next goes on. The level-9 log holds neither
# the pass phrase nor the key.
_, FRESHHEX = probe_key("derive", "fresh start")
sc.must("host", "add", 524, "USER=" + ANN, "ENCRYPTREF=" + REF)
app = fresh("k6")
with open(key_file(app), "wb") as f:
    f.write(bytes.fromhex(WRONGHEX))
before = len(sc.requests("HOST_MODIFY"))
rc, out, logs = key_page(
    app, 524, "waittext:~ptb_status:" + ASK, "state:~pgb_new", "click:~ppb_new", "waitfor:idle",
    "waittext:~ptb_status:Type the pass phrase of the new key in both fields.",
    "type:~ple_new:fresh start", "type:~ple_newconf:fresh star", "click:~ppb_new", "waitfor:idle",
    "waittext:~ptb_status:The two pass phrases differ.", "type:~ple_newconf:t", "click:~ppb_new",
    "waittext:~ptb_status:" + NEW_DONE, NEXT_ON, "waitfor:status:New key created",
    "state:~pgb_new", "state:%s_ple_phrase" % KEY, level=9)
new_ref = host_setting(524, "ENCRYPTREF")
aside = [n for n in os.listdir(os.path.join(app, "security")) if n.startswith("client_key.pem.old-")]
check(rc == 0 and open(key_file(app), "rb").read() == bytes.fromhex(FRESHHEX) and
      len(aside) == 1 and
      open(os.path.join(app, "security", aside[0]), "rb").read() == bytes.fromhex(WRONGHEX) and
      new_ref and new_ref != REF and probe_key("prove", key_file(app), new_ref)[0] == 0 and
      len(sc.requests("HOST_MODIFY")) == before + 1 and
      state(out, KEY + "_ple_phrase") == (True, False) and shown(out, "pgb_new") == [True, False],
      "new key: exit %d, aside %s, ref changed %s, %s" % (rc, aside, new_ref != REF, out))
leaked = [w for w in (FRESHHEX, new_ref[:40] if new_ref else "-", "fresh start") if w in logs]
check(not leaked, "the new key's level-9 log holds no secret: %s" % leaked)

# A refused registration changes nothing: the server's text is shown, no key file is written,
# the host keeps its reference, and the button can be pressed again.
sc.must("host", "add", 525, "USER=" + ANN, "ENCRYPTREF=" + REF)
sc.must("reply", "HOST_MODIFY", "i4:5", "s:Not allowed now", "USER=" + ANN)
app = fresh("k7")
rc, out = key_page(app, 525, "waittext:~ptb_status:" + ASK, "type:~ple_new:fresh start",
                   "type:~ple_newconf:fresh start", "click:~ppb_new",
                   "waittext:~ptb_status:The new key could not be registered: Not allowed now",
                   "waitfor:enabled:~ppb_new", "state:~pgb_new")
check(rc == 0 and not os.path.exists(key_file(app)) and host_setting(525, "ENCRYPTREF") == REF and
      shown(out, "pgb_new") == [True],
      "new key refused: exit %d, %s" % (rc, out))

# The whole road on a fresh machine: dan's host 501 "pc1" (reference of key("secret")), a
# storage in group 31. The start page: title, the three requests in order, client.pem for host
# 501 and no host id file yet; the key page by pass phrase; the storage page; Close ends the
# program without a backup window.
DAN = "dan@example.org"
START = pages.inst_reconst
sc.must("user", "add", DAN, "ID=4444", stdin="danpw\n")
sc.must("issuer", sc.pki.dir)
sc.must("host", "add", 501, "USER=" + DAN, "HOSTNAME=pc1", "OSID=2", "ENCRYPTREF=" + REF)
sc.must("group", "add", 31, "NAME=Home", "MEMBERS=501", "DEFAULT=501")
sc.must("storage", "add", 301, 31, 501, "PATH=", "TOTALSPACE=1000", "NAME=home node")


def road(app, then, extra=None):
    before = len(sc.admin("requests", "--users")[1])
    steps = ["waitpage:" + instdrive.LOGIN, "type:%s_ple_login:%s" % (instdrive.LOGIN, DAN),
             "typeline:%s_ple_password" % instdrive.LOGIN,
             "click:%s_ppb_connect" % instdrive.LOGIN, ("waitpage:" + pages.inst_intro),
             "waitfor:status:Group list available", ("click:" + pages.inst_intro + "_prb_old"),
             ("select:" + pages.inst_intro + "_pvl_hosts:0"), ("click:" + pages.inst_intro + "_next"),
             "waitpage:" + START, *then]
    rc, out = instdrive.run(sc.root, app, steps, stdin="danpw\n", extra=extra)
    reqs = [tuple(line.split("\t", 4)[1:]) for line in sc.admin("requests", "--users")[1][before:]]
    return rc, out, reqs


def cert_cn(app):
    r = subprocess.run(["openssl", "x509", "-noout", "-subject", "-in",
                        os.path.join(app, "security", "client.pem")],
                       capture_output=True, text=True, timeout=30)
    return r.stdout.strip()


app = fresh("road")
rc, out, reqs = road(app, [
    "waittext:install:Reconstructing host 'pc1'", "click:%s_ppb_start" % START,
    "waitfor:enabled:%s_next:20" % START, "state:%s_back" % START, "click:%s_next" % START,
    "waitpage:" + KEY, "waittext:%s_ptb_status:%s" % (KEY, ASK), "type:%s_ple_phrase:secret" % KEY,
    "click:%s_ppb_key" % KEY,
    "waittext:%s_ptb_status:Current key does correspond to the original." % KEY,
    "click:%s_next" % KEY, "waitpage:" + STORAGE, "waitfor:enabled:%s_next:20" % STORAGE,
    "click:%s_next" % STORAGE, ("waitpage:" + pages.inst_reconstdone),
    ("click:" + pages.inst_reconstdone + "_close"), "waitfor:exit:20"],
    extra={"INSTALL_LOGLEVEL": "9"})
core = [r[0] for r in reqs if r[0] in ("CORE_CERT_GETINFO", "CORE_GROUP_LIST",
                                        "CORE_GRPDAEMON_GETINFO")]
check(rc == 0 and out[-1] == "EXIT" and not any("backup" in line for line in out) and
      core == ["CORE_CERT_GETINFO", "CORE_GROUP_LIST", "CORE_GRPDAEMON_GETINFO"] and
      ("CORE_CERT_GETINFO", "serv_transcore", DAN, "u4:501") in reqs and
      "STATE\t%s_back\tdisabled\tvisible" % START in out,
      "road: exit %d, %s, %s" % (rc, out, reqs))
check("CN = 501" in cert_cn(app) or "CN=501" in cert_cn(app), "client.pem: %s" % cert_cn(app))
check(hostid_file(app) == "CLIENT_HOSTID=501\n" and
      os.path.exists(os.path.join(app, "security", "groupid")) and
      os.path.exists(os.path.join(app, "security", "groupid.31")) and
      probe_key("prove", key_file(app), REF)[0] == 0 and
      (storage_record(app, 301) or {}).get("STATUS") == "2" and
      os.path.isdir(os.path.join(app, "storage", "backup", "1f", "12d")),
      "rebuilt machine: hostid %r, %s" % (hostid_file(app), os.listdir(os.path.join(app, "security"))))
logs = "".join(open(os.path.join(app, "log", n), errors="replace").read()
               for n in os.listdir(os.path.join(app, "log")) if n.startswith("kelnoinstall"))
check(KEYHEX not in logs and REF[:40] not in logs, "the road's level-9 log holds no secret")

# The start page stopped: no host id file yet after Start; a certificate refused after one
# row keeps the old client.pem, Start and Back stay off.
app = fresh("refused")
old = b"old certificate\n"
with open(os.path.join(app, "security", "client.pem"), "wb") as f:
    f.write(old)
sc.must("reply", "CORE_CERT_GETINFO", "i4:5", "s:refused", "ROWS=1", "USER=" + DAN)
rc, out, reqs = road(app, [
    "click:%s_ppb_start" % START, "waitfor:status:refused", "waitfor:answered:" + START,
    "state:%s_back" % START, "state:%s_ppb_start" % START, "state:%s_next" % START, "quit"])
check(rc == 0 and open(os.path.join(app, "security", "client.pem"), "rb").read() == old and
      hostid_file(app) is None and not [n for n in os.listdir(os.path.join(app, "security"))
                                        if n.startswith(".client.pem")] and
      "STATE\t%s_back\tdisabled\tvisible" % START in out and
      "STATE\t%s_ppb_start\tdisabled\tvisible" % START in out and
      "STATE\t%s_next\tdisabled\tvisible" % START in out and
      not [r for r in reqs if r[0] == "CORE_GROUP_LIST"],
      "certificate refused: exit %d, %s, %s" % (rc, out, reqs))

sys.exit(verdict())
