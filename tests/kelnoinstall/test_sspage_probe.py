"""`gui_probe page backup_backupmain_subscription` against the group daemon of a stand-in scene:
the friends' albums page lists the members of group 7 with their albums, shows the album and
member panes, the member card and the mail link, subscribes to an album, ends and changes a
subscription, and drops a reply that belongs to a group left. What the page sent is read with
`standin admin requests`, what it stored with `standin admin album show`."""

import os
import struct
import sys
import zlib

from kelnotest import check, verdict  # noqa: E402
from scene import Scene, props  # noqa: E402
from twscene import write_list  # noqa: E402
import instdrive  # noqa: E402
import pages  # noqa: E402

GD = 3007
PAGE = pages.subscription
ALICE, BOB, CAROL, DAVE = 4001, 4002, 4003, 4004
sc = Scene()
gd_port = sc.start("group", GD)


def png(width, height):
    """A PNG file of one colour."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    raw = b"".join(b"\0" + b"\x20\x60\xa0" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


photo = os.path.join(sc.root, "bob.png")
with open(photo, "wb") as f:
    f.write(png(140, 50))
for email, uid, extra in (("alice@example.org", ALICE, ["LOGIN=alice"]),
                          ("bob@example.org", BOB, ["LOGIN=bob", "PSEUDO=Bobby", "FIRSTNAME=Bob",
                                                    "LASTNAME=Stone", "PHOTO=@" + photo]),
                          ("x?cc=y@z", CAROL, ["LOGIN=carol", "FIRSTNAME=Carol", "LASTNAME=Li"]),
                          ("dave@example.org", DAVE, ["LOGIN=dave", "PRIVACY=1"])):
    sc.must("user", "add", email, "ID=%d" % uid, stdin="pw-%d\n" % uid)
    sc.must("user", "set", uid, *extra)
sc.must("host", "add", 501, "USER=alice@example.org")
sc.must("group", "add", 7, "NAME=Friends", "MEMBERS=501", "DEFAULT=501")
sc.must("group", "users", 7, ALICE, BOB, CAROL, DAVE)
sc.must("group", "add", 8, "NAME=Alone", "MEMBERS=501")
sc.must("group", "users", 8, ALICE)
holiday = sc.must("album", "add", 7, BOB, "NAME=Holiday", "NBFILES=10", "SIZE=4096",
                  "CREATE=1600000000", "UPDATE=1600086400")[0]
sea = sc.must("album", "add", 7, DAVE, "NAME=Sea", "NBFILES=10", "SIZE=10")[0]
sc.must("album", "subscriber", holiday, ALICE, "HOST=501", "ACTIVE=1", "AUTOSYNC=1",
        "TODOWNLOAD=3", "SDATE=1600100000")
app = sc.app(501)
sc.must("host", "install", 501, app)


# The page runs as the desktop user beside the root service's layout where users can be switched.
USER = instdrive.desktop_user(app)


def page(*steps, group=7):
    rc, lines = instdrive.page(sc.root, app, PAGE, "--hostid", "501", "--userid", str(ALICE),
                               "--groupid", str(group), "--nbusers", "4",
                               "--grpd", "127.0.0.1:%d:%d" % (gd_port, GD),
                               "--login", "alice@example.org", "--password-stdin", "watch:backup",
                               "waitfor:idle:60", *steps, "quit", stdin="pw-%d\n" % ALICE,
                               user=USER, timeout=300)
    out = [line.split("\t") for line in lines]
    if rc != 0:
        print("gui_probe page failed (%d): %s\n%s" % (rc, lines[-40:], instdrive.page.stderr[-3000:]))
    return rc, out

def lines(out, kind):
    return [l[1:] for l in out if l[0] == kind]


def cells(out, column):
    return {l[1]: l[3] for l in out if l[0] == "CELL" and l[2] == str(column)}


def short(name):
    """A widget's name without the page's prefix and its panel's: "pcb_active"."""
    name = name[len(PAGE) + 1:] if name.startswith(PAGE + "_") else name
    return name.split("_", 2)[2] if name.startswith("pp_") and name.count("_") >= 2 else name


