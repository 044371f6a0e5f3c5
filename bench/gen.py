#!/usr/bin/env python3
"""Writes the answers the benchmarks serve, deterministically (fixed seed).

    python3 bench/gen.py OUTDIR

OUTDIR receives:
  small.json    a log query answer of 10 events
  events.json   a log query answer of 5,000 events with attributes (~5 MB)
  pq.json       a PowerQuery answer of 200,000 rows (tens of MB)
  empty.json    a log query answer without events (for the idle tail)
  req-*.json    the request bodies the program posts for the small query, the
                5,000 events and the power query (curl posts the same bytes)
"""

import json
import os
import random
import sys

BASE_NS = 1_765_792_800_000_000_000  # 2025-12-15T10:00:00Z
HOSTS = [f"web-{i:02d}" for i in range(1, 25)]
PATHS = ["/api/users", "/api/orders", "/checkout", "/login", "/static/app.js", "/search?q=a&b=<c>"]
METHODS = ["GET", "POST", "PUT", "DELETE"]
WORDS = ("request handled upstream cache miss retry timeout user session token refreshed "
         "payload bytes latency worker queue drained backend, \"quoted\" value").split()


def message(rng: random.Random) -> str:
    words = [rng.choice(WORDS) for _ in range(rng.randint(25, 70))]
    if rng.random() < 0.05:
        words.insert(3, "line\nbreak")
    return " ".join(words)


def event(rng: random.Random, i: int) -> dict:
    attrs = {
        "serverHost": rng.choice(HOSTS),
        "method": rng.choice(METHODS),
        "path": rng.choice(PATHS),
        "status": rng.choice([200, 200, 200, 201, 204, 301, 404, 500, 503]),
        "latency_ms": round(rng.uniform(0.1, 2500.0), 3),
        "bytes": rng.randint(0, 5_000_000),
        "cached": rng.random() < 0.3,
        "user": None if rng.random() < 0.2 else f"user{rng.randint(1, 10_000)}@example.com",
        "request_id": f"{rng.getrandbits(64):016x}-{rng.getrandbits(32):08x}",
        "tags": [rng.choice(["blue", "green", "canary", "eu", "us"]) for _ in range(rng.randint(0, 3))],
        "client": {"ip": f"10.{rng.randint(0, 255)}.{rng.randint(0, 255)}.{rng.randint(1, 254)}",
                   "agent": "Mozilla/5.0 (X11; Linux x86_64) bench/1.0",
                   "rtt": rng.random()},
        "headers": {"accept": "application/json", "x-forwarded-for": f"192.168.{rng.randint(0, 255)}.{rng.randint(1, 254)}",
                    "x-region": rng.choice(["eu-west-1", "us-east-2"]), "content-length": rng.randint(0, 99999)},
        "trace": {"span": rng.getrandbits(32), "parent": rng.getrandbits(32), "sampled": rng.random() < 0.5},
    }
    ev = {
        "timestamp": str(BASE_NS + i * 1_000_003_017),
        "severity": rng.randint(0, 6),
        "message": message(rng),
        "attributes": attrs,
    }
    if rng.random() < 0.7:
        ev["thread"] = f"worker-{rng.randint(1, 64)}"
    return ev


def log_answer(rng: random.Random, n: int) -> dict:
    return {"status": "success", "matches": [event(rng, i) for i in range(n)],
            "continuationToken": "bench-token-0001"}


def power_answer(rng: random.Random, rows: int) -> dict:
    cols = ["timestamp", "serverHost", "path", "status", "count", "mean_latency", "p99_latency", "note"]
    values = []
    for i in range(rows):
        values.append([
            f"2025-12-15T10:{(i // 60) % 60:02d}:{i % 60:02d}Z",
            rng.choice(HOSTS),
            rng.choice(PATHS),
            rng.choice([200, 201, 404, 500]),
            rng.randint(1, 3_000_000),
            round(rng.uniform(0.001, 900.0), 4),
            rng.uniform(1.0, 90000.0),
            rng.choice(["", "ok", "slow, retried", "cold \"start\"", None]),
        ])
    return {"status": "success", "matchingEvents": rows * 17.0, "omittedEvents": 0,
            "columns": [{"name": c} for c in cols], "values": values}


def write(path: str, value) -> None:
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, separators=(",", ":"), ensure_ascii=False)


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "small.json"), log_answer(random.Random(1), 10))
    write(os.path.join(out, "events.json"), log_answer(random.Random(2), 5000))
    write(os.path.join(out, "pq.json"), power_answer(random.Random(3), 200_000))
    write(os.path.join(out, "empty.json"), {"status": "success", "matches": [], "continuationToken": "t"})
    # Keys in the order the program writes them (alphabetical).
    for name, fields in (("small", {"maxCount": 10, "queryType": "log"}),
                         ("events", {"maxCount": 5000, "queryType": "log"}),
                         ("pq", {"query": "x", "queryType": "complex"})):
        write(os.path.join(out, f"req-{name}.json"),
              dict(sorted({**fields, "priority": "high", "startTime": "1h", "token": "bench"}.items())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
