#!/usr/bin/env python3
"""Serves the benchmark answers from the project's stand-in service.

    python3 bench/serve.py DATADIR PORTFILE [--tls CERT KEY] [--lifetime S]

One stand-in per answer (small, events, pq, empty) and scheme, each on its own
loopback port, answering every endpoint with that answer: plain http always,
and https too when given a certificate and key (tests/standin/certs.py makes a
throwaway CA and both). The answer is built once into its full HTTP response
(head and body) and sent with a single sendall, so that the Python server
copies nothing per request and is not what gets measured.

One more stand-in per scheme, "pages", serves a paged log query: 200,000
events, one every 18 ms over 2025-12-15 10:00 to 11:00 UTC, in pages of
--count events (at most 5,000), each answered PAGE_LATENCY_MS after its
request arrived. A request's range is its startTime and endTime when both are
whole milliseconds since 1970, as numbers or digits (a slice of the range),
else the whole hour; a full page carries a continuation token, so that the
range ends with a short page, or with an empty answer when its events fill
whole pages (200,000 in 40 pages: 41 requests). Every page is built into its response once: those of
the whole hour at start-up, those of a slice the first time it is asked for
(a benchmark's warm-up runs), so that the service's own time is the latency.

PORTFILE receives "name scheme port" lines once every server listens.
"""

import argparse
import json
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "standin"))
import standin  # noqa: E402

ANSWERS = ("small", "events", "pq", "empty")

PAGED_EVENTS = 200_000
PAGED_BASE_MS = 1_765_792_800_000  # 2025-12-15T10:00:00Z
PAGED_STEP_MS = 18  # 200,000 events in one hour
PAGE_LATENCY_MS = 200
MAX_PAGE = 5000


class PrebuiltStandIn(standin.StandIn):
    """A stand-in that answers every non-control request with fixed bytes."""

    def __init__(self, body: bytes, **kwargs):
        super().__init__(**kwargs)
        head = ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                f"Content-Length: {len(body)}\r\n\r\n").encode("latin-1")
        self._wire = head + body
        self._wire_close = head[:-2] + b"Connection: close\r\n\r\n" + body

    def _serve_connection(self, sock, conn_id):
        # Without this, the answer waits behind the TLS session tickets for
        # the client's delayed acknowledgement (Nagle): 40 ms per request.
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        super()._serve_connection(sock, conn_id)

    def _dispatch(self, sock, req) -> str:
        if req.path.startswith(standin.CONTROL_PREFIX):
            return self._control(sock, req)
        # Not recorded: a benchmark sends thousands of requests.
        try:
            sock.sendall(self._wire if req.keep_alive else self._wire_close)
        except OSError:
            return "close"
        return "keep" if req.keep_alive else "close"


def _wire(body: bytes, keep_alive: bool) -> bytes:
    head = ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
            f"Content-Length: {len(body)}\r\n")
    if not keep_alive:
        head += "Connection: close\r\n"
    return (head + "\r\n").encode("latin-1") + body


def paged_events() -> list:
    """The events of the paged answers, each as its JSON text."""
    hosts = [f"web-{i:02d}" for i in range(1, 25)]
    out = []
    for i in range(PAGED_EVENTS):
        ts = (PAGED_BASE_MS + i * PAGED_STEP_MS) * 1_000_000
        ev = {"timestamp": str(ts), "severity": i % 7,
              "message": f"request {i} handled in {(i * 7919) % 2500} ms, cache {'hit' if i % 3 else 'miss'}",
              "thread": f"worker-{i % 64}",
              "attributes": {"serverHost": hosts[i % 24], "status": (200, 404, 500)[i % 3], "bytes": (i * 104729) % 5_000_000}}
        out.append(json.dumps(ev, separators=(",", ":")).encode())
    return out


def _ms(value):
    """Whole milliseconds since 1970, given as a number or as its digits."""
    if isinstance(value, int) and not isinstance(value, bool):
        return value
    if isinstance(value, str) and value.isdigit():
        return int(value)
    return None


