#!/usr/bin/env bash
# Two builds of the same thing compared byte for byte: exit 0 when they are the same,
# else 1, after showing what differs: diffoscope's report where it is installed, and
# without it, for a zip, the entries that differ and each entry's time and mode.
#
# usage: same_bytes.sh FIRST SECOND
set -u
. "$(dirname "$0")/checks.sh"
first=$1
second=$2
cmp "$first" "$second" && finish "same bytes: $second is $first ($(stat -c %s "$first") bytes)"
fail "$second is not $first"
if command -v diffoscope >/dev/null 2>&1; then
  diffoscope --text - "$first" "$second" | head -n 200
  finish
fi
echo "(diffoscope is not installed: apt-get install diffoscope-minimal)"
case $first in
  *.zip)
    scratch_folder unpacked
    a=$unpacked/first b=$unpacked/second
    mkdir "$a" "$b"
    (cd "$a" && cmake -E tar xf "$OLDPWD/$first") && (cd "$b" && cmake -E tar xf "$OLDPWD/$second")
    diff <(cd "$a" && find . -type f | sort) <(cd "$b" && find . -type f | sort)
    (cd "$a" && find . -type f | sort) | while read -r f; do
      [ -f "$b/$f" ] && ! cmp -s "$a/$f" "$b/$f" && echo "differs: $f"
    done
    python3 -c 'import sys, zipfile
for z in sys.argv[1:]:
    print(z)
    for e in zipfile.ZipFile(z).infolist():
        print("  %-60s %s %o" % (e.filename, e.date_time, e.external_attr >> 16))' \
      "$first" "$second" | head -n 100
    ;;
esac
finish
