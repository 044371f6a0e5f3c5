"""The Windows build (sedgeway.exe) under Wine, against the stand-in over HTTPS.

Each command in one format (tail in the interrupt test), an error in JSON, the settings file, the
case-blind variable names, an interrupt and the desktop-start check. Where the
Linux build is at hand (SEDGEWAY_LINUX_BIN, else build/sedgeway), both builds
run the same case and must print the same bytes, exit the same way and send
the same requests; each case also pins a few bytes of its own, so that two
builds broken the same way do not pass.

Run by ctest in the Windows build (SEDGEWAY_BIN names sedgeway.exe and
SEDGEWAY_WINE the Wine loader); see scripts/build-windows.sh.
"""

from __future__ import annotations

import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from harness import (  # noqa: E402
    TEST_TOKEN,
    Answer,
    Signal,
    StandinTestCase,
    events_answer,
    json_answer,
)

import certs  # noqa: E402  (tests/standin, on the path through harness)

E1 = {"timestamp": "1705312805123456789", "severity": 3, "message": "Request done",
      "thread": "worker-1", "attributes": {"status": 200, "path": "/api"}}
E2 = {"timestamp": "2024-01-15T12:00:06+02:00", "severity": 5, "message": "disk <full> & more",
      "attributes": {"size": 1000000, "tags": ["a", "b"], "meta": {"b": 1, "a": "x"}}}
SINGLELINE = b"1705312805123456789 [3] Request done (thread: worker-1) [path=/api, status=200]\n"
TABLE = {"status": "success", "columns": [{"name": "serverHost"}, {"name": "count"}],
         "values": [["web-1", 12], ["a,b", 2000000]], "matchingEvents": 0}
FACETS = {"status": "success", "values": [{"value": "/home", "count": 42}, {"value": "/a,b", "count": 7}]}

# name, arguments, canned answers, bytes standard output must hold, exit code
CASES = [
    ("version", ["--version"], [], b"sedgeway version ", 0),
    ("schema", ["schema"], [], b'[{"name":"query",', 0),
    ("schema of a command", ["schema", "query"], [], b'{"command":"query",', 0),
    ("context", ["context"], [], b"sedgeway", 0),
    ("query, singleline", ["query", "error", "--start", "1h", "--output", "singleline"],
     [events_answer(E1, E2)], b"1705312805123456789 [3] Request done (thread: worker-1)", 0),
    ("query, a filter beyond the ANSI code page",
     ["query", "message contains 'caf\u00e9 \u2713'", "--start", "1h", "--output", "singleline"],
     [events_answer(E1)], SINGLELINE, 0),
    ("power-query, csv", ["power-query", "group count() by serverHost", "--start", "1h", "--output", "csv"],
     [json_answer(TABLE, path="/api/powerQuery")], b'serverHost,count\nweb-1,12\n"a,b",2e+06\n', 0),
    ("numeric-query, csv", ["numeric-query", "--start", "24h", "--output", "csv"],
     [json_answer({"status": "success", "values": [1, 2.5, 1.5e-7]}, path="/api/numericQuery")],
     b"1,2.5,0.00000015\n", 0),
    ("facet-query, json", ["facet-query", "status>=500", "uriPath", "--start", "1h", "--output", "json"],
     [json_answer(FACETS, path="/api/facetQuery")], b'{"status":"success","values":[{"value":"/home"', 0),
    ("timeseries-query, csv", ["timeseries-query", "x", "--start", "24h", "--output", "csv"],
     [json_answer({"status": "success", "results": [{"values": [0.5, 2]}]}, path="/api/timeseriesQuery")],
     b"0.5,2\n", 0),
    ("service error in JSON", ["--error-format", "json", "query", "x"],
     [json_answer({"status": "error/client", "message": "bad filter"})], b"", None),
    ("usage error in JSON", ["--error-format", "json", "query", "--count", "0"], [], b"", 6),
]


def linux_binary() -> str:
    path = os.environ.get("SEDGEWAY_LINUX_BIN") or os.path.join(ROOT, "build", "sedgeway")
    return path if os.access(path, os.X_OK) else ""


