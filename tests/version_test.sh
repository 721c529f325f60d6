#!/usr/bin/env bash
# One version everywhere: the banner's first line ("ROMWELD Version 1.00"), the build's
# project version (which names the Windows zip) and the top entry of debian/changelog
# (which names the Debian package) say the same.
#
# usage: version_test.sh ROMWELD PROJECT_VERSION SOURCE_DIR
set -u
romweld=$1
project_version=$2
source_dir=$3
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

banner=$("$romweld" </dev/null | head -n 1)
banner_version=$(sed -n 's/^ROMWELD Version \([0-9][0-9.]*\) .*/\1/p' <<<"$banner")
[ -n "$banner_version" ] || fail "no version on the banner: $banner"
[ "$project_version" = "$banner_version" ] ||
  fail "the build says $project_version, the banner $banner_version"
changelog_version=$(sed -n '1s/^romweld (\([^)]*\)).*/\1/p' "$source_dir/debian/changelog")
[ "$changelog_version" = "$banner_version" ] ||
  fail "debian/changelog says '$changelog_version', the banner $banner_version"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "ok   version $banner_version: banner, build and debian/changelog"
