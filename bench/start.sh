# How each benchmark starts, sourced after it has defined usage() (its help text):
#   . "$(dirname "$0")/start.sh" "$@"
# -h or --help prints the help and ends with exit 0; another option or a second argument
# prints it to standard error and ends with exit 2. The one argument, ROMWELD, is the
# program to time (default: build/romweld of this checkout); a name that is not a program
# ends the benchmark with exit 2. Sets root (the top of the checkout) and romweld (the
# program, as an absolute name), and bench_folder makes the folder the files lie in.

case "${1:-}" in
  -h | --help)
    usage
    exit 0
    ;;
  -*)
    usage >&2
    exit 2
    ;;
esac
if [ $# -gt 1 ]; then
  usage >&2
  exit 2
fi

root=$(cd "$(dirname "$0")/.." && pwd)
romweld=${1:-$root/build/romweld}
if [ ! -x "$romweld" ] || [ -d "$romweld" ]; then
  echo "no romweld at $romweld (build it first: cmake -S . -B build && cmake --build build -j)" >&2
  exit 2
fi
romweld=$(cd "$(dirname "$romweld")" && pwd)/$(basename "$romweld")

# bench_folder NAME: makes a folder under TMPDIR (default /tmp), removed when the
# benchmark ends, and goes into it.
bench_folder() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/romweld-$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  cd "$work" || exit 1
}
