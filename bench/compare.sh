#!/usr/bin/env bash
# Times whole-process conversions of a full image (0xF0000 random bytes) by romweld,
# srec_cat and objcopy on the same files, next to each conversion's floor (cp of the
# larger of its input and its output), and prints the medians, the ratios and each
# tool's peak memory as Markdown tables.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: bench/compare.sh [-h] [ROMWELD]

Times HEX->MOT, MOT->HEX, HEX->BIN, MOT->BIN, BIN->HEX (records of 32 bytes, as
srec_cat writes them), the same from objcopy's files of 16 bytes a record ("16-byte"
rows) and a merge of three files (binary, Intel HEX and S-records at three offsets)
by romweld, srec_cat and objcopy,
and the floor of each conversion, on the same files in a temporary folder. No
conversion can be faster than reading its input and writing its output once: the
floor is cp of the larger of the two (the merge has none: its row times cp of its
three inputs). The tools take turns: every round runs each tool's warm-up and timed
runs in turn. Prints the median time of each, the ratios romweld/srec_cat,
romweld/objcopy and romweld/floor, and each tool's peak memory, as Markdown tables.
Each conversion of one file is then timed once more as pairs of romweld and its
floor run one right after the other (bench/pairs.py): the median of the pair ratios,
which a shared machine's drift does not move as it moves blocks of runs.

ROMWELD   the program to time (default: build/romweld of this checkout), built as
          the README says: cmake -S . -B build && cmake --build build -j

Environment: ROUNDS (default 6), RUNS timed runs per tool and round (default 5),
WARMUP runs per tool and round (default 1), PAIRS of romweld and floor runs per
conversion (default 41), TIMER=time to time with /usr/bin/time
even when hyperfine is there. The files lie in a folder made under TMPDIR (default
/tmp): TMPDIR=/dev/shm times them in a memory file system, with no disk underneath.

Needs the Debian packages srecord (srec_cat), binutils (objcopy), time
(/usr/bin/time) and python3, and uses hyperfine when it is installed (Debian package hyperfine);
without it every sample is the mean of a batch of runs timed by /usr/bin/time.
It installs nothing itself.
EOF
}

. "$(dirname "$0")/start.sh" "$@"
rounds=${ROUNDS:-6}
runs=${RUNS:-5}
warmup=${WARMUP:-1}

