"""Log start-up through a real program: preferences choose level, debug display and linear mode."""
import glob
import os
import subprocess
import sys
import tempfile

PROBE = os.path.join(os.environ["KELNO_BIN"], "yb_probe")
failures = []
checks = 0


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(appdir, env_extra, *messages, level="1"):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("YB_LOG", "PROBE_"))}
    env.update(env_extra)
    return subprocess.run([PROBE, "log", appdir, "probe", "PROBE", level, *messages],
                          env=env, capture_output=True, text=True, timeout=30)


def logs(appdir):
    return sorted(os.path.basename(p) for p in glob.glob(os.path.join(appdir, "log", "*")))


with tempfile.TemporaryDirectory() as d:
    r = run(d, {}, "hello")
    check(r.returncode == 0, "probe log runs")
    check(logs(d) == ["probe.lg1"], "rotating file by default: %s" % logs(d))
    text = open(os.path.join(d, "log", "probe.lg1")).read()
    check(text.startswith("*************************Initialise log (level=1)"), "banner first")
    check("yb_probe [L" in text and "]: hello\n" in text, "message line")

with tempfile.TemporaryDirectory() as d:
    r = run(d, {"PROBE_LOGLEVEL": "9"}, "hello", level="5")
    text = open(os.path.join(d, "log", "probe.lg1")).read()
    check("Updating loglevel to (9)" in text, "level preference applied")
    check("raise log level to (9)" in text, "level change written")

with tempfile.TemporaryDirectory() as d:
    r = run(d, {"YB_LOG_DEBUG": "1"}, "on stderr")
    check("]: on stderr" in r.stderr, "debug display on standard error")
    text = open(os.path.join(d, "log", "probe.lg1")).read()
    check("on stderr" not in text, "no file line after debug display")

with tempfile.TemporaryDirectory() as d:
    r = run(d, {"YB_LOG_LINEAR": "1"}, "linear")
    names = logs(d)
    linear = [n for n in names if n.startswith("probe_") and n.endswith(".log")]
    check(len(linear) == 1, "linear mode writes one file per process: %s" % names)
    if linear:
        check("]: linear" in open(os.path.join(d, "log", linear[0])).read(), "line in linear file")

with tempfile.TemporaryDirectory() as d:
    # The program's own setting wins over the general one, even when it switches linear off.
    run(d, {"YB_LOG_LINEAR": "1", "PROBE_LOG_LINEAR": "0"}, "rotating")
    text = open(os.path.join(d, "log", "probe.lg1")).read()
    check("]: rotating" in text, "PROBE_LOG_LINEAR=0 keeps the rotating files")

with tempfile.TemporaryDirectory() as d:
    os.makedirs(os.path.join(d, "conf"))
    with open(os.path.join(d, "conf", "probe.conf"), "w") as f:
        f.write("YB_LOG_LINEAR 1\n")
    run(d, {}, "from conf")
    check(any(n.endswith(".log") for n in logs(d)), "log preference read from the program file")

print("%d checks, %d failed" % (checks, len(failures)))
sys.exit(1 if failures else 0)
