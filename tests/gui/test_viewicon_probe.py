"""gui_probe zoom and gui_probe show with the icon view set: the zoom rule, the zoom buttons and
the slider as the model sees them, the check box heard by the host's slot and as an event from
the view, the cursor over rows and empty space, and the row steps on the icon view."""
import os
import subprocess
import sys

import kelnotest  # noqa: E402
from kelnotest import check, gui_env  # noqa: E402

PROBE = os.path.join(os.environ.get("KELNO_BIN", "build/bin"), "gui_probe")
ENV = gui_env()


def run(*args):
    r = subprocess.run([PROBE, *args], env=ENV, capture_output=True, text=True, timeout=120)
    lines = [ln.split("\t") for ln in r.stdout.splitlines() if not ln.startswith("OBJ")]
    return r.returncode, lines


def show(*steps):
    return run("show", "viewicon", *steps)


def first(lines, tag):
    got = [f[1:] for f in lines if f[0] == tag]
    return got[-1] if got else None


def events(lines):
    """(name, sender, argument) of every EVT line."""
    return [(f[4], f[5], f[6]) for f in lines if f[0] == "EVT"]


for (w, h, v), want in [((300, 210, 100), ["300", "209"]), ((100, 80, 50), ["62", "50"]),
                        ((100, 80, 1), ["25", "20"]), ((100, 80, 100), ["100", "80"])]:
    code, lines = run("zoom", str(w), str(h), str(v))
    check(code == 0 and first(lines, "SIZE") == want, f"zoom {w} {h} {v}: {code} {lines}")
for bad in (["zoom", "100", "80"], ["zoom", "100", "x", "50"], ["zoom", "-1", "80", "50"]):
    code, _ = run(*bad)
    check(code == 2, f"{bad}: exit {code}, want 2")

# Shown: the base size, then what the slider gives.
code, lines = show()
check(code == 0 and first(lines, "IMAGESIZE") == ["100", "80"], f"shown: {code} {lines}")
code, lines = show("zoom:probe_v:50")
check(code == 0 and first(lines, "IMAGESIZE") == ["62", "50"], f"zoom 50: {first(lines, 'IMAGESIZE')}")

# Zoom-in at 100 changes nothing and goes up from the view; zoom-out steps down a page and
# stays inside.
code, lines = show("zoomin:probe_v", "zoomout:probe_v", "zoomout:probe_v")
check(first(lines, "IMAGESIZE") == ["85", "68"], f"in, out, out: {first(lines, 'IMAGESIZE')}")
pushes = [e for e in events(lines) if e[0] == "PUSHBUTTON_CK"]
check(pushes == [("PUSHBUTTON_CK", "probe_v", "-")], f"zoom clicks up: {pushes}")
code, lines = show("zoom:probe_v:1", "zoomout:probe_v")
check(first(lines, "IMAGESIZE") == ["25", "20"] and
      not [e for e in events(lines) if e[0] == "PUSHBUTTON_CK"], f"out at 1: {lines}")

# The check box: the host's slot hears the user's clicks (not the check at construction), and
# every change goes up as CHECKBOX_CS from the view.
code, lines = show("click:probe_v_pcb_text", "click:probe_v_pcb_text")
check([f[1] for f in lines if f[0] == "SLOT"] == ["0", "2"], f"slot: {lines}")
boxes = [e for e in events(lines) if e[0] == "CHECKBOX_CS"]
check(boxes == [("CHECKBOX_CS", "probe_v", "v2:0:true"), ("CHECKBOX_CS", "probe_v", "v2:1:false"),
                ("CHECKBOX_CS", "probe_v", "v2:1:true")], f"check box events: {boxes}")

# The cursor: the shared model answers no shape, so rows and empty space give the arrow; a
# missing row fails, a malformed one is a usage error.
code, lines = show("hover:probe_v:0", "hover:probe_v:none")
check(code == 0 and first(lines, "CURSOR") == ["0"], f"hover: {code} {lines}")
code, _ = show("hover:probe_v:9")
check(code == 1, f"hover on a missing row: exit {code}")
code, _ = show("hover:probe_v:x")
check(code == 2, f"hover on a malformed row: exit {code}")

# Row steps: into b the view moves its root; the same row number there reports nothing.
code, lines = show("row:probe_v:1/0", "row:probe_v:1/1", "up:probe_v")
vcs = [e[2] for e in events(lines) if e[0] == "VIEWLIST_VC"]
check(code == 0 and vcs[1:] == ["v9:0:CPNT_NAME=b2;SIZE=1;TYPE=F"], f"rows into b: {code} {vcs}")
check(first(lines, "ROWS") == ["probe_v", "a,b,c,d,e,f"], f"up: {first(lines, 'ROWS')}")
code, _ = show("up:probe_v")
check(code == 1, f"up at the top: exit {code}")

sys.exit(kelnotest.verdict())
