#!/usr/bin/env bash
# The fault sweep: the program of build/ (made by the README's test command) runs under
# strace with every system call of a run failing in turn, and a second one after each
# fault that sends the save another way; every run must keep the promises of a save
# (tests/faults/sweep.py says which). Without strace the sweep is skipped, with the
# package named, unless ROMWELD_REQUIRE_ALL_TESTS=1 (as in CI).
set -euo pipefail
cd "$(dirname "$0")/../.."

status=0
bash tests/need.sh strace:strace python3:python3 -- \
  python3 tests/faults/sweep.py build/romweld "$@" || status=$?
[ "$status" -eq 77 ] && exit 0
exit "$status"
