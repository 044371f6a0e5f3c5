"""Black-box tests of the drawn formats: --output chart (numeric-query,
timeseries-query, facet-query) and --output table (power-query,
facet-query), byte for byte at fixed widths, in a pipe and on a terminal, in
an ASCII locale and without colour; and round trips: the maximum and minimum
a chart names are the series' own."""

from __future__ import annotations

import re
import unicodedata
import unittest

from harness import Answer, Case, StandinTestCase, requires_front_end

# 60 buckets of 10 minutes: negative values, and four buckets without one.
SERIES = [None if i % 17 == 5 else (i * 7) % 23 - 4 for i in range(60)]
DAY = ["--start", "2026-12-15 00:00", "--end", "2026-12-15 10:00"]
HOUR = ["--start", "2026-12-15 09:00", "--end", "2026-12-15 10:00"]
HOSTILE_FACETS = [
    {"value": "/api/orders", "count": 120},
    {"value": "日本語のパス", "count": 40},
    {"value": "cafe\u0301", "count": 40},
    {"value": "\x1b]52;c;aGk=\x07\x1b[2Jgotcha", "count": 7},
    {"value": "\u202eevil\nline\tend", "count": 3},
    {"value": "x" * 70, "count": 1},
]
TABLE = {
    "status": "success",
    "columns": [{"name": "serverHost"}, {"name": "status"}, {"name": "count"}, {"name": "note"}],
    "values": [["web-01", 404, 127, "not found"], ["ウェブ-02", 502, 63.5, None],
               ["\x1b[31mweb-03", None, 1000000, "a very long note that goes on and on past any cap"]],
}


def numeric(values) -> Answer:
    return Answer.json_body({"status": "success", "values": values}, path="/api/numericQuery")


def timeseries(values) -> Answer:
    return Answer.json_body({"status": "success", "results": [{"values": values}, {"values": [99]}]},
                            path="/api/timeseriesQuery")


def facets(values) -> Answer:
    return Answer.json_body({"status": "success", "values": values}, path="/api/facetQuery")


def table() -> Answer:
    return Answer.json_body(TABLE, path="/api/powerQuery")



# What the stand-in's answers above draw, byte for byte.
SERIES_40 = (
    "18 ┤ ▅    █ ▂    ▅    █     ▅    █\n"
    "   │ █ ▇▁ █ █▄   █▇ ▁ █  ▄  █ ▇▁ █\n"
    "   │ █ ██ █ ██  ▁██ █▄█  █▇ █ ██ █\n"
    "   │ █ ██ █▆██  ███ ███▆ ██ █▃██ █\n"
    "   │ █ ██ ████▂ ███▅███████ ████ █\n"
    "   │▄█ ██▇█████ ███████████▄████▇█\n"
    "   │██▇████████ ██████████████████\n"
    "-4 ┤███████████ ██████████████████\n"
    "   └──────────────────────────────\n"
    "    from 2026-12-15 00:00 UTC\n"
    "    to   2026-12-15 10:00 UTC\n"
    "    60 buckets of 10m, 2 per column\n"
    "      (the highest shown)\n"
    "    max 18 at 2026-12-15 02:10 UTC\n"
    "    min -4 at 2026-12-15 00:00 UTC\n"
    "    4 of 60 buckets without a value\n"
)

# The footer of the 60-bucket series below, whatever its width or colour.
SERIES_FOOTER = (
    "    60 buckets of 10m\n"
    "    max 18 at 2026-12-15 02:10 UTC\n"
    "    min -4 at 2026-12-15 00:00 UTC\n"
    "    4 of 60 buckets without a value, shown as ·\n"
)

