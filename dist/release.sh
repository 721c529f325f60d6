#!/usr/bin/env bash
# Makes every download of a romweld release from the commit checked out, into OUTDIR:
#
#   romweld-VERSION.tar.gz               the source (git archive), folder romweld-VERSION/
#   romweld_VERSION_amd64.deb            the Debian package, made by dpkg-buildpackage
#   romweld-VERSION-linux-ARCH.tar.gz    a static program for amd64 and for each Debian
#                                        architecture of cmake/toolchains/linux-ARCH.txt
#   romweld-VERSION-win64.zip            the Windows program
#   SHA256SUMS                           over all of them, by bare name
#
# usage: dist/release.sh OUTDIR
#
# Everything is built from a `git archive` copy of the commit in a temporary folder, so a
# tree whose tracked files have changes that are not committed is refused (untracked
# files do not matter), and no build leftovers land in the tree. The downloads are the
# same, byte for byte, whatever the folder, umask, time zone or time of the run: times
# come from SOURCE_DATE_EPOCH, by default the time of the last commit.
#
# JOBS (default: the number of processors) builds that many downloads side by side. The
# Debian package is built with DEB_BUILD_OPTIONS=nocheck: its tests run where CI makes
# the package on its own.
set -euo pipefail
umask 022
export LC_ALL=C TZ=UTC

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: dist/release.sh OUTDIR"
  exit 2
fi
out=$1
root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
jobs=${JOBS:-$(nproc)}

fail() {
  echo "release: $*"
  exit 1
}

# --- The commit ---------------------------------------------------------------------
git -C "$root" update-index -q --refresh >/dev/null || true
if ! git -C "$root" diff-index --quiet HEAD --; then
  echo "release: these tracked files have changes that are not committed:"
  git -C "$root" diff-index --name-only HEAD -- | sed 's/^/  /'
  fail "the downloads would match no commit; commit or stash the changes first"
fi
commit=$(git -C "$root" rev-parse HEAD)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct "$commit")}
version=$(git -C "$root" show "$commit:CMakeLists.txt" |
  sed -n 's/^project(romweld VERSION \([^ )]*\).*/\1/p')
[ -n "$version" ] || fail "CMakeLists.txt names no version in project(romweld VERSION ...)"