class PagingStandIn(PrebuiltStandIn):
    """A paged log query over fixed events, each page after a fixed latency."""

    def __init__(self, events: list, latency: float, **kwargs):
        super().__init__(b"", **kwargs)
        self._events = events
        self._latency = latency
        self._cache = {}  # (start_ms, end_ms, offset, size): body
        self._cache_lock = threading.Lock()
        self.page(PAGED_BASE_MS, PAGED_BASE_MS + PAGED_EVENTS * PAGED_STEP_MS, 0, MAX_PAGE, warm=True)

    def page(self, start_ms: int, end_ms: int, offset: int, size: int, warm: bool = False) -> bytes:
        """The answer's body for the events of [start_ms, end_ms) from the
        offset-th on; with warm, also every later page of the range."""
        key = (start_ms, end_ms, offset, size)
        with self._cache_lock:
            body = self._cache.get(key)
        if body is not None and not warm:
            return body
        first = max(0, -(-(start_ms - PAGED_BASE_MS) // PAGED_STEP_MS))
        last = min(PAGED_EVENTS, max(0, -(-(end_ms - PAGED_BASE_MS) // PAGED_STEP_MS)))
        begin = min(first + offset, last)
        end = min(begin + size, last)
        answer = b'{"status":"success","matches":[' + b",".join(self._events[begin:end]) + b"]"
        if end - begin == size:
            answer += f',"continuationToken":"p:{start_ms}:{end_ms}:{offset + size}:{size}"'.encode()
        body = answer + b"}"
        with self._cache_lock:
            self._cache[key] = body
        if warm and end - begin == size:
            self.page(start_ms, end_ms, offset + size, size, warm=True)
        return body

    def _dispatch(self, sock, req) -> str:
        if req.path.startswith(standin.CONTROL_PREFIX):
            return self._control(sock, req)
        try:
            q = req.json()
            token = q.get("continuationToken") or ""
            if token.startswith("p:"):
                start_ms, end_ms, offset, size = (int(x) for x in token[2:].split(":"))
            else:
                start, end = _ms(q.get("startTime")), _ms(q.get("endTime"))
                whole = start is not None and end is not None
                start_ms = start if whole else PAGED_BASE_MS
                end_ms = end if whole else PAGED_BASE_MS + PAGED_EVENTS * PAGED_STEP_MS
                offset, size = 0, min(int(q.get("maxCount") or MAX_PAGE), MAX_PAGE)
            body = self.page(start_ms, end_ms, offset, size)
        except (ValueError, AttributeError, TypeError):
            body = b'{"status":"error/client/badParam","message":"bench: unexpected request"}'
        wait = self._started + req.received + self._latency - time.monotonic()
        if wait > 0 and self._wait_for_hangup(sock, wait):
            return "close"
        try:
            sock.sendall(_wire(body, req.keep_alive))
        except OSError:
            return "close"
        return "keep" if req.keep_alive else "close"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("datadir")
    parser.add_argument("portfile")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"), help="also serve https with these")
    parser.add_argument("--lifetime", type=float, default=3600.0)
    args = parser.parse_args()

    servers = []
    for name in ANSWERS:
        with open(os.path.join(args.datadir, name + ".json"), "rb") as f:
            body = f.read()
        for tls in (None, tuple(args.tls)) if args.tls else (None,):
            servers.append((name, PrebuiltStandIn(body, tls=tls, lifetime=args.lifetime).start()))
    events = paged_events()
    for tls in (None, tuple(args.tls)) if args.tls else (None,):
        servers.append(("pages", PagingStandIn(events, PAGE_LATENCY_MS / 1000, tls=tls,
                                               lifetime=args.lifetime).start()))
    tmp = args.portfile + ".tmp"
    with open(tmp, "w") as f:
        for name, s in servers:
            f.write(f"{name} {s.url.split(':')[0]} {s.port}\n")
    os.replace(tmp, args.portfile)
    deadline = time.monotonic() + args.lifetime
    try:
        while time.monotonic() < deadline:
            time.sleep(0.5)
    except KeyboardInterrupt:
        pass
    finally:
        for _, s in servers:
            s.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
