"""gui_probe model: the main program's item models over record-list files written here, with
the settings of their pages, as outside checks drive them."""
import os
import subprocess
import sys
import tempfile

import kelnotest  # noqa: E402
from kelnotest import check, gui_env  # noqa: E402

PROBE = os.path.join(os.environ.get("KELNO_BIN", "build/bin"), "gui_probe")
ENV = gui_env()


def record_list(path, elements):
    """A record-list file: 'L', then per element 'I' and its 'P' name NUL value NUL, then 'l'."""
    out = bytearray(b"L")
    for props in elements:
        out += b"I"
        for name, value in props.items():
            out += b"P" + name.encode() + b"\0" + value.encode() + b"\0"
    out += b"l"
    with open(path, "wb") as f:
        f.write(bytes(out))
    return path


def cells(*args):
    r = subprocess.run([PROBE, "model", *args], env=ENV, capture_output=True, text=True,
                       timeout=120)
    out = {}
    for line in r.stdout.splitlines():
        f = line.split("\t")
        if f[0] == "CELL":
            out[(f[1], int(f[2]))] = dict(zip(
                ["display", "deco", "tooltip", "check", "flags", "size", "align"], f[3:]))
    return r.returncode, out


with tempfile.TemporaryDirectory() as d:
    users = [{"CPNT_TYPE": "USER", "PSEUDO": p} for p in ("ann", "bob", "cy")]
    group = record_list(os.path.join(d, "group.list"),
                        [{"CPNT_TYPE": "GROUP", "PSEUDO": "Your group"}] + users)
    code, got = cells("ae", group, "--click", "0.0")
    check(code == 0, f"ae exit {code}")
    check([got[(p, 0)]["check"] for p in ("0", "0.0", "0.1", "0.2")] == ["1", "2", "0", "0"],
          f"ae states after one click: {got}")
    check(got[("0", 0)]["deco"] == ":/images/kelno_group.png@20x20" and
          got[("0", 0)]["flags"] == "0x71" and got[("0.1", 0)]["size"] == "20x24",
          f"ae group row: {got[('0', 0)]}")
    code, got = cells("ae", group, "--click", "0.0", "--click", "0.1", "--click", "0.2")
    check(got[("0", 0)]["check"] == "2", f"ae after three clicks: {got[('0', 0)]}")

    albums = record_list(os.path.join(d, "albums.list"), [
        {"CPNT_TYPE": "ALBUM", "ALBUM_NAME": "mine", "ALBUM_ACTIVE": "2", "ALBUM_USERID": "7"},
        {"CPNT_TYPE": "ALBUM", "ALBUM_NAME": "theirs", "ALBUM_ACTIVE": "1", "ALBUM_USERID": "8"},
    ])
    code, got = cells("ac", albums, "--userid", "7")
    check(code == 0, f"ac exit {code}")
    check(got[("0", 1)]["deco"] == ":/images/cpnt_status_unavailable.png@10x10" and
          got[("0", 1)]["tooltip"] == "This album is not active",
          f"ac own album: {got[('0', 1)]}")
    check(got[("1", 1)]["deco"] == ":/images/kelno_user.png@10x10" and
          got[("1", 0)]["deco"] == ":/images/kelno_sharing.png@20x20" and
          got[("1", 0)]["display"] == "theirs" and got[("1", 3)]["size"] == "20x24",
          f"ac friend's album: {got[('1', 0)]} {got[('1', 1)]}")
    code, got = cells("ac", albums, "--userid", "7", "--icon", "0", "0")
    check(got[("0", 0)]["deco"] == "-" and got[("0", 1)]["deco"] == "-",
          f"ac without images: {got[('0', 0)]}")

    devices = record_list(os.path.join(d, "devices.list"), [
        {"HOSTNAME": "usb", "ATTACHED_HOSTID": "42", "TYPE": "5"},
        {"HOSTNAME": "nas", "ATTACHED_HOSTID": "43", "TYPE": "2", "DEV_SYNCHRO_ID": "1"},
    ])
    code, got = cells("ad", devices, "--hostid", "42", "--click", "0")
    check([(got[(r, 0)]["check"], got[(r, 0)]["flags"]) for r in ("0", "1")] ==
          [("2", "0x71"), ("2", "0x21")], f"ad rows: {got}")
    check(got[("0", 0)]["deco"] == ":/images/devices/ftp.png@20x13", f"ad picture: {got[('0', 0)]}")
    code, got = cells("dl", devices)
    check(got[("0", 1)]["align"] == "0x81" and got[("1", 0)]["deco"] ==
          ":/images/devices/df.png@20x13", f"dl rows: {got}")

    files = record_list(os.path.join(d, "files.list"), [
        {"CPNTNAME": "/p/a.txt", "CPNT_TYPE": "F", "FILE_SENT": "1", "IMAGE_SENT": "0"}])
    code, got = cells("am", files)
    check(got[("0", 1)]["deco"] == ":/images/kelno_update_ok.png@16x16" and
          got[("0", 2)]["deco"] == ":/images/kelno_update_notok.png@16x16" and
          got[("0", 1)]["display"] == "-", f"am row: {got}")

    code, _ = cells("ac", os.path.join(d, "missing.list"))
    check(code == 1, f"unreadable file: exit {code}")
    for bad in (["xx", albums], ["ac", albums, "--icon", "20"], ["ac", albums, "--click", "a.b"]):
        code, _ = cells(*bad)
        check(code == 2, f"{bad}: exit {code}")

sys.exit(kelnotest.verdict())
