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


def markdown_section(text: str, heading: str) -> str:
    """The lines after a Markdown heading up to the next heading of any level."""
    m = re.search(rf"^{re.escape(heading)}\n(.*?)(?=^#|\Z)", text, re.M | re.S)
    if m is None:
        raise AssertionError(f"no section {heading!r}")
    return m.group(1)


def table_rows(section: str) -> list:
    """The cells of each body row of the first Markdown table in `section`."""
    rows = [line for line in section.splitlines() if line.startswith("|")]
    return [[cell.strip() for cell in row.strip("|").split("|")] for row in rows[2:]]


def roff_section(page: str, heading: str) -> str:
    m = re.search(rf"^\.SH {re.escape(heading)}\n(.*?)(?=^\.SH |\Z)", page, re.M | re.S)
    if m is None:
        raise AssertionError(f"no section {heading!r} in the manual page")
    return m.group(1)


class ReadmeTablesTest(unittest.TestCase):
    """The README's tables of exit codes, environment variables and output
    formats say what the program itself says: `sedgeway context`, `--help` and
    the manual page, which are written from the program's own tables."""

    @classmethod
    def setUpClass(cls):
        with open(README, encoding="utf-8") as f:
            cls.text = f.read()
        cls.context = cls.run_program(["context"])
        page = os.path.join(os.path.dirname(os.path.abspath(binary())), "packaging", "generated",
                            "sedgeway.1")
        if not os.path.exists(page):
            raise unittest.SkipTest(f"{page} is missing: build the default target first")
        with open(page, encoding="utf-8") as f:
            cls.page = f.read()

    @staticmethod
    def run_program(args: list) -> str:
        with tempfile.TemporaryDirectory() as home:
            p = subprocess.run([binary()] + args, capture_output=True, text=True, timeout=20,
                               env=harness.clean_env(home, {}))
        if p.returncode != 0:
            raise AssertionError(f"{args} exited {p.returncode}: {p.stderr}")
        return p.stdout

    def manual_exit_kinds(self) -> dict:
        """Exit code -> the error kinds that the manual's entry names."""
        entries = re.findall(r"^\.TP\n\.B (\d+)\n(.*?)(?=^\.TP|^\.PP|\Z)",
                             roff_section(self.page, '"EXIT STATUS"'), re.M | re.S)
        return {int(code): set(re.findall(r"\b[A-Z]+_ERROR\b", body)) for code, body in entries}

    def manual_environment_names(self) -> set:
        names = set()
        for line in re.findall(r"^\.TP\n(\.BR? .*)$", roff_section(self.page, "ENVIRONMENT"), re.M):
            names.update(re.findall(r"\b[A-Za-z]\w*\b", line.split(" ", 1)[1]))
        return names

    def test_exit_codes_agree_with_the_context_and_the_manual(self):
        readme = table_rows(markdown_section(self.text, "## Exit codes"))
        context = table_rows(markdown_section(self.context, "## Exit Codes"))
        self.assertEqual([int(r[0]) for r in readme], [int(r[0]) for r in context])
        readme_kinds = {int(r[0]): set(re.findall(r"`([A-Z]+_ERROR)`", r[2])) for r in readme}
        self.assertEqual(readme_kinds, self.manual_exit_kinds())

    def test_environment_variables_are_the_ones_the_manual_lists(self):
        manual = self.manual_environment_names()
        named = set(re.findall(r"`((?:SCALYR|scalyr|SSL_CERT|HTTPS?|NO)_[A-Za-z_]+|PAGER)`",
                               self.text))
        self.assertGreater(len(named), 8)
        self.assertEqual(named - manual, set())
        # Every setting's variable is in the configuration table.
        table = table_rows(markdown_section(self.text, "## Configuration file"))
        in_table = {name for row in table for name in re.findall(r"`(\w+)`", row[2])}
        self.assertEqual({n for n in manual if n.lower().startswith("scalyr_")}, in_table)
        # The spellings that the context gives agents are among them.
        for name in re.findall(r"Environment variable: `(\w+)`", self.context):
            self.assertIn(name, in_table)

    def test_output_formats_are_the_ones_help_lists_default_first(self):
        rows = table_rows(markdown_section(self.text, "## Output formats"))
        self.assertEqual(len(rows), 5)
        for commands, formats in rows:
            listed = re.findall(r"`([\w-]+)`", formats)
            for command in re.findall(r"`([\w-]+)`", commands):
                with self.subTest(command=command):
                    help_text = self.run_program([command, "--help"])
                    m = re.search(r"--output string\s+Output format: ([\w|-]+) \(default \"([\w-]+)\"\)",
                                  help_text)
                    self.assertIsNotNone(m, help_text)
                    values, default = m.group(1).split("|"), m.group(2)
                    self.assertEqual(listed[0], default)
                    self.assertEqual(sorted(listed), sorted(values))


if __name__ == "__main__":
    unittest.main()


SOURCE = os.path.join(os.path.dirname(README), "src")


def source_constant(header: str, name: str) -> int:
    """The value of `inline constexpr ... name = ...;` in src/`header`: a
    number, or numbers with << and * (such as `size_t{64} << 10`)."""
    with open(os.path.join(SOURCE, header), encoding="utf-8") as f:
        m = re.search(r"\bconstexpr\s+\w+\s+" + name + r"\s*=\s*([^;]+);", f.read())
    if m is None:
        raise AssertionError(f"no constant {name} in {header}")
    expr = re.sub(r"\w+\{(\d+)\}", r"\1", m.group(1))
    if not re.fullmatch(r"[\d\s<*]+", expr):
        raise AssertionError(f"{name} = {m.group(1)} is not a plain number")
    return eval(expr)  # digits, spaces, << and * only (checked above)


class ReadmeLimitsTest(unittest.TestCase):
    """The README cannot read the constants the program enforces, so each
    number it prints for a limit is compared with its constant here."""

    # (header, constant, the README's wording built from its value)
    LIMITS = [
        ("platform/os/env.h", "kMaxSmallFileBytes",
         lambda v: f"a regular file of at most {v >> 10} KiB"),
        ("services/config/config.h", "kMaxSettingsDepth",
         lambda v: f"lists or mappings more than {v} levels deep"),
        ("services/validation/validation.h", "kMaxCount", lambda v: f"`--count`, 1 to {v})"),
        ("services/validation/validation.h", "kMaxCount",
         lambda v: f"One `query` returns at most {v:,} events"),
        ("cli/run/cursor_file.h", "kMaxCursorTokenBytes",
         lambda v: f"A continuation token over\n{v >> 20} MiB, more than FILE keeps"),
        ("cli/docs/options.h", "kMaxToolEvents", lambda v: f"`max_events` (1 to {v:,})"),
        ("mcp/server.h", "kMaxToolResultBytes",
         lambda v: f"answer that would pass {v >> 20} MiB as sent"),
        # The message carries the record twice.
        ("mcp/server.h", "kMaxToolResultBytes",
         lambda v: f"a record must stay under {v >> 21} MiB"),
        ("mcp/server.h", "kMaxRunning", lambda v: f"At most {v} calls run at once"),
        ("mcp/server.h", "kToolRecordBudgetBytes",
         lambda v: f"The records of the calls share {v >> 20} MiB of memory"),
    ]

    def test_limits_are_the_enforced_ones(self):
        with open(README, encoding="utf-8") as f:
            text = f.read()
        for header, name, wording in self.LIMITS:
            with self.subTest(name):
                want = wording(source_constant(header, name))
                self.assertTrue(want in text, f"the README does not say {want!r}")
