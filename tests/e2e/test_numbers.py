"""Black-box tests of numbers in answers: every number prints as its nearest
double whatever its length, -0 keeps its sign, and a number beyond the range
of a double fails the answer, naming it, before anything prints."""

from __future__ import annotations

import re
import unittest

from harness import TEST_TOKEN, Answer, Case, Expect, StandinTestCase, requires_front_end

# Written as the service may write them: more digits than a double holds.
EVENT_BODY = (b'{"status":"success","matches":[{"timestamp":"t","severity":3,"message":"m",'
              b'"attributes":{"n":1.33333333333333333333,"b":123456789.123456789012,"z":-0,'
              b'"i":123456789012345678901234567890,"e":[4.9e-324,1e308]}}]}')
TABLE_BODY = (b'{"status":"success","columns":[{"name":"host"},{"name":"n"},{"name":"b"},{"name":"z"}],'
              b'"values":[["a",1.33333333333333333333,123456789.123456789012,-0]]}')
QUERY_REQUEST = Expect(path="/api/query", json={"filter": "x", "maxCount": 10, "priority": "high",
                                                "queryType": "log", "token": TEST_TOKEN})
TABLE_REQUEST = Expect(path="/api/powerQuery", json={"query": "q", "queryType": "complex", "startTime": "1h",
                                                     "priority": "high", "token": TEST_TOKEN})
PARSE_SUGGESTION = "Check the response format or try again later"


def beyond_range(where: str, number: str = "1e400", what: str = "the range of a double") -> str:
    """The whole error line (but its time) for a number beyond `what`."""
    return ('^time="[^"]*" ' + re.escape(
        f'level=error msg="PARSE_ERROR: failed to parse response\\nSuggestion: {PARSE_SUGGESTION}'
        f'\\nCaused by: number {number} is beyond {what} at \\"{where}\\"" '
        'error_type=PARSE_ERROR exit_code=1\n') + r"\Z")


@requires_front_end
class NumbersTest(StandinTestCase):
    def test_long_numbers_print_as_their_nearest_double(self):
        self.run_cases([
            Case(name="query attribute, json", args=["query", "x", "--output", "json"],
                 answers=[Answer(body=EVENT_BODY)], exit=0, stderr="", requests=[QUERY_REQUEST],
                 stdout='{"status":"success","matches":[{"timestamp":"t","severity":3,"message":"m",'
                        '"attributes":{"b":123456789.12345679,"e":[5e-324,1e+308],'
                        '"i":1.2345678901234568e+29,"n":1.3333333333333333,"z":-0}}]}\n'),
            Case(name="query attribute, singleline", args=["query", "x", "--output", "singleline"],
                 answers=[Answer(body=EVENT_BODY)], exit=0, stderr="", requests=[QUERY_REQUEST],
                 stdout="t [3] m [b=1.2345678912345679e+08, e=[5e-324 1e+308], i=1.2345678901234568e+29, "
                        "n=1.3333333333333333, z=-0]\n"),
            Case(name="power-query cell, json", args=["power-query", "q", "--start", "1h", "--output", "json"],
                 answers=[Answer(path="/api/powerQuery", body=TABLE_BODY)], exit=0, stderr="",
                 requests=[TABLE_REQUEST],
                 stdout='{"status":"success","columns":[{"name":"host"},{"name":"n"},{"name":"b"},'
                        '{"name":"z"}],"values":[["a",1.3333333333333333,123456789.12345679,-0]]}\n'),
            Case(name="power-query cell, csv", args=["power-query", "q", "--start", "1h", "--output", "csv"],
                 answers=[Answer(path="/api/powerQuery", body=TABLE_BODY)], exit=0, stderr="",
                 requests=[TABLE_REQUEST],
                 stdout="host,n,b,z\na,1.3333333333333333,1.2345678912345679e+08,-0\n"),
        ])

    def test_a_number_beyond_a_double_fails_before_anything_prints(self):
        big_cell = (b'{"status":"success","columns":[{"name":"n"}],'
                    b'"values":[[1],[2],[3,' + b"9" * 400 + b"]]}")
        self.run_cases([
            Case(name="query attribute", args=["query", "x", "--output", "singleline"],
                 answers=[Answer(body=b'{"status":"success","matches":[{"message":"m"},'
                                      b'{"attributes":{"a":{"n":1e400}}}]}')],
                 exit=1, stdout="", requests=[QUERY_REQUEST],
                 stderr_re=beyond_range("matches[1].attributes.a.n")),
            Case(name="power-query cell after good rows", args=["power-query", "q", "--start", "1h",
                                                                 "--output", "csv"],
                 answers=[Answer(path="/api/powerQuery", body=big_cell)],
                 exit=1, stdout="", requests=[TABLE_REQUEST],
                 stderr_re=beyond_range("values[2][1]", "9" * 32 + "... (400 characters)")),
            # A count is an integer: one beyond 64 bits says so.
            Case(name="facet count beyond 64 bits", args=["facet-query", "x", "f", "--start", "1h"],
                 answers=[Answer(path="/api/facetQuery", body=b'{"status":"success","values":[{"value":"a",'
                                                                b'"count":123456789012345678901234567890}]}')],
                 exit=1, stdout="", request_count=1,
                 stderr_re=beyond_range("values[0].count", "123456789012345678901234567890",
                                        "the 64-bit range of an integer field")),
        ])


if __name__ == "__main__":
    unittest.main()
