"""The stand-in group daemon, rendezvous server and main daemon over TLS with a PKI made at
test time: every transaction by `yb_probe trans-call`, with its refusals (unknown, removed and
unavailable hosts, another host's id, peer registration first, a task not given to the host,
injected failures), the request log of `standin admin requests`, and `standin admin host
install`."""

import os
import re
import subprocess
import sys

from kelnotest import check, verdict  # noqa: E402
from scene import Scene, props  # noqa: E402

sc = Scene()
GD, RV, MAIN = 901, 902, 900

# Five admin lines make two hosts, a group, a storage and a backup.
sc.must("host", "add", 501, "USER=ann@example.org", "NP=264", "LP1=3", "LP2=4", "CYCLE=2")
sc.must("host", "add", 502)
sc.must("group", "add", 7, "NAME=Seven", "MEMBERS=501,502", "DEFAULT=501")
sc.must("storage", "add", 11, 7, 502, "PATH=" + os.path.join(sc.root, "store502"),
        "TOTALSPACE=950")
backup = sc.must("task", "backup", 7, "501:" + os.path.join(sc.root, "data"), 11)
check(len(backup) == 1 and backup[0].isdigit(), "task backup prints the task id: %s" % backup)
task = backup[0]
sc.must("host", "add", 503, "STATE=removed")
sc.must("host", "add", 504, "STATE=unavailable")
sc.must("host", "add", 505)
sc.must("group", "add", 8, "NAME=Eight", "MEMBERS=504,505,502")
sc.must("user", "add", "ann@example.org", stdin="secret\n")

# Usage and refusals of the admin program itself.
for args, want in [(("host", "add", 501), 1), (("host", "set", 999, "NP=1"), 1),
                   (("host", "set", 501, "COLOUR=red"), 1), (("host", "set", 501, "STATE=gone"), 1),
                   (("storage", "add", 12, 7, 505, "PATH=/x", "TOTALSPACE=5"), 1),
                   (("task", "copy", 7), 2), (("frobnicate",), 2)]:
    rc, _, _ = sc.admin(*args)
    check(rc == want, "admin %s exits %d (got %d)" % (" ".join(map(str, args)), want, rc))
mode = os.stat(sc.db).st_mode & 0o777
check(mode == 0o600, "database mode 0600 (%o)" % mode)

main_port = sc.start("main", MAIN)
gd_port = sc.start("group", GD)
rv_port = sc.start("rendezvous", RV)


def gd(name, host, *args):
    return sc.call(gd_port, "serv_transmaster", name, host, GD, *args)


def rv(name, host, *args):
    return sc.call(rv_port, "serv_rdvs_connected", name, host, RV, *args)


# ---- group daemon ------------------------------------------------------------------------
check(gd("HOST_LOGIN", 501, "u4:501", "s:1.2.4") == [["i4:0", "i4:3", "i4:4", "i2:264", "s:Logged in"]],
      "HOST_LOGIN gives LP1, LP2, NP")
check(gd("HOST_LOGIN", 502, "u4:502", "s:1.2.4")[0][:4] == ["i4:0", "i4:0", "i4:0", "i2:-1"],
      "HOST_LOGIN of a host without settings: NP 0xFFFF")
for host, want in [(503, "i4:103"), (506, "i4:101")]:
    if host == 506:
        sc.app(506)
    rows = gd("HOST_LOGIN", host, "u4:%d" % host, "s:1.2.4")
    check(len(rows) == 1 and rows[0][:2] == [want, "i4:0"] and len(rows[0]) == 3,
          "HOST_LOGIN of host %d refused with %s: %s" % (host, want, rows))
rows = gd("HOST_LOGIN", 501, "u4:502", "s:1.2.4")
check(rows and rows[0][0] == "i4:5" and len(rows[0]) == 3, "HOST_LOGIN with another host's id: %s" % rows)
check(gd("HOST_NOP", 501) == [["i4:0", "s:NOP"]], "HOST_NOP")
check(gd("HOST_LOGOUT", 501, "u4:501")[0][0] == "i4:0", "HOST_LOGOUT")
check(gd("HOST_LOGOUT", 501, "u4:502")[0][0] == "i4:5", "HOST_LOGOUT for another host")
rows = gd("RDVS_GETINFO", 501, "u4:501")
check(rows and rows[0][:4] == ["i4:0", "u4:%d" % RV, "s:127.0.0.1", "u4:%d" % rv_port],
      "RDVS_GETINFO gives the rendezvous role's endpoint: %s" % rows)

