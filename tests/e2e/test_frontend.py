"""Black-box tests of the front end: root command, help and version, parser
errors, the start-up hook's error paths, schema, context and the pager."""

from __future__ import annotations

import json
import os
import re
import signal
import subprocess
import unittest

from harness import (
    TEST_TOKEN,
    Case,
    StandinTestCase,
    binary,
    events_answer,
    requires_front_end,
    run,
)

LOG_TIME = r'time="\d{4}-\d\d-\d\d \d\d:\d\d:\d\d"'
AUTH_SUGGESTION = "Please check your API token. You can find API tokens at https://app.scalyr.com/keys"

ROOT_LONG = """Sedgeway is a command-line tool for accessing Scalyr services.
The following commands are currently supported:

- query: Retrieve log data
- power-query: Execute PowerQuery
- numeric-query: Retrieve numeric / graph data
- facet-query: Retrieve common values for a field
- timeseries-query: Retrieve numeric / graph data from a timeseries
- tail: Provide a live 'tail' of a log"""

GLOBAL_FLAG_LINES = """\
      --error-format string   Error output format: text|json (default "text")
      --log-level string      Log level (debug|info|warn|error) (default "info")
      --pager                 Pipe output through $PAGER (default 'less -RF') when stdout is a terminal
      --priority string       Query priority (high|low) (default "high")
      --server string         Scalyr server URL (can also use scalyr_server env var)
      --timeout duration      Request timeout (e.g., 30s, 2m, 1h) (default 30s)
      --token string          API token (can also use scalyr_readlog_token env var)
      --verbose               Enable verbose output
"""

ROOT_HELP = (
    ROOT_LONG
    + """

Usage:
  sedgeway [command]

Available Commands:
  completion       Generate the autocompletion script for the specified shell
  context          Print agent context document for AI/LLM consumption
  facet-query      Retrieve common values for a field
  help             Help about any command
  mcp              Serve the query commands as MCP tools for AI agents (stdio)
  numeric-query    Retrieve numeric / graph data
  power-query      Execute PowerQuery
  query            Retrieve log data
  schema           Print JSON schema for command inputs and outputs
  tail             Provide a live 'tail' of a log
  timeseries-query Retrieve numeric / graph data from a timeseries

Flags:
      --error-format string   Error output format: text|json (default "text")
  -h, --help                  help for sedgeway
      --log-level string      Log level (debug|info|warn|error) (default "info")
      --pager                 Pipe output through $PAGER (default 'less -RF') when stdout is a terminal
      --priority string       Query priority (high|low) (default "high")
      --server string         Scalyr server URL (can also use scalyr_server env var)
      --timeout duration      Request timeout (e.g., 30s, 2m, 1h) (default 30s)
      --token string          API token (can also use scalyr_readlog_token env var)
      --verbose               Enable verbose output
  -v, --version               version for sedgeway

Use "sedgeway [command] --help" for more information about a command.
"""
)

SCHEMA_USAGE = (
    """Usage:
  sedgeway schema [command] [flags]

Flags:
  -h, --help     help for schema
      --pretty   Pretty-print JSON output

Global Flags:
"""
    + GLOBAL_FLAG_LINES
)

CONTEXT_USAGE = (
    """Usage:
  sedgeway context [flags]

Flags:
  -h, --help   help for context

Global Flags:
"""
    + GLOBAL_FLAG_LINES
)

SCHEMA_LISTING = [
    {"name": "query", "description": "Retrieve log data"},
    {"name": "power-query", "description": "Execute PowerQuery"},
    {"name": "numeric-query", "description": "Retrieve numeric/graph data"},
    {"name": "facet-query", "description": "Retrieve common values for a field"},
    {"name": "timeseries-query", "description": "Retrieve timeseries data"},
    {"name": "tail", "description": "Provide a live tail of a log"},
    {"name": "global", "description": "Flags shared by every command (schema target only, not a runnable command)"},
]

