# What the shell tests share, sourced at their start:
#   . "$(dirname "$0")/checks.sh"
# fail reports a failed check and lets the script go on, scratch_folder makes a folder
# that goes when the script ends, and finish ends the script with the tally.

failures=0

# fail TEXT...: prints "FAIL TEXT" and counts the check as failed.
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# scratch_folder [NAME]: sets the variable NAME (default: scratch) to a new folder under
# TMPDIR (else /tmp), removed with all it holds when the script ends.
scratch_folder() {
  checks_scratch=$(mktemp -d) || exit 1
  trap 'rm -rf "$checks_scratch"' EXIT
  printf -v "${1:-scratch}" '%s' "$checks_scratch"
}

# finish [TEXT...]: ends the script, with "N check(s) failed" and exit code 1 when a
# check failed, else with TEXT (when given) and exit code 0.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  [ $# -eq 0 ] || echo "$*"
  exit 0
}
