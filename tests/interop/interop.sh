#!/usr/bin/env bash
# romweld against the tools users already have: srec_cat (Debian package srecord) and
# objcopy (binutils).
#
# usage: interop.sh ROMWELD [GROUP...]
#   from-srec-cat  files written by srec_cat load into romweld to exactly their image
#   from-objcopy   files written by objcopy load into romweld to exactly their image
#   to-tools       romweld's .HEX, .MOT, .S19, .S28 and .S37 read back by both tools,
#                  without a warning (but srec_cat's about the S0 header that romweld
#                  never writes), to exactly the image
#   merge          lists of all three kinds at different offsets give the bytes of
#                  srec_cat's own merge with -offset and -fill
#   refused        what a tool writes that romweld must refuse
#   base           under /B, romweld's text outputs read back by both tools at the same
#                  absolute addresses, and equal to srec_cat's own where it cuts alike
# Without a group every group runs. Images are made at test time from fixed seeds by
# gen_image.py; every case runs in a folder of its own and stops at its first fault.
#
# The option strings of the tables and the -crop ranges are split into words on purpose.
# shellcheck disable=SC2046,SC2086
set -euo pipefail
shopt -s inherit_errexit
# The same console and the same tool messages whatever the machine's locale.
export LC_ALL=C
. "$(dirname "$0")/../checks.sh"