rows = gd("STORAGE_LIST", 502, "u4:0", "u4:502", "u4:7")
check(rows and rows[0][0] == "i4:0", "STORAGE_LIST answered: %s" % rows)
if rows and rows[0][0] == "i4:0":
    _, elems = props(rows[0][1])
    check(len(elems) == 1 and elems[0]["STORAGEID"] == "11" and elems[0]["TOTALSPACE"] == "950"
          and elems[0]["USEDSPACE"] == "0" and elems[0]["STATUS"] == "2",
          "STORAGE_LIST: the host's storage: %s" % elems)
check(gd("STORAGE_LIST", 502, "u4:0", "u4:501", "u4:7")[0][0] == "i4:5",
      "STORAGE_LIST of another host refused")
check(gd("STORAGE_MODIFY", 502, "u4:11", "l:USEDSPACE=45,FULL=1")[0][0] == "i4:0", "STORAGE_MODIFY")
_, elems = props(gd("STORAGE_LIST", 502, "u4:0", "u4:502", "u4:7")[0][1])
check(elems[0]["USEDSPACE"] == "45" and elems[0]["FULL"] == "1", "STORAGE_MODIFY stored: %s" % elems)
for label, host, args in [("another host's storage", 501, ("u4:11", "l:USEDSPACE=1")),
                          ("a figure that is no number", 502, ("u4:11", "l:USEDSPACE=1x"))]:
    check(gd("STORAGE_MODIFY", host, *args)[0][0] == "i4:5", "STORAGE_MODIFY refused: " + label)
sc.must("storage", "set", 11, "USEDSPACE=0", "FULL=0")

rows = gd("TASK_LIST", 501, "u4:501")
check(rows and rows[0][0] == "i4:0", "TASK_LIST answered: %s" % rows)
lp, elems = props(rows[0][1])
check(lp == {"GROUPID": "7", "LP1": "3", "LP2": "4", "NP": "264"}, "TASK_LIST header: %s" % lp)
check(len(elems) == 1 and elems[0]["TASKID"] == task and elems[0]["TYPE"] == "1" and
      elems[0]["MODE_SERVER"] == "0" and 0 < int(elems[0]["TICKET"]) < 2 ** 31,
      "TASK_LIST: the backup for its initiator: %s" % elems)
ticket = elems[0]["TICKET"]
_, elems = props(gd("TASK_LIST", 502, "u4:502")[0][1])
check([e["MODE_SERVER"] for e in elems] == ["1"] and elems[0]["TICKET"] == ticket,
      "TASK_LIST: the backup for its server host: %s" % elems)
check(gd("TASK_LIST", 504, "u4:504") == [["i4:5", "i4:101", "s:Host is not available"]],
      "TASK_LIST refuses an unavailable host with 101")
check(gd("TASK_LIST", 501, "u4:502")[0][0] == "i4:5", "TASK_LIST for another host refused")

# Injected failures: once, or for one host only.
sc.must("fail", "HOST_NOP", 5)
sc.must("fail", "TASK_LIST", 5, 15, "HOST=502", "COUNT=2")
check(gd("HOST_NOP", 501) == [["i4:5", "s:Injected failure"]], "injected HOST_NOP failure")
check(gd("HOST_NOP", 501) == [["i4:0", "s:NOP"]], "an injected failure is used once")
check(gd("TASK_LIST", 501, "u4:501")[0][0] == "i4:0", "a failure for host 502 leaves 501")
for _ in range(2):
    check(gd("TASK_LIST", 502, "u4:502") == [["i4:5", "i4:15", "s:Injected failure"]],
          "injected TASK_LIST failure for 502")
check(gd("TASK_LIST", 502, "u4:502")[0][0] == "i4:0", "COUNT=2 used up")

# ---- rendezvous server -------------------------------------------------------------------
check(rv("RDVS_TASK_TOEXEC", 501, "u4:7", "u4:501", "i4:%d" % 0x0101003E) ==
      [["i4:5", "i4:101", "s:Register as peer first"]], "TOEXEC before the peer registration")
check(rv("RDVS_PEER_REGISTER", 501, "u4:7", "u4:502", "i4:1", "i4:3", "i2:264")[0][0] == "i4:5",
      "PEER_REGISTER for another host refused")
check(rv("RDVS_PEER_REGISTER", 505, "u4:7", "u4:505", "i4:1", "i4:3", "i2:264")[0][0] == "i4:5",
      "PEER_REGISTER in a group the host is not in refused")
for host in (501, 502):
    check(rv("RDVS_PEER_REGISTER", host, "u4:7", "u4:%d" % host, "i4:%d" % 0x0101003E, "i4:3",
             "i2:264") == [["i4:0", "s:Peer registered"]], "PEER_REGISTER %d" % host)
