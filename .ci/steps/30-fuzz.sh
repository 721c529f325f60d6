#!/usr/bin/env bash
# Fuzzing: builds the libFuzzer targets with clang (AddressSanitizer and UBSan on),
# replays every input kept in fuzz/regressions/, then runs each target for a bounded
# time on a copy of its seed corpus. Any crash, sanitizer report, failed check, leak,
# timeout or memory blow-up fails the step.
#
# FUZZ_SECONDS sets the time per target (default 60).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
seconds=${FUZZ_SECONDS:-60}
targets=(intel_hex srecord file_list round_trip)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DROMWELD_FUZZ=ON -DROMWELD_TESTS=OFF -DROMWELD_WERROR=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

# The targets work in a folder of their own, so every path handed to them is absolute.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each target makes its working folder under TMPDIR and removes it however it ends.
export TMPDIR="$work/tmp"
mkdir "$TMPDIR"
# Fails when a target's working folder is still there a few seconds after the end.
expect_cleaned_up() {
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    [ -z "$(ls -A "$TMPDIR")" ] && return 0
    sleep 0.5
  done
  echo "fuzz: a target left its working folder behind ($1): $(ls -A "$TMPDIR")"
  exit 1
}
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

for t in "${targets[@]}"; do
  regressions=("$root/fuzz/regressions/$t"/*)
  if [ -e "${regressions[0]}" ]; then
    echo "-- $t: replaying ${#regressions[@]} kept input(s)"
    "$root/build-fuzz/fuzz_$t" -runs=1 "${regressions[@]}" >"$work/$t-replay.log" 2>&1 || {
      tail -n 60 "$work/$t-replay.log"
      echo "fuzz: a kept input of $t fails again"
      exit 1
    }
  fi
done

for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  cp "$root/fuzz/corpus/$t"/* "$work/$t/corpus/"
  echo "-- $t: fuzzing for ${seconds} s"
  start=$(date +%s)
  if ! "$root/build-fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=4096 -print_final_stats=1 -artifact_prefix="$work/$t/artifacts/" \
      "$work/$t/corpus" >"$work/$t/fuzz.log" 2>&1; then
    tail -n 80 "$work/$t/fuzz.log"
    for a in "$work/$t/artifacts"/*; do
      [ -e "$a" ] || continue
      echo "finding: $(basename "$a") ($(stat -c %s "$a") bytes):"
      od -A x -t x1z "$a" | head -n 20
    done
    echo "fuzz: $t found a fault; keep the input in fuzz/regressions/$t/ once it is fixed"
    exit 1
  fi
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$work/$t/fuzz.log" | tr '\n' ' '
  echo "corpus: $(ls "$work/$t/corpus" | wc -l) inputs, $(($(date +%s) - start)) s"
done
expect_cleaned_up "after the runs"
"$root/build-fuzz/fuzz_srecord" -max_total_time=60 >"$work/killed.log" 2>&1 &
killed=$!
sleep 2
kill -KILL "$killed"
wait "$killed" || true
expect_cleaned_up "after SIGKILL"
echo "fuzz: every target ran clean"
