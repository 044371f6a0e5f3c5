"""The API token never reaches standard output or standard error, whatever the
mode, the error or the service sends back; TLS certificates are always
checked and cannot be switched off."""

from __future__ import annotations

import os
import shutil
import subprocess
import tempfile

from harness import (
    Answer,
    Signal,
    StandIn,
    StandinTestCase,
    events_answer,
    json_answer,
    requires_front_end,
    run,
)
import certs  # noqa: E402  (importable once harness has set the path)

SECRET = "sk-secret-7f3a9c2e41d8b6"
NETWORK_SUGGESTION = "Check your internet connection and server URL. Use --verbose for more details"


def echo_answers():
    """Answers that send the token back in every place an answer can."""
    return [
        Answer(status=503, body=f"overloaded for token {SECRET}".encode(), times=2),
        json_answer({"status": "error/client/noPermission", "message": f"token {SECRET} refused"}),
    ]


@requires_front_end
class TokenNeverShownTest(StandinTestCase):
    def setUp(self):
        super().setUp()
        self.home = tempfile.mkdtemp(prefix="sedgeway-secrets-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def write_config(self, text: str) -> None:
        folder = os.path.join(self.home, ".config", "sedgeway")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "sedgeway.yaml"), "w") as f:
            f.write(text)

    def assertHidden(self, result, where: str, expect_exit=None):
        info = f"{where}\n{result.describe()}"
        self.assertFalse(result.timed_out, info)
        self.assertNotIn(SECRET.encode(), result.stdout, info)
        self.assertNotIn(SECRET.encode(), result.stderr, info)
        if expect_exit is not None:
            self.assertEqual(result.exit_code, expect_exit, info)

    def run_with_token(self, source: str, args, **kwargs):
        env = {"SCALYR_SERVER": self.url, "HOME": self.home}
        if source == "option":
            args = ["--token", SECRET] + list(args)
        elif source == "environment":
            env["SCALYR_TOKEN"] = SECRET
        elif source == "client variable":
            env["scalyr_readlog_token"] = SECRET
        elif source == "config file":
            self.write_config(f"token: {SECRET}\n")
        return self.run_cli(args, env=env, auth=False, **kwargs)

    def test_every_source_and_mode(self):
        verbose = ["--verbose", "--log-level", "debug"]
        modes = [
            ("verbose success", ["query", "x"] + verbose, lambda: [events_answer({"message": "hi"})], 0),
            ("verbose tail", ["tail"] + verbose, lambda: [events_answer({"message": "hi"})], None),
            ("verbose retries and API error", ["query", "x"] + verbose, echo_answers, 1),
            ("JSON API error", ["query", "x", "--error-format", "json"], echo_answers, 1),
            ("retries exhausted", ["query", "x"] + verbose,
             lambda: [Answer(status=500, body=SECRET.encode(), times=4)], 3),
            ("server gone", ["query", "x", "--server", "https://127.0.0.1:1"] + verbose, lambda: [], 3),
            ("bad server URL", ["query", "x", "--server", "https://[::1"] + verbose, lambda: [], 5),
            ("validation error", ["query", "x", "--count", "0"] + verbose, lambda: [], 6),
            ("bad log level", ["query", "x", "--log-level", "loud"], lambda: [], 1),
            ("help", ["query", "--help"] + verbose, lambda: [], 0),
        ]
        for source in ("option", "environment", "client variable", "config file"):
            for name, args, answers, code in modes:
                with self.subTest(source=source, mode=name):
                    self.server.reset()
                    self.server.enqueue(*answers())
                    signals = ()
                    if args[0] == "tail":
                        signals = (Signal(after=0.5, on_stdout=b"hi"),)
                    result = self.run_with_token(source, args, signals=signals, timeout=30)
                    self.assertHidden(result, f"{source}: {name}", code)

    def test_the_payload_trace_masks_the_token(self):
        self.server.enqueue(events_answer())
        result = self.run_with_token("option", ["query", "x", "--verbose", "--log-level", "debug"])
        self.assertHidden(result, "payload trace", 0)
        self.assertIn(b"***REDACTED***", result.stderr)
        self.assertEqual(self.server.requests()[0].json()["token"], SECRET)

    def test_config_file_value_errors_mask_the_token(self):
        for text in (f"token: [{SECRET}]\n", f"token: {{k: {SECRET}}}\n", f"token: {SECRET}\nverbose: maybe\n"):
            with self.subTest(text=text):
                self.write_config(text)
                result = self.run_cli(["query", "x"], env={"SCALYR_SERVER": self.url, "HOME": self.home},
                                      auth=False)
                self.assertHidden(result, text, 5)

    def test_a_password_in_the_server_address_is_not_shown(self):
        server = self.url.replace("://", f"://user:{SECRET}@", 1)
        self.server.enqueue(Answer(status=503, times=4))
        result = self.run_cli(["query", "x", "--verbose", "--log-level", "debug"],
                              env={"SCALYR_SERVER": server, "SCALYR_TOKEN": "t"}, auth=False)
        self.assertHidden(result, "password in the address", 5)


