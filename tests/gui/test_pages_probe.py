"""gui_probe layout, show wizard and show mainwindow: the button rows, the life cycle of the
pages of a wizard window driven by clicks, the user's close, status messages, and the main
window's zone actions."""
import os
import subprocess
import sys

import kelnotest  # noqa: E402
from kelnotest import check  # noqa: E402

PROBE = os.path.join(os.environ.get("KELNO_BIN", "build/bin"), "gui_probe")


def run(*args):
    r = subprocess.run([PROBE, *args], capture_output=True, text=True, timeout=60)
    return r.returncode, r.stdout.splitlines()


def show(*args):
    code, lines = run("show", *args)
    objs, events, other = {}, [], []
    for line in lines:
        f = line.split("\t")
        if f[0] == "OBJ" and f[2]:
            objs[f[2]] = {"class": f[3], "visible": f[5], "text": f[6] if len(f) > 6 else ""}
        elif f[0] == "EVT":
            events.append((f[1], f[4], f[5]))
        elif f[0] != "OBJ":
            other.append(line)
    return code, objs, events, other


# Button rows: mask, row, created.
for mask, row, created in [
    ("0x2f", "back\tcancel\tapply\tnext", "cancel\tnext\tback\tclose\tapply"),
    ("0x27", "back\tclose\tcancel\tnext", "cancel\tnext\tback\tclose"),
    ("0x43", "back\tnext", "next\tback"),
    ("0x02", "", "back"),
]:
    code, lines = run("layout", mask)
    check(code == 0 and lines[0] == ("ROW\t" + row).rstrip("\t"), f"layout {mask}: {lines}")
    check(lines[2] == ("CREATED\t" + created).rstrip("\t"), f"created {mask}: {lines}")
code, lines = run("layout", "0x27")
check("close\tcancel\tnext" in lines[1], f"tab chain of 0x27: {lines[1]}")
check(run("layout", "zz")[0] == 2, "bad mask is a usage error")

# Next from one: two opens, one is closed.
code, objs, events, _ = show("wizard", "click:probe_main_one_next")
check(code == 0, f"wizard exit {code}")
check(events[:3] == [("probe_main_one", "PAGE_INIT", "probe_main_one"),
                     ("probe_main_one", "PAGE_BEFORE_OPENED", "probe_main"),
                     ("probe_main_one", "PAGE_OPENED", "probe_main")], f"first: {events}")
check(events[3:] == [("probe_main_one", "PAGE_BT_NEXT", "probe_main_one"),
                     ("probe_main_two", "PAGE_INIT", "probe_main"),
                     ("probe_main_two", "PAGE_BEFORE_OPENED", "probe_main"),
                     ("probe_main_one", "PAGE_CLOSED", "probe_main"),
                     ("probe_main_two", "PAGE_OPENED", "probe_main")], f"next: {events}")

# Refused: the page stays; page and pagehide steps.
code, objs, events, _ = show("wizard", "--refuse", "9", "click:probe_main_one_next",
                             "pagehide:2", "page:2")
names = [e[:2] for e in events]
check(("probe_main_two", "PAGE_INIT") not in names, f"refused next: {events}")
check(names[-4:] == [("probe_main_three", "PAGE_INIT"), ("probe_main_three", "PAGE_BEFORE_OPENED"),
                     ("probe_main_one", "PAGE_CLOSED"), ("probe_main_three", "PAGE_OPENED")],
      f"pagehide then page: {events}")

# The user's close asks the page; status text reaches the bar.
code, objs, events, other = show("wizard", "close", "status:saved")
check("CLOSE\tignored" in other, f"close: {other}")
check(events[-1] == ("probe_main_one", "WINDOW_CLOSE", "probe_main"), f"close event: {events}")
check(objs.get("probe__dispzone", {}).get("text") == "saved", "status text shown")

# Main window: Zone2 shows page 1; the navigator is visible.
code, objs, events, _ = show("mainwindow", "action:probe_pac_zone2")
check(code == 0, f"mainwindow exit {code}")
check(objs["probe_navigator"]["visible"] == "1", "navigator visible")
check(objs["probe_pages_pagesStacked_page1"]["visible"] == "1", "page 1 shown")
check(objs["probe_pages_pagesStacked_page0"]["visible"] == "0", "page 0 hidden")

sys.exit(kelnotest.verdict())
