"""`sedgeway mcp` spoken to by hand: raw JSON-RPC lines on standard input,
the stand-in service over HTTPS behind the tools.

The official MCP SDK client lives in tests/mcp/; this module covers what a
well-behaved client would never send (malformed JSON, batches, unknown
methods) and the process-level behaviour (end of input, SIGTERM, nothing but
protocol lines on standard output).
"""

import json
import os
import queue
import resource
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from harness import (TEST_TOKEN, Answer, StandinTestCase, binary, clean_env, events_answer,
                     json_answer, trust_env)

INIT = {"protocolVersion": "2025-06-18", "capabilities": {},
        "clientInfo": {"name": "raw-test", "version": "1"}}
ANNOTATIONS = {"readOnlyHint": True, "destructiveHint": False, "idempotentHint": True,
               "openWorldHint": True}
# The ranges the commands' checks allow, which the input schemas carry.
LIMITS = {
    "query": {"count": {"minimum": 1, "maximum": 5000}, "max_events": {"minimum": 1, "maximum": 50000}},
    "facet_query": {"count": {"minimum": 1, "maximum": 5000}},
    "numeric_query": {"buckets": {"minimum": 1, "maximum": 5000}},
    "timeseries_query": {"buckets": {"minimum": 1, "maximum": 5000}},
}
# The options whose argument is not named after them.
ARGUMENT_NAMES = {"continue": "continuation_token"}
MAX_EVENTS_DESCRIPTION = ("Fetch page after page (count events each), following continuation tokens, until "
                          "this many events or the end of the range, all in one answer; without it, one page")
TOOLS = {"query": "query", "power_query": "power-query", "numeric_query": "numeric-query",
         "facet_query": "facet-query", "timeseries_query": "timeseries-query"}
EVENT = {"timestamp": "1736951405000000000", "severity": 5, "message": "disk <full> & more",
         "thread": "t1", "attributes": {"host": "web-1", "n": 7}}


def limit_open_files(n):
    """A preexec_fn that caps the child's open files at `n` (None: no cap)."""
    if n is None:
        return None
    return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (n, n))


