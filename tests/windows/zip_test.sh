#!/usr/bin/env bash
# Unpacks the Windows zip as a user would and checks what it holds: the program, the
# README, the manual as text and the examples with their lists. Then runs the unpacked
# program under wine on every example job and the Linux program on the same job, and
# compares the exit codes, the consoles (the Windows one without its carriage returns)
# and the files written, byte for byte.
#
#   zip_test.sh ZIP LINUX_PROGRAM WINE
set -u
zip=$(realpath "$1")
linux=$(realpath "$2")
wine=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

(cd "$scratch" && cmake -E tar xf "$zip") || {
  echo "FAIL cannot unpack $zip"
  exit 1
}
top=$(find "$scratch" -mindepth 1 -maxdepth 1 -type d)
[ "$(echo "$top" | wc -l)" -eq 1 ] || fail "the zip does not hold one folder: $top"
[ "$(basename "$top")" = "$(basename "$zip" .zip)" ] || fail "the zip's folder is $(basename "$top")"

for f in romweld.exe README.md romweld.txt; do
  [ -s "$top/$f" ] || fail "the zip lacks $f"
done
grep -q '^## Windows' "$top/README.md" || fail "README.md in the zip has no Windows section"
# The manual as plain text: its sections, the Japanese messages in UTF-8, no groff
# formatting left, and Windows line ends.
if [ -s "$top/romweld.txt" ]; then
  manual=$(tr -d '\r' <"$top/romweld.txt")
  for heading in NAME SYNOPSIS DESCRIPTION; do
    grep -qx "$heading" <<<"$manual" || fail "romweld.txt lacks the heading $heading"
  done
  grep -qF 'Err:ﾒﾓﾘｰが足りません｡' <<<"$manual" || fail "romweld.txt lacks a Japanese message in UTF-8"
  grep -q $'\b\|\x1b' "$top/romweld.txt" && fail "romweld.txt holds overstrikes or escapes"
  grep -qv $'\r$' "$top/romweld.txt" && fail "a line of romweld.txt does not end with CR LF"
fi
for job in firmware mixed rom16 eeprom checksum; do
  ls "$top/examples/$job/"*.lst >/dev/null 2>&1 || fail "the zip lacks the list of examples/$job"
done

# run_job FOLDER OUTPUT ARGS...
run_job() {
  local folder=$1 output=$2
  shift 2
  local failures_before=$failures side
  for side in linux windows; do
    rm -rf "$scratch/$side"
    cp -r "$top/examples/$folder" "$scratch/$side"
    rm -rf "$scratch/$side/expected" "$scratch/$side/$output"
    if [ $side = linux ]; then
      (cd "$scratch/$side" && LC_ALL=C "$linux" "$@" >"$scratch/$side.console" 2>&1)
    else
      (cd "$scratch/$side" && "$wine" "$top/romweld.exe" "$@" >"$scratch/$side.console" 2>&1)
    fi
    echo $? >"$scratch/$side.code"
  done
  cmp -s "$scratch/linux.code" "$scratch/windows.code" ||
    fail "$folder $*: exit code $(cat "$scratch/linux.code") on Linux, $(cat "$scratch/windows.code") on Windows"
  diff <(cat "$scratch/linux.console") <(tr -d '\r' <"$scratch/windows.console") ||
    fail "$folder $*: the consoles differ"
  [ -f "$scratch/windows/$output" ] || fail "$folder $*: the Windows program wrote no $output"
  cmp "$scratch/linux/$output" "$scratch/windows/$output" || fail "$folder $*: $output differs"
  [ "$failures" -eq "$failures_before" ] && echo "ok   $folder: romweld $*"
}

run_job firmware firmware.bin firmware.lst firmware.bin
run_job mixed mixed.hex mixed.lst mixed.hex
run_job rom16 rom16.bin rom16.lst rom16.bin /X
run_job eeprom eeprom.bin eeprom.lst eeprom.bin /A8000 /F00
run_job checksum sensor.bin sensor.lst sensor.bin /SUM

[ "$failures" -eq 0 ]
