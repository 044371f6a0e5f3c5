"""Release checks of a built tree.

* `cmake --install` into a scratch prefix: the files land where bash, zsh,
  fish and man look for them, and the installed binary works against the
  stand-in.
* The manual page renders with `man -l`, and every command and option of
  --help is in it, and nothing else.
* Shell completion in real interactive bash and zsh (driven through a
  pseudo-terminal) and in fish (`complete -C`), from the installed files,
  without any token or configuration.
* The Debian package: control fields, contents, its changelog (made from
  CHANGELOG.md) and copyright file, the program's hardening, lintian at
  every level (each override with its reason), and a dpkg install, run and
  purge in a scratch root.

The build directory is SEDGEWAY_BUILD_DIR, else the folder of SEDGEWAY_BIN.
"""

from __future__ import annotations

import fcntl
import gzip
import os
import re
import select
import shutil
import subprocess
import tempfile
import termios
import time
import unittest

from harness import SAMPLE_NOW_NS, TEST_TOKEN, binary, standin_env, start_standin

COMMAND_TIMEOUT = 120


def build_dir() -> str:
    d = os.environ.get("SEDGEWAY_BUILD_DIR") or os.path.dirname(os.path.abspath(binary()))
    if not os.path.exists(os.path.join(d, "cmake_install.cmake")):
        raise unittest.SkipTest(f"{d} is not a CMake build directory")
    return d


def sh(args, check=True, **kwargs) -> subprocess.CompletedProcess:
    """Runs a command, capturing text output; fails the test with its output."""
    p = subprocess.run(args, capture_output=True, text=True, timeout=COMMAND_TIMEOUT, **kwargs)
    if check and p.returncode != 0:
        raise AssertionError(f"{args} exited {p.returncode}\n{p.stdout}\n{p.stderr}")
    return p


def isolated_env(home: str, **extra) -> dict:
    """No SCALYR_* variables, no configuration: an empty HOME."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "LANG": "C.UTF-8",
           "XDG_CONFIG_HOME": os.path.join(home, ".config")}
    env.update(extra)
    return env


# What --help says -------------------------------------------------------------

OPTION_LINE = re.compile(r"^\s+((?:-\w, )?--[\w-]+(?: \w+)?)\s{2,}(.*)$")


def help_text(program: str, path: list) -> str:
    return sh([program] + path + ["--help"], env=isolated_env(tempfile.gettempdir())).stdout


def help_sections(text: str) -> dict:
    """{"Available Commands": [...], "Flags": [(spelling, help)], "Global Flags": [...]}"""
    sections, current = {}, None
    for line in text.splitlines():
        if re.match(r"^[A-Z][\w ]*:$", line):
            current = line[:-1]
            sections[current] = []
        elif not line.strip():
            current = None
        elif current == "Available Commands":
            sections[current].append(line.split()[0])
        elif current in ("Flags", "Global Flags"):
            m = OPTION_LINE.match(line)
            if m:
                sections[current].append((m.group(1), " ".join(m.group(2).split())))
    return sections


def command_paths(program: str) -> list:
    """Every command path below the root, as --help lists them."""
    out, todo = [], [[]]
    while todo:
        path = todo.pop(0)
        for name in help_sections(help_text(program, path)).get("Available Commands", []):
            out.append(path + [name])
            todo.append(path + [name])
    return out


def output_values(program: str, command: str) -> list:
    """The fixed values of --output that the command's help names."""
    for spelling, text in help_sections(help_text(program, [command]))["Flags"]:
        if spelling == "--output string":
            return re.match(r"Output format: ([\w|-]+)", text).group(1).split("|")
    return []


# Install once for the whole module ---------------------------------------------

PREFIX = ""
INSTALLED = [
    "bin/sedgeway",
    "share/bash-completion/completions/sedgeway",
    "share/zsh/vendor-completions/_sedgeway",
    "share/fish/vendor_completions.d/sedgeway.fish",
    "share/doc/sedgeway/copyright",
    "share/doc/sedgeway/changelog.Debian.gz",
]
_tmp_root = ""


