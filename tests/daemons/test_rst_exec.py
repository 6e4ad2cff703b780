"""Restore execution through both ends of a handed-over peer connection: vaultwright in mode 1
(the storage node) and filewright in mode 0 (its peer session to the node), with
yb_probe trans-session as the group daemon sending DORV_BKP_EXEC and DORV_RST_EXEC.

Checked: a tree backed up and restored into an empty redirect folder (content, times from the
stream, files read-only, folders writable and with their times, tree-compare identical); an
existing target (same time: nothing fetched; newer: kept, restored as NAME_0 then NAME_1; older
or empty: replaced); a block of another key (13, the local file intact, no temporary file
left); a cosmetic block alone (empty read-only file) and content alone (1970); a restore ended
by a missing CPNTTYPE (its folder times never applied later); the empty list; refused paths;
and a clear block, refused on a host with a key unless the element says it was backed up in
clear, then a backup after its restore, which stays encrypted."""
import os
import subprocess
import sys

from kelnotest import check, verdict  # noqa: E402
import workerscene as ws  # noqa: E402
from rstscene import GROUP, KEY, STORAGE, Chain, make_file  # noqa: E402

FW_ID, SN_ID, GD_ID = 101, 202, 9
OTHER_KEY = bytes(range(100, 116))
PAST = 1500000000  # preset times of the fixture tree


def stream_times(chain, snid):
    r = subprocess.run([ws.PROBE, "stream-read", chain.block_path(snid), "--key", chain.keyfile],
                       capture_output=True, text=True, timeout=60)
    pairs = dict(line.split() for line in r.stdout.splitlines() if len(line.split()) == 2)
    return int(pairs.get("st_atime", -1)), int(pairs.get("st_mtime", -1))


def writable(path):
    return os.stat(path).st_mode & 0o222 != 0


def temporaries(folder):
    return [n for _, _, files in os.walk(folder) for n in files if ".kelno-" in n]


def scene_round_trip(chain, root):
    src = os.path.join(root, "src")
    files = {"a.txt": b"alpha" * 1000, "sub/b.bin": bytes(range(256)) * 600,
             "sub/deep/empty": b"", "sub/deep/c": b"c"}
    for i, (rel, data) in enumerate(sorted(files.items())):
        make_file(os.path.join(src, rel), data, PAST + 100 * i)
    folders = ["", "sub", "sub/deep"]
    for i, rel in enumerate(reversed(folders)):
        t = PAST - 1000 * (i + 1)
        os.utime(os.path.join(src, rel) if rel else src, (t + 3, t))
    elements, snid = [], 100
    for rel in folders + sorted(files):
        path = os.path.join(src, rel) if rel else src
        is_dir = os.path.isdir(path)
        e = {"STORAGEID": STORAGE, "CPNTNAME": path, "CPNTTYPE": 2 if is_dir else 1}
        if is_dir:
            v = chain.backup(path, snid, 1)
            e["STAT_SNID"] = snid
        else:
            chain.backup(path, snid, 2)
            v = chain.backup(path, snid + 1, 1)
            e["CONTENT_SNID"], e["STAT_SNID"] = snid, snid + 1
        e["MODE_TIME"] = v.get("MODE_TIME", "0")
        elements.append(e)
        snid += 2
    redir = os.path.join(root, "restored")
    os.mkdir(redir)
    for e in elements:
        e["REDIR_PATH"] = redir
    v = chain.restore(elements)
    check(v[0] == 0 and v[2] == "You have successfully restore files", "round trip: %r" % v)
    if v[0] != 0:
        return
    for e, got in zip(elements, v[1]):
        path = e["CPNTNAME"]
        size = str(os.path.getsize(path)) if e["CPNTTYPE"] == 1 else "0"
        check(got.get("RESULT") == "1" and got.get("ERR_CODE") == "0"
              and got.get("FILESIZE") == size, "%s: outcome %r" % (path, got))
        target = redir + path
        atime, mtime = stream_times(chain, e["STAT_SNID"])
        st = os.stat(target)
        check((int(st.st_atime), int(st.st_mtime)) == (atime, mtime),
              "%s: times of the stream %r, %r" % (path, (st.st_atime, st.st_mtime), (atime, mtime)))
        if e["CPNTTYPE"] == 1:
            check(not writable(target), "%s: read-only" % path)
        else:
            check(writable(target), "%s: folder writable" % path)
    r = subprocess.run([ws.PROBE, "tree-compare", src, redir + src], capture_output=True,
                       text=True, timeout=60)
    check(r.returncode == 0 and r.stdout.strip() == "identical 4 files 3 folders",
          "tree-compare: %r" % r.stdout)
    # tree-compare itself sees a difference.
    os.chmod(os.path.join(redir + src, "a.txt"), 0o644)
    r = subprocess.run([ws.PROBE, "tree-compare", src, redir + src], capture_output=True,
                       text=True, timeout=60)
    check(r.returncode == 1 and r.stdout.split("\n")[:2] == ["differs a.txt mode", "differs 1"],
          "tree-compare finds the mode: %r" % r.stdout)


