"""`query --all --parallel N`: the range cut into time slices, fetched N at
a time and printed in time order. Outputs compared byte for byte with
`--parallel 1` and the sequential run, the requests the stand-in saw (how
many at once, which ranges), runs cut short and resumed through the cursor,
a storm of 429s, the edges of the slices, and the checks that come before
anything is sent. Everything over HTTPS."""

from __future__ import annotations

import csv
import io
import json
import os
import re
import shutil
import signal
import tempfile
import time

from harness import (
    SAMPLE_NOW_NS,
    Answer,
    Case,
    Signal,
    StandinTestCase,
    events_answer,
    json_answer,
    requires_front_end,
    run,
    shared_pki,
    start_standin,
    TEST_TOKEN,
)

import sample  # noqa: E402  (the stand-in's folder is on the path once harness is imported)

# Some 700 events: two hours of the sample data.
RANGE = ("2026-12-15 07:00", "2026-12-15 09:00")
RANGE_MS = (sample.parse_time(RANGE[0], SAMPLE_NOW_NS) // 10**6, sample.parse_time(RANGE[1], SAMPLE_NOW_NS) // 10**6)
FORMATS = ("json", "json-pretty", "csv", "compact", "singleline", "multiline")


def sample_events(start_ms: int, end_ms: int) -> list:
    """(timestamp, message) of every sample event in [start, end), oldest first."""
    service = sample.SampleService(now_ns=SAMPLE_NOW_NS)
    lo, hi = start_ms * 10**6, end_ms * 10**6
    return [(str(ev["ts"]), ev["message"])
            for k in range(lo // sample.STEP_NS, (hi - 1) // sample.STEP_NS + 1)
            for ev in service.slot(k, cache=False) if lo <= ev["ts"] < hi]


def csv_rows(data: bytes) -> list:
    rows = list(csv.reader(io.StringIO(data.decode("utf-8"), newline="")))
    if not rows:
        return []
    assert tuple(rows[0]) == ("timestamp", "message"), rows[0]
    return [tuple(r) for r in rows[1:]]


def cursor_keys(path: str) -> dict:
    with open(path, "rb") as f:
        lines = f.read().decode().split("\n")
    return dict(line.split("=", 1) for line in lines[1:] if "=" in line) | {"token": lines[0]}


class ParallelCase(StandinTestCase):
    """A sample stand-in slow enough that the workers overlap."""

    PAGE_LATENCY = 0.03
    RATE_LIMIT = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.server.stop()
        cls.server = start_standin(sample_mode=True, now_ns=cls.STANDIN_NOW_NS, page_latency=cls.PAGE_LATENCY,
                                   rate_limit=cls.RATE_LIMIT)

    def setUp(self):
        super().setUp()
        self.dir = tempfile.mkdtemp(prefix="sedgeway-parallel-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def query(self, *more, rng=RANGE, output="csv", columns=("--columns", "timestamp,message"), **kwargs):
        args = ["query", "--start", rng[0], "--end", rng[1], "--all", "--output", output, *columns, *more]
        return self.run_cli(args, **kwargs)

    def slices_sent(self) -> list:
        """(startTime, endTime) of every query request, as integers."""
        return [(int(r.json()["startTime"]), int(r.json()["endTime"])) for r in self.server.requests("/api/query")]

    def assertSlicesOfRange(self, sent: list, rng_ms: tuple) -> None:
        """The slices asked for are half-open pieces of the range that fit together without a gap."""
        slices = sorted(set(sent))
        self.assertEqual(slices[0][0], rng_ms[0])
        self.assertEqual(slices[-1][1], rng_ms[1])
        for (a, b), (c, _) in zip(slices, slices[1:]):
            self.assertEqual(b, c, slices)
        self.assertTrue(all(b - a >= 60_000 for a, b in slices), slices)


@requires_front_end
class ParallelOutputTest(ParallelCase):
    def test_every_format_prints_what_parallel_1_and_the_sequential_run_print(self):
        want = sample_events(*RANGE_MS)
        self.assertGreater(len(want), 600)
        for output in FORMATS:
            with self.subTest(output):
                runs = {}
                for name, more in (("sequential", ()), ("1", ("--parallel", "1")), ("4", ("--parallel", "4"))):
                    self.server.reset()
                    r = self.query("--count", "40", *more, output=output, columns=())
                    self.assertEqual(r.exit_code, 0, r.describe())
                    self.assertEqual(r.stderr, b"")
                    runs[name] = r.stdout
                    if name == "4":
                        sent = self.slices_sent()
                        # Four at once at most, and more than one: the slices overlap.
                        most = max(r.in_flight for r in self.server.requests())
                        self.assertLessEqual(most, 4)
                        self.assertGreater(most, 1)
                        self.assertSlicesOfRange(sent, RANGE_MS)
                        self.assertEqual(len(set(sent)), 16)
                self.assertEqual(runs["1"], runs["4"])
                self.assertEqual(runs["sequential"], runs["4"])
                if output == "json":
                    got = [(e["timestamp"], e["message"]) for e in json.loads(runs["4"])["matches"]]
                    self.assertEqual(got, want)

    def test_max_events_stops_at_exactly_that_many(self):
        want = sample_events(*RANGE_MS)
        r = self.query("--count", "30", "--parallel", "5", "--max-events", "77")
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertEqual(csv_rows(r.stdout), want[:77])
        self.assertTrue(all(req.json()["maxCount"] == 30 for req in self.server.requests()))


@requires_front_end
class RangeOfTheLocalClockTest(ParallelCase):
    """The stand-in on the real clock, as the local one."""

    STANDIN_NOW_NS = None

    def test_relative_times_resolve_once_against_the_local_clock_and_are_logged(self):
        before = int(time.time() * 1000)
        r = self.run_cli(["query", "--start", "10m", "--all", "--parallel", "3", "--output", "csv",
                          "--columns", "timestamp,message", "--log-level", "debug"])
        after = int(time.time() * 1000)
        self.assertEqual(r.exit_code, 0, r.describe())
        sent = self.slices_sent()
        start, end = min(a for a, _ in sent), max(b for _, b in sent)
        # Without --end the range ends at the run's now, ten minutes after its start.
        self.assertTrue(before <= end <= after, (before, end, after))
        self.assertEqual(end - start, 600_000)
        self.assertSlicesOfRange(sent, (start, end))
        self.assertEqual(len(set(sent)), 10)
        self.assertEqual(csv_rows(r.stdout), sample_events(start, end))
        self.assertIn(f"end_ms={end}".encode(), r.stderr)
        self.assertIn(f"start_ms={start}".encode(), r.stderr)


@requires_front_end
class ParallelResumeTest(ParallelCase):
    def test_a_run_cut_short_and_resumed_prints_every_event_exactly_once(self):
        """Six pages answered, then the next request stalls (killed or
        interrupted there: the others wait for room to keep their pages) or
        fails; the run resumed with another N prints the rest, over the
        first run's slices."""
        want = sample_events(*RANGE_MS)
        failure = json_answer({"status": "error/server", "message": "a page failed"}, status=400)
        cases = [
            ("SIGKILL", Answer(stall=True, times=50), signal.SIGKILL, -signal.SIGKILL),
            ("SIGINT", Answer(stall=True, times=50), signal.SIGINT, 1),
            ("failure", failure, None, 1),
        ]
        for name, after_six, sig, code in cases:
            with self.subTest(name):
                self.server.reset()
                cursor = os.path.join(self.dir, "cursor-" + name)
                self.server.enqueue(Answer(sample=True, times=6), after_six)
                # The first slice's third page stalls; the printer has had
                # time to print what it could.
                signals = (Signal(sig=sig, after=0.5, when=lambda: len(self.server.requests()) >= 7),) if sig else ()
                first = self.query("--count", "40", "--parallel", "3", "--cursor", cursor, signals=signals)
                self.assertEqual(first.exit_code, code, first.describe())
                if sig == signal.SIGINT:
                    self.assertIn(b"Operation was cancelled by user", first.stderr)
                if sig is None:
                    self.assertIn(b"a page failed", first.stderr)
                printed = csv_rows(first.stdout)
                self.assertTrue(printed)
                self.assertEqual(printed, want[:len(printed)])
                kept = cursor_keys(cursor)
                self.assertEqual(kept["parallel"], "yes")
                self.assertEqual(kept["finished"], "no")
                plan = [int(b) for b in kept["slices"].split(",")]
                self.assertEqual((plan[0], plan[-1]), RANGE_MS)

                self.server.reset()
                second = self.query("--count", "40", "--parallel", "2", "--cursor", cursor)
                self.assertEqual(second.exit_code, 0, second.describe())
                self.assertEqual(printed + csv_rows(second.stdout), want)
                self.assertTrue(set(self.slices_sent()) <= set(zip(plan, plan[1:])))
                self.assertEqual(cursor_keys(cursor)["finished"], "yes")
                self.assertLessEqual(max(r.in_flight for r in self.server.requests()), 2)

    def test_batches_of_max_events_through_a_cursor_print_every_event_once(self):
        """Each batch stops inside a page; the next begins just after the
        last event printed, not at that page's start."""
        want = sample_events(*RANGE_MS)
        cursor = os.path.join(self.dir, "cursor-batches")
        printed = []
        for _ in range(len(want) // 77 + 2):
            r = self.query("--count", "30", "--parallel", "3", "--max-events", "77", "--cursor", cursor)
            self.assertEqual(r.exit_code, 0, r.describe())
            printed += csv_rows(r.stdout)
            if cursor_keys(cursor)["finished"] == "yes":
                break
        self.assertEqual(printed, want)

    def test_a_cursor_resumes_only_the_kind_of_run_that_wrote_it(self):
        sequential = os.path.join(self.dir, "sequential")
        r = self.query("--count", "40", "--max-events", "40", "--cursor", sequential)
        self.assertEqual(r.exit_code, 0, r.describe())
        parallel = os.path.join(self.dir, "parallel")
        r = self.query("--count", "40", "--max-events", "40", "--parallel", "2", "--cursor", parallel)
        self.assertEqual(r.exit_code, 0, r.describe())
        for path, more, reason in (
                (sequential, ("--parallel", "2"), b'parallel was none, is \\"yes\\"'),
                (parallel, (), b'parallel was \\"yes\\", is none')):
            with self.subTest(os.path.basename(path)):
                self.server.reset()
                r = self.query("--cursor", path, *more)
                self.assertEqual(r.exit_code, 6, r.describe())
                self.assertIn(b"cursor file of another query", r.stderr)
                self.assertIn(reason, r.stderr)
                self.assertEqual(self.server.requests(), [])
        # A bare token, as earlier releases wrote: a run without --parallel.
        legacy = os.path.join(self.dir, "legacy")
        with open(legacy, "w") as f:
            f.write("sw2-h-1-2-3-4\n")
        self.server.reset()
        r = self.query("--cursor", legacy, "--parallel", "2")
        self.assertEqual(r.exit_code, 6, r.describe())
        self.assertIn(b"cursor file of a run without --parallel", r.stderr)
        self.assertEqual(self.server.requests(), [])


@requires_front_end
class RateLimitStormTest(ParallelCase):
    """At most two requests at once; one more is answered 429 with Retry-After."""

    RATE_LIMIT = 2
    PAGE_LATENCY = 0.05

    def test_a_storm_of_429s_slows_the_run_and_every_event_comes_once(self):
        rng = ("2026-12-15 08:00", "2026-12-15 08:30")
        rng_ms = tuple(sample.parse_time(t, SAMPLE_NOW_NS) // 10**6 for t in rng)
        r = self.query("--count", "20", "--parallel", "8", rng=rng, timeout=120)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertEqual(csv_rows(r.stdout), sample_events(*rng_ms))
        requests = self.server.requests()
        self.assertGreater(max(req.in_flight for req in requests), 2, "no 429 at all")
        self.assertLessEqual(max(req.in_flight for req in requests), 8)


@requires_front_end
class ParallelEdgesTest(StandinTestCase):
    def test_events_at_the_edges_come_out_once_each_whatever_the_service_sends(self):
        # Every slice gets the same answer: events on both sides of every cut,
        # before the range and at and after its end.
        t0 = sample.parse_time("2026-12-15 08:00", SAMPLE_NOW_NS)
        minute = 60 * 10**9
        stamps = [t0 - 1, t0, t0 + minute - 1, t0 + minute, t0 + minute, t0 + 3 * minute - 1, t0 + 3 * minute,
                  t0 + 4 * minute]
        events = [{"timestamp": str(ts), "severity": 3, "message": f"e{i}"} for i, ts in enumerate(stamps)]
        self.server.set_default(events_answer(*events))
        args = ["query", "--start", "2026-12-15 08:00", "--end", "2026-12-15 08:03", "--all", "--output", "json",
                "--fields", "message"]
        r = self.run_cli(args + ["--parallel", "2"])
        self.assertEqual(r.exit_code, 0, r.describe())
        # The first slice keeps what comes before the range, the last what
        # comes at and after its end, as the run in one piece prints them.
        self.assertEqual(r.stdout, b"[" + b",".join(b'{"message":"e%d"}' % i for i in range(8)) + b"]\n")
        self.assertEqual(len(self.server.requests()), 3)
        self.assertEqual(self.run_cli(args).stdout, r.stdout)

    def test_progress_line_on_a_terminal_counts_what_is_printed(self):
        # Three slices of a minute, one event in each.
        t0 = sample.parse_time("2026-12-15 08:00", SAMPLE_NOW_NS)
        events = [{"timestamp": str(t0 + k * 60 * 10**9), "severity": 3, "message": f"e{k}"} for k in range(3)]
        self.server.set_default(events_answer(*events))
        r = self.run_cli(["query", "--start", "2026-12-15 08:00", "--end", "2026-12-15 08:03", "--all",
                          "--parallel", "3", "--output", "compact"], stderr_tty="own")
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertEqual(r.stdout, b"08:00:00 I e0\n08:01:00 I e1\n08:02:00 I e2\n")
        self.assertEqual(re.sub(rb"\d+\.\ds", b"Ts", r.stderr),
                         b"\r\x1b[K1 page, 1 event, Ts\r\x1b[K"
                         b"\r\x1b[K2 pages, 2 events, Ts\r\x1b[K"
                         b"\r\x1b[K3 pages, 3 events, Ts\r\x1b[K")

    def test_checks_that_come_before_anything_is_sent(self):
        cases = [
            (["--parallel", "2", "--start", "1h"], 6, "--parallel is only supported with --all"),
            (["--all", "--parallel", "0", "--start", "1h"], 6, "parallel must be from 1 to 16"),
            (["--all", "--parallel", "17", "--start", "1h"], 6, "parallel must be from 1 to 16"),
            (["--all", "--parallel", "2"], 6, "--parallel needs --start"),
            (["--all", "--parallel", "2", "--start", "1h", "--mode", "tail"], 2,
             "--mode tail pages backward from the end"),
            (["--all", "--parallel", "2", "--start", "1h", "--continue", "T"], 2,
             "--continue and --parallel cannot be combined"),
            (["--all", "--parallel", "2", "--start", "1h", "--end", "2h"], 6,
             "the time range is empty: --start must come before --end"),
            (["--all", "--parallel", "2", "--start", "1970-01-02"], 6,
             "--parallel needs a range that starts after 1973-03-03 09:46:40 UTC"),
        ]
        for args, code, message in cases:
            with self.subTest(" ".join(args)):
                self.server.reset()
                r = self.run_cli(["query", *args])
                self.assertEqual(r.exit_code, code, r.describe())
                self.assertIn(message.encode(), r.stderr)
                self.assertEqual(self.server.requests(), [])
