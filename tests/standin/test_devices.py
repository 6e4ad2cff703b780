"""The group daemon's storage-device service for users logged in without a certificate: the
default catalogue, the user's device list, creation (model and type checked, absent options
the model's defaults, the attached host one of the user's), modification, removal, and the
attachment to the host of the connection header only when it is one of the user's; the
`standin admin device` commands."""

import subprocess
import sys

from kelnotest import check, verdict  # noqa: E402
from scene import Scene, props  # noqa: E402

sc = Scene()
GD = 3007
port = sc.start("group", GD)
sc.must("user", "add", "ann@example.org", "ID=11", stdin="pw-ann\n")
sc.must("user", "add", "bob@example.org", "ID=12", stdin="pw-bob\n")
sc.must("host", "add", 501, "USER=ann@example.org", "HOSTNAME=annbox")
sc.must("host", "add", 502, "USER=ann@example.org", "HOSTNAME=annlaptop")
sc.must("host", "add", 503, "USER=bob@example.org", "HOSTNAME=bobbox")
ANN, BOB = "ann@example.org:pw-ann", "bob@example.org:pw-bob"


def ucall(login, name, *args, header=501):
    """One transaction as a user (no certificate) whose packet headers name host `header`."""
    a = sc.call_args(port, "serv_transmaster", name, 501, GD, *args)
    i = a.index("--hostid")
    a[i:i + 2] = ["--no-cert", "--login", login, "--hostid", str(header)]
    r = subprocess.run(a, capture_output=True, text=True, timeout=90)
    return [line.split("\t") for line in r.stdout.splitlines()]


def elements(rows):
    if len(rows) != 1 or len(rows[0]) != 3 or rows[0][0] != "i4:0" or rows[0][2] != "s:ok":
        return None
    return props(rows[0][1])[1]


def show(dev):
    return dict(line.split("=", 1) for line in sc.must("device", "show", dev))


# ---- the default catalogue -------------------------------------------------------------------
types = elements(ucall(ANN, "DEV_CATEGORY_LIST"))
check([t["TYPE"] for t in types or []] == ["1", "2", "3", "4", "5"], "five types: %s" % types)
makers = elements(ucall(ANN, "DEV_MANUFACTURER_LIST"))
check([(m["MANUFACTURER"], m["TYPEID"]) for m in makers or []] ==
      [(str(i), str(i)) for i in range(1, 6)], "one manufacturer per type: %s" % makers)
models = elements(ucall(ANN, "DEV_MODEL_LIST"))
check(models and len(models) == 5 and all(m["DEVMODEL_PROTOCOL"] == "1" and
                                          m["DEVMODEL_MANUFACTURERID"] == m["DEVMODEL_ID"]
                                          for m in models), "five FTP models: %s" % models)
check(ucall(ANN, "DEV_MODEL_LIST", "u4:1") == [["i4:5", "s:DEV_MODEL_LIST takes no argument"]],
      "an argument too many is refused")

# ---- creation --------------------------------------------------------------------------------
rows = ucall(ANN, "DEV_CREATE", "u4:11",
             "l:HOSTNAME=nas,MODELID=2,TYPEID=2,ATTACHED_HOSTID=502,LOGIN=me,PORT=2121")
check(len(rows) == 1 and rows[0][0] == "i4:0" and rows[0][1].startswith("i4:"),
      "DEV_CREATE answers the new id: %s" % rows)
dev = rows[0][1][3:] if rows and len(rows[0]) == 3 else "0"
got = show(dev)
check(got.get("HOSTNAME") == "nas" and got.get("LOGIN") == "me" and got.get("PORT") == "2121"
      and got.get("IP") == "192.168.1.2" and got.get("PASSWD") == "***" and
      got.get("ATTACHED_HOSTID") == "502", "absent options are the model's, the password "
      "hidden: %s" % got)
REFUSALS = [
    ("l:HOSTNAME=x,MODELID=2,TYPEID=3", "The type does not match the model"),
    ("l:HOSTNAME=x,MODELID=99,TYPEID=2", "Unknown model"),
    ("l:HOSTNAME=x,MODELID=2,TYPEID=2,ATTACHED_HOSTID=503", "Unknown host"),
    ("l:MODELID=2,TYPEID=2", "The device needs a name"),
]
for rec, text in REFUSALS:
    check(ucall(ANN, "DEV_CREATE", "u4:11", rec) == [["i4:5", "s:" + text]],
          "DEV_CREATE %s refused: %s" % (rec, text))