SERIES_80 = (
    "18 ┤   ▅         █  ▂         ▅         █            ▅         █\n"
    "   │   █  ▇  ▁   █  █  ▄      █  ▇  ▁   █     ▄      █  ▇  ▁   █\n"
    "   │  ▁█  █  █  ▄█  █  █     ▁█  █  █  ▄█     █  ▇  ▁█  █  █  ▄█\n"
    "   │  ██  █  █  ██ ▆█  █     ██ ▃█  █  ██ ▆   █  █  ██ ▃█  █  ██\n"
    "   │  ██  █ ▅█  ██ ██ ██ ▂   ██ ██ ▅█  ██ █  ██ ▂█  ██ ██ ▅█  ██\n"
    "   │ ▄██  █ ██ ▇██▁██ ██ █  ▄██ ██ ██ ▇██▁█  ██ ██ ▄██ ██ ██ ▇██\n"
    "   │ ███▇ █▁██ ██████▄██ █  ███▇██▁██ █████ ▄██ ██ ███▇██▁██ ███\n"
    "-4 ┤ ████·████▃█████████▆█· █████████▃█████·███▆██ █████████·███\n"
    "   └────────────────────────────────────────────────────────────\n"
    "    2026-12-15 00:00 UTC                    2026-12-15 10:00 UTC\n"
    + SERIES_FOOTER
)

SERIES_132 = (
    "18 ┤      ▅                   █     ▂                   ▅                   █                         ▅                   █\n"
    "   │      █     ▇     ▁       █     █     ▄             █     ▇     ▁       █           ▄             █     ▇     ▁       █\n"
    "   │    ▁ █     █     █     ▄ █     █     █           ▁ █     █     █     ▄ █           █     ▇     ▁ █     █     █     ▄ █\n"
    "   │    █ █     █     █     █ █   ▆ █     █           █ █   ▃ █     █     █ █   ▆       █     █     █ █   ▃ █     █     █ █\n"
    "   │    █ █     █   ▅ █     █ █   █ █   █ █   ▂       █ █   █ █   ▅ █     █ █   █     █ █   ▂ █     █ █   █ █   ▅ █     █ █\n"
    "   │  ▄ █ █     █   █ █   ▇ █ █ ▁ █ █   █ █   █     ▄ █ █   █ █   █ █   ▇ █ █ ▁ █     █ █   █ █   ▄ █ █   █ █   █ █   ▇ █ █\n"
    "   │  █ █ █ ▇   █ ▁ █ █   █ █ █ █ █ █ ▄ █ █   █     █ █ █ ▇ █ █ ▁ █ █   █ █ █ █ █   ▄ █ █   █ █   █ █ █ ▇ █ █ ▁ █ █   █ █ █\n"
    "-4 ┤  █ █ █ █ · █ █ █ █ ▃ █ █ █ █ █ █ █ █ █ ▆ █ ·   █ █ █ █ █ █ █ █ █ ▃ █ █ █ █ █ · █ █ █ ▆ █ █   █ █ █ █ █ █ █ █ █ · █ █ █\n"
    "   └───────────────────────────────────────────────────────────────────────────────────────────────────────────────────────\n"
    "    2026-12-15 00:00 UTC                                                                               2026-12-15 10:00 UTC\n"
    + SERIES_FOOTER
)

