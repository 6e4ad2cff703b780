"""gui_probe show statusbar and dock: status messages handed to the bar, the wait cursor of the
bar's parent, the account page opened by a press on the user icon, and the dock relaying the
events of a lent widget to its caller (or, without one, leaving them to the window)."""
import os
import subprocess
import sys

import kelnotest  # noqa: E402
from kelnotest import check, gui_env  # noqa: E402

PROBE = os.path.join(os.environ.get("KELNO_BIN", "build/bin"), "gui_probe")
# Under the sanitizers, leaks inside Qt's and fontconfig's own libraries are not ours.
ENV = gui_env()


def show(*args):
    r = subprocess.run([PROBE, "show", *args], env=ENV, capture_output=True,
                       text=True, timeout=60)
    objs = {}
    tail = []
    for line in r.stdout.splitlines():
        f = line.split("\t")
        if f[0] == "OBJ" and f[2]:
            objs[f[2]] = {"class": f[3], "visible": f[5], "text": f[6] if len(f) > 6 else ""}
        elif f[0] != "OBJ":
            tail.append(line)
    return r.returncode, objs, tail


# Texts, progress and the busy animation; the wait cursor (3) stays while running.
code, objs, tail = show("statusbar", "msg:1:3:0:disk: full", "pseudo:anna", "msg:2:0:100:40",
                        "msg:3:1:-1:")
check(code == 0, f"statusbar: exit {code}")
check(objs.get("probe_bar_dispzone", {}).get("text") == "disk: full", f"zone: {objs}")
check(objs.get("probe_bar_", {}).get("text") == "anna", "pseudonym")
check(objs.get("probe_bar_progress", {}).get("visible") == "1", "progress shown")
check(objs.get("probe_bar_progress_ppb_progress", {}).get("text") == "40%", "progress at 40")
check(objs.get("probe_bar_running", {}).get("visible") == "1", "animation shown")
check(tail == ["CURSOR\t3"], f"statusbar tail: {tail}")

# Stop and clears: arrow cursor (0), everything hidden, the pseudonym kept; unknown types.
code, objs, tail = show("statusbar", "pseudo:anna", "msg:3:1:-1:busy", "msg:2:0:10:5",
                        "msg:0", "msg:6", "msg:5")
check(code == 0 and tail == ["CURSOR\t0"], f"clear: {code} {tail}")
check(objs["probe_bar_dispzone"]["text"] == "" and objs["probe_bar_"]["text"] == "anna",
      "clear keeps the pseudonym only")
check(objs["probe_bar_running"]["visible"] == "0" and objs["probe_bar_progress"]["visible"] == "0",
      "clear hides progress and animation")
code, objs, _ = show("statusbar", "msg:1:1:0:text", "msg:3:1:-1:", "msg:4")
check(objs["probe_bar_dispzone"]["text"] == "" and objs["probe_bar_running"]["visible"] == "1",
      "type 4 clears only the text")

# The user icon opens the account page once; the text zone opens nothing.
code, _, tail = show("statusbar", "press:probe_bar_dispzone:left", "press:probe_bar_smiley:left")
check(tail == ["CURSOR\t0", "URL\thttps://kelno.example/account"], f"account page: {tail}")

# Malformed messages.
for step in ("msg:1:x:0:t", "msg:2:0:1", "msg:3:2:0:t", "msg:4:1"):
    check(show("statusbar", step)[0] == 2, f"{step} is a usage error")

# The dock: hidden until lent; a click inside the lent widget goes to the caller only, a second
# caller replaces the first, and after unlend the window gets it.
code, objs, tail = show("dock")
check(code == 0 and objs["probe_window_dock"]["visible"] == "0", "a new dock is hidden")
code, objs, tail = show("dock", "lend:probe_c1:probe_w1:3", "click:probe_w1_b",
                        "lend:probe_c2:probe_w1:1", "click:probe_w1_b", "unlend",
                        "click:probe_w1_b")
check(code == 0, f"dock: exit {code}")
check(tail == ["EVT\tprobe_c1\t2\t19\tPUSHBUTTON_CK\tprobe_w1_b\t-",
               "EVT\tprobe_c2\t2\t19\tPUSHBUTTON_CK\tprobe_w1_b\t-",
               "EVT\tprobe_window\t2\t19\tPUSHBUTTON_CK\tprobe_w1_b\t-"], f"dock events: {tail}")
check(objs["probe_window_dock"]["visible"] == "0", "unlend without default hides the dock")
code, objs, tail = show("dock", "lend:probe_c1:probe_w1:2")
check(objs["probe_window_dock"]["visible"] == "1" and objs["probe_w1_b"]["visible"] == "1",
      "a lent widget shows in the dock")
# Mode 0: refused, the dock stays hidden, yet the caller gets the events.
code, objs, tail = show("dock", "lend:probe_c1:probe_w1:0", "click:probe_w1_b")
check(objs["probe_window_dock"]["visible"] == "0", "mode 0 shows nothing")
check(tail == ["EVT\tprobe_c1\t2\t19\tPUSHBUTTON_CK\tprobe_w1_b\t-"], f"mode 0 caller: {tail}")
check(show("dock", "lend:nobody:probe_w1:1")[0] == 1, "an unknown caller fails the step")

sys.exit(kelnotest.verdict())
