"""Black-box harness: runs the built sedgeway binary against the stand-in.

The binary comes from the environment variable SEDGEWAY_BIN (ctest sets it).

* run(args, ...) runs the binary once in a clean environment (HOME and the
  working directory are a fresh temporary folder, no SCALYR_* variables, no
  proxy variables, no PAGER unless given) with a timeout, standard output
  either a pipe or a pseudo-terminal, and optional signals sent while it
  runs. It returns a Result with the raw bytes and the exit code.
* Standard error can be a pseudo-terminal too (stderr_tty): one of its own,
  or the one standard output is on, as in a shell where both show in one
  window; then everything arrives in order in Result.stdout.
* Pseudo-terminal output is byte-exact: output post-processing is switched
  off on the terminal, so the program's "\\n" arrives as "\\n" (no "\\r\\n")
  and nothing needs normalising. The program still sees a terminal.
* The stand-in serves HTTPS, as the hosted service does, with a certificate
  from a throwaway certificate authority that is made once per test process
  (shared_pki()) and removed when the process ends. Every run through
  StandinTestCase.run_cli trusts that authority through SSL_CERT_FILE;
  standin_env() gives the same variables to tests that start the binary
  themselves. Plain http stays available (STANDIN_TLS = False,
  start_standin(tls=False)) for the few cases that use it on purpose.
* StandinTestCase starts one stand-in per test class (scripted by default;
  sample mode with STANDIN_SAMPLE = True) and clears it before each test.
* Case describes one black-box case as data: canned answers, command line,
  expected requests and expected output; StandinTestCase.run_cases runs a
  table of them, each in a subTest. The text "{server}" in arguments,
  environment values, canned answers and expected texts stands for the stand-in's URL.
"""

from __future__ import annotations

import atexit
import dataclasses
import errno
import fcntl
import json
import os
import selectors
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
from dataclasses import dataclass, field
from typing import Callable, Optional, Union

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "standin"))

import certs  # noqa: E402
from standin import Answer, Request, StandIn  # noqa: E402,F401

DEFAULT_TIMEOUT = 20.0
TEST_TOKEN = "test-token-0123456789"
# A fixed "now" for sample mode: 2026-12-15T10:00:00Z.
SAMPLE_NOW_NS = 1_797_328_800 * 10**9
# How long output is still collected after the process has ended (a child
# such as a pager may hold the output open a little longer).
DRAIN_AFTER_EXIT = 2.0


_pki: Optional[certs.TestPki] = None


def shared_pki() -> certs.TestPki:
    """The test certificate authority and the stand-in's certificate for
    127.0.0.1 and localhost (P-256 keys, which take milliseconds to make):
    made on first use, once per process, and deleted when the process exits."""
    global _pki
    if _pki is None:
        folder = tempfile.mkdtemp(prefix="sedgeway-pki-")
        atexit.register(shutil.rmtree, folder, True)
        _pki = certs.make_test_pki(folder, key="ec")
    return _pki


def start_standin(tls: bool = True, **kwargs) -> StandIn:
    """Starts a stand-in (keyword arguments as for StandIn), over HTTPS with
    the shared test certificate unless tls is false."""
    if tls:
        pki = shared_pki()
        kwargs["tls"] = (pki.cert, pki.key)
    return StandIn(**kwargs).start()


def trust_env(server: StandIn) -> dict:
    """The variables that make the program trust `server`: SSL_CERT_FILE
    naming the test CA for an HTTPS stand-in, nothing for plain http."""
    return {"SSL_CERT_FILE": shared_pki().ca} if server.url.startswith("https://") else {}


def standin_env(server: StandIn, **extra) -> dict:
    """SCALYR_SERVER naming `server`, the variables that trust it, then `extra`."""
    env = {"SCALYR_SERVER": server.url}
    env.update(trust_env(server))
    env.update(extra)
    return env


def binary() -> str:
    """Path of the binary under test; fails the test when it is not set."""
    path = os.environ.get("SEDGEWAY_BIN", "")
    if not path or not os.access(path, os.X_OK):
        raise unittest.SkipTest("SEDGEWAY_BIN does not name an executable")
    return path