[ $# -ge 1 ] || { echo "usage: $0 ROMWELD [GROUP...]" >&2; exit 2; }
ROMWELD=$(realpath "$1")
shift
HERE=$(cd "$(dirname "$0")" && pwd)
GROUPS_TO_RUN=("$@")
[ ${#GROUPS_TO_RUN[@]} -gt 0 ] || GROUPS_TO_RUN=(from-srec-cat from-objcopy to-tools merge refused base)

for tool in srec_cat objcopy python3 cmp dd; do
  command -v "$tool" >/dev/null ||
    { echo "interop: $tool is missing (see .ci/packages/test.txt)"; exit 1; }
done
[ -x "$ROMWELD" ] || { echo "interop: $ROMWELD is not a program"; exit 1; }

scratch_folder WORK
IMAGES=$WORK/images
mkdir "$IMAGES"

# The images, by name: seed, shape and fill byte (hex). The fill byte is what the gaps
# between the covered ranges hold, so romweld runs on that image with /F of it.
declare -A IMAGE_DEF=(
  [dense]="11 dense FF"
  [sparse]="12 sparse FF"
  [sparse00]="13 sparse 00"
  [low]="14 low FF"
  [low00]="15 low 00"
  [mid]="16 mid FF"
  [mid5A]="17 mid 5A"
  [block]="18 block:1F00D:2345 FF"
  [block64k]="19 block:C000:9000 FF"
  [block0]="20 block:0:E000 FF"
)

# ---------------------------------------------------------------------------- helpers

# stop TEXT...: ends the case that runs as failed, for the reason TEXT.
CASE=
stop() {
  echo "$*" >"$WORK/$CASE.why"
  exit 1
}

# image NAME: makes the image once and gives the path prefix of its files.
image() {
  local def=${IMAGE_DEF[$1]:?unknown image $1}
  if [ ! -e "$IMAGES/$1.img" ]; then
    python3 "$HERE/gen_image.py" "$IMAGES/$1" $def
  fi
  echo "$IMAGES/$1"
}
fill_of() { local def; read -r -a def <<<"${IMAGE_DEF[$1]}"; echo "${def[2]}"; }
span_of() { cat "$(image "$1").span"; }  # FIRST LAST BYTES, the first two in hex
crop_of() { cat "$(image "$1").crop"; }

# slice FILE FIRST LAST OUT: the bytes FIRST..LAST (hex, inclusive) of FILE.
slice() {
  dd if="$1" of="$4" bs=64K iflag=skip_bytes,count_bytes status=none \
    skip=$((0x$2)) count=$((0x$3 - 0x$2 + 1))
}

# quiet COMMAND...: the command must succeed and write nothing to standard error but
# the lines that match QUIET_ALLOW, if that is set (a Perl pattern).
QUIET_ALLOW=
quiet() {
  local rc=0
  "$@" >tool.out 2>tool.err || rc=$?
  [ $rc -eq 0 ] || stop "'$*' exited with $rc: $(cat tool.err tool.out)"
  if [ -n "$QUIET_ALLOW" ]; then
    grep -vP -- "$QUIET_ALLOW" tool.err >tool.warn || true
  else
    cp tool.err tool.warn
  fi
  [ ! -s tool.warn ] || stop "'$*' warned: $(cat tool.warn)"
}

# oracle COMMAND...: the command must succeed; what it says on standard error about the
# inputs of a merge (a missing start address, for one) does not matter.
oracle() {
  local rc=0
  "$@" >tool.out 2>tool.err || rc=$?
  [ $rc -eq 0 ] || stop "'$*' exited with $rc: $(cat tool.err tool.out)"
}

# romweld ARGS...: runs romweld on LIST.TXT; it must succeed with nothing on stderr.
romweld() {
  local rc=0
  "$ROMWELD" LIST.TXT "$@" >romweld.out 2>romweld.err || rc=$?
  [ $rc -eq 0 ] || stop "romweld LIST.TXT $* exited with $rc; list and console:
$(cat LIST.TXT romweld.out)"
  [ ! -s romweld.err ] || stop "romweld LIST.TXT $* wrote to standard error: $(cat romweld.err)"
}

# same GOT WANT WHAT: the two files must be equal byte for byte.
same() {
  cmp -s "$1" "$2" && return 0
  stop "$3: $1 is not $2:
$(python3 - "$1" "$2" <<'EOF'
import sys
got, want = (open(p, "rb").read() for p in sys.argv[1:3])
print("  sizes 0x%X and 0x%X" % (len(got), len(want)))
diffs = [i for i in range(min(len(got), len(want))) if got[i] != want[i]]
print("  %d bytes differ" % len(diffs))
for i in diffs[:6]:
    print("  at file offset 0x%06X: got %02X, want %02X" % (i, got[i], want[i]))
EOF
)"
}

# records FILE PATTERN...: each Perl pattern must match a line of the file, or, with a
# leading '!', none. Proves that a file holds the kind of records a case is about.
records() {
  local file=$1 p
  shift
  for p in "$@"; do
    if [[ $p == !* ]]; then
      ! grep -qP -- "${p#!}" "$file" || stop "$file has a line matching ${p#!}: $(grep -m1 -P -- "${p#!}" "$file")"
    else
      grep -qP -- "$p" "$file" || stop "$file has no line matching $p"
    fi
  done
}

# read_back OUTPUT FIRST: srec_cat and objcopy each read the text file OUTPUT, whose lowest
# address is FIRST (hexadecimal), back into a binary that must be want.bin. objcopy's
# binary starts at the lowest address the file holds.
read_back() {
  local output=$1 first=$2 form objform
  case $output in
    *.HEX) form=(-intel); objform=ihex ;;
    *) form=(-motorola); objform=srec ;;
  esac
  # srec_cat warns about every S-record file without an S0 header, and romweld writes
  # none: that one warning is allowed, and nothing else.
  [ "$objform" = ihex ] || QUIET_ALLOW="^srec_cat: $output: 1: warning: no header record\$"
  quiet srec_cat "$output" "${form[@]}" -offset "-0x$first" -o srec_cat.bin -binary
  QUIET_ALLOW=
  same srec_cat.bin want.bin "read back by srec_cat"
  quiet objcopy -I "$objform" -O binary "$output" objcopy.bin
  same objcopy.bin want.bin "read back by objcopy"
}

# reported_span IMAGE: romweld's console must give the span line of a file that holds
# exactly the image's ranges.
reported_span() {
  local first last bytes want
  read -r first last bytes < <(span_of "$1")
  want=$(printf '%06X-%06X (%d bytes)' "0x$first" "0x$last" "$bytes")
  grep -qxF "$want" romweld.out || stop "romweld did not report '$want':
$(cat romweld.out)"
}

# load_to_image FILE IMAGE [LIST OFFSET]: romweld loads FILE (kind from its extension) and
# saves it as .BIN twice: the whole image (/A) must be the image, and the covered range
# its slice; the console must report the image's span.
load_to_image() {
  local file=$1 name=$2 offset=${3:-0} prefix first last bytes
  prefix=$(image "$name")
  read -r first last bytes < <(span_of "$name")
  echo "$file $offset" >LIST.TXT
  romweld OUT.BIN /AF0000 "/F$(fill_of "$name")"
  reported_span "$name"
  same OUT.BIN "$prefix.img" "the whole image"
  romweld COVER.BIN "/F$(fill_of "$name")"
  slice "$prefix.img" "$first" "$last" want.bin
  same COVER.BIN want.bin "the covered range $first-$last"
}

# Runs each case in a subshell of its own so that one fault ends that case alone; a
# command that fails in it ends it too.
passed=0
failed_names=()
run_case() {
  CASE=$1
  shift
  mkdir "$WORK/$CASE"
  local rc=0
  set +e
  (
    set -e
    cd "$WORK/$CASE"
    "$@"
  )
  rc=$?
  set -e
  if [ $rc -eq 0 ]; then
    passed=$((passed + 1))
    echo "ok   $CASE"
  else
    fail "$CASE: $(cat "$WORK/$CASE.why" 2>/dev/null || echo "a command failed (exit $rc)")"
    failed_names+=("$CASE")
  fi
}

# each_row FUNCTION TABLE: calls FUNCTION with the '|'-separated fields of every row
# (blanks around the fields dropped; lines starting with '#' are comments).
each_row() {
  local fn=$1 line name
  local -a fields
  while IFS= read -r line; do
    [[ -z ${line// /} || $line == \#* ]] && continue
    IFS='|' read -r -a fields <<<"$line"
    local i
    for i in "${!fields[@]}"; do
      fields[i]=$(echo "${fields[i]}" | sed -e 's/^ *//' -e 's/ *$//')
    done
    name=${fields[0]}
    run_case "$name" "$fn" "${fields[@]:1}"
  done <<<"$2"
}

# ------------------------------------------------------- files written by srec_cat

# name | image | srec_cat output options | file | records the file must (not) hold
FROM_SREC_CAT='
hex_linear_dense        | dense    | -intel                                   | IN.HEX | ^:20 ^:020000040000FA ^:02000004000EEC !^:\S{6}02
hex_linear_16           | sparse00 | -intel -obs 16                           | IN.HEX | ^:10 ^:02000004000EEC
hex_linear_odd_crlf     | sparse   | -intel -obs 27 -crlf                     | IN.HEX | ^:1B \r$ ^:020000040001F9
hex_linear_255          | sparse   | -intel -obs 255                          | IN.HEX | ^:FF
hex_segment_dense       | dense    | -intel -address-length=3                 | IN.HEX | ^:020000020000FC ^:02000002E0001C !^:\S{6}04
hex_segment_32          | sparse   | -intel -address-length=3 -obs 32         | IN.HEX | ^:20 ^:020000021000EC !^:\S{6}04
hex_segment_odd         | sparse00 | -intel -address-length=3 -obs 13         | IN.HEX | ^:0D ^:020000021000EC
hex_16bit               | low      | -intel -address-length=2 -obs 16         | IN.HEX | ^:10 !^:\S{6}0[24]
s19                     | low      | -address-length=2 -obs 16                | IN.S19 | ^S0 ^S113 ^S5 !^S[2378]
s19_odd_header_start    | low00    | -address-length=2 -obs 31 -header romweld-interop -execution-start-address 0x1234 | IN.MOT | ^S0120000726F6D77656C64 ^S122 ^S5 ^S9031234B6
s28_32_dense            | dense    | -address-length=3 -obs 32                | IN.S28 | ^S0 ^S224 ^S5 !^S[1379]
s28_odd_crlf            | sparse   | -address-length=3 -obs 17 -crlf          | IN.S   | ^S215 ^S5 \r$ !^S[13]
s37_7_dense_s6          | dense    | -address-length=4 -obs 7                 | IN.S37 | ^S30C ^S6 !^S[1289]
s37_16                  | sparse00 | -address-length=4 -obs 16                | IN.SR  | ^S315 ^S5 !^S[12]
s37_250                 | sparse   | -address-length=4 -obs 250               | IN.S68 | ^S3FF
mot_mixed_widths        | sparse   | -motorola                                | IN.MOT | ^S1 ^S2 ^S0 ^S5
s37_start_address       | mid      | -address-length=4 -execution-start-address 0x12345678 | IN.MOT | ^S3 ^S70512345678E6
'

from_srec_cat() {  # IMAGE OPTIONS FILE PATTERNS
  local name=$1 file=$3
  quiet srec_cat "$(image "$name").img" -binary -crop $(crop_of "$name") -o "$file" $2
  records "$file" $4
  load_to_image "$file" "$name"
}

# -------------------------------------------------------- files written by objcopy

# name | image | objcopy options | input | file | list offset | records
# input: bin = the image's one range as a raw file, ihex or srec = the image written by
# srec_cat in that form (objcopy then writes one section per block).
FROM_OBJCOPY='
ihex_dense              | dense    | -I binary -O ihex                                  | bin  | IN.HEX | 0        | ^:10 ^:020000021000EC ^:02000002E0001C !^:\S{6}04
srec_dense              | dense    | -I binary -O srec                                  | bin  | IN.MOT | 0        | ^S0 ^S214 ^S8 !^S[13]
srec_len_odd            | dense    | -I binary -O srec --srec-len 21                    | bin  | IN.S   | 0        | ^S219
srec_s3_len_32          | block    | -I binary -O srec --srec-forceS3 --srec-len 32 --change-addresses 0x1F00D | bin | IN.S37 | 0 | ^S325 ^S7
ihex_at_address         | block    | -I binary -O ihex --change-addresses 0x1F00D       | bin  | IN.HEX | 0        | ^:020000021000EC ^:10F00D00 ^:04000003
ihex_linear_high        | block64k | -I binary -O ihex --change-addresses 0x1234C000    | bin  | IN.HEX | EDCC0000 | ^:020000041234B4 ^:020000041235B3 ^:04000005
srec_s3_high            | block64k | -I binary -O srec --change-addresses 0x8000C000    | bin  | IN.MOT | 80000000 | ^S3158000C000 ^S7058000C000
ihex_sparse             | sparse   | -I srec -O ihex                                    | srec | IN.HEX | 0        | ^:020000021000EC
srec_sparse             | sparse00 | -I ihex -O srec --srec-len 32                      | ihex | IN.S28 | 0        | ^S224
srec_s1                 | low      | -I ihex -O srec                                    | ihex | IN.S19 | 0        | ^S113 !^S[23]
'

from_objcopy() {  # IMAGE OPTIONS INPUT FILE OFFSET PATTERNS
  local name=$1 input=$3 file=$4 prefix first last bytes
  prefix=$(image "$name")
  read -r first last bytes < <(span_of "$name")
  case $input in
    bin) slice "$prefix.img" "$first" "$last" source ;;
    ihex) quiet srec_cat "$prefix.img" -binary -crop $(crop_of "$name") -o source -intel ;;
    srec) quiet srec_cat "$prefix.img" -binary -crop $(crop_of "$name") -o source -address-length=3 ;;
  esac
  quiet objcopy $2 source "$file"
  records "$file" $6
  load_to_image "$file" "$name" "$5"
}

# ----------------------------------------------- romweld's output read by the tools

# name | image | romweld input | output file | records
# input: bin = the covered range as one raw file at its first address; srec = the
# image's ranges as S-records by srec_cat, so that the gaps get romweld's fill byte.
TO_TOOLS='
hex_dense               | dense    | bin  | OUT.HEX | ^:020000020000FC ^:02000002E0001C ^:20 ^:00000001FF\r$
mot_dense               | dense    | bin  | OUT.MOT | ^S224 ^S804000000FB !^S[013579]
s28_dense               | dense    | bin  | OUT.S28 | ^S224 ^S804000000FB
s37_dense               | dense    | bin  | OUT.S37 | ^S325 ^S70500000000FA !^S[0125689]
hex_sparse              | sparse   | srec | OUT.HEX | ^:020000020000FC
hex_fill                | mid5A    | srec | OUT.HEX | ^:20\S{8}(5A){32}
mot_mid                 | mid      | srec | OUT.MOT | ^S2 !^S[13]
s37_mid                 | mid5A    | srec | OUT.S37 | ^S3
hex_low                 | low      | srec | OUT.HEX | !^:\S{6}02
mot_low                 | low00    | srec | OUT.MOT | ^S123 ^S9030000FC !^S[23]
s19_low                 | low      | srec | OUT.S19 | ^S123 ^S9030000FC
s28_low                 | low      | srec | OUT.S28 | ^S224
s37_low                 | low00    | srec | OUT.S37 | ^S325
'

to_tools() {  # IMAGE INPUT OUTPUT PATTERNS
  local name=$1 output=$3 prefix first last bytes
  prefix=$(image "$name")
  read -r first last bytes < <(span_of "$name")
  slice "$prefix.img" "$first" "$last" want.bin
  case $2 in
    bin) cp want.bin IN.BIN && echo "IN.BIN $first" >LIST.TXT ;;
    srec) quiet srec_cat "$prefix.img" -binary -crop $(crop_of "$name") -o IN.S37 -address-length=4 &&
      echo "IN.S37" >LIST.TXT ;;
  esac
  romweld "$output" "/F$(fill_of "$name")"
  records "$output" $4
  read_back "$output" "$first"
}

