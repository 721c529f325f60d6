#!/usr/bin/env bash
# Times whole runs of romweld over a list of many small files named in another case than
# the disk's (F00001.Bin for f00001.bin) against the same list written in the disk's
# case, and prints the medians and their ratio as a Markdown table.
set -euo pipefail

usage() {
  cat <<'EOF_USAGE'
usage: bench/names.sh [-h] [ROMWELD]

Makes COUNT files of one byte each (f00001.bin ...) in a temporary folder and two lists
of them, each file at an offset of its own: one in the disk's case (f00001.bin) and one
in another case (F00001.Bin), which romweld has to find by matching names without
regard to case. Checks that both runs write the same image, then times them in turns
and prints the median of each and the ratio mismatched/matched (the target: at most 3).

ROMWELD   the program to time (default: build/romweld of this checkout)

Environment: COUNT files (default 3000), ROUNDS (default 5), RUNS timed runs per list
and round (default 5). Uses hyperfine (Debian package hyperfine) when it is installed,
else /usr/bin/time over batches of runs.
EOF_USAGE
}

. "$(dirname "$0")/start.sh" "$@"
count=${COUNT:-3000}
rounds=${ROUNDS:-5}
runs=${RUNS:-5}
bench_folder names
mkdir files
for ((i = 1; i <= count; i++)); do
  name=$(printf 'f%05d.bin' "$i")
  printf '\x%02x' $((i & 0xFF)) >"files/$name"
  printf 'files/%s %X\n' "$name" "$i" >>matched.lst
  printf 'FILES/F%05d.Bin %X\n' "$i" "$i" >>mismatched.lst
done

"$romweld" matched.lst matched.bin >matched.log
"$romweld" mismatched.lst mismatched.bin >mismatched.log
cmp matched.bin mismatched.bin || {
  echo "the two lists wrote different images" >&2
  exit 1
}
[ "$(grep -c '^Load' mismatched.log)" -eq "$count" ] || {
  echo "the mismatched list did not load every file" >&2
  exit 1
}

mkdir times
time_runs() { # list
  if command -v hyperfine >/dev/null; then
    hyperfine -N --warmup 1 --runs "$runs" --export-json run.json \
      "$romweld $1.lst $1.bin" >/dev/null 2>run.log || {
      cat run.log >&2
      exit 1
    }
    awk '/"times"/ { inside = 1; next } inside && /\]/ { inside = 0 }
         inside { gsub(/[ ,]/, ""); print }' run.json >>"times/$1"
  else
    local i
    for ((i = 0; i < runs; i++)); do
      /usr/bin/time -f %e -o run.time sh -c \
        "for j in 1 2 3 4 5; do $romweld $1.lst $1.bin >/dev/null; done"
      awk '{ printf "%.6f\n", $1 / 5 }' run.time >>"times/$1"
    done
  fi
}
median_ms() {
  sort -g "$1" | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.1f", m * 1000 }'
}
for ((round = 1; round <= rounds; round++)); do
  echo "round $round of $rounds" >&2
  time_runs matched
  time_runs mismatched
done

m=$(median_ms times/matched)
x=$(median_ms times/mismatched)
ratio=$(awk -v a="$x" -v b="$m" 'BEGIN { printf "%.2f", a / b }')
echo
echo "| $count files of one byte, listed | median ms |"
echo "|---|---:|"
echo "| in the disk's case (\`files/f00001.bin\`) | $m |"
echo "| in another case (\`FILES/F00001.Bin\`) | $x |"
echo
echo "Ratio mismatched/matched: $ratio (target at most 3:" \
  "$(awk -v r="$ratio" 'BEGIN { print (r <= 3 ? "met" : "MISSED") }'))."