@requires_front_end
class TlsVerificationTest(StandinTestCase):
    STANDIN_TLS = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pki = tempfile.mkdtemp(prefix="sedgeway-pki-")
        # A certificate signed by the test CA for another host name, and one
        # that signed itself.
        cls.wrong_host = certs.make_test_pki(os.path.join(cls.pki, "wrong"), hosts=("example.test",), key="ec")
        own = os.path.join(cls.pki, "self")
        os.makedirs(own)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", os.path.join(own, "key.pem"), "-out", os.path.join(own, "cert.pem")],
                       check=True, capture_output=True, timeout=60)
        cls.self_signed = (os.path.join(own, "cert.pem"), os.path.join(own, "key.pem"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.pki, ignore_errors=True)
        super().tearDownClass()

    def query(self, url: str, env=None, args=()):
        full_env = {"SCALYR_SERVER": url, "SCALYR_TOKEN": "t"}
        full_env.update(env or {})
        return run(["query", "x", "--error-format", "json", "--output", "json"] + list(args), env=full_env)

    def assertRefused(self, result, where: str):
        info = f"{where}\n{result.describe()}"
        self.assertEqual(result.exit_code, 3, info)
        self.assertEqual(result.stderr_json()["error"]["message"], "failed to execute request", info)
        self.assertEqual(result.stdout, b"", info)

    def test_untrusted_certificate_is_refused_unless_its_ca_is_given(self):
        self.server.set_default(events_answer({"message": "over tls"}), any_path=True)
        self.assertRefused(self.query(self.url), "test CA not trusted")
        # Nothing that sounds like a switch turns the check off.
        for env in ({"SSL_NO_VERIFY": "1"}, {"CURL_SSL_NO_VERIFY": "1"}, {"CURL_INSECURE": "1"},
                    {"NODE_TLS_REJECT_UNAUTHORIZED": "0"}, {"PYTHONHTTPSVERIFY": "0"},
                    {"SCALYR_INSECURE": "true"}, {"SCALYR_TLS_SKIP_VERIFY": "true"},
                    {"SSL_CERT_FILE": "/dev/null"}):
            with self.subTest(env=env):
                self.assertRefused(self.query(self.url, env), f"with {env}")
        for flag in ("--insecure", "-k", "--tls-skip-verify"):
            with self.subTest(flag=flag):
                result = self.query(self.url, args=[flag])
                self.assertEqual(result.exit_code, 1, result.describe())
                self.assertIn(b"unknown", result.stderr)
        trusted = self.query(self.url, {"SSL_CERT_FILE": self.ca_file})
        self.assertEqual(trusted.exit_code, 0, trusted.describe())
        self.assertIn(b'"message":"over tls"', trusted.stdout)

    def test_wrong_host_and_self_signed_certificates_are_refused(self):
        for name, tls, ca in (("wrong host", (self.wrong_host.cert, self.wrong_host.key), self.wrong_host.ca),
                              ("self-signed", self.self_signed, None)):
            with self.subTest(name):
                other = StandIn(tls=tls).start()
                try:
                    other.set_default(events_answer(), any_path=True)
                    env = {"SSL_CERT_FILE": ca} if ca else {}
                    self.assertRefused(self.query(other.url, env), name)
                    self.assertEqual(other.requests(), [], "a request went through")
                finally:
                    other.stop()


if __name__ == "__main__":
    import unittest

    unittest.main()
