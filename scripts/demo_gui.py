"""The demo's graphical step: kelnoinstall on the offscreen platform (no display needed), driven
by its drive hook against the stand-in main daemon (host 900) and group daemon (host 3007) of
one `standin admin` scene. Run 1 logs in on a fresh machine and reaches the installation
window; run 2 logs in on host 501 through the group daemon and reaches the albums page of the
backup window, whose information zone shows the group. Each run grabs its windows as PNG files;
the SHOT lines, the daemons' requests (with their service and user, never a password) and the
folder are printed. A failed step or run ends the demo with status 1.

Usage: demo_gui.py FOLDER (KELNO_BIN names the programs' folder)."""

import os
import secrets
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "standin"))
from scene import Scene  # noqa: E402

BIN = os.environ["KELNO_BIN"]
EMAIL = "demo@kelno.example"
LOGIN = "login_loginmain_login"
USERS = "backup_backupmain_subscription_piz_info_tlframe_pl_nbusers"


def say(text):
    print("  " + text, flush=True)


def drive(work, name, app, steps, password):
    """Runs kelnoinstall on app with the steps, the password on standard input; its output."""
    drive_file = os.path.join(work, name + ".drive")
    with open(drive_file, "w") as f:
        f.write("\n".join(steps) + "\n")
    env = {k: v for k, v in os.environ.items() if not k.startswith("KELNO")}
    env.update({"KELNODIR": app, "KELNO_GUI_DRIVE": drive_file, "QT_QPA_PLATFORM": "offscreen",
                "LANG": "C.UTF-8"})
    r = subprocess.run([os.path.join(BIN, "kelnoinstall")], input=password + "\n", env=env,
                       capture_output=True, text=True, timeout=180, cwd=work)
    out = r.stdout.splitlines()
    for line in out:
        if line.startswith(("SHOT\t", "PAGE\t", "TEXT\t")):
            say(line.replace("\t", "  "))
    failed = [line for line in out if line.startswith("FAIL\t")]
    if r.returncode != 0 or failed or not out or out[-1] != "DONE":
        for line in failed:
            print(line, flush=True)
        raise SystemExit("FAIL\t%s: kelnoinstall ended with %d" % (name, r.returncode))


def login_steps():
    return ["waitpage:" + LOGIN, "type:%s_ple_login:%s" % (LOGIN, EMAIL),
            "typeline:%s_ple_password" % LOGIN, "click:%s_ppb_connect" % LOGIN]


def main():
    work = os.path.abspath(sys.argv[1])
    os.makedirs(work, exist_ok=True)
    sc = Scene(os.path.join(work, "scene"))
    password = secrets.token_urlsafe(12)
    sc.start("main", 900)
    sc.start("group", 3007)
    sc.must("user", "add", EMAIL, "LOGIN=Demo", stdin=password + "\n")
    sc.must("host", "add", 501, "USER=" + EMAIL)
    sc.must("host", "add", 502, "USER=" + EMAIL)
    sc.must("group", "add", 7, "NAME=Family photos", "MEMBERS=501,502", "DEFAULT=501",
            "PRIVACY=1")
    host, fresh = os.path.join(work, "gui-host"), os.path.join(work, "gui-fresh")
    sc.pki.install_host(host, "501")
    sc.must("host", "install", 501, host)
    sc.must("host", "fresh", fresh)
    say("scene: user %s (LOGIN Demo, a random password), host 501 his, group 7 \"Family photos\""
        % EMAIL)

    say("run 1, a fresh machine: the login window, then the installation window")
    drive(work, "run1", fresh,
          ["waitpage:" + LOGIN, "grab:login:%s" % os.path.join(work, "01-login.png"),
           *login_steps()[1:], "waitpage:install_instmain_intro",
           "grab:install:%s" % os.path.join(work, "02-install.png"), "quit"], password)

    say("run 2, host 501: the login through the group daemon, then the albums page")
    drive(work, "run2", host,
          [*login_steps(), "waitpage:backup_backupmain_subscription", "waittext:%s:1" % USERS,
           "grab:backup:%s" % os.path.join(work, "03-backup.png"), "quit"], password)

    say("what the daemons received (seq, transaction, service, user, arguments):")
    rc, out, err = sc.admin("requests", "--users")
    if rc != 0:
        raise SystemExit("FAIL\tstandin admin requests --users: " + err)
    for line in out:
        if password in line:
            raise SystemExit("FAIL\ta password was recorded")
        say("  " + line.replace("\t", "  "))
    sc.stop()
    say("folder: " + work)


if __name__ == "__main__":
    main()
