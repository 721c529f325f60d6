#!/usr/bin/env bash
# Reads the version resource back from the built program with windres and checks the
# product name and the version in both its number and its text forms.
#
#   version_test.sh WINDRES ROMWELD_EXE VERSION
set -u
. "$(dirname "$0")/../checks.sh"
windres=$1
exe=$2
version=$3
resource=$("$windres" -i "$exe" -O rc 2>&1) || {
  fail "windres cannot read the resources of $exe: $resource"
  finish
}
IFS=. read -r major minor patch <<<"$version"
# The number form of 1.00 is 1, 0, 0, 0.
major=$((10#$major)) minor=$((10#$minor)) patch=$((10#${patch:-0}))
expect() {
  if grep -qF -- "$1" <<<"$resource"; then
    echo "ok   $1"
  else
    fail "the version resource lacks: $1"
  fi
}
expect "VALUE \"ProductName\", \"romweld\""
expect "VALUE \"ProductVersion\", \"$version\""
expect "VALUE \"FileVersion\", \"$version\""
expect "VALUE \"OriginalFilename\", \"romweld.exe\""
expect "FILEVERSION $major, $minor, $patch, 0"
expect "PRODUCTVERSION $major, $minor, $patch, 0"
finish
