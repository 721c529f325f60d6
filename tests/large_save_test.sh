#!/usr/bin/env bash
# A save of more than 2 GiB: /A90000000 writes an image of 0x90000000 bytes, every one of
# them, where a build limited to 32-bit file offsets stops at 2 GiB - 1 with a write
# error. The file takes 2.3 GiB in the temporary folder for a few seconds, so the test
# runs only when ROMWELD_LARGE_TESTS=1 and the room is there; otherwise it skips (77).
#
#   ROMWELD_LARGE_TESTS=1 large_save_test.sh ROMWELD
set -u
. "$(dirname "$0")/checks.sh"
romweld=$(realpath "$1")
size=$((0x90000000))
if [ "${ROMWELD_LARGE_TESTS:-0}" != 1 ]; then
  echo "skipped: set ROMWELD_LARGE_TESTS=1 to write a file of 2.3 GiB"
  exit 77
fi
scratch_folder work
free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt $((size / 1024 + 262144)) ]; then
  echo "skipped: $((free_kib / 1024)) MiB free in $work, 2.6 GiB needed"
  exit 77
fi

cd "$work" || exit 1
printf 'rom.bin 10\n' >list.txt
printf 'ABCD' >rom.bin
code=0
"$romweld" list.txt OUT.BIN /A90000000 >console 2>stderr || code=$?
# Every address past the image reads as the fill byte, and the first such read says so.
# (The banner above these lines is the end-to-end cases' to check.)
cat >expected <<'END'
  Memory size : 262144k
Load : ROM.BIN (Binary data) offset:10
000010-000013 (4 bytes)
Save : OUT.BIN (Binary data)  000000-8FFFFFFF (-1879048192 bytes)

Err:Out of memory.

END
[ "$code" -eq 0 ] || fail "exit code $code"
sed 1d console | diff -u expected - || fail "the console differs"
[ -s stderr ] && fail "wrote to standard error: $(cat stderr)"
got=$(stat -c %s OUT.BIN 2>/dev/null || echo none)
[ "$got" = "$size" ] || fail "OUT.BIN has $got bytes, not $size"
if [ "$got" = "$size" ]; then
  # 16 fill bytes, the 4 loaded, and fill up to the end.
  { head -c 16 /dev/zero | tr '\0' '\377'
    printf 'ABCD'
    head -c $((size - 20)) /dev/zero | tr '\0' '\377'
  } | cmp - OUT.BIN || fail "OUT.BIN holds other bytes"
fi
rm -f OUT.BIN
finish "a save of $size bytes written whole"