def states(out):
    """Each page state step's lines as a dict: TITLE, CENTRAL, BAR, MASK, and ENABLED, CHECKED
    and TEXT by short name."""
    found = []
    for l in out:
        if l[0] == "TITLE":
            found.append({"TITLE": l[1], "ENABLED": {}, "CHECKED": {}, "TEXT": {}})
        elif found and l[0] in ("CENTRAL", "BAR", "MASK"):
            found[-1][l[0]] = ",".join(short(n) for n in l[1].split(","))
        elif found and l[0] in ("ENABLED", "CHECKED", "TEXT"):
            found[-1][l[0]][short(l[1])] = l[2]
    return found


def boxes(st):
    """The panels' check boxes of a state (the service bar's left out)."""
    return {k: v for k, v in st["CHECKED"].items() if k.startswith("pcb_")}


def requests(name):
    return [r[3:] for r in sc.requests(name)]


def shown_status(out):
    return [l[1] for l in lines(out, "STATUSLOG")]


# ---- the tree, the panes, the card, the mail link ------------------------------------------------
grab = os.path.join(instdrive.writable(sc.root, USER), "card.png")
rc, out = page("rows:~pvt_cpnts",
               "row:~pvt_cpnts:0/0", "waittext:~pl_mf_a_files:7 files downloaded on 10",
               "waittext:~pl_mf_a_status:subscribed", "waittext:~pl_mf_a_creation:13 Sep 2020 12:26 pm",
               "waittext:~pl_mf_a_modif:14 Sep 2020 12:26 pm",
               "waittext:~pl_mf_a_subscribed:14 Sep 2020 4:13 pm", "state:~ptb_subscribe", "menu:~pvt_cpnts",
               "row:~pvt_cpnts:3/0", "waittext:~pl_mf_a_files:10 files", "state:~ptb_subscribe",
               "menu:~pvt_cpnts",
               "row:~pvt_cpnts:3", "waittext:~pl_mf_u_name:This user does not grant access to his "
               "personal information in this group", "state:~pl_mf_u_email",
               "row:~pvt_cpnts:0", "waittext:~pl_mf_u_name:Bob Stone", "link:~pl_mf_u_email:0",
               "row:~pvt_cpnts:2", "link:~pl_mf_u_email:0",
               "tip:~pvt_cpnts:0", "waittext:ptt_member_pl_pseudo:Bobby",
               "grab:ptt_member_pl_image:" + grab, "tip:~pvt_cpnts:0.0",
               "row:~pvt_cpnts:3/0", "click:~ptb_refresh", "waitfor:idle:60", "current:~pvt_cpnts",
               "dclick:~pvt_cpnts:0", "waitfor:answered")
names, files = cells(out, 0), cells(out, 2)
check(rc == 0, "the first run ends well")
check([names.get(p) for p in ("0", "1", "2", "3")] ==
      ["Bobby  (1)", "alice  (Only collaborative albums)", "carol  (0)", "dave  (1)"],
      "members in LOGIN byte order: %s" % names)
icons = {l[1]: l[4] for l in out if l[0] == "CELL" and l[2] == "0" and "." not in l[1]}
check("disabled" in icons.get("2", "") and "disabled" not in icons.get("0", "x") and
      "disabled" not in icons.get("1", "x"), "carol alone is disabled: %s" % icons)
check((names.get("0.0"), files.get("0.0"), names.get("3.0"), files.get("3.0")) ==
      ("Holiday", "7/10", "Sea", "10 Files"), "album rows: %s %s" % (names, files))
st = lines(out, "STATE")
check([s[1] for s in st if s[0].endswith("ptb_subscribe")] == ["disabled", "enabled"],
      "Subscribe only on the readable album not subscribed: %s" % st)
check([s[2] for s in st if s[0].endswith("pl_mf_u_email")] == ["hidden"], "private: no mail line")
menus = [l[1] for l in lines(out, "MENU")]
check(menus == ["Album content,Manage subscription,Unsubscribe", "Album content,Subscribe"],
      "menus of a subscription here and of an album not subscribed: %s" % menus)
urls = [l[0] for l in lines(out, "URL")]
check(urls == ["mailto:bob@example.org?subject=Kelno%20album"],
      "bob's mail link encoded; carol's 'x?cc=y@z' opens nothing: %s" % urls)
