"""Installing a new machine through the real program and the stand-in daemons: from the login
to the backup window on the one-shot face (the requests in their order, the files the chain
leaves in `security`, a key that proves against the main daemon's reference), a user without a
group, a refused certificate, a refused key registration, a re-run on a declared machine, the
expert face's checks, and the hand-over's retry when the cached group daemon is dead. The
one-shot road runs as a desktop user of the administering group (not root) on a folder that
the service laid out."""

import os
import sqlite3
import subprocess
import sys

from kelnotest import check, held_port, verdict  # noqa: E402
from scene import Scene  # noqa: E402
import desktopuser  # noqa: E402
import instdrive  # noqa: E402
from instdrive import LOGIN  # noqa: E402
import pages  # noqa: E402

MAIN, GD = 900, 3007
ANN, DAN = "ann@example.org", "dan@example.org"
INTRO, NEW = pages.inst_intro, pages.inst_new
SUBSCRIPTION = pages.subscription

sc = Scene()
sc.start("main", MAIN)
gd_port = sc.start("group", GD)
sc.must("issuer", sc.pki.dir)
sc.must("user", "add", ANN, "ID=4242", "LOGIN=Annie", stdin="secret\n")
sc.must("user", "add", DAN, "ID=4444", "LOGIN=Dan", stdin="danpw\n")
sc.must("group", "add", 7, "NAME=Family")
sc.must("group", "users", 7, 4242)
sc.must("user", "set", 4242, "DEFAULT_GROUP=7")


def road(app, then, email=ANN, stdin="secret\n", extra=None, user=None, intro=True, umask=-1):
    """Logs in through the real program and (intro) waits for the installation's introduction,
    then the steps; (exit status, output, requests as (name, service, user, args))."""
    before = len(sc.admin("requests", "--users")[1])
    steps = ["waitpage:" + LOGIN, "type:%s_ple_login:%s" % (LOGIN, email),
             "typeline:%s_ple_password" % LOGIN, "click:%s_ppb_connect" % LOGIN,
             *(["waitpage:" + INTRO, "waitfor:enabled:%s_next" % INTRO] if intro else []), *then]
    rc, out = instdrive.run(sc.root, app, steps, stdin=stdin, extra=extra, user=user,
                            umask=umask)
    reqs = [tuple(line.split("\t", 4)[1:]) for line in sc.admin("requests", "--users")[1][before:]]
    return rc, out, reqs


def list_bytes(lprops, elems=()):
    """A record-list file: list-level properties, then one group per element."""
    def props_bytes(d):
        return b"".join(b"P" + k.encode() + b"\0" + str(v).encode() + b"\0" for k, v in d.items())
    return b"L" + props_bytes(lprops) + b"".join(b"I" + props_bytes(e) for e in elems) + b"l"


def statuses(out):
    return [line.split("\t")[-1] for line in out if line.startswith("STATUSLOG\tinstall\t")]


def host_setting(host, name):
    db = sqlite3.connect(sc.db)
    row = db.execute("SELECT value FROM host_settings WHERE host = ? AND name = ?",
                     (host, name)).fetchone()
    db.close()
    return row[0] if row else None


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def proves(keyfile, ref):
    r = subprocess.run([instdrive.GUI_PROBE, "key", "prove", keyfile, ref], capture_output=True,
                       text=True, timeout=60)
    return r.returncode == 0 and r.stdout.strip() == "PROVEN"


def log_text(app):
    text = ""
    for root, _, files in os.walk(os.path.join(app, "log")):
        for f in files:
            text += read(os.path.join(root, f), "rb").decode(errors="replace")
    return text


# A user with machines: the introduction offers "new" or rebuilding (ticked); "new" is clicked.
NEW_MACHINE = ["click:%s_prb_new" % INTRO]
ONESHOT_TO_NEXT = ["click:%s_next" % INTRO, "waitpage:" + NEW, "watch:install",
                   "waitfor:enabled:%s_next" % NEW]

# ---- the one-shot road -------------------------------------------------------------------------
app = os.path.join(sc.root, "fresh")
sc.must("host", "fresh", app)
sec = os.path.join(app, "security")
USER = desktopuser.USER if desktopuser.usable() else None
# The members' windows run under the strictest mask a desktop may give: what the group shares
# must not depend on it.
STRICT = 0o077
if USER is not None:
    desktopuser.lay_out(app)
rc, out, reqs = road(app, ONESHOT_TO_NEXT + [
    "waittext:%s_back:Close" % NEW, "statuslog:install", "click:%s_next" % NEW,
    "waitpage:" + SUBSCRIPTION, "waitfor:hidden:install", "quit"],
    extra={"INSTALL_LOGLEVEL": "9", "YB_LOG_MAXSIZE": "100000000"}, user=USER, umask=STRICT)