missing=()
command -v srec_cat >/dev/null || missing+=("srec_cat (package srecord)")
command -v objcopy >/dev/null || missing+=("objcopy (package binutils)")
[ -x /usr/bin/time ] || missing+=("/usr/bin/time (package time)")
command -v python3 >/dev/null || missing+=("python3 (package python3)")
if [ ${#missing[@]} -gt 0 ]; then
  printf 'missing: %s\n' "${missing[@]}" >&2
  echo >&2
  usage >&2
  exit 2
fi
have_hyperfine=0
if [ "${TIMER:-}" != time ] && command -v hyperfine >/dev/null; then have_hyperfine=1; fi

bench_folder compare

# ---- the files ------------------------------------------------------------------
size=$((0xF0000))
head -c "$size" /dev/urandom >IMAGE.BIN
srec_cat IMAGE.BIN -Binary -o IMAGE.HEX -Intel -Output_Block_Size 32
srec_cat IMAGE.BIN -Binary -o IMAGE.MOT -Motorola -Output_Block_Size 32
# The same image in objcopy's own files, 16 data bytes a record (the default of most
# toolchains): Intel HEX with extended linear address records, S2 records.
objcopy -I binary -O ihex IMAGE.BIN IMAGE16.HEX
objcopy -I binary -O srec IMAGE.BIN IMAGE16.MOT
# The merge: the image in three pieces of 0x50000 bytes, one of each kind, each with
# addresses from 0 and placed by its offset.
head -c $((0x50000)) IMAGE.BIN >PART1.BIN
srec_cat IMAGE.BIN -Binary -crop 0x50000 0xA0000 -offset -0x50000 -o PART2.HEX -Intel \
  -Output_Block_Size 32
srec_cat IMAGE.BIN -Binary -crop 0xA0000 0xF0000 -offset -0xA0000 -o PART3.MOT -Motorola \
  -Output_Block_Size 32
echo "IMAGE.HEX 0" >hex.lst
echo "IMAGE.MOT 0" >mot.lst
echo "IMAGE.BIN 0" >bin.lst
echo "IMAGE16.HEX 0" >hex16.lst
echo "IMAGE16.MOT 0" >mot16.lst
printf 'PART1.BIN 0\nPART2.HEX 50000\nPART3.MOT A0000\n' >merge.lst
mkdir copies

# ---- the conversions --------------------------------------------------------------
# One row per conversion: name, output, romweld, srec_cat, objcopy, cp.
names=("HEX→MOT" "MOT→HEX" "HEX→BIN" "MOT→BIN" "BIN→HEX"
  "16-byte HEX→MOT" "16-byte MOT→HEX" "16-byte HEX→BIN" "16-byte MOT→BIN"
  "merge BIN+HEX+MOT→BIN")
outputs=(OUT.MOT OUT.HEX OUT.BIN OUT.BIN OUT.HEX OUT.MOT OUT.HEX OUT.BIN OUT.BIN OUT.BIN)
romweld_cmd=(
  "$romweld hex.lst OUT.MOT"
  "$romweld mot.lst OUT.HEX"
  "$romweld hex.lst OUT.BIN"
  "$romweld mot.lst OUT.BIN"
  "$romweld bin.lst OUT.HEX"
  "$romweld hex16.lst OUT.MOT"
  "$romweld mot16.lst OUT.HEX"
  "$romweld hex16.lst OUT.BIN"
  "$romweld mot16.lst OUT.BIN"
  "$romweld merge.lst OUT.BIN"
)
srec_cat_cmd=(
  "srec_cat IMAGE.HEX -Intel -o OUT.MOT -Motorola -Output_Block_Size 32"
  "srec_cat IMAGE.MOT -Motorola -o OUT.HEX -Intel -Output_Block_Size 32"
  "srec_cat IMAGE.HEX -Intel -o OUT.BIN -Binary"
  "srec_cat IMAGE.MOT -Motorola -o OUT.BIN -Binary"
  "srec_cat IMAGE.BIN -Binary -o OUT.HEX -Intel -Output_Block_Size 32"
  "srec_cat IMAGE16.HEX -Intel -o OUT.MOT -Motorola -Output_Block_Size 32"
  "srec_cat IMAGE16.MOT -Motorola -o OUT.HEX -Intel -Output_Block_Size 32"
  "srec_cat IMAGE16.HEX -Intel -o OUT.BIN -Binary"
  "srec_cat IMAGE16.MOT -Motorola -o OUT.BIN -Binary"
  "srec_cat PART1.BIN -Binary PART2.HEX -Intel -offset 0x50000 PART3.MOT -Motorola -offset 0xA0000 -o OUT.BIN -Binary"
)
# objcopy takes one input: its merge is two conversions to binary and a cat.
objcopy_cmd=(
  "objcopy -I ihex -O srec --srec-len 32 IMAGE.HEX OUT.MOT"
  "objcopy -I srec -O ihex IMAGE.MOT OUT.HEX"
  "objcopy -I ihex -O binary IMAGE.HEX OUT.BIN"
  "objcopy -I srec -O binary IMAGE.MOT OUT.BIN"
  "objcopy -I binary -O ihex IMAGE.BIN OUT.HEX"
  "objcopy -I ihex -O srec --srec-len 32 IMAGE16.HEX OUT.MOT"
  "objcopy -I srec -O ihex IMAGE16.MOT OUT.HEX"
  "objcopy -I ihex -O binary IMAGE16.HEX OUT.BIN"
  "objcopy -I srec -O binary IMAGE16.MOT OUT.BIN"
  "sh -c 'objcopy -I ihex -O binary PART2.HEX P2.BIN && objcopy -I srec -O binary PART3.MOT P3.BIN && cat PART1.BIN P2.BIN P3.BIN >OUT.BIN'"
)
# The input of each conversion; the floor's cp is chosen once the outputs are known.
inputs=(IMAGE.HEX IMAGE.MOT IMAGE.HEX IMAGE.MOT IMAGE.BIN IMAGE16.HEX IMAGE16.MOT IMAGE16.HEX
  IMAGE16.MOT "PART1.BIN PART2.HEX PART3.MOT")
cp_cmd=()
tools=(romweld srec_cat objcopy cp)
# Every run writes a new file, as the first conversion into a folder does.
prepare="rm -f OUT.MOT OUT.HEX OUT.BIN P2.BIN P3.BIN copies/*"

command_of() { # tool row
  case $1 in
    romweld) echo "${romweld_cmd[$2]}" ;;
    srec_cat) echo "${srec_cat_cmd[$2]}" ;;
    objcopy) echo "${objcopy_cmd[$2]}" ;;
    cp) echo "${cp_cmd[$2]}" ;;
  esac
}

