"""standin drive as the group daemon's side of a backup and a restore: vaultwright in mode 1 and
filewright in mode 0 handed over by yb_probe hand-worker, a new pair of them for the restore.

Checked: a fixture tree backed up (a line per component, folders before their content, the
snids from --first-snid, the index file, the blocks on the storage node, the summary line);
restored into a redirect folder (a line per element, the message, tree-compare identical); a
storage the node does not know (every
component failed, exit 1, nothing indexed); a block missing on the node (RESULT 0, exit 1); a file without room on the storage (no times
block stored after its failed content); and
the usage errors."""
import os
import subprocess
import sys

from kelnotest import check, verdict  # noqa: E402
import workerscene as ws  # noqa: E402
from rstscene import GROUP, STORAGE, Chain, make_file, write_list  # noqa: E402
from scene import STANDIN  # noqa: E402

FW_ID, SN_ID, GD_ID = 111, 212, 19
PAST = 1400000000


def read_list(path):
    """The elements of a record-list file, as dicts."""
    data = open(path, "rb").read()
    check(data[:1] == b"L" and data[-1:] == b"l", "record-list file %s" % path)
    elements, cur, i = [], None, 1
    while i < len(data) - 1:
        tag = data[i:i + 1]
        if tag == b"I":
            cur = {}
            elements.append(cur)
            i += 1
            continue
        check(tag == b"P", "tag at %d of %s" % (i, path))
        name_end = data.index(b"\0", i)
        value_end = data.index(b"\0", name_end + 1)
        if cur is not None:
            cur[data[i + 1:name_end].decode()] = data[name_end + 1:value_end].decode()
        i = value_end + 1
    return elements


def drive(gd, *args):
    r = subprocess.run([STANDIN, "drive", *map(str, args)], env=gd.env, capture_output=True,
                       text=True, timeout=120)
    return r.returncode, r.stdout.splitlines(), r.stderr


def seams_drive(scene, hosts, *args):
    """standin drive over new seams (a hand-worker takes one session), as each task gets."""
    chain = Chain(scene, hosts, session=False)
    gd = hosts["gd"]
    rc, out, err = drive(gd, args[0], "--port", chain.fw.port, "--security", gd.sec, "--hostid",
                         gd.hostid, *args[1:])
    chain.end()
    return rc, out, err, chain


def fixture(root):
    src = os.path.join(root, "src")
    files = {"a.txt": b"alpha" * 3000, "empty": b"", "sub/b.bin": os.urandom(300000),
             "sub/deep/c": b"c", "z/last": b"last"}
    for i, (rel, data) in enumerate(sorted(files.items())):
        make_file(os.path.join(src, rel), data, PAST + 100 * i)
    os.symlink("a.txt", os.path.join(src, "link"))  # never followed nor backed up
    for i, rel in enumerate(["sub/deep", "sub", "z", ""]):
        os.utime(os.path.join(src, rel) if rel else src, (PAST - 10 * i, PAST - 10 * i))
    order = ["", "a.txt", "empty", "sub", "sub/b.bin", "sub/deep", "sub/deep/c", "z", "z/last"]
    return src, [os.path.join(src, rel) if rel else src for rel in order]


