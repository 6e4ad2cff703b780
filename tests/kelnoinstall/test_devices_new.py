"""The "My devices" page's two steps of registering a device, its removal panel and the FTP
connection test of both options panels (gui_probe page backup_backupmain_device), against the
stand-in group daemon and a real FTP server (pyftpdlib on 127.0.0.1)."""

import os
import socket
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
from kelnotest import check, held_port, ready_port, verdict  # noqa: E402
from devpage import DevicePage, ANN, PAGE, LOADED, READY, sent, record, lines, value  # noqa: E402

dp = DevicePage()
sc = dp.sc
# The catalogue: type 2 ("Hard disk") keeps one manufacturer (Maker 2) whose only model is 21;
# type 6 has a manufacturer without models.
sc.must("device", "model", "add", 2, 99, "Model 2")
sc.must("device", "model", "add", 21, 2, "Frame model", "PORT=21", "LOGIN=admin", "PROTOCOL=1")
sc.must("device", "type", "add", 6, "Empty type")
sc.must("device", "manufacturer", "add", 6, 6, "Maker 6")

# ---- the FTP servers ----------------------------------------------------------------------------
tmp = tempfile.TemporaryDirectory()
env = dict(os.environ, FTP_USER="kelno:s3cret")
ftpd = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "kelnoupdater", "ftpserver.py"),
                         tmp.name, "127.0.0.1", "0", os.path.join(tmp.name, "log")],
                        stdout=subprocess.PIPE, text=True, env=env)
ftp_port = ready_port(ftpd.stdout.readline())
if ftp_port is None:
    raise RuntimeError("the FTP server did not start")
# A listener that accepts and never greets.
silent = socket.socket()
silent.bind(("127.0.0.1", 0))
silent.listen(8)
silent_port = silent.getsockname()[1]
held = []


def hold():
    while True:
        try:
            held.append(silent.accept()[0])
        except OSError:
            return


threading.Thread(target=hold, daemon=True).start()
closed_port = held_port()


def ends(names, suffixes):
    return len(names) == len(suffixes) and all(n.endswith(x) for n, x in zip(names, suffixes))


def states(out):
    """Per state step of a run, a lookup of its TEXT lines by the end of the field's name."""
    runs = []
    for line in out:
        if line.startswith("TITLE\t"):
            runs.append([])
        elif line.startswith("TEXT\t") and runs:
            runs[-1].append(line.split("\t", 2)[1:])

    def lookup(fields):
        return lambda end: next((f[1] for f in fields if f[0].endswith("_" + end)), None)
    return [lookup(f) for f in runs]

# ---- creation -----------------------------------------------------------------------------------
NEW = [LOADED % 0, READY, "click:~ptb_new"]
rc, out, reqs = dp.run(*NEW, "state", "items:~pco_nb_type", "items:~pco_nb_manufacturer",
                       "items:~pco_nb_model", "focused", "pick:~pco_nb_type:0",
                       "state:~ptb_nb_save", "click:~ptb_nb_save",
                       "waitfor:status:Please enter a name for this new device", "focused",
                       "state", "quit")
check(rc == 0, "the first step runs: %s" % out)
check(lines(out, "TITLE")[0] == ["My devices"], "title My devices: %s" % out)
check(lines(out, "CENTRAL")[0][0].endswith("_pp_newbase") and
      ends(lines(out, "BAR")[0][0].split(","), ["_ptb_nb_cancel", "_ptb_nb_save"]) and
      lines(out, "TOOLBAR")[0] == ["0"] and lines(out, "MASK")[0] == ["1"],
      "the first step shown with Cancel, Next >, the tool bar off and the mask up: %s" % out)
check(value(out, "ENABLED", "_ptb_nb_save") == "0", "Next > disabled at first: %s" % out)
check(value(out, "TEXT", "_pco_nb_type") == "Hard disk" and
      value(out, "TEXT", "_ple_nb_name") == "" and value(out, "TEXT", "_ptb_nb_save") == "Next >",
      "type 2 preset, the name empty: %s" % out)
items = {f[0].split("_pco_nb_")[-1]: f[1] for f in lines(out, "ITEMS")}
check(items.get("manufacturer") == "Maker 2" and items.get("model") == "Frame model",
      "the preset type's manufacturers and models only: %s" % items)
check(lines(out, "FOCUS")[0][0].endswith("_ple_nb_name"), "the focus on the name: %s" % out)
check(lines(out, "STATE")[0][1] == "enabled", "a type picked by the user enables Next >")
check(lines(out, "FOCUS")[1][0].endswith("_ple_nb_name") and
      lines(out, "CENTRAL")[1][0].endswith("_pp_newbase"),
      "Next > without a name: the message, the focus on the name, the step stays: %s" % out)

