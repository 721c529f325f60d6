#!/usr/bin/env bash
# Every message the program can print is shown in the manual page. The messages come
# from the sources, so that a new or changed one cannot be missed:
#   - each format that src/ passes to console_printf or console_puts (the Load, Save,
#     address range and memory lines, the Err: lines), with its conversions (%s, %06lX,
#     ...) read as any text, and each text line of a constant k... that the run prints
#     (the banner);
#   - each message of the error table of src/run/errors.cpp, with its Err: prefix, and
#     each of its warnings, with its Warn: prefix;
#   - the kind names of src/kinds/file_kinds.cpp;
#   - every text of src/run/texts.cpp that is UTF-8 (the Japanese messages and every line
#     of the help in their UTF-8 form, and any other text the table holds), with the
#     English texts of POSIX hosts and of Windows.
# The manual is rendered by groff for a UTF-8 device and compared line by line, leading
# and trailing blanks aside.
#
# usage: manual_messages.sh SOURCE_DIR
set -u
. "$(dirname "$0")/checks.sh"
source_dir=$(realpath "$1")
scratch_folder

# A wide line, so that no message is broken across two lines; no hyphenation.
LC_ALL=C.UTF-8 groff -k -Kutf8 -man -Tutf8 -rLL=250n -rHY=0 -P-c -P-b -P-o -P-u \
  "$source_dir/docs/romweld.1" >"$scratch/manual.txt" 2>"$scratch/groff.err" || {
  echo "FAIL groff cannot render docs/romweld.1: $(cat "$scratch/groff.err")"
  exit 1
}

python3 - "$source_dir" "$scratch/manual.txt" <<'PY'
import glob, os, re, sys

source, manual_path = sys.argv[1], sys.argv[2]
text = open(manual_path, encoding="utf-8").read()
# groff's typographic forms back to what the program prints.
for fancy, plain in (("\u2212", "-"), ("\u2010", "-"), ("\u2019", "'"), ("\u2018", "`")):
    text = text.replace(fancy, plain)
lines = [line.strip() for line in text.split("\n")]
page = "\n".join(lines)

literal = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def decode(body):
    """The bytes of a C string literal's body."""
    out, i = bytearray(), 0
    simple = {"n": 10, "t": 9, "r": 13, "\\": 92, '"': 34, "'": 39, "?": 63, "0": 0}
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode()
            i += 1
        elif body[i + 1] == "x":
            m = re.match(r"[0-9A-Fa-f]+", body[i + 2:])
            out.append(int(m.group(0), 16) & 0xFF)
            i += 2 + len(m.group(0))
        else:
            out.append(simple[body[i + 1]])
            i += 2
    return bytes(out)


def literals(code):
    """The decoded strings of the code, adjacent literals joined as C joins them."""
    strings, parts, end = [], [], None
    for m in literal.finditer(code):
        if end is not None and code[end:m.start()].strip() == "":
            parts.append(m.group(1))
        else:
            if parts:
                strings.append(decode("".join(parts)))
            parts = [m.group(1)]
        end = m.end()
    if parts:
        strings.append(decode("".join(parts)))
    return strings


def without_comments(code):
    code = re.sub(r"/\*.*?\*/", "", code, flags=re.S)
    return re.sub(r"//[^\n]*", "", code)


def initializer(code, pattern, path):
    m = re.search(pattern + r"[^=]*=\s*\{", code)
    if not m:
        sys.exit("FAIL %s has no table %s" % (path, pattern))
    depth, i = 1, m.end()
    while depth:
        depth += {"{": 1, "}": -1}.get(code[i], 0)
        i += 1
    return code[m.end():i - 1]


def read(path):
    return without_comments(open(os.path.join(source, path), encoding="utf-8").read())


# (what, a pattern over one manual line, or a text that must stand in the manual)
wanted = []

programs = [p for p in glob.glob(os.path.join(source, "src", "**", "*.cpp"), recursive=True)
            if not p.endswith("_test.cpp")]
