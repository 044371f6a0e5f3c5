"""Answers cut short in transit - a reset right after the header or in the
middle of the body, a body shorter than its Content-Length, a chunked body
that ends early - are retried like any other transport failure: the run
prints exactly what the uncut run prints, nothing of a cut answer ever
shows, and a cut that outlasts the retries is a NETWORK_ERROR saying so.
One-shot queries, paged and parallel exports, and the tail; everything over
HTTPS."""

from __future__ import annotations

import concurrent.futures
import csv
import dataclasses
import io

from harness import (
    TEST_TOKEN,
    Answer,
    Signal,
    StandinTestCase,
    events_answer,
    json_answer,
    requires_front_end,
    run,
    standin_env,
    start_standin,
)

# The shapes of a cut, as the stand-in scripts them.
CUTS = {
    "short Content-Length": dict(truncate=True),
    "reset right after the header": dict(reset="during", split=0),
    "reset in the middle of the body": dict(reset="during"),
    "chunked body that ends early": dict(chunked=True, truncate=True),
    "gzip body cut short": dict(gzip=True, truncate=True),
}
JSON_ERRORS = ["--error-format", "json"]
# Two hours of the sample data, some 700 events: 15 pages of 50.
RANGE = ("2026-12-15 07:00", "2026-12-15 09:00")


def csv_rows(data: bytes) -> list:
    return list(csv.reader(io.StringIO(data.decode("utf-8"), newline="")))[1:]


def cut_events(n: int = 40) -> list:
    """Events that must never print: they come only in answers that are cut."""
    return [{"timestamp": str(1705312805000000000 + i), "message": f"cut-{i} " + "x" * 200} for i in range(n)]


def run_alone(args: list, answers: list, **kwargs):
    """Runs the program against a stand-in of its own that serves `answers`;
    returns the result and the requests the stand-in saw."""
    server = start_standin()
    try:
        server.enqueue(*answers)
        result = run(args, env=standin_env(server, SCALYR_TOKEN=TEST_TOKEN), **kwargs)
        return result, server.requests()
    finally:
        server.stop()


@requires_front_end
class OneShotCutTest(StandinTestCase):
    def test_a_cut_answer_is_retried_and_the_output_is_the_uncut_runs(self):
        """Every shape of cut on a log query, and some on a table and on a
        facet answer; the runs go side by side, each with a stand-in of its
        own, to spend their back-offs at once."""
        good = {
            "query": events_answer({"timestamp": "1", "severity": 3, "message": "whole"}),
            "power-query": json_answer({"status": "success", "columns": [{"name": "n"}], "values": [["whole"]]},
                                       path="/api/powerQuery"),
            "facet-query": json_answer({"status": "success", "values": [{"value": "whole", "count": 7}]},
                                       path="/api/facetQuery"),
        }
        bad = {
            "query": events_answer(*cut_events()),
            "power-query": json_answer({"status": "success", "columns": [{"name": "n"}],
                                        "values": [[e["message"]] for e in cut_events()]}, path="/api/powerQuery"),
            "facet-query": json_answer({"status": "success", "values": [{"value": e["message"], "count": 1}
                                                                        for e in cut_events()]},
                                       path="/api/facetQuery"),
        }
        args = {
            "query": ["query", "x"],
            "power-query": ["power-query", "q", "--start", "1h", "--output", "csv"],
            "facet-query": ["facet-query", "x", "f", "--start", "1h"],
        }
        runs = [("query", name) for name in CUTS]
        runs += [("power-query", "reset in the middle of the body"), ("facet-query", "short Content-Length"),
                 ("power-query", "chunked body that ends early")]
        jobs = {("uncut", kind): (args[kind], [good[kind]]) for kind in args}
        for kind, name in runs:
            jobs[(name, kind)] = (args[kind], [dataclasses.replace(bad[kind], **CUTS[name]), good[kind]])
        with concurrent.futures.ThreadPoolExecutor(len(jobs)) as pool:
            done = {key: pool.submit(run_alone, a, answers) for key, (a, answers) in jobs.items()}
            seen = {key: future.result() for key, future in done.items()}

        for kind, name in runs:
            with self.subTest(kind=kind, cut=name):
                want, _ = seen[("uncut", kind)]
                self.assertEqual(want.exit_code, 0, want.describe())
                got, requests = seen[(name, kind)]
                info = got.describe()
                self.assertEqual(got.exit_code, 0, info)
                self.assertEqual(got.stdout, want.stdout, info)
                self.assertEqual(got.stderr, b"", info)
                self.assertNotIn(b"cut-", got.stdout, info)
                # The retry is the same request again.
                self.assertEqual(len(requests), 2, info)
                self.assertEqual(requests[0].body, requests[1].body, info)


