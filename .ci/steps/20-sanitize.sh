#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer and
# run; any sanitizer report fails a test, and so the step.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROMWELD_SANITIZE=ON \
  -DROMWELD_WERROR=ON >/dev/null
cmake --build build-asan -j "$(nproc)"
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