def command() -> list:
    """The command line that starts the binary: the Windows build runs under
    Wine, which SEDGEWAY_WINE names (tests/wine)."""
    wine = os.environ.get("SEDGEWAY_WINE", "")
    return ([wine] if wine else []) + [binary()]


@dataclass
class Signal:
    """A signal to send while the program runs.

    It is sent `after` seconds after its trigger: the start of the process,
    or, with `on_stdout`, the moment standard output first contains those
    bytes, or, with `when`, the first moment that function returns true
    (polled every 20 ms, e.g. lambda: len(server.requests()) >= 2).
    With `group`, it goes to the whole process group (as Ctrl+C on a
    terminal does), else to the process alone.
    """

    sig: int = signal.SIGINT
    after: float = 0.0
    on_stdout: Optional[bytes] = None
    when: Optional[Callable[[], bool]] = None
    group: bool = False


@dataclass
class Result:
    stdout: bytes
    stderr: bytes
    exit_code: Optional[int]  # None when the run timed out; -N: killed by signal N
    timed_out: bool
    seconds: float
    signals_sent: list

    @property
    def out(self) -> str:
        return self.stdout.decode("utf-8", "replace")

    @property
    def err(self) -> str:
        return self.stderr.decode("utf-8", "replace")

    def stdout_json(self):
        return json.loads(self.stdout)

    def stderr_json(self):
        """The last line of standard error decoded as JSON."""
        lines = [line for line in self.stderr.splitlines() if line.strip()]
        return json.loads(lines[-1]) if lines else None

    def describe(self) -> str:
        return (
            f"exit={self.exit_code} timed_out={self.timed_out} after {self.seconds:.2f}s\n"
            f"--- stdout ---\n{self.out}\n--- stderr ---\n{self.err}"
        )


def clean_env(home: str, extra: Optional[dict] = None) -> dict:
    """A minimal environment: PATH, HOME, a UTF-8 locale, then `extra`.

    A value of None in `extra` removes that variable.
    """
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "LANG": "C.UTF-8"}
    if os.environ.get("SEDGEWAY_WINE"):
        env.update({k: v for k, v in os.environ.items() if k.startswith("WINE")})
    for k, v in (extra or {}).items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = v
    return env


def _make_pty(rows: int, cols: int):
    master, slave = os.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~termios.OPOST  # no "\n" -> "\r\n": output arrives byte for byte
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
    return master, slave