@requires_front_end
class ExportCutTest(StandinTestCase):
    STANDIN_SAMPLE = True

    def export(self, *more, **kwargs):
        return self.run_cli(["query", "--start", RANGE[0], "--end", RANGE[1], "--all", "--count", "50",
                             "--output", "csv", "--columns", "timestamp,message", *more], **kwargs)

    def uncut(self):
        """The export with nothing cut, run once per class: its result and
        how many requests it took."""
        cls = type(self)
        if not hasattr(cls, "_uncut"):
            self.server.reset()
            result = self.export()
            self.assertEqual(result.exit_code, 0, result.describe())
            cls._uncut = (result, len(self.server.requests()))
            self.server.reset()
        return cls._uncut

    def test_a_cut_page_is_fetched_again_and_the_export_is_the_uncut_one(self):
        uncut, pages = self.uncut()
        self.assertGreater(pages, 10)
        # The third request is cut; in a parallel run, whichever slice's page
        # it is. The parallel run prints what the sequential one prints.
        for name, more, cut in (
            ("paged, short Content-Length", (), "short Content-Length"),
            ("paged, reset right after the header", (), "reset right after the header"),
            ("parallel, reset in the middle of the body", ("--parallel", "4"), "reset in the middle of the body"),
            ("parallel, chunked body that ends early", ("--parallel", "4"), "chunked body that ends early"),
        ):
            with self.subTest(name):
                self.server.reset()
                self.server.enqueue(Answer(sample=True, times=2), Answer(sample=True, **CUTS[cut]))
                r = self.export(*more)
                self.assertEqual(r.exit_code, 0, r.describe())
                self.assertEqual(r.stderr, b"", r.describe())
                self.assertEqual(r.stdout, uncut.stdout, r.describe())
                requests = self.server.requests()
                if not more:
                    self.assertEqual(len(requests), pages + 1)
                    self.assertEqual(requests[2].body, requests[3].body)

    def test_a_page_cut_on_every_attempt_ends_the_export_before_it_prints(self):
        uncut, _ = self.uncut()
        self.server.enqueue(Answer(sample=True, times=2), Answer(sample=True, times=4, **CUTS["short Content-Length"]))
        r = self.export(*JSON_ERRORS)
        self.assertEqual(r.exit_code, 3, r.describe())
        # The header and the two whole pages; nothing of the third.
        self.assertTrue(uncut.stdout.startswith(r.stdout), r.describe())
        self.assertEqual(csv_rows(r.stdout), csv_rows(uncut.stdout)[:100], r.describe())
        error = r.stderr_json()["error"]
        self.assertEqual((error["type"], error["message"], error["exit_code"]),
                         ("NETWORK_ERROR", "answer was cut short after 4 attempts", 3), r.describe())
        requests = self.server.requests()
        self.assertEqual(len(requests), 6)
        self.assertEqual({r.body for r in requests[2:]}, {requests[2].body})


@requires_front_end
class TailCutTest(StandinTestCase):
    def test_cut_answers_of_a_tail_are_fetched_again(self):
        """The first answer and a poll are each cut once: the tail goes on
        and prints every event once, none of the cut ones."""
        def tail(*messages, token):
            return events_answer(*({"timestamp": str(1705312805000000000 + i), "message": m}
                                   for i, m in enumerate(messages)), token=token)

        def cut(answer, shape):
            return dataclasses.replace(answer, **CUTS[shape])

        self.server.enqueue(
            cut(tail("cut-a", "cut-b", token="bad"), "reset right after the header"),
            tail("one", "two", token="t1"),
            cut(tail("cut-c", token="bad"), "short Content-Length"),
            tail("three", token="t2"),
            events_answer(times=100),
        )
        r = self.run_cli(["tail", "--output", "messageonly"], timeout=30,
                         signals=(Signal(on_stdout=b"one\ntwo\nthree\n", after=0.2),))
        info = r.describe()
        self.assertEqual(r.exit_code, 0, info)
        self.assertEqual(r.stdout, b"one\ntwo\nthree\n", info)
        self.assertEqual(r.stderr, b"", info)
        tokens = [q.json().get("continuationToken") for q in self.server.requests()]
        self.assertEqual(tokens[:4], [None, None, "t1", "t1"], info)


if __name__ == "__main__":
    import unittest

    unittest.main()
