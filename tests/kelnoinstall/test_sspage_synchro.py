"""`gui_probe page backup_backupmain_subscription` against the group daemon of a stand-in scene:
with the preference USE_DEVICES the friends' albums page has an album synchronised with the
user's devices. alice subscribed to bob's "Holiday" from this host (501); her devices are "cam"
(attached here, receiving Holiday), "tab" (attached here) and "phone" (attached to her host 502).
What the page sent is read with `standin admin requests`."""

import os
import sys

from kelnotest import check, verdict  # noqa: E402
from scene import Scene, props  # noqa: E402
from twscene import write_list  # noqa: E402
import instdrive  # noqa: E402
import pages  # noqa: E402

GD = 3007
PAGE = pages.subscription
ALBUMS = pages.creation
ALICE, BOB = 4001, 4002
SAVED = "You have been correctly modify album synchro"
sc = Scene()
gd_port = sc.start("group", GD)
sc.must("user", "add", "alice@example.org", "ID=%d" % ALICE, stdin="pw-%d\n" % ALICE)
sc.must("user", "set", ALICE, "LOGIN=alice")
sc.must("user", "add", "bob@example.org", "ID=%d" % BOB, stdin="pw-%d\n" % BOB)
sc.must("user", "set", BOB, "LOGIN=bob", "PSEUDO=Bobby")
sc.must("host", "add", 501, "USER=alice@example.org", "HOSTNAME=alicebox")
sc.must("host", "add", 502, "USER=alice@example.org", "HOSTNAME=alicelaptop")
sc.must("group", "add", 7, "NAME=Friends", "MEMBERS=501", "DEFAULT=501")
sc.must("group", "users", 7, ALICE, BOB)
holiday = sc.must("album", "add", 7, BOB, "NAME=Holiday", "NBFILES=10", "SIZE=4096")[0]
mine = sc.must("album", "add", 7, ALICE, "NAME=Mine", "NBFILES=1", "SIZE=10")[0]
sc.must("album", "subscriber", holiday, ALICE, "HOST=501", "ACTIVE=1", "AUTOSYNC=1")
cam = sc.must("device", "add", ALICE, "NAME=cam", "MODELID=4", "ATTACHED=501")[0]
tab = sc.must("device", "add", ALICE, "NAME=tab", "MODELID=2", "ATTACHED=501")[0]
phone = sc.must("device", "add", ALICE, "NAME=phone", "MODELID=4", "ATTACHED=502")[0]
sc.must("device", "sync", cam, holiday)
app = sc.app(501)
sc.must("host", "install", 501, app)
gui_conf = os.path.join(app, "conf", "gui.conf")


def use_devices(on):
    with open(gui_conf, "w") as f:
        f.write("USE_DEVICES=1\n" if on else "")


# The page runs as the desktop user beside the root service's layout where users can be switched.
USER = instdrive.desktop_user(app)


def page(*steps):
    rc, lines = instdrive.page(sc.root, app, PAGE, "--hostid", "501", "--userid", str(ALICE),
                               "--groupid", "7", "--nbusers", "2",
                               "--grpd", "127.0.0.1:%d:%d" % (gd_port, GD),
                               "--login", "alice@example.org", "--password-stdin", "watch:backup",
                               "waitfor:idle:60", *steps, "quit", stdin="pw-%d\n" % ALICE,
                               user=USER, timeout=300)
    return rc, [line.split("\t") for line in lines]

def lines(out, kind):
    return [l[1:] for l in out if l[0] == kind]


def short(name):
    return name[len(PAGE) + 1:] if name.startswith(PAGE + "_") else name


def states(out):
    """Each state step as a dict of TITLE, CENTRAL, BAR and MASK (short names)."""
    found = []
    for l in out:
        if l[0] == "TITLE":
            found.append({"TITLE": l[1]})
        elif found and l[0] in ("CENTRAL", "BAR", "MASK"):
            found[-1][l[0]] = ",".join(short(n) for n in l[1].split(","))
    return found


def devices(out):
    """Each rows step of the device tree: (name, check state, flags) per row."""
    found = []
    for l in out:
        if l[0] != "CELL" or l[2] != "0":
            continue
        if l[1] == "0" or not found:
            found.append([])
        found[-1].append((l[3], l[6], l[7]))
    return found


def requests(name):
    return [r[3:] for r in sc.requests(name)]


OPEN = ["row:~pvt_cpnts:0/0", "action:~pac_synchro", "waitfor:rows:~pvt_sy_devices:3:60"]

# ---- without USE_DEVICES: no synchronisation road -------------------------------------------
use_devices(False)
rc, out = page("row:~pvt_cpnts:0/0", "menu:~pvt_cpnts", "action:~pac_synchro")
check([l[1] for l in lines(out, "MENU")] == ["Album content,Manage subscription,Unsubscribe"],
      "the subscribed-here menu has three entries: %s" % lines(out, "MENU"))
check(rc != 0 and any(l[0] == "FAIL" and "no action" in l[2] for l in out),
      "no synchronisation action on the page: %s" % out[-3:])