def run(
    args: list,
    env: Optional[dict] = None,
    cwd: Optional[str] = None,
    tty: bool = False,
    stdin: Union[bytes, str, None] = None,
    stdin_tty: bool = False,
    timeout: float = DEFAULT_TIMEOUT,
    signals: tuple = (),
    tty_size: tuple = (24, 80),
    stderr_tty: str = "",
) -> Result:
    """Runs the binary with `args` and returns what it printed and its exit.

    env: variables added to the clean environment (None removes one).
    cwd: working directory; by default the fresh temporary HOME.
    tty: standard output is a pseudo-terminal (standard error stays a pipe).
    stderr_tty: "own": standard error is a pseudo-terminal of its own;
      "shared" (with tty): standard error is standard output's terminal, and
      Result.stderr stays empty.
    stdin: bytes fed to standard input (default: empty, like /dev/null).
    stdin_tty: with tty, standard input is the terminal too and becomes the
      process's controlling terminal (for a pager that reads keys).
    timeout: the whole run, in seconds; on expiry the process group is
      killed and the result says timed_out.
    """
    home = tempfile.mkdtemp(prefix="sedgeway-e2e-")
    try:
        return _run(args, clean_env(home, env), cwd or home, tty, stdin, stdin_tty, timeout, signals, tty_size,
                    stderr_tty)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def _run(args, env, cwd, tty, stdin, stdin_tty, timeout, signals, tty_size, stderr_tty) -> Result:
    if stderr_tty not in ("", "own", "shared") or (stderr_tty == "shared" and not tty):
        raise ValueError(f"stderr_tty {stderr_tty!r}: \"own\", or \"shared\" with tty")
    master = slave = err_master = err_slave = None
    if tty:
        master, slave = _make_pty(*tty_size)
    if stderr_tty == "own":
        err_master, err_slave = _make_pty(*tty_size)
    stderr_arg = {"": subprocess.PIPE, "own": err_slave, "shared": slave}[stderr_tty]
    if isinstance(stdin, str):
        stdin = stdin.encode()
    stdin_arg = subprocess.PIPE if stdin else subprocess.DEVNULL
    preexec = None
    if tty and stdin_tty:
        stdin_arg = slave

        def preexec():  # a new session whose controlling terminal is the pty
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    started = time.monotonic()
    proc = subprocess.Popen(
        command() + [str(a) for a in args],
        stdin=stdin_arg,
        stdout=slave if tty else subprocess.PIPE,
        stderr=stderr_arg,
        env=env,
        cwd=cwd,
        start_new_session=preexec is None,
        preexec_fn=preexec,
    )
    for end in (slave, err_slave):
        if end is not None:
            os.close(end)
    if stdin:
        try:
            proc.stdin.write(stdin)
        except BrokenPipeError:
            pass
        proc.stdin.close()

    out_fd = master if tty else proc.stdout.fileno()
    err_fd = proc.stderr.fileno() if stderr_tty == "" else err_master  # shared: None
    chunks = {out_fd: bytearray()}
    if err_fd is not None:
        chunks[err_fd] = bytearray()
    sel = selectors.DefaultSelector()
    for fd in chunks:
        os.set_blocking(fd, False)
        sel.register(fd, selectors.EVENT_READ)

    pending = [[s, None] for s in signals]  # [signal, time it fires]
    sent = []
    deadline = started + timeout
    exited_at = None
    timed_out = False
    while sel.get_map():
        now = time.monotonic()
        if now >= deadline:
            timed_out = proc.poll() is None
            break
        if exited_at is None and proc.poll() is not None:
            exited_at = now
        if exited_at is not None and now - exited_at > DRAIN_AFTER_EXIT:
            break
        for item in pending:
            s, fire = item
            if fire is None:
                if s.on_stdout is not None:
                    triggered = s.on_stdout in chunks[out_fd]
                elif s.when is not None:
                    triggered = bool(s.when())
                else:
                    triggered = True
                if triggered:
                    item[1] = fire = now + s.after
            if fire is not None and now >= fire and proc.poll() is None:
                try:
                    if s.group:
                        os.killpg(proc.pid, s.sig)
                    else:
                        proc.send_signal(s.sig)
                    sent.append((s.sig, round(now - started, 3)))
                except ProcessLookupError:
                    pass
                item[1] = float("inf")
        for key, _ in sel.select(timeout=0.02):
            try:
                data = os.read(key.fd, 65536)
            except OSError as e:
                if e.errno != errno.EIO:  # EIO: the terminal's last writer is gone
                    raise
                data = b""
            if data:
                chunks[key.fd] += data
            else:
                sel.unregister(key.fd)

    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    try:
        code = proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        code = None
    sel.close()
    for end in (master, err_master):
        if end is not None:
            os.close(end)
    proc.stdout and proc.stdout.close()
    proc.stderr and proc.stderr.close()
    return Result(
        stdout=bytes(chunks[out_fd]),
        stderr=bytes(chunks[err_fd]) if err_fd is not None else b"",
        exit_code=None if timed_out else code,
        timed_out=timed_out,
        seconds=time.monotonic() - started,
        signals_sent=sent,
    )


# The front end is built in stages; tests of behaviour that needs it skip
# while the binary still prints nothing at all. SEDGEWAY_E2E_STRICT=1 turns
# the skip into a failure.
_front_end_cache: dict = {}


def front_end_ready() -> bool:
    if "ready" not in _front_end_cache:
        ready = False
        for probe in (["--version"], ["--help"]):
            r = run(probe, timeout=10)
            if r.stdout.strip():
                ready = True
                break
        _front_end_cache["ready"] = ready
    return _front_end_cache["ready"]


