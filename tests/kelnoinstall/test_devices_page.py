"""The "My devices" page (gui_probe page backup_backupmain_device) against the stand-in group
daemon: the reference lists that enable its controls, the device list and its context menus,
attachment and detachment, the two modification panels and the DEV_MODIFY they send, stale
replies after a change of group, malformed replies, the password kept out of the screen and
the logs, and the page's ways out."""

import sys

from kelnotest import check, verdict  # noqa: E402
from devpage import DevicePage, ANN, PAGE, LOADED, READY, sent, record, lines  # noqa: E402
import pages  # noqa: E402

NAS_PW, FTP_PW = "nas-Secret-41", "factory5"
dp = DevicePage()
sc = dp.sc
page = dp.run
LOG = dp.logs
# The page has handled the reply of every request it made, and the replies of the requests
# those replies made it send (a list reloaded after a change): what a reply would change has
# changed, what it must not change has had its chance.
ANSWERED = "waitfor:answered"
# The first step runs before the page's opening events (queued after it) are handled; a step
# after it runs once they are, the device list asked for.
OPENED = "waitpage:" + PAGE

# ---- no device; the lists enable the controls; a refused list is asked for again --------------
sc.must("delay", "DEV_MODEL_LIST", 1500, "COUNT=1")
rc, out, reqs = page("state:~ptb_new", "state:~ptb_modify", "menu:~pvl_cpnts", READY,
                     "state:~ptb_new", "state:~ptb_modify", "quit")
states = lines(out, "STATE")
# New waits for the model list; Modify needs a device besides, which there is none of.
check(rc == 0 and [s[1] for s in states] == ["disabled", "disabled", "enabled", "disabled"],
      "New waits for the model list, Modify for a device: %s %s" % (rc, out))
check(sorted(n for n, _ in reqs if n.startswith("DEV_")) ==
      ["DEV_CATEGORY_LIST", "DEV_LIST_PER_USER", "DEV_MANUFACTURER_LIST", "DEV_MODEL_LIST"],
      "one request of each list: %s" % reqs)
check(sent(reqs, "DEV_LIST_PER_USER") == ["u4:11"], "the user's list asked for")

sc.must("reply", "DEV_CATEGORY_LIST", "i4:5", "s:No types today", "COUNT=1")
rc, out, reqs = page("waitfor:status:No types today", ANSWERED, "state:~ptb_new",
                     "open:" + PAGE, READY, "quit")
check(rc == 0 and lines(out, "STATE")[0][1] == "disabled",
      "a refused type list shows the server's text, New stays disabled: %s" % out)
check([n for n, _ in reqs if n in ("DEV_CATEGORY_LIST", "DEV_MANUFACTURER_LIST",
                                   "DEV_MODEL_LIST")].count("DEV_CATEGORY_LIST") == 2 and
      len(sent(reqs, "DEV_MODEL_LIST")) == 1, "the next opening asks only for the missing list: "
      "%s" % reqs)

# ---- two devices: menus by attachment; attach and detach --------------------------------------
nas = sc.must("device", "add", ANN, "NAME=nas", "MODELID=2", "ATTACHED=501", "LOGIN=",
              "PASSWD=" + NAS_PW)[0]
ftp = sc.must("device", "add", ANN, "NAME=ftpbox", "MODELID=5", "ATTACHED=502")[0]
rc, out, reqs = page(LOADED % 2, READY, "state:~ptb_modify", "row:~pvl_cpnts:0", "menu:~pvl_cpnts",
                     "row:~pvl_cpnts:1", "menu:~pvl_cpnts", "quit")
check(lines(out, "STATE")[:1] == [["~ptb_modify", "enabled", "visible"]],
      "with a device in view, Modify is enabled: %s" % lines(out, "STATE"))
check([m[1] for m in lines(out, "MENU")] ==
      ["Modify device,Detach from local machine,Delete device",
       "Modify device,Attach to local machine,Delete device"],
      "detach menu for 501, attach menu for 502: %s" % out)

rc, out, reqs = page(LOADED % 2, READY, "row:~pvl_cpnts:1", "action:~pac_attach", ANSWERED,
                     LOADED % 2, "row:~pvl_cpnts:1", "menu:~pvl_cpnts", "quit")
check(sent(reqs, "DEV_ATTACH") == ["u4:" + ftp], "DEV_ATTACH names the device: %s" % reqs)
shown = dict(line.split("=", 1) for line in sc.must("device", "show", ftp))
check(shown.get("ATTACHED_HOSTID") == "501", "attached to this host: %s" % shown)
check(len(sent(reqs, "DEV_LIST_PER_USER")) == 2 and
      lines(out, "MENU")[-1][1].endswith("Detach from local machine,Delete device"),
      "the list reloaded, the device now detachable: %s" % out)

