"""The restore browser (gui_probe page restore_browsermain_browser) against the stand-in group
daemon's backup index: the three roots of this machine, the folders listed by DORV_NAV_INDEX
("/" for the machine, the home folder for the account) with their types, sizes and status
pictures against the local files, the replies that change nothing (a replaced request's, one
with an entry without FILENAME), what the page hands to the new-restore page, and the lost
files found in the whole index (a folder never opened included)."""

import os
import subprocess
import sys

from kelnotest import check, verdict  # noqa: E402
from scene import Scene  # noqa: E402
import instdrive  # noqa: E402
import pages  # noqa: E402

GD = 3007
ALICE = "alice@example.org"
PAGE = pages.restore_browser
sc = Scene()
gd_port = sc.start("group", GD)
app = sc.work_group(users=[(ALICE, 11, "secret")], hosts=[(501, ALICE, "HOSTNAME=alicebox")],
                    install=501)
SESSION = ["--hostid", 501, "--userid", 11, "--groupid", 9,
           "--grpd", "127.0.0.1:%d:%d" % (gd_port, GD), "--login", ALICE, "--password-stdin"]

# The user's home folder (a test folder) with a backed-up folder "docs": a.txt unchanged since
# its backup, b.txt changed, c.txt gone from the machine.
HOME = os.path.join(sc.root, "home", "alice")
DOCS = os.path.join(HOME, "docs")
os.makedirs(DOCS)
CONFIG = os.path.join(sc.root, "config")
os.makedirs(CONFIG)


def local(name, size):
    path = os.path.join(DOCS, name)
    with open(path, "wb") as f:
        f.write(b"x" * size)
    st = os.stat(path)
    return path, max(int(st.st_mtime), int(st.st_ctime))


a_txt, a_time = local("a.txt", 2048)
b_txt, b_time = local("b.txt", 10)
sc.must("index", "add", 501, DOCS, 2, 4096, 1000)
sc.must("index", "add", 501, a_txt, 1, 2048, a_time)
sc.must("index", "add", 501, b_txt, 1, 10, b_time - 3600, "VERSIONS=2")
sc.must("index", "add", 501, os.path.join(DOCS, "c.txt"), 1, 5, 1236265620)


def page(*steps):
    """The page's steps; (exit status, output lines as fields, DORV_NAV_INDEX paths asked)."""
    before = len(sc.admin("requests", "--users")[1])
    env = instdrive.environment(app, {"HOME": HOME, "XDG_CONFIG_HOME": CONFIG})
    r = subprocess.run([instdrive.GUI_PROBE, "page", PAGE, "--app", app, *map(str, SESSION),
                        *steps, "quit"], input="secret\n", capture_output=True, text=True,
                       env=env, timeout=120, cwd=sc.root)
    if r.returncode != 0:
        sys.stderr.write("exit %d: %s\n%s\n" % (r.returncode, r.stdout[-3000:],
                                                r.stderr[-3000:]))
    asked = []
    global trees
    trees = []
    for line in sc.admin("requests", "--users")[1][before:]:
        f = line.split("\t", 4)
        if f[1] == "DORV_NAV_INDEX":
            asked.append((f[2], f[4] if len(f) > 4 else ""))
        elif f[1] == "DORV_NAV_TREE":
            trees.append(f[4] if len(f) > 4 else "")
    return r.returncode, [line.split("\t") for line in r.stdout.splitlines()], asked


trees = []  # the DORV_NAV_TREE requests of the last page() run


def models(out):
    """The browser's rows printed by each rows step: {path: [(text, picture) per column]}."""
    printed = []
    for f in out:
        if f[0] != "CELL":
            continue
        if f[1] == "0" and f[2] == "0":
            printed.append({})
        printed[-1].setdefault(f[1], []).append((f[3], f[4]))
    return printed


def model(out):
    """The rows the last rows step printed."""
    return (models(out) or [{}])[-1]


def picture(rows, path):
    """The status picture of the row: its resource, or None when none is drawn."""
    shown = rows.get(path, [("", "-"), ("", "-")])[1][1]
    return None if shown == "-" or shown.endswith("@0x0") else shown.split("@")[0]


def texts(rows, path):
    return [t for t, _ in rows.get(path, [])]


def handed(out):
    """Each hand-over to the new-restore page: a list of its elements' properties."""
    results = []
    for f in out:
        if f[0] == "RESULT":
            results.append([])
        elif f[0] == "PROPS":
            results[-1].append(dict(p.split("=", 1) for p in f[1].split(";") if p))
    return results


LIST = ["open:" + PAGE, "view:~pgb_browser:list", "waitfor:rows:~pvl_gb:3"]
IDLE = "waitfor:idle"

