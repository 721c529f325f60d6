#!/usr/bin/env bash
# Checks that the third-party notices of the Windows zip cover what is linked into
# romweld.exe: for each library found in the program by one of its symbols, the notice
# must quote, word for word, the licence text that Debian's mingw-w64 package gives for
# it. A library linked in without its notice, or a notice that drifts from the licence,
# fails.
#
#   notices_test.sh NOTICES ROMWELD_EXE NM [COPYRIGHT]
#
# COPYRIGHT defaults to the copyright file of Debian's mingw-w64-x86-64-dev; where it is
# not installed the test is skipped (exit 77), or fails with ROMWELD_REQUIRE_ALL_TESTS=1.
set -u
. "$(dirname "$0")/../checks.sh"
notices=$1
exe=$2
nm=$3
copyright=${4:-/usr/share/doc/mingw-w64-x86-64-dev/copyright}
if [ ! -r "$copyright" ]; then
  echo "missing: $copyright (apt-get install mingw-w64-x86-64-dev)"
  [ "${ROMWELD_REQUIRE_ALL_TESTS:-}" = 1 ] && exit 1
  echo "skipped"
  exit 77
fi
symbols=$("$nm" "$exe") || {
  fail "$nm cannot read $exe"
  finish
}

# One line with every run of white space made one space: the notices may wrap and
# indent the texts as they like.
flat() { tr -s ' \t\r\n' ' ' | sed 's/^ //; s/ $//'; }
# licence_text NAME: the text of "License: NAME" in the machine-readable copyright file
# (the first such field that carries one; the others only name it), its " ." lines as
# empty lines.
licence_text() {
  awk -v name="$1" '
    $0 == "License: " name { inside = 1; next }
    inside && (/^[^ \t]/ || /^[ \t]*$/) { if (found) exit; inside = 0 }
    inside { sub(/^ /, ""); if ($0 == ".") $0 = ""; print; found = 1 }
  ' "$copyright"
}
notice_text=$(flat <"$notices")
linked=0
# symbol found in the program | licence in the copyright file | the holder's line
while IFS='|' read -r symbol licence holder; do
  [ -n "$symbol" ] || continue
  grep -qE " [TtDdBbRr] $symbol\$" <<<"$symbols" || {
    echo "--   $symbol not linked: no need of $licence"
    continue
  }
  linked=$((linked + 1))
  text=$(licence_text "$licence" | flat)
  if [ -z "$text" ]; then
    fail "$copyright has no text for License: $licence"
  elif [[ "$notice_text" != *"$text"* ]]; then
    fail "$symbol is linked, but the notices lack the $licence text of $copyright"
  elif ! grep -qF "$holder" "$notices"; then
    fail "$symbol is linked, but the notices lack the line: $holder"
  else
    echo "ok   $symbol linked: $licence, $holder"
  fi
done <<'TABLE'
mainCRTStartup|ZPL-2.1|Copyright (c) 2009-2016 the mingw-w64 project
__gdtoa|Lucent|Copyright (C) 1997-2001 Lucent Technologies
__mingw_pformat|Keith-Marshall|Keith Marshall
pthread_mutex_lock|expat|Copyright (c) 2011-2016 mingw-w64 project
pthread_mutex_lock|BSD-3-clause-Lockless|Copyright (c) 2010 Lockless Inc.
TABLE
# The start-up code is in every program: finding none means the table looks for the
# wrong names.
[ "$linked" -gt 0 ] || fail "none of the table's symbols is in $exe"
finish