sc.must("fail", "DEV_ATTACH", 5)
sc.must("fail", "DEV_DETACH", 5)
rc, out, reqs = page(LOADED % 2, "action:~pac_attach", "waitfor:status:Attachment failed",
                     "action:~pac_detach", "waitfor:status:Device detach failed", "quit")
check(rc == 0, "refusals: Attachment failed, Device detach failed: %s" % out)

rc, out, reqs = page(LOADED % 2, "row:~pvl_cpnts:1", "action:~pac_detach", ANSWERED,
                     LOADED % 2, "quit")
check(sent(reqs, "DEV_DETACH") == ["u4:" + ftp] and "ATTACHED_HOSTID" not in
      "".join(sc.must("device", "show", ftp)), "detached: %s" % reqs)

# The services and the other tab open their pages.
rc, out, reqs = page("open:" + PAGE, LOADED % 2, "click:~protect",
                     ("waitpage:" + pages.browse), "open:" + PAGE, "click:~sharing",
                     ("waitpage:" + pages.subscription), "open:" + PAGE,
                     "click:~plb_bt1", ("waitpage:" + pages.account), "quit")
check(rc == 0, "the services and the other tab open their pages: %s" % out)

# ---- modification -------------------------------------------------------------------------------
BASE = [LOADED % 2, READY, "row:~pvl_cpnts:0", "dclick:~pvl_cpnts:0",
        "waittext:~ple_mb_name:nas", "waittext:~pco_mb_manufacturer:Maker 2",
        "waittext:~pco_mb_model:Model 2"]
rc, out, reqs = page(*BASE, "state:~ptb_mb_save", "state:~pco_mb_type",
                     "type:~ple_mb_name:X", "state:~ptb_mb_save", "click:~ptb_mb_save",
                     ANSWERED, LOADED % 2, "quit")
states = [s[1] for s in lines(out, "STATE")]
check(rc == 0 and states == ["disabled", "disabled", "enabled"],
      "Save waits for a change, the type is fixed: %s" % out)
mods = sent(reqs, "DEV_MODIFY")
check(len(mods) == 1 and mods[0].startswith("u4:%s\t" % nas) and
      record(mods[0]) == {"HOSTNAME": "nasX", "MODELID": "2", "ATTACHED_HOSTID": "501",
                          "TYPEID": "2"}, "DEV_MODIFY without options: %s" % mods)

# More options: the stored options (an empty login stays empty), the model's else; the password
# never shown; Accept then Save sends the options; More options again shows the accepted ones.
rc, out, reqs = page(*BASE[:4], "waittext:~ple_mb_name:nasX", "click:~ppb_mb_test",
                     "waittext:~ple_mo_login:", "waittext:~ple_mo_ip:192.168.1.2", "state",
                     "type:~ple_mo_ip:0", "click:~ptb_mo_save", "click:~ppb_mb_test",
                     "waittext:~ple_mo_ip:192.168.1.20", "click:~ptb_mo_cancel",
                     "click:~ptb_mb_save", ANSWERED, "quit", level=8)
secret = lines(out, "SECRET")
check(rc == 0 and len(secret) == 1 and secret[0][0].endswith("_ple_mo_passwd") and
      secret[0][1] == str(len(NAS_PW)) and NAS_PW not in "".join(out),
      "the password field prints its length only: %s" % out)
mods = sent(reqs, "DEV_MODIFY")
check(len(mods) == 1 and record(mods[0]) == {
    "HOSTNAME": "nasX", "MODELID": "2", "ATTACHED_HOSTID": "501", "TYPEID": "2", "LOGIN": "",
    "PASSWD": NAS_PW, "IP": "192.168.1.20", "PORT": "21", "ROOT_PATH": "/share",
    "PROTOCOL": "1"}, "Accept then Save: every option, the empty login as empty: %s" % mods)
logs = "".join(LOG)
check("MODIFY DEVICE" in logs and "dev list" in logs and NAS_PW not in logs and
      FTP_PW not in logs, "the dumps are logged without a password")

# Cancel puts back the entry values; Reset to default gives the model's and enables Accept.
rc, out, reqs = page(*BASE[:4], "click:~ppb_mb_test", "waittext:~ple_mo_ip:192.168.1.20",
                     "type:~ple_mo_login:edited", "click:~ptb_mo_cancel",
                     "type:~ple_mb_name:Y", "click:~ppb_mb_test",
                     "waittext:~ple_mo_login:", "state:~ptb_mo_save", "click:~ppb_mo_reset",
                     "waittext:~ple_mo_login:admin", "waittext:~ple_mo_ip:192.168.1.2",
                     "state:~ptb_mo_save", "click:~ptb_mo_cancel", "click:~ptb_mb_save",
                     ANSWERED, "quit")