# ---- the roots; the machine sends "/", the account its home folder; the folder's rows --------
rc, out, asked = page(*LIST, "dclick:~pvl_gb:0", IDLE,
                      "click:~ppb_top", "dclick:~pvl_gb:2", IDLE,
                      "dclick:~pvl_gb:0", IDLE, "rows:~pgb_browser")
rows = model(out)
check(rc == 0 and texts(rows, "0")[0::3] == ["My machine", "Host"] and
      texts(rows, "1")[0::3] == ["All users", "File folder"] and
      texts(rows, "2")[0::3] == ["My account", "File folder"], "the three roots: %s" % rows)
check([picture(rows, r) for r in ("0", "1", "2")] == [None] * 3, "roots show no status picture")
IDS = "u4:9\tu4:11\tu4:501\ts:"
check(asked == [("serv_rstmaster", IDS + "/"), ("serv_rstmaster", IDS + HOME),
                ("serv_rstmaster", IDS + DOCS)],
      "My machine sends /, My account the home folder, then its folder: %s" % asked)
top = sc.root.split("/")[1]
check(texts(rows, "0.0")[0] == top, "the machine's top folder listed: %s" % rows.get("0.0"))
check(texts(rows, "2.0") == ["docs", "", "", "File folder"],
      "a folder entry with FILESIZE gets no size: %s" % rows.get("2.0"))
files = [texts(rows, "2.0.%d" % i) for i in range(3)]
check(files == [["a.txt", "", "2 Ko", " File"], ["b.txt", "", "1 Ko", " File"],
                ["c.txt", "", "1 Ko", " File"]], "files: ' File' and '2 Ko': %s" % files)
pictures = [picture(rows, "2.0.%d" % i) for i in range(3)]
check(pictures == [":/images/cpnt_status_unchanged.png", ":/images/cpnt_status_modified.png",
                   ":/images/cpnt_status_unavailable.png"],
      "status against the local files: unchanged, modified, gone: %s" % pictures)

# ---- hand-over: a check box click, Add with a tick, Add with the selection, Add with nothing ----
# A hand-over is an event posted while the click is handled, so it reaches the restore page
# before the next step runs. Add takes the ticked rows while one is ticked, the selected rows
# once none is, and never a row under another one taken.
rc, out, asked = page(*LIST, "dclick:~pvl_gb:2", IDLE, "dclick:~pvl_gb:0", IDLE,
                      "check:~pgb_browser:2.0.0", IDLE,
                      "selall:~pgb_browser", "click:~ptb_add", IDLE,
                      "check:~pgb_browser:2.0.0", IDLE,
                      "action:~pac_deselect", "selall:~pgb_browser", "action:~pac_add", IDLE,
                      "action:~pac_deselect", "click:~ptb_add", IDLE)
got = handed(out)
check(rc == 0 and len(got) == 4, "four hand-overs: %s" % out)
ticked = got.pop(1) if len(got) > 1 else []
check([e.get("FILENAME") for e in ticked] == ["a.txt"],
      "Add with a row ticked hands that row, not the rows selected: %s" % ticked)
one = got[0][0] if got and len(got[0]) == 1 else {}
check(one.get("FILENAME") == "a.txt" and one.get("DIRNAME") == DOCS and
      one.get("CPNTTYPE") == "3" and one.get("FILESIZE") == "2048" and
      one.get("MODTIME") == str(a_time) and one.get("CPNT_DIR") == DOCS and
      one.get("CPNT_NAME") == "a.txt" and one.get("CPNT_TYPE") == "F" and
      one.get("SIZE_STR") == "2 Ko" and one.get("FILEID") and one.get("HOSTID") == "501",
      "a check box hands its row with the reply's properties: %s" % one)
roots = got[1] if len(got) > 1 else []
check([e.get("CPNT_DISP") for e in roots] == ["My machine"] and
      not any("MODTIME" in e for e in roots) and roots[0].get("DIRNAME") == "/",
      "Add with the three roots selected hands the machine, which holds the two others, "
      "without MODTIME: %s" % roots)
check(len(got) > 2 and got[2] == [], "Add with nothing selected hands an empty list")

# ---- Close drops the rows and hides; reopening shows the roots again, unexpanded ---------------
rc, out, asked = page(*LIST, "dclick:~pvl_gb:2", IDLE, "click:" + PAGE + "_close",
                      "waitfor:hidden:restore",
                      "rows:~pgb_browser", "open:" + PAGE, "waitfor:rows:~pvl_gb:3",
                      "rows:~pgb_browser")
# A rows step over no row prints nothing: the one model printed is the reopened one's.
printed = models(out)
check(rc == 0 and len(printed) == 1, "closed: no row kept: %s" % printed[:1])
reopened = printed[-1] if printed else {}
check(sorted(reopened) == ["0", "1", "2"], "reopened: the roots alone: %s" % sorted(reopened))

