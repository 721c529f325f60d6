#!/usr/bin/env bash
# The documents of the downloads that dist/release.sh made into OUTDIR, as a user without
# man meets them: every static tarball and the Windows zip carry the manual as plain text,
# romweld.txt (UTF-8, no groff formatting left, the Japanese messages readable; the
# tarball's with LF line ends and the same text that groff gives for its romweld.1, the
# zip's with CR LF); their examples/ hold the example files that git tracks in
# SOURCE_DIR and nothing else; and the README's commands that run an example from a
# static tarball run as written on the unpacked tarball of this machine.
#
# usage: downloads_test.sh OUTDIR SOURCE_DIR
set -u
. "$(dirname "$0")/checks.sh"
out=$(realpath "$1")
source_dir=$(realpath "$2")
scratch_folder

git -C "$source_dir" -c core.quotepath=off ls-files -- examples | grep -v '\(^\|/\)\.git[^/]*$' |
  sort >"$scratch/examples-want.txt"
[ -s "$scratch/examples-want.txt" ] || { echo "FAIL git tracks no examples in $source_dir"; exit 1; }

# check_text NAME FILE ENDS: the plain-text manual FILE of download NAME, ENDS lf or crlf.
check_text() {
  local name=$1 file=$2 ends=$3 text
  [ -s "$file" ] || { fail "$name lacks romweld.txt"; return; }
  text=$(tr -d '\r' <"$file")
  local heading
  for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" DIAGNOSTICS EXAMPLES; do
    grep -qx "$heading" <<<"$text" || fail "$name: romweld.txt lacks the heading $heading"
  done
  grep -qF 'Err:ﾒﾓﾘｰが足りません｡' <<<"$text" || fail "$name: romweld.txt lacks a Japanese message in UTF-8"
  grep -q $'\b\|\x1b' "$file" && fail "$name: romweld.txt holds overstrikes or escapes"
  # A word split across two lines could not be found with grep: no hyphen of groff's
  # (U+2010), and lines left-aligned, with no blanks widened to fill them (the first
  # paragraph of DESCRIPTION has two blanks only after a full stop).
  grep -q $'\u2010' <<<"$text" && fail "$name: romweld.txt hyphenates words (U+2010)"
  sed -n '/^DESCRIPTION$/,/^$/p' <<<"$text" | sed -e 1d -e 's/^ *//' | grep -q '[^.]  \+[^ ]' &&
    fail "$name: romweld.txt is justified, not left-aligned"
  if [ "$ends" = lf ]; then
    grep -q $'\r' "$file" && fail "$name: romweld.txt has CR LF line ends, not LF"
  else
    grep -qv $'\r$' "$file" && fail "$name: a line of romweld.txt does not end with CR LF"
  fi
}

# check_examples NAME FOLDER: FOLDER/examples holds the tracked example files only.
check_examples() {
  (cd "$2" && find examples -type f | sort) >"$scratch/examples-got.txt"
  diff -u "$scratch/examples-want.txt" "$scratch/examples-got.txt" >"$scratch/examples.diff" ||
    fail "$1: examples/ holds other files than the tracked examples:
$(grep '^[-+][^-+]' "$scratch/examples.diff")"
}

native=$(dpkg --print-architecture)
tarballs=0
ran_commands=0
for tarball in "$out"/romweld-*-linux-*.tar.gz; do
  [ -f "$tarball" ] || continue
  tarballs=$((tarballs + 1))
  name=$(basename "$tarball" .tar.gz)
  mkdir "$scratch/$name"
  tar -xzf "$tarball" -C "$scratch/$name" || { fail "cannot unpack $name.tar.gz"; continue; }
  top=$scratch/$name/$name
  failures_before=$failures
  check_text "$name.tar.gz" "$top/romweld.txt" lf
  # The text groff gives for the tarball's own page, left-aligned and unhyphenated: made
  # from it, not from another.
  if [ -s "$top/romweld.txt" ]; then
    printf '.ad l\n' |
      LC_ALL=C.UTF-8 groff -k -Kutf8 -man -Tutf8 -rHY=0 -P-c -P-b -P-o -P-u - "$top/romweld.1" 2>/dev/null |
      cmp -s - "$top/romweld.txt" || fail "$name.tar.gz: romweld.txt is not its romweld.1 as groff renders it"
  fi
  check_examples "$name.tar.gz" "$top"
  if [ "$name" = "${name%-linux-*}-linux-$native" ]; then
    bash "$source_dir/tests/doc_examples.sh" tarball "$top" "$top/README.md" ||
      fail "$name.tar.gz: the README's commands for a tarball fail"
    ran_commands=1
  fi
  [ "$failures" -eq "$failures_before" ] && echo "ok   $name.tar.gz: romweld.txt, examples"
done
[ "$tarballs" -gt 0 ] || fail "$out holds no static tarball"
[ "$ran_commands" -eq 1 ] || fail "$out holds no tarball for $native to run the README's commands on"

zip=$(ls "$out"/romweld-*-win64.zip 2>/dev/null | head -n 1)
if [ -n "$zip" ]; then
  name=$(basename "$zip" .zip)
  mkdir "$scratch/zip"
  (cd "$scratch/zip" && cmake -E tar xf "$zip") || fail "cannot unpack $name.zip"
  failures_before=$failures
  check_text "$name.zip" "$scratch/zip/$name/romweld.txt" crlf
  grep -q '^   Windows' <(tr -d '\r' <"$scratch/zip/$name/romweld.txt" 2>/dev/null) ||
    fail "$name.zip: romweld.txt has no section on Windows"
  check_examples "$name.zip" "$scratch/zip/$name"
  [ "$failures" -eq "$failures_before" ] && echo "ok   $name.zip: romweld.txt, examples"
else
  fail "$out holds no Windows zip"
fi

finish