check(rc == 0 and out[-1] == "DONE",
      "one-shot road: exit %d, %s %s" % (rc, out[-12:], instdrive.run.stderr[-2000:]))
names = [r[0] for r in reqs]
want = ["CORE_HOST_DECLARE", "CORE_CERT_GETINFO", "CORE_GROUP_LIST", "CORE_GRPDAEMON_GETINFO",
        "HOST_MODIFY", "STORAGE_CREATE", "HOST_NOP"]
check([n for n in names if n in want] == want, "the chain's order: %s" % names)
check(read(os.path.join(sec, "hostid")) == "CLIENT_HOSTID=1000\n", "hostid file")
pem = os.path.join(sec, "client.pem")
v = subprocess.run(["openssl", "verify", "-CAfile", sc.pki.ca_cert, pem], capture_output=True,
                   text=True)
subj = subprocess.run(["openssl", "x509", "-in", pem, "-noout", "-subject"], capture_output=True,
                      text=True).stdout
check(v.returncode == 0 and "CN = 1000" in subj, "client.pem verified, CN 1000: %s" % subj)
# In the group's security folder the windows' files are the group's to read, nobody else's.
check(os.stat(pem).st_mode & 0o777 == (0o640 if USER is not None else 0o600),
      "client.pem 0640 (0600 outside a group folder): %o" % os.stat(pem).st_mode)
if USER is not None:
    gid = desktopuser.group_id()
    for name in ("hostid", "groupid", "groupid.7", "client.pem"):
        st = os.stat(os.path.join(sec, name))
        check(st.st_uid == USER and st.st_gid == gid and not st.st_mode & 0o037,
              "%s: the user's, group kelno, nothing for others: %d %d %o"
              % (name, st.st_uid, st.st_gid, st.st_mode))
    st = os.stat(os.path.join(sec, "client_key.pem"))
    check(st.st_mode & 0o777 == 0o600, "the data key stays 0600: %o" % st.st_mode)
    # The TLS session cache is the service's: a window, which cannot have its key, makes none.
    sessions = os.path.join(app, "temp", "sessions")
    check(not os.path.exists(sessions) or os.stat(sessions).st_uid == 0,
          "no session cache folder of the member's: %s" % (
              os.path.exists(sessions) and os.stat(sessions).st_uid))
check(not [f for f in os.listdir(sec) if f.startswith(".client.pem.")], "no temporary file left")
check(os.path.exists(os.path.join(sec, "groupid")) and
      "GRPDAEMON_PORT=%d" % gd_port in read(os.path.join(sec, "groupid.7")),
      "groupid and groupid.7 written")
keyfile = os.path.join(sec, "client_key.pem")
ref = host_setting(1000, "ENCRYPTREF")
check(ref and len(ref) == 304 and proves(keyfile, ref),
      "client_key.pem proves against the main daemon's ENCRYPTREF")
key_hex = read(keyfile, "rb").hex()
check(host_setting(1000, "ENCRYPTKEY") == key_hex, "ENCRYPTKEY sent with the box ticked")
storage = [r for r in reqs if r[0] == "STORAGE_CREATE"]
check(storage and "TOTALSPACE=1073741824" in storage[0][3] and
      "NAME=default for group 'Family'" in storage[0][3] and
      "PATH=%s/storage" % app in storage[0][3], "STORAGE_CREATE: %s" % storage)
log = log_text(app)
check("Got hostid 1000" in log and "Processing for groupid=7" in log,
      "the whole road is in the level-9 log")
check(key_hex not in log and ref not in log and key_hex.upper() not in log,
      "no key digits in the level-9 log")

# ---- a second member -----------------------------------------------------------------------------
# Another member of the group uses the machine the first one installed from the windows: the
# login into the backup window, its backup and restore pages; then the service's next start
# lays the folder out (dorvserv -layout does what it does) and both members do again. None of
# them is refused a file of the installation.
def member_walk(who, when):
    rc, out, _ = road(app, ["waitpage:" + SUBSCRIPTION, "waitfor:hidden:login", "quit"],
                      user=who, intro=False, umask=STRICT)
    check(rc == 0 and out[-1] == "DONE" and "PAGE\t" + INTRO not in out,
          "%s, member %d: the login opens the backup window: %d %s %s"
          % (when, who, rc, out[-6:], instdrive.run.stderr[-2000:]))
    for path, steps in ((pages.browse, ["open", "waittext:~pl_mf_g_retention:"
                                        "3 months from the last backup:30000",
                                        "waitfor:answered"]),
                        (pages.restore, ["open", "waitfor:answered", "emptytext:~pvl_cpnts"])):
        rc, out = instdrive.page(sc.root, app, path, "--hostid", 1000, "--userid", 4242,
                                 "--groupid", 7, "--login", ANN, "--password-stdin", *steps,
                                 "quit", stdin="secret\n", user=who, umask=STRICT)
        check(rc == 0 and not [l for l in out if l.startswith("FAIL")],
              "%s, member %d: the page %s: %d %s %s" % (when, who, path, rc, out[-6:],
                                                        instdrive.page.stderr[-2000:]))