SCHEMA_POWER_QUERY = {
    "command": "power-query",
    "read_only": True,
    "args": [{"name": "query", "type": "string", "required": True, "description": "PowerQuery expression"}],
    "flags": [
        {"name": "start", "type": "string", "required": True, "description": "Start time (required)"},
        {"name": "end", "type": "string", "required": False, "description": "End time"},
        {
            "name": "output",
            "type": "string",
            "required": False,
            "default": "csv",
            "enum": ["csv", "json", "json-pretty", "table"],
            "description": "Output format",
        },
    ],
    "examples": ["sedgeway power-query 'severity=\"error\" | group count by serverHost' --start 1h --output json"],
}


def _flag(name, typ, default=None, enum=None, description=""):
    d = {"name": name, "type": typ, "required": False}
    if default is not None:
        d["default"] = default
    if enum:
        d["enum"] = enum
    d["description"] = description
    return d


SCHEMA_GLOBAL = {
    "command": "global",
    "read_only": True,
    "flags": [
        _flag("token", "string", description="API token (or scalyr_readlog_token env var)"),
        _flag("server", "string", "https://app.scalyr.com", description="Scalyr server URL (or scalyr_server env var)"),
        _flag("verbose", "boolean", False, description="Enable verbose output"),
        _flag("priority", "string", "high", ["high", "low"], "Query priority; use 'low' for heavy or background queries"),
        _flag("log-level", "string", "info", ["debug", "info", "warn", "error"], "Log level"),
        _flag("timeout", "string", "30s", description="Request timeout (e.g., 30s, 2m)"),
        _flag("error-format", "string", "text", ["text", "json"], "Error output format"),
        _flag("pager", "boolean", False, description="Pipe output through $PAGER (default 'less -RF') when stdout is a terminal"),
    ],
}

VALID_SCHEMA_TARGETS = "query, power-query, numeric-query, facet-query, timeseries-query, tail, global"

# The sections of the agent context document, in order.
CONTEXT_HEADINGS = [
    "# Sedgeway - Agent Context",
    "## Authentication",
    "## Commands",
    "## Global Flags",
    "## Safety and Cost Guidance",
    "## Flags That Do NOT Exist",
    "## Time Format Reference",
    "## Output Formats",
    "### query command",
    "### power-query, numeric-query, facet-query, timeseries-query",
    "### tail command",
    "## Exit Codes",
    "## Structured Error Output",
    "## TTY Auto-Detection",
    "## Common Workflows",
    "### Investigate an error spike",
    "### Trace a request or correlation ID",
    "### Rank the most common values of a field",
    "### Export a whole time range, and resume it",
    "## Examples",
]


def compact(value) -> str:
    return json.dumps(value, separators=(",", ":")) + "\n"


def go_quote(text: str) -> str:
    """The log format's quoting of a value (ASCII texts with \\n, \\t, quotes)."""
    return json.dumps(text)


def log_line(msg: str, **fields) -> str:
    """A pattern for one error-level log line; only the time varies."""
    line = " level=error msg=" + go_quote(msg) + "".join(f" {k}={v}" for k, v in sorted(fields.items()))
    return LOG_TIME + re.escape(line + "\n")


def whole(*parts: str) -> str:
    return r"\A" + "".join(parts) + r"\Z"


def parser_error(text: str, usage: str) -> str:
    """The parser's error line and the command's usage text (case B)."""
    return re.escape("Error: " + text + "\n" + usage + "\n")


def error_json(kind: str, message: str, code: int, suggestion: str = "") -> dict:
    detail = {"type": kind, "message": message}
    if suggestion:
        detail["suggestion"] = suggestion
    detail["exit_code"] = code
    return {"error": detail}


_usage_cache: dict = {}


def usage_of(command: str) -> str:
    """The usage text of a command, as its help shows it."""
    if command not in _usage_cache:
        out = run([command, "--help"]).out
        _usage_cache[command] = out[out.index("Usage:") :]
    return _usage_cache[command]