check(rc == 0 and [s[1] for s in lines(out, "STATE")] == ["disabled", "enabled"],
      "Reset to default enables Accept: %s" % out)
mods = sent(reqs, "DEV_MODIFY")
check(len(mods) == 1 and record(mods[0]).get("LOGIN") == "" and
      record(mods[0]).get("HOSTNAME") == "nasXY", "Cancel then Save: the entry values: %s" % mods)

# A device attached elsewhere (here: nowhere) keeps its host; an option cleared by the user is
# sent cleared and the device loses it.
rc, out, reqs = page(LOADED % 2, READY, "row:~pvl_cpnts:1", "dclick:~pvl_cpnts:1",
                     "waittext:~ple_mb_name:ftpbox", "type:~ple_mb_name:2", "click:~ptb_mb_save",
                     ANSWERED, LOADED % 2, "quit")
mods = sent(reqs, "DEV_MODIFY")
check(rc == 0 and len(mods) == 1 and "ATTACHED_HOSTID" not in record(mods[0]) and
      "ATTACHED_HOSTID" not in "".join(sc.must("device", "show", ftp)),
      "a detached device stays detached: %s" % mods)
rc, out, reqs = page(*BASE[:4], "click:~ppb_mb_test", "waittext:~ple_mo_ip:192.168.1.20",
                     "call:~ple_mo_ip:clear", "type:~ple_mo_ip:x", "key:~ple_mo_ip:Backspace",
                     "click:~ptb_mo_save",
                     "click:~ptb_mb_save", ANSWERED, "quit")
mods = sent(reqs, "DEV_MODIFY")
shown = dict(line.split("=", 1) for line in sc.must("device", "show", nas))
check(rc == 0 and len(mods) == 1 and record(mods[0]).get("IP") == "" and shown.get("IP", "") == "",
      "a cleared IP is sent cleared: %s %s" % (mods, shown))

# A protocol other than FTP: login and password only.
proto2 = sc.must("device", "add", ANN, "NAME=odd", "MODELID=1", "LOGIN=me", "PROTOCOL=2")[0]
rc, out, reqs = page(LOADED % 3, READY, "row:~pvl_cpnts:2", "dclick:~pvl_cpnts:2",
                     "waittext:~ple_mb_name:odd", "click:~ppb_mb_test",
                     "waittext:~ple_mo_login:me", "waittext:~ple_mo_ip:",
                     "waittext:~ple_mo_port:", "quit")
check(rc == 0, "protocol 2: login only: %s" % out)

# ---- stale replies, malformed replies -----------------------------------------------------------
sc.must("delay", "DEV_LIST_PER_USER", 1500, "COUNT=1")
rc, out, reqs = page(OPENED, "send:%s:10002" % PAGE, ANSWERED,
                     "waitfor:rows:~pvl_cpnts:0:1", "quit")
check(rc == 0 and len(sent(reqs, "DEV_LIST_PER_USER")) == 1,
      "a list delayed past a change of group is ignored: %s" % out)
sc.must("delay", "DEV_MODIFY", 1500, "COUNT=1")
rc, out, reqs = page(LOADED % 3, *BASE[1:4], "type:~ple_mb_name:Z", "click:~ptb_mb_save",
                     "send:%s:10002" % PAGE, ANSWERED, LOADED % 3, "quit")
check(rc == 0 and len(sent(reqs, "DEV_LIST_PER_USER")) == 2,
      "a DEV_MODIFY reply after a change of group still reloads the list: %s %s" % (out, reqs))
SHAPES = [("i4:0",), ("i4:0", "s:a", "s:b", "s:c"), ("s:text", "i4:0")]
for shape in SHAPES:
    sc.must("reply", "DEV_LIST_PER_USER", *shape, "COUNT=1")
    rc, out, reqs = page(OPENED, ANSWERED, LOADED % 0, "quit")
    check(rc == 0, "reply %s changes nothing: %s" % (shape, out))
sc.must("reply", "DEV_LIST_PER_USER", "none")
rc, out, reqs = page(OPENED, ANSWERED, "waitfor:status:Connection error", "quit")
check(rc == 0 and len(sent(reqs, "DEV_LIST_PER_USER")) == 1, "no row: Connection error: %s" % out)

# ---- ways out -----------------------------------------------------------------------------------
rc, out, reqs = page(LOADED % 3, "send:%s:12" % PAGE, "waitfor:exit:10")
check(rc == 0 and "EXIT" in out, "Quit closes every window: %s" % out)
sys.exit(verdict())
