#!/usr/bin/env python3
"""What a power loss may leave of a save, at every point of it.

Each scenario runs romweld under strace, which records every call of the run with the
bytes it writes. The calls that change the files of the scenario's folder (make, write,
cut, link, rename, unlink) are replayed, one prefix after another, onto a model of the
folder, in the manner of ALICE (Pillai et al., OSDI 2014). After each prefix, every
state that a power loss may leave is built on a copy of the folder: the bytes written to
a file since its last fsync (or fdatasync) may be lost, the file then holding what it
held at that fsync (nothing, for a file made since), and of a folder's changes since its
last fsync only the first ones may have reached the disk (any number of them, in order,
none included). Then:

- a save to a new file (a new output, an existing one, one behind a symbolic link, one
  made with a named temporary file, two saves in a row) leaves in every state the old
  output (or none, where there was none) or the new one, whole;
- once the run has ended with exit 0, every state holds the new output whole, on that
  way and on the ways that write into the output itself (in place, and the copy into a
  hard-linked output, under each of its names).

usage: crash_states.py PROGRAM [--only SCENARIO]... [--verbose]
Needs strace; exits 77 when it cannot run.
"""

import argparse
import itertools
import os
import re
import shutil
import subprocess
import sys
import tempfile

HEX = re.compile(r"\\x([0-9a-f]{2})")
LINE = re.compile(r"^(\w+)\((.*)\)\s+=\s+(-?\d+)(.*)$")
FD_TOKEN = re.compile(r"^(\d+|AT_FDCWD)<([^>]*)>(\(deleted\))?$")
UNNAMED = re.compile(r"#\d+$")


def unhex(text):
    return bytes(int(h, 16) for h in HEX.findall(text))


def split_args(args):
    """The arguments of a call as strace -xx writes them, split at the top-level commas."""
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(args):
        if ch in "([{<":
            depth += 1
        elif ch in ")]}>":
            depth -= 1
        elif ch == "," and depth == 0:
            parts.append(args[start:i].strip())
            start = i + 1
    parts.append(args[start:].strip())
    return parts


class Call:
    def __init__(self, name, args, ret, rest):
        self.name, self.args, self.ret = name, split_args(args), int(ret)
        self.rest = rest.strip()

    def descriptor(self, i):
        """(number, path) of a descriptor argument; AT_FDCWD gives -100."""
        m = FD_TOKEN.match(self.args[i])
        if not m:
            return None, None
        number = -100 if m.group(1) == "AT_FDCWD" else int(m.group(1))
        return number, unhex(m.group(2)).decode("utf-8", "surrogateescape")

    def text(self, i):
        return unhex(self.args[i]).decode("utf-8", "surrogateescape")

    def data(self, i):
        return unhex(self.args[i])


def read_trace(path):
    calls = []
    with open(path, errors="replace") as f:
        for line in f.read().splitlines():
            m = LINE.match(line)
            if m:
                calls.append(Call(*m.groups()))
    return calls


# ---------------------------------------------------------------------------------------
# The model: folders (their entries now, on disk, and the changes in between) and files
# (their bytes now and on disk).


class File:
    def __init__(self, data=b"", link=None):
        self.data = bytearray(data)
        self.durable = bytes(data)
        self.link = link  # the text of a symbolic link


class Folder:
    def __init__(self, entries):
        self.entries = dict(entries)
        self.durable = dict(entries)
        self.pending = []  # (name, file or None), in order, since the last fsync

    def put(self, name, f):
        if f is None:
            self.entries.pop(name, None)
        else:
            self.entries[name] = f
        self.pending.append((name, f))