def auth_error_text() -> str:
    return "AUTH_ERROR: API token is required\nSuggestion: " + AUTH_SUGGESTION


@requires_front_end
class HelpAndVersionTest(StandinTestCase):
    def test_help_version_and_command_line_errors(self):
        query_usage = usage_of("query")
        schema_help = (
            "Prints JSON schema describing a command's parameters, types, defaults, valid values, and "
            "examples. With no arguments, lists all commands. Pass 'global' for the flags shared by "
            "every command.\n\n" + SCHEMA_USAGE
        )
        context_help = (
            "Prints a structured reference document describing Sedgeway's commands, flags, output "
            "formats, and usage patterns. Useful for AI agents and automation tools.\n\n" + CONTEXT_USAGE
        )
        version = "sedgeway version 0.5.0\n"
        quer = 'unknown command "quer" for "sedgeway"\n\nDid you mean this?\n\tquery\n'
        self.run_cases(
            [
                # No token is needed for any of these: the start-up hook does not run.
                Case("no arguments", [], auth=False, exit=0, stdout=ROOT_HELP, stderr=""),
                Case("--help", ["--help"], auth=False, exit=0, stdout=ROOT_HELP, stderr=""),
                Case("help", ["help"], auth=False, exit=0, stdout=ROOT_HELP, stderr=""),
                Case("--version", ["--version"], auth=False, exit=0, stdout=version, stderr=""),
                Case("-v", ["-v"], auth=False, exit=0, stdout=version, stderr=""),
                Case("schema --help", ["schema", "--help"], auth=False, exit=0, stdout=schema_help, stderr=""),
                Case("help context", ["help", "context"], auth=False, exit=0, stdout=context_help, stderr=""),
                Case(
                    "version exists on the root only",
                    ["query", "--version"],
                    exit=1,
                    stdout="",
                    stderr_re=whole(
                        parser_error("unknown flag: --version", query_usage), log_line("unknown flag: --version")
                    ),
                ),
                Case(
                    "unknown command with a suggestion, even with json errors",
                    ["--error-format", "json", "quer"],
                    exit=1,
                    stdout="",
                    stderr_re=whole(
                        re.escape("Error: " + quer + "\nRun 'sedgeway --help' for usage.\n"), log_line(quer)
                    ),
                ),
                Case(
                    "too many arguments",
                    ["query", "a", "b"],
                    exit=1,
                    stdout="",
                    stderr_re=whole(
                        parser_error("accepts at most 1 arg(s), received 2", query_usage),
                        log_line("accepts at most 1 arg(s), received 2"),
                    ),
                ),
                Case(
                    "the argument check precedes the switch to json errors",
                    ["--error-format", "json", "query", "a", "b"],
                    exit=1,
                    stderr_re=whole(
                        parser_error("accepts at most 1 arg(s), received 2", query_usage),
                        log_line("accepts at most 1 arg(s), received 2"),
                    ),
                ),
                Case(
                    "schema takes at most one target",
                    ["schema", "query", "tail"],
                    auth=False,
                    exit=1,
                    stdout="",
                    stderr_re=whole(
                        parser_error("accepts at most 1 arg(s), received 2", SCHEMA_USAGE),
                        log_line("accepts at most 1 arg(s), received 2"),
                    ),
                ),
                Case(
                    "context takes no arguments",
                    ["context", "extra"],
                    auth=False,
                    exit=1,
                    stdout="",
                    stderr_re=whole(
                        parser_error('unknown command "extra" for "sedgeway context"', CONTEXT_USAGE),
                        log_line('unknown command "extra" for "sedgeway context"'),
                    ),
                ),
            ]
        )

    def test_help_of_a_query_command_lists_the_global_flags(self):
        r = run(["help", "query"])
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertEqual(r.stdout, run(["query", "--help"]).stdout)
        self.assertTrue(
            r.out.startswith(
                "Query allows you to search and filter your logs, or simply retrieve raw log data.\n"
                "The capabilities are similar to the regular log view, though you can retrieve more data at once\n"
                "and have several output format options.\n\nUsage:\n  sedgeway query [filter] [flags]\n\nFlags:\n"
            ),
            r.out,
        )
        self.assertTrue(r.out.endswith("\n\nGlobal Flags:\n" + GLOBAL_FLAG_LINES), r.out)

    def test_completion_needs_no_settings(self):
        r = run(["completion", "bash"], env={"SCALYR_VERBOSE": "maybe"})
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertIn(b"sedgeway", r.stdout)
        self.assertEqual(r.stderr, b"")