# .S19 cannot address the range: refused, exit code 4, and no file is made or changed.
s19_too_high() {
  local prefix rc=0
  prefix=$(image dense)
  ln -s "$prefix.img" IN.BIN
  echo "IN.BIN 0" >LIST.TXT
  "$ROMWELD" LIST.TXT OUT.S19 >romweld.out 2>&1 || rc=$?
  [ $rc -eq 4 ] || stop "exit code $rc, want 4: $(cat romweld.out)"
  grep -qxF 'Err:HEX address area. (0EFFFF)' romweld.out || stop "no address report: $(cat romweld.out)"
  [ ! -e OUT.S19 ] || stop "OUT.S19 was made"
  printf 'S00600004844521B\r\nS9030000FC\r\n' >OUT.S19
  cp OUT.S19 OLD.S19
  rc=0
  "$ROMWELD" LIST.TXT OUT.S19 >romweld.out 2>&1 || rc=$?
  [ $rc -eq 4 ] || stop "exit code $rc, want 4 over an existing output"
  cmp -s OUT.S19 OLD.S19 || stop "the existing OUT.S19 was changed"
  [ -z "$(ls -A | grep romweld-)" ] || stop "left behind: $(ls -A | grep romweld-)"
}

# ------------------------------------------------------------ what romweld refuses