class Model:
    def __init__(self, root):
        self.root = root  # the folder the run starts in, too
        self.folders = {}
        self.fds = {}  # number -> [File or Folder or None, offset]
        by_inode = {}
        for here, dirs, files in os.walk(root):
            entries = {}
            for name in files:
                p = os.path.join(here, name)
                st = os.lstat(p)
                if os.path.islink(p):
                    entries[name] = File(link=os.readlink(p))
                else:
                    if st.st_ino not in by_inode:
                        with open(p, "rb") as fh:
                            by_inode[st.st_ino] = File(fh.read())
                    entries[name] = by_inode[st.st_ino]
            for name in dirs:
                entries[name] = "folder"
            self.folders[here] = Folder(entries)

    def locate(self, base, name, follow):
        """(folder path, entry name) for name looked up from base, links followed at the
        end when follow; (None, None) outside the scenario's folder."""
        for _ in range(40):
            p = os.path.normpath(os.path.join(base, name))
            where, entry = os.path.split(p)
            if where not in self.folders:
                return None, None
            f = self.folders[where].entries.get(entry)
            if not (follow and isinstance(f, File) and f.link is not None):
                return where, entry
            base, name = where, f.link
        return None, None

    def file_at(self, base, name, follow=True):
        where, entry = self.locate(base, name, follow)
        return None if where is None else self.folders[where].entries.get(entry)

    @staticmethod
    def base(call, i):
        return call.descriptor(i)[1]

    def apply(self, c):
        """Replays one call that succeeded; True when it may change what is on disk."""
        if c.ret < 0:
            return False
        n = c.name
        if n == "openat":
            flags = c.args[2]
            base = self.base(c, 0)
            name = c.text(1)
            if "O_TMPFILE" in flags:
                self.fds[c.ret] = [File(), 0]
                return True
            if "O_DIRECTORY" in flags:
                p = os.path.normpath(os.path.join(base, name))
                self.fds[c.ret] = [self.folders.get(p), 0]
                return False
            where, entry = self.locate(base, name, "O_NOFOLLOW" not in flags)
            if where is None:
                self.fds[c.ret] = [None, 0]
                return False
            folder = self.folders[where]
            f = folder.entries.get(entry)
            made = f is None and "O_CREAT" in flags
            if made:
                f = File()
                folder.put(entry, f)
            if "O_TRUNC" in flags and isinstance(f, File):
                f.data[:] = b""
            self.fds[c.ret] = [f if isinstance(f, File) else None, 0]
            return made
        if n in ("write", "pwrite64", "read", "lseek", "ftruncate", "fsync", "fdatasync",
                 "close", "dup", "dup2", "dup3", "fcntl"):
            fd, _ = c.descriptor(0)
            held = self.fds.get(fd)
            if held is None:
                return False
            f = held[0]
            if n == "close":
                del self.fds[fd]
            elif n in ("dup", "dup2", "dup3") or (n == "fcntl" and "F_DUPFD" in c.args[1]):
                self.fds[c.ret] = [f, held[1]]
            elif n == "read":
                held[1] += c.ret
            elif n == "lseek":
                held[1] = c.ret
            elif f is None:
                return False
            elif n in ("write", "pwrite64"):
                at = held[1] if n == "write" else int(c.args[3])
                data = c.data(1)[: c.ret]
                if len(f.data) < at:
                    f.data.extend(b"\0" * (at - len(f.data)))
                f.data[at : at + len(data)] = data
                if n == "write":
                    held[1] = at + len(data)
                return True
            elif n == "ftruncate":
                length = int(c.args[1])
                del f.data[length:]
                f.data.extend(b"\0" * (length - len(f.data)))
                return True
            elif n in ("fsync", "fdatasync"):
                if isinstance(f, Folder):
                    f.durable, f.pending = dict(f.entries), []
                else:
                    f.durable = bytes(f.data)
                return True
            return False
        if n == "linkat":
            old, new = c.text(1), c.text(3)
            m = re.match(r"^/proc/self/fd/(\d+)$", old)
            if m:
                f = self.fds.get(int(m.group(1)), [None])[0]
            elif old == "" and "AT_EMPTY_PATH" in c.args[4]:
                f = self.fds.get(c.descriptor(0)[0], [None])[0]
            else:
                f = self.file_at(self.base(c, 0), old, "AT_SYMLINK_FOLLOW" in c.args[4])
            where, entry = self.locate(self.base(c, 2), new, False)
            if where is None or f is None:
                return False
            self.folders[where].put(entry, f)
            return True
        if n in ("rename", "renameat", "renameat2"):
            if n == "rename":
                (ob, old), (nb, new) = (self.root, c.text(0)), (self.root, c.text(1))
            else:
                (ob, old), (nb, new) = (self.base(c, 0), c.text(1)), (self.base(c, 2), c.text(3))
            ow, oe = self.locate(ob, old, False)
            nw, ne = self.locate(nb, new, False)
            if ow is None or nw is None:
                return False
            f = self.folders[ow].entries.get(oe)
            if ow == nw:
                # One folder: the two names change in one step.
                folder = self.folders[ow]
                folder.entries.pop(oe)
                folder.entries[ne] = f
                folder.pending.append(((oe, ne), f))
            else:
                self.folders[nw].put(ne, f)
                self.folders[ow].put(oe, None)
            return True
        if n in ("unlink", "unlinkat"):
            base, name = (self.root, c.text(0)) if n == "unlink" else (self.base(c, 0), c.text(1))
            where, entry = self.locate(base, name, False)
            if where is None:
                return False
            self.folders[where].put(entry, None)
            return True
        return False

    def crash_states(self):
        """Every state a power loss may leave now: {folder: {name: bytes or link}}."""
        dirty = [f for f in self.files() if bytes(f.data) != f.durable]
        folders = sorted(self.folders)
        for lost in itertools.product((False, True), repeat=len(dirty)):
            lose = {id(f) for f, x in zip(dirty, lost) if x}
            for kept in itertools.product(*[range(len(self.folders[p].pending) + 1) for p in folders]):
                state = {}
                for p, k in zip(folders, kept):
                    folder = self.folders[p]
                    entries = dict(folder.durable)
                    for name, f in folder.pending[:k]:
                        if isinstance(name, tuple):
                            entries.pop(name[0], None)
                            entries[name[1]] = f
                        elif f is None:
                            entries.pop(name, None)
                        else:
                            entries[name] = f
                    state[p] = {name: self.contents(f, id(f) in lose) for name, f in entries.items()}
                yield state

    @staticmethod
    def contents(f, lost):
        if f == "folder":
            return "folder"
        if f.link is not None:
            return ("link", f.link)
        return f.durable if lost else bytes(f.data)

    def files(self):
        seen = {}
        for folder in self.folders.values():
            for f in list(folder.entries.values()) + list(folder.durable.values()) + \
                    [x for _, x in folder.pending]:
                if isinstance(f, File) and f.link is None:
                    seen[id(f)] = f
        for held in self.fds.values():
            if isinstance(held[0], File):
                seen[id(held[0])] = held[0]
        return list(seen.values())


