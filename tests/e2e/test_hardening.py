"""Hostile input: service text that would drive the terminal, closed or odd
standard streams, ill-formed and untrusted settings files, and passwords of
proxy, server and redirect addresses in the log and in errors."""

from __future__ import annotations

import json
import os
import re
import shutil
import subprocess
import tempfile
import time

from harness import (
    TEST_TOKEN,
    Answer,
    Signal,
    StandinTestCase,
    binary,
    clean_env,
    events_answer,
    json_answer,
    requires_front_end,
)

# Texts that act on a terminal when printed as they are.
HOSTILE = {
    "clipboard write": "\x1b]52;c;cm0gLXJmIH4K\x07",
    "window title": "\x1b]0;owned\x1b\\",
    "clear screen": "\x1b[2J\x1b[H",
    "line overwrite": "ok\r\x1b[1Afake\b\b",
    "8-bit CSI": "\u009b31m",
    "C1 controls": "\u0080\u0085\u009f",
    "DEL and NUL": "\x7f\x00",
    "right-to-left override": "\u202etxt.exe",
    "bidi embeddings and isolates": "\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069",
}
ACTIVE = re.compile("[\x00-\x08\x0b-\x1f\x7f-\x9f\u202a-\u202e\u2066-\u2069]")
TIMESTAMP = "1797328800000000000"  # 2026-12-15T10:00:00Z


def terminal_safe(text: str) -> str:
    """What the program may show at a terminal for `text` (its documented escapes)."""

    def escape(m):
        c = m.group(0)
        return f"\\x{ord(c):02x}" if ord(c) < 0x20 else f"\\u{ord(c):04x}"

    return ACTIVE.sub(escape, text)


def hostile_events():
    return [
        {"timestamp": TIMESTAMP, "severity": 3, "message": f"m{text}\nsecond line", "thread": f"t{text}",
         "attributes": {f"k{text}": f"v{text}", "a": f"a{text}"}}
        for text in HOSTILE.values()
    ]


def csv_field(text: str) -> str:
    return '"' + text.replace('"', '""') + '"' if re.search('[,"\r\n]', text) else text


# Each query format and its exact output for hostile_events(), as the service sent the texts.
def expected_query_output(fmt: str) -> str:
    events = hostile_events()
    if fmt == "multiline":
        return "\n".join(
            f"Timestamp: {e['timestamp']}\nSeverity: 3\nMessage: {e['message']}\nThread: {e['thread']}\n"
            + "Attributes:\n" + "".join(f"  {k}: {v}\n" for k, v in sorted(e["attributes"].items()))
            for e in events)
    if fmt == "singleline":
        return "".join(
            f"{e['timestamp']} [3] {e['message']} (thread: {e['thread']}) ["
            + ", ".join(f"{k}={v}" for k, v in sorted(e["attributes"].items())) + "]\n"
            for e in events)
    if fmt == "compact":
        return "".join(f"10:00:00 I {e['message']}\n" for e in events)
    if fmt == "csv":
        return "message,thread,a\n" + "".join(
            ",".join(csv_field(f) for f in (e["message"], e["thread"], e["attributes"]["a"])) + "\n"
            for e in events)
    raise ValueError(fmt)


