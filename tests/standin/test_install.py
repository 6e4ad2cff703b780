"""The main daemon's transactions for a user installing a new machine: `standin admin issuer`,
CORE_HOST_DECLARE (a new host id, a certificate of the scene's CA, the user's groups joined),
HOST_GETINFO, CORE_CERT_GETINFO in rows (and a scripted row after k data rows), CORE_GROUP_LIST
and CORE_GRPDAEMON_GETINFO with a list for a user, GROUP_CREATE, HOST_MODIFY, STORAGE_CREATE
and its local task driven by `standin drive task` to carewright (the storage's folder and
record made, STATUS 2). Ids of other users and of their machines are refused."""

import os
import sqlite3
import subprocess
import sys

from kelnotest import check, ready_port, verdict  # noqa: E402
from scene import PROBE, STANDIN, Scene, props  # noqa: E402

sc = Scene()
MAIN, GD = 900, 3007
ANN, BOB = "ann@example.org:secret", "bob@example.org:hunter2"

# ---- the issuer ------------------------------------------------------------------------------
for args, want in ((("issuer", "/nonexistent/pki"), 1), (("issuer",), 2),
                   (("issuer", sc.root), 1)):
    rc, _, _ = sc.admin(*args)
    check(rc == want, "admin %s: exit %d, want %d" % (" ".join(args), rc, want))
main_port = sc.start("main", MAIN)
gd_port = sc.start("group", GD)
sc.work_group(users=[("ann@example.org", 4242, "secret", "LOGIN=Annie"),
                     ("bob@example.org", 4243, "hunter2")],
              hosts=[(502, "bob@example.org")], default=None, before=[(7, "NAME=Family")])
sc.must("group", "users", 7, 4242)
sc.must("user", "set", 4242, "DEFAULT_GROUP=7")
rc, _, _ = sc.admin("user", "set", 4242, "DEFAULT_GROUP=99")
check(rc == 1, "DEFAULT_GROUP of a missing group refused")


def ucall(login, name, *args, port=None):
    """One transaction as a user (no certificate); the answer rows."""
    port = port or main_port
    service = "serv_transcore" if port == main_port else "serv_transmaster"
    a = sc.call_args(port, service, name, 501, MAIN if port == main_port else GD, *args)
    a[a.index("--hostid"):a.index("--hostid") + 2] = ["--no-cert", "--login", login]
    r = subprocess.run(a, capture_output=True, text=True, timeout=90)
    return [line.split("\t") for line in r.stdout.splitlines()]


DECL = "l:HOSTNAME=pc1,USERID=4242,OSID=2,HOSTTYPE=7,AVAILABILITY=1,IPADDRESS=0.0.0.0,VERSION=1.2.4"
check(ucall(ANN, "CORE_HOST_DECLARE", DECL) == [["i4:5", "s:No certificate issuer"]],
      "no declaration before the scene has an issuer")
sc.must("issuer", sc.pki.dir)

# ---- declaration -----------------------------------------------------------------------------
rows = ucall(ANN, "CORE_GROUP_LIST")
check(len(rows) == 1 and rows[0][0] == "i4:0" and
      props(rows[0][1])[1] == [{"GROUPID": "7", "GROUP_NAME": "Family", "DEFAULT": "1"}],
      "CORE_GROUP_LIST of a user: his groups, his default: %s" % rows)
for args, want in (((DECL.replace("4242", "4243"),), "s:Not your account"),
                   (("u4:1",), "s:CORE_HOST_DECLARE takes a list")):
    rows = ucall(ANN, "CORE_HOST_DECLARE", *args)
    check(rows == [["i4:5", want]], "CORE_HOST_DECLARE %s refused: %s" % (args, rows))
rows = ucall(ANN, "CORE_HOST_DECLARE", DECL)
check(len(rows) == 1 and rows[0][:2] == ["i4:0", "u4:1000"] and rows[0][2].startswith("s:"),
      "CORE_HOST_DECLARE: the first host id 1000: %s" % rows)
