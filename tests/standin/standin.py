#!/usr/bin/env python3
"""A local stand-in for the hosted log service, for black-box tests and demos.

It speaks HTTP/1.1 (optionally over TLS) on 127.0.0.1 only and has two ways
of answering the query endpoints:

* scripted: tests queue exact answers per path (status, headers, body bytes,
  delays, broken connections, redirects, gzip, ...); an empty queue gives a
  500 answer with a note, so that a missing script is noticed;
* sample (--sample): answers are computed from a deterministic, generated set
  of log events (see sample.py). Queued answers still take precedence.

Every request to a non-control path is recorded in order. The control API
lives under /__control/ (see README.md); tests in the same process use the
StandIn class directly.

Every loop here is bounded in count and time: the server stops by itself
after its lifetime, connections serve a bounded number of requests and idle
out, stalls and endless bodies stop after their own limits.
"""

from __future__ import annotations

import argparse
import base64
import dataclasses
import gzip
import http
import json
import os
import select
import socket
import ssl
import struct
import sys
import threading
import time
from dataclasses import dataclass, field
from typing import Optional
from urllib.parse import urlsplit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sample  # noqa: E402  (sibling module, also when run as a script)

ENDPOINTS = (
    "/api/query",
    "/api/powerQuery",
    "/api/numericQuery",
    "/api/facetQuery",
    "/api/timeseriesQuery",
)
CONTROL_PREFIX = "/__control/"
LOOP_PREFIX = "/__loop/"

HOST = "127.0.0.1"
MAX_LINE = 64 * 1024
MAX_HEADERS = 200
MAX_BODY = 64 * 1024 * 1024
MAX_REQUESTS_PER_CONNECTION = 1000
IDLE_TIMEOUT = 30.0
# What a refusal past --rate-limit asks the client to wait, in seconds.
RETRY_AFTER_SECONDS = 1
TLS_HANDSHAKE_TIMEOUT = 10.0
MAX_LOOP_HOPS = 100
DEFAULT_LIFETIME = 3600.0
ENDLESS_MAX_BYTES = 1024 * 1024 * 1024
POLL_INTERVAL = 0.05


