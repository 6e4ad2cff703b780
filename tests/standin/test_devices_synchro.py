"""The group daemon's album synchronisation to devices for users logged in without a
certificate: DEV_ALBUM_SYNCHRO_LIST lists the user's devices with the pair of the album when
there is one; DEV_ALBUM_SYNCHRO_MODIFY adds and removes pairs, and refuses the whole list when
one element names a device of another user or one attached to a host other than the request's;
`standin admin device sync` makes a pair; `requests` shows the change list as sent."""

import subprocess
import sys

from kelnotest import check, verdict  # noqa: E402
from scene import Scene, props  # noqa: E402

sc = Scene()
GD = 3007
port = sc.start("group", GD)
ANN_ID, BOB_ID = 11, 12
sc.must("user", "add", "ann@example.org", "ID=%d" % ANN_ID, stdin="pw-ann\n")
sc.must("user", "add", "bob@example.org", "ID=%d" % BOB_ID, stdin="pw-bob\n")
sc.must("host", "add", 501, "USER=ann@example.org", "HOSTNAME=annbox")
sc.must("host", "add", 502, "USER=ann@example.org", "HOSTNAME=annlaptop")
sc.must("host", "add", 503, "USER=bob@example.org", "HOSTNAME=bobbox")
sc.must("group", "add", 7, "NAME=Friends", "MEMBERS=501,503", "DEFAULT=501")
sc.must("group", "users", 7, ANN_ID, BOB_ID)
sc.must("group", "add", 8, "NAME=Other", "MEMBERS=503", "DEFAULT=503")
sc.must("group", "users", 8, BOB_ID)
holiday = sc.must("album", "add", 7, BOB_ID, "NAME=Holiday")[0]
hidden = sc.must("album", "add", 7, BOB_ID, "NAME=Hidden")[0]
sc.must("album", "rights", hidden, ANN_ID, 2, 2, 2)
elsewhere = sc.must("album", "add", 8, BOB_ID, "NAME=Elsewhere")[0]
cam = sc.must("device", "add", ANN_ID, "NAME=cam", "MODELID=4", "ATTACHED=501")[0]
tab = sc.must("device", "add", ANN_ID, "NAME=tab", "MODELID=2", "ATTACHED=501")[0]
phone = sc.must("device", "add", ANN_ID, "NAME=phone", "MODELID=4", "ATTACHED=502")[0]
box = sc.must("device", "add", BOB_ID, "NAME=box", "MODELID=2", "ATTACHED=503")[0]
pair = sc.must("device", "sync", cam, holiday)[0]
ANN = "ann@example.org:pw-ann"


def ucall(name, *args, header=501, login=ANN):
    """One transaction as a user (no certificate) whose packet headers name host `header`."""
    a = sc.call_args(port, "serv_transmaster", name, 501, GD, *args)
    i = a.index("--hostid")
    a[i:i + 2] = ["--no-cert", "--login", login, "--hostid", str(header)]
    r = subprocess.run(a, capture_output=True, text=True, timeout=90)
    return [line.split("\t") for line in r.stdout.splitlines()]


def devices(album=holiday):
    rows = ucall("DEV_ALBUM_SYNCHRO_LIST", "u4:7", "u4:%d" % ANN_ID, "u4:" + album)
    if len(rows) != 1 or len(rows[0]) != 3 or rows[0][0] != "i4:0" or rows[0][2] != "s:ok":
        return rows
    return props(rows[0][1])[1]


def paired():
    """The names of the devices that receive Holiday."""
    return [d["HOSTNAME"] for d in devices() if "DEV_SYNCHRO_ID" in d]


# ---- the list --------------------------------------------------------------------------------
got = devices()
check(got == [
    {"HOSTID": cam, "HOSTNAME": "cam", "TITLE": "Media device", "TYPE": "4", "ATTACHED_HOSTID": "501",
     "ATTACHED_HOSTNAME": "annbox", "DEV_SYNCHRO_ID": pair},
    {"HOSTID": tab, "HOSTNAME": "tab", "TITLE": "Hard disk", "TYPE": "2", "ATTACHED_HOSTID": "501",
     "ATTACHED_HOSTNAME": "annbox"},
    {"HOSTID": phone, "HOSTNAME": "phone", "TITLE": "Media device", "TYPE": "4",
     "ATTACHED_HOSTID": "502", "ATTACHED_HOSTNAME": "annlaptop"}],
    "ann's three devices, cam paired to Holiday, bob's box left out: %s" % got)
