#!/usr/bin/env bash
# Names in other scripts than ASCII, and the console, for the Windows program under
# wine, as on a US or Western Windows (ANSI code page 1252) and a Japanese one (932).
# Wine takes its ANSI code page from the Unix locale: C.UTF-8 gives 1252, and a
# ja_JP.UTF-8 locale, made here with localedef into a private folder, gives 932.
#
# Each job runs in a fresh copy of a small tree whose files have Japanese names, and
# is checked against the Linux program run on the same job: the exit code, the file
# written (byte for byte) and the console. Wine takes the user's interface language
# from the locale too: under the Japanese setting the program's own texts (the help,
# the bad-command-line message) are Japanese, under the US one English, and the Linux
# program is run under a locale that asks for the same (LC_ALL=ja_JP or C; its English
# texts name the help as a POSIX shell types it, english_texts.sed the Windows way). Redirected,
# the Windows console is the Linux one (the Japanese texts in Shift_JIS) with each name
# in the ANSI code page, '?' for a character that the code page lacks, and CR LF line
# ends. Through a pseudo-terminal (script) the Windows console is written in wide
# characters, and wine shows it in UTF-8: the Linux console under a UTF-8 locale
# (ja_JP.UTF-8, or C.UTF-8 for English).
#
# With the Windows unit-test program as well, its tests of the name and text
# conversions run under code page 932 too (ctest runs them under 1252).
#
#   names_test.sh LINUX_PROGRAM WINDOWS_PROGRAM WINE [WINDOWS_TEST_PROGRAM]
set -u
. "$(dirname "$0")/../checks.sh"
linux=$(realpath "$1")
windows=$(realpath "$2")
wine=$3
unit_tests=${4:-}
english_texts=$(realpath "$(dirname "$0")/english_texts.sed")
scratch_folder work

export LOCPATH=$work/locales
mkdir -p "$LOCPATH"
localedef -i ja_JP -f UTF-8 "$LOCPATH/ja_JP.UTF-8" >/dev/null 2>&1
if [ ! -d "$LOCPATH/ja_JP.UTF-8" ]; then
  echo "FAIL localedef could not make ja_JP.UTF-8 (Debian's locales package has its sources)"
  exit 1
fi
locale_of() { if [ "$1" = 932 ]; then echo ja_JP.UTF-8; else echo C.UTF-8; fi; }
if [ -n "$unit_tests" ]; then
  if LC_ALL=ja_JP.UTF-8 "$wine" "$unit_tests" --gtest_filter='TextWin32*' >"$work/unit.log" 2>&1 &&
    grep -q '^\[  PASSED  \]' "$work/unit.log" && ! grep -q SKIPPED "$work/unit.log"; then
    echo "ok   the name and text conversions (code page 932)"
  else
    cat "$work/unit.log"
    fail "the name and text conversions (code page 932)"
  fi
fi

# UTF-8 forms of the names, and their Shift_JIS bytes.
data=データ.bin         # data (katakana and a long vowel mark)
app=アプリ.hex          # half-width: ｱﾌﾟﾘ would also do; these are full-width
sub=サブ                # a folder
list=リスト.txt
out=出力.bin
sjis() { printf '%s' "$1" | iconv -f UTF-8 -t CP932; }
upper_bytes() { LC_ALL=C tr a-z A-Z; }

tree=$work/tree
mkdir -p "$tree/$sub"
printf '\x01\x02\x03\x04' >"$tree/$data"
printf ':040000001122334452\n:00000001FF\n' >"$tree/$sub/$app"
# UTF-8 lists, as current Notepad saves them: the names in the list's case, in another
# case, and in a folder; one with a byte-order mark.
printf '%s 0\r\n%s\\%s 100 ; in a folder\r\n' "$data" "$sub" "$app" >"$tree/utf8.txt"
printf '%s 0\r\n' "${data%.bin}.BIN" >"$tree/utf8-case.txt"
printf '\xEF\xBB\xBF%s 0\r\n%s\\%s 100\r\n' "$data" "$sub" "$app" >"$tree/bom.txt"
printf '%s 0\r\n' "$data" >"$tree/$list"
# A Shift_JIS list, as older Windows editors save it on a Japanese Windows.
{ sjis "$data"; printf ' 0\r\n'; sjis "$sub"; printf '\\'; sjis "$app"; printf ' 100\r\n'; } \
  >"$tree/sjis.txt"
# The Linux program reads every list as bytes: its equivalents hold UTF-8 and '/'.
printf '%s 0\n%s/%s 100\n' "$data" "$sub" "$app" >"$tree/linux.txt"