HOST = 1000
rows = ucall(ANN, "HOST_LIST_PER_USER", "u4:4242")
host = props(rows[0][1])[1][0] if rows and rows[0][0] == "i4:0" else {}
check(host.get("HOSTID") == "1000" and host.get("HOSTNAME") == "pc1" and
      host.get("DECLARETIME", "0").isdigit() and int(host["DECLARETIME"]) > 1600000000,
      "the declared host belongs to the user with its name and time: %s" % rows)

rows = ucall(ANN, "HOST_GETINFO", "u4:1000")
check(rows and rows[0][0] == "i4:0" and
      props(rows[0][1])[0] == {"USERID": "4242", "HOSTNAME": "pc1"}, "HOST_GETINFO: %s" % rows)
for name in ("HOST_GETINFO", "CORE_CERT_GETINFO"):
    for arg in ("u4:502", "u4:77", "s:1000"):
        rows = ucall(ANN, name, arg)
        check(len(rows) == 1 and rows[0][0] == "i4:5", "%s %s refused: %s" % (name, arg, rows))
check(sc.call(main_port, "serv_transcore", "HOST_GETINFO", 501, MAIN, "u4:1000") ==
      [["i4:5", "s:A user's login is needed"]], "HOST_GETINFO is a user's")

# ---- certificate -----------------------------------------------------------------------------


def certificate(rows):
    data = [r for r in rows if len(r) == 1 and r[0].startswith("b:")]
    return data, b"".join(bytes.fromhex(r[0][2:]) for r in data)


rows = ucall(ANN, "CORE_CERT_GETINFO", "u4:1000")
data, pem = certificate(rows)
check(len(data) >= 2 and all(len(r[0]) - 2 <= 2048 for r in data) and
      rows[len(data):] == [["i4:0", "s:Certificate sent"]] and len(rows) == len(data) + 1,
      "CORE_CERT_GETINFO: data rows of at most 1024 bytes, then (0, text): %d rows" % len(rows))
certfile = os.path.join(sc.root, "client1000.pem")
with open(certfile, "wb") as f:
    f.write(pem)
v = subprocess.run(["openssl", "verify", "-CAfile", sc.pki.ca_cert, certfile],
                   capture_output=True, text=True)
subj = subprocess.run(["openssl", "x509", "-in", certfile, "-noout", "-subject"],
                      capture_output=True, text=True).stdout
pub_cert = subprocess.run(["openssl", "x509", "-in", certfile, "-noout", "-pubkey"],
                          capture_output=True, text=True).stdout
pub_key = subprocess.run(["openssl", "pkey", "-in", certfile, "-pubout"],
                         capture_output=True, text=True).stdout
check(v.returncode == 0 and "CN = 1000" in subj and pub_cert and pub_cert == pub_key,
      "client.pem: verified by the CA, CN 1000, its key: %s %s" % (v.stdout + v.stderr, subj))
check(certificate(ucall(ANN, "CORE_CERT_GETINFO", "u4:1000"))[1] == pem,
      "the same certificate a second time")

sc.must("reply", "CORE_CERT_GETINFO", "i4:5", "s:Refused now", "ROWS=2")
rows = ucall(ANN, "CORE_CERT_GETINFO", "u4:1000")
check(len(rows) == 3 and all(r[0].startswith("b:") for r in rows[:2]) and
      rows[2] == ["i4:5", "s:Refused now"], "ROWS=2: the scripted row after two: %s" % rows[2:])
sc.must("reply", "CORE_CERT_GETINFO", "none", "ROWS=1")
rows = ucall(ANN, "CORE_CERT_GETINFO", "u4:1000")
check(len(rows) == 1 and rows[0][0].startswith("b:"), "ROWS=1 none: one row, then the end")
rc, _, _ = sc.admin("reply", "CORE_CERT_GETINFO", "s:x", "ROWS=-1")
check(rc == 1, "ROWS takes a count")