@contextlib.contextmanager
def as_linux():
    """Runs the Linux build instead of sedgeway.exe inside the block."""
    saved = {k: os.environ.get(k) for k in ("SEDGEWAY_BIN", "SEDGEWAY_WINE")}
    os.environ["SEDGEWAY_BIN"] = linux_binary()
    os.environ.pop("SEDGEWAY_WINE", None)
    try:
        yield
    finally:
        for k, v in saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v


def request_facts(requests) -> list:
    return [(r.method, r.target, r.body, [(k.lower(), v) for k, v in r.headers]) for r in requests]


class WindowsBuildTest(StandinTestCase):
    @classmethod
    def setUpClass(cls):
        wine = os.environ.get("SEDGEWAY_WINE", "")
        if not wine:
            raise unittest.SkipTest("SEDGEWAY_WINE does not name Wine")
        # Wine's server and its system processes end a few seconds after the
        # last program; starting them again costs about a second per run.
        # Keep them for the whole module.
        server = os.path.join(os.path.dirname(wine), "wineserver")
        if os.access(server, os.X_OK):
            subprocess.run([server, "-p15"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=False)
        super().setUpClass()

    @property
    def url(self) -> str:
        # libcurl 7.88 with Schannel matches the certificate's DNS names only,
        # not its IP addresses: reach the stand-in by name.
        return self.server.url.replace("127.0.0.1", "localhost")

    def run_once(self, args, answers, **kwargs):
        self.server.reset()
        self.server.enqueue(*answers)
        result = self.run_cli(args, **kwargs)
        return result, request_facts(self.server.requests())

    def test_commands_print_what_the_linux_build_prints(self):
        for name, args, answers, expected, exit_code in CASES:
            with self.subTest(name):
                win, win_requests = self.run_once(args, answers)
                info = win.describe()
                self.assertFalse(win.timed_out, info)
                self.assertIn(expected, win.stdout, info)
                if exit_code is not None:
                    self.assertEqual(win.exit_code, exit_code, info)
                if not linux_binary():
                    continue
                with as_linux():
                    linux, linux_requests = self.run_once(args, answers)
                self.assertEqual(win.stdout, linux.stdout, "standard output differs\n" + info)
                self.assertEqual(win.stderr, linux.stderr, "standard error differs\n" + info)
                self.assertEqual(win.exit_code, linux.exit_code, info)
                self.assertEqual(win_requests, linux_requests, "requests differ")

    def test_settings_file_in_the_working_directory(self):
        folder = self.temp_folder()
        with open(os.path.join(folder, "sedgeway.yaml"), "w") as f:
            f.write(f"server: {self.url}\ntoken: {TEST_TOKEN}\n")
        result, requests = self.run_once(["query", "--output", "singleline"], [events_answer(E1)],
                                         auth=False, cwd=folder)
        self.assertEqual(result.stdout, SINGLELINE, result.describe())
        self.assertEqual(len(requests), 1)
        self.assertIn(f'"token":"{TEST_TOKEN}"'.encode(), requests[0][2])

    def test_variable_names_ignore_case(self):
        # One variable on Windows whatever its letters' case; Linux would not
        # see a server named "Scalyr_Server" at all.
        result, requests = self.run_once(["query", "--output", "singleline"], [events_answer(E1)],
                                         auth=False,
                                         env={"Scalyr_Server": self.url, "SCALYR_TOKEN": TEST_TOKEN})
        self.assertEqual(result.stdout, SINGLELINE, result.describe())
        self.assertEqual(len(requests), 1)

    def test_interrupt(self):
        # Wine turns SIGINT into the console's Ctrl+C event. Wine limitation:
        # nothing from outside can raise Ctrl+Break or the console's close
        # event, so those are left to the handler's own code.
        cancelled = (b'{"error":{"type":"CONTEXT_ERROR","message":"request was cancelled or timed out",'
                     b'"suggestion":"Operation was cancelled by user (Ctrl+C)","exit_code":1}}\n')
        first = {"when": lambda: len(self.server.requests()) >= 1, "after": 0.5}
        with self.subTest("query waiting for its answer"):
            result, _ = self.run_once(["--error-format", "json", "query", "x"],
                                      [Answer(stall=True, stall_limit=20)],
                                      signals=(Signal(sig=signal.SIGINT, **first),), timeout=30)
            self.assertEqual((result.exit_code, result.stderr), (1, cancelled), result.describe())
        with self.subTest("tail between polls"):
            result, _ = self.run_once(["tail", "--output", "messageonly"],
                                      [events_answer({"message": "first"}, token="t1")],
                                      signals=(Signal(sig=signal.SIGINT, on_stdout=b"first", after=0.5),),
                                      timeout=30)
            self.assertEqual((result.exit_code, result.stdout, result.stderr), (0, b"first\n", b""),
                             result.describe())

    def test_certificates_from_ssl_cert_file_and_dir(self):
        """The stand-in's authority given as a file or a folder is trusted;
        another authority in its place is refused, as on Linux.

        Wine limitation: given no authority at all, Wine's Schannel accepts
        any certificate (it does not check the chain against the store as
        Windows does), so a refusal by the system store cannot be shown here."""
        other = certs.make_test_pki(self.temp_folder(), key="ec").ca
        ca_dir = self.temp_folder()
        shutil.copy(self.ca_file, os.path.join(ca_dir, "standin.pem"))
        cases = [
            ("SSL_CERT_FILE", {"SSL_CERT_FILE": self.ca_file}, 0),
            ("SSL_CERT_DIR", {"SSL_CERT_FILE": None, "SSL_CERT_DIR": ca_dir}, 0),
            ("another authority", {"SSL_CERT_FILE": other}, 3),
        ]
        for name, env, exit_code in cases:
            with self.subTest(name):
                result, requests = self.run_once(["--error-format", "json", "query", "--output", "singleline"],
                                                 [events_answer(E1)], env=env)
                info = result.describe()
                self.assertEqual(result.exit_code, exit_code, info)
                if exit_code == 0:
                    self.assertEqual(result.stdout, SINGLELINE, info)
                else:
                    self.assertEqual(result.stderr_json()["error"]["type"], "NETWORK_ERROR", info)
                    self.assertEqual(requests, [])

    def test_desktop_start(self):
        notice = (b"This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n")
        # Output into pipes: no console, so no desktop start. Wine limitation:
        # at a terminal Wine draws its own console, adding cursor escapes and
        # "\r" to what the program writes, so no case here compares terminal
        # output byte for byte.
        result, _ = self.run_once(["--version"], [])
        self.assertNotIn(notice, result.stderr)
        # Under a terminal Wine gives the program a console of its own that no
        # other process shares, which is what a start from the desktop looks like.
        result, _ = self.run_once(["--version"], [], tty=True, stdin_tty=True, timeout=30)
        self.assertEqual((result.exit_code, result.stdout), (1, b""), result.describe())
        self.assertIn(notice, result.stderr)
        self.assertGreaterEqual(result.seconds, 5)

    def test_release_zip(self):
        path = os.environ.get("SEDGEWAY_WINDOWS_ZIP", "")
        if not os.path.exists(path):
            self.skipTest("the zip is not built (scripts/build-windows.sh --zip)")
        folder = os.path.basename(path)[: -len(".zip")]
        with zipfile.ZipFile(path) as z:
            names = sorted(n for n in z.namelist() if not n.endswith("/"))
            self.assertEqual(names, [f"{folder}/{n}" for n in
                                     ("LICENSE", "README.md", "sedgeway.exe", "sedgeway.ps1")])
            self.assertEqual(z.read(f"{folder}/LICENSE"), open(os.path.join(ROOT, "LICENSE"), "rb").read())
            completion = self.run_cli(["completion", "powershell"], auth=False)
            self.assertEqual(completion.exit_code, 0)
            self.assertEqual(z.read(f"{folder}/sedgeway.ps1"), completion.stdout)
            exe = os.path.join(self.temp_folder(), "sedgeway.exe")
            with open(exe, "wb") as f:
                f.write(z.read(f"{folder}/sedgeway.exe"))
        # The packed program runs on its own, out of the zip's folder.
        version = subprocess.run([os.environ["SEDGEWAY_WINE"], exe, "--version"], capture_output=True,
                                 timeout=60)
        self.assertEqual(version.stdout, self.run_cli(["--version"], auth=False).stdout)

    def temp_folder(self) -> str:
        folder = tempfile.mkdtemp(prefix="sedgeway-wine-")
        self.addCleanup(shutil.rmtree, folder, True)
        return folder


if __name__ == "__main__":
    unittest.main()
