#!/usr/bin/env bash
# The other Debian architectures, one for each cmake/toolchains/linux-ARCH.txt: bookworm's
# release architectures (arm64, armel, armhf, i386, mips64el, mipsel, ppc64el, s390x),
# riscv64 and the big-endian 32-bit powerpc port.
# Each is cross-built with Debian's cross compilers, statically linked and with warnings
# as errors, and run: i386 as it is, the others under qemu-user. For each, the unit tests
# and the end-to-end cases, the same jobs as the program of build/ (the outputs compared
# byte for byte), and the examples; on i386 a save of more than 2 GiB as well.
#
# The architectures build and run side by side, as many at once as there are cores
# (ROMWELD_CROSS_JOBS=N says otherwise), each with its log in build-ARCH/cross.log;
# the log of each one that fails is printed. ROMWELD_CROSS_ARCHS="arm64 s390x" checks
# only those.
set -euo pipefail
cd "$(dirname "$0")/../.."
. cmake/toolchains/settings.sh

# Every architecture of cmake/toolchains/linux-ARCH.txt, as dist/release.sh reads them;
# those run under qemu-user first, so that the last to start is a quick one.
archs=()
native=()
for file in $(ls cmake/toolchains/ | grep -E '^linux-[a-z0-9]+\.txt$' | sort -r); do
  arch=${file#linux-}
  arch=${arch%.txt}
  if grep -q '^set(ROMWELD_CROSS_QEMU ' "cmake/toolchains/$file"; then
    archs+=("$arch")
  else
    native+=("$arch")
  fi
done
archs+=("${native[@]}")
if [ -n "${ROMWELD_CROSS_ARCHS:-}" ]; then read -r -a archs <<<"$ROMWELD_CROSS_ARCHS"; fi
cores=$(nproc)
slots=${ROMWELD_CROSS_JOBS:-$cores}
# Each build runs two compilers at once, enough to keep a core busy while the other
# links; more would only crowd the machine while the other architectures build too.
build_jobs=2
[ "$cores" -ge 2 ] || build_jobs=1
# A test that hangs under the emulator fails instead of holding up CI.
limit=900

cross_one() {
  local arch=$1 dir=build-$1
  set -euo pipefail
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/linux-$arch.txt" \
    -DCMAKE_BUILD_TYPE=Release -DROMWELD_WERROR=ON
  cmake --build "$dir" -j "$build_jobs"
  local what want
  what=$(file -b "$dir/romweld")
  echo "$dir/romweld: $what"
  want=$(toolchain_setting ROMWELD_CROSS_FILE "cmake/toolchains/linux-$arch.txt")
  [[ "$what" == "$want"* ]] || {
    echo "$dir/romweld is not what cmake/toolchains/linux-$arch.txt says: $want"
    return 1
  }
  [[ "$what" == *'statically linked'* ]] || {
    echo "$dir/romweld is not statically linked"
    return 1
  }

  # The tests start the program as the unit tests do: through the script the build
  # makes when it runs under an emulator (which starts qemu-user as ctest does).
  local program=$dir/romweld
  [ -e "$dir/romweld-emulated" ] && program=$dir/romweld-emulated
  echo "-- $arch: the program is $program"

  echo "-- $arch: unit tests and end-to-end cases"
  # Verbose, so that the log holds GoogleTest's own count.
  ctest --test-dir "$dir" -R '^romweld_test$' -V --timeout "$limit"
  echo "-- $arch: the same output as build/romweld"
  timeout "$limit" tests/same_output.sh build/romweld "$program"
  echo "-- $arch: the examples"
  timeout "$limit" bash tests/examples_test.sh "$program" .
  if [ "$arch" = i386 ]; then
    # Under qemu-user a 32-bit program writes past 2 GiB whatever it was built with; the
    # i386 program run as it is shows whether it can.
    echo "-- $arch: a save of more than 2 GiB"
    ROMWELD_LARGE_TESTS=1 ctest --test-dir "$dir" -L large --output-on-failure --timeout "$limit"
  fi
}

# What the log of one architecture says ran: the unit tests' count and skips, the same
# jobs and the examples.
counts() {
  local ran skipped same examples
  ran=$(sed -n 's/.*\[  PASSED  \] \([0-9]*\) tests\?[.,].*/\1/p' "$1" | tail -n 1)
  skipped=$(sed -n 's/.*\[  SKIPPED \] \([0-9]*\) tests\?[.,].*/\1/p' "$1" | tail -n 1)
  same=$(grep -c '^same ' "$1" || true)
  examples=$(grep -c '^ok   ' "$1" || true)
  echo "unit tests ${ran:-0} passed ${skipped:-0} skipped, same output ${same}, examples ${examples}"
}

declare -A running=()
declare -A started=()
failed=()
finish_one() {
  local pid arch code=0
  wait -n -p pid "${!running[@]}" || code=$?
  arch=${running[$pid]}
  unset "running[$pid]"
  local took=$((SECONDS - started[$arch]))
  if [ "$code" -eq 0 ]; then
    echo "ok     $arch (${took} s): $(counts "build-$arch/cross.log"); $(file -b "build-$arch/romweld" | cut -d, -f1-2)"
  else
    echo "FAILED $arch (${took} s, exit $code): build-$arch/cross.log"
    failed+=("$arch")
  fi
}

echo "-- ${#archs[@]} architectures, up to $slots at a time"
for arch in "${archs[@]}"; do
  while [ "${#running[@]}" -ge "$slots" ]; do finish_one; done
  mkdir -p "build-$arch"
  started[$arch]=$SECONDS
  (cross_one "$arch") >"build-$arch/cross.log" 2>&1 &
  running[$!]=$arch
done
while [ "${#running[@]}" -gt 0 ]; do finish_one; done

# A failing log, without GoogleTest's warnings about forks and with long lines cut; from
# a long one, each failure and the end.
show_log() {
  local short=$1.short
  grep -v -e 'Death tests use fork' -e '^1: $' "$1" | cut -c1-300 >"$short" || true
  if [ "$(wc -l <"$short")" -le 400 ]; then
    cat "$short"
  else
    echo "(each failure, then the end of the log; the whole log is $1)"
    grep -n -A12 -e 'Failure$' -e 'error:' -e '^FAIL ' "$short" | head -n 200 || true
    echo "..."
    tail -n 150 "$short"
  fi
}

for arch in "${failed[@]}"; do
  log=build-$arch/cross.log
  echo "==== $log"
  show_log "$log"
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "failed on: ${failed[*]}"
  exit 1
fi
echo "all ${#archs[@]} architectures give the results of build/romweld"
