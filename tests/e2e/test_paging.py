"""`query --all` pages through a whole range, and `--cursor` resumes a query
or a tail where it stopped: exports checked event by event against the
stand-in's sample data, runs cut short and resumed, failures on later
pages, the progress line, and the checks that come before anything is
sent. Everything over HTTPS."""

from __future__ import annotations

import csv
import fcntl
import io
import json
import os
import re
import select
import shutil
import signal
import tempfile

from harness import (
    SAMPLE_NOW_NS,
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
)

import sample  # noqa: E402  (the stand-in's folder is on the path once harness is imported)

# A range of the sample data that holds exactly 23,456 events.
RANGE_23456 = ("2026-12-01", "2026-12-03 20:29:41")
# A smaller range (some hundreds of events) for runs that are cut short.
SMALL_RANGE = ("2026-12-15 07:00", "2026-12-15 09:00")


def utc_ns(text: str) -> int:
    return sample.parse_time(text, SAMPLE_NOW_NS)


def sample_events(start: str, end: str) -> list:
    """(timestamp, message) of every sample event in [start, end), oldest first."""
    service = sample.SampleService(now_ns=SAMPLE_NOW_NS)
    lo, hi = utc_ns(start), utc_ns(end)
    out = []
    for k in range(lo // sample.STEP_NS, (hi - 1) // sample.STEP_NS + 1):
        for ev in service.slot(k, cache=False):
            if lo <= ev["ts"] < hi:
                out.append((str(ev["ts"]), ev["message"]))
    return out


def csv_rows(data: bytes, header=("timestamp", "message")) -> list:
    """The rows of one CSV output after its header, as (timestamp, message)."""
    rows = list(csv.reader(io.StringIO(data.decode("utf-8"), newline="")))
    if not rows:
        return []
    assert tuple(rows[0]) == header, rows[0]
    return [tuple(r) for r in rows[1:]]


def tokens_sent(requests) -> list:
    return [r.json().get("continuationToken") for r in requests]


class PagingCase(StandinTestCase):
    STANDIN_TLS = True

    def setUp(self):
        super().setUp()
        self.dir = tempfile.mkdtemp(prefix="sedgeway-paging-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def auth_env(self, **extra) -> dict:
        return super().auth_env(SSL_CERT_FILE=self.ca_file, **extra)

    def path(self, name: str) -> str:
        return os.path.join(self.dir, name)

    def token_line(self, path: str) -> str:
        """The token a cursor file holds as plain text on its first line."""
        first, _, rest = self.read(path).partition(b"\n")
        self.assertIn(b"\ntoken-encoding=plain\n", rest)
        return first.decode()

    @staticmethod
    def read(path: str) -> bytes:
        try:
            with open(path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""


@requires_front_end
class SampleExportTest(PagingCase):
    STANDIN_SAMPLE = True

    def export_args(self, rng, *more):
        return ["query", "--start", rng[0], "--end", rng[1], "--all", "--output", "csv",
                "--columns", "timestamp,message", *more]

    def test_a_range_exported_as_csv_holds_every_event_once_in_order(self):
        want = sample_events(*RANGE_23456)
        self.assertEqual(len(want), 23456)
        r = self.run_cli(self.export_args(RANGE_23456, "--count", "5000"), timeout=120)
        self.assertEqual(r.exit_code, 0, r.err)
        self.assertEqual(r.stderr, b"")
        self.assertEqual(r.stdout.count(b"timestamp,message\n"), 1)
        self.assertEqual(csv_rows(r.stdout), want)
        # Five full-size pages and the answer past the last; each request is
        # the first one again plus a token of its own.
        reqs = self.server.requests()
        self.assertEqual(len(reqs), 6)
        tokens = tokens_sent(reqs)
        self.assertIsNone(tokens[0])
        self.assertEqual(len(set(tokens[1:])), 5)
        for req in reqs:
            body = req.json()
            body.pop("continuationToken", None)
            self.assertEqual(body, {"queryType": "log", "startTime": RANGE_23456[0], "endTime": RANGE_23456[1],
                                    "maxCount": 5000, "columns": "timestamp,message", "priority": "high",
                                    "token": TEST_TOKEN})

    def test_json_is_one_document_of_the_single_answer_shape(self):
        single = self.run_cli(["query", "--start", SMALL_RANGE[0], "--end", SMALL_RANGE[1], "--count", "5000",
                               "--output", "json"])
        self.assertEqual(single.exit_code, 0, single.err)
        everything = single.stdout_json()["matches"]
        self.assertGreater(len(everything), 300)
        for output in ("json", "json-pretty"):
            with self.subTest(output):
                self.server.reset()
                r = self.run_cli(["query", "--start", SMALL_RANGE[0], "--end", SMALL_RANGE[1], "--all",
                                  "--count", "97", "--output", output])
                self.assertEqual(r.exit_code, 0, r.err)
                doc = r.stdout_json()
                # The range is done: no token, as the last answer has none.
                self.assertEqual(list(doc), ["status", "matches"])
                self.assertEqual(doc["status"], "success")
                self.assertEqual(doc["matches"], everything)
                self.assertEqual(r.stdout.endswith(b"}\n"), True)
        # Narrowed with --fields: one list of every page's events.
        self.server.reset()
        r = self.run_cli(["query", "--start", SMALL_RANGE[0], "--end", SMALL_RANGE[1], "--all", "--count", "97",
                          "--output", "json", "--fields", "timestamp"])
        self.assertEqual(r.stdout_json(), [{"timestamp": e["timestamp"]} for e in everything])

    def test_pages_that_find_nothing_do_not_end_the_range(self):
        # The stand-in's pages each scan about 8.7 days (slowly: hence the
        # timeout): the first two of these 30 days find nothing, and say so
        # with a token.
        r = self.run_cli(["query", '"Order #2495 created"', "--all", "--start", "30d", "--count", "5",
                          "--output", "csv", "--columns", "timestamp,message"], timeout=120)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertEqual(csv_rows(r.stdout), [
            ("1796903010215102000", "Order #2495 created for <Smith & Sons>"),
            ("1797325204861320000", "Order #2495 created for <Smith & Sons>"),
        ])
        reqs = self.server.requests()
        tokens = tokens_sent(reqs)
        self.assertGreaterEqual(len(reqs), 4)
        self.assertIsNone(tokens[0])
        self.assertEqual(len(set(tokens[1:])), len(reqs) - 1)
        for req in reqs:
            body = req.json()
            body.pop("continuationToken", None)
            self.assertEqual(body, {"queryType": "log", "filter": '"Order #2495 created"', "startTime": "30d",
                                    "maxCount": 5, "columns": "timestamp,message", "priority": "high",
                                    "token": TEST_TOKEN})

    def test_tail_mode_pages_go_back_from_the_end_each_oldest_first(self):
        want = sample_events(*SMALL_RANGE)
        r = self.run_cli(self.export_args(SMALL_RANGE, "--count", "100", "--mode", "tail"))
        self.assertEqual(r.exit_code, 0, r.err)
        pages = [want[max(0, end - 100):end] for end in range(len(want), 0, -100)]
        self.assertEqual(csv_rows(r.stdout), [e for page in pages for e in page])
        self.assertTrue(all(req.json()["pageMode"] == "tail" for req in self.server.requests()))

    def test_max_events_asks_for_no_more_than_it_prints_and_resumes_from_there(self):
        want = sample_events(*SMALL_RANGE)
        cursor = self.path("cursor")
        args = self.export_args(SMALL_RANGE, "--count", "40", "--max-events", "100", "--cursor", cursor)
        first = self.run_cli(args)
        self.assertEqual(first.exit_code, 0, first.err)
        self.assertEqual(csv_rows(first.stdout), want[:100])
        self.assertEqual([r.json()["maxCount"] for r in self.server.requests()], [40, 40, 20])
        saved = self.token_line(cursor)
        self.server.reset()
        second = self.run_cli(args)
        self.assertEqual(second.exit_code, 0, second.err)
        self.assertEqual(csv_rows(second.stdout), want[100:200])
        self.assertEqual(tokens_sent(self.server.requests())[0], saved)
        # A run that has reached the end prints nothing more, however often
        # it is run again.
        self.server.reset()
        rest = self.run_cli(self.export_args(SMALL_RANGE, "--count", "1000", "--cursor", cursor))
        self.assertEqual(csv_rows(rest.stdout), want[200:])
        again = self.run_cli(self.export_args(SMALL_RANGE, "--count", "1000", "--cursor", cursor))
        self.assertEqual(again.exit_code, 0, again.err)
        self.assertEqual(csv_rows(again.stdout), [])

    def test_a_run_cut_short_and_run_again_prints_every_event_exactly_once(self):
        """Killed, interrupted, or failed on page 4: the cursor holds the
        token of page 3, and the second run prints the rest."""
        want = sample_events(*SMALL_RANGE)
        failure = json_answer({"status": "error/server", "message": "page 4 failed"}, status=400)
        cases = [
            ("SIGKILL", Answer(stall=True), signal.SIGKILL, -signal.SIGKILL),
            ("SIGINT", Answer(stall=True), signal.SIGINT, 1),
            ("failure", failure, None, 1),
        ]
        for name, fourth, sig, code in cases:
            with self.subTest(name):
                self.server.reset()
                cursor = self.path("cursor-" + name)
                args = self.export_args(SMALL_RANGE, "--count", "50", "--cursor", cursor)
                self.server.enqueue(Answer(sample=True, times=3), fourth)

                def page_three_saved():
                    reqs = self.server.requests()
                    return len(reqs) >= 4 and self.token_line(cursor) == reqs[3].json()["continuationToken"]

                signals = (Signal(sig=sig, when=page_three_saved),) if sig else ()
                first = self.run_cli(args, signals=signals)
                self.assertEqual(first.exit_code, code, first.describe())
                self.assertEqual(csv_rows(first.stdout), want[:150])
                if sig == signal.SIGINT:
                    self.assertIn(b"Operation was cancelled by user", first.stderr)
                if sig is None:
                    self.assertIn(b"page 4 failed", first.stderr)
                token = self.token_line(cursor)
                self.assertEqual(token, self.server.requests()[3].json()["continuationToken"])
                self.assertEqual(os.stat(cursor).st_mode & 0o777, 0o600)

                self.server.reset()
                second = self.run_cli(args)
                self.assertEqual(second.exit_code, 0, second.describe())
                self.assertEqual(tokens_sent(self.server.requests())[0], token)
                self.assertEqual(csv_rows(first.stdout) + csv_rows(second.stdout), want)
        self.assertEqual(sorted(os.listdir(self.dir)), ["cursor-SIGINT", "cursor-SIGINT.lock", "cursor-SIGKILL",
                                                        "cursor-SIGKILL.lock", "cursor-failure",
                                                        "cursor-failure.lock"])

    def test_tail_stopped_and_started_again_misses_and_repeats_nothing(self):
        cursor = self.path("tail-cursor")
        args = ["tail", "--output", "json", "--lines", "3", "--cursor", cursor]
        # Killed in the wait after its second poll, when that poll's events
        # are out and its token is saved.
        first = self.run_cli(args, timeout=30,
                             signals=(Signal(sig=signal.SIGKILL, after=1.0,
                                             when=lambda: len(self.server.requests()) >= 3),))
        self.assertEqual(first.exit_code, -signal.SIGKILL, first.describe())
        saved = self.token_line(cursor)
        self.assertTrue(saved.startswith("sw1-"), saved)
        self.server.reset()
        second = self.run_cli(args, timeout=30,
                              signals=(Signal(sig=signal.SIGINT, after=1.0,
                                              when=lambda: len(self.server.requests()) >= 2),))
        self.assertEqual(second.exit_code, 0, second.describe())
        # No request for the latest lines: the second run polls from the token.
        self.assertEqual(tokens_sent(self.server.requests())[0], saved)
        self.assertTrue(all(r.json()["maxCount"] == 1000 for r in self.server.requests()))

        printed = [json.loads(line) for line in (first.stdout + second.stdout).splitlines()]
        got = [(e["timestamp"], e["message"]) for e in printed]
        self.assertGreaterEqual(len(got), 5)
        self.assertEqual(len(first.stdout.splitlines()) >= 3 and len(second.stdout.splitlines()) >= 1, True)
        # The three latest events, then every event of the slots after "now"
        # (the stand-in's follow token starts there), each once.
        service = sample.SampleService(now_ns=SAMPLE_NOW_NS)
        now_slot = SAMPLE_NOW_NS // sample.STEP_NS
        before = [e for k in range(now_slot - 10, now_slot + 1) for e in service.slot(k, cache=False)
                  if e["ts"] <= SAMPLE_NOW_NS][-3:]
        after = [e for k in range(now_slot + 1, now_slot + 200) for e in service.slot(k, cache=False)]
        want = [(str(e["ts"]), e["message"]) for e in before + after]
        self.assertEqual(got, want[: len(got)])


def page_events(n: int, first: int = 1) -> list:
    return [{"timestamp": str(i), "severity": 3, "message": f"event {i}"} for i in range(first, first + n)]


def compact_json(event: dict) -> bytes:
    return json.dumps(event, separators=(",", ":")).encode()


def compact_lines(first: int, last: int) -> bytes:
    """The compact output of page_events numbered first..last."""
    return b"".join(b"00:00:00 I event %d\n" % i for i in range(first, last + 1))


def page_requests(*tokens, counts=None) -> list:
    """The requests of `query --all --count 2`, one per token sent (None for
    the first, which sends none), with maxCount from `counts` when given."""
    out = []
    for i, token in enumerate(tokens):
        body = {"queryType": "log", "maxCount": counts[i] if counts else 2, "priority": "high", "token": TEST_TOKEN}
        if token is not None:
            body["continuationToken"] = token
        out.append(Expect(json=body))
    return out


def without_times(data: bytes) -> bytes:
    """The progress line's elapsed time ("0.3s") as "Ts"."""
    return re.sub(rb"\d+\.\ds", b"Ts", data)


@requires_front_end
class ScriptedPagingTest(PagingCase):
    def test_failure_on_page_three_prints_pages_one_and_two_then_the_error(self):
        pages = Answer.log_pages(page_events(6), 2)
        broken = json_answer({"status": "error/client/badParam", "message": "page 3 is gone"}, status=400)
        for output, stdout, err_check in (
            ("singleline", b"1 [3] event 1\n2 [3] event 2\n3 [3] event 3\n4 [3] event 4\n",
             lambda err: b"API_ERROR: page 3 is gone" in err),
            # Without --output in a pipe: JSON, left open so that no reader
            # mistakes it for a whole answer, and the error as JSON.
            (None, b'{"status":"success","matches":[' + b",".join(
                json.dumps(e, separators=(",", ":")).encode() for e in page_events(4)),
             lambda err: json.loads(err)["error"]["message"] == "page 3 is gone"),
        ):
            with self.subTest(output):
                self.server.reset()
                self.server.enqueue(pages[0], pages[1], broken)
                args = ["query", "--all", "--count", "2"] + (["--output", output] if output else [])
                r = self.run_cli(args)
                self.assertEqual(r.exit_code, 1, r.describe())
                self.assertEqual(r.stdout, stdout)
                self.assertTrue(err_check(r.stderr), r.describe())
                self.assertEqual(tokens_sent(self.server.requests()), [None, "page-1", "page-2"])

    def test_every_token_is_followed_until_an_answer_brings_none(self):
        e = page_events(4)
        cases = [
            # A page without events, but with a token, is not the end.
            ("an empty page with a token", [([e[0], e[1]], "A"), ([], "B"), ([e[2]], None)], 3, [None, "A", "B"]),
            ("a last page with events and no token", [([e[0], e[1]], "A"), ([e[2], e[3]], None)], 4,
             [None, "A"]),
            ("an empty token", [([e[0]], "")], 1, [None]),
            ("nothing but empty pages", [([], "A"), ([], "B"), ([], None)], 0, [None, "A", "B"]),
        ]
        self.run_cases([
            Case(name, ["query", "--all", "--count", "2", "--output", "compact"],
                 answers=[events_answer(*events, token=token) for events, token in shapes],
                 exit=0, stderr=b"", stdout=compact_lines(1, count), requests=page_requests(*tokens))
            for name, shapes, count, tokens in cases
        ])

    def test_a_repeated_token_prints_its_page_once_then_fails(self):
        e = page_events(3)
        cursor = self.path("cursor")
        with open(cursor, "w") as f:
            f.write("R\n")
        failure = "API_ERROR: service repeated a continuation token"
        cases = [
            Case("an earlier page's token", ["query", "--all", "--count", "2", "--output", "compact"],
                 answers=[events_answer(e[0], token="A"), events_answer(e[1], token="B"),
                          events_answer(e[2], token="A")],
                 exit=1, stdout=compact_lines(1, 3), stderr_has=(failure,), requests=page_requests(None, "A", "B")),
            Case("the token just sent", ["query", "--all", "--count", "2", "--output", "compact"],
                 answers=[events_answer(e[0], token="A"), events_answer(e[1], token="A")],
                 exit=1, stdout=compact_lines(1, 2), stderr_has=(failure,), requests=page_requests(None, "A")),
            # The token the run resumed from counts as sent.
            Case("the cursor's token", ["query", "--all", "--count", "2", "--output", "compact", "--cursor", cursor],
                 answers=[events_answer(e[0], token="R")],
                 exit=1, stdout=compact_lines(1, 1), stderr_has=(failure,), requests=page_requests("R")),
            # JSON stays open, as any run that fails leaves it.
            Case("json errors", ["--error-format", "json", "query", "--all", "--count", "2", "--output", "json"],
                 answers=[events_answer(e[0], token="A"), events_answer(e[1], token="A")],
                 exit=1, stdout=b'{"status":"success","matches":[' + b",".join(map(compact_json, e[:2])),
                 stderr_json={"error": {"type": "API_ERROR", "message": "service repeated a continuation token",
                                        "suggestion": "Please check your query syntax and try again. "
                                                      "Use --verbose for more details",
                                        "exit_code": 1}},
                 requests=page_requests(None, "A")),
        ]
        self.run_cases(cases)

    def test_continue_starts_from_the_token_given(self):
        e = page_events(3)
        cursor = self.path("cursor")
        both = "--continue and --cursor both say where to start; give one of them, not both"
        self.run_cases([
            Case("one page", ["query", "--count", "2", "--output", "compact", "--continue", "T 1/\"x\""],
                 answers=[events_answer(e[0], e[1], token="N")],
                 exit=0, stderr=b"", stdout=compact_lines(1, 2), requests=page_requests('T 1/"x"')),
            Case("every page after it", ["query", "--all", "--count", "2", "--output", "compact", "--continue", "T"],
                 answers=[events_answer(e[0], e[1], token="A"), events_answer(e[2])],
                 exit=0, stderr=b"", stdout=compact_lines(1, 3), requests=page_requests("T", "A")),
            # The token given counts as sent: a service that hands it back
            # would lead the run round the same pages.
            Case("the token given, repeated", ["query", "--all", "--count", "2", "--output", "compact",
                                               "--continue", "T"],
                 answers=[events_answer(e[0], token="T")], exit=1, stdout=compact_lines(1, 1),
                 stderr_has=("API_ERROR: service repeated a continuation token",), requests=page_requests("T")),
            # Refused before anything is sent.
            Case("with --cursor", ["query", "--all", "--continue", "T", "--cursor", cursor],
                 exit=2, stdout=b"", stderr_has=("USAGE_ERROR", both), requests=[]),
            Case("with --cursor, without --all", ["query", "--continue", "T", "--cursor", cursor],
                 exit=2, stdout=b"", stderr_has=("USAGE_ERROR", both), requests=[]),
            Case("an empty token", ["query", "--continue="], exit=2, stdout=b"",
                 stderr_has=("USAGE_ERROR", "--continue needs the continuationToken of an earlier JSON answer"),
                 requests=[]),
        ])
        self.assertFalse(os.path.exists(cursor))

    def test_json_token_is_what_brings_the_next_page(self):
        e = page_events(5)

        def doc(events, token=None):
            value = {"status": "success", "matches": events}
            if token is not None:
                value["continuationToken"] = token
            return json.dumps(value, separators=(",", ":")).encode() + b"\n"

        args = ["query", "--all", "--count", "2", "--output", "json"]
        three_pages = [events_answer(e[0], e[1], token="A"), events_answer(e[2], e[3], token="B"),
                       events_answer(e[4])]
        self.run_cases([
            # Done: no token, as the last answer printed alone shows it.
            Case("finished", args, answers=three_pages, exit=0, stdout=doc(e), requests=page_requests(None, "A", "B")),
            Case("finished on an empty page", args, answers=[events_answer(e[0], token="A"), events_answer()],
                 exit=0, stdout=doc(e[:1]), requests=page_requests(None, "A")),
            # Cut: the token of the last page printed, which brings the next.
            Case("cut by --max-events", args + ["--max-events", "3"],
                 answers=[events_answer(e[0], e[1], token="A"), events_answer(e[2], token="B")], exit=0,
                 stdout=doc(e[:3], "B"), requests=page_requests(None, "A", counts=(2, 1))),
            Case("cut at a page's end", args + ["--max-events", "4"], answers=three_pages, exit=0,
                 stdout=doc(e[:4], "B"), requests=page_requests(None, "A")),
            # A page longer than asked for, cut: its token would skip the
            # rest of it, so the one that brought it stands.
            Case("a page cut short", args + ["--max-events", "3"], answers=three_pages, exit=0,
                 stdout=doc(e[:3], "A"), requests=page_requests(None, "A", counts=(2, 1))),
        ])
        # What a single answer prints for the same events without a token.
        self.server.reset()
        self.server.enqueue(events_answer(*e))
        single = self.run_cli(["query", "--count", "5", "--output", "json"])
        self.assertEqual(single.stdout, doc(e))

    def test_multiline_blocks_continue_across_pages_and_the_timeout_is_per_page(self):
        # Three pages of 0.5 s each: longer than --timeout (1.2 s) together, not one by one.
        pages = Answer.log_pages(page_events(3), 1)
        for p in pages:
            p.delay = 0.5
        self.server.enqueue(*pages)
        r = self.run_cli(["--timeout", "1.2s", "query", "--all", "--count", "1", "--output", "multiline"])
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertEqual(r.stdout, b"".join(
            b"%sTimestamp: %d\nSeverity: 3\nMessage: event %d\n" % (b"\n" if i > 1 else b"", i, i)
            for i in (1, 2, 3)))
        # One page longer than --timeout fails with the deadline, after the pages before it.
        self.server.reset()
        pages = Answer.log_pages(page_events(2), 1)
        pages[1].delay = 3
        self.server.enqueue(*pages)
        r = self.run_cli(["--timeout", "1.2s", "query", "--all", "--count", "1", "--output", "compact"])
        self.assertEqual(r.exit_code, 1, r.describe())
        self.assertEqual(r.stdout.count(b"\n"), 1)
        self.assertIn(b"Operation timed out", r.stderr)

    def test_progress_line_counts_pages_and_events_on_a_terminal_only(self):
        shapes = [([], "A"), (page_events(1), "B"), ([], None)]
        want = (b"\r\x1b[K1 page, 0 events, Ts" + b"\r\x1b[K"
                b"\r\x1b[K2 pages, 1 event, Ts" + b"\r\x1b[K"
                b"\r\x1b[K3 pages, 1 event, Ts" + b"\r\x1b[K")
        for output in ("compact", "json"):
            with self.subTest(output):
                self.server.reset()
                self.server.enqueue(*[events_answer(*ev, token=t) for ev, t in shapes])
                r = self.run_cli(["query", "--all", "--count", "1", "--output", output], stderr_tty="own")
                self.assertEqual(r.exit_code, 0, r.describe())
                self.assertEqual(without_times(r.stderr), want)
                self.assertEqual(r.stdout.count(b"event 1"), 1)
        # Standard error a pipe: nothing (as every other run here shows).
        self.server.reset()
        self.server.enqueue(*[events_answer(*ev, token=t) for ev, t in shapes])
        r = self.run_cli(["query", "--all", "--count", "1", "--output", "compact"])
        self.assertEqual((r.exit_code, r.stderr), (0, b""))

    def test_progress_line_never_erases_output_on_a_shared_terminal(self):
        e = page_events(2)
        shapes = [([e[0]], "A"), ([], "B"), ([e[1]], None)]
        args = ["query", "--all", "--count", "1", "--output"]
        # A line format: drawn between whole lines, and cleared before the next.
        self.server.enqueue(*[events_answer(*ev, token=t) for ev, t in shapes])
        r = self.run_cli(args + ["compact"], tty=True, stderr_tty="shared")
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertEqual(without_times(r.stdout),
                         b"00:00:00 I event 1\n" b"\r\x1b[K1 page, 1 event, Ts\r\x1b[K"
                         b"\r\x1b[K2 pages, 1 event, Ts\r\x1b[K"
                         b"00:00:00 I event 2\n" b"\r\x1b[K3 pages, 2 events, Ts\r\x1b[K")
        # JSON stands in the middle of a line between pages: never drawn,
        # the terminal shows the document as a pipe receives it.
        for output in ("json", "json-pretty"):
            with self.subTest(output):
                self.server.reset()
                self.server.enqueue(*[events_answer(*ev, token=t) for ev, t in shapes])
                piped = self.run_cli(args + [output])
                self.server.reset()
                self.server.enqueue(*[events_answer(*ev, token=t) for ev, t in shapes])
                r = self.run_cli(args + [output], tty=True, stderr_tty="shared")
                self.assertEqual(r.exit_code, 0, r.describe())
                self.assertEqual(r.stdout, piped.stdout)
                self.assertTrue(r.stdout.endswith(b"}\n"), r.stdout)
                # Two terminals: the progress is drawn on standard error's.
                self.server.reset()
                self.server.enqueue(*[events_answer(*ev, token=t) for ev, t in shapes])
                r = self.run_cli(args + [output], tty=True, stderr_tty="own")
                self.assertEqual(r.stdout, piped.stdout)
                self.assertIn(b"\r\x1b[K3 pages, 2 events, Ts\r\x1b[K", without_times(r.stderr))

    def test_checks_that_come_before_anything_is_sent(self):
        binary_file = self.path("binary")
        with open(binary_file, "wb") as f:
            f.write(b"\x00\x01token")
        two_lines = self.path("two-lines")
        with open(two_lines, "w") as f:
            f.write("a\nb\n")
        big = self.path("big")
        with open(big, "w") as f:
            f.write("x" * (4 * 1024 * 1024 + 1))
        missing_dir = self.path("no/such/dir/cursor")
        before = {p: self.read(p) for p in (binary_file, two_lines, big)}

        def invalid(message, cause=None):
            return dict(exit=6, stdout=b"", request_count=0,
                        stderr_has=("VALIDATION_ERROR: " + message,) + ((f"Caused by: {cause}",) if cause else ()))

        cases = [
            Case("max-events without all", ["query", "--max-events", "5"],
                 **invalid("--max-events is only supported with --all")),
            Case("cursor without all", ["query", "--cursor", self.path("c")],
                 **invalid("--cursor is only supported with --all")),
            Case("max-events 0", ["query", "--all", "--max-events", "0"],
                 **invalid("max-events must be at least 1", "provided max-events: 0")),
            Case("max-events -3", ["query", "--all", "--max-events", "-3"],
                 **invalid("max-events must be at least 1", "provided max-events: -3")),
            Case("cursor on power-query", ["power-query", "x", "--start", "1h", "--cursor", self.path("c")],
                 **invalid("--cursor is only supported by query --all and tail")),
            Case("cursor on facet-query", ["facet-query", "x", "f", "--start", "1h", "--cursor", self.path("c")],
                 **invalid("--cursor is only supported by query --all and tail")),
            # Pages from the end without a start would follow the live log.
            Case("all with --mode tail and no start", ["query", "--all", "--mode", "tail"], exit=2, stdout=b"",
                 request_count=0, stderr_has=(
                     "USAGE_ERROR: --all with --mode tail needs --start; to follow the live log, use sedgeway tail",)),
            # The reason is part of the message, so that JSON errors carry it too.
            Case("binary cursor", ["query", "--all", "--cursor", binary_file],
                 **invalid(f"invalid cursor file: {binary_file}: binary data at byte 0")),
            Case("two lines", ["tail", "--cursor", two_lines],
                 **invalid(f'invalid cursor file: {two_lines}: its second line is not \\"sedgeway-cursor=1\\"')),
            Case("too big", ["query", "--all", "--cursor", big],
                 **invalid(f"invalid cursor file: {big}: larger than 4194304 bytes")),
            Case("a directory", ["tail", "--cursor", self.dir],
                 **invalid(f"invalid cursor file: {self.dir}: not a regular file")),
            Case("cannot be written", ["query", "--all", "--cursor", missing_dir],
                 **invalid(f"cannot write cursor file: {missing_dir}: No such file or directory")),
            Case("json error", ["--error-format", "json", "query", "--all", "--cursor", self.dir], exit=6,
                 request_count=0, stderr_json={"error": {
                     "type": "VALIDATION_ERROR", "message": f"invalid cursor file: {self.dir}: not a regular file",
                     "suggestion": "Please check the command usage with --help", "exit_code": 6}}),
        ]
        self.run_cases(cases)
        self.assertEqual({p: self.read(p) for p in before}, before)
        self.assertEqual(sorted(os.listdir(self.dir)), ["big", "binary", "two-lines"])

    def test_help_schema_and_completion_list_the_new_options(self):
        r = self.run_cli(["query", "--help"], auth=False)
        for line in ("      --all ", "      --cursor string ", "      --max-events int ", "      --continue string ",
                     "      --parallel int "):
            self.assertIn(line.encode(), r.stdout)
        r = self.run_cli(["tail", "--help"], auth=False)
        self.assertIn(b"      --cursor string ", r.stdout)
        r = self.run_cli(["power-query", "--help"], auth=False)
        self.assertNotIn(b"cursor", r.stdout)
        names = lambda target: [f["name"] for f in json.loads(  # noqa: E731
            self.run_cli(["schema", target], auth=False).stdout)["flags"]]
        self.assertEqual(names("query")[-5:], ["all", "max-events", "parallel", "cursor", "continue"])
        self.assertEqual(names("tail")[-1], "cursor")
        self.assertNotIn("cursor", names("power-query"))
        script = self.run_cli(["completion", "bash"], auth=False).stdout
        for option in (b"--all", b"--max-events", b"--parallel", b"--cursor", b"--continue"):
            self.assertIn(option, script)


def cursor_text(token: bytes, *identity, encoding: str = "plain", finished: str = "no") -> bytes:
    """The text of a cursor file: the token line, then the program's own lines."""
    lines = [token, b"sedgeway-cursor=1", b"token-encoding=" + encoding.encode()]
    lines += [f"{key}={value}".encode() for key, value in identity]
    lines.append(b"finished=" + finished.encode())
    return b"\n".join(lines) + b"\n"


@requires_front_end
class CursorFileTest(PagingCase):
    """What a cursor file keeps, and the files and runs it refuses before
    anything is sent."""

    SUGGESTION = "Please check the command usage with --help"

    def query(self, cursor: str, *more, filter_: str = "status == 404") -> list:
        return ["query", filter_, "--all", "--count", "2", "--output", "compact", "--cursor", cursor, *more]

    def query_identity(self, filter_="status == 404", start="1h", end="", mode="", columns="") -> tuple:
        return (("command", "query"), ("server", self.url), ("filter", filter_), ("start", start),
                ("end", end), ("mode", mode), ("columns", columns))

    def refused(self, message: str, **more) -> dict:
        """A VALIDATION_ERROR in JSON, exactly, with nothing sent."""
        return dict(exit=6, stdout=b"", request_count=0, stderr_json={"error": {
            "type": "VALIDATION_ERROR", "message": message, "suggestion": self.SUGGESTION, "exit_code": 6}},
            **more)

    def test_a_cursor_belongs_to_its_query_and_server(self):
        cursor = self.path("c")
        self.server.enqueue(*Answer.log_pages(page_events(4), 2))
        first = self.run_cli(self.query(cursor, "--start", "1h", "--max-events", "2"))
        self.assertEqual(first.exit_code, 0, first.describe())
        saved = self.read(cursor)
        self.assertEqual(saved, cursor_text(b"page-1", *self.query_identity()))

        json_errors = ["--error-format", "json"]
        cases = [
            Case("other filter and range", json_errors + self.query(
                cursor, "--start", "7d", "--end", "6d", filter_="status == 500"),
                **self.refused(f"cursor file of another query: {cursor}: "
                               'filter was "status == 404", is "status == 500"; start was "1h", is "7d"; '
                               'end was none, is "6d"')),
            Case("other columns and mode", json_errors + self.query(
                cursor, "--start", "1h", "--columns", "message", "--mode", "head"),
                **self.refused(f"cursor file of another query: {cursor}: "
                               'mode was none, is "head"; columns was none, is "message"')),
            Case("other server", json_errors + self.query(cursor, "--start", "1h"),
                 env={"SCALYR_SERVER": "https://other.example.com"},
                 **self.refused(f"cursor file of another query: {cursor}: "
                                f'server was "{self.url}", is "https://other.example.com"')),
            Case("a tail", json_errors + ["tail", "status == 404", "--cursor", cursor],
                 **self.refused(f"cursor file of another query: {cursor}: "
                                'command was "query", is "tail"; start was "1h", is none')),
            # In text, the same message.
            Case("text error", self.query(cursor, "--start", "2h"), exit=6, stdout=b"", request_count=0,
                 stderr_has=(f'msg="VALIDATION_ERROR: cursor file of another query: {cursor}: '
                             'start was \\"1h\\", is \\"2h\\"\\nSuggestion: ' + self.SUGGESTION,)),
        ]
        self.run_cases(cases)
        self.assertEqual(self.read(cursor), saved)
        # The same query goes on, with another page size and limit too.
        self.server.reset()
        self.server.enqueue(*Answer.log_pages(page_events(2, first=3), 5))
        rest = self.run_cli(self.query(cursor, "--start", "1h", "--count", "5"))
        self.assertEqual(rest.exit_code, 0, rest.describe())
        self.assertEqual(tokens_sent(self.server.requests()), ["page-1"])
        self.assertEqual(rest.stdout.count(b"\n"), 2)

    def test_a_finished_export_rerun_prints_nothing_and_sends_nothing(self):
        cursor = self.path("c")
        self.server.enqueue(*Answer.log_pages(page_events(3), 2))
        first = self.run_cli(self.query(cursor, "--start", "1h"))
        self.assertEqual((first.exit_code, first.stdout.count(b"\n")), (0, 3), first.describe())
        # The token of the last page that had one stays, with the mark.
        self.assertEqual(self.read(cursor), cursor_text(b"page-1", *self.query_identity(), finished="yes"))
        for output in ("compact", "json"):
            with self.subTest(output):
                self.server.reset()
                again = self.run_cli(self.query(cursor, "--start", "1h", "--output", output))
                self.assertEqual((again.exit_code, again.stdout), (0, b""), again.describe())
                self.assertEqual(self.server.requests(), [])
                self.assertRegex(again.err, r'^time="[^"]+" level=info msg="cursor file ' + re.escape(cursor) +
                                 r': an earlier run exported the whole range; nothing more to fetch"\n$')

    def test_every_token_is_kept_byte_for_byte(self):
        cases = [
            ("line break", "line\nbreak", b"line%0Abreak", "percent"),
            ("control characters", "a\x01b\x7f%", b"a%01b%7F%25", "percent"),
            ("larger than 64 KiB", "t" * 70000, b"t" * 70000, "plain"),
        ]
        for name, token, line, encoding in cases:
            with self.subTest(name):
                self.server.reset()
                cursor = self.path("c-" + name.replace(" ", "-"))
                self.server.enqueue(events_answer(*page_events(1), token=token))
                first = self.run_cli(self.query(cursor, "--max-events", "1"))
                self.assertEqual((first.exit_code, first.stdout), (0, b"00:00:00 I event 1\n"), first.describe())
                self.assertEqual(self.read(cursor),
                                 cursor_text(line, *self.query_identity(start=""), encoding=encoding))
                self.server.reset()
                self.server.enqueue(events_answer(*page_events(1, first=2)))
                second = self.run_cli(self.query(cursor))
                self.assertEqual((second.exit_code, second.stdout), (0, b"00:00:00 I event 2\n"), second.describe())
                self.assertEqual(tokens_sent(self.server.requests()), [token])

    def test_a_token_too_large_to_keep_fails_before_its_page_prints(self):
        cursor = self.path("c")
        huge = "t" * (1024 * 1024 + 1)
        for command, args in (
            ("query", self.query(cursor)),
            ("tail", ["tail", "--output", "json", "--cursor", cursor]),
        ):
            with self.subTest(command):
                self.server.reset()
                self.server.enqueue(events_answer(*page_events(2), token=huge))
                r = self.run_cli(["--error-format", "json"] + args)
                self.assertEqual((r.exit_code, r.stdout), (1, b""), r.describe())
                self.assertEqual(r.stderr_json()["error"]["message"],
                                 "the service sent a continuation token of 1048577 bytes; "
                                 "a cursor file keeps at most 1048576")
                self.assertFalse(os.path.exists(cursor))

    def test_a_one_line_file_of_the_previous_release_is_read_then_tied(self):
        cursor = self.path("c")
        with open(cursor, "wb") as f:
            f.write(b"legacy-token\n")
        self.server.enqueue(*Answer.log_pages(page_events(4), 2))
        r = self.run_cli(self.query(cursor, "--max-events", "2"))
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertEqual(tokens_sent(self.server.requests()), ["legacy-token"])
        self.assertEqual(self.read(cursor), cursor_text(b"page-1", *self.query_identity(start="")))

    def test_links_and_other_users_files_are_refused_and_left_alone(self):
        settings = self.path("settings.yaml")
        with open(settings, "wb") as f:
            f.write(b"token-of-another-tool\n")
        link = self.path("link")
        os.symlink(settings, link)
        dangling = self.path("dangling")
        os.symlink(self.path("nowhere"), dangling)
        theirs = self.path("theirs")
        with open(theirs, "wb") as f:
            f.write(b"their-token\n")
        not_followed = "a symbolic link, which is not followed"
        cases = [
            Case("link, query", ["--error-format", "json"] + self.query(link),
                 **self.refused(f"invalid cursor file: {link}: {not_followed}")),
            Case("link, tail", ["--error-format", "json", "tail", "--cursor", link],
                 **self.refused(f"invalid cursor file: {link}: {not_followed}")),
            Case("dangling link", ["--error-format", "json"] + self.query(dangling),
                 **self.refused(f"invalid cursor file: {dangling}: {not_followed}")),
            Case("dangling link, text", self.query(dangling), exit=6, stdout=b"", request_count=0,
                 stderr_has=(f"invalid cursor file: {dangling}: {not_followed}",)),
        ]
        # Only the superuser can give a file away; it too leaves it alone.
        if os.geteuid() == 0:
            os.chown(theirs, 65534, 65534)
            cases.append(Case("another user's file", ["--error-format", "json"] + self.query(theirs),
                              **self.refused(f"invalid cursor file: {theirs}: owned by another user (uid 65534)")))
        self.run_cases(cases)
        self.assertEqual(os.readlink(link), settings)
        self.assertEqual(os.readlink(dangling), self.path("nowhere"))
        self.assertEqual(self.read(settings), b"token-of-another-tool\n")
        self.assertEqual(self.read(theirs), b"their-token\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["dangling", "link", "settings.yaml", "theirs"])

    def test_one_run_at_a_time(self):
        cursor = self.path("c")
        lock = os.open(cursor + ".lock", os.O_RDONLY | os.O_CREAT, 0o600)
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            in_use = self.refused(f"cursor file in use: {cursor}: another run holds its lock {cursor}.lock")
            self.run_cases([
                Case("query", ["--error-format", "json"] + self.query(cursor), **in_use),
                Case("tail", ["--error-format", "json", "tail", "--cursor", cursor], **in_use),
            ])
        finally:
            os.close(lock)
        self.assertEqual(sorted(os.listdir(self.dir)), ["c.lock"])
        # Once the other run is gone, the file is free again.
        self.server.reset()
        self.server.enqueue(*Answer.log_pages(page_events(1), 1))
        r = self.run_cli(self.query(cursor))
        self.assertEqual(r.exit_code, 0, r.describe())

    def test_a_tail_cursor_is_tied_to_its_filter_and_server(self):
        cursor = self.path("tail.cursor")
        identity = (("command", "tail"), ("server", self.url), ("filter", "serverHost == 'a'"))
        with open(cursor, "wb") as f:
            f.write(cursor_text(b"tail-1", *identity))
        json_errors = ["--error-format", "json"]
        self.run_cases([
            Case("other filter", json_errors + ["tail", "serverHost == 'b'", "--cursor", cursor],
                 **self.refused(f"cursor file of another query: {cursor}: "
                                "filter was \"serverHost == 'a'\", is \"serverHost == 'b'\"")),
            Case("other server", json_errors + ["tail", "serverHost == 'a'", "--cursor", cursor],
                 env={"SCALYR_SERVER": "https://other.example.com"},
                 **self.refused(f"cursor file of another query: {cursor}: "
                                f'server was "{self.url}", is "https://other.example.com"')),
            Case("a query", json_errors + self.query(cursor, filter_="serverHost == 'a'"),
                 **self.refused(f'cursor file of another query: {cursor}: command was "tail", is "query"')),
        ])
        # Its own tail resumes from the token and keeps the next one.
        self.server.reset()
        self.server.enqueue(events_answer(*page_events(1, first=5), token="tail-2"))
        r = self.run_cli(["tail", "serverHost == 'a'", "--output", "messageonly", "--cursor", cursor],
                         signals=(Signal(on_stdout=b"event 5\n"),))
        self.assertEqual((r.exit_code, r.stdout), (0, b"event 5\n"), r.describe())
        self.assertEqual(tokens_sent(self.server.requests()), ["tail-1"])
        self.assertEqual(self.read(cursor), cursor_text(b"tail-2", *identity))


def run_with_stderr_on_a_terminal(args, env, timeout=20.0):
    """Runs the binary with standard error on a pseudo-terminal and standard
    output a pipe; returns (stdout, stderr, exit code)."""
    master, slave = os.openpty()
    home = tempfile.mkdtemp(prefix="sedgeway-e2e-")
    try:
        proc = subprocess.Popen([binary()] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=slave, env=clean_env(home, env), cwd=home, start_new_session=True)
        os.close(slave)
        out, err = bytearray(), bytearray()
        deadline = time.monotonic() + timeout
        fds = {proc.stdout.fileno(): out, master: err}
        while fds and time.monotonic() < deadline:
            ready, _, _ = select.select(list(fds), [], [], 0.1)
            for fd in ready:
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    data = b""
                if data:
                    fds[fd] += data
                else:
                    del fds[fd]
        if proc.poll() is None:
            proc.kill()
        code = proc.wait(timeout=5)
        proc.stdout.close()
        return bytes(out), bytes(err), code
    finally:
        os.close(master)
        shutil.rmtree(home, ignore_errors=True)
