#!/usr/bin/env bash
# Runs the Windows program under wine as if it were the Linux one, so that the scripts
# that run the Linux program can run it too: the console's CR LF line ends become LF,
# and the exit code is the program's.
#
#   ROMWELD_WINE=wine ROMWELD_EXE=build-mingw/romweld.exe romweld_under_wine.sh ARGS...
# Wine names the files of Unix in the character set of the Unix locale: under C it finds
# no file whose name is UTF-8 (ブート.hex). C.UTF-8 names them in UTF-8 and keeps the
# ANSI code page of C, 1252.
console=$(mktemp)
LC_ALL=C.UTF-8 "$ROMWELD_WINE" "$ROMWELD_EXE" "$@" >"$console"
code=$?
tr -d '\r' <"$console"
rm -f "$console"
exit $code
