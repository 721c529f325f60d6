#!/usr/bin/env bash
# The README's quick start: two sh blocks, the first installs what the build needs,
# builds and runs the example, the second installs what the tests use as well, builds
# and runs every test. Both must work as written on a fresh Debian machine as root.
#
#   readme_commands.sh print N README   prints the N-th sh block of the README (what
#                                       .ci/run runs as its test command)
#   readme_commands.sh check SOURCE_DIR checks that the two blocks are the quick start's
#                                       only ones, install exactly the packages of
#                                       .ci/packages/build.txt (the first) and of build.txt
#                                       and test.txt (the second), use a bounded parallel
#                                       build and no sudo, and that .ci/run runs the second
set -u
. "$(dirname "$0")/checks.sh"

# sh_block N FILE: the N-th fenced block marked sh, bash or shell.
sh_block() {
  awk -v want="$1" '
    inside && /^```/ { inside = 0; if (n == want) exit; next }
    inside { if (n == want) print; next }
    /^```(sh|bash|shell)[[:space:]]*$/ { inside = 1; n++ }
  ' "$2"
}

case ${1:-} in
  print)
    [ $# -eq 3 ] || { echo "usage: readme_commands.sh print N README"; exit 2; }
    block=$(sh_block "$2" "$3")
    [ -n "$block" ] || { echo "readme_commands.sh: $3 has no sh block $2" >&2; exit 1; }
    printf '%s\n' "$block"
    exit 0
    ;;
  check) [ $# -eq 2 ] || { echo "usage: readme_commands.sh check SOURCE_DIR"; exit 2; } ;;
  *) echo "usage: readme_commands.sh print N README | check SOURCE_DIR"; exit 2 ;;
esac

source_dir=$(realpath "$2")
readme=$source_dir/README.md
lists=$source_dir/.ci/packages

# The quick start's section holds exactly the first two sh blocks of the file.
quick_start=$(awk '/^## /{on = ($0 == "## Quick start")} on' "$readme")
[ -n "$quick_start" ] || fail "README.md has no section '## Quick start'"
in_section=$(grep -cE '^```(sh|bash|shell)[[:space:]]*$' <<<"$quick_start")
[ "$in_section" -eq 2 ] || fail "the quick start has $in_section sh blocks, wanted 2"
for n in 1 2; do
  [[ "$quick_start" == *"$(sh_block "$n" "$readme")"* ]] ||
    fail "sh block $n of README.md is not in the quick start"
done

# packages_of N: what the apt-get lines of block N install, sorted, one a line. The
# lines run from the top of the source tree with apt-get replaced by a recorder.
packages_of() {
  (
    cd "$source_dir" || exit 1
    apt-get() {
      case $1 in
        update) echo "update" >&3 ;;
        install) shift; for p in "$@"; do [[ $p == -* ]] || echo "install $p" >&3; done ;;
      esac
    }
    eval "$(sh_block "$1" "$readme" | grep -E '^[[:space:]]*apt-get ')" 3>&1 >/dev/null
  ) | awk '/^update$/ { updated = 1; next } { print (updated ? "" : "before update: ") $2 }' |
    sort -u
}
list_of() { for f in "$@"; do cat "$lists/$f"; done | grep -v '^[[:space:]]*$' | sort -u; }

for n in 1 2; do
  block=$(sh_block "$n" "$readme")
  [ -n "$block" ] || { fail "README.md has no sh block $n"; continue; }
  grep -qw sudo <<<"$block" && fail "block $n uses sudo, which a fresh root does not have"
  # A bounded parallel build: -j and --parallel take a number or "$(nproc)".
  while IFS= read -r j; do
    [[ $j =~ ^(-j|--parallel)[[:space:]=]*(\"?\$\(nproc\)\"?|[0-9]+)$ ]] ||
      fail "block $n: '$j' does not bound the build's parallel jobs"
  done < <(grep -oE -- '(^|[[:space:]])(-j|--parallel)([[:space:]=]*("?\$\(nproc\)"?|[0-9]+))?' <<<"$block" |
    sed 's/^[[:space:]]*//')
  grep -qE '^[[:space:]]*apt-get update' <<<"$block" || fail "block $n does not run apt-get update"
done
block1=$(sh_block 1 "$readme")
block2=$(sh_block 2 "$readme")
grep -q 'cmake --build build' <<<"$block1" || fail "block 1 does not build"
grep -q 'romweld firmware.lst firmware.bin' <<<"$block1" || fail "block 1 does not run the example"
grep -q '^ctest --test-dir build' <<<"$block2" || fail "block 2 does not run ctest"

got=$(packages_of 1)
want=$(list_of build.txt)
[ "$got" = "$want" ] || fail "block 1 installs
$got
and not exactly build.txt:
$want"
got=$(packages_of 2)
want=$(list_of build.txt test.txt)
[ "$got" = "$want" ] || fail "block 2 installs
$got
and not exactly build.txt and test.txt:
$want"

# The lists of the README are the light ones: no compiler for other machines, no
# fuzzer's clang, no wine or emulator (those are CI's own, in the other lists).
heavy=$(list_of build.txt test.txt | grep -E '^(clang|libclang|wine|qemu|g\+\+-.+|gcc-.+|.*mingw.*)')
[ -z "$heavy" ] || fail "build.txt or test.txt name CI-only packages: $(echo $heavy)"

# CI installs every list and runs the README's second block, so the two cannot drift.
run=$source_dir/.ci/run
grep -qF '.ci/packages/*.txt' "$run" || fail ".ci/run does not install every list of .ci/packages"
grep -qF "ROMWELD_CROSS_PACKAGE" "$run" || fail ".ci/run does not install the cross compilers of the toolchain files"
grep -qE 'readme_commands\.sh print 2 README\.md' "$run" || fail ".ci/run does not run the README's block 2"

finish "ok   the README's quick start: $(list_of build.txt | wc -l) build and $(list_of test.txt | wc -l) test packages"
