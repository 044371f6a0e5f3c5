"""Output that cannot be written fails the run: every command onto a full
device (/dev/full), `query --all --cursor` onto a filesystem that fills up
(a small tmpfs; skipped where mounting is not allowed), and a cursor file on
a full disk. A reader that has gone still ends a run quietly (test_frontend,
test_commands)."""

from __future__ import annotations

import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import (
    TEST_TOKEN,
    StandinTestCase,
    clean_env,
    command,
    requires_front_end,
    standin_env,
)

STDOUT_SUGGESTION = "Make room where standard output goes (or check the device), then run again"
CURSOR_SUGGESTION = "Make room on its disk (or check the device), then run again with the same cursor file"
NO_SPACE = "No space left on device"

# Twelve hours of the sample data: 4,133 events, some 380 KB of compact lines.
RANGE = ("2026-12-14 00:00", "2026-12-14 12:00")


def json_error(message: str, suggestion: str) -> bytes:
    return (json.dumps({"error": {"type": "RESOURCE_ERROR", "message": message, "suggestion": suggestion,
                                  "exit_code": 1}}, separators=(",", ":")) + "\n").encode()


def text_error(message: str, suggestion: str) -> str:
    """The log line of the error, after its time field."""
    return (f'level=error msg="RESOURCE_ERROR: {message}\\nSuggestion: {suggestion}" '
            "error_type=RESOURCE_ERROR exit_code=1\n")


STDOUT_JSON = json_error(f"cannot write standard output: {NO_SPACE}", STDOUT_SUGGESTION)
STDOUT_TEXT = text_error(f"cannot write standard output: {NO_SPACE}", STDOUT_SUGGESTION)


