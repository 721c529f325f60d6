#!/usr/bin/env bash
# Unpacks the Windows zip as a user would and checks what it holds: the program,
# stripped, the licence and the third-party notices as the sources have them, the README,
# the manual as text and the examples git tracks, nothing else; the entries sorted, with
# the MS-DOS times of SOURCE_DATE_EPOCH (by default the last commit's time) in UTC, and
# the program's PE time stamp the same. Then runs the unpacked program under wine on
# every example job and the Linux program on the same job, and compares the exit codes,
# the consoles (the Windows one without its carriage returns) and the files written,
# byte for byte.
#
#   zip_test.sh ZIP LINUX_PROGRAM WINE SOURCE_DIR
set -u
. "$(dirname "$0")/../checks.sh"
zip=$(realpath "$1")
linux=$(realpath "$2")
wine=$3
source=$(realpath "$4")
scratch_folder

(cd "$scratch" && cmake -E tar xf "$zip") || {
  echo "FAIL cannot unpack $zip"
  exit 1
}
top=$(find "$scratch" -mindepth 1 -maxdepth 1 -type d)
[ "$(echo "$top" | wc -l)" -eq 1 ] || fail "the zip does not hold one folder: $top"
[ "$(basename "$top")" = "$(basename "$zip" .zip)" ] || fail "the zip's folder is $(basename "$top")"

for f in romweld.exe README.md romweld.txt LICENSE.txt THIRD-PARTY-NOTICES.txt; do
  [ -s "$top/$f" ] || fail "the zip lacks $f"
done
# The licence and the notices: the texts of the sources, with Windows line ends.
for pair in LICENSE.txt:LICENSE THIRD-PARTY-NOTICES.txt:cmake/packaging/windows-notices.txt; do
  [ -s "$top/${pair%%:*}" ] || continue
  tr -d '\r' <"$top/${pair%%:*}" | cmp -s - "$source/${pair#*:}" ||
    fail "${pair%%:*} in the zip is not ${pair#*:} of the sources"
  grep -qv $'\r$' "$top/${pair%%:*}" && fail "a line of ${pair%%:*} does not end with CR LF"
done
grep -q 'winpthreads' "$top/THIRD-PARTY-NOTICES.txt" || fail "the notices name no winpthreads"
# Stripped: no symbols and no debugging sections.
if x86_64-w64-mingw32-objdump -h "$top/romweld.exe" | grep -q '\.debug'; then
  fail "romweld.exe in the zip carries debugging sections"
fi
[ -z "$(x86_64-w64-mingw32-nm "$top/romweld.exe" 2>/dev/null)" ] ||
  fail "romweld.exe in the zip carries symbols"

# The entries, as the zip's central directory gives them, against the files git tracks.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct)}
git -C "$source" -c core.quotepath=off ls-files -- examples | grep -v '\(^\|/\)\.git[^/]*$' |
  sed "s|^|$(basename "$top")/|" >"$scratch/tracked"
python3 - "$zip" "$epoch" "$(basename "$top")" "$scratch/tracked" "$top/romweld.exe" <<'PY' ||
import struct, sys, time, zipfile
path, epoch, top, tracked, exe = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
problems = []
entries = zipfile.ZipFile(path).infolist()
names = [e.filename for e in entries]
if names != sorted(names):
    problems.append("the entries are not sorted: " + " ".join(names))
expected = set(open(tracked).read().split("\n")) - {""}
expected |= {top + "/" + f for f in
             ("LICENSE.txt", "README.md", "THIRD-PARTY-NOTICES.txt", "romweld.exe", "romweld.txt")}
# Folders may have entries of their own; the files must be the expected ones.
files = {e.filename for e in entries if not e.is_dir()}
for extra in sorted(files - expected):
    problems.append("the zip holds " + extra + ", which is no tracked example nor part of the program")
for missing in sorted(expected - files):
    problems.append("the zip lacks " + missing)
# MS-DOS times count in steps of two seconds.
utc = time.gmtime(epoch - epoch % 2)[:6]
late = [e for e in entries if e.date_time != utc]
if late:
    problems.append("%d entries have other times than %s (SOURCE_DATE_EPOCH %d in UTC), as %s: %s" %
                    (len(late), utc, epoch, late[0].filename, late[0].date_time))
for e in entries:
    mode = e.external_attr >> 16
    want = 0o040755 if e.is_dir() else 0o100755 if e.filename.endswith(".exe") else 0o100644
    if mode != want:
        problems.append("%s has the mode %o, not %o" % (e.filename, mode, want))
with open(exe, "rb") as f:
    head = f.read(4096)
pe = struct.unpack_from("<I", head, 0x3C)[0]
stamp = struct.unpack_from("<I", head, pe + 8)[0]
if stamp != epoch:
    problems.append("romweld.exe has the PE time stamp %d, not SOURCE_DATE_EPOCH %d" % (stamp, epoch))
for p in problems:
    print("FAIL " + p)
if not problems:
    print("ok   %d entries, sorted, tracked files only, %s UTC, modes 644/755, PE time stamp %d" %
          (len(names), time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(epoch)), epoch))
sys.exit(1 if problems else 0)
PY
  failures=$((failures + 1))
grep -q '^## Install' "$top/README.md" || fail "README.md in the zip has no Install section"
# The manual as plain text: its sections, the Japanese messages in UTF-8, no groff
# formatting left, and Windows line ends.
if [ -s "$top/romweld.txt" ]; then
  manual=$(tr -d '\r' <"$top/romweld.txt")
  for heading in NAME SYNOPSIS DESCRIPTION; do
    grep -qx "$heading" <<<"$manual" || fail "romweld.txt lacks the heading $heading"
  done
  grep -qF 'Err:ﾒﾓﾘｰが足りません｡' <<<"$manual" || fail "romweld.txt lacks a Japanese message in UTF-8"
  grep -qx '   Windows' <<<"$manual" || fail "romweld.txt has no section on Windows"
  grep -q $'\b\|\x1b' "$top/romweld.txt" && fail "romweld.txt holds overstrikes or escapes"
  grep -qv $'\r$' "$top/romweld.txt" && fail "a line of romweld.txt does not end with CR LF"
fi
for job in firmware mixed rom16 eeprom checksum bootapp; do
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
run_job mixed mixed.hex mixed.lst mixed.hex /B08000000
run_job rom16 rom16.bin rom16.lst rom16.bin /X
run_job eeprom eeprom.bin eeprom.lst eeprom.bin /A8000 /F00
run_job checksum sensor.bin sensor.lst sensor.bin /SUM
run_job bootapp flash.hex flash.lst flash.hex /F00 /A4000
run_job bootapp flash.bin flash.lst flash.bin /F00 /A4000

finish
