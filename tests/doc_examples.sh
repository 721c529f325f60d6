#!/usr/bin/env bash
# Runs the README's commands that run an example job and compare what it wrote with
# expected/, as written for one way of installing romweld, on what that install gives,
# with only its install prefix rewritten:
#
#   doc_examples.sh source PROGRAM SOURCE_DIR
#     the block of "### From source", run from the top of a copy of the source tree's
#     examples/ with PROGRAM as build/romweld;
#   doc_examples.sh deb ROOT README
#     the block of "### The Debian package", run on the package unpacked into ROOT:
#     /usr/ reads ROOT/usr/, ROOT/usr/bin comes first on PATH, and HOME is a scratch folder;
#   doc_examples.sh tarball FOLDER README
#     the block that runs the examples of "### A static tarball", run in a copy of the
#     unpacked tarball's folder FOLDER.
#
# Each block must run an example and compare its output with a file of expected/ (cmp);
# every command of it must succeed, and the output must then be there.
set -u
. "$(dirname "$0")/checks.sh"
[ $# -eq 3 ] || { echo "usage: doc_examples.sh source|deb|tarball PROGRAM|ROOT|FOLDER SOURCE_DIR|README"; exit 2; }
mode=$1
place=$(realpath "$2")
scratch_folder
case $mode in
  source) readme=$(realpath "$3")/README.md heading="### From source" ;;
  deb) readme=$(realpath "$3") heading="### The Debian package" ;;
  tarball) readme=$(realpath "$3") heading="### A static tarball" ;;
  *) echo "doc_examples.sh: no way of installing named $mode"; exit 2 ;;
esac

# The sh block of the section that compares with expected/.
block=$(awk -v heading="$heading" '
  /^##/ { on = ($0 == heading) }
  on && inside && /^```/ { inside = 0; if (keep) exit; text = ""; next }
  on && inside { text = text $0 "\n"; if ($0 ~ /expected\//) keep = 1; next }
  on && /^```(sh|bash|shell)[[:space:]]*$/ { inside = 1; text = ""; keep = 0 }
  END { if (keep) printf "%s", text }
' "$readme")
if [ -z "$block" ]; then
  echo "FAIL README.md has no sh block under \"$heading\" that compares with expected/"
  exit 1
fi
grep -qE '(^|[^[:alnum:]])romweld [^ ]+\.lst ' <<<"$block" && grep -qE '(^|[[:space:]])cmp ' <<<"$block" || {
  echo "FAIL the block under \"$heading\" does not run a job and cmp its output:"
  echo "$block"
  exit 1
}

mkdir "$scratch/home" "$scratch/work"
case $mode in
  source)
    mkdir "$scratch/work/build"
    cp -r "$(dirname "$readme")/examples" "$scratch/work/"
    ln -s "$place" "$scratch/work/build/romweld"
    run_in=$scratch/work
    ;;
  deb)
    block=${block//\/usr\//$place\/usr\/}
    run_in=$scratch/work
    export PATH="$place/usr/bin:$PATH"
    ;;
  tarball)
    cp -r "$place" "$scratch/work/$(basename "$place")"
    run_in=$scratch/work/$(basename "$place")
    ;;
esac

# The folder the commands end in, kept with their exit code; with bash -e, a failed
# command before "&&" does not end the script, so the code is that of the last line.
printf '%s\n__code=$?\npwd >"%s/end"\nexit $__code\n' "$block" "$scratch" >"$scratch/block.sh"
(cd "$run_in" && HOME=$scratch/home bash -e "$scratch/block.sh") >"$scratch/out.txt" 2>&1
code=$?
if [ "$code" -ne 0 ]; then
  echo "FAIL the README's commands for $mode ended with exit code $code:"
  sed 's/^/     | /' <<<"$block"
  sed 's/^/     > /' "$scratch/out.txt"
  exit 1
fi
# What cmp compared: the job's output, written where the commands ended, and its copy.
read -r output copy < <(grep -oE '(^|[[:space:]])cmp [^ ]+ [^ ]+' <<<"$block" | tail -n 1 | sed 's/^[[:space:]]*cmp //')
end=$(cat "$scratch/end")
case $end in
  "$scratch"/*) ;;
  *) echo "FAIL the README's commands for $mode ended outside their folders, in $end"; exit 1 ;;
esac
if [ ! -f "$end/$output" ] || ! cmp -s "$end/$output" "$end/$copy"; then
  echo "FAIL the README's commands for $mode left no $output as $copy in $end"
  exit 1
fi
echo "ok   the README's example commands for $mode: $output as $copy"
