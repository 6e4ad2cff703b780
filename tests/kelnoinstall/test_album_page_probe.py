"""`gui_probe page backup_backupmain_modification`: the album page in the backup window built as
the program builds it, driven by the page steps (elem, mode, type, click, select, menu, list,
state, waitfor:idle) and read through their printouts and exit codes."""

import os
import sys

from kelnotest import check, verdict  # noqa: E402
from scenes import work_scene  # noqa: E402
import instdrive  # noqa: E402
from instdrive import write_list  # noqa: E402
import pages  # noqa: E402

PAGE = pages.modification
GD = 3007
sc, gd_port, app = work_scene(GD)
# The page asks the group daemon for the group's members at each opening.
LOGIN = ("--groupid", 9, "--grpd", "127.0.0.1:%d:%d" % (gd_port, GD))


def page(*args, stdin="secret\n"):
    # Logged in as the scene's user: a run without the password would count a failed login
    # at the stand-in each time, and its growing wait for that address would slow every run.
    return instdrive.page(sc.root, app, PAGE, "--login", "ann@example.org", "--password-stdin",
                          *args, stdin=stdin)


def lines(out, head):
    return [line.split("\t")[1:] for line in out if line.startswith(head + "\t")]


# Done when: a new album named through the name panel.
rc, out = page("--hostid", 501, "elem:none", "type:~ple_cn_name:Summer", "click:~ptb_cn_save",
               "list:new")
check(rc == 0, "the new album's steps end with 0: %r" % ((rc, out),))
check("LPROP\tALBUM_NAME\tSummer" in out, "ALBUM_NAME of the new album: %r" % (out,))
check("LPROP\tALBUMMGT_HOSTID\t501" in out, "ALBUMMGT_HOSTID of this host: %r" % (out,))
check(["ALBUM_COMMENT"] not in [p[:1] for p in lines(out, "LPROP")], "no comment written: %r" % (out,))

# The name panel's state: title, panel, bar, tool bar, mask, Next disabled until a change.
rc, out = page("--hostid", 501, "elem:none", "state")
check(rc == 0, "state ends with 0: %r" % ((rc, out),))
check(lines(out, "TITLE") == [["Album creation wizard"]], "the wizard's title: %r" % (out,))
check(lines(out, "CENTRAL") == [[PAGE + "_pp_cname"]], "the name panel is shown: %r" % (out,))
check(lines(out, "BAR") == [[PAGE + "_ptb_cn_cancel," + PAGE + "_ptb_cn_save"]],
      "Cancel then Next in the bar: %r" % (out,))
check(lines(out, "TOOLBAR") == [["0"]] and lines(out, "MASK") == [["1"]],
      "tool bar disabled, window dimmed: %r" % (out,))
enabled = dict((n, v) for n, v in lines(out, "ENABLED"))
check(enabled.get(PAGE + "_ptb_cn_save") == "0", "Next disabled: %r" % (enabled,))
checked = dict((n, v) for n, v in lines(out, "CHECKED"))
check(checked.get(PAGE + "_pp_cname_block_pcb_cn_active") == "1" and
      checked.get(PAGE + "_pp_cname_block_pcb_cn_group") == "0", "active checked, group not: %r" % (checked,))

# An existing album from a record-list file: the default panel, its title and the idle page.
album = os.path.join(sc.root, "album.lst")
# No ALBUM_ID: the page asks the group daemon for nothing (no daemon is named here).
write_list(album, [{"ALBUM_NAME": "Mer", "ALBUM_ACTIVE": "1",
                    "ALBUM_AGROUP": "2", "ALBUM_USERID": "4242"}])
rc, out = page("--hostid", 501, "--userid", 4242, *LOGIN, "elem:" + album, "open", "waitfor:idle:30",
               "state", "menu:~pvl_cpnts", stdin="secret\n")
check(rc == 0, "existing album ends with 0: %r" % ((rc, out),))
check(lines(out, "TITLE") == [["My album 'Mer'"]], "the album's title: %r" % (out,))
check(lines(out, "CENTRAL") == [[PAGE + "_pvl_cpnts"]] and lines(out, "BAR") == [["-"]],
      "the components, no bar: %r" % (out,))
check(lines(out, "MENU") == [[PAGE + "_pvl_cpnts", "-"]], "no row, no menu: %r" % (out,))

# "Add files or folders" with the lists of the "My albums" page: one browser window "bfs",
# shown 50 pixels right and down of the backup window, twice the same.
types = os.path.join(sc.root, "types.lst")
write_list(types, [{"NAME": "Audio", "POWER": "0", "ID": "1"}, {"NAME": "Video", "POWER": "1", "ID": "2"},
                   {"NAME": "Photo", "POWER": "2", "ID": "3"}])
exts = os.path.join(sc.root, "exts.lst")
write_list(exts, [{"EXTENSION": "jpg", "FILETYPEID": "3"}, {"EXTENSION": "mp3", "FILETYPEID": "1"}])
rc, out = page("--hostid", 501, "--userid", 4242, "elem:" + album, "types:" + types, "exts:" + exts,
               "open", "click:~ptb_new", "click:~ptb_new")
check(rc == 0, "the browser opens: %r" % ((rc, out),))
backup = [w for w in lines(out, "WINDOW") if w[0] == "backup" and w[3] == "1"]
bfs = [w for w in lines(out, "WINDOW") if w[0] == "bfs"]
check(bfs and backup and all(w[3] == "1" for w in bfs) and
      (int(bfs[-1][1]), int(bfs[-1][2])) == (int(backup[-1][1]) + 50, int(backup[-1][2]) + 50),
      "one window bfs at +50,+50: %r" % (out,))
# Without the lists nothing opens; the view has no row to double-click.
rc, out = page("--hostid", 501, "elem:" + album, "open", "click:~ptb_new", "dclick:~pvl_cpnts:0")
check(rc == 1 and not [w for w in lines(out, "WINDOW") if w[0] == "bfs"],
      "no lists, no browser; no row, a failed step: %r" % ((rc, out),))

# Failing steps: an unknown object, a malformed mode; usage.
rc, out = page("--hostid", 501, "click:~nothing_here")
check(rc == 1, "an unknown object fails with 1: %r" % ((rc, out),))
rc, out = page("--hostid", 501, "mode:other")
check(rc == 1, "a bad mode fails with 1: %r" % ((rc, out),))
rc, out = page("--hostid", 501, "elem:" + os.path.join(sc.root, "missing.lst"))
check(rc == 1, "an unreadable record file fails with 1: %r" % ((rc, out),))

sys.exit(verdict())