def scene_existing(chain, root):
    src = os.path.join(root, "exist-src", "f.txt")
    make_file(src, b"from the backup\n", PAST)
    chain.put_block(500, src, 2)
    chain.put_block(501, src, 1)
    cases = {  # name: (local bytes, local mtime)
        "same": (b"local same\n", PAST),
        "newer": (b"local newer\n", PAST + 100),
        "older": (b"local older\n", PAST - 100),
        "empty": (b"", PAST),
    }
    for name, (data, mtime) in cases.items():
        folder = os.path.join(root, "exist-" + name)
        make_file(folder + src, data, mtime)
        e = {"STORAGEID": STORAGE, "MODE_TIME": PAST, "CPNTNAME": src, "CPNTTYPE": 1,
             "CONTENT_SNID": 500, "STAT_SNID": 501, "REDIR_PATH": folder}
        if name == "same":
            # Nothing is fetched: the blocks are gone, the answer still a success.
            os.rename(chain.block_path(500), chain.block_path(500) + ".away")
            v = chain.restore([e])
            os.rename(chain.block_path(500) + ".away", chain.block_path(500))
            got = v[1][0] if v[0] == 0 else {}
            check(got.get("RESULT") == "1" and got.get("ERR_CODE") == "21"
                  and got.get("FILESIZE") == str(len(data)), "same time: %r" % v)
            check(open(folder + src, "rb").read() == data, "same time: local file as it was")
        elif name == "newer":
            for n in range(2):
                v = chain.restore([e])
                got = v[1][0] if v[0] == 0 else {}
                new = folder + src + "_%d" % n
                check(got.get("RESULT") == "1" and got.get("ERR_CODE") == "22"
                      and got.get("NEW_CPNTNAME") == new, "newer local, %d: %r" % (n, v))
                check(os.path.exists(new) and open(new, "rb").read() == b"from the backup\n",
                      "newer local: restored beside it as %s" % new)
            check(open(folder + src, "rb").read() == data, "newer local file kept")
        else:
            v = chain.restore([e])
            got = v[1][0] if v[0] == 0 else {}
            check(got.get("RESULT") == "1" and got.get("ERR_CODE") == "0", "%s: %r" % (name, v))
            check(open(folder + src, "rb").read() == b"from the backup\n"
                  and int(os.stat(folder + src).st_mtime) == PAST, "%s local: replaced" % name)
        check(temporaries(folder) == [], "%s: no temporary file" % name)


def scene_wrong_key(chain, root):
    src = os.path.join(root, "wk-src", "secret")
    make_file(src, b"written with another key" * 100, PAST)
    chain.put_block(600, src, 2, key=OTHER_KEY)
    folder = os.path.join(root, "wk")
    make_file(folder + src, b"the old copy", PAST - 50)
    v = chain.restore([{"STORAGEID": STORAGE, "MODE_TIME": PAST, "CPNTNAME": src, "CPNTTYPE": 1,
                        "CONTENT_SNID": 600, "REDIR_PATH": folder}])
    got = v[1][0] if v[0] == 0 else {}
    check(got.get("RESULT") == "0" and got.get("ERR_CODE") == "13", "wrong key: %r" % v)
    check(open(folder + src, "rb").read() == b"the old copy", "wrong key: old copy intact")
    check(temporaries(folder) == [], "wrong key: no temporary file")


def scene_stat_only(chain, root):
    src = os.path.join(root, "so-src", "f")
    make_file(src, b"some content", PAST, PAST + 55)
    chain.put_block(700, src, 1)
    chain.put_block(701, src, 2)
    folder = os.path.join(root, "so")
    base = {"STORAGEID": STORAGE, "MODE_TIME": PAST, "CPNTTYPE": 1, "REDIR_PATH": folder}
    v = chain.restore([dict(base, CPNTNAME=src, STAT_SNID=700),
                       dict(base, CPNTNAME=src + "2", CONTENT_SNID=701)])
    check(v[0] == 0 and all(e.get("RESULT") == "1" for e in v[1]), "stat only: %r" % v)
    st = os.stat(folder + src)
    check(st.st_size == 0 and not writable(folder + src)
          and (int(st.st_atime), int(st.st_mtime)) == (PAST + 55, PAST),
          "only STAT_SNID: empty read-only file with the backup's times")
    st = os.stat(folder + src + "2")
    check(open(folder + src + "2", "rb").read() == b"some content" and st.st_mtime == 0
          and st.st_atime == 0, "no STAT_SNID: content, times of 1970")