# 1252 lacks every Japanese character: each becomes one '?'.
shown_1252() { printf '%s' "$1" | LC_ALL=C.UTF-8 sed 's/[^ -~]/?/g'; }

# run_side SIDE HOW ARGS...: console in $work/SIDE.console, file tree in $work/SIDE
run_side() {
  local side=$1 how=$2
  shift 2
  rm -rf "$work/$side"
  cp -r "$tree" "$work/$side"
  (
    cd "$work/$side" || exit 99
    case $how in
      linux-932) LC_ALL=ja_JP "$linux" "$@" ;;
      linux-1252) LC_ALL=C "$linux" "$@" ;;
      linux-utf8-932) LC_ALL=ja_JP.UTF-8 "$linux" "$@" ;;
      linux-utf8-1252) LC_ALL=C.UTF-8 "$linux" "$@" ;;
      1252 | 932) LC_ALL=$(locale_of "$how") "$wine" "$windows" "$@" ;;
    esac
  ) >"$work/$side.console" 2>"$work/$side.stderr"
  echo $? >"$work/$side.code"
}

# check JOB_NAME OUTPUT LINUX_OUTPUT: compares exit codes and the output files.
check_files() {
  local job=$1 output=$2 linux_output=$3
  cmp -s "$work/linux.code" "$work/windows.code" ||
    fail "$job: exit code $(cat "$work/windows.code"), $(cat "$work/linux.code") on Linux"
  if [ -n "$linux_output" ]; then
    cmp "$work/linux/$linux_output" "$work/windows/$output" || fail "$job: $output differs"
  fi
  [ -s "$work/windows.stderr" ] && fail "$job: wrote to standard error: $(cat "$work/windows.stderr")"
}

# redirected CP JOB_NAME OUTPUT LINUX_OUTPUT WINDOWS_ARGS -- LINUX_ARGS, with name
# pairs in $renames (the Linux console's name, a tab, the Windows one, per line). No
# LINUX_OUTPUT: the Windows output is no file to compare.
redirected() {
  local cp=$1 job=$2 output=$3 linux_output=$4
  shift 4
  local win_args=() linux_args=()
  while [ "$1" != -- ]; do win_args+=("$1"); shift; done
  shift
  linux_args=("$@")
  local before=$failures
  run_side windows "$cp" "${win_args[@]}"
  run_side linux "linux-$cp" "${linux_args[@]}"
  check_files "$job" "$output" "$linux_output"
  cp "$work/linux.console" "$work/expected"
  [ "$cp" = 1252 ] && LC_ALL=C sed -i -f "$english_texts" "$work/expected"
  local from to
  while IFS=$'\t' read -r from to; do
    [ -n "$from" ] || continue
    LC_ALL=C sed -i "s|$from|$to|" "$work/expected"
  done <<<"$renames"
  LC_ALL=C sed -i 's/$/\r/' "$work/expected"
  if ! cmp -s "$work/expected" "$work/windows.console"; then
    fail "$job (code page $cp): the console differs"
    diff <(xxd "$work/expected") <(xxd "$work/windows.console") | head -12
  fi
  [ "$failures" -eq "$before" ] && echo "ok   $job (code page $cp)"
}

# The load and save lines' names, Linux form and Windows form, under each code page.
up=${data%.bin}.BIN
app_up=${app%.hex}.HEX
for cp in 1252 932; do
  if [ $cp = 932 ]; then
    s_up=$(sjis "$up") s_sub=$(sjis "$sub") s_app=$(sjis "$app_up") s_out=$(sjis "$out")
  else
    s_up=$(shown_1252 "$up") s_sub=$(shown_1252 "$sub") s_app=$(shown_1252 "$app_up") s_out=$(shown_1252 "$out")
  fi
  renames="$up	$s_up
$sub/$app_up	$s_sub\\\\$s_app"
  redirected $cp "a UTF-8 list with Japanese names" out.bin out.bin utf8.txt out.bin -- linux.txt out.bin
  redirected $cp "a UTF-8 list with a byte-order mark" out.bin out.bin bom.txt out.bin -- linux.txt out.bin
  renames="$up	$s_up"
  redirected $cp "a UTF-8 list naming a file in another case" out.bin out.bin utf8-case.txt out.bin -- \
    "$list" out.bin
  renames="$up	$s_up
$out	$s_out"
  redirected $cp "Japanese list and output names on the command line" "$out" "$out" "$list" "$out" -- \
    "$list" "$out"
  renames="$up	$s_up
