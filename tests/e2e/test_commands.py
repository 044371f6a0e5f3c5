"""Black-box tests of the six query commands: requests, output formats, the
output default rule, the tail's life cycle and broken output pipes."""

from __future__ import annotations

import os
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from harness import (
    TEST_TOKEN,
    Answer,
    Case,
    Expect,
    Signal,
    StandinTestCase,
    binary,
    clean_env,
    events_answer,
    json_answer,
    requires_front_end,
    standin_env,
)

E1 = {
    "timestamp": "1705312805123456789",
    "severity": 3,
    "message": "Request done",
    "thread": "worker-1",
    "attributes": {"status": 200, "path": "/api"},
}
E2 = {
    "timestamp": "2024-01-15T12:00:06+02:00",
    "severity": 5,
    "message": "disk <full> & more",
    "attributes": {"size": 1000000, "tags": ["a", "b"], "meta": {"b": 1, "a": "x"}, "gone": None},
}
QUERY_ANSWER = {
    "status": "success",
    "matches": [E1, E2],
    "continuationToken": "ct-1",
    "executionTime": 12,
}

MULTILINE = (
    "Timestamp: 1705312805123456789\nSeverity: 3\nMessage: Request done\nThread: worker-1\n"
    "Attributes:\n  path: /api\n  status: 200\n"
    "\n"
    "Timestamp: 2024-01-15T12:00:06+02:00\nSeverity: 5\nMessage: disk <full> & more\n"
    "Attributes:\n  gone: <nil>\n  meta: map[a:x b:1]\n  size: 1e+06\n  tags: [a b]\n"
)
SINGLELINE = (
    "1705312805123456789 [3] Request done (thread: worker-1) [path=/api, status=200]\n"
    "2024-01-15T12:00:06+02:00 [5] disk <full> & more "
    "[gone=<nil>, meta=map[a:x b:1], size=1e+06, tags=[a b]]\n"
)
COMPACT = "10:00:05 I Request done\n10:00:06 E disk <full> & more\n"
E1_JSON = (
    '{"timestamp":"1705312805123456789","severity":3,"message":"Request done",'
    '"thread":"worker-1","attributes":{"path":"/api","status":200}}'
)
E2_JSON = (
    '{"timestamp":"2024-01-15T12:00:06+02:00","severity":5,'
    '"message":"disk \\u003cfull\\u003e \\u0026 more",'
    '"attributes":{"gone":null,"meta":{"a":"x","b":1},"size":1000000,"tags":["a","b"]}}'
)
QUERY_JSON = '{"status":"success","matches":[' + E1_JSON + "," + E2_JSON + '],"continuationToken":"ct-1"}\n'
FIELDS_WARNING = 'level=warning msg="--fields is only supported with json/json-pretty output, ignoring"'


def query_request(**members) -> Expect:
    body = {"queryType": "log", "maxCount": 10, "priority": "high", "token": TEST_TOKEN}
    body.update(members)
    return Expect(path="/api/query", json={k: v for k, v in body.items() if v is not None})


