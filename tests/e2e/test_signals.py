"""SIGINT, SIGTERM and SIGHUP at every phase of a run end the process promptly
with the outcome of that phase, name the signal, and leave no pager behind."""

from __future__ import annotations

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from harness import (
    Answer,
    Signal,
    StandinTestCase,
    binary,
    clean_env,
    events_answer,
    requires_front_end,
    standin_env,
)

# Generous against a loaded machine; the aim is about 100 ms.
PROMPT = 1.0
SUGGESTIONS = {
    signal.SIGINT: "Operation was cancelled by user (Ctrl+C)",
    signal.SIGTERM: "Operation was cancelled by a termination signal (SIGTERM)",
    signal.SIGHUP: "Operation was cancelled because its terminal closed (SIGHUP)",
}


def cancelled(sig) -> dict:
    return {"error": {"type": "CONTEXT_ERROR", "message": "request was cancelled or timed out",
                      "suggestion": SUGGESTIONS[sig], "exit_code": 1}}


BODY_LOST = {"error": {"type": "NETWORK_ERROR", "message": "failed to read response body",
                       "suggestion": "Check your internet connection and server URL. "
                                     "Use --verbose for more details", "exit_code": 3}}
SIGNALS = (("SIGINT", signal.SIGINT), ("SIGTERM", signal.SIGTERM), ("SIGHUP", signal.SIGHUP))


