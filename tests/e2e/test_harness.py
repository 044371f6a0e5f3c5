"""Tests of the harness's process runner, with small shell scripts in place
of the binary, so that what the black-box tests compare is trustworthy."""

import os
import signal
import stat
import tempfile
import textwrap
import unittest
from unittest import mock

import harness
from harness import Case, Expect, StandinTestCase, json_answer

# Stands in for the binary: posts its arguments as a JSON body to the server
# named in the environment, prints the answer and exits with 0.
POSTING_FAKE = """#!%s
import json, os, sys, urllib.request
body = json.dumps({"args": sys.argv[1:], "token": os.environ.get("SCALYR_TOKEN")}).encode()
req = urllib.request.Request(os.environ["SCALYR_SERVER"] + "/api/query", data=body,
                             headers={"Content-Type": "application/json"})
sys.stdout.buffer.write(urllib.request.urlopen(req, timeout=5).read() + b"\\n")
""" % harness.sys.executable


class RunnerTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self._tmp.cleanup)

    def fake_binary(self, script: str) -> str:
        path = os.path.join(self._tmp.name, "fake")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + textwrap.dedent(script))
        os.chmod(path, stat.S_IRWXU)
        return path

    def run_fake(self, script: str, *args, **kwargs) -> harness.Result:
        with mock.patch.dict(os.environ, {"SEDGEWAY_BIN": self.fake_binary(script), "SCALYR_TOKEN": "leak",
                                          "HTTPS_PROXY": "http://leak"}):
            return harness.run(list(args), **kwargs)

    def test_terminal_or_pipe_clean_environment_and_exact_bytes(self):
        script = """
            if [ -t 1 ]; then printf 'tty\\nline\\r\\n'; else printf 'pipe\\n'; fi
            cat
            echo "home=$HOME pwd=$(pwd) token=${SCALYR_TOKEN-unset} proxy=${HTTPS_PROXY-unset} extra=$EXTRA $*" >&2
            exit 3
        """
        for tty, stdin, want in [(True, None, b"tty\nline\r\n"), (False, b"fed", b"pipe\nfed")]:
            with self.subTest(tty=tty):
                r = self.run_fake(script, "a b", "c", tty=tty, stdin=stdin, env={"EXTRA": "x"})
                self.assertEqual((r.stdout, r.exit_code, r.timed_out), (want, 3, False), r.describe())
                home = r.err.split("home=")[1].split()[0]
                self.assertTrue(home.startswith(tempfile.gettempdir()), r.err)
                self.assertIn(f"pwd={home} token=unset proxy=unset extra=x a b c\n", r.err)
                self.assertFalse(os.path.exists(home), "the temporary HOME is left behind")

    def test_signal_after_output_and_after_delay(self):
        script = """
            trap 'echo "got INT"; exit 7' INT
            trap 'echo "got TERM"; exit 8' TERM
            echo ready
            i=0
            while [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done
            exit 0
        """
        for sig, want, code in [
            (harness.Signal(signal.SIGINT, on_stdout=b"ready\n"), b"ready\ngot INT\n", 7),
            (harness.Signal(signal.SIGTERM, after=0.5, group=True), b"ready\ngot TERM\n", 8),
        ]:
            with self.subTest(sig=sig.sig):
                r = self.run_fake(script, signals=(sig,))
                self.assertEqual((r.stdout, r.exit_code), (want, code), r.describe())
                self.assertEqual([s for s, _ in r.signals_sent], [sig.sig])

    def test_timeout_kills_the_whole_process_group(self):
        marker = os.path.join(self._tmp.name, "survivor")
        r = self.run_fake(f"(sleep 1.5; touch {marker}) & sleep 30\n", timeout=0.5)
        self.assertTrue(r.timed_out)
        self.assertIsNone(r.exit_code)
        self.assertLess(r.seconds, 5)
        harness.time.sleep(2)
        self.assertFalse(os.path.exists(marker), "a child outlived the timeout")


class CaseRunnerTest(StandinTestCase):
    def test_a_case_checks_answers_requests_and_output(self):
        with tempfile.TemporaryDirectory() as tmp:
            fake = os.path.join(tmp, "fake")
            with open(fake, "w") as f:
                f.write(POSTING_FAKE)
            os.chmod(fake, stat.S_IRWXU)
            with mock.patch.dict(os.environ, {"SEDGEWAY_BIN": fake}):
                good = Case("good", ["x", "{server}"], answers=[json_answer({"ok": "{server}"})], exit=0,
                            stdout_json={"ok": "{server}"}, stderr=b"",
                            requests=[Expect(json={"args": ["x", "{server}"], "token": harness.TEST_TOKEN},
                                             headers={"Content-Type": "application/json", "X-None": None})])
                self.run_case(good)
                self.assertTrue(self.server.requests()[0].tls, "the stand-in was not asked over HTTPS")
                for wrong in [dict(exit=1), dict(stdout_has=("nope",)), dict(request_count=2, requests=None),
                              dict(requests=[Expect(json={"args": []})]), dict(requests=[Expect(path="/api/x")])]:
                    with self.subTest(wrong=wrong):
                        self.server.reset()
                        with self.assertRaises(AssertionError):
                            self.run_case(Case(**dict(good.__dict__, **wrong)))


if __name__ == "__main__":
    unittest.main()