if USER is not None:
    member_walk(desktopuser.SECOND, "after the installation")
    desktopuser.lay_out(app)
    st = os.stat(os.path.join(app, "temp", "sessions"))
    check(st.st_uid == 0 and st.st_mode & 0o7777 == 0o700,
          "the layout makes the session cache root's alone: %d %o" % (st.st_uid, st.st_mode))
    for who in (desktopuser.SECOND, USER):
        member_walk(who, "after the service's start")

# A re-run on the declared machine with its proven key: HOST_GETINFO, the key kept and its
# reference sent again.
before_key = read(keyfile, "rb")
key_inode = os.stat(keyfile).st_ino
before = len(sc.admin("requests", "--users")[1])
rc, out = instdrive.page(sc.root, app, NEW, "--hostid", 1000, "--userid", 4242, "--login", ANN,
                         "--password-stdin", "watch:install", "waitfor:enabled:%s_next" % NEW,
                         "statuslog:install", stdin="secret\n")
reqs = [tuple(line.split("\t", 4)[1:]) for line in sc.admin("requests", "--users")[1][before:]]
names = [r[0] for r in reqs]
check(rc == 0 and "HOST_GETINFO" in names and "CORE_HOST_DECLARE" not in names,
      "re-run: HOST_GETINFO in place of the declaration: %s %s %s" % (rc, names, out[-5:]))
check("You're server is already registered" in statuses(out), "re-run statuses: %s" % out)
check(read(keyfile, "rb") == before_key and host_setting(1000, "ENCRYPTREF") == ref,
      "re-run: key and ENCRYPTREF unchanged")
check(os.stat(keyfile).st_ino == key_inode, "re-run: the same key in place is not written again")
check(not [f for f in os.listdir(sec) if ".old-" in f], "no key put aside")

# ---- a user without a group --------------------------------------------------------------------
dan = os.path.join(sc.root, "dan")
sc.must("host", "fresh", dan)
rc, out, reqs = road(dan, ONESHOT_TO_NEXT + ["statuslog:install", "quit"], email=DAN,
                     stdin="danpw\n")
names = [r[0] for r in reqs]
check(names.count("GROUP_CREATE") == 1 and names.count("CORE_GROUP_LIST") == 2 and
      names.count("STORAGE_CREATE") == 1, "no group: one GROUP_CREATE, the list again: %s" % names)
created = [r for r in reqs if r[0] == "GROUP_CREATE"][0]
check("NAME=Group of Dan" in created[3] and "ADMINID=4444" in created[3],
      "GROUP_CREATE's list: %s" % (created,))

# ---- three groups: one storage request each, Next after the third; another refusal stops ----
EVE = "eve@example.org"
sc.must("user", "add", EVE, "ID=4545", "LOGIN=Eve", stdin="evepw\n")
for g in (21, 22, 23):
    sc.must("group", "add", g, "NAME=G%d" % g)
    sc.must("group", "users", g, 4545)
three = os.path.join(sc.root, "three")
sc.must("host", "fresh", three)
rc, out, reqs = road(three, ONESHOT_TO_NEXT + ["quit"], email=EVE, stdin="evepw\n")
storage = [r for r in reqs if r[0] == "STORAGE_CREATE"]
check(rc == 0 and len(storage) == 3 and
      ["NAME=default for group 'G%d'" % g in r[3] for g, r in zip((21, 22, 23), storage)] ==
      [True] * 3, "three groups, three STORAGE_CREATE, Next on: %s %s" % (rc, storage))
stopped = os.path.join(sc.root, "stopped")
sc.must("host", "fresh", stopped)
sc.must("fail", "STORAGE_CREATE", 5, 7, "AFTER=1")
rc, out, reqs = road(stopped, NEW_MACHINE + [
    "click:%s_next" % INTRO, "waitpage:" + NEW, "watch:install",
    "waitfor:status:Injected failure", "waitfor:answered", "state:%s_next" % NEW, "quit"],
    email=EVE, stdin="evepw\n")