# srec_cat's -Intel_HeX_16 (INHX16) counts addresses in 16-bit words and swaps the bytes
# of each word, and starts with a type 04 record of count 01. romweld knows no such form:
# it must refuse the file at that record rather than load the words at the wrong
# addresses.
refuses_inhx16() {
  local p rc=0
  p=$(image block64k)
  quiet srec_cat "$p.img" -binary -crop $(crop_of block64k) -o IN.HEX -Intel_HeX_16
  records IN.HEX '^:010000040000FB'
  echo "IN.HEX" >LIST.TXT
  "$ROMWELD" LIST.TXT OUT.BIN >romweld.out 2>&1 || rc=$?
  [ $rc -eq 3 ] || stop "exit code $rc, want 3: $(cat romweld.out)"
  grep -qxF 'Err:Hex data err. (000000)' romweld.out || stop "no Hex data err.: $(cat romweld.out)"
  [ ! -e OUT.BIN ] || stop "OUT.BIN was written"
}

# ------------------------------------------------------------ under a base, /B

# base_to_tools BASE IMAGE INPUT OUTPUT RECORDS EXACT: the image's covered range, as a
# binary listed at its absolute address or as S3 records linked there and listed at 0,
# saved under /BBASE: srec_cat and objcopy must read back the same bytes at the same
# absolute addresses. EXACT "yes": srec_cat's own Intel HEX of 32-byte records from the
# same bytes at the same address is the same file byte for byte (only where the first
# absolute address is a multiple of 32 does srec_cat cut where romweld does).
base_to_tools() {
  local base=$1 name=$2 input=$3 output=$4 records_wanted=$5 exact=$6
  local prefix first last bytes abs abs_last
  prefix=$(image "$name")
  read -r first last bytes < <(span_of "$name")
  slice "$prefix.img" "$first" "$last" want.bin
  abs=$(printf '%X' $((0x$base + 0x$first)))
  abs_last=$(printf '%X' $((0x$base + 0x$last)))
  case $input in
    bin) cp want.bin IN.BIN && echo "IN.BIN $abs" >LIST.TXT ;;
    srec) quiet srec_cat want.bin -binary -offset "0x$abs" -o IN.S37 -address-length=4 &&
      echo "IN.S37 0" >LIST.TXT ;;
  esac
  romweld "$output" "/B$base" "/F$(fill_of "$name")"
  # The file holds the whole slice, the fill of its gaps included.
  bytes=$(stat -c %s want.bin)
  grep -qxF "$(printf '%06X-%06X (%d bytes)' "0x$abs" "0x$abs_last" "$bytes")" romweld.out ||
    stop "romweld did not report the absolute span $abs-$abs_last: $(cat romweld.out)"
  records "$output" $records_wanted
  read_back "$output" "$abs"
  if [ "$exact" = yes ]; then
    quiet srec_cat want.bin -binary -offset "0x$abs" -o srec_cat.hex -intel -obs=32 -crlf
    same "$output" srec_cat.hex "srec_cat's own Intel HEX"
  fi
  romweld OUT.BIN "/B$base" "/F$(fill_of "$name")"
  same OUT.BIN want.bin "binary output under /B"
}