def setUpModule():
    global PREFIX, _tmp_root
    build = build_dir()
    for f in ("packaging/generated/sedgeway.bash", "packaging/generated/sedgeway.1"):
        if not os.path.exists(os.path.join(build, f)):
            raise AssertionError(f"{build}/{f} is missing: build the default target first")
    _tmp_root = tempfile.mkdtemp(prefix="sedgeway-release-")
    PREFIX = os.path.join(_tmp_root, "prefix")
    sh(["cmake", "--install", build, "--prefix", PREFIX])


def tearDownModule():
    if _tmp_root:
        shutil.rmtree(_tmp_root, ignore_errors=True)


def manpage_path(root: str) -> str:
    for name in ("sedgeway.1.gz", "sedgeway.1"):
        p = os.path.join(root, "share/man/man1", name)
        if os.path.exists(p):
            return p
    raise AssertionError(f"no manual page under {root}/share/man/man1")


def render_manpage(path: str) -> subprocess.CompletedProcess:
    """The page as plain text, one paragraph a line (no wrapping, no hyphenation)."""
    env = isolated_env(tempfile.gettempdir(), MANWIDTH="1000", MANPAGER="cat", PAGER="cat")
    return sh(["man", "--warnings", "-l", path], env=env)


class InstallTest(unittest.TestCase):
    def test_files_land_in_the_standard_places(self):
        for rel in INSTALLED:
            self.assertTrue(os.path.isfile(os.path.join(PREFIX, rel)), rel)
        manpage_path(PREFIX)
        self.assertTrue(os.access(os.path.join(PREFIX, "bin/sedgeway"), os.X_OK))

    def test_installed_binary_queries_the_standin(self):
        program = os.path.join(PREFIX, "bin/sedgeway")
        version = sh([binary(), "--version"]).stdout
        self.assertEqual(sh([program, "--version"]).stdout, version)
        server = start_standin(sample_mode=True, now_ns=SAMPLE_NOW_NS)
        try:
            with tempfile.TemporaryDirectory() as home:
                env = isolated_env(home, SCALYR_TOKEN=TEST_TOKEN, **standin_env(server))
                p = sh([program, "query", "--start", "1h", "--count", "2", "--output", "json"], env=env)
        finally:
            server.stop()
        self.assertIn('"status":"success"', p.stdout)


class ManualPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rendered = render_manpage(manpage_path(PREFIX))
        cls.text = cls.rendered.stdout
        cls.program = os.path.join(PREFIX, "bin/sedgeway")

    def section(self, heading: str, text: str = None) -> str:
        """The body of a section (heading at column 0) or a subsection (at column 3)."""
        text = self.text if text is None else text
        top = heading.isupper()
        start = heading if top else "   " + heading
        end = r"^\S" if top else r"^\S|^   \S"
        m = re.search(rf"^{re.escape(start)}\n(.*?)(?={end}|\Z)", text, re.M | re.S)
        self.assertIsNotNone(m, f"no section {heading!r} in the manual page")
        return m.group(1)

    def options_in(self, body: str) -> list:
        """(spelling, text) of each option of a rendered section: the tag line, then its text."""
        lines = body.splitlines()
        out = []
        for i, line in enumerate(lines):
            if re.fullmatch(r"\s+(?:-\w, )?--[\w-]+(?: \w+)?", line) and i + 1 < len(lines):
                out.append((line.strip(), " ".join(lines[i + 1].split())))
        return out

    def test_renders_cleanly_with_all_sections(self):
        self.assertEqual(self.rendered.stderr, "")
        headings = re.findall(r"^([A-Z][A-Z ]+)$", self.text, re.M)
        for h in ("NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "GLOBAL OPTIONS", "ENVIRONMENT",
                  "FILES", "EXIT STATUS"):
            self.assertIn(h, headings)
        self.assertRegex(self.section("NAME"), r"sedgeway - ")
        for env in ("SCALYR_TOKEN", "scalyr_readlog_token", "SCALYR_SERVER", "PAGER", "HTTPS_PROXY",
                    "NO_PROXY", "SSL_CERT_FILE"):
            self.assertIn(env, self.section("ENVIRONMENT"))
        for code in range(7):
            self.assertRegex(self.section("EXIT STATUS"), rf"(?m)^\s+{code}\s")

    def test_every_command_and_option_of_help_and_nothing_else(self):
        commands_text = self.section("COMMANDS")
        paths = command_paths(self.program)
        self.assertIn(["query"], paths)
        self.assertIn(["completion", "bash"], paths)
        documented = re.findall(r"^   (sedgeway(?: [\w-]+)+)$", commands_text, re.M)
        self.assertEqual(sorted(documented), sorted("sedgeway " + " ".join(p) for p in paths))
        for path in paths:
            with self.subTest(command=" ".join(path)):
                sections = help_sections(help_text(self.program, path))
                body = self.section("sedgeway " + " ".join(path), commands_text)
                self.assertEqual(self.options_in(body), sections.get("Flags", []))

        root = help_sections(help_text(self.program, []))
        global_flags = help_sections(help_text(self.program, ["query"]))["Global Flags"]
        self.assertEqual(sorted(self.options_in(self.section("GLOBAL OPTIONS"))), sorted(root["Flags"]))
        self.assertTrue(set(global_flags) <= set(root["Flags"]))


# Shell completion ---------------------------------------------------------------


class PtyShell:
    """An interactive shell on a pseudo-terminal, fed keystrokes."""

    def __init__(self, argv, env):
        master, slave = os.openpty()

        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env,
                                     preexec_fn=controlling_terminal, close_fds=True)
        os.close(slave)
        self.fd = master
        self.seen = b""
        self.marks = 0

    def type(self, keys: str) -> None:
        os.write(self.fd, keys.encode())

    def run_to_mark(self, keys: str, timeout: float = 15.0) -> tuple:
        """Types keys, then "echo MARK " and Enter, where MARK is fresh.

        Returns the output up to the mark and the rest of the mark's line. The
        mark is computed by the shell ($((...))), so the echo of the typed line
        never matches it.
        """
        self.marks += 1
        n = self.marks
        self.type(keys + f"echo @{n}$((6*7))@ \n")
        pattern = re.compile(rf"@{n}42@ ?([^\r\n]*)\r?\n".encode())
        start = len(self.seen)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if pattern.search(self.seen, start):
                break
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if ready:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    break
                if not data:
                    break
                self.seen += data
        m = pattern.search(self.seen, start)
        if m is None:
            raise AssertionError(f"the shell did not answer; it printed:\n{self.seen[start:]!r}")
        return self.seen[start:m.start()], m.group(1).decode()

    def wait_for(self, needle: bytes, start: int, timeout: float) -> None:
        """Reads until needle appears after offset start, or timeout passes."""
        deadline = time.monotonic() + timeout
        while needle not in self.seen[start:] and time.monotonic() < deadline:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if ready:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    return
                if not data:
                    return
                self.seen += data

    def close(self):
        self.proc.kill()
        self.proc.wait()
        os.close(self.fd)


def current_word(line: str) -> str:
    """The word being completed: after the last blank or '='."""
    return re.split(r"[ =]", line)[-1]