def requires_front_end(test):
    """Marks a test (or class) that needs the command front end."""

    def check(self):
        if os.environ.get("SEDGEWAY_E2E_STRICT") != "1" and not front_end_ready():
            self.skipTest("the binary has no command front end yet")

    if isinstance(test, type):
        original = test.setUp

        def setUp(self):
            check(self)
            original(self)

        test.setUp = setUp
        return test

    def wrapper(self, *a, **kw):
        check(self)
        return test(self, *a, **kw)

    wrapper.__name__ = test.__name__
    wrapper.__doc__ = test.__doc__
    return wrapper


# Cases as data -----------------------------------------------------------------


@dataclass
class Expect:
    """What one recorded request must look like (None: not checked)."""

    path: str = "/api/query"
    method: str = "POST"
    json: object = None  # the decoded body must equal this
    body: Optional[bytes] = None  # the raw body must equal these bytes
    headers: Optional[dict] = None  # {name: value}; value None: must be absent


@dataclass
class Case:
    """One black-box case: script the stand-in, run, compare.

    answers: queued on the stand-in before the run, in order (an answer's
      path says which endpoint it serves).
    args: the command line after the program name.
    auth: adds SCALYR_SERVER={server} and SCALYR_TOKEN=TEST_TOKEN to env
      (values in `env` win).
    exit: expected exit code (None: not checked).
    stdout / stderr: exact expected bytes or text.
    stdout_has / stderr_has: texts that must occur.
    stdout_lacks / stderr_lacks: texts that must not occur.
    stdout_json / stderr_json: the decoded standard output, or the decoded
      last line of standard error, must equal this.
    stdout_re / stderr_re: a regular expression that must match (search).
    requests: the recorded requests must be exactly these, in order.
    request_count: the number of recorded requests (when `requests` is not
      given).
    """

    name: str
    args: list
    answers: list = field(default_factory=list)
    env: dict = field(default_factory=dict)
    auth: bool = True
    tty: bool = False
    stdin: Union[bytes, str, None] = None
    timeout: float = DEFAULT_TIMEOUT
    signals: tuple = ()
    exit: Optional[int] = None
    stdout: Union[bytes, str, None] = None
    stderr: Union[bytes, str, None] = None
    stdout_has: tuple = ()
    stderr_has: tuple = ()
    stdout_lacks: tuple = ()
    stderr_lacks: tuple = ()
    stdout_json: object = None
    stderr_json: object = None
    stdout_re: Optional[str] = None
    stderr_re: Optional[str] = None
    requests: Optional[list] = None
    request_count: Optional[int] = None


def _subst(value, server: str):
    if isinstance(value, str):
        return value.replace("{server}", server)
    if isinstance(value, bytes):
        return value.replace(b"{server}", server.encode())
    if isinstance(value, (list, tuple)):
        return type(value)(_subst(v, server) for v in value)
    if isinstance(value, dict):
        return {k: _subst(v, server) for k, v in value.items()}
    if dataclasses.is_dataclass(value) and not isinstance(value, type):
        changes = {f.name: _subst(getattr(value, f.name), server) for f in dataclasses.fields(value)}
        return dataclasses.replace(value, **changes)
    return value


def _as_bytes(value) -> bytes:
    return value.encode() if isinstance(value, str) else value


