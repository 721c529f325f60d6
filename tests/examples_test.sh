#!/usr/bin/env bash
# Runs every job of examples/ as a user would, in a scratch copy of its folder, and
# checks the exit code, the whole console (diff) and the output file (cmp) against the
# copies kept in the job's expected/ folder, and that no job writes over one of the files
# its list names. Each expected console must also be shown, word for word, in the manual
# page (docs/romweld.1 of a source tree, romweld.1 of a tarball or an unpacked package's
# documents), so the walk-through there cannot drift from the program.
#
# usage: examples_test.sh ROMWELD SOURCE_DIR
set -u
. "$(dirname "$0")/checks.sh"
# The C locale, so that no console depends on the machine's settings.
export LC_ALL=C
romweld=$(realpath "$1")
source_dir=$(realpath "$2")
scratch_folder
manual_page=
for page in "$source_dir/docs/romweld.1" "$source_dir/romweld.1"; do
  [ -f "$page" ] && { manual_page=$page; break; }
done
[ -n "$manual_page" ] || { echo "FAIL $source_dir holds no manual page romweld.1"; exit 1; }
# The manual's text lines as they read: the escapes of its console blocks undone.
manual=$(grep -v '^[.'"'"']' "$manual_page" |
  sed -e 's/\\-/-/g' -e 's/\\(aq/'"'"'/g' -e 's/\\e/\\/g' -e 's/\\&//g' -e 's/\\f[BIRP]//g')


# run_job FOLDER CONSOLE EXIT OUTPUT ARGS...
#   CONSOLE: file in FOLDER/expected/ holding the console; EXIT: the exit code wanted;
#   OUTPUT: the file the run writes, compared with FOLDER/expected/OUTPUT, or, when EXIT
#   is not 0, a file that must not exist afterwards.
run_job() {
  local folder=$1 console=$2 want_exit=$3 output=$4
  shift 4
  local expected="$source_dir/examples/$folder/expected"
  local work="$scratch/$folder-$console"
  cp -r "$source_dir/examples/$folder" "$work"
  rm -rf "$work/expected" "$work/$output"
  local failures_before=$failures got_exit=0
  # A job whose list comes through standard input has its lines in $job_input.
  (cd "$work" && printf '%s' "${job_input:-}" | "$romweld" "$@" >"$scratch/stdout" 2>"$scratch/stderr") ||
    got_exit=$?
  [ "$got_exit" -eq "$want_exit" ] || fail "$folder $*: exit code $got_exit, wanted $want_exit"
  diff -u "$expected/$console" "$scratch/stdout" || fail "$folder $*: console differs"
  [ -s "$scratch/stderr" ] && fail "$folder $*: wrote to standard error: $(cat "$scratch/stderr")"
  if [ "$want_exit" -eq 0 ]; then
    if [ -f "$work/$output" ]; then
      cmp "$expected/$output" "$work/$output" || fail "$folder $*: $output differs"
    else
      fail "$folder $*: $output was not written"
    fi
  elif [ -e "$work/$output" ]; then
    fail "$folder $*: $output was written by a failed run"
  fi
  [[ "$manual" == *"$(cat "$expected/$console")"* ]] ||
    fail "$folder $*: $(basename "$manual_page") does not show the console of expected/$console"
  # The output is none of the job's inputs, in any case (names are found in any case).
  local input
  local list="$work/$1"
  if [ ! -f "$list" ]; then
    list=$scratch/list-from-input
    printf '%s' "${job_input:-}" >"$list"
  fi
  for input in $(sed -e 's/^[[:space:]]*//' -e '/^;/d' -e 's/[[:space:]].*//' "$list" | tr -d '\r'); do
    [ "${input,,}" = "${output,,}" ] && fail "$folder $*: the output $output is one of the list's inputs"
  done
  [ "$failures" -eq "$failures_before" ] && echo "ok   $folder: romweld $*"
}

run_job firmware console.txt 0 firmware.bin firmware.lst firmware.bin
run_job mixed console.txt 0 mixed.hex mixed.lst mixed.hex /B08000000
run_job rom16 console.txt 0 rom16.bin rom16.lst rom16.bin /X
run_job eeprom console.txt 0 eeprom.bin eeprom.lst eeprom.bin /A8000 /F00
run_job checksum console.txt 0 sensor.bin sensor.lst sensor.bin /SUM
run_job checksum console-without-sum.txt 3 sensor.bin sensor.lst sensor.bin
run_job bootapp console-hex.txt 0 flash.hex flash.lst flash.hex /F00 /A4000
run_job bootapp console.txt 0 flash.bin flash.lst flash.bin /F00 /A4000
# One file converted, its list of one line given on standard input, as the README shows
# for a POSIX shell (a Windows program, run through wine, has no /dev/stdin: there the
# list is a file, which the jobs above show).
if [ "$(basename "$romweld")" != romweld_under_wine.sh ]; then
  job_input=$'app.hex 0\n' run_job onefile console.txt 0 app.bin /dev/stdin app.bin
fi

# The README's first command runs the firmware job from inside examples/firmware.
grep -qF '(cd examples/firmware && ../../build/romweld firmware.lst firmware.bin)' \
  "$source_dir/README.md" || fail "README.md lacks the command that runs the firmware job"

# Each console the README shows (a block that begins with the banner, or one run after
# each "$ romweld" line) is the expected console of a job, word for word.
if [ -f "$source_dir/README.md" ]; then
  mkdir "$scratch/readme"
  awk -v dir="$scratch/readme" '
    /^```/ {
      if (open) { open = 0; inside = 0 } else { open = 1; inside = ($0 == "```"); fresh = 1; out = "" }
      next
    }
    !inside { next }
    /^\$ romweld / { n++; out = dir "/" n; printf "" >out; fresh = 0; next }
    fresh && /^ROMWELD Version / { n++; out = dir "/" n; fresh = 0 }
    { fresh = 0 }
    out != "" { print >>out }
  ' "$source_dir/README.md"
  shown=0
  for run in "$scratch/readme"/*; do
    [ -s "$run" ] || continue
    shown=$((shown + 1))
    match=0
    for console in "$source_dir"/examples/*/expected/console*.txt; do
      cmp -s "$run" "$console" && match=1
    done
    [ "$match" -eq 1 ] || fail "README.md shows a console that no job of examples/ gives:
$(cat "$run")"
  done
  [ "$shown" -gt 0 ] || fail "README.md shows no console of a job"
fi

finish