# name | base | image | input | output | records the file must (not) hold | exact
BASE_TO_TOOLS='
hex_at_08000000          | 08000000 | block64k | bin  | OUT.HEX | ^:020000040800F2 ^:020000040801F1 !^:\S{6}02       | yes
hex_at_08000000_linked   | 08000000 | dense    | srec | OUT.HEX | ^:020000040800F2 ^:02000004080EE4 !^:\S{6}02       | yes
hex_at_0800FFF0          | 0800FFF0 | block    | bin  | OUT.HEX | ^:020000040802F0 !^:\S{6}02                         | no
hex_base_0               | 0        | sparse   | bin  | OUT.HEX | ^:020000040000FA ^:02000004000EEC !^:\S{6}02       | no
hex_base_0_below_64k     | 0        | low      | bin  | OUT.HEX | !^:\S{6}0[24]                                       | no
hex_highest_base         | FFF10000 | sparse   | srec | OUT.HEX | ^:02000004FFF10A ^:02000004FFFFFC                   | no
mot_s3_at_08000000       | 08000000 | sparse   | srec | OUT.MOT | ^S325 !^S[12]                                       | no
mot_s2_below_16m         | F00000   | block64k | bin  | OUT.MOT | ^S224F0C000 !^S[13]                                 | no
mot_s1_below_64k         | 1000     | block0   | bin  | OUT.MOT | ^S1 !^S[23]                                         | no
s19_base_0               | 0        | low      | bin  | OUT.S19 | ^S1 !^S[23]                                         | no
s28_odd_base             | 123457   | mid      | bin  | OUT.S28 | ^S2 !^S[13]                                         | no
s37_odd_base             | 01234567 | mid      | srec | OUT.S37 | ^S3 !^S[12]                                         | no
'