class CompletionTest(unittest.TestCase):
    """Each case: the typed line, and the exact candidates for its last word."""

    @classmethod
    def setUpClass(cls):
        program = os.path.join(PREFIX, "bin/sedgeway")
        commands = [p[0] for p in command_paths(program) if len(p) == 1]
        cls.cases = [
            ("sedgeway qu", ["query"]),
            ("sedgeway ", commands),
            ("sedgeway query --ou", ["--output"]),
            ("sedgeway tail -", None),  # checked below: every option of tail
            ("sedgeway query --output=js", ["json", "json-pretty"]),
            ("sedgeway --error-format ", ["json", "text"]),
        ]
        for command in commands:
            values = output_values(program, command)
            if values:
                cls.cases.append((f"sedgeway {command} --output ", values))
        cls.tail_options = set()
        for spelling, _ in help_sections(help_text(program, ["tail"]))["Flags"] + \
                help_sections(help_text(program, ["tail"]))["Global Flags"]:
            cls.tail_options.update(w.rstrip(",") for w in spelling.split() if w.startswith("-"))
        cls.home = tempfile.mkdtemp(prefix="sedgeway-shell-")
        cls.env = isolated_env(cls.home, PATH=os.path.join(PREFIX, "bin") + ":" + os.environ.get(
            "PATH", "/usr/bin:/bin"), TERM="dumb", XDG_DATA_DIRS=os.path.join(PREFIX, "share") +
            ":/usr/local/share:/usr/share")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.home, ignore_errors=True)

    def check(self, shell: str, complete) -> None:
        """complete(line) -> candidates; compares every case."""
        self.assertTrue(self.cases)
        for line, expected in self.cases:
            with self.subTest(shell=shell, line=line):
                got = complete(line)
                if expected is None:
                    self.assertEqual(set(got), self.tail_options)
                else:
                    self.assertEqual(sorted(got), sorted(expected))

    def test_bash(self):
        if shutil.which("bash") is None:
            self.skipTest("bash is not installed")
        inputrc = os.path.join(self.home, "inputrc")
        with open(inputrc, "w") as f:
            f.write('set bell-style none\n"\\e*": insert-completions\n')
        loader = "/usr/share/bash-completion/bash_completion"
        # bash-completion finds the script from the program's place in PATH
        # (PREFIX/bin -> PREFIX/share/bash-completion/completions); without it,
        # the script is loaded by hand.
        load = (f"source {loader}" if os.path.exists(loader)
                else f"source {PREFIX}/share/bash-completion/completions/sedgeway")
        shell = PtyShell(["bash", "--norc", "--noprofile", "-i"], dict(self.env, INPUTRC=inputrc))
        try:
            shell.run_to_mark(f"PS1='$ '; {load}; ")

            def complete(line):
                # insert-completions puts every candidate on the line; the
                # line is then printed by echo in front of it.
                _, result = shell.run_to_mark(line + "\x1b*\x01")
                base = line[: len(line) - len(current_word(line))]
                self.assertTrue(result.startswith(base.rstrip()), result)
                return result[len(base):].split()

            self.check("bash", complete)
            out, _ = shell.run_to_mark("complete -p sedgeway; ")
            self.assertIn(b"-F _sedgeway sedgeway", out)
        finally:
            shell.close()

    def test_zsh(self):
        if shutil.which("zsh") is None:
            self.skipTest("zsh is not installed")
        shell = PtyShell(["zsh", "-f", "-i"], self.env)
        try:
            # compinit finds the function through fpath; compadd is wrapped so
            # that every candidate the completion system offers is printed.
            shell.run_to_mark(
                f"PS1='$ '; fpath=({PREFIX}/share/zsh/vendor-completions $fpath); "
                "autoload -U compinit; compinit -u -D\n"
                'compadd() { if (( ${@[(I)-[OAD]]} )); then builtin compadd "$@"; return; fi; '
                'local -a __m; builtin compadd -A __m "$@"; local w; '
                'for w in $__m; do print -rn -- "<M:$w>"; done; }\n')

            def complete(line):
                # Let the completion finish before more keys arrive: with keys
                # typed ahead, zsh may drop the completion under load.
                start = len(shell.seen)
                shell.type(line + "\t")
                shell.wait_for(b"<M:", start, timeout=3.0)
                shell.run_to_mark("\x15")
                return [m.decode() for m in re.findall(rb"<M:([^>]*)>", shell.seen[start:])]

            self.check("zsh", complete)
        finally:
            shell.close()

    def test_fish(self):
        if shutil.which("fish") is None:
            self.skipTest("fish is not installed")

        def complete(line):
            p = sh(["fish", "-c", 'complete -C "$argv[1]"', line], env=self.env)
            return [c.split("\t")[0].split("=", 1)[-1] for c in p.stdout.splitlines()]

        self.check("fish", complete)


