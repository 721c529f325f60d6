#!/usr/bin/env python3
"""Runs two builds of romweld on the same random jobs and compares what they leave.

usage: tests/differential.py [--jobs N] [--seed S] PROGRAM OTHER_PROGRAM

Each job is a file list of one to three random Intel HEX, S-record or binary files at
random offsets, and an output of a random kind (.HEX, .MOT, .S19, .S28, .S37, .BIN),
with /SUM, /A (images above 960 KiB among them), /B (aligned and unaligned bases)
or /X now and then. The files hold runs of records of one length and records
of every length from 1 to 32 bytes, LF or CR LF line ends, and now and then a fault: a
wrong checksum, a lower-case or other non-digit, a record cut by the end of the file,
blank lines and text between records, records past the end of the image, extended
address records, S1, S2 and S3 records in one file, header and end records. The exit
code, the console and the output file of each job must be the same byte for byte.
Prints one line per job that differs and a summary; exit 1 when any differs.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile


def hex_record(count, address, rtype, data, sum_error=0):
    body = [count, (address >> 8) & 0xFF, address & 0xFF, rtype] + list(data)
    check = (-sum(body) + sum_error) & 0xFF
    return ":" + "".join(f"{b:02X}" for b in body + [check])


def s_record(digit, address_bytes, address, data, sum_error=0):
    addr = [(address >> (8 * i)) & 0xFF for i in range(address_bytes - 1, -1, -1)]
    body = [len(data) + address_bytes + 1] + addr + list(data)
    check = (0xFF - sum(body) + sum_error) & 0xFF
    return f"S{digit}" + "".join(f"{b:02X}" for b in body + [check])


def spoil(rng, line, rate):
    """One fault in a record's text, or none; rate is its chance."""
    roll = rng.random() / rate if rate > 0 else 1
    if roll < 0.6 and len(line) > 3:
        at = rng.randrange(1, len(line))
        c = line[at]
        repl = c.lower() if c in "ABCDEF" else rng.choice("gz /:@G\x00")
        return line[:at] + repl + line[at + 1 :]
    if roll < 1:
        return line[: rng.randrange(1, len(line))]  # cut short
    return line


def lengths(rng):
    """The data length of each record: runs of one length, or any of 1 to 32."""
    kind = rng.random()
    if kind < 0.4:
        n = rng.choice([16, 32, 16, 32, rng.randint(1, 32)])
        return lambda: n
    if kind < 0.7:
        return lambda: rng.randint(1, 32)
    return lambda: rng.choice([16, 32, rng.randint(1, 32)])


def make_text(rng, srecord, size_hint):
    out = []
    address = rng.choice([0, 0x100, rng.randrange(0, 0x10000), rng.randrange(0, 0x80000)])
    length_of = lengths(rng)
    eol = rng.choice(["\n", "\r\n"])
    records = rng.randint(1, size_hint)
    # Most files have no fault; the others one or two, anywhere.
    rate = rng.choice([0, 0, 0, 1, 2]) / records
    digit = rng.choice([1, 2, 3])
    if srecord and rng.random() < 0.5:
        out.append("S00600004844521B")
    base = 0
    for _ in range(records):
        n = length_of()
        data = [rng.randrange(256) for _ in range(n)]
        sum_error = 1 if rng.random() < rate / 2 else 0
        if rng.random() < 0.002:
            address = rng.randrange(0, 0x100000)
        if srecord:
            if rng.random() < 0.02:
                digit = rng.choice([1, 2, 3])
            ab = digit + 1
            line = s_record(digit, ab, address & ((1 << (8 * ab)) - 1), data, sum_error)
        else:
            if (address & 0xFFFF) + n > 0x10000 or rng.random() < 0.005:
                upper = address >> 16
                if rng.random() < 0.5:
                    out.append(hex_record(2, 0, 4, [upper >> 8 & 0xFF, upper & 0xFF]))
                    base = upper << 16
                else:
                    seg = (upper << 12) & 0xFFFF
                    out.append(hex_record(2, 0, 2, [seg >> 8, seg & 0xFF]))
                    base = seg << 4
            line = hex_record(n, (address - base) & 0xFFFF, 0, data, sum_error)
        out.append(spoil(rng, line, rate))
        if rng.random() < 0.01:
            out.append(rng.choice(["", "  ", "; a note", "Some text"]))
        address += n
    if srecord:
        out.append(rng.choice(["S9030000FC", "S804000000FB", "S70500000000FA", ""]))
    else:
        out.append(rng.choice([":00000001FF", ""]))
    text = eol.join(out)
    if rng.random() < 0.8:
        text += eol
    return text.encode("latin-1")