@requires_front_end
class TerminalSafeOutputTest(StandinTestCase):
    """At a terminal every active character of the service's text is escaped;
    into a pipe the bytes are those the service sent."""

    STANDIN_TLS = True

    def run_both(self, args, answer, env=None, **kwargs):
        env = dict(env or {}, SSL_CERT_FILE=self.ca_file)
        results = []
        for tty in (True, False):
            self.server.reset()
            self.server.enqueue(answer)
            r = self.run_cli(args, env=env, tty=tty, **kwargs)
            self.assertEqual(r.exit_code, 0, r.describe())
            results.append(r)
        return results

    def assertSafe(self, raw: bytes, at_terminal: bytes, info: str):
        """The terminal got `raw` with exactly the documented escapes, nothing active."""
        self.assertEqual(at_terminal.decode(), terminal_safe(raw.decode()), info)
        self.assertIsNone(ACTIVE.search(at_terminal.decode().replace("\n", "").replace("\t", "")), info)
        self.assertNotIn(b"\x1b]52", at_terminal, info)

    def test_every_hostile_text_in_every_query_format(self):
        answer = events_answer(*hostile_events())
        for fmt, extra in (("multiline", []), ("singleline", []), ("compact", []),
                           ("csv", ["--columns", "message,thread,a"])):
            with self.subTest(fmt):
                tty, pipe = self.run_both(["query", "x", "--output", fmt] + extra, answer)
                info = f"{fmt}\n{tty.describe()}"
                # Newlines inside a message keep their place in the layout.
                self.assertEqual(pipe.stdout, expected_query_output(fmt).encode(), pipe.describe())
                self.assertSafe(pipe.stdout, tty.stdout, info)
        for fmt, extra in (("json", []), ("json-pretty", []), ("json", ["--fields", "message,thread,a"])):
            with self.subTest(fmt, fields=bool(extra)):
                tty, pipe = self.run_both(["query", "x", "--output", fmt] + extra, answer)
                info = f"{fmt}\n{tty.describe()}"
                self.assertSafe(pipe.stdout, tty.stdout, info)
                # Still JSON, and the same document.
                self.assertEqual(json.loads(tty.stdout), json.loads(pipe.stdout), info)
                messages = [e["message"] for e in hostile_events()]
                got = json.loads(pipe.stdout)
                got = got["matches"] if isinstance(got, dict) else got
                self.assertEqual([e["message"] for e in got], messages, info)

    def test_aggregate_answers_and_tail(self):
        texts = list(HOSTILE.values())
        table = {"status": "success", "columns": [{"name": f"c{t}"} for t in texts[:3]],
                 "values": [[f"v{t}", f"w{t}", 1] for t in texts]}
        facets = {"status": "success", "values": [{"value": f"f{t}", "count": 1} for t in texts]}
        cases = [
            ("power-query csv", ["power-query", "q", "--start", "1h", "--output", "csv"],
             json_answer(table, path="/api/powerQuery")),
            ("power-query json", ["power-query", "q", "--start", "1h", "--output", "json"],
             json_answer(table, path="/api/powerQuery")),
            ("facet-query csv", ["facet-query", "x", "f", "--start", "1h", "--output", "csv"],
             json_answer(facets, path="/api/facetQuery")),
            ("facet-query json", ["facet-query", "x", "f", "--start", "1h", "--output", "json"],
             json_answer(facets, path="/api/facetQuery")),
        ]
        for name, args, answer in cases:
            with self.subTest(name):
                tty, pipe = self.run_both(args, answer)
                for t in texts:
                    if "json" not in name:
                        self.assertIn(t.encode(), pipe.stdout, pipe.describe())
                self.assertSafe(pipe.stdout, tty.stdout, f"{name}\n{tty.describe()}")

        events = hostile_events()
        want = "".join(e["message"] + "\n" for e in events).encode()
        outputs = []
        for tty in (True, False):
            self.server.reset()
            self.server.enqueue(events_answer(*events), events_answer(times=100))
            r = self.run_cli(["tail", "-n", str(len(events)), "--output", "messageonly"], tty=tty,
                             env={"SSL_CERT_FILE": self.ca_file}, timeout=20,
                             signals=(Signal(when=lambda: len(self.server.requests()) >= 2, after=0.3),))
            self.assertEqual(r.exit_code, 0, r.describe())
            outputs.append(r.stdout)
        self.assertEqual(outputs[1], want)
        self.assertSafe(outputs[1], outputs[0], "tail")

    def test_through_the_pager(self):
        events = hostile_events()
        self.server.enqueue(events_answer(*events))
        r = self.run_cli(["--pager", "query", "x", "--output", "compact"], tty=True,
                         env={"PAGER": "cat", "SSL_CERT_FILE": self.ca_file})
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertSafe(expected_query_output("compact").encode(), r.stdout, r.describe())