# ---- every output is checked before anything is timed ----------------------------------
as_binary() { # file -> check.bin
  case $1 in
    *.HEX) srec_cat "$1" -Intel -o check.bin -Binary 2>/dev/null ;;
    *.MOT) srec_cat "$1" -Motorola -o check.bin -Binary 2>/dev/null ;;
    *) cp "$1" check.bin ;;
  esac
}
for row in "${!names[@]}"; do
  for tool in romweld srec_cat objcopy; do
    eval "$prepare"
    if ! eval "$(command_of "$tool" "$row")" >run.log 2>&1; then
      echo "$tool failed on ${names[$row]}:" >&2
      cat run.log >&2
      exit 1
    fi
    as_binary "${outputs[$row]}"
    if ! cmp -s check.bin IMAGE.BIN; then
      echo "$tool: the output of ${names[$row]} is not the image" >&2
      exit 1
    fi
  done
done

# ---- the floors ----------------------------------------------------------------------------
# cp of the larger of the conversion's input and romweld's output (a copy of that output
# stands in for it); the merge, with three inputs, times cp of its inputs.
mkdir floors
floor_of=()
last_row=$((${#names[@]} - 1))
for row in "${!names[@]}"; do
  if [ "$row" = "$last_row" ]; then
    cp_cmd[row]="cp ${inputs[$row]} copies/"
    floor_of[row]="cp of the three inputs"
    continue
  fi
  eval "$prepare"
  eval "${romweld_cmd[$row]}" >/dev/null
  in_size=$(wc -c <"${inputs[$row]}")
  out_size=$(wc -c <"${outputs[$row]}")
  if [ "$out_size" -gt "$in_size" ]; then
    cp "${outputs[$row]}" "floors/FLOOR$row.${outputs[$row]##*.}"
    cp_cmd[row]="cp floors/FLOOR$row.${outputs[$row]##*.} copies/"
    floor_of[row]="cp of the output, $out_size bytes"
  else
    cp_cmd[row]="cp ${inputs[$row]} copies/"
    floor_of[row]="cp of the input, $in_size bytes"
  fi
done

# ---- timing ------------------------------------------------------------------------------
# Appends the times of one tool's runs, in seconds, one a line, to times/<tool>.<row>.
mkdir times
time_runs() { # tool row
  local cmd out=times/$1.$2
  cmd=$(command_of "$1" "$2")
  if [ $have_hyperfine = 1 ]; then
    hyperfine -N --warmup "$warmup" --runs "$runs" --prepare "$prepare" \
      --export-json run.json "$cmd" >/dev/null 2>run.log || {
      cat run.log >&2
      exit 1
    }
    awk '/"times"/ { inside = 1; next } inside && /\]/ { inside = 0 }
         inside { gsub(/[ ,]/, ""); print }' run.json >>"$out"
  else
    # A sample is the mean of a batch of runs: /usr/bin/time counts hundredths only.
    local batch=10 i
    for ((i = 0; i < warmup; i++)); do
      eval "$prepare"
      eval "$cmd" >/dev/null 2>&1
    done
    for ((i = 0; i < runs; i++)); do
      /usr/bin/time -f %e -o run.time sh -c \
        "for j in \$(seq $batch); do $prepare; $cmd >/dev/null 2>&1; done"
      awk -v b=$batch '{ printf "%.6f\n", $1 / b }' run.time >>"$out"
    done
  fi
}

median_ms() { # file
  sort -g "$1" | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.2f", m * 1000 }'
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)
for ((round = 1; round <= rounds; round++)); do
  echo "round $round of $rounds" >&2
  for row in "${!names[@]}"; do
    for tool in "${tools[@]}"; do time_runs "$tool" "$row"; done
  done
done

# ---- romweld and its floor in turn ----------------------------------------------------
# Blocks of runs one after the other drift apart on a shared machine: each conversion of
# one file is also timed as pairs, romweld and the floor's cp one right after the other,
# and the ratio of each pair is taken; the median of those ratios is the figure.
pairs=${PAIRS:-41}
pair_rows=()
for row in "${!names[@]}"; do
  [ "$row" = "$last_row" ] && continue
  echo "pairs: ${names[$row]}" >&2
  pair_rows[row]=$(python3 "$root/bench/pairs.py" --pairs "$pairs" --prepare "$prepare" \
    "${romweld_cmd[$row]}" "${cp_cmd[$row]}")
done

# ---- peak memory -------------------------------------------------------------------------
peak_kib() { # command...
  eval "$prepare"
  eval "/usr/bin/time -v -o run.mem $*" >/dev/null 2>&1 || true
  awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' run.mem
}
help_kib=$(peak_kib "$romweld '/?'")
limit_kib=$((help_kib + size / 1024 + 2048))

# ---- the tables ------------------------------------------------------------------------
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "met" : "MISSED") }'; }

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
fs=$(df -PT "$work" 2>/dev/null | awk 'NR == 2 { print $2 }' || true)
samples=$((rounds * runs))
if [ $have_hyperfine = 1 ]; then
  timer="hyperfine $(hyperfine --version | awk '{ print $2 }'), $warmup warm-up and $runs timed runs per tool in each of $rounds rounds"
else
  timer="/usr/bin/time, batches of 10 runs, $runs batches per tool in each of $rounds rounds"
fi

echo
echo "## Speed"
echo
echo "Whole-process conversions of a full image (0xF0000 random bytes; Intel HEX and"
echo "S-records of 32 bytes a record, made by srec_cat), median of $samples runs each;"
echo "the tools took turns ($timer). Every output was first checked against the image."
echo "objcopy takes one input file, so its merge is two conversions to binary and a cat."
echo "The floor is cp of the larger of the conversion's input and output; the merge has"
echo "no single floor, and its row times cp of its three inputs."
echo
echo "Files in ${TMPDIR:-/tmp} (${fs:-unknown} file system); load average (1, 5, 15 min) before the"
echo "runs $load_before, after them $(cut -d" " -f1-3 /proc/loadavg 2>/dev/null || echo unknown)."
echo
echo "Machine: $(nproc) CPUs, ${cpu:-unknown CPU}, Linux $(uname -r);" \
  "$(srec_cat -VERSion 2>/dev/null | head -n 1), $(objcopy --version | head -n 1)."
echo
echo "| Conversion | romweld ms | srec_cat ms | objcopy ms | floor ms | romweld/srec_cat | romweld/objcopy | romweld/floor | floor |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---|"
verdicts=()
for row in "${!names[@]}"; do
  r=$(median_ms "times/romweld.$row")
  s=$(median_ms "times/srec_cat.$row")
  o=$(median_ms "times/objcopy.$row")
  c=$(median_ms "times/cp.$row")
  rs=$(ratio "$r" "$s")
  ro=$(ratio "$r" "$o")
  rc=$(ratio "$r" "$c")
  echo "| ${names[$row]} | $r | $s | $o | $c | $rs | $ro | $rc | ${floor_of[$row]} |"
  if [ "$row" = "$last_row" ]; then
    floor_verdict="floor: none"
  else
    floor_verdict="floor $(verdict "$rc" 1.15)"
  fi
  verdicts+=("${names[$row]}: srec_cat $(verdict "$rs" 0.1), objcopy $(verdict "$ro" 0.3334), $floor_verdict")
done
echo
echo "romweld and the floor's cp timed in turn, $pairs pairs per conversion (bench/pairs.py):"
echo "the median of the pair ratios romweld/floor, their quartiles and their range."
echo
echo "| Conversion | romweld ms | floor ms | romweld/floor | quartiles | range | within 1.15 |"
echo "|---|---:|---:|---:|---|---|---|"
pair_verdicts=()
for row in "${!names[@]}"; do
  [ "$row" = "$last_row" ] && continue
  read -r med q1 q3 lo hi ta tb _ <<<"${pair_rows[$row]}"
  v=$(verdict "$med" 1.15)
  echo "| ${names[$row]} | $ta | $tb | $med | $q1–$q3 | $lo–$hi | $v |"
done
echo
echo "Peak memory (maximum resident set size, KiB); romweld's limit is its own for \`/?\`"
echo "($help_kib KiB) plus the image (960 KiB) plus 2 MiB: $limit_kib KiB."
echo
echo "| Conversion | romweld | srec_cat | objcopy | romweld within its limit |"
echo "|---|---:|---:|---:|---|"
for row in "${!names[@]}"; do
  mr=$(peak_kib "${romweld_cmd[$row]}")
  ms=$(peak_kib "${srec_cat_cmd[$row]}")
  mo=$(peak_kib "${objcopy_cmd[$row]}")
  ok=yes
  [ "$mr" -le "$limit_kib" ] || ok="NO"
  echo "| ${names[$row]} | $mr | $ms | $mo | $ok |"
done
echo
echo "Targets (romweld/srec_cat at most 0.1, romweld/objcopy at most 1/3, romweld/floor at most"
echo "1.15 for the conversions of one file):"
echo
for v in "${verdicts[@]}"; do echo "- $v"; done
