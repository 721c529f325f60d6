#!/usr/bin/env bash
# The fault sweep: the program of build/ (made by the README's test command) runs under
# strace with every system call of a run failing in turn, and a second one after each
# fault that sends the save another way; every run must keep the promises of a save
# (tests/faults/sweep.py says which). Then the crash states: every state that a power
# loss may leave at any point of a save, on each of its ways, must hold a whole output
# (tests/faults/crash_states.py). Without strace both are skipped, with the package
# named, unless ROMWELD_REQUIRE_ALL_TESTS=1 (as in CI).
set -euo pipefail
cd "$(dirname "$0")/../.."

failed=0
for check in "tests/faults/sweep.py build/romweld $*" "tests/faults/crash_states.py build/romweld"; do
  status=0
  # shellcheck disable=SC2086 # the check's words
  bash tests/need.sh strace:strace python3:python3 -- python3 $check || status=$?
  [ "$status" -eq 77 ] || [ "$status" -eq 0 ] || failed=1
done
exit "$failed"
