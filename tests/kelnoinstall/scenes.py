"""Stand-in scenes that several page tests start from, each with the group daemon running."""

import os

from scene import Scene  # noqa: E402


def work_scene(gd):
    """ann@example.org (user 4242, password "secret") on host 501, alone in group 9 "Work", the
    host installed; the group daemon gd. (scene, the daemon's port, host 501's application
    folder)."""
    sc = Scene()
    port = sc.start("group", gd)
    app = sc.work_group(users=[("ann@example.org", 4242, "secret")],
                        hosts=[(501, "ann@example.org")], group_users=[4242], install=501)
    return sc, port, app


# The family scene's ids, for the tests that start from it.
GROUP, STORAGE, ALICE_HOST, BOB_HOST = 7, 300, 501, 502


def family_scene(gd):
    """alice@example.org (user 11, password "secret") on ALICE_HOST and bob@example.org (user
    12) on BOB_HOST, in GROUP "Family" (alice's host its default), with bob's STORAGE of 2 GB in
    the scene's folder "store"; alice's host installed; the group daemon gd. (scene, the
    daemon's port, alice's application folder, the storage folder)."""
    sc = Scene()
    port = sc.start("group", gd)
    sc.must("user", "add", "alice@example.org", "ID=11", stdin="secret\n")
    sc.must("user", "add", "bob@example.org", "ID=12", stdin="bobpw\n")
    sc.must("host", "add", ALICE_HOST, "USER=alice@example.org")
    sc.must("host", "add", BOB_HOST, "USER=bob@example.org")
    sc.must("group", "add", GROUP, "NAME=Family", "MEMBERS=%d,%d" % (ALICE_HOST, BOB_HOST),
            "DEFAULT=%d" % ALICE_HOST)
    sc.must("group", "users", GROUP, 11, 12)
    store = os.path.join(sc.root, "store")
    sc.must("storage", "add", STORAGE, GROUP, BOB_HOST, "PATH=" + store, "TOTALSPACE=2147483648")
    app = sc.app(ALICE_HOST)
    sc.must("host", "install", ALICE_HOST, app)
    return sc, port, app, store
