#!/usr/bin/env python3
"""Serves the benchmark answers from the project's stand-in service.

    python3 bench/serve.py DATADIR PORTFILE [--tls CERT KEY] [--lifetime S]

One stand-in per answer (small, events, pq, empty) and scheme, each on its own
loopback port, answering every endpoint with that answer: plain http always,
and https too when given a certificate and key (tests/standin/certs.py makes a
throwaway CA and both). The answer is built once into its full HTTP response
(head and body) and sent with a single sendall, so that the Python server
copies nothing per request and is not what gets measured.
PORTFILE receives "name scheme port" lines once every server listens.
"""

import argparse
import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "standin"))
import standin  # noqa: E402

ANSWERS = ("small", "events", "pq", "empty")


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