class StandinTestCase(unittest.TestCase):
    """Starts one stand-in per class; clears its script before each test.

    Class attributes: STANDIN_SAMPLE (sample mode), STANDIN_NOW_NS (fixed
    now of sample mode), STANDIN_TLS (HTTPS with the shared test CA, the
    default; the CA file is then `cls.ca_file`; False serves plain http).
    """

    STANDIN_SAMPLE = False
    STANDIN_NOW_NS = SAMPLE_NOW_NS
    STANDIN_TLS = True

    server: StandIn
    ca_file: Optional[str] = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.server = start_standin(tls=cls.STANDIN_TLS, sample_mode=cls.STANDIN_SAMPLE,
                                   now_ns=cls.STANDIN_NOW_NS)
        cls.ca_file = shared_pki().ca if cls.STANDIN_TLS else None

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.server.reset()

    @property
    def url(self) -> str:
        return self.server.url

    def auth_env(self, **extra) -> dict:
        env = {"SCALYR_SERVER": self.url, "SCALYR_TOKEN": TEST_TOKEN}
        env.update(extra)
        return env

    def run_cli(self, args, env=None, auth=True, **kwargs) -> Result:
        """Runs the binary; with auth, the stand-in and a token are set.

        The program trusts the stand-in's CA in every run (a value of None
        for SSL_CERT_FILE in `env` takes that away)."""
        full_env = self.auth_env() if auth else {}
        full_env.update(trust_env(self.server))
        full_env.update(_subst(env or {}, self.url))
        return run(_subst(list(args), self.url), env=full_env, **kwargs)

    def run_cases(self, cases: list) -> None:
        for case in cases:
            with self.subTest(case.name):
                self.server.reset()
                self.run_case(case)

    def run_case(self, case: Case) -> Result:
        s = self.url
        self.server.enqueue(*_subst(list(case.answers), s))
        result = self.run_cli(
            case.args,
            env=case.env,
            auth=case.auth,
            tty=case.tty,
            stdin=case.stdin,
            timeout=case.timeout,
            signals=case.signals,
        )
        info = result.describe()
        self.assertFalse(result.timed_out, info)
        if case.exit is not None:
            self.assertEqual(result.exit_code, case.exit, info)
        for stream, raw in (("stdout", result.stdout), ("stderr", result.stderr)):
            exact = getattr(case, stream)
            if exact is not None:
                self.assertEqual(raw, _as_bytes(_subst(exact, s)), f"{stream} differs\n{info}")
            for text in getattr(case, stream + "_has"):
                self.assertIn(_as_bytes(_subst(text, s)), raw, f"{stream} lacks {text!r}\n{info}")
            for text in getattr(case, stream + "_lacks"):
                self.assertNotIn(_as_bytes(_subst(text, s)), raw, f"{stream} has {text!r}\n{info}")
            pattern = getattr(case, stream + "_re")
            if pattern is not None:
                self.assertRegex(raw.decode("utf-8", "replace"), _subst(pattern, s), info)
        if case.stdout_json is not None:
            self.assertEqual(result.stdout_json(), _subst(case.stdout_json, s), info)
        if case.stderr_json is not None:
            self.assertEqual(result.stderr_json(), _subst(case.stderr_json, s), info)
        got = self.server.requests()
        if case.requests is not None:
            self.assertRequests(got, _subst(case.requests, s), info)
        elif case.request_count is not None:
            self.assertEqual(len(got), case.request_count, info)
        return result

    def assertRequests(self, got: list, expected: list, info: str = "") -> None:
        summary = "\n".join(f"  {r.method} {r.target} {r.body[:300]!r}" for r in got)
        self.assertEqual(len(got), len(expected), f"requests received:\n{summary}\n{info}")
        for i, (req, want) in enumerate(zip(got, expected)):
            where = f"request {i + 1}: {req.method} {req.target} {req.body[:300]!r}"
            self.assertEqual(req.path, want.path, where)
            self.assertEqual(req.method, want.method, where)
            if want.body is not None:
                self.assertEqual(req.body, _as_bytes(want.body), where)
            if want.json is not None:
                self.assertEqual(req.json(), want.json, where)
            for name, value in (want.headers or {}).items():
                self.assertEqual(req.header(name), value, f"header {name}: {where}")


def json_answer(value, path: str = "/api/query", **kwargs) -> Answer:
    """Shorthand for a canned JSON answer."""
    return Answer.json_body(value, path=path, **kwargs)


def events_answer(*events, token: Optional[str] = None, path: str = "/api/query", **kwargs) -> Answer:
    """A successful log-query answer holding `events`."""
    value = {"status": "success", "matches": list(events)}
    if token is not None:
        value["continuationToken"] = token
    return json_answer(value, path=path, **kwargs)