@requires_front_end
class StartUpHookTest(StandinTestCase):
    def test_settings_failures(self):
        query_usage = usage_of("query")
        token = {"SCALYR_TOKEN": TEST_TOKEN}
        priority_msg = "VALIDATION_ERROR: priority must be 'high' or 'low'\nSuggestion: Please check the command usage with --help"
        level_msg = "VALIDATION_ERROR: log level must be one of: debug, info, warn, error\nSuggestion: Please check the command usage with --help"
        self.run_cases(
            [
                Case(
                    "missing token, text",
                    ["query", "x"],
                    auth=False,
                    exit=4,
                    stdout="",
                    stderr_re=whole(
                        parser_error(auth_error_text(), query_usage),
                        log_line(auth_error_text(), error_type="AUTH_ERROR", exit_code=4),
                    ),
                    request_count=0,
                ),
                Case(
                    "missing token, json: only the json line",
                    ["--error-format", "json", "query", "x"],
                    auth=False,
                    exit=4,
                    stdout="",
                    stderr=compact(error_json("AUTH_ERROR", "API token is required", 4, AUTH_SUGGESTION)),
                ),
                Case(
                    "only the exact lower-case json switches",
                    ["--error-format", "JSON", "query", "x"],
                    auth=False,
                    exit=4,
                    stderr_re=whole(
                        parser_error(auth_error_text(), query_usage),
                        log_line(auth_error_text(), error_type="AUTH_ERROR", exit_code=4),
                    ),
                ),
                Case(
                    "missing required option, text",
                    ["power-query", "q"],
                    env=token,
                    auth=False,
                    exit=1,
                    stdout="",
                    stderr_re=whole(
                        parser_error('required flag(s) "start" not set', usage_of("power-query")),
                        log_line('required flag(s) "start" not set'),
                    ),
                ),
                Case(
                    "missing required option, json",
                    ["--error-format", "json", "power-query", "q"],
                    env=token,
                    auth=False,
                    exit=1,
                    stderr=compact(error_json("API_ERROR", 'required flag(s) "start" not set', 1)),
                ),
                Case(
                    "priority is case-sensitive",
                    ["--priority", "HIGH", "query", "x"],
                    env=token,
                    auth=False,
                    exit=6,
                    stderr_re=whole(
                        parser_error(priority_msg, query_usage),
                        log_line(priority_msg, error_type="VALIDATION_ERROR", exit_code=6),
                    ),
                ),
                Case(
                    # The threshold is already fatal when the check rejects
                    # the name, so the log line is suppressed.
                    "log level fatal",
                    ["--log-level", "fatal", "query", "x"],
                    env=token,
                    auth=False,
                    exit=6,
                    stdout="",
                    stderr_re=whole(parser_error(level_msg, query_usage)),
                ),
                Case(
                    "log level unknown to the logger is a plain error",
                    ["--error-format", "json", "--log-level", "bogus", "query", "x"],
                    env=token,
                    auth=False,
                    exit=1,
                    stderr=compact(error_json("API_ERROR", 'not a valid log level: "bogus"', 1)),
                ),
                Case(
                    "the settings are not resolved for schema",
                    ["schema", "global"],
                    auth=False,
                    env={"SCALYR_VERBOSE": "maybe", "SCALYR_SERVER": "ftp://x"},
                    exit=0,
                    stdout=compact(SCHEMA_GLOBAL),
                    stderr="",
                ),
            ]
        )

    def test_bad_server_addresses(self):
        def case(server, message, env=None):
            return Case(
                server,
                ["--error-format", "json", "--server", server, "query", "x"],
                auth=False,
                env=env if env is not None else {"SCALYR_TOKEN": TEST_TOKEN},
                exit=5,
                stdout="",
                stderr=compact(error_json("CONFIG_ERROR", message, 5, "Check your configuration file syntax")),
                request_count=0,
            )

        self.run_cases(
            [
                case("ftp://example.com", "server URL must start with http:// or https://"),
                case("HTTPS://example.com", "server URL must start with http:// or https://"),
                case("https://user:secret@example.com", "server URL must not contain embedded credentials"),
                case("https://example.com/?a=1", "server URL must not contain query parameters"),
                case("https://example.com/#part", "server URL must not contain a fragment"),
            ]
        )
        # A missing token is reported before a bad address.
        r = self.run_cli(["--error-format", "json", "--server", "ftp://x", "query", "x"], auth=False)
        self.assertEqual(r.exit_code, 4, r.describe())
        self.assertEqual(r.stderr_json()["error"]["type"], "AUTH_ERROR")


