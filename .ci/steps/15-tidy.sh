#!/usr/bin/env bash
# Static analysis: clang-tidy with the checks that .clang-tidy lists, over every C++
# source that a clang build of this machine compiles (the program, its unit tests, the
# test support and the fuzz targets, with the headers they include from the tree),
# several files at once. Windows' own sources are not among them.
# Any finding fails the step; the findings are printed.
set -euo pipefail
cd "$(dirname "$0")/../.."

# The compile commands of a configure of its own, with the fuzz targets: the sources
# need nothing generated, so nothing is built.
rm -rf build-tidy
mkdir build-tidy
CC=clang CXX=clang++ cmake -S . -B build-tidy -DROMWELD_FUZZ=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >build-tidy/configure.log 2>&1 || {
  cat build-tidy/configure.log
  exit 1
}
files=$(grep -c '"file":' build-tidy/compile_commands.json)
start=$SECONDS
status=0
run-clang-tidy -p build-tidy -j "$(nproc)" -quiet "^$PWD/(src|tests|fuzz)/" >build-tidy/tidy.log 2>&1 ||
  status=$?
# The findings without the colours, the commands and the counts of suppressed warnings.
sed 's/\x1b\[[0-9;]*m//g' build-tidy/tidy.log |
  grep -v -e '^clang-tidy-[0-9]* ' -e '^[0-9]* warnings\? generated\.$' \
    -e '^Suppressed [0-9]* warnings' -e '^Use -header-filter=' \
    -e '^Running clang-tidy for ' -e '^[0-9]* warnings\? treated as errors\?$' >build-tidy/findings.log || true
findings=$(grep -cE '^/[^:]*:[0-9]+:[0-9]+: (warning|error):' build-tidy/findings.log || true)
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  cat build-tidy/findings.log
  echo "clang-tidy: $findings finding(s) in the $files sources (exit $status)"
  exit 1
fi
echo "clang-tidy: no findings in $files sources ($((SECONDS - start)) s)"