@dataclass
class Answer:
    """One scripted answer for one request to `path`.

    The body is sent as given (bytes); `json_body()` builds one from a value.
    Unless `headers` already carries Content-Length, it is set to the length
    of the (possibly compressed) body, so a lying length can be scripted.
    """

    path: str = "/api/query"
    status: int = 200
    headers: list = field(default_factory=list)  # [(name, value), ...]
    body: bytes = b""
    # Seconds to wait before answering; the wait ends early if the client
    # hangs up, and then nothing is sent.
    delay: float = 0.0
    # Where mid-body events happen (default: half of the body): a pause of
    # `mid_delay` seconds, a reset (`reset="during"`) or a cut (`truncate`).
    split: Optional[int] = None
    mid_delay: float = 0.0
    # "before": reset the connection (RST) before sending anything;
    # "during": send the head and body[:split], then reset.
    reset: str = ""
    # Send the head (with the full Content-Length) and body[:split], then
    # close the connection normally.
    truncate: bool = False
    # Send nothing until the client hangs up (at most `stall_limit` seconds).
    stall: bool = False
    stall_limit: float = 60.0
    # Send the head and `body`, then `endless_chunk` over and over until the
    # client hangs up or `endless_limit` seconds have passed.
    endless: bool = False
    endless_chunk: bytes = b" " * 4096
    endless_interval: float = 0.005
    endless_limit: float = 60.0
    # Location of a redirect; the status becomes 307 unless one in 300-399 is
    # given. A path starting with "/" is made absolute on this server.
    redirect: str = ""
    # Redirect to /__loop/1, which redirects to /__loop/2 and so on (bounded).
    redirect_loop: bool = False
    gzip: bool = False
    chunked: bool = False
    close: bool = False
    # How many requests this answer serves before it leaves the queue.
    times: int = 1
    # Answer from the sample events (sample mode only) instead of `body`,
    # with this answer's status and headers replaced by the sample's and
    # everything else (delays, stalls, resets, ...) applied to it: a test
    # lets pages 1 and 2 of a sample export through and stalls page 3.
    sample: bool = False

    @staticmethod
    def json_body(value, path="/api/query", **kwargs) -> "Answer":
        """An answer whose body is `value` encoded as compact JSON."""
        headers = list(kwargs.pop("headers", []))
        if not any(k.lower() == "content-type" for k, _ in headers):
            headers.append(("Content-Type", "application/json"))
        body = json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode()
        return Answer(path=path, headers=headers, body=body, **kwargs)

    @staticmethod
    def log_pages(events: list, page_size: int, token_prefix: str = "page-", **kwargs) -> list:
        """Log query answers that hand out `events` page by page, the way the
        service pages: page n carries the token `<token_prefix>n` that asks
        for page n + 1, and the last page carries none."""
        pages = [events[i : i + page_size] for i in range(0, len(events), page_size)] or [[]]
        answers = []
        for n, chunk in enumerate(pages, 1):
            value = {"status": "success", "matches": chunk}
            if n < len(pages):
                value["continuationToken"] = f"{token_prefix}{n}"
            answers.append(Answer.json_body(value, **kwargs))
        return answers

    def to_wire(self) -> dict:
        """The JSON form used by the control API (bytes as base64)."""
        out = dataclasses.asdict(self)
        out["headers"] = [list(h) for h in self.headers]
        out["body_b64"] = base64.b64encode(self.body).decode()
        out["endless_chunk_b64"] = base64.b64encode(self.endless_chunk).decode()
        del out["body"], out["endless_chunk"]
        return out

    @staticmethod
    def from_wire(obj: dict) -> "Answer":
        """Builds an answer from its control-API form.

        Accepts "json" (any JSON value, encoded as the body), "body" (text,
        sent as UTF-8) or "body_b64", and "endless_chunk" or
        "endless_chunk_b64". Unknown keys are an error.
        """
        if not isinstance(obj, dict):
            raise ValueError("an answer must be a JSON object")
        obj = dict(obj)
        kwargs = {}
        if "json" in obj:
            value = obj.pop("json")
            answer_headers = [tuple(h) for h in obj.get("headers", [])]
            if not any(k.lower() == "content-type" for k, _ in answer_headers):
                answer_headers.append(("Content-Type", "application/json"))
            obj["headers"] = answer_headers
            kwargs["body"] = json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode()
        if "body" in obj:
            kwargs["body"] = str(obj.pop("body")).encode()
        if "body_b64" in obj:
            kwargs["body"] = base64.b64decode(obj.pop("body_b64"))
        if "endless_chunk" in obj:
            kwargs["endless_chunk"] = str(obj.pop("endless_chunk")).encode()
        if "endless_chunk_b64" in obj:
            kwargs["endless_chunk"] = base64.b64decode(obj.pop("endless_chunk_b64"))
        names = {f.name for f in dataclasses.fields(Answer)}
        unknown = set(obj) - names
        if unknown:
            raise ValueError("unknown answer keys: " + ", ".join(sorted(unknown)))
        if "headers" in obj:
            obj["headers"] = [(str(k), str(v)) for k, v in obj["headers"]]
        kwargs.update(obj)
        answer = Answer(**kwargs)
        if answer.reset not in ("", "before", "during"):
            raise ValueError("reset must be \"before\" or \"during\"")
        if answer.times < 1:
            raise ValueError("times must be at least 1")
        return answer


