#!/usr/bin/env python3
"""Every system call of a run failing in turn.

Runs romweld under strace on each scenario of SCENARIOS, first without a fault, then
once for each system call the run makes (every occurrence, or the first, middle and
last of a call made many times on the same file) with each error of FAULTS that fits
that call, and then with a second fault after each first one that sent the save
another way. After every run these hold, or the sweep fails and names the strace
injection that shows the fault:

- exit 0 only with the output as the run without a fault leaves it, every name of it;
- otherwise an "Err:" line, the exit code of the stage the fault came in (2 before the
  list is opened, 3 while loading, 4 while saving), the output as it was (bytes, mode,
  owner, both names of a hard link, a link still a link), no output where there was
  none, and nothing new in the output's folder; an output written in place or copied
  into may be part-written when the fault came while it was being written;
- an EINTR on any call but close, or a failed console write, ends the run as the run
  without a fault ends;
- no data file gets descriptor 0, 1 or 2; no death by a signal, no hang;
- the run without a fault saves the image, keeps an existing output's mode and owner
  (a new one gets 0666 under the umask), leaves no descriptor open, fsyncs the file it
  wrote before it renames it over the output or closes the output it wrote into (never a
  device), and where it renames a temporary file over the output opens the folder
  before the rename and fsyncs it after.

A fusefat mount (where /dev/fuse is) then gets two saves of the same output.

usage: sweep.py PROGRAM [--jobs N] [--only SCENARIO|fat]... [--verbose]
"""

import argparse
import concurrent.futures
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

NOBODY = 65534
TIMEOUT = 30  # seconds; a run that takes longer hangs

# ---------------------------------------------------------------------------------------
# The faults: for each system call the errors that it can meet on a real system. A call
# is matched by name and, for openat, by what it opens. EINTR stands where the call can
# be interrupted by a signal.
# fmt: off
FAULTS = [
    # call         what it does    errors
    ("openat",     "makes",        "EACCES EPERM ENOSPC EDQUOT EIO EMFILE EROFS EINTR ENOMEM EOPNOTSUPP EISDIR EINVAL"),
    ("openat",     "null",         "ENOENT EACCES EMFILE EINTR"),
    ("openat",     "folder",       "EACCES EIO EMFILE ENOMEM EINTR"),
    ("openat",     "writes",       "EACCES EPERM EROFS EIO ETXTBSY EMFILE EINTR"),
    ("openat",     "reads",        "EACCES EIO EMFILE ENFILE ENOMEM EINTR"),
    ("read",       "",             "EIO EINTR"),
    ("write",      "",             "EIO ENOSPC EDQUOT EFBIG EINTR"),
    ("pwrite64",   "",             "EIO ENOSPC EDQUOT EINTR"),
    ("fsync",      "",             "EIO ENOSPC EDQUOT EINVAL EROFS EINTR"),
    ("fdatasync",  "",             "EIO ENOSPC EDQUOT EINTR"),
    ("ftruncate",  "",             "EIO EPERM EFBIG EINTR"),
    ("close",      "",             "EIO EINTR"),
    ("lseek",      "",             "EINVAL"),
    ("newfstatat", "",             "EIO EACCES ELOOP ENAMETOOLONG ENOMEM EOVERFLOW"),
    ("statx",      "",             "EIO EACCES ELOOP ENAMETOOLONG ENOMEM"),
    ("readlink",   "",             "EIO EACCES ELOOP ENOMEM"),
    ("readlinkat", "",             "EIO EACCES ELOOP ENOMEM"),
    ("fchmod",     "",             "EPERM ENOSYS EROFS EIO"),
    ("fchown",     "",             "EPERM ENOSYS EROFS EIO"),
    ("rename",     "",             "EIO EXDEV ENOSPC EDQUOT EACCES EPERM EROFS EBUSY"),
    ("renameat",   "",             "EIO EXDEV ENOSPC EDQUOT EACCES EPERM EROFS EBUSY"),
    ("renameat2",  "",             "EIO EXDEV ENOSPC EDQUOT EACCES EPERM EROFS EBUSY"),
    ("linkat",     "",             "EIO EXDEV ENOSPC EDQUOT EEXIST EPERM EACCES ENOENT EMLINK EROFS"),
    ("unlink",     "",             "EIO EBUSY EPERM EACCES EROFS"),
    ("unlinkat",   "",             "EIO EBUSY EPERM EACCES EROFS"),
    ("getdents64", "",             "EIO"),
    ("fcntl",      "",             "EINVAL"),
    ("ioctl",      "",             "EIO"),
    ("dup",        "",             "EMFILE"),
    ("dup2",       "",             "EMFILE EBUSY EINTR"),
    ("dup3",       "",             "EMFILE EBUSY EINTR"),
    ("mmap",       "",             "ENOMEM"),
    ("madvise",    "",             "EINVAL ENOMEM EAGAIN"),
    ("getrandom",  "",             "ENOSYS EAGAIN EINTR"),
]
# fmt: on