SERIES_80_COLOUR = (
    "18 ┤\x1b[36m   ▅         █  ▂         ▅         █            ▅         █\x1b[0m\n"
    "   │\x1b[36m   █  ▇  ▁   █  █  ▄      █  ▇  ▁   █     ▄      █  ▇  ▁   █\x1b[0m\n"
    "   │\x1b[36m  ▁█  █  █  ▄█  █  █     ▁█  █  █  ▄█     █  ▇  ▁█  █  █  ▄█\x1b[0m\n"
    "   │\x1b[36m  ██  █  █  ██ ▆█  █     ██ ▃█  █  ██ ▆   █  █  ██ ▃█  █  ██\x1b[0m\n"
    "   │\x1b[36m  ██  █ ▅█  ██ ██ ██ ▂   ██ ██ ▅█  ██ █  ██ ▂█  ██ ██ ▅█  ██\x1b[0m\n"
    "   │\x1b[36m ▄██  █ ██ ▇██▁██ ██ █  ▄██ ██ ██ ▇██▁█  ██ ██ ▄██ ██ ██ ▇██\x1b[0m\n"
    "   │\x1b[36m ███▇ █▁██ ██████▄██ █  ███▇██▁██ █████ ▄██ ██ ███▇██▁██ ███\x1b[0m\n"
    "-4 ┤\x1b[36m ████·████▃█████████▆█· █████████▃█████·███▆██ █████████·███\x1b[0m\n"
    "   └────────────────────────────────────────────────────────────\n"
    "    2026-12-15 00:00 UTC                    2026-12-15 10:00 UTC\n"
    + SERIES_FOOTER
)

ONE_BUCKET_ASCII = (
    "42.5 +#######\n"
    "     |#######\n"
    "     |#######\n"
    "     |#######\n"
    "     |#######\n"
    "     |#######\n"
    "     |#######\n"
    "   0 +#######\n"
    "     +-------\n"
    "      from 2026-12-15 09:00 UTC\n"
    "      to   2026-12-15 10:00 UTC\n"
    "      1 bucket of 1h\n"
    "      max 42.5 at 2026-12-15 09:00 UTC\n"
    "      min 42.5 at 2026-12-15 09:00 UTC\n"
)

FACETS_40 = (
    "/api/orders    ███████████████ 120 56.9%\n"
    "日本語のパス   █████            40 19.0%\n"
    "cafe\u0301           █████            40 19.0%\n"
    "\\x1b]52;c;aGk… ▉                 7  3.3%\n"
    "\\u202eevil\\nl… ▍                 3  1.4%\n"
    "xxxxxxxxxxxxx… ▏                 1  0.5%\n"
    "share of the 211\n"
    "  counted in these 6 values\n"
)

