"""Stand-in scenes that several page tests start from, each with the group daemon running."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "standin"))
from scene import Scene  # noqa: E402


def work_scene(gd):
    """ann@example.org (user 4242, password "secret") on host 501, alone in group 9 "Work", the
    host installed; the group daemon gd. (scene, the daemon's port, host 501's application
    folder)."""
    sc = Scene()
    port = sc.start("group", gd)
    sc.must("user", "add", "ann@example.org", "ID=4242", stdin="secret\n")
    sc.must("host", "add", 501, "USER=ann@example.org")
    sc.must("group", "add", 9, "NAME=Work", "MEMBERS=501", "DEFAULT=501")
    sc.must("group", "users", 9, 4242)
    app = sc.app(501)
    sc.must("host", "install", 501, app)
    return sc, port, app


def family_scene(gd):
    """alice@example.org (user 11, password "secret") on host 501 and bob@example.org (user 12)
    on host 502, in group 7 "Family" (501 its default host), with bob's storage 300 of 2 GB in
    the scene's folder "store"; host 501 installed; the group daemon gd. (scene, the daemon's
    port, host 501's application folder, the storage folder)."""
    sc = Scene()
    port = sc.start("group", gd)
    sc.must("user", "add", "alice@example.org", "ID=11", stdin="secret\n")
    sc.must("user", "add", "bob@example.org", "ID=12", stdin="bobpw\n")
    sc.must("host", "add", 501, "USER=alice@example.org")
    sc.must("host", "add", 502, "USER=bob@example.org")
    sc.must("group", "add", 7, "NAME=Family", "MEMBERS=501,502", "DEFAULT=501")
    sc.must("group", "users", 7, 11, 12)
    store = os.path.join(sc.root, "store")
    sc.must("storage", "add", 300, 7, 502, "PATH=" + store, "TOTALSPACE=2147483648")
    app = sc.app(501)
    sc.must("host", "install", 501, app)
    return sc, port, app, store