# Calls that are never made to fail, and why. Any other call that a run makes and that
# neither table names stops the sweep, so that a new call is not passed over unseen.
NOT_FAILED = {
    "brk": "glibc takes an injected error for the new break; a real refusal returns "
    "the old break, which an injection cannot give",
    "rt_sigaction": "fails only on arguments the program never passes",
    "rt_sigprocmask": "fails only on arguments the program never passes",
    "umask": "cannot fail",
    "geteuid": "cannot fail",
    "getegid": "cannot fail",
    "getuid": "cannot fail",
    "getgid": "cannot fail",
    "getpid": "cannot fail",
    "gettid": "cannot fail",
    "munmap": "gives memory back only",
    "exit_group": "ends the run",
    "tgkill": "the run ends by the signal it sends",
}

# Calls that a run makes or not by chance: glibc's mkstemp asks for random bytes only
# now and then.
AT_RANDOM = {"getrandom"}

ERR_LINE = re.compile(rb"^Err:", re.M)
LINE = re.compile(r"^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\w+)(.*)$")
TOKEN = re.compile(r'"(?:[^"\\]|\\.)*"|\d+<[^>]*>|AT_FDCWD<[^>]*>')
PATH_CALLS = {
    "openat", "newfstatat", "statx", "readlink", "readlinkat", "rename", "renameat", "renameat2",
    "linkat", "unlink", "unlinkat",
}
FD_CALLS = {
    "read", "write", "pwrite64", "fsync", "fdatasync", "ftruncate", "close", "lseek",
    "fchmod", "fchown", "getdents64", "fcntl", "ioctl", "dup", "dup2", "dup3",
}


# ---------------------------------------------------------------------------------------
# The scenarios. Each makes its files in a fresh folder W; `watch` names the paths whose
# state is compared (an output, every name of it, and the file a link leads to);
# `folders` the folders where nothing new may stay.


def pseudo_bytes(n, seed):
    r = random.Random(seed)
    return bytes(r.getrandbits(8) for _ in range(n))


IN_BIN = pseudo_bytes(3000, 1)
APP_BIN = pseudo_bytes(1000, 2)
TAIL_BIN = pseudo_bytes(700, 3)
OLD_OUTPUT = b"the image of an earlier run\n" * 40


def image(*parts):
    """The bytes a save writes: each (offset, bytes) over fill FF, lowest to highest."""
    end = max(o + len(b) for o, b in parts)
    out = bytearray(b"\xff" * end)
    for o, b in parts:
        out[o : o + len(b)] = b
    return bytes(out)