@requires_front_end
class QueryCommandTest(StandinTestCase):
    def test_worked_example_request_bytes_and_json_output(self):
        self.run_cases(
            [
                Case(
                    name="piped, no --output",
                    args=["query", 'severity="error"', "--start", "1h", "--count", "100"],
                    answers=[json_answer(QUERY_ANSWER)],
                    exit=0,
                    stdout=QUERY_JSON,
                    stderr="",
                    requests=[
                        Expect(
                            path="/api/query",
                            body=(
                                '{"filter":"severity=\\"error\\"","maxCount":100,"priority":"high",'
                                '"queryType":"log","startTime":"1h","token":"' + TEST_TOKEN + '"}'
                            ),
                        )
                    ],
                )
            ]
        )

    def test_output_formats(self):
        ans = lambda: [json_answer(QUERY_ANSWER)]  # noqa: E731
        self.run_cases(
            [
                Case(name="terminal default", args=["query"], answers=ans(), tty=True, exit=0,
                     stdout=MULTILINE, requests=[query_request()]),
                Case(name="multiline typed into a pipe", args=["query", "--output", "multiline"],
                     answers=ans(), exit=0, stdout=MULTILINE),
                Case(name="messageonly prints multiline", args=["query", "--output", "messageonly"],
                     answers=ans(), exit=0, stdout=MULTILINE),
                Case(name="empty output typed, pipe", args=["query", "--output", ""],
                     answers=ans(), exit=0, stdout=MULTILINE),
                Case(name="singleline", args=["query", "--output", "singleline"],
                     answers=ans(), exit=0, stdout=SINGLELINE),
                Case(name="compact", args=["query", "--output", "compact"], answers=ans(), tty=True,
                     exit=0, stdout=COMPACT),
                Case(name="csv default columns", args=["query", "--output", "csv"], answers=ans(),
                     exit=0,
                     stdout="timestamp,severity,message\n1705312805123456789,3,Request done\n"
                            "2024-01-15T12:00:06+02:00,5,disk <full> & more\n"),
                Case(name="csv with columns",
                     args=["query", "--output", "csv", "--columns", "message, size ,thread"],
                     answers=ans(), exit=0,
                     stdout="message,size,thread\nRequest done,,worker-1\ndisk <full> & more,1e+06,\n",
                     requests=[query_request(columns="message, size ,thread")]),
                Case(name="json at a terminal", args=["query", "--output", "json"], answers=ans(),
                     tty=True, exit=0, stdout=QUERY_JSON),
                Case(name="json-pretty", args=["query", "--output", "json-pretty"],
                     answers=[json_answer({"status": "success", "matches": [{"timestamp": "t",
                                           "severity": 1, "message": "m"}]})],
                     exit=0,
                     stdout='{\n  "status": "success",\n  "matches": [\n    {\n'
                            '      "timestamp": "t",\n      "severity": 1,\n'
                            '      "message": "m"\n    }\n  ]\n}\n'),
                Case(name="no matches member prints null", args=["query"],
                     answers=[json_answer({"status": "success"})], exit=0,
                     stdout='{"status":"success","matches":null}\n'),
            ]
        )

    def test_fields(self):
        ans = lambda: [json_answer(QUERY_ANSWER)]  # noqa: E731
        filtered = ('[{"message":"Request done"},'
                    '{"message":"disk \\u003cfull\\u003e \\u0026 more","size":1000000}]\n')
        self.run_cases(
            [
                Case(name="pipe makes json, fields apply", args=["query", "--fields", "message,size"],
                     answers=ans(), exit=0, stdout=filtered, stderr=""),
                Case(name="explicit json", args=["query", "--output", "json", "--fields", "size, message"],
                     answers=ans(), tty=True, exit=0, stdout=filtered),
                Case(name="csv warns and uses columns",
                     args=["query", "--output", "csv", "--fields", "message", "--columns", "thread"],
                     answers=ans(), exit=0, stdout="thread\nworker-1\n\n",
                     stderr_has=(FIELDS_WARNING,)),
                Case(name="terminal warns and prints multiline", args=["query", "--fields", "message"],
                     answers=ans(), tty=True, exit=0, stdout=MULTILINE, stderr_has=(FIELDS_WARNING,)),
                Case(name="warning hidden below its level",
                     args=["--log-level", "error", "query", "--output", "compact", "--fields", "message"],
                     answers=ans(), exit=0, stdout=COMPACT, stderr=""),
                Case(name="bad field list fails before sending", args=["query", "--fields", "a,,b"],
                     exit=6, stdout="", request_count=0, stderr_has=("VALIDATION_ERROR",)),
            ]
        )

    def test_errors_before_the_output_decision_stay_text(self):
        self.run_cases(
            [
                Case(name="count 0", args=["query", "--count", "0"], exit=6, stdout="",
                     request_count=0, stderr_has=("count must be at least 1",),
                     stderr_lacks=('{"error"',)),
                Case(name="count 5001", args=["query", "--count", "5001"], exit=6, request_count=0,
                     stderr_has=("count cannot exceed 5000",)),
                Case(name="bad output name", args=["query", "--output", "xml"], exit=6,
                     request_count=0, stderr_has=("invalid output format: xml",)),
                Case(name="service error", args=["query"],
                     answers=[json_answer({"status": "error/client", "message": "bad filter"})],
                     exit=1, stdout="", stderr_has=("API_ERROR", "bad filter"),
                     stderr_lacks=('{"error"',)),
                Case(name="json errors on request", args=["--error-format", "json", "query", "--count", "0"],
                     exit=6, stdout="",
                     stderr_json={"error": {"type": "VALIDATION_ERROR",
                                            "message": "count must be at least 1",
                                            "suggestion": "Please check the command usage with --help",
                                            "exit_code": 6}}),
            ]
        )

    def test_two_arguments_are_refused_by_the_parser(self):
        r = self.run_cli(["query", "a", "b"])
        self.assertEqual(r.exit_code, 1, r.describe())
        self.assertIn(b"accepts at most 1 arg(s), received 2", r.stderr)
        self.assertEqual(self.server.requests(), [])

    def test_interrupt_during_the_request_ends_with_the_context_error(self):
        self.server.enqueue(json_answer(QUERY_ANSWER, delay=10))
        r = self.run_cli(["query"], signals=(Signal(when=lambda: len(self.server.requests()) >= 1,
                                                    after=0.2),))
        self.assertEqual(r.exit_code, 1, r.describe())
        self.assertEqual(r.stdout, b"")
        self.assertIn(b"CONTEXT_ERROR", r.stderr)
        self.assertLess(r.seconds, 8, r.describe())

    def test_timeout_edges(self):
        self.run_cases(
            [
                Case(name="zero has already expired", args=["--timeout", "0s", "query"], exit=1,
                     stdout="", stderr_has=("CONTEXT_ERROR", "context deadline exceeded")),
                # The largest duration must not wrap around into an expired deadline.
                Case(name="largest duration", args=["--timeout", "2562047h47m16.854775807s", "query",
                                                    "--output", "compact"],
                     answers=[events_answer(E1)], exit=0, stdout="10:00:05 I Request done\n"),
            ]
        )


