"""Sample mode of the stand-in: answers computed from generated log events.

The events form an endless, deterministic series: slot k (k counts 15-second
slots since the epoch) holds 0 to 3 events with timestamps inside the slot
and content drawn from a random source seeded with k and the seed. The same
slot always gives the same events, so with a fixed "now" every answer is
reproducible to the byte; with the real clock, events simply exist up to the
present.

What is understood (deliberately small; anything else gives a
"error/client/badParam" answer with a message):

* filters: bare words or quoted texts (case-insensitive substring of the
  message), `field == value`, `field = "value"`, `field != value`,
  `field > n` (also >=, <, <=) on numbers, an optional `$` before a field
  name, all joined by AND (written or implied). Fields are the attributes
  and the built-in `message`, `severity`, `thread`, `timestamp`.
* times: relative ("30m", "1h", "24h", "7d", "10s"), "now", dates
  ("2026-12-15", "2026-12-15 10:30[:45][ PM]", RFC 3339), a time of day
  today in UTC ("10:30", "3:04 PM"), and plain integers (seconds,
  milliseconds, microseconds or nanoseconds, told apart by size).
* numeric functions: "" / "count", "rate", "mean(f)" (also just "f"),
  "min(f)", "max(f)", "sum(f)" over a numeric attribute.
* PowerQuery: `<filter> | group count() by f[, g]` (also `name = count()`),
  `| columns a, b`, `| limit n`.
* paging: a log query answer with events carries a continuation token
  ("sw2-...") that brings the next page of the same time range (the range
  is in the token, so relative times do not drift between pages), in the
  page mode's order: head pages go forward from the start, tail pages
  backward from the end, each page oldest first. The answer past the last
  page has no events and no token. A page looks at MAX_SCAN slots at most;
  one that found nothing there before the end of the range carries a token
  all the same.
* tail: the opening request of a live tail (page mode tail without a start
  time) carries a token ("sw1-...") that follows the log instead: a query
  with it brings the events of the next few slots after the token's
  position, at least one as a rule (timestamps may lie after "now"); an
  empty token starts at "now".

Aggregates look at the latest MAX_SCAN slots (about 8.7 days) of their
window at most.
"""

from __future__ import annotations

import calendar
import json
import re
import time
from datetime import datetime, timezone
from typing import Optional

DEFAULT_SEED = 20240601
STEP_NS = 15 * 10**9
MAX_SCAN = 50_000
DEFAULT_WINDOW_NS = 24 * 3600 * 10**9
DEFAULT_MAX_COUNT = 100
MAX_MAX_COUNT = 10_000
MAX_BUCKETS = 5_000
MAX_FACETS = 1_000
TOKEN_RE = re.compile(r"^sw1-(-?\d+)$")
PAGE_TOKEN_RE = re.compile(r"^sw2-([ht])-(-?\d+)-(-?\d+)-(-?\d+)-(-?\d+)$")
BAD_TOKEN = "bad-token"
_CACHE_LIMIT = 200_000

_UNITS_NS = {"s": 10**9, "m": 60 * 10**9, "h": 3600 * 10**9, "d": 86400 * 10**9}


class BadParam(Exception):
    """A request the service refuses as badly formed; the text is shown."""


# Times -----------------------------------------------------------------------


def parse_now(text: str) -> int:
    """Parses the --now option: nanoseconds since the epoch or RFC 3339."""
    text = text.strip()
    if re.fullmatch(r"-?\d+", text):
        return int(text)
    try:
        dt = datetime.fromisoformat(text.replace("Z", "+00:00"))
    except ValueError:
        raise ValueError(f"--now must be nanoseconds or an RFC 3339 time, not {text!r}")
    if dt.tzinfo is None:
        dt = dt.replace(tzinfo=timezone.utc)
    return _dt_to_ns(dt)


def _dt_to_ns(dt: datetime) -> int:
    secs = calendar.timegm(dt.utctimetuple())
    return secs * 10**9 + dt.microsecond * 1000


