"""`query --all --parallel N` against services that do not keep to the range
asked for: the run prints what the run without --parallel prints, byte for
byte. A service loose at the range's edges, one that ends a range without an
end a day after its start (and the charts' time labels of that range), events
with timestamps no slice can place, and a cursor kept under a server address
with and without its final "/". Everything over HTTPS."""

from __future__ import annotations

import os
import shutil
import tempfile
import time

from harness import SAMPLE_NOW_NS, StandinTestCase, requires_front_end, start_standin

import sample  # noqa: E402  (the stand-in's folder is on the path once harness is imported)

MINUTE_NS = 60 * 10**9


def ns(text: str) -> int:
    return sample.parse_time(text, SAMPLE_NOW_NS)


def sample_events(start_ns: int, end_ns: int) -> list:
    """Timestamps of the sample events in [start, end), oldest first."""
    service = sample.SampleService(now_ns=SAMPLE_NOW_NS)
    return [ev["ts"] for k in range(start_ns // sample.STEP_NS, (end_ns - 1) // sample.STEP_NS + 1)
            for ev in service.slot(k, cache=False) if start_ns <= ev["ts"] < end_ns]


class SampleCase(StandinTestCase):
    """A sample stand-in with the options of STANDIN_OPTIONS."""

    STANDIN_OPTIONS: dict = {}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.server.stop()
        cls.server = start_standin(sample_mode=True, now_ns=SAMPLE_NOW_NS, **cls.STANDIN_OPTIONS)

    def setUp(self):
        super().setUp()
        self.dir = tempfile.mkdtemp(prefix="sedgeway-parallel-range-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def query(self, *args, env=None):
        return self.run_cli(["query", *args, "--all"], env=env)

    def assertSameBytes(self, args: list, parallel: str = "4") -> bytes:
        """Runs the query plain and with --parallel; both succeed with the same output."""
        plain = self.query(*args)
        self.assertEqual(plain.exit_code, 0, plain.describe())
        cut = self.query(*args, "--parallel", parallel)
        self.assertEqual(cut.exit_code, 0, cut.describe())
        self.assertEqual(cut.stdout, plain.stdout)
        self.assertEqual(cut.stderr, b"")
        return plain.stdout


@requires_front_end
class LooseEdgesTest(SampleCase):
    """Every answer also brings the events up to 20 seconds before its start
    and at or up to 20 seconds after its end."""

    STANDIN_OPTIONS = {"edge_leak": 20}

    def test_events_outside_the_range_come_out_as_the_plain_run_prints_them(self):
        rng = ("2026-12-15 08:02", "2026-12-15 08:32")
        start, end = ns(rng[0]), ns(rng[1])
        for output in ("csv", "json"):
            with self.subTest(output):
                out = self.assertSameBytes(["--start", rng[0], "--end", rng[1], "--count", "25",
                                            "--output", output, "--columns", "timestamp,message"])
                printed = [int(ts) for ts in sample_events(start - 20 * 10**9, end + 20 * 10**9)
                           if str(ts).encode() in out]
                # The leak reached the output at both edges.
                self.assertLess(printed[0], start)
                self.assertGreaterEqual(printed[-1], end)


@requires_front_end
class OpenRangeTest(SampleCase):
    """A range with a start and no end ends 24 hours after the start."""

    STANDIN_OPTIONS = {"day_after_start": True}
    START = "2026-12-13 07:00"

    def test_a_range_without_an_end_stops_a_day_after_its_start(self):
        self.assertSameBytes(["status == 500", "--start", self.START, "--count", "20", "--output", "csv"])
        sent = [(int(r.json()["startTime"]), int(r.json()["endTime"]))
                for r in self.server.requests("/api/query") if "endTime" in r.json()]
        start_ms = ns(self.START) // 10**6
        self.assertEqual((min(a for a, _ in sent), max(b for _, b in sent)), (start_ms, start_ms + 86_400_000))

    def test_chart_time_labels_show_that_day(self):
        for command in ("numeric-query", "timeseries-query"):
            with self.subTest(command):
                r = self.run_cli([command, "--start", self.START, "--buckets", "24", "--output", "chart"],
                                 env={"COLUMNS": "100"})
                self.assertEqual(r.exit_code, 0, r.describe())
                self.assertRegex(r.stdout, rb"\n +2026-12-13 07:00 UTC +2026-12-14 07:00 UTC\n +24 buckets of 1h\n")


# Events whose timestamps no slice can place, each in a range of its own:
# (name, timestamp text or None for none, the range's start).
ODD = [
    ("missing", None, "2026-12-15 06:00"),
    ("empty", "", "2026-12-15 06:20"),
    ("not a number", "2026-12-15T06:50:00Z", "2026-12-15 06:40"),
    ("negative", "-5", "2026-12-15 07:00"),
    ("beyond 64 bits", "99999999999999999999", "2026-12-15 07:20"),
]
ODD_WHY = {
    "missing": b"its timestamp is missing or empty",
    "empty": b"its timestamp is missing or empty",
    "not a number": b'its timestamp \\"2026-12-15T06:50:00Z\\" is not a number',
    "negative": b'its timestamp \\"-5\\" is negative',
    "beyond 64 bits": b'its timestamp \\"99999999999999999999\\" is beyond 64 bits',
}


def odd_event(start: str) -> int:
    """The sample event that gets an odd timestamp: the middle one of the
    range's 20 minutes."""
    stamps = sample_events(ns(start), ns(start) + 20 * MINUTE_NS)
    return stamps[len(stamps) // 2]


def read(path: str) -> bytes:
    with open(path, "rb") as f:
        return f.read()


def at(when_ns: int) -> str:
    """A time as --start and --end take it, to the second."""
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(when_ns // 10**9))


@requires_front_end
class UnplaceableTimestampTest(SampleCase):
    STANDIN_OPTIONS = {"timestamp_texts": {odd_event(start): text for _, text, start in ODD}}

    def test_the_run_fails_before_the_page_and_its_cursor_stays_before_it(self):
        for name, _, start in ODD:
            with self.subTest(name):
                args = ["--start", start, "--end", at(ns(start) + 20 * MINUTE_NS), "--count", "10", "--output", "csv",
                        "--columns", "timestamp,message"]
                plain = self.query(*args)
                self.assertEqual(plain.exit_code, 0, plain.describe())
                cursor = os.path.join(self.dir, name)
                first = self.query(*args, "--parallel", "2", "--cursor", cursor)
                self.assertEqual(first.exit_code, 1, first.describe())
                self.assertIn(b"PARSE_ERROR: cannot place an event in a time slice: " + ODD_WHY[name], first.stderr)
                self.assertRegex(first.stderr, rb"\(event \d+ of page \d+ of time slice \d of 8\)")
                self.assertIn(b"Run the query without --parallel", first.stderr)
                # What came out is the plain run's output up to a page before
                # the event: nothing twice, the event not at all.
                self.assertTrue(plain.stdout.startswith(first.stdout), first.describe())
                self.assertLess(len(first.stdout.splitlines()), len(plain.stdout.splitlines()) // 2 + 2)
                self.assertGreater(len(first.stdout.splitlines()), 1)
                # Resumed: the same page fails again, and nothing is printed.
                kept = read(cursor)
                again = self.query(*args, "--parallel", "3", "--cursor", cursor)
                self.assertEqual(again.exit_code, 1, again.describe())
                self.assertEqual(again.stdout, b"")
                self.assertIn(ODD_WHY[name], again.stderr)
                self.assertEqual(read(cursor), kept)

    def test_a_range_of_one_slice_cuts_nothing_and_prints_it_once(self):
        _, _, start = ODD[2]
        self.assertSameBytes(["--start", at(odd_event(start) - 30 * 10**9), "--end",
                              at(odd_event(start) + 20 * 10**9), "--output", "csv"])


@requires_front_end
class CursorServerTest(SampleCase):
    def test_a_cursor_resumes_under_the_server_address_with_or_without_its_final_slash(self):
        args = ["--start", "2026-12-15 08:00", "--end", "2026-12-15 08:20", "--count", "10", "--output", "csv",
                "--columns", "timestamp,message"]
        whole = self.query(*args)
        self.assertEqual(whole.exit_code, 0, whole.describe())
        for first_slash, more in (("/", ("--parallel", "2")), ("", ())):
            with self.subTest(first_slash=first_slash, parallel=bool(more)):
                cursor = os.path.join(self.dir, "cursor" + str(bool(more)))
                first = self.query(*args, *more, "--max-events", "15", "--cursor", cursor,
                                   env={"SCALYR_SERVER": self.url + first_slash})
                self.assertEqual(first.exit_code, 0, first.describe())
                rest = self.query(*args, *more, "--cursor", cursor,
                                  env={"SCALYR_SERVER": self.url + ("" if first_slash else "/")})
                self.assertEqual(rest.exit_code, 0, rest.describe())
                self.assertEqual(first.stdout + rest.stdout.split(b"\n", 1)[1], whole.stdout)
                # Kept as the client sends to it.
                self.assertIn(b"\nserver=" + self.url.encode() + b"\n", read(cursor))
