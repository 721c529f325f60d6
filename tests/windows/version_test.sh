#!/usr/bin/env bash
# Reads the version resource back from the built program with windres and checks the
# product name and the version in both its number and its text forms.
#
#   version_test.sh WINDRES ROMWELD_EXE VERSION
set -u
windres=$1
exe=$2
version=$3
resource=$("$windres" -i "$exe" -O rc 2>&1) || {
  echo "FAIL windres cannot read the resources of $exe: $resource"
  exit 1
}
# The numbers of the resource, as Windows shows them: 1.00 is 1, 0, 0, 0.
IFS=. read -r major minor patch tweak <<<"$version"
numbers=$((10#${major:-0})), $((10#${minor:-0})), $((10#${patch:-0})), $((10#${tweak:-0}))
failures=0
expect() {
  if grep -qF -- "$1" <<<"$resource"; then
    echo "ok   $1"
  else
    echo "FAIL the version resource lacks: $1"
    failures=$((failures + 1))
  fi
}
expect "VALUE \"ProductName\", \"romweld\""
expect "VALUE \"ProductVersion\", \"$version\""
expect "VALUE \"FileVersion\", \"$version\""
expect "VALUE \"OriginalFilename\", \"romweld.exe\""
expect "FILEVERSION $numbers"
expect "PRODUCTVERSION $numbers"
[ "$failures" -eq 0 ]
