"""What the "My backup" page's scenes over real workers share: the family scene's alice at her
backup page (a user who has configured it before: no automatic scan), her home with a folder of
pictures, the workers of a backup task (a filewright of alice's host, a vaultwright of bob's
storage) and the newest backup task."""

import os
import sqlite3

from scene import STANDIN  # noqa: E402
from scenes import ALICE_HOST, BOB_HOST, GROUP, STORAGE  # noqa: E402
import instdrive  # noqa: E402
import pages  # noqa: E402
import workerscene as ws  # noqa: E402

PAGE = pages.browse


class AlicePage:
    """alice's backup page in the scene sc (group daemon gd on gd_port) with her home folder;
    `pictures` is made empty."""

    def __init__(self, sc, gd_port, gd, app):
        self.sc, self.app = sc, app
        instdrive.write_list(os.path.join(app, "conf", "gui.inf"),
                             [{"USERINFO": "1", "LOGIN": "alice@example.org"},
                              {"PREFERENCES": "1", "AUTOSCAN": "0"}])
        self.home = os.path.join(sc.root, "home")
        self.pictures = os.path.join(self.home, "pictures")
        os.makedirs(self.pictures)
        self.args = ["--hostid", ALICE_HOST, "--userid", 11, "--groupid", GROUP, "--nbusers", 2,
                     "--grpd", "127.0.0.1:%d:%d" % (gd_port, gd), "--login",
                     "alice@example.org", "--password-stdin"]
        self.env = {"HOME": self.home, "XDG_CONFIG_HOME": os.path.join(sc.root, "xdg")}

    def run(self, *steps):
        """The page run through the steps: (exit status, output lines)."""
        return instdrive.page(self.sc.root, self.app, PAGE, *self.args, *steps,
                              stdin="secret\n", extra=self.env)


def newest_backup_task(sc):
    """The newest backup task (a backup onto a storage that holds blocks is queued with the
    storage's check, a task of its host's that these scenes do not run)."""
    db = sqlite3.connect(sc.db)
    row = db.execute("SELECT MAX(id) FROM tasks WHERE kind = 'backup'").fetchone()
    db.close()
    return row[0] or 0


def task_hosts(sc, store):
    """alice's host as a filewright's client and bob's storage STORAGE in store: (filewright's
    host, vaultwright's host)."""
    fw_host, sn_host = ws.Host(sc, ALICE_HOST), ws.Host(sc, BOB_HOST)
    fw_host.conf("client")
    with open(os.path.join(fw_host.sec, "client_key.pem"), "wb") as f:
        f.write(bytes(range(16)))
    sn_host.storage_set(STORAGE, GROUP, 2147483648, 0, store)
    return fw_host, sn_host


def drive_task(sc, gd, task, fw):
    """The command of `standin drive task` over the filewright fw, as the group daemon gd."""
    return [STANDIN, "drive", "task", str(task), "--port", str(fw.port), "--security",
            os.path.join(sc.app(gd), "security"), "--hostid", str(gd), "--db", sc.db]
