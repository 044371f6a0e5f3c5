"""Fault injection: every way the network or the service can misbehave ends
with a clear error of the right kind and exit code, or with the right answer,
and never with a crash, a hang or a half-truth printed as success."""

from __future__ import annotations

import concurrent.futures
import copy
import json
import socket

from harness import (
    TEST_TOKEN,
    Answer,
    Case,
    Expect,
    StandinTestCase,
    events_answer,
    json_answer,
    requires_front_end,
    run,
    standin_env,
    start_standin,
)

NETWORK_SUGGESTION = "Check your internet connection and server URL. Use --verbose for more details"
PARSE_SUGGESTION = "Check the response format or try again later"
JSON_ERRORS = ["--error-format", "json"]


def error_json(kind: str, message: str, suggestion: str, code: int) -> dict:
    return {"error": {"type": kind, "message": message, "suggestion": suggestion, "exit_code": code}}


def network_error(message: str) -> dict:
    return error_json("NETWORK_ERROR", message, NETWORK_SUGGESTION, 3)


PARSE_ERROR = error_json("PARSE_ERROR", "failed to parse response", PARSE_SUGGESTION, 1)
BODY = json.dumps({"status": "success", "matches": [{"message": "m" * 2000}]}).encode()


def free_port() -> int:
    """A loopback port with nothing listening on it."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


ENDLESS = Answer(status=200, headers=[("Content-Type", "application/json")],
                 body=b'{"status":"success","matches":[{"message":"',
                 endless=True, endless_chunk=b"x" * (1 << 20), endless_interval=0.0)
_early = {}


def setUpModule():
    """Starts the slowest run, an answer that never ends (a quarter gigabyte
    to the size cap), before every test, so that it goes on while they run;
    test_endless_answer_stops_at_the_size_cap takes its result."""
    server = start_standin()
    server.enqueue(ENDLESS)
    pool = concurrent.futures.ThreadPoolExecutor(1)
    _early.update(server=server, pool=pool, endless=pool.submit(
        run, ["query", "x"], env=standin_env(server, SCALYR_TOKEN=TEST_TOKEN), timeout=60))


def tearDownModule():
    _early["pool"].shutdown(wait=True)
    _early["server"].stop()


def run_cases_at_once(test: StandinTestCase, cases: list) -> dict:
    """Runs every case against a stand-in of its own, all at the same time, so
    that the cases spend their retry back-offs side by side rather than one
    after another. Returns, by case name, the run's result and the requests
    its stand-in recorded."""
    def one(case):
        twin = copy.copy(test)  # the same checks, with its own stand-in
        twin.server = start_standin()
        try:
            result = twin.run_case(case)
            return result, twin.server.requests()
        finally:
            twin.server.stop()

    seen = {}
    with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
        futures = [pool.submit(one, case) for case in cases]
        for case, future in zip(cases, futures):
            with test.subTest(case.name):
                seen[case.name] = future.result()
    return seen


@requires_front_end
class TransportFaultTest(StandinTestCase):
    def test_connection_and_body_faults(self):
        """Connection and body faults, with errors as JSON and as text, all at
        once, as most of them spend the retry back-offs."""
        cut = dict(status=200, headers=[("Content-Type", "application/json")], body=BODY)
        seen = run_cases_at_once(self, [
            Case("connection refused",
                 ["query", "x"] + JSON_ERRORS, env={"SCALYR_SERVER": f"https://127.0.0.1:{free_port()}"},
                 exit=3, stdout=b"", stderr_json=network_error("failed to execute request")),
            Case("reset before the answer, every attempt",
                 ["query", "x"] + JSON_ERRORS, answers=[Answer(reset="before", times=4)],
                 exit=3, stdout=b"", stderr_json=network_error("failed to execute request"),
                 request_count=4),
            Case("reset before the answer, then an answer",
                 ["query", "x", "--output", "json"],
                 answers=[Answer(reset="before"), events_answer({"message": "late"})],
                 exit=0, stdout_has=('"message":"late"',), request_count=2),
            # An answer cut short is retried like a reset before it
            # (test_cut_answers); on every attempt, nothing of it prints.
            Case("reset during the body, every attempt",
                 ["query", "x"] + JSON_ERRORS, answers=[Answer(reset="during", times=4, **cut)],
                 exit=3, stdout=b"", stderr_json=network_error("answer was cut short after 4 attempts"),
                 request_count=4),
            Case("body shorter than its Content-Length, every attempt",
                 ["query", "x"] + JSON_ERRORS, answers=[Answer(truncate=True, times=4, **cut)],
                 exit=3, stdout=b"", stderr_json=network_error("answer was cut short after 4 attempts"),
                 request_count=4),
            Case("text: body cut short", ["query", "x"], answers=[Answer(truncate=True, times=4, **cut)],
                 exit=3, stdout=b"",
                 stderr_has=("NETWORK_ERROR: answer was cut short after 4 attempts",
                             "error_type=NETWORK_ERROR exit_code=3"),
                 stderr_re=r"Caused by: [^\n]*bytes remaining to read"),
            Case("redirect loop",
                 ["query", "x"] + JSON_ERRORS, answers=[Answer(redirect_loop=True, times=4)],
                 exit=3, stdout=b"", stderr_json=network_error("failed to execute request")),
            # The text form of an error names its cause.
            Case("text: connection refused", ["query", "x"],
                 env={"SCALYR_SERVER": f"https://127.0.0.1:{free_port()}"},
                 exit=3, stdout=b"",
                 stderr_has=("level=error", "NETWORK_ERROR: failed to execute request",
                             "error_type=NETWORK_ERROR exit_code=3"),
                 stderr_re=r"Caused by: .*[Cc]onnect"),
            Case("text: redirect loop", ["query", "x"], answers=[Answer(redirect_loop=True, times=4)],
                 exit=3, stderr_re=r"Caused by: .*[Rr]edirect"),
        ])
        # Each of the four attempts gave up after 10 redirects.
        _, requests = seen["redirect loop"]
        self.assertEqual(len([r for r in requests if r.path == "/api/query"]), 4)

    def test_endless_answer_stops_at_the_size_cap(self):
        result = _early["endless"].result()
        info = result.describe()
        self.assertFalse(result.timed_out, info)
        self.assertEqual(result.exit_code, 3, info)
        self.assertEqual(result.stdout, b"", info)
        self.assertIn("NETWORK_ERROR: failed to read response body", result.err, info)
        self.assertIn("Caused by: response body exceeds 256 MiB", result.err, info)
        self.assertLess(result.seconds, 30, "the cap, not the attempt limit, must end it")
        self.assertEqual(len(_early["server"].requests("/api/query")), 1, info)


# A name that cannot resolve anywhere (.invalid) and whose lookup fails on
# the machine itself, without a packet to a name server and so as fast with
# or without a network: its first label is longer than the 63 bytes a DNS
# name may hold.
UNRESOLVABLE_HOST = "x" * 64 + ".invalid"
DEBUG = ["--verbose", "--log-level", "debug"]


def debug_lines(stderr: str, message: str) -> list:
    return [line for line in stderr.splitlines() if f'msg="{message}"' in line]


@requires_front_end
class RetriedTransportErrorTest(StandinTestCase):
    """Every attempt after a transport error is a fresh, whole request: it
    reaches the server, and the error reported at the end is the last
    attempt's own."""

    def test_unresolvable_host_is_tried_four_times_and_named_as_the_cause(self):
        result = self.run_cli(["query", "x"] + DEBUG, env={"SCALYR_SERVER": f"https://{UNRESOLVABLE_HOST}"})
        info = result.describe()
        self.assertEqual(result.exit_code, 3, info)
        self.assertEqual(result.stdout, b"", info)
        retried = debug_lines(result.err, "Transient network error, will retry")
        self.assertEqual([line.split("attempt=")[1].split()[0] for line in retried], ["1", "2", "3"], info)
        for line in retried:
            self.assertIn(f"Could not resolve host: {UNRESOLVABLE_HOST}", line, info)
        self.assertEqual(len(debug_lines(result.err, "Retrying request after transient failure")), 3, info)
        self.assertIn("NETWORK_ERROR: failed to execute request", result.err, info)
        self.assertIn("error_type=NETWORK_ERROR exit_code=3", result.err, info)
        self.assertRegex(result.err, rf"Caused by: [^\n]*Could not resolve host: {UNRESOLVABLE_HOST}", info)
        self.assertNotIn("bad argument", result.err, info)

    def test_refused_redirect_to_http_is_retried_and_the_retry_succeeds(self):
        """A redirect never takes a request from https to http. Refusing one
        is a transport error like any other: the next attempt goes out."""
        plain = start_standin(tls=False)
        self.addCleanup(plain.stop)
        plain.set_default(events_answer({"message": "over plain http"}), any_path=True)
        self.server.enqueue(Answer(status=302, redirect=plain.url + "/api/query"),
                            events_answer({"message": "good"}, times=4))
        result = self.run_cli(["query", "x", "--output", "json"] + DEBUG)
        info = result.describe()
        self.assertEqual(result.exit_code, 0, info)
        self.assertEqual(result.stdout_json()["matches"], [{"timestamp": "", "severity": 0, "message": "good"}],
                         info)
        retried = debug_lines(result.err, "Transient network error, will retry")
        self.assertEqual(len(retried), 1, info)
        self.assertIn("attempt=1 ", retried[0], info)
        self.assertIn(f'refused to follow the redirect to \\"{plain.url}/api/query\\": only https addresses are '
                      'followed', retried[0], info)
        self.assertNotIn("bad argument", result.err, info)
        self.assertEqual(plain.requests(), [], "the redirect to http was followed")
        query = {"filter": "x", "maxCount": 10, "priority": "high", "queryType": "log", "token": TEST_TOKEN}
        self.assertRequests(self.server.requests(), [Expect(json=query)] * 2, info)