rows = rv("RDVS_TASK_TOEXEC", 501, "u4:7", "u4:501", "i4:%d" % 0x0101003E)
check(rows == [["i4:0", "i4:2", "l:", "s:Tasks to run"]],
      "no task before both hosts registered it; cycle = CYCLE: %s" % rows)
check(rv("RDVS_TASK_REGISTER", 501, "u4:7", "u4:501", "l:GROUPID=7;TASKID=%s,TYPE=1" % task)
      == [["i4:0", "s:Tasks registered"]], "TASK_REGISTER 501")
rows = rv("RDVS_TASK_TOEXEC", 501, "u4:7", "u4:501", "i4:%d" % 0x0101003E)
check(rows and rows[0][2] == "l:", "still nothing while the server host has not registered")
rv("RDVS_TASK_REGISTER", 502, "u4:7", "u4:502", "l:GROUPID=7;TASKID=%s,TYPE=1" % task)
rows = rv("RDVS_TASK_TOEXEC", 501, "u4:7", "u4:501", "i4:%d" % 0x0101003E)
check(rows and rows[0][:2] == ["i4:0", "i4:2"] and rows[0][2] == "l:",
      "the initiator waits while the server host has not taken the task: %s" % rows)
# The server host: PROVIDE_BKP and a server slot are needed.
for label, p in [("no PROVIDE_BKP", 0x0101003C), ("no server slot", 0x0100003E)]:
    _, elems = props(rv("RDVS_TASK_TOEXEC", 502, "u4:7", "u4:502", "i4:%d" % p)[0][2])
    check(elems == [], "TOEXEC withholds the server task: " + label)
_, elems = props(rv("RDVS_TASK_TOEXEC", 501, "u4:7", "u4:501", "i4:%d" % 0x0101003E)[0][2])
check(elems == [], "the initiator still waits while the server host has no slot")
rows = rv("RDVS_TASK_TOEXEC", 502, "u4:7", "u4:502", "i4:%d" % 0x0101003E)
_, elems = props(rows[0][2])
check(rows[0][1] == "i4:-1" and [e["MODE_SERVER"] for e in elems] == ["1"],
      "TOEXEC hands the server host its task (mode 1, cycle -1): %s" % rows)
rows = rv("RDVS_TASK_TOEXEC", 501, "u4:7", "u4:501", "i4:%d" % 0x0101003E)
check(rows and rows[0][:2] == ["i4:0", "i4:2"], "TOEXEC answered: %s" % rows)
_, elems = props(rows[0][2])
check(elems == [{"TASKID": task, "MODE_SERVER": "0", "TYPE": "1", "GROUPID": "7", "TICKET": ticket}],
      "TOEXEC hands the initiator its task once the server host took it: %s" % elems)
_, elems = props(rv("RDVS_TASK_TOEXEC", 501, "u4:7", "u4:501", "i4:%d" % 0x0101003E)[0][2])
check(elems == [], "a task is handed once")
check(rv("RDVS_TASK_REJECT", 501, "u4:7", "u4:501", "u4:999", "u4:1")[0][0] == "i4:5",
      "REJECT of a task not given to the host refused")
check(rv("RDVS_TASK_REJECT", 502, "u4:7", "u4:502", "u4:%s" % task, "u4:1")[0][0] == "i4:0",
      "REJECT")
_, elems = props(rv("RDVS_TASK_TOEXEC", 502, "u4:7", "u4:502", "i4:%d" % 0x0101003E)[0][2])
check([e["TASKID"] for e in elems] == [task], "a rejected task is handed again")
for name in ("RDVS_TASK_RUNNING", "RDVS_TASK_CANCEL"):
    check(rv(name, 501, "u4:7", "u4:501", "u4:%s" % task)[0][0] == "i4:0", name)
    check(rv(name, 505, "u4:8", "u4:505", "u4:%s" % task)[0][0] == "i4:5",
          name + " for a task not given to the host")

# ---- main daemon -------------------------------------------------------------------------
rows = sc.call(main_port, "serv_transcore", "CORE_GROUP_LIST", 502, MAIN)
_, elems = props(rows[0][1])
check(rows[0][0] == "i4:0" and elems == [{"GROUPID": "7", "GROUP_NAME": "Seven"},
                                        {"GROUPID": "8", "GROUP_NAME": "Eight"}],
      "CORE_GROUP_LIST of a host: %s" % rows)
_, elems = props(sc.call(main_port, "serv_transcore", "CORE_GROUP_LIST", 501, MAIN)[0][1])
check(elems == [{"GROUPID": "7", "GROUP_NAME": "Seven", "DEFAULT": "1"}],
      "CORE_GROUP_LIST marks the default: %s" % elems)
