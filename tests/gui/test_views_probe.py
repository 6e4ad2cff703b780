"""gui_probe show with the view sets: the events of user and program actions on a list view,
a file-system list view and a tree view, with the rows under the root and the current row."""
import os
import subprocess
import sys

import kelnotest  # noqa: E402
from kelnotest import check, gui_env  # noqa: E402

PROBE = os.path.join(os.environ.get("KELNO_BIN", "build/bin"), "gui_probe")
ENV = gui_env()


def show(*args):
    r = subprocess.run([PROBE, "show", *args], env=ENV, capture_output=True, text=True,
                       timeout=120)
    lines = [ln.split("\t") for ln in r.stdout.splitlines() if not ln.startswith("OBJ")]
    return r.returncode, lines


def events(lines):
    """(name, argument) of every EVT line after the build's own first report."""
    return [(f[4], f[6]) for f in lines if f[0] == "EVT"]


def summary(lines):
    return [f for f in lines if f[0] in ("ROWS", "CURRENT")]


def elem(name, by_user):
    kind = "F" if len(name) > 1 else "D"
    return f"v9:{by_user}:CPNT_NAME={name};SIZE=1;TYPE={kind}"


# The program makes b current, then the user clicks c.
code, lines = show("viewlist", "setcur:probe_v:1", "row:probe_v:2")
check(code == 0, f"viewlist exit {code}")
check(events(lines)[-2:] == [("VIEWLIST_VC", elem("b", 0)), ("VIEWLIST_VC", elem("c", 1))],
      f"setcur then row: {events(lines)}")
check(summary(lines) == [["ROWS", "probe_v", "a,b,c"], ["CURRENT", "probe_v", "c"]],
      f"summary {summary(lines)}")

# Sorting inside a folder reorders that folder only; going up shows the top level again.
for view in ("viewlist", "viewlistfs"):
    code, lines = show(view, "root:probe_v:1", "sortby:probe_v:0:0")
    check(code == 0 and summary(lines)[0] == ["ROWS", "probe_v", "b2,b1"],
          f"{view} sorted folder: {code} {summary(lines)}")
    code, lines = show(view, "root:probe_v:1", "sortby:probe_v:0:0", "up:probe_v")
    check(code == 0 and summary(lines)[0] == ["ROWS", "probe_v", "a,b,c"],
          f"{view} up after sort: {code} {summary(lines)}")
    # At the top, up fails; a program-set current row in another folder moves the root.
    code, _ = show(view, "up:probe_v")
    check(code == 1, f"{view} up at the top: {code}")
    code, lines = show(view, "setcur:probe_v:1/1")
    check(summary(lines) == [["ROWS", "probe_v", "b1,b2"], ["CURRENT", "probe_v", "b2"]],
          f"{view} setcur into b: {summary(lines)}")

# Tree: two double clicks on b send two 2C; a right click sends MENU_CK only with menuevent.
code, lines = show("viewtree", "dclick:probe_v:1", "dclick:probe_v:1", "rclick:probe_v:0",
                   "menuevent:probe_v", "rclick:probe_v:0")
got = [e for e in events(lines) if e[0] != "VIEWLIST_VC"]
check(code == 0 and got == [("VIEWLIST_2C", elem("b", 1))] * 2 + [("MENU_CK", "-")],
      f"viewtree clicks: {code} {got}")
# The tree's root never moves.
code, lines = show("viewtree", "setcur:probe_v:1/0")
check(summary(lines) == [["ROWS", "probe_v", "a,b,c"], ["CURRENT", "probe_v", "b1"]],
      f"viewtree setcur: {summary(lines)}")

# Loading hides nothing of the contract: the steps run and the rows stay.
code, lines = show("viewlist", "loading:probe_v:Busy", "unloading:probe_v")
check(code == 0 and summary(lines)[0] == ["ROWS", "probe_v", "a,b,c"], f"loading: {code}")

for args in (["viewlist", "row:probe_v:x"], ["viewlist", "sortby:probe_v:0:2"],
             ["viewlist", "row:probe_v"]):
    code, _ = show(*args)
    check(code == 2, f"{args}: exit {code}, want 2")
code, _ = show("viewlist", "row:probe_v:9")
check(code == 1, f"missing row: exit {code}, want 1")

sys.exit(kelnotest.verdict())