def build(state, root, initial, copy):
    """The state on a copy of the scenario's folder (root, as it was at the start in
    initial), made with the calls of a user."""
    shutil.copytree(initial, copy, symlinks=True)
    for p, entries in state.items():
        here = copy + p[len(root):]
        for name in os.listdir(here):
            if name not in entries:
                q = os.path.join(here, name)
                if os.path.isdir(q) and not os.path.islink(q):
                    shutil.rmtree(q)
                else:
                    os.remove(q)
        for name, what in entries.items():
            q = os.path.join(here, name)
            if what == "folder":
                continue
            if os.path.lexists(q):
                os.remove(q)
            if isinstance(what, tuple):
                os.symlink(what[1], q)
            else:
                with open(q, "wb") as fh:
                    fh.write(what)


def read_or_none(path):
    try:
        with open(path, "rb") as fh:
            return fh.read()
    except FileNotFoundError:
        return None


# ---------------------------------------------------------------------------------------
# The scenarios.

IN_BIN = bytes((i * 7 + 3) & 0xFF for i in range(5000))
APP_BIN = bytes((i * 13 + 1) & 0xFF for i in range(3000))
OLD = b"the output of an earlier run\n" * 50


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as fh:
        fh.write(data)


def inputs(w):
    write(f"{w}/in.bin", IN_BIN)
    write(f"{w}/app.bin", APP_BIN)
    write(f"{w}/one.txt", b"in.bin 0\napp.bin 1000\n")
    write(f"{w}/two.txt", b"app.bin 0\nin.bin 800\n")


def with_old(w):
    inputs(w)
    write(f"{w}/out.bin", OLD)


def with_link(w):
    inputs(w)
    write(f"{w}/data/real.bin", OLD)
    os.symlink("data/real.bin", f"{w}/out.bin")


def with_twin(w):
    with_old(w)
    os.link(f"{w}/out.bin", f"{w}/twin.bin")


# name, prepare, lists saved one after another, the names that must hold the image,
# the way (new-file: old or new whole at every point; into: new whole once done), and
# the error injected into the open of the unnamed temporary file (None: none).
# fmt: off
SCENARIOS = [
    ("new",              inputs,    ["one.txt"],            ["out.bin"],             "new-file", None),
    ("existing",         with_old,  ["one.txt"],            ["out.bin"],             "new-file", None),
    ("symlink",          with_link, ["one.txt"],            ["out.bin"],             "new-file", None),
    ("twice",            with_old,  ["one.txt", "two.txt"], ["out.bin"],             "new-file", None),
    ("named",            with_old,  ["one.txt"],            ["out.bin"],             "new-file", "EOPNOTSUPP"),
    ("in-place",         with_old,  ["one.txt"],            ["out.bin"],             "into",     "EACCES"),
    ("in-place-new",     inputs,    ["one.txt"],            ["out.bin"],             "into",     "EACCES"),
    ("hard-link",        with_twin, ["one.txt"],            ["out.bin", "twin.bin"], "into",     None),
]
# fmt: on


def traced(program, w, lst, trace, inject=None):
    cmd = ["strace", "-qq", "-y", "-xx", "-s", "16777216", "-o", trace]
    if inject:
        cmd += ["-e", f"inject=openat:error={inject[0]}:when={inject[1]}"]
    cmd += [program, lst, "out.bin"]
    return subprocess.run(cmd, cwd=w, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)


