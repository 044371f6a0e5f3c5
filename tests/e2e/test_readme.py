"""Runs every example of README.md against the stand-in's sample mode.

The README's ```console blocks are the examples: a line starting with "$ " is
a command (a heredoc up to its EOF line belongs to it), and the lines after
it, up to the next command, are its expected standard output, byte for byte
(a line "..." stands for any number of lines). Commands run in order, in one
scratch home and working directory, with bash, the built program first in
PATH, standard output on a terminal (so that the terminal defaults apply) and
SCALYR_SERVER pointing at the stand-in over plain http, as in the README's
own walk-through; "export" lines carry over to the
commands after them. Every command must succeed (examples that show a
failure print its exit status themselves) and write nothing to standard
error unless it redirects it. `sedgeway tail` examples are interrupted once
their expected lines have appeared.

The ```sh blocks are build and install steps, exercised by test_release.
"""

from __future__ import annotations

import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import unittest
from dataclasses import dataclass, field

import harness
from harness import SAMPLE_NOW_NS, binary, start_standin

README = os.path.join(os.path.dirname(os.path.dirname(harness.HERE)), "README.md")
TAIL_SECONDS = 4.0
EXAMPLE_TIMEOUT = 30.0


@dataclass
class Example:
    line: int  # README line of the command
    command: str
    expected: list = field(default_factory=list)  # lines of standard output


def console_examples(text: str) -> list:
    examples, in_block, heredoc_end = [], False, None
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("```"):
            in_block = line.strip() == "```console" if not in_block else False
            continue
        if not in_block:
            continue
        if heredoc_end is not None:
            examples[-1].command += "\n" + line
            if line == heredoc_end:
                heredoc_end = None
            continue
        if line.startswith("$ "):
            examples.append(Example(number, line[2:]))
            m = re.search(r"<<-?'?(\w+)'?", line)
            if m:
                heredoc_end = m.group(1)
        elif examples:
            examples[-1].expected.append(line)
    return examples


def matches(expected: list, got: list) -> bool:
    """Line lists equal, where an expected "..." line stands for any lines."""
    if not expected:
        return not got
    if expected[0] == "...":
        return any(matches(expected[1:], got[i:]) for i in range(len(got) + 1))
    return bool(got) and got[0] == expected[0] and matches(expected[1:], got[1:])


class ReadmeExamplesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(README, encoding="utf-8") as f:
            cls.text = f.read()
        # Plain http on purpose: the README's own walk-through serves the
        # stand-in over http, and its examples export SSL_CERT_FILE with the
        # system's bundle, which a test CA could not survive.
        cls.server = start_standin(tls=False, sample_mode=True, now_ns=SAMPLE_NOW_NS)
        cls.home = tempfile.mkdtemp(prefix="sedgeway-readme-")
        cls.bin_dir = os.path.join(cls.home, ".bin")
        os.makedirs(cls.bin_dir)
        os.symlink(os.path.abspath(binary()), os.path.join(cls.bin_dir, "sedgeway"))

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.home, ignore_errors=True)

    def run_example(self, script: str, tail: bool, expected: list):
        """Runs bash -c script; returns (stdout, stderr, exit code, interrupted).

        Standard output is a pseudo-terminal that passes bytes unchanged. A
        tail is interrupted (SIGINT to its process group, as Ctrl+C does)
        once its expected lines are out, or after a while when none are given.
        """
        env = harness.clean_env(self.home, {
            "PATH": self.bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
            "SCALYR_SERVER": self.server.url,
            "TZ": "UTC",
        })
        master, slave = os.openpty()
        attrs = termios.tcgetattr(slave)
        attrs[1] &= ~termios.OPOST
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        proc = subprocess.Popen(["bash", "-c", script], stdin=subprocess.DEVNULL, stdout=slave,
                                stderr=subprocess.PIPE, env=env, cwd=self.home,
                                start_new_session=True)
        os.close(slave)
        wanted = "\n".join(line for line in expected if line != "...").encode()
        out, err = bytearray(), bytearray()
        streams = {master: out, proc.stderr.fileno(): err}
        started = time.monotonic()
        interrupted = False
        while streams and time.monotonic() - started < EXAMPLE_TIMEOUT:
            if tail and not interrupted and (
                    (wanted and wanted in out) or time.monotonic() - started > TAIL_SECONDS):
                os.killpg(proc.pid, signal.SIGINT)
                interrupted = True
            ready, _, _ = select.select(list(streams), [], [], 0.05)
            for fd in ready:
                try:
                    data = os.read(fd, 65536)
                except OSError:  # EIO: the terminal's last writer is gone
                    data = b""
                if data:
                    streams[fd] += data
                else:
                    del streams[fd]
        # Both streams at their end does not mean the shell has been reaped yet.
        try:
            code = proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            code = proc.wait()
        os.close(master)
        proc.stderr.close()
        return out.decode("utf-8", "replace"), err.decode("utf-8", "replace"), code, interrupted

    def test_console_examples(self):
        examples = console_examples(self.text)
        self.assertGreater(len(examples), 10)
        exports = []
        for ex in examples:
            with self.subTest(line=ex.line, command=ex.command.splitlines()[0]):
                if ex.command.startswith("export "):
                    exports.append(ex.command)
                script = "set -e -o pipefail\n" + "\n".join(exports + [ex.command])
                tail = re.search(r"\bsedgeway\b.*\btail\b", ex.command) is not None
                out, err, code, interrupted = self.run_example(script, tail, ex.expected)
                info = (f"README line {ex.line}: {ex.command}\nexit {code}\n"
                        f"--- stdout ---\n{out}--- stderr ---\n{err}")
                got = out.split("\n")
                if got[-1] == "":
                    got.pop()
                if tail:
                    self.assertTrue(interrupted, info)
                    self.assertTrue(matches(ex.expected + ["..."], got), info)
                else:
                    self.assertEqual(code, 0, info)
                    self.assertTrue(matches(ex.expected, got), info)
                    self.assertEqual(err, "", info)

    def test_scripts_named_in_the_readme_exist(self):
        for script in set(re.findall(r"\./(scripts/[\w.-]+)", self.text)):
            path = os.path.join(os.path.dirname(README), script)
            self.assertTrue(os.access(path, os.X_OK), script)


if __name__ == "__main__":
    unittest.main()
