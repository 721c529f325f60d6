#!/usr/bin/env bash
# The ways dist/release.sh refuses to make a release, each tried on a clone of the
# repository's last commit (so it tests the script as committed): no folder named, a
# tracked file changed (edited, staged or deleted) and packages that are not installed.
# Each must stop before anything is built, with a message that says why, and leave no
# output folder. An untracked file does not stop it.
#
# usage: release_test.sh SOURCE_DIR
set -u
. "$(dirname "$0")/checks.sh"
source_dir=$(realpath "$1")
scratch_folder

git clone --quiet "$source_dir" "$scratch/repo" || exit 1
repo=$scratch/repo

# expect CASE EXIT TEXT...: runs the script of the clone into a new folder; it must exit
# with EXIT, print every TEXT and make no folder.
expect() {
  local case=$1 want=$2 got=0
  shift 2
  rm -rf "$scratch/out"
  (cd "$repo" && dist/release.sh "$scratch/out" >"$scratch/console" 2>&1) || got=$?
  local failures_before=$failures
  [ "$got" -eq "$want" ] || fail "$case: exit code $got, wanted $want"
  for text in "$@"; do
    grep -qF -- "$text" "$scratch/console" || fail "$case: no \"$text\" in what it printed"
  done
  [ -e "$scratch/out" ] && fail "$case: the output folder was made"
  if [ "$failures" -eq "$failures_before" ]; then
    echo "ok   $case"
  else
    sed 's/^/     | /' "$scratch/console"
  fi
}

# No folder, or two.
got=0
(cd "$repo" && dist/release.sh >"$scratch/console" 2>&1) || got=$?
[ "$got" -eq 2 ] && grep -q "usage: dist/release.sh OUTDIR" "$scratch/console" &&
  echo "ok   no folder named: usage, exit 2" || fail "no folder named: exit $got"

# Changes to tracked files, each on its own.
#   case | change | file the message names
while IFS='|' read -r case change file; do
  (cd "$repo" && eval "$change")
  expect "$case" 1 "not committed" "  $file" "commit or stash"
  git -C "$repo" reset --quiet --hard
done <<'EOF'
tracked file edited|echo "// edited" >>src/main.cpp|src/main.cpp
edit staged|echo edited >>LICENSE && git add LICENSE|LICENSE
tracked file deleted|rm examples/firmware/firmware.lst|examples/firmware/firmware.lst
EOF

# An untracked file next to the tracked ones does not count; packages that are not
# installed are each named, and nothing is built. A dpkg-query first on PATH says two
# packages of the list are missing.
echo "notes" >"$repo/examples/notes.txt~"
mkdir "$scratch/bin"
cat >"$scratch/bin/dpkg-query" <<'EOF'
#!/bin/sh
for a; do
  case $a in
    g++-mingw-w64-x86-64-posix | groff-base)
      echo "dpkg-query: no packages found matching $a" >&2
      exit 1
      ;;
  esac
done
exec /usr/bin/dpkg-query "$@"
EOF
chmod +x "$scratch/bin/dpkg-query"
PATH=$scratch/bin:$PATH expect "packages missing, untracked file present" 1 \
  "needs the Debian package g++-mingw-w64-x86-64-posix" "needs the Debian package groff-base" \
  "apt-get install g++-mingw-w64-x86-64-posix groff-base"
grep -q "not committed" "$scratch/console" && fail "an untracked file was taken as a change"

finish