# ---- two quick opens: the reply of the first (held) changes nothing -----------------------------
# Both replies handled (the held one too, which the page no longer awaits), then the rows read.
sc.must("delay", "DORV_NAV_INDEX", 1500, "COUNT=1")
rc, out, asked = page(*LIST, "navtwice:~pvl_gb:0:2", "isloading:~pvl_gb", IDLE,
                      "waitfor:answered", "rows:~pgb_browser")
rows = model(out)
check(rc == 0 and len(asked) == 2 and not any(p.startswith("0.") for p in rows) and
      texts(rows, "2.0")[0] == "docs", "only the second open fills: %s %s" % (asked, sorted(rows)))
check(["LOADING", (pages.restore_browser + "_pgb_browser_pvl_gb"), "1"] in out or
      any(f[0] == "LOADING" and f[2] == "1" for f in out), "loading while the reply is awaited")

# ---- lost files: the saved files of the roots, a folder never opened included ----------------
# c.txt is gone, and so is deep/lost.jpg, in a folder of the index that nobody opened (it is not
# on this machine either); a.txt and b.txt are still here. Beside them a backup of 5,000
# folders, one file each, all gone: the index is read as one tree (the roots lie under "/") in
# pages of 5,000 files, not a request per folder. A Home click while it runs keeps the search.
LOST = os.path.join(DOCS, "deep", "lost.jpg")
sc.must("index", "add", 501, LOST, 1, 4000, 1000)
BIG = os.path.join(sc.root, "big")
sc.batch([("index", "add", 501, os.path.join(BIG, "f%04d" % i, "p.jpg"), 1, 4000, 1000)
          for i in range(5000)])
rc, out, asked = page(*LIST, "click:~ptb_lost", "click:~ppb_top", IDLE, "rows:~pgb_browser")
rows = model(out)
shown = sorted(texts(rows, r)[0] for r in rows if "." not in r)
big = [p for p in shown if p.startswith(BIG + "/")]
check(rc == 0 and [p for p in shown if not p.startswith(BIG + "/")] ==
      [os.path.join(DOCS, "c.txt"), LOST] and len(big) == 5000,
      "the lost files, one in a folder never opened, 5,000 of the big backup: %d rows, %s" %
      (len(shown), [p for p in shown if not p.startswith(BIG + "/")]))
check(asked == [] and len(trees) == 2 and trees[0] == IDS + "/\ts:" and
      trees[1].startswith(IDS + "/\ts:/"),
      "two tree pages from /, no folder asked one by one: %d folder requests, trees %s" %
      (len(asked), trees))
# ---- hand-made replies, taken in turn: one without CPNTTYPE has no type and is not opened; an
# entry without FILENAME drops the whole reply; a refusal and a malformed row change nothing ------
odd = os.path.join(sc.root, "odd.lst")
instdrive.write_list(odd, [{"DIRNAME": HOME, "FILENAME": "plain", "FILESIZE": "3"}])
bad = os.path.join(sc.root, "bad.lst")
instdrive.write_list(bad, [{"DIRNAME": HOME, "FILENAME": "x", "CPNTTYPE": "3"},
                           {"DIRNAME": HOME, "CPNTTYPE": "3"}])
sc.must("reply", "DORV_NAV_INDEX", "i4:0", "l:@" + odd, "s:ok", "COUNT=1")
sc.must("reply", "DORV_NAV_INDEX", "i4:0", "l:@" + bad, "s:ok", "COUNT=1")
sc.must("reply", "DORV_NAV_INDEX", "i4:5", "s:Unknown host", "COUNT=1")
sc.must("reply", "DORV_NAV_INDEX", "i4:0", "s:no list", "COUNT=1")
rc, out, asked = page(*LIST, "dclick:~pvl_gb:2", IDLE, "rows:~pgb_browser",
                      "dclick:~pvl_gb:0", "isloading:~pvl_gb", "waitfor:answered",
                      "click:~ppb_top", "dclick:~pvl_gb:2", IDLE,
                      "click:~ppb_top", "dclick:~pvl_gb:2", IDLE,
                      "click:~ppb_top", "dclick:~pvl_gb:2", IDLE, "rows:~pgb_browser")
first, last = (models(out) + [{}, {}])[:2]
check(rc == 0 and texts(first, "2.0") == ["plain", "", "1 Ko", ""],
      "an entry without CPNTTYPE has no type: %s" % first.get("2.0"))
check(len(asked) == 4, "a double click on it asks nothing: %s" % asked)
check(texts(last, "2.0")[0:1] == ["plain"] and "2.1" not in last,
      "no FILENAME, a refusal, no list: the rows stay: %s" % sorted(last))
check(not [f for f in out if f[0] == "LOADING" and f[2] == "1"],
      "nothing loading after a double click on an entry without type")
sys.exit(verdict())
