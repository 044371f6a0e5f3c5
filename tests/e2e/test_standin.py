"""Tests of the stand-in itself, so that the black-box tests can trust it."""

import gzip
import http.client
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

import harness
from harness import Answer, StandIn, StandinTestCase, json_answer

STANDIN_SCRIPT = os.path.join(os.path.dirname(harness.HERE), "standin", "standin.py")


def post(url: str, path: str, body: bytes = b"{}", headers=None, timeout: float = 5.0):
    """One POST with a fresh connection; returns (status, headers, body)."""
    parts = url.split("://", 1)[1]
    host, port = parts.split(":")
    conn = http.client.HTTPConnection(host, int(port), timeout=timeout)
    try:
        conn.request("POST", path, body=body, headers=headers or {"Content-Type": "application/json"})
        resp = conn.getresponse()
        return resp.status, dict(resp.getheaders()), resp.read()
    finally:
        conn.close()


class ScriptedTest(StandinTestCase):
    # Plain http: these tests speak to the stand-in with raw sockets and
    # http.client to check its own framing and faults byte for byte.
    STANDIN_TLS = False

    def test_answers_come_back_in_order_per_path_and_requests_are_recorded(self):
        self.server.enqueue(
            Answer(path="/api/query", status=201, headers=[("X-One", "1")], body=b"first"),
            Answer(path="/api/facetQuery", status=200, body=b"facet"),
            Answer(path="/api/query", status=404, body=b"\x00\xffsecond", times=2),
        )
        got = [post(self.url, p, body=b) for p, b in [
            ("/api/query", b'{"a":1}'),
            ("/api/query", b"raw \xff bytes"),
            ("/api/facetQuery", b""),
            ("/api/query", b"3"),
            ("/api/query", b"4"),
        ]]
        self.assertEqual([(s, b) for s, _, b in got], [
            (201, b"first"), (404, b"\x00\xffsecond"), (200, b"facet"), (404, b"\x00\xffsecond"), (500, got[4][2]),
        ])
        self.assertEqual(got[0][1]["X-One"], "1")
        self.assertIn(b"nothing queued for POST /api/query", got[4][2])
        self.assertEqual(self.server.pending(), {})

        reqs = self.server.requests()
        self.assertEqual([r.seq for r in reqs], [1, 2, 3, 4, 5])
        self.assertEqual([r.path for r in reqs], ["/api/query"] * 2 + ["/api/facetQuery"] + ["/api/query"] * 2)
        self.assertEqual(reqs[1].body, b"raw \xff bytes")
        self.assertEqual(reqs[0].json(), {"a": 1})
        self.assertEqual(reqs[0].header("content-type"), "application/json")
        self.assertEqual([r.outcome for r in reqs], ["answered"] * 5)
        self.assertEqual(len(self.server.requests("/api/facetQuery")), 1)

    def test_default_answer_is_never_used_up_and_reset_forgets_everything(self):
        self.server.set_default(json_answer({"status": "success"}, path="/api/numericQuery"))
        self.server.enqueue(Answer(path="/api/query", body=b"x"))
        for _ in range(3):
            self.assertEqual(post(self.url, "/api/numericQuery")[2], b'{"status":"success"}')
        self.server.reset()
        self.assertEqual(self.server.requests(), [])
        self.assertEqual(self.server.pending(), {})
        self.assertEqual(post(self.url, "/api/numericQuery")[0], 500)

    def test_keeps_the_connection_and_reads_chunked_and_expect_continue_bodies(self):
        self.server.enqueue(Answer(body=b"a"), Answer(body=b"b"), Answer(body=b"c", chunked=True))
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=5) as sock:
            sock.sendall(b"POST /api/query HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi"
                         b"POST /api/query HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                         b"3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n")
            time.sleep(0.3)
            sock.sendall(b"POST /api/query HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                         b"Content-Length: 3\r\nConnection: close\r\n\r\n")
            data = b""
            deadline = time.monotonic() + 5
            while b"100 Continue" not in data and time.monotonic() < deadline:
                data += sock.recv(65536)
            sock.sendall(b"xyz")
            while time.monotonic() < deadline:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                data += chunk
        self.assertEqual(data.count(b"HTTP/1.1 200 OK"), 3, data)
        self.assertTrue(data.endswith(b"Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n1\r\nc\r\n0\r\n\r\n"),
                        data)
        reqs = self.server.requests()
        self.assertEqual([r.body for r in reqs], [b"hi", b"abcde", b"xyz"])
        self.assertEqual({r.connection for r in reqs}, {reqs[0].connection})

    def test_broken_answers(self):
        body = b'{"status":"success","matches":[]}'
        cases = [
            # (answer, what the client sees: an exception type or the body)
            (Answer(body=body, reset="before"), ConnectionError),
            (Answer(body=body, reset="during", split=5), (ConnectionError, http.client.IncompleteRead)),
            (Answer(body=body, truncate=True, split=5), http.client.IncompleteRead),
            (Answer(body=body, gzip=True, headers=[("Content-Type", "application/json")]), body),
            (Answer(body=body, chunked=True, split=7), body),
            (Answer(body=body, mid_delay=0.5), body),
            (Answer(body=body, delay=0.5), body),
        ]
        for answer, want in cases:
            with self.subTest(answer=answer):
                self.server.reset()
                self.server.enqueue(answer)
                started = time.monotonic()
                try:
                    status, headers, got = post(self.url, "/api/query")
                except (OSError, http.client.HTTPException) as e:
                    self.assertIsInstance(want, (type, tuple), f"unexpected {e!r}")
                    self.assertIsInstance(e, want)
                    continue
                self.assertIsInstance(want, bytes, f"expected a failure, got {status} {got!r}")
                if answer.gzip:
                    self.assertEqual(headers["Content-Encoding"], "gzip")
                    got = gzip.decompress(got)
                self.assertEqual(got, want)
                if answer.delay or answer.mid_delay:
                    self.assertGreaterEqual(time.monotonic() - started, 0.45)

    def test_stall_and_endless_body_last_until_the_client_hangs_up(self):
        for answer, outcome in [
            (Answer(stall=True), "client closed during stall"),
            (Answer(endless=True, body=b'{"status":"success","matches":['), "endless body ended"),
            (Answer(delay=30), "client closed during delay"),
        ]:
            with self.subTest(outcome=outcome):
                self.server.reset()
                self.server.enqueue(answer)
                with socket.create_connection(("127.0.0.1", self.server.port), timeout=5) as sock:
                    sock.sendall(b"POST /api/query HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n")
                    sock.settimeout(0.3)
                    received = b""
                    try:
                        while len(received) < 200_000:
                            chunk = sock.recv(65536)
                            if not chunk:
                                break
                            received += chunk
                    except socket.timeout:
                        pass
                    if answer.endless:
                        self.assertGreaterEqual(len(received), 200_000)
                    else:
                        self.assertEqual(received, b"")
                started = time.monotonic()
                while self.server.requests()[0].outcome == "pending" and time.monotonic() - started < 5:
                    time.sleep(0.05)
                self.assertEqual(self.server.requests()[0].outcome, outcome)
                self.assertLess(time.monotonic() - started, 3)

    def test_redirects_and_bounded_redirect_loop(self):
        self.server.enqueue(
            Answer(path="/api/query", redirect="/moved/api/query"),
            Answer(path="/moved/api/query", body=b"moved here"),
            Answer(path="/api/query", redirect_loop=True),
        )
        status, headers, _ = post(self.url, "/api/query")
        self.assertEqual((status, headers["Location"]), (307, self.url + "/moved/api/query"))
        self.assertEqual(post(self.url, "/moved/api/query")[2], b"moved here")

        location = "/api/query"
        hops = 0
        for _ in range(200):
            status, headers, _ = post(self.url, location.replace(self.url, ""))
            if status != 307:
                break
            location = headers["Location"]
            hops += 1
        self.assertEqual((status, hops), (508, 100))

    def test_control_api_over_http(self):
        def control(method, name, value=None):
            req = urllib.request.Request(self.url + "/__control/" + name, method=method,
                                         data=None if value is None else json.dumps(value).encode())
            try:
                with urllib.request.urlopen(req, timeout=5) as resp:
                    return resp.status, json.load(resp)
            except urllib.error.HTTPError as e:
                return e.code, json.load(e)

        self.assertEqual(control("POST", "enqueue", [
            {"path": "/api/powerQuery", "status": 400, "json": {"status": "error/client/badParam", "message": "m"}},
            {"path": "/api/powerQuery", "body_b64": "AAE=", "headers": [["X-A", "b"]]},
        ]), (200, {"queued": 2}))
        self.assertEqual(control("GET", "pending"), (200, {"pending": {"/api/powerQuery": 2}}))
        self.assertEqual(post(self.url, "/api/powerQuery", b'{"q":1}')[:3:2],
                         (400, b'{"status":"error/client/badParam","message":"m"}'))
        self.assertEqual(post(self.url, "/api/powerQuery")[2], b"\x00\x01")
        status, listing = control("GET", "requests?path=/api/powerQuery")
        self.assertEqual(status, 200)
        self.assertEqual([(r["path"], r["json"]) for r in listing["requests"]],
                         [("/api/powerQuery", {"q": 1}), ("/api/powerQuery", {})])
        self.assertEqual(control("POST", "enqueue", {"path": "/api/query", "stal": True})[0], 400)
        self.assertEqual(control("POST", "reset", {}), (200, {"ok": True}))
        self.assertEqual(control("GET", "requests"), (200, {"requests": []}))


class TlsTest(StandinTestCase):
    STANDIN_TLS = True

    def test_serves_https_that_only_the_test_ca_vouches_for(self):
        self.server.enqueue(Answer(body=b"secure"))
        trusting = ssl.create_default_context(cafile=self.ca_file)
        req = urllib.request.Request(self.url + "/api/query", data=b"{}", method="POST")
        with urllib.request.urlopen(req, context=trusting, timeout=5) as resp:
            self.assertEqual(resp.read(), b"secure")
        self.assertTrue(self.server.requests()[0].tls)
        with self.assertRaises(urllib.error.URLError) as caught:
            urllib.request.urlopen(req, context=ssl.create_default_context(), timeout=5)
        self.assertIsInstance(caught.exception.reason, ssl.SSLCertVerificationError)


class SampleTest(StandinTestCase):
    STANDIN_SAMPLE = True
    STANDIN_TLS = False  # asked with the plain-http helper post()

    def ask(self, path, payload, token=harness.TEST_TOKEN):
        if token is not None:
            payload = dict(payload, token=token)
        status, _, body = post(self.url, path, json.dumps(payload).encode())
        return status, json.loads(body)

    def events(self, **payload):
        status, answer = self.ask("/api/query", dict({"queryType": "log"}, **payload))
        self.assertEqual((status, answer["status"]), (200, "success"), answer)
        return answer

    def test_answers_are_deterministic_for_a_fixed_now(self):
        payload = json.dumps({"queryType": "log", "startTime": "1h", "maxCount": 50, "token": "t"}).encode()
        first = post(self.url, "/api/query", payload)[2]
        with StandIn(sample_mode=True, now_ns=harness.SAMPLE_NOW_NS) as other:
            self.assertEqual(post(other.url, "/api/query", payload)[2], first)
        matches = json.loads(first)["matches"]
        self.assertEqual(len(matches), 50)
        self.assertEqual({type(m["timestamp"]) for m in matches}, {str})
        self.assertLessEqual({m["severity"] for m in self.events(startTime="24h", maxCount=5000)["matches"]},
                             set(range(7)))

    def test_services_loose_at_the_edges_capped_at_a_day_or_with_odd_timestamps(self):
        now = harness.SAMPLE_NOW_NS
        hour, sec = 3600 * 10**9, 10**9
        start, end = now - 50 * hour, now - 49 * hour
        plain = [int(e["timestamp"]) for e in self.events(startTime=str(start), endTime=str(end),
                                                           maxCount=10000)["matches"]]
        odd = {plain[1]: "", plain[2]: None, plain[3]: "soon"}
        with StandIn(sample_mode=True, now_ns=now, edge_leak=30, day_after_start=True,
                     timestamp_texts=odd) as other:
            def matches(**payload):
                status, _, body = post(other.url, "/api/query", json.dumps(dict(payload, token="t")).encode())
                self.assertEqual(status, 200, body)
                return json.loads(body)
            # Loose edges, on every page alike.
            pages, token = [], None
            while token != "":
                answer = matches(startTime=str(start), endTime=str(end), maxCount=40,
                                 **({"continuationToken": token} if token else {}))
                pages += answer["matches"]
                token = answer.get("continuationToken", "")
            leaked = [int(e["timestamp"]) for e in pages if e.get("timestamp", "").isdigit()]
            self.assertTrue(any(start - 30 * sec <= ts < start for ts in leaked), leaked[:3])
            self.assertTrue(any(end <= ts <= end + 30 * sec for ts in leaked), leaked[-3:])
            self.assertEqual([ts for ts in leaked if start <= ts < end], [plain[0]] + plain[4:])
            # The odd timestamps, in the event's place.
            self.assertEqual([e.get("timestamp") for e in pages if not e.get("timestamp", "").isdigit()],
                             ["", None, "soon"])
            # A day after the start without an end; up to now with one.
            for payload, last in (({}, start + 24 * hour), ({"endTime": "now"}, now)):
                answer = matches(startTime=str(start), maxCount=10000, pageMode="tail", **payload)
                stamps = [int(e["timestamp"]) for e in answer["matches"] if e.get("timestamp", "").isdigit()]
                self.assertTrue(last - 60 * sec <= stamps[-1] < last + 30 * sec, (payload, stamps[-1]))

    def test_tokens_and_bad_requests(self):
        for token in (None, "", "bad-token"):
            status, answer = self.ask("/api/query", {"queryType": "log"}, token=token)
            self.assertEqual((status, answer["status"]), (401, "error/client/noPermission"), token)
            self.assertTrue(answer["message"])
        for path, payload in [
            ("/api/query", {"filter": "a OR b"}),
            ("/api/query", {"filter": 'x = "unterminated'}),
            ("/api/query", {"startTime": "yesterday"}),
            ("/api/query", {"startTime": "1h", "endTime": "2h"}),
            ("/api/query", {"continuationToken": "not-ours"}),
            ("/api/powerQuery", {"query": "* | sort -count", "startTime": "1h"}),
            ("/api/facetQuery", {"field": "", "startTime": "1h"}),
            ("/api/numericQuery", {"function": "p99(latencyMs", "startTime": "1h"}),
            ("/api/timeseriesQuery", {"queries": []}),
        ]:
            status, answer = self.ask(path, payload)
            self.assertEqual((status, answer["status"]), (400, "error/client/badParam"), payload)
            self.assertTrue(answer["message"])

    def test_filters_select_the_events_they_name(self):
        everything = self.events(startTime="24h", maxCount=10000)["matches"]
        attrs = lambda e: e.get("attributes", {})  # noqa: E731
        table = [
            ('status == 500', lambda e: attrs(e).get("status") == 500),
            ('$status = "404" serverHost="web-01"',
             lambda e: attrs(e).get("status") == 404 and attrs(e).get("serverHost") == "web-01"),
            ("severity >= 5 AND thread == main", lambda e: e["severity"] >= 5 and e.get("thread") == "main"),
            ('"Order #" smith', lambda e: "order #" in e["message"].lower() and "smith" in e["message"].lower()),
            ("tls == false status != 200", lambda e: attrs(e).get("tls") is False and attrs(e).get("status") != 200),
            ("latencyMs > 1000", lambda e: attrs(e).get("latencyMs", 0) > 1000),
        ]
        for text, predicate in table:
            with self.subTest(text):
                want = [e for e in everything if predicate(e)]
                self.assertTrue(want, "the sample has no such events; the case is useless")
                self.assertEqual(self.events(startTime="24h", maxCount=10000, filter=text)["matches"], want)

    def test_time_window_count_and_page_mode(self):
        now = harness.SAMPLE_NOW_NS
        hour = self.events(startTime="1h", maxCount=10000)["matches"]
        stamps = [int(e["timestamp"]) for e in hour]
        self.assertEqual(stamps, sorted(stamps))
        self.assertTrue(all(now - 3600 * 10**9 <= t <= now for t in stamps))
        self.assertEqual(self.events(startTime="1h", maxCount=3)["matches"], hour[:3])
        self.assertEqual(self.events(startTime="1h", maxCount=3, pageMode="tail")["matches"], hour[-3:])
        absolute = self.events(startTime="2026-12-15 09:00", endTime="10:00 AM", maxCount=10000)["matches"]
        self.assertEqual(absolute, hour)

    def test_tail_polls_bring_new_events_after_the_token(self):
        first = self.events(pageMode="tail", maxCount=5)
        self.assertEqual(len(first["matches"]), 5)
        token, last = first["continuationToken"], int(first["matches"][-1]["timestamp"])
        total = 0
        for _ in range(5):
            poll = self.events(pageMode="tail", maxCount=1000, continuationToken=token)
            stamps = [int(e["timestamp"]) for e in poll["matches"]]
            self.assertEqual(stamps, sorted(stamps))
            self.assertTrue(all(t > last for t in stamps))
            self.assertNotEqual(poll["continuationToken"], token)
            token, last, total = poll["continuationToken"], (stamps or [last])[-1], total + len(stamps)
        self.assertGreaterEqual(total, 5)
        self.assertTrue(self.events(pageMode="tail", maxCount=1000, continuationToken="")["matches"])

    def test_aggregates_agree_with_the_events(self):
        window = {"startTime": "2026-12-15 06:00", "endTime": "2026-12-15 10:00"}
        events = self.events(maxCount=10000, filter="serverHost == web-02", **window)["matches"]
        latencies = [e["attributes"]["latencyMs"] for e in events]

        _, numeric = self.ask("/api/numericQuery", dict(window, filter="serverHost == web-02", buckets=4))
        self.assertEqual(len(numeric["values"]), 4)
        self.assertEqual(sum(numeric["values"]), len(events))
        _, maximum = self.ask("/api/numericQuery",
                              dict(window, filter="serverHost == web-02", function="max(latencyMs)"))
        self.assertEqual(maximum["values"], [max(latencies)])
        _, series = self.ask("/api/timeseriesQuery", {"queries": [
            dict(window, filter="serverHost == web-02", buckets=4, onlyUseSummaries=True)]})
        self.assertEqual(series["results"][0]["values"], numeric["values"])

        _, facets = self.ask("/api/facetQuery", dict(window, filter="serverHost == web-02", field="status",
                                                     maxCount=3))
        by_status = {}
        for e in events:
            key = str(e["attributes"]["status"])
            by_status[key] = by_status.get(key, 0) + 1
        ranked = sorted(by_status.items(), key=lambda kv: (-kv[1], kv[0]))[:3]
        self.assertEqual([(v["value"], v["count"]) for v in facets["values"]], ranked)

        _, grouped = self.ask("/api/powerQuery", dict(window, query="serverHost == web-02 | group count() by status"))
        self.assertEqual(grouped["columns"], [{"name": "status"}, {"name": "count"}])
        self.assertEqual(sum(row[1] for row in grouped["values"]), len(events))
        self.assertEqual(grouped["matchingEvents"], len(events))
        _, picked = self.ask("/api/powerQuery",
                             dict(window, query="serverHost == web-02 | columns timestamp, bytes | limit 2"))
        self.assertEqual(picked["values"], [[e["timestamp"], e["attributes"]["bytes"]] for e in events[:2]])


class LoadTest(unittest.TestCase):
    """--page-latency and --rate-limit: a slow service, and one that refuses
    what it cannot take at once."""

    LATENCY = 0.4

    def setUp(self):
        self.server = harness.start_standin(tls=False, page_latency=self.LATENCY, rate_limit=2)
        self.addCleanup(self.server.stop)

    def test_answers_wait_from_arrival_and_requests_beyond_the_limit_get_429(self):
        self.server.enqueue(*(Answer(path="/api/query", body=name) for name in (b"a", b"b", b"c")))
        got = [None] * 3

        def send(i):
            got[i] = post(self.server.url, "/api/query", b'{"n":%d}' % i)

        threads = [threading.Thread(target=send, args=(i,)) for i in range(3)]
        started = time.monotonic()
        for t in threads:
            t.start()
        for t in threads:
            t.join(10)
        # No answer comes before the latency, the refusal included.
        self.assertGreaterEqual(time.monotonic() - started, self.LATENCY)
        statuses = sorted(status for status, _, _ in got)
        self.assertEqual(statuses, [200, 200, 429], got)
        refused = next(r for r in got if r[0] == 429)
        self.assertEqual(refused[1]["Retry-After"], "1")
        self.assertEqual(json.loads(refused[2])["status"], "error/client/rateLimited")
        # The refused request took no queued answer, and held no place.
        self.assertEqual(sorted(body for status, _, body in got if status == 200), [b"a", b"b"])
        before = time.monotonic()
        status, _, body = post(self.server.url, "/api/query")
        self.assertEqual((status, body), (200, b"c"))
        self.assertGreaterEqual(time.monotonic() - before, self.LATENCY)
        self.assertEqual(len(self.server.requests()), 4)

    def test_the_control_api_is_never_refused(self):
        got = []

        def health():
            with urllib.request.urlopen(self.server.url + "/__control/health", timeout=10) as resp:
                got.append(resp.status)

        threads = [threading.Thread(target=health) for _ in range(5)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(10)
        self.assertEqual(got, [200] * 5)
        self.assertEqual(self.server.requests(), [])


class CommandLineTest(unittest.TestCase):
    def test_load_options_are_checked(self):
        for args in (["--rate-limit", "0"], ["--page-latency", "-1"], ["--page-latency", "x"],
                     ["--edge-leak", "-1"], ["--timestamp-text", "x=1"]):
            with self.subTest(args):
                r = subprocess.run([sys.executable, STANDIN_SCRIPT, *args], capture_output=True, timeout=10)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stdout, b"")

    def test_prints_its_port_serves_loopback_only_and_stops_by_itself(self):
        with tempfile.TemporaryDirectory() as tmp:
            port_file = os.path.join(tmp, "port")
            proc = subprocess.Popen([sys.executable, STANDIN_SCRIPT, "--sample", "--lifetime", "3",
                                     "--port-file", port_file],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            try:
                port = int(proc.stdout.readline())
                with open(port_file) as f:
                    self.assertEqual(int(f.read()), port)
                status, _, body = post(f"http://127.0.0.1:{port}", "/api/query", b'{"token":"t"}')
                self.assertEqual((status, json.loads(body)["status"]), (200, "success"))
                with self.assertRaises(OSError):
                    socket.create_connection(("127.0.0.2", port), timeout=1).close()
                self.assertEqual(proc.wait(timeout=10), 0)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait(timeout=5)
                proc.stdout.close()


if __name__ == "__main__":
    unittest.main()