check("STATE\t%s_next\tdisabled\tvisible" % NEW in out,
      "a storage refusal with detail 7 stops: Next off: %s" % out[-4:])

# ---- refusals ------------------------------------------------------------------------------------
# A refused certificate: the installation fails there with the server's reason on the page and
# Retry offered, the old client.pem kept, nothing asked after it.
bad = os.path.join(sc.root, "badcert")
sc.must("host", "fresh", bad)
old_pem = b"-----BEGIN OLD-----\n"
with open(os.path.join(bad, "security", "client.pem"), "wb") as f:
    f.write(old_pem)
sc.must("reply", "CORE_CERT_GETINFO", "i4:5", "s:Certificate refused", "ROWS=2", "USER=" + DAN)
rc, out, reqs = road(bad, NEW_MACHINE + [
    "click:%s_next" % INTRO, "waitpage:" + NEW, "watch:install",
    "waittext:%s_pml_oneshot:Installation failed" % NEW,
    "waittext:%s_pml_reason:Certificate refused:1000" % NEW, "waitfor:answered",
    "state:%s_ppb_retry" % NEW, "state:%s_next" % NEW, "state:%s_pl_block_2" % NEW,
    "statuslog:install", "quit"],
    email=DAN, stdin="danpw\n")
bsec = os.path.join(bad, "security")
names = [r[0] for r in reqs]
st = [l.split("\t")[1:] for l in out if l.startswith("STATE\t")]
check(rc == 0 and st == [["%s_ppb_retry" % NEW, "enabled", "visible"],
                         ["%s_next" % NEW, "disabled", "visible"],
                         ["%s_pl_block_2" % NEW, "disabled", "visible"]],
      "certificate refused: failed, Retry offered, Next off, the step stopped: %d %s" % (rc, out[-10:]))
check(read(os.path.join(bsec, "client.pem"), "rb") == old_pem and
      not [f for f in os.listdir(bsec) if f.startswith(".client.pem.")],
      "certificate refused after two rows: old client.pem kept, no temporary file")
check("Certificate refused" in statuses(out), "the refusal's text shown: %s" % out[-10:])
check(names[-1] == "CORE_CERT_GETINFO", "nothing asked after the refusal: %s" % names)

# A refused key registration stops the chain.
badkey = os.path.join(sc.root, "badkey")
sc.must("host", "fresh", badkey)
sc.must("fail", "HOST_MODIFY", 5)
rc, out, reqs = road(badkey, NEW_MACHINE + [
    "click:%s_next" % INTRO, "waitpage:" + NEW, "watch:install",
    "waitfor:status:Failed to save encryption key", "waitfor:answered",
    "waittext:%s_pml_reason:Failed to save encryption key:1000" % NEW, "state:%s_next" % NEW,
    "quit"], email=DAN, stdin="danpw\n")
check(rc == 0 and "STATE\t%s_next\tdisabled\tvisible" % NEW in out,
      "HOST_MODIFY refused: Next off: %d %s" % (rc, out[-6:]))
check(not os.path.exists(os.path.join(badkey, "security", "client_key.pem")),
      "no key file written")

# ---- a refused declaration: shown as failed, then retried to the end ---------------------------
retry = os.path.join(sc.root, "retry")
sc.must("host", "fresh", retry)
sc.must("fail", "CORE_HOST_DECLARE", 5)
rc, out, reqs = road(retry, NEW_MACHINE + [
    "click:%s_next" % INTRO, "waitpage:" + NEW, "watch:install", "waitfor:status:Injected failure",
    "waittext:%s_pml_oneshot:Installation failed" % NEW, "state:%s_pdf_block_1" % NEW,
    "state:%s_ppb_retry" % NEW, "state:%s_next" % NEW, "click:%s_ppb_retry" % NEW,
    "waitfor:enabled:%s_next" % NEW, "waittext:%s_pml_oneshot:Installation is finished" % NEW,
    "state:%s_ppb_retry" % NEW, "quit"])
st = [l.split("\t")[2:] for l in out if l.startswith("STATE\t")]
check(rc == 0 and st == [["disabled", "visible"], ["enabled", "visible"], ["disabled", "visible"],
                         ["disabled", "hidden"]],
      "refused: the step failed, Retry offered, Next off; the retry ends finished: %s %s" % (rc, out[-8:]))
check([r[0] for r in reqs].count("CORE_HOST_DECLARE") == 2 and "STORAGE_CREATE" in [r[0] for r in reqs],
      "the retry declares again and runs the chain to its end: %s" % [r[0] for r in reqs])

