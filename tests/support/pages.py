"""The main program's page paths by their names in page_path:: ("subscription":
"backup_backupmain_subscription"), read once from `gui_probe paths`, which lists the paths the
program is built with (their one home is kelnoinstall/shared/page_paths.h). A test or a script
writes `pages.subscription`, or `pages.subscription + "_pvt_cpnts"` for a widget of the page,
so that renaming a page is one edit there.

KELNO_BIN names the programs' folder."""
import os
import subprocess

_PATHS = None


def paths():
    """{name: path} of every page."""
    global _PATHS
    if _PATHS is None:
        probe = os.path.join(os.environ["KELNO_BIN"], "gui_probe")
        out = subprocess.run([probe, "paths"], capture_output=True, text=True, check=True,
                             env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                             timeout=60).stdout
        _PATHS = {}
        for line in out.splitlines():
            tag, name, path = line.split("\t")
            if tag == "PATH":
                _PATHS[name] = path
        if not _PATHS:
            raise RuntimeError("gui_probe paths listed no page")
    return _PATHS


def __getattr__(name):
    if name.startswith("__"):
        raise AttributeError(name)
    try:
        return paths()[name]
    except KeyError:
        raise AttributeError("no page path named %r" % name) from None
