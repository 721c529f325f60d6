#!/usr/bin/env bash
# The version is written once, in CMakeLists.txt; the program's banner and the Windows
# version resource are made from it. What cannot be made from it is checked here: the
# top entry of debian/changelog (which names the Debian package), the manual's title
# line, and every banner, version and download name that the manual, the README, the
# other documents and the examples' expected consoles show.
#
# usage: version_test.sh ROMWELD PROJECT_VERSION SOURCE_DIR
set -u
. "$(dirname "$0")/checks.sh"
romweld=$1
version=$2
source_dir=$3

banner=$("$romweld" </dev/null | head -n 1)
[[ "$banner" == "ROMWELD Version $version "* ]] ||
  fail "the program's banner does not name version $version: $banner"

changelog_version=$(sed -n '1s/^romweld (\([^)]*\)).*/\1/p' "$source_dir/debian/changelog")
[ "$changelog_version" = "$version" ] ||
  fail "debian/changelog's top entry says '$changelog_version', the build $version"

manual=$source_dir/docs/romweld.1
title=$(sed -n 's/^\.TH ROMWELD 1 "[^"]*" "romweld \([^"]*\)".*/\1/p' "$manual")
[ "$title" = "$version" ] || fail "docs/romweld.1's .TH line says '$title', the build $version"

cd "$source_dir" || exit 1
documents=(README.md docs/*.md docs/romweld.1 examples/*/expected/*.txt)
# Each line shown as the banner is the program's banner (the manual writes - as \-).
while IFS=: read -r file line text; do
  [ "${text//\\-/-}" = "$banner" ] || fail "$file:$line shows the banner as: $text"
done < <(grep -Hn '^ROMWELD Version' "${documents[@]}")
# Each mention of the version and each download's name carries the build's version.
while IFS=: read -r file line text; do
  fail "$file:$line names another version: $text"
done < <(grep -HnoE "ROMWELD Version [0-9][0-9.]*|romweld[-_][0-9][0-9.]*[0-9]" "${documents[@]}" |
  grep -vE "(Version |romweld[-_])${version//./\\.}\$")

finish "ok   version $version: banner, debian/changelog, manual, README, documents, examples"