@dataclass
class Request:
    """One request as received, in arrival order (`seq` counts from 1)."""

    seq: int
    method: str
    target: str  # path and query text as sent
    path: str
    headers: list  # [(name, value), ...] in arrival order
    body: bytes
    connection: int  # id of the connection, to tell reuse apart
    tls: bool
    received: float  # seconds since the server started
    # What the stand-in did: "answered", "client closed", "reset", ...
    outcome: str = "pending"
    # Whether the client asked to keep the connection open afterwards.
    keep_alive: bool = True
    # Requests outside the control API open when it arrived, itself
    # included: a request stays open until the last bytes of its answer go
    # out (or it ends without one), refused ones too.
    in_flight: int = 0
    counted: bool = False

    def header(self, name: str) -> Optional[str]:
        """The first value of a header field, by case-insensitive name."""
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None

    def json(self):
        """The body decoded as JSON; raises ValueError when it is not."""
        return json.loads(self.body.decode("utf-8"))

    def to_wire(self) -> dict:
        try:
            parsed = self.json()
        except ValueError:
            parsed = None
        return {
            "seq": self.seq,
            "method": self.method,
            "target": self.target,
            "path": self.path,
            "headers": [list(h) for h in self.headers],
            "body_b64": base64.b64encode(self.body).decode(),
            "body": self.body.decode("utf-8", "replace"),
            "json": parsed,
            "connection": self.connection,
            "tls": self.tls,
            "received": self.received,
            "outcome": self.outcome,
            "in_flight": self.in_flight,
        }


class _BadRequest(Exception):
    pass


def _reason(status: int) -> str:
    try:
        return http.HTTPStatus(status).phrase
    except ValueError:
        return "Status"


def _default_answer(method: str, path: str) -> Answer:
    return Answer.json_body(
        {"status": "error/server", "message": f"stand-in: nothing queued for {method} {path}"},
        path=path,
        status=500,
    )


