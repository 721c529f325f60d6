#!/usr/bin/env bash
# Runs the same jobs with the program of this machine's build and with a second build of
# it (another system's, run under an emulator or wine, or another architecture's) and
# compares, job by job, the exit code, the console and every file the job leaves behind,
# byte for byte.
#
#   same_output.sh [--crlf] PROGRAM OTHER_PROGRAM [RUNNER [ARGS...]]
#
# RUNNER, when given, starts the second program (qemu-arm, wine). With --crlf the second
# program is a Windows one: every line of its console must end with CR LF, and the
# carriage returns are left out of the comparison, and the English texts that name how
# the help is typed are compared in their Windows form (windows/english_texts.sed).
set -euo pipefail
. "$(dirname "$0")/checks.sh"
crlf=0
if [ "${1:-}" = --crlf ]; then
  crlf=1
  shift
fi
english_texts=$(realpath "$(dirname "$0")/windows/english_texts.sed")
reference=$(realpath "$1")
other=$(realpath "$2")
shift 2
runner=("$@")

scratch_folder work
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
# A file of 4 GiB and one byte (made apart for each run, as a copy would read it all),
# and a file found whatever its case in a folder that takes several reads to list.
printf 'huge.bin 0\n' >huge.txt
# The folder stands beside the jobs' folders, which are copies.
mkdir "$work/Many"
for i in $(seq -w 300); do : >"$work/Many/entry-$i-$(printf '%0180d' 0)"; done
printf '\x5a\xa5' >"$work/Many/Last.Bin"
printf '../many/last.bin 10\n' >many.txt

# Thousands of records of 32 bytes in each text form, which the readers take in runs:
# written by the first program, read by both.
# Their names differ from every output's in any case: a Windows program sees no case.
(LC_ALL=C "$reference" seq.txt records.hex >/dev/null &&
  LC_ALL=C "$reference" seq.txt records.mot >/dev/null)
printf 'records.hex 0\n' >fromhex.txt
printf 'records.mot 100\n' >frommot.txt

jobs=(
  "fromhex.txt FROMHEX.MOT"
  "frommot.txt FROMMOT.HEX"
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
  "huge.txt OUT.BIN"
  "many.txt OUT.HEX"
  "small.txt"
  "small.txt OUT.HEX /Q"
  "/?"
)

n=0
for job in "${jobs[@]}"; do
  n=$((n + 1))
  read -r -a args <<<"$job"
  for side in first second; do
    rm -rf "$work/$side"
    cp -r "$inputs" "$work/$side"
    truncate -s 4294967297 "$work/$side/huge.bin"
    set +e
    # Under the C locale both write the English texts: the Linux program as C asks,
    # and the Windows one as wine gives it English for its interface language.
    if [ "$side" = first ]; then
      (cd "$work/$side" &&
        LC_ALL=C "$reference" "${args[@]}" >"$work/$side.console" 2>"$work/$side.stderr")
    else
      (cd "$work/$side" && LC_ALL=C "${runner[@]}" "$other" "${args[@]}" \
        >"$work/$side.console" 2>"$work/$side.stderr")
    fi
    echo $? >"$work/$side.code"
    set -e
  done
  problems=()
  # The huge input is left out of the comparison of files, which would read it whole.
  for side in first second; do
    [ "$(stat -c %s "$work/$side/huge.bin")" = 4294967297 ] || problems+=("huge.bin changed ($side)")
    rm -f "$work/$side/huge.bin"
  done
  cmp -s "$work/first.code" "$work/second.code" ||
    problems+=("exit code $(cat "$work/first.code"), and $(cat "$work/second.code") from the second")
  if [ $crlf -eq 1 ]; then
    tr -d '\r' <"$work/second.console" >"$work/second.console-lf"
    # Every line of the Windows console ends with CR LF, and nothing else has a CR.
    if [ -s "$work/second.console" ] && grep -qv $'\r$' "$work/second.console"; then
      problems+=("a Windows console line does not end with CR LF")
    fi
  else
    cp "$work/second.console" "$work/second.console-lf"
    [ -s "$work/second.stderr" ] && problems+=("the second program wrote to standard error")
  fi
  if [ $crlf -eq 1 ]; then
    LC_ALL=C sed -i -f "$english_texts" "$work/first.console"
  fi
  cmp -s "$work/first.console" "$work/second.console-lf" || problems+=("the consoles differ")
  [ -s "$work/first.stderr" ] && problems+=("the program wrote to standard error")
  files_1=$(cd "$work/first" && find . -type f | sort)
  files_2=$(cd "$work/second" && find . -type f | sort)
  [ "$files_1" = "$files_2" ] || problems+=("different files: [$files_1] and [$files_2]")
  for f in $files_1; do
    [ -f "$work/second/$f" ] || continue
    cmp -s "$work/first/$f" "$work/second/$f" || problems+=("$f differs")
  done
  if [ ${#problems[@]} -eq 0 ]; then
    echo "same   $n: romweld $job (exit $(cat "$work/first.code"))"
  else
    fail "$n: romweld $job gives other results on the second program:"
    for p in "${problems[@]}"; do echo "         $p"; done
    diff <(xxd "$work/first.console") <(xxd "$work/second.console-lf") | head -20 || true
  fi
done
finish "the ${#jobs[@]} jobs give the same results"