class Server:
    """One `sedgeway mcp` process; every line it writes must be a JSON-RPC message."""

    def __init__(self, test, env, args=(), files=None, open_files=None):
        self.test = test
        self.home = tempfile.mkdtemp(prefix="sedgeway-mcp-")
        for name, text in (files or {}).items():
            path = os.path.join(self.home, name)
            os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        self.proc = subprocess.Popen([binary(), "mcp", *args], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=clean_env(self.home, env), cwd=self.home,
                                     preexec_fn=limit_open_files(open_files))
        self.lines = queue.Queue()
        self.raw = []
        threading.Thread(target=self._read, daemon=True).start()
        self.stderr = b""
        self.next_id = 100

    def _read(self):
        for line in self.proc.stdout:
            self.raw.append(line)
            self.lines.put(line)
        self.lines.put(None)

    def send(self, message):
        line = message if isinstance(message, (bytes, str)) else json.dumps(message)
        if isinstance(line, str):
            line = line.encode()
        self.proc.stdin.write(line + b"\n")
        self.proc.stdin.flush()

    def receive(self, timeout=10.0):
        line = self.lines.get(timeout=timeout)
        self.test.assertIsNotNone(line, "the server ended")
        message = json.loads(line)
        self.test.assertEqual(message["jsonrpc"], "2.0", line)
        self.test.assertTrue(("result" in message) != ("error" in message), line)
        return message

    def request(self, method, params=None, timeout=10.0):
        self.next_id += 1
        message = {"jsonrpc": "2.0", "id": self.next_id, "method": method}
        if params is not None:
            message["params"] = params
        self.send(message)
        answer = self.receive(timeout)
        self.test.assertEqual(answer["id"], self.next_id, answer)
        return answer

    def call(self, tool, arguments=None, id_=None, timeout=10.0):
        params = {"name": tool}
        if arguments is not None:
            params["arguments"] = arguments
        if id_ is None:
            return self.request("tools/call", params, timeout)
        self.send({"jsonrpc": "2.0", "id": id_, "method": "tools/call", "params": params})
        return None

    def close(self, timeout=10.0):
        """Ends the input; returns the exit status."""
        self.proc.stdin.close()
        code = self.proc.wait(timeout=timeout)
        self.stderr = self.proc.stderr.read()
        return code

    def cleanup(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                stream.close()
            except OSError:
                pass
        shutil.rmtree(self.home, ignore_errors=True)


class MCPTest(StandinTestCase):

    def start(self, token=True, args=(), files=None, open_files=None, **env):
        extra = {"SCALYR_SERVER": self.url}
        extra.update(trust_env(self.server))
        if token:
            extra["SCALYR_TOKEN"] = TEST_TOKEN
        extra.update(env)
        server = Server(self, extra, args, files, open_files)
        self.addCleanup(server.cleanup)
        return server

    def cli_json(self, args, answers, auth=True):
        """What the command line prints for `args` with --output json and --error-format json."""
        self.server.reset()
        self.server.enqueue(*answers)
        result = self.run_cli(args[:1] + ["--output", "json", "--error-format", "json"] + args[1:],
                              auth=auth)
        out = result.stdout if result.exit_code == 0 else result.stderr
        return json.loads(out), self.server.requests()

    def tool_json(self, mcp, tool, arguments, answers, timeout=10.0):
        self.server.reset()
        self.server.enqueue(*answers)
        answer = mcp.call(tool, arguments, timeout=timeout)["result"]
        self.assertEqual(len(answer["content"]), 1, answer)
        self.assertEqual(answer["content"][0]["type"], "text", answer)
        self.assertEqual(json.loads(answer["content"][0]["text"]), answer["structuredContent"])
        return answer, self.server.requests()

    def assertAgentError(self, got, want):
        """The tool's error is the command line's, its suggestion worded for an agent."""
        got_error, want_error = dict(got["error"]), dict(want["error"])
        suggestion = got_error.pop("suggestion", None)
        want_error.pop("suggestion", None)
        self.assertEqual(got_error, want_error)
        self.assertTrue(suggestion, got)
        for person in ("--verbose", "--help", "Ctrl+C", "--timeout flag"):
            self.assertNotIn(person, suggestion)
        return suggestion

    def assertHangsUp(self, request):
        """The program closes the request's connection while the stand-in stalls."""
        deadline = time.monotonic() + 5
        while request.outcome == "pending" and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(request.outcome, "client closed during stall")

    def test_lifecycle_and_version_negotiation(self):
        mcp = self.start()
        for asked, answered in (("2025-06-18", "2025-06-18"), ("2025-11-25", "2025-11-25"),
                                ("2024-11-05", "2025-11-25"), ("not a date", "2025-11-25")):
            with self.subTest(asked):
                result = mcp.request("initialize", dict(INIT, protocolVersion=asked))["result"]
                self.assertEqual(result["protocolVersion"], answered)
                self.assertEqual(result["serverInfo"]["name"], "sedgeway")
                self.assertRegex(result["serverInfo"]["version"], r"^\d+\.\d+\.\d+")
                self.assertEqual(result["capabilities"],
                                 {"tools": {"listChanged": False}, "resources": {}})
        mcp.send({"jsonrpc": "2.0", "method": "notifications/initialized"})
        self.assertEqual(mcp.request("ping")["result"], {})
        self.assertEqual(mcp.close(), 0)
        self.assertEqual(self.server.requests(), [])

    def test_context_resource_is_the_context_document(self):
        mcp = self.start()
        listed = mcp.request("resources/list")["result"]["resources"]
        self.assertEqual([(r["uri"], r["mimeType"]) for r in listed],
                         [("sedgeway://context", "text/markdown")])
        contents = mcp.request("resources/read", {"uri": "sedgeway://context"})["result"]["contents"]
        self.assertEqual(contents[0]["text"].encode(), self.run_cli(["context"]).stdout)
        self.assertEqual(mcp.request("resources/read", {"uri": "file:///etc/passwd"})["error"]["code"],
                         -32002)
        self.assertEqual(mcp.close(), 0)

    def test_bad_input_is_answered_and_serving_goes_on(self):
        mcp = self.start()
        cases = [
            ("malformed JSON", b'{"jsonrpc":"2.0","id":1,"method":', None, -32700),
            ("not UTF-8", b'{"jsonrpc":"2.0","id":1,"method":"\xff"}', None, -32700),
            ("batch", json.dumps([{"jsonrpc": "2.0", "id": 1, "method": "ping"}]), None, -32600),
            ("not an object", b"42", None, -32600),
            ("wrong version", {"jsonrpc": "1.0", "id": 7, "method": "ping"}, 7, -32600),
            ("unknown method", {"jsonrpc": "2.0", "id": "m", "method": "resources/nope"}, "m", -32601),
            ("unknown tool", {"jsonrpc": "2.0", "id": 9, "method": "tools/call",
                              "params": {"name": "tail", "arguments": {}}}, 9, -32602),
            ("call without a name", {"jsonrpc": "2.0", "id": 10, "method": "tools/call",
                                     "params": {}}, 10, -32602),
        ]
        for name, line, id_, code in cases:
            with self.subTest(name):
                mcp.send(line)
                answer = mcp.receive()
                self.assertEqual(answer["id"], id_, answer)
                self.assertEqual(answer["error"]["code"], code, answer)
                if name == "unknown tool":
                    self.assertIn("tail", answer["error"]["message"])
        # Notifications get no answer, known or not: the next line out is the ping's.
        mcp.send({"jsonrpc": "2.0", "method": "notifications/initialized"})
        mcp.send({"jsonrpc": "2.0", "method": "notifications/whatever", "params": {"x": 1}})
        mcp.send({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": 99}})
        mcp.send(b"")
        self.assertEqual(mcp.request("ping")["result"], {})
        self.assertEqual(mcp.close(), 0)
        self.assertEqual(self.server.requests(), [])

    def test_tool_schemas_agree_with_schema_command(self):
        mcp = self.start()
        tools = mcp.request("tools/list")["result"]["tools"]
        self.assertEqual([t["name"] for t in tools], list(TOOLS))
        for tool in tools:
            with self.subTest(tool["name"]):
                self.assertEqual(tool["annotations"], dict(ANNOTATIONS, title=tool["title"]))
                schema = json.loads(self.run_cli(["schema", TOOLS[tool["name"]]]).stdout)
                params = schema.get("args", []) + [
                    f for f in schema["flags"]
                    if f["name"] not in ("output", "fields", "cursor", "all", "parallel")]
                input_schema = tool["inputSchema"]
                self.assertEqual(input_schema["type"], "object")
                self.assertFalse(input_schema["additionalProperties"])
                want = {}
                for p in params:
                    prop = {"type": p["type"], "description": p["description"]}
                    for key in ("default", "enum"):
                        if key in p:
                            prop[key] = p[key]
                    want[ARGUMENT_NAMES.get(p["name"], p["name"].replace("-", "_"))] = prop
                # What the tool does with max_events is not what --max-events
                # does alone.
                if "max_events" in want:
                    want["max_events"]["description"] = MAX_EVENTS_DESCRIPTION
                # What `schema` says, and the limits the command checks.
                for name, limits in LIMITS.get(tool["name"], {}).items():
                    want[name].update(limits)
                self.assertEqual(input_schema["properties"], want)
                self.assertEqual(input_schema.get("required", []),
                                 [p["name"].replace("-", "_") for p in params if p["required"]])
                for word in ("token", "server", "timeout", "output", "fields", "cursor", "all", "parallel"):
                    self.assertNotIn(word, input_schema["properties"])
        self.assertIn("start", tools[0]["description"])

    def test_schema_limits_are_the_ones_the_command_checks(self):
        mcp = self.start()
        tools = {t["name"]: t for t in mcp.request("tools/list")["result"]["tools"]}
        base = {"query": {}, "facet_query": {"filter": "x", "field": "f", "start": "1h"},
                "numeric_query": {"start": "1h"}, "timeseries_query": {"start": "1h"}}
        for tool, limits in LIMITS.items():
            for name, bounds in limits.items():
                prop = tools[tool]["inputSchema"]["properties"][name]
                self.assertEqual(prop["minimum"], bounds["minimum"])
                for value in (prop["minimum"] - 1, prop["maximum"] + 1):
                    with self.subTest(tool=tool, name=name, value=value):
                        got, requests = self.tool_json(mcp, tool, dict(base[tool], **{name: value}), [])
                        self.assertTrue(got["isError"], got)
                        self.assertEqual(got["structuredContent"]["error"]["type"], "VALIDATION_ERROR")
                        self.assertEqual(requests, [])
        got, requests = self.tool_json(mcp, "query", {"count": LIMITS["query"]["count"]["maximum"]},
                                       [events_answer(EVENT)])
        self.assertFalse(got["isError"], got)
        self.assertEqual(requests[0].json()["maxCount"], LIMITS["query"]["count"]["maximum"])
        self.assertEqual(mcp.close(), 0)

    def test_query_goes_on_from_a_token_and_fetches_several_pages_in_one_call(self):
        mcp = self.start()
        e = [dict(EVENT, message=f"event {i}") for i in range(1, 8)]

        def sent(token, count):
            body = {"queryType": "log", "maxCount": count, "priority": "high", "token": TEST_TOKEN}
            if token is not None:
                body["continuationToken"] = token
            return body

        def result(events, token=None):
            value = {"status": "success", "matches": events}
            if token is not None:
                value["continuationToken"] = token
            return value

        cases = [
            # One page from the token given; its own token comes back.
            ("continuation_token", {"count": 2, "continuation_token": "T/1 \"q\""},
             [events_answer(e[0], e[1], token="A")], result(e[:2], "A"), [sent('T/1 "q"', 2)]),
            # Pages until max_events, the last asked for no more than is
            # still wanted; the token is the last answer's own, so passing it
            # back repeats no page.
            ("max_events across pages", {"count": 3, "max_events": 7},
             [events_answer(*e[:3], token="A"), events_answer(*e[3:6], token="B"),
              events_answer(e[6], token="C")],
             result(e, "C"), [sent(None, 3), sent("A", 3), sent("B", 1)]),
            ("max_events from a token", {"count": 3, "max_events": 100, "continuation_token": "C"},
             [events_answer(*e[:3], token="D"), events_answer(e[3])],
             result(e[:4]), [sent("C", 3), sent("D", 3)]),
            # The range ends before max_events: no token.
            ("max_events past the range", {"count": 2, "max_events": 50000},
             [events_answer(e[0], e[1], token="A"), events_answer(token="B"), events_answer(e[2])],
             result(e[:3]), [sent(None, 2), sent("A", 2), sent("B", 2)]),
        ]
        for name, arguments, answers, want, requests in cases:
            with self.subTest(name):
                got, got_requests = self.tool_json(mcp, "query", arguments, answers)
                self.assertFalse(got["isError"], got)
                self.assertEqual(got["structuredContent"], want)
                self.assertEqual([r.json() for r in got_requests], requests)
        for arguments, message in (
                ({"continuation_token": ""}, "--continue needs the continuationToken of an earlier JSON answer"),
                ({"max_events": 0}, "max_events must be from 1 to 50000")):
            with self.subTest(arguments):
                got, got_requests = self.tool_json(mcp, "query", arguments, [])
                self.assertTrue(got["isError"], got)
                self.assertEqual(got["structuredContent"]["error"]["message"], message)
                self.assertEqual(got_requests, [])
        self.assertEqual(mcp.close(), 0)

    def test_an_answer_past_32_mib_as_sent_is_an_error_that_asks_for_fewer_events(self):
        mcp = self.start()
        cap = 32 << 20
        too_large = {"error": {
            "type": "RESOURCE_ERROR",
            "message": "the answer would pass 32 MiB as sent: it carries the record twice, as text and "
                       "as structuredContent, so the record must stay under 16 MiB",
            "suggestion": "Ask for fewer events (a smaller max_events or count), or narrow the time range or the filter",
            "exit_code": 1}}
        # Answers this large take seconds under the sanitizers.
        slow = 60
        big = [dict(EVENT, message=f"{i}" + "x" * (9 << 20)) for i in range(5)]
        answers = [events_answer(e, token=f"T{i}") for i, e in enumerate(big)]
        got, requests = self.tool_json(mcp, "query", {"count": 1, "max_events": 5}, answers, slow)
        self.assertTrue(got["isError"])
        self.assertEqual(got["structuredContent"], too_large)
        # The second page takes the record past 16 MiB, which no answer holds:
        # the run ends there, with at most the page after it asked for.
        self.assertIn(len(requests), (2, 3))

        # The cap is on the message as written. Each byte of an event's
        # message is two in it (once in the text, once in
        # structuredContent): the largest event that fits, then one byte more.
        def sent(size):
            got, _ = self.tool_json(mcp, "query", {"count": 1},
                                    [events_answer(dict(EVENT, message="y" * size))], slow)
            return got, len(mcp.raw[-1]) - 1
        _, probe = sent(1000)
        largest = 1000 + (cap - probe) // 2
        got, size = sent(largest)
        self.assertFalse(got["isError"])
        self.assertEqual(got["structuredContent"]["matches"][0]["message"], "y" * largest)
        self.assertIn(size, (cap - 1, cap))
        got, size = sent(largest + 1)
        self.assertEqual(got["structuredContent"], too_large)
        self.assertEqual(mcp.close(), 0)

    def test_calls_answer_what_the_command_line_prints(self):
        mcp = self.start()
        cases = [
            ("query", {"filter": "-x <y>", "start": "1h", "count": 3, "mode": "tail"},
             ["query", "--start", "1h", "--count", "3", "--mode", "tail", "--", "-x <y>"],
             lambda: [events_answer(EVENT, EVENT)]),
            ("facet_query", {"filter": "status>=500", "field": "uriPath", "start": "1h"},
             ["facet-query", "status>=500", "uriPath", "--start", "1h"],
             lambda: [json_answer({"status": "success", "values": [{"value": "/a", "count": 2}]},
                                  path="/api/facetQuery")]),
            ("numeric_query", {"start": "24h", "buckets": 2, "function": "rate"},
             ["numeric-query", "--start", "24h", "--buckets", "2", "--function", "rate"],
             lambda: [json_answer({"status": "success", "values": [1e21, 0.5]},
                                  path="/api/numericQuery")]),
        ]
        for name, arguments, args, answers in cases:
            with self.subTest(name):
                want, want_requests = self.cli_json(args, answers())
                got, got_requests = self.tool_json(mcp, name, arguments, answers())
                self.assertFalse(got["isError"], got)
                self.assertEqual(got["structuredContent"], want)
                self.assertEqual([(r.path, r.json()) for r in got_requests],
                                 [(r.path, r.json()) for r in want_requests])
        self.assertEqual(mcp.close(), 0)

    def test_failures_are_error_results(self):
        mcp = self.start()
        service_error = lambda: [json_answer({"status": "error/client/badParam",  # noqa: E731
                                              "message": "bad filter"}, status=400)]
        cases = [
            ("validation", "query", {"start": "1h", "count": 0}, ["query", "--start", "1h", "--count", "0"], []),
            ("service error", "query", {"filter": "x"}, ["query", "x"], service_error()),
        ]
        for name, tool, arguments, args, answers in cases:
            with self.subTest(name):
                want, _ = self.cli_json(args, answers)
                got, _ = self.tool_json(mcp, tool, arguments, list(answers))
                self.assertTrue(got["isError"], got)
                self.assertAgentError(got["structuredContent"], want)
                self.assertEqual(set(want["error"]) - {"suggestion"}, {"type", "message", "exit_code"})
        for name, tool, arguments, named in (
                ("wrong type", "query", {"count": "10"}, "count"),
                ("unknown argument", "query", {"token": "stolen"}, "token"),
                ("paging is left to the command line", "query", {"all": True}, "all"),
                ("boolean as text", "timeseries_query", {"only_use_summaries": "yes"},
                 "only_use_summaries"),
                ("required option", "power_query", {"query": "x"}, "start"),
                ("required word", "facet_query", {"filter": "x", "start": "1h"}, "field")):
            with self.subTest(name):
                got, requests = self.tool_json(mcp, tool, arguments, [])
                self.assertTrue(got["isError"], got)
                error = got["structuredContent"]["error"]
                self.assertEqual((error["type"], error["exit_code"]), ("USAGE_ERROR", 2), error)
                self.assertIn(f'"{named}"', error["message"])
                self.assertNotIn("--", error["message"])
                self.assertEqual(requests, [])
        got, _ = self.tool_json(mcp, "power_query", {"query": "x"}, [])
        self.assertEqual(got["structuredContent"]["error"]["message"],
                         'missing required argument "start" for tool power_query')
        # Pages from the end need a start; the refusal says what the tools can
        # do instead, not what the command line can.
        got, requests = self.tool_json(mcp, "query", {"mode": "tail", "max_events": 100}, [])
        self.assertTrue(got["isError"], got)
        self.assertEqual(got["structuredContent"], {"error": {
            "type": "USAGE_ERROR",
            "message": 'max_events with mode "tail" needs "start": it pages back from the end of the range '
                       "to its start",
            "suggestion": "Give start (such as 1h), or leave out max_events for one page of the newest events "
                          '(count of them); to follow the log as it grows, call query again with mode "tail" '
                          "and the continuationToken of the last answer as continuation_token",
            "exit_code": 2}})
        self.assertEqual(requests, [])
        self.assertEqual(mcp.close(), 0)

    def test_missing_token_fails_each_call_not_the_start(self):
        mcp = self.start(token=False)
        self.assertIn("result", mcp.request("initialize", INIT))
        want, _ = self.cli_json(["query", "x"], [], auth=False)
        for _ in range(2):
            got, requests = self.tool_json(mcp, "query", {"filter": "x"}, [])
            self.assertTrue(got["isError"])
            suggestion = self.assertAgentError(got["structuredContent"], want)
            self.assertIn("SCALYR_TOKEN in the env block of the server's entry", suggestion)
            self.assertEqual(got["structuredContent"]["error"]["type"], "AUTH_ERROR")
            self.assertEqual(requests, [])
        self.assertEqual(mcp.close(), 0)

    def test_global_options_given_to_the_server_apply_to_every_call(self):
        mcp = self.start(token=False, args=["--token", "opt-token-42", "--server", self.url,
                                            "--priority", "low", "--timeout", "1s"],
                         SCALYR_SERVER="https://unused.invalid")
        got, requests = self.tool_json(mcp, "query", {"filter": "x"}, [events_answer(EVENT)])
        self.assertFalse(got["isError"], got)
        self.assertEqual(requests[0].json()["token"], "opt-token-42")
        self.assertEqual(requests[0].json()["priority"], "low")
        stall = lambda: [Answer(stall=True, stall_limit=20, times=5)]  # noqa: E731
        want, _ = self.cli_json(["query", "x", "--timeout", "1s", "--token", "t"], stall())
        got, _ = self.tool_json(mcp, "query", {"filter": "x"}, stall())
        self.assertTrue(got["isError"], got)
        self.assertIn("--timeout in the args of its entry", self.assertAgentError(got["structuredContent"], want))
        self.assertEqual(mcp.close(), 0)

    def test_token_never_reaches_output_or_log(self):
        mcp = self.start(SCALYR_VERBOSE="true")
        self.tool_json(mcp, "query", {"filter": "x"}, [events_answer(EVENT)])
        self.assertEqual(mcp.close(), 0)
        self.assertNotIn(TEST_TOKEN.encode(), b"".join(mcp.raw) + mcp.stderr)

    def test_calls_in_flight_answer_by_id_in_any_order(self):
        mcp = self.start()
        self.server.enqueue(events_answer(EVENT, delay=1.0),
                            json_answer({"status": "success", "values": [1]}, path="/api/numericQuery"))
        mcp.call("query", {"filter": "slow"}, id_="slow")
        self.server.wait_for_requests(1)
        mcp.call("numeric_query", {"start": "1h"}, id_="fast")
        first, second = mcp.receive(), mcp.receive()
        self.assertEqual([first["id"], second["id"]], ["fast", "slow"])
        self.assertFalse(second["result"]["isError"], second)
        self.assertEqual(mcp.close(), 0)

    def test_cancelled_call_stops_its_transfer_and_gets_no_answer(self):
        mcp = self.start()
        self.server.enqueue(Answer(stall=True, stall_limit=20))
        mcp.call("query", {"filter": "x"}, id_=7)
        self.server.wait_for_requests(1)
        mcp.send({"jsonrpc": "2.0", "method": "notifications/cancelled",
                  "params": {"requestId": 7, "reason": "user"}})
        self.assertHangsUp(self.server.requests()[0])
        self.assertEqual(mcp.request("ping")["result"], {})
        self.assertEqual(mcp.close(), 0)
        self.assertEqual(len(mcp.raw), 1)  # the ping's answer only

    def test_end_of_input_waits_for_calls_in_flight(self):
        mcp = self.start()
        self.server.enqueue(events_answer(EVENT, delay=0.5))
        mcp.call("query", {"filter": "x"}, id_=1)
        self.server.wait_for_requests(1)
        self.assertEqual(mcp.close(), 0)
        answer = json.loads(mcp.raw[0])
        self.assertEqual(answer["id"], 1)
        self.assertFalse(answer["result"]["isError"])

    def test_number_beyond_64_bits_fails_its_call_by_id(self):
        mcp = self.start()
        for id_, arguments, named in (
                (1, b'{"filter":"x","count":100000000000000000000}', "count"),
                (2, b'{"filter":"x","count":-1e400}', "count"),
                ("big", b'{"start":"1h","buckets":18446744073709551616}', "buckets")):
            with self.subTest(arguments):
                tool = b"numeric_query" if id_ == "big" else b"query"
                mcp.send(b'{"jsonrpc":"2.0","id":' + json.dumps(id_).encode() +
                         b',"method":"tools/call","params":{"name":"' + tool +
                         b'","arguments":' + arguments + b'}}')
                answer = mcp.receive()
                self.assertEqual(answer["id"], id_, answer)
                self.assertTrue(answer["result"]["isError"], answer)
                self.assertEqual(answer["result"]["structuredContent"]["error"]["message"],
                                 f'argument "{named}" is out of range')
        self.assertEqual(mcp.request("ping")["result"], {})
        self.assertEqual(mcp.close(), 0)
        self.assertEqual(self.server.requests(), [])

    def test_id_null_is_refused(self):
        mcp = self.start()
        mcp.send({"jsonrpc": "2.0", "id": None, "method": "tools/call",
                  "params": {"name": "query", "arguments": {"filter": "x"}}})
        answer = mcp.receive()
        self.assertEqual((answer["id"], answer["error"]["code"]), (None, -32600), answer)
        self.assertEqual(mcp.request("ping")["result"], {})
        self.assertEqual(mcp.close(), 0)
        self.assertEqual(self.server.requests(), [])

    def test_forty_calls_run_sixteen_at_once_and_the_rest_in_turn(self):
        mcp = self.start()
        self.server.enqueue(Answer(stall=True, stall_limit=30, times=16), events_answer(EVENT, times=24))
        for i in range(40):
            mcp.call("query", {"filter": f"f{i}"}, id_=i)
        self.server.wait_for_requests(16)
        # Sixteen calls hold the service; the server still answers, and no
        # other call has been sent.
        self.assertEqual(mcp.request("ping")["result"], {})
        first = self.server.requests()
        self.assertEqual(sorted(r.json()["filter"] for r in first), sorted(f"f{i}" for i in range(16)))
        for i in range(16):
            mcp.send({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": i}})
        answers = [mcp.receive() for _ in range(24)]
        self.assertEqual(sorted(a["id"] for a in answers), list(range(16, 40)))
        for answer in answers:
            self.assertFalse(answer["result"]["isError"], answer)
        requests = self.server.requests()
        self.assertEqual(sorted(r.json()["filter"] for r in requests), sorted(f"f{i}" for i in range(40)))
        for request in requests[:16]:
            self.assertHangsUp(request)
        self.assertEqual(mcp.close(), 0)
        self.assertEqual(len(mcp.raw), 25)  # the ping and the 24 calls not cancelled

    def test_cancelled_id_is_free_at_once(self):
        mcp = self.start()
        self.server.enqueue(Answer(stall=True, stall_limit=20), events_answer(EVENT))
        mcp.call("query", {"filter": "old"}, id_=7)
        self.server.wait_for_requests(1)
        mcp.send({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": 7}})
        mcp.call("query", {"filter": "new"}, id_=7)
        answer = mcp.receive()
        self.assertEqual(answer["id"], 7)
        self.assertFalse(answer["result"]["isError"], answer)
        self.assertEqual([r.json()["filter"] for r in self.server.requests()], ["old", "new"])
        self.assertHangsUp(self.server.requests()[0])
        self.assertEqual(mcp.close(), 0)
        self.assertEqual(len(mcp.raw), 1)

    def test_settings_are_read_once_when_the_server_starts(self):
        settings = ".config/sedgeway/sedgeway.yaml"
        mcp = self.start(token=False, files={settings: f"server: {self.url}\ntoken: file-token-42\n"},
                         SCALYR_SERVER=None)
        self.assertEqual(mcp.request("ping")["result"], {})  # serving: the settings are in
        os.remove(os.path.join(mcp.home, settings))
        for _ in range(2):
            got, requests = self.tool_json(mcp, "query", {"filter": "x"}, [events_answer(EVENT)])
            self.assertFalse(got["isError"], got)
            self.assertEqual(requests[0].json()["token"], "file-token-42")
        self.assertEqual(mcp.close(), 0)

    def test_settings_error_fails_each_call_and_serving_goes_on(self):
        bad = {".config/sedgeway/sedgeway.yaml": "verbose: [1, 2]\n"}
        home = tempfile.mkdtemp(prefix="sedgeway-mcp-")
        self.addCleanup(shutil.rmtree, home, True)
        for name, text in bad.items():
            os.makedirs(os.path.join(home, os.path.dirname(name)), mode=0o700)
            with open(os.path.join(home, name), "w", encoding="utf-8") as f:
                f.write(text)
        env = dict(SCALYR_SERVER=self.url, SCALYR_TOKEN=TEST_TOKEN, **trust_env(self.server))
        cli = subprocess.run([binary(), "--error-format", "json", "query", "x"], capture_output=True,
                             env=clean_env(home, env), cwd=home, timeout=20)
        want = json.loads(cli.stderr)
        self.assertEqual(want["error"]["type"], "CONFIG_ERROR", want)
        mcp = self.start(files=bad)
        for _ in range(2):
            got, requests = self.tool_json(mcp, "query", {"filter": "x"}, [])
            self.assertTrue(got["isError"], got)
            self.assertAgentError(got["structuredContent"], want)
            self.assertEqual(requests, [])
        self.assertEqual(mcp.request("ping")["result"], {})
        self.assertEqual(mcp.close(), 0)

    def test_out_of_descriptors_is_a_resource_error_never_a_network_error(self):
        """Under a tight cap on open files a connection cannot be had: the call
        says so, the server keeps serving, and the command line says the same."""
        if os.environ.get("SEDGEWAY_SANITIZED") == "1":
            # UBSan checks an object's type through a pipe of its own: without
            # a free descriptor it reports a fault that is not there.
            self.skipTest("the sanitizers need file descriptors of their own")
        kinds = []
        for limit in range(4, 10):
            with self.subTest(limit=limit):
                mcp = self.start(open_files=limit + 4)  # the server's own pipes and log
                got, _ = self.tool_json(mcp, "query", {"filter": "x"}, [events_answer(EVENT)])
                error = got["structuredContent"].get("error") if got["isError"] else None
                if error is not None:
                    self.assertEqual((error["type"], error["exit_code"]), ("RESOURCE_ERROR", 1), error)
                    self.assertIn("out of file descriptors", error["message"])
                kinds.append(error["type"] if error else "ok")
                self.assertEqual(mcp.request("ping")["result"], {})
                self.assertEqual(mcp.close(), 0)
                self.server.reset()
                self.server.enqueue(events_answer(EVENT))
                cli = subprocess.run([binary(), "--error-format", "json", "query", "x"],
                                     env=clean_env(mcp.home, dict(SCALYR_SERVER=self.url, SCALYR_TOKEN=TEST_TOKEN,
                                                                  **trust_env(self.server))),
                                     capture_output=True, timeout=30, preexec_fn=limit_open_files(limit))
                if cli.returncode != 0:
                    self.assertEqual(json.loads(cli.stderr)["error"]["type"], "RESOURCE_ERROR", cli.stderr)
                    kinds.append("cli RESOURCE_ERROR")
        self.assertIn("RESOURCE_ERROR", kinds)
        self.assertIn("cli RESOURCE_ERROR", kinds)

    def test_sigterm_and_sigint_end_the_server_with_calls_running(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(sig.name):
                self.server.reset()
                mcp = self.start()
                self.server.enqueue(Answer(stall=True, stall_limit=20))
                mcp.call("query", {"filter": "x"}, id_=1)
                self.server.wait_for_requests(1)
                mcp.proc.send_signal(sig)
                self.assertEqual(mcp.proc.wait(timeout=5), -sig)
                self.assertEqual(mcp.raw, [])
                self.assertHangsUp(self.server.requests()[0])


class MCPHelpTest(unittest.TestCase):

    def test_help_and_completion_name_the_command(self):
        home = tempfile.mkdtemp(prefix="sedgeway-mcp-")
        self.addCleanup(shutil.rmtree, home, True)
        env = clean_env(home)
        out = subprocess.run([binary(), "mcp", "--help"], env=env, capture_output=True, timeout=10)
        self.assertEqual(out.returncode, 0)
        self.assertIn(b"Model Context Protocol", out.stdout)
        self.assertIn(b"Usage:\n  sedgeway mcp [flags]", out.stdout)
        bash = subprocess.run([binary(), "completion", "bash"], env=env, capture_output=True, timeout=10)
        self.assertIn(b"mcp", bash.stdout)


if __name__ == "__main__":
    unittest.main()