tips = [l[1:] for l in lines(out, "TIP")]
check(tips == [["0", "ptt_member"], ["0.0", "-"]], "the card over bob's row only: %s" % tips)
shots = lines(out, "SHOT")
check(shots and shots[0][1] == "70x25", "bob's 140x50 photo shown at 70x25: %s" % shots)
check(lines(out, "CURRENT") == [[PAGE + "_pvt_cpnts", "3.0"]], "Refresh keeps Sea current: %s" % out[-8:])
lists = requests("ALBUM_LIST_PER_USER")
check(lists[-1:] == [["u4:%d" % ALICE, "u4:7", "u4:%d" % BOB]] and
      lists.count(["u4:%d" % ALICE, "u4:7"]) == 2,
      "two whole-group loads, then bob's albums alone on a double click: %s" % lists)

# ---- subscribing to Sea with the default folder -------------------------------------------------
rc, out = page("row:~pvt_cpnts:3/0", "click:~ptb_subscribe", "state", "click:~ptb_s_save",
               "waitfor:status:You have been correctly subscribed to the album", "state",
               "click:~ptb_sd_close", "waitfor:idle:60", "rows:~pvt_cpnts")
st = states(out)
check(rc == 0 and len(st) == 2, "the subscribe run ends well: %d states" % len(st))
if len(st) == 2:
    panel, done = st
    check(panel["TITLE"] == "Subscription to album 'Sea'" and panel["CENTRAL"] == "pp_subscribe" and
          panel["BAR"] == "ptb_s_cancel,ptb_s_save" and panel["MASK"] == "1",
          "the subscribe panel: %s" % {k: panel.get(k) for k in ("TITLE", "CENTRAL", "BAR", "MASK")})
    check(boxes(panel) == {"pcb_active": "1", "pcb_autosync": "1", "pcb_s_path": "1"},
          "boxes ticked, the collaborative one hidden: %s" % panel["CHECKED"])
    check(panel["ENABLED"].get("ple_s_path") == "0" and panel["ENABLED"].get("ppb_s_browse") == "0",
          "the default folder disables the field and Browse: %s" % panel["ENABLED"])
    check(done["CENTRAL"] == "pp_subscribedone" and done["BAR"] == "ptb_sd_close" and
          done["TITLE"] == "Subscription to album 'Sea'", "the done panel: %s" % done)
subs = requests("ALBUM_SUBSCRIBE")
want = {"ALBUMMGT_ALBUMID": sea, "ALBUMMGT_PATHNAME": "", "ALBUMMGT_ACTIVE": "1",
        "ALBUMMGT_AUTOSYNC": "1", "ALBUMMGT_HOSTID": "501"}
check(len(subs) == 1 and subs[0][0] == "u4:7" and props(subs[0][1]) == (want, []),
      "ALBUM_SUBSCRIBE: group 7 and the settings, no AGROUP: %s" % subs)
check(cells(out, 2).get("3.0") == "0/10", "Terminate reloads: Sea subscribed, 0/10 received: %s"
      % cells(out, 2))

# ---- changing Holiday, ending it with Delete, subscribing to it again with a folder ---------------
pics = os.path.join(sc.root, "data", "pics")
os.makedirs(pics)
sc.must("album", "subscriber", holiday, ALICE, "HOST=501", "ACTIVE=1", "AUTOSYNC=2",
        "TODOWNLOAD=12", "PATH=" + pics)
rc, out = page("row:~pvt_cpnts:0/0", "waittext:~pl_mf_a_files:10 files downloaded on 10",
               "rows:~pvt_cpnts", "action:~pac_manage", "state", "click:~pcb_m_active", "state",
               "click:~ptb_m_cancel",
               "key:~pvt_cpnts:Delete", "state", "click:~ptb_u_save",
               "waitfor:status:You have been correctly unsubscribed from the album",
               "waitfor:idle:60", "row:~pvt_cpnts:0/0", "click:~ptb_subscribe",
               "click:~pcb_s_path", "call:~ple_s_path:set_text:" + os.path.join(sc.root, "none"),
               "click:~ptb_s_save", "waitfor:status:Selected folder is invalid",
               "call:~ple_s_path:set_text:" + os.path.join(sc.root, "data") + "//pics",
               "click:~ptb_s_save", "waitfor:status:You have been correctly subscribed to the album")