formats = 0
for path in sorted(programs):
    code = without_comments(open(path, encoding="utf-8").read())
    rel = os.path.relpath(path, source)
    calls = re.finditer(r"console_(?:printf|puts)\(\s*((?:\"(?:[^\"\\\n]|\\.)*\"\s*)+)", code)
    texts = [s for m in calls for s in literals(m.group(1))]
    for m in re.finditer(r"\bconst char (k[A-Z]\w*)\[\]\s*=\s*((?:\"(?:[^\"\\\n]|\\.)*\"\s*)+);", code):
        texts += literals(m.group(2))
    for t in texts:
        for line in t.decode("utf-8").split("\n"):
            line = line.strip()
            if not line or line == "%s":
                continue
            formats += 1
            pieces = re.split(r"%[-0-9.]*l?[sdxXu]", line)
            # A conversion is any text that neither starts nor ends with a blank, so
            # the blanks around it count.
            pattern = "^" + r"\S(?:.*?\S)?".join(re.escape(p) for p in pieces) + "$"
            wanted.append(("%s: %s" % (rel, line), re.compile(pattern)))
if formats < 5:
    sys.exit("FAIL found %d console formats in src/, fewer than the program prints" % formats)

errors = literals(initializer(read("src/run/errors.cpp"), r"error_messages\[\]", "errors.cpp"))
if len(errors) < 8:
    sys.exit("FAIL found %d messages in src/run/errors.cpp, wanted at least 8" % len(errors))
for e in errors:
    wanted.append(("src/run/errors.cpp", "Err:" + e.decode()))

warnings = literals(initializer(read("src/run/errors.cpp"), r"warning_messages\[\]", "errors.cpp"))
if len(warnings) < 3:
    sys.exit("FAIL found %d warnings in src/run/errors.cpp, wanted at least 3" % len(warnings))
for w in warnings:
    wanted.append(("src/run/errors.cpp", "Warn:" + w.decode()))

kinds = literals(initializer(read("src/kinds/file_kinds.cpp"), r"kind_names\[\]", "file_kinds.cpp"))
if len(kinds) != 3:
    sys.exit("FAIL found %d kind names in src/kinds/file_kinds.cpp, wanted 3" % len(kinds))
for k in kinds:
    wanted.append(("src/kinds/file_kinds.cpp", k.decode()))

texts_code = read("src/run/texts.cpp")
# The English texts that differ per host are macros, one set for Windows and one for
# POSIX hosts: the tables are read with each set in place.
hosts = re.search(r"#ifdef _WIN32\n(.*?)#else\n(.*?)#endif", texts_code, re.S)
if not hosts:
    sys.exit("FAIL src/run/texts.cpp has no English texts per host")
define = re.compile(r'#define (\w+)\s+(?:\\\n\s*)?((?:"(?:[^"\\\n]|\\.)*"\s*)+)')
variants = []
for branch in hosts.groups():
    code = texts_code.replace(hosts.group(0), "")
    for name, value in define.findall(branch):
        code = re.sub(r"\b%s\b" % name, value.strip().replace("\\", "\\\\"), code)
    left = re.search(r"\bENGLISH_\w+", initializer(code, r"messages\[\]", "texts.cpp") +
                     initializer(code, r"help_lines\[\w*\]", "texts.cpp"))
    if left:
        sys.exit("FAIL src/run/texts.cpp: %s is not read as a text" % left.group(0))
    variants.append(code)
utf8 = 0
for table in (r"help_lines\[\w*\]", r"messages\[\]"):
    texts = [t for code in variants for t in literals(initializer(code, table, "texts.cpp"))]
    for t in dict.fromkeys(texts):
        try:
            line = t.decode("utf-8")
        except UnicodeDecodeError:
            continue  # the Shift_JIS form of a text whose UTF-8 form is checked
        utf8 += 1
        wanted.append(("src/run/texts.cpp", line.strip()))
if utf8 < 23:
    sys.exit("FAIL found %d UTF-8 texts in src/run/texts.cpp, wanted the 20 help lines and 3 messages" % utf8)

missing = 0
for where, want in wanted:
    if isinstance(want, str):
        found = want in page
    else:
        found = any(want.match(line) for line in lines)
    if not found:
        if isinstance(want, str):
            print("FAIL the manual does not show %s (%s)" % (want, where))
        else:
            print("FAIL the manual shows no line of the format of %s" % where)
        missing += 1
if missing:
    print("%d of %d messages are missing from docs/romweld.1" % (missing, len(wanted)))
    sys.exit(1)
print("ok   the manual shows all %d messages and console lines of the sources" % len(wanted))
PY