def unnamed_open_ordinal(program, root, prepare, lst):
    """Which openat of a run makes the unnamed temporary file (strace counts from 1)."""
    w = f"{root}/probe"
    shutil.rmtree(w, ignore_errors=True)
    os.makedirs(w)
    prepare(w)
    traced(program, w, lst, f"{root}/probe.trace")
    opens = [c for c in read_trace(f"{root}/probe.trace") if c.name == "openat"]
    shutil.rmtree(w)
    return next(i + 1 for i, c in enumerate(opens) if "O_TMPFILE" in c.args[2])


def run_scenario(row, program, root, verbose):
    name, prepare, lists, watch, way, inject = row
    w = os.path.realpath(f"{root}/{name}")
    os.makedirs(w)
    prepare(w)
    initial = f"{root}/{name}.initial"
    shutil.copytree(w, initial, symlinks=True)
    model = Model(w)
    old = [read_or_none(os.path.join(w, watch[0]))]
    images, checkpoints, calls = [], [], []
    for n, lst in enumerate(lists):
        trace = f"{root}/{name}-{n}.trace"
        injected = None
        if inject:
            injected = (inject, unnamed_open_ordinal(program, root, prepare, lst))
        done = traced(program, w, lst, trace, injected)
        if done.returncode != 0:
            return [f"{name}: the save of {lst} ends with exit {done.returncode}: "
                    f"{done.stdout.decode(errors='replace')}"]
        run = read_trace(trace)
        if inject and not any("(INJECTED)" in c.rest for c in run):
            return [f"{name}: the fault {inject} was not injected"]
        images.append(read_or_none(os.path.join(w, watch[0])))
        calls += run
        checkpoints.append(len(calls))
    # The image each save wrote is the one the program leaves; the save tests check its bytes.
    failures, states, prefixes = [], 0, 0
    allowed = old + images
    saves_done = 0
    copy = f"{root}/{name}.state"
    seen = set()
    for k in range(len(calls) + 1):
        if k > 0 and not model.apply(calls[k - 1]) and k not in checkpoints:
            continue
        while saves_done < len(checkpoints) and k >= checkpoints[saves_done]:
            saves_done += 1
        prefixes += 1
        if verbose:
            print(f"  {k}: {describe(calls[k - 1]) if k else 'the start'}")
        for state in model.crash_states():
            key = repr((saves_done, sorted((p, sorted((n, v if not isinstance(v, bytes) else hash(v))
                                                      for n, v in e.items())) for p, e in state.items())))
            at_end = k in checkpoints
            if key in seen and not at_end:
                continue
            seen.add(key)
            states += 1
            shutil.rmtree(copy, ignore_errors=True)
            build(state, w, initial, copy)
            for n in watch:
                got = read_or_none(os.path.join(copy, n))
                if saves_done > 0 and (way == "into" or at_end):
                    # Once a save has ended with exit 0, only its image (or a later one).
                    want = images[saves_done - 1 :]
                    what = "the new output"
                elif way == "new-file":
                    want = allowed[saves_done : saves_done + 2]
                    what = "the old output or the new one"
                else:
                    continue
                if got not in want:
                    said = "no file" if got is None else f"{len(got)} bytes"
                    when = (f"once the save of {lists[checkpoints.index(k)]} has ended with exit 0"
                            if at_end else f"after call {k} of {len(calls)} ({describe(calls[k - 1])})")
                    failures.append(f"{name}: {when}, a power loss can leave {n} with {said}, "
                                    f"not {what} whole")
        if failures:
            break
    shutil.rmtree(copy, ignore_errors=True)
    print(f"{name}: {prefixes} prefixes, {states} crash states, "
          f"{'ok' if not failures else 'FAIL'}", flush=True)
    for f in failures[:3]:
        print(f"FAIL {f}")
    return failures


def describe(c):
    args = []
    for i, a in enumerate(c.args):
        number, path = c.descriptor(i)
        if number is not None:
            args.append(f"{number}<{path}>")
        elif a.startswith('"'):
            args.append(repr(c.text(i)) if len(a) < 400 else f"<{len(c.data(i))} bytes>")
        else:
            args.append(a)
    return f"{c.name}({', '.join(args)}) = {c.ret}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--only", action="append")
    ap.add_argument("--verbose", action="store_true")
    a = ap.parse_args()
    required = os.environ.get("ROMWELD_REQUIRE_ALL_TESTS") == "1"
    probe = subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"], capture_output=True)
    if probe.returncode != 0:
        print("strace cannot trace here (ptrace refused): the crash states were not checked")
        return 1 if required else 77
    program = os.path.abspath(a.program)
    root = tempfile.mkdtemp(prefix="romweld-crash-")
    try:
        failures = []
        for row in SCENARIOS:
            if a.only and row[0] not in a.only:
                continue
            failures += run_scenario(row, program, root, a.verbose)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"crash states: {len(failures)} failing" if failures
          else "crash states: every state holds a whole output")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