command -v dpkg-query >/dev/null || fail "builds on Debian (or a derivative) only: dpkg is missing"
native=$(dpkg --print-architecture)
# The architectures of the toolchain files, each with the prefix of its cross compilers
# and their Debian package.
. "$root/cmake/toolchains/settings.sh"
declare -A triplet=() compiler=()
arches=("$native")
for file in $(git -C "$root" ls-tree --name-only "$commit" cmake/toolchains/ |
  grep -E '^cmake/toolchains/linux-[a-z0-9]+\.txt$' | sort); do
  arch=${file#cmake/toolchains/linux-}
  arch=${arch%.txt}
  [ "$arch" = "$native" ] && continue
  triplet[$arch]=$(git -C "$root" show "$commit:$file" | toolchain_setting ROMWELD_CROSS_TRIPLET)
  [ -n "${triplet[$arch]}" ] || fail "$file names no ROMWELD_CROSS_TRIPLET"
  compiler[$arch]=$(git -C "$root" show "$commit:$file" | toolchain_setting ROMWELD_CROSS_PACKAGE)
  [ -n "${compiler[$arch]}" ] || fail "$file names no ROMWELD_CROSS_PACKAGE"
  arches+=("$arch")
done

# --- What the build needs -----------------------------------------------------------
needed=(git cmake make g++ binutils libc6-dev dpkg-dev debhelper
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev groff-base)
for arch in "${arches[@]}"; do
  [ "$arch" = "$native" ] && continue
  needed+=("${compiler[$arch]}" "libc6-dev-$arch-cross")
done
missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$p")
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/romweld-release.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
src=$tmp/romweld-$version
mkdir -p "$src" "$tmp/log" "$tmp/done" "$tmp/dist" "$tmp/stage"
git -C "$root" archive "$commit" | tar -x -C "$src"

# The package's own build dependencies, as dpkg-buildpackage would check them.
debian_needs=""
if [ -f "$src/debian/control" ] && command -v dpkg-checkbuilddeps >/dev/null; then
  debian_needs=$(cd "$src" && dpkg-checkbuilddeps -B 2>&1 >/dev/null |
    sed -n 's/.*Unmet build dependencies: //p') || true
fi
if [ ${#missing[@]} -gt 0 ] || [ -n "$debian_needs" ]; then
  for p in "${missing[@]}"; do
    echo "release: needs the Debian package $p"
  done
  [ -z "$debian_needs" ] || echo "release: the Debian package's build needs: $debian_needs"
  fail "install what is missing first${missing[*]:+ (apt-get install ${missing[*]})}"
fi
[ -f "$src/debian/control" ] || fail "the commit has no debian/ folder: no Debian package"

# --- The builds ---------------------------------------------------------------------
# Build paths stay out of the programs.
prefix_map=-ffile-prefix-map=$tmp=/build

# start NAME COMMAND...: runs a build in the background, its output in log/NAME; at most
# $jobs at a time.
start() {
  local name=$1
  shift
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  # Not "cmd && touch": errexit would then be off inside the build.
  (
    began=$(date +%s)
    "$@"
    echo "$(($(date +%s) - began)) s" >"$tmp/done/$name"
  ) >"$tmp/log/$name" 2>&1 &
}

make_source() {
  git -C "$root" -c tar.umask=0022 archive --format=tar --prefix="romweld-$version/" "$commit" |
    gzip -n -9 >"$tmp/dist/romweld-$version.tar.gz"
}

make_deb() {
  cd "$src"
  DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -us -uc -b
  cp "$tmp/romweld_${version}_$native.deb" "$tmp/dist/"
}

make_win64() {
  local build=$tmp/build-win64
  cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchains/mingw-w64-x86_64.txt" \
    -DCMAKE_BUILD_TYPE=Release -DROMWELD_TESTS=OFF "-DCMAKE_CXX_FLAGS=$prefix_map"
  cmake --build "$build" -j1
  (cd "$build" && cpack -G ZIP)
  cp "$build/romweld-$version-win64.zip" "$tmp/dist/"
}

# package_of FILE: the Debian package that installed FILE.
package_of() {
  dpkg -S "$(realpath "$1")" | sed -n '1s/: .*//p'
}

# field PACKAGE FORMAT: a dpkg-query field of an installed package.
field() {
  dpkg-query -W -f="$2" "$1"
}

# notices ARCH CXX: the notices of the libraries linked into the static program:
# dist/linux-notices.txt with each @FIELD@ filled in.
notices() {
  local arch=$1 cxx=$2
  local libc libcxx libgcc libc_copyright gcc_copyright exception
  libc=$(package_of "$("$cxx" -print-file-name=libc.a)")
  libcxx=$(package_of "$("$cxx" -print-file-name=libstdc++.a)")
  libgcc=$(package_of "$("$cxx" -print-libgcc-file-name)")
  libc_copyright=/usr/share/doc/${libc%:*}/copyright
  gcc_copyright=/usr/share/doc/${libcxx%:*}/copyright
  exception=$(sed -n '/^GCC RUNTIME LIBRARY EXCEPTION$/,/requirements of the license of GCC\./p' \
    "$gcc_copyright")
  [ -n "$exception" ] || fail "$gcc_copyright holds no GCC Runtime Library Exception"
  local -A fields=(
    [VERSION]=$version
    [ARCH]=$arch
    # The cross packages carry glibc's version with "crossN" added.
    [GLIBC]=$(field "$libc" '${Version}' | sed 's/cross[0-9]*$//')
    [LIBC]=$libc
    [LIBC_VERSION]=$(field "$libc" '${Version}')
    [LIBC_SOURCE]=$(field "$libc" '${source:Package} ${source:Version}')
    [LIBC_APT_SOURCE]=$(field "$libc" '${source:Package}=${source:Version}')
    [LIBCXX]=$libcxx
    [LIBCXX_VERSION]=$(field "$libcxx" '${Version}')
    [LIBCXX_SOURCE]=$(field "$libcxx" '${source:Package} ${source:Version}')
    [LIBCXX_APT_SOURCE]=$(field "$libcxx" '${source:Package}=${source:Version}')
    [LIBGCC]=$libgcc
    [LIBGCC_VERSION]=$(field "$libgcc" '${Version}')
    [LIBC_COPYRIGHT_FILE]=$libc_copyright
  )
  # The texts put in whole, after the fields, so that nothing in them is taken for one.
  local -A texts=(
    [LIBC_COPYRIGHT]=$(cat "$libc_copyright")
    [GCC_EXCEPTION]=$exception
    [LGPL_2_1]=$(cat /usr/share/common-licenses/LGPL-2.1)
    [GPL_3]=$(cat /usr/share/common-licenses/GPL-3)
  )
  local name notice
  notice=$(<"$src/dist/linux-notices.txt")
  for name in "${!fields[@]}"; do notice=${notice//"@$name@"/"${fields[$name]}"}; done
  for name in "${!texts[@]}"; do notice=${notice//"@$name@"/"${texts[$name]}"}; done
  printf '%s\n' "$notice"
}

# make_linux ARCH: the static program of ARCH with its manual (as a page and as plain
# text), README, licence, notices and examples, in romweld-VERSION-linux-ARCH.tar.gz.
make_linux() {
  local arch=$1 build=$tmp/build-$arch name=romweld-$version-linux-$1
  local stage=$tmp/stage/$name cxx=g++ strip=strip
  local toolchain=()
  if [ "$arch" != "$native" ]; then
    toolchain=("-DCMAKE_TOOLCHAIN_FILE=$src/cmake/toolchains/linux-$arch.txt")
    cxx=${triplet[$arch]}-g++
    strip=${triplet[$arch]}-strip
  fi
  cmake -S "$src" -B "$build" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release -DROMWELD_TESTS=OFF \
    -DCMAKE_EXE_LINKER_FLAGS=-static "-DCMAKE_CXX_FLAGS=$prefix_map"
  cmake --build "$build" -j1 --target romweld
  mkdir -p "$stage"
  "$strip" --strip-all --remove-section=.comment -o "$stage/romweld" "$build/romweld"
  cp "$src/docs/romweld.1" "$src/README.md" "$src/LICENSE" "$stage/"
  cmake -DGROFF=groff -DPAGE="$src/docs/romweld.1" -DTEXT="$stage/romweld.txt" -DLINE_ENDS=LF \
    -P "$src/cmake/scripts/render_manual.cmake"
  # The example files only: git's own files of the folder stay out.
  cp -r "$src/examples" "$stage/"
  find "$stage/examples" -name '.git*' -delete
  notices "$arch" "$cxx" >"$stage/THIRD-PARTY-NOTICES.txt"
  tar -C "$tmp/stage" --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 \
    --numeric-owner --mode=u+rwX,go+rX,go-w --format=gnu -cf - "$name" |
    gzip -n -9 >"$tmp/dist/$name.tar.gz"
}

echo "release: romweld $version from commit $commit, times from @$SOURCE_DATE_EPOCH"
start "romweld_${version}_$native.deb" make_deb
start "romweld-$version-win64.zip" make_win64
for arch in "${arches[@]}"; do
  start "romweld-$version-linux-$arch.tar.gz" make_linux "$arch"
done
start "romweld-$version.tar.gz" make_source
wait

downloads=("romweld-$version.tar.gz" "romweld_${version}_$native.deb"
  "romweld-$version-win64.zip")
for arch in "${arches[@]}"; do
  downloads+=("romweld-$version-linux-$arch.tar.gz")
done
failed=0
for d in "${downloads[@]}"; do
  if [ -e "$tmp/done/$d" ] && [ -s "$tmp/dist/$d" ]; then
    echo "release: made $d ($(cat "$tmp/done/$d"))"
  else
    tail -n 40 "$tmp/log/$d"
    echo "release: FAILED to make $d (its log ends above)"
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1

# The program of this machine shows the version the downloads are named by.
banner=$("$tmp/stage/romweld-$version-linux-$native/romweld" | head -n 1) || true
[[ "$banner" == *"Version $version "* ]] ||
  fail "the program's banner ($banner) does not name version $version"

mkdir -p "$out"
(cd "$tmp/dist" && sha256sum "${downloads[@]}") >"$tmp/dist/SHA256SUMS"
for d in "${downloads[@]}" SHA256SUMS; do
  cp "$tmp/dist/$d" "$out/$d"
done
echo "release: $(realpath "$out"):"
cat "$out/SHA256SUMS"
