"""gui_probe sort and datewindow: the tree model's sort orders and the date-window proxy, as
outside checks drive them."""
import os
import subprocess
import sys

import kelnotest  # noqa: E402
from kelnotest import check, gui_env  # noqa: E402

PROBE = os.path.join(os.environ.get("KELNO_BIN", "build/bin"), "gui_probe")
ENV = gui_env()


def expect(args, code, out=None):
    r = subprocess.run([PROBE, *args], env=ENV, capture_output=True, text=True, timeout=120)
    check(r.returncode == code and (out is None or r.stdout == out),
          f"{args}: got ({r.returncode}, {r.stdout!r}), want ({code}, {out!r})")


def rows(*values):
    return "".join(f"ROW\t{v}\n" for v in values)


SORTS = [
    (["2", "1", "10", "9", "100"], rows("9", "10", "100")),
    (["1", "1", "10", "9", "100"], rows("10", "100", "9")),
    (["2", "1", "3", "-5", "abc", " +7", "12x"], rows("-5", "abc", "3", " +7", "12x")),
    (["3", "1", "F:a", "D:z"], rows("z", "a")),
    (["3", "0", "F:a", "D:z", "F:b"], rows("b", "a", "z")),
    (["7", "1", "B", "a"], rows("B", "a")),
    (["2", "1"], ""),
]
for args, out in SORTS:
    expect(["sort", *args], 0, out)


def accepts(*pairs):
    return "".join(f"ACCEPT\t{k}\t{v}\n" for k, v in pairs)


WINDOWS = [
    (["2", "2009-03-01", "2009-03-10", "2009-03-01", "2009-03-02", "2009-03-09 12:00",
      "2009-03-10", "", "20090305"],
     accepts(("2009-03-01", 0), ("2009-03-02", 1), ("2009-03-09 12:00", 1), ("2009-03-10", 0),
             ("", 0), ("20090305", 0))),
    (["2", "-", "2009-03-10", "later", "2009-03-11"], accepts(("later", 1), ("2009-03-11", 0))),
    (["2", "-", "-", "x"], accepts(("x", 1))),
    (["17", "2009-03-01", "2009-03-10", "x", "2009-03-01"], accepts(("x", 1), ("2009-03-01", 1))),
]
for args, out in WINDOWS:
    expect(["datewindow", *args], 0, out)

for args in (["sort"], ["sort", "2"], ["sort", "x", "1"], ["sort", "2", "2", "a"],
             ["datewindow", "2", "-"], ["datewindow", "2", "2009-13-01", "-"],
             ["datewindow", "two", "-", "-"]):
    expect(args, 2)

sys.exit(kelnotest.verdict())
