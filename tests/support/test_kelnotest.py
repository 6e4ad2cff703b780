"""The scenes size themselves from the programs' named waits: kelnotest.waits() gives every
name of common/yb_waits.h with the value the compiler gives it (a product like 2 * 3600 as
well as a plain figure), so no scene silently misses a wait or reads a wrong bound."""
import os
import re
import subprocess
import tempfile

from kelnotest import check, verdict, waits

HEADER = os.path.join(os.environ.get("KELNO_SOURCE", os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..")), "common", "yb_waits.h")

with open(HEADER) as f:
    names = sorted(set(re.findall(r"^\s*(YB_WAIT_\w+)\s*=", f.read(), re.M)))
got = waits()
check(sorted(got) == names, "every wait is read: missing %s, extra %s"
      % (sorted(set(names) - set(got)), sorted(set(got) - set(names))))

# The compiler's own values, printed by a program built from the header.
with tempfile.TemporaryDirectory(prefix="kelno-test-") as tmp:
    src = os.path.join(tmp, "waits.cpp")
    with open(src, "w") as f:
        f.write('#include <cstdio>\n#include "%s"\nint main() {\n' % HEADER)
        for name in names:
            f.write('    std::printf("%s %%ld\\n", static_cast<long>(%s));\n' % (name, name))
        f.write("}\n")
    exe = os.path.join(tmp, "waits")
    subprocess.run([os.environ.get("CXX", "c++"), "-std=c++20", "-o", exe, src], check=True)
    out = subprocess.run([exe], capture_output=True, text=True, check=True).stdout
    compiled = {n: int(v) for n, v in (line.split() for line in out.splitlines())}
for name in names:
    check(got.get(name) == compiled[name], "%s: %s read, %d compiled"
          % (name, got.get(name), compiled[name]))

raise SystemExit(verdict())