def make_job(rng, folder):
    entries = []
    for i in range(rng.choice([1, 1, 2, 3])):
        kind = rng.choice(["HEX", "MOT", "HEX", "MOT", "BIN"])
        name = f"IN{i}.{kind}"
        if kind == "BIN":
            data = bytes(rng.randrange(256) for _ in range(rng.randint(0, 3000)))
        else:
            data = make_text(rng, kind == "MOT", rng.choice([5, 50, 3000, 20000]))
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        offset = rng.choice([0, 0, 0, 0x4000, rng.randrange(0, 0x10000), rng.randrange(0, 0x100000), 0xFFFF8000])
        entries.append(f"{name} {offset:X}")
    with open(os.path.join(folder, "LIST.TXT"), "w") as f:
        f.write("\n".join(entries) + "\n")
    out = "OUT." + rng.choice(["HEX", "MOT", "S19", "S28", "S37", "BIN", "HEX", "MOT"])
    switches = []
    if rng.random() < 0.3:
        switches.append("/SUM")
    if rng.random() < 0.1:
        switches.append("/A" + rng.choice(["10000", "F0000", "100000", "123", "200000"]))
    if rng.random() < 0.15:
        # Aligned and unaligned bases, and one near the top of the address space.
        switches.append("/B" + rng.choice(["10000", "8000000", "1234", "7FFF0", "FFFF0000"]))
    if rng.random() < 0.05:
        switches.append("/X")
    return ["LIST.TXT", out] + switches, out


def run(program, folder, args, out):
    result = subprocess.run([program] + args, cwd=folder, capture_output=True, timeout=60)
    path = os.path.join(folder, out)
    data = open(path, "rb").read() if os.path.exists(path) else None
    return result.returncode, result.stdout, data


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--jobs", type=int, default=500)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("program")
    parser.add_argument("other")
    args = parser.parse_args()
    programs = [os.path.realpath(args.program), os.path.realpath(args.other)]
    rng = random.Random(args.seed)
    differ = 0
    exits = {}
    seen = {}  # how many jobs' consoles hold each of these
    work = tempfile.mkdtemp()
    try:
        for job in range(args.jobs):
            folders = [os.path.join(work, f"{job}-{k}") for k in (0, 1)]
            os.makedirs(folders[0])
            job_args, out = make_job(rng, folders[0])
            shutil.copytree(folders[0], folders[1])
            got = [run(p, f, job_args, out) for p, f in zip(programs, folders)]
            exits[got[0][0]] = exits.get(got[0][0], 0) + 1
            for word in (b"Warn:", b"Sum check", b"Out of memory", b"Hex data", b"Buffer area"):
                if word in got[0][1]:
                    seen[word.decode()] = seen.get(word.decode(), 0) + 1
            if got[0] != got[1]:
                differ += 1
                print(f"DIFFER job {job}: {' '.join(job_args)} (kept in {folders[0]})")
            else:
                shutil.rmtree(folders[0])
                shutil.rmtree(folders[1])
    finally:
        if differ == 0:
            shutil.rmtree(work, ignore_errors=True)
    summary = ", ".join(f"exit {k}: {v}" for k, v in sorted(exits.items()))
    print(f"{args.jobs - differ} of {args.jobs} jobs alike ({summary})")
    print("consoles with " + ", ".join(f"{k} {v}" for k, v in sorted(seen.items())))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
