"""Restore execution through both ends of a handed-over peer connection: vaultwright in mode 1
(the storage node) and filewright in mode 0 (its peer session to the node), with
yb_probe trans-session as the group daemon sending DORV_BKP_EXEC and DORV_RST_EXEC.

Checked: a tree backed up and restored into a redirect folder that does not exist yet, in a
folder of an unprivileged user (content, times from the stream, the permission bits of a table of
file and folder modes, set-id and sticky bits dropped, tree-compare identical; every file and
folder restored or made on the way is that user's, as the folder it is made in); blocks written before the permission bits were recorded (a fixture of
that format) restored as they were then (file read-only, folder mode untouched); an
existing target (same time: nothing fetched; newer: kept, restored as NAME_0 then NAME_1; older
or empty: replaced, keeping the owner of the file replaced; a new NAME_0 is the folder
owner's); a block of another key (13, the local file intact, no temporary file
left); a cosmetic block alone (empty read-only file: the form in which a group lists an empty file)
and content alone (1970); a restore ended
by a missing CPNTTYPE (its folder times never applied later); the empty list; refused paths
(a redirect folder through a link among them); and a clear block, refused on a host with a key unless the element says it was backed up in
clear (content, and the times-and-mode block of a file or a folder), then a backup after its
restore, which stays encrypted."""
import os
import pwd
import shutil
import subprocess
import sys

from kelnotest import check, verdict  # noqa: E402
import workerscene as ws  # noqa: E402
from rstscene import GROUP, KEY, STORAGE, Chain, make_file  # noqa: E402

FW_ID, SN_ID, GD_ID = 101, 202, 9
OTHER_KEY = bytes(range(100, 116))
PAST = 1500000000  # preset times of the fixture tree
# Blocks that the code of stream minor version 2 wrote (yb_probe stream-write, the test key): a
# file of mode 0644 in a folder of mode 0750, neither mode recorded.
OLD_BLOCKS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "stream-1.2")


def stream_times(chain, snid):
    r = subprocess.run([ws.PROBE, "stream-read", chain.block_path(snid), "--key", chain.keyfile],
                       capture_output=True, text=True, timeout=60)
    pairs = dict(line.split() for line in r.stdout.splitlines() if len(line.split()) == 2)
    return int(pairs.get("st_atime", -1)), int(pairs.get("st_mtime", -1))


def temporaries(folder):
    return [n for _, _, files in os.walk(folder) for n in files if ".kelno-" in n]


def mode_of(path):
    return os.lstat(path).st_mode & 0o7777


def owner_of(path):
    st = os.lstat(path)
    return st.st_uid, st.st_gid


def user_folder(root, name):
    """A folder of root owned by an unprivileged user (nobody): (path, (uid, gid)). The owner is
    root's (the scene's) when the scene does not run as root, and no owner is then checked."""
    path = os.path.join(root, name)
    os.mkdir(path)
    if os.geteuid() != 0:
        return path, None
    nobody = pwd.getpwnam("nobody")
    os.chown(path, nobody.pw_uid, nobody.pw_gid)
    return path, (nobody.pw_uid, nobody.pw_gid)


def scene_round_trip(chain, root):
    src = os.path.join(root, "src")
    files = {  # path: (bytes, mode at backup, mode restored)
        "a.txt": (b"alpha" * 1000, 0o644, 0o644),
        "sub/b.bin": (bytes(range(256)) * 600, 0o755, 0o755),
        "sub/deep/empty": (b"", 0o444, 0o444),
        "sub/deep/c": (b"c", 0o600, 0o600),
        "sub/tool": (b"#!/bin/sh\n", 0o6750, 0o750),  # set-id bits are never given back
    }
    folders = {"": 0o755, "sub": 0o2750, "sub/deep": 0o1700}  # nor set-group-id, sticky
    for i, (rel, (data, mode, _)) in enumerate(sorted(files.items())):
        make_file(os.path.join(src, rel), data, PAST + 100 * i)
        os.chmod(os.path.join(src, rel), mode)
    for i, rel in enumerate(reversed(list(folders))):
        t = PAST - 1000 * (i + 1)
        path = os.path.join(src, rel) if rel else src
        os.chmod(path, folders[rel])
        os.utime(path, (t + 3, t))
    elements, snid = [], 100
    for rel in list(folders) + sorted(files):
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
    # The redirect folder is made by the restore, in the user's folder.
    home, user = user_folder(root, "home-rt")
    redir = os.path.join(home, "restored")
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
        rel = os.path.relpath(path, src) if path != src else ""
        want = files[rel][2] if rel in files else folders[rel] & 0o777
        check(mode_of(target) == want, "%s: mode %o, not %o" % (path, mode_of(target), want))
    made = [redir] + [os.path.join(d, n) for d, ds, fs in os.walk(redir) for n in ds + fs]
    check(len(made) > 8 and all(mode_of(p) & 0o7000 == 0 for p in made),
          "no set-id or sticky bit anywhere: %r" % [(p, oct(mode_of(p))) for p in made])
    if user:
        check(all(owner_of(p) == user for p in made),
              "every folder and file restored or made is the user's: %r"
              % [(p, owner_of(p)) for p in made if owner_of(p) != user])
    r = subprocess.run([ws.PROBE, "tree-compare", src, redir + src], capture_output=True,
                       text=True, timeout=60)
    check(r.returncode == 0 and r.stdout.strip() == "identical 5 files 3 folders",
          "tree-compare: %r" % r.stdout)
    # tree-compare itself sees a difference.
    os.chmod(os.path.join(redir + src, "a.txt"), 0o600)
    r = subprocess.run([ws.PROBE, "tree-compare", src, redir + src], capture_output=True,
                       text=True, timeout=60)
    check(r.returncode == 1 and r.stdout.split("\n")[:2] == ["differs a.txt mode", "differs 1"],
          "tree-compare finds the mode: %r" % r.stdout)