# ---- groups ----------------------------------------------------------------------------------
rows = ucall(ANN, "CORE_GRPDAEMON_GETINFO", "l:;GROUPID=9;GROUPID=7;NAME=x")
want = [{"GROUPID": "7", "GRPDAEMON_HOSTID": str(GD), "GRPDAEMON_HOSTNAME": "127.0.0.1",
         "GRPDAEMON_PORT": str(gd_port)}]
check(rows and rows[0][0] == "i4:0" and props(rows[0][1])[1] == want,
      "CORE_GRPDAEMON_GETINFO with a list: the user's groups only: %s" % rows)
rows = ucall(ANN, "CORE_GRPDAEMON_GETINFO", "l:")
check(rows and rows[0][0] == "i4:0" and props(rows[0][1])[1] == [], "an empty list: %s" % rows)

GC = "l:NAME=Group of Annie,ADMINID=%d,PROFILE=2,PRIVACY=1,EMAIL=1,SUBSCRIPTION=1,COMMENT=c"
check(ucall(ANN, "GROUP_CREATE", GC % 4243) == [["i4:5", "s:Not your account"]],
      "GROUP_CREATE for another user refused")
rows = ucall(ANN, "GROUP_CREATE", GC % 4242)
check(len(rows) == 1 and rows[0][:2] == ["i4:0", "u4:10"], "GROUP_CREATE: %s" % rows)
rows = ucall(ANN, "CORE_GROUP_LIST")
check([g["GROUPID"] for g in props(rows[0][1])[1]] == ["7", "10"],
      "the new group in the user's list: %s" % rows)
rows = ucall(ANN, "CORE_GRPDAEMON_GETINFO", "l:;GROUPID=10")
check(rows and [e["GROUPID"] for e in props(rows[0][1])[1]] == ["10"],
      "the new group is served by the group role: %s" % rows)
rows = ucall(ANN, "GROUP_GETINFO", "u4:10", port=gd_port)
check(rows and rows[0][0] == "i4:0", "the user's host is a member of the new group: %s" % rows)

# ---- key information ---------------------------------------------------------------------------
REF = "ab" * 152
rows = ucall(ANN, "HOST_MODIFY", "u4:1000", "l:ENCRYPTKEY=%s,ENCRYPTREF=%s" % ("cd" * 16, REF))
check(len(rows) == 1 and len(rows[0]) == 2 and rows[0][0] == "i4:0" and
      rows[0][1].startswith("s:"), "HOST_MODIFY answers exactly (0, text): %s" % rows)
info = props(ucall(ANN, "HOST_GETINFO", "u4:1000")[0][1])[0]
check(info.get("ENCRYPTREF") == REF and info.get("ENCRYPTKEY") == "cd" * 16,
      "HOST_GETINFO gives ENCRYPTREF and ENCRYPTKEY back")
check(ucall(ANN, "HOST_MODIFY", "u4:502", "l:ENCRYPTREF=00")[0][0] == "i4:5",
      "HOST_MODIFY of another user's machine refused")

# ---- storage ---------------------------------------------------------------------------------
share = os.path.join(sc.root, "share")
SC = "l:GROUPID=%d,DESCRIPTION=d,HOSTID=%d,TOTALSPACE=1073741824,FSTYPEID=2,NAME=%s,PATH=%s"
for args, code in (((9, 1000), "i4:5"), ((7, 502), "i4:5"), ((77, 1000), "i4:5")):
    rows = ucall(ANN, "STORAGE_CREATE", SC % (args + ("n", share)))
    check(len(rows) == 1 and len(rows[0]) == 2 and rows[0][0] == code,
          "STORAGE_CREATE group %d host %d refused: %s" % (args + (rows,)))
rows = ucall(ANN, "STORAGE_CREATE", SC % (7, 1000, "default for group 'Family'", share))
check(len(rows) == 1 and len(rows[0]) == 2 and rows[0][0] == "i4:0",
      "STORAGE_CREATE: (0, text): %s" % rows)
rows = ucall(ANN, "STORAGE_CREATE", SC % (7, 1000, "again", share))
check(len(rows) == 1 and rows[0][:2] == ["i4:5", "i4:101"],
      "a second storage of the host in the group: (5, 101, text): %s" % rows)