def main(scene):
    root = scene.root
    hosts = {"fw": scene.host(FW_ID), "sn": scene.host(SN_ID), "gd": scene.host(GD_ID)}
    gd = hosts["gd"]
    hosts["sn"].storage_set(STORAGE, GROUP, 10 * 1024 * 1024 * 1024, 0,
                            os.path.join(root, "store"))
    src, order = fixture(root)
    index = os.path.join(root, "index")

    rc, out, err, chain = seams_drive(scene, hosts, "backup", "--storage", STORAGE,
                                      "--first-snid", 40, src, index)
    check(rc == 0, "backup exit 0: %r %r" % (out, err))
    lines = [line.split() for line in out[:-1]]
    # The link is sent as the scan found it, and filewright answers it as skipped.
    link = os.path.join(src, "link")
    expected = [["ok", p] for p in order]
    expected.insert(order.index(os.path.join(src, "empty")) + 1, ["skipped", link])
    check([w[:2] for w in lines] == expected, "a line per component: %r" % out)
    check(any(line == "skipped %s 27 The component '%s' is a symbolic link: links are not "
              "backed up" % (link, link) for line in out), "the link's reason: %r" % out)
    sizes = [int(w[2]) for w in lines if len(w) == 3]
    summary = out[-1].split() if out else []
    check(len(summary) == 6 and summary[:4] == ["components", str(len(order) + 1), "bytes",
                                                str(sum(sizes))] and summary[4] == "seconds"
          and float(summary[5]) >= 0, "summary: %r" % out[-1:])
    elements = read_list(index)
    check([e.get("CPNTNAME") for e in elements] == order, "index order: %r" % elements)
    snid = 40
    for e, size in zip(elements, sizes):
        if e["CPNTNAME"] == os.path.join(src, "sub"):
            snid += 1  # the link's content block, answered as skipped
        folder = os.path.isdir(e["CPNTNAME"])
        want = {"STORAGEID": str(STORAGE), "CPNTTYPE": "2" if folder else "1",
                "STAT_SNID": str(snid if folder else snid + 1), "DATASIZE": str(size)}
        if not folder:
            want["CONTENT_SNID"] = str(snid)
        st = os.stat(e["CPNTNAME"])
        want["MODE_TIME"] = str(int(max(st.st_mtime, st.st_ctime)))
        check(all(e.get(k) == v for k, v in want.items())
              and ("CONTENT_SNID" in e) == (not folder), "element %r, want %r" % (e, want))
        blocks = [snid] if folder else [snid, snid + 1]
        check(sum(os.path.getsize(chain.block_path(b)) for b in blocks) == size,
              "blocks of %s hold DATASIZE" % e["CPNTNAME"])
        snid += len(blocks)
    with open(chain.block_path(41), "rb") as f:
        check(f.read(14) == b'"t_blockt" 10 ', "content block encrypted")

    # An unknown storage: every component fails, and none is indexed.
    bad_index = os.path.join(root, "bad-index")
    rc, out, _, _ = seams_drive(scene, hosts, "backup", "--storage", 999, "--first-snid", 1,
                                os.path.join(src, "z"), bad_index)
    check(rc == 1 and [line.split()[:2] for line in out[:-1]]
          == [["failed", os.path.join(src, "z")], ["failed", os.path.join(src, "z", "last")]]
          and out[-1].startswith("components 2 bytes 0 "), "unknown storage: %r" % out)
    check(read_list(bad_index) == [], "nothing indexed")

    # A storage without room for a file's content: the file fails, and its times block is not
    # stored either (it would take space under a number that no index names).
    small = STORAGE + 1
    hosts["sn"].storage_set(small, GROUP, 200000, 0, os.path.join(root, "small"))
    rc, out, _, _ = seams_drive(scene, hosts, "backup", "--storage", small, "--first-snid", 1,
                                os.path.join(src, "sub"), os.path.join(root, "small-index"))
    check(rc == 1 and [line.split()[:2] for line in out[:-1]]
          == [["ok", os.path.join(src, "sub")], ["failed", os.path.join(src, "sub", "b.bin")],
              ["ok", os.path.join(src, "sub", "deep")],
              ["ok", os.path.join(src, "sub", "deep", "c")]], "no room for b.bin: %r" % out)
    stored = sorted(n for n in range(1, 8)
                    if os.path.exists(hosts["sn"].block_path(GROUP, small, n)))
    check(stored == [1, 3, 4, 5], "blocks of the folders and of c only: %r" % stored)

    redir = os.path.join(root, "restored")
    os.mkdir(redir)
    rc, out, err, _ = seams_drive(scene, hosts, "restore", "--redir", redir, index)
    want = ["1 0 %d %s" % (0 if os.path.isdir(p) else os.path.getsize(p), p) for p in order]
    check(rc == 0 and out == want + ["message You have successfully restore files"],
          "restore: %r %r" % (out, err))
    times = os.stat(src)
    os.unlink(os.path.join(src, "link"))
    os.utime(src, ns=(times.st_atime_ns, times.st_mtime_ns))
    r = subprocess.run([ws.PROBE, "tree-compare", src, redir + src], capture_output=True,
                       text=True, timeout=60)
    check(r.returncode == 0 and r.stdout.strip() == "identical 5 files 4 folders",
          "tree-compare: %r" % r.stdout)
    # A block the node does not have.
    lost = os.path.join(root, "lost-index")
    write_list(lost, [{"STORAGEID": STORAGE, "CPNTNAME": os.path.join(src, "a.txt"),
                       "CPNTTYPE": 1, "MODE_TIME": PAST, "CONTENT_SNID": 5000}])
    rc, out, _, _ = seams_drive(scene, hosts, "restore", "--redir", os.path.join(root, "lost"),
                                lost)
    check(rc == 1 and len(out) == 2 and out[0].split()[0] == "0"
          and out[0].split()[3] == os.path.join(src, "a.txt"), "missing block: %r" % out)

    # Usage errors (exit 2), and a port where nothing listens (exit 1).
    sec = ["--security", gd.sec, "--hostid", GD_ID]
    for args in (["backup", "--port", 1, *sec, "--storage", 1, src, index],
                 ["backup", "--port", 1, *sec, "--storage", 1, "--first-snid", 1, src],
                 ["restore", "--port", 1, *sec, "--first-snid", 1, index],
                 ["restore", "--port", "x", *sec, index],
                 ["restore", "--port", 1, "--hostid", GD_ID, index],
                 ["copy", "--port", 1, *sec, index], []):
        rc, _, err = drive(gd, *args)
        check(rc == 2 and "usage" in err, "usage error %r: %d" % (args, rc))
    rc, _, _ = drive(gd, "restore", "--port", ws.held_port(), *sec, index)
    check(rc == 1, "nothing listening: %d" % rc)


SCENE = ws.Scene()
try:
    main(SCENE)
finally:
    SCENE.stop()
sys.exit(verdict())
