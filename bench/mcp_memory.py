#!/usr/bin/env python3
"""Peak memory of `sedgeway mcp` answering many large tool calls at once.

Starts the HTTPS stand-in, queues two pages of events for each call (every
page with a token of its own), sends `--calls` query calls with
{"count": PAGE, "max_events": 2 * PAGE} at once and reads every answer, all
under `/usr/bin/time -v`; prints the peak RSS and what the calls answered.
By default each answer's record is just under 16 MiB: its JSON-RPC message,
which carries the record twice, just under 32 MiB.

    SEDGEWAY_BIN=build/sedgeway python3 bench/mcp_memory.py [--calls 16]
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))

from harness import (TEST_TOKEN, binary, clean_env, events_answer, start_standin,  # noqa: E402
                     trust_env)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--calls", type=int, default=16)
    parser.add_argument("--page", type=int, default=4000, help="events per page (two per call)")
    parser.add_argument("--message", type=int, default=1960, help="bytes of each event's message")
    args = parser.parse_args()

    server = start_standin(lifetime=600)
    try:
        for call in range(args.calls):
            for page in range(2):
                events = [{"timestamp": str(1736951405000000000 + i), "severity": 3,
                           "message": f"c{call} p{page} e{i} " + "m" * args.message,
                           "attributes": {"host": "web-1", "n": i}}
                          for i in range(args.page)]
                server.enqueue(events_answer(*events, token=f"T{call}-{page}"))
        home = tempfile.mkdtemp(prefix="sedgeway-bench-")
        env = clean_env(home, {"SCALYR_SERVER": server.url, "SCALYR_TOKEN": TEST_TOKEN,
                               **trust_env(server)})
        proc = subprocess.Popen(["/usr/bin/time", "-v", os.path.abspath(binary()), "mcp"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, cwd=home)
        stderr = []
        reader = threading.Thread(target=lambda: stderr.append(proc.stderr.read()), daemon=True)
        reader.start()
        lines = [{"jsonrpc": "2.0", "id": 0, "method": "initialize",
                  "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                             "clientInfo": {"name": "bench", "version": "1"}}}]
        lines += [{"jsonrpc": "2.0", "id": i + 1, "method": "tools/call",
                   "params": {"name": "query",
                              "arguments": {"count": args.page, "max_events": 2 * args.page}}}
                  for i in range(args.calls)]
        proc.stdin.write(b"".join(json.dumps(m).encode() + b"\n" for m in lines))
        proc.stdin.flush()
        answers = []
        for _ in range(len(lines)):
            line = proc.stdout.readline()
            if not line:
                break
            message = json.loads(line)
            if message.get("id", 0) == 0:
                continue
            result = message["result"]
            kind = "error " + result["structuredContent"]["error"]["message"] if result["isError"] \
                else f"{len(result['structuredContent']['matches'])} events"
            answers.append((message["id"], len(line) - 1,
                            len(json.dumps(result["structuredContent"], separators=(",", ":"),
                                           ensure_ascii=False).encode()), kind))
        proc.stdin.close()
        proc.wait(timeout=120)
        reader.join(timeout=10)
        for ident, size, record, kind in sorted(answers):
            print(f"call {ident}: message {size} bytes ({size / 2**20:.2f} MiB), "
                  f"record {record / 2**20:.2f} MiB: {kind}")
        text = b"".join(stderr).decode(errors="replace")
        peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", text)
        wall = re.search(r"Elapsed \(wall clock\) time.*: (\S+)", text)
        if not peak or not wall:
            print(text, file=sys.stderr)
            return 1
        print(f"answers: {len(answers)} of {args.calls}; peak RSS: "
              f"{int(peak.group(1)) / 1024:.0f} MiB; wall: {wall.group(1)}")
        return 0 if len(answers) == args.calls else 1
    finally:
        server.stop()


if __name__ == "__main__":
    sys.exit(main())
