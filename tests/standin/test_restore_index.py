"""The backup index as the restore browser reads it from the stand-in group daemon
("serv_rstmaster"): DORV_NAV_INDEX lists the entries directly under a path (folders above the
stored entries included), DORV_NAV_TREE the files of a tree, DORV_NAV_FILEID the versions of one
file; each only for the login's own ids; `standin admin index add|show`."""

import subprocess
import sys

from kelnotest import check, verdict  # noqa: E402
from scene import Scene, props  # noqa: E402

sc = Scene()
GD = 3007
port = sc.start("group", GD)
sc.work_group(users=[("ann@example.org", 11, "pw-ann"), ("bob@example.org", 12, "pw-bob")],
              hosts=[(501, "ann@example.org"), (503, "bob@example.org")])
ANN, BOB = "ann@example.org:pw-ann", "bob@example.org:pw-bob"

docs = sc.must("index", "add", 501, "/home/ann/docs", 2, 0, 1000)[0]
a_txt = sc.must("index", "add", 501, "/home/ann/docs/a.txt", 1, 2048, 1236265620, "VERSIONS=3")[0]
sc.must("index", "add", 501, "/home/ann/docs/b.txt", 1, 10, 1236265000)
shown = [line.split("\t") for line in sc.must("index", "show", 501)]
check([(r[1], r[2], r[5]) for r in shown] == [("/home/ann/docs", "2", "1"),
                                              ("/home/ann/docs/a.txt", "1", "3"),
                                              ("/home/ann/docs/b.txt", "1", "1")],
      "index show: one line per entry with its versions: %s" % shown)
check(sc.admin("index", "add", 501, "relative", 1, 0, 0)[0] == 2, "a relative path is refused")


def ucall(login, name, *args):
    a = sc.call_args(port, "serv_rstmaster", name, 501, GD, *args)
    i = a.index("--hostid")
    a[i:i + 2] = ["--no-cert", "--login", login, "--hostid", "501"]
    r = subprocess.run(a, capture_output=True, text=True, timeout=90)
    return [line.split("\t") for line in r.stdout.splitlines()]


def listing(path, login=ANN, ids=("u4:9", "u4:11", "u4:501")):
    rows = ucall(login, "DORV_NAV_INDEX", *ids, "s:" + path)
    if len(rows) != 1 or rows[0][0] != "i4:0" or len(rows[0]) != 3:
        return rows
    return props(rows[0][1])[1]


top = listing("/")
check([(e["FILENAME"], e["CPNTTYPE"], "FILEID" in e) for e in top] == [("home", "2", False)],
      "the top: the folder above the stored entries: %s" % top)
docs_rows = listing("/home/ann/docs")
check([(e["FILENAME"], e["CPNTTYPE"], e["FILESIZE"], e["NBVERSION"], e["DIRNAME"], e["HOSTID"])
       for e in docs_rows] == [("a.txt", "3", "2048", "3", "/home/ann/docs", "501"),
                               ("b.txt", "3", "10", "1", "/home/ann/docs", "501")],
      "a folder's files with size, versions and host: %s" % docs_rows)
check(listing("/home/ann/docs/")[0:1] == docs_rows[0:1], "a trailing slash lists the same")
check(listing("/nowhere") == [], "an unknown path: an empty list")
for login, ids in ((BOB, ("u4:9", "u4:11", "u4:501")), (ANN, ("u4:9", "u4:11", "u4:503")),
                   (ANN, ("u4:7", "u4:11", "u4:501"))):
    check(listing("/", login, ids) == [["i4:5", "s:Unknown host"]],
          "ids not the login's own refused: %s %s" % (login, ids))

# DORV_NAV_TREE: the files under a path at any depth, in path order, folders left out, a page
# from the path after which it starts; a folder whose name only begins like the path is not in
# it. (Pages of 5,000 with their NEXT: the restore browser's scene.)
sc.must("index", "add", 501, "/home/ann/docs/deep/c.txt", 1, 7, 1236265000)
sc.must("index", "add", 501, "/home/ann/docs2/d.txt", 1, 8, 1236265000)


def tree(path, after="", login=ANN, ids=("u4:9", "u4:11", "u4:501")):
    rows = ucall(login, "DORV_NAV_TREE", *ids, "s:" + path, "s:" + after)
    if len(rows) != 1 or rows[0][0] != "i4:0" or len(rows[0]) != 3:
        return rows
    top_props, entries = props(rows[0][1])
    return top_props, [(e["DIRNAME"], e["FILENAME"], e["CPNTTYPE"], e.get("NBVERSION"))
                       for e in entries]


check(tree("/home/ann/docs") == ({}, [("/home/ann/docs", "a.txt", "3", "3"),
                                      ("/home/ann/docs", "b.txt", "3", "1"),
                                      ("/home/ann/docs/deep", "c.txt", "3", "1")]),
      "the files of the tree, a deeper one included, not docs2's: %s" % (tree("/home/ann/docs"),))
check(tree("/home/ann/docs/", "/home/ann/docs/a.txt")[1][:1] ==
      [("/home/ann/docs", "b.txt", "3", "1")], "a page starts after its after")
check(len(tree("/")[1]) == 4, "the tree of / holds every file: %s" % (tree("/"),))
check(tree("/home/ann/docs", login=BOB) == [["i4:5", "s:Unknown host"]] and
      ucall(ANN, "DORV_NAV_TREE", "u4:9", "u4:11", "u4:501", "s:/")[0][0] == "i4:5",
      "another login's ids, or no start, refused")

rows = ucall(ANN, "DORV_NAV_FILEID", "u4:9", "u4:11", "u4:501", "s:/home/ann/docs/a.txt")
top_props, versions = props(rows[0][1]) if rows and rows[0][0] == "i4:0" else ({}, [])
check(top_props == {"FILEID": a_txt, "FILENAME": "/home/ann/docs/a.txt", "NBVERSION": "3",
                    "MODTIME": "1236265620"} and
      [v["MODTIME"] for v in versions] == ["1236265500", "1236265560", "1236265620"] and
      all(v["FILESIZE"] == "2048" and v["BACKUPID"] for v in versions),
      "the versions of a file, oldest first: %s" % rows)
check(ucall(ANN, "DORV_NAV_FILEID", "u4:9", "u4:11", "u4:501", "s:/home/ann/none") ==
      [["i4:5", "s:Unknown file"]], "an unknown file")
sys.exit(verdict())