check(requests("DEV_ALBUM_SYNCHRO_LIST") == [], "nothing asked of the devices")

# ---- the panel: title, request, rows, fields, grab; untick then tick cam sends nothing -------
use_devices(True)
grab = os.path.join(instdrive.writable(sc.root, USER), "synchro.png")
rc, out = page("row:~pvt_cpnts:0/0", "menu:~pvt_cpnts", "action:~pac_synchro",
               "waitfor:rows:~pvt_sy_devices:3:60", "state", "rows:~pvt_sy_devices", "devinfo",
               "grab:~pp_synchro:" + grab, "select:~pvt_sy_devices:1", "devinfo",
               "check:~pvt_sy_devices:0", "check:~pvt_sy_devices:0", "click:~ptb_sy_save",
               "state", "waitfor:status:" + SAVED)
check(rc == 0, "the panel run ends well: %s" % out[-5:])
check([l[1] for l in lines(out, "MENU")] ==
      ["Album content,Manage subscription,Unsubscribe,Synchronize with devices"],
      "USE_DEVICES adds the fourth entry: %s" % lines(out, "MENU"))
st = states(out)
check(len(st) == 2 and st[0] == {"TITLE": "Synchronizing album 'Holiday'", "CENTRAL": "pp_synchro",
                                 "BAR": "ptb_sy_cancel,ptb_sy_save", "MASK": "1"},
      "the synchro panel: %s" % st[:1])
check(len(st) == 2 and st[1]["CENTRAL"] == "pvt_cpnts" and st[1]["TITLE"] == "Albums of the group",
      "Save goes back to the default panel at once: %s" % st[1:])
rows = devices(out)
# Flags 0x71: tickable (attached here); 0x21: attached elsewhere, greyed.
check(rows == [[("cam", "2", "0x71"), ("tab", "0", "0x71"), ("phone", "0", "0x21")]],
      "cam ticked, phone not checkable: %s" % rows)
info = lines(out, "DEVINFO")
check(info == [["0", "cam", "Media device", "alicebox"], ["0", "tab", "Hard disk", "alicebox"]],
      "the first row's fields, then tab's: %s" % info)
shots = lines(out, "SHOT")
check(len(shots) == 1 and shots[0][0] == grab and os.path.getsize(grab) > 0,
      "the panel grabbed with its three rows: %s" % shots)
check(requests("DEV_ALBUM_SYNCHRO_LIST") == [["u4:7", "u4:%d" % ALICE, "u4:" + holiday]],
      "DEV_ALBUM_SYNCHRO_LIST group, user, album: %s" % requests("DEV_ALBUM_SYNCHRO_LIST"))
mods = requests("DEV_ALBUM_SYNCHRO_MODIFY")
check(len(mods) == 1 and mods[0][:2] == ["u4:%d" % ALICE, "u4:" + holiday] and
      props(mods[0][2]) == ({"KELNODIR": app, "KELNO_DIR": app}, []),
      "cam unticked and ticked again: a list without elements: %s" % mods)

# ---- untick cam, tick tab, Save; a second opening shows the change ---------------------------
rc, out = page(*OPEN, "check:~pvt_sy_devices:0", "check:~pvt_sy_devices:1", "click:~ptb_sy_save",
               "state", "waitfor:status:" + SAVED, "action:~pac_synchro",
               "waitfor:rows:~pvt_sy_devices:3:60", "rows:~pvt_sy_devices")
check(rc == 0, "the change run ends well: %s" % out[-5:])
back = [i for i, l in enumerate(out) if l[0] == "CENTRAL" and short(l[1]) == "pvt_cpnts"]
shown = [i for i, l in enumerate(out) if l[0] == "STATUS" and l[-1] == SAVED]
check(back and shown and back[0] < shown[0],
      "the default panel is back before the confirmation: %s %s" % (back, shown))
mods = requests("DEV_ALBUM_SYNCHRO_MODIFY")
level, elems = props(mods[-1][2]) if len(mods) == 2 else ({}, [])
check(level == {"KELNODIR": app, "KELNO_DIR": app} and
      [(e.get("HOSTNAME"), e.get("REMOVE"), e.get("DEV_SYNCHRO_REFID"), e.get("DEV_SYNCHRO_HOSTID"))
       for e in elems] == [("cam", "1", None, None), ("tab", None, holiday, tab)],
      "cam removed, tab added, in the rows' order: %s" % mods[-1:])
check(all(e.get("HOSTID") and e.get("ATTACHED_HOSTID") == "501" for e in elems),
      "each element a copy of its row: %s" % elems)
check(devices(out) == [[("cam", "0", "0x71"), ("tab", "2", "0x71"), ("phone", "0", "0x21")]],
      "a second opening shows tab ticked and cam not: %s" % devices(out))

