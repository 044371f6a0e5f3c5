"""Looks for address passwords in everything the program prints at debug level.

Runs every black-box test module with `--verbose --log-level debug` put in
front of the arguments of each run of the program (through the harness), keeps
all that the program wrote to standard output and standard error, and
searches it for the password of every address with user information that the
test modules use (proxy, server and redirect addresses). Not a test of its
own: the added options change outputs that tests compare, so a number of them
fail; only the search counts. Exits 1 when a password was found.

    cd tests/e2e && SEDGEWAY_BIN=../../build/sedgeway python3 sweep_debug_output.py
"""

from __future__ import annotations

import glob
import io
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402

DEBUG = ["--verbose", "--log-level", "debug"]
USER_INFO = re.compile(r"[A-Za-z][A-Za-z0-9+.-]*://[^/\s:@'\"]+:([^@/'\"]+)@")


def passwords() -> set:
    found = set()
    for path in glob.glob(os.path.join(HERE, "test_*.py")):
        with open(path, encoding="utf-8") as f:
            for m in USER_INFO.finditer(f.read()):
                # Only literal passwords; skip f-string placeholders and the
                # redacted form.
                if "{" not in m.group(1) and m.group(1) != "xxxxx":
                    found.add(m.group(1))
    return found


def main() -> int:
    outputs = []
    original = harness._run

    def traced(args, *rest):
        result = original(DEBUG + list(args), *rest)
        outputs.append((args, result.stdout + result.stderr))
        return result

    harness._run = traced
    suite = unittest.defaultTestLoader.discover(HERE, pattern="test_*.py")
    summary = unittest.TextTestRunner(stream=io.StringIO(), verbosity=0).run(suite)
    wanted = passwords()
    hits = [(args, pw) for args, out in outputs for pw in wanted if pw.encode() in out]
    print(f"{summary.testsRun} tests ({len(summary.failures) + len(summary.errors)} failed or erred "
          f"under the added options), {len(outputs)} runs, "
          f"{sum(len(out) for _, out in outputs)} bytes of output searched for {len(wanted)} "
          f"passwords: {sorted(wanted)}")
    for args, pw in hits:
        print(f"FOUND {pw!r} in the output of {args!r}")
    return 1 if hits else 0


if __name__ == "__main__":
    sys.exit(main())