def black_hole():
    """A loopback listener whose backlog is full, so that a new connection
    never completes: (listener, [held connections], port)."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    held = []
    for _ in range(4):
        c = socket.socket()
        c.setblocking(False)
        c.connect_ex(listener.getsockname())
        held.append(c)
    time.sleep(0.1)
    return listener, held, listener.getsockname()[1]


@requires_front_end
class SignalTest(StandinTestCase):
    def reaction(self, result) -> float:
        """Seconds from the signal to the end of the process."""
        self.assertTrue(result.signals_sent, result.describe())
        return result.seconds - result.signals_sent[0][1]

    def run_signalled(self, args, answers, trigger: dict, sig, **kwargs):
        self.server.reset()
        self.server.enqueue(*answers)
        return self.run_cli(args + ["--error-format", "json"], signals=(Signal(sig=sig, **trigger),),
                            timeout=30, **kwargs)

    def test_phases_of_a_query(self):
        first_request = {"when": lambda: len(self.server.requests()) >= 1, "after": 0.3}
        phases = [
            # name, answers, trigger, expected stderr JSON
            ("waiting for the answer", [Answer(stall=True, stall_limit=20)], first_request, cancelled),
            ("during the body", [events_answer({"message": "m" * 100}, split=10, mid_delay=20)],
             first_request, lambda sig: BODY_LOST),
            ("during a back-off wait", [Answer(status=503, headers=[("Retry-After", "8")])],
             first_request, cancelled),
        ]
        for sig_name, sig in SIGNALS:
            for name, answers, trigger, expected in phases:
                with self.subTest(signal=sig_name, phase=name):
                    result = self.run_signalled(["query", "x"], answers, trigger, sig)
                    info = result.describe()
                    expected = expected(sig)
                    self.assertEqual(result.stderr_json(), expected, info)
                    self.assertEqual(result.exit_code, expected["error"]["exit_code"], info)
                    self.assertEqual(result.stdout, b"", info)
                    self.assertLess(self.reaction(result), PROMPT, info)
                    self.assertEqual(len(self.server.requests()), 1, "no further attempt")

    def test_during_connect(self):
        listener, held, port = black_hole()
        try:
            for sig_name, sig in SIGNALS:
                with self.subTest(signal=sig_name):
                    result = self.run_signalled(["query", "x"], [], {"after": 0.5}, sig,
                                                env={"SCALYR_SERVER": f"https://127.0.0.1:{port}"})
                    info = result.describe()
                    self.assertEqual(result.stderr_json(), cancelled(sig), info)
                    self.assertEqual(result.exit_code, 1, info)
                    self.assertLess(self.reaction(result), PROMPT, info)
        finally:
            for c in held:
                c.close()
            listener.close()

    def test_before_the_request(self):
        """At once after the start: either the default action (the watcher is
        not installed yet) or the cancellation; never a request that runs on."""
        for sig_name, sig in SIGNALS:
            with self.subTest(signal=sig_name):
                result = self.run_signalled(["query", "x"], [Answer(delay=20)], {"after": 0.0}, sig)
                info = result.describe()
                self.assertIn(result.exit_code, (-sig, 1), info)
                if result.exit_code == 1:
                    self.assertEqual(result.stderr_json(), cancelled(sig), info)
                self.assertLess(self.reaction(result), PROMPT, info)

    def test_later_page_of_an_export(self):
        """A signal while `query --all` waits for a later page names that signal."""
        answers = [events_answer({"message": "first"}, token="t1"), Answer(stall=True, stall_limit=20)]
        for sig_name, sig in SIGNALS:
            with self.subTest(signal=sig_name):
                result = self.run_signalled(
                    ["query", "x", "--all", "--output", "multiline"], answers,
                    {"when": lambda: len(self.server.requests()) >= 2, "after": 0.3}, sig)
                info = result.describe()
                self.assertEqual(result.stdout, b"Timestamp: \nSeverity: 0\nMessage: first\n", info)
                self.assertEqual(result.stderr_json(), cancelled(sig), info)
                self.assertEqual(result.exit_code, 1, info)
                self.assertLess(self.reaction(result), PROMPT, info)

    def test_tail_ends_quietly(self):
        phases = [
            ("during the wait between polls", [events_answer({"message": "first"}, token="t1")],
             {"on_stdout": b"first", "after": 0.3}),
            ("during a poll", [events_answer({"message": "first"}, token="t1"), Answer(stall=True, stall_limit=20)],
             {"when": lambda: len(self.server.requests()) >= 2, "after": 0.3}),
        ]
        for sig_name, sig in SIGNALS:
            for name, answers, trigger in phases:
                with self.subTest(signal=sig_name, phase=name):
                    result = self.run_signalled(["tail", "--output", "messageonly"], answers, trigger, sig)
                    info = result.describe()
                    self.assertEqual(result.exit_code, 0, info)
                    self.assertEqual(result.stdout, b"first\n", info)
                    self.assertEqual(result.stderr, b"", info)
                    self.assertLess(self.reaction(result), PROMPT, info)

    def test_no_pager_left_behind(self):
        folder = tempfile.mkdtemp(prefix="sedgeway-pager-")
        self.addCleanup(shutil.rmtree, folder, True)
        pager = os.path.join(folder, "pager.sh")
        with open(pager, "w") as f:
            f.write('#!/bin/sh\necho $$ > "$1"\nexec cat\n')
        os.chmod(pager, 0o755)
        for sig_name, sig in SIGNALS:
            with self.subTest(signal=sig_name):
                pid_file = os.path.join(folder, f"pid-{sig_name}")
                result = self.run_signalled(
                    ["query", "x", "--pager"], [Answer(stall=True, stall_limit=20)],
                    {"when": lambda: os.path.exists(pid_file) and len(self.server.requests()) >= 1,
                     "after": 0.2},
                    sig, tty=True, env={"PAGER": f"{pager} {pid_file}"})
                info = result.describe()
                self.assertEqual(result.exit_code, 1, info)
                self.assertLess(self.reaction(result), PROMPT, info)
                with open(pid_file) as f:
                    pid = int(f.read())
                with self.assertRaises(ProcessLookupError, msg="the pager is still running"):
                    os.kill(pid, 0)


@requires_front_end
class FullPipeTest(StandinTestCase):
    """Standard output is a pipe that nobody reads, so writing blocks."""

    def start(self, args):
        home = tempfile.mkdtemp(prefix="sedgeway-pipe-")
        self.addCleanup(shutil.rmtree, home, True)
        env = clean_env(home, standin_env(self.server, SCALYR_TOKEN="t"))
        proc = subprocess.Popen([binary()] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL, env=env, cwd=home, start_new_session=True)
        self.addCleanup(lambda: proc.poll() is None and os.killpg(proc.pid, signal.SIGKILL))
        return proc

    def wait_end(self, proc, sig) -> float:
        time.sleep(0.5)  # long enough to fill the pipe
        self.assertIsNone(proc.poll(), "ended before the signal")
        sent = time.monotonic()
        proc.send_signal(sig)
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.fail("still blocked on the full pipe 5 s after the signal")
        return time.monotonic() - sent

    def test_signal_while_writing(self):
        big = [{"message": f"{i:05d} " + "x" * 500} for i in range(1000)]
        for sig_name, sig in SIGNALS:
            for name, args, answers in (
                ("query", ["query", "x", "--output", "json"], [events_answer(*big)]),
                ("tail", ["tail", "--output", "messageonly"], [events_answer(*big, token="t")]),
            ):
                with self.subTest(signal=sig_name, command=name):
                    self.server.reset()
                    self.server.enqueue(*answers)
                    proc = self.start(args)
                    took = self.wait_end(proc, sig)
                    self.assertLess(took, PROMPT)
                    err = proc.stderr.read()
                    self.assertNotIn(b"panic", err)
                    if name == "tail":
                        self.assertEqual(proc.returncode, 0, err)
                    else:  # an answer cut short is no success: ended by the signal
                        self.assertEqual(proc.returncode, -sig, err)


if __name__ == "__main__":
    import unittest

    unittest.main()