@requires_front_end
class AnswerContentTest(StandinTestCase):
    def test_hostile_answers(self):
        deep = b'{"status":"success","matches":[{"attributes":{"a":' + b"[" * 100_000 + b"]" * 100_000 + b"}}]}"
        deep_objects = b'{"a":' * 100_000 + b"1" + b"}" * 100_000
        run_cases_at_once(self, [
            Case("arrays nested 100,000 deep", ["query", "x"] + JSON_ERRORS,
                 answers=[Answer(body=deep)], exit=1, stdout=b"", stderr_json=PARSE_ERROR),
            Case("objects nested 100,000 deep", ["facet-query", "x", "f", "--start", "1h"] + JSON_ERRORS,
                 answers=[Answer(path="/api/facetQuery", body=deep_objects)],
                 exit=1, stdout=b"", stderr_json=PARSE_ERROR),
            Case("invalid UTF-8 becomes U+FFFD", ["query", "x", "--output", "json"],
                 answers=[Answer(body=b'{"status":"success","matches":[{"message":"a\xffb\xc3(",'
                                      b'"attributes":{"k\xfe":"\xed\xa0\x80"}}]}')],
                 exit=0, stdout_json={"status": "success", "matches": [{
                     "timestamp": "", "severity": 0, "message": "a\ufffdb\ufffd(",
                     "attributes": {"k\ufffd": "\ufffd\ufffd\ufffd"}}]}),
            Case("NUL inside a text survives as an escape", ["query", "x", "--output", "json"],
                 answers=[json_answer({"status": "success", "matches": [{"message": "a\u0000b"}]})],
                 exit=0, stdout_has=(b'"message":"a\\u0000b"',),
                 stdout_json={"status": "success", "matches": [
                     {"timestamp": "", "severity": 0, "message": "a\u0000b"}]}),
            Case("NUL inside an API error message", ["query", "x"] + JSON_ERRORS,
                 answers=[json_answer({"status": "error/client", "message": "bad\u0000x"})],
                 exit=1, stderr_has=(b'"message":"bad\\u0000x"',)),
            Case("NUL inside a CSV field", ["query", "x", "--output", "csv", "--columns", "k"],
                 answers=[json_answer({"status": "success", "matches": [{"attributes": {"k": "a\u0000b"}}]})],
                 exit=0, stdout_has=(b"a\x00b\n",)),
        ])

    def test_retry_after_is_honoured(self):
        """The service's wait replaces the back-off: a date in the past means
        the jittered back-off (at most 200 ms), a number of seconds is waited
        out. (The 10-second cap of a wait far ahead is timed in-process.)"""
        past = Answer(status=429, headers=[("Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT")])
        one_second = Answer(status=429, headers=[("Retry-After", "1")])
        windows = {"past": (0.0, 1.5), "one second": (1.0, 2.5)}
        seen = run_cases_at_once(self, [
            Case(name, ["query", "x", "--output", "json"], answers=[answer, events_answer({"message": "ok"})],
                 exit=0, stdout_has=('"message":"ok"',), request_count=2, timeout=30)
            for name, answer in (("past", past), ("one second", one_second))])
        for name, (low, high) in windows.items():
            with self.subTest(name):
                _, (first, second) = seen[name]
                self.assertGreaterEqual(second.received - first.received, low)
                self.assertLess(second.received - first.received, high)


if __name__ == "__main__":
    import unittest

    unittest.main()
