#!/usr/bin/env python3
"""Checks that the source folders include one another one way only.

Reads every #include "..." under src/ and fails, naming the file and line,
when a folder includes a folder of a higher layer, when folders of one layer
include one another in a cycle, or when a folder's CMake library does not link
exactly the libraries whose headers the folder's sources include (tests may
include anything their library reaches, plus their own TEST_DEPS).

Run from anywhere: python3 tests/check_layers.py [source root]
"""

import collections
import os
import re
import sys

# Lowest first: each layer is one folder under src/, and its subsystems are
# the folders inside it (a layer without subsystems holds its sources itself).
# A folder may include its own layer and the layers below it; the subsystems
# of one layer include one another without a cycle.
LAYERS = [
    ("base", ["app", "errors", "format", "json"]),
    ("platform", ["io", "log", "os", "context", "csv", "cmdline"]),
    ("services", ["validation", "config", "client"]),
    ("cli", ["render", "run", "docs", "commands"]),
    ("mcp", []),
    ("program", []),
]
RANK = {}
for _rank, (_layer, _subsystems) in enumerate(LAYERS):
    for _folder in [f"{_layer}/{s}" for s in _subsystems] or [_layer]:
        RANK[_folder] = _rank

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
TEST_FILE = re.compile(r"_(test|bench|fuzz)\.cc$|_test_support\.h$|^fake_.*\.h$|_test_server\.h$")


# Headers that only one family of systems has, and conditionals on the system.
SYSTEM_HEADER = re.compile(
    r"^\s*#\s*include\s+<(windows|winsock2|ws2tcpip|io|unistd|poll|spawn|dlfcn|termios|pwd|"
    r"fcntl|pthread|netdb|sys/(socket|wait|mman|ioctl|select|un)|arpa/\w+|netinet/\w+)\.h>")
SYSTEM_CONDITION = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__linux__|__unix__|"
                              r"__APPLE__|__MINGW32__|__MINGW64__|_MSC_VER|__GLIBC__)\b")
SYSTEM_FILE = re.compile(r"_(posix|windows)(_test)?\.cc$|_test_server\.h$")


def system_specific_lines(src):
    """Yields (file, line number) of system-specific lines outside the pairs."""
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cc")) or SYSTEM_FILE.search(name):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    if SYSTEM_HEADER.match(line) or SYSTEM_CONDITION.match(line):
                        yield os.path.relpath(path, src), number


def folder_of(path):
    return os.path.dirname(path)


def read_includes(src):
    """Yields (file relative to src, line number, included folder, is_test)."""
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cc")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src)
            is_test = bool(TEST_FILE.search(name))
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m:
                        yield rel, number, folder_of(m.group(1)), is_test


def read_libraries(cmake_file):
    """Maps each folder to (library, its sw_ links, its sw_ test links)."""
    text = open(cmake_file, encoding="utf-8").read()
    libraries = {}
    for call in re.finditer(r"^sedgeway_library\(([^)]*)\)", text, re.M):
        words = call.group(1).split()
        name, section = words[0], None
        folder, deps, test_deps = None, set(), set()
        for word in words[1:]:
            if word in ("DIR", "DEPS", "TEST_DEPS"):
                section = word
            elif section == "DIR":
                folder = word
            elif word.startswith("sw_"):
                (deps if section == "DEPS" else test_deps).add(word)
        libraries[folder] = (name, deps, test_deps)
    return libraries


def find_cycle(edges):
    """A list of folders forming a cycle in `edges`, or None."""
    state = {}

    def visit(node, path):
        state[node] = "open"
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == "open":
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                cycle = visit(nxt, path + [nxt])
                if cycle:
                    return cycle
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            cycle = visit(node, [node])
            if cycle:
                return cycle
    return None


def check(root):
    src = os.path.join(root, "src")
    libraries = read_libraries(os.path.join(root, "CMakeLists.txt"))
    lib_folder = {name: folder for folder, (name, _, _) in libraries.items()}
    problems = []
    edges = collections.defaultdict(set)
    used = collections.defaultdict(set)  # folder -> folders its sources include

    for rel, number, target, is_test in read_includes(src):
        source = folder_of(rel)
        where = f"src/{rel}:{number}"
        for folder in (source, target):
            if folder not in RANK:
                problems.append(f"{where}: folder {folder!r} has no layer in tests/check_layers.py")
        if source not in RANK or target not in RANK or source == target:
            continue
        if not is_test:
            edges[source].add(target)
        if RANK[target] > RANK[source]:
            problems.append(f"{where}: {source} ({LAYERS[RANK[source]][0]}) includes "
                            f"{target} ({LAYERS[RANK[target]][0]}), a higher layer")
        if source not in libraries:
            continue
        name, deps, test_deps = libraries[source]
        if is_test:
            reach, todo = set(deps) | set(test_deps), list(deps) + list(test_deps)
            while todo:
                lib = todo.pop()
                for dep in libraries.get(lib_folder.get(lib), ("", set(), set()))[1]:
                    if dep not in reach:
                        reach.add(dep)
                        todo.append(dep)
            if libraries.get(target, (None,))[0] not in reach:
                problems.append(f"{where}: test includes {target}, which {name}_tests does not link")
        else:
            used[source].add(target)
            if target in libraries and libraries[target][0] not in deps:
                problems.append(f"{where}: includes {target} but {name} does not link "
                                f"{libraries[target][0]}")

    for folder, (name, deps, _) in sorted(libraries.items()):
        for dep in sorted(deps):
            if lib_folder.get(dep) not in used[folder]:
                problems.append(f"CMakeLists.txt: {name} links {dep}, whose headers {folder} "
                                "does not include")

    for root_dir, dirs, files in os.walk(src):
        rel = os.path.relpath(root_dir, src)
        if rel != "." and rel not in RANK and not any(f.startswith(rel + "/") for f in RANK):
            problems.append(f"src/{rel}: folder has no layer in tests/check_layers.py")
        if rel == "." and any(name.endswith((".h", ".cc")) for name in files):
            problems.append("src/: sources belong in a layer's folder")

    for rel, number in system_specific_lines(src):
        problems.append(f"src/{rel}:{number}: system-specific, belongs in a *_posix.cc / "
                        "*_windows.cc pair")

    cycle = find_cycle(edges)
    if cycle:
        problems.append("include cycle: " + " -> ".join(cycle))
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))
    problems = check(root)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"layers: {len(LAYERS)} layers, includes one way, links as included")
    return 0


if __name__ == "__main__":
    sys.exit(main())