class WriteErrorCase(StandinTestCase):
    STANDIN_SAMPLE = True

    def setUp(self):
        super().setUp()
        self.dir = tempfile.mkdtemp(prefix="sedgeway-writes-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def env(self) -> dict:
        return clean_env(self.dir, standin_env(self.server, SCALYR_TOKEN=TEST_TOKEN))

    def run_into(self, args, stdout_path: str = "/dev/full", timeout: float = 20):
        """Runs the binary with standard output appended to `stdout_path`."""
        with open(stdout_path, "ab") as out:
            return subprocess.run(command() + list(args), stdout=out, stderr=subprocess.PIPE,
                                  stdin=subprocess.DEVNULL, env=self.env(), cwd=self.dir, timeout=timeout)

    def assertFailedWith(self, code: int, stderr: bytes, want):
        """Exit code 1 and exactly `want` on standard error: the JSON line, or
        the text log line after its time field."""
        info = f"exit={code}\nstderr={stderr!r}"
        self.assertEqual(code, 1, info)
        if isinstance(want, bytes):
            self.assertEqual(stderr, want, info)
        else:
            self.assertRegex(stderr.decode(), r'\Atime="[^"]+" ' + re.escape(want) + r"\Z", info)

    def small_filesystem(self, size: str = "200k") -> str:
        """A folder on a tmpfs of `size`, unmounted after the test; skips the
        test where mounting is not allowed."""
        folder = tempfile.mkdtemp(prefix="sedgeway-small-")
        try:
            mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0700", "tmpfs", folder],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            why = mounted.stderr.decode().strip() if mounted.returncode != 0 else ""
        except OSError as e:  # no mount program
            why = str(e)
        if why:
            os.rmdir(folder)
            self.skipTest(f"cannot mount a small filesystem here: {why}")
        self.addCleanup(os.rmdir, folder)
        self.addCleanup(subprocess.run, ["umount", folder], check=True)
        return folder


@requires_front_end
class FullDeviceTest(WriteErrorCase):
    def test_every_command_fails_on_a_full_device(self):
        """A character device counts as a terminal for the output default,
        so errors are text unless --error-format json says otherwise."""
        cursor = os.path.join(self.dir, "cursor")
        json_errors = ["--error-format", "json"]
        paging = ["query", "--start", RANGE[0], "--end", RANGE[1], "--all", "--count", "500"]
        cases = [
            ["query", "--start", "1h", "--count", "50", "--output", "csv"],
            json_errors + ["query", "--start", "1h", "--count", "50"],
            paging + ["--cursor", cursor],
            json_errors + paging + ["--output", "json", "--parallel", "4", "--cursor", cursor],
            ["tail", "--output", "compact"],
            json_errors + ["tail", "--cursor", cursor],
            ["power-query", "status >= 500 | group count() by serverHost", "--start", "1h"],
            ["numeric-query", "status >= 500", "--function", "count", "--start", "1h", "--buckets", "4"],
            json_errors + ["facet-query", "*", "method", "--start", "1h", "--count", "3", "--output", "chart"],
            ["timeseries-query", "status >= 500", "--start", "24h", "--buckets", "3"],
            ["schema"],
            json_errors + ["context"],
            ["--help"],
            ["completion", "bash"],
        ]
        for args in cases:
            with self.subTest(" ".join(args)):
                self.server.reset()
                proc = self.run_into(args)
                self.assertFailedWith(proc.returncode, proc.stderr,
                                      STDOUT_JSON if args[:2] == json_errors else STDOUT_TEXT)
                # Nothing reached the output, so no place was kept.
                self.assertFalse(os.path.exists(cursor))

    def test_the_mcp_server_ends_when_it_cannot_answer(self):
        """Its input stays open: the server must end on its own, not keep
        reading requests whose answers go nowhere."""
        with open("/dev/full", "wb") as out:
            proc = subprocess.Popen(command() + ["mcp"], stdin=subprocess.PIPE, stdout=out,
                                    stderr=subprocess.PIPE, env=self.env(), cwd=self.dir)
        try:
            proc.stdin.write(b'{"jsonrpc":"2.0","id":1,"method":"ping"}\n')
            proc.stdin.flush()
            _, err = proc.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            self.fail("the server kept running with no way to answer")
        self.assertFailedWith(proc.returncode, err, STDOUT_TEXT)


@requires_front_end
class FullFilesystemTest(WriteErrorCase):
    def export(self, cursor: str):
        return ["--error-format", "json", "query", "--start", RANGE[0], "--end", RANGE[1], "--all",
                "--count", "500", "--output", "compact", "--cursor", cursor]

    def cursor_finished(self, cursor: str) -> bool:
        with open(cursor, "rb") as f:
            return b"\nfinished=yes\n" in f.read()

    def test_an_export_onto_a_full_filesystem_resumes_where_the_output_stopped(self):
        """The cursor never runs ahead of what reached the file: the output
        up to the cursor's place and the rerun that resumes from it together
        are the whole export."""
        small = self.small_filesystem()
        whole = self.run_cli(["query", "--start", RANGE[0], "--end", RANGE[1], "--all", "--count", "500",
                              "--output", "compact"], timeout=60)
        self.assertEqual(whole.exit_code, 0, whole.err)
        self.assertGreater(len(whole.stdout), 300_000)

        out = os.path.join(small, "export.txt")
        cursor = os.path.join(self.dir, "export.cursor")
        first = self.run_into(self.export(cursor), stdout_path=out, timeout=60)
        self.assertFailedWith(first.returncode, first.stderr, STDOUT_JSON)
        with open(out, "rb") as f:
            written = f.read()
        self.assertGreater(len(written), 100_000)
        self.assertTrue(whole.stdout.startswith(written))
        self.assertFalse(self.cursor_finished(cursor))

        # Room again: the rerun prints the rest, from the cursor's place.
        os.remove(out)
        second = self.run_into(self.export(cursor), stdout_path=os.path.join(self.dir, "rest.txt"), timeout=60)
        self.assertEqual((second.returncode, second.stderr), (0, b""))
        with open(os.path.join(self.dir, "rest.txt"), "rb") as f:
            rest = f.read()
        kept = len(whole.stdout) - len(rest)
        self.assertTrue(0 < kept <= len(written), f"kept {kept} of {len(written)} written")
        self.assertEqual(written[:kept] + rest, whole.stdout)
        self.assertTrue(self.cursor_finished(cursor))

    def test_a_cursor_file_on_a_full_disk_fails_the_run_naming_it(self):
        small = self.small_filesystem("64k")
        with open(os.path.join(small, "filler"), "wb") as f:
            try:
                f.write(b"x" * 128 * 1024)
                f.flush()
            except OSError:
                pass
        cursor = os.path.join(small, "export.cursor")
        r = self.run_cli(self.export(cursor), timeout=60)
        self.assertEqual(r.exit_code, 1, r.describe())
        self.assertEqual(r.stderr, json_error(f"cannot write cursor file: {cursor}: {NO_SPACE}", CURSOR_SUGGESTION))
        # The first page was printed; nothing was kept of it.
        page = self.run_cli(self.export(cursor)[:-2] + ["--max-events", "500"])
        self.assertEqual((page.exit_code, r.stdout), (0, page.stdout))
        self.assertEqual(sorted(os.listdir(small)), ["export.cursor.lock", "filler"])


if __name__ == "__main__":
    unittest.main()