@requires_front_end
class AggregateCommandsTest(StandinTestCase):
    def test_power_query(self):
        table = {
            "status": "success",
            "columns": [{"name": "serverHost"}, {"name": "count"}],
            "values": [["web-1", 12], ["web 2", 3.5], ["a,b", 2000000], [" x", None]],
            "matchingEvents": 0,
        }
        csv = 'serverHost,count\nweb-1,12\nweb 2,3.5\n"a,b",2e+06\n" x",<nil>\n'
        pq = lambda: [json_answer(table, path="/api/powerQuery")]  # noqa: E731
        self.run_cases(
            [
                Case(name="csv at a terminal", args=["power-query", "group count() by serverHost",
                                                      "--start", "1h"],
                     answers=pq(), tty=True, exit=0, stdout=csv,
                     requests=[Expect(path="/api/powerQuery",
                                      json={"query": "group count() by serverHost",
                                            "queryType": "complex", "startTime": "1h",
                                            "priority": "high", "token": TEST_TOKEN})]),
                Case(name="pipe gives compact json", args=["power-query", "q", "--start", "1h"],
                     answers=pq(), exit=0,
                     stdout='{"status":"success","columns":[{"name":"serverHost"},{"name":"count"}],'
                            '"values":[["web-1",12],["web 2",3.5],["a,b",2000000],[" x",null]]}\n'),
                Case(name="explicit csv into a pipe", args=["power-query", "q", "--start", "1h",
                                                             "--output", "csv"],
                     answers=pq(), exit=0, stdout=csv),
                Case(name="multiline prints csv", args=["power-query", "q", "--start", "1h",
                                                         "--output", "multiline", "--end", "5m"],
                     answers=pq(), exit=0, stdout=csv,
                     requests=[Expect(path="/api/powerQuery",
                                      json={"query": "q", "queryType": "complex", "startTime": "1h",
                                            "endTime": "5m", "priority": "high",
                                            "token": TEST_TOKEN})]),
                Case(name="empty table prints nothing", args=["power-query", "q", "--start", "1h",
                                                               "--output", "csv"],
                     answers=[json_answer({"status": "success", "columns": [], "values": []},
                                          path="/api/powerQuery")],
                     exit=0, stdout=""),
                Case(name="empty start", args=["power-query", "q", "--start", ""], exit=6,
                     request_count=0, stderr_has=("start is required",)),
                Case(name="blank start", args=["power-query", "q", "--start", "   "], exit=6,
                     request_count=0, stderr_has=("invalid time format",)),
                Case(name="missing start", args=["power-query", "q"], exit=1, request_count=0,
                     stderr_has=('required flag(s) "start" not set',)),
                Case(name="query too long", args=["power-query", "x" * 10001, "--start", "1h"],
                     exit=6, request_count=0,
                     stderr_has=("query is too long (maximum 10000 characters)",)),
            ]
        )

    def test_numeric_query(self):
        nq = lambda values: [json_answer({"status": "success", "values": values},  # noqa: E731
                                         path="/api/numericQuery")]
        self.run_cases(
            [
                Case(name="positional values", args=["numeric-query", "--start", "24h", "--output", "csv"],
                     answers=nq([1, 2.5, 0, 12345678, 1.5e-7]), exit=0,
                     stdout="1,2.5,0,12345678,0.00000015\n",
                     requests=[Expect(path="/api/numericQuery",
                                      json={"queryType": "numeric", "startTime": "24h", "buckets": 1,
                                            "priority": "high", "token": TEST_TOKEN})]),
                Case(name="all members", args=["numeric-query", "error", "--start", "24h", "--end", "1h",
                                               "--function", "rate", "--buckets", "5000"],
                     answers=nq([0.5, 1000000]), tty=True, exit=0, stdout="0.5,1000000\n",
                     requests=[Expect(path="/api/numericQuery",
                                      json={"queryType": "numeric", "startTime": "24h",
                                            "endTime": "1h", "filter": "error", "function": "rate",
                                            "buckets": 5000, "priority": "high",
                                            "token": TEST_TOKEN})]),
                Case(name="no values", args=["numeric-query", "--start", "1h", "--output", "csv"],
                     answers=nq([]), exit=0, stdout="\n"),
                Case(name="pipe gives json", args=["numeric-query", "--start", "1h"],
                     answers=nq([1e21, 3]), exit=0,
                     stdout='{"status":"success","values":[1e+21,3]}\n'),
                Case(name="buckets 0", args=["numeric-query", "--start", "1h", "--buckets", "0"],
                     exit=6, request_count=0, stderr_has=("buckets must be at least 1",)),
                Case(name="buckets 5001", args=["numeric-query", "--start", "1h", "--buckets", "5001"],
                     exit=6, request_count=0, stderr_has=("buckets cannot exceed 5000",)),
            ]
        )

    def test_facet_query(self):
        fq = lambda: [json_answer({"status": "success",  # noqa: E731
                                   "values": [{"value": "/home", "count": 42},
                                              {"value": "/a,b", "count": 7},
                                              {"value": " lead", "count": 1}]},
                                  path="/api/facetQuery")]
        self.run_cases(
            [
                Case(name="csv", args=["facet-query", "status>=500", "uriPath", "--start", "1h"],
                     answers=fq(), tty=True, exit=0,
                     stdout='count,value\n42,/home\n7,"/a,b"\n1," lead"\n',
                     requests=[Expect(path="/api/facetQuery",
                                      json={"queryType": "facet", "filter": "status>=500",
                                            "field": "uriPath", "startTime": "1h", "maxCount": 100,
                                            "priority": "high", "token": TEST_TOKEN})]),
                Case(name="empty field is sent", args=["facet-query", "", "", "--start", "1h",
                                                        "--count", "5000", "--output", "json"],
                     answers=fq(), exit=0,
                     stdout='{"status":"success","values":[{"value":"/home","count":42},'
                            '{"value":"/a,b","count":7},{"value":" lead","count":1}]}\n',
                     requests=[Expect(path="/api/facetQuery",
                                      json={"queryType": "facet", "field": "", "startTime": "1h",
                                            "maxCount": 5000, "priority": "high",
                                            "token": TEST_TOKEN})]),
                Case(name="one argument", args=["facet-query", "*", "--start", "1h"], exit=1,
                     request_count=0, stderr_has=("accepts 2 arg(s), received 1",)),
                Case(name="count 5001", args=["facet-query", "a", "b", "--start", "1h", "--count", "5001"],
                     exit=6, request_count=0, stderr_has=("count cannot exceed 5000",)),
            ]
        )

    def test_timeseries_query(self):
        tq = lambda results: [json_answer({"status": "success", "results": results},  # noqa: E731
                                          path="/api/timeseriesQuery")]
        self.run_cases(
            [
                Case(name="first result only, both switches",
                     args=["timeseries-query", "x", "--start", "24h", "--function", "count",
                           "--buckets", "3", "--only-use-summaries", "--no-create-summaries",
                           "--output", "csv"],
                     answers=tq([{"values": [0.5, 1000000, 2]}, {"values": [9]}]), exit=0,
                     stdout="0.5,1000000,2\n",
                     requests=[Expect(path="/api/timeseriesQuery",
                                      json={"queries": [{"queryType": "numeric", "startTime": "24h",
                                                         "filter": "x", "function": "count",
                                                         "buckets": 3, "priority": "high",
                                                         "onlyUseSummaries": True,
                                                         "createSummaries": False}],
                                            "token": TEST_TOKEN})]),
                Case(name="no switches, no results", args=["timeseries-query", "--start", "1h"],
                     answers=tq([]), tty=True, exit=0, stdout="\n",
                     requests=[Expect(path="/api/timeseriesQuery",
                                      json={"queries": [{"queryType": "numeric", "startTime": "1h",
                                                         "buckets": 1, "priority": "high"}],
                                            "token": TEST_TOKEN})]),
                Case(name="pipe gives all results as json", args=["timeseries-query", "--start", "1h"],
                     answers=tq([{"values": [1]}, {"values": [2]}]), exit=0,
                     stdout='{"status":"success","results":[{"values":[1]},{"values":[2]}]}\n'),
            ]
        )


