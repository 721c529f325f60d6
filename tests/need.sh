#!/usr/bin/env bash
# Runs a test that needs programs the build itself does not, once they are all there.
#
# usage: need.sh PROGRAM:PACKAGE... -- COMMAND [ARGS...]
#
# When a program is not on PATH, the test does not run: need.sh names it and the Debian
# package that brings it, and ends with exit code 77, which CTest reports as a skipped
# test. With ROMWELD_REQUIRE_ALL_TESTS=1 in the environment (as in CI) a missing program
# fails the test instead (exit code 1).
set -u
missing=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  program=${1%%:*}
  package=${1#*:}
  command -v "$program" >/dev/null 2>&1 || missing+=("$program (apt-get install $package)")
  shift
done
[ $# -ge 2 ] || { echo "usage: need.sh PROGRAM:PACKAGE... -- COMMAND [ARGS...]"; exit 2; }
shift
if [ ${#missing[@]} -gt 0 ]; then
  for m in "${missing[@]}"; do echo "missing: $m"; done
  if [ "${ROMWELD_REQUIRE_ALL_TESTS:-}" = 1 ]; then
    echo "ROMWELD_REQUIRE_ALL_TESTS=1: a test that cannot run fails"
    exit 1
  fi
  echo "skipped"
  exit 77
fi
exec "$@"