db = sqlite3.connect(sc.db)
(sid, status, total, path), = db.execute(
    "SELECT id, status, totalspace, path FROM storages WHERE grp = 7 AND host = 1000")
(name,), = db.execute("SELECT name FROM storage_names WHERE storage = ?", (sid,))
(task,), = db.execute("SELECT id FROM tasks WHERE storage = ?", (sid,))
db.close()
check((status, total, path, name) == (1, 1073741824, share, "default for group 'Family'"),
      "the storage: STATUS 1, its space, path and name: %s" % ((status, total, path, name),))
shown = dict(line.split("=", 1) for line in sc.must("task", "show", task))
check(shown.get("TYPE") == "112" and shown.get("SERVICE") == "serv_mt" and
      shown.get("KIND") == "local" and shown.get("INITIATOR") == "1000",
      "the storage's local task: %s" % shown)

# The local task driven to the host's carewright, its certificate the one the main daemon made.
app = os.path.join(sc.root, "host1000")
sec = os.path.join(app, "security")
for sub in ("security", "conf", "temp", "log"):
    os.makedirs(os.path.join(app, sub), exist_ok=True)
for fname, text in (("client.pem", pem), ("ca_list.pem", open(sc.pki.ca_cert, "rb").read()),
                    ("dhparam.pem", open(os.path.join(sc.pki.dir, "dhparam.pem"), "rb").read()),
                    ("hostid", b"CLIENT_HOSTID=1000\n")):
    with open(os.path.join(sec, fname), "wb") as f:
        f.write(text)
env = {k: v for k, v in os.environ.items() if not k.startswith("PSESS")}
env.update(KELNODIR=app, YB_PROBE_LEVEL="0")
worker = subprocess.Popen([PROBE, "hand-worker", "0", "carewright", "7", "3", "--tls", sec],
                          env=env, stdout=subprocess.PIPE, text=True)
sc.procs.append(worker)
port = ready_port(worker.stdout.readline())
check(port is not None, "hand-worker ready")
r = subprocess.run([STANDIN, "drive", "task", str(task), "--port", str(port), "--security",
                    os.path.join(sc.app(GD), "security"), "--hostid", str(GD), "--db", sc.db],
                   capture_output=True, text=True, timeout=120)
check(r.returncode == 0 and r.stdout.strip() == "task %d done" % task,
      "standin drive task: %s %s" % (r.stdout, r.stderr))
rec = {}
out = subprocess.run([PROBE, "storage-get", str(sid)], env=env, capture_output=True, text=True)
for line in out.stdout.splitlines():
    k, _, val = line.partition(" ")
    rec[k] = val
check(rec.get("STATUS") == "2" and rec.get("PATH") == share and rec.get("GROUPID") == "7",
      "the host's storage record: %s" % rec)
check(os.path.isdir(os.path.join(share, "backup", "7", "%x" % sid)), "the storage's folder")
db = sqlite3.connect(sc.db)
check(db.execute("SELECT status FROM storages WHERE id = ?", (sid,)).fetchone() == (2,),
      "the storage is created (STATUS 2) once the host answered")
db.close()
shown = sc.must("task", "show", task)
check("STATE=done" in shown and any(x.startswith("ANSWER 1 DORV_STORAGEPATH_CREATE i4:0")
                                    for x in shown), "the task's answer: %s" % shown)
for args in (("task", "x", "--port", "1", "--security", sec, "--hostid", "1", "--db", sc.db),
             ("task", str(task), "--port", "1", "--security", sec, "--hostid", "1")):
    r = subprocess.run([STANDIN, "drive", *args], capture_output=True, text=True, timeout=30)
    check(r.returncode == 2, "drive %s: usage" % (args,))
r = subprocess.run([STANDIN, "drive", "task", "999", "--port", "1", "--security", sec,
                    "--hostid", "1", "--db", sc.db], capture_output=True, text=True, timeout=30)
check(r.returncode == 1, "drive task of no task: exit 1")

sys.exit(verdict())
