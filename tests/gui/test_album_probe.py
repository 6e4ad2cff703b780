"""gui_probe dbstatus and albumstate: the backup-index status of a local file against a recorded
time, and an album row's badge and availability text as the album model and browser give them."""
import os
import subprocess
import sys
import tempfile

import kelnotest  # noqa: E402
from kelnotest import check, gui_env  # noqa: E402

PROBE = os.path.join(os.environ.get("KELNO_BIN", "build/bin"), "gui_probe")
ENV = gui_env()


def expect(args, code, out):
    r = subprocess.run([PROBE, *args], env=ENV, capture_output=True, text=True, timeout=120)
    check(r.returncode == code and r.stdout == out,
          f"{args}: got ({r.returncode}, {r.stdout!r}), want ({code}, {out!r}) {r.stderr[-500:]}")


with tempfile.TemporaryDirectory() as d:
    f = os.path.join(d, "kept.txt")
    with open(f, "w") as out:
        out.write("kept")
    # Past 2038; the file's creation time (now) is earlier, so the modification time counts.
    os.utime(f, (4102444800, 4102444800))
    expect(["dbstatus", f, "4102444800"], 0, "STATUS\tunchanged\n")
    expect(["dbstatus", f, "4102444799"], 0, "STATUS\tmodified\n")
    expect(["dbstatus", f, "-"], 0, "STATUS\tnone\n")
    expect(["dbstatus", f, "soon"], 0, "STATUS\tnone\n")
    expect(["dbstatus", os.path.join(d, "gone.txt"), "1"], 0, "STATUS\tunavailable\n")
    expect(["dbstatus", os.path.join(d, "gone.txt"), "-"], 0, "STATUS\tunavailable\n")
    expect(["dbstatus", f], 2, "")

    album = os.path.join(d, "album")
    old = os.path.join(d, "old")
    os.mkdir(album)
    os.mkdir(old)
    with open(os.path.join(album, "part.jpg"), "wb") as out:
        out.truncate(40 << 20)
    with open(os.path.join(old, "prev.jpg"), "wb") as out:
        out.write(b"x" * 10)
    expect(["albumstate", album, "missing.jpg", "SHARE_ID="], 0,
           "STATE\t:/images/warning.png\tFile download is programmed.\t-\n")
    expect(["albumstate", album, "missing.jpg", "SHARE_SD=1"], 0,
           "STATE\t:/images/warning.png\tFile download is programmed.\t-\n")
    expect(["albumstate", album, "missing.jpg"], 0,
           "STATE\t:/images/error.png\tSubscribe to this album to get all the files.\t-\n")
    expect(["albumstate", album, "missing.jpg", "ALBUMMGT_ID=2"], 0,
           "STATE\t:/images/error.png\t<a href=\"download\">Click here to get the file</a></p>\t-\n")
    expect(["albumstate", album, "part.jpg", "SHAREFILE_FILESIZE=%d" % (100 << 20)], 0,
           "STATE\t:/images/partially.png\tPartially downloaded\t40\n")
    expect(["albumstate", album, "part.jpg", "SHAREFILE_FILESIZE=%d" % (40 << 20)], 0,
           "STATE\t:/images/Ok.png\tThis file is on your machine\t-\n")
    expect(["albumstate", album, "prev.jpg", "CPNT_DIR_OLD_VERSION=" + old], 0,
           "STATE\t:/images/Ok.png\tThis file is on your machine\t-\n")
    # A name that climbs out of the folder: the model says programmed without looking; the
    # browser refuses to show the row at all.
    expect(["albumstate", album, "../old/prev.jpg", "SHARE_ID=1"], 1,
           "STATE\t:/images/warning.png\t-\t-\n")
    expect(["albumstate", album], 2, "")
    expect(["albumstate", album, "a.jpg", "=x"], 2, "")

sys.exit(kelnotest.verdict())