Save : out.bin	Save : NUL"
  redirected $cp "output to NUL" NUL "" "$list" NUL -- "$list" out.bin
  if [ -e "$work/windows/NUL" ] || [ -e "$work/windows/nul" ]; then fail "output to NUL made a file"; fi
done
# The 259-byte limit counts a command-line name in UTF-8: サブ/, 82 kanji and xy.bin
# are 259 bytes; one byte more is too many (the bad-command-line message, exit code 2),
# as a name of 4096 bytes is for the Linux program.
long259=$sub/$(printf '出%.0s' $(seq 82))xy.bin
long260=$sub/$(printf '出%.0s' $(seq 82))xyz.bin
too_long_here=$(printf 'x%.0s' $(seq 4096))
for cp in 1252 932; do
  if [ $cp = 932 ]; then s_long=$(sjis "$long259"); else s_long=$(shown_1252 "$long259"); fi
  renames="$up	$(if [ $cp = 932 ]; then sjis "$up"; else shown_1252 "$up"; fi)
$long259	$s_long"
  redirected $cp "a 259-byte output name" "$long259" "$long259" "$list" "$long259" -- \
    "$list" "$long259"
  renames=""
  redirected $cp "a 260-byte output name" "" "" "$list" "$long260" -- "$list" "$too_long_here"
done
# ... and a list name as the list gives it: 246 bytes of Shift_JIS, though its UTF-8
# form would be 366.
forty=$(printf 'デ%.0s' $(seq 40))
mkdir -p "$tree/$forty/$forty"
cp "$tree/$data" "$tree/$forty/$forty/$forty.bin"
{ for _ in 1 2; do sjis "$forty"; printf '\\'; done; sjis "$forty"; printf '.bin 0\r\n'; } \
  >"$tree/long-sjis.txt"
renames="$up	$(sjis "$forty" | upper_bytes)\\\\$(sjis "$forty" | upper_bytes)\\\\$(sjis "$forty" | upper_bytes).BIN"
redirected 932 "a long Shift_JIS list name" out.bin out.bin long-sjis.txt out.bin -- "$list" out.bin

# A Shift_JIS list is read in the ANSI code page: on a Japanese Windows. The load line
# shows its bytes upper-cased one by one, the second bytes of double-byte characters
# too (\x83\x66 デ shows as \x83\x46 ニ), as MS-DOS did.
renames="$up	$(sjis "$data" | upper_bytes)
$sub/$app_up	$(sjis "$sub" | upper_bytes)\\\\$(sjis "$app" | upper_bytes)"
redirected 932 "a Shift_JIS list" out.bin out.bin sjis.txt out.bin -- linux.txt out.bin

# The console: through a pseudo-terminal wine shows what WriteConsoleW was given, in
# UTF-8. The terminal is made wide enough that wine breaks no line; its cursor
# controls and carriage returns are left out of the comparison.
on_terminal() {
  local cp=$1 job=$2
  shift 2
  local before=$failures
  rm -rf "$work/windows"
  cp -r "$tree" "$work/windows"
  local command="stty cols 400 rows 100; exec $wine $windows"
  local arg
  for arg in "$@"; do command+=" $(printf '%q' "$arg")"; done
  (cd "$work/windows" && LC_ALL=$(locale_of "$cp") script -qec "$command" /dev/null) </dev/null |
    LC_ALL=C sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r' >"$work/windows.console"
  run_side linux "linux-utf8-$cp" "$@"
  [ "$cp" = 1252 ] && LC_ALL=C sed -i -f "$english_texts" "$work/linux.console"
  if ! cmp -s "$work/linux.console" "$work/windows.console"; then
    fail "$job on a console (code page $cp): the console differs"
    diff "$work/linux.console" "$work/windows.console" | head -12
  fi
  # The language itself, whatever the Linux program says: the help's last line.
  if [ "$1" = /? ]; then
    local last="The data must fit in main memory"
    [ "$cp" = 932 ] && last="ﾒｲﾝﾒﾓﾘに入るﾃﾞｰﾀｻｲｽﾞでなければなりません"
    grep -qxF "$last" "$work/windows.console" ||
      fail "$job on a console (code page $cp): not in the setting's language"
  fi
  [ "$failures" -eq "$before" ] && echo "ok   $job on a console (code page $cp)"
}
for cp in 1252 932; do
  on_terminal $cp "the help" /?
  on_terminal $cp "the bad-command-line message" /Q
  on_terminal $cp "Japanese names" "$list" "$out"
done

finish