@requires_front_end
class SchemaTest(StandinTestCase):
    def test_schema_output_and_errors(self):
        cause = "Caused by: valid commands: " + VALID_SCHEMA_TARGETS
        usage_text = (
            "USAGE_ERROR: unknown command: context\n"
            "Suggestion: Use --help to see available commands and options\n" + cause
        )
        self.run_cases(
            [
                Case("listing", ["schema"], auth=False, exit=0, stdout=compact(SCHEMA_LISTING), stderr=""),
                Case(
                    "listing, pretty",
                    ["schema", "--pretty"],
                    auth=False,
                    exit=0,
                    stdout=json.dumps(SCHEMA_LISTING, indent=2) + "\n",
                    stderr="",
                ),
                Case("global", ["schema", "global"], auth=False, exit=0, stdout=compact(SCHEMA_GLOBAL)),
                Case(
                    "power-query has no output_keys",
                    ["schema", "power-query"],
                    auth=False,
                    exit=0,
                    stdout=compact(SCHEMA_POWER_QUERY),
                ),
                Case(
                    # A failure of the run operation: only the log line.
                    "unknown target, text",
                    ["schema", "context"],
                    auth=False,
                    exit=2,
                    stdout="",
                    stderr_re=whole(log_line(usage_text, error_type="USAGE_ERROR", exit_code=2)),
                ),
                Case(
                    "unknown target, json",
                    ["--error-format", "json", "schema", "context"],
                    auth=False,
                    exit=2,
                    stdout="",
                    stderr=compact(
                        error_json(
                            "USAGE_ERROR",
                            "unknown command: context",
                            2,
                            "Use --help to see available commands and options",
                        )
                    ),
                ),
                Case(
                    "target names are case-sensitive",
                    ["--error-format", "json", "schema", "Query"],
                    auth=False,
                    exit=2,
                    stderr_json=error_json(
                        "USAGE_ERROR", "unknown command: Query", 2, "Use --help to see available commands and options"
                    ),
                ),
            ]
        )