# Debian package -----------------------------------------------------------------


def depends_names(field: str) -> set:
    return {alt.strip().split()[0] for dep in field.split(",") for alt in dep.split("|")}


def owning_package(path: str) -> str:
    """The installed package that holds a file, under any of its merged-/usr names."""
    real = os.path.realpath(path)
    for candidate in dict.fromkeys([path, real, re.sub(r"^/usr/", "/", real), "/usr" + path]):
        p = sh(["dpkg-query", "-S", candidate], check=False)
        if p.returncode == 0:
            return p.stdout.split(":")[0]
    raise AssertionError(f"no installed package holds {path}")


SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))


def debian_changelog(markdown: str, version: str) -> subprocess.CompletedProcess:
    """Runs the package's changelog step on a CHANGELOG.md text."""
    with tempfile.TemporaryDirectory() as d:
        src, out = os.path.join(d, "CHANGELOG.md"), os.path.join(d, "changelog.Debian")
        with open(src, "w") as f:
            f.write(markdown)
        p = sh(["cmake", f"-DINPUT={src}", f"-DOUTPUT={out}", f"-DVERSION={version}", "-DREVISION=1",
                "-DMAINTAINER=A Maintainer <a@example.org>", "-P",
                os.path.join(SOURCE_DIR, "packaging/debian_changelog.cmake")], check=False)
        p.stdout = ""
        if os.path.exists(out):
            with open(out) as f:
                p.stdout = f.read()
        return p