check(rc == 0, "the second run ends well")
check(cells(out, 2).get("0.0") == "10/10", "12 to receive of 10: 10/10 %s" % cells(out, 2))
st = states(out)
if len(st) == 3:
    manage, changed, leave = st
    check(manage["TITLE"] == "Manage album subscription 'Holiday'" and
          boxes(manage) == {"pcb_m_active": "1", "pcb_m_autosync": "0", "pcb_m_path": "0"} and
          manage["TEXT"].get("ple_m_path") == pics and manage["ENABLED"].get("ptb_m_save") == "0",
          "the manage panel from the record, Save off: %s" % manage)
    check(changed["ENABLED"].get("ptb_m_save") == "1" and changed["CHECKED"]["pcb_m_active"] == "0",
          "a user change turns Save on: %s" % changed)
    check(leave["CENTRAL"] == "pp_unsubscribe" and leave["TITLE"] == "Unsubscription from album 'Holiday'",
          "Delete asks before ending: %s" % leave)
else:
    check(False, "three states: %s" % out[-20:])
check(requests("ALBUM_UNSUBSCRIBE") == [["u4:7", "u4:" + holiday, "u4:501"]],
      "ALBUM_UNSUBSCRIBE with the record's album and host: %s" % requests("ALBUM_UNSUBSCRIBE"))
check(requests("ALBUM_MODIFY_SUBSCRIPTION") == [], "Cancel sends nothing")
subs = requests("ALBUM_SUBSCRIBE")
check(len(subs) == 2 and props(subs[1][1])[0].get("ALBUMMGT_PATHNAME") == pics,
      "a missing folder sends nothing; '//' goes as one slash: %s" % subs)

# ---- a reply of the group left, a collaborative album, the viewer's hand-over ---------------------
team = sc.must("album", "add", 7, DAVE, "NAME=Team", "AGROUP=1", "NBFILES=1")[0]
sc.must("album", "rights", team, ALICE, 1, 1, 1)
sc.must("delay", "ALBUM_SUBSCRIBE", 1500)
nameless = os.path.join(sc.root, "nameless.lst")
write_list(nameless, {}, [{"ALBUM_ID": team}])
rc, out = page("row:~pvt_cpnts:3/1", "click:~ptb_subscribe", "state", "click:~ptb_s_save",
               "send:" + PAGE + ":10002", "waitfor:answered", "state", "click:~ptb_s_cancel",
               "hand:" + nameless, "state")
st = states(out)
check(rc == 0 and len(st) == 3, "the third run ends well: %d" % len(st))
if len(st) == 3:
    check(st[0]["CHECKED"].get("pcb_group") == "0", "collaborative and writable: the box shows, unticked")
    check(st[1]["CENTRAL"] == "pp_subscribe", "the reply of the group left shows no done panel")
    check(st[2]["TITLE"] == "Subscription to album 'Unknown name'", "a record without name: %s" % st[2])
check("You have been correctly subscribed to the album" not in shown_status(out),
      "and no message: %s" % shown_status(out))
subs = requests("ALBUM_SUBSCRIBE")
check(len(subs) == 3 and props(subs[2][1])[0].get("ALBUMMGT_AGROUP") == "2",
      "AGROUP 2 for the unticked box: %s" % subs[-1:])

# ---- alone, and a row without LOGIN ------------------------------------------------------------
rc, out = page("state:~pl_invite", "waitfor:rows:~pvt_cpnts:0", group=8)
check(rc == 0 and [l[1:] for l in lines(out, "STATE")] == [["enabled", "visible"]],
      "alone: the invitation shows: %s" % lines(out, "STATE"))
rows = os.path.join(sc.root, "rows.lst")
write_list(rows, {}, [{"USERID": 9, "LOGIN": "zed", "FIRSTNAME": "Z", "LASTNAME": "Z"},
                      {"USERID": 8, "FIRSTNAME": "N", "LASTNAME": "N"},
                      {"USERID": 7, "LOGIN": "amy", "FIRSTNAME": "A", "LASTNAME": "A"}])
sc.must("reply", "ALBUM_LIST_PER_USER", "i4:0", "l:@" + rows, "s:ok")
rc, out = page("rows:~pvt_cpnts")
check(rc == 0 and [cells(out, 0).get(p) for p in ("0", "1", "2")] == ["amy  (0)", "zed  (0)", None],
      "the row without LOGIN goes last and ends the rebuild: %s" % cells(out, 0))
sys.exit(verdict())
