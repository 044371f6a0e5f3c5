#!/usr/bin/env python3
"""Prints the benchmark table (Markdown) from the files bench/run.sh wrote.

    python3 bench/table.py RESULTS_DIR
"""

import json
import os
import sys


def load(res, name):
    with open(os.path.join(res, name + ".json")) as f:
        return [(r["command"], r["median"], r.get("user", 0.0), r.get("system", 0.0))
                for r in json.load(f)["results"]]


def ms(seconds):
    return f"{seconds * 1000:.1f} ms"


def verdict(ok):
    return "met" if ok else "MISSED"


def main():
    res = sys.argv[1]
    rows = []  # case, sedgeway median, reference, reference median, ratio, target, verdict

    start = load(res, "startup")
    floor = start[0][1]
    names = ["--version", "schema", "context", "--help", "validation failure"]
    for (cmd, med, _, _), name in zip(start[1:], names):
        ratio = med / floor
        rows.append((f"start-up: {name}", ms(med), "floor (C++ puts)", ms(floor), f"{ratio:.2f}x",
                     "<= 1.5x", verdict(ratio <= 1.5)))

    small = load(res, "small")
    sw, curl, curl_jq = small[0][1], small[1][1], small[2][1]
    rows.append(("small query, json", ms(sw), "curl -s", ms(curl), f"{sw / curl:.2f}x", "<= 0.8x",
                 verdict(sw / curl <= 0.8)))
    rows.append(("small query, json", ms(sw), "curl | jq -c .", ms(curl_jq), f"{sw / curl_jq:.2f}x",
                 "(info)", ""))

    for case, label in (("events_json", "5,000 events, json"), ("events_csv", "5,000 events, csv"),
                        ("events_multiline", "5,000 events, multiline"),
                        ("pq_csv", "200,000 rows, csv")):
        r = load(res, case)
        sw, jq = r[0][1], r[1][1]
        rows.append((label, ms(sw), "curl | jq", ms(jq), f"{jq / sw:.1f}x faster", ">= 5x faster",
                     verdict(jq / sw >= 5)))
        if len(r) > 2:
            bare = r[2][1]
            rows.append((label, ms(sw), "curl -s > /dev/null", ms(bare), f"{sw / bare:.2f}x",
                         "<= 3x", verdict(sw / bare <= 3)))

    tail = load(res, "tail_pipe")[0][1]
    rows.append(("tail, 5,000 events into a pipe", ms(tail), "events/s (whole process)",
                 f"{4999 / tail:,.0f}", "", "(info)", ""))

    settings = load(res, "settings")
    none = settings[0][1]
    for (_, med, _, _), label in zip(settings[1:], ("1 MiB of keys (read)", "200,000 keys (refused)",
                                                    "600 MB sparse (refused)")):
        rows.append((f"settings file: {label}", ms(med), "no settings file", ms(none),
                     f"+{ms(med - none)}", "<= 0.5 s", verdict(med <= 0.5)))

    with open(os.path.join(res, "memory.txt")) as f:
        for line in f:
            name, size, kb = line.split()
            ratio = int(kb) * 1024 / int(size)
            rows.append((f"peak memory: {name}", f"{int(kb) / 1024:.1f} MiB", "answer size",
                         f"{int(size) / 2**20:.1f} MiB", f"{ratio:.2f}x", "<= 3x", verdict(ratio <= 3)))

    cpu = {}
    for secs in (3, 9):
        with open(os.path.join(res, f"idle_{secs}.txt")) as f:
            u, s, _ = f.read().split()[-3:]
            cpu[secs] = float(u) + float(s)
    per_s = (cpu[9] - cpu[3]) / 6
    rows.append(("tail idle CPU (polls every 2 s)", f"{per_s * 1000:.1f} ms/s", "9 s run minus 3 s run",
                 f"{cpu[9] * 1000:.0f} / {cpu[3] * 1000:.0f} ms", f"{per_s * 100:.2f}% of a core",
                 "~0", verdict(per_s < 0.005)))

    with open(os.path.join(res, "gbench.json")) as f:
        gb = {b["run_name"]: b for b in json.load(f)["benchmarks"] if b.get("aggregate_name") == "median"}

    def real(name):
        b = gb[name]
        return b["real_time"] / 1000 if b["time_unit"] == "ms" else b["real_time"]

    # Decoding, as the program does it before printing: the whole answer
    # checked in one pass over simdjson's on-demand index.
    for ours, limit, label in (("BM_CheckQuery", "BM_SimdjsonParse/events", "decode 5,000 events"),
                               ("BM_CheckPowerQuery", "BM_SimdjsonParse/pq", "decode 200,000 rows")):
        ratio = real(ours) / real(limit)
        rows.append((label, ms(real(ours)), "simdjson parse alone", ms(real(limit)), f"{ratio:.2f}x",
                     "<= 3x", verdict(ratio <= 3)))
    for name, label in (("BM_DecodeQuery", "decode 5,000 events whole into records (tail)"),
                        ("BM_DecodePowerQuery", "decode 200,000 rows whole into records"),
                        ("BM_RenderQuery/csv", "render 5,000 events, csv"),
                        ("BM_RenderQuery/multiline", "render 5,000 events, multiline"),
                        ("BM_RenderQuery/json", "render 5,000 events, json"),
                        ("BM_RenderPowerQueryCsv", "render 200,000 rows, csv")):
        rows.append((label, ms(real(name)), "", "", "", "(info)", ""))
    hand = gb["BM_TailHandOver"]
    rows.append(("tail hand-over + json renderer", f"{hand['items_per_second']:,.0f} events/s", "", "",
                 "", "(info)", ""))

    head = ("case", "sedgeway", "against", "reference", "ratio", "target", "")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for r in rows:
        print("| " + " | ".join(c.replace("|", "\\|") for c in r) + " |")


if __name__ == "__main__":
    main()