class DebianChangelogTest(unittest.TestCase):
    MARKDOWN = ("# Changelog\n\nSee [the format](https://example.org).\n\n"
                "## [Unreleased]\n\n- Not packaged yet.\n\n"
                "## [1.1.0] - 2028-02-29\n\n### Added\n\n"
                "- One; with a [bracket\n  and a second line.\n\n"
                "## [1.0.0] - 2000-01-01\n\n- First.\n")

    def test_every_release_newest_first(self):
        p = debian_changelog(self.MARKDOWN, "1.1.0")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout,
                         "sedgeway (1.1.0-1) unstable; urgency=medium\n\n"
                         "  * One; with a [bracket\n    and a second line.\n\n"
                         " -- A Maintainer <a@example.org>  Tue, 29 Feb 2028 00:00:00 +0000\n\n"
                         "sedgeway (1.0.0-1) unstable; urgency=medium\n\n"
                         "  * First.\n\n"
                         " -- A Maintainer <a@example.org>  Sat, 01 Jan 2000 00:00:00 +0000\n")

    def test_refuses_a_version_without_its_entry_or_a_bad_date(self):
        for markdown, version in ((self.MARKDOWN, "1.2.0"),
                                  ("## [1.0.0] - 2000-13-01\n\n- First.\n", "1.0.0")):
            with self.subTest(version=version):
                p = debian_changelog(markdown, version)
                self.assertNotEqual(p.returncode, 0)
                self.assertEqual(p.stdout, "")


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("cpack", "dpkg", "dpkg-deb", "dpkg-shlibdeps"):
            if shutil.which(tool) is None:
                raise unittest.SkipTest(f"{tool} is not installed")
        cls.tmp = tempfile.mkdtemp(prefix="sedgeway-deb-")
        sh(["cpack", "-G", "DEB", "--config", os.path.join(build_dir(), "CPackConfig.cmake"),
            "-B", cls.tmp])
        debs = [f for f in os.listdir(cls.tmp) if f.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(cls.tmp, debs[0])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def field(self, name: str) -> str:
        return sh(["dpkg-deb", "-f", self.deb, name]).stdout.strip()

    def test_control_fields(self):
        version = sh([binary(), "--version"]).stdout.split()[-1]
        arch = sh(["dpkg", "--print-architecture"]).stdout.strip()
        self.assertEqual(self.field("Package"), "sedgeway")
        self.assertEqual(self.field("Version"), f"{version}-1")
        self.assertEqual(self.field("Architecture"), arch)
        self.assertEqual(self.field("Section"), "utils")
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^@<>\s]+@[^<>\s]+>$")
        description = self.field("Description").splitlines()
        self.assertGreater(len(description), 1)
        self.assertTrue(all(len(line) <= 80 for line in description), description)

        depends = self.field("Depends")
        # Loaded with dlopen, so only the explicit declaration can name it.
        self.assertRegex(depends, r"(^|, )libcurl4 \(>= [\d.]+\)")
        # Every library the binary links against is provided by a dependency.
        needed = re.findall(r"\(NEEDED\).*\[(.+)\]", sh(["readelf", "-d", binary()]).stdout)
        ldd = sh(["ldd", binary()]).stdout
        resolved = dict(re.findall(r"^\s*(\S+) => (\S+)", ldd, re.M))
        # The dynamic loader is listed by path alone.
        resolved.update({os.path.basename(p): p for p in re.findall(r"^\s*(/\S+) \(0x", ldd, re.M)})
        for lib in needed:
            with self.subTest(library=lib):
                self.assertIn(owning_package(resolved[lib]), depends_names(depends))

    def test_contents(self):
        listing = sh(["dpkg-deb", "-c", self.deb]).stdout.splitlines()
        files = {line.split()[-1] for line in listing}
        for rel in INSTALLED:
            self.assertIn("./usr/" + rel, files)
        self.assertTrue({"./usr/share/man/man1/sedgeway.1.gz", "./usr/share/man/man1/sedgeway.1"} & files)
        for line in listing:
            self.assertEqual(line.split()[1], "root/root", line)
        self.assertFalse([f for f in files if not f.startswith("./usr/")])

    def unpacked(self, rel: str) -> str:
        """Where a file of the package is, the package unpacked once."""
        root = os.path.join(self.tmp, "contents")
        if not os.path.isdir(root):
            sh(["dpkg-deb", "-x", self.deb, root])
        return os.path.join(root, "usr", rel)

    def package_file(self, rel: str) -> bytes:
        with open(self.unpacked(rel), "rb") as f:
            return f.read()

    def test_changelog_leads_with_this_version(self):
        raw = self.package_file("share/doc/sedgeway/changelog.Debian.gz")
        # gzip -n: no file name and no time stamp, so that builds are reproducible.
        self.assertEqual(raw[3] & 0x08, 0)
        self.assertEqual(raw[4:8], b"\0\0\0\0")
        lines = gzip.decompress(raw).decode().splitlines()
        version = sh([binary(), "--version"]).stdout.split()[-1]
        self.assertEqual(lines[0], f"sedgeway ({version}-1) unstable; urgency=medium")
        end = next(line for line in lines if line.startswith(" -- "))
        self.assertEqual(end.split("  ")[0], " -- " + self.field("Maintainer"))
        self.assertRegex(end, r"  \w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d \+0000$")
        bullets = lines[2:lines.index(end) - 1]
        self.assertTrue(bullets and all(re.match(r"  \* \S|    \S", b) for b in bullets), bullets)

    def test_copyright_refers_to_the_system_license(self):
        text = self.package_file("share/doc/sedgeway/copyright").decode()
        self.assertIn("/usr/share/common-licenses/Apache-2.0", text)
        self.assertNotIn("TERMS AND CONDITIONS", text)
        self.assertRegex(text, r"(?m)^Copyright: \d{4} \S")
        self.assertRegex(text, r"(?m)^License: Apache-2.0$")

    def test_program_is_hardened(self):
        """Built as Debian builds its own packages (dpkg-buildflags with bindnow)."""
        program = self.unpacked("bin/sedgeway")
        dynamic = sh(["readelf", "--dynamic", "--wide", program]).stdout
        self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags:.* PIE\b")
        self.assertRegex(dynamic, r"\(FLAGS\)\s+.*\bBIND_NOW\b")
        self.assertIn("GNU_RELRO", sh(["readelf", "--program-headers", "--wide", program]).stdout)
        symbols = set(re.findall(r" (__\w+)@", sh(["readelf", "--dyn-syms", "--wide", program]).stdout))
        self.assertIn("__stack_chk_fail", symbols)
        self.assertTrue([s for s in symbols if s.endswith("_chk")], "no fortified libc call")
        self.assertNotIn(".comment", sh(["readelf", "--section-headers", "--wide", program]).stdout)

    def test_lintian_reports_nothing_not_overridden_for_a_reason(self):
        if shutil.which("lintian") is None:
            self.skipTest("lintian is not installed")
        report = sh(["lintian", "--display-info", "--pedantic", self.deb], check=False)
        self.assertEqual([line for line in report.stdout.splitlines() if re.match(r"[A-Z]: ", line)],
                         [], report.stdout + report.stderr)
        # Every override says why, in a comment that opens its paragraph.
        overrides = self.package_file("share/lintian/overrides/sedgeway").decode()
        for paragraph in overrides.strip().split("\n\n"):
            if any(not line.startswith("#") for line in paragraph.splitlines()):
                self.assertTrue(paragraph.startswith("# "), paragraph)

    def test_installs_runs_and_purges_cleanly(self):
        root = os.path.join(self.tmp, "root")
        admin = os.path.join(root, "var/lib/dpkg")
        os.makedirs(os.path.join(admin, "info"))
        os.makedirs(os.path.join(admin, "updates"))
        open(os.path.join(admin, "available"), "w").close()
        # The scratch database holds the host's installed dependencies, so
        # that dpkg checks Depends against a real system.
        with open(os.path.join(admin, "status"), "w") as status:
            for name in sorted(depends_names(self.field("Depends"))):
                p = sh(["dpkg-query", "-s", name], check=False)
                if p.returncode == 0:
                    status.write(p.stdout.rstrip("\n") + "\n\n")
                    full = sh(["dpkg-query", "-W", "-f=${binary:Package}", name]).stdout
                    open(os.path.join(admin, "info", full + ".list"), "w").close()
        dpkg = ["dpkg", f"--root={root}"]
        if os.geteuid() != 0:
            if shutil.which("fakeroot") is None:
                self.skipTest("dpkg into a scratch root needs root or fakeroot")
            dpkg = ["fakeroot"] + dpkg + ["--force-not-root"]

        sh(dpkg + ["--install", self.deb])
        self.assertIn("install ok installed", sh(dpkg + ["--status", "sedgeway"]).stdout)
        installed = os.path.join(root, "usr/bin/sedgeway")
        version = sh([binary(), "--version"]).stdout
        self.assertEqual(sh([installed, "--version"]).stdout, version)
        with tempfile.TemporaryDirectory() as home:
            no_token = subprocess.run([installed, "--error-format", "json", "query", "x"],
                                      capture_output=True, text=True, env=isolated_env(home))
        self.assertEqual(no_token.returncode, 4, no_token.stderr)
        self.assertIn("SEDGEWAY(1)", render_manpage(os.path.join(root, "usr/share/man/man1/sedgeway.1.gz")).stdout)

        sh(dpkg + ["--purge", "sedgeway"])
        left = [os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs
                if not d.startswith(os.path.join(root, "var"))]
        self.assertEqual(left, [])
        self.assertFalse(os.path.exists(os.path.join(root, "usr/share/zsh")))


if __name__ == "__main__":
    unittest.main()
