"""Starts the stand-in service over HTTPS for the MCP client test.

Prints one JSON line, {"url": ..., "ca": ...}: the stand-in's address and
the throwaway certificate authority that the program must trust (through
SSL_CERT_FILE). The stand-in starts scripted; the test queues its canned
answers through the control API. It runs until standard input ends (the
test closes it, or the test process dies), then removes the authority.
"""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import harness  # noqa: E402


def main() -> int:
    server = harness.start_standin(tls=True, lifetime=600)
    print(json.dumps({"url": server.url, "ca": harness.shared_pki().ca}), flush=True)
    try:
        sys.stdin.read()
    finally:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