class StandIn:
    """The server. Use as a context manager or call start() and stop()."""

    def __init__(
        self,
        sample_mode: bool = False,
        now_ns: Optional[int] = None,
        tls: Optional[tuple] = None,
        port: int = 0,
        lifetime: float = DEFAULT_LIFETIME,
        seed: int = sample.DEFAULT_SEED,
        page_latency: float = 0.0,
        rate_limit: Optional[int] = None,
        edge_leak: float = 0.0,
        day_after_start: bool = False,
        timestamp_texts: Optional[dict] = None,
    ):
        """page_latency: seconds every answer outside the control API waits,
        counted from its request's arrival. rate_limit: how many requests
        may be in flight at once; one more is answered 429 with Retry-After
        (None: no limit). edge_leak (seconds), day_after_start and
        timestamp_texts: sample mode as sample.SampleService takes them."""
        if page_latency < 0:
            raise ValueError("page latency must not be negative")
        if rate_limit is not None and rate_limit < 1:
            raise ValueError("rate limit must be at least 1")
        self._page_latency = page_latency
        self._rate_limit = rate_limit
        self._in_flight = 0
        self._open = 0
        self._sample = sample.SampleService(
            now_ns=now_ns, seed=seed, edge_leak_ns=round(edge_leak * 10**9), day_after_start=day_after_start,
            timestamp_texts=timestamp_texts) if sample_mode else None
        self._tls_context = None
        if tls:
            cert, key = tls
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(cert, key)
            self._tls_context = ctx
        self._requested_port = port
        self._lifetime = lifetime
        self._lock = threading.Lock()
        self._queues: dict = {}
        self._defaults: dict = {}
        self._requests: list = []
        self._stopping = threading.Event()
        self._listener: Optional[socket.socket] = None
        self._accept_thread: Optional[threading.Thread] = None
        self._connections: dict = {}
        self._next_connection = 0
        self._started = time.monotonic()
        self.port = 0

    # Life cycle ------------------------------------------------------------

    def start(self) -> "StandIn":
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((HOST, self._requested_port))
        listener.listen(64)
        listener.settimeout(0.2)
        self._listener = listener
        self.port = listener.getsockname()[1]
        self._started = time.monotonic()
        self._accept_thread = threading.Thread(target=self._accept_loop, name="standin-accept", daemon=True)
        self._accept_thread.start()
        return self

    def stop(self) -> None:
        """Stops accepting, ends every open connection and waits briefly."""
        self._stopping.set()
        if self._accept_thread:
            self._accept_thread.join(timeout=5)
        with self._lock:
            open_connections = list(self._connections.values())
        for sock in open_connections:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def wait(self) -> None:
        """Blocks until the server stops (lifetime over or stop() called)."""
        if self._accept_thread:
            self._accept_thread.join(timeout=self._lifetime + 5)

    def __enter__(self) -> "StandIn":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    @property
    def url(self) -> str:
        scheme = "https" if self._tls_context else "http"
        return f"{scheme}://{HOST}:{self.port}"

    # Script and record ------------------------------------------------------

    def enqueue(self, *answers: Answer) -> None:
        """Queues answers; each path has its own first-in first-out queue."""
        with self._lock:
            for a in answers:
                self._queues.setdefault(a.path, []).append([a, a.times])

    def set_default(self, answer: Answer, any_path: bool = False) -> None:
        """The answer given when the queue of answer.path (or, with
        any_path, of any path) is empty; it is never used up."""
        with self._lock:
            self._defaults[None if any_path else answer.path] = answer

    def reset(self) -> None:
        """Forgets queued answers, defaults and recorded requests."""
        with self._lock:
            self._queues.clear()
            self._defaults.clear()
            self._requests.clear()

    def requests(self, path: Optional[str] = None) -> list:
        """Recorded requests in arrival order, optionally of one path."""
        with self._lock:
            return [r for r in self._requests if path is None or r.path == path]

    def pending(self) -> dict:
        """Answers still queued, as {path: number of requests they serve}."""
        with self._lock:
            return {p: sum(n for _, n in q) for p, q in self._queues.items() if q}

    def wait_for_requests(self, count: int, timeout: float = 10.0, path: Optional[str] = None) -> list:
        """Waits until at least `count` requests are recorded (or timeout)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.requests(path)
            if len(found) >= count:
                return found
            time.sleep(POLL_INTERVAL)
        return self.requests(path)

    # Connections ------------------------------------------------------------

    def _accept_loop(self) -> None:
        deadline = self._started + self._lifetime
        try:
            while not self._stopping.is_set() and time.monotonic() < deadline:
                try:
                    sock, _ = self._listener.accept()
                except socket.timeout:
                    continue
                except OSError:
                    break
                with self._lock:
                    self._next_connection += 1
                    conn_id = self._next_connection
                    self._connections[conn_id] = sock
                threading.Thread(
                    target=self._serve_connection, args=(sock, conn_id), name=f"standin-conn-{conn_id}", daemon=True
                ).start()
        finally:
            self._stopping.set()
            self._listener.close()

    def _serve_connection(self, sock: socket.socket, conn_id: int) -> None:
        reader = None
        action = "close"
        try:
            # Every write goes out at once. With Nagle's algorithm an answer
            # written right after the TLS handshake's last records waits for
            # the client's (delayed) acknowledgement of them: every answer
            # over TLS came some 40 ms late, and one followed by a reset was
            # thrown away unsent.
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            if self._tls_context:
                sock.settimeout(TLS_HANDSHAKE_TIMEOUT)
                sock = self._tls_context.wrap_socket(sock, server_side=True)
                with self._lock:
                    self._connections[conn_id] = sock
            sock.settimeout(IDLE_TIMEOUT)
            reader = sock.makefile("rb")
            for _ in range(MAX_REQUESTS_PER_CONNECTION):
                if self._stopping.is_set():
                    break
                try:
                    req = self._read_request(reader, sock, conn_id)
                except _BadRequest as e:
                    self._send_simple(sock, 400, {"error": str(e)}, close=True)
                    break
                if req is None:
                    break
                action = self._dispatch(sock, req)
                if action != "keep":
                    break
        except (OSError, ssl.SSLError, ValueError):
            pass
        finally:
            if reader is not None:
                try:
                    reader.close()
                except OSError:
                    pass
            if action == "reset":
                try:
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                except OSError:
                    pass
            try:
                sock.close()
            except OSError:
                pass
            with self._lock:
                self._connections.pop(conn_id, None)

    def _read_request(self, reader, sock, conn_id: int) -> Optional[Request]:
        line = b""
        for _ in range(4):  # tolerate a few stray empty lines between requests
            line = reader.readline(MAX_LINE + 1)
            if not line:
                return None
            if line.strip():
                break
        if len(line) > MAX_LINE:
            raise _BadRequest("request line too long")
        parts = line.decode("latin-1").strip().split(" ")
        if len(parts) != 3 or not parts[2].startswith("HTTP/1."):
            raise _BadRequest("malformed request line")
        method, target, version = parts
        headers = []
        for _ in range(MAX_HEADERS + 1):
            h = reader.readline(MAX_LINE + 1)
            if not h:
                return None
            if h in (b"\r\n", b"\n"):
                break
            if len(headers) >= MAX_HEADERS or len(h) > MAX_LINE or b":" not in h:
                raise _BadRequest("malformed header")
            name, value = h.decode("latin-1").split(":", 1)
            headers.append((name.strip(), value.strip()))
        else:
            raise _BadRequest("too many header fields")

        def get(name):
            for k, v in headers:
                if k.lower() == name:
                    return v
            return None

        if (get("expect") or "").lower() == "100-continue":
            sock.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
        body = b""
        if "chunked" in (get("transfer-encoding") or "").lower():
            body = self._read_chunked(reader)
        elif get("content-length") is not None:
            try:
                length = int(get("content-length"))
            except ValueError:
                raise _BadRequest("bad Content-Length")
            if length < 0 or length > MAX_BODY:
                raise _BadRequest("bad Content-Length")
            body = reader.read(length)
            if len(body) != length:
                return None
        path = urlsplit(target).path or "/"
        req = Request(
            seq=0,
            method=method,
            target=target,
            path=path,
            headers=headers,
            body=body,
            connection=conn_id,
            tls=self._tls_context is not None,
            received=time.monotonic() - self._started,
            keep_alive=version == "HTTP/1.1" and (get("connection") or "").lower() != "close",
        )
        return req

    @staticmethod
    def _read_chunked(reader) -> bytes:
        body = bytearray()
        for _ in range(MAX_BODY):
            size_line = reader.readline(MAX_LINE + 1)
            try:
                size = int(size_line.split(b";")[0].strip(), 16)
            except ValueError:
                raise _BadRequest("bad chunk size")
            if size == 0:
                for _ in range(MAX_HEADERS):  # trailer fields up to the empty line
                    t = reader.readline(MAX_LINE + 1)
                    if t in (b"\r\n", b"\n", b""):
                        break
                return bytes(body)
            if len(body) + size > MAX_BODY:
                raise _BadRequest("body too large")
            body += reader.read(size)
            reader.readline(MAX_LINE + 1)
        raise _BadRequest("too many chunks")

    # Dispatch ---------------------------------------------------------------

    def _dispatch(self, sock, req: Request) -> str:
        """Answers one request; returns "keep", "close" or "reset"."""
        if req.path.startswith(CONTROL_PREFIX):
            return self._control(sock, req)
        with self._lock:
            req.seq = len(self._requests) + 1
            self._requests.append(req)
            self._open += 1
            req.in_flight = self._open
            req.counted = True
            # A request beyond the limit is refused without taking a queued
            # answer, and holds no place while its refusal waits.
            limited = self._rate_limit is not None and self._in_flight >= self._rate_limit
            if not limited:
                self._in_flight += 1
        try:
            if limited:
                answer = Answer.json_body(
                    {"status": "error/client/rateLimited", "message": "stand-in: too many requests at once"},
                    path=req.path, status=429, headers=[("Retry-After", str(RETRY_AFTER_SECONDS))])
            elif req.path.startswith(LOOP_PREFIX):
                answer = self._loop_hop(req)
            else:
                answer = self._next_answer(req)
            # The latency counts from the request's arrival, not from here.
            wait = self._started + req.received + self._page_latency - time.monotonic()
            if wait > 0 and self._wait_for_hangup(sock, wait):
                req.outcome = "client closed during page latency"
                return "close"
            return self._send_answer(sock, req, answer)
        finally:
            self._close(req)
            if not limited:
                with self._lock:
                    self._in_flight -= 1

    def _close(self, req: Request) -> None:
        """Counts `req` as no longer open (once)."""
        with self._lock:
            if req.counted:
                req.counted = False
                self._open -= 1

    def _next_answer(self, req: Request) -> Answer:
        with self._lock:
            queue = self._queues.get(req.path)
            answer = None
            if queue:
                entry = queue[0]
                entry[1] -= 1
                if entry[1] <= 0:
                    queue.pop(0)
                answer = entry[0]
            else:
                answer = self._defaults.get(req.path) or self._defaults.get(None)
        if answer is not None and not answer.sample:
            return answer
        if self._sample is not None:
            status, value = self._sample.answer(req.path, req.body)
            made = Answer.json_body(value, path=req.path, status=status)
            if answer is None:
                return made
            return dataclasses.replace(answer, status=made.status, headers=made.headers, body=made.body,
                                       sample=False)
        if answer is not None:
            return Answer.json_body({"status": "error/server", "message": "stand-in: sample answers need --sample"},
                                    path=req.path, status=500)
        return _default_answer(req.method, req.path)

    def _loop_hop(self, req: Request) -> Answer:
        try:
            hop = int(req.path[len(LOOP_PREFIX) :])
        except ValueError:
            hop = MAX_LOOP_HOPS
        if hop >= MAX_LOOP_HOPS:
            return Answer.json_body({"status": "error/server", "message": "redirect loop"}, status=508)
        return Answer(path=req.path, status=307, headers=[("Location", f"{self.url}{LOOP_PREFIX}{hop + 1}")])

    def _wait_for_hangup(self, sock, seconds: float) -> bool:
        """Waits up to `seconds`; True as soon as the client has hung up."""
        poller = select.poll()
        mask = select.POLLRDHUP | select.POLLHUP | select.POLLERR
        poller.register(sock.fileno(), mask)
        deadline = time.monotonic() + max(0.0, seconds)
        while not self._stopping.is_set():
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            if poller.poll(min(left, 0.1) * 1000):
                return True
        return True

    def _send_answer(self, sock, req: Request, answer: Answer) -> str:
        if answer.delay > 0 and self._wait_for_hangup(sock, answer.delay):
            req.outcome = "client closed during delay"
            return "close"
        if answer.reset == "before":
            req.outcome = "reset before answer"
            return "reset"
        if answer.stall:
            closed = self._wait_for_hangup(sock, answer.stall_limit)
            req.outcome = "client closed during stall" if closed else "stall limit reached"
            return "close"

        status = answer.status
        headers = list(answer.headers)
        body = answer.body
        location = ""
        if answer.redirect_loop:
            location = f"{self.url}{LOOP_PREFIX}1"
        elif answer.redirect:
            location = self.url + answer.redirect if answer.redirect.startswith("/") else answer.redirect
        if location:
            if not 300 <= status < 400:
                status = 307
            headers.append(("Location", location))
        if answer.gzip:
            body = gzip.compress(body, mtime=0)
            headers.append(("Content-Encoding", "gzip"))
        names = {k.lower() for k, _ in headers}
        close = answer.close or answer.truncate or answer.endless or answer.reset or not req.keep_alive
        if answer.endless:
            pass
        elif answer.chunked:
            headers.append(("Transfer-Encoding", "chunked"))
        elif "content-length" not in names:
            headers.append(("Content-Length", str(len(body))))
        if close:
            headers.append(("Connection", "close"))
        head = f"HTTP/1.1 {status} {_reason(status)}\r\n"
        head += "".join(f"{k}: {v}\r\n" for k, v in headers) + "\r\n"
        head_bytes = head.encode("latin-1")

        split = len(body) // 2 if answer.split is None else max(0, min(answer.split, len(body)))
        pieces = [body[:split], body[split:]]
        if answer.chunked:
            pieces = [b"%x\r\n%s\r\n" % (len(p), p) if p else b"" for p in pieces]
            pieces[1] += b"0\r\n\r\n"

        try:
            if answer.endless:
                return self._send_endless(sock, req, answer, head_bytes + body)
            if answer.reset == "during":
                req.outcome = "reset during body"
                sock.sendall(head_bytes + pieces[0])
                return "reset"
            if answer.truncate:
                req.outcome = "body cut short"
                sock.sendall(head_bytes + pieces[0])
                return "close"
            if answer.mid_delay > 0:
                sock.sendall(head_bytes + pieces[0])
                if self._wait_for_hangup(sock, answer.mid_delay):
                    req.outcome = "client closed during body"
                    return "close"
                req.outcome = "answered"
                self._close(req)
                sock.sendall(pieces[1])
            else:
                # Recorded before the last bytes leave, so that a client that
                # has its answer also finds it recorded.
                req.outcome = "answered"
                self._close(req)
                sock.sendall(head_bytes + pieces[0] + pieces[1])
        except OSError:
            req.outcome = "client closed during answer"
            return "close"
        return "close" if close else "keep"

    def _send_endless(self, sock, req: Request, answer: Answer, first: bytes) -> str:
        sock.settimeout(1.0)
        sent = 0
        deadline = time.monotonic() + answer.endless_limit
        chunk = answer.endless_chunk or b" "
        try:
            sock.sendall(first)
            while not self._stopping.is_set() and time.monotonic() < deadline and sent < ENDLESS_MAX_BYTES:
                try:
                    sock.sendall(chunk)
                    sent += len(chunk)
                except socket.timeout:
                    pass  # the client is not reading; keep checking for hang-up
                if self._wait_for_hangup(sock, answer.endless_interval):
                    break
        except OSError:
            pass
        req.outcome = "endless body ended"
        return "close"

    def _send_simple(self, sock, status: int, value, close: bool = False) -> str:
        body = json.dumps(value, separators=(",", ":")).encode()
        head = (
            f"HTTP/1.1 {status} {_reason(status)}\r\nContent-Type: application/json\r\n"
            f"Content-Length: {len(body)}\r\n" + ("Connection: close\r\n" if close else "") + "\r\n"
        )
        sock.sendall(head.encode() + body)
        return "close" if close else "keep"

    # Control API --------------------------------------------------------------

    def _control(self, sock, req: Request) -> str:
        name = req.path[len(CONTROL_PREFIX) :]
        close = not req.keep_alive
        try:
            if name == "health" and req.method == "GET":
                mode = "sample" if self._sample else "scripted"
                return self._send_simple(sock, 200, {"ok": True, "mode": mode, "url": self.url}, close)
            if name == "requests" and req.method == "GET":
                want = dict(p.split("=", 1) for p in urlsplit(req.target).query.split("&") if "=" in p)
                found = self.requests(want.get("path"))
                return self._send_simple(sock, 200, {"requests": [r.to_wire() for r in found]}, close)
            if name == "pending" and req.method == "GET":
                return self._send_simple(sock, 200, {"pending": self.pending()}, close)
            if name == "reset" and req.method == "POST":
                self.reset()
                return self._send_simple(sock, 200, {"ok": True}, close)
            if name == "enqueue" and req.method == "POST":
                value = req.json()
                items = value if isinstance(value, list) else [value]
                answers = [Answer.from_wire(v) for v in items]
                self.enqueue(*answers)
                return self._send_simple(sock, 200, {"queued": len(answers)}, close)
            if name == "default" and req.method == "POST":
                value = req.json()
                any_path = isinstance(value, dict) and "path" not in value
                self.set_default(Answer.from_wire(value), any_path=any_path)
                return self._send_simple(sock, 200, {"ok": True}, close)
        except (ValueError, TypeError) as e:
            return self._send_simple(sock, 400, {"error": str(e)}, close)
        return self._send_simple(sock, 404, {"error": f"no control operation {req.method} {name}"}, close)


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description="Local stand-in of the log service (127.0.0.1 only).")
    parser.add_argument("--port", type=int, default=0, help="port to listen on (0: any free port)")
    parser.add_argument("--port-file", help="also write the chosen port to this file")
    parser.add_argument("--sample", action="store_true", help="answer from generated sample events")
    parser.add_argument("--now", help="fixed 'now' for sample mode: nanoseconds, or an RFC 3339 time")
    parser.add_argument("--seed", type=int, default=sample.DEFAULT_SEED, help="seed of the sample events")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"), help="serve HTTPS with this certificate")
    parser.add_argument("--lifetime", type=float, default=DEFAULT_LIFETIME, help="seconds until it stops by itself")
    parser.add_argument("--page-latency", type=int, default=0, metavar="MS",
                        help="milliseconds every answer waits, counted from its request's arrival")
    parser.add_argument("--rate-limit", type=int, metavar="N",
                        help="answer 429 with Retry-After beyond N requests in flight at once")
    parser.add_argument("--edge-leak", type=int, default=0, metavar="MS",
                        help="sample log queries also bring the events up to MS milliseconds before startTime "
                             "and at or up to MS after endTime")
    parser.add_argument("--day-after-start", action="store_true",
                        help="a sample range with startTime and no endTime ends 24 hours after the start, "
                             "or at now if sooner")
    parser.add_argument("--timestamp-text", action="append", default=[], metavar="NS[=TEXT]",
                        help="send the sample event at NS with this timestamp text (without =: with no "
                             "timestamp); may be repeated")
    args = parser.parse_args(argv)
    timestamp_texts = {}
    for item in args.timestamp_text:
        ns, eq, text = item.partition("=")
        try:
            timestamp_texts[int(ns)] = text if eq else None
        except ValueError:
            parser.error(f"--timestamp-text {item!r}: NS must be an integer")
    if args.edge_leak < 0:
        parser.error("--edge-leak must not be negative")
    if args.page_latency < 0:
        parser.error("--page-latency must not be negative")
    if args.rate_limit is not None and args.rate_limit < 1:
        parser.error("--rate-limit must be at least 1")

    now_ns = None
    if args.now:
        try:
            now_ns = sample.parse_now(args.now)
        except ValueError as e:
            parser.error(str(e))
    server = StandIn(
        sample_mode=args.sample,
        now_ns=now_ns,
        tls=tuple(args.tls) if args.tls else None,
        port=args.port,
        lifetime=args.lifetime,
        seed=args.seed,
        page_latency=args.page_latency / 1000,
        rate_limit=args.rate_limit,
        edge_leak=args.edge_leak / 1000,
        day_after_start=args.day_after_start,
        timestamp_texts=timestamp_texts,
    ).start()
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(f"{server.port}\n")
        os.replace(tmp, args.port_file)
    print(server.port, flush=True)
    print(f"stand-in listening on {server.url} ({'sample' if args.sample else 'scripted'} mode)", file=sys.stderr)
    try:
        server.wait()
    except KeyboardInterrupt:
        pass
    finally:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
