#!/usr/bin/env python3
"""Prints the benchmark table (Markdown) from the files bench/run.sh wrote.

    python3 bench/table.py RESULTS_DIR

Every hyperfine case gives two rows, wall time (median) and CPU (user +
system, mean: hyperfine keeps no per-run CPU), each against its reference
from the same rounds. The target sits on the row it judges; the other is shown
for information.
"""

import json
import os
import statistics
import sys

MiB = 2**20
# bench/serve.py's paged answer: 200,000 events in pages of 5,000 and the
# closing empty answer, each 200 ms after its request.
PAGED_REQUESTS = 41
PAGE_LATENCY = 0.2


def load(res, name):
    """[(wall median, CPU mean)] in seconds per command, in the order the
    commands ran, each pooled over the rounds in which it ran."""
    runs = {}  # command: [wall times], [CPU means of the rounds]
    with open(os.path.join(res, name + ".json")) as f:
        for r in json.load(f)["results"]:
            walls, cpus = runs.setdefault(r["command"], ([], []))
            walls.extend(r["times"])
            cpus.append(r["user"] + r["system"])
    return [(statistics.median(walls), statistics.fmean(cpus)) for walls, cpus in runs.values()]


def ms(seconds):
    return f"{seconds * 1000:.1f} ms"


def judge(ratio, limit):
    return ("met" if ratio <= limit else "MISSED") if limit else ""