# Name "Frame": the model's defaults; Back keeps the first step; Next again resets the options.
STEP2 = NEW + ["type:~ple_nb_name:Frame", "click:~ptb_nb_save", "waittext:~ple_no_port:21"]
rc, out, reqs = dp.run(*STEP2, "state", "focused", "type:~ple_no_port:99",
                       "type:~ple_no_path:/x", "click:~ptb_no_back", "state",
                       "click:~ptb_nb_save", "waittext:~ple_no_port:21", "state",
                       "type:~ple_no_port:21", "click:~ptb_no_save",
                       "waitfor:status:You have correctly create the device", LOADED % 1,
                       "quit")
check(rc == 0, "the two steps run: %s" % out)
bars = lines(out, "BAR")
check(ends(bars[0][0].split(","), ["_ptb_no_back", "_ptb_no_cancel", "_ptb_no_save"]),
      "< Back, Cancel, Save: %s" % bars)
s0, s1, s2 = states(out)[:3]
check(s0("ple_no_login") == "admin" and s0("ple_no_port") == "21" and s0("ple_no_ip") == "" and
      s0("ple_no_path") == "" and s0("pco_no_protocol") == "FTP" and
      s0("ppb_no_test") == "Test connection",
      "the second step holds the model's defaults and FTP: %s" % out)
check(lines(out, "FOCUS")[0][0].endswith("_ppb_no_test"), "the focus on Test connection")
check(lines(out, "CENTRAL")[1][0].endswith("_pp_newbase") and s1("ple_nb_name") == "Frame",
      "< Back: the first step as it was left: %s" % out)
check(s2("ple_no_port") == "21" and s2("ple_no_path") == "",
      "Next > again: the options reset to the defaults: %s" % out)
creates = sent(reqs, "DEV_CREATE")
check(len(creates) == 1 and creates[0].startswith("u4:11\t") and record(creates[0]) == {
    "HOSTNAME": "Frame", "MODELID": "21", "ATTACHED_HOSTID": "501", "TYPEID": "2",
    "PORT": "2121"}, "DEV_CREATE with the port only: %s" % creates)

# A refused creation: the message, the second step stays.
sc.must("fail", "DEV_CREATE", 5, "COUNT=1")
rc, out, reqs = dp.run(LOADED % 1, READY, "click:~ptb_new", "type:~ple_nb_name:Other",
                       "click:~ptb_nb_save", "waittext:~ple_no_port:21", "click:~ptb_no_save",
                       "waitfor:status:The creation of the device failed", "state", "quit")
check(rc == 0 and lines(out, "CENTRAL")[0][0].endswith("_pp_newoptions"),
      "a refused creation keeps the second step: %s" % out)

# A type without models: empty options, Save sends nothing.
rc, out, reqs = dp.run(LOADED % 1, READY, "click:~ptb_new", "pick:~pco_nb_type:5",
                       "waittext:~pco_nb_manufacturer:Maker 6", "type:~ple_nb_name:Empty",
                       "click:~ptb_nb_save", "state", "click:~ptb_no_save", "waitfor:answered",
                       "quit")
s = states(out)[0]
check(rc == 0 and s("ple_no_login") == "" and s("ple_no_port") == "" and
      s("pco_no_protocol") == "FTP" and not sent(reqs, "DEV_CREATE"),
      "no model: empty options, nothing sent: %s %s" % (out, reqs))

# ---- removal ------------------------------------------------------------------------------------
# The scene's first device is the one created above.
devid = "1"
check("Frame" in "".join(sc.must("device", "show", devid)), "device 1 is Frame")
rc, out, reqs = dp.run(LOADED % 1, READY, "select:~pvl_cpnts:0", "action:~pac_remove", "state",
                       "waittext:~pl_rd_devname:Frame", "click:~ptb_r_cancel", "state", "quit")
check(rc == 0 and lines(out, "TITLE")[0] == ["Remove the device 'Frame'"] and
      lines(out, "CENTRAL")[0][0].endswith("_pp_remove"), "the removal panel: %s" % out)
check(ends(lines(out, "BAR")[0][0].split(","), ["_ptb_r_cancel", "_ptb_r_save"]),
      "Cancel then Delete: %s" % out)
check(lines(out, "CENTRAL")[1][0].endswith("_pvl_cpnts") and not sent(reqs, "DEV_REMOVE"),
      "Cancel: back to the list, nothing sent: %s" % out)
rc, out, reqs = dp.run(LOADED % 1, READY, "select:~pvl_cpnts:0", "action:~pac_remove",
                       "click:~ptb_r_save", "waitfor:status:You have correctly removed the device",
                       LOADED % 0, "quit")