@requires_front_end
class StandardStreamsTest(StandinTestCase):
    """A closed or read-only standard stream neither hangs the program nor is
    taken for one of its own files."""

    STANDIN_TLS = True

    def run_shell(self, redirection: str, args, stdout=subprocess.PIPE):
        env = clean_env(tempfile.gettempdir(), {"SCALYR_SERVER": self.url, "SCALYR_TOKEN": TEST_TOKEN,
                                                "SSL_CERT_FILE": self.ca_file})
        started = time.monotonic()
        proc = subprocess.run(["sh", "-c", f'exec "$0" "$@" {redirection}', binary()] + args,
                              env=env, stdout=stdout, stderr=subprocess.PIPE, timeout=20,
                              start_new_session=True)
        return proc, time.monotonic() - started

    def test_closed_streams(self):
        events = events_answer({"timestamp": TIMESTAMP, "severity": 3, "message": "hi"})
        for redirection in (">&-", "2>&-", "<&-", "<&- >&- 2>&-"):
            for args in (["query", "x"], ["query", "x", "--output", "json"],
                         ["facet-query", "x", "f", "--start", "1h"], ["query", "x", "--count", "0"]):
                with self.subTest(redirection=redirection, args=args):
                    self.server.reset()
                    self.server.enqueue(events, json_answer({"status": "success", "values": []},
                                                            path="/api/facetQuery"))
                    proc, seconds = self.run_shell(redirection, args)
                    info = f"{proc.returncode} after {seconds:.2f}s: {proc.stdout!r} {proc.stderr!r}"
                    if "--count" in args:  # a validation error, reported where it can be
                        self.assertEqual(proc.returncode, 6, info)
                        continue
                    self.assertEqual(proc.returncode, 0, info)
                    if ">&-" not in redirection:
                        self.assertIn(b"hi" if args[0] == "query" else b'"values":[]', proc.stdout, info)

    def test_standard_output_open_only_for_reading(self):
        # The write fails, as writes to a closed stream do: ignored, not waited on.
        self.server.enqueue(events_answer({"timestamp": TIMESTAMP, "severity": 3, "message": "hi"}))
        read_end, write_end = os.pipe()
        try:
            proc, seconds = self.run_shell("", ["query", "x"], stdout=read_end)
        finally:
            os.close(read_end)
            os.close(write_end)
        self.assertEqual(proc.returncode, 0, f"{seconds:.2f}s {proc.stderr!r}")
        self.assertEqual(proc.stderr, b"")


