#!/usr/bin/env bash
# The downloads of a release: first the ways dist/release.sh refuses to run
# (tests/release_test.sh), then a release into build-release/, whose downloads
# tests/release_downloads_test.sh checks as a user would meet them, and
# tests/downloads_test.sh their documents. Then a second release, from a clone in another
# folder with an untracked file in it, under umask 027, in another time zone and at least
# a minute later, must give the same SHA256SUMS.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
start=$(date +%s)

bash tests/release_test.sh .

. tests/checks.sh
scratch_folder work
rm -rf build-release
dist/release.sh build-release
bash tests/release_downloads_test.sh build-release .
bash tests/downloads_test.sh build-release .

# The second release: elsewhere, with an untracked file, umask 027, another time zone,
# a minute after the first began.
git clone --quiet "$root" "$work/other checkout"
echo "notes" >"$work/other checkout/examples/notes.txt~"
wait_for=$((start + 61 - $(date +%s)))
[ "$wait_for" -le 0 ] || sleep "$wait_for"
(
  umask 027
  cd "$work/other checkout"
  TZ=Asia/Tokyo dist/release.sh "$work/second run/out"
) >"$work/second.log" 2>&1 || {
  cat "$work/second.log"
  echo "release: the second run failed"
  exit 1
}
if ! cmp -s build-release/SHA256SUMS "$work/second run/out/SHA256SUMS"; then
  echo "release: the second run gave other downloads:"
  diff build-release/SHA256SUMS "$work/second run/out/SHA256SUMS" || true
  for d in $(diff <(sort build-release/SHA256SUMS) <(sort "$work/second run/out/SHA256SUMS") |
    sed -n 's/^< [0-9a-f]*  //p'); do
    bash tests/same_bytes.sh "build-release/$d" "$work/second run/out/$d" || true
  done
  exit 1
fi
echo "release: a second run elsewhere gives the same SHA256SUMS"
echo "release: $(($(date +%s) - start)) s"