check(rc == 0 and sent(reqs, "DEV_REMOVE") == ["u4:" + devid] and
      len(sent(reqs, "DEV_LIST_PER_USER")) == 3,
      "Delete: DEV_REMOVE, two reloads, the message: %s %s" % (out, reqs))

# ---- the connection test ------------------------------------------------------------------------
GOOD = "Connection to host  '127.0.0.1' through port succeed. '%d'" % ftp_port
CASES = [
    # login, password, port, messages, picture
    # The outcome in words stays shown: what failed and where, never only a picture.
    ("kelno", "s3cret", str(ftp_port), [GOOD], "ok"),
    ("kelno", "wrong", str(ftp_port),
     ["Bad login for connection to host '127.0.0.1' through port '%d'" % ftp_port], "stop"),
    ("kelno", "s3cret", str(closed_port),
     ["Failed connection to host '127.0.0.1' through port '%d'" % closed_port], "stop"),
    ("kelno", "s3cret", "", ["Test connection failed"], "stop"),
    ("kelno", "s3cret", "21x", ["Connection error to host '127.0.0.1' through port '21x'"], "stop"),
    ("anonymous", "", str(ftp_port), [GOOD], "ok"),
]


def table(prefix, indicator, opening):
    steps = list(opening) + ["watch:backup"]
    for login, password, port, _, _ in CASES:
        steps += ["call:~ple_%s_login:set_text:%s" % (prefix, login),
                  "call:~ple_%s_passwd:%s" % (prefix, "set_text:" + password if password
                                              else "clear"),
                  "call:~ple_%s_ip:set_text:127.0.0.1" % prefix,
                  "call:~ple_%s_port:%s" % (prefix, "set_text:" + port if port else "clear"),
                  "click:~ppb_%s_test" % prefix, "waitfor:idle", "statuslog:backup",
                  "picture:" + indicator, "waittext:~ppb_%s_test:Test connection:1000" % prefix]
    rc, out, reqs = dp.run(*steps, "quit")
    check(rc == 0, "%s: the tests run: %s" % (prefix, out))
    # The status lines of each test, between two PICTURE lines.
    runs, cur = [], []
    for line in out:
        if line.startswith("STATUSLOG\t"):
            cur.append(line.split("\t", 2)[2])
        elif line.startswith("PICTURE\t"):
            runs.append((cur, line.split("\t")[2], line.split("\t")[3]))
            cur = []
    check(len(runs) == len(CASES), "%s: one result per test: %s" % (prefix, out))
    for (login, password, port, messages, picture), (got, shown, animating) in zip(CASES, runs):
        check(got == messages and shown == picture and animating == "0",
              "%s %s/%s port %r: %s, %s picture (%s)" % (prefix, login, password, port, got,
                                                           shown, picture))


table("no", PAGE + "_running", STEP2)
sc.must("device", "add", ANN, "NAME=Box", "MODELID=21", "ATTACHED=501")
table("mo", "~plo_mo_running", [LOADED % 1, READY, "select:~pvl_cpnts:0", "dclick:~pvl_cpnts:0",
                                "waittext:~ple_mb_name:Box", "click:~ppb_mb_test",
                                "waittext:~ple_mo_port:21"])

# Stop: against the silent listener the test is stopped at once and shows no result. The stop
# ends the worker before it returns: what it had posted is handled before the next step.
rc, out, reqs = dp.run(*STEP2, "watch:backup", "call:~ple_no_ip:set_text:127.0.0.1",
                       "call:~ple_no_port:set_text:%d" % silent_port, "click:~ppb_no_test",
                       "waittext:~ppb_no_test:stop test", "state:~ppb_no_test",
                       "click:~ppb_no_test", "waitfor:idle:1", "statuslog:backup",
                       "picture:" + PAGE + "_running",
                       "state", "quit")
check(rc == 0 and value(out, "TEXT", "_ppb_no_test") == "Test connection" and
      lines(out, "PICTURE")[0][1:] == ["none", "0"] and not lines(out, "STATUSLOG"),
      "stop test: no result, the button back to Test connection: %s" % out)

# Quit while a test runs (left running behind "< Back"): the test ends and so does the program.
rc, out, reqs = dp.run(*STEP2, "call:~ple_no_ip:set_text:127.0.0.1",
                       "call:~ple_no_port:set_text:%d" % silent_port, "click:~ppb_no_test",
                       "waittext:~ppb_no_test:stop test", "click:~ptb_no_back",
                       "send:%s:12" % PAGE, "waitfor:exit:10")
check(rc == 0 and "EXIT" in out, "Quit during a test ends the test and the program: %s" % out)

silent.close()
ftpd.kill()
sys.exit(verdict())