# ---- the expert face ---------------------------------------------------------------------------
exp = os.path.join(sc.root, "expert")
sc.must("host", "fresh", exp)
EXPERT = NEW_MACHINE + ["call:%s_pcb_reconst_expert:enable:true" % INTRO, "click:%s_next" % INTRO,
          "waitpage:" + NEW, "watch:install"]
rc, out, reqs = road(exp, EXPERT + [
    "type:%s_ple_crypt:one" % NEW, "type:%s_ple_conf:two" % NEW, "click:%s_ppb_start" % NEW,
    "waitfor:status:Crypt and conf comparaison failure:10", "statuslog:install",
    "call:%s_ple_conf:set_text:one" % NEW, "call:%s_ple_capacity:set_text:35 GB" % NEW,
    "call:%s_ple_storage:set_text:rel/x" % NEW, "click:%s_ppb_start" % NEW,
    "waitfor:status:Please provide an absolute storage folder:10", "statuslog:install", "call:%s_ple_storage:set_text:%s/store" % (NEW, exp),
    "click:%s_ppb_start" % NEW, "waitfor:enabled:%s_next" % NEW, "quit"],
    email=DAN, stdin="danpw\n")
first = statuses(out)
check("Crypt and conf comparaison failure" in first, "unequal pass phrases: %s" % out[-10:])
storage = [r for r in reqs if r[0] == "STORAGE_CREATE"]
check("Please provide an absolute storage folder" in first, "a relative folder refused")
check(storage and "TOTALSPACE=37580963840" in storage[0][3] and
      "PATH=%s/store" % exp in storage[0][3], "35 GB sent: %s" % storage)
check([r[0] for r in reqs].count("CORE_HOST_DECLARE") == 1, "one declaration")

# A refused step on the expert face: Start is offered again.
exp2 = os.path.join(sc.root, "expert2")
sc.must("host", "fresh", exp2)
sc.must("fail", "CORE_HOST_DECLARE", 5)
rc, out, reqs = road(exp2, EXPERT + [
    "click:%s_ppb_start" % NEW, "waitfor:status:Injected failure",
    "waitfor:enabled:%s_ppb_start:10" % NEW, "state:%s_next" % NEW, "quit"], email=DAN, stdin="danpw\n")
check(rc == 0 and "STATE\t%s_next\tdisabled\tvisible" % NEW in out,
      "expert face: a refused declaration enables Start again, Next stays off: %s" % out[-4:])

# ---- the hand-over -------------------------------------------------------------------------------
# The chain caches a dead address for group 7 (a scripted answer); Next fails, asks the main
# daemon for a fresh one on its lookup thread, succeeds; the cache keeps what the chain wrote.
dead = os.path.join(sc.root, "dead")
sc.must("host", "fresh", dead)
dead_port = held_port()
listfile = os.path.join(sc.root, "deadgrpd.lst")
with open(listfile, "wb") as f:
    f.write(list_bytes({}, [{"GROUPID": 7, "GRPDAEMON_HOSTID": GD,
                             "GRPDAEMON_HOSTNAME": "127.0.0.1", "GRPDAEMON_PORT": dead_port}]))
sc.must("reply", "CORE_GRPDAEMON_GETINFO", "i4:0", "l:@" + listfile, "s:OK", "USER=" + ANN)
rc, out, reqs = road(dead, NEW_MACHINE + ONESHOT_TO_NEXT + [
    "click:%s_next" % NEW, "waitpage:" + SUBSCRIPTION, "statuslog:install", "quit"])
shown = statuses(out)
check(rc == 0 and "Retreiving newer connection values...wait" in shown and
      "Group connection established" in shown, "dead cache, fresh address: %s" % out[-10:])
check("GRPDAEMON_PORT=%d" % dead_port in read(os.path.join(dead, "security", "groupid.7")),
      "the fresh address is not cached")
check([r[0] for r in reqs].count("HOST_NOP") == 1, "one HOST_NOP reached the group daemon")

# A refused HOST_NOP (the machine now installed, the page opened alone): its text, then the
# group page.
sc.must("fail", "HOST_NOP", 5)
dead_host = read(os.path.join(dead, "security", "hostid")).strip().split("=")[1]
rc, out = instdrive.page(sc.root, dead, NEW, "--hostid", dead_host, "--userid", 4242, "--login",
                         ANN, "--password-stdin", "watch:install", "waitfor:enabled:%s_next" % NEW,
                         "click:%s_next" % NEW, ("waitpage:" + pages.inst_group),
                         "statuslog:install", stdin="secret\n")
check(rc == 0 and "Injected failure" in statuses(out), "HOST_NOP refused: %s" % out[-6:])

sys.exit(verdict())