LIST_REFUSALS = [
    (("u4:7", "u4:%d" % BOB_ID, "u4:" + holiday), "Not your account"),
    (("u4:7", "u4:%d" % ANN_ID, "u4:" + hidden), "Unknown album"),
    (("u4:7", "u4:%d" % ANN_ID, "u4:" + elsewhere), "Unknown album"),
    (("u4:8", "u4:%d" % ANN_ID, "u4:" + elsewhere), "Invalid user"),
    (("u4:7", "u4:%d" % ANN_ID), "DEV_ALBUM_SYNCHRO_LIST takes a group, a user and an album"),
]
for args, text in LIST_REFUSALS:
    rows = ucall("DEV_ALBUM_SYNCHRO_LIST", *args)
    check(rows == [["i4:5", "s:" + text]], "LIST %s refused with %r: %s" % (args, text, rows))

# ---- changes ---------------------------------------------------------------------------------


def change_list(*elements):
    groups = ["KELNODIR=/app,KELNO_DIR=/app"] + [",".join("%s=%s" % kv for kv in e.items())
                                                 for e in elements]
    return "l:" + ";".join(groups)


def add(dev, album=holiday):
    return {"HOSTID": dev, "DEV_SYNCHRO_REFID": album, "DEV_SYNCHRO_HOSTID": dev}


def remove(dev):
    return {"HOSTID": dev, "REMOVE": "1"}


def modify(*elements, header=501, user=ANN_ID, album=holiday):
    return ucall("DEV_ALBUM_SYNCHRO_MODIFY", "u4:%d" % user, "u4:" + album, change_list(*elements),
                 header=header)


SAVED = [["i4:0", "s:Synchronisation saved"]]
# Each refused list holds a valid change first: the whole list is refused, nothing changes.
MODIFY_REFUSALS = [
    ((remove(cam), add(phone)), {}, "Device %s is not attached to this host" % phone),
    ((remove(cam), add(box)), {}, "Not your device: %s" % box),
    ((add(tab), remove(cam)), {"header": 502}, "Device %s is not attached to this host" % tab),
    ((remove(cam), add(tab, album=hidden)), {}, "DEV_SYNCHRO_REFID is not the album"),
    ((remove(cam), {"HOSTID": tab}), {}, "Every element needs DEV_SYNCHRO_REFID or REMOVE 1"),
    ((remove(cam), {"DEV_SYNCHRO_REFID": holiday}), {}, "An element to add needs DEV_SYNCHRO_HOSTID"),
    ((remove(cam),), {"user": BOB_ID}, "Not your account"),
    ((remove(cam),), {"album": hidden}, "Unknown album"),
]
for elements, extra, text in MODIFY_REFUSALS:
    rows = modify(*elements, **extra)
    check(rows == [["i4:5", "s:" + text]], "MODIFY %s %s refused with %r: %s" % (elements, extra, text, rows))
check(paired() == ["cam"], "nothing changed by the refused lists: %s" % paired())

check(modify(remove(cam), add(tab)) == SAVED, "cam removed, tab added")
check(paired() == ["tab"], "tab receives Holiday, cam no more: %s" % paired())
check(modify() == SAVED and paired() == ["tab"], "an empty change list changes nothing")
check(modify(add(tab)) == SAVED and paired() == ["tab"], "adding a pair twice keeps one")

sent = [r[3:] for r in sc.requests("DEV_ALBUM_SYNCHRO_MODIFY")]
level, elems = props(sent[-1][2]) if sent else ({}, [])
check(level == {"KELNODIR": "/app", "KELNO_DIR": "/app"} and elems == [add(tab)],
      "requests shows the list-level properties and each element: %s" % sent[-1:])

# ---- standin admin device sync ---------------------------------------------------------------
rc, _, _ = sc.admin("device", "sync", cam)
check(rc == 2, "device sync needs a device and an album")
rc, _, err = sc.admin("device", "sync", "999", holiday)
check(rc == 1 and "no device" in err, "an unknown device: %s" % err)
check(sc.must("device", "sync", tab, holiday) == [devices()[1].get("DEV_SYNCHRO_ID")],
      "device sync of an existing pair prints its id")
sys.exit(verdict())
