#!/usr/bin/env bash
# The Windows build: cross-compiles the program and the unit tests with MinGW-w64 in
# build-mingw, runs the unit tests under wine, runs the Windows program and the Linux
# one (from build/) on the same jobs to compare what they write, runs the end-to-end
# cases of file names and the examples with the Windows program, makes the zip and
# tries the program unpacked from it, and tries names in other scripts and the console
# under US and Japanese settings. Then builds the program and the zip a second time, in
# another folder, under another umask, in another time zone and later, and checks that
# both come out the same, byte for byte.
set -euo pipefail
cd "$(dirname "$0")/../.."

mingw_configure() {
  cmake -S . -B "$1" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.txt \
    -DCMAKE_BUILD_TYPE=Release -DROMWELD_WERROR=ON "${@:2}"
}
umask 022
mingw_configure build-mingw
cmake --build build-mingw -j "$(nproc)"

# The program carries the compiler's runtime inside: it needs only DLLs of Windows.
dlls=$(x86_64-w64-mingw32-objdump -p build-mingw/romweld.exe | sed -n 's/^\s*DLL Name: //p')
echo "romweld.exe needs: $(echo $dlls)"
if echo "$dlls" | grep -qi '^lib'; then
  echo "romweld.exe needs a DLL of the compiler's runtime"
  exit 1
fi

# wine, as tests/need.sh finds it (Debian's wine64 keeps it in /usr/lib/wine, off
# PATH): outside CI, without it the programs are built but not run.
PATH=$PATH:/usr/lib/wine
status=0
bash tests/need.sh wine64:wine64 -- true || status=$?
if [ "$status" -eq 77 ]; then
  echo "skipped: the Windows programs were built but not run"
  exit 0
fi
[ "$status" -eq 0 ] || exit "$status"
wine=$(command -v wine64)
export WINEPREFIX="$PWD/build-mingw/wine" WINEDEBUG=-all
# The first start makes the wine folder; its messages are no part of any test.
"$wine" build-mingw/romweld.exe /? >/dev/null 2>&1 || true

ctest --test-dir build-mingw --output-on-failure
tests/same_output.sh --crlf build/romweld build-mingw/romweld.exe "$wine"
# The ways of naming a file, as the Linux program's cases check them (those that hold on
# Windows too), and the base address and the larger images, run by the Linux test binary
# against the Windows program.
ROMWELD_WINE=$wine ROMWELD_EXE=$PWD/build-mingw/romweld.exe \
  ROMWELD_E2E_PROGRAM=$PWD/tests/windows/romweld_under_wine.sh ROMWELD_E2E_HOST=windows \
  build/romweld_test --gtest_brief=1 \
  --gtest_filter='Cases/E2e.Run/file_names_*:Cases/E2e.Run/base_address_*:Cases/E2e.Run/load_save_*mib_image*'
# The examples' jobs, with the outputs and consoles the README shows.
ROMWELD_WINE=$wine ROMWELD_EXE=$PWD/build-mingw/romweld.exe \
  bash tests/examples_test.sh tests/windows/romweld_under_wine.sh .
# Names in other scripts and the console, under US and Japanese settings.
bash tests/windows/names_test.sh build/romweld build-mingw/romweld.exe "$wine" \
  build-mingw/romweld_test.exe

# The package for Windows users, unpacked and run as they would.
rm -f build-mingw/romweld-*-win64.zip
(cd build-mingw && TZ=UTC cpack -G ZIP)
zip=$(ls build-mingw/romweld-*-win64.zip)
bash tests/windows/zip_test.sh "$zip" build/romweld "$wine" .

# The same again, only the program and the zip (the tests change neither).
rm -rf build-mingw-again
(
  umask 027
  export TZ=Asia/Tokyo
  mingw_configure build-mingw-again -DROMWELD_TESTS=OFF >/dev/null
  cmake --build build-mingw-again -j "$(nproc)" >/dev/null
  cd build-mingw-again && cpack -G ZIP >/dev/null
)
failed=0
bash tests/same_bytes.sh build-mingw/romweld.exe build-mingw-again/romweld.exe || failed=1
bash tests/same_bytes.sh "$zip" "build-mingw-again/$(basename "$zip")" || failed=1
[ "$failed" -eq 0 ] || {
  echo "two builds of the same sources differ"
  exit 1
}