def scene_old_format(chain, root):
    """Blocks of the older format: their times, the file read-only (the only attribute that
    format has), the folder's mode as the restore made it."""
    src = "/old/folder"
    blocks = {1100: "folder.cosmetic", 1101: "notes.content", 1102: "notes.cosmetic"}
    for snid, name in blocks.items():
        os.makedirs(os.path.dirname(chain.block_path(snid)), exist_ok=True)
        shutil.copyfile(os.path.join(OLD_BLOCKS, name), chain.block_path(snid))
    folder = os.path.join(root, "old")
    base = {"STORAGEID": STORAGE, "REDIR_PATH": folder}
    v = chain.restore([
        dict(base, CPNTNAME=src, CPNTTYPE=2, MODE_TIME=1300000000, STAT_SNID=1100),
        dict(base, CPNTNAME=src + "/notes.txt", CPNTTYPE=1, MODE_TIME=1400000000,
             CONTENT_SNID=1101, STAT_SNID=1102, CHECKSUM="52d53409d6e5cfacb5e2a554f4835d9e")])
    check(v[0] == 0 and [(e.get("RESULT"), e.get("ERR_CODE")) for e in v[1]] == [("1", "0")] * 2,
          "older format restored: %r" % v)
    umask = os.umask(0)
    os.umask(umask)
    f, d = folder + src + "/notes.txt", folder + src
    check(open(f, "rb").read() == b"written before the permission bits were recorded\n"
          and mode_of(f) == 0o400 and int(os.stat(f).st_mtime) == 1400000000,
          "older file: content, read-only, its time (mode %o)" % mode_of(f))
    check(mode_of(d) == 0o755 & ~umask and int(os.stat(d).st_mtime) == 1300000000,
          "older folder: the mode the restore made, its time (mode %o)" % mode_of(d))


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
        folder, user = user_folder(root, "exist-" + name)
        make_file(folder + src, data, mtime)
        # The local file is another user's (daemon) in folders of the user.
        if user:
            for d, ds, fs in os.walk(folder):
                for n in ds:
                    os.chown(os.path.join(d, n), *user)
            daemon = pwd.getpwnam("daemon")
            os.chown(folder + src, daemon.pw_uid, daemon.pw_gid)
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
                check(not user or owner_of(new) == user, "%s is the folder owner's" % new)
            check(open(folder + src, "rb").read() == data, "newer local file kept")
        else:
            v = chain.restore([e])
            got = v[1][0] if v[0] == 0 else {}
            check(got.get("RESULT") == "1" and got.get("ERR_CODE") == "0", "%s: %r" % (name, v))
            check(open(folder + src, "rb").read() == b"from the backup\n"
                  and int(os.stat(folder + src).st_mtime) == PAST, "%s local: replaced" % name)
            check(not user or owner_of(folder + src) == (daemon.pw_uid, daemon.pw_gid),
                  "%s local: the file replaced keeps its owner %r" % (name, owner_of(folder + src)))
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
    os.chmod(src, 0o444)
    chain.put_block(700, src, 1)
    chain.put_block(701, src, 2)
    folder = os.path.join(root, "so")
    base = {"STORAGEID": STORAGE, "MODE_TIME": PAST, "CPNTTYPE": 1, "REDIR_PATH": folder}
    v = chain.restore([dict(base, CPNTNAME=src, STAT_SNID=700),
                       dict(base, CPNTNAME=src + "2", CONTENT_SNID=701)])
    check(v[0] == 0 and all(e.get("RESULT") == "1" for e in v[1]), "stat only: %r" % v)
    st = os.stat(folder + src)
    check(st.st_size == 0 and mode_of(folder + src) == 0o444
          and (int(st.st_atime), int(st.st_mtime)) == (PAST + 55, PAST),
          "only STAT_SNID: empty file with the backup's mode and times")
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
    # A block the storage cannot give back: its code in words after the fixed text.
    target = os.path.join(root, "so-src", "gone")
    v = chain.restore([dict(base, CPNTNAME=target, REDIR_PATH=folder, CONTENT_SNID=7999)])
    want = ("The restoration of component '%s' has failed (9) continue: the storage's copy of "
            "the block cannot be opened or read" % (folder + target))
    check(v[0] == 0 and (v[1][0].get("RESULT"), v[1][0].get("ERR_CODE"), v[1][0].get("COMMENT"))
          == ("0", "9", want), "a block missing on the storage, said in words: %r" % v)
    # A storage the node does not hold: said in the node's words, whatever its code means to
    # the stream reader (18 is also its clear stream's).
    v = chain.restore([dict(base, STORAGEID=STORAGE + 99, CPNTNAME=target, REDIR_PATH=folder,
                            CONTENT_SNID=7998, STAT_SNID=7999)])
    want = ("The restoration of component '%s' has failed (18) continue: the storage is not "
            "known on its host" % (folder + target))
    check(v[0] == 0 and (v[1][0].get("RESULT"), v[1][0].get("COMMENT")) == ("0", want),
          "a storage the node does not hold, said in words: %r" % v)
    # A redirect folder reached through a link (a user's folder swapped for a link to one of
    # root's) is refused: the restore writes nothing where the link points.
    make_file(src, b"linked", PAST)
    chain.backup(src, 700, 1)
    elsewhere = os.path.join(root, "root-only")
    os.mkdir(elsewhere, 0o700)
    home, _ = user_folder(root, "home-link")
    os.symlink(elsewhere, os.path.join(home, "linked"))
    v = chain.restore([dict(base, CPNTNAME=src, CONTENT_SNID=701,
                            REDIR_PATH=os.path.join(home, "linked", "r"))])
    check(v[0] == 0 and [e.get("RESULT") for e in v[1]] == ["0"] and os.listdir(elsewhere) == [],
          "redirect through a link: %r, %r" % (v, os.listdir(elsewhere)))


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
    # A clear times-and-mode block beside an encrypted content block, and a folder's: anyone
    # could have put them in place of the host's own, to date the file 1971 and take its write
    # bit; only a backup made in clear may have them.
    os.chmod(src, 0o644)
    chain.put_block(902, src, 2)
    os.chmod(src, 0o444)
    chain.put_block(903, src, 1, key=None, times=(31536000, 31536000, 31536000))
    chain.put_block(904, os.path.dirname(src), 1, key=None, times=(31536000, 31536000, 31536000))
    file_e = dict(element, CONTENT_SNID=902, STAT_SNID=903)
    dir_e = dict(element, CPNTNAME=os.path.dirname(src), CPNTTYPE=2, STAT_SNID=904)
    del dir_e["CONTENT_SNID"]
    for nocrypt in (None, "1"):
        folder = os.path.join(root, "cl-cosm-%s" % nocrypt)
        elements = [dict(e, REDIR_PATH=folder) for e in (dir_e, file_e)]
        if nocrypt:
            for e in elements:
                e["CLIENT_NOCRYPT"] = nocrypt
        v = chain.restore(elements)
        outcome = [(e.get("RESULT"), e.get("ERR_CODE")) for e in v[1]] if v[0] == 0 else v
        f, d = folder + src, folder + os.path.dirname(src)
        if nocrypt:
            check(outcome == [("1", "0")] * 2 and int(os.stat(f).st_mtime) == 31536000
                  and int(os.stat(d).st_mtime) == 31536000 and mode_of(f) == 0o444,
                  "clear cosmetic blocks of a backup made in clear are applied: %r" % v)
        else:
            check(outcome == [("0", "18")] * 2 and int(os.stat(f).st_mtime) != 31536000
                  and int(os.stat(d).st_mtime) != 31536000 and mode_of(f) != 0o444,
                  "clear cosmetic blocks are refused with a key: %r" % v)


def main(scene):
    root = scene.root
    hosts = {"fw": scene.host(FW_ID), "sn": scene.host(SN_ID), "gd": scene.host(GD_ID)}
    hosts["sn"].storage_set(STORAGE, GROUP, 100 * 1024 * 1024 * 1024, 0,
                            os.path.join(root, "store"))
    chain = Chain(scene, hosts)
    scene_round_trip(chain, root)
    scene_old_format(chain, root)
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
sys.exit(verdict())
