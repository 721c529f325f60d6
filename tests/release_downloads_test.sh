#!/usr/bin/env bash
# The downloads of a release as a user meets them: SHA256SUMS holds; the source tarball
# holds the commit's files in one folder; the Debian package names itself; the zip holds
# one folder; each static tarball unpacks into one folder with the program, its manual,
# README, licence, notices and examples, and its program is, as `file` tells, a stripped
# static executable of its architecture without an interpreter, whose notices name the
# Debian glibc it was linked with, and which shows the banner and runs the examples of
# its own folder (under qemu-user -L / where the architecture is foreign) and, where this
# machine runs it and as root, runs the first example in an empty root folder with no
# environment.
#
# usage: release_downloads_test.sh RELEASE_DIR SOURCE_DIR
#   RELEASE_DIR is what dist/release.sh made; SOURCE_DIR the tree it was made from.
set -u
. "$(dirname "$0")/checks.sh"
release=$(realpath "$1")
cd "$2" || exit 1
scratch_folder work

version=$(sed -n 's/^romweld-\([^-]*\)\.tar\.gz$/\1/p' <(cd "$release" && ls))
echo "-- checking the downloads of romweld $version"
(cd "$release" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not hold"

# one_folder ARCHIVE FOLDER LISTING: every entry of the listing lies in FOLDER/.
one_folder() {
  local others
  others=$(grep -v "^$2/" <<<"$3" | head -n 3 || true)
  [ -z "$others" ] || fail "$1 holds more than its folder $2/: $others"
}

tar -tzf "$release/romweld-$version.tar.gz" >"$work/source.list"
one_folder "romweld-$version.tar.gz" "romweld-$version" "$(cat "$work/source.list")"
diff <(git ls-files | sort) <(sed -n "s|^romweld-$version/||p" "$work/source.list" |
  grep -v -e '/$' -e '^$' | sort) >/dev/null || fail "romweld-$version.tar.gz holds other files than the commit"

deb=$release/romweld_${version}_amd64.deb
[ "$(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')" = \
  "Package: romweld Version: $version Architecture: amd64 " ] ||
  fail "$deb: $(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')"

one_folder "romweld-$version-win64.zip" "romweld-$version-win64" \
  "$(unzip -Z1 "$release/romweld-$version-win64.zip")"

# What `file` says of each architecture's program: this machine's, and what each
# toolchain file says of its own.
. cmake/toolchains/settings.sh
declare -A machine=([amd64]="ELF 64-bit LSB executable, x86-64")
arches=(amd64)
for f in cmake/toolchains/linux-*.txt; do
  a=${f#cmake/toolchains/linux-}
  a=${a%.txt}
  arches+=("$a")
  machine[$a]=$(toolchain_setting ROMWELD_CROSS_FILE "$f")
done

for arch in "${arches[@]}"; do
  name=romweld-$version-linux-$arch
  tarball=$release/$name.tar.gz
  failures_before=$failures
  [ -f "$tarball" ] || {
    fail "no $name.tar.gz"
    continue
  }
  one_folder "$name.tar.gz" "$name" "$(tar -tzf "$tarball")"
  mkdir "$work/$arch"
  tar -xzf "$tarball" -C "$work/$arch"
  top=$work/$arch/$name
  for f in romweld romweld.1 README.md LICENSE THIRD-PARTY-NOTICES.txt examples/firmware/firmware.lst; do
    [ -s "$top/$f" ] || fail "$name.tar.gz lacks $f"
  done
  program=$top/romweld
  [ -x "$program" ] || fail "$name/romweld is not executable"

  # A static executable of the architecture, stripped, with no loader to ask for.
  what=$(file -b "$program")
  [[ "$what" == "${machine[$arch]:-unknown architecture}"* ]] ||
    fail "$name/romweld: file says \"$what\", wanted \"${machine[$arch]:-?}\""
  [[ "$what" =~ (statically|static-pie)\ linked ]] || fail "$name/romweld is not static: $what"
  [[ "$what" == *", stripped"* ]] || fail "$name/romweld is not stripped: $what"
  readelf -lW "$program" | grep -q 'program interpreter' &&
    fail "$name/romweld asks for a program interpreter"
  # armhf passes floating-point arguments in VFP registers; armel does not.
  if [ "$arch" = armhf ] || [ "$arch" = armel ]; then
    vfp=$(readelf -A "$program" | grep -c 'Tag_ABI_VFP_args: VFP registers' || true)
    [ "$vfp" -eq "$([ "$arch" = armhf ] && echo 1 || echo 0)" ] ||
      fail "$name/romweld has the other float ABI"
  fi

  # The notices name the Debian glibc it was linked with.
  libc=libc6-dev-$arch-cross
  [ "$arch" = amd64 ] && libc=libc6-dev:amd64
  glibc=$(dpkg-query -W -f='${Version}' "$libc" | sed 's/cross[0-9]*$//')
  grep -qF "glibc $glibc, from the Debian package $libc" "$top/THIRD-PARTY-NOTICES.txt" ||
    fail "$name/THIRD-PARTY-NOTICES.txt does not name glibc $glibc of $libc"
  grep -q "GNU LESSER GENERAL PUBLIC LICENSE" "$top/THIRD-PARTY-NOTICES.txt" ||
    fail "$name/THIRD-PARTY-NOTICES.txt lacks the LGPL-2.1"
  grep -q "GCC RUNTIME LIBRARY EXCEPTION" "$top/THIRD-PARTY-NOTICES.txt" ||
    fail "$name/THIRD-PARTY-NOTICES.txt lacks the GCC Runtime Library Exception"

  # Run from its folder as a user would: under qemu-user where this machine cannot run it.
  qemu=$(toolchain_setting ROMWELD_CROSS_QEMU "cmake/toolchains/linux-$arch.txt" 2>/dev/null || true)
  runner=$work/$arch/romweld-run
  if [ -n "$qemu" ]; then
    printf '#!/bin/sh\nexec %s -L / "%s" "$@"\n' "$qemu" "$program" >"$runner"
  else
    printf '#!/bin/sh\nexec "%s" "$@"\n' "$program" >"$runner"
  fi
  chmod +x "$runner"
  banner=$("$runner" | head -n 1 || true)
  [[ "$banner" == "ROMWELD Version $version - "* ]] || fail "$name/romweld shows \"$banner\""
  bash tests/examples_test.sh "$runner" "$top" >"$work/$arch/examples.log" 2>&1 || {
    cat "$work/$arch/examples.log"
    fail "$name/romweld does not run the examples of its folder"
  }
  # Nothing installed: in an empty root, with no environment, it runs the first example.
  if [ -z "$qemu" ] && [ "$(id -u)" -eq 0 ]; then
    jail=$work/$arch/empty-root
    mkdir "$jail"
    cp "$program" "$top"/examples/firmware/*.* "$jail/"
    env -i /usr/sbin/chroot "$jail" /romweld firmware.lst firmware.bin >"$work/$arch/jail.log" 2>&1 &&
      cmp -s "$jail/firmware.bin" "$top/examples/firmware/expected/firmware.bin" || {
      cat "$work/$arch/jail.log"
      fail "$name/romweld does not run the first example in an empty root"
    }
  fi
  [ "$failures" -eq "$failures_before" ] && echo "ok   $name.tar.gz: ${what%%, BuildID*}"
done
finish "ok   the downloads of romweld $version in $release"

