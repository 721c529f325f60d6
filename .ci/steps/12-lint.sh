#!/usr/bin/env bash
# Whitespace lint of every file git tracks that is text: no blank (space or tab) at the
# end of a line, LF line ends only (no CR), no Ctrl-Z, and a line end after the last
# line. The files below are left out, for they must hold such bytes as they are.
set -euo pipefail
cd "$(dirname "$0")/../.."

# path pattern (as `case` matches it) and why the files hold what the lint refuses.
exempt=(
  # Inputs of the fuzz targets, kept and seeds: any bytes, CR LF and Ctrl-Z among them.
  'fuzz/corpus/*'
  'fuzz/regressions/*'
  # The examples' raw images, which a byte of 0x0D, 0x1A or 0x20 does not make text.
  'examples/*.bin'
  # Example inputs and outputs in CR LF lines, as the program writes and reads them.
  'examples/bootapp/boot.hex'
  'examples/bootapp/expected/flash.hex'
  'examples/mixed/expected/mixed.hex'
  'examples/onefile/app.hex'
)

files=()
used=()
while IFS= read -r -d '' f; do
  skip=0
  for i in "${!exempt[@]}"; do
    # shellcheck disable=SC2254
    case $f in ${exempt[$i]})
      skip=1
      used[i]=1
      break
      ;;
    esac
  done
  [ "$skip" -eq 1 ] || files+=("$f")
done < <(git ls-files -z)

problems=0
report() {
  [ -n "$2" ] || return 0
  echo "$1:"
  sed 's/^/  /' <<<"$2" | head -n 20
  problems=$((problems + $(wc -l <<<"$2")))
}
# grep -I leaves out files that hold a NUL byte, as binary.
report "blanks at the end of a line" "$(printf '%s\0' "${files[@]}" |
  xargs -0 grep -nIE '[[:blank:]]+$' -- | cut -c1-120 || true)"
report "CR in a line (CR LF line ends)" "$(printf '%s\0' "${files[@]}" |
  xargs -0 grep -lI $'\r' -- || true)"
report "Ctrl-Z" "$(printf '%s\0' "${files[@]}" | xargs -0 grep -lI $'\x1a' -- || true)"
no_end=""
text=$(printf '%s\0' "${files[@]}" | xargs -0 grep -lI '' -- || true)
while IFS= read -r f; do
  [ -n "$f" ] && [ -s "$f" ] && [ -n "$(tail -c 1 "$f")" ] && no_end+="$f"$'\n'
done <<<"$text"
report "no line end after the last line" "${no_end%$'\n'}"

# An exemption that no file needs any more goes.
for i in "${!exempt[@]}"; do
  [ -n "${used[i]:-}" ] || {
    echo "the exemption ${exempt[$i]} matches no tracked file"
    problems=$((problems + 1))
  }
done

if [ "$problems" -ne 0 ]; then
  echo "lint: $problems problem(s)"
  exit 1
fi
echo "lint: $(wc -l <<<"$text") text files clean, ${#exempt[@]} patterns left out"
