#!/usr/bin/env python3
"""What reading a hostile settings file costs: the program's whole run, CPU
time and wall time, with a settings file of each shape in its working folder.

    bench/settings_depth.py path/to/sedgeway [runs]

Results and what they show: bench/RESULTS.md, "Settings files: nesting".
Each run is `sedgeway query --start 1h` without a token: the settings are
read, then the run stops (exit 4) before anything is sent, so the time is
start-up plus the settings file. The "empty" row is start-up alone. Each row
is the best of several runs (the figure that other work on the machine
disturbs the least); a run over 5 s is not repeated, and one over 120 s is
stopped. Measure a Release or RelWithDebInfo build.
"""

import os
import resource
import subprocess
import sys
import tempfile
import time

CAP = 64 << 10  # the largest settings file the program reads
TIMEOUT = 120  # seconds; a slower run is stopped and shown as "killed"
SLOW = 5  # seconds; a run slower than this is not repeated


def flow(levels):
    return "token: " + "[" * levels + "]" * levels + "\n"


def cases():
    yield "empty", ""
    yield "20k levels [", flow(20_000)
    # Over the size cap: refused unread.
    yield "100k levels [ (over the cap)", flow(100_000)
    # The deepest the size cap allows: opening brackets only.
    yield "64 KiB of [", "token: " + "[" * (CAP - 8) + "\n"
    yield "64 KiB of {a: ", "token: " + "{a: " * ((CAP - 8) // 4) + "\n"
    # Block nesting on one line: each "- " opens a deeper list.
    yield "64 KiB of '- '", "- " * ((CAP - 2) // 2) + "x\n"
    # Block mappings, one level per line: the indentation makes them costly
    # in bytes, so the cap allows far fewer levels.
    text, depth = "", 0
    while True:
        line = " " * depth + "k:\n"
        if len(text) + len(line) > CAP:
            break
        text += line
        depth += 1
    yield "64 KiB of indented keys", text
    # At a depth the program still reads, as many items as fit.
    inner = "[" * 30
    body = "1," * ((CAP - 200) // 2)
    yield "64 KiB at 30 levels", "x: " + inner + body + "1" + "]" * 30 + "\n"
    yield "64 KiB of short keys", "".join(
        f"k{i}: 1\n" for i in range(CAP // 10))[: CAP - 1] + "\n"


def run_once(binary, home, work):
    env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    try:
        code = subprocess.run([binary, "query", "--start", "1h"], cwd=work, env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              check=False, timeout=TIMEOUT).returncode
    except subprocess.TimeoutExpired:
        code = "killed"
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return code, cpu, wall


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    print(f"| settings file | bytes | exit | CPU | wall |")
    print("|---|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as root:
        home = os.path.join(root, "home")
        work = os.path.join(root, "work")
        os.makedirs(home)
        os.makedirs(work)
        for name, text in cases():
            path = os.path.join(work, "sedgeway.yaml")
            with open(path, "w", encoding="ascii") as f:
                f.write(text)
            os.chmod(path, 0o600)
            results = [run_once(binary, home, work)]
            while len(results) < runs and results[0][2] < SLOW:
                results.append(run_once(binary, home, work))
            code = results[0][0]
            cpu = min(r[1] for r in results)
            wall = min(r[2] for r in results)
            print(f"| {name} | {len(text)} | {code} | {cpu * 1000:.1f} ms | {wall * 1000:.1f} ms |",
                  flush=True)


if __name__ == "__main__":
    main()