FACETS_80_COLOUR = (
    "/api/orders                        \x1b[36m███████████████████████████████████\x1b[0m 120 56.9%\n"
    "日本語のパス                       \x1b[36m███████████▋\x1b[0m                         40 19.0%\n"
    "cafe\u0301                               \x1b[36m███████████▋\x1b[0m                         40 19.0%\n"
    "\\x1b]52;c;aGk=\\x07\\x1b[2Jgotcha    \x1b[36m██\x1b[0m                                    7  3.3%\n"
    "\\u202eevil\\nline\\tend              \x1b[36m▉\x1b[0m                                     3  1.4%\n"
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx… \x1b[36m▎\x1b[0m                                     1  0.5%\n"
    "share of the 211 counted in these 6 values\n"
)

FACET_TABLE_132 = (
    "value                                                               count  share\n"
    "──────────────────────────────────────────────────────────────────  ─────  ─────\n"
    "/api/orders                                                           120  56.9%\n"
    "日本語のパス                                                           40  19.0%\n"
    "cafe\u0301                                                                   40  19.0%\n"
    "\\x1b]52;c;aGk=\\x07\\x1b[2Jgotcha                                         7   3.3%\n"
    "\\u202eevil\\nline\\tend                                                   3   1.4%\n"
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx…      1   0.5%\n"
)

TABLE_40 = (
    "serverHost   status  count  note\n"
    "───────────  ──────  ─────  ────────────\n"
    "web-01          404    127  not found\n"
    "\u30a6\u30a7\u30d6-02       502   63.5\n"
    "\\x1b[31mwe…          1e+06  a very long…\n"
)

TABLE_80_ASCII_BOLD = (
    "\x1b[1mserverHost      status  count  note\x1b[0m\n"
    "--------------  ------  -----  ----------------------------------------\n"
    "web-01             404    127  not found\n"
    "\u30a6\u30a7\u30d6-02          502   63.5\n"
    "\\x1b[31mweb-03          1e+06  a very long note that goes on and on ...\n"
)


# Values no scale is made for: the highest and lowest doubles, long digits,
# the smallest, a null.
EXTREMES = [1.2345678901234568e+29, None, -1.2345678901234568e-300, 2.5, 1.7976931348623157e+308,
            -1.7976931348623157e+308, 5e-324]
# A power query 200 columns wide: huge, tiny and negative numbers, and text.
WIDE_TABLE = {
    "status": "success",
    "columns": [{"name": f"column{i}"} for i in range(200)],
    "values": [[[1.2345678901234568e+29, -1.2345678901234568e-300, "web-01", 123456.789012345][i % 4]
                for i in range(200)],
               [[1.2345678901234568e+22, 5e-324, "ウェブ-02", -9007199254740993][i % 4] for i in range(200)]],
}
HUGE_FACETS = [{"value": "x" * 70, "count": 9223372036854775807}, {"value": "/", "count": 9223372036854775807},
               {"value": "min", "count": -9223372036854775808}]

# What the extremes draw at 40 columns (and below, as 40 is the least).
EXTREMES_40 = (
    "1.798e+308 ┤                ███\n"
    "           │                ███\n"
    "           │                ███\n"
    "           │                ███\n"
    "           │███     ███ ███ ███     ███\n"
    "           │███     ███ ███ ███     ███\n"
    "           │███     ███ ███ ███     ███\n"
    " -1.8e+308 ┤███ ··· ███ ███ ███     ███\n"
    "           └───────────────────────────\n"
    "            from 2026-12-15 03:00 UTC\n"
    "            to   2026-12-15 10:00 UTC\n"
    "            7 buckets of 1h\n"
    "            max 1.7976931348623157e+308\n"
    "              at 2026-12-15 07:00 UTC\n"
    "            min -1.7976931348623157e+308\n"
    "              at 2026-12-15 08:00 UTC\n"
    "            1 of 7 buckets\n"
    "              without a value,\n"
    "              shown as ·\n"
)
WIDE_TABLE_40 = (
    " column0     column1  column2    column3\n"
    "────────  ──────────  ───────  ─────────\n"
    "1.23e+29  -1.23e-300  web-01   123456.79\n"
    "1.23e+22      5e-324  ウェブ…  -9.01e+15\n"
    "196 more columns not shown;\n"
    "  --output csv or json shows them all\n"
)


def display_width(line: str) -> int:
    """Columns a line takes on a terminal (for the characters used here)."""
    return sum(0 if unicodedata.combining(c) else 2 if unicodedata.east_asian_width(c) in "WF" else 1
               for c in line)


VALID = "multiline, singleline, compact, csv, json, json-pretty, messageonly"


def invalid_output(name: str, valid: str) -> str:
    return ('msg="VALIDATION_ERROR: invalid output format: ' + name +
            '\\nSuggestion: Please check the command usage with --help\\nCaused by: valid formats: ' + valid +
            '" error_type=VALIDATION_ERROR exit_code=6\n')


@requires_front_end
class DrawnFormatsTest(StandinTestCase):
    def test_series_charts(self):
        series = ["numeric-query", "--output", "chart", "--buckets", "60"] + DAY
        timeseries_args = ["timeseries-query", "--output", "chart", "--buckets", "60"] + DAY
        self.run_cases(
            [
                Case("40 columns merge buckets", series, [numeric(SERIES)], env={"COLUMNS": "40"},
                     exit=0, stdout=SERIES_40, stderr=""),
                Case("80 columns show gaps", series, [numeric(SERIES)], env={"COLUMNS": "80"},
                     exit=0, stdout=SERIES_80, stderr=""),
                Case("132 columns widen the bars", series, [numeric(SERIES)], env={"COLUMNS": "132"},
                     exit=0, stdout=SERIES_132, stderr=""),
                # The terminal's own width, and colour on a terminal; the
                # first result of a timeseries answer.
                Case("terminal", timeseries_args, [timeseries(SERIES)], tty=True, exit=0,
                     stdout=SERIES_80_COLOUR, stderr=""),
                Case("terminal, NO_COLOR", timeseries_args, [timeseries(SERIES)], tty=True,
                     env={"NO_COLOR": "1"}, exit=0, stdout=SERIES_80, stderr=""),
                Case("terminal, TERM=dumb", timeseries_args, [timeseries(SERIES)], tty=True,
                     env={"TERM": "dumb"}, exit=0, stdout=SERIES_80, stderr=""),
                Case("COLUMNS wins over the terminal", series, [numeric(SERIES)], tty=True,
                     env={"COLUMNS": "132", "NO_COLOR": "1"}, exit=0, stdout=SERIES_132),
                Case("below 40 columns is 40", series, [numeric(SERIES)], env={"COLUMNS": "12"},
                     exit=0, stdout=SERIES_40),
                Case("a single bucket in an ASCII locale",
                     ["numeric-query", "--output", "chart"] + HOUR, [numeric([42.5])],
                     env={"COLUMNS": "40", "LANG": "C"}, exit=0, stdout=ONE_BUCKET_ASCII, stderr=""),
                Case("no values", series, [numeric([])], exit=0, stdout="(no values)\n"),
                # Relative times are placed against the clock, to the second.
                Case("relative range", ["numeric-query", "--output", "chart", "--start", "2h",
                                        "--buckets", "24"], [numeric(list(range(24)))], exit=0,
                     stdout_re=r"\n    (\d{4}-\d\d-\d\d \d\d:\d\d(?::\d\d)? UTC) +(?!\1)"
                               r"\d{4}-\d\d-\d\d \d\d:\d\d(?::\d\d)? UTC\n    24 buckets of 5m\n"),
            ]
        )

    def test_facets_and_tables(self):
        facet = ["facet-query", "x", "uriPath", "--start", "1h", "--output"]
        power = ["power-query", "q", "--start", "1h", "--output", "table"]
        self.run_cases(
            [
                Case("facet chart, 40 columns", facet + ["chart"], [facets(HOSTILE_FACETS)],
                     env={"COLUMNS": "40"}, exit=0, stdout=FACETS_40, stderr=""),
                # On a terminal the text is escaped once, not twice.
                Case("facet chart on a terminal", facet + ["chart"], [facets(HOSTILE_FACETS)],
                     env={"COLUMNS": "80"}, tty=True, exit=0, stdout=FACETS_80_COLOUR, stderr=""),
                Case("facet table", facet + ["table"], [facets(HOSTILE_FACETS)],
                     env={"COLUMNS": "132"}, exit=0, stdout=FACET_TABLE_132, stderr=""),
                Case("table, 40 columns", power, [table()], env={"COLUMNS": "40"}, exit=0,
                     stdout=TABLE_40, stderr=""),
                Case("table in an ASCII locale on a terminal", power, [table()],
                     env={"COLUMNS": "80", "LC_ALL": "POSIX"}, tty=True, exit=0,
                     stdout=TABLE_80_ASCII_BOLD, stderr=""),
                Case("table without columns", power,
                     [Answer.json_body({"status": "success"}, path="/api/powerQuery")], exit=0, stdout=""),
            ]
        )

    def test_every_line_fits_whatever_the_values(self):
        series = ["numeric-query", "--output", "chart", "--buckets", "7", "--start", "2026-12-15 03:00",
                  "--end", "2026-12-15 10:00"]
        power = ["power-query", "q", "--start", "1h", "--output", "table"]
        facet = ["facet-query", "x", "uriPath", "--start", "1h", "--output", "chart"]
        exact = {("series", "40"): EXTREMES_40, ("series", "10"): EXTREMES_40,
                 ("table", "40"): WIDE_TABLE_40, ("table", "10"): WIDE_TABLE_40}
        for columns in ["10", "40", "80"]:
            for name, args, answer in [
                ("series", series, numeric(EXTREMES)),
                ("table", power, Answer.json_body(WIDE_TABLE, path="/api/powerQuery")),
                ("facets", facet, facets(HUGE_FACETS)),
            ]:
                with self.subTest(name=name, columns=columns):
                    got = self.run_case(Case(f"{name} at {columns}", args, [answer], env={"COLUMNS": columns},
                                             exit=0, stdout=exact.get((name, columns)), stderr=""))
                    width = max(40, int(columns))
                    for line in got.out.splitlines():
                        self.assertLessEqual(display_width(line), width, got.out)

    def test_an_empty_no_color_counts_as_unset(self):
        self.run_cases([Case("terminal, NO_COLOR empty", ["timeseries-query", "--output", "chart", "--buckets", "60"]
                             + DAY, [timeseries(SERIES)], tty=True, env={"NO_COLOR": ""}, exit=0,
                             stdout=SERIES_80_COLOUR, stderr="")])

    def test_null_buckets_print_as_before_in_csv_and_json(self):
        args = ["numeric-query", "--start", "1h", "--output"]
        self.run_cases(
            [
                Case("csv", args + ["csv"], [numeric([1, None, 2])], exit=0, stdout="1,0,2\n"),
                Case("json", args + ["json"], [numeric([1, None, 2])], exit=0,
                     stdout='{"status":"success","values":[1,0,2]}\n'),
            ]
        )

    def test_new_names_are_valid_only_where_they_are_drawn(self):
        cases = [
            ("query", ["query"], "chart", VALID),
            ("query", ["query"], "table", VALID),
            ("tail", ["tail"], "chart", VALID),
            ("power-query", ["power-query", "q", "--start", "1h"], "chart", VALID + ", table"),
            ("numeric-query", ["numeric-query", "--start", "1h"], "table", VALID + ", chart"),
            ("timeseries-query", ["timeseries-query", "--start", "1h"], "table", VALID + ", chart"),
            ("facet-query", ["facet-query", "a", "b", "--start", "1h"], "pie", VALID + ", chart, table"),
        ]
        self.run_cases(
            [
                Case(f"{name} --output {output}", args + ["--output", output], exit=6, request_count=0,
                     stdout="", stderr_re=re.escape(invalid_output(output, valid)) + r"\Z")
                for name, args, output, valid in cases
            ]
        )


def extremes(chart: str) -> tuple:
    """The maximum and minimum a chart names."""
    named = dict(re.findall(r"^ +(max|min) (\S+)", chart, re.M))
    return float(named["max"]), float(named["min"])


@requires_front_end
class RoundTripTest(StandinTestCase):
    """The maximum and minimum a chart names are those of the values that the
    same query gives as JSON, merged columns or not."""

    STANDIN_SAMPLE = True

    def test_extremes_are_the_series_own(self):
        for command, function, buckets in [
            ("numeric-query", "count", 48),
            ("numeric-query", "rate", 500),
            ("timeseries-query", "mean(latencyMs)", 96),
            ("timeseries-query", "max(bytes)", 7),
            ("numeric-query", "min(durationMs)", 1),
        ]:
            args = [command, "--function", function, "--start", "24h", "--buckets", str(buckets)]
            with self.subTest(command=command, function=function, buckets=buckets):
                got = self.run_cli(args + ["--output", "json"])
                answer = got.stdout_json()
                values = answer["values"] if command == "numeric-query" else answer["results"][0]["values"]
                chart = self.run_cli(args + ["--output", "chart"], env={"COLUMNS": "40"})
                self.assertEqual(chart.exit_code, 0, chart.describe())
                self.assertEqual(extremes(chart.out), (max(values), min(values)), chart.out)


if __name__ == "__main__":
    unittest.main()
