#!/usr/bin/env bash
# Checks what users get from the build folder.
#   install_test.sh install BUILD_DIR: cmake --install into a scratch prefix gives
#     bin/romweld, which runs, and share/man/man1/romweld.1, which man renders in the C
#     and the UTF-8 locale without a warning, with every section, switch and message.
# The Debian package, made by dpkg-buildpackage from debian/, is checked by
# tests/package_test.sh.
set -u
. "$(dirname "$0")/checks.sh"
mode=$1
build_dir=$(realpath "$2")
source_dir=$(realpath "$(dirname "$0")/..")
scratch_folder

# check_program FILE: the program prints its banner and help and ends with exit code 1.
check_program() {
  local code=0
  "$1" >"$scratch/help.txt" 2>&1 || code=$?
  [ "$code" -eq 1 ] || fail "$1 without arguments: exit code $code, wanted 1"
  head -n 1 "$scratch/help.txt" | grep -q '^ROMWELD Version [0-9]' ||
    fail "$1 does not print the banner"
}

# check_manual FILE: man renders the page without a warning in both locales, and the
# text holds the sections and what the program prints.
check_manual() {
  local page=$1 locale warnings
  for locale in C C.UTF-8; do
    warnings=$(LC_ALL=$locale MANWIDTH=80 MAN_DISABLE_SECCOMP=1 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man -l in the $locale locale warns: $warnings"
  done
  LC_ALL=C MANWIDTH=200 MAN_DISABLE_SECCOMP=1 man -l "$page" >"$scratch/page.txt" 2>/dev/null
  # The sections man-pages(7) names, in its order, with DIAGNOSTICS after EXIT STATUS;
  # the file list and the output forms are subsections of DESCRIPTION.
  local sections wanted_sections
  sections=$(grep -E '^[A-Z][A-Z ]*$' "$scratch/page.txt" | tr '\n' ',')
  wanted_sections="NAME,SYNOPSIS,DESCRIPTION,OPTIONS,EXIT STATUS,DIAGNOSTICS,ENVIRONMENT,FILES,"
  wanted_sections+="NOTES,CAVEATS,BUGS,EXAMPLES,AUTHORS,REPORTING BUGS,COPYRIGHT,SEE ALSO,"
  [ "$sections" = "$wanted_sections" ] ||
    fail "the manual's sections are $sections, wanted $wanted_sections"
  local subsection
  for subsection in 'File list' 'Finding listed files' 'Output format'; do
    sed -n '/^DESCRIPTION$/,/^OPTIONS$/p' "$scratch/page.txt" | grep -q "^   $subsection\$" ||
      fail "the manual's DESCRIPTION has no subsection $subsection"
  done
  local word
  for word in /A /F /X /SUM '/?' .HEX .S .SR .S68 .MOT .S19 .S28 .S37 960 \
    'Memory size : 960k' 'offset:' 'Binary data' 'HEX data' 'S record data' \
    'Err:Out of memory.'; do
    grep -qF -- "$word" "$scratch/page.txt" || fail "the manual does not mention $word"
  done
  # The example run shown in the manual is what the program prints for it.
  local shown wanted
  shown=$(sed 's/^[[:space:]]*//' "$scratch/page.txt")
  wanted=$(sed 's/^[[:space:]]*//' "$source_dir/examples/firmware/expected/console.txt")
  [[ "$shown" == *"$wanted"* ]] ||
    fail "the manual does not show the console of examples/firmware/expected/console.txt"
  # Every message of the error table of the program, with its prefix.
  local messages
  messages=$(sed -n '/error_messages\[\] = {/,/};/p' "$source_dir/src/run/errors.cpp" |
    grep -o '"[A-Za-z ]*\."' | tr -d '"')
  [ "$(printf '%s\n' "$messages" | grep -c .)" -eq 8 ] ||
    fail "found $(printf '%s\n' "$messages" | grep -c .) messages in src/run/errors.cpp, wanted 8"
  while IFS= read -r message; do
    grep -qF "Err:$message" "$scratch/page.txt" || fail "the manual lacks Err:$message"
  done <<<"$messages"
}

case $mode in
  install)
    cmake --install "$build_dir" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 ||
      { cat "$scratch/install.log"; fail "cmake --install failed"; }
    [ -x "$scratch/prefix/bin/romweld" ] || fail "bin/romweld is not installed"
    [ -f "$scratch/prefix/share/man/man1/romweld.1" ] ||
      fail "share/man/man1/romweld.1 is not installed"
    if [ "$failures" -eq 0 ]; then
      check_program "$scratch/prefix/bin/romweld"
      cmp "$source_dir/docs/romweld.1" "$scratch/prefix/share/man/man1/romweld.1" ||
        fail "the installed manual differs from docs/romweld.1"
      check_manual "$scratch/prefix/share/man/man1/romweld.1"
    fi
    ;;
  *)
    echo "usage: install_test.sh install BUILD_DIR"
    exit 2
    ;;
esac

finish "ok   $mode"
