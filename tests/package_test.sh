#!/usr/bin/env bash
# Checks the Debian package that dpkg-buildpackage made from debian/ (see
# .ci/steps/60-package.sh): romweld_VERSION_ARCH.deb and its -dbgsym package, the files,
# owners and modes in it, the stripped and hardened program, the gzipped manual page,
# the documents and examples, lintian's verdict, the examples run with the program
# unpacked from it, and the README's commands for the package run on it as written.
#
# usage: package_test.sh OUT_DIR SOURCE_DIR
#   OUT_DIR: where dpkg-buildpackage wrote the .deb, .buildinfo and .changes files
#   SOURCE_DIR: the tree it was built from
# Needs dpkg-deb, lintian, hardening-check (devscripts), readelf (binutils) and file.
set -u
. "$(dirname "$0")/checks.sh"
out=$(realpath "$1")
source_dir=$(realpath "$2")
scratch_folder

version=$(sed -n '1s/^romweld (\([^)]*\)).*/\1/p' "$source_dir/debian/changelog")
arch=$(dpkg --print-architecture)
deb=$out/romweld_${version}_${arch}.deb
dbgsym=$out/romweld-dbgsym_${version}_${arch}.deb
changes=$out/romweld_${version}_${arch}.changes
for f in "$deb" "$dbgsym" "$changes" "$out/romweld_${version}_${arch}.buildinfo"; do
  [ -f "$f" ] || fail "dpkg-buildpackage made no $(basename "$f"): $(ls "$out")"
done
[ "$failures" -eq 0 ] || exit 1

# The fields.
[ "$(dpkg-deb -f "$deb" Package)" = romweld ] || fail "the package is not named romweld"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "romweld developers <romweld@localhost>" ] ||
  fail "the maintainer is $(dpkg-deb -f "$deb" Maintainer)"
dpkg-deb -f "$deb" Depends | grep -q '^libc6 ' || fail "the package does not depend on libc6"

# Every file and folder: root's, folders 0755, files 0644, the program 0755, and
# nothing more than the program, the manual page and the documents.
dpkg-deb -c "$deb" >"$scratch/contents.txt"
awk '{print $1, $2, $NF}' "$scratch/contents.txt" | while read -r mode owner path; do
  case $mode:$path in
    d*:*) want=drwxr-xr-x ;;
    *:./usr/bin/romweld) want=-rwxr-xr-x ;;
    *) want=-rw-r--r-- ;;
  esac
  [ "$mode" = "$want" ] || echo "FAIL $path: mode $mode, wanted $want"
  [ "$owner" = root/root ] || echo "FAIL $path: owner $owner, wanted root/root"
  case $path in
    ./ | ./usr/ | ./usr/bin/ | ./usr/bin/romweld | ./usr/share/ | ./usr/share/man/ | \
      ./usr/share/man/man1/ | ./usr/share/man/man1/romweld.1.gz | ./usr/share/doc/ | \
      ./usr/share/doc/romweld/*) ;;
    *) echo "FAIL the package holds $path" ;;
  esac
done >"$scratch/modes.txt"
[ -s "$scratch/modes.txt" ] && fail "files and folders of the package:
$(cat "$scratch/modes.txt")"
for path in usr/bin/romweld usr/share/man/man1/romweld.1.gz usr/share/doc/romweld/copyright \
  usr/share/doc/romweld/changelog.gz usr/share/doc/romweld/README.md.gz; do
  grep -q " \./$path\$" "$scratch/contents.txt" || fail "the package lacks /$path"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root"
doc=$root/usr/share/doc/romweld
program=$root/usr/bin/romweld

# The program: stripped (no symbols, no debugging sections, no compiler notes), its
# debugging information in the -dbgsym package under its build ID, and hardened.
sections=$(LC_ALL=C readelf -SW "$program" 2>&1)
grep -q '\.text' <<<"$sections" || fail "readelf cannot read the program: $sections"
left=$(grep -oE '\.(symtab|comment|debug_[a-z]+) ' <<<"$sections" | paste -sd ' ')
[ -z "$left" ] || fail "the program in the package is not stripped: $left"
build_id=$(LC_ALL=C readelf -nW "$program" | sed -n 's/.*Build ID: *//p')
dpkg-deb -c "$dbgsym" | grep "/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug\$" >/dev/null ||
  fail "the -dbgsym package has no debugging information for build ID $build_id"
bash "$source_dir/tests/hardening_test.sh" "$program" fortified || fail "the program is not hardened"

# The manual page, compressed with gzip -n (no name, no time stamp), as docs/romweld.1.
page=$root/usr/share/man/man1/romweld.1.gz
if [ -f "$page" ]; then
  [ "$(file -b --mime-type "$page")" = application/gzip ] || fail "romweld.1.gz is not gzip"
  gzip -dc "$page" | cmp - "$source_dir/docs/romweld.1" || fail "romweld.1.gz is not docs/romweld.1"
  [ "$(od -An -tx1 -j3 -N5 "$page" | tr -d ' ')" = 0000000000 ] ||
    fail "romweld.1.gz keeps a file name or a time stamp"
fi

# The documents: the licence as debian/copyright says it, the README, the examples.
cmp "$source_dir/debian/copyright" "$doc/copyright" || fail "copyright is not debian/copyright"
grep -qF "$(sed -n '/^Permission/p' "$source_dir/LICENSE")" "$doc/copyright" ||
  fail "copyright does not carry the licence of LICENSE"
gzip -dc "$doc/README.md.gz" | cmp - "$source_dir/README.md" || fail "README.md.gz is not README.md"
(cd "$source_dir/examples" && find . -type f ! -name '.*' | sort) >"$scratch/examples-want.txt"
(cd "$doc/examples" 2>/dev/null && find . -type f | sort) >"$scratch/examples-got.txt"
diff -u "$scratch/examples-want.txt" "$scratch/examples-got.txt" ||
  fail "the package's examples are not those of examples/"

# The examples, run with the program from the package on the package's own files, their
# consoles as its manual shows them; then the README's commands for the package, as
# written, on the unpacked package.
gzip -dc "$doc/README.md.gz" >"$scratch/README.md"
gzip -dc "$page" >"$scratch/romweld.1"
mkdir "$scratch/documents"
cp -r "$doc/examples" "$scratch/README.md" "$scratch/romweld.1" "$scratch/documents/"
bash "$source_dir/tests/examples_test.sh" "$program" "$scratch/documents" || fail "the examples fail"
bash "$source_dir/tests/doc_examples.sh" deb "$root" "$scratch/README.md" ||
  fail "the README's commands for the package fail"

# lintian, pedantic and with its notes: nothing but the project's mail address, which
# has no host of its own (bogus-mail-host, in the fields and in the changelog).
LC_ALL=C.UTF-8 lintian --pedantic --info --tag-display-limit 0 "$changes" >"$scratch/lintian.txt" 2>&1
lintian_rc=$?
grep -E '^[EWIPX]: ' "$scratch/lintian.txt" | sort -u >"$scratch/tags.txt"
cat "$scratch/tags.txt"
other=$(grep -vE '^E: romweld[^:]*: bogus-mail-host(-in-debian-changelog)? ' "$scratch/tags.txt")
[ -z "$other" ] || fail "lintian: $other"
[ "$lintian_rc" -le 2 ] || fail "lintian ended with exit code $lintian_rc: $(cat "$scratch/lintian.txt")"

finish "ok   $(basename "$deb") and $(basename "$dbgsym")"
