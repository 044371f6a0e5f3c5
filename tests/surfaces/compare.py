#!/usr/bin/env python3
"""Runs two builds of sedgeway through the same fixed list of invocations and
reports every difference in what they print.

    tests/surfaces/compare.py --before OLD_BINARY --after NEW_BINARY [-k PATTERN ...]
    tests/surfaces/compare.py --before OLD_BINARY --list [-k PATTERN ...]

For a change that must not change behaviour: every help text, schema target,
the context document, the manual page, the completion scripts, the MCP
server's answers, every kind of error in text and in JSON, each command's
output in each format, and `query --all` (also with --parallel) with its
cursor files are compared byte for byte: standard output, standard error and
the exit code of every run, and the files a run leaves behind.

Each run gets a clean environment: a fresh temporary HOME that is also the
working folder, no SCALYR_* or proxy variables from the caller, LANG=C.UTF-8,
TZ=UTC and COLUMNS=80 unless an invocation says otherwise. The service is the
stand-in (tests/standin) over HTTPS with the e2e harness's throwaway CA: one
in sample mode with a fixed now shared by every run that only reads, and one
of its own for each run that scripts answers. Before the comparison the
stand-in's address and port, the temporary folders and the time field of log
lines are replaced by placeholders in both outputs.

The lists of commands, schema targets, output formats, options and MCP tools
come from the binaries themselves (their --help, `schema`, `tools/list`),
the union of both, so that a command or format one of them adds or loses
shows as a difference rather than being skipped.

Exit status: 0 when nothing differs, 1 when something does, 2 on a wrong
command line.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import dataclasses
import difflib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field
from typing import Callable, Optional, Union

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))

import harness  # noqa: E402
from harness import Answer, Signal, events_answer, json_answer  # noqa: E402

# The sample stand-in's fixed now (2026-12-15T10:00:00Z) and the ranges the
# runs ask for, as absolute times: relative ones would be placed against the
# real clock wherever the program itself places them (charts, slices).
NOW_NS = harness.SAMPLE_NOW_NS
START, END = "2026-12-15 09:00:00", "2026-12-15 09:10:00"
RANGE = ["--start", START, "--end", END]
TOKEN = "compare-token-0123456789"
# Nothing listens on port 1 of the loopback interface.
CLOSED_SERVER = "https://127.0.0.1:1"
MANPAGE_DATE = "2026-12-15"
BASE_ENV = {"LANG": "C.UTF-8", "TZ": "UTC", "COLUMNS": "80"}
JSON_ERRORS = ["--error-format", "json"]
STEP_TIMEOUT = 30.0
# At most this many lines of unified diff per differing output.
MAX_DIFF_LINES = 200


# What to run ---------------------------------------------------------------------


@dataclass
class Step:
    """One run of the binary. In `args`, `env` values and file texts,
    {server} stands for the stand-in's URL; args may instead be a function
    of the earlier steps' results (a list of harness.Result) that returns
    them."""

    args: Union[list, Callable[[list], list]]
    env: dict = field(default_factory=dict)
    tty: bool = False
    # "own": standard error is a terminal of its own; "shared" (with tty):
    # the one standard output is on (its bytes then arrive in stdout).
    stderr_tty: str = ""
    stdin: Optional[bytes] = None
    # A function of the run's stand-in that returns harness.Signal records.
    signals: Optional[Callable] = None
    # Standard output goes to this file (e.g. /dev/full) instead of a pipe.
    stdout_path: str = ""
    timeout: float = STEP_TIMEOUT


@dataclass
class Invocation:
    """A named run (or a few in a row, sharing HOME) whose outputs are
    compared, plus the files named in `collect` after each step."""

    name: str
    steps: list
    # "none": no service; "sample": the shared sample stand-in; "own": a
    # stand-in of its own for this run (sample mode with `own_sample`),
    # loaded with `answers()` and started with `standin` options.
    service: str = "sample"
    answers: Callable[[], list] = list
    own_sample: bool = False
    standin: dict = field(default_factory=dict)
    # SCALYR_SERVER and SCALYR_TOKEN naming the stand-in (unless env says
    # otherwise) and SSL_CERT_FILE trusting it.
    auth: bool = True
    # Files made in HOME before the first step: {relative path: (text, mode)}.
    files: dict = field(default_factory=dict)
    # Working folder, relative to HOME (made if missing).
    cwd: str = ""
    collect: tuple = ()
    # The manual page instead of a run: see run_manpage.
    manpage: bool = False


def one(name, args, **kw) -> Invocation:
    step_keys = {f.name for f in dataclasses.fields(Step)} - {"args"}
    step = Step(args, **{k: kw.pop(k) for k in list(kw) if k in step_keys})
    return Invocation(name, [step], **kw)


def both(name, args, **kw) -> list:
    """The run with errors as text, and with --error-format json."""
    return [one(f"{name}/text", args, **kw), one(f"{name}/json", JSON_ERRORS + list(args), **kw)]


# What the binaries say about themselves ------------------------------------------


@dataclass
class Flag:
    name: str
    short: str
    kind: str  # "string", "int", "duration", "" (a switch)
    usage: str

    def values(self) -> list:
        """The fixed values the help text lists ("Output format: a|b|c",
        "(high|low)")."""
        m = re.search(r"(?:format: |\()([\w-]+(?:\|[\w-]+)+)", self.usage)
        return m.group(1).split("|") if m else []


@dataclass
class Discovery:
    """What one binary (or, merged, either of two) says it has."""

    # Command paths below the root ("query", "completion bash"), in order.
    commands: list = field(default_factory=list)
    flags: dict = field(default_factory=dict)  # path -> [Flag] (own flags only)
    runnable: set = field(default_factory=set)
    schema_targets: list = field(default_factory=list)
    tools: list = field(default_factory=list)
    # The output formats `schema <target>` lists, by target.
    schema_outputs: dict = field(default_factory=dict)
    # The output formats a command accepts, listed or not, by command.
    accepted_outputs: dict = field(default_factory=dict)

    def output_formats(self, path: str) -> list:
        """What --help lists for --output, then what `schema` adds, then the
        names the command accepts without listing them."""
        flag = next((f for f in self.flags.get(path, []) if f.name == "output"), None)
        formats = flag.values() if flag else []
        for more in (self.schema_outputs.get(path, []), self.accepted_outputs.get(path, [])):
            formats += [f for f in more if f not in formats]
        return formats

    def merge(self, other: "Discovery") -> None:
        for c in other.commands:
            if c not in self.commands:
                self.commands.append(c)
        for path, flags in other.flags.items():
            mine = self.flags.setdefault(path, [])
            for f in flags:
                if all(f.name != g.name for g in mine):
                    mine.append(f)
        self.runnable |= other.runnable
        for t in other.schema_targets:
            if t not in self.schema_targets:
                self.schema_targets.append(t)
        for t in other.tools:
            if t not in self.tools:
                self.tools.append(t)
        for target, formats in other.schema_outputs.items():
            mine = self.schema_outputs.setdefault(target, [])
            mine += [f for f in formats if f not in mine]
        for path, formats in other.accepted_outputs.items():
            mine = self.accepted_outputs.setdefault(path, [])
            mine += [f for f in formats if f not in mine]


FLAG_LINE = re.compile(r"^\s+(?:-(\w), )?--([\w-]+)(?: (\w+))?\s{2,}(.*)$")


def parse_help(text: str):
    """The subcommands and own options a help text lists, and whether the
    command runs (its usage names it without "[command]" only)."""
    commands, flags, section = [], [], ""
    runnable = False
    for line in text.splitlines():
        if line and not line.startswith(" "):
            section = line.rstrip(":")
            continue
        if section == "Available Commands":
            words = line.split()
            if words:
                commands.append(words[0])
        elif section == "Flags":
            m = FLAG_LINE.match(line)
            if m:
                flags.append(Flag(m.group(2), m.group(1) or "", m.group(3) or "", m.group(4)))
        elif section == "Usage" and line.strip() and "[command]" not in line:
            runnable = True
    return commands, flags, runnable


def simple_run(binary: str, args: list, stdin: bytes = b"", env=None, stderr=False) -> bytes:
    home = tempfile.mkdtemp(prefix="sedgeway-compare-")
    try:
        p = subprocess.run([binary] + args, input=stdin, capture_output=True, timeout=STEP_TIMEOUT,
                           env=harness.clean_env(home, {**BASE_ENV, **(env or {})}), cwd=home)
        return p.stderr if stderr else p.stdout
    finally:
        shutil.rmtree(home, ignore_errors=True)


def discover(binary: str) -> Discovery:
    d = Discovery()
    pending = [[]]
    while pending:
        path = pending.pop(0)
        commands, flags, runnable = parse_help(simple_run(binary, path + ["--help"]).decode("utf-8", "replace"))
        key = " ".join(path)
        d.flags[key] = flags
        if runnable:
            d.runnable.add(key)
        for c in commands:
            if c != "help" or not path:
                d.commands.append(" ".join(path + [c]))
                if c != "help":
                    pending.append(path + [c])
    try:
        d.schema_targets = [t["name"] for t in json.loads(simple_run(binary, ["schema"]))]
    except (ValueError, TypeError, KeyError):
        pass
    for target in d.schema_targets:
        try:
            flags = json.loads(simple_run(binary, ["schema", target]))["flags"]
            d.schema_outputs[target] = next((f.get("enum", []) for f in flags if f["name"] == "output"), [])
        except (ValueError, TypeError, KeyError):
            pass
    # What a command accepts beyond what it lists: the error for a name it
    # does not accept names them all (checked before anything is sent).
    for path, args in list(COMMAND_RUNS.items()) + [("tail", ["tail"])]:
        text = simple_run(binary, args + ["--output", "?"], env={"SCALYR_TOKEN": "t"}, stderr=True)
        m = re.search(rb"valid formats: ([\w, -]+)", text)
        if m:
            d.accepted_outputs[path] = m.group(1).decode().split(", ")
    lines = [json.dumps({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": MCP_INIT}),
             json.dumps({"jsonrpc": "2.0", "id": 2, "method": "tools/list"})]
    for line in simple_run(binary, ["mcp"], ("\n".join(lines) + "\n").encode()).splitlines():
        try:
            message = json.loads(line)
            if message.get("id") == 2:
                d.tools = [t["name"] for t in message["result"]["tools"]]
        except (ValueError, TypeError, KeyError, AttributeError):
            pass
    return d


# The list ----------------------------------------------------------------------------

MCP_INIT = {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "compare", "version": "1"}}

# A run of each query command that the sample stand-in answers with data.
COMMAND_RUNS = {
    "query": ["query", "--count", "6"] + RANGE,
    "power-query": ["power-query", "status >= 200 | group count() by method, status"] + RANGE,
    "numeric-query": ["numeric-query", "status == 200", "--function", "mean(latencyMs)", "--buckets", "6"] + RANGE,
    "facet-query": ["facet-query", "", "uriPath"] + RANGE,
    "timeseries-query": ["timeseries-query", "", "--function", "count", "--buckets", "6"] + RANGE,
}
# Arguments of each MCP tool that the sample stand-in answers with data.
TOOL_ARGUMENTS = {
    "query": {"count": 4, "start": START, "end": END},
    "power_query": {"query": "status >= 200 | group count() by method", "start": START, "end": END},
    "numeric_query": {"function": "mean(latencyMs)", "buckets": 4, "start": START, "end": END},
    "facet_query": {"filter": "", "field": "uriPath", "start": START, "end": END},
    "timeseries_query": {"function": "count", "buckets": 4, "start": START, "end": END},
}
MCP_EVENT = {"timestamp": "1797325200000000000", "severity": 3, "message": "m", "attributes": {"k": "v"}}


def docs_invocations(d: Discovery) -> list:
    out = [one("version/--version", ["--version"], service="none"),
           one("version/-v", ["-v"], service="none"),
           one("root/no-arguments", [], service="none"),
           one("help/sedgeway/--help", ["--help"], service="none"),
           one("help/sedgeway/-h", ["-h"], service="none"),
           one("help/sedgeway/help", ["help"], service="none"),
           one("help/unknown-topic", ["help", "no-such-command"], service="none"),
           # Help on a terminal: the same text, or the pager's, never colour.
           one("help/sedgeway/--help@tty", ["--help"], service="none", tty=True)]
    for path in d.commands:
        words = path.split()
        label = "/".join(words)
        out += [one(f"help/{label}/--help", words + ["--help"], service="none"),
                one(f"help/{label}/-h", words + ["-h"], service="none"),
                one(f"help/{label}/help", ["help"] + words, service="none")]
    out += [one("schema/list", ["schema"], service="none"),
            one("schema/list--pretty", ["schema", "--pretty"], service="none")]
    out += both("schema/unknown-target", ["schema", "no-such-target"], service="none")
    for target in d.schema_targets:
        out += [one(f"schema/{target}", ["schema", target], service="none"),
                one(f"schema/{target}--pretty", ["schema", target, "--pretty"], service="none")]
    out.append(one("context", ["context"], service="none"))
    for path in d.commands:
        words = path.split()
        if len(words) == 2 and words[0] == "completion":
            out.append(one(f"completion/{words[1]}", words, service="none"))
            if any(f.name == "no-descriptions" for f in d.flags.get(path, [])):
                out.append(one(f"completion/{words[1]}--no-descriptions", words + ["--no-descriptions"],
                               service="none"))
    out += both("completion/unknown-shell", ["completion", "tcsh"], service="none")
    # The completion scripts are static: there is no completion request
    # command (cobra's __complete). These pin that down: an unknown command.
    for name, args in (("output", ["query", "--output", ""]), ("priority", ["--priority", ""]),
                       ("function", ["numeric-query", "--function", ""]), ("command", ["qu"])):
        out.append(one(f"completion/__complete-{name}", ["__complete"] + args, service="none"))
    out.append(Invocation("manpage", [], service="none", manpage=True))
    return out


def usage_invocations(d: Discovery) -> list:
    out = []
    cases = [
        ("unknown-command", ["no-such-command"]),
        ("unknown-flag", ["query", "--no-such-flag"]),
        ("unknown-shorthand", ["query", "-z"]),
        ("unknown-root-flag", ["--no-such-flag"]),
        ("flag-needs-argument", ["query", "--start"]),
        ("too-many-arguments-query", ["query", "a", "b"]),
        ("too-many-arguments-facet", ["facet-query", "a", "b", "c"] + RANGE),
        ("too-few-arguments-facet", ["facet-query", "a"] + RANGE),
        ("too-many-arguments-power", ["power-query", "a", "b"] + RANGE),
        ("missing-required-start", ["numeric-query"]),
        ("empty-required-start", ["numeric-query", "--start", ""]),
        ("context-takes-no-arguments", ["context", "x"]),
        ("mcp-takes-no-arguments", ["mcp", "x"]),
        ("schema-too-many", ["schema", "query", "tail"]),
        ("bool-flag-with-bad-value", ["query", "--all=maybe"]),
        ("continue-and-cursor", ["query", "--all", "--continue", "T", "--cursor", "c"]),
        ("continue-and-parallel", ["query", "--all", "--continue", "T", "--parallel", "2"] + RANGE),
        ("continue-empty", ["query", "--continue", ""]),
        ("parallel-and-mode-tail", ["query", "--all", "--parallel", "2", "--mode", "tail"] + RANGE),
        ("all-mode-tail-without-start", ["query", "--all", "--mode", "tail"]),
        ("refused-cursor-one-shot", ["numeric-query", "--cursor", "c"] + RANGE),
    ]
    for name, args in cases:
        out += both(f"errors/usage/{name}", args)
    # From the help texts: each option that takes a number or a duration
    # given a word, each option that lists its values given another one. The
    # global options once, on query.
    for path in sorted(d.runnable):
        words = path.split()
        if not words or words[0] in ("completion", "help"):
            continue
        flags = d.flags.get(path, []) + (d.flags.get("", []) if path == "query" else [])
        for f in flags:
            if f.name in ("help", "version"):
                continue
            base = COMMAND_RUNS.get(path, words)
            if f.kind in ("int", "duration"):
                out += both(f"errors/flag-value/{path}/--{f.name}", base + [f"--{f.name}", "abc"])
            elif f.values():
                out += both(f"errors/flag-value/{path}/--{f.name}", base + [f"--{f.name}", "bogus"])
    return out


def validation_invocations() -> list:
    cases = [
        ("count-0", ["query", "--count", "0"]),
        ("count-5001", ["query", "--count", "5001"]),
        ("facet-count-0", ["facet-query", "x", "f", "--count", "0"] + RANGE),
        ("facet-count-1001", ["facet-query", "x", "f", "--count", "1001"] + RANGE),
        ("buckets-0", ["numeric-query", "--buckets", "0"] + RANGE),
        ("buckets-5001", ["timeseries-query", "--buckets", "5001"] + RANGE),
        ("tail-lines-0", ["tail", "--lines", "0"]),
        ("tail-lines-10001", ["tail", "-n", "10001"]),
        ("bad-start", ["query", "--start", "yesterday-ish"]),
        ("bad-end", ["numeric-query", "--start", "1h", "--end", "25:61"]),
        ("start-too-far-back", ["numeric-query", "--start", "99999999d", "--output", "chart"]),
        ("bad-priority", ["query", "--priority", "urgent"]),
        ("bad-log-level", ["query", "--log-level", "loud"]),
        ("bad-output", ["query", "--output", "xml"]),
        ("chart-not-for-query", ["query", "--output", "chart"]),
        ("bad-mode", ["query", "--mode", "sideways"]),
        ("bad-columns", ["query", "--columns", "a,,b"]),
        ("bad-fields", ["query", "--fields", "a b", "--output", "json"]),
        ("long-filter", ["query", "x" * 10001]),
        ("control-char-filter", ["query", "a\x01b"]),
        ("control-char-power-query", ["power-query", "a\x1bb"] + RANGE),
        ("max-events-without-all", ["query", "--max-events", "5"]),
        ("cursor-without-all", ["query", "--cursor", "c"]),
        ("parallel-without-all", ["query", "--parallel", "2"]),
        ("max-events-0", ["query", "--all", "--max-events", "0"]),
        ("parallel-0", ["query", "--all", "--parallel", "0"] + RANGE),
        ("parallel-17", ["query", "--all", "--parallel", "17"] + RANGE),
        ("parallel-without-start", ["query", "--all", "--parallel", "4"]),
    ]
    out = []
    for name, args in cases:
        out += both(f"errors/validation/{name}", args)
    return out


def settings_file(text: str, mode: int = 0o600, where: str = ".config/sedgeway/sedgeway.yaml") -> dict:
    return {where: (text, mode)}


def environment_invocations() -> list:
    """Configuration, authentication, network, service, answer, deadline and
    output errors."""
    out = []
    for name, server in (("scheme", "ftp://127.0.0.1"), ("credentials", "https://user:secret@127.0.0.1"),
                         ("query-part", "https://127.0.0.1/?a=b"), ("fragment", "https://127.0.0.1/#top"),
                         ("not-a-url", "http://[::1")):
        out += both(f"errors/config/server-{name}", ["query", "x", "--server", server])
    no_auth = dict(auth=False)
    out += both("errors/config/settings-unmarshal", ["query", "x"], **no_auth,
                files=settings_file("verbose: perhaps\npriority: [1, 2]\ntoken: [secret]\n"))
    out += both("errors/config/settings-working-folder-server", ["query", "x"], cwd="project",
                env={"SCALYR_SERVER": None},
                files=settings_file("server: https://elsewhere.example\n", where="project/sedgeway.yaml"))
    out += both("errors/config/settings-writable-by-all", ["query", "x"], **no_auth,
                files=settings_file("token: from-file\nserver: {server}\n", mode=0o666))
    out += both("errors/config/settings-too-deep", ["query", "x", "--log-level", "debug", "--count", "1"] + RANGE,
                **no_auth, env={"SCALYR_SERVER": "{server}"},
                files=settings_file("token: t\nx: " + "[" * 12 + "]" * 12 + "\n"))
    out.append(one("settings/token-and-server-from-file", ["query", "--count", "2", "--output", "compact"] + RANGE,
                   **no_auth, files=settings_file("token: from-file\nserver: {server}\npriority: low\n")))
    out += both("errors/auth/no-token", ["query", "x"], env={"SCALYR_TOKEN": None})
    # Errors on a terminal: the log line as a terminal gets it.
    out.append(one("errors/auth/no-token@stderr-tty", ["query", "x"], env={"SCALYR_TOKEN": None}, stderr_tty="own"))
    out.append(one("errors/usage/unknown-flag@stderr-tty", ["query", "--no-such-flag"], stderr_tty="own"))
    out.append(one("errors/api/bad-filter@tty", ["query", "a OR b"], tty=True, stderr_tty="shared"))
    out += both("errors/auth/refused-token", ["query", "x"], env={"SCALYR_TOKEN": "bad-token"})
    out += both("errors/auth/no-token-facet", ["facet-query", "x", "f"] + RANGE, env={"SCALYR_TOKEN": None})
    out += both("errors/network/closed-port", ["query", "x"], env={"SCALYR_SERVER": CLOSED_SERVER})
    out += both("errors/network/closed-port-tail", ["tail"], env={"SCALYR_SERVER": CLOSED_SERVER})
    out += both("errors/network/untrusted-certificate", ["query", "x"], env={"SSL_CERT_FILE": None})
    out += both("errors/network/503-every-attempt", ["query", "x"], service="own",
                answers=lambda: [Answer(status=503, body=b"busy", times=4)])
    out += both("errors/network/reset-every-attempt", ["query", "x"], service="own",
                answers=lambda: [Answer(reset="before", times=4)])
    out += both("errors/api/bad-filter", ["query", "a OR b"])
    out += both("errors/api/bad-function", ["numeric-query", "--function", "median(x)"] + RANGE)
    out += both("errors/api/bad-power-query", ["power-query", "x | sort y"] + RANGE)
    out += both("errors/api/facet-without-field", ["facet-query", "x", ""] + RANGE)
    out += both("errors/api/status-error-in-200", ["query", "x"], service="own",
                answers=lambda: [json_answer({"status": "error/server/backend", "message": "shard <3> down"})])
    out += both("errors/api/404", ["timeseries-query"] + RANGE, service="own",
                answers=lambda: [json_answer({"status": "error/client/notFound", "message": "no such thing"},
                                             path="/api/timeseriesQuery", status=404)])
    out += both("errors/parse/not-json", ["query", "x"], service="own",
                answers=lambda: [Answer(status=200, headers=[("Content-Type", "application/json")],
                                        body=b"{not json")])
    out += both("errors/parse/wrong-shape", ["facet-query", "x", "f"] + RANGE, service="own",
                answers=lambda: [json_answer({"status": "success", "values": "many"}, path="/api/facetQuery")])
    out += both("errors/parse/html", ["power-query", "q"] + RANGE, service="own",
                answers=lambda: [Answer(path="/api/powerQuery", headers=[("Content-Type", "text/html")],
                                        body=b"<html>a login page</html>")])
    out += both("errors/network/502-html", ["power-query", "q"] + RANGE, service="own",
                answers=lambda: [Answer(path="/api/powerQuery", status=502, headers=[("Content-Type", "text/html")],
                                        body=b"<html>bad gateway</html>", times=4)])
    out += both("errors/context/timeout", ["--timeout", "300ms", "query", "x"], service="own",
                own_sample=True, standin={"page_latency": 3.0})
    out += both("errors/context/timeout-all", ["--timeout", "300ms", "query", "--all"] + RANGE, service="own",
                own_sample=True, standin={"page_latency": 3.0})
    for name, args in (("query", ["query", "--count", "3"] + RANGE),
                       ("query-all", ["query", "--all", "--count", "3"] + RANGE),
                       ("facet-chart", ["facet-query", "", "uriPath", "--output", "chart"] + RANGE),
                       ("schema", ["schema"]), ("help", ["--help"]), ("context", ["context"])):
        out += both(f"errors/resource/stdout-full-{name}", args, stdout_path="/dev/full")
    out += both("errors/resource/cursor-folder-missing",
                ["query", "--all", "--count", "3", "--cursor", "no-such-folder/c"] + RANGE)
    # A file of one line is a token alone (as older versions wrote), sent
    # as it is; the stand-in refuses it.
    out += both("errors/cursor/token-only-file", ["query", "--all", "--cursor", "c"] + RANGE,
                files={"c": ("hello\n", 0o600)})
    out += both("errors/cursor/not-a-cursor-file", ["query", "--all", "--cursor", "c"] + RANGE,
                files={"c": ("hello\nworld\n", 0o600)})
    cursor = ("sw2-x\nsedgeway-cursor=1\ntoken-encoding=plain\ncommand=query\nserver={server}\nfilter=\n"
              f"start={START}\nend={END}\nmode=\ncolumns=\nfinished=no\n")
    out += both("errors/cursor/other-query", ["query", "--all", "--cursor", "c", "other"] + RANGE,
                files={"c": (cursor, 0o600)})
    out += both("errors/cursor/other-server", ["query", "--all", "--cursor", "c"] + RANGE,
                files={"c": (cursor.replace("{server}", "https://elsewhere.example"), 0o600)})
    out += both("errors/cursor/parallel-from-serial", ["query", "--all", "--parallel", "2", "--cursor", "c"] + RANGE,
                files={"c": (cursor, 0o600)})
    return out


def output_invocations(d: Discovery) -> list:
    out = []
    for path in [p for p in d.commands if p in COMMAND_RUNS]:
        args = COMMAND_RUNS[path]
        formats = d.output_formats(path)
        out.append(one(f"output/{path}/default", args))
        out.append(one(f"output/{path}/default@tty", args, tty=True))
        out.append(one(f"output/{path}/empty-name", args + ["--output", ""]))
        for fmt in formats:
            out.append(one(f"output/{path}/{fmt}", args + ["--output", fmt]))
            if fmt in ("chart", "table"):
                out.append(one(f"output/{path}/{fmt}@40-columns", args + ["--output", fmt], env={"COLUMNS": "40"}))
                out.append(one(f"output/{path}/{fmt}@ascii", args + ["--output", fmt], env={"LANG": "C"}))
                out.append(one(f"output/{path}/{fmt}@tty", args + ["--output", fmt], tty=True))
                out.append(one(f"output/{path}/{fmt}@tty-no-color", args + ["--output", fmt], tty=True,
                               env={"NO_COLOR": "1"}))
    q = COMMAND_RUNS["query"]
    out += [
        one("output/query/columns-csv", q + ["--columns", "status,uriPath,message", "--output", "csv"]),
        one("output/query/columns-singleline", q + ["--columns", "status,message", "--output", "singleline"]),
        one("output/query/fields-json", q + ["--fields", "timestamp,message,severity", "--output", "json"]),
        one("output/query/fields-ignored-warning", q + ["--fields", "message", "--output", "compact"]),
        one("output/query/mode-tail", q + ["--mode", "tail", "--output", "compact"]),
        one("output/query/filter", ["query", "status == 404", "--count", "3", "--output", "json"] + RANGE),
        one("output/query/no-events", ["query", "no-such-word-anywhere", "--output", "multiline"] + RANGE),
        one("output/query/priority-low", q + ["--priority", "low", "--output", "compact"]),
        one("output/query/verbose", q + ["--verbose", "--output", "compact"]),
        one("output/query/debug-log", ["query", "--count", "1", "--log-level", "debug"] + RANGE),
        one("output/query/verbose-debug-log", ["query", "--count", "2", "--verbose", "--log-level", "debug"] + RANGE),
        one("output/facet-query/verbose-debug-log", ["facet-query", "", "method", "--verbose", "--log-level",
                                                     "debug"] + RANGE),
        one("output/query/pager@tty", q + ["--pager"], tty=True, env={"PAGER": "cat"}),
        Invocation("output/query/continue", [
            Step(["query", "--count", "3", "--output", "json"] + RANGE),
            Step(lambda done: ["query", "--count", "3", "--output", "json", "--continue",
                               json.loads(done[0].stdout).get("continuationToken", "")] + RANGE)]),
        one("output/power-query/columns-limit", ["power-query", "status >= 500 | columns uriPath, status | limit 3",
                                                 "--output", "table"] + RANGE),
        one("output/power-query/empty", ["power-query", "no-such-word | group count() by method",
                                         "--output", "table"] + RANGE),
        one("output/facet-query/count-2", ["facet-query", "", "method", "--count", "2", "--output", "table"] + RANGE),
        one("output/numeric-query/rate-chart", ["numeric-query", "--function", "rate", "--buckets", "30",
                                                "--output", "chart"] + RANGE),
        one("output/timeseries-query/summaries", COMMAND_RUNS["timeseries-query"] + [
            "--only-use-summaries", "--no-create-summaries", "--output", "json"]),
        one("output/facet-query/chart-empty", ["facet-query", "no-such-word", "uriPath", "--output", "chart"] + RANGE),
        # Scripted answers: shapes the sample data does not have.
        one("output/numeric-query/nulls-and-extremes", ["numeric-query", "--output", "chart"] + RANGE, service="own",
            answers=lambda: [json_answer({"status": "success", "values": [1e21, None, -3.5, 0, 2.25e-7, None]},
                                         path="/api/numericQuery")]),
        one("output/numeric-query/nulls-csv", ["numeric-query", "--output", "csv"] + RANGE, service="own",
            answers=lambda: [json_answer({"status": "success", "values": [1e21, None, -3.5, 0, 2.25e-7]},
                                         path="/api/numericQuery")]),
        one("output/query/odd-events", ["query", "--output", "multiline"], service="own",
            answers=lambda: [events_answer(
                {"timestamp": "1797325200000000000", "severity": 6, "message": "tab\there\nnewline \u00e9 <&>",
                 "thread": "t", "attributes": {"n": 1e6, "b": True, "z": None, "l": [1, "x"], "o": {"a": 1}}},
                {"timestamp": "not a time", "message": ""}, {"severity": 9})]),
    ]
    # tail: the sample's first answer, then a stand-in that stalls; the run
    # is interrupted once the stall has begun, after its output is out.
    for fmt in ["default", "empty-name"] + d.output_formats("tail"):
        extra = {"default": [], "empty-name": ["--output", ""]}.get(fmt, ["--output", fmt])
        out.append(tail_run(f"output/tail/{fmt}", ["tail", "-n", "4"] + extra))
    out.append(tail_run("output/tail/default@tty", ["tail", "-n", "3"], tty=True))
    out.append(tail_run("output/tail/filter-cursor", ["tail", "-n", "2", "status == 200", "--cursor", "c",
                                                      "--output", "compact"], collect=("c",)))
    out += [tail_run(f"errors/tail/first-request-fails/{kind}", ["tail"] + extra, first=Answer(
        status=400, headers=[("Content-Type", "application/json")],
        body=b'{"status":"error/client/badParam","message":"bad filter"}')) for kind, extra in
        (("text", []), ("json", JSON_ERRORS))]
    return out


def tail_run(name, args, tty=False, collect=(), first=None) -> Invocation:
    def answers():
        return [first or Answer(sample=True), Answer(stall=True, stall_limit=STEP_TIMEOUT)]

    def signals(server):
        return (Signal(sig=signal.SIGINT, when=lambda: len(server.requests()) >= 2, after=0.5),)

    return Invocation(name, [Step(args, tty=tty, signals=None if first else signals)], service="own",
                      own_sample=True, answers=answers, collect=collect)


def paging_invocations(d: Discovery) -> list:
    out = []
    base = ["query", "--all", "--count", "5", "--output", "compact"] + RANGE
    # Every other name query accepts, in one run each.
    for fmt in [f for f in d.output_formats("query") if f not in ("compact", "json", "csv")] + [""]:
        out.append(one(f"paging/all-{fmt or 'empty-name'}", base + ["--output", fmt]))
    for label, extra in (("", []), ("-parallel-4", ["--parallel", "4"])):
        out.append(one(f"paging/all{label}", base + extra))
        out.append(one(f"paging/all{label}-json", base + extra + ["--output", "json"]))
        out.append(one(f"paging/all{label}-max-events", base + extra + ["--max-events", "12"]))
        # Stopped part way, resumed to the end, then run once more.
        out.append(Invocation(f"paging/all{label}-cursor-resumed", [
            Step(base + extra + ["--cursor", "c", "--max-events", "7"]),
            Step(base + extra + ["--cursor", "c", "--max-events", "9"]),
            Step(base + extra + ["--cursor", "c"]),
            Step(base + extra + ["--cursor", "c"]),
        ], collect=("c",)))
    out.append(one("paging/all-mode-tail", base + ["--mode", "tail", "--max-events", "11"]))
    out.append(one("paging/all-parallel-16-csv", base + ["--parallel", "16", "--output", "csv",
                                                        "--columns", "status,message"]))
    # The progress line on a terminal of standard error's own, and on the
    # terminal standard output shows on.
    for label, extra in (("", []), ("-parallel-4", ["--parallel", "4"])):
        out.append(one(f"paging/all{label}@stderr-tty", base + extra, stderr_tty="own"))
        out.append(one(f"paging/all{label}@tty", base + extra, tty=True, stderr_tty="shared"))
    # A page that fails part way: what was printed stays, the cursor keeps
    # its place.
    for kind, extra in (("text", []), ("json", JSON_ERRORS)):
        out.append(Invocation(f"paging/all-cursor-fails-part-way/{kind}", [
            Step(extra + base + ["--cursor", "c"])], service="own", own_sample=True, collect=("c",),
            answers=lambda: [Answer(sample=True, times=2), Answer(status=400, headers=[
                ("Content-Type", "application/json")], body=b'{"status":"error/client/badParam","message":"no"}')]))
    return out


def mcp_invocations(d: Discovery) -> list:
    def session(name, *messages, service="sample", answers=list, env=None):
        """One `sedgeway mcp` run: initialize, then `messages` (a dict is a
        request and gets an id; bytes go as they are), all on standard input
        at once, then its end. The server answers all but tool calls at
        once, in order, and tool calls each on a thread of their own: so at
        most one tool call per session, for answers in a fixed order."""
        lines = [json.dumps({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": MCP_INIT}).encode(),
                 json.dumps({"jsonrpc": "2.0", "method": "notifications/initialized"}).encode()]
        for i, m in enumerate(messages):
            request = dict({"jsonrpc": "2.0", "id": 10 + i}, **m) if isinstance(m, dict) else None
            lines.append(json.dumps(request).encode() if request else m)
        return one(f"mcp/{name}", ["mcp"], stdin=b"\n".join(lines) + b"\n", service=service, answers=answers,
                   env=env or {})

    def call(tool, arguments):
        return {"method": "tools/call", "params": {"name": tool, "arguments": arguments}}

    out = [session("initialize-only"),
           session("tools-list", {"method": "tools/list"}),
           session("resources", {"method": "resources/list"},
                   {"method": "resources/read", "params": {"uri": "sedgeway://context"}},
                   {"method": "resources/read", "params": {"uri": "file:///etc/passwd"}}),
           session("ping-and-unknown", {"method": "ping"}, {"method": "no/such"}),
           session("malformed", b'{"jsonrpc":"2.0","id":1,"method":', b"42",
                   json.dumps([{"jsonrpc": "2.0", "id": 3, "method": "ping"}]).encode()),
           session("refused-unknown-tool", call("tail", {})),
           session("refused-call-without-name", {"method": "tools/call", "params": {}}),
           session("error-validation", call("query", {"count": 0})),
           session("error-unknown-argument", call("query", {"output": "csv"})),
           session("error-service", call("query", {"filter": "a OR b"})),
           session("error-no-token", call("query", {}), env={"SCALYR_TOKEN": None}),
           session("error-too-large", call("query", {"count": 1, "max_events": 4}), service="own",
                   answers=lambda: [events_answer(dict(MCP_EVENT, message=f"{i}" + "x" * (12 << 20)),
                                                  token=f"T{i}") for i in range(4)]),
           session("query-continuation", call("query", {"count": 2, "continuation_token": "T1"}), service="own",
                   answers=lambda: [events_answer(MCP_EVENT, MCP_EVENT, token="T2")])]
    for tool in d.tools:
        out.append(session(f"call/{tool}", call(tool, TOOL_ARGUMENTS.get(tool, {}))))
    return out


def all_invocations(d: Discovery) -> list:
    found = (docs_invocations(d) + usage_invocations(d) + validation_invocations() + environment_invocations()
             + output_invocations(d) + paging_invocations(d) + mcp_invocations(d))
    names = set()
    for inv in found:
        if inv.name in names:
            raise SystemExit(f"compare.py: two invocations are called {inv.name}")
        names.add(inv.name)
    return found


# Running -------------------------------------------------------------------------------

# harness.run takes the binary from SEDGEWAY_BIN; here every thread runs one
# of two binaries, so its command comes from the thread instead.
_thread = threading.local()
harness.command = lambda: [_thread.binary]


@dataclass
class Outcome:
    """What a run of one invocation left: named byte outputs, normalised."""

    outputs: list  # [(label, bytes)]
    note: str = ""  # why it was skipped


class Normaliser:
    """Replaces what differs from run to run with placeholders."""

    TIME_FIELD = re.compile(rb'time="\d{4}-\d\d-\d\d \d\d:\d\d:\d\d"')
    # curl's "Failed to connect ... after 0 ms".
    MILLIS = re.compile(rb"after \d+ ms")
    # The seconds of the progress line ("3 pages, 12 events, 0.4s").
    PROGRESS = re.compile(rb"(events?), \d+\.\ds")

    def __init__(self):
        self.replacements = []  # (bytes, bytes), longest first

    def add(self, text: str, placeholder: str) -> None:
        if text:
            self.replacements.append((text.encode(), placeholder.encode()))
            self.replacements.sort(key=lambda r: -len(r[0]))

    def add_server(self, url: str, port: int) -> None:
        self.add(url, "{server}")
        for form in (f"127.0.0.1:{port}", f"localhost:{port}", f"port {port}"):
            self.add(form, form.replace(str(port), "{port}"))

    def __call__(self, data: bytes) -> bytes:
        for text, placeholder in self.replacements:
            data = data.replace(text, placeholder)
        data = self.TIME_FIELD.sub(b'time="{time}"', data)
        data = self.MILLIS.sub(b"after {n} ms", data)
        return self.PROGRESS.sub(rb"\1, {t}s", data)


class Runner:
    def __init__(self, sample):
        self.sample = sample
        self.pki = harness.shared_pki()

    def run(self, inv: Invocation, binary: str, gen_manpage: str, man_file: str) -> Outcome:
        if inv.manpage:
            return self.run_manpage(gen_manpage, man_file)
        _thread.binary = binary
        home = tempfile.mkdtemp(prefix="sedgeway-compare-")
        norm = Normaliser()
        norm.add(home, "{home}")
        norm.add(os.path.realpath(home), "{home}")
        norm.add(os.path.dirname(self.pki.ca), "{pki}")
        server = None
        try:
            if inv.service == "own":
                opts = dict(inv.standin)
                server = harness.start_standin(sample_mode=inv.own_sample, now_ns=NOW_NS, **opts)
                server.enqueue(*inv.answers())
            elif inv.service == "sample":
                server = self.sample
            url = server.url if server else ""
            if server:
                norm.add_server(server.url, server.port)
            for rel, (text, mode) in inv.files.items():
                path = os.path.join(home, rel)
                os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text.replace("{server}", url))
                os.chmod(path, mode)
            cwd = os.path.join(home, inv.cwd)
            os.makedirs(cwd, exist_ok=True)
            outputs, done = [], []
            for i, step in enumerate(inv.steps):
                prefix = f"step {i + 1} " if len(inv.steps) > 1 else ""
                env = dict(BASE_ENV)
                if server:
                    if inv.auth:
                        env.update({"SCALYR_SERVER": url, "SCALYR_TOKEN": TOKEN})
                    env.update(harness.trust_env(server))
                env.update({k: (v.replace("{server}", url) if isinstance(v, str) else v)
                            for k, v in step.env.items()})
                args = step.args(done) if callable(step.args) else [a.replace("{server}", url) for a in step.args]
                result = self.run_step(step, args, harness.clean_env(home, env), cwd, server)
                done.append(result)
                outputs += [(prefix + "stdout", norm(result.stdout)), (prefix + "stderr", norm(result.stderr)),
                            (prefix + "exit", self.describe_exit(result).encode())]
                for rel in inv.collect:
                    path = os.path.join(home, rel)
                    try:
                        with open(path, "rb") as f:
                            data = norm(f.read())
                    except OSError as e:
                        data = f"(cannot read: {e.strerror})".encode()
                    outputs.append((prefix + "file " + rel, data))
            return Outcome(outputs)
        finally:
            if server is not None and server is not self.sample:
                server.stop()
            shutil.rmtree(home, ignore_errors=True)

    @staticmethod
    def describe_exit(result) -> str:
        if result.timed_out:
            return "timed out\n"
        return f"{result.exit_code}\n"

    @staticmethod
    def run_step(step: Step, args, env, cwd, server):
        if step.stdout_path:
            started = time.monotonic()
            with open(step.stdout_path, "ab") as out:
                try:
                    p = subprocess.run(harness.command() + args, stdout=out, stderr=subprocess.PIPE,
                                       stdin=subprocess.DEVNULL, env=env, cwd=cwd, timeout=step.timeout)
                    return harness.Result(b"", p.stderr, p.returncode, False, time.monotonic() - started, [])
                except subprocess.TimeoutExpired as e:
                    return harness.Result(b"", e.stderr or b"", None, True, time.monotonic() - started, [])
        signals = step.signals(server) if step.signals else ()
        return harness._run(args, env, cwd, step.tty, step.stdin, False, step.timeout, signals, (24, 80),
                            step.stderr_tty)

    @staticmethod
    def run_manpage(gen_manpage: str, man_file: str) -> Outcome:
        if man_file:
            with open(man_file, "rb") as f:
                return Outcome([("manual page", f.read())])
        if not gen_manpage:
            return Outcome([], "no manual page generator (give --before-gen-manpage/--after-gen-manpage "
                               "or --before-man/--after-man)")
        folder = tempfile.mkdtemp(prefix="sedgeway-compare-")
        try:
            page = os.path.join(folder, "sedgeway.1")
            p = subprocess.run([gen_manpage, page, MANPAGE_DATE], capture_output=True, timeout=STEP_TIMEOUT,
                               env=harness.clean_env(folder, BASE_ENV), cwd=folder)
            with open(page, "rb") as f:
                data = f.read()
            return Outcome([("manual page", data), ("generator exit", f"{p.returncode}\n".encode())])
        except OSError as e:
            return Outcome([("manual page", f"(not written: {e.strerror})".encode())])
        finally:
            shutil.rmtree(folder, ignore_errors=True)


# Reporting -----------------------------------------------------------------------------


def readable(data: bytes) -> list:
    """Lines to diff: a JSON document, or JSON Lines, as one value per line
    (texts with line feeds split over lines, JSON inside texts unpacked);
    anything else as it is."""
    text = data.decode("utf-8", "backslashreplace")
    docs = []
    for line in text.splitlines() or [text]:
        try:
            doc = json.loads(line)
        except ValueError:
            doc = None
        if not isinstance(doc, (dict, list)):
            return text.splitlines(keepends=True)
        docs.append(doc)
    lines = []
    for i, doc in enumerate(docs):
        flatten(doc, f"[line {i + 1}]" if len(docs) > 1 else "", lines)
    return [line + "\n" for line in lines]


def flatten(value, path: str, lines: list) -> None:
    if isinstance(value, dict):
        if not value:
            lines.append(f"{path} = {{}}")
        for k, v in value.items():
            flatten(v, f"{path}.{k}", lines)
    elif isinstance(value, list):
        if not value:
            lines.append(f"{path} = []")
        for i, v in enumerate(value):
            flatten(v, f"{path}[{i}]", lines)
    elif isinstance(value, str) and value[:1] in "{[" and value.strip():
        try:
            inner = json.loads(value)
        except ValueError:
            inner = None
        if isinstance(inner, (dict, list)):
            flatten(inner, f"{path}(json)", lines)
        else:
            lines.append(f"{path} = {json.dumps(value, ensure_ascii=False)}")
    elif isinstance(value, str) and "\n" in value:
        lines.append(f"{path} = text:")
        lines.extend("    " + part for part in value.split("\n"))
    else:
        lines.append(f"{path} = {json.dumps(value, ensure_ascii=False)}")


def report(name: str, before: Outcome, after: Outcome, out) -> bool:
    """Prints the differences of one invocation; true when there are any."""
    if before.note or after.note:
        print(f"SKIPPED {name}: {before.note or after.note}", file=out)
        return False
    b, a = dict(before.outputs), dict(after.outputs)
    labels = [label for label, _ in before.outputs] + [l for l, _ in after.outputs if l not in b]
    differs = False
    for label in labels:
        old, new = b.get(label, b"(none)"), a.get(label, b"(none)")
        if old == new:
            continue
        differs = True
        old_lines, new_lines = readable(old), readable(new)
        shown = ""
        if old_lines == new_lines:
            # The readable forms agree: show the bytes, or their
            # representation when even the decoded lines agree.
            shown = " (only the raw bytes differ)"
            old_lines = old.decode("utf-8", "backslashreplace").splitlines(keepends=True)
            new_lines = new.decode("utf-8", "backslashreplace").splitlines(keepends=True)
            if old_lines == new_lines:
                old_lines = [repr(line) + "\n" for line in old.splitlines(keepends=True)]
                new_lines = [repr(line) + "\n" for line in new.splitlines(keepends=True)]
        diff = list(difflib.unified_diff(old_lines, new_lines, f"before: {name} {label}", f"after: {name} {label}",
                                         n=3))
        print(f"DIFFERS {name}: {label}{shown}", file=out)
        for line in diff[:MAX_DIFF_LINES]:
            out.write(line if line.endswith("\n") else line + "\n\\ No newline at end of file\n")
        if len(diff) > MAX_DIFF_LINES:
            print(f"... {len(diff) - MAX_DIFF_LINES} more lines of diff", file=out)
    return differs


# Main ----------------------------------------------------------------------------------


def default_generator(binary: str) -> str:
    """The manual page generator built beside `binary` (build/packaging/)."""
    if not binary:
        return ""
    path = os.path.join(os.path.dirname(os.path.abspath(binary)), "packaging", "sedgeway-gen-manpage")
    return path if os.access(path, os.X_OK) else ""


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--before", required=True, help="the binary from before the change")
    p.add_argument("--after", help="the binary to compare with it (not needed with --list or --show)")
    p.add_argument("--before-gen-manpage", help="manual page generator of the before build "
                   "(default: packaging/sedgeway-gen-manpage beside --before, when there is one)")
    p.add_argument("--after-gen-manpage", help="the same for the after build")
    p.add_argument("--before-man", help="a manual page file to compare instead of generating one")
    p.add_argument("--after-man", help="the same for the after build")
    p.add_argument("-k", dest="patterns", action="append", default=[], metavar="PATTERN",
                   help="run only invocations whose name matches this regular expression (re.search); "
                        "may be repeated (any matches)")
    p.add_argument("--list", action="store_true", help="list the invocations (after -k) and stop")
    p.add_argument("--show", action="store_true",
                   help="run the invocations (after -k) with --before only and print what they printed, "
                        "normalised")
    p.add_argument("-j", "--jobs", type=int, default=8, help="runs at once (default 8)")
    args = p.parse_args(argv)
    if not (args.list or args.show) and not args.after:
        p.error("--after is required unless --list or --show is given")
    if bool(args.before_man) != bool(args.after_man):
        p.error("--before-man and --after-man go together")
    for path in (args.before, args.after):
        if path and not os.access(path, os.X_OK):
            p.error(f"{path} is not an executable")
    if args.jobs < 1:
        p.error("--jobs must be at least 1")
    return args


def main(argv=None) -> int:
    args = parse_args(argv)
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        found = list(pool.map(discover, [b for b in (args.before, args.after) if b]))
    discovery = found[0]
    for other in found[1:]:
        discovery.merge(other)
    invocations = all_invocations(discovery)
    if args.patterns:
        invocations = [i for i in invocations if any(re.search(p, i.name) for p in args.patterns)]
    if args.list:
        for inv in invocations:
            print(inv.name)
        return 0
    if not invocations:
        print("compare.py: no invocation matches", file=sys.stderr)
        return 2

    sides = {
        "before": (args.before, args.before_gen_manpage or default_generator(args.before), args.before_man),
        "after": (args.after, args.after_gen_manpage or default_generator(args.after), args.after_man),
    }
    if args.show:
        del sides["after"]
    elif not args.before_man and bool(sides["before"][1]) != bool(sides["after"][1]):
        # One build has a generator and the other not: no comparison.
        sides = {k: (b, "", m) for k, (b, _, m) in sides.items()}
    sample = harness.start_standin(sample_mode=True, now_ns=NOW_NS)
    runner = Runner(sample)
    results = {}
    try:
        # The slowest runs first, so that they overlap the many short ones.
        order = sorted(invocations, key=lambda i: -(i.service == "own" or len(i.steps) > 1))
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            futures = {pool.submit(runner.run, inv, *sides[side]): (inv.name, side)
                       for inv in order for side in sides}
            for future in concurrent.futures.as_completed(futures):
                results[futures[future]] = future.result()
    finally:
        sample.stop()

    if args.show:
        for inv in invocations:
            outcome = results[(inv.name, "before")]
            print(f"==== {inv.name}" + (f": {outcome.note}" if outcome.note else ""))
            for label, data in outcome.outputs:
                print(f"---- {label}")
                sys.stdout.write(data.decode("utf-8", "backslashreplace"))
                if data and not data.endswith(b"\n"):
                    print("\n(no line feed at the end)")
        return 0
    differing = []
    for inv in invocations:
        if report(inv.name, results[(inv.name, "before")], results[(inv.name, "after")], sys.stdout):
            differing.append(inv.name)
    seconds = time.monotonic() - started
    if differing:
        print(f"\n{len(differing)} of {len(invocations)} invocations differ ({seconds:.1f} s):")
        for name in differing:
            print(f"  {name}")
        return 1
    print(f"no differences in {len(invocations)} invocations ({seconds:.1f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
