"""Throwaway certificates for HTTPS tests, made with the openssl command.

make_test_pki(folder) writes a self-signed CA and a server certificate for
127.0.0.1 and localhost signed by it, valid for two days, and returns their
paths. Keys are RSA 2048 by default, as most public servers present; key="ec"
makes P-256 keys instead, in milliseconds rather than the second or more that
two RSA keys take. Nothing here is meant for anything but tests on the
loopback.
"""

from __future__ import annotations

import os
import subprocess
from dataclasses import dataclass


@dataclass
class TestPki:
    ca: str  # CA certificate (PEM): what a client must trust
    cert: str  # server certificate (PEM)
    key: str  # server private key (PEM, unencrypted)


def _openssl(*args: str) -> None:
    subprocess.run(["openssl", *args], check=True, capture_output=True, timeout=60)


NEW_KEY = {
    "rsa": ("-newkey", "rsa:2048"),
    "ec": ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"),
}


def make_test_pki(folder: str, hosts: tuple = ("127.0.0.1", "localhost"), key: str = "rsa") -> TestPki:
    os.makedirs(folder, exist_ok=True)
    p = lambda name: os.path.join(folder, name)  # noqa: E731
    _openssl("req", "-x509", *NEW_KEY[key], "-nodes", "-days", "2", "-subj", "/CN=sedgeway test CA",
             "-keyout", p("ca.key"), "-out", p("ca.pem"), "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    _openssl("req", *NEW_KEY[key], "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", p("server.key"),
             "-out", p("server.csr"))
    names = ",".join(("IP:" if h.replace(".", "").isdigit() else "DNS:") + h for h in hosts)
    with open(p("server.ext"), "w") as f:
        f.write(f"subjectAltName={names}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
             "-CAcreateserial", "-days", "2", "-extfile", p("server.ext"), "-out", p("server.pem"))
    return TestPki(ca=p("ca.pem"), cert=p("server.pem"), key=p("server.key"))


if __name__ == "__main__":
    import sys

    if len(sys.argv) != 2:
        sys.exit("usage: certs.py FOLDER")
    made = make_test_pki(sys.argv[1])
    print(f"CA: {made.ca}\ncertificate: {made.cert}\nkey: {made.key}")