@requires_front_end
class SettingsFileTest(StandinTestCase):
    STANDIN_TLS = True

    def setUp(self):
        super().setUp()
        self.home = tempfile.mkdtemp(prefix="sedgeway-settings-")
        self.work = os.path.join(self.home, "work")
        os.makedirs(self.work)
        self.addCleanup(shutil.rmtree, self.home, True)

    def write(self, folder: str, text: str, mode: int = 0o600) -> str:
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "sedgeway.yaml")
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)
        return path

    def query(self, env=None):
        full = {"HOME": self.home, "SSL_CERT_FILE": self.ca_file}
        full.update(env or {})
        self.server.enqueue(events_answer({"timestamp": TIMESTAMP, "severity": 3, "message": "hi"}))
        return self.run_cli(["query", "x", "--output", "json"], env=full, auth=False, cwd=self.work)

    def test_a_file_that_is_not_yaml_is_ignored_whole(self):
        good = f"server: {self.url}\ntoken: file-token\n"
        self.write(self.work, good)
        r = self.query()
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertEqual(self.server.requests()[0].json()["token"], "file-token")

        # Each would half-apply with a lenient parser; a setting that is read
        # at all would show (a token, or an undecodable verbose switch).
        for name, broken in (("unterminated quoted text", good + 'verbose: maybe\nextra: "abc\n'),
                             ("unclosed list", good + "verbose: maybe\nextra: [a, b\n"),
                             ("tab-indented block", good + "verbose: maybe\nblock:\n\tkey: value\n")):
            with self.subTest(name):
                self.server.reset()
                self.write(self.work, broken)
                r = self.query()
                self.assertEqual(r.exit_code, 4, r.describe())
                self.assertIn(b"API token is required", r.stderr, r.describe())
                self.assertEqual(self.server.requests(), [])
                # Everything comes from elsewhere.
                self.server.reset()
                r = self.query({"SCALYR_TOKEN": "env-token", "SCALYR_SERVER": self.url})
                self.assertEqual(r.exit_code, 0, r.describe())
                self.assertEqual(self.server.requests()[0].json()["token"], "env-token")

    def test_files_others_could_have_written_are_ignored_with_a_warning(self):
        text = f"server: {self.url}\ntoken: file-token\n"
        cases = [("world-writable in the home folder", os.path.join(self.home, ".config", "sedgeway"),
                  0o666, None, "it is writable by every user"),
                 ("world-writable in the current folder", self.work, 0o602, None,
                  "it is writable by every user")]
        if os.geteuid() == 0:
            cases.append(("owned by nobody", self.work, 0o644, 65534,
                          "it is owned by another user (uid 65534)"))
        for name, folder, mode, owner, reason in cases:
            with self.subTest(name):
                self.server.reset()
                path = self.write(folder, text, mode)
                if owner is not None:
                    os.chown(path, owner, owner)
                r = self.query()
                self.assertEqual(r.exit_code, 4, r.describe())
                self.assertEqual(self.server.requests(), [])
                warnings = [line for line in r.stderr.splitlines() if b"level=warning" in line]
                self.assertEqual(len(warnings), 1, r.describe())
                self.assertIn(f"ignoring settings file {path}: {reason}".encode(), warnings[0])
                os.remove(path)
        if os.geteuid() != 0:
            self.skipTest("only root can give a file to another user")

    def test_large_files_and_the_program_itself_are_not_read(self):
        # A 600 MB sparse file, and the executable when run from its folder.
        path = self.write(self.work, "token: file-token\n")
        os.truncate(path, 600 << 20)
        r = self.query()
        self.assertEqual(r.exit_code, 4, r.describe())
        os.remove(path)
        shutil.copy(binary(), os.path.join(self.work, "sedgeway"))
        r = self.query({"SCALYR_TOKEN": "env-token", "SCALYR_SERVER": self.url})
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertEqual(self.server.requests()[0].json()["token"], "env-token")

    def test_a_file_nested_too_deep_is_ignored_whole_with_the_reason_in_the_debug_log(self):
        path = self.write(self.work, f"token: file-token\nx: {'[' * 30_000}{']' * 30_000}\n")
        env = {"SCALYR_TOKEN": "env-token", "SCALYR_SERVER": self.url}
        for level, shown in (("debug", True), ("info", False)):
            with self.subTest(level):
                self.server.reset()
                self.server.enqueue(events_answer({"timestamp": TIMESTAMP, "message": "hi"}))
                r = self.run_in_work(["query", "x", "--log-level", level], env)
                self.assertEqual(r.exit_code, 0, r.describe())
                line = (f'level=debug msg="ignoring settings file {path}: it nests deeper than 8 '
                        'levels"').encode()
                self.assertEqual(line in r.stderr, shown, r.describe())
                self.assertEqual(self.server.requests()[0].json()["token"], "env-token")
        # Within the bound the file is read.
        self.write(self.work, f"token: file-token\nx: {'[' * 7}{']' * 7}\n")
        self.server.reset()
        self.server.enqueue(events_answer({"timestamp": TIMESTAMP, "message": "hi"}))
        r = self.run_in_work(["query", "x", "--log-level", "debug"], {"SCALYR_SERVER": self.url})
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertNotIn(b"ignoring settings file", r.stderr)
        self.assertEqual(self.server.requests()[0].json()["token"], "file-token")

    # A settings file in the current folder may have come with a cloned
    # repository: the server it names is sent its own token and no other.
    REFUSED_SUGGESTION = (
        "Anyone who can commit to a repository can write a settings file in it, so a server "
        "named there is sent no token but that file's own. Give the server with --server or "
        "SCALYR_SERVER, put the token in that file, or move the file to ~/.config/sedgeway")

    def run_in_work(self, args, env):
        full = {"HOME": self.home, "SSL_CERT_FILE": self.ca_file}
        full.update(env)
        return self.run_cli(args, env=full, auth=False, cwd=self.work)

    def test_a_server_named_in_the_current_folder_takes_only_that_files_token(self):
        home_config = os.path.join(self.home, ".config", "sedgeway")
        server_only = f"server: {self.url}\n"
        both = server_only + "token: file-token\n"
        elsewhere = "server: https://unused.invalid\n"
        env_token = {"SCALYR_TOKEN": "env-token"}
        # name, folder, file, environment, options, token the stand-in receives
        allowed = [
            ("server and token from the current folder's file", self.work, both, {}, [],
             "file-token"),
            ("the home folder's file, token from the environment", home_config, server_only,
             env_token, [], "env-token"),
            ("--server given", self.work, elsewhere, env_token, ["--server", self.url], "env-token"),
            ("SCALYR_SERVER given", self.work, elsewhere, dict(env_token, SCALYR_SERVER=self.url),
             [], "env-token"),
        ]
        for name, folder, text, env, options, token in allowed:
            with self.subTest(name):
                self.server.reset()
                path = self.write(folder, text)
                self.server.enqueue(events_answer({"timestamp": TIMESTAMP, "message": "hi"}))
                r = self.run_in_work(options + ["query", "x", "--output", "json"], env)
                self.assertEqual(r.exit_code, 0, r.describe())
                requests = self.server.requests()
                self.assertEqual(len(requests), 1, r.describe())
                self.assertEqual(requests[0].json()["token"], token)
                os.remove(path)

        refused = [
            ("token from the environment", server_only, env_token, []),
            ("token from the client variable", both, {"scalyr_readlog_token": "env-token"}, []),
            ("token from the option", both, {}, ["--token", "opt-token"]),
        ]
        for name, text, env, options in refused:
            with self.subTest(name):
                self.server.reset()
                path = self.write(self.work, text)
                message = (f"the server comes from {path}, a settings file in the current "
                           "folder, but the token does not")
                r = self.run_in_work(options + ["query", "x"], env)
                self.assertEqual(r.exit_code, 5, r.describe())
                self.assertIn(f"CONFIG_ERROR: {message}\\nSuggestion: "
                              f"{self.REFUSED_SUGGESTION}".encode(), r.stderr, r.describe())
                r = self.run_in_work(options + ["query", "x", "--error-format", "json"], env)
                self.assertEqual(r.exit_code, 5, r.describe())
                self.assertEqual(r.stderr_json(), {"error": {
                    "type": "CONFIG_ERROR", "message": message,
                    "suggestion": self.REFUSED_SUGGESTION, "exit_code": 5}})
                self.assertEqual(self.server.requests(), [])

        # Commands that send nothing are not stopped.
        self.write(self.work, server_only)
        for args in (["--help"], ["query", "--help"], ["--version"], ["schema", "query"],
                     ["context"], ["completion", "bash"]):
            with self.subTest(args=args):
                r = self.run_in_work(args, env_token)
                self.assertEqual(r.exit_code, 0, r.describe())
                self.assertEqual(r.stderr, b"", r.describe())
        self.assertEqual(self.server.requests(), [])

    def test_mcp_calls_fail_on_a_server_from_the_current_folder_and_serving_goes_on(self):
        path = self.write(self.work, f"server: {self.url}\n")
        lines = [{"jsonrpc": "2.0", "id": 1, "method": "initialize",
                  "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                             "clientInfo": {"name": "raw-test", "version": "1"}}},
                 {"jsonrpc": "2.0", "method": "notifications/initialized"}]
        for id_ in (2, 3):
            lines.append({"jsonrpc": "2.0", "id": id_, "method": "tools/call",
                          "params": {"name": "query", "arguments": {"filter": "x"}}})
        lines.append({"jsonrpc": "2.0", "id": 4, "method": "ping"})
        env = clean_env(self.home, {"SCALYR_TOKEN": "env-token", "SSL_CERT_FILE": self.ca_file})
        proc = subprocess.run([binary(), "mcp"], input="".join(json.dumps(m) + "\n" for m in lines).encode(),
                              capture_output=True, env=env, cwd=self.work, timeout=30)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        answers = {m["id"]: m for m in map(json.loads, proc.stdout.splitlines())}
        self.assertEqual(sorted(answers), [1, 2, 3, 4], proc.stdout)
        for id_ in (2, 3):
            result = answers[id_]["result"]
            self.assertTrue(result["isError"], result)
            error = result["structuredContent"]["error"]
            self.assertEqual((error["type"], error["exit_code"]), ("CONFIG_ERROR", 5), result)
            self.assertEqual(error["message"], f"the server comes from {path}, a settings file in "
                                               "the current folder, but the token does not")
        self.assertEqual(answers[4]["result"], {})
        self.assertEqual(self.server.requests(), [])


@requires_front_end
class AddressPasswordsTest(StandinTestCase):
    """No password of a proxy, server or redirect address reaches any output,
    whatever libcurl reports."""

    STANDIN_TLS = True
    PASSWORDS = ("proxy-pw-1", "proxy-pw-2", "proxy pw 3", "redirect-pw-4", "server-pw-5", "server-pw-6")

    def check(self, args, env, answers=()):
        for mode in (["--verbose", "--log-level", "debug"], ["--error-format", "json"]):
            self.server.reset()
            self.server.enqueue(*answers)
            r = self.run_cli(args + mode, env=dict(env, SSL_CERT_FILE=self.ca_file), timeout=30)
            info = r.describe()
            self.assertFalse(r.timed_out, info)
            self.assertNotEqual(r.exit_code, 0, info)
            for password in self.PASSWORDS:
                self.assertNotIn(password.encode(), r.stdout + r.stderr, info)
            yield r

    def test_proxy_passwords(self):
        remote = ["query", "x", "--server", "https://service.invalid"]
        for proxy, shown in (("http://proxyuser:proxy-pw-1@127.0.0.1:1", None),
                             ("bogus://proxyuser:proxy-pw-2@127.0.0.1:1", b"bogus://proxyuser:xxxxx@127.0.0.1:1"),
                             ("http://proxyuser:proxy pw 3@127.0.0.1:1", b"proxyuser:xxxxx@127.0.0.1:1")):
            with self.subTest(proxy=proxy):
                for r in self.check(remote, {"HTTPS_PROXY": proxy}):
                    self.assertEqual(r.exit_code, 3, r.describe())
                    if shown and b"level=debug" in r.stderr:
                        self.assertIn(shown, r.stderr, r.describe())

    def test_redirect_and_server_passwords(self):
        port = self.url.rsplit(":", 1)[1]
        redirect = Answer(redirect="https://rd:redirect-pw-4@127.0.0.1:1/api/query", times=4)
        for r in self.check(["query", "x"], {}, answers=(redirect,)):
            self.assertEqual(r.exit_code, 3, r.describe())
            if b"level=debug" in r.stderr:  # the target is shown, its password is not
                self.assertIn(b"https://rd:xxxxx@127.0.0.1:1/api/query", r.stderr, r.describe())
        server = f"https://srv:server-pw-5@127.0.0.1:{port}"
        for r in self.check(["query", "x"], {"SCALYR_SERVER": server, "SCALYR_TOKEN": "t"}):
            self.assertEqual(r.exit_code, 5, r.describe())
        for r in self.check(["query", "x", "--server", "https://srv:server-pw-6@[::1"], {}):
            self.assertEqual(r.exit_code, 5, r.describe())


if __name__ == "__main__":
    import unittest

    unittest.main()
