"""First black-box cases: version, help, command-line errors, exit codes, and
one scripted query end to end as a model for further cases."""

import unittest

from harness import (TEST_TOKEN, Answer, Case, Expect, StandinTestCase, json_answer,
                     requires_front_end)

VERSION = b"sedgeway version 0.5.0\n"

COMMAND_LINE_CASES = [
    Case("--version", ["--version"], auth=False, exit=0, stdout=VERSION, stderr=b""),
    Case("-v", ["-v"], auth=False, exit=0, stdout=VERSION, stderr=b""),
    Case("no arguments: root help, no token needed", [], auth=False, exit=0, stderr=b"",
         stdout_has=("Sedgeway is a command-line tool for accessing Scalyr services.\n",
                     "Usage:\n  sedgeway [command]\n\nAvailable Commands:\n")),
    Case("unknown command with suggestion", ["quer"], exit=1, stdout=b"",
         stderr_has=('Error: unknown command "quer" for "sedgeway"', "Did you mean this?\n\tquery\n",
                     "Run 'sedgeway --help' for usage.\n")),
    Case("--version exists on the root only", ["query", "--version"], exit=1,
         stderr_has=("Error: unknown flag: --version\n",)),
    Case("exact argument count", ["facet-query", "onlyone"], exit=1,
         stderr_has=("Error: accepts 2 arg(s), received 1\n",)),
    Case("at most one argument", ["query", "a", "b"], exit=1,
         stderr_has=("Error: accepts at most 1 arg(s), received 2\n", "Usage:\n  sedgeway query [filter] [flags]\n")),
    Case("bad duration", ["--timeout", "abc", "query", "x"], exit=1,
         stderr_has=('Error: invalid argument "abc" for "--timeout" flag: time: invalid duration "abc"\n',)),
    Case("no token: authentication error before any traffic", ["query", "x"], auth=False,
         env={"SCALYR_SERVER": "{server}"}, exit=4, stderr_has=("API token is required",)),
    Case("count 0: validation error before any traffic", ["query", "--count", "0"], exit=6,
         stderr_has=("count must be at least 1",)),
]

EVENT = {"timestamp": "1700000000000000000", "severity": 5, "message": "disk <full> & more", "thread": "t1",
         "attributes": {"b": 1, "a": [True, None]}, "unknown": "dropped"}

QUERY_CASES = [
    Case("query: exact request bytes and compact JSON on a pipe",
         ["query", 'severity="error"', "--start", "1h", "--count", "100"],
         answers=[json_answer({"status": "success", "matches": [EVENT], "continuationToken": "ct1",
                               "executionTime": 3})],
         exit=0, stderr=b"",
         stdout=b'{"status":"success","matches":[{"timestamp":"1700000000000000000","severity":5,'
                b'"message":"disk \\u003cfull\\u003e \\u0026 more","thread":"t1","attributes":'
                b'{"a":[true,null],"b":1}}],"continuationToken":"ct1"}\n',
         requests=[Expect(
             body=b'{"filter":"severity=\\"error\\"","maxCount":100,"priority":"high","queryType":"log",'
                  b'"startTime":"1h","token":"' + TEST_TOKEN.encode() + b'"}',
             headers={"Content-Type": "application/json"})]),
    Case("query: 503 on every attempt is a network error after 4 attempts",
         ["query"], answers=[Answer(status=503, body=b"busy", times=4)], exit=3,
         stderr_has=("server returned status 503 after 4 attempts",), stderr_lacks=("busy",),
         requests=[Expect(json={"maxCount": 10, "priority": "high", "queryType": "log", "token": TEST_TOKEN})] * 4),
]


@requires_front_end
class CommandLineTest(StandinTestCase):
    def test_command_line_cases(self):
        for case in COMMAND_LINE_CASES:
            case.request_count = 0
        self.run_cases(COMMAND_LINE_CASES)

    def test_query_cases(self):
        self.run_cases(QUERY_CASES)


if __name__ == "__main__":
    unittest.main()
