"""gui_probe show browser: the view menu, a row chosen in the view in use, the view in use and
the selection that the three views share, and which row events reach the page."""
import os
import subprocess
import sys

import kelnotest  # noqa: E402
from kelnotest import check, gui_env  # noqa: E402

PROBE = os.path.join(os.environ.get("KELNO_BIN", "build/bin"), "gui_probe")
ENV = gui_env()


def show(*args):
    r = subprocess.run([PROBE, "show", "browser", *args], env=ENV, capture_output=True,
                       text=True, timeout=120)
    lines = [ln.split("\t") for ln in r.stdout.splitlines() if not ln.startswith("OBJ")]
    summary = {f[0]: f[1] for f in lines if f[0] in ("VIEW", "SELECTED")}
    events = [(f[4], f[5], f[6]) for f in lines if f[0] == "EVT"]
    return r.returncode, summary, events


def elem(name, by_user=1):
    return f"v9:{by_user}:CPNT_NAME={name};SIZE=1"


def row_reports(events):
    """The VIEWLIST_VC lines: (sender, argument)."""
    return [(f[1], f[2]) for f in events if f[0] == "VIEWLIST_VC"]


# Row 1 clicked in the list view stays the selection in the icon view. The click's focus first
# makes row 0 current (the program's), then the user's row: both reach the page as the
# browser's, once each.
code, summary, events = show("sel:probe_gb:1", "view:probe_gb:icon")
check(code == 0, f"exit {code}")
check(summary == {"VIEW": "probe_gb_pvi_gb", "SELECTED": "b"}, f"sel then icon: {summary}")
check(row_reports(events) == [("probe_gb", elem("a", 0)), ("probe_gb", elem("b"))],
      f"sel then icon: {events}")

# Each view in turn: the user's row reaches the page once, as the browser's.
for view, name, row, want in (("tree", "probe_gb_pvt_gb", "2", "c"),
                              ("icon", "probe_gb_pvi_gb", "2", "c"),
                              ("list", "probe_gb_pvl_gb", "2", "c")):
    code, summary, events = show(f"view:probe_gb:{view}", f"row:{name}:{row}")
    check(code == 0 and summary == {"VIEW": name, "SELECTED": want},
          f"{view}: {code} {summary}")
    reports = row_reports(events)
    check(reports and reports[-1] == ("probe_gb", elem(want))
          and all(sender == "probe_gb" for sender, _ in reports), f"{view} events: {events}")

# A double click in the tree reaches the page with the tree as sender.
code, summary, events = show("view:probe_gb:tree", "dclick:probe_gb_pvt_gb:1")
check(code == 0 and ("VIEWLIST_2C", "probe_gb_pvt_gb", elem("b")) in events,
      f"tree double click: {code} {events}")

for args, want in ((["view:probe_gb:grid"], 2), (["sel:probe_gb:x"], 2),
                   (["view:nobody:list"], 1), (["sel:probe_gb:9"], 1)):
    code, _, _ = show(*args)
    check(code == want, f"{args}: exit {code}, want {want}")

sys.exit(kelnotest.verdict())