# A user logs in without a certificate (TLS client, the login check): the groups of the user's
# hosts, 501 (default group 7) and 505 (group 8).
sc.must("host", "set", 505, "USER=ann@example.org")


def user_call(login):
    args = sc.call_args(main_port, "serv_transcore", "CORE_GROUP_LIST", 501, MAIN)
    args[args.index("--hostid"):args.index("--hostid") + 2] = ["--no-cert"] + (
        ["--login", login] if login else [])
    r = subprocess.run(args, capture_output=True, text=True, timeout=90)
    return r.returncode, [line.split("\t") for line in r.stdout.splitlines()]


rc, rows = user_call("ann@example.org:secret")
_, elems = props(rows[0][1]) if rc == 0 and rows and rows[0][0] == "i4:0" else (None, [])
check(elems == [{"GROUPID": "7", "GROUP_NAME": "Seven", "DEFAULT": "1"},
                {"GROUPID": "8", "GROUP_NAME": "Eight"}],
      "CORE_GROUP_LIST of a user: %s" % rows)
for login in ("ann@example.org:wrong", "bob@example.org:secret", None):
    rc, rows = user_call(login)
    check(rows == [["i4:4", "s:Bad login"]], "no certificate, login %s: refused: %s" % (login, rows))
rows = sc.call(main_port, "serv_transcore", "CORE_GRPDAEMON_GETINFO", 501, MAIN, "u4:7")
_, elems = props(rows[0][1]) if rows and rows[0][0] == "i4:0" else (None, [])
check(elems == [{"GROUPID": "7", "GRPDAEMON_HOSTID": str(GD), "GRPDAEMON_HOSTNAME": "127.0.0.1",
                 "GRPDAEMON_PORT": str(gd_port)}], "GRPDAEMON_GETINFO from the database: %s" % rows)
check(sc.call(main_port, "serv_transcore", "CORE_GRPDAEMON_GETINFO", 501, MAIN, "u4:8") ==
      [["i4:5", "i4:4", "s:Invalid group"]], "GRPDAEMON_GETINFO for a group the host is not in")

# ---- request log -------------------------------------------------------------------------
reqs = sc.requests("HOST_LOGIN")
check(reqs[0][1:] == ["HOST_LOGIN", "501", "u4:501", "s:1.2.4"], "request line: %s" % reqs[:1])
check([r[2] for r in reqs] == ["501", "502", "503", "506", "501"], "certificate host ids: %s" % reqs)
reg = sc.requests("RDVS_TASK_REGISTER")
check(reg[0][3:] == ["u4:7", "u4:501", "l:GROUPID=7;TASKID=%s,TYPE=1" % task], "list argument: %s" % reg)
seqs = [int(r[0]) for r in sc.requests()]
check(seqs == sorted(seqs) and len(seqs) > 40, "one line per request, in order")

# ---- host install ------------------------------------------------------------------------
app = os.path.join(sc.root, "installed501")
sc.must("host", "install", 501, app)
read = lambda p: open(os.path.join(app, p)).read()  # noqa: E731
check(read("security/hostid") == "CLIENT_HOSTID=501\n", "hostid file")
check("127.0.0.1" in read("security/groupid.7") and str(gd_port) in read("security/groupid.7"),
      "group-daemon cache")
check("DAEMON_PORT=%d" % main_port in read("security/daemon"), "main daemon file")
check(read("conf/user.conf") == "LOCAL_IP_ADDRESS 127.0.0.1\n", "user.conf")
app2 = os.path.join(sc.root, "installed502")
sc.must("host", "install", 502, app2)
check(os.path.isdir(os.path.join(sc.root, "store502", "backup", "7", "b")), "storage folder")
check(os.path.getsize(os.path.join(app2, "conf", "storage.inf")) > 0
      if os.path.exists(os.path.join(app2, "conf", "storage.inf")) else False, "storage.inf written")

# `storage set`: the names its usage prints are the ones its refusal of another name gives, and
# each of them is taken.
rc, _, usage = sc.admin("storage", "set", 11)
named = re.search(r"storage set ID NAME=VALUE\.\.\.\s+\(([^)]*)\)", usage)
rc2, _, refusal = sc.admin("storage", "set", 11, "NO_SUCH=1")
check(rc == 2 and named and rc2 == 1 and refusal.rstrip().endswith(named.group(1)),
      "storage set: usage and refusal name the same settings:\n%s%s" % (usage, refusal))
for name in named.group(1).split(", ") if named else []:
    check(sc.admin("storage", "set", 11, name + "=1")[0] == 0, "storage set takes " + name)

sys.exit(verdict())