# An image of 2 MiB, /A200000, every byte loaded: under /B0 Intel HEX reaches past
# 0xFFFFF with linear address records; both tools read it back, and srec_cat's own file
# of the same bytes is the same file.
two_mib_under_base_0() {
  python3 -c 'import random, sys; r = random.Random(21); sys.stdout.buffer.write(bytes(r.randrange(256) for _ in range(0x200000)))' >IN.BIN
  echo "IN.BIN 0" >LIST.TXT
  romweld OUT.HEX /A200000 /B0
  grep -qxF '  Memory size : 2048k' romweld.out || stop "no memory line of 2048k: $(cat romweld.out)"
  records OUT.HEX '^:020000040000FA' '^:02000004001FDB' '!^:\S{6}02'
  quiet srec_cat OUT.HEX -intel -o srec_cat.bin -binary
  same srec_cat.bin IN.BIN "read back by srec_cat"
  quiet objcopy -I ihex -O binary OUT.HEX objcopy.bin
  same objcopy.bin IN.BIN "read back by objcopy"
  quiet srec_cat IN.BIN -binary -o srec_cat.hex -intel -obs=32 -crlf
  same OUT.HEX srec_cat.hex "srec_cat's own Intel HEX"
  romweld OUT.MOT /A200000
  QUIET_ALLOW='^srec_cat: OUT.MOT: 1: warning: no header record$'
  quiet srec_cat OUT.MOT -motorola -o mot.bin -binary
  QUIET_ALLOW=
  same mot.bin IN.BIN "S-records of 2 MiB read back by srec_cat"
}

