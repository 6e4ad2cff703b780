"""`gui_probe page backup_backupmain_modification` against the group daemon of a stand-in scene:
the rights panel's list (`list:rights`) and its save, the notification panel driven by
`check:~pvt_cpnts:0` and "Notify"; what reached the daemon is read with `standin admin album
show`."""

import os
import sys

from kelnotest import check, verdict  # noqa: E402
from scene import Scene  # noqa: E402
from instdrive import write_list  # noqa: E402
import instdrive  # noqa: E402
import pages  # noqa: E402

GD = 3007
PAGE = pages.modification
sc = Scene()
gd_port = sc.start("group", GD)
PEOPLE = (("ann@example.org", 11, 501), ("bob@example.org", 12, 502),
          ("carol@example.org", 13, 503))
sc.work_group(users=[(email, uid, "secret") for email, uid, _ in PEOPLE],
              hosts=[(host, email) for email, _, host in PEOPLE], group_users=[11, 12, 13])
sc.must("user", "set", "12", "PSEUDO=Bob")
app = sc.app(501)
sc.must("host", "install", 501, app)
album = sc.must("album", "add", 9, 11, "NAME=Trip", "ACTIVE=1", "AGROUP=1")[0]
sc.must("album", "rights", album, 13, 1, 2, 2)
record = os.path.join(sc.root, "album.lst")
write_list(record, [{"ALBUM_ID": album, "ALBUM_NAME": "Trip", "ALBUM_ACTIVE": "1",
                     "ALBUM_AGROUP": "1", "ALBUM_USERID": "11"}])


# The page runs as the desktop user beside the root service's layout where users can be switched.
USER = instdrive.desktop_user(app)


def page(*steps):
    rc, lines = instdrive.page(sc.root, app, PAGE, "--hostid", "501", "--userid", "11",
                               "--groupid", "9", "--nbusers", "3",
                               "--grpd", "127.0.0.1:%d:%d" % (gd_port, GD),
                               "--login", "ann@example.org", "--password-stdin", "elem:" + record, *steps,
                               stdin="secret\n", user=USER, timeout=300)
    return rc, [line.split("\t") for line in lines], instdrive.page.stderr


def shown(head):
    return [line.split("\t")[1:] for line in sc.must("album", "show", album)
            if line.startswith(head + "\t")]


# The rights: Carol's stored record, the group's built one and Bob's added with "All"; Save
# stores the three.
rc, out, err = page("open", "waitfor:idle:60", "click:~ptb_righs", "waitfor:idle:60", "click:~ppb_cr_a",
                    "list:rights", "click:~ptb_cr_save", "waitfor:idle:60")
check(rc == 0, "the rights steps end with 0: %d %s %s" % (rc, out, err))
users = {}
for line in out:
    if line[0] == "EPROP" and line[2] == "ALBUMRS_USERID":
        users[line[1]] = line[3]
logins = dict((users.get(l[1]), l[3]) for l in out if l[0] == "EPROP" and l[2] == "LOGIN")
check(sorted(users.values()) == ["0", "12", "13"] and logins.get("0") == "Group" and
      logins.get("12") == "Bob", "list:rights prints the three records: %s" % out)
check(shown("RIGHTS") == [["0", "1", "1", "1"], ["12", "1", "1", "1"], ["13", "1", "2", "2"]],
      "the saved rights: %s" % shown("RIGHTS"))

# The notification: the group row checked, both channels as created, no message.
rc, out, err = page("mode:notify", "open", "waitfor:idle:60",
                    "check:~pvt_cpnts:0", "click:~ptb_nt_notify", "waitfor:idle:60")
check(rc == 0, "the notification steps end with 0: %d %s %s" % (rc, out, err))
check(shown("NOTIFIED") == [["group", "1", "1", ""]], "NOTIFIED group 1 1: %s" % shown("NOTIFIED"))
sys.exit(verdict())