def tail_events(*messages, start=0):
    return [{"timestamp": str(1705312805000000000 + (start + i) * 10**9), "severity": 3, "message": m}
            for i, m in enumerate(messages)]


def empty_polls(times=100) -> Answer:
    return events_answer(times=times)


@requires_front_end
class TailCommandTest(StandinTestCase):
    def test_first_answer_two_polls_and_an_interrupt(self):
        self.server.enqueue(
            events_answer(*tail_events("one", "two"), token="t1"),
            events_answer(*tail_events("three", start=2), token="t2"),
            events_answer(*tail_events("four", start=3)),  # no token: t2 stays in force
            empty_polls(),
        )
        r = self.run_cli(["tail", "level>3"], tty=True, timeout=30,
                         signals=(Signal(when=lambda: len(self.server.requests()) >= 4, after=0.3,
                                         group=True),))
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertEqual(r.stdout, b"one\ntwo\nthree\nfour\n", r.describe())
        self.assertEqual(r.stderr, b"", r.describe())
        bodies = [q.json() for q in self.server.requests()]
        self.assertEqual(bodies[0], {"filter": "level>3", "maxCount": 10, "pageMode": "tail",
                                     "priority": "high", "queryType": "log", "token": TEST_TOKEN})
        poll = {"filter": "level>3", "maxCount": 1000, "pageMode": "tail", "priority": "high",
                "queryType": "log", "token": TEST_TOKEN}
        self.assertEqual(bodies[1], dict(poll, continuationToken="t1"))
        self.assertEqual(bodies[2], dict(poll, continuationToken="t2"))
        self.assertEqual(bodies[3], dict(poll, continuationToken="t2"))

    def test_formats_one_event_at_a_time(self):
        ev = {"timestamp": "2024-01-15T10:00:05Z", "severity": 4, "message": "disk <full>",
              "thread": "io", "attributes": {"n": 1000000}}
        cases = [
            (["--output", "multiline"],
             b"Timestamp: 2024-01-15T10:00:05Z\nSeverity: 4\nMessage: disk <full>\nThread: io\n"
             b"Attributes:\n  n: 1e+06\n---\n" * 2),
            (["--output", "singleline"],
             b"2024-01-15T10:00:05Z [4] disk <full> (thread: io) [n=1e+06]\n" * 2),
            (["--output", "compact"], b"10:00:05 W disk <full>\n" * 2),
            (["--output", "csv"], b"disk <full>\n" * 2),
            (["--output", "json-pretty"], b"disk <full>\n" * 2),
            ([],  # a pipe without --output: JSON Lines
             b'{"timestamp":"2024-01-15T10:00:05Z","severity":4,"message":"disk \\u003cfull\\u003e",'
             b'"thread":"io","attributes":{"n":1000000}}\n' * 2),
        ]
        for extra, want in cases:
            with self.subTest(extra):
                self.server.reset()
                self.server.enqueue(events_answer(ev, ev), empty_polls())
                r = self.run_cli(["tail", "-n", "2"] + extra, timeout=20,
                                 signals=(Signal(on_stdout=want, after=0.2),))
                self.assertEqual(r.exit_code, 0, r.describe())
                self.assertEqual(r.stdout, want, r.describe())
                self.assertEqual(self.server.requests()[0].json()["maxCount"], 2)

    def test_interrupt_during_a_request_ends_quietly(self):
        self.server.enqueue(events_answer(*tail_events("late"), delay=10))
        r = self.run_cli(["tail"], timeout=20,
                         signals=(Signal(sig=signal.SIGTERM,
                                         when=lambda: len(self.server.requests()) >= 1, after=0.2),))
        self.assertEqual((r.exit_code, r.stdout, r.stderr), (0, b"", b""), r.describe())
        self.assertLess(r.seconds, 8, r.describe())

    def test_poll_failure_after_events_is_reported(self):
        self.server.enqueue(
            events_answer(*tail_events("one", "two"), token="t1"),
            Answer(path="/api/query", status=503, body=b"busy", times=4),
        )
        r = self.run_cli(["tail"], timeout=30)
        self.assertEqual(r.exit_code, 3, r.describe())
        # Piped without --output: JSON lines out, and the failure as a JSON line.
        self.assertEqual(r.stdout.count(b"\n"), 2, r.describe())
        self.assertIn(b'"message":"two"', r.stdout)
        err = r.stderr_json()
        self.assertEqual(err["error"]["type"], "NETWORK_ERROR", r.describe())
        self.assertEqual(err["error"]["exit_code"], 3)

    def test_first_request_failure_in_text(self):
        self.server.enqueue(json_answer({"status": "error/client", "message": "bad filter"}))
        r = self.run_cli(["tail", "--output", "messageonly"], timeout=20)
        self.assertEqual(r.exit_code, 1, r.describe())
        self.assertEqual(r.stdout, b"")
        self.assertIn(b"bad filter", r.stderr)
        self.assertNotIn(b'{"error"', r.stderr)

    def test_timeout_does_not_stop_a_tail(self):
        self.server.enqueue(events_answer(*tail_events("one")), empty_polls())
        r = self.run_cli(["--timeout", "1s", "tail"], tty=True, timeout=20,
                         signals=(Signal(when=lambda: len(self.server.requests()) >= 3, after=0.1),))
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertEqual(r.stdout, b"one\n")
        self.assertGreater(r.seconds, 3.5)

    def test_lines_limits(self):
        self.run_cases(
            [
                Case(name="lines 0", args=["tail", "--lines", "0"], exit=6, request_count=0,
                     stderr_has=("count must be at least 1",)),
                Case(name="-n 10001", args=["tail", "-n", "10001"], exit=6, request_count=0,
                     stderr_has=("count cannot exceed 10000",)),
            ]
        )

    def test_reader_gone_ends_the_tail_without_further_events(self):
        """`sedgeway tail | head -3`: once the reader has gone, the tail ends
        promptly although no further event comes that would fail to be written."""
        self.server.enqueue(events_answer(*tail_events("a", "b", "c")), empty_polls())
        home = tempfile.mkdtemp(prefix="sedgeway-e2e-")
        env = clean_env(home, standin_env(self.server, SCALYR_TOKEN=TEST_TOKEN))
        proc = subprocess.Popen([binary(), "tail", "--output", "messageonly"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL, env=env, cwd=home)
        try:
            lines = [proc.stdout.readline() for _ in range(3)]
            self.assertEqual([b"a\n", b"b\n", b"c\n"], lines)
            proc.stdout.close()
            closed_at = time.monotonic()
            code = proc.wait(timeout=10)
            self.assertLess(time.monotonic() - closed_at, 3)
            self.assertEqual(code, -signal.SIGPIPE)
            self.assertEqual(proc.stderr.read(), b"")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stderr.close()
            os.rmdir(home)

    def test_pager_that_quits_ends_the_tail_quietly(self):
        """A tail whose pager has gone (the user left it) ends with status 0
        instead of following on unseen until an interrupt."""
        self.server.enqueue(events_answer(*tail_events("a", "b")), empty_polls())
        r = self.run_cli(["--pager", "tail", "--output", "messageonly"], tty=True, timeout=20,
                         env={"PAGER": "head -c 1"})
        self.assertEqual((r.exit_code, r.stderr), (0, b""), r.describe())
        self.assertEqual(r.stdout, b"a", r.describe())
        self.assertLess(r.seconds, 8, r.describe())


@requires_front_end
class PlainHttpTest(StandinTestCase):
    """Each command once over plain http, which a self-hosted endpoint may
    use; everything else in these tests speaks HTTPS, as the hosted service
    does."""

    STANDIN_TLS = False

    def test_each_command_over_plain_http(self):
        def ask(path, **members):
            return Expect(path=path, json=dict(members, priority="high", token=TEST_TOKEN))

        cases = [
            Case("query", ["query", "x", "--output", "compact"], answers=[events_answer(E1)], exit=0,
                 stdout=COMPACT.splitlines(keepends=True)[0], stderr="",
                 requests=[ask("/api/query", filter="x", maxCount=10, queryType="log")]),
            Case("tail", ["tail", "--output", "messageonly"],
                 answers=[events_answer(*tail_events("one"), token="t1"), empty_polls()],
                 signals=(Signal(on_stdout=b"one\n", after=0.1),), exit=0, stdout="one\n", stderr=""),
            Case("power-query", ["power-query", "q", "--start", "1h"],
                 answers=[json_answer({"status": "success", "columns": [{"name": "n"}], "values": [[1]]},
                                      path="/api/powerQuery")],
                 exit=0, stdout='{"status":"success","columns":[{"name":"n"}],"values":[[1]]}\n',
                 requests=[ask("/api/powerQuery", query="q", queryType="complex", startTime="1h")]),
            Case("numeric-query", ["numeric-query", "--start", "1h", "--output", "csv"],
                 answers=[json_answer({"status": "success", "values": [1, 2.5]}, path="/api/numericQuery")],
                 exit=0, stdout="1,2.5\n",
                 requests=[ask("/api/numericQuery", queryType="numeric", startTime="1h", buckets=1)]),
            Case("facet-query", ["facet-query", "x", "path", "--start", "1h", "--output", "csv"],
                 answers=[json_answer({"status": "success", "values": [{"value": "/a", "count": 2}]},
                                      path="/api/facetQuery")],
                 exit=0, stdout="count,value\n2,/a\n",
                 requests=[ask("/api/facetQuery", queryType="facet", filter="x", field="path", startTime="1h",
                               maxCount=100)]),
            Case("timeseries-query", ["timeseries-query", "--start", "1h", "--output", "csv"],
                 answers=[json_answer({"status": "success", "results": [{"values": [3]}]},
                                      path="/api/timeseriesQuery")],
                 exit=0, stdout="3\n",
                 requests=[Expect(path="/api/timeseriesQuery",
                                  json={"queries": [{"queryType": "numeric", "startTime": "1h", "buckets": 1,
                                                     "priority": "high"}],
                                        "token": TEST_TOKEN})]),
        ]
        for case in cases:
            with self.subTest(case.name):
                self.server.reset()
                self.run_case(case)
                received = self.server.requests()
                self.assertTrue(received, "nothing reached the stand-in")
                self.assertFalse(any(r.tls for r in received))

    def test_nothing_listening(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        self.run_case(Case("refused", ["query", "x"], env={"SCALYR_SERVER": f"http://127.0.0.1:{port}"},
                           exit=3, stdout="",
                           stderr_has=("NETWORK_ERROR: failed to execute request",
                                       "error_type=NETWORK_ERROR exit_code=3"),
                           stderr_re=r"Caused by: .*[Cc]onnect"))

if __name__ == "__main__":
    unittest.main()