# ---------------------------------------------------------------------------- merges

# merge FILL: LIST.TXT holds the list, SREC_CAT the inputs of the same merge for
# srec_cat (each with its form, offset and filters); FILL is the fill byte (hex, /F).
# romweld's .BIN of the covered range must equal srec_cat's merge with -fill, and its
# .HEX and .S37 must read back, by srec_cat, to the same bytes.
merge() {
  local fill=$1 first last
  romweld OUT.BIN "/F$fill"
  read -r first last < <(sed -n 's/^Save : OUT.BIN (Binary data)  \([0-9A-F]*\)-\([0-9A-F]*\) .*/\1 \2/p' romweld.out)
  [ -n "$first" ] || stop "no save report: $(cat romweld.out)"
  oracle srec_cat '(' "${SREC_CAT[@]}" ')' -fill "0x$fill" "0x$first" "$((0x$last + 1))" \
    -offset "-0x$first" -o srec_cat.bin -binary
  same OUT.BIN srec_cat.bin "romweld's merge"
  romweld OUT.HEX "/F$fill"
  quiet srec_cat OUT.HEX -intel -offset "-0x$first" -o hex.bin -binary
  same hex.bin srec_cat.bin "romweld's merge as Intel HEX"
  romweld OUT.S37 "/F$fill"
  QUIET_ALLOW='^srec_cat: OUT.S37: 1: warning: no header record$'
  quiet srec_cat OUT.S37 -motorola -offset "-0x$first" -o s37.bin -binary
  QUIET_ALLOW=
  same s37.bin srec_cat.bin "romweld's merge as S-records"
}