def _clock(hour: int, minute: int, second: int, ampm: str) -> tuple:
    if ampm:
        if not 1 <= hour <= 12:
            raise ValueError("hour out of range")
        hour = hour % 12 + (12 if ampm.upper() == "PM" else 0)
    if not (0 <= hour <= 23 and 0 <= minute <= 59 and 0 <= second <= 59):
        raise ValueError("time out of range")
    return hour, minute, second


_DATE_TIME_RE = re.compile(
    r"(\d{4})-(\d{2})-(\d{2})(?:[ T]+(\d{1,2}):(\d{2})(?::(\d{2})(?:[.,]\d+)?)?\s*(AM|PM|am|pm)?)?"
)
_TIME_RE = re.compile(r"(\d{1,2}):(\d{2})(?::(\d{2}))?\s*(AM|PM|am|pm)?")


def parse_time(text: str, now_ns: int) -> int:
    """A service time text as nanoseconds since the epoch; BadParam if not."""
    t = text.strip()
    try:
        m = re.fullmatch(r"\+?(\d+)([smhd])", t)
        if m:
            return now_ns - int(m.group(1)) * _UNITS_NS[m.group(2)]
        if t.lower() == "now":
            return now_ns
        if re.fullmatch(r"\d+", t):
            n = int(t)
            for limit, scale in ((10**11, 10**9), (10**14, 10**6), (10**17, 10**3)):
                if n < limit:
                    return n * scale
            return n
        if re.fullmatch(r"\d{4}-\d{2}-\d{2}T.*", t):
            return parse_now(t)
        m = _DATE_TIME_RE.fullmatch(t)
        if m:
            y, mo, d = int(m.group(1)), int(m.group(2)), int(m.group(3))
            h, mi, s = 0, 0, 0
            if m.group(4):
                h, mi, s = _clock(int(m.group(4)), int(m.group(5)), int(m.group(6) or 0), m.group(7) or "")
            return _dt_to_ns(datetime(y, mo, d, h, mi, s, tzinfo=timezone.utc))
        m = _TIME_RE.fullmatch(t)
        if m:
            h, mi, s = _clock(int(m.group(1)), int(m.group(2)), int(m.group(3) or 0), m.group(4) or "")
            day = datetime.fromtimestamp(now_ns // 10**9, tz=timezone.utc)
            return _dt_to_ns(day.replace(hour=h, minute=mi, second=s, microsecond=0))
    except ValueError:
        pass
    raise BadParam(f"could not parse time '{text}'")


# Filters ---------------------------------------------------------------------

_TOKEN_RE = re.compile(r'\s*(?:(")((?:[^"\\]|\\.)*)"|(==|!=|>=|<=|=|>|<)|([()|])|([^\s"=!<>()|]+))')
_NUMBER_RE = re.compile(r"-?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?")


def _tokens(text: str) -> list:
    """Splits a filter into ("str"|"op"|"word", text) tokens."""
    out = []
    pos = 0
    text = text.rstrip()
    while pos < len(text):
        m = _TOKEN_RE.match(text, pos)
        if not m or m.end() == pos:
            raise BadParam(f"could not parse filter: unexpected text at offset {pos}")
        if m.group(1):
            out.append(("str", re.sub(r"\\(.)", r"\1", m.group(2))))
        elif m.group(3):
            out.append(("op", m.group(3)))
        elif m.group(4):
            raise BadParam(f"could not parse filter: '{m.group(4)}' is not supported here")
        else:
            out.append(("word", m.group(5)))
        pos = m.end()
    return out


def parse_filter(text: str) -> list:
    """A filter as a list of conditions, all of which must hold."""
    toks = _tokens(text or "")
    conds = []
    i = 0
    while i < len(toks):
        kind, val = toks[i]
        if kind == "word" and val in ("AND", "and", "&&"):
            i += 1
            continue
        if kind == "word" and val in ("OR", "or", "||", "NOT", "not", "!"):
            raise BadParam(f"could not parse filter: '{val}' is not supported here")
        if kind == "op":
            raise BadParam(f"could not parse filter: '{val}' needs a field name before it")
        if i + 1 < len(toks) and toks[i + 1][0] == "op":
            if kind != "word":
                raise BadParam("could not parse filter: a field name cannot be quoted")
            if i + 2 >= len(toks) or toks[i + 2][0] == "op":
                raise BadParam(f"could not parse filter: '{toks[i + 1][1]}' needs a value after it")
            conds.append(("cmp", val.lstrip("$"), toks[i + 1][1], toks[i + 2]))
            i += 3
            continue
        conds.append(("text", val.lower()))
        i += 1
    return conds


def field_value(event: dict, name: str):
    """The value of a built-in field or attribute; None when absent."""
    if name in ("message", "severity", "thread"):
        return event[name]
    if name == "timestamp":
        return str(event["ts"])
    return event["attributes"].get(name)


def _is_number(v) -> bool:
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def _equal(value, token) -> bool:
    text = token[1]
    if value is None:
        return False
    if isinstance(value, bool):
        return text == ("true" if value else "false")
    if _is_number(value):
        return bool(_NUMBER_RE.fullmatch(text)) and float(text) == float(value)
    if isinstance(value, str):
        return value == text
    return False


def matches(event: dict, conds: list) -> bool:
    for c in conds:
        if c[0] == "text":
            if c[1] != "*" and c[1] not in event["message"].lower():
                return False
            continue
        _, name, op, token = c
        value = field_value(event, name)
        if op in ("==", "="):
            ok = _equal(value, token)
        elif op == "!=":
            ok = not _equal(value, token)
        else:
            if not (_is_number(value) and _NUMBER_RE.fullmatch(token[1])):
                return False
            a, b = float(value), float(token[1])
            ok = {">": a > b, ">=": a >= b, "<": a < b, "<=": a <= b}[op]
        if not ok:
            return False
    return True


# Events ----------------------------------------------------------------------

_PATHS = ["/", "/api/users", "/api/users/42", "/api/orders", "/api/orders/1234", "/login", "/static/app.js",
          "/health", "/search?q=caf%C3%A9&page=2"]
_METHODS = ["GET"] * 6 + ["POST"] * 2 + ["PUT", "DELETE"]
_STATUSES = [200] * 14 + [201, 204, 301, 304, 304, 400, 401, 403, 404, 404, 429, 500, 502, 503]
_AGENTS = ["Mozilla/5.0 (X11; Linux x86_64) Firefox/121.0", "curl/8.4.0", "Go-http-client/2.0",
           'python-requests/2.31.0 "bot"']
_THREADS = ["main", "scheduler-1", "kafka-consumer-2"] + [f"http-nio-8080-exec-{i}" for i in range(1, 9)]
_APP_MESSAGES = {
    0: ["entering handler {id}", "cache lookup key=user:{id} hit=true"],
    1: ["pool stats active={n} idle={m}", "parsed request headers in {ms} ms"],
    2: ["loaded feature flags (version {n})", "session {hex} refreshed"],
    3: ["Request done in {ms} ms", "User alice@example.com logged in", "Order #{id} created for <Smith & Sons>",
        "Café order {id} confirmed"],
    4: ["Slow query took {ms} ms", "Retrying upstream call (attempt {n})", "Deprecated API \"v1\" used by {hex}"],
    5: ["Failed to process order {id}: timeout after {ms} ms",
        "Unhandled exception in worker\njava.lang.IllegalStateException: boom\n\tat com.example.Orders.run(Orders.java:42)"],
    6: ["Out of memory, shutting down", "Database unreachable, giving up after {n} attempts"],
}


_MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
_APP_SEVERITIES = [0] * 3 + [1] * 4 + [2] * 6 + [3] * 50 + [4] * 15 + [5] * 8 + [6] * 2
_EVENTS_PER_SLOT = [0, 1, 1, 1, 2, 2, 3]
POLL_MAX_SLOTS = 5
_MASK64 = (1 << 64) - 1


class _Rng:
    """A small, fast deterministic generator (splitmix64)."""

    __slots__ = ("_state",)

    def __init__(self, seed: int):
        self._state = seed & _MASK64

    def _next(self) -> int:
        self._state = (self._state + 0x9E3779B97F4A7C15) & _MASK64
        z = self._state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & _MASK64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & _MASK64
        return z ^ (z >> 31)

    def random(self) -> float:
        return (self._next() >> 11) / 9007199254740992.0

    def below(self, n: int) -> int:
        return self._next() % n

    def between(self, lo: int, hi: int) -> int:
        return lo + self._next() % (hi - lo + 1)

    def pick(self, seq):
        return seq[self._next() % len(seq)]


class SampleService:
    """Answers the five query endpoints from the generated events."""

    def __init__(self, now_ns: Optional[int] = None, seed: int = DEFAULT_SEED, edge_leak_ns: int = 0,
                 day_after_start: bool = False, timestamp_texts: Optional[dict] = None):
        """Three ways of a service that differs from the plain one:
        edge_leak_ns: log query answers also bring the events up to that long
        before startTime and at or up to that long after endTime.
        day_after_start: a range with startTime and no endTime ends 24 hours
        after the start, or at now if sooner (else at now).
        timestamp_texts: {ns: text} sends the event at ns with that timestamp
        text instead (None: without a timestamp member)."""
        self._now_ns = now_ns
        self._seed = seed
        self._edge_leak_ns = edge_leak_ns
        self._day_after_start = day_after_start
        self._timestamp_texts = dict(timestamp_texts or {})
        self._cache: dict = {}

    def now(self) -> int:
        return self._now_ns if self._now_ns is not None else time.time_ns()

    # The events, by slot number.

    def slot(self, k: int, cache: bool = True) -> list:
        """The events of slot k, oldest first (shared; do not change them).

        Without `cache`, slots not already kept are made afresh and not kept:
        a long export passes over each slot once.
        """
        cached = self._cache.get(k)
        if cached is not None:
            return cached
        rng = _Rng(k * 1_000_003 + self._seed)
        count = rng.pick(_EVENTS_PER_SLOT)
        stamps = sorted(k * STEP_NS + rng.below(STEP_NS // 1000) * 1000 for _ in range(count))
        events = []
        for ts in stamps:
            kind = rng.random()
            if kind < 0.55:
                ev = self._access_event(rng, ts)
            elif kind < 0.9:
                ev = self._app_event(rng)
            else:
                ev = {"severity": rng.pick([2, 3, 4]), "thread": "", "attributes": {},
                      "message": rng.pick(["kernel: eth0: link up", "systemd[1]: Started Daily apt upgrade.",
                                           "CRON[2211]: (root) CMD (run-parts /etc/cron.hourly)"])}
            ev["ts"] = ts
            events.append(ev)
        if not cache:
            return events
        if len(self._cache) >= _CACHE_LIMIT:
            self._cache.clear()
        self._cache[k] = events
        return events

    @staticmethod
    def _access_event(rng: "_Rng", ts: int) -> dict:
        status = rng.pick(_STATUSES)
        method = rng.pick(_METHODS)
        path = rng.pick(_PATHS)
        size = rng.between(0, 250_000) if status not in (204, 304) else 0
        ip = f"10.{rng.below(4)}.{rng.below(256)}.{rng.between(1, 254)}"
        agent = rng.pick(_AGENTS)
        t = time.gmtime(ts // 10**9)
        when = f"{t.tm_mday:02d}/{_MONTHS[t.tm_mon - 1]}/{t.tm_year}:{t.tm_hour:02d}:{t.tm_min:02d}:{t.tm_sec:02d} +0000"
        agent_text = agent.replace('"', '\\"')
        message = f'{ip} - - [{when}] "{method} {path} HTTP/1.1" {status} {size} "-" "{agent_text}"'
        return {
            "severity": 3 if status < 400 else (4 if status < 500 else 5),
            "thread": "",
            "message": message,
            "attributes": {
                "serverHost": rng.pick(["web-01", "web-02", "web-03"]),
                "logfile": "/var/log/nginx/access.log",
                "parser": "accessLog",
                "method": method,
                "uriPath": path.split("?")[0],
                "status": status,
                "bytes": size,
                "latencyMs": round(2 + rng.random() ** 3 * 2000, 3),
                "clientIp": ip,
                "userAgent": agent,
                "tls": rng.random() < 0.8,
            },
        }

    @staticmethod
    def _app_event(rng: "_Rng") -> dict:
        severity = rng.pick(_APP_SEVERITIES)
        template = rng.pick(_APP_MESSAGES[severity])
        message = template.format(id=rng.between(1000, 9999), n=rng.between(1, 9), m=rng.between(1, 20),
                                  ms=rng.between(1, 5000), hex=f"{rng.below(2**32):08x}")
        attributes = {
            "serverHost": rng.pick(["api-01", "api-02", "worker-01"]),
            "logfile": "/var/log/app/app.log",
            "requestId": f"req-{rng.below(2**48):012x}",
            "durationMs": round(0.5 + rng.random() * 900, 2),
            "userId": rng.pick([None, rng.between(1, 500)]),
            "region": rng.pick(["eu-west-1", "us-east-1"]),
        }
        if rng.random() < 0.3:
            attributes["tags"] = [rng.pick(["api", "v2"]), rng.pick(["billing", "beta"])]
        if rng.random() < 0.3:
            attributes["upstream"] = {"host": "db-01", "port": 5432, "pooled": rng.random() < 0.5}
        if rng.random() < 0.1:
            attributes["spanId"] = 2**53 + rng.between(1, 1000)
        return {"severity": severity, "thread": rng.pick(_THREADS), "message": message, "attributes": attributes}

    def _wire_event(self, ev: dict, columns: Optional[list] = None) -> dict:
        attrs = ev["attributes"]
        if columns is not None:
            attrs = {k: v for k, v in attrs.items() if k in columns}
        out = {"timestamp": self._timestamp_texts.get(ev["ts"], str(ev["ts"])), "severity": ev["severity"],
               "message": ev["message"]}
        if out["timestamp"] is None:
            del out["timestamp"]
        if ev["thread"]:
            out["thread"] = ev["thread"]
        out["attributes"] = json.loads(json.dumps(attrs))
        return out

    def _slots(self, start: int, end: int) -> range:
        """Slot numbers whose events may fall in [start, end), newest MAX_SCAN."""
        hi = (end - 1) // STEP_NS
        lo = max(start // STEP_NS, hi - MAX_SCAN + 1)
        return range(lo, hi + 1)

    def _events(self, start: int, end: int, conds: list) -> list:
        out = []
        for k in self._slots(start, end):
            for ev in self.slot(k):
                if start <= ev["ts"] < end and matches(ev, conds):
                    out.append(ev)
        return out

    # Requests.

    def answer(self, path: str, body: bytes) -> tuple:
        """(HTTP status, JSON value) for one request to `path`."""
        handlers = {
            "/api/query": self._query,
            "/api/powerQuery": self._power_query,
            "/api/numericQuery": self._numeric_query,
            "/api/facetQuery": self._facet_query,
            "/api/timeseriesQuery": self._timeseries_query,
        }
        handler = handlers.get(path)
        if handler is None:
            return 404, {"status": "error/client/notFound", "message": f"unknown API endpoint {path}"}
        try:
            payload = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return 400, {"status": "error/client/badParam", "message": "request body is not valid JSON"}
        if not isinstance(payload, dict):
            return 400, {"status": "error/client/badParam", "message": "request body must be a JSON object"}
        token = payload.get("token")
        if not isinstance(token, str) or not token or token == BAD_TOKEN:
            return 401, {"status": "error/client/noPermission",
                         "message": "the API token is missing, invalid or lacks Read Logs permission"}
        try:
            return 200, handler(payload)
        except BadParam as e:
            return 400, {"status": "error/client/badParam", "message": str(e)}

    @staticmethod
    def _text(p: dict, name: str) -> str:
        v = p.get(name)
        if v is None:
            return ""
        if not isinstance(v, str):
            raise BadParam(f"{name} must be a string")
        return v

    @staticmethod
    def _int(p: dict, name: str, default: int) -> int:
        v = p.get(name)
        if v is None:
            return default
        if not isinstance(v, int) or isinstance(v, bool):
            raise BadParam(f"{name} must be an integer")
        return v

    def _window(self, p: dict) -> tuple:
        now = self.now()
        start_text, end_text = self._text(p, "startTime"), self._text(p, "endTime")
        end = parse_time(end_text, now) if end_text else now
        start = parse_time(start_text, now) if start_text else end - DEFAULT_WINDOW_NS
        if self._day_after_start and start_text and not end_text:
            end = min(start + DEFAULT_WINDOW_NS, now)
        end = min(end, now + 1)
        if start >= end:
            raise BadParam("startTime must be before endTime")
        return start, end

    def _query(self, p: dict) -> dict:
        conds = parse_filter(self._text(p, "filter"))
        max_count = self._int(p, "maxCount", DEFAULT_MAX_COUNT)
        max_count = DEFAULT_MAX_COUNT if max_count <= 0 else min(max_count, MAX_MAX_COUNT)
        mode = self._text(p, "pageMode") or "head"
        if mode not in ("head", "tail"):
            raise BadParam("pageMode must be 'head' or 'tail'")
        columns_text = self._text(p, "columns")
        columns = [c.strip() for c in columns_text.split(",") if c.strip()] if columns_text else None
        now = self.now()

        token = self._text(p, "continuationToken") if "continuationToken" in p else None
        if token and token.startswith("sw2-"):
            m = PAGE_TOKEN_RE.fullmatch(token)
            if not m:
                raise BadParam("invalid continuationToken")
            start, end, slot, index = (int(g) for g in m.groups()[1:])
            page_mode = "head" if m.group(1) == "h" else "tail"
            return self._page(conds, max_count, page_mode, start, end, (slot, index), columns)
        if token is not None:
            if token:
                m = TOKEN_RE.fullmatch(token)
                if not m:
                    raise BadParam("invalid continuationToken")
                last = int(m.group(1))
            else:
                last = now // STEP_NS
            # A few new slots per poll, and at least one event unless the
            # filter rejects them.
            found, k = [], last
            for _ in range(POLL_MAX_SLOTS):
                k += 1
                found += self.slot(k)
                if len(found) >= 1 + last % 3:
                    break
            found = [e for e in found if matches(e, conds)][:max_count]
            return self._log_answer(found, columns, f"sw1-{k}")

        if mode == "tail" and not self._text(p, "startTime"):
            # The opening request of a live tail: the latest events, and a
            # token that follows the log from there.
            end = parse_time(self._text(p, "endTime"), now) if self._text(p, "endTime") else now + 1
            start = end - MAX_SCAN * STEP_NS
            found = []
            slots = self._slots(start, end)
            for k in reversed(slots):
                for ev in reversed(self.slot(k)):
                    if start <= ev["ts"] < end and matches(ev, conds) and len(found) < max_count:
                        found.append(ev)
                if len(found) >= max_count:
                    break
            found.reverse()
            return self._log_answer(found, columns, f"sw1-{slots[-1] if len(slots) else now // STEP_NS}")
        start, end = self._window(p)
        if self._edge_leak_ns:
            # The widened range goes into the tokens: every page leaks alike.
            start, end = start - self._edge_leak_ns, end + self._edge_leak_ns + 1
        return self._page(conds, max_count, mode, start, end, None, columns)

    def _page(self, conds: list, max_count: int, mode: str, start: int, end: int, after, columns) -> dict:
        """One page of the events in [start, end) in the page mode's order.

        `after` is the position (slot, index in the slot) where the page
        before stopped, or None for the first page. The token names the
        position where this page stops.
        """
        lo, hi = start // STEP_NS, (end - 1) // STEP_NS
        head = mode == "head"
        if after is None:
            k, index = (lo, -1) if head else (hi, None)
        else:
            k, index = after
        found = []
        scanned = 0
        # Head pages look at the events after (k, index), tail pages at those
        # before it; None stands for "after the slot's last event".
        while lo <= k <= hi and len(found) < max_count and scanned < MAX_SCAN:
            events = self.slot(k, cache=False)
            order = range(index + 1, len(events)) if head else range(
                (len(events) if index is None else index) - 1, -1, -1)
            for i in order:
                ev = events[i]
                index = i
                if start <= ev["ts"] < end and matches(ev, conds):
                    found.append(ev)
                    if len(found) >= max_count:
                        break
            else:
                # The slot is done: the position moves to the edge of the next.
                k, index = (k + 1, -1) if head else (k - 1, None)
            scanned += 1
        if not head:
            found.reverse()
        exhausted = not lo <= k <= hi
        if not found and exhausted:
            return self._log_answer([], columns, None)
        if index is None:
            # Tail pages name the first event of the slot above as their edge.
            k, index = k + 1, 0
        return self._log_answer(found, columns, f"sw2-{mode[0]}-{start}-{end}-{k}-{index}")

    def _log_answer(self, events: list, columns, token: Optional[str]) -> dict:
        answer = {"status": "success", "matches": [self._wire_event(e, columns) for e in events]}
        if token is not None:
            answer["continuationToken"] = token
        answer["executionTime"] = 7
        return answer

    _FUNCTION_RE = re.compile(r"(mean|avg|min|max|sum)\((\$?\w+)\)|(\$?\w+)")

    def _aggregate(self, p: dict) -> list:
        conds = parse_filter(self._text(p, "filter"))
        function = self._text(p, "function").strip()
        buckets = self._int(p, "buckets", 1)
        buckets = 1 if buckets <= 0 else buckets
        if buckets > MAX_BUCKETS:
            raise BadParam(f"buckets cannot exceed {MAX_BUCKETS}")
        start, end = self._window(p)
        if function in ("", "count", "rate"):
            kind, fieldname = function or "count", None
        else:
            m = self._FUNCTION_RE.fullmatch(function)
            if not m:
                raise BadParam(f"unsupported function '{function}'")
            kind = {"avg": "mean"}.get(m.group(1), m.group(1)) or "mean"
            fieldname = (m.group(2) or m.group(3)).lstrip("$")
        per_bucket = [[] for _ in range(buckets)]
        counts = [0] * buckets
        span = end - start
        for ev in self._events(start, end, conds):
            i = min(buckets - 1, (ev["ts"] - start) * buckets // span)
            counts[i] += 1
            if fieldname is not None:
                v = field_value(ev, fieldname)
                if _is_number(v):
                    per_bucket[i].append(float(v))
        values = []
        for i in range(buckets):
            if kind == "count":
                values.append(counts[i])
            elif kind == "rate":
                values.append(round(counts[i] / (span / buckets / 1e9), 6))
            elif not per_bucket[i]:
                values.append(0)
            elif kind == "mean":
                values.append(round(sum(per_bucket[i]) / len(per_bucket[i]), 6))
            elif kind == "sum":
                values.append(round(sum(per_bucket[i]), 6))
            else:
                values.append((min if kind == "min" else max)(per_bucket[i]))
        return values

    def _numeric_query(self, p: dict) -> dict:
        return {"status": "success", "values": self._aggregate(p), "executionTime": 5}

    def _timeseries_query(self, p: dict) -> dict:
        queries = p.get("queries")
        if not isinstance(queries, list) or not queries:
            raise BadParam("queries must be a non-empty list")
        results = []
        for q in queries:
            if not isinstance(q, dict):
                raise BadParam("each query must be an object")
            results.append({"values": self._aggregate(q), "foundExistingSummary": bool(q.get("onlyUseSummaries"))})
        return {"status": "success", "results": results, "executionTime": 2}

    @staticmethod
    def _facet_text(v) -> Optional[str]:
        if v is None:
            return None
        if isinstance(v, bool):
            return "true" if v else "false"
        if isinstance(v, (int, float, str)):
            return str(v)
        return json.dumps(v, separators=(",", ":"))

    def _facet_query(self, p: dict) -> dict:
        name = self._text(p, "field").lstrip("$")
        if not name:
            raise BadParam("field is required")
        conds = parse_filter(self._text(p, "filter"))
        max_count = self._int(p, "maxCount", DEFAULT_MAX_COUNT)
        max_count = DEFAULT_MAX_COUNT if max_count <= 0 else min(max_count, MAX_FACETS)
        start, end = self._window(p)
        counts: dict = {}
        total = 0
        for ev in self._events(start, end, conds):
            total += 1
            text = self._facet_text(field_value(ev, name))
            if text is not None:
                counts[text] = counts.get(text, 0) + 1
        ranked = sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))[:max_count]
        return {"status": "success", "values": [{"value": v, "count": n} for v, n in ranked],
                "matchCount": total, "executionTime": 4}

    def _power_query(self, p: dict) -> dict:
        query = self._text(p, "query")
        start, end = self._window(p)
        stages = _split_pipes(query)
        conds = parse_filter(stages[0])
        events = self._events(start, end, conds)
        rows = [dict(ev["attributes"], message=ev["message"], severity=ev["severity"], thread=ev["thread"],
                     timestamp=str(ev["ts"])) for ev in events]
        columns = ["timestamp", "severity", "message"]
        for stage in stages[1:]:
            stage = stage.strip()
            m = re.fullmatch(r"group\s+(?:(\w+)\s*=\s*)?count\(\)(?:\s+by\s+(.+))?", stage)
            if m:
                keys = [k.strip().lstrip("$") for k in (m.group(2) or "").split(",") if k.strip()]
                name = m.group(1) or "count"
                groups: dict = {}
                for r in rows:
                    key = tuple(json.dumps(r.get(k), sort_keys=True) for k in keys)
                    groups.setdefault(key, [[r.get(k) for k in keys], 0])[1] += 1
                ordered = sorted(groups.items(), key=lambda kv: (-kv[1][1], kv[0]))
                rows = [dict(zip(keys, vals), **{name: n}) for _, (vals, n) in ordered]
                columns = keys + [name]
                continue
            m = re.fullmatch(r"columns\s+(.+)", stage)
            if m:
                columns = [c.strip().lstrip("$") for c in m.group(1).split(",")]
                if not all(re.fullmatch(r"\w+", c) for c in columns):
                    raise BadParam(f"bad column list in '{stage}'")
                continue
            m = re.fullmatch(r"limit\s+(\d+)", stage)
            if m:
                rows = rows[: int(m.group(1))]
                continue
            word = stage.split()[0] if stage.split() else "(empty)"
            raise BadParam(f"unsupported PowerQuery command '{word}'")
        return {
            "status": "success",
            "matchingEvents": len(events),
            "omittedEvents": 0,
            "columns": [{"name": c} for c in columns],
            "values": [[r.get(c) for c in columns] for r in rows],
            "warnings": [],
            "cpuUsage": 3,
        }


def _split_pipes(query: str) -> list:
    """Splits a PowerQuery at the pipes that stand outside quotes."""
    parts, current, quoted, escaped = [], [], False, False
    for ch in query:
        if escaped:
            escaped = False
        elif ch == "\\" and quoted:
            escaped = True
        elif ch == '"':
            quoted = not quoted
        elif ch == "|" and not quoted:
            parts.append("".join(current))
            current = []
            continue
        current.append(ch)
    parts.append("".join(current))
    return parts
