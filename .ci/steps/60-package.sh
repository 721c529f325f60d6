#!/usr/bin/env bash
# The Debian package: dpkg-buildpackage -us -uc -b on a clean copy of the last commit
# (git archive), with every test run by dh_auto_test; tests/package_test.sh then checks
# it (files and modes, stripped and hardened program, manual, documents, lintian, the
# examples run with the program unpacked from it). Then reproducibility: the package is
# built again, and the program twice by the README's commands, in other folders, under
# umask 022 and 027, in two time zones and at two times, and each pair must be the same
# bytes (cmp; diffoscope, where installed, shows what differs).
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$PWD

# The tools the package needs, as tests/need.sh finds them: outside CI, a missing one
# skips the step.
status=0
bash tests/need.sh dpkg-buildpackage:dpkg-dev dh:debhelper lintian:lintian \
  hardening-check:devscripts readelf:binutils file:file -- true || status=$?
if [ "$status" -eq 77 ]; then
  echo "skipped: the Debian package was not built"
  exit 0
fi
[ "$status" -eq 0 ] || exit "$status"

# Times in the package come from SOURCE_DATE_EPOCH; by default the last commit's time.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
version=$(sed -n '1s/^romweld (\([^)]*\)).*/\1/p' debian/changelog)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
jobs=$(nproc)

# unpack DIR: the last commit's tracked files in DIR.
unpack() {
  mkdir -p "$1"
  git -C "$source_dir" archive HEAD | tar -x -C "$1"
}

differences=0

# build_deb DIR UMASK TZ DEB_BUILD_OPTIONS: dpkg-buildpackage in DIR/romweld-VERSION.
build_deb() {
  local tree=$1/romweld-$version
  unpack "$tree"
  echo "dpkg-buildpackage -us -uc -b in $tree (umask $2, TZ=$3, DEB_BUILD_OPTIONS=$4)"
  (cd "$tree" && umask "$2" && TZ=$3 DEB_BUILD_OPTIONS=$4 dpkg-buildpackage -us -uc -b) \
    >"$1/build.log" 2>&1 || { tail -n 100 "$1/build.log"; echo "dpkg-buildpackage failed"; exit 1; }
}

build_deb "$scratch/one" 022 UTC0 "parallel=$jobs"
grep -E '^(100% tests passed|[0-9]+% tests passed)' "$scratch/one/build.log"
bash tests/package_test.sh "$scratch/one" "$scratch/one/romweld-$version"

# The second build leaves out the tests, which the first ran. Its folder has no space:
# dpkg-buildflags maps the build folder out of the debugging information only then.
build_deb "$scratch/second/deeper" 027 JST-9 "parallel=$jobs nocheck"
for deb in "$scratch"/one/*.deb; do
  bash tests/same_bytes.sh "$deb" "$scratch/second/deeper/$(basename "$deb")" ||
    differences=$((differences + 1))
done

# The program as the README builds it: cmake -S . -B build && cmake --build build.
build_program() {
  unpack "$1"
  (cd "$1" && umask "$2" && export TZ=$3 &&
    cmake -S . -B build -DROMWELD_TESTS=OFF && cmake --build build -j"$jobs" --target romweld) \
    >"$1.log" 2>&1 || { tail -n 50 "$1.log"; echo "the build of the program failed"; exit 1; }
}
build_program "$scratch/program-1" 022 UTC0
build_program "$scratch/program, second/src" 027 JST-9
bash tests/same_bytes.sh "$scratch/program-1/build/romweld" "$scratch/program, second/src/build/romweld" ||
  differences=$((differences + 1))

if [ "$differences" -ne 0 ]; then
  echo "$differences pair(s) of builds differ"
  exit 1
fi
echo "package: romweld_${version}_$(dpkg --print-architecture).deb checked and reproducible, and so is the program"