# ---- the hand-over from "My albums": Save without change returns there, and so does Cancel ---
rc, out = page("send:%s:10001" % PAGE, "waitpage:" + ALBUMS, "waitfor:rows:%s_pvl_cpnts:1:60" % ALBUMS,
               "select:%s_pvl_cpnts:0" % ALBUMS, "action:%s_pac_synchro" % ALBUMS,
               "waitpage:" + PAGE, "state", "waitfor:rows:~pvt_sy_devices:3:60",
               "click:~ptb_sy_save", "waitpage:" + ALBUMS, "waitfor:status:" + SAVED,
               "waitfor:rows:%s_pvl_cpnts:1:60" % ALBUMS, "select:%s_pvl_cpnts:0" % ALBUMS,
               "action:%s_pac_synchro" % ALBUMS, "waitpage:" + PAGE, "click:~ptb_sy_cancel",
               "waitpage:" + ALBUMS)
check(rc == 0, "the hand-over run ends well: %s" % out[-5:])
st = states(out)
check(st[:1] == [{"TITLE": "Synchronizing album 'Mine'", "CENTRAL": "pp_synchro",
                  "BAR": "ptb_sy_cancel,ptb_sy_save", "MASK": "1"}],
      "My albums' album on the panel: %s" % st)
check([l[0] for l in lines(out, "PAGE")].count(ALBUMS) == 3,
      "back to My albums after Save and after Cancel: %s" % lines(out, "PAGE"))
lists = requests("DEV_ALBUM_SYNCHRO_LIST")
check(lists[-2:] == [["u4:7", "u4:%d" % ALICE, "u4:" + mine]] * 2, "the list of Mine: %s" % lists[-2:])
mods = requests("DEV_ALBUM_SYNCHRO_MODIFY")
check(len(mods) == 3 and mods[2][1] == "u4:" + mine and props(mods[2][2])[1] == [],
      "Save without change: a list without elements: %s" % mods[2:])

# ---- an album record without ALBUM_ID: titled, nothing asked, Save sends nothing -------------
nameless = os.path.join(sc.root, "noid.lst")
write_list(nameless, {}, [{"ALBUM_NAME": "No id"}])
asked = (len(requests("DEV_ALBUM_SYNCHRO_LIST")), len(requests("DEV_ALBUM_SYNCHRO_MODIFY")))
rc, out = page("synchro:" + nameless, "send:%s:10001" % PAGE, "waitpage:" + ALBUMS, "open",
               "waitpage:" + PAGE, "waitfor:idle:60", "state", "devinfo",
               "click:~ptb_sy_save", "waitfor:answered", "state")
st = states(out)
check(rc == 0 and len(st) == 2 and st[0]["TITLE"] == "Synchronizing album 'No id'" and
      st[0]["CENTRAL"] == "pp_synchro" and st[1]["CENTRAL"] == "pp_synchro",
      "the panel opens titled and stays after Save: %s" % st)
check(lines(out, "DEVINFO") == [["0", "", "", ""]], "no device loading: %s" % lines(out, "DEVINFO"))
check((len(requests("DEV_ALBUM_SYNCHRO_LIST")), len(requests("DEV_ALBUM_SYNCHRO_MODIFY"))) == asked,
      "nothing requested, nothing sent")

# ---- a change of group while the list is held; the "devices" link ---------------------------
# The view is read once the held list has been answered.
sc.must("delay", "DEV_ALBUM_SYNCHRO_LIST", 1500, "COUNT=1")
rc, out = page("row:~pvt_cpnts:0/0", "action:~pac_synchro", "devinfo", "send:%s:10002" % PAGE,
               "devinfo", "waitfor:answered", "rows:~pvt_sy_devices", "devinfo",
               "link:~pp_synchro_intro:0", ("waitpage:" + pages.device))
check(rc == 0, "the group change run ends well: %s" % out[-5:])
check([l[0] for l in lines(out, "DEVINFO")] == ["1", "0", "0"],
      "loading, stopped by the change of group: %s" % lines(out, "DEVINFO"))
check(devices(out) == [] and len(requests("DEV_ALBUM_SYNCHRO_LIST")) == asked[0] + 1,
      "the late list is not taken: %s" % devices(out))
check(lines(out, "PAGE")[-1:] == [[pages.device]],
      "the devices link opens My devices: %s" % lines(out, "PAGE"))

# ---- a device list of the wrong shape: only logged, the animation stopped -------------------
sc.must("reply", "DEV_ALBUM_SYNCHRO_LIST", "i4:0", "s:ok", "COUNT=1")
rc, out = page("row:~pvt_cpnts:0/0", "action:~pac_synchro", "waitfor:idle:60", "devinfo",
               "rows:~pvt_sy_devices", "state")
check(rc == 0 and lines(out, "DEVINFO")[:1] == [["0", "", "", ""]] and devices(out) == [] and
      states(out)[-1:] and states(out)[-1]["CENTRAL"] == "pp_synchro",
      "a list reply (0, text) shows no rows and the panel stays: %s" % out[-12:])
check(not [l for l in out if l[0] == "STATUS" and l[-1] == "ok"], "and its text is not shown")
sys.exit(verdict())
