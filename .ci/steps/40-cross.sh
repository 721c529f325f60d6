#!/usr/bin/env bash
# The other Debian architectures: cross-builds the program and the unit tests for i386
# and armhf (32-bit) and s390x (big-endian) with Debian's cross compilers, statically
# linked, and runs them: i386 as it is, armhf and s390x under qemu-user. For each, the
# unit tests and the end-to-end cases, the same jobs as the program of build/ (the
# outputs compared byte for byte), and the examples; on i386 a save of more than 2 GiB
# as well.
set -euo pipefail
cd "$(dirname "$0")/../.."

for arch in i386 armhf s390x; do
  echo "-- $arch"
  cmake -S . -B "build-$arch" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/linux-$arch.txt" \
    -DCMAKE_BUILD_TYPE=Release -DROMWELD_WERROR=ON >/dev/null
  cmake --build "build-$arch" -j "$(nproc)" >"build-$arch/build.log" 2>&1 || {
    tail -n 80 "build-$arch/build.log"
    exit 1
  }
  file "build-$arch/romweld"

  # The tests start the program through the script the build makes when it needs an
  # emulator.
  runner=()
  program=build-$arch/romweld
  case $arch in
    armhf) runner=(qemu-arm) ;;
    s390x) runner=(qemu-s390x) ;;
  esac
  [ ${#runner[@]} -eq 0 ] || program=build-$arch/romweld-emulated

  ctest --test-dir "build-$arch" -R '^romweld_test$' --output-on-failure
  tests/same_output.sh build/romweld "build-$arch/romweld" "${runner[@]}"
  bash tests/examples_test.sh "$program" .
done

# Under qemu-user a 32-bit program writes past 2 GiB whatever it was built with; the
# i386 program run as it is shows whether it can.
ROMWELD_LARGE_TESTS=1 ctest --test-dir build-i386 -L large --output-on-failure