# Six inputs of the three kinds, with kind words overriding extensions, offsets that
# move files up and down (modulo 2^32), and gaps between them.
merge_all_kinds() {
  local p
  p=$(image sparse)
  dd if="$p.img" of=A.BIN bs=4K count=3 skip=1 status=none # 0x3000 raw bytes
  quiet srec_cat "$p.img" -binary -crop 0 0x30000 -o B.HEX -intel
  quiet srec_cat "$p.img" -binary -crop 0x90000 0xA0000 -o C.MOT -address-length=3
  quiet objcopy -I binary -O srec --srec-forceS3 --change-addresses 0x10000000 A.BIN D.S37
  quiet srec_cat "$p.img" -binary -crop 0x1000 0x9000 -o E.DAT -intel -address-length=3
  printf ':10000000000102030405060708090A0B0C0D0E0F78\r\n' >F.HEX
  cat >LIST.TXT <<'EOF'
; three kinds at different offsets
A.BIN   1000
b.hex   40000        ; Intel HEX, moved up
C.MOT   FFFF0000     ; S-records, moved down from 0x90000
D.S37   F00C0000     ; 0x10000000 moved down to 0xC0000
E.DAT   D0000  hex   ; kind word over the extension
F.HEX   EFFD0  bin   ; the text of an Intel HEX file, loaded as raw bytes
EOF
  SREC_CAT=(
    A.BIN -binary -offset 0x1000
    B.HEX -intel -offset 0x40000
    C.MOT -motorola -offset -0x10000
    D.S37 -motorola -offset -0x0FF40000
    E.DAT -intel -offset 0xD0000
    F.HEX -binary -offset 0xEFFD0
  )
  records B.HEX '^:02000004'
  records E.DAT '^:02000002'
  merge 5A
}

# Later files replace what earlier ones put at the same addresses; srec_cat is told so
# by excluding, from each input, the ranges that later inputs cover.
merge_overlapping() {
  local p
  p=$(image dense)
  dd if="$p.img" of=A.BIN bs=4K count=16 status=none # 0x10000 bytes
  quiet srec_cat "$p.img" -binary -crop 0x20000 0x24000 -o B.HEX -intel -address-length=3
  quiet srec_cat "$p.img" -binary -crop 0x80000 0x81000 -o C.S28 -address-length=3
  cat >LIST.TXT <<'EOF'
A.BIN   100          ; 0x100 to 0x100FF
B.HEX   FFFE9000     ; 0x20000 down to 0x9000, inside A
C.S28   FFF84000     ; 0x80000 down to 0x4000, inside A
EOF
  SREC_CAT=(
    A.BIN -binary -offset 0x100 -exclude 0x4000 0x5000 0x9000 0xD000
    B.HEX -intel -offset -0x17000
    C.S28 -motorola -offset -0x7C000
  )
  merge 00
}

# Three files of the three kinds that tile the whole capacity, 0 to 0xEFFFF.
merge_full_capacity() {
  local p
  p=$(image dense)
  dd if="$p.img" of=A.BIN bs=64K count=5 status=none
  quiet srec_cat "$p.img" -binary -crop 0x50000 0xA0000 -offset -0x50000 -o B.HEX -intel
  quiet srec_cat "$p.img" -binary -crop 0xA0000 0xF0000 -o C.MOT
  printf 'A.BIN\nB.HEX 50000\nC.MOT\n' >LIST.TXT
  SREC_CAT=(A.BIN -binary B.HEX -intel -offset 0x50000 C.MOT -motorola)
  merge FF
  slice "$p.img" 0 EFFFF whole.bin
  same OUT.BIN whole.bin "the whole image"
}

# -------------------------------------------------------------------------------- run

for group in "${GROUPS_TO_RUN[@]}"; do
  echo "== $group"
  case $group in
    from-srec-cat) each_row from_srec_cat "$FROM_SREC_CAT" ;;
    from-objcopy) each_row from_objcopy "$FROM_OBJCOPY" ;;
    to-tools)
      each_row to_tools "$TO_TOOLS"
      run_case s19_too_high s19_too_high
      ;;
    merge)
      run_case merge_all_kinds merge_all_kinds
      run_case merge_overlapping merge_overlapping
      run_case merge_full_capacity merge_full_capacity
      ;;
    refused) run_case refuses_inhx16 refuses_inhx16 ;;
    base)
      each_row base_to_tools "$BASE_TO_TOOLS"
      run_case two_mib_under_base_0 two_mib_under_base_0
      ;;
    *) echo "interop: unknown group $group"; exit 2 ;;
  esac
done

echo "== $passed passed, $failures failed${failed_names[*]:+: ${failed_names[*]}}"
finish
