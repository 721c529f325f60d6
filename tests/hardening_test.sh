#!/usr/bin/env bash
# Checks in the ELF program that the build hardened it: a position-independent program,
# relocations read-only after start-up (GNU_RELRO) and bound at once (BIND_NOW), stack
# protector checks and, where the build optimises, fortified C library calls. Stack-clash
# protection leaves no mark in a program without large stack frames, so it is not
# checked here. hardening-check (devscripts), where installed, is asked the same.
#
# usage: hardening_test.sh ROMWELD fortified|unfortified
set -u
. "$(dirname "$0")/checks.sh"
program=$1
fortify=$2

header=$(LC_ALL=C readelf -hW "$program" 2>&1) || { echo "FAIL readelf: $header"; exit 1; }
dynamic=$(LC_ALL=C readelf -dW "$program")
segments=$(LC_ALL=C readelf -lW "$program")
symbols=$(LC_ALL=C readelf --dyn-syms -W "$program")

grep -qE 'Type:[[:space:]]+DYN' <<<"$header" || fail "not position-independent: $(grep Type: <<<"$header")"
grep -qE '\(FLAGS_1\).*PIE' <<<"$dynamic" || fail "no PIE flag in the dynamic section"
grep -q GNU_RELRO <<<"$segments" || fail "no read-only relocations (GNU_RELRO)"
grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "no immediate binding (BIND_NOW)"
grep -qw __stack_chk_fail <<<"$symbols" || fail "no stack protector (__stack_chk_fail)"
chk=$(grep -oE '__[a-z0-9_]+_chk\b' <<<"$symbols" | grep -v __stack_chk_fail | sort -u | paste -sd ' ')
case $fortify in
  fortified) [ -n "$chk" ] || fail "no fortified functions (__*_chk)" ;;
  unfortified) ;;
  *) echo "usage: hardening_test.sh ROMWELD fortified|unfortified"; exit 2 ;;
esac

if command -v hardening-check >/dev/null 2>&1; then
  # Stack clash stays "unknown", which passes; control-flow protection is out of reach
  # while the static C++ runtime is built without it.
  skip=(--nocfprotection)
  [ "$fortify" = fortified ] || skip+=(--nofortify)
  report=$(hardening-check "${skip[@]}" "$program" 2>&1) || fail "hardening-check: $report"
else
  echo "hardening-check not installed (apt-get install devscripts): readelf alone"
fi

finish "ok   $program: PIE, relro, now, stack protector${chk:+, fortified: $chk}"
