#!/usr/bin/env bash
# Runs the same jobs with the Linux program and with the Windows program (under wine)
# and compares, job by job, the exit code, the console (the Windows console ends its
# lines with CR LF, so carriage returns are left out of that comparison) and every
# file the job leaves behind, byte for byte.
#
#   same_output.sh LINUX_PROGRAM WINDOWS_PROGRAM WINE
set -euo pipefail
linux=$(realpath "$1")
windows=$(realpath "$2")
wine=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
inputs=$work/inputs
mkdir -p "$inputs"
cd "$inputs"

# Every byte value, CR, LF and Ctrl-Z among them, over more than 64 KiB.
one_round=""
for i in $(seq 0 255); do one_round+=$(printf '\\x%02x' "$i"); done
for _ in $(seq 300); do printf '%b' "$one_round"; done >seq.bin
printf 'AB\r\n\x1aCD\n' >tail.bin
# Intel HEX with LF lines and a linear address record; S-records with CR LF lines.
printf ':0400000001020304F2\n:020000040001F9\n:03100000AABBCCBC\n:00000001FF\n' >boot.hex
printf 'S00600004844521B\r\nS1070100DEADBEEFBF\r\nS2060200001122C4\r\nS9030000FC\r\n' >app.mot
# The second record's checksum is wrong.
printf ':0400000001020304F2\n:02001000111100\n:00000001FF\n' >badsum.hex

# A list with CR LF lines, names in other cases, comments, kind words and a Ctrl-Z
# after which nothing counts.
printf 'boot.hex 0 ; the boot block\r\nAPP.MOT 8000\r\nSeq.Bin 20000 bin\r\ntail.bin 1FFFE\r\n\x1amissing.bin 0\r\n' >all.txt
printf 'seq.bin 0\n' >seq.txt
printf 'boot.hex 0\napp.mot 0\n' >small.txt
printf 'badsum.hex 0\n' >badsum.txt
printf 'boot.hex 0\nnothere.hex 100\n' >missing.txt

jobs=(
  "all.txt OUT.HEX"
  "all.txt OUT.MOT /X"
  "all.txt out.bin /F00"
  "seq.txt SEQ.HEX"
  "small.txt OUT.S19"
  "small.txt OUT.S28 /FA5"
  "small.txt OUT.S37 /X"
  "small.txt FIXED.BIN /A8000 /F00"
  "badsum.txt SUM.HEX /SUM"
  "badsum.txt SUM.HEX"
  "missing.txt OUT.HEX"
  "small.txt"
  "small.txt OUT.HEX /Q"
  "/?"
)

failed=0
n=0
for job in "${jobs[@]}"; do
  n=$((n + 1))
  read -r -a args <<<"$job"
  for side in linux windows; do
    rm -rf "$work/$side"
    cp -r "$inputs" "$work/$side"
    set +e
    if [ "$side" = linux ]; then
      # The C locale gives the Shift_JIS texts, which the Windows side writes to a pipe.
      (cd "$work/$side" && LC_ALL=C "$linux" "${args[@]}" >"$work/$side.console" 2>"$work/$side.stderr")
    else
      (cd "$work/$side" && "$wine" "$windows" "${args[@]}" >"$work/$side.console" 2>"$work/$side.stderr")
    fi
    echo $? >"$work/$side.code"
    set -e
  done
  problems=()
  cmp -s "$work/linux.code" "$work/windows.code" ||
    problems+=("exit code $(cat "$work/linux.code") on Linux, $(cat "$work/windows.code") on Windows")
  tr -d '\r' <"$work/windows.console" >"$work/windows.console-lf"
  cmp -s "$work/linux.console" "$work/windows.console-lf" || problems+=("the consoles differ")
  # Every line of the Windows console ends with CR LF, and nothing else has a CR.
  if [ -s "$work/windows.console" ] && grep -qv $'\r$' "$work/windows.console"; then
    problems+=("a Windows console line does not end with CR LF")
  fi
  [ -s "$work/linux.stderr" ] && problems+=("the Linux program wrote to standard error")
  files_l=$(cd "$work/linux" && find . -type f | sort)
  files_w=$(cd "$work/windows" && find . -type f | sort)
  [ "$files_l" = "$files_w" ] || problems+=("different files: [$files_l] and [$files_w]")
  for f in $files_l; do
    [ -f "$work/windows/$f" ] || continue
    cmp -s "$work/linux/$f" "$work/windows/$f" || problems+=("$f differs")
  done
  if [ ${#problems[@]} -eq 0 ]; then
    echo "same   $n: romweld $job (exit $(cat "$work/linux.code"))"
  else
    failed=1
    echo "DIFFER $n: romweld $job"
    for p in "${problems[@]}"; do echo "         $p"; done
    diff <(xxd "$work/linux.console") <(xxd "$work/windows.console-lf") | head -20 || true
  fi
done
exit $failed