@requires_front_end
class ContextTest(StandinTestCase):
    def test_document(self):
        r = run(["context"])
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertEqual(r.stderr, b"")
        doc = r.stdout.decode("utf-8")  # valid UTF-8
        self.assertTrue(doc.startswith("# Sedgeway - Agent Context\n\n"), doc[:200])
        self.assertTrue(doc.endswith("```\n") and not doc.endswith("\n\n"), doc[-200:])
        headings, fenced = [], False
        for line in doc.split("\n"):
            if line.startswith("```"):
                fenced = not fenced
            elif not fenced and re.match(r"#{1,3} ", line):
                headings.append(line)
        self.assertEqual(headings, CONTEXT_HEADINGS)
        for fact in (
            "**read-only**",
            "`scalyr_readlog_token`",
            "`scalyr_server`",
            "`https://app.scalyr.com`",
            "| `facet-query <filter> <field>` | Get common values for a field | filter, field (positional) | `--start` |",
            "| `--timeout` | duration | 30s |",
            "| 6 | Validation error (bad input) |",
            '{"error":{"type":"AUTH_ERROR","message":"API token is required","suggestion":"...","exit_code":4}}',
            "—",
            "≤",
            "≥",
        ):
            self.assertIn(fact, doc)
        # The command lines use none of the options that do not exist.
        for line in doc.split("\n"):
            if "sedgeway " in line and not line.startswith("#"):
                self.assertIsNone(re.search(r"--(env|minutes|query|format|limit|from|to)\b", line), line)
        # Never a pager, and the same bytes at a terminal.
        tty = run(["--pager", "context"], tty=True, env={"PAGER": "sed s/^/PAGED:/"})
        self.assertEqual(tty.exit_code, 0, tty.describe())
        self.assertEqual(tty.stdout, r.stdout)


@requires_front_end
class PagerTest(StandinTestCase):
    ANSWER = {"timestamp": "1700000000000000000", "severity": 3, "message": "hello", "thread": "1"}

    def test_pager_takes_standard_output(self):
        pager = {"PAGER": "  sed   s/^/PAGED:/  "}
        # At a terminal the pager takes standard output before the command
        # runs, so the command sees no terminal and prints JSON.
        self.server.enqueue(events_answer(self.ANSWER))
        r = self.run_cli(["--pager", "query", "x"], tty=True, env=pager)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertTrue(r.stdout.startswith(b"PAGED:{"), r.describe())
        self.assertEqual(r.stdout.count(b"\n"), 1, r.describe())
        self.assertEqual(r.stderr, b"")

        # No pager when standard output is a pipe.
        self.server.reset()
        self.server.enqueue(events_answer(self.ANSWER))
        r = self.run_cli(["--pager", "query", "x"], env=pager)
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertTrue(r.stdout.startswith(b"{"), r.describe())

        # A pager that cannot be started: output goes straight to the terminal.
        self.server.reset()
        self.server.enqueue(events_answer(self.ANSWER))
        r = self.run_cli(
            ["--pager", "query", "x", "--output", "json"], tty=True, env={"PAGER": "sedgeway-no-such-pager"}
        )
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertTrue(r.stdout.startswith(b"{"), r.describe())
        self.assertEqual(r.stderr, b"")

    def test_leaving_the_pager_early_ends_the_run_normally(self):
        # A pager that reads nothing; the output is far larger than a pipe holds.
        events = [dict(self.ANSWER, message="m" * 2000) for _ in range(200)]
        self.server.enqueue(events_answer(*events))
        r = self.run_cli(["--pager", "query", "x", "--count", "200"], tty=True, env={"PAGER": "true"})
        self.assertEqual(r.exit_code, 0, r.describe())
        self.assertEqual(r.stdout, b"")
        self.assertEqual(r.stderr, b"")


@requires_front_end
class BrokenPipeTest(unittest.TestCase):
    def test_closed_standard_output_ends_quietly_by_sigpipe(self):
        read_end, write_end = os.pipe()
        os.close(read_end)  # the reader is gone before the program writes
        try:
            proc = subprocess.run(
                [binary(), "context"], stdout=write_end, stderr=subprocess.PIPE, timeout=20,
                env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": "/nonexistent"},
            )
        finally:
            os.close(write_end)
        self.assertEqual(proc.returncode, -signal.SIGPIPE, proc.stderr)
        self.assertEqual(proc.stderr, b"")


if __name__ == "__main__":
    unittest.main()