def main():
    res = sys.argv[1]
    rows = []  # case, measure, sedgeway, against, reference, ratio, target, verdict

    def pair(case, ours, ref_name, ref, wall_limit=None, cpu_limit=None):
        """sedgeway / reference, wall and CPU; a limit makes the row a target."""
        for i, (measure, limit) in enumerate((("wall", wall_limit), ("CPU", cpu_limit))):
            ratio = ours[i] / ref[i]
            rows.append((case, measure, ms(ours[i]), ref_name, ms(ref[i]), f"{ratio:.3f}x",
                         f"<= {limit}x" if limit else "(info)", judge(ratio, limit)))

    def faster(case, ours, ref_name, ref, cpu_times=None):
        """How many times less the program takes than a reference pipeline."""
        for i, (measure, times) in enumerate((("wall", None), ("CPU", cpu_times))):
            ratio = ref[i] / ours[i]
            rows.append((case, measure, ms(ours[i]), ref_name, ms(ref[i]), f"{ratio:.2f}x less",
                         f">= {times}x less" if times else "(info)",
                         ("met" if ratio >= times else "MISSED") if times else ""))

    start = load(res, "startup")
    for r, name in zip(start[1:], ("--version", "--help", "schema", "context", "validation failure")):
        pair(f"start-up: {name}", r, "C++ hello-world", start[0], cpu_limit=2.5)

    sw, curl = load(res, "small")
    pair("small query, json (10 events)", sw, "curl -s", curl, wall_limit=1.05, cpu_limit=1.10)

    sw, jq, bare = load(res, "events_csv")
    faster("5,000 events, csv", sw, "curl | jq", jq, cpu_times=5)
    pair("5,000 events, csv", sw, "curl -s -o /dev/null", bare, cpu_limit=1.4)
    sw, jq, bare = load(res, "pq_csv")
    faster("200,000 rows, csv", sw, "curl | jq", jq, cpu_times=5)
    pair("200,000 rows, csv", sw, "curl -s -o /dev/null", bare, wall_limit=2.0, cpu_limit=1.8)
    for case, label in (("events_json", "5,000 events, json"), ("events_multiline", "5,000 events, multiline")):
        sw, jq = load(res, case)
        faster(label, sw, "curl | jq", jq)

    # Every page of the hour: 40 pages and the closing empty answer, each
    # 200 ms after its request; the floor is the requests one after another.
    wall, cpu = load(res, "pages_all")[0]
    floor = PAGED_REQUESTS * PAGE_LATENCY
    rows.append(("query --all, 40 pages of 5,000, 200 ms each", "wall", ms(wall),
                 f"{PAGED_REQUESTS} requests x 200 ms", ms(floor), f"{wall / floor:.3f}x", "<= 1.05x",
                 judge(wall / floor, 1.05)))
    rows.append(("query --all, 40 pages of 5,000, 200 ms each", "CPU", ms(cpu), "", "", "", "(info)", ""))
    if os.path.exists(os.path.join(res, "pages_parallel.json")):
        one, eight = load(res, "pages_parallel")
        with open(os.path.join(res, "pages_parallel_1.md5")) as f1, \
                open(os.path.join(res, "pages_parallel_8.md5")) as f8:
            same = f1.read() == f8.read()
        ratio = one[0] / eight[0]
        rows.append(("query --all --parallel 8", "wall", ms(eight[0]), "--parallel 1", ms(one[0]),
                     f"{ratio:.2f}x less", ">= 4x less", "met" if ratio >= 4 else "MISSED"))
        rows.append(("query --all --parallel 8", "output", "same bytes" if same else "DIFFERENT",
                     "--parallel 1", "", "", "same bytes", "met" if same else "MISSED"))

    wall, cpu = load(res, "tail_pipe")[0]
    rows.append(("tail, 5,000 events into a pipe", "wall", ms(wall), "events/s (whole process)",
                 f"{4999 / wall:,.0f}", "", "(info)", ""))
    rows.append(("tail, 5,000 events into a pipe", "CPU", ms(cpu), "", "", "", "(info)", ""))

    settings = load(res, "settings")
    none = settings[0][0]
    for (wall, _), label in zip(settings[1:], ("64 KiB of keys (read)", "200,000 keys (refused)",
                                               "600 MB sparse (refused)")):
        rows.append((f"settings file: {label}", "wall", ms(wall), "no settings file", ms(none),
                     f"+{ms(wall - none)}", "<= 0.5 s", judge(wall, 0.5)))

    with open(os.path.join(res, "memory.txt")) as f:
        mem = {name: (int(size), int(kb) * 1024) for name, size, kb in (line.split() for line in f)}
    tls = mem["small_https"][1] - mem["small_http"][1]
    curl_tls = mem["curl_small_https"][1] - mem["curl_small_http"][1]
    rows.append(("fixed cost of TLS in memory", "peak RSS", f"{tls / MiB:.1f} MiB",
                 "tiny query, https minus http", f"{mem['small_https'][1] / MiB:.1f} - "
                 f"{mem['small_http'][1] / MiB:.1f} MiB", "", "(reported)", ""))
    rows.append(("fixed cost of TLS in memory, curl", "peak RSS", f"{curl_tls / MiB:.1f} MiB",
                 "tiny query, https minus http", f"{mem['curl_small_https'][1] / MiB:.1f} - "
                 f"{mem['curl_small_http'][1] / MiB:.1f} MiB", "", "(info)", ""))
    # What a request over https costs whatever the answer: the libraries of
    # the HTTP and TLS stack, the handshake's buffers. The large answers are
    # judged by what they add to it.
    fixed = mem["small_https"][1]
    rows.append(("fixed cost of a request over https", "peak RSS", f"{fixed / MiB:.1f} MiB",
                 "tiny query over https; curl:", f"{mem['curl_small_https'][1] / MiB:.1f} MiB", "",
                 "(reported)", ""))
    for name, label in (("events_csv", "5,000 events, csv"), ("events_json", "5,000 events, json"),
                        ("events_multiline", "5,000 events, multiline"), ("pq_csv", "200,000 rows, csv")):
        size, rss = mem[name]
        ratio = (rss - fixed) / size
        rows.append((f"peak memory: {label}", "peak RSS", f"{rss / MiB:.1f} MiB",
                     "(peak - fixed cost) / answer size", f"answer {size / MiB:.1f} MiB", f"{ratio:.2f}x",
                     "<= 3x", judge(ratio, 3)))

    if "pages_parallel_8" in mem:
        page, one = mem["page_one"]
        _, eight = mem["pages_parallel_8"]
        ratio = (eight - one) / page
        rows.append(("peak memory: query --all --parallel 8", "peak RSS", f"{eight / MiB:.1f} MiB",
                     "(peak - one-page run) / page size", f"{one / MiB:.1f} MiB, page {page / MiB:.2f} MiB",
                     f"{ratio:.1f} pages", "<= 18 pages", "met" if ratio <= 18 else "MISSED"))

    cpu = {}
    for secs in (3, 9):
        with open(os.path.join(res, f"idle_{secs}.txt")) as f:
            u, s, _ = f.read().split()[-3:]
            cpu[secs] = float(u) + float(s)
    per_s = (cpu[9] - cpu[3]) / 6
    rows.append(("tail idle (polls every 2 s)", "CPU", f"{per_s * 1000:.1f} ms/s", "9 s run minus 3 s run",
                 f"{cpu[9] * 1000:.0f} - {cpu[3] * 1000:.0f} ms", f"{per_s * 100:.2f}% of a core",
                 "(info)", ""))

    gbench = os.path.join(res, "gbench.json")
    if os.path.exists(gbench):
        with open(gbench) as f:
            gb = {b["run_name"]: b for b in json.load(f)["benchmarks"] if b.get("aggregate_name") == "median"}

        def real(name):
            b = gb[name]
            return b["real_time"] / 1000 if b["time_unit"] == "ms" else b["real_time"]

        # Decoding as the program does it before printing: the whole answer
        # checked in one pass, against simdjson's own parse of the same bytes.
        for ours, limit, label in (("BM_CheckQuery", "BM_SimdjsonParse/events", "decode 5,000 events"),
                                   ("BM_CheckPowerQuery", "BM_SimdjsonParse/pq", "decode 200,000 rows")):
            rows.append((label, "in-process", ms(real(ours)), "simdjson parse alone", ms(real(limit)),
                         f"{real(ours) / real(limit):.2f}x", "(info)", ""))
        for name, label in (("BM_DecodeQuery", "decode 5,000 events whole into records (tail)"),
                            ("BM_DecodePowerQuery", "decode 200,000 rows whole into records"),
                            ("BM_RenderQuery/csv", "render 5,000 events, csv"),
                            ("BM_RenderQuery/multiline", "render 5,000 events, multiline"),
                            ("BM_RenderQuery/json", "render 5,000 events, json"),
                            ("BM_RenderPowerQueryCSV", "render 200,000 rows, csv")):
            rows.append((label, "in-process", ms(real(name)), "", "", "", "(info)", ""))
        hand = gb["BM_TailHandOver"]
        rows.append(("tail hand-over + json renderer", "in-process", f"{hand['items_per_second']:,.0f} events/s",
                     "", "", "", "(info)", ""))

    with open(os.path.join(res, "version.txt")) as f:
        print(f"Binary: {f.read().strip()}\n")
    head = ("case", "measure", "sedgeway", "against", "reference", "ratio", "target", "")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for r in rows:
        print("| " + " | ".join(c.replace("|", "\\|") for c in r) + " |")


if __name__ == "__main__":
    main()