check(ucall(ANN, "DEV_CREATE", "u4:12", "l:HOSTNAME=x,MODELID=2,TYPEID=2") ==
      [["i4:5", "s:Not your account"]], "another user's id refused")

# ---- the list, modification ------------------------------------------------------------------
devs = elements(ucall(ANN, "DEV_LIST_PER_USER", "u4:11"))
check(devs and len(devs) == 1 and devs[0]["DEVID"] == dev and devs[0]["TYPE"] == "2" and
      devs[0]["TITLE"] == "Hard disk" and devs[0]["ATTACHED_HOSTNAME"] == "annlaptop" and
      devs[0]["MODELID"] == "2" and devs[0]["PASSWD"] == "factory2", "the device list: %s" % devs)
check(elements(ucall(BOB, "DEV_LIST_PER_USER", "u4:12")) == [], "bob has none")
check(ucall(ANN, "DEV_MODIFY", "u4:" + dev, "l:HOSTNAME=big nas,LOGIN=root") ==
      [["i4:0", "i4:0", "s:ok"]], "DEV_MODIFY")
got = show(dev)
check(got["HOSTNAME"] == "big nas" and got["LOGIN"] == "root" and got["PORT"] == "2121",
      "present properties replace, absent ones stay: %s" % got)
check(ucall(BOB, "DEV_MODIFY", "u4:" + dev, "l:HOSTNAME=mine") ==
      [["i4:5", "s:Unknown device"]], "another user's device is not modified")

# ---- attachment ------------------------------------------------------------------------------
check(ucall(ANN, "DEV_ATTACH", "u4:" + dev, header=501) == [["i4:0", "i4:0", "s:ok"]],
      "attached to the header's host of the user's")
check(show(dev)["ATTACHED_HOSTID"] == "501", "attached to 501")
for header in (503, 0):
    check(ucall(ANN, "DEV_ATTACH", "u4:" + dev, header=header) == [["i4:5", "s:Unknown host"]],
          "header host %d refused" % header)
check(show(dev)["ATTACHED_HOSTID"] == "501", "still 501")
check(ucall(ANN, "DEV_DETACH", "u4:" + dev) == [["i4:0", "i4:0", "s:ok"]], "detached")
check("ATTACHED_HOSTID" not in show(dev), "no attachment left")
check(ucall(ANN, "DEV_DETACH", "u4:" + dev) == [["i4:5", "s:Not attached"]], "twice: refused")

# ---- removal, the admin commands -------------------------------------------------------------
check(ucall(BOB, "DEV_REMOVE", "u4:" + dev) == [["i4:5", "s:Unknown device"]],
      "another user's device is not removed")
check(ucall(ANN, "DEV_REMOVE", "u4:" + dev) == [["i4:0", "i4:0", "s:ok"]], "removed")
check(sc.admin("device", "show", dev)[0] == 1, "gone")
sc.must("device", "type", "add", 7, "Tape")
sc.must("device", "manufacturer", "add", 70, 7, "Reels")
sc.must("device", "model", "add", 700, 70, "R1", "LOGIN=op", "PROTOCOL=2")
d2 = sc.must("device", "add", "ann@example.org", "NAME=tape", "MODELID=700", "ATTACHED=502",
             "LOGIN=", "PASSWD=s3cret")[0]
got = show(d2)
check(got == {"DEVID": d2, "USER": "11", "HOSTNAME": "tape", "MODELID": "700",
              "ATTACHED_HOSTID": "502", "LOGIN": "", "PASSWD": "***"},
      "device add stores only the options given: %s" % got)
check(sc.admin("device", "add", "ann@example.org", "NAME=x", "MODELID=1", "COLOUR=red")[0] == 2,
      "an unknown setting is a usage error")
model = [m for m in elements(ucall(ANN, "DEV_MODEL_LIST")) if m["DEVMODEL_ID"] == "700"]
check(model == [{"DEVMODEL_ID": "700", "DEVMODEL_NAME": "R1", "DEVMODEL_MANUFACTURERID": "70",
                 "DEVMODEL_LOGIN": "op", "DEVMODEL_PROTOCOL": "2"}], "the new model: %s" % model)
sys.exit(verdict())