def write(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def inputs(w):
    write(f"{w}/in.bin", IN_BIN)
    write(f"{w}/app.bin", APP_BIN)
    write(f"{w}/list.txt", b"in.bin 0\napp.bin 1000 ; the application\n")


def new_output(w):
    inputs(w)


def existing_output(w):
    inputs(w)
    write(f"{w}/out.bin", OLD_OUTPUT, 0o640)


def hard_linked_output(w):
    existing_output(w)
    os.link(f"{w}/out.bin", f"{w}/twin.bin")


def symlinked_output(w):
    inputs(w)
    write(f"{w}/data/real.bin", OLD_OUTPUT, 0o640)
    os.symlink("data/real.bin", f"{w}/out.bin")


def folder_without_new_files(w):
    # The folder belongs to root and is not open to others; the output is the user's.
    existing_output(w)
    os.chown(f"{w}/out.bin", NOBODY, NOBODY)
    os.chmod(w, 0o755)


def long_list(w):
    # More than two reads of the list's buffer (64 KiB), a file named in each piece.
    inputs(w)
    write(f"{w}/tail.bin", TAIL_BIN)
    filler = b"".join(b"; %05d a comment line that only fills the list\n" % i for i in range(1400))
    text = b"in.bin 0\n" + filler + b"app.bin 1000\n" + filler + b"tail.bin 2000\n"
    assert len(text) > 2 * 0x10000
    write(f"{w}/list.txt", text)


def case_blind_list(w):
    write(f"{w}/sub/data.bin", IN_BIN)
    write(f"{w}/Sub2/App.Bin", APP_BIN)
    write(f"{w}/list.txt", b"SUB/Data.BIN 0\nsub2/APP.bin 1000\n")
    write(f"{w}/out.bin", OLD_OUTPUT, 0o640)


STANDARD = image((0, IN_BIN), (0x1000, APP_BIN))
LONG = image((0, IN_BIN), (0x1000, APP_BIN), (0x2000, TAIL_BIN))

# The output is named OUTPUT on the command line and is the file TARGET; WRITTEN tells
# where the output is written as the save goes (so that a fault then may leave it
# part-written); CONSOLE "closed" starts the run with standard output closed.
# fmt: off
SCENARIOS = [
    # name         prepare                   OUTPUT       TARGET           watch                         user    CONSOLE   WRITTEN        image
    ("new",        new_output,               "out.bin",   "out.bin",       ["out.bin"],                  None,   "file",   None,          STANDARD),
    ("existing",   existing_output,          "out.bin",   "out.bin",       ["out.bin"],                  None,   "file",   None,          STANDARD),
    ("hard-link",  hard_linked_output,       "out.bin",   "out.bin",       ["out.bin", "twin.bin"],      None,   "file",   "copied into", STANDARD),
    ("symlink",    symlinked_output,         "out.bin",   "data/real.bin", ["out.bin", "data/real.bin"], None,   "file",   None,          STANDARD),
    ("device",     new_output,               "/dev/null", "/dev/null",     ["/dev/null"],                None,   "file",   "device",      None),
    ("no-new-file", folder_without_new_files, "out.bin",  "out.bin",       ["out.bin"],                  NOBODY, "file",   "in place",    STANDARD),
    ("long-list",  long_list,                "out.bin",   "out.bin",       ["out.bin"],                  None,   "file",   None,          LONG),
    ("case-blind", case_blind_list,          "out.bin",   "out.bin",       ["out.bin"],                  None,   "file",   None,          STANDARD),
    ("no-console", new_output,               "out.bin",   "out.bin",       ["out.bin"],                  None,   "closed", None,          STANDARD),
]
# fmt: on


class Scenario:
    def __init__(self, row):
        (self.name, self.prepare, self.output, self.target, self.watch, self.user,
         self.console, self.written_as_it_goes, self.expected) = row

    def path(self, w, name):
        return name if name.startswith("/") else f"{w}/{name}"

    def folders(self, w):
        found = {os.path.dirname(self.path(w, n)) for n in self.watch}
        return sorted(found)


# ---------------------------------------------------------------------------------------
# Traces


class Call:
    def __init__(self, name, args, ret, rest, when, w):
        self.name, self.args, self.ret, self.rest, self.when = name, args, ret, rest, when
        self.w = w  # the scenario's folder in this run
        self.injected = "(INJECTED)" in rest

    def tokens(self):
        return TOKEN.findall(self.args)

    def fd(self):
        first = self.args.split(",", 1)[0].split("<", 1)[0]
        return int(first) if first.isdigit() else None

    def fd_path(self):
        first = self.args.split(",", 1)[0]
        return first.split("<", 1)[1][:-1] if first[:1].isdigit() and "<" in first else None

    def key(self):
        """What the call works on, the same in every run of a scenario."""
        w = self.w
        t = self.tokens()
        if self.name in FD_CALLS or (self.name in ("newfstatat", "statx") and '""' in t[1:2]):
            first = self.args.split(",", 1)[0]
            parts = [first.split("<", 1)[1][:-1] if "<" in first else "descriptor " + first]
        elif self.name in PATH_CALLS:
            names = 2 if self.name.startswith("rename") or self.name == "linkat" else 1
            parts = [x for x in t if x.startswith('"')][:names]
            parts = [p[1:-1] for p in parts]
        else:
            parts = []
        if self.name == "openat":
            parts.append(self.open_kind())
        text = " ".join(parts).replace(w + ".console", "console").replace(w + "/", "").replace(w, ".")
        text = re.sub(r"romweld-[A-Za-z0-9]{6}", "romweld-*", text)
        # A file made without a name shows as its inode number, new in every run.
        text = re.sub(r"#\d+>\(deleted", "#unnamed (deleted", text)
        return f"{self.name}({text})"

    def open_kind(self):
        if "O_CREAT" in self.args or "O_TMPFILE" in self.args:
            return "makes"
        if '"/dev/null"' in self.args:
            return "null"
        if "O_DIRECTORY" in self.args:
            return "folder"
        if "O_WRONLY" in self.args or "O_RDWR" in self.args:
            return "writes"
        return "reads"

    def opened_fd(self):
        return int(self.ret) if self.name == "openat" and self.ret.isdigit() else None


def read_trace(path, w):
    """The program's own calls: those after the loader has finished (its last munmap)."""
    calls, counts = [], {}
    with open(path, errors="replace") as f:
        lines = f.read().splitlines()
    for line in lines:
        m = LINE.match(line)
        if not m:
            continue
        name = m.group(1)
        counts[name] = counts.get(name, 0) + 1
        calls.append(Call(name, m.group(2), m.group(3), m.group(4), counts[name], w))
    start = next((i + 1 for i, c in enumerate(calls) if c.name == "munmap"), 0)
    return calls[start:]


def left_open(calls):
    """The descriptors above 2 that the run opened and had not closed when it ended."""
    fds = set()
    for c in calls:
        if c.name in ("openat", "dup", "dup2", "dup3") or (c.name == "fcntl" and "F_DUPFD" in c.args):
            if c.ret.isdigit():
                fds.add(int(c.ret))
        elif c.name == "close" and c.fd() is not None:
            fds.discard(c.fd())
    return sorted(fd for fd in fds if fd > 2)


def errors_for(call):
    for name, what, errors in FAULTS:
        if name == call.name and (not what or what == call.open_kind()):
            return errors.split()
    if call.name in NOT_FAILED:
        return []
    raise SystemExit(f"sweep: the run makes the call {call.name}, which no table names")


def stage(calls, index):
    """The exit code of the stage that the call at index belongs to."""
    opened = next((i for i, c in enumerate(calls) if c.key() == "openat(list.txt reads)"), len(calls))
    list_path = f"{calls[0].w}/list.txt" if calls else ""
    closed = next((i for i, c in enumerate(calls) if c.name == "close" and c.fd_path() == list_path),
                  len(calls))
    return 2 if index < opened else 3 if index <= closed else 4


def writing_starts(calls, w, sc):
    """The index of the first call that changes the output itself (len when none)."""
    target = os.path.realpath(sc.path(w, sc.target))
    for i, c in enumerate(calls):
        if c.name in ("write", "pwrite64", "ftruncate", "lseek") and c.fd_path() == target:
            return i
    return len(calls)


def sample(calls, start=0):
    """The calls to fail: every one of a kind, or the first, middle and last of many."""
    groups = {}
    for i, c in enumerate(calls[start:], start):
        groups.setdefault(c.key(), []).append(i)
    chosen = []
    for indexes in groups.values():
        if len(indexes) > 3:
            indexes = [indexes[0], indexes[len(indexes) // 2], indexes[-1]]
        chosen.extend(indexes)
    return sorted(chosen)


# ---------------------------------------------------------------------------------------
# Runs


def snapshot(sc, w):
    state = {}
    for n in sc.watch:
        p = sc.path(w, n)
        try:
            st = os.lstat(p)
        except FileNotFoundError:
            state[n] = None
            continue
        if stat.S_ISLNK(st.st_mode):
            state[n] = ("link", os.readlink(p))
        elif stat.S_ISREG(st.st_mode):
            with open(p, "rb") as f:
                state[n] = ("file", oct(st.st_mode & 0o7777), st.st_nlink, st.st_uid, f.read())
        else:
            state[n] = ("other", stat.S_IFMT(st.st_mode), st.st_rdev)
    for d in sc.folders(w):
        names = os.listdir(d)
        if d == "/dev":
            names = [x for x in names if "romweld" in x]
        state[d + "/"] = sorted(names)
    return state


class Run:
    """One run of a scenario with the given injections [(call, errno), ...]."""

    def __init__(self, sc, root, faults, tag):
        self.sc, self.faults = sc, faults
        self.w = f"{root}/{sc.name}-{tag}"
        self.trace = self.w + ".trace"
        self.console_file = self.w + ".console"

    def strace_options(self):
        opts, by_name = [], {}
        for call, err in self.faults:
            by_name.setdefault(call.name, []).append((call.when, err))
        for name, items in by_name.items():
            whens = sorted(x[0] for x in items)
            when = str(whens[0]) if len(whens) == 1 else f"{whens[0]}..{whens[1]}+{whens[1] - whens[0]}"
            opts += ["-e", f"inject={name}:error={items[0][1]}:when={when}"]
        return opts

    def command(self, program):
        cmd = ["strace", "-f", "-y", "-qq", "-o", self.trace] + self.strace_options()
        if self.sc.user is not None:
            cmd += ["-u", "nobody"]
        return cmd + [program, "list.txt", self.sc.output]

    def shell_form(self, program):
        """The command that shows a failure by hand, from a folder made as the scenario's."""
        opts = " ".join(self.strace_options()[1::2])
        user = " -u nobody" if self.sc.user is not None else ""
        closed = " >&-" if self.sc.console == "closed" else ""
        return (f"strace -f -qq{user} -e {opts.replace(' ', ' -e ')} {program} list.txt "
                f"{self.sc.output}{closed}")

    def go(self, program):
        os.makedirs(self.w)
        self.sc.prepare(self.w)
        self.before = snapshot(self.sc, self.w)
        command = self.command(program)
        if self.sc.console == "closed":
            command = ["sh", "-c", 'exec "$@" >&-', "sh"] + command
        with open(self.console_file, "wb") as out:
            p = subprocess.Popen(command, cwd=self.w, stdin=subprocess.DEVNULL, stdout=out,
                                 stderr=subprocess.PIPE, start_new_session=True)
            try:
                _, self.stderr = p.communicate(timeout=TIMEOUT)
                self.code = p.returncode
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.communicate()
                self.code = "hang"
                self.stderr = b""
        with open(self.console_file, "rb") as f:
            self.console = f.read()
        self.after = snapshot(self.sc, self.w)
        self.calls = read_trace(self.trace, self.w)
        return self

    def clean(self):
        shutil.rmtree(self.w, ignore_errors=True)
        for f in (self.trace, self.console_file):
            if os.path.exists(f):
                os.remove(f)


def differences(now, then, w):
    """What differs between two snapshots: names, and what came or went in a folder."""
    found = []
    for k, v in now.items():
        if v == then.get(k):
            continue
        if k.endswith("/"):
            came = sorted(set(v) - set(then.get(k, [])))
            went = sorted(set(then.get(k, [])) - set(v))
            moves = ["+" + x for x in came] + ["-" + x for x in went]
            found.append(f"folder {os.path.relpath(k[:-1], w)}: " + " ".join(moves))
        else:
            found.append(k)
    return found


def check(run, clean, base, index, allowed_part_written):
    """The faults found in run, an empty list when every invariant holds.

    clean is the fault-free run; the last fault of run is the call at index of the trace
    base (the fault-free one, or that of the run with the first fault alone)."""
    sc, w = run.sc, run.w
    last_call, err = run.faults[-1]
    found = []
    if run.code == "hang":
        return [f"no end within {TIMEOUT} s"]
    if run.code < 0:
        return [f"ended by signal {-run.code}"]
    injected = [c.key() for c in run.calls if c.injected]
    wanted = [c.key() for c, _ in run.faults]
    if injected != wanted:
        if any(c.name in AT_RANDOM for c, _ in run.faults):
            return []  # the call was not made this time
        return [f"sweep: injected into {injected}, meant {wanted}"]
    for c in run.calls:
        fd = c.opened_fd()
        if fd is not None and fd <= 2 and not re.search(r'"(/dev/null|/)"', c.args):
            found.append(f"{c.key()} got the standard descriptor {fd}")

    console_fault = last_call.name == "write" and last_call.fd() == 1
    same_end = run.code == clean.code and run.after == ren(clean.after, clean.w, w)
    if console_fault:
        if not same_end:
            found.append(f"a failed console write changed the run: exit {run.code}")
        return found
    if err == "EINTR" and last_call.name != "close":
        if not same_end or run.console != clean.console:
            found.append(f"EINTR did not end as the fault-free run: exit {run.code}, "
                         f"changed {differences(run.after, ren(clean.after, clean.w, w), w)}")
        return found
    if run.code == 0:
        if not same_end:
            found.append(f"exit 0 but changed {differences(run.after, ren(clean.after, clean.w, w), w)}")
        return found
    if sc.console != "closed" and not ERR_LINE.search(run.console):
        found.append(f"exit {run.code} without an Err: line")
    want = stage(base, index)
    if run.code != want:
        found.append(f"exit {run.code} in the stage of exit {want}")
    changed = [k for k in run.after if run.after[k] != run.before.get(k)]
    if allowed_part_written:
        # Written as it goes: the output's bytes may be part-written (an output that was
        # not there may be there now, part-written); nothing else may change.
        changed = [k for k in changed if not part_written(run.before.get(k), run.after.get(k))]
        made = os.path.basename(sc.target)
        changed = [k for k in changed if not (k.endswith("/") and
                   sorted(set(run.after[k]) - {made}) == sorted(set(run.before[k]) - {made}))]
    changed = differences({k: run.after[k] for k in changed}, run.before, w)
    if changed:
        found.append(f"exit {run.code} but changed {changed}")
    return found


def part_written(before, after):
    if after is None or after[0] != "file":
        return False
    return before is None or (before[0] == "file" and before[:4] == after[:4])


def ren(state, old, new):
    """A snapshot of one run's folder as it reads in another's."""
    return {k.replace(old, new): v for k, v in state.items()}


def run_scenario(sc, program, root, pool, verbose):
    clean = Run(sc, root, [], "clean").go(program)
    found = check_clean(sc, clean)
    if found:
        print(f"FAIL {found}")
        return [found]
    return sweep_faults(sc, clean, program, root, pool, verbose)


def check_clean(sc, clean):
    """What is wrong with the run without a fault, None when nothing is."""
    if clean.code != 0:
        return (f"{sc.name}: the run without a fault ends with {clean.code}: "
                f"{clean.console.decode(errors='replace')} {clean.stderr.decode(errors='replace')}")
    if sc.expected is not None and clean.after[sc.target][4] != sc.expected:
        return f"{sc.name}: the run without a fault saves other bytes than the image"
    if left_open(clean.calls):
        return f"{sc.name}: the run without a fault ends with descriptors {left_open(clean.calls)} open"
    # A replaced output's folder is opened before the rename and fsynced after it, so that
    # a save that exits 0 outlasts a power loss.
    renames = [i for i, c in enumerate(clean.calls) if c.name in ("rename", "renameat", "renameat2") and c.ret == "0"]
    if renames:
        folder = os.path.dirname(os.path.realpath(sc.path(clean.w, sc.target)))
        # strace -y shows the descriptor that openat gives with its path: "3</w>".
        opened = [c for c in clean.calls[: renames[-1]]
                  if c.name == "openat" and c.open_kind() == "folder" and c.ret.isdigit()
                  and c.rest.strip().startswith("<") and c.rest.strip()[1:-1] == folder]
        synced = [c for c in clean.calls[renames[-1] + 1 :]
                  if c.name == "fsync" and c.fd_path() == folder]
        if not opened or not synced:
            return (f"{sc.name}: the run without a fault does not open the output's folder "
                    f"before the rename and fsync it after")
    found = unsynced_writes(sc, clean.calls, clean.w)
    if found:
        return f"{sc.name}: the run without a fault {found}"
    # An existing output keeps its permission bits and owner, a new one gets the usual mode.
    umask = os.umask(0o22)
    os.umask(umask)
    for n in sc.watch:
        was, now = clean.before[n], clean.after[n]
        if was is not None and was[0] != now[0]:
            return f"{sc.name}: the run without a fault made {n} a {now[0]}, it was a {was[0]}"
        want = was[1:4:2] if was is not None and was[0] == "file" else (oct(0o666 & ~umask), os.geteuid())
        if now[0] == "file" and now[1:4:2] != want:
            return f"{sc.name}: the run without a fault leaves {n} with mode and owner {now[1:4:2]}, not {want}"
    return None


RENAMES = ("rename", "renameat", "renameat2")
SYNCS = ("fsync", "fdatasync")


def unsynced_writes(sc, calls, w):
    """What a save that ends well leaves unsynced, None when nothing: the file renamed
    over the output is fsynced (or fdatasynced) after its last write and before the
    rename; an output written into (in place or by the copy into a linked one) after its
    last write and before its close, unless it is no regular file (a device, a FIFO, a
    terminal), which is never synced. A file only copied from needs nothing."""
    target = os.path.realpath(sc.path(w, sc.target))
    regular = os.path.isfile(target) or not os.path.exists(target)
    dirty, path, synced_target, closed_unsynced = {}, {}, False, []
    for c in calls:
        fd = c.fd()
        if c.name in ("write", "pwrite64") and fd is not None and fd > 2 and c.ret != "-1":
            dirty[fd], path[fd] = True, c.fd_path()
        elif c.name in SYNCS and fd is not None:
            synced_target = synced_target or c.fd_path() == target
            if c.ret == "0":
                dirty[fd] = False
        elif c.name in RENAMES and c.ret == "0":
            late = closed_unsynced + [path[f] for f, d in dirty.items() if d and path[f] != target]
            if late:
                name = late[0].replace(w + "/", "")
                name = "its file without a name" if re.match(r"#\d+>\(deleted", name) else name
                return f"renames {name} over the output before it is fsynced"
        elif c.name == "close" and fd is not None and c.ret == "0":
            if not dirty.pop(fd, False):
                continue
            if path[fd] != target:
                closed_unsynced.append(path[fd])
            elif regular:
                return f"closes the output {sc.target}, written into, without an fsync"
    if not regular and synced_target:
        return f"fsyncs {sc.target}, which is no regular file"
    return None


def sweep_faults(sc, clean, program, root, pool, verbose):
    failures, runs = [], 0

    def single(i, err, tag):
        call = clean.calls[i]
        allowed = sc.written_as_it_goes is not None and i >= writing_starts(clean.calls, clean.w, sc)
        r = Run(sc, root, [(call, err)], tag).go(program)
        return r, check(r, clean, clean.calls, i, allowed), i

    jobs = []
    for n, i in enumerate(sample(clean.calls)):
        for err in errors_for(clean.calls[i]):
            jobs.append(pool.submit(single, i, err, f"{n}-{err}"))
    ways = {}
    for j in jobs:
        r, found, i = j.result()
        runs += 1
        failures += report(r, found, program, verbose)
        after = [c.key() for c in r.calls if not c.injected and c.name not in AT_RANDOM]
        usual = [c.key() for c in clean.calls if c.name not in AT_RANDOM]
        at = len([c for c in clean.calls[:i] if c.name not in AT_RANDOM])
        # A fault of the save that the run survived by going another way gets a second
        # one after it.
        if r.code == 0 and not found and after not in (usual, usual[:at] + usual[at + 1 :]) \
                and stage(clean.calls, i) == 4:
            ways.setdefault((i, tuple(after), way_in_place(r)), r)
        else:
            r.clean()

    def double(first, k, err, tag):
        call = first.calls[k]
        as_it_goes = sc.written_as_it_goes is not None or way_in_place(first)
        allowed = as_it_goes and k >= writing_starts(first.calls, first.w, sc)
        r = Run(sc, root, first.faults + [(call, err)], tag).go(program)
        return r, check(r, clean, first.calls, k, allowed)

    jobs = []
    for n, first in enumerate(ways.values()):
        at = next(k for k, c in enumerate(first.calls) if c.injected)
        for m, k in enumerate(sample(first.calls, at + 1)):
            call = first.calls[k]
            errs = errors_for(call)
            if call.name == first.faults[0][0].name:
                errs = [first.faults[0][1]] if first.faults[0][1] in errs else []
            for err in [e for e in errs if e != "EINTR"][:2]:
                jobs.append(pool.submit(double, first, k, err, f"d{n}-{m}-{err}"))
    for j in jobs:
        r, found = j.result()
        runs += 1
        failures += report(r, found, program, verbose)
        r.clean()
    for first in ways.values():
        first.clean()
    clean.clean()
    print(f"{sc.name}: {runs} runs, {len(ways)} first faults that change the way, "
          f"{len(failures)} failing")
    return failures



def way_in_place(run):
    """The first fault is a folder refusing the new file: the output is written in place."""
    call, err = run.faults[0]
    return call.name == "openat" and call.open_kind() == "makes" and err in ("EACCES", "EPERM")


def report(run, found, program, verbose):
    if not found:
        if verbose:
            print(f"ok   {run.sc.name}: {run.shell_form(program)} -> {run.code}")
        return []
    lines = [f"FAIL {run.sc.name}: {'; '.join(found)}",
             f"     {' then '.join(f'{c.key()} {e}' for c, e in run.faults)}",
             f"     {run.shell_form('romweld')}"]
    print("\n".join(lines), flush=True)
    return ["\n".join(lines)]


# ---------------------------------------------------------------------------------------
# A FAT file system (fusefat), where chmod is refused: two saves of the same output.


def fat_twice(program, root):
    img, mnt = f"{root}/fat.img", f"{root}/fat"
    os.makedirs(mnt)
    subprocess.run(["mkfs.fat", "-C", img, "4096"], check=True, stdout=subprocess.DEVNULL)
    mounted = subprocess.run(["fusefat", "-o", "rw+", img, mnt], capture_output=True)
    if mounted.returncode != 0:
        # The machine refuses FUSE mounts (a container without the right to mount).
        print(f"fat: skipped, fusefat cannot mount here: {mounted.stderr.decode(errors='replace').strip()}")
        return []
    try:
        if not os.path.ismount(mnt):
            print("fat: skipped, fusefat did not mount the image")
            return []
        inputs(f"{root}/fat-in")
        said = []
        for line, data in [(b"in.bin 0\n", IN_BIN), (b"app.bin 0\n", APP_BIN)]:
            write(f"{root}/fat-in/list.txt", line)
            p = subprocess.run([program, "list.txt", f"{mnt}/OUT.BIN"], cwd=f"{root}/fat-in",
                               capture_output=True, timeout=TIMEOUT)
            held = open(f"{mnt}/OUT.BIN", "rb").read() if os.path.exists(f"{mnt}/OUT.BIN") else None
            said.append((p.returncode, held == data))
        names = sorted(os.listdir(mnt))
        text = ", ".join(f"save {n + 1}: exit {code}, {'holds' if same else 'does not hold'} its image"
                         for n, (code, same) in enumerate(said))
        print(f"fat (fusefat): {text}; the folder holds {names}")
        if said == [(0, True), (0, True)] and names == ["OUT.BIN"]:
            return []
        return [f"fat: two saves of the same output onto a FAT file system: {text}; folder {names}"]
    finally:
        subprocess.run(["fusermount3", "-u", mnt], check=False)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    ap.add_argument("--only", action="append")
    ap.add_argument("--verbose", action="store_true")
    a = ap.parse_args()
    program_src = os.path.abspath(a.program)
    required = os.environ.get("ROMWELD_REQUIRE_ALL_TESTS") == "1"

    probe = subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"], capture_output=True)
    if probe.returncode != 0:
        print("strace cannot trace here (ptrace refused): the fault sweep did not run")
        return 1 if required else 77
    if os.geteuid() != 0:
        print("the fault sweep runs as root (a scenario runs as another user): it did not run")
        return 1 if required else 77

    root = tempfile.mkdtemp(prefix="romweld-faults-")
    os.chmod(root, 0o755)
    try:
        # A copy that the other user may run wherever the build folder is.
        program = f"{root}/romweld"
        shutil.copy(program_src, program)
        failures = []
        with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
            for row in SCENARIOS:
                sc = Scenario(row)
                if a.only and sc.name not in a.only:
                    continue
                failures += run_scenario(sc, program, root, pool, a.verbose)
        if not a.only or "fat" in a.only:
            tools = [shutil.which(t) for t in ("fusefat", "mkfs.fat", "fusermount3")]
            if not os.path.exists("/dev/fuse"):
                print("fat: skipped, there is no /dev/fuse")
            elif not all(tools):
                print("fat: skipped, needs fusefat, mkfs.fat and fusermount3 "
                      "(apt-get install fusefat dosfstools fuse3)")
                if required:
                    failures.append("fat: a tool is missing")
            else:
                failures += fat_twice(program, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"faults: {len(failures)} failing" if failures else "faults: every invariant holds")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