def scene_aborted(chain, root):
    src = os.path.join(root, "ab-src")
    make_file(os.path.join(src, "d", "f"), b"f", PAST)
    os.utime(os.path.join(src, "d"), (PAST, PAST))
    chain.put_block(800, os.path.join(src, "d"), 1)
    chain.put_block(801, os.path.join(src, "d", "f"), 3)
    folder = os.path.join(root, "ab")
    base = {"STORAGEID": STORAGE, "MODE_TIME": PAST, "REDIR_PATH": folder}
    v = chain.restore([dict(base, CPNTNAME=os.path.join(src, "d"), CPNTTYPE=2, STAT_SNID=800),
                       dict(base, CPNTNAME=os.path.join(src, "x")),
                       dict(base, CPNTNAME=os.path.join(src, "d", "f"), CPNTTYPE=1,
                            CONTENT_SNID=801)])
    check(v == [5, 3, "Can't get CPNTTYPE"], "missing CPNTTYPE: %r" % v)
    check(not os.path.exists(folder + os.path.join(src, "d", "f")), "later element untouched")
    v = chain.restore([])
    check(v == [0, [], "You have successfully restore files"], "empty list: %r" % v)
    check(int(os.stat(folder + os.path.join(src, "d")).st_mtime) != PAST,
          "the aborted restore's folder times are never applied")


def scene_refused(chain, root):
    folder = os.path.join(root, "refused")
    os.mkdir(folder)
    src = os.path.join(root, "so-src", "f")
    base = {"STORAGEID": STORAGE, "MODE_TIME": PAST, "CPNTTYPE": 1, "STAT_SNID": 700}
    cases = [dict(base, CPNTNAME="relative/f", REDIR_PATH=folder),
             dict(base, CPNTNAME="/x/../../escape", REDIR_PATH=folder),
             dict(base, CPNTNAME=src, REDIR_PATH="relative-folder"),
             dict(base, CPNTNAME="/" + "n" * 5000, REDIR_PATH=folder)]
    v = chain.restore(cases)
    check(v[0] == 0 and [(e.get("RESULT"), e.get("ERR_CODE")) for e in v[1]] == [("0", "9")] * 4,
          "refused paths: %r" % v)
    check(os.listdir(folder) == [] and not os.path.exists(os.path.join(root, "escape"))
          and not os.path.exists("relative-folder"), "nothing written")


def scene_clear_then_backup(chain, root):
    src = os.path.join(root, "cl-src", "f")
    make_file(src, b"clear", PAST)
    chain.put_block(900, src, 3, key=None)
    folder = os.path.join(root, "cl")
    element = {"STORAGEID": STORAGE, "MODE_TIME": PAST, "CPNTNAME": src, "CPNTTYPE": 1,
               "CONTENT_SNID": 900, "REDIR_PATH": folder}
    v = chain.restore([element])
    check(v[0] == 0 and (v[1][0].get("RESULT"), v[1][0].get("ERR_CODE")) == ("0", "18")
          and not os.path.exists(folder + src), "a clear block is refused with a key: %r" % v)
    v = chain.restore([dict(element, CLIENT_NOCRYPT="1")])
    check(v[0] == 0 and v[1][0].get("RESULT") == "1"
          and open(folder + src, "rb").read() == b"clear",
          "a clear block of a backup made in clear is restored: %r" % v)
    chain.backup(src, 901, 3)
    with open(chain.block_path(901), "rb") as f:
        check(f.read(14) == b'"t_blockt" 11 ', "the next backup is encrypted")


def main(scene):
    root = scene.root
    hosts = {"fw": scene.host(FW_ID), "sn": scene.host(SN_ID), "gd": scene.host(GD_ID)}
    hosts["sn"].storage_set(STORAGE, GROUP, 100 * 1024 * 1024 * 1024, 0,
                            os.path.join(root, "store"))
    chain = Chain(scene, hosts)
    scene_round_trip(chain, root)
    scene_existing(chain, root)
    scene_wrong_key(chain, root)
    scene_stat_only(chain, root)
    scene_aborted(chain, root)
    scene_refused(chain, root)
    scene_clear_then_backup(chain, root)
    chain.end()


SCENE = ws.Scene()
try:
    main(SCENE)
finally:
    SCENE.stop()
    SCENE.tmp.cleanup()
sys.exit(verdict())
